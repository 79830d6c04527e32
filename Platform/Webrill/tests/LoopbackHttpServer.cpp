#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <stdexcept>

namespace {

int ListenLoopback(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        throw std::runtime_error("bind/listen");
    }
    port = ntohs(a.sin_port);
    return fd;
}

size_t ContentLength(const std::string& head)
{
    for (size_t pos = head.find("\r\n"); pos != std::string::npos; pos = head.find("\r\n", pos + 2)) {
        if (strncasecmp(head.c_str() + pos + 2, "Content-Length:", 15) == 0)
            return static_cast<size_t>(std::strtoul(head.c_str() + pos + 17, nullptr, 10));
    }
    return 0;
}

}  // namespace

int FreeLoopbackPort()
{
    int port = 0;
    close(ListenLoopback(port));
    return port;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : m_handler(std::move(handler))
{
    m_listen = ListenLoopback(m_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_stop = true;
    m_acceptThread.join();
    for (std::thread& t : m_connections) t.join();
    close(m_listen);
}

std::string LoopbackHttpServer::Response(const std::string& statusLine, const std::string& contentType,
                                         const std::string& body)
{
    std::string r = statusLine + "\r\n";
    if (!contentType.empty()) r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

std::vector<std::string> LoopbackHttpServer::Requests()
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

bool LoopbackHttpServer::WaitForRequests(size_t n, int ms)
{
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_requests.size() >= n; });
}

bool LoopbackHttpServer::WaitForDroppedStalls(size_t n, int ms)
{
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_droppedStalls >= n; });
}

void LoopbackHttpServer::AcceptLoop()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        m_connections.emplace_back([this, fd] { Serve(fd); });
    }
}

void LoopbackHttpServer::Serve(int fd)
{
    std::string request;
    char buf[16384];
    size_t headEnd = std::string::npos;
    while (!m_stop) {
        if (headEnd != std::string::npos && request.size() >= headEnd + 4 + ContentLength(request.substr(0, headEnd)))
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos) headEnd = request.find("\r\n\r\n");
    }
    Reply reply = m_handler(request);
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(request);
    }
    m_changed.notify_all();
    if (reply.stall) {
        // Hold the connection until the client gives up on it (or the server ends).
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            if (recv(fd, buf, sizeof(buf), 0) <= 0) {
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    ++m_droppedStalls;
                }
                m_changed.notify_all();
                break;
            }
        }
    } else {
        size_t sent = 0;
        while (sent < reply.raw.size() && !m_stop) {
            ssize_t n = send(fd, reply.raw.data() + sent, reply.raw.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        shutdown(fd, SHUT_WR);
    }
    close(fd);
}
