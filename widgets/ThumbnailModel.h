#pragma once

#include "printing/PagedDocument.h"

#include <QAbstractListModel>
#include <QCache>
#include <QImage>

class PageErrors;

// Page thumbnails of the print preview, drawn only when the list shows them and kept for
// a while.
class ThumbnailModel : public QAbstractListModel
{
public:
    static constexpr int kThumbnailWidth = 96; // pixels

    ThumbnailModel(const reports::PagedDocument& document, PageErrors* errors, QObject* parent);

    // Pages come in as they are laid out.
    void setPageCount(int pages);
    int rowCount(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const reports::PagedDocument& m_document;
    PageErrors* m_errors;
    int m_pages = 0;
    mutable QCache<int, QImage> m_cache; // pages drawn so far; the oldest are dropped
};
