#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include "data/DatabaseError.h"

#include <memory>
#include <string>
#include <vector>

namespace db {

class Connection;
class PreparedStatement;

// A stored procedure component: learns its parameters from the database on first
// use, takes inputs by name and returns the outputs. Each call commits on its own.
// A procedure that may safely run twice can be retried on a transient conflict with a
// concurrent desk; no other is ever repeated.
class StoredProc
{
public:
    StoredProc(Connection& connection, QString procedureName);
    ~StoredProc();

    const QString& procedureName() const { return m_name; }
    void setParam(const QString& name, const QVariant& value); // throws on an unknown name
    void execute();
    // Executes it only while `guard` (a SELECT of one count) counts a row, in one
    // transaction with it; answers whether it ran. Never repeated.
    bool executeIf(PreparedStatement& guard, const std::vector<QVariant>& guardInputs);
    QVariant input(const QString& name) const;  // as set; throws on an unknown name
    QVariant output(const QString& name) const; // throws on an unknown name

    const QStringList& inputNames(); // learns them when needed
    const QStringList& outputNames();

    // For an idempotent procedure: when a call fails because a concurrent transaction
    // changed or held the same row (an update conflict, a deadlock, or a violation of
    // `key` by a row inserted at the same moment), run it again up to `retries` times
    // after a short random pause. Every other error is reported at once.
    void setConflictRetries(int retries, const QString& key);
    // Retries the last execute() needed (0 when the first attempt went through).
    int lastRetries() const { return m_lastRetries; }

private:
    void learn();
    bool isTransient(const DatabaseError& error) const;

    Connection& m_connection;
    QString m_name;
    QStringList m_inputNames;
    QStringList m_outputNames;
    std::vector<QVariant> m_inputs;
    std::vector<QVariant> m_outputs;
    std::unique_ptr<PreparedStatement> m_statement;
    unsigned m_learnedGeneration = 0;
    bool m_learned = false;
    int m_retries = 0;
    std::string m_retryKey;
    int m_lastRetries = 0;
};

} // namespace db
