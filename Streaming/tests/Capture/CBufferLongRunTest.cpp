// More than 4 GiB through a small stream ring, producer and consumer on their own threads, the
// consumer working as an element list does: search the next start code, copy the packet out,
// discard what lies before. Every packet's place, number and bytes are checked, so a position that
// wraps at 32 bits, a byte lost at the ring's end or a search that skips a start code shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CaptureTestTools.h"
#include "cbuffer.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace CBufferLongRunTestFile {

namespace {

// Small and odd, so packets wrap at ever different places.
const DWORD kRingSize = 65521;
const CBUFPOS kTotal = (4ULL << 30) + (3ULL << 20);
// Under ThreadSanitizer, where copying 4 GiB takes minutes, the positions are first run up to just
// below 4 GiB without data, and only the last 131 MiB travel and are checked.
const CBUFPOS kSkipped = kUnderThreadSanitizer ? (4ULL << 30) - (128ULL << 20) : 0;
const size_t kHeader = 16;
const size_t kMaxPayload = 40000;
const size_t kMaxFiller = 3000;
const auto kBound = std::chrono::seconds(60);

uint64_t Mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

// Packet n: a start code 00 00 01 E<n mod 16>, its payload length and number in 7-bit groups with
// the top bit set, then the payload; filler before it. Payload and filler are cut from a pattern
// of bytes with the top bit set, so no other start code can appear.
struct Layout {
    size_t filler;
    size_t payload;
    size_t from;  // where payload (and filler) start in the pattern
};

class Stream {
public:
    Stream() : m_pattern((1u << 20) + 4093)
    {
        for (size_t i = 0; i < m_pattern.size(); ++i) m_pattern[i] = static_cast<BYTE>(0x80 | Mix(i));
    }
    Layout Of(uint64_t n) const
    {
        const uint64_t r = Mix(n + 1);
        return {static_cast<size_t>(r % (kMaxFiller + 1)), 1 + static_cast<size_t>((r >> 16) % kMaxPayload),
                static_cast<size_t>((r >> 40) % (m_pattern.size() - kMaxPayload - kMaxFiller))};
    }
    static void Header(uint64_t n, size_t payload, BYTE* out)
    {
        out[0] = 0;
        out[1] = 0;
        out[2] = 1;
        out[3] = static_cast<BYTE>(0xE0 | (n & 0x0F));
        for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<BYTE>(0x80 | ((payload >> (7 * i)) & 0x7F));
        for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<BYTE>(0x80 | ((n >> (7 * i)) & 0x7F));
    }
    static void Parse(const BYTE* in, size_t& payload, uint64_t& n)
    {
        payload = 0;
        n = 0;
        for (int i = 0; i < 4; ++i) payload |= static_cast<size_t>(in[4 + i] & 0x7F) << (7 * i);
        for (int i = 0; i < 8; ++i) n |= static_cast<uint64_t>(in[8 + i] & 0x7F) << (7 * i);
    }
    const BYTE* Pattern(size_t at) const { return m_pattern.data() + at; }

private:
    std::vector<BYTE> m_pattern;
};

// The producer waits for room on this: the ring itself only wakes consumers.
class Room {
public:
    uint64_t Generation()
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_generation;
    }
    void Freed()
    {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            ++m_generation;
        }
        m_cv.notify_all();
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_stop = true;
        }
        m_cv.notify_all();
    }
    // False when stopped or nothing was freed within the bound.
    bool WaitFreedSince(uint64_t generation)
    {
        std::unique_lock<std::mutex> lk(m_lock);
        return m_cv.wait_for(lk, kBound, [&] { return m_stop || m_generation != generation; }) && !m_stop;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    uint64_t m_generation = 0;
    bool m_stop = false;
};

// Writes n bytes into the ring, waiting for room; false when the consumer gave up.
bool Put(CBuffer& ring, Room& room, const BYTE* data, size_t n)
{
    while (n > 0) {
        const uint64_t generation = room.Generation();
        BYTE* p = nullptr;
        const DWORD free = ring.GetNextFillBuffer(&p);
        if (free == 0) {
            if (!room.WaitFreedSince(generation)) return false;
            continue;
        }
        const DWORD k = static_cast<DWORD>(std::min<size_t>(free, n));
        std::memcpy(p, data, k);
        ring.CommitFillBuffer(k);
        data += k;
        n -= k;
    }
    return true;
}

}  // namespace

TEST(CBufferLongRun, MoreThanFourGiBThroughASmallRingArriveInOrderAndWhole)
{
    const Stream stream;
    CBuffer ring(kRingSize, nullptr, STREAMTYPE_VIDEO, static_cast<DWORD>(kBound.count() * 1000));
    Room room;
    while (ring.GetWritePtr() < kSkipped) {
        BYTE* p = nullptr;
        const DWORD free = ring.GetNextFillBuffer(&p);
        ring.CommitFillBuffer(static_cast<DWORD>(std::min<CBUFPOS>(free, kSkipped - ring.GetWritePtr())));
        ring.DiscardToPtr(ring.GetWritePtr());
    }

    std::thread producer([&] {
        CBUFPOS written = kSkipped;
        for (uint64_t n = 0; written < kTotal; ++n) {
            const Layout l = stream.Of(n);
            BYTE header[kHeader];
            Stream::Header(n, l.payload, header);
            if (!Put(ring, room, stream.Pattern(l.from), l.filler) || !Put(ring, room, header, kHeader) ||
                !Put(ring, room, stream.Pattern(l.from), l.payload))
                return;
            written += l.filler + kHeader + l.payload;
        }
    });

    std::string error;
    std::vector<BYTE> payload(kMaxPayload);
    CBUFPOS end = kSkipped;  // where the previous packet ended
    uint64_t n = 0;
    for (; end < kTotal; ++n) {
        const Layout l = stream.Of(n);
        CBUFPOS pos = 0;
        BOOL bFound = FALSE;
        BYTE id = 0;
        // Any video start code; the filler before it is skipped by the search.
        if (ring.SearchStreamId(end, 0, 0xE0, 0xF0, &id, pos, bFound, 0) != 1 || !bFound) {
            error = "no start code after position " + std::to_string(end);
            break;
        }
        BYTE header[kHeader];
        size_t length = 0;
        uint64_t number = 0;
        if (!ring.CopyBuffer(pos, header, kHeader, 0)) {
            error = "header not copied at " + std::to_string(pos);
            break;
        }
        Stream::Parse(header, length, number);
        if (pos != end + l.filler || id != (0xE0 | (n & 0x0F)) || number != n || length != l.payload) {
            error = "packet " + std::to_string(n) + " found at " + std::to_string(pos) + " as number " +
                    std::to_string(number) + ", expected at " + std::to_string(end + l.filler);
            break;
        }
        // Taken out in pieces, each discarded after the copy, as a parser hands a packet on.
        CBUFPOS at = pos + kHeader;
        ring.DiscardToPtr(at);
        room.Freed();
        for (size_t done = 0; done < length;) {
            const DWORD k = static_cast<DWORD>(std::min<size_t>(length - done, 16384));
            if (!ring.CopyBuffer(at, payload.data() + done, k, 0)) {
                error = "payload not copied at " + std::to_string(at);
                break;
            }
            done += k;
            at += k;
            ring.DiscardToPtr(at);
            room.Freed();
        }
        if (!error.empty()) break;
        if (std::memcmp(payload.data(), stream.Pattern(l.from), length) != 0) {
            error = "payload of packet " + std::to_string(n) + " changed";
            break;
        }
        end = at;
    }
    room.Stop();
    ring.Interrupt();
    producer.join();
    ASSERT_EQ(error, "");
    EXPECT_GT(end, (4ULL << 30));
    EXPECT_EQ(ring.GetActPtr(), end);
    EXPECT_GT(n, kUnderThreadSanitizer ? 3000u : 100000u);
}

}  // namespace CBufferLongRunTestFile
