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
std::function<bool(const QEvent*)>& installedCancelKey()
{
    static std::function<bool(const QEvent*)> isCancel;
    return isCancel;
}
} // namespace

void setCancelKey(std::function<bool(const QEvent*)> isCancel)
{
    installedCancelKey() = std::move(isCancel);
}

bool isCancelKey(const QEvent* keyPress)
{
    const auto& isCancel = installedCancelKey();
    return isCancel && isCancel(keyPress);
}

void setWaitNotice(CallHook notice)
{
    installedNotice() = std::move(notice);
}

std::function<void()> showWaitNotice()
{
    if (const CallHook& notice = installedNotice())
        return notice();
    return {};
}

void setCallHook(CallHook hook)
{
    installedHook() = std::move(hook);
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

} // namespace db
