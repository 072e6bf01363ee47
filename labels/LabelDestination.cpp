#include "labels/LabelDestination.h"

#include "config/SecondsText.h"
#include "printing/CupsJob.h"
#include "printing/Deadline.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void ioError(const char* action, const QString& destination, int error)
{
    fail(QStringLiteral("Erro de E/S ao %1 \"%2\" para a etiqueta: %3")
             .arg(QString::fromUtf8(action), destination, systemError(error)));
}

[[noreturn]] void timedOut(const QString& destination, const Deadline& deadline)
{
    fail(
        QStringLiteral("A impressora de etiquetas \"%1\" não recebeu a etiqueta em %2 "
                       "(desligada, ocupada, sem papel ou sem ninguém lendo). Verifique-a e imprima de novo.")
            .arg(destination, secondsText(deadline.seconds())));
}

// Closes on every road out; the checked close of the success road releases it first.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Waits until the descriptor is ready for `events`; false when the deadline came first.
bool waitFor(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, deadline.leftMs());
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true; // the next call on the descriptor reports the error
    }
}

// Writes everything to a non-blocking descriptor, waiting for room at most until the
// deadline. Sockets are written with MSG_NOSIGNAL: a printer that hangs up is an error,
// not SIGPIPE.
void writeAll(int fd, bool socket, const QByteArray& bytes, const QString& destination,
              const Deadline& deadline)
{
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written =
            socket ? ::send(fd, next, size_t(left), MSG_NOSIGNAL) : ::write(fd, next, size_t(left));
        if (written > 0) {
            next += written;
            left -= written;
            continue;
        }
        if (written == 0) // a device that takes nothing would loop for ever
            ioError("gravar em", destination, EIO);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            ioError("gravar em", destination, errno);
        if (!waitFor(fd, POLLOUT, deadline))
            timedOut(destination, deadline);
    }
}

// A FIFO whose reader goes away mid-label raises SIGPIPE, which would end the program:
// while a file is written the signal is blocked on this thread and a pending one taken
// back, so the write reports EPIPE instead.
class SigpipeBlocked
{
public:
    SigpipeBlocked()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeBlocked()
    {
        const timespec now{0, 0};
        while (sigtimedwait(&m_pipe, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
};

// A file or device file, opened without blocking: a FIFO with no reader (or a printer
// port that is not ready) is tried again until the deadline, where a blocking open would
// wait for ever. O_TRUNC keeps a regular file holding only the last label; O_NOCTTY
// keeps a serial port from becoming the program's controlling terminal.
void sendToFile(const QString& destination, const QByteArray& bytes, const Deadline& deadline)
{
    const QByteArray path = QFile::encodeName(destination);
    int fd;
    for (;;) {
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd >= 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != ENXIO && errno != EAGAIN && errno != EBUSY)
            ioError("abrir", destination, errno);
        if (deadline.passed())
            timedOut(destination, deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(100, deadline.leftMs() + 1)));
    }
    FileDescriptor file(fd);
    const SigpipeBlocked noSignal;
    writeAll(file.get(), false, bytes, destination, deadline);
    // Linux releases the descriptor even when close fails, so it is never retried.
    if (::close(file.release()) != 0)
        ioError("fechar", destination, errno);
}

struct AddrInfoFree
{
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};
using AddressList = std::unique_ptr<addrinfo, AddrInfoFree>;

[[noreturn]] void badAddress(const QString& destination, const QString& why)
{
    fail(QStringLiteral("PortaEtiqueta \"%1\" não é um endereço válido: %2. Use tcp://máquina ou "
                        "tcp://máquina:porta.")
             .arg(destination, why));
}

// Numeric forms only: nothing here waits on a name server.
AddressList numericAddresses(const QByteArray& host, const QByteArray& port, int family)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return nullptr;
    return AddressList(found);
}

// A lookup the sending thread may leave behind at its deadline: the resolver's thread
// owns a share and frees the answer when it ends, whoever is still waiting.
struct NameLookup
{
    std::mutex mutex; // guards everything below
    std::condition_variable answered;
    bool done = false;
    int result = 0;
    addrinfo* found = nullptr;

    ~NameLookup()
    {
        if (found)
            freeaddrinfo(found);
    }
};

// The host as the system reads it: a numeric address at once, a name through the
// resolver, which may wait on a name server and so runs on a thread of its own.
AddressList addressesOf(const LabelDestination::RawPort& target, const QString& destination,
                        const Deadline& deadline)
{
    if (AddressList numeric =
            numericAddresses(target.host, target.port, target.ipv6Literal ? AF_INET6 : AF_UNSPEC))
        return numeric;
    const auto lookup = std::make_shared<NameLookup>();
    std::thread([lookup, host = target.host, port = target.port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        const int result = getaddrinfo(host.constData(), port.constData(), &hints, &found);
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->result = result;
        lookup->found = found;
        lookup->done = true;
        lookup->answered.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->answered.wait_for(lock, std::chrono::milliseconds(deadline.leftMs()),
                                   [&] { return lookup->done; }))
        fail(QStringLiteral("O nome da impressora de etiquetas \"%1\" (PortaEtiqueta \"%2\") não foi "
                            "encontrado em %3. Verifique o nome ou use o endereço IP.")
                 .arg(QString::fromUtf8(target.host), destination, secondsText(deadline.seconds())));
    if (lookup->result != 0)
        fail(QStringLiteral("A impressora de etiquetas \"%1\" (PortaEtiqueta \"%2\") não é um endereço "
                            "IP válido nem um nome conhecido: %3")
                 .arg(QString::fromUtf8(target.host), destination,
                      QString::fromLocal8Bit(gai_strerror(lookup->result))));
    return AddressList(std::exchange(lookup->found, nullptr));
}

// Whatever the printer says back (a status line) is dropped; its closing is reported.
// False once the printer has closed its side.
bool dropReplies(int fd, const QString& destination)
{
    for (;;) {
        char discard[512];
        const ssize_t got = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
        if (got > 0)
            continue;
        if (got == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        ioError("gravar em", destination, errno);
    }
}

// The label is the printer's once its side has acknowledged every byte and the end of
// ours, i.e. our send queue is empty: many printers keep the port open after printing,
// so their closing it cannot be what we wait for. A reset, or a byte still
// unacknowledged at the deadline (a printer whose buffer is full), is a failure. The
// kernel signals no event when the queue empties, so it is looked at between short
// waits for the printer's replies.
void awaitAcknowledged(int fd, const QString& destination, const Deadline& deadline)
{
    if (::shutdown(fd, SHUT_WR) != 0)
        ioError("gravar em", destination, errno);
    bool open = true; // the printer has not closed its side
    int pauseMs = 1;
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0)
            ioError("gravar em", destination, errno);
        if (unacknowledged == 0)
            return; // even if a reset followed: the printer had acknowledged everything
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0)
            ioError("gravar em", destination, error);
        if (deadline.passed())
            timedOut(destination, deadline);
        const int waitMs = std::min(pauseMs, deadline.leftMs());
        pauseMs = std::min(pauseMs * 2, 50);
        if (!open) {
            // Both sides shut: poll() would report a hang-up at once, for ever.
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) > 0)
            open = dropReplies(fd, destination);
    }
}

void sendToSocket(const QString& destination, const QByteArray& bytes, const Deadline& deadline)
{
    const LabelDestination::RawPort target = LabelDestination::rawPort(destination);
    const auto cannotConnect = [&](const QString& why) {
        fail(QStringLiteral("Não foi possível conectar à impressora de etiquetas \"%1\": %2")
                 .arg(destination, why));
    };
    const AddressList addresses = addressesOf(target, destination, deadline);

    int lastError = ECONNREFUSED;
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        FileDescriptor sock(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (sock.get() < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(sock.get(), a->ai_addr, a->ai_addrlen) != 0) {
            if (errno != EINPROGRESS && errno != EINTR) {
                lastError = errno;
                continue;
            }
            if (!waitFor(sock.get(), POLLOUT, deadline))
                timedOut(destination, deadline);
            socklen_t length = sizeof lastError;
            if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &lastError, &length) != 0)
                lastError = errno;
            if (lastError != 0)
                continue;
        }
        writeAll(sock.get(), true, bytes, destination, deadline);
        awaitAcknowledged(sock.get(), destination, deadline);
        // Replies left unread would make the close reset the printer's connection. The
        // label is the printer's already: an error now changes nothing.
        char discard[512];
        while (::recv(sock.get(), discard, sizeof discard, MSG_DONTWAIT) > 0) {
        }
        if (::close(sock.release()) != 0)
            ioError("fechar", destination, errno);
        return;
    }
    cannotConnect(systemError(lastError));
}

} // namespace

LabelDestination::RawPort LabelDestination::rawPort(const QString& destination)
{
    const QLatin1String scheme("tcp://");
    if (!destination.startsWith(scheme, Qt::CaseInsensitive))
        badAddress(destination, QStringLiteral("não começa por tcp://"));
    const QString rest = destination.mid(scheme.size());
    for (const QChar c : rest) {
        if (c.unicode() <= u' ' || c.unicode() >= 0x7F)
            badAddress(destination, QStringLiteral("há espaço ou caractere fora de um endereço"));
    }
    if (rest.contains(u'@'))
        badAddress(destination, QStringLiteral("um usuário (@) não é aceito"));
    if (rest.contains(u'?'))
        badAddress(destination, QStringLiteral("uma consulta (?) não é aceita"));
    if (rest.contains(u'#'))
        badAddress(destination, QStringLiteral("um fragmento (#) não é aceito"));
    if (rest.contains(u'/'))
        badAddress(destination, QStringLiteral("nada pode vir depois da máquina e da porta"));

    RawPort target;
    QString afterHost;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0)
            badAddress(destination, QStringLiteral("falta o \"]\" do endereço IPv6"));
        target.host = rest.mid(1, close - 1).toLatin1();
        target.ipv6Literal = true;
        afterHost = rest.mid(close + 1);
    } else {
        const qsizetype colon = rest.indexOf(u':');
        target.host = rest.left(colon).toLatin1();
        afterHost = colon < 0 ? QString() : rest.mid(colon);
        if (target.host.isEmpty())
            badAddress(destination, QStringLiteral("falta a máquina"));
        const auto nameCharacter = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '-' || c == '_';
        };
        if (!std::all_of(target.host.begin(), target.host.end(), nameCharacter))
            badAddress(destination, QStringLiteral("a máquina \"%1\" tem caracteres que nenhum nome ou "
                                                   "endereço IPv4 tem")
                                        .arg(QString::fromLatin1(target.host)));
    }
    if (afterHost.isEmpty()) {
        target.port = "9100";
    } else {
        if (!afterHost.startsWith(u':'))
            badAddress(destination, QStringLiteral("há algo depois do endereço IPv6"));
        const QString port = afterHost.mid(1);
        if (port.isEmpty())
            badAddress(destination, QStringLiteral("a porta está vazia"));
        bool digits = port.size() <= 5;
        for (const QChar c : port)
            digits = digits && c >= u'0' && c <= u'9';
        const int number = digits ? port.toInt() : 0;
        if (number < 1 || number > 65535)
            badAddress(destination, QStringLiteral("a porta \"%1\" não é um número de 1 a 65535").arg(port));
        target.port = QByteArray::number(number);
    }
    if (target.ipv6Literal && !numericAddresses(target.host, target.port, AF_INET6))
        badAddress(destination, QStringLiteral("\"%1\" entre colchetes não é um endereço IPv6")
                                    .arg(QString::fromLatin1(target.host)));
    // No top-level domain is all digits: such a host is a mistyped IPv4 address
    // ("192.168.1.300"), not a name to ask a name server about.
    const bool digitsAndDots = std::all_of(target.host.begin(), target.host.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (!target.ipv6Literal && digitsAndDots && !numericAddresses(target.host, target.port, AF_INET))
        badAddress(destination,
                   QStringLiteral("\"%1\" não é um endereço IPv4").arg(QString::fromLatin1(target.host)));
    return target;
}

void LabelDestination::send(const QString& destination, const QByteArray& bytes,
                            std::chrono::milliseconds budget)
{
    const Deadline deadline(budget);
    if (destination.startsWith(QLatin1String("cups:"), Qt::CaseInsensitive)) {
        CupsJob job;
        job.queue = destination.mid(5).trimmed();
        job.title = QStringLiteral("Etiqueta");
        job.format = "application/vnd.cups-raw";
        job.document = bytes;
        job.refuseStoppedQueue = true;
        if (job.queue.isEmpty())
            fail(QStringLiteral("PortaEtiqueta \"%1\" não nomeia uma fila de impressão (cups:FILA).")
                     .arg(destination));
        job.submit(deadline);
        return;
    }
    if (destination.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)) {
        sendToSocket(destination, bytes, deadline);
        return;
    }
    sendToFile(destination, bytes, deadline);
}
