// A client socket whose blocking mode can be switched.
#pragma once

#include "WSASocket.h"

class AFX_EXT_CLASS CSocketExt : public CWSASocket {
public:
    // TRUE: calls wait until they can go on; FALSE: they return at once with what is possible.
    BOOL SetBlockingMode(BOOL bBlocking);
    BOOL IsBlockingMode() const;
};
