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

#include "Convert.h"
#include "FortisTSGrab.h"
#include "FuzzSupport.h"
#include "Trace.h"

namespace {

const size_t kPlayedBytes = 1200000;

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
    static const int kFormats[] = {REC_OUTSTREAM_MPG, REC_OUTSTREAM_MPV_MPA, REC_OUTSTREAM_MP3, REC_OUTSTREAM_TS};
    char folderTemplate[] = "/tmp/qanvis-fuzz-XXXXXX";
    if (!::mkdtemp(folderTemplate)) return;
    const std::string folder = folderTemplate;
    {
        WebInterface web;
        CPIDArray pids;
        pids.Add(new CPID(u"256", u"Video", 0, 0));
        pids.Add(new CPID(u"257", u"Deutsch", 1, 0));
        if (selector & 4) pids.Add(new CPID(u"256", u"PCR", 0, 0));
        if (selector & 8) pids.Add(new CPID(u"258", u"Dolby Digital", 2, 1));
        pids.Add(new CPID(u"4096", u"pmt", 0, 0));
        const CString file = CString(TextConv::FromUtf8(folder + "/Film").c_str());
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
            while (size > 0 && played.size() < kPlayedBytes) played.insert(played.end(), data, data + size);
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
        if (grab.StartRecord(nullptr, ~0ULL, static_cast<tag_rec_outstream>(kFormats[selector & 3])))
            WaitForSingleSignal(terminated, 20000);
        started = true;
        receiver.join();
        grab.StopRecord();
    }
    uintmax_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) written += entry.file_size();
    std::filesystem::remove_all(folder);
    // As for the TCP grabber: at most one 4096-byte pack per four input bytes.
    if (written > 1024 * static_cast<uintmax_t>(std::max(size, kPlayedBytes)) + 1048576) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // QANVIS_TRACE_STDERR shows the grabber's traces of a replay
    if (std::getenv("QANVIS_TRACE_STDERR")) KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0 && data[0] == 0x47) {
        for (uint8_t format = 0; format < 4; ++format) RecordOnce(data, size, format);
        return 0;
    }
    const uint8_t selector = fuzz::TakeByte(data, size);
    RecordOnce(data, size, selector);
    return 0;
}
