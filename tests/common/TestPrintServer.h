#pragma once

#include "tests/common/TestServer.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

// The private print server of the test run, started by scripts/cups-test-server.sh, which
// writes where it is into the environment (CUPS_SERVER, VEXORIN_CUPS_HOME).
namespace TestPrintServer {

// Its folder (queues write what they receive under out/); empty without a server.
inline QString home()
{
    return qEnvironmentVariableIsEmpty("CUPS_SERVER") ? QString() : qEnvironmentVariable("VEXORIN_CUPS_HOME");
}

// Where the capture printer of queue `name` appends what it receives.
inline QString output(const QString& name, const QString& serverHome = home())
{
    return serverHome + QStringLiteral("/out/") + name;
}

// A raw queue whose printer appends each job, once per copy, to output(name), or one with
// another device (fail:/... or stall:/... of the test server) and options. A queue of that
// name left by an earlier run goes first, with its jobs. On the server CUPS_SERVER names,
// whose folder is `serverHome`.
inline QString makeQueue(const QString& name, QString device = {}, const QStringList& options = {},
                         const QString& serverHome = home())
{
    const auto lpadmin = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("lpadmin"), arguments);
        return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    QFile::remove(output(name, serverHome));
    lpadmin({QStringLiteral("-x"), name});
    if (device.isEmpty())
        device = QStringLiteral("capture:") + output(name, serverHome);
    QStringList arguments{QStringLiteral("-p"), name,   QStringLiteral("-E"),
                          QStringLiteral("-v"), device, QStringLiteral("-m"),
                          QStringLiteral("raw")};
    for (const QString& option : options)
        arguments << QStringLiteral("-o") << option;
    EXPECT_TRUE(lpadmin(arguments)) << name.toStdString();
    return name;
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
