// What the guard waits for: from a press of "Imprimir" in the reports window to the
// preview showing the first page of a busy month's period report (1,000 visits, each
// visitor with a 640 × 480 photograph), on an embedded database; and the same for the
// last page, reached with End.
#include "BenchSupport.h"
#include "data/TDM.h"
#include "reports/TForm_Relatorios.h"
#include "tests/common/RecordingMessages.h"
#include "tests/common/TestDatabase.h"
#include "widgets/MaskedDateEdit.h"
#include "widgets/PrintPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

constexpr int kVisits = 1000;

QImage photograph(int seed)
{
    QImage image(640, 480, QImage::Format_RGB888);
    image.fill(QColor::fromHsv((seed * 37) % 360, 90, 200));
    QPainter painter(&image);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv((seed + i * 53) % 360, 160, 120 + (i * 7) % 120));
        painter.drawEllipse(QPointF((seed * 13 + i * 97) % 640, (seed * 7 + i * 61) % 480), 10 + i % 30,
                            8 + i % 25);
    }
    return image;
}

struct Month
{
    Month()
    {
        dm = std::make_unique<TDM>();
        dm->FDConn.setParams(database.params());
        DM = dm.get();
        storeMonthOfVisits(*dm, kVisits, photograph);
        dm->qryLocalidades.open();
    }

    TestDatabase database;
    std::unique_ptr<TDM> dm;
};

Month& month()
{
    static Month m;
    return m;
}

// Presses "Imprimir" and returns the seconds until `shown` has run on the open
// preview, which it then closes.
double pressImprimir(const std::function<void(PrintPreview&)>& shown)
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
                poll.stop();
                shown(*preview);
                seconds = clock.nsecsElapsed() / 1e9;
                preview->reject();
                return;
            }
        }
    });
    poll.start();
    clock.start();
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btImprimir")), Qt::LeftButton);
    return seconds;
}

// The page as the guard sees it: painting it draws its texts and decodes its photographs.
void paintPage(PrintPreview& preview)
{
    benchmark::DoNotOptimize(preview.findChild<QWidget*>(QStringLiteral("pageView"))->grab());
}

void BM_ImprimirToFirstPage(benchmark::State& state)
{
    month();
    RecordingMessages messages;
    for (auto _ : state)
        state.SetIterationTime(pressImprimir(paintPage));
}
BENCHMARK(BM_ImprimirToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImprimirThenEndToLastPage(benchmark::State& state)
{
    month();
    RecordingMessages messages;
    for (auto _ : state)
        state.SetIterationTime(pressImprimir([](PrintPreview& preview) {
            QTest::keyClick(preview.focusWidget(), Qt::Key_End);
            paintPage(preview);
        }));
}
BENCHMARK(BM_ImprimirThenEndToLastPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv, [] {
        month().dm.reset();
        DM = nullptr;
    });
}
