#include "data/Session.h"

#include "data/CallHook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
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

// While a call waits on the interface thread: the windows keep painting but take no
// input, so no handler starts another action in the middle of this one; Esc gives the
// wait up.
class InputBlocker : public QObject
{
public:
    explicit InputBlocker(std::function<void()> onEscape) : m_onEscape(std::move(onEscape))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: // a window system key comes as this first; eaten, it stops there
            if (isCancelKey(event) && m_onEscape)
                std::exchange(m_onEscape, nullptr)();
            return true;
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::Close: // the window manager's close box: the handler below is mid-way
            event->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    std::function<void()> m_onEscape;
};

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
    Session waiting;
    waiting.call([pause](Link&) { std::this_thread::sleep_for(pause); });
}

void Session::wait(TaskBase& task)
{
    const auto deadline = callDeadline();
    const auto seconds = qlonglong((deadline.count() + 999) / 1000);
    const QString late =
        QStringLiteral("O servidor de banco de dados não respondeu em %1 segundos; a operação "
                       "foi abandonada.")
            .arg(seconds);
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

    QEventLoop loop;
    bool timedOut = false;
    bool cancelled = false;
    {
        std::lock_guard lock(task.mutex);
        if (!task.finished)
            task.wake = [&loop] {
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            };
    }
    {
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        timeout.start(deadline);

        std::function<void()> hideNotice;
        QTimer notice;
        notice.setSingleShot(true);
        QObject::connect(&notice, &QTimer::timeout, &loop, [&] { hideNotice = showWaitNotice(); });
        notice.start(waitNoticeDelay());

        InputBlocker blocker([&] {
            cancelled = true;
            loop.quit();
        });
        bool finished = false;
        {
            std::lock_guard lock(task.mutex);
            finished = task.finished;
        }
        if (!finished)
            loop.exec();
        if (hideNotice)
            hideNotice();
    }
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
    if (cancelled)
        giveUp(QStringLiteral("A espera pelo servidor de banco de dados foi cancelada (Esc); a operação foi "
                              "abandonada."));
    if (timedOut)
        giveUp(late);
    // The application is quitting (it leaves every event loop): nothing waits for this call.
    giveUp(QStringLiteral("O programa está sendo encerrado; a operação no banco de dados foi abandonada."));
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
    // Calls queued behind the one given up (a nested wait) fail with it.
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
