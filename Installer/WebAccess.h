// The Installer's HTTP client over libcurl: pages of the update server, the counter request and
// the package download, over http or https (certificates checked); nothing lives on between calls.
#pragma once

#include "CString.h"
#include "WinUser.h"

// Progress of a download: percent (0..100), total bytes (0 when the server named none), bytes
// received, and the caller's context.
typedef void (*LPFNDOWNLOADPROGRESS)(WORD wPercent, ULONGLONG ullTotal, ULONGLONG ullReceived, void* pContext);

class AFX_EXT_CLASS CWebAccess {
public:
    // Results besides 1 and the server's status codes.
    enum { WEB_CONNECT_FAILED = -20, WEB_NO_STATUS = -21 };
    // Other transfer failures are this base plus libcurl's code, with the error text in `text`.
    enum { WEB_ERROR_BASE = 12000 };
    // The largest page read into a string.
    static const size_t MAX_PAGE = 8u << 20;
    // The largest file downloaded: the bound when the server names no length, and the most it
    // may name.
    static const ULONGLONG MAX_DOWNLOAD = 2ull << 30;

    // Starts the network layer once for the process; FALSE when it cannot start.
    static BOOL Startup();
    // Stops every transfer under way and every later one (the user closed the dialog), until
    // called with FALSE.
    static void AbortTransfers(BOOL bAbort = TRUE);
    // The window whose messages are served while a transfer waits (nullptr: none).
    static void SetWaitWindow(HWND hWnd);

    CWebAccess();
    ~CWebAccess();
    CWebAccess(const CWebAccess&) = delete;
    CWebAccess& operator=(const CWebAccess&) = delete;

    // Reads a page ("http://server[:port]/object", sent as a POST without a body) into text,
    // one character per byte. 1 on status 200; another status leaves text as it was.
    int Get(LPCTSTR lpszAddress, CString& text);
    // A form POST of the body's bytes; the answer goes into text as with Get.
    int Post(LPCTSTR lpszAddress, const void* pBody, DWORD dwLength, CString& text);
    // The body string converted to the ANSI code page, without its terminating zero.
    int Post(LPCTSTR lpszAddress, const CString& body, CString& text);
    // Downloads the file into the folder under the last part of its escaped path and returns the
    // status: 200 only when every announced byte was written. Any other status writes nothing;
    // a failure on the way (0) removes what was written, also a body longer than the length the
    // server named or than the download limit. Between blocks, what waits for the pump
    // window is handled, and the progress callback runs whenever the percent changes. The path of
    // the file written goes to pLocalPath when given.
    int GetWebFile(LPCTSTR lpszAddress, LPCTSTR lpszFolder, HWND hPumpWnd, LPFNDOWNLOADPROGRESS pfnProgress,
                   void* pContext, CString* pLocalPath = nullptr);

    // The bound of GetWebFile instead of MAX_DOWNLOAD.
    void SetDownloadLimit(ULONGLONG ullBytes) { m_ullDownloadLimit = ullBytes; }
    // Why the last GetWebFile wrote no file (the status, the transfer's error, the file's).
    const CString& GetLastFailure() const { return m_strFailure; }
    // The certificates https servers are checked against (PEM); empty: the system's.
    static void SetCaFile(LPCTSTR lpszFile);

    // A text as a query value: everything but letters, digits and "-._~" percent-encoded from
    // UTF-8 (a blank as "%20").
    static CString EncodeQueryValue(const CString& value);

    // The address of Get and Post split into server ("host[:port]") and object.
    static void SplitAddress(const CString& address, CString& server, CString& object);

private:
    CString m_strFailure;
    ULONGLONG m_ullDownloadLimit = MAX_DOWNLOAD;
    int Request(LPCTSTR lpszAddress, const void* pBody, DWORD dwLength, bool form, CString& text);
};
