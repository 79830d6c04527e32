// CWSASocket as a datagram receiver: bound to a port, whole datagrams, the sender's address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "WSASocket.h"

namespace {

uint16_t LocalPort(const CWSASocket& s)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(s.GetSocket(), reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// Sends the datagrams from a socket bound to the address (127.0.0.x).
void SendFrom(uint32_t fromAddress, uint16_t port, const std::vector<std::string>& datagrams)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(fromAddress);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const std::string& d : datagrams)
        ASSERT_EQ(::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(d.size()));
    ::close(fd);
}

}  // namespace

TEST(CWSASocketDatagram, ReceivesWholeDatagramsSkipsEmptyOnesAndTellsTheSender)
{
    CWSASocket s;
    ASSERT_TRUE(s.Socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_TRUE(s.Bind(0, 0)) << s.GetLastError();
    // Bound already: the error the caller may ignore.
    EXPECT_FALSE(s.Bind(0, 0));
    EXPECT_EQ(s.GetLastError(), EINVAL);
    const uint16_t port = LocalPort(s);
    ASSERT_NE(port, 0);

    const std::string big(3760, 'B');
    SendFrom(0x7F000002, port, {"", big, "tail"});
    char buf[65536];
    DWORD from = 0;
    // The empty datagram is no closed connection: the next one comes whole.
    EXPECT_EQ(s.ReceiveFrom(buf, sizeof buf, from, 5000), static_cast<int>(big.size()));
    EXPECT_EQ(std::string(buf, big.size()), big);
    EXPECT_EQ(from, 0x7F000002u);
    int bWaited = 0;
    EXPECT_EQ(s.ReceiveWithTimeOut(buf, sizeof buf, bWaited, 0, 5000, 0), 4);
    EXPECT_EQ(s.ReceiveFrom(buf, sizeof buf, from, 0), 0);  // nothing more
    EXPECT_EQ(from, 0u);
    EXPECT_FALSE(s.IsPeerClosed());

    // The wake-up event ends a waiting receive.
    WSASetEvent(s.GetWSAEvent());
    EXPECT_EQ(s.ReceiveFrom(buf, sizeof buf, from, INFINITE), 0);
}

TEST(CWSASocketDatagram, ReceiveBufferReadsBackWhatTheSystemGranted)
{
    CWSASocket s;
    ASSERT_TRUE(s.Socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    const int wanted = 65536;
    ASSERT_TRUE(s.SetSockOpt(SO_RCVBUF_WS, &wanted, sizeof wanted));
    int granted = 0;
    int length = sizeof granted;
    ASSERT_TRUE(s.GetSockOpt(SO_RCVBUF_WS, &granted, &length));
    EXPECT_EQ(length, static_cast<int>(sizeof granted));
    EXPECT_GE(granted, wanted);  // the system counts its own overhead in
    int small = 0;
    int tooShort = 2;
    EXPECT_FALSE(s.GetSockOpt(SO_RCVBUF_WS, &small, &tooShort));
    EXPECT_FALSE(s.GetSockOpt(0x1234, &granted, &length));
    // The port of another socket is taken.
    ASSERT_TRUE(s.Bind(0x7F000001, 0));
    CWSASocket other;
    ASSERT_TRUE(other.Socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    EXPECT_FALSE(other.Bind(0x7F000001, LocalPort(s)));
    EXPECT_EQ(other.GetLastError(), EADDRINUSE);
}
