#include "SignalState.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "CoreSyncObject.h"
#include "HandleTable.h"
#include "Trace.h"

namespace Kernwerk {

namespace {

constexpr DWORD kPending = 0xFFFFFFFEu;

// One thread's wait for one or more signals.
class WaitBlock final : public SignalListener {
public:
    bool OnSignal(DWORD dwResult) override
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (m_dwResult != kPending) return false;
        m_dwResult = dwResult;
        m_cv.notify_one();
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    DWORD m_dwResult = kPending;
};


}  // namespace

// The locks the calling thread holds. When the thread ends with some still held, each is given up
// as abandoned, so the next waiter gets it instead of waiting for ever.
struct HeldLocks {
    struct Entry {
        SignalState* pState;
        std::weak_ptr<SignalState> state;
    };
    std::vector<Entry> entries;

    ~HeldLocks();
};

namespace {

thread_local HeldLocks t_heldLocks;
thread_local bool t_bHeldLocksGone = false;  // trivially destroyed, so still readable at thread exit

void RememberHeld(SignalState* pState)
{
    if (t_bHeldLocksGone) return;
    t_heldLocks.entries.push_back({pState, pState->weak_from_this()});
}

void ForgetHeld(SignalState* pState)
{
    if (t_bHeldLocksGone) return;
    auto& v = t_heldLocks.entries;
    for (size_t i = v.size(); i-- > 0;)
        if (v[i].pState == pState) {
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

}  // namespace

}  // namespace Kernwerk

DWORD CoreGetThreadHeldLockCount()
{
    if (Kernwerk::t_bHeldLocksGone) return 0;
    return static_cast<DWORD>(Kernwerk::t_heldLocks.entries.size());
}

namespace Kernwerk {

HeldLocks::~HeldLocks()
{
    t_bHeldLocksGone = true;
    const std::thread::id me = std::this_thread::get_id();
    for (Entry& e : entries)
        if (SignalStatePtr s = e.state.lock()) s->AbandonLock(me);
}

// Wakes a thread that waits for a lock when a cross-thread send arrives for it.
class LockWakeListener final : public SignalListener {
public:
    explicit LockWakeListener(SignalState* pTarget) : m_pTarget(pTarget) {}
    bool OnSignal(DWORD) override
    {
        { std::lock_guard<std::mutex> lk(m_pTarget->m_mutex); }
        m_pTarget->m_lockCv.notify_all();
        return false;
    }

private:
    SignalState* m_pTarget;
};

bool SignalState::Set()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_bClosed) return false;
    if (m_bManualReset) {
        m_bSet = true;
        m_bSetMirror.store(true, std::memory_order_release);
        for (const Registration& r : m_listeners) r.pListener->OnSignal(WAIT_OBJECT_0 + r.dwIndex);
        return true;
    }
    // Auto-reset: published before anyone is told, so a listener that only watches and re-checks
    // sees it set. The first waiter (in the order they came) that takes it clears it again; with
    // none it stays set.
    m_bSet = true;
    m_bSetMirror.store(true, std::memory_order_release);
    for (const Registration& r : m_listeners) {
        if (r.pListener->OnSignal(WAIT_OBJECT_0 + r.dwIndex)) {
            m_bSet = false;
            m_bSetMirror.store(false, std::memory_order_release);
            break;
        }
    }
    return true;
}

bool SignalState::Reset()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_bClosed) return false;
    m_bSet = false;
    m_bSetMirror.store(false, std::memory_order_release);
    return true;
}

void SignalState::Close()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_bClosed) return;
    m_bClosed = true;
    m_bClosedMirror.store(true, std::memory_order_release);
    for (const Registration& r : m_listeners) r.pListener->OnSignal(WAIT_ABANDONED_0 + r.dwIndex);
    m_lockCv.notify_all();
}

bool SignalState::TryConsumeLocked()
{
    if (!m_bSet) return false;
    if (!m_bManualReset) {
        m_bSet = false;
        m_bSetMirror.store(false, std::memory_order_release);
    }
    return true;
}

void SignalState::AddListener(SignalListener* pListener, DWORD dwIndex)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_listeners.push_back({pListener, dwIndex});
}

void SignalState::RemoveListener(SignalListener* pListener)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                     [pListener](const Registration& r) { return r.pListener == pListener; }),
                      m_listeners.end());
}

DWORD SignalState::TakeLocked(std::thread::id me)
{
    m_owner = me;
    m_nRecursion = 1;
    if (!m_bAbandoned) return WAIT_OBJECT_0;
    m_bAbandoned = false;
    return WAIT_ABANDONED_0;
}

void SignalState::AbandonLock(std::thread::id owner)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_nRecursion == 0 || m_owner != owner) return;
    m_nRecursion = 0;
    m_owner = std::thread::id();
    m_bAbandoned = true;
    if (m_nLockWaiters != 0) m_lockCv.notify_one();
}

namespace {

DWORD Taken(SignalState* pState, DWORD dwResult)
{
    RememberHeld(pState);
    if (dwResult == WAIT_ABANDONED_0)
        CTRACE(CTRACE_LEVEL_FAILURE, "CSignalMutex::Lock: WAIT_ABANDONED, the thread that held the lock ended without giving it back...");
    return dwResult;
}

}  // namespace

DWORD SignalState::LockWait(DWORD dwMilliseconds)
{
    const std::thread::id me = std::this_thread::get_id();
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        if (m_bClosed) return WAIT_FAILED;
        if (m_nRecursion != 0 && m_owner == me) {
            ++m_nRecursion;
            return WAIT_OBJECT_0;
        }
        if (m_nRecursion == 0) {
            const DWORD r = TakeLocked(me);
            lk.unlock();
            return Taken(this, r);
        }
        if (dwMilliseconds == 0) return WAIT_TIMEOUT;
    }

    // Contended. A UI thread keeps serving cross-thread sends meanwhile, so a holder that waits
    // for the UI thread can finish and give the lock back.
    SignalStatePtr sent;
    std::function<void()> serve;
    GetSentMessageService(sent, serve);
    LockWakeListener wake(this);
    if (sent) sent->AddListener(&wake, 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    DWORD dwResult = WAIT_TIMEOUT;
    std::unique_lock<std::mutex> lk(m_mutex);
    ++m_nLockWaiters;
    for (;;) {
        if (m_bClosed) {
            dwResult = WAIT_FAILED;
            break;
        }
        if (m_nRecursion == 0) {
            dwResult = TakeLocked(me);
            break;
        }
        if (sent && sent->IsSetNow()) {
            lk.unlock();
            sent->Reset();
            serve();
            lk.lock();
            continue;
        }
        if (dwMilliseconds == INFINITE) {
            m_lockCv.wait(lk);
        } else if (m_lockCv.wait_until(lk, deadline) == std::cv_status::timeout) {
            if (m_bClosed) dwResult = WAIT_FAILED;
            else if (m_nRecursion == 0) dwResult = TakeLocked(me);
            break;
        }
    }
    --m_nLockWaiters;
    lk.unlock();
    if (sent) sent->RemoveListener(&wake);
    if (dwResult == WAIT_OBJECT_0 || dwResult == WAIT_ABANDONED_0) return Taken(this, dwResult);
    return dwResult;
}

bool SignalState::Unlock()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_nRecursion == 0 || m_owner != std::this_thread::get_id()) return false;
    if (--m_nRecursion == 0) {
        m_owner = std::thread::id();
        if (m_nLockWaiters != 0) m_lockCv.notify_one();
        ForgetHeld(this);
    }
    return true;
}

bool SignalState::IsLockedByCurrentThread()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_nRecursion != 0 && m_owner == std::this_thread::get_id();
}

HSIGNAL RegisterSignal(const SignalStatePtr& state)
{
    return HandleTable::HandleOf<HSIGNAL>(HandleTable::Insert(HandleTable::Kind::Signal, state));
}

SignalStatePtr LookupSignal(HSIGNAL hSignal)
{
    if (!HandleTable::IsId(hSignal)) return nullptr;
    return HandleTable::GetAs<SignalState>(HandleTable::IdOf(hSignal), HandleTable::Kind::Signal);
}

SignalStatePtr UnregisterSignal(HSIGNAL hSignal)
{
    if (!HandleTable::IsId(hSignal)) return nullptr;
    return HandleTable::RemoveAs<SignalState>(HandleTable::IdOf(hSignal), HandleTable::Kind::Signal);
}

DWORD WaitForStates(DWORD nCount, const SignalStatePtr* pStates, DWORD dwMilliseconds)
{
    // A state that is null stands for an invalid handle.
    for (DWORD i = 0; i < nCount; ++i) {
        SignalState* s = pStates[i].get();
        if (!s) return WAIT_ABANDONED_0 + i;
        std::lock_guard<std::mutex> lk(s->m_mutex);
        if (s->IsClosedNow()) return WAIT_ABANDONED_0 + i;
        if (s->TryConsumeLocked()) return WAIT_OBJECT_0 + i;
    }
    if (dwMilliseconds == 0) return WAIT_TIMEOUT;

    WaitBlock wb;
    DWORD nRegistered = 0;
    for (DWORD i = 0; i < nCount; ++i) {
        SignalState* s = pStates[i].get();
        std::lock_guard<std::mutex> lk(s->m_mutex);
        if (s->IsClosedNow()) {
            wb.OnSignal(WAIT_ABANDONED_0 + i);
            break;
        }
        if (s->IsSetNow()) {
            // Set meanwhile: take it only when no earlier signal has already ended the wait.
            if (wb.OnSignal(WAIT_OBJECT_0 + i)) s->TryConsumeLocked();
            break;
        }
        s->AddListenerLocked(&wb, i);  // under the same lock as the test, so no Set is missed
        nRegistered = i + 1;
    }

    {
        std::unique_lock<std::mutex> lk(wb.m_mutex);
        auto fired = [&wb] { return wb.m_dwResult != kPending; };
        if (dwMilliseconds == INFINITE) {
            wb.m_cv.wait(lk, fired);
        } else if (!wb.m_cv.wait_for(lk, std::chrono::milliseconds(dwMilliseconds), fired)) {
            wb.m_dwResult = WAIT_TIMEOUT;  // from now on no signal can be consumed by this wait
        }
    }
    for (DWORD i = 0; i < nRegistered; ++i) pStates[i]->RemoveListener(&wb);
    return wb.m_dwResult;
}

}  // namespace Kernwerk
