#include "data/QueryModel.h"

#include "config/Messages.h"
#include "config/RegionalFormats.h"
#include "data/Query.h"

#include <QDate>
#include <QScopeGuard>
#include <QTime>
#include <QTimer>

namespace db {

QueryModel::QueryModel(Query& query, QObject* parent) : QAbstractTableModel(parent), m_query(query)
{
    connect(&m_query, &Query::rowsReset, this, [this] {
        // A view's reset handler that fails must not leave the model refusing to fetch
        // for the rest of the run.
        m_resetting = true;
        const auto done = qScopeGuard([this] { m_resetting = false; });
        m_fetchFailed = false;
        beginResetModel();
        endResetModel();
    });
    connect(&m_query, &Query::rowsAboutToBeFetched, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(&m_query, &Query::rowsFetched, this, [this] { endInsertRows(); });
}

int QueryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_query.fetchedCount();
}

int QueryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_query.columnCount();
}

QVariant QueryModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    QVariant v;
    try {
        v = m_query.value(index.row(), index.column());
    } catch (const std::exception& e) {
        fail(e);
        return {};
    }
    const RegionalFormats& formats = RegionalFormats::current();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return formats.dateToText(v.toDate());
    case QMetaType::QTime:
        return formats.timeToText(v.toTime());
    case QMetaType::QByteArray:
        return {};
    default:
        if (v.metaType() == QMetaType::fromType<BlobId>())
            return {};
        return v;
    }
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_query.columnCount())
        return m_query.columnNames().at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool QueryModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_resetting && !m_fetchFailed && m_query.canFetchMore();
}

void QueryModel::fetchMore(const QModelIndex& parent)
{
    // Views ask for more from their own reset handlers; rows inserted while the reset is
    // still being announced would interleave two changes. They ask again when they lay out.
    if (!canFetchMore(parent))
        return;
    try {
        m_query.fetchMore();
    } catch (const std::exception& e) {
        fail(e);
    }
}

void QueryModel::fetchAll()
{
    // Also from a list's own reset handler, as the rows it reads are being reset: unlike
    // a view's fetchMore, this is what the list asked for.
    if (m_fetchFailed)
        return;
    try {
        m_query.recordCount();
    } catch (const std::exception& e) {
        fail(e);
    }
}

void QueryModel::reopenAfterFailure()
{
    if (!m_fetchFailed)
        return;
    try {
        m_query.close();
        m_query.open();
    } catch (const std::exception& e) {
        fail(e); // the reset of close() cleared the mark; the next try opens again
    }
}

void QueryModel::fail(const std::exception& error) const
{
    m_fetchFailed = true;
    if (m_errorPending)
        return;
    m_errorPending = true;
    // Shown from the event loop: the view that asked is still in the middle of its
    // layout or paint, and a modal box here would run events under it.
    auto* self = const_cast<QueryModel*>(this);
    const QString text = QString::fromUtf8(error.what());
    QTimer::singleShot(0, self, [self, text] {
        self->m_errorPending = false;
        showStandardError(text);
    });
}

} // namespace db
