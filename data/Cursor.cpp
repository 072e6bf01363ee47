/*
 * Runs a SELECT's result set on its connection's session. The cursor records the connection's
 * generation at opening and registers a close hook, so that any later fetch or blob read first
 * checks that the same connection is still open. fetch() hands the work to Connection::call with
 * copies of the handle and column layout, and adds the decoded rows to the caller's vector.
 * abandon() sends the result set's close to the session through retire(). It runs from the
 * destructor, the close hook, or the end of the rows.
 */
#include "data/Cursor.h"

#include "data/Blobs.h"
#include "data/Connection.h"
#include "data/DatabaseError.h"

using namespace Firebird;

namespace db {
namespace {

struct Fetched
{
    std::vector<Row> rows;
    bool atEnd = false;
};

} // namespace

Cursor::Cursor(Connection& connection) : m_connection(connection), m_generation(connection.generation())
{
    m_session = connection.session();
    // The hook makes a connection close abandon this cursor. abandon() removes it again, so the
    // destructor never calls back into a stale hook.
    m_closeHook = m_connection.addCloseHook([this]() noexcept { abandon(); });
}

Cursor::~Cursor()
{
    abandon();
}

// The result set goes before its transaction and attachment do, on its session's thread.
void Cursor::abandon() noexcept
{
    if (m_resultSet && m_session) {
        m_session->retire([rs = m_resultSet, out = m_out] {
            Ref<IResultSet> resultSet(rs);
            endQuietly(resultSet, [](IResultSet* r, CheckStatusWrapper* st) { r->close(st); });
            if (out)
                out->release();
        });
    }
    m_resultSet = nullptr;
    m_out = nullptr;
    m_abandoned = true;
    // A second call finds the result set null and the hook gone, so abandon() may run any number
    // of times.
    if (m_closeHook >= 0) {
        m_connection.removeCloseHook(m_closeHook);
        m_closeHook = -1;
    }
}

void Cursor::requireUsable() const
{
    // A generation different from the one recorded in the constructor fails here, as does a closed
    // connection.
    if (m_abandoned || !m_connection.isOpen() || m_connection.generation() != m_generation)
        throw DatabaseError("A conexão com o banco de dados foi fechada depois que esta consulta foi "
                            "aberta; abra a consulta novamente.");
}

void Cursor::fetch(int max, std::vector<Row>& rows)
{
    if (m_atEnd)
        return;
    requireUsable();
    Fetched got =
        m_connection.call([rs = m_resultSet, columns = m_columns, length = m_rowLength, max](Link& link) {
            Status st;
            IAttachment* att = link.attachment();
            ITransaction* tra = link.readTransaction();
            std::vector<unsigned char> row(length);
            Fetched f;
            // With max <= 0 the bound is never reached, so fetch(0, rows) reads until fetchNext
            // stops giving RESULT_OK.
            for (int n = 0; max <= 0 || n < max; ++n) {
                if (rs->fetchNext(&st, row.data()) != IStatus::RESULT_OK) {
                    f.atEnd = true;
                    break;
                }
                Row values(columns.size());
                for (size_t i = 0; i < columns.size(); ++i)
                    values[i] = readColumn(columns[i], row.data(), att, tra, Blobs::Deferred);
                f.rows.push_back(std::move(values));
            }
            return f;
        });
    rows.insert(rows.end(), std::make_move_iterator(got.rows.begin()),
                std::make_move_iterator(got.rows.end()));
    if (got.atEnd) {
        // The rows are all in: the result set closes with the session's next call.
        m_atEnd = true;
        abandon();
        // Only the result set is gone. Clearing the flag keeps readBlob() usable for blob ids in
        // the rows already fetched, because it reads through the read transaction and not the
        // result set.
        m_abandoned = false;
    }
}

QByteArray Cursor::readBlob(const BlobId& id)
{
    requireUsable();
    return m_connection.call([quad = toQuad(id)](Link& link) {
        return db::readBlob(link.attachment(), link.readTransaction(), quad);
    });
}

} // namespace db
