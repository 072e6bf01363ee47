#pragma once

#include "data/Session.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace db {

struct ConnectionParams
{
    QString server;   // empty: the embedded engine opens the file itself
    QString database; // path as the server sees it
    QString userName;
    QString password;
    QString characterSet;

    // "server:database" when a server is named, else the path alone.
    QString connectString() const;
};

class DatabaseError;

// A server that does not accept a connection within this time is reported as down, well
// before the call's deadline.
constexpr int kConnectTimeoutSeconds = 5;

// The program's single database connection. Closed until opened; every query and
// procedure call opens it on demand with the last parameters. Its attachment lives on
// a session of its own (see Session): every call is handed over to the session's thread.
// An error that says the attachment is gone, or a call given up, closes the connection
// (see noteFailure), so the next call attaches afresh.
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setParams(const ConnectionParams& params);
    const ConnectionParams& params() const { return m_params; }

    void open(); // throws DatabaseError
    // Ends what still runs on the attachment (the close hooks), then detaches.
    void close() noexcept;
    bool isOpen() const { return m_session != nullptr; }

    // The open session (opening it when closed).
    const std::shared_ptr<Session>& session();

    // Runs fn(Link&) on the connection's session; an error goes through noteFailure.
    template <typename F> auto call(F fn) -> std::invoke_result_t<F, Link&>
    {
        const std::shared_ptr<Session> s = session();
        try {
            return s->call(std::move(fn));
        } catch (const DatabaseError& e) {
            noteFailure(e);
            throw;
        }
    }

    // Bumped on every open, so prepared statements of an earlier attachment are dropped.
    unsigned generation() const { return m_generation; }

    // Called with every error of a call on this connection: when the error says the
    // attachment is gone, the connection closes. The failed call is not repeated (a
    // lost commit reply leaves unknown whether it was written); its caller reports it.
    void noteFailure(const DatabaseError& error) noexcept;

    // The server's number of the last attachment lost or given up (0 when none): a
    // request it sent may still be waiting on the server or the network.
    qint64 lostAttachmentId() const { return m_lostAttachmentId; }
    void forgetLostAttachment() { m_lostAttachmentId = 0; }

    // Things that keep a transaction open between calls (an open query's rows) end it
    // here before the attachment goes; a detach with open transactions would fail.
    int addCloseHook(std::function<void()> hook);
    void removeCloseHook(int id) noexcept;

private:
    void runCloseHooks() noexcept;

    ConnectionParams m_params;
    std::shared_ptr<Session> m_session;
    qint64 m_attachmentId = 0;
    qint64 m_lostAttachmentId = 0;
    unsigned m_generation = 0;
    std::map<int, std::function<void()>> m_closeHooks;
    int m_nextHook = 0;
};

} // namespace db
