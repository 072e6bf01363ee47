/*
 * Exercises the print preview window over a fake paged document. It covers paging by keys,
 * buttons, the page field and both side panels; zoom fits; text search with marked hits; saving to
 * PDF; printing page choices to a file; and reporting pages that fail to draw. FakeDocument draws
 * and searches the same list of texts placed in millimetres, so painted text, PDF text and search
 * hits agree. RecordingMessages collects what would be shown to the user, and
 * ScriptedReportDialogs answers file and print dialogs from fields the tests set. PrintServerTest
 * prints through queues of a local test print server and follows what becomes of each job.
 */
#include "widgets/PrintPreview.h"

#include "tests/common/LoopbackListener.h"
#include "tests/common/PdfText.h"
#include "tests/common/RecordingMessages.h"
#include "tests/common/ScriptedReportDialogs.h"
#include "tests/common/TestPrintServer.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace {

// A small document with known texts: each page holds a heading and some names, each
// drawn in its own box so the search can point at it.
class FakeDocument final : public reports::PagedDocument
{
public:
    // One text on a zero-based page, in a box given in millimetres from the page's top-left
    // corner.
    struct Text
    {
        int page;
        QRectF boxMm;
        QString text;
    };

    // failingPage makes paintPage throw for that page; -1 matches no page, so every page draws.
    // Each page gets a heading numbered from 1, which the print tests read back to learn which
    // pages came out.
    explicit FakeDocument(int pages, int failingPage = -1) : m_pages(pages), m_failingPage(failingPage)
    {
        for (int page = 0; page < pages; ++page)
            m_texts.push_back(
                {page, QRectF(20, 20, 80, 8), QStringLiteral("Página de teste %1").arg(page + 1)});
    }
    void add(int page, QRectF boxMm, const QString& text) { m_texts.push_back({page, boxMm, text}); }

    int pageCount() const override { return m_pages; }
    // A4 portrait, in millimetres.
    QSizeF pageSizeMm() const override { return {210, 297}; }
    // Box positions are used unconverted, so the painter is expected to be in millimetre units
    // already.
    void paintPage(int page, QPainter& painter) const override
    {
        // Throws before drawing anything, so painted does not count a failed page.
        if (page == m_failingPage)
            throw std::runtime_error("the photograph of this page does not decode");
        // Sized in the point-scaled coordinates below, so the same on every device.
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(12);
        painter.setPen(Qt::black);
        for (const Text& t : m_texts) {
            if (t.page != page)
                continue;
            // Text in millimetres: a 12 pt font is about 4.2 mm high.
            painter.save();
            painter.translate(t.boxMm.topLeft());
            painter.scale(25.4 / 72, 25.4 / 72);
            painter.setFont(font);
            // The box is turned from millimetres into points to match the scaled painter: the 80
            // by 8 mm box becomes about 227 by 23 points.
            painter.drawText(QRectF(QPointF(0, 0), t.boxMm.size() * 72 / 25.4), Qt::AlignLeft, t.text);
            painter.restore();
        }
        // Counts completed paints; mutable because paintPage is const.
        ++painted;
    }
    // Case-insensitive substring match over every text, headings included. Hits come in the order
    // the texts were added, not sorted by page.
    QList<reports::TextHit> find(const QString& text) const override
    {
        QList<reports::TextHit> hits;
        for (const Text& t : m_texts) {
            if (t.text.contains(text, Qt::CaseInsensitive))
                hits.push_back({t.page, t.boxMm});
        }
        return hits;
    }

    mutable int painted = 0;

private:
    int m_pages;
    int m_failingPage;
    std::vector<Text> m_texts;
};

std::shared_ptr<FakeDocument> namesDocument()
{
    auto doc = std::make_shared<FakeDocument>(4);
    doc->add(0, QRectF(20, 60, 80, 8), QStringLiteral("MARIA SOUZA"));
    doc->add(1, QRectF(20, 60, 80, 8), QStringLiteral("JOSE DA SILVA"));
    doc->add(2, QRectF(20, 60, 80, 8), QStringLiteral("ANA LIMA"));
    // Page index 3 holds two matches for "silva", one of them inside a longer word, so that search
    // finds three hits on two pages.
    doc->add(3, QRectF(20, 60, 80, 8), QStringLiteral("PEDRO SILVA"));
    doc->add(3, QRectF(20, 200, 80, 8), QStringLiteral("SILVANA COSTA"));
    return doc;
}

class PrintPreviewTest : public ::testing::Test
{
protected:
    // canSave goes into the preview's options and decides whether a save button and Ctrl+S saving
    // exist. The window is exposed and then made active, so focusWidget and key clicks work.
    std::unique_ptr<PrintPreview> open(std::shared_ptr<FakeDocument> doc, bool canSave = true)
    {
        auto preview = std::make_unique<PrintPreview>(doc, PrintPreview::Options{canSave});
        preview->resize(1000, 700);
        preview->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
        preview->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(preview.get()));
        return preview;
    }

    static QString pageLabel(const PrintPreview& p) { return p.findChild<QLabel*>("pageLabel")->text(); }
    static QToolButton* button(const PrintPreview& p, const char* name)
    {
        return p.findChild<QToolButton*>(QString::fromLatin1(name));
    }

    // Fixture members, so each test gets a fresh message recorder, a fresh dialog script and its
    // own temporary folder, which is removed after the test.
    RecordingMessages messages;
    ScriptedReportDialogs dialogs;
    QTemporaryDir dir;
};

TEST_F(PrintPreviewTest, PagesThroughWithKeysButtonsFieldAndSidePanel)
{
    auto preview = open(namesDocument());
    EXPECT_EQ(preview->currentPage(), 0);
    EXPECT_EQ(pageLabel(*preview), "1 de 4");
    EXPECT_FALSE(button(*preview, "btAnterior")->isEnabled());

    // PageDown on the last page and PageUp on the first leave the page where it is; they do not
    // wrap.
    const struct
    {
        int key;
        int page;
    } keys[] = {{Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_End, 3},   {Qt::Key_PageDown, 3},
                {Qt::Key_PageUp, 2},   {Qt::Key_Home, 0},     {Qt::Key_PageUp, 0}};
    for (const auto& k : keys) {
        QTest::keyClick(preview->focusWidget(), Qt::Key(k.key));
        EXPECT_EQ(preview->currentPage(), k.page) << QKeySequence(k.key).toString().toStdString();
    }

    QTest::mouseClick(button(*preview, "btUltima"), Qt::LeftButton);
    EXPECT_EQ(pageLabel(*preview), "4 de 4");
    EXPECT_FALSE(button(*preview, "btProxima")->isEnabled());
    QTest::mouseClick(button(*preview, "btAnterior"), Qt::LeftButton);
    EXPECT_EQ(preview->currentPage(), 2);

    auto* field = preview->findChild<QLineEdit*>("pageField");
    // The field shows the one-based page: 3 for index 2.
    EXPECT_EQ(field->text(), "3");
    field->selectAll();
    QTest::keyClicks(field, "9"); // beyond the last page: the field refuses it
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(preview->currentPage(), 2);
    field->selectAll();
    // Typing 2 goes to index 1.
    QTest::keyClicks(field, "2");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(preview->currentPage(), 1);

    auto* outline = preview->findChild<QTreeWidget*>("outline");
    ASSERT_EQ(outline->topLevelItemCount(), 4);
    EXPECT_EQ(outline->topLevelItem(3)->text(0), "Página 4");
    // The outline follows the current page, and choosing an item in it moves the page.
    EXPECT_EQ(outline->currentItem(), outline->topLevelItem(1));
    outline->setCurrentItem(outline->topLevelItem(3));
    EXPECT_EQ(preview->currentPage(), 3);

    auto* thumbnails = preview->findChild<QListView*>("thumbnails");
    ASSERT_EQ(thumbnails->model()->rowCount(), 4);
    EXPECT_EQ(thumbnails->currentIndex().row(), 3);
    const QImage thumb = thumbnails->model()->index(2, 0).data(Qt::DecorationRole).value<QImage>();
    EXPECT_FALSE(thumb.isNull());
    // Thumbnails are scaled well below page size: less than 200 pixels wide.
    EXPECT_LT(thumb.width(), 200);
    thumbnails->setCurrentIndex(thumbnails->model()->index(0, 0));
    EXPECT_EQ(preview->currentPage(), 0);
}

TEST_F(PrintPreviewTest, ZoomsToWholePagePageWidthAndActualSize)
{
    auto preview = open(namesDocument());
    auto* area = preview->findChild<QScrollArea*>("pageArea");
    QWidget* view = area->widget();

    // Whole page is the starting fit: the page view fits the viewport in both directions.
    EXPECT_EQ(preview->zoom(), PrintPreview::Zoom::WholePage);
    EXPECT_LE(view->height(), area->viewport()->height());
    EXPECT_LE(view->width(), area->viewport()->width());

    QTest::mouseClick(button(*preview, "btZoomLargura"), Qt::LeftButton);
    EXPECT_EQ(preview->zoom(), PrintPreview::Zoom::PageWidth);
    // Page width fills more than 80% of the viewport's width without going over, and the A4 page
    // is then taller than the viewport.
    EXPECT_GT(view->width(), area->viewport()->width() * 8 / 10);
    EXPECT_LE(view->width(), area->viewport()->width());
    EXPECT_GT(view->height(), area->viewport()->height());

    QTest::mouseClick(button(*preview, "btZoom100"), Qt::LeftButton);
    // Actual size means logical DPI over 25.4 mm per inch.
    EXPECT_DOUBLE_EQ(preview->pixelsPerMm(), preview->logicalDpiX() / 25.4);
    // The view is the 210 mm width at that scale plus 24 pixels, within 2. At 96 DPI that is about
    // 794 + 24 = 818 pixels. The 24 matches a 12-pixel margin on each side, the offset used below
    // to find hits.
    EXPECT_NEAR(view->width(), 210 * preview->logicalDpiX() / 25.4 + 24, 2);

    // Resizing keeps the chosen fit.
    QTest::mouseClick(button(*preview, "btZoomPagina"), Qt::LeftButton);
    preview->resize(700, 500);
    // QTRY_VERIFY polls, since the refit after a resize arrives through events.
    QTRY_VERIFY(view->height() <= area->viewport()->height());
}

TEST_F(PrintPreviewTest, FindsTextAcrossPagesAndMarksTheHits)
{
    auto preview = open(namesDocument());
    auto* search = preview->findChild<QLineEdit*>("searchField");
    EXPECT_EQ(search->placeholderText(), "<Texto a localizar>");

    // Ctrl+F from anywhere in the window moves focus to the search field.
    QTest::keyClick(preview->focusWidget(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(preview->focusWidget(), search);
    QTest::keyClicks(search, "silva");
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_EQ(preview->hits().size(), 3);
    EXPECT_EQ(preview->currentPage(), 1);
    EXPECT_EQ(preview->findChild<QLabel*>("searchResult")->text(), "1 de 3");

    // The hit is marked on the page shown.
    QWidget* view = preview->findChild<QScrollArea*>("pageArea")->widget();
    const QImage shown = view->grab().toImage();
    const double scale = preview->pixelsPerMm();
    // The page is drawn 12 pixels in from the view's corner. The point 95 mm across and 63 mm down
    // lies inside the 20–100 by 60–68 mm box of the first hit, so at the current scale it must be
    // tinted yellow.
    const QPoint inHit = (QPointF(12, 12) + QPointF(95, 63) * scale).toPoint();
    const QColor marked = shown.pixelColor(inHit);
    EXPECT_GT(marked.red(), 200);
    EXPECT_LT(marked.blue(), 180); // yellow over white paper
    // At 150 mm by 150 mm there is no text box on that page, so the paper stays plain white.
    const QColor plain = shown.pixelColor((QPointF(12, 12) + QPointF(150, 150) * scale).toPoint());
    EXPECT_EQ(plain, QColor(Qt::white));

    // Hits are numbered from 0 in find's order. Next from the last hit wraps to the first, and
    // Previous from the first wraps to the last.
    const struct
    {
        const char* button;
        int page;
        int hit;
    } steps[] = {{"btLocalizarProxima", 3, 1},
                 {"btLocalizarProxima", 3, 2},
                 {"btLocalizarProxima", 1, 0}, // wraps round
                 {"btLocalizarAnterior", 3, 2}};
    for (const auto& s : steps) {
        QTest::mouseClick(button(*preview, s.button), Qt::LeftButton);
        EXPECT_EQ(preview->currentPage(), s.page) << s.button;
        EXPECT_EQ(preview->currentHit(), s.hit) << s.button;
    }

    search->selectAll();
    QTest::keyClicks(search, "ninguem");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(preview->hits().isEmpty());
    // A search with no hits leaves the page where it was.
    EXPECT_EQ(preview->currentPage(), 3);
    EXPECT_EQ(preview->findChild<QLabel*>("searchResult")->text(), "Texto não encontrado");

    // A first search starts from the page in sight.
    preview->goToPage(2);
    search->selectAll();
    QTest::keyClicks(search, "SILVA");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(preview->currentPage(), 3);
    // From page index 2, the first hit on or after that page is hit 1 on page index 3, not hit 0
    // on page index 1.
    EXPECT_EQ(preview->currentHit(), 1);
}

TEST_F(PrintPreviewTest, ToolbarButtonsAreNamedByTheirTextsAndSaveIsOptional)
{
    for (const bool canSave : {true, false}) {
        auto preview = open(namesDocument(), canSave);
        auto* bar = preview->findChild<QToolBar*>("toolBar");
        QStringList texts;
        // Only tool buttons are checked, and each must carry its action's text as its accessible
        // name.
        for (QAction* action : bar->actions()) {
            QWidget* w = bar->widgetForAction(action);
            if (auto* b = qobject_cast<QToolButton*>(w)) {
                texts << b->text();
                EXPECT_EQ(b->accessibleName(), action->text());
            }
        }
        EXPECT_TRUE(texts.contains("Imprimir"));
        EXPECT_EQ(texts.contains("Salvar"), canSave);
        EXPECT_EQ(button(*preview, "btSalvar") != nullptr, canSave);
        // Ctrl+S saves nothing where there is no saving.
        QTest::keyClick(preview->focusWidget(), Qt::Key_S, Qt::ControlModifier);
        // The scripted dialog counts save requests, and the count is reset for the next round.
        EXPECT_EQ(dialogs.saveAsked, canSave ? 1 : 0);
        dialogs.saveAsked = 0;
    }
}

TEST_F(PrintPreviewTest, EscapeCloses)
{
    auto preview = open(namesDocument());
    QTest::keyClick(preview->focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(preview->isVisible());
}

TEST_F(PrintPreviewTest, SavesAReadablePdfProposingReportPdfInDocuments)
{
    auto preview = open(namesDocument());
    const QString path = dir.filePath(QStringLiteral("periodo"));
    dialogs.nextFileName = path;
    // The documents folder, or the home folder where there is none.
    QTemporaryDir home;
    const QByteArray realHome = qgetenv("HOME");
    // HOME points at an empty temporary folder, so the proposed folder depends only on whether a
    // Documents subfolder exists.
    qputenv("HOME", home.path().toLocal8Bit());
    // With an empty name the scripted dialog answers as cancelled, so this first save only records
    // the proposed path.
    dialogs.nextFileName.clear();
    QTest::mouseClick(button(*preview, "btSalvar"), Qt::LeftButton);
    EXPECT_EQ(dialogs.lastProposedPath, home.filePath("Report.pdf"));
    QDir(home.path()).mkdir("Documents");
    dialogs.nextFileName = path;
    QTest::mouseClick(button(*preview, "btSalvar"), Qt::LeftButton);
    EXPECT_EQ(dialogs.lastProposedPath, home.filePath("Documents/Report.pdf"));
    // HOME is restored before any further assertion can stop the test.
    qputenv("HOME", realHome);
    EXPECT_TRUE(dialogs.lastFilter.contains("*.pdf"));
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join('|').toStdString();

    // A name without an extension gets the format's.
    const QStringList pages = pdfPages(path + ".pdf");
    // pdfPages gives the text of each page, one entry per page.
    ASSERT_EQ(pages.size(), 4);
    EXPECT_TRUE(pages[0].contains("MARIA SOUZA"));
    EXPECT_TRUE(pages[1].contains("Página de teste 2"));
    EXPECT_TRUE(pages[3].contains("SILVANA COSTA"));

    // Cancelling writes nothing.
    dialogs.nextFileName.clear();
    QTest::keyClick(preview->focusWidget(), Qt::Key_S, Qt::ControlModifier);
    // After the cancelled Ctrl+S, only the file saved earlier is in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"periodo.pdf"});
}

TEST_F(PrintPreviewTest, APageThatCannotBeDrawnShowsBlankAndIsReportedOnce)
{
    // The error used to escape the page's paint event and the thumbnails' model into Qt.
    auto preview = open(std::make_shared<FakeDocument>(3, 0));
    auto* tabs = preview->findChild<QTabWidget*>("sidePanel");
    ASSERT_NE(tabs, nullptr);
    // Showing the thumbnails makes them render the failing page too, so the page view and the
    // thumbnail model both meet the error.
    tabs->setCurrentWidget(preview->findChild<QListView*>("thumbnails"));
    // Five forced repaints of the failing page still produce a single message.
    for (int i = 0; i < 5; ++i) {
        preview->findChild<QWidget*>("pageView")->repaint();
        QTest::qWait(20);
    }
    ASSERT_EQ(messages.shown().size(), 1u) << messages.texts().join('|').toStdString();
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::StandardError);
    EXPECT_EQ(messages.shown()[0].text, "the photograph of this page does not decode");
    // The error leaves the window open.
    EXPECT_TRUE(preview->isVisible());
}

TEST_F(PrintPreviewTest, AFailedSaveSaysSoAndLeavesNoHalfWrittenFile)
{
    // A file already in place, which a failed save over it must leave as it was.
    const QString earlier = dir.filePath("earlier.pdf");
    {
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an earlier report");
    }
    const struct
    {
        const char* what;
        QString path;
        int failingPage;
        const char* leftBehind; // what the path holds afterwards; null: nothing
    } cases[] = {
        {"missing folder", dir.filePath("missing/Report.pdf"), -1, nullptr},
        {"read-only place", QStringLiteral("/proc/Report.pdf"), -1, nullptr}, // even for the superuser
        {"a page fails to draw", dir.filePath("Report.pdf"), 2, nullptr},
        {"failure over an earlier file", earlier, 1, "an earlier report"},
    };
    for (const auto& c : cases) {
        messages.clear();
        auto preview = open(std::make_shared<FakeDocument>(3, c.failingPage));
        dialogs.nextFileName = c.path;
        QTest::mouseClick(button(*preview, "btSalvar"), Qt::LeftButton);
        ASSERT_EQ(messages.shown().size(), 1u) << c.what;
        EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::StandardError) << c.what;
        EXPECT_FALSE(messages.shown()[0].text.isEmpty());
        if (c.leftBehind) {
            QFile file(c.path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray(c.leftBehind)) << c.what;
        } else {
            EXPECT_FALSE(QFile::exists(c.path)) << c.what;
        }
        EXPECT_TRUE(preview->isVisible()) << c.what;
    }
    // No partial file of any save is left behind: the patterns catch names with something after
    // .pdf and hidden names containing Report.
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.pdf.*", ".*Report*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(PrintPreviewTest, PrintsEveryPageOrTheChosenRangeUnderTheNameReport)
{
    auto doc = namesDocument();
    auto preview = open(doc);

    // A cancelled print dialog writes nothing, even with an output path set.
    dialogs.acceptPrint = false;
    dialogs.printToFile = dir.filePath("cancelled.pdf");
    QTest::keyClick(preview->focusWidget(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(dialogs.printAsked, 1);
    EXPECT_FALSE(QFile::exists(dialogs.printToFile));

    dialogs.acceptPrint = true;
    dialogs.printToFile = dir.filePath("all.pdf");
    QTest::mouseClick(button(*preview, "btImprimir"), Qt::LeftButton);
    // The dialog is offered the document's four pages and the printers available, here only the
    // test printer.
    EXPECT_EQ(dialogs.offeredPageCount, 4);
    EXPECT_EQ(dialogs.offeredPrinters, QStringList{QStringLiteral("impressora-de-teste")});
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {dialogs.printToFile});
    ASSERT_TRUE(info.waitForFinished(30000));
    // pdfinfo prints the file's metadata, where Report must appear as the document's name.
    EXPECT_TRUE(info.readAllStandardOutput().contains("Report"));
    QStringList pages = pdfPages(dialogs.printToFile);
    ASSERT_EQ(pages.size(), 4);
    EXPECT_TRUE(pages[3].contains("PEDRO SILVA"));

    dialogs.printToFile = dir.filePath("range.pdf");
    // setUpPrint edits the choice before the scripted dialog returns it.
    dialogs.setUpPrint = [](PrintChoice& choice) {
        choice.pages = PrintChoice::Pages::FromTo;
        choice.from = 2;
        choice.to = 3;
    };
    QTest::mouseClick(button(*preview, "btImprimir"), Qt::LeftButton);
    pages = pdfPages(dialogs.printToFile);
    // From 2 to 3, one-based, gives two pages: the second and the third.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains("JOSE DA SILVA"));
    EXPECT_TRUE(pages[1].contains("ANA LIMA"));
    EXPECT_TRUE(messages.shown().empty());

    // A printer that cannot be opened is reported, not taken for a printed report.
    dialogs.setUpPrint = nullptr;
    // An output path in a missing folder cannot be opened. One error is shown and the preview
    // stays open.
    dialogs.printToFile = dir.filePath("missing/out.pdf");
    QTest::mouseClick(button(*preview, "btImprimir"), Qt::LeftButton);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::StandardError);
    EXPECT_TRUE(preview->isVisible());
}

// Page lists the parser refused ("3-2", "1,,3") used to print the whole report, and
// pages beyond the last were dropped without a word.
TEST_F(PrintPreviewTest, PageChoicesPrintAscendingOnceOrNothingWithAMessage)
{
    auto preview = open(namesDocument());
    using P = PrintChoice::Pages;
    // printed lists the one-based headings expected in the output, in order; empty means refused.
    // Accepted lists print ascending and once each, so "2-3,1-2,3" gives 1, 2, 3. Reversed ranges,
    // 0, open ends, empty items, extra dashes, letters, an empty list and any page past the fourth
    // are refused.
    const struct
    {
        P pages;
        const char* list;    // or "from-to" for P::FromTo
        QStringList printed; // empty: refused
    } cases[] = {
        {P::All, "", {"1", "2", "3", "4"}},
        {P::Current, "", {"1"}},
        {P::List, "3,1", {"1", "3"}},
        {P::List, " 4 , 2 ", {"2", "4"}},
        {P::List, "2-3,1-2,3", {"1", "2", "3"}},
        {P::List, "4-4", {"4"}},
        {P::FromTo, "2-3", {"2", "3"}},
        {P::List, "3-2", {}},
        {P::List, "0", {}},
        {P::List, "4-", {}},
        {P::List, "-2", {}},
        {P::List, "1,,3", {}},
        {P::List, "1,", {}},
        {P::List, "1-2-3", {}},
        {P::List, "1-99999999999", {}},
        {P::List, "", {}},
        {P::List, "a", {}},
        {P::List, "5", {}},
        {P::List, "1,3-9", {}},
        {P::List, "1-2147483647", {}},
        {P::FromTo, "3-2", {}},
    };
    // A separate output file per case, so a refused case cannot see the file an earlier case
    // wrote.
    int n = 0;
    for (const auto& c : cases) {
        const QString what = QStringLiteral("%1 \"%2\"").arg(int(c.pages)).arg(QString::fromUtf8(c.list));
        dialogs.printToFile = dir.filePath(QStringLiteral("pages%1.pdf").arg(n++));
        dialogs.setUpPrint = [&c](PrintChoice& choice) {
            choice.pages = c.pages;
            choice.list = QString::fromUtf8(c.list);
            if (c.pages == P::FromTo) {
                // For FromTo the text is split at the dash: "3-2" gives from 3 and to 2.
                choice.from = choice.list.section(u'-', 0, 0).toInt();
                choice.to = choice.list.section(u'-', 1, 1).toInt();
            }
        };
        messages.clear();
        QTest::mouseClick(button(*preview, "btImprimir"), Qt::LeftButton);
        // A refused choice writes no file and shows exactly one message saying nothing was
        // printed.
        if (c.printed.isEmpty()) {
            EXPECT_FALSE(QFile::exists(dialogs.printToFile)) << what.toStdString();
            ASSERT_EQ(messages.shown().size(), 1u) << what.toStdString();
            EXPECT_TRUE(
                messages.texts()[0].contains(QStringLiteral("nada foi impresso"), Qt::CaseInsensitive))
                << what.toStdString() << ": " << messages.texts()[0].toStdString();
            continue;
        }
        EXPECT_TRUE(messages.shown().empty()) << what.toStdString();
        QStringList numbers;
        for (const QString& page : pdfPages(dialogs.printToFile))
            numbers << page.section(QStringLiteral("Página de teste "), 1).trimmed().left(1);
        EXPECT_EQ(numbers, c.printed) << what.toStdString();
    }
}

} // namespace

namespace {

// Reports through queues of the private print server (scripts/cups-test-server.sh):
// skipped without one, unless VEXORIN_REQUIRE_SERVER or CI is set.
class PrintServerTest : public PrintPreviewTest
{
protected:
    void SetUp() override
    {
        REQUIRE_PRINT_SERVER();
        m_home = TestPrintServer::home();
        dialogs.askPrintServer = true;
    }
    // A test may have stopped the server (SIGSTOP): the next ones need it answering.
    void TearDown() override
    {
        // TearDown thaws the server only when m_home was set in SetUp.
        if (!m_home.isEmpty())
            run(QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/cups-test-server.sh"),
                {QStringLiteral("thaw"), m_home});
    }

    // True only when the program finished within a minute, exited normally and returned 0. When
    // out is given, standard output is read whatever the outcome.
    static bool run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        const bool ok = process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit &&
                        process.exitCode() == 0;
        if (out)
            *out = process.readAllStandardOutput();
        return ok;
    }
    // What the queue's printer received once it has stopped growing: the PDFs it got.
    QList<QStringList> receivedPdfs(const QString& name, int expected)
    {
        const QString output = m_home + QStringLiteral("/out/") + name;
        QByteArray bytes;
        for (int i = 0; i < 100; ++i) {
            QFile file(output);
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
            if (bytes.count("%%EOF") >= expected)
                break;
            QThread::msleep(100);
        }
        QList<QStringList> pdfs;
        qsizetype at = bytes.indexOf("%PDF-");
        while (at >= 0) {
            // Each PDF runs from its header to the next header, or to the end of the bytes.
            const qsizetype next = bytes.indexOf("%PDF-", at + 5);
            // Part files are named by position, so a later call overwrites an earlier call's
            // parts.
            const QString part = dir.filePath(QStringLiteral("part%1.pdf").arg(pdfs.size()));
            QFile file(part);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes.mid(at, next < 0 ? -1 : next - at));
            file.close();
            pdfs << pdfPages(part);
            at = next;
        }
        return pdfs;
    }
    void printTo(PrintPreview& preview, const QString& queue, std::function<void(PrintChoice&)> choose)
    {
        // The printer is set to the queue first, so choose can still change pages or copies but
        // starts from that printer.
        dialogs.setUpPrint = [queue, choose](PrintChoice& choice) {
            choice.printer = queue;
            if (choose)
                choose(choice);
        };
        QTest::mouseClick(button(preview, "btImprimir"), Qt::LeftButton);
    }
    static QStringList pageNumbers(const QStringList& pages)
    {
        QStringList numbers;
        for (const QString& page : pages)
            numbers
                << page.section(QStringLiteral("Página de teste "), 1).trimmed().section(u' ', 0, 0).left(1);
        return numbers;
    }

    QString m_home;
};

// Pages typed in the dialog used to be picked twice, by the preview and again by the
// print server, so "2-3" printed pages 2 and 4 or nothing.
TEST_F(PrintServerTest, ChosenPagesAndCopiesPrintOnceEach)
{
    auto preview = open(namesDocument());
    const struct
    {
        const char* what;
        std::function<void(PrintChoice&)> choose;
        int copies;
        QStringList pages;
    } cases[] = {
        {"all", nullptr, 1, {"1", "2", "3", "4"}},
        {"2",
         [](PrintChoice& c) {
             c.pages = PrintChoice::Pages::List;
             c.list = QStringLiteral("2");
         },
         1,
         {"2"}},
        {"2-3",
         [](PrintChoice& c) {
             c.pages = PrintChoice::Pages::List;
             c.list = QStringLiteral("2-3");
         },
         1,
         {"2", "3"}},
        {"1,3 twice",
         [](PrintChoice& c) {
             c.pages = PrintChoice::Pages::List;
             c.list = QStringLiteral("1,3");
             c.copies = 2;
         },
         2,
         {"1", "3"}},
        {"from 2 to 3",
         [](PrintChoice& c) {
             c.pages = PrintChoice::Pages::FromTo;
             c.from = 2;
             c.to = 3;
         },
         1,
         {"2", "3"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new queue per case keeps each case's output file separate.
        const QString queue = TestPrintServer::makeQueue(QStringLiteral("relatorio%1").arg(n++));
        messages.clear();
        printTo(*preview, queue, c.choose);
        EXPECT_TRUE(messages.shown().empty()) << c.what << ": " << messages.texts().join(u'|').toStdString();
        // Two copies must arrive as two separate PDFs, each holding the chosen pages once.
        const QList<QStringList> pdfs = receivedPdfs(queue, c.copies);
        ASSERT_EQ(pdfs.size(), c.copies) << c.what;
        for (const QStringList& pdf : pdfs)
            EXPECT_EQ(pageNumbers(pdf), c.pages) << c.what;
    }
}

// A report the server queued counted as printed even when the printer then stopped on it
// (no paper, out of reach) or aborted it.
TEST_F(PrintServerTest, ReportIsFollowedUntilThePrinterSaysWhatBecameOfIt)
{
    auto preview = open(namesDocument());
    const QString rejecting = TestPrintServer::makeQueue(QStringLiteral("recusa"));
    // cupsreject makes the queue refuse new jobs.
    ASSERT_TRUE(run(QStringLiteral("cupsreject"), {rejecting}));
    const QString stopped = TestPrintServer::makeQueue(QStringLiteral("parada"));
    // cupsdisable stops the queue from printing while it keeps accepting jobs.
    ASSERT_TRUE(run(QStringLiteral("cupsdisable"), {stopped}));
    const QString stopsOnIt =
        TestPrintServer::makeQueue(QStringLiteral("sem-papel"), QStringLiteral("fail:/stop/sem-papel"));
    const QString aborts =
        TestPrintServer::makeQueue(QStringLiteral("interrompe"), QStringLiteral("fail:/interrompe"),
                                   {QStringLiteral("printer-error-policy=abort-job")});
    const QString prints = TestPrintServer::makeQueue(QStringLiteral("imprime"));
    const QString holds = TestPrintServer::makeQueue(QStringLiteral("retem"), {},
                                                     {QStringLiteral("job-hold-until-default=indefinite")});

    const struct
    {
        QString queue;
        std::optional<Messages::Kind> kind; // none: printed, nothing said
        QStringList says;
        // Read from lpstat afterwards: whether the job is still listed for the queue.
        bool jobKept; // the job waits in the queue
    } cases[] = {
        {rejecting, Messages::Kind::StandardError, {QStringLiteral("recusando trabalhos")}, false},
        {stopped, Messages::Kind::Warning, {QStringLiteral("aguardando na fila")}, true},
        {stopsOnIt,
         Messages::Kind::Warning,
         {QStringLiteral("Sem papel"), QStringLiteral("não foi impresso"),
          QStringLiteral("aguardando na fila")},
         true},
        {aborts, Messages::Kind::StandardError, {QStringLiteral("interrompeu o trabalho")}, false},
        {prints, std::nullopt, {}, false},
        {holds, Messages::Kind::Warning, {QStringLiteral("retido na fila")}, true},
    };
    for (const auto& c : cases) {
        const std::string what = c.queue.toStdString();
        messages.clear();
        const auto start = std::chrono::steady_clock::now();
        printTo(*preview, c.queue, nullptr);
        // Each case must settle within 30 seconds, so following a job never waits without end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << what;
        if (!c.kind) {
            EXPECT_TRUE(messages.shown().empty())
                << what << ": " << messages.texts().join(u'|').toStdString();
            EXPECT_EQ(receivedPdfs(c.queue, 1).size(), 1) << what;
        } else {
            ASSERT_EQ(messages.shown().size(), 1u) << what;
            EXPECT_EQ(messages.shown()[0].kind, *c.kind) << what;
            for (const QString& part : c.says)
                EXPECT_TRUE(messages.texts()[0].contains(part))
                    << what << ": " << messages.texts()[0].toStdString();
        }
        QByteArray jobs;
        ASSERT_TRUE(run(QStringLiteral("lpstat"), {QStringLiteral("-o"), c.queue}, &jobs));
        // lpstat -o names jobs as queue-number, so the queue name followed by a dash means a job
        // is still listed.
        EXPECT_EQ(jobs.contains(c.queue.toUtf8() + "-"), c.jobKept) << what << ": " << jobs.toStdString();
    }
    EXPECT_TRUE(preview->isVisible());

    // A server that stops answering once it has the job has not said it printed.
    const QString silent = TestPrintServer::makeQueue(QStringLiteral("cala"), QStringLiteral("stall:/cala"));
    messages.clear();
    printTo(*preview, silent, nullptr);
    // A single warning, saying the server did not tell whether the report printed.
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::Warning);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("não informou se ele foi impresso")))
        << messages.texts()[0].toStdString();
}

// With no printer the dialog offered only "print to file" and saved ~/Report.pdf unasked;
// a print server gone after the printer was chosen lost the job without a word.
TEST_F(PrintServerTest, NoPrinterPointsToSalvarAndAServerGoneMidwayIsAnError)
{
    QByteArray started;
    // Starts a separate server for this test, with no printer at first, as the first part needs.
    ASSERT_TRUE(run(QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/cups-test-server.sh"),
                    {QStringLiteral("start")}, &started));
    // The start script's output is parsed for the server's home folder and its address, each
    // ending at the next semicolon.
    const QString home =
        QString::fromUtf8(started).section(QStringLiteral("VEXORIN_CUPS_HOME="), 1).section(u';', 0, 0);
    const QByteArray server = started.mid(started.indexOf("CUPS_SERVER=") + 12).split(';').at(0);
    const QByteArray shared = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", server); // new threads' libcups read it afresh
    auto preview = open(namesDocument());

    messages.clear();
    dialogs.printToFile = dir.filePath("Report.pdf");
    QTest::mouseClick(button(*preview, "btImprimir"), Qt::LeftButton);
    // With no printer the print dialog is never opened. A warning points to saving instead, and no
    // file is written.
    EXPECT_EQ(dialogs.printAsked, 0);
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::Warning);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("Não há impressora")));
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("\"Salvar\"")));
    EXPECT_FALSE(QFile::exists(dialogs.printToFile));
    dialogs.printToFile.clear();

    // Passing home makes the queue on this separate server.
    const QString queue = TestPrintServer::makeQueue(QStringLiteral("some"), {}, {}, home);
    messages.clear();
    // The choice callback runs after the printer is chosen, so killing the server here means the
    // job meets a server that is already gone.
    printTo(*preview, queue, [&](PrintChoice&) {
        run(QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/cups-test-server.sh"),
            {QStringLiteral("kill"), home});
    });
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::StandardError);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("servidor de impressão")))
        << messages.texts()[0].toStdString();

    run(QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/cups-test-server.sh"), {QStringLiteral("stop"), home});
    // Restores the print server address the other tests use.
    qputenv("CUPS_SERVER", shared);
}

// Qt's print dialog asked the print server for the chosen printer on the window's thread:
// a server that hung after the list was read froze the window for as long as it hung.
TEST_F(PrintServerTest, ServerFrozenAfterTheListKeepsTheWindowAnsweringAndEndsInAMessage)
{
    const QString script = QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/cups-test-server.sh");
    const QString queue = TestPrintServer::makeQueue(QStringLiteral("congela"));
    auto preview = open(namesDocument());

    // The program's own dialog, driven by keys, once the server no longer answers.
    dialogs.answerPrint = [&](QWidget* parent) -> std::optional<PrintChoice> {
        // Freezes the server after the preview has read the printer list and before the dialog's
        // choice is used.
        EXPECT_TRUE(run(script, {QStringLiteral("freeze"), m_home}));
        // A zero timer delivers the keys once the modal dialog below is running its own event
        // loop.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            auto* printers =
                dialog ? dialog->findChild<QComboBox*>(QStringLiteral("cboImpressora")) : nullptr;
            if (!printers) {
                ADD_FAILURE() << "not the program's print dialog";
                if (dialog)
                    QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            // Moves down until the list shows the test queue or reaches its end; Enter then
            // accepts.
            while (printers->currentText() != queue && printers->currentIndex() + 1 < printers->count())
                QTest::keyClick(printers, Qt::Key_Down);
            QTest::keyClick(printers, Qt::Key_Return);
        });
        // The program's own dialog runs with what the preview offered the scripted one.
        return ReportDialogs::program().choosePrint(parent, dialogs.offeredPrinters, dialogs.offeredPageCount,
                                                    dialogs.offeredCurrentPage, dialogs.offeredFile);
    };
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    Clock::duration longestGap{};
    QTimer timer;
    // Each tick records the longest gap between ticks; a gap above a second means the event loop
    // stood still.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, Clock::now() - last);
        last = Clock::now();
    });
    timer.start(50);
    messages.clear();
    const auto start = Clock::now();
    QTest::mouseClick(button(*preview, "btImprimir"), Qt::LeftButton);
    const auto took = Clock::now() - start;
    // The gap since the last tick counts too, in case the loop stalled right at the end.
    longestGap = std::max(longestGap, Clock::now() - last);

    EXPECT_EQ(dialogs.printAsked, 1);
    EXPECT_LT(took, std::chrono::seconds(40)); // the 30 s deadline and some
    EXPECT_LT(longestGap, std::chrono::seconds(1)) << "the window's event loop stood still";
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("não respondeu")))
        << messages.texts()[0].toStdString();
    EXPECT_TRUE(messages.texts()[0].contains(queue)) << messages.texts()[0].toStdString();
}

// A print server that accepts and never answers used to freeze the window.
TEST_F(PrintServerTest, HungServerKeepsTheWindowPaintingAndEndsInAMessage)
{
    LoopbackListener listener;
    const QByteArray shared = qgetenv("CUPS_SERVER");
    // The print library is pointed at a listener that accepts connections and never answers.
    qputenv("CUPS_SERVER", listener.hostAndPort());
    auto preview = open(namesDocument());

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    messages.clear();
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(button(*preview, "btImprimir"), Qt::LeftButton);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(15));
    // With ticks every 100 ms, more than 20 means the event loop kept running for at least about 2
    // s of the wait.
    EXPECT_GT(ticks, 20); // the event loop ran all along
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("não respondeu")))
        << messages.texts()[0].toStdString();
    // The print dialog is never opened, since the printer list never arrives.
    EXPECT_EQ(dialogs.printAsked, 0);
    qputenv("CUPS_SERVER", shared);
}

} // namespace
