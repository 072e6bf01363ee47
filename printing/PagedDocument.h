#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <chrono>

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
// drawn on demand; nothing is rendered twice to search it. A document may lay out its
// pages as they are asked for: pageCount() and find() lay out every page first, while a
// preview shows the pages ready so far and lays out the rest a slice at a time.
class PagedDocument
{
public:
    virtual ~PagedDocument() = default;

    virtual int pageCount() const = 0;
    // Pages laid out so far (at least one once a page has been asked for); never lays
    // out more.
    virtual int pagesReady() const { return pageCount(); }
    virtual bool isComplete() const { return true; }
    // Lays out pages for about `budget`, at least one while any is left; true once every
    // page is laid out.
    virtual bool paginate(std::chrono::milliseconds budget) const
    {
        (void)budget;
        return true;
    }
    virtual QSizeF pageSizeMm() const = 0; // the paper, margins included
    // Draws one page (laying it out first when needed) with the painter's user coordinates in millimetres
    // from the paper's top-left corner; the caller scales the painter to its device. A
    // page already laid out is drawn from what it holds, reading no rows: a paint event
    // may draw it, and only such a page.
    virtual void paintPage(int page, QPainter& painter) const = 0;
    // Every place the text occurs (case-insensitive), in page order.
    virtual QList<TextHit> find(const QString& text) const = 0;
};

} // namespace reports
