#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "CaptureTestTools.h"
#include "cbuffer.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace CBufferTestFile {

namespace {

// Writes the bytes through the producer interface; FALSE when they do not fit now.
bool Put(CBuffer& b, const std::vector<BYTE>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        BYTE* p = nullptr;
        const DWORD room = b.GetNextFillBuffer(&p);
        if (room == 0) return false;
        const DWORD n = static_cast<DWORD>(std::min<size_t>(room, bytes.size() - done));
        std::memcpy(p, bytes.data() + done, n);
        b.CommitFillBuffer(n);
        done += n;
    }
    return true;
}

struct Found {
    int result;
    BOOL found;
    CBUFPOS pos;
    BYTE id;
};

Found Search(CBuffer& b, CBUFPOS from, __int64 maxLen, BYTE id, BYTE mask, int noWait)
{
    Found f{};
    f.result = b.SearchStreamId(from, maxLen, id, mask, &f.id, f.pos, f.found, noWait);
    return f;
}

}  // namespace

TEST(CBuffer, FillBufferReportsContiguousRoomAndWrapsTheWritePointer)
{
    CBuffer b(16);
    BYTE* p = nullptr;
    EXPECT_EQ(b.GetNextFillBuffer(&p), 15u);  // never the last free byte
    EXPECT_EQ(p, b.GetBuffer());
    EXPECT_EQ(b.GetNextFillBuffer(nullptr), 0u);

    b.CommitFillBuffer(10);
    b.DiscardToPtr(10);
    EXPECT_EQ(b.GetNextFillBuffer(&p), 6u);  // up to the ring end
    b.CommitFillBuffer(6);
    EXPECT_EQ(b.GetNextFillBuffer(&p), 9u);  // back at the ring start, up to the read pointer less one
    EXPECT_EQ(p, b.GetBuffer());
    EXPECT_EQ(b.GetByteCount(), 6);
    EXPECT_EQ(b.GetWritePtr(), 16u);
}

TEST(CBuffer, StartCodeAcrossTheRingEndIsFoundAtItsFirstByte)
{
    CBuffer b(32);
    ASSERT_TRUE(Put(b, std::vector<BYTE>(30, 0xAA)));
    b.DiscardToPtr(28);
    // 00 00 in the last two ring bytes, 01 E0 at the ring start
    ASSERT_TRUE(Put(b, {0x00, 0x00}));
    ASSERT_TRUE(Put(b, {0x01, 0xE0}));
    // with only two bytes behind the wrap the scan stops short of the ring end
    Found f = Search(b, 28, 0, 0, 0, 1);
    EXPECT_EQ(f.result, 0);
    ASSERT_TRUE(Put(b, {0x55}));
    f = Search(b, 28, 0, 0xE0, 0xF0, 1);
    EXPECT_EQ(f.result, 1);
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.pos, 30u);
    EXPECT_EQ(f.id, 0xE0);
}

TEST(CBuffer, SearchBudgetNoWaitAndBadStart)
{
    CBuffer b(64);
    std::vector<BYTE> data(40, 0x11);
    data[0] = 0;
    data[1] = 0;
    data[2] = 1;
    data[3] = 0xC0;  // at position 0: a match there counts
    data[30] = 0;
    data[31] = 0;
    data[32] = 1;
    data[33] = 0xB3;
    ASSERT_TRUE(Put(b, data));

    struct Case {
        CBUFPOS from;
        __int64 maxLen;
        BYTE id, mask;
        int result;
        BOOL found;
        CBUFPOS pos;
    } cases[] = {
        {0, 0, 0xC0, 0xE0, 1, TRUE, 0},     // at position 0
        {1, 0, 0, 0, 1, TRUE, 30},          // any id
        {1, 10, 0, 0, 1, FALSE, 0},         // budget used up without a match
        {31, 0, 0, 0, 0, FALSE, 0},         // noWait, nothing more held
        {1, 0, 0xE0, 0xF0, 0, FALSE, 0},    // no video start code held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " max " << c.maxLen);
        Found f = Search(b, c.from, c.maxLen, c.id, c.mask, 1);
        EXPECT_EQ(f.result, c.result);
        EXPECT_EQ(f.found, c.found);
        if (c.found) {
            EXPECT_EQ(f.pos, c.pos);
        }
    }
    EXPECT_FALSE(b.IsInterrupted());
    // from beyond what was written: a buffer error that ends the buffer
    Found f = Search(b, 41, 0, 0, 0, 1);
    EXPECT_EQ(f.result, 0);
    EXPECT_TRUE(b.IsInterrupted());
}

TEST(CBuffer, RemovePaddingKeepsFourTrailingZeros)
{
    struct Case {
        int zeros;
        int expected;
        int padding;
    } cases[] = {{10, 34, 6}, {4, 40, 0}, {0, 40, 0}, {5, 39, 1}};
    for (const Case& c : cases) {
        CBuffer b(64);
        std::vector<BYTE> data(40, 0x42);
        for (int i = 0; i < c.zeros; ++i) data[39 - i] = 0;
        ASSERT_TRUE(Put(b, data));
        CBuffer::m_Padding = 0;
        EXPECT_EQ(b.RemovePadding(0, 40), c.expected) << c.zeros;
        EXPECT_EQ(CBuffer::m_Padding.load(), c.padding);
    }
    CBuffer b(64);
    ASSERT_TRUE(Put(b, std::vector<BYTE>(8, 0)));
    EXPECT_EQ(b.RemovePadding(100, 8), 8);  // outside the held data: unchanged
    EXPECT_EQ(b.RemovePadding(0, 0), 0);
}

TEST(CBuffer, PaddingCountWrapsBackwardsThroughTheRingStart)
{
    CBuffer b(16);
    ASSERT_TRUE(Put(b, std::vector<BYTE>(12, 0x42)));
    b.DiscardToPtr(12);
    std::vector<BYTE> tail = {0x42, 0, 0, 0, 0, 0, 0, 0, 0};  // wraps after 4 bytes
    ASSERT_TRUE(Put(b, tail));
    CBuffer::m_Padding = 0;
    EXPECT_EQ(b.RemovePadding(12, 9), 5);
    EXPECT_EQ(CBuffer::m_Padding.load(), 4);
}

TEST(CBuffer, CopyBufferAcrossTheWrapAndItsRefusals)
{
    CBuffer b(16);
    ASSERT_TRUE(Put(b, std::vector<BYTE>(10, 0)));
    b.DiscardToPtr(10);
    std::vector<BYTE> data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(Put(b, data));
    std::vector<BYTE> out(9);
    EXPECT_EQ(b.CopyBuffer(10, out.data(), 9, 1), 1);
    EXPECT_EQ(out, data);
    EXPECT_EQ(b.CopyBuffer(12, out.data(), 9, 1), 0);  // not all there, no waiting
    EXPECT_EQ(b.CopyBuffer(5, out.data(), 2, 1), 0);   // already discarded
    EXPECT_EQ(b.CopyBuffer(10, nullptr, 2, 1), 0);
    EXPECT_EQ(b.CopyBuffer(10, out.data(), 0, 1), 1);
    EXPECT_EQ(b.GetActPtr(), 10u);  // nothing consumed
}

TEST(CBuffer, WrittenAheadAcrossTheRingEndIsHeldOnlyOnceCommitted)
{
    CBuffer b(16);
    ASSERT_TRUE(Put(b, std::vector<BYTE>(10, 0)));
    EXPECT_EQ(b.GetFreeSize(), 5u);  // one byte always stays free
    b.DiscardToPtr(10);
    EXPECT_EQ(b.GetFreeSize(), 15u);
    // two pieces written ahead of the write pointer, the second across the ring's end
    const std::vector<BYTE> a = {1, 2, 3, 4}, c = {5, 6, 7, 8, 9, 10, 11};
    b.WriteAhead(0, a.data(), 4);
    b.WriteAhead(4, c.data(), 7);
    std::vector<BYTE> out(11);
    EXPECT_EQ(b.GetByteCount(), 0);
    EXPECT_EQ(b.CopyBuffer(10, out.data(), 1, 1), 0);  // not handed over yet
    b.CommitFillBuffer(11);
    EXPECT_EQ(b.GetFreeSize(), 4u);
    ASSERT_EQ(b.CopyBuffer(10, out.data(), 11, 1), 1);
    EXPECT_EQ(out, std::vector<BYTE>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    const Found f = Search(b, 10, 0, 0, 0, 1);
    EXPECT_EQ(f.found, FALSE);
}

TEST(CBuffer, UnitMarksArePublishedWithTheirBytesAndEndForGood)
{
    CBuffer b(64, nullptr, STREAMTYPE_VIDEO, 20000);
    b.KeepMarks();
    const std::vector<BYTE> bytes(10, 0x11);
    b.WriteAhead(0, bytes.data(), 10);
    b.MarkAhead(4);
    b.WriteAhead(10, bytes.data(), 10);
    b.MarkAhead(12);
    CBUFPOS pos = 0;
    // a consumer waits for the commit that hands the marks over
    int r = -2;
    std::thread consumer([&] { r = b.NextMark(0, pos); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b.CommitFillBuffer(20);
    consumer.join();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(b.NextMark(5, pos), 1);
    EXPECT_EQ(pos, 12u);
    b.DiscardToPtr(10);
    // past the last mark: the end of the input ends the wait
    b.SetInputEnded();
    EXPECT_EQ(b.NextMark(13, pos), 0);

    // a producer that fills the ring itself, one that drops them and one that marks more than
    // are taken end the marks: the consumer is told to search; those handed over before still count
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        CBuffer c(64, nullptr, STREAMTYPE_VIDEO, 20000);
        c.KeepMarks();
        c.WriteAhead(0, bytes.data(), 2);
        c.MarkAhead(1);
        c.CommitFillBuffer(2);
        if (way == 0) ASSERT_TRUE(Put(c, {0, 0, 1, 0xE0}));
        if (way == 1) c.DropMarks();
        if (way == 2)
            for (size_t i = 0; i <= CBuffer::kMarks; ++i) c.MarkAhead(0);
        EXPECT_EQ(c.NextMark(0, pos), 1);
        EXPECT_EQ(pos, 1u);
        EXPECT_EQ(c.NextMark(2, pos), -1);
    }
    // nor does a ring that was written before they were asked for keep any
    CBuffer d(64);
    ASSERT_TRUE(Put(d, {1}));
    d.KeepMarks();
    EXPECT_EQ(d.NextMark(0, pos), -1);
}

TEST(CBuffer, CopyWaitTimeoutEndsTheBufferAndSignalsTheOwner)
{
    CSignal abort(FALSE, TRUE);
    CBuffer b(64, abort, STREAMTYPE_VIDEO, 50);
    ASSERT_TRUE(Put(b, {1, 2, 3}));
    BYTE out[8];
    EXPECT_EQ(b.CopyBuffer(0, out, 8, 0), 0);
    EXPECT_TRUE(b.IsInterrupted());
    EXPECT_TRUE(abort.IsSet());
    EXPECT_EQ(b.CopyBuffer(0, out, 3, 0), 1);  // what is held can still be copied
}

TEST(CBuffer, WaitingSearchWakesOnCommitAndOnInterrupt)
{
    CBuffer b(64, nullptr, STREAMTYPE_AUDIO, 20000);
    Found f{};
    std::thread consumer([&] { f = Search(b, 0, 0, 0xC0, 0xE0, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Put(b, {0x11, 0x00, 0x00}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Put(b, {0x01, 0xC3, 0x22}));
    consumer.join();
    EXPECT_EQ(f.result, 1);
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.pos, 1u);
    EXPECT_EQ(f.id, 0xC3);

    const auto t0 = std::chrono::steady_clock::now();
    std::thread waiter([&] { f = Search(b, 2, 0, 0xE0, 0xF0, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b.Interrupt();
    waiter.join();
    EXPECT_EQ(f.result, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST(CBuffer, PositionsBeyondFourGiBStayOrdered)
{
    const DWORD size = 1u << 20;
    CBuffer b(size);
    ASSERT_TRUE(Put(b, std::vector<BYTE>(size - 1, 0xFF)));
    b.DiscardToPtr(size - 1);
    const CBUFPOS target = (1ULL << 32) + 12345;
    // run the positions past 2^32 without copying: the ring keeps holding 0xFF bytes
    while (b.GetWritePtr() < target) {
        BYTE* p = nullptr;
        DWORD room = b.GetNextFillBuffer(&p);
        room = static_cast<DWORD>(std::min<CBUFPOS>(room, target - b.GetWritePtr()));
        b.CommitFillBuffer(room);
        b.DiscardToPtr(b.GetWritePtr());
    }
    ASSERT_TRUE(Put(b, {0x00, 0x00, 0x01, 0xB3, 0x00}));
    Found f = Search(b, b.GetActPtr(), 0, 0xB3, 0xFF, 1);
    EXPECT_EQ(f.result, 1);
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.pos, target);
    BYTE out[4];
    EXPECT_EQ(b.CopyBuffer(target, out, 4, 1), 1);
    EXPECT_EQ(out[3], 0xB3);
}

TEST(CBuffer, TypeTexts)
{
    struct Case {
        _tagStreamType type;
        const char16_t* text;
    } cases[] = {{STREAMTYPE_UNKNOWN, u"undefined"}, {STREAMTYPE_VIDEO, u"Video"}, {STREAMTYPE_AUDIO, u"Audio"},
                 {STREAMTYPE_ERROR, u"Error"}, {STREAMTYPE_PMT, u"unknown"}};
    for (const Case& c : cases) EXPECT_EQ(std::u16string(CBuffer(8, nullptr, c.type).GetTypeString()), c.text);
}

// The producer and the consumer on two threads through a ring much smaller than the stream: the
// consumer must find every start code that a plain scan of the extracted elementary stream finds.
TEST(CBuffer, TinyRingFindsTheStartCodesOfTs2es)
{
    TempDir dir;
    struct Case {
        const char* file;
        UINT pid;
        DWORD ring;
    } cases[] = {{"sd_mpeg2_mp2_ac3.ts", 0x100, 61}, {"pts_wrap.ts", 0x100, 37}, {"hd_h264_ac3.ts", 0x200, 97}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<BYTE> es = ExtractES(TsFixture(c.file), c.pid, dir.path());
        ASSERT_GT(es.size(), 10000u) << "ts2es gave no stream";
        const auto expected = PlainStartCodes(es);
        ASSERT_FALSE(expected.empty());

        CBuffer b(c.ring, nullptr, STREAMTYPE_VIDEO, 20000);
        std::mutex m;
        std::condition_variable roomFreed;
        std::thread producer([&] {
            size_t done = 0;
            // the chunk sizes vary so that start codes land everywhere across the ring end
            size_t step = 1;
            while (done < es.size()) {
                BYTE* p = nullptr;
                DWORD room = b.GetNextFillBuffer(&p);
                if (room == 0) {
                    std::unique_lock<std::mutex> lk(m);
                    roomFreed.wait_for(lk, std::chrono::milliseconds(50), [&] { return b.GetNextFillBuffer(&p) > 0; });
                    continue;
                }
                const DWORD n = static_cast<DWORD>(std::min<size_t>({room, es.size() - done, step}));
                std::memcpy(p, es.data() + done, n);
                b.CommitFillBuffer(n);
                done += n;
                step = step % 23 + 1;
            }
        });
        std::vector<std::pair<ULONGLONG, BYTE>> found;
        const CBUFPOS last = es.size() - 3;  // the last address where a start code can begin
        CBUFPOS from = 0;
        bool ok = true;
        while (from < last) {
            const __int64 budget = static_cast<__int64>(std::min<CBUFPOS>(16, last - from));
            Found f = Search(b, from, budget, 0, 0, 0);
            if (f.result != 1) {
                ok = false;
                break;
            }
            if (f.found) {
                found.emplace_back(f.pos, f.id);
                from = f.pos + 1;
            } else {
                from += static_cast<CBUFPOS>(budget);
            }
            b.DiscardToPtr(from);
            std::lock_guard<std::mutex> lk(m);
            roomFreed.notify_one();
        }
        producer.join();
        EXPECT_TRUE(ok);
        EXPECT_EQ(found, expected);
        EXPECT_GT(b.GetWritePtr(), 100ULL * c.ring);  // many wraps
    }
}

// The scan tries many start addresses at once: every start code (00 00 01 xx, also overlapping
// ones such as 00 00 00 01) must still be found at its first byte, with the id and mask, from any
// start, within any budget, and across the ring's end; compared with a plain search of the bytes.
TEST(CBuffer, WideScanFindsWhatAPlainSearchFinds)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<BYTE>(seed >> 16);
    };
    for (int round = 0; round < 40; ++round) {
        const DWORD size = 97 + 31 * static_cast<DWORD>(round);
        CBuffer b(size);
        // start the data somewhere inside the ring, so that it wraps
        const DWORD lead = (static_cast<DWORD>(round) * 37) % (size - 1);
        std::vector<BYTE> fill(lead, 0x77);
        ASSERT_TRUE(Put(b, fill));
        b.DiscardToPtr(lead);
        std::vector<BYTE> data(size - 1);
        for (BYTE& x : data) {
            const BYTE r = next();
            // mostly zeros and ones, so that start codes (and near misses) are dense
            x = r < 100 ? 0 : r < 140 ? 1 : r < 170 ? static_cast<BYTE>(0xE0 + (r & 0x0F)) : r < 190 ? 0xC0 : r;
        }
        ASSERT_TRUE(Put(b, data));
        const struct {
            BYTE id, mask;
        } wanted[] = {{0, 0}, {0xE0, 0xF0}, {0xC0, 0xFF}, {0xB3, 0xFF}};
        for (const auto& w : wanted) {
            for (DWORD from = 0; from < data.size(); from += 1 + from / 3) {
                const __int64 budget = (from % 3 == 0) ? 0 : static_cast<__int64>(1 + (from * 7) % data.size());
                // the plain search: start addresses from..from+budget-1 with all four bytes held
                __int64 expected = -1;
                const size_t last = budget ? std::min<size_t>(data.size() - 3, from + static_cast<size_t>(budget))
                                           : data.size() - 3;
                for (size_t i = from; i < last; ++i) {
                    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & w.mask) == w.id) {
                        expected = static_cast<__int64>(i);
                        break;
                    }
                }
                const Found f = Search(b, lead + from, budget, w.id, w.mask, 1);
                if (expected >= 0) {
                    ASSERT_EQ(f.result, 1) << "round " << round << " from " << from;
                    ASSERT_TRUE(f.found) << "round " << round << " from " << from;
                    ASSERT_EQ(f.pos, lead + static_cast<CBUFPOS>(expected)) << "round " << round << " from " << from;
                    ASSERT_EQ(f.id, data[static_cast<size_t>(expected) + 3]);
                } else {
                    ASSERT_FALSE(f.found) << "round " << round << " from " << from;
                }
            }
        }
    }
}

}  // namespace CBufferTestFile
