/*
 * Owns the program's one attachment through a Session, whose thread performs the attach. open
 * builds the parameter block on the calling thread, attaches through the session, and only on
 * success keeps the session and bumps the generation. close runs the close hooks, finishes the
 * session and drops it. noteFailure closes after a lost-connection error, but skips the session's
 * finish when the call was given up.
 */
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
    // Already open: parameters set since then apply only after a close.
    if (m_session)
        return;
    // The parameter block is built here; only the attach itself waits for the server.
    std::vector<unsigned char> dpbBytes;
    {
        Status st;
        IUtil* util = master()->getUtilInterface();
        // The builder is disposed at the end of this block, so its buffer is copied into dpbBytes
        // first and the session's lambda can own the bytes.
        Disposable<IXpbBuilder> dpb(util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&st, isc_dpb_user_name, m_params.userName.toUtf8().constData());
        dpb->insertString(&st, isc_dpb_password, m_params.password.toUtf8().constData());
        if (!m_params.characterSet.isEmpty())
            dpb->insertString(&st, isc_dpb_lc_ctype, m_params.characterSet.toUtf8().constData());
        dpb->insertInt(&st, isc_dpb_connect_timeout, kConnectTimeoutSeconds);
        const unsigned char* buffer = dpb->getBuffer(&st);
        dpbBytes.assign(buffer, buffer + dpb->getBufferLength(&st));
    }
    const QByteArray where = Win1252::encode(m_params.connectString());
    auto session = std::make_shared<Session>();
    qint64 id = 0;
    try {
        // The lambda captures where and dpbBytes by value because it runs on the session's thread.
        id = session->call([where, dpbBytes](Link& link) { return link.attach(where, dpbBytes); });
    } catch (const DatabaseError& e) {
        // The client's own words ("connection rejected by remote interface", "Unable to
        // complete network request") do not tell the guard what failed.
        if (!e.connectionLost() || e.givenUp() || m_params.server.isEmpty())
            throw;
        throw DatabaseError(QStringLiteral("Não foi possível conectar ao servidor de banco de dados \"%1\": "
                                           "ele não respondeu ou recusou a conexão (%2).")
                                .arg(m_params.server, QString::fromStdString(e.what()))
                                .toStdString(),
                            e.sqlState(), e.codes());
    }
    // Assigned only after a successful attach: a failed open leaves the connection closed, and the
    // next call tries again.
    m_session = std::move(session);
    m_attachmentId = id;
    ++m_generation;
}

const std::shared_ptr<Session>& Connection::session()
{
    open();
    return m_session;
}

void Connection::runCloseHooks() noexcept
{
    // A hook may remove itself, or another, while it runs.
    std::vector<int> ids;
    for (const auto& entry : m_closeHooks)
        ids.push_back(entry.first);
    for (const int id : ids) {
        const auto it = m_closeHooks.find(id);
        if (it != m_closeHooks.end())
            std::function<void()>(it->second)();
    }
}

void Connection::close() noexcept
{
    if (!m_session)
        return;
    runCloseHooks();
    m_session->finish();
    m_session.reset();
}

void Connection::noteFailure(const DatabaseError& error) noexcept
{
    if (!error.connectionLost() || !m_session)
        return;
    // Recorded before the session goes, so lostAttachmentId() names the attachment whose request
    // may still be pending.
    m_lostAttachmentId = m_attachmentId;
    if (m_session->givenUp()) {
        // Its thread still waits for the server: nothing here may wait for it.
        runCloseHooks();
        m_session.reset();
        return;
    }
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

} // namespace db
