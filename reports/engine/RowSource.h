#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

namespace db {
class Query;
}

namespace reports {

// The rows a report is paginated from.
class RowSource
{
public:
    virtual ~RowSource() = default;

    virtual int rowCount() const = 0;
    virtual int columnIndex(const QString& name) const = 0; // -1 when absent
    virtual QVariant value(int row, int column) const = 0;
    // A picture column's bytes, asked for only when its page is drawn; empty when the
    // rows are gone.
    virtual QByteArray bytes(int row, int column) const = 0;
};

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
