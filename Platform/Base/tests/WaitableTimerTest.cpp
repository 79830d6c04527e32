#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "WaitableTimer.h"
#include "WakeAlarmProbe.h"

namespace {

constexpr int kAlarmClock = 8;  // CLOCK_REALTIME_ALARM
constexpr long long kUnixEpochAsFileTime = 116444736000000000LL;

LARGE_INTEGER DueAt(double unixSeconds)
{
    LARGE_INTEGER due;
    due.QuadPart = kUnixEpochAsFileTime + static_cast<long long>(std::llround(unixSeconds * 1e7));
    return due;
}

double NowUnix()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

long long UnixOf(const FILETIME& ft)
{
    const long long ticks = (static_cast<long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (ticks - kUnixEpochAsFileTime) / 10000000LL;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

// A file standing for the RTC's wake-alarm attribute.
struct FakeRtc {
    std::string path;
    FakeRtc()
    {
        char name[] = "/tmp/wakealarm-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
        SetWakeAlarmRtcPathForTesting(path.c_str());
    }
    ~FakeRtc()
    {
        SetWakeAlarmRtcPathForTesting(nullptr);
        unlink(path.c_str());
    }
};

}  // namespace

// On the wake-alarm clock: the due time is armed absolute, a second creation of the name shares
// the timer, setting again replaces the due time, and only the last close disarms it.
TEST(WaitableTimer, AlarmClockTimerHoldsTheDueTimeUntilTheLastHandleCloses)
{
    if (!wakeprobe::MaySetWakeAlarms()) GTEST_SKIP() << "this process may not set wake alarms";
    const size_t before = wakeprobe::TimerfdsOn(kAlarmClock).size();
    HANDLE first = CreateWaitableTimerW(nullptr, FALSE, u"Global\\WaitableTimerTest");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateWaitableTimerW(nullptr, FALSE, u"Global\\WaitableTimerTest");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(first, second);
    ASSERT_EQ(wakeprobe::TimerfdsOn(kAlarmClock).size(), before + 1);

    const double due = std::floor(NowUnix()) + 3600.25;
    LARGE_INTEGER dueTime = DueAt(due);
    ASSERT_TRUE(SetWaitableTimer(first, &dueTime, 0, nullptr, nullptr, TRUE));
    auto armed = wakeprobe::TimerfdsOn(kAlarmClock);
    ASSERT_EQ(armed.size(), before + 1);
    EXPECT_EQ(armed.back().settimeFlags & 1, 1) << "absolute";
    EXPECT_NEAR(armed.back().DueUnix(), due, 0.5);

    // Through the other handle, relative this time: the same timer, the new time.
    LARGE_INTEGER in90s;
    in90s.QuadPart = -90LL * 10000000LL;
    ASSERT_TRUE(SetWaitableTimer(second, &in90s, 0, nullptr, nullptr, TRUE));
    armed = wakeprobe::TimerfdsOn(kAlarmClock);
    ASSERT_EQ(armed.size(), before + 1);
    EXPECT_NEAR(armed.back().DueUnix(), NowUnix() + 90, 1.0);

    ASSERT_TRUE(CloseHandle(first));
    armed = wakeprobe::TimerfdsOn(kAlarmClock);
    ASSERT_EQ(armed.size(), before + 1);
    EXPECT_GT(armed.back().remainingNs, 0);
    ASSERT_TRUE(CloseHandle(second));
    EXPECT_EQ(wakeprobe::TimerfdsOn(kAlarmClock).size(), before);
    EXPECT_FALSE(CloseHandle(second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // The name went with the timer: a new one is a new timer.
    HANDLE again = CreateWaitableTimerW(nullptr, FALSE, u"Global\\WaitableTimerTest");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Without resume the wake alarm stays off and a plain realtime timer holds the time.
    ASSERT_TRUE(SetWaitableTimer(again, &dueTime, 0, nullptr, nullptr, FALSE));
    armed = wakeprobe::TimerfdsOn(kAlarmClock);
    ASSERT_EQ(armed.size(), before + 1);
    EXPECT_EQ(armed.back().remainingNs, 0);
    const auto plain = wakeprobe::TimerfdsOn(CLOCK_REALTIME);
    ASSERT_FALSE(plain.empty());
    EXPECT_NEAR(plain.back().DueUnix(), due, 0.5);
    ASSERT_TRUE(CloseHandle(again));
    EXPECT_EQ(wakeprobe::TimerfdsOn(kAlarmClock).size(), before);
}

TEST(WaitableTimer, RefusesWhatItCannotDo)
{
    LARGE_INTEGER due = DueAt(NowUnix() + 60);
    EXPECT_FALSE(SetWaitableTimer(nullptr, &due, 0, nullptr, nullptr, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x12345))));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    FakeRtc rtc;  // so that a timer can be made without the capability too
    HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(SetWaitableTimer(timer, nullptr, 0, nullptr, nullptr, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetWaitableTimer(timer, &due, 1000, nullptr, nullptr, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(SetWaitableTimer(
        timer, &due, 0, [](LPVOID, DWORD, DWORD) {}, nullptr, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(CloseHandle(timer));

    SYSTEMTIME bad[] = {{2027, 2, 0, 29, 0, 0, 0, 0},
                        {1600, 12, 0, 31, 0, 0, 0, 0},
                        {2027, 13, 0, 1, 0, 0, 0, 0},
                        {2027, 1, 0, 1, 24, 0, 0, 0}};
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft{};
        SYSTEMTIME utc{};
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_FALSE(TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc));
    }
}

// A process that may not set wake alarms: the RTC's alarm when it may write it (a file standing
// for it here), cleared again on close unless someone else set another alarm since; without it
// the creation fails.
TEST(WaitableTimer, WithoutTheCapabilityTheRtcAlarmOrNothing)
{
    FakeRtc rtc;
    const std::string fault = wakeprobe::RunInChild([&]() -> std::string {
        if (!wakeprobe::DropWakeAlarmCapability()) return "capset failed";
        if (wakeprobe::MaySetWakeAlarms()) return "the capability is still there";
        HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, u"Global\\RecordManager");
        if (!timer) return "no timer over the RTC";
        if (!wakeprobe::TimerfdsOn(kAlarmClock).empty()) return "an alarm-clock timerfd";
        const double due = std::floor(NowUnix()) + 600.7;
        LARGE_INTEGER dueTime = DueAt(due);
        if (!SetWaitableTimer(timer, &dueTime, 0, nullptr, nullptr, TRUE)) return "set failed";
        const std::string armed = ReadText(rtc.path);
        if (armed != std::to_string(static_cast<long long>(std::floor(due))))
            return "RTC holds '" + armed + "', not the due second";
        if (!CloseHandle(timer) || ReadText(rtc.path) != "0") return "close left the RTC armed";

        timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        if (!timer || !SetWaitableTimer(timer, &dueTime, 0, nullptr, nullptr, TRUE)) return "second timer failed";
        {
            std::ofstream other(rtc.path, std::ios::trunc);
            other << "2000000000\n";
        }
        if (!CloseHandle(timer) || ReadText(rtc.path) != "2000000000") return "another alarm was cleared";

        SetWakeAlarmRtcPathForTesting((rtc.path + ".missing").c_str());
        if (CreateWaitableTimerW(nullptr, FALSE, u"Global\\RecordManager") != nullptr) return "a timer without alarm";
        if (GetLastError() != static_cast<DWORD>(ERROR_ACCESS_DENIED))
            return "last error " + std::to_string(GetLastError());
        return {};
    });
    EXPECT_EQ(fault, "");
}

// Local wall-clock times in Europe/Berlin to UTC, around both changes of 2027 (28 March, 31
// October) and away from them, with `date -d` as the oracle: each date's own offset counts, never
// today's. The hour that is skipped and the hour that occurs twice give the earliest instant.
TEST(WaitableTimer, LocalTimeToUtcFollowsTheRulesOfItsOwnDate)
{
    if (wakeprobe::DateOracle("Europe/Berlin", "2027-01-01 00:00:00") < 0) GTEST_SKIP() << "no date(1)";
    wakeprobe::ScopedTZ tz("Europe/Berlin");
    const struct {
        SYSTEMTIME local;
        const char* oracle;
    } cases[] = {
        {{2027, 3, 0, 27, 20, 7, 45, 0}, "2027-03-27 20:07:45"},
        {{2027, 3, 0, 28, 1, 59, 59, 0}, "2027-03-28 01:59:59"},
        {{2027, 3, 0, 28, 3, 0, 0, 0}, "2027-03-28 03:00:00"},
        {{2027, 3, 0, 28, 20, 7, 45, 0}, "2027-03-28 20:07:45"},
        {{2027, 3, 0, 28, 2, 30, 0, 0}, "2027-03-28 02:30:00 +0200"},  // skipped
        {{2027, 10, 0, 30, 20, 7, 45, 0}, "2027-10-30 20:07:45"},
        {{2027, 10, 0, 31, 1, 59, 59, 0}, "2027-10-31 01:59:59"},
        {{2027, 10, 0, 31, 2, 30, 0, 0}, "2027-10-31 02:30:00 +0200"},  // twice
        {{2027, 10, 0, 31, 3, 0, 0, 0}, "2027-10-31 03:00:00"},
        {{2027, 10, 0, 31, 20, 7, 45, 0}, "2027-10-31 20:07:45"},
        {{2027, 12, 0, 31, 23, 59, 59, 0}, "2027-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oracle);
        const long long expected = wakeprobe::DateOracle("Europe/Berlin", c.oracle);
        ASSERT_GT(expected, 0);
        SYSTEMTIME utc{};
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &c.local, &utc));
        EXPECT_EQ(utc.wMinute, c.local.wMinute);
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
        EXPECT_EQ(UnixOf(ft), expected);
    }
    // Milliseconds reach the file time.
    SYSTEMTIME st{2027, 6, 0, 1, 12, 0, 0, 250}, utc{};
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc));
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
    const long long ticks = (static_cast<long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    EXPECT_EQ(ticks % 10000000LL, 2500000LL);
    EXPECT_EQ(utc.wHour, 10);
}
