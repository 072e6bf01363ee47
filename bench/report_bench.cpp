// The period report of a busy month: 1,000 visits, each visitor with a 640 × 480
// photograph of about 30 KB, on an embedded database. From the query's open to the
// first page painted as the preview shows it; pagination alone; saving the PDF with its
// size against the stored photographs; and the process's peak memory growth over the
// whole run (open, first page, PDF).
#include "BenchSupport.h"
#include "data/TDM.h"
#include "printing/Render.h"
#include "reports/PeriodReports.h"
#include "tests/common/TestDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kVisits = 1000;
const QString kPeriod = QStringLiteral("Dê: 01/03/2026 a 31/03/2026");

// A photograph-like picture, different for every visitor so nothing can be shared.
QImage photograph(int seed)
{
    QImage image(640, 480, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient background(0, 0, 640, 480);
    background.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 90, 220));
    background.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 140, 90));
    painter.fillRect(image.rect(), background);
    QRandomGenerator random(quint32(seed + 1));
    for (int i = 0; i < 90; ++i) {
        painter.setBrush(
            QColor::fromHsv(random.bounded(360), 120 + random.bounded(100), 80 + random.bounded(170)));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(random.bounded(640), random.bounded(480)), 6 + random.bounded(40),
                            6 + random.bounded(40));
    }
    painter.end();
    return image;
}

long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

struct Month
{
    Month()
    {
        dm = std::make_unique<TDM>();
        dm->FDConn.setParams(database.params());
        DM = dm.get();
        photoBytes = storeMonthOfVisits(*dm, kVisits, photograph);
    }

    void openPeriod()
    {
        db::Query& q = dm->qryVisitasPorData;
        q.close();
        q.setParam(QStringLiteral("D1"), QDate(2026, 3, 1));
        q.setParam(QStringLiteral("D2"), QDate(2026, 3, 31));
        q.open();
    }

    // The preview's first page at 100 %, on screen resolution.
    static void paintFirstPage(const reports::PagedDocument& document)
    {
        QImage page(794, 1123, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.scale(page.width() / document.pageSizeMm().width(),
                      page.height() / document.pageSizeMm().height());
        document.paintPage(0, painter);
    }

    TestDatabase database;
    std::unique_ptr<TDM> dm;
    qint64 photoBytes = 0;
};

Month& month()
{
    static Month m;
    return m;
}

void BM_FirstPage(benchmark::State& state)
{
    Month& m = month();
    for (auto _ : state) {
        m.openPeriod();
        const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
        Month::paintFirstPage(*document);
        benchmark::DoNotOptimize(document->pageCount());
    }
}
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Pagination(benchmark::State& state)
{
    Month& m = month();
    m.openPeriod();
    int pages = 0;
    for (auto _ : state) {
        const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
        pages = document->pageCount();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_Pagination)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every page drawn once, as printing does but without the PDF writer: what reading,
// decoding and scaling the photographs costs on its own.
void BM_PaintAllPages(benchmark::State& state)
{
    Month& m = month();
    m.openPeriod();
    const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
    QImage page(210, 297, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&page);
        for (int p = 0; p < document->pageCount(); ++p)
            document->paintPage(p, painter);
    }
}
BENCHMARK(BM_PaintAllPages)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SavePdf(benchmark::State& state)
{
    Month& m = month();
    m.openPeriod();
    const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Report.pdf"));
    for (auto _ : state)
        reports::writePdf(*document, path);
    state.counters["pdf_MB"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["photos_MB"] = double(m.photoBytes) / 1e6;
    state.counters["avg_photo_KB"] = double(m.photoBytes) / kVisits / 1e3;
}
BENCHMARK(BM_SavePdf)->Unit(benchmark::kMillisecond)->Iterations(2);

// One guard's whole round: open, first page, PDF. Peak resident memory is reset first
// (clear_refs 5) so the figure is this round's own.
void BM_PeakMemory(benchmark::State& state)
{
    Month& m = month();
    QTemporaryDir dir;
    for (auto _ : state) {
        m.dm->qryVisitasPorData.close();
        // Freed heap back to the system, so this round's pages are counted afresh.
        malloc_trim(0);
        {
            std::ofstream("/proc/self/clear_refs") << "5";
        }
        const long before = statusKb("VmRSS:");
        m.openPeriod();
        const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
        Month::paintFirstPage(*document);
        reports::writePdf(*document, dir.filePath(QStringLiteral("Report.pdf")));
        state.counters["peak_growth_MB"] = double(statusKb("VmHWM:") - before) / 1024;
    }
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv, [] { month().dm.reset(); });
}
