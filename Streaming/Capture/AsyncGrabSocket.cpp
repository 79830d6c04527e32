/*
 * Passes socket creation on to CAsyncSocketExt and adds a form that takes a resolved address.
 */
#include "AsyncGrabSocket.h"

CAsyncGrabSocket::CAsyncGrabSocket() = default;

CAsyncGrabSocket::~CAsyncGrabSocket() = default;

BOOL CAsyncGrabSocket::Socket(int nSocketType, long lEvent, int nProtocolType, int nAddressFormat)
{
    return CAsyncSocketExt::Socket(nSocketType, lEvent, nProtocolType, nAddressFormat);
}

BOOL CAsyncGrabSocket::CreateEx(const addrinfo* pAddrInfo, long lEvent)
{
    if (!pAddrInfo) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    // Type, protocol and family come from the same entry, so they match. The address itself is not
    // passed on; connecting remains the caller's step.
    return CAsyncSocketExt::Socket(pAddrInfo->ai_socktype, lEvent, pAddrInfo->ai_protocol, pAddrInfo->ai_family);
}

BOOL CAsyncGrabSocket::Create(UINT nSocketPort, int nSocketType, long lEvent, LPCTSTR lpszSocketAddress)
{
    return CAsyncSocketExt::Create(nSocketPort, nSocketType, lEvent, lpszSocketAddress);
}
