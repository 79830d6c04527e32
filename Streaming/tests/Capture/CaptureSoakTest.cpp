// Start/stop soak of the transport-stream grabber against the simulator's streaming port: a live
// grabber whose ring a player thread reads and a recording grabber cycle side by side, each on a
// thread and a port of its own. Stops race the start's analysis wait, the reader's own end and a
// running recording; some grabbers are deleted while their reader runs. Every byte the player reads
// and every recorded file is checked against the stream sent. A watchdog turns a hang into a
// failure that names the cycle.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CaptureTestTools.h"
#include "Convert.h"
#include "CoreTools.h"
#include "NHttpReader.h"
#include "ReceiverStreamPort.h"
#include "TSGrab.h"
#include "Trace.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace CaptureSoakTestFile {

namespace {

using namespace std::chrono_literals;
using Family = ReceiverSim::Family;

const DWORD kLoopback = 0x7F000001;
const char16_t* const kService = u"1:0:1:2B66:3F3:1:C00000:0:0:0:";
// Cycles of each grabber; under ThreadSanitizer 200 in all, so the run stays within minutes on a
// loaded two-core machine.
const int kCycles = kUnderThreadSanitizer ? 100 : 200;
// No single step of a cycle may take longer (the analysis gives up after 15 s, a silent receiver
// after 7 s); generous for a loaded machine under ThreadSanitizer.
const auto kStepBound = 120s;
// The grabbers' maximum read time-out. A start waits three times that for the receiver's reply
// head, which the simulator sends from a thread of its own; a loaded machine may not run that
// thread within the 900 ms of the settings' 300, so this only catches a receiver that never
// answers (a stop still ends every read at once).
const DWORD kMaxReadTimeout = 20000;
// What the player takes from the ring at once; the first read of a cycle finds its place in the
// stream by these bytes, so they must be unique within it.
const uint32_t kPlayerRead = 32 * 1024;

std::string Fixture(const std::string& name) { return ReceiverStreamPort::ReadFileBytes(TsFixture(name)); }

// Ends the process with a message when a cycle step is not done within the bound.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds bound) : m_bound(bound), m_thread([this] { Run(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void Pet(std::string where)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_where = std::move(where);
        m_last = std::chrono::steady_clock::now();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lk(m_lock);
        while (!m_done) {
            const auto due = m_last + m_bound;
            if (std::chrono::steady_clock::now() >= due) {
                std::fprintf(stderr, "soak: no progress for %llds at: %s\n", static_cast<long long>(m_bound.count()),
                             m_where.c_str());
                std::abort();
            }
            m_cv.wait_until(lk, due, [&] { return m_done; });
        }
    }

    std::chrono::seconds m_bound;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::string m_where = "start";
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
    bool m_done = false;
    std::thread m_thread;
};

// Reads a live grabber's ring as the player does and checks each read against the stream the port
// sends over and over. The control thread opens a cycle after a start, waits for bytes, and after
// the stop waits until the player has seen the ring end, so no read spans two cycles.
class Player {
public:
    explicit Player(const std::string& stream) : m_stream(stream), m_twice(stream + stream)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~Player()
    {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void BeginCycle(CCircularDataReader* ring)
    {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_ring = ring;
            ++m_cycle;
            m_bytes = 0;
        }
        m_cv.notify_all();
    }
    bool WaitForBytes(uint64_t n)
    {
        std::unique_lock<std::mutex> lk(m_lock);
        return m_cv.wait_for(lk, kStepBound, [&] { return m_bytes >= n || !m_error.empty(); }) && m_error.empty();
    }
    bool WaitForCycleEnd()
    {
        std::unique_lock<std::mutex> lk(m_lock);
        return m_cv.wait_for(lk, kStepBound, [&] { return m_ended == m_cycle; });
    }
    std::string Error() const
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_error;
    }
    uint64_t TotalBytes() const
    {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_total;
    }

private:
    void Run()
    {
        std::vector<char> buf(kPlayerRead);
        for (;;) {
            CCircularDataReader* ring = nullptr;
            int cycle = 0;
            {
                std::unique_lock<std::mutex> lk(m_lock);
                m_cv.wait(lk, [&] { return m_quit || m_cycle > m_ended; });
                if (m_quit) return;
                ring = m_ring;
                cycle = m_cycle;
            }
            size_t at = std::string::npos;  // place in the stream of the next byte
            for (;;) {
                uint32_t len = kPlayerRead;
                if (ring->ReadData(buf.data(), &len) != UMC::UMC_OK) break;
                const std::string_view got(buf.data(), len);
                std::string error;
                if (at == std::string::npos) {
                    at = m_twice.find(got);
                    if (at == std::string::npos) error = "the first bytes of a cycle are not in the stream";
                } else if (m_twice.compare(at, len, got) != 0) {
                    error = "bytes lost or changed after stream offset " + std::to_string(at);
                }
                if (at != std::string::npos) at = (at + len) % m_stream.size();
                std::lock_guard<std::mutex> lk(m_lock);
                if (!error.empty() && m_error.empty()) m_error = "cycle " + std::to_string(cycle) + ": " + error;
                m_bytes += len;
                m_total += len;
                m_cv.notify_all();
                if (!error.empty()) at = std::string::npos;
            }
            {
                std::lock_guard<std::mutex> lk(m_lock);
                m_ended = cycle;
            }
            m_cv.notify_all();
        }
    }

    const std::string m_stream;
    const std::string m_twice;
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    CCircularDataReader* m_ring = nullptr;
    int m_cycle = 0;
    int m_ended = 0;
    uint64_t m_bytes = 0;
    uint64_t m_total = 0;
    bool m_quit = false;
    std::string m_error;
    std::thread m_thread;
};

void SdGrabList(CPIDArray& pids)
{
    pids.Add(new CPID(u"256", u"Video", 0, 0));
    pids.Add(new CPID(u"257", u"Deutsch", 1, 0));
    pids.Add(new CPID(u"4096", u"pmt", 0, 0));
}

// What a recording of the SD grab list keeps of a stream.
const std::vector<unsigned> kRecordedPIDs = {0, 17, 18, 256, 257, 4096};

bool EndsWith(const std::string& whole, const std::string& tail)
{
    return tail.size() <= whole.size() && whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Repeat(const std::string& s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

class Grabbers {
public:
    Grabbers(const TempDir& dir, uint16_t port, const char* name) : m_dir(dir), m_port(port), m_name(name) {}
    CTSGrab& Make()
    {
        CPIDArray pids;
        SdGrabList(pids);
        const CString file = CString(TextConv::FromUtf8(m_dir.path() + "/" + m_name).c_str());
        m_grab.reset();
        m_grab =
            std::make_unique<CTSGrab>(0, nullptr, nullptr, pids, file, kLoopback, u"root", u"sat4pass", 80, m_running,
                                      m_terminated, kService, m_port, 0, kMaxReadTimeout, 0, u"", u"", 0, 0, 0);
        return *m_grab;
    }
    CTSGrab& Get() { return m_grab ? *m_grab : Make(); }
    void Delete() { m_grab.reset(); }
    // Cleared before a start, so that a wait sees this cycle's reader end.
    void ResetTerminated() { ResetSignal(m_terminated); }
    bool WaitTerminated() { return WaitForSingleSignal(m_terminated, 60000) == WAIT_OBJECT_0; }
    std::string FilePath() const { return m_dir.path() + "/" + m_name + ".ts"; }

private:
    const TempDir& m_dir;
    uint16_t m_port;
    std::string m_name;
    CSignal m_running{FALSE, TRUE};
    CSignal m_terminated{FALSE, TRUE};
    std::unique_ptr<CTSGrab> m_grab;
};

class CaptureSoak : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Messages go nowhere: no UI thread in these tests.
        CCoreTools::SetGuiHooks(CoreToolsGuiHooks{});
        CNHttpReader::Reset();
        if (getenv("QANVIS_TRACE_STDERR")) KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
        const std::string sd = Fixture("sd_mpeg2_mp2_ac3.ts");
        ASSERT_FALSE(sd.empty());
        m_sd = sd;
    }
    std::string m_sd;
};

}  // namespace

TEST_F(CaptureSoak, LiveAndRecordingGrabbersStartAndStopSideBySide)
{
    // Live: paced, over and over; the player checks every byte it reads.
    ReceiverStreamPort livePort({Family::Enigma2, m_sd, 24000000, 0});
    ASSERT_TRUE(livePort.Start()) << livePort.LastError();
    // Recording: fast enough that the analysis is done soon, slow enough that files stay small.
    ReceiverStreamPort recordPort({Family::Enigma2, m_sd, 48000000, 0});
    ASSERT_TRUE(recordPort.Start()) << recordPort.LastError();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());

    // The recorded packets of the stream over and over, to find a recording in.
    const std::string recordedStream = ReceiverStreamPort::FilterPIDs(m_sd, kRecordedPIDs);

    auto live = std::async(std::launch::async, [&]() -> std::string {
        Watchdog dog(kStepBound);
        Grabbers grabbers(dir, livePort.Port(), "Live");
        Player player(m_sd);
        for (int i = 0; i < kCycles; ++i) {
            const int mode = i % 4;
            const std::string at = "live cycle " + std::to_string(i) + " mode " + std::to_string(mode);
            dog.Pet(at + ": start");
            // the connection dropped by the receiver: the reader ends by itself
            livePort.SetDropAfter(mode == 2 ? std::optional<std::size_t>(400000) : std::nullopt);
            CTSGrab& grab = grabbers.Get();
            grabbers.ResetTerminated();
            if (!grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE)) return at + ": start failed";
            if (mode == 3) {
                // deleted while its reader runs, without a player on its ring
                dog.Pet(at + ": delete");
                grabbers.Delete();
                continue;
            }
            player.BeginCycle(grab.GetCircularDataReader());
            if (mode != 1) {
                dog.Pet(at + ": data");
                if (!player.WaitForBytes(4 * kPlayerRead)) return at + ": no data: " + player.Error();
            }
            if (mode == 2) {
                dog.Pet(at + ": reader end");
                if (!grabbers.WaitTerminated()) return at + ": the reader went on after the connection ended";
            }
            dog.Pet(at + ": stop");
            if (!grab.StopRecord()) return at + ": stop failed";
            dog.Pet(at + ": player");
            if (!player.WaitForCycleEnd()) return at + ": the player's read did not end with the stop";
        }
        if (!player.Error().empty()) return player.Error();
        if (player.TotalBytes() == 0) return "the player read nothing";
        return "";
    });

    auto record = std::async(std::launch::async, [&]() -> std::string {
        Watchdog dog(kStepBound);
        Grabbers grabbers(dir, recordPort.Port(), "Film");
        for (int i = 0; i < kCycles; ++i) {
            const int mode = i % 4;
            const std::string at = "recording cycle " + std::to_string(i) + " mode " + std::to_string(mode);
            std::filesystem::remove(grabbers.FilePath());
            dog.Pet(at + ": start");
            // mode 0: the receiver ends the stream after this much, at a receiver's pace so that the
            // analysis (slow under ThreadSanitizer) is done well before the end and something is left
            // to record; mode 2: it falls silent at once, so the start waits for an analysis that
            // never completes
            const std::size_t dropAfter = 1500000 + static_cast<std::size_t>(i) * 1316;
            recordPort.SetBitsPerSecond(mode == 0 ? 16000000 : 48000000);
            recordPort.SetDropAfter(mode == 0 ? std::optional<std::size_t>(dropAfter) : std::nullopt);
            recordPort.SetStallAfter(mode == 2 ? std::optional<std::size_t>(14 * 188) : std::nullopt);
            CTSGrab& grab = grabbers.Get();
            grabbers.ResetTerminated();
            const std::size_t requests = recordPort.Requests().size();
            if (mode == 2) {
                // stopped from another thread while the start waits for the analysis
                auto started =
                    std::async(std::launch::async, [&] { return grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS); });
                if (!recordPort.WaitForRequests(requests + 1, kStepBound)) return at + ": no request";
                dog.Pet(at + ": stop during the analysis");
                if (!grab.StopRecord()) return at + ": stop failed";
                if (started.wait_for(kStepBound) != std::future_status::ready) return at + ": the start hangs";
                if (started.get()) return at + ": a start stopped before its analysis reported success";
                continue;
            }
            if (!grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS)) return at + ": start failed";
            if (mode == 3) {
                dog.Pet(at + ": delete");
                grabbers.Delete();
            } else {
                if (mode == 0) {
                    dog.Pet(at + ": reader end");
                    if (!grabbers.WaitTerminated()) return at + ": the reader went on after the connection ended";
                }
                dog.Pet(at + ": stop");
                if (!grab.StopRecord()) return at + ": stop failed";
            }
            // Whatever was recorded is whole packets of the grab list, in the order sent; after the
            // receiver's end it is exactly the tail of what was sent.
            const std::string recorded = ReadFile(grabbers.FilePath());
            if (recorded.size() % 188 != 0) return at + ": a packet cut in the recording";
            if (mode == 0) {
                const std::string sent = Repeat(m_sd, dropAfter / m_sd.size() + 1).substr(0, dropAfter);
                if (recorded.empty()) return at + ": nothing recorded";
                if (!EndsWith(ReceiverStreamPort::FilterPIDs(sent, kRecordedPIDs), recorded))
                    return at + ": the recording is not the end of the stream sent";
            } else if (Repeat(recordedStream, recorded.size() / recordedStream.size() + 2).find(recorded) ==
                       std::string::npos) {
                return at + ": the recording is no run of the stream sent";
            }
        }
        return "";
    });

    const std::string liveError = live.get();
    const std::string recordError = record.get();
    EXPECT_EQ(liveError, "");
    EXPECT_EQ(recordError, "");
}

TEST_F(CaptureSoak, PlayerReadAfterTheStopFailsAtOnce)
{
    // A player thread that reads once more after the grabber stopped must not wait for a stream
    // that no longer comes.
    ReceiverStreamPort port({Family::Enigma2, m_sd, 24000000, 0});
    ASSERT_TRUE(port.Start()) << port.LastError();
    TempDir dir;
    Grabbers grabbers(dir, port.Port(), "Live");
    CTSGrab& grab = grabbers.Get();
    CCircularDataReader* ring = grab.GetCircularDataReader();
    for (const bool bRead : {false, true}) {
        SCOPED_TRACE(bRead ? "read before the stop" : "stopped at once");
        ASSERT_TRUE(grab.StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_LIVE));
        std::vector<char> buf(188);
        uint32_t len = 188;
        if (bRead) ASSERT_EQ(ring->ReadData(buf.data(), &len), UMC::UMC_OK);
        ASSERT_TRUE(grab.StopRecord());
        auto read = std::async(std::launch::async, [&] {
            uint32_t n = 188;
            return ring->ReadData(buf.data(), &n);
        });
        const bool bEnded = read.wait_for(20s) == std::future_status::ready;
        if (!bEnded) ring->Init(nullptr);  // wakes the read, so the test can end
        ASSERT_TRUE(bEnded) << "a read after the stop waits";
        EXPECT_NE(read.get(), UMC::UMC_OK);
    }
}

}  // namespace CaptureSoakTestFile
