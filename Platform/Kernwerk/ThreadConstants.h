// Pauses of the worker loops, in milliseconds.
#pragma once

#include "WinTypes.h"

// A short yield of a busy loop.
#ifndef THREAD_MAX_SLEEP
#define THREAD_MAX_SLEEP static_cast<DWORD>(10)
#endif
// The longest single wait of a loop that also watches a stop signal or pumps messages.
#ifndef THREAD_MAX_SLEEP_TIMEOUT
#define THREAD_MAX_SLEEP_TIMEOUT static_cast<DWORD>(50)
#endif
// The sleep of an idle UI thread between two idle passes.
#ifndef THREAD_MAX_SLEEP_TIMEOUT_MSG
#define THREAD_MAX_SLEEP_TIMEOUT_MSG static_cast<DWORD>(10)
#endif
