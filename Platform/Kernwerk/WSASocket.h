// A TCP/IPv4 client socket over POSIX sockets, with the names the socket users of the suite expect.
// Sends never raise SIGPIPE: a peer that went away is an error result, not a signal.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#ifndef INVALID_SOCKET
typedef int SOCKET;
#define INVALID_SOCKET (-1)
#endif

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

protected:
    SOCKET m_hSocket = INVALID_SOCKET;
    int m_nLastError = 0;
};
