/*
 * Checks that CReferenceCount loses no update when four threads use it, and that CSafeTickCount
 * advances in milliseconds.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Kernwerk.h"

namespace {

TEST(ReferenceCount, CountsUpAndDownAcrossThreads)
{
    CReferenceCount count;
    EXPECT_EQ(count.AddRef(), 1);
    EXPECT_EQ(count.AddRef(), 2);
    EXPECT_EQ(count.Release(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Each pair leaves the count unchanged, so the 1 from before must remain.
            for (int i = 0; i < 10000; ++i) {
                count.AddRef();
                count.Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(count.GetCount(), 1);
    count.Reset();
    EXPECT_EQ(static_cast<LONG>(count), 0);
}

TEST(SafeTickCount, CountsMillisecondsOfTheWait)
{
    const ULONGLONG t0 = CSafeTickCount::GetSafeTickCount();
    CSignal never;
    // Nothing sets this signal, so the wait lasts its full 25 ms.
    EXPECT_EQ(never.Wait(25), WAIT_TIMEOUT);
    const ULONGLONG t1 = CSafeTickCount::GetSafeTickCount();
    EXPECT_GE(t1 - t0, 25u);
    EXPECT_LT(t1 - t0, 60000u);
    EXPECT_GT(t0, 0u);
}

}  // namespace
