// Holds a lock for its scope and gives it back on every way out, exceptions included.
#pragma once

#include "CoreSyncObject.h"

class AFX_EXT_CLASS CLocalAutoMutex {
public:
    // A null sync object holds nothing. dwTimeout 0 waits the sync object's own time-out (without
    // limit unless it was given one); another value is the wait in ms. A lock that cannot be taken
    // raises ThrowSyncObjectException.
    explicit CLocalAutoMutex(const ICoreSyncObject* pSync = nullptr, DWORD dwTimeout = 0);
    ~CLocalAutoMutex();
    CLocalAutoMutex(const CLocalAutoMutex&) = delete;
    CLocalAutoMutex& operator=(const CLocalAutoMutex&) = delete;

    // Gives back the lock held so far, then takes the new one as the constructor does.
    void Attach(const ICoreSyncObject* pSync, DWORD dwTimeout = 0);
    // Gives the lock back before the end of the scope.
    void Unlock();
    BOOL IsLocked() const { return m_pSync != nullptr; }

private:
    const ICoreSyncObject* m_pSync = nullptr;
};
