/*
 * Exercises CCircularBuffer from one thread and from two. The threaded tests pass a reproducible
 * byte sequence from a producer to a consumer, or block a call on purpose and end it from outside;
 * the others pin down exact counts and positions on small rings. Tests that need a call to be
 * blocked first spin on GetWaitingCalls, because the event that ends it has to meet a call already
 * waiting in the ring. Calls report failure by returning FALSE, so the checks rest on return
 * values and on Remain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "CircularBuffer.h"
#include "Signal.h"

namespace {

// The byte at stream position i of the test sequence.
BYTE Pattern(uint64_t i) { return static_cast<BYTE>((i * 2654435761u) >> 13); }

// The hash so far goes in as `h` and comes back extended, so the result depends on the bytes alone
// and not on how they were cut into chunks. That lets producer and consumer use different chunk
// sizes and still compare.
uint64_t Fnv1a(uint64_t h, const BYTE* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// A tiny deterministic generator for chunk sizes.
struct Lcg {
    uint32_t s;
    // Gives 1 to `bound`, not 0, so each chunk moves the loops forward. From seed 1 with bound
    // 9000 the state becomes 1015568748, the remainder is 8748 and the first chunk is 8749 bytes,
    // more than two rings of 4099.
    uint32_t Next(uint32_t bound) { return (s = s * 1664525u + 1013904223u) % bound + 1; }
};

enum class ReadStyle { Read, PeekThenCommit };

// One producer and one consumer move a long sequence through a small ring in chunks of varying
// size, many of them larger than the ring and across its end; the consumer sees every byte in order.
void MoveSequence(ReadStyle style)
{
    // The final FALSE keeps the ring from growing, so a writer without room has to wait for the
    // consumer.
    CCircularBuffer ring(4099, 4099, 4099, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
    // 3145745 bytes make 767 full laps of the ring and 1812 bytes more, so the end of the sequence
    // does not fall on the end of the ring.
    constexpr uint64_t kTotal = 3u * 1024u * 1024u + 17u;
    uint64_t sent = 0, sentHash = 14695981039346656037ull;
    std::thread producer([&] {
        Lcg lcg{1};
        std::vector<BYTE> chunk;
        while (sent < kTotal) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(lcg.Next(9000), kTotal - sent));
            chunk.resize(n);
            for (uint32_t i = 0; i < n; ++i) chunk[i] = Pattern(sent + i);
            if (!ring.Write(chunk.data(), n)) return;
            // Hash and count advance only after Write has succeeded, so they describe what the
            // ring accepted.
            sentHash = Fnv1a(sentHash, chunk.data(), n);
            sent += n;
        }
    });

    uint64_t got = 0, gotHash = 14695981039346656037ull, mismatches = 0;
    Lcg lcg{7};
    std::vector<BYTE> chunk;
    while (got < kTotal) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(lcg.Next(7000), kTotal - got));
        chunk.resize(n);
        if (style == ReadStyle::Read) {
            ASSERT_TRUE(ring.Read(chunk.data(), n));
        } else {
            // Look at what is there (at most a ring's worth), then consume exactly that.
            n = std::min<uint32_t>(n, ring.Remain());
            // A peek does not wait, so on an empty ring this loop would only spin. A blocking read
            // of one byte does the waiting, and the byte goes into `chunk` so that the checks
            // below serve both styles.
            if (n == 0) {
                BYTE b;
                ASSERT_TRUE(ring.Read(&b, 1));  // waits for data
                chunk.assign(1, b);
                n = 1;
            } else {
                // This thread is the only consumer, so what Remain reported can only have grown
                // since and a peek of `n` bytes must succeed.
                ASSERT_TRUE(ring.PeekRead(chunk.data(), n));
                ASSERT_TRUE(ring.CommitPeekRead(n));
            }
        }
        // Each byte is checked against its absolute stream position, so a lost or repeated byte
        // also shows in those after it.
        for (uint32_t i = 0; i < n; ++i) mismatches += chunk[i] != Pattern(got + i);
        gotHash = Fnv1a(gotHash, chunk.data(), n);
        got += n;
    }
    // `sent` and `sentHash` are plain variables of the producer; they may be read here only after
    // the join.
    producer.join();
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(sent, kTotal);
    EXPECT_EQ(gotHash, sentHash);
    EXPECT_EQ(ring.Remain(), 0u);
    // The read position counts all bytes consumed since the start and does not wrap at the ring's
    // size.
    EXPECT_EQ(ring.GetReadPosition(), kTotal);
}

TEST(CircularBuffer, ProducerAndConsumerMoveAChecksummedSequence) { MoveSequence(ReadStyle::Read); }

TEST(CircularBuffer, ConsumerPeeksThenCommits) { MoveSequence(ReadStyle::PeekThenCommit); }

TEST(CircularBuffer, PeekCopiesWithoutConsumingAndCommitConsumes)
{
    CCircularBuffer ring;
    ASSERT_TRUE(ring.Initialize(16, 16, 16));
    const BYTE data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(ring.Write(data, 10));
    BYTE out[10] = {};
    ASSERT_TRUE(ring.PeekRead(out, 4));
    EXPECT_EQ(0, std::memcmp(out, data, 4));
    EXPECT_EQ(ring.Remain(), 10u);
    ASSERT_TRUE(ring.PeekOffsetRead(out, 3, 5));
    EXPECT_EQ(0, std::memcmp(out, data + 5, 3));
    EXPECT_FALSE(ring.PeekOffsetRead(out, 3, 8));  // only 2 bytes there: no wait, no copy
    EXPECT_FALSE(ring.PeekRead(out, 11));
    // The commit drops 4 bytes from the front, so the 6 left start at data + 4.
    ASSERT_TRUE(ring.CommitPeekRead(4));
    EXPECT_EQ(ring.Remain(), 6u);
    ASSERT_TRUE(ring.Read(out, 6));
    EXPECT_EQ(0, std::memcmp(out, data + 4, 6));
    EXPECT_EQ(ring.GetFree(), 16u);
}

// Every way of ending a blocked call, for a reader on an empty ring and a writer on a full one.
TEST(CircularBuffer, BlockedReaderAndWriterAreWoken)
{
    struct Case {
        const char* name;
        std::function<void(CCircularBuffer&, CSignal&)> end;
    };
    const Case cases[] = {
        {"interrupt", [](CCircularBuffer& r, CSignal&) { r.SetInterrupted(); }},
        {"abort signal", [](CCircularBuffer&, CSignal& abort) { abort.Set(); }},
        {"wake up", [](CCircularBuffer& r, CSignal&) { r.WakeUp(); }},
        {"clear", [](CCircularBuffer& r, CSignal&) { r.Clear(); }},
    };
    for (const Case& c : cases) {
        for (bool bWriter : {false, true}) {
            CSignal abort(FALSE, TRUE);
            // Each case gets a new ring and signal, since an interruption or a set signal would
            // carry over into the next one.
            CCircularBuffer ring(64, 64, 64, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
            ring.SetSignalAbortHandle(abort);
            std::vector<BYTE> block(200);
            if (bWriter) {
                // Fills all 64 bytes, so the 10 that follow find no room.
                ASSERT_TRUE(ring.Write(block.data(), 64));
            }
            BOOL result = TRUE;
            std::thread blocked([&] {
                result = bWriter ? ring.Write(block.data(), 10) : ring.Read(block.data(), 10);
            });
            while (ring.GetWaitingCalls() == 0) std::this_thread::yield();
            c.end(ring, abort);
            blocked.join();
            // Clear makes room for the waiting writer, yet its call must still end with FALSE.
            EXPECT_FALSE(result) << c.name << (bWriter ? " writer" : " reader");
        }
    }
}

TEST(CircularBuffer, InterruptionLastsUntilResetAll)
{
    CCircularBuffer ring(32, 32, 32, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
    BYTE b[4] = {1, 2, 3, 4};
    ASSERT_TRUE(ring.Write(b, 4));
    ring.SetInterrupted();
    EXPECT_TRUE(ring.IsInterrupted());
    EXPECT_FALSE(ring.Write(b, 4));
    // Refused although 4 bytes are held: the interruption comes before the data.
    EXPECT_FALSE(ring.Read(b, 1));
    EXPECT_FALSE(ring.PeekRead(b, 1));
    // Clear drops the held bytes but leaves the interruption in place; only ResetAll lifts it.
    ring.Clear();
    EXPECT_TRUE(ring.IsInterrupted());
    EXPECT_EQ(ring.Remain(), 0u);
    ring.ResetAll();
    EXPECT_FALSE(ring.IsInterrupted());
    EXPECT_TRUE(ring.Write(b, 4));
    EXPECT_TRUE(ring.Read(b, 4));

    // A set abort handle refuses calls until it is reset; a destroyed one for good.
    CSignal abort(TRUE, TRUE);
    ring.SetSignalAbortHandle(abort);
    EXPECT_EQ(ring.GetSignalAbortHandle(), static_cast<HSIGNAL>(abort));
    EXPECT_FALSE(ring.Write(b, 4));
    abort.Reset();
    EXPECT_TRUE(ring.Write(b, 4));
    {
        auto gone = std::make_unique<CSignal>();
        ring.SetSignalAbortHandle(*gone);
    }
    EXPECT_FALSE(ring.Read(b, 4));
    // Without a handle the ring works again, and the 4 bytes written before the signal was
    // destroyed are still there to read.
    ring.SetSignalAbortHandle(nullptr);
    EXPECT_TRUE(ring.Read(b, 4));
}

TEST(CircularBuffer, GrowingRingCollectsMoreThanItsSizeWithoutAReader)
{
    CCircularBuffer ring(WAIT_DELAY_CIRCULAR_BUFFER, TRUE);
    ASSERT_TRUE(ring.Initialize(16, 16, 16));
    std::vector<BYTE> in(100000), out(100000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = Pattern(i);
    // Wrap first, so growing has to unroll held bytes that cross the ring's end.
    ASSERT_TRUE(ring.Write(in.data(), 10));
    ASSERT_TRUE(ring.Read(out.data(), 10));
    // With the position at 10 in a ring of 16, these 12 bytes fill slots 10 to 15 and then 0 to 5.
    ASSERT_TRUE(ring.Write(in.data(), 12));
    // Starts at 12 because those bytes are already in the ring; the last write is the remaining
    // 532 bytes.
    for (size_t off = 12; off < in.size(); off += 777)
        ASSERT_TRUE(ring.Write(in.data() + off, static_cast<DWORD>(std::min<size_t>(777, in.size() - off))));
    EXPECT_EQ(ring.Remain(), in.size());
    EXPECT_GE(ring.GetBufferSize(), in.size());
    ASSERT_TRUE(ring.PeekRead(out.data(), static_cast<DWORD>(out.size())));
    EXPECT_EQ(in, out);
}

TEST(CircularBuffer, ReadPositionCanGoBackWhileTheBytesAreHeld)
{
    CCircularBuffer ring(16, 16, 16, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
    BYTE in[10], out[10];
    for (int i = 0; i < 10; ++i) in[i] = static_cast<BYTE>(i + 1);
    ASSERT_TRUE(ring.Write(in, 10));
    ASSERT_TRUE(ring.Read(out, 10));
    EXPECT_EQ(ring.Remain(), 0u);
    // Reading does not erase: the 10 bytes still lie in the ring of 16, so the position may return
    // to 0.
    ASSERT_TRUE(ring.SetReadPosition(0));
    EXPECT_EQ(ring.Remain(), 10u);
    ASSERT_TRUE(ring.Read(out, 10));
    EXPECT_EQ(0, std::memcmp(in, out, 10));
    EXPECT_FALSE(ring.SetReadPosition(11));  // not written yet
    ASSERT_TRUE(ring.Write(in, 10));          // overwrites positions 0..3
    ASSERT_TRUE(ring.Read(out, 10));
    // 20 bytes have been written and 16 fit, so positions 4 to 19 are held: 3 is gone, while 4
    // makes all 16 readable again.
    EXPECT_FALSE(ring.SetReadPosition(3));
    EXPECT_TRUE(ring.SetReadPosition(4));
    EXPECT_EQ(ring.Remain(), 16u);
}

TEST(CircularBuffer, ReadsWaitForTheStartUpSize)
{
    CCircularBuffer ring(32, 32, 32, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
    ring.SetStartUpWrittenSize(8);
    BYTE b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(ring.Write(b, 4));
    // Until 8 bytes have been written the ring reports itself empty, though 4 are stored.
    EXPECT_EQ(ring.Remain(), 0u);
    EXPECT_FALSE(ring.PeekRead(b, 1));
    BYTE out[8] = {};
    BOOL bRead = FALSE;
    // The reader may start before or after the second write; either way it must get all 8 bytes.
    std::thread reader([&] { bRead = ring.Read(out, 8); });
    ASSERT_TRUE(ring.Write(b + 4, 4));
    reader.join();
    EXPECT_TRUE(bRead);
    EXPECT_EQ(0, std::memcmp(b, out, 8));
    ring.ResetAll();
    ASSERT_TRUE(ring.Write(b, 1));
    // One byte is visible at once, so ResetAll has also removed the start-up size.
    EXPECT_EQ(ring.Remain(), 1u);
}

TEST(CircularBuffer, EmptyRingRefusesAndCallsWithoutBytesSucceed)
{
    CCircularBuffer ring;
    BYTE b[4] = {};
    EXPECT_EQ(ring.GetBufferSize(), 0u);
    EXPECT_FALSE(ring.Write(b, 4));
    EXPECT_FALSE(ring.Read(b, 4));
    // A call for 0 bytes succeeds even on a ring that has no storage.
    EXPECT_TRUE(ring.Write(b, 0));
    EXPECT_TRUE(ring.Read(b, 0));
    EXPECT_FALSE(ring.Write(nullptr, 4));
}

// The destructor wakes a caller blocked in the ring and waits for it to leave.
TEST(CircularBuffer, DestroyingWakesABlockedReader)
{
    auto ring = std::make_unique<CCircularBuffer>(8, 8, 8, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
    // The reader goes through its own pointer, because `ring` itself is changed by the reset below
    // while the reader is still inside.
    CCircularBuffer* raw = ring.get();
    BOOL result = TRUE;
    BYTE b[4];
    std::thread reader([&] { result = raw->Read(b, 4); });
    while (raw->GetWaitingCalls() == 0) std::this_thread::yield();
    ring.reset();
    reader.join();
    EXPECT_FALSE(result);
}

// A writer waiting in a full ring ends when its own cancel signal is set; the ring itself stays
// usable and the other side is not affected.
TEST(CircularBuffer, CancelSignalEndsAWriterWaitingForRoom)
{
    CCircularBuffer ring(8, 8, 8, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
    const BYTE full[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(ring.Write(full, 8));
    // Runs with a manual-reset and an auto-reset signal; either kind must end the wait.
    for (BOOL bManual : {TRUE, FALSE}) {
        CSignal cancel(FALSE, bManual);
        BOOL result = TRUE;
        std::thread writer([&] { result = ring.WriteCancellable(full, 4, cancel); });
        while (ring.GetWaitingCalls() == 0) std::this_thread::yield();
        std::thread([&] { cancel.Set(); }).join();
        writer.join();
        EXPECT_FALSE(result);
    }
    {
        auto gone = std::make_unique<CSignal>(FALSE, TRUE);
        // The handle value is kept past its signal, to pass in one that no longer exists.
        const HSIGNAL h = *gone;
        gone.reset();
        EXPECT_FALSE(ring.WriteCancellable(full, 4, h)) << "a cancel signal that is gone counts as set";
    }
    BYTE out[8];
    ASSERT_TRUE(ring.Read(out, 8));
    CSignal idle(FALSE, TRUE);
    // A cancel signal that is not set does not hinder a write that has room.
    EXPECT_TRUE(ring.WriteCancellable(full, 8, idle));
    // Nothing to write means nothing to wait for, so this succeeds on a full ring and without a
    // signal.
    EXPECT_TRUE(ring.WriteCancellable(full, 0, nullptr));
    EXPECT_EQ(ring.Remain(), 8u);
}

}  // namespace
