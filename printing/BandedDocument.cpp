/*
 * Lays out and paints a report made of bands: a header at the top margin, as many detail rows as
 * fit, and a footer anchored to the bottom margin. The constructor measures the page once and
 * turns each band into a template of items, so literal texts are set and measured only once. Pages
 * are laid out lazily, one at a time. The first pass over a page records each field text already
 * cut to its box, plus the photographs copied into the photo folder, in a PageRecord. Later calls
 * to items(), paintPage() and find() replay that record instead of asking the row source again.
 * Decoded pictures of recent pages are kept in a small list guarded by a mutex.
 */
#include "printing/BandedDocument.h"

#include "config/RegionalFormats.h"
#include "imaging/Jpeg.h"

#include <QDate>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <exception>

namespace reports {

namespace {

constexpr double mmPerInch = 25.4;
constexpr double pointsPerInch = 72;
// Photographs are kept and embedded at 240 to 300 dpi of their printed box: sharp on
// paper, and the decoder's half scale serves a 640 × 480 camera picture in a report box.
constexpr double pictureDpi = 300;
// The decoder is asked for 240/300 of the box's largest pixel size, so it can choose a reduced
// scale. For example, a 40 mm box gives maxW = 472 and asks for 377.
constexpr double pictureMinDpi = 240;

// Texts are set in pixel-sized fonts on a fixed grid of 720 units to the inch and
// scaled down to millimetres. A point-sized font would be sized by each device's
// resolution and rounded to its whole pixels, so a text measured to fit its box could
// come out wider on the screen than on paper.
constexpr double textUnitsPerInch = 720;

// The pixel size is the point size times 10 units of 1/720 inch, so a 9 pt style becomes 90 units.
// Outline glyphs without hinting keep advances independent of the device's pixel grid.
QFont fontOf(const TextStyle& style)
{
    QFont font(style.family);
    font.setPixelSize(int(std::lround(style.pointSize * textUnitsPerInch / pointsPerInch)));
    font.setBold(style.bold);
    font.setStyleStrategy(QFont::PreferOutline);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// 720 units make 25.4 mm, so an advance of 90 units is 3.175 mm.
double advanceMm(const QFontMetricsF& metrics, const QString& text)
{
    return metrics.horizontalAdvance(text) * mmPerInch / textUnitsPerInch;
}

// The longest start of a text that fits its box whole: no letter is cut through.
QString wholePart(const QFontMetricsF& metrics, const QString& text, double widthMm)
{
    // This is only called when the whole text is wider than the box, which is why hi can start at
    // the full length. An empty text returns empty.
    qsizetype lo = 0, hi = text.size(); // text.left(lo) fits, text.left(hi) does not
    while (hi - lo > 1) {
        const qsizetype mid = (lo + hi) / 2;
        if (advanceMm(metrics, text.left(mid)) <= widthMm)
            lo = mid;
        else
            hi = mid;
    }
    // If the cut would keep a high surrogate without its low half, that lone half is dropped too.
    if (lo > 0 && text.at(lo - 1).isHighSurrogate())
        --lo;
    return text.left(lo);
}

// The part of a text wider than its box that shows in it: every character that starts
// inside (the last one may be cut by the edge when drawn).
QString visiblePart(const QFontMetricsF& metrics, const QString& text, double widthMm)
{
    // With a strict <, a character starting exactly at the edge is not kept. Returning left(hi)
    // keeps the one character that starts inside the box but runs past its edge.
    qsizetype lo = 0, hi = text.size(); // character lo starts inside the box, character hi does not
    while (hi - lo > 1) {
        const qsizetype mid = (lo + hi) / 2;
        if (advanceMm(metrics, text.left(mid)) < widthMm)
            lo = mid;
        else
            hi = mid;
    }
    return text.left(hi);
}

// Three fixed decimals keep describePage's output identical from run to run.
QString fixed3(double v)
{
    return QString::number(v, 'f', 3);
}

} // namespace

// Suppose A4 paper is 297 mm, margins are 10 + 10, the header is 30 and the footer is 15. That
// leaves 232 mm, and a 20 mm detail gives floor(11.6) = 11 rows. The 1e-9 keeps an exact fit such
// as 240 / 20 from rounding down to 11. There is at least one row per page, and a zero detail
// height leaves m_rowsPerPage at its initial value.
BandedDocument::BandedDocument(Layout layout, std::unique_ptr<RowSource> rows, QString photoFolder)
    : m_layout(std::move(layout)), m_rows(std::move(rows)), m_photos(std::move(photoFolder))
{
    const double usable = m_layout.paperMm.height() - m_layout.marginsMm.top() - m_layout.marginsMm.bottom();
    const double forDetail = usable - m_layout.header.heightMm - m_layout.footer.heightMm;
    if (m_layout.detail.heightMm > 0)
        m_rowsPerPage = std::max(1, int(std::floor(forDetail / m_layout.detail.heightMm + 1e-9)));
    // makeTemplate reads m_rows and stores pointers into m_layout, so both members must already be
    // set here.
    m_header = makeTemplate(m_layout.header, BandKind::Header);
    m_detail = makeTemplate(m_layout.detail, BandKind::Detail);
    m_footer = makeTemplate(m_layout.footer, BandKind::Footer);
}

BandedDocument::~BandedDocument() = default;

// Builds a new font and metrics on every call; nothing is cached.
double BandedDocument::textWidthMm(const TextStyle& style, const QString& text)
{
    return advanceMm(QFontMetricsF(fontOf(style)), text);
}

// Styles equal in all five fields share one index. m_styles, m_fonts and m_metrics grow together,
// so one index serves all three.
int BandedDocument::styleIndex(const TextStyle& style)
{
    for (size_t i = 0; i < m_styles.size(); ++i) {
        const TextStyle& s = m_styles[i];
        if (s.family == style.family && s.pointSize == style.pointSize && s.bold == style.bold &&
            s.alignRight == style.alignRight && s.sizing == style.sizing)
            return int(i);
    }
    m_styles.push_back(style);
    m_fonts.push_back(fontOf(style));
    m_metrics.emplace_back(m_fonts.back());
    return int(m_styles.size()) - 1;
}

// There is one Item per element, in the band's order. placeBand relies on element i matching
// items[i].
BandedDocument::BandTemplate BandedDocument::makeTemplate(const Band& band, BandKind kind)
{
    BandTemplate t;
    t.band = &band;
    t.kind = kind;
    for (const Element& e : band.elements) {
        Item item;
        item.kind = e.kind;
        item.band = kind;
        item.boxMm = e.boxMm;
        switch (e.kind) {
        case Element::Kind::Text:
            item.style = styleIndex(e.style);
            if (e.source == TextSource::Literal) {
                // A literal is the same on every page: set and measured once.
                const QFontMetricsF& metrics = m_metrics[size_t(item.style)];
                const double width = e.text.isEmpty() ? 0 : advanceMm(metrics, e.text);
                item.text = e.text;
                // FitToText sets the width to the text exactly, and GrowToText only ever widens.
                // Any other sizing keeps the box and cuts the literal to its visible part.
                if (e.style.sizing == Sizing::FitToText)
                    item.boxMm.setWidth(width);
                else if (e.style.sizing == Sizing::GrowToText)
                    item.boxMm.setWidth(std::max(width, item.boxMm.width()));
                else if (width > item.boxMm.width())
                    item.text = visiblePart(metrics, e.text, item.boxMm.width());
            }
            break;
        case Element::Kind::Picture:
            // A field that the row source does not know gives a negative column, and placeBand
            // then skips the picture.
            if (!e.pictureField.isEmpty())
                item.column = m_rows->columnIndex(e.pictureField);
            break;
        case Element::Kind::Rule:
            item.thicknessPt = e.thicknessPt;
            break;
        }
        t.items.push_back(std::move(item));
    }
    return t;
}

// Page p starts at row p × rows per page: with 11 rows per page, page 2 starts at row 22. Page 0
// is always laid out, even when there are no rows.
bool BandedDocument::layOutNextPage() const
{
    if (m_complete)
        return false;
    const int p = int(m_pages.size());
    PageRecord record;
    record.firstRow = p * m_rowsPerPage;
    // A period without rows still prints one page: header and footer.
    if (p > 0 && !m_rows->hasRow(record.firstRow)) {
        m_complete = true;
        return false;
    }
    record.endRow = record.firstRow;
    while (record.endRow < record.firstRow + m_rowsPerPage && m_rows->hasRow(record.endRow))
        ++record.endRow;
    // With record set, placeBand appends each cut field text and each stored photograph to the
    // record.
    FieldTexts fields;
    fields.record = &record;
    placePage(record, fields);
    // The next page's first row is read now, so the last page is known as the last.
    m_complete = !m_rows->hasRow(record.endRow);
    // Drops the spare capacity of the one string holding all of the page's field texts.
    record.fieldTexts.squeeze();
    // Drawn again, the page takes its texts and photographs from the record.
    m_rows->laidOut(record.endRow);
    m_pages.push_back(std::move(record));
    return true;
}

// Stops early once the document is complete, so m_pages may still not reach page; callers check
// for that.
void BandedDocument::layOutUpTo(int page) const
{
    while (int(m_pages.size()) <= page && layOutNextPage()) {
    }
}

// Lays out at least one page per call, even with a zero budget, and returns whether every page is
// now laid out.
bool BandedDocument::paginate(std::chrono::milliseconds budget) const
{
    const auto until = std::chrono::steady_clock::now() + budget;
    do {
        if (!layOutNextPage())
            break;
    } while (!m_complete && std::chrono::steady_clock::now() < until);
    return m_complete;
}

// Lays out every remaining page, reading the whole row source.
int BandedDocument::pageCount() const
{
    while (layOutNextPage()) {
    }
    return int(m_pages.size());
}

// A page past the last one makes m_pages.at throw std::out_of_range.
std::vector<BandedDocument::Item> BandedDocument::items(int page) const
{
    layOutUpTo(page);
    const PageRecord& record = m_pages.at(size_t(page));
    FieldTexts fields;
    fields.stored = &record;
    return placePage(record, fields);
}

// The recording pass and the replay walk the bands in the same order: header, details, footer. The
// stored texts are consumed by position, so that order must not change.
std::vector<BandedDocument::Item> BandedDocument::placePage(const PageRecord& record,
                                                            FieldTexts& fields) const
{
    std::vector<Item> page;
    const int firstRow = record.firstRow;
    const int endRow = record.endRow;
    // The header's fields show the row the page starts with.
    placeBand(m_header, m_layout.marginsMm.top(), endRow > firstRow ? firstRow : -1, endRow, fields, page);
    double top = m_layout.marginsMm.top() + m_layout.header.heightMm;
    for (int r = firstRow; r < endRow; ++r) {
        placeBand(m_detail, top, r, r + 1, fields, page);
        top += m_layout.detail.heightMm;
    }
    // The footer sits at the bottom whatever the row count: 297 − 10 − 15 = 272 mm.
    const double footerTop =
        m_layout.paperMm.height() - m_layout.marginsMm.bottom() - m_layout.footer.heightMm;
    placeBand(m_footer, footerTop, endRow > firstRow ? endRow - 1 : -1, endRow, fields, page);
    return page;
}

// A row of -1, an unknown column, or a null or invalid value gives an empty text. Date and time
// formats also accept a date-time by taking its date or time part.
QString BandedDocument::fieldText(const Element& element, int row) const
{
    if (row < 0)
        return {};
    const int column = m_rows->columnIndex(element.text);
    if (column < 0)
        return {};
    const QVariant v = m_rows->value(row, column);
    if (v.isNull() || !v.isValid())
        return {};
    const RegionalFormats& formats = RegionalFormats::current();
    switch (element.format) {
    case FieldFormat::Date:
        return formats.dateToText(v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate());
    case FieldFormat::Time:
        return formats.timeToText(v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime());
    case FieldFormat::AsStored:
        break;
    }
    // Every text prints on one line; a memo's line breaks become blanks.
    QString text = v.toString();
    // CR LF is replaced first, so the pair becomes one blank and not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

void BandedDocument::placeBand(const BandTemplate& band, double topMm, int row, int rowsSoFar,
                               FieldTexts& fields, std::vector<Item>& page) const
{
    const QPointF origin(m_layout.marginsMm.left(), topMm);
    for (qsizetype i = 0; i < band.band->elements.size(); ++i) {
        const Element& e = band.band->elements[i];
        const Item& placed = band.items[size_t(i)];
        // The same elements are skipped in both passes, so the photo and text positions stay
        // aligned.
        if (e.kind == Element::Kind::Picture && !e.pictureField.isEmpty() && (placed.column < 0 || row < 0))
            continue; // nothing to draw: the box stays blank
        Item item = placed;
        item.row = row;
        item.boxMm.translate(origin);
        // Only the recording pass reads the database; a replay uses the stored photograph.
        if (e.kind == Element::Kind::Picture && !e.pictureField.isEmpty() && fields.record)
            fields.record->photos.push_back(storePhoto(row, item.column));
        if (e.kind == Element::Kind::Text && e.source != TextSource::Literal) {
            QString text;
            // Only field texts are stored. The row count text is recomputed from rowsSoFar each
            // time.
            const bool stored = e.source == TextSource::Field && fields.stored;
            if (stored) {
                // Cut to its box when the page was laid out.
                const int begin = fields.next == 0 ? 0 : fields.stored->fieldEnds[fields.next - 1];
                const int end = fields.stored->fieldEnds[fields.next++];
                text = fields.stored->fieldTexts.mid(begin, end - begin);
            } else {
                text = e.source == TextSource::Field ? fieldText(e, row) : QString::number(rowsSoFar);
            }
            const QFontMetricsF& metrics = m_metrics[size_t(item.style)];
            if (e.style.sizing == Sizing::FitToText || e.style.sizing == Sizing::GrowToText) {
                const double width = text.isEmpty() ? 0 : advanceMm(metrics, text);
                if (e.style.sizing == Sizing::FitToText)
                    item.boxMm.setWidth(width);
                else
                    item.boxMm.setWidth(std::max(width, item.boxMm.width()));
            } else if (!stored && !text.isEmpty() && advanceMm(metrics, text) > item.boxMm.width()) {
                text = e.style.sizing == Sizing::WholeCharacters
                           ? wholePart(metrics, text, item.boxMm.width())
                           : visiblePart(metrics, text, item.boxMm.width());
            }
            // The text is recorded after cutting, so a replay reproduces exactly what the first
            // pass placed.
            if (e.source == TextSource::Field && fields.record) {
                fields.record->fieldTexts += text;
                fields.record->fieldEnds.push_back(int(fields.record->fieldTexts.size()));
            }
            item.text = text;
        }
        page.push_back(std::move(item));
    }
}

int BandedDocument::storePhoto(int row, int column) const
{
    // A database error fails the page, and with it the report: a blank box would pass
    // for a visitor without a photograph. So does a full temporary folder, before any
    // sheet is printed.
    return m_photos.add(m_rows->bytes(row, column));
}

// Returns one image per picture item, in item order, with a null image for a blank box. paintPage
// reads them back by that same order. nextPhoto walks record.photos, which were pushed in this
// order during layout.
std::vector<QImage> BandedDocument::loadPictures(const PageRecord& record,
                                                 const std::vector<Item>& items) const
{
    std::vector<QImage> images;
    size_t nextPhoto = 0;
    for (const Item& item : items) {
        if (item.kind != Element::Kind::Picture)
            continue;
        // More than 300 dpi of the printed box only makes files and memory bigger.
        const int maxW = std::max(1, int(item.boxMm.width() / mmPerInch * pictureDpi));
        const int maxH = std::max(1, int(item.boxMm.height() / mmPerInch * pictureDpi));
        QImage image;
        if (item.column < 0) {
            image = siteBuildingsPicture();
        } else {
            // A local file, never the database; a failed read fails the drawing.
            const QByteArray bytes = m_photos.bytes(record.photos.at(nextPhoto++));
            try {
                if (!bytes.isEmpty())
                    image = Jpeg::decode(bytes, QSize(int(maxW * pictureMinDpi / pictureDpi),
                                                      int(maxH * pictureMinDpi / pictureDpi)));
            } catch (const JpegError&) {
                // A photograph that does not decode leaves its box blank; the rest of the
                // page still prints.
                image = QImage();
            }
        }
        // The decoder may return more than the box needs. Each side is clamped on its own, since
        // drawImage stretches the image to the box anyway.
        if (!image.isNull() && (image.width() > maxW || image.height() > maxH))
            image = image.scaled(std::min(image.width(), maxW), std::min(image.height(), maxH),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        images.push_back(std::move(image));
    }
    return images;
}

// m_cache is a most-recent-first list of pages and their images. A hit moves its entry to the
// front, and new entries push the oldest past cachedPages out of the back. m_pages is read outside
// the lock, so the page must already be laid out.
std::vector<QImage> BandedDocument::pictures(int page, const std::vector<Item>& items) const
{
    {
        std::lock_guard lock(m_cacheMutex);
        for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
            if (it->first == page) {
                auto entry = std::move(*it);
                m_cache.erase(it);
                m_cache.push_front(std::move(entry));
                return m_cache.front().second;
            }
        }
    }
    // Decoded outside the lock; two painters of the same page at once decode it twice.
    std::vector<QImage> images = loadPictures(m_pages.at(size_t(page)), items);
    std::lock_guard lock(m_cacheMutex);
    m_cache.emplace_front(page, images);
    while (m_cache.size() > size_t(cachedPages))
        m_cache.pop_back();
    return images;
}

// Draws in millimetre coordinates; a page that is negative or past the last draws nothing.
void BandedDocument::paintPage(int page, QPainter& painter) const
{
    if (page < 0)
        return;
    layOutUpTo(page);
    if (page >= pagesReady())
        return;
    const std::vector<Item> pageItems = items(page);
    const std::vector<QImage> images = pictures(page, pageItems);
    size_t nextImage = 0;

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    // One text unit is 25.4 / 720 ≈ 0.0353 mm.
    const double k = mmPerInch / textUnitsPerInch;
    for (const Item& item : pageItems) {
        switch (item.kind) {
        case Element::Kind::Text: {
            if (item.text.isEmpty())
                break;
            const TextStyle& style = m_styles[size_t(item.style)];
            painter.save();
            painter.setFont(m_fonts[size_t(item.style)]);
            painter.translate(item.boxMm.topLeft());
            painter.scale(k, k);
            // Line height is 1.25 times the point size: 10 pt gives 125 units, about 4.41 mm. The
            // clip box is at least one line tall, so a low box does not clip its glyphs.
            const double lineHeight = style.pointSize * 1.25 * textUnitsPerInch / pointsPerInch;
            const QRectF box(0, 0, item.boxMm.width() / k, std::max(item.boxMm.height() / k, lineHeight));
            painter.setClipRect(box, Qt::IntersectClip);
            const int flags =
                Qt::TextSingleLine | Qt::AlignTop | (style.alignRight ? Qt::AlignRight : Qt::AlignLeft);
            painter.drawText(box, flags, item.text);
            painter.restore();
            break;
        }
        case Element::Kind::Picture: {
            const QImage& image = images[nextImage++];
            if (!image.isNull())
                painter.drawImage(item.boxMm, image);
            break;
        }
        case Element::Kind::Rule: {
            // One point is 25.4 / 72 ≈ 0.353 mm. Offsetting y by half the thickness puts the
            // line's top edge on the box's top, and flat caps end it at the box's sides.
            const double thickness = item.thicknessPt * mmPerInch / pointsPerInch;
            QPen pen(Qt::black, thickness);
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            const double y = item.boxMm.top() + thickness / 2;
            painter.drawLine(QPointF(item.boxMm.left(), y), QPointF(item.boxMm.right(), y));
            painter.setPen(Qt::black);
            break;
        }
        }
    }
    painter.restore();
}

// Lays out every page, then finds case-insensitive, non-overlapping matches: each search resumes
// after the previous match. A right-aligned text is shifted by the box width minus its own width,
// and each hit is clipped to its item's box.
QList<TextHit> BandedDocument::find(const QString& text) const
{
    QList<TextHit> hits;
    if (text.isEmpty())
        return hits;
    const int pages = pageCount();
    for (int p = 0; p < pages; ++p) {
        for (const Item& item : items(p)) {
            if (item.kind != Element::Kind::Text)
                continue;
            const TextStyle& style = m_styles[size_t(item.style)];
            const QFontMetricsF& metrics = m_metrics[size_t(item.style)];
            qsizetype at = item.text.indexOf(text, 0, Qt::CaseInsensitive);
            while (at >= 0) {
                const double before = advanceMm(metrics, item.text.left(at));
                const double width = advanceMm(metrics, item.text.mid(at, text.size()));
                double left = item.boxMm.left() + before;
                if (style.alignRight)
                    left += item.boxMm.width() - advanceMm(metrics, item.text);
                QRectF box(left, item.boxMm.top(), width, item.boxMm.height());
                hits.append(TextHit{p, box.intersected(item.boxMm)});
                at = item.text.indexOf(text, at + text.size(), Qt::CaseInsensitive);
            }
        }
    }
    return hits;
}

// Writes one line per item, giving its kind, its box to three decimals, and then its style and
// text, its row, or its thickness.
QString BandedDocument::describePage(int page) const
{
    QString out;
    for (const Item& item : items(page)) {
        const QRectF& b = item.boxMm;
        const QString box =
            QStringLiteral("%1 %2 %3 %4")
                .arg(fixed3(b.left()), fixed3(b.top()), fixed3(b.width()), fixed3(b.height()));
        switch (item.kind) {
        case Element::Kind::Text: {
            const TextStyle& s = m_styles[size_t(item.style)];
            out += QStringLiteral("text %1 %2 %3%4%5 \"%6\"\n")
                       .arg(box, s.family, QString::number(s.pointSize),
                            s.bold ? QStringLiteral(" bold") : QString(),
                            s.alignRight ? QStringLiteral(" right") : QString(), item.text);
            break;
        }
        case Element::Kind::Picture:
            out += item.column < 0 ? QStringLiteral("picture %1 header\n").arg(box)
                                   : QStringLiteral("picture %1 row %2\n").arg(box).arg(item.row);
            break;
        case Element::Kind::Rule:
            out += QStringLiteral("rule %1 %2pt\n").arg(box, QString::number(item.thicknessPt));
            break;
        }
    }
    return out;
}

// The resource is loaded and converted once, on first use. Converting to RGB888 drops any alpha
// channel.
QImage siteBuildingsPicture()
{
    static const QImage picture =
        QImage(QStringLiteral(":/reports/predios.png")).convertToFormat(QImage::Format_RGB888);
    return picture;
}

} // namespace reports
