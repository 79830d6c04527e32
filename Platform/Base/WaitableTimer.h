// Waitable timers that wake the machine for a due time, and the time conversions their callers
// need. Nothing here waits on a timer: a timer exists to bring the machine out of suspend or
// hibernation in time, so it stands on one of the system's wake alarms, chosen when it is created:
//   1. a timerfd on CLOCK_REALTIME_ALARM, when the process may set wake alarms (CAP_WAKE_ALARM);
//   2. else the RTC's wake alarm (/sys/class/rtc/rtc0/wakealarm) when the process may write it;
//   3. else none: the creation fails with ERROR_ACCESS_DENIED.
// Whether the machine really wakes (from hibernation above all) depends on its firmware and RTC.
// Names are shared within the process: a second creation with a name gives another handle of the
// same timer (ERROR_ALREADY_EXISTS). The timer lives while a handle of it is open; when the last
// one is closed an armed wake alarm is cancelled (the RTC's only when it still holds ours).
#pragma once

#include "WinTypes.h"

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);
typedef LARGE_INTEGER* PLARGE_INTEGER;

struct SECURITY_ATTRIBUTES;  // accepted for the signature; security is not modelled
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef void (*PTIMERAPCROUTINE)(LPVOID lpArgToCompletionRoutine, DWORD dwTimerLowValue, DWORD dwTimerHighValue);

// The calling thread's last error of the calls below (ERROR_SUCCESS after a success).
AFX_EXT_CLASS DWORD GetLastError();
AFX_EXT_CLASS void SetLastError(DWORD dwError);

// A timer, or NULL (ERROR_ACCESS_DENIED: no wake alarm may be set by this process). Security
// attributes and the manual-reset flag have no effect here.
AFX_EXT_CLASS HANDLE CreateWaitableTimerW(LPSECURITY_ATTRIBUTES lpTimerAttributes, BOOL bManualReset,
                                          LPCWSTR lpTimerName);
// Arms the timer, replacing an earlier setting. The due time is a FILETIME in UTC (100 ns since
// 1601-01-01), or negative: that much from now. With fResume the wake alarm is armed; without it a
// plain timer that does not wake the machine. A period or a completion routine is not supported
// (ERROR_NOT_SUPPORTED); a bad handle gives ERROR_INVALID_HANDLE.
AFX_EXT_CLASS BOOL SetWaitableTimer(HANDLE hTimer, const LARGE_INTEGER* lpDueTime, LONG lPeriod,
                                    PTIMERAPCROUTINE pfnCompletionRoutine, LPVOID lpArgToCompletionRoutine,
                                    BOOL fResume);
// Closes a handle of a timer; the last one cancels what it armed.
AFX_EXT_CLASS BOOL CloseHandle(HANDLE hObject);

// FALSE for fields out of range (1601..30827, a real day, time of day).
AFX_EXT_CLASS BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime);
// A local wall-clock time to UTC with the rules of the process's time zone (TZ) that hold on that
// date, not today's offset. A time that occurs twice (the hour the clocks go back) or not at all
// (the hour they skip) gives the earliest instant it can stand for, so a wake-up is never late.
// lpTimeZoneInformation must be NULL (the process's zone). Milliseconds are carried over.
AFX_EXT_CLASS BOOL TzSpecificLocalTimeToSystemTime(const void* lpTimeZoneInformation, const SYSTEMTIME* lpLocalTime,
                                                   SYSTEMTIME* lpUniversalTime);

// The RTC wake-alarm file (sysfs); tests point it at a file of their own. NULL restores the default.
AFX_EXT_CLASS void SetWakeAlarmRtcPathForTesting(const char* path);
