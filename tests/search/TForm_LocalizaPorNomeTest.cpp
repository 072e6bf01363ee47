/*
 * Tests the name search window and the company search form, which is held through the same
 * TForm_LocalizaPorNome pointer. Six visitors are stored with a mix of photographs, a null company
 * and names that share letters, so patterns typed into Localiza and run by btProcurar pick known
 * subsets. Each open() replaces any earlier window, sets the matching global form pointer, finds
 * the widgets by object name and spies on lookUpVisitor. lookedUp() turns the signal's emissions
 * into the CPFs that were asked for.
 */
#include "search/TForm_LocalizaPorNome.h"
#include "search/TForm_LocalizaPorEmpresa.h"

#include "tests/search/SearchFixture.h"
#include "widgets/MaskedDateEdit.h"
#include "widgets/PhotoBox.h"
#include "widgets/ShadedRowDelegate.h"

#include <QAccessible>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// Two distinct photographs, so a test can tell whether the picture changed.
const QByteArray kRed = jpegOf(Qt::red);
const QByteArray kBlue = jpegOf(Qt::blue);

// Name and company searches share the window; each test opens the one it needs.
class SearchWindow : public SearchFixture
{
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        // 111 also sets visitado and telefone, so its label shows telephone 1111 instead of the
        // default.
        storeVisitor({QStringLiteral("111"), QStringLiteral("ANA SILVA"), QStringLiteral("ACME"), kRed,
                      QStringLiteral("CARLOS"), QStringLiteral("1111")});
        storeVisitor({QStringLiteral("222"), QStringLiteral("SILVANO REIS"), QStringLiteral("BETA"), {}});
        // 333 has no company, which the company search must leave out.
        storeVisitor({QStringLiteral("333"), QStringLiteral("JOSE DA SILVA"), QVariant(), kBlue});
        storeVisitor(
            {QStringLiteral("444"), QStringLiteral("MARIA SOUZA"), QStringLiteral("ACME FILIAL"), {}});
        storeVisitor({QStringLiteral("555"), QStringLiteral("SILVIA"), QStringLiteral("GAMA"), {}});
        storeVisitor({QStringLiteral("666"), QStringLiteral("PEDRO"), QStringLiteral("DELTA"), {}});
    }
    void TearDown() override
    {
        // The window goes before the base teardown, as in the badge tests.
        delete window.data();
        SearchFixture::TearDown();
    }

    // As the main window opens them, but without a modal loop.
    template <typename Form> void open(Form*& reference)
    {
        delete window.data();
        // Form is the name or the company form; either must convert to TForm_LocalizaPorNome* for
        // the QPointer, and reference is the matching global pointer.
        auto* form = new Form();
        reference = form;
        window = form;
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        grid = get<DBGrid>("DBGrid1");
        localiza = get<QLineEdit>("Localiza");
        nome = get<QLabel>("lblNome");
        foto = get<PhotoBox>("Foto");
        // A new spy for each window, since the previous one watched an object that has been
        // deleted.
        spy = std::make_unique<QSignalSpy>(window.data(), &TForm_LocalizaPorNome::lookUpVisitor);
    }
    void openByName() { open(Form_LocalizaPorNome); }
    void openByCompany() { open(Form_LocalizaPorEmpresa); }

    template <typename T> T* get(const char* name) const
    {
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void search(const QString& text)
    {
        QTest::mouseClick(localiza, Qt::LeftButton);
        localiza->selectAll();
        QTest::keyClick(localiza, Qt::Key_Delete);
        // The text is typed exactly, case and blanks included, so any upper-casing is left to the
        // window.
        QTest::keyClicks(localiza, text);
        QTest::mouseClick(get<QPushButton>("btProcurar"), Qt::LeftButton);
    }
    QStringList lookedUp() const
    {
        QStringList keys;
        for (const QList<QVariant>& call : *spy)
            keys << call.at(0).toString();
        return keys;
    }

    QPointer<TForm_LocalizaPorNome> window;
    DBGrid* grid = nullptr;
    QLineEdit* localiza = nullptr;
    QLabel* nome = nullptr;
    PhotoBox* foto = nullptr;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(SearchWindow, NameWindowShowsItsControlsAndTheMonthInTheDateFields)
{
    openByName();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Localizar por Nome"));
    EXPECT_EQ(window->size(), QSize(875, 475));
    EXPECT_EQ(get<QLabel>("Label1")->text(), QStringLiteral("Digite o Nome a procurar:"));
    EXPECT_EQ(get<QLabel>("Label1")->pos(), QPoint(16, 8));
    EXPECT_EQ(localiza->geometry(), QRect(16, 24, 193, 21));
    EXPECT_EQ(localiza->maxLength(), 30);
    EXPECT_EQ(get<QPushButton>("btProcurar")->geometry(), QRect(213, 23, 75, 23));
    EXPECT_EQ(get<QPushButton>("btProcurar")->text(), QStringLiteral("Procurar"));
    EXPECT_EQ(grid->geometry(), QRect(8, 88, 569, 305));
    EXPECT_EQ(get<QLabel>("Label5")->pos(), QPoint(8, 417));
    EXPECT_EQ(get<QPushButton>("btFechar")->text(), QStringLiteral("&Fechar"));
    EXPECT_FALSE(get<QPushButton>("btFichaVisitante")->isVisible());

    // Before any row is clicked, the label is a single dot in 12-point navy.
    EXPECT_EQ(nome->text(), QStringLiteral("."));
    EXPECT_EQ(nome->font().pointSize(), 12);
    EXPECT_EQ(nome->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_TRUE(foto->isEmpty());
    EXPECT_TRUE(localiza->text().isEmpty());

    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    // The date fields start at the first and last day of the current month, e.g. 01/04/yyyy and
    // 30/04/yyyy in April.
    EXPECT_EQ(get<MaskedDateEdit>("mskDataInicial")->maskedText(),
              first.toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(get<MaskedDateEdit>("mskDataFinal")->maskedText(),
              QDate(today.year(), today.month(), today.daysInMonth()).toString(QStringLiteral("dd/MM/yyyy")));

    // Before any search the grid is empty and clicks on it do nothing.
    EXPECT_EQ(grid->model()->rowCount(), 0);
    // Point (20, 5) is near the top of the viewport, where a first row would be.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(nome->text(), QStringLiteral("."));
    EXPECT_TRUE(spy->isEmpty());

    // The search field is announced by its prompt.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(localiza)->text(QAccessible::Name),
              QStringLiteral("Digite o Nome a procurar:"));
}

TEST_F(SearchWindow, NamePatternCases)
{
    openByName();
    // Matching is on any part of the name: "SILV_" adds SILVIA because SILVI is SILV plus one
    // character, while plain "SILVA" does not occur in SILVIA.
    const struct
    {
        const char* typed;
        QStringList found;
    } cases[] = {
        {"", {"111", "222", "333", "444", "555", "666"}},
        {"SILVA", {"111", "222", "333"}},        // start, middle and end of a name
        {"silva", {"111", "222", "333"}},        // typed letters turn upper case
        {"DA S", {"333"}},                       // blanks are part of the text
        {"SILV_", {"111", "222", "333", "555"}}, // "_" is any one character
        {"S%ZA", {"444"}},                       // "%" is any run of characters
        {"XYZ", {}},
    };
    for (const auto& c : cases) {
        search(QString::fromLatin1(c.typed));
        EXPECT_EQ(listed(grid), c.found) << c.typed;
    }
    EXPECT_TRUE(messages.shown().empty());
    // Typing alone searches nothing, nor does Enter in the field.
    QTest::keyClicks(localiza, "PEDRO");
    QTest::keyClick(localiza, Qt::Key_Return);
    EXPECT_TRUE(listed(grid).isEmpty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SearchWindow, ClickShowsPhotoAndLabelAndKeepsThePhotoForAVisitorWithout)
{
    openByName();
    search(QStringLiteral("SILVA"));
    clickRow(grid, rowOf(grid, QStringLiteral("111")));
    // The label joins four fields, with two blanks between them.
    EXPECT_EQ(nome->text(),
              QStringLiteral("Nome: ANA SILVA  Empresa: ACME  Visitado: CARLOS  Telefone: 1111"));
    EXPECT_EQ(foto->jpegBytes(), kRed);

    clickRow(grid, rowOf(grid, QStringLiteral("222")));
    EXPECT_EQ(
        nome->text(),
        QStringLiteral("Nome: SILVANO REIS  Empresa: BETA  Visitado: CARLOS  Telefone: (11) 5555-0000"));
    // 222 has no photograph, so 111's red one stays.
    EXPECT_EQ(foto->jpegBytes(), kRed);

    clickRow(grid, rowOf(grid, QStringLiteral("333")));
    // A null company prints as nothing after "Empresa:".
    EXPECT_EQ(nome->text(),
              QStringLiteral("Nome: JOSE DA SILVA  Empresa:   Visitado: CARLOS  Telefone: (11) 5555-0000"));
    EXPECT_EQ(foto->jpegBytes(), kBlue);
    // Single clicks never ask for the visitor.
    EXPECT_TRUE(spy->isEmpty());

    // An empty result shows one blank row: a click on it gives the bare separators and
    // keeps the picture; a double click hands an empty key over.
    search(QStringLiteral("XYZ"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(nome->text(), QStringLiteral("Nome:   Empresa:   Visitado:   Telefone: "));
    EXPECT_EQ(foto->jpegBytes(), kBlue);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(lookedUp(), QStringList{QString()});
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(SearchWindow, DoubleClickAsksForTheVisitorOnceAndTheWindowStays)
{
    openByName();
    search(QStringLiteral("SOUZA"));
    doubleClickRow(grid, 0);
    // Exactly one emission for the double click, carrying the row's CPF.
    EXPECT_EQ(lookedUp(), QStringList{QStringLiteral("444")});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Form_LocalizaPorNome, window.data());

    // Enter on the current row does the same, for a guard at the keyboard.
    spy->clear();
    search(QStringLiteral("PEDRO"));
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    // Enter on the current row emits for it and refreshes the label as a click would.
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(lookedUp(), QStringList{QStringLiteral("666")});
    EXPECT_TRUE(nome->text().startsWith(QStringLiteral("Nome: PEDRO  Empresa: DELTA")));
}

TEST_F(SearchWindow, GridRefusesEditsAndShadesEvenRows)
{
    openByName();
    search(QString());
    ASSERT_EQ(grid->model()->rowCount(), 6);
    expectReadOnly(grid);

    // Row 4 selected: rows 2 and 6 light blue, row 4 in the selection colours, odd rows plain.
    grid->setCurrentIndex(grid->model()->index(3, 0));
    // Row index 3 (record 4) has just been made current; the grab captures the rows as they are
    // painted.
    const QImage shot = grid->viewport()->grab().toImage();
    for (int row = 0; row < 6; ++row) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        // Sampled 3 pixels in from the cell's right edge at mid-height, so rows 1 and 5 match
        // kShade while the selected row 3 does not.
        const QColor background = shot.pixelColor(cell.right() - 3, cell.center().y());
        const bool shaded = background == ShadedRowDelegate::kShade;
        EXPECT_EQ(shaded, row == 1 || row == 5) << "record " << row + 1;
    }
}

TEST_F(SearchWindow, GridExposesItsCellsToAScreenReader)
{
    openByName();
    search(QStringLiteral("SOUZA"));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_FALSE(table->text(QAccessible::Name).isEmpty());
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->tableInterface()->rowCount(), 1);
    // Column 1 is NOME, so the cell's accessible name is the visitor's name.
    QAccessibleInterface* cell = table->tableInterface()->cellAt(0, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("MARIA SOUZA"));
}

TEST_F(SearchWindow, ResultOutlivesTheWindowButNotItsTextLabelOrPicture)
{
    openByName();
    search(QStringLiteral("SILVA"));
    clickRow(grid, rowOf(grid, QStringLiteral("111")));
    window->close();
    EXPECT_EQ(Form_LocalizaPorNome, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));

    openByName();
    // The SILVA result survives; the search text, the label and the photo do not.
    EXPECT_EQ(listed(grid), (QStringList{"111", "222", "333"}));
    EXPECT_TRUE(localiza->text().isEmpty());
    EXPECT_EQ(nome->text(), QStringLiteral("."));
    EXPECT_TRUE(foto->isEmpty());
}

TEST_F(SearchWindow, CompanyWindowMovesItsControlsAndNarrowsTwoColumns)
{
    openByCompany();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Localiza por Empresa"));
    EXPECT_EQ(get<QLabel>("Label1")->text(), QStringLiteral("Digite o Nome a procurar:"));
    // The company form puts Label1, Localiza and btProcurar 16 pixels lower than the name window
    // does.
    EXPECT_EQ(get<QLabel>("Label1")->pos(), QPoint(16, 24));
    EXPECT_EQ(localiza->pos(), QPoint(16, 40));
    EXPECT_EQ(get<QPushButton>("btProcurar")->pos(), QPoint(213, 39));
    EXPECT_EQ(get<QLabel>("Label5")->pos(), QPoint(8, 418));
    EXPECT_EQ(get<QLabel>("Label2")->pos(), QPoint(8, 400));

    search(QStringLiteral("ACME"));
    const QStringList titles{"CPF", "NOME", "EMPRESA", "VISITADO", "TELEFONE", "URL_FOTO"};
    ASSERT_EQ(grid->model()->columnCount(), titles.size());
    for (int c = 0; c < titles.size(); ++c)
        EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(), titles.at(c));
    // Columns 0 to 2 keep the name window's widths; TELEFONE and URL_FOTO narrow to 64.
    EXPECT_EQ(grid->columnWidth(0), 100);
    EXPECT_EQ(grid->columnWidth(1), 240);
    EXPECT_EQ(grid->columnWidth(2), 240);
    EXPECT_EQ(grid->columnWidth(4), 64);
    EXPECT_EQ(grid->columnWidth(5), 64);
}

TEST_F(SearchWindow, NameWindowColumnsKeepTheirWidths)
{
    openByName();
    search(QStringLiteral("SILVA"));
    EXPECT_EQ(grid->columnWidth(0), 100);
    EXPECT_EQ(grid->columnWidth(1), 240);
    EXPECT_EQ(grid->columnWidth(2), 240);
    // In the name window, column 4 keeps a width other than the company form's 64.
    EXPECT_NE(grid->columnWidth(4), 64);
}

TEST_F(SearchWindow, CompanySearchNeverListsANullCompanyAndLeavesTheNameResult)
{
    openByName();
    search(QStringLiteral("SILVA"));
    window->close();

    openByCompany();
    EXPECT_EQ(Form_LocalizaPorNome, nullptr);
    EXPECT_EQ(Form_LocalizaPorEmpresa, window.data());
    EXPECT_EQ(grid->model()->rowCount(), 0); // no company search yet in this run
    search(QString());
    // An empty pattern lists every visitor with a company, so only 333 is missing.
    EXPECT_EQ(listed(grid), (QStringList{"111", "222", "444", "555", "666"}));
    search(QStringLiteral("ACME"));
    EXPECT_EQ(listed(grid), (QStringList{"111", "444"}));
    // ACME also matches as part of ACME FILIAL.
    EXPECT_EQ(listed(grid, "EMPRESA"), (QStringList{"ACME", "ACME FILIAL"}));

    clickRow(grid, rowOf(grid, QStringLiteral("111")));
    EXPECT_EQ(foto->jpegBytes(), kRed);
    doubleClickRow(grid, rowOf(grid, QStringLiteral("444")));
    EXPECT_EQ(lookedUp(), QStringList{QStringLiteral("444")});
    // The name query still holds its three SILVA rows after the company searches.
    EXPECT_EQ(dm->qryLocalizaPorNome.recordCount(), 3);

    window->close();
    EXPECT_EQ(Form_LocalizaPorEmpresa, nullptr);
    openByName();
    // Each form, when reopened, shows its own last result.
    EXPECT_EQ(listed(grid), (QStringList{"111", "222", "333"}));
    openByCompany();
    EXPECT_EQ(listed(grid), (QStringList{"111", "444"}));
}

TEST_F(SearchWindow, DatabaseErrorGoesToTheErrorBoxWithAnEmptyGrid)
{
    openByName();
    search(QStringLiteral("SILVA"));
    // Closing the connection and dropping the database file make the next query fail.
    dm->FDConn.close();
    database.reset(); // the database file is gone
    search(QStringLiteral("ANA"));
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Messages::Kind::StandardError);
    // The failed search leaves the grid empty and the window open.
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
