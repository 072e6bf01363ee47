// Long reports: pages laid out a slice at a time as the preview asks for them, the
// first page shown before the rows are all read, the page count shown as provisional
// until final, and a PDF whose writing the guard cancels.
#include "badges/OpenBadgesReport.h"
#include "desk/VisitorSheetReport.h"
#include "printing/BandedDocument.h"
#include "printing/Render.h"
#include "reports/PeriodReports.h"
#include "widgets/PrintPreview.h"

#include "tests/common/PdfText.h"
#include "tests/common/RecordingMessages.h"
#include "tests/common/ScriptedReportDialogs.h"
#include "tests/reports/ReportFixtures.h"
#include "tests/reports/TableRows.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

using reports::BandedDocument;
using reports::Layout;

namespace {

const QString kPeriodText = QStringLiteral("Dê: 01/03/2026 a 31/03/2026");

// Rows held in memory that note the furthest row asked for.
class CountingRows final : public TableRows
{
public:
    using TableRows::TableRows;

    bool hasRow(int row) const override
    {
        furthest = std::max(furthest, row);
        return TableRows::hasRow(row);
    }
    QVariant value(int row, int column) const override
    {
        furthest = std::max(furthest, row);
        return TableRows::value(row, column);
    }

    mutable int furthest = -1;
};

struct Report
{
    std::shared_ptr<BandedDocument> document;
    const CountingRows* rows = nullptr;
};

Report make(const Layout& layout, const QStringList& columns, int count, bool sameVisitor)
{
    auto rows = std::make_unique<CountingRows>(
        columns, fixtures::visitRows(columns, count, sameVisitor, fixtures::twoColourPhoto()));
    Report r;
    r.rows = rows.get();
    r.document = std::make_shared<BandedDocument>(layout, std::move(rows));
    return r;
}

Report period(int count)
{
    return make(reports::periodLayout(kPeriodText), fixtures::periodColumns(), count, false);
}

struct LayoutCase
{
    const char* name;
    std::function<Layout()> layout;
    const QStringList& (*columns)();
    bool sameVisitor;
    const char* golden; // the first page of two rows (three for the sheet)
};

class SlicedPagination : public ::testing::TestWithParam<LayoutCase>
{};

QString golden(const char* file)
{
    QFile f(QStringLiteral(VEXORIN_SOURCE_DIR "/tests/reports/golden/") + QLatin1String(file));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Pages laid out one slice at a time are the pages laid out at once, text for text and
// place for place, whatever the row count; the first one is still the golden page.
TEST_P(SlicedPagination, GivesThePagesOfAWholePagination)
{
    const LayoutCase& c = GetParam();
    const int goldenRows = c.sameVisitor ? 3 : 2;
    for (const int count : {0, goldenRows, 13, 42, 101}) {
        const Report whole = make(c.layout(), c.columns(), count, c.sameVisitor);
        const Report sliced = make(c.layout(), c.columns(), count, c.sameVisitor);
        const int pages = whole.document->pageCount();
        int slices = 0;
        while (!sliced.document->paginate(std::chrono::milliseconds(0))) {
            ++slices;
            // A slice lays out one page at least and reads at most one row past it.
            EXPECT_EQ(sliced.document->pagesReady(), slices) << count << " rows";
            EXPECT_LE(sliced.rows->furthest, slices * sliced.document->rowsPerPage()) << count << " rows";
        }
        ASSERT_TRUE(sliced.document->isComplete());
        ASSERT_EQ(sliced.document->pagesReady(), pages) << count << " rows";
        for (int p = 0; p < pages; ++p)
            EXPECT_EQ(sliced.document->describePage(p), whole.document->describePage(p))
                << count << " rows, page " << p;
        if (count == goldenRows) {
            EXPECT_EQ(sliced.document->describePage(0), golden(c.golden));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SlicedPagination,
    ::testing::Values(
        LayoutCase{"period", [] { return reports::periodLayout(kPeriodText); }, fixtures::periodColumns,
                   false, "period.txt"},
        LayoutCase{"periodLocality", [] { return reports::periodLocalityLayout(); }, fixtures::periodColumns,
                   false, "period_locality.txt"},
        LayoutCase{"visitorSheet", [] { return reports::visitorSheetLayout(); }, fixtures::sheetColumns, true,
                   "visitor_sheet.txt"},
        LayoutCase{"openBadges",
                   [] { return reports::openBadgesLayout(QDateTime(QDate(2026, 3, 9), QTime(14, 30, 5))); },
                   fixtures::openBadgeColumns, false, "open_badges.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// Drawing, listing or searching a page not yet laid out lays out the pages up to it, or
// all of them for a search.
TEST(SlicedPagination, PagesAskedForAreLaidOutOnDemand)
{
    const Report r = period(100);
    EXPECT_EQ(r.document->pagesReady(), 0);
    EXPECT_EQ(r.document->items(3).front().band, BandedDocument::BandKind::Header);
    EXPECT_EQ(r.document->pagesReady(), 4);
    EXPECT_FALSE(r.document->isComplete());
    EXPECT_LT(r.rows->furthest, 4 * 6 + 1);
    EXPECT_THROW(r.document->items(17), std::out_of_range); // 17 pages: 0..16
    EXPECT_TRUE(r.document->isComplete());
    EXPECT_EQ(r.document->find(QStringLiteral("VISITANTE 100")).size(), 1);
}

namespace {

class LongPreview : public ::testing::Test
{
protected:
    std::unique_ptr<PrintPreview> open(std::shared_ptr<const reports::PagedDocument> document)
    {
        auto preview = std::make_unique<PrintPreview>(std::move(document), PrintPreview::Options{true});
        preview->resize(1000, 700);
        return preview;
    }
    static QString pageLabel(const PrintPreview& p) { return p.findChild<QLabel*>("pageLabel")->text(); }

    RecordingMessages messages;
    ScriptedReportDialogs dialogs;
    QTemporaryDir dir;
};

} // namespace

// The preview opens on page 1 with a few rows read and the count marked as provisional;
// the event loop lays out the rest while it keeps turning, and the count becomes final.
TEST_F(LongPreview, ShowsTheFirstPageBeforePaginationEndsAndThenTheFinalCount)
{
    const Report r = period(3000); // 500 pages
    auto preview = open(r.document);
    // Ready to show: one page laid out, its rows and the next one read.
    EXPECT_EQ(preview->currentPage(), 0);
    EXPECT_EQ(r.rows->furthest, 6);
    EXPECT_EQ(pageLabel(*preview), QStringLiteral("1 de 1…"));
    EXPECT_FALSE(preview->findChild<QWidget*>(QStringLiteral("pageView"))->grab().isNull());
    preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.get()));

    // Other events are served between slices: a timer keeps firing while pages come in.
    QStringList seen;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] { seen << pageLabel(*preview); });
    watch.start();
    // A page number being typed is not overwritten as pages come in, and one not yet
    // laid out is gone to once it is.
    auto* field = preview->findChild<QLineEdit*>(QStringLiteral("pageField"));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("450"));
    EXPECT_EQ(field->text(), QStringLiteral("450"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(pageLabel(*preview), QStringLiteral("450 de 500"), 60000);
    watch.stop();
    EXPECT_EQ(preview->currentPage(), 449);
    EXPECT_EQ(field->text(), QStringLiteral("450"));
    EXPECT_EQ(r.rows->furthest, 3000); // the row after the last, asked for once
    const auto provisional = std::count_if(seen.begin(), seen.end(), [](const QString& s) {
        return s.endsWith(QStringLiteral("…")) && !s.endsWith(QStringLiteral(" de 1…"));
    });
    EXPECT_GT(provisional, 1) << seen.join(QStringLiteral(" | ")).left(400).toStdString();
    EXPECT_EQ(r.document->pagesReady(), 500);
}

// End before the last page is known goes to the last page laid out, then to the real
// last page once pagination is done.
TEST_F(LongPreview, EndBeforeTheCountIsFinalEndsOnTheLastPage)
{
    const Report r = period(1200); // 200 pages
    auto preview = open(r.document);
    EXPECT_EQ(pageLabel(*preview), QStringLiteral("1 de 1…"));
    preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
    // Page 1 of 1 so far, and still "Última" is there to press.
    ASSERT_TRUE(preview->findChild<QToolButton*>(QStringLiteral("btUltima"))->isEnabled());
    QTest::keyClick(preview->focusWidget(), Qt::Key_End);
    EXPECT_FALSE(r.document->isComplete());
    QTRY_VERIFY_WITH_TIMEOUT(r.document->isComplete(), 60000);
    QTRY_COMPARE(preview->currentPage(), 199);
    EXPECT_EQ(pageLabel(*preview), QStringLiteral("200 de 200"));
}

// "Salvar" while pages are still being laid out saves every page; cancelling the
// writing leaves no file under the chosen name, and an older file there as it was.
TEST_F(LongPreview, SavingWaitsForEveryPageAndCancellingLeavesNoFile)
{
    const Report r = period(600); // 100 pages
    auto preview = open(r.document);
    ASSERT_FALSE(r.document->isComplete());
    preview->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.get()));
    dialogs.nextFileName = dir.filePath(QStringLiteral("whole.pdf"));
    preview->save();
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(int(pdfPages(dialogs.nextFileName).size()), 100);

    for (const bool older : {false, true}) {
        const QString path = dir.filePath(older ? QStringLiteral("older.pdf") : QStringLiteral("new.pdf"));
        if (older) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("older contents");
        }
        dialogs.nextFileName = path;
        int lastShown = 0;
        QTimer canceller;
        canceller.setInterval(1);
        QObject::connect(&canceller, &QTimer::timeout, [&] {
            auto* progress = preview->findChild<QProgressDialog*>(QStringLiteral("reportProgress"));
            if (!progress || progress->value() < 3)
                return;
            lastShown = progress->value();
            EXPECT_EQ(progress->labelText(), QStringLiteral("Gerando página %1 de 100…").arg(lastShown + 1));
            progress->cancel();
            canceller.stop();
        });
        canceller.start();
        preview->save();
        EXPECT_GE(lastShown, 3) << "the progress dialog was never seen";
        EXPECT_TRUE(messages.shown().empty()) << messages.texts().join(QStringLiteral(" | ")).toStdString();
        if (older) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("older contents"));
        } else {
            EXPECT_FALSE(QFile::exists(path));
        }
        // Nothing is left beside it either.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), older ? 2 : 1);
    }
}

// The engine's own contract: a job stopped by its progress callback writes nothing
// under the name and says it was stopped; the callback hears of every sheet in order.
TEST(WritePdf, StoppedJobLeavesNoFileAndCountsSheetsInOrder)
{
    const Report r = period(30); // 5 pages
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QList<int> sheets;
    EXPECT_FALSE(reports::writePdf(*r.document, path, [&](int sheet, int of) {
        EXPECT_EQ(of, 5);
        sheets << sheet;
        return sheet < 3;
    }));
    EXPECT_EQ(sheets, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    sheets.clear();
    EXPECT_TRUE(reports::writePdf(*r.document, path, [&](int sheet, int) {
        sheets << sheet;
        return true;
    }));
    EXPECT_EQ(sheets, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(int(pdfPages(path).size()), 5);
}

// The file's sync to the disk is handed to the caller's runner (the preview's is a thread
// of its own) before the file takes the name; a failure there keeps the older file.
TEST(WritePdf, SyncGoesThroughTheRunnerBeforeTheFileTakesItsName)
{
    const Report r = period(30); // 5 pages
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    const auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    {
        QFile older(path);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older");
    }
    int runs = 0;
    const auto failing = [&](const std::function<void()>&) {
        ++runs;
        EXPECT_EQ(contents(), QByteArray("older"));
        throw std::runtime_error("disco removido");
    };
    EXPECT_THROW(reports::writePdf(*r.document, path, {}, failing), std::runtime_error);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(contents(), QByteArray("older"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    runs = 0;
    const auto onAThread = [&](const std::function<void()>& work) {
        ++runs;
        EXPECT_EQ(contents(), QByteArray("older"));
        std::thread(work).join();
    };
    EXPECT_TRUE(reports::writePdf(*r.document, path, {}, onAThread));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(int(pdfPages(path).size()), 5);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
