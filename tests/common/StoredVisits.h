#pragma once

#include "data/Connection.h"
#include "data/PreparedStatement.h"
#include "data/StoredProc.h"
#include "data/TDM.h"
#include "tests/common/TestDatabase.h"

#include <QDate>
#include <QTime>

#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>

// Visitors and visits as the tests set them up: bare rows straight into the tables, or
// a visitor through the procedure the desk calls.
namespace stored {

// A visitor row with only what the table requires.
inline void insertVisitor(TestDatabase& database, const QString& cpf, const QString& nome, int local = 1)
{
    database.exec(
        QStringLiteral("INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO) VALUES ('%1', '%2', %3)")
            .arg(cpf, nome)
            .arg(local));
}

struct Visit
{
    QString cpf{};
    int cracha = 0;
    QString situacao = QStringLiteral("ABERTO");
    int local = 1;
    QString data = QStringLiteral("CURRENT_DATE"); // an SQL expression
    QString hora = QStringLiteral("10:00:00");
    QString portaria{};
    QString visitado{};    // empty: null
    QString liberadoPor{}; // empty: null
    QString dataSaida{};   // empty: null
    QString horaSaida{};   // empty: null
};

inline void insertVisit(TestDatabase& database, const Visit& v)
{
    const auto text = [](const QString& value) {
        return value.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + value + QLatin1Char('\'');
    };
    database.exec(
        QStringLiteral("INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, VISITADO, DATA_VISITA, "
                       "HORA_VISITA, CRACHA, SITUACAO_CRACHA, PORTARIA, LIBERADO_POR, DATA_SAIDA, "
                       "HORA_SAIDA) VALUES ('%1', %2, %3, %4, '%5', %6, '%7', '%8', %9, %10, %11)")
            .arg(v.cpf)
            .arg(v.local)
            .arg(text(v.visitado), v.data, v.hora)
            .arg(v.cracha)
            .arg(v.situacao, v.portaria, text(v.liberadoPor), text(v.dataSaida), text(v.horaSaida)));
}

// Calls the visitor procedure with the given inputs and every other one null, so that
// nothing a previous call set leaks into this visitor.
inline void callVisitorProc(db::StoredProc& proc,
                            std::initializer_list<std::pair<const char*, QVariant>> inputs)
{
    for (const QString& name : proc.inputNames())
        proc.setParam(name, QVariant());
    for (const auto& [name, value] : inputs)
        proc.setParam(QString::fromLatin1(name), value);
    proc.execute();
}

// The desk's visit save as the lost-reply tests send it: visitor 123, 04/03/2026 09:08:07,
// gatehouse NORTE, with `cracha`.
inline void setVisit(TDM& dm, int cracha)
{
    db::StoredProc& sp = dm.SP_GravaVisita;
    sp.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
    sp.setParam(QStringLiteral("ID_LOCAL_VISITADO"), 2);
    sp.setParam(QStringLiteral("VISITADO"), QStringLiteral("BETO"));
    sp.setParam(QStringLiteral("DATA_VISITA"), QDate(2026, 3, 4));
    sp.setParam(QStringLiteral("HORA_VISITA"), QTime(9, 8, 7));
    sp.setParam(QStringLiteral("CRACHA"), cracha);
    sp.setParam(QStringLiteral("SITUACAO_CRACHA"), QStringLiteral("ABERTO"));
    sp.setParam(QStringLiteral("PORTARIA"), QStringLiteral("NORTE"));
    sp.setParam(QStringLiteral("LIBERADO_POR"), QStringLiteral("CHEFE"));
}

// The desk's return of that visitor's badge `cracha`.
inline void setBadgeReturn(TDM& dm, int cracha)
{
    db::StoredProc& sp = dm.SP_BaixaCracha;
    sp.setParam(QStringLiteral("CPF"), QStringLiteral("123"));
    sp.setParam(QStringLiteral("CRACHA"), cracha);
    sp.setParam(QStringLiteral("SITUACAO_CRACHA"), QStringLiteral("FECHADO"));
    sp.setParam(QStringLiteral("DATA_SAIDA"), QStringLiteral("04/03/2026"));
    sp.setParam(QStringLiteral("HORA_SAIDA"), QStringLiteral("10:00:00"));
}

// Visits matching `where`, read on a connection of its own, straight from the database.
inline int countVisits(const TestDatabase& database, const QString& where)
{
    db::Connection check;
    check.setParams(database.params());
    return db::PreparedStatement(check, QStringLiteral("SELECT COUNT(*) FROM VISITAS WHERE ") + where)
        .run({})
        .rows.at(0)
        .at(0)
        .toInt();
}

} // namespace stored
