/*
 * Serves the PES data of one PID over HTTP, taken out of a fixture transport stream. Serve reads
 * the request, gets the PID from RequestedPid and the bytes from PesOfPid, and then sends either
 * an error reply or the data in paced chunks. Its waits and sends end early when the server stops.
 */
#include "ReceiverPesPort.h"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>

#include "ReceiverSim.h"

namespace {
constexpr std::size_t kPacket = 188;
constexpr std::size_t kChunk = 4096;

// The hex PID of "GET /<pid> HTTP/x" or of the proxy form "GET http://host:port/<pid> HTTP/x".
std::optional<unsigned> RequestedPid(const std::string& head, bool& wellFormed)
{
    // Tells a malformed request from one that merely names no usable PID: /2000 is well formed but
    // above 0x1FFF, so Serve answers 404 rather than 400.
    wellFormed = false;
    const std::size_t lineEnd = head.find("\r\n");
    if (head.rfind("GET ", 0) != 0 || lineEnd == std::string::npos) return std::nullopt;
    const std::size_t httpAt = head.rfind(" HTTP/", lineEnd);
    if (httpAt == std::string::npos || httpAt <= 4) return std::nullopt;
    std::string target = head.substr(4, httpAt - 4);
    if (target.rfind("http://", 0) == 0) {
        const std::size_t slash = target.find('/', 7);
        target = slash == std::string::npos ? std::string() : target.substr(slash);
    }
    if (target.size() < 2 || target[0] != '/') return std::nullopt;
    const std::string hex = target.substr(1);
    // At most four hex digits get through, so stoul below can neither throw nor overflow.
    if (hex.size() > 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    wellFormed = true;
    const unsigned pid = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
    if (pid > 0x1FFF) return std::nullopt;
    return pid;
}

std::string ErrorHead(int status, const char* reason, const char* extra = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra +
           "Server: streamts (ps)\r\nConnection: close\r\n\r\n";
}
}  // namespace

ReceiverPesPort::ReceiverPesPort(Options options) : m_options(std::move(options)) {}

ReceiverPesPort::~ReceiverPesPort() { Stop(); }

std::string ReceiverPesPort::PesOfPid(const std::string& stream, unsigned pid)
{
    std::string out;
    bool started = false;
    for (std::size_t p = 0; p + kPacket <= stream.size(); p += kPacket) {
        const auto* b = reinterpret_cast<const unsigned char*>(stream.data() + p);
        if (b[0] != 0x47 || ((((b[1] & 0x1Fu) << 8) | b[2]) != pid) || !(b[3] & 0x10)) continue;
        std::size_t start = 4;
        // The payload follows the adaptation field: a length of 183 gives 5 + 183 = 188, which
        // leaves no payload, and the packet is skipped.
        if (b[3] & 0x20) start = 5 + b[4];
        if (start >= kPacket) continue;
        // Payload before the first start indicator is the tail of a PES packet whose beginning is
        // not in the stream, so it is dropped.
        started = started || (b[1] & 0x40);
        if (started) out.append(stream, p + start, kPacket - start);
    }
    return out;
}








void ReceiverPesPort::Serve(int fd, std::size_t)
{
    std::string head;
    if (!ReadHead(fd, head)) return;
    const Credentials credentials = LogRequest(head);

    bool wellFormed = false;
    const std::optional<unsigned> pid = RequestedPid(head, wellFormed);
    const std::string pes = pid ? PesOfPid(m_options.stream, *pid) : std::string();
    std::string reply;
    // The order matters: with credentials set, a request without them gets 401 even for a PID the
    // stream lacks.
    if (!wellFormed)
        reply = ErrorHead(400, "Bad Request");
    else if (credentials && !ReceiverSim::HasBasicCredentials(head, credentials->first, credentials->second))
        reply = ErrorHead(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"streaming server\"\r\n");
    else if (pes.empty())
        reply = ErrorHead(404, "Not Found");
    if (!reply.empty()) {
        // Only the sending side is closed, so the client sees the end of the reply while
        // HoldSilent reads what it still sends. Closing with unread input could reset the
        // connection and lose the reply.
        if (SendAll(fd, reply.data(), reply.size())) ::shutdown(fd, SHUT_WR);
        HoldSilent(fd);
        return;
    }
    // There is no Content-Length, so the body ends when the sending side is closed.
    reply = "HTTP/1.1 200 OK\r\nServer: streamts (ps)\r\n\r\n";
    if (!SendAll(fd, reply.data(), reply.size())) return;
    // the reply head in a segment of its own, as the receivers send it
    if (WaitStop(std::chrono::milliseconds(20))) return;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t pos = 0; pos < pes.size(); pos += kChunk) {
        const std::size_t n = std::min(kChunk, pes.size() - pos);
        if (!SendAll(fd, pes.data() + pos, n)) return;
        if (m_options.bitsPerSecond) {
            // Due times are counted from the start, so late chunks do not add up to a drift. At
            // 819200 bits per second the first 4096 bytes are due after 40 ms and the second after
            // 80 ms.
            const auto due = start + std::chrono::microseconds((pos + n) * 8 * 1000000 / m_options.bitsPerSecond);
            if (WaitStopUntil(due)) return;
        }
    }
    // The client gets no end of stream here: the connection stays open and silent after the last
    // byte.
    if (m_options.holdAtEnd) {
        HoldSilent(fd);
        return;
    }
    ::shutdown(fd, SHUT_WR);
}
