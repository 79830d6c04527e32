// The lock interface that scoped locks (CLocalAutoMutex) and the synchronised arrays work with.
#pragma once

#include "Signal.h"

// A re-entrant lock: the thread that holds it may take it again and gives it back as often.
// The lock lives in a signal, so a CSignalSimpleMutex on GetSignalHandle() takes the same lock.
class AFX_EXT_CLASS ICoreSyncObject {
public:
    virtual ~ICoreSyncObject() = default;
    // Waits at most the object's own time-out. FALSE when the lock could not be taken.
    virtual BOOL Lock() const = 0;
    // Waits at most dwTimeout ms (INFINITE: no limit, 0: only try).
    virtual BOOL Lock(DWORD dwTimeout) const = 0;
    // FALSE when the calling thread does not hold the lock.
    virtual BOOL Unlock() const = 0;
    virtual HSIGNAL GetSignalHandle() const = 0;
};

// Number of Kernwerk locks (CSignalMutex, CSignalSimpleMutex, and so CLocalAutoMutex over them)
// the calling thread holds now; a lock taken again by its holder counts once. Lets code that is
// about to wait for another thread find out whether it would hold a lock meanwhile.
AFX_EXT_CLASS DWORD CoreGetThreadHeldLockCount();
