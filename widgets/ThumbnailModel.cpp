/*
 * Supplies page numbers, accessible names and thumbnail images for the preview's page list. The
 * row count only grows, as setPageCount reports newly laid-out pages.
 */
#include "widgets/ThumbnailModel.h"

#include "widgets/PageView.h"

ThumbnailModel::ThumbnailModel(const reports::PagedDocument& document, PageErrors* errors, QObject* parent)
    : QAbstractListModel(parent), m_document(document), m_errors(errors), m_pages(document.pagesReady()),
      m_cache(64)
{}

void ThumbnailModel::setPageCount(int pages)
{
    // A count that is smaller or equal is ignored, so rows are never removed.
    if (pages <= m_pages)
        return;
    beginInsertRows(QModelIndex(), m_pages, pages - 1);
    m_pages = pages;
    endInsertRows();
}

int ThumbnailModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_pages;
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return QString::number(index.row() + 1);
    if (role == Qt::AccessibleTextRole)
        return QStringLiteral("Página %1").arg(index.row() + 1);
    if (role == Qt::DecorationRole) {
        if (QImage* cached = m_cache.object(index.row()))
            return *cached;
        // Example: an A4 page 210 mm wide gives 96/210, about 0.457 pixels per millimetre.
        const double scale = kThumbnailWidth / m_document.pageSizeMm().width();
        QImage image = PageView::renderPage(m_document, index.row(), scale, m_errors);
        // The cache takes ownership and may delete its entry, so it gets a heap copy; with a cost
        // of 1 per page it keeps 64 pages.
        m_cache.insert(index.row(), new QImage(image));
        return image;
    }
    return {};
}
