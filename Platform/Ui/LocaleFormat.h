// Locale dates and times as the system's date and time formatters give them, for the user's
// locale (the Qt default locale, which follows LC_TIME / LANG unless a program sets another).
#pragma once

#include "WinTypes.h"

#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
#endif
#ifndef DATE_SHORTDATE
#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#endif
#ifndef TIME_NOMINUTESORSECONDS
#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#endif

// The date of `st` in the locale's long or short form (flags) or by the picture `format`
// (d, dd, ddd, dddd, M, MM, MMM, MMMM, y, yy, yyyy and 'quoted text'). Writes at most cch
// characters with the terminating null; answers the characters written (with the null), or the
// size needed when cch is 0, or 0 when the buffer is too small or the date is not a date.
AFX_EXT_CLASS int GetDateFormatW(LCID locale, DWORD dwFlags, const SYSTEMTIME* st, LPCTSTR format, LPTSTR buf, int cch);
// The time of `st`: the locale's form without seconds, or without minutes and seconds (flags), or
// by the picture `format` (h, hh, H, HH, m, mm, s, ss, t, tt and 'quoted text').
AFX_EXT_CLASS int GetTimeFormatW(LCID locale, DWORD dwFlags, const SYSTEMTIME* st, LPCTSTR format, LPTSTR buf, int cch);

// Dates follow the interface language: when the system's locale speaks another language than the
// interface (German or English), the Qt default locale becomes the interface language's (Germany,
// United States); a locale of the same language (Austria, Britain ...) stays. Called at start.
AFX_EXT_CLASS void FollowInterfaceLanguage();
