/*
 * Runs a loopback TCP proxy on a background thread, pairing each accepted client with a new
 * connection to the target port and copying bytes between them. The public setters only record
 * flags under the mutex or in atomics. The thread applies them at the start of each pass, so a
 * stall or resume takes effect within about one 20 ms poll. Each pass polls the listening socket
 * and both ends of every pair, then accepts or refuses new clients, copies whatever is readable,
 * and removes pairs closed during the pass.
 */
#include "tests/common/TcpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// op_commit of Firebird's wire protocol and its transaction handle, XDR: 8 bytes.
bool endsWithCommit(const unsigned char* data, ssize_t n)
{
    // Only the last 8 bytes of one recv are checked, and only their first four against op, so a
    // match needs the request to end that read.
    static const unsigned char op[] = {0, 0, 0, 30};
    return n >= 8 && std::memcmp(data + n - 8, op, sizeof op) == 0;
}

bool writeAll(int fd, const unsigned char* data, ssize_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test program.
        const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        // Zero or any error other than EINTR counts as failure, and the caller then closes the
        // pair.
        if (w <= 0)
            return false;
        data += w;
        n -= w;
    }
    return true;
}

} // namespace

int portOf(const QString& address)
{
    return address.section(QLatin1Char('/'), -1).toInt();
}

TcpProxy::TcpProxy(int targetPort) : m_targetPort(targetPort)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error(std::string("proxy: ") + std::strerror(errno));
    m_port = ntohs(addr.sin_port);
    // The thread starts only after m_listen and m_port are set, since run() uses them at once.
    m_thread = std::thread([this] { run(); });
}

TcpProxy::~TcpProxy()
{
    // The loop sees m_stop within one poll timeout. The pairs are closed only after join, because
    // m_pairs belongs to the thread.
    m_stop = true;
    m_thread.join();
    for (Pair& p : m_pairs)
        closePair(p);
    ::close(m_listen);
}

QString TcpProxy::address() const
{
    return QStringLiteral("127.0.0.1/%1").arg(m_port);
}

void TcpProxy::stall(bool newOnesToo)
{
    std::lock_guard lock(m_mutex);
    m_stallNow = true;
    // Clearing a pending resume lets the later of the two calls win when both come before the
    // thread's next pass.
    m_resumeNow = false;
    m_stallNew = newOnesToo;
}

void TcpProxy::resume()
{
    std::lock_guard lock(m_mutex);
    m_resumeNow = true;
    m_stallNow = false;
    m_stallNew = false;
}

void TcpProxy::stallWhenClientSends(const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    m_stallOn = bytes;
}

void TcpProxy::closePair(Pair& p)
{
    if (p.client >= 0)
        ::close(p.client);
    if (p.server >= 0)
        ::close(p.server);
    p.client = p.server = -1;
}

void TcpProxy::run()
{
    unsigned char buffer[65536];
    while (!m_stop) {
        bool stallNew = false;
        QByteArray stallOn;
        {
            std::lock_guard lock(m_mutex);
            // A pending stall or resume reaches only the pairs open now and is then cleared; pairs
            // accepted later start stalled only when stallNew is set.
            for (Pair& p : m_pairs) {
                if (m_stallNow)
                    p.stalled = true;
                if (m_resumeNow)
                    p.stalled = false;
            }
            m_stallNow = m_resumeNow = false;
            stallNew = m_stallNew;
            // Copied so the pattern can be matched without holding the mutex during I/O.
            stallOn = m_stallOn;
        }
        std::vector<pollfd> fds;
        fds.push_back({m_listen, POLLIN, 0});
        for (const Pair& p : m_pairs) {
            // A stalled connection is not read: its data waits in the kernel, unanswered.
            fds.push_back({p.client, short(p.stalled ? 0 : POLLIN), 0});
            // With events 0, poll can still report POLLHUP or POLLERR, so a stalled pair whose
            // peer closes is still read and closed below.
            fds.push_back({p.server, short(p.stalled ? 0 : POLLIN), 0});
        }
        // A timeout or EINTR starts the next pass, which checks m_stop and the flags again.
        if (::poll(fds.data(), fds.size(), 20) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            // m_refuseUntil starts at the clock's epoch, so no client is refused before the first
            // dropped commit.
            if (client >= 0 && std::chrono::steady_clock::now() < m_refuseUntil) {
                ::close(client);
                ++m_refused;
            } else if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                addr.sin_port = htons(uint16_t(m_targetPort));
                // If the target cannot be reached, the client is closed at once, as by a server
                // that is down.
                if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                    // TCP_NODELAY on both ends sends small protocol packets without Nagle's delay.
                    const int one = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    m_pairs.push_back({client, server, stallNew});
                } else {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                }
            }
        }
        // A pair accepted in this pass has no pollfd entries yet; this bound keeps it out until
        // the next pass.
        for (size_t i = 0; i < m_pairs.size() && 1 + 2 * i < fds.size(); ++i) {
            Pair& p = m_pairs[i];
            // Side 0 copies client to server and side 1 server to client; the loop ends once
            // closePair has set client to -1.
            for (int side = 0; side < 2 && p.client >= 0; ++side) {
                const pollfd& f = fds[1 + 2 * i + size_t(side)];
                if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int from = side == 0 ? p.client : p.server;
                const int to = side == 0 ? p.server : p.client;
                const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
                // End of stream, a read error or a failed write closes both ends; closed pairs are
                // removed after the loop.
                if (n <= 0 || !writeAll(to, buffer, n)) {
                    closePair(p);
                    break;
                }
                // The matching bytes were already forwarded, so the server receives them and the
                // pair stops after them. Clearing the pattern means one call stalls only one
                // connection.
                if (side == 0 && !stallOn.isEmpty() &&
                    QByteArray::fromRawData(reinterpret_cast<const char*>(buffer), int(n))
                        .contains(stallOn)) {
                    p.stalled = true;
                    stallOn.clear();
                    std::lock_guard lock(m_mutex);
                    m_stallOn.clear();
                    ++m_stalledOnSend;
                    break;
                }
                // exchange(false) tests and disarms in one step, so one dropAfterNextCommit drops
                // only one commit.
                if (side == 0 && endsWithCommit(buffer, n) && m_armed.exchange(false)) {
                    // The server has the commit; its reply goes nowhere.
                    closePair(p);
                    ++m_dropped;
                    // With refuseAfter left at zero, m_refuseUntil is the current time, so no
                    // later connection is refused.
                    m_refuseUntil = std::chrono::steady_clock::now() + m_refuseAfterDrop;
                }
            }
        }
        // Pairs are removed only here, after the loop, so the pollfd indexes stay valid for the
        // whole pass.
        std::erase_if(m_pairs, [](const Pair& p) { return p.client < 0; });
    }
}
