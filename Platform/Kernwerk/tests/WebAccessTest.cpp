/*
 * Runs the web client against servers on the loopback interface, so that replies, redirects,
 * faults and delays are under the test's control. The fixture starts a ReceiverSim that answers
 * with prepared replies; the two small servers here cover what needs the raw request or a body
 * without end. Get and Post return 1 for success while GetWebFile returns 200; another HTTP status
 * comes back as itself, and other failures as WEB_ERROR codes. On several failures the text
 * argument must hold a reason, so tests check it as well as the code.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "Convert.h"
#include "LoopbackServer.h"
#include "ReceiverSim.h"
#include "TestEnv.h"
#include "WebAccess.h"

namespace {
// Answers with a status line at once, then one body byte every 100 ms, for ever.
class TrickleServer : public LoopbackServer {
public:
    TrickleServer()
    {
        std::string error;
        // A constructor has no return value, so the outcome is kept for Ok(), which a test should
        // check before it uses the port.
        m_ok = Listen(0, error);
    }
    // Closing is not left to the base destructor, because by then the Serve override is no longer
    // part of the object.
    ~TrickleServer() override { Close(); }
    bool Ok() const { return m_ok; }
    uint16_t Port() const { return BoundPort(); }

protected:
    void Serve(int fd, std::size_t) override
    {
        // Without a Content-Length the body ends when the connection does, so the client cannot
        // tell that more bytes are pointless to wait for.
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
        if (!SendAll(fd, head.data(), head.size())) return;
        while (!WaitStop(std::chrono::milliseconds(100)))
            if (!SendAll(fd, "x", 1)) return;
    }

private:
    bool m_ok = false;
};

// Answers every request with the request itself (head and body) as the body.
class EchoServer : public LoopbackServer {
public:
    EchoServer()
    {
        std::string error;
        m_ok = Listen(0, error);
    }
    ~EchoServer() override { Close(); }
    bool Ok() const { return m_ok; }
    uint16_t Port() const { return BoundPort(); }

protected:
    // Collects the request until the head and the announced body are complete, then sends it back.
    // For the form "k=ä" the body is 4 bytes in UTF-8, so reading stops at head + 4 + 4 bytes,
    // where the first 4 is the blank line's "\r\n\r\n".
    void Serve(int fd, std::size_t) override
    {
        std::string request;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            const size_t head = request.find("\r\n\r\n");
            if (head != std::string::npos) {
                const size_t at = request.find("Content-Length: ");
                // 16 is the length of "Content-Length: ". stoul stops at the first character that
                // is no digit, so the rest of the request does no harm. A request without the
                // header counts as having no body.
                const size_t length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
                if (request.size() >= head + 4 + length) break;
            }
            // An event on WakeFd ends the wait without a reply, so an unfinished request does not
            // hold up the server's end.
            pollfd p[2] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
            if (std::chrono::steady_clock::now() > until || poll(p, 2, 100) < 0 || p[1].revents) return;
            char buf[1024];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n == 0) return;
            if (n > 0) request.append(buf, static_cast<size_t>(n));
        }
        const std::string reply =
            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(request.size()) + "\r\n\r\n" + request;
        SendAll(fd, reply.data(), reply.size());
    }

private:
    bool m_ok = false;
};

class WebAccessTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.Start(0)) << m_sim.LastError(); }
    CString Url(const char* path) const
    {
        return CString(TextConv::FromUtf8("http://127.0.0.1:" + std::to_string(m_sim.Port()) + path).c_str());
    }
    ReceiverSim m_sim{ReceiverSim::Family::Enigma2};
    CWebAccess m_web{nullptr, 1, 0, nullptr, nullptr, 0, 1000};
};
}  // namespace

TEST_F(WebAccessTest, PageAndFormPost)
{
    // C3 B6 is the UTF-8 form of ö, so the comparison below also proves that the page is decoded
    // and not copied byte by byte.
    m_sim.SetReply("/listing", {200, "text/html; charset=UTF-8", "<a>QanvisNG_x86_3.9.msi</a> K\xC3\xB6ln"});
    CString text;
    ASSERT_EQ(m_web.Get(Url("/listing"), text), 1);
    EXPECT_EQ(text, CString(u"<a>QanvisNG_x86_3.9.msi</a> K\u00F6ln"));

    EchoServer echo;
    ASSERT_TRUE(echo.Ok());
    const CString counter(
        TextConv::FromUtf8("http://127.0.0.1:" + std::to_string(echo.Port()) + "/increment.php?dir=News/&file=a")
            .c_str());
    ASSERT_EQ(m_web.Post(counter, u"k=\u00E4", text), 1);
    // Position 0 means the echoed text starts with this request line: the slash and the ampersand
    // in the query went out unescaped.
    EXPECT_EQ(text.Find(u"POST /increment.php?dir=News/&file=a HTTP/1.1"), 0);
    EXPECT_NE(text.Find(u"Content-Type: application/x-www-form-urlencoded"), -1);
    EXPECT_EQ(text.Right(3), CString(u"k=\u00E4"));  // UTF-8 on the wire, decoded back
    // An empty form must still announce its length.
    ASSERT_EQ(m_web.Post(counter, u"", text), 1);
    EXPECT_NE(text.Find(u"Content-Length: 0"), -1);
}

TEST_F(WebAccessTest, StatusOtherThan200IsNoSuccess)
{
    m_sim.SetReply("/missing", {404, "text/html", "<h1>gone</h1>"});
    CString text = u"old";
    EXPECT_EQ(m_web.Get(Url("/missing"), text), 404);
    TempDir dir;
    const CString folder(TextConv::FromUtf8(dir.path()).c_str());
    EXPECT_EQ(m_web.GetWebFile(Url("/missing"), folder, nullptr, nullptr, nullptr), 404);
    // The body of the error page must not be left behind as if it were the download.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(WebAccessTest, OnlyWebAddressesEvenAfterARedirect)
{
    TempDir dir;
    // The file really exists, so a client that followed the redirect would return its content and
    // fail the checks below.
    WriteFile(dir.path() + "/secret", "local file");
    const std::string location = "file://" + dir.path() + "/secret";
    m_sim.SetReply("/moved", {0, "", "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n"});
    CString text;
    EXPECT_EQ(m_web.Get(Url("/moved"), text), CWebAccess::WEB_ERROR_ADDRESS);
    EXPECT_EQ(text.Find(u"local file"), -1);
    EXPECT_FALSE(text.IsEmpty());  // the reason, never an empty "success"

    for (const char16_t* address : {u"file:///etc/passwd", u"ftp://127.0.0.1/x", u"127.0.0.1/x", u"", u"gopher://a"})
        EXPECT_EQ(m_web.Get(address, text), CWebAccess::WEB_ERROR_ADDRESS) << TextConv::ToUtf8(address);

    // a redirect to another web address is followed
    m_sim.SetReply("/old", {0, "", "HTTP/1.0 301 Moved\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n"});
    m_sim.SetReply("/new", {200, "text/plain", "here"});
    // The Location holds a path without a host, so it has to be resolved against the address first
    // asked for.
    ASSERT_EQ(m_web.Get(Url("/old"), text), 1);
    EXPECT_EQ(text, CString(u"here"));
}

TEST_F(WebAccessTest, OversizeReplyIsRefused)
{
    m_sim.SetReply("/big", {200, "application/octet-stream", "x"});
    ReceiverSim::Fault fault;
    fault.kind = ReceiverSim::FaultKind::Oversize;
    fault.path = "/big";
    // Must stay above the client's limit for text replies and for downloads, since both are
    // expected to refuse it; raise it if either limit grows.
    fault.mebibytes = 9;
    m_sim.SetFault(fault);
    CString text;
    EXPECT_EQ(m_web.Get(Url("/big"), text), CWebAccess::WEB_ERROR_TOO_LARGE);
    TempDir dir;
    const CString folder(TextConv::FromUtf8(dir.path()).c_str());
    EXPECT_EQ(m_web.GetWebFile(Url("/big"), folder, nullptr, nullptr, nullptr), CWebAccess::WEB_ERROR_TOO_LARGE);
    // Not even a partial file may remain after the refusal.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(WebAccessTest, BrokenOffReplyIsAFailure)
{
    m_sim.SetReply("/cut", {200, "text/plain", std::string(4000, 'a')});
    ReceiverSim::Fault fault;
    fault.kind = ReceiverSim::FaultKind::CloseWithoutReply;
    fault.path = "/cut";
    m_sim.SetFault(fault);
    CString text;
    const int result = m_web.Get(Url("/cut"), text);
    // Success and HTTP statuses are positive, so the sign alone marks a failure of the transfer;
    // which code it is stays open.
    EXPECT_LT(result, 0);
    EXPECT_FALSE(text.IsEmpty());
}

TEST_F(WebAccessTest, FileDownloadReportsProgressAndReplacesTheFile)
{
    const std::string body(300000, 'p');
    m_sim.SetReply("/News/Report 2026.pdf", {200, "application/pdf", body});
    TempDir dir;
    // The local name keeps the %20 of the address, so this older file stands exactly where the
    // download must go.
    WriteFile(dir.path() + "/Report%202026.pdf", "older");
    struct Seen {
        int calls = 0;
        WORD last = 0;
        DWORD total = 0;
    } seen;
    // The unary plus turns the lambda into a plain function pointer. It can capture nothing, so
    // the counters travel through the context argument.
    auto progress = +[](WORD percent, DWORD total, DWORD, void* context) {
        auto* s = static_cast<Seen*>(context);
        ++s->calls;
        s->last = percent;
        s->total = total;
    };
    const CString folder(TextConv::FromUtf8(dir.path()).c_str());
    ASSERT_EQ(m_web.GetWebFile(Url("/News/Report%202026.pdf"), folder, nullptr, progress, &seen), 200);
    EXPECT_EQ(ReadFile(dir.path() + "/Report%202026.pdf"), body);
    // The number of calls depends on how the data arrives in pieces, so no exact count is
    // expected.
    EXPECT_GT(seen.calls, 0);
    EXPECT_EQ(seen.last, 100);
    EXPECT_EQ(seen.total, body.size());
    // an address that names no file is refused before anything is asked
    EXPECT_EQ(m_web.GetWebFile(Url("/"), folder, nullptr, nullptr, nullptr), CWebAccess::WEB_ERROR_ADDRESS);
    // Taken as a file name, the last part ".." would lead out of the target folder.
    EXPECT_EQ(m_web.GetWebFile(Url("/a/.."), folder, nullptr, nullptr, nullptr), CWebAccess::WEB_ERROR_ADDRESS);
}

TEST_F(WebAccessTest, TrickleEndsAtTheOverallTimeOut)
{
    TrickleServer server;
    ASSERT_TRUE(server.Ok());
    CWebAccess web(nullptr, 1, 0, nullptr, nullptr, 0, 1000);
    // The server sends a byte about every 100 ms, so the connection is not idle for long and a
    // limit on silence alone might not end it. The limit on the whole transfer must, after some
    // seven bytes.
    web.SetTotalTimeout(700);
    CString text;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        web.Get(CString(TextConv::FromUtf8("http://127.0.0.1:" + std::to_string(server.Port()) + "/slow").c_str()),
                text),
        CWebAccess::WEB_ERROR_TIMEOUT);
    // Far more than 700 ms, to leave room for a slow machine while still proving that the call
    // ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(WebAccessTest, NoServerIsAConnectFailure)
{
    // a port that was just free: nothing listens there
    uint16_t port = 0;
    {
        // The probe's destructor closes the port at the end of this block, before the client tries
        // it.
        TrickleServer probe;
        port = probe.Port();
    }
    CWebAccess web(nullptr, 1, 0, nullptr, nullptr, 0, 1000);
    CString text;
    EXPECT_EQ(web.Get(CString(TextConv::FromUtf8("http://127.0.0.1:" + std::to_string(port) + "/").c_str()), text),
              CWebAccess::WEB_ERROR_CONNECT);
    EXPECT_FALSE(text.IsEmpty());
}
