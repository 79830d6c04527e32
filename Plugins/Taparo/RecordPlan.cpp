// The record plan of Taparo's panel: new entries from the guide, by hand and by drop, removal,
// the properties dialog, the overlap dialog's answer, the merge of the periodic templates and the
// idle clean-up. Every addition or edit is tried on copies first; on an overlap the plan stays as
// it is until the overlap dialog answers.
#include <memory>

#include "CBGWaitCursor.h"
#include "CBGWindowUpdateLocker.h"
#include "CDlgRecInfoManual.h"
#include "CDlgRecordIntersection.h"
#include "CDlgRecordProperties.h"
#include "CoreTools.h"
#include "KitRibbon.h"
#include "NHttpReader.h"
#include "NuvFormViewAufnahme.h"
#include "NuvViewPanelGuards.h"
#include "RecordPlanModel.h"
#include "Trace.h"

namespace {
// Without a selected bouquet the ID is empty, and an entry can still be built from it.
CString BouquetIDOf(CBouquet* pBouquet) { return pBouquet ? CString(pBouquet->GetID()) : CString(); }
}  // namespace

// ---- list box ----

void CNuvFormViewAufnahme::ClearRecordListBox()
{
    CLocalAutoMutex lock(m_RecordListBox.GetMutex(), 0);
    m_RecordListBox.ClearRecordList();
}

void CNuvFormViewAufnahme::FillRecordListBox()
{
    CLocalAutoMutex lock(m_RecordListBox.GetMutex(), 0);
    // The box is filled from the live plan, so the callers that change the plan empty the box
    // first and refill it once the dated copies are rebuilt.
    m_RecordListBox.FillRecordList(&m_RecordingInfo);
}

void CNuvFormViewAufnahme::RedrawRecordListBox()
{
    if (m_RecordListBox.GetSafeHwnd())
        m_RecordListBox.RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

// ---- merge ----

DATE CNuvFormViewAufnahme::GetMergeStartTime()
{
    double receiverTime = 0;
    // Without a receiver time the model is given exactly 0, whatever the failed call may have left
    // in the variable.
    if (!GetReceiverTime(&receiverTime)) receiverTime = 0;
    return RecordPlan::MergeStartTime(m_RecordingInfo, receiverTime);
}

// Works on the plan itself or on trial copies. The lock order is the plan's mutex, the templates'
// mutex, then the arrays' own; the other methods here also take the plan's mutex before the
// templates', and reversing it in one place could deadlock. Callers often hold the first two
// already, so both must allow the same thread to lock them again.
int CNuvFormViewAufnahme::MergePeriodicalRecords(CRecordInfoArray* pList, CRecordInfoArray* pPeriodic,
                                                 const CRecordInfo* pEdited, int nInterval, int bReset, DATE dtStart)
{
    CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
    CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
    if (!pList || !pPeriodic) return 0;
    CLocalAutoMutex listLock(pList->GetSyncObject(), 0);
    CLocalAutoMutex templateLock(pPeriodic->GetSyncObject(), 0);
    return RecordPlan::Merge(*pList, *pPeriodic, pEdited, nInterval, bReset, dtStart);
}

// Recreates the dated entries from the templates, sorts the plan and carries the run-time state
// over from pBefore. pBefore is a snapshot the caller takes before dropping the old dated copies;
// with null, neither the start time is held back nor any state carried over.
void CNuvFormViewAufnahme::RebuildDatedCopies(CRecordInfoArray* pBefore, CRecordInfoArray* pCancelled)
{
    CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
    CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
    double start = GetMergeStartTime();
    // A reload or a save lost the flags that hold the window back for a busy entry.
    if (pBefore && start != 0) {
        double receiverTime = 0;
        if (!GetReceiverTime(&receiverTime)) receiverTime = 0;
        const double held = RecordPlan::MergeStartTime(*pBefore, receiverTime);
        // The earlier start wins: with 45000.50 from the plan and 45000.25 from the snapshot, the
        // merge begins at 45000.25, six hours sooner. A held value of 0 means no start time and
        // must not win merely for being smaller.
        if (held != 0 && held < start) start = held;
    }
    MergePeriodicalRecords(&m_RecordingInfo, &m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(), 0, start);
    m_RecordingInfo.Sort();
    // The merge makes fresh entries that know nothing of a recording in progress, so this has to
    // come after it. Passing pCancelled selects PutBackRunning for busy entries the new plan
    // lacks; without it PutBack applies.
    if (pBefore)
        RecordPlan::CarryRunTimeState(
            m_RecordingInfo, *pBefore,
            pCancelled ? RecordPlan::MissingBusy::PutBackRunning : RecordPlan::MissingBusy::PutBack, pCancelled);
}

CRecordInfo* CNuvFormViewAufnahme::AddOrUpdateRecord(CRecordInfo* pEntry, int wasPeriodic)
{
    if (!pEntry) return nullptr;
    // Copied before the plan is touched: if pEntry points into the plan, RemoveAllPeriodicals
    // could take the object away while it is still needed.
    const CRecordInfo entry(*pEntry);
    CRecordInfo* pPlaced = nullptr;
    {
        CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
        CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
        // Has to precede RemoveAllPeriodicals, or the state of the dated copies would be lost
        // before RebuildDatedCopies can carry it over.
        CRecordInfoArray before(m_RecordingInfo);
        m_RecordingInfo.RemoveAllPeriodicals();
        BOOL bAdded = FALSE;
        pPlaced = RecordPlan::Place(m_RecordingInfo, m_RecordingInfoPeriodicals, entry, wasPeriodic, bAdded);
        if (bAdded) SetContentChanged(TRUE);
        RebuildDatedCopies(&before);
    }
    CheckPreparingAfterPlanChange();
    return pPlaced;
}

// ---- the overlap test ----

void CNuvFormViewAufnahme::OpenOverlapDialog(const CRecordInfo& first, const CRecordInfo& second,
                                             const CRecordInfo& candidate, int nMergeKind, int nFlag)
{
    CPoint pt;
    GetCursorPos(&pt);
    int nAnimation = 0;
    GetPopupAnimationType(nAnimation);
    CDlgRecordIntersection::Popup(pt, &first, &second, &candidate, nMergeKind, nFlag, nAnimation, this);
}

// Tests the candidate while the caller holds both locks. On FALSE they stay held, so the caller
// can commit to the very plan that was tested. On TRUE both are released and the overlap dialog
// has been opened; the caller must then leave the plan alone, as the answer arrives in
// OnApplyRecordInfoIntersect.
BOOL CNuvFormViewAufnahme::TrialOverlaps(const CRecordInfo& candidate, TrialOrder order, CLocalAutoMutex& recordLock,
                                         CLocalAutoMutex& periodicLock)
{
    CRecordInfo first, second;
    if (!RecordPlan::TrialOverlap(m_RecordingInfo, m_RecordingInfoPeriodicals, candidate, order, GetMergeInterval(),
                                  GetMergeStartTime(), GetSpanRecordingIsPending(), first, second))
        return FALSE;
    // Released before the dialog opens, so that other threads are not kept from the plan while the
    // user decides.
    periodicLock.Unlock();
    recordLock.Unlock();
    // A new entry passes 1 and 0 here; an edit passes 2 and whether the stored entry was periodic.
    OpenOverlapDialog(first, second, candidate, 1, 0);
    return TRUE;
}

// ---- new entries ----

CNuvFormViewAufnahme::UserEntryTarget CNuvFormViewAufnahme::CurrentUserEntryTarget()
{
    UserEntryTarget target;
    // The channel selected in the list goes before the current one, the reverse of what NewEntry
    // does for guide entries. With neither, the target is returned without bValid set, and callers
    // have to test that.
    if (CChannel* pListChannel = m_ListChannels.GetSelectedItem()) target.channel = *pListChannel;
    else if (m_CurrentChannel.IsValid()) target.channel = m_CurrentChannel;
    else return target;
    target.strBouquetID = BouquetIDOf(m_ComboBouquets.GetSelectedItem());
    target.nDisplayMode = m_ComboDisplayMode.GetDisplayMode();
    target.bValid = TRUE;
    return target;
}

// Builds an entry without touching the plan, and returns null when a channel or an event is
// missing. A manual entry takes its channel, bouquet and display mode from the stored target; the
// other sources read the panel's controls at the time of the call.
std::unique_ptr<CRecordInfo> CNuvFormViewAufnahme::NewEntry(UINT nSource, CEPG* pEvent)
{
    const auto hostDefault = static_cast<tag_rec_outstream>(GetDefaultOutputStream());
    if (nSource == ID_TAPARO_ADD_MANUAL) {
        // The target taken with the command; an answer without one takes the panel's as it is now.
        UserEntryTarget target = m_UserEntryTarget.bValid ? m_UserEntryTarget : CurrentUserEntryTarget();
        // The stored target serves one answer only; left in place, it would send a later entry to
        // an old channel.
        m_UserEntryTarget = UserEntryTarget();
        if (!target.bValid || !pEvent) return nullptr;
        const int mode = target.nDisplayMode;
        // Only display mode 0 follows the last used audio setting and the host's default format.
        // Mode 1, for example, gives audio 1 and format 0x40 whatever was used last.
        const int audio = mode == 0 ? m_LastRecordingInfo.GetAudioRecord() : 1;
        const auto format = mode == 0 ? hostDefault : static_cast<tag_rec_outstream>(0x40);
        auto entry = std::make_unique<CRecordInfo>(target.strBouquetID, &target.channel, pEvent, audio, format,
                                                   static_cast<_ReceiverDispalyMode>(mode), pEvent->GetTitle());
        entry->SetUserDefined(TRUE);
        return entry;
    }
    const CString bouquetID = BouquetIDOf(m_ComboBouquets.GetSelectedItem());
    CChannel channel;
    CChannel* pListChannel = m_ListChannels.GetSelectedItem();
    // For ID_TAPARO_MINITV the current channel is passed over even when valid, so without a
    // selection in the channel list there is no entry.
    if (nSource != ID_TAPARO_MINITV && m_CurrentChannel.IsValid()) channel = m_CurrentChannel;
    else if (pListChannel) channel = *pListChannel;
    else return nullptr;
    // A dropped event comes in as the argument; a null one stands for the event selected in the
    // guide.
    if (!pEvent) pEvent = m_ListEPG.GetSelectedItem();
    if (!pEvent) return nullptr;
    const int comboMode = m_ComboDisplayMode.GetDisplayMode();
    std::unique_ptr<CRecordInfo> entry;
    if (nSource == ID_TAPARO_MINITV) {
        entry = std::make_unique<CRecordInfo>(bouquetID, &channel, pEvent, 0, hostDefault,
                                              static_cast<_ReceiverDispalyMode>(m_nDisplayMode), u"");
        entry->SetAudioRecord(1);
        entry->SetRecordFormat(static_cast<tag_rec_outstream>(0x02));
    } else {
        entry = std::make_unique<CRecordInfo>(bouquetID, &channel, pEvent, 0, hostDefault,
                                              static_cast<_ReceiverDispalyMode>(comboMode), m_EditEPGDetail.GetText());
        // Replaces the 0 and the host default given to the constructor with the settings last
        // confirmed in the properties dialog.
        entry->SetAudioRecord(m_LastRecordingInfo.GetAudioRecord());
        entry->SetRecordFormat(m_LastRecordingInfo.GetRecordFormat());
    }
    // Guide, drop and MiniTV entries inherit these three values from the last used settings; a
    // manual entry has returned above and keeps what its constructor set.
    entry->SetBlockBuster(m_LastRecordingInfo.GetBlockBuster());
    entry->SetKorrekturEnd(m_LastRecordingInfo.GetKorrekturEnd());
    entry->SetKorrekturStart(m_LastRecordingInfo.GetKorrekturStart());
    return entry;
}

// Expects both locks held and the overlap test passed, and releases the locks itself. The work on
// the plan and the refill of the box happen under them, the selection and the notifications
// afterwards.
void CNuvFormViewAufnahme::CommitNewEntry(std::unique_ptr<CRecordInfo> entry, BOOL bMerge, CLocalAutoMutex& recordLock,
                                          CLocalAutoMutex& periodicLock)
{
    // The array takes over the object below, and once the locks are gone another thread may change
    // or remove it. What follows the unlock therefore uses this copy.
    const CRecordInfo added(*entry);
    ClearRecordListBox();
    m_RecordingInfo.Add(entry.get());
    // Ownership is given up only after Add has returned; if Add throws, the pointer still frees
    // the entry.
    entry.release();
    if (bMerge) {
        // Taken after the Add, so the snapshot already contains the new entry.
        CRecordInfoArray before(m_RecordingInfo);
        RebuildDatedCopies(&before);
    }
    m_RecordingInfo.Sort();
    FillRecordListBox();
    periodicLock.Unlock();
    recordLock.Unlock();
    m_RecordListBox.SelectRecordByStart(added.GetStartTime(), added.GetChannelID());
    m_CurrentRecordInfo = added;
    SetContentChanged(TRUE);
    CheckPreparingAfterPlanChange();
}

// One pair of locks spans the test and the commit, so no other thread can slip in an entry that
// was not tested against. FALSE means that the overlap dialog was opened and the entry is not in
// the plan; it may still get there through the dialog's answer.
BOOL CNuvFormViewAufnahme::TryAddNewEntry(std::unique_ptr<CRecordInfo> entry, TrialOrder order, BOOL bMerge)
{
    CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
    CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
    if (TrialOverlaps(*entry, order, recordLock, periodicLock)) return FALSE;
    CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
    CommitNewEntry(std::move(entry), bMerge, recordLock, periodicLock);
    return TRUE;
}

void CNuvFormViewAufnahme::OnAddEPGToRecordList()
{
    CEPGUpdateLocker epgLock(this);
    CFormViewAufnahmeUILocker ui(this);
    RecordListCleaner cleaner(this);
    CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
    std::unique_ptr<CRecordInfo> entry = NewEntry(ID_TAPARO_ADD_EPG, nullptr);
    if (!entry) return;
    ClearRecordListBox();
    if (TryAddNewEntry(std::move(entry), TrialOrder::AddThenMerge, TRUE)) UpdateCmdUI(1);
}

LRESULT CNuvFormViewAufnahme::OnDropEPG(WPARAM, LPARAM lParam)
{
    CEPGUpdateLocker epgLock(this);
    CFormViewAufnahmeUILocker ui(this);
    RecordListCleaner cleaner(this);
    // lParam has to carry a CObject pointer, so the cast starts from that type; null or an object
    // of another class gives null and the drop is ignored.
    CEPG* pEvent = dynamic_cast<CEPG*>(reinterpret_cast<CObject*>(lParam));
    if (!pEvent) return 0;
    if (!m_ComboBouquets.GetSelectedItem()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::OnDropEPG: ComboBouquets is not selected ...");
        return 0;
    }
    std::unique_ptr<CRecordInfo> entry = NewEntry(0, pEvent);
    // Dropping an event whose channel and event ID are already in the plan does nothing, without a
    // message.
    if (!entry || m_RecordingInfo.FindRecordInfo(entry->GetChannelID(), entry->GetEPGID())) return 0;
    // A drop is tested by AddOnly and stored without rebuilding the dated copies, unlike the add
    // command above.
    if (TryAddNewEntry(std::move(entry), TrialOrder::AddOnly, FALSE)) UpdateCmdUI(1);
    return 0;
}

void CNuvFormViewAufnahme::OnAddUserRecord()
{
    // Remembered before the dialog opens, so the entry goes to the channel chosen at that moment
    // even if the selection changes before the answer.
    m_UserEntryTarget = CurrentUserEntryTarget();
    int nAnimation = 0;
    GetPopupAnimationType(nAnimation);
    CDlgRecInfoManual::PopupCenter(this, this, nAnimation);
}

LRESULT CNuvFormViewAufnahme::OnRecordInfoManualApply(WPARAM wParam, LPARAM lParam)
{
    if (!m_UserEntryTarget.bValid && !CurrentUserEntryTarget().bValid) return 0;
    // Any other answer adds nothing: the preparing state and the commands are refreshed, and the
    // message counts as handled.
    if (wParam != DlgAnswer::ManualApply) {
        CheckPreparingAfterPlanChange();
        UpdateCmdUI(1);
        return 1;
    }
    const auto* pAnswer = reinterpret_cast<const tagRECORDINFOMANUAL*>(lParam);
    if (!pAnswer) return 0;
    CNuvViewPanelUILocker panelUi(this);
    RecordListCleaner cleaner(this);
    CFormViewAufnahmeUILocker ui(this);
    const CString text(pAnswer->pszText ? pAnswer->pszText : u"");
    // An entry made by hand has no guide event, so it gets a new GUID as its event ID. Lookups by
    // channel and event ID can then tell two manual entries on one channel apart.
    CEPG event(CCoreTools::GetGUID(), pAnswer->dtStart, pAnswer->dtsDuration, text, u"");
    std::unique_ptr<CRecordInfo> entry = NewEntry(ID_TAPARO_ADD_MANUAL, &event);
    // 0 covers both a missing target and an overlap; in the second case the overlap dialog is
    // already open.
    if (!entry || !TryAddNewEntry(std::move(entry), TrialOrder::MergeThenAdd, TRUE)) return 0;
    UpdateCmdUI(1);
    return 1;
}

void CNuvFormViewAufnahme::OnRememberEPGForMiniTV()
{
    std::unique_ptr<CRecordInfo> entry = NewEntry(ID_TAPARO_MINITV, nullptr);
    if (entry) TryAddNewEntry(std::move(entry), TrialOrder::MergeThenAdd, FALSE);
}

// ---- removal ----

void CNuvFormViewAufnahme::OnRemoveRecord()
{
    CFormViewAufnahmeUILocker ui(this);
    RecordListCleaner cleaner(this);
    CRecordInfo selected;
    m_RecordListBox.GetSelectedRecord(selected);
    // A recording under way is never taken out of the plan here; a failed one, or one still waiting
    // past its start for its box, may go at any time.
    const bool removable = IsRemovableNow(selected) != FALSE;
    if (removable && selected.GetChannelChangeSignaled()) {
        // Its notice made the host pending and locked the TV/radio choice; its stop, which gives
        // them back, will not come now.
        SetRecoringIsPending(0, u"");
        ReleaseModeComboForRecording();
    }
    if (removable) {
        CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
        ClearRecordListBox();
        {
            CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
            CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
            // The selection may be a dated copy. Unless its template goes too, RebuildDatedCopies
            // would create the entry again, so removing one date ends the whole series.
            if (CRecordInfo* pTemplate =
                    m_RecordingInfoPeriodicals.FindRecordInfo(selected.GetChannelID(), selected.GetEPGID()))
                m_RecordingInfoPeriodicals.Remove(pTemplate);
            m_RecordingInfo.Remove(selected.GetID());
            // Taken after the Remove, unlike the snapshots for an edit. If the removed entry were
            // still in it, carrying the state over could put that entry back into the plan.
            CRecordInfoArray before(m_RecordingInfo);
            m_RecordingInfo.RemoveAllPeriodicals();
            RebuildDatedCopies(&before);
            FillRecordListBox();
        }
        m_RecordListBox.SetCurSel(-1);
        m_CurrentRecordInfo = CRecordInfo();
        UpdateCmdUI(1);
    }
    SetRecordingIsPreparing(0);
    SetContentChanged(TRUE);
    CheckPreparingAfterPlanChange();
    UpdateCmdUI(1);
}

// ---- properties ----

void CNuvFormViewAufnahme::OnRecordProperties()
{
    RecordListCleaner cleaner(this);
    CRecordInfo selected;
    m_RecordListBox.GetSelectedRecord(selected);
    // Preset, so the dialog gets a defined type even if the query leaves the variable alone.
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    CPoint pt;
    GetCursorPos(&pt);
    int nAnimation = 0;
    GetPopupAnimationType(nAnimation);
    CDlgRecordProperties::Popup(type, 1, pt, &selected, &m_LastRecordingInfo, nAnimation, this, this);
}

LRESULT CNuvFormViewAufnahme::OnRecordPropertiesChanged(WPARAM, LPARAM lParam)
{
    const auto* pAnswer = reinterpret_cast<const CRecordInfo*>(lParam);
    if (!pAnswer) return 0;
    // lParam has to point to two entries in a row: the edited one and the settings to use for
    // later entries. Both are copied before anything else happens, so the rest does not depend on
    // the dialog's memory.
    const CRecordInfo edited(pAnswer[0]);
    const CRecordInfo defaults(pAnswer[1]);
    RecordListCleaner cleaner(this);
    CFormViewAufnahmeUILocker ui(this);
    CNuvViewPanelUILocker panelUi(this);
    CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());

    CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
    // The plan may have changed while the dialog was open, through a removal or the clean-up for
    // example, so the entry is looked up again and not assumed to exist.
    const CRecordInfo* pOld = RecordPlan::FindStored(m_RecordingInfo, edited);
    if (!pOld) {
        // Released before the message is shown, which may wait for the user.
        recordLock.Unlock();
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CNuvFormViewAufnahme::OnRecordPropertiesChanged: the edited entry is no longer in the plan, the edit "
               u"is not applied...");
        CString text;
        if (LaodMessageString(4157, text)) ShowMessage(text);
        return 0;
    }
    // Read now, because the edit itself may switch the repetition on or off and pOld may not
    // outlive RemoveAllPeriodicals. Place needs the old state as well as the new one.
    const BOOL wasPeriodic = pOld->IsPeriodical();
    CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
    ClearRecordListBox();

    // The trial, on copies.
    CRecordInfoArray trial(m_RecordingInfo);
    // The trial goes through the same steps as the real change below: drop the dated copies, place
    // the edit, merge. Change both together, or the overlap test will judge a plan other than the
    // one stored.
    trial.RemoveAllPeriodicals();
    CRecordInfoArray trialPeriodic(m_RecordingInfoPeriodicals);
    BOOL bAdded = FALSE;
    RecordPlan::Place(trial, trialPeriodic, edited, wasPeriodic, bAdded);
    MergePeriodicalRecords(&trial, &trialPeriodic, &edited, GetMergeInterval(), 0, GetMergeStartTime());
    trial.Sort();
    CRecordInfo first, second;
    // On an overlap neither the plan nor the last used settings have changed; the edit lives on
    // only in the candidate handed to the dialog.
    if (trial.FindIntersection(edited, first, second, GetSpanRecordingIsPending())) {
        periodicLock.Unlock();
        recordLock.Unlock();
        OpenOverlapDialog(first, second, edited, 2, wasPeriodic);
        return 0;
    }

    SetContentChanged(TRUE);
    CRecordInfoArray before(m_RecordingInfo);
    m_RecordingInfo.RemoveAllPeriodicals();
    RecordPlan::Place(m_RecordingInfo, m_RecordingInfoPeriodicals, edited, wasPeriodic, bAdded);
    RebuildDatedCopies(&before);
    FillRecordListBox();
    periodicLock.Unlock();
    recordLock.Unlock();
    CRecordInfo placed;
    {
        CLocalAutoMutex lock(m_MutexRecordingInfo, 0);
        // Rebuilding may have replaced the stored object, so it is looked up afresh and copied
        // under the lock. If it is not found, placed stays invalid and no selection is made.
        if (const CRecordInfo* pFound = RecordPlan::FindStored(m_RecordingInfo, edited)) placed = *pFound;
    }
    if (!placed.IsInvalid()) m_RecordListBox.SelectRecordByStart(placed.GetStartTime(), placed.GetChannelID());
    RedrawRecordListBox();
    // Taken over only once the edit is in the plan; NewEntry uses these values for the entries
    // that follow.
    m_LastRecordingInfo = defaults;
    CheckPreparingAfterPlanChange();
    UpdateCmdUI(1);
    return 0;
}

// ---- the overlap dialog's answer ----

LRESULT CNuvFormViewAufnahme::OnApplyRecordInfoIntersect(WPARAM wParam, LPARAM lParam)
{
    CRecordInfo* pRecord = dynamic_cast<CRecordInfo*>(reinterpret_cast<CObject*>(lParam));
    if (!pRecord) return 0;
    CCoreTools::Dump(pRecord);
    CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
    ClearRecordListBox();
    // The low word is the action and the high word holds flag bits: 0x00020001 gives action 1 and
    // flags 2.
    int action = LOWORD(wParam);
    const WORD flags = HIWORD(wParam);
    const int wasPeriodic = flags & DlgAnswer::IntersectFlagWasPeriodic;
    const int autoCorrect = flags & CDlgRecordIntersection::m_nSigAutoCorret;
    // Added as a one-off, a periodic record would vanish with the next merge: it is placed.
    if (action == DlgAnswer::IntersectAddRecord && pRecord->IsPeriodical()) action = DlgAnswer::IntersectUpdateRecord;

    CRecordInfo entry;
    switch (action) {
    // Nothing is added; the entry that was current before the dialog is selected again.
    case DlgAnswer::IntersectKeepPlan: entry = m_CurrentRecordInfo; break;
    case DlgAnswer::IntersectAddRecord: {
        CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
        CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
        entry = *pRecord;
        // The array needs an object of its own, as pRecord belongs to the sender of the message.
        auto copy = std::make_unique<CRecordInfo>(*pRecord);
        CRecordInfoArray before(m_RecordingInfo);
        m_RecordingInfo.Add(copy.get());
        copy.release();
        // The entry just added survives this, because periodic records were redirected to
        // IntersectUpdateRecord above.
        m_RecordingInfo.RemoveAllPeriodicals();
        RebuildDatedCopies(&before);
        break;
    }
    case DlgAnswer::IntersectUpdateRecord: {
        // AddOrUpdateRecord drops its own locks before it returns a pointer to the placed entry.
        // Holding this one across the call keeps other threads from changing the plan until the
        // entry is copied.
        CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
        CRecordInfo* pPlaced = AddOrUpdateRecord(pRecord, wasPeriodic);
        entry = pPlaced ? *pPlaced : *pRecord;
        break;
    }
    default: entry = *pRecord; break;
    }
    // Runs after the switch, when the plan already holds the accepted entry, and before the refill
    // and the selection, so both reflect any correction.
    if (autoCorrect) m_RecordingInfo.CorrectDuration(&entry, GetSpanRecordingIsPending());
    FillRecordListBox();
    m_RecordListBox.SelectRecordByStart(entry.GetStartTime(), entry.GetChannelID());
    m_CurrentRecordInfo = entry;
    if (action != DlgAnswer::IntersectKeepPlan) SetContentChanged(TRUE);
    CheckPreparingAfterPlanChange();
    UpdateCmdUI(1);
    return 0;
}

// ---- idle clean-up ----

LRESULT CNuvFormViewAufnahme::OnUpdateRecordList(WPARAM, LPARAM)
{
    // Clean-up waits for an idle panel: the list not in use, no entry pending or finished, no
    // recording, no unsaved change. Each obstacle just returns 1 and leaves the work to a later
    // message.
    if (m_RecordListUseCount != 0 || m_RecordingInfo.IsRecordPending()) return 1;
    int recording = 0;
    // A failed query counts as recording, so an unknown state never leads to a clean-up.
    if (!IsRecording(recording) || recording) return 1;
    if (IsContentChanged() || m_RecordingInfo.IsRecordPending() || m_RecordingInfo.IsRecordFinished()) return 1;
    const BOOL bHadCurrent = !m_CurrentRecordInfo.IsInvalid();
    CRecordInfo selected;
    // Fetched before the box is emptied, since the selection goes with its rows.
    m_RecordListBox.GetSelectedRecord(selected);
    CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
    ClearRecordListBox();
    {
        CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
        CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
        double receiverTime = 0;
        if (!GetReceiverTime(&receiverTime)) receiverTime = 0;
        m_RecordingInfo.RemoveAllPeriodicals();
        // Only the entries left after the dated copies are gone are checked for having elapsed;
        // the templates then supply the dated ones anew.
        RecordPlan::RemoveElapsed(m_RecordingInfo, receiverTime, 1, 1);
        // No snapshot is needed: the checks above found no pending or finished entry whose state
        // would have to be carried over. The content is not marked as changed either, so cleaning
        // up alone does not count as an edit.
        RebuildDatedCopies(nullptr);
    }
    FillRecordListBox();
    // Matched by start time and channel, because the rebuilt dated entries are new objects.
    if (bHadCurrent) m_RecordListBox.SelectRecordByStart(selected.GetStartTime(), selected.GetChannelID());
    return 1;
}
