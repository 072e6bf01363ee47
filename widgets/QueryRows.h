#pragma once

#include "printing/RowSource.h"

#include <QObject>

#include <memory>

namespace db {
class Query;
}

namespace reports {

// An open query of the data module as rows, read as pagination asks for them, the
// photographs of a page with its rows. Once the query is reopened, closed or destroyed
// its rows are no longer the ones paginated, so asking for a further row or photograph
// throws.
class QueryRows : public RowSource
{
public:
    // A query a list also shows keeps its rows.
    explicit QueryRows(const db::Query& query);
    // A query only the report reads lets each row's values go once its page is laid out,
    // so a long period is not held in memory twice, as rows and as pages.
    static std::unique_ptr<QueryRows> releasingLaidOut(db::Query& query);
    ~QueryRows() override;

    int rowCount() const override;
    bool hasRow(int row) const override;
    int columnIndex(const QString& name) const override;
    QVariant value(int row, int column) const override;
    QByteArray bytes(int row, int column) const override;
    void laidOut(int end) const override;

private:
    const db::Query* m_query;
    db::Query* m_releasing = nullptr; // the same query, when its rows may go
    QObject m_watch;                  // context of the connections that notice the rows going
};

} // namespace reports
