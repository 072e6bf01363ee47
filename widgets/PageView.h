#pragma once

#include "printing/PagedDocument.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QWidget>

class PageErrors;

// The print preview's current page as paper on a grey background, with the search hits
// marked.
class PageView : public QWidget
{
public:
    static constexpr int kPaperGap = 12; // grey space around the paper, in pixels
    static const QColor kBackground;

    explicit PageView(QWidget* parent);

    void setPage(const reports::PagedDocument* document, int page, double pixelsPerMm, QList<QRectF> hitsMm,
                 QRectF currentHitMm);
    QRect paperRect() const { return rect().adjusted(kPaperGap, kPaperGap, -kPaperGap, -kPaperGap); }
    // Where a page that cannot be drawn is reported.
    void setErrors(PageErrors* errors) { m_errors = errors; }

    // One page drawn on an image at a given scale: white paper, then the page itself; a
    // page not yet laid out stays blank, and one that cannot be drawn too, reported to
    // `errors`. Reads nothing from the database: paint events and thumbnails call it.
    static QImage renderPage(const reports::PagedDocument& document, int page, double pixelsPerMm,
                             PageErrors* errors);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const reports::PagedDocument* m_document = nullptr;
    PageErrors* m_errors = nullptr;
    int m_page = -1;
    double m_scale = 1.0;
    QImage m_image;
    QList<QRectF> m_hitsMm;
    QRectF m_currentHitMm;
};
