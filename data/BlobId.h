#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace db {

// A binary blob of a fetched row (a photograph), kept as the engine's id and read only
// when asked, on the transaction that fetched it.
struct BlobId
{
    quint64 bits = 0;
    friend bool operator==(const BlobId& a, const BlobId& b) { return a.bits == b.bits; }
};

} // namespace db

Q_DECLARE_METATYPE(db::BlobId)
