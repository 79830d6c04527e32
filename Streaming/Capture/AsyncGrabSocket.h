// The grabbers' stream socket.
#pragma once

#include <netdb.h>

#include "AsyncSocketExt.h"

class AFX_EXT_CLASS CAsyncGrabSocket : public CAsyncSocketExt {
public:
    CAsyncGrabSocket();
    ~CAsyncGrabSocket() override;

    BOOL Socket(int nSocketType = 1, long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                int nProtocolType = 0, int nAddressFormat = 2);
    // A socket of the kind the resolved address needs; null: FALSE with the socket error 10022.
    BOOL CreateEx(const addrinfo* pAddrInfo, long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
    BOOL Create(UINT nSocketPort = 0, int nSocketType = 1,
                long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                LPCTSTR lpszSocketAddress = nullptr);
};
