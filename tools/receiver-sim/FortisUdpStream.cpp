/*
 * Answers a simulated receiver's start and stop requests and sends the configured stream as UDP
 * datagrams to the loopback port the client named. A start ends the running sender before it
 * launches a new thread in Send; a stop and the destructor end it the same way. The object and the
 * simulator's handler share one State. Its control mutex serialises whole starts and stops and is
 * taken before lock, which guards the fields; the waiting methods sleep on the condition variable
 * until the sender reports progress.
 */
#include "FortisUdpStream.h"

#include "TsLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

const std::size_t kPacket = 188;
const char kStartTarget[] = "/frql?cmd=start_streaming";
const char kStopTarget[] = "/frql?cmd=stop_streaming";

}  // namespace

struct FortisUdpStream::State
{
    explicit State(Options options) : options(std::move(options)) {}
    std::optional<ReceiverSim::Reply> Handle(const std::string& target);
    void Send(uint16_t port);
    void EndSending();

    const Options options;
    std::mutex control;  // one start or stop at a time
    mutable std::mutex lock;  // guards what follows
    mutable std::condition_variable changed;
    std::thread sender;
    bool stop = false;
    bool sending = false;
    int starts = 0;
    int stops = 0;
    uint16_t clientPort = 0;
    std::string sent;
};

FortisUdpStream::FortisUdpStream(ReceiverSim& sim, Options options)
    : m_sim(sim), m_state(std::make_shared<State>(std::move(options)))
{
    // The handler holds the state itself, not this object, so a call still running in it keeps the
    // state alive.
    std::shared_ptr<State> state = m_state;
    m_sim.SetHandler([state](const std::string& target) { return state->Handle(target); });
}

FortisUdpStream::~FortisUdpStream()
{
    // The handler goes first: in the other order a start arriving after the join would launch a
    // new sender.
    m_sim.SetHandler(nullptr);
    std::lock_guard<std::mutex> g(m_state->control);
    m_state->EndSending();
}

std::string FortisUdpStream::StartReply(int error)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<streaming error=\"" + std::to_string(error) + "\" />\n";
}

std::optional<uint16_t> FortisUdpStream::ClientPortOf(const std::string& target)
{
    // The search includes the leading "&", so a longer name that merely ends in this key does not
    // match. "&net_client_port=5004&a=1" gives 5004.
    const std::string key = "net_client_port=";
    std::size_t at = target.find("&" + key);
    if (at == std::string::npos) return std::nullopt;
    at += key.size() + 1;
    std::size_t end = at;
    while (end < target.size() && target[end] >= '0' && target[end] <= '9') ++end;
    // Five digits are enough for 65535 and keep the conversion in range. "5004x", "123456" and an
    // empty value are refused here, "0" and "70000" below.
    if (end == at || end - at > 5 || (end < target.size() && target[end] != '&')) return std::nullopt;
    const unsigned long port = std::strtoul(target.substr(at, end - at).c_str(), nullptr, 10);
    if (port == 0 || port > 65535) return std::nullopt;
    return static_cast<uint16_t>(port);
}

std::optional<ReceiverSim::Reply> FortisUdpStream::State::Handle(const std::string& target)
{
    if (target.rfind(kStartTarget, 0) == 0) {
        const std::optional<uint16_t> port = ClientPortOf(target);
        std::lock_guard<std::mutex> c(control);
        // Must come before lock is taken, since it locks that mutex itself. The old stream ends
        // even if the new start is then refused.
        EndSending();
        std::lock_guard<std::mutex> g(lock);
        // Refused starts count too.
        ++starts;
        if (!port) return ReceiverSim::Reply{0, "", StartReply(2)};
        clientPort = *port;
        if (options.error != 0) return ReceiverSim::Reply{0, "", StartReply(options.error)};
        sent.clear();
        // EndSending left this TRUE; without the reset the sender would quit after one datagram.
        // Sending is set here rather than in the thread, so a wait right after the reply cannot
        // miss the new stream.
        stop = false;
        sending = true;
        sender = std::thread(&State::Send, this, *port);
        return ReceiverSim::Reply{0, "", StartReply(0)};
    }
    if (target == kStopTarget) {
        std::lock_guard<std::mutex> c(control);
        EndSending();
        {
            std::lock_guard<std::mutex> g(lock);
            ++stops;
        }
        changed.notify_all();
        return ReceiverSim::Reply{0, "", StartReply(0)};
    }
    return std::nullopt;
}

// Call with control held. The thread is moved out under lock but joined without it, because Send
// needs lock to finish. With no sender running this does nothing more than set the flag.
void FortisUdpStream::State::EndSending()
{
    std::thread running;
    {
        std::lock_guard<std::mutex> g(lock);
        stop = true;
        running = std::move(sender);
    }
    changed.notify_all();
    if (running.joinable()) running.join();
}

void FortisUdpStream::State::Send(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The first datagrams go out at once; the loop is measured when the second round begins.
    std::optional<TsLoop> loop;
    std::string played;
    const std::string* pStream = &options.stream;
    const std::size_t datagram = kPacket * (options.packetsPerDatagram ? options.packetsPerDatagram : 1);
    const auto begin = std::chrono::steady_clock::now();
    uint64_t total = 0;
    // An empty stream must not enter the loop: with repeat 0 it would spin without ever reading
    // the stop flag.
    bool stopped = fd < 0 || options.stream.empty();
    for (int round = 0; !stopped && (options.repeat == 0 || round < options.repeat); ++round) {
        if (options.continuous && round > 0) {
            if (!loop) loop.emplace(options.stream);
            played = loop->Round(options.stream, static_cast<std::size_t>(round));
            pStream = &played;
        }
        const std::string& stream = *pStream;
        for (std::size_t at = 0; at < stream.size() && !stopped; at += datagram) {
            // The last datagram of a round may be shorter: 2000 bytes in datagrams of 1316 go out
            // as 1316 and 684.
            const std::size_t size = std::min(datagram, stream.size() - at);
            // Unconnected, so that a port nobody listens on yet does not end the stream.
            ::sendto(fd, stream.data() + at, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            total += size;
            std::unique_lock<std::mutex> g(lock);
            if (options.keepSent) sent.append(stream, at, size);
            changed.notify_all();
            if (options.bitsPerSecond) {
                // Due times count from the beginning, so delays do not add up. At 1000000 bits per
                // second, 1316 bytes are due after 10528 microseconds, 2632 after 21056.
                const auto due = begin + std::chrono::microseconds(total * 8 * 1000000 / options.bitsPerSecond);
                // The wait releases lock, so a stop can set its flag and cut the pause short.
                changed.wait_until(g, due, [&] { return stop; });
            }
            stopped = stop;
        }
    }
    if (fd >= 0) ::close(fd);
    {
        std::lock_guard<std::mutex> g(lock);
        sending = false;
    }
    changed.notify_all();
}

int FortisUdpStream::Starts() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->starts;
}

int FortisUdpStream::Stops() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->stops;
}

std::string FortisUdpStream::Sent() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->sent;
}

// True at once when nothing is being sent, even before the first start; false when the time runs
// out.
bool FortisUdpStream::WaitForSendingEnded(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(m_state->lock);
    return m_state->changed.wait_for(g, timeout, [&] { return !m_state->sending; });
}

// Counts kept bytes only, so without keepSent a wait for more than zero bytes times out.
bool FortisUdpStream::WaitForSent(std::size_t bytes, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(m_state->lock);
    return m_state->changed.wait_for(g, timeout, [&] { return m_state->sent.size() >= bytes; });
}

// Zero until a start names a valid port; a later start without one leaves the value as it was.
uint16_t FortisUdpStream::ClientPort() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->clientPort;
}
