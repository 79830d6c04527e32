// A client socket that opens its connection by address or host name within a time-out.
#pragma once

#include "SocketExt.h"

class AFX_EXT_CLASS CNuvSocket : public CSocketExt {
public:
    // The connect time-out (ms) of a receiver connection when the caller has none of its own.
    static constexpr DWORD SOCKET_CONNECTION_TIMEOUT = 5000;

    // A new socket connected to the address (first octet most significant) or to the host (a
    // name or dotted text) within dwTimeout ms. An open connection is closed first.
    BOOL OpenSocket(DWORD dwAddress, int nPort, DWORD dwTimeout);
    BOOL OpenSocket(LPCTSTR pszHost, int nPort, DWORD dwTimeout);
};
