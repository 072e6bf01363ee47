/*
 * Finds and controls the private Firebird server used by a test run. The server's address,
 * password and database folder come from environment variables. Whether the server answers is
 * probed once per process by running isql-fb against it, and the result and its reason are cached
 * in a function-local static that available() and unavailableReason() both read. kill, start,
 * freeze and thaw each run the control script with a command word and the server's home folder.
 * They throw when the script fails, exits non-zero or takes longer than a minute.
 */
#include "tests/common/TestServer.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <stdexcept>

namespace {

// qEnvironmentVariable gives an empty string for an unset variable, so every getter below treats
// unset and empty alike.
QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// Trims and lowercases first, so " TRUE " counts as true. Empty text, "0", "false" and "no" are
// false, and every other text is true.
bool truthy(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return !v.isEmpty() && v != QLatin1String("0") && v != QLatin1String("false") && v != QLatin1String("no");
}

// Either ok with an empty reason, or not ok with the text that a skip or failure message shows.
struct Probe
{
    bool ok = false;
    QString reason;
};

// Any answer from the server, even "no such file", means it is there with our password.
Probe probe()
{
    // Without an address there is nothing to connect to, so no process is started.
    if (TestServer::address().isEmpty())
        return {false,
                QStringLiteral("VEXORIN_TEST_SERVER is not set: no private Firebird server was started "
                               "(scripts/firebird-test-server.sh start)")};
    QProcess p;
    // Logs in as SYSDBA to none.fdb in the database folder; the target is written as address,
    // colon, path.
    p.start(QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
             QStringLiteral("-password"), TestServer::password(),
             TestServer::address() + QLatin1Char(':') + TestServer::databaseFolder() +
                 QStringLiteral("/none.fdb")});
    // isql-fb reads commands from stdin. QUIT ends the session, and closing the write channel
    // sends end of file, so the process exits instead of waiting for input.
    p.write("QUIT;\n");
    p.closeWriteChannel();
    // Fifteen seconds. A frozen or unreachable server can leave isql-fb hanging, and that counts
    // as unavailable.
    if (!p.waitForFinished(15000))
        return {false, QStringLiteral("isql-fb did not answer about the server at ") + TestServer::address()};
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // Only a network failure, a refused login or a crash of isql-fb mark the server unavailable.
    // Any other error text still shows that the server answered.
    if (err.contains(QLatin1String("Unable to complete network request")) ||
        err.contains(QLatin1String("user name and password")) || p.exitStatus() != QProcess::NormalExit)
        return {false, QStringLiteral("the Firebird server at %1 does not answer: %2")
                           .arg(TestServer::address(), err.trimmed())};
    return {true, {}};
}

const Probe& cachedProbe()
{
    // A function-local static is initialised only once, even with several threads. Later calls
    // reuse the first result, so a server killed later in the run is not noticed here.
    static const Probe result = probe();
    return result;
}

void runScript(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/firebird-test-server.sh"),
            {command, env("VEXORIN_TEST_SERVER_HOME")});
    // Each command gets a minute. The script's stderr is put into the exception text.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("firebird-test-server.sh " + command.toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
}

} // namespace

bool TestServer::available()
{
    // Both getters read the same cached probe, so the reason always belongs to the ok flag it came
    // with.
    return cachedProbe().ok;
}

QString TestServer::unavailableReason()
{
    return cachedProbe().reason;
}

bool TestServer::required()
{
    // Either variable alone is enough to turn a missing server into a failure.
    return truthy(env("CI")) || truthy(env("VEXORIN_REQUIRE_SERVER"));
}

QString TestServer::address()
{
    return env("VEXORIN_TEST_SERVER");
}

QString TestServer::password()
{
    const QString p = env("VEXORIN_TEST_SERVER_PASSWORD");
    // An unset or empty variable falls back to a built-in default password.
    return p.isEmpty() ? QStringLiteral("plumtower") : p;
}

QString TestServer::databaseFolder()
{
    return env("VEXORIN_TEST_SERVER_DIR");
}

void TestServer::kill()
{
    runScript(QStringLiteral("kill"));
}

// The script's command for starting the server again is called resume.
void TestServer::start()
{
    runScript(QStringLiteral("resume"));
}

void TestServer::freeze()
{
    runScript(QStringLiteral("freeze"));
}

void TestServer::thaw()
{
    runScript(QStringLiteral("thaw"));
}
