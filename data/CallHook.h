#pragma once

#include <functional>

namespace db {

// Something the interface runs around every database call (the busy cursor). The data
// layer knows nothing of windows: the application installs the hook at start.
// begin() returns the matching end, or an empty function when there is nothing to undo.
using CallHook = std::function<std::function<void()>()>;

void setCallHook(CallHook hook);

// Shown when a call on the interface thread has waited a while for the server (a quiet
// notice, not a message box); returns what hides it again. Installed like the call hook.
void setWaitNotice(CallHook notice);
std::function<void()> showWaitNotice();

// What the windows do while a call (or a pause) waits in a local event loop on the
// interface thread: what the guard can still touch is theirs to decide. It is given the
// wait's give-up (Esc), which may be called any number of times until the returned end
// runs, and returns what undoes it when the wait ends.
using WaitHook = std::function<std::function<void()>(std::function<void()> giveUp)>;
void setWaitHook(WaitHook hook);

// Runs the installed hook for the life of one database call.
class CallScope
{
public:
    CallScope();
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    std::function<void()> m_end;
};

// Runs the installed wait hook for the life of one wait.
class WaitScope
{
public:
    explicit WaitScope(std::function<void()> giveUp);
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    std::function<void()> m_end;
};

} // namespace db
