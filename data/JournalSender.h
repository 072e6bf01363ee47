#pragma once

#include "data/Connection.h"
#include "data/ContingencyRecords.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace contingency {

class LocalStore;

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

    // The thread: start() once; stop() waits for the current call (at most its deadline).
    void start();
    void stop();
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
    // State changed; emitted on the sender's thread (connect it queued to a window).
    void stateChanged();

private:
    void run();
    void openLocal();
    void note(const std::function<void(State&)>& change);

    const Options m_options;
    // Used only by the thread that sends (the sender's own, or a caller of sendWaiting).
    std::unique_ptr<db::Connection> m_server;
    std::unique_ptr<LocalStore> m_local;
    unsigned m_objectsCheckedFor = 0; // the server connection's generation last checked

    mutable std::mutex m_mutex; // guards m_state, m_stop and m_woken
    std::condition_variable m_wakeUp;
    State m_state;
    bool m_stop = false;
    bool m_woken = false;
    std::thread m_thread;
};

} // namespace contingency
