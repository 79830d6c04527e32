/*
 * Arms wake alarms through handles and converts calendar times into due times.
 * CreateWaitableTimerW builds a Timer on the alarm the process may use and enters it in
 * HandleTable; SetWaitableTimer looks it up, turns the due time into Unix time and hands it to
 * Timer::Arm; CloseHandle removes the entry, and the Timer's destructor cancels the alarm once
 * nothing else holds it. Named timers are found again through a map of weak pointers. A local
 * wall-clock time goes through TzSpecificLocalTimeToSystemTime first and SystemTimeToFileTime
 * second to become a due time.
 */
#include "WaitableTimer.h"

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HandleTable.h"

namespace {

// Kept per thread, so a failure on one thread does not overwrite the code another thread is about
// to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;

constexpr LONGLONG kUnixEpochAsFileTime = 116444736000000000LL;  // 1970-01-01 in 100 ns since 1601
constexpr LONGLONG kTicksPerSecond = 10000000LL;
constexpr const char* kDefaultRtcPath = "/sys/class/rtc/rtc0/wakealarm";

std::mutex g_rtcPathLock;
std::string g_rtcPath = kDefaultRtcPath;

std::string RtcPath()
{
    std::lock_guard<std::mutex> lock(g_rtcPathLock);
    return g_rtcPath;
}

// Writes the whole text to the file (no creation); false on any failure.
bool WriteFileText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_TRUNC);
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, text.data(), text.size());
    // A short write counts as a failure, and so does an error that only close reports; the file is
    // closed either way.
    const bool ok = n == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

bool ReadFileText(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[64];
    // One read of at most 63 bytes, enough for a decimal number of seconds. The trailing newline
    // is cut off below so that the text compares equal to the value Arm wrote.
    const ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
    ::close(fd);
    if (n < 0) return false;
    text.assign(buf, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return true;
}

enum class Backend { AlarmClock, Rtc };

// At most one of three things is armed at a time: the plain timerfd, the alarm timerfd or the RTC.
// m_plainFd, m_alarmArmed and m_rtcValue record which, and Disarm relies on them.
class Timer {
public:
    Timer(Backend backend, int alarmFd, std::string rtcPath)
        : m_backend(backend), m_alarmFd(alarmFd), m_rtcPath(std::move(rtcPath))
    {
    }
    ~Timer()
    {
        // Must come before the close: Disarm still uses m_alarmFd to switch the alarm off.
        Disarm();
        if (m_alarmFd >= 0) ::close(m_alarmFd);
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Absolute due time in Unix seconds and nanoseconds.
    DWORD Arm(const timespec& due, BOOL bResume)
    {
        // Several handles can share one named timer, so two threads may arm it at once.
        std::lock_guard<std::mutex> lock(m_lock);
        // The earlier setting goes first, even when the new one then fails: after an error nothing
        // from before is still armed.
        Disarm();
        // The zero interval makes the timer go once only.
        const itimerspec spec{{0, 0}, due};
        if (!bResume) {
            m_plainFd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
            if (m_plainFd < 0) return ERROR_NOT_SUPPORTED;
            // On failure the descriptor stays in m_plainFd, and the next Disarm closes it.
            if (::timerfd_settime(m_plainFd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) return ERROR_INVALID_PARAMETER;
            return ERROR_SUCCESS;
        }
        if (m_backend == Backend::AlarmClock) {
            if (::timerfd_settime(m_alarmFd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) return ERROR_INVALID_PARAMETER;
            m_alarmArmed = true;
            return ERROR_SUCCESS;
        }
        // The RTC counts whole seconds: the alarm goes at the second the due time falls in, never
        // after it. An alarm already set must be cleared before another is accepted.
        const std::string value = std::to_string(static_cast<long long>(due.tv_sec));
        if (!WriteFileText(m_rtcPath, "0") || !WriteFileText(m_rtcPath, value)) return ERROR_ACCESS_DENIED;
        // Remembered only after both writes succeeded, so Disarm does not touch the RTC for an
        // alarm that was refused.
        m_rtcValue = value;
        return ERROR_SUCCESS;
    }

private:
    // Under m_lock, or from the destructor.
    void Disarm()
    {
        if (m_plainFd >= 0) {
            ::close(m_plainFd);
            m_plainFd = -1;
        }
        if (m_alarmArmed) {
            const itimerspec off{};
            ::timerfd_settime(m_alarmFd, 0, &off, nullptr);
            m_alarmArmed = false;
        }
        if (!m_rtcValue.empty()) {
            // Someone else's alarm set since then stays.
            std::string current;
            if (ReadFileText(m_rtcPath, current) && current == m_rtcValue) WriteFileText(m_rtcPath, "0");
            m_rtcValue.clear();
        }
    }

    std::mutex m_lock;
    const Backend m_backend;
    const int m_alarmFd;
    const std::string m_rtcPath;
    int m_plainFd = -1;
    bool m_alarmArmed = false;
    std::string m_rtcValue;  // what we wrote to the RTC, while it may still be armed
};

// Named timers of the process: the name keeps no timer alive.
std::mutex g_namesLock;
// Guarded by g_namesLock. An expired entry counts as absent: the name can be used for a new timer.
std::map<std::u16string, std::weak_ptr<Timer>> g_names;

// Tries the alarm clock first; being refused the descriptor is what sends it on to the RTC file.
// Writes error only when it returns null, so the caller must set a starting value.
std::shared_ptr<Timer> NewTimer(DWORD& error)
{
    const int fd = ::timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd >= 0) return std::make_shared<Timer>(Backend::AlarmClock, fd, std::string());
    const std::string rtc = RtcPath();
    if (::access(rtc.c_str(), W_OK) == 0) return std::make_shared<Timer>(Backend::Rtc, -1, rtc);
    error = ERROR_ACCESS_DENIED;
    return nullptr;
}

// Checks ranges before kDays is indexed by month. wDayOfWeek is not looked at, and second 60 is
// refused.
bool ValidSystemTime(const SYSTEMTIME& st)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1) return false;
    const int y = st.wYear;
    // 2000 is a leap year (divisible by 400), 1900 is not, so 29 February passes only for the
    // first.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int days = kDays[st.wMonth - 1] + (st.wMonth == 2 && leap ? 1 : 0);
    return st.wDay <= days && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

// Days from 1970-01-01 to the date (proleptic Gregorian).
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day at the end: January and February
    // belong to the year before. For 1 March 2024, era is 5, yoe 24, doy 0 and doe 8766, giving
    // 730485 + 8766 - 719468 = 19783 days.
    y -= m <= 2;
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The -3 is added in unsigned arithmetic and wraps to the right month: March gives 0, January
    // 10.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD dwError) { t_lastError = dwError; }

HANDLE CreateWaitableTimerW(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR lpTimerName)
{
    DWORD error = ERROR_SUCCESS;
    std::shared_ptr<Timer> timer;
    bool existed = false;
    if (lpTimerName && *lpTimerName) {
        // Held across lookup and creation, so two threads asking for the same name cannot each
        // make a timer.
        std::lock_guard<std::mutex> lock(g_namesLock);
        // Adds an empty slot for a new name. If the creation fails the slot stays expired, and a
        // later successful CloseHandle sweeps it out.
        std::weak_ptr<Timer>& slot = g_names[std::u16string(lpTimerName)];
        timer = slot.lock();
        existed = timer != nullptr;
        if (!timer) {
            timer = NewTimer(error);
            slot = timer;
        }
    } else {
        timer = NewTimer(error);
    }
    if (!timer) {
        SetLastError(error);
        return nullptr;
    }
    const DWORD id = HandleTable::Insert(HandleTable::Kind::WaitableTimer, timer);
    if (!id) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Both cases return a valid handle; only the error code tells the caller that the timer was
    // there already and may be armed.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return HandleTable::HandleOf<HANDLE>(id);
}

BOOL SetWaitableTimer(HANDLE hTimer, const LARGE_INTEGER* lpDueTime, LONG lPeriod,
                      PTIMERAPCROUTINE pfnCompletionRoutine, LPVOID, BOOL fResume)
{
    std::shared_ptr<Timer> timer;
    if (HandleTable::IsId(hTimer))
        timer = HandleTable::GetAs<Timer>(HandleTable::IdOf(hTimer), HandleTable::Kind::WaitableTimer);
    if (!timer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpDueTime || lPeriod < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A negative period was refused above as invalid; a positive one is well formed but not
    // offered.
    if (lPeriod != 0 || pfnCompletionRoutine) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    timespec due{};
    LONGLONG ticks = lpDueTime->QuadPart;
    // Example: -15000000 is 1.5 s from now. With the clock at 700000000 ns, the sum of 1200000000
    // ns carries one second and leaves 200000000, because a timespec must stay below 1000000000
    // ns. The result is a fixed clock time, so setting the clock afterwards shifts the wait.
    if (ticks < 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const LONGLONG rel = -ticks;
        due.tv_sec = now.tv_sec + static_cast<time_t>(rel / kTicksPerSecond);
        due.tv_nsec = now.tv_nsec + static_cast<long>(rel % kTicksPerSecond) * 100;
        if (due.tv_nsec >= 1000000000L) {
            due.tv_sec += 1;
            due.tv_nsec -= 1000000000L;
        }
    } else {
        // Before 1970 the time has passed anyway: the timer goes at once.
        ticks = ticks < kUnixEpochAsFileTime ? 0 : ticks - kUnixEpochAsFileTime;
        due.tv_sec = static_cast<time_t>(ticks / kTicksPerSecond);
        due.tv_nsec = static_cast<long>(ticks % kTicksPerSecond) * 100;
        // timerfd takes zero as "disarm": the earliest instant it accepts stands for the past.
        if (due.tv_sec == 0 && due.tv_nsec == 0) due.tv_nsec = 1;
    }
    const DWORD error = timer->Arm(due, fResume);
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

BOOL CloseHandle(HANDLE hObject)
{
    std::shared_ptr<Timer> timer;
    // Only waitable timers are closed here; other values get ERROR_INVALID_HANDLE.
    if (HandleTable::IsId(hObject))
        timer = HandleTable::RemoveAs<Timer>(HandleTable::IdOf(hObject), HandleTable::Kind::WaitableTimer);
    if (!timer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    timer.reset();  // the last handle cancels what it armed
    // The name goes with the timer; a new timer of that name may already stand in its slot.
    std::lock_guard<std::mutex> lock(g_namesLock);
    // Relies on the reset above: while this function still held the timer, its slot would not
    // count as expired.
    for (auto it = g_names.begin(); it != g_names.end();) {
        if (it->second.expired()) it = g_names.erase(it);
        else ++it;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime)
{
    if (!lpSystemTime || !lpFileTime || !ValidSystemTime(*lpSystemTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& st = *lpSystemTime;
    // Example: 1970-01-01 is 134774 days after 1601-01-01, or 11644473600 seconds, which gives
    // exactly kUnixEpochAsFileTime in ticks.
    const LONGLONG days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - DaysFromCivil(1601, 1, 1);
    const LONGLONG seconds = days * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    const ULONGLONG ticks = static_cast<ULONGLONG>(seconds * kTicksPerSecond + st.wMilliseconds * 10000LL);
    lpFileTime->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    lpFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const void* lpTimeZoneInformation, const SYSTEMTIME* lpLocalTime,
                                     SYSTEMTIME* lpUniversalTime)
{
    if (lpTimeZoneInformation || !lpLocalTime || !lpUniversalTime || !ValidSystemTime(*lpLocalTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& local = *lpLocalTime;
    tm wall{};
    wall.tm_year = local.wYear - 1900;
    wall.tm_mon = local.wMonth - 1;
    wall.tm_mday = local.wDay;
    wall.tm_hour = local.wHour;
    wall.tm_min = local.wMinute;
    wall.tm_sec = local.wSecond;
    // Each reading of the wall clock (standard and summer time) in the zone's rules of that date;
    // a reading that gives the wall clock back is a real one, and the earliest real one wins.
    bool haveReal = false, haveAny = false;
    time_t best = 0, bestAny = 0;
    // Example: when clocks go back from UTC+2 to UTC+1, 02:30 occurs twice, as 00:30 UTC with
    // summer time and 01:30 UTC without. Both read back as 02:30, and the smaller, 00:30 UTC, is
    // kept.
    for (int isdst = 0; isdst <= 1; ++isdst) {
        // A fresh copy for each pass, because mktime normalises the fields it is given.
        tm t = wall;
        t.tm_isdst = isdst;
        errno = 0;
        const time_t r = mktime(&t);
        // -1 is also the valid instant one second before 1970, so errno, cleared above, decides
        // whether it is an error.
        if (r == static_cast<time_t>(-1) && errno != 0) continue;
        tm back{};
        if (!localtime_r(&r, &back)) continue;
        if (!haveAny || r < bestAny) bestAny = r;
        haveAny = true;
        const bool real = back.tm_year == wall.tm_year && back.tm_mon == wall.tm_mon && back.tm_mday == wall.tm_mday &&
                          back.tm_hour == wall.tm_hour && back.tm_min == wall.tm_min && back.tm_sec == wall.tm_sec;
        if (real && (!haveReal || r < best)) best = r;
        haveReal = haveReal || real;
    }
    if (!haveAny) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // No reading came back unchanged when the wall clock skipped this time; the earliest instant
    // found stands in.
    const time_t utc = haveReal ? best : bestAny;
    tm u{};
    // The shift to UTC can leave the accepted years, as on the last evening of 30827 in a zone
    // west of UTC.
    if (!gmtime_r(&utc, &u) || u.tm_year + 1900 < 1601 || u.tm_year + 1900 > 30827) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpUniversalTime->wYear = static_cast<WORD>(u.tm_year + 1900);
    lpUniversalTime->wMonth = static_cast<WORD>(u.tm_mon + 1);
    // Worked out from the UTC date, so the caller's own wDayOfWeek plays no part.
    lpUniversalTime->wDayOfWeek = static_cast<WORD>(u.tm_wday);
    lpUniversalTime->wDay = static_cast<WORD>(u.tm_mday);
    lpUniversalTime->wHour = static_cast<WORD>(u.tm_hour);
    lpUniversalTime->wMinute = static_cast<WORD>(u.tm_min);
    lpUniversalTime->wSecond = static_cast<WORD>(u.tm_sec);
    lpUniversalTime->wMilliseconds = local.wMilliseconds;
    return TRUE;
}

void SetWakeAlarmRtcPathForTesting(const char* path)
{
    // Timers copy the path when they are created, so a change reaches only those made afterwards.
    std::lock_guard<std::mutex> lock(g_rtcPathLock);
    g_rtcPath = path ? path : kDefaultRtcPath;
}
