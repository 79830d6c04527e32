// CPU the player spends per second of stream, SD and HD, pictures going to an offscreen surface and
// sound to a null sink; beside it, in the same run, `ffmpeg -f null` decoding the same file.
// Counters: cpu_per_s (ours) and ffmpeg_cpu_per_s, both CPU seconds per second of stream.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AVPlayer.h"
#include "CircularDataReader.h"

namespace {

const char* const kFiles[] = {"sd_mpeg2_mp2_ac3.ts", "hd_h264_ac3.ts"};
constexpr double kStreamSeconds = 2.0;  // every fixture is two seconds of 25 pictures a second
// Counted to 40 pictures (1.6 s): the last ones stay in the demultiplexer and the decoder's delay
// while a live stream has no end.
constexpr int kFrames = 40;
constexpr double kPlayedSeconds = kFrames / 25.0;

std::string FixturePath(const char* file) { return std::string(QANVIS_TS_FIXTURES) + "/" + file; }

std::vector<BYTE> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class NullSink : public IAudioSink {
public:
    bool Open(int, int) override { return true; }
    bool Write(const int16_t*, int) override { return true; }
    void Close() override {}
};

// Counts the pictures the player hands over.
class CountingSurface : public IVideoSurface {
public:
    void PresentFrame(const QImage&, int, int) override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            ++m_count;
        }
        m_more.notify_all();
    }
    bool WaitFor(int n)
    {
        std::unique_lock<std::mutex> g(m_lock);
        return m_more.wait_for(g, std::chrono::seconds(60), [&] { return m_count >= n; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_more;
    int m_count = 0;
};

void BM_PlayerCpu(benchmark::State& state)
{
    const char* file = kFiles[state.range(0)];
    const std::vector<BYTE> ts = ReadAll(FixturePath(file));
    HWND window = reinterpret_cast<HWND>(0x7e57);
    double ours = 0;
    int runs = 0;
    for (auto _ : state) {
        CountingSurface surface;
        Avdeko::RegisterVideoSurface(window, &surface);
        NullSink sink;
        CCircularDataReader reader;
        reader.Init(nullptr);
        if (!reader.Write(ts.data(), static_cast<DWORD>(ts.size()))) {
            state.SkipWithError("the ring refused the file");
            break;
        }
        CAVPlayer player;
        player.SetDataReader(&reader, &reader);
        player.SetAbortSignal(reader.GetAbortSignal());
        player.SetDisplayWindow(window);
        player.SetAudioSink(&sink);
        player.SetAVSync(FALSE);  // as fast as it decodes: the CPU per stream second is what counts
        const double before = CpuSeconds(RUSAGE_SELF);
        if (!player.Initialize()) {
            state.SkipWithError("the player did not start");
            break;
        }
        if (!surface.WaitFor(kFrames)) {
            state.SkipWithError("the player did not show every picture");
            break;
        }
        ours += CpuSeconds(RUSAGE_SELF) - before;
        ++runs;
        SetSignal(reader.GetAbortSignal());
        player.Stop();
        Avdeko::RegisterVideoSurface(window, nullptr);
    }
    // ffmpeg on the same file, the same number of times.
    double theirs = 0;
    for (int i = 0; i < runs; ++i) {
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        const std::string cmd = "ffmpeg -v error -i '" + FixturePath(file) + "' -f null - >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) break;
        theirs += CpuSeconds(RUSAGE_CHILDREN) - before;
    }
    if (runs > 0) {
        state.counters["cpu_per_s"] = ours / runs / kPlayedSeconds;
        state.counters["ffmpeg_cpu_per_s"] = theirs / runs / kStreamSeconds;
    }
    state.SetLabel(file);
}
BENCHMARK(BM_PlayerCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
