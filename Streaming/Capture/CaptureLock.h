// Holds a capture lock (stream, list) for a scope; a lock that cannot be taken throws.
#pragma once

#include "CoreSyncObject.h"
#include "SyncObjectException.h"

class CCaptureLock {
public:
    explicit CCaptureLock(const ICoreSyncObject& lock) : m_lock(lock)
    {
        if (!m_lock.Lock()) ThrowSyncObjectException();
    }
    ~CCaptureLock() { m_lock.Unlock(); }
    CCaptureLock(const CCaptureLock&) = delete;
    CCaptureLock& operator=(const CCaptureLock&) = delete;

private:
    const ICoreSyncObject& m_lock;
};
