/*
 * Plays a transport stream to one client per Serve call, as a receiver's streaming port would.
 * Serve reads the request, copies the options, decides on the reply, then sends the stream in
 * pieces while keeping to the bit rate and to any stall or drop limit. What was sent and how many
 * connections ended is shared under m_lock; m_changed wakes the methods that wait for either. The
 * stream bytes are immutable and shared between connections.
 */
#include "ReceiverStreamPort.h"

#include "TsLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Length of an MPEG transport stream packet. Packets are found by stepping this far from byte 0
// without looking for sync bytes, so PID filtering needs a stream that starts on a packet
// boundary.
constexpr std::size_t kPacket = 188;
// Chunk of a paced stream (7 packets, as stream servers send them) and of an unpaced one.
constexpr std::size_t kPacedChunk = 7 * kPacket;
// Not a multiple of 188, so an unfiltered piece may end inside a packet; the next piece carries on
// from there.
constexpr std::size_t kFastChunk = 64 * 1024;

// Covers Enigma 1 as well: these families take a PID list as the path and get an HTTP/1.1 reply,
// the others an HTTP/1.0 one.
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
    // The <= lets an empty path or a trailing comma produce one last empty item, which is then
    // rejected: for "100," the second turn starts at pos 4, the size of the path.
    while (pos <= path.size()) {
        std::size_t end = path.find(',', pos);
        if (end == std::string::npos) end = path.size();
        std::string item = path.substr(pos, end - pos);
        if (item.rfind("0x", 0) == 0 || item.rfind("0X", 0) == 0) item = item.substr(2);
        // Four digits at most also keeps stoul from overflowing.
        if (item.empty() || item.size() > 4 || item.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::nullopt;
        const unsigned pid = static_cast<unsigned>(std::stoul(item, nullptr, 16));
        // A PID has 13 bits, so "1fff" is the highest accepted and "2000" fails the whole list.
        if (pid > 0x1FFF) return std::nullopt;
        pids.push_back(pid);
        pos = end + 1;
    }
    return pids;
}

// No Content-Length is sent, so the end of the connection marks the end of the body. Text in extra
// must consist of complete header lines, each with its CR LF.
std::string ErrorHead(const char* version, int status, const char* reason, const char* extra = "")
{
    return std::string(version) + " " + std::to_string(status) + " " + reason + "\r\n" + extra +
           "Content-Type: text/html\r\nConnection: close\r\n\r\n<html><body>" + std::to_string(status) + " " + reason +
           "</body></html>";
}
}  // namespace

// m_stream takes its bytes out of m_options, so m_options has to be initialised first, which means
// declared first in the class.
ReceiverStreamPort::ReceiverStreamPort(Options options)
    : m_options(std::move(options)), m_stream(std::make_shared<const std::string>(std::move(m_options.stream)))
{
    // Serve copies m_options for each connection; an empty stream member keeps that copy small.
    m_options.stream.clear();
}

ReceiverStreamPort::~ReceiverStreamPort() { Stop(); }

std::string ReceiverStreamPort::ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The PID is the low 5 bits of the second packet byte followed by the third: 0x41 0x00 gives
// 0x100. An incomplete packet at the end is dropped. Serve applies the same rule piece by piece,
// so the two should stay in step.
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






// Applies to connections whose request is read afterwards; a running one keeps the options it
// copied. Zero turns pacing off.
void ReceiverStreamPort::SetBitsPerSecond(uint64_t bitsPerSecond)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_options.bitsPerSecond = bitsPerSecond;
}

// The limit counts stream bytes, not the reply head; nullopt removes it.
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



// One entry per connection index, holding stream bytes without the reply head. A refused request
// leaves an empty entry, and with keepSent off they all stay empty.
std::vector<std::string> ReceiverStreamPort::SentStreams() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_sent;
}

// The count is compared with the running total m_ended, not with connections ending from now on.
// False means the timeout passed first.
bool ReceiverStreamPort::WaitForConnectionsEnded(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, timeout, [&] { return m_ended >= count; });
}

// The connection may not have its slot yet, so the index is checked before the size. With keepSent
// off nothing is recorded, and a wait for more than 0 bytes times out.
bool ReceiverStreamPort::WaitForSent(std::size_t index, std::size_t bytes, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, timeout, [&] { return index < m_sent.size() && m_sent[index].size() >= bytes; });
}

// Handles one connection from request to end; index is its place in m_sent. Every return path is
// counted by the guard object below.
void ReceiverStreamPort::Serve(int fd, std::size_t index)
{
    // Counted when the connection ends, however it ends.
    struct Ended {
        ReceiverStreamPort& port;
        ~Ended()
        {
            {
                // Raising the count under the lock keeps a waiter from testing the old value and
                // then missing the notification.
                std::lock_guard<std::mutex> g(port.m_lock);
                ++port.m_ended;
            }
            port.m_changed.notify_all();
        }
    } ended{*this};
    std::string head;
    if (!ReadHead(fd, head)) return;
    Options options;
    {
        // the connection's slot exists before its request is seen
        std::lock_guard<std::mutex> g(m_lock);
        while (m_sent.size() <= index) m_sent.emplace_back();
        // A private copy, so the setters can run at any time without changing this connection
        // halfway or needing the lock in the send loop.
        options = m_options;
    }
    const Credentials credentials = LogRequest(head);

    const bool neutrino = IsNeutrino(options.family);
    const char* version = neutrino ? "HTTP/1.1" : "HTTP/1.0";
    std::string path;
    bool wellFormed = false;
    // "GET /path HTTP/x", or through a proxy "GET http://host:port/path HTTP/x".
    if (head.rfind("GET ", 0) == 0) {
        const std::size_t lineEnd = head.find("\r\n");
        // Takes the last " HTTP/" on the first line, so a path with spaces is captured whole and
        // then refused as malformed, not cut short.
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
    // The stream is shared, not copied: a connection answers at once and reads the stream as it
    // sends it, however long the stream is (a busy machine must not delay the reply).
    std::shared_ptr<const std::string> source = m_stream;
    if (wellFormed && options.streamFor)
        source = std::make_shared<const std::string>(options.streamFor(path));
    std::optional<std::vector<unsigned>> keepPIDs;
    std::string reply;
    // The first failing test decides the reply. With streamFor set, an empty stream means the path
    // is unknown.
    if (!wellFormed) {
        reply = ErrorHead(version, 400, "Bad Request");
    } else if (options.streamFor && source->empty()) {
        reply = ErrorHead(version, 404, "Not Found");
    } else if (credentials && !ReceiverSim::HasBasicCredentials(head, credentials->first, credentials->second)) {
        reply = ErrorHead(version, 401, "Unauthorized", "WWW-Authenticate: Basic realm=\"streaming server\"\r\n");
    } else if (!options.acceptedPrefix.empty() && path.rfind(options.acceptedPrefix, 0) != 0) {
        reply = ErrorHead(version, 404, "Not Found");
    } else if (neutrino) {
        keepPIDs = ParsePIDList(path);
        if (!keepPIDs) {
            reply = ErrorHead(version, 400, "Bad Request");
        } else {
            // PID 0 carries the program association table, which a player needs to find the
            // programme, so it is kept even when the client did not list it.
            keepPIDs->push_back(0);
            reply = "HTTP/1.1 200 OK\r\nServer: streamts (ts)\r\n\r\n";
        }
    } else {
        reply = "HTTP/1.0 200 OK\r\nConnection: Close\r\nContent-Type: video/mpeg\r\nServer: streaming server\r\n\r\n";
    }
    // Both success heads begin with the version and " 200"; any other reply is sent whole and ends
    // the exchange here.
    if (reply.rfind(std::string(version) + " 200", 0) != 0) {
        if (SendAll(fd, reply.data(), reply.size())) ::shutdown(fd, SHUT_WR);
        HoldSilent(fd);
        return;
    }
    // Reached only when streamFor is not set and the port's own stream is empty: the sending side
    // is closed without a reply head.
    if (source->empty()) {
        ::shutdown(fd, SHUT_WR);
        return;
    }

    // The stream as it goes out: round after round (moved on by the loop when continuous), only
    // the requested PIDs for a Neutrino; made a piece at a time.
    std::optional<TsLoop> loop;
    std::string played;  // the current round when it differs from the source
    const std::string* round = source.get();
    std::size_t rounds = 0;
    std::size_t at = 0;
    bool roundGaveBytes = false;
    bool exhausted = false;
    // Returns fewer than n bytes only once the stream is exhausted. State lives in the captured
    // variables, so each call continues where the last one stopped.
    auto take = [&](std::size_t n) {
        std::string out;
        while (out.size() < n && !exhausted) {
            if (at >= round->size()) {
                ++rounds;
                // Zero repeats without end; with 3, rounds reaches 3 after the third pass and the
                // stream stops. A pass that gave no bytes also ends it, otherwise a filter
                // matching nothing would loop forever.
                if ((options.repeat != 0 && rounds >= static_cast<std::size_t>(options.repeat)) || !roundGaveBytes) {
                    exhausted = true;
                    break;
                }
                roundGaveBytes = false;
                at = 0;
                if (options.continuous) {
                    // the loop is measured on the whole stream, before a PID filter takes packets out
                    if (!loop) loop.emplace(*source);
                    // Each round is made from the untouched source and the round number, not from
                    // the previous round.
                    played = loop->Round(*source, rounds);
                    round = &played;
                }
                continue;
            }
            if (!keepPIDs) {
                const std::size_t k = std::min(n - out.size(), round->size() - at);
                out.append(*round, at, k);
                at += k;
                roundGaveBytes = true;
                continue;
            }
            for (; at + kPacket <= round->size() && out.size() < n; at += kPacket) {
                const unsigned pid = ((static_cast<unsigned char>((*round)[at + 1]) & 0x1Fu) << 8) |
                                     static_cast<unsigned char>((*round)[at + 2]);
                if (std::find(keepPIDs->begin(), keepPIDs->end(), pid) == keepPIDs->end()) continue;
                out.append(*round, at, kPacket);
                roundGaveBytes = true;
            }
            // Skips a tail shorter than a packet; without this the outer loop would never reach
            // the end of the round.
            if (at + kPacket > round->size()) at = round->size();
        }
        // a Neutrino's packets go whole: the piece may end a little past n
        return out;
    };

    std::size_t sent = 0;
    // Shortens n so that the smaller limit is met exactly: with 3948 bytes sent, a limit of 5000
    // and n = 1316, n becomes 1052 and the result is true.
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
        if (!options.keepSent) return;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_sent[index].append(data, n);
        }
        m_changed.notify_all();
    };
    const auto start = std::chrono::steady_clock::now();
    bool first = true;
    bool stopAtLimit = false;
    std::string pending;  // taken from the stream, not sent yet
    while (!stopAtLimit) {
        const std::size_t want = first ? options.firstBytes : (options.bitsPerSecond ? kPacedChunk : kFastChunk);
        // Filtered packets beyond the wanted size wait in pending and count towards the next
        // piece.
        if (pending.size() < want) pending += take(want - pending.size());
        std::size_t n = std::min(want, pending.size());
        if (n == 0 && exhausted) break;
        stopAtLimit = limitReached(n);
        std::string segment;
        // The reply head travels in the same segment as the first stream bytes; with firstBytes 0
        // it goes out alone.
        if (first) segment = reply;
        segment.append(pending, 0, n);
        first = false;
        if (!SendAll(fd, segment.data(), segment.size())) return;
        record(pending.data(), n);
        pending.erase(0, n);
        sent += n;
        if (options.bitsPerSecond) {
            // Due times are computed from the start and the total sent, so a late piece does not
            // delay all the later ones. At 8000000 bits per second, 1316 bytes are due after 1316
            // microseconds.
            const auto due = start + std::chrono::microseconds(sent * 8 * 1000000 / options.bitsPerSecond);
            if (WaitStopUntil(due)) return;
        }
    }
    // With both limits set the smaller one decides, and a tie stalls. A drop, like the normal end
    // of the stream, goes on to the shutdown below.
    if (stopAtLimit && options.stallAfter && (!options.dropAfter || *options.stallAfter <= *options.dropAfter)) {
        HoldSilent(fd);
        return;
    }
    ::shutdown(fd, SHUT_WR);
}
