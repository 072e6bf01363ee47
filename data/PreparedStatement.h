#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

#include "data/BlobId.h"
#include "data/FbApi.h"

namespace db {

class Connection;

using Row = std::vector<QVariant>;

struct StatementResult
{
    QStringList columns; // result names; a repeated name gets "_1", "_2", ...
    std::vector<Row> rows;
};

// How one output column is laid out in the row message.
struct OutputColumn
{
    unsigned type;
    unsigned offset;
    unsigned nullOffset;
    unsigned length;
    int scale;
    unsigned charset;
    int subType;
};

// The open result of a SELECT, in the connection's read transaction. Rows come in
// batches; a binary blob arrives as a BlobId and is read by readBlob() on the same
// transaction, which stays open as long as the connection does.
//
// When the connection closes (an error said it was gone, or it was closed), the cursor
// is abandoned: the rows fetched so far stay with their owner, and fetching further or
// reading a blob throws a DatabaseError asking to open the query again. Blob ids are
// only valid on the attachment that fetched them, so they are never read elsewhere.
class Cursor
{
public:
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const QStringList& columns() const { return m_names; }
    bool atEnd() const { return m_atEnd; }
    // Appends up to `max` rows, or all that are left when max <= 0.
    void fetch(int max, std::vector<Row>& rows);
    QByteArray readBlob(const BlobId& id);

private:
    friend class PreparedStatement;
    explicit Cursor(Connection& connection);
    void requireUsable() const;
    void finishFetching();
    void abandon() noexcept;

    Connection& m_connection;
    unsigned m_generation;
    Ref<Firebird::IResultSet> m_resultSet;
    Ref<Firebird::IMessageMetadata> m_out;
    std::vector<OutputColumn> m_columns;
    QStringList m_names;
    std::vector<unsigned char> m_row;
    bool m_atEnd = false;
    bool m_abandoned = false;
    int m_closeHook = -1;
};

// A statement with "?" markers, prepared once per attachment. A SELECT runs in the
// connection's read transaction; anything else in a transaction of its own that is
// committed before run() returns, so no write spans two calls. open() hands a SELECT's
// rows over as a Cursor.
class PreparedStatement
{
public:
    PreparedStatement(Connection& connection, QString sql);
    ~PreparedStatement();

    // Inputs follow the markers' order: QString, integers, double, QDate, QTime,
    // QDateTime, QByteArray (a blob, or octets) or a null QVariant. Every column of the
    // result is read, blobs included.
    StatementResult run(const std::vector<QVariant>& inputs);

    // Opens a SELECT. The cursor must go before this statement does.
    std::unique_ptr<Cursor> open(const std::vector<QVariant>& inputs);

private:
    Firebird::IAttachment* prepared();
    Transaction& transactionFor(Firebird::IAttachment* att, std::unique_ptr<Transaction>& own);
    StatementResult runPrepared(Firebird::IAttachment* att, const std::vector<QVariant>& inputs);
    std::unique_ptr<Cursor> openPrepared(Firebird::IAttachment* att, const std::vector<QVariant>& inputs);

    Connection& m_connection;
    QString m_sql;
    QByteArray m_sqlBytes;
    Ref<Firebird::IStatement> m_statement;
    unsigned m_generation = 0;
    bool m_isSelect = false;
};

// Runs one statement with no parameters, committed on its own (schema fixtures, tools).
void executeStatement(Connection& connection, const QString& sql);

} // namespace db
