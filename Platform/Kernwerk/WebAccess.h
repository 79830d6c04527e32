// CWebAccess: the program's small HTTP client (page reads, form posts, file downloads) over
// libcurl. Only http and https addresses are taken, on redirects too; a reply is at most
// MAX_REPLY_SIZE bytes; every exchange ends within its overall time-out. Results: 1 for a
// complete reply with status 200, the HTTP status for any other status, or one of the negative
// errors below (the text then holds the reason). A failure never answers 1.
#pragma once

#include <cstddef>

#include "CString.h"
#include "WinTypes.h"

// Download progress: percent (0 to 100), total bytes (0 when the server did not say), bytes so
// far, the caller's context.
typedef void (*WEBACCESS_PROGRESS)(WORD percent, DWORD total, DWORD received, void* context);

class AFX_EXT_CLASS CWebAccess {
public:
    enum {
        RESULT_OK = 1,
        WEB_ERROR_CONNECT = -20,    // no connection (name, refused, connect time-out)
        WEB_ERROR_STATUS = -21,     // no complete reply (broken off, garbage)
        WEB_ERROR_ADDRESS = -22,    // not an http or https address, or a redirect elsewhere
        WEB_ERROR_TOO_LARGE = -23,  // the reply exceeds MAX_REPLY_SIZE
        WEB_ERROR_TIMEOUT = -24,    // the exchange took longer than its overall time-out
        WEB_ERROR_FILE = -25,       // the downloaded file cannot be written
    };
    static constexpr size_t MAX_REPLY_SIZE = 8u * 1024u * 1024u;
    static constexpr DWORD DEFAULT_TOTAL_TIMEOUT = 120000;  // ms
    static constexpr int MAX_REDIRECTS = 5;

    // agent: the User-Agent (null: the application's name); proxy: "host:port" (null: none);
    // connectTimeout: ms to wait for the connection (0: the library's default). Context, access
    // type, bypass list and flags are accepted for the callers and not used.
    CWebAccess(LPCTSTR agent = nullptr, DWORD context = 1, DWORD accessType = 0, LPCTSTR proxy = nullptr,
               LPCTSTR bypass = nullptr, DWORD flags = 0, DWORD connectTimeout = 0);

    // Reads a page; the text is the body decoded as UTF-8 (bytes that are no UTF-8 as Windows-1252).
    int Get(LPCTSTR address, CString& text);
    // Sends a form (application/x-www-form-urlencoded) and reads the answer as Get does.
    int Post(LPCTSTR address, const void* body, DWORD length, CString& text);
    // The body is sent as UTF-8 bytes, without a terminator.
    int Post(LPCTSTR address, LPCTSTR body, CString& text);
    // Downloads into the folder, under the last segment of the address's path as it stands in
    // the address. The file appears only when the whole reply came with status 200 (a file of that
    // name is then replaced); otherwise nothing is written. Answers the HTTP status (200 on
    // success) or a negative error. With a pump window, pending window messages are served while
    // the transfer runs.
    int GetWebFile(LPCTSTR address, LPCTSTR folder, HWND pumpWindow, WEBACCESS_PROGRESS progress, void* context);

    // The overall bound of one exchange, connect time-out included (ms, at least 1).
    void SetTotalTimeout(DWORD ms) { m_totalTimeout = ms ? ms : 1; }
    DWORD GetTotalTimeout() const { return m_totalTimeout; }

    // TRUE for an address that begins with "http://" or "https://" (any letter case).
    static BOOL IsWebAddress(LPCTSTR address);

private:
    struct Exchange;
    int Perform(Exchange& x);

    CString m_strAgent;
    CString m_strProxy;
    DWORD m_connectTimeout;
    DWORD m_totalTimeout = DEFAULT_TOTAL_TIMEOUT;
};
