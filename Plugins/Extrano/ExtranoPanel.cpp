#include "ExtranoPanel.h"

#include "CBGWaitCursor.h"
#include "NuvReceiverClient.h"
#include "NuvViewPanelGuards.h"
#include "PluginShell.h"
#include "Trace.h"

BEGIN_MESSAGE_MAP(CExtranoPanel, CNuvViewPanel)
ON_COMMAND(IDI_RECEIVER, OnIdiReceiver)
ON_UPDATE_COMMAND_UI(IDI_RECEIVER, OnUpdateIdiReceiver)
END_MESSAGE_MAP()

CExtranoPanel::CExtranoPanel(CPluginCtrl* pControl) : m_pControl(pControl), m_Timer(this) {}

CView* CreatePluginPanel(CPluginCtrl* control) { return new CExtranoPanel(control); }

void CExtranoPanel::BeforePanelDestroy()
{
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    CNuvViewPanel::BeforePanelDestroy();
}

void CExtranoPanel::ClearReceiverTimeWhenAway()
{
    // A clock that runs on from its last difference shows the time; the zero date is "no time".
    if (m_Timer.IsRunning()) return;
    if (IsReceiverBooting() || !IsReceiverOnline() || IsSuspended()) SetReceiverTime(0.0);
}

BOOL CExtranoPanel::LoadContent() { return CNuvViewPanel::LoadContent() == 1; }

void CExtranoPanel::BeforeRelease()
{
    StopClock();
    ClearReceiverTimeWhenAway();
    CNuvViewPanel::BeforeRelease();
}

BOOL CExtranoPanel::OnLevelReceiverTypeChanged(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelReceiverTypeChanged(pBaseParam);
    StartClock();
    return result;
}

BOOL CExtranoPanel::OnLevelResetBaseParam(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelResetBaseParam(pBaseParam);
    StopClock();
    // The reset comes with new connection settings, and the host forgets the receiver right after
    // it: no clock ticks the time learned from that receiver any more, so none is shown.
    if (!m_Timer.IsRunning()) SetReceiverTime(0.0);
    return result;
}

BOOL CExtranoPanel::OnLevelInitialize(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelInitialize(pBaseParam);
    StartClock();
    return result;
}

BOOL CExtranoPanel::OnLevelSystemWakeup(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelSystemWakeup(pBaseParam);
    ClearReceiverTimeWhenAway();
    StartClock();
    return result;
}

BOOL CExtranoPanel::OnLevelSystemSuspend(tagBASEPARAM* pBaseParam)
{
    const BOOL result = CNuvViewPanel::OnLevelSystemSuspend(pBaseParam);
    // The same notice comes when the receiver is gone (it stopped answering or reboots): its clock
    // has not stopped, so this one runs on from the difference it learned. The PC's own sleep
    // stops it: the PC's clock jumps on waking.
    if (IsReceiverOnline() && !IsReceiverBooting()) StopClock();
    ClearReceiverTimeWhenAway();
    return result;
}

BOOL CExtranoPanel::OnSystemTimeChanged()
{
    StopClock();
    ClearReceiverTimeWhenAway();
    // The receiver client keeps the receiver's time as a difference to the PC's clock; with the
    // PC's clock changed that difference is stale, so the receiver is asked again.
    CNHttpReader::ResetTimeCache();
    StartClock();
    return TRUE;
}

void CExtranoPanel::OnUpdateIdiReceiver(CCmdUI* pCmdUI)
{
    int preparing = 0, recording = 0, pending = 0;
    const BOOL enable = IsReceiverOnline() == 1 && !IsReceiverBooting() && IsRecordingPreparing(preparing) &&
                        !preparing && IsRecording(recording) && !recording && IsRecordingPending(pending) && !pending &&
                        !IsMiniTVRunning();
    pCmdUI->Enable(enable);
    pCmdUI->SetCheck(IsReceiverWakedUp() ? 1 : 0);
}

void CExtranoPanel::OnIdiReceiver()
{
    CNuvViewPanelUILocker uiLocker(this);
    CNuvViewPanelBoxAlliveWatcher aliveWatcher(this);
    CBGWaitCursor waitCursor(GetSafeHwnd(), this);

    const BOOL awake = IsReceiverWakedUp();
    const _ReceiverType type = static_cast<_ReceiverType>(GetReceiverType());
    const DWORD receiveTimeout = CNHttpReader::GetReceiverDefaultTimeout(type);
    const DWORD connectTimeout = CNHttpReader::GetConnectDefaultTimeout(type);
    std::unique_ptr<CNHttpReader> client = NuvNewReceiverClient(*this, connectTimeout, receiveTimeout, nullptr);
    if (awake == 1) {
        if (client->StandBy()) {
            SetReceiverWakedUp(FALSE);
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CExtranoPanel::OnIdiReceiver: Receier now is in standby...");
        } else {
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CExtranoPanel::OnIdiReceiver: Sending receiver into standby mode failed!!! ");
        }
    } else {
        if (client->WakeUp()) {
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CExtranoPanel::OnIdiReceiver: Receier now waked up...");
            SetReceiverWakedUp(TRUE);
        } else {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CExtranoPanel::OnIdiReceiver: Wakeup receiver failed!!! ");
        }
    }
}
