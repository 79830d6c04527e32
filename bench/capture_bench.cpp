// Hot paths of stream capture over the SD and HD fixtures: the start-code search of the stream
// buffer on a warm buffer, and the transport-stream analysis. Each prints ts2es's throughput on
// the same file, timed in the same run, as the counter "ts2es_MBps" beside ours.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TSAnalyzerArray.h"
#include "cbuffer.h"

namespace {

struct Fixture {
    const char* file;
    UINT video;
    std::vector<UINT> audio;
};

const Fixture kFixtures[] = {{"sd_mpeg2_mp2_ac3.ts", 0x100, {0x101, 0x102}}, {"hd_h264_ac3.ts", 0x200, {0x201}}};

std::string FixturePath(const Fixture& f) { return std::string(QANVIS_TS_FIXTURES) + "/" + f.file; }

std::vector<BYTE> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ts2es extracting the video of the file, best of five runs, in MB/s of transport stream; 0 when
// ts2es is missing.
double Ts2esMBps(const Fixture& f, const std::string& out)
{
    static std::map<std::string, double> cache;
    const std::string key = std::string(f.file) + out;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const std::string path = FixturePath(f);
    const double bytes = static_cast<double>(ReadAll(path).size());
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(("ts2es -quiet -pid " + std::to_string(f.video) + " '" + path + "' " + out +
                                    " >/dev/null 2>&1").c_str());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (rc != 0) return cache[key] = 0;
        best = std::max(best, bytes / s / 1e6);
    }
    return cache[key] = best;
}

// The elementary stream of the fixture's video, repeated to fill about 32 MiB.
std::vector<BYTE> VideoES(const Fixture& f)
{
    const std::string tmp = "/tmp/capture_bench_es_" + std::to_string(::getpid()) + ".bin";
    std::system(("ts2es -quiet -pid " + std::to_string(f.video) + " '" + FixturePath(f) + "' " + tmp +
                 " >/dev/null 2>&1").c_str());
    std::vector<BYTE> es = ReadAll(tmp);
    std::remove(tmp.c_str());
    if (es.empty()) return es;
    std::vector<BYTE> big;
    while (big.size() < (32u << 20)) big.insert(big.end(), es.begin(), es.end());
    return big;
}

// Every start code of a warm buffer, as an element list walks it: search, step past, search again.
void BM_StartCodeSearch(benchmark::State& state)
{
    const Fixture& f = kFixtures[state.range(0)];
    const bool anyId = state.range(1) != 0;
    const std::vector<BYTE> es = VideoES(f);
    if (es.empty()) {
        state.SkipWithError("ts2es gave no stream");
        return;
    }
    CBuffer buffer(static_cast<DWORD>(es.size() + 1));
    BYTE* p = nullptr;
    const DWORD room = buffer.GetNextFillBuffer(&p);
    std::memcpy(p, es.data(), std::min<size_t>(room, es.size()));
    buffer.CommitFillBuffer(static_cast<DWORD>(es.size()));
    const CBUFPOS end = es.size() - 3;
    int64_t found = 0;
    for (auto _ : state) {
        CBUFPOS from = 0;
        while (from < end) {
            CBUFPOS pos = 0;
            BOOL bFound = FALSE;
            BYTE id = 0;
            // any start code, or the sequence headers only (a long scan between matches)
            if (!buffer.SearchStreamId(from, static_cast<__int64>(end - from), anyId ? 0 : 0xB3, anyId ? 0 : 0xFF, &id,
                                       pos, bFound, 1) ||
                !bFound)
                break;
            ++found;
            from = pos + 1;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(es.size()));
    state.counters["start_codes"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
    state.counters["ts2es_MBps"] = Ts2esMBps(f, "/dev/null");
    state.SetLabel(f.file);
}
BENCHMARK(BM_StartCodeSearch)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The whole analysis of a fixture as a grabber runs it: blocks of 7 packets until complete, and
// then (as the reader goes on until it stops feeding) the rest of the file counted only.
void BM_Analysis(benchmark::State& state)
{
    const Fixture& f = kFixtures[state.range(0)];
    const std::vector<BYTE> ts = ReadAll(FixturePath(f));
    if (ts.empty()) {
        state.SkipWithError("fixture missing");
        return;
    }
    CPIDArray grab;
    auto add = [&](UINT pid, const char16_t* name) {
        grab.Add(new CPID(CString(std::to_string(pid).c_str()), name, grab.GetSize(), 0));
    };
    add(f.video, u"Video");
    for (UINT a : f.audio) add(a, u"Deutsch");
    const size_t block = 7 * 188;
    for (auto _ : state) {
        CTSAnalyzerArray analysis;
        int complete = 0;
        for (size_t at = 0; at + block <= ts.size(); at += block)
            analysis.FillBuffer(ts.data() + at, static_cast<DWORD>(block), grab, complete);
        if (!complete) analysis.Analyze(grab);
        benchmark::DoNotOptimize(complete);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ts.size()));
    state.counters["ts2es_MBps"] = Ts2esMBps(f, "/dev/null");
    state.SetLabel(f.file);
}
BENCHMARK(BM_Analysis)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The yardstick of the analysis: each requested PID's payload copied once, in packet order, into
// a fresh buffer of the analysers' size, as the analysers hold it.
void BM_CopyOnce(benchmark::State& state)
{
    const Fixture& f = kFixtures[state.range(0)];
    const std::vector<BYTE> ts = ReadAll(FixturePath(f));
    std::vector<UINT> pids = f.audio;
    pids.push_back(f.video);
    for (auto _ : state) {
        std::map<UINT, std::pair<std::unique_ptr<BYTE[]>, size_t>> rings;
        for (UINT pid : pids) rings[pid] = {std::unique_ptr<BYTE[]>(new BYTE[(4u << 20) + 3]), 0};
        for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
            const BYTE* p = ts.data() + at;
            auto it = rings.find((static_cast<UINT>(p[1] & 0x1F) << 8) | p[2]);
            if (it == rings.end()) continue;
            std::memcpy(it->second.first.get() + it->second.second, p + 4, 184);
            it->second.second += 184;
        }
        benchmark::DoNotOptimize(rings.begin()->second.first.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ts.size()));
    state.SetLabel(f.file);
}
BENCHMARK(BM_CopyOnce)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
