/*
 * Gives the contingency records their names: the lookup column list with a by-name accessor for
 * visitors, the names of entry and conflict kinds, and the SHA-1 hash that photographs are
 * compared by.
 */
#include "data/ContingencyRecords.h"

#include <QCryptographicHash>

namespace contingency {

const QStringList& VisitorRecord::columns()
{
    // Order matters: value() indexes a parallel pointer array by each name's position.
    static const QStringList names = {QStringLiteral("CPF"),
                                      QStringLiteral("NOME"),
                                      QStringLiteral("EMPRESA"),
                                      QStringLiteral("TELEFONE"),
                                      QStringLiteral("RG"),
                                      QStringLiteral("ID_LOCAL_VISITADO"),
                                      QStringLiteral("VISITADO"),
                                      QStringLiteral("FOTO"),
                                      QStringLiteral("OBS"),
                                      QStringLiteral("TIPO"),
                                      QStringLiteral("VECTO_INTEGRACAO"),
                                      QStringLiteral("DOCTO")};
    return names;
}

QVariant VisitorRecord::value(const QString& column) const
{
    // Parallel to columns(); slot 0 is null because cpf is a QString, not a QVariant, and is
    // returned separately.
    const QVariant* values[] = {nullptr,          &nome,     &empresa, &telefone, &rg,
                                &idLocalVisitado, &visitado, &foto,    &obs,      &tipo,
                                &vectoIntegracao, &docto};
    // Matched by upper-casing: "nome" finds NOME at index 1 and returns nome; an unknown name
    // gives a null QVariant.
    const qsizetype i = columns().indexOf(column.toUpper());
    if (i < 0)
        return {};
    if (i == 0)
        return cpf;
    return *values[i];
}

QString entryKindName(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Visitor:
        return QStringLiteral("VISITANTE");
    case EntryKind::Visit:
        return QStringLiteral("VISITA");
    case EntryKind::BadgeReturn:
        return QStringLiteral("BAIXA");
    }
    // Reached only for a value outside the enum, giving an empty name.
    return {};
}

ConflictKind conflictKindOf(const QString& name)
{
    // Linear search over the names conflictKindName gives; each kind in this list can be read back
    // from its name.
    for (ConflictKind k : {ConflictKind::BadgeOpenElsewhere, ConflictKind::BadgeAlreadyReturned,
                           ConflictKind::VisitorChangedOnBoth})
        if (conflictKindName(k) == name)
            return k;
    return ConflictKind::BadgeOpenElsewhere;
}

QString conflictKindName(ConflictKind kind)
{
    switch (kind) {
    case ConflictKind::BadgeOpenElsewhere:
        return QStringLiteral("CRACHA_EM_USO");
    case ConflictKind::BadgeAlreadyReturned:
        return QStringLiteral("CRACHA_JA_DEVOLVIDO");
    case ConflictKind::VisitorChangedOnBoth:
        return QStringLiteral("VISITANTE_ALTERADO");
    }
    return {};
}

QString photoHash(const QVariant& photo)
{
    const QByteArray bytes = photo.toByteArray();
    // A null variant or empty bytes both mean no photo, so the result is empty rather than the
    // hash of nothing.
    if (photo.isNull() || bytes.isEmpty())
        return {};
    // Hex digest of 20 bytes: 40 lowercase characters.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

} // namespace contingency
