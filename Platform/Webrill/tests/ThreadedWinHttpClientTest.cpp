#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LoopbackHttpServer.h"
#include "TestTools.h"
#include "ThreadedWinHttpClient.h"

extern char** environ;

namespace {

using Reply = LoopbackHttpServer::Reply;

struct Handles {
    CSignal requestClosed{FALSE, TRUE};
    CSignal dataReceived{FALSE, FALSE};
    CSignal receiveFinished{FALSE, TRUE};
    CSignal appQuit{FALSE, TRUE};
};

void Attach(CThreadedWinHttpClient& c, Handles& h)
{
    c.SetSignalHandlerReadRequestClosed(h.requestClosed);
    c.SetSignalHandlerDataReceived(h.dataReceived);
    c.SetSignalHandlerReceiveFinished(h.receiveFinished);
    c.SetSignalHandlerAppQuit(h.appQuit);
}

CString Url(const char* scheme, int port)
{
    CString url;
    url.Format(u"%hs://127.0.0.1:%d", scheme, port);
    return url;
}

// Runs one GET to its end; false when the request did not start or end within 120 s (generous:
// a 64 MiB body under ThreadSanitizer takes some 30 s).
bool Get(CThreadedWinHttpClient& c, Handles& h, const char16_t* path)
{
    c.SetRequest(path);
    if (c.SendHttpRequest(u"GET", 0) != 1) return false;
    return h.requestClosed.Wait(120000) == WAIT_OBJECT_0;
}

TEST(ThreadedWinHttpClient, ConnectChecksUrlAndProxy)
{
    struct Case {
        const char16_t* url;
        const char16_t* proxy;
        BOOL expected;
    } cases[] = {
        {u"https://192.168.1.20:443", u"", TRUE},
        {u"http://127.0.0.1:8080", u"", TRUE},
        {u"https://receiver.lan", u"10.0.0.1:3128", TRUE},
        {u"", u"", FALSE},
        {u"192.168.1.20:443", u"", FALSE},
        {u"ftp://192.168.1.20", u"", FALSE},
        {u"https://", u"", FALSE},
        {u"https://192.168.1.20:443", u"10.0.0.1", FALSE},
        {u"https://192.168.1.20:443", u"user@10.0.0.1:3128", FALSE},
    };
    for (const Case& k : cases) {
        CThreadedWinHttpClient c;
        c.SetUrl(k.url);
        c.SetProxy(k.proxy);
        EXPECT_EQ(c.Connect(), k.expected) << ToUtf8(CString(k.url)) << " / " << ToUtf8(CString(k.proxy));
    }
    CThreadedWinHttpClient unconnected;
    unconnected.SetUrl(u"http://127.0.0.1:1");
    unconnected.SetRequest(u"/x");
    EXPECT_EQ(unconnected.SendHttpRequest(u"GET", 0), 0);
    EXPECT_FALSE(unconnected.IsHttpRequestFinished());
    EXPECT_FALSE(unconnected.StopReading());
}

TEST(ThreadedWinHttpClient, StatusAndBodyDecodedByDeclaredCharset)
{
    struct Case {
        const char* name;
        std::string statusLine;
        std::string contentType;
        std::string body;
        DWORD status;
        std::u16string text;
    } cases[] = {
        {"utf-8 header", "HTTP/1.1 200 OK", "text/plain; charset=utf-8", "Gr\xC3\xBC\xC3\x9F", 200, u"Grüß"},
        {"latin-1 header", "HTTP/1.0 200 OK", "text/html; charset=\"ISO-8859-1\"", "Gr\xFC\xDF", 200, u"Grüß"},
        {"xml declaration", "HTTP/1.1 200 OK", "text/xml",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><e>\xFE\xFD</e>", 200,
         u"<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><e>\u015F\u0131</e>"},
        {"header beats declaration", "HTTP/1.1 200 OK", "text/xml; charset=UTF-8",
         "<?xml version='1.0' encoding='iso-8859-1'?><e>\xC3\xBC</e>", 200,
         u"<?xml version='1.0' encoding='iso-8859-1'?><e>ü</e>"},
        {"undeclared valid utf-8", "HTTP/1.1 200 OK", "text/plain", "\xE2\x82\xAC 5", 200, u"€ 5"},
        {"undeclared latin-1", "HTTP/1.1 200 OK", "text/plain", "\xE4\xF6\xFC", 200, u"äöü"},
        {"unknown charset", "HTTP/1.1 200 OK", "text/plain; charset=x-unknown", "\xC3\xA4", 200, u"ä"},
        {"byte order mark", "HTTP/1.1 200 OK", "", "\xEF\xBB\xBFok", 200, u"ok"},
        {"not found", "HTTP/1.1 404 Not Found", "text/html", "missing", 404, u"missing"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LoopbackHttpServer server([&](const std::string&) {
            return Reply{LoopbackHttpServer::Response(k.statusLine, k.contentType, k.body)};
        });
        Handles h;
        CThreadedWinHttpClient c;
        c.SetUrl(Url("http", server.Port()));
        Attach(c, h);
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(Get(c, h, u"/web/about"));
        EXPECT_TRUE(c.IsHttpRequestFinished());
        EXPECT_EQ(h.receiveFinished.Wait(0), WAIT_OBJECT_0);
        EXPECT_EQ(h.dataReceived.Wait(0), WAIT_OBJECT_0);
        EXPECT_EQ(c.GetResponseStatus(), k.status);
        EXPECT_EQ(c.GetResponseContent(), CString(k.text.c_str())) << ToUtf8(c.GetResponseContent());
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Requests()[0].rfind("GET /web/about HTTP/1.1\r\n", 0), 0u);
    }
}

TEST(ThreadedWinHttpClient, RequestPathIsEscapedAndControlCharactersRefused)
{
    LoopbackHttpServer server([](const std::string&) { return Reply{LoopbackHttpServer::Response("HTTP/1.1 200 OK", "", "")}; });
    Handles h;
    CThreadedWinHttpClient c;
    c.SetUrl(Url("http", server.Port()) + u"/");
    Attach(c, h);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(Get(c, h, u"web/zap?sRef=1:0:1 Ä"));
    EXPECT_EQ(c.GetResponseStatus(), 200u);
    EXPECT_NE(h.dataReceived.Wait(0), WAIT_OBJECT_0) << "an empty body is no data";
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].rfind("GET /web/zap?sRef=1:0:1%20%C3%84 HTTP/1.1\r\n", 0), 0u);

    c.SetRequest(u"/web/about\r\nX-Injected: 1");
    EXPECT_EQ(c.SendHttpRequest(u"GET", 0), 0);
    c.SetRequest(u"/web/about");
    EXPECT_EQ(c.SendHttpRequest(u"GET /x", 0), 0);
}

TEST(ThreadedWinHttpClient, BasicCredentialsAndUserAgentSentOnlyWhenGiven)
{
    LoopbackHttpServer server([](const std::string&) { return Reply{LoopbackHttpServer::Response("HTTP/1.1 200 OK", "text/plain", "ok")}; });
    {
        Handles h;
        CThreadedWinHttpClient c;
        c.SetUrl(Url("http", server.Port()));
        c.SetUsername(u"root");
        c.SetPassword(u"p:ss wörd");
        c.SetUserAgent(u"QanvisNG0123456789ABCDEF0123456789ABCDEF");
        Attach(c, h);
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(Get(c, h, u"/web/about"));
    }
    {
        Handles h;
        CThreadedWinHttpClient c;
        c.SetUrl(Url("http", server.Port()));
        Attach(c, h);
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(Get(c, h, u"/web/about"));
    }
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(HeaderValue(requests[0], "Authorization"), "Basic " + CoreutilsBase64("root:p:ss w\xC3\xB6rd"));
    EXPECT_EQ(HeaderValue(requests[0], "User-Agent"), "QanvisNG0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(requests[1].find("Authorization:"), std::string::npos);
    EXPECT_EQ(requests[1].find("User-Agent:"), std::string::npos);
}

TEST(ThreadedWinHttpClient, ProxyGetsTheAbsoluteRequestAndItsCredentials)
{
    // The proxy is the loopback server; the target is loopback too and is never contacted.
    LoopbackHttpServer proxy([](const std::string&) { return Reply{LoopbackHttpServer::Response("HTTP/1.1 200 OK", "text/plain", "via proxy")}; });
    for (bool withCredentials : {true, false}) {
        Handles h;
        CThreadedWinHttpClient c;
        c.SetUrl(u"http://127.0.0.1:9");
        CString address;
        address.Format(u"127.0.0.1:%d", proxy.Port());
        c.SetProxy(address);
        if (withCredentials) {
            c.SetProxyUsername(u"proxyuser");
            c.SetProxyPassword(u"proxy secret");
        }
        Attach(c, h);
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(Get(c, h, u"/web/about"));
        EXPECT_EQ(c.GetResponseStatus(), 200u);
        EXPECT_EQ(c.GetResponseContent(), CString(u"via proxy"));
    }
    std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("GET http://127.0.0.1:9/web/about HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(HeaderValue(requests[0], "Proxy-Authorization"), "Basic " + CoreutilsBase64("proxyuser:proxy secret"));
    EXPECT_EQ(requests[1].find("Proxy-Authorization:"), std::string::npos);
}

TEST(ThreadedWinHttpClient, QuitSignalFromAnotherThreadEndsAStalledRequest)
{
    LoopbackHttpServer server([](const std::string&) { return Reply{"", true}; });
    Handles h;
    CThreadedWinHttpClient c;
    c.SetUrl(Url("http", server.Port()));
    c.SetTimeouts(60000, 60000, 60000, 60000);
    Attach(c, h);
    ASSERT_TRUE(c.Connect());
    c.SetRequest(u"/web/epgservice");
    ASSERT_EQ(c.SendHttpRequest(u"GET", 0), 1);
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    EXPECT_FALSE(c.IsHttpRequestFinished());
    EXPECT_NE(h.requestClosed.Wait(0), WAIT_OBJECT_0);

    std::thread quitter([&] { h.appQuit.Set(); });
    // Far below the 60 s receive time-out: only the quit signal can end it this soon.
    EXPECT_EQ(h.requestClosed.Wait(5000), WAIT_OBJECT_0);
    quitter.join();
    EXPECT_EQ(h.receiveFinished.Wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(c.IsHttpRequestFinished());
    EXPECT_EQ(c.GetResponseStatus(), 0u);
    EXPECT_TRUE(c.GetResponseContent().IsEmpty());
    EXPECT_TRUE(server.WaitForDroppedStalls(1, 5000)) << "the connection was not closed";

    // While the quit signal stays set, a new request ends at once.
    h.requestClosed.Reset();
    ASSERT_EQ(c.SendHttpRequest(u"GET", 0), 1);
    EXPECT_EQ(h.requestClosed.Wait(5000), WAIT_OBJECT_0);
    EXPECT_EQ(c.GetResponseStatus(), 0u);
}

// Voluntary context switches of the client's worker thread so far; -1 when it is not found.
long WorkerWakeUps()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "HttpsClient") continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
    }
    return -1;
}

// A stalled request sleeps until something happens: the worker is not woken again and again while
// nothing arrives. An auto-reset quit signal then ends it at once and stays set for its owner.
TEST(ThreadedWinHttpClient, StalledRequestSleepsUntilQuit)
{
    LoopbackHttpServer server([](const std::string&) { return Reply{"", true}; });
    Handles h;
    CSignal quit(FALSE, FALSE);
    CThreadedWinHttpClient c;
    c.SetUrl(Url("http", server.Port()));
    c.SetTimeouts(60000, 60000, 60000, 60000);
    Attach(c, h);
    c.SetSignalHandlerAppQuit(quit);
    ASSERT_TRUE(c.Connect());
    c.SetRequest(u"/web/epgservice");
    ASSERT_EQ(c.SendHttpRequest(u"GET", 0), 1);
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long before = WorkerWakeUps();
    ASSERT_GE(before, 0) << "worker thread not found";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long during = WorkerWakeUps() - before;
    // Polling every 50 ms would be some 30 wake-ups.
    EXPECT_LE(during, 5) << "the worker woke " << during << " times while nothing happened";

    std::thread([&] { quit.Set(); }).join();
    EXPECT_EQ(h.requestClosed.Wait(5000), WAIT_OBJECT_0);
    EXPECT_EQ(c.GetResponseStatus(), 0u);
    EXPECT_TRUE(quit.IsSet()) << "the client only watches the quit signal";
}

TEST(ThreadedWinHttpClient, StopReadingEndsAStalledRequest)
{
    LoopbackHttpServer server([](const std::string&) { return Reply{"", true}; });
    Handles h;
    CThreadedWinHttpClient c;
    c.SetUrl(Url("http", server.Port()));
    c.SetTimeouts(60000, 60000, 60000, 60000);
    Attach(c, h);
    ASSERT_TRUE(c.Connect());
    c.SetRequest(u"/web/getallservices");
    ASSERT_EQ(c.SendHttpRequest(u"GET", 0), 1);
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    EXPECT_TRUE(c.StopReading());
    // StopReading returns after the worker ended.
    EXPECT_TRUE(c.IsHttpRequestFinished());
    EXPECT_EQ(h.requestClosed.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(h.receiveFinished.Wait(0), WAIT_OBJECT_0);
    EXPECT_NE(h.dataReceived.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(c.GetResponseStatus(), 0u);
    EXPECT_TRUE(server.WaitForDroppedStalls(1, 5000));
    EXPECT_FALSE(c.StopReading()) << "nothing runs any more";

    // Close stops a running request the same way.
    h.requestClosed.Reset();
    ASSERT_EQ(c.SendHttpRequest(u"GET", 0), 1);
    ASSERT_TRUE(server.WaitForRequests(2, 10000));
    c.Close();
    EXPECT_EQ(h.requestClosed.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(c.SendHttpRequest(u"GET", 0), 0) << "closed";
}

TEST(ThreadedWinHttpClient, ReceiveTimeoutEndsARequestWithoutReply)
{
    LoopbackHttpServer server([](const std::string&) { return Reply{"", true}; });
    Handles h;
    CThreadedWinHttpClient c;
    c.SetUrl(Url("http", server.Port()));
    c.SetTimeouts(5000, 5000, 300, 300);
    Attach(c, h);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(Get(c, h, u"/web/about"));
    EXPECT_EQ(c.GetResponseStatus(), 0u);
    EXPECT_TRUE(server.WaitForDroppedStalls(1, 5000));
}

TEST(ThreadedWinHttpClient, RefusedConnectionEndsTheRequest)
{
    Handles h;
    CThreadedWinHttpClient c;
    c.SetUrl(Url("http", FreeLoopbackPort()));
    Attach(c, h);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(Get(c, h, u"/web/about"));
    EXPECT_TRUE(c.IsHttpRequestFinished());
    EXPECT_EQ(c.GetResponseStatus(), 0u);
}

TEST(ThreadedWinHttpClient, LargeBodiesUpToTheCap)
{
    const size_t cap = CThreadedWinHttpClient::MAX_RESPONSE_SIZE;
    std::string big(5u * 1024u * 1024u, 'x');
    struct Case {
        const char* name;
        std::string raw;
        DWORD status;
        size_t length;
    } cases[] = {
        {"5 MiB", LoopbackHttpServer::Response("HTTP/1.1 200 OK", "text/plain", big), 200, big.size()},
        {"declared beyond the cap", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(cap + 1) + "\r\n\r\nxx", 0, 0},
        {"undeclared beyond the cap", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(cap + 1, 'y'), 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LoopbackHttpServer server([&](const std::string&) { return Reply{k.raw}; });
        Handles h;
        CThreadedWinHttpClient c;
        c.SetUrl(Url("http", server.Port()));
        Attach(c, h);
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(Get(c, h, u"/file"));
        EXPECT_EQ(c.GetResponseStatus(), k.status);
        EXPECT_EQ(static_cast<size_t>(c.GetResponseContent().GetLength()), k.length);
    }
}

// openssl s_server with a self-signed certificate made for this test, answering GET with a status page.
class TlsServer {
public:
    TlsServer()
    {
        char dir[] = "/tmp/webrill-tls-XXXXXX";
        if (!mkdtemp(dir)) return;
        m_dir = dir;
        std::string req = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 -keyout '" + m_dir +
                          "/key.pem' -out '" + m_dir + "/cert.pem' >/dev/null 2>&1";
        if (std::system(req.c_str()) != 0) return;
        m_port = FreeLoopbackPort();
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::string accept = "127.0.0.1:" + std::to_string(m_port);
        std::string cert = m_dir + "/cert.pem", key = m_dir + "/key.pem";
        const char* argv[] = {"openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(),
                              "-key", key.c_str(), "-www", nullptr};
        if (posix_spawnp(&m_pid, "openssl", &fa, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        m_out = out[0];
        // It prints ACCEPT once it listens.
        std::string seen;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_pid > 0 && seen.find("ACCEPT") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = read(m_out, buf, sizeof(buf));
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
        }
        m_ready = seen.find("ACCEPT") != std::string::npos;
    }
    ~TlsServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
        if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    bool Ready() const { return m_ready; }
    int Port() const { return m_port; }

private:
    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_ready = false;
};

TEST(ThreadedWinHttpClient, SelfSignedCertificateRefusedUnlessValidationIsOff)
{
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
    TlsServer server;
    ASSERT_TRUE(server.Ready());
    for (BOOL require : {-1, TRUE, FALSE}) {  // -1: left at the default
        SCOPED_TRACE(require);
        Handles h;
        CThreadedWinHttpClient c;
        c.SetUrl(Url("https", server.Port()));
        if (require != -1) c.SetRequireValidSslCertificates(require);
        Attach(c, h);
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(Get(c, h, u"/"));
        EXPECT_TRUE(c.IsHttpRequestFinished());
        if (require == FALSE) {
            EXPECT_EQ(c.GetResponseStatus(), 200u);
            EXPECT_NE(c.GetResponseContent().Find(u"s_server"), -1) << ToUtf8(c.GetResponseContent());
            EXPECT_EQ(h.dataReceived.Wait(0), WAIT_OBJECT_0);
        } else {
            EXPECT_EQ(c.GetResponseStatus(), 0u);
            EXPECT_TRUE(c.GetResponseContent().IsEmpty());
        }
    }
}

}  // namespace
