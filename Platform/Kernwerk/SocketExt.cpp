#include "SocketExt.h"

#include <fcntl.h>

#include <cerrno>

BOOL CSocketExt::SetBlockingMode(BOOL bBlocking)
{
    if (!IsOpen()) {
        m_nLastError = EBADF;
        return FALSE;
    }
    const int flags = ::fcntl(m_hSocket, F_GETFL, 0);
    const int wanted = bBlocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (flags < 0 || ::fcntl(m_hSocket, F_SETFL, wanted) < 0) {
        m_nLastError = errno;
        return FALSE;
    }
    m_nLastError = 0;
    return TRUE;
}

BOOL CSocketExt::IsBlockingMode() const
{
    if (!IsOpen()) return FALSE;
    const int flags = ::fcntl(m_hSocket, F_GETFL, 0);
    return flags >= 0 && !(flags & O_NONBLOCK) ? TRUE : FALSE;
}
