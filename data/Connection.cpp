#include "data/Connection.h"

#include "config/Win1252.h"
#include "data/DatabaseError.h"
#include "data/FbApi.h"

#include <ibase.h>

#include <vector>

using namespace Firebird;

namespace db {

QString ConnectionParams::connectString() const
{
    if (server.isEmpty())
        return database;
    return server + QLatin1Char(':') + database;
}

Connection::Connection() = default;
Connection::~Connection()
{
    close();
}

void Connection::setParams(const ConnectionParams& params)
{
    m_params = params;
}

void Connection::open()
{
    if (m_attachment)
        return;
    Status st;
    IUtil* util = master()->getUtilInterface();
    Disposable<IXpbBuilder> dpb(util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    dpb->insertString(&st, isc_dpb_user_name, m_params.userName.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_password, m_params.password.toUtf8().constData());
    if (!m_params.characterSet.isEmpty())
        dpb->insertString(&st, isc_dpb_lc_ctype, m_params.characterSet.toUtf8().constData());

    Ref<IProvider> provider(master()->getDispatcher());
    const QByteArray where = Win1252::encode(m_params.connectString());
    IAttachment* att =
        provider->attachDatabase(&st, where.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    m_attachment = std::make_unique<Attachment>(att);
    ++m_generation;
}

void Connection::close() noexcept
{
    if (!m_attachment)
        return;
    // A hook may remove itself, or another, while it runs.
    std::vector<int> ids;
    for (const auto& entry : m_closeHooks)
        ids.push_back(entry.first);
    for (const int id : ids) {
        const auto it = m_closeHooks.find(id);
        if (it != m_closeHooks.end())
            std::function<void()>(it->second)();
    }
    m_read.reset();
    m_attachment.reset();
}

void Connection::noteFailure(const DatabaseError& error) noexcept
{
    if (error.connectionLost())
        close();
}

int Connection::addCloseHook(std::function<void()> hook)
{
    const int id = m_nextHook++;
    m_closeHooks.emplace(id, std::move(hook));
    return id;
}

void Connection::removeCloseHook(int id) noexcept
{
    m_closeHooks.erase(id);
}

Attachment& Connection::attachment()
{
    open();
    return *m_attachment;
}

Transaction& Connection::readTransaction()
{
    Attachment& att = attachment();
    const auto now = std::chrono::steady_clock::now();
    if (m_read && m_openResultSets == 0 && now - m_readStarted >= m_readLifetime)
        m_read.reset(); // read-only: ending it loses nothing
    if (!m_read) {
        m_read = std::make_unique<Transaction>(att.get(), Transaction::Access::ReadOnly);
        m_readStarted = now;
    }
    return *m_read;
}

} // namespace db
