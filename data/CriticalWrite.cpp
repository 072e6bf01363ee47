#include "data/CriticalWrite.h"

#include <mutex>

namespace db {

namespace {

std::mutex g_mutex;           // guards the two below
QStringList g_running;        // one entry per write running, on any thread
CriticalWrite::EndHook g_end; // installed by the application

} // namespace

CriticalWrite::CriticalWrite(QString what) : m_what(std::move(what))
{
    std::lock_guard lock(g_mutex);
    g_running.append(m_what);
}

CriticalWrite::~CriticalWrite()
{
    EndHook hook;
    {
        std::lock_guard lock(g_mutex);
        g_running.removeOne(m_what);
        hook = g_end;
    }
    if (!hook)
        return;
    try {
        hook(m_what, m_outcome);
    } catch (...) {
        // Runs while an error may be on its way out: the write's own error is the one told.
    }
}

QStringList CriticalWrite::running()
{
    std::lock_guard lock(g_mutex);
    return g_running;
}

void CriticalWrite::setEndHook(EndHook hook)
{
    std::lock_guard lock(g_mutex);
    g_end = std::move(hook);
}

} // namespace db
