// A worker thread that can be started and stopped again, with a stop signal its routine watches.
#pragma once

#include "Signal.h"

typedef UINT (*THREADSTARTSTOPPER_ROUTINE)(LPVOID pData);

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259u
#endif

class AFX_EXT_CLASS CThreadStartStopper {
public:
    // nPriority uses the Windows thread priorities (-15 idle ... 0 normal ... 15 time critical); a
    // priority the system does not grant is ignored. The name is shown by the system's thread
    // lists, cut to 15 bytes.
    explicit CThreadStartStopper(THREADSTARTSTOPPER_ROUTINE pfnRoutine = nullptr, LPVOID pData = nullptr,
                                 LPCTSTR pszName = nullptr, int nPriority = 0);
    // Stops the thread and waits for it.
    ~CThreadStartStopper();
    CThreadStartStopper(const CThreadStartStopper&) = delete;
    CThreadStartStopper& operator=(const CThreadStartStopper&) = delete;

    // Starts the routine on a new thread. bResetStopSignal clears the stop signal first. FALSE
    // without a routine, while the thread still runs, or when no thread can be made.
    BOOL StartThread(BOOL bResetStopSignal = TRUE);
    // Sets the stop signal; with bWait also waits until the thread has ended. TRUE when no thread
    // runs any more (or, without bWait, when the signal was set). A thread cannot wait for itself:
    // called from its own routine with bWait it sets the signal and returns FALSE.
    BOOL StopThread(BOOL bWait = TRUE);
    BOOL IsThreadRunning() const;
    // Set when the thread must end; the routine watches it.
    HSIGNAL GetSignalStop() const { return m_stop.GetHandle(); }
    BOOL SetSignalThreadStop(BOOL bWait = FALSE) { return StopThread(bWait); }
    BOOL ResetSignalThreadStop() { return m_stop.Reset(); }
    // The routine's result; STILL_ACTIVE while it runs, (UINT)-1 when it ended by an exception.
    DWORD GetExitCode() const;

    // Take effect at the next StartThread.
    void SetThreadFunction(THREADSTARTSTOPPER_ROUTINE pfnRoutine);
    void SetThreadData(LPVOID pData);
    void SetThreadName(LPCTSTR pszName);
    void SetThreadName(const char* pszName);
    void SetThreadPriority(int nPriority);

    struct Impl;

private:
    CSignal m_stop;
    Impl* m_pImpl;
};
