/*
 * Opens the asynchronous WinHTTP session and sets or looks up its proxy. Initialize has to come
 * first, since SetProxy sets an option on the session handle it attaches. GetProxyURL is static
 * and independent of both: it asks through a short-lived session of its own and leaves applying
 * the result to the caller.
 */
#include "WinHttpSession.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CWinHttpSession, CWinHttpHandle)

BOOL CWinHttpSession::Initialize(LPCTSTR pszAgent)
{
    return Attach(WinHttpOpen(pszAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
}

BOOL CWinHttpSession::SetProxy(LPCTSTR pszProxyHost, INTERNET_PORT nPort)
{
    CString strProxy;
    strProxy.Format(u"%s:%d", pszProxyHost, static_cast<int>(nPort));
    WINHTTP_PROXY_INFO info{};
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    // The structure only points into strProxy, so the string must stay alive and unchanged until
    // SetOption returns.
    info.lpszProxy = strProxy.GetBuffer();
    info.lpszProxyBypass = nullptr;
    const BOOL bResult = SetOption(WINHTTP_OPTION_PROXY, &info, sizeof info);
    strProxy.ReleaseBuffer();
    return bResult;
}

BOOL CWinHttpSession::GetProxyURL(LPCTSTR pszHost, CString& strProxy, INTERNET_PORT& nPort)
{
    CString strUrl(u"http://www.");
    strUrl += pszHost;
    // Flags 0 make this session synchronous, unlike the one from Initialize.
    HINTERNET hSession = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0);
    if (!hSession) return FALSE;

    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    options.lpszAutoConfigUrl = nullptr;
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    BOOL bResult = WinHttpGetProxyForUrl(hSession, strUrl, &options, &info);
    if (info.lpszProxy) {
        const CString strText(info.lpszProxy);
        // Splits at the last colon: "proxy.lan:8080" gives "proxy.lan" and 8080; text without a
        // colon fails.
        const int nColon = strText.ReverseFind(u':');
        if (nColon < 0) {
            bResult = FALSE;
        } else {
            unsigned long ulPort = 0;
            // Stops at the first non-digit, so no digits give port 0; capping each step at 65535
            // prevents overflow.
            for (int i = nColon + 1; i < strText.GetLength() && strText[i] >= u'0' && strText[i] <= u'9'; ++i)
                ulPort = std::min<unsigned long>(ulPort * 10 + static_cast<unsigned long>(strText[i] - u'0'), 0xFFFF);
            nPort = static_cast<INTERNET_PORT>(ulPort);
            strProxy = strText.Left(nColon);
        }
    } else {
        bResult = FALSE;
    }
    // WinHTTP allocated both strings and the caller must free them, even after a failure.
    if (info.lpszProxy) GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
    WinHttpCloseHandle(hSession);
    return bResult;
}
