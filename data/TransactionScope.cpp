#include "data/TransactionScope.h"

#include "config/Win1252.h"

#include <ibase.h>

using namespace Firebird;

namespace db {

TransactionScope::TransactionScope(Link& link) : m_att(link.attachment()), m_tra(m_att) {}

StatementResult TransactionScope::run(const QString& sql, const std::vector<QVariant>& inputs)
{
    Status st;
    const QByteArray text = Win1252::encode(sql);
    Ref<IStatement> statement(m_att->prepare(&st, m_tra.get(), unsigned(text.size()), text.constData(),
                                             SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA));
    const bool isSelect = statement->getType(&st) == isc_info_sql_stmt_select;
    StatementResult result = runIn(m_att, m_tra.get(), statement.get(), isSelect, inputs);
    if (!isSelect)
        result.affected = qint64(statement->getAffectedRecords(&st));
    endQuietly(statement, [](IStatement* p, CheckStatusWrapper* s) { p->free(s); });
    return result;
}

QVariant TransactionScope::value(const QString& sql, const std::vector<QVariant>& inputs)
{
    const StatementResult r = run(sql, inputs);
    if (r.rows.empty() || r.rows.front().empty())
        return {};
    return r.rows.front().front();
}

void TransactionScope::commit()
{
    m_tra.commit();
}

} // namespace db
