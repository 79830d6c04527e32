// The main window while the receiver reboots, and the installer's request to close the program.
#if __has_include("MainFrameSeam.h") && __has_include("PluginManager.h") && __has_include("NuvMultiView.h")

#include "CBGPopupWindow.h"
#include "DlgReboot.h"
#include "FrameRuntime.h"
#include "NHttpReader.h"
#include "NuvPluginView.h"
#include "PluginManager.h"
#include "Qanvis.h"
#include "QanvisGuards.h"
#include "Trace.h"

// TRUE means the receiver accepted the reboot or is already being waited for. Before asking, the
// method closes the live window, saves the settings and holds the watchdog off. After success the
// connection timer carries the wait on; after a refused reboot the connection state is read again
// and the hold released.
BOOL CQanvisFrameRuntime::WaitWhileBoxIsRebooting()
{
    CQanvisNGWaitCursor wait(static_cast<CWnd*>(this));
    // A second request while the frame waits changes nothing.
    if (m_bWaitingForReceiver) return TRUE;
    CQanvisApp* app = QanvisApp();
    if (!app || !IsWindow(m_hWnd)) return FALSE;
    // Receiver calls can let window messages run, and the frame may be destroyed meanwhile. The
    // scope notices this, so Gone() is asked before members are touched again.
    PumpScope scope(this);
    CQanvisNGNetwork network(app);
    CloseLiveWindow(app);
    app->m_bReceiverConnected = FALSE;
    BroadcastBaseParam(SETBASEPARAM_LEVEL_ONLY, FALSE);
    app->SaveSettings();
    HoldWatchDogOff();
    _ReceiverType type = BoxTypeUnknown;
    const BOOL known = CNHttpReader::GetBoxType(type) && type != BoxTypeUnknown;
    // Both reader timeouts are twice the receive default: a default of 5000 would give 10000.
    const DWORD timeout = 2 * app->GetReceiveDefaultTimeout(type);
    auto reader = app->MakeReader(timeout, timeout);
    _ReceiverDispalyMode mode = DisplayModeUnknown;
    const BOOL modeRead = reader->GetReceiverMode(mode);
    if (scope.Gone()) return FALSE;
    // The IDs to keep follow the receiver's own display mode. If it is unread or another mode,
    // they are emptied so that none remain from an earlier reboot.
    if (modeRead && mode == DisplayModeTV) {
        m_strKeptChannelID = app->m_strTVChannelID;
        m_strKeptBouquetID = app->m_strTVBouquetID;
    } else if (modeRead && mode == DisplayModeRadio) {
        m_strKeptChannelID = app->m_strRadioChannelID;
        m_strKeptBouquetID = app->m_strRadioBouquetID;
    } else {
        m_strKeptChannelID.Empty();
        m_strKeptBouquetID.Empty();
    }
    // With an unknown receiver type the short circuit sends no reboot, and the failure path below
    // runs.
    const BOOL rebooted = known && reader->Reboot();
    if (scope.Gone()) return FALSE;
    if (rebooted) {
        CNHttpReader::Reset();
        app->m_bReceiverConnected = FALSE;
        app->m_bSubChannelsExist = FALSE;
        m_bWaitingForReceiver = TRUE;
        SetReceiverBooting(TRUE);
        SetStatusReceiver(nullptr);
        SetStatusChannel(nullptr);
        BroadcastBaseParam(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND, FALSE);
        auto* popup = new CDlgReboot(this);
        // The pointer is remembered only if the popup really opened.
        if (CBGPopupWindow::PopupCenter(popup, CDlgReboot::IDD, this, TRUE, app->m_nPopupAnimation,
                                        CBGPopupWindow::ANIMATION_SPEED))
            m_pRebootPopup = popup;
        m_nReconnectCount = 0;
        SetOfflineIcons();
        StartConnectionTimer();
        m_bResumePending = TRUE;
        return TRUE;
    }
    CTRACE(CTRACE_LEVEL_FAILURE, u"CMainFrame::WaitWhileBoxIsRebooting: Reboot failed ...");
    if (m_pRebootPopup) {
        CBGPopupWindow::DestroyActivePopupWindow();
        m_pRebootPopup = nullptr;
    }
    // The flag was cleared before the attempt, so the receiver is asked whether it is still there.
    app->SetReceiverConnected(reader->IsReceiverAvailible());
    if (scope.Gone()) return FALSE;
    m_bWaitingForReceiver = FALSE;
    BroadcastBaseParam(SETBASEPARAM_LEVEL_ONLY, FALSE);
    ReleaseWatchDogHold();
    return FALSE;
}

LRESULT CQanvisFrameRuntime::OnCallbackReboot(WPARAM, LPARAM) { return WaitWhileBoxIsRebooting(); }

LRESULT CQanvisFrameRuntime::OnPopupWindowClosed(WPARAM, LPARAM lParam)
{
    // The cast to the base class matters: a base part can have a different address from the whole
    // object. Another popup's closing leaves the pointer alone.
    if (m_pRebootPopup && lParam == reinterpret_cast<LPARAM>(static_cast<CBCGPPopupDlg*>(m_pRebootPopup)))
        m_pRebootPopup = nullptr;
    return 0;
}

LRESULT CQanvisFrameRuntime::OnInstallerShutdown(WPARAM, LPARAM)
{
    // Not QanvisNG's application object: nothing is done, the alive timer included.
    CQanvisApp* app = QanvisApp();
    if (!app) return 0;
    KillAliveTimer();
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnInstallerShutdown: the installer asks the program to close...");
    CloseLiveWindow(app);
    if (app->m_bRecording) app->StopRecording();
    // Posted, so the installer gets its answer of 1 before the exit begins.
    PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
    return 1;
}

#endif
