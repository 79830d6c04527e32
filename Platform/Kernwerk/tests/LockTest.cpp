#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "LocalAutoMutex.h"
#include "Signal.h"
#include "SignalState.h"
#include "TestEnv.h"
#include "Trace.h"
#include "SignalMutex.h"
#include "SignalSimpleMutex.h"
#include "SyncObjectException.h"

namespace {

BOOL TryLockFromOtherThread(const ICoreSyncObject& sync)
{
    BOOL bLocked = FALSE;
    std::thread([&] {
        bLocked = sync.Lock(0);
        if (bLocked) sync.Unlock();
    }).join();
    return bLocked;
}

// The holder takes the lock twice; another thread blocks until both levels are given back.
TEST(Lock, ReentrantForTheHolderWhileAnotherThreadWaits)
{
    CSignalMutex mutex;
    CSignal acquired;
    std::thread other;
    {
        CLocalAutoMutex outer(&mutex, 0);
        {
            CLocalAutoMutex inner(&mutex, 0);
            EXPECT_TRUE(mutex.IsLockedByCurrentThread());
            other = std::thread([&] {
                CLocalAutoMutex lock(&mutex, 0);
                acquired.Set();
            });
        }
        // One level given back: still held.
        EXPECT_TRUE(mutex.IsLockedByCurrentThread());
        EXPECT_FALSE(TryLockFromOtherThread(mutex));
        EXPECT_EQ(WaitForSingleSignal(acquired, 0), WAIT_TIMEOUT);
    }
    EXPECT_EQ(WaitForSingleSignal(acquired, 10000), WAIT_OBJECT_0);
    other.join();
    EXPECT_FALSE(mutex.IsLockedByCurrentThread());
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

// A simple mutex on the handle of a signal mutex (or of any signal) takes the very same lock.
TEST(Lock, SimpleMutexSharesTheLockOfItsSignal)
{
    CSignalMutex mutex;
    CSignalSimpleMutex simple(mutex.GetSignalHandle());
    ASSERT_TRUE(mutex.Lock());
    EXPECT_FALSE(TryLockFromOtherThread(simple));
    EXPECT_TRUE(simple.Lock());  // same thread: re-entrant across the two objects
    EXPECT_TRUE(simple.Unlock());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(TryLockFromOtherThread(simple));

    CSignal sig(FALSE, TRUE);
    CSignalSimpleMutex a(sig), b;
    EXPECT_TRUE(b.Attach(sig));
    ASSERT_TRUE(a.Lock());
    EXPECT_FALSE(TryLockFromOtherThread(b));
    EXPECT_TRUE(a.Unlock());
    EXPECT_EQ(b.Detach(), static_cast<HSIGNAL>(sig));
    EXPECT_FALSE(b.Lock());
}

TEST(Lock, UnlockByANonHolderFails)
{
    CSignalMutex mutex;
    EXPECT_FALSE(mutex.Unlock());
    ASSERT_TRUE(mutex.Lock());
    BOOL bOtherUnlocked = TRUE;
    std::thread([&] { bOtherUnlocked = mutex.Unlock(); }).join();
    EXPECT_FALSE(bOtherUnlocked);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock());
}

TEST(Lock, ScopedLockThatCannotBeTakenThrows)
{
    CSignalMutex mutex(FALSE, 20);
    CSignal held, release;
    std::thread holder([&] {
        mutex.Lock(INFINITE);
        held.Set();
        release.Wait(INFINITE);
        mutex.Unlock();
    });
    ASSERT_EQ(held.Wait(10000), WAIT_OBJECT_0);
    DWORD result = 0;
    try {
        CLocalAutoMutex lock(&mutex, 0);
    } catch (CSyncObjectException* e) {
        result = e->GetWaitResult();
        e->Delete();
    }
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_FALSE(mutex.Lock(5));
    release.Set();
    holder.join();

    // A lock whose signal is gone cannot be taken either.
    auto sig = std::make_unique<CSignal>();
    CSignalSimpleMutex orphan(*sig);
    sig.reset();
    result = 0;
    try {
        CLocalAutoMutex lock(&orphan, 0);
    } catch (CSyncObjectException* e) {
        result = e->GetWaitResult();
        e->Delete();
    }
    EXPECT_NE(result, 0u);
    // A null sync object holds nothing and does not throw.
    CLocalAutoMutex none(nullptr, 0);
    EXPECT_FALSE(none.IsLocked());
}

TEST(Lock, ScopedLockIsGivenBackWhenAnExceptionLeavesTheScope)
{
    CSignalMutex mutex;
    try {
        CLocalAutoMutex lock(&mutex, 0);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(mutex.IsLockedByCurrentThread());
    EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST(Lock, AttachGivesBackTheFormerLock)
{
    CSignalMutex first, second;
    CLocalAutoMutex lock(&first, 0);
    EXPECT_TRUE(first.IsLockedByCurrentThread());
    lock.Attach(&second, 0);
    EXPECT_FALSE(first.IsLockedByCurrentThread());
    EXPECT_TRUE(second.IsLockedByCurrentThread());
    lock.Unlock();
    EXPECT_FALSE(second.IsLockedByCurrentThread());
}

TEST(Lock, InitialOwner)
{
    CSignalMutex mutex(TRUE);
    EXPECT_TRUE(mutex.IsLockedByCurrentThread());
    EXPECT_FALSE(TryLockFromOtherThread(mutex));
    EXPECT_TRUE(mutex.Unlock());
}

// Many threads increment a plain counter under the lock, some of them re-entering it.
TEST(Lock, MutualExclusionUnderContention)
{
    CSignalMutex mutex;
    long counter = 0;
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                CLocalAutoMutex lock(&mutex, 0);
                if ((i + t) % 3 == 0) {
                    CLocalAutoMutex again(&mutex, 0);
                    ++counter;
                } else {
                    ++counter;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

// A lock whose owner thread ended is handed to the next taker as abandoned (traced), whether that
// one waits already or comes later, however often the owner had entered it.
TEST(Lock, LockOfAnEndedThreadIsGrantedAsAbandoned)
{
    TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().c_str());
    ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_FAILURE, u"Lock Test.log"));
    const std::string log = KernwerkGetLogFilePath();

    for (bool bWaiting : {false, true}) {
        SCOPED_TRACE(bWaiting ? "waiting already" : "locking later");
        CSignalMutex mutex;
        Kernwerk::SignalStatePtr lock = Kernwerk::LookupSignal(mutex.GetHandle());
        CSignal taken(FALSE, TRUE), end(FALSE, TRUE);
        std::thread owner([&] {
            mutex.Lock();
            mutex.Lock();
            taken.Set();
            end.Wait(10000);
        });  // ends holding it twice
        ASSERT_EQ(taken.Wait(10000), WAIT_OBJECT_0);
        DWORD dwResult = WAIT_FAILED;
        std::thread waiter;
        if (bWaiting) {
            waiter = std::thread([&] {
                dwResult = lock->LockWait(30000);
                if (dwResult == WAIT_ABANDONED_0) lock->Unlock();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            end.Set();
            owner.join();
            waiter.join();
        } else {
            end.Set();
            owner.join();
            dwResult = lock->LockWait(3000);
            if (dwResult == WAIT_ABANDONED_0) EXPECT_TRUE(mutex.Unlock());
        }
        EXPECT_EQ(dwResult, WAIT_ABANDONED_0);
        // Only the first taker hears of it; the lock is a plain lock again.
        EXPECT_EQ(lock->LockWait(0), WAIT_OBJECT_0);
        EXPECT_TRUE(mutex.Unlock());
        EXPECT_TRUE(TryLockFromOtherThread(mutex));
    }
    // Lock() of the class reports an abandoned lock as taken.
    CSignalMutex mutex;
    std::thread([&] { mutex.Lock(); }).join();
    EXPECT_TRUE(mutex.Lock(3000));
    EXPECT_TRUE(mutex.Unlock());

    KernwerkCloseTrace();
    KernwerkSetTraceLevel(0);
    const std::string text = ReadFile(log);
    size_t n = 0;
    for (size_t p = 0; (p = text.find("WAIT_ABANDONED", p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(n, 3u) << text;
}

// A thread that gave its locks back ends without leaving anything abandoned.
TEST(Lock, ThreadThatUnlockedLeavesNothingAbandoned)
{
    CSignalMutex a, b;
    std::thread([&] {
        a.Lock();
        b.Lock();
        a.Unlock();
        b.Unlock();
    }).join();
    Kernwerk::SignalStatePtr lock = Kernwerk::LookupSignal(a.GetHandle());
    EXPECT_EQ(lock->LockWait(0), WAIT_OBJECT_0);
    lock->Unlock();
}

}  // namespace

// The count the plug-in framework asks before a request that waits for the UI thread: every lock
// the thread holds counts once, however often it was taken, and only on the holding thread.
TEST(Lock, HeldLockCountFollowsTheCallingThreadsLocks)
{
    CSignalMutex plan;
    CSignalMutex list;
    CSignalSimpleMutex sameAsPlan(plan.GetSignalHandle());
    EXPECT_EQ(CoreGetThreadHeldLockCount(), 0u);
    {
        CLocalAutoMutex outer(&plan);
        EXPECT_EQ(CoreGetThreadHeldLockCount(), 1u);
        {
            CLocalAutoMutex again(&sameAsPlan);  // the same lock, taken again by its holder
            CLocalAutoMutex inner(&list);
            EXPECT_EQ(CoreGetThreadHeldLockCount(), 2u);
            DWORD other = 99;
            std::thread([&] { other = CoreGetThreadHeldLockCount(); }).join();
            EXPECT_EQ(other, 0u);
        }
        EXPECT_EQ(CoreGetThreadHeldLockCount(), 1u);
    }
    EXPECT_EQ(CoreGetThreadHeldLockCount(), 0u);
    EXPECT_FALSE(list.Unlock());  // a failed unlock changes nothing
    EXPECT_EQ(CoreGetThreadHeldLockCount(), 0u);
}
