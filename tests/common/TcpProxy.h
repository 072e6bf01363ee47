#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// A TCP proxy on 127.0.0.1 in front of the test server, for faults a real network
// makes: it can stop forwarding without closing anything, and it can close both sides
// of a connection right after forwarding a commit request (the commit's reply is lost).
// The server's wire is plain (WireCrypt = Disabled in the test server's configuration).
class TcpProxy
{
public:
    explicit TcpProxy(int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    int port() const { return m_port; }
    // The connection's server parameter that goes through the proxy.
    QString address() const;

    // Connections open now stop forwarding, in both directions, until resumed; with
    // `newOnesToo`, connections made meanwhile are held the same way.
    void stall(bool newOnesToo);
    void resume();

    // The next commit request a client sends is forwarded, then both sides of its
    // connection close; for `refuseAfter` from then on, new connections are closed as
    // soon as they are accepted, as by a server that is restarting.
    void dropAfterNextCommit(std::chrono::milliseconds refuseAfter = {})
    {
        m_refuseAfterDrop = refuseAfter;
        m_armed = true;
    }
    void disarm() { m_armed = false; }

    // The next connection whose client sends `bytes` (statement text travels as it is)
    // stops forwarding right after them, as stall() would; stalledOnSend() counts them.
    void stallWhenClientSends(const QByteArray& bytes);
    int stalledOnSend() const { return m_stalledOnSend; }
    int commitsDropped() const { return m_dropped; }
    int connectionsRefused() const { return m_refused; }

private:
    struct Pair
    {
        int client = -1;
        int server = -1;
        bool stalled = false;
    };
    void run();
    void closePair(Pair& p);

    int m_listen = -1;
    int m_port = 0;
    int m_targetPort;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<int> m_dropped{0};
    std::atomic<int> m_refused{0};
    std::chrono::milliseconds m_refuseAfterDrop{};       // set before m_armed
    std::chrono::steady_clock::time_point m_refuseUntil; // the proxy's thread only
    std::mutex m_mutex;                                  // guards the stall flags
    bool m_stallNew = false;
    bool m_stallNow = false; // set by stall(), applied by the proxy's thread
    bool m_resumeNow = false;
    QByteArray m_stallOn; // applied by the proxy's thread, then cleared
    std::atomic<int> m_stalledOnSend{0};
    std::vector<Pair> m_pairs; // the proxy's thread only
    std::thread m_thread;
};

// The port of "127.0.0.1/PORT".
int portOf(const QString& address);
