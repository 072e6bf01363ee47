/*
 * Checks that the data module recovers from a lost database connection. The first test runs each
 * kind of desk call on an attachment the Firebird server has just ended: a lookup query, the
 * visitor save with a large photo, the server-clock procedure and the visit save. Each call must
 * fail once with a connection-lost error and leave the connection closed, and the same call must
 * then reopen it and succeed. The second test kills and restarts the server under a working module
 * and checks that the same connection object carries on and writes nothing twice.
 */
#include "data/PreparedStatement.h"
#include "tests/data/DataFixture.h"

#include <functional>

namespace {

// Every helper sets all of its own parameters before running, so a retry after a failure repeats
// exactly the same call.
class Recovery : public DataFixture
{
protected:
    void lookup()
    {
        db::Query& q = dm->qryLocaliza;
        // Closing first lets the query reopen with its parameter even when an earlier round left
        // it open.
        q.close();
        q.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
        q.open();
        q.first();
    }
    void saveVisitor()
    {
        db::StoredProc& sp = dm->SP_INS_UDP_VISITANTES;
        sp.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
        sp.setParam(QStringLiteral("NOME"), QStringLiteral("ANA"));
        sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 2);
        // These 20000 'J' bytes are what the final lookup must read back.
        sp.setParam(QStringLiteral("FOTO"), QByteArray(20000, 'J'));
        sp.execute();
    }
    void serverClock() { dm->SP_DataHora_Server.execute(); }
    void saveVisit()
    {
        db::StoredProc& sp = dm->SP_GravaVisita;
        sp.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
        sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 2);
        sp.setParam(QStringLiteral("DATA_VISITA"), QDate(2026, 3, 4));
        sp.setParam(QStringLiteral("HORA_VISITA"), QTime(9, 8, 7));
        sp.setParam(QStringLiteral("CRACHA"), 7);
        sp.setParam(QStringLiteral("SITUACAO_CRACHA"), QStringLiteral("ABERTO"));
        sp.execute();
    }
    int count(const QString& sql)
    {
        // Runs a parameterless statement on the module's own connection and returns the first cell
        // of the first row as an int. It serves both the row counts and the current attachment id.
        return db::PreparedStatement(dm->FDConn, sql).run({}).rows.at(0).at(0).toInt();
    }
    // What an administrator's "disconnect this desk" does: the attachment ends under it.
    void cutDeskOff()
    {
        // CURRENT_CONNECTION is this attachment's id. Deleting its MON$ATTACHMENTS row makes the
        // server end that attachment, so the client's next use of it fails.
        const int id = count(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
        database->exec(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %1").arg(id));
    }
};

TEST_P(Recovery, ACutConnectionFailsOneCallAndTheNextCallReopensIt)
{
    // The visitor row must exist before the first lookup so the query has a record to land on.
    addVisitor(QStringLiteral("123"), QStringLiteral("ANA"));
    struct Step
    {
        const char* what;
        std::function<void()> call;
    };
    const Step steps[] = {
        {"lookup",
         [this] {
             lookup();
         }},
        {"visitor save",
         [this] {
             saveVisitor();
         }},
        {"server clock",
         [this] {
             serverClock();
         }},
        {"visit save",
         [this] {
             saveVisit();
         }},
    };
    // Each round prepares statements on a fresh attachment, cuts that attachment and expects
    // exactly one failure, then retries the step that failed.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        lookup(); // every statement prepared on the attachment about to go
        cutDeskOff();
        try {
            step.call();
            ADD_FAILURE() << "the call on a cut connection succeeded";
        } catch (const db::DatabaseError& e) {
            EXPECT_TRUE(e.connectionLost()) << e.what();
        }
        // The connection-lost error must leave the connection marked closed, and the retry is
        // expected to reopen it from that state.
        EXPECT_FALSE(dm->FDConn.isOpen());
        ASSERT_NO_THROW(step.call());
        EXPECT_TRUE(dm->FDConn.isOpen());
    }
    // The failed attempts wrote nothing and each save succeeded once. As a result each table holds
    // one row, and the photo is the one the visitor save wrote.
    lookup();
    EXPECT_EQ(dm->qryLocaliza.field(QStringLiteral("FOTO")).asBytes(), QByteArray(20000, 'J'));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VISITAS")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VISITANTES")), 1);
}

INSTANTIATE_BOTH_PATHS(Recovery);

// Brings the test run's server back however the test ends, for the tests after it.
class ServerBack
{
public:
    // Restarts the server only if this guard killed it and did not start it again, so a failed
    // assertion between kill and start still leaves a running server.
    ~ServerBack()
    {
        if (m_down)
            TestServer::start();
    }
    void kill()
    {
        TestServer::kill();
        m_down = true;
    }
    void start()
    {
        TestServer::start();
        m_down = false;
    }

private:
    bool m_down = false;
};

// The server dies under a working desk and comes back: the desk's next calls work on
// the same connection object, the call that met the dead server is reported once, and
// nothing is written twice.
TEST(ServerRestart, TheDeskCarriesOnOnceTheServerIsBack)
{
    // This test needs a real server that it can kill and restart.
    REQUIRE_FIREBIRD_SERVER();
    TestDatabase database(TestDatabase::Where::Server);
    TDM dm;
    dm.FDConn.setParams(database.params());
    // The photo is built in SQL as 20000 'J' bytes, so the first lookup reads a photo this module
    // never wrote.
    database.exec(QStringLiteral("INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO, FOTO) VALUES "
                                 "('123', 'ANA', 2, CAST(LPAD('', 20000, 'J') AS BLOB SUB_TYPE 0))"));
    auto lookup = [&] {
        db::Query& q = dm.qryLocaliza;
        q.close();
        q.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
        q.open();
        q.first();
        return q.field(QStringLiteral("FOTO")).asBytes();
    };
    auto saveVisitor = [&] {
        db::StoredProc& sp = dm.SP_INS_UDP_VISITANTES;
        sp.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
        sp.setParam(QStringLiteral("NOME"), QStringLiteral("ANA"));
        sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 2);
        sp.setParam(QStringLiteral("FOTO"), QByteArray(20000, 'K'));
        sp.execute();
    };
    auto saveVisit = [&](int cracha) {
        // The visit takes its date and time from the server-clock procedure, so the clock call is
        // also one of the calls that can meet the dead server.
        dm.SP_DataHora_Server.execute();
        db::StoredProc& sp = dm.SP_GravaVisita;
        sp.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
        sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 2);
        sp.setParam(QStringLiteral("DATA_VISITA"), dm.SP_DataHora_Server.output(QStringLiteral("DATA")));
        sp.setParam(QStringLiteral("HORA_VISITA"), dm.SP_DataHora_Server.output(QStringLiteral("HORA")));
        sp.setParam(QStringLiteral("CRACHA"), cracha);
        sp.setParam(QStringLiteral("SITUACAO_CRACHA"), QStringLiteral("ABERTO"));
        sp.execute();
    };

    EXPECT_EQ(lookup(), QByteArray(20000, 'J'));
    saveVisitor();
    saveVisit(1);
    // An open list holds its transaction for the photographs when the server goes.
    dm.qryCrachasEmAberto.open();

    // Declared after dm and database, so it is destroyed first and the server is back before they
    // close.
    ServerBack server;
    server.kill();
    try {
        saveVisit(2);
        ADD_FAILURE() << "a visit was saved with the server down";
    } catch (const db::DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what();
    }
    EXPECT_FALSE(dm.FDConn.isOpen());
    server.start();

    // The guard presses the button again.
    saveVisit(2);
    EXPECT_EQ(lookup(), QByteArray(20000, 'K'));
    saveVisitor();
    saveVisit(3);
    // refresh rereads the list that was left open, now on the reopened connection. The loop
    // collects column 0 of each row.
    dm.qryCrachasEmAberto.refresh();
    QList<int> badges;
    for (int r = 0; r < dm.qryCrachasEmAberto.recordCount(); ++r)
        badges << dm.qryCrachasEmAberto.value(r, 0).toInt();
    EXPECT_EQ(badges, (QList<int>{1, 2, 3}));
    // Every row belongs to the same visitor, so row 0 shows the photo saved last: the 'K' bytes.
    EXPECT_EQ(dm.qryCrachasEmAberto.bytes(0, dm.qryCrachasEmAberto.columnIndex(QStringLiteral("FOTO"))),
              QByteArray(20000, 'K'));
}

} // namespace
