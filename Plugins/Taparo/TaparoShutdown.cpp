// After a recording: the host's stop notice takes the stopped entry out of the plan, tells the
// user how it went, moves a periodic recording on to its next date, stores the plan and carries out
// the recording's after-actions: the receiver's shut-down or standby, and the PC's shut-down
// through the shut-down popup with a wake-up timer for the next recording.
#include <cmath>

#include "CBGWaitCursor.h"
#include "CBGWindowUpdateLocker.h"
#include "CDlgShutDown.h"
#include "CoreTools.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "NuvFormViewAufnahme.h"
#include "NuvViewPanelGuards.h"
#include "PoolThread.h"
#include "Trace.h"

namespace {

constexpr double kHalfSecond = 0.5 / 86400.0;

CString StringOr(CNuvFormViewAufnahme& panel, UINT id, const char16_t* fallback)
{
    CString text;
    if (!panel.LaodMessageString(id, text) || text.IsEmpty()) text = fallback;
    return text;
}

// A notice on the TV screen; a receiver that does not take it is logged.
void TellBox(CNHttpReader* pReader, const CString& text)
{
    if (pReader && pReader->Message(text, 1)) return;
    CLOG(CLOG_LEVEL_INFO, __FILE__, __LINE__,
         u"CNuvFormViewAufnahme::RecordManager signal recording event: Message for box failed");
    CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::RecordManager signal recording event: Message for box failed");
}

}  // namespace

void CNuvFormViewAufnahme::OnStopRecord()
{
    CNuvFormViewPanel::OnStopRecord();
    OnDoStopRecord(static_cast<WPARAM>(GetRecordingStopCause()), 0);
}

// The stop may come for any recording of the host, also one the plan did not start. An entry the
// plan ended (its stop, a failure, a cut) belongs to it first, the first such one in the plan;
// else the entry being recorded: of several marked so, the one started last, since each start
// takes over the host's one recording.
BOOL CNuvFormViewAufnahme::TakeStoppedEntry(CRecordInfo& entry)
{
    CLocalAutoMutex lock(m_MutexRecordingInfo, 0);
    const CRecordInfo* running = nullptr;
    for (int i = 0; i < m_RecordingInfo.GetSize(); ++i) {
        const CRecordInfo* e = m_RecordingInfo.GetAt(i);
        if (e && e->IsRecordingFinished()) {
            entry = *e;
            return TRUE;
        }
        if (e && e->GetIsRecording()) running = e;
    }
    if (!running) return FALSE;
    entry = *running;
    return TRUE;
}

BOOL CNuvFormViewAufnahme::TakeCutMark(const CRecordInfo& entry)
{
    const BOOL cut = !m_strCutEntryID.IsEmpty() && entry.GetID() == m_strCutEntryID &&
                     std::fabs(entry.GetStartTime() - m_dCutEntryStart) <= kHalfSecond;
    if (cut) {
        m_strCutEntryID.Empty();
        m_dCutEntryStart = 0;
    }
    return cut;
}

void CNuvFormViewAufnahme::TellStopOutcome(const CRecordInfo& entry, StopHow how)
{
    if (how == StopHow::Cut) {
        CString text;
        text.Format(StringOr(*this, 4175, u"recording \"%s\" cut short by the next planned recording!"),
                    entry.GetTitel().GetString());
        if (IsNotifyRecording()) {
            if (IsReceiverOnline() == 1) {
                std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
                TellBox(reader.get(), text);
            }
            ShowMessage(text);
            KeepCutNotice(text);
        }
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::StopRecord: Recording event cut by the next one...");
        CLOG(CLOG_LEVEL_INFO, __FILE__, __LINE__,
             u"CNuvFormViewAufnahme::StopRecord: Recording event cut by the next one...");
        return;
    }
    const bool failed = how == StopHow::EndedByItself || entry.IsRecordingFailed() == 1 || entry.IsSignaledFailed();
    if (!failed && !IsNotifyRecording()) return;
    // A receiver that is gone (its loss stopped the recording) is not waited on for the TV screen.
    const bool boxTakesIt = IsReceiverOnline() == 1;
    std::unique_ptr<CNHttpReader> reader;
    if (IsNotifyRecording() && boxTakesIt) reader = NewReceiverClient();
    if (failed) {
        if (IsNotifyRecording()) {
            const CString text = how == StopHow::EndedByItself
                                     ? StringOr(*this, 4174, u"Recording failed, it stopped before its planned end ...")
                                     : StringOr(*this, 4039, u"Recording failed ...");
            if (boxTakesIt) TellBox(reader.get(), text);
            ShowMessage(text);
        }
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::StopRecord: Recording event failed...");
        CLOG(CLOG_LEVEL_INFO, __FILE__, __LINE__, u"CNuvFormViewAufnahme::StopRecord: Recording event failed...");
        return;
    }
    const CString text = StringOr(*this, 4013, u"recording successfull finished!");
    if (boxTakesIt) TellBox(reader.get(), text);
    ShowMessage(text);
    CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::StopRecord: %s", text.GetString());
}

void CNuvFormViewAufnahme::KeepCutNotice(const CString& text)
{
    std::lock_guard<std::mutex> lock(m_CutNoticeLock);
    m_strCutNotice = text;
}

CString CNuvFormViewAufnahme::WithCutNotice(const CString& text)
{
    CString cut;
    {
        std::lock_guard<std::mutex> lock(m_CutNoticeLock);
        cut = m_strCutNotice;
        m_strCutNotice.Empty();
    }
    return cut.IsEmpty() ? text : cut + u" " + text;
}

// The stopped entry itself: dated copies of a periodic recording share its ID, so the start
// decides (the messages pumped meanwhile may have rebuilt the plan).
BOOL CNuvFormViewAufnahme::RemoveStoppedEntry(const CRecordInfo& entry)
{
    CLocalAutoMutex lock(m_MutexRecordingInfo, 0);
    int found = -1;
    for (int i = 0; i < m_RecordingInfo.GetSize() && found < 0; ++i) {
        const CRecordInfo* e = m_RecordingInfo.GetAt(i);
        if (e && e->GetID() == entry.GetID() && std::fabs(e->GetStartTime() - entry.GetStartTime()) <= kHalfSecond)
            found = i;
    }
    if (found < 0) return m_RecordingInfo.Remove(entry.GetID());
    CRecordInfo* gone = m_RecordingInfo.GetAt(found);
    m_RecordingInfo.RemoveAt(found, 1);
    delete gone;
    return TRUE;
}

// The record-manager thread makes the stopped copy a one-off before this runs, so the template is
// found by the ID its dated copies share; it starts again from this recording.
void CNuvFormViewAufnahme::MovePeriodicTemplateOn(const CRecordInfo& entry)
{
    CLocalAutoMutex lock(m_MutexRecordingInfoPeriodicals, 0);
    for (int i = 0; i < m_RecordingInfoPeriodicals.GetSize(); ++i) {
        CRecordInfo* pTemplate = m_RecordingInfoPeriodicals.GetAt(i);
        if (!pTemplate || pTemplate->GetID() != entry.GetID()) continue;
        CRecordInfo moved(*pTemplate);
        moved.SetFirstDefinition(entry.GetStartTime());
        moved.ResetRecodingInformations();
        *pTemplate = moved;
        return;
    }
}

// The next recording must leave the PC time to shut down, start again and get ready: seven minutes,
// counted in receiver time, in which the plan's times are. FALSE when the PC must stay on for it
// (the host then goes pending for it); bArmed when the wake-up timer may be armed for it.
BOOL CNuvFormViewAufnahme::KeepPCOnForNextRecording(BOOL& bArmed)
{
    bArmed = FALSE;
    double now = 0;
    CRecordInfo next;
    if (!GetReceiverTime(&now) || now <= 0 || !m_RecordingInfo.GetElementAt(next, 0)) return FALSE;
    const double needed = CRecordInfo::spanSystemShutDown.m_span + CRecordInfo::spanSystemStartUp.m_span +
                          CRecordInfo::spanRecordingIsPending.m_span;
    const double start = next.GetStartTime() + next.GetKorrekturStart() * RecordPlan::kMinute;
    if (now + needed < start) {
        m_RecordInfoShutDown = next;
        bArmed = TRUE;
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CNuvFormViewAufnahme::StopRecord: Next wakeup is at %s",
               CCoreTools::DateTimeToString(now + needed).GetString());
        return FALSE;
    }
    SetRecoringIsPending(1, next.GetID());
    SetRecordingIsPreparing(0);
    return TRUE;
}

LRESULT CNuvFormViewAufnahme::OnDoStopRecord(WPARAM wParam, LPARAM)
{
    BOOL bShutdownBox = FALSE, bStandby = FALSE, bShutdownPC = FALSE, bArmed = FALSE;
    CString contentItemID;
    // The user's entry in the record list stays selected through the refill.
    CRecordInfo selected;
    const BOOL bSelected = m_RecordListBox.GetSafeHwnd() && m_RecordListBox.GetSelectedRecord(selected) != 0;
    {
        RecordListCleaner cleaner(this);
        CNuvViewPanelUILocker ui(this);
        CFormViewAufnahmeUILocker aufnahmeUi(this);
        CNuvViewPanelNetworkLED led(this, TRUE);
        CNuvViewPanelBoxAlliveWatcher alive(this);
        CNuvViewPanelAppWaitCursor appWait(this);
        CBGWaitCursor wait(m_hWnd, this);
        CBGWindowUpdateLocker noDraw(m_RecordListBox.GetSafeHwnd());
        CLocalAutoMutex inProc(&m_MutexLockInProc, 0);

        SetRecordingRemainTime(0, 0);
        CalculateTimerEvent(nullptr);
        SetRecoringIsPending(0, u"");
        SetRecordingIsPreparing(0);
        m_RecordInfoShutDown = CRecordInfo();

        CRecordInfo entry;
        if (TakeStoppedEntry(entry)) {
            StopHow how = TakeCutMark(entry) ? StopHow::Cut : StopHow::Asked;
            // It ran and the plan did not end it: the user's "Stop recording" (or the host) stopped
            // it. What was recorded is complete, so it ends as a stop; its failed flag only says
            // that the regular stop had not come yet. A recording that ended by itself (no more
            // data, a full disk) is not complete: it fails.
            if (how == StopHow::Asked && entry.GetIsRecording() && !entry.IsRecordingFinished() &&
                !entry.IsSignaledFailed()) {
                const bool ended = wParam == static_cast<WPARAM>(RecordingStopEndedByItself);
                CTRACE(16, ended ? u"CNuvFormViewAufnahme::RecordManager: the recording ended before its end..."
                                 : u"CNuvFormViewAufnahme::RecordManager: Stop recording event...");
                entry.SetRecordingFailed(ended ? 1 : 0);
                entry.SetRecordingFinished(1);
                if (ended) how = StopHow::EndedByItself;
            }
            if ((entry.GetRecordFormat() & REC_OUTSTREAM_LIVE) && IsMiniTVAvailable()) KillMiniTV();
            ReleaseModeComboForRecording();
            ClearRecordListBox();
            TellStopOutcome(entry, how);

            // Periodic or not is noted before anything is reset: the template is looked up by ID.
            BOOL bPeriodic = entry.IsPeriodical();
            {
                CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
                for (int i = 0; i < m_RecordingInfoPeriodicals.GetSize() && !bPeriodic; ++i) {
                    const CRecordInfo* t = m_RecordingInfoPeriodicals.GetAt(i);
                    bPeriodic = t && t->GetID() == entry.GetID();
                }
            }
            m_CurrentRecordInfo = CRecordInfo();
            RemoveStoppedEntry(entry);
            contentItemID = CRecordInfo::ConcatChannelAndEPGID(entry.GetChannelID(), entry.GetEPGID());

            if (entry.GetResetBouquets() == 1) {
                m_ComboBouquets.SetData(nullptr);
                if (IsReceiverOnline()) {
                    // Read anew, not from the cache.
                    if (m_nDisplayMode == 0) m_BouquetsTV.RemoveAll();
                    else if (m_nDisplayMode == 1) m_BouquetsRadio.RemoveAll();
                    if (ReceiveBouquets(m_nDisplayMode)) m_ComboBouquets.SetData(&m_Bouquets);
                }
            }

            // A cut entry's after-actions would end the recording that follows it.
            const bool cut = how == StopHow::Cut;
            bShutdownBox = !cut && entry.GetShutdownBox();
            bStandby = !cut && entry.IsGotoStandyBy();
            bShutdownPC = !cut && entry.GetShutdownPC();
            ClearRecordListBox();
            // The moved template is stored with the rest.
            if (bPeriodic) MovePeriodicTemplateOn(entry);
            {
                CLocalAutoMutex recordLock(m_MutexRecordingInfo, 0);
                CLocalAutoMutex periodicLock(m_MutexRecordingInfoPeriodicals, 0);
                if (!SaveLastRecordingInfo() || !SaveRecordingInfo() || !SaveRecordingInfoPeriodicals())
                    CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::StopRecord: the plan was not stored...");
            }
            MergePeriodicalRecords(&m_RecordingInfo, &m_RecordingInfoPeriodicals, nullptr, GetMergeInterval(), 0,
                                   GetMergeStartTime());
            m_RecordingInfo.Sort();
            FillRecordListBox();
            SetRecoringIsPending(0, u"");
            SetRecordingIsPreparing(0);
            SetRecordingRemainTime(0, 0);
            UpdateCmdUI(0);

            if (bShutdownPC) {
                if (IsHibernateAllowed() && IsHibernateSupported() && m_RecordingInfo.GetSize() > 0) {
                    if (KeepPCOnForNextRecording(bArmed)) bShutdownPC = FALSE;
                } else {
                    SetRecoringIsPending(0, u"");
                    SetRecordingIsPreparing(0);
                    CalculateTimerEvent(nullptr);
                }
            }
        }

        ClearRecordListBox();
        FillRecordListBox();
        for (CWnd* w :
             std::initializer_list<CWnd*>{&m_ComboDisplayMode, &m_ComboBouquets, &m_RecordListBox, &m_ListEPG}) {
            if (!w->GetSafeHwnd()) continue;
            w->EnableWindow(TRUE);
            w->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
        if (IsContentChanged()) OnSaveAndResetContent(0, 0);
        if (!contentItemID.IsEmpty()) {
            CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::OnDoStopRecord: Fireing ContentItemMode ID=%s",
                   contentItemID.GetString());
            SetContentItemMode(contentItemID, 3);
        } else {
            PluginReloadParams(SETBASEPARAM_LEVEL_RELOAD_CONTENT, 1);
            CTRACE(CTRACE_LEVEL_DUMP,
                   u"CNuvFormViewAufnahme::OnDoStopRecord: No ContentItemMode found so fireing ReloadContent");
        }
        CheckPreparingOrPending();
    }
    // The plan is consistent again: the thread may step while the host's messages are pumped.
    OnUpdateEPGList();
    UpdateCmdUI(1);
    MSG msg{};
    CPoolThread::AppPumpThreadMessage(msg, 1000, GetMainFrame());
    if (IsReleased() || !m_hWnd) return 0;
    if (bShutdownBox || bStandby) PostMessage(WM_AUFNAHME_SHUT_DOWN_RECEIVER, bShutdownBox, bStandby);
    if (bShutdownPC) {
        PostMessage(WM_AUFNAHME_SHUT_DOWN, bArmed, 0);
    } else if (bSelected && m_RecordListBox.GetSafeHwnd() &&
               m_RecordListBox.SelectRecordByStart(selected.GetStartTime(), selected.GetChannelID()) >= 0) {
        // The view stays where the user has it: the entry is only marked again.
        m_CurrentRecordInfo = selected;
    }
    return 0;
}

LRESULT CNuvFormViewAufnahme::OnShutDownReceiver(WPARAM wParam, LPARAM lParam)
{
    CNuvViewPanelUILocker ui(this);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    CNuvViewPanelBoxAlliveWatcher alive(this);
    RecordListCleaner cleaner(this);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelNetworkLED led(this, TRUE);
    if (wParam != 1 && lParam != 1) return 0;
    std::unique_ptr<CNHttpReader> reader = NewReceiverClient();
    if (!reader) return 0;
    if (wParam == 1) return reader->ShutDown() ? SetReceiverShutDown() : 0;
    return reader->StandBy() ? SetReceiverWakedUp(0) : 0;
}

LRESULT CNuvFormViewAufnahme::OnShutDownRecording(WPARAM wParam, LPARAM)
{
    BOOL bArmed = FALSE;
    if (wParam == TRUE && !m_RecordInfoShutDown.IsInvalid()) {
        CTRACE(CTRACE_LEVEL_DUMP, u"CNuvFormViewAufnahme::OnShutDownRecording: Setting Shutdown");
        if (IsHibernateAllowed()) CalculateTimerEvent(&m_RecordInfoShutDown);
        bArmed = TRUE;
    }
    CDlgShutDown::Popup(this, GetMainFrame(), this, bArmed);
    return 0;
}

LRESULT CNuvFormViewAufnahme::OnDlgShutDownCanceled(WPARAM, LPARAM)
{
    CNuvViewPanelUILocker ui(this);
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    if (IsReceiverOnline()) StartRecordManager();
    CheckPreparingOrPending();
    return 0;
}

void CNuvFormViewAufnahme::HoldModeComboForRecording()
{
    const int type = GetReceiverType();
    if ((type == 1 || type == 3) && m_nNoticeComboLocks.load() == 0) {
        ++m_nNoticeComboLocks;
        LockModeCombo(TRUE);
    }
}

// The notice's hold on the combo (TaparoScheduler.cpp), given back once per recording.
void CNuvFormViewAufnahme::ReleaseModeComboForRecording() { ReleaseNoticeComboLock(); }
