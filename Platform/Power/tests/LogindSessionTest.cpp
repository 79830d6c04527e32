/*
 * Drives CLogindSession through a mock logind: sleep and wake-up signals, the two sleep requests,
 * the hibernate question and the case without a bus. Signals and asynchronous answers are
 * delivered by the Qt event loop, so the tests create the application first and wait with
 * PumpUntil instead of checking at once.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "DbusMockLogind.h"
#include "LogindInhibitor.h"
#include "LogindMockSignals.h"
#include "LogindSession.h"

namespace {
// Returns the process's one application object, creating it if nobody has. It is not deleted, so
// later tests can use it again.
QCoreApplication& App()
{
    // Static because QCoreApplication keeps a reference to argc and the argv pointer for its whole
    // life.
    static int argc = 1;
    static char name[] = "PlatformPower_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// Runs the loop until the condition holds, at most 5 s.
template <class F> bool PumpUntil(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) App().processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met in the last round still counts after the
    // time ran out.
    return done();
}
}  // namespace

TEST(LogindSessionTest, PrepareForSleepRunsTheSequenceUnderTheDelayLock)
{
    App();
    DbusMockLogind logind;
    ASSERT_TRUE(logind.ok());
    CLogindSession session;
    int suspends = 0, resumes = 0;
    bool delayHeldDuringSuspend = false;
    session.OnPrepareSuspend = [&] {
        ++suspends;
        // Counted inside the callback, because the session releases the lock as soon as the
        // callback returns.
        delayHeldDuringSuspend = LogindMock::Count(logind, "sleep", "delay") == 1;
    };
    session.OnResume = [&] { ++resumes; };
    ASSERT_TRUE(session.Start());
    EXPECT_EQ(LogindMock::Count(logind, "sleep", "delay"), 1);

    ASSERT_TRUE(LogindMock::EmitPrepareForSleep(true));
    ASSERT_TRUE(PumpUntil([&] { return suspends == 1; }));
    EXPECT_TRUE(delayHeldDuringSuspend);
    // The lock goes once the sequence is done, so the PC may sleep.
    EXPECT_TRUE(PumpUntil([&] { return LogindMock::Count(logind, "sleep", "delay") == 0; }));

    ASSERT_TRUE(LogindMock::EmitPrepareForSleep(false));
    ASSERT_TRUE(PumpUntil([&] { return resumes == 1; }));
    // Needs no waiting: the session takes the lock again before it calls OnResume, so it is there
    // once resumes is 1.
    EXPECT_EQ(LogindMock::Count(logind, "sleep", "delay"), 1);
    EXPECT_EQ(suspends, 1);
}

TEST(LogindSessionTest, SuspendAndHibernateReachLogind)
{
    App();
    DbusMockLogind logind;
    ASSERT_TRUE(logind.ok());
    CLogindSession session;
    EXPECT_TRUE(session.Suspend());
    // TRUE from Suspend says only that the request went out; the mock's log shows that it arrived,
    // with false as its argument.
    EXPECT_TRUE(PumpUntil([&] { return LogindMock::CallLogText(logind).find("Suspend False") != std::string::npos; }))
        << LogindMock::CallLogText(logind);
    EXPECT_TRUE(session.Hibernate());
    EXPECT_TRUE(PumpUntil([&] { return LogindMock::CallLogText(logind).find("Hibernate False") != std::string::npos; }))
        << LogindMock::CallLogText(logind);
}

TEST(LogindSessionTest, CanHibernateFollowsLogindsAnswer)
{
    App();
    {
        DbusMockLogind logind;
        ASSERT_TRUE(logind.ok());
        CLogindSession session;
        EXPECT_TRUE(session.CanHibernate());
    }
    {
        DbusMockLogind logind;
        ASSERT_TRUE(logind.ok());
        ASSERT_TRUE(LogindMock::SetCanHibernate("no"));
        // A fresh session, since CanHibernate keeps its first answer.
        CLogindSession session;
        EXPECT_FALSE(session.CanHibernate());
    }
}

TEST(LogindSessionTest, WithoutABusEverythingIsOff)
{
    App();
    TempDir dir;
    const std::string address = "unix:path=" + dir.path() + "/nobody";
    ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
    CLogindSession session;
    EXPECT_FALSE(session.Start());
    EXPECT_FALSE(session.IsDelayHeld());
    EXPECT_FALSE(session.Suspend());
    EXPECT_FALSE(session.CanHibernate());
    // A lock used directly, without a session, fails in the same way.
    CLogindInhibitor block(u"sleep", u"test", u"test", u"block");
    EXPECT_FALSE(block.Acquire());
    EXPECT_FALSE(block.IsHeld());
}
