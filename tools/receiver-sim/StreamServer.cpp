/*
 * Keeps the state that connection threads and callers share, all under one mutex: credentials,
 * request log, port, last error and running flag. A connection reads its request head, then logs
 * it, which wakes waiters and returns a copy of the credentials to check against.
 */
#include "StreamServer.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>

namespace {
constexpr std::size_t kMaxHead = 16 * 1024;
}

bool StreamServer::Start(uint16_t port)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_running) return false;
    if (!Listen(port, m_lastError)) return false;
    m_port = BoundPort();
    m_running = true;
    return true;
}

void StreamServer::Stop()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_running) return;
        m_running = false;
    }
    // Called with the lock released: closing joins the connection threads, and one of them may
    // still need the lock in LogRequest.
    Close();
}

uint16_t StreamServer::Port() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_port;
}

std::string StreamServer::LastError() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastError;
}

void StreamServer::SetCredentials(std::string user, std::string password)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Replaces any earlier pair. A connection that has already logged its request keeps the copy
    // it got.
    m_credentials.emplace(std::move(user), std::move(password));
}

std::vector<std::string> StreamServer::Requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

bool StreamServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, timeout, [&] { return m_requests.size() >= count; });
}

bool StreamServer::ReadHead(int fd, std::string& head)
{
    char buf[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        // There is no timeout, so a silent peer is held until it sends, closes or the wake
        // descriptor fires.
        pollfd fds[2] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Checked before reading, so a stop wins over data that is already waiting.
        if (fds[1].revents) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        head.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

StreamServer::Credentials StreamServer::LogRequest(const std::string& head)
{
    Credentials credentials;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(head);
        credentials = m_credentials;
    }
    m_changed.notify_all();
    return credentials;
}
