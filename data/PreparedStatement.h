#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

#include "data/Cursor.h"
#include "data/FbApi.h"
#include "data/Session.h"

namespace db {

class Connection;

struct StatementResult
{
    QStringList columns; // result names; a repeated name gets "_1", "_2", ...
    std::vector<Row> rows;
    qint64 affected = -1; // rows a write changed, when asked for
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
    // A SELECT in a read-only transaction of its own: the monitoring tables (MON$) are
    // read once per transaction, and the read transaction lives as long as the attachment.
    StatementResult runInOwnTransaction(const std::vector<QVariant>& inputs);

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
