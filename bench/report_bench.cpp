// The period report of a busy month and of a busy gate's long period: 1,000 and 10,000
// visits, each visitor with a 640 × 480 photograph of about 30 KB, on an embedded
// database (kept under /tmp between runs). From the query's open to the first page
// painted as the preview shows it; pagination alone; saving the PDF with its size
// against the stored photographs, also after the connection was opened again while the
// preview was open; and the process's peak memory growth over the whole run (open,
// first page, PDF).
#include "BenchSupport.h"
#include "data/TDM.h"
#include "printing/Render.h"
#include "reports/PeriodReports.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

const QString kPeriod = QStringLiteral("Dê: 01/03/2026 a 31/03/2026");

struct Month
{
    explicit Month(int visits) : visits(visits)
    {
        const db::ConnectionParams params = cachedMonthOfVisits(visits, &photoBytes);
        dm = std::make_unique<TDM>();
        dm->FDConn.setParams(params);
        DM = dm.get();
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

    int visits;
    qint64 photoBytes = 0;
    std::unique_ptr<TDM> dm;
};

std::map<int, std::unique_ptr<Month>>& months()
{
    static std::map<int, std::unique_ptr<Month>> m;
    return m;
}

// One data module at a time: the reports read DM's queries.
Month& month(int visits)
{
    auto& all = months();
    auto it = all.find(visits);
    if (it == all.end()) {
        all.clear();
        it = all.emplace(visits, std::make_unique<Month>(visits)).first;
    }
    DM = it->second->dm.get();
    return *it->second;
}

void BM_FirstPage(benchmark::State& state)
{
    Month& m = month(int(state.range(0)));
    for (auto _ : state) {
        m.openPeriod();
        const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
        Month::paintFirstPage(*document);
        benchmark::DoNotOptimize(document.get());
    }
}
BENCHMARK(BM_FirstPage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole period laid out, from the query's open.
void BM_Pagination(benchmark::State& state)
{
    Month& m = month(int(state.range(0)));
    int pages = 0;
    for (auto _ : state) {
        m.openPeriod();
        const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
        pages = document->pageCount();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_Pagination)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every page drawn once, as printing does but without the PDF writer: what reading,
// decoding and scaling the photographs costs on its own.
void BM_PaintAllPages(benchmark::State& state)
{
    Month& m = month(int(state.range(0)));
    m.openPeriod();
    const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
    QImage page(210, 297, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&page);
        for (int p = 0; p < document->pageCount(); ++p)
            document->paintPage(p, painter);
    }
}
BENCHMARK(BM_PaintAllPages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SavePdf(benchmark::State& state)
{
    Month& m = month(int(state.range(0)));
    m.openPeriod();
    const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Report.pdf"));
    for (auto _ : state)
        reports::writePdf(*document, path);
    state.counters["pdf_MB"] = double(QFileInfo(path).size()) / 1e6;
    state.counters["photos_MB"] = double(m.photoBytes) / 1e6;
    state.counters["avg_photo_KB"] = double(m.photoBytes) / m.visits / 1e3;
}
BENCHMARK(BM_SavePdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// "Salvar" after the connection was opened again while the preview showed page 1 (a
// server restart, or a call given up with Esc or by its deadline): every row read, one
// page laid out, then the PDF. The blob ids fetched with the rows died with the old
// attachment, so the other pages' photographs are read again by their visitors.
void BM_SavePdfAfterReconnect(benchmark::State& state)
{
    Month& m = month(int(state.range(0)));
    QTemporaryDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        m.openPeriod();
        m.dm->qryVisitasPorData.recordCount();
        const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
        Month::paintFirstPage(*document);
        m.dm->FDConn.close();
        state.ResumeTiming();
        reports::writePdf(*document, dir.filePath(QStringLiteral("Report.pdf")));
    }
}
BENCHMARK(BM_SavePdfAfterReconnect)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One guard's whole round: open, first page, PDF, with the round's own peak memory.
void BM_PeakMemory(benchmark::State& state)
{
    Month& m = month(int(state.range(0)));
    QTemporaryDir dir;
    for (auto _ : state) {
        m.dm->qryVisitasPorData.close();
        const PeakMemory peak;
        m.openPeriod();
        const auto document = reports::periodReport(m.dm->qryVisitasPorData, kPeriod);
        Month::paintFirstPage(*document);
        reports::writePdf(*document, dir.filePath(QStringLiteral("Report.pdf")));
        state.counters["peak_growth_MB"] = peak.growthMb();
    }
}
BENCHMARK(BM_PeakMemory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv, [] {
        months().clear();
        DM = nullptr;
    });
}
