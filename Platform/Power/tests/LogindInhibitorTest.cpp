/*
 * Checks CLogindInhibitor against a mock logind on a bus: the lock appears there with Acquire,
 * goes with Release or the destructor, and stays off when the bus or the service is absent. The
 * tests compare the object's own answer from IsHeld with what the mock lists, so a lock that is
 * held on one side only is noticed.
 */
#include <gtest/gtest.h>

#include "DbusMockLogind.h"
#include "LogindInhibitor.h"

namespace {
// The fields are what, who, why and mode; "block" comes from the constructor's default, as the
// tests pass three arguments.
const std::string kLock = "shutdown|QanvisNG HD|Record still running.|block";

TEST(LogindInhibitorTest, HoldsTheLockExactlyUntilReleased)
{
    DbusMockLogind logind;
    ASSERT_TRUE(logind.ok());
    CLogindInhibitor lock(u"shutdown", u"QanvisNG HD", u"Record still running.");
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_EQ(logind.Inhibitors(), std::vector<std::string>{});

    ASSERT_TRUE(lock.Acquire());
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_EQ(logind.Inhibitors(), std::vector<std::string>{kLock});
    // A second Acquire keeps the one lock.
    EXPECT_TRUE(lock.Acquire());
    // One entry after two Acquire calls: the second returned early on the open descriptor and sent
    // nothing.
    EXPECT_EQ(logind.Calls("Inhibit"),
              std::vector<std::string>{"Inhibit \"shutdown\" \"QanvisNG HD\" \"Record still running.\" \"block\""});

    lock.Release();
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_EQ(logind.Inhibitors(), std::vector<std::string>{});
    // Releasing twice is allowed; m_fd is already -1, so nothing is closed.
    lock.Release();

    // Taken again after a release, and given back by the destructor.
    {
        CLogindInhibitor again(u"shutdown", u"QanvisNG HD", u"Record still running.");
        ASSERT_TRUE(again.Acquire());
        EXPECT_EQ(logind.Inhibitors(), std::vector<std::string>{kLock});
    }
    EXPECT_EQ(logind.Inhibitors(), std::vector<std::string>{});
    // One call from each of the two objects.
    EXPECT_EQ(logind.Calls("Inhibit").size(), 2u);
}

TEST(LogindInhibitorTest, WithoutBusOrLogindTheLockStaysOff)
{
    {
        // A bus address where nothing listens.
        TempDir dir;
        ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.path() + "/none").c_str());
        CLogindInhibitor lock(u"shutdown", u"QanvisNG HD", u"Record still running.");
        EXPECT_FALSE(lock.Acquire());
        EXPECT_FALSE(lock.IsHeld());
        // A failure is not remembered as a state: this call tries a new connection and fails
        // again.
        EXPECT_FALSE(lock.Acquire());
        lock.Release();
    }
    {
        // A bus without logind: the call fails at once (nothing to start).
        DbusMockLogind bus(false);
        ASSERT_TRUE(bus.ok());
        CLogindInhibitor lock(u"shutdown", u"QanvisNG HD", u"Record still running.");
        EXPECT_FALSE(lock.Acquire());
        EXPECT_FALSE(lock.IsHeld());
    }
}

TEST(LogindInhibitorTest, TheAddressComesFromTheEnvironment)
{
    {
        ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", nullptr);
        EXPECT_EQ(CString(CLogindInhibitor::GetSystemBusAddress()), CString(u"unix:path=/run/dbus/system_bus_socket"));
    }
    // The address is only read as text here, so no socket has to exist.
    ScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/tmp/x");
    EXPECT_EQ(CString(CLogindInhibitor::GetSystemBusAddress()), CString(u"unix:path=/tmp/x"));
}
}  // namespace
