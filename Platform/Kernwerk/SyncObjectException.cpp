#include "SyncObjectException.h"

const char* CSyncObjectException::what() const noexcept
{
    return m_dwWaitResult == WAIT_ABANDONED ? "sync object abandoned" : "sync object could not be locked";
}

void ThrowSyncObjectException(DWORD dwWaitResult) { throw CSyncObjectException(dwWaitResult); }
