#include "app/RunDesk.h"
#include "app/Version.h"

#include <cstdio>
#include <cstring>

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
