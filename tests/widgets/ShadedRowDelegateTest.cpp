/*
 * Checks that the delegate paints rows 1 and 3 (0-based) with kShade and leaves the others at the
 * palette's Base colour. Selection overrides the shade, and rows picked by the setAlert predicate
 * take kAlert over the alternate shade. Each check grabs the viewport and samples a pixel near the
 * right edge of a cell.
 */
#include "widgets/ShadedRowDelegate.h"

#include <QStandardItemModel>
#include <QTableView>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Renders a plain table and reads the colour at the right end of each row's cell, away
// from the text; the text itself must still show over the shade.
TEST(ShadedRowDelegate, ShadesEvenRowsButNotSelectedCells)
{
    // The wide "MMMM" text makes sure dark glyph pixels exist in the left part of each cell.
    QStandardItemModel model(5, 1);
    for (int r = 0; r < model.rowCount(); ++r)
        model.setItem(r, new QStandardItem(QStringLiteral("MMMM")));
    QTableView view;
    // The view is the delegate's parent, so the delegate is freed with the view.
    view.setItemDelegate(new ShadedRowDelegate(&view));
    view.setModel(&model);
    // A 200 px column keeps the sample at cell.right() - 4 clear of the text, so it reads only the
    // background.
    view.setColumnWidth(0, 200);
    view.resize(260, 240);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    // Row 3 is one the delegate would shade, so this checks that selection wins over the shade.
    view.selectRow(3);
    view.show();

    const QImage shot = view.viewport()->grab().toImage();
    const auto colourOfRow = [&](int row) {
        const QRect cell = view.visualRect(model.index(row, 0));
        return shot.pixelColor(cell.right() - 4, cell.center().y());
    };
    const QColor base = view.palette().color(QPalette::Base);
    EXPECT_EQ(colourOfRow(0), base);
    // Rows 1 and 3 are the shaded ones, but row 3 is selected, so only row 1 is expected to show
    // kShade.
    EXPECT_EQ(colourOfRow(1), ShadedRowDelegate::kShade);
    EXPECT_EQ(colourOfRow(2), base);
    EXPECT_NE(colourOfRow(3), ShadedRowDelegate::kShade); // the 4th row, selected
    // Differing from both Base and kShade means the selection highlight is drawn there.
    EXPECT_NE(colourOfRow(3), base);
    EXPECT_EQ(colourOfRow(4), base);

    // Some pixel of the shaded row's text is darker than both backgrounds.
    const QRect text = view.visualRect(model.index(1, 0)).adjusted(0, 0, -120, 0);
    int darkest = 255;
    for (int y = text.top(); y <= text.bottom(); ++y) {
        for (int x = text.left(); x <= text.right(); ++x)
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    }
    // A grey value below 128 shows the text was drawn over the shade, not hidden under it.
    EXPECT_LT(darkest, 128);
}

TEST(ShadedRowDelegate, RowsSingledOutTakeTheAlertShadeOverTheAlternateOne)
{
    // A second column checks that the alert colour covers the whole row, not one cell.
    QStandardItemModel model(5, 2);
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("MM")));
    QTableView view;
    auto* delegate = new ShadedRowDelegate(&view);
    // Row 1 would also get the alternate shade, so it tests precedence. Row 2 is normally
    // unshaded, and row 4 is selected.
    delegate->setAlert([](int row) { return row == 1 || row == 2 || row == 4; });
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.resize(300, 240);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.selectRow(4);
    view.show();

    const QImage shot = view.viewport()->grab().toImage();
    const auto colour = [&](int row, int column) {
        const QRect cell = view.visualRect(model.index(row, column));
        return shot.pixelColor(cell.right() - 4, cell.center().y());
    };
    const QColor base = view.palette().color(QPalette::Base);
    for (int column : {0, 1}) {
        EXPECT_EQ(colour(0, column), base);
        EXPECT_EQ(colour(1, column), ShadedRowDelegate::kAlert); // an even row singled out
        EXPECT_EQ(colour(2, column), ShadedRowDelegate::kAlert);
        // Row 3 is not singled out, so it keeps the alternate shade.
        EXPECT_EQ(colour(3, column), ShadedRowDelegate::kShade);
        // Selection takes precedence over the alert shade too.
        EXPECT_NE(colour(4, column), ShadedRowDelegate::kAlert); // selected shows as selected
    }
}

} // namespace
