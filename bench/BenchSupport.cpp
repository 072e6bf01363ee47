/*
 * Shared scaffolding for the window and report benchmarks: a start-up routine that builds the Qt
 * application before running the selected benchmarks, a filler that stores a month of visits with
 * distinct photographs, a disk cache that keeps that database between runs, and two meters.
 * StallMonitor records the longest gap between event-loop turns between start() and stop().
 * PeakMemory takes its baseline when constructed, so it must be built just before the measured
 * work and read with growthMb() after it.
 */
#include "BenchSupport.h"

#include "config/RegionalFormats.h"
#include "data/PreparedStatement.h"
#include "data/TDM.h"
#include "imaging/Jpeg.h"

#include "tests/common/TestDatabase.h"
#include "tests/common/TestServer.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTime>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <fstream>
#include <string>

int runWindowBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit)
{
    // An explicit QT_QPA_PLATFORM from the environment is kept, so a real display can still be
    // asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application must exist before any benchmark creates widgets, and it lives until this
    // function returns, after beforeExit.
    QApplication app(argc, argv);
    RegionalFormats::setCurrent(RegionalFormats::brazilian());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit)
        beforeExit();
    return 0;
}

qint64 storeMonthOfVisits(TDM& dm, int visits, const std::function<QImage(int)>& photograph)
{
    db::PreparedStatement visitor(
        dm.FDConn, QStringLiteral("INSERT INTO VISITANTES (CPF, NOME, EMPRESA, ID_LOCAL_VISITADO, FOTO, OBS) "
                                  "VALUES (?, ?, 'CONSTRUTORA ALFA LTDA', 1, ?, 'ENTREGA DE MATERIAL')"));
    db::PreparedStatement visit(
        dm.FDConn, QStringLiteral("INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, VISITADO, DATA_VISITA, "
                                  "HORA_VISITA, CRACHA, SITUACAO_CRACHA, PORTARIA) VALUES (?, ?, "
                                  "'CARLOS', ?, ?, ?, 'ABERTO', 'PORTARIA NORTE')"));
    qint64 photoBytes = 0;
    for (int i = 0; i < visits; ++i) {
        // Document numbers are "5" followed by the index padded to eight digits: index 42 gives
        // "500000042", so every visitor is distinct.
        const QString cpf = QStringLiteral("5%1").arg(i, 8, 10, QLatin1Char('0'));
        const QByteArray photo = Jpeg::encode(photograph(i), 80);
        photoBytes += photo.size();
        visitor.run({cpf, QStringLiteral("VISITANTE %1 DA SILVA").arg(i + 1), photo});
        // Locality cycles 1..6, day cycles March 1..31, and the hour advances once per 31 visits
        // within 7..18. Index 40 gives locality 5, March 10, 08:40, badge 41.
        visit.run({cpf, 1 + i % 6, QDate(2026, 3, 1 + i % 31), QTime(7 + (i / 31) % 12, i % 60), i + 1});
    }
    return photoBytes;
}

QImage benchPhotograph(int seed)
{
    QImage image(640, 480, QImage::Format_RGB888);
    QPainter painter(&image);
    QLinearGradient background(0, 0, 640, 480);
    // A hue step of 37 degrees between seeds gives neighbouring visitors clearly different
    // backgrounds.
    background.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 90, 220));
    background.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 140, 90));
    painter.fillRect(image.rect(), background);
    // Seeding from the visitor number makes each picture reproducible from run to run.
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

db::ConnectionParams cachedMonthOfVisits(int visits, qint64* photoBytes)
{
    const QDir folder(QStringLiteral("/tmp/vexorin-bench/%1").arg(visits));
    db::ConnectionParams params;
    params.database = folder.filePath(QStringLiteral("VEXORIN.FDB"));
    params.userName = QStringLiteral("SYSDBA");
    params.password = TestServer::password();
    params.characterSet = QStringLiteral("WIN1252");
    // The mark is written last: a run stopped while storing leaves no half database behind.
    QFile mark(folder.filePath(QStringLiteral("photo-bytes")));
    // A missing mark means no complete database: the folder is wiped and everything is rebuilt.
    if (!mark.open(QIODevice::ReadOnly)) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder.path());
        createDatabase(params.database, true);
        TDM dm;
        dm.FDConn.setParams(params);
        const qint64 bytes = storeMonthOfVisits(dm, visits, benchPhotograph);
        if (!mark.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write " + mark.fileName().toStdString());
        mark.write(QByteArray::number(bytes));
        mark.close();
        // Reopened for reading so the readAll below returns the byte count just written, as on a
        // cached run.
        mark.open(QIODevice::ReadOnly);
    }
    if (photoBytes)
        *photoBytes = mark.readAll().toLongLong();
    return params;
}

StallMonitor::StallMonitor()
{
    m_timer.setInterval(10);
    m_timer.setTimerType(Qt::PreciseTimer);
    // Each tick keeps the largest gap between consecutive ticks; a tick delayed by busy work shows
    // up as a long gap.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_last);
        m_last = now;
    });
}

void StallMonitor::start()
{
    m_longestNs = 0;
    // The clock restarts at zero, so m_last = 0 marks this moment as the previous turn.
    m_clock.start();
    m_last = 0;
    m_timer.start();
}

void StallMonitor::stop()
{
    // The wait since the last turn counts too: the work may have ended inside it.
    const qint64 now = m_clock.nsecsElapsed();
    m_longestNs = std::max(m_longestNs, now - m_last);
    m_timer.stop();
}

namespace {

long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

} // namespace

PeakMemory::PeakMemory()
{
    // Freed heap is handed back to the system first, so the baseline below is not inflated by
    // memory a previous benchmark released.
    malloc_trim(0);
    {
        // Writing to clear_refs resets the kernel's VmHWM peak, so growthMb sees only peaks
        // reached after this point.
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    m_before = statusKb("VmRSS:");
}

double PeakMemory::growthMb() const
{
    // Both figures are in kB: the peak since construction minus the resident size at construction,
    // converted to MB.
    return double(statusKb("VmHWM:") - m_before) / 1024;
}
