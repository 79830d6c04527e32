// The application's side of the live-TV window: the command that opens and closes it, its
// command state, the opening for a planned recording, the close from elsewhere, and the services
// that reach the window through the live-window pointer.
#include "BGMessageBox.h"
#include "CBGCoreTools.h"
#include "CBGWaitCursor.h"
#include "FrameCallbacks.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "NuvMiniTV.h"
#include "NuvMultiView.h"
#include "NuvPluginView.h"
#include "NuvVideoDisplay.h"
#include "PluginManager.h"
#include "Qanvis.h"
#include "Trace.h"

namespace {
// Opens, closes and queries the live-TV window through m_pMiniTV, the one pointer that stands for
// it. The toggle command ends in OnViewMini, either at once or after the active plug-in panel has
// agreed, and OnViewMini closes a stored window or builds a new one. CreateMiniTV builds one for a
// recording, but replaces an existing window instead of toggling it and reports whether playback
// started. Both publish the pointer before Create and take it back through DetachMiniTV when
// creation fails. KillMiniTV closes with a synchronous WM_CLOSE and then looks at the pointer
// again under m_LiveWindowLock.
HWND MainHandle(CWnd* pWnd) { return pWnd ? pWnd->GetSafeHwnd() : nullptr; }
}  // namespace

// The cast gives null both for no window and for a stored window of another type, so one null test
// is enough for callers. The lock covers the read of the pointer, not the caller's later use of
// it.
CNuvMiniTV* CQanvisApp::GetMiniTV()
{
    CLocalAutoMutex lock(&m_LiveWindowLock);
    return dynamic_cast<CNuvMiniTV*>(m_pMiniTV);
}

// The pointer alone is not enough: the opening methods store it before Create, when the object has
// no window handle yet.
BOOL CQanvisApp::IsMiniTVOpen()
{
    CLocalAutoMutex lock(&m_LiveWindowLock);
    return m_pMiniTV && ::IsWindow(m_pMiniTV->m_hWnd);
}

BOOL CQanvisApp::IsMiniTVClosing()
{
    CLocalAutoMutex lock(&m_LiveWindowLock);
    CNuvMiniTV* live = dynamic_cast<CNuvMiniTV*>(m_pMiniTV);
    return live && ::IsWindow(live->m_hWnd) && live->IsClosing();
}

BOOL CQanvisApp::IsMiniTVStreaming()
{
    CWnd* live = m_pMiniTV;
    return live && ::IsWindow(live->m_hWnd) && m_sigGrabbing.IsSet();
}

void CQanvisApp::DetachMiniTV()
{
    CLocalAutoMutex lock(&m_LiveWindowLock);
    m_pMiniTV = nullptr;
}

void CQanvisApp::EnableMiniTVActivity(int nState)
{
    m_nMiniTVActivity = nState;
    if (!m_pMainFrame) return;
    CPluginManager& plugins = m_pMainFrame->GetPluginManager();
    plugins.SetBaseParam(BuildBaseParam(), SETBASEPARAM_LEVEL_ONLY, TRUE);
    plugins.EnableMiniTVActivity(nState);
}

void CQanvisApp::EnableMiniTVAnimation(BOOL bEnable)
{
    if (m_pMainFrame) m_pMainFrame->EnableLiveTrayAnimation(bEnable);
}

int CQanvisApp::GetScreenBitsPerPixel() const
{
    // A positive injected depth replaces the screen's own; 0 or less means the screen is asked.
    return m_nInjectedBitsPerPixel > 0 ? m_nInjectedBitsPerPixel : CBGCoreTools::GetBitsPerPixel();
}

void CQanvisApp::OnToggleMiniTV()
{
    CReceiverAliveWatchDog watchdog(MainHandle(m_pMainWnd));
    if (!m_pMainFrame) return;
    // An open window is closed without asking the panel; only opening needs its agreement.
    if (IsMiniTVOpen()) {
        OnViewMini();
        return;
    }
    CNuvMultiView* view = m_pMainFrame->GetMultiView();
    if (view && view->GetActivePlugin()) {
        // The active panel agrees first; the multi-view then sends 740, which opens the window.
        view->SetNotifyCommand(MainHandle(m_pMainWnd), ID_VIEW_MINI, 0);
        // The command is registered before CanSwitchView is asked, so that it is already in place
        // when the switch is signalled.
        if (view->CanSwitchView()) view->SignalPanelSwitch();
        else view->SetNotifyCommand(nullptr, 0, 0);  // a later switch must not open the window
        return;
    }
    // Without a plug-in panel nobody has to agree: open at once.
    OnViewMini();
}

void CQanvisApp::OnUpdateToggleMiniTV(CCmdUI* pCmdUI)
{
    BOOL enable = TRUE;
    // On a Neutrino receiver the command needs TV mode. Other types keep it in radio mode too,
    // where OnViewMini first switches the receiver to TV.
    if (CNHttpReader::IsReceiverNeutrino() && m_ReceiverSettings.GetReceiverMode() != DisplayModeTV) enable = FALSE;
    if (m_StartupCounter.GetCount() != 0) enable = FALSE;
    if (m_bICAM && !m_ReceiverSettings.GetICAMSupport()) enable = FALSE;
    if (GetScreenBitsPerPixel() <= 15) enable = FALSE;
    BOOL allowed, closing = FALSE;
    {
        CLocalAutoMutex lock(&m_LiveWindowLock);
        allowed = m_bMiniTVAllowed;
        if (CNuvMiniTV* live = dynamic_cast<CNuvMiniTV*>(m_pMiniTV))
            closing = ::IsWindow(live->m_hWnd) && live->IsClosing();
    }
    if (!allowed || closing) enable = FALSE;
    if (m_bRecording || m_bRecordingPending || m_bRecordingPreparing) enable = FALSE;
    if (!m_bReceiverConnected || !m_bDirectXAvailable) enable = FALSE;
    pCmdUI->Enable(enable);
    pCmdUI->SetCheck(IsMiniTVOpen() ? 1 : 0);
}

void CQanvisApp::OnViewMini()
{
    CReceiverAliveWatchDog watchdog(MainHandle(m_pMainWnd));
    CQanvisNGAppCloseLocker closeLock(this);
    CQanvisNGWaitCursor wait(m_pMainWnd);
    CNHttpReader::ResetPIDCache();
    {
        CLocalAutoMutex lock(&m_LiveWindowLock);
        if (m_pMiniTV) {
            // KillMiniTV takes m_LiveWindowLock again on this thread, so the lock has to be
            // re-entrant.
            KillMiniTV();
            m_pMiniTV = nullptr;
            return;
        }
    }
    if (m_ReceiverSettings.GetReceiverMode() == DisplayModeRadio) {
        int box = m_nBoxType;
        auto reader = MakeReader(GetConnectDefaultTimeout(box), GetReceiveDefaultTimeout(box));
        // The receiver has to agree before the setting changes. A refusal or a quit returns here
        // while no window exists yet, so nothing has to be undone.
        if (!reader->SetReceiverMode(DisplayModeTV) || CNHttpReader::ShouldAppQuit()) return;
        m_ReceiverSettings.SetReceiverMode(DisplayModeTV);
        // The window plays the last TV channel: the main view and the status bar follow the
        // receiver to TV and that channel, also once the window has closed.
        if (m_pMainFrame) {
            m_pMainFrame->SetStatusChannel(m_strTVChannelName);
            m_pMainFrame->GetPluginManager().SetDisplayMode(DisplayModeTV, 0);
        }
        NotifyPluginsBaseParam();
    }
    CNuvMiniTV* live = new CNuvMiniTV(0, MainHandle(m_pMainWnd), nullptr, m_LiveWindowSettings.GetAvSyncTimeout());
    {
        CLocalAutoMutex lock(&m_LiveWindowLock);
        m_pMiniTV = live;
    }
    if (!live->Create(0, nullptr)) {
        DetachMiniTV();
        // Create can fail with or without a window handle left behind. An existing window is taken
        // down through DestroyWindow; only an object without one is deleted directly.
        if (::IsWindow(live->m_hWnd)) live->DestroyWindow();
        else delete live;
        return;
    }
    EnableMiniTVActivity(0);
    if (m_pMainFrame)
        if (CNuvMultiView* view = m_pMainFrame->GetMultiView()) view->SignalPanelSwitch();
    CBGWaitCursor liveWait(live->m_hWnd, live);
    // A failed start is only traced and the window stays open, whereas CreateMiniTV destroys its
    // window in that case.
    if (!live->StartPostCreate(0)) CTRACE(u"CQanvisApp::OnViewMini: StartPostCreate failed ...");
    EnableLiveStatistics(TRUE);
}

// A running recording is refused before anything is touched; each later failure leaves no live
// window stored. The 1 handed to the constructor, Create and StartPostCreate marks this kind of
// opening, where OnViewMini hands over 0.
BOOL CQanvisApp::CreateMiniTV()
{
    if (m_bRecording) return FALSE;
    // m_AppLock is taken before m_LiveWindowLock and both are held to the end; code that needs
    // both must keep this order.
    CLocalAutoMutex appLock(&m_AppLock);
    CLocalAutoMutex lock(&m_LiveWindowLock);
    CQanvisNGWaitCursor wait(m_pMainWnd);
    if (m_pMiniTV) {
        KillMiniTV();
        // KillMiniTV may leave a window whose close is deferred as the live one, so the pointer is
        // cleared here in either case.
        DetachMiniTV();
    }
    CNuvMiniTV* live = new CNuvMiniTV(1, MainHandle(m_pMainWnd), nullptr, m_LiveWindowSettings.GetAvSyncTimeout());
    m_pMiniTV = live;
    if (!live->Create(1, nullptr)) {
        DetachMiniTV();
        if (::IsWindow(live->m_hWnd)) live->DestroyWindow();
        else delete live;
        return FALSE;
    }
    // Activation cannot be confirmed on this desktop: a requested activation counts as done.
    if (!live->StartPostCreate(1)) {
        // The window that says why nothing plays goes: its text is told in a box that stays.
        CString why;
        // The text is fetched before DestroyWindow, because the display it comes from belongs to
        // the window.
        if (CNuvVideoDisplay* display = live->GetVideoDisplay()) why = display->GetNoPictureText();
        EnableMiniTVStreaming(TRUE);
        live->DestroyWindow();
        DetachMiniTV();
        if (!why.IsEmpty() && !m_bQuitting) {
            CBGMessageBox* box = nullptr;
            BGMessageBoxNonModal(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, why, GetMessageCaption(),
                                 MB_ICONINFORMATION, nullptr, nullptr, &box);
        }
        return FALSE;
    }
    EnableMiniTVStreaming(TRUE);
    EnableLiveStatistics(TRUE);
    SetRecordingRunning(TRUE);
    return TRUE;
}

// TRUE means a window was found and is closed, closing or due to close. FALSE is no sign of a
// failed close: it is returned when there was no window, and also when the pointer was already
// cleared while WM_CLOSE was handled.
BOOL CQanvisApp::KillMiniTV()
{
    CNuvMiniTV* live;
    {
        CLocalAutoMutex lock(&m_LiveWindowLock);
        live = dynamic_cast<CNuvMiniTV*>(m_pMiniTV);
        if (live && ::IsWindow(live->m_hWnd) && live->IsClosing()) {
            CTRACE(CTRACE_LEVEL_DUMP, u"CQanvisApp::KillMiniTV: Mini-TV is closing so skipping this call...");
            return TRUE;
        }
        if (!m_pMiniTV || !::IsWindow(m_pMiniTV->m_hWnd)) return FALSE;
    }
    CQanvisNGWaitCursor wait(m_pMainWnd);
    // The handle is kept in a local because the object may be gone after WM_CLOSE. For the same
    // reason m_pMiniTV is compared with live below before live is used again.
    const HWND hWnd = m_pMiniTV->m_hWnd;
    m_pMiniTV->SendMessage(WM_CLOSE);
    CLocalAutoMutex lock(&m_LiveWindowLock);
    // A close held back behind a running start: the window closes (and forgets itself) once the
    // start has returned; until then it stays the live window.
    if (live && m_pMiniTV == live && ::IsWindow(hWnd) && live->IsCloseDeferred()) return TRUE;
    if (m_pMiniTV) {
        m_pMiniTV = nullptr;
        return TRUE;
    }
    return FALSE;
}

// The lambdas capture nothing: the application is looked up, or the given window cast, at the time
// of the call. A missing application or a window of another type gives FALSE or does nothing.
QanvisLiveTVEntries QanvisLiveWindowEntries()
{
    QanvisLiveTVEntries e;
    e.create = [] {
        CQanvisApp* app = QanvisApp();
        return app ? app->CreateMiniTV() : FALSE;
    };
    e.kill = [] {
        if (CQanvisApp* app = QanvisApp()) app->KillMiniTV();
    };
    e.startStreaming = [](CWnd* pLive, BOOL bICAM) {
        CNuvMiniTV* live = dynamic_cast<CNuvMiniTV*>(pLive);
        if (!live) return FALSE;
        CPIDArray none;
        return live->StartStreaming(bICAM, &none, 0, 0);
    };
    e.stopStreaming = [](CWnd* pLive) {
        CNuvMiniTV* live = dynamic_cast<CNuvMiniTV*>(pLive);
        return live ? live->StopStreaming() : FALSE;
    };
    e.enableWaitCursor = [](CWnd* pLive, BOOL bOn) {
        if (CNuvMiniTV* live = dynamic_cast<CNuvMiniTV*>(pLive)) live->EnableWaitCursor(bOn);
    };
    e.fitPicture = [](CWnd* pLive) {
        if (CNuvMiniTV* live = dynamic_cast<CNuvMiniTV*>(pLive)) live->RefitPicture();
    };
    return e;
}
