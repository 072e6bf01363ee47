/*
 * Shared test base for the search windows: it stores visitors through the visitor stored procedure
 * and reads, finds and clicks rows of a DBGrid by field name. storeVisitor maps each Visitor field
 * onto a procedure parameter. cell, listed and rowOf read the grid's model, while clickRow,
 * doubleClickRow and expectReadOnly drive its viewport and keyboard through QTest. Message boxes
 * shown during a test are recorded in messages so the tests can inspect them.
 */
#pragma once

#include "data/TDM.h"
#include "imaging/Jpeg.h"
#include "tests/common/DmFixture.h"
#include "tests/common/RecordingMessages.h"
#include "tests/common/StoredVisits.h"
#include "widgets/DBGrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QStringList>
#include <QTest>

#include <algorithm>

// Encodes a 16x12 image filled with one colour, so that two colours give two JPEG byte arrays a
// test can compare with what a photo box holds.
inline QByteArray jpegOf(Qt::GlobalColor colour)
{
    QImage image(16, 12, QImage::Format_RGB888);
    image.fill(colour);
    return Jpeg::encode(image);
}

struct Visitor
{
    QString cpf;
    QString nome;
    QVariant empresa; // null: no company
    QByteArray foto;  // empty: no photograph
    // Fields after foto keep these defaults unless an initializer lists them, as the name search's
    // visitor 111 does for visitado and telefone.
    QString visitado = QStringLiteral("CARLOS");
    QString telefone = QStringLiteral("(11) 5555-0000");
    QString rg = QStringLiteral("RG1");
    int local = 1;
};

// A fresh database and data module per test, every message box recorded.
class SearchFixture : public DmFixture
{
protected:
    void storeVisitor(const Visitor& v)
    {
        // TIPO is fixed at 0, and an empty photograph goes in as a null QVariant rather than as an
        // empty byte array.
        stored::callVisitorProc(dm->SP_INS_UDP_VISITANTES,
                                {{"CPF", v.cpf},
                                 {"NOME", v.nome},
                                 {"EMPRESA", v.empresa},
                                 {"TELEFONE", v.telefone},
                                 {"RG", v.rg},
                                 {"ID_LOCAL_VISITADO", v.local},
                                 {"VISITADO", v.visitado},
                                 {"TIPO", 0},
                                 {"FOTO", v.foto.isEmpty() ? QVariant() : QVariant(v.foto)}});
    }

    static QString cell(const DBGrid* grid, int row, const char* field)
    {
        // The column is found by field name through gridColumn, so the helpers do not depend on
        // column order, and the value is compared as text.
        return grid->model()->index(row, grid->gridColumn(QString::fromLatin1(field))).data().toString();
    }
    // The listed visitors' documents, sorted: the searches keep the database's order.
    static QStringList listed(const DBGrid* grid, const char* field = "CPF")
    {
        QStringList values;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            values << cell(grid, r, field);
        std::sort(values.begin(), values.end());
        return values;
    }
    static int rowOf(const DBGrid* grid, const QString& cpf)
    {
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            if (cell(grid, r, "CPF") == cpf)
                return r;
        }
        // -1 when no row carries that CPF.
        return -1;
    }
    static QPoint cellCentre(const DBGrid* grid, int row, int column = 1)
    {
        // Column 1 by default, so the point lies inside a data cell of the row.
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    static void clickRow(DBGrid* grid, int row)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, row));
    }
    static void doubleClickRow(DBGrid* grid, int row)
    {
        const QPoint at = cellCentre(grid, row);
        // A single click at the same point comes first, so the row has been clicked before the
        // double click reaches the grid.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    }
    // A cell is refused an edit: neither F2 nor typing opens an editor or changes it.
    static void expectReadOnly(DBGrid* grid)
    {
        ASSERT_GT(grid->model()->rowCount(), 0);
        const QModelIndex index = grid->model()->index(0, 1);
        const QString before = index.data().toString();
        // The model flag is checked first, then the keyboard path: neither F2 nor typed text may
        // open an editor, which would take focus from the grid, or change the cell text.
        EXPECT_FALSE(grid->model()->flags(index) & Qt::ItemIsEditable);
        grid->setFocus();
        grid->setCurrentIndex(index);
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClicks(grid, "ZZ");
        EXPECT_EQ(QApplication::focusWidget(), grid);
        EXPECT_EQ(grid->model()->index(0, 1).data().toString(), before);
    }

    RecordingMessages messages;
};
