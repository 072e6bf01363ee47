/*
 * Provides a gtest fixture that runs each test once against an embedded database and once against
 * a server, selected by the TestDatabase::Where parameter. SetUp creates a fresh TestDatabase and
 * then a TDM whose connection is pointed at that database's parameters. The helpers insert
 * visitors and visits straight into the database through the stored functions, so tests can seed
 * rows before calling the data module. INSTANTIATE_BOTH_PATHS registers a suite for both values
 * and names each instance after its path.
 */
#pragma once

#include "data/TDM.h"
#include "tests/common/StoredVisits.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>

// A data module connected to a fresh database, embedded or on the server.
class DataFixture : public ::testing::TestWithParam<TestDatabase::Where>
{
protected:
    void SetUp() override
    {
        // Only the server variant passes through REQUIRE_FIREBIRD_SERVER, and it does so before
        // any database is created.
        if (GetParam() == TestDatabase::Where::Server)
            REQUIRE_FIREBIRD_SERVER();
        database = std::make_unique<TestDatabase>(GetParam());
        dm = std::make_unique<TDM>();
        // The database must already exist here, because the module's connection takes its
        // parameters from it.
        dm->FDConn.setParams(database->params());
    }

    void addVisitor(const QString& cpf, const QString& nome, int local = 1)
    {
        stored::insertVisitor(*database, cpf, nome, local);
    }
    void addVisit(const QString& cpf, int cracha, const QString& situacao,
                  const QString& date = "CURRENT_DATE", int local = 1,
                  const QString& portaria = QStringLiteral("NORTE"))
    {
        stored::insertVisit(*database, {.cpf = cpf,
                                        .cracha = cracha,
                                        .situacao = situacao,
                                        .local = local,
                                        .data = date,
                                        .portaria = portaria});
    }

    // Members are destroyed in reverse order of declaration, so dm goes before the database it is
    // connected to.
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<TDM> dm;
};

inline std::string whereName(const ::testing::TestParamInfo<TestDatabase::Where>& info)
{
    // The returned name becomes the instance suffix, so test names end in /Server or /Embedded.
    return info.param == TestDatabase::Where::Server ? "Server" : "Embedded";
}

#define INSTANTIATE_BOTH_PATHS(Suite)                                                                        \
    INSTANTIATE_TEST_SUITE_P(Paths, Suite,                                                                   \
                             ::testing::Values(TestDatabase::Where::Embedded, TestDatabase::Where::Server),  \
                             whereName)
