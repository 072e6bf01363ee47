/*
 * Checks the visit counts that TDM::countVisits reads from the database, then the chart document
 * that reports::visitCharts builds from such counts. The first fixture fills one test database per
 * suite with a single visitor and nine visits around the start of March. Each test opens a fresh
 * TDM on that database. Each count is compared with a table of expected values and again with an
 * independent SQL count from count(). The document tests build VisitCounts by hand with
 * sampleCounts. They render pages to look for ink in fixed millimetre strips, write a PDF to check
 * its text, and check which page each locality lands on, both in the text and through find.
 */
#include "reports/VisitCharts.h"
#include "data/TDM.h"
#include "printing/Render.h"
#include "tests/common/PdfText.h"
#include "tests/common/TestDatabase.h"
#include "tests/reports/ReportFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using Hours = std::map<int, qint64>;
using Days = std::vector<std::pair<QDate, qint64>>;
using Places = std::vector<std::pair<QString, qint64>>;

// Year and month are fixed so cases can name a day by its number; sampleCounts steps past March
// with addDays, so 62 days run from March 1 to May 1.
QDate march(int day)
{
    return QDate(2026, 3, day);
}

// The counts of the charts, read against the database with a small fixture of known
// visits, and each count checked again by a plain SQL count of its own.
class VisitCountsTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, so every test reads the same visits; the MATCHING clause
    // updates the visitor row instead of adding a second one with the same CPF.
    static void SetUpTestSuite()
    {
        s_db = new TestDatabase();
        s_db->exec(QStringLiteral("UPDATE OR INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO) "
                                  "VALUES ('1', 'VISITANTE', 1) MATCHING (CPF)"));
        // The rows sit at the edges: midnight and the last second of a day, one visit just before
        // the queried days and one just after, one without an entry time, and one to locality 99,
        // which the expected results treat as not registered.
        const struct
        {
            const char* date;
            const char* time; // null: no entry time
            int local;
        } visits[] = {
            {"2026-02-28", "23:59:59", 2}, // the evening before the period
            {"2026-03-01", "00:00:00", 1}, {"2026-03-01", "23:59:59", 1}, {"2026-03-02", "08:15:00", 2},
            {"2026-03-02", "08:45:00", 2}, {"2026-03-02", "17:30:00", 3}, {"2026-03-03", "12:00:00", 99},
            {"2026-03-04", nullptr, 1},    {"2026-03-05", "00:00:00", 3}, // the night after
        };
        // The time is inserted either quoted or as the bare word NULL, so the visit without a time
        // stores a real NULL that HORA_VISITA IS NULL can match.
        for (const auto& v : visits)
            s_db->exec(
                QStringLiteral("INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, DATA_VISITA, HORA_VISITA, "
                               "CRACHA, SITUACAO_CRACHA) VALUES ('1', %1, '%2', %3, 1, 'FECHADO')")
                    .arg(v.local)
                    .arg(QString::fromLatin1(v.date),
                         v.time ? QStringLiteral("'%1'").arg(QString::fromLatin1(v.time))
                                : QStringLiteral("NULL")));
    }
    static void TearDownTestSuite()
    {
        delete s_db;
        s_db = nullptr;
    }
    // A new TDM per test means a test that closes or repoints the connection leaves the next test
    // unaffected.
    void SetUp() override
    {
        DM = new TDM;
        DM->FDConn.setParams(s_db->params());
        DM->FDConn.open();
    }
    void TearDown() override
    {
        delete DM;
        DM = nullptr;
    }

    // The inputs must start with the first and last day of the period, followed by the
    // placeholders of where; the LEFT JOIN keeps visits whose locality has no LOCALIDADES row, so
    // those visits are still counted.
    static qint64 count(const QString& where, const std::vector<QVariant>& inputs)
    {
        db::PreparedStatement q(DM->FDConn,
                                QStringLiteral("SELECT COUNT(*) FROM VISITAS LEFT JOIN LOCALIDADES ON "
                                               "VISITAS.ID_LOCAL_VISITADO = LOCALIDADES.ID WHERE "
                                               "DATA_VISITA BETWEEN ? AND ? AND ") +
                                    where);
        return q.run(inputs).rows.at(0).at(0).toLongLong();
    }

    static TestDatabase* s_db;
};

TestDatabase* VisitCountsTest::s_db = nullptr;

TEST_F(VisitCountsTest, CountsByHourDayAndLocalityMatchTheVisitsOfThePeriod)
{
    const struct
    {
        const char* what;
        QDate first, last;
        Hours hours; // the hours with visits
        qint64 withoutHour;
        Days days;
        Places places;
    } cases[] = {
        {"the first days, a visit without time and one to a missing locality",
         march(1),
         march(4),
         {{0, 1}, {8, 2}, {12, 1}, {17, 1}, {23, 1}},
         1,
         {{march(1), 2}, {march(2), 3}, {march(3), 1}, {march(4), 1}},
         {{"ADMINISTRAÇÃO", 3}, {"ALMOXARIFADO", 2}, {"Localidade 99 (não cadastrada)", 1}, {"PRODUÇÃO", 1}}},
        {"one day: midnight and the last second",
         march(1),
         march(1),
         {{0, 1}, {23, 1}},
         0,
         {{march(1), 2}},
         {{"ADMINISTRAÇÃO", 2}}},
        {"across the month's turn",
         QDate(2026, 2, 28),
         march(1),
         {{0, 1}, {23, 2}},
         0,
         {{QDate(2026, 2, 28), 1}, {march(1), 2}},
         {{"ADMINISTRAÇÃO", 2}, {"ALMOXARIFADO", 1}}},
        {"the last day's midnight, with empty days before it",
         march(3),
         march(5),
         {{0, 1}, {12, 1}},
         1,
         {{march(3), 1}, {march(4), 1}, {march(5), 1}},
         {{"ADMINISTRAÇÃO", 1}, {"Localidade 99 (não cadastrada)", 1}, {"PRODUÇÃO", 1}}},
        {"an empty period",
         march(10),
         march(12),
         {},
         0,
         {{march(10), 0}, {march(11), 0}, {march(12), 0}},
         {}},
        {"the days the wrong way round", march(4), march(1), {}, 0, {}, {}},
    };
    // With the days reversed, BETWEEN matches nothing, so both countVisits and every SQL count are
    // expected to give zero and an empty day list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VisitCounts counts = DM->countVisits(c.first, c.last);
        // For the first case this sums to 1 + 1 + 2 + 1 + 1 + 1 = 7, the seven visits from March 1
        // to 4.
        qint64 total = c.withoutHour;
        for (int h = 0; h < 24; ++h) {
            const qint64 expected = c.hours.count(h) ? c.hours.at(h) : 0;
            total += expected;
            EXPECT_EQ(counts.perHour[size_t(h)], expected) << "hour " << h;
            // The same hour counted by time range.
            const QVariant from = QTime(h, 0), upTo = QTime(h, 59, 59, 999);
            EXPECT_EQ(counts.perHour[size_t(h)],
                      count(QStringLiteral("HORA_VISITA BETWEEN ? AND ?"), {c.first, c.last, from, upTo}))
                << "hour " << h;
        }
        EXPECT_EQ(counts.withoutHour, c.withoutHour);
        EXPECT_EQ(counts.withoutHour, count(QStringLiteral("HORA_VISITA IS NULL"), {c.first, c.last}));
        EXPECT_EQ(counts.total, total);
        EXPECT_EQ(counts.total, count(QStringLiteral("1 = 1"), {c.first, c.last}));

        // Compared in order and including days without visits: the empty period expects three
        // days, each with zero.
        EXPECT_EQ(counts.perDay, c.days);
        for (const auto& [day, n] : counts.perDay)
            EXPECT_EQ(n, count(QStringLiteral("DATA_VISITA = ?"), {c.first, c.last, day}))
                << day.toString().toStdString();

        // The localities are copied into plain pairs so they compare with the expected list, which
        // orders them by count, descending, and breaks ties by name.
        Places places;
        qint64 placed = 0;
        for (const auto& [name, n] : counts.perLocality) {
            places.emplace_back(name, n);
            placed += n;
        }
        EXPECT_EQ(places, c.places);
        EXPECT_EQ(placed, counts.total); // a visit to a missing locality is still counted
    }
}

// Points the connection at empty parameters, so countVisits must throw instead of returning an
// all-zero period.
TEST_F(VisitCountsTest, ALostConnectionIsAnErrorNotAnEmptyPeriod)
{
    DM->FDConn.close();
    DM->FDConn.setParams(db::ConnectionParams{}); // nowhere to connect to
    EXPECT_THROW(DM->countVisits(march(1), march(4)), std::exception);
}

// The hours add up to 5 + 2 + 1 = 8, plus 1 visit without a time gives the total of 9; the first
// day holds all 9 visits. Localities get counts that fall from the number of localities down to 1.
VisitCounts sampleCounts(int localities, int days)
{
    VisitCounts counts;
    counts.perHour[8] = 5;
    counts.perHour[13] = 2;
    counts.perHour[23] = 1;
    counts.withoutHour = 1;
    counts.total = 9;
    for (int d = 0; d < days; ++d)
        counts.perDay.emplace_back(march(1).addDays(d), d == 0 ? 9 : 0);
    for (int i = 0; i < localities; ++i)
        counts.perLocality.emplace_back(QStringLiteral("LOCAL %1").arg(i + 1, 2, 10, QLatin1Char('0')),
                                        localities - i);
    return counts;
}

// Whether a strip of the page holds ink, looked for in the middle of its width.
bool inkIn(const QImage& page, const QRectF& mm)
{
    return fixtures::hasInk(page, mm);
}

TEST(VisitChartsDocument, PaintsTheChartsAndTheirTextsReachThePdf)
{
    const struct
    {
        const char* what;
        // Pages are one for the hour and day charts plus one per kLocalitiesPerPage localities: 3
        // localities give 2 pages, one more than a full page gives 3.
        int localities, days, pages;
    } cases[] = {
        {"a few localities, a week as bars", 3, 7, 2},
        {"a full page of localities, two months as a line", reports::kLocalitiesPerPage, 62, 2},
        {"one locality more than a page", reports::kLocalitiesPerPage + 1, 1, 3},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VisitCounts counts = sampleCounts(c.localities, c.days);
        const auto doc = reports::visitCharts(counts, QStringLiteral("Dê: 01/03/2026 a 07/03/2026"));
        ASSERT_EQ(doc->pageCount(), c.pages);
        EXPECT_EQ(doc->pageSizeMm(), QSizeF(210, 297));

        for (int page = 0; page < c.pages; ++page) {
            const QImage image = fixtures::render(*doc, page);
            // The strips are in millimetres on an A4 page of 210 by 297: the title band at the top
            // and the first chart below it, on every page.
            EXPECT_TRUE(inkIn(image, QRectF(15, 15, 180, 10))) << "title, page " << page;
            EXPECT_TRUE(inkIn(image, QRectF(15, 40, 180, 100))) << "first chart, page " << page;
        }
        // The days' chart fills the lower half of the first page.
        EXPECT_TRUE(inkIn(fixtures::render(*doc, 0), QRectF(15, 170, 180, 100)));

        // Naming the file after the number of localities keeps each case's PDF apart within the
        // shared folder.
        const QString path = folder.filePath(QStringLiteral("%1.pdf").arg(c.localities));
        ASSERT_TRUE(reports::writePdf(*doc, path));
        const QStringList pages = pdfPages(path);
        ASSERT_EQ(pages.size(), c.pages);
        for (const QString& text : pages) {
            EXPECT_TRUE(text.contains("Gráficos de Visitas")) << text.toStdString();
            EXPECT_TRUE(text.contains("Dê: 01/03/2026 a 07/03/2026 - 9 visitas"));
        }
        EXPECT_TRUE(pages[0].contains("Visitas por Hora do Dia (1 sem hora de entrada)"))
            << pages[0].toStdString();
        EXPECT_TRUE(pages[0].contains("Visitas por Dia"));
        // Day labels are only looked for when the days are drawn as bars; 62 days are drawn as a
        // line.
        if (c.days <= reports::kDayBarsAtMost) {
            EXPECT_TRUE(pages[0].contains("01/03")) << pages[0].toStdString();
        }
        // Each locality on exactly one page, and the search finds it there.
        for (int i = 0; i < c.localities; ++i) {
            const QString name = QStringLiteral("LOCAL %1").arg(i + 1, 2, 10, QLatin1Char('0'));
            // Page 0 holds the hour and day charts, so locality i goes on page 1 + i /
            // kLocalitiesPerPage. With one more than a page, the last locality goes to page 2 and
            // is absent from page 1.
            const int page = 1 + i / reports::kLocalitiesPerPage;
            for (int p = 1; p < c.pages; ++p)
                EXPECT_EQ(pages[p].contains(name), p == page) << name.toStdString() << " page " << p;
            const auto hits = doc->find(name);
            // Exactly one hit also proves the name does not appear on page 0 or in any page
            // header.
            ASSERT_EQ(hits.size(), 1) << name.toStdString();
            EXPECT_EQ(hits[0].page, page);
        }
        EXPECT_TRUE(pages[1].contains("Visitas por Localidade"));
    }
}

// Counts with a zero total and a single empty day must still give two pages, each with a chart
// frame drawn, and "0 visitas" must be found twice across those two pages.
TEST(VisitChartsDocument, AnEmptyPeriodStillDrawsItsAxes)
{
    VisitCounts counts;
    counts.perDay.emplace_back(march(1), 0);
    const auto doc = reports::visitCharts(counts, QStringLiteral("Dê: 01/03/2026 a 01/03/2026"));
    ASSERT_EQ(doc->pageCount(), 2);
    for (int page = 0; page < 2; ++page)
        EXPECT_TRUE(inkIn(fixtures::render(*doc, page), QRectF(15, 40, 180, 100))) << page;
    EXPECT_EQ(doc->find("0 visitas").size(), 2);
}

} // namespace
