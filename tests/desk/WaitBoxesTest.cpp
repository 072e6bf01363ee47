#include "app/WidgetMessages.h"
#include "data/CallHook.h"
#include "data/Session.h"
#include "tests/common/LoopbackListener.h"
#include "tests/desk/DeskFixture.h"
#include "widgets/BusyCursor.h"
#include "widgets/WaitNotice.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The desk as the program runs it: the busy cursor, the windows' part of a wait and,
// once the desk is open, real message boxes; put back as the fixture had them afterwards.
class WaitBoxesTest : public DeskFixture
{
protected:
    void SetUp() override
    {
        DeskFixture::SetUp();
        installBusyCursor();
        installWaitNotice();
        db::setCallDeadline(1500ms);
    }
    void TearDown() override
    {
        db::setCallDeadline(db::kCallDeadline);
        db::setCallHook({});
        db::setWaitHook({});
        db::setWaitNotice({});
        Messages::install(&messages);
        DeskFixture::TearDown();
        QElapsedTimer t;
        t.start();
        while (db::abandonedSessions() > 0 && t.elapsed() < 10000)
            std::this_thread::sleep_for(20ms);
    }

    // A box as the guard met it.
    struct Seen
    {
        QString text;
        bool duringACall = false; // the busy cursor on, or the desk disabled
        bool closedByEnter = true;
    };

    // The guard: looks for an open box every 100 ms, notes it, and presses Enter on it;
    // a box that Enter does not close within 5 s is closed from here and noted.
    void watchBoxes()
    {
        Messages::install(&m_boxes);
        QObject::connect(&m_guard, &QTimer::timeout, form.get(), [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (box != m_current) {
                m_current = box;
                seen.push_back({box->text(), QGuiApplication::overrideCursor() || !form->isEnabled()});
                m_openFor.start();
            }
            if (m_openFor.elapsed() > 5000) {
                seen.back().closedByEnter = false;
                box->done(0);
                return;
            }
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        });
        m_guard.start(100);
    }

    std::vector<Seen> seen;

private:
    WidgetMessages m_boxes;
    QTimer m_guard;
    QPointer<QMessageBox> m_current;
    QElapsedTimer m_openFor;
};

// The label printer (a FIFO nobody reads) gave up while the lookup waited for a database
// server that did not answer: its box opened inside the wait, ate Enter, clicks and Esc,
// and the wait could not end until it closed, which it never did.
TEST_F(WaitBoxesTest, ALabelFailingDuringALookupShowsItsBoxAfterTheWaitAndEnterClosesIt)
{
    const QString fifo = m_folder.filePath(QStringLiteral("zebra"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    openDesk(QStringLiteral("PortaEtiqueta=%1\nImprimeEtiqueta=SIM\nLiberaSaida=1\n").arg(fifo));
    form->setLabelDeadline(300ms);
    storeVisitor({QStringLiteral("4711"), QStringLiteral("ANA"), QVariant(), 0, QVariant()});

    LoopbackListener server; // takes the connection and never answers
    const db::ConnectionParams working = DM->FDConn.params();
    db::ConnectionParams silent = working;
    silent.server = QStringLiteral("127.0.0.1/%1").arg(server.port());
    silent.database = QStringLiteral("/nowhere/vexorin.fdb");
    DM->FDConn.close();
    DM->FDConn.setParams(silent);
    watchBoxes();

    edit("txtDocto")->setText(QStringLiteral("4711"));
    click("btnEtiqueta");
    ASSERT_TRUE(form->labelBusy());
    typeInto("txtDocto", QString());
    QElapsedTimer t;
    t.start();
    QTest::keyClick(focused(), Qt::Key_Return); // the guard leaves the field: the lookup
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !QApplication::activeModalWidget() && !form->labelBusy(); }, 15000));
    EXPECT_LT(t.elapsed(), 12000);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].text.contains(fifo)) << seen[0].text.toStdString();
    EXPECT_TRUE(seen[1].text.contains(QStringLiteral("não respondeu"))) << seen[1].text.toStdString();
    for (const Seen& box : seen) {
        EXPECT_FALSE(box.duringACall) << box.text.toStdString();
        EXPECT_TRUE(box.closedByEnter) << box.text.toStdString();
    }
    EXPECT_TRUE(form->isEnabled());

    // The server answers again: the next lookup works.
    server.close();
    DM->FDConn.setParams(working);
    form->activateWindow(); // the offscreen platform gives it back to nobody after a box
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    edit("txtDocto")->clear();
    typeInto("txtDocto", QStringLiteral("4711"));
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_EQ(edit("txtNome")->text(), QStringLiteral("ANA"));
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
