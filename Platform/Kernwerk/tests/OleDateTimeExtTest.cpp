/*
 * Checks date intervals, the extended date and span types, the date array and their archive form.
 * Dates are doubles that count days, so sums such as start plus duration carry rounding noise; the
 * interval and comparison tests pin down that whole seconds decide. Status is kept apart from the
 * value: an invalid or null part stops an intersection even when its number is usable, and both
 * status and value are stored.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CoreTools.h"
#include "Exceptions.h"
#include "MemFile.h"
#include "OleDateTimeExt.h"

namespace {

// A DATE counts in days, so a minute is 1/1440 and a second 1/86400.
constexpr double kMinute = 1.0 / 1440.0;
constexpr double kSecond = 1.0 / 86400.0;

DATE At(int h, int m, int s = 0) { return COleDateTime(2026, 12, 14, h, m, s); }

}  // namespace

TEST(OleDateTimeInterval, HalfOpenIntersection)
{
    // One case of two intervals, each as start and duration in days. The last two fields are read
    // only when an overlap is expected.
    struct Row {
        const char* what;
        double s1, d1, s2, d2;
        int expected;
        double overlapStart, overlapMinutes;
    };
    // Before the epoch the whole part is negative but the fraction still counts forward from
    // midnight, so 06:00 is -1.25. Adding an hour as a plain double gives -1.2083, which reads as
    // 05:00 instead of 07:00; the end has to be worked out on a linear time scale.
    const DATE e = COleDateTime(1899, 12, 29, 6, 0, 0);  // -1.25: before the epoch
    const Row rows[] = {
        // built as the record plan builds them: plain sums of doubles
        {"touching", At(20, 0), 60 * kMinute, At(20, 0) + 60 * kMinute, 60 * kMinute, 0, 0, 0},
        {"touching, other order", At(21, 0), 60 * kMinute, At(20, 0), 60 * kMinute, 0, 0, 0},
        {"corrections make them overlap", At(20, 0), 60 * kMinute + 5 * kMinute, At(21, 0) - 5 * kMinute, 60 * kMinute, 1,
         At(20, 55), 10},
        {"inside", At(20, 0), 180 * kMinute, At(21, 0), 30 * kMinute, 1, At(21, 0), 30},
        {"equal", At(20, 15), 45 * kMinute, At(20, 15), 45 * kMinute, 1, At(20, 15), 45},
        {"apart", At(18, 0), 60 * kMinute, At(20, 0), 60 * kMinute, 0, 0, 0},
        {"one second shared", At(20, 0), 60 * kMinute, At(21, 0) - kSecond, 60 * kMinute, 1, At(20, 59, 59), 0},
        {"rounding noise only", At(20, 0), 60 * kMinute, At(21, 0) - 0.3 * kSecond, 60 * kMinute, 0, 0, 0},
        {"empty interval inside", At(20, 0), 60 * kMinute, At(20, 30), 0, 0, 0, 0},
        {"negative duration", At(20, 0), 60 * kMinute, At(20, 30), -10 * kMinute, 0, 0, 0},
        {"before the epoch", e, 60 * kMinute, COleDateTime(1899, 12, 29, 6, 30, 0), 60 * kMinute, 1,
         COleDateTime(1899, 12, 29, 6, 30, 0), 30},
    };
    for (const Row& r : rows) {
        const COleDateTimeInterval a(r.s1, r.d1), b(r.s2, r.d2);
        COleDateTimeInterval o1, o2;
        EXPECT_EQ(a.Intersect(b, o1), r.expected) << r.what;
        // The order of the two intervals must not matter, neither for the result nor for the
        // overlap compared below.
        EXPECT_EQ(b.Intersect(a, o2), r.expected) << r.what << " (swapped)";
        if (r.expected) {
            EXPECT_TRUE(o1.GetStart() == COleDateTime(r.overlapStart)) << r.what;
            // Compared in whole minutes, so the row that shares just the second from 20:59:59 to
            // 21:00:00 expects 0 here although the intervals do intersect.
            EXPECT_EQ(static_cast<int>(o1.GetDuration().GetTotalMinutes()), static_cast<int>(r.overlapMinutes)) << r.what;
            EXPECT_TRUE(o1.GetStart() == o2.GetStart() && o1.GetDuration() == o2.GetDuration()) << r.what;
        } else {
            EXPECT_TRUE(o1.IsEmpty()) << r.what;
        }
    }
}

TEST(OleDateTimeInterval, InvalidPartsNeverIntersect)
{
    COleDateTimeInterval ok(At(20, 0), 60 * kMinute);
    COleDateTime badStart(At(20, 0));
    // The value still holds 20:00 of a usable day; the status alone has to prevent the
    // intersection.
    badStart.SetStatus(COleDateTime::invalid);
    COleDateTimeSpan nullSpan(60 * kMinute);
    nullSpan.SetStatus(COleDateTimeSpan::null);
    // Starts out as a real interval, so finding it empty afterwards proves that the failed call
    // cleared it.
    COleDateTimeInterval overlap(At(1, 0), kMinute);
    EXPECT_EQ(ok.Intersect(COleDateTimeInterval(badStart, 60 * kMinute), overlap), 0);
    EXPECT_TRUE(overlap.IsEmpty());
    EXPECT_EQ(COleDateTimeInterval(At(20, 0), nullSpan).Intersect(ok), 0);
    EXPECT_FALSE(COleDateTimeInterval(badStart, kMinute).IsValid());
    EXPECT_TRUE(ok.IsValid());
    EXPECT_TRUE(ok.GetEnd() == COleDateTime(At(21, 0)));
}

TEST(OleDateTimeInterval, AStartFarOutOfRangeSharesNothing)
{
    // a start no date can hold (valid as built from a raw value): its seconds are the largest there
    // are, so it lies after every real interval, whichever way round they are asked
    const COleDateTimeInterval ok(At(20, 0), 60 * kMinute);
    for (double far : {1e300, HUGE_VAL}) {
        const COleDateTimeInterval out(far, 60 * kMinute);
        COleDateTimeInterval overlap;
        EXPECT_EQ(ok.Intersect(out, overlap), 0) << far;
        EXPECT_EQ(out.Intersect(ok, overlap), 0) << far;
        EXPECT_TRUE(out.IsEmpty()) << far;
    }
}

TEST(OleDateTimeExt, ValueStatusAndSecondComparison)
{
    COleDateTimeExt start;
    EXPECT_EQ(start.GetStatus(), COleDateTime::valid);
    start = At(20, 15);
    COleDateTime copy = start;
    EXPECT_TRUE(copy == start);
    // 0.4 of a second rounds to the same second and compares equal, whereas a full second below
    // gives an order.
    COleDateTimeExt later(copy + COleDateTimeSpan(0.4 * kSecond));
    EXPECT_EQ(start.CompareInSeconds(later), 0);
    later = COleDateTimeExt(copy + COleDateTimeSpan(kSecond));
    EXPECT_LT(start.CompareInSeconds(later), 0);
    EXPECT_GT(later.CompareInSeconds(start), 0);

    // One day, 2 hours, 3 minutes, 4 seconds: GetHours gives the hours part, 2, and not the total
    // of 26.
    COleDateTimeSpanExt span(1, 2, 3, 4);
    EXPECT_EQ(span.GetHours(), 2);
    span = COleDateTimeSpan(90 * kMinute);
    EXPECT_EQ(static_cast<int>(span.GetTotalMinutes()), 90);

    // The tick value is bracketed by two clock readings and compared in seconds, so differences
    // below a second cannot upset the order.
    const COleDateTime before = COleDateTime::GetCurrentTime();
    const COleDateTimeExt now = COleDateTimeExt::GetTickCount();
    const COleDateTime after = COleDateTime::GetCurrentTime();
    EXPECT_EQ(now.GetStatus(), COleDateTime::valid);
    EXPECT_LE(CCoreTools::DateCompareInSeconds(before, now), 0);
    EXPECT_GE(CCoreTools::DateCompareInSeconds(after, now), 0);
}

TEST(OleDateTimeArray, AddAndIndexChecks)
{
    COleDateTimeArray dates;
    EXPECT_TRUE(dates.IsEmpty());
    EXPECT_EQ(dates.Add(At(20, 0)), 0);
    EXPECT_EQ(dates.Add(At(21, 0)), 1);
    EXPECT_EQ(dates.Add(At(22, 0)), 2);
    EXPECT_EQ(dates.GetSize(), 3);
    EXPECT_TRUE(dates[1] == COleDateTime(At(21, 0)));
    dates.RemoveAt(0);
    EXPECT_TRUE(dates.GetAt(0) == COleDateTime(At(21, 0)));
    // After RemoveAt(0) two dates are left, so 2 is the first index past the end.
    for (INT_PTR bad : {INT_PTR(-1), INT_PTR(2)}) {
        try {
            dates.GetAt(bad);
            ADD_FAILURE() << "index " << bad << " accepted";
        } catch (CException* e) {
            // The exception arrives as a pointer, and the catcher has to release it with Delete.
            EXPECT_NE(dynamic_cast<CInvalidArgException*>(e), nullptr);
            e->Delete();
        }
    }
    dates.RemoveAll();
    EXPECT_EQ(dates.GetCount(), 0);
}

TEST(OleDateTimeExt, ArchiveFormIsStatusThenValue)
{
    COleDateTimeExt date(1.5);
    date.SetStatus(COleDateTime::null);
    COleDateTimeSpanExt span(0.25);
    CMemFile file;
    {
        // The inner block ends the archive's life before the length is read, because its
        // destructor flushes the buffered bytes into the file.
        CArchive ar(&file, CArchive::store);
        ar << date << span;
    }
    ASSERT_EQ(file.GetLength(), 24u);
    BYTE bytes[24];
    file.SeekToBegin();
    file.Read(bytes, 24);
    // Two records of 12 bytes, each a 4-byte status and an 8-byte double, low byte first. Null is
    // stored as 2, 1.5 ends in F8 3F and 0.25 in D0 3F. Offset 12 is therefore the low byte of the
    // span's status.
    const BYTE expected[24] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0x3F};
    EXPECT_EQ(memcmp(bytes, expected, 24), 0);

    // back again, and an unknown stored status reads as invalid
    bytes[12] = 9;
    CMemFile in(bytes, 24);
    CArchive ar(&in, CArchive::load);
    COleDateTimeExt d2;
    COleDateTimeSpanExt s2;
    ar >> d2 >> s2;
    EXPECT_EQ(d2.GetStatus(), COleDateTime::null);
    EXPECT_EQ(d2.m_dt, 1.5);
    EXPECT_EQ(s2.GetStatus(), COleDateTimeSpan::invalid);
    EXPECT_EQ(s2.m_span, 0.25);
}
