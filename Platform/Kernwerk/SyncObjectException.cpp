#include "SyncObjectException.h"

CString CSyncObjectException::GetMessage() const
{
    return CString(m_dwWaitResult == WAIT_ABANDONED ? u"sync object abandoned" : u"sync object could not be locked");
}

void ThrowSyncObjectException(DWORD dwWaitResult) { throw new CSyncObjectException(dwWaitResult); }
