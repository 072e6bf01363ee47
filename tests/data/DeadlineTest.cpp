#include "data/CallHook.h"
#include "data/PreparedStatement.h"
#include "data/Session.h"
#include "tests/common/StoredVisits.h"
#include "tests/common/TcpProxy.h"
#include "tests/data/DataFixture.h"
#include "widgets/WaitNotice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Puts the server back however the test ends, and waits for calls given up on it to end,
// so the next test finds a server that answers and a database nobody holds.
class ServerFreeze
{
public:
    ~ServerFreeze()
    {
        if (m_frozen)
            TestServer::thaw();
        waitForAbandonedCalls();
    }
    void freeze()
    {
        TestServer::freeze();
        m_frozen = true;
    }
    void thaw()
    {
        TestServer::thaw();
        m_frozen = false;
    }
    static void waitForAbandonedCalls()
    {
        QElapsedTimer t;
        t.start();
        while (db::abandonedSessions() > 0 && t.elapsed() < 20000)
            std::this_thread::sleep_for(20ms);
    }

private:
    bool m_frozen = false;
};

// The window's event loop while a call waits: a 10 ms timer counts its turns, and the
// longest gap between two turns is the longest the window could not paint.
class EventLoopWatch
{
public:
    EventLoopWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_longestGapMs = std::max(m_longestGapMs, double(now - m_last) / 1e6);
            m_last = now;
            ++m_turns;
        });
        m_clock.start();
        m_timer.start();
    }
    int turns() const { return m_turns; }
    double longestGapMs() const { return m_longestGapMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    int m_turns = 0;
    double m_longestGapMs = 0;
};

class Deadline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_FIREBIRD_SERVER();
        db::setCallDeadline(2000ms);
        db::setWaitNoticeDelay(300ms);
        db::setWaitNotice([this]() -> std::function<void()> {
            ++noticesShown;
            return [this] {
                ++noticesHidden;
            };
        });
        database = std::make_unique<TestDatabase>(TestDatabase::Where::Server);
        stored::insertVisitor(*database, QStringLiteral("123"), QStringLiteral("ANA"), 2);
        dm = std::make_unique<TDM>();
        dm->FDConn.setParams(database->params());
    }
    void TearDown() override
    {
        dm.reset();
        ServerFreeze::waitForAbandonedCalls();
        database.reset();
        db::setCallDeadline(db::kCallDeadline);
        db::setWaitNoticeDelay(db::kWaitNoticeDelay);
        db::setWaitNotice({});
        db::setWaitHook({});
    }

    // Through a proxy in front of the server instead of straight to it.
    void useProxy()
    {
        proxy = std::make_unique<TcpProxy>(portOf(TestServer::address()));
        db::ConnectionParams params = database->params();
        params.server = proxy->address();
        dm->FDConn.setParams(params);
    }

    QString lookup()
    {
        db::Query& q = dm->qryLocaliza;
        q.close();
        q.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
        q.open();
        q.first();
        return q.recordCount() > 0 ? q.field(QStringLiteral("NOME")).asString() : QString();
    }
    void setVisit(int cracha) { stored::setVisit(*dm, cracha); }
    void setBadgeReturn(int cracha) { stored::setBadgeReturn(*dm, cracha); }
    int count(const QString& where) { return stored::countVisits(*database, where); }

    // Runs `call`, which must fail; returns the error and how long it took.
    static std::pair<db::DatabaseError, qint64> failure(const std::function<void()>& call)
    {
        QElapsedTimer t;
        t.start();
        try {
            call();
        } catch (const db::DatabaseError& e) {
            return {e, t.elapsed()};
        }
        ADD_FAILURE() << "the call succeeded";
        return {db::DatabaseError("none"), t.elapsed()};
    }

    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TcpProxy> proxy;
    int noticesShown = 0;
    int noticesHidden = 0;
};

// A stopped server used to freeze the window for as long as it stayed stopped.
TEST_F(Deadline, AStoppedServerGivesTheCallUpAtTheDeadlineWhileTheWindowRuns)
{
    ASSERT_EQ(lookup(), QStringLiteral("ANA"));
    setVisit(7);
    dm->executeVisitInsert();

    ServerFreeze server;
    server.freeze();
    {
        EventLoopWatch loop;
        const auto [error, ms] = failure([this] { lookup(); });
        EXPECT_TRUE(error.givenUp()) << error.what();
        EXPECT_TRUE(error.connectionLost());
        EXPECT_NE(std::string(error.what()).find("não respondeu em 2 segundos;"), std::string::npos)
            << error.what();
        EXPECT_GE(ms, 1900);
        EXPECT_LT(ms, 5000);
        EXPECT_GT(loop.turns(), 50) << "the window's event loop did not run while the call waited";
        EXPECT_EQ(noticesShown, 1);
        EXPECT_EQ(noticesHidden, 1);
    }
    EXPECT_FALSE(dm->FDConn.isOpen());

    // A visit saved now cannot be looked for either: the guard is told it is in doubt.
    setVisit(8);
    const auto [doubt, ms] = failure([this] { dm->executeVisitInsert(); });
    EXPECT_TRUE(doubt.inDoubt()) << doubt.what();
    EXPECT_NE(std::string(doubt.what()).find("crachás em aberto"), std::string::npos);

    server.thaw();
    EXPECT_EQ(lookup(), QStringLiteral("ANA"));
    setVisit(9);
    dm->executeVisitInsert();
    ServerFreeze::waitForAbandonedCalls();
    EXPECT_EQ(count(QStringLiteral("CRACHA = 7")), 1);
    EXPECT_LE(count(QStringLiteral("CRACHA = 8")), 1) << "the visit in doubt was written twice";
    EXPECT_EQ(count(QStringLiteral("CRACHA = 9")), 1);
}

// The commit reached the server and the connection broke before its reply: the desk used
// to report a failure for a visit the server may have stored, and a second press stored
// it twice.
// A server restarting right after it took the commit refuses connections for a while:
// the desk keeps looking until it answers again instead of leaving the visit in doubt.
TEST_F(Deadline, AReplyLostInARestartIsLookedForUntilTheServerAnswers)
{
    useProxy();
    ASSERT_EQ(lookup(), QStringLiteral("ANA"));
    setVisit(8);
    proxy->dropAfterNextCommit(std::chrono::milliseconds(1500));
    bool saved = true;
    try {
        dm->executeVisitInsert();
    } catch (const db::DatabaseError& e) {
        EXPECT_FALSE(e.inDoubt()) << e.what();
        saved = false;
    }
    EXPECT_EQ(proxy->commitsDropped(), 1);
    EXPECT_GT(proxy->connectionsRefused(), 0);
    EXPECT_EQ(count(QStringLiteral("CRACHA = 8")), saved ? 1 : 0) << "saved reported: " << saved;
}

// Who the desk connects as: every desk is SYSDBA today, but a user of its own sees and
// may end only its own attachments, and ending one (DELETE on MON$ATTACHMENTS) needs a
// grant a site may not give.
enum class DeskUser
{
    Sysdba,
    Granted,             // what the desk's windows need, and no more
    MayEndOwnAttachments // that, and DELETE on MON$ATTACHMENTS
};

std::string deskUserName(const ::testing::TestParamInfo<DeskUser>& info)
{
    switch (info.param) {
    case DeskUser::Sysdba:
        return "Sysdba";
    case DeskUser::Granted:
        return "Granted";
    case DeskUser::MayEndOwnAttachments:
        return "MayEndOwnAttachments";
    }
    return {};
}

// The data module connects as the parameter's user, created on the server for the test
// with the grants the desk needs and dropped at the end.
class DeadlineAs : public Deadline, public ::testing::WithParamInterface<DeskUser>
{
protected:
    void SetUp() override
    {
        Deadline::SetUp();
        if (IsSkipped() || HasFatalFailure() || GetParam() == DeskUser::Sysdba)
            return;
        m_user = QStringLiteral("VEXDESK_%1").arg(QCoreApplication::applicationPid());
        const QString password = QStringLiteral("desk%1").arg(QCoreApplication::applicationPid() % 1000);
        database->exec(QStringLiteral("CREATE OR ALTER USER %1 PASSWORD '%2'").arg(m_user, password));
        for (const char* table : {"VISITANTES", "VISITAS", "LOCALIDADES"})
            database->exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE ON %1 TO USER %2")
                               .arg(QLatin1String(table), m_user));
        for (const char* procedure :
             {"DATA_HORA_SERVER", "VISITANTES_INS_UPD", "VISITAS_INS_UPD", "BAIXA_CRACHA"})
            database->exec(QStringLiteral("GRANT EXECUTE ON PROCEDURE %1 TO USER %2")
                               .arg(QLatin1String(procedure), m_user));
        if (GetParam() == DeskUser::MayEndOwnAttachments)
            database->exec(QStringLiteral("GRANT DELETE ON MON$ATTACHMENTS TO USER %1").arg(m_user));
        m_params = database->params();
        m_params.userName = m_user;
        m_params.password = password;
        dm->FDConn.setParams(m_params);
    }
    void TearDown() override
    {
        if (!m_user.isEmpty() && database) {
            dm.reset();
            ServerFreeze::waitForAbandonedCalls();
            database->exec(QStringLiteral("DROP USER %1").arg(m_user));
        }
        Deadline::TearDown();
    }
    void useProxy()
    {
        Deadline::useProxy();
        if (!m_user.isEmpty()) {
            db::ConnectionParams params = m_params;
            params.server = proxy->address();
            dm->FDConn.setParams(params);
        }
    }
    // Whether the desk can end an attachment that the server still holds.
    bool mayEndAttachments() const { return GetParam() != DeskUser::Granted; }

private:
    QString m_user;
    db::ConnectionParams m_params;
};

INSTANTIATE_TEST_SUITE_P(Users, DeadlineAs,
                         ::testing::Values(DeskUser::Sysdba, DeskUser::Granted,
                                           DeskUser::MayEndOwnAttachments),
                         deskUserName);

// A line that stops carrying packets, without closing: the same, and a save given up
// there is looked for on a new connection, which also ends the old one on the server,
// so its request cannot arrive later and write the visit after the guard was told. A
// desk that may not end it waits for the server to drop it, and says the visit is in
// doubt when it does not: an attachment still there was once taken as gone.
TEST_P(DeadlineAs, AConnectionThatStopsForwardingIsGivenUpAndTheVisitSettled)
{
    useProxy();
    ASSERT_EQ(lookup(), QStringLiteral("ANA"));
    setVisit(7);
    dm->executeVisitInsert();

    proxy->stall(true);
    {
        EventLoopWatch loop;
        const auto [error, ms] = failure([this] { lookup(); });
        EXPECT_TRUE(error.givenUp()) << error.what();
        EXPECT_GE(ms, 1900);
        EXPECT_GT(loop.turns(), 50);
    }

    // Only the old connection is stuck now: the desk ends it, looks, finds no visit, and
    // says so.
    proxy->resume();
    ASSERT_EQ(lookup(), QStringLiteral("ANA"));
    setVisit(8);
    proxy->stall(false);
    const auto [notSaved, ms] = failure([this] { dm->executeVisitInsert(); });
    proxy->resume(); // the old request goes on to the server
    ServerFreeze::waitForAbandonedCalls();
    if (mayEndAttachments()) {
        EXPECT_TRUE(notSaved.givenUp()) << notSaved.what();
        EXPECT_FALSE(notSaved.inDoubt());
        EXPECT_EQ(count(QStringLiteral("CRACHA = 8")), 0) << "a visit reported not saved was written";
    } else {
        // The server still holds it, and the request may yet be run.
        EXPECT_TRUE(notSaved.inDoubt()) << notSaved.what();
        EXPECT_LE(count(QStringLiteral("CRACHA = 8")), 1);
    }

    // The guard presses again (after looking at the open badges, when in doubt).
    if (count(QStringLiteral("CRACHA = 8")) == 0)
        dm->executeVisitInsert();
    EXPECT_EQ(lookup(), QStringLiteral("ANA"));
    EXPECT_EQ(count(QStringLiteral("CRACHA = 8")), 1);
    EXPECT_EQ(count(QStringLiteral("CRACHA = 7")), 1);
}

// Whoever the desk connects as: the server drops an attachment whose connection closed,
// and the desk settles the write once the server no longer lists it.
TEST_P(DeadlineAs, ACommitWhoseReplyIsLostIsFoundStored)
{
    useProxy();
    ASSERT_EQ(lookup(), QStringLiteral("ANA"));
    setVisit(6);
    dm->executeVisitInsert();
    setBadgeReturn(6);
    EXPECT_TRUE(dm->executeBadgeReturn());

    // The server may have run the commit before the desk ended the old attachment, or
    // not: what the desk says must be what the database holds.
    setVisit(7);
    proxy->dropAfterNextCommit();
    bool saved = true;
    try {
        dm->executeVisitInsert();
    } catch (const db::DatabaseError& e) {
        EXPECT_FALSE(e.inDoubt()) << e.what();
        EXPECT_TRUE(e.connectionLost()) << e.what();
        saved = false;
    }
    EXPECT_EQ(proxy->commitsDropped(), 1);
    EXPECT_EQ(count(QStringLiteral("CRACHA = 7")), saved ? 1 : 0) << "saved reported: " << saved;
    if (!saved)
        dm->executeVisitInsert(); // the guard presses again
    EXPECT_EQ(count(QStringLiteral("CRACHA = 7")), 1);

    setBadgeReturn(7);
    proxy->dropAfterNextCommit();
    bool returned = false;
    try {
        returned = dm->executeBadgeReturn();
        EXPECT_TRUE(returned);
    } catch (const db::DatabaseError& e) {
        EXPECT_FALSE(e.inDoubt()) << e.what();
    }
    EXPECT_EQ(proxy->commitsDropped(), 2);
    EXPECT_EQ(count(QStringLiteral("CRACHA = 7 AND SITUACAO_CRACHA = 'FECHADO'")), returned ? 1 : 0)
        << "returned reported: " << returned;
    if (!returned) {
        EXPECT_TRUE(dm->executeBadgeReturn());
    }
    EXPECT_EQ(count(QStringLiteral("CRACHA = 7 AND SITUACAO_CRACHA = 'FECHADO'")), 1);

    // Returned already (as by another desk): nothing changes and the caller hears so.
    EXPECT_FALSE(dm->executeBadgeReturn());
}

// As the desk has it: the notice shows at the foot of the window, and Esc typed on the
// window gives the wait up. (Under X an Esc used to stop at its shortcut override; the
// offscreen platform delivers the key press regardless, so this does not show that.)
TEST_F(Deadline, TheNoticeShowsAndEscGivesTheWaitUpAtOnce)
{
    db::setCallDeadline(10000ms);
    installWaitNotice();
    QWidget window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_EQ(lookup(), QStringLiteral("ANA"));

    ServerFreeze server;
    server.freeze();
    bool noticeShown = false;
    QTimer::singleShot(700, &window, [&] {
        const auto* notice = window.findChild<QLabel*>(QStringLiteral("lblAguardandoServidor"));
        noticeShown = notice && notice->isVisible() && notice->text() == kWaitNoticeText;
        // Through the window, as a key from the window system arrives.
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    });
    const auto [error, ms] = failure([this] { lookup(); });
    EXPECT_TRUE(noticeShown);
    EXPECT_TRUE(error.givenUp());
    EXPECT_NE(std::string(error.what()).find("cancelada"), std::string::npos) << error.what();
    EXPECT_LT(ms, 2500);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("lblAguardandoServidor")), nullptr);
    server.thaw();
    EXPECT_EQ(lookup(), QStringLiteral("ANA"));
}

} // namespace
