/*
 * Wraps a PreparedStatement with named parameters as a QObject that holds a result growing batch
 * by batch from a Cursor, with a current row and signals for views. parseNamedParameters rewrites
 * :NAME markers to "?", and inputs() spreads the per-name values into marker order when open()
 * runs. Readers that reach past the fetched rows pull further batches on demand; m_fetching and
 * m_announcing let only one fetch and one announcement run at a time. A prefix of rows can be
 * released to free memory, keeping just their key and binary blobs. Field and bytes() read
 * deferred blobs through the cursor and fall back to a lookup by key.
 */
#include "data/Query.h"

#include "data/DatabaseError.h"
#include "data/PreparedStatement.h"

#include <QScopeGuard>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace db {

// The value is copied once here; row -1, meaning no current row, yields a null value, which every
// as* reader maps to its default.
Field::Field(const Query& query, int row, int column, const QString& name)
    : m_value(row >= 0 ? query.value(row, column) : QVariant()), m_name(name), m_query(&query), m_row(row),
      m_column(column)
{}

QString Field::asString() const
{
    if (isNull())
        return QString();
    // A deferred photo is read through the query first, then converted to text.
    if (m_value.metaType() == QMetaType::fromType<BlobId>())
        return QVariant(asBytes()).toString();
    return m_value.toString();
}

int Field::asInteger() const
{
    if (isNull())
        return 0;
    bool ok = false;
    const int n = m_value.toInt(&ok);
    if (!ok)
        throw DatabaseError(QStringLiteral("'%1' não é um valor inteiro válido para %2")
                                .arg(m_value.toString(), m_name)
                                .toStdString());
    return n;
}

QDate Field::asDate() const
{
    // A null date comes back as 1899-12-30 rather than an invalid QDate, and asTime below gives
    // midnight the same way.
    if (isNull())
        return QDate(1899, 12, 30);
    if (m_value.typeId() == QMetaType::QDateTime)
        return m_value.toDateTime().date();
    return m_value.toDate();
}

QTime Field::asTime() const
{
    if (isNull())
        return QTime(0, 0);
    if (m_value.typeId() == QMetaType::QDateTime)
        return m_value.toDateTime().time();
    return m_value.toTime();
}

QByteArray Field::asBytes() const
{
    if (isNull())
        return QByteArray();
    if (m_query && m_value.metaType() == QMetaType::fromType<BlobId>())
        return m_query->bytes(m_row, m_column);
    return m_value.toByteArray();
}

ParsedStatement parseNamedParameters(const QString& sql)
{
    ParsedStatement parsed;
    parsed.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        // Copies everything up to and including the matching quote. A doubled quote closes the
        // text and reopens it, so both halves are copied unchanged; an unterminated quote copies
        // the rest of the text.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text and quoted names carry no parameters.
            qsizetype j = i + 1;
            while (j < n && sql.at(j) != c)
                ++j;
            parsed.sql += sql.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // A line comment is copied up to the newline but not including it, so the next iteration
        // copies the newline itself.
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? n : end;
            parsed.sql += sql.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        // Names are upper-cased and each is stored once. For example, "A = :id OR B = :Id AND C =
        // :x" gives names ID and X, markers [0, 0, 1] and three "?". After the first character,
        // "$" is also accepted in a name.
        if (c == QLatin1Char(':') && i + 1 < n &&
            (sql.at(i + 1).isLetter() || sql.at(i + 1) == QLatin1Char('_'))) {
            qsizetype j = i + 1;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_') ||
                             sql.at(j) == QLatin1Char('$')))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1).toUpper();
            qsizetype index = parsed.names.indexOf(name);
            if (index < 0) {
                index = parsed.names.size();
                parsed.names << name;
            }
            parsed.markers.push_back(int(index));
            parsed.sql += QLatin1Char('?');
            // The loop's ++i moves to j, the first character after the name.
            i = j - 1;
            continue;
        }
        parsed.sql += c;
    }
    return parsed;
}

Query::Query(Connection& connection, const QStringList& lines, QObject* parent)
    : QObject(parent), m_connection(connection), m_sql(lines.join(QLatin1Char('\n')))
{
    ParsedStatement parsed = parseNamedParameters(m_sql);
    m_paramNames = parsed.names;
    m_markers = std::move(parsed.markers);
    // There is one slot per distinct name, null until setParam fills it.
    m_params.resize(m_paramNames.size());
    m_markedSql = parsed.sql;
    m_statement = std::make_unique<PreparedStatement>(connection, m_markedSql);
}

Query::~Query() = default;

void Query::setParam(const QString& name, const QVariant& value)
{
    const qsizetype index = m_paramNames.indexOf(name.toUpper());
    if (index < 0)
        throw DatabaseError(QStringLiteral("Parâmetro '%1' não encontrado").arg(name).toStdString());
    m_params[size_t(index)] = value;
}

// The position counts distinct names in order of first appearance, not "?" markers, so the second
// :id above is not a position of its own.
void Query::setParam(int position, const QVariant& value)
{
    if (position < 0 || position >= int(m_params.size()))
        throw DatabaseError("parameter position " + std::to_string(position) + " out of range");
    m_params[size_t(position)] = value;
}

void Query::setBlobByKey(const QString& blobColumn, const QString& keyColumn, const QString& sql)
{
    m_blobByKeyColumn = blobColumn.toUpper();
    m_keyColumn = keyColumn.toUpper();
    m_blobByKey = std::make_unique<PreparedStatement>(m_connection, sql);
}

std::vector<QVariant> Query::inputs() const
{
    std::vector<QVariant> values;
    values.reserve(m_markers.size());
    for (const int marker : m_markers)
        values.push_back(m_params[size_t(marker)]);
    return values;
}

// Parameter changes made after open() have no effect until refresh(). The first batch is fetched
// at once, and the current row becomes 0, or -1 when nothing came back.
void Query::open()
{
    if (m_open)
        return;
    std::unique_ptr<Cursor> cursor = m_statement->open(inputs());
    std::vector<std::vector<QVariant>> rows;
    cursor->fetch(m_batchSize, rows);
    m_columns = cursor->columns();
    m_rows = std::move(rows);
    m_released.clear();
    m_cursor = std::move(cursor);
    m_open = true;
    m_current = m_rows.empty() ? -1 : 0;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(m_current);
}

void Query::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_cursor.reset();
    m_rows.clear();
    m_released.clear();
    m_current = -1;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(m_current);
}

void Query::refresh()
{
    close();
    open();
}

bool Query::canFetchMore() const
{
    // This is false during a fetch or an announcement, so a view slot that asks for more while
    // either is in progress gets nothing and must ask again later.
    return m_open && m_cursor && !m_cursor->atEnd() && !m_announcing && !m_fetching;
}

void Query::fetchMore()
{
    if (canFetchMore())
        fetchBatch(m_batchSize > 0 ? m_batchSize : 0);
}

int Query::recordCount() const
{
    fetchUpTo(-1);
    return int(m_rows.size());
}

bool Query::hasRow(int row) const
{
    if (row >= fetchedCount())
        fetchUpTo(row);
    return row >= 0 && row < fetchedCount();
}

void Query::fetchUpTo(int row) const
{
    while (canFetchMore() && (row < 0 || row >= int(m_rows.size()))) {
        // Enough rows to reach `row`, but never less than a batch. With 100 fetched, a batch of 50
        // and row 120, max(21, 50) fetches 50. The loop repeats if the cursor returns fewer.
        const int wanted = row < 0 ? 0 : std::max(row + 1 - int(m_rows.size()), m_batchSize);
        fetchBatch(wanted);
    }
}

void Query::fetchBatch(int rows) const
{
    // The window paints while the batch is on its way, and a grid may ask for more
    // then: that waits for its next turn, so the rows stay in order.
    if (m_fetching)
        return;
    std::vector<std::vector<QVariant>> batch;
    m_fetching = true;
    try {
        // On failure the flag is cleared before rethrowing, so later fetches are not blocked
        // forever.
        m_cursor->fetch(rows, batch);
    } catch (...) {
        m_fetching = false;
        throw;
    }
    m_fetching = false;
    if (batch.empty())
        return;
    // Views learn of the new rows as insertions; the const readers that trigger this
    // leave the result itself unchanged.
    // A view may ask for more rows while it hears of these; that waits for its next turn,
    // so one insertion is announced at a time.
    auto* self = const_cast<Query*>(this);
    const int first = int(m_rows.size());
    m_announcing = true;
    // The guard clears m_announcing even when a connected slot throws.
    const auto announced = qScopeGuard([this] { m_announcing = false; });
    // Announced before the insert with the new rows' indices: with 100 rows held and 50 arriving,
    // that is 100 to 149. rowsFetched follows once they are stored.
    Q_EMIT self->rowsAboutToBeFetched(first, first + int(batch.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    Q_EMIT self->rowsFetched();
}

void Query::setCurrentRow(int row)
{
    if (row >= fetchedCount())
        fetchUpTo(row);
    // -1 is accepted and means no current row. Any other out-of-range row is ignored, and setting
    // the same row again emits nothing.
    if (row < -1 || row >= fetchedCount() || row == m_current)
        return;
    m_current = row;
    Q_EMIT currentRowChanged(m_current);
}

void Query::first()
{
    setCurrentRow(m_rows.empty() ? -1 : 0);
}

bool Query::locate(const QString& column, const QVariant& value)
{
    const int c = columnIndex(column);
    if (c < 0)
        return false;
    fetchUpTo(-1);
    // Released rows have no values left to match.
    for (int r = int(m_released.size()); r < fetchedCount(); ++r) {
        const QVariant& v = m_rows[size_t(r)][size_t(c)];
        // A null never matches, not even when a null value is searched for.
        if (!v.isNull() && v == value) {
            setCurrentRow(r);
            return true;
        }
    }
    return false;
}

int Query::columnIndex(const QString& name) const
{
    return int(m_columns.indexOf(name.toUpper()));
}

Field Query::field(const QString& name) const
{
    const int c = columnIndex(name);
    if (c < 0)
        throw DatabaseError(QStringLiteral("Campo '%1' não encontrado").arg(name).toStdString());
    return Field(*this, m_current, c, name);
}

const QVariant& Query::value(int row, int column) const
{
    if (row >= fetchedCount())
        fetchUpTo(row);
    if (isReleased(row))
        throw std::logic_error("row " + std::to_string(row) + " was released");
    return m_rows.at(size_t(row)).at(size_t(column));
}

const QVariant& Query::blobValue(int row, int column) const
{
    if (!isReleased(row))
        return value(row, column);
    // For a released row only its non-null binary blobs were kept; anything else returns a shared
    // null QVariant.
    for (const auto& [c, v] : m_released[size_t(row)].blobs) {
        if (c == column)
            return v;
    }
    static const QVariant null;
    return null;
}

QByteArray Query::bytes(int row, int column) const
{
    const QVariant& v = blobValue(row, column);
    if (v.isNull())
        return QByteArray();
    if (v.metaType() != QMetaType::fromType<BlobId>())
        return v.toByteArray();
    // A deferred blob id needs the open cursor; after close() only blobs already read as bytes
    // remain readable.
    if (!m_cursor)
        throw DatabaseError("the query is closed");
    try {
        return m_cursor->readBlob(v.value<BlobId>());
    } catch (const DatabaseError& e) {
        // The call that meets a lost connection is reported, as every other one is.
        if (e.connectionLost())
            throw;
        // The blob's row version is gone, or its attachment is: read the row as it is now.
        if (std::optional<QByteArray> current = blobByKey(row, column))
            return *current;
        throw;
    }
}

void Query::releaseRowsBefore(int end)
{
    // m_released.size() is the number of rows already released, so each call only extends the
    // prefix, up to the fetched count at most.
    end = std::min(end, fetchedCount());
    const int key = m_blobByKey ? columnIndex(m_keyColumn) : -1;
    for (int r = int(m_released.size()); r < end; ++r) {
        std::vector<QVariant>& row = m_rows[size_t(r)];
        ReleasedRow released;
        // The key is kept so that blobByKey can still look this row up after its values are gone.
        if (key >= 0)
            released.key = std::move(row[size_t(key)]);
        for (size_t c = 0; c < row.size(); ++c) {
            if (m_cursor->isBinaryBlob(int(c)) && !row[c].isNull())
                released.blobs.emplace_back(int(c), std::move(row[c]));
        }
        released.blobs.shrink_to_fit();
        // Swapping with an empty vector frees the row's memory while its slot stays, so row
        // indices do not shift.
        std::vector<QVariant>().swap(row);
        m_released.push_back(std::move(released));
    }
}

std::optional<QByteArray> Query::blobByKey(int row, int column) const
{
    if (!m_blobByKey || column != columnIndex(m_blobByKeyColumn))
        return std::nullopt;
    QVariant key;
    if (isReleased(row)) {
        key = m_released[size_t(row)].key;
    } else {
        const int k = columnIndex(m_keyColumn);
        if (k < 0)
            return std::nullopt;
        key = m_rows.at(size_t(row)).at(size_t(k));
    }
    if (key.isNull())
        return std::nullopt;
    // One row whatever the query's size, and whatever became of the row in the query:
    // a visit whose badge was returned since is still that visitor's.
    const StatementResult now = m_blobByKey->run({key});
    if (now.rows.empty() || now.rows.front().empty())
        return std::nullopt;
    const QVariant& blob = now.rows.front().front();
    // A null blob in the current row comes back as empty bytes rather than nullopt, so bytes()
    // returns it instead of rethrowing.
    return blob.isNull() ? QByteArray() : blob.toByteArray();
}

} // namespace db
