// Inside of the signals: the shared state behind an HSIGNAL and the handle table. Not for callers
// outside Kernwerk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Signal.h"

namespace Kernwerk {

// Hears when a signal is set or closed. Called with the signal's mutex held, so it must not touch
// that signal; it may lock mutexes that are never held while that signal's mutex is taken.
class SignalListener {
public:
    // dwResult is WAIT_OBJECT_0 + index or WAIT_ABANDONED_0 + index. Returns true when the listener
    // took the wake-up: an auto-reset signal is then consumed and no later listener hears of it.
    virtual bool OnSignal(DWORD dwResult) = 0;

protected:
    ~SignalListener() = default;
};

class SignalState : public std::enable_shared_from_this<SignalState> {
public:
    SignalState(bool bSet, bool bManualReset) : m_bSet(bSet), m_bManualReset(bManualReset), m_bSetMirror(bSet) {}

    bool Set();
    bool Reset();
    // Marks the signal destroyed and wakes every listener with WAIT_ABANDONED_0 + its index.
    void Close();

    // Lock-free peeks; exact only under m_mutex.
    bool IsSetNow() const { return m_bSetMirror.load(std::memory_order_acquire); }
    bool IsClosedNow() const { return m_bClosedMirror.load(std::memory_order_acquire); }
    bool IsManualReset() const { return m_bManualReset; }

    // Under m_mutex: takes a set signal (resets it when auto-reset). False when not set.
    bool TryConsumeLocked();

    void AddListener(SignalListener* pListener, DWORD dwIndex);
    void AddListenerLocked(SignalListener* pListener, DWORD dwIndex) { m_listeners.push_back({pListener, dwIndex}); }
    void RemoveListener(SignalListener* pListener);

    // The re-entrant lock that this signal carries (CSignalMutex, CSignalSimpleMutex). It is
    // independent of the set state.
    bool Lock(DWORD dwMilliseconds) { const DWORD r = LockWait(dwMilliseconds); return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0; }
    // WAIT_OBJECT_0, WAIT_ABANDONED_0 when the lock was taken over from a thread that ended while it
    // held it, WAIT_TIMEOUT, or WAIT_FAILED once the signal is closed.
    DWORD LockWait(DWORD dwMilliseconds);
    bool Unlock();
    bool IsLockedByCurrentThread();

    std::mutex m_mutex;

private:
    friend class LockWakeListener;
    friend struct HeldLocks;

    // Under m_mutex: makes the calling thread the owner; WAIT_ABANDONED_0 when the last owner ended
    // holding it.
    DWORD TakeLocked(std::thread::id me);
    // A thread that ends still holding the lock gives it up as abandoned.
    void AbandonLock(std::thread::id owner);
    struct Registration {
        SignalListener* pListener;
        DWORD dwIndex;
    };

    bool m_bSet;
    const bool m_bManualReset;
    bool m_bClosed = false;
    std::atomic<bool> m_bSetMirror;
    std::atomic<bool> m_bClosedMirror{false};
    std::vector<Registration> m_listeners;

    std::thread::id m_owner;
    unsigned m_nRecursion = 0;
    unsigned m_nLockWaiters = 0;
    bool m_bAbandoned = false;
    std::condition_variable m_lockCv;
};

typedef std::shared_ptr<SignalState> SignalStatePtr;

// Handle table. Ids are never reused, so a stale handle is always recognised as invalid.
HSIGNAL RegisterSignal(const SignalStatePtr& state);
SignalStatePtr LookupSignal(HSIGNAL hSignal);
void UnregisterSignal(HSIGNAL hSignal);

// The calling thread's service for cross-thread sends, as the UI layer installed it: a signal set
// while a send waits for this thread, and the function that serves such sends. False when the
// calling thread serves none. Long waits of a UI thread (locks, thread stops) use it so that a worker
// that waits for the UI thread cannot deadlock with it.
bool GetSentMessageService(SignalStatePtr& signal, std::function<void()>& serve);

DWORD WaitForStates(DWORD nCount, const SignalStatePtr* pStates, DWORD dwMilliseconds);

}  // namespace Kernwerk
