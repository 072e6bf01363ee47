/*
 * Shows a query's rows as a read-only grid. DBGridColumns is a proxy over the data source that
 * maps each grid column to a query column and supplies its title, and DBGrid owns it as its model.
 * setDataSource binds both the proxy and the grid to one QueryModel. Selecting a row moves the
 * query's current row, and the query's currentRowChanged comes back through followQuery to select
 * that row. Widths are reapplied after each reset of the proxy.
 */
#include "widgets/DBGrid.h"

#include "config/Messages.h"
#include "data/Query.h"
#include "data/QueryModel.h"
#include "widgets/ShadedRowDelegate.h"

#include <QAbstractProxyModel>
#include <QHeaderView>

#include <vector>

// Picks and orders the query's columns and gives them their titles. The data source
// resets as a whole at each open, close or refresh of the query and appends rows as the
// query fetches them; those, and changed data, are all that need following.
class DBGridColumns : public QAbstractProxyModel
{
public:
    explicit DBGridColumns(QObject* parent) : QAbstractProxyModel(parent) {}

    void bind(db::QueryModel* source)
    {
        // The rebinding happens inside one reset so the view never pairs the old column mapping
        // with the new source; disconnect drops the five connections made to the previous source.
        beginResetModel();
        if (sourceModel())
            sourceModel()->disconnect(this);
        QAbstractProxyModel::setSourceModel(source);
        m_query = source ? &source->query() : nullptr;
        if (source) {
            // resolve runs between the begin and end of the forwarded reset, so names are matched
            // against the query as it stands after reopening.
            connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
            connect(source, &QAbstractItemModel::modelReset, this, [this] {
                resolve();
                endResetModel();
            });
            // Proxy rows are source rows one for one, so fetched rows are announced with the same
            // numbers; the parent is ignored because the table is flat.
            connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                    [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
            connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
            connect(source, &QAbstractItemModel::dataChanged, this,
                    [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                        // The change is widened to every shown column of the rows, because the
                        // source's column numbers differ from the grid's. For example, a change in
                        // source column 5 of row 2 with three grid columns becomes row 2, columns
                        // 0 to 2. It is skipped when nothing shows, since index() would then be
                        // invalid.
                        if (rowCount() > 0 && columnCount() > 0)
                            Q_EMIT dataChanged(index(from.row(), 0), index(to.row(), columnCount() - 1),
                                               roles);
                    });
        }
        resolve();
        endResetModel();
    }

    void setColumns(const QList<DBGrid::Column>& columns)
    {
        beginResetModel();
        m_wanted = columns;
        resolve();
        endResetModel();
    }

    // Matches the field names stored in m_shown, ignoring case; the first match wins if a field is
    // listed twice.
    int gridColumn(const QString& field) const
    {
        for (size_t i = 0; i < m_shown.size(); ++i) {
            if (m_shown[i].field.compare(field, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        return -1;
    }
    // Uses at(), so a column outside 0..columnCount()-1 throws std::out_of_range.
    const DBGrid::Column& shown(int column) const { return m_shown.at(size_t(column)); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override
    {
        if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return {};
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() || !sourceModel() ? 0 : sourceModel()->rowCount();
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_sourceColumn.size());
    }
    QModelIndex mapToSource(const QModelIndex& index) const override
    {
        if (!index.isValid() || !sourceModel())
            return {};
        return sourceModel()->index(index.row(), m_sourceColumn.at(size_t(index.column())));
    }
    QModelIndex mapFromSource(const QModelIndex& source) const override
    {
        if (!source.isValid())
            return {};
        // A source column that is not shown maps to an invalid index.
        for (size_t i = 0; i < m_sourceColumn.size(); ++i) {
            if (m_sourceColumn[i] == source.column())
                return index(source.row(), int(i));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < columnCount())
            return m_shown[size_t(section)].title;
        // Vertical sections take the base class's plain numbering instead of being mapped into the
        // source.
        if (orientation == Qt::Vertical)
            return QAbstractItemModel::headerData(section, orientation, role);
        return QAbstractProxyModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Editing is cleared whatever the source allows.
        return QAbstractProxyModel::flags(index) & ~Qt::ItemIsEditable;
    }

private:
    // The query learns its columns only when it first opens, so names are matched anew
    // at every reset.
    void resolve()
    {
        // Clearing first leaves zero columns when no query is bound.
        m_sourceColumn.clear();
        m_shown.clear();
        if (!m_query)
            return;
        // With no chosen columns, a query with ID and NOME gives grid columns 0 and 1, titled ID
        // and NOME, with width 0 so they fit their contents.
        if (m_wanted.isEmpty()) {
            const QStringList& names = m_query->columnNames();
            for (int c = 0; c < names.size(); ++c) {
                m_sourceColumn.push_back(c);
                m_shown.push_back({names.at(c), names.at(c), 0});
            }
            return;
        }
        // Given wanted columns NOME ("Nome"), X and ID (width 80) over a query with ID and NOME,
        // m_sourceColumn becomes [1, 0] with titles "Nome" and "ID"; X is dropped.
        for (const DBGrid::Column& column : m_wanted) {
            const int c = m_query->columnIndex(column.field);
            if (c < 0)
                continue;
            m_sourceColumn.push_back(c);
            m_shown.push_back(
                {column.field, column.title.isEmpty() ? column.field : column.title, column.width});
        }
    }

    db::Query* m_query = nullptr;
    QList<DBGrid::Column> m_wanted;
    std::vector<int> m_sourceColumn;
    std::vector<DBGrid::Column> m_shown;
};

// The model has no QObject parent; the unique_ptr owns it.
DBGrid::DBGrid(QWidget* parent) : QTableView(parent), m_model(std::make_unique<DBGridColumns>(nullptr))
{
    setItemDelegate(new ShadedRowDelegate(this));
    setAlternatingRowColors(false);
    // Together these settings give no editing and whole rows, one at a time.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    verticalHeader()->hide();
    // The fixed row height itself is set in applyWidths.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setModel(m_model.get());

    // Runs after the view's own reset handling, which puts every section back to the
    // default width.
    connect(m_model.get(), &QAbstractItemModel::modelReset, this, &DBGrid::applyWidths);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Called from the view's selection machinery: nothing may be thrown into it.
                if (m_source && current.isValid())
                    guarded([&] { m_source->query().setCurrentRow(current.row()); });
            });
}

DBGrid::~DBGrid()
{
    // The view must let go of the model before the model goes.
    setModel(nullptr);
}

void DBGrid::setDataSource(db::QueryModel* source)
{
    // Drops the old query's connections, so it no longer moves this grid.
    if (m_source)
        m_source->query().disconnect(this);
    m_source = source;
    // Binding before following lets rowCount reflect the new source.
    m_model->bind(source);
    if (source) {
        connect(&source->query(), &db::Query::currentRowChanged, this, &DBGrid::followQuery);
        followQuery(source->query().currentRow());
    }
}

void DBGrid::setColumns(const QList<Column>& columns)
{
    m_columns = columns;
    m_model->setColumns(columns);
    // The proxy's reset cleared the selection, so the query's row is selected again.
    if (m_source)
        followQuery(m_source->query().currentRow());
}

int DBGrid::gridColumn(const QString& field) const
{
    return m_model->gridColumn(field);
}

void DBGrid::followQuery(int row)
{
    // A row of -1, or one not fetched yet, leaves no current cell and no selection.
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearCurrentIndex();
        clearSelection();
        return;
    }
    // Ends the round trip when the grid itself moved the query to this row.
    if (currentIndex().isValid() && currentIndex().row() == row)
        return;
    // Keeps the current cell's column: current (3, 2), with the query moving to row 7, gives (7,
    // 2).
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    selectionModel()->setCurrentIndex(m_model->index(row, column),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DBGrid::applyWidths()
{
    // The row height is the font's height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const int width = m_model->shown(c).width;
        // A positive width is set as given; 0 fits the column to its values and title.
        if (width > 0)
            setColumnWidth(c, width);
        else
            resizeColumnToContents(c);
    }
}
