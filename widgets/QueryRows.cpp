#include "widgets/QueryRows.h"

#include "data/Query.h"

#include <stdexcept>

namespace reports {

QueryRows::QueryRows(const db::Query& query) : m_query(&query)
{
    const auto forget = [this] {
        m_query = nullptr;
        m_releasing = nullptr;
    };
    QObject::connect(&query, &db::Query::rowsReset, &m_watch, forget);
    QObject::connect(&query, &QObject::destroyed, &m_watch, forget);
}

QueryRows::~QueryRows() = default;

std::unique_ptr<QueryRows> QueryRows::releasingLaidOut(db::Query& query)
{
    auto rows = std::make_unique<QueryRows>(query);
    rows->m_releasing = &query;
    return rows;
}

int QueryRows::rowCount() const
{
    return m_query ? m_query->recordCount() : 0;
}

namespace {

[[noreturn]] void rowsGone()
{
    throw std::runtime_error(
        "As visitas do relatório não estão mais disponíveis; abra o relatório novamente.");
}

} // namespace

bool QueryRows::hasRow(int row) const
{
    // Pages are laid out as they are needed: rows gone before the last page would end
    // the report early, as if it were complete.
    if (!m_query)
        rowsGone();
    return m_query->hasRow(row);
}

int QueryRows::columnIndex(const QString& name) const
{
    return m_query ? m_query->columnIndex(name) : -1;
}

QVariant QueryRows::value(int row, int column) const
{
    return m_query ? m_query->value(row, column) : QVariant();
}

QByteArray QueryRows::bytes(int row, int column) const
{
    // Read while the row's page is laid out; a blank box would pass for a visitor
    // without a photograph.
    if (!m_query)
        rowsGone();
    return m_query->bytes(row, column);
}

void QueryRows::laidOut(int end) const
{
    if (m_releasing)
        m_releasing->releaseRowsBefore(end);
}

} // namespace reports
