/*
 * Drives a DBGrid bound to the fixture's localities query and checks three things: which columns
 * it shows, with their titles and widths; that its current row follows the query's current row and
 * the other way round; and that it shows rows the query fetches after opening. SetUp binds the
 * grid before the query opens and then shows the window. The cell and title helpers read through
 * the grid's model as display text.
 */
#include "widgets/DBGrid.h"

#include "tests/common/DmFixture.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTest>

namespace {

class DBGridTest : public DmFixture
{
protected:
    void SetUp() override
    {
        DmFixture::SetUp();
        grid.resize(500, 300);
        grid.setDataSource(&dm->DS_Localidades);
        dm->qryLocalidades.open();
        grid.show();
        // The wait makes the window exposed, so view geometry such as visual rectangles, column
        // widths and scrolling is real for the tests that click and scroll.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    QString cell(int row, int column) const { return grid.model()->index(row, column).data().toString(); }
    QString title(int column) const { return grid.model()->headerData(column, Qt::Horizontal).toString(); }

    DBGrid grid;
};

TEST_F(DBGridTest, ShowsTheChosenColumnsInOrderWithTitlesAndWidths)
{
    // The tester checks the model's consistency at every change for the rest of the test, and a
    // breach aborts the test.
    QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With no columns chosen every column shows under its name.
    ASSERT_EQ(grid.model()->columnCount(), 2);
    EXPECT_EQ(title(0), QStringLiteral("ID"));

    // The field the query lacks is dropped, which leaves two columns. ID's empty title falls back
    // to its field name, and its zero width still yields a visible column.
    grid.setColumns({{QStringLiteral("LOCALIDADE"), QStringLiteral("LOCAL"), 150},
                     {QStringLiteral("NAO_EXISTE"), QStringLiteral("X"), 40},
                     {QStringLiteral("ID"), QString(), 0}});
    ASSERT_EQ(grid.model()->columnCount(), 2);
    EXPECT_EQ(title(0), QStringLiteral("LOCAL"));
    EXPECT_EQ(title(1), QStringLiteral("ID"));
    EXPECT_EQ(cell(0, 0), QStringLiteral("ADMINISTRAÇÃO"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("1"));
    // Lookup by field name ignores case and gives the position after reordering. An unknown or
    // dropped field gives -1.
    EXPECT_EQ(grid.gridColumn(QStringLiteral("id")), 1);
    EXPECT_EQ(grid.gridColumn(QStringLiteral("NAO_EXISTE")), -1);
    EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);

    // Every reopen resets the view's sections; the widths must come back.
    dm->qryLocalidades.close();
    dm->qryLocalidades.open();
    EXPECT_EQ(grid.columnWidth(0), 150);
    // The zero width comes back as some positive width, not as a hidden column.
    EXPECT_GT(grid.columnWidth(1), 0);
    EXPECT_EQ(grid.model()->rowCount(), 6);
}

TEST_F(DBGridTest, FollowsTheQueryCurrentRowBothWays)
{
    db::Query& query = dm->qryLocalidades;
    EXPECT_EQ(grid.currentIndex().row(), 0);

    // From query to grid: moving the query's row moves the grid's current index and selects that
    // whole row.
    query.setCurrentRow(4);
    EXPECT_EQ(grid.currentIndex().row(), 4);
    EXPECT_TRUE(grid.selectionModel()->isRowSelected(4, {}));

    // From grid to query: a click on a cell of row 2 makes that row the query's current row.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      grid.visualRect(grid.model()->index(2, 1)).center());
    EXPECT_EQ(query.currentRow(), 2);
    EXPECT_EQ(cell(grid.currentIndex().row(), 1), QStringLiteral("MANUTENÇÃO"));

    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(query.currentRow(), 3);

    // A refresh goes back to the first row. Closing the query leaves no current index and no rows.
    query.refresh();
    EXPECT_EQ(grid.currentIndex().row(), 0);
    query.close();
    EXPECT_FALSE(grid.currentIndex().isValid());
    EXPECT_EQ(grid.model()->rowCount(), 0);
}

// Rows the query fetches after it opened reach the view: a current row beyond them,
// and scrolling to the end.
TEST_F(DBGridTest, ShowsRowsTheQueryFetchesLater)
{
    QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    db::Query& query = dm->qryLocalidades;
    query.close();
    // With batches of two, the freshly opened query holds fewer than the six rows, so row 3
    // appears only once another batch is fetched.
    query.setBatchSize(2);
    query.open();
    query.setCurrentRow(3);
    EXPECT_EQ(grid.currentIndex().row(), 3);
    // At least four rows, since fetching to reach row 3 may bring more.
    EXPECT_GE(grid.verticalHeader()->count(), 4);
    EXPECT_EQ(cell(3, 1), query.value(3, 1).toString());

    grid.resize(500, 60); // room for a row or two: the rest comes by scrolling
    query.refresh();
    // Each round scrolls to the end and runs events so the view asks for the next batch. Six
    // rounds are plenty, because six rows in batches of two need at most three fetches.
    for (int i = 0; i < 6 && query.canFetchMore(); ++i) {
        grid.scrollToBottom();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(query.canFetchMore());
    EXPECT_EQ(grid.verticalHeader()->count(), 6);
    EXPECT_EQ(cell(5, 1), query.value(5, 1).toString());
}

} // namespace
