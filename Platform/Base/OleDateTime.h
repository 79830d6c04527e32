// OLE automation dates and spans (COleDateTime, COleDateTimeSpan) with the MFC semantics.
//
// A DATE is a double of days since 1899-12-30 00:00. Before that day the integer part still counts
// the day and the fraction's absolute value is the time of day: -1.25 is 1899-12-29 06:00, so raw
// values below zero are not continuous. Arithmetic and ordering work on the continuous value.
// Splitting into components rounds to the nearest second, as VariantTimeToSystemTime does.
#pragma once

#include <ctime>

#include "CString.h"
#include "WinTypes.h"

#define AFX_OLE_DATETIME_ERROR (-1)

#ifndef VAR_TIMEVALUEONLY
#define VAR_TIMEVALUEONLY 0x00000001u
#define VAR_DATEVALUEONLY 0x00000002u
#endif
#ifndef LANG_USER_DEFAULT
#define LANG_USER_DEFAULT 0x0400u
#endif

// Win32: TRUE on success; FALSE outside 0100-01-01 .. 9999-12-31 or for an impossible date or time.
// wMilliseconds is ignored on the way in and 0 on the way out; wDayOfWeek is ignored on the way in.
AFX_EXT_CLASS INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME st);
AFX_EXT_CLASS INT SystemTimeToVariantTime(LPSYSTEMTIME st, DOUBLE* vtime);

class COleDateTime;

// A double as a long long, limited to the type's range (NaN gives 0): dates and spans may come
// from files, and a cast of a value the integer cannot hold is undefined.
AFX_EXT_CLASS long long ClampToLongLong(double value);

class AFX_EXT_CLASS COleDateTimeSpan {
public:
    enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

    // MFC's limit: a span of more than 3615897 days either way is invalid.
    static constexpr double maxDaysInSpan = 3615897.0;

    COleDateTimeSpan(double days = 0.0);
    COleDateTimeSpan(LONG days, int hours, int minutes, int seconds);

    void SetDateTimeSpan(LONG days, int hours, int minutes, int seconds);
    DateTimeSpanStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeSpanStatus status) { m_status = status; }

    // Components of the span rounded to the nearest second; negative spans give negative parts.
    LONG GetDays() const;
    LONG GetHours() const;
    LONG GetMinutes() const;
    LONG GetSeconds() const;
    // Whole units: the span rounded to the nearest second (halves away from zero), then truncated
    // toward zero to the unit, so 5/1440 day is exactly 5 minutes despite the binary fraction.
    double GetTotalDays() const;
    double GetTotalHours() const;
    double GetTotalMinutes() const;
    double GetTotalSeconds() const;

    operator double() const { return m_span; }
    COleDateTimeSpan& operator=(double days);

    // Null wins over invalid; a result outside the span range is invalid.
    COleDateTimeSpan operator+(const COleDateTimeSpan& other) const;
    COleDateTimeSpan operator-(const COleDateTimeSpan& other) const;
    COleDateTimeSpan& operator+=(const COleDateTimeSpan& other) { return *this = *this + other; }
    COleDateTimeSpan& operator-=(const COleDateTimeSpan& other) { return *this = *this - other; }
    COleDateTimeSpan operator-() const;

    // Equal: both valid and less than half a second apart, or both null. Ordering: both valid, exact.
    bool operator==(const COleDateTimeSpan& other) const;
    bool operator!=(const COleDateTimeSpan& other) const { return !(*this == other); }
    bool operator<(const COleDateTimeSpan& other) const;
    bool operator>(const COleDateTimeSpan& other) const;
    bool operator<=(const COleDateTimeSpan& other) const { return *this < other || *this == other; }
    bool operator>=(const COleDateTimeSpan& other) const { return *this > other || *this == other; }

    double m_span;
    DateTimeSpanStatus m_status;

private:
    void CheckRange();
};

class AFX_EXT_CLASS COleDateTime {
public:
    enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

    COleDateTime() : m_dt(0.0), m_status(valid) {}
    COleDateTime(DATE dt) : m_dt(dt), m_status(valid) {}
    // Local time through the system's time-zone database; invalid when that conversion fails.
    COleDateTime(time_t t);
    COleDateTime(const SYSTEMTIME& st);
    COleDateTime(int year, int month, int day, int hour, int minute, int second);

    COleDateTime& operator=(DATE dt);
    COleDateTime& operator=(time_t t);
    COleDateTime& operator=(const SYSTEMTIME& st);

    // The current local time in whole seconds.
    static COleDateTime GetCurrentTime();

    // 0 (valid) on success; otherwise the date becomes 0.0 with status invalid and 1 is returned.
    // Years 100..9999, months 1..12, days of the month, hours 0..23, minutes and seconds 0..59.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
    int SetTime(int hour, int minute, int second) { return SetDateTime(1899, 12, 30, hour, minute, second); }

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // AFX_OLE_DATETIME_ERROR (-1) when the date is not valid.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday .. 7 = Saturday
    int GetDayOfYear() const;  // 1 = 1 January
    bool GetAsSystemTime(SYSTEMTIME& st) const;

    operator DATE() const { return m_dt; }

    // Null wins over invalid; a result outside 0100-01-01 .. 9999-12-31 is invalid.
    COleDateTime operator+(const COleDateTimeSpan& span) const;
    COleDateTime operator-(const COleDateTimeSpan& span) const;
    COleDateTime& operator+=(const COleDateTimeSpan& span) { return *this = *this + span; }
    COleDateTime& operator-=(const COleDateTimeSpan& span) { return *this = *this - span; }
    COleDateTimeSpan operator-(const COleDateTime& other) const;

    // Equal: both valid and less than half a second apart, or both null. Ordering: both valid, exact.
    bool operator==(const COleDateTime& other) const;
    bool operator!=(const COleDateTime& other) const { return !(*this == other); }
    bool operator<(const COleDateTime& other) const;
    bool operator>(const COleDateTime& other) const;
    bool operator<=(const COleDateTime& other) const { return *this < other || *this == other; }
    bool operator>=(const COleDateTime& other) const { return *this > other || *this == other; }

    // strftime codes as the Windows C run-time formats them in its "C" locale: %a %A %b %B %c %d
    // %H %I %j %m %M %p %S %w %x %X %y %Y %%; "#" drops leading zeros of numbers and makes %c
    // and %x long. Other codes are copied as they stand. Invalid dates give "Invalid DateTime",
    // null dates an empty text.
    CString Format(LPCTSTR format) const;
    // The user's locale form (LC_TIME): date and time, the date alone at midnight, the time alone
    // on 1899-12-30; VAR_DATEVALUEONLY / VAR_TIMEVALUEONLY pick one part. The LCID is not used.
    CString Format(DWORD flags = 0, LCID lcid = LANG_USER_DEFAULT) const;

    // The continuous value of an OLE date and back (identity from 0 on).
    static double DoubleFromDate(DATE dt);
    static DATE DateFromDouble(double value);
    // TRUE for a finite value within 0100-01-01 .. 9999-12-31 (what a valid date may hold).
    static bool IsInRange(DATE dt);

    DATE m_dt;
    DateTimeStatus m_status;

private:
    void CheckRange();
};
