// An HTTP(S) client that runs each request on a thread of its own and tells its progress through
// signal handles.
//
// Use: set URL, credentials, time-outs, proxy and handles; Connect; then for each exchange
// SetRequest and SendHttpRequest, wait on the handles, read GetResponseStatus and
// GetResponseContent; Close (or destroy) at the end.
//
// The worker sets the data-received handle for every piece of the body that arrives, and when the
// request ends (completed, failed, stopped or quit) first the receive-finished and then the
// request-closed handle; status and content are final by then. It stops at once when the quit
// handle is set (which it only watches, never consumes) or StopReading is called; it does not poll.
#pragma once

#include "CString.h"
#include "Signal.h"
#include "WinTypes.h"

namespace Webrill {
struct ClientJob;
}

class AFX_EXT_CLASS CThreadedWinHttpClient {
public:
    // A reply body longer than this fails the request.
    static constexpr size_t MAX_RESPONSE_SIZE = 64u * 1024u * 1024u;

    CThreadedWinHttpClient();
    virtual ~CThreadedWinHttpClient();
    CThreadedWinHttpClient(const CThreadedWinHttpClient&) = delete;
    CThreadedWinHttpClient& operator=(const CThreadedWinHttpClient&) = delete;

    // "https://host:port" or "http://host:port"; a path given here goes before each request path.
    void SetUrl(LPCTSTR pszUrl);
    // Basic credentials, sent when the user name or the password is not empty.
    void SetUsername(LPCTSTR pszUser);
    void SetPassword(LPCTSTR pszPassword);
    // In ms; 0 or INFINITE is no limit. Resolve and connect (TLS handshake included) share one
    // limit, their sum; send and receive limit the time without progress once connected: send while
    // a request body goes out, receive while waiting for the reply. Until set: resolve unlimited,
    // connect 60000, send and receive 30000.
    void SetTimeouts(DWORD dwResolve, DWORD dwConnect, DWORD dwSend, DWORD dwReceive);
    // "address:port" of an HTTP proxy; empty: a direct connection (the environment's proxy
    // variables are not used).
    void SetProxy(LPCTSTR pszProxy);
    void SetProxyUsername(LPCTSTR pszUser);
    void SetProxyPassword(LPCTSTR pszPassword);
    // TRUE (the default): the server's certificate chain and name must be valid.
    void SetRequireValidSslCertificates(BOOL bRequire);
    void SetUserAgent(LPCTSTR pszUserAgent);
    void SetSignalHandlerReadRequestClosed(HSIGNAL hSignal);
    void SetSignalHandlerDataReceived(HSIGNAL hSignal);
    void SetSignalHandlerReceiveFinished(HSIGNAL hSignal);
    void SetSignalHandlerAppQuit(HSIGNAL hSignal);

    // Opens the session: TRUE when the URL is an absolute http or https URL with a host, the proxy
    // (when set) is a valid "address:port", and libcurl is ready. No network traffic happens before
    // the first request; failures to reach the server end that request.
    BOOL Connect();
    // The path of the next request, below the URL ("/web/about"); spaces and non-ASCII characters
    // are escaped here, control characters make the send fail.
    void SetRequest(LPCTSTR pszPath);
    // Starts the request (verb "GET", "HEAD", ...; nOptions: none defined, pass 0) on the client's
    // worker thread after stopping any request still running: 1 when started, 0 when not connected,
    // the verb or path is unusable, or the thread could not be started.
    virtual int SendHttpRequest(LPCTSTR pszVerb, int nOptions);
    // TRUE once the request last started has ended, however it ended.
    BOOL IsHttpRequestFinished() const;
    // Stops the running request and waits for its thread: TRUE when one was running.
    BOOL StopReading();
    // The status code of the reply to the last request; 0 while it runs and when it did not
    // complete (no connection, certificate refused, time-out, stopped, body too large).
    DWORD GetResponseStatus() const;
    // The body of that reply, decoded by the charset the reply declares (Content-Type charset,
    // else the XML declaration's encoding); without one as UTF-8 when the bytes are valid UTF-8,
    // else as ISO-8859-1. Empty while it runs and when it did not complete.
    CString GetResponseContent() const;
    // The same body as UTF-8 bytes (a body in another code page converted), for readers that
    // parse the bytes themselves.
    std::string GetResponseBody() const;
    // Stops any request and closes the session; settings stay for the next Connect.
    virtual void Close();

private:
    // Settings, locks, the worker thread and the current job, kept out of this header.
    struct State;

    void CloseSession();
    BOOL StopReadingLocked();  // with the thread lock held

    State* m_p;
};
