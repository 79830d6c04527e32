// A TCP/IPv4 client socket over POSIX sockets, with the names the socket users of the suite expect.
// Sends never raise SIGPIPE: a peer that went away is an error result, not a signal.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#ifndef INVALID_SOCKET
typedef int SOCKET;
#define INVALID_SOCKET (-1)
#endif

// The wake-up event of a socket's receives (a descriptor here).
typedef int WSAEVENT;
#define WSA_INVALID_EVENT (-1)
// Ends the receives waiting on the socket that owns the event, and every later one, with 0 bytes
// until the socket is created anew. FALSE for an invalid event.
AFX_EXT_CLASS BOOL WSASetEvent(WSAEVENT hEvent);

// Socket options in the Winsock numbering that SetSockOpt takes.
#ifndef SOL_SOCKET_WS
#define SOL_SOCKET_WS 0xFFFF
#define SO_KEEPALIVE_WS 0x0008
#define SO_RCVBUF_WS 0x1002
#endif

struct sockaddr_in;

class AFX_EXT_CLASS CWSASocket {
public:
    CWSASocket();
    // Closes the socket.
    virtual ~CWSASocket();
    CWSASocket(const CWSASocket&) = delete;
    CWSASocket& operator=(const CWSASocket&) = delete;

    // Creates the socket (address family 2 IPv4, type 1 stream, protocol 0 by default), closing an
    // open one first. FALSE when the system refuses.
    BOOL Socket(int nAddressFamily = 2, int nType = 1, int nProtocol = 0);
    // Connects to an IPv4 address (first octet in the most significant byte) within dwTimeout ms
    // (0 or INFINITE: the system's own limit); creates the socket when there is none. The socket
    // keeps its blocking mode.
    BOOL Connect(DWORD dwAddress, int nPort, DWORD dwTimeout);
    virtual void Close();

    BOOL IsOpen() const { return m_hSocket != INVALID_SOCKET; }
    SOCKET GetSocket() const { return m_hSocket; }
    // The errno of the last failed call, 0 after a success.
    int GetLastError() const { return m_nLastError; }

    // Sends what the socket takes now: the number of bytes sent, -1 on failure (EAGAIN included).
    int Send(const void* pData, int nLength);
    // The connected peer's dotted IPv4 address and port. FALSE when not connected.
    BOOL GetPeerName(CString& strAddress, UINT& nPort) const;

    // Sets an option given in the Winsock numbering (level SOL_SOCKET_WS: SO_RCVBUF_WS,
    // SO_KEEPALIVE_WS); other options are refused with FALSE.
    BOOL SetSockOpt(int nOptionName, const void* pValue, int nLength, int nLevel = SOL_SOCKET_WS);
    // Reads an option SetSockOpt takes; *pLength is the room in pValue and becomes the size read.
    BOOL GetSockOpt(int nOptionName, void* pValue, int* pLength, int nLevel = SOL_SOCKET_WS) const;
    // Binds the open socket to an IPv4 address (0: all local addresses) and port. On failure
    // GetLastError gives the errno (EINVAL: the socket is bound already).
    BOOL Bind(DWORD dwAddress, int nPort);
    BOOL SetKeepAlive(BOOL bKeepAlive);
    // The wait of Receive, in ms (0: no limit). Both spellings are the same setting.
    BOOL SetReceiveTimeout(DWORD dwTimeout);
    BOOL SetReceiveTimeOut(DWORD dwTimeout) { return SetReceiveTimeout(dwTimeout); }
    DWORD GetReceiveTimeout() const { return m_dwReceiveTimeout; }

    // Receives what has arrived, waiting up to the receive time-out for the first byte: the
    // number of bytes, 0 when nothing came in time (or the wake-up event was set), -1 on an
    // error or when the peer has closed the connection (IsPeerClosed tells which). A datagram
    // socket receives one datagram (cut to nLength); an empty datagram is skipped.
    int Receive(void* pData, int nLength);
    // The same with its own wait of dwTimeout ms (0: only what is there now; INFINITE: no limit),
    // also ended by the wake-up event. bWaited becomes 1 when the call had to wait for
    // data, 0 when data was there at once. The two further arguments are unused.
    int ReceiveWithTimeOut(void* pData, int nLength, int& bWaited, int nFlags, DWORD dwTimeout, int nReserved);
    // A datagram socket's ReceiveWithTimeOut that also gives the sender's IPv4 address (first
    // octet in the most significant byte; 0 when nothing was received).
    int ReceiveFrom(void* pData, int nLength, DWORD& dwFromAddress, DWORD dwTimeout);
    BOOL IsPeerClosed() const { return m_bPeerClosed; }
    // The event that wakes a waiting receive (WSASetEvent); valid from the first Socket on.
    WSAEVENT GetWSAEvent() const { return m_hEvent; }

protected:
    SOCKET m_hSocket = INVALID_SOCKET;
    int m_nLastError = 0;

private:
    bool IsDatagram() const;
    int ReceiveWait(void* pData, int nLength, int& bWaited, DWORD dwTimeout, sockaddr_in* pFrom);

    WSAEVENT m_hEvent = WSA_INVALID_EVENT;
    DWORD m_dwReceiveTimeout = 0;
    BOOL m_bPeerClosed = FALSE;
};
