#pragma once

#include <functional>

// The common start of the window benchmarks: offscreen unless a display is asked for,
// one QApplication, Brazilian regional formats, then every benchmark the command line
// selects. beforeExit runs while the application still exists, so data modules and
// windows the benchmarks kept can be torn down in order.
int runWindowBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {});
