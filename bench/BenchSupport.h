#pragma once

#include "data/Connection.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QtGlobal>

#include <functional>

class TDM;

// The common start of the window benchmarks: offscreen unless a display is asked for,
// one QApplication, Brazilian regional formats, then every benchmark the command line
// selects. beforeExit runs while the application still exists, so data modules and
// windows the benchmarks kept can be torn down in order.
int runWindowBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {});

// A month of March 2026 for the report benchmarks: one visitor per visit, each with its
// own photograph, spread over the days and the six localities. Returns the photographs'
// total size in bytes.
qint64 storeMonthOfVisits(TDM& dm, int visits, const std::function<QImage(int)>& photograph);

// A photograph-like 640 × 480 picture, different for every visitor so nothing can be
// shared: about 30 KB as JPEG.
QImage benchPhotograph(int seed);

// An embedded database holding storeMonthOfVisits(visits, benchPhotograph), built once and
// kept under /tmp/vexorin-bench/<visits>/ for later runs (ten thousand visits with
// photographs take minutes to store). photoBytes receives the photographs' total size.
db::ConnectionParams cachedMonthOfVisits(int visits, qint64* photoBytes = nullptr);

// The window thread's longest wait: a 10 ms timer on it notes the longest gap between
// two of its turns while the monitor runs.
class StallMonitor
{
public:
    StallMonitor();
    void start();
    void stop();
    double longestMs() const { return m_longestNs / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestNs = 0;
};

// Peak resident memory from here on: the kernel's high-water mark is reset and freed heap
// is returned first, so the figure is the caller's own.
class PeakMemory
{
public:
    PeakMemory();
    double growthMb() const;

private:
    long m_before = 0;
};
