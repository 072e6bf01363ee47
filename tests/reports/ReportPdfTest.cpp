/*
 * Checks saved reports end to end against the fixture's database. Each test inserts rows into
 * VISITANTES and VISITAS, opens one of the data module's queries, and builds a report document
 * from it. The document is written with writePdf or renderDocument and read back with poppler's
 * pdfinfo, pdftotext and pdfimages, each run as a separate process. Assertions cover page counts,
 * the order of text on each page, running totals in footers, the resolution of embedded images,
 * and placement on A4 when the device was set for other paper. They also cover what laid-out pages
 * keep when the query's rows change or vanish, and how a path that cannot be written fails.
 */
#include "badges/OpenBadgesReport.h"
#include "desk/VisitorSheetReport.h"
#include "printing/Render.h"
#include "reports/PeriodReports.h"

#include "data/PreparedStatement.h"
#include "tests/common/DmFixture.h"
#include "tests/reports/ReportFixtures.h"

#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>

namespace {

// The same period text appears in the header of every period-report page, and the tests look for
// it there.
const QString kPeriodText = QStringLiteral("Dê: 01/03/2026 a 31/03/2026");

// Saved reports read back with poppler's tools, against a real embedded database.
class ReportPdf : public DmFixture
{
protected:
    // An empty photo is stored as a null value rather than an empty blob. Every visitor gets local
    // 1, company and observations fixed.
    void addVisitor(const QString& cpf, const QString& nome, const QByteArray& photo)
    {
        db::PreparedStatement(dm->FDConn,
                              QStringLiteral("INSERT INTO VISITANTES (CPF, NOME, EMPRESA, "
                                             "ID_LOCAL_VISITADO, FOTO, OBS) VALUES (?, ?, ?, 1, ?, ?)"))
            .run({cpf, nome, QStringLiteral("CONSTRUTORA ALFA LTDA"), photo.isEmpty() ? QVariant() : photo,
                  QStringLiteral("ENTREGA DE MATERIAL")});
    }
    void addVisit(const QString& cpf, int local, const QDate& date, const QTime& time, int cracha,
                  const QString& saida = QString())
    {
        // With no exit date the visit is open: badge status ABERTO and null exit date and time.
        // Otherwise it is FECHADO, with the given exit date and 17:45:00.
        const bool open = saida.isEmpty();
        db::PreparedStatement(
            dm->FDConn, QStringLiteral("INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, VISITADO, DATA_VISITA, "
                                       "HORA_VISITA, CRACHA, SITUACAO_CRACHA, DATA_SAIDA, HORA_SAIDA, "
                                       "PORTARIA) VALUES (?, ?, 'CARLOS', ?, ?, ?, ?, ?, ?, "
                                       "'PORTARIA NORTE')"))
            .run({cpf, local, date, time, cracha, open ? QStringLiteral("ABERTO") : QStringLiteral("FECHADO"),
                  open ? QVariant() : QVariant(saida),
                  open ? QVariant() : QVariant(QStringLiteral("17:45:00"))});
    }

    // Thirteen visitors, one visit each in March, two a day, in entry-time order; one
    // visit in April that no March report may print.
    void addMarch()
    {
        // Every March visitor carries the same two-colour photograph.
        const QByteArray photo = fixtures::twoColourPhoto();
        for (int i = 0; i < 13; ++i) {
            // CPFs run "200000" to "200012", and names run "VISITANTE 01" to "VISITANTE 13".
            const QString cpf = QStringLiteral("2000%1").arg(i, 2, 10, QLatin1Char('0'));
            addVisitor(cpf, QStringLiteral("VISITANTE %1").arg(i + 1, 2, 10, QLatin1Char('0')), photo);
            // Worked example for i = 5: place 2, 03/03/2026 at 09:30, badge 105, and still open.
            // Place 2 holds the seven visits with i < 7. Visits with i divisible by 3 (i = 0, 3,
            // 6, 9, 12) are closed with exit 31/12/2099, which leaves eight March visits open.
            addVisit(cpf, i < 7 ? 2 : 3, QDate(2026, 3, 1 + i / 2), QTime(8 + i % 2, 30), 100 + i,
                     i % 3 ? QString() : QStringLiteral("31/12/2099"));
        }
        // The April visit is open with badge 300, which makes the ninth open badge counted by the
        // open-badges test.
        addVisitor(QStringLiteral("29999"), QStringLiteral("FORA DO PERIODO"), photo);
        addVisit(QStringLiteral("29999"), 2, QDate(2026, 4, 1), QTime(9, 0), 300);
    }

    db::Query& openPeriod()
    {
        // Closing first means a query already opened by an earlier call is reopened with these
        // bounds. The bounds are D1 = 1 March and D2 = 31 March.
        db::Query& q = dm->qryVisitasPorData;
        q.close();
        q.setParam(QStringLiteral("D1"), QDate(2026, 3, 1));
        q.setParam(QStringLiteral("D2"), QDate(2026, 3, 31));
        q.open();
        return q;
    }

    QString save(const reports::PagedDocument& document, const QString& name)
    {
        // writePdf is called without a progress callback.
        const QString path = dir.filePath(name);
        reports::writePdf(document, path);
        // The developer's look at the pages: keep a copy where asked.
        const QString keep = qEnvironmentVariable("REPORT_PAGES_DIR");
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            // QFile::copy does not overwrite an existing file, so any earlier copy is removed
            // first.
            QFile::remove(QDir(keep).filePath(name));
            QFile::copy(path, QDir(keep).filePath(name));
        }
        return path;
    }

    static QString run(const QString& program, const QStringList& args)
    {
        // A program that cannot start also fails waitForFinished, so it too ends in the exception.
        // Standard error is included in the message.
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            throw std::runtime_error((program + QLatin1String(" failed: ")).toStdString() +
                                     p.readAllStandardError().toStdString());
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static int pageCount(const QString& pdf)
    {
        // Returns -1 when pdfinfo prints no "Pages:" line.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                              .match(run(QStringLiteral("pdfinfo"), {pdf}));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // The text of each page, lines kept as laid out.
    static QStringList pagesText(const QString& pdf)
    {
        // "-" sends the text to standard output. Pages are separated by form feeds, and the piece
        // after the final form feed is blank, so it is dropped.
        QStringList pages =
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                .split(QLatin1Char('\f'));
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }
    // Every text appears, each after the one before.
    static void expectInOrder(const QString& page, const QStringList& texts, int pageNumber)
    {
        // Each text is searched from just past the previous match. A missing text records a
        // failure but does not move the start, so the texts after it are still checked from the
        // same place.
        qsizetype from = 0;
        for (const QString& t : texts) {
            const qsizetype at = page.indexOf(t, from);
            EXPECT_GE(at, 0) << "page " << pageNumber << ": \"" << t.toStdString()
                             << "\" missing or out of order";
            if (at >= 0)
                from = at + t.size();
        }
    }
    static QString footerCount(const QString& page, const QString& caption)
    {
        // The caption is escaped so characters such as ":" match literally. The result is the run
        // of digits after it, or an empty string when the caption is absent.
        const QRegularExpressionMatch m =
            QRegularExpression(QRegularExpression::escape(caption) + QStringLiteral("\\s+(\\d+)"))
                .match(page);
        return m.hasMatch() ? m.captured(1) : QString();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ReportPdf, PeriodReportReadsBackPageByPage)
{
    // Thirteen March visits at six per page make three pages.
    addMarch();
    const auto document = reports::periodReport(openPeriod(), kPeriodText);
    // An older file under the chosen name is replaced whole.
    QFile old(dir.filePath(QStringLiteral("period.pdf")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();

    const QString pdf = save(*document, QStringLiteral("period.pdf"));
    // A file holding only the old bytes would not read as a PDF, so three pages show it was
    // replaced.
    EXPECT_EQ(pageCount(pdf), 3);
    const QStringList pages = pagesText(pdf);
    ASSERT_EQ(pages.size(), 3);
    // The title and period text must head every page.
    const QStringList header{QStringLiteral("Visitas por Período"), kPeriodText};
    // On the first page the labels of each block come before their values, and rows come in entry
    // order. "200000" is the first visitor's CPF, and "31/12/2099" is that visit's exit date.
    expectInOrder(pages[0],
                  header + QStringList{QStringLiteral("Nome:"),
                                       QStringLiteral("Entrada pela:"),
                                       QStringLiteral("Local visitado:"),
                                       QStringLiteral("VISITANTE 01"),
                                       QStringLiteral("PORTARIA NORTE"),
                                       QStringLiteral("ALMOXARIFADO"),
                                       QStringLiteral("Empresa:"),
                                       QStringLiteral("Docto:"),
                                       QStringLiteral("Pessoa visitada:"),
                                       QStringLiteral("CONSTRUTORA ALFA LTDA"),
                                       QStringLiteral("200000"),
                                       QStringLiteral("CARLOS"),
                                       QStringLiteral("Data entrada:"),
                                       QStringLiteral("Hora entrada:"),
                                       QStringLiteral("Data saída:"),
                                       QStringLiteral("Hora saída:"),
                                       QStringLiteral("Obsrvações:"),
                                       QStringLiteral("01/03/2026"),
                                       QStringLiteral("08:30:00"),
                                       QStringLiteral("31/12/2099"),
                                       QStringLiteral("17:45:00"),
                                       QStringLiteral("ENTREGA DE MATERIAL"),
                                       QStringLiteral("VISITANTE 02"),
                                       QStringLiteral("09:30:00"),
                                       QStringLiteral("VISITANTE 06"),
                                       QStringLiteral("Total de visitas:")},
                  1);
    expectInOrder(pages[1],
                  header + QStringList{QStringLiteral("VISITANTE 07"), QStringLiteral("VISITANTE 12")}, 2);
    expectInOrder(pages[2], header + QStringList{QStringLiteral("VISITANTE 13")}, 3);
    // Footer totals run cumulatively: 6 after page 1, 12 after page 2, 13 after the last.
    EXPECT_EQ(footerCount(pages[0], QStringLiteral("Total de visitas:")), QStringLiteral("6"));
    EXPECT_EQ(footerCount(pages[1], QStringLiteral("Total de visitas:")), QStringLiteral("12"));
    EXPECT_EQ(footerCount(pages[2], QStringLiteral("Total de visitas:")), QStringLiteral("13"));
    // The April visit lies past D2, so its visitor's name must not appear on any page.
    EXPECT_FALSE(pages.join(QString()).contains(QStringLiteral("FORA DO PERIODO")));
}

TEST_F(ReportPdf, PeriodAndLocalityReportPrintsExitTimeAndNoExitDate)
{
    addMarch();
    db::Query& q = dm->qryVisitasPorDataPorLocalidade;
    // Place 2 holds only the first seven March visits.
    q.setParam(QStringLiteral("WDATA_INI"), QDate(2026, 3, 1));
    q.setParam(QStringLiteral("WDATA_FIN"), QDate(2026, 3, 31));
    q.setParam(QStringLiteral("WID"), 2);
    q.open();
    ASSERT_EQ(q.recordCount(), 7);
    const QString pdf = save(*reports::periodLocalityReport(q), QStringLiteral("period_locality.pdf"));
    // Five rows fit on the first page and two on the second.
    EXPECT_EQ(pageCount(pdf), 2);
    const QStringList pages = pagesText(pdf);
    ASSERT_EQ(pages.size(), 2);
    expectInOrder(pages[0],
                  {QStringLiteral("Visitas por Período e Localidade"), QStringLiteral("Local a visitar:"),
                   QStringLiteral("VISITANTE 01"), QStringLiteral("Data visita:"),
                   QStringLiteral("Hora visita:"), QStringLiteral("Saída visita:"),
                   QStringLiteral("01/03/2026"), QStringLiteral("08:30:00"), QStringLiteral("17:45:00"),
                   QStringLiteral("VISITANTE 05"), QStringLiteral("Total de visitas:")},
                  1);
    expectInOrder(pages[1], {QStringLiteral("VISITANTE 06"), QStringLiteral("VISITANTE 07")}, 2);
    // As in the period report, totals are cumulative: 5, then 7.
    EXPECT_EQ(footerCount(pages[0], QStringLiteral("Total de visitas:")), QStringLiteral("5"));
    EXPECT_EQ(footerCount(pages[1], QStringLiteral("Total de visitas:")), QStringLiteral("7"));
    // Three of these visits are closed with exit date 31/12/2099. The exit time 17:45:00 is
    // printed, but the exit date must be absent from every page.
    EXPECT_FALSE(pages.join(QString()).contains(QStringLiteral("31/12/2099")));
    // VISITANTE 08 visited place 3, so the place filter must leave it out.
    EXPECT_FALSE(pages.join(QString()).contains(QStringLiteral("VISITANTE 08")));
}

TEST_F(ReportPdf, HistorySheetRepeatsItsHeaderNewestVisitFirst)
{
    addVisitor(QStringLiteral("31415926535"), QStringLiteral("MARIA DA CONCEIÇÃO"),
               fixtures::twoColourPhoto());
    // Visit i falls i days after 1 January, so i = 41 is 11/02/2026. It is the only open visit,
    // and the others all record exit date 01/01/2026. Places cycle through 1 to 6.
    for (int i = 0; i < 42; ++i)
        addVisit(QStringLiteral("31415926535"), 1 + i % 6, QDate(2026, 1, 1).addDays(i), QTime(10, 0), 0,
                 i == 41 ? QString() : QStringLiteral("01/01/2026"));
    db::Query& q = dm->qryVisitasDoVisitante;
    // Parameters are set by position: CPF, then the date range, which covers all 42 visits.
    q.setParam(0, QStringLiteral("31415926535"));
    q.setParam(1, QDate(2010, 1, 1));
    q.setParam(2, QDate(2026, 12, 31));
    q.open();
    const QString pdf = save(*reports::visitorSheet(q), QStringLiteral("visitor_sheet.pdf"));
    // Newest first, the first page holds visits 11/02 down to 02/01, and only 01/01 spills onto
    // the second.
    EXPECT_EQ(pageCount(pdf), 2);
    const QStringList pages = pagesText(pdf);
    ASSERT_EQ(pages.size(), 2);
    const QStringList header{QStringLiteral("Relatório de Visitas do Visitante"),
                             QStringLiteral("CPF:"),
                             QStringLiteral("31415926535"),
                             QStringLiteral("NOME:"),
                             QStringLiteral("MARIA DA CONCEIÇÃO"),
                             QStringLiteral("EMPRESA:"),
                             QStringLiteral("CONSTRUTORA ALFA LTDA"),
                             QStringLiteral("Data Entrada:"),
                             QStringLiteral("Hora Entrada:"),
                             QStringLiteral("Data Saída:"),
                             QStringLiteral("Hora Saída:"),
                             QStringLiteral("Local:"),
                             QStringLiteral("Portaria:")};
    // Newest first: the open visit of 11/02 leads, with empty exit columns.
    expectInOrder(pages[0],
                  header + QStringList{QStringLiteral("11/02/2026"), QStringLiteral("10:00:00"),
                                       QStringLiteral("10/02/2026"), QStringLiteral("02/01/2026")},
                  1);
    // This takes the rest of the line after the first "11/02/2026". Under -layout the whole
    // open-visit row stays on that line, so neither exit value may appear in it.
    const QString openVisit =
        pages[0].section(QStringLiteral("11/02/2026"), 1, 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_FALSE(openVisit.contains(QStringLiteral("01/01/2026"))) << openVisit.toStdString();
    EXPECT_FALSE(openVisit.contains(QStringLiteral("17:45:00"))) << openVisit.toStdString();
    expectInOrder(pages[1], header + QStringList{QStringLiteral("01/01/2026")}, 2);
    // No row may repeat across pages.
    EXPECT_FALSE(pages[1].contains(QStringLiteral("02/01/2026")));
}

TEST_F(ReportPdf, OpenBadgesRollCall)
{
    addMarch();
    db::Query& q = dm->qryCrachasEmAberto;
    q.open();
    // Of the nine open badges, eight are March visits (thirteen minus the five closed) and one is
    // April's.
    ASSERT_EQ(q.recordCount(), 9); // 13 March visits, a third of them returned, and April's
    const QString pdf = save(*reports::openBadgesReport(q, QDateTime(QDate(2026, 4, 1), QTime(18, 5, 0)),
                                                        QDateTime(QDate(2026, 4, 1), QTime(18, 5, 0)), 12),
                             QStringLiteral("open_badges.pdf"));
    EXPECT_EQ(pageCount(pdf), 1);
    const QStringList pages = pagesText(pdf);
    ASSERT_EQ(pages.size(), 1);
    // The first open badge in March is 101 (VISITANTE 02), since badge 100 was returned. April's
    // badge 300 comes last.
    expectInOrder(pages[0],
                  {QStringLiteral("Crachás em Aberto"), QStringLiteral("01/04/2026 18:05:00"),
                   QStringLiteral("101"), QStringLiteral("VISITANTE 02"),
                   QStringLiteral("CONSTRUTORA ALFA LTDA"), QStringLiteral("PORTARIA NORTE"),
                   QStringLiteral("ALMOXARIFADO"), QStringLiteral("CARLOS"), QStringLiteral("01/03/2026"),
                   QStringLiteral("09:30:00"), QStringLiteral("300"), QStringLiteral("FORA DO PERIODO"),
                   QStringLiteral("Total de crachás em aberto:")},
                  1);
    EXPECT_EQ(footerCount(pages[0], QStringLiteral("Total de crachás em aberto:")), QStringLiteral("9"));
}

// A camera photograph is embedded at no more than 300 dpi of its printed box, whatever
// its own size.
TEST_F(ReportPdf, PhotographsEmbeddedAtMostAt300Dpi)
{
    // A 640 × 480 camera picture is larger than its printed box needs, so it must be scaled down
    // when embedded.
    QImage camera(640, 480, QImage::Format_RGB888);
    camera.fill(QColor(90, 140, 200));
    addVisitor(QStringLiteral("777"), QStringLiteral("ANA LIMA"), Jpeg::encode(camera));
    // 9 March falls inside the period, so this single visit appears in the report.
    addVisit(QStringLiteral("777"), 1, QDate(2026, 3, 9), QTime(10, 0), 7);
    const QString pdf = save(*reports::periodReport(openPeriod(), kPeriodText), QStringLiteral("dpi.pdf"));
    const QStringList lines =
        run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(QLatin1Char('\n'));
    int images = 0;
    // pdfimages -list starts with a heading line and a line of dashes. Lines with fewer than
    // fourteen fields, such as the trailing empty one, are skipped.
    for (const QString& line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() < 14)
            continue;
        ++images;
        EXPECT_LE(f[12].toInt(), 300) << line.toStdString(); // x-ppi
        EXPECT_LE(f[13].toInt(), 300) << line.toStdString(); // y-ppi
    }
    EXPECT_EQ(images, 2); // the header picture and the photograph
}

// Printing a page range onto a device set up for other paper: A4 portrait, only the
// pages asked for, in order.
TEST_F(ReportPdf, RenderedRangeComesOutOnA4Portrait)
{
    addMarch();
    const auto document = reports::periodReport(openPeriod(), kPeriodText);
    const QString path = dir.filePath(QStringLiteral("range.pdf"));
    {
        // Letter landscape with 20 mm margins differs from the report's paper on every count, so
        // the output shows whether renderDocument sets its own page layout.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        // The range asked for gives the report's second and third pages: the one starting with
        // VISITANTE 07 and the one holding VISITANTE 13.
        reports::renderDocument(*document, writer, 1, 2);
    }
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    // A4 portrait is 595 × 842 pt. The pattern also accepts 841 and fractional parts.
    EXPECT_TRUE(info.contains(
        QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))))
        << info.toStdString();
    const QStringList pages = pagesText(path);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("VISITANTE 07")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("VISITANTE 13")));
    // Nothing shifted by the old margins: the title stands where the layout puts it,
    // 49.742 mm (141 pt) from the paper's left edge.
    const QRegularExpressionMatch title =
        QRegularExpression(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\"[^>]*>Visitas</word>"))
            .match(run(QStringLiteral("pdftotext"),
                       {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                        QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")}));
    ASSERT_TRUE(title.hasMatch());
    EXPECT_NEAR(title.captured(1).toDouble(), 141.0, 1.5);
    // 12.7 mm is 36 pt. The tolerances are 1.5 pt across and 3 pt down.
    EXPECT_NEAR(title.captured(2).toDouble(), 12.7 * 72 / 25.4, 3);
}

// A document outliving its query's rows used to read photographs from rows that were
// no longer the ones printed; its pages now keep the photographs read with their rows.
TEST_F(ReportPdf, ReopenedQueryLeavesLaidOutPagesWhole)
{
    addMarch();
    db::Query& q = openPeriod();
    const auto document = reports::periodReport(q, kPeriodText);
    // Asking for the count lays out all three pages while the March rows are still in the query.
    ASSERT_EQ(document->pageCount(), 3);
    q.close();
    // After reopening with D2 = 1 March, the query holds only the two visits of that day, so its
    // rows no longer match page 3.
    q.setParam(QStringLiteral("D2"), QDate(2026, 3, 1));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    const QImage page = fixtures::render(*document, 2);
    const QList<reports::TextHit> name = document->find(QStringLiteral("VISITANTE 13"));
    ASSERT_EQ(name.size(), 1);
    // Pure red and blue have gray levels well under hasInk's threshold of 230, so the photograph's
    // box shows ink only if it was drawn.
    EXPECT_TRUE(fixtures::hasInk(page, name[0].boxMm));
    // The photograph's box of the page's one visit (right of the observations).
    EXPECT_TRUE(fixtures::hasInk(page, QRectF(6.35 + 173.5, 6.35 + 24.077 + 13, 20.5, 24)));
}

// A laid-out row keeps only its photograph in the period's query, which the report alone
// reads; the open-badges report shares its query with the window's list, which keeps
// every row.
TEST_F(ReportPdf, LaidOutRowsLeaveTheReportsQueryButNotTheBadgeList)
{
    addMarch();
    db::Query& period = openPeriod();
    const auto document = reports::periodReport(period, kPeriodText);
    ASSERT_EQ(document->pageCount(), 3);
    // Once every page is laid out, the report's own query no longer gives row values, and reading
    // one throws logic_error.
    EXPECT_THROW(period.value(0, 0), std::logic_error);
    const QImage page = fixtures::render(*document, 2);
    EXPECT_TRUE(fixtures::hasInk(page, QRectF(6.35 + 173.5, 6.35 + 24.077 + 13, 20.5, 24)));
    EXPECT_EQ(document->find(QStringLiteral("VISITANTE 13")).size(), 1);

    db::Query& badges = dm->qryCrachasEmAberto;
    badges.open();
    // The badge query must still give its first and ninth rows after the report is laid out.
    ASSERT_EQ(reports::openBadgesReport(badges, QDateTime::currentDateTime(), QDateTime(), 12)->pageCount(),
              1);
    EXPECT_NO_THROW(badges.value(0, 0));
    EXPECT_NO_THROW(badges.value(8, 0));
}

// Pages are laid out as they are needed: a query closed before the last one used to
// end the report there, as if it were complete.
TEST_F(ReportPdf, RowsGoneBeforeTheLastPageFailInsteadOfEndingTheReport)
{
    addMarch();
    db::Query& q = openPeriod();
    const auto document = reports::periodReport(q, kPeriodText);
    // A zero time budget still lays out one page, and only one page.
    document->paginate(std::chrono::milliseconds(0));
    ASSERT_EQ(document->pagesReady(), 1);
    q.close();
    // With the rows gone, asking for the full count must throw rather than stop at one page and
    // report the document complete.
    EXPECT_THROW(document->pageCount(), std::runtime_error);
    EXPECT_FALSE(document->isComplete());
}

namespace {

struct UnwritableCase
{
    const char* name;
    // The path is built from the test's temporary folder, and a case may create things there
    // first.
    std::function<QString(const QTemporaryDir&)> path;
};

// Combines the database fixture with a parameter, so each case gets its own database and temporary
// folder.
class UnwritablePdf : public ReportPdf, public ::testing::WithParamInterface<UnwritableCase>
{};

} // namespace

// A place that cannot be written gives a message for the guard and no file under the
// chosen name.
TEST_P(UnwritablePdf, ThrowsAClearMessageAndLeavesNoFile)
{
    addMarch();
    const auto document = reports::periodReport(openPeriod(), kPeriodText);
    const QString path = GetParam().path(dir);
    // In the folder-name case the path already exists as a directory, and it must still exist
    // afterwards. In the other cases it must stay absent.
    const bool wasThere = QFileInfo::exists(path);
    try {
        reports::writePdf(*document, path);
        FAIL() << "saved to " << path.toStdString();
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromStdString(e.what());
        EXPECT_TRUE(message.startsWith(QStringLiteral("Não foi possível salvar o arquivo"))) << e.what();
        // The message must both start with the fixed text and name the chosen path.
        EXPECT_TRUE(message.contains(path)) << e.what();
    }
    EXPECT_EQ(QFileInfo::exists(path), wasThere);
    // Directories are not counted, so the folder named Report.pdf is allowed. No partial or
    // temporary file may remain in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Places, UnwritablePdf,
                         ::testing::Values(UnwritableCase{"missingFolder",
                                                          [](const QTemporaryDir& d) {
                                                              return d.filePath(
                                                                  QStringLiteral("nao/existe/Report.pdf"));
                                                          }},
                                           UnwritableCase{"readOnlyPlace",
                                                          [](const QTemporaryDir&) {
                                                              // On Linux, new regular files cannot be created
                                                              // under /proc.
                                                              return QStringLiteral("/proc/Report.pdf");
                                                          }},
                                           UnwritableCase{"folderName",
                                                          [](const QTemporaryDir& d) {
                                                              // A directory holds the chosen name, so a file
                                                              // cannot take it.
                                                              QDir(d.path()).mkdir(
                                                                  QStringLiteral("Report.pdf"));
                                                              return d.filePath(QStringLiteral("Report.pdf"));
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });
