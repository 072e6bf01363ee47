#pragma once

#include "printing/PagedDocument.h"

#include <QTabWidget>

class PageErrors;

class QListView;
class QTreeWidget;
class ThumbnailModel;

// The print preview's side panel: the page outline and the page thumbnails. Choosing a
// page in either asks the preview to show it.
class PreviewSidePanel : public QTabWidget
{
    Q_OBJECT

public:
    PreviewSidePanel(const reports::PagedDocument& document, PageErrors* errors, QWidget* parent);

    // Follows the preview's page without asking for it again.
    void setCurrentPage(int page);
    // Pages come in as they are laid out.
    void setPageCount(int pages);

Q_SIGNALS:
    void pageChosen(int page);

private:
    const reports::PagedDocument& m_document;
    QTreeWidget* m_outline = nullptr;
    QListView* m_thumbnails = nullptr;
    ThumbnailModel* m_thumbnailModel = nullptr;
};
