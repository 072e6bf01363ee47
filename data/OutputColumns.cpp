/*
 * Turns a prepared statement's output metadata into column layouts and unique upper-case result
 * names, then decodes one column of a fetched row message into a QVariant. describeOutput is
 * called once per statement, and its layouts are then handed to readColumn for each column of each
 * row. Text columns and text blobs go through Win1252::decode unless their charset is octets, in
 * which case they stay raw bytes. Binary blobs are read at once, or with Blobs::Deferred are left
 * as a BlobId for the caller to read later.
 */
#include "data/OutputColumns.h"

#include "config/Win1252.h"
#include "data/Blobs.h"
#include "data/DatabaseError.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstring>

using namespace Firebird;

namespace db {

QVariant readColumn(const OutputColumn& c, const unsigned char* row, IAttachment* att, ITransaction* tra,
                    Blobs blobs)
{
    // A non-zero null indicator at nullOffset marks SQL NULL, so an invalid QVariant is returned
    // without touching the data bytes.
    if (*reinterpret_cast<const short*>(row + c.nullOffset))
        return {};
    const unsigned char* data = row + c.offset;
    IUtil* util = master()->getUtilInterface();
    auto asText = [&](const char* p, unsigned len) -> QVariant {
        const QByteArray bytes(p, len);
        if (c.charset == kCharsetOctets)
            return bytes;
        return Win1252::decode(bytes);
    };
    // With scale 0 an integer stays integral: an int when it fits, a qlonglong otherwise. A
    // negative scale divides by ten once per step, so 12345 with scale -2 becomes the double
    // 123.45.
    auto scaled = [&](ISC_INT64 n) -> QVariant {
        if (c.scale == 0)
            return (n >= INT_MIN && n <= INT_MAX) ? QVariant(int(n)) : QVariant(qlonglong(n));
        double d = double(n);
        for (int s = c.scale; s < 0; ++s)
            d /= 10.0;
        return d;
    };
    switch (c.type) {
    case SQL_VARYING: {
        // A VARYING value starts with a two-byte length followed by that many bytes; memcpy avoids
        // an unaligned read of the length.
        unsigned short len;
        std::memcpy(&len, data, sizeof len);
        return asText(reinterpret_cast<const char*>(data + sizeof len), len);
    }
    case SQL_TEXT:
        // Fixed-length text: all c.length bytes are taken, trailing padding included.
        return asText(reinterpret_cast<const char*>(data), c.length);
    case SQL_SHORT: {
        short n;
        std::memcpy(&n, data, sizeof n);
        return scaled(n);
    }
    case SQL_LONG: {
        ISC_LONG n;
        std::memcpy(&n, data, sizeof n);
        return scaled(n);
    }
    case SQL_INT64: {
        ISC_INT64 n;
        std::memcpy(&n, data, sizeof n);
        return scaled(n);
    }
    case SQL_FLOAT: {
        float f;
        std::memcpy(&f, data, sizeof f);
        return double(f);
    }
    case SQL_DOUBLE: {
        double d;
        std::memcpy(&d, data, sizeof d);
        return d;
    }
    case SQL_BOOLEAN:
        return *data != 0;
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, data, sizeof d);
        unsigned y, m, day;
        util->decodeDate(d, &y, &m, &day);
        return QDate(int(y), int(m), int(day));
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, data, sizeof t);
        unsigned h, m, s, frac;
        util->decodeTime(t, &h, &m, &s, &frac);
        // The time fraction is in ten-thousandths of a second, so dividing by 10 gives
        // milliseconds: 12345 becomes 1234 ms, and the last digit is dropped.
        return QTime(int(h), int(m), int(s), int(frac / 10));
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, data, sizeof ts);
        unsigned y, mo, d, h, mi, s, frac;
        util->decodeDate(ts.timestamp_date, &y, &mo, &d);
        util->decodeTime(ts.timestamp_time, &h, &mi, &s, &frac);
        return QDateTime(QDate(int(y), int(mo), int(d)), QTime(int(h), int(mi), int(s), int(frac / 10)));
    }
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        const bool isText = !isBinaryBlob(c);
        // Text blobs are short and shown as text; only binary ones (photographs) wait.
        if (blobs == Blobs::Deferred && !isText)
            return QVariant::fromValue(toBlobId(id));
        const QByteArray bytes = readBlob(att, tra, id);
        if (isText)
            return Win1252::decode(bytes);
        return bytes;
    }
    default:
        throw DatabaseError("unsupported column type " + std::to_string(c.type));
    }
}

bool isBinaryBlob(const OutputColumn& c)
{
    // A blob counts as binary unless it is sub-type 1 with a charset other than octets; a sub-type
    // 1 blob in octets is therefore binary too.
    return c.type == SQL_BLOB && !(c.subType == 1 && c.charset != kCharsetOctets);
}

Described describeOutput(IStatement* statement)
{
    Status st;
    Described d;
    d.meta.reset(statement->getOutputMetadata(&st));
    const unsigned count = d.meta->getCount(&st);
    d.columns.resize(count);
    IMessageMetadata* out = d.meta.get();
    for (unsigned i = 0; i < count; ++i) {
        // Clearing the low bit removes the flag Firebird sets on nullable types, so the switch in
        // readColumn sees plain SQL_ type codes.
        d.columns[i] = {out->getType(&st, i) & ~1u, out->getOffset(&st, i), out->getNullOffset(&st, i),
                        out->getLength(&st, i),     out->getScale(&st, i),  out->getCharSet(&st, i),
                        out->getSubType(&st, i)};
        const QString base = QString::fromUtf8(out->getAlias(&st, i)).toUpper();
        QString name = base;
        // Repeated aliases get a numeric suffix: three columns aliased ID come out as ID, ID_1 and
        // ID_2, so names stay unique for lookup.
        for (int n = 1; d.names.contains(name); ++n)
            name = base + QLatin1Char('_') + QString::number(n);
        d.names << name;
    }
    return d;
}

} // namespace db
