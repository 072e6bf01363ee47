#include "data/Connection.h"
#include "data/PreparedStatement.h"
#include "tests/common/TestDatabase.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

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
        // The desk takes the signals over right after attaching; give it that moment.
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

} // namespace
