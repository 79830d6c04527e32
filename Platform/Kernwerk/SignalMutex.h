// A re-entrant lock with its own signal handle.
#pragma once

#include "CoreSyncObject.h"

class AFX_EXT_CLASS CSignalMutex : public ICoreSyncObject {
public:
    // dwTimeout is the wait of Lock() without argument.
    explicit CSignalMutex(BOOL bInitialOwner = FALSE, DWORD dwTimeout = INFINITE);
    ~CSignalMutex() override;
    CSignalMutex(const CSignalMutex&) = delete;
    CSignalMutex& operator=(const CSignalMutex&) = delete;

    BOOL Lock() const override;
    BOOL Lock(DWORD dwTimeout) const override;
    BOOL Unlock() const override;
    HSIGNAL GetSignalHandle() const override { return m_signal.GetHandle(); }

    operator HSIGNAL() const { return m_signal.GetHandle(); }
    HSIGNAL GetHandle() const { return m_signal.GetHandle(); }
    BOOL IsLockedByCurrentThread() const;
    DWORD GetTimeout() const { return m_dwTimeout; }
    // Affects later calls of Lock() without argument; the overload with a time-out ignores this
    // value.
    void SetTimeout(DWORD dwTimeout) { m_dwTimeout = dwTimeout; }

private:
    // Must stay declared before m_pState: members are initialised in this order, and the
    // constructor looks the state up through this signal's handle.
    CSignal m_signal;
    // Not owned; valid as long as m_signal lives.
    Kernwerk::SignalState* m_pState;
    DWORD m_dwTimeout;
};
