#include "ReceiverStreamPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kPacket = 188;
// Chunk of a paced stream (7 packets, as stream servers send them) and of an unpaced one.
constexpr std::size_t kPacedChunk = 7 * kPacket;
constexpr std::size_t kFastChunk = 64 * 1024;

bool IsNeutrino(ReceiverSim::Family f)
{
    return f == ReceiverSim::Family::NeutrinoSD || f == ReceiverSim::Family::NeutrinoHD ||
           f == ReceiverSim::Family::Enigma1;
}

// "0x1000,0x100,101": hex numbers (with or without 0x) separated by commas.
std::optional<std::vector<unsigned>> ParsePIDList(const std::string& path)
{
    std::vector<unsigned> pids;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find(',', pos);
        if (end == std::string::npos) end = path.size();
        std::string item = path.substr(pos, end - pos);
        if (item.rfind("0x", 0) == 0 || item.rfind("0X", 0) == 0) item = item.substr(2);
        if (item.empty() || item.size() > 4 || item.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::nullopt;
        const unsigned pid = static_cast<unsigned>(std::stoul(item, nullptr, 16));
        if (pid > 0x1FFF) return std::nullopt;
        pids.push_back(pid);
        pos = end + 1;
    }
    return pids;
}

std::string ErrorHead(const char* version, int status, const char* reason, const char* extra = "")
{
    return std::string(version) + " " + std::to_string(status) + " " + reason + "\r\n" + extra +
           "Content-Type: text/html\r\nConnection: close\r\n\r\n<html><body>" + std::to_string(status) + " " + reason +
           "</body></html>";
}
}  // namespace

struct ReceiverStreamPort::Connection
{
    std::thread thread;
    std::atomic<bool> done{false};
};

ReceiverStreamPort::ReceiverStreamPort(Options options) : m_options(std::move(options)) {}

ReceiverStreamPort::~ReceiverStreamPort() { Stop(); }

std::string ReceiverStreamPort::ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReceiverStreamPort::FilterPIDs(const std::string& stream, const std::vector<unsigned>& pids)
{
    std::string out;
    for (std::size_t p = 0; p + kPacket <= stream.size(); p += kPacket) {
        const unsigned pid = ((static_cast<unsigned char>(stream[p + 1]) & 0x1Fu) << 8) |
                             static_cast<unsigned char>(stream[p + 2]);
        if (std::find(pids.begin(), pids.end(), pid) != pids.end()) out.append(stream, p, kPacket);
    }
    return out;
}

bool ReceiverStreamPort::Start(uint16_t port)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_running) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_lastError = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int wake[2];
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_lastError = std::string("listen: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_port = ntohs(addr.sin_port);
    m_running = true;
    m_acceptThread = std::thread(&ReceiverStreamPort::AcceptLoop, this);
    return true;
}

void ReceiverStreamPort::Stop()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_running) return;
        m_running = false;
    }
    char c = 's';
    while (::write(m_wakeWrite, &c, 1) < 0 && errno == EINTR) {
    }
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

uint16_t ReceiverStreamPort::Port() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_port;
}

std::string ReceiverStreamPort::LastError() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastError;
}

void ReceiverStreamPort::SetCredentials(std::string user, std::string password)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_credentials.emplace(std::move(user), std::move(password));
}

void ReceiverStreamPort::SetStallAfter(std::optional<std::size_t> bytes)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_options.stallAfter = bytes;
}

void ReceiverStreamPort::SetDropAfter(std::optional<std::size_t> bytes)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_options.dropAfter = bytes;
}

std::vector<std::string> ReceiverStreamPort::Requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

bool ReceiverStreamPort::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, timeout, [&] { return m_requests.size() >= count; });
}

std::vector<std::string> ReceiverStreamPort::SentStreams() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_sent;
}

bool ReceiverStreamPort::WaitForConnectionsEnded(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, timeout, [&] { return m_ended >= count; });
}

void ReceiverStreamPort::AcceptLoop()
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
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED &&
                WaitStop(std::chrono::steady_clock::now() + std::chrono::milliseconds(50)))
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
        raw->thread = std::thread([this, fd, raw, mine] {
            Serve(fd, mine);
            ::close(fd);
            {
                std::lock_guard<std::mutex> lk(m_lock);
                ++m_ended;
            }
            m_changed.notify_all();
            raw->done = true;
        });
        m_connections.push_back(std::move(conn));
    }
}

bool ReceiverStreamPort::WaitStop(std::chrono::steady_clock::time_point until)
{
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        pollfd p{m_wakeRead, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

bool ReceiverStreamPort::SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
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

// Keeps the connection open without a byte until stopped or the peer goes.
bool ReceiverStreamPort::HoldSilent(int fd)
{
    char buf[512];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    }
}

void ReceiverStreamPort::Serve(int fd, std::size_t index)
{
    std::string head;
    char buf[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return;
        }
        head.append(buf, static_cast<std::size_t>(n));
    }
    Options options;
    std::optional<std::pair<std::string, std::string>> credentials;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(head);
        while (m_sent.size() <= index) m_sent.emplace_back();
        options = m_options;
        credentials = m_credentials;
    }
    m_changed.notify_all();

    const bool neutrino = IsNeutrino(options.family);
    const char* version = neutrino ? "HTTP/1.1" : "HTTP/1.0";
    std::string path;
    bool wellFormed = false;
    // "GET /path HTTP/x", or through a proxy "GET http://host:port/path HTTP/x".
    if (head.rfind("GET ", 0) == 0) {
        const std::size_t lineEnd = head.find("\r\n");
        const std::size_t httpAt = lineEnd == std::string::npos ? std::string::npos : head.rfind(" HTTP/", lineEnd);
        if (httpAt != std::string::npos && httpAt > 4) {
            std::string target = head.substr(4, httpAt - 4);
            if (target.rfind("http://", 0) == 0) {
                const std::size_t slash = target.find('/', 7);
                target = slash == std::string::npos ? std::string() : target.substr(slash);
            }
            if (target.size() > 1 && target[0] == '/') {
                path = target.substr(1);
                wellFormed = path.find(' ') == std::string::npos;
            }
        }
    }
    std::string stream = options.stream;
    std::string reply;
    if (!wellFormed) {
        reply = ErrorHead(version, 400, "Bad Request");
    } else if (credentials && !ReceiverSim::HasBasicCredentials(head, credentials->first, credentials->second)) {
        reply = ErrorHead(version, 401, "Unauthorized", "WWW-Authenticate: Basic realm=\"streaming server\"\r\n");
    } else if (!options.acceptedPrefix.empty() && path.rfind(options.acceptedPrefix, 0) != 0) {
        reply = ErrorHead(version, 404, "Not Found");
    } else if (neutrino) {
        const auto pids = ParsePIDList(path);
        if (!pids) {
            reply = ErrorHead(version, 400, "Bad Request");
        } else {
            std::vector<unsigned> keep = *pids;
            keep.push_back(0);
            stream = FilterPIDs(stream, keep);
            reply = "HTTP/1.1 200 OK\r\nServer: streamts (ts)\r\n\r\n";
        }
    } else {
        reply = "HTTP/1.0 200 OK\r\nConnection: Close\r\nContent-Type: video/mpeg\r\nServer: streaming server\r\n\r\n";
    }
    if (reply.rfind(std::string(version) + " 200", 0) != 0) {
        if (SendAll(fd, reply.data(), reply.size())) ::shutdown(fd, SHUT_WR);
        HoldSilent(fd);
        return;
    }

    // The stream, repeated as asked; the first bytes travel with the reply head.
    std::size_t sent = 0;
    std::size_t round = 0;
    const std::size_t total = stream.size();
    auto limitReached = [&](std::size_t& n) {
        std::size_t limit = SIZE_MAX;
        if (options.stallAfter) limit = std::min(limit, *options.stallAfter);
        if (options.dropAfter) limit = std::min(limit, *options.dropAfter);
        if (sent + n >= limit) {
            n = limit > sent ? limit - sent : 0;
            return true;
        }
        return false;
    };
    auto record = [&](const char* data, std::size_t n) {
        std::lock_guard<std::mutex> g(m_lock);
        m_sent[index].append(data, n);
    };
    const auto start = std::chrono::steady_clock::now();
    std::size_t pos = 0;
    bool first = true;
    bool stopAtLimit = false;
    while (total > 0 && !stopAtLimit && (options.repeat == 0 || round < static_cast<std::size_t>(options.repeat))) {
        std::size_t n = first ? options.firstBytes : (options.bitsPerSecond ? kPacedChunk : kFastChunk);
        n = std::min(n, total - pos);
        stopAtLimit = limitReached(n);
        std::string segment;
        if (first) segment = reply;
        segment.append(stream, pos, n);
        first = false;
        if (!SendAll(fd, segment.data(), segment.size())) return;
        record(stream.data() + pos, n);
        sent += n;
        pos += n;
        if (pos == total) {
            pos = 0;
            ++round;
        }
        if (options.bitsPerSecond) {
            const auto due = start + std::chrono::microseconds(sent * 8 * 1000000 / options.bitsPerSecond);
            if (WaitStop(due)) return;
        }
    }
    if (stopAtLimit && options.stallAfter && (!options.dropAfter || *options.stallAfter <= *options.dropAfter)) {
        HoldSilent(fd);
        return;
    }
    ::shutdown(fd, SHUT_WR);
}
