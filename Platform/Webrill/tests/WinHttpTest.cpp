#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "TestEnv.h"
#include "CString.h"
#include "LoopbackHttpServer.h"
#include "Signal.h"
#include "TestTools.h"
#include "HandleReuse.h"
#include "WinHttp.h"

namespace {

using Reply = LoopbackHttpServer::Reply;

Reply Ok(const std::string&) { return Reply{LoopbackHttpServer::Response("HTTP/1.1 200 OK", "text/plain", "ok")}; }

struct Notice {
    HINTERNET handle;
    DWORD_PTR context;
    DWORD status;
    DWORD error;
};

// Status callbacks arrive on the request's worker thread.
struct Notices {
    std::mutex lock;
    std::vector<Notice> list;
    CSignal arrived{FALSE, FALSE};
};
Notices* g_notices = nullptr;

void CALLBACK Record(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID info, DWORD length)
{
    Notice n{h, context, status, 0};
    if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR && length == sizeof(WINHTTP_ASYNC_RESULT))
        n.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
    {
        std::lock_guard<std::mutex> g(g_notices->lock);
        g_notices->list.push_back(n);
    }
    g_notices->arrived.Set();
}

class WinHttp : public ::testing::Test {
protected:
    void SetUp() override { g_notices = &m_notices; }
    void TearDown() override { g_notices = nullptr; }

    std::optional<Notice> NextNotice()
    {
        if (m_notices.arrived.Wait(10000) != WAIT_OBJECT_0) return std::nullopt;
        std::lock_guard<std::mutex> g(m_notices.lock);
        return m_notices.list.back();
    }

    Notices m_notices;
};

TEST_F(WinHttp, SynchronousRequestCarriesVerbPathHeadersAndCredentials)
{
    LoopbackHttpServer server(Ok);
    HINTERNET session = WinHttpOpen(u"QanvisNG test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    ASSERT_NE(session, nullptr);
    HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), 0);
    ASSERT_NE(connection, nullptr);
    LPCWSTR types[] = {u"text/xml", u"text/plain", nullptr};
    HINTERNET request = WinHttpOpenRequest(connection, u"POST", u"/web/message text", nullptr, WINHTTP_NO_REFERER,
                                           types, 0);
    ASSERT_NE(request, nullptr);
    ASSERT_TRUE(WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC, u"root",
                                      u"sat4pass", nullptr));
    char body[] = "text=Hallo";
    ASSERT_TRUE(WinHttpSendRequest(request, u"X-Test: 1\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                                   static_cast<DWORD>(-1), body, 10, 10, 0));
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& r = requests[0];
    EXPECT_EQ(r.rfind("POST /web/message%20text HTTP/1.1\r\n", 0), 0u) << r;
    EXPECT_EQ(HeaderValue(r, "User-Agent"), "QanvisNG test");
    EXPECT_EQ(HeaderValue(r, "Accept"), "text/xml, text/plain");
    EXPECT_EQ(HeaderValue(r, "X-Test"), "1");
    EXPECT_EQ(HeaderValue(r, "Authorization"), "Basic " + CoreutilsBase64("root:sat4pass"));
    EXPECT_EQ(r.substr(r.size() - 10), "text=Hallo");

    // More data than given cannot be written later.
    EXPECT_FALSE(WinHttpSendRequest(request, nullptr, 0, body, 10, 20, 0));
    EXPECT_TRUE(WinHttpCloseHandle(request));
    EXPECT_TRUE(WinHttpCloseHandle(connection));
    EXPECT_TRUE(WinHttpCloseHandle(session));
}

TEST_F(WinHttp, AsynchronousRequestReportsCompletionAndErrors)
{
    LoopbackHttpServer server(Ok);
    HINTERNET session = WinHttpOpen(u"agent", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, WINHTTP_FLAG_ASYNC);
    ASSERT_NE(session, nullptr);
    struct Case {
        int port;
        DWORD status;
        DWORD error;
    } cases[] = {
        {server.Port(), WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, 0},
        {FreeLoopbackPort(), WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, ERROR_WINHTTP_CANNOT_CONNECT},
    };
    for (const Case& k : cases) {
        HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", static_cast<INTERNET_PORT>(k.port), 0);
        HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/web/about", nullptr, nullptr, nullptr, 0);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(WinHttpSetStatusCallback(request, Record, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0), nullptr);
        int self = 0;
        ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, reinterpret_cast<DWORD_PTR>(&self)));
        std::optional<Notice> n = NextNotice();
        ASSERT_TRUE(n);
        EXPECT_EQ(n->handle, request);
        EXPECT_EQ(n->context, reinterpret_cast<DWORD_PTR>(&self));
        EXPECT_EQ(n->status, k.status);
        EXPECT_EQ(n->error, k.error);

        // The closing notice is the last one; the wrappers clear the callback first to avoid it.
        EXPECT_TRUE(WinHttpCloseHandle(request));
        n = NextNotice();
        ASSERT_TRUE(n);
        EXPECT_EQ(n->status, WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING);
        EXPECT_TRUE(WinHttpCloseHandle(connection));
    }
    EXPECT_TRUE(WinHttpCloseHandle(session));
}

TEST_F(WinHttp, ClosingAPendingRequestCancelsItQuietly)
{
    LoopbackHttpServer server([](const std::string&) { return Reply{"", true}; });
    HINTERNET session = WinHttpOpen(u"agent", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, WINHTTP_FLAG_ASYNC);
    HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), 0);
    HINTERNET request = WinHttpOpenRequest(connection, nullptr, u"/stall", nullptr, nullptr, nullptr, 0);
    ASSERT_NE(request, nullptr);
    WinHttpSetStatusCallback(request, Record, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE |
                                                  WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, 0);
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    EXPECT_TRUE(WinHttpCloseHandle(request));
    EXPECT_TRUE(server.WaitForDroppedStalls(1, 10000));
    EXPECT_TRUE(m_notices.list.empty());
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
}

TEST_F(WinHttp, SessionProxyOptionIsUsedAndReadBack)
{
    LoopbackHttpServer proxy(Ok);
    HINTERNET session = WinHttpOpen(u"agent", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
    ASSERT_NE(session, nullptr);
    CString text;
    text.Format(u"127.0.0.1:%d", proxy.Port());
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, text.GetBuffer(), nullptr};
    ASSERT_TRUE(WinHttpSetOption(session, WINHTTP_OPTION_PROXY, &info, sizeof(info)));
    text.ReleaseBuffer();

    WINHTTP_PROXY_INFO read{};
    DWORD length = 0;
    EXPECT_FALSE(WinHttpQueryOption(session, WINHTTP_OPTION_PROXY, nullptr, &length));
    EXPECT_EQ(length, sizeof(WINHTTP_PROXY_INFO));
    ASSERT_TRUE(WinHttpQueryOption(session, WINHTTP_OPTION_PROXY, &read, &length));
    EXPECT_EQ(read.dwAccessType, WINHTTP_ACCESS_TYPE_NAMED_PROXY);
    EXPECT_EQ(CString(read.lpszProxy), text);
    EXPECT_EQ(read.lpszProxyBypass, nullptr);
    GlobalFree(read.lpszProxy);

    // Target on loopback as well; only the proxy is contacted.
    HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", 9, 0);
    HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/web/about", nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, u"proxyuser",
                                      u"proxy secret", nullptr));
    ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET http://127.0.0.1:9/web/about HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(HeaderValue(requests[0], "Proxy-Authorization"), "Basic " + CoreutilsBase64("proxyuser:proxy secret"));

    // The option belongs to sessions; a record too small is refused.
    EXPECT_FALSE(WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof(info)));
    EXPECT_FALSE(WinHttpSetOption(session, WINHTTP_OPTION_PROXY, &info, 12));
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
}

TEST_F(WinHttp, HandlesAreChecked)
{
    int notAHandle = 0;
    EXPECT_FALSE(WinHttpCloseHandle(nullptr));
    EXPECT_FALSE(WinHttpCloseHandle(&notAHandle));
    EXPECT_EQ(WinHttpSetStatusCallback(&notAHandle, Record, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0),
              WINHTTP_INVALID_STATUS_CALLBACK);
    EXPECT_EQ(WinHttpConnect(&notAHandle, u"127.0.0.1", 80, 0), nullptr);
    EXPECT_FALSE(WinHttpSendRequest(&notAHandle, nullptr, 0, nullptr, 0, 0, 0));

    HINTERNET session = WinHttpOpen(u"agent", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    // A session is no connection, a connection no request.
    EXPECT_EQ(WinHttpOpenRequest(session, u"GET", u"/", nullptr, nullptr, nullptr, 0), nullptr);
    HINTERNET connection = WinHttpConnect(session, u"127.0.0.1", 80, 0);
    EXPECT_FALSE(WinHttpSendRequest(connection, nullptr, 0, nullptr, 0, 0, 0));
    EXPECT_EQ(WinHttpConnect(session, u"host/../x", 80, 0), nullptr);
    EXPECT_EQ(WinHttpOpenRequest(connection, u"GET", u"/a\r\nX-Injected: 1", nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(WinHttpOpenRequest(connection, u"GET /x", u"/", nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(WinHttpOpen(u"agent", WINHTTP_ACCESS_TYPE_NAMED_PROXY, nullptr, nullptr, 0), nullptr);

    HINTERNET request = WinHttpOpenRequest(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(WinHttpSetStatusCallback(request, Record, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0), nullptr);
    EXPECT_EQ(WinHttpSetStatusCallback(request, nullptr, 0, 0), Record);
    EXPECT_FALSE(WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_PASSPORT, u"u", u"p",
                                       nullptr));
    EXPECT_TRUE(WinHttpCloseHandle(request));
    EXPECT_FALSE(WinHttpCloseHandle(request)) << "closed twice";
    EXPECT_TRUE(m_notices.list.empty()) << "no callback was set when it closed";

    // Connections and requests start with the callback of their parent.
    ASSERT_EQ(WinHttpSetStatusCallback(session, Record, WINHTTP_CALLBACK_FLAG_HANDLES, 0), nullptr);
    HINTERNET connection2 = WinHttpConnect(session, u"127.0.0.1", 80, 0);
    EXPECT_TRUE(WinHttpCloseHandle(connection2));
    ASSERT_EQ(m_notices.list.size(), 1u);
    EXPECT_EQ(m_notices.list[0].status, WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING);
    EXPECT_EQ(m_notices.list[0].handle, connection2);
    WinHttpSetStatusCallback(session, nullptr, 0, 0);

    DWORD_PTR value = 42, read = 0;
    DWORD length = sizeof(read);
    EXPECT_TRUE(WinHttpSetOption(connection, WINHTTP_OPTION_CONTEXT_VALUE, &value, sizeof(value)));
    EXPECT_TRUE(WinHttpQueryOption(connection, WINHTTP_OPTION_CONTEXT_VALUE, &read, &length));
    EXPECT_EQ(read, 42u);
    EXPECT_FALSE(WinHttpSetOption(connection, 9999, &value, sizeof(value)));
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
}

TEST_F(WinHttp, ProxyForUrlComesFromTheEnvironment)
{
    HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, nullptr, nullptr, 0);
    WINHTTP_AUTOPROXY_OPTIONS options{WINHTTP_AUTOPROXY_AUTO_DETECT,
                                      WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, nullptr, nullptr,
                                      0, TRUE};
    struct Case {
        const char* httpProxy;
        const char* noProxy;
        const char16_t* url;
        BOOL result;
        DWORD accessType;
        const char16_t* proxy;
    } cases[] = {
        {"http://user:secret@127.0.0.1:3128/", nullptr, u"http://www.receiver.lan", TRUE,
         WINHTTP_ACCESS_TYPE_NAMED_PROXY, u"127.0.0.1:3128"},
        {"proxy.lan", nullptr, u"http://www.receiver.lan", TRUE, WINHTTP_ACCESS_TYPE_NAMED_PROXY, u"proxy.lan:1080"},
        {"proxy.lan:8080", "localhost,.lan", u"http://www.receiver.lan", TRUE, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr},
        {"proxy.lan:8080", "localhost,lan", u"http://www.receiver.lanx", TRUE, WINHTTP_ACCESS_TYPE_NAMED_PROXY,
         u"proxy.lan:8080"},
        {nullptr, nullptr, u"http://www.receiver.lan", FALSE, 0, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.httpProxy ? k.httpProxy : "none");
        ScopedEnv a("http_proxy", k.httpProxy), b("HTTP_PROXY", nullptr), c("no_proxy", k.noProxy),
            d("NO_PROXY", nullptr);
        WINHTTP_PROXY_INFO info{0xFFFF, nullptr, nullptr};
        EXPECT_EQ(WinHttpGetProxyForUrl(session, k.url, &options, &info), k.result);
        if (!k.result) continue;
        EXPECT_EQ(info.dwAccessType, k.accessType);
        if (k.proxy) EXPECT_EQ(CString(info.lpszProxy), CString(k.proxy));
        else EXPECT_EQ(info.lpszProxy, nullptr);
        GlobalFree(info.lpszProxy);
        GlobalFree(info.lpszProxyBypass);
    }
    WinHttpCloseHandle(session);
}

}  // namespace

TEST(WinHttpHandles, AClosedHandleNeverReachesAHandleOpenedLater)
{
    auto open = [] {
        return HandleReuse::Id(WinHttpOpen(u"agent", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
    };
    auto close = [](uint32_t id) { WinHttpCloseHandle(reinterpret_cast<HINTERNET>(static_cast<uintptr_t>(id))); };
    const auto [old, live] = HandleReuse::StaleAndLive(open, close);
    ASSERT_NE(live, 0u);
    const HINTERNET stale = reinterpret_cast<HINTERNET>(static_cast<uintptr_t>(old));
    const HINTERNET fresh = reinterpret_cast<HINTERNET>(static_cast<uintptr_t>(live));
    ASSERT_NE(fresh, stale);
    EXPECT_EQ(WinHttpConnect(stale, u"127.0.0.1", 80, 0), nullptr);
    EXPECT_FALSE(WinHttpCloseHandle(stale));
    HINTERNET connect = WinHttpConnect(fresh, u"127.0.0.1", 80, 0);
    EXPECT_NE(connect, nullptr);
    // A connection handle is no session.
    EXPECT_EQ(WinHttpConnect(connect, u"127.0.0.1", 80, 0), nullptr);
    EXPECT_TRUE(WinHttpCloseHandle(connect));
    EXPECT_TRUE(WinHttpCloseHandle(fresh));
}
