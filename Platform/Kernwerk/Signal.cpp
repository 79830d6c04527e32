/*
 * Connects handles to shared SignalState objects. A CSignal registers its state under a handle,
 * and the free functions look that handle up and hold a shared pointer during the call, so the
 * state outlives a CSignal destroyed meanwhile. The waits all end in WaitForStates, while
 * CSignalWatch attaches a listener instead of waiting.
 */
#include "Signal.h"

#include "SignalState.h"

using Kernwerk::LookupSignal;
using Kernwerk::SignalState;
using Kernwerk::SignalStatePtr;

CSignal::CSignal(BOOL bInitiallySet, BOOL bManualReset)
    : m_state(std::make_shared<SignalState>(bInitiallySet != FALSE, bManualReset != FALSE))
{
    m_hSignal = Kernwerk::RegisterSignal(m_state);
}

CSignal::~CSignal()
{
    // Unregistering comes first so that no new lookup finds the state; Close then ends the waits
    // already running.
    Kernwerk::UnregisterSignal(m_hSignal);
    m_state->Close();
}

BOOL CSignal::Set() { return m_state->Set() ? TRUE : FALSE; }

BOOL CSignal::Reset() { return m_state->Reset() ? TRUE : FALSE; }

BOOL CSignal::IsSet() const { return m_state->IsSetNow() ? TRUE : FALSE; }

DWORD CSignal::Wait(DWORD dwMilliseconds) const { return Kernwerk::WaitForStates(1, &m_state, dwMilliseconds); }

BOOL SetSignal(HSIGNAL hSignal)
{
    SignalStatePtr s = LookupSignal(hSignal);
    return s && s->Set() ? TRUE : FALSE;
}

BOOL ResetSignal(HSIGNAL hSignal)
{
    SignalStatePtr s = LookupSignal(hSignal);
    return s && s->Reset() ? TRUE : FALSE;
}

DWORD WaitForSingleSignal(HSIGNAL hSignal, DWORD dwMilliseconds)
{
    SignalStatePtr s = LookupSignal(hSignal);
    return Kernwerk::WaitForStates(1, &s, dwMilliseconds);
}

DWORD WaitForMultipleSignals(DWORD nCount, const HSIGNAL* pHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    if (nCount == 0 || !pHandles || bWaitAll) return WAIT_FAILED;
    constexpr DWORD kLocal = 8;
    SignalStatePtr local[kLocal];
    std::vector<SignalStatePtr> heap;
    SignalStatePtr* states = local;
    // Up to eight handles need no heap allocation. A handle that is not found leaves a null entry,
    // which keeps the indexes in line with pHandles.
    if (nCount > kLocal) {
        heap.resize(nCount);
        states = heap.data();
    }
    for (DWORD i = 0; i < nCount; ++i) states[i] = LookupSignal(pHandles[i]);
    return Kernwerk::WaitForStates(nCount, states, dwMilliseconds);
}

struct CSignalWatch::Impl final : public Kernwerk::SignalListener {
    bool OnSignal(DWORD) override
    {
        if (onSet) onSet();
        return false;  // only watches
    }
    SignalStatePtr state;
    std::function<void()> onSet;
    bool bGone = false;
};

CSignalWatch::CSignalWatch(HSIGNAL hSignal, std::function<void()> onSet) : m_pImpl(std::make_unique<Impl>())
{
    // Must be stored before AddListener, as another thread may set the signal right after that.
    m_pImpl->onSet = std::move(onSet);
    // Leaves state null and bGone false, so IsSet gives FALSE for a null handle.
    if (!hSignal) return;
    m_pImpl->state = LookupSignal(hSignal);
    if (m_pImpl->state) m_pImpl->state->AddListener(m_pImpl.get(), 0);
    else m_pImpl->bGone = true;
}

CSignalWatch::~CSignalWatch()
{
    // The state was given a plain pointer to the Impl, so it must be removed before the Impl is
    // freed.
    if (m_pImpl->state) m_pImpl->state->RemoveListener(m_pImpl.get());
}

BOOL CSignalWatch::IsSet() const
{
    const SignalState* s = m_pImpl->state.get();
    return m_pImpl->bGone || (s && (s->IsSetNow() || s->IsClosedNow())) ? TRUE : FALSE;
}
