/*
 * Runs one HTTP exchange at a time per client on a worker thread, using libcurl's multi interface.
 * SendHttpRequest copies the settings from State into a ClientJob and starts RunJob, which lets
 * Transfer drive the request, converts the body, stores the result and sets the handles. Caller
 * and worker meet in that shared job: the stop flag and a wake-up go in, the finished flag and the
 * locked result come out. The worker takes neither of State's locks, so a caller can wait for it
 * to end while holding the thread lock.
 */
#include "ThreadedWinHttpClient.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <thread>
#include <string>

#include "Convert.h"
#include "CurlSupport.h"
#include "SignalWatch.h"

namespace Webrill {

// One request: the settings it was started with, the transfer state of its worker and the result.
struct ClientJob {
    // Client and worker share the job, so the multi handle goes with the last owner; whoever holds
    // the pointer can still call curl_multi_wakeup on it.
    ~ClientJob()
    {
        if (multi) curl_multi_cleanup(multi);
    }

    std::string url;
    std::string verb;
    bool sendCredentials = false;
    std::string user;
    std::string password;
    std::string proxy;
    bool sendProxyCredentials = false;
    std::string proxyUser;
    std::string proxyPassword;
    bool verifyCertificates = true;
    std::string userAgent;
    long connectLimitMs = 0;  // 0: no limit
    DWORD sendLimitMs = 0;
    DWORD receiveLimitMs = 0;
    HSIGNAL hRequestClosed = nullptr;
    HSIGNAL hDataReceived = nullptr;
    HSIGNAL hReceiveFinished = nullptr;
    HSIGNAL hAppQuit = nullptr;

    // Created before the worker starts, so that a stop request has something to wake from the
    // first moment.
    CURLM* multi = nullptr;
    // Set by the caller's thread and read by the worker. Setting it does not end a wait, so
    // curl_multi_wakeup has to follow.
    std::atomic<bool> stop{false};
    // Watches hAppQuit while the transfer runs (wakes its wait; never consumes the signal).
    std::unique_ptr<CSignalWatch> quit;
    // Turns true after status and content are stored; until then the getters report 0 or an empty
    // body.
    std::atomic<bool> finished{false};

    // Worker only.
    std::string body;
    bool tooLarge = false;
    curl_off_t uploadTotal = 0;
    curl_off_t uploaded = 0;
    curl_off_t downloaded = 0;
    // Start of the current stretch without progress. It is renewed when the transfer begins, when
    // the connection stands, and when data moves.
    std::chrono::steady_clock::time_point lastProgress;

    // Guards status and content, which the worker writes and the getters read from other threads.
    mutable std::mutex resultLock;
    DWORD status = 0;
    // The body as UTF-8 (converted from the code page it came in), without a byte-order mark.
    std::string content;
};

}  // namespace Webrill

namespace {

using Webrill::ClientJob;
using Clock = std::chrono::steady_clock;

// The body as UTF-8: a body in UTF-8 stays as it came (a byte-order mark taken off), one in
// another code page is converted.
std::string Utf8Body(std::string body, const char* contentType)
{
    const UINT cp = TextConv::CodePageOfReply(contentType ? contentType : "", body.data(), body.size());
    if (cp != CP_UTF8) {
        const std::u16string text = TextConv::Decode(body.data(), body.size(), cp);
        return TextConv::Encode(text.data(), text.size(), CP_UTF8);
    }
    // compare shortens its range to the body's length, so a body of fewer than three bytes simply
    // does not match.
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
    return body;
}

// A quit signal that no longer exists counts as set: its owner is gone.
bool QuitSignalled(const ClientJob& job) { return job.quit && job.quit->IsSet(); }

// The longest single wait of a transfer when no limit is nearer; only a bound, nothing is polled:
// curl's own timers, the socket, StopReading and the quit signal end the wait.
constexpr long kLongestWaitMs = 60000;

size_t OnBody(char* data, size_t size, size_t count, void* p)
{
    auto* job = static_cast<ClientJob*>(p);
    size_t n = size * count;
    // A body of exactly MAX_RESPONSE_SIZE still passes. One byte more returns the error code,
    // which makes curl end the transfer with a failure, so the part already collected is not
    // delivered.
    if (job->body.size() + n > CThreadedWinHttpClient::MAX_RESPONSE_SIZE) {
        job->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    job->body.append(data, n);
    job->lastProgress = Clock::now();
    if (n) SetSignal(job->hDataReceived);
    return n;
}

int OnProgress(void* p, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    auto* job = static_cast<ClientJob*>(p);
    // curl also calls this while nothing moves, so only a changed count renews the time; otherwise
    // the no-progress limit would not run out.
    if (dlnow != job->downloaded || ulnow != job->uploaded) job->lastProgress = Clock::now();
    job->downloaded = dlnow;
    job->uploaded = ulnow;
    job->uploadTotal = ultotal;
    // A non-zero value makes curl abort the transfer, which lets a stop take effect inside
    // curl_multi_perform too.
    return job->stop || QuitSignalled(*job) ? 1 : 0;
}

bool IsConnected(CURL* e, bool tls)
{
    curl_off_t t = 0;
    // curl reports 0 until the phase is complete. For https the time of the TLS handshake is asked
    // for, so the handshake still falls under the connect limit.
    if (curl_easy_getinfo(e, tls ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &t) != CURLE_OK) return false;
    return t > 0;
}

void Configure(CURL* e, ClientJob& job)
{
    curl_easy_setopt(e, CURLOPT_URL, job.url.c_str());
    // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // HEAD needs NOBODY: sent as a custom verb, curl would go on waiting for the body that the
    // reply's length announces. GET is curl's default and needs no option.
    if (job.verb == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    else if (job.verb != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, job.verb.c_str());
    if (!job.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, job.userAgent.c_str());
    if (job.sendCredentials) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(e, CURLOPT_USERNAME, job.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, job.password.c_str());
    }
    // An empty proxy keeps libcurl from taking one out of the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, job.proxy.empty() ? "" : ("http://" + job.proxy).c_str());
    if (!job.proxy.empty() && job.sendProxyCredentials) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, job.proxyUser.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, job.proxyPassword.c_str());
    }
    // The first option checks the certificate chain, the second that the certificate belongs to
    // the host; 2 is the value for the full name check. Both are switched together.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, job.verifyCertificates ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, job.verifyCertificates ? 2L : 0L);
    // A 0 passed to curl would select its default limit of 300 seconds, so "no limit" is given as
    // INT_MAX ms, about 24 days.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, job.connectLimitMs ? job.connectLimitMs : static_cast<long>(INT_MAX));
    // Refuses a reply by its announced length before the body is read; the count in OnBody covers
    // replies that announce none.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(CThreadedWinHttpClient::MAX_RESPONSE_SIZE));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &job);
    // Without this curl does not call OnProgress at all.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &job);
}

// Runs the transfer; true when a complete reply arrived.
bool Transfer(ClientJob& job, CURL* e, long& status, std::string& contentType)
{
    Configure(e, job);
    if (curl_multi_add_handle(job.multi, e) != CURLM_OK) return false;
    const bool tls = job.url.compare(0, 8, "https://") == 0;
    bool connected = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    job.lastProgress = Clock::now();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(job.multi, &running) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(job.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        // Leaves as well when nothing runs but no completion message came; done is then still
        // false and the request counts as failed.
        if (done || !running) break;
        if (job.stop || QuitSignalled(job)) {
            CTRACE(8, "CThreadedWinHttpClient: request stopped");
            break;
        }
        // Until the connection stands the connect limit (curl's own) applies; from then on the time
        // without progress.
        if (!connected && IsConnected(e, tls)) {
            // Restarts the count, so that time spent connecting is not taken from the send or
            // receive limit.
            connected = true;
            job.lastProgress = Clock::now();
        }
        long waitMs = kLongestWaitMs;
        if (connected) {
            // The send limit holds while part of a known upload is outstanding, the receive limit
            // at other times. A limit of 0 skips the check and leaves just the longest wait.
            DWORD limit = job.uploadTotal > 0 && job.uploaded < job.uploadTotal ? job.sendLimitMs : job.receiveLimitMs;
            if (limit) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    job.lastProgress + std::chrono::milliseconds(limit) - Clock::now()).count();
                if (left < 0) {
                    CTRACE(1, "CThreadedWinHttpClient: no progress for %u ms, giving up", limit);
                    break;
                }
                // The cast to whole milliseconds drops the fraction, so one is added: with a limit
                // of 30000 and 29990 ms gone, left is 10 and the wait 11. Without it, the last
                // fraction of a millisecond would be spent in waits of 0, going round the loop at
                // full speed.
                waitMs = std::min<long>(waitMs, static_cast<long>(left) + 1);
            }
        }
        // Until data moves, curl's timers or the end of the no-progress limit; StopReading and the
        // quit signal wake it at once (curl_multi_wakeup).
        curl_multi_poll(job.multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
    // Each way out of the loop passes here, since curl wants an easy handle taken out of its multi
    // handle before it is cleaned up.
    curl_multi_remove_handle(job.multi, e);
    // Covers stop, quit, the no-progress limit and a failure of the multi handle; result still
    // holds CURLE_OK in these cases and says nothing.
    if (!done) return false;
    if (result != CURLE_OK) {
        CTRACE(1, "CThreadedWinHttpClient: request failed: %s%s", curl_easy_strerror(result),
                     job.tooLarge ? " (reply too large)" : "");
        return false;
    }
    long code = 0;
    char* ct = nullptr;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &ct);
    status = code;
    // The text belongs to the easy handle, so it is copied before RunJob cleans that up.
    if (ct) contentType = ct;
    // An error status such as 404 is a complete reply too, and its body is kept; 0 means that no
    // status arrived.
    return code > 0;
}

void RunJob(std::shared_ptr<ClientJob> job)
{
    pthread_setname_np(pthread_self(), "HttpsClient");
    if (job->hAppQuit) {
        CURLM* multi = job->multi;
        // The callback only ends the wait in curl_multi_poll; the worker itself then looks at the
        // signal and decides to stop.
        job->quit = std::make_unique<CSignalWatch>(job->hAppQuit, [multi] { curl_multi_wakeup(multi); });
    }
    DWORD status = 0;
    std::string content;
    // An exception leaving a thread function ends the process. Caught here, it becomes a failed
    // request, and the steps below still tell the waiting caller.
    try {
        CURL* e = curl_easy_init();
        if (e) {
            long code = 0;
            std::string contentType;
            if (Transfer(*job, e, code, contentType)) {
                status = static_cast<DWORD>(code);
                content = Utf8Body(std::move(job->body), contentType.empty() ? nullptr : contentType.c_str());
            }
            curl_easy_cleanup(e);
        }
    } catch (...) {
        // Out of memory while collecting or decoding: the request failed.
        status = 0;
        content.clear();
    }
    job->quit.reset();  // before the multi handle it wakes can go
    // The job outlives the thread to serve the getters, so the raw buffer is released here and
    // just the converted content stays.
    job->body.clear();
    job->body.shrink_to_fit();
    {
        // The result is stored first, then finished is set, then the handles. In another order a
        // caller woken by a handle could still read status 0 and an empty body.
        std::lock_guard<std::mutex> g(job->resultLock);
        job->status = status;
        job->content = std::move(content);
    }
    job->finished = true;
    SetSignal(job->hReceiveFinished);
    SetSignal(job->hRequestClosed);
}

// With no flags curl guesses no scheme, so a bare host name is refused; the scheme test then shuts
// out others that curl knows, such as ftp.
bool ValidSessionUrl(const std::string& url)
{
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK)
            ok = (std::string(scheme) == "http" || std::string(scheme) == "https") && *host;
        // Either pointer may still be null when a call above failed; curl_free accepts that.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

// A "/" would bring in a scheme or path, and an "@" credentials, which have setters of their own.
// The rest is parsed as the host part of an http URL.
bool ValidProxy(const std::string& proxy)
{
    if (proxy.find('/') != std::string::npos || proxy.find('@') != std::string::npos) return false;
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, ("http://" + proxy).c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        char* port = nullptr;
        // No default port is asked for, so a missing one is an error: "proxy:8080" passes, while
        // "proxy" and "proxy:0" do not.
        if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK)
            ok = *host && std::atoi(port) > 0;
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return ok;
}

// A limit in ms, 0 for none.
DWORD Limit(DWORD ms) { return ms == INFINITE ? 0 : ms; }

}  // namespace

// Where both locks are needed, m_threadLock comes first. m_lock is held for short copies and not
// while a thread is joined, so setters and getters do not wait for a transfer to end.
struct CThreadedWinHttpClient::State {
    mutable std::mutex m_lock;  // settings, the session flag and the current job
    CString m_strUrl;
    CString m_strUser;
    CString m_strPassword;
    DWORD m_dwResolveTimeout = 0;
    DWORD m_dwConnectTimeout = 60000;
    DWORD m_dwSendTimeout = 30000;
    DWORD m_dwReceiveTimeout = 30000;
    CString m_strProxy;
    CString m_strProxyUser;
    CString m_strProxyPassword;
    BOOL m_bRequireValidCertificates = TRUE;
    CString m_strUserAgent;
    HSIGNAL m_hRequestClosed = nullptr;
    HSIGNAL m_hDataReceived = nullptr;
    HSIGNAL m_hReceiveFinished = nullptr;
    HSIGNAL m_hAppQuit = nullptr;
    CString m_strRequest;
    bool m_bConnected = false;
    std::mutex m_threadLock;  // the worker thread; taken before m_lock
    std::thread m_thread;
    // The job last started. It stays after its end, and after Close, so that its result can be
    // read; the next SendHttpRequest drops it.
    std::shared_ptr<Webrill::ClientJob> m_job;

    std::shared_ptr<ClientJob> MakeJob(const std::string& url, const std::string& verb) const;
};

// The caller must hold m_lock, as the settings are read here without taking it. The job gets
// copies, so a setter called during a transfer affects the next request and not the running one.
std::shared_ptr<ClientJob> CThreadedWinHttpClient::State::MakeJob(const std::string& url, const std::string& verb) const
{
    auto job = std::make_shared<ClientJob>();
    job->url = url;
    job->verb = verb;
    job->user = ToUtf8(m_strUser);
    job->password = ToUtf8(m_strPassword);
    job->sendCredentials = !job->user.empty() || !job->password.empty();
    job->proxy = ToUtf8(m_strProxy);
    job->proxyUser = ToUtf8(m_strProxyUser);
    job->proxyPassword = ToUtf8(m_strProxyPassword);
    job->sendProxyCredentials = !job->proxyUser.empty() || !job->proxyPassword.empty();
    job->verifyCertificates = m_bRequireValidCertificates != FALSE;
    job->userAgent = ToUtf8(m_strUserAgent);
    // An unlimited resolve adds nothing to the connect limit; an unlimited connect has none.
    DWORD connect = Limit(m_dwConnectTimeout);
    if (connect) {
        // Added in 64 bits, since two DWORD values can exceed 32, and then capped at INT_MAX: a
        // connect limit of 60000 and a resolve limit of 5000 give 65000.
        unsigned long long sum = static_cast<unsigned long long>(connect) + Limit(m_dwResolveTimeout);
        job->connectLimitMs = static_cast<long>(sum > INT_MAX ? INT_MAX : sum);
    }
    job->sendLimitMs = Limit(m_dwSendTimeout);
    job->receiveLimitMs = Limit(m_dwReceiveTimeout);
    job->hRequestClosed = m_hRequestClosed;
    job->hDataReceived = m_hDataReceived;
    job->hReceiveFinished = m_hReceiveFinished;
    job->hAppQuit = m_hAppQuit;
    return job;
}

CThreadedWinHttpClient::CThreadedWinHttpClient() : m_p(new State) {}

CThreadedWinHttpClient::~CThreadedWinHttpClient()
{
    // Joins the worker before State goes: destroying a std::thread that is still joinable ends the
    // process.
    CloseSession();
    delete m_p;
}

// Like the other setters it just stores the value under the lock; SendHttpRequest reads it when it
// builds the next job.
void CThreadedWinHttpClient::SetUrl(LPCTSTR pszUrl)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_strUrl = pszUrl;
}

void CThreadedWinHttpClient::SetUsername(LPCTSTR pszUser)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_strUser = pszUser;
}

void CThreadedWinHttpClient::SetPassword(LPCTSTR pszPassword)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_strPassword = pszPassword;
}

void CThreadedWinHttpClient::SetTimeouts(DWORD dwResolve, DWORD dwConnect, DWORD dwSend, DWORD dwReceive)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_dwResolveTimeout = dwResolve;
    m_p->m_dwConnectTimeout = dwConnect;
    m_p->m_dwSendTimeout = dwSend;
    m_p->m_dwReceiveTimeout = dwReceive;
}

void CThreadedWinHttpClient::SetProxy(LPCTSTR pszProxy)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_strProxy = pszProxy;
}

void CThreadedWinHttpClient::SetProxyUsername(LPCTSTR pszUser)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_strProxyUser = pszUser;
}

void CThreadedWinHttpClient::SetProxyPassword(LPCTSTR pszPassword)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_strProxyPassword = pszPassword;
}

void CThreadedWinHttpClient::SetRequireValidSslCertificates(BOOL bRequire)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_bRequireValidCertificates = bRequire;
}

void CThreadedWinHttpClient::SetUserAgent(LPCTSTR pszUserAgent)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_strUserAgent = pszUserAgent;
}

void CThreadedWinHttpClient::SetSignalHandlerReadRequestClosed(HSIGNAL hSignal)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_hRequestClosed = hSignal;
}

void CThreadedWinHttpClient::SetSignalHandlerDataReceived(HSIGNAL hSignal)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_hDataReceived = hSignal;
}

void CThreadedWinHttpClient::SetSignalHandlerReceiveFinished(HSIGNAL hSignal)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_hReceiveFinished = hSignal;
}

void CThreadedWinHttpClient::SetSignalHandlerAppQuit(HSIGNAL hSignal)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_hAppQuit = hSignal;
}

BOOL CThreadedWinHttpClient::Connect()
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    // Cleared first, so that a failed Connect also closes an earlier session and SendHttpRequest
    // returns 0.
    m_p->m_bConnected = false;
    if (!Webrill::InitCurl()) return FALSE;
    if (!ValidSessionUrl(ToUtf8(m_p->m_strUrl))) {
        CTRACE(1, "CThreadedWinHttpClient::Connect: not an http or https URL: %s", ToUtf8(m_p->m_strUrl).c_str());
        return FALSE;
    }
    if (!m_p->m_strProxy.IsEmpty() && !ValidProxy(ToUtf8(m_p->m_strProxy))) {
        CTRACE(1, "CThreadedWinHttpClient::Connect: proxy is not address:port");
        return FALSE;
    }
    m_p->m_bConnected = true;
    return TRUE;
}

void CThreadedWinHttpClient::SetRequest(LPCTSTR pszPath)
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_strRequest = pszPath;
}

int CThreadedWinHttpClient::SendHttpRequest(LPCTSTR pszVerb, int /*nOptions*/)
{
    // Held until the method returns, so that two callers cannot both replace the thread.
    std::lock_guard<std::mutex> tg(m_p->m_threadLock);
    // The old thread must be joined before m_thread is assigned below, because assigning to a
    // joinable std::thread ends the process.
    StopReadingLocked();
    std::shared_ptr<ClientJob> job;
    {
        std::lock_guard<std::mutex> g(m_p->m_lock);
        // Dropped before the checks: when the start fails, the getters show no result instead of
        // that of the previous request.
        m_p->m_job.reset();
        if (!m_p->m_bConnected) return 0;
        std::string verb = pszVerb && *pszVerb ? Webrill::Utf8(pszVerb) : "GET";
        std::string target;
        if (!Webrill::IsToken(verb) || !Webrill::MakeRequestTarget(m_p->m_strRequest, target)) {
            CTRACE(1, "CThreadedWinHttpClient::SendHttpRequest: unusable verb or path");
            return 0;
        }
        // Trailing slashes go because the target brings its own: a URL path "/app/" and the
        // request "/web/about" give "/app/web/about".
        std::string base = ToUtf8(m_p->m_strUrl);
        while (!base.empty() && base.back() == '/') base.pop_back();
        job = m_p->MakeJob(base + target, verb);
        job->multi = curl_multi_init();
        if (!job->multi) return 0;
    }
    try {
        // The thread receives its own shared pointer to the job. If it cannot start, the last
        // reference ends with this method and frees the multi handle.
        m_p->m_thread = std::thread(RunJob, job);
    } catch (...) {
        CTRACE(1, "CThreadedWinHttpClient::SendHttpRequest: worker thread not started");
        return 0;
    }
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_job = job;
    return 1;
}

BOOL CThreadedWinHttpClient::IsHttpRequestFinished() const
{
    std::lock_guard<std::mutex> g(m_p->m_lock);
    return m_p->m_job && m_p->m_job->finished ? TRUE : FALSE;
}

BOOL CThreadedWinHttpClient::StopReadingLocked()
{
    // Nothing was started, or the thread has already been joined. A request that ended by itself
    // still passes on to the join below, but the answer is FALSE as well.
    if (!m_p->m_thread.joinable()) return FALSE;
    std::shared_ptr<ClientJob> job;
    {
        std::lock_guard<std::mutex> g(m_p->m_lock);
        // Copied so that m_lock is free again during the join.
        job = m_p->m_job;
    }
    // Read before the stop is sent; after the join finished would be true in any case.
    bool running = job && !job->finished;
    if (job) {
        // The flag comes before the wake-up, so that the woken worker sees it. A wake-up sent
        // while the worker is not waiting makes its next curl_multi_poll return at once, so it is
        // not lost.
        job->stop = true;
        curl_multi_wakeup(job->multi);
    }
    // A thread cannot join itself. When detached, the worker lives on with its own reference to
    // the job.
    if (m_p->m_thread.get_id() == std::this_thread::get_id()) m_p->m_thread.detach();
    else m_p->m_thread.join();
    return running ? TRUE : FALSE;
}

BOOL CThreadedWinHttpClient::StopReading()
{
    // This mutex is not recursive, which is why SendHttpRequest and CloseSession, already holding
    // it, call StopReadingLocked instead.
    std::lock_guard<std::mutex> tg(m_p->m_threadLock);
    return StopReadingLocked();
}

DWORD CThreadedWinHttpClient::GetResponseStatus() const
{
    std::shared_ptr<ClientJob> job;
    {
        std::lock_guard<std::mutex> g(m_p->m_lock);
        job = m_p->m_job;
    }
    // Checking finished first keeps a running request at 0, the same answer as for no request or a
    // failed one.
    if (!job || !job->finished) return 0;
    std::lock_guard<std::mutex> g(job->resultLock);
    return job->status;
}

CString CThreadedWinHttpClient::GetResponseContent() const
{
    const std::string body = GetResponseBody();
    // The worker has already converted the body, so the code page here is UTF-8 whatever the
    // server sent.
    return CString(TextConv::Decode(body.data(), body.size(), CP_UTF8));
}

std::string CThreadedWinHttpClient::GetResponseBody() const
{
    std::shared_ptr<ClientJob> job;
    {
        std::lock_guard<std::mutex> g(m_p->m_lock);
        job = m_p->m_job;
    }
    if (!job || !job->finished) return std::string();
    std::lock_guard<std::mutex> g(job->resultLock);
    return job->content;
}

void CThreadedWinHttpClient::Close() { CloseSession(); }

void CThreadedWinHttpClient::CloseSession()
{
    {
        std::lock_guard<std::mutex> tg(m_p->m_threadLock);
        // Waits until the worker has ended, so no transfer started before is left when the session
        // flag is cleared.
        StopReadingLocked();
    }
    std::lock_guard<std::mutex> g(m_p->m_lock);
    m_p->m_bConnected = false;
}
