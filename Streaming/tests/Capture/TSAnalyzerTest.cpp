#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstring>

#include "CaptureTestTools.h"
#include "Convert.h"
#include "TSAnalyzerArray.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace TSAnalyzerTestFile {

namespace {

void AddPID(CPIDArray& list, UINT pid, const char16_t* name)
{
    list.Add(new CPID(CString(std::to_string(pid).c_str()), name, list.GetSize(), 0));
}

std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds blocks of whole packets; blocks the analysis refuses (a lost sync) are skipped, as a
// grabber resynchronising would. Returns the number of refused blocks.
int Feed(CTSAnalyzerArray& a, const std::vector<BYTE>& ts, CPIDArray& grab, int& complete, size_t block = 7 * 188)
{
    int refused = 0;
    for (size_t at = 0; at + 188 <= ts.size(); at += block) {
        const size_t n = std::min(block, (ts.size() - at) / 188 * 188);
        if (!a.FillBuffer(ts.data() + at, static_cast<DWORD>(n), grab, complete)) ++refused;
    }
    return refused;
}

}  // namespace

TEST(CTSHeader, Decode)
{
    CTSHeader h;
    std::vector<BYTE> p = {0x47, 0x40, 0x11, 0x10, 0x00, 0x00, 0x01, 0xE0};
    h.Decode(p.data());
    EXPECT_EQ(h.GetSyncByte(), 0x47);
    EXPECT_TRUE(h.IsSync());
    EXPECT_EQ(h.GetErrorTransportIndicator(), 0);
    EXPECT_EQ(h.GetPayloadStartIndicator(), 1);
    EXPECT_EQ(h.GetPID(), 17u);
    EXPECT_EQ(h.GetAdaptionFieldControl(), 1);
    EXPECT_EQ(h.GetAdaptationFieldLen(), 0);
    EXPECT_TRUE(h.IsVideoStream());
    EXPECT_EQ(h.GetSID(), 0xE0);

    // the same packet type continued: no start indicator, so the last kind stays
    std::vector<BYTE> next = {0x47, 0x00, 0x11, 0x11, 0x12, 0x00, 0x00, 0xC0};
    h.Decode(next.data());
    EXPECT_TRUE(h.IsVideoStream());
    EXPECT_EQ(h.GetSID(), 0xE0);

    struct Case {
        std::vector<BYTE> packet;
        BYTE tei, pusi, afc, afLen, scrambling, sid;
        _tagStreamType type;
        BOOL ac3, payload;
    } cases[] = {
        {{0x47, 0xC0, 0x11, 0x10, 0, 0, 1, 0xC0}, 1, 1, 1, 0, 0x00, 0xC0, STREAMTYPE_AUDIO, FALSE, TRUE},
        {{0x47, 0x41, 0x00, 0x90, 0, 0, 1, 0xBD}, 0, 1, 1, 0, 0x80, 0xBD, STREAMTYPE_AUDIO, TRUE, TRUE},
        {{0x47, 0x01, 0x00, 0x1F, 0, 0, 1, 0xB3}, 0, 0, 1, 0, 0x00, 0xB3, STREAMTYPE_SEQUENCE_INFO, FALSE, TRUE},
        // 0xB3 with an adaptation field: a sequence only as a PES start, and then of no kind
        {{0x47, 0x41, 0x00, 0x30, 0x07, 0, 1, 0xB3}, 0, 1, 3, 7, 0x00, 0x00, STREAMTYPE_UNKNOWN, FALSE, TRUE},
        {{0x47, 0x41, 0x00, 0x20, 0xB7, 0x10, 0, 0}, 0, 1, 2, 0, 0x00, 0x00, STREAMTYPE_UNKNOWN, FALSE, FALSE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        CTSHeader x;
        x.Decode(c.packet.data());
        EXPECT_EQ(x.GetErrorTransportIndicator(), c.tei) << i;
        EXPECT_EQ(x.GetPayloadStartIndicator(), c.pusi) << i;
        EXPECT_EQ(x.GetAdaptionFieldControl(), c.afc) << i;
        EXPECT_EQ(x.GetAdaptationFieldLen(), c.afLen) << i;
        EXPECT_EQ(x.GetTransportScramblingControl(), c.scrambling) << i;
        EXPECT_EQ(x.GetSID(), c.sid) << i;
        EXPECT_EQ(x.GetStreamType(), c.type) << i;
        EXPECT_EQ(x.IsAC3(), c.ac3) << i;
        EXPECT_EQ(x.HasPayload(), c.payload) << i;
    }
}

TEST(CTSHeader, PayloadStartHonoursAnEmptyAdaptationField)
{
    struct Case {
        BYTE afc;
        BYTE afLen;
        BOOL ok;
        DWORD start;
    } cases[] = {{1, 0, TRUE, 4}, {3, 0, TRUE, 5}, {3, 7, TRUE, 12}, {3, 182, TRUE, 187}, {3, 183, FALSE, 0},
                 {3, 200, FALSE, 0}, {2, 183, FALSE, 0}};
    for (const Case& c : cases) {
        std::vector<BYTE> p = {0x47, 0x41, 0x00, static_cast<BYTE>(c.afc << 4), c.afLen, 0, 0, 0};
        CTSHeader h;
        h.Decode(p.data());
        DWORD start = 0, len = 0;
        EXPECT_EQ(h.GetPayload(start, len), c.ok) << int(c.afc) << "/" << int(c.afLen);
        if (c.ok) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(len, 188 - c.start);
        }
    }
}

TEST(CTSHeader, CopyKeepsTheHeaderNotThePayloadGuess)
{
    std::vector<BYTE> p = {0x47, 0x41, 0x00, 0x17, 0, 0, 1, 0xBD};
    CTSHeader h;
    h.Decode(p.data());
    CTSHeader c(h);
    EXPECT_EQ(c.GetPID(), 0x100u);
    EXPECT_EQ(c.GetContinuityCounter(), 7);
    EXPECT_TRUE(c.IsAudioStream());
    EXPECT_FALSE(c.IsAC3());
    EXPECT_EQ(c.GetSID(), 0);
    EXPECT_TRUE(c == h);
    CTSHeaderArray arr;
    arr.Add(new CTSHeader(h));
    EXPECT_EQ(arr.FindTSHeader(c), arr.GetAt(0));
}

TEST(CTSAnalyzer, VideoIsHDByItsStartCodesNeverByACountOfPesHeaders)
{
    // What follows each video PES header decides: an MPEG-2 picture start waits for its sequence
    // header, an H.264 or HEVC access unit is HD; payloads that show neither are HD only after
    // two GOPs' worth of PES headers (the transport-stream recording keeps everything).
    const std::vector<BYTE> mpeg2Picture = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
    const std::vector<BYTE> avcDelimiter = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x00, 0x01, 0x67};
    const std::vector<BYTE> hevcDelimiter = {0x00, 0x00, 0x00, 0x01, 0x46, 0x01, 0x50, 0x00, 0x00, 0x01, 0x40};
    const struct {
        const char* what;
        std::vector<BYTE> payload;
        int pesCount;
        BOOL analysed;
    } cases[] = {
        {"MPEG-2 pictures without a sequence header", mpeg2Picture, 60, FALSE},
        {"H.264, two access units", avcDelimiter, 2, TRUE},
        {"H.264, one access unit", avcDelimiter, 1, FALSE},
        {"HEVC", hevcDelimiter, 2, TRUE},
        {"nothing recognisable, 12 PES", std::vector<BYTE>(40, 0x55), 12, FALSE},
        {"nothing recognisable, 48 PES", std::vector<BYTE>(40, 0x55), 48, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTSAnalyzer a(65536, 0x200);
        for (int i = 0; i < c.pesCount; ++i) {
            const ULONGLONG pts = 3600 * static_cast<ULONGLONG>(i);
            auto pes = Join({PesHeader(0xE0, pts), c.payload, std::vector<BYTE>(40, 0x55)});
            ASSERT_TRUE(a.WriteToBuffer(pes.data(), static_cast<DWORD>(pes.size())));
        }
        EXPECT_EQ(a.FindStream(), c.analysed);
        if (c.analysed) {
            EXPECT_TRUE(a.IsVideoStream());
            EXPECT_EQ(a.IsHD(), 1);
            EXPECT_EQ(a.GetSID(), 0xE0);
        } else {
            EXPECT_EQ(a.GetStreamType(), STREAMTYPE_UNKNOWN);
        }
    }
    // the PMT's stream type decides at the first PES header
    for (const int hint : {CTSAnalyzer::CODEC_HD, CTSAnalyzer::CODEC_MPEG2}) {
        CTSAnalyzer a(65536, 0x200);
        a.SetCodecHint(hint);
        auto pes = Join({PesHeader(0xE0, 0), std::vector<BYTE>(40, 0x55)});
        ASSERT_TRUE(a.WriteToBuffer(pes.data(), static_cast<DWORD>(pes.size())));
        EXPECT_EQ(a.FindStream(), hint == CTSAnalyzer::CODEC_HD);
    }
}

TEST(CTSAnalyzer, KindsOfStream)
{
    const std::vector<BYTE> seq = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x0E, 0xA6, 0x23, 0x80,
                                   0x00, 0x00, 0x01, 0xB8, 0x00, 0x08};
    auto ac3 = [](BYTE second) {
        auto p = PesHeader(0xBD);
        p.push_back(0x0B);
        p.push_back(second);
        p.resize(64, 0x10);
        return p;
    };
    struct Case {
        const char* what;
        std::vector<BYTE> payload;
        BOOL analysed;
        _tagStreamType type;
        int hd;
        BOOL dd;
        BYTE sid;
    } cases[] = {
        // the PES header at position 0 of the buffer counts
        {"mpeg-2 sd", Join({PesHeader(0xE0), seq, std::vector<BYTE>(32, 0x77)}), TRUE, STREAMTYPE_VIDEO, 0, FALSE, 0xE0},
        {"mp2", Join({PesHeader(0xC0), std::vector<BYTE>(32, 0xFF)}), TRUE, STREAMTYPE_AUDIO, 0, FALSE, 0xC0},
        {"ac3", Join({ac3(0x77)}), TRUE, STREAMTYPE_AUDIO, 0, TRUE, 0xBD},
        {"private stream 1, not ac3", Join({ac3(0x78)}), FALSE, STREAMTYPE_UNKNOWN, 0, FALSE, 0},
        {"ac3 after other private data", Join({ac3(0x78), ac3(0x77)}), TRUE, STREAMTYPE_AUDIO, 0, TRUE, 0xBD},
        // a GOP header first: MPEG-2, undecided until its sequence header comes
        {"gop first", Join({PesHeader(0xE0), std::vector<BYTE>(seq.begin() + 12, seq.end()), std::vector<BYTE>(32, 0x77)}),
         FALSE, STREAMTYPE_UNKNOWN, 0, FALSE, 0},
        {"sequence without pes", Join({seq, std::vector<BYTE>(32, 0x77)}), FALSE, STREAMTYPE_UNKNOWN, 0, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTSAnalyzer a(65536, 0x100);
        ASSERT_TRUE(a.WriteToBuffer(c.payload.data(), static_cast<DWORD>(c.payload.size())));
        EXPECT_EQ(a.FindStream(), c.analysed);
        EXPECT_EQ(a.GetStreamType(), c.type);
        EXPECT_EQ(a.IsHD(), c.hd);
        EXPECT_EQ(a.IsDolbyDigital(), c.dd);
        EXPECT_EQ(a.GetSID(), c.sid);
        EXPECT_EQ(a.IsValidStream(), c.analysed);
    }
}

// The analysis runs on the ring's only producer: a start code whose bytes are not all there yet
// must not make it wait (a wait would stall the stream and, timing out, end the buffer for good).
TEST(CTSAnalyzer, ShortCopyMeansLookAgainNotWait)
{
    CTSAnalyzer a(65536, 0x101);
    const std::vector<BYTE> start = {0x00, 0x00, 0x01, 0xC0, 0x00, 0x10};
    ASSERT_TRUE(a.WriteToBuffer(start.data(), static_cast<DWORD>(start.size())));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(a.FindStream());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    const std::vector<BYTE> rest(20, 0xAA);
    ASSERT_TRUE(a.WriteToBuffer(rest.data(), static_cast<DWORD>(rest.size())));
    EXPECT_TRUE(a.FindStream());
    EXPECT_TRUE(a.IsAudioStream());
    EXPECT_EQ(a.GetSID(), 0xC0);
    // analysed: payload is only counted from now on
    EXPECT_TRUE(a.WriteToBuffer(rest.data(), static_cast<DWORD>(rest.size())));
    EXPECT_EQ(a.GetBytesWritten(), 46u);
    EXPECT_EQ(a.GetBufferSize(), 26);
}

TEST(CTSAnalyzer, FullBufferRefusesPayload)
{
    CTSAnalyzer a(100, 0x101);
    const std::vector<BYTE> data(99, 0x11);
    EXPECT_TRUE(a.WriteToBuffer(data.data(), 99));
    EXPECT_FALSE(a.WriteToBuffer(data.data(), 1));
    EXPECT_EQ(a.GetBytesWritten(), 99u);
}

TEST(CTSAnalyzerArray, FillBufferLengthsAndSync)
{
    CPIDArray grab;
    AddPID(grab, 0x101, u"Deutsch");
    CTSAnalyzerArray a;
    int complete = 0;
    EXPECT_TRUE(a.FillBuffer(nullptr, 0, grab, complete));
    std::vector<BYTE> junk(100, 0x47);
    EXPECT_FALSE(a.FillBuffer(junk.data(), 100, grab, complete));
    auto p = MakePacket(0x101, true, PesHeader(0xC0));
    p[0] = 0x46;
    EXPECT_FALSE(a.FillBuffer(p.data(), 188, grab, complete));
    // PAT and PIDs nobody asked for get no analyser
    auto pat = MakePacket(0, true, {0x00, 0x00, 0xB0});
    auto other = MakePacket(0x555, true, PesHeader(0xE0));
    auto both = Join({pat, other});
    EXPECT_TRUE(a.FillBuffer(both.data(), 376, grab, complete));
    EXPECT_EQ(a.CSyncArray::GetSize(), 0);
}

// An adaptation field of length 0 is followed by payload at byte 5; one longer than the packet
// leaves no payload and the packet is passed over, not the whole block refused.
TEST(CTSAnalyzerArray, AdaptationFieldRules)
{
    CPIDArray grab;
    AddPID(grab, 0x101, u"Deutsch");
    CTSAnalyzerArray a;
    int complete = 0;
    auto empty = MakePacket(0x101, true, Join({PesHeader(0xC0), std::vector<BYTE>(169, 0xFF)}), 0);
    auto tooLong = MakePacket(0x101, false, {}, 200);
    auto both = Join({empty, tooLong});
    ASSERT_TRUE(a.FillBuffer(both.data(), 376, grab, complete));
    CTSAnalyzer* p = a.FindByPID(0x101);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetBytesWritten(), 183u);
    ASSERT_TRUE(a.Analyze(grab));
    EXPECT_TRUE(p->IsAudioStream());
    EXPECT_EQ(p->GetSID(), 0xC0);
}

TEST(CTSAnalyzerArray, AnalyzeCountsOnTheCallAfterTheVideoDecision)
{
    CPIDArray grab;
    AddPID(grab, 0x100, u"Video");
    AddPID(grab, 0x101, u"Deutsch");
    AddPID(grab, 0x102, u"English");
    CTSAnalyzerArray a;
    const std::vector<BYTE> seq = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x0E, 0xA6, 0x23, 0x80, 0, 0, 1, 0xB8};
    auto ts = Join({MakePacket(0x100, true, Join({PesHeader(0xE0), seq})), MakePacket(0x101, true, PesHeader(0xC0)),
                    MakePacket(0x102, true, PesHeader(0xC1))});
    int complete = 0;
    ASSERT_TRUE(a.FillBuffer(ts.data(), static_cast<DWORD>(ts.size()), grab, complete));
    EXPECT_EQ(complete, 0);  // less than an analysis step so far
    EXPECT_FALSE(a.Analyze(grab));  // the SD video is decided here and counted from the next call
    EXPECT_TRUE(a.Analyze(grab));
    EXPECT_FALSE(a.IsHD());

    ANALYSE_TS_ARRAY out;
    ASSERT_TRUE(a.GetValidPIDsFromPIDArray(grab, out));
    ASSERT_EQ(out.GetSize(), 3);
    EXPECT_EQ(out[0].m_nPID, 0x100u);
    EXPECT_EQ(out[0].m_StreamType, STREAMTYPE_VIDEO);
    EXPECT_EQ(out[0].m_byStreamId, 0xE0);
    EXPECT_EQ(out[2].m_byStreamId, 0xC1);
    CUIntArray pids;
    ASSERT_TRUE(a.GetValidPIDsFromPIDArray(grab, pids));
    ASSERT_EQ(pids.GetSize(), 3);
    EXPECT_EQ(pids[0], 0x100u);
    EXPECT_EQ(pids[1], 0x101u);
    EXPECT_EQ(pids[2], 0x102u);
    a.Diagnostics();
}

TEST(CTSAnalyzerArray, ValidPIDsNeedAnAnalyser)
{
    CPIDArray grab;
    AddPID(grab, 0x101, u"Deutsch");
    CTSAnalyzerArray a;
    ANALYSE_TS_ARRAY out;
    out.Add(_tagAnalyseTS(STREAMTYPE_AUDIO, 1, 2));
    EXPECT_FALSE(a.GetValidPIDsFromPIDArray(grab, out));
    EXPECT_EQ(out.GetSize(), 0);
    CPIDArray none;
    EXPECT_FALSE(a.GetValidPIDsFromPIDArray(none, out));
    EXPECT_FALSE(a.IsHD());  // a fresh analyser's HD flag does not count
}

namespace {

struct Expectation {
    const char* file;
    bool hd;
    bool radio;
};

// The grab list a receiver would give for the fixture: its streams as ffprobe sees them (video
// first), the PMT, and the PCR where it has a PID of its own.
void GrabListFromProbe(const std::map<UINT, ProbedStream>& probed, UINT pcr, CPIDArray& grab)
{
    for (const auto& [pid, s] : probed)
        if (s.codec == "mpeg2video" || s.codec == "h264") AddPID(grab, pid, u"Video");
    for (const auto& [pid, s] : probed)
        if (s.codec == "mp2" || s.codec == "ac3") AddPID(grab, pid, s.codec == "ac3" ? u"Dolby Digital" : u"Deutsch");
    AddPID(grab, 0x1000, u"pmt");
    if (pcr && !probed.count(pcr)) AddPID(grab, pcr, u"PCR");
}

void ExpectClassifiedAsFfprobe(const std::string& file, const std::vector<BYTE>& ts, bool hd, int* pRefused = nullptr)
{
    UINT pcr = 0;
    const auto probed = ProbeStreams(TsFixture(file), &pcr);
    ASSERT_FALSE(probed.empty());
    CPIDArray grab;
    GrabListFromProbe(probed, pcr, grab);
    bool videoSeen = false;
    for (const auto& [pid, s] : probed) videoSeen |= s.codec == "mpeg2video" || s.codec == "h264";
    CTSAnalyzerArray a(videoSeen ? static_cast<tag_rec_outstream>(0) : REC_OUTSTREAM_MP3);
    int complete = 0;
    const int refused = Feed(a, ts, grab, complete);
    if (pRefused) *pRefused = refused;
    // a fixture shorter than an analysis step is finished by hand; a video decided in one
    // analysis is counted in the next
    EXPECT_TRUE(complete || a.Analyze(grab) || a.Analyze(grab));
    // every stream ffprobe knows, whether or not the analysis had to look at it before finishing
    for (const auto& [pid, s] : probed) {
        SCOPED_TRACE(s.codec);
        CTSAnalyzer* p = a.FindByPID(pid);
        ASSERT_NE(p, nullptr);
        p->FindStream();
        if (s.codec == "mpeg2video" || s.codec == "h264") {
            EXPECT_TRUE(p->IsVideoStream());
            EXPECT_EQ(p->IsHD() != 0, s.codec == "h264");
            EXPECT_EQ(p->GetSID(), 0xE0);
        } else {
            EXPECT_TRUE(p->IsAudioStream());
            EXPECT_EQ(p->IsDolbyDigital() != 0, s.codec == "ac3");
            EXPECT_EQ(p->GetSID(), s.codec == "ac3" ? 0xBD : 0xC0);
        }
    }
    EXPECT_EQ(a.IsHD() != 0, hd);
    if (pcr && !probed.count(pcr)) {
        CTSAnalyzer* p = a.FindByPID(pcr);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->IsPCRStream());
    }
    CTSAnalyzer* pmt = a.FindByPID(0x1000);
    ASSERT_NE(pmt, nullptr);
    EXPECT_TRUE(pmt->IsPMTStream());
    // the grabber asks for the records without the PMT entry
    grab.RemovePMT();
    ANALYSE_TS_ARRAY out;
    EXPECT_TRUE(a.GetValidPIDsFromPIDArray(grab, out));
    ASSERT_EQ(out.GetSize(), grab.GetSize());
    for (int i = 0; i < out.GetSize(); ++i) {
        EXPECT_NE(out[i].m_StreamType, STREAMTYPE_UNKNOWN);
        EXPECT_EQ(out[i].m_nPID, static_cast<UINT>(CPID::PIDValue(grab.GetAt(i)->GetPID())));
    }
}

}  // namespace

TEST(CTSAnalyzerArray, ClassifiesTheFixturesAsFfprobe)
{
    const Expectation cases[] = {{"sd_mpeg2_mp2_ac3.ts", false, false}, {"hd_h264_ac3.ts", true, false},
                                 {"radio_mp2.ts", false, true},         {"pts_wrap.ts", false, false},
                                 {"ratio_change.ts", false, false},    {"separate_pcr.ts", false, false}};
    for (const Expectation& c : cases) {
        SCOPED_TRACE(c.file);
        ExpectClassifiedAsFfprobe(c.file, ReadBytes(TsFixture(c.file)), c.hd);
    }
}

// Damaged streams are repaired or passed over, never a crash, and the classification still holds.
TEST(CTSAnalyzerArray, DamagedVariants)
{
    struct Case {
        const char* file;
        bool refusesBlocks;
    } cases[] = {{"damaged_syncflip.ts", true}, {"damaged_aflen0.ts", false}, {"damaged_aflenbig.ts", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int refused = 0;
        // ffprobe is asked about the undamaged original
        const std::vector<BYTE> ts = ReadBytes(TsFixture(c.file));
        ASSERT_EQ(ts.size() % 188, 0u);
        ExpectClassifiedAsFfprobe("sd_mpeg2_mp2_ac3.ts", ts, false, &refused);
        EXPECT_EQ(refused > 0, c.refusesBlocks);
    }
    // a misaligned start: every block is refused until the stream is cut at a packet boundary
    std::vector<BYTE> ts = ReadBytes(TsFixture("damaged_misaligned.ts"));
    CPIDArray grab;
    AddPID(grab, 0x100, u"Video");
    CTSAnalyzerArray a;
    int complete = 0;
    EXPECT_FALSE(a.FillBuffer(ts.data(), 188 * 7, grab, complete));
    size_t sync = 0;
    while (sync < 188 && !(ts[sync] == 0x47 && ts[sync + 188] == 0x47 && ts[sync + 376] == 0x47)) ++sync;
    ASSERT_LT(sync, 188u);
    ts.erase(ts.begin(), ts.begin() + static_cast<long>(sync));
    ExpectClassifiedAsFfprobe("sd_mpeg2_mp2_ac3.ts", std::vector<BYTE>(ts.begin(), ts.end() - ts.size() % 188), false);
}

// The reader thread feeds the analysis while the thread that started the grabber asks for the
// result: both hold the array lock first and the grab list's lock second, so neither waits forever.
TEST(CTSAnalyzerArray, FeedingAndQueryingOnTwoThreads)
{
    const std::vector<BYTE> ts = ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    CPIDArray grab;
    AddPID(grab, 0x100, u"Video");
    AddPID(grab, 0x101, u"Deutsch");
    AddPID(grab, 0x102, u"Dolby Digital");
    CTSAnalyzerArray a;
    std::atomic<bool> done{false};
    std::atomic<int> complete{0};
    auto reader = std::async(std::launch::async, [&] {
        int c = 0;
        for (int round = 0; round < 3; ++round) Feed(a, ts, grab, c, 188);
        complete = c;
        done = true;
    });
    int queries = 0;
    while (!done) {
        ANALYSE_TS_ARRAY out;
        a.GetValidPIDsFromPIDArray(grab, out);
        a.IsHD();
        a.GetBytesWritten();
        {
            // a caller holding the grab list's lock asks nothing of the array
            CLocalAutoMutex lock(grab, 0);
            grab.FindPMT();
        }
        ++queries;
    }
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(complete.load(), 1);
    EXPECT_GT(queries, 0);
    ANALYSE_TS_ARRAY out;
    ASSERT_TRUE(a.GetValidPIDsFromPIDArray(grab, out));
    ASSERT_EQ(out.GetSize(), 3);
    EXPECT_EQ(out[0].m_StreamType, STREAMTYPE_VIDEO);
    EXPECT_EQ(out[1].m_StreamType, STREAMTYPE_AUDIO);
    EXPECT_EQ(out[2].m_byStreamId, 0xBD);
}

namespace {

// The packets of the fixture from the one at index `from` on.
std::vector<BYTE> From(const std::vector<BYTE>& ts, size_t packet)
{
    return std::vector<BYTE>(ts.begin() + static_cast<std::ptrdiff_t>(packet * 188), ts.end());
}

// Indices of the packets that begin a PES packet of the PID.
std::vector<size_t> PesStarts(const std::vector<BYTE>& ts, UINT pid)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i * 188 + 188 <= ts.size(); ++i) {
        const BYTE* p = &ts[i * 188];
        if ((p[1] & 0x40) && (((p[1] & 0x1Fu) << 8) | p[2]) == pid) starts.push_back(i);
    }
    return starts;
}

}  // namespace

namespace {

// The analysis of a channel (video PID, then its sound) from a start point; complete, or fails.
void ExpectAnalysedFrom(const std::vector<BYTE>& ts, size_t start, UINT video, const char16_t* sound, bool withPMT,
                        bool hd)
{
    SCOPED_TRACE(std::to_string(start) + (withPMT ? " with PMT" : " without PMT"));
    CPIDArray grab;
    AddPID(grab, video, u"Video");
    AddPID(grab, video + 1, sound);
    CTSAnalyzerArray a;
    if (withPMT) a.SetPMTPID(0x1000);
    int complete = 0;
    Feed(a, From(ts, start), grab, complete);
    EXPECT_TRUE(complete || a.Analyze(grab) || a.Analyze(grab));
    EXPECT_EQ(a.IsHD() != 0, hd);
    CTSAnalyzer* p = a.FindByPID(video);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->IsVideoStream());
}

}  // namespace

TEST(CTSAnalyzerArray, SdWithTwelvePictureGopsIsSdFromEveryStartPoint)
{
    // A capture starts anywhere: at every picture of the first two GOPs of the SD fixture (GOP 12,
    // made by ffmpeg), with the PMT PID known (the grabber notes it) and without it.
    const std::vector<BYTE> ts = ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    const std::vector<size_t> pictures = PesStarts(ts, 0x100);
    ASSERT_GE(pictures.size(), 48u);
    for (const bool withPMT : {true, false}) {
        for (size_t k = 0; k < 24; ++k) {
            // a start just before the picture's packet, and right after it
            for (const size_t start : {pictures[k] > 0 ? pictures[k] - 1 : 0, pictures[k] + 1})
                ExpectAnalysedFrom(ts, start, 0x100, u"Deutsch", withPMT, false);
        }
    }
    // and the H.264 fixture stays HD either way
    const std::vector<BYTE> hd = ReadBytes(TsFixture("hd_h264_ac3.ts"));
    for (const bool withPMT : {true, false}) {
        for (const size_t start : {size_t{0}, PesStarts(hd, 0x200)[3] + 1})
            ExpectAnalysedFrom(hd, start, 0x200, u"Dolby Digital", withPMT, true);
    }
}

TEST(CTSAnalyzerArray, CompletesWithAClockEntryOnTheVideoAndATeletextEntry)
{
    // the usual broadcast grab list: the clock on the video's PID, and teletext the analysis
    // cannot classify
    const std::vector<BYTE> ts = ReadBytes(TsFixture("sd_mpeg2_mp2_ac3.ts"));
    CPIDArray grab;
    AddPID(grab, 0x100, u"Video");
    AddPID(grab, 0x100, u"PCR");
    AddPID(grab, 0x101, u"Deutsch");
    AddPID(grab, 0x105, u"VTXT");
    AddPID(grab, 0x1000, u"pmt");
    CTSAnalyzerArray a;
    int complete = 0;
    Feed(a, ts, grab, complete);
    EXPECT_TRUE(complete || a.Analyze(grab) || a.Analyze(grab));
    EXPECT_FALSE(a.IsHD());
    CTSAnalyzer* video = a.FindByPID(0x100);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->IsVideoStream());
    grab.RemovePMT();
    ANALYSE_TS_ARRAY out;
    ASSERT_TRUE(a.GetValidPIDsFromPIDArray(grab, out));
    EXPECT_EQ(out[0].m_StreamType, STREAMTYPE_VIDEO);
}

}  // namespace TSAnalyzerTestFile
