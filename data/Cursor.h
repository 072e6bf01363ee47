#pragma once

#include "data/BlobId.h"
#include "data/FbApi.h"
#include "data/OutputColumns.h"
#include "data/Session.h"

#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace db {

class Connection;

using Row = std::vector<QVariant>;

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
    bool isBinaryBlob(int column) const { return db::isBinaryBlob(m_columns.at(size_t(column))); }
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

} // namespace db
