#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CircularBuffer.h"
#include "CircularSocket.h"
#include "Signal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kLoopback = 0x7F000001;

long long MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A TCP server on 127.0.0.1 (free port) that hands every accepted connection to the test's
// handler on a thread of its own.
class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;
    explicit LoopbackServer(Handler handler, int backlog = 16, bool accept = true) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listen, backlog) != 0)
            return;
        socklen_t len = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        if (::pipe(m_wake) != 0) return;
        if (accept) m_accept = std::thread([this] { AcceptLoop(); });
    }
    ~LoopbackServer()
    {
        m_stop = true;
        if (m_wake[1] >= 0) ::close(m_wake[1]);
        if (m_accept.joinable()) m_accept.join();
        for (auto& t : m_threads) t.join();
        ::close(m_listen);
        if (m_wake[0] >= 0) ::close(m_wake[0]);
    }
    int Port() const { return m_port; }
    // Readable once the server stops: handlers that wait poll it.
    int StopFd() const { return m_wake[0]; }

private:
    void AcceptLoop()
    {
        for (;;) {
            pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) continue;
            if (p[1].revents) return;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            m_threads.emplace_back([this, fd] {
                m_handler(fd);
                ::close(fd);
            });
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_accept;
    std::vector<std::thread> m_threads;
};

std::string RecvUntil(int fd, const std::string& end)
{
    std::string got;
    char buf[4096];
    while (got.find(end) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

void SendAll(int fd, const std::string& s)
{
    size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

// Waits until the server stops or the peer goes away.
void HoldOpen(int fd, int stopFd)
{
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    char buf[256];
    while (::poll(p, 2, -1) >= 0) {
        if (p[1].revents) return;
        if (p[0].revents && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
}

std::string Drain(CCircularBuffer& ring)
{
    std::string s(ring.Remain(), '\0');
    if (!s.empty()) ring.Read(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

struct Signals {
    CSignal data{FALSE, FALSE};
    CSignal quit{FALSE, TRUE};
    CSignal closed{FALSE, TRUE};
};

TEST(CircularSocket, OpensByAddressOrNameAndKnowsItsPeer)
{
    LoopbackServer server([](int fd) { RecvUntil(fd, "x"); });
    CCircularBuffer ring(WAIT_DELAY_CIRCULAR_BUFFER, TRUE);
    ring.Initialize(4096, 4096, 4096);
    Signals s;
    for (int form = 0; form < 2; ++form) {
        CCircularSocket sock(nullptr, &ring, s.data, s.quit, s.closed, 1, 2000, 2000);
        ASSERT_TRUE(form == 0 ? sock.OpenSocket(kLoopback, server.Port())
                              : sock.OpenSocket(u"127.0.0.1", server.Port(), 2000));
        CString addr;
        UINT port = 0;
        ASSERT_TRUE(sock.GetPeerName(addr, port));
        EXPECT_EQ(addr, CString(u"127.0.0.1"));
        EXPECT_EQ(port, static_cast<UINT>(server.Port()));
        EXPECT_TRUE(sock.SetBlockingMode(FALSE));
        EXPECT_FALSE(sock.IsBlockingMode());
        EXPECT_TRUE(sock.SendData(reinterpret_cast<const BYTE*>("x"), 1));
        sock.Close();
        EXPECT_FALSE(sock.GetPeerName(addr, port));
    }
}

TEST(CircularSocket, RefusedEmptyAndUnresolvableTargetsFail)
{
    int port = 0;
    {
        LoopbackServer gone([](int) {});
        port = gone.Port();
    }
    CCircularBuffer ring;
    ring.Initialize(4096, 4096, 4096);
    Signals s;
    CCircularSocket sock(nullptr, &ring, s.data, s.quit, s.closed, 1, 2000, 2000);
    const auto t0 = Clock::now();
    EXPECT_FALSE(sock.OpenSocket(kLoopback, port));
    EXPECT_LT(MsSince(t0), 1500);
    EXPECT_FALSE(sock.IsOpen());
    EXPECT_FALSE(sock.OpenSocket(static_cast<DWORD>(0), port));
    EXPECT_FALSE(sock.OpenSocket(u"", port, 500));
    EXPECT_FALSE(sock.OpenSocket(static_cast<LPCTSTR>(nullptr), port, 500));
    EXPECT_FALSE(sock.OpenSocket(kLoopback, 0));
    EXPECT_FALSE(sock.StartReading(nullptr));
    EXPECT_FALSE(sock.SendData(reinterpret_cast<const BYTE*>("x"), 1));
}

// A listener that never accepts and has a backlog of one: once it is full the kernel drops
// further handshakes, so a connect can only end by its time-out.
TEST(CircularSocket, ConnectEndsAtItsTimeout)
{
    LoopbackServer server([](int) {}, 0, false);
    std::vector<std::unique_ptr<CCircularSocket>> held;
    CCircularBuffer ring;
    Signals s;
    bool timedOut = false;
    for (int i = 0; i < 6 && !timedOut; ++i) {
        auto sock = std::make_unique<CCircularSocket>(nullptr, &ring, s.data, s.quit, s.closed, 1, 300, 300);
        const auto t0 = Clock::now();
        if (sock->OpenSocket(kLoopback, server.Port(), 300)) {
            held.push_back(std::move(sock));
            continue;
        }
        const long long ms = MsSince(t0);
        EXPECT_GE(ms, 250);
        EXPECT_LT(ms, 2000);
        timedOut = true;
    }
    EXPECT_TRUE(timedOut);
}

TEST(CircularSocket, ReaderCopiesTheReplyAndSignalsEachPieceAndTheClose)
{
    std::string reply;
    for (int i = 0; i < 300000; ++i) reply.push_back(static_cast<char>('a' + i % 26));
    std::string request;
    LoopbackServer server([&](int fd) {
        request = RecvUntil(fd, "\r\n\r\n");
        SendAll(fd, reply.substr(0, 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SendAll(fd, reply.substr(1000));
    });
    // A growing ring smaller than the reply collects all of it.
    CCircularBuffer ring(WAIT_DELAY_CIRCULAR_BUFFER, TRUE);
    ring.Initialize(16384, 16384, 16384);
    Signals s;
    CCircularSocket sock(nullptr, &ring, s.data, s.quit, s.closed, CIRCULAR_SOCKET_SIGNAL_PEER_CLOSE, 2000, 5000);
    ASSERT_TRUE(sock.OpenSocket(kLoopback, server.Port()));
    ASSERT_TRUE(sock.SetBlockingMode(FALSE));
    const std::string req = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(sock.SendData(reinterpret_cast<const BYTE*>(req.data()), static_cast<DWORD>(req.size())));
    ASSERT_TRUE(sock.StartReading(s.quit));
    EXPECT_FALSE(sock.StartReading(s.quit));  // one reader at a time
    EXPECT_EQ(s.data.Wait(5000), WAIT_OBJECT_0);
    ASSERT_EQ(s.closed.Wait(5000), WAIT_OBJECT_0);
    EXPECT_TRUE(sock.IsPeerClosed());
    EXPECT_FALSE(sock.StopReading(FALSE));  // already ended
    EXPECT_EQ(request, req);
    EXPECT_EQ(Drain(ring), reply);
}

TEST(CircularSocket, BackPressureOfAFixedRingLosesNothing)
{
    constexpr size_t kTotal = 3u * 1024u * 1024u;
    LoopbackServer server([&](int fd) {
        std::string chunk(65536, '\0');
        for (size_t sent = 0; sent < kTotal; sent += chunk.size()) {
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((sent + i) * 7 % 251);
            SendAll(fd, chunk);
        }
    });
    CCircularBuffer ring(8192, 8192, 8192, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
    Signals s;
    CCircularSocket sock(nullptr, &ring, s.data, s.quit, s.closed, 1, 2000, 5000);
    ASSERT_TRUE(sock.OpenSocket(kLoopback, server.Port()));
    ASSERT_TRUE(sock.StartReading(nullptr));
    size_t got = 0, wrong = 0;
    std::vector<BYTE> buf(5000);
    while (got < kTotal) {
        const DWORD n = static_cast<DWORD>(std::min<size_t>(buf.size(), kTotal - got));
        ASSERT_TRUE(ring.Read(buf.data(), n));
        for (DWORD i = 0; i < n; ++i)
            if (buf[i] != static_cast<BYTE>((got + i) * 7 % 251)) ++wrong;
        got += n;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(s.closed.Wait(5000), WAIT_OBJECT_0);
}

TEST(CircularSocket, IdlePeerEndsTheReaderAfterTheReceiveTimeout)
{
    for (int mode : {CIRCULAR_SOCKET_SIGNAL_PEER_CLOSE, CIRCULAR_SOCKET_SIGNAL_READER_END}) {
        SCOPED_TRACE(mode);
        LoopbackServer idle([&](int fd) { HoldOpen(fd, idle.StopFd()); });
        CCircularBuffer ring;
        ring.Initialize(4096, 4096, 4096);
        Signals s;
        CCircularSocket sock(nullptr, &ring, s.data, s.quit, s.closed, mode, 2000, 10000);
        ASSERT_TRUE(sock.OpenSocket(kLoopback, idle.Port()));
        sock.SetReceiveTimeout(300);
        const auto t0 = Clock::now();
        ASSERT_TRUE(sock.StartReading(nullptr));
        while (sock.IsReading() && MsSince(t0) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const long long ms = MsSince(t0);
        EXPECT_GE(ms, 250);
        EXPECT_LT(ms, 3000);
        EXPECT_FALSE(sock.IsPeerClosed());
        // The reader marks itself ended before it signals; joining it makes the signal settled.
        sock.StopReading(FALSE);
        EXPECT_EQ(s.closed.Wait(0), mode == CIRCULAR_SOCKET_SIGNAL_READER_END ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    }
}

TEST(CircularSocket, QuitFromAnotherThreadAndStopEndTheReaderAtOnce)
{
    std::atomic<bool> flood{false};
    LoopbackServer server([&](int fd) {
        if (flood) {
            std::string chunk(65536, 'z');
            while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            }
        } else {
            HoldOpen(fd, server.StopFd());
        }
    });
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        flood = way == 2;
        CCircularBuffer ring;
        ring.Initialize(4096, 4096, 4096);  // a fixed ring: the flood blocks the reader in it
        Signals s;
        CSignal globalQuit(FALSE, TRUE);
        CCircularSocket sock(nullptr, &ring, s.data, globalQuit, s.closed, 1, 2000, 30000);
        ASSERT_TRUE(sock.OpenSocket(kLoopback, server.Port()));
        ASSERT_TRUE(sock.StartReading(s.quit));
        if (way == 2) {
            // the reader now waits inside the full ring
            for (int i = 0; i < 500 && ring.GetFree() != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(ring.GetFree(), 0u);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto t0 = Clock::now();
        if (way == 0) {
            std::thread([&] { s.quit.Set(); }).join();
        } else if (way == 1) {
            std::thread([&] { globalQuit.Set(); }).join();
        } else {
            EXPECT_TRUE(sock.StopReading(TRUE));
            EXPECT_EQ(ring.Remain(), 0u);
        }
        EXPECT_EQ(s.closed.Wait(2000), WAIT_OBJECT_0);
        EXPECT_LT(MsSince(t0), 1000);
        EXPECT_FALSE(sock.IsReading());
    }
}

// The reader watches its quit signals without consuming them: an auto-reset quit set by another
// thread must end it in every round.
TEST(CircularSocket, AutoResetQuitEndsTheReaderEveryTime)
{
    LoopbackServer server([&](int fd) { HoldOpen(fd, server.StopFd()); });
    CCircularBuffer ring;
    ring.Initialize(4096, 4096, 4096);
    CSignal data(FALSE, FALSE), closed(FALSE, FALSE), quit(FALSE, FALSE), globalQuit(FALSE, FALSE);
    CCircularSocket sock(nullptr, &ring, data, globalQuit, closed, CIRCULAR_SOCKET_SIGNAL_READER_END, 2000, 60000);
    ASSERT_TRUE(sock.OpenSocket(kLoopback, server.Port()));
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        quit.Reset();
        globalQuit.Reset();
        ASSERT_TRUE(sock.StartReading(quit));
        std::this_thread::sleep_for(std::chrono::microseconds(round % 5 * 100));
        std::thread([&] { SetSignal(round % 2 ? globalQuit : quit); }).join();
        ASSERT_EQ(closed.Wait(3000), WAIT_OBJECT_0) << "quit of round " << round << " lost";
        EXPECT_FALSE(sock.IsReading());
    }
}

// A peer that takes nothing: SendData gives up after its time-out without progress, or at once
// when the global quit signal is set while it waits.
TEST(CircularSocket, SendDataToAPeerThatDoesNotReadEndsAtTimeOutOrQuit)
{
    CSignal release(FALSE, TRUE);
    LoopbackServer server([&](int) { release.Wait(60000); });  // never reads; closing resets
    const std::string block(64u << 20, 's');                   // far more than the socket buffers hold
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "time-out" : "quit");
        CCircularBuffer ring;
        Signals s;
        CSignal globalQuit(FALSE, FALSE);
        // way 1: no time-out at all, only the quit ends the wait
        CCircularSocket sock(nullptr, &ring, s.data, globalQuit, s.closed, 1, 2000, way == 0 ? 500 : INFINITE);
        ASSERT_TRUE(sock.OpenSocket(kLoopback, server.Port()));
        const auto t0 = Clock::now();
        auto sent = std::async(std::launch::async, [&] {
            return sock.SendData(reinterpret_cast<const BYTE*>(block.data()), static_cast<DWORD>(block.size()));
        });
        if (way == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::thread([&] { SetSignal(globalQuit); }).join();
        }
        const bool ended = sent.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
        if (!ended) release.Set();  // the peer goes, so the blocked send ends and the test can finish
        ASSERT_TRUE(ended) << "SendData did not end";
        EXPECT_FALSE(sent.get());
        if (way == 0) EXPECT_GE(MsSince(t0), 400);
    }
    release.Set();
}

// A reader that waits in a full ring ends when a quit signal is set, without StopReading.
TEST(CircularSocket, QuitEndsAReaderWaitingInAFullRing)
{
    LoopbackServer server([&](int fd) {
        std::string chunk(65536, 'z');
        while (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "quit" : "global quit");
        CCircularBuffer ring;
        ring.Initialize(4096, 4096, 4096);
        CSignal data(FALSE, FALSE), closed(FALSE, TRUE), quit(FALSE, FALSE), globalQuit(FALSE, FALSE);
        CCircularSocket sock(nullptr, &ring, data, globalQuit, closed, CIRCULAR_SOCKET_SIGNAL_READER_END, 2000, 60000);
        ASSERT_TRUE(sock.OpenSocket(kLoopback, server.Port()));
        ASSERT_TRUE(sock.StartReading(quit));
        for (int i = 0; i < 500 && ring.GetWaitingCalls() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(ring.GetFree(), 0u);
        std::thread([&] { SetSignal(way == 0 ? quit : globalQuit); }).join();
        EXPECT_EQ(closed.Wait(5000), WAIT_OBJECT_0) << "the reader stayed in the ring";
        EXPECT_EQ(ring.Remain(), 4096u) << "what was read stays for the owner";
    }
}

// Keeps SIGPIPE pending on this thread instead of ending the program, so that a test can see
// whether a send raised it; takes a pending one away again before the old mask comes back.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        m_blocked = ::pthread_sigmask(SIG_BLOCK, &m_set, &m_old) == 0;
    }
    ~SigpipeHeld()
    {
        const timespec now{};
        while (::sigtimedwait(&m_set, nullptr, &now) == SIGPIPE) {
        }
        if (m_blocked) ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    bool Blocked() const { return m_blocked; }
    bool Pending() const
    {
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }

private:
    sigset_t m_set{}, m_old{};
    bool m_blocked = false;
};

// Without MSG_NOSIGNAL a send to a reset connection would end this program with SIGPIPE.
TEST(CircularSocket, SendingToAResetConnectionFailsWithoutSigpipe)
{
    // The server resets the connection once the open has completed and the first bytes arrived.
    LoopbackServer server([](int fd) {
        RecvUntil(fd, "x");
        linger l{1, 0};  // close with a reset
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    });
    SigpipeHeld sigpipe;
    ASSERT_TRUE(sigpipe.Blocked());
    CCircularBuffer ring;
    Signals s;
    CCircularSocket sock(nullptr, &ring, s.data, s.quit, s.closed, 1, 2000, 2000);
    ASSERT_TRUE(sock.OpenSocket(kLoopback, server.Port()));
    ASSERT_TRUE(sock.SendData(reinterpret_cast<const BYTE*>("x"), 1));
    // the reset has arrived when the socket reports an error or a hang-up
    pollfd p{static_cast<int>(sock.GetSocket()), 0, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "no reset arrived";
    ASSERT_NE(p.revents & (POLLERR | POLLHUP), 0);
    std::string block(65536, 'y');
    EXPECT_FALSE(sock.SendData(reinterpret_cast<const BYTE*>(block.data()), static_cast<DWORD>(block.size())));
    // after the reset has been reported, the socket counts as broken: EPIPE from now on
    EXPECT_FALSE(sock.SendData(reinterpret_cast<const BYTE*>(block.data()), 10));
    EXPECT_FALSE(sock.SendData(reinterpret_cast<const BYTE*>(block.data()), 10));
    EXPECT_FALSE(sigpipe.Pending()) << "a send raised SIGPIPE";
}

}  // namespace
