/*
 * Checks the main window's three search buttons and what their windows hand back to the desk.
 * whileOpen queues a zero-delay timer before pressing a button. The press blocks in the modal
 * window's own event loop, and the timer fires inside that loop, runs the test's checks on the
 * active modal widget and closes it, which lets the press return. Each window's global reference
 * must point at it only while it is open, and a set reference keeps its button from opening
 * anything. A double-clicked row fills the desk without closing the window.
 */
#include "tests/desk/DeskFixture.h"

#include "search/TFormLocalizaCracha.h"
#include "search/TForm_LocalizaPorEmpresa.h"
#include "search/TForm_LocalizaPorNome.h"
#include "widgets/DBGrid.h"

#include <QPushButton>
#include <QTimer>

namespace {

using Kind = Messages::Kind;

const QString kVencida = QStringLiteral("Prestador de Serviço com Data de Integração vencida.\n"
                                        "Compareça ao Cadastramento para regularização do seu Cadastro !!!");

class DeskSearchTest : public DeskFixture
{
protected:
    // Presses the button and runs `inside` while the window it opened is modal.
    void whileOpen(const char* button, const std::function<void(QWidget*)>& inside)
    {
        QWidget* seen = nullptr;
        // Must be queued before click, because the press only returns once the modal window it
        // opened is closed.
        QTimer::singleShot(0, form.get(), [&] {
            seen = QApplication::activeModalWidget();
            if (!seen)
                return;
            inside(seen);
            seen->close();
        });
        click(button);
        // Null means the press returned without the timer ever finding an active modal window.
        EXPECT_NE(seen, nullptr) << button;
    }
    static void search(QWidget* window, const QString& text)
    {
        auto* localiza = window->findChild<QLineEdit*>(QStringLiteral("Localiza"));
        localiza->setText(text);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btProcurar")), Qt::LeftButton);
    }
    static void doubleClickFirstRow(QWidget* window)
    {
        auto* grid = window->findChild<DBGrid*>(QStringLiteral("DBGrid1"));
        // A failed ASSERT returns only from this helper; the calling test goes on.
        ASSERT_GT(grid->model()->rowCount(), 0);
        const QPoint at = grid->visualRect(grid->model()->index(0, 1)).center();
        // A single click comes first, as a user's would, then the double click at the same point.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(DeskSearchTest, EachButtonOpensItsWindowModallyThroughItsReference)
{
    openDesk();
    messages.clear(); // the desk's own camera message at its first activation
    // Each button with the title its window must show and a getter for that window's global
    // reference; the getter is read both inside the modal loop and after it.
    const struct
    {
        const char* button;
        const char* title;
        std::function<void*()> reference;
    } cases[] = {
        {"btnLocalizaNome", "Localizar por Nome",
         [] {
             return static_cast<void*>(Form_LocalizaPorNome);
         }},
        {"btnLocalizaEmpresa", "Localiza por Empresa",
         [] {
             return static_cast<void*>(Form_LocalizaPorEmpresa);
         }},
        {"btnLocalizaCrachaPlaca", "Localizar Cracha",
         [] {
             return static_cast<void*>(FormLocalizaCracha);
         }},
    };
    for (const auto& c : cases) {
        QString title;
        void* referenced = nullptr;
        whileOpen(c.button, [&](QWidget* window) {
            title = window->windowTitle();
            referenced = c.reference();
            EXPECT_EQ(referenced, static_cast<void*>(window)) << c.button;
        });
        EXPECT_EQ(title, QString::fromLatin1(c.title));
        // Closing the window must have reset its reference to null.
        EXPECT_EQ(c.reference(), nullptr) << c.button;
    }
    // While a reference is set, its button opens nothing.
    Form_LocalizaPorNome = reinterpret_cast<TForm_LocalizaPorNome*>(form.get());
    // With the reference set, the press opens no window and returns at once, and this timer then
    // finds no modal widget. The main window's address serves here only as a non-null value.
    QTimer::singleShot(0, form.get(), [] { EXPECT_EQ(QApplication::activeModalWidget(), nullptr); });
    click("btnLocalizaNome");
    // Reset so the reference does not keep the main window's address after this test destroys it.
    Form_LocalizaPorNome = nullptr;
    EXPECT_EQ(messages.texts(), QStringList());
}

TEST_F(DeskSearchTest, DoubleClickFillsTheDeskAndTheWindowStaysOpen)
{
    openDesk();
    messages.clear(); // the desk's own camera message at its first activation
    storeVisitor(
        {QStringLiteral("12345678900"), QStringLiteral("ANA PAULA SILVA"), QVariant(), 0, QVariant()});
    // Read inside the modal loop right after the double click, before whileOpen closes the window.
    bool stillOpen = false;
    whileOpen("btnLocalizaNome", [&](QWidget* window) {
        search(window, QStringLiteral("PAULA"));
        doubleClickFirstRow(window);
        stillOpen = window->isVisible() && QApplication::activeModalWidget() == window;
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(edit("txtDocto")->text(), QStringLiteral("12345678900"));
    EXPECT_EQ(edit("txtNome")->text(), QStringLiteral("ANA PAULA SILVA"));
    EXPECT_EQ(edit("txtEmpresa")->text(), QStringLiteral("ACME LTDA"));
    EXPECT_TRUE(messages.shown().empty());
}

TEST_F(DeskSearchTest, ExpiredProviderFromTheCompanyWindowWarnsOnce)
{
    // Tipo 1 with an integration date of 31/01/2026, earlier than the fixture's clock of
    // 10/03/2026, so the date counts as expired.
    StoredVisitor provider{QStringLiteral("999"), QStringLiteral("PRESTADOR UM"), QVariant(), 1,
                           QDate(2026, 1, 31)};
    provider.empresa = QStringLiteral("MANUTENCAO XYZ");
    openDesk();
    messages.clear(); // the desk's own camera message at its first activation
    storeVisitor(provider);
    whileOpen("btnLocalizaEmpresa", [&](QWidget* window) {
        search(window, QStringLiteral("XYZ"));
        doubleClickFirstRow(window);
    });
    // Exactly one warning: finding the row in the company window and filling the desk must not
    // each warn.
    ASSERT_EQ(messages.shown().size(), 1u);
    EXPECT_EQ(messages.shown()[0].kind, Kind::Warning);
    EXPECT_EQ(messages.shown()[0].text, kVencida);
    EXPECT_EQ(edit("txtNome")->text(), QStringLiteral("PRESTADOR UM"));
}

} // namespace
