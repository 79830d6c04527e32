/*
 * Checks a ring-buffered reader that one thread writes and another drains, along with its abort
 * base class and a socket class. The single-threaded cases fix the return codes, the position
 * count, the failure signal and which calls re-arm an abort. The threaded cases block a read and a
 * write until an abort frees them, then let libavformat pull transport streams through the reader
 * and compare its findings with ffprobe's. In those cases results cross threads through atomics, a
 * promise or a join, and the reader outlives both threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "AsyncGrabSocket.h"
#include "CaptureTestTools.h"
#include "CircularDataReader.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace CircularDataReaderTestFile {

namespace {

// Byte i holds first + i modulo 256, so a value read back tells its offset in the written data:
// after moving 20 bytes, the next byte read must be 20.
std::vector<BYTE> Bytes(size_t n, BYTE first = 0)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(first + i);
    return v;
}

}  // namespace

TEST(CAbortable, PlainAbortMarksAndReportsNotImplemented)
{
    CAbortable a;
    EXPECT_FALSE(a.IsAborted());
    EXPECT_EQ(a.Abort(), -878);
    EXPECT_TRUE(a.IsAborted());
}

TEST(CCircularDataReader, ReadCacheAndMove)
{
    CCircularDataReader r(4096, 4096, 4096, 50);
    ASSERT_EQ(r.Init(nullptr), 0);
    const auto data = Bytes(100);
    ASSERT_TRUE(r.Write(data.data(), 100));

    BYTE out[64] = {};
    uint32_t len = 10;
    EXPECT_EQ(r.CacheData(out, &len, 5), 0);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(r.GetPosition(), 0u);
    // 5 + 96 = 101 is one byte more than the 100 held, so the peek is refused at once rather than
    // waiting for more.
    len = 96;
    EXPECT_EQ(r.CacheData(out, &len, 5), -996);  // beyond what is held
    EXPECT_EQ(len, 96u);                           // never changed
    EXPECT_EQ(r.MovePosition(20), 0);
    EXPECT_EQ(r.GetPosition(), 20u);
    len = 8;
    EXPECT_EQ(r.ReadData(out, &len), 0);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(r.GetPosition(), 28u);
    EXPECT_EQ(r.GetSize(), 0u);
    EXPECT_EQ(r.SetPosition(0.5), -878);
    EXPECT_EQ(r.GetPosition(), 28u);
    // Checked last, so it covers both the refused peek and the refused SetPosition: neither raises
    // the failure signal.
    EXPECT_FALSE(WaitForSingleSignal(r.GetFailureSignal(), 0) == WAIT_OBJECT_0);
}

TEST(CCircularDataReader, MoveBeyondThirtyTwoBitsIsRefused)
{
    CCircularDataReader r(4096, 4096, 4096, 50);
    ASSERT_EQ(r.Init(nullptr), 0);
    const auto data = Bytes(64);
    ASSERT_TRUE(r.Write(data.data(), 64));
    // Cut to 32 bits this distance would be 10, which the 64 held bytes could satisfy; the refusal
    // shows that the full width is tested.
    EXPECT_EQ(r.MovePosition((1ULL << 32) + 10), -999);
    EXPECT_EQ(r.GetPosition(), 0u);  // nothing consumed, nothing counted
    EXPECT_EQ(WaitForSingleSignal(r.GetFailureSignal(), 0), WAIT_OBJECT_0);
    BYTE out[1];
    uint32_t len = 1;
    EXPECT_EQ(r.CacheData(out, &len, 0), 0);
    EXPECT_EQ(out[0], 0);
}

TEST(CCircularDataReader, AbortActsOnceUntilInit)
{
    CCircularDataReader r(4096, 4096, 4096, 50);
    ASSERT_EQ(r.Init(nullptr), 0);
    const auto data = Bytes(32);
    ASSERT_TRUE(r.Write(data.data(), 32));
    EXPECT_EQ(r.Abort(), 0);
    EXPECT_TRUE(r.IsAborted());

    BYTE out[8];
    uint32_t len = 8;
    // The peek has to come before ReadData, because ReadData raises the signal that the next check
    // expects to be still clear.
    EXPECT_EQ(r.CacheData(out, &len, 0), -999);
    EXPECT_NE(WaitForSingleSignal(r.GetFailureSignal(), 0), WAIT_OBJECT_0);  // a peek after abort sets nothing
    EXPECT_EQ(r.ReadData(out, &len), -999);
    EXPECT_EQ(WaitForSingleSignal(r.GetFailureSignal(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(r.Remain(), 32u);  // the ring was not touched
    EXPECT_EQ(r.MovePosition(1), -999);

    EXPECT_EQ(r.Abort(), 0);  // a second abort changes nothing
    // Reset empties the ring and clears the aborted state but does not re-arm Abort: the next
    // Abort returns 0 without effect, and reads go on working until Init.
    EXPECT_EQ(r.Reset(), 0);
    EXPECT_FALSE(r.IsAborted());
    EXPECT_EQ(r.Remain(), 0u);
    EXPECT_EQ(r.Abort(), 0);
    EXPECT_FALSE(r.IsAborted());  // after Reset the abort mark still holds
    ASSERT_TRUE(r.Write(data.data(), 8));
    EXPECT_EQ(r.ReadData(out, &len), 0);

    EXPECT_EQ(r.Init(nullptr), 0);
    EXPECT_EQ(r.Abort(), 0);
    EXPECT_TRUE(r.IsAborted());  // after Init it acts again
    EXPECT_EQ(r.Close(), 0);
    EXPECT_TRUE(r.IsInterrupted());
    EXPECT_EQ(r.Init(nullptr), 0);
    EXPECT_FALSE(r.IsInterrupted());
}

TEST(CCircularDataReader, AbortEndsABlockedReadAndABlockedWrite)
{
    CCircularDataReader empty(4096, 4096, 4096, 50);
    CCircularDataReader full(4096, 4096, 4096, 50);
    ASSERT_EQ(empty.Init(nullptr), 0);
    ASSERT_EQ(full.Init(nullptr), 0);
    std::promise<std::chrono::steady_clock::time_point> readEnded;
    // Starts at a value that is neither success (0) nor the abort code (-999).
    std::atomic<int> status{1};
    std::thread player([&] {
        BYTE out[256];
        uint32_t len = sizeof out;
        status = empty.ReadData(out, &len);  // nothing is ever written: blocks
        readEnded.set_value(std::chrono::steady_clock::now());
    });
    // -1 means that Write has not returned; afterwards it holds 0 for a refused write or 1 for a
    // completed one.
    std::atomic<int> written{-1};
    std::thread grabber([&] {
        const auto big = Bytes(3 * 4096);
        written = full.Write(big.data(), static_cast<DWORD>(big.size()));  // blocks on the full ring
    });
    // Gives both threads time to reach their blocking calls, so that the aborts meet waits already
    // in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(empty.Abort(), 0);
    auto ended = readEnded.get_future();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended.get() - t0);
    player.join();
    EXPECT_EQ(status.load(), -999);
    // the wait ends on the signal, not on a polling step; bounded generously for loaded machines
    EXPECT_LT(took.count(), 1000);
    EXPECT_EQ(WaitForSingleSignal(empty.GetFailureSignal(), 0), WAIT_OBJECT_0);

    // Aborting the other reader must not release this writer, so its result is still unset.
    EXPECT_EQ(written.load(), -1);
    EXPECT_EQ(full.Abort(), 0);
    grabber.join();
    EXPECT_EQ(written.load(), 0);
}

namespace {

struct ReaderSource {
    CCircularDataReader* reader;
    uint64_t total;
};

// The read callback for libavformat. The reader waits when it runs empty and has no end of its
// own, so the end comes from total minus the position. With total 10000 and size 4096 the calls
// deliver 4096, 4096 and 1808 bytes, then AVERROR_EOF.
int ReadPacket(void* opaque, uint8_t* buf, int size)
{
    auto* src = static_cast<ReaderSource*>(opaque);
    const uint64_t left = src->total - src->reader->GetPosition();
    if (left == 0) return AVERROR_EOF;
    // Without this limit the last call would ask for bytes that nobody will write, and could block
    // for good.
    uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(size), left));
    if (src->reader->ReadData(buf, &len) != 0) return AVERROR_EXIT;
    return static_cast<int>(len);
}

struct Demuxed {
    std::map<UINT, std::string> codecs;
};

// What libavformat finds in the stream that the reader carries.
Demuxed ReadThroughLibav(CCircularDataReader& reader, uint64_t total)
{
    Demuxed result;
    ReaderSource src{&reader, total};
    const int ioSize = 4096;
    auto* ioBuf = static_cast<unsigned char*>(av_malloc(ioSize));
    // No seek callback is given, so libavformat can only read forward, as a ring requires.
    AVIOContext* io = avio_alloc_context(ioBuf, ioSize, 0, &src, &ReadPacket, nullptr, nullptr);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = io;
    if (avformat_open_input(&fmt, nullptr, av_find_input_format("mpegts"), nullptr) == 0) {
        if (avformat_find_stream_info(fmt, nullptr) >= 0) {
            for (unsigned i = 0; i < fmt->nb_streams; ++i)
                result.codecs[static_cast<UINT>(fmt->streams[i]->id)] = avcodec_get_name(fmt->streams[i]->codecpar->codec_id);
        }
        avformat_close_input(&fmt);
    } else {
        // A failed avformat_open_input has already freed the context and set fmt to null, so this
        // call does nothing then.
        avformat_free_context(fmt);
    }
    // libavformat may have replaced the buffer, so the one in io is freed, not ioBuf. Closing the
    // input leaves a caller's own io alone, and avio_context_free does not release the buffer.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return result;
}

}  // namespace

// The grabber's thread writes a fixture into a small ring while libavformat reads it through the
// reader on another thread: it finds the codecs and PIDs that ffprobe finds in the file.
TEST(CCircularDataReader, LibavformatReadsWhatFfprobeSees)
{
    for (const char* file : {"sd_mpeg2_mp2_ac3.ts", "hd_h264_ac3.ts", "radio_mp2.ts"}) {
        SCOPED_TRACE(file);
        const auto probed = ProbeStreams(TsFixture(file));
        ASSERT_FALSE(probed.empty());
        const std::vector<BYTE> ts = ReadBytes(TsFixture(file));

        CCircularDataReader reader(64 * 1024, 64 * 1024, 64 * 1024, 50);
        ASSERT_EQ(reader.Init(nullptr), 0);
        std::thread grabber([&] {
            for (size_t at = 0; at < ts.size(); at += 1316) {
                const DWORD n = static_cast<DWORD>(std::min<size_t>(1316, ts.size() - at));
                if (!reader.Write(ts.data() + at, n)) break;  // aborted
            }
        });
        Demuxed d;
        std::thread player([&] { d = ReadThroughLibav(reader, ts.size()); });
        // Joining before the abort matters: an abort first could cut the demultiplexer's input
        // short. The join also makes d safe to read below.
        player.join();
        reader.Abort();  // the player is done: a writer still waiting for room ends
        grabber.join();

        std::map<UINT, std::string> expected;
        for (const auto& [pid, s] : probed) expected[pid] = s.codec;
        // Whole maps are compared, so a missing or an extra PID fails as well as a wrong codec.
        EXPECT_EQ(d.codecs, expected);
    }
}

TEST(CAsyncGrabSocket, CreateExNeedsAddressInformation)
{
    CAsyncGrabSocket s;
    // Clears any earlier error, so the code checked below must come from this CreateEx.
    WSASetLastError(0);
    EXPECT_FALSE(s.CreateEx(nullptr, FD_READ));
    EXPECT_EQ(WSAGetLastError(), 10022);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    ASSERT_EQ(getaddrinfo("127.0.0.1", "0", &hints, &res), 0);
    EXPECT_TRUE(s.CreateEx(res, FD_READ | FD_CLOSE));
    EXPECT_TRUE(s.IsOpen());
    freeaddrinfo(res);

    CAsyncGrabSocket bound;
    EXPECT_TRUE(bound.Create(0, SOCK_DGRAM, FD_READ, u"127.0.0.1"));
    // The failed Create also closes the socket opened just before; the object can still be opened
    // again with Socket.
    EXPECT_FALSE(bound.Create(0, SOCK_DGRAM, FD_READ, u"not an address"));
    EXPECT_EQ(WSAGetLastError(), 10022);
    EXPECT_FALSE(bound.IsOpen());
    EXPECT_TRUE(bound.Socket(SOCK_STREAM, 0, 0, AF_INET));
}

}  // namespace CircularDataReaderTestFile
