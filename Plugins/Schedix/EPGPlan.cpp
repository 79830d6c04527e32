// The panel's copy of the record plan: planning from the chart's bars and grid rows, the overlap
// trial and the dialogs' answers, the store, and the marks that follow the plan. UI thread only;
// the reader thread never touches the plan. Lock order: the record list, then the periodic list.
#include <memory>

// The ribbon's header first: the kit's Gantt header defines names its date control uses.
#include "KitRibbon.h"

#include "BGMessageBox.h"
#include "CDlgRecInfoManual.h"
#include "CDlgRecordIntersection.h"
#include "CDlgRecordProperties.h"
#include "CoreTools.h"
#include "EPG.h"
#include "EPGPanel.h"
#include "Exceptions.h"
#include "LocalAutoMutex.h"
#include "NuvViewPanelGuards.h"
#include "RecordPlanModel.h"
#include "Trace.h"

namespace {
const LPCTSTR kRecordingInfoPeriodicals = RecordPlanStore::szRecordingInfoPeriodicals;
// Dates here are doubles counted in days, so a correction in minutes is multiplied by 1/1440
// before it is added to a start time: 5 minutes become about 0.00347.
constexpr double kMinute = 1.0 / 1440.0;
// Said when an edit's entry is no longer in the plan.
constexpr UINT IDS_EDIT_DROPPED = 4930;

// Raises the count for the length of a scope. While m_ContentGuard is not 0, OnLevelReloadContent
// stops after the base class's part, so a notice the panel itself causes does not make it load the
// plan again. Being a count, it may be nested: SaveContent holds one while ClearContentChanged
// takes another.
struct ContentGuard {
    explicit ContentGuard(CReferenceCount& count) : m_count(count) { m_count.AddRef(); }
    ~ContentGuard() { m_count.Release(); }
    CReferenceCount& m_count;
};

using RecordPlan::Place;
}  // namespace

// The message table is asked first; the string resource with the same id is the fallback.
CString CEPGPanel::PlanText(UINT id)
{
    CString text;
    if (!LaodMessageString(id, text)) text.LoadString(id);
    return text;
}

// ---- plan rules -------------------------------------------------------------------------------

double CEPGPanel::GetMergeStartTime()
{
    // A pending entry sets the merge start one minute before its corrected start, so the merge
    // begins early enough to include it: a start of 20:15 with a correction of -5 gives 20:09.
    // Without a pending entry it is the receiver's time, and 0 when that is unknown.
    CRecordInfo pending;
    if (m_RecordingInfo.IsRecordPending(pending))
        return pending.GetStartTime() + (pending.GetKorrekturStart() - 1) * kMinute;
    double t = 0;
    return GetReceiverTime(&t) ? t : 0.0;
}

// pEdited is given only for trial lists. Merges into the real plan pass nullptr.
int CEPGPanel::MergeViewPeriodicals(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited,
                                    int interval, double start)
{
    return RecordPlan::MergeViewPeriodicals(list, periodic, pEdited, interval, start);
}

// The chart draws from its own copy of the dated list, so a change to m_RecordingInfo shows only
// after this call. Pass FALSE when the caller lays the chart out itself, as OnLevelReloadContent
// does after it has updated the time range.
void CEPGPanel::GiveChartTheList(BOOL bRefresh)
{
    CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr;
    if (!chart) return;
    {
        CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
        chart->m_RecordList = m_RecordingInfo;
    }
    if (bRefresh) chart->RefreshLayout();
}

// Puts an entry where it belongs, in the dated list or among the templates, and rebuilds the dated
// copies of the templates around it. wasPeriodic tells Place what the entry was before the edit,
// since a change between one-off and periodic concerns both lists. The returned pointer is the one
// Place gave and is meant to be copied at once, before the lists change again.
CRecordInfo* CEPGPanel::AddOrUpdateRecord(CRecordInfo* pEntry, int wasPeriodic)
{
    if (!pEntry) return nullptr;
    // Copied before the lists are touched, so the steps below do not depend on pEntry even if it
    // points to an element of the list being changed.
    const CRecordInfo entry(*pEntry);
    CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
    CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
    // The dated copies of periodic entries are derived from the templates. They are taken out
    // before the change and merged in again after it, so none is left over from an older template.
    m_RecordingInfo.RemoveAllPeriodicals();
    BOOL added = FALSE;
    CRecordInfo* placed = Place(m_RecordingInfo, m_RecordingInfoPeriodicals, entry, wasPeriodic, added);
    if (added) SetContentChanged();
    MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(), GetMergeStartTime());
    // The order matters beyond the display: CheckPreparingOrPending takes element 0 as the next
    // recording.
    m_RecordingInfo.Sort();
    return placed;
}

// TRUE means an overlap was found and the dialog is open: the caller must then leave the plan as
// it is, because OnApplyRecordInfoIntersect finishes the job when the answer comes. FALSE means
// the caller may go on. New entries pass kind 1 with flag 0; an edit passes kind 2 with its former
// periodicity as the flag.
BOOL CEPGPanel::OverlapsAndAsks(const CRecordInfo& candidate, int nMergeKind, int nFlag, const CRecordInfo* pEdited,
                                CRecordInfoArray* pTrial)
{
    std::unique_ptr<CRecordInfoArray> own;
    // Without a trial list from the caller, one is made from a copy of the plan, the merged
    // templates and the candidate, and it is released on return. A caller that brings its own list
    // must have placed the candidate in it already, as OnRecordPropertiesChanged does.
    if (!pTrial) {
        own = std::make_unique<CRecordInfoArray>(m_RecordingInfo);
        MergeViewPeriodicals(*own, m_RecordingInfoPeriodicals, pEdited, GetMergeInterval(), GetMergeStartTime());
        own->Add(new CRecordInfo(candidate));
        pTrial = own.get();
    }
    pTrial->Sort();
    CRecordInfo first, second;
    if (!pTrial->FindIntersection(candidate, first, second, GetSpanRecordingIsPending())) return FALSE;
    CPoint pt;
    GetCursorPos(&pt);
    int animation = 0;
    GetPopupAnimationType(animation);
    // The dialog answers later with a message; it copies the records.
    CDlgRecordIntersection::Popup(pt, &first, &second, &candidate, nMergeKind, nFlag, animation, this);
    return TRUE;
}

// Adds a one-off entry without testing it. Callers hold both list locks and have had FALSE from
// OverlapsAndAsks. A periodic candidate would be taken out again by RemoveAllPeriodicals two lines
// on; such entries go through Place instead.
void CEPGPanel::Commit(const CRecordInfo& candidate)
{
    m_RecordingInfo.Add(new CRecordInfo(candidate));
    m_RecordingInfo.RemoveAllPeriodicals();
    MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(), GetMergeStartTime());
    m_RecordingInfo.Sort();
    GiveChartTheList(TRUE);
    SetContentChanged();
}

// ---- entries from the chart -------------------------------------------------------------------

CEPGGanttItem* CEPGPanel::SelectedBar() const
{
    CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr;
    CEPGGanttItem* bar = chart ? chart->m_pSelectedItem : nullptr;
    // The chart's selection can also be an item of another level, such as a channel row. Those
    // give nullptr, so callers need only the one null test.
    return bar && bar->GetHierarchyLevel() == CEPGGanttItem::LevelBar ? bar : nullptr;
}

// Builds a plan entry from the selected bar, or returns nullptr when no bar is selected. The plan
// is not touched: the caller owns the entry, and Commit stores a copy of it.
std::unique_ptr<CRecordInfo> CEPGPanel::NewEntryFromBar(BOOL bForMiniTV)
{
    CEPGGanttItem* bar = SelectedBar();
    if (!bar) return nullptr;
    // Starts at 0, the value treated as not radio, and any other mode counts as radio. A radio
    // entry gets audio 1 and format 0x40, a mini TV entry audio 1 and format 0x02, and the rest
    // take the last used audio setting and the default stream.
    int mode = 0;
    GetReceiverMode(mode);
    const BOOL radio = mode != 0;
    CChannel channel;
    channel.SetBouquetID(bar->m_BouquetID);
    channel.SetID(bar->m_ChannelID);
    channel.SetName(bar->m_ChannelName);
    // The event takes a duration, not an end, and it is in days like the dates: 20:15 to 21:45
    // gives 0.0625.
    CEPG event(bar->m_EPGEventID, bar->GetStartTime().m_dt, bar->GetFinishTime().m_dt - bar->GetStartTime().m_dt,
               bar->m_DisplayText, nullptr);
    const int audio = bForMiniTV || radio ? 1 : m_LastRecordingInfo.GetAudioRecord();
    const auto format = static_cast<tag_rec_outstream>(bForMiniTV ? 0x02 : radio ? 0x40 : GetDefaultOutputStream());
    auto entry =
        std::make_unique<CRecordInfo>(bar->m_BouquetID, &channel, &event, audio, format,
                                      static_cast<_ReceiverDispalyMode>(bForMiniTV ? 0 : mode), bar->m_DisplayText);
    // The ids must equal the bar's own, because the commands find the entry again by channel id
    // and event id: the add command to see that the event is planned already, OnRemoveRecord and
    // IsBeingRecorded to find what the bar stands for.
    entry->SetChannelName(bar->m_ChannelName);
    entry->SetChannelID(bar->m_ChannelID);
    entry->SetBouquetID(bar->m_BouquetID);
    entry->SetEPGID(bar->m_EPGEventID);
    if (bForMiniTV) {
        entry->SetAudioRecord(1);
        entry->SetBlockBuster(m_LastRecordingInfo.GetBlockBuster());
        entry->SetKorrekturEnd(m_LastRecordingInfo.GetKorrekturEnd());
        entry->SetKorrekturStart(m_LastRecordingInfo.GetKorrekturStart());
        entry->SetRecordFormat(static_cast<tag_rec_outstream>(0x02));
    }
    return entry;
}

void CEPGPanel::OnAddEPGToRecordList()
{
    CNuvViewPanelUILocker locker(this);
    std::unique_ptr<CRecordInfo> entry = NewEntryFromBar(FALSE);
    if (!entry) return;
    // Both locks are held from the overlap trial to the commit, so the plan that was tested is the
    // plan that gets the entry.
    CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
    CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
    if (!OverlapsAndAsks(*entry, 1, 0, nullptr, nullptr)) Commit(*entry);
}

void CEPGPanel::OnRememberEPGForMiniTV()
{
    CNuvViewPanelUILocker locker(this);
    std::unique_ptr<CRecordInfo> entry = NewEntryFromBar(TRUE);
    if (!entry) return;
    CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
    CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
    if (!OverlapsAndAsks(*entry, 1, 0, nullptr, nullptr)) Commit(*entry);
}

void CEPGPanel::OnUpdateAddEPGToRecordList(CCmdUI* pCmdUI)
{
    CEPGGanttItem* bar = SelectedBar();
    BOOL enable = bar != nullptr;
    if (enable) {
        double t = 0;
        // With an unknown receiver time t is 0, and the time test below then passes for any valid
        // start. The other conditions still apply.
        if (!GetReceiverTime(&t)) t = 0;
        // The event must start more than the pending span after the receiver's time. If the span
        // were 10 minutes, an event at 20:15 could be added until just before 20:05.
        const COleDateTime latest = bar->GetStartTime() - CRecordInfo::spanRecordingIsPending;
        CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
        enable = !(CChannel::IsICAM(bar->m_ChannelID) && !IsICAMSupported()) &&
                 !m_RecordingInfo.FindRecordInfo(bar->m_ChannelID, bar->m_EPGEventID) && IsReceiverWakedUp() == 1 &&
                 IsViewActive() && IsReceiverOnline() && latest.GetStatus() == COleDateTime::valid && latest.m_dt > t &&
                 !IsBussy();
    }
    pCmdUI->Enable(enable);
}

void CEPGPanel::OnUpdateRememberEPGForMiniTV(CCmdUI* pCmdUI)
{
    CEPGGanttItem* bar = SelectedBar();
    int mode = 0;
    GetReceiverMode(mode);
    if (!bar || CChannel::IsComment(bar->m_ChannelID) || mode != 0 || IsMiniTVAvailable() != 1) {
        pCmdUI->Enable(FALSE);
        return;
    }
    // The command's own conditions are met, so the shared test decides. An event that is already
    // planned therefore disables both commands.
    OnUpdateAddEPGToRecordList(pCmdUI);
}

// The channel is copied out of the grid item, not referred to, so the target stays usable when the
// chart's rows change while the dialog is open. Without a current item bValid is left as it was
// constructed, which callers test before using the rest.
CEPGPanel::UserEntryTarget CEPGPanel::CurrentUserEntryTarget() const
{
    UserEntryTarget target;
    CEPGGanttGrid* grid = m_pGanttView ? m_pGanttView->GetGrid() : nullptr;
    CEPGGanttItem* item = grid ? grid->m_pCurrentItem : nullptr;
    if (!item) return target;
    target.strBouquetID = item->m_Channel.GetBouquetID();
    target.channel = item->m_Channel;
    GetReceiverMode(target.nMode);
    target.bValid = TRUE;
    return target;
}

void CEPGPanel::OnAddUserRecord()
{
    // Taken before the dialog opens: the user may select another row before the answer reaches
    // OnRecordInfoManualApply, and the entry belongs to the channel the command was given for.
    m_UserEntryTarget = CurrentUserEntryTarget();
    int animation = 0;
    GetPopupAnimationType(animation);
    CDlgRecInfoManual::PopupCenter(this, this, animation);
}

void CEPGPanel::OnUpdateAddUserRecord(CCmdUI* pCmdUI)
{
    CEPGGanttGrid* grid = m_pGanttView ? m_pGanttView->GetGrid() : nullptr;
    CEPGGanttItem* item = grid ? grid->m_pCurrentItem : nullptr;
    if (item && ((item->m_Channel.IsICAM() && !IsICAMSupported()) || item->m_Channel.IsComment())) {
        pCmdUI->Enable(FALSE);
        return;
    }
    // Both queries must succeed and report 0. A state that cannot be read therefore disables the
    // command, and so does a selected item that is not a channel row.
    int recording = 1, pending = 1;
    pCmdUI->Enable(item && item->GetHierarchyLevel() == CEPGGanttItem::LevelChannel && IsRecording(recording) &&
                   recording == 0 && !IsBussy() && IsReceiverOnline() && IsViewActive() &&
                   IsRecordingPending(pending) && pending == 0);
}

LRESULT CEPGPanel::OnRecordInfoManualApply(WPARAM wParam, LPARAM lParam)
{
    // The target taken with the command; an answer without one takes the chart's as it is now.
    UserEntryTarget target = m_UserEntryTarget.bValid ? m_UserEntryTarget : CurrentUserEntryTarget();
    if (!target.bValid) return 0;
    CNuvViewPanelUILocker locker(this);
    const int mode = target.nMode;
    const auto* answer = reinterpret_cast<const tagRECORDINFOMANUAL*>(lParam);
    if (wParam == DlgAnswer::ManualApply && answer) {
        // The target serves one answer. Clearing it keeps a later answer from using the channel of
        // this command.
        m_UserEntryTarget = UserEntryTarget();
        CNuvViewPanelUILocker inner(this);
        const BOOL radio = mode != 0;
        CChannel& channel = target.channel;
        // A manual entry has no guide event, so a new GUID takes the place of the event id.
        // Entries are looked up by channel id and event id, and two manual entries on one channel
        // would otherwise be taken for the same one.
        CEPG event(CCoreTools::GetGUID(), answer->dtStart, answer->dtsDuration, CString(answer->pszText), CString());
        CRecordInfo entry(target.strBouquetID, &channel, &event, radio ? 1 : m_LastRecordingInfo.GetAudioRecord(),
                          static_cast<tag_rec_outstream>(radio ? 0x40 : GetDefaultOutputStream()),
                          static_cast<_ReceiverDispalyMode>(mode), answer->pszText);
        entry.SetUserDefined(TRUE);
        CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
        CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
        // The overlap dialog has taken over: the plan is unchanged, so the refresh and the power
        // check below are left out.
        if (OverlapsAndAsks(entry, 1, 0, nullptr, nullptr)) return 0;
        Commit(entry);
    }
    // The new entry may now be the first in the plan, which can change whether the host may
    // hibernate.
    CheckPreparingOrPending();
    GiveChartTheList(TRUE);
    UpdateCmdUI(1);
    return 1;
}

void CEPGPanel::OnRemoveRecord()
{
    CEPGGanttItem* bar = SelectedBar();
    if (!bar) return;
    // Copied so that the removal does not depend on the bar, which belongs to the chart, through
    // the message box and the new layout.
    const CString channelID(bar->m_ChannelID), eventID(bar->m_EPGEventID);
    CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
    CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
    // A pending entry goes like any other; one being recorded stays (and with it its template):
    // removing it would leave the recording running without a plan entry. The user is told.
    if (IsBeingRecorded(channelID, eventID)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CEPGPanel::OnRemoveRecord: a running recording is not removed");
        CString text;
        LaodMessageString(IDS_NOT_REMOVABLE, text);
        if (text.IsEmpty()) text = u"A running recording cannot be removed.";
        BGMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CRecordInfo found;
    // The template goes as well as the dated entry. If only the dated copy were removed, the merge
    // below would bring it back from its template. Removing a template thus takes all its dated
    // copies out of the view.
    if (m_RecordingInfoPeriodicals.FindRecordInfo(channelID, eventID, found))
        m_RecordingInfoPeriodicals.Remove(found.GetID());
    if (m_RecordingInfo.FindRecordInfo(channelID, eventID, found)) m_RecordingInfo.Remove(found.GetID());
    m_RecordingInfo.RemoveAllPeriodicals();
    MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(), GetMergeStartTime());
    m_RecordingInfo.Sort();
    GiveChartTheList(TRUE);
    SetContentChanged();
}

void CEPGPanel::OnUpdateRemoveRecord(CCmdUI* pCmdUI)
{
    CEPGGanttItem* bar = SelectedBar();
    pCmdUI->Enable(bar && bar->m_nRecordMark && !IsBeingRecorded(bar->m_ChannelID, bar->m_EPGEventID));
}

// Looks at every entry with these ids rather than the first, so a finished one does not hide one
// that is still running. OnRemoveRecord calls it with the records lock held, so the lock must
// allow the same thread to take it again.
BOOL CEPGPanel::IsBeingRecorded(const CString& strChannelID, const CString& strEventID)
{
    CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
    for (int i = 0; i < m_RecordingInfo.GetSize(); ++i) {
        const CRecordInfo* e = m_RecordingInfo.GetAt(i);
        if (e && e->GetChannelID() == strChannelID && e->GetEPGID() == strEventID && e->GetIsRecording() &&
            !e->IsRecordingFinished())
            return TRUE;
    }
    return FALSE;
}

void CEPGPanel::OnRecordProperties()
{
    CEPGGanttItem* bar = SelectedBar();
    if (!bar) return;
    // The dialog is given a copy, so nothing in the plan changes until OnRecordPropertiesChanged
    // receives the answer.
    CRecordInfo copy;
    m_RecordingInfo.FindRecordInfo(bar->m_ChannelID, bar->m_EPGEventID, copy);
    CPoint pt;
    GetCursorPos(&pt);
    int animation = 0;
    GetPopupAnimationType(animation);
    CDlgRecordProperties::Popup(static_cast<_ReceiverType>(GetReceiverType()), 1, pt, &copy, &m_LastRecordingInfo,
                                animation, this, this);
}

void CEPGPanel::OnUpdateRecordProperties(CCmdUI* pCmdUI)
{
    CEPGGanttItem* bar = SelectedBar();
    pCmdUI->Enable(bar && bar->m_nRecordMark && IsViewActive());
}

// ---- dialog answers ---------------------------------------------------------------------------

LRESULT CEPGPanel::OnRecordPropertiesChanged(WPARAM, LPARAM lParam)
{
    // The message carries two records in a row: the edited entry, then the settings to keep as
    // defaults for later entries. Only the first is checked for its type, so a sender must supply
    // both. They are copied at once because the memory is the sender's.
    auto* pair = reinterpret_cast<const CRecordInfo*>(lParam);
    if (!pair || !dynamic_cast<const CRecordInfo*>(static_cast<const CObject*>(pair))) return 0;
    const CRecordInfo edited(pair[0]), defaults(pair[1]);
    CNuvViewPanelUILocker locker(this);
    CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
    CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
    const CRecordInfo* old = RecordPlan::FindStored(m_RecordingInfo, edited);
    if (!old) {
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CEPGPanel::OnRecordPropertiesChanged: the edited entry (%s) is no longer planned",
               edited.GetTitel().GetString());
        DisplayStatusbarMessage(PlanText(IDS_EDIT_DROPPED), TRUE);
        return 0;
    }
    // Read now, since old points into the dated list and must not be used after
    // RemoveAllPeriodicals below.
    const int wasPeriodic = old->IsPeriodical() ? 1 : 0;
    // The edit is first played through on copies of both lists, templates included, with the same
    // steps as on the real plan. An overlap can then return with the plan untouched.
    CRecordInfoArray trial(m_RecordingInfo), trialPeriodicals(m_RecordingInfoPeriodicals);
    trial.RemoveAllPeriodicals();
    BOOL added = FALSE;
    Place(trial, trialPeriodicals, edited, wasPeriodic, added);
    MergeViewPeriodicals(trial, trialPeriodicals, &edited, GetMergeInterval(), GetMergeStartTime());
    if (OverlapsAndAsks(edited, 2, wasPeriodic, &edited, &trial)) return 0;
    SetContentChanged();
    m_RecordingInfo.RemoveAllPeriodicals();
    Place(m_RecordingInfo, m_RecordingInfoPeriodicals, edited, wasPeriodic, added);
    MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(), GetMergeStartTime());
    m_RecordingInfo.Sort();
    // Reached only when the edit went through. After an overlap the defaults from the dialog are
    // dropped, and OnApplyRecordInfoIntersect remembers the entry it applied instead.
    m_LastRecordingInfo = defaults;
    GiveChartTheList(TRUE);
    return 0;
}

LRESULT CEPGPanel::OnApplyRecordInfoIntersect(WPARAM wParam, LPARAM lParam)
{
    auto* record = dynamic_cast<CRecordInfo*>(reinterpret_cast<CObject*>(lParam));
    if (!record) return 0;
    // The low word is the action and the high word holds flags. A wParam of 0x00010002 means
    // action 2, place the entry, with bit 0 saying it was periodic before.
    WORD action = LOWORD(wParam);
    const WORD flags = HIWORD(wParam);
    const int wasPeriodic = flags & 1;
    const int autoCorrect = flags & CDlgRecordIntersection::m_nSigAutoCorret;
    // A periodic entry added as a one-off would not survive the next merge: it is placed instead.
    if (action == 1 && record->IsPeriodical()) action = 2;
    CRecordInfo entry;
    if (action == 0) {
        // Action 0 adds nothing to the plan. The last settings stand in as the entry so that the
        // common steps below have a record to work with.
        entry = m_LastRecordingInfo;
    } else if (action == 1) {
        CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
        CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
        auto* copy = new CRecordInfo(*record);
        m_RecordingInfo.Add(copy);
        // Copied while the pointer is certain: copy belongs to the list now, which the next two
        // calls change.
        entry = *copy;
        m_RecordingInfo.RemoveAllPeriodicals();
        MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(),
                             GetMergeStartTime());
        m_RecordingInfo.Sort();
    } else if (action == 2) {
        entry = *AddOrUpdateRecord(record, wasPeriodic);
    } else {
        entry = *record;
    }
    {
        CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
        CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
        // Runs for each action, so the duration correction works on a merged and sorted list
        // whichever branch was taken. It uses the same span as the overlap test.
        MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(),
                             GetMergeStartTime());
        m_RecordingInfo.Sort();
        if (autoCorrect) m_RecordingInfo.CorrectDuration(&entry, GetSpanRecordingIsPending());
    }
    m_LastRecordingInfo = entry;
    GiveChartTheList(TRUE);
    if (action != 0) SetContentChanged();
    UpdateCmdUI(0);
    return 0;
}

// ---- power states -----------------------------------------------------------------------------

void CEPGPanel::CheckPreparingOrPending(bool bPlanChanged)
{
    if (IsReleased()) return;
    int recording = 0, pending = 0, preparing = 0;
    // A running recording keeps the states as they are.
    if (IsRecording(recording) && recording == 1) return;
    // A pending state is also kept. A preparing state is looked at again only when bPlanChanged is
    // set, because after a save the entry it was set for may no longer exist.
    if ((IsRecordingPending(pending) && pending == 1) ||
        (!bPlanChanged && IsRecordingPreparing(preparing) && preparing == 1))
        return;
    CRecordInfo first;
    {
        CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
        if (m_RecordingInfo.GetSize() == 0) {
            SetRecordingIsPreparing(0);
            SetRecoringIsPending(0, u"");
            CTRACE(CTRACE_LEVEL_PROGRESS,
                   u"CEPGPanel::CheckPreparingOrPending: no recording event, so can hibernate ...");
            return;
        }
        // A copy is taken so that the lock can be released before the receiver's time is asked for
        // and the states are set.
        if (!m_RecordingInfo.GetElementAt(first, 0)) return;
    }
    double t = 0;
    // Without a receiver time the distance to the next recording is unknown, so the states stay
    // unchanged.
    if (!GetReceiverTime(&t) || t == 0.0) return;
    const COleDateTime now(t);
    CTRACE(CTRACE_LEVEL_DUMP, u"CEPGPanel::CheckPreparingOrPending: Receiver time got: %02d:%02d:%02d", now.GetHour(),
           now.GetMinute(), now.GetSecond());
    const double start = first.GetStartTime() + first.GetKorrekturStart() * kMinute;
    // Tolerance for rounding in dates held as fractions of a day. A start exactly on a limit
    // counts as having reached it.
    const double halfSecond = 0.5 / 86400.0;
    const double hibernate = (now + CRecordInfo::spanSystemShutDown + CRecordInfo::spanSystemStartUp).m_dt;
    const double pendingFrom = (now + CRecordInfo::spanRecordingIsPending).m_dt;
    // Three bands by the time left. Suppose shutdown and start-up took 5 minutes together and the
    // pending span were 3, with the time at 20:00: a corrected start at 20:10 leaves time to
    // hibernate, 20:04 sets preparing, and 20:02 sets pending with the entry's id.
    if (start >= hibernate - halfSecond) {
        m_RecordingInfo.ResetRecodingInformations();
        SetRecordingIsPreparing(0);
        SetRecoringIsPending(0, u"");
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CEPGPanel::CheckPreparingOrPending: recording event can hibernate ...");
    } else if (start >= pendingFrom - halfSecond) {
        m_RecordingInfo.ResetRecodingInformations();
        SetRecordingIsPreparing(1);
        SetRecoringIsPending(0, u"");
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CEPGPanel::CheckPreparingOrPending: recording event can't hibernate, but isn't preparing ...");
    } else {
        SetRecordingIsPreparing(0);
        SetRecoringIsPending(1, first.GetID());
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CEPGPanel::CheckPreparingOrPending: Next recording event can't hibernate and is pending...");
    }
}

// ---- the store --------------------------------------------------------------------------------

int CEPGPanel::LoadRecordingInfo(int bRemoveElapsed)
{
    CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
    double t = 0;
    const BOOL timeKnown = GetReceiverTime(&t) && t != 0.0;
    // Elapsed entries are dropped only on request and with a known receiver time. A null time
    // makes the load keep them, so a missing clock cannot cost planned entries.
    return RecordPlan::LoadDated(m_RecordingInfo, bRemoveElapsed == 1 && timeKnown ? &t : nullptr,
                                 u"CEPGPanel::LoadRecordingInfo: Loading failed...");
}

int CEPGPanel::LoadRecordingInfoPeriodicals()
{
    CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
    return RecordPlan::LoadList(kRecordingInfoPeriodicals, m_RecordingInfoPeriodicals,
                                u"CEPGPanel::LoadRecordingInfoPeriodicals: Loading failed...");
}

int CEPGPanel::LoadLastRecordingInfo()
{
    // Damaged last settings are replaced by defaults, and LoadContent ignores the result: they
    // only prefill new entries and must not stop the plan from loading.
    return RecordPlan::LoadRecord(RecordPlanStore::szLastRecordingInfo, m_LastRecordingInfo,
                                  u"CEPGPanel::LoadLastRecordingInfo: Cleanup Recordinfo...",
                                  RecordPlan::OnDamage::Default);
}

int CEPGPanel::SaveRecordingInfo()
{
    CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
    CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
    m_RecordingInfo.SetReceiverType(static_cast<_ReceiverType>(GetReceiverType()));
    return RecordPlan::SaveDated(m_RecordingInfo, u"CEPGPanel::SaveRecordingInfo: Saving failed ...");
}

int CEPGPanel::SaveRecordingInfoPeriodicals()
{
    CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
    m_RecordingInfoPeriodicals.SetReceiverType(static_cast<_ReceiverType>(GetReceiverType()));
    return RecordPlan::SaveList(kRecordingInfoPeriodicals, m_RecordingInfoPeriodicals,
                                u"CEPGPanel::SaveRecordingInfoPeriodicals: Saving failed...");
}

BOOL CEPGPanel::LoadContent()
{
    {
        CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
        CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
        // Kept from before the load for two uses: the merge start is worked out from it, and the
        // run-time state of its entries is carried to the loaded ones.
        CRecordInfoArray before(m_RecordingInfo);
        // Without the templates the load ends before the dated list is read and before a new base
        // for edits is set.
        if (!LoadRecordingInfoPeriodicals()) return FALSE;
        LoadLastRecordingInfo();
        LoadRecordingInfo(1);
        MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(),
                             RecordPlan::MergeStartTime(before, GetMergeStartTime()));
        // What the recording manager announced of its entries survives the reload.
        RecordPlan::CarryRunTimeState(m_RecordingInfo, before, RecordPlan::MissingBusy::Drop);
        // The plan as loaded becomes the base that later unsaved edits are measured against.
        m_Unsaved.SetBase(m_RecordingInfo, m_RecordingInfoPeriodicals);
    }
    GiveChartTheList(TRUE);
    return TRUE;
}

BOOL CEPGPanel::SaveContent(BOOL)
{
    BOOL saved = FALSE;
    {
        CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
        CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
        // The templates are written only if the dated list was. Either failure counts as not
        // saved, and the edits then stay noted in m_Unsaved.
        saved = SaveRecordingInfo() && SaveRecordingInfoPeriodicals();
        if (saved) m_Unsaved.Saved(m_RecordingInfo, m_RecordingInfoPeriodicals);
        // The save took the dated copies out: the marks need them back either way.
        MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(),
                             GetMergeStartTime());
        m_RecordingInfo.Sort();
    }
    if (!saved) {
        // The edits stay, flagged, and nobody is told to reload a store that did not take them.
        CTRACE(CTRACE_LEVEL_FAILURE,
               u"CEPGPanel::SaveContent: the record plan could not be stored, the edits are kept");
        GiveChartTheList(TRUE);
        return FALSE;
    }
    // Read back so that the panel shows what the store now holds, and before other views are told
    // to reload.
    LoadContent();
    {
        // The reload request can come back to this panel through OnLevelReloadContent. The guard
        // makes that a no-op for the plan just loaded.
        ContentGuard guard(m_ContentGuard);
        PluginReloadParams(SETBASEPARAM_LEVEL_RELOAD_CONTENT, 0);
        ClearContentChanged();
    }
    // The entry the host was preparing for may be gone.
    CheckPreparingOrPending(true);
    UpdateCmdUI(1);
    return TRUE;
}

void CEPGPanel::SetContentChanged(BOOL bChanged)
{
    CNuvViewPanel::SetContentChanged(bChanged);
    // The base class keeps only a flag. For a change the two lists are also handed to m_Unsaved,
    // so that Rebase can put the edits back when another view stores the plan in between.
    if (!bChanged) return;
    CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
    CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
    m_Unsaved.Note(m_RecordingInfo, m_RecordingInfoPeriodicals);
}

void CEPGPanel::ResetContentChanged()
{
    // The host forgets the edits (its save question answered No): the copy goes back to the store,
    // so the chart never shows a plan that is not the plan.
    const BOOL changed = IsContentChanged();
    ClearContentChanged();
    // The flag had to be read before it was cleared above. An unchanged copy needs no reload.
    if (changed) LoadContent();
}

void CEPGPanel::ClearContentChanged()
{
    ContentGuard guard(m_ContentGuard);
    // Calls the interface's version by name. The panel's own ResetContentChanged would reload the
    // plan and call this method again.
    INuvPluginView::ResetContentChanged();
}

BOOL CEPGPanel::OnLevelReloadContent(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelReloadContent(pBaseParam);
    if (m_ContentGuard != 0) return result;
    bool keptEdits = false;
    {
        CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
        CLocalAutoMutex periodicals(m_RecordingInfoPeriodicals.GetSyncObject());
        // Both lists as they were, edits included: Rebase compares with them, and the dated one
        // also supplies the merge start and the run-time state.
        CRecordInfoArray before(m_RecordingInfo);
        CRecordInfoArray beforePeriodic(m_RecordingInfoPeriodicals);
        // If the templates cannot be loaded, the edits flag and the base stay as they are, and the
        // chart is still laid out below.
        if (LoadRecordingInfoPeriodicals()) {
            LoadLastRecordingInfo();
            // With 0 elapsed entries are kept, unlike in LoadContent.
            LoadRecordingInfo(0);
            // Edits not yet stored stay on top of what another view stored.
            if (IsContentChanged())
                keptEdits =
                    m_Unsaved.Rebase(m_RecordingInfo, m_RecordingInfoPeriodicals, before, beforePeriodic) != FALSE;
            else m_Unsaved.SetBase(m_RecordingInfo, m_RecordingInfoPeriodicals);
            m_RecordingInfo.RemoveAllPeriodicals();
            MergeViewPeriodicals(m_RecordingInfo, m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(),
                                 RecordPlan::MergeStartTime(before, GetMergeStartTime()));
            m_RecordingInfo.Sort();
            // Comes after the merge, since the dated copies of the templates must exist before
            // they can take over a state.
            RecordPlan::CarryRunTimeState(m_RecordingInfo, before, RecordPlan::MissingBusy::Drop);
            // Edits were flagged but none is left on top of the stored plan, so the flag goes too.
            // Otherwise the host would ask to save nothing.
            if (!keptEdits && IsContentChanged()) ClearContentChanged();
        }
    }
    GiveChartTheList(FALSE);
    UpdateChartTimeRange();
    if (CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr) chart->RefreshLayout();
    return result;
}

// Takes the recording manager's word on one entry and returns 1 only if the plan was changed by
// it. Unknown ids and other modes return 0 without a refresh.
int CEPGPanel::OnContentItemChanged(LPCTSTR lpszItemID, int nMode)
{
    if (!lpszItemID) return 0;
    if (nMode == RecordPlan::ContentItemRecording) {
        // The recording manager started this entry: it cannot be removed here while it runs.
        if (!RecordPlan::TakeItemState(m_RecordingInfo, lpszItemID, nMode)) return 0;
        GiveChartTheList(TRUE);
        UpdateCmdUI(1);
        return 1;
    }
    if (nMode != RecordPlan::ContentItemFinished) return 0;
    CString channelID, epgID;
    if (!CRecordInfo::SplitChannelAndEPGID(lpszItemID, channelID, epgID)) return 0;
    {
        CLocalAutoMutex records(m_RecordingInfo.GetSyncObject());
        CRecordInfo* found = m_RecordingInfo.FindRecordInfo(channelID, epgID);
        if (!found) return 0;
        // Found and removed under one lock, so the pointer stays valid in between. The content
        // flag is not set, because a finished recording is not an edit by the user.
        m_RecordingInfo.Remove(found);
    }
    // The marks are laid out with the bars: without a new layout the finished entry's mark would
    // stay until the next refresh.
    GiveChartTheList(TRUE);
    UpdateCmdUI(1);
    return 1;
}
