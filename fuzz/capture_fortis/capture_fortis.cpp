// The UDP grabber end to end: the input arrives as the receiver sends it, in datagrams of seven
// packets to the grabber's datagram socket on 127.0.0.1; the first byte picks the recording's
// format, unless it is a sync byte: a plain stream (the fixtures) is recorded in every format.
// The start request is left out (the socket is bound here); the stop request goes to a small
// web interface on 127.0.0.1 that this target starts. What the grabber writes into its scratch
// folder is bounded by the input's size.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CaptureFuzz.h"
#include "Convert.h"
#include "FortisTSGrab.h"
#include "Trace.h"

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

int BoundPort(int fd)
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
    return ntohs(sa.sin_port);
}

// Answers every request with an empty 200 until stopped.
class WebInterface {
public:
    WebInterface()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in sa = Loopback(0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_fd, 4) != 0)
            return;
        m_port = BoundPort(m_fd);
        m_thread = std::thread([this] { Serve(); });
    }
    ~WebInterface()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    int Port() const { return m_port; }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0) continue;
            pollfd c{client, POLLIN, 0};
            char request[2048];
            if (::poll(&c, 1, 1000) > 0) (void)::recv(client, request, sizeof request, 0);
            static const char kReply[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
            (void)::send(client, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class DatagramGrab : public CFortisTSGrab {
public:
    using CFortisTSGrab::CFortisTSGrab;
    std::atomic<int> m_nPort{0};

    // Instead of the start exchange: the datagram socket on the loopback address, any port.
    BOOL OpenStream(CWSASocket& socket, LPCTSTR, LPCTSTR, LPCTSTR, int, int, int, LPCTSTR, LPCTSTR, DWORD, int,
                    LPCTSTR) override
    {
        socket.Close();
        if (!socket.Socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP) || !socket.Bind(INADDR_LOOPBACK, 0)) return FALSE;
        const int nWanted = static_cast<int>(UDP_SOCKET_RECEIVE_BUFFER);
        socket.SetSockOpt(SO_RCVBUF_WS, &nWanted, sizeof nWanted, SOL_SOCKET_WS);
        m_nPort = BoundPort(socket.GetSocket());
        return m_nPort != 0;
    }
};

void RecordOnce(const uint8_t* data, size_t size, uint8_t selector)
{
    fuzz::ScratchRecording scratch(size);
    if (!scratch.IsOpen()) return;
    {
        WebInterface web;
        CPIDArray pids;
        fuzz::CaptureGrabList(pids, selector);
        const CString file = scratch.File();
        CSignal terminated(FALSE, TRUE);
        // A short read time-out: the receiver's silence after the input ends the recording soon.
        DatagramGrab grab(0, nullptr, nullptr, pids, file, INADDR_LOOPBACK, u"", u"", web.Port(), nullptr, terminated,
                          u"stream", 0, 0, 50, 0, u"", u"", 0, 0, 0);
        std::atomic<bool> started{false};
        std::thread receiver([&] {
            for (int i = 0; i < 5000 && grab.m_nPort == 0 && !started; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (grab.m_nPort == 0) return;
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            if (fd < 0) return;
            // played on as a receiver loops a short clip, so that the analysis and the recording both
            // get their share
            std::vector<uint8_t> played;
            while (size > 0 && played.size() < fuzz::kPlayedBytes) played.insert(played.end(), data, data + size);
            const sockaddr_in to = Loopback(grab.m_nPort);
            const size_t datagram = CFortisTSGrab::UDP_DATAGRAM_SIZE;
            for (size_t at = 0, sent = 0; at < played.size(); at += datagram, ++sent) {
                (void)::sendto(fd, played.data() + at, std::min(datagram, played.size() - at), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
                // paced as a receiver would, so that the socket's buffer holds what the reader has not taken
                if (sent % 32 == 31) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::close(fd);
        });
        if (grab.StartRecord(nullptr, ~0ULL, fuzz::CaptureFormat(selector))) WaitForSingleSignal(terminated, 20000);
        started = true;
        receiver.join();
        grab.StopRecord();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::CaptureTraces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::RecordSelected(data, size, RecordOnce);
    return 0;
}
