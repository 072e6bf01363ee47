// What the guard waits for, from a press of "Imprimir" in the reports window, on a busy
// month (1,000 visits) and a busy gate's long period (10,000 visits), each visitor with a
// 640 × 480 photograph, on an embedded database kept under /tmp between runs: the preview
// showing its first page; the preview's whole pagination (its page count final); the
// last page after End; saving the PDF from the preview. The longest wait of the window's
// event loop (a 10 ms timer on its thread) is noted while the preview paginates and while
// the PDF is written.
#include "BenchSupport.h"
#include "data/TDM.h"
#include "reports/TForm_Relatorios.h"
#include "tests/common/RecordingMessages.h"
#include "tests/common/ScriptedReportDialogs.h"
#include "widgets/MaskedDateEdit.h"
#include "widgets/PrintPreview.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>

namespace {

struct Month
{
    explicit Month(int visits)
    {
        const db::ConnectionParams params = cachedMonthOfVisits(visits, &photoBytes);
        dm = std::make_unique<TDM>();
        dm->FDConn.setParams(params);
        DM = dm.get();
        dm->qryLocalidades.open();
    }

    qint64 photoBytes = 0;
    std::unique_ptr<TDM> dm;
};

std::unique_ptr<Month>& current()
{
    static std::unique_ptr<Month> m;
    return m;
}

Month& month(int visits)
{
    static int held = 0;
    if (held != visits) {
        current().reset();
        current() = std::make_unique<Month>(visits);
        held = visits;
    }
    DM = current()->dm.get();
    return *current();
}

// Runs `until` on the open preview every millisecond until it returns true, then closes
// the preview; returns the seconds from the press of "Imprimir" to that moment. The stall
// monitor runs from the press until then.
double pressImprimir(const std::function<bool(PrintPreview&)>& until, StallMonitor* stalls = nullptr)
{
    TForm_Relatorios window;
    window.show();
    window.findChild<MaskedDateEdit*>(QStringLiteral("MaskEdit1"))
        ->setMaskedText(QStringLiteral("01/03/2026"));
    window.findChild<MaskedDateEdit*>(QStringLiteral("MaskEdit2"))
        ->setMaskedText(QStringLiteral("31/03/2026"));
    QElapsedTimer clock;
    double seconds = 0;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* preview = qobject_cast<PrintPreview*>(w); preview && preview->isVisible()) {
                if (!until(*preview))
                    return;
                poll.stop();
                seconds = clock.nsecsElapsed() / 1e9;
                if (stalls)
                    stalls->stop();
                preview->reject();
                return;
            }
        }
    });
    poll.start();
    if (stalls)
        stalls->start();
    clock.start();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btImprimir")), Qt::LeftButton);
    return seconds;
}

// The page as the guard sees it: painting it draws its texts and decodes its photographs.
void paintPage(PrintPreview& preview)
{
    benchmark::DoNotOptimize(preview.findChild<QWidget*>(QStringLiteral("pageView"))->grab());
}

// "N de M" once the page count is final ("N de M…" while pages are still being laid out).
bool countFinal(PrintPreview& preview)
{
    return !preview.findChild<QLabel*>(QStringLiteral("pageLabel"))->text().endsWith(QChar(0x2026));
}

void BM_ImprimirToFirstPage(benchmark::State& state)
{
    month(int(state.range(0)));
    RecordingMessages messages;
    for (auto _ : state)
        state.SetIterationTime(pressImprimir([](PrintPreview& preview) {
            paintPage(preview);
            return true;
        }));
}
BENCHMARK(BM_ImprimirToFirstPage)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Two stall figures: from the press (the query's open, the first page laid out and the
// preview built and painted count too) and from the first page painted on (pagination
// alone).
void BM_ImprimirToFinalPageCount(benchmark::State& state)
{
    month(int(state.range(0)));
    RecordingMessages messages;
    StallMonitor stalls;
    StallMonitor paginating;
    double longest = 0;
    double longestPaginating = 0;
    for (auto _ : state) {
        bool painted = false;
        state.SetIterationTime(pressImprimir(
            [&](PrintPreview& preview) {
                if (!painted) {
                    paintPage(preview);
                    painted = true;
                    paginating.start();
                }
                if (!countFinal(preview))
                    return false;
                paginating.stop();
                return true;
            },
            &stalls));
        longest = std::max(longest, stalls.longestMs());
        longestPaginating = std::max(longestPaginating, paginating.longestMs());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["stall_after_page1_ms"] = longestPaginating;
}
BENCHMARK(BM_ImprimirToFinalPageCount)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ImprimirThenEndToLastPage(benchmark::State& state)
{
    month(int(state.range(0)));
    RecordingMessages messages;
    for (auto _ : state) {
        bool pressed = false;
        state.SetIterationTime(pressImprimir([&](PrintPreview& preview) {
            if (!pressed) {
                // The action End is the shortcut of, so no window focus is needed.
                preview.findChild<QAction*>(QStringLiteral("actionUltima"))->trigger();
                pressed = true;
            }
            if (!countFinal(preview) || preview.currentPage() + 1 < preview.document().pageCount())
                return false;
            paintPage(preview);
            return true;
        }));
    }
}
BENCHMARK(BM_ImprimirThenEndToLastPage)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// "Salvar" in the preview once its page count is final, to the PDF written.
void BM_SavePdfFromPreview(benchmark::State& state)
{
    const Month& m = month(int(state.range(0)));
    RecordingMessages messages;
    ScriptedReportDialogs dialogs;
    QTemporaryDir dir;
    dialogs.nextFileName = dir.filePath(QStringLiteral("Report.pdf"));
    StallMonitor stalls;
    double longest = 0;
    for (auto _ : state) {
        double seconds = 0;
        pressImprimir([&](PrintPreview& preview) {
            if (!countFinal(preview))
                return false;
            QElapsedTimer clock;
            clock.start();
            stalls.start();
            preview.save();
            stalls.stop();
            seconds = clock.nsecsElapsed() / 1e9;
            return true;
        });
        state.SetIterationTime(seconds);
        longest = std::max(longest, stalls.longestMs());
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["pdf_MB"] = double(QFileInfo(dialogs.nextFileName).size()) / 1e6;
    state.counters["photos_MB"] = double(m.photoBytes) / 1e6;
}
BENCHMARK(BM_SavePdfFromPreview)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Peak memory growth of a guard's round in the window: "Imprimir", the page count final,
// the PDF saved, the preview closed.
void BM_PeakMemoryOfARound(benchmark::State& state)
{
    month(int(state.range(0)));
    RecordingMessages messages;
    ScriptedReportDialogs dialogs;
    QTemporaryDir dir;
    dialogs.nextFileName = dir.filePath(QStringLiteral("Report.pdf"));
    for (auto _ : state) {
        DM->qryVisitasPorData.close();
        const PeakMemory peak;
        pressImprimir([&](PrintPreview& preview) {
            if (!countFinal(preview))
                return false;
            preview.save();
            return true;
        });
        state.counters["peak_growth_MB"] = peak.growthMb();
    }
}
BENCHMARK(BM_PeakMemoryOfARound)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv, [] {
        current().reset();
        DM = nullptr;
    });
}
