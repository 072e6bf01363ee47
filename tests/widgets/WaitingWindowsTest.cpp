#include "data/CallHook.h"
#include "data/DatabaseError.h"
#include "data/Session.h"
#include "widgets/WaitNotice.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

void slowCall(std::chrono::milliseconds length)
{
    db::Session session;
    session.call([length](db::Link&) { std::this_thread::sleep_for(length); });
}

// What one field went through: its focus changes and whether it was painted disabled.
class FieldWatch : public QObject
{
public:
    explicit FieldWatch(QWidget* field) : m_field(field) { field->installEventFilter(this); }
    std::vector<Qt::FocusReason> focusOut;
    int paintedDisabled = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            focusOut.push_back(static_cast<QFocusEvent*>(event)->reason());
        if (event->type() == QEvent::Paint && !m_field->isEnabled())
            ++paintedDisabled;
        return false;
    }

private:
    QWidget* m_field;
};

// The program's window policy around a wait, with a call that takes its time on the
// session's thread in place of a server that does not answer.
class WaitingWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installWaitNotice();
        db::setCallDeadline(3000ms);
        auto* layout = new QVBoxLayout(&desk);
        first = new QLineEdit(&desk);
        second = new QLineEdit(&desk);
        layout->addWidget(first);
        layout->addWidget(second);
        desk.resize(400, 300);
        desk.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));
        desk.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&desk));
        second->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), second);
    }
    void TearDown() override
    {
        db::setWaitHook({});
        db::setWaitNotice({});
        db::setCallDeadline(db::kCallDeadline);
        QElapsedTimer t;
        t.start();
        while (db::abandonedSessions() > 0 && t.elapsed() < 5000)
            std::this_thread::sleep_for(20ms);
    }

    QWidget desk;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    QObject context; // of the timers that act inside a wait
};

TEST_F(WaitingWindows, TheWindowsTakeNoInputAndTheFieldKeepsItsFocusWithoutAnExit)
{
    FieldWatch watch(second);
    bool enabledDuring = true;
    QTimer::singleShot(300, &context, [&] {
        enabledDuring = desk.isEnabled();
        QTest::keyClicks(second, QStringLiteral("abc"));
        QTest::mouseClick(first, Qt::LeftButton);
        QTest::keyClick(desk.windowHandle(), Qt::Key_X);
    });
    slowCall(600ms);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(second->text().isEmpty());
    EXPECT_TRUE(first->text().isEmpty());
    EXPECT_TRUE(desk.isEnabled());
    EXPECT_TRUE(desk.isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), second);
    // A focus change of any other kind is the guard leaving the field (the desk looks the
    // document up on it).
    for (const Qt::FocusReason reason : watch.focusOut)
        EXPECT_EQ(reason, Qt::ActiveWindowFocusReason);

    // A wait that ends at once leaves the look alone: nothing is painted disabled.
    watch.paintedDisabled = 0;
    for (int i = 0; i < 5; ++i)
        slowCall(60ms);
    QTest::qWait(50);
    EXPECT_EQ(watch.paintedDisabled, 0);
    EXPECT_EQ(QApplication::focusWidget(), second);
    QTest::keyClicks(second, QStringLiteral("ok"));
    EXPECT_EQ(second->text(), QStringLiteral("ok"));
}

// The application-wide filter used to eat the input of every window, also of one opened
// during the wait.
TEST_F(WaitingWindows, AWindowOpenedDuringTheWaitWorks)
{
    QString typedLoose, typedChild;
    bool childEnabled = false;
    QTimer::singleShot(200, &context, [&] {
        QLineEdit loose;
        loose.show();
        QDialog child(&desk);
        auto* field = new QLineEdit(&child);
        child.show();
        childEnabled = child.isEnabled() && field->isEnabled();
        QTest::keyClicks(&loose, QStringLiteral("solta"));
        QTest::keyClicks(field, QStringLiteral("filha"));
        typedLoose = loose.text();
        typedChild = field->text();
    });
    slowCall(500ms);
    EXPECT_EQ(typedLoose, QStringLiteral("solta"));
    EXPECT_TRUE(childEnabled);
    EXPECT_EQ(typedChild, QStringLiteral("filha"));
    EXPECT_TRUE(desk.isEnabled());
}

// Esc gives the wait up at once; so does the window manager's Close, which used to be
// eaten, and the window then closes.
TEST_F(WaitingWindows, EscOrCloseGivesTheWaitUpAtOnce)
{
    const struct
    {
        const char* name;
        bool closes;
        std::function<void(QWidget&)> act;
    } acts[] = {
        {"Esc", false,
         [](QWidget& w) {
             QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
         }},
        {"Close", true,
         [](QWidget& w) {
             QCloseEvent close;
             QCoreApplication::sendEvent(w.windowHandle(), &close);
         }},
    };
    const struct
    {
        const char* name;
        std::function<void()> wait;
    } waits[] = {
        {"a call",
         [] {
             slowCall(1500ms);
         }},
        {"a pause",
         [] {
             db::pauseAsACall(1500ms);
         }},
    };
    for (const auto& act : acts) {
        for (const auto& wait : waits) {
            SCOPED_TRACE(std::string(act.name) + " during " + wait.name);
            if (!desk.isVisible()) {
                desk.show();
                desk.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&desk));
            }
            QTimer::singleShot(200, &context, [&] { act.act(desk); });
            QElapsedTimer t;
            t.start();
            std::optional<db::DatabaseError> error;
            try {
                wait.wait();
            } catch (const db::DatabaseError& e) {
                error = e;
            }
            EXPECT_LT(t.elapsed(), 1000);
            ASSERT_TRUE(error.has_value());
            EXPECT_TRUE(error->givenUp());
            EXPECT_NE(std::string(error->what()).find("cancelada"), std::string::npos) << error->what();
            EXPECT_TRUE(desk.isEnabled());
            EXPECT_TRUE(QTest::qWaitFor([&] { return desk.isVisible() != act.closes; }, 1000));
        }
    }
}

} // namespace
