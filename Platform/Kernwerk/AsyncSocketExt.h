// The event-style socket the grabbers build on: created with the kinds of events the owner wants.
// Event delivery itself is left to the owner's own reader thread, so this is the socket life cycle
// only: create (optionally bound), the handle, close.
#pragma once

#include "CString.h"
#include "WSASocket.h"

#ifndef FD_READ
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#endif
#ifndef WSAEINVAL
#define WSAEINVAL 10022
#endif

// The calling thread's last socket error: a Winsock code set by WSASetLastError, or the system's
// errno of the last failed call of CAsyncSocketExt.
AFX_EXT_CLASS int WSAGetLastError();
AFX_EXT_CLASS void WSASetLastError(int nError);

class AFX_EXT_CLASS CAsyncSocketExt {
public:
    CAsyncSocketExt();
    virtual ~CAsyncSocketExt();
    CAsyncSocketExt(const CAsyncSocketExt&) = delete;
    CAsyncSocketExt& operator=(const CAsyncSocketExt&) = delete;

    // A socket of the type (1 stream, 2 datagram) and family (2 IPv4, 10 IPv6), closing an open one
    // first. With events the socket does not block, as an event-driven socket must not.
    BOOL Socket(int nSocketType = 1, long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                int nProtocolType = 0, int nAddressFormat = 2);
    // Socket, then bound to the port (0: any) and the numeric address (null: any).
    BOOL Create(UINT nSocketPort = 0, int nSocketType = 1,
                long lEvent = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                LPCTSTR lpszSocketAddress = nullptr);
    virtual void Close();

    BOOL IsOpen() const { return m_hSocket != INVALID_SOCKET; }

    SOCKET m_hSocket = INVALID_SOCKET;
};
