/*
 * Runs the database creation script in demo mode under three caller locales and checks that two
 * demo localities still read back with their accents. Each pass builds a bare environment holding
 * only PATH and, where given, LANG, then runs the script on a new file inside a temporary folder.
 * After the script exits with status zero, the test opens that file as SYSDBA and compares the
 * rows with IDs 1 and 4 against literal accented names.
 */
#include "data/Connection.h"
#include "data/PreparedStatement.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The demo localities used to lose their accents ("ADMINISTRAO") when the script ran
// without a UTF-8 locale, as under sudo or in a bare root shell.
TEST(CreateDatabaseScript, DemoLocalitiesKeepTheirAccentsWhateverTheCallersLocale)
{
    // The empty string leaves LANG out entirely, while "C" and "POSIX" set it, so the three passes
    // cover an unset locale and both plain locales.
    for (const char* locale : {"", "C", "POSIX"}) {
        SCOPED_TRACE(locale);
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("demo.fdb"));
        // A default-constructed QProcessEnvironment is empty, so the script inherits none of the
        // test's locale variables, only what is inserted below.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        if (*locale)
            env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
        QProcess create;
        create.setProcessEnvironment(env);
        create.start(QStringLiteral(VEXORIN_SOURCE_DIR "/scripts/create-database.sh"),
                     {path, QStringLiteral("--demo")});
        // An ASSERT failure here returns from the whole test, so the locales after a failing one
        // are not tried.
        ASSERT_TRUE(create.waitForFinished(60000));
        ASSERT_EQ(create.exitCode(), 0) << create.readAllStandardError().toStdString();

        db::Connection connection;
        db::ConnectionParams params;
        params.database = path;
        params.userName = QStringLiteral("SYSDBA");
        // Names come back through the WIN1252 client character set into QString, then toStdString
        // gives UTF-8 to compare with the UTF-8 literals.
        params.characterSet = QStringLiteral("WIN1252");
        connection.setParams(params);
        db::PreparedStatement names(
            connection, QStringLiteral("SELECT LOCALIDADE FROM LOCALIDADES WHERE ID IN (1, 4) ORDER BY ID"));
        const auto rows = names.run({}).rows;
        // ORDER BY ID makes row 0 the locality with ID 1 and row 1 the one with ID 4.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][0].toString().toStdString(), "ADMINISTRAÇÃO");
        EXPECT_EQ(rows[1][0].toString().toStdString(), "REFEITÓRIO");
    }
}

} // namespace
