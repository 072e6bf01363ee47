#include "labels/LabelDestination.h"

#include "printing/CupsJob.h"
#include "printing/Deadline.h"

#include <QFile>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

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
        QStringLiteral("A impressora de etiquetas \"%1\" não recebeu a etiqueta em %2 segundos "
                       "(desligada, ocupada, sem papel ou sem ninguém lendo). Verifique-a e imprima de novo.")
            .arg(destination)
            .arg(deadline.seconds()));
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

// "tcp://host[:port]", "tcp://[v6]:port".
void sendToSocket(const QString& destination, const QByteArray& bytes, const Deadline& deadline)
{
    const QUrl url(destination, QUrl::StrictMode);
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty() || !url.path().isEmpty() || url.port(9100) <= 0)
        fail(QStringLiteral(
                 "PortaEtiqueta \"%1\" não é um endereço válido (tcp://máquina ou tcp://máquina:porta).")
                 .arg(destination));
    const QByteArray port = QByteArray::number(url.port(9100));
    const auto cannotConnect = [&](const QString& why) {
        fail(QStringLiteral("Não foi possível conectar à impressora de etiquetas \"%1\": %2")
                 .arg(destination, why));
    };

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.toUtf8().constData(), port.constData(), &hints, &found);
    if (resolved != 0)
        cannotConnect(QString::fromLocal8Bit(gai_strerror(resolved)));
    const std::unique_ptr<addrinfo, AddrInfoFree> addresses(found);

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
        // As a print server's socket backend does: end our side, then wait for the
        // printer to close its own, so a label that merely sits in a buffer of a printer
        // that reads nothing is not called printed. Anything it says back is dropped.
        if (::shutdown(sock.get(), SHUT_WR) != 0)
            ioError("gravar em", destination, errno);
        for (;;) {
            if (!waitFor(sock.get(), POLLIN, deadline))
                timedOut(destination, deadline);
            char discard[512];
            const ssize_t got = ::recv(sock.get(), discard, sizeof discard, 0);
            if (got == 0)
                break;
            if (got < 0 && errno != EINTR && errno != EAGAIN)
                ioError("gravar em", destination, errno);
        }
        if (::close(sock.release()) != 0)
            ioError("fechar", destination, errno);
        return;
    }
    cannotConnect(systemError(lastError));
}

} // namespace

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
