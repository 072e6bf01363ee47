/*
 * Prepares a statement with "?" markers once per connection session and generation, then runs it
 * on the session's thread through Connection::call. run, runCounted and runInOwnTransaction all
 * pass through runOn, which picks either the connection's read transaction or a fresh transaction.
 * runIf runs a count guard and the statement together in one transaction. open leaves a result set
 * live and hands it to a Cursor. The IStatement handle is the shared state: prepare drops it when
 * the session or generation has changed, and dropStatement leaves its release to the session that
 * made it.
 */
#include "data/PreparedStatement.h"

#include "config/Win1252.h"
#include "data/Connection.h"
#include "data/InputMessage.h"
#include "data/OutputColumns.h"
#include "data/TransactionScope.h"

using namespace Firebird;

namespace db {
namespace {

// What the session's thread hands back when a SELECT opens.
struct Opened
{
    // These raw handles are taken out of their Refs on the session thread, so the Cursor that
    // receives them becomes their only owner.
    IResultSet* resultSet = nullptr;
    IMessageMetadata* out = nullptr;
    std::vector<OutputColumn> columns;
    QStringList names;
    unsigned rowLength = 0;
};

struct Prepared
{
    IStatement* statement = nullptr;
    bool isSelect = false;
};

} // namespace

// Everything below runs on the connection's session thread, with handles the caller
// captured; it touches nothing the interface thread owns.

StatementResult runIn(IAttachment* att, ITransaction* tra, IStatement* statement, bool isSelect,
                      const std::vector<QVariant>& inputs)
{
    // Fills the inputs and describes the output. A SELECT then fetches every row; anything else is
    // executed once and reads a single output row if the statement has output columns. runIn never
    // commits: the caller owns the transaction.
    Status st;
    InputMessage input(statement, inputs);
    input.fill(att, tra, inputs);

    Described out = describeOutput(statement);
    StatementResult result;
    result.columns = out.names;
    // One buffer holds each fetched row in turn; readRow copies the values out before the next
    // fetch overwrites it.
    std::vector<unsigned char> row(out.meta->getMessageLength(&st));
    auto readRow = [&] {
        Row values(out.columns.size());
        for (size_t i = 0; i < out.columns.size(); ++i)
            values[i] = readColumn(out.columns[i], row.data(), att, tra, Blobs::Read);
        result.rows.push_back(std::move(values));
    };

    if (isSelect) {
        Ref<IResultSet> cursor(
            statement->openCursor(&st, tra, input.meta(), input.buffer(), out.meta.get(), 0));
        while (cursor->fetchNext(&st, row.data()) == IStatus::RESULT_OK)
            readRow();
        cursor->close(&st);
        // close() has ended the cursor, so take() stops the Ref from releasing the same handle
        // again on scope exit.
        cursor.take();
    } else {
        const bool hasOutput = !out.columns.empty();
        statement->execute(&st, tra, input.meta(), input.buffer(), hasOutput ? out.meta.get() : nullptr,
                           hasOutput ? row.data() : nullptr);
        if (hasOutput)
            readRow();
    }
    return result;
}

namespace {

enum class Run
{
    Plain,
    Counted,
    OwnTransaction
};

// A SELECT uses the long-lived read transaction unless Run::OwnTransaction is asked for. Every
// other case opens its own transaction, read-only for a SELECT and read-write otherwise, and
// commits it only after runIn returns. An exception from runIn skips the commit.
StatementResult runOn(Link& link, IStatement* statement, bool isSelect, const std::vector<QVariant>& inputs,
                      Run how = Run::Plain)
{
    IAttachment* att = link.attachment();
    if (isSelect && how != Run::OwnTransaction)
        return runIn(att, link.readTransaction(), statement, true, inputs);
    Transaction own(att, isSelect ? Transaction::Access::ReadOnly : Transaction::Access::ReadWrite);
    StatementResult result = runIn(att, own.get(), statement, false, inputs);
    // The affected count is read from the statement before the commit, while it still describes
    // this execution.
    if (how == Run::Counted) {
        Status st;
        result.affected = qint64(statement->getAffectedRecords(&st));
    }
    own.commit();
    return result;
}

} // namespace

PreparedStatement::PreparedStatement(Connection& connection, QString sql)
    : m_connection(connection), m_sql(std::move(sql)), m_sqlBytes(Win1252::encode(m_sql))
{}

PreparedStatement::~PreparedStatement()
{
    dropStatement();
}

// The free is queued on the session the statement was prepared on, with the pointer captured by
// value. Clearing both fields afterwards means a second call queues nothing. Without a session,
// the pointer is simply forgotten.
void PreparedStatement::dropStatement() noexcept
{
    if (m_statement && m_session) {
        m_session->retire([statement = m_statement] {
            Ref<IStatement> s(statement);
            endQuietly(s, [](IStatement* p, CheckStatusWrapper* st) { p->free(st); });
        });
    }
    m_statement = nullptr;
    m_session.reset();
}

void PreparedStatement::prepare()
{
    const std::shared_ptr<Session>& session = m_connection.session();
    // A changed generation or a different session both mean the attachment that held m_statement
    // is gone, so the handle must not be reused.
    if (m_generation != m_connection.generation() || m_session != session) {
        // Prepared on an attachment that is gone: the statement died with it.
        dropStatement();
        m_generation = m_connection.generation();
    }
    if (m_statement)
        return;
    const Prepared p = m_connection.call([sql = m_sqlBytes](Link& link) {
        Status st;
        Ref<IStatement> statement(
            link.attachment()->prepare(&st, link.readTransaction(), unsigned(sql.size()), sql.constData(),
                                       SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA));
        // Only the statement type decides between the cursor path and the execute path in runIn
        // and runOn.
        const bool isSelect = statement->getType(&st) == isc_info_sql_stmt_select;
        return Prepared{statement.take(), isSelect};
    });
    m_statement = p.statement;
    m_isSelect = p.isSelect;
    // The session is recorded after the prepare, so a later reconnect makes the next prepare()
    // discard this handle.
    m_session = m_connection.session();
}

StatementResult PreparedStatement::run(const std::vector<QVariant>& inputs)
{
    prepare();
    // The handle, the flag and the inputs are captured by value, because the lambda runs on the
    // session thread rather than on this one.
    return m_connection.call([statement = m_statement, isSelect = m_isSelect, inputs](Link& link) {
        return runOn(link, statement, isSelect, inputs);
    });
}

StatementResult PreparedStatement::runCounted(const std::vector<QVariant>& inputs)
{
    prepare();
    return m_connection.call([statement = m_statement, isSelect = m_isSelect, inputs](Link& link) {
        return runOn(link, statement, isSelect, inputs, Run::Counted);
    });
}

StatementResult PreparedStatement::runInOwnTransaction(const std::vector<QVariant>& inputs)
{
    prepare();
    return m_connection.call([statement = m_statement, isSelect = m_isSelect, inputs](Link& link) {
        return runOn(link, statement, isSelect, inputs, Run::OwnTransaction);
    });
}

bool PreparedStatement::runIf(PreparedStatement& guard, const std::vector<QVariant>& guardInputs,
                              const std::vector<QVariant>& inputs)
{
    // Both statements are prepared before the check, so the guard's type is known and both handles
    // belong to the current session.
    guard.prepare();
    prepare();
    if (!guard.m_isSelect)
        throw DatabaseError("the guard must be a SELECT: " + guard.m_sql.toStdString());
    return m_connection.call([statement = m_statement, isSelect = m_isSelect, inputs,
                              check = guard.m_statement, guardInputs](Link& link) {
        IAttachment* att = link.attachment();
        Transaction own(att);
        const StatementResult counted = runIn(att, own.get(), check, true, guardInputs);
        // The guard passes only when the first column of its first row is non-zero. An empty
        // result or a count of 0 returns false before the statement runs, and the uncommitted
        // transaction is left with nothing written.
        if (counted.rows.empty() || counted.rows.front().empty() ||
            counted.rows.front().front().toLongLong() == 0)
            return false; // the transaction rolls back: nothing was written
        // Guard and statement share the transaction `own`, so the count and the write see the same
        // snapshot and are committed together.
        runIn(att, own.get(), statement, isSelect, inputs);
        own.commit();
        return true;
    });
}

std::unique_ptr<Cursor> PreparedStatement::open(const std::vector<QVariant>& inputs)
{
    prepare();
    if (!m_isSelect)
        throw DatabaseError("only a SELECT can be opened: " + m_sql.toStdString());
    Opened o = m_connection.call([statement = m_statement, inputs](Link& link) {
        Status st;
        IAttachment* att = link.attachment();
        ITransaction* tra = link.readTransaction();
        InputMessage input(statement, inputs);
        input.fill(att, tra, inputs);
        Described out = describeOutput(statement);
        Opened opened;
        opened.names = out.names;
        opened.rowLength = out.meta->getMessageLength(&st);
        opened.columns = std::move(out.columns);
        opened.resultSet = statement->openCursor(&st, tra, input.meta(), input.buffer(), out.meta.get(), 0);
        opened.out = out.meta.take();
        return opened;
    });
    // The Cursor takes over the result set and the output metadata, plus the row length it needs
    // for its fetch buffer.
    std::unique_ptr<Cursor> cursor(new Cursor(m_connection));
    cursor->m_names = std::move(o.names);
    cursor->m_columns = std::move(o.columns);
    cursor->m_rowLength = o.rowLength;
    cursor->m_resultSet = o.resultSet;
    cursor->m_out = o.out;
    return cursor;
}

void executeStatement(Connection& connection, const QString& sql)
{
    // A temporary statement: it is prepared, run in its own committed transaction when not a
    // SELECT, and dropped as the full expression ends.
    PreparedStatement(connection, sql).run({});
}

} // namespace db
