#pragma once

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include "data/BlobId.h"
#include "data/DatabaseError.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace db {

class Connection;
class Cursor;
class PreparedStatement;
class Query;

// One column of the current row. NULL reads as "", 0, 30/12/1899 or midnight. A binary
// blob is read from its query when asBytes() asks for it.
class Field
{
public:
    Field(const QVariant& value, const QString& name) : m_value(value), m_name(name) {}
    Field(const Query& query, int row, int column, const QString& name);

    bool isNull() const { return m_value.isNull() || !m_value.isValid(); }
    const QVariant& value() const { return m_value; }
    QString asString() const;
    int asInteger() const;
    QDate asDate() const;
    QTime asTime() const;
    QByteArray asBytes() const;

private:
    QVariant m_value;
    QString m_name;
    const Query* m_query = nullptr;
    int m_row = -1;
    int m_column = -1;
};

// A fixed SELECT with named parameters (":NAME", numbered by first appearance).
//
// open() runs it in the connection's read-only read-committed transaction and fetches
// the first batch of rows; the rest come when asked for: fetchMore() (a grid scrolling
// down), or anything that needs them all (recordCount(), locate(), a row beyond those
// fetched). A binary blob (a photograph) is not read with its row: bytes() and
// Field::asBytes() read it when asked, on that same transaction. Read committed does
// not keep an old row version alive: when the row was saved again since it was fetched
// (another desk stored the visitor anew) and the engine collected the old version with
// its blob, or when the connection was opened again in between, a blob given a
// statement by setBlobByKey() is read by its row's key, one row, as it is now. If the
// connection closes (the server went away), rows already fetched stay readable;
// fetching more throws a DatabaseError, and the caller opens the query again.
class Query : public QObject
{
    Q_OBJECT

public:
    Query(Connection& connection, const QStringList& lines, QObject* parent = nullptr);
    ~Query() override;

    const QString& sql() const { return m_sql; }
    const QStringList& paramNames() const { return m_paramNames; }

    // Parameter values: QString, int, qint64, QDate, QTime, QByteArray (a blob) or a
    // null QVariant. Names match regardless of case; throws on an unknown name.
    void setParam(const QString& name, const QVariant& value);
    void setParam(int position, const QVariant& value);

    // How `blobColumn` is read again when the id fetched with its row no longer reads:
    // `sql` takes the row's `keyColumn` value as its one parameter and selects the blob.
    void setBlobByKey(const QString& blobColumn, const QString& keyColumn, const QString& sql);

    void open();
    void close();
    void refresh(); // runs again with the same parameters and stays open
    bool isOpen() const { return m_open; }

    // The total number of rows: fetches whatever is left (without blob contents).
    int recordCount() const;
    int fetchedCount() const { return int(m_rows.size()); }
    // Whether the row exists, fetching no further than it.
    bool hasRow(int row) const;
    bool isEmpty() const { return m_rows.empty(); } // the first batch is in once open
    bool canFetchMore() const;
    void fetchMore(); // one more batch
    // Rows per batch; 0 fetches every row when the query opens.
    void setBatchSize(int rows) { m_batchSize = rows; }
    int batchSize() const { return m_batchSize; }

    int currentRow() const { return m_current; } // -1 when there is no row
    void setCurrentRow(int row);
    void first();
    bool locate(const QString& column, const QVariant& value);

    int columnCount() const { return int(m_columns.size()); }
    const QStringList& columnNames() const { return m_columns; }
    int columnIndex(const QString& name) const; // -1 when absent
    Field field(const QString& name) const;     // of the current row; throws when absent
    // A value as fetched; a binary blob that is not NULL is a BlobId here.
    const QVariant& value(int row, int column) const;
    // A blob column's bytes (empty for NULL). Grids and reports ask for a photograph
    // only when they show it.
    QByteArray bytes(int row, int column) const;

    // The rows before `end` are asked for nothing but their blobs' bytes from now on (a
    // report has laid out their pages): they keep only their blob ids and their key (see
    // setBlobByKey), which reads a blob again in one row whatever happened to the
    // connection. Their values throw std::logic_error afterwards.
    void releaseRowsBefore(int end);

    // About a tall grid's screenful: the first rows are painted as soon as they are in,
    // and every row fetched at open delays them; a grid taller than that asks for more.
    static constexpr int kDefaultBatchSize = 50;

Q_SIGNALS:
    void rowsReset();
    void currentRowChanged(int row);
    // Around rows appended to the fetched ones, [first, last].
    void rowsAboutToBeFetched(int first, int last);
    void rowsFetched();

private:
    // Rows are fetched on demand even by const readers (row count, value): the result
    // is the same, only sooner or later in memory.
    void fetchUpTo(int row) const; // row < 0: every row
    void fetchBatch(int rows) const;
    std::vector<QVariant> inputs() const;
    // The blob as it is now, read by the row's key; nullopt when the column has no such
    // statement or the key's row is gone.
    std::optional<QByteArray> blobByKey(int row, int column) const;
    bool isReleased(int row) const { return row >= 0 && row < int(m_released.size()); }
    // A blob column's value as fetched, kept by a released row too (null when it was).
    const QVariant& blobValue(int row, int column) const;

    // What a released row keeps for bytes(): its blob columns' values and its key.
    struct ReleasedRow
    {
        QVariant key;
        std::vector<std::pair<int, QVariant>> blobs;
    };

    Connection& m_connection;
    QString m_sql;
    QString m_markedSql; // with "?" markers
    QStringList m_paramNames;
    std::vector<int> m_markers; // for each "?", its parameter
    std::vector<QVariant> m_params;
    std::unique_ptr<PreparedStatement> m_statement;
    // setBlobByKey(); the columns' indexes are known once the query is open.
    QString m_blobByKeyColumn;
    QString m_keyColumn;
    std::unique_ptr<PreparedStatement> m_blobByKey;
    mutable std::unique_ptr<Cursor> m_cursor; // after m_statement: goes first
    QStringList m_columns;
    mutable std::vector<std::vector<QVariant>> m_rows;
    std::vector<ReleasedRow> m_released; // the first rows, emptied in m_rows
    int m_current = -1;
    int m_batchSize = kDefaultBatchSize;
    bool m_open = false;
    mutable bool m_announcing = false; // from rowsAboutToBeFetched to the end of rowsFetched
    mutable bool m_fetching = false;   // a batch is on its way from the database thread
};

// Firebird takes "?" markers; the statement keeps the names in order of appearance.
struct ParsedStatement
{
    QString sql;
    QStringList names;        // distinct names, upper case, by first appearance
    std::vector<int> markers; // for each "?", the index into names
};
ParsedStatement parseNamedParameters(const QString& sql);

} // namespace db
