// The Installer's download against curl -o: the same 256 MiB file from a local nginx, in the same
// run. Counter rate_vs_curl is our rate divided by curl's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Convert.h"
#include "InstallerTestServers.h"
#include "WebAccess.h"

namespace {
// 256 * 1,048,576 = 268,435,456 bytes, which still fits the 32-bit unsigned shift.
const size_t kSize = 256u << 20;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_DownloadVsCurl(benchmark::State& state)
{
    // Lives until the function returns, so one server and one file serve every iteration and both
    // downloaders.
    NginxServer nginx;
    if (!nginx.Running()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    std::filesystem::create_directories(nginx.Root() + "/download");
    {
        // Random bytes, so nothing on the way can shrink them.
        const std::string cmd =
            "head -c " + std::to_string(kSize) + " /dev/urandom > '" + nginx.Root() + "/download/pkg.msi'";
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("could not write the file");
            return;
        }
    }
    TempDir folder;
    const std::string url = nginx.Base() + "download/pkg.msi";
    const CString address(TextConv::FromUtf8(url).c_str());
    const CString target(TextConv::FromUtf8(folder.path()).c_str());
    double ours = 0, curls = 0;
    for (auto _ : state) {
        // Built before the clock starts, so each iteration has a new object but its construction
        // is not timed.
        CWebAccess web;
        auto start = std::chrono::steady_clock::now();
        const int status = web.GetWebFile(address, target, nullptr, nullptr, nullptr);
        const double t = Seconds(std::chrono::steady_clock::now() - start);
        if (status != 200) {
            state.SkipWithError("download failed");
            return;
        }
        // The clock restarts here, so curl's time includes starting the shell and the curl
        // process.
        start = std::chrono::steady_clock::now();
        const std::string cmd = "curl -s -o '" + folder.path() + "/curl.msi' '" + url + "'";
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        const double c = Seconds(std::chrono::steady_clock::now() - start);
        // Only our download becomes the benchmark's iteration time; curl's time reaches the
        // counters alone.
        state.SetIterationTime(t);
        ours += t;
        curls += c;
    }
    // MiB fetched by one side over all iterations: 256 * 5 = 1280 for the five set below.
    const double mib = static_cast<double>(kSize) / (1u << 20) * static_cast<double>(state.iterations());
    state.counters["MiB_per_s"] = mib / ours;
    state.counters["curl_MiB_per_s"] = mib / curls;
    // Both sides fetch the same bytes, so the ratio of rates is the inverse ratio of times: 2 s
    // for ours against 3 s for curl gives 1.5, and above 1 ours is faster.
    state.counters["rate_vs_curl"] = curls / ours;
    state.SetBytesProcessed(static_cast<int64_t>(kSize) * state.iterations());
}
// Manual time makes the library use the value given to SetIterationTime, which leaves the curl run
// out of the reported time.
BENCHMARK(BM_DownloadVsCurl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
