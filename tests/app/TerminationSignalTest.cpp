#include "app/TerminationSignal.h"
#include "data/Connection.h"
#include "data/PreparedStatement.h"
#include "data/Session.h"
#include "data/TDM.h"
#include "tests/common/StoredVisits.h"
#include "tests/common/TcpProxy.h"
#include "tests/common/TestDatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Attachments to the database other than the asking one, from a fresh monitoring snapshot.
int otherAttachments(const TestDatabase& database)
{
    db::Connection probe;
    probe.setParams(database.params());
    const db::StatementResult r =
        db::PreparedStatement(
            probe, QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE "
                                  "MON$SYSTEM_FLAG = 0 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"))
            .run({});
    return r.rows.at(0).at(0).toInt();
}

// The desk used to run on after SIGTERM with its database engine shut down under it,
// then spin when detaching while holding the lock file every desk on the machine shares.
TEST(TerminationSignal, EndsTheDeskAndReleasesTheDatabase)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        TestDatabase database;
        // An open badge: closing the window would warn about it and wait for an answer.
        database.exec(
            QStringLiteral("INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO) VALUES ('1', 'ANA', 1)"));
        database.exec(
            QStringLiteral("INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, VISITADO, DATA_VISITA, HORA_VISITA, "
                           "CRACHA, SITUACAO_CRACHA, PORTARIA) VALUES ('1', 1, 'CARLOS', CURRENT_DATE, "
                           "'10:00:00', 7, 'ABERTO', 'PORTARIA')"));
        // The program reads its settings beside itself, so it runs from a folder of its own.
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("vexorin"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VEXORIN_PROGRAM), program));
        database.writeIni(folder.path(), QStringLiteral("NomePortaria=PORTARIA\nLiberaSaida=0"));

        const int before = otherAttachments(database); // the fixture's own connection
        QProcess desk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        desk.setProcessEnvironment(env);
        desk.start(program, {});
        ASSERT_TRUE(desk.waitForStarted());
        // Attached, and (with no camera here) showing its modal error box.
        QDeadlineTimer attached(60000);
        while (otherAttachments(database) == before && !attached.hasExpired())
            QThread::msleep(100);
        ASSERT_GT(otherAttachments(database), before) << desk.readAllStandardError().toStdString();
        // Past the start: its window up and the error box open.
        QThread::msleep(2000);

        ::kill(pid_t(desk.processId()), signal);
        ASSERT_TRUE(desk.waitForFinished(30000)) << "the desk is still running";
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.exitCode(), 0);
        EXPECT_EQ(otherAttachments(database), before);
    }
}

// The desk's handlers used to be taken over by the database client when no attachment
// had succeeded yet at start: its first attempts then came later, from the window.
TEST(TerminationSignal, EndsTheDeskWhenTheFirstAttachmentFails)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("vexorin"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VEXORIN_PROGRAM), program));
        {
            QFile ini(folder.filePath(QStringLiteral("Conexao.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write("[Vexorin]\nServer=\nDatabase=" +
                      folder.filePath(QStringLiteral("missing/VEXORIN.FDB")).toUtf8() +
                      "\n\n[Parametros]\nNomePortaria=PORTARIA\nLiberaSaida=0\n");
        }
        QProcess desk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        desk.setProcessEnvironment(env);
        desk.start(program, {});
        ASSERT_TRUE(desk.waitForStarted());
        // Its start-up tries to attach, fails, and the window tries again when shown.
        QThread::msleep(4000);
        ASSERT_EQ(desk.state(), QProcess::Running) << desk.readAllStandardError().toStdString();

        ::kill(pid_t(desk.processId()), signal);
        ASSERT_TRUE(desk.waitForFinished(30000)) << "the desk is still running";
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.exitCode(), 0);
    }
}

// The desk started in a folder of its own on a fresh embedded database, as installed.
class DeskProgram
{
public:
    DeskProgram()
    {
        m_program = m_folder.filePath(QStringLiteral("vexorin"));
        if (!QFile::copy(QStringLiteral(VEXORIN_PROGRAM), m_program))
            throw std::runtime_error("cannot copy the program");
        m_database.writeIni(m_folder.path(), QStringLiteral("NomePortaria=PORTARIA\nLiberaSaida=0"));
    }
    void start(QProcess& desk) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        desk.setProcessEnvironment(env);
        desk.start(m_program, {});
    }

private:
    QTemporaryDir m_folder;
    QString m_program;
    TestDatabase m_database;
};

// Whether the process already holds SIGTERM and SIGINT: its own code has begun to run.
bool holdsTerminationSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:")) {
            const qulonglong blocked = line.mid(7).trimmed().toULongLong(nullptr, 16);
            const qulonglong both = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1));
            return (blocked & both) == both;
        }
    }
    return false;
}

// The start-up used to lose a signal at some moments: before the desk's handler was in
// place (killed by it), while the database client's own handler was installed at the
// first attachment (its engine shut down under the desk), and while showing the window
// read the localities (exit() asked for before the main loop, which forgot it and ran on).
// The delays count from the program's first own instruction; before it, while the
// dynamic loader maps the libraries, the kernel's default ends the process by the signal.
TEST(TerminationSignal, EndsTheDeskAtEveryMomentOfTheStart)
{
    DeskProgram program;
    {
        SCOPED_TRACE("SIGTERM while the libraries load");
        QProcess desk;
        program.start(desk);
        ASSERT_TRUE(desk.waitForStarted());
        ::kill(pid_t(desk.processId()), SIGTERM);
        EXPECT_TRUE(desk.waitForFinished(2000)) << "still running 2 s after the signal";
    }
    for (const int delayMs : {0, 5, 10, 25, 50, 75, 100, 150, 200, 300, 400, 600, 800, 1200, 2000}) {
        SCOPED_TRACE(testing::Message() << "SIGTERM " << delayMs << " ms into the program's own code");
        QProcess desk;
        program.start(desk);
        ASSERT_TRUE(desk.waitForStarted());
        QDeadlineTimer loading(10000);
        while (!holdsTerminationSignals(desk.processId()) && !loading.hasExpired())
            QThread::usleep(200);
        ASSERT_FALSE(loading.hasExpired()) << "the program never held the signals";
        QThread::msleep(unsigned(delayMs));
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(desk.processId()), SIGTERM);
        const bool ended = desk.waitForFinished(2000);
        if (!ended) {
            desk.kill();
            desk.waitForFinished();
        }
        EXPECT_TRUE(ended) << "still running 2 s after the signal";
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(desk.exitCode(), 0) << desk.readAllStandardError().toStdString();
        EXPECT_LT(ending.elapsed(), 2000);
    }
}

// A signal read while a database call of the start-up waited (the localities read as the
// window shows) asked for exit() before the main loop began, which forgot it: the desk ran on.
TEST(TerminationSignal, EndsTheDeskWhileTheLocalitiesReadWaitsForTheServer)
{
    REQUIRE_FIREBIRD_SERVER();
    TestDatabase database(TestDatabase::Where::Server);
    TcpProxy proxy(portOf(TestServer::address()));
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("vexorin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VEXORIN_PROGRAM), program));
    {
        QFile ini(folder.filePath(QStringLiteral("Conexao.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Vexorin]\nServer=" + proxy.address().toUtf8() + "\nDatabase=" +
                  database.database().toUtf8() + "\n\n[Parametros]\nNomePortaria=PORTARIA\nLiberaSaida=0\n");
    }
    proxy.stallWhenClientSends("from LOCALIDADES");
    QProcess desk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    desk.setProcessEnvironment(env);
    desk.start(program, {});
    ASSERT_TRUE(desk.waitForStarted());
    QDeadlineTimer reading(30000);
    while (proxy.stalledOnSend() == 0 && !reading.hasExpired() && desk.state() == QProcess::Running)
        QThread::msleep(10);
    ASSERT_EQ(proxy.stalledOnSend(), 1) << desk.readAllStandardError().toStdString();
    QThread::msleep(300); // the read's wait runs the window's events meanwhile

    ::kill(pid_t(desk.processId()), SIGTERM);
    const bool ended = desk.waitForFinished(2000);
    if (!ended) {
        desk.kill();
        desk.waitForFinished();
    }
    proxy.resume();
    EXPECT_TRUE(ended) << "still running 2 s after the signal";
    EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.exitCode(), 0);
}

// stderr as the system journal would get it, for the life of the object.
class StderrCapture
{
public:
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// A save or a badge return under way, on a server reached through a proxy that can stop
// forwarding, when the desk is told to end.
class TerminationDuringAWrite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_FIREBIRD_SERVER();
        database = std::make_unique<TestDatabase>(TestDatabase::Where::Server);
        stored::insertVisitor(*database, QStringLiteral("123"), QStringLiteral("ANA"), 2);
        stored::insertVisit(
            *database,
            {.cpf = QStringLiteral("123"), .cracha = 5, .local = 2, .portaria = QStringLiteral("NORTE")});
        proxy = std::make_unique<TcpProxy>(portOf(TestServer::address()));
        dm = std::make_unique<TDM>();
        db::ConnectionParams params = database->params();
        params.server = proxy->address();
        dm->FDConn.setParams(params);
    }
    void TearDown() override
    {
        if (proxy)
            proxy->resume();
        dm.reset();
        QElapsedTimer t;
        t.start();
        while (db::abandonedSessions() > 0 && t.elapsed() < 20000)
            QThread::msleep(20);
        db::setCallDeadline(db::kCallDeadline);
        setTerminationGrace(kTerminationGrace);
    }

    void setVisit() { stored::setVisit(*dm, 8); }
    void setBadgeReturn() { stored::setBadgeReturn(*dm, 5); }
    int count(const QString& where) { return stored::countVisits(*database, where); }

    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<TcpProxy> proxy;
    std::unique_ptr<TDM> dm;
};

// The signal used to end the write's wait at once: the look after it could not run, and
// the visit was left in doubt with no message and no trace.
TEST_F(TerminationDuringAWrite, TheDeskWaitsForTheWriteOrNamesWhatMayBeInDoubt)
{
    const struct
    {
        const char* name;
        bool badgeReturn;
        std::chrono::milliseconds callDeadline;
        std::chrono::milliseconds grace;
        bool secondSignal;
        bool settled; // the look ran to its end before the desk did
        QStringList line;
    } cases[] = {
        {"the look settles the visit within the grace",
         false,
         1000ms,
         5000ms,
         false,
         true,
         {"SIGTERM durante a gravação da visita do documento 123, crachá 8, portaria NORTE, entrada em "
          "04/03/2026 às 09:08:07: não gravada."}},
        {"the look settles the badge return within the grace",
         true,
         1000ms,
         5000ms,
         false,
         true,
         {"SIGTERM durante a gravação da baixa do crachá 5 do documento 123, saída em 04/03/2026 às "
          "10:00:00: não gravada."}},
        {"the grace runs out first",
         false,
         10000ms,
         1000ms,
         false,
         false,
         {"SIGTERM durante a gravação da visita do documento 123, crachá 8, portaria NORTE, entrada em "
          "04/03/2026 às 09:08:07: o programa terminou antes da resposta do servidor",
          "pode ter sido gravada ou não"}},
        {"a second signal ends the wait",
         false,
         10000ms,
         10000ms,
         true,
         false,
         {"visita do documento 123, crachá 8, portaria NORTE, entrada em 04/03/2026 às 09:08:07: o "
          "programa terminou antes",
          "pode ter sido gravada ou não"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::setCallDeadline(c.callDeadline);
        setTerminationGrace(c.grace);
        setVisit();
        setBadgeReturn();
        ASSERT_EQ(count(QStringLiteral("CRACHA = 5 AND SITUACAO_CRACHA = 'ABERTO'")), 1);

        StderrCapture journal;
        QObject desk;
        quitOnTerminationSignal(&desk);
        QElapsedTimer clock;
        clock.start();
        qint64 writeEndedMs = -1;
        bool inDoubt = false;
        bool failed = false;
        // As a handler runs it: from the main event loop, the write's connection stalled.
        QTimer::singleShot(0, &desk, [&] {
            dm->SP_DataHora_Server.execute(); // attached before the line stalls
            proxy->stall(false);
            QTimer::singleShot(200, &desk, [] { ::raise(SIGTERM); });
            if (c.secondSignal)
                QTimer::singleShot(600, &desk, [] { ::raise(SIGTERM); });
            try {
                if (c.badgeReturn)
                    dm->executeBadgeReturn();
                else
                    dm->executeVisitInsert();
            } catch (const db::DatabaseError& e) {
                failed = true;
                inDoubt = e.inDoubt();
            }
            writeEndedMs = clock.elapsed();
        });
        EXPECT_EQ(QCoreApplication::exec(), 0);
        const qint64 endedMs = clock.elapsed();
        const QString text = journal.text();
        EXPECT_TRUE(terminationRequested());

        EXPECT_TRUE(failed) << "the stalled write succeeded";
        EXPECT_EQ(!inDoubt, c.settled);
        if (c.settled)
            EXPECT_GE(endedMs, writeEndedMs) << "the desk ended before the write did";
        else
            EXPECT_LT(endedMs, c.callDeadline.count()) << "the desk waited for the write past its grace";
        for (const QString& part : c.line)
            EXPECT_TRUE(text.contains(part)) << text.toStdString();

        proxy->resume();
        QElapsedTimer t;
        t.start();
        while (db::abandonedSessions() > 0 && t.elapsed() < 20000)
            QThread::msleep(20);
        if (c.settled) { // as the line said: the stalled request came too late to be run
            EXPECT_EQ(count(c.badgeReturn ? QStringLiteral("CRACHA = 5 AND SITUACAO_CRACHA = 'ABERTO'")
                                          : QStringLiteral("CRACHA = 8")),
                      int(c.badgeReturn));
        }
        database->exec(QStringLiteral("DELETE FROM VISITAS WHERE CRACHA = 8"));
        database->exec(QStringLiteral("UPDATE VISITAS SET SITUACAO_CRACHA = 'ABERTO' WHERE CRACHA = 5"));
    }
}

} // namespace
