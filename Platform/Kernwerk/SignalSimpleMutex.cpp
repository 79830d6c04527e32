/*
 * Locks through a SignalState that belongs to another object's signal. Attach finds it by handle
 * and keeps a shared reference in m_pRef, with m_state as the direct pointer used by the lock
 * calls; both are set and cleared together, and while unbound the lock calls return FALSE.
 */
#include "SignalSimpleMutex.h"

#include "SignalState.h"

struct CSignalSimpleMutex::StateRef {
    Kernwerk::SignalStatePtr state;
};

CSignalSimpleMutex::CSignalSimpleMutex() = default;

CSignalSimpleMutex::CSignalSimpleMutex(HSIGNAL hSignal, BOOL bInitialOwner, DWORD dwTimeout)
{
    Attach(hSignal, bInitialOwner, dwTimeout);
}

CSignalSimpleMutex::~CSignalSimpleMutex() { delete m_pRef; }

BOOL CSignalSimpleMutex::Attach(HSIGNAL hSignal, BOOL bInitialOwner, DWORD dwTimeout)
{
    Kernwerk::SignalStatePtr state = Kernwerk::LookupSignal(hSignal);
    delete m_pRef;
    m_pRef = state ? new StateRef{state} : nullptr;
    m_state = state.get();
    m_hSignal = m_state ? hSignal : nullptr;
    m_dwTimeout = dwTimeout;
    if (!m_state) return FALSE;
    // The result is not passed on: TRUE from Attach means bound, even if this wait timed out.
    if (bInitialOwner) m_state->Lock(dwTimeout);
    return TRUE;
}

// Returns the old handle and drops the reference without unlocking, so a held lock must be
// released before.
HSIGNAL CSignalSimpleMutex::Detach()
{
    HSIGNAL h = m_hSignal;
    m_hSignal = nullptr;
    delete m_pRef;
    m_pRef = nullptr;
    m_state = nullptr;
    return h;
}

BOOL CSignalSimpleMutex::Lock() const { return Lock(m_dwTimeout); }

BOOL CSignalSimpleMutex::Lock(DWORD dwTimeout) const
{
    return m_state && m_state->Lock(dwTimeout) ? TRUE : FALSE;
}

BOOL CSignalSimpleMutex::Unlock() const { return m_state && m_state->Unlock() ? TRUE : FALSE; }

BOOL CSignalSimpleMutex::IsLockedByCurrentThread() const
{
    return m_state && m_state->IsLockedByCurrentThread() ? TRUE : FALSE;
}
