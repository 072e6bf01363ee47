// Labels through a print server queue, against the private scheduler of
// scripts/cups-test-server.sh (CUPS_SERVER, VEXORIN_CUPS_HOME). Skips without one,
// unless VEXORIN_REQUIRE_SERVER or CI is set.
#include "labels/LabelDestination.h"
#include "labels/ZebraLabel.h"
#include "tests/common/LoopbackListener.h"
#include "tests/common/TestPrintServer.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cups/cups.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The one label sent in every test. Its fields include accented letters and a '>'.
const QByteArray kLabel = ZebraLabel{QStringLiteral("JOSÉ CONCEIÇÃO"), QStringLiteral("AB-12>3"),
                                     QStringLiteral("PORTARIA"), QStringLiteral("11/12/2026")}
                              .bytes();

// Returns true only if the program finishes within 30 s, exits normally and returns 0; a timeout
// or a crash counts as failure.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Returns the runtime_error text, or an empty string when send succeeds, so comparing with ""
// checks that the label went out.
std::string errorOf(const QString& destination, std::chrono::milliseconds deadline)
{
    try {
        LabelDestination::send(destination, kLabel, deadline);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

class CupsLabel : public ::testing::Test
{
protected:
    // REQUIRE_PRINT_SERVER runs before any queue is made. m_home is kept for the thaw script in
    // the stall test.
    void SetUp() override
    {
        REQUIRE_PRINT_SERVER();
        m_home = TestPrintServer::home();
    }

    static QString makeQueue(const QString& name, const QString& device = {}, const QStringList& options = {})
    {
        return TestPrintServer::makeQueue(name, device, options);
    }
    // lpstat -o lists each job as the queue name, a dash and a number, so finding "queue-" in the
    // output means a job is still there.
    bool hasJobs(const QString& queue)
    {
        QProcess lpstat;
        lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue});
        EXPECT_TRUE(lpstat.waitForFinished(30'000));
        return lpstat.readAllStandardOutput().contains(queue.toUtf8() + "-");
    }
    static QString output(const QString& name) { return TestPrintServer::output(name); }

    QString m_home;
};

TEST_F(CupsLabel, RawJobDeliversExactlyTheLabel)
{
    const QString queue = makeQueue(QStringLiteral("zebra"));
    EXPECT_EQ(errorOf(QStringLiteral("cups:") + queue, 10s), "");
    QByteArray arrived;
    // Polls up to 100 times at 100 ms, about 10 s, until the queue's output file holds at least
    // the label's size. The file is written by the server after send returns.
    for (int i = 0; i < 100 && arrived.size() < kLabel.size(); ++i) {
        QThread::msleep(100);
        QFile file(output(queue));
        if (file.open(QIODevice::ReadOnly))
            arrived = file.readAll();
    }
    EXPECT_EQ(arrived, kLabel);
}

TEST_F(CupsLabel, MissingStoppedOrRejectingQueueSaysSo)
{
    const QString stopped = makeQueue(QStringLiteral("zebra-parada"));
    ASSERT_TRUE(run(QStringLiteral("cupsdisable"), {stopped}));
    const QString rejecting = makeQueue(QStringLiteral("zebra-recusando"));
    ASSERT_TRUE(run(QStringLiteral("cupsreject"), {rejecting}));

    const struct
    {
        QString queue;
        const char* says;
    } cases[] = {
        {QStringLiteral("nao-existe"), "não existe"},
        {stopped, "está parada"},
        {rejecting, "recusando trabalhos"},
    };
    // Each error must contain both the reason for the refusal and the queue's name.
    for (const auto& c : cases) {
        const std::string error = errorOf(QStringLiteral("cups:") + c.queue, 10s);
        EXPECT_NE(error.find(c.says), std::string::npos) << c.queue.toStdString() << ": " << error;
        EXPECT_NE(error.find(c.queue.toStdString()), std::string::npos) << error;
    }
    // The stopped queue was only asked, never given a job.
    EXPECT_FALSE(QFile::exists(output(stopped)));
}

// A label the server queued counted as printed even when the printer then stopped on it
// or aborted it; one left in a stopped queue would come out hours later.
TEST_F(CupsLabel, PrinterThatStopsOrAbortsOnTheLabelIsAnErrorAndNothingIsLeftQueued)
{
    const QString stops = makeQueue(QStringLiteral("zebra-sem-papel"), QStringLiteral("fail:/stop/zebra"));
    // The abort-job error policy makes the server abort the failing job instead of stopping the
    // queue, giving the second kind of failure.
    const QString aborts = makeQueue(QStringLiteral("zebra-interrompe"), QStringLiteral("fail:/zebra"),
                                     {QStringLiteral("printer-error-policy=abort-job")});
    const struct
    {
        QString queue;
        std::vector<std::string> says;
    } cases[] = {
        {stops, {"parou", "Sem papel", "nada foi impresso"}},
        {aborts, {"interrompeu o trabalho", "Sem papel"}},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const std::string error = errorOf(QStringLiteral("cups:") + c.queue, LabelDestination::kDeadline);
        // The failure must be reported before the deadline runs out, not when it ends.
        EXPECT_LT(std::chrono::steady_clock::now() - start, LabelDestination::kDeadline);
        for (const std::string& part : c.says)
            EXPECT_NE(error.find(part), std::string::npos) << c.queue.toStdString() << ": " << error;
        EXPECT_NE(error.find(c.queue.toStdString()), std::string::npos) << error;
        // No job may stay in the queue, where it could print later.
        EXPECT_FALSE(hasJobs(c.queue)) << c.queue.toStdString();
    }
}

// A server that stops answering once it has the label has not said it printed.
TEST_F(CupsLabel, ServerSilentAfterTakingTheLabelIsAnErrorWithinTheDeadline)
{
    const QString script = QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/cups-test-server.sh");
    const QString queue = makeQueue(QStringLiteral("zebra-cala"), QStringLiteral("stall:/zebra"));
    // Its destructor runs the script's thaw on the server home when the test's scope ends.
    struct Thaw
    {
        QString script, home;
        ~Thaw() { run(script, {QStringLiteral("thaw"), home}); }
    } thaw{script, m_home};
    const auto start = std::chrono::steady_clock::now();
    const std::string error = errorOf(QStringLiteral("cups:") + queue, LabelDestination::kDeadline);
    // One second past the deadline is allowed for the call to return.
    EXPECT_LT(std::chrono::steady_clock::now() - start, LabelDestination::kDeadline + 1s) << error;
    EXPECT_NE(error.find("não informou se ele foi impresso"), std::string::npos) << error;
    EXPECT_NE(error.find(queue.toStdString()), std::string::npos) << error;
}

// A print server that is gone or hangs must not be taken for one that printed.
TEST_F(CupsLabel, ServerGoneOrHungEndsInAnErrorWithinTheDeadline)
{
    LoopbackListener listener;
    // cupsSetServer below points the CUPS client at this listener instead of CUPS_SERVER until it
    // is reset at the end.
    const QByteArray hung = listener.hostAndPort();

    // Accepts and never answers.
    cupsSetServer(hung.constData());
    auto start = std::chrono::steady_clock::now();
    std::string error = errorOf(QStringLiteral("cups:zebra"), 1500ms);
    EXPECT_NE(error.find("não respondeu"), std::string::npos) << error;
    // With a 1500 ms deadline, each failure must arrive within 4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);

    listener.close(); // now nothing listens there
    start = std::chrono::steady_clock::now();
    error = errorOf(QStringLiteral("cups:zebra"), 1500ms);
    EXPECT_NE(error.find("Não foi possível falar com o servidor de impressão"), std::string::npos) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    cupsSetServer(nullptr); // back to CUPS_SERVER
}

} // namespace
