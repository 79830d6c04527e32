/*
 * Runs a TCP server on the loopback address, with one accept thread and one thread per connection.
 * Listen opens the socket and a wake pipe, then AcceptLoop hands each accepted socket to Serve.
 * Close makes the pipe readable for good, so the polls in AcceptLoop, SendAll, HoldSilent and the
 * timed waits return and the threads can be joined. The descriptors are closed after those joins,
 * because the threads still poll them.
 */
#include "LoopbackServer.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// done is set as the thread's last step, after its socket is closed, so AcceptLoop can join a
// finished connection with next to no wait.
struct LoopbackServer::Connection
{
    std::thread thread;
    std::atomic<bool> done{false};
};

LoopbackServer::LoopbackServer() = default;

LoopbackServer::~LoopbackServer()
{
    Close();
}

bool LoopbackServer::Listen(uint16_t port, std::string& error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // getsockname reads back the bound port, which is how port 0 turns into the number the system
    // picked.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // The members are set once both the socket and the pipe exist, so a failure above leaves
    // m_listenFd at -1 and Close returns at once. The thread starts last because AcceptLoop reads
    // them.
    m_listenFd = fd;
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread(&LoopbackServer::AcceptLoop, this);
    return true;
}

void LoopbackServer::Close()
{
    if (m_listenFd < 0) return;
    // Never read, so the pipe stays readable and wakes every poll that includes it.
    char c = 's';
    while (::write(m_wakeWrite, &c, 1) < 0 && errno == EINTR) {
    }
    // The accept thread goes first: after this join no connection can be added to the list taken
    // below.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::vector<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> g(m_connLock);
        connections.swap(m_connections);
    }
    for (auto& conn : connections) conn->thread.join();
    ::close(m_listenFd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    m_listenFd = m_wakeRead = m_wakeWrite = -1;
}

void LoopbackServer::AcceptLoop()
{
    std::size_t index = 0;
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors and the like: back off instead of spinning.
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED && WaitStop(std::chrono::milliseconds(50)))
                return;
            continue;
        }
        auto conn = std::make_unique<Connection>();
        Connection* raw = conn.get();
        const std::size_t mine = index++;
        std::lock_guard<std::mutex> g(m_connLock);
        std::erase_if(m_connections, [](std::unique_ptr<Connection>& c) {
            if (!c->done) return false;
            c->thread.join();
            return true;
        });
        // The thread works with raw because conn is moved into the list; the Connection keeps its
        // heap address when the vector grows.
        raw->thread = std::thread([this, fd, raw, mine] {
            Serve(fd, mine);
            ::close(fd);
            raw->done = true;
        });
        m_connections.push_back(std::move(conn));
    }
}

bool LoopbackServer::WaitStop(std::chrono::milliseconds timeout)
{
    return WaitStopUntil(std::chrono::steady_clock::now() + timeout);
}

bool LoopbackServer::WaitStopUntil(std::chrono::steady_clock::time_point until)
{
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        // Rounded up: poll may wake a little early, and a delay must never end short.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        pollfd p{m_wakeRead, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        // A result of 0 is a timeout and goes back to the clock, which decides whether the time is
        // really up.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

bool LoopbackServer::SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. The socket
        // is non-blocking, so send may take only part of the data, and the loop goes on with the
        // rest.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void LoopbackServer::HoldSilent(int fd)
{
    char buf[512];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        // What the peer sends is read and dropped; left unread, it would make every poll return at
        // once. 0 means that the peer has closed its side.
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
}
