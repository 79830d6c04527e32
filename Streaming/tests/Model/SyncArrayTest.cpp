/*
 * Checks the bounds, growth, copying, locking and serialization of CSyncArray, using pointer
 * arrays except in the serialization test. Single-threaded tests compare sizes and elements after
 * each call, and a rejected call has to leave the array as it was. The threaded tests rely on each
 * array carrying its own lock, which the same thread may take again while holding it. Single calls
 * such as Add lock by themselves, but a sequence that must see one unchanged size needs a
 * CLocalAutoMutex around it.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "SyncArray.h"

namespace {
typedef CSyncArray<int*, int*> PtrArray;

// The exception arrives as a pointer, so it is caught that way and freed with its own Delete. Any
// other exception type passes through and fails the calling test.
template <typename F> bool ThrowsInvalidArg(F f)
{
    try {
        f();
    } catch (CInvalidArgException* e) {
        e->Delete();
        return true;
    }
    return false;
}

struct Probe : public PtrArray {
    INT_PTR Capacity() const { return m_nMaxSize; }
};
}  // namespace

TEST(SyncArray, GrowthStepFollowsTheCount)
{
    struct Row {
        int count;
        INT_PTR capacityAfterOneMore;
    };
    // The rows fit a step of an eighth of the count, held between 4 and 1024: 100 / 8 = 12 gives
    // 112, 16 / 8 = 2 is raised to 4 and gives 20, 10000 / 8 = 1250 is cut to 1024 and gives
    // 11024.
    for (Row r : {Row{100, 112}, Row{16, 20}, Row{10000, 11024}}) {
        Probe a;
        a.SetSize(r.count, 1, 0);
        // Capacity must equal the count here, or the next Add would fit into spare room and no
        // growth step would show.
        a.FreeExtra();
        ASSERT_EQ(a.Capacity(), r.count);
        a.Add(nullptr);
        EXPECT_EQ(a.Capacity(), r.capacityAfterOneMore) << r.count;
        EXPECT_EQ(a.GetSize(), r.count + 1);
    }
    Probe g;
    int x = 5;
    g.SetAtGrow(5, &x);
    EXPECT_EQ(g.GetSize(), 6);
    EXPECT_EQ(g.Capacity(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g[i], nullptr);
    EXPECT_EQ(g[5], &x);
    g.SetSize(2, 1, -1);
    EXPECT_EQ(g.Capacity(), 6);  // shrinking keeps the storage
    g.RemoveAll();
    EXPECT_EQ(g.Capacity(), 0);
    EXPECT_EQ(g.GetData(), nullptr);
}

TEST(SyncArray, InvalidArgumentsChangeNothing)
{
    PtrArray a;
    int v[3];
    for (int& i : v) a.Add(&i);
    EXPECT_EQ(PtrArray().GetUpperBound(), -1);
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.GetAt(-1); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.GetAt(3); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.SetAt(3, nullptr); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.SetAtGrow(-1, nullptr); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.InsertAt(0, nullptr, 0); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.InsertAt(-1, nullptr, 1); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.InsertAt(0, static_cast<PtrArray*>(nullptr)); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.RemoveAt(0, 4); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.RemoveAt(-1, 1); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.Append(a); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.Move(std::move(a)); }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a.SetSize(-1, 1, -1); }));
    // Removing zero elements at the index just past the end is allowed, and so is copying an array
    // onto itself.
    a.RemoveAt(3, 0);
    a.Copy(a);
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[2], &v[2]);

    // Inserting past the end fills the gap with nulls: size 3 and index 6 give nulls at 3 to 5,
    // the two copies at 6 and 7, and size 8.
    a.InsertAt(a.GetSize() + 3, &v[0], 2);
    ASSERT_EQ(a.GetSize(), 8);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(a[i], nullptr);
    EXPECT_EQ(a[6], &v[0]);
    EXPECT_EQ(a[7], &v[0]);
}

TEST(SyncArray, SubscriptTakesEveryIndexTypeAndNeverCutsOneDown)
{
    // Loops count with INT_PTR, size_t or int alike; an index beyond int's range must not wrap
    // around onto a valid element.
    PtrArray a;
    int v[3];
    for (int& i : v) a.Add(&i);
    const PtrArray& c = a;
    EXPECT_EQ(a[1], &v[1]);
    EXPECT_EQ(a[INT_PTR{2}], &v[2]);
    EXPECT_EQ(a[size_t{0}], &v[0]);
    EXPECT_EQ(a[short{1}], &v[1]);
    EXPECT_EQ(c[INT_PTR{1}], &v[1]);
    EXPECT_EQ(c[2u], &v[2]);
    for (INT_PTR i = 0; i < a.GetSize(); ++i) EXPECT_EQ(a[i], &v[i]);
    a[size_t{2}] = &v[0];
    EXPECT_EQ(a.GetAt(2), &v[0]);
    const INT_PTR wraps = (INT_PTR{1} << 32) + 1;  // would be 1 as an int
    EXPECT_TRUE(ThrowsInvalidArg([&] { a[wraps]; }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { c[wraps]; }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a[INT_PTR{-1}]; }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { a[SIZE_MAX]; }));
    EXPECT_TRUE(ThrowsInvalidArg([&] { c[size_t{3}]; }));
}

TEST(SyncArray, CopyMoveAndInsertArray)
{
    PtrArray a, b;
    int v[4];
    a.Add(&v[0]);
    a.Add(&v[1]);
    b.Add(&v[2]);
    b.Add(&v[3]);
    a.InsertAt(1, &b);
    ASSERT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a[0], &v[0]);
    EXPECT_EQ(a[1], &v[2]);
    EXPECT_EQ(a[2], &v[3]);
    EXPECT_EQ(a[3], &v[1]);
    // Append returns the index of the first appended element, which is the old size.
    EXPECT_EQ(a.Append(b), 4);
    EXPECT_EQ(a.GetSize(), 6);

    PtrArray c(a);
    EXPECT_EQ(c.GetSize(), 6);
    PtrArray d;
    d.Move(std::move(c));
    EXPECT_EQ(d.GetSize(), 6);
    EXPECT_EQ(c.GetSize(), 0);
    EXPECT_EQ(c.GetData(), nullptr);
    PtrArray e(std::move(d));
    EXPECT_EQ(e.GetSize(), 6);
    EXPECT_EQ(d.GetSize(), 0);
}

TEST(SyncArray, HeldLockBlocksOtherThreadsOnly)
{
    PtrArray a;
    CSignal started, added;
    // Declared outside the locked scope, so that the join comes after the lock is released;
    // joining inside would wait forever on the blocked Add.
    std::thread other;
    {
        CLocalAutoMutex hold(static_cast<const ICoreSyncObject*>(a), 0);
        a.Add(nullptr);  // same thread: no block
        other = std::thread([&] {
            started.Set();
            a.Add(nullptr);
            added.Set();
        });
        ASSERT_EQ(started.Wait(10000), WAIT_OBJECT_0);
        EXPECT_EQ(added.Wait(50), WAIT_TIMEOUT);
        EXPECT_EQ(a.GetSize(), 1);
    }
    EXPECT_EQ(added.Wait(10000), WAIT_OBJECT_0);
    other.join();
    EXPECT_EQ(a.GetSize(), 2);
}

TEST(SyncArray, ManyThreadsAddAndRemove)
{
    PtrArray a;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                a.Add(nullptr);
                if (i % 3 == 0) {
                    // The size test and the removal need one common lock, otherwise another thread
                    // could shrink the array in between and leave the index stale.
                    CLocalAutoMutex hold(static_cast<const ICoreSyncObject*>(a), 0);
                    if (a.GetSize() > 0) a.RemoveAt(a.GetSize() - 1, 1);
                }
            }
        });
    for (auto& t : threads) t.join();
    // i % 3 == 0 holds for 667 of the 2000 values (0, 3, ... 1998). Each thread adds before it
    // removes, so the array is never empty at the size check and no removal is skipped.
    EXPECT_EQ(a.GetSize(), 4 * (2000 - 667));
}

// The lock is made on first use: threads that meet a fresh array at once must all end up with the
// one lock, or their appends would race.
TEST(SyncArray, ThreadsMeetingAFreshArrayShareOneLock)
{
    for (int round = 0; round < 100; ++round) {
        PtrArray a;
        std::latch start(4);
        std::vector<HSIGNAL> handles(4);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int i = 0; i < 50; ++i) a.Add(nullptr);
                // Each thread writes only its own slot, so the vector needs no lock.
                handles[t] = a;
            });
        for (auto& t : threads) t.join();
        ASSERT_EQ(a.GetSize(), 200) << round;
        for (HSIGNAL h : handles) ASSERT_EQ(h, handles[0]) << round;
    }
}

TEST(SyncArray, SerializePlainValues)
{
    CSyncArray<DWORD, DWORD> a, b;
    a.Add(1);
    a.Add(0x01020304);
    CMemFile f;
    {
        // The storing archive must be destroyed before the length is read, because that flushes
        // its buffer into the file.
        CArchive ar(&f, CArchive::store);
        a.Serialize(ar);
    }
    // A short array stores its count in 2 bytes, followed by two values of 4 bytes each.
    EXPECT_EQ(f.GetLength(), 2u + 8u);
    f.SeekToBegin();
    CArchive ar(&f, CArchive::load);
    b.Serialize(ar);
    ASSERT_EQ(b.GetSize(), 2);
    EXPECT_EQ(b[1], 0x01020304u);
}

TEST(SyncArray, InsertArrayIntoItself)
{
    PtrArray a;
    int v[3];
    for (int& x : v) a.Add(&x);
    // The source must count as it was before the call: all three old elements go in at index 1,
    // between v[0] and v[1].
    a.InsertAt(1, &a);
    ASSERT_EQ(a.GetSize(), 6);
    const int* expected[] = {&v[0], &v[0], &v[1], &v[2], &v[1], &v[2]};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], expected[i]) << i;
}
