// A WinHTTP connection to one server of a session.
#pragma once

#include "WinHttpHandle.h"

class CWinHttpSession;

class AFX_EXT_CLASS CWinHttpConnection : public CWinHttpHandle {
    DECLARE_DYNAMIC(CWinHttpConnection)

public:
    BOOL Initialize(const CWinHttpSession& session, LPCTSTR pszServer, INTERNET_PORT nPort);
};
