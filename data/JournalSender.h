#pragma once

#include "data/Connection.h"
#include "data/ContingencyRecords.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <thread>

namespace contingency {

// Sends the desk's contingency journal to the shared server on a thread of its own, in
// the order it was recorded, each entry at most once (see applyEntry); while the journal
// is empty it keeps the desk's copy of visitors and open badges up to date. A server
// that is down is tried again after a pause that doubles up to a limit; the first entry
// that fails stops the pass, so none goes ahead of another.
class JournalSender : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        db::ConnectionParams server;
        QString localPath; // the desk's LocalStore file
        QString portaria;  // this desk's name, recorded with what it applies
        std::chrono::milliseconds firstRetry{std::chrono::seconds(2)};
        std::chrono::milliseconds maxRetry{std::chrono::seconds(30)};
        std::chrono::milliseconds refreshEvery{std::chrono::minutes(5)};
        bool refreshCopy = true;
        int copyDays = 90;
        PhotoScaler scale; // none: photos are kept as the server has them
    };

    struct State
    {
        int waiting = 0;   // entries not yet on the server
        int conflicts = 0; // conflicts listed so far
        bool serverUp = false;
        QString lastError; // empty after a pass that went through
        QDateTime lastSent;
        QDateTime lastRefresh;
        int sent = 0;         // entries this sender applied (or found applied)
        int foundApplied = 0; // of those, found applied by an attempt whose reply was lost
    };

    explicit JournalSender(Options options, QObject* parent = nullptr);
    ~JournalSender() override; // stop()

    // The thread: start() once. stop() waits up to `wait` for the thread to end; one still
    // inside a call to a server that does not answer is left to end on its own at the
    // call's deadline (no signal comes from it after stop()), so closing the desk never
    // waits for the server.
    void start();
    void stop(std::chrono::milliseconds wait = std::chrono::seconds(2));
    // Sender threads left running by stop(), not ended yet.
    static int detachedThreads();
    // Something was recorded: try now instead of at the end of the pause.
    void wake();

    // Any thread.
    State state() const;

    // One pass on the caller's thread, as the sender's thread runs it: sends what waits,
    // in order, and returns how many went; throws the DatabaseError of the entry that
    // failed. Not while the thread runs.
    int sendWaiting();
    // Brings the copy up to date; throws DatabaseError. Not while the thread runs.
    void refreshCopyNow();

Q_SIGNALS:
    // State changed; emitted on the sender's thread: connect it queued (a slot run
    // directly must not call stop()).
    void stateChanged();

private:
    struct Worker; // what the thread uses; it outlives the sender when left running
    std::shared_ptr<Worker> m_worker;
    std::thread m_thread;
};

} // namespace contingency
