#pragma once

#include "printing/Layout.h"
#include "printing/PagedDocument.h"
#include "printing/RowSource.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace reports {

// A banded layout paginated over its rows. The pages keep only places and texts;
// photographs are read and decoded when a page is drawn, and the pictures of the last
// few pages drawn are kept, downscaled to at most 300 dpi of their box.
class BandedDocument : public PagedDocument
{
public:
    // What a page holds, in millimetres from the paper's top-left corner.
    enum class BandKind
    {
        Header,
        Detail,
        Footer,
    };
    struct Item
    {
        Element::Kind kind = Element::Kind::Text;
        BandKind band = BandKind::Detail;
        QRectF boxMm;
        QString text;    // text: what is printed (already cut to its box)
        int style = 0;   // text: index into styles()
        int row = -1;    // picture: the row of its bytes
        int column = -1; // picture: the column of its bytes, -1 for the header picture
        double thicknessPt = 0;
    };

    BandedDocument(Layout layout, std::unique_ptr<RowSource> rows);
    ~BandedDocument() override;

    int pageCount() const override { return int(m_pages.size()); }
    QSizeF pageSizeMm() const override { return m_layout.paperMm; }
    void paintPage(int page, QPainter& painter) const override;
    QList<TextHit> find(const QString& text) const override;

    int rowsPerPage() const { return m_rowsPerPage; }
    const std::vector<Item>& items(int page) const { return m_pages.at(size_t(page)); }
    const std::vector<TextStyle>& styles() const { return m_styles; }
    // One line per item: kind, box, font and text; what the golden pages hold.
    QString describePage(int page) const;

    // Text width in millimetres, the same whatever device the page is drawn on.
    static double textWidthMm(const TextStyle& style, const QString& text);

    static constexpr int cachedPages = 4;

private:
    void paginate();
    void placeBand(const Band& band, BandKind kind, double topMm, int row, int rowsSoFar,
                   std::vector<Item>& page);
    int styleIndex(const TextStyle& style);
    QString fieldText(const Element& element, int row) const;
    std::vector<QImage> loadPictures(int page) const;
    std::vector<QImage> pictures(int page) const;

    Layout m_layout;
    std::unique_ptr<RowSource> m_rows;
    int m_rowsPerPage = 1;
    std::vector<TextStyle> m_styles;
    std::vector<QFont> m_fonts;           // of each style
    std::vector<QFontMetricsF> m_metrics; // of each font
    std::vector<std::vector<Item>> m_pages;

    // Guards m_cache: a preview may draw thumbnails while it prints.
    mutable std::mutex m_cacheMutex;
    mutable std::deque<std::pair<int, std::vector<QImage>>> m_cache; // newest first
};

// The header picture of the site's buildings, 130 × 92, 24-bit.
QImage siteBuildingsPicture();

} // namespace reports
