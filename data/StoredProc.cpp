/*
 * Wraps one stored procedure. learn() reads its parameters from RDB$PROCEDURE_PARAMETERS and
 * prepares an EXECUTE PROCEDURE statement with one marker per input. Input values are kept in a
 * vector indexed like m_inputNames. Every public entry point except input() and output() calls
 * learn() first, so the metadata and statement are rebuilt whenever the connection's generation
 * changes. execute() keeps the first result row as the outputs and repeats the call only for
 * errors that isTransient() accepts.
 */
#include "data/StoredProc.h"

#include "data/Connection.h"
#include "data/DatabaseError.h"
#include "data/PreparedStatement.h"

#include <chrono>
#include <random>
#include <thread>

namespace db {

// The name is upper-cased once here, and every name lookup upper-cases its argument before
// comparing.
StoredProc::StoredProc(Connection& connection, QString procedureName)
    : m_connection(connection), m_name(std::move(procedureName).toUpper())
{}

StoredProc::~StoredProc() = default;

void StoredProc::learn()
{
    // A generation different from the one recorded at the last learn forces a fresh read and a new
    // prepared statement.
    if (m_learned && m_learnedGeneration == m_connection.generation())
        return;
    PreparedStatement describe(m_connection,
                               QStringLiteral("SELECT TRIM(RDB$PARAMETER_NAME), RDB$PARAMETER_TYPE "
                                              "FROM RDB$PROCEDURE_PARAMETERS WHERE RDB$PROCEDURE_NAME = ? "
                                              "ORDER BY RDB$PARAMETER_TYPE, RDB$PARAMETER_NUMBER"));
    // Rows come ordered by parameter type, then by number, so inputs (type 0) arrive in declared
    // order, the same order as the markers built below.
    const StatementResult params = describe.run({m_name});
    QStringList inputs, outputs;
    for (const auto& row : params.rows)
        (row[1].toInt() == 0 ? inputs : outputs) << row[0].toString();
    // No rows can mean a procedure without parameters or no procedure at all; only the second
    // query tells them apart.
    if (params.rows.empty()) {
        // A procedure without parameters still has to exist.
        PreparedStatement exists(m_connection,
                                 QStringLiteral("SELECT 1 FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?"));
        if (exists.run({m_name}).rows.empty())
            throw DatabaseError(QStringLiteral("Procedimento '%1' não existe").arg(m_name).toStdString());
    }
    // Values already set survive a re-learn only when the input list is unchanged; otherwise every
    // slot is reset to a null QVariant, sized to the new count.
    if (!m_learned || inputs != m_inputNames)
        m_inputs.assign(size_t(inputs.size()), QVariant());
    m_inputNames = inputs;
    m_outputNames = outputs;
    QStringList markers;
    for (qsizetype i = 0; i < m_inputNames.size(); ++i)
        markers << QStringLiteral("?");
    // With two inputs this gives "EXECUTE PROCEDURE NAME(?, ?)"; with none, no parentheses are
    // added.
    QString sql = QStringLiteral("EXECUTE PROCEDURE ") + m_name;
    if (!markers.isEmpty())
        sql += QLatin1Char('(') + markers.join(QStringLiteral(", ")) + QLatin1Char(')');
    m_statement = std::make_unique<PreparedStatement>(m_connection, sql);
    m_learned = true;
    m_learnedGeneration = m_connection.generation();
}

const QStringList& StoredProc::inputNames()
{
    learn();
    return m_inputNames;
}

const QStringList& StoredProc::outputNames()
{
    learn();
    return m_outputNames;
}

void StoredProc::setParam(const QString& name, const QVariant& value)
{
    learn();
    const qsizetype index = m_inputNames.indexOf(name.toUpper());
    if (index < 0)
        throw DatabaseError(
            QStringLiteral("Parâmetro '%1' não existe em %2").arg(name, m_name).toStdString());
    // The index is in range because m_inputs is always sized to m_inputNames in learn().
    m_inputs[size_t(index)] = value;
}

void StoredProc::setConflictRetries(int retries, const QString& key)
{
    m_retries = retries;
    // An empty key turns off the constraint rule in isTransient().
    m_retryKey = key.toUpper().toStdString();
}

bool StoredProc::isTransient(const DatabaseError& error) const
{
    if (error.connectionLost())
        return false; // unknown whether it was written; the guard decides
    if (error.concurrentConflict())
        return true;
    // An integrity violation (SQLSTATE 23000) is retried only when it names the configured key.
    return error.sqlState() == "23000" && !m_retryKey.empty() && error.constraint() == m_retryKey;
}

void StoredProc::execute()
{
    m_lastRetries = 0;
    // With m_retries at 3, attempts 0 to 3 give at most four runs.
    for (int attempt = 0;; ++attempt) {
        learn();
        // Clearing first means a failed attempt leaves no outputs, and output() then answers a
        // null QVariant.
        m_outputs.clear();
        try {
            StatementResult result = m_statement->run(m_inputs);
            if (!result.rows.empty())
                m_outputs = std::move(result.rows.front());
            return;
        } catch (const DatabaseError& e) {
            if (attempt >= m_retries || !isTransient(e))
                throw;
        }
        // The other desk's transaction is usually a few milliseconds from its end; a
        // random pause keeps two desks that met once from meeting again.
        thread_local std::minstd_rand random(std::random_device{}());
        // The upper bound grows with each attempt: 5–25 ms after the first failure, 5–50 ms after
        // the second, 5–75 ms after the third.
        std::uniform_int_distribution<int> pause(5, 25 * (attempt + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        // This is set only after the pause, so it counts the retries actually started.
        m_lastRetries = attempt + 1;
    }
}

bool StoredProc::executeIf(PreparedStatement& guard, const std::vector<QVariant>& guardInputs)
{
    learn();
    m_outputs.clear();
    m_lastRetries = 0;
    // Outputs stay empty here, and the retry counter reads 0 because this path never repeats.
    return m_statement->runIf(guard, guardInputs, m_inputs);
}

QVariant StoredProc::input(const QString& name) const
{
    // Unlike setParam(), this does not learn, so before the first learn any name throws.
    const qsizetype index = m_inputNames.indexOf(name.toUpper());
    if (index < 0)
        throw DatabaseError(
            QStringLiteral("Parâmetro '%1' não existe em %2").arg(name, m_name).toStdString());
    return m_inputs[size_t(index)];
}

QVariant StoredProc::output(const QString& name) const
{
    const qsizetype index = m_outputNames.indexOf(name.toUpper());
    if (index < 0)
        throw DatabaseError(
            QStringLiteral("Parâmetro de saída '%1' não existe em %2").arg(name, m_name).toStdString());
    // Outputs can be shorter than the names, for example after a failure or when no row came back.
    if (size_t(index) >= m_outputs.size())
        return {};
    return m_outputs[size_t(index)];
}

} // namespace db
