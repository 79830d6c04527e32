// Every thread that watches an auto-reset signal (without consuming it) must see it set once it is
// woken; many rounds, because a lost wake-up shows only in some of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "CircularBuffer.h"
#include "PoolThread.h"
#include "PoolThreadHooks.h"
#include "Signal.h"
#include "SignalMutex.h"

namespace {

using namespace std::chrono_literals;

// Generous: a round that is woken at all ends in microseconds.
constexpr auto kRoundLimit = 3s;

struct HooksGuard {
    ~HooksGuard() { CPoolThread::ClearHooks(); }
};

// A UI thread blocked in a lock keeps serving cross-thread sends; the holder waits for such a send
// before it gives the lock back, so a missed send leaves both waiting.
TEST(SignalWakeUp, LockWaitServesEverySendOfAnAutoResetSignal)
{
    CSignal sent(FALSE, FALSE);
    std::atomic<std::thread::id> uiThread{std::this_thread::get_id()};
    std::atomic<int> served{0};
    CPoolThreadHooks hooks;
    hooks.sentMessageSignal = [&]() -> HSIGNAL {
        return std::this_thread::get_id() == uiThread.load() ? sent.GetHandle() : nullptr;
    };
    hooks.serveSentMessages = [&] { served.fetch_add(1); };
    HooksGuard guard;
    CPoolThread::SetHooks(hooks);

    CSignalMutex mutex;
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        CSignal held(FALSE, TRUE);
        std::atomic<bool> answered{false};
        std::thread holder([&] {
            mutex.Lock();
            held.Set();
            // The UI thread is now about to wait (or waits) for the lock.
            std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 50));
            const int before = served.load();
            SetSignal(sent);
            const auto deadline = std::chrono::steady_clock::now() + kRoundLimit;
            while (served.load() == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(100us);
            answered = served.load() != before;
            mutex.Unlock();
        });
        ASSERT_EQ(held.Wait(5000), WAIT_OBJECT_0);
        EXPECT_TRUE(mutex.Lock(30000));
        mutex.Unlock();
        holder.join();
        ASSERT_TRUE(answered) << "the send of round " << round << " was never served";
    }
}

// A read blocked in a ring ends when the ring's abort signal (auto-reset) is set.
TEST(SignalWakeUp, RingReadEndsOnAnAutoResetAbort)
{
    CSignal abort(FALSE, FALSE);
    CCircularBuffer ring(16, 16, 16, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
    ring.SetSignalAbortHandle(abort);
    constexpr int kRounds = 500;
    for (int round = 0; round < kRounds; ++round) {
        abort.Reset();
        auto result = std::async(std::launch::async, [&] {
            BYTE b[4];
            return ring.Read(b, 4);
        });
        while (ring.GetWaitingCalls() == 0) std::this_thread::sleep_for(20us);
        std::thread([&] { SetSignal(abort); }).join();
        if (result.wait_for(kRoundLimit) != std::future_status::ready) {
            ring.SetInterrupted(TRUE);  // frees the reader so the test can end
            result.wait();
            FAIL() << "abort of round " << round << " lost";
        }
        EXPECT_FALSE(result.get());
    }
    ring.SetSignalAbortHandle(nullptr);
}

// Waits that consume: exactly one wait per set, and a consumed signal is no longer set.
TEST(SignalWakeUp, MultiWaitTakesEachSetOfAnAutoResetSignalOnce)
{
    CSignal a(FALSE, FALSE), b(FALSE, FALSE);
    const HSIGNAL h[2] = {a, b};
    constexpr int kRounds = 2000;
    std::atomic<int> woken{0};
    std::atomic<bool> failed{false};
    CSignal ack(FALSE, FALSE);
    std::thread waiter([&] {
        for (int i = 0; i < kRounds; ++i) {
            const DWORD r = WaitForMultipleSignals(2, h, FALSE, 10000);
            if (r != WAIT_OBJECT_0 + static_cast<DWORD>(i % 2)) failed = true;
            woken.fetch_add(1);
            SetSignal(ack);
        }
    });
    for (int i = 0; i < kRounds && !failed; ++i) {
        SetSignal(h[i % 2]);
        ASSERT_EQ(ack.Wait(10000), WAIT_OBJECT_0) << "round " << i;
        // The wait took the signal: nothing is left set for the next round.
        EXPECT_FALSE(a.IsSet());
        EXPECT_FALSE(b.IsSet());
    }
    waiter.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(woken.load(), kRounds);
}

// A watcher (the ring) and a consuming wait on the same auto-reset signal: the set is taken by the
// wait or, without one, stays set for the watcher to see.
TEST(SignalWakeUp, WatcherSeesTheSetWhenNoWaitTakesIt)
{
    CSignal abort(FALSE, FALSE);
    CCircularBuffer ring(16, 16, 16, WAIT_DELAY_CIRCULAR_BUFFER, FALSE);
    ring.SetSignalAbortHandle(abort);
    std::thread([&] { SetSignal(abort); }).join();
    BYTE b[4];
    EXPECT_FALSE(ring.Read(b, 4)) << "the ring acts as aborted while the signal is set";
    EXPECT_EQ(WaitForSingleSignal(abort, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(abort.IsSet()) << "the wait consumed it";
    ring.SetSignalAbortHandle(nullptr);
}

// A watch hears every set, never consumes, and treats a destroyed signal as set.
TEST(SignalWakeUp, WatchHearsEverySetWithoutConsuming)
{
    auto sig = std::make_unique<CSignal>(FALSE, FALSE);
    std::atomic<int> calls{0};
    {
        CSignalWatch watch(*sig, [&] { calls.fetch_add(1); });
        EXPECT_FALSE(watch.IsSet());
        std::thread([&] { sig->Set(); }).join();
        EXPECT_EQ(calls.load(), 1);
        EXPECT_TRUE(watch.IsSet());
        EXPECT_TRUE(sig->IsSet()) << "still there for a waiter";
        EXPECT_EQ(sig->Wait(0), WAIT_OBJECT_0);
        EXPECT_FALSE(watch.IsSet());
        const HSIGNAL h = *sig;
        sig.reset();
        EXPECT_EQ(calls.load(), 2);
        EXPECT_TRUE(watch.IsSet());
        CSignalWatch late(h, nullptr);
        EXPECT_TRUE(late.IsSet()) << "a handle that is gone counts as set";
    }
    CSignalWatch none(nullptr, nullptr);
    EXPECT_FALSE(none.IsSet());
}

}  // namespace
