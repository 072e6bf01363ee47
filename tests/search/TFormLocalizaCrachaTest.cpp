/*
 * Drives the badge search window end to end. A test database gets three visitors and visits on two
 * badges; each test then opens TFormLocalizaCracha, types a badge and a date, and clicks Buscar.
 * Results are read from the window's DBGrid by field name, messages from the recorded boxes, and
 * photographs from the PhotoBox as JPEG bytes. The widgets are found by object name inside open(),
 * so open() must run before any helper that uses grid, cracha, data, buscar or foto.
 */
#include "search/TFormLocalizaCracha.h"

#include "tests/search/SearchFixture.h"
#include "widgets/DatePicker.h"
#include "widgets/MaskedDateEdit.h"
#include "widgets/PhotoBox.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

using Kind = Messages::Kind;

// Information text expected when a search finds no rows.
const QString kNenhum =
    QStringLiteral("Não existe Visitantes que que utilizaram esse crachás/placa no período !!!");
const QByteArray kRed = jpegOf(Qt::red);

// The date the form starts with; one visit is stored on it so that the default search has a row to
// find.
QDate firstOfMonth()
{
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), 1);
}

class BadgeSearch : public SearchFixture
{
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        // Only 111 has a photograph, which lets the photo tests tell a kept picture from a new
        // one.
        storeVisitor({QStringLiteral("111"), QStringLiteral("ANA SILVA"), QStringLiteral("ACME"), kRed});
        storeVisitor({QStringLiteral("222"), QStringLiteral("BRUNO REIS"), QStringLiteral("BETA"), {}});
        storeVisitor({QStringLiteral("333"), QStringLiteral("CELIA MOURA"), QStringLiteral("GAMA"), {}});
        const QDate day(2026, 3, 9);
        // Badge 7 has three visitors on this day and only 111 on the next; badge 1 is used once,
        // on the first of the current month, for 222, a day that can never be the 9th.
        addVisitOn(QStringLiteral("111"), 7, day, QStringLiteral("08:00:00"));
        addVisitOn(QStringLiteral("222"), 7, day, QStringLiteral("09:30:00"));
        addVisitOn(QStringLiteral("333"), 7, day, QStringLiteral("15:45:10"));
        addVisitOn(QStringLiteral("111"), 7, day.addDays(1), QStringLiteral("08:00:00"));
        addVisitOn(QStringLiteral("222"), 1, firstOfMonth(), QStringLiteral("10:00:00"));
    }
    void TearDown() override
    {
        // QPointer yields null once the window is gone, and deleting null does nothing; the window
        // is removed before the base teardown so it does not outlive the per-test data module.
        delete window.data();
        SearchFixture::TearDown();
    }

    void addVisitOn(const QString& cpf, int cracha, const QDate& day, const QString& hora)
    {
        // The date reaches the helper already quoted, e.g. '2026-03-09' with the apostrophes
        // inside the string; place 2 differs from the visitor's own locality 1.
        stored::insertVisit(*database,
                            {.cpf = cpf,
                             .cracha = cracha,
                             .local = 2,
                             .data = QLatin1Char('\'') + day.toString(Qt::ISODate) + QLatin1Char('\''),
                             .hora = hora,
                             .portaria = QStringLiteral("P1"),
                             .visitado = QStringLiteral("DONA ROSA"),
                             .liberadoPor = QStringLiteral("SEU JOAO")});
    }

    void open()
    {
        // Any window from an earlier open() is deleted first, so each call yields a fresh form
        // with its default fields.
        delete window.data();
        window = new TFormLocalizaCracha();
        // The global form pointer is set where the rest of the program looks for it; closing the
        // window is expected to clear it.
        FormLocalizaCracha = window;
        window->show();
        window->activateWindow();
        // The keyboard and focus checks need the window to be active before they start.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        grid = get<DBGrid>("DBGrid1");
        cracha = get<QLineEdit>("txtCracha");
        data = get<DatePicker>("pData");
        buscar = get<QPushButton>("btnBuscar");
        foto = get<PhotoBox>("Foto");
    }
    template <typename T> T* get(const char* name) const
    {
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in void functions; a
        // missing child is reported by its name and null is returned.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void search(const QString& badge, const QDate& day)
    {
        // The field is cleared with select-all and Delete before typing, so earlier text never
        // joins the new badge.
        QTest::mouseClick(cracha, Qt::LeftButton);
        cracha->selectAll();
        QTest::keyClick(cracha, Qt::Key_Delete);
        QTest::keyClicks(cracha, badge.toLatin1().constData());
        // The date is set on the picker directly; only the typing test goes through its edit
        // field.
        data->setDate(day);
        QTest::mouseClick(buscar, Qt::LeftButton);
    }

    QPointer<TFormLocalizaCracha> window;
    DBGrid* grid = nullptr;
    QLineEdit* cracha = nullptr;
    DatePicker* data = nullptr;
    QPushButton* buscar = nullptr;
    PhotoBox* foto = nullptr;
};

TEST_F(BadgeSearch, OpensWithBadgeOneOnTheFirstOfTheMonthAndSearchesThat)
{
    open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Localizar Cracha"));
    EXPECT_EQ(window->size(), QSize(996, 530));
    EXPECT_EQ(get<QLabel>("Label1")->text(), QStringLiteral("Informe o número do Crachá para Localização:"));
    EXPECT_EQ(cracha->geometry(), QRect(262, 34, 59, 21));
    EXPECT_EQ(cracha->maxLength(), 10);
    EXPECT_EQ(data->geometry(), QRect(344, 34, 105, 21));
    EXPECT_EQ(buscar->geometry(), QRect(471, 32, 75, 25));
    EXPECT_EQ(buscar->text(), QStringLiteral("Buscar..."));
    EXPECT_EQ(grid->geometry(), QRect(32, 72, 689, 450));
    EXPECT_EQ(foto->geometry(), QRect(727, 72, 242, 241));
    // Buscar is the window's only push button.
    EXPECT_EQ(window->findChildren<QPushButton*>().size(), 1); // no close button of its own
    EXPECT_EQ(QAccessible::queryAccessibleInterface(cracha)->text(QAccessible::Name),
              QStringLiteral("Informe o número do Crachá para Localização:"));

    // The defaults are badge "001" and the first of this month, and nothing is searched until
    // Buscar is clicked.
    EXPECT_EQ(cracha->text(), QStringLiteral("001"));
    EXPECT_EQ(data->date(), firstOfMonth());
    EXPECT_EQ(data->edit()->maskedText(), firstOfMonth().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(grid->model()->rowCount(), 0);

    QTest::mouseClick(buscar, Qt::LeftButton);
    // "001" is read as badge 1, which finds 222's visit on the first of the month.
    EXPECT_EQ(listed(grid), QStringList{QStringLiteral("222")});
    const QStringList titles{"CPF",         "NOME",         "RG",       "CRACHA",    "DATA_VISITA",
                             "HORA_VISITA", "LIBERADO_POR", "VISITADO", "LOCALIDADE"};
    ASSERT_EQ(grid->model()->columnCount(), titles.size());
    for (int c = 0; c < titles.size(); ++c)
        EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(), titles.at(c));
    EXPECT_EQ(cell(grid, 0, "NOME"), QStringLiteral("BRUNO REIS"));
    // The badge shows as the stored integer, without the typed leading zeros.
    EXPECT_EQ(cell(grid, 0, "CRACHA"), QStringLiteral("1"));
    EXPECT_EQ(cell(grid, 0, "HORA_VISITA"), QStringLiteral("10:00:00"));
    EXPECT_EQ(cell(grid, 0, "LIBERADO_POR"), QStringLiteral("SEU JOAO"));
    EXPECT_EQ(cell(grid, 0, "VISITADO"), QStringLiteral("DONA ROSA"));
    // The locality of the visitor's record, not of the visit.
    EXPECT_EQ(cell(grid, 0, "LOCALIDADE"), QStringLiteral("ADMINISTRAÇÃO"));
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(BadgeSearch, SearchCases)
{
    open();
    const QDate day(2026, 3, 9);
    // Leading zeros give the same badge; the next day holds only 111; two days later, and badge 8,
    // hold nothing and bring up the information box.
    const struct
    {
        const char* badge;
        QDate day;
        QStringList found; // empty: the no-row message
    } cases[] = {
        {"7", day, {"111", "222", "333"}},
        {"0007", day, {"111", "222", "333"}},
        {"7", day.addDays(1), {"111"}},
        {"7", day.addDays(2), {}},
        {"8", day, {}},
    };
    for (const auto& c : cases) {
        // Cleared each round so that one case's messages never count against the next.
        messages.clear();
        search(QString::fromLatin1(c.badge), c.day);
        EXPECT_EQ(listed(grid), c.found) << c.badge << " " << c.day.toString().toStdString();
        if (c.found.isEmpty()) {
            ASSERT_EQ(messages.shown().size(), 1u) << c.badge;
            EXPECT_EQ(messages.shown()[0].kind, Kind::Information);
            EXPECT_EQ(messages.shown()[0].text, kNenhum);
        } else {
            EXPECT_TRUE(messages.shown().empty()) << c.badge;
        }
    }
}

TEST_F(BadgeSearch, TextThatIsNoIntegerIsAConversionErrorWithNothingQueried)
{
    open();
    // An empty field, letters, a number beyond the 32-bit integer range and an inner blank each
    // fail the conversion.
    for (const char* badge : {"", "ABC1234", "9999999999", "1 2"}) {
        // A good search first fills the grid with three rows, so the checks show that a failed
        // conversion empties it and leaves the query closed.
        search(QStringLiteral("7"), QDate(2026, 3, 9));
        ASSERT_EQ(grid->model()->rowCount(), 3);
        messages.clear();
        search(QString::fromLatin1(badge), QDate(2026, 3, 9));
        ASSERT_EQ(messages.shown().size(), 1u) << badge;
        EXPECT_EQ(messages.shown()[0].kind, Kind::StandardError);
        // The typed text is quoted back in the error, e.g. "'1 2' is not a valid integer value".
        EXPECT_EQ(messages.shown()[0].text, QStringLiteral("'%1' is not a valid integer value").arg(badge));
        EXPECT_FALSE(dm->qryBuscaCracha.isOpen()) << badge;
        EXPECT_EQ(grid->model()->rowCount(), 0) << badge;
    }
}

TEST_F(BadgeSearch, EnterMovesOnWithoutSearchingAndTabFollowsTheFocusOrder)
{
    open();
    QTest::mouseClick(cracha, Qt::LeftButton);
    // Return moves focus on to Buscar instead of clicking it.
    QTest::keyClick(cracha, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), buscar);
    EXPECT_FALSE(dm->qryBuscaCracha.isOpen());
    EXPECT_TRUE(messages.shown().empty());

    // With rows in it, the grid still hands Tab on rather than moving between its cells.
    search(QStringLiteral("7"), QDate(2026, 3, 9));
    buscar->setFocus();
    // Focus order checked here: Buscar, then the grid, then the date's edit field.
    QTest::keyClick(buscar, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), data->edit());
}

TEST_F(BadgeSearch, ClickShowsThePhotoAndKeepsItForAVisitorWithout)
{
    open();
    search(QStringLiteral("7"), QDate(2026, 3, 9));
    // 111 has the red photograph and 222 has none, so the red one is still shown after 222 is
    // clicked.
    clickRow(grid, rowOf(grid, QStringLiteral("111")));
    EXPECT_EQ(foto->jpegBytes(), kRed);
    clickRow(grid, rowOf(grid, QStringLiteral("222")));
    EXPECT_EQ(foto->jpegBytes(), kRed);
    // A double click does nothing more.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 0));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(messages.shown().empty());
    expectReadOnly(grid);
}

TEST_F(BadgeSearch, ResultOutlivesTheWindowWhichOpensAfreshEachTime)
{
    open();
    search(QStringLiteral("7"), QDate(2026, 3, 9));
    clickRow(grid, 0);
    window->close();
    // Closing clears the global pointer at once; the object itself goes later, which the QPointer
    // shows by turning null.
    EXPECT_EQ(FormLocalizaCracha, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));

    open();
    // The reopened window lists the last search's rows, while its fields and photo start afresh.
    EXPECT_EQ(listed(grid), (QStringList{"111", "222", "333"}));
    EXPECT_EQ(cracha->text(), QStringLiteral("001"));
    EXPECT_EQ(data->date(), firstOfMonth());
    EXPECT_TRUE(foto->isEmpty());
}

TEST_F(BadgeSearch, TheDateIsTypedAsInEveryOtherWindowAndTheCalendarStays)
{
    // Select-all and "12/12/2026" used to change nothing: the field took digits only
    // section by section.
    open();
    // Badge 7 is set so that the typed date alone decides what is found.
    cracha->setText(QStringLiteral("7"));
    MaskedDateEdit* edit = data->edit();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name),
              QStringLiteral("Data da visita"));
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Typed over the selection, slashes included, giving 2026-03-09 and its three visitors.
    QTest::keyClicks(edit, "09/03/2026");
    QTest::mouseClick(buscar, Qt::LeftButton);
    EXPECT_EQ(listed(grid), (QStringList{"111", "222", "333"}));
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join('|').toStdString();

    // A click selects the day, the month or the year under it, and typing replaces it.
    const struct
    {
        int position; // a character of the part clicked
        const char* selected;
        const char* typed;
        const char* after;
    } clicks[] = {
        {1, "09", "10", "10/03/2026"},
        {3, "03", "04", "10/04/2026"},
        {8, "2026", "2025", "10/04/2025"},
    };
    // Position 1 is a day digit, 3 a month digit and 8 a year digit of text such as "10/03/2026";
    // each click selects the whole section and typing replaces it, so the date goes 10/03/2026,
    // then 10/04/2026, then 10/04/2025.
    for (const auto& c : clicks) {
        const QString text = edit->maskedText();
        const QFontMetrics metrics(edit->font());
        // Half-way through the character, inside the frame and the text margin.
        const int x = edit->contentsRect().left() + 2 + metrics.horizontalAdvance(text.left(c.position)) +
                      metrics.horizontalAdvance(text.at(c.position)) / 2;
        const QPoint at(x, edit->height() / 2);
        // Checked before the click, so an x that lands on the wrong character fails here instead
        // of selecting another section.
        ASSERT_EQ(edit->cursorPositionAt(at), c.position) << c.selected;
        QTest::mouseClick(edit, Qt::LeftButton, {}, at);
        EXPECT_EQ(edit->selectedText(), QString::fromLatin1(c.selected));
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->maskedText(), QString::fromLatin1(c.after));
    }
    EXPECT_EQ(data->date(), QDate(2025, 4, 10));

    // The calendar, by its button and by Alt+Down, puts the chosen day in the field.
    QCalendarWidget* calendar = data->calendar();
    QTest::mouseClick(data->calendarButton(), Qt::LeftButton);
    QTRY_VERIFY(calendar->isVisible());
    // The popup opens on the field's current date.
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 4, 10));
    calendar->setSelectedDate(QDate(2026, 3, 10));
    // Emitting activated is how the calendar reports a chosen day; the popup closes and 10/03/2026
    // fills the field, a day on which only 111 used badge 7.
    Q_EMIT calendar->activated(calendar->selectedDate());
    EXPECT_FALSE(calendar->isVisible());
    EXPECT_EQ(edit->maskedText(), QStringLiteral("10/03/2026"));
    QTest::mouseClick(buscar, Qt::LeftButton);
    EXPECT_EQ(listed(grid), QStringList{"111"});

    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(calendar->isVisible());
    // Escape closes the popup without changing the field.
    QTest::keyClick(calendar, Qt::Key_Escape);
    QTRY_VERIFY(!calendar->isVisible());
    EXPECT_EQ(edit->maskedText(), QStringLiteral("10/03/2026"));

    // A date that cannot be read is refused when the field is left, as everywhere.
    window->activateWindow();
    // The window is made active again after the calendar popup, before the field takes focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Four digits leave the date incomplete, so leaving the field with Tab is refused with the box
    // below and focus stays in the edit.
    QTest::keyClicks(edit, "0103");
    QTest::keyClick(edit, Qt::Key_Tab);
    QTRY_COMPARE(messages.shown().size(), size_t(1));
    EXPECT_EQ(messages.shown()[0].text,
              QStringLiteral("Invalid input value.  Use escape key to abandon changes"));
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

} // namespace
