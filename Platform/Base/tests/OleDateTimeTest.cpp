/*
 * Checks dates stored as a double, time spans, their conversions and their text form. Tables of
 * known values are compared in both directions, and a sweep over the whole date range is compared
 * with the C library's calendar. Further tests cover time zones, status rules, range limits and
 * casts of huge values. The last test counts locale construction, for which a replacement
 * newlocale sits in front of the C library's and keeps a counter per thread.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <locale.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

#include "TestEnv.h"
#include "OleDateTime.h"

static std::string U8(const CString& s) { return ToUtf8(s); }

// Counts the locale objects this thread builds; the C library's newlocale does the work.
static thread_local int t_newlocaleCalls = 0;
// Defining the function in the test program makes calls resolve here first. RTLD_NEXT then finds
// the next definition, so the caller still gets a real locale.
extern "C" locale_t newlocale(int mask, const char* name, locale_t base) noexcept
{
    using Fn = locale_t (*)(int, const char*, locale_t);
    // Looked up on the first call and kept, since the address does not change.
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "newlocale"));
    ++t_newlocaleCalls;
    return real(mask, name, base);
}

// OLE values worked out by hand from day counts since 1899-12-30 (Python's date arithmetic).
TEST(OleDateTime, DateTable)
{
    struct Row {
        double ole;
        int y, mo, d, h, mi, s, dow;  // dow 1 = Sunday
        int doy;
    };
    // The whole part counts days from 1899-12-30, and the fraction is the time of day even for
    // negative values. So -1.25 is day -1 at 06:00 and -1.75 is the same day at 18:00, not an
    // earlier moment.
    const Row rows[] = {
        {0.0, 1899, 12, 30, 0, 0, 0, 7, 364},
        {2.5, 1900, 1, 1, 12, 0, 0, 2, 1},
        {-1.25, 1899, 12, 29, 6, 0, 0, 6, 363},
        {-1.75, 1899, 12, 29, 18, 0, 0, 6, 363},
        {60.0, 1900, 2, 28, 0, 0, 0, 4, 59},
        {61.0, 1900, 3, 1, 0, 0, 0, 5, 60},  // 1900 is no leap year
        {25569.0, 1970, 1, 1, 0, 0, 0, 5, 1},
        {36526.0, 2000, 1, 1, 0, 0, 0, 7, 1},
        {45351.0 + 0.75, 2024, 2, 29, 18, 0, 0, 5, 60},
        {-115858.0, 1582, 10, 15, 0, 0, 0, 6, 288},
        {-36357.5, 1800, 6, 15, 12, 0, 0, 1, 166},
        {-657434.0, 100, 1, 1, 0, 0, 0, 6, 1},
        {2958465.0 + 86399.0 / 86400.0, 9999, 12, 31, 23, 59, 59, 6, 365},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ole);
        COleDateTime dt(r.ole);
        EXPECT_EQ(dt.GetYear(), r.y);
        EXPECT_EQ(dt.GetMonth(), r.mo);
        EXPECT_EQ(dt.GetDay(), r.d);
        EXPECT_EQ(dt.GetHour(), r.h);
        EXPECT_EQ(dt.GetMinute(), r.mi);
        EXPECT_EQ(dt.GetSecond(), r.s);
        EXPECT_EQ(dt.GetDayOfWeek(), r.dow);
        EXPECT_EQ(dt.GetDayOfYear(), r.doy);

        // The reverse direction: the parts must give the same number again. The tolerance of 1e-9
        // day is under a tenth of a millisecond.
        COleDateTime back(r.y, r.mo, r.d, r.h, r.mi, r.s);
        EXPECT_EQ(back.GetStatus(), COleDateTime::valid);
        EXPECT_NEAR(back.m_dt, r.ole, 1e-9);

        SYSTEMTIME st{};
        ASSERT_TRUE(VariantTimeToSystemTime(r.ole, &st));
        EXPECT_EQ(st.wYear, r.y);
        // SYSTEMTIME counts weekdays from Sunday = 0, one less than GetDayOfWeek.
        EXPECT_EQ(st.wDayOfWeek, r.dow - 1);
        EXPECT_EQ(st.wMilliseconds, 0);
        double v = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&st, &v));
        EXPECT_NEAR(v, r.ole, 1e-9);
    }

    // Splitting rounds to the nearest second; a third of a day is exactly 08:00:00.
    COleDateTime third(1.0 / 3);
    EXPECT_EQ(third.GetHour(), 8);
    EXPECT_EQ(third.GetMinute(), 0);
    EXPECT_EQ(third.GetSecond(), 0);
    // Day 45351 is 29 February 2024, so the carry must cross the month end to 1 March at midnight.
    COleDateTime late(45351.0 + 86399.6 / 86400.0);  // 23:59:59.6 rolls into the next day
    EXPECT_EQ(late.GetDay(), 1);
    EXPECT_EQ(late.GetMonth(), 3);
    EXPECT_EQ(late.GetHour(), 0);
    // A larger magnitude of the fraction means a later time, so these are 06:00:00.4 and
    // 06:00:00.6, which round to seconds 0 and 1.
    EXPECT_EQ(COleDateTime(-1.25 - 0.4 / 86400).GetSecond(), 0);
    EXPECT_EQ(COleDateTime(-1.25 - 0.6 / 86400).GetSecond(), 1);
}

// Against glibc's proleptic Gregorian calendar (timegm/gmtime_r) across the whole range.
TEST(OleDateTime, CalendarAgainstGmtime)
{
    // Both ends are the limits of the date range. A step of 97 days keeps the loop short while
    // shifting weekday, month and leap-year position.
    for (long day = -657434; day <= 2958465; day += 97) {
        // The remainder of a negative number is negative in C++, so a day is added before the
        // second modulo. Day -1 gives -7919, then 78481, which is 21:48:01.
        const int secOfDay = static_cast<int>((day * 7919) % 86400 + 86400) % 86400;
        // Day 25569 is 1970-01-01, the zero of time_t.
        const time_t t = static_cast<time_t>(day - 25569) * 86400 + secOfDay;
        struct tm g;
        ASSERT_NE(gmtime_r(&t, &g), nullptr);
        COleDateTime dt(g.tm_year + 1900, g.tm_mon + 1, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec);
        ASSERT_EQ(dt.GetStatus(), COleDateTime::valid) << day;
        // DoubleFromDate turns the stored value into a continuous count that can be compared with
        // plain arithmetic. Day -1 at 06:00 is stored as -1.25 but lies at -0.75 on that scale.
        ASSERT_NEAR(COleDateTime::DoubleFromDate(dt.m_dt), day + secOfDay / 86400.0, 1e-9) << day;
        ASSERT_EQ(dt.GetYear(), g.tm_year + 1900) << day;
        ASSERT_EQ(dt.GetMonth(), g.tm_mon + 1) << day;
        ASSERT_EQ(dt.GetDay(), g.tm_mday) << day;
        ASSERT_EQ(dt.GetSecond(), g.tm_sec) << day;
        ASSERT_EQ(dt.GetDayOfWeek(), g.tm_wday + 1) << day;
        ASSERT_EQ(dt.GetDayOfYear(), g.tm_yday + 1) << day;
    }
}

TEST(OleDateTime, UnixTimeThroughTimeZone)
{
    struct Row {
        const char* tz;
        time_t t;
        int y, mo, d, h, mi, s;
    };
    const Row rows[] = {
        {"UTC", 1700000000, 2023, 11, 14, 22, 13, 20},
        {"Europe/Berlin", 1700000000, 2023, 11, 14, 23, 13, 20},
        {"Europe/Berlin", 1690000000, 2023, 7, 22, 6, 26, 40},  // summer time
        {"America/New_York", 1690000000, 2023, 7, 22, 0, 26, 40},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tz);
        // The zone must be set before the next line, because the constructor converts to local
        // time and stores the result.
        ScopedEnv tz("TZ", r.tz);
        COleDateTime dt(r.t);
        ASSERT_EQ(dt.GetStatus(), COleDateTime::valid);
        EXPECT_EQ(dt, COleDateTime(r.y, r.mo, r.d, r.h, r.mi, r.s));
        EXPECT_EQ(dt.GetHour(), r.h);
    }
    {
        ScopedEnv tz("TZ", "UTC");
        // The cast picks the time_t constructor; a plain 0.0 would mean 1899-12-30.
        EXPECT_EQ(COleDateTime(time_t(0)).m_dt, 25569.0);
        // -1 is also what time() returns on failure, so it gives an invalid date instead of the
        // last second of 1969.
        EXPECT_EQ(COleDateTime(time_t(-1)).GetStatus(), COleDateTime::invalid);
        COleDateTime now = COleDateTime::GetCurrentTime();
        EXPECT_EQ(now.GetStatus(), COleDateTime::valid);
        // UTC makes local time equal to the epoch arithmetic. Two seconds allow for the clock
        // moving between the two readings.
        EXPECT_NEAR(now.m_dt, 25569.0 + time(nullptr) / 86400.0, 2.0 / 86400);
    }
}

TEST(OleDateTime, ComparisonsAndArithmetic)
{
    // Half a second is the tolerance of ==. The two neighbours lie 0.4 and 0.6 seconds away, one
    // on each side of it.
    const double half = 0.5 / 86400;
    COleDateTime a(45000.5);
    COleDateTime near(45000.5 + 0.8 * half), far(45000.5 + 1.2 * half);
    EXPECT_TRUE(a == near);
    EXPECT_FALSE(a != near);
    EXPECT_FALSE(a == far);
    EXPECT_TRUE(a < near);  // ordering is exact
    EXPECT_TRUE(near > a);
    // near is greater than a and equal to it at once, so code must not assume that exactly one of
    // <, == and > holds.
    EXPECT_TRUE(near <= a);  // <= and >= include the tolerant equality
    EXPECT_TRUE(a >= near);
    EXPECT_FALSE(far <= a);

    // Before 1899-12-30 the raw values are not continuous: 18:00 is later than 06:00 on the same day.
    COleDateTime six(-1.25), eighteen(-1.75);
    EXPECT_TRUE(six < eighteen);
    // Day zero has two spellings for noon, since the sign of a bare fraction carries no day.
    EXPECT_TRUE(COleDateTime(-0.5) == COleDateTime(0.5));
    // From 29 December 18:00 to 30 December 06:00 is twelve hours, while subtracting the raw
    // values would give 2.0.
    EXPECT_NEAR((COleDateTime(0.25) - eighteen).m_span, 0.5, 1e-12);
    // 06:00 on 30 December less 20 hours is 10:00 on the 29th. It is stored as -1 - 10/24, about
    // -1.4167, with the time still added to the magnitude.
    COleDateTime back = COleDateTime(0.25) - COleDateTimeSpan(0, 20, 0, 0);
    EXPECT_EQ(back, COleDateTime(1899, 12, 29, 10, 0, 0));
    EXPECT_DOUBLE_EQ(back.m_dt, -1.0 - 10.0 / 24);
    COleDateTime fwd = eighteen;
    // 36 hours after 29 December 18:00, so the sum crosses day zero from negative to positive
    // values.
    fwd += COleDateTimeSpan(1, 12, 0, 0);
    EXPECT_EQ(fwd, COleDateTime(1899, 12, 31, 6, 0, 0));

    // Corrections in whole minutes are 1/1440 day.
    COleDateTime start(2023, 11, 14, 22, 0, 0);
    EXPECT_EQ(start - COleDateTimeSpan(5.0 / 1440), COleDateTime(2023, 11, 14, 21, 55, 0));
    // The span includes 29 February of a leap year.
    EXPECT_EQ((COleDateTime(2024, 3, 1, 0, 0, 0) - COleDateTime(2024, 2, 28, 0, 0, 0)).GetTotalDays(), 2.0);

    // Status rules: null wins over invalid; out of range is invalid.
    COleDateTime nul, bad;
    nul.SetStatus(COleDateTime::null);
    bad.SetStatus(COleDateTime::invalid);
    COleDateTimeSpan day(1.0);
    EXPECT_EQ((nul + day).GetStatus(), COleDateTime::null);
    EXPECT_EQ((bad + day).GetStatus(), COleDateTime::invalid);
    EXPECT_EQ((a - nul).GetStatus(), COleDateTimeSpan::null);
    EXPECT_EQ((bad - a).GetStatus(), COleDateTimeSpan::invalid);
    EXPECT_EQ((COleDateTime(9999, 12, 31, 12, 0, 0) + day).GetStatus(), COleDateTime::invalid);
    // One second before the earliest date, so the difference falls out of range.
    EXPECT_EQ((COleDateTime(100, 1, 1, 0, 0, 0) - COleDateTimeSpan(0, 0, 0, 1)).GetStatus(), COleDateTime::invalid);
    // Two null dates are equal, but an invalid one equals nothing, not even itself, and every
    // ordering with it is false.
    EXPECT_TRUE(nul == nul);
    EXPECT_FALSE(bad == bad);
    EXPECT_FALSE(bad < a);
    EXPECT_FALSE(a > bad);
}

TEST(OleDateTime, InvalidInput)
{
    struct Row {
        int y, mo, d, h, mi, s;
    };
    // Each row breaks one limit by a single step: a day missing from the month, the years 100 to
    // 9999, or an hour, minute or second outside its range.
    const Row rows[] = {
        {2023, 2, 29, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {99, 12, 31, 0, 0, 0}, {10000, 1, 1, 0, 0, 0},
        {2023, 0, 1, 0, 0, 0},  {2023, 13, 1, 0, 0, 0}, {2023, 4, 31, 0, 0, 0}, {2023, 4, 0, 0, 0, 0},
        {2023, 4, 1, 24, 0, 0}, {2023, 4, 1, 0, 60, 0}, {2023, 4, 1, 0, 0, 60}, {2023, 4, 1, -1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.y << "-" << r.mo << "-" << r.d << " " << r.h << ":" << r.mi << ":" << r.s);
        // Starts valid, so the invalid status below must come from SetDateTime.
        COleDateTime dt(45000.0);
        EXPECT_EQ(dt.SetDateTime(r.y, r.mo, r.d, r.h, r.mi, r.s), 1);
        EXPECT_EQ(dt.GetStatus(), COleDateTime::invalid);
        EXPECT_EQ(dt.GetYear(), AFX_OLE_DATETIME_ERROR);
        EXPECT_EQ(dt.GetDayOfWeek(), AFX_OLE_DATETIME_ERROR);
        // The hour -1 becomes 65535 in an unsigned WORD, which is still out of range.
        SYSTEMTIME st{static_cast<WORD>(r.y), static_cast<WORD>(r.mo), 0, static_cast<WORD>(r.d),
                      static_cast<WORD>(r.h), static_cast<WORD>(r.mi), static_cast<WORD>(r.s), 0};
        double v = 7.0;
        EXPECT_FALSE(SystemTimeToVariantTime(&st, &v));
        // A failed conversion leaves the output as it was.
        EXPECT_EQ(v, 7.0);
        EXPECT_EQ(COleDateTime(st).GetStatus(), COleDateTime::invalid);
    }
    COleDateTime ok;
    EXPECT_EQ(ok.SetDate(2024, 2, 29), 0);
    // SetTime replaces the whole value instead of adding to the date set before, so what remains
    // is 23:59:59 on day zero.
    EXPECT_EQ(ok.SetTime(23, 59, 59), 0);
    EXPECT_NEAR(ok.m_dt, 86399.0 / 86400, 1e-12);

    SYSTEMTIME st;
    EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));
    // The value is below 2958466, but rounding to seconds carries it to that day, so the limit
    // must be checked after rounding.
    EXPECT_FALSE(VariantTimeToSystemTime(2958465.0 + 86399.6 / 86400, &st));  // rounds past 9999
    EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
    EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &st));
    COleDateTime huge(1e300);
    EXPECT_EQ(huge.GetMonth(), AFX_OLE_DATETIME_ERROR);
    EXPECT_FALSE(huge.GetAsSystemTime(st));
    ASSERT_TRUE(COleDateTime(45351.75).GetAsSystemTime(st));
    EXPECT_EQ(st.wHour, 18);
    EXPECT_EQ(st.wDayOfWeek, 4);
}

TEST(OleDateTimeSpan, ComponentsTotalsAndRange)
{
    struct Row {
        COleDateTimeSpan span;
        long days, hours, minutes, seconds;
        double totalMinutes, totalSeconds;
    };
    // Totals are cut to whole units: 1 day 2:03:04 is 1440 + 120 + 3 = 1563 minutes, and the 4
    // seconds are dropped. For negative spans each part carries the sign. 0.0015625 day is 2.25
    // minutes, hence 2 and 15.
    const Row rows[] = {
        {COleDateTimeSpan(1, 2, 3, 4), 1, 2, 3, 4, 1563, 93784},
        {-COleDateTimeSpan(1, 2, 3, 4), -1, -2, -3, -4, -1563, -93784},
        {COleDateTimeSpan(5.0 / 1440), 0, 0, 5, 0, 5, 300},
        {COleDateTimeSpan(0.0015625), 0, 0, 2, 15, 2, 135},
        {COleDateTimeSpan(59.6 / 86400), 0, 0, 1, 0, 1, 60},  // rounds to the nearest second
        {COleDateTimeSpan(59.4 / 86400), 0, 0, 0, 59, 0, 59},
        {COleDateTimeSpan(-0.5 / 86400), 0, 0, 0, -1, 0, -1},  // halves away from zero
        {COleDateTimeSpan(0, 0, 0, 30), 0, 0, 0, 30, 0, 30},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.span.m_span);
        EXPECT_EQ(r.span.GetStatus(), COleDateTimeSpan::valid);
        EXPECT_EQ(r.span.GetDays(), r.days);
        EXPECT_EQ(r.span.GetHours(), r.hours);
        EXPECT_EQ(r.span.GetMinutes(), r.minutes);
        EXPECT_EQ(r.span.GetSeconds(), r.seconds);
        EXPECT_EQ(r.span.GetTotalMinutes(), r.totalMinutes);
        EXPECT_EQ(r.span.GetTotalSeconds(), r.totalSeconds);
    }
    EXPECT_EQ(COleDateTimeSpan(2, 12, 0, 0).GetTotalHours(), 60.0);
    // One second short of three days still counts as two.
    EXPECT_EQ(COleDateTimeSpan(2, 23, 59, 59).GetTotalDays(), 2.0);

    // 3615897 days is the limit in both directions and is itself valid; half a day more is
    // refused.
    EXPECT_EQ(COleDateTimeSpan(3615897.0).GetStatus(), COleDateTimeSpan::valid);
    EXPECT_EQ(COleDateTimeSpan(-3615897.0).GetStatus(), COleDateTimeSpan::valid);
    EXPECT_EQ(COleDateTimeSpan(3615897.5).GetStatus(), COleDateTimeSpan::invalid);
    EXPECT_EQ(COleDateTimeSpan(-3615898.0).GetStatus(), COleDateTimeSpan::invalid);
    EXPECT_EQ(COleDateTimeSpan(std::nan("")).GetStatus(), COleDateTimeSpan::invalid);
    EXPECT_EQ((COleDateTimeSpan(3615897.0) + COleDateTimeSpan(1.0)).GetStatus(), COleDateTimeSpan::invalid);

    // 1e9 days is beyond the limit, so this span is invalid from the start.
    COleDateTimeSpan nul, bad(1e9), second(0, 0, 0, 1);
    nul.SetStatus(COleDateTimeSpan::null);
    COleDateTimeSpan r = nul + bad;
    EXPECT_EQ(r.GetStatus(), COleDateTimeSpan::null);
    // A result that is not valid carries a span of zero, not the leftover of the arithmetic.
    EXPECT_EQ(r.m_span, 0.0);
    r = second - bad;
    EXPECT_EQ(r.GetStatus(), COleDateTimeSpan::invalid);
    EXPECT_EQ(r.m_span, 0.0);

    COleDateTimeSpan thirty(0, 0, 0, 30);
    EXPECT_TRUE(thirty == COleDateTimeSpan(30.4 / 86400));
    EXPECT_FALSE(thirty == COleDateTimeSpan(30.6 / 86400));
    EXPECT_TRUE(thirty < COleDateTimeSpan(30.4 / 86400));
    EXPECT_TRUE(thirty - second < thirty);
    EXPECT_TRUE(nul == nul);
    EXPECT_FALSE(bad == bad);
    COleDateTimeSpan acc;
    // Each addition may lose a tiny fraction, since 1/86400 has no exact binary form. The tolerant
    // == and the rounding in GetTotalSeconds must absorb it.
    for (int i = 0; i < 30; ++i) acc += second;
    EXPECT_EQ(acc, thirty);
    acc -= thirty;
    EXPECT_EQ(acc.GetTotalSeconds(), 0.0);
}

TEST(OleDateTime, Format)
{
    COleDateTime tue(2023, 11, 14, 22, 13, 20);
    COleDateTime feb(2005, 2, 9, 0, 5, 3);
    struct Row {
        COleDateTime dt;
        const char16_t* fmt;
        const char* expected;
    };
    // The # flag drops leading zeros, or selects the long form for %x and %c. Hour 0 is shown as
    // 12 AM, 9 February is day 31 + 9 = 40, and an unknown code or a lone percent sign at the end
    // is copied through.
    const Row rows[] = {
        {tue, u"%d.%m.%Y %H:%M:%S", "14.11.2023 22:13:20"},
        {feb, u"%d.%m.%y %H:%M:%S", "09.02.05 00:05:03"},
        {feb, u"%#d.%#m.%#y %#H:%#M:%#S", "9.2.5 0:5:3"},
        {tue, u"%A %a %B %b", "Tuesday Tue November Nov"},
        {feb, u"%j %#j %w", "040 40 3"},
        {tue, u"%I %p", "10 PM"},
        {feb, u"%I%p %#I", "12AM 12"},
        {tue, u"%c|%x|%X", "11/14/23 22:13:20|11/14/23|22:13:20"},
        {feb, u"%#x", "Wednesday, February 09, 2005"},
        {tue, u"%#c", "Tuesday, November 14, 2023 22:13:20"},
        {tue, u"100%% %q %", "100% %q %"},
        {COleDateTime(-1.25), u"%Y-%m-%d %H:%M", "1899-12-29 06:00"},
    };
    for (const Row& r : rows) EXPECT_EQ(U8(r.dt.Format(r.fmt)), r.expected) << U8(CString(r.fmt));

    COleDateTime bad, nul;
    bad.SetStatus(COleDateTime::invalid);
    nul.SetStatus(COleDateTime::null);
    // The status decides before the pattern is looked at: a fixed text for invalid, an empty
    // string for null.
    EXPECT_EQ(U8(bad.Format(u"%Y")), "Invalid DateTime");
    EXPECT_EQ(U8(nul.Format(u"%Y")), "");
    EXPECT_EQ(U8(bad.Format()), "Invalid DateTime");

    // Format without a pattern follows the locale named in the environment, so it is pinned before
    // the exact text is compared.
    ScopedEnv lc("LC_ALL", "C");
    EXPECT_EQ(U8(tue.Format()), "11/14/23 22:13:20");
    // Midnight drops the time and day zero drops the date. A default date is both, and then the
    // time is shown.
    EXPECT_EQ(U8(COleDateTime(2023, 11, 14, 0, 0, 0).Format()), "11/14/23");
    EXPECT_EQ(U8(COleDateTime().Format()), "00:00:00");
    EXPECT_EQ(U8(COleDateTime(0.75).Format()), "18:00:00");
    EXPECT_EQ(U8(tue.Format(VAR_DATEVALUEONLY)), "11/14/23");
    EXPECT_EQ(U8(tue.Format(VAR_TIMEVALUEONLY)), "22:13:20");
}

// Values no long long can hold (a damaged file, a span set by hand) give the nearest end of the
// range, never an undefined cast.
TEST(OleDateTime, CastsToIntegersAreRangeChecked)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double value;
        long long expected;
    };
    // Casting a double outside the target's range is undefined in C++. 2^63 is one too many for
    // long long and gives LLONG_MAX, while -2^63 fits exactly. NaN gives 0, and values in range
    // are cut towards zero.
    const Row rows[] = {
        {0.0, 0},
        {-2.9, -2},
        {9007199254740992.0, 9007199254740992LL},
        {9223372036854774784.0, 9223372036854774784LL},  // the largest double below 2^63
        {9223372036854775808.0, LLONG_MAX},
        {-9223372036854775808.0, LLONG_MIN},
        {1e300, LLONG_MAX},
        {-1e300, LLONG_MIN},
        {inf, LLONG_MAX},
        {-inf, LLONG_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Row& r : rows) EXPECT_EQ(ClampToLongLong(r.value), r.expected) << r.value;

    COleDateTimeSpan huge;
    // Writing the member directly bypasses the range check of the constructor, so the status stays
    // valid and the total really has to clamp.
    huge.m_span = 1e300;
    // As a double, LLONG_MAX rounds up to 2^63, so the expected value goes through the same
    // conversion.
    EXPECT_EQ(huge.GetTotalSeconds(), static_cast<double>(LLONG_MAX));
    huge.m_span = -1e300;
    EXPECT_EQ(huge.GetTotalSeconds(), static_cast<double>(LLONG_MIN));
    huge.m_span = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(huge.GetTotalSeconds(), 0.0);

    // splitting a date rounds it to seconds first: a date far out of range has no parts
    COleDateTime far(1e300);
    EXPECT_EQ(far.GetYear(), AFX_OLE_DATETIME_ERROR);
}

// Formatting in the user's form builds the locale once per thread, not for every date, and builds
// it again when the environment names another locale.
TEST(OleDateTime, FormatBuildsTheLocaleOnce)
{
    const COleDateTime tue(2023, 11, 14, 22, 13, 20);
    ScopedEnv lc("LC_ALL", "C");
    // This first call lets the thread build its locale; the counter is read after it, so the loop
    // must add nothing.
    EXPECT_EQ(U8(tue.Format()), "11/14/23 22:13:20");
    const int before = t_newlocaleCalls;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(U8(tue.Format()), "11/14/23 22:13:20");
    EXPECT_EQ(t_newlocaleCalls, before);
    {
        // POSIX prints the same text as C but has another name, so the counter and not the output
        // shows the rebuild. The second call under the same name must reuse it.
        ScopedEnv posix("LC_ALL", "POSIX");
        EXPECT_EQ(U8(tue.Format(VAR_DATEVALUEONLY)), "11/14/23");
        EXPECT_EQ(t_newlocaleCalls, before + 1);
        EXPECT_EQ(U8(tue.Format(VAR_DATEVALUEONLY)), "11/14/23");
        EXPECT_EQ(t_newlocaleCalls, before + 1);
    }
    // a thread of its own builds its own
    std::thread other([&] { EXPECT_EQ(U8(tue.Format()), "11/14/23 22:13:20"); });
    // The thread uses the local date by reference, so it must finish before this test returns. Its
    // locale builds go to its own counter.
    other.join();
}
