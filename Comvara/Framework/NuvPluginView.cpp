/*
 * Keeps the view's copy of the host's parameter block and turns the view's requests into calls to
 * that host. A block comes in through SetBaseParam, is stored under m_mutex, and the bits of the
 * level word then pick the overridable handlers to run. Getters built on Read and Answer use the
 * stored block under the same mutex, without a host call. Requests go the other way: a HostCall
 * packs the inputs, finds the host by an id in the block, runs the action and reads its results.
 * Until a block naming a registered host is stored, requests fail.
 */
#include "NuvPluginView.h"

#include <cstring>
#include <vector>

#include "CBGLocalResource.h"
#include "CoreComVariant.h"
#include "CoreSyncObject.h"
#include "CoreTools.h"
#include "HandleTable.h"
#include "KitMessageBox.h"
#include "PIDInfo.h"
#include "PluginDisplayItems.h"
#include "Trace.h"
#include "UiThread.h"

namespace {

// The capacity is tested before the character, so s[capacity] is not read. An array of 4 holding
// "ab" and a terminator gives 2 characters; one filled with "abcd" gives 4.
CString Text(const WCHAR* s, size_t capacity)
{
    size_t n = 0;
    while (n < capacity && s[n]) ++n;  // a full array without terminator stops at its end
    return CString(s, static_cast<int>(n));
}

// N is deduced from the array type, so the capacity follows the field when its size in the block
// changes. A plain pointer does not match this overload and needs the two-argument one.
template <size_t N> CString Text(const WCHAR (&s)[N]) { return Text(s, N); }

// A NULL text travels as a NULL BSTR, so the host can tell it from an empty one.
BOOL AddText(SAFEARRAY** params, LPCTSTR text)
{
    if (text) return CCoreTools::AddVariantParamToSafeArray(params, CCoreComVariant(text));
    // The variant is built by hand, because it has to carry the string type together with a null
    // pointer. There is no string behind it, so nothing has to be freed after the call.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    return CCoreTools::AddVariantParamToSafeArray(params, v);
}

BOOL AddInt(SAFEARRAY** params, int value)
{
    return CCoreTools::AddVariantParamToSafeArray(params, CCoreComVariant(static_cast<LONG>(value)));
}

// One host call: the inputs packed by the caller; the host's results are read from the end of the
// returned array, which holds the results alone or the inputs and the results behind them.
class HostCall {
public:
    // The view is borrowed and must outlive the call; the requests below meet this by using a
    // HostCall as a local of a member function. The name serves the trace messages.
    HostCall(const INuvPluginView* view, REMOTEACTION action, const char* name) : m_view(view), m_action(action), m_name(name) {}
    // Frees whatever m_params points to at the end: the packed inputs if the host was not reached,
    // otherwise the array as the host left it.
    ~HostCall() { CCoreTools::DestroySafeArray(&m_params); }

    SAFEARRAY** Params() { return &m_params; }
    // The packing methods append in call order, and that order is the element order the host sees.
    // A failure is remembered instead of returned so that calls can be chained; Run then refuses
    // to send an incomplete list.
    HostCall& Int(int v)
    {
        if (!AddInt(&m_params, v)) m_bPackFailed = TRUE;
        return *this;
    }
    HostCall& Double(double v)
    {
        if (!CCoreTools::AddVariantParamToSafeArray(&m_params, CCoreComVariant(v))) m_bPackFailed = TRUE;
        return *this;
    }
    HostCall& Text(LPCTSTR v)
    {
        if (!AddText(&m_params, v)) m_bPackFailed = TRUE;
        return *this;
    }
    HostCall& Variant(const VARIANT& v)
    {
        if (!CCoreTools::AddVariantParamToSafeArray(&m_params, v)) m_bPackFailed = TRUE;
        return *this;
    }
    HostCall& Buffer(const void* p, DWORD size)
    {
        if (!CCoreTools::AddBufferParamToSafeArray(&m_params, p, size)) m_bPackFailed = TRUE;
        return *this;
    }

    // FALSE when there is no host, the call may not wait here, or it failed.
    BOOL Run(int nResults, BOOL bWaitsForUi)
    {
        // GetRemoteCall hands over a reference, so each way out of Run after the null test has to
        // release it exactly once.
        IRemoteCall* host = m_view->GetRemoteCall();
        if (!host) return FALSE;
        if (m_bPackFailed) {
            host->Release();
            CTRACE(CTRACE_LEVEL_FAILURE, "INuvPluginView::%s: the parameters could not be packed!!!", m_name);
            return FALSE;
        }
        // Refused up front because waiting here could deadlock: the UI thread may need a lock this
        // worker holds, while the worker waits for the UI thread to answer.
        if (bWaitsForUi && NuvRequestMustNotWait()) {
            host->Release();
            CTRACE(CTRACE_LEVEL_FAILURE,
                   "INuvPluginView::%s: refused, the calling thread holds %u lock(s) the UI thread may wait for; release them first!!!",
                   m_name, static_cast<unsigned>(CoreGetThreadHeldLockCount()));
            return FALSE;
        }
        // Has to be counted before RemoteExecute, which gets the address of m_params and may
        // shrink, grow or replace the array. An action without inputs has a null array and counts
        // as 0.
        const LONG nInputs = m_params ? CCoreTools::GetSafeArrayParamCount(m_params) : 0;
        const HRESULT hr = host->RemoteExecute(m_action, &m_params);
        host->Release();
        // S_OK alone is success; other success codes such as S_FALSE are treated as failures too.
        if (hr != S_OK) {
            CTRACE(CTRACE_LEVEL_FAILURE, "INuvPluginView::%s: RemoteExecute(%d) failed (0x%08X)!!!", m_name, static_cast<int>(m_action),
                   static_cast<unsigned>(hr));
            return FALSE;
        }
        const LONG count = m_params ? CCoreTools::GetSafeArrayParamCount(m_params) : 0;
        // A host destroys the inputs after reading the last one and answers with its results
        // alone; one that keeps the inputs appends the results behind them. Any other count
        // (above all: the inputs and nothing appended) is no answer, so no input is read back
        // as one.
        if (count != nResults && count != nInputs + nResults) {
            CTRACE(CTRACE_LEVEL_FAILURE, "INuvPluginView::%s: the host's answer has %d elements for %d inputs and %d results!!!",
                   m_name, static_cast<int>(count), static_cast<int>(nInputs), nResults);
            return FALSE;
        }
        // From here on the Result methods have elements to index. If reading an element fails, Run
        // answers FALSE and the remaining results stay empty.
        m_results.resize(static_cast<size_t>(nResults));
        for (int i = 0; i < nResults; ++i) {
            VARIANT v;
            VariantInit(&v);
            // The results are the last nResults elements in both layouts. With 3 inputs and 1
            // result, an answer of 4 elements is read at index 3 and an answer of 1 element at
            // index 0.
            if (!CCoreTools::GetVariantParamFromSafeArray(&m_params, count - nResults + i, v)) return FALSE;
            m_results[static_cast<size_t>(i)].Attach(v);
        }
        return TRUE;
    }

    // These index the vector unchecked, so they may be called only after Run answered TRUE and
    // with an index below its nResults. The callers ensure this by testing Run first in a chain of
    // || conditions. A FALSE here means the element could not be read as the wanted type.
    BOOL ResultInt(int index, int& value) const { return m_results[static_cast<size_t>(index)].GetInt(value); }
    BOOL ResultDouble(int index, double& value) const { return m_results[static_cast<size_t>(index)].GetDouble(value); }
    BOOL ResultText(int index, CString& value) const { return m_results[static_cast<size_t>(index)].GetString(value); }

    // Runs an action whose one result is an int; the int as the answer, FALSE on failure.
    BOOL RunForInt(BOOL bWaitsForUi, int* pValue = nullptr)
    {
        // Two different outcomes give FALSE: the call failed, or the host answered 0. They can be
        // told apart through pValue only if the caller presets it, since it is written on success
        // alone.
        int v = 0;
        if (!Run(1, bWaitsForUi) || !ResultInt(0, v)) return FALSE;
        if (pValue) *pValue = v;
        return v != 0 ? TRUE : FALSE;
    }

private:
    const INuvPluginView* m_view;
    REMOTEACTION m_action;
    const char* m_name;
    // Null until the first input is packed. It carries the inputs out and the answer back, so a
    // HostCall is meant for one Run.
    SAFEARRAY* m_params = nullptr;
    // Once set it stays set, so a later input that packs well cannot hide an earlier one that is
    // missing.
    BOOL m_bPackFailed = FALSE;
    std::vector<CCoreComVariant> m_results;
};

}  // namespace

BOOL NuvRequestMustNotWait()
{
    // Both conditions are needed. The UI thread does not wait for another thread when it sends to
    // itself, and a worker without locks cannot block the UI thread through one.
    return !AfxIsUiThread() && CoreGetThreadHeldLockCount() != 0 ? TRUE : FALSE;
}

INuvPluginView::INuvPluginView() = default;

INuvPluginView::~INuvPluginView()
{
    // Ends the life of the block, so a pointer obtained from GetBaseParam must not be used after
    // the view is gone.
    delete m_pBaseParam;
}

template <typename F> auto INuvPluginView::Read(F f) const
{
    // The lock is held while f runs, and std::mutex is not recursive: f must not call a getter or
    // anything else that takes m_mutex. The result is returned by value and is complete before the
    // lock is released, so it stays valid when a new block arrives.
    std::lock_guard<std::mutex> lk(m_mutex);
    // Stands in until the first block is stored, so that getters yield zeros and empty texts
    // instead of following a null pointer.
    static const tagBASEPARAM kEmpty{};
    return f(m_pBaseParam ? *m_pBaseParam : kEmpty);
}

// ---- overridables ----

LRESULT INuvPluginView::EnableWaitCursor(BOOL bEnable)
{
    if (bEnable) return ++m_nWaitCursor;
    // Lowers the count without going below zero, even with several threads at work. A failed
    // exchange reloads n with the current count and the loop tests it again. After a successful
    // one n still holds the old count, so n - 1 is the new one: from 2 the answer is 1, from 0 it
    // stays 0.
    int n = m_nWaitCursor.load();
    while (n > 0 && !m_nWaitCursor.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0 ? n - 1 : 0;
}

// Override this to supply a tooltip window. GetTooltipCtrl calls it once and keeps the answer, so
// it should not depend on state that becomes ready later.
CWnd* INuvPluginView::AllocateToolTipCtrl() { return nullptr; }

BOOL INuvPluginView::LaodMessageString(UINT id, CString& text)
{
    // The local resource object stays in scope across LoadString, so the text is looked up while
    // it is in force. The answer is FALSE when LoadString finds no text for the id.
    CBGLocalResource resource(m_hResource);
    return text.LoadString(id);
}

BOOL INuvPluginView::CanDeactivated() { return TRUE; }
// A page with nothing of its own to store: what it shows counts as saved, or every later exit
// would ask again about the same change.
BOOL INuvPluginView::SaveContent(BOOL)
{
    MarkContentChanged(FALSE);
    return TRUE;
}
BOOL INuvPluginView::LoadContent() { return TRUE; }
BOOL INuvPluginView::IsContentChanged() { return m_bContentChanged ? TRUE : FALSE; }
void INuvPluginView::ResetContentChanged() { m_bContentChanged = false; }
void INuvPluginView::UpdateContent(BOOL) {}
// IsReleased depends on this flag. An override has to call this version or set the flag itself, or
// the view will not report its release.
void INuvPluginView::BeforeRelease() { m_bReleased = true; }
void INuvPluginView::OnStartRecord() {}
void INuvPluginView::OnStopRecord() {}

BOOL INuvPluginView::IsBussy()
{
    // The answer comes from the host, not from the stored block. A request that fails, or is
    // refused because a worker holds locks, counts as not busy.
    int busy = 0;
    return IsDiplayItemEnabled(DISPLAY_ITEM_BUSY, busy) && busy != 0 ? TRUE : FALSE;
}

// Null until the first block is stored. The view keeps ownership, and the address stays the same
// afterwards because later blocks are copied into the same memory. Access through this pointer is
// not covered by m_mutex, unlike the getters.
tagBASEPARAM* INuvPluginView::GetBaseParam() { return m_pBaseParam; }

// Requires a non-null block; SetBaseParam tests for that before calling.
void INuvPluginView::PutBaseParam(const tagBASEPARAM* pBaseParam)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_pBaseParam) m_pBaseParam = new tagBASEPARAM();
    // Callers may pass back the view's own block, as returned by GetBaseParam. It is skipped then,
    // since memcpy must not be given overlapping memory.
    if (pBaseParam != m_pBaseParam) std::memcpy(m_pBaseParam, pBaseParam, sizeof(tagBASEPARAM));
}

// The block is stored first and the suspend state set next, so handlers already see the new values
// through the getters. m_mutex is free again by the time they run; holding it would lock up the
// first handler that calls a getter.
BOOL INuvPluginView::SetBaseParam(const tagBASEPARAM* pBaseParam, WORD wLevel, BOOL)
{
    if (!pBaseParam) return FALSE;
    PutBaseParam(pBaseParam);
    if (wLevel & SETBASEPARAM_LEVEL_SYSTEM_SUSPEND) m_bSuspended = true;
    // Tested after the suspend bit, so a level carrying both leaves the view not suspended.
    if (wLevel & SETBASEPARAM_LEVEL_SYSTEM_WAKEUP) m_bSuspended = false;

    // Counts the SetBaseParam calls in progress. The destructor lowers the count on leaving the
    // function, also when a handler throws.
    struct Depth {
        std::atomic<int>& n;
        explicit Depth(std::atomic<int>& d) : n(d) { ++n; }
        ~Depth() { --n; }
    } depth(m_nSetBaseParamDepth);

    typedef BOOL (INuvPluginView::*Handler)(tagBASEPARAM*);
    // The position in this table is the bit number in the level word, so entries must not be
    // reordered, and a new one needs its matching bit and the loop limit raised.
    static const Handler kHandlers[15] = {
        &INuvPluginView::OnLevelSetOnly,          &INuvPluginView::OnLevelSetLow,
        &INuvPluginView::OnLevelSetNormal,        &INuvPluginView::OnLevelSetHigh,
        &INuvPluginView::OnLevelResetBaseParam,   &INuvPluginView::OnLevelReceiverTypeChanged,
        &INuvPluginView::OnLevelInitialize,       &INuvPluginView::OnLevelSystemWakeup,
        &INuvPluginView::OnLevelSystemSuspend,    &INuvPluginView::OnLevelRecordingIsPending,
        &INuvPluginView::OnLevelReloadContent,    &INuvPluginView::OnLevelReceiverModeChanged,
        &INuvPluginView::OnLevelContentItemChanged, &INuvPluginView::OnLevelReceiverStandby,
        &INuvPluginView::OnLevelReceiverWakeUp,
    };
    // Handlers run from the lowest bit up, and their answers are ignored, so one returning FALSE
    // does not stop the rest. A level of 0x0005 has bits 0 and 2 set and runs OnLevelSetOnly, then
    // OnLevelSetNormal.
    for (int bit = 0; bit < 15; ++bit)
        if (wLevel & (1u << bit)) (this->*kHandlers[bit])(m_pBaseParam);
    // Runs last and for any level, even 0, and gets the whole level word. An override can
    // therefore react to combinations of bits, or to bit 15, which has no handler in the table.
    BaseParamAdditionalOperations(m_pBaseParam, wLevel);
    return TRUE;
}

int INuvPluginView::OnContentItemChanged(LPCTSTR, int) { return 0; }
BOOL INuvPluginView::GetMessageString(UINT id, CString& text) { return LaodMessageString(id, text); }
void INuvPluginView::BaseParamAdditionalOperations(tagBASEPARAM*, WORD) {}

CWnd* INuvPluginView::GetTooltipCtrl()
{
    // The flag, not the pointer, records that the question was asked, so a null answer is
    // remembered too and AllocateToolTipCtrl is not called again.
    if (!m_bToolTipAsked) {
        m_bToolTipAsked = TRUE;
        m_pToolTip = AllocateToolTipCtrl();
    }
    return m_pToolTip;
}

// The default level handlers do nothing. Their TRUE has no effect in SetBaseParam, so an override
// need not call them.
BOOL INuvPluginView::OnLevelReceiverTypeChanged(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelResetBaseParam(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelSetOnly(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelSetLow(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelSetNormal(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelSetHigh(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelInitialize(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelSystemWakeup(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelSystemSuspend(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelRecordingIsPending(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelReloadContent(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelReceiverModeChanged(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelContentItemChanged(tagBASEPARAM* pBaseParam)
{
    if (!pBaseParam) return FALSE;
    // The item as the block carries it: at most its 256 characters, terminated or not.
    const WCHAR* id = pBaseParam->szContentItemID;
    int n = 0;
    while (n < 256 && id[n]) ++n;
    // The hook gets a copy of the id rather than a pointer into the block, so its text survives if
    // the hook causes another block to be stored. The hook's answer is dropped.
    const CString item(id, n);
    OnContentItemChanged(item, pBaseParam->nContentItemUpdateMode);
    return TRUE;
}
BOOL INuvPluginView::OnLevelReceiverStandby(tagBASEPARAM*) { return TRUE; }
BOOL INuvPluginView::OnLevelReceiverWakeUp(tagBASEPARAM*) { return TRUE; }

// ---- own state ----

void INuvPluginView::SetRegistryBase(LPCTSTR lpszBase1, LPCTSTR lpszBase2)
{
    // Both texts change under one lock. A null base is stored as an empty text, so the getters
    // need no null case.
    std::lock_guard<std::mutex> lk(m_mutex);
    m_strRegistryBase1 = lpszBase1 ? lpszBase1 : u"";
    m_strRegistryBase2 = lpszBase2 ? lpszBase2 : u"";
}

CString INuvPluginView::GetRegistryBase1() const
{
    // The lock covers the copying of the returned text, which therefore cannot overlap with
    // SetRegistryBase.
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_strRegistryBase1;
}

CString INuvPluginView::GetRegistryBase2() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_strRegistryBase2;
}

BOOL INuvPluginView::IsReleased() const { return m_bReleased ? TRUE : FALSE; }
BOOL INuvPluginView::IsSuspended() const { return m_bSuspended ? TRUE : FALSE; }
BOOL INuvPluginView::IsInSetBaseParam() const { return m_nSetBaseParamDepth > 1 ? TRUE : FALSE; }

// Gives the caller its own reference, which it must release, or null when the id is not a
// registered host. The mutex is held just for reading the id, not for the lookup. Without a stored
// block the id looked up is 0.
IRemoteCall* INuvPluginView::GetRemoteCall() const
{
    const DWORD id = Read([](const tagBASEPARAM& b) { return b.pRemoteCall; });
    // Only an id registered as a host interface: a record's pointer id or a window is no host.
    IRemoteCall* host = HandleTable::LookupAs<IRemoteCall>(id, HandleTable::Kind::HostInterface);
    if (host) host->AddRef();
    return host;
}

// Tells how things stand at this moment; the host may be gone by the next request, so requests
// still have to handle failure.
BOOL INuvPluginView::HasHost() const
{
    IRemoteCall* host = GetRemoteCall();
    if (!host) return FALSE;
    host->Release();
    return TRUE;
}

// ---- getters ----

// The state getters answer only once a block is stored.
template <typename F> BOOL INuvPluginView::Answer(F f) const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    // In this case f does not run, and the caller's output variables keep their old values. That
    // is the difference from Read, which would deliver zeros as if they had been received.
    if (!m_pBaseParam) return FALSE;
    f(*m_pBaseParam);
    return TRUE;
}

BOOL INuvPluginView::GetReceiverMode(int& nMode) const
{
    return Answer([&](const tagBASEPARAM& b) { nMode = b.eReceiverMode; });
}

BOOL INuvPluginView::GetCurrentBouquetID(CString& strID, int nMode) const
{
    // Mode 1 picks the radio fields and any other value the TV fields. The same rule holds for the
    // favourite, channel id and channel name getters below.
    return Answer([&](const tagBASEPARAM& b) { strID = nMode == 1 ? Text(b.szRadioBouquetID) : Text(b.szTVBouquetID); });
}

BOOL INuvPluginView::GetCurrentBouquetFavID(CString& strFavID, int nMode) const
{
    return Answer([&](const tagBASEPARAM& b) { strFavID = nMode == 1 ? Text(b.szRadioFavID) : Text(b.szTVFavID); });
}

BOOL INuvPluginView::GetCurrentChannelID(CString& strID, int nMode) const
{
    return Answer([&](const tagBASEPARAM& b) { strID = nMode == 1 ? Text(b.szRadioChannelID) : Text(b.szTVChannelID); });
}

BOOL INuvPluginView::GetCurrentChannelName(CString& strName, int nMode) const
{
    return Answer([&](const tagBASEPARAM& b) { strName = nMode == 1 ? Text(b.szRadioChannelName) : Text(b.szTVChannelName); });
}

BOOL INuvPluginView::GetCurrentSatIdx(CString& strSatIdx) const
{
    return Answer([&](const tagBASEPARAM& b) { strSatIdx = Text(b.szSatIdx); });
}

BOOL INuvPluginView::GetRecordingTitle(CString& strTitle) const
{
    return Answer([&](const tagBASEPARAM& b) { strTitle = Text(b.szRecordingTitle); });
}

BOOL INuvPluginView::GetContentItem(CString& strID, int& nMode) const
{
    // Id and mode are read under one lock, so they belong to the same block.
    return Answer([&](const tagBASEPARAM& b) {
        strID = Text(b.szContentItemID);
        nMode = b.nContentItemUpdateMode;
    });
}

BOOL INuvPluginView::IsRecordingPending(int& nPending) const
{
    return Answer([&](const tagBASEPARAM& b) { nPending = b.bRecordingPending; });
}

BOOL INuvPluginView::GetPopupAnimationType(int& nType) const
{
    return Answer([&](const tagBASEPARAM& b) { nType = b.nPopupAnimationType; });
}

BOOL INuvPluginView::GetBaseParamReceiverTime(double& dtTime) const
{
    // This is the time as stored with the last block; GetReceiverTime asks the host instead.
    return Answer([&](const tagBASEPARAM& b) { dtTime = b.dtReceiverTime; });
}

// Defines one getter per line on top of Read. Before the first block the expression is evaluated
// on an empty one: GetHttpPort gives 0 and texts are empty, but IsMultipleWEBIFAccessAllowed gives
// TRUE, because Mini TV then counts as not running. An expression must use b directly; calling
// another getter in it would lock m_mutex twice.
#define NUV_GETTER(Type, Name, expr) \
    Type INuvPluginView::Name() const { return Read([](const tagBASEPARAM& b) -> Type { return expr; }); }

NUV_GETTER(int, GetReceiverType, b.eReceiverType)
NUV_GETTER(BOOL, IsReceiverOnline, b.bReceiverOnline)
NUV_GETTER(BOOL, IsReceiverBooting, b.bReceiverBooting)
NUV_GETTER(BOOL, IsReceiverWakedUp, b.bReceiverWakedUp)
NUV_GETTER(BOOL, IsReceiverInLocalNetwork, b.bReceiverInLocalNetwork)
NUV_GETTER(BOOL, IsSubChannelsExist, b.bSubChannelsExist)
NUV_GETTER(BOOL, IsMiniTVRunning, b.bMiniTVRunning)
NUV_GETTER(BOOL, IsMiniTVEnabled, b.bMiniTVEnabled)
NUV_GETTER(BOOL, IsMiniTVCreated, b.bMiniTVCreated)
NUV_GETTER(BOOL, IsHibernateAllowed, b.bHibernateAllowed)
NUV_GETTER(BOOL, IsHibernateSupported, b.bHibernateSupported)
NUV_GETTER(BOOL, IsForceHibernateShutDown, b.bForceHibernateShutDown)
NUV_GETTER(BOOL, IsEnsureWakeupTimers, b.bEnsureWakeupTimer)
NUV_GETTER(BOOL, IsNotifyRecording, b.bNotifyRecording)
NUV_GETTER(BOOL, IsLockRemoteControl, b.bLockRemoteControl)
NUV_GETTER(BOOL, IsForceEPGRefresh, b.bForceEPGRefresh)
NUV_GETTER(BOOL, IsAutoEPG, b.bAutoEPG)
NUV_GETTER(BOOL, IsICAMSupported, b.bICAMSupport)
NUV_GETTER(BOOL, IsEPGAccessAllowedWhileRecording, b.bEPGWhileRecording)
NUV_GETTER(BOOL, IsEPGAccessAllowedWhileMiniTV, b.bEPGWhileMiniTV)
NUV_GETTER(BOOL, IsMultipleWEBIFAccessAllowed, !b.bMiniTVRunning || b.bEPGWhileMiniTV ? TRUE : FALSE)
NUV_GETTER(BOOL, IsWEBIfProtocolHttps, b.bWEBIfProtocolHttps)
NUV_GETTER(BOOL, IsUseProxy, b.bUseProxy)
NUV_GETTER(HWND, GetMainFrame, HandleTable::HandleOf<HWND>(b.hMainFrame))
NUV_GETTER(DWORD, GetReceiverIP, b.dwReceiverIP)
NUV_GETTER(CString, GetReceiverAddress, Text(b.szReceiverAddress))
NUV_GETTER(int, GetHttpPort, b.nHttpPort)
NUV_GETTER(int, GetStreamingPort, b.nStreamingPort)
NUV_GETTER(int, GetTelnetPort, b.nTelnetPort)
NUV_GETTER(int, GetTelnetTimeout, b.nTelnetTimeout)
NUV_GETTER(CString, GetHttpUser, Text(b.szHttpUser))
NUV_GETTER(CString, GetHttpPWD, Text(b.szHttpPassword))
NUV_GETTER(CString, GetPINCode, Text(b.szPINCode))
NUV_GETTER(CString, GetProxyUser, Text(b.szProxyUser))
NUV_GETTER(CString, GetProxyPWD, Text(b.szProxyPassword))
NUV_GETTER(DWORD, GetProxyIP, b.dwProxyIP)
NUV_GETTER(int, GetProxyPort, b.nProxyPort)
NUV_GETTER(CString, GetBouquetRemotePath, Text(b.szBouquetRemotePath))
NUV_GETTER(CString, GetVideoDirectory, Text(b.szVideoDirectory))
NUV_GETTER(CString, GetAudioDirectory, Text(b.szAudioDirectory))
NUV_GETTER(CString, GetApplicationName, Text(b.szApplicationName))
NUV_GETTER(CString, GetApplicationPath, Text(b.szApplicationPath))
NUV_GETTER(CString, GetApplicationFile, Text(b.szApplicationFile))
NUV_GETTER(CString, GetApplicationTypeExtension, Text(b.szApplicationTypeExtension))
NUV_GETTER(CString, GetMacAddress, Text(b.szMacAddress))
NUV_GETTER(int, GetWakeOnLanPort, b.nWakeOnLanPort)
NUV_GETTER(int, GetDefaultOutputStream, b.nDefaultOutputStream)
NUV_GETTER(int, GetAvSync, b.nAvSync)
NUV_GETTER(DWORD, GetAvSyncTimeout, b.dwAvSyncTimeout)
NUV_GETTER(int, GetMergeInterval, b.nMergeInterval)
NUV_GETTER(int, GetEPGRefreshTime, b.nEPGRefreshTime)
NUV_GETTER(int, GetEPGRange, b.nEPGRange)
NUV_GETTER(int, GetMinEPG, b.nMinEPG)
NUV_GETTER(int, GetEPGMaxRange, b.nEPGMaxRange)
NUV_GETTER(DWORD, GetChannelSwitchWaitTime, b.dwChannelSwitchWaitTime)
NUV_GETTER(DWORD, GetConnectTimeout, b.dwConnectTimeout)
NUV_GETTER(DWORD, GetReceiveTimeout, b.dwReceiveTimeout)
NUV_GETTER(DWORD, GetGrabberMinReadTimeout, b.dwGrabberMinReadTimeout)
NUV_GETTER(DWORD, GetGrabberMaxReadTimeout, b.dwGrabberMaxReadTimeout)
NUV_GETTER(double, GetSpanRecordingIsPending, b.spanRecordingIsPending)

#undef NUV_GETTER

// ---- requests ----
// The second argument of Run/RunForInt says whether the action waits for the host's UI thread:
// a sent message (actions 1, 7, 9, 10, 13, 14, 15, 18), a sent display item or command-state
// refresh, or the start/stop signals (16 with wait, 17).

BOOL INuvPluginView::PluginNotifyMsg(int nCode)
{
    HostCall call(this, REMOTEACTION::PluginNotifyMsg, "PluginNotifyMsg");
    // Two inputs and one result, so Run accepts an answer of 1 element (the result alone) or 3
    // (inputs kept).
    call.Int(0).Int(nCode);
    return call.RunForInt(TRUE);
}

int INuvPluginView::PluginEnableDisplayItem(int nItem, int nValue, LPCTSTR lpszText, BOOL bSend)
{
    HostCall call(this, REMOTEACTION::PluginEnableDisplayItem, "PluginEnableDisplayItem");
    call.Int(nItem).Int(nValue).Text(lpszText).Int(bSend ? 1 : 0);
    int result = 0;
    // The raw int is wanted here, so the BOOL answer is ignored. A failed call leaves result at 0,
    // which looks the same as a host answering 0. Because bSend also decides the lock check, a
    // posted request is not refused for held locks.
    call.RunForInt(bSend, &result);
    return result;
}

int INuvPluginView::DisplayItem(int nItem, int nValue, LPCTSTR lpszText, BOOL bSend)
{
    // Off the UI thread nothing waits: a post reaches the same handler.
    const BOOL send = bSend && AfxIsUiThread() ? TRUE : FALSE;
    // Clearing the flag for workers also means that Run's lock check cannot refuse the request.
    // Calling PluginEnableDisplayItem directly with bSend TRUE does not have this protection.
    return PluginEnableDisplayItem(nItem, nValue, lpszText, send);
}

BOOL INuvPluginView::SetReceiverTime(double dtTime)
{
    HostCall call(this, REMOTEACTION::SetReceiverTime, "SetReceiverTime");
    call.Double(dtTime);
    return call.RunForInt(FALSE);
}

BOOL INuvPluginView::GetReceiverTime(double* pdtTime)
{
    HostCall call(this, REMOTEACTION::GetReceiverTime, "GetReceiverTime");
    double t = 0;
    int answered = 0;
    // The second result tells whether the host had a time to give, and just the value 1 is
    // accepted. The caller's variable is written after all tests have passed; pdtTime may be null
    // to ask merely whether a time is available.
    if (!call.Run(2, FALSE) || !call.ResultDouble(0, t) || !call.ResultInt(1, answered) || answered != 1) return FALSE;
    if (pdtTime) *pdtTime = t;
    return TRUE;
}

BOOL INuvPluginView::LockCmdUI(BOOL bLock)
{
    HostCall call(this, REMOTEACTION::LockCmdUI, "LockCmdUI");
    call.Int(bLock ? 1 : 0);
    return call.RunForInt(FALSE);
}

BOOL INuvPluginView::UpdateCmdUI(BOOL bSend)
{
    // A worker that may not wait has the refresh posted; the command states come a moment later.
    const BOOL send = bSend && !NuvRequestMustNotWait() ? TRUE : FALSE;
    HostCall call(this, REMOTEACTION::UpdateCmdUI, "UpdateCmdUI");
    // The host and the lock check get the same adjusted flag, so what the host is asked to do and
    // what Run assumes about waiting cannot differ.
    call.Int(send);
    return call.RunForInt(send);
}

BOOL INuvPluginView::Popup(HMENU hMenu, HWND hWnd, int nFlags, int x, int y, int nExtra)
{
    HostCall call(this, REMOTEACTION::Popup, "Popup");
    // The temporary variants live until the end of the whole statement, which covers the packing.
    // The host reads the six inputs in this order.
    call.Variant(CCoreComVariant(hMenu)).Variant(CCoreComVariant(hWnd)).Int(nFlags).Int(x).Int(y).Int(nExtra);
    return call.RunForInt(TRUE);
}

BOOL INuvPluginView::SetReceiverType(int nReceiverType)
{
    HostCall call(this, REMOTEACTION::SetReceiverTypeAndNotifyPlugins, "SetReceiverType");
    call.Int(nReceiverType);
    return call.RunForInt(TRUE);
}

BOOL INuvPluginView::RebootReceiver()
{
    HostCall call(this, REMOTEACTION::RebootReceiver, "RebootReceiver");
    return call.RunForInt(TRUE);
}

BOOL INuvPluginView::IsRecording(int& nRecording, CString* pTitle)
{
    HostCall call(this, REMOTEACTION::IsRecording, "IsRecording");
    int flag = 0, answered = 0;
    CString title;
    // The answer says whether the host replied, not whether a recording runs; that is in
    // nRecording. The outputs are set after all three results were read, so a failure leaves them
    // unchanged. IsRecordingPreparing follows the same pattern without the title.
    if (!call.Run(3, FALSE) || !call.ResultInt(0, flag) || !call.ResultText(1, title) || !call.ResultInt(2, answered) || answered == 0)
        return FALSE;
    nRecording = flag;
    if (pTitle) *pTitle = title;
    return TRUE;
}

BOOL INuvPluginView::IsRecordingPreparing(int& nPreparing)
{
    HostCall call(this, REMOTEACTION::IsRecordingPreparing, "IsRecordingPreparing");
    int flag = 0, answered = 0;
    if (!call.Run(2, FALSE) || !call.ResultInt(0, flag) || !call.ResultInt(1, answered) || answered == 0) return FALSE;
    nPreparing = flag;
    return TRUE;
}

BOOL INuvPluginView::IsDiplayItemEnabled(int nItem, int& nValue)
{
    HostCall call(this, REMOTEACTION::IsDiplayItemEnabled, "IsDiplayItemEnabled");
    call.Int(nItem);
    int value = 0, answered = 0;
    // Unlike the recording queries this one waits for the UI thread, so a worker holding locks is
    // refused and gets FALSE with nValue unchanged.
    if (!call.Run(2, TRUE) || !call.ResultInt(0, value) || !call.ResultInt(1, answered) || answered == 0) return FALSE;
    nValue = value;
    return TRUE;
}

BOOL INuvPluginView::PluginReloadParams(WORD wLevel, BOOL bFlag)
{
    HostCall call(this, REMOTEACTION::PluginReloadParams, "PluginReloadParams");
    // WORD is unsigned, so the level stays positive when widened: 0x8000 travels as 32768.
    call.Int(wLevel).Int(bFlag ? 1 : 0);
    return call.RunForInt(TRUE);
}

BOOL INuvPluginView::SetRecoringIsPending(BOOL bPending, LPCTSTR lpszNotice)
{
    HostCall call(this, REMOTEACTION::SetRecordingIsPending, "SetRecoringIsPending");
    call.Int(bPending ? 1 : 0).Text(lpszNotice);
    return call.RunForInt(TRUE);
}

BOOL INuvPluginView::PluginStopRecord(const tagPIDINFO* pPIDInfo, BOOL bWait)
{
    if (!pPIDInfo) return FALSE;
    HostCall call(this, REMOTEACTION::PluginStopRecord, "PluginStopRecord");
    call.Buffer(pPIDInfo, sizeof(tagPIDINFO)).Int(bWait ? 1 : 0);
    // bWait tells the host whether to wait and also turns on the lock check. A worker that holds
    // locks can still ask for a stop with bWait FALSE; PluginStartRecord has no such choice.
    return call.RunForInt(bWait);
}

BOOL INuvPluginView::PluginStartRecord(const tagPIDINFO* pPIDInfo)
{
    if (!pPIDInfo) return FALSE;
    HostCall call(this, REMOTEACTION::PluginStartRecord, "PluginStartRecord");
    call.Buffer(pPIDInfo, sizeof(tagPIDINFO));
    return call.RunForInt(TRUE);
}

BOOL INuvPluginView::SetReceiverMode(int nMode, BOOL bSave, BOOL bSyncChannel, BOOL bNotify, int)
{
    HostCall call(this, REMOTEACTION::SetReceiverMode, "SetReceiverMode");
    // Four inputs are sent; the last, unnamed parameter is not passed on to the host.
    call.Int(nMode).Int(bSave ? 1 : 0).Int(bSyncChannel ? 1 : 0).Int(bNotify ? 1 : 0);
    return call.RunForInt(TRUE);
}

BOOL INuvPluginView::ShutDown(int nKind)
{
    HostCall call(this, REMOTEACTION::ShutDown, "ShutDown");
    call.Int(nKind);
    return call.RunForInt(FALSE);
}

BOOL INuvPluginView::SetCurrentSelectedChannel(LPCTSTR lpszChannelID, int nDisplayMode)
{
    HostCall call(this, REMOTEACTION::SetCurrentSelectedChannel, "SetCurrentSelectedChannel");
    call.Text(lpszChannelID).Int(nDisplayMode);
    return call.RunForInt(FALSE);
}

BOOL INuvPluginView::SetContentItemMode(LPCTSTR lpszItemID, int nMode)
{
    HostCall call(this, REMOTEACTION::SetContentItemChanged, "SetContentItemMode");
    call.Text(lpszItemID).Int(nMode);
    return call.RunForInt(FALSE);
}

BOOL INuvPluginView::SetApplicationProperty(int nProperty, const VARIANT& value)
{
    HostCall call(this, REMOTEACTION::SetApplicationProperty, "SetApplicationProperty");
    call.Int(nProperty).Variant(value);
    return call.RunForInt(FALSE);
}

BOOL INuvPluginView::SetReceiverWakedUp(BOOL bWakedUp)
{
    HostCall call(this, REMOTEACTION::SetReceiverWakedUp, "SetReceiverWakedUp");
    call.Int(bWakedUp ? 1 : 0);
    return call.RunForInt(FALSE);
}

BOOL INuvPluginView::SetReceiverShutDown()
{
    HostCall call(this, REMOTEACTION::SetReceiverShutDown, "SetReceiverShutDown");
    return call.RunForInt(FALSE);
}

// ---- display requests ----

BOOL INuvPluginView::DisplayStatusbarMessage(LPCTSTR lpszText, BOOL bSend)
{
    // The int answer becomes a BOOL here and in the requests below. FALSE can mean that the call
    // failed or that the host answered 0.
    return DisplayItem(DISPLAY_ITEM_STATUS_TEXT, 0, lpszText, bSend) != 0;
}
BOOL INuvPluginView::ShowMessage(LPCTSTR lpszText) { return DisplayItem(DISPLAY_ITEM_STATUS_MESSAGE, 0, lpszText) != 0; }
BOOL INuvPluginView::DisplayCurrentChannelAC3(BOOL bOn) { return DisplayItem(DISPLAY_ITEM_AC3, bOn ? 1 : 0) != 0; }
BOOL INuvPluginView::DisplayCurrentChannelStereo(BOOL bOn) { return DisplayItem(DISPLAY_ITEM_STEREO, bOn ? 1 : 0) != 0; }
BOOL INuvPluginView::DisplayCurrentChannelHD(BOOL bOn) { return DisplayItem(DISPLAY_ITEM_HD, bOn ? 1 : 0) != 0; }
BOOL INuvPluginView::DisplayCurrentChannelSubChannelsExist(BOOL bOn)
{
    return DisplayItem(DISPLAY_ITEM_SUB_CHANNELS, bOn ? 1 : 0) != 0;
}
BOOL INuvPluginView::SetCurrentBouquetID(LPCTSTR lpszID, BOOL bRadio, LPCTSTR lpszFavID)
{
    // The value: bit 0 the radio flag, above it the favourite index plus 1 (0: none).
    int value = bRadio ? 1 : 0;
    // -1 means no favourite. A null or empty text leaves it there, so the value carries the radio
    // flag alone.
    int index = -1;
    if (lpszFavID && *lpszFavID) {
        index = 0;
        for (LPCTSTR p = lpszFavID; *p && index <= 31; ++p)
            index = *p >= u'0' && *p <= u'9' ? index * 10 + (*p - u'0') : 32;
    }
    // Indexes 0 to 31 are accepted. Radio with "5" gives 1 | (6 << 1) = 13, and the largest value
    // is 65. A character that is no digit sets the index to 32, and "123" passes 31 at its third
    // digit; either way the loop ends before the number can overflow, and no favourite is sent.
    if (index >= 0 && index <= 31) value |= (index + 1) << 1;
    return DisplayItem(DISPLAY_ITEM_BOUQUET_ID, value, lpszID) != 0;
}
BOOL INuvPluginView::SetCurrentChannelID(LPCTSTR lpszID, BOOL bRadio)
{
    return DisplayItem(DISPLAY_ITEM_CHANNEL_ID, bRadio ? 1 : 0, lpszID) != 0;
}
BOOL INuvPluginView::SetCurrentChannelName(LPCTSTR lpszName, BOOL bRadio)
{
    return DisplayItem(DISPLAY_ITEM_CHANNEL_NAME, bRadio ? 1 : 0, lpszName) != 0;
}
BOOL INuvPluginView::SetCurrentChannelSatIdx(LPCTSTR lpszSatIdx) { return DisplayItem(DISPLAY_ITEM_SAT_INDEX, 0, lpszSatIdx) != 0; }
BOOL INuvPluginView::RemarkChannel() { return DisplayItem(DISPLAY_ITEM_REMARK_CHANNEL, 1) != 0; }
BOOL INuvPluginView::AddCurrentChannelToHistory(BOOL bRadio) { return DisplayItem(DISPLAY_ITEM_CHANNEL_HISTORY, bRadio ? 1 : 0) != 0; }
BOOL INuvPluginView::KillMiniTV() { return DisplayItem(DISPLAY_ITEM_CLOSE_LIVE_TV, 0) != 0; }
BOOL INuvPluginView::EnableMiniTVStreaming(BOOL bOn, BOOL bSend) { return DisplayItem(DISPLAY_ITEM_LIVE_TV, bOn ? 1 : 0, nullptr, bSend) != 0; }
BOOL INuvPluginView::DisplayStreamStatistics(BOOL bShow) { return DisplayItem(DISPLAY_ITEM_STREAM_STATISTICS, bShow ? 1 : 0) != 0; }
BOOL INuvPluginView::ShowCurrentSoundOptions() { return DisplayItem(DISPLAY_ITEM_SOUND_OPTIONS, 1) != 0; }
BOOL INuvPluginView::ShowProgress(BOOL bShow, int nPercent)
{
    // The value slot already carries the show flag, so the percentage travels as text:
    // ShowProgress(TRUE, 40) sends 1 and "40".
    CString percent;
    percent.Format(u"%d", nPercent);
    return DisplayItem(DISPLAY_ITEM_PROGRESS, bShow ? 1 : 0, percent) != 0;
}
BOOL INuvPluginView::TrayIconShowBussy(BOOL bBusy, BOOL bSend) { return DisplayItem(DISPLAY_ITEM_TRAY_BUSY, bBusy ? 1 : 0, nullptr, bSend) != 0; }
BOOL INuvPluginView::NetworkLEDEnable(BOOL bOn, BOOL bSend) { return DisplayItem(DISPLAY_ITEM_NETWORK_LED, bOn ? 1 : 0, nullptr, bSend) != 0; }
BOOL INuvPluginView::ActivateStillAliveWatchDog(BOOL bOn, BOOL bSend)
{
    return DisplayItem(DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, bOn ? 1 : 0, nullptr, bSend) != 0;
}
BOOL INuvPluginView::EnableHibernate(BOOL bEnable) { return DisplayItem(DISPLAY_ITEM_ENABLE_HIBERNATE, bEnable ? 1 : 0) != 0; }
BOOL INuvPluginView::InitializeReceiverAndChannels(BOOL bFlag) { return DisplayItem(DISPLAY_ITEM_SYNC_RECEIVER, bFlag ? 1 : 0) != 0; }
BOOL INuvPluginView::SetRecordingIsPreparing(BOOL bPreparing)
{
    return DisplayItem(DISPLAY_ITEM_RECORDING_PREPARING, bPreparing ? 1 : 0) != 0;
}

int INuvPluginView::MessageBoxW(UINT id, UINT nType)
{
    CString text;
    LaodMessageString(id, text);
    BCGP_MSGBOXPARAMS params;
    params.hwndOwner = GetMainFrame();
    // The parameters point into text instead of holding a copy, so text has to stay unchanged
    // until DoModal returns. DoModal blocks until the user has answered.
    params.lpszText = text;
    params.dwStyle = nType;
    CBCGPMessageBox box(&params);
    return box.DoModal();
}
