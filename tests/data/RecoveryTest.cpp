#include "data/PreparedStatement.h"
#include "tests/data/DataFixture.h"

#include <functional>

namespace {

class Recovery : public DataFixture
{
protected:
    void lookup()
    {
        db::Query& q = dm->qryLocaliza;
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
        return db::PreparedStatement(dm->FDConn, sql).run({}).rows.at(0).at(0).toInt();
    }
    // What an administrator's "disconnect this desk" does: the attachment ends under it.
    void cutDeskOff()
    {
        const int id = count(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
        database->exec(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %1").arg(id));
    }
};

TEST_P(Recovery, ACutConnectionFailsOneCallAndTheNextCallReopensIt)
{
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
        EXPECT_FALSE(dm->FDConn.isOpen());
        ASSERT_NO_THROW(step.call());
        EXPECT_TRUE(dm->FDConn.isOpen());
    }
    lookup();
    EXPECT_EQ(dm->qryLocaliza.field(QStringLiteral("FOTO")).asBytes(), QByteArray(20000, 'J'));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VISITAS")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM VISITANTES")), 1);
}

INSTANTIATE_BOTH_PATHS(Recovery);

} // namespace
