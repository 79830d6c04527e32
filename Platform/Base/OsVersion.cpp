/*
 * Answers Windows version queries from two process-wide atomics, with a major of 0 standing for
 * the built-in 6.2.
 */
#include "OsVersion.h"

#include <atomic>

namespace {
std::atomic<DWORD> g_major{0}, g_minor{0};
}  // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) return FALSE;
    const DWORD major = g_major.load();
    info->dwMajorVersion = major ? major : 6;
    info->dwMinorVersion = major ? g_minor.load() : 2;
    info->dwBuildNumber = major ? 0 : 9200;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

void SetWindowsVersionForTesting(DWORD major, DWORD minor)
{
    // Stored before the major, so a reader that sees the new major finds this minor too.
    g_minor = minor;
    g_major = major;
}
