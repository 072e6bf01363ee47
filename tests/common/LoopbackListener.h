#pragma once

#include <QByteArray>

// A TCP socket listening on 127.0.0.1 at a free port. Nothing is accepted unless the test
// does it, so a client connects and then waits for an answer that never comes: a printer
// or print server that hangs.
class LoopbackListener
{
public:
    LoopbackListener(); // throws std::runtime_error when it cannot listen
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int fd() const { return m_fd; }
    int port() const { return m_port; }
    QByteArray hostAndPort() const { return "127.0.0.1:" + QByteArray::number(m_port); }
    // From now on nothing listens at that port.
    void close();

private:
    int m_fd = -1;
    int m_port = 0;
};
