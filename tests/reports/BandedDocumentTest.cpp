/*
 * Tests how BandedDocument lays out a Layout's header, detail and footer bands over rows from a
 * TableRows object into pages of positioned items. Most tests build a document through the build
 * or period helpers. They then read its items per page, its page count, its search hits or
 * describePage text, or render a page to an image through the fixtures and check pixels there. The
 * document owns its rows once built, so Built keeps a raw pointer to the same rows to read their
 * counters and to mark them gone. Parameterised suites check first pages against golden text files
 * and rows per page against running footer counts.
 */
#include "printing/BandedDocument.h"
#include "badges/OpenBadgesReport.h"
#include "data/DatabaseError.h"
#include "desk/VisitorSheetReport.h"
#include "printing/Render.h"
#include "reports/PeriodReports.h"

#include "tests/reports/ReportFixtures.h"
#include "tests/reports/TableRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using reports::BandedDocument;
using reports::Element;
using reports::Layout;

namespace {

using Item = BandedDocument::Item;
using BandKind = BandedDocument::BandKind;

// A fixed print moment is used instead of the current time, so open-badges pages built from it
// come out the same on every run and can be compared with golden files.
const QDateTime kPrintedAt(QDate(2026, 3, 9), QTime(14, 30, 5));

// Pairs a document with a non-owning view of the rows it was built from. Tests use the view to
// read bytesReads and set gone after the document has taken the rows.
struct Built
{
    std::unique_ptr<BandedDocument> document;
    // Points into the document's own rows, so it is valid only while document is alive; it stays
    // null until build fills it.
    const TableRows* rows = nullptr;
};

// The raw pointer is taken before the unique_ptr is moved into the document; after the move, rows
// is empty and get() would give null.
Built build(const Layout& layout, const QStringList& columns, int count, bool sameVisitor,
            const QByteArray& photo = fixtures::twoColourPhoto())
{
    auto rows = std::make_unique<TableRows>(columns, fixtures::visitRows(columns, count, sameVisitor, photo));
    Built b;
    b.rows = rows.get();
    b.document = std::make_unique<BandedDocument>(layout, std::move(rows));
    return b;
}

// Builds the period layout with a fixed date-range subtitle over count distinct visitors. The
// photo bytes can be replaced to test blank or broken pictures.
Built period(int count, const QByteArray& photo = fixtures::twoColourPhoto())
{
    return build(reports::periodLayout(QStringLiteral("Dê: 01/03/2026 a 31/03/2026")),
                 fixtures::periodColumns(), count, false, photo);
}

// Searches the page's items in layout order and returns the first one matching both kind and band.
// Throwing when nothing matches makes the calling test fail instead of reading a default item.
Item firstItem(const BandedDocument& doc, int page, Element::Kind kind, BandKind band)
{
    for (const Item& item : doc.items(page))
        if (item.kind == kind && item.band == band)
            return item;
    throw std::runtime_error("no such item on the page");
}

// Matches on a prefix rather than the whole text, because values may be cut to their box or
// continue past the words a test knows.
Item textItem(const BandedDocument& doc, int page, const QString& startsWith)
{
    for (const Item& item : doc.items(page))
        if (item.kind == Element::Kind::Text && item.text.startsWith(startsWith))
            return item;
    throw std::runtime_error("no text item starting with " + startsWith.toStdString());
}

// One golden-file check: the file name under tests/reports/golden and a factory for the document
// whose first page is compared with it.
struct GoldenCase
{
    const char* file;
    // A factory rather than a built document, so each test run gets its own document and rows.
    std::function<Built()> make;
};

class GoldenPage : public ::testing::TestWithParam<GoldenCase>
{};

} // namespace

// Each layout's first page as places and texts, checked against the layout tables.
TEST_P(GoldenPage, FirstPageMatchesGoldenFile)
{
    // describePage gives page 0 as text, and that text is compared whole, character for character,
    // with the golden file.
    const Built b = GetParam().make();
    const QString actual = b.document->describePage(0);
    const QString path =
        QStringLiteral(VEXORIN_SOURCE_DIR "/tests/reports/golden/") + QLatin1String(GetParam().file);
    QFile golden(path);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString expected = QString::fromUtf8(golden.readAll());
    // On a mismatch the actual text goes to the temp directory under the golden file's name, so
    // the two can be diffed; a failure to open that file is not an error of its own.
    if (actual != expected) {
        QFile out(QDir::temp().filePath(QLatin1String(GetParam().file)));
        if (out.open(QIODevice::WriteOnly))
            out.write(actual.toUtf8());
        ADD_FAILURE() << "page differs from " << path.toStdString() << "; actual written to "
                      << out.fileName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GoldenPage,
    ::testing::Values(GoldenCase{"period.txt",
                                 [] {
                                     return period(2);
                                 }},
                      GoldenCase{"period_locality.txt",
                                 [] {
                                     return build(reports::periodLocalityLayout(), fixtures::periodColumns(),
                                                  2, false);
                                 }},
                      GoldenCase{"visitor_sheet.txt",
                                 [] {
                                     // sameVisitor is true here because the visitor sheet lists
                                     // one person's visits; the other layouts get a different
                                     // visitor per row.
                                     return build(reports::visitorSheetLayout(), fixtures::sheetColumns(), 3,
                                                  true);
                                 }},
                      GoldenCase{"open_badges.txt",
                                 [] {
                                     return build(reports::openBadgesLayout(kPrintedAt),
                                                  fixtures::openBadgeColumns(), 2, false);
                                 }}),
    [](const auto& info) {
        // The test name is the file name up to its first dot, e.g. "period_locality.txt" gives
        // "period_locality".
        return QString::fromLatin1(info.param.file).section(QLatin1Char('.'), 0, 0).toStdString();
    });

namespace {

// Expected pagination of one layout over a given number of rows.
struct PaginationCase
{
    const char* name;
    std::function<Built()> make;
    // Distinct detail rows expected on each page; its size is also the expected page count.
    std::vector<int> rowsPerPage;
    // Each page's expected last footer text, which is the running count of rows printed so far.
    std::vector<QString> footers; // empty: the layout has no footer
};

class Pagination : public ::testing::TestWithParam<PaginationCase>
{};

} // namespace

TEST_P(Pagination, DetailRowsAndRunningCountPerPage)
{
    const PaginationCase& c = GetParam();
    const Built b = c.make();
    ASSERT_EQ(b.document->pageCount(), int(c.rowsPerPage.size()));
    int firstRow = 0;
    for (int p = 0; p < b.document->pageCount(); ++p) {
        // A set, because one row yields several detail items (texts, picture) and only distinct
        // row numbers count.
        std::set<int> rows;
        QStringList footerTexts;
        bool headerSeen = false;
        for (const Item& item : b.document->items(p)) {
            if (item.band == BandKind::Detail)
                rows.insert(item.row);
            if (item.band == BandKind::Header)
                headerSeen = true;
            if (item.band == BandKind::Footer && item.kind == Element::Kind::Text)
                footerTexts << item.text;
        }
        EXPECT_TRUE(headerSeen) << "page " << p;
        // Asserting the count first also ensures the set is not empty before its first element is
        // read below.
        ASSERT_EQ(int(rows.size()), c.rowsPerPage[size_t(p)]) << "page " << p;
        // Rows must continue where the previous page stopped: for period13 the pages start at rows
        // 0, 6 and 12.
        EXPECT_EQ(*rows.begin(), firstRow) << "page " << p; // rows stay in the query's order
        firstRow += int(rows.size());
        // Only the last footer text is checked, since the footer can hold other texts before the
        // count.
        if (!c.footers.empty())
            EXPECT_EQ(footerTexts.last(), c.footers[size_t(p)]) << "page " << p;
        else
            EXPECT_TRUE(footerTexts.isEmpty());
    }
}

// Worked splits: the period layout takes 6 rows a page (13 = 6 + 6 + 1), the locality variant 5 (5
// + 5 + 3), the visitor sheet 41 (42 spills one row), open badges 14 (14 + 1).
INSTANTIATE_TEST_SUITE_P(
    Layouts, Pagination,
    ::testing::Values(PaginationCase{"period13", [] { return period(13); }, {6, 6, 1}, {"6", "12", "13"}},
                      PaginationCase{"period6", [] { return period(6); }, {6}, {"6"}},
                      PaginationCase{"locality13",
                                     [] {
                                         return build(reports::periodLocalityLayout(),
                                                      fixtures::periodColumns(), 13, false);
                                     },
                                     {5, 5, 3},
                                     {"5", "10", "13"}},
                      PaginationCase{"sheet41",
                                     [] {
                                         return build(reports::visitorSheetLayout(), fixtures::sheetColumns(),
                                                      41, true);
                                     },
                                     {41},
                                     {}},
                      PaginationCase{"sheet42",
                                     [] {
                                         return build(reports::visitorSheetLayout(), fixtures::sheetColumns(),
                                                      42, true);
                                     },
                                     {41, 1},
                                     {}},
                      PaginationCase{"openBadges15",
                                     [] {
                                         return build(reports::openBadgesLayout(kPrintedAt),
                                                      fixtures::openBadgeColumns(), 15, false);
                                     },
                                     {14, 1},
                                     {"14", "15"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The second page of a long history sheet repeats the header with the photograph.
TEST(VisitorSheet, SecondPageRepeatsHeaderWithPhotograph)
{
    // 42 rows is one more than the sheet's 41 per page, so page 1 holds exactly one row plus the
    // repeated header.
    const Built b = build(reports::visitorSheetLayout(), fixtures::sheetColumns(), 42, true);
    ASSERT_EQ(b.document->pageCount(), 2);
    EXPECT_EQ(textItem(*b.document, 1, QStringLiteral("Relatório de Visitas")).band, BandKind::Header);
    EXPECT_EQ(textItem(*b.document, 1, QStringLiteral("MARIA DA CONCEIÇÃO")).band, BandKind::Header);
    const Item photo = firstItem(*b.document, 1, Element::Kind::Picture, BandKind::Header);
    const QImage page = fixtures::render(*b.document, 1);
    // The point is taken 1 mm inside the photo's top-left corner, where the two-colour fixture
    // photo is red, so it shows the picture really drawn on page 1.
    EXPECT_TRUE(fixtures::isRed(fixtures::pixelAt(page, photo.boxMm.left() + 1, photo.boxMm.top() + 1)));
}

namespace {

// One text-sizing rule with a text, the expected relation of the laid-out width to the designed 40
// mm, and whether the text is expected to be shortened.
struct SizingCase
{
    reports::Sizing sizing;
    const char* text;
    enum
    {
        Designed,
        Narrower,
        Wider
    } width;
    // True when the laid-out text should be a strict prefix of the input, false when it should be
    // the whole input.
    bool cut;
};

class TextSizing : public ::testing::TestWithParam<SizingCase>
{};

} // namespace

TEST_P(TextSizing, BoxFollowsItsRule)
{
    const SizingCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    constexpr double designed = 40;
    reports::TextStyle style;
    style.pointSize = 12;
    style.sizing = c.sizing;
    Layout layout;
    layout.header.heightMm = 10;
    // A single header literal designed at x = 5 mm with a 40 mm width; there are no rows, so only
    // the header fills page 0.
    layout.header.elements = {Element::literal(text, QRectF(5, 2, designed, 4.763), style)};
    BandedDocument doc(layout,
                       std::make_unique<TableRows>(QStringList(), std::vector<std::vector<QVariant>>()));
    const Item item = doc.items(0).front();
    const double width = item.boxMm.width();
    switch (c.width) {
    case SizingCase::Designed:
        EXPECT_DOUBLE_EQ(width, designed);
        break;
    case SizingCase::Narrower:
        EXPECT_LT(width, designed);
        break;
    case SizingCase::Wider:
        EXPECT_GT(width, designed);
        break;
    }
    // Whatever the rule, the left edge stays at the designed 5 mm plus the same 6.35 mm offset, so
    // sizing changes only the width.
    EXPECT_DOUBLE_EQ(item.boxMm.left(), 5 + 6.35);
    if (c.cut) {
        EXPECT_LT(item.text.size(), text.size());
        EXPECT_TRUE(text.startsWith(item.text));
    } else {
        EXPECT_EQ(item.text, text);
        // The 1e-9 allows for floating-point rounding when the box was sized to exactly the
        // measured text width.
        EXPECT_GE(width + 1e-9, BandedDocument::textWidthMm(style, text)); // the whole text inside its box
    }
}

// Worked expectations: Fixed keeps 40 mm and cuts the long text; FitToText shrinks to "Curto" and
// widens for the long text; GrowToText keeps 40 mm for short text and only widens for longer text.
INSTANTIATE_TEST_SUITE_P(
    Rules, TextSizing,
    ::testing::Values(
        SizingCase{reports::Sizing::Fixed, "Curto", SizingCase::Designed, false},
        SizingCase{reports::Sizing::Fixed, "Um texto bem mais longo que a caixa", SizingCase::Designed, true},
        SizingCase{reports::Sizing::FitToText, "Curto", SizingCase::Narrower, false},
        SizingCase{reports::Sizing::FitToText, "Um texto bem mais longo que a caixa", SizingCase::Wider,
                   false},
        SizingCase{reports::Sizing::GrowToText, "Curto", SizingCase::Designed, false},
        SizingCase{reports::Sizing::GrowToText, "Dê: 01/03/2026 a 31/03/2026", SizingCase::Wider, false}));

// A title used to lose its last letter on the screen: fonts sized by the device's
// resolution came out wider there than where the box was fitted. Drawn in its fitted
// box it must look the same as with room to spare, at any resolution.
TEST(TextSizing, FittedTextIsDrawnWholeAtAnyResolution)
{
    reports::TextStyle fit;
    fit.pointSize = 14;
    fit.sizing = reports::Sizing::FitToText;
    // The same font with the Fixed rule in a 150 mm box has room to spare, so its drawing is the
    // reference for an uncut title.
    reports::TextStyle roomy = fit;
    roomy.sizing = reports::Sizing::Fixed;
    const QString title = QStringLiteral("Visitas por Período e Localidade");
    const auto page = [&](const reports::TextStyle& style, double pxPerMm) {
        Layout layout;
        layout.header.heightMm = 10;
        layout.header.elements = {Element::literal(title, QRectF(40.481, 5.027, 150, 5.821), style)};
        BandedDocument doc(layout,
                           std::make_unique<TableRows>(QStringList(), std::vector<std::vector<QVariant>>()));
        return fixtures::render(doc, 0, pxPerMm);
    };
    // The four resolutions are 72, 96, 150 and 600 dpi expressed in pixels per millimetre.
    // Identical images at each one mean the fitted box clipped nothing.
    for (const double pxPerMm : {72 / 25.4, 96 / 25.4, 150 / 25.4, 600 / 25.4})
        EXPECT_EQ(page(fit, pxPerMm), page(roomy, pxPerMm)) << pxPerMm * 25.4 << " dpi";
}

// A name longer than its box is cut at the box's edge: nothing is drawn beyond it.
TEST(CutText, LongValueStopsAtTheBoxEdge)
{
    const QString longName =
        QStringLiteral("MARIA APARECIDA DOS SANTOS DE OLIVEIRA FERREIRA DA COSTA E SILVA NASCIMENTO");
    auto rows = fixtures::visitRows(fixtures::periodColumns(), 1, false, QByteArray());
    // The name is written into the NOME column of the single row, found by name so the column
    // order of the fixture does not matter.
    rows[0][size_t(fixtures::periodColumns().indexOf(QStringLiteral("NOME")))] = longName;
    BandedDocument doc(reports::periodLayout(QString()),
                       std::make_unique<TableRows>(fixtures::periodColumns(), std::move(rows)));
    const Item& name = textItem(doc, 0, QStringLiteral("MARIA APARECIDA"));
    EXPECT_LT(name.text.size(), longName.size());
    // The name box in the period layout stays at its designed 88.9 mm; a long value is cut, the
    // box does not grow.
    EXPECT_DOUBLE_EQ(name.boxMm.width(), 88.900);

    const QImage page = fixtures::render(doc, 0);
    // A 5.5 mm strip ending 0.5 mm before the box's right edge must have ink; a 1.5 mm strip
    // starting 0.3 mm past it must not.
    const QRectF inside(name.boxMm.right() - 6, name.boxMm.top(), 5.5, name.boxMm.height());
    const QRectF beyond(name.boxMm.right() + 0.3, name.boxMm.top(), 1.5, name.boxMm.height());
    EXPECT_TRUE(fixtures::hasInk(page, inside));
    EXPECT_FALSE(fixtures::hasInk(page, beyond));
}

// In the open-badges roll call a long company was cut through the middle of a letter at
// its column's edge; that layout is ours, so it keeps whole letters only.
TEST(CutText, OpenBadgesColumnsKeepWholeLetters)
{
    const QString company = QStringLiteral("TRANSPORTES RÁPIDO LTDA — FILIAL DE CAMPINAS E REGIÃO");
    auto rows = fixtures::visitRows(fixtures::openBadgeColumns(), 1, false, QByteArray());
    rows[0][size_t(fixtures::openBadgeColumns().indexOf(QStringLiteral("EMPRESA")))] = company;
    BandedDocument doc(reports::openBadgesLayout(QDateTime(QDate(2026, 4, 1), QTime(18, 5))),
                       std::make_unique<TableRows>(fixtures::openBadgeColumns(), std::move(rows)));
    const Item& item = textItem(doc, 0, QStringLiteral("TRANSPORTES"));
    ASSERT_LT(item.text.size(), company.size());
    EXPECT_TRUE(company.startsWith(item.text));
    // The style is built here to measure text the same way as the company column, with the
    // WholeCharacters rule.
    const reports::TextStyle style = reports::font(10, false, reports::Sizing::WholeCharacters);
    // These two checks together show the kept text is the longest fitting prefix: it fits, and one
    // more character would not.
    EXPECT_LE(BandedDocument::textWidthMm(style, item.text), item.boxMm.width());
    EXPECT_GT(BandedDocument::textWidthMm(style, company.left(item.text.size() + 1)), item.boxMm.width());

    // Nothing is drawn in the sliver between the last whole letter and the column's edge.
    const QImage page = fixtures::render(doc, 0);
    // The text's ink ends at the box's left edge plus the measured width of the kept characters.
    const double inkEnds = item.boxMm.left() + BandedDocument::textWidthMm(style, item.text);
    const QRectF sliver(inkEnds + 0.2, item.boxMm.top(), item.boxMm.right() - inkEnds - 0.3,
                        item.boxMm.height());
    // The sliver leaves 0.2 mm after the ink and 0.3 mm before the edge; when the kept text nearly
    // fills the box, that is too narrow to test.
    if (sliver.width() > 0.2) {
        EXPECT_FALSE(fixtures::hasInk(page, sliver));
    }
}

// Observations typed over several lines print on the one line of their box.
TEST(CutText, LineBreaksOfAValueBecomeBlanks)
{
    auto rows = fixtures::visitRows(fixtures::periodColumns(), 1, false, QByteArray());
    // A CRLF pair and a lone LF each become one space: the value prints as "PORTÃO 2 VEÍCULO
    // ABC-1234".
    rows[0][size_t(fixtures::periodColumns().indexOf(QStringLiteral("OBS")))] =
        QStringLiteral("PORTÃO 2\r\nVEÍCULO\nABC-1234");
    BandedDocument doc(reports::periodLayout(QString()),
                       std::make_unique<TableRows>(fixtures::periodColumns(), std::move(rows)));
    EXPECT_EQ(textItem(doc, 0, QStringLiteral("PORTÃO")).text, QStringLiteral("PORTÃO 2 VEÍCULO ABC-1234"));
}

// The photograph fills its whole box, its aspect not kept: red on the left edge and blue
// on the right, from the top of the box to its bottom.
TEST(Pictures, PhotographIsStretchedToItsBox)
{
    // One row, so the only detail picture on page 0 is that row's photograph.
    const Built b = period(1);
    const Item photo = firstItem(*b.document, 0, Element::Kind::Picture, BandKind::Detail);
    const QRectF box = photo.boxMm;
    const QImage page = fixtures::render(*b.document, 0);
    EXPECT_TRUE(fixtures::isRed(fixtures::pixelAt(page, box.left() + 0.5, box.top() + 0.5)));
    EXPECT_TRUE(fixtures::isRed(fixtures::pixelAt(page, box.left() + 0.5, box.bottom() - 0.5)));
    EXPECT_TRUE(fixtures::isBlue(fixtures::pixelAt(page, box.right() - 0.5, box.top() + 0.5)));
    EXPECT_TRUE(fixtures::isBlue(fixtures::pixelAt(page, box.right() - 0.5, box.bottom() - 0.5)));
    // A 1 mm strip ending 0.2 mm left of the box has no ink, so the stretched photo does not spill
    // past its box.
    EXPECT_FALSE(fixtures::hasInk(page, QRectF(box.left() - 1.2, box.top(), 1, box.height())));

    // The header's picture must draw ink inside its box, 0.5 mm in from each edge.
    const Item header = firstItem(*b.document, 0, Element::Kind::Picture, BandKind::Header);
    EXPECT_TRUE(fixtures::hasInk(page, header.boxMm.adjusted(0.5, 0.5, -0.5, -0.5)));
}

// A missing or unreadable photograph leaves its box blank and the page still prints.
TEST(Pictures, EmptyOrBrokenPhotographLeavesTheBoxBlank)
{
    // Three inputs: no bytes, plain text, and a four-byte prefix with nothing after it; each must
    // leave the box blank without stopping the page.
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("not a jpeg at all"), QByteArray("\xff\xd8\xff\xe0", 4)}) {
        const Built b = period(1, bytes);
        const Item photo = firstItem(*b.document, 0, Element::Kind::Picture, BandKind::Detail);
        const QImage page = fixtures::render(*b.document, 0);
        EXPECT_FALSE(fixtures::hasInk(page, photo.boxMm)) << bytes.size() << " bytes";
        // The "Nome:" text of the same row still has ink, which shows the rest of the page was
        // drawn.
        EXPECT_TRUE(fixtures::hasInk(page, textItem(*b.document, 0, QStringLiteral("Nome:")).boxMm));
    }
}

// A page's photographs are read once, with its rows, while it is laid out; drawing
// reads no row at all, also once the rows are gone and a page's pictures have fallen out
// of the cache (a paint event reading the database could nest inside another call's wait).
TEST(Pictures, PhotographsAreReadWithTheirPageAndDrawingReadsNoRow)
{
    const Built b = period(40);
    // Building the document reads no photo bytes; pages are laid out only on demand.
    EXPECT_EQ(b.rows->bytesReads, 0);
    EXPECT_EQ(b.document->items(1).front().band, BandKind::Header);
    // Asking for page 1 lays out pages 0 and 1, 6 rows each, so 12 photos have been read.
    EXPECT_EQ(b.rows->bytesReads, 12);
    ASSERT_EQ(b.document->pageCount(), 7);
    // Counting pages lays out all the rest: 40 rows at 6 a page is 7 pages (6 × 6 + 4), and each
    // row's photo is read once, 40 in all.
    EXPECT_EQ(b.rows->bytesReads, 40);

    // Rows marked gone make any later read visible to the test, so drawing must rely only on what
    // layout kept.
    b.rows->gone = true;
    const Item photo = firstItem(*b.document, 1, Element::Kind::Picture, BandKind::Detail);
    // Two rounds over all seven pages draw page 1 again after the other pages were drawn in
    // between, and the count stays at 40.
    for (int round = 0; round < 2; ++round) {
        for (int p = 0; p < 7; ++p) {
            const QImage page = fixtures::render(*b.document, p);
            if (p == 1) {
                EXPECT_TRUE(fixtures::isRed(
                    fixtures::pixelAt(page, photo.boxMm.left() + 0.5, photo.boxMm.top() + 0.5)));
            }
        }
    }
    EXPECT_EQ(b.rows->bytesReads, 40);
}

TEST(Search, FindsPagesAndBoxesOfEveryOccurrence)
{
    const Built b = period(13);
    const BandedDocument& doc = *b.document;

    // The query is lower case and the item upper case, so search ignores case; the only VISITANTE
    // 13 is the 13th row, on page 2.
    const QList<reports::TextHit> one = doc.find(QStringLiteral("visitante 13"));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].page, 2);
    const Item& name = textItem(doc, 2, QStringLiteral("VISITANTE 13"));
    EXPECT_DOUBLE_EQ(one[0].boxMm.left(), name.boxMm.left());
    EXPECT_DOUBLE_EQ(one[0].boxMm.top(), name.boxMm.top());

    // A match inside a text starts after the text's first letters.
    const QList<reports::TextHit> inner = doc.find(QStringLiteral("ANTE 0"));
    // "ANTE 0" matches VISITANTE 01 to 09: six on page 0 and three on page 1. Hits come in page
    // order, so hit 5 is on page 0 and hit 6 on page 1.
    ASSERT_EQ(inner.size(), 9);
    EXPECT_EQ(inner[5].page, 0);
    EXPECT_EQ(inner[6].page, 1);
    const Item& first = textItem(doc, 0, QStringLiteral("VISITANTE 01"));
    // A hit's box starts at the matched characters, here past "VISIT", and lies inside the item's
    // box.
    EXPECT_GT(inner[0].boxMm.left(), first.boxMm.left() + 5);
    EXPECT_TRUE(first.boxMm.contains(inner[0].boxMm));

    const QList<reports::TextHit> footers = doc.find(QStringLiteral("total de visitas"));
    // The footer text appears once on each of the three pages, matched case-insensitively.
    ASSERT_EQ(footers.size(), 3);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(footers[p].page, p);

    // An empty query finds nothing rather than matching every text.
    EXPECT_TRUE(doc.find(QString()).isEmpty());
    EXPECT_TRUE(doc.find(QStringLiteral("ninguém")).isEmpty());
}

namespace {

// Rows whose photographs fail to come: from the database, or as bytes that are no JPEG.
class FailingPhotos : public TableRows
{
public:
    // databaseFails chooses the failure: throwing a database error, or returning bytes that are
    // not a JPEG.
    FailingPhotos(QStringList columns, std::vector<std::vector<QVariant>> rows, bool databaseFails)
        : TableRows(std::move(columns), std::move(rows)), m_databaseFails(databaseFails)
    {}
    QByteArray bytes(int row, int column) const override
    {
        // The base is called first and its result discarded, so whatever the base records for a
        // read still happens.
        TableRows::bytes(row, column);
        if (m_databaseFails)
            throw db::DatabaseError("Error reading data from the connection.", "08006");
        return QByteArrayLiteral("not a jpeg at all");
    }

private:
    // Fixed at construction; it decides which failure every bytes call gives.
    bool m_databaseFails;
};

} // namespace

TEST(Photographs, OneTheDatabaseFailedToGiveFailsTheReportAndAnUndecodableOneIsBlank)
{
    // A lost connection used to print as a blank box, and the PDF was saved as complete.
    for (const bool databaseFails : {true, false}) {
        SCOPED_TRACE(databaseFails ? "database error" : "undecodable");
        const QStringList& columns = fixtures::periodColumns();
        BandedDocument doc(
            reports::periodLayout(QString()),
            std::make_unique<FailingPhotos>(
                columns, fixtures::visitRows(columns, 3, false, fixtures::twoColourPhoto()), databaseFails));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Report.pdf"));
        // A database error must abort the report: writePdf throws and leaves no file at the path.
        if (databaseFails) {
            EXPECT_THROW(reports::writePdf(doc, path), db::DatabaseError);
            EXPECT_FALSE(QFileInfo::exists(path));
            // Read while the pages are laid out, before the first sheet: a printer's job
            // is never started, so there is nothing to abandon.
            bool abandoned = false;
            QPdfWriter writer(dir.filePath(QStringLiteral("printed.pdf")));
            // The photos are read while pages are laid out, before anything is printed, so the
            // callback given last must not run.
            EXPECT_THROW(reports::renderDocument(doc, writer, 0, -1, {}, [&] { abandoned = true; }),
                         db::DatabaseError);
            EXPECT_FALSE(abandoned);
        } else {
            // Undecodable bytes only blank their boxes: the PDF is written and exists.
            ASSERT_NO_THROW(reports::writePdf(doc, path));
            EXPECT_TRUE(QFileInfo::exists(path));
        }
    }
}

namespace {

// The report's mark at the limit's edges: a visit open exactly the limit is not marked,
// one second more is; the marks are laid out on their rows and the legend names the limit.
TEST(OpenBadgesOverstay, MarksRowsOpenLongerThanTheLimitOnly)
{
    // The visit stamps below are set relative to this server time, with an 8-hour limit.
    const QDateTime serverNow(QDate(2026, 3, 10), QTime(6, 0, 0));
    const QStringList columns = fixtures::openBadgeColumns();
    std::vector<std::vector<QVariant>> rows = fixtures::visitRows(columns, 3, false, {});
    const int date = int(columns.indexOf(QStringLiteral("DATA_VISITA")));
    const int time = int(columns.indexOf(QStringLiteral("HORA_VISITA")));
    // Worked edges: exactly 8 h before now, 8 h and 1 s before, and 60 s before; only the middle
    // one is over the limit.
    const QDateTime stamps[] = {serverNow.addSecs(-8 * 3600), serverNow.addSecs(-8 * 3600 - 1),
                                serverNow.addSecs(-60)};
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i][size_t(date)] = stamps[i].date();
        rows[i][size_t(time)] = stamps[i].time();
    }
    // OverstayRows wraps the rows with the server time and the 8-hour limit and adds
    // kOverstayColumn, holding "*" for an overstay and empty text otherwise.
    const reports::OverstayRows marked(std::make_unique<TableRows>(columns, rows), serverNow, 8);
    const int mark = marked.columnIndex(reports::kOverstayColumn);
    EXPECT_EQ(marked.value(0, mark).toString(), QString());
    EXPECT_EQ(marked.value(1, mark).toString(), QStringLiteral("*"));
    EXPECT_EQ(marked.value(2, mark).toString(), QString());
    // The wrapper still gives the inner columns, looked up by name, for the same row.
    EXPECT_EQ(marked.value(1, marked.columnIndex(QStringLiteral("NOME"))).toString(),
              QStringLiteral("VISITANTE 02"));

    // The layout gets the same limit, which it names in the legend.
    BandedDocument doc(
        reports::openBadgesLayout(serverNow, 8),
        std::make_unique<reports::OverstayRows>(std::make_unique<TableRows>(columns, rows), serverNow, 8));
    const auto marks = doc.find(QStringLiteral("*"));
    // Exactly one row's mark plus the legend's, so the rows at or under the limit print no "*".
    ASSERT_EQ(marks.size(), 2); // the second row's and the legend's
    const auto second = doc.find(QStringLiteral("VISITANTE 02"));
    ASSERT_EQ(second.size(), 1);
    // The mark lies about 5 mm below the top of its row's name, within 1 mm, which ties it to that
    // row.
    EXPECT_NEAR(marks[0].boxMm.top(), second[0].boxMm.top() + 5, 1); // under its badge number
    EXPECT_EQ(doc.find(QStringLiteral("* Permanência acima de 8 horas")).size(), 1);
}

} // namespace
