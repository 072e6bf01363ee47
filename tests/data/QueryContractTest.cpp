/*
 * Checks every query of the data module for its parameters, its exact column list and order, and
 * its row count against a small seeded database. SetUp adds visitor 111 with one open visit on
 * badge 5, and the expected counts rest on that seed. Further tests add visits of their own to
 * check rules inside the SQL: which badges count as open, that period bounds are inclusive, and
 * how parameters are numbered. Other tests cover reading an empty result and locating a row.
 */
#include "tests/data/DataFixture.h"

#include <QDate>

namespace {

// Turns a space-separated list into names. A double space would yield an empty name and make the
// column comparison fail.
QStringList names(const char* list)
{
    return QString::fromLatin1(list).split(QLatin1Char(' '));
}

class QueryContract : public DataFixture
{
protected:
    void SetUp() override
    {
        DataFixture::SetUp();
        // Stops when the base setup was skipped or failed, so nothing is inserted into a database
        // that is not there.
        if (IsSkipped() || HasFatalFailure())
            return;
        addVisitor(QStringLiteral("111"), QStringLiteral("ANA"), 2);
        // Badge 5, open, dated today by default, is the one visit that the row count of 1 in most
        // cases below depends on.
        addVisit(QStringLiteral("111"), 5, QStringLiteral("ABERTO"));
    }
};

TEST_P(QueryContract, EveryQueryOpensWithItsParametersAndColumns)
{
    const QDate today = QDate::currentDate();
    // The query is held by reference because it belongs to the data module that the loop opens and
    // checks.
    struct Case
    {
        db::Query& query;
        std::vector<std::pair<const char*, QVariant>> params;
        QStringList columns;
        int rows;
    };
    const Case cases[] = {
        {dm->qryLocaliza,
         {{"CPF", QStringLiteral("111")}},
         names(
             "CPF NOME EMPRESA TELEFONE RG ID_LOCAL_VISITADO VISITADO FOTO OBS TIPO VECTO_INTEGRACAO DOCTO"),
         1},
        {dm->qryLocalizaPorNome,
         {{"PNOME", QStringLiteral("AN%")}},
         names("CPF NOME EMPRESA TELEFONE RG ID_LOCAL_VISITADO VISITADO URL_FOTO FOTO OBS TIPO "
               "VECTO_INTEGRACAO "
               "DOCTO"),
         1},
        {dm->qryLocalizaPorEmpresa,
         {{"WEMPRESA", QStringLiteral("%")}},
         names("CPF NOME EMPRESA TELEFONE RG ID_LOCAL_VISITADO VISITADO URL_FOTO FOTO OBS TIPO "
               "VECTO_INTEGRACAO"),
         0}, // EMPRESA is NULL, which LIKE never matches
        {dm->qryLocalidades, {}, names("ID LOCALIDADE"), 6},
        {dm->qryVisitasPorData,
         {{"D1", today}, {"D2", today}},
         names("CPF VISITADO DATA_VISITA HORA_VISITA DATA_SAIDA HORA_SAIDA PORTARIA LIBERADO_POR "
               "ID_LOCAL_VISITADO "
               "TIPO VECTO_INTEGRACAO NOME FOTO EMPRESA OBS LOCALIDADE"),
         1},
        {dm->qryVisitasPorDataPorLocalidade,
         {{"WDATA_INI", today}, {"WDATA_FIN", today}, {"WID", 1}},
         names("CPF VISITADO DATA_VISITA HORA_VISITA DATA_SAIDA HORA_SAIDA PORTARIA LIBERADO_POR "
               "ID_LOCAL_VISITADO "
               "TIPO VECTO_INTEGRACAO NOME FOTO EMPRESA OBS LOCALIDADE"),
         1},
        {dm->qryVisitasDoVisitante,
         {{"WCPF", QStringLiteral("111")}, {"D1", QDate(2010, 1, 1)}, {"D2", today}},
         names("CPF NOME FOTO EMPRESA OBS TIPO VECTO_INTEGRACAO ID_LOCAL_VISITADO LOCALIDADE VISITADO "
               "DATA_VISITA "
               "HORA_VISITA DATA_SAIDA HORA_SAIDA LIBERADO_POR PORTARIA"),
         1},
        {dm->qryCrachasEmAberto,
         {},
         names("CRACHA CPF NOME EMPRESA FOTO LOCALIDADE VISITADO DATA_VISITA HORA_VISITA PORTARIA"),
         1},
        {dm->qryBuscaCracha,
         {{"CRACHA", 5}, {"DATA", today}},
         names("CPF ID_LOCAL_VISITADO VISITADO DATA_VISITA HORA_VISITA CRACHA SITUACAO_CRACHA DATA_SAIDA "
               "HORA_SAIDA PORTARIA LIBERADO_POR NOME EMPRESA RG VISITADO_1 FOTO LOCALIDADE"),
         1},
        {dm->qryNroCrachaAberto, {{"CRACHA", 5}}, names("CRACHA"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.sql().toStdString());
        // Closed first so the parameters set below apply to a fresh open, whatever state the query
        // was left in.
        c.query.close();
        for (const auto& [name, value] : c.params)
            c.query.setParam(QString::fromLatin1(name), value);
        c.query.open();
        // Moves to the first row before the checks, as a caller reading fields would.
        c.query.first();
        EXPECT_EQ(c.query.columnNames(), c.columns);
        EXPECT_EQ(c.query.recordCount(), c.rows);
    }
}

TEST_P(QueryContract, ParametersSetByPositionFollowFirstAppearance)
{
    db::Query& q = dm->qryVisitasDoVisitante;
    // Names appear once each, in order of first appearance, and setParam by index follows this
    // list: 0 is WCPF, 1 is D1, 2 is D2.
    EXPECT_EQ(q.paramNames(),
              (QStringList{QStringLiteral("WCPF"), QStringLiteral("D1"), QStringLiteral("D2")}));
    q.setParam(0, QStringLiteral("111"));
    q.setParam(1, QDate(2010, 1, 1));
    q.setParam(2, QDate::currentDate());
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    // The visit's locality, not the visitor's latest one.
    EXPECT_EQ(q.field(QStringLiteral("LOCALIDADE")).asString(), QStringLiteral("ADMINISTRAÇÃO"));
}

TEST_P(QueryContract, LocalizaOfAnUnknownDocumentReturnsNoRow)
{
    dm->qryLocaliza.setParam(QStringLiteral("CPF"), QStringLiteral("999"));
    dm->qryLocaliza.open();
    EXPECT_EQ(dm->qryLocaliza.recordCount(), 0);
    // With no rows, the current row is -1 rather than 0.
    EXPECT_EQ(dm->qryLocaliza.currentRow(), -1);
    // Reading a column with no current row gives the NULL defaults.
    EXPECT_EQ(dm->qryLocaliza.field(QStringLiteral("TIPO")).asInteger(), 0);
    // A NULL date reads as this fixed default day rather than as an invalid QDate.
    EXPECT_EQ(dm->qryLocaliza.field(QStringLiteral("VECTO_INTEGRACAO")).asDate(), QDate(1899, 12, 30));
}

TEST_P(QueryContract, OpenBadgesLeaveOutZeroNegativeAndOrphans)
{
    addVisit(QStringLiteral("111"), 0, QStringLiteral("ABERTO"));
    addVisit(QStringLiteral("111"), -3, QStringLiteral("ABERTO"));
    addVisit(QStringLiteral("111"), 2, QStringLiteral("FECHADO"));
    addVisit(QStringLiteral("NOBODY"), 7, QStringLiteral("ABERTO"));
    addVisit(QStringLiteral("111"), 8, QStringLiteral("ABERTO"), QStringLiteral("CURRENT_DATE"), 99);
    addVisit(QStringLiteral("111"), 3, QStringLiteral("ABERTO"));
    db::Query& q = dm->qryCrachasEmAberto;
    q.open();
    QList<int> badges;
    for (int r = 0; r < q.recordCount(); ++r)
        badges << q.value(r, q.columnIndex(QStringLiteral("CRACHA"))).toInt();
    // Of the extra visits only badge 3 is listed, beside SetUp's badge 5. Badges 0 and -3 are left
    // out, 2 is closed, 7 belongs to a document with no visitor, and 8 is added with 99 as its
    // fifth argument. The list comes back ascending.
    EXPECT_EQ(badges, (QList<int>{3, 5}));
}

TEST_P(QueryContract, NroCrachaAbertoCountsEveryDayGatehouseAndBadgeZero)
{
    addVisit(QStringLiteral("111"), 5, QStringLiteral("ABERTO"), QStringLiteral("DATE '2019-03-01'"), 1,
             QStringLiteral("SUL"));
    addVisit(QStringLiteral("111"), 5, QStringLiteral("FECHADO"));
    addVisit(QStringLiteral("111"), 0, QStringLiteral("ABERTO"));
    db::Query& q = dm->qryNroCrachaAberto;
    q.setParam(QStringLiteral("CRACHA"), 5);
    q.open();
    // Badge 5 counts SetUp's open visit and the one from 2019 at gatehouse SUL, but not the closed
    // one.
    EXPECT_EQ(q.recordCount(), 2);
    q.close();
    q.setParam(QStringLiteral("CRACHA"), 0);
    q.open();
    // Unlike the open-badges list, this query counts badge 0.
    EXPECT_EQ(q.recordCount(), 1);
}

TEST_P(QueryContract, PeriodQueriesIncludeTheirFirstAndLastDay)
{
    addVisit(QStringLiteral("111"), 11, QStringLiteral("FECHADO"), QStringLiteral("DATE '2024-05-01'"));
    addVisit(QStringLiteral("111"), 12, QStringLiteral("FECHADO"), QStringLiteral("DATE '2024-05-31'"));
    addVisit(QStringLiteral("111"), 13, QStringLiteral("FECHADO"), QStringLiteral("DATE '2024-06-01'"));
    db::Query& q = dm->qryVisitasPorData;
    q.setParam(QStringLiteral("D1"), QDate(2024, 5, 1));
    q.setParam(QStringLiteral("D2"), QDate(2024, 5, 31));
    q.open();
    // Visits on 1 May and 31 May fall inside the May range and the one on 1 June does not, so both
    // bounds are inclusive.
    EXPECT_EQ(q.recordCount(), 2);
    db::Query& l = dm->qryVisitasPorDataPorLocalidade;
    l.setParam(QStringLiteral("WDATA_INI"), QDate(2024, 5, 1));
    l.setParam(QStringLiteral("WDATA_FIN"), QDate(2024, 5, 31));
    l.setParam(QStringLiteral("WID"), 2);
    l.open();
    // None of the three visits was given a locality argument, and none matches locality 2.
    EXPECT_EQ(l.recordCount(), 0);
}

TEST_P(QueryContract, LocateMovesToTheFirstMatchAndKeepsTheRowOtherwise)
{
    addVisit(QStringLiteral("111"), 9, QStringLiteral("ABERTO"));
    db::Query& q = dm->qryCrachasEmAberto;
    q.open();
    EXPECT_TRUE(q.locate(QStringLiteral("CRACHA"), 9));
    // Rows are badges 5 then 9, so badge 9 is row 1.
    EXPECT_EQ(q.currentRow(), 1);
    EXPECT_FALSE(q.locate(QStringLiteral("CRACHA"), 99));
    // A failed locate leaves the current row where it was.
    EXPECT_EQ(q.currentRow(), 1);
}

INSTANTIATE_BOTH_PATHS(QueryContract);

} // namespace
