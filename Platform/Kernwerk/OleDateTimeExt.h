// Date helpers over COleDateTime: the value-with-status classes the data model stores, an interval
// of start and duration, and a plain array of dates.
#pragma once

#include <vector>

#include "Archive.h"
#include "OleDateTime.h"
#include "WinTypes.h"

// A COleDateTime (value and status, archived as MFC archives a COleDateTime).
class AFX_EXT_CLASS COleDateTimeExt : public COleDateTime {
public:
    using COleDateTime::COleDateTime;
    COleDateTimeExt() = default;
    COleDateTimeExt(const COleDateTime& other) : COleDateTime(other) {}
    COleDateTimeExt& operator=(const COleDateTime& other)
    {
        COleDateTime::operator=(other);
        return *this;
    }
    COleDateTimeExt& operator=(DATE dt)
    {
        COleDateTime::operator=(dt);
        return *this;
    }

    // The current local time, whole seconds.
    static COleDateTimeExt GetTickCount();
    // To the second: <0, 0, >0 as this lies before, at or after `other`.
    int CompareInSeconds(const COleDateTime& other) const;
};

// A COleDateTimeSpan (value in days and status).
class AFX_EXT_CLASS COleDateTimeSpanExt : public COleDateTimeSpan {
public:
    using COleDateTimeSpan::COleDateTimeSpan;
    COleDateTimeSpanExt() = default;
    COleDateTimeSpanExt(const COleDateTimeSpan& other) : COleDateTimeSpan(other) {}
    COleDateTimeSpanExt& operator=(const COleDateTimeSpan& other)
    {
        COleDateTimeSpan::operator=(other);
        return *this;
    }
    COleDateTimeSpanExt& operator=(double days)
    {
        COleDateTimeSpan::operator=(days);
        return *this;
    }
};

// The half-open interval [start, start + duration). Two intervals that only touch (one ends where
// the other starts) do not intersect; ends are compared to the second, so rounding noise of the
// date arithmetic never makes touching intervals overlap.
class AFX_EXT_CLASS COleDateTimeInterval {
public:
    // An empty, valid interval at 1899-12-30 00:00.
    COleDateTimeInterval() = default;
    COleDateTimeInterval(const COleDateTime& start, const COleDateTimeSpan& duration) : m_start(start), m_duration(duration) {}

    void SetInterval(const COleDateTime& start, const COleDateTimeSpan& duration)
    {
        m_start = start;
        m_duration = duration;
    }
    const COleDateTime& GetStart() const { return m_start; }
    const COleDateTimeSpan& GetDuration() const { return m_duration; }
    COleDateTime GetEnd() const { return m_start + m_duration; }
    // Start and duration valid.
    BOOL IsValid() const;
    // No time inside: invalid, or not longer than half a second.
    BOOL IsEmpty() const;

    // 1 when the two intervals share time; `overlap` then gets the shared part (later start,
    // earlier end). 0 otherwise, also when either interval is invalid; `overlap` is then empty.
    int Intersect(const COleDateTimeInterval& other, COleDateTimeInterval& overlap) const;
    int Intersect(const COleDateTimeInterval& other) const;

private:
    COleDateTime m_start;
    COleDateTimeSpan m_duration;
};

// A growing array of dates. An index outside the array raises CInvalidArgException.
class AFX_EXT_CLASS COleDateTimeArray {
public:
    INT_PTR Add(const COleDateTime& date);
    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_dates.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_dates.empty(); }
    const COleDateTime& GetAt(INT_PTR index) const;
    void SetAt(INT_PTR index, const COleDateTime& date);
    const COleDateTime& operator[](INT_PTR index) const { return GetAt(index); }
    void RemoveAt(INT_PTR index, INT_PTR count = 1);
    void RemoveAll() { m_dates.clear(); }

private:
    void Check(INT_PTR index) const;
    std::vector<COleDateTime> m_dates;
};
