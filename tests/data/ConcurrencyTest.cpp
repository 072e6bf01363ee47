#include "data/FbApi.h"
#include "data/PreparedStatement.h"
#include "tests/data/DataFixture.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Another desk whose transaction changed a row and ends a moment later, from a thread
// of its own, while this desk's call waits for the row.
class OtherDesk
{
public:
    explicit OtherDesk(const db::ConnectionParams& params) { m_connection.setParams(params); }
    ~OtherDesk()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // The other desk's connection does its work on its session's thread, like every
    // connection; its transaction stays open between the calls.
    void change(const QString& sql)
    {
        m_connection.call([this, text = sql.toLatin1()](db::Link& link) {
            db::Status st;
            m_transaction = std::make_unique<db::Transaction>(link.attachment());
            link.attachment()->execute(&st, m_transaction->get(), 0, text.constData(), SQL_DIALECT_V6,
                                       nullptr, nullptr, nullptr, nullptr);
        });
    }
    // Long enough for the warmed-up call of the test to reach the row and wait for it,
    // even on a loaded machine under a sanitizer.
    void commitSoon()
    {
        m_thread = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            m_connection.call([this](db::Link&) { m_transaction->commit(); });
        });
    }

private:
    db::Connection m_connection;
    std::unique_ptr<db::Transaction> m_transaction;
    std::thread m_thread;
};

class Concurrency : public DataFixture
{
protected:
    void saveVisitor(const QString& cpf, const QVariant& nome)
    {
        db::StoredProc& sp = dm->SP_INS_UDP_VISITANTES;
        sp.setParam(QStringLiteral("CPF"), cpf);
        sp.setParam(QStringLiteral("NOME"), nome);
        sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 2);
        sp.setParam(QStringLiteral("TIPO"), 0);
        sp.execute();
    }
    void returnBadge(const QString& cpf, int cracha)
    {
        db::StoredProc& sp = dm->SP_BaixaCracha;
        sp.setParam(QStringLiteral("CPF"), cpf);
        sp.setParam(QStringLiteral("CRACHA"), cracha);
        sp.setParam(QStringLiteral("SITUACAO_CRACHA"), QStringLiteral("FECHADO"));
        sp.setParam(QStringLiteral("DATA_SAIDA"), QStringLiteral("04/03/2026"));
        sp.setParam(QStringLiteral("HORA_SAIDA"), QStringLiteral("17:30:00"));
        sp.execute();
    }
    // Opens the connection and prepares both calls, so that in a test the call goes
    // straight to the row the other desk holds (a cold first call could outlast it).
    void warmUp()
    {
        saveVisitor(QStringLiteral("000"), QStringLiteral("AQUECIMENTO"));
        returnBadge(QStringLiteral("000"), 0);
    }
    QVariant scalar(const QString& sql)
    {
        const db::StatementResult r = db::PreparedStatement(dm->FDConn, sql).run({});
        return r.rows.empty() ? QVariant() : r.rows[0][0];
    }
};

TEST_P(Concurrency, VisitorSaveOutlastsAnotherDeskOnTheSameVisitor)
{
    addVisitor(QStringLiteral("123"), QStringLiteral("ANTES"));
    warmUp();
    struct Case
    {
        const char* what;
        QString cpf;
        QString otherDesk;
    };
    const Case cases[] = {
        {"the other desk updates the visitor and commits: update conflict", QStringLiteral("123"),
         QStringLiteral("UPDATE VISITANTES SET NOME = 'OUTRA' WHERE CPF = '123'")},
        {"both desks insert the same new visitor: primary key violation", QStringLiteral("777"),
         QStringLiteral("INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO) VALUES ('777', 'OUTRA', 1)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OtherDesk other(database->params());
        other.change(c.otherDesk);
        other.commitSoon();
        ASSERT_NO_THROW(saveVisitor(c.cpf, QStringLiteral("ANA")));
        EXPECT_GE(dm->SP_INS_UDP_VISITANTES.lastRetries(), 1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT LIST(NOME) FROM VISITANTES WHERE CPF = '%1'").arg(c.cpf)),
                  QStringLiteral("ANA"));
    }
}

TEST_P(Concurrency, OnlyTransientConflictsOfTheVisitorSaveAreRetried)
{
    addVisitor(QStringLiteral("123"), QStringLiteral("ANA"));
    addVisit(QStringLiteral("123"), 5, QStringLiteral("ABERTO"));
    warmUp();

    // A badge return that meets another desk is reported, not repeated.
    OtherDesk other(database->params());
    other.change(QStringLiteral("UPDATE VISITAS SET PORTARIA = 'SUL' WHERE CRACHA = 5"));
    other.commitSoon();
    try {
        returnBadge(QStringLiteral("123"), 5);
        ADD_FAILURE() << "the conflicting badge return went through";
    } catch (const db::DatabaseError& e) {
        EXPECT_EQ(e.sqlState(), "40001") << e.what();
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT SITUACAO_CRACHA FROM VISITAS WHERE CRACHA = 5")),
              QStringLiteral("ABERTO"));

    // A violation that is no race (a visitor without a name) fails at once.
    try {
        saveVisitor(QStringLiteral("124"), QVariant());
        ADD_FAILURE() << "a visitor without a name was saved";
    } catch (const db::DatabaseError& e) {
        EXPECT_EQ(e.sqlState(), "23000") << e.what();
    }
    EXPECT_EQ(dm->SP_INS_UDP_VISITANTES.lastRetries(), 0);
}

INSTANTIATE_BOTH_PATHS(Concurrency);

} // namespace
