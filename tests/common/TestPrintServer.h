#pragma once

#include "tests/common/TestServer.h"

#include <QString>
#include <QtGlobal>

// The private print server of the test run, started by scripts/cups-test-server.sh, which
// writes where it is into the environment (CUPS_SERVER, VEXORIN_CUPS_HOME).
namespace TestPrintServer {

// Its folder (queues write what they receive under out/); empty without a server.
inline QString home()
{
    return qEnvironmentVariableIsEmpty("CUPS_SERVER") ? QString() : qEnvironmentVariable("VEXORIN_CUPS_HOME");
}

} // namespace TestPrintServer

// gtest, in a test or its SetUp: skips without a print server, or fails when the run
// requires its servers (as for the Firebird one).
#define REQUIRE_PRINT_SERVER()                                                                               \
    do {                                                                                                     \
        if (TestPrintServer::home().isEmpty()) {                                                             \
            if (TestServer::required())                                                                      \
                GTEST_FAIL() << "no private print server: eval \"$(scripts/cups-test-server.sh start)\"";    \
            GTEST_SKIP() << "no private print server (scripts/cups-test-server.sh)";                         \
        }                                                                                                    \
    } while (0)
