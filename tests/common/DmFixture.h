/*
 * Gives each test a fresh embedded database with a data module connected to it, installed as the
 * global DM, plus helpers that write visitor and visit rows straight into that database. SetUp
 * builds the database first so the module can take its connection parameters, and TearDown
 * destroys the module while the database member still exists.
 */
#pragma once

#include "data/TDM.h"
#include "tests/common/StoredVisits.h"
#include "tests/common/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// A data module on a fresh embedded database with the demo localities, installed as
// the program's DM.
class DmFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        database = std::make_unique<TestDatabase>();
        dm = std::make_unique<TDM>();
        dm->FDConn.setParams(database->params());
        // DM points at this fixture's module, so program code that reaches DM uses this test's
        // database; the fixture keeps ownership.
        DM = dm.get();
    }
    void TearDown() override
    {
        dm.reset(); // empties DM
    }

    void addVisitor(const QString& cpf, const QString& nome, int local = 1)
    {
        stored::insertVisitor(*database, cpf, nome, local);
    }
    void addVisit(const QString& cpf, int cracha, const QString& situacao = QStringLiteral("ABERTO"),
                  int local = 1, const QString& hora = QStringLiteral("10:00:00"))
    {
        // The date goes in already quoted because insertVisit places it unquoted as an SQL
        // expression; addVisit("1", 5) gives badge 5 open on 2026-03-09 at 10:00:00, PORTARIA
        // NORTE.
        stored::insertVisit(*database, {.cpf = cpf,
                                        .cracha = cracha,
                                        .situacao = situacao,
                                        .local = local,
                                        .data = QStringLiteral("'2026-03-09'"),
                                        .hora = hora,
                                        .portaria = QStringLiteral("PORTARIA NORTE"),
                                        .visitado = QStringLiteral("CARLOS")});
    }

    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<TDM> dm;
};
