// The Fortis grabber against the simulator's web interface, with tsplay (tstools) as the receiver
// that sends the stream as UDP datagrams to 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CaptureTestTools.h"
#include "RecordingChecks.h"
#include "CoreTools.h"
#include "Convert.h"
#include "FortisTSGrab.h"
#include "FortisUdpStream.h"
#include "NHttpReader.h"
#include "PoolThreadHooks.h"
#include "ReceiverSim.h"
#include "Trace.h"

extern char** environ;

// The whole file in a namespace of its own: test files compile in batches.
namespace FortisTSGrabTestFile {

namespace {

using namespace std::chrono_literals;

const DWORD kLoopback = 0x7F000001;
// Silence for 4 × this ends the reader: long enough for tsplay to start on a loaded machine. The
// start request's answer is awaited as long: the simulated receiver shares the machine (and the
// sanitizer's slowness) with the grabber, which a real receiver does not.
const DWORD kMaxReadTimeout = kUnderThreadSanitizer ? 3000 : 1000;
const char16_t kStartPath[] =
    u"frql?cmd=start_streaming&sat_idx=2&svc_type=0&svc_idx=17&net_protocol=1&net_client_ip=\"127.0.0.1\""
    u"&net_client_port=";

// A UDP port nobody uses right now.
int FreeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Datagrams of well-formed null packets from 127.0.0.2, another host as far as the grabber knows.
void SendForeign(int nPort, int nCount)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000002);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(nPort));
    to.sin_addr.s_addr = htonl(kLoopback);
    std::string datagram;
    for (int i = 0; i < 7; ++i) datagram += std::string("\x47\x1F\xFF\x10") + std::string(184, '\xFF');
    for (int i = 0; i < nCount; ++i)
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
}

void SdGrabList(CPIDArray& pids)
{
    pids.Add(new CPID(u"256", u"Video", 0, 0));
    pids.Add(new CPID(u"257", u"Deutsch", 1, 0));
    pids.Add(new CPID(u"4096", u"pmt", 0, 0));
}

bool EndsWith(const std::string& whole, const std::string& tail)
{
    return tail.size() <= whole.size() && whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0;
}

// The grabber with tsplay as its receiver: tsplay starts sending once the UDP socket is bound,
// as a receiver begins after its confirmation.
class TsplayFortisGrab : public CFortisTSGrab {
public:
    using CFortisTSGrab::CFortisTSGrab;
    ~TsplayFortisGrab() override { WaitSender(); }

    // tsplay's arguments after file and target; empty: no sender.
    void SetSender(std::string file, std::vector<std::string> args)
    {
        m_file = std::move(file);
        m_args = std::move(args);
    }
    // Bytes the test sends itself in datagrams of 7 packets' size, whatever they hold.
    void SetRawSender(std::string bytes) { m_raw = std::move(bytes); }
    // Waits for tsplay to end; its exit status (-1: none ran or it did not end in time).
    int WaitSender(std::chrono::seconds bound = 120s)
    {
        if (!m_exit.valid()) return -1;
        if (m_exit.wait_for(bound) != std::future_status::ready) return -1;
        return m_exit.get();
    }

protected:
    BOOL PrepareListenSocket(CWSASocket& socket, DWORD dwAddress, int nPort, int nType, int nProtocol) override
    {
        const BOOL bOk = CFortisTSGrab::PrepareListenSocket(socket, dwAddress, nPort, nType, nProtocol);
        if (bOk && !m_file.empty()) Spawn(nPort);
        if (bOk && !m_raw.empty()) {
            m_exit = std::async(std::launch::async, [this, nPort] {
                const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(static_cast<uint16_t>(nPort));
                to.sin_addr.s_addr = htonl(kLoopback);
                for (size_t at = 0; at < m_raw.size(); at += 1316) {
                    const size_t size = std::min<size_t>(1316, m_raw.size() - at);
                    ::sendto(fd, m_raw.data() + at, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                    std::this_thread::sleep_for(1ms);  // a receiver's pace, about 1 MB/s
                }
                ::close(fd);
                return 0;
            });
        }
        return bOk;
    }

private:
    void Spawn(int nPort)
    {
        std::vector<std::string> args{"tsplay", m_file, "127.0.0.1:" + std::to_string(nPort), "-quiet"};
        args.insert(args.end(), m_args.begin(), m_args.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, "tsplay", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return;
        m_exit = std::async(std::launch::async, [pid] {
            int status = 0;
            if (::waitpid(pid, &status, 0) != pid) return -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        });
    }

    std::string m_file;
    std::vector<std::string> m_args;
    std::string m_raw;
    std::future<int> m_exit;
};

class FortisTSGrabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PostLog::Install();
        CNHttpReader::Reset();
        if (getenv("QANVIS_TRACE_STDERR")) KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
        ASSERT_TRUE(m_sim.Start()) << m_sim.LastError();
        Answer(0);
        m_sim.SetReply("/frql?cmd=stop_streaming", {0, "", FortisUdpStream::StartReply(0)});
    }
    void TearDown() override
    {
        m_grab.reset();
        m_fortis.reset();
        m_sim.Stop();
        CCoreTools::SetGuiHooks(CoreToolsGuiHooks{});
    }

    // The simulator's own UDP streaming answers the two requests instead of the fixed replies.
    FortisUdpStream& SimulatedReceiver(FortisUdpStream::Options options)
    {
        m_sim.ClearReply("/frql?cmd=start_streaming*");
        m_sim.ClearReply("/frql?cmd=stop_streaming");
        m_fortis = std::make_unique<FortisUdpStream>(m_sim, std::move(options));
        return *m_fortis;
    }

    // The receiver's answer to the start request.
    void Answer(int error)
    {
        m_sim.SetReply("/frql?cmd=start_streaming*", {0, "", FortisUdpStream::StartReply(error)});
    }

    TsplayFortisGrab& Grab(CPIDArray& pids, int nStreamingPort, int bProxy = 0, int nHttpPort = 0)
    {
        const CString file = CString(TextConv::FromUtf8(m_dir.path()).c_str()) + u"/Film";
        const CString path = CString(kStartPath) + CString(std::to_string(nStreamingPort).c_str());
        m_grab = std::make_unique<TsplayFortisGrab>(
            0, nullptr, nullptr, pids, file, kLoopback, u"root", u"pass word", nHttpPort ? nHttpPort : m_sim.Port(),
            m_running, m_terminated, path, nStreamingPort, 0, kMaxReadTimeout, bProxy, u"proxyuser", u"proxypass",
            kLoopback, FreeUdpPort(), 0);
        return *m_grab;
    }

    bool WaitTerminated(std::chrono::milliseconds bound = 60s)
    {
        return WaitForSingleSignal(m_terminated, static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
    }

    std::string Path(const std::string& name) const { return m_dir.path() + "/" + name; }

    std::string RingBytes()
    {
        CCircularDataReader* ring = m_grab->GetCircularDataReader();
        const DWORD n = ring->Remain();
        std::string got(n, '\0');
        if (n && !ring->Read(got.data(), n)) got.clear();
        return got;
    }

    std::string StopLine() const
    {
        return "GET http://127.0.0.1:" + std::to_string(m_sim.Port()) + "/frql?cmd=stop_streaming HTTP/1.0\r\n";
    }

    TempDir m_dir;
    ReceiverSim m_sim{ReceiverSim::Family::Fortis};
    CSignal m_running{FALSE, TRUE};
    CSignal m_terminated{FALSE, TRUE};
    std::unique_ptr<FortisUdpStream> m_fortis;
    std::unique_ptr<TsplayFortisGrab> m_grab;
};

const std::vector<std::pair<UINT, WPARAM>> kTerminatedBySilence{{WM_GRABBER_TERMINATED, 1}};

}  // namespace

TEST_F(FortisTSGrabTest, LiveBytesAreTheDatagramsSentWhateverTheirSize)
{
    struct Case {
        const char* what;
        int packetsPerDatagram;
        int bits;
        bool foreign;  // another host sends to the port as well
    } cases[] = {
        {"datagrams of 7 packets", 7, REC_OUTSTREAM_LIVE, false},
        // 3760 bytes: larger than the room left in a block at every block end
        {"datagrams of 20 packets", 20, REC_OUTSTREAM_LIVE, false},
        {"radio blocks, datagrams of 11 packets", 11, REC_OUTSTREAM_LIVE | REC_OUTSTREAM_MP3, false},
        {"datagrams of another sender", 7, REC_OUTSTREAM_LIVE, true},
    };
    const std::string fixture = TsFixture("sd_mpeg2_mp2_ac3.ts");
    const std::string sent = ReadFile(fixture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostLog::Clear();
        m_sim.ClearRequests();
        CPIDArray pids;
        SdGrabList(pids);
        const int nPort = FreeUdpPort();
        TsplayFortisGrab& grab = Grab(pids, nPort);
        grab.SetSender(fixture, {"-tsinpkt", std::to_string(c.packetsPerDatagram), "-nopcrs", "-bitrate", "16000000"});
        ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, static_cast<tag_rec_outstream>(c.bits)));
        if (c.foreign) SendForeign(nPort, 5);
        ASSERT_EQ(grab.WaitSender(), 0) << "tsplay failed";
        ASSERT_TRUE(WaitTerminated()) << "the reader did not end after the stream";
        EXPECT_EQ(PostLog::All(), kTerminatedBySilence);
        const std::string got = RingBytes();
        EXPECT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent) << "the live bytes differ from the packets sent";
        EXPECT_EQ(grab.GetVideoDataCount(), sent.size());
        EXPECT_TRUE(grab.StopRecord());
        const auto requests = m_sim.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].rfind("GET http://127.0.0.1:" + std::to_string(m_sim.Port()) +
                                        "/frql?cmd=start_streaming&sat_idx=2&",
                                    0),
                  0u)
            << requests[0];
        EXPECT_NE(requests[0].find("\r\nAuthorization: Basic "), std::string::npos);
        EXPECT_EQ(requests[1].rfind(StopLine(), 0), 0u) << requests[1];
        m_grab.reset();
    }
}

TEST_F(FortisTSGrabTest, TsRecordingKeepsTheGrabbedPidsOfTheDatagrams)
{
    // Three copies, so that the recording runs on well after the analysis.
    const std::string sd = ReadFile(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    const std::string stream = sd + sd + sd;
    const std::string file = Path("sent.ts");
    WriteFile(file, stream);
    const std::string expected = TsFilter(stream, m_dir.path(), "0 17 18 256 257 4096");
    ASSERT_GT(expected.size(), 1000u * 188u);
    for (int packetsPerDatagram : {7, 20}) {
        SCOPED_TRACE(packetsPerDatagram);
        PostLog::Clear();
        std::filesystem::remove(Path("Film.ts"));
        CPIDArray pids;
        SdGrabList(pids);
        TsplayFortisGrab& grab = Grab(pids, FreeUdpPort());
        // 1 MB/s: a stall of the loaded test machine does not overrun the socket's buffer.
        grab.SetSender(file, {"-tsinpkt", std::to_string(packetsPerDatagram), "-nopcrs", "-bitrate", "8000000"});
        ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS));
        EXPECT_EQ(grab.GetParseMode(), 2);
        EXPECT_EQ(grab.IsFullTS(), 0);
        ASSERT_EQ(grab.WaitSender(), 0) << "tsplay failed";
        ASSERT_TRUE(WaitTerminated());
        EXPECT_EQ(PostLog::All(), kTerminatedBySilence);
        EXPECT_TRUE(grab.StopRecord());
        const std::string recorded = ReadFile(Path("Film.ts"));
        ASSERT_GT(recorded.size(), 100u * 188u);
        EXPECT_EQ(recorded.size() % 188, 0u);
        // Every packet of the grabbed PIDs from the first recorded block to the stream's end.
        EXPECT_TRUE(EndsWith(expected, recorded)) << recorded.size() << " of " << expected.size();
        // A file of its own per case: the probe answers are kept by name.
        const std::string probedFile = Path("rec" + std::to_string(packetsPerDatagram) + ".ts");
        std::filesystem::rename(Path("Film.ts"), probedFile);
        const auto probed = ProbeStreams(probedFile);
        EXPECT_EQ(probed.count(256), 1u);
        EXPECT_EQ(probed.count(257), 1u);
        m_grab.reset();
    }
}

TEST_F(FortisTSGrabTest, StartWithoutConfirmationFailsAfterTheStopRequest)
{
    struct Case {
        const char* what;
        int error;  // -1: the request is not routed (a not-found reply)
        int bProxy;
        bool portTaken;
    } cases[] = {
        {"refused", 1, 0, false},
        {"not found", -1, 0, false},
        // The proxy's address at the HTTP port, not the proxy port (which nobody serves).
        {"refused through the proxy", 1, 1, false},
        {"streaming port taken", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostLog::Clear();
        m_sim.ClearRequests();
        if (c.error < 0)
            m_sim.ClearReply("/frql?cmd=start_streaming*");
        else
            Answer(c.error);
        // Another program's socket on the streaming port.
        const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int nPort = FreeUdpPort();
        if (c.portTaken) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(nPort));
            ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        }
        CPIDArray pids;
        SdGrabList(pids);
        TsplayFortisGrab& grab = Grab(pids, nPort, c.bProxy);
        EXPECT_FALSE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE));
        ::close(other);
        EXPECT_EQ(PostLog::All(), (std::vector<std::pair<UINT, WPARAM>>{{WM_GRABBER_PROXY_NOT_AVAILIBLE, 0}}));
        EXPECT_NE(WaitForSingleSignal(m_running, 0), WAIT_OBJECT_0);
        const auto requests = m_sim.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[0].find("/frql?cmd=start_streaming&"), std::string::npos);
        EXPECT_EQ(requests[1].rfind(StopLine(), 0), 0u) << requests[1];
        EXPECT_EQ(requests[1].find("Proxy-Authorization: Basic ") != std::string::npos, c.bProxy == 1);
        m_grab.reset();
    }
    Answer(0);
}

TEST_F(FortisTSGrabTest, SilencePostsTerminatedAndStopTellsWhetherTheReceiverHeardIt)
{
    CPIDArray pids;
    SdGrabList(pids);
    TsplayFortisGrab& grab = Grab(pids, FreeUdpPort());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE));
    ASSERT_TRUE(WaitTerminated());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * kMaxReadTimeout));
    EXPECT_EQ(PostLog::All(), kTerminatedBySilence);
    EXPECT_EQ(WaitForSingleSignal(grab.GetSignalAbort(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(grab.StopRecord());
    EXPECT_EQ(m_sim.Requests().back().rfind(StopLine(), 0), 0u);

    // A receiver that cannot be reached: the grabber still stops, and says the request failed.
    m_grab.reset();
    const int nClosedPort = FreeUdpPort();  // no TCP listener there either
    TsplayFortisGrab& lost = Grab(pids, FreeUdpPort(), 0, nClosedPort);
    EXPECT_FALSE(lost.StopRecord());
}

TEST_F(FortisTSGrabTest, SimulatedReceiverStreamsToTheRequestedPortUntilStopped)
{
    // The simulator's receiver: datagrams begin with the confirmation, before the socket is bound,
    // so the live bytes are a run of what was sent, from a datagram on.
    const std::string sd = ReadFile(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    FortisUdpStream& fortis = SimulatedReceiver({sd, 8000000, 0});
    CPIDArray pids;
    SdGrabList(pids);
    const int nPort = FreeUdpPort();
    TsplayFortisGrab& grab = Grab(pids, nPort);
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE));
    EXPECT_EQ(fortis.ClientPort(), nPort);
    ASSERT_TRUE(fortis.WaitForSent(sd.size() + 200000, 60s));
    const std::string got = RingBytes();
    ASSERT_GT(got.size(), 100000u);
    EXPECT_EQ(got.size() % 188, 0u);
    EXPECT_NE(fortis.Sent().find(got), std::string::npos) << "the live bytes are no run of the stream sent";
    EXPECT_TRUE(grab.StopRecord());
    EXPECT_EQ(fortis.Stops(), 1);
    EXPECT_TRUE(fortis.WaitForSendingEnded(0ms));
    EXPECT_TRUE(PostLog::All().empty());
}

TEST_F(FortisTSGrabTest, StopOnAnotherThreadEndsAStartThatWaitsForTheAnalysis)
{
    // No sender: the start waits for an analysis that never comes, until the stop.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        PostLog::Clear();
        m_sim.ClearRequests();
        CPIDArray pids;
        SdGrabList(pids);
        TsplayFortisGrab& grab = Grab(pids, FreeUdpPort());
        auto started = std::async(std::launch::async, [&] { return grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS); });
        // Stopped at different points: while the start request runs, and once the reader runs.
        if (round % 2) ASSERT_EQ(WaitForSingleSignal(m_running, 30000), WAIT_OBJECT_0);
        else ASSERT_TRUE(m_sim.WaitForRequests(1, 30s));
        auto stopped = std::async(std::launch::async, [&] { return grab.StopRecord(); });
        ASSERT_EQ(started.wait_for(30s), std::future_status::ready) << "StartRecord hangs";
        ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready) << "StopRecord hangs";
        EXPECT_FALSE(started.get());
        EXPECT_TRUE(stopped.get());
        EXPECT_NE(WaitForSingleSignal(m_running, 0), WAIT_OBJECT_0);
        EXPECT_EQ(m_sim.Requests().back().rfind(StopLine(), 0), 0u);
        m_grab.reset();
    }
}

TEST_F(FortisTSGrabTest, StartsAndStopsAgainAndAgainOnTheSamePort)
{
    const std::string sd = ReadFile(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    FortisUdpStream& fortis = SimulatedReceiver({sd, 16000000, 0});
    CPIDArray pids;
    SdGrabList(pids);
    TsplayFortisGrab& grab = Grab(pids, FreeUdpPort());
    const int kCycles = 40;
    for (int i = 0; i < kCycles; ++i) {
        SCOPED_TRACE(i);
        // Live view and recording in turn; each start binds the port its last stop gave back.
        const tag_rec_outstream bits = i % 2 ? REC_OUTSTREAM_LIVE : REC_OUTSTREAM_TS;
        ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, bits));
        EXPECT_EQ(WaitForSingleSignal(m_running, 30000), WAIT_OBJECT_0);
        ASSERT_TRUE(grab.StopRecord());
        EXPECT_TRUE(fortis.WaitForSendingEnded(0ms));
        EXPECT_NE(WaitForSingleSignal(m_running, 0), WAIT_OBJECT_0);
    }
    EXPECT_EQ(fortis.Starts(), kCycles);
    EXPECT_EQ(fortis.Stops(), kCycles);
    EXPECT_TRUE(PostLog::All().empty());
}

TEST_F(FortisTSGrabTest, StreamOffThePacketGridIsRealignedBeforeItIsRecorded)
{
    // 100 bytes of junk ahead: every datagram begins inside a packet.
    const std::string sd = ReadFile(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    const std::string stream = sd + sd + sd;
    CPIDArray pids;
    SdGrabList(pids);
    TsplayFortisGrab& grab = Grab(pids, FreeUdpPort());
    grab.SetRawSender(std::string(100, '\x5A') + stream);
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS));
    EXPECT_EQ(grab.IsFullTS(), 0);
    ASSERT_EQ(grab.WaitSender(), 0);
    ASSERT_TRUE(WaitTerminated());
    EXPECT_EQ(PostLog::All(), kTerminatedBySilence);
    EXPECT_TRUE(grab.StopRecord());
    const std::string recorded = ReadFile(Path("Film.ts"));
    const std::string expected = TsFilter(stream, m_dir.path(), "0 17 18 256 257 4096");
    ASSERT_GT(recorded.size(), 100u * 188u);
    EXPECT_TRUE(EndsWith(expected, recorded)) << recorded.size() << " of " << expected.size();
}

TEST_F(FortisTSGrabTest, AStopOfAProgramStreamRecordingIsASuccessAndKeepsWhatArrivedBeforeIt)
{
    // The user stops a recording of the simulated receiver's running channel (3 Mbit/s): the stop
    // succeeds, the host hears of no failure, and the file reaches the last pictures (or sound)
    // that had arrived when the user asked, short of one GOP at most.
    const std::string sd = ReadFile(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    WriteFile(Path("sd.ts"), sd);
    // the fixture's sound in bytes per second: what one GOP (12 pictures) of it weighs
    const double audioRate = static_cast<double>(ExtractES(Path("sd.ts"), 0x101, m_dir.path()).size()) / 2.0;
    const struct {
        const char* name;
        tag_rec_outstream bits;
        const char* file;
    } cases[] = {
        {"program stream", REC_OUTSTREAM_MPG, "Film.mpg"},
        {"video elementary stream", REC_OUTSTREAM_MPV_MPA, "Film.mpv"},
        {"sound only", REC_OUTSTREAM_MP3, "Film_000.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PostLog::Clear();
        FortisUdpStream::Options options{sd, 3000000, 0};
        options.continuous = true;
        FortisUdpStream& fortis = SimulatedReceiver(options);
        CPIDArray pids;
        SdGrabList(pids);
        TsplayFortisGrab& grab = Grab(pids, FreeUdpPort());
        ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, c.bits));
        // some seconds into the recording
        ASSERT_TRUE(fortis.WaitForSent(5 * sd.size(), 120s));
        const std::string beforeStop = fortis.Sent();
        EXPECT_TRUE(grab.StopRecord());
        EXPECT_TRUE(PostLog::All().empty()) << PostLog::All().size() << " messages";
        const std::string sent = fortis.Sent();
        WriteFile(Path("before.ts"), beforeStop);
        WriteFile(Path("sent.ts"), sent);
        if (c.bits != REC_OUTSTREAM_MP3) {
            const auto before = FrameHashes(Path("before.ts"));
            const auto all = FrameHashes(Path("sent.ts"));
            const auto recorded = FrameHashes(Path(c.file));
            ASSERT_GT(recorded.size(), 25u);
            // the last whole picture recorded (the last one may be cut), its latest place in what was sent
            const auto last = std::find(all.rbegin(), all.rend(), recorded[recorded.size() - 2]);
            ASSERT_NE(last, all.rend());
            const auto at = static_cast<std::ptrdiff_t>(all.size()) - 1 - (last - all.rbegin());
            EXPECT_GE(at, static_cast<std::ptrdiff_t>(before.size()) - 13)
                << recorded.size() << " recorded, " << before.size() << " sent before the stop";
        } else {
            const std::vector<BYTE> mp3 = ReadBytes(Path(c.file));
            const std::vector<BYTE> beforeEs = ExtractES(Path("before.ts"), 0x101, m_dir.path());
            const std::vector<BYTE> allEs = ExtractES(Path("sent.ts"), 0x101, m_dir.path());
            ASSERT_GT(mp3.size(), 20000u);
            const auto tail = std::find_end(allEs.begin(), allEs.end(), mp3.end() - 2000, mp3.end());
            ASSERT_NE(tail, allEs.end()) << "the sound recorded is no run of the sound sent";
            const double end = static_cast<double>(tail - allEs.begin() + 2000);
            EXPECT_GE(end, static_cast<double>(beforeEs.size()) - 0.5 * audioRate)
                << mp3.size() << " recorded, " << beforeEs.size() << " sent before the stop";
        }
        m_grab.reset();
        // the next receiver installs itself once this one has gone
        m_fortis.reset();
        for (const char* name : {"Film.mpg", "Film.mpv", "Film_001.mpa", "Film_000.mp3"})
            std::filesystem::remove(Path(name));
    }
}

}  // namespace FortisTSGrabTestFile
