#pragma once

#include <QString>

// The private Firebird server of the test run, started by scripts/firebird-test-server.sh,
// which writes where it is into the environment (VEXORIN_TEST_SERVER and friends).
class TestServer
{
public:
    // True when the environment names a server and it answers with its SYSDBA password.
    // Probed once per process.
    static bool available();
    // Why available() is false, for the skip or failure message.
    static QString unavailableReason();
    // When CI runs (CI=true, or VEXORIN_REQUIRE_SERVER set), a missing server is a failure.
    static bool required();

    // "127.0.0.1/PORT": the connection's server parameter.
    static QString address();
    static QString password();
    // A folder where the server may create databases.
    static QString databaseFolder();

    // SIGKILLs the server and returns once it is gone; throws when it cannot.
    static void kill();
    // Starts it again on the same port and returns once it answers; throws when it cannot.
    static void start();
    // SIGSTOPs the server (it stops answering, its sockets stay open) and SIGCONTs it.
    static void freeze();
    static void thaw();
};

// gtest, in a test or its SetUp: skips without a server, or fails when one is required.
#define REQUIRE_FIREBIRD_SERVER()                                                                            \
    do {                                                                                                     \
        if (!TestServer::available()) {                                                                      \
            if (TestServer::required())                                                                      \
                GTEST_FAIL() << TestServer::unavailableReason().toStdString();                               \
            GTEST_SKIP() << TestServer::unavailableReason().toStdString();                                   \
        }                                                                                                    \
    } while (0)
