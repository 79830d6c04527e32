#include "ThreadStartStopper.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Convert.h"
#include "Resources.h"
#include "SignalState.h"

namespace {

// What the thread shares with its starter; it outlives the starter object when a routine deletes
// its own starter.
struct Control {
    CSignal exited{FALSE, TRUE};
    std::atomic<bool> running{true};
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::thread::id id;
};

}  // namespace

struct CThreadStartStopper::Impl {
    mutable std::mutex mutex;
    THREADSTARTSTOPPER_ROUTINE pfnRoutine = nullptr;
    LPVOID pData = nullptr;
    std::string strName;
    int nPriority = 0;
    std::thread thread;
    std::shared_ptr<Control> control;

    // With mutex held: joins a thread whose routine has returned. FALSE when it is the caller.
    BOOL JoinFinished()
    {
        if (!thread.joinable()) return TRUE;
        if (thread.get_id() == std::this_thread::get_id()) return FALSE;
        thread.join();
        return TRUE;
    }
};

namespace {

std::string ToUtf8(LPCTSTR psz) { return psz ? TextConv::ToUtf8(psz) : std::string(); }

// The kernel keeps 15 bytes of a thread name; cut before a UTF-8 sequence that would not fit.
std::string CutThreadName(const std::string& name)
{
    if (name.size() <= 15) return name;
    size_t n = 15;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

// Windows priority levels as nice values of the thread.
int NiceOf(int nPriority)
{
    if (nPriority >= 15) return -10;
    if (nPriority >= 2) return -5;
    if (nPriority == 1) return -2;
    if (nPriority == -1) return 2;
    if (nPriority <= -15) return 19;
    if (nPriority <= -2) return 5;
    return 0;
}

}  // namespace

CThreadStartStopper::CThreadStartStopper(THREADSTARTSTOPPER_ROUTINE pfnRoutine, LPVOID pData, LPCTSTR pszName,
                                         int nPriority)
    : m_stop(FALSE, TRUE), m_pImpl(new Impl)
{
    m_pImpl->pfnRoutine = pfnRoutine;
    m_pImpl->pData = pData;
    m_pImpl->strName = ToUtf8(pszName);
    m_pImpl->nPriority = nPriority;
}

CThreadStartStopper::~CThreadStartStopper()
{
    {
        std::lock_guard<std::mutex> lk(m_pImpl->mutex);
        m_stop.Set();
        if (m_pImpl->thread.joinable() && m_pImpl->thread.get_id() == std::this_thread::get_id())
            m_pImpl->thread.detach();  // the routine deletes its own starter; its control block lives on
    }
    StopThread(TRUE);
    delete m_pImpl;
}

BOOL CThreadStartStopper::StartThread(BOOL bResetStopSignal)
{
    Impl& r = *m_pImpl;
    std::lock_guard<std::mutex> lk(r.mutex);
    if (!r.pfnRoutine) return FALSE;
    if (r.control && r.control->running.load()) return FALSE;
    if (!r.JoinFinished()) return FALSE;
    if (bResetStopSignal) m_stop.Reset();

    auto control = std::make_shared<Control>();
    THREADSTARTSTOPPER_ROUTINE pfn = r.pfnRoutine;
    LPVOID pData = r.pData;
    std::string name = CutThreadName(r.strName);
    int nice = NiceOf(r.nPriority);
    // The thread loads its texts and images from the module that started it.
    const HINSTANCE resources = AfxGetResourceHandle();
    try {
        r.thread = std::thread([control, pfn, pData, name, nice, resources] {
            if (!name.empty()) pthread_setname_np(pthread_self(), name.c_str());
            AfxSetResourceHandle(resources);
            if (nice != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);  // refused: ignored
            DWORD code;
            try {
                code = pfn(pData);
            } catch (...) {
                code = static_cast<DWORD>(-1);  // no exception leaves a thread
            }
            control->exitCode.store(code);
            control->running.store(false);
            control->exited.Set();
        });
    } catch (const std::system_error&) {
        return FALSE;
    }
    control->id = r.thread.get_id();
    r.control = std::move(control);
    return TRUE;
}

BOOL CThreadStartStopper::StopThread(BOOL bWait)
{
    Impl& r = *m_pImpl;
    std::unique_lock<std::mutex> lk(r.mutex);
    m_stop.Set();
    if (!bWait) return TRUE;
    std::shared_ptr<Control> control = r.control;
    if (!control) return TRUE;
    if (control->id == std::this_thread::get_id()) return FALSE;
    lk.unlock();

    // The wait for the end serves cross-thread sends on a UI thread (see PoolThreadHooks.h).
    Kernwerk::SignalStatePtr states[2];
    states[0] = Kernwerk::LookupSignal(control->exited.GetHandle());
    std::function<void()> serve;
    const DWORD nCount = Kernwerk::GetSentMessageService(states[1], serve) ? 2 : 1;
    for (;;) {
        const DWORD dw = Kernwerk::WaitForStates(nCount, states, INFINITE);
        if (dw == WAIT_OBJECT_0 + 1) {
            states[1]->Reset();
            serve();
            continue;
        }
        if (dw == WAIT_ABANDONED_0 + 1) {
            states[1].reset();
            Kernwerk::WaitForStates(1, states, INFINITE);
        }
        break;
    }

    lk.lock();
    if (r.control == control) return r.JoinFinished();
    return TRUE;
}

BOOL CThreadStartStopper::IsThreadRunning() const
{
    std::lock_guard<std::mutex> lk(m_pImpl->mutex);
    return m_pImpl->control && m_pImpl->control->running.load() ? TRUE : FALSE;
}

DWORD CThreadStartStopper::GetExitCode() const
{
    std::lock_guard<std::mutex> lk(m_pImpl->mutex);
    return m_pImpl->control ? m_pImpl->control->exitCode.load() : 0;
}

void CThreadStartStopper::SetThreadFunction(THREADSTARTSTOPPER_ROUTINE pfnRoutine)
{
    std::lock_guard<std::mutex> lk(m_pImpl->mutex);
    m_pImpl->pfnRoutine = pfnRoutine;
}

void CThreadStartStopper::SetThreadData(LPVOID pData)
{
    std::lock_guard<std::mutex> lk(m_pImpl->mutex);
    m_pImpl->pData = pData;
}

void CThreadStartStopper::SetThreadName(LPCTSTR pszName)
{
    std::lock_guard<std::mutex> lk(m_pImpl->mutex);
    m_pImpl->strName = ToUtf8(pszName);
}

void CThreadStartStopper::SetThreadName(const char* pszName)
{
    std::lock_guard<std::mutex> lk(m_pImpl->mutex);
    m_pImpl->strName = pszName ? pszName : "";
}

void CThreadStartStopper::SetThreadPriority(int nPriority)
{
    std::lock_guard<std::mutex> lk(m_pImpl->mutex);
    m_pImpl->nPriority = nPriority;
}
