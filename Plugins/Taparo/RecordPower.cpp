// The power side of the panel: the host's preparing and pending states, set from the first entry
// of the plan (the PC may sleep while the next recording is at least six minutes away, for its
// shut-down and start-up; "preparing" from then on, "pending" in the last minute), the wake-up timer
// for the next recording, and the host's suspend and wake-up.
#include "CBGWaitCursor.h"
#include "CBGWindowUpdateLocker.h"
#include "LocalAutoMutex.h"
#include "NuvFormViewAufnahme.h"
#include "NuvViewPanelGuards.h"
#include "OleDateTime.h"
#include "RecordPlanModel.h"
#include "Trace.h"
#include "WaitableTimer.h"

void CNuvFormViewAufnahme::CheckPreparingOrPending() { CheckPreparing(false); }

void CNuvFormViewAufnahme::CheckPreparingAfterPlanChange() { CheckPreparing(true); }

void CNuvFormViewAufnahme::CheckPreparing(bool bPlanChanged)
{
    if (IsReleased()) return;
    int recording = 0;
    if (IsRecording(recording) && recording == 1) {
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CNuvFormViewAufnahme::CheckPreparingOrPending: Recording event is running -> nothing to do ...");
        return;
    }
    int pending = 0, preparing = 0;
    // After a change of the plan a preparing state is the plan's to decide again.
    if ((IsRecordingPending(pending) && pending == 1) ||
        (!bPlanChanged && IsRecordingPreparing(preparing) && preparing == 1)) {
        CTRACE(
            CTRACE_LEVEL_PROGRESS,
            u"CNuvFormViewAufnahme::CheckPreparingOrPending: Recording event is preparing / pending -> nothing to do "
            u"...");
        return;
    }
    if (m_RecordingInfo.GetSize() == 0) {
        SetRecordingIsPreparing(0);
        SetRecoringIsPending(0, u"");
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CNuvFormViewAufnahme::CheckPreparingOrPending: no recording event, so can hibernate ...");
        return;
    }
    CRecordInfo first;
    double now = 0;
    if (!m_RecordingInfo.GetElementAt(first, 0) || !GetReceiverTime(&now)) return;
    SYSTEMTIME st{};
    const bool bTime = VariantTimeToSystemTime(now, &st) != FALSE;
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CNuvFormViewAufnahme::CheckPreparingOrPending: Receiver time got: %02d:%02d:%02d",
           bTime ? st.wHour : -1, bTime ? st.wMinute : -1, bTime ? st.wSecond : -1);
    constexpr double kHalfSecond = 0.5 / 86400.0;
    const double start = first.GetStartTime() + first.GetKorrekturStart() * RecordPlan::kMinute;
    const double sleepSpan = CRecordInfo::spanSystemShutDown.m_span + CRecordInfo::spanSystemStartUp.m_span;
    if (start >= now + sleepSpan - kHalfSecond) {
        m_RecordingInfo.ResetRecodingInformations();
        SetRecordingIsPreparing(0);
        SetRecoringIsPending(0, u"");
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CNuvFormViewAufnahme::CheckPreparingOrPending: recording event can hibernate ...");
    } else if (start >= now + CRecordInfo::spanRecordingIsPending.m_span - kHalfSecond) {
        m_RecordingInfo.ResetRecodingInformations();
        SetRecordingIsPreparing(1);
        SetRecoringIsPending(0, u"");
        CTRACE(
            CTRACE_LEVEL_PROGRESS,
            u"CNuvFormViewAufnahme::CheckPreparingOrPending: recording event can't hibernate, but isn't preparing ...");
    } else {
        SetRecordingIsPreparing(0);
        SetRecoringIsPending(1, first.GetID());
        CTRACE(
            CTRACE_LEVEL_PROGRESS,
            u"CNuvFormViewAufnahme::CheckPreparingOrPending: Next recording event can't hibernate and is pending...");
    }
}

// ---- the wake-up timer ----

// The wake-up is due 4 min 45 s before the corrected start (the host's pending minute and the PC's
// start-up), moved from the receiver's clock to the PC's, and armed in UTC with the zone rules of
// its own date.
BOOL CNuvFormViewAufnahme::CalculateTimerEvent(CRecordInfo* pEntry)
{
    if (m_hWakeupTimer) {
        CloseHandle(m_hWakeupTimer);
        m_hWakeupTimer = nullptr;
    }
    double receiverTime = 0;
    if (!GetReceiverTime(&receiverTime)) receiverTime = 0;
    const double pcTime = COleDateTime::GetCurrentTime().m_dt;
    if (!pEntry) {
        CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::CalculateTimerEvent: WaitbaleTimer reseted ...");
        return FALSE;
    }
    HANDLE timer = CreateWaitableTimerW(nullptr, FALSE, u"Global\\RecordManager");
    if (!timer) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::CalculateTimerEvent: Cant create Waitable Timer ...");
        return FALSE;
    }
    m_hWakeupTimer = timer;
    // Without the receiver's clock its offset is unknown: the PC's clock stands for it.
    double offset = receiverTime - pcTime;
    if (receiverTime <= 0) {
        offset = 0;
        CTRACE(CTRACE_LEVEL_WARNING,
               u"CNuvFormViewAufnahme::CalculateTimerEvent: No receiver time, wake-up time taken as PC time ...");
    }
    const double wakeup = pEntry->GetStartTime() - CRecordInfo::spanRecordingIsPending.m_span -
                          CRecordInfo::spanSystemStartUp.m_span + pEntry->GetKorrekturStart() * RecordPlan::kMinute -
                          offset;
    SYSTEMTIME local{};
    const bool bLocal = VariantTimeToSystemTime(wakeup, &local) != FALSE;
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CNuvFormViewAufnahme::CalculateTimerEvent: Set Wakeuptime to %02d:%02d:%02d",
           bLocal ? local.wHour : -1, bLocal ? local.wMinute : -1, bLocal ? local.wSecond : -1);
    SYSTEMTIME utc{};
    FILETIME ft{};
    LARGE_INTEGER due{};
    BOOL armed = bLocal && TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) && SystemTimeToFileTime(&utc, &ft);
    if (armed) {
        due.QuadPart = static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
        armed = SetWaitableTimer(timer, &due, 0, nullptr, nullptr, TRUE);
    }
    if (!armed) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::CalculateTimerEvent: Waitable timer not set (%u) ...",
               static_cast<unsigned>(GetLastError()));
        CloseHandle(timer);
        m_hWakeupTimer = nullptr;
        return FALSE;
    }
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CNuvFormViewAufnahme::CalculateTimerEvent: Waitbale timer successfully set ...");
    return TRUE;
}

void CNuvFormViewAufnahme::OnHibernateNow()
{
    CNuvViewPanelUILocker ui(this);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    ShutDown(1);
}

// ---- the host's suspend and wake-up ----

void CNuvFormViewAufnahme::EnableListsAndCombos(BOOL bEnable)
{
    for (CWnd* w : std::initializer_list<CWnd*>{&m_ComboBouquets, &m_ListChannels, &m_ListEPG, &m_RecordListBox,
                                                &m_ComboDisplayMode})
        if (w->GetSafeHwnd()) w->EnableWindow(bEnable);
}

BOOL CNuvFormViewAufnahme::OnLevelSystemSuspend(tagBASEPARAM* pBaseParam)
{
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelUILocker ui(this);
    const BOOL result = CNuvFormViewPanel::OnLevelSystemSuspend(pBaseParam);
    StopEPGTimer();
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    CNuvViewPanelAppWaitCursor appWait(this);
    RecordListCleaner cleaner(this);
    // The host sends this level also when the receiver goes away: the record list then keeps the
    // plan, disabled, so the user still sees what is planned until the receiver answers again.
    const bool keepPlan = !IsReceiverOnline();
    auto emptyLists = [this, keepPlan] {
        m_ListChannels.SetData(nullptr);
        m_ListEPG.SetData(nullptr);
        if (!keepPlan) ClearRecordListBox();
    };
    EnableListsAndCombos(FALSE);
    emptyLists();
    SetDetailText(CString());
    CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
    if (m_hWakeupTimer) {
        CloseHandle(m_hWakeupTimer);
        m_hWakeupTimer = nullptr;
    }
    CRecordInfo first;
    first.SetInvalid();
    m_RecordingInfo.Sort();
    if (m_RecordingInfo.GetSize() == 0 || !m_RecordingInfo.GetElementAt(first, 0))
        CTRACE(CTRACE_LEVEL_DUMP,
               u"CNuvFormViewAufnahme::OnLevelSystemSuspend: WaitableTimer NOT set, not recording "
               u"events available...");
    DoStopRecordManager();
    if (keepPlan) ArmOfflineNotices();
    if (!first.IsInvalid()) {
        if (IsHibernateSupported() && IsHibernateAllowed()) {
            CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::OnLevelSystemSuspend: Calculating suspend timer...");
            if (CalculateTimerEvent(&first))
                CTRACE(CTRACE_LEVEL_DUMP,
                       u"CNuvFormViewAufnahme::OnLevelSystemSuspend: WaitableTimer set, next recording event found...");
        } else {
            CTRACE(CTRACE_LEVEL_DUMP,
                   u"CNuvFormViewAufnahme::OnLevelSystemSuspend: WaitableTimer not set, hibernate / "
                   u"suspend not supported...");
        }
    }
    emptyLists();
    return result;
}

BOOL CNuvFormViewAufnahme::OnLevelSystemWakeup(tagBASEPARAM* pBaseParam) { return OnWakeUp(pBaseParam, TRUE); }

BOOL CNuvFormViewAufnahme::OnLevelReceiverWakeUp(tagBASEPARAM* pBaseParam) { return OnWakeUp(pBaseParam, FALSE); }

// The PC woke up (the plan reloaded without elapsed entries, the thread started again) or the
// receiver did (reloaded, elapsed entries and the thread left as they are).
BOOL CNuvFormViewAufnahme::OnWakeUp(tagBASEPARAM* pBaseParam, BOOL bSystem)
{
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelUILocker ui(this);
    const BOOL result = bSystem ? CNuvFormViewPanel::OnLevelSystemWakeup(pBaseParam)
                                : CNuvFormViewPanel::OnLevelReceiverWakeUp(pBaseParam);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    {
        CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
        m_ListChannels.SetData(nullptr);
        m_ListEPG.SetData(nullptr);
        ClearRecordListBox();
        if (m_RecordListBox.GetSafeHwnd()) m_RecordListBox.EnableWindow(TRUE);
    }
    if (bSystem) CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::OnLevelSystemWakeup: Cleanup wakeup event...");
    CalculateTimerEvent(nullptr);
    if (IsReceiverOnline()) {
        if (bSystem) CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::OnLevelSystemWakeup: Receiver available...");
        ReloadRecordInfoAndStartRecordManager(bSystem ? 1 : 0, 1, bSystem ? 1 : 0, 1, 1);
        StartEPGTimer();
    } else {
        if (bSystem)
            CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::OnLevelSystemWakeup: Receiver is NOT available...");
        // Without the receiver nothing is reloaded: the list shows the plan as held, and watched.
        FillRecordListBox();
        ArmOfflineNotices();
    }
    CheckPreparingOrPending();
    EnableListsAndCombos(TRUE);
    const int radio = m_nDisplayMode == 1 ? 1 : 0;
    CString bouquetID, favID, channelID;
    GetCurrentBouquetFavID(favID, radio);
    if (GetCurrentBouquetID(bouquetID, radio) && !bouquetID.IsEmpty() && m_ComboBouquets.GetSafeHwnd() &&
        m_ComboBouquets.SetSelectedItem(bouquetID, favID) >= 0) {
        OnCbnSelchangeComboBouquets();
        if (GetCurrentChannelID(channelID, radio) && !channelID.IsEmpty() &&
            m_ListChannels.SetSelectedItem(channelID) >= 0)
            OnLbItemSelectedListbouquestschannels(nullptr, nullptr);
    }
    {
        CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
        if (CRecordInfo* pFirst = m_RecordingInfo.GetSize() > 0 ? m_RecordingInfo.GetAt(0) : nullptr) {
            m_RecordListBox.SelectRecord(pFirst);
        } else {
            recordLock.Unlock();
            SetRecordingIsPreparing(0);
            SetRecoringIsPending(0, u"");
        }
    }
    OnUpdateEPGList();
    UpdateCmdUI(1);
    return result;
}
