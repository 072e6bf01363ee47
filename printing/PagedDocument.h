#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace reports {

// Where a searched text stands: a page (from 0) and the text's box in millimetres from
// the paper's top-left corner.
struct TextHit
{
    int page = 0;
    QRectF boxMm;
};

// A paginated report as the preview, the printer and the PDF writer see it. Pages are
// drawn on demand; nothing is rendered twice to search it.
class PagedDocument
{
public:
    virtual ~PagedDocument() = default;

    virtual int pageCount() const = 0;
    virtual QSizeF pageSizeMm() const = 0; // the paper, margins included
    // Draws one page with the painter's user coordinates in millimetres from the paper's
    // top-left corner; the caller scales the painter to its device.
    virtual void paintPage(int page, QPainter& painter) const = 0;
    // Every place the text occurs (case-insensitive), in page order.
    virtual QList<TextHit> find(const QString& text) const = 0;
};

} // namespace reports
