#include "widgets/PageView.h"

#include "widgets/PageErrors.h"

#include <QPainter>

#include <cmath>

namespace {

const QColor kHitColour(255, 230, 0, 110);
const QColor kCurrentHitColour(255, 120, 0);

} // namespace

const QColor PageView::kBackground(128, 128, 128);

PageView::PageView(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette grey = palette();
    grey.setColor(QPalette::Window, kBackground);
    setPalette(grey);
}

void PageView::setPage(const reports::PagedDocument* document, int page, double pixelsPerMm,
                       QList<QRectF> hitsMm, QRectF currentHitMm)
{
    if (document != m_document || page != m_page || pixelsPerMm != m_scale)
        m_image = QImage();
    m_document = document;
    m_page = page;
    m_scale = pixelsPerMm;
    m_hitsMm = std::move(hitsMm);
    m_currentHitMm = currentHitMm;
    const QSizeF paper = document->pageSizeMm() * pixelsPerMm;
    setFixedSize(int(std::lround(paper.width())) + 2 * kPaperGap,
                 int(std::lround(paper.height())) + 2 * kPaperGap);
    update();
}

QImage PageView::renderPage(const reports::PagedDocument& document, int page, double pixelsPerMm,
                            PageErrors* errors)
{
    const QSizeF paper = document.pageSizeMm();
    QImage image(QSize(std::max(1, int(std::lround(paper.width() * pixelsPerMm))),
                       std::max(1, int(std::lround(paper.height() * pixelsPerMm)))),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    // Text is laid out at a printer's fine resolution and then scaled to the zoom, so a
    // screen's hinted glyph widths never push a fitted text past its box.
    const int dotsPerMeter = int(std::lround(1200 / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(pixelsPerMm, pixelsPerMm);
    // Only a page laid out is drawn: laying one out reads the database, which a paint
    // event or a model's data() must never do.
    if (page < 0 || page >= document.pagesReady())
        return image;
    try {
        document.paintPage(page, painter);
    } catch (const std::exception& e) {
        if (errors)
            errors->report(e);
    }
    return image;
}

void PageView::paintEvent(QPaintEvent*)
{
    if (!m_document)
        return;
    // The page is drawn once per page and zoom; repaints while scrolling reuse it.
    if (m_image.isNull())
        m_image = renderPage(*m_document, m_page, m_scale, m_errors);
    QPainter painter(this);
    const QRect paper = paperRect();
    painter.fillRect(paper.translated(3, 3), QColor(60, 60, 60));
    painter.drawImage(paper.topLeft(), m_image);
    painter.translate(paper.topLeft());
    painter.scale(m_scale, m_scale);
    for (const QRectF& box : m_hitsMm)
        painter.fillRect(box, kHitColour);
    if (!m_currentHitMm.isNull()) {
        painter.setPen(QPen(kCurrentHitColour, 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_currentHitMm.adjusted(-0.3, -0.3, 0.3, 0.3));
    }
}
