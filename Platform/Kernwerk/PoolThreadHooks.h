// The pumping that the GUI layer lends to CPoolThread. Each member may stay empty.
#pragma once

#include <functional>

#include "PoolThread.h"

struct CPoolThreadHooks {
    std::function<BOOL(MSG* pMsg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped)> waitPumpMessage;
    std::function<BOOL(MSG* pMsg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped)> pumpWindowMessages;
    std::function<BOOL(MSG* pMsg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped)> appPumpThreadMessage;
    std::function<BOOL(AFX_MODULE_STATE* pModuleState, BOOL bIdle, LONG lCount, DWORD dwMilliseconds)> moduleOnIdle;
    std::function<BOOL(DWORD dwMilliseconds, LONG lCount, BOOL bIdle)> updateGUI;

    // Cross-thread sends. sentMessageSignal returns, for the calling thread, a signal that the GUI
    // layer sets whenever a send from another thread waits for this thread, or NULL when the calling
    // thread serves no sends. serveSentMessages handles the waiting sends of the calling thread.
    // Lock waits and CThreadStartStopper::StopThread on such a thread reset the signal and call
    // serveSentMessages whenever it is set, so a worker that waits for the UI thread while holding
    // a lock (or before it can end) is served instead of deadlocking.
    std::function<HSIGNAL()> sentMessageSignal;
    std::function<void()> serveSentMessages;
};
