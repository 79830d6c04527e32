// The Fortis simulator's UDP streaming: start and stop requests over HTTP, datagrams on loopback.
#include <gtest/gtest.h>

#include "FortisUdpStream.h"
#include "ReceiverStreamPort.h"
#include "TsLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {
using namespace std::chrono_literals;

// A stream of n packets whose bytes tell their position.
std::string Packets(int n)
{
    std::string s;
    // Each packet is filled with its own index, so a lost, repeated or swapped packet shows up in
    // a comparison. The fill value repeats only after 256 packets, more than the tests here use.
    for (int i = 0; i < n; ++i) {
        std::string p(188, static_cast<char>(i));
        p[0] = 0x47;
        s += p;
    }
    return s;
}

// A UDP socket bound to a free loopback port, as the grabber's socket would be.
class UdpReceiver {
public:
    UdpReceiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The port stays zero, which makes the system choose a free one at bind; getsockname then
        // tells which. Datagrams that arrive before Next is called wait in the socket's buffer.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~UdpReceiver() { ::close(m_fd); }
    uint16_t Port() const { return m_port; }
    // The next datagram; nullopt when none comes within the bound.
    std::optional<std::string> Next(std::chrono::milliseconds bound = 10s)
    {
        pollfd p{m_fd, POLLIN, 0};
        // The bound turns a datagram that never comes into a failed assertion instead of a test
        // that hangs.
        if (::poll(&p, 1, static_cast<int>(bound.count())) != 1) return std::nullopt;
        // Larger than any UDP payload, so a datagram is not cut short and its size can be checked.
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<size_t>(n));
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// One HTTP exchange with the simulator: the whole reply.
std::string Get(uint16_t port, const std::string& target)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bounds each read, so a server that keeps the connection open without sending cannot block
    // the test for good.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // A failed connection gives an empty reply, which the checks on the reply's text then report.
    // Otherwise the reply is read until the server closes, with no need to parse a length.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + target + " HTTP/1.0\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return reply;
}

// The port comes last in the target so that a test can spoil it by appending characters.
std::string StartTarget(uint16_t port)
{
    // The client address names another host: the datagrams go to the loopback all the same.
    return "http://127.0.0.1/frql?cmd=start_streaming&sat_idx=2&svc_type=0&svc_idx=17&net_protocol=1"
           "&net_client_ip=%22192.0.2.7%22&net_client_port=" + std::to_string(port);
}

}  // namespace

TEST(FortisUdpStream, StartSendsTheStreamInDatagramsOfSevenPacketsToTheNamedPort)
{
    ReceiverSim sim(ReceiverSim::Family::Fortis);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // 143 packets make 20 datagrams of seven and one of three, 21 in all.
    const std::string stream = Packets(7 * 20 + 3);  // a short last datagram
    // No pacing and a single pass, so the sending ends by itself and the byte counts are exact.
    FortisUdpStream fortis(sim, {stream, 0, 1});
    UdpReceiver rx;

    const std::string reply = Get(sim.Port(), StartTarget(rx.Port()));
    EXPECT_EQ(reply, FortisUdpStream::StartReply(0));  // raw, without a status line
    EXPECT_NE(reply.find("streaming error=\"0\""), std::string::npos);
    std::string got;
    std::vector<size_t> sizes;
    // Counts bytes, not datagrams, so a wrong split still ends the loop and is then caught by the
    // size checks.
    while (got.size() < stream.size()) {
        const auto d = rx.Next();
        ASSERT_TRUE(d) << "after " << got.size() << " bytes";
        sizes.push_back(d->size());
        got += *d;
    }
    EXPECT_EQ(got, stream);
    ASSERT_EQ(sizes.size(), 21u);
    EXPECT_EQ(sizes.front(), 1316u);
    EXPECT_EQ(sizes.back(), 3u * 188u);
    EXPECT_TRUE(fortis.WaitForSendingEnded(10s));
    EXPECT_EQ(fortis.Sent(), stream);
    EXPECT_EQ(fortis.ClientPort(), rx.Port());

    // The sending has already ended here; the stop is still answered with the success reply and
    // counted.
    EXPECT_EQ(Get(sim.Port(), "/frql?cmd=stop_streaming"), FortisUdpStream::StartReply(0));
    EXPECT_EQ(fortis.Starts(), 1);
    EXPECT_EQ(fortis.Stops(), 1);
    sim.Stop();
}

TEST(FortisUdpStream, StopEndsAnEndlessStream)
{
    ReceiverSim sim(ReceiverSim::Family::Fortis);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // 70 packets are 13,160 bytes or 105,280 bits, so one pass takes about 53 ms at this rate. The
    // repeat count of 0 keeps it going until the stop request.
    FortisUdpStream fortis(sim, {Packets(70), 2000000, 0});
    UdpReceiver rx;
    ASSERT_NE(Get(sim.Port(), StartTarget(rx.Port())).find("error=\"0\""), std::string::npos);
    ASSERT_TRUE(rx.Next());
    // A zero timeout only asks for the present state: the stream must still be running.
    EXPECT_FALSE(fortis.WaitForSendingEnded(0ms));
    Get(sim.Port(), "/frql?cmd=stop_streaming");
    // Again no waiting: the sending must be over by the time the stop reply has been read.
    EXPECT_TRUE(fortis.WaitForSendingEnded(0ms)) << "the stop reply came before the sending ended";
    // Other requests still go to the routes.
    EXPECT_NE(Get(sim.Port(), "/frql?cmd=check_pin").find("<?xml"), std::string::npos);
    sim.Stop();
}

TEST(FortisUdpStream, RefusedOrMalformedStartSendsNothing)
{
    // The error field is the refusal the simulator is told to give, 0 for none. Only the first
    // case uses it, with a valid port; in the others the port is what is wrong, and error 2 is
    // expected. Appending 1 to 65535 gives 655351, and appending x to 4000 leaves a character that
    // is no digit.
    struct Case {
        const char* what;
        int error;
        std::string target;
        const char* answer;
    } cases[] = {
        {"refused", 1, StartTarget(40000), "streaming error=\"1\""},
        {"no port", 0, "/frql?cmd=start_streaming&sat_idx=2&svc_idx=17", "streaming error=\"2\""},
        {"port 0", 0, StartTarget(0), "streaming error=\"2\""},
        {"port too large", 0, StartTarget(65535) + "1", "streaming error=\"2\""},
        {"port with junk", 0, StartTarget(4000) + "x", "streaming error=\"2\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiverSim sim(ReceiverSim::Family::Fortis);
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        FortisUdpStream::Options options{Packets(14), 0, 1};
        options.error = c.error;
        FortisUdpStream fortis(sim, options);
        EXPECT_NE(Get(sim.Port(), c.target).find(c.answer), std::string::npos);
        // A refused start is counted too, so the counter tells of requests received, not of
        // streams begun.
        EXPECT_EQ(fortis.Starts(), 1);
        // Nothing was ever sent, and this state counts as ended without any wait.
        EXPECT_TRUE(fortis.WaitForSendingEnded(0ms));
        EXPECT_EQ(fortis.Sent(), "");
        sim.Stop();
    }
}

// Compares three continuous passes with the rounds TsLoop makes from the same file, so the UDP
// sender must shift clocks and counters exactly as the loop does.
TEST(FortisUdpStream, ContinuousRoundsPlayOnAsTheLoopMakesThem)
{
    ReceiverSim sim(ReceiverSim::Family::Fortis);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    const std::string fixture =
        ReceiverStreamPort::ReadFileBytes(std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/data/ts/pts_wrap.ts");
    ASSERT_FALSE(fixture.empty());
    FortisUdpStream::Options options{fixture, 0, 3};
    options.continuous = true;
    FortisUdpStream fortis(sim, options);
    // Its datagrams are not read: the comparison uses the sender's own record, so a full receive
    // buffer does not matter. The socket only provides a real port to send to.
    UdpReceiver rx;
    EXPECT_EQ(Get(sim.Port(), StartTarget(rx.Port())), FortisUdpStream::StartReply(0));
    ASSERT_TRUE(fortis.WaitForSendingEnded(std::chrono::seconds(20)));
    const TsLoop loop(fixture);
    const std::string rounds = loop.Round(fixture, 0) + loop.Round(fixture, 1) + loop.Round(fixture, 2);
    // Compared inside EXPECT_TRUE so that a failure prints the number of bytes sent and not the
    // binary streams themselves.
    EXPECT_TRUE(fortis.Sent() == rounds) << fortis.Sent().size() << " bytes sent";
    sim.Stop();
}
