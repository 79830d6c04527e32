// Two threads copying two lists into each other (and comparing them) must never deadlock: every
// operation on two lists takes their locks in one order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "BouquetArray.h"
#include "ChannelArray.h"
#include "EPGArray.h"
#include "PIDArray.h"
#include "RecordInfoArray.h"

namespace {
constexpr int kIterations = 3000;

// Runs both loops at once. A deadlock leaves the threads blocked for good, so the process cannot
// end them: report and leave.
void RunCrosswise(const char* what, const std::function<void()>& one, const std::function<void()>& two)
{
    std::atomic<int> ready{0};
    auto loop = [&ready](const std::function<void()>& f) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < kIterations; ++i) f();
    };
    std::packaged_task<void()> t1([&] { loop(one); });
    std::packaged_task<void()> t2([&] { loop(two); });
    auto f1 = t1.get_future();
    auto f2 = t2.get_future();
    std::thread th1(std::move(t1)), th2(std::move(t2));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    if (f1.wait_until(limit) != std::future_status::ready || f2.wait_until(limit) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: %s\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    th1.join();
    th2.join();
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
