#include <gtest/gtest.h>

#include "ReceiverPesPort.h"
#include "ReceiverStreamPort.h"
#include "TsLoop.h"

#include <chrono>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Family = ReceiverSim::Family;
using namespace std::chrono_literals;

// A little transport stream: packets of PIDs 0, 0x100, 0x101, 0x1FFF in turn, numbered.
std::string Stream(int packets)
{
    const unsigned pids[] = {0, 0x100, 0x101, 0x1FFF};
    std::string s;
    for (int i = 0; i < packets; ++i) {
        std::string p(188, static_cast<char>(i));
        const unsigned pid = pids[i % 4];
        p[0] = 0x47;
        p[1] = static_cast<char>(pid >> 8);
        p[2] = static_cast<char>(pid & 0xFF);
        p[3] = 0x10;
        s += p;
    }
    return s;
}

class Client {
public:
    explicit Client(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ~Client() { ::close(m_fd); }
    void Send(const std::string& s) { ASSERT_EQ(::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }
    // One receive, waiting up to the bound: what arrived in it, empty at the end or on time-out.
    std::string ReceiveOnce(std::chrono::milliseconds bound = 10s)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(bound.count())) <= 0) return {};
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    // Everything up to the end; `ended` tells whether the peer closed within the bound.
    std::string ReceiveAll(bool& ended, std::chrono::milliseconds bound = 10s)
    {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + bound;
        ended = false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
            char buf[65536];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ended = true;
                return out;
            }
            out.append(buf, static_cast<size_t>(n));
        }
    }

private:
    int m_fd = -1;
};

std::string Get(const std::string& path, const std::string& auth = "")
{
    return "GET /" + path + " HTTP/1.0\r\nUser-Agent: test\r\n" + (auth.empty() ? "" : "Authorization: Basic " + auth + "\r\n") +
           "\r\n";
}

const char kEnigmaHead[] =
    "HTTP/1.0 200 OK\r\nConnection: Close\r\nContent-Type: video/mpeg\r\nServer: streaming server\r\n\r\n";
}  // namespace

TEST(ReceiverStreamPort, Enigma2SendsHeadAndFirstBytesInOneSegmentThenTheStream)
{
    const std::string stream = Stream(40);
    ReceiverStreamPort::Options options{Family::Enigma2, stream, 8000, 1, 1000};  // the rest after a second
    ReceiverStreamPort port(options);
    ASSERT_TRUE(port.Start()) << port.LastError();
    Client c(port.Port());
    c.Send(Get("1:0:1:2B66:3F3:1:C00000:0:0:0:"));
    EXPECT_EQ(c.ReceiveOnce(), std::string(kEnigmaHead) + stream.substr(0, 1000));
    ASSERT_TRUE(port.WaitForRequests(1, 5s));
    EXPECT_EQ(port.Requests()[0].rfind("GET /1:0:1:2B66", 0), 0u);
    port.Stop();
}

TEST(ReceiverStreamPort, NeutrinoSendsOnlyTheListedPidsAndThePat)
{
    const std::string stream = Stream(40);
    ReceiverStreamPort port({Family::NeutrinoHD, stream, 0, 2});
    ASSERT_TRUE(port.Start());
    Client c(port.Port());
    c.Send(Get("0x100,101"));
    bool ended = false;
    const std::string reply = c.ReceiveAll(ended);
    EXPECT_TRUE(ended);
    const std::string head = "HTTP/1.1 200 OK\r\nServer: streamts (ts)\r\n\r\n";
    ASSERT_EQ(reply.rfind(head, 0), 0u);
    const std::string once = ReceiverStreamPort::FilterPIDs(stream, {0, 0x100, 0x101});
    EXPECT_EQ(once.size(), 30u * 188u);
    EXPECT_EQ(reply.substr(head.size()), once + once);
    EXPECT_EQ(port.SentStreams().at(0), once + once);
}

namespace {
// A packet of the PID whose payload is the text (after an adaptation field of `stuffing` bytes).
std::string PesPacket(unsigned pid, bool start, const std::string& payload, int stuffing = -1)
{
    std::string p(188, '\xFF');
    p[0] = 0x47;
    p[1] = static_cast<char>((start ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<char>(pid & 0xFF);
    p[3] = stuffing >= 0 ? 0x30 : 0x10;
    std::size_t at = 4;
    if (stuffing >= 0) {
        p[4] = static_cast<char>(stuffing);
        at = 5 + static_cast<std::size_t>(stuffing);
    }
    p.replace(at, 188 - at, payload + std::string(188 - at - payload.size(), '.'));
    return p;
}
}  // namespace

TEST(ReceiverPesPort, SendsThePesPacketsOfTheRequestedPidFromTheFirstStart)
{
    // 0x101: a packet before the first start (dropped), the start, one with an adaptation field
    const std::string stream = PesPacket(0x101, false, "before") + PesPacket(0x100, true, "video") +
                               PesPacket(0x101, true, "start") + PesPacket(0x100, false, "more video") +
                               PesPacket(0x101, false, "after", 20) + PesPacket(0x1FFF, false, "");
    ReceiverPesPort::Options options;
    options.stream = stream;
    ReceiverPesPort port(options);
    ASSERT_TRUE(port.Start()) << port.LastError();
    port.SetCredentials("root", "sat4pass");
    for (const std::string& request :
         {Get("101", "cm9vdDpzYXQ0cGFzcw=="),
          std::string("GET http://127.0.0.1:31339/101 HTTP/1.0\r\nAuthorization: Basic cm9vdDpzYXQ0cGFzcw==\r\n\r\n")}) {
        Client c(port.Port());
        c.Send(request);
        bool ended = false;
        const std::string reply = c.ReceiveAll(ended);
        EXPECT_TRUE(ended);
        EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\nServer: streamts (ps)\r\n\r\nstart" + std::string(179, '.') + "after" +
                             std::string(163 - 5, '.'));
    }
    const char* refused[][2] = {
        {"1ff", "HTTP/1.1 404 Not Found"},    // no such PID in the stream
        {"x101", "HTTP/1.1 400 Bad Request"}, // no hex PID
        {"", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& [path, status] : refused) {
        Client c(port.Port());
        c.Send(Get(path, "cm9vdDpzYXQ0cGFzcw=="));
        bool ended = false;
        const std::string reply = c.ReceiveAll(ended);
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), status) << path;
    }
    Client c(port.Port());
    c.Send(Get("101", "cm9vdDp3cm9uZw=="));
    bool ended = false;
    EXPECT_EQ(c.ReceiveAll(ended).rfind("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic", 0), 0u);
    EXPECT_TRUE(port.WaitForRequests(6, 5s));
}

TEST(ReceiverStreamPort, RefusalsAsTheServersAnswer)
{
    struct Case {
        Family family;
        std::string request;
        bool credentials;
        std::string prefix;
        std::string statusLine;
    } cases[] = {
        {Family::Enigma2, Get("1:0:1:"), true, "", "HTTP/1.0 401 Unauthorized"},
        {Family::Enigma2, Get("1:0:1:", "cm9vdDp3cm9uZw=="), true, "", "HTTP/1.0 401 Unauthorized"},
        {Family::Enigma2, Get("1:0:1:", "cm9vdDpzYXQ0cGFzcw=="), true, "1:0:19:", "HTTP/1.0 404 Not Found"},
        {Family::Enigma2, "NONSENSE\r\n\r\n", false, "", "HTTP/1.0 400 Bad Request"},
        {Family::NeutrinoSD, Get("0x100,xyz"), false, "", "HTTP/1.1 400 Bad Request"},
        {Family::NeutrinoSD, Get(""), false, "", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.request);
        ReceiverStreamPort::Options options{t.family, Stream(4)};
        options.acceptedPrefix = t.prefix;
        ReceiverStreamPort port(options);
        ASSERT_TRUE(port.Start());
        if (t.credentials) port.SetCredentials("root", "sat4pass");
        Client c(port.Port());
        c.Send(t.request);
        bool ended = false;
        const std::string reply = c.ReceiveAll(ended);
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), t.statusLine);
        EXPECT_EQ(reply.find("WWW-Authenticate: Basic") != std::string::npos, t.statusLine.find("401") != std::string::npos);
        EXPECT_TRUE(ended);
        EXPECT_EQ(port.SentStreams().at(0), "");
    }
}

TEST(ReceiverStreamPort, StallsOrDropsOnRequest)
{
    const std::string stream = Stream(40);
    {
        ReceiverStreamPort port({Family::Enigma2, stream, 0, 0});
        ASSERT_TRUE(port.Start());
        port.SetDropAfter(10 * 188 + 5);
        Client c(port.Port());
        c.Send(Get("x"));
        bool ended = false;
        const std::string reply = c.ReceiveAll(ended);
        EXPECT_TRUE(ended);
        EXPECT_EQ(reply, kEnigmaHead + stream.substr(0, 10 * 188 + 5));
    }
    {
        ReceiverStreamPort port({Family::Enigma2, stream, 0, 0});
        ASSERT_TRUE(port.Start());
        port.SetStallAfter(0);
        Client c(port.Port());
        c.Send(Get("x"));
        bool ended = false;
        EXPECT_EQ(c.ReceiveAll(ended, 300ms), kEnigmaHead);
        EXPECT_FALSE(ended);  // held open and silent
        const auto start = std::chrono::steady_clock::now();
        port.Stop();          // ends the held connection at once
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(c.ReceiveAll(ended, 5s), "");
        EXPECT_TRUE(ended);
    }
}

TEST(ReceiverStreamPort, ChannelsThatRunOnSendEveryRoundMovedOnAndFilteredAsAsked)
{
    // The stream goes out as it is made, a piece at a time: every round, moved on by the loop,
    // and for a Neutrino only the asked PIDs, cut into the same pieces as ever.
    const std::string fixture =
        ReceiverStreamPort::ReadFileBytes(std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/data/ts/pts_wrap.ts");
    ASSERT_FALSE(fixture.empty());
    const TsLoop loop(fixture);
    const std::string rounds = loop.Round(fixture, 0) + loop.Round(fixture, 1) + loop.Round(fixture, 2);
    const struct {
        Family family;
        std::string path;
        std::string expected;
    } cases[] = {
        {Family::Enigma2, "1:0:1:2B66:3F3:1:C00000:0:0:0:", rounds},
        {Family::NeutrinoHD, "0x100", ReceiverStreamPort::FilterPIDs(rounds, {0x100, 0})},
    };
    for (const auto& c : cases) {
        ReceiverStreamPort::Options options{c.family, fixture, 0, 3, 1000};
        options.continuous = true;
        ReceiverStreamPort port(options);
        ASSERT_TRUE(port.Start()) << port.LastError();
        Client client(port.Port());
        client.Send(Get(c.path));
        bool ended = false;
        const std::string reply = client.ReceiveAll(ended, 30s);
        EXPECT_TRUE(ended);
        const std::size_t body = reply.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_TRUE(reply.substr(body + 4) == c.expected) << reply.size() - body - 4 << " of " << c.expected.size();
        EXPECT_TRUE(port.SentStreams().at(0) == c.expected);
        port.Stop();
    }
}
