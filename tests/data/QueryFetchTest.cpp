#include "data/CallHook.h"
#include "data/PreparedStatement.h"
#include "tests/data/DataFixture.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace {

class QueryFetch : public DataFixture
{
protected:
    // Visitors "V000".."V<n-1>" named "NOME <i>"; every third one with a photograph
    // whose bytes spell its number.
    void addVisitors(int n)
    {
        database->exec(QStringLiteral(R"(EXECUTE BLOCK AS
DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < %1) DO BEGIN
    INSERT INTO VISITANTES (CPF, NOME, ID_LOCAL_VISITADO, FOTO)
    VALUES ('V' || LPAD(:I, 3, '0'), 'NOME ' || :I, 1,
            IIF(MOD(:I, 3) = 0, CAST(LPAD('', 20000, 'F' || :I) AS BLOB SUB_TYPE 0), NULL));
    I = I + 1;
  END
END)")
                           .arg(n));
    }
    static QByteArray photoOf(int i)
    {
        const QByteArray unit = "F" + QByteArray::number(i);
        QByteArray bytes;
        while (bytes.size() < 20000)
            bytes += unit;
        return bytes.left(20000);
    }

    db::Query& byName()
    {
        db::Query& q = dm->qryLocalizaPorNome;
        q.close();
        q.setParam(QStringLiteral("PNOME"), QStringLiteral("NOME %"));
        q.open();
        return q;
    }
    static int visitorNumber(const db::Query& q, int row)
    {
        return q.value(row, q.columnIndex(QStringLiteral("NOME"))).toString().mid(5).toInt();
    }
};

TEST_P(QueryFetch, RowsArriveInBatchesAndEveryTotalReaderFetchesTheRest)
{
    addVisitors(450);
    db::QueryModel& model = dm->DS_LocalizaPorNome;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    db::Query& q = byName();
    EXPECT_EQ(q.fetchedCount(), db::Query::kDefaultBatchSize);
    EXPECT_EQ(model.rowCount(), db::Query::kDefaultBatchSize);
    EXPECT_FALSE(q.isEmpty());
    EXPECT_TRUE(model.canFetchMore({}));

    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 2 * db::Query::kDefaultBatchSize);
    EXPECT_EQ(inserted.size(), 1);

    // The total, a row past those fetched, and a search all see every row.
    EXPECT_EQ(q.recordCount(), 450);
    EXPECT_EQ(model.rowCount(), 450);
    EXPECT_FALSE(model.canFetchMore({}));
    q.refresh();
    EXPECT_EQ(model.rowCount(), db::Query::kDefaultBatchSize);
    EXPECT_TRUE(q.locate(QStringLiteral("CPF"), QStringLiteral("V449")));
    EXPECT_EQ(visitorNumber(q, q.currentRow()), 449);
    q.refresh();
    q.setCurrentRow(420);
    EXPECT_EQ(q.currentRow(), 420);
    EXPECT_EQ(model.rowCount(), q.fetchedCount());
    q.refresh();
    EXPECT_TRUE(q.value(430, 0).isValid());
    EXPECT_EQ(model.rowCount(), q.fetchedCount());
    // Whether a row exists is known by fetching up to its batch, no further.
    q.refresh();
    EXPECT_TRUE(q.hasRow(120));
    EXPECT_GE(q.fetchedCount(), 121);
    EXPECT_LE(q.fetchedCount(), 121 + db::Query::kDefaultBatchSize);
    EXPECT_TRUE(q.hasRow(449));
    EXPECT_FALSE(q.hasRow(450));
    EXPECT_EQ(q.fetchedCount(), 450);
    q.close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_P(QueryFetch, AllAtOnceWhenTheBatchIsZero)
{
    addVisitors(250);
    db::Query& q = dm->qryLocalizaPorNome;
    q.setBatchSize(0);
    byName();
    EXPECT_EQ(q.fetchedCount(), 250);
    EXPECT_FALSE(q.canFetchMore());
}

TEST_P(QueryFetch, EmptyResultIsEmptyWithNothingMoreToFetch)
{
    db::Query& q = byName();
    EXPECT_TRUE(q.isEmpty());
    EXPECT_FALSE(q.canFetchMore());
    EXPECT_EQ(q.recordCount(), 0);
    EXPECT_EQ(q.currentRow(), -1);
}

TEST_P(QueryFetch, PhotographsAreReadOnlyWhenAskedFor)
{
    addVisitors(450);
    db::Query& q = byName();
    const int foto = q.columnIndex(QStringLiteral("FOTO"));
    // Fetched rows carry the blob's id, not its bytes; the grid shows nothing for it.
    for (int row : {0, 1, 2, 3}) {
        SCOPED_TRACE(row);
        const int i = visitorNumber(q, row);
        if (i % 3 == 0) {
            EXPECT_EQ(q.value(row, foto).metaType(), QMetaType::fromType<db::BlobId>());
            EXPECT_EQ(q.bytes(row, foto), photoOf(i));
        } else {
            EXPECT_TRUE(q.value(row, foto).isNull());
            EXPECT_TRUE(q.bytes(row, foto).isEmpty());
        }
        EXPECT_FALSE(dm->DS_LocalizaPorNome.index(row, foto).data().isValid());
    }
    // A row of a later batch, through the current row's field.
    q.setCurrentRow(441);
    const int i = visitorNumber(q, 441);
    EXPECT_EQ(q.field(QStringLiteral("FOTO")).isNull(), i % 3 != 0);
    EXPECT_EQ(q.field(QStringLiteral("FOTO")).asBytes(), i % 3 == 0 ? photoOf(i) : QByteArray());
    // Once every row is in, photographs of early rows still read.
    EXPECT_EQ(q.recordCount(), 450);
    EXPECT_EQ(q.bytes(0, foto), photoOf(visitorNumber(q, 0)));
}

TEST_P(QueryFetch, ReadsRunInAReadOnlyReadCommittedTransactionThatSeesEachCommit)
{
    db::Query q(dm->FDConn, {QStringLiteral("SELECT MON$READ_ONLY, MON$ISOLATION_MODE FROM MON$TRANSACTIONS"),
                             QStringLiteral("WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION")});
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.value(0, 0).toInt(), 1);
    EXPECT_EQ(q.value(0, 1).toInt(), 2); // read committed, record version

    // An open result does not hide what other desks commit from the next read.
    addVisitors(3);
    db::Query& names = byName();
    addVisitor(QStringLiteral("X1"), QStringLiteral("NOME 900"));
    EXPECT_EQ(names.recordCount(), 3);
    dm->qryLocaliza.setParam(QStringLiteral("CPF"), QStringLiteral("X1"));
    dm->qryLocaliza.open();
    EXPECT_EQ(dm->qryLocaliza.recordCount(), 1);
    EXPECT_EQ(byName().recordCount(), 4);
}

// A desk open for days keeps one read-only read-committed transaction, even with a
// search left half fetched; Firebird 3 starts such a transaction as committed, so it
// holds back neither the oldest active transaction nor garbage collection.
TEST_P(QueryFetch, TheLongReadTransactionHoldsNoOtherTransactionBack)
{
    addVisitors(450);
    db::Query current(dm->FDConn, {QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE")});
    db::Query& names = byName(); // a first batch of the 450 rows; the rest wait on the server
    ASSERT_TRUE(names.canFetchMore());
    current.open();
    const qlonglong held = current.value(0, 0).toLongLong();
    for (int i = 0; i < 3; ++i)
        database->exec(QStringLiteral("UPDATE VISITANTES SET NOME = NOME WHERE CPF = 'V000'"));
    db::Connection check;
    check.setParams(database->params());
    const auto oldest =
        db::PreparedStatement(check, QStringLiteral("SELECT MON$OLDEST_ACTIVE, MON$OLDEST_TRANSACTION FROM "
                                                    "MON$DATABASE"))
            .run({})
            .rows.at(0);
    EXPECT_GT(oldest.at(0).toLongLong(), held);
    EXPECT_GT(oldest.at(1).toLongLong(), held);
    EXPECT_EQ(names.recordCount(), 450);
}

// An open query does not keep the connection attached once it is closed; what it
// fetched stays, the rest needs a new open.
TEST_P(QueryFetch, ClosingTheConnectionEndsOpenQueriesAndDetaches)
{
    addVisitors(450);
    db::Query& q = byName();
    const int foto = q.columnIndex(QStringLiteral("FOTO"));
    const QVariant firstRowName = q.value(0, 1);
    dm->FDConn.close();
    EXPECT_FALSE(dm->FDConn.isOpen());
    database->exec(QStringLiteral("CREATE TABLE SEEN (N INTEGER)"));
    database->exec(QStringLiteral("INSERT INTO SEEN SELECT COUNT(*) FROM MON$ATTACHMENTS "
                                  "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"));
    db::Connection check;
    check.setParams(database->params());
    EXPECT_EQ(
        db::PreparedStatement(check, QStringLiteral("SELECT N FROM SEEN")).run({}).rows.at(0).at(0).toInt(),
        0)
        << "the closed connection is still attached";

    // Rows already fetched stay, and their photographs are read from the rows as they are
    // now; more rows need the query opened again.
    EXPECT_EQ(q.value(0, 1), firstRowName);
    EXPECT_THROW(q.recordCount(), db::DatabaseError);
    const int withPhoto = q.value(0, foto).isNull() ? 1 : 0;
    EXPECT_EQ(q.bytes(withPhoto, foto), photoOf(visitorNumber(q, withPhoto)));
    EXPECT_TRUE(dm->FDConn.isOpen());
    q.refresh();
    EXPECT_EQ(q.recordCount(), 450);
    EXPECT_EQ(q.bytes(0, foto), photoOf(visitorNumber(q, 0)));
}

// A report lets the rows of its laid-out pages go: they answer only for their
// photographs, also once those must be found again on a new attachment.
TEST_P(QueryFetch, ReleasedRowsKeepOnlyTheirPhotographs)
{
    addVisitors(450);
    db::Query& q = byName();
    const int foto = q.columnIndex(QStringLiteral("FOTO"));
    ASSERT_EQ(q.recordCount(), 450);
    std::vector<int> numbers;
    for (int row = 0; row < 450; ++row)
        numbers.push_back(visitorNumber(q, row));

    q.releaseRowsBefore(300);
    q.releaseRowsBefore(200); // never brings rows back
    EXPECT_THROW(q.value(0, foto), std::logic_error);
    EXPECT_THROW(q.value(299, 1), std::logic_error);
    EXPECT_EQ(visitorNumber(q, 300), numbers[300]);
    for (int row : {0, 1, 2, 3, 299, 300}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(q.bytes(row, foto),
                  numbers[size_t(row)] % 3 == 0 ? photoOf(numbers[size_t(row)]) : QByteArray());
    }
    // Blob ids die with their attachment: each photograph is read again by its
    // visitor's document, one row, where running the whole query again for each one
    // made a long report's cost grow with the square of its rows.
    dm->FDConn.close();
    int calls = 0;
    db::setCallHook([&calls] {
        ++calls;
        return std::function<void()>();
    });
    const auto unhook = qScopeGuard([] { db::setCallHook({}); });
    int withPhotos = 0;
    for (int row : {0, 3, 6, 9, 299, 300}) {
        SCOPED_TRACE(row);
        const bool hasPhoto = numbers[size_t(row)] % 3 == 0;
        withPhotos += hasPhoto;
        EXPECT_EQ(q.bytes(row, foto), hasPhoto ? photoOf(numbers[size_t(row)]) : QByteArray());
    }
    ASSERT_GT(withPhotos, 0);
    EXPECT_LE(calls, withPhotos + 3) << "attaching and preparing aside, one call a photograph";
    q.refresh();
    EXPECT_EQ(visitorNumber(q, 0), numbers[0]);
}

// Read committed keeps no old row version alive: a visitor saved again after the row
// was fetched, its old version collected, used to fail with "BLOB not found".
TEST_P(QueryFetch, APhotographStoredAnewSinceTheFetchReadsAsItIsNow)
{
    addVisitors(1);
    db::Query& q = byName();
    const QString replaced =
        QStringLiteral("UPDATE VISITANTES SET FOTO = CAST(LPAD('', 20000, 'K') AS BLOB SUB_TYPE "
                       "0) WHERE CPF = 'V000'");
    database->exec(replaced);
    database->exec(QStringLiteral("UPDATE VISITANTES SET NOME = NOME WHERE CPF = 'V000'"));
    database->exec(QStringLiteral("SELECT * FROM VISITANTES")); // collects the old versions
    EXPECT_EQ(q.bytes(0, q.columnIndex(QStringLiteral("FOTO"))), QByteArray(20000, 'K'));

    // The row left the query's result since (as a visit whose badge was returned leaves
    // the open badges): it is still that visitor, whose photograph it reads. Matching
    // the row's values again used to fail the report here.
    db::Query& again = byName();
    database->exec(QStringLiteral("UPDATE VISITANTES SET NOME = 'OUTRO', FOTO = CAST(LPAD('', 20000, 'L') "
                                  "AS BLOB SUB_TYPE 0) WHERE CPF = 'V000'"));
    database->exec(QStringLiteral("UPDATE VISITANTES SET NOME = NOME WHERE CPF = 'V000'"));
    database->exec(QStringLiteral("SELECT * FROM VISITANTES"));
    EXPECT_EQ(again.bytes(0, again.columnIndex(QStringLiteral("FOTO"))), QByteArray(20000, 'L'));
    again.releaseRowsBefore(1);
    dm->FDConn.close();
    EXPECT_EQ(again.bytes(0, again.columnIndex(QStringLiteral("FOTO"))), QByteArray(20000, 'L'));

    // A visitor gone altogether has no photograph to give: an error, not a blank.
    database->exec(QStringLiteral("UPDATE VISITANTES SET NOME = 'NOME 0' WHERE CPF = 'V000'"));
    db::Query& gone = byName();
    database->exec(QStringLiteral("DELETE FROM VISITANTES WHERE CPF = 'V000'"));
    dm->FDConn.close();
    EXPECT_THROW(gone.bytes(0, gone.columnIndex(QStringLiteral("FOTO"))), db::DatabaseError);
}

INSTANTIATE_BOTH_PATHS(QueryFetch);

} // namespace
