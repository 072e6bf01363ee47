#include "app/RunDesk.h"
#include "app/TerminationSignal.h"
#include "app/Version.h"

#include <cstdio>
#include <cstring>

namespace {

// Run by the dynamic loader before any library's initialiser: the earliest a signal can
// be held, and before anything can start a thread (every thread started later holds them
// too). Only the loading itself comes before.
void holdEarly(int, char**, char**)
{
    holdTerminationSignals();
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const preinit)(int, char**, char**) = holdEarly;

} // namespace

int main(int argc, char** argv)
{
    // Answered before any window or database: administrators and packaging ask it
    // where there is no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vexorin %s\n", VEXORIN_VERSION);
        return 0;
    }
    return runDesk(argc, argv);
}
