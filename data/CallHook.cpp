#include "data/CallHook.h"

namespace db {

namespace {
CallHook& installedHook()
{
    static CallHook hook;
    return hook;
}
} // namespace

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
