// CQanvisApp: the actions that the plug-ins ask for through IRemoteCall, the readers and writers of
// their parameter arrays, and the hand-over of window work to the UI thread.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "FrameWnd.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "NuvPluginView.h"
#include "PluginDisplayItems.h"
#include "PluginManager.h"
#include "Qanvis.h"
#include "QanvisMessages.h"
#include "Trace.h"
#include "UiThread.h"

namespace {
// An array of interface pointers marked as dispatch interfaces; never a parameter array.
constexpr USHORT kDispatchArray = 0x0400;

// The reader rules: an array of VARIANTs that locks, the element inside count and bounds, a copy of
// it in `value`. FALSE on any failed rule.
BOOL ReadElement(SAFEARRAY** ppParams, LONG nElement, CCoreComVariant& value)
{
    // A caller may pass no array at all, so both levels of the pointer are tested before anything
    // reads through them.
    if (!ppParams || !*ppParams) return FALSE;
    SAFEARRAY* psa = *ppParams;
    VARTYPE vt = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(psa, &vt)) || vt != VT_VARIANT) return FALSE;
    // The element type alone is not enough: an array whose feature flags mark it as holding
    // interface pointers or strings is refused too, and so is one with more than one dimension,
    // because a single index is used below.
    if ((psa->fFeatures & (kDispatchArray | FADF_UNKNOWN | FADF_BSTR)) || SafeArrayGetDim(psa) != 1) return FALSE;
    if (FAILED(SafeArrayLock(psa))) return FALSE;
    BOOL ok = FALSE;
    LONG lower = 0, upper = -1;
    // Both tests must pass: the index lies below the element count and also inside the array's
    // bounds. With 3 elements and a lower bound of 1 (bounds 1 to 3), index 0 fails the lower
    // bound and index 3 fails the count, so just 1 and 2 can be read. Parameter arrays are
    // expected to start at 0.
    if (nElement >= 0 && static_cast<ULONG>(nElement) < psa->rgsabound[0].cElements &&
        SUCCEEDED(SafeArrayGetLBound(psa, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(psa, 1, &upper)) &&
        nElement >= lower && nElement <= upper) {
        VARIANT v;
        VariantInit(&v);
        // SafeArrayGetElement makes a copy, so a string in v does not depend on the array. Attach
        // then passes that copy to `value`, which is why v is not cleared here and why callers may
        // destroy the array while they still use the value.
        if (SUCCEEDED(SafeArrayGetElement(psa, &nElement, &v))) {
            value.Attach(v);
            ok = TRUE;
        }
    }
    // Past the lock there is no early return; failures only leave ok FALSE, so the unlock runs on
    // each path. An array left locked could not be destroyed later.
    SafeArrayUnlock(psa);
    return ok;
}

// bLast marks the last input an action reads. Destroying the inputs at that point lets the Result
// functions start a new array that holds results alone. Nothing may be read from the array after a
// call with bLast TRUE.
void DestroyWhenLast(SAFEARRAY** ppParams, BOOL bLast)
{
    if (bLast) CCoreTools::DestroySafeArray(ppParams);
}

// A failed read or conversion returns before the destroy, whatever bLast says; the array is then
// still there for the end of RemoteExecute to destroy.
BOOL ArgInt(SAFEARRAY** ppParams, LONG nElement, int& value, BOOL bLast)
{
    CCoreComVariant v;
    if (!ReadElement(ppParams, nElement, v) || !v.GetInt(value)) return FALSE;
    DestroyWhenLast(ppParams, bLast);
    return TRUE;
}

// A NULL or empty text element reads as "none" (bNone TRUE).
BOOL ArgText(SAFEARRAY** ppParams, LONG nElement, CString& value, BOOL& bNone, BOOL bLast)
{
    CCoreComVariant v;
    if (!ReadElement(ppParams, nElement, v)) return FALSE;
    // Three forms count as "none": VT_EMPTY, VT_NULL and a VT_BSTR with a null pointer. A
    // zero-length string with a valid pointer takes the other branch and comes back as text with
    // bNone FALSE.
    if (v.vt == VT_EMPTY || v.vt == VT_NULL || (v.vt == VT_BSTR && !v.bstrVal)) {
        bNone = TRUE;
        value.Empty();
    } else {
        if (!v.GetString(value)) return FALSE;
        bNone = FALSE;
    }
    DestroyWhenLast(ppParams, bLast);
    return TRUE;
}

// Element 1 of at least two; the array is destroyed after it.
BOOL ArgVariant(SAFEARRAY** ppParams, CCoreComVariant& value)
{
    // The tests run left to right, so the count is asked only once ppParams is known to be
    // non-null. There is no bLast here: this must be the final read, after element 0 has been
    // taken with bLast FALSE.
    if (!ppParams || CCoreTools::GetSafeArrayParamCount(*ppParams) < 2 || !ReadElement(ppParams, 1, value))
        return FALSE;
    CCoreTools::DestroySafeArray(ppParams);
    return TRUE;
}

// Element 0 of at least one; the array is destroyed after it.
BOOL ArgDouble(SAFEARRAY** ppParams, double& value)
{
    CCoreComVariant v;
    if (!ppParams || CCoreTools::GetSafeArrayParamCount(*ppParams) < 1 || !ReadElement(ppParams, 0, v) ||
        !v.GetDouble(value))
        return FALSE;
    CCoreTools::DestroySafeArray(ppParams);
    return TRUE;
}

// Element 0: a recording request, a byte buffer of exactly its size.
BOOL ArgRequest(SAFEARRAY** ppParams, tagPIDINFO& value, BOOL bLast)
{
    if (!ppParams || !*ppParams ||
        !CCoreTools::GetBufferParamFromSafeArray(ppParams, 0, &value, sizeof(tagPIDINFO), TRUE, FALSE))
        return FALSE;
    // The request has been filled by now, so the array can go. PluginStopRecord passes FALSE
    // because it still has to read element 1.
    DestroyWhenLast(ppParams, bLast);
    return TRUE;
}

// Never destroys the array: the menu handle is element 0 of the Popup parameters and further
// elements are read after it.
BOOL ArgMenu(SAFEARRAY** ppParams, HMENU& value)
{
    CCoreComVariant v;
    return ReadElement(ppParams, 0, v) && v.GetHMENU(value);
}

// Like ArgMenu, leaves the array in place; the last integer that Popup reads destroys it.
BOOL ArgWindow(SAFEARRAY** ppParams, HWND& value)
{
    CCoreComVariant v;
    return ppParams && CCoreTools::GetSafeArrayParamCount(*ppParams) >= 2 && ReadElement(ppParams, 1, v) &&
           v.GetHWND(value);
}

// Appends one element, so the order of the Result calls fixes the position of each answer. The
// cast to LONG gives all integer answers the same variant type.
BOOL ResultInt(SAFEARRAY** ppParams, int value)
{
    return ppParams && CCoreTools::AddVariantParamToSafeArray(ppParams, CCoreComVariant(static_cast<LONG>(value)));
}

// A null text is stored as an empty string, so the element is present and the positions after it
// do not shift.
BOOL ResultText(SAFEARRAY** ppParams, LPCTSTR value)
{
    return ppParams && CCoreTools::AddVariantParamToSafeArray(ppParams, CCoreComVariant(value ? value : u""));
}

BOOL ResultDouble(SAFEARRAY** ppParams, double value)
{
    return ppParams && CCoreTools::AddVariantParamToSafeArray(ppParams, CCoreComVariant(value));
}

// Sends and posts to the frame answer 0 when it is gone.
LRESULT SendTo(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Waits until the window has handled the message. An answer of 0 can mean either no frame or a
    // handler that returned 0; callers that need to tell them apart add a separate flag, as
    // IsRecording does.
    return hWnd ? ::SendMessage(hWnd, message, wParam, lParam) : 0;
}

BOOL PostTo(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The null test matters: in Win32 a post to a null window goes to the calling thread's own
    // queue instead of failing.
    return hWnd ? ::PostMessage(hWnd, message, wParam, lParam) : FALSE;
}

}  // namespace

// A const at namespace scope has internal linkage by default in C++; this declaration gives the
// message number external linkage. The number is obtained at run time, so it cannot serve as a
// case label.
extern const UINT WM_UI_HANDOVER;
const UINT WM_UI_HANDOVER = RegisterWindowMessage(u"CQanvisApp::WM_UI_HANDOVER");

// --- the hand-over to the UI thread ---

struct CQanvisApp::UiHandOver {
    // Set before the record enters the map and run by OnUiHandOver alone, so it is not covered by
    // the lock below, which guards finished and result.
    std::function<LRESULT()> job;
    std::mutex lock;
    std::condition_variable done;
    // The condition the caller waits on. It makes a spurious wake-up harmless and covers a job
    // that ends before the wait has begun.
    bool finished = false;
    LRESULT result = 0;
};

// Runs the job on the UI thread and waits for its result. The record is stored in m_HandOvers
// under a new id, only the id is posted, and OnUiHandOver looks it up, runs it and signals. The
// answer is 0 when the program quits, hand-overs are closed, the post fails or the time runs out,
// so a job should use 0 for failure too.
LRESULT CQanvisApp::RunOnUiThread(std::function<LRESULT()> job, DWORD dwTimeoutMs)
{
    // On the UI thread the job runs directly. Waiting here would block the very message loop that
    // has to deliver it, until the timeout.
    if (AfxIsUiThread()) return job();
    if (m_bQuitting) return 0;
    // Shared between this caller, the map and the UI thread, so the record still exists if the UI
    // thread stores a result after the caller has stopped waiting.
    auto handOver = std::make_shared<UiHandOver>();
    handOver->job = std::move(job);
    WPARAM id = 0;
    {
        std::lock_guard<std::mutex> g(m_HandOverLock);
        // Tested under the same lock as the insert. CloseUiHandOvers sets the flag and empties the
        // map under that lock, so no record can slip in afterwards and be left unanswered.
        if (m_bHandOversClosed) return 0;
        // Each hand-over gets its own id, so a message that arrives late finds nothing in the map
        // instead of another caller's job.
        id = ++m_nNextHandOver;
        m_HandOvers[id] = handOver;
    }
    LRESULT result = 0;
    if (::PostAppThreadMessage(WM_UI_HANDOVER, id, 0)) {
        std::unique_lock<std::mutex> lk(handOver->lock);
        // The predicate is tested before sleeping, so a job that has already finished returns at
        // once. After a timeout finished is still false and the next line gives 0.
        handOver->done.wait_for(lk, std::chrono::milliseconds(dwTimeoutMs), [&] { return handOver->finished; });
        result = handOver->finished ? handOver->result : 0;
    }
    // Not taken in time: the UI thread finds no job under the id and does nothing.
    std::lock_guard<std::mutex> g(m_HandOverLock);
    // Does nothing when OnUiHandOver or CloseUiHandOvers has already taken the record; it matters
    // after a timeout or a failed post. The record's own lock was released with the block above,
    // so the two locks are never held together.
    m_HandOvers.erase(id);
    return result;
}

LRESULT CQanvisApp::OnUiHandOver(WPARAM wParam, LPARAM)
{
    std::shared_ptr<UiHandOver> handOver;
    {
        std::lock_guard<std::mutex> g(m_HandOverLock);
        auto it = m_HandOvers.find(wParam);
        if (it == m_HandOvers.end()) return 0;
        handOver = it->second;
        // Removing the record before the job starts means the job runs at most once and
        // CloseUiHandOvers can no longer answer for it.
        m_HandOvers.erase(it);
    }
    // Runs with neither lock held. The job of SetReceiverTypeAndNotifyPlugins takes m_HandOverLock
    // itself, and a std::mutex is not recursive, so holding it here would deadlock. While quitting
    // the job is skipped, but its caller is still answered with 0.
    const LRESULT result = m_bQuitting ? 0 : handOver->job();
    {
        // The flag changes under the lock the waiter uses; otherwise the signal could fall between
        // its test of finished and its sleep and be lost.
        std::lock_guard<std::mutex> lk(handOver->lock);
        handOver->result = result;
        handOver->finished = true;
    }
    handOver->done.notify_all();
    return 0;
}

// Every waiting hand-over answers 0 at once; later ones are refused.
void CQanvisApp::CloseUiHandOvers()
{
    std::map<WPARAM, std::shared_ptr<UiHandOver>> open;
    {
        std::lock_guard<std::mutex> g(m_HandOverLock);
        m_bHandOversClosed = TRUE;
        // The swap empties the map in one step, so the waiters are signalled without holding
        // m_HandOverLock, which each of them needs to leave RunOnUiThread.
        open.swap(m_HandOvers);
    }
    // Reaches only jobs that have not been taken. If job 4 is running and job 5 is still in the
    // map, 5 answers 0 now and 4 answers with its own result when it ends.
    for (auto& [id, handOver] : open) {
        {
            std::lock_guard<std::mutex> lk(handOver->lock);
            handOver->result = 0;
            handOver->finished = true;
        }
        handOver->done.notify_all();
    }
}

// --- helpers of the actions ---

HWND CQanvisApp::GetRemoteFrameWnd() const
{
    IQanvisMainFrame* frame = m_pMainFrame;
    CFrameWnd* wnd = frame ? frame->GetFrameWnd() : nullptr;
    // The frame counts only while it is also the application's main window; otherwise the actions
    // treat it as gone.
    if (!wnd || wnd != m_pMainWnd) return nullptr;
    const HWND hWnd = wnd->GetSafeHwnd();
    // A stored handle can outlive its window, so the window itself is asked for as well.
    return hWnd && ::IsWindow(hWnd) ? hWnd : nullptr;
}

BOOL CQanvisApp::SetReceiverTime(double dtTime)
{
    CLocalAutoMutex lock(&m_ReceiverTimeLock);
    // Times that agree to the second count as unchanged: the answer is TRUE, nothing is stored and
    // no message is posted, even without a frame.
    if (CCoreTools::DateCompareInSeconds(m_dtReceiverTime, dtTime) == 0) return TRUE;
    const HWND hFrame = GetRemoteFrameWnd();
    if (m_bQuitting || !hFrame) return FALSE;
    m_dtReceiverTime = dtTime;
    // Posted, not sent: the receiver time lock is still held here, and a send would make this
    // thread hold it until the frame had finished its handler. The message carries no time, only
    // the news that it changed.
    return PostTo(hFrame, QANVSNG_WM_CALLBACK_SET_TIME, 0, 0);
}

// Posts two messages in order: first the wake-up or standby level, then the same message with 0.
// If the first cannot be posted the second is not tried. The result tells whether both were
// queued, not whether they were handled.
int CQanvisApp::NotifyPowerStateChanged(BOOL bWakedUp)
{
    const HWND hFrame = GetRemoteFrameWnd();
    if (!hFrame) return 0;
    const BOOL first = PostTo(hFrame, WM_CALLBACK_POWERSTATE_CHANGED,
                              bWakedUp ? SETBASEPARAM_LEVEL_RECEIVER_WAKEUP : SETBASEPARAM_LEVEL_RECEIVER_STANDBY, 0);
    if (!first) return first;
    return PostTo(hFrame, WM_CALLBACK_POWERSTATE_CHANGED, 0, 0);
}

// Stores the new mode first, then reads mode, bouquets and, if asked, the channel from the
// receiver. A failed step gives 0 but does not bring the old mode back. The answer is also 0 when
// the mode is already set, the frame is gone or a change is running.
int CQanvisApp::SetReceiverMode(int nMode, BOOL bSave, BOOL bSyncChannel, BOOL bNotify)
{
    const int current = m_ReceiverSettings.GetReceiverMode();
    if (!GetRemoteFrameWnd() || nMode == current) return 0;
    // One change at a time; a second one while the first talks to the receiver is refused.
    if (m_ReceiverModeChangeCounter.GetCount() > 0) return 0;
    // Must be matched by the Release at the end. A return added in between would leave the count
    // above 0, and each later change would be refused.
    m_ReceiverModeChangeCounter.AddRef();
    SetReceiverModeSetting(nMode, bSave);
    // Refreshes the state of the child windows' commands for the new mode now, instead of at the
    // next idle time.
    if (CFrameWnd* wnd = m_pMainFrame->GetFrameWnd()) wnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, 1, 0, TRUE);
    int result = 0;
    // A quitting program asks the receiver nothing more: its lists are not read again.
    if (GetRemoteFrameWnd() && !CNHttpReader::ShouldAppQuit()) {
        // The steps build on each other: the first failure is traced and ends the chain, and the
        // result stays 0.
        if (!SyncReceiverMode()) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::SetReceiverMode::SyncReceiverMode failed...");
        } else if (!SyncReceiverBouquets()) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::SetReceiverMode::SyncReceiverBouquets failed...");
        } else {
            result = 1;
            if (bSyncChannel) {
                // Replaces the 1 set above, so with bSyncChannel a failed channel step makes the
                // whole call answer 0. The status line is still updated below with whatever
                // channel name is known.
                result = SyncReceiverCurrentChannel();
                if (!result)
                    CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::SetReceiverMode::SyncReceiverCurrentChannel failed...");
                CString name, id;
                if (m_pMainFrame && GetCurrentChannelNameAndID(name, id)) m_pMainFrame->SetStatusChannel(name);
            }
        }
    }
    // Does not depend on result: the mode setting has changed even if the receiver could not be
    // read, so the plug-ins are told either way. Only the exact value 1 asks for this.
    if (bNotify == 1 && m_pMainFrame) {
        m_pMainFrame->GetPluginManager().SetDisplayMode(nMode, 0);
        m_pMainFrame->GetPluginManager().SetBaseParam(BuildBaseParam(), 1, FALSE);
    }
    m_ReceiverModeChangeCounter.Release();
    return result;
}

// --- RemoteExecute ---

HRESULT STDMETHODCALLTYPE CQanvisApp::RemoteExecute(int nAction, SAFEARRAY** ppParams)
{
    // Called before the inputs are read, because the reads below destroy the array.
    if (m_RemoteObserver) m_RemoteObserver(nAction, ppParams);
    // Each known action names its failure text, reads its inputs with the last read destroying the
    // array, and then appends its results. A break before ok is set leads to the common failure
    // path after the switch.
    LPCTSTR failure = nullptr;
    BOOL ok = FALSE;
    switch (nAction) {
    case REMOTEACTION::PluginNotifyMsg: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::PluginNotifyMsg failed !!!";
        int code = 0;
        // The code is taken from element 1; element 0 is not looked at.
        if (!ArgInt(ppParams, 1, code, TRUE)) break;
        const HWND hFrame = GetRemoteFrameWnd();
        ok = ResultInt(ppParams, static_cast<int>(SendTo(hFrame, WM_PLUGIN_NOTIFY, code, 0)));
        break;
    }
    case REMOTEACTION::PluginEnableDisplayItem: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::PluginEnableDisplayItem failed !!!";
        int item = 0, value = 0, send = 0;
        CString text;
        BOOL none = TRUE;
        if (!ArgInt(ppParams, 0, item, FALSE) || !ArgInt(ppParams, 1, value, FALSE) ||
            !ArgText(ppParams, 2, text, none, FALSE) || !ArgInt(ppParams, 3, send, TRUE))
            break;
        const HWND hFrame = GetRemoteFrameWnd();
        int result = 0;
        if (!m_bQuitting && hFrame)
            result = CCoreTools::MessageDisplayIten(hFrame, static_cast<_tagDISPLAY_ITEM>(item), value,
                                                    none ? nullptr : static_cast<LPCTSTR>(text), send);
        ok = ResultInt(ppParams, result);
        break;
    }
    case REMOTEACTION::SetReceiverTime: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::SetReceiverTime failed !!!";
        double time = 0;
        if (!ArgDouble(ppParams, time)) break;
        ok = ResultInt(ppParams, SetReceiverTime(time));
        break;
    }
    case REMOTEACTION::GetReceiverTime:
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::GetReceiverTime failed !!!";
        // No inputs: the results go into a new array.
        if (!ppParams) break;
        CCoreTools::DestroySafeArray(ppParams);
        // Element 0 is the time and element 1 the success flag.
        ok = ResultDouble(ppParams, GetReceiverTime()) && ResultInt(ppParams, 1);
        break;
    case REMOTEACTION::LockCmdUI: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::LockCmdUI failed !!!";
        int lock = 0;
        if (!ArgInt(ppParams, 0, lock, TRUE)) break;
        // Only 1 locks; any other value releases. The locks are counted, so each one needs its own
        // release.
        if (lock == 1) m_CmdUILockCounter.AddRef();
        else m_CmdUILockCounter.Release();
        ok = ResultInt(ppParams, 1);
        break;
    }
    case REMOTEACTION::SetReceiverTypeAndNotifyPlugins: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::SetReceiverTypeAndNotifyPlugins failed !!!";
        int type = 0;
        if (!ArgInt(ppParams, 0, type, TRUE)) break;
        LRESULT result = 0;
        if (!CNHttpReader::ShouldAppQuit()) {
            // Settings, lists and the frame's reload belong to the UI thread.
            result = RunOnUiThread([&]() -> LRESULT {
                const HWND hFrame = GetRemoteFrameWnd();
                // Tested again because the frame may have gone, or the program begun to quit,
                // between the request and its turn on the UI thread.
                if (!hFrame || CNHttpReader::ShouldAppQuit()) return 0;
                m_ReceiverSettings.LoadSettings();
                m_HibernateSettings.LoadSettings();
                m_nBoxType = type;
                SetReceiverModeSetting(DisplayModeTV, FALSE);
                {
                    // m_HandOverLock also guards the selected channel, which
                    // SetCurrentSelectedChannel writes on its caller's thread. The inner block
                    // frees it before the send below, so the reload handler does not run under it.
                    std::lock_guard<std::mutex> g(m_HandOverLock);
                    m_strCurrentSelectedChannel.Empty();
                }
                m_strTVChannelID.Empty();
                m_strTVChannelName.Empty();
                m_strRadioChannelID.Empty();
                m_strRadioChannelName.Empty();
                m_strTVBouquetID.Empty();
                m_strRadioBouquetID.Empty();
                m_TVBouquets.RemoveAll();
                m_RadioBouquets.RemoveAll();
                // Sent last, so the frame reloads after the channels and bouquets of the previous
                // receiver have been cleared.
                return SendTo(hFrame, QANVSNG_WM_CALLBACK_RELOAD_PARAMS, 1, 0);
            });
        }
        ok = ResultInt(ppParams, static_cast<int>(result));
        break;
    }
    case REMOTEACTION::UpdateCmdUI: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::UpdateCmdUI failed !!!";
        int send = 0;
        if (!ArgInt(ppParams, 0, send, TRUE)) break;
        // While quitting the handle is null, so both the send and the post below answer 0.
        const HWND hFrame = CNHttpReader::ShouldAppQuit() ? nullptr : GetRemoteFrameWnd();
        // With send set, the answer is what the frame's handler returned; otherwise it says only
        // whether the message was queued.
        const LRESULT result = send ? SendTo(hFrame, WM_CALLBACK_UPDATE_CMD_UI, 0, 0)
                                    : static_cast<LRESULT>(PostTo(hFrame, WM_CALLBACK_UPDATE_CMD_UI, 0, 0));
        ok = ResultInt(ppParams, static_cast<int>(result));
        break;
    }
    case REMOTEACTION::ShutDown: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::ShutDown failed !!!";
        int kind = 0;
        if (!ArgInt(ppParams, 0, kind, TRUE)) break;
        // Saved before the shut-down message is posted, since the frame may act on that message as
        // soon as it is queued. The outcome of the save is reported only when there is no frame to
        // post to.
        const BOOL saved = SaveLiveWindowSettings();
        const HWND hFrame = GetRemoteFrameWnd();
        ok = ResultInt(ppParams, hFrame ? PostTo(hFrame, WM_CALLBACK_SHUTDOWN, kind, 0) : saved);
        break;
    }
    case REMOTEACTION::Popup: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::Popup failed !!!";
        HMENU hMenu = nullptr;
        HWND hOwner = nullptr;
        tagPOPUPRECORD record{};
        if (!ArgMenu(ppParams, hMenu) || !ArgWindow(ppParams, hOwner) || !ArgInt(ppParams, 2, record.bTrack, FALSE) ||
            !ArgInt(ppParams, 3, record.x, FALSE) || !ArgInt(ppParams, 4, record.y, FALSE) ||
            !ArgInt(ppParams, 5, record.nFlags, TRUE))
            break;
        record.hMenu = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hMenu));
        record.hOwner = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hOwner));
        // The record lives on this stack, so the message must be sent; a posted one could be
        // handled after the record is gone.
        ok = ResultInt(ppParams, static_cast<int>(SendTo(GetRemoteFrameWnd(), QANVISNG_WM_CALLBACK_DISPLAY_POPUP, 0,
                                                         reinterpret_cast<LPARAM>(&record))));
        break;
    }
    case REMOTEACTION::RebootReceiver:
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::RebootReceiver failed !!!";
        if (ppParams) CCoreTools::DestroySafeArray(ppParams);
        ok = ResultInt(ppParams, static_cast<int>(SendTo(GetRemoteFrameWnd(), QANVISNG_WM_CALLBACK_REBOOT, 0, 0)));
        break;
    case REMOTEACTION::IsRecording: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::IsRecording failed !!!";
        if (ppParams) CCoreTools::DestroySafeArray(ppParams);
        const BOOL frame = GetRemoteFrameWnd() != nullptr;
        CString title;
        if (frame) title = m_strRecordingTitle;
        // The third result separates "not recording" from "cannot tell": 0, an empty title and 1
        // mean that nothing is recorded, while the same with 0 at the end means there is no frame.
        ok = ResultInt(ppParams, frame ? m_bRecording : 0) && ResultText(ppParams, title) && ResultInt(ppParams, frame);
        break;
    }
    case REMOTEACTION::IsRecordingPreparing: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::IsRecordingPreparing failed !!!";
        if (ppParams) CCoreTools::DestroySafeArray(ppParams);
        const BOOL frame = GetRemoteFrameWnd() != nullptr;
        ok = ResultInt(ppParams, frame ? m_bRecordingPreparing : 0) && ResultInt(ppParams, frame);
        break;
    }
    case REMOTEACTION::IsDiplayItemEnabled: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::IsDiplayItemEnabled failed !!!";
        int item = 0;
        if (!ArgInt(ppParams, 0, item, TRUE)) break;
        // value is the state of the item and answered tells whether it was looked up. An item
        // other than the two below, or a missing frame, gives 0 and 0.
        int value = 0, answered = 0;
        if (GetRemoteFrameWnd()) {
            if (item == DISPLAY_ITEM_LIVE_TV) {
                CLocalAutoMutex lock(&m_LiveWindowLock);
                // The live picture counts as on only if the window exists and grabbing is
                // signalled; the lock keeps both tests on the same window.
                value = m_pMiniTV && m_sigGrabbing.IsSet();
                answered = 1;
            } else if (item == DISPLAY_ITEM_BUSY) {
                value = m_pMainFrame->GetBusyCounter().GetCount() > 0;
                answered = 1;
            }
        }
        ok = ResultInt(ppParams, value) && ResultInt(ppParams, answered);
        break;
    }
    case REMOTEACTION::PluginReloadParams: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::PluginReloadParams failed !!!";
        int level = 0, flag = 0;
        if (!ArgInt(ppParams, 0, level, FALSE) || !ArgInt(ppParams, 1, flag, TRUE)) break;
        const HWND hFrame = GetRemoteFrameWnd();
        LRESULT answer = 0;
        if (hFrame) {
            // A long reload must not count as a dead receiver.
            CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 0, nullptr, FALSE);
            // The send returns only after the reload is done, so the watchdog is switched on again
            // no earlier than that.
            answer = SendTo(hFrame, QANVSNG_WM_CALLBACK_RELOAD_PARAMS, level, flag);
            CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 1, nullptr, TRUE);
        }
        ok = ResultInt(ppParams, static_cast<int>(answer));
        break;
    }
    case REMOTEACTION::SetRecordingIsPending: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::PluginReloadParams failed !!!";
        int pending = 0;
        CString notice;
        BOOL none = TRUE;
        if (!ArgInt(ppParams, 0, pending, FALSE) || !ArgText(ppParams, 1, notice, none, TRUE)) break;
        // The send waits for the frame, so the notice stays ours on every path, also when the
        // frame goes before it handles it.
        ok = ResultInt(ppParams, static_cast<int>(SendTo(GetRemoteFrameWnd(), QANVISNG_WM_CALLBACK_PENDING, pending,
                                                         none ? 0 : reinterpret_cast<LPARAM>(&notice))));
        break;
    }
    case REMOTEACTION::PluginStopRecord: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::PluginStopRecord failed !!!";
        auto request = std::make_unique<tagPIDINFO>();
        int wait = 0;
        // The request is read with FALSE so that element 1 is still there; the second read then
        // destroys the array.
        if (!ArgRequest(ppParams, *request, FALSE) || !ArgInt(ppParams, 1, wait, TRUE)) break;
        ok = ResultInt(ppParams, PluginStopRecord(request.get(), wait == 1));
        break;
    }
    case REMOTEACTION::PluginStartRecord: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::PluginStartRecord failed !!!";
        auto request = std::make_unique<tagPIDINFO>();
        if (!ArgRequest(ppParams, *request, TRUE)) break;
        ok = ResultInt(ppParams, PluginStartRecord(request.get()));
        break;
    }
    case REMOTEACTION::SetReceiverMode: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::PluginStopRecord failed !!!";
        int mode = 0, save = 0, sync = 0, notify = 0;
        if (!ArgInt(ppParams, 0, mode, FALSE) || !ArgInt(ppParams, 1, save, FALSE) ||
            !ArgInt(ppParams, 2, sync, FALSE) || !ArgInt(ppParams, 3, notify, TRUE))
            break;
        // Settings, the block and the windows belong to the UI thread.
        const LRESULT result =
            RunOnUiThread([&] { return static_cast<LRESULT>(SetReceiverMode(mode, save, sync, notify)); });
        ok = ResultInt(ppParams, static_cast<int>(result));
        break;
    }
    case REMOTEACTION::SetCurrentSelectedChannel: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::SetCurrentSelectedChannel failed !!!";
        CString id;
        BOOL none = TRUE;
        int mode = 0;
        if (!ArgText(ppParams, 0, id, none, FALSE) || !ArgInt(ppParams, 1, mode, TRUE)) break;
        // Without an id the earlier selection stays as it was and the answer is 0. Otherwise id
        // and mode change under one lock, so a reader that takes it sees a matching pair.
        if (!none) {
            std::lock_guard<std::mutex> g(m_HandOverLock);
            m_strCurrentSelectedChannel = id;
            m_nCurrentSelectedChannelMode = mode;
        }
        ok = ResultInt(ppParams, none ? 0 : 1);
        break;
    }
    case REMOTEACTION::SetContentItemChanged: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::SetContentItemChanged failed !!!";
        CString id;
        BOOL none = TRUE;
        int mode = 0;
        if (!ArgText(ppParams, 0, id, none, FALSE) || !ArgInt(ppParams, 1, mode, TRUE)) break;
        LRESULT result = 0;
        if (!none) {
            {
                // Released before the hand-over below. Held across it, this thread would wait for
                // the UI thread while a job needing the same lock waited for this one.
                std::lock_guard<std::recursive_mutex> lock(m_BaseParamLock);
                m_strContentItemID = id;
                m_nContentItemUpdateMode = mode;
            }
            // The broadcast reaches the plug-ins' windows: on the UI thread.
            result = RunOnUiThread([&]() -> LRESULT {
                if (!GetRemoteFrameWnd()) return 0;
                m_pMainFrame->GetPluginManager().SetBaseParam(BuildBaseParam(), 4096, TRUE);
                return 1;
            });
        }
        ok = ResultInt(ppParams, static_cast<int>(result));
        break;
    }
    case REMOTEACTION::SetApplicationProperty: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::SetApplicationProperty failed !!!";
        int property = 0;
        CCoreComVariant value;
        if (!ArgInt(ppParams, 0, property, FALSE) || !ArgVariant(ppParams, value)) break;
        int result = 0;
        // Property 1 is the only one known; others change nothing and answer 0, yet the call
        // itself still returns S_OK.
        if (property == 1) {
            // Only a VT_BOOL holding VARIANT_TRUE sets the flag. Any other type or value clears
            // it, an integer 1 included, and the answer is 1 in both cases.
            m_bRecording = (value.vt == VT_BOOL && value.boolVal == VARIANT_TRUE) ? 1 : 0;
            result = 1;
        }
        ok = ResultInt(ppParams, result);
        break;
    }
    case REMOTEACTION::SetReceiverWakedUp: {
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::SetReceiverWakedUp failed !!!";
        int woken = 0;
        if (!ArgInt(ppParams, 0, woken, TRUE)) break;
        int result = 0;
        // A repeated state answers 0 and posts nothing, so the frame hears of changes only.
        if (woken != m_bReceiverWakedUp) {
            m_bReceiverWakedUp = woken;
            result = NotifyPowerStateChanged(woken);
        }
        ok = ResultInt(ppParams, result);
        break;
    }
    case REMOTEACTION::SetReceiverShutDown:
        failure = u"CQanvisApp::RemoteExecute: REMOTEACTION::SetReceiverShutDown failed !!!";
        if (ppParams) CCoreTools::DestroySafeArray(ppParams);
        // The flags are cleared before the messages are posted, so the frame finds the new state
        // when it handles them. Unlike SetReceiverWakedUp, this notifies even if the receiver was
        // already marked as asleep.
        m_bReceiverWakedUp = FALSE;
        m_bReceiverConnected = FALSE;
        m_bSubChannelsExist = FALSE;
        ok = ResultInt(ppParams, NotifyPowerStateChanged(FALSE));
        break;
    default:
        CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::RemoteExecute: unknown action %d", nAction);
        if (ppParams) CCoreTools::DestroySafeArray(ppParams);
        // Unlike the E_FAIL below, this tells the plug-in that the action number is not known
        // here.
        return E_NOINTERFACE;
    }
    // S_OK means that the inputs were read and the results stored. Whether the action had any
    // effect is told by the result elements.
    if (ok) return S_OK;
    // Removes unread inputs or a half-built result array, so a failed call leaves no elements that
    // could be taken for an answer.
    if (ppParams) CCoreTools::DestroySafeArray(ppParams);
    CTRACE(CTRACE_LEVEL_FAILURE, failure);
    return E_FAIL;
}
