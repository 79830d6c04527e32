// The transport-stream grabber end to end over loopback, against the simulator's streaming port:
//  - recording throughput, TS -> TS and TS -> PS, in Mbit/s of transport stream, with the process
//    held to two cores (simulator and grabber share them). Each run checks that nothing was lost:
//    the TS recording is exactly the tail of what was sent (the SD channel filtered to its grab
//    list, the HD channel whole).
//  - the filtered TS recording of one minute of an SD channel (BenchFixture.h) beside what a user
//    would pipe instead, `curl | tsfilter` (tstools) with the same PIDs, on the same port in the same
//    run: the steady rate of each, its start (request, analysis, process start-up) cancelled by
//    sending the minute once and three times; interleaved rounds, the median of their ratios; and
//    beside it the steady CPU cost of each side, in MB per CPU-second and CPU ms per MB (the
//    simulator's sending counted on both), with ratio_steady_cpu, the figure to judge it by.
//  - the CPU cost of recording one HD channel in real time: the simulator, a process of its own,
//    paces the HD fixture at its bit rate; the counter is this process's CPU time over the wall
//    time of the recording, in percent of one core.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchFixture.h"
#include "CaptureTestTools.h"
#include "Convert.h"
#include "CoreTools.h"
#include "ReceiverStreamPort.h"
#include "TSGrab.h"
#include "Trace.h"

extern char** environ;

namespace {

using Family = ReceiverSim::Family;

const DWORD kLoopback = 0x7F000001;
const char16_t* const kService = u"1:0:1:2B66:3F3:1:C00000:0:0:0:";

struct Channel {
    const char* file;
    std::vector<const char16_t*> pids;  // grab list: video, audio, PMT
    std::vector<unsigned> recorded;     // what a filtered TS recording keeps
    bool fullTS;                        // recorded whole (HD)
};

const Channel kChannels[] = {
    {"sd_mpeg2_mp2_ac3.ts", {u"256", u"257", u"4096"}, {0, 17, 18, 256, 257, 4096}, false},
    {"hd_h264_ac3.ts", {u"512", u"513", u"4096"}, {}, true},
};

std::string Repeated(const std::string& s, size_t atLeast)
{
    std::string out;
    out.reserve(atLeast + s.size());
    while (out.size() < atLeast) out += s;
    return out;
}

// The streaming port for one recording. The bytes sent are not kept: nothing here reads them back,
// and copying every byte into a growing string cost the simulator, which shares the two cores with
// the recorder, more than either recorder.
ReceiverStreamPort::Options PortOptions(const std::string& stream, uint64_t bitRate, int times)
{
    ReceiverStreamPort::Options options;
    options.family = Family::Enigma2;
    options.stream = stream;
    options.bitsPerSecond = bitRate;
    options.repeat = times;
    options.keepSent = false;
    return options;
}

bool EndsWith(const std::string& whole, const std::string& tail)
{
    return tail.size() <= whole.size() && whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0;
}

// Holds this thread (and the threads it starts) to the first two CPUs it may use.
class TwoCores {
public:
    TwoCores()
    {
        m_ok = ::sched_getaffinity(0, sizeof m_old, &m_old) == 0;
        if (!m_ok) return;
        cpu_set_t two;
        CPU_ZERO(&two);
        int n = 0;
        for (int c = 0; c < CPU_SETSIZE && n < 2; ++c)
            if (CPU_ISSET(c, &m_old)) {
                CPU_SET(c, &two);
                ++n;
            }
        ::sched_setaffinity(0, sizeof two, &two);
    }
    ~TwoCores()
    {
        if (m_ok) ::sched_setaffinity(0, sizeof m_old, &m_old);
    }

private:
    cpu_set_t m_old;
    bool m_ok = false;
};

std::unique_ptr<CTSGrab> MakeGrab(const Channel& c, const std::string& folder, uint16_t port, HSIGNAL hTerminated,
                                  DWORD dwMaxReadTimeout = 300)
{
    CPIDArray pids;
    pids.Add(new CPID(c.pids[0], u"Video", 0, 0));
    pids.Add(new CPID(c.pids[1], u"Audio", 1, 0));
    pids.Add(new CPID(c.pids[2], u"pmt", 0, 0));
    const CString file = CString(TextConv::FromUtf8(folder + "/Film").c_str());
    return std::make_unique<CTSGrab>(0, nullptr, nullptr, pids, file, kLoopback, u"root", u"sat4pass", 80, nullptr,
                                     hTerminated, kService, port, 0, dwMaxReadTimeout, 0, u"", u"", 0, 0, 0);
}

double CpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool WholePacks(const std::string& ps)
{
    const size_t kPackSize = 4096;
    if (ps.empty() || ps.size() % kPackSize != 0) return false;
    for (size_t at = 0; at < ps.size(); at += kPackSize)
        if (ps.compare(at, 4, std::string("\0\0\1\xBA", 4)) != 0) return false;
    return true;
}

// Recording of the channel sent as fast as the grabber takes it (64 MiB), or paced at a bit rate
// (16 MiB): 4 MiB over and over (the simulator copies the stream per connection before it
// replies, within the grabber's reply wait).
void Record(benchmark::State& state, tag_rec_outstream outStream, const char* ending, uint64_t bitRate)
{
    const Channel& c = kChannels[state.range(0)];
    const int kTimes = bitRate ? 4 : 16;
    const std::string stream = Repeated(ReceiverStreamPort::ReadFileBytes(TsFixture(c.file)), 4u << 20);
    std::string sent;
    for (int i = 0; i < kTimes; ++i) sent += stream;
    const std::string expected = c.fullTS ? sent : ReceiverStreamPort::FilterPIDs(sent, c.recorded);
    TwoCores cores;
    CCoreTools::SetGuiHooks(CoreToolsGuiHooks{});
    if (std::getenv("QANVIS_TRACE_STDERR")) KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
    double bytes = 0, recorded = 0;
    for (auto _ : state) {
        TempDir folder;
        ReceiverStreamPort port(PortOptions(stream, bitRate, kTimes));
        if (!port.Start()) {
            state.SkipWithError("the streaming port does not start");
            return;
        }
        CSignal terminated(FALSE, TRUE);
        auto grab = MakeGrab(c, folder.path(), port.Port(), terminated);
        const auto t0 = std::chrono::steady_clock::now();
        if (!grab->StartRecord(nullptr, ~0ULL, outStream)) {
            state.SkipWithError("the grabber does not record this format");
            return;
        }
        if (WaitForSingleSignal(terminated, 120000) != WAIT_OBJECT_0) {
            state.SkipWithError("the recording did not end with the stream");
            return;
        }
        // Done when the stop has written the rest.
        grab->StopRecord();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        grab.reset();
        port.Stop();
        const std::string file = ReceiverStreamPort::ReadFileBytes(folder.path() + "/Film." + ending);
        if (file.empty()) {
            state.SkipWithError("nothing recorded");
            return;
        }
        if ((outStream & REC_OUTSTREAM_TS) && !EndsWith(expected, file)) {
            state.SkipWithError("bytes lost: the recording is not the tail of the stream sent");
            return;
        }
        // A program stream is checked for its form only: whole packs, each with its pack header.
        if ((outStream & REC_OUTSTREAM_MPG) && !WholePacks(file)) {
            state.SkipWithError("the program stream is not made of whole packs");
            return;
        }
        bytes += static_cast<double>(sent.size());
        recorded += static_cast<double>(file.size());
    }
    state.counters["Mbit_per_s"] = benchmark::Counter(bytes * 8 / 1e6, benchmark::Counter::kIsRate);
    state.counters["recorded_MB"] = benchmark::Counter(recorded / 1e6, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetLabel(c.file);
}

void BM_RecordTsToTs(benchmark::State& state) { Record(state, REC_OUTSTREAM_TS, "ts", 0); }
BENCHMARK(BM_RecordTsToTs)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// The filtered TS recording beside curl | tsfilter. Each side gets the same port options and the
// same stream; both outputs are checked: ours is the tail of what was sent, filtered, tsfilter's
// all of it, filtered.
void BM_TsToTsBesideTsfilter(benchmark::State& state)
{
    const std::string fixture = BenchFixture::Sd60();
    if (fixture.empty()) {
        state.SkipWithError("the fixture cannot be made (ffmpeg missing?)");
        return;
    }
    const std::string stream = ReceiverStreamPort::ReadFileBytes(fixture);
    const Channel& c = kChannels[0];
    const std::string filteredOnce = ReceiverStreamPort::FilterPIDs(stream, c.recorded);
    std::string pids;
    for (unsigned pid : c.recorded) pids += " " + std::to_string(pid);
    TwoCores cores;
    CCoreTools::SetGuiHooks(CoreToolsGuiHooks{});
    if (std::getenv("QANVIS_TRACE_STDERR")) KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
    const int kShort = 1, kLong = 3;
    const char* rounds = std::getenv("QANVIS_BENCH_ROUNDS");
    const int nRounds = rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 3;
    // One recording of the stream sent `times` times: wall seconds and this process's CPU seconds
    // (recorder and simulator); not ok on a failure or a loss.
    auto ours = [&](int times) {
        BenchFixture::Cost cost;
        cost.ok = false;
        TempDir folder;
        ReceiverStreamPort port(PortOptions(stream, 0, times));
        if (!port.Start()) return cost;
        CSignal terminated(FALSE, TRUE);
        // the simulator copies the three minutes for the connection before it replies: a reply
        // wait (three read time-outs) that allows for that on a busy machine
        auto grab = MakeGrab(c, folder.path(), port.Port(), terminated, 2000);
        const double cpu0 = BenchFixture::ProcessCpu();
        const auto t0 = std::chrono::steady_clock::now();
        if (!grab->StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS)) return cost;
        if (WaitForSingleSignal(terminated, 120000) != WAIT_OBJECT_0) return cost;
        grab->StopRecord();
        cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cost.cpu = BenchFixture::ProcessCpu() - cpu0;
        grab.reset();
        port.Stop();
        const std::string file = ReceiverStreamPort::ReadFileBytes(folder.path() + "/Film.ts");
        std::string expected;
        for (int i = 0; i < times; ++i) expected += filteredOnce;
        cost.ok = !file.empty() && EndsWith(expected, file);
        return cost;
    };
    auto theirs = [&](int times, BenchFixture::Cost& cost) {
        TempDir folder;
        ReceiverStreamPort port(PortOptions(stream, 0, times));
        if (!port.Start()) return false;
        const std::string out = folder.path() + "/curl.ts";
        const std::string url = "http://127.0.0.1:" + std::to_string(port.Port()) + "/" + TextConv::ToUtf8(kService);
        // the tools' CPU and the simulator's, as on our side
        const double cpu0 = BenchFixture::ProcessCpu();
        cost = BenchFixture::RunCommand("curl -s -u root:sat4pass '" + url + "' | tsfilter.tstools" + pids + " > '" +
                                        out + "'");
        cost.cpu += BenchFixture::ProcessCpu() - cpu0;
        port.Stop();
        return cost.ok && std::filesystem::file_size(out) == filteredOnce.size() * static_cast<size_t>(times);
    };
    std::vector<double> ratios, cpuRatios, oursRates, theirRates, oursCpuRates, theirCpuRates;
    for (auto _ : state) {
        for (int r = 0; r < nRounds; ++r) {
            BenchFixture::Cost oursShort, oursLong, theirShort, theirLong;
            std::string failed;
            auto runOurs = [&] {
                oursShort = ours(kShort);
                oursLong = ours(kLong);
                if (!oursShort.ok || !oursLong.ok) failed = "our recording failed or lost bytes";
            };
            auto runTheirs = [&] {
                if (!theirs(kShort, theirShort) || !theirs(kLong, theirLong))
                    failed = "curl | tsfilter.tstools failed or lost bytes (missing?)";
            };
            if (r % 2) {
                runTheirs();
                runOurs();
            } else {
                runOurs();
                runTheirs();
            }
            if (!failed.empty()) {
                state.SkipWithError(failed.c_str());
                return;
            }
            const size_t shortBytes = stream.size() * kShort, longBytes = stream.size() * kLong;
            const BenchFixture::Rate oursRate = BenchFixture::Steady(oursLong, oursShort, longBytes, shortBytes);
            const BenchFixture::Rate theirRate = BenchFixture::Steady(theirLong, theirShort, longBytes, shortBytes);
            state.SetIterationTime(oursLong.wall);
            // a round whose difference drowned in the machine's noise tells nothing
            const double oc = oursRate.mbPerCpuSecond, tc = theirRate.mbPerCpuSecond;
            if (oc > 0 && tc > 0) {
                oursCpuRates.push_back(oc);
                theirCpuRates.push_back(tc);
                cpuRatios.push_back(oc / tc);
            }
            const double o = oursRate.mbPerSecond, t = theirRate.mbPerSecond;
            if (o <= 0 || t <= 0) continue;
            oursRates.push_back(o);
            theirRates.push_back(t);
            ratios.push_back(o / t);
        }
    }
    // Steady wall rates, and the steady CPU cost (the simulator's sending included on both sides):
    // MB per CPU-second and CPU milliseconds per MB. The fair figure is ratio_steady_cpu (ours over
    // theirs in MB per CPU-second: above 1, ours costs less); the wall ratio depends on how the
    // two cores are shared with the simulator.
    const double oursCpu = BenchFixture::Median(oursCpuRates), theirCpu = BenchFixture::Median(theirCpuRates);
    state.counters["ours_steady_MBps"] = BenchFixture::Median(oursRates);
    state.counters["curl_tsfilter_steady_MBps"] = BenchFixture::Median(theirRates);
    state.counters["ratio_steady_wall"] = BenchFixture::Median(ratios);
    state.counters["ours_steady_MB_per_cpu_s"] = oursCpu;
    state.counters["curl_tsfilter_steady_MB_per_cpu_s"] = theirCpu;
    state.counters["ours_cpu_ms_per_MB"] = oursCpu > 0 ? 1000 / oursCpu : 0;
    state.counters["curl_tsfilter_cpu_ms_per_MB"] = theirCpu > 0 ? 1000 / theirCpu : 0;
    state.counters["ratio_steady_cpu"] = BenchFixture::Median(cpuRatios);
    state.SetLabel("TS -> TS (PIDs 0 17 18 256 257 4096) vs curl | tsfilter");
}
BENCHMARK(BM_TsToTsBesideTsfilter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The SD channel recorded as program stream ("Film.mpg"), as fast as sent and paced at a few rates
// (the second argument, bit/s; 0: unpaced). Where the writer cannot keep up, the demultiplexer
// drops what its rings cannot take: "nothing recorded" or a smaller recording shows it.
void BM_RecordTsToPs(benchmark::State& state)
{
    Record(state, REC_OUTSTREAM_MPG, "mpg", static_cast<uint64_t>(state.range(1)));
}
BENCHMARK(BM_RecordTsToPs)
    ->Args({0, 0})
    ->Args({0, 64000000})
    ->Args({0, 128000000})
    ->Args({0, 256000000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// The fixture's bit rate from its length and ffprobe's duration; 0 when ffprobe is missing.
double BitRate(const std::string& path, size_t bytes)
{
    FILE* f = ::popen(("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str(), "r");
    if (!f) return 0;
    char line[64] = {};
    const bool ok = std::fgets(line, sizeof line, f) != nullptr;
    ::pclose(f);
    const double seconds = ok ? std::atof(line) : 0;
    return seconds > 0 ? static_cast<double>(bytes) * 8 / seconds : 0;
}

// The simulator as a process of its own, so that its sending is not counted; ended by SIGTERM.
class SimulatorProcess {
public:
    SimulatorProcess(const std::string& stream, uint64_t bitRate)
    {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string rate = std::to_string(bitRate);
        const char* argv[] = {RECEIVER_SIM_EXE, "--family",      "enigma2", "--port",    "0",          "--stream",
                              stream.c_str(),   "--stream-port", "0",       "--bitrate", rate.c_str(), nullptr};
        if (posix_spawn(&m_pid, RECEIVER_SIM_EXE, &actions, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // "receiver-sim: streaming on 127.0.0.1:<port>"
        FILE* f = ::fdopen(out[0], "r");
        char line[256];
        while (m_pid && f && std::fgets(line, sizeof line, f)) {
            const char* at = std::strstr(line, "streaming on 127.0.0.1:");
            if (at) {
                m_port = static_cast<uint16_t>(std::atoi(at + std::strlen("streaming on 127.0.0.1:")));
                break;
            }
        }
        if (f) std::fclose(f);
        else ::close(out[0]);
    }
    ~SimulatorProcess()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    uint16_t Port() const { return m_port; }

private:
    pid_t m_pid = 0;
    uint16_t m_port = 0;
};

// Recording the HD channel for ten seconds at the given rate (0: the fixture's own).
void BM_RecordHdRealTimeCpu(benchmark::State& state)
{
    const Channel& c = kChannels[1];
    const std::string path = TsFixture(c.file);
    const std::string fixture = ReceiverStreamPort::ReadFileBytes(path);
    const double ownRate = BitRate(path, fixture.size());
    const double rate = state.range(0) ? static_cast<double>(state.range(0)) : ownRate;
    if (rate <= 0) {
        state.SkipWithError("no bit rate (ffprobe missing?)");
        return;
    }
    CCoreTools::SetGuiHooks(CoreToolsGuiHooks{});
    const auto recordFor = std::chrono::seconds(10);
    double cpu = 0, wall = 0, bytes = 0;
    for (auto _ : state) {
        TempDir folder;
        SimulatorProcess sim(path, static_cast<uint64_t>(rate));
        if (!sim.Port()) {
            state.SkipWithError("the simulator does not start");
            return;
        }
        CSignal terminated(FALSE, TRUE);
        auto grab = MakeGrab(c, folder.path(), sim.Port(), terminated);
        if (!grab->StartRecord(nullptr, ~0ULL, REC_OUTSTREAM_TS)) {
            state.SkipWithError("the recording does not start");
            return;
        }
        // From the recording's start on: the analysis before it is a one-off.
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const bool bEnded =
            WaitForSingleSignal(terminated, static_cast<DWORD>(recordFor.count() * 1000)) == WAIT_OBJECT_0;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += CpuSeconds() - cpu0;
        wall += seconds;
        state.SetIterationTime(seconds);
        grab->StopRecord();
        grab.reset();
        if (bEnded) {
            state.SkipWithError("the recording ended early");
            return;
        }
        bytes += static_cast<double>(std::filesystem::file_size(folder.path() + "/Film.ts"));
    }
    state.counters["cpu_pct_of_core"] = wall > 0 ? 100 * cpu / wall : 0;
    state.counters["stream_Mbit_per_s"] = rate / 1e6;
    state.counters["recorded_Mbit_per_s"] = wall > 0 ? bytes * 8 / wall / 1e6 : 0;
    state.SetLabel(c.file);
}
// The fixture's own rate, and a broadcast HD rate.
BENCHMARK(BM_RecordHdRealTimeCpu)->Arg(0)->Arg(16000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
