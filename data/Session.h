#pragma once

#include "data/DatabaseError.h"
#include "data/FbApi.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace db {

// How long one database call may wait for the server before it is given up.
constexpr std::chrono::milliseconds kCallDeadline = std::chrono::seconds(15);
// How long a call waits before the desk says it is waiting for the server.
constexpr std::chrono::milliseconds kWaitNoticeDelay = std::chrono::seconds(2);

// Tests shorten them; the program keeps the constants above.
std::chrono::milliseconds callDeadline();
void setCallDeadline(std::chrono::milliseconds deadline);
std::chrono::milliseconds waitNoticeDelay();
void setWaitNoticeDelay(std::chrono::milliseconds delay);

// Sessions given up while their thread was still inside the client library.
int abandonedSessions();

// Waits as a call waits, in the same local event loop on the interface thread (no thread
// of its own); Esc gives it up with a DatabaseError that says so. Refused, like a call,
// inside another wait.
void pauseAsACall(std::chrono::milliseconds pause);

// What only a session's own thread touches: the attachment and the one read-only
// read-committed transaction every SELECT runs in.
class Link
{
public:
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Attaches and answers the server's number for this attachment (0 when unknown).
    qint64 attach(const QByteArray& where, const std::vector<unsigned char>& dpb);
    Firebird::IAttachment* attachment();
    // Started on first use and kept for the life of the attachment: read-only read
    // committed, it holds back neither garbage collection nor the oldest transactions
    // on Firebird 3, which starts such a transaction already committed.
    Firebird::ITransaction* readTransaction();
    void end() noexcept; // rolls back the read transaction and detaches, ignoring errors

private:
    std::unique_ptr<Attachment> m_attachment;
    std::unique_ptr<Transaction> m_read; // goes before m_attachment
};

// One attachment and the thread that owns it. Every call of the data layer runs here,
// so a server that stops answering holds this thread and never the caller's: the
// caller waits until the call's deadline, and then gives the session up. On the interface
// thread it waits in a local event loop that keeps painting, shows the busy cursor and,
// after a while, the wait notice, holds every message box until no call waits, and runs
// the windows' wait hook (CallHook.h), which decides what the guard can touch and gives
// the wait up on Esc. One wait at a time: a call asked for inside another's wait (from a
// timer or a queued signal) is refused with a DatabaseError that says so. A session given
// up is left to finish or fail on its own thread, which then ends the attachment and
// exits; nobody joins it, and its results are dropped.
class Session
{
public:
    Session();
    ~Session(); // joins the thread unless it was given up
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs fn(Link&) on the session's thread and returns its result or rethrows its
    // error. Throws a DatabaseError that says the call was given up when the deadline
    // passes, the guard presses Esc or the application quits meanwhile: the session is
    // then given up and must not be used again. Inside another call's wait it throws at
    // once, before anything reaches this session.
    template <typename F> auto call(F fn) -> std::invoke_result_t<F, Link&>
    {
        using R = std::invoke_result_t<F, Link&>;
        auto task = std::make_shared<Task<R>>(std::move(fn));
        submit(task);
        wait(*task);
        if constexpr (!std::is_void_v<R>)
            return std::move(*task->result);
    }

    // Hands a handle's release over to the session's thread (the interface thread never
    // talks to the server): run before the next call, or at the end of the session.
    void retire(std::function<void()> release);

    // Ends the attachment on its thread within the deadline and stops the thread; past
    // the deadline the session is given up instead. Never throws.
    void finish() noexcept;

    bool givenUp() const;

private:
    struct TaskBase
    {
        virtual ~TaskBase() = default;
        virtual void run(Link& link) = 0;
        void complete(std::exception_ptr error);

        std::mutex mutex; // guards what follows and the result
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
        std::function<void()> wake; // set while an event loop waits for the task
    };
    template <typename R> struct Task : TaskBase
    {
        template <typename F> explicit Task(F&& f) : fn(std::forward<F>(f)) {}
        void run(Link& link) override
        {
            std::exception_ptr error;
            try {
                if constexpr (std::is_void_v<R>) {
                    fn(link);
                } else {
                    R value = fn(link);
                    std::lock_guard lock(mutex);
                    result.emplace(std::move(value));
                }
            } catch (...) {
                error = std::current_exception();
            }
            complete(error);
        }
        std::function<R(Link&)> fn;
        std::optional<std::conditional_t<std::is_void_v<R>, int, R>> result;
    };

    struct Shared;

    void submit(std::shared_ptr<TaskBase> task);
    void wait(TaskBase& task);
    [[noreturn]] void giveUp(const QString& why);
    static void loop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace db
