#include "labels/LabelDestination.h"
#include "labels/ZebraLabel.h"
#include "tests/common/LoopbackListener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Counts the entries of /proc/self/fd. QDir::System keeps the entries that refer to sockets, pipes
// and devices.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

const QByteArray kLabel = ZebraLabel{QStringLiteral("JOSÉ CONCEIÇÃO"), QStringLiteral("4711"),
                                     QStringLiteral("PORTARIA"), QStringLiteral("11/12/2026")}
                              .bytes();

// Runs `send` and returns its error text ("" on success) and how long it took.
std::pair<std::string, std::chrono::milliseconds>
timedSend(const QString& destination, std::chrono::milliseconds deadline, const QByteArray& bytes = kLabel)
{
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
        LabelDestination::send(destination, bytes, deadline);
    } catch (const std::runtime_error& e) {
        error = e.what();
        // Substitutes text for an empty message, so a thrown error can never look like success's
        // "".
        if (error.empty())
            error = "(empty message)";
    }
    return {error,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

// Owns one descriptor and closes it on destruction if it is non-negative. -1 from a failed open or
// accept is held without effect, and copying is deleted so the descriptor is closed only once.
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
    // Always an IPv4 loopback URL with the listener's port.
    return QStringLiteral("tcp://127.0.0.1:%1").arg(listener.port());
}

TEST(LabelDestination, EachLabelReplacesTheEarlierOneInAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("etiqueta.zpl"));
    // A 4000-byte label followed by a short one must leave only the short one, so the file is
    // replaced rather than written over in place.
    LabelDestination::send(path, QByteArray(4000, 'W'), 1s);
    LabelDestination::send(path, kLabel, 1s);
    EXPECT_EQ(readFile(path), kLabel);
    EXPECT_NO_THROW(LabelDestination::send(QStringLiteral("/dev/null"), kLabel, 1s));
}

TEST(LabelDestination, UnwritableDestinationsThrowNamingThemAndLeaveNothingOpen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each destination must be refused with its text quoted in the error, including the empty one;
    // 99999 is beyond the 65535 port range.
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
        // These fail at once, well inside the 2 s deadline.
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

    // With no reader, opening the FIFO cannot complete. send must give up at the deadline: at
    // least 600 ms with a 700 ms deadline, and the message must read "1 segundo".
    const auto [error, took] = timedSend(fifo, 700ms);
    EXPECT_NE(error.find("não recebeu a etiqueta em 1 segundo "), std::string::npos) << error;
    EXPECT_GE(took, 600ms);
    EXPECT_LT(took, 3s);

    // The printer is back: a reader appears a moment after the label is sent.
    QByteArray received;
    // The reader opens 200 ms after send starts, and readAll ends only when the writer closes, so
    // received holds the whole label only if send finished writing and closed.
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
    // The reader is opened first because a non-blocking write-only open of a FIFO with no reader
    // fails.
    const Fd reader(::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0);
    {
        // Fill the pipe to the brim, as a printer that stopped reading would leave it.
        const Fd writer(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_GE(writer.get(), 0);
        const QByteArray chunk(4096, 'x');
        // Writes until write stops succeeding because the pipe buffer is full; the reader never
        // reads, so no room ever frees up.
        while (::write(writer.get(), chunk.constData(), size_t(chunk.size())) > 0) {
        }
    }
    // The reader is still open, so send can open the FIFO but cannot write.
    const auto [error, took] = timedSend(fifo, 500ms);
    EXPECT_NE(error.find("não recebeu a etiqueta"), std::string::npos) << error;
    EXPECT_LT(took, 3s);
}

// Reads what arrives until the sender's end (or until `limit` bytes), as a printer does.
QByteArray readAll(int fd, qsizetype limit = -1)
{
    QByteArray received;
    char buffer[65536];
    ssize_t got;
    // The limit is checked before each read, and the loop ends at end of stream (0) or on an error
    // (-1). A limit of -1 means reading until the end.
    while ((limit < 0 || received.size() < limit) && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        received.append(buffer, got);
    return received;
}

// A printer whose buffer stays full: a receive window of a few kilobytes, so a label
// larger than that is never acknowledged unless the printer reads.
void keepReceiveWindowSmall(const LoopbackListener& listener)
{
    // Set on the listening socket so that the accepted connection starts with the small buffer.
    const int bytes = 4096;
    ASSERT_EQ(::setsockopt(listener.fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes), 0);
}

// Repeats the label until it reaches at least 2,000,000 bytes, far more than a 4096-byte window
// holds, so sending it needs a reader that drains the connection.
const QByteArray kLargeLabel = [] {
    QByteArray label;
    while (label.size() < 2'000'000)
        label += kLabel;
    return label;
}();

TEST(LabelDestination, RawPortReceivesExactlyTheLabel)
{
    LoopbackListener listener;
    QByteArray received;
    // Accepts one connection and reads until the sender closes; received is read only after join.
    std::thread printer([&] {
        const Fd client(::accept(listener.fd(), nullptr, nullptr));
        received = readAll(client.get());
    });
    const auto [error, took] = timedSend(urlOf(listener), 5s);
    printer.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(received, kLabel);
}

// A printer that keeps its port open after printing used to be reported as failed at
// the deadline, and the guard printed the label again.
TEST(LabelDestination, RawPortThatKeepsTheConnectionOpenHasTheLabel)
{
    for (const QByteArray& label : {kLabel, kLargeLabel}) {
        LoopbackListener listener;
        QByteArray received;
        std::mutex mutex; // guards senderDone
        std::condition_variable senderReturned;
        bool senderDone = false;
        std::thread printer([&] {
            const Fd client(::accept(listener.fd(), nullptr, nullptr));
            // Reading stops at the label's size without waiting for a close, and the connection
            // then stays open until send has returned. send must therefore succeed while the peer
            // never closes, within 3 s even for the 2 MB label.
            received = readAll(client.get(), label.size());
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate form returns at once if senderDone was set before the wait began, so a
            // notify sent early is not lost.
            senderReturned.wait(lock, [&] { return senderDone; }); // the port stays open till then
        });
        const auto [error, took] = timedSend(urlOf(listener), 3s, label);
        {
            // The flag is set under the mutex and then notified, so the printer thread cannot
            // check it and miss the change.
            const std::lock_guard<std::mutex> lock(mutex);
            senderDone = true;
        }
        senderReturned.notify_all();
        printer.join();
        EXPECT_EQ(error, "") << label.size();
        EXPECT_EQ(received.size(), label.size());
        EXPECT_TRUE(received == label) << label.size();
    }
}

TEST(LabelDestination, RawPortThatNeverReadsOrIsClosedGivesAnErrorWithinTheDeadline)
{
    {
        LoopbackListener listener;
        keepReceiveWindowSmall(listener);
        std::thread printer([&] {
            const Fd client(::accept(listener.fd(), nullptr, nullptr));
            // The 2 MB label stalls in the small window, so send must give up at its 700 ms
            // deadline; join then waits out the rest of the 2 s.
            std::this_thread::sleep_for(2s); // holds the connection, reads nothing
        });
        const auto [error, took] = timedSend(urlOf(listener), 700ms, kLargeLabel);
        printer.join();
        EXPECT_NE(error.find("não recebeu a etiqueta em 1 segundo "), std::string::npos) << error;
        EXPECT_GE(took, 600ms);
        EXPECT_LT(took, 1500ms);
    }
    // The listener closes at the end of the block, leaving a port where nothing listens. A refused
    // connection must come back before the 700 ms deadline.
    int closedPort;
    {
        LoopbackListener gone;
        closedPort = gone.port();
    }
    const auto [error, took] = timedSend(QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort), 700ms);
    EXPECT_NE(error.find("Não foi possível conectar"), std::string::npos) << error;
    EXPECT_LT(took, 700ms);
}

TEST(LabelDestination, RawPortResetBeforeTakingTheLabelIsAnErrorAtOnce)
{
    LoopbackListener listener;
    keepReceiveWindowSmall(listener);
    std::thread printer([&] {
        const Fd client(::accept(listener.fd(), nullptr, nullptr));
        std::this_thread::sleep_for(300ms);
        // SO_LINGER with a zero timeout makes the close, when client goes out of scope, reset the
        // connection. The error must name the URL and must not be the "não recebeu" deadline
        // message.
        const linger reset{1, 0}; // close sends a reset
        ::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    });
    const auto [error, took] = timedSend(urlOf(listener), 5s, kLargeLabel);
    printer.join();
    EXPECT_NE(error.find('"' + urlOf(listener).toStdString() + '"'), std::string::npos) << error;
    EXPECT_EQ(error.find("não recebeu"), std::string::npos) << error;
    EXPECT_LT(took, 3s);
}

TEST(LabelDestination, RawPortByNameReachesTheListener)
{
    LoopbackListener listener;
    QByteArray received;
    std::thread printer([&] {
        const Fd client(::accept(listener.fd(), nullptr, nullptr));
        received = readAll(client.get());
    });
    // localhost may come first as ::1, where nothing listens: the next address is tried.
    const auto [error, took] = timedSend(QStringLiteral("tcp://localhost:%1").arg(listener.port()), 5s);
    // If send failed, the printer thread is still blocked in accept. Connecting over IPv4 lets
    // accept return so join does not hang.
    if (!error.empty()) {
        const Fd wake(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(listener.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(wake.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    printer.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(received, kLabel);
}

// Qt's URL parser used to send "192.168.0B1.20" to 192.168.1.20: the host is now read
// by the system's rules, where it is no address and no known name.
TEST(LabelDestination, HostThatIsNeitherAnAddressNorAKnownNameIsNamedInTheError)
{
    // The error must quote the host as written and arrive within 3.5 s.
    const auto [error, took] = timedSend(QStringLiteral("tcp://192.168.0B1.20:9100"), 3s);
    EXPECT_NE(error.find("\"192.168.0B1.20\""), std::string::npos) << error;
    EXPECT_LT(took, 3500ms);
}

// A null host means rawPort must refuse the destination; ipv6 is the expected ipv6Literal.
struct RawPortCase
{
    const char* destination;
    const char* host; // nullptr: refused
    const char* port;
    bool ipv6;
};

class RawPortParse : public ::testing::TestWithParam<RawPortCase>
{};

TEST_P(RawPortParse, TakesTheHostAsWrittenAndRefusesAnythingElse)
{
    const RawPortCase& c = GetParam();
    const QString destination = QString::fromUtf8(c.destination);
    if (!c.host) {
        try {
            const auto parsed = LabelDestination::rawPort(destination);
            ADD_FAILURE() << "accepted as " << parsed.host.toStdString() << " port "
                          << parsed.port.toStdString();
        } catch (const std::runtime_error& e) {
            // The refusal text must contain PortaEtiqueta followed by the destination in quotes.
            EXPECT_NE(std::string(e.what()).find("PortaEtiqueta \"" + std::string(c.destination) + '"'),
                      std::string::npos)
                << e.what();
        }
        return;
    }
    const auto parsed = LabelDestination::rawPort(destination);
    EXPECT_EQ(parsed.host.toStdString(), c.host);
    EXPECT_EQ(parsed.port.toStdString(), c.port);
    EXPECT_EQ(parsed.ipv6Literal, c.ipv6);
}

// From these cases, the port defaults to 9100, the scheme is matched without regard to case, and
// IPv6 literals must be bracketed and come back without brackets. A port must be plain digits from
// 1 to 65535. User, query, fragment, path, spaces, non-ASCII hosts, a dotted quad above 255 or
// with five parts, and brackets around anything but an IPv6 address are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawPortParse,
    ::testing::Values(RawPortCase{"tcp://192.168.0.20", "192.168.0.20", "9100", false},
                      RawPortCase{"tcp://192.168.0.20:9101", "192.168.0.20", "9101", false},
                      RawPortCase{"TCP://zebra-portaria.local:65535", "zebra-portaria.local", "65535", false},
                      RawPortCase{"tcp://zebra_1:1", "zebra_1", "1", false},
                      RawPortCase{"tcp://[::1]:9100", "::1", "9100", true},
                      RawPortCase{"tcp://[2001:db8::7]", "2001:db8::7", "9100", true},
                      RawPortCase{"tcp://[::ffff:10.0.0.1]:9100", "::ffff:10.0.0.1", "9100", true},
                      // Left as typed for the resolver, which finds no such address or name.
                      RawPortCase{"tcp://192.168.0B1.20", "192.168.0B1.20", "9100", false},
                      RawPortCase{"tcp://", nullptr, nullptr, false},
                      RawPortCase{"tcp://:9100", nullptr, nullptr, false},
                      RawPortCase{"tcp://+255", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.1.300", nullptr, nullptr, false},
                      RawPortCase{"tcp://10.0.0.1.5", nullptr, nullptr, false},
                      RawPortCase{"tcp://guarda@192.168.0.20", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20?fila=1", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20#a", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20/", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20:9100/ipp", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20:", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20:0", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20:65536", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20:99999", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20:+9100", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20:0x10", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20:9100x", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20:9100:1", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20:9100 ", nullptr, nullptr, false},
                      RawPortCase{"tcp://192.168.0.20 9100", nullptr, nullptr, false},
                      RawPortCase{"tcp://impressão", nullptr, nullptr, false},
                      RawPortCase{"tcp://::1:9100", nullptr, nullptr, false},
                      RawPortCase{"tcp://[::1", nullptr, nullptr, false},
                      RawPortCase{"tcp://[::1]9100", nullptr, nullptr, false},
                      RawPortCase{"tcp://[::1]:", nullptr, nullptr, false},
                      RawPortCase{"tcp://[]:9100", nullptr, nullptr, false},
                      RawPortCase{"tcp://[127.0.0.1]:9100", nullptr, nullptr, false},
                      RawPortCase{"tcp://[zebra]:9100", nullptr, nullptr, false}));

} // namespace
