// Recordings through the simulator's streaming ports: the transport-stream grabber's program-stream,
// elementary-stream and MP3 writers, and the PES grabber with one connection per PID, judged by
// ffprobe, ffmpeg, mpegdemux and ts2es.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CaptureTestTools.h"
#include "Convert.h"
#include "ReceiverLiveStreams.h"
#include "ReceiverPesPort.h"
#include "ReceiverStreamPort.h"
#include "RecordingChecks.h"
#include "TSGrab.h"
#include "Trace.h"
#include "TsTimestamps.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace GrabRecordingTestFile {

namespace {

const DWORD kLoopback = 0x7F000001;
const char* const kSD = "sd_mpeg2_mp2_ac3.ts";
const char* const kRadio = "radio_mp2.ts";

// The grabbers with their writer joined by itself, so that the test sees the finished files and
// counts before StopRecord resets them.
class TestTSGrab : public CTSGrab {
public:
    using CTSGrab::CTSGrab;
    void JoinWriter() { m_WriterThread.StopThread(TRUE); }
};

class TestPESGrab : public CPESGrab {
public:
    using CPESGrab::CPESGrab;
    void JoinWriter() { m_Thread.StopThread(TRUE); }
};

// QANVIS_TRACE_STDERR shows every trace of a run.
class GrabRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (getenv("QANVIS_TRACE_STDERR")) KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
        // The program gives a receiver 5.5 s for the first data of a recording; under the thread
        // checker on two busy cores the writer's first 64 KB take longer. Here the wait only
        // catches a grabber that never delivers.
        m_waitForReadData = CPESGrab::m_dwWaitForReadData;
        CPESGrab::m_dwWaitForReadData = 60000;
    }
    void TearDown() override { CPESGrab::m_dwWaitForReadData = m_waitForReadData; }

private:
    DWORD m_waitForReadData = 0;
};

struct PidSpec {
    const char16_t* pid;
    const char16_t* name;
    int ac3;
};

void MakeGrabList(CPIDArray& pids, const std::vector<PidSpec>& specs)
{
    int index = 0;
    for (const PidSpec& s : specs) pids.Add(new CPID(s.pid, s.name, index++, s.ac3));
}

void SetText(WCHAR* field, size_t size, const char16_t* text)
{
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i) field[i] = text[i];
    field[i] = 0;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The program stream of the SD channel: packs players accept, with the source's pictures and
// elementary-stream bytes (the source being the transport stream the receiver sent).
void ExpectSdProgramStream(const std::string& path, bool bAC3, const std::string& source)
{
    TempDir dir;
    const std::string scratch = dir.path();
    const std::vector<BYTE> ps = ReadBytes(path);
    ASSERT_GT(ps.size(), 40u * 4096) << path;
    bool wellFormed = false;
    PackPayload(ps, 0xE0, &wellFormed);
    EXPECT_TRUE(wellFormed) << "every pack is 4096 bytes and its PES packet ends it";
    ExpectMpegDemuxFindsEveryPack(path);
    const std::string probe = Probe(path);
    EXPECT_TRUE(HasStream(probe, "0x1e0", "mpeg2video")) << probe;
    EXPECT_TRUE(HasStream(probe, "0x1c0", "mp2")) << probe;
    if (bAC3) {
        EXPECT_TRUE(HasStream(probe, "0x80", "ac3")) << probe;
    }
    EXPECT_TRUE(DecodesClean(path));
    // the pictures are a run of the source's, most of them
    const auto src = FrameHashes(source);
    const auto rec = FrameHashes(path);
    EXPECT_GE(rec.size(), 25u);
    EXPECT_TRUE(IsContiguousPart(rec, src)) << rec.size() << " of " << src.size();
    const auto video = NormaliseStuffing(PackPayload(ps, 0xE0, nullptr));
    EXPECT_TRUE(Contains(NormaliseStuffing(ExtractES(source, 0x100, scratch)), video));
    std::vector<BYTE> mp2 = PackPayload(ps, 0xC0, nullptr);
    while (!mp2.empty() && mp2.back() == 0) mp2.pop_back();
    EXPECT_GT(mp2.size(), 10000u);
    EXPECT_TRUE(Contains(ExtractES(source, 0x101, scratch), mp2));
}

// One transport-stream recording: a simulator port serving the fixture, its grabber, its folder.
struct TsRecording {
    const char* what;
    const char* fixture;
    int copies;              // of the fixture, one playing on after the other
    uint64_t bitsPerSecond;  // a receiver's pace: the recording begins while the stream still runs
    std::vector<PidSpec> pids;
    int bits;
    bool titled;
    std::vector<std::string> files;
    std::function<void(TsRecording&)> check;

    TempDir dir;
    TempDir scratch;
    std::string source;  // what the receiver sends
    CSignal running{FALSE, TRUE};
    CSignal terminated{FALSE, TRUE};
    std::unique_ptr<ReceiverStreamPort> port;
    std::unique_ptr<TestTSGrab> grab;
    ULONGLONG audioCount = 0;
    ULONGLONG videoCount = 0;

    std::string Path(const std::string& name) const { return dir.path() + "/" + name; }
};

}  // namespace

TEST_F(GrabRecordingTest, TransportStreamGrabberRecordsProgramElementaryAndAudioStreams)
{
    const std::vector<PidSpec> sd = {
        {u"256", u"Video", 0}, {u"257", u"Deutsch", 0}, {u"258", u"Dolby Digital", 1}, {u"4096", u"pmt", 0}};
    auto checkMpg = [](TsRecording& r) {
        ExpectSdProgramStream(r.Path("Film.mpg"), true, r.source);
        // every pack counted once, as video or as audio
        EXPECT_EQ(r.audioCount + r.videoCount, std::filesystem::file_size(r.Path("Film.mpg")));
        EXPECT_GT(r.audioCount, 0u);
    };
    auto checkMpv = [](TsRecording& r) {
        bool okV = false, okA = false;
        const auto video = NormaliseStuffing(PackPayload(ReadBytes(r.Path("Film.mpv")), 0xE0, &okV));
        std::vector<BYTE> audio = PackPayload(ReadBytes(r.Path("Film_001.mpa")), 0xC0, &okA);
        EXPECT_TRUE(okV);
        EXPECT_TRUE(okA);
        while (!audio.empty() && audio.back() == 0) audio.pop_back();
        EXPECT_GT(video.size(), 100000u);
        EXPECT_GT(audio.size(), 10000u);
        TempDir scratch;
        EXPECT_TRUE(Contains(NormaliseStuffing(ExtractES(r.source, 0x100, scratch.path())), video));
        EXPECT_TRUE(Contains(ExtractES(r.source, 0x101, scratch.path()), audio));
        EXPECT_TRUE(DecodesClean(r.Path("Film.mpv")));
    };
    auto checkMp3 = [](TsRecording& r) {
        const std::string out = r.Path("Film_000.mp3");
        const auto bytes = ReadBytes(out);
        ASSERT_GT(bytes.size(), 30000u);
        EXPECT_EQ(0xFF, bytes[0]);
        EXPECT_NE(std::string::npos, Probe(out).find("codec_name=mp2")) << Probe(out);
        TempDir scratch;
        EXPECT_TRUE(Contains(ExtractES(r.source, 0x300, scratch.path()), bytes));
        EXPECT_TRUE(DecodesClean(out));
        EXPECT_EQ(r.audioCount, bytes.size());
        EXPECT_EQ(r.videoCount, 0u);
    };
    auto checkTvMp3 = [](TsRecording& r) {
        const std::string out = r.Path("Film_000.mp3");
        const auto bytes = ReadBytes(out);
        ASSERT_GT(bytes.size(), 10000u);
        EXPECT_NE(std::string::npos, Probe(out).find("codec_name=mp2")) << Probe(out);
        TempDir scratch;
        EXPECT_TRUE(Contains(ExtractES(r.source, 0x101, scratch.path()), bytes));
        EXPECT_EQ(r.audioCount, bytes.size());
    };
    TsRecording cases[] = {
        {"mpg", kSD, 3, 3000000, sd, REC_OUTSTREAM_MPG, true, {"Film..Info.xml", "Film.mpg"}, checkMpg},
        // the AC-3 track is not asked for here
        {"mpv",
         kSD,
         3,
         3000000,
         {sd[0], sd[1], sd[3]},
         REC_OUTSTREAM_MPV_MPA,
         false,
         {"Film.mpv", "Film_001.mpa"},
         checkMpv},
        // an audio recording of a TV channel writes the sound only
        {"mp3 of TV", kSD, 1, 3000000, {sd[0], sd[1], sd[3]}, REC_OUTSTREAM_MP3, false, {"Film_000.mp3"}, checkTvMp3},
        {"mp3",
         kRadio,
         1,
         1000000,
         {{u"768", u"Radio", 0}, {u"4096", u"pmt", 0}},
         REC_OUTSTREAM_MP3,
         false,
         {"Film_000.mp3"},
         checkMp3},
    };

    // All at once: each ends when its receiver has fallen silent for the reader's limit.
    for (TsRecording& r : cases) {
        SCOPED_TRACE(r.what);
        // the analysis takes the first half megabyte; the recording the rest
        const std::string fixture = ReceiverStreamPort::ReadFileBytes(TsFixture(r.fixture));
        std::string content;
        for (int i = 0; i < r.copies; ++i) content += ShiftTimestamps(fixture, 198000ULL * static_cast<ULONGLONG>(i));
        r.source = r.scratch.path() + "/source.ts";
        WriteFile(r.source, content);
        // no lead and no tail: the capture starts anywhere in a GOP, and what the receiver sent
        // before it fell silent is recorded to the end
        const std::string stream = content;
        ReceiverStreamPort::Options options{ReceiverSim::Family::Enigma2, stream, r.bitsPerSecond, 1, 12 * 188};
        options.stallAfter = stream.size();
        r.port = std::make_unique<ReceiverStreamPort>(options);
        ASSERT_TRUE(r.port->Start()) << r.port->LastError();
        CPIDArray pids;
        MakeGrabList(pids, r.pids);
        const CString file = CString(TextConv::FromUtf8(r.dir.path()).c_str()) + u"/Film";
        r.grab = std::make_unique<TestTSGrab>(0, nullptr, nullptr, pids, file, kLoopback, u"root", u"sat4pass", 80,
                                              r.running, r.terminated, u"1:0:1:2B66:3F3:1:C00000:0:0:0:",
                                              r.port->Port(), 0, 300, 0, u"", u"", 0, 0, 0);
        tagPIDINFO info{};
        SetText(info.szTitle, 260, u"Tatort");
        info.dtStart = COleDateTime(2024, 3, 5, 20, 15, 0);
        ASSERT_TRUE(r.grab->StartRecord(r.titled ? &info : nullptr, ~0ULL, static_cast<tag_rec_outstream>(r.bits)));
        EXPECT_EQ(1, r.grab->GetParseMode());
    }
    for (TsRecording& r : cases) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleSignal(r.terminated, 60000));
        r.grab->JoinWriter();
        r.audioCount = r.grab->GetAudioDataCount();
        r.videoCount = r.grab->GetVideoDataCount();
        EXPECT_TRUE(r.grab->StopRecord());
        if (const char* keep = getenv("QANVIS_KEEP_RECORDING"))
            RunCommand("cp -r '" + r.dir.path() + "/.' '" + keep + "/'");
        EXPECT_EQ(r.files, FilesIn(r.dir.path()));
        r.check(r);
        r.grab.reset();
        r.port->Stop();
    }
}

TEST_F(GrabRecordingTest, PesGrabberRecordsAndShowsTheProgramStream)
{
    ReceiverPesPort::Options options;
    options.stream =
        ReceiverStreamPort::ReadFileBytes(TsFixture(kSD)) + StreamTail({{0x100, 0xE0}, {0x101, 0xC0}, {0x102, 0xBD}});
    options.holdAtEnd = true;
    ReceiverPesPort port(options);
    ASSERT_TRUE(port.Start()) << port.LastError();
    port.SetCredentials("root", "sat4pass");
    TempDir dir;
    CPIDArray pids;
    // audio listed first, and a clock entry that carries no stream of its own
    MakeGrabList(pids, {{u"257", u"Deutsch", 0},
                        {u"256", u"Video", 0},
                        {u"256", u"PCR", 0},
                        {u"258", u"Dolby Digital", 1},
                        {u"4096", u"pmt", 0}});
    CSignal running(FALSE, TRUE);
    const CString file = CString(TextConv::FromUtf8(dir.path()).c_str()) + u"/Film";
    TestPESGrab grab(0, nullptr, nullptr, pids, file, u"127.0.0.1", u"root", u"sat4pass", running, nullptr, port.Port(),
                     0, 300, 0, u"", u"", 0, 0);
    ASSERT_TRUE(
        grab.StartRecord(nullptr, ~0ULL, static_cast<tag_rec_outstream>(REC_OUTSTREAM_MPG | REC_OUTSTREAM_LIVE)));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleSignal(running, 0));
    EXPECT_TRUE(grab.IsAC3());
    // one connection per stream, the PID in hexadecimal, the video first
    const auto requests = port.Requests();
    ASSERT_EQ(3u, requests.size());
    const char* paths[] = {"GET /100 ", "GET /101 ", "GET /102 "};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(0u, requests[i].rfind(paths[i], 0)) << requests[i];

    // Silence after the fixture ends a stream's reader, which ends the recording.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleSignal(grab.GetSignalAbort(), 60000));
    grab.JoinWriter();
    const std::string path = dir.path() + "/Film.mpg";
    if (const char* keep = getenv("QANVIS_KEEP_RECORDING")) RunCommand("cp '" + path + "' '" + keep + "/pes.mpg'");
    ExpectSdProgramStream(path, true, TsFixture(kSD));
    // the live view got the very packs of the file (the stopped grabber's signal, which ends the
    // ring's calls, is taken off it first)
    CCircularDataReader* live = grab.GetCircularDataReader();
    live->SetSignalAbortHandle(nullptr);
    std::string shown(live->Remain(), '\0');
    ASSERT_TRUE(live->Read(shown.data(), static_cast<DWORD>(shown.size())));
    EXPECT_TRUE(shown == ReadFile(path)) << shown.size() << " bytes shown";
    EXPECT_EQ(grab.GetAudioDataCount() + grab.GetVideoDataCount(), shown.size());
    EXPECT_TRUE(grab.StopRecord());
    EXPECT_EQ(std::vector<std::string>{"Film.mpg"}, FilesIn(dir.path()));
}

namespace {

struct PesGrabRun {
    TempDir dir;
    CSignal running{FALSE, TRUE};
    std::unique_ptr<TestPESGrab> grab;

    TestPESGrab& Make(const ReceiverPesPort& port, const std::vector<PidSpec>& specs, const char16_t* password)
    {
        CPIDArray pids;
        MakeGrabList(pids, specs);
        const CString file = CString(TextConv::FromUtf8(dir.path()).c_str()) + u"/Film";
        grab = std::make_unique<TestPESGrab>(0, nullptr, nullptr, pids, file, u"127.0.0.1", u"root", password, running,
                                             nullptr, port.Port(), 0, 300, 0, u"", u"", 0, 0);
        return *grab;
    }
};

}  // namespace

TEST_F(GrabRecordingTest, PesGrabberRefusalsLeaveNothingRunningAndThePlayerReleased)
{
    ReceiverPesPort::Options options;
    options.stream = ReceiverStreamPort::ReadFileBytes(TsFixture(kSD));
    ReceiverPesPort port(options);
    ASSERT_TRUE(port.Start()) << port.LastError();
    port.SetCredentials("root", "sat4pass");
    const std::vector<PidSpec> sd = {{u"256", u"Video", 0}, {u"257", u"Deutsch", 0}};
    struct Case {
        const char* what;
        std::vector<PidSpec> pids;
        const char16_t* password;
        int bits;
        size_t requests;  // connections made
    } cases[] = {
        {"a PID the receiver does not send", {{u"511", u"Video", 0}, sd[1]}, u"sat4pass", REC_OUTSTREAM_LIVE, 1},
        {"wrong password", sd, u"wrong", REC_OUTSTREAM_MPG | REC_OUTSTREAM_LIVE, 1},
        {"wrong password, audio only", {sd[1]}, u"wrong", REC_OUTSTREAM_MP3 | REC_OUTSTREAM_LIVE, 1},
        {"only a PMT entry", {{u"4096", u"pmt", 0}}, u"sat4pass", REC_OUTSTREAM_MPG, 0},
        {"time-shift bits alone", sd, u"sat4pass", REC_OUTSTREAM_BETWEEN_FORMAT_CHANGES, 0},
        {"transport-stream bit", sd, u"sat4pass", REC_OUTSTREAM_TS, 0},
        {"pass-through bit", sd, u"sat4pass", REC_OUTSTREAM_LIVE_PASSTHROUGH, 0},
    };
    size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PesGrabRun run;
        TestPESGrab& grab = run.Make(port, c.pids, c.password);
        EXPECT_FALSE(grab.StartRecord(nullptr, ~0ULL, static_cast<tag_rec_outstream>(c.bits)));
        EXPECT_NE(WAIT_OBJECT_0, WaitForSingleSignal(run.running, 0));
        requests += c.requests;
        EXPECT_EQ(requests, port.Requests().size());
        if (c.bits & REC_OUTSTREAM_LIVE) {
            // a player already attached returns at once
            BYTE buf[188];
            uint32_t len = sizeof buf;
            EXPECT_EQ(UMC::UMC_ERR_FAILED, grab.GetDataReader()->ReadData(buf, &len));
        }
        EXPECT_EQ(nullptr, grab.GetPESStream(0));
        EXPECT_TRUE(grab.StopRecord());
        EXPECT_TRUE(FilesIn(run.dir.path()).empty());
    }
}

TEST_F(GrabRecordingTest, PesGrabberStopFromAnotherThreadEndsAStartWaitingForItsStream)
{
    // The receiver answers and goes on sending, but nothing with a PES start: the stream's start
    // waits for its first element (8 s), and its reader does not give up (3.2 s without data).
    ReceiverPesPort::Options options;
    std::string packet(188, 'x');
    packet[0] = 0x47;
    packet[1] = 0x41;
    packet[2] = 0x00;
    packet[3] = 0x10;
    for (int i = 0; i < 200; ++i) options.stream += packet;
    options.bitsPerSecond = 16000;  // a chunk every two seconds
    options.holdAtEnd = true;
    ReceiverPesPort port(options);
    ASSERT_TRUE(port.Start()) << port.LastError();
    PesGrabRun run;
    TestPESGrab& grab = run.Make(port, {{u"256", u"Video", 0}, {u"257", u"Deutsch", 0}}, u"");
    auto started = std::async(std::launch::async, [&] {
        return grab.StartRecord(nullptr, ~0ULL, static_cast<tag_rec_outstream>(REC_OUTSTREAM_MPG));
    });
    ASSERT_TRUE(port.WaitForRequests(1, std::chrono::seconds(20)));
    auto stopped = std::async(std::launch::async, [&] { return grab.StopRecord(); });
    // both end well before the stream's own wait (8 s) would
    ASSERT_EQ(std::future_status::ready, started.wait_for(std::chrono::seconds(6)));
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(6)));
    EXPECT_FALSE(started.get());
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(1u, port.Requests().size());
}

TEST_F(GrabRecordingTest, PesGrabberAudioBitTakesPrecedenceAndRecordsTheSoundOnly)
{
    ReceiverPesPort::Options options;
    options.stream = ReceiverStreamPort::ReadFileBytes(TsFixture(kSD)) + StreamTail({{0x101, 0xC0}});
    options.holdAtEnd = true;
    ReceiverPesPort port(options);
    ASSERT_TRUE(port.Start()) << port.LastError();
    PesGrabRun run;
    TestPESGrab& grab = run.Make(port, {{u"256", u"Video", 0}, {u"257", u"Deutsch", 0}}, u"");
    ASSERT_TRUE(
        grab.StartRecord(nullptr, ~0ULL, static_cast<tag_rec_outstream>(REC_OUTSTREAM_MP3 | REC_OUTSTREAM_MPG)));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleSignal(grab.GetSignalAbort(), 60000));
    grab.JoinWriter();
    // no connection for the video
    ASSERT_EQ(1u, port.Requests().size());
    EXPECT_EQ(0u, port.Requests()[0].rfind("GET /101 ", 0));
    EXPECT_EQ(std::vector<std::string>{"Film_000.mp3"}, FilesIn(run.dir.path()));
    const std::string out = run.dir.path() + "/Film_000.mp3";
    const auto bytes = ReadBytes(out);
    ASSERT_GT(bytes.size(), 20000u);
    EXPECT_EQ(0xFF, bytes[0]);
    EXPECT_NE(std::string::npos, Probe(out).find("codec_name=mp2")) << Probe(out);
    TempDir scratch;
    EXPECT_TRUE(Contains(ExtractES(TsFixture(kSD), 0x101, scratch.path()), bytes));
    EXPECT_EQ(bytes.size(), grab.GetAudioDataCount());
    EXPECT_TRUE(grab.StopRecord());
}

TEST_F(GrabRecordingTest, RecordingOfARunningChannelStartsAtAGopAndIsWholeUpToTheStop)
{
    // The simulator's channel, as a receiver sends it: the fixture round after round without a seam,
    // faster than real time so that the recording spans several rounds. The recording joins it
    // wherever the analysis ends and is stopped wherever the stop comes, as the program does.
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start());
    const std::string ref = "1:0:1:2B67:3F3:1:C00000:0:0:0:";
    const std::string fixture = ReceiverStreamPort::ReadFileBytes(TsFixture(kSD));
    ReceiverLiveStreams live(sim, {{ref, "Kanal Zwei", fixture, false}}, ref);
    live.Streaming().SetBitsPerSecond(6000000);
    ASSERT_TRUE(live.Start());
    TempDir dir;
    CPIDArray pids;
    MakeGrabList(pids, {{u"256", u"Video", 0}, {u"257", u"Deutsch", 0}, {u"4096", u"pmt", 0}});
    CSignal running(FALSE, TRUE);
    CSignal terminated(FALSE, TRUE);
    const CString file = CString(TextConv::FromUtf8(dir.path()).c_str()) + u"/Film";
    TestTSGrab grab(0, nullptr, nullptr, pids, file, kLoopback, u"root", u"sat4pass", 80, running, terminated,
                    CString(TextConv::FromUtf8(ref).c_str()), live.StreamPort(), 0, 300, 0, u"", u"", 0, 0, 0);
    ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_MPG));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(grab.StopRecord());
    live.Streaming().Stop();
    const std::string path = dir.path() + "/Film.mpg";
    if (const char* keep = getenv("QANVIS_KEEP_RECORDING")) RunCommand("cp '" + path + "' '" + keep + "/live.mpg'");
    const std::vector<BYTE> ps = ReadBytes(path);

    // It begins with a sequence header and a key picture.
    ASSERT_GT(ps.size(), 100u * 4096);
    const size_t first = 14 + 6 + ((ps[18] << 8) | ps[19]);
    ASSERT_EQ(0xE0, ps[first + 3]);
    const BYTE* es = &ps[first + 9 + ps[first + 8]];
    EXPECT_TRUE(es[0] == 0 && es[1] == 0 && es[2] == 1 && es[3] == 0xB3);
    EXPECT_EQ("I", RunCommand("ffprobe -v error -select_streams v -read_intervals %+#1 -show_entries frame=pict_type "
                              "-of csv=p=0 '" +
                              path + "' | head -c 1"));

    // Its pictures are a run of the channel's, across several rounds of the fixture; only the last
    // one may be cut by the stop.
    const std::vector<std::string> once = FrameHashes(TsFixture(kSD));
    std::vector<std::string> rounds;
    for (int i = 0; i < 12; ++i) rounds.insert(rounds.end(), once.begin(), once.end());
    std::vector<std::string> pictures = FrameHashes(path);
    ASSERT_GT(pictures.size(), 2 * once.size());
    pictures.pop_back();
    EXPECT_TRUE(IsContiguousPart(pictures, rounds)) << pictures.size() << " pictures";

    // Up to the last sequence header, where every picture is whole, ffmpeg finds not one error in
    // the pictures. (The sound is not judged there: the cut may split an audio frame.)
    const std::vector<BYTE> whole = UpToLastSequenceStart(ps);
    ASSERT_FALSE(whole.empty());
    EXPECT_LT(ps.size() - whole.size(), ps.size() / 4);
    const std::string cut = dir.path() + "/whole.mpg";
    WriteFile(cut, std::string(whole.begin(), whole.end()));
    EXPECT_TRUE(DecodesClean(cut, true, false));
    sim.Stop();
}

}  // namespace GrabRecordingTestFile
