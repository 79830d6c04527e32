// Recording throughput: the SD fixture demultiplexed into its streams and written as a program
// stream (".mpg") and as elementary-stream files (".mpv"/".mpa"), in MB/s of transport stream.
// ffmpeg's remux to a program stream (-c copy -f vob) and ts2es run on the same file in the same
// run; their rates and our ratio to them are printed as counters. The HD fixture carries H.264,
// which the grabber records as transport stream, so only its AC-3 track goes through the packer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Convert.h"
#include "PESWriter.h"
#include "pesstream.h"

namespace {

struct Spec {
    UINT pid;
    BYTE sid;
    _tagStreamType type;
};

std::string Fixture(const char* name) { return std::string(QANVIS_TS_FIXTURES) + "/" + name; }

std::vector<BYTE> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Feed(const std::vector<BYTE>& ts, const std::map<UINT, CTSStream*>& byPid)
{
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const BYTE* p = &ts[at];
        const UINT pid = ((p[1] & 0x1F) << 8) | p[2];
        auto it = byPid.find(pid);
        if (p[0] != 0x47 || it == byPid.end() || !(p[3] & 0x10)) continue;
        const size_t start = (p[3] & 0x20) ? 5u + p[4] : 4u;
        if (start < 188) it->second->WriteToBuffer(const_cast<BYTE*>(p + start), static_cast<DWORD>(188 - start));
    }
    for (const auto& [pid, st] : byPid) {
        std::vector<BYTE> tail(184, 0);
        const BYTE h[6] = {0, 0, 1, static_cast<BYTE>(st->GetStreamID()), 0, 178};
        std::copy(h, h + 6, tail.begin());
        tail[6] = 0x80;
        st->WriteToBuffer(tail.data(), 184);
        std::fill(tail.begin(), tail.end(), 0);
        for (int i = 0; i < 200; ++i) st->WriteToBuffer(tail.data(), 184);
    }
}

// One recording; returns the bytes written. With target > 0 the recording is stopped as soon as
// that many bytes are out (the time a live recording would take to get there).
ULONGLONG RecordOnce(const std::vector<BYTE>& ts, const std::vector<Spec>& specs, bool mpv, ULONGLONG target,
                     const std::string& folder)
{
    CSignal stop(FALSE, TRUE);
    CPESStreamArray streams;
    CPropackArray packs;
    std::map<UINT, CTSStream*> byPid;
    for (const Spec& s : specs) {
        auto* st = new CTSStream(s.pid, s.sid, stop, nullptr, s.type, nullptr);
        st->GetBuffer()->SetTimeOut(1000);
        st->GetXList()->SetTimeOut(1000);
        streams.Add(st);
        packs.Add(new CPropack);
        byPid[s.pid] = st;
        st->StartStreaming(0);
    }
    std::mutex m;
    std::condition_variable cv;
    ULONGLONG written = 0;
    CPESWriter w;
    w.m_pStreams = &streams;
    w.m_pPacks = &packs;
    w.m_nOutBits = mpv ? REC_OUTSTREAM_MPV_MPA : REC_OUTSTREAM_MPG;
    w.m_strFileName = CString(TextConv::FromUtf8(folder + "/Bench").c_str());
    w.m_hStop = stop;
    w.m_fnCount = [&](ULONGLONG n, BOOL) {
        std::lock_guard<std::mutex> g(m);
        written += n;
        if (target && written >= target) cv.notify_all();
    };
    std::thread t([&] { mpv ? w.GenerateProgramStreamMPV() : w.GenerateProgramStream(); });
    Feed(ts, byPid);
    if (target) {
        std::unique_lock<std::mutex> g(m);
        cv.wait_for(g, std::chrono::seconds(20), [&] { return written >= target; });
        stop.Set();
    }
    t.join();
    streams.RemoveAll();
    for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
    return written;
}

double CommandMBps(const std::string& cmd, size_t bytes)
{
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) return 0;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return bytes / best / 1e6;
}

void Run(benchmark::State& state, const char* file, const std::vector<Spec>& specs, bool mpv)
{
    const std::vector<BYTE> ts = ReadAll(Fixture(file));
    const std::string folder = std::filesystem::temp_directory_path() / ("qanvis-mux-bench." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // what a complete recording writes; the timed runs stop when that is out
    const ULONGLONG target = RecordOnce(ts, specs, mpv, 0, folder) * 98 / 100;
    for (auto _ : state) benchmark::DoNotOptimize(RecordOnce(ts, specs, mpv, target, folder));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ts.size()));
    const auto ours = benchmark::Counter(static_cast<double>(ts.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ours_MBps"] = ours;
    const std::string in = Fixture(file);
    const double ff = CommandMBps("ffmpeg -v quiet -y -i '" + in + "' -map 0 -c copy -f vob /dev/null", ts.size());
    const double es = CommandMBps("ts2es -quiet -pid " + std::to_string(specs[0].pid) + " '" + in + "' /dev/null", ts.size());
    state.counters["ffmpeg_vob_MBps"] = ff;
    state.counters["ts2es_MBps"] = es;
    if (ff > 0) state.counters["ratio_vs_ffmpeg"] = benchmark::Counter(static_cast<double>(ts.size()) / 1e6 / ff,
                                                                       benchmark::Counter::kIsIterationInvariantRate);
    if (es > 0) state.counters["ratio_vs_ts2es"] = benchmark::Counter(static_cast<double>(ts.size()) / 1e6 / es,
                                                                      benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove_all(folder);
}

const std::vector<Spec> kSD = {{0x100, 0xE0, STREAMTYPE_VIDEO}, {0x101, 0xC0, STREAMTYPE_AUDIO},
                               {0x102, 0xBD, STREAMTYPE_AUDIO}};

void BM_TsToProgramStream_SD(benchmark::State& s) { Run(s, "sd_mpeg2_mp2_ac3.ts", kSD, false); }
void BM_TsToElementaryStreams_SD(benchmark::State& s) { Run(s, "sd_mpeg2_mp2_ac3.ts", kSD, true); }

}  // namespace

BENCHMARK(BM_TsToProgramStream_SD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TsToElementaryStreams_SD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
