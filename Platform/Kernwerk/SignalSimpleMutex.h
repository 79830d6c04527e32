// Takes the re-entrant lock that another object's signal carries (a CSignal, or the HSIGNAL of a
// CSignalMutex or a synchronised array), so that several objects share one lock.
#pragma once

#include "CoreSyncObject.h"

class AFX_EXT_CLASS CSignalSimpleMutex : public ICoreSyncObject {
public:
    CSignalSimpleMutex();
    // bInitialOwner takes the lock at once; dwTimeout is the wait of Lock() without argument.
    explicit CSignalSimpleMutex(HSIGNAL hSignal, BOOL bInitialOwner = FALSE, DWORD dwTimeout = INFINITE);
    ~CSignalSimpleMutex() override;
    CSignalSimpleMutex(const CSignalSimpleMutex&) = delete;
    CSignalSimpleMutex& operator=(const CSignalSimpleMutex&) = delete;

    // Binds to another signal; a lock held through the old one is not given back. FALSE (and
    // unbound) for an invalid handle.
    BOOL Attach(HSIGNAL hSignal, BOOL bInitialOwner = FALSE, DWORD dwTimeout = INFINITE);
    HSIGNAL Detach();

    // Unbound, or bound to a signal that is gone: Lock fails.
    BOOL Lock() const override;
    BOOL Lock(DWORD dwTimeout) const override;
    BOOL Unlock() const override;
    HSIGNAL GetSignalHandle() const override { return m_hSignal; }

    operator HSIGNAL() const { return m_hSignal; }
    BOOL IsLockedByCurrentThread() const;
    DWORD GetTimeout() const { return m_dwTimeout; }
    void SetTimeout(DWORD dwTimeout) { m_dwTimeout = dwTimeout; }

private:
    HSIGNAL m_hSignal = nullptr;
    // A reference of its own to the signal's state (kept out of this header), so the lock works
    // until it is detached even if the signal goes.
    struct StateRef;
    StateRef* m_pRef = nullptr;
    Kernwerk::SignalState* m_state = nullptr;
    DWORD m_dwTimeout = INFINITE;
};
