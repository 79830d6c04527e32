// The transport-stream grabber against the simulator's streaming port on loopback.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "XMLDocument.h"
#include "CaptureTestTools.h"
#include "RecordingChecks.h"
#include "CoreTools.h"
#include "Convert.h"
#include "NHttpReader.h"
#include "PoolThreadHooks.h"
#include "ReceiverStreamPort.h"
#include "TSGrab.h"
#include "Trace.h"
#include "TsLoop.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace TSGrabTestFile {

namespace {

using namespace std::chrono_literals;
using Family = ReceiverSim::Family;

const DWORD kLoopback = 0x7F000001;
// Recordings are fed at a receiver's pace (2 MB/s), so that the analysis is done while the stream
// still runs, as it is with a real receiver.
const uint64_t kRecordingRate = 16000000;

std::vector<UINT> Posted()
{
    std::vector<UINT> ids;
    for (const auto& [m, w] : PostLog::All()) ids.push_back(m);
    return ids;
}

bool WasPosted(UINT id)
{
    const auto ids = Posted();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string Repeat(const std::string& s, int n);

std::string Fixture(const std::string& name) { return ReceiverStreamPort::ReadFileBytes(TsFixture(name)); }

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The SD channel's grab list: video, the MP2 track and the PMT (the AC3 track is left out).
void SdGrabList(CPIDArray& pids)
{
    pids.Add(new CPID(u"256", u"Video", 0, 0));
    pids.Add(new CPID(u"257", u"Deutsch", 1, 0));
    pids.Add(new CPID(u"4096", u"pmt", 0, 0));
}

void HdGrabList(CPIDArray& pids)
{
    pids.Add(new CPID(u"512", u"Video", 0, 0));
    pids.Add(new CPID(u"513", u"Dolby Digital", 1, 1));
    pids.Add(new CPID(u"4096", u"pmt", 0, 0));
}

void SetText(WCHAR* field, size_t size, const char16_t* text)
{
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i) field[i] = text[i];
    field[i] = 0;
}

tagPIDINFO TitledRequest()
{
    tagPIDINFO info{};
    SetText(info.szTitle, 260, u"Film & \"Friends\"");
    SetText(info.szChannelName, 260, u"Das Erste HD");
    SetText(info.szDescription, 1024, u"Krimi <mit> Umlauten äöü");
    info.dtStart = COleDateTime(2024, 3, 5, 20, 15, 0);
    info.dtsDuration = 90.0 / 1440.0;
    return info;
}

// Every trace with every level on, into a log file of its own.
class TraceLog {
public:
    TraceLog() : m_oldLevel(KernwerkGetTraceLevel()), m_env("XDG_STATE_HOME", m_dir.path().c_str())
    {
        m_ok = KernwerkInitTrace(CTRACE_LEVEL_ALL, u"grab.log");
    }
    ~TraceLog()
    {
        KernwerkCloseTrace();
        KernwerkSetTraceLevel(m_oldLevel);
    }
    bool Ok() const { return m_ok; }
    std::string Text() const { return ReadFile(KernwerkGetLogFilePath()); }

private:
    TempDir m_dir;
    DWORD m_oldLevel;
    ScopedEnv m_env;
    bool m_ok = false;
};

class TSGrabTest : public ::testing::Test {
protected:
    // The receiver's silence that ends the reader; the sanitizer's slowness alone must not look like one.
    static constexpr DWORD kReadTimeout = kUnderThreadSanitizer ? 1500 : 300;

    void SetUp() override
    {
        PostLog::Install();
        CNHttpReader::Reset();
        if (getenv("QANVIS_TRACE_STDERR")) KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
        ASSERT_FALSE(m_dir.path().empty());
    }
    void TearDown() override
    {
        m_grab.reset();
        if (m_port) m_port->Stop();
        CCoreTools::SetGuiHooks(CoreToolsGuiHooks{});
    }

    ReceiverStreamPort& Serve(ReceiverStreamPort::Options options)
    {
        m_port = std::make_unique<ReceiverStreamPort>(std::move(options));
        EXPECT_TRUE(m_port->Start()) << m_port->LastError();
        return *m_port;
    }

    CTSGrab& Grab(CPIDArray& pids, const char16_t* path = u"1:0:1:2B66:3F3:1:C00000:0:0:0:", const char16_t* user = u"root",
                  const char16_t* password = u"sat4pass", DWORD dwMax = kReadTimeout)
    {
        const CString file = CString(TextConv::FromUtf8(m_dir.path()).c_str()) + u"/Film";
        m_grab = std::make_unique<CTSGrab>(0, nullptr, nullptr, pids, file, kLoopback, user, password, 80, m_running,
                                           m_terminated, path, m_port->Port(), 0, dwMax, 0, u"", u"", 0, 0, 0);
        return *m_grab;
    }

    std::string Path(const std::string& name) const { return m_dir.path() + "/" + name; }

    // Waits until the reader has ended by itself.
    bool WaitTerminated(std::chrono::milliseconds bound = 30s)
    {
        return WaitForSingleSignal(m_terminated, static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
    }

    std::vector<std::string> TsFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir m_dir;
    CSignal m_running{FALSE, TRUE};
    CSignal m_terminated{FALSE, TRUE};
    std::unique_ptr<ReceiverStreamPort> m_port;
    std::unique_ptr<CTSGrab> m_grab;
};

bool EndsWith(const std::string& whole, const std::string& tail)
{
    return tail.size() <= whole.size() && whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST_F(TSGrabTest, LiveAloneReturnsWhileStreamingAndDeliversTheStream)
{
    // Paced, so the stream is still being sent when StartRecord returns.
    const std::string stream = Fixture("sd_mpeg2_mp2_ac3.ts");
    Serve({Family::Enigma2, stream, 3000000, 1});
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE));
    EXPECT_FALSE(m_port->WaitForConnectionsEnded(1, 0ms)) << "StartRecord waited for the stream";
    EXPECT_EQ(WaitForSingleSignal(m_running, 30000), WAIT_OBJECT_0);

    // The end of the stream ends the reader at once, as a socket error does (not after 7 s).
    ASSERT_TRUE(m_port->WaitForConnectionsEnded(1, 30s));
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitTerminated());
    EXPECT_LT(std::chrono::steady_clock::now() - ended, 5s);
    EXPECT_TRUE(WasPosted(WM_GRABBER_NOMORE_DATA_AVAILIBLE));
    EXPECT_FALSE(WasPosted(WM_GRABBER_ABORTED));

    CCircularDataReader* ring = grab.GetCircularDataReader();
    const DWORD n = ring->Remain();
    std::string got(n, '\0');
    ASSERT_TRUE(ring->Read(got.data(), n));
    const std::string sent = m_port->SentStreams().at(0);
    ASSERT_EQ(sent, stream);
    // All but what the first read of the reply took along.
    EXPECT_GE(got.size() + 2047, sent.size());
    EXPECT_TRUE(EndsWith(sent, got));
    EXPECT_EQ(grab.GetVideoDataCount(), got.size());
    EXPECT_TRUE(grab.StopRecord());
}

TEST_F(TSGrabTest, RequestCarriesCredentialsAsUtf8AndTheLogNone)
{
    TraceLog log;
    ASSERT_TRUE(log.Ok());
    ReceiverStreamPort& port = Serve({Family::Enigma2, Fixture("sd_mpeg2_mp2_ac3.ts"), 0, 0});
    port.SetCredentials("root", "g\xC3\xA9heim-\xC3\xA4\xC3\xB6\xC3\xBC");
    CPIDArray pids;
    SdGrabList(pids);
    // Through the "proxy" (the same port), so the request also carries Proxy-Authorization.
    const CString file = CString(TextConv::FromUtf8(m_dir.path()).c_str()) + u"/Film";
    m_grab = std::make_unique<CTSGrab>(0, nullptr, nullptr, pids, file, u"127.0.0.1", u"root", u"géheim-äöü", 80,
                                       m_running, m_terminated, u"1:0:1:2B66:3F3:1:C00000:0:0:0:", port.Port(), 0,
                                       300, 1, u"proxyuser", u"proxy-s3cret", kLoopback, port.Port(), 0);
    ASSERT_TRUE(m_grab->StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE));
    const std::string request = port.Requests().at(0);
    EXPECT_EQ(request.rfind("GET http://127.0.0.1:" + std::to_string(port.Port()) + "/1:0:1:2B66:3F3:1:C00000:0:0:0: HTTP/1.0\r\n", 0), 0u)
        << request;
    EXPECT_NE(request.find("Proxy-Authorization: Basic "), std::string::npos);
    EXPECT_TRUE(m_grab->StopRecord());
    m_grab.reset();

    const std::string text = log.Text();
    EXPECT_NE(text.find("CTSGrab::OpenStream:Send request was:"), std::string::npos);
    CString user64, proxy64;
    CCoreTools::EncodeBase64(u"root:géheim-äöü", user64);
    CCoreTools::EncodeBase64(u"proxyuser:proxy-s3cret", proxy64);
    for (const std::string& secret : {std::string("g\xC3\xA9heim"), std::string("proxy-s3cret"), ToUtf8(user64),
                                      ToUtf8(proxy64)})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(TSGrabTest, RefusedRequestsPostProxyNotAvailable)
{
    struct Case {
        const char* what;
        Family family;
        const char16_t* path;
        bool credentials;
        const char* prefix;
    } cases[] = {
        {"401", Family::Enigma2, u"1:0:1:2B66:3F3:1:C00000:0:0:0:", true, ""},
        {"404", Family::Enigma2, u"1:0:1:2B66:3F3:1:C00000:0:0:0:", false, "1:0:19:"},
        {"400", Family::NeutrinoHD, u"0x1000,zz", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PostLog::Clear();
        ReceiverStreamPort::Options options{c.family, Fixture("sd_mpeg2_mp2_ac3.ts")};
        options.acceptedPrefix = c.prefix;
        ReceiverStreamPort& port = Serve(options);
        if (c.credentials) port.SetCredentials("root", "other");
        CPIDArray pids;
        SdGrabList(pids);
        CTSGrab& grab = Grab(pids, c.path);
        EXPECT_FALSE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE));
        EXPECT_EQ(Posted(), std::vector<UINT>{WM_GRABBER_PROXY_NOT_AVAILIBLE});
        EXPECT_NE(WaitForSingleSignal(m_running, 0), WAIT_OBJECT_0);
        m_grab.reset();
        m_port->Stop();
    }
}

TEST_F(TSGrabTest, SilenceOfSevenSecondsPostsNoMoreDataAndAborted)
{
    ReceiverStreamPort::Options options{Family::Enigma2, Fixture("sd_mpeg2_mp2_ac3.ts")};
    options.stallAfter = 0;
    Serve(options);
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE));
    ASSERT_TRUE(WaitTerminated(40s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 7s);
    const auto ids = Posted();
    EXPECT_EQ(ids, (std::vector<UINT>{WM_GRABBER_NOMORE_DATA_AVAILIBLE, WM_GRABBER_ABORTED}));
    EXPECT_EQ(WaitForSingleSignal(grab.GetSignalAbort(), 0), WAIT_OBJECT_0);
}

TEST_F(TSGrabTest, StopReturnsPromptlyWithAFullUnreadDataReader)
{
    Serve({Family::Enigma2, Fixture("sd_mpeg2_mp2_ac3.ts"), 0, 0});
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE));
    CCircularDataReader* ring = grab.GetCircularDataReader();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ring->GetFree() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(ring->GetFree(), 0u) << "the ring never filled";
    auto stopped = std::async(std::launch::async, [&] { return grab.StopRecord(); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "StopRecord hangs on the full ring";
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(ring->Remain(), 0u);
}

TEST_F(TSGrabTest, TsRecordingKeepsTheGrabbedPidsWithPatPmtSdtAndEit)
{
    // Junk between two copies of the stream makes the reader resynchronise in the middle as well.
    // The receiver then falls silent: the block in hand is recorded too.
    const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
    const std::string stream = sd + sd + std::string(77, '\x5A') + sd;
    ReceiverStreamPort::Options options{Family::Enigma2, stream, kRecordingRate, 1, 12 * 188};
    options.stallAfter = stream.size();
    Serve(options);
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    tagPIDINFO info = TitledRequest();
    ASSERT_TRUE(grab.StartRecord(&info, ~0ULL, REC_OUTSTREAM_TS));
    EXPECT_EQ(grab.GetParseMode(), 2);
    EXPECT_EQ(grab.IsFullTS(), 0);
    ASSERT_TRUE(WaitTerminated());
    EXPECT_TRUE(WasPosted(WM_GRABBER_ABORTED));
    const std::string recorded = ReadFile(Path("Film.ts"));
    const std::string expected = TsFilter(sd + sd + sd, m_dir.path(), "0 17 18 256 257 4096");
    ASSERT_GT(recorded.size(), 10u * 188u);
    EXPECT_EQ(recorded.size() % 188, 0u);
    EXPECT_TRUE(EndsWith(expected, recorded)) << recorded.size() << " of " << expected.size();
    // PAT and PMT made it in, so a player finds the streams.
    const auto probed = ProbeStreams(Path("Film.ts"));
    EXPECT_EQ(probed.count(256), 1u);
    EXPECT_EQ(probed.count(257), 1u);
    EXPECT_EQ(TsFiles(), (std::vector<std::string>{"Film.Info.xml", "Film.ts"}));
}

TEST_F(TSGrabTest, AStoppedTsRecordingHoldsEveryPacketItCounted)
{
    // The receiver falls silent after a few MB and the user stops the recording during the silence:
    // the file holds all the packets the grabber counted (none left behind unwritten) and ends
    // within the block in hand of what was sent.
    const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
    const std::string stream = Repeat(sd, 15);
    for (const size_t silentAfter : {size_t{3000000}, size_t{5111111}}) {
        SCOPED_TRACE(silentAfter);
        ReceiverStreamPort::Options options{Family::Enigma2, stream, 0, 1, 12 * 188};
        options.stallAfter = silentAfter;
        Serve(options);
        CPIDArray pids;
        SdGrabList(pids);
        CTSGrab& grab = Grab(pids);
        ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS));
        // The receiver first sends all it will (a starved sender can pause longer than a starved
        // reader), then the count is stable once the reader has taken all there is (the stop
        // resets it); at most 60 s each.
        ASSERT_TRUE(m_port->WaitForSent(0, silentAfter, 60s));
        ASSERT_EQ(m_port->SentStreams().at(0).size(), silentAfter);
        ULONGLONG counted = 0;
        for (int stable = 0, looks = 0; stable < 5 && looks < 600; ++looks) {
            std::this_thread::sleep_for(100ms);
            const ULONGLONG now = grab.GetVideoDataCount() + grab.GetAudioDataCount();
            stable = now == counted ? stable + 1 : 0;
            counted = now;
        }
        EXPECT_TRUE(grab.StopRecord());
        const std::string recorded = ReadFile(Path("Film.ts"));
        ASSERT_GT(recorded.size(), 10u * 188u);
        EXPECT_EQ(recorded.size(), counted);
        const std::string sent = TsFilter(m_port->SentStreams().at(0), m_dir.path(), "0 17 18 256 257 4096");
        // its end lies within a block of the end of what was sent (found by its first packet, then
        // compared whole: a search through megabytes is slow under the thread sanitizer)
        bool found = false;
        for (size_t lag = 0; !found && lag < CTSGrab::TS_READ_SIZE_TV && lag + recorded.size() <= sent.size();
             lag += 188) {
            const size_t at = sent.size() - recorded.size() - lag;
            found = sent.compare(at, 188, recorded, 0, 188) == 0 && sent.compare(at, recorded.size(), recorded) == 0;
        }
        EXPECT_TRUE(found) << recorded.size() << " recorded, " << sent.size() << " sent";
        m_grab.reset();
        m_port->Stop();
        std::filesystem::remove(Path("Film.ts"));
    }
}

TEST_F(TSGrabTest, HdChannelRecordedAsFullTransportStream)
{
    const std::string hd = Fixture("hd_h264_ac3.ts");
    const std::string stream = Repeat(hd, 4);
    Serve({Family::Enigma2, stream, kRecordingRate, 1});
    CPIDArray pids;
    HdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_MPG));
    EXPECT_EQ(grab.GetOutStream(), REC_OUTSTREAM_TS);
    EXPECT_EQ(grab.IsFullTS(), 1);  // not a Neutrino HD receiver
    ASSERT_TRUE(WaitTerminated());
    const auto files = TsFiles();
    ASSERT_EQ(files, std::vector<std::string>{"Film.ts"});  // no title: no side file
    const std::string recorded = ReadFile(Path("Film.ts"));
    ASSERT_GT(recorded.size(), 100u * 188u);
    EXPECT_TRUE(EndsWith(stream, recorded));
    const auto probed = ProbeStreams(Path("Film.ts"));
    ASSERT_EQ(probed.count(512), 1u);
    EXPECT_EQ(probed.at(512).codec, "h264");
}

namespace {

// The stream with every MPEG-2 sequence header of the video PID (0x100) made unreadable: its start
// code becomes that of user data, also where it straddles two packets.
std::string TSGrabTestWithoutSequenceHeaders(std::string ts)
{
    std::vector<size_t> payload;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const auto* p = reinterpret_cast<const BYTE*>(ts.data() + at);
        if (p[0] != 0x47 || (((p[1] & 0x1Fu) << 8) | p[2]) != 0x100 || !(p[3] & 0x10)) continue;
        const size_t start = (p[3] & 0x20) ? 5u + p[4] : 4u;
        for (size_t i = start; i < 188; ++i) payload.push_back(at + i);
    }
    for (size_t i = 3; i < payload.size(); ++i)
        if (ts[payload[i - 3]] == 0 && ts[payload[i - 2]] == 0 && ts[payload[i - 1]] == 1 &&
            static_cast<BYTE>(ts[payload[i]]) == 0xB3)
            ts[payload[i]] = static_cast<char>(0xB2);
    return ts;
}

}  // namespace

// MPEG-2 video without a readable sequence header cannot be told SD or HD: the analysis stays open
// until its buffer is full. The start then records the full stream, and says why, instead of failing.
TEST_F(TSGrabTest, UndecidedAnalysisRecordsTheFullTransportStream)
{
    TraceLog log;
    ASSERT_TRUE(log.Ok());
    const std::string stream = Repeat(TSGrabTestWithoutSequenceHeaders(Fixture("sd_mpeg2_mp2_ac3.ts")), 20);
    Serve({Family::Enigma2, stream, 0, 1});
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_MPG));
    EXPECT_EQ(grab.GetOutStream(), REC_OUTSTREAM_TS);
    EXPECT_EQ(grab.IsFullTS(), 1);
    ASSERT_TRUE(WaitTerminated());
    const std::string recorded = ReadFile(Path("Film.ts"));
    ASSERT_GT(recorded.size(), 1000000u);
    EXPECT_EQ(recorded.size() % 188, 0u);
    EXPECT_TRUE(EndsWith(stream, recorded));
    // the whole stream: also the AC3 track that the grab list leaves out
    EXPECT_GT(TsFilter(recorded, m_dir.path(), "258").size(), 100u * 188u);
    const std::string text = log.Text();
    EXPECT_NE(text.find("could not decide the streams (analysis buffer full"), std::string::npos) << text;
}

// The same undecided analysis for a recording of the sound alone: it stays one, an MP3 file of
// the request's audio PID, or of the first stream the analysis found to be audio when the request
// names none; the video the analysis could not tell is left out.
TEST_F(TSGrabTest, UndecidedAnalysisOfAnAudioRecordingKeepsItAudio)
{
    const std::string stream = Repeat(TSGrabTestWithoutSequenceHeaders(Fixture("sd_mpeg2_mp2_ac3.ts")), 20);
    TempDir scratch;
    const std::string source = scratch.path() + "/source.ts";
    WriteFile(source, stream);
    const std::vector<BYTE> mp2 = ExtractES(source, 0x101, scratch.path());
    ASSERT_GT(mp2.size(), 100000u);
    struct Case {
        const char* what;
        const char16_t* audioName;
    };
    for (const Case c : {Case{"the request names its sound track", u"Deutsch"},
                         Case{"no PID of the request is named audio", u"Video 2"}}) {
        SCOPED_TRACE(c.what);
        Serve({Family::Enigma2, stream, 0, 1});
        CPIDArray pids;
        pids.Add(new CPID(u"256", u"Video", 0, 0));
        pids.Add(new CPID(u"257", c.audioName, 1, 0));
        pids.Add(new CPID(u"4096", u"pmt", 0, 0));
        CTSGrab& grab = Grab(pids);
        ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_MP3));
        EXPECT_EQ(grab.GetOutStream(), REC_OUTSTREAM_MP3);
        EXPECT_EQ(grab.IsFullTS(), 0);
        ASSERT_TRUE(WaitTerminated());
        EXPECT_TRUE(grab.StopRecord());
        EXPECT_EQ(TsFiles(), std::vector<std::string>{"Film_000.mp3"});
        const std::string out = Path("Film_000.mp3");
        const std::vector<BYTE> recorded = ReadBytes(out);
        ASSERT_GT(recorded.size(), 30000u);
        const std::string probe = Probe(out);
        EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
        EXPECT_EQ(probe.find("mpeg2video"), std::string::npos) << probe;
        EXPECT_TRUE(Contains(mp2, recorded));
        EXPECT_TRUE(DecodesClean(out));
        m_grab.reset();
        m_port->Stop();
        std::filesystem::remove(out);
    }
}

TEST_F(TSGrabTest, SplitsAtTheMaximumSizeIntoNumberedPartsWithSideFiles)
{
    const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
    Serve({Family::Enigma2, Repeat(sd, 8), kRecordingRate, 1, 12 * 188});
    // An older recording of the same name stays as it is.
    WriteFile(Path("Film.ts"), "older recording");
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    tagPIDINFO info = TitledRequest();
    SetText(info.szTitle, 260, u"Tatort");
    ASSERT_TRUE(grab.StartRecord(&info, 1000000, REC_OUTSTREAM_TS));
    ASSERT_TRUE(WaitTerminated());
    EXPECT_EQ(ReadFile(Path("Film.ts")), "older recording");
    // Film.ts was taken: the parts are Film_000.ts, Film_001.ts, ..., each with its side file.
    const auto files = TsFiles();
    std::vector<std::string> expected = {"Film.ts"};
    const size_t parts = (files.size() - 1) / 2;
    ASSERT_GE(parts, 2u);
    for (size_t i = 0; i < parts; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Film_%03zu", i);
        expected.push_back(std::string(name) + ".Info.xml");
        expected.push_back(std::string(name) + ".ts");
    }
    ASSERT_EQ(files, expected);
    for (size_t i = 0; i < parts; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Film_%03zu", i);
        const auto size = std::filesystem::file_size(Path(std::string(name) + ".ts"));
        if (i + 1 < parts) EXPECT_GT(size, 1000000u) << name;  // split only past the limit
        EXPECT_LE(size, 1000000u + CTSGrab::TS_READ_SIZE_TV) << name;
        int status = -1;
        RunCommand("xmllint --noout '" + Path(std::string(name) + ".Info.xml") + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << name;
    }
    CXMLDocument doc;
    ASSERT_TRUE(doc.Load(CString(TextConv::FromUtf8(Path("Film_001.Info.xml")).c_str())));
    CXMLNode root;
    CXMLElement element;
    ASSERT_TRUE(doc.GetRootNode(root));
    ASSERT_TRUE(root.GetElement(element));
    const std::pair<const char16_t*, const char16_t*> attributes[] = {
        {u"Moviename", u"Tatort"},   {u"Channel", u"Das Erste HD"},         {u"Description", u"Krimi <mit> Umlauten äöü"},
        {u"Date", u"05.03.2024 20:15:00"}, {u"Duration", u"90"}};
    for (const auto& [name, value] : attributes) {
        CString text;
        EXPECT_TRUE(element.GetAttribute(name, text)) << ToUtf8(CString(name));
        EXPECT_EQ(text, CString(value)) << ToUtf8(CString(name));
    }
}

TEST_F(TSGrabTest, NeutrinoStreamOfTheRequestedPids)
{
    const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
    Serve({Family::NeutrinoHD, Repeat(sd, 3), kRecordingRate, 1, 12 * 188});
    CPIDArray pids;
    SdGrabList(pids);
    // a roomy reply wait: the reply is read within 3 x dwMax, which a loaded machine can miss
    CTSGrab& grab = Grab(pids, u"0x1000,0x100,0x101", u"root", u"sat4pass", 2000);
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS));
    ASSERT_TRUE(WaitTerminated());
    const std::string recorded = ReadFile(Path("Film.ts"));
    ASSERT_GT(recorded.size(), 10u * 188u);
    EXPECT_TRUE(EndsWith(m_port->SentStreams().at(0), recorded));
    EXPECT_EQ(m_port->SentStreams().at(0), TsFilter(Repeat(sd, 3), m_dir.path(), "0 256 257 4096"));
}

TEST_F(TSGrabTest, PersistentWriteErrorsEndTheRecordingAndAreLogged)
{
    TraceLog log;
    ASSERT_TRUE(log.Ok());
    Serve({Family::Enigma2, Fixture("sd_mpeg2_mp2_ac3.ts"), 0, 0});
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    // Files of this process stop growing at 200 kB: writes fail with EFBIG instead of a signal.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 200000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const BOOL started = grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS);
    const bool ended = started && WaitTerminated(60s);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(started);
    ASSERT_TRUE(ended) << "the recorder went on after its writes failed";
    EXPECT_LE(std::filesystem::file_size(Path("Film.ts")), 200000u);
    const std::string text = log.Text();
    EXPECT_NE(text.find("CFile::Write failed"), std::string::npos);
    EXPECT_NE(text.find("recording file cannot be written"), std::string::npos);
    // the host hears of it: the grabber's end, as a failure
    const auto posted = PostLog::All();
    EXPECT_EQ(1, std::count(posted.begin(), posted.end(), PostLog::Entry(WM_GRABBER_TERMINATED, 1)));
}

TEST_F(TSGrabTest, HandlerThatStopsOrDeletesTheGrabberDuringTheAnalysisWait)
{
    for (const bool bDelete : {false, true}) {
        SCOPED_TRACE(bDelete ? "delete" : "stop");
        ReceiverStreamPort::Options options{Family::Enigma2, Fixture("sd_mpeg2_mp2_ac3.ts")};
        options.stallAfter = 0;  // the analysis never completes
        Serve(options);
        CPIDArray pids;
        SdGrabList(pids);
        Grab(pids);
        CTSGrab* raw = m_grab.get();
        std::atomic<int> calls{0};
        CPoolThreadHooks hooks;
        hooks.appPumpThreadMessage = [&](MSG*, DWORD ms, HWND, BOOL*) {
            if (calls++ == 3) {
                if (bDelete)
                    m_grab.reset();
                else
                    raw->StopRecord();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(ms, 5)));
            return TRUE;
        };
        CPoolThread::SetHooks(hooks);
        const auto start = std::chrono::steady_clock::now();
        const BOOL result = raw->StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS);
        CPoolThread::ClearHooks();
        EXPECT_FALSE(result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_EQ(m_grab == nullptr, bDelete);
        m_grab.reset();
        m_port->Stop();
    }
}

TEST_F(TSGrabTest, StartAndStopTwoHundredTimes)
{
    Serve({Family::Enigma2, Fixture("sd_mpeg2_mp2_ac3.ts"), 8000000, 0});
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE)) << i;
        // now and then a start over a running one, which stops that first
        if (i % 50 == 25) ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE)) << i;
        // a player reading now and then
        if (i % 10 == 0) {
            BYTE buf[188];
            uint32_t len = sizeof buf;
            grab.GetDataReader()->CacheData(buf, &len, 0);
        }
        ASSERT_TRUE(grab.StopRecord()) << i;
    }
    EXPECT_TRUE(m_port->WaitForRequests(204, 10s));
}

// ---------------------------------------------------------------------------------------------

namespace {
class FileGrab : public CTSGrab {
public:
    using CTSGrab::CreateAdditionalRecordingInfo;
    using CTSGrab::OpenNextOutputFile;
};
}  // namespace

TEST(PESGrabFiles, NextFreeNameNeverReplacesAFile)
{
    TempDir dir;
    const CString base = CString(TextConv::FromUtf8(dir.path()).c_str()) + u"/Film";
    struct Case {
        std::vector<std::string> existing;
        int part;
        const char* opened;
        int partAfter;
    } cases[] = {
        {{}, 1, "Film.mpg", 1},
        {{"Film.mpg"}, 1, "Film_001.mpg", 2},
        {{"Film.mpg", "Film_001.mpg", "Film_002.mpg"}, 1, "Film_003.mpg", 4},
        {{"Film.ts"}, 0, "Film_000.ts", 1},
    };
    for (const Case& c : cases) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(e.path());
        for (const std::string& name : c.existing) WriteFile(dir.path() + "/" + name, "old " + name);
        const CString ending = CString(TextConv::FromUtf8(std::string(c.opened).substr(std::string(c.opened).rfind('.') + 1)).c_str());
        CFile file;
        int part = c.part;
        CString opened;
        ASSERT_TRUE(FileGrab::OpenNextOutputFile(file, base, ending, part, opened)) << c.opened;
        file.Write("new", 3);
        file.Close();
        const std::string name = std::string(c.opened);
        EXPECT_EQ(ReadFile(dir.path() + "/" + name), "new") << name;
        EXPECT_EQ(ToUtf8(opened), dir.path() + "/" + name.substr(0, name.size() - 3));
        EXPECT_EQ(part, c.partAfter);
        for (const std::string& old : c.existing) EXPECT_EQ(ReadFile(dir.path() + "/" + old), "old " + old);
    }
    // The stream form: Film_001.mpa, then Film_1_NNN.mpa.
    CFile file;
    int part = 2;
    CString opened;
    ASSERT_TRUE(FileGrab::OpenNextOutputFile(file, base, 1, u"mpa", part, opened));
    file.Close();
    ASSERT_TRUE(FileGrab::OpenNextOutputFile(file, base, 1, u"mpa", part, opened));
    file.Close();
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/Film_001.mpa"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/Film_1_002.mpa"));
    // A folder that cannot be written: a clean failure.
    int none = 1;
    EXPECT_FALSE(FileGrab::OpenNextOutputFile(file, u"/nonexistent-folder/Film", u"ts", none, opened));
    EXPECT_TRUE(opened.IsEmpty());
}

TEST(PESGrabFiles, ConstructorCleansOnlyTheNameNotTheFolder)
{
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab grab(0, nullptr, nullptr, pids, u"/rec/Sport: 1/News: 20:15 \\ x", u"127.0.0.1", u"", u"", 80, nullptr,
                 nullptr, u"x", 1, 0, 300, 0, u"", u"", 0, 0, 0);
    EXPECT_EQ(CString(grab.GetFileName()), CString(u"/rec/Sport: 1/News  20 15   x"));
    CTSGrab dots(0, nullptr, nullptr, pids, u"/rec/..", u"127.0.0.1", u"", u"", 80, nullptr, nullptr, u"x", 1, 0, 300,
                 0, u"", u"", 0, 0, 0);
    EXPECT_EQ(CString(dots.GetFileName()), CString(u"/rec/ "));
    EXPECT_EQ(grab.GetPESStreamCount(), 2);  // the PMT entry is not counted
}

TEST(PESGrab, StatisticsAndChecks)
{
    CTSGrab grab;
    EXPECT_EQ(grab.GetStreamStatistics(), 0.0);  // nothing counted
    EXPECT_FALSE(CPESGrab::IsPIDINFOValid(nullptr));
    tagPIDINFO info{};
    EXPECT_FALSE(CPESGrab::IsPIDINFOValid(&info));
    info.szTitle[0] = u'X';
    EXPECT_TRUE(CPESGrab::IsPIDINFOValid(&info));
    EXPECT_TRUE(grab.StopRecord());  // never started
    ReceiverStreamPort port({Family::Enigma2, "x"});
    ASSERT_TRUE(port.Start());
    EXPECT_TRUE(CPESGrab::CheckStreamingPorts(u"127.0.0.1", port.Port()));
    const int closed = port.Port();
    port.Stop();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CPESGrab::CheckStreamingPorts(u"127.0.0.1", closed));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(TSGrabTest, ARecordingThatCannotBeWrittenFailsItsStart)
{
    // The output folder does not exist: every format's start fails at once, nothing runs on.
    const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
    for (const int bits : {REC_OUTSTREAM_TS, REC_OUTSTREAM_MPG, REC_OUTSTREAM_MPV_MPA, REC_OUTSTREAM_MP3}) {
        SCOPED_TRACE(bits);
        Serve({Family::Enigma2, Repeat(sd, 3), kRecordingRate, 1, 12 * 188});
        CPIDArray pids;
        SdGrabList(pids);
        const CString file = CString(TextConv::FromUtf8(m_dir.path()).c_str()) + u"/missing/Film";
        m_grab = std::make_unique<CTSGrab>(0, nullptr, nullptr, pids, file, kLoopback, u"root", u"sat4pass", 80,
                                           m_running, m_terminated, u"1:0:1:2B66:3F3:1:C00000:0:0:0:",
                                           m_port->Port(), 0, 300, 0, u"", u"", 0, 0, 0);
        EXPECT_FALSE(m_grab->StartRecord(nullptr, ~0ULL, static_cast<tag_rec_outstream>(bits)));
        EXPECT_NE(WaitForSingleSignal(m_running, 0), WAIT_OBJECT_0);
        // the caller can tell the user what to mend: the file, not the receiver
        EXPECT_EQ(m_grab->GetStartFailure(), CPESGrab::START_FAILURE_OUTPUT);
        m_grab.reset();
        m_port->Stop();
    }
    EXPECT_TRUE(TsFiles().empty());
    // A receiver whose stream does not come is no file's fault, also after a start that was.
    CPIDArray pids;
    SdGrabList(pids);
    Serve({Family::Enigma2, Repeat(sd, 3), kRecordingRate, 1, 12 * 188});
    const CString file = CString(TextConv::FromUtf8(m_dir.path()).c_str()) + u"/missing/Film";
    m_grab = std::make_unique<CTSGrab>(0, nullptr, nullptr, pids, file, kLoopback, u"root", u"sat4pass", 80, m_running,
                                       m_terminated, u"1:0:1:2B66:3F3:1:C00000:0:0:0:", m_port->Port(), 0, 300, 0,
                                       u"", u"", 0, 0, 0);
    EXPECT_FALSE(m_grab->StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS));
    EXPECT_EQ(m_grab->GetStartFailure(), CPESGrab::START_FAILURE_OUTPUT);
    m_port->Stop();
    EXPECT_FALSE(m_grab->StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS));
    EXPECT_EQ(m_grab->GetStartFailure(), CPESGrab::START_FAILURE_UNKNOWN);
    m_grab.reset();
}

TEST_F(TSGrabTest, AStopKeepsWhatArrivedBeforeIt)
{
    // A program-stream recording at a receiver's pace (3 Mbit/s), stopped by the user while the
    // stream runs: the pictures received up to the stop are in the file, short of one GOP at most.
    const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
    Serve({Family::Enigma2, Repeat(sd, 6), 3000000, 1, 12 * 188});
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_MPG));
    std::this_thread::sleep_for(2500ms);
    // What had been sent when the user asked; the receiver goes on sending while the stop runs,
    // the longer the busier the machine, and that is not the recording's.
    const std::string beforeStop = m_port->SentStreams().at(0);
    EXPECT_TRUE(grab.StopRecord());
    const std::string sent = m_port->SentStreams().at(0);
    WriteFile(Path("before.ts"), beforeStop);
    WriteFile(Path("sent.ts"), sent);
    const auto beforePictures = FrameHashes(Path("before.ts"));
    const auto sentPictures = FrameHashes(Path("sent.ts"));
    const auto recorded = FrameHashes(Path("Film.mpg"));
    ASSERT_GT(recorded.size(), 25u);
    // the analysis took the first blocks; the recording runs from there to the last pictures sent
    // before the stop (the last recorded picture may be cut by the stop: the one before it; the
    // fixture repeats: the last picture sent that looks like it)
    const auto last = std::find(sentPictures.rbegin(), sentPictures.rend(), recorded[recorded.size() - 2]);
    ASSERT_NE(last, sentPictures.rend());
    const auto at = static_cast<std::ptrdiff_t>(sentPictures.size()) - 1 - (last - sentPictures.rbegin());
    EXPECT_GE(at, static_cast<std::ptrdiff_t>(beforePictures.size()) - 13)
        << recorded.size() << " recorded, " << beforePictures.size() << " sent before the stop";
}

namespace {

// The highest presentation time of a stream of the file (ffprobe), seconds.
double LastPts(const std::string& path, const std::string& stream)
{
    const std::string out = RunCommand("ffprobe -v error -select_streams " + stream +
                                       " -show_entries packet=pts_time -of csv=p=0 '" + path + "'");
    double last = -1;
    for (const std::string& l : Lines(out))
        if (!l.empty() && l != "N/A") last = std::max(last, std::stod(l));
    return last;
}

// The largest step between two packets in a row of a stream of the file, seconds.
double LargestPtsStep(const std::string& path, const std::string& stream)
{
    const std::string out = RunCommand("ffprobe -v error -select_streams " + stream +
                                       " -show_entries packet=pts_time -of csv=p=0 '" + path + "'");
    double prev = -1, largest = 0;
    for (const std::string& l : Lines(out)) {
        if (l.empty() || l == "N/A") continue;
        const double t = std::stod(l);
        if (prev >= 0) largest = std::max(largest, std::abs(t - prev));
        prev = t;
    }
    return largest;
}

// The first video PES header at or after `from` (its PTS field at +9); npos when none.
size_t VideoPesAfter(const std::string& ts, size_t from, unsigned pid)
{
    for (size_t at = from - from % 188; at + 188 <= ts.size(); at += 188) {
        const auto* p = reinterpret_cast<const unsigned char*>(ts.data() + at);
        if (p[0] != 0x47 || !(p[1] & 0x40) || ((((p[1] & 0x1Fu) << 8) | p[2]) != pid)) continue;
        const size_t start = (p[3] & 0x20) ? 5u + p[4] : 4u;
        if (start + 14 <= 188 && (p[start + 7] & 0x80)) return at + start;
    }
    return std::string::npos;
}

}  // namespace

TEST_F(TSGrabTest, OneBadTimeStampKeepsPictureAndSoundTogetherWhileASpliceStillCounts)
{
    // Six plays of the SD channel as a receiver sends them (clocks running on), recorded as a
    // program stream over the streaming port. Sound against picture at the recording's end must be
    // what it is in the clean stream, however the clocks went in between.
    const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
    const TsLoop loop(sd);
    auto plays = [&](const std::vector<int>& rounds) {
        std::string out;
        for (int r : rounds) out += loop.Round(sd, static_cast<size_t>(r));
        return out;
    };
    const std::string clean = plays({0, 1, 2, 3, 4, 5});
    WriteFile(Path("clean.ts"), clean);
    const double cleanOffset = LastPts(Path("clean.ts"), "v") - LastPts(Path("clean.ts"), "a:0");

    std::string flipped = clean;
    // bit 18 of one picture's PTS (+2.9 s) in the third play
    const size_t pes = VideoPesAfter(flipped, flipped.size() * 2 / 5, 0x100);
    ASSERT_NE(pes, std::string::npos);
    flipped[pes + 9 + 2] = static_cast<char>(flipped[pes + 9 + 2] ^ 0x10);
    const struct {
        const char* name;
        std::string stream;
        double gap;  // seconds the time must leap forward once (0: it never leaps)
    } cases[] = {
        {"one PTS with a flipped bit", flipped, 0},
        // the channel starts over: the clocks of both streams go back four seconds, and the
        // recording's time runs on over the seam
        {"a splice back", plays({0, 1, 2, 1, 2, 3}), 0},
        // two seconds of both streams lost: the time goes on past the gap
        {"a gap forward", plays({0, 1, 2, 4, 5, 6}), 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve({Family::Enigma2, c.stream, kRecordingRate, 1, 12 * 188});
        CPIDArray pids;
        SdGrabList(pids);
        CTSGrab& grab = Grab(pids);
        ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_MPG));
        ASSERT_TRUE(WaitTerminated(60s));
        EXPECT_TRUE(grab.StopRecord());
        const std::string out = Path("Film.mpg");
        ASSERT_GT(FrameHashes(out).size(), 100u);
        const double offset = LastPts(out, "v") - LastPts(out, "a:0");
        EXPECT_NEAR(offset, cleanOffset, 0.3) << "picture against sound at the end";
        // and each stream's time moves as the case says: nothing jumps at a fault or a seam, a gap
        // is kept
        for (const char* stream : {"v", "a:0"}) {
            if (c.gap > 0)
                EXPECT_NEAR(LargestPtsStep(out, stream), c.gap, 0.3) << stream;
            else
                EXPECT_LT(LargestPtsStep(out, stream), 0.5) << stream;
        }
        m_grab.reset();
        m_port->Stop();
        std::filesystem::remove(out);
        PostLog::Install();
    }
}

TEST_F(TSGrabTest, AProgramStreamWhoseReceiverFallsSilentEndsOneWay)
{
    // The receiver stops sending in the middle of a program-stream recording: the reader ends it
    // with all that arrived and tells the host "no more data" and "aborted", never "terminated".
    const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
    ReceiverStreamPort::Options options{Family::Enigma2, Repeat(sd, 4), kRecordingRate, 1, 12 * 188};
    options.stallAfter = 3 * sd.size();
    Serve(options);
    CPIDArray pids;
    SdGrabList(pids);
    CTSGrab& grab = Grab(pids);
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_MPG));
    ASSERT_TRUE(WaitTerminated(90s));
    EXPECT_EQ(Posted(), (std::vector<UINT>{WM_GRABBER_NOMORE_DATA_AVAILIBLE, WM_GRABBER_ABORTED}));
    EXPECT_TRUE(grab.StopRecord());
    // the last pictures sent are in the file
    WriteFile(Path("sent.ts"), m_port->SentStreams().at(0));
    const auto sent = FrameHashes(Path("sent.ts"));
    const auto recorded = FrameHashes(Path("Film.mpg"));
    ASSERT_GT(recorded.size(), 25u);
    EXPECT_EQ(recorded.back(), sent.back());
}

namespace {

// A grabber whose reader override takes the receiver's stream from memory and only reads: it
// leaves the end (the recording's last blocks, the writer's drain, the stop signal) to the base.
class MemoryReaderGrab : public CTSGrab {
public:
    using CTSGrab::CTSGrab;
    std::string m_input;
    CSignal m_started{FALSE, TRUE};
    // false: the reader hands over all it has at once, whatever the start is doing
    bool m_waitForStart = true;
    // true: the start makes the recording's streams only once the reader has read everything
    bool m_slowStart = false;
    CSignal m_allRead{FALSE, TRUE};

    BOOL InitializeStreams() override
    {
        if (m_slowStart) WaitForSingleSignal(m_allRead, 60000);
        return CTSGrab::InitializeStreams();
    }

    BOOL OpenStream(CWSASocket&, LPCTSTR, LPCTSTR, LPCTSTR, int, int, int, LPCTSTR, LPCTSTR, DWORD, int,
                    LPCTSTR) override
    {
        return TRUE;
    }

protected:
    UINT ReadStreamTS() override
    {
        const DWORD n = TS_READ_SIZE_TV;
        CReaderState& state = BeginReader(m_bICam, n);
        DWORD remaining = n;
        size_t at = 0;
        while (!m_bReaderStop && at < m_input.size()) {
            const DWORD take = static_cast<DWORD>(std::min<size_t>(remaining, m_input.size() - at));
            std::memcpy(state.block.data() + state.offset, m_input.data() + at, take);
            at += take;
            state.offset += take;
            remaining -= take;
            if (remaining > 0) break;
            state.offset = 0;
            remaining = n;
            if (!ProcessBlock(state.block.data(), n, state)) break;
            // the rest comes once the start has set the recording up (it has returned)
            if (state.bAnalyseDone && m_waitForStart) WaitForSingleSignal(m_started, 60000);
        }
        m_allRead.Set();
        m_bEndRequested = 1;
        return 0;
    }
};

}  // namespace

TEST_F(TSGrabTest, AStartSlowerThanTheStreamLosesNothingOfIt)
{
    // On a busy machine the start may still be making the streams and files when the stream after
    // the analysis has arrived, and even when it has ended: all of it is recorded.
    const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
    const std::string input = Repeat(sd, 5);
    WriteFile(Path("input.ts"), input);
    const auto inputPictures = FrameHashes(Path("input.ts"));
    CPIDArray pids;
    SdGrabList(pids);
    const CString file = CString(TextConv::FromUtf8(m_dir.path()).c_str()) + u"/Film";
    auto grab = std::make_unique<MemoryReaderGrab>(0, nullptr, nullptr, pids, file, kLoopback, u"", u"", 80, m_running,
                                                   m_terminated, u"x", 1, 0, kReadTimeout, 0, u"", u"", 0, 0, 0);
    grab->m_input = input;
    grab->m_waitForStart = false;
    grab->m_slowStart = true;
    ASSERT_TRUE(grab->StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_MPG));
    ASSERT_TRUE(WaitTerminated(60s));
    EXPECT_TRUE(grab->StopRecord());
    grab.reset();
    const auto recorded = FrameHashes(Path("Film.mpg"));
    // the analysis takes about the first two plays
    ASSERT_GT(recorded.size(), inputPictures.size() / 3);
    EXPECT_EQ(recorded.back(), inputPictures.back());
    EXPECT_TRUE(PostLog::All().empty());
}

TEST_F(TSGrabTest, AReaderOverrideThatOnlyReadsLosesNothingAtItsEnd)
{
    const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
    // not a whole number of blocks: the end lies inside the block in hand
    const std::string input = Repeat(sd, 5) + sd.substr(0, 300 * 188);
    WriteFile(Path("input.ts"), input);
    const auto inputPictures = FrameHashes(Path("input.ts"));
    for (const tag_rec_outstream bits : {REC_OUTSTREAM_TS, REC_OUTSTREAM_MPG}) {
        SCOPED_TRACE(bits);
        CPIDArray pids;
        SdGrabList(pids);
        const CString file = CString(TextConv::FromUtf8(m_dir.path()).c_str()) + u"/Film";
        auto grab = std::make_unique<MemoryReaderGrab>(0, nullptr, nullptr, pids, file, kLoopback, u"", u"", 80,
                                                       m_running, m_terminated, u"x", 1, 0, kReadTimeout, 0, u"",
                                                       u"", 0, 0, 0);
        grab->m_input = input;
        ASSERT_TRUE(grab->StartRecord(nullptr, ~0ULL, bits));
        grab->m_started.Set();
        ASSERT_TRUE(WaitTerminated(60s));
        // the reader's end set the stop signal: the stop has nothing left to wait for
        EXPECT_EQ(WaitForSingleSignal(grab->GetSignalAbort(), 0), WAIT_OBJECT_0);
        EXPECT_TRUE(grab->StopRecord());
        grab.reset();
        if (bits == REC_OUTSTREAM_TS) {
            const std::string recorded = ReadFile(Path("Film.ts"));
            const std::string expected = TsFilter(input, m_dir.path(), "0 17 18 256 257 4096");
            ASSERT_GT(recorded.size(), 100u * 188u);
            EXPECT_TRUE(EndsWith(expected, recorded)) << recorded.size() << " of " << expected.size();
            std::filesystem::remove(Path("Film.ts"));
        } else {
            const auto recorded = FrameHashes(Path("Film.mpg"));
            ASSERT_GT(recorded.size(), 25u);
            EXPECT_EQ(recorded.back(), inputPictures.back());
            std::filesystem::remove(Path("Film.mpg"));
        }
        EXPECT_TRUE(PostLog::All().empty());
    }
}

}  // namespace TSGrabTestFile
