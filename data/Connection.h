#pragma once

#include <QString>

#include <chrono>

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

class Attachment;
class DatabaseError;
class Transaction;

// The program's single database connection. Closed until opened; every query and
// procedure call opens it on demand with the last parameters. An error that says the
// attachment is gone closes it (see noteFailure), so the next call attaches afresh.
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
    bool isOpen() const { return m_attachment != nullptr; }

    // Opens the connection when it is closed; the attachment stays owned here.
    Attachment& attachment();

    // The one read-only read-committed transaction every SELECT runs in, started on first
    // use and ended by close(). Each statement sees what was committed when it started,
    // as if it committed on its own; such a transaction writes nothing on the server and
    // does not hold back garbage collection, and starting and ending one per read would
    // cost more than the read itself. It does hold the oldest interesting transaction,
    // though, which a desk open for days would keep from moving (the server then sweeps
    // over and over): so once it is older than the lifetime, the next read that finds no
    // result set open on it starts a fresh one. A blob id fetched earlier still reads on
    // the fresh one.
    Transaction& readTransaction();
    void setReadTransactionLifetime(std::chrono::milliseconds lifetime) { m_readLifetime = lifetime; }

    // Result sets open on the read transaction (a query not fetched to its end).
    void resultSetOpened() { ++m_openResultSets; }
    void resultSetClosed() noexcept { --m_openResultSets; }

    // Bumped on every open, so prepared statements of an earlier attachment are dropped.
    unsigned generation() const { return m_generation; }

    // Called with every error of a call on this connection: when the error says the
    // attachment is gone, the connection closes. The failed call is not repeated (a
    // lost commit reply leaves unknown whether it was written); its caller reports it.
    void noteFailure(const DatabaseError& error) noexcept;

    // Things that keep a transaction open between calls (an open query's rows) end it
    // here before the attachment goes; a detach with open transactions would fail.
    int addCloseHook(std::function<void()> hook);
    void removeCloseHook(int id) noexcept;

private:
    ConnectionParams m_params;
    std::unique_ptr<Attachment> m_attachment;
    std::unique_ptr<Transaction> m_read; // goes before m_attachment
    std::chrono::steady_clock::time_point m_readStarted;
    std::chrono::milliseconds m_readLifetime = std::chrono::minutes(1);
    int m_openResultSets = 0;
    unsigned m_generation = 0;
    std::map<int, std::function<void()>> m_closeHooks;
    int m_nextHook = 0;
};

} // namespace db
