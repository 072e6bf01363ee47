#pragma once

#include <functional>

class QEvent;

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

// Whether a key press (or its shortcut override) gives a waiting call up (Esc); key
// events belong to the interface.
void setCancelKey(std::function<bool(const QEvent*)> isCancel);
bool isCancelKey(const QEvent* keyPress);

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

} // namespace db
