#pragma once

#include "data/Connection.h"
#include "tests/common/TestServer.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Builds a database with scripts/create-database.sh ("host/port:path" or a path), the
// demonstration localities with demo; throws with the script's output when it fails.
void createDatabase(const QString& target, bool demo);

// A fresh, uniquely named database built by scripts/create-database.sh, dropped when
// the object goes. Embedded by default; Server puts it on the test run's private
// Firebird server (TestServer).
class TestDatabase
{
public:
    enum class Where
    {
        Embedded,
        Server
    };

    explicit TestDatabase(Where where = Where::Embedded, bool withDemoLocalities = true);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // True when the test run's private server answers (TestServer::available()).
    static bool serverAvailable() { return TestServer::available(); }

    db::ConnectionParams params() const;
    QString server() const { return m_server; }
    QString database() const { return m_path; }

    // Runs a statement on a connection of its own, committed at once (fixtures only).
    void exec(const QString& sql);
    // Writes a "Conexao.ini" for this database into the folder and returns its path.
    QString writeIni(const QString& folder, const QString& parametros = {}) const;

private:
    QTemporaryDir m_dir;
    QString m_server;
    QString m_path;
    std::unique_ptr<db::Connection> m_fixture;
};
