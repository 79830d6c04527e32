// The WinHTTP calls the system's handle wrappers make, over libcurl.
//
// Handles are opaque and checked: a stale or foreign handle fails the call instead of crashing.
// A request's WinHttpSendRequest carries out the whole exchange (no receive or read calls are
// offered): synchronously in a plain session, on a worker thread in a WINHTTP_FLAG_ASYNC session,
// which then reports WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE or
// WINHTTP_CALLBACK_STATUS_REQUEST_ERROR (with a WINHTTP_ASYNC_RESULT) to the status callback.
// Texts handed out (WinHttpQueryOption, WinHttpGetProxyForUrl) are freed with GlobalFree.
#pragma once

#include "GlobalMemory.h"
#include "WinTypes.h"

typedef LPVOID HINTERNET;
typedef HINTERNET* LPHINTERNET;
typedef WORD INTERNET_PORT;

typedef void(CALLBACK* WINHTTP_STATUS_CALLBACK)(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                                                 LPVOID lpvStatusInformation, DWORD dwStatusInformationLength);
#define WINHTTP_INVALID_STATUS_CALLBACK (reinterpret_cast<WINHTTP_STATUS_CALLBACK>(static_cast<intptr_t>(-1)))

// Access types
#define WINHTTP_ACCESS_TYPE_DEFAULT_PROXY 0u  // the environment's proxy settings
#define WINHTTP_ACCESS_TYPE_NO_PROXY 1u
#define WINHTTP_ACCESS_TYPE_NAMED_PROXY 3u
#define WINHTTP_NO_PROXY_NAME nullptr
#define WINHTTP_NO_PROXY_BYPASS nullptr
#define WINHTTP_NO_REFERER nullptr
#define WINHTTP_DEFAULT_ACCEPT_TYPES nullptr
#define WINHTTP_NO_ADDITIONAL_HEADERS nullptr
#define WINHTTP_NO_REQUEST_DATA nullptr

// Flags
#define WINHTTP_FLAG_ASYNC 0x10000000u
#define WINHTTP_FLAG_SECURE 0x00800000u
#define INTERNET_DEFAULT_PORT 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443

// Options
#define WINHTTP_OPTION_PROXY 38u
#define WINHTTP_OPTION_CONTEXT_VALUE 45u

// Credentials
#define WINHTTP_AUTH_TARGET_SERVER 0x00000000u
#define WINHTTP_AUTH_TARGET_PROXY 0x00000001u
#define WINHTTP_AUTH_SCHEME_BASIC 0x00000001u
#define WINHTTP_AUTH_SCHEME_NTLM 0x00000002u
#define WINHTTP_AUTH_SCHEME_PASSPORT 0x00000004u
#define WINHTTP_AUTH_SCHEME_DIGEST 0x00000008u
#define WINHTTP_AUTH_SCHEME_NEGOTIATE 0x00000010u

// Status notifications
#define WINHTTP_CALLBACK_STATUS_HANDLE_CREATED 0x00000400u
#define WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING 0x00000800u
#define WINHTTP_CALLBACK_STATUS_REQUEST_ERROR 0x00200000u
#define WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE 0x00400000u
#define WINHTTP_CALLBACK_FLAG_HANDLES (WINHTTP_CALLBACK_STATUS_HANDLE_CREATED | WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING)
#define WINHTTP_CALLBACK_FLAG_REQUEST_ERROR WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
#define WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE
#define WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS 0xFFFFFFFFu

// Automatic proxy detection
#define WINHTTP_AUTOPROXY_AUTO_DETECT 0x00000001u
#define WINHTTP_AUTOPROXY_CONFIG_URL 0x00000002u
#define WINHTTP_AUTO_DETECT_TYPE_DHCP 0x00000001u
#define WINHTTP_AUTO_DETECT_TYPE_DNS_A 0x00000002u

// Errors reported in WINHTTP_ASYNC_RESULT
#define API_SEND_REQUEST 5u
#define ERROR_WINHTTP_TIMEOUT 12002u
#define ERROR_WINHTTP_INTERNAL_ERROR 12004u
#define ERROR_WINHTTP_NAME_NOT_RESOLVED 12007u
#define ERROR_WINHTTP_OPERATION_CANCELLED 12017u
#define ERROR_WINHTTP_CANNOT_CONNECT 12029u
#define ERROR_WINHTTP_CONNECTION_ERROR 12030u
#define ERROR_WINHTTP_INVALID_SERVER_RESPONSE 12152u
#define ERROR_WINHTTP_SECURE_FAILURE 12175u
#define ERROR_WINHTTP_AUTODETECTION_FAILED 12180u

struct WINHTTP_PROXY_INFO {
    DWORD dwAccessType;
    LPWSTR lpszProxy;
    LPWSTR lpszProxyBypass;
};
typedef WINHTTP_PROXY_INFO* LPWINHTTP_PROXY_INFO;

struct WINHTTP_AUTOPROXY_OPTIONS {
    DWORD dwFlags;
    DWORD dwAutoDetectFlags;
    LPCWSTR lpszAutoConfigUrl;
    LPVOID lpvReserved;
    DWORD dwReserved;
    BOOL fAutoLogonIfChallenged;
};

struct WINHTTP_ASYNC_RESULT {
    DWORD_PTR dwResult;  // the call that failed (API_SEND_REQUEST)
    DWORD dwError;       // ERROR_WINHTTP_*
};

// A session: agent, proxy settings, and whether requests run asynchronously. A named proxy is
// "host:port" (an http:// prefix is allowed); the bypass list names hosts separated by ";" or " ".
AFX_EXT_CLASS HINTERNET WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                                    DWORD dwFlags);
// A server of a session; no network traffic yet. Port 0 is the scheme's default port.
AFX_EXT_CLASS HINTERNET WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName, INTERNET_PORT nServerPort,
                                       DWORD dwReserved);
// A request on a connection. Verb NULL is GET, version NULL is HTTP/1.1; the accepted types
// (a NULL-ended list) become the Accept header; WINHTTP_FLAG_SECURE makes it HTTPS.
AFX_EXT_CLASS HINTERNET WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName,
                                           LPCWSTR pwszVersion, LPCWSTR pwszReferrer, LPCWSTR* ppwszAcceptTypes,
                                           DWORD dwFlags);
// Returns the previous callback (NULL when none), WINHTTP_INVALID_STATUS_CALLBACK for a bad handle.
// Connections and requests start with the callback of the handle they were opened on.
AFX_EXT_CLASS WINHTTP_STATUS_CALLBACK WinHttpSetStatusCallback(HINTERNET hInternet,
                                                              WINHTTP_STATUS_CALLBACK lpfnInternetCallback,
                                                              DWORD dwNotificationFlags, DWORD_PTR dwReserved);
// Basic, Digest, NTLM or Negotiate credentials for the server or the proxy.
AFX_EXT_CLASS BOOL WinHttpSetCredentials(HINTERNET hRequest, DWORD AuthTargets, DWORD AuthScheme, LPCWSTR pwszUserName,
                                         LPCWSTR pwszPassword, LPVOID pAuthParams);
// Headers are CR LF separated lines (length -1: zero-terminated). The optional data is the whole
// body; a total length beyond it is refused, as there is no way to write more.
AFX_EXT_CLASS BOOL WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                      LPVOID lpOptional, DWORD dwOptionalLength, DWORD dwTotalLength,
                                      DWORD_PTR dwContext);
// Options: WINHTTP_OPTION_PROXY (a WINHTTP_PROXY_INFO, sizeof(WINHTTP_PROXY_INFO) bytes) on a
// session, and WINHTTP_OPTION_CONTEXT_VALUE (a DWORD_PTR) on any handle. Others fail.
AFX_EXT_CLASS BOOL WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength);
// A buffer too small (or NULL) fails and gives the size needed in *lpdwBufferLength.
AFX_EXT_CLASS BOOL WinHttpQueryOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength);
// Ends a pending request (waiting for its worker, unless called from the worker's own callback)
// and reports WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING while a callback is set.
AFX_EXT_CLASS BOOL WinHttpCloseHandle(HINTERNET hInternet);
// There is no network-wide proxy discovery here: the proxy comes from the environment
// (http_proxy or https_proxy by the URL's scheme, no_proxy honoured), credentials dropped.
// FALSE when none is configured; a host that no_proxy names gives WINHTTP_ACCESS_TYPE_NO_PROXY.
AFX_EXT_CLASS BOOL WinHttpGetProxyForUrl(HINTERNET hSession, LPCWSTR lpcwszUrl,
                                         WINHTTP_AUTOPROXY_OPTIONS* pAutoProxyOptions,
                                         WINHTTP_PROXY_INFO* pProxyInfo);
