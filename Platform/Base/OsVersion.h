// The Windows version the system asks about. The suite runs like a program whose manifest names
// no supported Windows versions, which current Windows reports as 6.2.
#pragma once

#include "WinTypes.h"

#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

// Fills the version (6.2, build 9200); FALSE for NULL or a size field other than the structure's.
AFX_EXT_CLASS BOOL GetVersionExW(LPOSVERSIONINFOW info);
inline BOOL GetVersionEx(LPOSVERSIONINFOW info) { return GetVersionExW(info); }
// Makes GetVersionExW report another version (tests); major 0 goes back to 6.2.
AFX_EXT_CLASS void SetWindowsVersionForTesting(DWORD major, DWORD minor);
