/*
 * Takes a sync object's lock on construction or Attach and releases it on Unlock, destruction or
 * the next Attach.
 */
#include "LocalAutoMutex.h"

#include "SyncObjectException.h"

CLocalAutoMutex::CLocalAutoMutex(const ICoreSyncObject* pSync, DWORD dwTimeout) { Attach(pSync, dwTimeout); }

CLocalAutoMutex::~CLocalAutoMutex() { Unlock(); }

void CLocalAutoMutex::Attach(const ICoreSyncObject* pSync, DWORD dwTimeout)
{
    Unlock();
    if (!pSync) return;
    const BOOL bLocked = dwTimeout == 0 ? pSync->Lock() : pSync->Lock(dwTimeout);
    if (!bLocked) ThrowSyncObjectException(WAIT_TIMEOUT);
    // Stored only after success, so a failed Attach leaves nothing to unlock.
    m_pSync = pSync;
}

void CLocalAutoMutex::Unlock()
{
    if (m_pSync) {
        m_pSync->Unlock();
        m_pSync = nullptr;
    }
}
