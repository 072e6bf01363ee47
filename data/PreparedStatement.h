#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

#include "data/BlobId.h"
#include "data/FbApi.h"
#include "data/Session.h"

namespace db {

class Connection;

using Row = std::vector<QVariant>;

struct StatementResult
{
    QStringList columns; // result names; a repeated name gets "_1", "_2", ...
    std::vector<Row> rows;
    qint64 affected = -1; // rows a write changed, when asked for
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
// transaction, which stays open as long as the connection does. The result set lives on
// the connection's session and is fetched and closed on its thread.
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
    void abandon() noexcept;

    Connection& m_connection;
    unsigned m_generation;
    std::shared_ptr<Session> m_session;
    Firebird::IResultSet* m_resultSet = nullptr; // released on m_session's thread
    Firebird::IMessageMetadata* m_out = nullptr; // likewise, with the result set
    std::vector<OutputColumn> m_columns;
    QStringList m_names;
    unsigned m_rowLength = 0;
    bool m_atEnd = false;
    bool m_abandoned = false;
    int m_closeHook = -1;
};

// A statement with "?" markers, prepared once per attachment. A SELECT runs in the
// connection's read transaction; anything else in a transaction of its own that is
// committed before run() returns, so no write spans two calls. open() hands a SELECT's
// rows over as a Cursor. Every step runs on the connection's session.
class PreparedStatement
{
public:
    PreparedStatement(Connection& connection, QString sql);
    ~PreparedStatement();

    // Inputs follow the markers' order: QString, integers, double, QDate, QTime,
    // QDateTime, QByteArray (a blob, or octets) or a null QVariant. Every column of the
    // result is read, blobs included.
    StatementResult run(const std::vector<QVariant>& inputs);
    // A write, also counting the rows it changed.
    StatementResult runCounted(const std::vector<QVariant>& inputs);

    // Runs this statement only when `guard` (a SELECT of one count, on its own inputs)
    // counts a row, in one write transaction with it; answers whether it ran. Nothing
    // else can change the guarded rows in between: another desk's change since the
    // transaction started ends in an update conflict.
    bool runIf(PreparedStatement& guard, const std::vector<QVariant>& guardInputs,
               const std::vector<QVariant>& inputs);

    // Opens a SELECT. The cursor must go before this statement does.
    std::unique_ptr<Cursor> open(const std::vector<QVariant>& inputs);

private:
    void prepare();
    void dropStatement() noexcept;

    Connection& m_connection;
    QString m_sql;
    QByteArray m_sqlBytes;
    std::shared_ptr<Session> m_session;          // where m_statement was prepared
    Firebird::IStatement* m_statement = nullptr; // released on m_session's thread
    unsigned m_generation = 0;
    bool m_isSelect = false;
};

// Runs one statement with no parameters, committed on its own (schema fixtures, tools).
void executeStatement(Connection& connection, const QString& sql);

} // namespace db
