#include "labels/LabelDestination.h"
#include "labels/ZebraLabel.h"
#include "tests/common/LoopbackListener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

const QByteArray kLabel = ZebraLabel{QStringLiteral("JOSÉ CONCEIÇÃO"), QStringLiteral("4711"),
                                     QStringLiteral("PORTARIA"), QStringLiteral("11/12/2026")}
                              .bytes();

// Runs `send` and returns its error text ("" on success) and how long it took.
std::pair<std::string, std::chrono::milliseconds> timedSend(const QString& destination,
                                                            std::chrono::milliseconds deadline)
{
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
        LabelDestination::send(destination, kLabel, deadline);
    } catch (const std::runtime_error& e) {
        error = e.what();
        if (error.empty())
            error = "(empty message)";
    }
    return {error,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The label's destination for a listener's port.
QString urlOf(const LoopbackListener& listener)
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(listener.port());
}

TEST(LabelDestination, EachLabelReplacesTheEarlierOneInAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("etiqueta.zpl"));
    LabelDestination::send(path, QByteArray(4000, 'W'), 1s);
    LabelDestination::send(path, kLabel, 1s);
    EXPECT_EQ(readFile(path), kLabel);
    EXPECT_NO_THROW(LabelDestination::send(QStringLiteral("/dev/null"), kLabel, 1s));
}

TEST(LabelDestination, UnwritableDestinationsThrowNamingThemAndLeaveNothingOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString destinations[] = {
        QString(),                                          // PortaEtiqueta not configured
        dir.path(),                                         // a directory
        dir.filePath(QStringLiteral("sem-pasta/etiqueta")), // a missing folder
        QStringLiteral("/dev/full"),                        // opens, but every write fails
        QStringLiteral("tcp://"),                           // no host
        QStringLiteral("tcp://127.0.0.1:99999"),            // no such port
        QStringLiteral("cups:"),                            // no queue
    };
    const int before = openDescriptors();
    for (const QString& destination : destinations) {
        const auto [error, took] = timedSend(destination, 2s);
        EXPECT_NE(error.find('"' + destination.toStdString() + '"'), std::string::npos)
            << destination.toStdString() << ": " << error;
        EXPECT_LT(took, 1s) << destination.toStdString();
        EXPECT_EQ(openDescriptors(), before) << destination.toStdString();
    }
}

// A blocking open of a FIFO nobody reads (a printer port whose printer is off) used to
// hang the desk for good.
TEST(LabelDestination, FifoNobodyReadsEndsAtTheDeadlineAndTheNextLabelArrivesOnceItIsRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("zebra"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const auto [error, took] = timedSend(fifo, 700ms);
    EXPECT_NE(error.find("não recebeu a etiqueta"), std::string::npos) << error;
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 3s);

    // The printer is back: a reader appears a moment after the label is sent.
    QByteArray received;
    std::thread reader([&] {
        std::this_thread::sleep_for(200ms);
        QFile in(fifo);
        if (in.open(QIODevice::ReadOnly))
            received = in.readAll();
    });
    const auto [again, tookAgain] = timedSend(fifo, 5s);
    reader.join();
    EXPECT_EQ(again, "");
    EXPECT_EQ(received, kLabel);
}

TEST(LabelDestination, FullFifoWhoseReaderNeverReadsEndsAtTheDeadline)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("zebra"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const Fd reader(::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);
    {
        // Fill the pipe to the brim, as a printer that stopped reading would leave it.
        const Fd writer(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(writer.get(), 0);
        const QByteArray chunk(4096, 'x');
        while (::write(writer.get(), chunk.constData(), size_t(chunk.size())) > 0) {
        }
    }
    const auto [error, took] = timedSend(fifo, 500ms);
    EXPECT_NE(error.find("não recebeu a etiqueta"), std::string::npos) << error;
    EXPECT_LT(took, 3s);
}

TEST(LabelDestination, RawPortReceivesExactlyTheLabel)
{
    LoopbackListener listener;
    QByteArray received;
    std::thread printer([&] {
        const Fd client(::accept(listener.fd(), nullptr, nullptr));
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(client.get(), buffer, sizeof buffer)) > 0)
            received.append(buffer, got);
    });
    const auto [error, took] = timedSend(urlOf(listener), 5s);
    printer.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(received, kLabel);
}

TEST(LabelDestination, RawPortThatNeverReadsOrIsClosedGivesAnErrorWithinTheDeadline)
{
    {
        LoopbackListener listener;
        std::thread printer([&] {
            const Fd client(::accept(listener.fd(), nullptr, nullptr));
            std::this_thread::sleep_for(2s); // holds the connection, reads nothing
        });
        const auto [error, took] = timedSend(urlOf(listener), 700ms);
        printer.join();
        EXPECT_NE(error.find("não recebeu a etiqueta"), std::string::npos) << error;
        EXPECT_LT(took, 1500ms);
    }
    int closedPort;
    {
        LoopbackListener gone;
        closedPort = gone.port();
    }
    const auto [error, took] = timedSend(QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort), 700ms);
    EXPECT_NE(error.find("Não foi possível conectar"), std::string::npos) << error;
    EXPECT_LT(took, 700ms);
}

} // namespace
