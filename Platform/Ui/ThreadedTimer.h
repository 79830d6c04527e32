// Kernwerk's threaded timers: one timer thread posts WM_TIMER to windows, so a timer keeps its
// period while the UI thread is busy (ticks that find the previous one not yet handled are
// merged into it, as the window system merges WM_TIMER).
#pragma once

#include "WinUser.h"

typedef void (*THREADEDTIMERPROC)(HWND hWnd, UINT_PTR nIDEvent);

// Starts (or, for an id the window already uses, restarts) a timer of dwMilliseconds; id 0 asks
// for a new id. Returns the id, 0 for a window that is gone or a period of 0. The callback, when
// given, runs on the timer thread instead of the posting.
AFX_EXT_CLASS UINT_PTR SetThreadedTimer(HWND hWnd, UINT_PTR nIDEvent, DWORD dwMilliseconds, THREADEDTIMERPROC proc = nullptr);
// Stops the timer; a tick already posted for it is not delivered. FALSE for an unknown timer.
AFX_EXT_CLASS BOOL KillThreadedTimer(HWND hWnd, UINT_PTR nIDEvent);
// The shortest period a threaded timer keeps.
#define THREADED_TIMER_SLEEP_TIMEOUT_MIN static_cast<DWORD>(10)
