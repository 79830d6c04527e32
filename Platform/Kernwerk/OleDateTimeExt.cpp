/*
 * Compares dates to the second, intersects half-open time intervals and bounds-checks an array of
 * dates. Interval ends are worked out on a continuous day count, because the fraction of a raw
 * DATE still counts forward when the date is negative. They are rounded to whole seconds only for
 * comparing.
 */
#include "OleDateTimeExt.h"

#include <cmath>

#include "CoreTools.h"
#include "Exceptions.h"

namespace {

// Rounds to the nearest second: 0.5 days gives 43200, and an end that arithmetic left a
// microsecond short still matches the start it touches.
long long SecondsOf(double continuousDays) { return ClampToLongLong(std::floor(continuousDays * 86400.0 + 0.5)); }

}  // namespace

// This is wall-clock time, not a millisecond count, so it can step when the clock is set.
COleDateTimeExt COleDateTimeExt::GetTickCount() { return COleDateTimeExt(COleDateTime::GetCurrentTime()); }

int COleDateTimeExt::CompareInSeconds(const COleDateTime& other) const
{
    return CCoreTools::DateCompareInSeconds(m_dt, static_cast<DATE>(other));
}

BOOL COleDateTimeInterval::IsValid() const
{
    return m_start.GetStatus() == COleDateTime::valid && m_duration.GetStatus() == COleDateTimeSpan::valid;
}

BOOL COleDateTimeInterval::IsEmpty() const
{
    if (!IsValid()) return TRUE;
    const double s = COleDateTime::DoubleFromDate(m_start.m_dt);
    return SecondsOf(s + m_duration.m_span) <= SecondsOf(s);
}

int COleDateTimeInterval::Intersect(const COleDateTimeInterval& other, COleDateTimeInterval& overlap) const
{
    // Cleared before the inputs are read, so overlap must not be either of the two intervals.
    overlap = COleDateTimeInterval();
    if (!IsValid() || !other.IsValid()) return 0;
    const double s1 = COleDateTime::DoubleFromDate(m_start.m_dt), e1 = s1 + m_duration.m_span;
    const double s2 = COleDateTime::DoubleFromDate(other.m_start.m_dt), e2 = s2 + other.m_duration.m_span;
    // [10:00, 11:00) and [10:30, 12:00) give s = 10:30 and e = 11:00, a shared half hour.
    const double s = s1 > s2 ? s1 : s2;
    const double e = e1 < e2 ? e1 : e2;
    if (SecondsOf(s) >= SecondsOf(e)) return 0;  // half-open: touching is not sharing
    overlap.m_start = COleDateTime(COleDateTime::DateFromDouble(s));
    overlap.m_duration = COleDateTimeSpan(e - s);
    return 1;
}

int COleDateTimeInterval::Intersect(const COleDateTimeInterval& other) const
{
    COleDateTimeInterval ignored;
    return Intersect(other, ignored);
}

INT_PTR COleDateTimeArray::Add(const COleDateTime& date)
{
    m_dates.push_back(date);
    return static_cast<INT_PTR>(m_dates.size()) - 1;
}

void COleDateTimeArray::Check(INT_PTR index) const
{
    if (index < 0 || index >= GetSize()) AfxThrowInvalidArgException();
}

const COleDateTime& COleDateTimeArray::GetAt(INT_PTR index) const
{
    Check(index);
    return m_dates[static_cast<size_t>(index)];
}

void COleDateTimeArray::SetAt(INT_PTR index, const COleDateTime& date)
{
    Check(index);
    m_dates[static_cast<size_t>(index)] = date;
}

void COleDateTimeArray::RemoveAt(INT_PTR index, INT_PTR count)
{
    // Checked before anything is erased; a count of 0 passes, even with index equal to the size.
    if (count < 0 || index < 0 || index + count > GetSize()) AfxThrowInvalidArgException();
    m_dates.erase(m_dates.begin() + index, m_dates.begin() + index + count);
}
