#include "data/Session.h"

#include "config/Messages.h"
#include "config/SecondsText.h"
#include "data/CallHook.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <ibase.h>

#include <atomic>

using namespace Firebird;

namespace db {

namespace {

std::atomic<long long> g_deadlineMs{kCallDeadline.count()};
std::atomic<long long> g_noticeMs{kWaitNoticeDelay.count()};
std::atomic<int> g_abandoned{0}; // given-up sessions whose thread has not ended yet

bool onInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool g_waiting = false; // the interface thread only: a wait's local event loop runs

const char* const kAnotherWaits = "Aguarde: outra operação no banco de dados ainda está em andamento.";
const char* const kCancelled =
    "A espera pelo servidor de banco de dados foi cancelada; a operação foi abandonada.";
const char* const kQuitting = "O programa está sendo encerrado; a operação no banco de dados foi abandonada.";

// A call or pause asked for from an event handled inside another's wait (a timer, a
// queued signal): running it there would stretch the outer wait past its deadline, and
// its give-up would abandon the outer call's session, so it is refused.
void refuseInsideAWait()
{
    if (g_waiting && onInterfaceThread())
        throw DatabaseError(kAnotherWaits);
}

enum class WaitEnd
{
    Stopped, // woken, or the application is quitting (it leaves every event loop)
    TimedOut,
    Cancelled
};

// The one way the interface thread waits: a local event loop, so the windows keep
// painting, with the boxes held and the windows' wait hook run meanwhile; after a while
// the wait notice shows. `arm` is handed the wake (callable from any thread) and answers
// whether what is waited for has ended already.
WaitEnd waitInLoop(std::chrono::milliseconds limit, const std::function<bool(std::function<void()>)>& arm)
{
    Messages::Hold boxes;
    QEventLoop loop;
    std::optional<WaitEnd> end;
    auto finish = [&](WaitEnd why) {
        if (!end)
            end = why;
        loop.quit();
    };
    g_waiting = true;
    const auto notWaiting = qScopeGuard([] { g_waiting = false; });

    QTimer timeout;
    timeout.setTimerType(Qt::PreciseTimer); // a pause must not end early
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] { finish(WaitEnd::TimedOut); });
    timeout.start(limit);

    std::function<void()> hideNotice;
    QTimer notice;
    notice.setSingleShot(true);
    QObject::connect(&notice, &QTimer::timeout, &loop, [&] { hideNotice = showWaitNotice(); });
    notice.start(waitNoticeDelay());
    {
        WaitScope windows([&] { finish(WaitEnd::Cancelled); });
        // Posted to the loop: a wake that comes after the loop has gone is dropped with it.
        const bool ended = arm && arm([&loop] {
                               QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                           });
        if (!ended)
            loop.exec();
    }
    if (hideNotice)
        hideNotice();
    return end.value_or(WaitEnd::Stopped);
}

} // namespace

std::chrono::milliseconds callDeadline()
{
    return std::chrono::milliseconds(g_deadlineMs.load());
}

void setCallDeadline(std::chrono::milliseconds deadline)
{
    g_deadlineMs = deadline.count();
}

std::chrono::milliseconds waitNoticeDelay()
{
    return std::chrono::milliseconds(g_noticeMs.load());
}

void setWaitNoticeDelay(std::chrono::milliseconds delay)
{
    g_noticeMs = delay.count();
}

int abandonedSessions()
{
    return g_abandoned.load();
}

// Link: runs on the session's thread only.

qint64 Link::attach(const QByteArray& where, const std::vector<unsigned char>& dpb)
{
    Status st;
    Ref<IProvider> provider(master()->getDispatcher());
    m_attachment = std::make_unique<Attachment>(
        provider->attachDatabase(&st, where.constData(), unsigned(dpb.size()), dpb.data()));
    // The server's number for this attachment, so that one given up can be ended there.
    const unsigned char items[] = {isc_info_attachment_id, isc_info_end};
    unsigned char info[32] = {};
    m_attachment->get()->getInfo(&st, sizeof items, items, sizeof info, info);
    if (info[0] != isc_info_attachment_id)
        return 0;
    const auto length = short(isc_portable_integer(info + 1, 2));
    return isc_portable_integer(info + 3, length);
}

IAttachment* Link::attachment()
{
    if (!m_attachment)
        throw DatabaseError("A conexão com o banco de dados não está aberta.");
    return m_attachment->get();
}

ITransaction* Link::readTransaction()
{
    if (!m_read) {
        m_read = std::make_unique<Transaction>(attachment(), Transaction::Access::ReadOnly);
    }
    return m_read->get();
}

void Link::end() noexcept
{
    m_read.reset();
    m_attachment.reset();
}

// Session

struct Session::Shared
{
    std::mutex mutex; // guards everything below but the link
    std::condition_variable wake;
    std::deque<std::shared_ptr<TaskBase>> queue;
    std::vector<std::function<void()>> pending; // handle releases for the thread
    bool stopping = false;
    bool givenUp = false;
    bool ended = false; // the thread has ended the attachment: releases run anywhere
    std::condition_variable endedChanged;
    Link link; // the session's thread only
};

void Session::TaskBase::complete(std::exception_ptr failure)
{
    std::lock_guard lock(mutex);
    if (finished)
        return; // failed already because the session was given up
    finished = true;
    error = failure;
    done.notify_all();
    if (wake)
        wake();
}

Session::Session() : m_shared(std::make_shared<Shared>())
{
    m_thread = std::thread(&Session::loop, m_shared);
}

Session::~Session()
{
    finish();
}

bool Session::givenUp() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->givenUp;
}

void Session::loop(std::shared_ptr<Shared> s)
{
    auto runPending = [&s] {
        std::vector<std::function<void()>> releases;
        {
            std::lock_guard lock(s->mutex);
            releases.swap(s->pending);
        }
        for (auto& release : releases)
            release();
    };
    for (;;) {
        std::shared_ptr<TaskBase> task;
        {
            std::unique_lock lock(s->mutex);
            s->wake.wait(lock, [&] { return !s->queue.empty() || s->stopping || s->givenUp; });
            if (s->givenUp || s->queue.empty())
                break;
            task = std::move(s->queue.front());
            s->queue.pop_front();
        }
        runPending();
        task->run(s->link);
        std::lock_guard lock(s->mutex);
        if (s->givenUp)
            break;
    }
    runPending();
    s->link.end();
    bool abandoned = false;
    {
        std::lock_guard lock(s->mutex);
        s->ended = true;
        abandoned = s->givenUp;
        s->endedChanged.notify_all();
    }
    runPending(); // retired while the attachment ended
    if (abandoned)
        --g_abandoned;
}

void Session::submit(std::shared_ptr<TaskBase> task)
{
    refuseInsideAWait();
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->givenUp || m_shared->ended)
        throw DatabaseError::givenUp("A conexão com o banco de dados foi abandonada; tente novamente.");
    m_shared->queue.push_back(std::move(task));
    m_shared->wake.notify_one();
}

void Session::retire(std::function<void()> release)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->ended) {
            m_shared->pending.push_back(std::move(release));
            return;
        }
    }
    release(); // the attachment is gone: nothing left to talk to
}

void pauseAsACall(std::chrono::milliseconds pause)
{
    if (!onInterfaceThread()) {
        std::this_thread::sleep_for(pause);
        return;
    }
    refuseInsideAWait();
    CallScope busy;
    switch (waitInLoop(pause, {})) {
    case WaitEnd::TimedOut:
        return;
    case WaitEnd::Cancelled:
        throw DatabaseError::givenUp(kCancelled);
    case WaitEnd::Stopped:
        break;
    }
    throw DatabaseError::givenUp(kQuitting);
}

void Session::wait(TaskBase& task)
{
    const auto deadline = callDeadline();
    const QString late =
        QStringLiteral("O servidor de banco de dados não respondeu em %1; a operação foi abandonada.")
            .arg(secondsText((deadline.count() + 999) / 1000));
    auto rethrow = [&task] {
        // finished is set under the mutex after the result, so both are visible here.
        if (task.error)
            std::rethrow_exception(task.error);
    };

    if (!onInterfaceThread()) {
        std::unique_lock lock(task.mutex);
        if (!task.done.wait_for(lock, deadline, [&] { return task.finished; })) {
            lock.unlock();
            giveUp(late);
        }
        lock.unlock();
        rethrow();
        return;
    }

    CallScope busy;
    {
        // Most calls end within a few milliseconds: wait for them without an event loop.
        std::unique_lock lock(task.mutex);
        if (task.done.wait_for(lock, std::chrono::milliseconds(5), [&] { return task.finished; })) {
            lock.unlock();
            rethrow();
            return;
        }
    }

    const WaitEnd end = waitInLoop(deadline, [&task](std::function<void()> wake) {
        std::lock_guard lock(task.mutex);
        if (task.finished)
            return true;
        task.wake = std::move(wake);
        return false;
    });
    bool finished = false;
    {
        std::lock_guard lock(task.mutex);
        task.wake = nullptr;
        finished = task.finished;
    }
    if (finished) {
        rethrow();
        return;
    }
    switch (end) {
    case WaitEnd::Cancelled:
        giveUp(QString::fromUtf8(kCancelled));
    case WaitEnd::TimedOut:
        giveUp(late);
    case WaitEnd::Stopped:
        break;
    }
    giveUp(QString::fromUtf8(kQuitting));
}

void Session::giveUp(const QString& why)
{
    std::deque<std::shared_ptr<TaskBase>> queued;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->givenUp && !m_shared->ended) {
            m_shared->givenUp = true;
            ++g_abandoned;
        }
        queued.swap(m_shared->queue);
        m_shared->wake.notify_all();
    }
    // Calls queued behind the one given up (from other threads) fail with it.
    const auto error = std::make_exception_ptr(DatabaseError::givenUp(why.toStdString()));
    for (const auto& task : queued)
        task->complete(error);
    if (m_thread.joinable())
        m_thread.detach();
    throw DatabaseError::givenUp(why.toStdString());
}

void Session::finish() noexcept
{
    {
        std::unique_lock lock(m_shared->mutex);
        if (m_shared->givenUp)
            return;
        m_shared->stopping = true;
        m_shared->wake.notify_all();
        if (!m_shared->endedChanged.wait_for(lock, callDeadline(), [this] { return m_shared->ended; })) {
            // The detach itself hangs: leave it to its thread.
            m_shared->givenUp = true;
            ++g_abandoned;
            lock.unlock();
            if (m_thread.joinable())
                m_thread.detach();
            return;
        }
    }
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace db
