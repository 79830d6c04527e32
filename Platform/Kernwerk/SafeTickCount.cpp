/*
 * Reads the boot-time clock, else the monotonic one, in milliseconds: 2 s plus 345678901 ns gives
 * 2345.
 */
#include "SafeTickCount.h"

#include <time.h>

ULONGLONG CSafeTickCount::GetSafeTickCount()
{
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}
