#pragma once

#include <QAbstractTableModel>

#include <exception>

namespace db {

class Query;

// A data source: shows a query's rows to grids and lists. Dates and times show in the
// machine's short date and long time formats; blobs show nothing. Rows appear as the
// query fetches them: a view asks for more as it scrolls (canFetchMore/fetchMore).
//
// No exception leaves it: Qt's views call it from layout and painting, where an error
// would leave them half updated. A fetch that fails (the connection went away) stops
// fetching until the query is opened again, and its error goes to the standard error box
// once, after the view's call has returned. The rows already fetched stay.
class QueryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit QueryModel(Query& query, QObject* parent = nullptr);

    Query& query() const { return m_query; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Every row left, for a list that offers them all; a failure is handled as in fetchMore.
    void fetchAll();
    // A fetch failed since the query last opened: the list may be short.
    bool fetchFailed() const { return m_fetchFailed; }
    // After a failure, opens the query again (the connection is retried) so a list can
    // be whole again; a new failure is reported the same way. Does nothing otherwise.
    void reopenAfterFailure();

private:
    void fail(const std::exception& error) const;

    Query& m_query;
    bool m_resetting = false;
    mutable bool m_fetchFailed = false;  // until the next reset
    mutable bool m_errorPending = false; // an error box is on its way
};

} // namespace db
