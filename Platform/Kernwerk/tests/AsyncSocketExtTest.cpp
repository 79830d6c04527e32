/*
 * Opens real loopback sockets to check that a nonzero event mask makes a socket non-blocking, that
 * a failed bind leaves its reason in the last error, and that this error is kept per thread.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <thread>

#include "AsyncSocketExt.h"

TEST(CAsyncSocketExt, EventSocketsDoNotBlock)
{
    CAsyncSocketExt withEvents, plain;
    ASSERT_TRUE(withEvents.Socket(SOCK_STREAM, FD_READ | FD_CLOSE, 0, AF_INET));
    ASSERT_TRUE(plain.Socket(SOCK_STREAM, 0, 0, AF_INET));
    EXPECT_NE(::fcntl(withEvents.m_hSocket, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(plain.m_hSocket, F_GETFL) & O_NONBLOCK, 0);
    plain.Close();
    EXPECT_FALSE(plain.IsOpen());
}

TEST(CAsyncSocketExt, CreateBindsOrReportsTheError)
{
    CAsyncSocketExt s;
    EXPECT_TRUE(s.Create(0, SOCK_DGRAM, FD_READ, u"127.0.0.1"));
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ASSERT_EQ(::getsockname(s.m_hSocket, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    EXPECT_EQ(ntohl(sa.sin_addr.s_addr), 0x7F000001u);
    // Port 0 lets the system pick a free port, so the test never depends on a fixed one.
    EXPECT_NE(sa.sin_port, 0);

    // the same port again is taken
    CAsyncSocketExt second;
    EXPECT_FALSE(second.Create(ntohs(sa.sin_port), SOCK_DGRAM, FD_READ, u"127.0.0.1"));
    EXPECT_EQ(WSAGetLastError(), EADDRINUSE);
    EXPECT_FALSE(second.IsOpen());
    // 70000 exceeds 16 bits and must be refused, not wrapped to 4464.
    EXPECT_FALSE(second.Create(70000, SOCK_DGRAM, FD_READ, nullptr));
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST(CAsyncSocketExt, LastErrorBelongsToTheThread)
{
    // A new thread must start at 0 and leave this value alone.
    WSASetLastError(10022);
    int other = -1;
    std::thread t([&] { other = WSAGetLastError(); });
    t.join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(WSAGetLastError(), 10022);
}
