#pragma once

#include "data/FbApi.h"
#include "data/PreparedStatement.h"
#include "data/Session.h"

#include <QByteArray>
#include <QVariant>

#include <span>
#include <vector>

namespace db {

// Runs a prepared statement in the given transaction, reading every column (blobs too).
// Session thread only.
StatementResult runIn(Firebird::IAttachment* att, Firebird::ITransaction* tra,
                      Firebird::IStatement* statement, bool isSelect, const std::vector<QVariant>& inputs);

// Several statements in one write transaction, for work that must be stored whole or not
// at all (a journal entry with its id). Made and used only inside a Connection::call
// function, on the session's thread; rolls back in its destructor unless committed.
class TransactionScope
{
public:
    explicit TransactionScope(Link& link);
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    // Prepares and runs one statement with "?" markers; a write also counts its rows.
    StatementResult run(const QString& sql, const std::vector<QVariant>& inputs = {});
    // The first column of the first row, or a null QVariant when there is no row.
    QVariant value(const QString& sql, const std::vector<QVariant>& inputs = {});
    void commit();

private:
    Firebird::IAttachment* m_att;
    Transaction m_tra;
};

// Creates each table ({name, DDL}) that the database lacks among those whose name starts
// with `prefix` (empty: every user table). One made meanwhile by another connection (another
// desk, the sender's thread on the same file) counts as made.
void createMissingTables(Connection& connection, std::span<const char* const[2]> tables,
                         const QString& prefix = {});

} // namespace db
