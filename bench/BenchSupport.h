#pragma once

#include <QImage>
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
