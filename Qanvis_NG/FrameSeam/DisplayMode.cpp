// The main window's TV and radio commands (561, 563): the receiver's display mode.
#if __has_include("MainFrameSeam.h") && __has_include("PluginManager.h") && __has_include("NuvMultiView.h")

#include "FrameRuntime.h"
#include "NHttpReader.h"
#include "NuvPluginView.h"
#include "PluginManager.h"
#include "Qanvis.h"
#include "QanvisGuards.h"

BOOL CQanvisFrameRuntime::IsDisplayModeChangeAllowed()
{
    CQanvisApp* app = QanvisApp();
    if (!app || app->m_bRecordingPending || app->m_bRecordingPreparing || IsReceiverBooting()) return FALSE;
    // A running recording blocks the switch only on the SD receivers tested here. On other types
    // the mode may still change while recording.
    if ((CNHttpReader::IsReceiverNeutrinoSD() || CNHttpReader::IsReceiverEnigmaSD()) && app->m_bRecording) return FALSE;
    return TRUE;
}

void CQanvisFrameRuntime::OnUpdateViewTV(CCmdUI* pCmdUI)
{
    CQanvisApp* app = QanvisApp();
    const int mode = app ? app->m_ReceiverSettings.GetReceiverMode() : -1;
    pCmdUI->SetCheck(mode == DisplayModeTV ? 1 : 0);
    // Each command is enabled only while the opposite mode is set. Without the application the
    // mode is -1, which matches neither, so both commands stay unchecked and greyed.
    pCmdUI->Enable(mode == DisplayModeRadio && IsDisplayModeChangeAllowed());
}

void CQanvisFrameRuntime::OnUpdateViewRadio(CCmdUI* pCmdUI)
{
    CQanvisApp* app = QanvisApp();
    const int mode = app ? app->m_ReceiverSettings.GetReceiverMode() : -1;
    pCmdUI->SetCheck(mode == DisplayModeRadio ? 1 : 0);
    pCmdUI->Enable(mode == DisplayModeTV && IsDisplayModeChangeAllowed());
}

void CQanvisFrameRuntime::OnViewTV() { ChangeDisplayMode(DisplayModeTV); }
void CQanvisFrameRuntime::OnViewRadio() { ChangeDisplayMode(DisplayModeRadio); }

void CQanvisFrameRuntime::ChangeDisplayMode(int nMode)
{
    CQanvisApp* app = QanvisApp();
    if (!app) return;
    // Declared first so that it is destroyed last: its destructor may delete the frame, which the
    // wait cursor below still points to.
    PumpScope scope(this);
    CQanvisNGNetwork network(app);
    CReceiverAliveWatchDog watch(m_hWnd);
    CQanvisNGAppCloseLocker closeLock(app);
    CQanvisNGWaitCursor wait(static_cast<CWnd*>(this));
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    DWORD receive = CNHttpReader::GetReceiverDefaultTimeout(type);
    if (app->m_bRecording) receive = receive * 3 / 2;
    // The factors multiply: a base of 10 becomes 15 while recording, and 45 when the receiver is
    // also outside the local network.
    if (!app->IsReceiverInLocalNetwork()) receive *= 3;
    auto reader = app->MakeReader(CNHttpReader::GetConnectDefaultTimeout(type), receive);
    _ReceiverDispalyMode current = DisplayModeUnknown;
    const _ReceiverDispalyMode target = nMode == DisplayModeTV ? DisplayModeTV : DisplayModeRadio;
    // The bouquets are fetched again only after a real change of mode. The plug-ins and settings
    // further down take the mode even when the receiver already had it.
    if (reader->GetReceiverMode(current) && current != target && !scope.Gone()) {
        reader->SetReceiverMode(target);
        if (!scope.Gone()) app->ReceiveBouquets();
    }
    // Past this point members of the frame are used, so a window destroyed during the requests
    // must end the handler here.
    if (scope.Gone()) return;
    GetPluginManager().SetDisplayMode(nMode, TRUE);
    app->m_ReceiverSettings.SetReceiverMode(nMode);
    BroadcastBaseParam(SETBASEPARAM_LEVEL_ONLY, nMode == DisplayModeTV);
}

#endif
