#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "HandleReuse.h"
#include "Signal.h"

namespace {

// The index of the signal that another thread sets comes back, for every position and both kinds.
TEST(Signal, MultiWaitReturnsIndexOfSignalSetByAnotherThread)
{
    for (BOOL bManual : {FALSE, TRUE}) {
        for (DWORD target = 0; target < 4; ++target) {
            CSignal s0(FALSE, bManual), s1(FALSE, bManual), s2(FALSE, bManual), s3(FALSE, bManual);
            const HSIGNAL h[4] = {s0, s1, s2, s3};
            std::thread setter([&] { SetSignal(h[target]); });
            EXPECT_EQ(WaitForMultipleSignals(4, h, FALSE, INFINITE), WAIT_OBJECT_0 + target)
                << "manual " << bManual << " target " << target;
            setter.join();
            // Only the signal that ended the wait changed; an auto-reset one was consumed.
            for (DWORD i = 0; i < 4; ++i)
                EXPECT_EQ(WaitForSingleSignal(h[i], 0), i == target && bManual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        }
    }
}

TEST(Signal, LowestSetIndexWinsAndOnlyItIsConsumed)
{
    CSignal a(FALSE, FALSE), b(TRUE, FALSE), c(TRUE, FALSE);
    const HSIGNAL h[3] = {a, b, c};
    EXPECT_EQ(WaitForMultipleSignals(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_FALSE(b.IsSet());
    EXPECT_TRUE(c.IsSet());
    EXPECT_EQ(WaitForMultipleSignals(3, h, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleSignals(3, h, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Signal, TimeOutGives258AfterTheTime)
{
    CSignal a, b(FALSE, FALSE);
    const HSIGNAL h[2] = {a, b};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleSignals(2, h, FALSE, 30), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
    EXPECT_EQ(WaitForSingleSignal(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleSignal(a, 1), WAIT_TIMEOUT);
    // A signal set after a timed-out wait is still there for the next one.
    b.Set();
    EXPECT_EQ(WaitForSingleSignal(b, 0), WAIT_OBJECT_0);
}

TEST(Signal, ManualResetWakesEveryWaiterAndStaysSet)
{
    CSignal go(FALSE, TRUE);
    constexpr int kWaiters = 8;
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleSignal(go, INFINITE) == WAIT_OBJECT_0) ++woke;
        });
    go.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke.load(), kWaiters);
    EXPECT_EQ(WaitForSingleSignal(go, 0), WAIT_OBJECT_0);
    go.Reset();
    EXPECT_EQ(WaitForSingleSignal(go, 0), WAIT_TIMEOUT);
}

// Each Set of an auto-reset signal releases exactly one waiter: n Sets release n waiters and leave
// the signal unset, whatever the order in which waiters and Sets meet.
TEST(Signal, AutoResetReleasesExactlyOneWaiterPerSet)
{
    CSignal sig(FALSE, FALSE);
    CSignal progress(FALSE, FALSE);
    constexpr int kWaiters = 6;
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleSignal(sig, INFINITE) == WAIT_OBJECT_0) {
                ++woke;
                progress.Set();
            }
        });
    for (int i = 1; i <= kWaiters; ++i) {
        sig.Set();
        while (woke.load() < i) ASSERT_EQ(WaitForSingleSignal(progress, 10000), WAIT_OBJECT_0);
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke.load(), kWaiters);
    EXPECT_FALSE(sig.IsSet());
}

TEST(Signal, DestroyedSignalAbandonsTheWait)
{
    CSignal keep;
    auto gone = std::make_unique<CSignal>();
    const HSIGNAL h[2] = {keep, *gone};
    DWORD result = 0;
    std::thread waiter([&] { result = WaitForMultipleSignals(2, h, FALSE, INFINITE); });
    gone.reset();
    waiter.join();
    EXPECT_EQ(result, WAIT_ABANDONED_0 + 1);
    // The stale handle stays invalid.
    EXPECT_FALSE(SetSignal(h[1]));
    EXPECT_EQ(WaitForSingleSignal(h[1], 0), WAIT_ABANDONED_0);
}

TEST(Signal, BadHandlesAndArguments)
{
    CSignal a;
    const HSIGNAL withNull[2] = {a, nullptr};
    EXPECT_EQ(WaitForMultipleSignals(2, withNull, FALSE, 0), WAIT_ABANDONED_0 + 1);
    EXPECT_EQ(WaitForSingleSignal(nullptr, INFINITE), WAIT_ABANDONED_0);
    EXPECT_EQ(WaitForMultipleSignals(0, withNull, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleSignals(1, nullptr, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleSignals(1, withNull, TRUE, 0), WAIT_FAILED);
    EXPECT_FALSE(SetSignal(nullptr));
    EXPECT_FALSE(ResetSignal(nullptr));
    EXPECT_TRUE(SetSignal(a));
    EXPECT_TRUE(a.IsSet());
    EXPECT_TRUE(ResetSignal(a));
    EXPECT_FALSE(a.IsSet());
}

TEST(Signal, ManyHandlesInOneWait)
{
    std::vector<std::unique_ptr<CSignal>> sigs;
    std::vector<HSIGNAL> h;
    for (int i = 0; i < 40; ++i) {
        sigs.push_back(std::make_unique<CSignal>(FALSE, FALSE));
        h.push_back(*sigs.back());
    }
    std::thread setter([&] { sigs[33]->Set(); });
    EXPECT_EQ(WaitForMultipleSignals(static_cast<DWORD>(h.size()), h.data(), FALSE, INFINITE), WAIT_OBJECT_0 + 33);
    setter.join();
}

}  // namespace

TEST(Signal, ADestroyedSignalsHandleNeverReachesASignalMadeLater)
{
    HSIGNAL stale;
    {
        CSignal gone;
        stale = gone.GetHandle();
    }
    // Signals are made and destroyed until one takes the slot of the destroyed signal's handle.
    std::vector<std::unique_ptr<CSignal>> keep;
    const uint32_t live = HandleReuse::LiveInSlotOf(
        HandleReuse::Id(stale),
        [&] {
            keep.push_back(std::make_unique<CSignal>(FALSE, TRUE));
            return HandleReuse::Id(keep.back()->GetHandle());
        },
        [&](uint32_t) { keep.pop_back(); });
    ASSERT_NE(live, 0u);
    CSignal& fresh = *keep.back();
    ASSERT_NE(fresh.GetHandle(), stale);
    EXPECT_FALSE(SetSignal(stale));
    EXPECT_FALSE(fresh.IsSet());
    EXPECT_EQ(WaitForSingleSignal(stale, 0), WAIT_ABANDONED_0);
    const HSIGNAL both[] = {fresh.GetHandle(), stale};
    EXPECT_EQ(WaitForMultipleSignals(2, both, FALSE, 0), WAIT_ABANDONED_0 + 1u);
    EXPECT_TRUE(SetSignal(fresh.GetHandle()));
    EXPECT_FALSE(ResetSignal(stale));
    EXPECT_TRUE(fresh.IsSet());
}
