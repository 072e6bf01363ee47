/*
 * Builds two tabs over the same paged document: an outline with one entry per page, and a
 * thumbnail list backed by ThumbnailModel. Both report a choice through pageChosen as a page index
 * from 0. setCurrentPage moves both selections back without emitting again, and setPageCount grows
 * both as more pages are laid out.
 */
#include "widgets/PreviewSidePanel.h"

#include "widgets/ThumbnailModel.h"

#include <QListView>
#include <QTreeWidget>

PreviewSidePanel::PreviewSidePanel(const reports::PagedDocument& document, PageErrors* errors,
                                   QWidget* parent)
    : QTabWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("sidePanel"));
    m_outline = new QTreeWidget(this);
    m_outline->setObjectName(QStringLiteral("outline"));
    m_outline->setAccessibleName(QStringLiteral("Estrutura"));
    m_outline->setHeaderHidden(true);
    m_outline->setRootIsDecorated(false);
    // Runs before m_thumbnailModel exists, which is why setPageCount tests it for null.
    setPageCount(m_document.pagesReady());
    connect(m_outline, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // item is null when the current item is cleared; the row of a top-level item is its page
        // index.
        if (item)
            Q_EMIT pageChosen(m_outline->indexOfTopLevelItem(item));
    });
    addTab(m_outline, QStringLiteral("Estrutura"));

    m_thumbnailModel = new ThumbnailModel(m_document, errors, this);
    m_thumbnails = new QListView(this);
    m_thumbnails->setObjectName(QStringLiteral("thumbnails"));
    m_thumbnails->setAccessibleName(QStringLiteral("Miniaturas"));
    m_thumbnails->setModel(m_thumbnailModel);
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setFlow(QListView::TopToBottom);
    m_thumbnails->setWrapping(false);
    m_thumbnails->setMovement(QListView::Static);
    m_thumbnails->setResizeMode(QListView::Adjust);
    m_thumbnails->setUniformItemSizes(true); // only the rows in sight are drawn
    const QSizeF paper = m_document.pageSizeMm();
    const int width = ThumbnailModel::kThumbnailWidth;
    // The height follows the paper's proportions: a 210 × 297 mm page at a width of 100 gives 141,
    // with the fraction dropped.
    m_thumbnails->setIconSize(QSize(width, int(width * paper.height() / paper.width())));
    m_thumbnails->setSpacing(6);
    connect(m_thumbnails->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (index.isValid())
                    Q_EMIT pageChosen(index.row());
            });
    addTab(m_thumbnails, QStringLiteral("Miniaturas"));
}

void PreviewSidePanel::setPageCount(int pages)
{
    QList<QTreeWidgetItem*> items;
    // Only entries beyond the present count are added, so growing from 3 to 5 pages appends
    // "Página 4" and "Página 5"; a smaller count removes none.
    for (int page = m_outline->topLevelItemCount(); page < pages; ++page)
        items << new QTreeWidgetItem({QStringLiteral("Página %1").arg(page + 1)});
    m_outline->addTopLevelItems(items);
    if (m_thumbnailModel)
        m_thumbnailModel->setPageCount(pages);
}

void PreviewSidePanel::setCurrentPage(int page)
{
    {
        // Signals are blocked on the outline and on the thumbnails' selection model, the two
        // sources connected to pageChosen.
        const QSignalBlocker outline(m_outline);
        m_outline->setCurrentItem(m_outline->topLevelItem(page));
    }
    {
        const QSignalBlocker thumbnails(m_thumbnails->selectionModel());
        m_thumbnails->setCurrentIndex(m_thumbnailModel->index(page));
    }
}
