// A WinHTTP session that runs its requests asynchronously.
#pragma once

#include "CString.h"
#include "WinHttpHandle.h"

class AFX_EXT_CLASS CWinHttpSession : public CWinHttpHandle {
    DECLARE_DYNAMIC(CWinHttpSession)

public:
    // Opens the session with the agent text and the default proxy settings.
    BOOL Initialize(LPCTSTR pszAgent);
    // Requests of the session go through the proxy host:port.
    BOOL SetProxy(LPCTSTR pszProxyHost, INTERNET_PORT nPort);
    // The proxy the system names for the host: its address text and port. FALSE, with the out
    // arguments untouched, when there is none.
    static BOOL GetProxyURL(LPCTSTR pszHost, CString& strProxy, INTERNET_PORT& nPort);
};
