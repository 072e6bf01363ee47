#pragma once

#include "printing/RowSource.h"

#include <QObject>

namespace db {
class Query;
}

namespace reports {

// An open query of the data module as rows. Once the query is reopened, closed or
// destroyed its rows are no longer the ones paginated, so photographs read as empty.
class QueryRows : public RowSource
{
public:
    explicit QueryRows(const db::Query& query);
    ~QueryRows() override;

    int rowCount() const override;
    int columnIndex(const QString& name) const override;
    QVariant value(int row, int column) const override;
    QByteArray bytes(int row, int column) const override;

private:
    const db::Query* m_query;
    QObject m_watch; // context of the connections that notice the rows going
};

} // namespace reports
