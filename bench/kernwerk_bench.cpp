// Hot paths of Kernwerk: the byte ring between a producer and a consumer thread, and how fast a
// signal set on one thread wakes a multi-wait on another.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CircularBuffer.h"
#include "Signal.h"

namespace {

// One producer thread writes blocks into an 8 MiB ring (the size a grabber's ring has); the
// benchmark thread reads them in blocks of the same size.
void BM_RingThroughput(benchmark::State& state)
{
    const DWORD block = static_cast<DWORD>(state.range(0));
    constexpr uint64_t kPerIteration = 256ull * 1024 * 1024;
    CCircularBuffer ring(8u << 20, 8u << 20, 8u << 20, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
    std::vector<BYTE> in(block, 0x5A), out(block);
    for (auto _ : state) {
        std::thread producer([&] {
            for (uint64_t done = 0; done < kPerIteration; done += block) ring.Write(in.data(), block);
        });
        for (uint64_t done = 0; done < kPerIteration; done += block) ring.Read(out.data(), block);
        producer.join();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration));
}
BENCHMARK(BM_RingThroughput)->Arg(4096)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);

// Ping-pong: the partner waits on n signals, the last of which is the ping; it answers with a pong
// that the benchmark thread waits for. One iteration is two wake-ups across threads.
void BM_MultiWaitWakeLatency(benchmark::State& state)
{
    const DWORD n = static_cast<DWORD>(state.range(0));
    std::vector<std::unique_ptr<CSignal>> signals;
    std::vector<HSIGNAL> handles;
    for (DWORD i = 0; i < n; ++i) {
        signals.push_back(std::make_unique<CSignal>(FALSE, FALSE));
        handles.push_back(*signals.back());
    }
    CSignal stop(FALSE, TRUE), pong(FALSE, FALSE);
    handles[0] = stop;
    const HSIGNAL ping = handles[n - 1];
    std::thread partner([&] {
        while (WaitForMultipleSignals(n, handles.data(), FALSE, INFINITE) == WAIT_OBJECT_0 + n - 1) pong.Set();
    });
    for (auto _ : state) {
        SetSignal(ping);
        WaitForSingleSignal(pong, INFINITE);
    }
    stop.Set();
    partner.join();
    // Seconds per single wake-up.
    state.counters["per_wake"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MultiWaitWakeLatency)->Arg(2)->Arg(8)->Arg(32)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same ping-pong over a bare mutex and condition variable, as the floor the signals compare with.
void BM_CondVarPingPongBaseline(benchmark::State& state)
{
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;  // 1: partner's turn, 2: benchmark thread's turn, 3: stop
    std::thread partner([&] {
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
            cv.wait(lk, [&] { return turn == 1 || turn == 3; });
            if (turn == 3) return;
            turn = 2;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lk(m);
        turn = 1;
        cv.notify_all();
        cv.wait(lk, [&] { return turn == 2; });
    }
    {
        std::lock_guard<std::mutex> lk(m);
        turn = 3;
    }
    cv.notify_all();
    partner.join();
    state.counters["per_wake"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CondVarPingPongBaseline)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
