#include "data/JournalSender.h"

#include "data/ContingencyServer.h"
#include "data/LocalStore.h"

namespace contingency {

JournalSender::JournalSender(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{}

JournalSender::~JournalSender()
{
    stop();
}

void JournalSender::start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    m_thread = std::thread([this] { run(); });
}

void JournalSender::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wakeUp.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void JournalSender::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

JournalSender::State JournalSender::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void JournalSender::note(const std::function<void(State&)>& change)
{
    {
        std::lock_guard lock(m_mutex);
        change(m_state);
    }
    Q_EMIT stateChanged();
}

void JournalSender::openLocal()
{
    if (!m_local) {
        m_local = std::make_unique<LocalStore>(m_options.localPath);
        m_local->open();
    }
    if (!m_server) {
        m_server = std::make_unique<db::Connection>();
        m_server->setParams(m_options.server);
    }
}

int JournalSender::sendWaiting()
{
    openLocal();
    int sent = 0;
    const int waitingAtStart = m_local->waitingCount();
    note([&](State& s) { s.waiting = waitingAtStart; });
    try {
        for (;;) {
            const std::vector<JournalEntry> batch = m_local->waitingEntries(50);
            if (batch.empty())
                break;
            // An existing site's database gets the tables on the first send after an
            // upgrade; a restarted server is asked again, cheaply.
            if (m_objectsCheckedFor != m_server->generation() || !m_server->isOpen()) {
                ensureServerObjects(*m_server);
                m_objectsCheckedFor = m_server->generation();
            }
            for (const JournalEntry& entry : batch) {
                ApplyResult applied;
                try {
                    applied = applyEntry(*m_server, entry, m_options.portaria);
                } catch (const db::DatabaseError& e) {
                    // Kept waiting with its error; nothing after it goes ahead of it.
                    m_local->noteFailure(entry.id, QString::fromStdString(e.what()));
                    throw;
                }
                m_local->markSent(entry.id, applied.conflicts);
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
            waiting = m_local->waitingCount();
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
    const int conflicts = int(m_local->conflicts().size());
    note([&](State& s) {
        s.waiting = 0;
        s.conflicts = conflicts;
        s.lastError.clear();
    });
    return sent;
}

void JournalSender::refreshCopyNow()
{
    openLocal();
    refreshCopy(*m_server, *m_local, m_options.copyDays, m_options.scale);
    note([](State& s) {
        s.lastRefresh = QDateTime::currentDateTime();
        s.serverUp = true;
    });
}

void JournalSender::run()
{
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds pause = m_options.firstRetry;
    Clock::time_point nextRefresh = Clock::now();
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
            m_woken = false;
        }
        std::chrono::milliseconds wait = m_options.refreshEvery;
        try {
            sendWaiting();
            if (m_options.refreshCopy && Clock::now() >= nextRefresh) {
                refreshCopyNow();
                nextRefresh = Clock::now() + m_options.refreshEvery;
            }
            pause = m_options.firstRetry;
            wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextRefresh - Clock::now());
            if (!m_options.refreshCopy)
                wait = m_options.maxRetry;
        } catch (const std::exception& e) {
            // Also an error of the local file: said in the state, tried again later.
            if (!dynamic_cast<const db::DatabaseError*>(&e))
                note([&](State& s) { s.lastError = QString::fromLocal8Bit(e.what()); });
            wait = pause;
            pause = std::min(pause * 2, m_options.maxRetry);
        }
        std::unique_lock lock(m_mutex);
        m_wakeUp.wait_for(lock, std::max(wait, std::chrono::milliseconds(0)),
                          [this] { return m_stop || m_woken; });
    }
    // The connections end on the thread that used them.
    m_server.reset();
    m_local.reset();
}

} // namespace contingency
