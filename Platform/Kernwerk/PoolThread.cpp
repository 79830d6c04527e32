/*
 * Routes a thread's pumping waits to functions installed through SetHooks, or falls back to
 * waiting on the shut-down signal. The pumping calls first check that signal, then take their own
 * reference to the current hooks under the mutex and run the hook with the mutex released. Hooks
 * can thus be replaced or cleared while another thread is still inside one. The shared state sits
 * in one object created on first use.
 */
#include "PoolThread.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "PoolThreadHooks.h"
#include "SignalState.h"

namespace {

struct PoolThreadGlobals {
    CSignal shutdown{FALSE, TRUE};
    std::mutex mutex;
    // Replaced as a whole and never changed in place, so a reader's reference stays consistent
    // after the mutex is released.
    std::shared_ptr<const CPoolThreadHooks> hooks;
    std::atomic<bool> bSentService{false};  // lets contended lock waits skip the mutex
};

// Never destroyed: threads of other libraries may still pump while static objects go away.
PoolThreadGlobals& Globals()
{
    static PoolThreadGlobals* globals = new PoolThreadGlobals;
    return *globals;
}

std::shared_ptr<const CPoolThreadHooks> CurrentHooks()
{
    PoolThreadGlobals& g = Globals();
    std::lock_guard<std::mutex> lk(g.mutex);
    return g.hooks;
}

// The plain pumping wait: nothing to dispatch, so it waits for the shut-down signal.
BOOL PlainWait(DWORD dwMilliseconds, BOOL* pbPumped)
{
    if (pbPumped) *pbPumped = FALSE;
    // A time-out is the normal end and gives TRUE; any other result, such as the signal being set,
    // gives FALSE.
    return Globals().shutdown.Wait(dwMilliseconds) == WAIT_TIMEOUT ? TRUE : FALSE;
}

typedef std::function<BOOL(MSG*, DWORD, HWND, BOOL*)> PumpHook;

// The member pointer picks which hook to run, so the three public pumping calls share the
// shut-down check and the fallback. An empty hook falls back to the plain wait even when others
// are installed.
BOOL Pump(PumpHook CPoolThreadHooks::*member, MSG* pMsg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped)
{
    if (CPoolThread::IsAppShutdown()) {
        if (pbPumped) *pbPumped = FALSE;
        return FALSE;
    }
    std::shared_ptr<const CPoolThreadHooks> hooks = CurrentHooks();
    if (hooks && (*hooks).*member) {
        // Preset so the caller gets a defined value even if the hook doesn't write one.
        if (pbPumped) *pbPumped = FALSE;
        return ((*hooks).*member)(pMsg, dwMilliseconds, hWnd, pbPumped);
    }
    return PlainWait(dwMilliseconds, pbPumped);
}

}  // namespace

BOOL CPoolThread::WaitPumpMessage(MSG* pMsg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped)
{
    return Pump(&CPoolThreadHooks::waitPumpMessage, pMsg, dwMilliseconds, hWnd, pbPumped);
}

BOOL CPoolThread::PumpWindowMessages(MSG* pMsg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped)
{
    return Pump(&CPoolThreadHooks::pumpWindowMessages, pMsg, dwMilliseconds, hWnd, pbPumped);
}

BOOL CPoolThread::AppPumpThreadMessage(MSG* pMsg, DWORD dwMilliseconds, HWND hWnd, BOOL* pbPumped)
{
    return Pump(&CPoolThreadHooks::appPumpThreadMessage, pMsg, dwMilliseconds, hWnd, pbPumped);
}

BOOL CPoolThread::ModulePumpThreadOnIdle(AFX_MODULE_STATE* pModuleState, BOOL bIdle, LONG lCount, DWORD dwMilliseconds)
{
    if (IsAppShutdown()) return FALSE;
    std::shared_ptr<const CPoolThreadHooks> hooks = CurrentHooks();
    if (hooks && hooks->moduleOnIdle) return hooks->moduleOnIdle(pModuleState, bIdle, lCount, dwMilliseconds);
    return TRUE;
}

BOOL CPoolThread::UpdateGUI(DWORD dwMilliseconds, LONG lCount, BOOL bIdle)
{
    if (IsAppShutdown()) return FALSE;
    std::shared_ptr<const CPoolThreadHooks> hooks = CurrentHooks();
    if (hooks && hooks->updateGUI) return hooks->updateGUI(dwMilliseconds, lCount, bIdle);
    return TRUE;
}

BOOL CPoolThread::HasHooks() { return CurrentHooks() ? TRUE : FALSE; }

void CPoolThread::SetAppShutdown(BOOL bShutdown)
{
    if (bShutdown)
        Globals().shutdown.Set();
    else
        Globals().shutdown.Reset();
}

BOOL CPoolThread::IsAppShutdown() { return Globals().shutdown.IsSet(); }

HSIGNAL CPoolThread::GetSignalAppShutdown() { return Globals().shutdown.GetHandle(); }

void CPoolThread::SetHooks(const CPoolThreadHooks& hooks)
{
    auto copy = std::make_shared<const CPoolThreadHooks>(hooks);
    std::shared_ptr<const CPoolThreadHooks> old;  // destroyed outside the lock
    PoolThreadGlobals& g = Globals();
    // Declared after old, so it is destroyed first and the mutex is already free when the last
    // reference to the old hooks goes; destructors of captured objects may then call back in here.
    std::lock_guard<std::mutex> lk(g.mutex);
    g.bSentService.store(hooks.sentMessageSignal && hooks.serveSentMessages);
    old = std::move(g.hooks);
    g.hooks = std::move(copy);
}

void CPoolThread::ClearHooks()
{
    std::shared_ptr<const CPoolThreadHooks> old;  // destroyed outside the lock
    PoolThreadGlobals& g = Globals();
    std::lock_guard<std::mutex> lk(g.mutex);
    g.bSentService.store(false);
    // Moving leaves g.hooks null, which HasHooks and the waits read as no hooks.
    old = std::move(g.hooks);
}

bool Kernwerk::GetSentMessageService(SignalStatePtr& signal, std::function<void()>& serve)
{
    if (!Globals().bSentService.load()) return false;
    std::shared_ptr<const CPoolThreadHooks> hooks = CurrentHooks();
    // Checked again because the hooks can change between loading the flag and taking this
    // reference.
    if (!hooks || !hooks->sentMessageSignal || !hooks->serveSentMessages) return false;
    signal = LookupSignal(hooks->sentMessageSignal());
    if (!signal) return false;
    serve = hooks->serveSentMessages;
    return true;
}
