#pragma once

#include <functional>

namespace db {

// Something the interface runs around every database call (the busy cursor). The data
// layer knows nothing of windows: the application installs the hook at start.
// begin() returns the matching end, or an empty function when there is nothing to undo.
using CallHook = std::function<std::function<void()>()>;

void setCallHook(CallHook hook);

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
