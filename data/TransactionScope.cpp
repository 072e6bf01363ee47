/*
 * Wraps one write transaction on a session's attachment. `run` encodes the SQL as Windows-1252,
 * prepares it in the scope's transaction, executes it through `runIn` and frees the statement.
 * `value` and `commit` build on that transaction. `createMissingTables` lists the user tables that
 * share a name prefix and runs the DDL only for those absent, checking again after a failure.
 */
#include "data/TransactionScope.h"

#include "config/Win1252.h"
#include "data/Connection.h"

#include <ibase.h>

using namespace Firebird;

namespace db {

// `m_att` is declared before `m_tra` in the class, so it is set first; the transaction is built
// from it and the order of the two fields must stay.
TransactionScope::TransactionScope(Link& link) : m_att(link.attachment()), m_tra(m_att) {}

StatementResult TransactionScope::run(const QString& sql, const std::vector<QVariant>& inputs)
{
    Status st;
    const QByteArray text = Win1252::encode(sql);
    Ref<IStatement> statement(m_att->prepare(&st, m_tra.get(), unsigned(text.size()), text.constData(),
                                             SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA));
    const bool isSelect = statement->getType(&st) == isc_info_sql_stmt_select;
    StatementResult result = runIn(m_att, m_tra.get(), statement.get(), isSelect, inputs);
    // Only a write has a row count to read; a select leaves `affected` as `runIn` set it.
    if (!isSelect)
        result.affected = qint64(statement->getAffectedRecords(&st));
    endQuietly(statement, [](IStatement* p, CheckStatusWrapper* s) { p->free(s); });
    return result;
}

QVariant TransactionScope::value(const QString& sql, const std::vector<QVariant>& inputs)
{
    const StatementResult r = run(sql, inputs);
    // Either an empty result or a first row without columns yields a null QVariant.
    if (r.rows.empty() || r.rows.front().empty())
        return {};
    return r.rows.front().front();
}

void TransactionScope::commit()
{
    m_tra.commit();
}

void createMissingTables(Connection& connection, std::span<const char* const[2]> tables,
                         const QString& prefix)
{
    // Kept as a callable because the listing runs once up front and again after a failed creation.
    const auto existing = [&connection, prefix] {
        return connection.call([prefix](Link& link) {
            TransactionScope t(link);
            QStringList names;
            for (const Row& r :
                 t.run(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE "
                                      "RDB$SYSTEM_FLAG = 0 AND RDB$RELATION_NAME STARTING WITH ?"),
                       {prefix})
                     .rows)
                names << r[0].toString();
            return names;
        });
    };
    const QStringList present = existing();
    for (const auto& table : tables) {
        if (present.contains(QLatin1String(table[0])))
            continue;
        try {
            executeStatement(connection, QString::fromLatin1(table[1]));
        } catch (const DatabaseError& e) {
            // If another connection created the table between the listing and this DDL, the second
            // listing contains the name and the error is dropped. A lost connection always
            // rethrows.
            if (e.connectionLost() || !existing().contains(QLatin1String(table[0])))
                throw;
        }
    }
}

} // namespace db
