#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <functional>

// What contingency mode keeps at the desk while the shared server is away: the copy of
// visitors and open badges, and the journal of what the guard recorded meanwhile.
namespace contingency {

// A visitor as the desk's lookup reads it (the columns of TDM::qryLocaliza). A null
// QVariant is a null column.
struct VisitorRecord
{
    QString cpf;
    QVariant nome, empresa, telefone, rg, idLocalVisitado, visitado, foto, obs, tipo, vectoIntegracao, docto;

    // qryLocaliza's column names, in its order.
    static const QStringList& columns();
    QVariant value(const QString& column) const;
};

// The visit the desk saves with VISITAS_INS_UPD; the date and time are the desk's clock.
struct VisitRecord
{
    QString cpf;
    QVariant idLocalVisitado, visitado;
    QDate dataVisita;
    QTime horaVisita;
    int cracha = 0;
    QString situacaoCracha = QStringLiteral("ABERTO");
    QVariant portaria, liberadoPor;
};

// A badge return as BAIXA_CRACHA takes it; `portaria` is the desk that returned it.
struct BadgeReturnRecord
{
    QString cpf;
    int cracha = 0;
    QString situacaoCracha = QStringLiteral("FECHADO");
    QString dataSaida, horaSaida;
    QVariant portaria;
};

// One open badge, as the badges window lists it (TDM::qryCrachasEmAberto's columns).
struct OpenVisitRecord
{
    int cracha = 0;
    QString cpf;
    QVariant nome, empresa, foto, localidade, visitado;
    QDate dataVisita;
    QTime horaVisita;
    QVariant portaria;
    bool fromJournal = false; // recorded at this desk and not yet in the server's list
};

enum class EntryKind
{
    Visitor,
    Visit,
    BadgeReturn
};

enum class EntryState
{
    Waiting,
    Sent,
    Conflict // sent, with a conflict listed
};

// One journal entry, in the order it was recorded.
struct JournalEntry
{
    qint64 seq = 0;
    QString id; // a UUID, applied on the server at most once
    EntryKind kind = EntryKind::Visit;
    EntryState state = EntryState::Waiting;
    QDateTime recordedAt; // the desk's own clock (Qt::LocalTime), never the server's
    int utcOffsetSeconds = 0;
    int attempts = 0;
    QString lastError;
    QDateTime sentAt;

    VisitorRecord visitor; // kind Visitor
    bool photoChanged = false;
    // The visitor as the desk's copy had it when the guard saved (fields and photo hash),
    // empty when the copy did not know it: what "changed at the desk" is measured from.
    QVariantMap base;
    VisitRecord visit;       // kind Visit
    BadgeReturnRecord badge; // kind BadgeReturn
};

enum class ConflictKind
{
    BadgeOpenElsewhere,   // handed out here, already open on the server for another visit
    BadgeAlreadyReturned, // returned here, already returned (or not open) on the server
    VisitorChangedOnBoth  // the server's row and the desk's save both changed a field
};

// The names the journal and the server's tables keep them by.
QString entryKindName(EntryKind kind);
QString conflictKindName(ConflictKind kind);
ConflictKind conflictKindOf(const QString& name); // an unknown name reads as BadgeOpenElsewhere

struct ConflictRecord
{
    QString entryId;
    ConflictKind kind = ConflictKind::BadgeOpenElsewhere;
    QString description; // in Portuguese, for the guard's list and its printout
    QDateTime recordedAt;
};

// Scales a photograph down to the desk's photo box (JPEG in, JPEG out). Given by the
// caller: the data layer does not decode images.
using PhotoScaler = std::function<QByteArray(const QByteArray&)>;

// The hash a photograph is compared by (empty for none).
QString photoHash(const QVariant& photo);

} // namespace contingency
