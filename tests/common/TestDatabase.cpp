/*
 * Creates a uniquely named Firebird database for a test by running the project's creation script,
 * either as a file in a private temporary folder or on the test run's server. It removes the
 * database again when the object goes. The constructor fixes the location, builds the file, then
 * opens the connection that exec uses for fixture statements. params and writeIni describe the
 * same database to the code under test.
 */
#include "tests/common/TestDatabase.h"

#include "data/PreparedStatement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>
#include <QUuid>

#include <cstdlib>
#include <stdexcept>

void createDatabase(const QString& target, bool demo)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The script gets the SYSDBA password through its environment, not its arguments.
    env.insert(QStringLiteral("VEXORIN_SYSDBA_PASSWORD"), TestServer::password());
    p.setProcessEnvironment(env);
    QStringList args{target};
    if (demo)
        args << QStringLiteral("--demo");
    p.start(QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/create-database.sh"), args);
    // The script has one minute; on failure both of its outputs go into the exception, so the test
    // log shows why.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("create-database.sh failed for " + target.toStdString() + ": " +
                                 p.readAllStandardError().toStdString() +
                                 p.readAllStandardOutput().toStdString());
}

TestDatabase::TestDatabase(Where where, bool withDemoLocalities)
{
    // A random 128-bit id in the name keeps the databases of parallel tests apart.
    const QString name = QStringLiteral("vexorin-%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128));
    if (where == Where::Server) {
        // An empty address means there is no server; the exception carries TestServer's reason.
        if (TestServer::address().isEmpty())
            throw std::runtime_error(TestServer::unavailableReason().toStdString());
        // The server writes the file itself, so it goes where the server may write.
        m_server = TestServer::address();
        m_path = QDir(TestServer::databaseFolder()).filePath(name);
    } else {
        // m_dir is built before the constructor body, so its folder exists here and is removed
        // with the object.
        m_path = QDir(m_dir.path()).filePath(name);
    }
    // A server database is addressed as "host/port:path", the form the script takes; an embedded
    // one by its path alone.
    createDatabase(m_server.isEmpty() ? m_path : m_server + QLatin1Char(':') + m_path, withDemoLocalities);
    m_fixture = std::make_unique<db::Connection>();
    m_fixture->setParams(params());
}

TestDatabase::~TestDatabase()
{
    // The fixture connection is closed first so it is not attached when the drop runs.
    m_fixture.reset();
    if (m_server.isEmpty())
        return; // the temporary folder goes with the object
    // Dropping a server database needs the server itself.
    QProcess p;
    p.start(QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
             QStringLiteral("-password"), TestServer::password(), m_server + QLatin1Char(':') + m_path});
    // isql reads the statement from standard input; closing the channel ends that input so the
    // process exits.
    p.write("DROP DATABASE;\n");
    p.closeWriteChannel();
    p.waitForFinished(30000);
}

db::ConnectionParams TestDatabase::params() const
{
    db::ConnectionParams p;
    p.server = m_server;
    p.database = m_path;
    p.userName = QStringLiteral("SYSDBA");
    p.password = TestServer::password();
    p.characterSet = QStringLiteral("WIN1252");
    return p;
}

void TestDatabase::exec(const QString& sql)
{
    db::executeStatement(*m_fixture, sql);
}

QString TestDatabase::writeIni(const QString& folder, const QString& parametros) const
{
    const QString path = QDir(folder).filePath(QStringLiteral("Conexao.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw std::runtime_error("cannot write " + path.toStdString());
    QTextStream out(&file);
    // For an embedded database m_server is empty, so the file holds "Server=" with nothing after
    // it.
    out << "[Vexorin]\nServer=" << m_server << "\nDatabase=" << m_path << "\n\n[Parametros]\n" << parametros;
    // Adds a final newline when extra parameters come without one.
    if (!parametros.isEmpty() && !parametros.endsWith(QLatin1Char('\n')))
        out << "\n";
    return path;
}
