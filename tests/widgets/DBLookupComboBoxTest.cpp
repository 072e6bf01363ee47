#include "widgets/DBLookupComboBox.h"
#include "tests/common/DmFixture.h"
#include "tests/common/RecordingMessages.h"
#include "tests/common/TestServer.h"
#include "widgets/DBGrid.h"

#include <QTest>

#include <utility>

namespace {

// Brings the test run's server back however the test ends, for the tests after it.
struct ServerBack
{
    ~ServerBack()
    {
        if (down)
            TestServer::start();
    }
    bool down = false;
};

// The list's second batch used to throw out of the model's reset: the error crossed Qt's
// signal machinery, the model stayed "resetting" and the list "updating", so the locality
// list stayed short and deaf to the guard for the rest of the run.
TEST(LocalityList, AServerLostMidListIsReportedOnceAndTheListIsReadAgainWhenOpened)
{
    REQUIRE_FIREBIRD_SERVER();
    TestDatabase database(TestDatabase::Where::Server);
    TDM dm;
    dm.FDConn.setParams(database.params());
    constexpr int kRows = 6 + 50000; // far more than a batch, and than the server sends ahead
    database.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN "
                                 "WHILE (I < 50000) DO BEGIN "
                                 "INSERT INTO LOCALIDADES (ID, LOCALIDADE) VALUES (100 + :I, 'SALA ' || :I); "
                                 "I = I + 1; END END"));
    RecordingMessages messages;
    DBLookupComboBox list;
    list.setListSource(&dm.DS_Localidades, QStringLiteral("LOCALIDADE"), QStringLiteral("ID"));
    ServerBack server;
    bool killed = false;
    QObject::connect(&dm.DS_Localidades, &QAbstractItemModel::modelAboutToBeReset, &list, [&] {
        if (std::exchange(killed, true))
            return;
        TestServer::kill(); // right after the first batch came in
        server.down = true;
    });

    ASSERT_NO_THROW(dm.qryLocalidades.open());
    ASSERT_TRUE(server.down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.shown().empty(); }));
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::StandardError);
    EXPECT_GE(list.count(), db::Query::kDefaultBatchSize);
    EXPECT_LT(list.count(), kRows);
    EXPECT_FALSE(dm.DS_Localidades.canFetchMore({}));

    // The guard can still choose from what the list shows.
    list.setCurrentIndex(3);
    const QVariant chosen = list.itemData(3);
    EXPECT_EQ(list.keyValue(), chosen);

    // Opened while the server is still away: one more box for this new failure, and the
    // list is empty, but it is not given up on.
    list.showPopup();
    list.hidePopup();
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages.shown().size() == 2; }));
    EXPECT_EQ(list.count(), 0);

    // Once the server is back, opening the list reads it whole.
    TestServer::start();
    server.down = false;
    list.showPopup();
    EXPECT_EQ(list.count(), kRows);
    list.hidePopup();
    QTest::qWait(100);
    EXPECT_EQ(messages.shown().size(), 2u) << messages.texts().join('|').toStdString();
    EXPECT_EQ(list.keyValue(), chosen); // the chosen key survives the rereading
    EXPECT_EQ(list.itemData(list.currentIndex()), chosen);
}

// A grid asks for more rows from its layout as it scrolls; the fetch that met the lost
// server used to throw into the view.
TEST(LocalityList, AGridScrollingIntoALostServerKeepsItsRowsAndReportsOnce)
{
    REQUIRE_FIREBIRD_SERVER();
    TestDatabase database(TestDatabase::Where::Server);
    TDM dm;
    dm.FDConn.setParams(database.params());
    database.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN "
                                 "WHILE (I < 50000) DO BEGIN "
                                 "INSERT INTO LOCALIDADES (ID, LOCALIDADE) VALUES (100 + :I, 'SALA ' || :I); "
                                 "I = I + 1; END END"));
    RecordingMessages messages;
    DBGrid grid;
    grid.resize(400, 300);
    grid.setDataSource(&dm.DS_Localidades);
    dm.qryLocalidades.open();
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const int fetched = grid.model()->rowCount();
    ASSERT_LT(fetched, 50006);

    ServerBack server;
    TestServer::kill();
    server.down = true;
    for (int i = 0; i < 20 && grid.model()->rowCount() < 50006; ++i) {
        grid.scrollToBottom();
        QTest::qWait(20);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.shown().empty(); }));
    QTest::qWait(100);
    ASSERT_EQ(messages.shown().size(), 1u) << messages.texts().join('|').toStdString();
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::StandardError);
    EXPECT_GE(grid.model()->rowCount(), fetched);
    EXPECT_LT(grid.model()->rowCount(), 50006);
    EXPECT_EQ(grid.model()->index(0, 0).data().toString(), dm.qryLocalidades.value(0, 0).toString());
}

} // namespace
