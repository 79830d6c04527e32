#include "WinHttp.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Convert.h"
#include "CurlSupport.h"
#include "HandleTable.h"

namespace {

using Webrill::Utf8;

struct InternetObject {
    enum Kind { Session, Connection, Request };
    explicit InternetObject(Kind k) : kind(k) {}
    virtual ~InternetObject() = default;

    const Kind kind;
    std::mutex lock;
    WINHTTP_STATUS_CALLBACK callback = nullptr;
    DWORD notificationFlags = 0;
    DWORD_PTR context = 0;
};

struct SessionObject : InternetObject {
    SessionObject() : InternetObject(Session) {}
    std::string agent;
    DWORD accessType = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    std::string proxy;   // "host:port"
    std::string bypass;  // curl's comma-separated form
    bool async = false;
};

struct ConnectionObject : InternetObject {
    ConnectionObject() : InternetObject(Connection) {}
    std::shared_ptr<SessionObject> session;
    std::string server;
    INTERNET_PORT port = 0;
};

struct Credentials {
    long scheme = 0;
    std::string user;
    std::string password;
};

struct RequestObject : InternetObject {
    RequestObject() : InternetObject(Request) {}
    std::shared_ptr<ConnectionObject> connection;
    std::string verb;
    std::string target;
    long httpVersion = CURL_HTTP_VERSION_1_1;
    std::string referrer;
    std::string accept;
    bool secure = false;
    Credentials server;
    Credentials proxy;

    std::thread worker;
    bool busy = false;
    std::atomic<bool> cancelled{false};
};

// Handles are ids of the process-wide handle table: any other value, and a closed handle after its
// slot serves a newer object, is refused by its generation instead of being followed.
HINTERNET AddHandle(const std::shared_ptr<InternetObject>& obj)
{
    return HandleTable::HandleOf<HINTERNET>(HandleTable::Insert(HandleTable::Kind::Http, obj));
}

std::shared_ptr<InternetObject> Lookup(HINTERNET h)
{
    if (!h || !HandleTable::IsId(h)) return nullptr;
    return HandleTable::GetAs<InternetObject>(HandleTable::IdOf(h), HandleTable::Kind::Http);
}

template <typename T> std::shared_ptr<T> LookupAs(HINTERNET h, InternetObject::Kind kind)
{
    std::shared_ptr<InternetObject> obj = Lookup(h);
    if (!obj || obj->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(obj);
}

void Notify(InternetObject& obj, HINTERNET h, DWORD status, LPVOID info, DWORD length)
{
    WINHTTP_STATUS_CALLBACK cb;
    DWORD flags;
    DWORD_PTR context;
    {
        std::lock_guard<std::mutex> g(obj.lock);
        cb = obj.callback;
        flags = obj.notificationFlags;
        context = obj.context;
    }
    if (cb && (flags & status)) cb(h, context, status, info, length);
}

void InheritCallback(InternetObject& child, InternetObject& parent)
{
    std::lock_guard<std::mutex> g(parent.lock);
    child.callback = parent.callback;
    child.notificationFlags = parent.notificationFlags;
}

// "a.example; b.example <local>" -> "a.example,b.example". "<local>" (names without a dot) has no
// curl equivalent and is left out.
std::string BypassToCurl(const std::string& list)
{
    std::string out, item;
    auto flush = [&] {
        if (!item.empty() && item != "<local>") {
            if (!out.empty()) out.push_back(',');
            out += item;
        }
        item.clear();
    };
    for (char c : list) {
        if (c == ';' || c == ' ' || c == ',' || c == '\t') flush();
        else item.push_back(c);
    }
    flush();
    return out;
}

LPWSTR GlobalText(const std::string& utf8)
{
    std::u16string w = TextConv::FromUtf8(utf8);
    auto* p = static_cast<LPWSTR>(GlobalAlloc(GMEM_FIXED, (w.size() + 1) * sizeof(WCHAR)));
    if (!p) return nullptr;
    std::memcpy(p, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return p;
}

DWORD ErrorFromCurl(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_WINHTTP_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_WINHTTP_OPERATION_CANCELLED;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_WEIRD_SERVER_REPLY: return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return ERROR_WINHTTP_CONNECTION_ERROR;
    default: return ERROR_WINHTTP_INTERNAL_ERROR;
    }
}

// What one send needs, copied so that later changes to the handles do not touch a running exchange.
struct Exchange {
    std::string url;
    std::string verb;
    long httpVersion = CURL_HTTP_VERSION_1_1;
    std::string agent;
    std::string referrer;
    DWORD accessType = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    std::string proxy;
    std::string bypass;
    Credentials server;
    Credentials proxyCredentials;
    std::vector<std::string> headers;
    std::string body;
    bool hasBody = false;
};

size_t DiscardBody(char*, size_t size, size_t n, void*) { return size * n; }

int CancelCheck(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(p)->load() ? 1 : 0;
}

// Returns 0 or the ERROR_WINHTTP_* code of the failure.
DWORD Perform(const Exchange& x, std::atomic<bool>& cancelled)
{
    if (!Webrill::InitCurl()) return ERROR_WINHTTP_INTERNAL_ERROR;
    CURL* e = curl_easy_init();
    if (!e) return ERROR_WINHTTP_INTERNAL_ERROR;
    curl_slist* list = nullptr;
    for (const std::string& h : x.headers) list = curl_slist_append(list, h.c_str());

    curl_easy_setopt(e, CURLOPT_URL, x.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, x.httpVersion);
    if (x.verb == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    else if (x.verb != "GET" || x.hasBody) {
        if (x.hasBody || x.verb == "POST") {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.body.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, x.body.c_str());
        }
        if (x.verb != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, x.verb.c_str());
    }
    if (!x.agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, x.agent.c_str());
    if (!x.referrer.empty()) curl_easy_setopt(e, CURLOPT_REFERER, x.referrer.c_str());
    if (list) curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    if (x.accessType == WINHTTP_ACCESS_TYPE_NO_PROXY) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else if (x.accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        curl_easy_setopt(e, CURLOPT_PROXY, x.proxy.c_str());
        if (!x.bypass.empty()) curl_easy_setopt(e, CURLOPT_NOPROXY, x.bypass.c_str());
    }
    if (x.server.scheme) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, x.server.scheme);
        curl_easy_setopt(e, CURLOPT_USERNAME, x.server.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, x.server.password.c_str());
    }
    if (x.proxyCredentials.scheme) {
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, x.proxyCredentials.scheme);
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, x.proxyCredentials.user.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, x.proxyCredentials.password.c_str());
    }
    // The interface's default time-outs: 60 s to connect, 30 s without data.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, DiscardBody);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, CancelCheck);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &cancelled);

    CURLcode rc = curl_easy_perform(e);
    curl_easy_cleanup(e);
    curl_slist_free_all(list);
    if (rc != CURLE_OK) {
        CTRACE(1, "WinHttpSendRequest: %s failed: %s", x.verb.c_str(), curl_easy_strerror(rc));
        return ErrorFromCurl(rc);
    }
    return 0;
}

std::vector<std::string> SplitHeaders(const std::string& text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty()) out.push_back(line);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return out;
}

std::string HostForUrl(const std::string& server)
{
    // An IPv6 literal needs its brackets inside a URL.
    if (server.find(':') != std::string::npos && server.front() != '[') return "[" + server + "]";
    return server;
}

bool NoProxyCovers(const std::string& host)
{
    const char* env = std::getenv("no_proxy");
    if (!env || !*env) env = std::getenv("NO_PROXY");
    if (!env) return false;
    std::string list = env, item;
    auto covers = [&](std::string entry) {
        if (entry.empty()) return false;
        if (entry == "*") return true;
        if (entry.front() == '.') entry.erase(0, 1);
        if (host.size() == entry.size()) return strcasecmp(host.c_str(), entry.c_str()) == 0;
        return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
               strcasecmp(host.c_str() + host.size() - entry.size(), entry.c_str()) == 0;
    };
    for (char c : list + ",") {
        if (c == ',' || c == ' ') {
            if (covers(item)) return true;
            item.clear();
        } else {
            item.push_back(c);
        }
    }
    return false;
}

// "http://user:secret@proxy.lan:3128/" -> "proxy.lan:3128". Without a port curl would use 1080.
bool ProxyHostPort(std::string value, std::string& hostPort)
{
    size_t scheme = value.find("://");
    if (scheme != std::string::npos) value.erase(0, scheme + 3);
    size_t slash = value.find('/');
    if (slash != std::string::npos) value.erase(slash);
    size_t at = value.rfind('@');
    if (at != std::string::npos) value.erase(0, at + 1);
    if (value.empty()) return false;
    size_t bracket = value.rfind(']');
    size_t colon = value.rfind(':');
    bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    hostPort = hasPort ? value : value + ":1080";
    return true;
}

}  // namespace

HINTERNET WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR pszProxyBypassW,
                      DWORD dwFlags)
{
    if (dwAccessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY && dwAccessType != WINHTTP_ACCESS_TYPE_NO_PROXY &&
        dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        return nullptr;
    if (dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && (!pszProxyW || !*pszProxyW)) return nullptr;
    if (!Webrill::InitCurl()) return nullptr;
    auto s = std::make_shared<SessionObject>();
    s->agent = Utf8(pszAgentW);
    s->accessType = dwAccessType;
    if (dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        s->proxy = Utf8(pszProxyW);
        s->bypass = BypassToCurl(Utf8(pszProxyBypassW));
    }
    s->async = (dwFlags & WINHTTP_FLAG_ASYNC) != 0;
    return AddHandle(s);
}

HINTERNET WinHttpConnect(HINTERNET hSession, LPCWSTR pswzServerName, INTERNET_PORT nServerPort, DWORD)
{
    auto s = LookupAs<SessionObject>(hSession, InternetObject::Session);
    if (!s || !pswzServerName || !*pswzServerName) return nullptr;
    auto c = std::make_shared<ConnectionObject>();
    c->session = s;
    c->server = Utf8(pswzServerName);
    for (unsigned char ch : c->server)
        if (ch <= 0x20 || ch == 0x7F || ch == '/' || ch == '@' || ch == '?' || ch == '#') return nullptr;
    c->port = nServerPort;
    InheritCallback(*c, *s);
    return AddHandle(c);
}

HINTERNET WinHttpOpenRequest(HINTERNET hConnect, LPCWSTR pwszVerb, LPCWSTR pwszObjectName, LPCWSTR pwszVersion,
                             LPCWSTR pwszReferrer, LPCWSTR* ppwszAcceptTypes, DWORD dwFlags)
{
    auto c = LookupAs<ConnectionObject>(hConnect, InternetObject::Connection);
    if (!c) return nullptr;
    auto r = std::make_shared<RequestObject>();
    r->connection = c;
    r->verb = pwszVerb && *pwszVerb ? Utf8(pwszVerb) : "GET";
    if (!Webrill::IsToken(r->verb)) return nullptr;
    if (!Webrill::MakeRequestTarget(pwszObjectName, r->target)) return nullptr;
    std::string version = Utf8(pwszVersion);
    if (version == "HTTP/1.0") r->httpVersion = CURL_HTTP_VERSION_1_0;
    else if (!version.empty() && version != "HTTP/1.1") return nullptr;
    r->referrer = Utf8(pwszReferrer);
    if (r->referrer.find_first_of("\r\n") != std::string::npos) return nullptr;
    if (ppwszAcceptTypes) {
        std::string accept;
        for (LPCWSTR* p = ppwszAcceptTypes; *p; ++p) {
            std::string type = Utf8(*p);
            if (type.find_first_of("\r\n") != std::string::npos) return nullptr;
            if (!accept.empty()) accept += ", ";
            accept += type;
        }
        if (!accept.empty()) r->accept = "Accept: " + accept;
    }
    r->secure = (dwFlags & WINHTTP_FLAG_SECURE) != 0;
    InheritCallback(*r, *c);
    return AddHandle(r);
}

WINHTTP_STATUS_CALLBACK WinHttpSetStatusCallback(HINTERNET hInternet, WINHTTP_STATUS_CALLBACK lpfnInternetCallback,
                                                 DWORD dwNotificationFlags, DWORD_PTR)
{
    std::shared_ptr<InternetObject> obj = Lookup(hInternet);
    if (!obj) return WINHTTP_INVALID_STATUS_CALLBACK;
    std::lock_guard<std::mutex> g(obj->lock);
    WINHTTP_STATUS_CALLBACK previous = obj->callback;
    obj->callback = lpfnInternetCallback;
    obj->notificationFlags = lpfnInternetCallback ? dwNotificationFlags : 0;
    return previous;
}

BOOL WinHttpSetCredentials(HINTERNET hRequest, DWORD AuthTargets, DWORD AuthScheme, LPCWSTR pwszUserName,
                           LPCWSTR pwszPassword, LPVOID)
{
    auto r = LookupAs<RequestObject>(hRequest, InternetObject::Request);
    if (!r || !pwszUserName) return FALSE;
    long scheme;
    switch (AuthScheme) {
    case WINHTTP_AUTH_SCHEME_BASIC: scheme = CURLAUTH_BASIC; break;
    case WINHTTP_AUTH_SCHEME_DIGEST: scheme = CURLAUTH_DIGEST; break;
    case WINHTTP_AUTH_SCHEME_NTLM: scheme = CURLAUTH_NTLM; break;
    case WINHTTP_AUTH_SCHEME_NEGOTIATE: scheme = CURLAUTH_NEGOTIATE; break;
    default: return FALSE;
    }
    if (AuthTargets != WINHTTP_AUTH_TARGET_SERVER && AuthTargets != WINHTTP_AUTH_TARGET_PROXY) return FALSE;
    std::lock_guard<std::mutex> g(r->lock);
    Credentials& c = AuthTargets == WINHTTP_AUTH_TARGET_PROXY ? r->proxy : r->server;
    c.scheme = scheme;
    c.user = Utf8(pwszUserName);
    c.password = Utf8(pwszPassword);
    return TRUE;
}

BOOL WinHttpSendRequest(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength, LPVOID lpOptional,
                        DWORD dwOptionalLength, DWORD dwTotalLength, DWORD_PTR dwContext)
{
    auto r = LookupAs<RequestObject>(hRequest, InternetObject::Request);
    if (!r) return FALSE;
    if (dwTotalLength > dwOptionalLength || (dwOptionalLength && !lpOptional)) return FALSE;
    auto x = std::make_shared<Exchange>();
    std::shared_ptr<ConnectionObject> c = r->connection;
    std::shared_ptr<SessionObject> s = c->session;
    bool async;
    {
        std::lock_guard<std::mutex> g(s->lock);
        x->agent = s->agent;
        x->accessType = s->accessType;
        x->proxy = s->proxy;
        x->bypass = s->bypass;
        async = s->async;
    }
    INTERNET_PORT port = c->port ? c->port : (r->secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    x->url = std::string(r->secure ? "https://" : "http://") + HostForUrl(c->server) + ":" + std::to_string(port) +
             r->target;
    x->verb = r->verb;
    x->httpVersion = r->httpVersion;
    x->referrer = r->referrer;
    if (!r->accept.empty()) x->headers.push_back(r->accept);
    if (lpszHeaders) {
        size_t n = dwHeadersLength == static_cast<DWORD>(-1) ? TextConv::StrLen(lpszHeaders) : dwHeadersLength;
        for (std::string& h : SplitHeaders(TextConv::ToUtf8(std::u16string(lpszHeaders, n)))) {
            if (h.find(':') == std::string::npos) return FALSE;
            x->headers.push_back(std::move(h));
        }
    }
    if (lpOptional) x->body.assign(static_cast<const char*>(lpOptional), dwOptionalLength);
    x->hasBody = lpOptional != nullptr;

    std::unique_lock<std::mutex> g(r->lock);
    if (r->busy) return FALSE;
    x->server = r->server;
    x->proxyCredentials = r->proxy;
    r->busy = true;
    r->context = dwContext;
    r->cancelled = false;
    if (r->worker.joinable()) {
        // The previous exchange has ended (busy was false); a send from its own callback cannot wait for it.
        if (r->worker.get_id() == std::this_thread::get_id()) r->worker.detach();
        else r->worker.join();
    }

    if (!async) {
        g.unlock();
        DWORD error = Perform(*x, r->cancelled);
        std::lock_guard<std::mutex> g2(r->lock);
        r->busy = false;
        return error == 0 ? TRUE : FALSE;
    }
    r->worker = std::thread([r, x, hRequest] {
        DWORD error = Perform(*x, r->cancelled);
        {
            std::lock_guard<std::mutex> g3(r->lock);
            r->busy = false;
        }
        if (r->cancelled) return;  // closed meanwhile: the closing notice is all the caller gets
        if (error == 0) {
            Notify(*r, hRequest, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, nullptr, 0);
        } else {
            WINHTTP_ASYNC_RESULT result{API_SEND_REQUEST, error};
            Notify(*r, hRequest, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, &result, sizeof(result));
        }
    });
    return TRUE;
}

BOOL WinHttpSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength)
{
    std::shared_ptr<InternetObject> obj = Lookup(hInternet);
    if (!obj || !lpBuffer) return FALSE;
    if (dwOption == WINHTTP_OPTION_CONTEXT_VALUE) {
        if (dwBufferLength < sizeof(DWORD_PTR)) return FALSE;
        std::lock_guard<std::mutex> g(obj->lock);
        std::memcpy(&obj->context, lpBuffer, sizeof(DWORD_PTR));
        return TRUE;
    }
    if (dwOption == WINHTTP_OPTION_PROXY && obj->kind == InternetObject::Session) {
        if (dwBufferLength < sizeof(WINHTTP_PROXY_INFO)) return FALSE;
        const auto* info = static_cast<const WINHTTP_PROXY_INFO*>(lpBuffer);
        auto* s = static_cast<SessionObject*>(obj.get());
        if (info->dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
            if (!info->lpszProxy || !*info->lpszProxy) return FALSE;
        } else if (info->dwAccessType != WINHTTP_ACCESS_TYPE_NO_PROXY &&
                   info->dwAccessType != WINHTTP_ACCESS_TYPE_DEFAULT_PROXY) {
            return FALSE;
        }
        std::lock_guard<std::mutex> g(s->lock);
        s->accessType = info->dwAccessType;
        s->proxy = Utf8(info->lpszProxy);
        s->bypass = BypassToCurl(Utf8(info->lpszProxyBypass));
        return TRUE;
    }
    return FALSE;
}

BOOL WinHttpQueryOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, LPDWORD lpdwBufferLength)
{
    std::shared_ptr<InternetObject> obj = Lookup(hInternet);
    if (!obj || !lpdwBufferLength) return FALSE;
    DWORD needed;
    if (dwOption == WINHTTP_OPTION_CONTEXT_VALUE) needed = sizeof(DWORD_PTR);
    else if (dwOption == WINHTTP_OPTION_PROXY && obj->kind == InternetObject::Session) needed = sizeof(WINHTTP_PROXY_INFO);
    else return FALSE;
    if (!lpBuffer || *lpdwBufferLength < needed) {
        *lpdwBufferLength = needed;
        return FALSE;
    }
    *lpdwBufferLength = needed;
    std::lock_guard<std::mutex> g(obj->lock);
    if (dwOption == WINHTTP_OPTION_CONTEXT_VALUE) {
        std::memcpy(lpBuffer, &obj->context, sizeof(DWORD_PTR));
        return TRUE;
    }
    auto* s = static_cast<SessionObject*>(obj.get());
    auto* info = static_cast<WINHTTP_PROXY_INFO*>(lpBuffer);
    info->dwAccessType = s->accessType;
    info->lpszProxy = s->proxy.empty() ? nullptr : GlobalText(s->proxy);
    info->lpszProxyBypass = s->bypass.empty() ? nullptr : GlobalText(s->bypass);
    return TRUE;
}

BOOL WinHttpCloseHandle(HINTERNET hInternet)
{
    if (!hInternet || !HandleTable::IsId(hInternet)) return FALSE;
    std::shared_ptr<InternetObject> obj =
        HandleTable::RemoveAs<InternetObject>(HandleTable::IdOf(hInternet), HandleTable::Kind::Http);
    if (!obj) return FALSE;
    if (obj->kind == InternetObject::Request) {
        auto* r = static_cast<RequestObject*>(obj.get());
        r->cancelled = true;
        std::thread worker;
        {
            std::lock_guard<std::mutex> g(r->lock);
            worker = std::move(r->worker);
        }
        if (worker.joinable()) {
            // From the request's own callback the worker cannot be waited for; it holds the
            // object alive until it returns.
            if (worker.get_id() == std::this_thread::get_id()) worker.detach();
            else worker.join();
        }
    }
    HINTERNET h = hInternet;
    Notify(*obj, hInternet, WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING, &h, sizeof(h));
    return TRUE;
}

BOOL WinHttpGetProxyForUrl(HINTERNET hSession, LPCWSTR lpcwszUrl, WINHTTP_AUTOPROXY_OPTIONS* pAutoProxyOptions,
                           WINHTTP_PROXY_INFO* pProxyInfo)
{
    if (!LookupAs<SessionObject>(hSession, InternetObject::Session) || !lpcwszUrl || !pAutoProxyOptions || !pProxyInfo)
        return FALSE;
    CURLU* u = curl_url();
    if (!u) return FALSE;
    std::string scheme, host;
    char* part = nullptr;
    if (curl_url_set(u, CURLUPART_URL, Utf8(lpcwszUrl).c_str(), 0) == CURLUE_OK) {
        if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = part;
        curl_free(part);
        part = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part;
        curl_free(part);
    }
    curl_url_cleanup(u);
    if (host.empty()) return FALSE;

    const char* names[2] = {"http_proxy", "HTTP_PROXY"};
    if (strcasecmp(scheme.c_str(), "https") == 0) {
        names[0] = "https_proxy";
        names[1] = "HTTPS_PROXY";
    }
    const char* value = std::getenv(names[0]);
    if (!value || !*value) value = std::getenv(names[1]);
    std::string hostPort;
    if (!value || !*value || !ProxyHostPort(value, hostPort)) return FALSE;

    pProxyInfo->lpszProxyBypass = nullptr;
    if (NoProxyCovers(host)) {
        pProxyInfo->dwAccessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
        pProxyInfo->lpszProxy = nullptr;
        return TRUE;
    }
    pProxyInfo->dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    pProxyInfo->lpszProxy = GlobalText(hostPort);
    return pProxyInfo->lpszProxy ? TRUE : FALSE;
}
