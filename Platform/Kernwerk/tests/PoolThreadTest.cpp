/*
 * Checks the message pumps of the pool threads and the waits that must keep serving a UI thread.
 * Without a hook a pump is a plain wait that succeeds; an installed hook takes over and its result
 * is passed on; application shutdown makes the pumps fail. The second fixture plays a UI thread: a
 * worker raises one signal and waits for another, which is set by the hook that lock and thread
 * waits call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "PoolThreadHooks.h"
#include "SignalMutex.h"
#include "ThreadStartStopper.h"

namespace {

class PoolThread : public ::testing::Test {
protected:
    // Hooks and the shutdown state are static, so they would carry over into the next test. The
    // hooks also capture local variables of a test or the fixture itself, which are gone by then.
    void TearDown() override
    {
        CPoolThread::ClearHooks();
        CPoolThread::SetAppShutdown(FALSE);
    }
};

TEST_F(PoolThread, WithoutHooksThePumpsOnlyWait)
{
    BOOL bPumped = TRUE;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(CPoolThread::AppPumpThreadMessage(nullptr, 20, HWND_NULL, &bPumped));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
    EXPECT_FALSE(bPumped);
    EXPECT_TRUE(CPoolThread::PumpWindowMessages(nullptr, 1, HWND_NULL, &bPumped));
    EXPECT_TRUE(CPoolThread::ModulePumpThreadOnIdle(nullptr, TRUE, -1, 100));
    EXPECT_TRUE(CPoolThread::UpdateGUI(50, -1, TRUE));
}

TEST_F(PoolThread, ShutdownEndsAWaitAndEveryLaterOne)
{
    BOOL bResult = TRUE;
    // Nothing but the shutdown can end this endless wait. It does not matter whether the thread
    // gets there before or after SetAppShutdown, because the signal stays set.
    std::thread waiter([&] { bResult = CPoolThread::WaitPumpMessage(nullptr, INFINITE, HWND_NULL); });
    CPoolThread::SetAppShutdown(TRUE);
    waiter.join();
    EXPECT_FALSE(bResult);
    EXPECT_TRUE(CPoolThread::IsAppShutdown());
    EXPECT_EQ(WaitForSingleSignal(CPoolThread::GetSignalAppShutdown(), 0), WAIT_OBJECT_0);
    EXPECT_FALSE(CPoolThread::AppPumpThreadMessage(nullptr, 10, HWND_POSTTHREAD));
    EXPECT_FALSE(CPoolThread::ModulePumpThreadOnIdle(nullptr, TRUE, -1, DWORD(-1)));
    EXPECT_FALSE(CPoolThread::UpdateGUI(50, -1, TRUE));
}

TEST_F(PoolThread, InstalledHooksDoThePumping)
{
    std::atomic<int> calls{0};
    HWND seen = HWND_NULL;
    DWORD seenMs = 0;
    CPoolThreadHooks hooks;
    hooks.appPumpThreadMessage = [&](MSG*, DWORD ms, HWND hWnd, BOOL* pbPumped) {
        ++calls;
        seen = hWnd;
        seenMs = ms;
        if (pbPumped) *pbPumped = TRUE;
        return FALSE;  // e.g. the message loop ended
    };
    hooks.updateGUI = [&](DWORD, LONG lCount, BOOL) {
        ++calls;
        // Succeeds just for the count -1, which shows that the caller's argument reaches the hook.
        return lCount == -1 ? TRUE : FALSE;
    };
    CPoolThread::SetHooks(hooks);
    BOOL bPumped = FALSE;
    EXPECT_FALSE(CPoolThread::AppPumpThreadMessage(nullptr, 50, HWND_POSTTHREAD, &bPumped));
    EXPECT_TRUE(bPumped);
    EXPECT_EQ(seen, HWND_POSTTHREAD);
    EXPECT_EQ(seenMs, 50u);
    EXPECT_TRUE(CPoolThread::UpdateGUI(50, -1, TRUE));
    // Pumps without a hook keep the plain wait.
    EXPECT_TRUE(CPoolThread::WaitPumpMessage(nullptr, 1, HWND_NULL, &bPumped));
    EXPECT_FALSE(bPumped);
    // One call each for AppPumpThreadMessage and UpdateGUI; WaitPumpMessage has no hook and adds
    // none.
    EXPECT_EQ(calls.load(), 2);
    CPoolThread::ClearHooks();
    EXPECT_TRUE(CPoolThread::AppPumpThreadMessage(nullptr, 1, HWND_NULL));
    EXPECT_EQ(calls.load(), 2);
}

// A "UI thread" whose sends from other threads are served while it waits for a lock or a thread.
class SentMessages : public PoolThread {
protected:
    void SetUp() override
    {
        const std::thread::id ui = std::this_thread::get_id();
        CPoolThreadHooks hooks;
        // The thread that ran SetUp counts as the UI thread. Any other thread gets nullptr, so the
        // worker does not serve its own send.
        hooks.sentMessageSignal = [this, ui]() -> HSIGNAL {
            return std::this_thread::get_id() == ui ? m_sent.GetHandle() : nullptr;
        };
        hooks.serveSentMessages = [this] {
            ++m_served;
            m_answered.Set();
        };
        CPoolThread::SetHooks(hooks);
    }

    // What a worker does when it sends to the UI thread and waits for the answer.
    BOOL SendToUi()
    {
        m_sent.Set();
        // The limit of 10 seconds turns a deadlock into a failed test.
        return m_answered.Wait(10000) == WAIT_OBJECT_0;
    }

    CSignal m_sent{FALSE, TRUE};
    CSignal m_answered{FALSE, FALSE};
    std::atomic<int> m_served{0};
};

TEST_F(SentMessages, LockWaitServesTheHoldersSend)
{
    CSignalMutex mutex;
    CSignal locked;
    BOOL bAnswered = FALSE;
    std::thread worker([&] {
        mutex.Lock(INFINITE);
        locked.Set();
        bAnswered = SendToUi();  // holds the lock while it waits for the UI thread
        mutex.Unlock();
    });
    // Makes sure the worker owns the lock first, so that the Lock below really has to wait.
    ASSERT_EQ(locked.Wait(10000), WAIT_OBJECT_0);
    // The worker lets go of the lock after its send is answered, and the answer can come just from
    // this thread. If the wait did not serve the send, the worker would time out and bAnswered
    // would stay FALSE.
    EXPECT_TRUE(mutex.Lock(INFINITE));
    EXPECT_TRUE(mutex.Unlock());
    worker.join();
    EXPECT_TRUE(bAnswered);
    EXPECT_GE(m_served.load(), 1);
}

UINT SendThenEnd(LPVOID p)
{
    // The parameter must point to a std::function<BOOL()> that outlives the thread.
    auto* fixture = static_cast<std::function<BOOL()>*>(p);
    return (*fixture)() ? 1 : 0;
}

TEST_F(SentMessages, StopThreadServesTheThreadsSend)
{
    std::function<BOOL()> send = [this] { return SendToUi(); };
    CThreadStartStopper thread(SendThenEnd, &send, u"Sender", 0);
    ASSERT_TRUE(thread.StartThread(TRUE));
    EXPECT_TRUE(thread.StopThread(TRUE));
    // The exit code is 1 if the send was answered while StopThread was waiting, and 0 if it timed
    // out.
    EXPECT_EQ(thread.GetExitCode(), 1u);
}

}  // namespace
