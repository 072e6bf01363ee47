/*
 * Reads and writes Firebird blobs in 32 KiB segments on a given attachment and transaction, and
 * converts blob ids to and from the 64-bit BlobId kept in rows.
 */
#include "data/Blobs.h"

#include <cstring>

using namespace Firebird;

namespace db {

QByteArray readBlob(IAttachment* att, ITransaction* tra, ISC_QUAD id)
{
    Status st;
    Ref<IBlob> blob(att->openBlob(&st, tra, &id, 0, nullptr));
    QByteArray bytes;
    char chunk[32768];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
        if (rc == IStatus::RESULT_NO_DATA)
            break;
        bytes.append(chunk, got);
    }
    blob->close(&st);
    // A successful close() releases the blob interface, so the Ref gives it up instead of
    // releasing it a second time.
    blob.take();
    return bytes;
}

ISC_QUAD writeBlob(IAttachment* att, ITransaction* tra, const QByteArray& bytes)
{
    Status st;
    ISC_QUAD id{};
    Ref<IBlob> blob(att->createBlob(&st, tra, &id, 0, nullptr));
    constexpr qsizetype kSegment = 32768;
    // Example: 70000 bytes go as segments of 32768, 32768 and 4464.
    for (qsizetype pos = 0; pos < bytes.size(); pos += kSegment) {
        const auto len = unsigned(std::min(kSegment, bytes.size() - pos));
        blob->putSegment(&st, len, bytes.constData() + pos);
    }
    blob->close(&st);
    blob.take();
    return id;
}

BlobId toBlobId(const ISC_QUAD& quad)
{
    static_assert(sizeof(ISC_QUAD) == sizeof(quint64));
    BlobId id;
    // Bitwise copy; the static_assert ensures both sides are the same size.
    std::memcpy(&id.bits, &quad, sizeof quad);
    return id;
}

ISC_QUAD toQuad(const BlobId& id)
{
    ISC_QUAD quad;
    std::memcpy(&quad, &id.bits, sizeof quad);
    return quad;
}

} // namespace db
