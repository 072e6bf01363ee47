#pragma once

#include "printing/RowSource.h"

#include <QObject>

namespace db {
class Query;
}

namespace reports {

// An open query of the data module as rows, read as pagination asks for them. Once the
// query is reopened, closed or destroyed its rows are no longer the ones paginated, so
// photographs read as empty and asking for a further row throws.
class QueryRows : public RowSource
{
public:
    explicit QueryRows(const db::Query& query);
    ~QueryRows() override;

    int rowCount() const override;
    bool hasRow(int row) const override;
    int columnIndex(const QString& name) const override;
    QVariant value(int row, int column) const override;
    QByteArray bytes(int row, int column) const override;

private:
    const db::Query* m_query;
    QObject m_watch; // context of the connections that notice the rows going
};

} // namespace reports
