// Taparo's panel: the host's base-parameter levels (normal, initialise, mode change, standby) and
// the EPG timer they start and stop.
#include "CBGWaitCursor.h"
#include "CBGWindowUpdateLocker.h"
#include "NuvFormViewAufnahme.h"
#include "NuvViewPanelGuards.h"
#include "ThreadedTimer.h"
#include "Trace.h"

// The message number doubles as the timer's identifier, so StopEPGTimer finds it by the same
// window and message. The refresh time counts in seconds: 30 arms 30000 ms. Zero or less arms
// nothing and leaves the running flag false.
void CNuvFormViewAufnahme::StartEPGTimer()
{
    if (!m_hWnd) return;
    const int seconds = GetEPGRefreshTime();
    m_bEPGTimerRunning =
        seconds > 0 && SetThreadedTimer(m_hWnd, WM_AUFNAHME_UPDATE_EPGLIST, static_cast<DWORD>(seconds) * 1000u) != 0;
}

void CNuvFormViewAufnahme::StopEPGTimer()
{
    if (m_hWnd) KillThreadedTimer(m_hWnd, WM_AUFNAHME_UPDATE_EPGLIST);
    m_bEPGTimerRunning = FALSE;
}

// The base class handles the level first and its result is returned unchanged. With the receiver
// offline the scheduler must stop before the notices are armed, because ArmOfflineNotices returns
// at once while the loop still runs.
BOOL CNuvFormViewAufnahme::OnLevelSetNormal(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvFormViewPanel::OnLevelSetNormal(pBaseParam);
    int mode = 0;
    if (GetDisplayMode(mode)) m_nDisplayMode = mode;
    if (!IsReceiverOnline()) {
        StopEPGTimer();
        DoStopRecordManager();
        ArmOfflineNotices();
    }
    return result;
}

BOOL CNuvFormViewAufnahme::OnLevelInitialize(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvFormViewPanel::OnLevelInitialize(pBaseParam);
    m_nReceiverType = GetReceiverType();
    m_ComboDisplayMode.SetDisplayMode(2);
    int mode = 0;
    // A mode the host cannot tell leaves the stored one as it was, and no change is posted.
    if (GetDisplayMode(mode)) {
        m_nDisplayMode = mode;
        // Posted, so the handler runs from the message queue and not inside this level call.
        PostMessage(WM_AUFNAHME_DO_CHANGE_DISPLAY_MODE, 0, 0);
    }
    if (IsReceiverOnline()) StartEPGTimer();
    return result;
}

BOOL CNuvFormViewAufnahme::OnLevelReceiverModeChanged(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvFormViewPanel::OnLevelReceiverModeChanged(pBaseParam);
    // A recording being prepared, running or due keeps the receiver where the plan put it.
    int preparing = 0, recording = 0;
    if ((IsRecordingPreparing(preparing) && preparing == 1) || (IsRecording(recording) && recording == 1) ||
        IsPlanPending())
        return result;
    const tagBASEPARAM* pBlock = GetBaseParam();
    // The member still holds the panel's previous mode here; equal modes need no change, and
    // without a base block the mode stays.
    if (pBlock && m_nDisplayMode != static_cast<int>(pBlock->eReceiverMode))
        OnDisplayModeChanged(static_cast<int>(pBlock->eReceiverMode), 1);
    StartEPGTimer();
    return result;
}

BOOL CNuvFormViewAufnahme::OnLevelReceiverStandby(tagBASEPARAM* pBaseParam)
{
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelUILocker ui(this);
    const BOOL result = CNuvFormViewPanel::OnLevelReceiverStandby(pBaseParam);
    // The timer goes first, so it is stopped before the lists it refreshes are disabled and
    // emptied.
    StopEPGTimer();
    CFormViewAufnahmeUILocker aufnahmeUi(this);
    CNuvViewPanelAppWaitCursor appWait(this);
    RecordListCleaner cleaner(this);
    {
        CNuvViewPanelUILocker shortLock(this);
        // A control whose window does not exist yet is passed over.
        for (CWnd* w : std::initializer_list<CWnd*>{&m_ComboBouquets, &m_ListChannels, &m_ListEPG, &m_RecordListBox,
                                                    &m_ComboDisplayMode})
            if (w->GetSafeHwnd()) w->EnableWindow(FALSE);
    }
    m_ListChannels.SetData(nullptr);
    m_ListEPG.SetData(nullptr);
    SetDetailText(CString());
    if (m_RecordListBox.GetSafeHwnd()) {
        m_RecordListBox.EnableWindow(FALSE);
        CBGWindowUpdateLocker updates(m_RecordListBox.GetSafeHwnd());
    }
    return result;
}
