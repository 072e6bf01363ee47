/*
 * Builds a statement's input message from QVariant values. The constructor starts from the
 * engine's described parameters and retypes each non-null one after its variant type. fill() then
 * writes the values into a zeroed buffer laid out by that metadata. fill() must follow the
 * constructor with the same inputs, since it reads the stored texts and the built types.
 */
#include "data/InputMessage.h"

#include "config/Win1252.h"
#include "data/Blobs.h"
#include "data/DatabaseError.h"
#include "data/OutputColumns.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstring>

using namespace Firebird;

namespace db {
namespace {

bool isText(unsigned type)
{
    return type == SQL_VARYING || type == SQL_TEXT;
}

// A VARCHAR in a message carries its length in 16 bits; a longer text would go with its
// length wrapped, cut to a fraction of itself without a word.
void checkTextLength(const QByteArray& text, unsigned position)
{
    // The length is stored as an unsigned 16-bit value. For example, 70000 bytes would wrap to
    // 4464 and so is refused.
    constexpr qsizetype kMax = 65535;
    if (text.size() > kMax)
        throw DatabaseError(QStringLiteral("O texto do parâmetro %1 tem %2 bytes, mais que os %3 que um "
                                           "parâmetro de texto aceita; nada foi gravado.")
                                .arg(position + 1)
                                .arg(text.size())
                                .arg(kMax)
                                .toStdString());
}

} // namespace

InputMessage::InputMessage(IStatement* statement, const std::vector<QVariant>& inputs)
{
    Status st;
    Ref<IMessageMetadata> described(statement->getInputMetadata(&st));
    const unsigned count = described->getCount(&st);
    // Every fill() loop relies on this equality, indexing the metadata by the inputs' positions.
    if (count != inputs.size())
        throw DatabaseError("statement expects " + std::to_string(count) + " parameters, got " +
                            std::to_string(inputs.size()));
    if (count == 0) {
        // Without parameters the described metadata is used as is; the buffer then has length zero
        // and buffer() gives nullptr.
        m_meta = std::move(described);
        return;
    }
    Ref<IMetadataBuilder> builder(described->getBuilder(&st));
    m_text.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        const QVariant& v = inputs[i];
        // Clearing bit 0 drops the nullable flag. The SQL_xxx + 1 types set below keep it, so each
        // parameter has a null indicator.
        const unsigned declared = described->getType(&st, i) & ~1u;
        // A null or invalid value keeps the declared type and is only flagged null in fill().
        if (v.isNull() || !v.isValid())
            continue;
        switch (v.typeId()) {
        case QMetaType::QString:
            m_text[i] = Win1252::encode(v.toString());
            checkTextLength(m_text[i], i);
            builder->setType(&st, i, SQL_VARYING + 1);
            // The declared length is the encoded byte count, with 1 for an empty string, whose
            // stored length stays 0.
            builder->setLength(&st, i, unsigned(std::max<qsizetype>(1, m_text[i].size())));
            // A text parameter keeps its declared character set. For any other type, the text is
            // marked WIN1252, the charset its bytes were encoded in.
            if (!isText(declared))
                builder->setCharSet(&st, i, kCharsetWin1252);
            break;
        case QMetaType::QByteArray:
            // Bytes meant for a blob parameter are written as a blob in fill(); any other
            // parameter gets them as a VARCHAR of OCTETS.
            if (declared == SQL_BLOB) {
                builder->setType(&st, i, SQL_BLOB + 1);
            } else {
                m_text[i] = v.toByteArray();
                checkTextLength(m_text[i], i);
                builder->setType(&st, i, SQL_VARYING + 1);
                builder->setLength(&st, i, unsigned(std::max<qsizetype>(1, m_text[i].size())));
                builder->setCharSet(&st, i, kCharsetOctets);
            }
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            builder->setType(&st, i, SQL_DOUBLE + 1);
            builder->setLength(&st, i, sizeof(double));
            builder->setScale(&st, i, 0);
            break;
        case QMetaType::QDate:
            builder->setType(&st, i, SQL_TYPE_DATE + 1);
            builder->setLength(&st, i, sizeof(ISC_DATE));
            break;
        case QMetaType::QTime:
            builder->setType(&st, i, SQL_TYPE_TIME + 1);
            builder->setLength(&st, i, sizeof(ISC_TIME));
            break;
        case QMetaType::QDateTime:
            builder->setType(&st, i, SQL_TIMESTAMP + 1);
            builder->setLength(&st, i, sizeof(ISC_TIMESTAMP));
            break;
        // Any other variant type lands here too. fill() then throws if toLongLong() cannot convert
        // it; a boolean true becomes 1.
        default: // integers and booleans
            builder->setType(&st, i, SQL_INT64 + 1);
            builder->setLength(&st, i, sizeof(ISC_INT64));
            builder->setScale(&st, i, 0);
            break;
        }
    }
    m_meta.reset(builder->getMetadata(&st));
}

void InputMessage::fill(IAttachment* att, ITransaction* tra, const std::vector<QVariant>& inputs)
{
    Status st;
    IUtil* util = master()->getUtilInterface();
    // Zeroed first, so padding and unset bytes are defined.
    m_buffer.assign(m_meta->getMessageLength(&st), 0);
    for (unsigned i = 0; i < inputs.size(); ++i) {
        const QVariant& v = inputs[i];
        unsigned char* data = m_buffer.data() + m_meta->getOffset(&st, i);
        auto* nullFlag = reinterpret_cast<short*>(m_buffer.data() + m_meta->getNullOffset(&st, i));
        if (v.isNull() || !v.isValid()) {
            *nullFlag = -1;
            continue;
        }
        *nullFlag = 0;
        // The type comes from the built metadata, so each case matches what the constructor chose
        // for position i.
        switch (m_meta->getType(&st, i) & ~1u) {
        case SQL_VARYING: {
            // The narrowing cast cannot wrap, since checkTextLength refused anything over 65535.
            const auto len = static_cast<unsigned short>(m_text[i].size());
            std::memcpy(data, &len, sizeof len);
            std::memcpy(data + sizeof len, m_text[i].constData(), len);
            break;
        }
        case SQL_BLOB: {
            // The blob is created here, with the statement's own attachment and transaction, and
            // only its id goes into the message.
            const ISC_QUAD id = writeBlob(att, tra, v.toByteArray());
            std::memcpy(data, &id, sizeof id);
            break;
        }
        case SQL_DOUBLE: {
            const double d = v.toDouble();
            std::memcpy(data, &d, sizeof d);
            break;
        }
        case SQL_TYPE_DATE: {
            const QDate d = v.toDate();
            const ISC_DATE value =
                util->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
            std::memcpy(data, &value, sizeof value);
            break;
        }
        case SQL_TYPE_TIME: {
            const QTime t = v.toTime();
            const ISC_TIME value = util->encodeTime(unsigned(t.hour()), unsigned(t.minute()),
                                                    unsigned(t.second()), unsigned(t.msec()) * 10);
            std::memcpy(data, &value, sizeof value);
            break;
        }
        case SQL_TIMESTAMP: {
            const QDateTime dt = v.toDateTime();
            ISC_TIMESTAMP value;
            // The date and time are taken as the QDateTime's own fields, with no zone conversion.
            value.timestamp_date = util->encodeDate(unsigned(dt.date().year()), unsigned(dt.date().month()),
                                                    unsigned(dt.date().day()));
            value.timestamp_time =
                util->encodeTime(unsigned(dt.time().hour()), unsigned(dt.time().minute()),
                                 unsigned(dt.time().second()), unsigned(dt.time().msec()) * 10);
            std::memcpy(data, &value, sizeof value);
            break;
        }
        default: {
            bool ok = false;
            const ISC_INT64 n = v.toLongLong(&ok);
            if (!ok)
                throw DatabaseError("parameter " + std::to_string(i + 1) + " is not a number");
            std::memcpy(data, &n, sizeof n);
            break;
        }
        }
    }
}

} // namespace db
