/*
 * Checks how TDM opens its Firebird connection from Conexao.ini. Each test points the program
 * folder at its own temporary directory and collects the messages shown in RecordingMessages. A
 * correct configuration opens without a message. Every faulty one shows the single configuration
 * failure text once and leaves the connection closed. Later queries then either reopen the
 * connection on demand or throw DatabaseError, which names an unreachable server and marks the
 * connection as lost.
 */
#include "config/ProgramFolder.h"
#include "data/TDM.h"
#include "tests/common/RecordingMessages.h"
#include "tests/common/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The exact text that every configuration fault must produce.
const QString kFailure = QStringLiteral("Ocorreu uma Falha na Configuração no Banco Firebird e arquivo INI!");

void writeIni(const QString& folder, const QString& text)
{
    QFile f(QDir(folder).filePath(QStringLiteral("Conexao.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text is written as UTF-8 and replaces any earlier file.
    f.write(text.toUtf8());
}

class ConnectionTest : public ::testing::Test
{
protected:
    // The override makes TDM read Conexao.ini from the temporary folder. TearDown passes an empty
    // string to clear the override for later tests.
    void SetUp() override { ProgramFolder::overrideForTests(folder.path()); }
    void TearDown() override { ProgramFolder::overrideForTests({}); }

    // Members are built before SetUp runs, so the folder already exists when it is handed to the
    // override.
    QTemporaryDir folder;
    RecordingMessages messages;
};

TEST_F(ConnectionTest, CorrectConfigurationOpensWithoutAMessage)
{
    TestDatabase database;
    database.writeIni(folder.path());
    TDM dm;
    dm.DataModuleCreate();
    EXPECT_TRUE(dm.FDConn.isOpen());
    EXPECT_TRUE(messages.shown().empty());
    dm.qryLocalidades.open();
    // The test database holds six localities.
    EXPECT_EQ(dm.qryLocalidades.recordCount(), 6);
}

TEST_F(ConnectionTest, FailureIsReportedOnceAndLaterCallsReopenOnDemand)
{
    const QString path = QDir(folder.path()).filePath(QStringLiteral("later.fdb"));
    // No server is given and the database file does not exist yet, so the first open fails.
    writeIni(folder.path(), QStringLiteral("[Vexorin]\nServer=\nDatabase=%1\n").arg(path));
    TDM dm;
    dm.DataModuleCreate();
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].text, kFailure);
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::Plain);
    EXPECT_FALSE(dm.FDConn.isOpen());
    EXPECT_THROW(dm.qryLocalidades.open(), db::DatabaseError);

    // Once the database exists, the next query opens the connection by itself.
    QProcess create;
    // The script creates the file with --demo data, which the count below expects to hold six
    // localities.
    create.start(QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/create-database.sh"),
                 {path, QStringLiteral("--demo")});
    ASSERT_TRUE(create.waitForFinished(60000));
    ASSERT_EQ(create.exitCode(), 0) << create.readAllStandardError().toStdString();
    dm.qryLocalidades.open();
    EXPECT_EQ(dm.qryLocalidades.recordCount(), 6);
    // Still only one message: reopening on demand after the failure shows nothing new.
    EXPECT_EQ(messages.shown().size(), 1u);
}

TEST_F(ConnectionTest, EveryConfigurationFaultEndsInTheOneMessage)
{
    // The four faults are: no file, a file without the Vexorin section, a server address that does
    // not answer, and a database path in a folder that does not exist.
    const QString cases[] = {
        QString(), // no file at all
        QStringLiteral("[Parametros]\nNomePortaria=X\n"),
        QStringLiteral("[Vexorin]\nServer=127.0.0.9\nDatabase=/tmp/none.fdb\n"),
        QStringLiteral("[Vexorin]\nServer=\nDatabase=/nonexistent/folder/x.fdb\n"),
    };
    for (const QString& ini : cases) {
        SCOPED_TRACE(ini.toStdString());
        // The old file is removed first, so the null case really has no file.
        QFile::remove(QDir(folder.path()).filePath(QStringLiteral("Conexao.ini")));
        if (!ini.isNull())
            writeIni(folder.path(), ini);
        // Cleared for each case, so each TDM must show exactly one message of its own.
        messages.clear();
        TDM dm;
        dm.DataModuleCreate();
        EXPECT_EQ(messages.texts(), QStringList{kFailure});
        EXPECT_FALSE(dm.FDConn.isOpen());
    }
}

TEST_F(ConnectionTest, AServerThatCannotBeReachedIsNamedInTheError)
{
    // Nothing listens on port 1: the attach is refused at once.
    writeIni(folder.path(), QStringLiteral("[Vexorin]\nServer=127.0.0.1/1\nDatabase=/tmp/none.fdb\n"));
    TDM dm;
    dm.DataModuleCreate();
    try {
        dm.qryLocalidades.open();
        FAIL() << "the query opened without a server";
    } catch (const db::DatabaseError& e) {
        // The message must begin with the server as written in the file, quoted.
        EXPECT_TRUE(QString::fromStdString(e.what()).startsWith(
            QStringLiteral("Não foi possível conectar ao servidor de banco de dados \"127.0.0.1/1\"")))
            << e.what();
        EXPECT_TRUE(e.connectionLost());
    }
}

// Two desks on one machine share the embedded database file.
TEST_F(ConnectionTest, SecondProcessUsesTheDatabaseWhileThisOneHoldsIt)
{
    TestDatabase database;
    database.writeIni(folder.path());
    TDM dm;
    dm.DataModuleCreate();
    ASSERT_TRUE(dm.FDConn.isOpen());
    dm.qryLocalidades.open();

    QProcess other;
    // isql-fb opens the same file as SYSDBA while this process still holds it open.
    other.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"),
                                            QStringLiteral("SYSDBA"), database.database()});
    other.write("INSERT INTO LOCALIDADES (ID, LOCALIDADE) VALUES (7, 'GUARITA');\nCOMMIT;\n");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_EQ(other.readAllStandardError(), QByteArray());

    // refresh reads the query again, so the row the other process committed now counts as the
    // seventh.
    dm.qryLocalidades.refresh();
    EXPECT_EQ(dm.qryLocalidades.recordCount(), 7);
}

} // namespace
