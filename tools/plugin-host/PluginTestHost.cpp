/*
 * Plays the main program for plug-ins under test: it loads them, hands them parameter blocks built
 * from its own state, and answers the requests they send back through RemoteExecute. A request's
 * inputs are read from a SAFEARRAY, which is destroyed and then refilled with the results. Three
 * mutexes divide the state: m_stateLock for receiver and frame, m_logLock for the request log and
 * popup menu, m_recordLock for the recording handshake. A waiting recording request blocks in
 * HandOver until a signal, a timeout or the destructor ends it. Broadcasts caused by requests go
 * to the UI thread after the locks are released.
 */
#include "PluginTestHost.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ComModuleLoader.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "DisplayItem.h"
#include "HandleTable.h"
#include "Menu.h"
#include "NHttpReader.h"
#include "NuvFormViewPanel.h"
#include "NuvPluginView.h"
#include "OleDateTime.h"
#include "Trace.h"
#include "UiThread.h"
#include "Wnd.h"

namespace {

struct ActionInfo {
    int number;
    const char16_t* name;
    const char16_t* failure;  // several actions share a failure text, as the program has it
};

// A failure text need not name its own action: a failed PluginStartRecord or SetReceiverMode is
// traced as PluginStopRecord. The request log uses the name column instead, so it tells them
// apart.
const ActionInfo kActions[] = {
    {PluginNotifyMsg, u"PluginNotifyMsg", u"PluginNotifyMsg"},
    {PluginEnableDisplayItem, u"PluginEnableDisplayItem", u"PluginEnableDisplayItem"},
    {SetReceiverTime, u"SetReceiverTime", u"SetReceiverTime"},
    {GetReceiverTime, u"GetReceiverTime", u"GetReceiverTime"},
    {LockCmdUI, u"LockCmdUI", u"LockCmdUI"},
    {UpdateCmdUI, u"UpdateCmdUI", u"UpdateCmdUI"},
    {Popup, u"Popup", u"Popup"},
    {SetReceiverTypeAndNotifyPlugins, u"SetReceiverTypeAndNotifyPlugins", u"SetReceiverTypeAndNotifyPlugins"},
    {RebootReceiver, u"RebootReceiver", u"RebootReceiver"},
    {IsRecording, u"IsRecording", u"IsRecording"},
    {IsRecordingPreparing, u"IsRecordingPreparing", u"IsRecordingPreparing"},
    {IsDiplayItemEnabled, u"IsDiplayItemEnabled", u"IsDiplayItemEnabled"},
    {PluginReloadParams, u"PluginReloadParams", u"PluginReloadParams"},
    {SetRecordingIsPending, u"SetRecordingIsPending", u"PluginReloadParams"},
    {PluginStopRecord, u"PluginStopRecord", u"PluginStopRecord"},
    {PluginStartRecord, u"PluginStartRecord", u"PluginStopRecord"},
    {SetReceiverMode, u"SetReceiverMode", u"PluginStopRecord"},
    {ShutDown, u"ShutDown", u"ShutDown"},
    {SetCurrentSelectedChannel, u"SetCurrentSelectedChannel", u"SetCurrentSelectedChannel"},
    {SetContentItemChanged, u"SetContentItemChanged", u"SetContentItemChanged"},
    {SetApplicationProperty, u"SetApplicationProperty", u"SetApplicationProperty"},
    {SetReceiverWakedUp, u"SetReceiverWakedUp", u"SetReceiverWakedUp"},
    {SetReceiverShutDown, u"SetReceiverShutDown", u"SetReceiverShutDown"},
};

// Returns nullptr for a number not in the table, which RemoteExecute answers with E_NOINTERFACE
// before it reads any input.
const ActionInfo* FindAction(int number)
{
    for (const ActionInfo& a : kActions)
        if (a.number == number) return &a;
    return nullptr;
}

// Reads a fixed character field that may lack a terminator. The bound N comes from the array type:
// a field of 4 holding "ABCD" gives four characters, and one holding "AB" and a zero gives two.
template <size_t N> CString FixedText(const WCHAR (&text)[N])
{
    size_t n = 0;
    while (n < N && text[n]) ++n;
    return CString(text, static_cast<int>(n));
}

// The inputs of one action, read at their elements. The read marked last destroys the array, as
// do the VARIANT and double readers always; any failed read fails the action.
class Inputs {
public:
    // Keeps the caller's pointer slot and not the array, because destroying the inputs and
    // building the results both work through that slot.
    explicit Inputs(SAFEARRAY** pp) : m_pp(pp) {}

    // On failure the array is left alone, even for the last input; RemoteExecute's common failure
    // path destroys it. The other readers follow the same rule.
    bool Int(LONG index, int& value, bool last)
    {
        CCoreComVariant v;
        if (!Element(index, v) || !v.GetInt(value)) return false;
        Done(last);
        return true;
    }
    // A text, or none (a NULL BSTR or VT_NULL).
    bool Text(LONG index, CString& value, bool& none, bool last)
    {
        CCoreComVariant v;
        if (!Element(index, v)) return false;
        // A missing text still counts as a successful read: none is set and value keeps what the
        // caller put there. An empty but present text goes through GetString, so the two stay
        // distinguishable.
        none = v.vt == VT_NULL || (v.vt == VT_BSTR && !v.bstrVal);
        if (!none && !v.GetString(value)) return false;
        Done(last);
        return true;
    }
    bool Variant(CCoreComVariant& value)
    {
        if (!Element(1, value)) return false;
        Done(true);
        return true;
    }
    bool Double(double& value)
    {
        CCoreComVariant v;
        if (!Element(0, v) || !v.GetDouble(value)) return false;
        Done(true);
        return true;
    }
    // Has no last flag and does not destroy the array, since further inputs follow. In Popup the
    // final Int read does that; Window works the same way.
    bool Menu(HMENU& value)
    {
        CCoreComVariant v;
        return Element(0, v) && v.GetHMENU(value);
    }
    bool Window(HWND& value)
    {
        CCoreComVariant v;
        return Element(1, v) && v.GetHWND(value);
    }
    bool Record(tagPIDINFO& record, bool last)
    {
        if (!m_pp || !*m_pp ||
            !CCoreTools::GetBufferParamFromSafeArray(m_pp, 0, &record, sizeof(tagPIDINFO), TRUE, FALSE))
            return false;
        Done(last);
        return true;
    }

private:
    bool Element(LONG index, CCoreComVariant& out)
    {
        if (!m_pp || !*m_pp) return false;
        const LONG count = CCoreTools::GetSafeArrayParamCount(*m_pp);  // -1: no 1-D VARIANT array from 0
        // A count of -1 makes the second test true for each index, so an array of the wrong shape
        // fails here without an element being read.
        if (index < 0 || index >= count) return false;
        VARIANT v;
        if (!CCoreTools::GetVariantParamFromSafeArray(m_pp, index, v)) return false;
        out.Attach(v);
        return true;
    }
    void Done(bool last)
    {
        if (last) CCoreTools::DestroySafeArray(m_pp);
    }
    SAFEARRAY** m_pp;
};

// A null slot makes the put fail. An action without inputs, such as RebootReceiver, can therefore
// have logged and run its effect and still end in E_FAIL because its result had nowhere to go.
bool PutInt(SAFEARRAY** pp, int value)
{
    return pp && CCoreTools::AddVariantParamToSafeArray(pp, CCoreComVariant(static_cast<LONG>(value)));
}
bool PutDouble(SAFEARRAY** pp, double value)
{
    return pp && CCoreTools::AddVariantParamToSafeArray(pp, CCoreComVariant(value));
}
bool PutText(SAFEARRAY** pp, const CString& value)
{
    return pp && CCoreTools::AddVariantParamToSafeArray(pp, CCoreComVariant(static_cast<LPCTSTR>(value)));
}

// Keeps a missing text apart from an empty one in the log: NULL without quotes against "".
CString Quoted(const CString& text, bool none) { return none ? CString(u"NULL") : u"\"" + text + u"\""; }
CString Number(int value)
{
    CString s;
    s.Format(u"%d", value);
    return s;
}
CString Number(double value)
{
    char buffer[64];
    // 17 significant digits identify a double exactly, so two different times never look equal in
    // the log; 0.1 is written as 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return CString(buffer);
}
CString Handle(const char16_t* kind, const void* handle)
{
    CString s;
    // Logs the number from the handle table, not the address of the object.
    s.Format(u"%s %u", kind, HandleTable::IdOf(handle));
    return s;
}
CString Describe(const tagPIDINFO& r)
{
    return u"record(\"" + FixedText(r.szTitle) + u"\", \"" + FixedText(r.szChannelName) + u"\")";
}
CString Describe(const VARIANT& v)
{
    CString s;
    // VARIANT_TRUE is -1, so a true value is logged as "bool -1".
    if (v.vt == VT_BOOL) s.Format(u"bool %d", static_cast<int>(v.boolVal));
    else s.Format(u"variant %d", static_cast<int>(v.vt));
    return s;
}
CString Join(std::initializer_list<CString> parts)
{
    CString s;
    for (const CString& p : parts) {
        // The comma depends on the text gathered so far, so leading empty parts leave no separator
        // behind.
        if (!s.IsEmpty()) s += u", ";
        s += p;
    }
    return s;
}

// The same second of the same day: what the status bar would show anyway.
bool SameSecond(double a, double b)
{
    // Calendar fields are compared because the raw doubles are too fine: half a second is about
    // 0.0000058 of a day, so two values can differ and still fall in the same second.
    const COleDateTime x(a), y(b);
    return x.GetYear() == y.GetYear() && x.GetMonth() == y.GetMonth() && x.GetDay() == y.GetDay() &&
           x.GetHour() == y.GetHour() && x.GetMinute() == y.GetMinute() && x.GetSecond() == y.GetSecond();
}

// Runs work sent from other threads on the UI thread.
constexpr UINT WM_HOST_RUN = WM_USER + 0x52;
// lParam is the address of a std::function that belongs to the sender. It stays valid only because
// RunOnUiThread uses SendMessage, which returns after the handler has run; a posted message could
// find it gone.
class CRunRelayWnd : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_HOST_RUN) return CWnd::WindowProc(message, wParam, lParam);
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 1;
    }
};

constexpr DWORD kLoopbackIP = 0x7F000001;

}  // namespace

CPluginTestHost::CPluginTestHost()
{
    // Plug-ins find the host through this id, which BuildBaseParam puts into pRemoteCall. The cast
    // matters: the registered address must be that of the IRemoteCall base, which can differ from
    // the address of the whole object.
    m_remoteCallId = HandleTable::Register(static_cast<IRemoteCall*>(this), HandleTable::Kind::HostInterface);
}

CPluginTestHost::~CPluginTestHost()
{
    // The plug-ins are released first, while the relay window and the registered id still exist,
    // because their shutdown can send requests back to the host.
    ReleasePlugins();
    if (m_relay) m_relay->DestroyWindow();
    HandleTable::Release(m_remoteCallId, HandleTable::Kind::HostInterface);
    std::unique_lock<std::mutex> lock(m_recordLock);
    m_closing = true;
    // Setting m_aborted wakes a request blocked in HandOver, and m_closing makes its answer 0 even
    // if a start was signalled. Requests that reach HandOver later return at once.
    m_aborted = true;
    m_recordChanged.notify_all();
    // Running requests still use the members, so the object waits for the count to reach 0. The
    // wait is limited: after 30 seconds it traces the number still running and goes on.
    if (!m_recordChanged.wait_for(lock, std::chrono::seconds(30), [this] { return m_inFlight == 0; }))
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginTestHost: %d requests still running at the end", m_inFlight);
}

// Hands out the IRemoteCall pointer for both accepted ids and adds a reference for it. The out
// pointer is cleared before the id is tested, so a refused id leaves null there.
HRESULT CPluginTestHost::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualGUID(riid, IID_IRemoteCall) && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *ppv = static_cast<IRemoteCall*>(this);
    AddRef();
    return S_OK;
}

ULONG CPluginTestHost::AddRef() { return ++m_refs; }
// Reaching 0 deletes nothing. The host's lifetime belongs to whoever created it, and a plug-in's
// last Release does not end it.
ULONG CPluginTestHost::Release() { return --m_refs; }

void CPluginTestHost::Log(int nAction, const CString& text)
{
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CPluginTestHost::RemoteExecute: %s", static_cast<LPCTSTR>(text));
    const PluginHostRequest request{nAction, text};
    std::function<void(const PluginHostRequest&)> handler;
    {
        std::lock_guard<std::mutex> lock(m_logLock);
        m_requests.push_back(request);
        // The handler is copied and then called without the lock, so it may itself read the log or
        // replace the handler. In return, a call already under way can still run the old handler
        // after SetRequestHandler has returned.
        handler = m_requestHandler;
    }
    if (handler) handler(request);
}

void CPluginTestHost::SetRequestHandler(std::function<void(const PluginHostRequest&)> handler)
{
    std::lock_guard<std::mutex> lock(m_logLock);
    m_requestHandler = std::move(handler);
}

std::vector<PluginHostRequest> CPluginTestHost::GetRequests() const
{
    std::lock_guard<std::mutex> lock(m_logLock);
    return m_requests;
}

std::vector<PluginHostMenuItem> CPluginTestHost::GetLastPopupMenu() const
{
    std::lock_guard<std::mutex> lock(m_logLock);
    return m_lastPopupMenu;
}

void CPluginTestHost::ClearRequests()
{
    std::lock_guard<std::mutex> lock(m_logLock);
    m_requests.clear();
}

// Without a frame the answer is 0. With one it is the value set through SetAnswer for this action,
// or 1 if none was set. It takes m_stateLock, which is not recursive, so callers must ask before
// they lock the state themselves.
int CPluginTestHost::FrameAnswer(int nAction) const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (!m_frame) return 0;
    const auto it = m_answers.find(nAction);
    return it == m_answers.end() ? 1 : it->second;
}

// Each known action follows one course: read the inputs, log the call, apply the effect, queue the
// results, append them to the array. If an input cannot be read, nothing is logged for the call
// itself and no effect runs. A refused request can still return S_OK, because the refusal is
// carried as a result value; E_FAIL means that inputs or results could not be transferred.
HRESULT CPluginTestHost::RemoteExecute(int nAction, SAFEARRAY** ppParams)
{
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        // Counted before anything else, so the destructor knows of a request that has not yet
        // reached its action.
        ++m_inFlight;
    }
    // Notified under the lock: the destructor may end the object as soon as it sees 0.
    struct Leave {
        // Doing this in a destructor covers each return path, including the early one for an
        // unknown action.
        CPluginTestHost* host;
        ~Leave()
        {
            std::lock_guard<std::mutex> lock(host->m_recordLock);
            --host->m_inFlight;
            host->m_recordChanged.notify_all();
        }
    } leave{this};
    const ActionInfo* info = FindAction(nAction);
    if (!info) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginTestHost::RemoteExecute: unknown action %d", nAction);
        Log(nAction, u"unknown action " + Number(nAction));
        if (ppParams) CCoreTools::DestroySafeArray(ppParams);
        return E_NOINTERFACE;
    }
    const CString name(info->name);
    Inputs in(ppParams);
    bool ok = true;
    // Results in order; appended once the effect ran.
    std::vector<std::function<bool()>> results;
    // The closures run after the switch, when the locals of the case are gone, so they must
    // capture values and not references.
    auto resultInt = [&results, ppParams](int v) { results.push_back([ppParams, v] { return PutInt(ppParams, v); }); };

    switch (nAction) {
    case PluginNotifyMsg: {
        int unused = 0, code = 0;
        // The reads must keep this order: && stops at the first failure, and the read marked true
        // destroys the array, so nothing can be read after it.
        ok = in.Int(0, unused, false) && in.Int(1, code, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Join({Number(unused), Number(code)}) + u")");
        resultInt(FrameAnswer(nAction));
        break;
    }
    case PluginEnableDisplayItem: {
        int item = 0, value = 0, send = 0;
        CString text;
        bool none = false;
        ok =
            in.Int(0, item, false) && in.Int(1, value, false) && in.Text(2, text, none, false) && in.Int(3, send, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Join({Number(item), Number(value), Quoted(text, none), Number(send)}) + u")");
        // The program keeps the preparing state the plug-ins set and answers it back.
        if (item == DISPLAY_ITEM_RECORDING_PREPARING) {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // Later answers to IsRecordingPreparing come from this flag. Without a frame the call
            // is still logged but the flag stays as it was.
            if (m_frame) m_preparing = value != 0;
        }
        resultInt(FrameAnswer(nAction));
        break;
    }
    case ::SetReceiverTime: {
        double date = 0;
        ok = in.Double(date);
        if (!ok) break;
        Log(nAction, name + u"(" + Number(date) + u")");
        // A time within the second already shown counts as success and changes nothing, even
        // without a frame. A different time is stored and answered with 1 when there is a frame,
        // and refused with 0 otherwise.
        int result = 1;
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            if (!SameSecond(ReceiverTimeLocked(), date)) {
                if (m_frame) {
                    m_receiverTime = date;
                    // A time that was set stands still: a clock started by RunReceiverClock stops
                    // here.
                    m_clockRunsSince.reset();
                }
                result = m_frame ? 1 : 0;
            }
        }
        resultInt(result);
        break;
    }
    case ::GetReceiverTime: {
        Log(nAction, name + u"()");
        // The time is taken once, before the results are written. The reply is the time first and
        // then a 1.
        const double date = CPluginTestHost::GetReceiverTime();
        results.push_back([ppParams, date] { return PutDouble(ppParams, date); });
        resultInt(1);
        break;
    }
    case LockCmdUI: {
        int lockIt = 0;
        ok = in.Int(0, lockIt, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Number(lockIt) + u")");
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // Only the value 1 adds a lock; any other value removes one. The count has no floor:
            // an unlock without a lock before it gives -1.
            m_cmdUILock += lockIt == 1 ? 1 : -1;
        }
        resultInt(1);
        break;
    }
    case UpdateCmdUI:
    case SetReceiverTypeAndNotifyPlugins:
    case ShutDown:
    case SetReceiverWakedUp: {
        int value = 0;
        ok = in.Int(0, value, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Number(value) + u")");
        // Asked before the lock below, because FrameAnswer takes the same mutex. The branches then
        // replace the answer where the state decides it.
        int result = FrameAnswer(nAction);
        WORD level = 0;
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            if (nAction == SetReceiverTypeAndNotifyPlugins && m_frame) {
                m_receiverType = value;
                // Another receiver type makes the old mode and channel meaningless, so both are
                // reset before the plug-ins get the new block.
                m_receiverMode = 0;
                m_selectedChannel.Empty();
                level = SETBASEPARAM_LEVEL_ONLY;
            } else if (nAction == ShutDown && !m_frame) {
                result = 1;  // the live-window settings were saved
            } else if (nAction == SetReceiverWakedUp) {
                const BOOL woken = value ? TRUE : FALSE;
                // Reporting the state already held gives 0 and no broadcast. If the receiver is
                // awake, value 1 gives 0, while value 0 stores the change, broadcasts the standby
                // level and gives the frame's answer.
                if (woken == m_receiverWakedUp) result = 0;
                else level = woken ? SETBASEPARAM_LEVEL_RECEIVER_WAKEUP : SETBASEPARAM_LEVEL_RECEIVER_STANDBY;
                m_receiverWakedUp = woken;
            }
        }
        // Level 0 means nothing to tell. The broadcast waits until the state lock is free, since
        // BuildBaseParam takes it again and a plug-in may send new requests from its handler.
        if (level) RunOnUiThread([this, level] { BroadcastLevel(level); });
        resultInt(result);
        break;
    }
    case Popup: {
        HMENU menu = nullptr;
        HWND window = nullptr;
        int track = 0, x = 0, y = 0, extra = 0;
        ok = in.Menu(menu) && in.Window(window) && in.Int(2, track, false) && in.Int(3, x, false) &&
             in.Int(4, y, false) && in.Int(5, extra, true);
        if (!ok) break;
        if (menu) {
            // Read while the plug-in still holds the menu: it is destroyed after the request.
            std::vector<PluginHostMenuItem> items;
            const int count = GetMenuItemCount(menu);
            for (int i = 0; i < count; ++i) {
                const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
                // A separator has no command, so it is listed with id 0.
                const UINT id = (state & MF_SEPARATOR) ? 0u : GetMenuItemID(menu, i);
                items.push_back({id, GetMenuItemText(menu, i), state});
            }
            std::lock_guard<std::mutex> lock(m_logLock);
            // The lock ends with this block, before Log takes the same mutex. Without a menu the
            // items of the previous popup remain.
            m_lastPopupMenu = std::move(items);
        }
        Log(nAction, name + u"(" +
                         Join({Handle(u"menu", menu), Handle(u"window", window), Number(track), Number(x), Number(y),
                               Number(extra)}) +
                         u")");
        resultInt(FrameAnswer(nAction));
        break;
    }
    case RebootReceiver:
    case SetReceiverShutDown: {
        Log(nAction, name + u"()");
        if (nAction == SetReceiverShutDown) {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // Marks the receiver as asleep without a broadcast, unlike SetReceiverWakedUp with 0.
            // RebootReceiver leaves the state untouched.
            m_receiverWakedUp = FALSE;
        }
        resultInt(FrameAnswer(nAction));
        break;
    }
    case ::IsRecording: {
        // Logged before the state is locked, because the log handler may call a host method that
        // needs the same lock.
        Log(nAction, name + u"()");
        std::lock_guard<std::mutex> lock(m_stateLock);
        // Three results in fixed order: the flag, the title, and whether there was a frame to ask.
        // Without a frame they are 0, an empty text and 0, so the last one tells "not recording"
        // from "nobody to ask".
        const int flag = m_frame ? m_recording : 0;
        const CString title = m_frame ? m_recordingTitle : CString();
        const int answered = m_frame ? 1 : 0;
        resultInt(flag);
        results.push_back([ppParams, title] { return PutText(ppParams, title); });
        resultInt(answered);
        break;
    }
    case IsRecordingPreparing: {
        Log(nAction, name + u"()");
        std::lock_guard<std::mutex> lock(m_stateLock);
        resultInt(m_frame ? m_preparing : 0);
        resultInt(m_frame ? 1 : 0);
        break;
    }
    case IsDiplayItemEnabled: {
        int item = 0;
        ok = in.Int(0, item, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Number(item) + u")");
        std::lock_guard<std::mutex> lock(m_stateLock);
        // Only items 4 and 11 are answered, and only with a frame. Item 4 stored as 5 gives 1 and
        // 1; stored as 0 or not stored it gives 0 and 1; item 7 gives 0 and 0.
        const bool known = m_frame && (item == 4 || item == 11);
        const auto it = m_displayItems.find(item);
        resultInt(known && it != m_displayItems.end() && it->second ? 1 : 0);
        resultInt(known ? 1 : 0);
        break;
    }
    case PluginReloadParams: {
        int level = 0, flag = 0;
        ok = in.Int(0, level, false) && in.Int(1, flag, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Join({Number(level), Number(flag)}) + u")");
        const int result = FrameAnswer(nAction);
        if (result) {
            // Only the low 16 bits of the level are used: 0x10001 becomes 1.
            const WORD w = static_cast<WORD>(level);
            RunOnUiThread([this, w, flag] {
                // Detection comes before the broadcast, so the blocks already carry the newly
                // found type. Both run in one piece of work on the UI thread.
                if (w & SETBASEPARAM_LEVEL_BOXTYPE_CHANGED) DetectReceiver();
                BroadcastLevel(w, flag ? TRUE : FALSE);
            });
        }
        resultInt(result);
        break;
    }
    case SetRecordingIsPending: {
        int flag = 0;
        CString notice;
        bool none = false;
        ok = in.Int(0, flag, false) && in.Text(1, notice, none, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Join({Number(flag), Quoted(notice, none)}) + u")");
        const int result = FrameAnswer(nAction);
        bool notify = false;
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            if (m_frame) {
                m_pending = flag ? TRUE : FALSE;
                m_pendingNotice = notice;
                // Only setting the flag is broadcast; clearing it is stored silently. A NULL
                // notice is kept as an empty text.
                notify = flag != 0;
            }
        }
        if (notify) RunOnUiThread([this] { BroadcastLevel(SETBASEPARAM_LEVEL_RECORDING_PENDING); });
        resultInt(result);
        break;
    }
    case PluginStopRecord: {
        tagPIDINFO request{};
        int wait = 0;
        ok = in.Record(request, false) && in.Int(1, wait, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Join({Describe(request), Number(wait)}) + u")");
        // Only a wait value of exactly 1 blocks the caller; with any other value the request is
        // stored and answered with 1 at once.
        resultInt(HandOver(nAction, request, wait == 1));
        break;
    }
    case PluginStartRecord: {
        tagPIDINFO request{};
        ok = in.Record(request, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Describe(request) + u")");
        // A start has no wait input and blocks each time. Its record is the only input, so reading
        // it also destroys the array.
        resultInt(HandOver(nAction, request, TRUE));
        break;
    }
    case SetReceiverMode: {
        int mode = 0, save = 0, sync = 0, notify = 0;
        ok = in.Int(0, mode, false) && in.Int(1, save, false) && in.Int(2, sync, false) && in.Int(3, notify, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Join({Number(mode), Number(save), Number(sync), Number(notify)}) + u")");
        const int answer = FrameAnswer(nAction);
        std::lock_guard<std::mutex> lock(m_stateLock);
        int result = 0;
        // The answer set for this action counts only when the mode really changes; the mode
        // already held gives 0. The save, sync and notify inputs are logged and have no effect
        // here.
        if (m_frame && mode != m_receiverMode) {
            m_receiverMode = mode;
            result = answer;
        }
        resultInt(result);
        break;
    }
    case SetCurrentSelectedChannel:
    case SetContentItemChanged: {
        CString id;
        bool none = false;
        int mode = 0;
        ok = in.Text(0, id, none, false) && in.Int(1, mode, true);
        if (!ok) break;
        Log(nAction, name + u"(" + Join({Quoted(id, none), Number(mode)}) + u")");
        int result = 0;
        {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // NULL leaves the stored id alone and gives 0, while an empty text is accepted as an
            // id.
            if (!none) {
                if (nAction == SetCurrentSelectedChannel) {
                    m_selectedChannel = id;
                    m_selectedChannelMode = mode;
                    result = 1;
                } else {
                    m_contentItem = id;
                    m_contentItemMode = mode;
                    // The content item is stored even without a frame, but the result is then 0
                    // and no plug-in is told.
                    result = m_frame ? 1 : 0;
                }
            }
        }
        if (nAction == SetContentItemChanged && result)
            RunOnUiThread([this] { BroadcastLevel(SETBASEPARAM_LEVEL_CONTENTITEM_CHANGED); });
        resultInt(result);
        break;
    }
    case SetApplicationProperty: {
        int property = 0;
        CCoreComVariant value;
        ok = in.Int(0, property, false) && in.Variant(value);
        if (!ok) break;
        Log(nAction, name + u"(" + Join({Number(property), Describe(value)}) + u")");
        int result = 0;
        if (property == 1) {
            std::lock_guard<std::mutex> lock(m_stateLock);
            // Anything other than a boolean VARIANT_TRUE clears the flag, including an integer 1,
            // and the result is 1 all the same. Properties other than 1 are logged and answered
            // with 0.
            m_recording = value.vt == VT_BOOL && value.boolVal == VARIANT_TRUE;
            result = 1;
        }
        resultInt(result);
        break;
    }
    }

    // Results are appended in queue order, which fixes the elements where the plug-in finds them.
    // The first failure stops the loop, and the part already written is destroyed below.
    for (size_t i = 0; ok && i < results.size(); ++i) ok = results[i]();
    if (!ok) {
        if (ppParams) CCoreTools::DestroySafeArray(ppParams);
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginTestHost::RemoteExecute: REMOTEACTION::%s failed !!!", info->failure);
        Log(nAction, name + u" failed");
        return E_FAIL;
    }
    return S_OK;
}

// The program posts the request to its UI thread and waits for that thread's answer; here the
// answer comes from SignalStarted/SignalAborted (a test, or the window's buttons). The wait holds
// no lock of the host's state, so the answering side never waits for the requesting thread.
int CPluginTestHost::HandOver(int nAction, const tagPIDINFO& request, BOOL wait)
{
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // This becomes a result value and not the return code of the request: the plug-in gets
        // S_OK with -2147467259 in the array.
        if (!m_frame) return static_cast<int>(E_FAIL);
    }
    std::function<void(int)> handler;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_storedRequest = request;
        if (m_closing) return 0;
        // Old answers are cleared in the same locked step that announces the new request.
        // Otherwise the signal for an earlier recording would satisfy this wait at once.
        m_started = m_aborted = false;
        m_waitingAction = wait ? nAction : 0;
        // Set even when the caller does not wait, so that a later SignalStarted still completes
        // the stop.
        if (nAction == PluginStopRecord) m_stopPending = true;
        handler = m_recordHandler;
    }
    // Wakes a WaitForRecordRequest that is waiting for this action to appear.
    m_recordChanged.notify_all();
    if (!wait) return 1;
    // Called without the lock, so the handler may signal the answer directly. The answer is not
    // lost: the flags are already set when the wait below tests them.
    if (handler) handler(nAction);

    std::unique_lock<std::mutex> lock(m_recordLock);
    const bool answered = m_recordChanged.wait_for(lock, std::chrono::milliseconds(m_recordWaitMs.load()),
                                                   [this] { return m_started || m_aborted; });
    // Three cases give 0: a timeout, an abort and a host that is closing. If both signals arrive
    // before this thread wakes, the start wins.
    const bool started = answered && m_started && !m_closing;
    m_waitingAction = 0;
    lock.unlock();
    if (!answered)
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginTestHost::HandOver: no answer within %u ms, taken as aborted",
               m_recordWaitMs.load());
    if (nAction == PluginStartRecord) {
        std::lock_guard<std::mutex> state(m_stateLock);
        // Only a start is settled here; for a stop the state changes in CompleteStop. A start that
        // was aborted or timed out also clears the recording flag and the title.
        m_recording = started;
        m_recordingTitle = started ? FixedText(request.szRecordID) : CString();
    }
    return started ? 1 : 0;
}

void CPluginTestHost::SetRecordRequestHandler(std::function<void(int)> handler)
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_recordHandler = std::move(handler);
}

BOOL CPluginTestHost::WaitForRecordRequest(int nAction, DWORD ms) const
{
    std::unique_lock<std::mutex> lock(m_recordLock);
    // An answered request no longer matches, although m_waitingAction stays set until HandOver
    // wakes. A stop handed over without waiting leaves it at 0 and so never matches.
    return m_recordChanged.wait_for(lock, std::chrono::milliseconds(ms),
                                    [this, nAction] { return m_waitingAction == nAction && !m_started && !m_aborted; });
}

void CPluginTestHost::SignalStarted()
{
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_started = true;
        // Taken and cleared under the lock, so two signals in a row complete a stop only once. For
        // a pending stop, "started" means that the stop was carried out.
        stopped = m_stopPending;
        m_stopPending = false;
    }
    m_recordChanged.notify_all();
    if (stopped) CompleteStop();
}

void CPluginTestHost::SignalAborted()
{
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_aborted = true;
        // The stop was refused, so a later SignalStarted must not complete it. The recording state
        // is left as it is.
        m_stopPending = false;
    }
    m_recordChanged.notify_all();
}

// The recording has stopped: every plug-in hears of it on the UI thread.
void CPluginTestHost::CompleteStop()
{
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // The state changes before the broadcast, so a plug-in that asks IsRecording from its
        // RecordingStop handler already gets 0.
        m_recording = FALSE;
        m_recordingTitle.Empty();
    }
    RunOnUiThread([this] { BroadcastAction(RecordingStop); });
}

tagPIDINFO CPluginTestHost::GetStoredRequest() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_storedRequest;
}

void CPluginTestHost::BuildBaseParam(tagBASEPARAM& block) const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    // The template supplies the settings, and the fields below are then overwritten with live
    // state. A value put into the template for one of these fields therefore does not last.
    block = m_template;
    block.pRemoteCall = m_remoteCallId;
    block.dtReceiverTime = ReceiverTimeLocked();
    block.eReceiverMode = m_receiverMode;
    block.eReceiverType = m_receiverType;
    block.bRecordingPending = m_pending;
    block.bReceiverWakedUp = m_receiverWakedUp;
    block.nContentItemUpdateMode = m_contentItemMode;
    const int n = std::min(m_contentItem.GetLength(), 255);
    // Clearing first removes the rest of a longer id that came with the template. At most 255
    // characters are copied, so an id of 300 loses its last 45.
    std::memset(block.szContentItemID, 0, sizeof(block.szContentItemID));
    std::memcpy(block.szContentItemID, m_contentItem.GetString(), static_cast<size_t>(n) * sizeof(WCHAR));
}

IPluginAPI* CPluginTestHost::LoadPlugin(LPCTSTR path)
{
    void* object = nullptr;
    if (FAILED(CComModuleLoader::CreateObject(path, IID_IPluginAPI, IID_IPluginAPI, &object))) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginTestHost::LoadPlugin: %s cannot be loaded", path);
        return nullptr;
    }
    return static_cast<IPluginAPI*>(object);
}

// Sends the parent window as element 0 and the parameter block as element 1. Success needs a good
// HRESULT, the plug-in's own flag and a readable reply. Since info is zeroed first, a plug-in that
// fails to answer leaves an empty record.
BOOL CPluginTestHost::GetPanel(IPluginAPI* plugin, HWND parent, tagPLUGINPANELINFO& info) const
{
    std::memset(&info, 0, sizeof(info));
    if (!plugin) return FALSE;
    tagBASEPARAM block;
    BuildBaseParam(block);
    SAFEARRAY* params = nullptr;
    if (!CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(parent)) ||
        !CCoreTools::AddBufferParamToSafeArray(&params, &block, sizeof(block))) {
        CCoreTools::DestroySafeArray(&params);
        return FALSE;
    }
    BOOL ok = FALSE;
    const HRESULT hr = plugin->Execute(::GetPanel, &params, &ok);
    // The reply follows the two inputs.
    const BOOL read =
        SUCCEEDED(hr) && ok && CCoreTools::GetBufferParamFromSafeArray(&params, 2, &info, sizeof(info), TRUE, FALSE);
    CCoreTools::DestroySafeArray(&params);
    if (!read) CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginTestHost::GetPanel: the plug-in gave no panel");
    return read;
}

void CPluginTestHost::SetFrame(BOOL frame)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_frame = frame;
}

void CPluginTestHost::SetAnswer(int nAction, int answer)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_answers[nAction] = answer;
}

void CPluginTestHost::SetReceiverTime(double date)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_receiverTime = date;
    m_clockRunsSince.reset();
}

void CPluginTestHost::RunReceiverClock(double date)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_receiverTime = date;
    m_clockRunsSince = std::chrono::steady_clock::now();
}

// Takes no lock, so the caller must already hold m_stateLock. The stored date counts days, so
// elapsed seconds are divided by 86400: a clock that has run for 43200 seconds adds 0.5. The
// steady clock keeps this independent of changes to the system time.
double CPluginTestHost::ReceiverTimeLocked() const
{
    if (!m_clockRunsSince) return m_receiverTime;
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - *m_clockRunsSince;
    return m_receiverTime + ran.count() / 86400.0;
}

double CPluginTestHost::GetReceiverTime() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return ReceiverTimeLocked();
}

void CPluginTestHost::SetRecording(BOOL recording, LPCTSTR title)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_recording = recording;
    m_recordingTitle = title ? title : u"";
}

BOOL CPluginTestHost::IsRecording() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_recording;
}

void CPluginTestHost::SetRecordingPreparing(BOOL preparing)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_preparing = preparing;
}

BOOL CPluginTestHost::IsPreparing() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_preparing;
}

void CPluginTestHost::SetDisplayItem(int item, int value)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_displayItems[item] = value;
}

int CPluginTestHost::GetReceiverMode() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_receiverMode;
}

int CPluginTestHost::GetCmdUILockCount() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_cmdUILock;
}

// ---------------------------------------------------------------- the plug-ins held

void CPluginTestHost::RunOnUiThread(const std::function<void()>& work)
{
    // Before a relay window exists the work runs on the calling thread. Otherwise the caller
    // blocks until the UI thread has run it, so it must hold no host lock that the work needs.
    if (AfxIsUiThread() || !m_relay) {
        work();
        return;
    }
    ::SendMessage(m_relay->GetSafeHwnd(), WM_HOST_RUN, 0, reinterpret_cast<LPARAM>(&work));
}

int CPluginTestHost::AddPlugin(LPCTSTR path, HWND parent)
{
    if (!m_relay) {
        // Created with the first plug-in. A window's messages are handled on the thread that made
        // it, so the first call belongs on the UI thread. If creation fails, m_relay stays empty
        // and the next call tries again.
        auto relay = std::make_unique<CRunRelayWnd>();
        if (relay->CreateEx(0, nullptr, u"CPluginTestHost", WS_POPUP, CRect(0, 0, 0, 0), nullptr, 0))
            m_relay = std::move(relay);
    }
    Plugin plugin;
    plugin.path = path;
    plugin.api = LoadPlugin(path);
    if (!plugin.api) return -1;
    // The program asks for the ribbon buttons first (their texts and icons stay the control's).
    SAFEARRAY* icons = nullptr;
    BOOL ok = FALSE;
    plugin.api->Execute(::GetIcons, &icons, &ok);
    CCoreTools::DestroySafeArray(&icons);
    if (!GetPanel(plugin.api, parent, plugin.info)) {
        // Gives back the reference obtained by LoadPlugin, since the entry is dropped and
        // ReleasePlugins will not see it.
        plugin.api->Release();
        return -1;
    }
    // The entry holds a plain pointer, and the list takes over its reference. Indices stay valid
    // until ReleasePlugins, as single entries are not removed.
    m_plugins.push_back(plugin);
    return static_cast<int>(m_plugins.size()) - 1;
}

int CPluginTestHost::GetPluginCount() const { return static_cast<int>(m_plugins.size()); }

IPluginAPI* CPluginTestHost::GetPlugin(int index) const
{
    return index >= 0 && index < GetPluginCount() ? m_plugins[static_cast<size_t>(index)].api : nullptr;
}

const tagPLUGINPANELINFO& CPluginTestHost::GetPanelInfo(int index) const
{
    return m_plugins.at(static_cast<size_t>(index)).info;
}

CWnd* CPluginTestHost::GetControlWnd(int index) const
{
    // The panel record holds handle table ids, so the id is turned back into a handle before the
    // CWnd is looked up. An invalid index throws in GetPanelInfo.
    return CWnd::FromHandle(HandleTable::HandleOf<HWND>(GetPanelInfo(index).hWndControl));
}

CWnd* CPluginTestHost::GetPanelWnd(int index) const
{
    return CWnd::FromHandle(HandleTable::HandleOf<HWND>(GetPanelInfo(index).hWndPanel));
}

// The order matters: plug-ins get their base parameters first, then load their content, and start
// threads last. The return value counts only those that loaded their content.
int CPluginTestHost::StartPlugins(BOOL bBackgroundThreads)
{
    BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE, TRUE);
    const int loaded = BroadcastAction(::LoadContent);
    if (bBackgroundThreads) BroadcastAction(::InitializeBackgroundThreads);
    return loaded;
}

void CPluginTestHost::ReleasePlugins()
{
    BroadcastAction(BeforeRelease);
    std::vector<Plugin> plugins;
    // The list is emptied before the releases, so callbacks made meanwhile see no plug-ins, and a
    // second call, such as the destructor's after the window's, has nothing to release.
    // BeforeRelease comes earlier because it needs the full list.
    plugins.swap(m_plugins);
    for (Plugin& p : plugins) {
        FreePluginRecordBstr(p.info.bstrPanelTitle);
        FreePluginRecordBstr(p.info.bstrDefaultCategory);
        p.api->Release();
    }
}

// TRUE only if the call succeeded and the plug-in set its own flag. The array stays with the
// caller, who destroys it in either case.
BOOL CPluginTestHost::Execute(int index, enumPLUGINACTION action, SAFEARRAY** params)
{
    IPluginAPI* api = GetPlugin(index);
    if (!api) return FALSE;
    BOOL ok = FALSE;
    return SUCCEEDED(api->Execute(action, params, &ok)) && ok;
}

// Each plug-in gets a block of its own, built just before its turn, so a state change made by an
// earlier plug-in's handler already shows in the next one's block. The count includes only those
// that accepted it; a plug-in whose array cannot be built is skipped.
int CPluginTestHost::BroadcastLevel(WORD level, BOOL flag)
{
    int answered = 0;
    // By index: a plug-in's handler may make the host broadcast again meanwhile.
    for (int i = 0; i < GetPluginCount(); ++i) {
        auto block = std::make_unique<tagBASEPARAM>();
        BuildBaseParam(*block);
        SAFEARRAY* sa = nullptr;
        if (!CCoreTools::AddBufferParamToSafeArray(&sa, block.get(), sizeof(tagBASEPARAM)) ||
            !CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(level))) ||
            !CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(flag ? 1 : 0)))) {
            CCoreTools::DestroySafeArray(&sa);
            continue;
        }
        if (Execute(i, ::SetBaseParam, &sa)) ++answered;
        CCoreTools::DestroySafeArray(&sa);
    }
    return answered;
}

int CPluginTestHost::BroadcastAction(enumPLUGINACTION action)
{
    int answered = 0;
    for (int i = 0; i < GetPluginCount(); ++i) {
        SAFEARRAY* sa = nullptr;
        if (Execute(i, action, &sa)) ++answered;
        // The array starts out null, but a plug-in may put a reply in it, so it is destroyed after
        // each call.
        CCoreTools::DestroySafeArray(&sa);
    }
    return answered;
}

// Offers the command in loading order and stops at the first plug-in that handles it, so later
// ones do not see it. Returns that plug-in's index or -1.
int CPluginTestHost::SendCommand(UINT id)
{
    for (int i = 0; i < GetPluginCount(); ++i) {
        BOOL handled = FALSE;
        if (SUCCEEDED(GetPlugin(i)->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr, &handled)) && handled) return i;
    }
    return -1;
}

int CPluginTestHost::CommandState(UINT id)
{
    CPluginCmdState ui;
    UpdateCommand(id, ui);
    // If no plug-in handles the update, this is the state a new CPluginCmdState starts with.
    return ui.enabled;
}

BOOL CPluginTestHost::ActivateView(int index, BOOL on)
{
    SAFEARRAY* sa = nullptr;
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(on)));
    const BOOL ok = Execute(index, ::ActivateView, &sa);
    CCoreTools::DestroySafeArray(&sa);
    return ok;
}

BOOL CPluginTestHost::SendLevel(INuvPluginView& view, WORD level, const std::function<void(tagBASEPARAM&)>& edit)
{
    auto block = std::make_unique<tagBASEPARAM>();
    BuildBaseParam(*block);
    if (edit) edit(*block);
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        // The edited block becomes the template, so later broadcasts keep the change. Fields that
        // BuildBaseParam fills from live state are the exception: an edited receiver mode reaches
        // this view only.
        m_template = *block;
    }
    return view.SetBaseParam(block.get(), level);
}

BOOL CPluginTestHost::ActivatePanel(CNuvFormViewPanelBase& panel, BOOL on)
{
    SAFEARRAY* sa = nullptr;
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(on)));
    // Same request as ActivateView, but sent straight to a panel object, which need not belong to
    // a loaded plug-in.
    const BOOL ok = panel.Execute(::ActivateView, &sa);
    CCoreTools::DestroySafeArray(&sa);
    return ok;
}

int CPluginTestHost::UpdateCommand(UINT id, CCmdUI& ui)
{
    ui.m_nID = id;
    for (int i = 0; i < GetPluginCount(); ++i) {
        BOOL handled = FALSE;
        if (SUCCEEDED(GetPlugin(i)->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr, &handled)) && handled) return i;
    }
    return -1;
}

// ---------------------------------------------------------------- the receiver

BOOL CPluginTestHost::ConnectReceiver(int port, LPCTSTR user, LPCTSTR password)
{
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        tagBASEPARAM& b = m_template;
        b.dwReceiverIP = kLoopbackIP;
        b.nHttpPort = port;
        b.bWEBIfProtocolHttps = FALSE;
        b.bUseProxy = FALSE;
        b.bReceiverInLocalNetwork = TRUE;
        const CString u = user ? user : u"";
        const CString p = password ? password : u"";
        std::memset(b.szHttpUser, 0, sizeof b.szHttpUser);
        std::memset(b.szHttpPassword, 0, sizeof b.szHttpPassword);
        // At most 259 characters are copied into the cleared field, so a user name of 300 is cut.
        // Null arguments count as empty texts.
        std::memcpy(b.szHttpUser, u.GetString(), std::min(u.GetLength(), 259) * sizeof(WCHAR));
        std::memcpy(b.szHttpPassword, p.GetString(), std::min(p.GetLength(), 259) * sizeof(WCHAR));
        const CString address(u"127.0.0.1");
        std::memset(b.szReceiverAddress, 0, sizeof b.szReceiverAddress);
        std::memcpy(b.szReceiverAddress, address.GetString(), address.GetLength() * sizeof(WCHAR));
        // Loopback answers at once or not at all.
        b.dwConnectTimeout = 2000;
        b.dwReceiveTimeout = 5000;
    }
    // Called after the lock is released, because detection locks the state itself.
    return DetectReceiver();
}

BOOL CPluginTestHost::DetectReceiver()
{
    tagBASEPARAM block;
    // Detection works on a copy of the settings, so m_stateLock stays free while the receiver is
    // being contacted.
    BuildBaseParam(block);
    // The program's start: a fresh detection with a reader of the receiver settings.
    CNHttpReader::Reset();
    const CString user = FixedText(block.szHttpUser);
    const CString password = FixedText(block.szHttpPassword);
    const CString pin = FixedText(block.szPINCode);
    _ReceiverType type = BoxTypeUnknown;
    {
        CNHttpReader reader(nullptr, block.dwReceiverIP, block.bWEBIfProtocolHttps, block.nHttpPort, user, password,
                            FALSE, u"", u"", 0, 0, pin.IsEmpty() ? CString(NHTTP_DEFAULT_PIN_CODE) : pin,
                            block.dwConnectTimeout, block.dwReceiveTimeout, nullptr);
        // A failed detection counts as an unknown type, whatever the call left in the variable.
        if (!CNHttpReader::GetBoxType(type)) type = BoxTypeUnknown;
    }
    const BOOL known = type != BoxTypeUnknown;
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_receiverType = type;
    // An identified receiver counts as awake and online, an unidentified one as neither. With
    // m_receiverType these are set under one lock, so a block built meanwhile does not mix old and
    // new values.
    m_receiverWakedUp = known;
    m_template.bReceiverOnline = known;
    m_template.bReceiverBooting = FALSE;
    if (!known) CTRACE(CTRACE_LEVEL_FAILURE, u"CPluginTestHost::DetectReceiver: no receiver detected");
    return known;
}

int CPluginTestHost::GetReceiverType() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_receiverType;
}

BOOL CPluginTestHost::IsReceiverAwake() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_receiverWakedUp;
}

void CPluginTestHost::SetReceiverAwake(BOOL woken)
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_receiverWakedUp = woken;
}
