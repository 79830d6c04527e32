// The elementary streams, the program-stream multiplexer and the recording writers, fed with the
// transport-stream fixtures and judged by ffprobe, ffmpeg, mpegdemux and ts2es.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include "CaptureTestTools.h"
#include "RecordingChecks.h"
#include "Convert.h"
#include "CoreTools.h"
#include "PESWriter.h"
#include "PIDArray.h"
#include "TSDemux.h"
#include "Propack.h"
#include "Signal.h"
#include "Trace.h"
#include "list.h"
#include "pesstream.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace ProgramStreamTestFile {

namespace {

struct StreamSpec {
    UINT pid;
    BYTE sid;
    _tagStreamType type;
};

// The payload of each packet of the wanted PIDs goes to its stream, as the grabber's demultiplexer
// hands it on (with bUnitStarts also where its PES packets begin).
void Feed(const std::vector<BYTE>& ts, const std::map<UINT, CTSStream*>& byPid, bool bEnd, bool bUnitStarts = false)
{
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const BYTE* p = &ts[at];
        if (p[0] != 0x47) continue;
        const UINT pid = ((p[1] & 0x1F) << 8) | p[2];
        auto it = byPid.find(pid);
        if (it == byPid.end() || !(p[3] & 0x10)) continue;
        size_t start = 4;
        if (p[3] & 0x20) start = 5 + p[4];
        if (start >= 188) continue;
        if (bUnitStarts)
            it->second->WritePayload(p + start, static_cast<DWORD>(188 - start), (p[1] & 0x40) != 0);
        else
            it->second->WriteToBuffer(const_cast<BYTE*>(p + start), static_cast<DWORD>(188 - start));
    }
    // The stream ends here, as the grabber's does: what is staged goes into the rings, and the
    // writer packs all of it and ends (unless the stream only goes silent).
    if (bEnd)
        for (const auto& [pid, st] : byPid) st->EndOfInput();
}

enum class Writer { PS, MPV, MP3 };

// Records the transport stream's streams with one writer into folder/name; returns the writer's result.
unsigned Record(const std::vector<BYTE>& ts, const std::vector<StreamSpec>& specs, Writer kind, int bits,
                const std::string& folder, const std::string& name = "Film", ULONGLONG maxSize = ~0ULL,
                const std::function<void(CPESWriter&)>& setup = {}, bool bEnd = true, bool bUnitStarts = false)
{
    CSignal stop(FALSE, TRUE);
    CPESStreamArray streams;
    CPropackArray packs;
    std::map<UINT, CTSStream*> byPid;
    for (const StreamSpec& s : specs) {
        auto* st = new CTSStream(s.pid, s.sid, stop, nullptr, s.type, nullptr);
        // silence after the fixture ends the recording soon
        st->GetBuffer()->SetTimeOut(1500);
        st->GetXList()->SetTimeOut(1500);
        streams.Add(st);
        packs.Add(new CPropack);
        byPid[s.pid] = st;
        EXPECT_EQ(1, st->StartStreaming(0));
    }
    CPESWriter w;
    w.m_pStreams = &streams;
    w.m_pPacks = &packs;
    w.m_nOutBits = bits;
    w.m_strFileName = CString(TextConv::FromUtf8(folder + "/" + name).c_str());
    w.m_ullMaxFileSize = maxSize;
    w.m_hStop = stop;
    if (setup) setup(w);
    unsigned result = 0;
    std::thread t([&] {
        result = kind == Writer::PS ? w.GenerateProgramStream()
               : kind == Writer::MPV ? w.GenerateProgramStreamMPV()
                                     : w.GenerateRawAudio();
    });
    Feed(ts, byPid, bEnd, bUnitStarts);
    t.join();
    streams.RemoveAll();
    if (const char* keep = getenv("QANVIS_KEEP_RECORDING"))
        RunCommand("cp -r '" + folder + "/.' '" + keep + "/'");
    return result;
}

unsigned Record(const std::string& fixture, const std::vector<StreamSpec>& specs, Writer kind, int bits,
                const std::string& folder, const std::string& name = "Film", ULONGLONG maxSize = ~0ULL)
{
    return Record(ReadBytes(TsFixture(fixture)), specs, kind, bits, folder, name, maxSize);
}

const std::vector<StreamSpec> kSD = {{0x100, 0xE0, STREAMTYPE_VIDEO}, {0x101, 0xC0, STREAMTYPE_AUDIO},
                                     {0x102, 0xBD, STREAMTYPE_AUDIO}};

}  // namespace

TEST(PropackTest, PackHeaderGoldenBytes)
{
    CPropack pack;
    EXPECT_EQ(0, std::memcmp(pack.GetBuffer(), CPropack::a_proheader, 14));
    EXPECT_EQ(4096, pack.GetLen());
    EXPECT_EQ(4096 - 14, pack.GetRestLen());
    // SCR 0x1_2345_6789 (33 bits): '01' base[32..30] 1 base[29..15] 1 base[14..0] 1 ext 0 1
    pack.FillSrc(4886718345.0);
    const BYTE want[14] = {0x00, 0x00, 0x01, 0xBA, 0x66, 0x34, 0x57, 0x3C, 0x4C, 0x01, 0x01, 0x89, 0xC3, 0x00};
    EXPECT_EQ(0, std::memcmp(pack.GetBuffer(), want, 14));
    const struct {
        double in;
        ULONGLONG out;
    } cases[] = {{8589934592.0 + 5, 5}, {-3, 0}, {0, 0}, {8589934591.0, 8589934591ULL}, {1234.9, 1234}};
    for (const auto& c : cases) EXPECT_EQ(c.out, CPropack::Clock33(c.in)) << c.in;
    pack.FillSrc(-1);
    const BYTE zero[6] = {0x44, 0x00, 0x04, 0x00, 0x04, 0x01};
    EXPECT_EQ(0, std::memcmp(pack.GetBuffer() + 4, zero, 6));
}

TEST(PropackTest, PtsFieldGoldenBytesAndRoundTrip)
{
    BYTE pes[16] = {0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x80, 0x80, 0x05};
    CPropack::WritePts(pes + 9, 4886718345.0);
    const BYTE want[5] = {0x29, 0x8D, 0x15, 0xCF, 0x13};  // 0x1_2345_6789: 0010 b32..30 1 b29..15 1 b14..0 1
    EXPECT_EQ(0, std::memcmp(pes + 9, want, 5));
    EXPECT_EQ(4886718345.0, CXlist::PESGetPTS(pes));
    CPropack::WritePts(pes + 9, 8589934592.0 + 5);
    EXPECT_EQ(5.0, CXlist::PESGetPTS(pes));
    pes[7] = 0x00;
    EXPECT_EQ(-1.0, CXlist::PESGetPTS(pes));
}

TEST(PropackTest, SystemHeaderGoldenBytesAndIds)
{
    CSignal stop(FALSE, TRUE);
    {
        CPESStreamArray streams;
        streams.Add(new CTSStream(0x100, 0xE0, stop, nullptr, STREAMTYPE_VIDEO, nullptr));
        streams.Add(new CTSStream(0x101, 0xC4, stop, nullptr, STREAMTYPE_AUDIO, nullptr));
        streams.Add(new CTSStream(0x102, 0xBD, stop, nullptr, STREAMTYPE_AUDIO, nullptr));
        BYTE h[42];
        ASSERT_EQ(21, CPESWriter::BuildSystemHeader(streams, h));
        const BYTE want[21] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0F, 0x80, 0xC4, 0xE1, 0x08, 0xE1,
                               0x7F, 0xE0, 0xE2, 0x00, 0xC0, 0xC0, 0x40, 0xBD, 0xC0, 0x40};
        EXPECT_EQ(0, std::memcmp(h, want, 21));
        EXPECT_EQ(0xC0, streams[1]->GetStreamID());
    }
    {
        // two MPEG audio tracks take C0 and C1; two AC-3 tracks keep BD with the sub-streams 80 and 81
        CPESStreamArray streams;
        streams.Add(new CTSStream(0x100, 0xE0, stop, nullptr, STREAMTYPE_VIDEO, nullptr));
        streams.Add(new CTSStream(0x101, 0xC0, stop, nullptr, STREAMTYPE_AUDIO, nullptr));
        streams.Add(new CTSStream(0x102, 0xBD, stop, nullptr, STREAMTYPE_AUDIO, nullptr));
        streams.Add(new CTSStream(0x103, 0xC3, stop, nullptr, STREAMTYPE_AUDIO, nullptr));
        streams.Add(new CTSStream(0x104, 0xBD, stop, nullptr, STREAMTYPE_AUDIO, nullptr));
        BYTE h[42];
        ASSERT_EQ(27, CPESWriter::BuildSystemHeader(streams, h));
        EXPECT_EQ(0x15, h[5]);
        EXPECT_EQ(4 << 2, h[9]);
        const BYTE entries[12] = {0xC0, 0xC0, 0x40, 0xBD, 0xC0, 0x40, 0xC1, 0xC0, 0x40, 0xBD, 0xC0, 0x40};
        EXPECT_EQ(0, std::memcmp(h + 15, entries, 12));
        // each AC-3 track its own sub-stream, so that two tracks do not mix into one
        EXPECT_EQ(0x80, streams[2]->GetSubStreamId());
        EXPECT_EQ(0x81, streams[4]->GetSubStreamId());
    }
}

TEST(ProgramStreamRecordingTest, SdChannelGivesAProgramStreamThatPlayersAccept)
{
    TempDir dir;
    EXPECT_EQ(0u, Record("sd_mpeg2_mp2_ac3.ts", kSD, Writer::PS, REC_OUTSTREAM_MPG, dir.path()));
    const std::string out = dir.path() + "/Film.mpg";
    const std::vector<BYTE> ps = ReadBytes(out);
    ASSERT_GT(ps.size(), 40u * 4096);
    bool wellFormed = false;
    PackPayload(ps, 0xE0, &wellFormed);
    EXPECT_TRUE(wellFormed) << "every pack is 4096 bytes and its PES packet ends it";
    // exactly one system header, right after the first pack header
    size_t systemHeaders = 0;
    for (size_t at = 0; at < ps.size(); at += 4096)
        if (ps[at + 14] == 0 && ps[at + 15] == 0 && ps[at + 16] == 1 && ps[at + 17] == 0xBB) ++systemHeaders;
    EXPECT_EQ(1u, systemHeaders);
    EXPECT_EQ(0xBB, ps[17]);

    const std::string probe = Probe(out);
    EXPECT_TRUE(HasStream(probe, "0x1e0", "mpeg2video")) << probe;
    EXPECT_TRUE(HasStream(probe, "0x1c0", "mp2")) << probe;
    EXPECT_TRUE(HasStream(probe, "0x80", "ac3")) << probe;
    EXPECT_TRUE(DecodesClean(out));

    // the decoded pictures are the source's, none lost or changed in the recorded range
    const auto src = FrameHashes(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    const auto rec = FrameHashes(out);
    EXPECT_GE(rec.size(), src.size() * 3 / 4);
    EXPECT_TRUE(IsContiguousPart(rec, src)) << rec.size() << " of " << src.size();

    // the packed bytes are the source's elementary streams (ts2es)
    const auto video = NormaliseStuffing(PackPayload(ps, 0xE0, nullptr));
    EXPECT_TRUE(Contains(NormaliseStuffing(ExtractES(TsFixture("sd_mpeg2_mp2_ac3.ts"), 0x100, dir.path())), video));
    std::vector<BYTE> mp2 = PackPayload(ps, 0xC0, nullptr);
    while (!mp2.empty() && mp2.back() == 0) mp2.pop_back();
    EXPECT_TRUE(Contains(ExtractES(TsFixture("sd_mpeg2_mp2_ac3.ts"), 0x101, dir.path()), mp2));
}

TEST(ProgramStreamRecordingTest, PesStartsFromTheDemultiplexerGiveWhatASearchFinds)
{
    // The video parser takes the next PES packet from where the demultiplexer saw one begin
    // instead of searching the bytes: the recordings are the same, damaged input included.
    std::vector<BYTE> dropped;
    {
        const std::vector<BYTE> ts = ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts"));
        for (size_t at = 0, i = 0; at + 188 <= ts.size(); at += 188, ++i)
            if (i % 97 != 13 && !(i % 500 >= 200 && i % 500 < 220)) dropped.insert(dropped.end(), &ts[at], &ts[at] + 188);
    }
    struct Case {
        const char* name;
        std::vector<BYTE> ts;
        std::vector<StreamSpec> specs;
    } cases[] = {
        {"sd", ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts")), kSD},
        {"packets lost", dropped, kSD},
        {"adaptation field length 0", ReadBytes(TsFixture("damaged_aflen0.ts")), kSD},
        {"adaptation field too long", ReadBytes(TsFixture("damaged_aflenbig.ts")), kSD},
        {"clock wrap", ReadBytes(TsFixture("pts_wrap.ts")), {kSD[0], kSD[1]}},
        {"aspect change", ReadBytes(TsFixture("ratio_change.ts")), {kSD[0], kSD[1]}},
    };
    for (const Case& c : cases) {
        for (const Writer kind : {Writer::PS, Writer::MPV}) {
            SCOPED_TRACE(testing::Message() << c.name << (kind == Writer::PS ? " .mpg" : " .mpv"));
            const int bits = kind == Writer::PS ? REC_OUTSTREAM_MPG : REC_OUTSTREAM_MPV_MPA;
            const std::string file = kind == Writer::PS ? "/Film.mpg" : "/Film.mpv";
            TempDir searched, marked;
            Record(c.ts, c.specs, kind, bits, searched.path());
            Record(c.ts, c.specs, kind, bits, marked.path(), "Film", ~0ULL, {}, true, true);
            const std::vector<BYTE> a = ReadBytes(searched.path() + file);
            EXPECT_GT(a.size(), 100u * 1024);
            EXPECT_TRUE(a == ReadBytes(marked.path() + file)) << a.size();
        }
    }
}

TEST(ProgramStreamRecordingTest, MpegDemuxFindsEveryPack)
{
    if (RunCommand("command -v mpegdemux").empty()) GTEST_SKIP() << "mpegdemux is not installed";
    TempDir dir;
    Record("sd_mpeg2_mp2_ac3.ts", kSD, Writer::PS, REC_OUTSTREAM_MPG, dir.path());
    ExpectMpegDemuxFindsEveryPack(dir.path() + "/Film.mpg");
}

TEST(ProgramStreamRecordingTest, ElementaryStreamFilesHoldTheSourceStreams)
{
    TempDir dir;
    const std::vector<StreamSpec> specs = {kSD[0], kSD[1]};
    EXPECT_EQ(0u, Record("sd_mpeg2_mp2_ac3.ts", specs, Writer::MPV, REC_OUTSTREAM_MPV_MPA, dir.path()));
    const auto mpv = ReadBytes(dir.path() + "/Film.mpv");
    const auto mpa = ReadBytes(dir.path() + "/Film_001.mpa");
    bool okV = false, okA = false;
    const auto video = NormaliseStuffing(PackPayload(mpv, 0xE0, &okV));
    std::vector<BYTE> audio = PackPayload(mpa, 0xC0, &okA);
    EXPECT_TRUE(okV);
    EXPECT_TRUE(okA);
    while (!audio.empty() && audio.back() == 0) audio.pop_back();
    EXPECT_GT(video.size(), 100000u);
    EXPECT_GT(audio.size(), 20000u);
    EXPECT_TRUE(Contains(NormaliseStuffing(ExtractES(TsFixture("sd_mpeg2_mp2_ac3.ts"), 0x100, dir.path())), video));
    EXPECT_TRUE(Contains(ExtractES(TsFixture("sd_mpeg2_mp2_ac3.ts"), 0x101, dir.path()), audio));
    EXPECT_TRUE(DecodesClean(dir.path() + "/Film.mpv"));
}

// An elementary-stream recording starts with the video file's side file only (the first audio
// file's would take the name of the video's first split part); a split gives each new file one.
TEST(ProgramStreamRecordingTest, ElementaryStreamsStartWithTheVideoSideFileOnly)
{
    for (ULONGLONG maxSize : {~0ULL, 150000ULL}) {
        SCOPED_TRACE(maxSize);
        TempDir dir;
        std::vector<std::string> sides;
        Record(ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts")), {kSD[0], kSD[1]}, Writer::MPV, REC_OUTSTREAM_MPV_MPA,
               dir.path(), "Film", maxSize,
               [&](CPESWriter& w) { w.m_fnSideFile = [&](LPCTSTR name) { sides.push_back(ToUtf8(CString(name))); }; });
        ASSERT_FALSE(sides.empty());
        EXPECT_EQ(sides[0], dir.path() + "/Film.");
        if (maxSize == ~0ULL) {
            EXPECT_EQ(sides.size(), 1u);
        } else {
            ASSERT_GE(sides.size(), 3u);
            EXPECT_EQ(sides[1], dir.path() + "/Film_001.");
            EXPECT_EQ(sides[2], dir.path() + "/Film_1_002.");
            EXPECT_EQ(sides.size() % 2, 1u);
        }
    }
}

TEST(ProgramStreamRecordingTest, RadioGivesRawMpegAudio)
{
    TempDir dir;
    EXPECT_EQ(0u, Record("radio_mp2.ts", {{0x300, 0xC0, STREAMTYPE_AUDIO}}, Writer::MP3, REC_OUTSTREAM_MP3, dir.path(),
                         "Radio"));
    const std::string out = dir.path() + "/Radio_000.mp3";
    const auto bytes = ReadBytes(out);
    ASSERT_GT(bytes.size(), 40000u);
    EXPECT_EQ(0xFF, bytes[0]);
    EXPECT_NE(std::string::npos, Probe(out).find("codec_name=mp2")) << Probe(out);
    EXPECT_TRUE(Contains(ExtractES(TsFixture("radio_mp2.ts"), 0x300, dir.path()), bytes));
    EXPECT_TRUE(DecodesClean(out));
}

// The largest step, either way, between the time stamps of one stream's packets (ffprobe).
double MaxPtsStep(const std::string& path, const std::string& stream)
{
    const std::string ts = RunCommand("ffprobe -v error -select_streams " + stream +
                                      " -show_entries packet=pts_time -of csv=p=0 '" + path + "'");
    double prev = -1, maxStep = 0;
    for (const std::string& l : Lines(ts)) {
        if (l.empty() || l == "N/A") continue;
        const double t = std::stod(l);
        if (prev >= 0) maxStep = std::max(maxStep, std::abs(t - prev));
        prev = t;
    }
    return maxStep;
}

TEST(ProgramStreamRecordingTest, RecordsAcrossThePtsWrap)
{
    TempDir dir;
    Record("pts_wrap.ts", {kSD[0], kSD[1]}, Writer::PS, REC_OUTSTREAM_MPG, dir.path());
    const std::string out = dir.path() + "/Film.mpg";
    EXPECT_TRUE(DecodesClean(out));
    const auto src = FrameHashes(TsFixture("pts_wrap.ts"));
    const auto rec = FrameHashes(out);
    // the wrap lies after about one of two seconds: most of both sides are recorded
    EXPECT_GE(rec.size(), src.size() * 3 / 4);
    EXPECT_TRUE(IsContiguousPart(rec, src)) << rec.size() << " of " << src.size();
    // and the time stamps run on without a jump
    EXPECT_LT(MaxPtsStep(out, "v"), 1.0);
}

TEST(ProgramStreamRecordingTest, AudioIsRecordedWhenItsClockStartsOverBeforeTheVideoStart)
{
    // The SD fixture's last GOP, then the fixture looped twice: every audio packet left in the
    // first pass is timed before that GOP, and after it the clocks start over.
    const std::vector<BYTE> fixture = ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    const size_t lastGop = 1742 * 188;  // the video packet of the picture at PTS 302400
    ASSERT_GT(fixture.size(), lastGop);
    ASSERT_EQ(0x47, fixture[lastGop]);
    ASSERT_EQ(0x40, fixture[lastGop + 1] & 0x40) << "a PES packet starts there";
    std::vector<BYTE> looped(fixture.begin() + static_cast<std::ptrdiff_t>(lastGop), fixture.end());
    for (int i = 0; i < 2; ++i) looped.insert(looped.end(), fixture.begin(), fixture.end());
    TempDir dir;
    const std::string source = dir.path() + "/looped.ts";
    {
        std::ofstream f(source, std::ios::binary);
        f.write(reinterpret_cast<const char*>(looped.data()), static_cast<std::streamsize>(looped.size()));
    }
    EXPECT_EQ(0u, Record(looped, kSD, Writer::PS, REC_OUTSTREAM_MPG, dir.path()));
    const std::string out = dir.path() + "/Film.mpg";
    const std::vector<BYTE> ps = ReadBytes(out);
    ASSERT_GT(ps.size(), 40u * 4096);
    const std::string probe = Probe(out);
    EXPECT_TRUE(HasStream(probe, "0x1e0", "mpeg2video")) << probe;
    EXPECT_TRUE(HasStream(probe, "0x1c0", "mp2")) << probe;
    EXPECT_TRUE(HasStream(probe, "0x80", "ac3")) << probe;
    EXPECT_TRUE(DecodesClean(out));
    // every stream's time runs on across the restarts
    for (const char* stream : {"v", "a:0", "a:1"}) EXPECT_LT(MaxPtsStep(out, stream), 0.5) << stream;
    // the audio of the new time line is recorded: two seconds of 128 kbit/s at least
    std::vector<BYTE> mp2 = PackPayload(ps, 0xC0, nullptr);
    while (!mp2.empty() && mp2.back() == 0) mp2.pop_back();
    EXPECT_GT(mp2.size(), 30000u);
    EXPECT_TRUE(Contains(ExtractES(source, 0x101, dir.path()), mp2));
}

TEST(ProgramStreamRecordingTest, SplitsAtASequenceHeaderPackAfterTheMaximumSize)
{
    TempDir dir;
    Record("sd_mpeg2_mp2_ac3.ts", kSD, Writer::PS, REC_OUTSTREAM_MPG, dir.path(), "Film", 40000);
    const auto first = ReadBytes(dir.path() + "/Film.mpg");
    const auto second = ReadBytes(dir.path() + "/Film_001.mpg");
    ASSERT_GT(first.size(), 40000u);
    ASSERT_FALSE(second.empty());
    // the new part begins with a video pack whose PES payload is a sequence header, no system header
    EXPECT_EQ(0xE0, second[17]);
    EXPECT_EQ(0, second[14 + 14]);
    EXPECT_EQ(0xB3, second[14 + 14 + 3]);
    // its audio continues mid-frame: the pictures decode without error
    EXPECT_TRUE(DecodesClean(dir.path() + "/Film_001.mpg", true));
}

// Decoded pictures per run of equal aspect ratio, in order.
std::vector<size_t> AspectRuns(const std::string& path)
{
    std::vector<size_t> runs;
    std::string last;
    for (const std::string& line : Lines(RunCommand("ffprobe -v error -select_streams v -show_frames -show_entries "
                                                    "frame=sample_aspect_ratio -of csv=p=0 '" + path + "' 2>/dev/null"))) {
        if (line.size() < 5 || line[2] != ':') continue;
        const std::string sar = line.substr(0, 5);
        if (sar != last) runs.push_back(0);
        last = sar;
        ++runs.back();
    }
    return runs;
}

TEST(ProgramStreamRecordingTest, AspectChangeSplitsOnTheFifthSequenceHeader)
{
    // pictures 4:3, then 16:9, then 4:3 again; a sequence header every 6 pictures
    const auto runs = AspectRuns(TsFixture("ratio_gop6.ts"));
    ASSERT_EQ(3u, runs.size());
    const size_t wide = runs[0], narrowAgain = runs[0] + runs[1];
    TempDir dir;
    Record("ratio_gop6.ts", {kSD[0], kSD[1]}, Writer::PS, REC_OUTSTREAM_MPG | REC_OUTSTREAM_SPLIT_ON_FORMAT_CHANGE,
           dir.path());
    const auto src = FrameHashes(TsFixture("ratio_gop6.ts"));
    const auto a = FrameHashes(dir.path() + "/Film.mpg");
    const auto b = FrameHashes(dir.path() + "/Film_001.mpg");
    const auto c = FrameHashes(dir.path() + "/Film_002.mpg");
    // the fourth sequence header of a new ratio confirms it, the fifth opens the new file
    ASSERT_EQ(wide + 24, a.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), src.begin()));
    ASSERT_EQ(narrowAgain + 24 - (wide + 24), b.size());
    EXPECT_TRUE(std::equal(b.begin(), b.end(), src.begin() + static_cast<long>(wide + 24)));
    ASSERT_FALSE(c.empty());
    EXPECT_TRUE(std::equal(c.begin(), c.end(), src.begin() + static_cast<long>(narrowAgain + 24)));
    EXPECT_EQ(std::vector<size_t>({wide, 24}), AspectRuns(dir.path() + "/Film.mpg"));
    EXPECT_EQ(std::vector<size_t>({runs[1] - 24, 24}), AspectRuns(dir.path() + "/Film_001.mpg"));
    for (const char* f : {"/Film.mpg", "/Film_001.mpg", "/Film_002.mpg"}) EXPECT_TRUE(DecodesClean(dir.path() + f, true));
}

TEST(ProgramStreamRecordingTest, AspectHoldWritesOnlyBetweenTheChanges)
{
    const auto runs = AspectRuns(TsFixture("ratio_gop6.ts"));
    ASSERT_EQ(3u, runs.size());
    const size_t wide = runs[0], narrowAgain = runs[0] + runs[1];
    TempDir dir;
    Record("ratio_gop6.ts", {kSD[0], kSD[1]}, Writer::PS, REC_OUTSTREAM_MPG | REC_OUTSTREAM_BETWEEN_FORMAT_CHANGES,
           dir.path());
    const auto src = FrameHashes(TsFixture("ratio_gop6.ts"));
    auto rec = FrameHashes(dir.path() + "/Film.mpg");
    // starts at the third sequence header after the change and stops at the fourth in a row of the
    // change back, whose first pack is the last written (its picture may decode, cut short)
    const size_t from = wide + 12, to = narrowAgain + 18;
    ASSERT_GE(rec.size(), to - from);
    EXPECT_LE(rec.size(), to - from + 1);
    rec.resize(to - from);
    EXPECT_TRUE(std::equal(rec.begin(), rec.end(), src.begin() + static_cast<long>(from)));
    const auto recRuns = AspectRuns(dir.path() + "/Film.mpg");
    ASSERT_EQ(2u, recRuns.size());
    EXPECT_EQ(runs[1] - 12, recRuns[0]);
}

namespace {

std::vector<BYTE> AudioPes(BYTE sid, ULONGLONG pts, size_t payload, BYTE fill)
{
    std::vector<BYTE> p = PesHeader(sid, pts);
    const size_t len = 8 + payload;
    p[4] = static_cast<BYTE>(len >> 8);
    p[5] = static_cast<BYTE>(len & 0xFF);
    p.insert(p.end(), payload, fill);
    return p;
}

}  // namespace

TEST(XlistTest, MalformedAudioPacketsAreSkipped)
{
    CSignal stop(FALSE, TRUE);
    CTSStream stream(0x101, 0xC0, stop, nullptr, STREAMTYPE_AUDIO, nullptr);
    stream.GetBuffer()->SetTimeOut(1500);
    stream.GetXList()->SetTimeOut(1500);
    std::vector<BYTE> data;
    auto add = [&](const std::vector<BYTE>& v) { data.insert(data.end(), v.begin(), v.end()); };
    add(AudioPes(0xC0, 9000, 400, 0x11));
    // length 0, then a length shorter than its own header: neither holds a payload
    std::vector<BYTE> zero = AudioPes(0xC0, 10000, 100, 0x22);
    zero[4] = zero[5] = 0;
    add(zero);
    add(AudioPes(0xC0, 11000, 400, 0x33));
    add({0x00, 0x00, 0x01, 0xC0, 0x00, 0x05, 0x80, 0x80, 0x05, 0x21, 0x00});
    add(AudioPes(0xC0, 13000, 400, 0x44));
    add(AudioPes(0xC0, 14000, 400, 0x55));
    add(AudioPes(0xC0, 15000, 4, 0x66));
    data.insert(data.end(), 40000, 0);
    ASSERT_EQ(1, stream.StartStreaming(0));
    for (size_t at = 0; at < data.size(); at += 184)
        stream.WriteToBuffer(&data[at], static_cast<DWORD>(std::min<size_t>(184, data.size() - at)));
    CXlist* list = stream.GetXList();
    const struct {
        double pts;
        BYTE fill;
    } want[] = {{9000, 0x11}, {11000, 0x33}, {13000, 0x44}, {14000, 0x55}};
    for (const auto& w : want) {
        _tagPESELEM e;
        ASSERT_EQ(1, list->GetElement(e)) << w.pts;
        EXPECT_EQ(w.pts, e.pts);
        ASSERT_EQ(400, e.length);
        std::vector<BYTE> bytes(400);
        ASSERT_EQ(1, stream.GetBuffer()->CopyBuffer(e.position, bytes.data(), 400, 1));
        EXPECT_EQ(std::vector<BYTE>(400, w.fill), bytes);
        list->DiscardElement();
    }
    stream.StopStreaming();
}

TEST(TSStreamTest, PayloadsReachTheParserInBatchesAndAllAtTheEnd)
{
    CSignal stop(FALSE, TRUE);
    CTSStream stream(0x100, 0xE0, stop, nullptr, STREAMTYPE_VIDEO, nullptr);
    std::vector<BYTE> payload(184, 0x47);
    for (int i = 0; i < 178; ++i) ASSERT_EQ(1, stream.WriteToBuffer(payload.data(), 184));
    EXPECT_EQ(0, stream.GetBufferByteCount());  // 32752 bytes staged
    // 32752 + 16 = 32768 completes a batch: all of it is handed over
    ASSERT_EQ(1, stream.WriteToBuffer(payload.data(), 16));
    EXPECT_EQ(32768, stream.GetBufferByteCount());
    ASSERT_EQ(1, stream.WriteToBuffer(payload.data(), 184));
    EXPECT_EQ(32768, stream.GetBufferByteCount());
    // the end of the input hands over what is staged
    stream.EndOfInput();
    EXPECT_EQ(32768 + 184, stream.GetBufferByteCount());
}

TEST(XlistTest, FullListWithoutConsumerEndsTheGrab)
{
    CSignal stop(FALSE, TRUE);
    CTSStream stream(0x100, 0xE0, stop, nullptr, STREAMTYPE_VIDEO, nullptr);
    stream.GetXList()->SetTimeOut(300);
    ASSERT_EQ(1, stream.StartStreaming(0));
    // 500 pictures, each in its own PES packet with PTS; the first after a sequence header
    std::vector<BYTE> es;
    for (int i = 0; i < 500; ++i) {
        const std::vector<BYTE> h = PesHeader(0xE0, 90000 + 3600ULL * i);
        es.insert(es.end(), h.begin(), h.end());
        if (i == 0) es.insert(es.end(), {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x23, 0xFF, 0xFF, 0xE0, 0x18});
        es.insert(es.end(), {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8});
        es.insert(es.end(), 40, 0x5A);
    }
    for (size_t at = 0; at < es.size(); at += 184)
        stream.WriteToBuffer(&es[at], static_cast<DWORD>(std::min<size_t>(184, es.size() - at)));
    std::vector<BYTE> zeros(184, 0);
    for (int i = 0; i < 200; ++i) stream.WriteToBuffer(zeros.data(), 184);
    // the parser fills 480 elements, waits for room, and its time-out sets the grabber's signal
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleSignal(stop, 20000));
    EXPECT_EQ(480, stream.GetXList()->ActCount());
    stream.StopStreaming();
}

TEST(TSDemuxTest, StreamsOnlyForVideoAndAudioOncePerPid)
{
    CSignal stop(FALSE, TRUE);
    CPIDArray grab;
    // audio listed before video, a clock and a teletext entry, and the audio PID twice
    grab.Add(new CPID(u"257", u"Audio", 1, 0));
    grab.Add(new CPID(u"256", u"PCR", 2, 0));
    grab.Add(new CPID(u"256", u"Video", 0, 0));
    grab.Add(new CPID(u"261", u"VTXT", 3, 0));
    grab.Add(new CPID(u"257", u"Audio", 4, 0));
    grab.Add(new CPID(u"258", u"AC3", 5, 1));
    ANALYSE_TS_ARRAY valid;
    valid.Add(_tagAnalyseTS(STREAMTYPE_AUDIO, 0x101, 0xC0));
    valid.Add(_tagAnalyseTS(STREAMTYPE_VIDEO, 0x100, 0xE0));
    valid.Add(_tagAnalyseTS(STREAMTYPE_PCR, 0x105, 0));
    valid.Add(_tagAnalyseTS(STREAMTYPE_AUDIO, 0x102, 0xBD));
    CPESStreamArray streams;
    CPropackArray packs;
    CTSDemux demux;
    demux.Build(grab, valid, stop, nullptr, streams, packs);
    ASSERT_EQ(3, streams.GetSize());
    EXPECT_EQ(3, packs.GetSize());
    const UINT order[] = {0x100, 0x101, 0x102};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(order[i], static_cast<CTSStream*>(streams[i])->GetPID());
    EXPECT_EQ(STREAMTYPE_VIDEO, streams[0]->GetStreamType());
    EXPECT_EQ(nullptr, demux.Find(0x105));

    // every payload byte of the PIDs reaches its stream (staged or in the ring)
    const std::vector<BYTE> ts = ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    ASSERT_TRUE(demux.Dispatch(ts.data(), static_cast<DWORD>(ts.size())));
    TempDir dir;
    const std::vector<BYTE> es = ExtractES(TsFixture("sd_mpeg2_mp2_ac3.ts"), 0x100, dir.path());
    CBuffer* ring = streams[0]->GetBuffer();
    const __int64 held = ring->GetByteCount();
    ASSERT_GT(held, 100000);
    std::vector<BYTE> bytes(static_cast<size_t>(held));
    ASSERT_EQ(1, ring->CopyBuffer(ring->GetActPtr(), bytes.data(), static_cast<DWORD>(held), 1));
    // the ring holds the PES packets; their payloads are the video elementary stream
    std::vector<BYTE> payload;
    for (size_t at = 0; at + 9 < bytes.size();) {
        ASSERT_EQ(0, bytes[at]);
        ASSERT_EQ(0xE0, bytes[at + 3]);
        size_t next = at + 4;
        while (next + 3 < bytes.size() && !(bytes[next] == 0 && bytes[next + 1] == 0 && bytes[next + 2] == 1 &&
                                             bytes[next + 3] == 0xE0))
            ++next;
        if (next + 3 >= bytes.size()) next = bytes.size();
        payload.insert(payload.end(), bytes.begin() + static_cast<long>(at + 9 + bytes[at + 8]),
                       bytes.begin() + static_cast<long>(next));
        at = next;
    }
    ASSERT_LE(payload.size(), es.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), es.begin()));
    std::vector<BYTE> bad = MakePacket(0x100, false, {1, 2, 3});
    bad[0] = 0x46;
    EXPECT_FALSE(demux.Dispatch(bad.data(), 188));
    demux.Clear();
    streams.RemoveAll();
}

namespace {

// A receiver's PES port on 127.0.0.1: answers one request with the status line given, then sends
// PES packets until the client goes away.
class PesServer {
public:
    explicit PesServer(std::string status) : m_status(std::move(status))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~PesServer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    std::string Request() const { return m_request; }

private:
    void Serve()
    {
        const int c = ::accept(m_listen, nullptr, nullptr);
        if (c < 0) return;
        char buf[2048];
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n > 0) m_request.assign(buf, static_cast<size_t>(n));
        ::send(c, m_status.data(), m_status.size(), MSG_NOSIGNAL);
        if (m_status.find("200") != std::string::npos) {
            std::vector<BYTE> pes = PesHeader(0xC0, 9000);
            pes[5] = 8 + 100;
            pes.insert(pes.end(), 100, 0x5A);
            // until the client shuts the connection down
            for (int i = 0; i < 400; ++i) {
                if (::send(c, pes.data(), pes.size(), MSG_NOSIGNAL) < 0) break;
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 25) > 0) {
                    char x;
                    if (::recv(c, &x, 1, 0) <= 0) break;
                }
            }
        }
        ::close(c);
    }

    std::string m_status;
    int m_listen = -1;
    int m_port = 0;
    std::string m_request;
    std::thread m_thread;
};

}  // namespace

TEST(PESStreamTest, ReceivesIntoTheRingAndStopsABlockedReader)
{
    PesServer server("HTTP/1.0 200 OK\r\n\r\n");
    CSignal stop(FALSE, TRUE);
    CPID pid(u"4096", u"Audio", 1, 0);
    auto* stream = new CPESStream(stop, nullptr, STREAMTYPE_AUDIO, nullptr, u"127.0.0.1", u"", u"", &pid, server.Port(),
                                  0, u"", u"", 0, 0, 0, 0, 0);
    ASSERT_EQ(1, stream->StartStreaming(0));
    for (int i = 0; i < 200 && stream->GetBufferByteCount() == 0; ++i) CCoreTools::Sleep(25);
    EXPECT_GT(stream->GetBufferByteCount(), 0);
    // the PID in hexadecimal
    EXPECT_EQ(0u, server.Request().rfind("GET /1000 ", 0)) << server.Request();
    EXPECT_EQ(1, stream->StopStreaming());
    EXPECT_EQ(nullptr, stream->GetBuffer());
    EXPECT_EQ(0, stream->StartStreaming(0));  // a stopped stream has neither ring nor list
    delete stream;
}

namespace {

// A receiver's PES port on 127.0.0.1 that answers 200 and sends audio PES packets as fast as the
// client takes them, until the client goes away.
class ProgramStreamTestPesFlood {
public:
    ProgramStreamTestPesFlood()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ProgramStreamTestPesFlood()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }

private:
    void Serve()
    {
        const int c = ::accept(m_listen, nullptr, nullptr);
        if (c < 0) return;
        char buf[2048];
        ::recv(c, buf, sizeof buf, 0);
        const std::string status = "HTTP/1.0 200 OK\r\n\r\n";
        ::send(c, status.data(), status.size(), MSG_NOSIGNAL);
        std::vector<BYTE> block;
        for (int i = 0; i < 64; ++i) {
            std::vector<BYTE> pes = PesHeader(0xC0, 9000 + 2160 * static_cast<ULONGLONG>(i));
            const size_t payload = 4000;
            pes[4] = static_cast<BYTE>((payload + 8) >> 8);
            pes[5] = static_cast<BYTE>(payload + 8);
            pes.insert(pes.end(), payload, 0x5A);
            block.insert(block.end(), pes.begin(), pes.end());
        }
        while (::send(c, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
        }
        ::close(c);
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// CPU seconds the process's threads of this name have used so far.
double ProgramStreamTestThreadCpu(const std::string& name)
{
    double seconds = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        seconds += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

}  // namespace

// Nothing takes from the ring, so it fills; the reader, left without room, waits on the ring (not
// on the socket, which always has data) and ends as for a silent receiver, setting the stop signal.
TEST(PESStreamTest, AReaderFacingAFullRingWaitsInsteadOfSpinning)
{
    ProgramStreamTestPesFlood server;
    CSignal stop(FALSE, TRUE);
    CPID pid(u"4096", u"Audio", 1, 0);
    CPESStream stream(stop, nullptr, STREAMTYPE_AUDIO, nullptr, u"127.0.0.1", u"", u"", &pid, server.Port(), 0, u"",
                      u"", 0, 0, 0, 0, 0);
    ASSERT_EQ(1, stream.StartStreaming(0));
    const double before = ProgramStreamTestThreadCpu("CPESStream");
    double used = 0;
    // sampled while the reader lives: its thread is gone once it has ended
    for (int i = 0; i < 300 && WaitForSingleSignal(stop, 100) == static_cast<DWORD>(WAIT_TIMEOUT); ++i)
        used = std::max(used, ProgramStreamTestThreadCpu("CPESStream") - before);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleSignal(stop, 0)) << "the reader did not end";
    EXPECT_GE(stream.GetBufferByteCount(), static_cast<__int64>(stream.GetBuffer()->GetSize()) - 65536);
    // A spinning reader burns its whole 3.2 s; a waiting one only what receiving took.
    EXPECT_LT(used, 1.0);
    EXPECT_EQ(1, stream.StopStreaming());
}

TEST(PESStreamTest, ANotFoundReplyFailsWithoutTheAbortSignal)
{
    PesServer server("HTTP/1.0 404 Not Found\r\n\r\n");
    CSignal stop(FALSE, TRUE);
    CPID pid(u"257", u"Audio", 1, 0);
    CPESStream stream(stop, nullptr, STREAMTYPE_AUDIO, nullptr, u"127.0.0.1", u"", u"", &pid, server.Port(), 0, u"",
                      u"", 0, 0, 0, 0, 0);
    EXPECT_EQ(0, stream.StartStreaming(0));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleSignal(stop, 0));
}

namespace {

std::vector<BYTE> Repeat(const std::vector<BYTE>& ts, int n)
{
    std::vector<BYTE> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), ts.begin(), ts.end());
    return out;
}

void Save(const std::string& path, const std::vector<BYTE>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The PES header at the start of each payload of the PID that begins a PES packet: visit(pes, index).
template <class Visit> void ForEachPesHeader(std::vector<BYTE>& ts, UINT pid, Visit visit)
{
    int index = 0;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        BYTE* p = &ts[at];
        if (!(p[1] & 0x40) || (((p[1] & 0x1Fu) << 8) | p[2]) != pid) continue;
        const size_t start = (p[3] & 0x20) ? 5u + p[4] : 4u;
        if (start + 14 > 188) continue;
        visit(p + start, index++);
    }
}

}  // namespace

TEST(ProgramStreamRecordingTest, EndOfTheStreamKeepsAllThatArrived)
{
    // No tail after the fixtures: the staged bytes and the last element are recorded too.
    TempDir dir;
    EXPECT_EQ(0u, Record("sd_mpeg2_mp2_ac3.ts", kSD, Writer::PS, REC_OUTSTREAM_MPG, dir.path()));
    const std::string mpg = dir.path() + "/Film.mpg";
    EXPECT_TRUE(DecodesClean(mpg));
    EXPECT_EQ(FrameHashes(TsFixture("sd_mpeg2_mp2_ac3.ts")), FrameHashes(mpg));
    std::vector<BYTE> mp2 = PackPayload(ReadBytes(mpg), 0xC0, nullptr);
    while (!mp2.empty() && mp2.back() == 0) mp2.pop_back();
    const std::vector<BYTE> sourceMp2 = ExtractES(TsFixture("sd_mpeg2_mp2_ac3.ts"), 0x101, dir.path());
    // the audio up to the source's last byte (what lies before the video's start is left out)
    ASSERT_GT(mp2.size(), 20000u);
    EXPECT_TRUE(std::equal(mp2.rbegin(), mp2.rend(), sourceMp2.rbegin()));

    EXPECT_EQ(0u, Record("radio_mp2.ts", {{0x300, 0xC0, STREAMTYPE_AUDIO}}, Writer::MP3, REC_OUTSTREAM_MP3, dir.path(),
                         "Radio"));
    EXPECT_EQ(ExtractES(TsFixture("radio_mp2.ts"), 0x300, dir.path()), ReadBytes(dir.path() + "/Radio_000.mp3"));
}

TEST(ProgramStreamRecordingTest, AudioThatLosesItsTimeStampsNeverFillsTheDiskWithEmptyPacks)
{
    // From the second half on, the audio PES headers carry no PTS: the audio list ends; its
    // stream must end with it, not send packs without data.
    std::vector<BYTE> ts = ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    const size_t half = ts.size() / 2;
    ForEachPesHeader(ts, 0x101, [&](BYTE* pes, int) {
        if (pes - ts.data() > static_cast<std::ptrdiff_t>(half)) pes[7] &= 0x3F;
    });
    TempDir dir;
    EXPECT_EQ(0u, Record(ts, {kSD[0], kSD[1]}, Writer::PS, REC_OUTSTREAM_MPG, dir.path()));
    const std::vector<BYTE> ps = ReadBytes(dir.path() + "/Film.mpg");
    ASSERT_LT(ps.size(), ts.size());
    size_t empty = 0;
    for (size_t at = 0; at + 4096 <= ps.size(); at += 4096) {
        const size_t start = ps[at + 17] == 0xBB ? at + 14 + 6 + ((ps[at + 18] << 8) | ps[at + 19]) : at + 14;
        const size_t payload = start + 9 + ps[start + 8];
        const auto from = ps.begin() + static_cast<std::ptrdiff_t>(payload);
        if (std::all_of(from, ps.begin() + static_cast<std::ptrdiff_t>(at + 4096), [](BYTE b) { return b == 0; }))
            ++empty;
    }
    EXPECT_EQ(0u, empty);
    EXPECT_EQ(FrameHashes(TsFixture("sd_mpeg2_mp2_ac3.ts")), FrameHashes(dir.path() + "/Film.mpg"));
}

TEST(ProgramStreamRecordingTest, ACorruptedTimeStampDoesNotStarveItsStream)
{
    // Three plays of the SD fixture, the clocks running on (2.2 s apart); one audio PTS in the middle with a
    // bit flipped (2^30 ticks, three hours ahead).
    const std::vector<BYTE> one = ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    std::vector<BYTE> ts;
    for (int i = 0; i < 3; ++i) {
        std::vector<BYTE> copy = one;
        ForEachPesHeader(copy, 0x100, [&](BYTE* pes, int) {
            for (size_t f = 9; f <= ((pes[7] & 0x40) ? 14u : 9u); f += 5) {
                const ULONGLONG v = (static_cast<ULONGLONG>((pes[f] >> 1) & 7) << 30) | (pes[f + 1] << 22) |
                                    ((pes[f + 2] >> 1) << 15) | (pes[f + 3] << 7) | (pes[f + 4] >> 1);
                CPropack::WritePts(pes + f, static_cast<double>(v + 198000ULL * i));
                const BYTE prefix = (f == 9 && (pes[7] & 0x40)) ? 0x30 : (f == 9 ? 0x20 : 0x10);
                pes[f] = static_cast<BYTE>((pes[f] & 0x0F) | prefix);
            }
        });
        for (UINT pid : {0x101u, 0x102u})
            ForEachPesHeader(copy, pid, [&](BYTE* pes, int) {
                const ULONGLONG v = (static_cast<ULONGLONG>((pes[9] >> 1) & 7) << 30) | (pes[10] << 22) |
                                    ((pes[11] >> 1) << 15) | (pes[12] << 7) | (pes[13] >> 1);
                CPropack::WritePts(pes + 9, static_cast<double>(v + 198000ULL * i));
            });
        ts.insert(ts.end(), copy.begin(), copy.end());
    }
    int flipped = 0;
    ForEachPesHeader(ts, 0x101, [&](BYTE* pes, int) {
        if (!flipped && pes - ts.data() > static_cast<std::ptrdiff_t>(ts.size() / 2)) {
            pes[9] ^= 0x02;
            flipped = 1;
        }
    });
    ASSERT_EQ(1, flipped);
    TempDir dir;
    const std::string source = dir.path() + "/source.ts";
    Save(source, ts);
    EXPECT_EQ(0u, Record(ts, {kSD[0], kSD[1]}, Writer::PS, REC_OUTSTREAM_MPG, dir.path()));
    const std::string out = dir.path() + "/Film.mpg";
    EXPECT_TRUE(DecodesClean(out));
    EXPECT_EQ(FrameHashes(source).size(), FrameHashes(out).size());
    std::vector<BYTE> mp2 = PackPayload(ReadBytes(out), 0xC0, nullptr);
    while (!mp2.empty() && mp2.back() == 0) mp2.pop_back();
    const std::vector<BYTE> sourceMp2 = ExtractES(source, 0x101, dir.path());
    // the sound goes on to the end, past the damaged time stamp
    EXPECT_GT(mp2.size(), sourceMp2.size() * 9 / 10);
    EXPECT_TRUE(std::equal(mp2.rbegin(), mp2.rend(), sourceMp2.rbegin()));
    EXPECT_LT(MaxPtsStep(out, "a:0"), 1.0);
}

TEST(ProgramStreamRecordingTest, ClockThrownBackAcrossTheWrapRunsOn)
{
    // The wrap fixture without its first 300 packets, looped: each loop throws the clock from
    // just after the wrap back to just before it. The seams cut pictures, so ffmpeg's count of
    // decoded pictures judges it, not a clean decode.
    const std::vector<BYTE> fixture = ReadBytes(TsFixture("pts_wrap.ts"));
    const std::vector<BYTE> cut(fixture.begin() + 300 * 188, fixture.end());
    const std::vector<BYTE> looped = Repeat(cut, 3);
    TempDir dir;
    Save(dir.path() + "/cut.ts", cut);
    EXPECT_EQ(0u, Record(looped, {kSD[0], kSD[1]}, Writer::PS, REC_OUTSTREAM_MPG, dir.path()));
    const std::string out = dir.path() + "/Film.mpg";
    EXPECT_LT(MaxPtsStep(out, "v"), 1.0);
    // all three plays' pictures, save those of a GOP at each seam
    const size_t pictures = FrameHashes(dir.path() + "/cut.ts").size();
    EXPECT_GE(FrameHashes(out).size(), 3 * pictures - 3 * 12) << "of " << 3 * pictures;
}

TEST(ProgramStreamRecordingTest, FullDiskEndsTheRecordingOnceAndTellsTheHost)
{
    // A file size limit makes every write past it fail as a full disk does.
    struct Limit {
        rlimit old{};
        explicit Limit(rlim_t bytes)
        {
            ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit l = old;
            l.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &l);
        }
        ~Limit() { ::setrlimit(RLIMIT_FSIZE, &old); }
    };
    const struct {
        Writer kind;
        int bits;
        const char* fixture;
        std::vector<StreamSpec> specs;
        const char* file;
        rlim_t limit;
    } cases[] = {
        {Writer::PS, REC_OUTSTREAM_MPG, "sd_mpeg2_mp2_ac3.ts", kSD, "Film.mpg", 40000},
        {Writer::MPV, REC_OUTSTREAM_MPV_MPA, "sd_mpeg2_mp2_ac3.ts", {kSD[0], kSD[1]}, "Film.mpv", 40000},
        // the failure only at the last write, when the recording ends (the radio's is that short)
        {Writer::MP3, REC_OUTSTREAM_MP3, "radio_mp2.ts", {{0x300, 0xC0, STREAMTYPE_AUDIO}}, "Film_000.mp3", 40000},
        // the first write of gathered packs fits, the one at the end does not
        {Writer::PS, REC_OUTSTREAM_MPG, "sd_mpeg2_mp2_ac3.ts", kSD, "Film.mpg", 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        PostLog::Install();
        TempDir dir;
        ULONGLONG counted = 0;
        {
            Limit limit(c.limit);
            Record(ReadBytes(TsFixture(c.fixture)), c.specs, c.kind, c.bits, dir.path(), "Film", ~0ULL,
                   [&](CPESWriter& w) {
                       w.m_fnCount = [&](ULONGLONG n, BOOL) { counted += n; };
                       w.m_fnEndExpected = [] { return FALSE; };
                   });
        }
        const auto size = std::filesystem::file_size(dir.path() + "/" + c.file);
        EXPECT_LE(size, c.limit);
        // the disk filled up: the file holds as much as the limit let through
        EXPECT_GT(size, c.limit / 2);
        // counted as written: all but the piece of the write that failed
        if (c.kind != Writer::MPV) {
            EXPECT_LE(counted, size);
            EXPECT_LT(size - counted, 65536u);
        }
        const auto posted = PostLog::All();
        EXPECT_EQ(1, std::count(posted.begin(), posted.end(), PostLog::Entry(WM_GRABBER_TERMINATED, 1)));
    }
}

// The bytes of every file in the folder.
ULONGLONG ProgramStreamTestDiskBytes(const std::string& folder)
{
    ULONGLONG total = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

// Traces and log lines of its lifetime in a file of its own.
class ProgramStreamTestLog {
public:
    ProgramStreamTestLog() : m_oldLevel(KernwerkGetTraceLevel()), m_env("XDG_STATE_HOME", m_dir.path().c_str())
    {
        KernwerkInitTrace(CTRACE_LEVEL_ALL, u"writer.log");
    }
    ~ProgramStreamTestLog()
    {
        KernwerkCloseTrace();
        KernwerkSetTraceLevel(m_oldLevel);
    }
    std::string Text() const { return ReadFile(KernwerkGetLogFilePath()); }

private:
    TempDir m_dir;
    DWORD m_oldLevel;
    ScopedEnv m_env;
};

struct ProgramStreamTestWriterCase {
    Writer kind;
    int bits;
    const char* fixture;
    std::vector<StreamSpec> specs;
};

const ProgramStreamTestWriterCase kProgramStreamTestWriters[] = {
    {Writer::PS, REC_OUTSTREAM_MPG, "sd_mpeg2_mp2_ac3.ts", kSD},
    {Writer::MPV, REC_OUTSTREAM_MPV_MPA, "sd_mpeg2_mp2_ac3.ts", {kSD[0], kSD[1]}},
    {Writer::MP3, REC_OUTSTREAM_MP3, "radio_mp2.ts", {{0x300, 0xC0, STREAMTYPE_AUDIO}}},
};

// The counters move with the recording: each pack or chunk is counted as it reaches its file, so
// at every count the files hold exactly what was counted.
TEST(ProgramStreamRecordingTest, CountersMoveWithEachPackOrChunkWritten)
{
    for (const auto& c : kProgramStreamTestWriters) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        TempDir dir;
        ULONGLONG counted = 0, largest = 0;
        int calls = 0, mismatches = 0;
        Record(ReadBytes(TsFixture(c.fixture)), c.specs, c.kind, c.bits, dir.path(), "Film", ~0ULL,
               [&](CPESWriter& w) {
                   w.m_fnCount = [&](ULONGLONG n, BOOL) {
                       counted += n;
                       ++calls;
                       largest = std::max(largest, n);
                       if (ProgramStreamTestDiskBytes(dir.path()) != counted) ++mismatches;
                   };
               });
        EXPECT_GT(calls, 10);
        EXPECT_LE(largest, 65536u);
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(counted, ProgramStreamTestDiskBytes(dir.path()));
        EXPECT_GT(counted, 40000u);
    }
}

// A transient write failure costs that piece only and the recording goes on; failures in a row end
// it, the host is told, and what was written before stays in the file.
TEST(ProgramStreamRecordingTest, WriteFailuresTransientGoOnRepeatedEnd)
{
    const struct {
        size_t writer;  // index into kProgramStreamTestWriters
        std::vector<int> failing;  // numbers of the writes that fail (from 1)
        bool ends;
    } cases[] = {
        {0, {5}, false},
        {0, {5, 7, 9}, false},
        {0, {5, 6, 7}, true},
        {1, {3}, false},
        {1, {3, 4, 5}, true},
        {2, {2}, false},
        {2, {2, 3, 4}, true},
    };
    for (const auto& c : cases) {
        const ProgramStreamTestWriterCase& k = kProgramStreamTestWriters[c.writer];
        SCOPED_TRACE(std::to_string(c.writer) + " failing from " + std::to_string(c.failing[0]) +
                     (c.ends ? " ending" : ""));
        PostLog::Install();
        TempDir dir;
        ProgramStreamTestLog log;
        ULONGLONG counted = 0, lost = 0;
        int writes = 0;
        const unsigned result =
            Record(ReadBytes(TsFixture(k.fixture)), k.specs, k.kind, k.bits, dir.path(), "Film", ~0ULL,
                   [&](CPESWriter& w) {
                       w.m_fnCount = [&](ULONGLONG n, BOOL) { counted += n; };
                       w.m_fnWriteFile = [&](CFile& file, const BYTE* p, UINT n) {
                           ++writes;
                           if (std::find(c.failing.begin(), c.failing.end(), writes) != c.failing.end()) {
                               lost += n;
                               AfxThrowFileException(CFileException::hardIO, EIO);
                           }
                           file.Write(p, n);
                       };
                   });
        EXPECT_EQ(result, 0u);
        const ULONGLONG onDisk = ProgramStreamTestDiskBytes(dir.path());
        EXPECT_EQ(counted, onDisk);
        EXPECT_GT(lost, 0u);
        const auto posted = PostLog::All();
        const auto terminated = std::count(posted.begin(), posted.end(), PostLog::Entry(WM_GRABBER_TERMINATED, 1));
        const std::string text = log.Text();
        EXPECT_NE(text.find("CFile::Write failed"), std::string::npos) << text;
        if (c.ends) {
            // nothing after the third failure in a row; all before it is in the files
            EXPECT_EQ(writes, c.failing.back());
            EXPECT_GT(onDisk, 0u);
            EXPECT_EQ(terminated, 1);
            EXPECT_NE(text.find("recording ended: the recording file cannot be written"), std::string::npos) << text;
        } else {
            EXPECT_GT(writes, c.failing.back() + 5);
            EXPECT_EQ(terminated, 0);
            EXPECT_EQ(text.find("recording ended"), std::string::npos) << text;
        }
    }
}

TEST(ProgramStreamRecordingTest, AStreamStoppedByItsTimeOutIsReported)
{
    // The audio stops after a second (its PID changed); the video goes on: the audio ring's
    // time-out stops the recording, which the host must hear of.
    std::vector<BYTE> ts = ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    for (size_t at = ts.size() / 2; at + 188 <= ts.size(); at += 188)
        if ((((ts[at + 1] & 0x1Fu) << 8) | ts[at + 2]) == 0x101) ts[at + 2] = 0x03;  // now PID 0x103
    PostLog::Install();
    TempDir dir;
    // fed, but never ended: the live stream just goes on without the audio
    Record(ts, {kSD[0], kSD[1]}, Writer::PS, REC_OUTSTREAM_MPG, dir.path(), "Film", ~0ULL,
           [](CPESWriter& w) { w.m_fnEndExpected = [] { return FALSE; }; }, false);
    const auto posted = PostLog::All();
    EXPECT_EQ(1, std::count(posted.begin(), posted.end(), PostLog::Entry(WM_GRABBER_TERMINATED, 1)));
}

TEST(XlistTest, VideoListWaitsForTheWholePesHeader)
{
    // Pictures with PTS and DTS (19-byte PES headers, as every MPEG-2 I and P picture has them),
    // each header arriving cut after 16, 17 or 18 bytes: the list goes on through all of them.
    CSignal stop(FALSE, TRUE);
    CTSStream stream(0x100, 0xE0, stop, nullptr, STREAMTYPE_VIDEO, nullptr);
    stream.GetXList()->SetTimeOut(3000);
    ASSERT_EQ(1, stream.StartStreaming(0));
    CBuffer* ring = stream.GetBuffer();
    auto put = [&](const std::vector<BYTE>& bytes) {
        BYTE* p = nullptr;
        ASSERT_GE(ring->GetNextFillBuffer(&p), bytes.size());
        std::copy(bytes.begin(), bytes.end(), p);
        ring->CommitFillBuffer(static_cast<DWORD>(bytes.size()));
    };
    const int pictures = 30;
    for (int i = 0; i < pictures; ++i) {
        std::vector<BYTE> h = PesHeader(0xE0, 90000 + 3600ULL * i);
        h[7] = 0xC0;
        h[8] = 10;
        h[9] = static_cast<BYTE>((h[9] & 0x0F) | 0x30);
        const std::vector<BYTE> dts = {0x11, 0x00, 0x01, 0x00, 0x01};
        h.insert(h.end(), dts.begin(), dts.end());
        std::vector<BYTE> body;
        if (i == 0) body = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x23, 0xFF, 0xFF, 0xE0, 0x18};
        body.insert(body.end(), {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8});
        body.insert(body.end(), 40, 0x5A);
        const size_t cut = 16 + static_cast<size_t>(i % 3);
        put(std::vector<BYTE>(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(cut)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the parser reaches the cut
        put(std::vector<BYTE>(h.begin() + static_cast<std::ptrdiff_t>(cut), h.end()));
        put(body);
    }
    stream.EndOfInput();
    CXlist* list = stream.GetXList();
    int elements = 0;
    _tagPESELEM e;
    while (list->GetElement(e)) {
        ++elements;
        list->DiscardElement();
    }
    EXPECT_EQ(pictures, elements);
    EXPECT_NE(WAIT_OBJECT_0, WaitForSingleSignal(stop, 0)) << "nothing aborted the stream";
    stream.StopStreaming();
}

TEST(TSStreamTest, AWriterFacingAFullRingWaitsForRoomBeforeItDropsData)
{
    // Nobody frees room: the payload is refused only after the bounded wait for the parser (it
    // used to be refused at once, 2 million times in 2 s). Room freed meanwhile takes it.
    CSignal stop(FALSE, TRUE);
    CTSStream stream(0x101, 0xC0, stop, nullptr, STREAMTYPE_AUDIO, nullptr);
    CBuffer* ring = stream.GetBuffer();
    std::vector<BYTE> payload(184, 0x47);
    int accepted = 0;
    while (stream.WriteToBuffer(payload.data(), 184)) ++accepted;
    ASSERT_GT(accepted, 9000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, stream.WriteToBuffer(payload.data(), 184));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
    std::thread consumer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ring->DiscardToPtr(ring->GetActPtr() + 65536);
    });
    const BOOL taken = stream.WriteToBuffer(payload.data(), 184);
    consumer.join();
    // on a loaded machine the consumer may come too late for the wait; then the next call takes it
    EXPECT_TRUE(taken || stream.WriteToBuffer(payload.data(), 184));
}

}  // namespace ProgramStreamTestFile
