/*
 * Drives the reports window through its real widgets against one test database shared by the
 * suite. Each test fills VISITAS and VISITANTES, types dates and picks options by mouse and
 * keyboard, then presses Imprimir, Exportar or Gráficos. A PreviewWatcher receives any preview the
 * window opens and runs checks on its document. RecordingMessages records the messages the window
 * shows, and ScriptedReportDialogs answers the save and export file dialogs with prepared paths
 * and records what the window proposed. Visits and visitors are deleted before every test, and the
 * global DM and Form_Relatorios are set up around each new window.
 */
#include "config/RegionalFormats.h"
#include "data/TDM.h"
#include "reports/TForm_Relatorios.h"
#include "tests/common/PdfText.h"
#include "tests/common/PreviewWatcher.h"
#include "tests/common/RecordingMessages.h"
#include "tests/common/ScriptedReportDialogs.h"
#include "tests/common/TableReadBack.h"
#include "tests/common/TestDatabase.h"
#include "widgets/DBLookupComboBox.h"
#include "widgets/MaskedDateEdit.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The information text the window gives when the chosen period, or period and locality, yields no
// rows. Several cases below also expect it for a reversed period or for no chosen locality, where
// the query still opens but returns nothing.
const QString kSemVisitas = QStringLiteral("Não existe Visitas nesse Período !!!");

// One TestDatabase lives for the whole suite, created in SetUpTestSuite. Each test gets a fresh
// TDM and a fresh TForm_Relatorios, shown and active so that key clicks reach the window.
class ReportsWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_db = new TestDatabase(); }
    static void TearDownTestSuite()
    {
        // Deleted only after the last test's TearDown; s_db is non-null only between these two
        // calls.
        delete s_db;
        s_db = nullptr;
    }

    void SetUp() override
    {
        // Every test starts with no visits or visitors. Localities are not deleted, so
        // chooseLocality and the locality names checked below rely on the database's own locality
        // rows.
        s_db->exec(QStringLiteral("DELETE FROM VISITAS"));
        s_db->exec(QStringLiteral("DELETE FROM VISITANTES"));
        // The tests reach the window's queries through the global DM, so it is created and pointed
        // at the suite database before the window is built.
        DM = new TDM;
        DM->FDConn.setParams(s_db->params());
        DM->qryLocalidades.open(); // the main window opens it when shown
        window = new TForm_Relatorios(nullptr);
        // Form_Relatorios holds the window; ClosingEmptiesTheWindowReference checks that closing
        // sets it back to null.
        Form_Relatorios = window;
        window->show();
        window->activateWindow();
        // Keyboard input in the tests (typeDate, the Tab chain, Alt+G) needs the window active. A
        // failure here stops the test before it types into an inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    void TearDown() override
    {
        // window is a QPointer, so if the window was destroyed during the test, data() is null and
        // the delete does nothing.
        delete window.data();
        // DM goes after the window and is nulled, so a later test cannot reach a deleted one.
        delete DM;
        DM = nullptr;
    }

    // Finds a named child of the window. A missing name records a failure that names it, but null
    // is still returned, and most callers dereference it at once; the failure message is what
    // identifies the missing widget.
    template <typename T> T* get(const char* name) const
    {
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Adds one visit with badge 7 open at the given locality. The visitor row is upserted by CPF,
    // so two calls with one CPF keep one visitor and add two visits. Empresa is "EMPRESA " plus
    // the CPF and OBS is "SEM OBS", which the export test reads back. Values are pasted into the
    // SQL text, so cpf and nome must not hold a single quote.
    static void addVisit(const QString& cpf, const QString& nome, const QDate& date, const QString& time,
                         int local = 1)
    {
        s_db->exec(
            QStringLiteral("UPDATE OR INSERT INTO VISITANTES (CPF, NOME, EMPRESA, ID_LOCAL_VISITADO, OBS) "
                           "VALUES ('%1', '%2', 'EMPRESA %1', %3, 'SEM OBS') MATCHING (CPF)")
                .arg(cpf, nome)
                .arg(local));
        // The visit repeats the visitor's locality. The date is written as yyyy-MM-dd, and the
        // time goes in exactly as passed.
        s_db->exec(
            QStringLiteral("INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, VISITADO, DATA_VISITA, HORA_VISITA, "
                           "CRACHA, SITUACAO_CRACHA, PORTARIA) VALUES ('%1', %2, 'CARLOS', '%3', '%4', "
                           "7, 'ABERTO', 'PORTARIA NORTE')")
                .arg(cpf)
                .arg(local)
                .arg(date.toString(Qt::ISODate), time));
    }

    // A week of visits: two before and after the period 01/03/2026 to 09/03/2026.
    static void addWeek()
    {
        // Inside 01/03 to 09/03 fall CPFs 1 to 4, including both end days and two visits on 05/03
        // added out of time order. CPF 5 is the day after and CPF 6 the day before. Localities 1,
        // 2 and 3 are used, so the locality report has rows to leave out.
        addVisit("1", "ANA PRIMEIRO", QDate(2026, 3, 1), "08:00:00", 1);
        addVisit("2", "BRUNO TARDE", QDate(2026, 3, 5), "15:00:00", 1);
        addVisit("3", "CARLA CEDO", QDate(2026, 3, 5), "09:00:00", 2);
        addVisit("4", "DANIEL ULTIMO", QDate(2026, 3, 9), "17:00:00", 3);
        addVisit("5", "EVA DEPOIS", QDate(2026, 3, 10), "10:00:00", 1);
        addVisit("6", "FABIO ANTES", QDate(2026, 2, 28), "10:00:00", 1);
    }

    // Types a date over the field's whole text, as the guard does.
    void typeDate(const char* field, const char* digits)
    {
        auto* edit = get<MaskedDateEdit>(field);
        edit->setFocus();
        edit->selectAll();
        // Delete empties the selection, so the typed digits fill the mask from its first place.
        // Only digits are typed and the mask supplies the slashes: "01032026" shows as 01/03/2026.
        QTest::keyClick(edit, Qt::Key_Delete);
        edit->setCursorPosition(0);
        QTest::keyClicks(edit, QString::fromLatin1(digits));
    }

    // Both are pressed by mouse, so focus moves to the button as it would for a user.
    void imprimir() { QTest::mouseClick(get<QPushButton>("btImprimir"), Qt::LeftButton); }
    void exportar() { QTest::mouseClick(get<QPushButton>("btExportar"), Qt::LeftButton); }
    // A year of visits, 2025, `count` of them, in one statement.
    static void addYear(int count)
    {
        // Every visit of the year belongs to this one visitor, CPF 900, with badge 0 closed.
        s_db->exec(QStringLiteral("UPDATE OR INSERT INTO VISITANTES (CPF, NOME, EMPRESA, ID_LOCAL_VISITADO) "
                                  "VALUES ('900', 'VISITANTE DO ANO', 'EMPRESA', 1) MATCHING (CPF)"));
        // The loop runs inside the server as one EXECUTE BLOCK. Each visit's day is MOD(I, 365)
        // days after 2025-01-01. With 20000 rows, every day from 01/01 to 31/12/2025 gets 54 or 55
        // visits, the first 290 days taking 55, and none fall outside the year.
        s_db->exec(
            QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %1) DO BEGIN "
                           "INSERT INTO VISITAS (CPF, ID_LOCAL_VISITADO, VISITADO, DATA_VISITA, HORA_VISITA, "
                           "CRACHA, SITUACAO_CRACHA, PORTARIA) VALUES ('900', 1, 'CARLOS', "
                           "DATEADD(MOD(:I, 365) DAY TO DATE '2025-01-01'), TIME '08:00:00', 0, 'FECHADO', "
                           "'PORTARIA NORTE'); I = I + 1; END END")
                .arg(count));
    }
    // Option 0 clicks the by-period button; any other value clicks the by-period-and-locality
    // button.
    void chooseOption(int option)
    {
        // On the round mark: the button takes clicks on its mark and text only.
        auto* button = get<QRadioButton>(option == 0 ? "RadioGroup1Item0" : "RadioGroup1Item1");
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    // The n-th locality by name (0 = ADMINISTRAÇÃO, 1 = ALMOXARIFADO, ...), by keyboard.
    void chooseLocality(int n)
    {
        auto* list = get<DBLookupComboBox>("DBLookupComboBox_LocalVisitado");
        list->setFocus();
        // From no selection, one Down press moves to the first entry, so n+1 presses land on the
        // n-th. This needs the list to start with nothing chosen: the tests either reset it or use
        // the window's starting state.
        for (int i = 0; i <= n; ++i)
            QTest::keyClick(list, Qt::Key_Down);
    }

    static TestDatabase* s_db;
    // messages and dialogs are fixture members, so each test sees only its own messages and its
    // own scripted file names.
    RecordingMessages messages;
    ScriptedReportDialogs dialogs;
    // A QPointer, so deleting the window anywhere leaves it null rather than dangling.
    QPointer<TForm_Relatorios> window;
};

TestDatabase* ReportsWindowTest::s_db = nullptr;

TEST_F(ReportsWindowTest, ControlsTextsPlacesAndStartingState)
{
    EXPECT_EQ(window->windowTitle(), "Relatórios");
    EXPECT_EQ(window->size(), QSize(561, 402));
    // Geometries are checked exactly in pixels, so any layout change must update these rectangles.
    const struct
    {
        const char* name;
        QRect geometry;
    } places[] = {
        {"RadioGroup1", {16, 16, 527, 89}},  {"MaskEdit1", {184, 136, 88, 21}},
        {"MaskEdit2", {304, 136, 86, 21}},   {"DBLookupComboBox_LocalVisitado", {86, 192, 419, 21}},
        {"btImprimir", {184, 280, 193, 49}},
    };
    for (const auto& p : places)
        EXPECT_EQ(get<QWidget>(p.name)->geometry(), p.geometry) << p.name;

    const struct
    {
        const char* name;
        QPoint at;
        const char* text;
        const char* buddy;
    } labels[] = {
        {"Label2", {186, 122}, "Data Inicial:", "MaskEdit1"},
        {"Label7", {305, 121}, "Data Final:", "MaskEdit2"},
        {"Label1", {88, 176}, "Local Visitado:", "DBLookupComboBox_LocalVisitado"},
    };
    for (const auto& l : labels) {
        auto* label = get<QLabel>(l.name);
        EXPECT_EQ(label->pos(), l.at) << l.name;
        EXPECT_EQ(label->text(), QString::fromUtf8(l.text));
        EXPECT_EQ(label->buddy(), get<QWidget>(l.buddy)) << l.name;
        // A screen reader announces the field by its caption.
        EXPECT_EQ(label->buddy()->accessibleName(), QString::fromUtf8(l.text));
    }
    EXPECT_EQ(get<QGroupBox>("RadioGroup1")->title(), "Tipos de Relatórios");
    EXPECT_EQ(get<QRadioButton>("RadioGroup1Item0")->text(), "Relatório de Visitantes por Período");
    EXPECT_EQ(get<QRadioButton>("RadioGroup1Item1")->text(),
              "Relatório de Visitantes por Período e Localidade");
    EXPECT_TRUE(get<QRadioButton>("RadioGroup1Item0")->isChecked());
    EXPECT_EQ(get<QPushButton>("btImprimir")->text(), "Imprimir");
    EXPECT_FALSE(get<QPushButton>("btImprimir")->icon().isNull());

    // The locality caption and list start hidden while option 0 is checked.
    EXPECT_FALSE(get<QLabel>("Label1")->isVisible());
    EXPECT_FALSE(get<QWidget>("DBLookupComboBox_LocalVisitado")->isVisible());
    EXPECT_EQ(get<DBLookupComboBox>("DBLookupComboBox_LocalVisitado")->text(), "");
    // The default period is the current month up to today, so the expected texts are built from
    // the clock in dd/MM/yyyy, the mask's format.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(get<MaskedDateEdit>("MaskEdit1")->maskedText(),
              QDate(today.year(), today.month(), 1).toString("dd/MM/yyyy"));
    EXPECT_EQ(get<MaskedDateEdit>("MaskEdit2")->maskedText(), today.toString("dd/MM/yyyy"));

    EXPECT_EQ(get<QPushButton>("btExportar")->geometry(), QRect(184, 338, 193, 41));
    EXPECT_EQ(get<QPushButton>("btExportar")->accessibleName(), "Exportar");

    EXPECT_EQ(get<QPushButton>("btGraficos")->geometry(), QRect(385, 338, 120, 41));
    EXPECT_EQ(get<QPushButton>("btGraficos")->text(), "&Gráficos");
    EXPECT_EQ(get<QPushButton>("btGraficos")->accessibleName(), "Gráficos");

    // Focus order: option group, locality list, Imprimir, first day, last day, Exportar,
    // Gráficos.
    chooseOption(1);
    // Option 1 is chosen first so the locality list is visible and takes part in the chain. Each
    // Tab is pressed on whatever holds focus and must land on the next entry.
    QWidget* expected[] = {get<QWidget>("DBLookupComboBox_LocalVisitado"),
                           get<QWidget>("btImprimir"),
                           get<QWidget>("MaskEdit1"),
                           get<QWidget>("MaskEdit2"),
                           get<QWidget>("btExportar"),
                           get<QWidget>("btGraficos")};
    for (QWidget* next : expected) {
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(window->focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(ReportsWindowTest, SwitchingOptionsShowsTheLocalityListAndKeepsTheDates)
{
    typeDate("MaskEdit1", "01032026");
    typeDate("MaskEdit2", "09032026");
    chooseOption(1);
    EXPECT_TRUE(get<QLabel>("Label1")->isVisible());
    EXPECT_TRUE(get<QWidget>("DBLookupComboBox_LocalVisitado")->isVisible());
    for (const char* name : {"Label2", "Label7", "MaskEdit1", "MaskEdit2"})
        EXPECT_TRUE(get<QWidget>(name)->isVisible()) << name;
    // Back on option 0 the locality list hides again, while the typed period stays as entered.
    chooseOption(0);
    EXPECT_FALSE(get<QLabel>("Label1")->isVisible());
    EXPECT_FALSE(get<QWidget>("DBLookupComboBox_LocalVisitado")->isVisible());
    EXPECT_EQ(get<MaskedDateEdit>("MaskEdit1")->maskedText(), "01/03/2026");
    EXPECT_EQ(get<MaskedDateEdit>("MaskEdit2")->maskedText(), "09/03/2026");
}

TEST_F(ReportsWindowTest, PeriodReportListsBothEndDaysInEntryOrderUnderThePeriodText)
{
    addWeek();
    typeDate("MaskEdit1", "01032026");
    typeDate("MaskEdit2", "09032026");
    // The callback gets the preview that the Imprimir click opens. It checks the document by
    // finding text and reading each hit's page and box in millimetres.
    PreviewWatcher watcher([](PrintPreview& preview) {
        const reports::PagedDocument& doc = preview.document();
        EXPECT_EQ(doc.pageCount(), 1);
        EXPECT_EQ(doc.find("Dê: 01/03/2026 a 09/03/2026").size(), 1);
        // Visits on 10/03 and 28/02 fall outside the period and must not appear.
        EXPECT_TRUE(doc.find("EVA DEPOIS").isEmpty());
        EXPECT_TRUE(doc.find("FABIO ANTES").isEmpty());
        // First and last day included; the same day in entry-time order.
        double lastTop = -1;
        // Each name must sit lower on the page than the one before: 01/03 first, then 05/03 at
        // 09:00 before 05/03 at 15:00 even though it was added later, then 09/03. lastTop starts
        // above any box.
        for (const char* name : {"ANA PRIMEIRO", "CARLA CEDO", "BRUNO TARDE", "DANIEL ULTIMO"}) {
            const auto hits = doc.find(QString::fromLatin1(name));
            ASSERT_EQ(hits.size(), 1) << name;
            EXPECT_GT(hits[0].boxMm.top(), lastTop) << name;
            lastTop = hits[0].boxMm.top();
        }
        // The period report can be saved.
        EXPECT_NE(preview.findChild<QToolButton*>("btSalvar"), nullptr);
    });
    imprimir();
    EXPECT_EQ(watcher.opened, 1);
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join('|').toStdString();
}

TEST_F(ReportsWindowTest, NoVisitsNoLocalityOrABadDateShowNoReport)
{
    addWeek();
    // Each case resets both queries, sets the option and dates, clears the locality, then presses
    // Imprimir. queryOpen tells where the refusal came from: after the query ran (an information
    // message, query left open) or before it ran (a date error, query never opened).
    const struct
    {
        const char* what;
        int option;
        const char* first;
        const char* last; // null: the field keeps the window's date
        int locality;     // -1: none chosen
        const char* blankField;
        QString message;
        bool queryOpen;
    } cases[] = {
        {"first day after last", 0, "09032026", "01032026", -1, nullptr, kSemVisitas, true},
        {"first day after last, one locality", 1, "09032026", "01032026", 0, nullptr, kSemVisitas, true},
        {"no locality chosen", 1, "01032026", "09032026", -1, nullptr, kSemVisitas, true},
        {"a period with no visits", 0, "01012025", "31012025", -1, nullptr, kSemVisitas, true},
        {"not a day of the month", 0, "31022026", "09032026", -1, nullptr,
         QStringLiteral("'31/02/2026' is not a valid date"), false},
        {"not a date, one locality", 1, "01032026", "00002026", 1, nullptr,
         QStringLiteral("'00/00/2026' is not a valid date"), false},
        {"the mask's blanks", 0, "01032026", nullptr, -1, "MaskEdit2",
         QStringLiteral("'__/__/____' is not a valid date"), false},
    };
    for (const auto& c : cases) {
        messages.clear();
        // Both queries are closed first, so isOpen afterwards shows what this press did and not
        // what an earlier case did.
        DM->qryVisitasPorData.close();
        DM->qryVisitasPorDataPorLocalidade.close();
        chooseOption(c.option);
        typeDate("MaskEdit1", c.first);
        if (c.last)
            typeDate("MaskEdit2", c.last);
        // An empty masked text leaves only the mask's blanks, which the window reports as
        // '__/__/____'.
        if (c.blankField)
            get<MaskedDateEdit>(c.blankField)->setMaskedText(QString());
        // The locality is cleared in every case, so only cases with a locality of 0 or more choose
        // one.
        get<DBLookupComboBox>("DBLookupComboBox_LocalVisitado")->setKeyValue(QVariant());
        if (c.locality >= 0)
            chooseLocality(c.locality);

        PreviewWatcher watcher;
        imprimir();
        EXPECT_EQ(watcher.opened, 0) << c.what;
        ASSERT_EQ(messages.shown().size(), 1u) << c.what;
        EXPECT_EQ(messages.shown()[0].text, c.message) << c.what;
        EXPECT_EQ(messages.shown()[0].kind,
                  c.queryOpen ? Messages::Kind::Information : Messages::Kind::StandardError)
            << c.what;
        // The query checked is the one the chosen option runs.
        db::Query& query = c.option == 0 ? DM->qryVisitasPorData : DM->qryVisitasPorDataPorLocalidade;
        EXPECT_EQ(query.isOpen(), c.queryOpen) << c.what;
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(ReportsWindowTest, AnIncompleteYearKeepsTheFocusAndPrintsNothing)
{
    addWeek();
    // Six digits leave the last two places of the year blank.
    typeDate("MaskEdit1", "010320");
    {
        PreviewWatcher watcher;
        imprimir();
        // Waited for rather than read at once, since the message may come after the click returns.
        QTRY_COMPARE(messages.shown().size(), 1u);
        EXPECT_EQ(messages.shown()[0].text, "Invalid input value.  Use escape key to abandon changes");
        EXPECT_EQ(window->focusWidget(), get<QWidget>("MaskEdit1"));
        EXPECT_EQ(watcher.opened, 0);
    }
    // The report query never opened, so no rows were read.
    EXPECT_FALSE(DM->qryVisitasPorData.isOpen());

    // Esc gives the first day back and the report runs.
    QTest::keyClick(get<QWidget>("MaskEdit1"), Qt::Key_Escape);
    // Esc restores the field's text from before the edit, here the default first day of the
    // current month.
    EXPECT_EQ(get<MaskedDateEdit>("MaskEdit1")->maskedText(),
              QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1).toString("dd/MM/yyyy"));
    messages.clear();
    typeDate("MaskEdit2", "09032026");
    typeDate("MaskEdit1", "01032026");
    PreviewWatcher shown;
    imprimir();
    EXPECT_EQ(shown.opened, 1);
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join('|').toStdString();
}

TEST_F(ReportsWindowTest, LocalityReportHoldsThatLocalityOnlyAndIsNotSaved)
{
    addWeek();
    // A second visit at locality 2, on 02/03, gives two ALMOXARIFADO rows in range. They are
    // checked in date order against the 05/03 one.
    addVisit("7", "GIL TAMBEM", QDate(2026, 3, 2), "11:00:00", 2);
    chooseOption(1);
    typeDate("MaskEdit1", "01032026");
    typeDate("MaskEdit2", "09032026");
    chooseLocality(1); // ALMOXARIFADO
    PreviewWatcher watcher([](PrintPreview& preview) {
        const reports::PagedDocument& doc = preview.document();
        EXPECT_EQ(doc.find("GIL TAMBEM").size(), 1);
        EXPECT_EQ(doc.find("CARLA CEDO").size(), 1);
        EXPECT_GT(doc.find("CARLA CEDO")[0].boxMm.top(), doc.find("GIL TAMBEM")[0].boxMm.top());
        for (const char* other : {"ANA PRIMEIRO", "BRUNO TARDE", "DANIEL ULTIMO"})
            EXPECT_TRUE(doc.find(QString::fromLatin1(other)).isEmpty()) << other;
        EXPECT_TRUE(doc.find("Dê:").isEmpty()); // no period text here
        // This preview offers Imprimir but no Salvar button, unlike the period report.
        EXPECT_EQ(preview.findChild<QToolButton*>("btSalvar"), nullptr);
        EXPECT_NE(preview.findChild<QToolButton*>("btImprimir"), nullptr);
    });
    imprimir();
    EXPECT_EQ(watcher.opened, 1);
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join('|').toStdString();
    // The preview closed, the locality's rows are not kept.
    EXPECT_FALSE(DM->qryVisitasPorDataPorLocalidade.isOpen());
    // Closed and emptied: no fetched rows remain once the preview is gone.
    EXPECT_EQ(DM->qryVisitasPorDataPorLocalidade.fetchedCount(), 0);
}

TEST_F(ReportsWindowTest, ThirteenVisitsSaveAsThreePagesCountingSixTwelveThirteen)
{
    // Thirteen visitors, CPFs 100 to 1012, all on 02/03, a minute apart from 08:00. They are named
    // VISITANTE 01 to 13 with two digits, so entry order is name order.
    for (int i = 0; i < 13; ++i)
        addVisit(QStringLiteral("10%1").arg(i), QStringLiteral("VISITANTE %1").arg(i + 1, 2, 10, QChar('0')),
                 QDate(2026, 3, 2), QTime(8, 0).addSecs(60 * i).toString("HH:mm:ss"));
    typeDate("MaskEdit1", "01032026");
    typeDate("MaskEdit2", "09032026");
    QTemporaryDir dir;
    // The scripted save dialog answers with this path when Salvar asks for a file name.
    dialogs.nextFileName = dir.filePath("Report.pdf");
    PreviewWatcher watcher([](PrintPreview& preview) {
        EXPECT_EQ(preview.document().pageCount(), 3);
        QTest::mouseClick(preview.findChild<QToolButton*>("btSalvar"), Qt::LeftButton);
    });
    imprimir();
    ASSERT_EQ(watcher.opened, 1);
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join('|').toStdString();
    // A period's rows used to stay in memory after the preview closed.
    EXPECT_FALSE(DM->qryVisitasPorData.isOpen());
    EXPECT_EQ(DM->qryVisitasPorData.fetchedCount(), 0);

    // pdfPages gives each page's text, read back from the written file.
    const QStringList pages = pdfPages(dialogs.nextFileName);
    ASSERT_EQ(pages.size(), 3);
    // The footer is a running total. Six rows a page gives 6 and 12, then 13 on the last page.
    const char* footers[] = {"6", "12", "13"};
    for (int page = 0; page < 3; ++page) {
        // \\b stops a count from matching the start of a longer number, and \\s+ allows any
        // spacing after the colon.
        const QRegularExpression footer(QStringLiteral("Total de visitas:\\s+%1\\b").arg(footers[page]));
        EXPECT_TRUE(footer.match(pages[page]).hasMatch()) << page;
        EXPECT_TRUE(pages[page].contains("Visitas por Período")) << page;
        EXPECT_TRUE(pages[page].contains("Dê: 01/03/2026 a 09/03/2026")) << page;
    }
    EXPECT_TRUE(pages[0].contains("VISITANTE 01"));
    EXPECT_TRUE(pages[0].contains("VISITANTE 06"));
    EXPECT_TRUE(pages[1].contains("VISITANTE 07"));
    EXPECT_TRUE(pages[2].contains("VISITANTE 13"));
    EXPECT_FALSE(pages[2].contains("VISITANTE 12"));
}

TEST_F(ReportsWindowTest, GraficosChartsEveryVisitOfThePeriodAndSavesThePdf)
{
    addWeek();
    // A visit at 23:59:59 on the last day, at locality 4, shows the end day is included to its
    // last second. With the four addWeek visits in range, that makes the 5 visits checked below.
    addVisit("7", "GUSTAVO MADRUGADA", QDate(2026, 3, 9), "23:59:59", 4);
    // The locality report chosen: the charts still hold every locality.
    chooseOption(1);
    chooseLocality(0);
    typeDate("MaskEdit1", "01032026");
    typeDate("MaskEdit2", "09032026");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("graficos.pdf"));
    dialogs.nextFileName = path;
    PreviewWatcher watcher([](PrintPreview& preview) {
        const reports::PagedDocument& doc = preview.document();
        EXPECT_EQ(doc.pageCount(), 2);
        // The period line with its count appears once on each of the two pages.
        EXPECT_EQ(doc.find("Dê: 01/03/2026 a 09/03/2026 - 5 visitas").size(), 2);
        for (const char* name : {"ADMINISTRAÇÃO", "ALMOXARIFADO", "PRODUÇÃO", "REFEITÓRIO"}) {
            const auto hits = doc.find(QString::fromUtf8(name));
            ASSERT_EQ(hits.size(), 1) << name;
            // page counts from 0: every locality name is on the second page, the one headed
            // Visitas por Localidade.
            EXPECT_EQ(hits[0].page, 1) << name;
        }
        EXPECT_TRUE(doc.find("MANUTENÇÃO").isEmpty()); // not visited
        // Saved through the preview's own call; the scripted dialog answers with path.
        preview.save();
    });
    // By keyboard: the button's access key, which clicks it on a timer.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::AltModifier);
    // The event loop runs until the watcher has seen one preview, since the preview opens only
    // after keyClick returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.opened == 1; }));
    EXPECT_TRUE(messages.shown().empty()) << messages.texts().join('|').toStdString();
    const QStringList pages = pdfPages(path);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains("Visitas por Hora do Dia")) << pages[0].toStdString();
    EXPECT_TRUE(pages[0].contains("Visitas por Dia"));
    EXPECT_TRUE(pages[0].contains("09/03"));
    EXPECT_TRUE(pages[1].contains("Visitas por Localidade")) << pages[1].toStdString();
    for (const char* name : {"ADMINISTRAÇÃO", "ALMOXARIFADO", "PRODUÇÃO", "REFEITÓRIO"})
        EXPECT_TRUE(pages[1].contains(QString::fromUtf8(name))) << name;
}

TEST_F(ReportsWindowTest, GraficosWithNoVisitsOrABadDateShowsNoChart)
{
    addWeek();
    const struct
    {
        const char* what;
        const char* first;
        const char* last;
        QString message;
    } cases[] = {
        {"a period with no visits", "01012025", "31012025", kSemVisitas},
        {"first day after last", "09032026", "01032026", kSemVisitas},
        {"not a day of the month", "31022026", "09032026",
         QStringLiteral("'31/02/2026' is not a valid date")},
    };
    for (const auto& c : cases) {
        // Each failure is tagged with its case, since all cases share one window and messages are
        // cleared each time.
        SCOPED_TRACE(c.what);
        messages.clear();
        typeDate("MaskEdit1", c.first);
        typeDate("MaskEdit2", c.last);
        PreviewWatcher watcher;
        QTest::mouseClick(get<QPushButton>("btGraficos"), Qt::LeftButton);
        EXPECT_EQ(watcher.opened, 0);
        EXPECT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_TRUE(window->isVisible());
    }
}

TEST_F(ReportsWindowTest, ClosingEmptiesTheWindowReference)
{
    EXPECT_EQ(Form_Relatorios, window.data());
    // close alone, with no delete, must empty the global.
    window->close();
    EXPECT_EQ(Form_Relatorios, nullptr);
}

TEST_F(ReportsWindowTest, ExportarWritesThePeriodAsXlsxAndCsvThatReadBackAsDatesAndTexts)
{
    addWeek();
    // Accents, quotes and ";" in a name, an exit stamp stored as the desk writes it.
    addVisit("7", "ÇÉLIA \"CECA\"; FILHA", QDate(2026, 3, 5), "12:30:15", 1);
    // The exit date is stored as dd/MM/yyyy text; the xlsx read-back below still shows it as a
    // date cell.
    s_db->exec(QStringLiteral("UPDATE VISITAS SET DATA_SAIDA = '05/03/2026', HORA_SAIDA = '18:01:02' "
                              "WHERE CPF = '7'"));
    typeDate("MaskEdit1", "01032026");
    typeDate("MaskEdit2", "09032026");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The same period is written twice, the format following the answered file name's extension.
    for (const char* name : {"periodo.xlsx", "periodo.csv"}) {
        SCOPED_TRACE(name);
        const bool csv = QString::fromLatin1(name).endsWith(QLatin1String(".csv"));
        const QString path = folder.filePath(QString::fromLatin1(name));
        dialogs.nextExportFileName = path;
        messages.clear();
        exportar();
        // Exactly one message, naming the path written.
        ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("Exportação concluída: ") + path});
        // In both rounds the proposed name is the .xlsx one in the home folder, whatever extension
        // the dialog then answers.
        EXPECT_EQ(dialogs.lastExportProposedPath,
                  QDir::home().filePath(QStringLiteral("Visitas 01-03-2026 a 09-03-2026.xlsx")));
        // tableRows gives the header row, then the data rows. Six rows means the header plus the
        // five visits in range.
        const QList<QStringList> rows = tableRows(readTableBack(path));
        ASSERT_EQ(rows.size(), 6);
        EXPECT_EQ(rows[0], (QStringList{"Data entrada", "Hora entrada", "Data saída", "Hora saída", "Nome",
                                        "Docto", "Empresa", "Entrada pela", "Local visitado",
                                        "Pessoa visitada", "Observações"}));
        QStringList names;
        for (const QStringList& row : rows.mid(1))
            names << row.at(4);
        // Order is by date, then entry time: the 12:30 visit on 05/03 falls between the 09:00 and
        // 15:00 ones.
        EXPECT_EQ(names, (QStringList{"ANA PRIMEIRO", "CARLA CEDO", "ÇÉLIA \"CECA\"; FILHA", "BRUNO TARDE",
                                      "DANIEL ULTIMO"}));
        const QStringList celia = rows[3];
        // CSV keeps dates and times as dd/MM/yyyy and HH:mm:ss text. The xlsx read-back tags each
        // typed cell, so there they are true date and time cells.
        if (csv) {
            EXPECT_EQ(celia.mid(0, 4), (QStringList{"05/03/2026", "12:30:15", "05/03/2026", "18:01:02"}));
        } else {
            EXPECT_EQ(celia.mid(0, 4),
                      (QStringList{"date 2026-03-05", "time 12:30:15", "date 2026-03-05", "time 18:01:02"}));
            EXPECT_EQ(rows[1].at(2), QString()); // no exit yet: an empty cell
        }
        // The columns from Docto on; Nome, the fifth, is checked above.
        EXPECT_EQ(celia.mid(5),
                  (QStringList{"7", "EMPRESA 7", "PORTARIA NORTE", "ADMINISTRAÇÃO", "CARLOS", "SEM OBS"}));
    }
    // Only the two files exist: no temporary or hidden file is left beside them.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"periodo.csv", "periodo.xlsx"}));
    EXPECT_FALSE(DM->qryVisitasPorData.isOpen()); // the period's rows are not kept
    // The query's batch size is left at its default after exporting.
    EXPECT_EQ(DM->qryVisitasPorData.batchSize(), db::Query::kDefaultBatchSize);

    // One locality's visits, proposed under its name.
    chooseOption(1);
    chooseLocality(0);
    const QString locality = folder.filePath(QStringLiteral("local.csv"));
    dialogs.nextExportFileName = locality;
    exportar();
    // The proposed name puts the locality's name between "Visitas" and the period.
    EXPECT_TRUE(dialogs.lastExportProposedPath.endsWith(
        QStringLiteral("Visitas ADMINISTRAÇÃO 01-03-2026 a 09-03-2026.xlsx")))
        << dialogs.lastExportProposedPath.toStdString();
    QStringList names;
    for (const QStringList& row : tableRows(readTableBack(locality)).mid(1))
        names << row.at(4);
    // Only locality 1's visits in range remain, in the same date and time order.
    EXPECT_EQ(names, (QStringList{"ANA PRIMEIRO", "ÇÉLIA \"CECA\"; FILHA", "BRUNO TARDE"}));
}

TEST_F(ReportsWindowTest, ExportarWithNoVisitsOrACancelledDialogWritesNothing)
{
    addWeek();
    QTemporaryDir folder;
    // All of 2020 has no visits, so the window refuses before any file dialog.
    typeDate("MaskEdit1", "01012020");
    typeDate("MaskEdit2", "31122020");
    dialogs.nextExportFileName = folder.filePath(QStringLiteral("vazio.xlsx"));
    exportar();
    EXPECT_EQ(messages.texts(), QStringList{kSemVisitas});
    EXPECT_EQ(dialogs.exportAsked, 0); // nothing to export: no file dialog
    messages.clear();
    typeDate("MaskEdit1", "01032026");
    typeDate("MaskEdit2", "09032026");
    // With no file name answered, the dialog counts as cancelled: no message and no file.
    dialogs.nextExportFileName.clear();
    exportar();
    EXPECT_EQ(dialogs.exportAsked, 1);
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::Files | QDir::Hidden));
}

// A year of visits goes out a slice at a time under the progress dialog; "Cancelar"
// leaves no file, not even a partial one.
TEST_F(ReportsWindowTest, AYearOfVisitsExportsInSlicesAndCancelLeavesNoFile)
{
    // Enough rows that the export runs in several slices.
    constexpr int kVisits = 20000;
    addYear(kVisits);
    typeDate("MaskEdit1", "01012025");
    typeDate("MaskEdit2", "31122025");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // The guard presses Cancelar, or Esc, once some rows are out.
    QStringList progressTexts;
    bool cancelOnRows = false;
    bool byEscape = false;
    // A zero-interval timer fires on each pass of the event loop while the export runs. This lets
    // it see the progress dialog between slices.
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* progress = window->findChild<QProgressDialog*>(QStringLiteral("exportProgress"));
        if (!progress || !progress->isVisible())
            return;
        EXPECT_EQ(progress->findChild<QPushButton*>()->text(), QStringLiteral("Cancelar"));
        // Each new label text is recorded once, giving the sequence of counts shown.
        if (progressTexts.isEmpty() || progressTexts.last() != progress->labelText())
            progressTexts << progress->labelText();
        auto* cancel = progress->findChild<QPushButton*>();
        // Cancel waits until the label mentions exported rows and the button is enabled, so it
        // comes mid-export rather than before any rows go out.
        if (cancelOnRows && cancel->isEnabled() &&
            progress->labelText().contains(QStringLiteral("exportadas"))) {
            if (byEscape)
                QTest::keyClick(progress, Qt::Key_Escape);
            else
                QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    watcher.start();

    cancelOnRows = true;
    // The cancelled run is done twice, once by click and once by Esc. Each run must leave no file,
    // no open query and no progress dialog.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "Cancelar");
        byEscape = escape;
        dialogs.nextExportFileName = folder.filePath(QStringLiteral("ano.xlsx"));
        exportar();
        EXPECT_TRUE(messages.shown().empty()) << progressTexts.join(" | ").toStdString();
        EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::Files | QDir::Hidden))
            << QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
        EXPECT_FALSE(DM->qryVisitasPorData.isOpen());
        // Null here means the progress dialog was destroyed, not merely hidden.
        EXPECT_EQ(window->findChild<QProgressDialog*>(), nullptr);
    }

    progressTexts.clear();
    // The third run goes to the end without cancelling, to CSV.
    cancelOnRows = false;
    const QString whole = folder.filePath(QStringLiteral("ano.csv"));
    dialogs.nextExportFileName = whole;
    exportar();
    watcher.stop();
    ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("Exportação concluída: ") + whole});
    // The count went up in steps: the window answered between slices.
    EXPECT_GE(progressTexts.size(), 3) << progressTexts.join(" | ").toStdString();
    const QJsonObject table = readTableBack(whole);
    // crlf_lines counts the lines ending in CRLF: the header plus one per visit.
    EXPECT_EQ(table.value("crlf_lines").toInt(), kVisits + 1);
    const QList<QStringList> rows = tableRows(table);
    ASSERT_EQ(rows.size(), kVisits + 1);
    // Rows come in date order, with 01/01/2025 first and 31/12/2025 last.
    EXPECT_EQ(rows[1].at(0), QStringLiteral("01/01/2025"));
    EXPECT_EQ(rows[kVisits].at(0), QStringLiteral("31/12/2025"));
}

} // namespace
