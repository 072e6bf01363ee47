/*
 * Drives the visitor desk form through its fixture and checks its designed starting contents, how
 * typing, Enter and the type selector behave, and what the cancel button empties or keeps. It also
 * checks the entry fields' accessible names and the label button's ZPL output. Further tests cover
 * how the label button copes with an unwritable port and with a printer that takes no bytes, and
 * whether the badge-return window opens modally through its global reference. Each test starts
 * with openDesk, optionally given configuration lines. Results are read through the fixture's
 * edit, get, focused, click and messages helpers.
 */
#include "tests/desk/DeskFixture.h"

#include "badges/TFormCrachasAbertos.h"

#include <QAccessible>
#include <QTimer>

#include <sys/stat.h>
#include <thread>

namespace {

using Kind = RecordingMessages::Kind;

class DeskFieldsTest : public DeskFixture
{};

TEST_F(DeskFieldsTest, StartsWithTheDesignedContents)
{
    openDesk();
    EXPECT_EQ(edit("txtCracha")->text(), "1");
    EXPECT_TRUE(get<QRadioButton>("rgTipoItem0")->isChecked());
    EXPECT_FALSE(get<QLabel>("Label15")->isVisible());
    EXPECT_FALSE(get<MaskedDateEdit>("mskVectoIntegracao")->isVisible());
    EXPECT_EQ(get<MaskedDateEdit>("mskVectoIntegracao")->maskedText(), "31/12/2020");
    // The localities list holds six entries and none is chosen at the start.
    EXPECT_EQ(get<DBLookupComboBox>("DBLookupComboBox_Localidades")->currentIndex(), -1);
    EXPECT_EQ(get<DBLookupComboBox>("DBLookupComboBox_Localidades")->count(), 6);
    EXPECT_EQ(get<QLabel>("lblPortaria")->text(), "PORTARIA NORTE");
    // The backup-status label belongs to the footer panel, which is where its own positioning test
    // expects it.
    EXPECT_EQ(get<QLabel>("lblCopiaConferida")->parentWidget(), get<QWidget>("pnlRodape"));
    EXPECT_FALSE(get<QToolButton>("btnEtiqueta")->isVisible());
    EXPECT_FALSE(get<QWidget>("btnStop")->isEnabled());
    EXPECT_FALSE(get<QWidget>("btnPropriedades")->isEnabled());
    EXPECT_FALSE(get<QWidget>("btnCaptura")->isEnabled());
    // Focus starts on the document field, where every visit begins.
    EXPECT_EQ(focused(), edit("txtDocto"));
}

TEST_F(DeskFieldsTest, TypedLettersTurnUpperExceptInTelephoneAndMemoAndLengthsAreCapped)
{
    openDesk();
    const struct
    {
        const char* field;
        const char* expected;
        int maxLength;
    } cases[] = {
        {"txtNome", "JOSÉ ÇÃO", 60},          {"txtEmpresa", "JOSÉ ÇÃO", 60},
        {"txtTelefone", "josé ção", 30},      {"txtDoctoComplementar", "JOSÉ ÇÃO", 20},
        {"txtPessoaVisitar", "JOSÉ ÇÃO", 30}, {"txtLiberadorPor", "JOSÉ ÇÃO", 50},
        {"txtCracha", "JOSÉ ÇÃO", 13},        {"txtDocto", "JOSÉ ÇÃO", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        QLineEdit* e = edit(c.field);
        e->clear();
        typeText(e, QStringLiteral("josé ção"));
        EXPECT_EQ(e->text(), QString::fromUtf8(c.expected));
        e->clear();
        typeText(e, QString(c.maxLength + 5, u'7'));
        EXPECT_EQ(e->text().size(), c.maxLength);
    }
    // The memo is not a line edit, so it is checked on its own: it keeps lower case.
    auto* memo = get<QPlainTextEdit>("txtObs");
    typeText(memo, QStringLiteral("minúsculas"));
    EXPECT_EQ(memo->toPlainText(), "minúsculas");
}

TEST_F(DeskFieldsTest, EnterMovesOnLikeTabButStartsANewLineInTheMemo)
{
    openDesk();
    messages.clear();
    // Return and keypad Enter both move focus on, as Tab would.
    QTest::keyClick(edit("txtDocto"), Qt::Key_Return);
    EXPECT_EQ(focused(), edit("txtNome")); // after the lookup of the empty key missed
    QTest::keyClick(edit("txtNome"), Qt::Key_Enter);
    EXPECT_EQ(focused(), edit("txtEmpresa"));

    auto* memo = get<QPlainTextEdit>("txtObs");
    memo->setFocus();
    typeText(memo, QStringLiteral("um"));
    // In the memo, Return inserts a line break and keeps focus instead of moving on.
    QTest::keyClick(memo, Qt::Key_Return);
    typeText(memo, QStringLiteral("dois"));
    EXPECT_EQ(memo->toPlainText(), "um\ndois");
    EXPECT_EQ(focused(), memo);
}

TEST_F(DeskFieldsTest, TypeSelectorShowsTheIntegrationDateForEveryTypeButVisitor)
{
    openDesk();
    auto* date = get<MaskedDateEdit>("mskVectoIntegracao");
    date->setMaskedText(QStringLiteral("01/02/2027"));
    const struct
    {
        const char* item;
        bool shown;
    } clicks[] = {
        {"rgTipoItem2", true}, {"rgTipoItem0", false}, {"rgTipoItem1", true}, {"rgTipoItem0", false}};
    for (const auto& c : clicks) {
        QTest::mouseClick(get<QRadioButton>(c.item), Qt::LeftButton);
        EXPECT_EQ(date->isVisible(), c.shown) << c.item;
        EXPECT_EQ(get<QLabel>("Label15")->isVisible(), c.shown) << c.item;
        EXPECT_EQ(date->maskedText(), "01/02/2027") << c.item;
    }
}

TEST_F(DeskFieldsTest, CancelaEmptiesTheVisitFieldsOnly)
{
    openDesk();
    for (const char* f : {"txtNome", "txtEmpresa", "txtTelefone", "txtDoctoComplementar", "txtPessoaVisitar",
                          "txtLiberadorPor", "txtCracha"})
        edit(f)->setText(QStringLiteral("X"));
    edit("txtDocto")->setText(QStringLiteral("123"));
    get<QPlainTextEdit>("txtObs")->setPlainText(QStringLiteral("obs"));
    get<PhotoBox>("imgFotoCapturada")->setBitmap(testPicture(10, 10));
    get<DBLookupComboBox>("DBLookupComboBox_Localidades")->setKeyValue(5);
    // The type and the integration date get non-default values, which shows that Cancela leaves
    // them as they are.
    QTest::mouseClick(get<QRadioButton>("rgTipoItem1"), Qt::LeftButton);
    get<MaskedDateEdit>("mskVectoIntegracao")->setMaskedText(QStringLiteral("05/05/2030"));
    // Focus starts away from the document field, so the move back to it can be seen.
    edit("txtNome")->setFocus();
    messages.clear();

    click("btnCancela");

    for (const char* f : {"txtDocto", "txtNome", "txtEmpresa", "txtTelefone", "txtDoctoComplementar",
                          "txtPessoaVisitar", "txtLiberadorPor", "txtCracha"})
        EXPECT_EQ(edit(f)->text(), "") << f;
    EXPECT_EQ(get<QPlainTextEdit>("txtObs")->toPlainText(), "");
    EXPECT_TRUE(get<PhotoBox>("imgFotoCapturada")->isEmpty());
    // The locality is not cleared: it still shows the entry chosen by key 5.
    EXPECT_EQ(get<DBLookupComboBox>("DBLookupComboBox_Localidades")->text(), "MANUTENÇÃO");
    EXPECT_TRUE(get<QRadioButton>("rgTipoItem1")->isChecked());
    EXPECT_EQ(get<MaskedDateEdit>("mskVectoIntegracao")->maskedText(), "05/05/2030");
    EXPECT_EQ(focused(), edit("txtDocto"));
    // Cancela empties the fields without asking or reporting anything.
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(DeskFieldsTest, EveryEntryFieldIsAnnouncedByItsCaption)
{
    openDesk();
    const struct
    {
        const char* field;
        const char* caption;
    } cases[] = {
        {"txtDocto", "Documento:"},
        {"txtNome", "Nome do Visitante:"},
        {"txtEmpresa", "Empresa do Visitante:"},
        {"txtTelefone", "Telefone:"},
        {"txtDoctoComplementar", "Docto Complementar:"},
        {"DBLookupComboBox_Localidades", "Local Visitado ou a Visitar:"},
        {"txtPessoaVisitar", "Pessoa a visitar:"},
        {"txtLiberadorPor", "Liberador por:"},
        {"txtCracha", "Nro do Crachá para Liberação:"},
        {"txtObs", "Observações gerais do Visitante:"},
        {"mskVectoIntegracao", "Data Limite do Prestador:"},
    };
    for (const auto& c : cases) {
        QWidget* w = get<QWidget>(c.field);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << c.field;
        // The accessible name must match the caption exactly, colon included.
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(c.caption)) << c.field;
        // The caption label above the field is its buddy, with the same text.
        bool hasBuddy = false;
        for (QLabel* label : form->findChildren<QLabel*>())
            hasBuddy |= label->buddy() == w && label->text() == QString::fromUtf8(c.caption);
        EXPECT_TRUE(hasBuddy) << c.field;
    }
}

TEST_F(DeskFieldsTest, ScreenReaderSeesTheDeskAsAWindow)
{
    openDesk();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(form.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Window);
    EXPECT_EQ(a->text(QAccessible::Name), form->windowTitle());
}

TEST_F(DeskFieldsTest, LabelButtonNeedsADocumentAndWritesTheDeskValues)
{
    // The label goes to a file in the test folder, and ImprimeEtiqueta=SIM makes the label button
    // visible.
    const QString port = m_folder.filePath(QStringLiteral("etiqueta.zpl"));
    openDesk(
        QStringLiteral("NomePortaria=P\nPortaEtiqueta=%1\nImprimeEtiqueta=SIM\nLiberaSaida=1\n").arg(port));
    ASSERT_TRUE(get<QToolButton>("btnEtiqueta")->isVisible());

    edit("txtNome")->setFocus();
    messages.clear();
    // Without a document the button refuses with an information box, moves focus to the document
    // field and writes no file.
    click("btnEtiqueta");
    EXPECT_EQ(messages.texts(), QStringList{"Coloque algum Nro de Docto que já esteja cadastrado. !!!"});
    EXPECT_EQ(messages.shown()[0].kind, Kind::Information);
    EXPECT_EQ(focused(), edit("txtDocto"));
    EXPECT_FALSE(QFile::exists(port));

    edit("txtDocto")->setText(QStringLiteral("4711"));
    edit("txtNome")->setText(QStringLiteral("ANA"));
    get<DBLookupComboBox>("DBLookupComboBox_Localidades")->setKeyValue(2);
    messages.clear();
    click("btnEtiqueta");
    // The label is written in the background, so the test waits until labelBusy clears before it
    // reads the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->labelBusy(); }, 5000));
    EXPECT_TRUE(messages.shown().empty());
    QFile file(port);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray zpl = file.readAll();
    // Each fragment carries one desk value at its fixed ZPL position: the name, the document as a
    // barcode, and the chosen locality.
    EXPECT_TRUE(zpl.contains("^FO026,018^A0N,30,30^FDANA^FS")) << zpl.toStdString();
    EXPECT_TRUE(zpl.contains("^FO52,308^BCN,55,Y,N^FD4711^FS"));
    EXPECT_TRUE(zpl.contains("^FDALMOXARIFADO^FS"));
    EXPECT_TRUE(zpl.contains("^FO312,267^A0N,30,25^FD10/03/2026^FS")); // the desk clock's date
}

TEST_F(DeskFieldsTest, LabelToAnUnwritableDestinationGoesToTheStandardErrorBox)
{
    // This folder does not exist, so opening the port for writing fails at once.
    openDesk(QStringLiteral("PortaEtiqueta=/nonexistent-folder/zebra\nImprimeEtiqueta=SIM\nLiberaSaida=1\n"));
    edit("txtDocto")->setText(QStringLiteral("4711"));
    messages.clear();
    click("btnEtiqueta");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->labelBusy(); }, 5000));
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Kind::StandardError);
}

// A printer port that takes no bytes (here a FIFO nobody reads) used to freeze the desk
// for good: now the desk keeps working, the guard hears of it once, and the next label
// goes through once the printer is back.
TEST_F(DeskFieldsTest, LabelToAPrinterThatTakesNothingLeavesTheDeskUsableAndSaysSo)
{
    const QString fifo = m_folder.filePath(QStringLiteral("zebra"));
    // Opening a FIFO for writing blocks until a reader opens it, so this port takes no bytes until
    // the reader thread below starts.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    openDesk(QStringLiteral("PortaEtiqueta=%1\nImprimeEtiqueta=SIM\nLiberaSaida=1\n").arg(fifo));
    // The deadline is shortened so the give-up comes within the five-second wait below.
    form->setLabelDeadline(std::chrono::milliseconds(1500));
    edit("txtNome")->setFocus(); // no lookup: the document field is never left
    edit("txtDocto")->setText(QStringLiteral("4711"));
    messages.clear();
    click("btnEtiqueta");
    // While the label waits, the button is disabled, so a second label cannot be asked for.
    EXPECT_TRUE(form->labelBusy());
    EXPECT_FALSE(get<QToolButton>("btnEtiqueta")->isEnabled());
    // The guard goes on typing while the printer does not answer.
    edit("txtNome")->setFocus();
    // Typing still works and is still upper-cased, which shows that the event loop keeps running
    // while the printer hangs.
    QTest::keyClicks(edit("txtNome"), QStringLiteral("ana"));
    EXPECT_EQ(edit("txtNome")->text(), QStringLiteral("ANA"));
    EXPECT_TRUE(messages.shown().empty());

    // Once the deadline passes, the guard gets one standard error box that names the port, and the
    // button is enabled again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->labelBusy(); }, 5000));
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Kind::StandardError);
    EXPECT_TRUE(messages.texts()[0].contains(fifo)) << messages.texts()[0].toStdString();
    EXPECT_TRUE(get<QToolButton>("btnEtiqueta")->isEnabled());

    QByteArray received;
    // This thread plays a printer that is back: it opens the FIFO for reading, which unblocks the
    // writer, and collects everything until the writer closes.
    std::thread printer([&] {
        QFile in(fifo);
        if (in.open(QIODevice::ReadOnly))
            received = in.readAll();
    });
    messages.clear();
    click("btnEtiqueta");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->labelBusy(); }, 5000));
    printer.join();
    EXPECT_TRUE(messages.shown().empty());
    // The name typed while the first label hung appears on this label.
    EXPECT_TRUE(received.contains("^FO026,018^A0N,30,30^FDANA^FS")) << received.toStdString();
}

TEST_F(DeskFieldsTest, EtiquetaCI27NaoLeavesTheCodePageLineOut)
{
    // Only NAO, in any case, leaves the code-page line out. "nao" upper-cases to NAO and is left
    // out, while an empty value and SIM keep the line.
    for (const char* value : {"", "SIM", "NAO", "nao"}) {
        const QString port = m_folder.filePath(QStringLiteral("etiqueta.zpl"));
        openDesk(QStringLiteral("PortaEtiqueta=%1\nImprimeEtiqueta=SIM\nEtiquetaCI27=%2\nLiberaSaida=1\n")
                     .arg(port, QLatin1String(value)));
        edit("txtDocto")->setText(QStringLiteral("4711"));
        click("btnEtiqueta");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->labelBusy(); }, 5000));
        QFile file(port);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const bool leftOut = QByteArray(value).toUpper() == "NAO";
        // The label must start with the two ^XA lines, then the code-page line, then ^PRC exactly
        // when that line is kept.
        EXPECT_EQ(file.readAll().startsWith("^XA\r\n^XA\r\n^CI27\r\n^PRC^FS\r\n"), !leftOut) << value;
    }
}

TEST_F(DeskFieldsTest, BadgeReturnOpensModallyOnceThroughItsReference)
{
    openDesk();
    // While the reference is set, the button opens nothing and says nothing.
    auto* stale = reinterpret_cast<TFormCrachasAbertos*>(form.get());
    FormCrachasAbertos = stale;
    click("btnBaixa");
    // With the reference set, the click leaves it unchanged, and no window opens that would block
    // the click.
    EXPECT_EQ(FormCrachasAbertos, stale);
    FormCrachasAbertos = nullptr;

    QWidget* seen = nullptr;
    bool isBadgeWindow = false;
    TFormCrachasAbertos* referenced = nullptr;
    // The zero-delay timer fires inside the modal loop started by the click. It records the active
    // modal widget and the global reference at that moment, then closes the window so the click
    // returns.
    QTimer::singleShot(0, form.get(), [&] {
        seen = QApplication::activeModalWidget();
        isBadgeWindow = qobject_cast<TFormCrachasAbertos*>(seen) != nullptr;
        referenced = FormCrachasAbertos;
        if (seen)
            seen->close();
    });
    messages.clear();
    click("btnBaixa");
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(isBadgeWindow);
    EXPECT_EQ(referenced, seen);
    // Closing the window clears the reference, so the next click can open it again.
    EXPECT_EQ(FormCrachasAbertos, nullptr);
}

} // namespace
