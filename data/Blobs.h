#pragma once

#include "data/BlobId.h"
#include "data/FbApi.h"

#include <QByteArray>

// Blob contents and blob ids in messages, on the session's thread with its handles.
namespace db {

QByteArray readBlob(Firebird::IAttachment* att, Firebird::ITransaction* tra, ISC_QUAD id);
ISC_QUAD writeBlob(Firebird::IAttachment* att, Firebird::ITransaction* tra, const QByteArray& bytes);

BlobId toBlobId(const ISC_QUAD& quad);
ISC_QUAD toQuad(const BlobId& id);

} // namespace db
