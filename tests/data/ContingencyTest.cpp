/*
 * Tests the desk's contingency mode. LocalStore keeps a local Firebird file holding a journal of
 * visitors, visits and badge returns recorded while the server is away, plus a copy of recent
 * visitors and of the open badges. JournalSender sends the waiting entries to the server in
 * recording order and refreshes that copy. LocalJournal tests need only the local file.
 * ServerJournal tests need the private server, give each test its own database and shorten the
 * call deadline. The delivery tests inject faults and then check on the server that every entry
 * was applied exactly once and in order. The conflict cases check how clashing changes are
 * resolved and listed at both ends.
 */
#include "data/ContingencyServer.h"
#include "data/JournalSender.h"
#include "data/LocalStore.h"
#include "data/PreparedStatement.h"
#include "data/Session.h"
#include "tests/common/StoredVisits.h"
#include "tests/common/TcpProxy.h"
#include "tests/common/TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace contingency;

// Builds a visitor at location 1. Company and photo stay null unless given, and every other field
// is left as the record's default.
VisitorRecord visitor(const QString& cpf, const QString& nome, const QVariant& empresa = {},
                      const QVariant& foto = {})
{
    VisitorRecord v;
    v.cpf = cpf;
    v.nome = nome;
    v.empresa = empresa;
    v.idLocalVisitado = 1;
    v.foto = foto;
    return v;
}

// A visit on a fixed day at portaria NORTE; only the CPF, badge and time vary.
VisitRecord visit(const QString& cpf, int cracha, const QTime& hora)
{
    VisitRecord v;
    v.cpf = cpf;
    v.idLocalVisitado = 1;
    v.visitado = QStringLiteral("BETO");
    v.dataVisita = QDate(2026, 3, 4);
    v.horaVisita = hora;
    v.cracha = cracha;
    v.portaria = QStringLiteral("NORTE");
    return v;
}

// A return that closes the badge at a fixed exit date and time, both given as text.
BadgeReturnRecord badgeReturn(const QString& cpf, int cracha)
{
    BadgeReturnRecord b;
    b.cpf = cpf;
    b.cracha = cracha;
    b.dataSaida = QStringLiteral("04/03/2026");
    b.horaSaida = QStringLiteral("18:00:00");
    b.portaria = QStringLiteral("NORTE");
    return b;
}

// Polls every 20 ms. Returns true as soon as done() holds, or false once more than limit has
// passed without it.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit.count())
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The local file alone: no server needed.
class LocalJournal : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // The file lives in the temporary folder, so each test starts without one.
    QString path() const { return QDir(dir.path()).filePath(QStringLiteral("portaria.fdb")); }
};

TEST_F(LocalJournal, TheFileIsCreatedWithForcedWritesAndItsSchemaVersion)
{
    {
        // The inner scope closes the store before the same file is opened again below.
        LocalStore store(path());
        store.open();
        EXPECT_TRUE(store.forcedWrites());
        EXPECT_EQ(store.schemaVersion(), LocalStore::kSchemaVersion);
        store.appendBadgeReturn(badgeReturn(QStringLiteral("1"), 3));
    }
    LocalStore again(path()); // an existing file is opened, not made again
    again.open();
    // The badge return survived the close, so the entry was in the file, not only in memory.
    EXPECT_EQ(again.waitingCount(), 1);
    EXPECT_EQ(again.schemaVersion(), LocalStore::kSchemaVersion);
}

TEST_F(LocalJournal, AFileOfANewerProgramIsRefused)
{
    {
        LocalStore store(path());
        store.open();
    }
    // A plain connection with no server opens the file directly to fake a newer schema version. It
    // is closed before LocalStore opens the file.
    db::Connection c;
    db::ConnectionParams p;
    p.database = path();
    p.userName = QStringLiteral("SYSDBA");
    c.setParams(p);
    db::executeStatement(c, QStringLiteral("UPDATE SCHEMA_VERSION SET VERSAO = 99"));
    c.close();
    LocalStore store(path());
    try {
        // open must refuse the file with an error saying the version is newer.
        store.open();
        FAIL() << "a newer schema was opened";
    } catch (const db::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("mais nova"), std::string::npos) << e.what();
    }
}

TEST_F(LocalJournal, TheCopyAnswersALookupWithTheDesksColumnsAndAScaledPhoto)
{
    LocalStore store(path());
    store.open();
    // The photo is 5000 bytes, and the scale function below keeps the first 100. So the lookup
    // must return the scaled 100 bytes, not the original.
    VisitorRecord v = visitor(QStringLiteral("123"), QStringLiteral("JOÃO ÇÉ"), QStringLiteral("ACME"),
                              QByteArray(5000, 'F'));
    v.telefone = QStringLiteral("555");
    v.vectoIntegracao = QDate(2027, 1, 2);
    v.tipo = 2;
    store.upsertVisitor(v, [](const QByteArray& jpeg) { return jpeg.left(100); });
    // An unknown CPF gives an empty optional, not an empty record.
    EXPECT_FALSE(store.findVisitor(QStringLiteral("999")));
    const std::optional<VisitorRecord> found = store.findVisitor(QStringLiteral("123"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(QStringLiteral("NOME")).toString(), QStringLiteral("JOÃO ÇÉ"));
    EXPECT_EQ(found->value(QStringLiteral("EMPRESA")).toString(), QStringLiteral("ACME"));
    EXPECT_EQ(found->value(QStringLiteral("TELEFONE")).toString(), QStringLiteral("555"));
    EXPECT_EQ(found->value(QStringLiteral("VECTO_INTEGRACAO")).toDate(), QDate(2027, 1, 2));
    EXPECT_EQ(found->value(QStringLiteral("TIPO")).toInt(), 2);
    // A field that was never set reads back as null.
    EXPECT_TRUE(found->value(QStringLiteral("RG")).isNull());
    EXPECT_EQ(found->value(QStringLiteral("FOTO")).toByteArray(), QByteArray(100, 'F'));
    EXPECT_EQ(VisitorRecord::columns().size(), 12);
}

TEST_F(LocalJournal, EntriesKeepTheirOrderTheirIdsAndTheDesksLocalClock)
{
    LocalStore store(path());
    store.open();
    // One second of slack on each side of recordedAt allows for the clock's rounding.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const auto first = store.appendVisit(visitor(QStringLiteral("1"), QStringLiteral("ANA")),
                                         visit(QStringLiteral("1"), 5, QTime(9, 0)));
    const QString back = store.appendBadgeReturn(badgeReturn(QStringLiteral("1"), 5));
    const auto second = store.appendVisit(visitor(QStringLiteral("2"), QStringLiteral("BIA")),
                                          visit(QStringLiteral("2"), 6, QTime(9, 1)));
    // appendVisit adds two entries, the visitor and then the visit, so two visits and one return
    // make five.
    const std::vector<JournalEntry> all = store.waitingEntries();
    ASSERT_EQ(all.size(), 5u);
    const QStringList ids = {first.visitorEntry, first.visitEntry, back, second.visitorEntry,
                             second.visitEntry};
    const EntryKind kinds[] = {EntryKind::Visitor, EntryKind::Visit, EntryKind::BadgeReturn,
                               EntryKind::Visitor, EntryKind::Visit};
    QSet<QString> unique;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, ids[qsizetype(i)]);
        // Each id has 36 characters, and the set below checks that all five are distinct.
        EXPECT_EQ(all[i].id.size(), 36);
        EXPECT_EQ(all[i].kind, kinds[i]);
        EXPECT_EQ(all[i].state, EntryState::Waiting);
        if (i > 0) {
            // seq grows strictly in the order the entries were appended.
            EXPECT_GT(all[i].seq, all[i - 1].seq);
        }
        EXPECT_GE(all[i].recordedAt, before);
        EXPECT_LE(all[i].recordedAt, QDateTime::currentDateTime().addSecs(1));
        // Each entry stores the desk's UTC offset at the time it was recorded.
        EXPECT_EQ(all[i].utcOffsetSeconds, QDateTime::currentDateTime().offsetFromUtc());
        unique.insert(all[i].id);
    }
    EXPECT_EQ(unique.size(), 5);
    EXPECT_EQ(all[1].visit.horaVisita, QTime(9, 0));
    EXPECT_EQ(all[2].badge.cracha, 5);
    // The visitor saved in contingency is what a lookup finds next.
    ASSERT_TRUE(store.findVisitor(QStringLiteral("2")));
    EXPECT_EQ(store.findVisitor(QStringLiteral("2"))->nome.toString(), QStringLiteral("BIA"));
}

TEST_F(LocalJournal, OpenBadgesAreTheServersListLessJournalReturnsPlusJournalVisits)
{
    LocalStore store(path());
    store.open();
    // The visitor copy holds a photo for CPF 10, which the open list attaches to that visitor's
    // badge 4 from the server.
    store.upsertVisitor(visitor(QStringLiteral("10"), QStringLiteral("ANA"), {}, QByteArray("photo")));
    OpenVisitRecord ana;
    ana.cracha = 4;
    ana.cpf = QStringLiteral("10");
    ana.nome = QStringLiteral("ANA");
    OpenVisitRecord caio = ana;
    caio.cracha = 9;
    caio.cpf = QStringLiteral("11");
    caio.nome = QStringLiteral("CAIO");
    // The server's list of open badges is 4 and 9.
    store.replaceOpenVisits({ana, caio});
    store.appendBadgeReturn(badgeReturn(QStringLiteral("11"), 9));
    store.appendVisit(visitor(QStringLiteral("12"), QStringLiteral("DUDA")),
                      visit(QStringLiteral("12"), 2, QTime(8, 0)));
    store.appendVisit(visitor(QStringLiteral("13"), QStringLiteral("EVA")),
                      visit(QStringLiteral("13"), 7, QTime(8, 5)));
    store.appendBadgeReturn(badgeReturn(QStringLiteral("13"), 7));

    // Worked example: the server's badges 4 and 9, minus the journal's return of 9, plus the
    // journal visits 2 and 7, minus the return of 7, leaves badges 2 and 4, listed in that order.
    const std::vector<OpenVisitRecord> open = store.openVisits();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].cracha, 2);
    EXPECT_EQ(open[0].nome.toString(), QStringLiteral("DUDA"));
    EXPECT_TRUE(open[0].fromJournal);
    EXPECT_EQ(open[1].cracha, 4);
    EXPECT_EQ(open[1].foto.toByteArray(), QByteArray("photo")); // from the visitor copy
    EXPECT_FALSE(open[1].fromJournal);
}

// A desk process that dies right after the guard saw "gravado". Runs only when started
// by the test below, in a process of its own.
TEST(DISABLED_ContingencyCrashChild, AppendThenDie)
{
    // The parent test passes the file path through the environment; run on its own, this test
    // fails here.
    const QString path = qEnvironmentVariable("VEXORIN_CONTINGENCY_CRASH_FILE");
    ASSERT_FALSE(path.isEmpty());
    LocalStore store(path);
    store.open();
    // Five visits make ten entries, and the return makes eleven, the count the parent test
    // expects.
    for (int i = 0; i < 5; ++i)
        store.appendVisit(visitor(QStringLiteral("C%1").arg(i), QStringLiteral("CRASH")),
                          visit(QStringLiteral("C%1").arg(i), 100 + i, QTime(7, i)));
    store.appendBadgeReturn(badgeReturn(QStringLiteral("C0"), 100));
    // Flushes all stdio buffers so the output reaches the parent before the process dies.
    std::fflush(nullptr);
    std::raise(SIGKILL); // no close, no detach, no destructor
}

// The server side: each test has its own database on the private server.
class ServerJournal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skips, or fails when a server is required, before any setup happens.
        REQUIRE_FIREBIRD_SERVER();
        // Long enough for the local file under a loaded machine, short enough for a frozen server.
        db::setCallDeadline(6000ms);
        // Each test gets its own database on the server; TearDown releases it last.
        database = std::make_unique<TestDatabase>(TestDatabase::Where::Server);
    }
    void TearDown() override
    {
        // A test that stops early can leave the server frozen or killed. TearDown brings it back
        // so later tests find it running.
        if (frozen)
            TestServer::thaw();
        if (killed)
            TestServer::start();
        // Waits up to 30 seconds for sessions left behind by timed-out calls to end, then restores
        // the default deadline.
        waitFor([] { return db::abandonedSessions() == 0; }, 30s);
        db::setCallDeadline(db::kCallDeadline);
        database.reset();
    }

    QString path() const { return QDir(dir.path()).filePath(QStringLiteral("portaria.fdb")); }
    // Options for this test's database and local file. A non-empty server string replaces only the
    // server part of the connection parameters, which the proxy case uses. Retries are set between
    // 100 and 800 ms, and automatic refreshing of the copy is off unless a test turns it on.
    JournalSender::Options options(const QString& server = {}) const
    {
        JournalSender::Options o;
        o.server = database->params();
        if (!server.isEmpty())
            o.server.server = server;
        o.localPath = path();
        o.portaria = QStringLiteral("NORTE");
        o.firstRetry = 100ms;
        o.maxRetry = 800ms;
        o.refreshCopy = false;
        return o;
    }
    db::StatementResult query(const QString& sql, const std::vector<QVariant>& inputs = {})
    {
        // Each query opens its own connection, separate from the sender's.
        db::Connection c;
        c.setParams(database->params());
        return db::PreparedStatement(c, sql).run(inputs);
    }
    int count(const QString& sql, const std::vector<QVariant>& inputs = {})
    {
        // at() throws on an empty result instead of reading past the end.
        return query(sql, inputs).rows.at(0).at(0).toInt();
    }
    // Setting the flag lets TearDown restart the server if the test ends while it is down.
    void kill()
    {
        TestServer::kill();
        killed = true;
    }
    void restart()
    {
        TestServer::start();
        killed = false;
    }

    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> database;
    bool frozen = false;
    bool killed = false;
};

// Each value selects one branch of the delivery test.
enum class Fault
{
    Killed,            // down while the guard records, back later
    Frozen,            // not answering, its sockets open
    RestartMidSend,    // stops while the sender is half-way through
    LostCommitReplies, // the commit is forwarded, its reply never comes
};

// The names are indexed by the enum's value, so they must stay in the enum's order.
std::string faultName(const ::testing::TestParamInfo<Fault>& info)
{
    static const char* const names[] = {"Killed", "Frozen", "RestartMidSend", "LostCommitReplies"};
    return names[int(info.param)];
}

class JournalDelivery : public ServerJournal, public ::testing::WithParamInterface<Fault>
{};

// Every entry reaches the server exactly once and in the order recorded, whatever
// happened to the server or the network meanwhile.
TEST_P(JournalDelivery, EveryEntryArrivesOnceInOrder)
{
    constexpr int kVisits = 40;
    LocalStore desk(path());
    desk.open();
    // A badge return follows every fourth visit, at i = 3, 7, 11 and so on.
    const auto record = [&] {
        for (int i = 0; i < kVisits; ++i) {
            const QString cpf = QStringLiteral("%1").arg(1000 + i);
            desk.appendVisit(visitor(cpf, QStringLiteral("VISITANTE %1").arg(i)),
                             visit(cpf, i + 1, QTime(8, 0).addSecs(60 * i)));
            if (i % 4 == 3)
                desk.appendBadgeReturn(badgeReturn(cpf, i + 1));
        }
    };
    // 40 visitors plus 40 visits plus 10 returns gives 90 entries.
    const int entries = kVisits * 2 + kVisits / 4;

    std::unique_ptr<TcpProxy> proxy;
    std::unique_ptr<JournalSender> sender;
    // Stays -1 except in the mid-send case, where it records how many entries had been sent when
    // the server went down.
    int sentBeforeTheFault = -1;
    switch (GetParam()) {
    case Fault::Killed:
        // The server is down before anything is recorded, so every entry has to wait.
        kill();
        record();
        sender = std::make_unique<JournalSender>(options());
        sender->start();
        // The sender must have tried and failed before the server comes back.
        ASSERT_TRUE(waitFor([&] { return !sender->state().lastError.isEmpty(); }, 20s));
        EXPECT_FALSE(sender->state().serverUp);
        std::this_thread::sleep_for(1s); // a few retries against a server that is not there
        // Nothing was sent while the server was down, even after a second of retries.
        EXPECT_EQ(desk.waitingCount(), entries);
        restart();
        break;
    case Fault::Frozen:
        // A frozen server leaves its sockets open without answering. The wait allows 30 seconds
        // for the sender to report an error.
        TestServer::freeze();
        frozen = true;
        record();
        sender = std::make_unique<JournalSender>(options());
        sender->start();
        ASSERT_TRUE(waitFor([&] { return !sender->state().lastError.isEmpty(); }, 30s));
        EXPECT_EQ(desk.waitingCount(), entries);
        TestServer::thaw();
        frozen = false;
        break;
    case Fault::RestartMidSend:
        record();
        sender = std::make_unique<JournalSender>(options());
        sender->start();
        // The server goes down only after at least five entries have been sent.
        ASSERT_TRUE(waitFor([&] { return sender->state().sent >= 5; }, 30s));
        kill();
        sentBeforeTheFault = sender->state().sent;
        std::this_thread::sleep_for(500ms);
        restart();
        break;
    case Fault::LostCommitReplies: {
        // The proxy forwards to the server's port, and the sender connects to the proxy's address
        // instead.
        proxy = std::make_unique<TcpProxy>(portOf(TestServer::address()));
        record();
        // Armed before the sender starts, so the reply to the very first commit is lost.
        proxy->dropAfterNextCommit();
        sender = std::make_unique<JournalSender>(options(proxy->address()));
        sender->start();
        // Five commits in a row lose their reply, one after another.
        int dropped = 0;
        ASSERT_TRUE(waitFor(
            [&] {
                // Each time a new drop is seen, the next one is armed, until five commits have
                // lost their replies.
                if (proxy->commitsDropped() > dropped) {
                    dropped = proxy->commitsDropped();
                    if (dropped < 5)
                        proxy->dropAfterNextCommit();
                }
                return dropped >= 5;
            },
            60s));
        break;
    }
    }
    // Whatever the fault was, the journal must empty within 90 seconds.
    ASSERT_TRUE(waitFor([&] { return desk.waitingCount() == 0; }, 90s))
        << desk.waitingCount()
        << " entries still waiting; last error: " << sender->state().lastError.toStdString();
    sender->stop();
    if (sentBeforeTheFault >= 0) {
        // Shows that the fault hit while entries were still waiting, not after all were sent.
        EXPECT_LT(sentBeforeTheFault, entries) << "the server stopped after the sender had finished";
    }
    if (GetParam() == Fault::LostCommitReplies) {
        // At least one retry after a lost reply must find its entry already applied and not apply
        // it again.
        EXPECT_GE(sender->state().foundApplied, 1) << "no retry found its entry applied";
    }

    // Exactly once: every id once, every visit once, each returned badge closed.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CONTINGENCIA_APLICADA")), entries);
    // Every applied entry is marked as contingency, with its local time and portaria NORTE.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CONTINGENCIA_APLICADA WHERE CONTINGENCIA = 1 AND "
                                   "HORARIO_LOCAL IS NOT NULL AND PORTARIA = 'NORTE'")),
              entries);
    // Each of the 40 CPFs appears once as a visitor.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VISITANTES")), kVisits);
    // Ordered by ID, the visits must follow recording order and keep their recorded times. Every
    // fourth visit is closed by its return.
    const db::StatementResult visits = query(QStringLiteral(
        "SELECT CPF, HORA_VISITA, CRACHA, SITUACAO_CRACHA, HORA_SAIDA FROM VISITAS ORDER BY ID"));
    ASSERT_EQ(visits.rows.size(), size_t(kVisits));
    for (int i = 0; i < kVisits; ++i) {
        const db::Row& r = visits.rows[size_t(i)];
        EXPECT_EQ(r[0].toString(), QStringLiteral("%1").arg(1000 + i)) << "visit " << i << " out of order";
        EXPECT_EQ(r[1].toTime(), QTime(8, 0).addSecs(60 * i));
        EXPECT_EQ(r[3].toString(), i % 4 == 3 ? QStringLiteral("FECHADO") : QStringLiteral("ABERTO")) << i;
    }
    // Every entry at the desk ends up sent, and none became a conflict.
    const std::vector<JournalEntry> journal = desk.entries();
    ASSERT_EQ(journal.size(), size_t(entries));
    for (const JournalEntry& e : journal)
        EXPECT_EQ(e.state, EntryState::Sent) << e.id.toStdString();
    EXPECT_TRUE(desk.conflicts().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, JournalDelivery,
                         ::testing::Values(Fault::Killed, Fault::Frozen, Fault::RestartMidSend,
                                           Fault::LostCommitReplies),
                         faultName);

// A desk that died right after the guard saved loses nothing: a new process opens the
// file and sends it all.
TEST_F(ServerJournal, ADeskKilledRightAfterSavingLosesNothing)
{
    // The test binary runs itself with only the disabled crash child selected, pointed at this
    // test's file through the environment.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEXORIN_CONTINGENCY_CRASH_FILE"), path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DISABLED_ContingencyCrashChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // A crash exit shows that the child was killed, not that it ended normally.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    LocalStore desk(path());
    desk.open();
    // Ten entries from the five visits plus the one return.
    ASSERT_EQ(desk.waitingCount(), 11);
    JournalSender sender(options());
    // sendWaiting runs on this thread and returns the number of entries sent.
    EXPECT_EQ(sender.sendWaiting(), 11);
    // All the crash child's CPFs start with C.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VISITAS WHERE CPF STARTING WITH 'C'")), 5);
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM VISITAS WHERE CPF = 'C0' AND SITUACAO_CRACHA = 'FECHADO'")),
              1);
    EXPECT_EQ(desk.waitingCount(), 0);
}

// Closing the desk used to wait for the sender's call to a server that did not answer.
TEST_F(ServerJournal, StoppingDoesNotWaitForAServerThatDoesNotAnswer)
{
    LocalStore desk(path());
    desk.open();
    desk.appendVisit(visitor(QStringLiteral("1"), QStringLiteral("ANA")),
                     visit(QStringLiteral("1"), 3, QTime(9, 0)));
    TestServer::freeze();
    frozen = true;
    auto sender = std::make_unique<JournalSender>(options());
    // The slot runs on whichever thread emits, because of Qt::DirectConnection, so the counter is
    // atomic.
    std::atomic<int> signals{0};
    QObject::connect(
        sender.get(), &JournalSender::stateChanged, sender.get(), [&] { ++signals; }, Qt::DirectConnection);
    sender->start();
    ASSERT_TRUE(waitFor([&] { return signals > 0; }, 10s)); // it has read the journal
    std::this_thread::sleep_for(300ms);                     // and waits for the server
    QElapsedTimer t;
    t.start();
    // With 200 ms given, stop must return without waiting for the frozen call, leaving that thread
    // detached.
    sender->stop(200ms);
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_EQ(JournalSender::detachedThreads(), 1);
    sender.reset();
    // Any signal counted after this point would come from the detached thread after its sender was
    // destroyed.
    const int before = signals;
    TestServer::thaw();
    frozen = false;
    // Thawing lets the stuck call end, and then the detached thread finishes.
    EXPECT_TRUE(waitFor([] { return JournalSender::detachedThreads() == 0; }, 30s));
    EXPECT_EQ(signals, before) << "a signal came from a sender already gone";
}

// An entry the server refuses is not skipped: it keeps its error and holds back the ones
// recorded after it, which never overtake it.
TEST_F(ServerJournal, AnEntryTheServerRefusesHoldsBackTheOnesAfterIt)
{
    LocalStore desk(path());
    desk.open();
    VisitRecord refused = visit(QStringLiteral("1"), 3, QTime(9, 0));
    refused.idLocalVisitado = QVariant(); // VISITAS requires it
    // appendVisit returns the ids of both entries; the visit entry is the one the server refuses.
    const auto ids = desk.appendVisit(visitor(QStringLiteral("1"), QStringLiteral("ANA")), refused);
    desk.appendBadgeReturn(badgeReturn(QStringLiteral("1"), 3));
    JournalSender sender(options());
    // Two rounds show that the refused entry gains one attempt each time, while the return behind
    // it is never tried.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_THROW(sender.sendWaiting(), db::DatabaseError);
        const std::vector<JournalEntry> waiting = desk.waitingEntries();
        ASSERT_EQ(waiting.size(), 2u);
        EXPECT_EQ(waiting[0].id, ids.visitEntry);
        EXPECT_EQ(waiting[0].attempts, attempt);
        EXPECT_FALSE(waiting[0].lastError.isEmpty());
        EXPECT_EQ(waiting[1].kind, EntryKind::BadgeReturn);
        EXPECT_EQ(waiting[1].attempts, 0);
    }
    EXPECT_EQ(sender.state().waiting, 2);
    EXPECT_FALSE(sender.state().lastError.isEmpty());
    // serverUp stays true: the server answered, it only refused the entry.
    EXPECT_TRUE(sender.state().serverUp);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CONTINGENCIA_APLICADA")), 1); // the visitor only
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VISITAS")), 0);
}

// A database made before contingency mode: the sender adds its two tables and leaves the
// rest as it was.
TEST_F(ServerJournal, AnOlderDatabaseGetsTheTablesOnTheFirstSend)
{
    // Dropping both tables makes the database look as it did before contingency mode. The visitor
    // is inserted directly on the server.
    database->exec(QStringLiteral("DROP TABLE CONTINGENCIA_CONFLITOS"));
    database->exec(QStringLiteral("DROP TABLE CONTINGENCIA_APLICADA"));
    stored::insertVisitor(*database, QStringLiteral("1"), QStringLiteral("ANA"));
    LocalStore desk(path());
    desk.open();
    desk.appendVisit(visitor(QStringLiteral("1"), QStringLiteral("ANA")),
                     visit(QStringLiteral("1"), 3, QTime(9, 0)));
    JournalSender sender(options());
    // Two entries are sent: the visitor and the visit.
    EXPECT_EQ(sender.sendWaiting(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CONTINGENCIA_APLICADA")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                                   "'CONTINGENCIA_CONFLITOS'")),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VISITAS")), 1);
}

// Conflicts: each is applied by its rule, listed at the desk and on the server, and the
// visit is always kept.
struct ConflictCase
{
    const char* name;
    // Sets the server and the desk up before the desk records; then what the server does
    // meanwhile; then what the desk records.
    std::function<void(TestDatabase&)> serverBefore;
    // Runs after the desk's copy is taken, so the copy does not see these changes.
    std::function<void(TestDatabase&)> serverMeanwhile;
    std::function<void(LocalStore&)> deskRecords;
    // Conflict kinds in the order the desk lists them; empty when the case expects none.
    std::vector<ConflictKind> expected;
    // Text that every conflict description must contain.
    const char* descriptionHas;
    std::function<void(ServerJournal&)> check; // the server's data afterwards
};

// The using declarations make count and query public, so the check functions, which get a
// ServerJournal&, can call them after casting to Conflicts&.
class Conflicts : public ServerJournal, public ::testing::WithParamInterface<ConflictCase>
{
public:
    using ServerJournal::count;
    using ServerJournal::query;
};

TEST_P(Conflicts, AreAppliedByTheirRuleAndListed)
{
    const ConflictCase& c = GetParam();
    // Two visitors exist on the server in every case.
    stored::insertVisitor(*database, QStringLiteral("1"), QStringLiteral("ANA"));
    stored::insertVisitor(*database, QStringLiteral("2"), QStringLiteral("BIA"));
    if (c.serverBefore)
        c.serverBefore(*database);
    JournalSender::Options o = options();
    // Photos in the copy are cut to 4 bytes, so a scaled photo can be told apart from the full
    // one.
    o.scale = [](const QByteArray& jpeg) {
        return jpeg.left(4);
    };
    JournalSender sender(o);
    // The copy is taken before serverMeanwhile runs, so the desk records against data the server
    // then changes.
    sender.refreshCopyNow(); // the desk's copy, as it was before the server went away
    if (c.serverMeanwhile)
        c.serverMeanwhile(*database);
    {
        LocalStore desk(path());
        desk.open();
        c.deskRecords(desk);
    }
    sender.sendWaiting();

    LocalStore desk(path());
    desk.open();
    const std::vector<ConflictRecord> local = desk.conflicts();
    ASSERT_EQ(local.size(), c.expected.size());
    for (size_t i = 0; i < local.size(); ++i) {
        EXPECT_EQ(local[i].kind, c.expected[i]);
        EXPECT_TRUE(local[i].description.contains(QString::fromUtf8(c.descriptionHas)))
            << local[i].description.toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM CONTINGENCIA_CONFLITOS")), int(c.expected.size()));
    EXPECT_EQ(sender.state().conflicts, int(c.expected.size()));
    int inConflict = 0;
    // No entry may stay waiting: a conflict is settled, not retried.
    for (const JournalEntry& e : desk.entries()) {
        EXPECT_NE(e.state, EntryState::Waiting);
        inConflict += e.state == EntryState::Conflict ? 1 : 0;
    }
    // Each conflict leaves exactly one journal entry in the conflict state.
    EXPECT_EQ(inConflict, int(c.expected.size()));
    c.check(*this);
}

const ConflictCase kConflictCases[] = {
    {"BadgeOpenOnTheServerForAnotherVisit",
     [](TestDatabase& db) {
         // Badge 7 is already open on the server for the other visitor at another portaria when
         // the desk records badge 7.
         stored::insertVisit(db, {.cpf = QStringLiteral("2"), .cracha = 7, .portaria = "SUL"});
     },
     {},
     [](LocalStore& desk) {
         desk.appendVisit(visitor(QStringLiteral("1"), QStringLiteral("ANA")),
                          visit(QStringLiteral("1"), 7, QTime(9, 30)));
     },
     {ConflictKind::BadgeOpenElsewhere},
     "já estava em aberto para BIA (CPF 2)",
     [](ServerJournal& t) {
         // Both visits are kept, each still open.
         EXPECT_EQ(static_cast<Conflicts&>(t).count(QStringLiteral(
                       "SELECT COUNT(*) FROM VISITAS WHERE CRACHA = 7 AND SITUACAO_CRACHA = 'ABERTO'")),
                   2);
     }},
    {"BadgeReturnedMeanwhileByAnotherDesk",
     [](TestDatabase& db) {
         // Badge 8 is open for visitor 1 when the copy is taken; another desk then returns it on
         // the server.
         stored::insertVisit(db, {.cpf = QStringLiteral("1"), .cracha = 8, .portaria = "NORTE"});
     },
     [](TestDatabase& db) {
         db.exec(
             QStringLiteral("EXECUTE PROCEDURE BAIXA_CRACHA('1', 8, 'FECHADO', '04/03/2026', '11:11:11')"));
     },
     [](LocalStore& desk) { desk.appendBadgeReturn(badgeReturn(QStringLiteral("1"), 8)); },
     {ConflictKind::BadgeAlreadyReturned},
     "já tinha dado baixa nele (saída em 04/03/2026 11:11:11)",
     [](ServerJournal& t) {
         // The first return's exit stays.
         EXPECT_EQ(static_cast<Conflicts&>(t)
                       .query(QStringLiteral("SELECT HORA_SAIDA FROM VISITAS WHERE CRACHA = 8"))
                       .rows.at(0)
                       .at(0)
                       .toString(),
                   QStringLiteral("11:11:11"));
     }},
    {"BadgeReturnedThatWasNeverOpen",
     {},
     {},
     [](LocalStore& desk) { desk.appendBadgeReturn(badgeReturn(QStringLiteral("2"), 12)); },
     {ConflictKind::BadgeAlreadyReturned},
     "não há visita com esse crachá em aberto",
     [](ServerJournal& t) {
         // The server never had a visit, so the desk's return closes nothing.
         EXPECT_EQ(static_cast<Conflicts&>(t).count(QStringLiteral("SELECT COUNT(*) FROM VISITAS")), 0);
     }},
    {"VisitorChangedOnTheServerAndAtTheDesk",
     [](TestDatabase& db) {
         // The server's visitor gets a company, a phone and a full photo. The closed visit gives
         // the visitor a recent visit, which brings the visitor into the copy.
         db.exec(QStringLiteral("UPDATE VISITANTES SET EMPRESA = 'ACME', TELEFONE = '111', FOTO = "
                                "CAST('FULL-SIZE-PHOTO' AS BLOB SUB_TYPE 0) WHERE CPF = '1'"));
         stored::insertVisit(db, {.cpf = QStringLiteral("1"), .cracha = 0, .situacao = "FECHADO"});
     },
     [](TestDatabase& db) {
         // After the copy, the server changes the company and the phone. The desk changes only the
         // company, to a different value, which makes the conflict.
         db.exec(
             QStringLiteral("UPDATE VISITANTES SET EMPRESA = 'GLOBEX', TELEFONE = '222' WHERE CPF = '1'"));
     },
     [](LocalStore& desk) {
         // The guard changes the company; the phone and the photo are as the copy had them.
         VisitorRecord v = *desk.findVisitor(QStringLiteral("1"));
         v.empresa = QStringLiteral("INITECH");
         desk.appendVisit(v, visit(QStringLiteral("1"), 4, QTime(10, 0)));
     },
     {ConflictKind::VisitorChangedOnBoth},
     "empresa: servidor \"GLOBEX\", portaria \"INITECH\"",
     [](ServerJournal& t) {
         const db::Row r =
             static_cast<Conflicts&>(t)
                 .query(QStringLiteral("SELECT EMPRESA, TELEFONE, FOTO FROM VISITANTES WHERE CPF = '1'"))
                 .rows.at(0);
         EXPECT_EQ(r[0].toString(), QStringLiteral("INITECH"));        // the desk's change
         EXPECT_EQ(r[1].toString(), QStringLiteral("222"));            // the server's, untouched at the desk
         EXPECT_EQ(r[2].toByteArray(), QByteArray("FULL-SIZE-PHOTO")); // not the copy's scaled one
         EXPECT_EQ(static_cast<Conflicts&>(t).count(
                       QStringLiteral("SELECT COUNT(*) FROM VISITAS WHERE CRACHA = 4")),
                   1);
     }},
    {"VisitorChangedInDifferentFieldsIsMergedWithoutConflict",
     [](TestDatabase& db) {
         // The server changes only the phone and the desk only the company, so both changes are
         // kept and no conflict is listed.
         db.exec(QStringLiteral("UPDATE VISITANTES SET EMPRESA = 'ACME', TELEFONE = '111' WHERE CPF = '1'"));
         stored::insertVisit(db, {.cpf = QStringLiteral("1"), .cracha = 0, .situacao = "FECHADO"});
     },
     [](TestDatabase& db) {
         db.exec(QStringLiteral("UPDATE VISITANTES SET TELEFONE = '222' WHERE CPF = '1'"));
     },
     [](LocalStore& desk) {
         VisitorRecord v = *desk.findVisitor(QStringLiteral("1"));
         v.empresa = QStringLiteral("INITECH");
         desk.appendVisit(v, visit(QStringLiteral("1"), 4, QTime(10, 0)));
     },
     {},
     "",
     [](ServerJournal& t) {
         const db::Row r =
             static_cast<Conflicts&>(t)
                 .query(QStringLiteral("SELECT EMPRESA, TELEFONE FROM VISITANTES WHERE CPF = '1'"))
                 .rows.at(0);
         EXPECT_EQ(r[0].toString(), QStringLiteral("INITECH"));
         EXPECT_EQ(r[1].toString(), QStringLiteral("222"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, Conflicts, ::testing::ValuesIn(kConflictCases),
                         [](const ::testing::TestParamInfo<ConflictCase>& info) { return info.param.name; });

// The copy: visitors of the last days on the first refresh, of new visits afterwards;
// photos scaled by the caller's function; the open badges replaced.
TEST_F(ServerJournal, TheCopyTakesRecentVisitorsThenOnlyNewOnes)
{
    // Each visitor gets a photo tagged with its CPF and one visit daysAgo days back, with the
    // badge number equal to the CPF.
    const auto addVisitor = [&](const QString& cpf, const QString& nome, int daysAgo,
                                const QString& situacao) {
        stored::insertVisitor(*database, cpf, nome);
        database->exec(QStringLiteral("UPDATE VISITANTES SET FOTO = CAST('%1-PHOTO-FULL' AS BLOB SUB_TYPE 0) "
                                      "WHERE CPF = '%1'")
                           .arg(cpf));
        stored::insertVisit(*database, {.cpf = cpf,
                                        .cracha = cpf.toInt(),
                                        .situacao = situacao,
                                        .data = QStringLiteral("CURRENT_DATE - %1").arg(daysAgo)});
    };
    // With copyDays set to 90 below, the visitor from 120 days ago is left out, and those from 10
    // days ago and today are taken.
    addVisitor(QStringLiteral("1"), QStringLiteral("ANTIGO"), 120, QStringLiteral("FECHADO"));
    addVisitor(QStringLiteral("2"), QStringLiteral("RECENTE"), 10, QStringLiteral("FECHADO"));
    addVisitor(QStringLiteral("3"), QStringLiteral("HOJE"), 0, QStringLiteral("ABERTO"));

    JournalSender::Options o = options();
    o.copyDays = 90;
    // Keeps 3 bytes, so visitor 2's photo reads as "2-P".
    o.scale = [](const QByteArray& jpeg) {
        return jpeg.left(3);
    };
    JournalSender sender(o);
    sender.refreshCopyNow();

    LocalStore desk(path());
    desk.open();
    EXPECT_FALSE(desk.findVisitor(QStringLiteral("1")));
    ASSERT_TRUE(desk.findVisitor(QStringLiteral("2")));
    EXPECT_EQ(desk.findVisitor(QStringLiteral("2"))->foto.toByteArray(), QByteArray("2-P"));
    ASSERT_TRUE(desk.findVisitor(QStringLiteral("3")));
    // Only today's visit is still open.
    std::vector<OpenVisitRecord> open = desk.openVisits();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].cracha, 3);
    EXPECT_EQ(open[0].nome.toString(), QStringLiteral("HOJE"));

    // The old visitor comes back; visitor 2 changes without a visit since.
    stored::insertVisit(
        *database,
        {.cpf = QStringLiteral("1"), .cracha = 21, .hora = QTime::currentTime().toString("HH:mm:ss")});
    // Changing a name adds no visit, so the next refresh must not pick up this change.
    database->exec(QStringLiteral("UPDATE VISITANTES SET NOME = 'MUDOU' WHERE CPF = '2'"));
    sender.refreshCopyNow();
    ASSERT_TRUE(desk.findVisitor(QStringLiteral("1")));
    EXPECT_EQ(desk.findVisitor(QStringLiteral("2"))->nome.toString(), QStringLiteral("RECENTE"))
        << "the refresh took every visitor again instead of those of new visits";
    open = desk.openVisits();
    ASSERT_EQ(open.size(), 2u);
    // The new visit's badge 21 now joins badge 3 as open.
    EXPECT_EQ(open[1].cracha, 21);
}

// The sender's thread refreshes the copy on its own while the server is up, and sends
// what the guard records meanwhile first.
TEST_F(ServerJournal, TheSenderKeepsTheCopyFreshOnItsThread)
{
    stored::insertVisitor(*database, QStringLiteral("1"), QStringLiteral("ANA"));
    stored::insertVisit(*database, {.cpf = QStringLiteral("1"), .cracha = 1});
    JournalSender::Options o = options();
    // The sender's thread refreshes the copy by itself every 200 ms.
    o.refreshCopy = true;
    o.refreshEvery = 200ms;
    JournalSender sender(o);
    sender.start();
    LocalStore desk(path());
    desk.open();
    // The first refresh must happen without refreshCopyNow being called.
    EXPECT_TRUE(waitFor([&] { return desk.findVisitor(QStringLiteral("1")).has_value(); }, 20s));

    stored::insertVisitor(*database, QStringLiteral("2"), QStringLiteral("BIA"));
    stored::insertVisit(
        *database,
        {.cpf = QStringLiteral("2"), .cracha = 2, .hora = QTime::currentTime().toString("HH:mm:ss")});
    // The return of badge 1 is recorded at the desk while visitor 2's new visit exists only on the
    // server.
    desk.appendBadgeReturn(badgeReturn(QStringLiteral("1"), 1));
    sender.wake();
    EXPECT_TRUE(waitFor([&] { return desk.findVisitor(QStringLiteral("2")).has_value(); }, 20s));
    // Once the return is sent and the copy refreshed, only visitor 2's visit remains open, and it
    // comes from the server's list, not from the journal.
    EXPECT_TRUE(waitFor(
        [&] {
            const std::vector<OpenVisitRecord> open = desk.openVisits();
            return open.size() == 1 && open[0].cpf == QStringLiteral("2") && !open[0].fromJournal;
        },
        20s));
    EXPECT_EQ(desk.waitingCount(), 0);
    EXPECT_TRUE(sender.state().lastRefresh.isValid());
    sender.stop();
}

} // namespace
