/*
 * Tests bit reading, MPEG sequence header parsing, PES time stamp extraction and the text form of
 * time stamps. The first tests use short hand-made blocks whose values can be worked out by hand.
 * The fixture tests cut the video elementary stream out of a transport stream, find its 0xB3 start
 * codes, read a header at each one and compare the results with ffprobe's; the wrap test walks the
 * transport packets itself. Order matters: the bit reader needs a flush call to load its window,
 * and the header getters hold real values only after a successful ReadSequenzeHeader.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "CaptureTestTools.h"
#include "Convert.h"
#include "SequenzeReader.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace SequenzeReaderTestFile {

namespace {

std::string Narrow(const CString& s) { return ToUtf8(s); }

// A sequence header 720x576, aspect code 2, frame rate code 3, bit rate 15000, VBV 112.
std::vector<BYTE> SequenceHeader()
{
    // 2D 02 40 packs two 12-bit values, 0x2D0 = 720 and 0x240 = 576. The bit rate is the 18 bits
    // from 0E on: 0x0EA6 * 4 + 0 = 15000. A marker bit follows, then ten VBV bits, 0001110000 =
    // 112. A GOP start code closes the block, so bytes follow the header.
    return {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x0E, 0xA6, 0x23, 0x80, 0x00, 0x00, 0x01, 0xB8};
}

}  // namespace

TEST(CBitReader, ReadsMostSignificantBitFirstAndStopsAtTheEnd)
{
    std::vector<BYTE> block = {0xA5, 0x0F, 0xF0, 0x3C, 0x81};
    CBitReader r(block.data(), static_cast<DWORD>(block.size()));
    EXPECT_EQ(r.GetBufferLenght(), 5u);
    ASSERT_EQ(r.Flush_Buffer(0), 1);  // loads the window
    int v = -7;
    ASSERT_EQ(r.Get_Bits(4, &v), 1);
    EXPECT_EQ(v, 0xA);
    // After A is taken, the next eight bits straddle two bytes: 5 from A5 and 0 from 0F.
    ASSERT_EQ(r.Get_Bits(8, &v), 1);
    EXPECT_EQ(v, 0x50);
    EXPECT_EQ(r.Show_Bits(12), 0xFF0u);
    // 12 of the 40 bits are consumed, so these 28 are all that is left. Showing them does not
    // consume them.
    EXPECT_EQ(r.Show_Bits(28), 0xFF03C81u);
    // every byte is in the window now: a further read fails without touching *out
    v = -7;
    EXPECT_EQ(r.Get_Bits(4, &v), 0);
    EXPECT_EQ(v, -7);
    EXPECT_EQ(r.IsEOB(), 0);
    EXPECT_EQ(r.Get_Bits(0, &v), 0);
    EXPECT_EQ(r.Get_Bits(32, &v), 0);
}

TEST(CBitReader, GetBits32ReturnsTheOldWindow)
{
    std::vector<BYTE> block = SequenceHeader();
    CBitReader r(block.data(), static_cast<DWORD>(block.size()));
    ASSERT_EQ(r.Flush_Buffer32(), 1);
    // The call hands back the four bytes loaded before and moves on to the next four, so the
    // following bits are the width, 0x2D0.
    EXPECT_EQ(r.Get_Bits32(), 0x000001B3u);
    EXPECT_EQ(r.Show_Bits(12), 0x2D0u);
    CBitReader empty(nullptr, 0);
    EXPECT_EQ(empty.Flush_Buffer(0), 0);
    EXPECT_EQ(empty.IsEOB(), 0);
}

TEST(CSequenzeReader, ReadsTheHeaderBehindOtherBytes)
{
    std::vector<BYTE> block = {0x47, 0x11, 0x00, 0x00, 0x01, 0xE0, 0x00};
    const auto seq = SequenceHeader();
    block.insert(block.end(), seq.begin(), seq.end());
    CSequenzeReader r(block.data(), static_cast<DWORD>(block.size()));
    ASSERT_EQ(r.ReadSequenzeHeader(), 0);  // the first start code is a PES header, not a sequence
    // The sequence header starts at offset 7, behind the seven leading bytes. SetData lets the
    // same reader start over there after its failed read.
    r.SetData(block.data() + 7, static_cast<DWORD>(seq.size()));
    ASSERT_EQ(r.ReadSequenzeHeader(), 1);
    EXPECT_EQ(r.GetWidth(), 720);
    EXPECT_EQ(r.GetHeight(), 576);
    EXPECT_EQ(r.GetAspectRatio(), 2);
    EXPECT_EQ(r.GetFrameRateCode(), 3);
    EXPECT_EQ(r.GetBitRateValue(), 15000);
    EXPECT_EQ(r.GetVBVBufferSize(), 112);
    EXPECT_EQ(r.GetConstrainedParamaterFlag(), 0);
    EXPECT_EQ(r.IsValidAspectRatioInformation(), 1);
    EXPECT_EQ(Narrow(r.GetAspectRatioString()), "4:3");
    EXPECT_EQ(r.TraceSequenze(), 1);
}

TEST(CSequenzeReader, NoHeaderLeavesEveryValueUnset)
{
    std::vector<BYTE> block = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F};
    CSequenzeReader r(block.data(), static_cast<DWORD>(block.size()));
    EXPECT_EQ(r.ReadSequenzeHeader(), 0);
    for (int v : {r.GetWidth(), r.GetHeight(), r.GetAspectRatio(), r.GetFrameRateCode(), r.GetBitRateValue(),
                  r.GetVBVBufferSize(), r.GetConstrainedParamaterFlag()})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(r.IsValidAspectRatioInformation(), 0);
    // a header cut short is no header
    const auto seq = SequenceHeader();
    // Nine bytes still hold the complete width, height and aspect code, yet the width must stay
    // -1: a partly read header publishes nothing.
    CSequenzeReader cut(const_cast<BYTE*>(seq.data()), 9);
    EXPECT_EQ(cut.ReadSequenzeHeader(), 0);
    EXPECT_EQ(cut.GetWidth(), -1);
}

// Codes outside 1 to 4 share one text, including -1, the value a reader holds when no header was
// found.
TEST(CSequenzeReader, AspectRatioNames)
{
    struct Case {
        int code;
        const char* name;
    } cases[] = {{0, "unkown"}, {1, "1:1"}, {2, "4:3"}, {3, "16:9"}, {4, "2.21:1"}, {5, "unkown"}, {-1, "unkown"}};
    for (const Case& c : cases) EXPECT_EQ(Narrow(CSequenzeReader::GetAspectRatioString(c.code)), c.name) << c.code;
}

TEST(CSequenzeReader, GetPTS)
{
    // PesHeader gives 14 bytes, so resize(16) pads with zeros to reach an accepted length. Byte 9
    // carries the top three PTS bits: 0x29 is 0010 100 1, which sets bit 32 alone, 4294967296.
    // Clearing byte 7 removes the flags announcing a PTS, so the 90000 still stored there must be
    // ignored.
    struct Case {
        std::vector<BYTE> pes;
        int result;
        double pts;
    } cases[] = {
        {PesHeader(0xE0, 0), 0, 0},  // only 14 bytes: too short
        {[] { auto p = PesHeader(0xE0, 123456789); p.resize(16); return p; }(), 1, 123456789},
        {[] { auto p = PesHeader(0xC0, (1ULL << 33) - 1); p.resize(16); return p; }(), 1, 8589934591.0},
        {[] { auto p = PesHeader(0xC0, 0); p.resize(16); p[9] = 0x29; return p; }(), 1, 4294967296.0},
        {[] { auto p = PesHeader(0xC0, 90000); p.resize(16); p[7] = 0x00; return p; }(), 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        double pts = -1;
        EXPECT_EQ(CSequenzeReader::GetPTS(cases[i].pes.data(), static_cast<DWORD>(cases[i].pes.size()), &pts),
                  cases[i].result)
            << i;
        if (cases[i].result) {
            EXPECT_EQ(pts, cases[i].pts) << i;
        }
    }
}

TEST(PTSToString, Examples)
{
    // Time stamps count 90000 ticks a second: 329535000 / 90000 = 3661.5 s, or 1:01:01.50.
    // Hundredths are cut off, not rounded: 899 ticks are 0.00998 s and show as .00. Hours run past
    // 24, and the sign has the first column to itself.
    struct Case {
        double pts;
        const char* text;
    } cases[] = {
        {0, "    0:00:00.00"},          {329535000, "    1:01:01.50"}, {-90000, "-   0:00:01.00"},
        {899, "    0:00:00.00"},        {32400000000.0, "  100:00:00.00"}, {8589934591.0, "   26:30:43.71"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToUtf8(PTSToString(c.pts)), c.text) << c.pts;
        EXPECT_EQ(Narrow(CSequenzeReader::PTSToString(c.pts)), c.text) << c.pts;
    }
}

TEST(PTSToString, EachThreadKeepsItsOwnText)
{
    // The returned pointer refers to text the function keeps. If both threads shared it, one would
    // sooner or later read the other's time, which is why the two expected texts differ.
    auto worker = [](double pts, const char* expected, int* pWrong) {
        for (int i = 0; i < 20000; ++i) {
            const WCHAR* text = PTSToString(pts);
            if (ToUtf8(text) != expected) ++*pWrong;
        }
    };
    int wrongA = 0, wrongB = 0;
    std::thread a(worker, 329535000.0, "    1:01:01.50", &wrongA);
    std::thread b(worker, -90000.0, "-   0:00:01.00", &wrongB);
    // Each counter is written by one thread without locking, so both may be read only after the
    // joins.
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

// Width, height and aspect ratio of every sequence header equal what ffprobe reports.
TEST(CSequenzeReader, AgreesWithFfprobeOnTheFixtures)
{
    TempDir dir;
    for (const char* file : {"sd_mpeg2_mp2_ac3.ts", "pts_wrap.ts", "separate_pcr.ts"}) {
        SCOPED_TRACE(file);
        const auto probed = ProbeStreams(TsFixture(file));
        ASSERT_TRUE(probed.count(0x100));
        const ProbedStream& v = probed.at(0x100);
        const std::vector<BYTE> es = ExtractES(TsFixture(file), 0x100, dir.path());
        int headers = 0;
        for (const auto& [pos, id] : PlainStartCodes(es)) {
            if (id != 0xB3) continue;
            // The length is clamped so that a header near the end of the stream is not read past
            // the vector.
            CSequenzeReader r(const_cast<BYTE*>(es.data() + pos), static_cast<DWORD>(std::min<size_t>(64, es.size() - pos)));
            ASSERT_EQ(r.ReadSequenzeHeader(), 1);
            EXPECT_EQ(r.GetWidth(), v.width);
            EXPECT_EQ(r.GetHeight(), v.height);
            EXPECT_EQ(Narrow(r.GetAspectRatioString()), v.aspect);
            ++headers;
        }
        // Without this count the test would pass even if no header had been found.
        EXPECT_GT(headers, 1);
    }
}

// The aspect ratio change of the fixture shows in the sequence headers in the order the decoder
// (ffprobe, frame by frame) sees it.
TEST(CSequenzeReader, FollowsTheAspectChangeAsFfprobe)
{
    TempDir dir;
    const std::string file = TsFixture("ratio_change.ts");
    const std::string frames =
        RunCommand("ffprobe -v error -select_streams v -show_entries frame=sample_aspect_ratio -of csv=p=0 '" + file + "'");
    std::vector<std::string> probed;
    size_t pos = 0;
    while (pos < frames.size()) {
        size_t eol = frames.find('\n', pos);
        if (eol == std::string::npos) eol = frames.size();
        std::string sar = frames.substr(pos, eol - pos);
        pos = eol + 1;
        sar = sar.substr(0, sar.find(','));
        // 720x576: 16:15 shows 4:3, 64:45 shows 16:9
        const std::string dar = sar == "16:15" ? "4:3" : sar == "64:45" ? "16:9" : "";
        // Only changes are kept: frames reading 4:3, 4:3, 16:9 give two entries. Lines with any
        // other ratio are dropped.
        if (!dar.empty() && (probed.empty() || probed.back() != dar)) probed.push_back(dar);
    }
    // Pins the expected change first, so that the final comparison cannot succeed on two empty
    // lists.
    ASSERT_EQ(probed, (std::vector<std::string>{"4:3", "16:9"}));

    const std::vector<BYTE> es = ExtractES(file, 0x100, dir.path());
    std::vector<std::string> ours;
    for (const auto& [at, id] : PlainStartCodes(es)) {
        if (id != 0xB3) continue;
        CSequenzeReader r(const_cast<BYTE*>(es.data() + at), 16);
        ASSERT_EQ(r.ReadSequenzeHeader(), 1);
        const std::string dar = Narrow(r.GetAspectRatioString());
        if (ours.empty() || ours.back() != dar) ours.push_back(dar);
    }
    EXPECT_EQ(ours, probed);
}

// The PES time stamps of the wrap fixture run up to 2^33 - 1 and start again near 0.
TEST(CSequenzeReader, PtsOfTheWrapFixture)
{
    const std::vector<BYTE> ts = ReadBytes(TsFixture("pts_wrap.ts"));
    std::vector<double> pts;
    for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
        const BYTE* p = ts.data() + i;
        // Keeps packets of PID 0x100 whose payload unit start bit is set, since a PES header
        // begins only there.
        if ((((p[1] & 0x1F) << 8) | p[2]) != 0x100 || !(p[1] & 0x40)) continue;
        // With an adaptation field the payload starts after its length byte and content: a length
        // of 7 gives 5 + 7 = 12.
        const size_t start = ((p[3] >> 4) & 3) == 3 ? 5 + p[4] : 4;
        double v = 0;
        // The start < 188 test comes first because 188 - start is unsigned and would wrap for an
        // oversized field.
        if (start < 188 && CSequenzeReader::GetPTS(p + start, static_cast<DWORD>(188 - start), &v)) pts.push_back(v);
    }
    ASSERT_GT(pts.size(), 10u);
    int wraps = 0;
    for (size_t i = 1; i < pts.size(); ++i) {
        EXPECT_LT(pts[i - 1], 8589934592.0);
        // Only a drop of more than 2^32, half the PTS range, counts as a wrap. Small backward
        // steps, as between reordered pictures, do not.
        if (pts[i] < pts[i - 1] - 4294967296.0) ++wraps;
    }
    EXPECT_EQ(wraps, 1);
    // The counter wraps at about 26:30:43.72, so the fixture begins roughly 1.2 s before it.
    EXPECT_EQ(ToUtf8(PTSToString(pts.front())), "   26:30:42.50");
}

}  // namespace SequenzeReaderTestFile
