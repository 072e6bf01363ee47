#pragma once

#include "data/Connection.h"
#include "data/PreparedStatement.h"
#include "data/Query.h"
#include "data/QueryModel.h"
#include "data/StoredProc.h"
#include "data/VisitCounts.h"

#include <QObject>

#include <chrono>

// The data module: the one connection, the ten queries with their data sources and
// the four stored procedure components. No window holds SQL of its own.
class TDM : public QObject
{
    Q_OBJECT

public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // Reads section Vexorin of "Conexao.ini" and opens the connection; a failure shows
    // the configuration failure message and the start-up goes on.
    void DataModuleCreate();

    // The visit insert and the badge return, as the windows run them. When the reply to
    // one is lost with the connection, or the call was given up, the server may have
    // stored it all the same: the data module then attaches again and looks, and says
    // what is true. Both return when the write is stored and rethrow the call's error
    // when it is surely not; when the server cannot be reached to look, they throw a
    // DatabaseError that says so (inDoubt()). Each runs as a db::CriticalWrite, named by
    // the visit it writes, so that the program does not end under it unheard.
    //
    // SP_GravaVisita with its parameters set.
    void executeVisitInsert();
    // SP_BaixaCracha with its parameters set, run only while that visitor's badge is
    // open: false when no open visit holds it (another desk returned it meanwhile).
    bool executeBadgeReturn();

    // The visits from `first` to `last` (both days included) counted by hour of entry,
    // by day and by locality, read before a chart shows them.
    VisitCounts countVisits(const QDate& first, const QDate& last);

    db::Connection FDConn;

    db::Query qryLocaliza;
    db::Query qryLocalizaPorNome;
    db::Query qryLocalizaPorEmpresa;
    db::Query qryLocalidades;
    db::Query qryVisitasPorData;
    db::Query qryVisitasPorDataPorLocalidade;
    db::Query qryVisitasDoVisitante;
    db::Query qryCrachasEmAberto;
    db::Query qryBuscaCracha;
    db::Query qryNroCrachaAberto;

    db::QueryModel DS_LocalizaPorNome;
    db::QueryModel DS_LocalizaPorEmpresa;
    db::QueryModel DS_Localidades;
    db::QueryModel DS_VisitasPorData;
    db::QueryModel DS_VisitasPorDataPorLocalidade;
    db::QueryModel DS_VisitasDoVisitante;
    db::QueryModel DS_CrachasAbertos;
    db::QueryModel dsBuscaCracha;

    db::StoredProc SP_DataHora_Server;
    db::StoredProc SP_INS_UDP_VISITANTES;
    db::StoredProc SP_GravaVisita;
    db::StoredProc SP_BaixaCracha;

    // How long a write whose reply was lost is looked for while the server refuses
    // connections (a restart), and how often.
    static constexpr std::chrono::milliseconds kLookAgainFor{5000};
    static constexpr std::chrono::milliseconds kLookPause{250};
    // How long the old attachment may take to go once it was asked to end, and how often
    // the look asks whether it has.
    static constexpr std::chrono::milliseconds kEndAttachmentWait{3000};
    static constexpr std::chrono::milliseconds kEndAttachmentPoll{15};

private:
    enum class Found
    {
        Yes,
        No,
        Unknown
    };
    // After a lost reply: ends the old attachment on the server and waits until the server
    // no longer lists it, so that a request of it still on its way is not run later
    // (past kEndAttachmentWait the write stays unknown), then asks `count` whether the
    // write is there.
    // While the server refuses connections (it is restarting) it asks again every
    // kLookPause for up to kLookAgainFor.
    Found lookAfterLostReply(db::PreparedStatement& count, const std::vector<QVariant>& inputs);
    // Asks the server to end an attachment; rethrows only a lost connection.
    void endAttachment(qint64 id);

    std::unique_ptr<db::PreparedStatement> m_visitStored;
    std::unique_ptr<db::PreparedStatement> m_badgeOpen;
    std::unique_ptr<db::PreparedStatement> m_endAttachment;
    std::unique_ptr<db::PreparedStatement> m_attachmentPresent;
    std::unique_ptr<db::PreparedStatement> m_visitCounts;
};

// The single data module of the program.
extern TDM* DM;
