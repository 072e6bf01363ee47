/*
 * Checks the print choice dialog as a keyboard and screen-reader user meets it. Every field is
 * announced by its caption and can be reached with Tab. Alt mnemonics, arrows, Tab and typing
 * alone can pick each printer, page choice, copy count and duplex option, Enter accepts and Escape
 * rejects. openDialog builds the dialog over three printers, six pages, current page index 2 and a
 * proposed PDF path. It waits until the dialog is active, so key clicks reach its focus widget.
 */
#include "widgets/PrintChoiceDialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Order matters: Enter alone picks the first entry, and one Down press picks the second.
const QStringList kPrinters{QStringLiteral("recepcao"), QStringLiteral("portaria"), QStringLiteral("rh")};

// The dialog shown and active, as the guard meets it.
std::unique_ptr<PrintChoiceDialog> openDialog()
{
    auto dialog = std::make_unique<PrintChoiceDialog>(kPrinters, 6, 2, QStringLiteral("/tmp/Report.pdf"));
    dialog->show();
    // EXPECT rather than ASSERT, since fatal assertions can only be used in functions returning
    // void.
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return dialog;
}

// What a screen reader says for each field: its caption.
TEST(PrintChoiceDialog, EveryFieldIsAnnouncedByItsCaption)
{
    auto dialog = openDialog();
    // Object names paired with what should be announced. The current-page radio's caption carries
    // 3, one past the current index 2 given to the dialog.
    const struct
    {
        const char* name;
        const char* announced;
    } fields[] = {
        {"cboImpressora", "Impressora:"},
        {"chkArquivo", "Imprimir em arquivo (PDF)"},
        {"edtArquivo", "Arquivo PDF"},
        {"btnArquivo", "Escolher o arquivo"},
        {"rbTodas", "Todas"},
        {"rbAtual", "Página atual (3)"},
        {"rbIntervalo", "De"},
        {"spnDe", "Da página"},
        {"spnAte", "Até a página"},
        {"rbLista", "Páginas:"},
        {"edtPaginas", "Páginas"},
        {"spnCopias", "Cópias"},
        {"chkAgrupar", "Agrupar cópias"},
        {"cboFrenteVerso", "Frente e verso:"},
    };
    for (const auto& f : fields) {
        auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(f.name));
        ASSERT_NE(widget, nullptr) << f.name;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr) << f.name;
        QString announced = accessible->text(QAccessible::Name);
        if (qobject_cast<QComboBox*>(widget)) {
            // On Linux a list's name is its value; its caption comes from its label.
            const auto labels = accessible->relations(QAccessible::Label);
            // Exactly one label must point at each list; otherwise there would be no single
            // caption to announce.
            ASSERT_EQ(labels.size(), 1) << f.name;
            announced = labels.first().first->text(QAccessible::Name);
        }
        EXPECT_EQ(announced, QString::fromUtf8(f.announced)) << f.name;
        // Each field's Tab reach is checked as well, because a field that is announced but cannot
        // be reached is still unusable without a mouse.
        EXPECT_NE(widget->focusPolicy() & Qt::TabFocus, 0) << f.name << " cannot be reached with Tab";
    }
}

// Each row: keys typed into the open dialog (nothing else touched), then Enter.
TEST(PrintChoiceDialog, KeyboardAloneChoosesEveryOption)
{
    using Keys = std::function<void(PrintChoiceDialog&)>;
    // Alt and the caption's underlined letter; a button so chosen acts a moment later.
    const auto alt = [](Qt::Key key) {
        return [key](PrintChoiceDialog& d) {
            QTest::keyClick(&d, key, Qt::AltModifier);
            QTest::qWait(200);
        };
    };
    // Checks first that focus sits on the expected field, so a mnemonic that lands elsewhere fails
    // here rather than in the final check. Ctrl+A selects the old text so the typed text replaces
    // it.
    const auto typeInto = [](const char* field, const QString& text) {
        return [field, text](PrintChoiceDialog& d) {
            QWidget* w = d.focusWidget();
            EXPECT_EQ(w ? w->objectName() : QString(), QString::fromLatin1(field));
            QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(w, text);
        };
    };
    // Each case lists key actions applied in order to a fresh dialog, and a check of the accepted
    // choice.
    const struct
    {
        const char* what;
        std::vector<Keys> keys;
        std::function<void(const PrintChoice&)> check;
    } cases[] = {
        {"Enter at once: first printer, all pages, one copy",
         {},
         [](const PrintChoice& c) {
             // With nothing touched, the defaults come back: no file, all pages, one copy,
             // one-sided.
             EXPECT_EQ(c.printer, "recepcao");
             EXPECT_TRUE(c.file.isEmpty());
             EXPECT_EQ(c.pages, PrintChoice::Pages::All);
             EXPECT_EQ(c.copies, 1);
             EXPECT_EQ(c.sides, PrintChoice::Sides::OneSided);
         }},
        {"second printer, a typed list, two uncollated copies, long edge",
         {[](PrintChoiceDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Down); }, alt(Qt::Key_P),
          [](PrintChoiceDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Tab); },
          typeInto("edtPaginas", "3,1"), alt(Qt::Key_C), typeInto("spnCopias", QStringLiteral("2")),
          alt(Qt::Key_G), alt(Qt::Key_F),
          [](PrintChoiceDialog& d) {
              // Alt+F has focused the duplex list, and one Down moves from one-sided to long edge.
              // Before that, Down picked the second printer, Alt+P and Tab reached the page list,
              // and Alt+C reached the copies box.
              QTest::keyClick(d.focusWidget(), Qt::Key_Down);
          }},
         [](const PrintChoice& c) {
             EXPECT_EQ(c.printer, "portaria");
             EXPECT_EQ(c.pages, PrintChoice::Pages::List);
             EXPECT_EQ(c.list, "3,1");
             EXPECT_EQ(c.copies, 2);
             // Alt+G toggles the collate box, so ending unchecked means it started checked.
             EXPECT_FALSE(c.collate);
             EXPECT_EQ(c.sides, PrintChoice::Sides::LongEdge);
         }},
        {"to a file, pages 2 to 4",
         {alt(Qt::Key_A), typeInto("edtArquivo", QStringLiteral("/tmp/relatorio.pdf")), alt(Qt::Key_D),
          [](PrintChoiceDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Tab); }, typeInto("spnDe", "2"),
          [](PrintChoiceDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Tab); },
          typeInto("spnAte", "4")},
         [](const PrintChoice& c) {
             // Alt+A ticks print-to-file and the printer name comes back empty. Alt+D picks the
             // range radio captioned "De", and Tab moves on to the from box, then to the to box.
             EXPECT_TRUE(c.printer.isEmpty());
             EXPECT_EQ(c.file, "/tmp/relatorio.pdf");
             EXPECT_EQ(c.pages, PrintChoice::Pages::FromTo);
             EXPECT_EQ(c.from, 2);
             EXPECT_EQ(c.to, 4);
         }},
        {"the current page",
         {alt(Qt::Key_U)},
         [](const PrintChoice& c) {
             // Alt+U picks the current-page radio, and Enter accepts straight from it.
             EXPECT_EQ(c.pages, PrintChoice::Pages::Current);
         }},
    };
    // Each case gets a fresh dialog, so no choice carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dialog = openDialog();
        for (const Keys& keys : c.keys)
            keys(*dialog);
        // Enter goes to whatever widget the keys left focused, and from there it must still
        // trigger acceptance.
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        c.check(dialog->choice());
    }

    // Escape straight from the first field rejects the dialog and hides it.
    auto dialog = openDialog();
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

} // namespace
