/*
 * Builds the program's data module on one connection, FDConn: lookup and report queries with their
 * models, four stored procedure wrappers, and prepared statements that check whether a write took
 * effect. executeVisitInsert() and executeBadgeReturn() run a procedure inside a db::CriticalWrite
 * and settle it as stored or not stored. When the reply was lost with the connection, they call
 * lookAfterLostReply(). That method ends the lost attachment, waits until the server stops listing
 * it, and then counts matching rows to decide. countVisits() splits a single UNION query into
 * per-hour, per-day and per-locality totals. DataModuleCreate() reads Conexao.ini and opens the
 * connection.
 */
#include "data/TDM.h"

#include "config/IniFile.h"
#include "config/Messages.h"
#include "config/ProgramFolder.h"
#include "data/CriticalWrite.h"
#include "data/DatabaseError.h"
#include "data/Session.h"

#include <algorithm>
#include <chrono>
#include <map>

// The destructor clears this only while it still points at that object.
TDM* DM = nullptr;

namespace {

// This is the shared select and join of the two visits-by-date queries; each one appends its own
// WHERE clause and then kVisitasPorDataOrder.
const QStringList kVisitasPorDataHead = {
    QStringLiteral("SELECT VISITAS.CPF, VISITAS.VISITADO, VISITAS.DATA_VISITA, VISITAS.HORA_VISITA, "
                   "VISITAS.DATA_SAIDA, VISITAS.HORA_SAIDA, VISITAS.PORTARIA, VISITAS.LIBERADO_POR,"),
    QStringLiteral(
        "VISITAS.ID_LOCAL_VISITADO, VISITANTES.TIPO, VISITANTES.VECTO_INTEGRACAO, VISITANTES.NOME, "
        "VISITANTES.FOTO, VISITANTES.EMPRESA, VISITANTES.OBS, LOCALIDADES.LOCALIDADE"),
    QStringLiteral(
        "FROM (VISITAS INNER JOIN LOCALIDADES ON VISITAS.ID_LOCAL_VISITADO = LOCALIDADES.ID) INNER "
        "JOIN VISITANTES ON VISITAS.CPF = VISITANTES.CPF"),
};
const QString kVisitasPorDataOrder = QStringLiteral("ORDER BY VISITAS.DATA_VISITA, VISITAS.HORA_VISITA");

// A photograph read again by its visitor's document, one row whatever the query.
const QString kFotoPorCpf = QStringLiteral("SELECT FOTO FROM VISITANTES WHERE CPF = ?");

// The period's visits counted three ways in one statement: a row per hour of entry
// ('H', a null hour for visits without one), per day ('D') and per locality ('L', its
// name null when the locality is missing from LOCALIDADES). Every part takes the period
// as two markers.
const QString kContaVisitas = QStringLiteral(
    "SELECT 'H' AS TIPO, EXTRACT(HOUR FROM HORA_VISITA) AS HORA, CAST(NULL AS DATE) AS DIA, "
    "CAST(NULL AS INTEGER) AS ID_LOCAL, CAST(NULL AS VARCHAR(40)) AS LOCALIDADE, COUNT(*) AS TOTAL "
    "FROM VISITAS WHERE DATA_VISITA BETWEEN ? AND ? GROUP BY 2 "
    "UNION ALL "
    "SELECT 'D', NULL, DATA_VISITA, NULL, NULL, COUNT(*) "
    "FROM VISITAS WHERE DATA_VISITA BETWEEN ? AND ? GROUP BY 3 "
    "UNION ALL "
    "SELECT 'L', NULL, NULL, VISITAS.ID_LOCAL_VISITADO, LOCALIDADES.LOCALIDADE, COUNT(*) "
    "FROM VISITAS LEFT JOIN LOCALIDADES ON VISITAS.ID_LOCAL_VISITADO = LOCALIDADES.ID "
    "WHERE VISITAS.DATA_VISITA BETWEEN ? AND ? GROUP BY 4, 5");

} // namespace

// FDConn is declared before every query and procedure, so it is already constructed when they
// receive it here; the models likewise follow the queries they wrap.
TDM::TDM(QObject* parent)
    : QObject(parent),
      qryLocaliza(FDConn, {QStringLiteral("SELECT CPF, NOME, EMPRESA, TELEFONE, RG, "),
                           QStringLiteral("ID_LOCAL_VISITADO, VISITADO, FOTO, OBS,"),
                           QStringLiteral("TIPO, VECTO_INTEGRACAO, DOCTO"), QStringLiteral("FROM VISITANTES"),
                           QStringLiteral("WHERE CPF =:CPF")}),
      qryLocalizaPorNome(FDConn,
                         {QStringLiteral("select CPF, NOME, EMPRESA, TELEFONE, RG, "),
                          QStringLiteral("ID_LOCAL_VISITADO, VISITADO, URL_FOTO,"),
                          QStringLiteral("FOTO, OBS, TIPO, VECTO_INTEGRACAO, DOCTO"),
                          QStringLiteral("from VISITANTES"), QStringLiteral("where NOME like :pNome")}),
      qryLocalizaPorEmpresa(
          FDConn, {QStringLiteral("select CPF, NOME, EMPRESA, TELEFONE, RG, ID_LOCAL_VISITADO, "),
                   QStringLiteral("VISITADO, URL_FOTO, FOTO, OBS, TIPO, VECTO_INTEGRACAO"),
                   QStringLiteral("from VISITANTES "), QStringLiteral("where EMPRESA like :wEmpresa")}),
      qryLocalidades(FDConn,
                     {QStringLiteral("select * from LOCALIDADES"), QStringLiteral("ORDER BY LOCALIDADE")}),
      qryVisitasPorData(FDConn, kVisitasPorDataHead +
                                    QStringList{QStringLiteral("WHERE VISITAS.DATA_VISITA >=:D1 AND "
                                                               "VISITAS.DATA_VISITA <=:D2"),
                                                kVisitasPorDataOrder}),
      qryVisitasPorDataPorLocalidade(
          FDConn,
          kVisitasPorDataHead +
              QStringList{QStringLiteral("WHERE VISITAS.DATA_VISITA >=:WDATA_INI AND VISITAS.DATA_VISITA "
                                         "<=:WDATA_FIN AND VISITAS.ID_LOCAL_VISITADO=:WID"),
                          kVisitasPorDataOrder}),
      qryVisitasDoVisitante(
          FDConn,
          {QStringLiteral("SELECT VISITANTES.CPF, VISITANTES.NOME, VISITANTES.FOTO, VISITANTES.EMPRESA, "
                          "VISITANTES.OBS, VISITANTES.TIPO, VISITANTES.VECTO_INTEGRACAO, "),
           QStringLiteral("VISITAS.ID_LOCAL_VISITADO, LOCALIDADES.LOCALIDADE, "),
           QStringLiteral("VISITAS.VISITADO, VISITAS.DATA_VISITA, VISITAS.HORA_VISITA, VISITAS.DATA_SAIDA, "
                          "VISITAS.HORA_SAIDA, "),
           QStringLiteral("VISITAS.LIBERADO_POR, VISITAS.PORTARIA"),
           QStringLiteral("FROM LOCALIDADES INNER JOIN (VISITANTES INNER JOIN VISITAS ON VISITANTES.CPF = "
                          "VISITAS.CPF) ON LOCALIDADES.ID = VISITAS.ID_LOCAL_VISITADO"),
           QStringLiteral("WHERE VISITAS.CPF =:WCPF AND"),
           QStringLiteral("VISITAS.DATA_VISITA >= :D1 AND VISITAS.DATA_VISITA <= :D2"),
           QStringLiteral("ORDER BY VISITAS.DATA_VISITA DESC")}),
      qryCrachasEmAberto(
          FDConn,
          {QStringLiteral("SELECT VISITAS.CRACHA, VISITAS.CPF, VISITANTES.NOME, VISITANTES.EMPRESA, "
                          "VISITANTES.FOTO, LOCALIDADES.LOCALIDADE, VISITAS.VISITADO, VISITAS.DATA_VISITA, "
                          "VISITAS.HORA_VISITA, VISITAS.PORTARIA"),
           QStringLiteral("FROM LOCALIDADES INNER JOIN (VISITANTES INNER JOIN VISITAS ON VISITANTES.CPF = "
                          "VISITAS.CPF) ON LOCALIDADES.ID = VISITAS.ID_LOCAL_VISITADO"),
           QStringLiteral("WHERE VISITAS.SITUACAO_CRACHA ='ABERTO' AND"),
           QStringLiteral("VISITAS.CRACHA > 0"), QStringLiteral("ORDER BY VISITAS.cracha")}),
      qryBuscaCracha(
          FDConn,
          {QStringLiteral(
               "select visitas.cpf, visitas.id_local_visitado, visitas.visitado, visitas.data_visita, "
               "visitas.hora_visita, visitas.cracha, visitas.situacao_cracha, visitas.data_saida, "
               "visitas.hora_saida, visitas.portaria, visitas.liberado_por, visitantes.nome, "
               "visitantes.empresa, visitantes.rg, visitantes.visitado, visitantes.foto, "
               "localidades.localidade"),
           QStringLiteral("from visitas"),
           QStringLiteral("left outer join visitantes on (visitas.cpf = visitantes.cpf)"),
           QStringLiteral("inner join localidades on (visitantes.id_local_visitado = localidades.id)"),
           QStringLiteral("WHERE CRACHA =:CRACHA"), QStringLiteral("AND"),
           QStringLiteral("visitas.data_visita =:DATA")}),
      qryNroCrachaAberto(FDConn, {QStringLiteral("SELECT CRACHA"), QStringLiteral("FROM VISITAS"),
                                  QStringLiteral("WHERE SITUACAO_CRACHA ='ABERTO' AND CRACHA =:CRACHA")}),
      DS_LocalizaPorNome(qryLocalizaPorNome), DS_LocalizaPorEmpresa(qryLocalizaPorEmpresa),
      DS_Localidades(qryLocalidades), DS_VisitasPorData(qryVisitasPorData),
      DS_VisitasPorDataPorLocalidade(qryVisitasPorDataPorLocalidade),
      DS_VisitasDoVisitante(qryVisitasDoVisitante), DS_CrachasAbertos(qryCrachasEmAberto),
      dsBuscaCracha(qryBuscaCracha), SP_DataHora_Server(FDConn, QStringLiteral("DATA_HORA_SERVER")),
      SP_INS_UDP_VISITANTES(FDConn, QStringLiteral("VISITANTES_INS_UPD")),
      SP_GravaVisita(FDConn, QStringLiteral("VISITAS_INS_UPD")),
      SP_BaixaCracha(FDConn, QStringLiteral("BAIXA_CRACHA"))
{
    // The visitor upsert leaves the same row whether it runs once or twice, so a desk
    // that meets another saving the same visitor tries again. The visit insert and the
    // badge return are never repeated.
    SP_INS_UDP_VISITANTES.setConflictRetries(3, QStringLiteral("PK_VISITANTES"));

    // Each listed query selects both FOTO and CPF; the photograph is tied to kFotoPorCpf with CPF
    // as key. qryLocalidades and qryNroCrachaAberto select no FOTO and are left out.
    for (db::Query* q :
         {&qryLocaliza, &qryLocalizaPorNome, &qryLocalizaPorEmpresa, &qryVisitasPorData,
          &qryVisitasPorDataPorLocalidade, &qryVisitasDoVisitante, &qryCrachasEmAberto, &qryBuscaCracha})
        q->setBlobByKey(QStringLiteral("FOTO"), QStringLiteral("CPF"), kFotoPorCpf);

    // What a visit is known by: the values the desk sent.
    m_visitStored = std::make_unique<db::PreparedStatement>(
        FDConn,
        QStringLiteral("SELECT COUNT(*) FROM VISITAS WHERE CPF = ? AND DATA_VISITA = ? AND HORA_VISITA = "
                       "? AND CRACHA = ? AND PORTARIA IS NOT DISTINCT FROM ?"));
    // This statement serves twice: as the guard for executeBadgeReturn() and as the look after a
    // lost reply, where a count above zero means the badge is still open.
    m_badgeOpen = std::make_unique<db::PreparedStatement>(
        FDConn,
        QStringLiteral("SELECT COUNT(*) FROM VISITAS WHERE CPF = ? AND CRACHA = ? AND SITUACAO_CRACHA = "
                       "'ABERTO'"));
    // Deleting a row from MON$ATTACHMENTS asks the server to end that attachment; endAttachment()
    // tolerates a refusal.
    m_endAttachment = std::make_unique<db::PreparedStatement>(
        FDConn, QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?"));
    // MON$ contents stay fixed within one transaction, so the poll that uses this runs each count
    // in its own transaction.
    m_attachmentPresent = std::make_unique<db::PreparedStatement>(
        FDConn, QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?"));
    m_visitCounts = std::make_unique<db::PreparedStatement>(FDConn, kContaVisitas);
}

VisitCounts TDM::countVisits(const QDate& first, const QDate& last)
{
    // Each of the three UNION parts takes the period as its own pair of markers, hence first and
    // last three times.
    const db::StatementResult result = m_visitCounts->run({first, last, first, last, first, last});
    VisitCounts counts;
    std::map<QDate, qint64> days;
    for (const db::Row& row : result.rows) {
        // Column 5 is TOTAL in every part.
        const qint64 n = row.at(5).toLongLong();
        const QString kind = row.at(0).toString();
        if (kind == QLatin1String("H")) {
            // A null hour becomes -1 and lands in withoutHour. Only 'H' rows add to total, so each
            // visit is counted once rather than three times.
            const int hour = row.at(1).isNull() ? -1 : row.at(1).toInt();
            if (hour >= 0 && hour < 24)
                counts.perHour[size_t(hour)] += n;
            else
                counts.withoutHour += n;
            counts.total += n;
        } else if (kind == QLatin1String("D")) {
            // Daily counts are gathered by date first, so that missing days can be filled below.
            days[row.at(2).toDate()] += n;
        } else {
            // This branch takes the 'L' rows. A null name means the locality is missing from
            // LOCALIDADES, so a label with its id is built instead.
            QString name = row.at(4).toString().trimmed();
            if (row.at(4).isNull())
                name = QStringLiteral("Localidade %1 (não cadastrada)").arg(row.at(3).toLongLong());
            counts.perLocality.emplace_back(name, n);
        }
    }
    // Every day in the period gets an entry. With 1 to 3 March and visits only on the 2nd, this
    // yields 0, n, 0. An invalid first date, or last before first, yields no days.
    for (QDate day = first; day.isValid() && day <= last; day = day.addDays(1)) {
        const auto it = days.find(day);
        counts.perDay.emplace_back(day, it == days.end() ? 0 : it->second);
    }
    // Localities are ordered by count, highest first; ties are ordered by locale-aware name.
    std::stable_sort(counts.perLocality.begin(), counts.perLocality.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first.localeAwareCompare(b.first) < 0;
    });
    return counts;
}

void TDM::endAttachment(qint64 id)
{
    try {
        // Only a lost connection leaves this method; any other error, such as a missing DELETE
        // right, is swallowed and the caller's poll decides.
        m_endAttachment->run({id});
    } catch (const db::DatabaseError& e) {
        // A user other than SYSDBA needs DELETE on MON$ATTACHMENTS for this; without it the
        // server still ends the attachment once it finds its connection closed, and the
        // look waits for that.
        if (e.connectionLost())
            throw;
    }
}

TDM::Found TDM::lookAfterLostReply(db::PreparedStatement& count, const std::vector<QVariant>& inputs)
{
    // A server that restarts refuses connections for a few seconds: the look is tried
    // again until then. One that does not answer at all has had its time.
    const auto lookUntil = std::chrono::steady_clock::now() + kLookAgainFor;
    for (;;) {
        try {
            // A nonzero id names the attachment the connection lost; zero skips straight to the
            // count.
            if (const qint64 lost = FDConn.lostAttachmentId()) {
                endAttachment(lost);
                // Gone once its own user no longer sees it (every user sees its own
                // attachments): until then a commit it had received may still complete.
                const auto giveUpAt = std::chrono::steady_clock::now() + kEndAttachmentWait;
                // Polls every kEndAttachmentPoll (15 ms) until the count reaches zero. Past
                // kEndAttachmentWait (3000 ms), roughly 200 polls, the outcome stays Unknown.
                while (m_attachmentPresent->runInOwnTransaction({lost}).rows.at(0).at(0).toLongLong() > 0) {
                    if (std::chrono::steady_clock::now() > giveUpAt)
                        return Found::Unknown;
                    db::pauseAsACall(kEndAttachmentPoll);
                }
                // Forgetting the id keeps a later look from ending it again.
                FDConn.forgetLostAttachment();
            }
            const db::StatementResult result = count.run(inputs);
            return result.rows.at(0).at(0).toLongLong() > 0 ? Found::Yes : Found::No;
        } catch (const db::DatabaseError& e) {
            // A given-up call, any error other than a lost connection, or too little time left for
            // another pause ends the look. With 5000 ms and 250 ms pauses, that allows about
            // twenty tries.
            if (e.givenUp() || !e.connectionLost() ||
                std::chrono::steady_clock::now() + kLookPause >= lookUntil)
                return Found::Unknown;
        }
        try {
            // A DatabaseError from the pause itself ends the look as Unknown.
            db::pauseAsACall(kLookPause);
        } catch (const db::DatabaseError&) {
            return Found::Unknown; // Esc
        }
    }
}

void TDM::executeVisitInsert()
{
    db::StoredProc& sp = SP_GravaVisita;
    auto in = [&sp](const char* name) {
        return sp.input(QLatin1String(name));
    };
    // The description is built from the inputs before the call, so it names the visit whatever
    // happens next.
    db::CriticalWrite write(
        QStringLiteral("visita do documento %1, crachá %2, portaria %3, entrada em %4 às %5")
            .arg(in("CPF").toString(), in("CRACHA").toString(), in("PORTARIA").toString(),
                 in("DATA_VISITA").toDate().toString(QStringLiteral("dd/MM/yyyy")),
                 in("HORA_VISITA").toTime().toString(QStringLiteral("HH:mm:ss"))));
    try {
        sp.execute();
        write.settle(db::CriticalWrite::Outcome::Stored);
    } catch (const db::DatabaseError& e) {
        // An error without a lost connection means the server answered and rolled the call back.
        if (!e.connectionLost()) {
            write.settle(db::CriticalWrite::Outcome::NotStored); // the server answered: rolled back
            throw;
        }
        // These are the five values in the same order as the markers of m_visitStored.
        const std::vector<QVariant> visit = {in("CPF"), in("DATA_VISITA"), in("HORA_VISITA"), in("CRACHA"),
                                             in("PORTARIA")};
        switch (lookAfterLostReply(*m_visitStored, visit)) {
        case Found::Yes:
            write.settle(db::CriticalWrite::Outcome::Stored);
            return;
        case Found::No:
            write.settle(db::CriticalWrite::Outcome::NotStored);
            // This rethrow is still inside the catch handler, so the caller receives the original
            // connection error.
            throw;
        case Found::Unknown:
            throw db::DatabaseError::inDoubt("O servidor de banco de dados não respondeu e não foi possível "
                                             "confirmar se a visita foi gravada: "
                                             "ela pode ter sido gravada ou não. Confira na lista de crachás "
                                             "em aberto (Baixa de Crachás) antes "
                                             "de gravar de novo.");
        }
    }
}

bool TDM::executeBadgeReturn()
{
    db::StoredProc& sp = SP_BaixaCracha;
    // The CPF and CRACHA inputs, in the order of m_badgeOpen's markers; they serve both as guard
    // inputs and as the later look.
    const std::vector<QVariant> badge = {sp.input(QStringLiteral("CPF")), sp.input(QStringLiteral("CRACHA"))};
    db::CriticalWrite write(QStringLiteral("baixa do crachá %1 do documento %2, saída em %3 às %4")
                                .arg(badge[1].toString(), badge[0].toString(),
                                     sp.input(QStringLiteral("DATA_SAIDA")).toString(),
                                     sp.input(QStringLiteral("HORA_SAIDA")).toString()));
    try {
        const bool returned = sp.executeIf(*m_badgeOpen, badge);
        // A guard that found no open badge is reported as not stored, and the method returns false
        // rather than throwing.
        write.settle(returned ? db::CriticalWrite::Outcome::Stored : db::CriticalWrite::Outcome::NotStored);
        return returned;
    } catch (const db::DatabaseError& e) {
        if (!e.connectionLost()) {
            write.settle(db::CriticalWrite::Outcome::NotStored);
            throw;
        }
        // The meaning is inverted against the visit insert: Found::No means the badge is no longer
        // open, so the return took effect.
        switch (lookAfterLostReply(*m_badgeOpen, badge)) {
        case Found::No: // no longer open: returned
            write.settle(db::CriticalWrite::Outcome::Stored);
            return true;
        case Found::Yes:
            write.settle(db::CriticalWrite::Outcome::NotStored);
            throw;
        case Found::Unknown:
            throw db::DatabaseError::inDoubt("O servidor de banco de dados não respondeu e não foi possível "
                                             "confirmar se a baixa do crachá foi "
                                             "gravada: ela pode ter sido gravada ou não. A lista de crachás "
                                             "em aberto mostrará se o crachá "
                                             "ainda está aberto.");
        }
    }
    return false;
}

TDM::~TDM()
{
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate()
{
    try {
        // The file is looked up in the program folder; its two values are the only settings read
        // from it.
        const IniFile ini(ProgramFolder::file(QStringLiteral("Conexao.ini")));
        db::ConnectionParams params;
        params.server = ini.readString(QStringLiteral("Vexorin"), QStringLiteral("Server"));
        params.database = ini.readString(QStringLiteral("Vexorin"), QStringLiteral("Database"));
        params.userName = QStringLiteral("SYSDBA");
        params.password = QStringLiteral("plumtower");
        params.characterSet = QStringLiteral("WIN1252");
        // The connection is closed before new parameters are set, and it stays closed when no
        // database is configured.
        FDConn.close();
        FDConn.setParams(params);
        // An empty database path throws before open(), so it ends in the same configuration
        // message as a failed open.
        if (params.database.isEmpty())
            throw db::DatabaseError("no database configured");
        FDConn.open();
    } catch (const std::exception&) {
        Messages::plain(QStringLiteral("Ocorreu uma Falha na Configuração no Banco Firebird e arquivo INI!"));
    }
}
