// CQanvisApp: the receiver's reboot command, the end of the login and the recording statistics
// the tray shows.
#include "CoreTools.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "NuvMultiView.h"
#include "Qanvis.h"
#include "Trace.h"


void CQanvisApp::OnUpdateRebootBox(CCmdUI* pCmdUI)
{
    if (m_nBoxType == BoxTypeFortis) {
        pCmdUI->Enable(FALSE);
        return;
    }
    const BOOL waiting = m_pMainFrame && m_pMainFrame->IsWaitingForReceiver();
    pCmdUI->Enable(m_bReceiverConnected && !m_bRecording && !waiting);
}

void CQanvisApp::OnRebootBox()
{
    // Asked before the wait cursor, which makes the shown panel report itself busy.
    CNuvMultiView* view = m_pMainFrame ? m_pMainFrame->GetMultiView() : nullptr;
    const BOOL canSwitch = view && view->CanSwitchView();
    CQanvisNGWaitCursor wait(m_pMainWnd);
    BOOL allowed = FALSE;
    CWnd* mini = nullptr;
    {
        CLocalAutoMutex lock(&m_LiveWindowLock);
        allowed = m_bMiniTVAllowed;
        mini = m_pMiniTV;
    }
    if (allowed && mini && IsWindow(mini->GetSafeHwnd())) mini->SendMessage(WM_CLOSE, 0, 0);
    if (m_bRecording) StopRecording();
    if (m_pMainFrame && canSwitch) m_pMainFrame->WaitWhileBoxIsRebooting();
}
