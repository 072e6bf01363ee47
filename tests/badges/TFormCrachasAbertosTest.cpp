/*
 * Drives the open-badges window through its real widgets against a fixture database. Each test
 * seeds visitors and visits, then opens the window without a modal loop. It then clicks, types or
 * presses keys and checks the grid, the badge box, the name label, the photo, the recorded
 * messages and the stored visit row. Before each test the fixture writes a grey placeholder JPEG
 * into a temporary program folder. Afterwards it restores the folder override and the stay limit
 * and deletes the window. Message boxes are recorded and answered from a scripted answer, so
 * confirmations can be answered yes or no.
 */
#include "badges/TFormCrachasAbertos.h"

#include "config/ProgramFolder.h"
#include "config/StayLimit.h"
#include "imaging/Jpeg.h"
#include "tests/common/DmFixture.h"
#include "tests/common/PreviewWatcher.h"
#include "tests/common/RecordingMessages.h"
#include "tests/common/ScriptedReportDialogs.h"
#include "tests/common/TableReadBack.h"
#include "widgets/DBGrid.h"
#include "widgets/PhotoBox.h"
#include "widgets/ShadedRowDelegate.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDate>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Kind = Messages::Kind;

// The exact texts the window shows; the checks compare whole strings, so a change in wording or
// accents must be repeated here.
const QString kEscolha = QStringLiteral("Escolha ou digite o Número do Crachá para Baixa !!!");
const QString kConfirma = QStringLiteral("Confirma o Retorno do Cracha ?");
const QString kErroBaixa = QStringLiteral("Erro na Gravação e Baixa do Crachás.");

// A small solid-colour JPEG, so photo checks can tell two images apart by their bytes alone.
QByteArray jpegOf(Qt::GlobalColor colour)
{
    QImage image(16, 12, QImage::Format_RGB888);
    image.fill(colour);
    return Jpeg::encode(image);
}

class BadgeReturn : public DmFixture
{
protected:
    // The placeholder must exist before the window opens, because selecting a visitor with no
    // stored photo loads it from the program folder.
    void SetUp() override
    {
        DmFixture::SetUp();
        // Stops before the program folder is redirected if the temporary directory could not be
        // made.
        ASSERT_TRUE(folder.isValid());
        ProgramFolder::overrideForTests(folder.path());
        QFile placeholder(ProgramFolder::file(QStringLiteral("SemFoto.jpg")));
        ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
        placeholder.write(semFoto);
        placeholder.close();
        // wcracha and wcpf outlive the window, as the closing test shows, so without this a test
        // would start with the previous test's selection.
        wcracha = 0;
        wcpf.clear();
    }
    void TearDown() override
    {
        // TheLimitComesFromTheSetting changes the limit; resetting it here keeps that change from
        // reaching later tests.
        StayLimit::setHours(StayLimit::kDefaultHours);
        // data() is null if the window was never opened or already deleted itself on close;
        // deleting null does nothing.
        delete window.data();
        // An empty path clears the override.
        ProgramFolder::overrideForTests(QString());
        DmFixture::TearDown();
    }

    // As the main window opens it, but without a modal loop.
    void open()
    {
        // The global reference is set by hand here, and the closing test checks that the window
        // clears it on close.
        window = new TFormCrachasAbertos();
        FormCrachasAbertos = window;
        window->show();
        window->activateWindow();
        // The focus checks only hold once the window is really active, so this waits for
        // activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        grid = window->findChild<DBGrid*>(QStringLiteral("DBGrid1"));
        localiza = window->findChild<QLineEdit*>(QStringLiteral("Localiza"));
        nome = window->findChild<QLabel*>(QStringLiteral("lblNome"));
        foto = window->findChild<PhotoBox*>(QStringLiteral("Foto"));
        baixa = window->findChild<QPushButton*>(QStringLiteral("BitBtn1"));
        // Each widget is found by object name, so a renamed widget fails here and not as a null
        // dereference in a later check.
        ASSERT_TRUE(grid && localiza && nome && foto && baixa);
    }

    // Adds the visitor, then calls the visitor procedure again with the same CPF and a FOTO value,
    // so that visitor has a stored photograph.
    void addVisitorWithPhoto(const QString& cpf, const QString& nomeVisitante, const QByteArray& photo)
    {
        addVisitor(cpf, nomeVisitante);
        stored::callVisitorProc(
            dm->SP_INS_UDP_VISITANTES,
            {{"CPF", cpf}, {"NOME", nomeVisitante}, {"ID_LOCAL_VISITADO", 1}, {"FOTO", photo}});
    }

    // Three open badges listed in badge order, one visitor with a photograph; the
    // closed, zero and negative badges must stay out of the list.
    void addStandardVisits()
    {
        // Visits go in as badges 12, 7, 3, so a list reading 3, 7, 12 shows it is sorted by badge
        // and not by insertion.
        addVisitorWithPhoto(QStringLiteral("111"), QStringLiteral("ANA LIMA"), photo);
        addVisitor(QStringLiteral("222"), QStringLiteral("BRUNO REIS"), 2);
        addVisitor(QStringLiteral("333"), QStringLiteral("CÉLIA MOURA"), 3);
        addVisit(QStringLiteral("222"), 12, QStringLiteral("ABERTO"), 2, QStringLiteral("08:05:09"));
        addVisit(QStringLiteral("111"), 7, QStringLiteral("ABERTO"), 1, QStringLiteral("14:30:00"));
        addVisit(QStringLiteral("333"), 3, QStringLiteral("ABERTO"), 3, QStringLiteral("09:00:00"));
        // Badge 5 is closed, and badges 0 and -4 are not positive; none of them may be listed.
        addVisit(QStringLiteral("333"), 5, QStringLiteral("FECHADO"));
        addVisit(QStringLiteral("222"), 0);
        addVisit(QStringLiteral("111"), -4);
    }

    // Finds the column by field name through gridColumn and returns the cell's display text; with
    // the standard visits, cell(2, "CPF") gives "222".
    QString cell(int row, const char* field) const
    {
        return grid->model()->index(row, grid->gridColumn(QString::fromLatin1(field))).data().toString();
    }
    // Badge numbers as text, top row first; rowOfBadge gives -1 for an unlisted badge, because
    // indexOf does.
    QStringList listedBadges() const
    {
        QStringList badges;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            badges << cell(r, "CRACHA");
        return badges;
    }
    int rowOfBadge(const QString& badge) const { return int(listedBadges().indexOf(badge)); }
    // Clicks the centre of column 2's cell through the viewport, which is the widget that takes an
    // item view's mouse events.
    void clickRow(int row)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 2)).center());
    }
    // The click gives the box focus, and selectAll makes the typed text replace the current number
    // instead of adding to it.
    void typeBadge(const QString& text)
    {
        QTest::mouseClick(localiza, Qt::LeftButton);
        localiza->selectAll();
        QTest::keyClicks(localiza, text);
    }
    // The access key clicks the button on a timer, as a mouse click would look.
    void pressAltB()
    {
        // Sent to whichever widget has focus, as a keystroke would be; the wait lets the timer
        // fire so the confirmation can appear.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.shown().empty(); }));
    }
    // The visit's state and exit stamp as stored, through a query of the data module.
    QStringList storedVisit(int cracha)
    {
        db::Query& q = dm->qryBuscaCracha;
        q.close();
        q.setParam(QStringLiteral("CRACHA"), cracha);
        // The date the seeded visits carry, as the grid's DATA VISITA column shows.
        q.setParam(QStringLiteral("DATA"), QDate(2026, 3, 9));
        q.open();
        return {q.field(QStringLiteral("SITUACAO_CRACHA")).asString(),
                q.field(QStringLiteral("DATA_SAIDA")).asString(),
                q.field(QStringLiteral("HORA_SAIDA")).asString()};
    }

    // A visit open since a moment ago by the machine's clock, which the embedded
    // server shares: never over the limit, whatever the hour the test runs.
    void addVisitOfNow(const QString& cpf, int cracha)
    {
        // Inserted straight into the database, because the entry time must be the current clock
        // time.
        stored::insertVisit(*database, {.cpf = cpf,
                                        .cracha = cracha,
                                        .hora = QTime::currentTime().toString(QStringLiteral("hh:mm:ss")),
                                        .portaria = QStringLiteral("PORTARIA SUL"),
                                        .visitado = QStringLiteral("DIRCEU")});
    }
    // Grabs the viewport and samples one pixel three pixels inside the right edge of column 2's
    // cell, so the colour is the row's background.
    QColor rowColour(int row)
    {
        const QImage shot = grid->viewport()->grab().toImage();
        const QRect cell = grid->visualRect(grid->model()->index(row, 2));
        return shot.pixelColor(cell.right() - 3, cell.center().y());
    }

    // Lives for the whole test, so the placeholder and the exported files stay on disk until the
    // fixture is destroyed.
    QTemporaryDir folder;
    // Grey for the placeholder and red for the stored photo, so jpegBytes can say which one the
    // photo box holds.
    const QByteArray semFoto = jpegOf(Qt::gray);
    const QByteArray photo = jpegOf(Qt::red);
    RecordingMessages messages;
    // A QPointer becomes null once the window is deleted, which the closing test waits for and
    // TearDown relies on.
    QPointer<TFormCrachasAbertos> window;
    // Set again by each open(); after a reopening, the pointers from the first window are stale.
    DBGrid* grid = nullptr;
    QLineEdit* localiza = nullptr;
    QLabel* nome = nullptr;
    PhotoBox* foto = nullptr;
    QPushButton* baixa = nullptr;
};

TEST_F(BadgeReturn, ListsOpenBadgesInBadgeOrderWithTheirColumns)
{
    addStandardVisits();
    open();
    // Checks the grid's model for consistency on every change for the rest of the test and aborts
    // at the first violation.
    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Crachas em Aberto"));
    EXPECT_EQ(listedBadges(), (QStringList{"3", "7", "12"}));
    const QStringList titles{"CRACHA",   "CPF",         "NOME",        "LOCALIDADE",
                             "VISITADO", "DATA VISITA", "HORA VISITA", "PORTARIA"};
    ASSERT_EQ(grid->model()->columnCount(), titles.size());
    // -1 marks the date and time columns, whose widths are not checked.
    const int widths[] = {50, 90, 220, 160, 90, -1, -1, 200};
    for (int c = 0; c < titles.size(); ++c) {
        EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(), titles.at(c));
        if (widths[c] > 0) {
            EXPECT_EQ(grid->columnWidth(c), widths[c]) << c;
        }
    }
    // Row 2 is badge 12, visitor 222, the last row in badge order.
    EXPECT_EQ(cell(2, "CPF"), QStringLiteral("222"));
    EXPECT_EQ(cell(2, "NOME"), QStringLiteral("BRUNO REIS"));
    EXPECT_EQ(cell(2, "LOCALIDADE"), QStringLiteral("ALMOXARIFADO"));
    EXPECT_EQ(cell(2, "VISITADO"), QStringLiteral("CARLOS"));
    // The visit date shows as dd/MM/yyyy, and the time keeps its seconds.
    EXPECT_EQ(cell(2, "DATA_VISITA"), QStringLiteral("09/03/2026"));
    EXPECT_EQ(cell(2, "HORA_VISITA"), QStringLiteral("08:05:09"));
    EXPECT_EQ(cell(2, "PORTARIA"), QStringLiteral("PORTARIA NORTE"));

    EXPECT_TRUE(grid->isEnabled());
    // On opening, the box holds "0" and has focus, and no name is shown.
    EXPECT_EQ(localiza->text(), QStringLiteral("0"));
    EXPECT_EQ(QApplication::focusWidget(), localiza);
    EXPECT_TRUE(nome->text().isEmpty());
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(BadgeReturn, ClickingARowSelectsItsBadgeNameAndPhoto)
{
    addStandardVisits();
    open();

    // rowOfBadge finds the row by its text, so the test does not depend on where badge 7 sits.
    clickRow(rowOfBadge(QStringLiteral("7")));
    EXPECT_EQ(wcracha, 7);
    EXPECT_EQ(wcpf, QStringLiteral("111"));
    EXPECT_EQ(nome->text(), QStringLiteral("ANA LIMA"));
    EXPECT_EQ(localiza->text(), QStringLiteral("7"));
    EXPECT_EQ(foto->jpegBytes(), photo);

    // No photograph: the placeholder beside the executable.
    clickRow(rowOfBadge(QStringLiteral("12")));
    // Badge 12's visitor has no stored photo, so the photo box holds the placeholder's bytes.
    EXPECT_EQ(wcpf, QStringLiteral("222"));
    EXPECT_EQ(foto->jpegBytes(), semFoto);

    // A missing placeholder reaches the standard error box; the selection is made.
    QFile::remove(ProgramFolder::file(QStringLiteral("SemFoto.jpg")));
    clickRow(rowOfBadge(QStringLiteral("3")));
    // The missing placeholder raises exactly one error, yet the selection still goes through:
    // wcracha becomes 3.
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown().front().kind, Kind::StandardError);
    EXPECT_EQ(wcracha, 3);
    EXPECT_TRUE(messages.shown().front().text.contains(QStringLiteral("SemFoto.jpg")));
}

TEST_F(BadgeReturn, LeavingTheBoxSelectsTheTypedBadge)
{
    addStandardVisits();
    // A second open visit with badge 7: the first row in list order wins.
    addVisitor(QStringLiteral("444"), QStringLiteral("DÉBORA PAZ"));
    addVisit(QStringLiteral("444"), 7);
    open();

    struct Case
    {
        const char* typed;
        int key;              // how the box is left
        int currentBefore;    // row made current by a click first
        const char* expected; // what the box then shows
    };
    // Badge 3 is first in badge order, hence row 0.
    const int row3 = 0;
    const int row12 = rowOfBadge(QStringLiteral("12"));
    // When the typed text matches no listed badge, the row made current beforehand decides the
    // outcome; for example, "99" after clicking badge 12 leaves 12 current and writes "12" back
    // into the box. Empty text after row 0 likewise keeps badge 3.
    const Case cases[] = {
        {"7", Qt::Key_Tab, row3, "7"},     {"12", Qt::Key_Return, row3, "12"}, // Enter moves on like Tab
        {"99", Qt::Key_Tab, row12, "12"},  // not in the list: the current row stays
        {"abc", Qt::Key_Tab, row12, "12"}, // no number at all: the same
        {"", Qt::Key_Return, row3, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        clickRow(c.currentBefore);
        typeBadge(QString::fromLatin1(c.typed));
        QTest::keyClick(localiza, Qt::Key(c.key));
        EXPECT_EQ(QApplication::focusWidget(), baixa);
        EXPECT_EQ(localiza->text(), QString::fromLatin1(c.expected));
        // The query's current row, the grid's current index, the globals and the name label must
        // all agree with the badge the box shows.
        const int current = dm->qryCrachasEmAberto.currentRow();
        EXPECT_EQ(cell(current, "CRACHA"), QString::fromLatin1(c.expected));
        EXPECT_EQ(grid->currentIndex().row(), current);
        EXPECT_EQ(wcracha, QString::fromLatin1(c.expected).toInt());
        EXPECT_EQ(wcpf, cell(current, "CPF"));
        EXPECT_EQ(nome->text(), cell(current, "NOME"));
    }
    // Row 1 is the first of the two rows that show badge 7, and typing 7 must land on it.
    EXPECT_EQ(rowOfBadge(QStringLiteral("7")), 1);
    typeBadge(QStringLiteral("7"));
    QTest::keyClick(localiza, Qt::Key_Tab);
    EXPECT_EQ(dm->qryCrachasEmAberto.currentRow(), 1);
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(BadgeReturn, AnsweringNoChangesNothing)
{
    addStandardVisits();
    open();
    clickRow(rowOfBadge(QStringLiteral("7")));
    // The recorded message box answers no to the next question.
    messages.setNextAnswer(false);
    QTest::mouseClick(baixa, Qt::LeftButton);

    EXPECT_EQ(messages.texts(), QStringList{kConfirma});
    EXPECT_EQ(listedBadges(), (QStringList{"3", "7", "12"}));
    // Still open, with no exit date or time.
    EXPECT_EQ(storedVisit(7), (QStringList{"ABERTO", "", ""}));
    EXPECT_EQ(localiza->text(), QStringLiteral("7"));
    EXPECT_EQ(nome->text(), QStringLiteral("ANA LIMA"));
    EXPECT_FALSE(foto->isEmpty());
}

TEST_F(BadgeReturn, YesClosesTheBadgeWithTheServerDateAndTimeAsText)
{
    addStandardVisits();
    open();
    typeBadge(QStringLiteral("7")); // the mouse press on the button selects it first
    messages.setNextAnswer(true);
    // Reading the server clock before and after the click brackets the stored exit stamp, whose
    // exact moment cannot be known.
    dm->SP_DataHora_Server.execute();
    const QDateTime before(dm->SP_DataHora_Server.output(QStringLiteral("DATA")).toDate(),
                           dm->SP_DataHora_Server.output(QStringLiteral("HORA")).toTime());
    QTest::mouseClick(baixa, Qt::LeftButton);
    dm->SP_DataHora_Server.execute();
    const QDateTime after(dm->SP_DataHora_Server.output(QStringLiteral("DATA")).toDate(),
                          dm->SP_DataHora_Server.output(QStringLiteral("HORA")).toTime());

    EXPECT_EQ(messages.texts(), QStringList{kConfirma});
    const QStringList stored = storedVisit(7);
    EXPECT_EQ(stored.at(0), QStringLiteral("FECHADO"));
    // The stamp is stored as text; if it was written in another format, the parse fails and the
    // validity check stops the test.
    const QDateTime exit(QDate::fromString(stored.at(1), QStringLiteral("dd/MM/yyyy")),
                         QTime::fromString(stored.at(2), QStringLiteral("HH:mm:ss")));
    ASSERT_TRUE(exit.isValid()) << stored.join(' ').toStdString();
    EXPECT_GE(exit, before);
    EXPECT_LE(exit, after);

    EXPECT_EQ(listedBadges(), (QStringList{"3", "12"}));
    // After a return the window goes back to its opening state, but wcracha and wcpf keep the
    // returned badge.
    EXPECT_EQ(localiza->text(), QStringLiteral("0"));
    EXPECT_EQ(QApplication::focusWidget(), localiza);
    EXPECT_TRUE(nome->text().isEmpty());
    EXPECT_TRUE(foto->isEmpty());
    EXPECT_EQ(wcracha, 7);
    EXPECT_EQ(wcpf, QStringLiteral("111"));
}

TEST_F(BadgeReturn, AccessKeyReturnsTheBadgeSelectedBeforeNotTheTypedOne)
{
    addStandardVisits();
    open();
    clickRow(rowOfBadge(QStringLiteral("7")));
    // The typed 12 never leaves the box, so it is not selected, and the access key returns the
    // clicked badge 7.
    typeBadge(QStringLiteral("12"));
    messages.setNextAnswer(true);
    pressAltB();

    EXPECT_EQ(messages.texts(), QStringList{kConfirma});
    EXPECT_EQ(storedVisit(7).at(0), QStringLiteral("FECHADO"));
    EXPECT_EQ(listedBadges(), (QStringList{"3", "12"}));
}

TEST_F(BadgeReturn, LastBadgeReturnedLeavesAnEnabledEmptyGrid)
{
    addVisitor(QStringLiteral("111"), QStringLiteral("ANA LIMA"));
    addVisit(QStringLiteral("111"), 9);
    open();
    messages.setNextAnswer(true);
    // Pressed right after opening: the first row is selected and returned.
    QTest::mouseClick(baixa, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{kConfirma});
    EXPECT_EQ(wcracha, 9);
    EXPECT_EQ(storedVisit(9).at(0), QStringLiteral("FECHADO"));
    // Returning the only badge empties the list, yet the grid stays enabled, unlike a window
    // opened with nothing to list.
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_EQ(localiza->text(), QStringLiteral("0"));
}

TEST_F(BadgeReturn, NoOpenBadgesGivesADisabledGridAndTheChooseMessage)
{
    addVisitor(QStringLiteral("111"), QStringLiteral("ANA LIMA"));
    addVisit(QStringLiteral("111"), 4, QStringLiteral("FECHADO"));
    addVisit(QStringLiteral("111"), 0);
    open();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    // With no open badge at opening, the grid is disabled.
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_EQ(localiza->text(), QStringLiteral("0"));

    // With nothing listed, the button clears the box and shows the choose message as an error,
    // without asking for confirmation.
    QTest::mouseClick(baixa, Qt::LeftButton);
    EXPECT_TRUE(localiza->text().isEmpty());
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown().front().kind, Kind::Error);
    EXPECT_EQ(messages.shown().front().text, kEscolha);
}

TEST_F(BadgeReturn, DatabaseFailureDuringTheReturnKeepsTheWindowAsItWas)
{
    addStandardVisits();
    open();
    clickRow(rowOfBadge(QStringLiteral("7")));
    // With the procedure dropped, the return's database call fails after the yes is given.
    database->exec(QStringLiteral("DROP PROCEDURE BAIXA_CRACHA"));
    messages.setNextAnswer(true);
    QTest::mouseClick(baixa, Qt::LeftButton);

    // Both the question and the error are shown, while the window and the stored row stay
    // unchanged.
    EXPECT_EQ(messages.texts(), (QStringList{kConfirma, kErroBaixa}));
    EXPECT_EQ(messages.shown().back().kind, Kind::Error);
    EXPECT_EQ(localiza->text(), QStringLiteral("7"));
    EXPECT_EQ(nome->text(), QStringLiteral("ANA LIMA"));
    EXPECT_EQ(foto->jpegBytes(), photo);
    EXPECT_EQ(storedVisit(7).at(0), QStringLiteral("ABERTO"));
}

// Another desk returned the badge after this list was read: the return used to change
// no row and report success all the same.
TEST_F(BadgeReturn, ABadgeReturnedMeanwhileByAnotherDeskIsSaidSoAndTheListReadAgain)
{
    addStandardVisits();
    open();
    clickRow(rowOfBadge(QStringLiteral("7")));
    // Closes the visit behind the window's back, after the list was read, with a stamp the window
    // itself could not have written.
    database->exec(
        QStringLiteral("UPDATE VISITAS SET SITUACAO_CRACHA = 'FECHADO', DATA_SAIDA = '09/03/2026', "
                       "HORA_SAIDA = '10:00:00' WHERE CRACHA = 7"));
    messages.setNextAnswer(true);
    QTest::mouseClick(baixa, Qt::LeftButton);

    // The question first, then a warning where success would be; the other desk's stamp is kept,
    // and the list read again leaves out badge 7.
    ASSERT_EQ(messages.shown().size(), 2u);
    EXPECT_EQ(messages.shown().back().kind, Kind::Warning);
    EXPECT_TRUE(messages.shown().back().text.contains(QStringLiteral("já havia sido baixado")))
        << messages.shown().back().text.toStdString();
    EXPECT_EQ(storedVisit(7), (QStringList{"FECHADO", "09/03/2026", "10:00:00"})) << "the other desk's exit";
    EXPECT_EQ(listedBadges(), (QStringList{"3", "12"}));
}

TEST_F(BadgeReturn, ClosingEmptiesTheReferenceAndTheSelectionOutlivesTheWindow)
{
    addStandardVisits();
    open();
    clickRow(rowOfBadge(QStringLiteral("12")));
    // The reference is cleared at once, but the window object goes away only after events run,
    // hence the wait on the QPointer.
    window->close();
    EXPECT_EQ(FormCrachasAbertos, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));

    open();
    // wcracha outlives the window: the new window shows "0" yet still acts on badge 12.
    EXPECT_EQ(wcracha, 12);
    EXPECT_EQ(localiza->text(), QStringLiteral("0"));
    // Alt+B at once acts on the selection of the earlier opening.
    messages.setNextAnswer(true);
    pressAltB();
    EXPECT_EQ(storedVisit(12).at(0), QStringLiteral("FECHADO"));
    EXPECT_EQ(listedBadges(), (QStringList{"3", "7"}));
}

TEST_F(BadgeReturn, BadgeBoxIsAnnouncedByItsCaption)
{
    open();
    // The box's accessible name comes from the label's caption, and its label relation points back
    // at that label.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(localiza);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Crachá:"));
    const auto relations = a->relations(QAccessible::Label);
    ASSERT_EQ(relations.size(), 1);
    EXPECT_EQ(relations.first().first->text(QAccessible::Name), QStringLiteral("Crachá:"));
}

TEST_F(BadgeReturn, RelatorioPrintsWhoIsOnSiteInTheListsOrder)
{
    addStandardVisits();
    open();
    auto* relatorio = window->findChild<QPushButton*>(QStringLiteral("btnImpressao"));
    ASSERT_NE(relatorio, nullptr);
    // The callback runs while the preview is open and inspects the laid-out document, with
    // positions in millimetres.
    PreviewWatcher watcher([](PrintPreview& preview) {
        const reports::PagedDocument& doc = preview.document();
        EXPECT_EQ(doc.pageCount(), 1);
        const auto title = doc.find(QStringLiteral("Crachás em Aberto"));
        ASSERT_FALSE(title.isEmpty());
        EXPECT_LT(title[0].boxMm.top(), 30); // the title heads the page
        // Badge order, as the list shows them; closed and non-positive badges stay out.
        double lastTop = -1;
        // Each name must appear once and lower than the one before, so the rows print in badge
        // order 3, 7, 12.
        for (const char* name : {"CÉLIA MOURA", "ANA LIMA", "BRUNO REIS"}) {
            const auto hits = doc.find(QString::fromUtf8(name));
            ASSERT_EQ(hits.size(), 1) << name;
            EXPECT_GT(hits[0].boxMm.top(), lastTop) << name;
            lastTop = hits[0].boxMm.top();
        }
        EXPECT_EQ(doc.find(QStringLiteral("ALMOXARIFADO")).size(), 1);
        // All three visits were at PORTARIA NORTE, so it appears three times; only badge 12's row
        // shows ALMOXARIFADO.
        EXPECT_EQ(doc.find(QStringLiteral("PORTARIA NORTE")).size(), 3);
    });
    QTest::mouseClick(relatorio, Qt::LeftButton);
    EXPECT_EQ(watcher.opened, 1);
    EXPECT_TRUE(messages.shown().empty());
    // The list is not read again: the window is as it was.
    EXPECT_EQ(listedBadges(), (QStringList{"3", "7", "12"}));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(BadgeReturn, RelatorioWithNoOpenBadgeSaysSo)
{
    open();
    // A watcher with no callback only counts previews; with no open badge none opens, and a
    // message says so instead.
    PreviewWatcher watcher;
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnImpressao")), Qt::LeftButton);
    EXPECT_EQ(watcher.opened, 0);
    EXPECT_EQ(messages.texts(), QStringList{"Não há crachás em aberto."});
}

// The March visits are months old by the server's clock; badge 20 came in just now.
TEST_F(BadgeReturn, VisitsOpenLongerThanTheLimitAreShadedCountedAndMarkedInTheReport)
{
    addStandardVisits();
    addVisitor(QStringLiteral("444"), QStringLiteral("DIRCEU NOVO"), 2);
    addVisitOfNow(QStringLiteral("444"), 20);
    open();
    ASSERT_EQ(listedBadges(), (QStringList{"3", "7", "12", "20"}));
    // With no selection and no current index, no highlight covers the rows, so the sampled colour
    // is the shading.
    grid->clearSelection();
    grid->setCurrentIndex(QModelIndex());
    // The first three rows are the seeded visits of 09/03/2026, older than the 12-hour limit the
    // legend names.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(rowColour(row), ShadedRowDelegate::kAlert) << row;
    EXPECT_EQ(rowColour(3), ShadedRowDelegate::kShade); // the 4th row, in time
    auto* legend = window->findChild<QLabel*>(QStringLiteral("lblPermanencia"));
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->text(), QStringLiteral("Permanência acima de 12 horas: 3"));

    PreviewWatcher watcher([](PrintPreview& preview) {
        const reports::PagedDocument& doc = preview.document();
        const auto marks = doc.find(QStringLiteral("*"));
        // One mark under each of the three old badges, and the legend's.
        ASSERT_EQ(marks.size(), 4);
        const auto legendHits = doc.find(QStringLiteral("* Permanência acima de 12 horas"));
        ASSERT_EQ(legendHits.size(), 1);
        const auto newcomer = doc.find(QStringLiteral("DIRCEU NOVO"));
        ASSERT_EQ(newcomer.size(), 1);
        for (const auto& mark : marks) {
            // A mark above the legend belongs to a row and must sit above the newcomer, which is
            // last in badge order, so badge 20's row carries no mark.
            if (mark.boxMm.top() < legendHits[0].boxMm.top() - 1) { // not the legend's own
                EXPECT_LT(mark.boxMm.top(), newcomer[0].boxMm.top() - 1) << "a mark at the newcomer's row";
            }
        }
    });
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnImpressao")), Qt::LeftButton);
    EXPECT_EQ(watcher.opened, 1);
}

TEST_F(BadgeReturn, TheLimitComesFromTheSetting)
{
    addStandardVisits();
    StayLimit::setHours(8784); // a year: the March visits are within it
    open();
    // A limit of 8784 hours leaves no row in the alert colour and makes the count 0.
    for (int row = 0; row < 3; ++row)
        EXPECT_NE(rowColour(row), ShadedRowDelegate::kAlert) << row;
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblPermanencia"))->text(),
              QStringLiteral("Permanência acima de 8784 horas: 0"));
}

TEST_F(BadgeReturn, ExportarWritesTheListAsXlsxAndCsvWithoutPhotographs)
{
    addStandardVisits();
    // A name holding quotes and a semicolon checks that the CSV keeps it as one field.
    addVisitor(QStringLiteral("555"), QStringLiteral("ÉDER \"ED\"; SOUZA"), 2);
    addVisitOfNow(QStringLiteral("555"), 20);
    open();
    auto* exportar = window->findChild<QPushButton*>(QStringLiteral("btnExportar"));
    ASSERT_NE(exportar, nullptr);
    EXPECT_EQ(exportar->accessibleName(), QStringLiteral("Exportar"));
    ScriptedReportDialogs dialogs;
    // Badge 20 entered today, so its expected date is taken from the clock at run time.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    for (const char* name : {"crachas.xlsx", "crachas.csv"}) {
        SCOPED_TRACE(name);
        messages.clear();
        const QString path = folder.filePath(QString::fromLatin1(name));
        // The scripted dialog returns this path as the chosen file; the proposed name ends in
        // .xlsx even when a CSV is then chosen.
        dialogs.nextExportFileName = path;
        QTest::mouseClick(exportar, Qt::LeftButton);
        ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("Exportação concluída: ") + path});
        EXPECT_TRUE(dialogs.lastExportProposedPath.endsWith(QStringLiteral(".xlsx")));
        // A header row plus one row for each of the four badges.
        const QList<QStringList> rows = tableRows(readTableBack(path));
        ASSERT_EQ(rows.size(), 5);
        EXPECT_EQ(rows[0],
                  (QStringList{"Crachá", "Nome", "Docto", "Empresa", "Localidade", "Pessoa visitada",
                               "Data entrada", "Hora entrada", "Portaria", "Permanência acima de 12 horas"}));
        QStringList badges;
        for (const QStringList& row : rows.mid(1))
            badges << row.at(0);
        EXPECT_EQ(badges, (QStringList{"3", "7", "12", "20"})); // the list's order
        const bool csv = QString::fromLatin1(name).endsWith(QLatin1String(".csv"));
        EXPECT_EQ(rows[2].at(1), QStringLiteral("ANA LIMA"));
        // The xlsx read-back shows typed cells with a "date " or "time " prefix, while the CSV
        // holds the window's text formats.
        EXPECT_EQ(rows[2].at(6), csv ? QStringLiteral("09/03/2026") : QStringLiteral("date 2026-03-09"));
        EXPECT_EQ(rows[2].at(7), csv ? QStringLiteral("14:30:00") : QStringLiteral("time 14:30:00"));
        // Column 9 holds "*" for a visit over the limit and stays empty for badge 20.
        EXPECT_EQ(rows[2].at(9), QStringLiteral("*"));
        EXPECT_EQ(rows[4].at(1), QStringLiteral("ÉDER \"ED\"; SOUZA"));
        EXPECT_EQ(rows[4].at(6), csv ? QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))
                                     : QStringLiteral("date ") + today);
        EXPECT_EQ(rows[4].at(9), QString());
        for (const QStringList& row : rows)
            EXPECT_EQ(row.size(), 10);
    }
    // Cancelling the file dialog writes nothing and says nothing.
    messages.clear();
    // An empty name acts as a cancelled dialog, yet the dialog was still asked, which makes three
    // asks in all.
    dialogs.nextExportFileName.clear();
    QTest::mouseClick(exportar, Qt::LeftButton);
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(dialogs.exportAsked, 3);
    EXPECT_EQ(listedBadges(), (QStringList{"3", "7", "12", "20"}));
}

} // namespace
