// Signals: events with a handle that any thread may set, reset and wait for.
#pragma once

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
    // Kept alive by the handle table's reference until the destructor takes it out.
    Kernwerk::SignalState* m_pState;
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
