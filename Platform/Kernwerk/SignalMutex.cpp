/*
 * Implements the lock by forwarding to the SignalState behind its own manual-reset signal. The
 * pointer from LookupSignal is kept without a reference of its own; m_signal shares ownership of
 * the state and so keeps it valid.
 */
#include "SignalMutex.h"

#include "SignalState.h"

CSignalMutex::CSignalMutex(BOOL bInitialOwner, DWORD dwTimeout)
    : m_signal(FALSE, TRUE), m_pState(Kernwerk::LookupSignal(m_signal.GetHandle()).get()), m_dwTimeout(dwTimeout)
{
    if (bInitialOwner) m_pState->Lock(INFINITE);
}

// The state stays alive with m_signal, which is destroyed after this body.
CSignalMutex::~CSignalMutex() = default;

BOOL CSignalMutex::Lock() const { return m_pState->Lock(m_dwTimeout) ? TRUE : FALSE; }

BOOL CSignalMutex::Lock(DWORD dwTimeout) const { return m_pState->Lock(dwTimeout) ? TRUE : FALSE; }

BOOL CSignalMutex::Unlock() const { return m_pState->Unlock() ? TRUE : FALSE; }

BOOL CSignalMutex::IsLockedByCurrentThread() const { return m_pState->IsLockedByCurrentThread() ? TRUE : FALSE; }
