// Reports with photographs when the connection goes while they are open: a page laid out
// draws without the database, and the pages laid out after a server restart read each
// photograph once, by its visitor's document, whatever became of the visit meanwhile.
#include "badges/OpenBadgesReport.h"
#include "data/CallHook.h"
#include "data/PreparedStatement.h"
#include "data/TDM.h"
#include "imaging/Jpeg.h"
#include "printing/BandedDocument.h"
#include "printing/Render.h"
#include "reports/PeriodReports.h"
#include "widgets/PrintPreview.h"

#include "tests/common/RecordingMessages.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestServer.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>

using reports::BandedDocument;
using reports::Element;

namespace {

// Visitor i's photograph is one colour of 343, far enough apart to survive JPEG and a
// coarse rendering.
QColor colourOf(int i)
{
    return QColor(40 + (i % 7) * 30, 40 + (i / 7 % 7) * 30, 40 + (i / 49 % 7) * 30);
}

bool sameColour(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

QString cpfOf(int i)
{
    return QStringLiteral("7%1").arg(i, 8, 10, QLatin1Char('0'));
}

// Visits 0..n-1 in March 2026, each of its own visitor with a photograph of its own
// colour, each badge (i + 1) open.
void storeVisits(db::Connection& connection, int n)
{
    db::PreparedStatement visitor(connection,
                                  QStringLiteral("INSERT INTO VISITANTES (CPF, NOME, EMPRESA, "
                                                 "ID_LOCAL_VISITADO, FOTO) VALUES (?, ?, 'ALFA', 1, ?)"));
    db::PreparedStatement visit(connection,
                                QStringLiteral("INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, VISITADO, "
                                               "DATA_VISITA, HORA_VISITA, CRACHA, SITUACAO_CRACHA, PORTARIA) "
                                               "VALUES (?, 1, 'CARLOS', ?, ?, ?, 'ABERTO', 'NORTE')"));
    for (int i = 0; i < n; ++i) {
        QImage photo(32, 24, QImage::Format_RGB888);
        photo.fill(colourOf(i));
        visitor.run({cpfOf(i), QStringLiteral("VISITANTE %1").arg(i), Jpeg::encode(photo, 95)});
        visit.run({cpfOf(i), QDate(2026, 3, 1 + i % 28), QTime(7 + i / 60 % 12, i % 60), i + 1});
    }
}

// Counts the database calls made on this thread while it lives.
class CallCounter
{
public:
    CallCounter()
    {
        db::setCallHook([this] {
            ++m_calls;
            return std::function<void()>();
        });
    }
    ~CallCounter() { db::setCallHook({}); }
    int calls() const { return m_calls; }

private:
    int m_calls = 0;
};

// Brings the test run's server back however the test ends.
class ServerBack
{
public:
    ~ServerBack()
    {
        if (m_down)
            TestServer::start();
    }
    void restart()
    {
        m_down = true;
        TestServer::kill();
        TestServer::start();
        m_down = false;
    }

private:
    bool m_down = false;
};

void openPeriod(db::Query& q)
{
    q.close();
    q.setParam(QStringLiteral("D1"), QDate(2026, 3, 1));
    q.setParam(QStringLiteral("D2"), QDate(2026, 3, 31));
    q.open();
}

struct ReportCase
{
    const char* name;
    db::Query& (*open)(TDM& dm);
    std::unique_ptr<reports::PagedDocument> (*make)(db::Query& rows);
};

void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.name;
}

const ReportCase kReports[] = {
    {"period",
     [](TDM& dm) -> db::Query& {
         openPeriod(dm.qryVisitasPorData);
         return dm.qryVisitasPorData;
     },
     [](db::Query& rows) {
         return reports::periodReport(rows, QStringLiteral("Dê: 01/03/2026 a 31/03/2026"));
     }},
    {"openBadges",
     [](TDM& dm) -> db::Query& {
         dm.qryCrachasEmAberto.close();
         dm.qryCrachasEmAberto.open();
         return dm.qryCrachasEmAberto;
     },
     [](db::Query& rows) {
         return reports::openBadgesReport(rows, QDateTime(QDate(2026, 3, 9), QTime(14, 30)), QDateTime(), 12);
     }},
};

class ReconnectedReport : public ::testing::TestWithParam<ReportCase>
{
protected:
    void SetUp() override
    {
        REQUIRE_FIREBIRD_SERVER();
        database = std::make_unique<TestDatabase>(TestDatabase::Where::Server);
        dm = std::make_unique<TDM>();
        dm->FDConn.setParams(database->params());
        DM = dm.get();
    }
    void TearDown() override { DM = nullptr; }

    // A fixture statement on the database's own connection, which the restart cut too.
    void execAfterRestart(const QString& sql)
    {
        try {
            database->exec(sql);
        } catch (const db::DatabaseError& e) {
            if (!e.connectionLost())
                throw;
            database->exec(sql);
        }
    }

    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<TDM> dm;
};

constexpr int kVisits = 300;

// A preview shows page 1 with every row read, the server restarts (a call of the desk
// meets it), another desk returns a badge, then "Salvar": the PDF is written with about one call a
// photograph, and every visit shows its own visitor's photograph, the returned badge's too. Each photograph
// used to run the whole query again and match the rows' values, so a report's cost grew with the square of
// its rows and the returned badge's visit failed it with "abra a consulta novamente".
TEST_P(ReconnectedReport, SavingAfterARestartReadsEachPhotographOnceByItsVisitor)
{
    const ReportCase& c = GetParam();
    storeVisits(dm->FDConn, kVisits);
    db::Query& q = c.open(*dm);
    ASSERT_EQ(q.recordCount(), kVisits);
    const int cpf = q.columnIndex(QStringLiteral("CPF"));
    std::vector<int> visitorOfRow;
    for (int row = 0; row < kVisits; ++row)
        visitorOfRow.push_back(q.value(row, cpf).toString().mid(1).toInt());

    const std::shared_ptr<reports::PagedDocument> document = c.make(q);
    const auto* banded = dynamic_cast<const BandedDocument*>(document.get());
    ASSERT_TRUE(banded);
    document->paginate(std::chrono::milliseconds(0));
    ASSERT_EQ(document->pagesReady(), 1);

    ServerBack server;
    server.restart();
    // The desk's next call meets the dead attachment and is reported; the one after
    // attaches again.
    try {
        dm->SP_DataHora_Server.execute();
        ADD_FAILURE() << "a call on the dead attachment succeeded";
    } catch (const db::DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what();
    }
    execAfterRestart(QStringLiteral("UPDATE VISITAS SET SITUACAO_CRACHA = 'BAIXADO' WHERE CRACHA = 101"));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("Relatorio.pdf"));
    int calls = 0;
    {
        const CallCounter counter;
        ASSERT_NO_THROW(reports::writePdf(*document, pdf));
        calls = counter.calls();
    }
    const int photographsLeft = kVisits - banded->rowsPerPage();
    EXPECT_LE(calls, photographsLeft + 10) << "one call a photograph, and a few to attach again";

    // The PDF as poppler draws it, 25 dots to the inch: each photograph's middle.
    constexpr double dpi = 25;
    QProcess tool;
    tool.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                            QString::number(dpi), pdf, dir.filePath("page")});
    ASSERT_TRUE(tool.waitForFinished(120000) && tool.exitCode() == 0)
        << tool.readAllStandardError().toStdString();
    const QStringList pngs =
        QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    const int pages = document->pageCount();
    ASSERT_EQ(pngs.size(), pages);
    int checked = 0;
    for (int p = 0; p < pages; ++p) {
        const QImage image(dir.filePath(pngs[p]));
        for (const BandedDocument::Item& item : banded->items(p)) {
            if (item.kind != Element::Kind::Picture || item.column < 0)
                continue;
            const QPointF middle = item.boxMm.center() * (dpi / 25.4);
            const QColor painted = image.pixelColor(int(middle.x()), int(middle.y()));
            const int visitor = visitorOfRow[size_t(item.row)];
            EXPECT_TRUE(sameColour(painted, colourOf(visitor)))
                << "page " << p + 1 << ", row " << item.row << ": visitor " << visitor << " printed as "
                << painted.name().toStdString() << ", not " << colourOf(visitor).name().toStdString();
            ++checked;
        }
    }
    EXPECT_EQ(checked, kVisits);
}

INSTANTIATE_TEST_SUITE_P(Reports, ReconnectedReport, ::testing::ValuesIn(kReports),
                         [](const auto& info) { return std::string(info.param.name); });

// Once laid out, the preview's page and its thumbnails are drawn with no database call,
// also with the connection closed: a paint event or a model's data() reading the
// database could nest inside another call's wait.
TEST(PreviewPainting, PagesAndThumbnailsDrawWithoutTheDatabase)
{
    TestDatabase database;
    TDM dm;
    dm.FDConn.setParams(database.params());
    DM = &dm;
    const auto noDm = qScopeGuard([] { DM = nullptr; });
    RecordingMessages messages;
    constexpr int visits = 20; // 4 pages
    storeVisits(dm.FDConn, visits);
    openPeriod(dm.qryVisitasPorData);
    const std::shared_ptr<const reports::PagedDocument> document =
        reports::periodReport(dm.qryVisitasPorData, QStringLiteral("Dê: 01/03/2026 a 31/03/2026"));
    PrintPreview preview(document, PrintPreview::Options{true});
    preview.resize(1000, 700);
    QTRY_VERIFY_WITH_TIMEOUT(document->isComplete(), 30000);
    const int pages = document->pagesReady();
    ASSERT_EQ(pages, 4);
    dm.FDConn.close();

    const CallCounter counter;
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    auto* pageView = preview.findChild<QWidget*>(QStringLiteral("pageView"));
    auto* next = preview.findChild<QToolButton*>(QStringLiteral("btProxima"));
    ASSERT_TRUE(pageView && next);
    for (int p = 0; p < pages; ++p) {
        EXPECT_FALSE(pageView->grab().isNull());
        if (p + 1 < pages)
            QTest::mouseClick(next, Qt::LeftButton);
    }

    const auto* banded = dynamic_cast<const BandedDocument*>(document.get());
    ASSERT_TRUE(banded);
    QAbstractItemModel* thumbnails = preview.findChild<QListView*>(QStringLiteral("thumbnails"))->model();
    ASSERT_EQ(thumbnails->rowCount(), pages);
    for (int p = 0; p < pages; ++p) {
        const QImage thumbnail = thumbnails->index(p, 0).data(Qt::DecorationRole).value<QImage>();
        ASSERT_FALSE(thumbnail.isNull());
        const double scale = thumbnail.width() / document->pageSizeMm().width();
        for (const BandedDocument::Item& item : banded->items(p)) {
            if (item.kind != Element::Kind::Picture || item.column < 0)
                continue;
            const QPointF middle = item.boxMm.center() * scale;
            const int visitor = item.row; // a day of its own each, in order
            EXPECT_TRUE(sameColour(thumbnail.pixelColor(int(middle.x()), int(middle.y())), colourOf(visitor)))
                << "page " << p + 1 << ", row " << item.row;
        }
    }
    EXPECT_EQ(counter.calls(), 0);
    EXPECT_FALSE(dm.FDConn.isOpen());
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
