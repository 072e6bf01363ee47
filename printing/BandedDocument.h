#pragma once

#include "printing/Layout.h"
#include "printing/PagedDocument.h"
#include "printing/PhotoStore.h"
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

// A banded layout paginated over its rows, a page at a time as pages are asked for, so a
// long period's first page is ready after its first rows are read. A laid-out page keeps
// only its rows and its field texts as cut to their boxes; its places are set again from
// the layout when it is drawn or searched. A page's photographs are read with its rows,
// while they are in hand, and kept as the JPEG bytes they are stored as (one copy for a
// visitor on many pages) in a temporary file (PhotoStore), so drawing a page never reads
// the rows and a long period does not hold its photographs in memory; they are read back
// and decoded when the page is drawn, and the pictures of the last few pages drawn are
// kept, downscaled to at most 300 dpi of their box.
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

    // `photoFolder`: where the photographs' temporary file goes; empty for the system's
    // temporary folder. Failing to write it fails the page's layout (PhotoStoreError).
    BandedDocument(Layout layout, std::unique_ptr<RowSource> rows, QString photoFolder = QString());
    ~BandedDocument() override;

    int pageCount() const override;
    int pagesReady() const override { return int(m_pages.size()); }
    bool isComplete() const override { return m_complete; }
    bool paginate(std::chrono::milliseconds budget) const override;
    QSizeF pageSizeMm() const override { return m_layout.paperMm; }
    void paintPage(int page, QPainter& painter) const override;
    QList<TextHit> find(const QString& text) const override;

    int rowsPerPage() const { return m_rowsPerPage; }
    // What the page holds; throws std::out_of_range past the last page.
    std::vector<Item> items(int page) const;
    const std::vector<TextStyle>& styles() const { return m_styles; }
    // One line per item: kind, box, font and text; what the golden pages hold.
    QString describePage(int page) const;

    // Text width in millimetres, the same whatever device the page is drawn on.
    static double textWidthMm(const TextStyle& style, const QString& text);

    static constexpr int cachedPages = 4;

private:
    // A laid-out page: its rows [firstRow, endRow), the texts of its fields and the
    // keys of its photographs in the store, each in the order they are placed.
    struct PageRecord
    {
        int firstRow = 0;
        int endRow = 0;
        QString fieldTexts;         // one after another
        std::vector<int> fieldEnds; // where each ends in fieldTexts
        std::vector<int> photos;    // PhotoStore keys, -1 for none
    };
    // A band's elements placed at the band's corner, literals already set and measured.
    struct BandTemplate
    {
        const Band* band = nullptr;
        BandKind kind = BandKind::Detail;
        std::vector<Item> items;
    };
    // Field texts and photographs as they are placed: read from the rows while laying out
    // (and kept in `record`), or taken back from the record when the page is set again.
    struct FieldTexts
    {
        PageRecord* record = nullptr;
        const PageRecord* stored = nullptr;
        size_t next = 0;
    };

    BandTemplate makeTemplate(const Band& band, BandKind kind);
    bool layOutNextPage() const; // false once every page is laid out
    void layOutUpTo(int page) const;
    std::vector<Item> placePage(const PageRecord& record, FieldTexts& fields) const;
    void placeBand(const BandTemplate& band, double topMm, int row, int rowsSoFar, FieldTexts& fields,
                   std::vector<Item>& page) const;
    int styleIndex(const TextStyle& style);
    QString fieldText(const Element& element, int row) const;
    int storePhoto(int row, int column) const;
    std::vector<QImage> loadPictures(const PageRecord& record, const std::vector<Item>& items) const;
    std::vector<QImage> pictures(int page, const std::vector<Item>& items) const;

    Layout m_layout;
    std::unique_ptr<RowSource> m_rows;
    int m_rowsPerPage = 1;
    std::vector<TextStyle> m_styles;
    std::vector<QFont> m_fonts;           // of each style
    std::vector<QFontMetricsF> m_metrics; // of each font
    BandTemplate m_header;
    BandTemplate m_detail;
    BandTemplate m_footer;

    // Pages are laid out by const readers too (drawing, counting, searching): the pages
    // are the same whenever that happens, only sooner or later. Window thread only.
    mutable std::vector<PageRecord> m_pages;
    mutable bool m_complete = false;
    // Every photograph kept so far, so a visitor's on many pages is one copy. Window
    // thread only, like m_pages.
    mutable PhotoStore m_photos;

    // Guards m_cache: a preview may draw thumbnails while it prints.
    mutable std::mutex m_cacheMutex;
    mutable std::deque<std::pair<int, std::vector<QImage>>> m_cache; // newest first
};

// The header picture of the site's buildings, 130 × 92, 24-bit.
QImage siteBuildingsPicture();

} // namespace reports
