// Signals: events with a handle that any thread may set, reset and wait for.
#pragma once

#include <functional>
#include <memory>

#include "WinTypes.h"

struct HSIGNAL__;
typedef HSIGNAL__* HSIGNAL;

namespace Kernwerk {
class SignalState;
}

// An event. Auto-reset signals release exactly one waiter per SetSignal; manual-reset signals stay
// set and release every waiter until they are reset. Destroying a signal ends every wait on it with
// WAIT_ABANDONED_0 + its index; its handle is invalid from then on.
class AFX_EXT_CLASS CSignal {
public:
    explicit CSignal(BOOL bInitiallySet = FALSE, BOOL bManualReset = TRUE);
    ~CSignal();
    CSignal(const CSignal&) = delete;
    CSignal& operator=(const CSignal&) = delete;

    operator HSIGNAL() const { return m_hSignal; }
    HSIGNAL GetHandle() const { return m_hSignal; }

    BOOL Set();
    BOOL Reset();
    // Tells whether the signal is set, without consuming an auto-reset signal.
    BOOL IsSet() const;
    DWORD Wait(DWORD dwMilliseconds = INFINITE) const;

private:
    HSIGNAL m_hSignal;
    std::shared_ptr<Kernwerk::SignalState> m_state;
};

// FALSE for a null, unknown or destroyed handle.
AFX_EXT_CLASS BOOL SetSignal(HSIGNAL hSignal);
AFX_EXT_CLASS BOOL ResetSignal(HSIGNAL hSignal);

// WAIT_OBJECT_0 when the signal is (or becomes) set, WAIT_TIMEOUT (258) when dwMilliseconds pass
// first, WAIT_ABANDONED_0 (128) for a null, unknown or destroyed handle. INFINITE waits without limit.
AFX_EXT_CLASS DWORD WaitForSingleSignal(HSIGNAL hSignal, DWORD dwMilliseconds);

// Waits until any of the handles is set: WAIT_OBJECT_0 + the index of that handle (the lowest index
// when several are set already), WAIT_TIMEOUT (258) on time-out, WAIT_ABANDONED_0 + index (128 + i)
// when handle i is null, unknown or destroyed before or during the wait. Only the signal that ends
// the wait is consumed. Waiting for all (bWaitAll) is not supported and, like a count of 0 or a null
// array, gives WAIT_FAILED.
AFX_EXT_CLASS DWORD WaitForMultipleSignals(DWORD nCount, const HSIGNAL* pHandles, BOOL bWaitAll,
                                           DWORD dwMilliseconds);

// Watches a signal without consuming it: onSet runs (on the setting thread, while the signal is
// being set) whenever the signal is set or destroyed, so a thread that waits for something else
// (a socket, a transfer) can be woken. onSet must be short and must not touch that signal.
class AFX_EXT_CLASS CSignalWatch {
public:
    // A null handle is never set; an unknown or destroyed one counts as set.
    CSignalWatch(HSIGNAL hSignal, std::function<void()> onSet);
    ~CSignalWatch();
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    // Set now, or destroyed (never consumes an auto-reset signal).
    BOOL IsSet() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_pImpl;
};
