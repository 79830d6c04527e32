// The record plan's storage in Taparo's panel: the three shared values, the host's save, load and
// discard requests, the save the scheduler asks for, the reload on every plug-in's store (level
// 1024), the high-level reset (8) and a change of the receiver type (32). A save that did not
// reach the store leaves the plan marked changed and tells no one to reload; a reload keeps the
// scheduler's state of every entry and never loses one that is pending or recording.
#include "CBGWaitCursor.h"
#include "CBGWindowUpdateLocker.h"
#include "NHttpReader.h"
#include "NuvFormViewAufnahme.h"
#include "NuvViewPanelGuards.h"
#include "RecordPlanModel.h"
#include "RecordPlanStore.h"
#include "Trace.h"

namespace {
// Hour, minute and second of an OLE date, -1 each when it does not convert.
void TimeOfDay(double date, int& h, int& m, int& s)
{
    // Both callers only trace the result. An unknown receiver time reaches this as 0, which is
    // midnight of 30 December 1899 and converts, so the trace then shows 00:00:00; -1 appears only
    // for a date that VariantTimeToSystemTime refuses.
    SYSTEMTIME st{};
    if (VariantTimeToSystemTime(date, &st)) {
        h = st.wHour;
        m = st.wMinute;
        s = st.wSecond;
    } else {
        h = m = s = -1;
    }
}
}  // namespace

// ---- the three values ----

BOOL CNuvFormViewAufnahme::LoadRecordingInfo(int bRemoveElapsed)
{
    // OnLevelReloadContent and ReloadRecordInfoAndStartRecordManager call this while they already
    // hold the same mutex, so it must be one that a thread can take twice.
    CLocalAutoMutex lock(m_MutexRecordingInfo, 0);
    double receiverTime = 0;
    const BOOL bTime = GetReceiverTime(&receiverTime);
    // The time is handed over only when removal was asked for and the receiver time could be read.
    // Otherwise a null pointer goes in, so a failed time read never becomes a comparison with time
    // 0.
    return RecordPlan::LoadDated(m_RecordingInfo, bRemoveElapsed == 1 && bTime ? &receiverTime : nullptr, nullptr);
}

BOOL CNuvFormViewAufnahme::LoadRecordingInfoPeriodicals()
{
    CLocalAutoMutex lock(m_MutexRecordingInfoPeriodicals, 0);
    return RecordPlan::LoadList(RecordPlanStore::szRecordingInfoPeriodicals, m_RecordingInfoPeriodicals,
                                u"CNuvFormViewAufnahme::LoadRecordingInfoPeriodicals: Loading failed...");
}

BOOL CNuvFormViewAufnahme::LoadLastRecordingInfo()
{
    return RecordPlan::LoadRecord(RecordPlanStore::szLastRecordingInfo, m_LastRecordingInfo,
                                  u"CNuvFormViewAufnahme::LoadLastRecordingInfo: Loading failed....",
                                  RecordPlan::OnDamage::Keep);
}

BOOL CNuvFormViewAufnahme::SaveRecordingInfo()
{
    return RecordPlan::SaveDated(m_RecordingInfo, u"CNuvFormViewAufnahme::SaveRecordingInfo: Saving filed...");
}

BOOL CNuvFormViewAufnahme::SaveRecordingInfoPeriodicals()
{
    return RecordPlan::SaveList(RecordPlanStore::szRecordingInfoPeriodicals, m_RecordingInfoPeriodicals,
                                u"CNuvFormViewAufnahme::SaveRecordingInfoPeriodicals: Saving failed...");
}

BOOL CNuvFormViewAufnahme::SaveLastRecordingInfo()
{
    return RecordPlan::SaveRecord(RecordPlanStore::szLastRecordingInfo, m_LastRecordingInfo,
                                  u"CNuvFormViewAufnahme::SaveLastRecordingInfo: Saving failed...");
}

// ---- host requests ----

BOOL CNuvFormViewAufnahme::StorePlanAndRefill()
{
    // Read before the list is cleared. Only the position is kept, so after the refill the same row
    // is selected, whichever entry stands there then.
    const int selection = m_RecordListBox.GetSafeHwnd() ? m_RecordListBox.GetCurSel() : -1;
    BOOL bSaved = FALSE;
    {
        CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
        ClearRecordListBox();
        // The plan as it stood before the saves, dated copies included; RebuildDatedCopies needs
        // it below, when the list is put together again.
        CRecordInfoArray before(m_RecordingInfo);
        bSaved = SaveLastRecordingInfo();
        // The save stands left of && on purpose: it runs even when an earlier one failed. If the
        // last record was not stored (FALSE) and the plan was (TRUE), the result is still FALSE,
        // but the plan has reached the store.
        bSaved = SaveRecordingInfo() && bSaved;  // without its dated copies
        bSaved = SaveRecordingInfoPeriodicals() && bSaved;
        // The edits count as stored only when all three saves succeeded. After a partial failure
        // m_Unsaved keeps them, so a later reload can still lay them over what it loads.
        if (bSaved) {
            CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
            CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
            m_Unsaved.Saved(m_RecordingInfo, m_RecordingInfoPeriodicals);
        }
        // Runs after a failed save too, because the list on screen and the scheduler work from the
        // dated copies whether or not the store took the plan.
        RebuildDatedCopies(&before);
        FillRecordListBox();
    }
    if (m_RecordListBox.GetSafeHwnd()) {
        m_RecordListBox.SetCurSel(selection);
        RedrawRecordListBox();
    }
    return bSaved;
}

BOOL CNuvFormViewAufnahme::SaveContent(BOOL)
{
    // Lock order: m_MutexLockInProc first, then the plan, then the periodicals. The other methods
    // here that take several of these keep the same order; reversing it in one place could
    // deadlock two threads.
    CLocalAutoMutex inProc(&m_MutexLockInProc, 0);
    CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
    CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
    BOOL bSaved = FALSE;
    {
        RecordListCleaner cleaner(this);
        CNuvViewPanelUILocker ui(this);
        CNuvViewPanelBoxAlliveWatcher alive(this);
        CBGWaitCursor wait(m_hWnd, this);
        bSaved = StorePlanAndRefill();
        // The base class is named on purpose. This class's own ResetContentChanged discards edits
        // by reloading the stored plan; here only the changed flag may go.
        if (bSaved) INuvPluginView::ResetContentChanged();
        else
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CNuvFormViewAufnahme::SaveContent: the plan was not stored, it stays changed...");
        CheckPreparingOrPending();
    }
    // Released before the broadcast, innermost first, so that a view that reloads in answer to it
    // does not find the plan locked by this save.
    periodicLock.Unlock();
    recordLock.Unlock();
    inProc.Unlock();
    // Only a stored plan may be reloaded by everyone: the old one would replace the edits.
    if (bSaved) PluginReloadParams(SETBASEPARAM_LEVEL_RELOAD_CONTENT, 0);
    UpdateCmdUI(1);
    return bSaved;
}

LRESULT CNuvFormViewAufnahme::OnSaveAndResetContent(WPARAM, LPARAM)
{
    m_bSaveAsked = false;  // a save that fails below may be asked for again
    if (IsContentChanged() != 1) return 0;
    CLocalAutoMutex inProc(&m_MutexLockInProc, 0);
    // Here the flag falls before the store and is raised again on failure, where SaveContent
    // clears it only after success. As there, the base class version is called, since the override
    // would reload the plan and lose the edits about to be saved.
    INuvPluginView::ResetContentChanged();
    BOOL bSaved = FALSE;
    {
        CFormViewAufnahmeUILocker aufnahmeUi(this);
        RecordListCleaner cleaner(this);
        CNuvViewPanelBoxAlliveWatcher alive(this);
        CNuvViewPanelUILocker ui(this);
        bSaved = StorePlanAndRefill();
    }
    if (!bSaved) {
        // Goes through the override, which besides raising the flag lets m_Unsaved note the
        // current lists again.
        SetContentChanged(TRUE);
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CNuvFormViewAufnahme::OnSaveAndResetContent: the plan was not stored, it stays changed...");
    }
    UpdateCmdUI(1);
    if (bSaved) PluginReloadParams(SETBASEPARAM_LEVEL_RELOAD_CONTENT, 1);
    return 0;
}

BOOL CNuvFormViewAufnahme::OnLevelReloadContent(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvFormViewPanel::OnLevelReloadContent(pBaseParam);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelUILocker ui(this);
    CLocalAutoMutex inProc(&m_MutexLockInProc, 0);
    CTRACE(CTRACE_LEVEL_DUMP,
           u"CNuvFormViewAufnahme::OnLevelReloadContent: Try updating Record-Manager record list....");
    // A copy, since the list is emptied and the plan replaced below. Afterwards the entry is
    // looked up by start time and channel ID, because a reload can move it to another row; if it
    // is gone, the current record is emptied.
    CRecordInfo selected;
    const BOOL bSelected = m_RecordListBox.GetSelectedRecord(selected) != 0;
    CRecordInfoArray cancelled;
    {
        CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
        ClearRecordListBox();
        CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
        CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
        // Both lists as they were before the load. Rebase needs them next to the newly loaded ones
        // to tell this view's edits from what another view stored, and RebuildDatedCopies uses the
        // first for the entries' running state.
        CRecordInfoArray before(m_RecordingInfo);
        CRecordInfoArray beforePeriodic(m_RecordingInfoPeriodicals);
        LoadRecordingInfoPeriodicals();
        // 0 means that no elapsed entries are dropped by this load: the reload only follows the
        // store and leaves clearing up to ReloadRecordInfoAndStartRecordManager.
        LoadRecordingInfo(0);
        // Edits not yet stored stay on top of what another view stored.
        if (IsContentChanged() == 1) {
            if (!m_Unsaved.Rebase(m_RecordingInfo, m_RecordingInfoPeriodicals, before, beforePeriodic))
                INuvPluginView::ResetContentChanged();
        } else {
            m_Unsaved.SetBase(m_RecordingInfo, m_RecordingInfoPeriodicals);
        }
        RebuildDatedCopies(&before, &cancelled);
        FillRecordListBox();
    }
    // The cancelled entries are only collected inside the block and handled here, after both plan
    // mutexes are released, because putting a channel back can involve the receiver.
    if (cancelled.GetSize() > 0) CancelPending(cancelled);
    CheckPreparingAfterPlanChange();
    UpdateCmdUI(1);
    if (bSelected && m_RecordListBox.SelectRecordByStart(selected.GetStartTime(), selected.GetChannelID()) < 0)
        m_CurrentRecordInfo = CRecordInfo();
    CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::OnLevelReloadContent: Updated record list entries ...");
    return result;
}

// Undoes what the scheduler did for entries that vanished from the plan before they started: the
// channel is put back, the notice's combo lock released and the host's pending state cleared. The
// entries are copies that are no longer in the plan, so nothing is written back to them.
void CNuvFormViewAufnahme::CancelPending(CRecordInfoArray& cancelled)
{
    BOOL noticed = FALSE;
    for (int i = 0; i < cancelled.GetSize(); ++i) {
        const CRecordInfo* e = cancelled.GetAt(i);
        if (!e) continue;
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CNuvFormViewAufnahme::OnLevelReloadContent: pending recording (%s) was removed elsewhere, cancelled",
               e->GetTitel().GetString());
        // The scheduler zapped for it already: the user's channel comes back.
        ChannelBeforeZap before;
        // Both must hold: the scheduler changed the channel for this entry, and a channel from
        // before the zap is still on record. Without the latter there is nothing to go back to and
        // the receiver stays where it is.
        if (e->GetChannelChanged() && TakeChannelBeforeZap(*e, before)) PutChannelBack(before, *e);
        if (e->GetChannelChangeSignaled()) {
            noticed = TRUE;
            const int type = GetReceiverType();
            if (type == BoxTypeNeutrino || type == BoxTypeDreamE1) ReleaseNoticeComboLock();
        }
    }
    // The host's pending state named the cancelled entry; the plan's next entry decides again.
    if (noticed) {
        // Cleared once after the loop and before CheckPreparingOrPending, which may set the state
        // again for the next entry. The other way round, the clearing would wipe out that new
        // state.
        SetRecoringIsPending(0, u"");
        SetRecordingIsPreparing(0);
    }
    CheckPreparingOrPending();
    UpdateCmdUI(1);
}

void CNuvFormViewAufnahme::AnnounceRunning()
{
    // The IDs are gathered under the lock and announced after it is released, so the plan is not
    // held locked while SetContentItemMode runs.
    CStringArray items;
    {
        CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
        for (int i = 0; i < m_RecordingInfo.GetSize(); ++i) {
            const CRecordInfo* e = m_RecordingInfo.GetAt(i);
            if (e && RecordPlan::IsRunning(*e))
                items.Add(CRecordInfo::ConcatChannelAndEPGID(e->GetChannelID(), e->GetEPGID()));
        }
    }
    for (int i = 0; i < items.GetSize(); ++i) SetContentItemMode(items[i], RecordPlan::ContentItemRecording);
}

void CNuvFormViewAufnahme::SetContentChanged(BOOL bChanged)
{
    CNuvFormViewPanel::SetContentChanged(bChanged);
    // A call with FALSE leaves m_Unsaved alone. With TRUE, Note reads the lists as they are now,
    // so an edit has to be in them before this is called.
    if (!bChanged) return;
    CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
    CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
    m_Unsaved.Note(m_RecordingInfo, m_RecordingInfoPeriodicals);
}

BOOL CNuvFormViewAufnahme::LoadContent()
{
    // The reader's type replaces m_nReceiverType only when both are known. A member still at 0
    // stays 0 here; OnLevelReceiverTypeChanged is what fills it.
    _ReceiverType type = BoxTypeUnknown;
    if (CNHttpReader::GetBoxType(type) && type != BoxTypeUnknown && m_nReceiverType != 0)
        m_nReceiverType = static_cast<int>(type);
    ReloadRecordInfoAndStartRecordManager(1, 0, 1, 1, 1);
    CheckPreparingOrPending();
    return 1;
}

void CNuvFormViewAufnahme::ResetContentChanged()
{
    {
        // This is the discard: the stored plan is loaded over the edited one. The flag is cleared
        // only after that, when the lists no longer hold unsaved edits.
        CLocalAutoMutex inProc(&m_MutexLockInProc, 0);
        RecordListCleaner cleaner(this);
        CNuvViewPanelUILocker ui(this);
        CNuvViewPanelBoxAlliveWatcher alive(this);
        CBGWaitCursor wait(m_hWnd, this);
        ReloadRecordInfoAndStartRecordManager(1, 0, 1, 0, 0);
        m_CurrentRecordInfo = CRecordInfo();
        INuvPluginView::ResetContentChanged();
    }
    CheckPreparingOrPending();
    UpdateCmdUI(1);
}

// Replaces both lists from the store, merges the periodicals into the dated plan, drops elapsed
// entries and gives the remaining ones their scheduler state back. The record manager is then
// restarted if asked for and the receiver is online; offline, the notices are armed instead.
// bBouquets and bRemoveElapsed take effect only when they are exactly 1.
void CNuvFormViewAufnahme::ReloadRecordInfoAndStartRecordManager(int bRestart, int bBouquets, int bRemoveElapsed,
                                                                 int bByStart, int bForce)
{
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelNetworkLED led(this, TRUE);
    RecordListCleaner cleaner(this);
    CNuvViewPanelBoxAlliveWatcher alive(this);
    CNuvViewPanelUILocker ui(this);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    StopEPGTimer();
    double receiverTime = 0;
    // The work goes on without a receiver time. The cut-off below is then 0 plus the pending span,
    // a date around 1900, and real recordings lie long after it.
    if (!GetReceiverTime(&receiverTime)) receiverTime = 0;
    if (IsReceiverOnline()) {
        m_ComboDisplayMode.EnableWindow(FALSE);
        m_ComboDisplayMode.SetCurSel(m_nDisplayMode);
        int h = 0, m = 0, s = 0;
        TimeOfDay(receiverTime, h, m, s);
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CNuvFormViewAufnahme::ReloadRecordInfoAndStartRecordManager:: time got = %02d:%02d:%02d", h, m, s);
        if (bBouquets == 1 && ReceiveBouquets(m_nDisplayMode)) {
            m_ComboBouquets.SetData(&m_Bouquets);
            CString bouquetID, favID;
            GetCurrentBouquetFavID(favID, m_nDisplayMode == 1 ? 1 : 0);
            if (GetCurrentBouquetID(bouquetID, m_nDisplayMode == 1 ? 1 : 0))
                m_ComboBouquets.SetSelectedItem(bouquetID, favID);
        }
    }
    {
        CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
        ClearRecordListBox();
        CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
        CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
        // Taken before the load replaces the list: the merge start and CarryRunTimeState both need
        // the old entries.
        CRecordInfoArray before(m_RecordingInfo);
        const auto hostType = static_cast<_ReceiverType>(GetReceiverType());
        LoadRecordingInfo(1);
        // Set after each load, not before, since the load brings in the stored list; the plan then
        // carries the type the host reports now.
        m_RecordingInfo.SetReceiverType(hostType);
        LoadRecordingInfoPeriodicals();
        m_RecordingInfoPeriodicals.SetReceiverType(hostType);
        double start = GetMergeStartTime();
        const double held = RecordPlan::MergeStartTime(before, receiverTime);
        // The merge starts at the earlier of the two times, and 0 means there is none. With start
        // 45000.50 and held 45000.25 it becomes 45000.25; with start 0 it stays 0, whatever held
        // is.
        if (start != 0 && held != 0 && held < start) start = held;
        MergePeriodicalRecords(&m_RecordingInfo, &m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(), bForce,
                               start);
        m_RecordingInfo.Sort();
        LoadLastRecordingInfo();
        if (bRemoveElapsed == 1) {
            // The cut-off lies one pending span ahead of the receiver time, so an entry too close
            // to its start is treated like an elapsed one. StartsAfterPendingSpan applies the same
            // span when a new event is to be planned.
            const double cutOff = receiverTime + CRecordInfo::spanRecordingIsPending.m_span;
            int h = 0, m = 0, s = 0;
            TimeOfDay(cutOff, h, m, s);
            CTRACE(CTRACE_LEVEL_DUMP,
                   u"CNuvFormViewAufnahme::ReloadRecordInfoAndStartRecordManager: Remove Time events < %02d:%02d:%02d",
                   h, m, s);
            RecordPlan::RemoveElapsed(m_RecordingInfo, cutOff, bByStart, bForce);
        }
        // Must follow the merge and the removal, when the final set of entries stands. Without it,
        // entries the scheduler had already announced, zapped for or started would look untouched
        // and go through those stages again.
        RecordPlan::CarryRunTimeState(m_RecordingInfo, before);
        // The result becomes the base for later edits. Unlike OnLevelReloadContent this path does
        // no Rebase, so edits not yet stored are not laid over the loaded plan.
        m_Unsaved.SetBase(m_RecordingInfo, m_RecordingInfoPeriodicals);
    }
    FillRecordListBox();
    m_ComboDisplayMode.EnableWindow(FALSE);
    m_ComboBouquets.EnableWindow(TRUE);
    if (IsReceiverOnline()) StartEPGTimer();
    m_ComboDisplayMode.EnableWindow(TRUE);
    if (bRestart && IsReceiverOnline() && !StartRecordManager())
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CNuvFormViewAufnahme::ReloadRecordInfoAndStartRecordManager: record manager not started");
    // A plan reloaded while the receiver is gone is watched as the one before.
    if (!IsReceiverOnline()) ArmOfflineNotices();
}

// ---- levels 8 and 32 ----

BOOL CNuvFormViewAufnahme::OnLevelSetHigh(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvFormViewPanel::OnLevelSetHigh(pBaseParam);
    // While the base parameters are still being set, only the base class acts; nothing is stopped
    // or reset.
    if (IsInSetBaseParam()) return result;
    StopEPGTimer();
    DoStopRecordManager();
    ResetPanelContent();
    // Must come before the reload, which reads the bouquets and sets the mode combo from
    // m_nDisplayMode.
    GetDisplayMode(m_nDisplayMode);
    if (IsReceiverOnline()) ReloadRecordInfoAndStartRecordManager(1, 1, 1, 1, 1);
    CheckPreparingOrPending();
    return result;
}

BOOL CNuvFormViewAufnahme::OnLevelReceiverTypeChanged(tagBASEPARAM* pBaseParam)
{
    BOOL result = FALSE;
    {
        CNuvViewPanelUILocker ui(this);
        CNuvViewPanelAppWaitCursor appWait(this);
        // Timer and record manager stop first, because the bouquets and possibly the whole plan
        // are removed below.
        StopEPGTimer();
        DoStopRecordManager();
        // The lists point into the bouquets that go now.
        m_ComboBouquets.SetData(nullptr);
        m_ListChannels.SetData(nullptr);
        m_ListEPG.SetData(nullptr);
        m_Bouquets.RemoveAll();
        m_BouquetsTV.RemoveAll();
        m_BouquetsRadio.RemoveAll();
        result = CNuvFormViewPanel::OnLevelReceiverTypeChanged(pBaseParam);
        const int type = GetReceiverType();
        {
            CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
            CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
            // Empty lists are filled from the store first, so that a stored plan shows its
            // receiver type and can be judged below even if it was never loaded in this session.
            if (m_RecordingInfo.GetSize() == 0) LoadRecordingInfo(1);
            if (m_RecordingInfoPeriodicals.GetSize() == 0) LoadRecordingInfoPeriodicals();
            const int planType = static_cast<int>(m_RecordingInfo.GetReceiverType());
            // A plan is for one receiver type: it goes only when both types are known and differ,
            // never on a broadcast that does not know the type yet.
            if (type != 0 && planType != 0 && type != m_nReceiverType && type != planType) {
                // The type must also differ from m_nReceiverType, which still holds the previous
                // one here. With numbers as examples: new type 3, previous 2, plan 2 clears the
                // plan; new 3, previous 3, plan 2 keeps it.
                ClearRecordListBox();
                m_RecordingInfo.RemoveAll();
                m_RecordingInfo.SetReceiverType(static_cast<_ReceiverType>(type));
                m_RecordingInfoPeriodicals.RemoveAllPeriodicals();
                m_RecordingInfoPeriodicals.SetReceiverType(static_cast<_ReceiverType>(type));
                // The emptied lists are stored at once, because the reload further down reads the
                // store again and would bring the old receiver's entries back.
                SaveLastRecordingInfo();
                if (SaveRecordingInfo() && SaveRecordingInfoPeriodicals())
                    m_Unsaved.Saved(m_RecordingInfo, m_RecordingInfoPeriodicals);
            }
        }
        // Only after the comparison above, which needs the previous type.
        if (type != 0 && type != m_nReceiverType) m_nReceiverType = type;
        GetDisplayMode(m_nDisplayMode);
        ResetPanelContent();
        OnDisplayModeChanged(m_nDisplayMode, 1);
        if (IsReceiverOnline()) ReloadRecordInfoAndStartRecordManager(1, 0, 1, 1, 1);
        CheckPreparingOrPending();
        // The reload has already started the timer when the receiver is online; stopping it first
        // gives a clean restart in both cases.
        StopEPGTimer();
        StartEPGTimer();
    }
    UpdateCmdUI(1);
    return result;
}
