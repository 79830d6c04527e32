// Two threads copying two lists into each other (and comparing them) must never deadlock: every
// operation on two lists takes their locks in one order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "BouquetArray.h"
#include "ChannelArray.h"
#include "EPGArray.h"
#include "PIDArray.h"
#include "RecordInfoArray.h"

namespace {
using Clock = std::chrono::steady_clock;

// Runs both operations over and over on two threads for a second. A wrong lock order deadlocks
// within that time (the old order did so after a few thousand to a few hundred thousand rounds);
// no progress for ten seconds is taken as the deadlock, and as the blocked threads cannot be
// ended, the process reports it and leaves.
void RunCrosswise(const char* what, const std::function<void()>& one, const std::function<void()>& two)
{
    std::atomic<int> ready{0}, finished{0};
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    auto loop = [&](const std::function<void()>& f) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        while (!stop.load()) {
            f();
            ++rounds;
        }
        ++finished;
    };
    std::thread th1(loop, std::cref(one)), th2(loop, std::cref(two));
    const Clock::time_point end = Clock::now() + std::chrono::seconds(1);
    long seen = -1;
    Clock::time_point lastProgress = Clock::now();
    while (finished.load() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Clock::time_point now = Clock::now();
        if (now >= end) stop = true;
        const long r = rounds.load();
        if (r != seen) {
            seen = r;
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::seconds(10)) {
            std::fprintf(stderr, "deadlock: %s after %ld rounds\n", what, r);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    th1.join();
    th2.join();
    EXPECT_GT(rounds.load(), 0) << what;
}

template <class ARRAY, class ELEMENT> void Fill(ARRAY& a, int n)
{
    for (int i = 0; i < n; ++i) a.Add(new ELEMENT());
}

template <class T> struct ArrayCase;
template <> struct ArrayCase<CEPGArray> { typedef CEPG Element; };
template <> struct ArrayCase<CBouquetArray> { typedef CBouquet Element; };
template <> struct ArrayCase<CChannelArray> { typedef CChannel Element; };
template <> struct ArrayCase<CPIDArray> { typedef CPID Element; };
template <> struct ArrayCase<CRecordInfoArray> { typedef CRecordInfo Element; };

template <class T> class ArrayLockOrder : public ::testing::Test {};
typedef ::testing::Types<CEPGArray, CBouquetArray, CChannelArray, CPIDArray, CRecordInfoArray> OwningArrays;
TYPED_TEST_SUITE(ArrayLockOrder, OwningArrays);
}  // namespace

TYPED_TEST(ArrayLockOrder, CopyBothWaysOnTwoThreads)
{
    typedef typename ArrayCase<TypeParam>::Element Element;
    TypeParam a, b;
    Fill<TypeParam, Element>(a, 3);
    Fill<TypeParam, Element>(b, 2);
    RunCrosswise("a = b against b = a", [&] { a = b; }, [&] { b = a; });
    EXPECT_EQ(a.GetSize(), b.GetSize());
}

TEST(ArrayLockOrderEPG, AssignAgainstCompare)
{
    CEPGArray a, b;
    Fill<CEPGArray, CEPG>(a, 3);
    Fill<CEPGArray, CEPG>(b, 3);
    RunCrosswise("a = b against a == b", [&] { a = b; }, [&] { (void)(a == b); });
    RunCrosswise("a = b against b == a", [&] { a = b; }, [&] { (void)(b == a); });
    EXPECT_TRUE(a == b);
}

TEST(ArrayLockOrderSync, TemplateCopiesBothWays)
{
    typedef CSyncArray<int*, int*> PtrArray;
    PtrArray a, b;
    int v[3];
    for (int& x : v) a.Add(&x);
    b.Add(&v[0]);
    RunCrosswise("Copy both ways", [&] { a.Copy(b); }, [&] { b.Copy(a); });
    RunCrosswise("InsertAt against Append", [&] {
        a.InsertAt(0, &b);
        a.SetSize(3, 1, -1);
    }, [&] {
        a.Append(b);
        a.SetSize(3, 1, -1);
    });
}
