/*
 * Keeps the three installed hooks as function-local statics and wraps them in scope objects: the
 * constructor calls the hook, and the destructor runs the end it returned.
 */
#include "data/CallHook.h"

namespace db {

namespace {
CallHook& installedHook()
{
    static CallHook hook;
    return hook;
}
CallHook& installedNotice()
{
    static CallHook notice;
    return notice;
}
WaitHook& installedWaitHook()
{
    static WaitHook hook;
    return hook;
}
} // namespace

void setWaitNotice(CallHook notice)
{
    installedNotice() = std::move(notice);
}

std::function<void()> showWaitNotice()
{
    // With no notice installed, the caller gets an empty function and has nothing to hide.
    if (const CallHook& notice = installedNotice())
        return notice();
    return {};
}

void setCallHook(CallHook hook)
{
    installedHook() = std::move(hook);
}

void setWaitHook(WaitHook hook)
{
    installedWaitHook() = std::move(hook);
}

CallScope::CallScope()
{
    if (const CallHook& hook = installedHook())
        m_end = hook();
}

CallScope::~CallScope()
{
    if (m_end)
        m_end();
}

WaitScope::WaitScope(std::function<void()> giveUp)
{
    // The give-up is only handed on; with no wait hook installed it is dropped.
    if (const WaitHook& hook = installedWaitHook())
        m_end = hook(std::move(giveUp));
}

WaitScope::~WaitScope()
{
    if (m_end)
        m_end();
}

} // namespace db
