#include "data/JournalSender.h"

#include "data/ContingencyServer.h"
#include "data/LocalStore.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace contingency {

namespace {
std::atomic<int> g_detached{0}; // sender threads left running by stop()
}

struct JournalSender::Worker
{
    explicit Worker(Options o) : options(std::move(o)) {}

    void run();
    int sendWaiting();
    void refreshCopyNow();
    void openLocal();
    void note(const std::function<void(State&)>& change);
    bool stopping() const
    {
        std::lock_guard lock(mutex);
        return stop;
    }

    const Options options;
    // Used only by the thread that sends (the sender's own, or a caller of sendWaiting).
    std::unique_ptr<db::Connection> server;
    std::unique_ptr<LocalStore> local;
    unsigned objectsCheckedFor = 0; // the server connection's generation last checked

    mutable std::mutex mutex; // guards state, stop, woken and finished
    std::condition_variable wakeUp;
    State state;
    bool stop = false;
    bool woken = false;
    bool finished = false;

    std::mutex notifyMutex;       // held while notify runs, and while stop() clears it
    std::function<void()> notify; // emits stateChanged(); cleared when the sender goes
};

void JournalSender::Worker::note(const std::function<void(State&)>& change)
{
    {
        std::lock_guard lock(mutex);
        change(state);
    }
    std::lock_guard lock(notifyMutex);
    if (notify)
        notify();
}

void JournalSender::Worker::openLocal()
{
    if (!local) {
        local = std::make_unique<LocalStore>(options.localPath);
        local->open();
    }
    if (!server) {
        server = std::make_unique<db::Connection>();
        server->setParams(options.server);
    }
}

int JournalSender::Worker::sendWaiting()
{
    openLocal();
    int sent = 0;
    const int waitingAtStart = local->waitingCount();
    note([&](State& s) { s.waiting = waitingAtStart; });
    try {
        for (;;) {
            const std::vector<JournalEntry> batch = local->waitingEntries(50);
            if (batch.empty())
                break;
            // An existing site's database gets the tables on the first send after an
            // upgrade; a restarted server is asked again, cheaply.
            if (objectsCheckedFor != server->generation() || !server->isOpen()) {
                ensureServerObjects(*server);
                objectsCheckedFor = server->generation();
            }
            for (const JournalEntry& entry : batch) {
                // Stopped: the entry in hand is the last, so a sender started after this
                // one was left running meets at most that one (applied once).
                if (stopping())
                    return sent;
                ApplyResult applied;
                try {
                    applied = applyEntry(*server, entry, options.portaria);
                } catch (const db::DatabaseError& e) {
                    // Kept waiting with its error; nothing after it goes ahead of it.
                    local->noteFailure(entry.id, QString::fromStdString(e.what()));
                    throw;
                }
                local->markSent(entry.id, applied.conflicts);
                ++sent;
                note([&](State& s) {
                    s.waiting = std::max(0, s.waiting - 1);
                    s.sent += 1;
                    s.foundApplied += applied.alreadyApplied ? 1 : 0;
                    s.conflicts += int(applied.conflicts.size());
                    s.lastSent = QDateTime::currentDateTime();
                    s.serverUp = true;
                });
            }
        }
    } catch (const db::DatabaseError& e) {
        int waiting = -1;
        try {
            waiting = local->waitingCount();
        } catch (const db::DatabaseError&) {
        }
        note([&](State& s) {
            if (waiting >= 0)
                s.waiting = waiting;
            s.lastError = QString::fromStdString(e.what());
            s.serverUp = !e.connectionLost();
        });
        throw;
    }
    const int conflicts = int(local->conflicts().size());
    note([&](State& s) {
        s.waiting = 0;
        s.conflicts = conflicts;
        s.lastError.clear();
    });
    return sent;
}

void JournalSender::Worker::refreshCopyNow()
{
    openLocal();
    refreshCopy(*server, *local, options.copyDays, options.scale, [this] { return stopping(); });
    note([](State& s) {
        s.lastRefresh = QDateTime::currentDateTime();
        s.serverUp = true;
    });
}

void JournalSender::Worker::run()
{
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds pause = options.firstRetry;
    Clock::time_point nextRefresh = Clock::now();
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (stop)
                break;
            woken = false;
        }
        std::chrono::milliseconds wait = options.maxRetry;
        try {
            sendWaiting();
            if (options.refreshCopy) {
                if (Clock::now() >= nextRefresh && !stopping()) {
                    refreshCopyNow();
                    nextRefresh = Clock::now() + options.refreshEvery;
                }
                wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextRefresh - Clock::now());
            }
            pause = options.firstRetry;
        } catch (const std::exception& e) {
            // Also an error of the local file: said in the state, tried again later.
            if (!dynamic_cast<const db::DatabaseError*>(&e))
                note([&](State& s) { s.lastError = QString::fromLocal8Bit(e.what()); });
            wait = pause;
            pause = std::min(pause * 2, options.maxRetry);
        }
        std::unique_lock lock(mutex);
        wakeUp.wait_for(lock, std::max(wait, std::chrono::milliseconds(0)), [this] { return stop || woken; });
    }
    // The connections end on the thread that used them.
    server.reset();
    local.reset();
    std::lock_guard lock(mutex);
    finished = true;
    wakeUp.notify_all();
}

JournalSender::JournalSender(Options options, QObject* parent)
    : QObject(parent), m_worker(std::make_shared<Worker>(std::move(options)))
{
    m_worker->notify = [this] {
        Q_EMIT stateChanged();
    };
}

JournalSender::~JournalSender()
{
    stop();
    std::lock_guard lock(m_worker->notifyMutex);
    m_worker->notify = nullptr;
}

void JournalSender::start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->stop = false;
        m_worker->finished = false;
    }
    m_thread = std::thread([worker = m_worker] { worker->run(); });
}

void JournalSender::stop(std::chrono::milliseconds wait)
{
    if (!m_thread.joinable())
        return;
    bool finished = false;
    {
        std::unique_lock lock(m_worker->mutex);
        m_worker->stop = true;
        m_worker->wakeUp.notify_all();
        finished = m_worker->wakeUp.wait_for(lock, wait, [this] { return m_worker->finished; });
    }
    if (finished) {
        m_thread.join();
        return;
    }
    // Inside a call to a server that does not answer: the call gives up at its deadline
    // and the thread then ends by itself, holding its own share of the worker.
    {
        std::lock_guard lock(m_worker->notifyMutex);
        m_worker->notify = nullptr;
    }
    ++g_detached;
    std::thread([t = std::move(m_thread)]() mutable {
        t.join();
        --g_detached;
    }).detach();
    m_worker = std::make_shared<Worker>(m_worker->options);
    m_worker->notify = [this] {
        Q_EMIT stateChanged();
    };
}

int JournalSender::detachedThreads()
{
    return g_detached.load();
}

void JournalSender::wake()
{
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->woken = true;
    }
    m_worker->wakeUp.notify_all();
}

JournalSender::State JournalSender::state() const
{
    std::lock_guard lock(m_worker->mutex);
    return m_worker->state;
}

int JournalSender::sendWaiting()
{
    return m_worker->sendWaiting();
}

void JournalSender::refreshCopyNow()
{
    m_worker->refreshCopyNow();
}

} // namespace contingency
