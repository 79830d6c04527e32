/*
 * Converts between DATE values, calendar fields and text, and does the arithmetic of dates and
 * spans. A DATE counts days from 1899-12-30, but before that day its fraction still runs forward
 * from midnight, so values are turned into a linear day count with DoubleFromDate before they are
 * added, subtracted or compared. Compose builds a DATE from fields and Split takes one apart,
 * rounded to the second; the getters and both Format methods rest on Split. Each object carries a
 * status beside its value: in arithmetic null wins over invalid, and both win over a number.
 */
#include "OleDateTime.h"

#include <locale.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

// Converting a double that long long cannot hold is undefined, so such values are clamped and NaN
// gives 0. The limits are uneven because -2^63 fits in a long long and 2^63 does not.
long long ClampToLongLong(double value)
{
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    if (value >= kTwoTo63) return LLONG_MAX;
    if (value < -kTwoTo63) return LLONG_MIN;
    return static_cast<long long>(value);
}

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kHalfSecond = 0.5 / kSecondsPerDay;
constexpr long kMinDay = -657434;   // 0100-01-01
constexpr long kMaxDay = 2958465;   // 9999-12-31
constexpr long kEpochShift = 25569; // 1899-12-30 to 1970-01-01

// Windows' local-time conversion accepts 1970-01-01 .. 3000-12-31 23:59:59 UTC only.
constexpr time_t kMaxLocalTime = 32535215999;

bool IsLeap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(long y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, counted in 400-year eras from 1 March.
long DaysFromCivil(long y, int m, int d)
{
    // January and February count as months of the year before, which puts the leap day at the end
    // of the year. For 1970-01-01 that gives year 1969, era 4, year of era 369, day of year 306
    // and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. For z = 0 the shifted day 719468 lies in era 4 at day 135080,
// which is year 369 and day 306 counted from March; month index 10 then gives January 1, and the
// year goes up by one to 1970.
void CivilFromDays(long z, long& y, int& m, int& d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // The corrections take out the leap days passed so far, so that dividing by 365 does not run
    // into the next year near a year's end.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Needs m in its final form: January and February belong to the next civil year.
    y = yoe + era * 400 + (m <= 2);
}

// The bounds are open and one day wider because a DATE before 1899-12-30 grows more negative
// through the day: -657434.75 is still 0100-01-01, at 18:00.
bool InDateRange(double dt) { return dt > kMinDay - 1.0 && dt < kMaxDay + 1.0; }

struct Parts {
    long year;
    int month, day, hour, minute, second;
    int dayOfWeek;  // 0 = Sunday
    int dayOfYear;  // 1-based
};

// Takes a DATE apart into calendar fields, or returns false for a value that is not finite or out
// of range. It works on whole seconds: -1.25 becomes the linear -0.75, or -64800 seconds; division
// gives day 0 and remainder -64800, and the borrow below makes that day -1 at 21600 seconds, which
// is 1899-12-29 06:00.
bool Split(DATE dt, Parts& p)
{
    if (!std::isfinite(dt) || !InDateRange(dt)) return false;
    // Rounding to the nearest second first keeps binary fractions from showing a time one second
    // early, and carries 23:59:59.7 into the next day as a whole.
    const long long secs = ClampToLongLong(std::floor(COleDateTime::DoubleFromDate(dt) * kSecondsPerDay + 0.5));
    long long day = secs / 86400;
    long long sod = secs % 86400;
    // Division truncates toward zero, so a moment before day 0 leaves a negative remainder and has
    // to borrow a day.
    if (sod < 0) {
        sod += 86400;
        --day;
    }
    if (day < kMinDay || day > kMaxDay) return false;  // rounded over an end of the range
    CivilFromDays(static_cast<long>(day) - kEpochShift, p.year, p.month, p.day);
    p.hour = static_cast<int>(sod / 3600);
    p.minute = static_cast<int>(sod / 60 % 60);
    p.second = static_cast<int>(sod % 60);
    // Day 0 has to give 6 for Saturday: (0 + 7 + 6) % 7. The added 7 keeps the sum from going
    // negative for days before it.
    p.dayOfWeek = static_cast<int>(((day % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
    p.dayOfYear = static_cast<int>(day - (DaysFromCivil(p.year, 1, 1) + kEpochShift)) + 1;
    return true;
}

// Builds a DATE from calendar fields, the counterpart of Split. A field out of range gives false
// and leaves out unwritten. The month is tested before DaysInMonth uses it, so the order of the
// conditions matters.
bool Compose(long year, long month, long day, long hour, long minute, long second, DATE& out)
{
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, static_cast<int>(month))
        || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const long days = DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day)) + kEpochShift;
    const double time = static_cast<double>(hour * 3600 + minute * 60 + second) / kSecondsPerDay;
    // Before day 0 the time is subtracted, as the DATE form wants: 1899-12-29 06:00 is day -1 with
    // time 0.25, so -1.25.
    out = days >= 0 ? days + time : days - time;
    return true;
}

// Rounds halves away from zero, so a span and its negative give the same figures with opposite
// signs.
long long RoundedSeconds(double days)
{
    const double s = days * kSecondsPerDay;
    return ClampToLongLong(s < 0 ? std::ceil(s - 0.5) : std::floor(s + 0.5));
}

const char16_t* const kDayNames[7] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kMonthNames[12] = {u"January", u"February", u"March", u"April", u"May", u"June",
                                         u"July", u"August", u"September", u"October", u"November", u"December"};

// Expects a value that is not negative. The do loop gives zero its one digit, and width only pads:
// 7 with width 2 is 07, or 7 with noPad, while a longer number is never cut.
void AppendNumber(std::u16string& out, long value, int width, bool noPad)
{
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value > 0);
    if (!noPad)
        while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), u'0');
    out += digits;
}

// Gives text such as Thursday, January 01, 1970, in English whatever the locale.
void AppendLongDate(std::u16string& out, const Parts& p)
{
    out += kDayNames[p.dayOfWeek];
    out += u", ";
    out += kMonthNames[p.month - 1];
    out += u' ';
    AppendNumber(out, p.day, 2, false);
    out += u", ";
    AppendNumber(out, p.year, 4, false);
}

void AppendShortDate(std::u16string& out, const Parts& p, bool noPad)
{
    AppendNumber(out, p.month, 2, noPad);
    out += u'/';
    AppendNumber(out, p.day, 2, noPad);
    out += u'/';
    AppendNumber(out, p.year % 100, 2, noPad);
}

void AppendTime(std::u16string& out, const Parts& p, bool noPad)
{
    AppendNumber(out, p.hour, 2, noPad);
    out += u':';
    AppendNumber(out, p.minute, 2, noPad);
    out += u':';
    AppendNumber(out, p.second, 2, noPad);
}

const char16_t kInvalidText[] = u"Invalid DateTime";

}  // namespace

INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME st)
{
    Parts p;
    if (!st || !Split(vtime, p)) return FALSE;
    st->wYear = static_cast<WORD>(p.year);
    st->wMonth = static_cast<WORD>(p.month);
    st->wDayOfWeek = static_cast<WORD>(p.dayOfWeek);
    st->wDay = static_cast<WORD>(p.day);
    st->wHour = static_cast<WORD>(p.hour);
    st->wMinute = static_cast<WORD>(p.minute);
    st->wSecond = static_cast<WORD>(p.second);
    // Split has already rounded to whole seconds, so no fraction is left to report.
    st->wMilliseconds = 0;
    return TRUE;
}

// Milliseconds and the day of the week in st are ignored. On failure vtime is left unwritten,
// which the SYSTEMTIME assignment below allows for by zeroing its value itself.
INT SystemTimeToVariantTime(LPSYSTEMTIME st, DOUBLE* vtime)
{
    if (!st || !vtime) return FALSE;
    DATE dt;
    if (!Compose(st->wYear, st->wMonth, st->wDay, st->wHour, st->wMinute, st->wSecond, dt)) return FALSE;
    *vtime = dt;
    return TRUE;
}

// ---- COleDateTimeSpan ----

COleDateTimeSpan::COleDateTimeSpan(double days) : m_span(days), m_status(valid) { CheckRange(); }

COleDateTimeSpan::COleDateTimeSpan(LONG days, int hours, int minutes, int seconds)
{
    SetDateTimeSpan(days, hours, minutes, seconds);
}

void COleDateTimeSpan::SetDateTimeSpan(LONG days, int hours, int minutes, int seconds)
{
    // The parts are simply summed, so they may exceed their usual range or differ in sign: 1 day
    // and -12 hours is 0.5.
    m_span = days + hours / 24.0 + minutes / 1440.0 + seconds / kSecondsPerDay;
    m_status = valid;
    CheckRange();
}

void COleDateTimeSpan::CheckRange()
{
    // Written as a negated range test so that NaN, which fails both comparisons, also becomes
    // invalid.
    if (!(m_span >= -maxDaysInSpan && m_span <= maxDaysInSpan)) m_status = invalid;
}

COleDateTimeSpan& COleDateTimeSpan::operator=(double days)
{
    m_span = days;
    m_status = valid;
    CheckRange();
    return *this;
}

// The parts come from whole seconds and truncate toward zero, so a negative span has negative
// parts: -1.5 days is -129600 seconds, which gives -1 day and -12 hours.
LONG COleDateTimeSpan::GetDays() const { return static_cast<LONG>(RoundedSeconds(m_span) / 86400); }
LONG COleDateTimeSpan::GetHours() const { return static_cast<LONG>(RoundedSeconds(m_span) / 3600 % 24); }
LONG COleDateTimeSpan::GetMinutes() const { return static_cast<LONG>(RoundedSeconds(m_span) / 60 % 60); }
LONG COleDateTimeSpan::GetSeconds() const { return static_cast<LONG>(RoundedSeconds(m_span) % 60); }
// The totals are whole units in spite of the double type: 36 hours give 1 day, not 1.5.
double COleDateTimeSpan::GetTotalDays() const { return static_cast<double>(RoundedSeconds(m_span) / 86400); }
double COleDateTimeSpan::GetTotalHours() const { return static_cast<double>(RoundedSeconds(m_span) / 3600); }
double COleDateTimeSpan::GetTotalMinutes() const { return static_cast<double>(RoundedSeconds(m_span) / 60); }
double COleDateTimeSpan::GetTotalSeconds() const { return static_cast<double>(RoundedSeconds(m_span)); }

namespace {
// Settles the status of a result before any arithmetic. When it returns false, r is already null
// or invalid with a zero span; when it returns true, r is untouched and the caller assigns the
// number, which sets the status and checks the range. As a template it serves span pairs and date
// pairs alike.
template <typename A, typename B> bool ResultStatus(const A& a, const B& b, COleDateTimeSpan& r)
{
    if (a.m_status == A::null || b.m_status == B::null) {
        r.m_span = 0.0;
        r.m_status = COleDateTimeSpan::null;
        return false;
    }
    if (a.m_status != A::valid || b.m_status != B::valid) {
        r.m_span = 0.0;
        r.m_status = COleDateTimeSpan::invalid;
        return false;
    }
    return true;
}
}  // namespace

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan& other) const
{
    COleDateTimeSpan r;
    if (ResultStatus(*this, other, r)) r = m_span + other.m_span;
    return r;
}

COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan& other) const
{
    COleDateTimeSpan r;
    if (ResultStatus(*this, other, r)) r = m_span - other.m_span;
    return r;
}

COleDateTimeSpan COleDateTimeSpan::operator-() const
{
    COleDateTimeSpan r(-m_span);
    // The constructor has marked the result valid or invalid by its number alone, so the operand's
    // status is put back to keep null and invalid.
    r.m_status = m_status;
    return r;
}

bool COleDateTimeSpan::operator==(const COleDateTimeSpan& other) const
{
    if (m_status != other.m_status) return false;
    // Values less than half a second apart count as equal, which absorbs rounding from fractions
    // of a day. Two null spans are equal, but an invalid one equals nothing, not even itself.
    if (m_status == valid) return std::fabs(m_span - other.m_span) < kHalfSecond;
    return m_status == null;
}

bool COleDateTimeSpan::operator<(const COleDateTimeSpan& other) const
{
    // Compares the exact values, without the half-second tolerance of ==. A null or invalid
    // operand makes both < and > false.
    return m_status == valid && other.m_status == valid && m_span < other.m_span;
}

bool COleDateTimeSpan::operator>(const COleDateTimeSpan& other) const
{
    return m_status == valid && other.m_status == valid && m_span > other.m_span;
}

// ---- COleDateTime ----

double COleDateTime::DoubleFromDate(DATE dt)
{
    if (dt >= 0) return dt;
    const double day = std::ceil(dt);
    return day - (dt - day);
}

// The inverse of DoubleFromDate: -0.75 has floor -1 and lies 0.25 above it, so the result is
// -1.25.
DATE COleDateTime::DateFromDouble(double value)
{
    if (value >= 0) return value;
    const double day = std::floor(value);
    return day + (day - value);
}

COleDateTime::COleDateTime(time_t t) { *this = t; }

COleDateTime::COleDateTime(const SYSTEMTIME& st) { *this = st; }

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second)
{
    SetDateTime(year, month, day, hour, minute, second);
}

COleDateTime& COleDateTime::operator=(DATE dt)
{
    // The value is taken without a range check. The getters and Format still catch a bad one,
    // because Split refuses it.
    m_dt = dt;
    m_status = valid;
    return *this;
}

COleDateTime& COleDateTime::operator=(time_t t)
{
    struct tm local;
    // The range is tested before localtime_r runs. The result holds local time, not UTC, and
    // carries no zone.
    if (t < 0 || t > kMaxLocalTime || !localtime_r(&t, &local)) {
        m_dt = 0.0;
        m_status = invalid;
        return *this;
    }
    // A leap second (zones with leap-second tables) counts as the second before it.
    SetDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec > 59 ? 59 : local.tm_sec);
    return *this;
}

COleDateTime& COleDateTime::operator=(const SYSTEMTIME& st)
{
    // SystemTimeToVariantTime takes a pointer to non-const, hence the copy.
    SYSTEMTIME copy = st;
    m_status = SystemTimeToVariantTime(&copy, &m_dt) ? valid : invalid;
    if (m_status != valid) m_dt = 0.0;
    return *this;
}

COleDateTime COleDateTime::GetCurrentTime() { return COleDateTime(time(nullptr)); }

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second)
{
    m_status = Compose(year, month, day, hour, minute, second, m_dt) ? valid : invalid;
    if (m_status != valid) m_dt = 0.0;
    return m_status;
}

bool COleDateTime::IsInRange(DATE dt) { return std::isfinite(dt) && InDateRange(dt); }

void COleDateTime::CheckRange()
{
    if (!IsInRange(m_dt)) m_status = invalid;
}

// Each getter splits the value anew with the same rounding, so their results agree with each
// other: just before midnight, when the second rounds up, the day and the hour both move on. A
// date that is not valid or cannot be split gives AFX_OLE_DATETIME_ERROR.
#define OLE_DATE_PART(name, expr)                                   \
    int COleDateTime::name() const                                  \
    {                                                               \
        Parts p;                                                    \
        if (m_status != valid || !Split(m_dt, p)) return AFX_OLE_DATETIME_ERROR; \
        return static_cast<int>(expr);                              \
    }
// GetDayOfWeek adds 1 to the stored number, so Sunday is 1 and Saturday is 7.
OLE_DATE_PART(GetYear, p.year)
OLE_DATE_PART(GetMonth, p.month)
OLE_DATE_PART(GetDay, p.day)
OLE_DATE_PART(GetHour, p.hour)
OLE_DATE_PART(GetMinute, p.minute)
OLE_DATE_PART(GetSecond, p.second)
OLE_DATE_PART(GetDayOfWeek, p.dayOfWeek + 1)
OLE_DATE_PART(GetDayOfYear, p.dayOfYear)
#undef OLE_DATE_PART

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const
{
    return m_status == valid && VariantTimeToSystemTime(m_dt, &st);
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const
{
    COleDateTime r;
    if (m_status == null || span.m_status == COleDateTimeSpan::null) {
        r.m_status = null;
    } else if (m_status != valid || span.m_status != COleDateTimeSpan::valid) {
        r.m_status = invalid;
    } else {
        // The sum is made on the linear scale. Half a day added to -1.25 is -0.75 + 0.5 = -0.25,
        // which goes back to -1.75, or 18:00 on the same day; adding to the DATE directly would
        // give -0.75, which reads as 18:00 on the next day.
        r.m_dt = DateFromDouble(DoubleFromDate(m_dt) + span.m_span);
        r.CheckRange();
    }
    return r;
}

// Negating a span keeps its status, so null and invalid spans still reach the checks in operator+.
COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const { return *this + (-span); }

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& other) const
{
    COleDateTimeSpan r;
    if (ResultStatus(*this, other, r)) r = DoubleFromDate(m_dt) - DoubleFromDate(other.m_dt);
    return r;
}

bool COleDateTime::operator==(const COleDateTime& other) const
{
    if (m_status != other.m_status) return false;
    if (m_status == valid) return std::fabs(DoubleFromDate(m_dt) - DoubleFromDate(other.m_dt)) < kHalfSecond;
    return m_status == null;
}

bool COleDateTime::operator<(const COleDateTime& other) const
{
    return m_status == valid && other.m_status == valid && DoubleFromDate(m_dt) < DoubleFromDate(other.m_dt);
}

bool COleDateTime::operator>(const COleDateTime& other) const
{
    return m_status == valid && other.m_status == valid && DoubleFromDate(m_dt) > DoubleFromDate(other.m_dt);
}

// Expands the % codes itself, with English names and a fixed month/day/year order, so the result
// does not depend on the locale. A null date gives an empty string, and one that is invalid or
// cannot be split gives the fixed error text.
CString COleDateTime::Format(LPCTSTR format) const
{
    if (m_status == null) return CString();
    Parts p;
    if (m_status != valid || !Split(m_dt, p)) return CString(kInvalidText);
    std::u16string out;
    for (const char16_t* f = format ? format : u""; *f; ++f) {
        if (*f != u'%') {
            out += *f;
            continue;
        }
        const char16_t* start = f;
        // The # flag drops leading zeros from numbers and selects the long date for c and x; other
        // codes ignore it.
        const bool alt = f[1] == u'#';
        if (alt) ++f;
        const char16_t code = *++f;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        const int hour12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
        switch (code) {
        case u'a': out.append(kDayNames[p.dayOfWeek], 3); break;
        case u'A': out += kDayNames[p.dayOfWeek]; break;
        case u'b': out.append(kMonthNames[p.month - 1], 3); break;
        case u'B': out += kMonthNames[p.month - 1]; break;
        case u'c':
            if (alt) AppendLongDate(out, p); else AppendShortDate(out, p, false);
            out += u' ';
            AppendTime(out, p, false);
            break;
        case u'x':
            if (alt) AppendLongDate(out, p); else AppendShortDate(out, p, false);
            break;
        case u'X': AppendTime(out, p, false); break;
        case u'd': AppendNumber(out, p.day, 2, alt); break;
        case u'H': AppendNumber(out, p.hour, 2, alt); break;
        case u'I': AppendNumber(out, hour12, 2, alt); break;
        case u'j': AppendNumber(out, p.dayOfYear, 3, alt); break;
        case u'm': AppendNumber(out, p.month, 2, alt); break;
        case u'M': AppendNumber(out, p.minute, 2, alt); break;
        case u'S': AppendNumber(out, p.second, 2, alt); break;
        case u'w': AppendNumber(out, p.dayOfWeek, 1, alt); break;
        case u'y': AppendNumber(out, p.year % 100, 2, alt); break;
        case u'Y': AppendNumber(out, p.year, 4, alt); break;
        case u'p': out += p.hour < 12 ? u"AM" : u"PM"; break;
        case u'%': out += u'%'; break;
        case 0:  // lone '%' (or "%#") at the end
            out.append(start);
            // f stands on the terminator; stepping back lets the loop's increment land on it again
            // and stop, instead of reading past the end.
            --f;
            break;
        // An unknown code is copied as written, with its % and any # flag.
        default: out.append(start, f + 1); break;
        }
    }
    return CString(std::move(out));
}

namespace {

// The user's LC_TIME from the environment, independent of the process-wide setlocale state.
// Building it costs tens of microseconds and a guide formats thousands of dates, so each thread
// keeps one and builds it again only when the environment names another locale.
class UserTimeLocale {
public:
    UserTimeLocale() = default;
    UserTimeLocale(const UserTimeLocale&) = delete;
    UserTimeLocale& operator=(const UserTimeLocale&) = delete;
    ~UserTimeLocale()
    {
        if (m_loc) freelocale(m_loc);
    }
    // The returned locale belongs to this object: it holds until a later Get on the same thread
    // sees a changed setting, or until the thread ends.
    locale_t Get()
    {
        std::string key = Setting();
        if (m_loc && key == m_key) return m_loc;
        locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        // If the user's locale cannot be loaded, the C locale takes its place. The key is stored
        // all the same, so the failed load is not repeated until the setting changes.
        if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
        if (m_loc) freelocale(m_loc);
        m_loc = loc;
        m_key = std::move(key);
        return m_loc;
    }

private:
    // The variables newlocale reads for LC_TIME, each value or an unset mark.
    static std::string Setting()
    {
        std::string key;
        for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
            const char* v = getenv(name);
            // The mark tells an unset variable from an empty one, and the NUL after each value
            // keeps neighbouring values from running together.
            key += v ? v : "\x01";
            key += '\0';
        }
        return key;
    }

    locale_t m_loc = static_cast<locale_t>(0);
    std::string m_key;
};

thread_local UserTimeLocale t_userTimeLocale;

}  // namespace

// Formats in the user's LC_TIME locale; the LCID argument is ignored. With both flags set, date
// and time are both switched off and the pattern falls to the time alone.
CString COleDateTime::Format(DWORD flags, LCID) const
{
    if (m_status == null) return CString();
    Parts p;
    if (m_status != valid || !Split(m_dt, p)) return CString(kInvalidText);
    bool withDate = !(flags & VAR_TIMEVALUEONLY);
    bool withTime = !(flags & VAR_DATEVALUEONLY);
    if (!(flags & (VAR_TIMEVALUEONLY | VAR_DATEVALUEONLY))) {
        // Without flags, day 0 stands for a bare time and its date is left out. Midnight is left
        // out after a real date, but shown on day 0 so that the text is not empty.
        withDate = !(p.year == 1899 && p.month == 12 && p.day == 30);
        withTime = !withDate || p.hour || p.minute || p.second;
    }
    struct tm t = {};
    t.tm_year = static_cast<int>(p.year) - 1900;
    t.tm_mon = p.month - 1;
    t.tm_mday = p.day;
    t.tm_hour = p.hour;
    t.tm_min = p.minute;
    t.tm_sec = p.second;
    // strftime_l does not work out the weekday or the day of the year, so both are filled in for
    // locale patterns that use them.
    t.tm_wday = p.dayOfWeek;
    t.tm_yday = p.dayOfYear - 1;
    t.tm_isdst = -1;
    const char* pattern = withDate && withTime ? "%x %X" : withDate ? "%x" : "%X";
    const locale_t loc = t_userTimeLocale.Get();
    char buf[128];
    // A result that does not fit the buffer gives 0, as does a missing locale, and the text is
    // then empty.
    const size_t n = loc ? strftime_l(buf, sizeof(buf), pattern, &t, loc) : 0;
    return CString(buf, static_cast<int>(n));
}
