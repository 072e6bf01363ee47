#include "config/Messages.h"
#include "data/DatabaseError.h"
#include "data/Session.h"
#include "tests/common/RecordingMessages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A call whose work takes `length` on the session's thread: a wait with no server.
void slowCall(db::Session& session, std::chrono::milliseconds length)
{
    session.call([length](db::Link&) { std::this_thread::sleep_for(length); });
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class Wait : public ::testing::Test
{
protected:
    void SetUp() override { db::setCallDeadline(1500ms); }
    void TearDown() override
    {
        db::setCallDeadline(db::kCallDeadline);
        QElapsedTimer t;
        t.start();
        while (db::abandonedSessions() > 0 && t.elapsed() < 5000)
            std::this_thread::sleep_for(20ms);
    }

    QObject context; // of the timers that act inside a wait
};

// A call started from a timer inside another call's wait used to run its own wait
// nested in it, stretching the outer call, and its give-up abandoned the outer session.
TEST_F(Wait, ACallOrPauseAskedForInsideAnotherWaitIsRefusedAndTheOuterOneGoesOn)
{
    const struct
    {
        const char* name;
        std::function<void(db::Session&)> wait;
    } outers[] = {
        {"a call",
         [](db::Session& s) {
             slowCall(s, 600ms);
         }},
        {"a pause",
         [](db::Session&) {
             db::pauseAsACall(600ms);
         }},
    };
    const struct
    {
        const char* name;
        std::function<void(db::Session&)> run;
    } inners[] = {
        {"a call on another session",
         [](db::Session&) {
             db::Session other;
             other.call([](db::Link&) { return 1; });
         }},
        {"a call on the same session",
         [](db::Session& s) {
             s.call([](db::Link&) { return 1; });
         }},
        {"a pause",
         [](db::Session&) {
             db::pauseAsACall(800ms);
         }},
    };
    for (const auto& outer : outers) {
        for (const auto& inner : inners) {
            SCOPED_TRACE(std::string(inner.name) + " inside " + outer.name);
            db::Session session;
            std::optional<db::DatabaseError> refusal;
            bool ran = false;
            QTimer::singleShot(100, &context, [&] {
                try {
                    inner.run(session);
                    ran = true;
                } catch (const db::DatabaseError& e) {
                    refusal = e;
                }
            });
            QElapsedTimer t;
            t.start();
            EXPECT_NO_THROW(outer.wait(session));
            EXPECT_LT(t.elapsed(), 800) << "the inner wait ran inside the outer one";
            EXPECT_FALSE(ran);
            ASSERT_TRUE(refusal.has_value());
            EXPECT_EQ(std::string(refusal->what()),
                      "Aguarde: outra operação no banco de dados ainda está em andamento.");
            EXPECT_FALSE(refusal->givenUp());
            EXPECT_FALSE(refusal->connectionLost());
            EXPECT_FALSE(session.givenUp());
            EXPECT_EQ(session.call([](db::Link&) { return 7; }), 7);
        }
    }
    EXPECT_EQ(db::abandonedSessions(), 0);
}

// Each pause used to start (and join) a session's thread of its own.
TEST_F(Wait, APauseWaitsInTheEventLoopWithoutAThreadOfItsOwn)
{
    db::pauseAsACall(20ms); // whatever the event loop starts once is started now
    const int before = threadCount();
    int during = -1;
    int turns = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &context, [&] {
        ++turns;
        during = std::max(during, threadCount());
    });
    tick.start(20);
    QElapsedTimer t;
    t.start();
    db::pauseAsACall(300ms);
    EXPECT_GE(t.elapsed(), 295);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_GT(turns, 5) << "the event loop did not run during the pause";
    EXPECT_EQ(during, before);
}

// A box asked for inside a wait (a label's failure, a camera error, a timer) used to open
// there, and its own event loop kept the wait from ending until it was closed.
TEST_F(Wait, BoxesAskedForInsideAWaitShowInOrderOnceNoCallWaits)
{
    RecordingMessages messages;
    bool returned = false;
    std::vector<bool> shownAfterTheCall;
    messages.setOnShow([&](const RecordingMessages::Shown&) { shownAfterTheCall.push_back(returned); });
    QString refusal;
    QTimer::singleShot(50, &context, [&] {
        Messages::error(QStringLiteral("um"));
        Messages::information(QStringLiteral("dois"), QStringLiteral("Etiqueta"));
        // A question cannot wait for its answer inside the wait: it is refused, not answered.
        try {
            Messages::confirm(QStringLiteral("Confirma o Retorno do Cracha ?"));
        } catch (const std::runtime_error& e) {
            refusal = QString::fromUtf8(e.what());
        }
    });
    QTimer::singleShot(100, &context, [] { showStandardError(QStringLiteral("três")); });
    db::Session session;
    slowCall(session, 400ms);
    returned = true;
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_EQ(Messages::queued(), 3);

    // Asked for right after the wait (the call's own error): after those held.
    Messages::warning(QStringLiteral("quatro"));
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("um"), QStringLiteral("dois"),
                                             QStringLiteral("três"), QStringLiteral("quatro")}));
    ASSERT_EQ(messages.shown().size(), 4u);
    EXPECT_EQ(messages.shown()[1].caption, QStringLiteral("Etiqueta"));
    EXPECT_EQ(messages.shown()[2].kind, Messages::Kind::StandardError);
    EXPECT_EQ(shownAfterTheCall, std::vector<bool>(4, true));
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Aguarde:"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("Confirma o Retorno do Cracha ?")));

    // Nobody asks for another box: the held one shows from the event loop.
    messages.clear();
    returned = false;
    QTimer::singleShot(50, &context, [] { Messages::plain(QStringLiteral("cinco")); });
    db::pauseAsACall(200ms);
    returned = true;
    EXPECT_TRUE(messages.shown().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages.shown().empty(); }, 2000));
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("cinco")}));
    EXPECT_EQ(shownAfterTheCall, std::vector<bool>(5, true));
    EXPECT_EQ(Messages::queued(), 0);
}

} // namespace
