#include "data/PreparedStatement.h"

#include "config/Win1252.h"
#include "data/Connection.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstring>

using namespace Firebird;

namespace db {
namespace {

constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetWin1252 = 53;

bool isText(unsigned type)
{
    return type == SQL_VARYING || type == SQL_TEXT;
}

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
    blob.take();
    return bytes;
}

ISC_QUAD writeBlob(IAttachment* att, ITransaction* tra, const QByteArray& bytes)
{
    Status st;
    ISC_QUAD id{};
    Ref<IBlob> blob(att->createBlob(&st, tra, &id, 0, nullptr));
    constexpr qsizetype kSegment = 32768;
    for (qsizetype pos = 0; pos < bytes.size(); pos += kSegment) {
        const auto len = unsigned(std::min(kSegment, bytes.size() - pos));
        blob->putSegment(&st, len, bytes.constData() + pos);
    }
    blob->close(&st);
    blob.take();
    return id;
}

// A VARCHAR in a message carries its length in 16 bits; a longer text would go with its
// length wrapped, cut to a fraction of itself without a word.
void checkTextLength(const QByteArray& text, unsigned position)
{
    constexpr qsizetype kMax = 65535;
    if (text.size() > kMax)
        throw DatabaseError(QStringLiteral("O texto do parâmetro %1 tem %2 bytes, mais que os %3 que um "
                                           "parâmetro de texto aceita; nada foi gravado.")
                                .arg(position + 1)
                                .arg(text.size())
                                .arg(kMax)
                                .toStdString());
}

// The input message is laid out for the values we have, and the engine converts to
// the parameters' own types; so a string parameter has exactly the string's length.
class InputMessage
{
public:
    InputMessage(IStatement* statement, const std::vector<QVariant>& inputs)
    {
        Status st;
        Ref<IMessageMetadata> described(statement->getInputMetadata(&st));
        const unsigned count = described->getCount(&st);
        if (count != inputs.size())
            throw DatabaseError("statement expects " + std::to_string(count) + " parameters, got " +
                                std::to_string(inputs.size()));
        if (count == 0) {
            m_meta = std::move(described);
            return;
        }
        Ref<IMetadataBuilder> builder(described->getBuilder(&st));
        m_text.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            const QVariant& v = inputs[i];
            const unsigned declared = described->getType(&st, i) & ~1u;
            if (v.isNull() || !v.isValid())
                continue;
            switch (v.typeId()) {
            case QMetaType::QString:
                m_text[i] = Win1252::encode(v.toString());
                checkTextLength(m_text[i], i);
                builder->setType(&st, i, SQL_VARYING + 1);
                builder->setLength(&st, i, unsigned(std::max<qsizetype>(1, m_text[i].size())));
                if (!isText(declared))
                    builder->setCharSet(&st, i, kCharsetWin1252);
                break;
            case QMetaType::QByteArray:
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
            default: // integers and booleans
                builder->setType(&st, i, SQL_INT64 + 1);
                builder->setLength(&st, i, sizeof(ISC_INT64));
                builder->setScale(&st, i, 0);
                break;
            }
        }
        m_meta.reset(builder->getMetadata(&st));
    }

    void fill(IAttachment* att, ITransaction* tra, const std::vector<QVariant>& inputs)
    {
        Status st;
        IUtil* util = master()->getUtilInterface();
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
            switch (m_meta->getType(&st, i) & ~1u) {
            case SQL_VARYING: {
                const auto len = static_cast<unsigned short>(m_text[i].size());
                std::memcpy(data, &len, sizeof len);
                std::memcpy(data + sizeof len, m_text[i].constData(), len);
                break;
            }
            case SQL_BLOB: {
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
                value.timestamp_date = util->encodeDate(
                    unsigned(dt.date().year()), unsigned(dt.date().month()), unsigned(dt.date().day()));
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

    IMessageMetadata* meta() const { return m_meta.get(); }
    void* buffer() { return m_buffer.empty() ? nullptr : m_buffer.data(); }

private:
    Ref<IMessageMetadata> m_meta;
    std::vector<QByteArray> m_text;
    std::vector<unsigned char> m_buffer;
};

enum class Blobs
{
    Read,    // every blob is read into the row
    Deferred // a binary blob stays an id until asked for
};

BlobId toBlobId(const ISC_QUAD& quad)
{
    static_assert(sizeof(ISC_QUAD) == sizeof(quint64));
    BlobId id;
    std::memcpy(&id.bits, &quad, sizeof quad);
    return id;
}

ISC_QUAD toQuad(const BlobId& id)
{
    ISC_QUAD quad;
    std::memcpy(&quad, &id.bits, sizeof quad);
    return quad;
}

QVariant readColumn(const OutputColumn& c, const unsigned char* row, IAttachment* att, ITransaction* tra,
                    Blobs blobs)
{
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
        unsigned short len;
        std::memcpy(&len, data, sizeof len);
        return asText(reinterpret_cast<const char*>(data + sizeof len), len);
    }
    case SQL_TEXT:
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
        const bool isText = c.subType == 1 && c.charset != kCharsetOctets;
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

// Column layouts and result names of a prepared statement's output.
struct Described
{
    Ref<IMessageMetadata> meta;
    std::vector<OutputColumn> columns;
    QStringList names;
};

Described describeOutput(IStatement* statement)
{
    Status st;
    Described d;
    d.meta.reset(statement->getOutputMetadata(&st));
    const unsigned count = d.meta->getCount(&st);
    d.columns.resize(count);
    IMessageMetadata* out = d.meta.get();
    for (unsigned i = 0; i < count; ++i) {
        d.columns[i] = {out->getType(&st, i) & ~1u, out->getOffset(&st, i), out->getNullOffset(&st, i),
                        out->getLength(&st, i),     out->getScale(&st, i),  out->getCharSet(&st, i),
                        out->getSubType(&st, i)};
        const QString base = QString::fromUtf8(out->getAlias(&st, i)).toUpper();
        QString name = base;
        for (int n = 1; d.names.contains(name); ++n)
            name = base + QLatin1Char('_') + QString::number(n);
        d.names << name;
    }
    return d;
}

// What the session's thread hands back when a SELECT opens.
struct Opened
{
    IResultSet* resultSet = nullptr;
    IMessageMetadata* out = nullptr;
    std::vector<OutputColumn> columns;
    QStringList names;
    unsigned rowLength = 0;
};

struct Fetched
{
    std::vector<Row> rows;
    bool atEnd = false;
};

struct Prepared
{
    IStatement* statement = nullptr;
    bool isSelect = false;
};

// Everything below runs on the connection's session thread, with handles the caller
// captured; it touches nothing the interface thread owns.

StatementResult runIn(IAttachment* att, ITransaction* tra, IStatement* statement, bool isSelect,
                      const std::vector<QVariant>& inputs)
{
    Status st;
    InputMessage input(statement, inputs);
    input.fill(att, tra, inputs);

    Described out = describeOutput(statement);
    StatementResult result;
    result.columns = out.names;
    std::vector<unsigned char> row(out.meta->getMessageLength(&st));
    auto readRow = [&] {
        Row values(out.columns.size());
        for (size_t i = 0; i < out.columns.size(); ++i)
            values[i] = readColumn(out.columns[i], row.data(), att, tra, Blobs::Read);
        result.rows.push_back(std::move(values));
    };

    if (isSelect) {
        Ref<IResultSet> cursor(
            statement->openCursor(&st, tra, input.meta(), input.buffer(), out.meta.get(), 0));
        while (cursor->fetchNext(&st, row.data()) == IStatus::RESULT_OK)
            readRow();
        cursor->close(&st);
        cursor.take();
    } else {
        const bool hasOutput = !out.columns.empty();
        statement->execute(&st, tra, input.meta(), input.buffer(), hasOutput ? out.meta.get() : nullptr,
                           hasOutput ? row.data() : nullptr);
        if (hasOutput)
            readRow();
    }
    return result;
}

StatementResult runOn(Link& link, IStatement* statement, bool isSelect, const std::vector<QVariant>& inputs,
                      bool countAffected = false)
{
    IAttachment* att = link.attachment();
    if (isSelect)
        return runIn(att, link.readTransaction(), statement, true, inputs);
    Transaction own(att);
    StatementResult result = runIn(att, own.get(), statement, false, inputs);
    if (countAffected) {
        Status st;
        result.affected = qint64(statement->getAffectedRecords(&st));
    }
    own.commit();
    return result;
}

} // namespace

Cursor::Cursor(Connection& connection) : m_connection(connection), m_generation(connection.generation())
{
    m_session = connection.session();
    m_closeHook = m_connection.addCloseHook([this]() noexcept { abandon(); });
}

Cursor::~Cursor()
{
    abandon();
}

// The result set goes before its transaction and attachment do, on its session's thread.
void Cursor::abandon() noexcept
{
    if (m_resultSet && m_session) {
        m_session->retire([rs = m_resultSet, out = m_out] {
            Ref<IResultSet> resultSet(rs);
            endQuietly(resultSet, [](IResultSet* r, CheckStatusWrapper* st) { r->close(st); });
            if (out)
                out->release();
        });
    }
    m_resultSet = nullptr;
    m_out = nullptr;
    m_abandoned = true;
    if (m_closeHook >= 0) {
        m_connection.removeCloseHook(m_closeHook);
        m_closeHook = -1;
    }
}

void Cursor::requireUsable() const
{
    if (m_abandoned || !m_connection.isOpen() || m_connection.generation() != m_generation)
        throw DatabaseError("A conexão com o banco de dados foi fechada depois que esta consulta foi "
                            "aberta; abra a consulta novamente.");
}

void Cursor::fetch(int max, std::vector<Row>& rows)
{
    if (m_atEnd)
        return;
    requireUsable();
    Fetched got =
        m_connection.call([rs = m_resultSet, columns = m_columns, length = m_rowLength, max](Link& link) {
            Status st;
            IAttachment* att = link.attachment();
            ITransaction* tra = link.readTransaction();
            std::vector<unsigned char> row(length);
            Fetched f;
            for (int n = 0; max <= 0 || n < max; ++n) {
                if (rs->fetchNext(&st, row.data()) != IStatus::RESULT_OK) {
                    f.atEnd = true;
                    break;
                }
                Row values(columns.size());
                for (size_t i = 0; i < columns.size(); ++i)
                    values[i] = readColumn(columns[i], row.data(), att, tra, Blobs::Deferred);
                f.rows.push_back(std::move(values));
            }
            return f;
        });
    rows.insert(rows.end(), std::make_move_iterator(got.rows.begin()),
                std::make_move_iterator(got.rows.end()));
    if (got.atEnd) {
        // The rows are all in: the result set closes with the session's next call.
        m_atEnd = true;
        abandon();
        m_abandoned = false;
    }
}

QByteArray Cursor::readBlob(const BlobId& id)
{
    requireUsable();
    return m_connection.call([quad = toQuad(id)](Link& link) {
        return db::readBlob(link.attachment(), link.readTransaction(), quad);
    });
}

PreparedStatement::PreparedStatement(Connection& connection, QString sql)
    : m_connection(connection), m_sql(std::move(sql)), m_sqlBytes(Win1252::encode(m_sql))
{}

PreparedStatement::~PreparedStatement()
{
    dropStatement();
}

void PreparedStatement::dropStatement() noexcept
{
    if (m_statement && m_session) {
        m_session->retire([statement = m_statement] {
            Ref<IStatement> s(statement);
            endQuietly(s, [](IStatement* p, CheckStatusWrapper* st) { p->free(st); });
        });
    }
    m_statement = nullptr;
    m_session.reset();
}

void PreparedStatement::prepare()
{
    const std::shared_ptr<Session>& session = m_connection.session();
    if (m_generation != m_connection.generation() || m_session != session) {
        // Prepared on an attachment that is gone: the statement died with it.
        dropStatement();
        m_generation = m_connection.generation();
    }
    if (m_statement)
        return;
    const Prepared p = m_connection.call([sql = m_sqlBytes](Link& link) {
        Status st;
        Ref<IStatement> statement(
            link.attachment()->prepare(&st, link.readTransaction(), unsigned(sql.size()), sql.constData(),
                                       SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA));
        const bool isSelect = statement->getType(&st) == isc_info_sql_stmt_select;
        return Prepared{statement.take(), isSelect};
    });
    m_statement = p.statement;
    m_isSelect = p.isSelect;
    m_session = m_connection.session();
}

StatementResult PreparedStatement::run(const std::vector<QVariant>& inputs)
{
    prepare();
    return m_connection.call([statement = m_statement, isSelect = m_isSelect, inputs](Link& link) {
        return runOn(link, statement, isSelect, inputs);
    });
}

StatementResult PreparedStatement::runCounted(const std::vector<QVariant>& inputs)
{
    prepare();
    return m_connection.call([statement = m_statement, isSelect = m_isSelect, inputs](Link& link) {
        return runOn(link, statement, isSelect, inputs, true);
    });
}

bool PreparedStatement::runIf(PreparedStatement& guard, const std::vector<QVariant>& guardInputs,
                              const std::vector<QVariant>& inputs)
{
    guard.prepare();
    prepare();
    if (!guard.m_isSelect)
        throw DatabaseError("the guard must be a SELECT: " + guard.m_sql.toStdString());
    return m_connection.call([statement = m_statement, isSelect = m_isSelect, inputs,
                              check = guard.m_statement, guardInputs](Link& link) {
        IAttachment* att = link.attachment();
        Transaction own(att);
        const StatementResult counted = runIn(att, own.get(), check, true, guardInputs);
        if (counted.rows.empty() || counted.rows.front().empty() ||
            counted.rows.front().front().toLongLong() == 0)
            return false; // the transaction rolls back: nothing was written
        runIn(att, own.get(), statement, isSelect, inputs);
        own.commit();
        return true;
    });
}

std::unique_ptr<Cursor> PreparedStatement::open(const std::vector<QVariant>& inputs)
{
    prepare();
    if (!m_isSelect)
        throw DatabaseError("only a SELECT can be opened: " + m_sql.toStdString());
    Opened o = m_connection.call([statement = m_statement, inputs](Link& link) {
        Status st;
        IAttachment* att = link.attachment();
        ITransaction* tra = link.readTransaction();
        InputMessage input(statement, inputs);
        input.fill(att, tra, inputs);
        Described out = describeOutput(statement);
        Opened opened;
        opened.names = out.names;
        opened.rowLength = out.meta->getMessageLength(&st);
        opened.columns = std::move(out.columns);
        opened.resultSet = statement->openCursor(&st, tra, input.meta(), input.buffer(), out.meta.get(), 0);
        opened.out = out.meta.take();
        return opened;
    });
    std::unique_ptr<Cursor> cursor(new Cursor(m_connection));
    cursor->m_names = std::move(o.names);
    cursor->m_columns = std::move(o.columns);
    cursor->m_rowLength = o.rowLength;
    cursor->m_resultSet = o.resultSet;
    cursor->m_out = o.out;
    return cursor;
}

void executeStatement(Connection& connection, const QString& sql)
{
    PreparedStatement(connection, sql).run({});
}

} // namespace db
