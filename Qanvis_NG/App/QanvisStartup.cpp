// CQanvisApp: start-up, exit, the exception hook and the pre-translation chain.
#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "BGMessageBox.h"
#include "CBGListBox.h"
#include "CBGPopupMenu.h"
#include "CBGPopupWindow.h"
#include "CoreTools.h"
#include "CrashDump.h"
#include "Decodia.h"
#include "DialogException.h"
#include "FrameCallbacks.h"
#include "FrameWnd.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "NuvMultiView.h"
#include "PluginManager.h"
#include "Profile.h"
#include "Qanvis.h"
#include "QanvisMessages.h"
#include "RecordPlanStore.h"
#include "Registry.h"
#include "Resources.h"
#include "SingleInstanceExchange.h"
#include "StreamingModule.h"
#include "SyncObjectException.h"
#include "Trace.h"
#include "TracivoSettings.h"
#include "UiThread.h"
#include "WakeOnLan.h"
#include "XMLDocument.h"

#include "AVPlayer.h"

namespace {

// Termination requests arrive on a pipe that the UI thread watches.
int g_termPipe[2] = {-1, -1};
std::atomic<bool> g_termInstalled{false};

void OnTerminationSignal(int)
{
    const char c = 1;
    if (g_termPipe[1] >= 0) [[maybe_unused]]
        ssize_t n = write(g_termPipe[1], &c, 1);
}
std::vector<CString> SplitWords(const CString& line)
{
    std::vector<CString> words;
    std::u16string s(static_cast<LPCTSTR>(line));
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != u' ' && s[j] != u'\t') ++j;
        if (j > i) words.emplace_back(s.substr(i, j - i).c_str());
        i = j;
    }
    return words;
}
}  // namespace

CQanvisApp* QanvisApp() { return dynamic_cast<CQanvisApp*>(AfxGetApp()); }

CString CQanvisApp::LoadAppString(UINT id)
{
    // The program's own table first (its resource module is "QanvisApp"), then the search chain.
    std::u16string text;
    if (Resources::FindString(Resources::FindModule("QanvisApp"), id, text)) return CString(text.c_str());
    CString s;
    s.LoadString(id);
    return s;
}

void CQanvisApp::Step(LPCTSTR lpszText)
{
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CQanvisApp: %s", lpszText);
    std::lock_guard<std::mutex> lock(m_StepLock);
    m_Steps.push_back(lpszText);
}

std::vector<CString> CQanvisApp::GetStepTrace() const
{
    std::lock_guard<std::mutex> lock(m_StepLock);
    return m_Steps;
}

BOOL CQanvisApp::HasArg(LPCTSTR lpszWord) const { return m_lpCmdLine.Find(lpszWord) >= 0; }

CString CQanvisApp::GetMessageCaption()
{
    if (m_strMessageCaption.IsEmpty()) m_strMessageCaption = LoadAppString(132);
    return m_strMessageCaption;
}

CString CQanvisApp::GetVersionText()
{
    if (m_strVersionText.IsEmpty()) m_strVersionText = LoadAppString(117);
    return m_strVersionText;
}

CString CQanvisApp::GetSplashVersionText()
{
    CString text = GetVersionText() + CCoreTools::GetApplicationTypeExtention();
    text.Replace(u'_', u' ');
    return text;
}

CString CQanvisApp::GetSplashImage(COLORREF& crText) const
{
    static const TCHAR* const names[] = {u"Splash1", u"Splash2", u"Splash3", u"Splash4", u"Splash5", u"Splash6"};
    int i = m_nStartCounter % 6;
    if (i < 0) i = 0;
    crText = (i == 2 || i == 4) ? 0x000000 : 0xFFFFFF;
    return names[i];
}

BOOL CQanvisApp::CheckMSXML()
{
    // The XML layer is built in; what is checked is that it parses.
    CXMLDocument doc;
    if (doc.LoadXML(u"<?xml version=\"1.0\"?><check a=\"1\"><b>6.0</b></check>")) return TRUE;
    CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::CheckMSXML: the XML layer does not parse...");
    BGMessageBox(189, MB_ICONINFORMATION);
    return FALSE;
}

BOOL CQanvisApp::InitInstance()
{
    // 1. Recording and live-window commands stay disabled until start-up returns.
    CQanvisAppStartupWatchDog watchDog(this);
    const BOOL ok = StartUp();
    // Whatever path left the start-up, the application lock is not held any more.
    while (m_AppLock.IsLockedByCurrentThread()) m_AppLock.Unlock();
    return ok;
}

BOOL CQanvisApp::StartUp()
{
    m_Steps.clear();
    // Receiver requests work again after an earlier run's quit in this process.
    CNHttpReader::ResetAppQuit();
    // 2. Kit, sockets and Kernwerk start with the process here.
    if (!CBGWinApp::InitInstance()) return FALSE;
    AfxSetResourceHandle(Resources::FindModule("QanvisApp"));
    // 3.
    EnableOwnExceptionHandling(TRUE);
    ShowStandardExceptionMessageBox(FALSE);
    m_VersionInfo.GetVersionInfo();
    // 4. Registry.
    const CString key = CString(szProductKey) + u"\\" + CCoreTools::GetApplicationTypeExtention();
    SetRegistryKey(key);
    AppProfile::SetRegistryKey(key);
    SetRegistryBase(szWorkspaceBase);
    // 5. Tracing.
    CTracivoSettings tracivo;
    tracivo.LoadSettings();
    CTRACE_SET_LEVEL(tracivo.GetTraceLevel());
    KernwerkInitTrace(tracivo.GetTraceLevel(), szLogFile);
    Step(u"start");
    // 6.
    if (!CheckMSXML()) return FALSE;
    // 7. Crash dumps.
    _set_se_translator(ExceptionTranslator);
    SetUnhandledExceptionFilter(HandleNativeExceptions);
    EnableDump(TRUE);
    // 8. Single instance.
    m_pInstanceChecker = std::make_unique<CInstanceChecker>(SingleInstanceExchange::kInstanceName);
    if (m_pInstanceChecker->PreviousInstanceRunning()) {
        m_pInstanceChecker->ActivatePreviousInstance();
        m_bSecondInstance = TRUE;
        Step(u"second instance");
        return FALSE;
    }
    m_pInstanceChecker->SetAppIsInitializing();
    Step(u"single instance");
    // 9. One reference on our own IRemoteCall, released at exit; the language.
    AddRef();
    m_bHoldsRemoteRef = TRUE;
    m_Localization.LoadLanguage(CCoreTools::ValidateLanguage(7, 9));
    // 10.-11.
    EnableMiniTVStreaming(std::max(1u, std::thread::hardware_concurrency()) >= 1);
    // 12. Held until step 40.
    if (!m_AppLock.Lock()) ThrowSyncObjectException();
    // 13.
    m_bVerbose = HasArg(u"-verbose");
    m_bMainWndDestroyed = FALSE;
    if (m_bVerbose) Step(u"verbose");
    // 15.
    CLOG(CLOG_LEVEL_INFO, u"QanvisNG", __LINE__, u"QanvisNG startet....");
    // Words the program does not know are named in the trace and otherwise ignored.
    for (const CString& word : SplitWords(m_lpCmdLine)) {
        if (word != u"-verbose" && word != u"-exit" && word != u"-reboot") {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CQanvisApp::InitInstance: the option \"%s\" is unknown and ignored...",
                   static_cast<LPCTSTR>(word));
            Step(u"ignored " + word);
        }
    }
    // 17. Libraries.
    if (!InitializeStreaming() || !InitializeAvdeko() || !InitializeDecodia()) {
        Step(u"library start failed");
        return FALSE;
    }
    m_bLibrariesStarted = TRUE;
    // The kit's context-menu manager shows the live window's and the frame's context menus;
    // without one every such menu is refused. One for the life of the process.
    if (!g_pContextMenuManager) {
        static CBCGPContextMenuManager s_contextMenus;
    }
    Step(u"libraries");
    // 18. Settings, first pass. The receiver counts as absent until it is asked.
    m_bReceiverConnected = FALSE;
    m_ReceiverSettings.LoadSettings(CReceiverSettings::szRegistryLocation);
    m_HibernateSettings.LoadSettings(CHibernateSettings::szRegistryLocation);
    LoadSettings();
    Step(u"settings");
    // 19. The receiver may be asleep: it gets its wake-up packet before anything asks it. The
    // packet goes to the port the user set, as on resume (a receiver listens on that one only).
    if (m_ReceiverSettings.IsWakeOnLan() && m_ReceiverSettings.GetWOLMacAddress().IsValid()) {
        const BOOL sent =
            CWakeOnLan(m_ReceiverSettings.GetWOLMacAddress()).WakeUp(m_ReceiverSettings.GetWakeOnLanPort());
        Step(sent ? u"wake-on-LAN sent" : u"wake-on-LAN failed");
    }
    // 20. Reboot the receiver when asked to; the answer does not matter.
    if (HasArg(u"-reboot") && !m_ReceiverSettings.GetReceiverAddress().IsEmpty()) {
        auto reader = MakeReader(GetConnectDefaultTimeout(0), GetReceiveDefaultTimeout(0));
        _ReceiverType type = BoxTypeUnknown;
        if (CNHttpReader::GetBoxType(type) && type != BoxTypeUnknown) reader->Reboot();
        Step(u"reboot asked");
    }
    // 21.
    if (HasArg(u"-exit")) {
        Step(u"exit requested");
        return FALSE;
    }
    // 23. The main window.
    m_pMainFrame = QanvisCreateMainFrame();
    if (!m_pMainFrame) {
        Step(u"no main window");
        return FALSE;
    }
    m_pMainWnd = m_pMainFrame->GetFrameWnd();
    m_pMainFrame->SetOfflineIcons();
    Step(u"main window");
    // 24. Update look-up, remembered for the greeting.
    StartupUpdateLookUp();
    // 25. Settings, second pass.
    LoadSettings();
    LoadStreamingServerSettings();
    LoadLiveWindowSettings();
    LoadChannelHistory();
    CBCGPPopupMenu::SetAnimationType(CBGPopupMenu::ValidateAnimationType(m_nPopupAnimation));
    // 26.
    m_pMainWnd->ShowWindow(SW_MINIMIZE);
    m_pInstanceChecker->TrackFirstInstanceRunning(m_pMainWnd->m_hWnd);
    // 27.
    ApplyApplicationLook(FALSE);
    // 28. Splash.
    if (!m_bVerbose) {
        COLORREF crText = 0;
        const CString image = GetSplashImage(crText);
        m_pSplash = QanvisCreateSplash(image, crText, GetSplashVersionText(), m_pMainWnd);
        Step(CString(u"splash ") + image);
    }
    // 29. The player draws with Qt: no DirectX objects are handed out.
    // 30.
    // Without an address there is nobody to ask.
    // The check wakes the box: one that answered is woken.
    SetReceiverConnected(!m_ReceiverSettings.GetReceiverAddress().IsEmpty() && CheckReceiverConnection(TRUE) == 1,
                         TRUE);
    m_bReceiverAnsweredAtStart = m_bReceiverConnected;
    if (m_bReceiverConnected) Step(u"receiver connected");
    // 31.
    m_pMainFrame->EnableReceiverAliveWatchDog(TRUE);
    // 32.
    PreloadPlugins();
    // 33.
    if (m_bReceiverConnected) {
        AnalyzeReceiverType();
        const BOOL synced = SyncReceiverState(FALSE);
        Step(synced ? u"receiver synchronised" : u"receiver not synchronised");
    }
    // 34.
    m_pMainFrame->SetStatusText(nullptr);
    // 35.
    SearchPlugins();
    // 36.
    m_pMainFrame->BuildQuickAccessToolbar();
    m_pMainFrame->AddTaskbarThumbButtons();
    if (m_pSplash) {
        m_pSplash->Destroy();
        m_pSplash = nullptr;
        Step(u"splash closed");
    }
    // 37. First view: 4019 with a connected receiver, else 1040.
    CBGListBox::SetOldListBoxStyle(m_bOldListBoxStyle);
    const UINT firstView = !m_ReceiverSettings.GetReceiverAddress().IsEmpty() && m_bReceiverConnected ? 4019 : 1040;
    m_pMainFrame->ActivateDefaultRibbonCategory();
    m_pMainFrame->ActivatePluginView(firstView);
    {
        // 38.
        CQanvisNGWaitCursor wait(m_pMainWnd);
        LoadState(nullptr, nullptr);
        // 39. A Neutrino SD receiver: its notice until the user ticks it away.
        if (m_bReceiverConnected && m_nBoxType == BoxTypeNeutrino) ShowNeutrinoSDNotice();
        // Not connected: the main window keeps trying every 15 s.
        if (!m_bReceiverConnected) m_pMainFrame->StartConnectionTimer();
        EnableMouseOver(m_bMouseOverEffect);
        m_bStartupFinished = TRUE;
        m_MainWndShowCounter.AddRef();
        if (!m_bVerbose) m_pMainWnd->ShowWindow(m_bReceiverConnected ? SW_RESTORE : SW_SHOWNORMAL);
        else if (!m_bReceiverConnected) m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
        m_pMainWnd->SendMessage(QANVSNG_WM_OnUpdateMainFrame, m_nThemeCmd | 0x10000, 0);
        Step(u"main window shown");
        if (m_bReceiverConnected && m_pMainWnd) {
            StartupSyncWait();
            Step(u"start-up wait");
        }
    }
    // 40.
    m_bVerbose = FALSE;
    m_AppLock.Unlock();
    ++m_nStartCounter;
    // The user may close the program during the start-up wait: nothing more to start then.
    if (!m_pMainFrame || m_bQuitting) {
        Step(u"closed while starting");
        // The wait's own pump may have taken the end of the loop with it.
        AfxPostQuitMessage(0);
        return TRUE;
    }
    // 41. Greeting.
    if (!m_strStartupUpdate.IsEmpty()) {
        m_pMainFrame->ShowUpdateAlert(m_strStartupUpdate);
        Step(u"update alert");
    } else if (m_nStartCounter % 3 == 0) {
        CBGDesktopAlertWnd* alert = CBGDesktopAlertWnd::CreateObject();
        if (alert) {
            alert->SetAnimationType(m_nPopupAnimation);
            if (alert->Create(m_pMainWnd, m_pMainFrame->GetMainIcon(), LoadAppString(724), LoadAppString(711), 660,
                              5000)) {
                QApplication::beep();
                Step(u"greeting");
            } else {
                delete alert;
            }
        }
    }
    // 42.
    if (!m_ReceiverSettings.GetReceiverAddress().IsEmpty()) m_pMainFrame->StartReceiverAliveTimer();
    else m_pMainFrame->ShowReceiverOffline(TRUE);
    // 43.
    m_pMainFrame->GetPluginManager().Execute(InitializeBackgroundThreads);
    InstallTerminationHandlers();
    // A plug-in may have found its stored plan unreadable while it loaded.
    if (QanvisTellSetAsidePlans(*this)) Step(u"plan set aside told");
    Step(u"started");
    return TRUE;
}

BOOL CQanvisApp::PreloadPlugins()
{
    CPluginManager& manager = m_pMainFrame->GetPluginManager();
    manager.SetMultiView(m_pMainFrame->GetMultiView());
    // Leaving a view with unsaved changes asks the exit's question.
    if (CNuvMultiView* view = m_pMainFrame->GetMultiView())
        view->SetSaveQuestion([this] {
            return BGMessageBox(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, LoadAppString(712), GetMessageCaption(),
                                MB_YESNOCANCEL);
        });
    manager.SetFrameWnd(m_pMainWnd);
    manager.SetPath(GetPluginFolder());
    const BOOL ok =
        manager.PreloadPlugin(szTracivo, m_VersionInfo.GetFixedProductVersion(), m_VersionInfo.GetFixedFileVersion(),
                              BuildBaseParam(), m_pSplash ? m_pSplash->GetWnd() : nullptr);
    if (ok && m_pMainFrame->GetMultiView() && m_pMainFrame->GetMultiView()->SetActiveView(0))
        m_pMainFrame->RecalcLayout();
    Step(ok ? u"trace monitor loaded" : u"no trace monitor");
    return ok;
}

void CQanvisApp::SearchPlugins()
{
    CPluginManager& manager = m_pMainFrame->GetPluginManager();
    manager.SetPath(GetPluginFolder());
    if (manager.SearchPlugins(m_VersionInfo.GetFixedProductVersion(), m_VersionInfo.GetFixedFileVersion(),
                              BuildBaseParam(), m_pSplash ? m_pSplash->GetWnd() : nullptr)) {
        manager.InitializePlugins(BuildBaseParam(), LoadAppString(133));
        // Each plug-in reads what it stores once it knows its place: without this a settings page
        // shows its defaults, and saves them over the user's at the exit.
        manager.Execute(LoadContent);
        Step(u"plug-in content loaded");
        if (m_pMainFrame->GetMultiView() && m_pMainFrame->GetMultiView()->SetActiveView(0))
            m_pMainFrame->RecalcLayout();
    }
    manager.ResolveToolTips(m_pMainFrame->GetRibbonWnd());
    CString text;
    text.Format(u"plug-ins %d", manager.GetPluginCount());
    Step(text);
}

BOOL QanvisTellSetAsidePlans(CQanvisApp& app)
{
    const std::vector<CString> aside = RecordPlanStore::TakeSetAside();
    if (aside.empty()) return FALSE;
    CString names;
    for (const CString& a : aside) names += u"\n" + a;
    CString text;
    text.Format(CQanvisApp::LoadAppString(30720), names.GetString());
    CLOG(CLOG_LEVEL_ERROR, u"QanvisNG", __LINE__, u"%s", text.GetString());
    if (app.m_bQuitting || !app.m_pMainWnd) return TRUE;
    CBGMessageBox* box = nullptr;
    BGMessageBoxNonModal(app.m_pMainWnd->m_hWnd, text, app.GetMessageCaption(), MB_OK | MB_ICONWARNING, nullptr,
                         nullptr, &box);
    return TRUE;
}

CString CQanvisApp::GetPluginFolder() const
{
    if (!m_strPluginFolder.IsEmpty()) return m_strPluginFolder;
    return CCoreTools::GetAppPath() + u"Plugins";
}

void CQanvisApp::OnPluginLoading(LPCTSTR lpszText)
{
    if (m_pSplash && lpszText) m_pSplash->SetProgressText(lpszText);
}

BOOL CQanvisApp::IsExitAllowed()
{
    if (m_bRecording || m_CloseLockCounter.GetCount() > 0 || !m_pMainFrame) return FALSE;
    return m_pMainFrame->GetBusyCounter().GetCount() <= 0;
}

void CQanvisApp::OnUpdateAppExit(CCmdUI* pCmdUI) { pCmdUI->Enable(IsExitAllowed()); }

void CQanvisApp::OnAppExit()
{
    // 1.
    if (m_bRecording) {
        Step(u"exit refused: recording");
        return;
    }
    // 2. Changed plug-in content: the main window carries on with the answer.
    CNuvMultiView* view = m_pMainFrame ? m_pMainFrame->GetMultiView() : nullptr;
    if (view && view->IsContentChanged()) {
        CBGMessageBox* box = nullptr;
        BGMessageBoxNonModal(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, LoadAppString(712), GetMessageCaption(),
                             MB_YESNOCANCEL, nullptr, nullptr, &box);
        if (box) {
            box->SetNotifyWindow(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr);
            box->SetNotificationMessage(QANVSNG_WM_OnAppExit2);
            Step(u"exit asks");
            return;
        }
    }
    ExitNow();
}

void CQanvisApp::ExitNow()
{
    if (m_bQuitting && !m_bExitDeferred) return;
    RunExitSteps();
}

void CQanvisApp::RunExitSteps()
{
    // 3.
    m_bQuitting = TRUE;
    m_bExitDeferred = FALSE;
    CloseUiHandOvers();
    // Waiting recording hand-overs answer "aborted".
    AbortRecordHandOvers();
    // A recording being prepared further down this thread's stack (its message pump brought the
    // exit here): its receiver requests end now, and the exit goes on once it has returned.
    if (m_CloseLockCounter.GetCount() > 0) {
        m_bExitDeferred = TRUE;
        CNHttpReader::SetAppQuit();
        Step(u"exit deferred");
        return;
    }
    Step(u"quitting");
    // 4.
    if (m_pMainFrame) {
        m_pMainFrame->KillReceiverAliveTimer();
        m_pMainFrame->EnableReceiverAliveWatchDog(FALSE);
    }
    m_bReceiverConnected = FALSE;
    // 5. The live window closes through its own close, which stores its place and display mode.
    if (IsMiniTVOpen()) {
        KillMiniTV();
        Step(u"live window closed");
    }
    {
        CLocalAutoMutex lock(&m_LiveWindowLock);
        m_pMiniTV = nullptr;
    }
    // 6. Receiver requests on the way and to come fail at once: nothing below waits for the receiver.
    CNHttpReader::SetAppQuit();
    // 7. The main window's place and size are kept at every close, not only at the session's end.
    if (m_pMainWnd) SaveState(nullptr, nullptr);
    SaveAllSettings();
    Step(u"settings saved");
    // 8.
    if (m_pMainWnd) m_pMainWnd->ShowWindow(SW_HIDE);
    if (m_pMainFrame) m_pMainFrame->GetPluginManager().BeforeRelease();
    // 9. Closing the main window ends the loop.
    CloseMainWindow();
    AfxPostQuitMessage(0);
}

void CQanvisApp::CloseMainWindow()
{
    if (!m_pMainFrame) return;
    // The plug-ins' windows go before the window that holds them.
    m_pMainFrame->GetPluginManager().ReleaseAll();
    CFrameWnd* frame = m_pMainFrame->GetFrameWnd();
    m_pMainFrame = nullptr;
    m_pMainWnd = nullptr;
    frame->DestroyWindow();
    m_bMainWndDestroyed = TRUE;
}

int CQanvisApp::ExitInstance()
{
    // A termination that came inside a modal loop, or an exit that waited for a close lock when
    // the quit ended the loop, ends here, with the stack unwound.
    if (m_bTerminating && !m_bQuitting) FinishTermination();
    else if (m_bExitDeferred) RunExitSteps();
    // 1.
    const int code = CBGWinApp::ExitInstance();
    if (m_pSplash) {
        m_pSplash->Destroy();
        m_pSplash = nullptr;
    }
    CloseMainWindow();
    // 2.
    if (m_bHoldsRemoteRef) {
        Release();
        m_bHoldsRemoteRef = FALSE;
    }
    // 5. A second instance started none of the libraries.
    if (!m_bSecondInstance && m_bLibrariesStarted) {
        TerminateDecodia();
        TerminateAvdeko();
        TerminateStreaming();
        m_bLibrariesStarted = FALSE;
        Step(u"libraries ended");
    }
    m_pInstanceChecker.reset();
    CString text;
    text.Format(u"exit %d", code);
    Step(text);
    return code;
}

int CQanvisApp::RunProgram()
{
    AfxUiInitialize();
    if (!InitInstance()) return ExitInstance();
    return Run();
}

BOOL CQanvisApp::HandleAppException(CException* e)
{
    if (CBGWinApp::HandleAppException(e)) return FALSE;
    CDialogException dlg(e, AfxGetMainWnd());
    dlg.DoModal();
    return TRUE;
}

BOOL CQanvisApp::PreTranslateMessage(MSG* pMsg)
{
    // 1. An open popup window first.
    if (CBGPopupWindow::ActivePopupWindowPreTranslateMessage(pMsg)) return TRUE;
    // 2. The live window, read under its lock and called without it.
    CWnd* mini = nullptr;
    {
        CLocalAutoMutex lock(&m_LiveWindowLock);
        mini = m_pMiniTV;
    }
    if (mini && mini->m_hWnd && mini->PreTranslateMessage(pMsg)) return TRUE;
    // 3. The main window and the windows inside it.
    if (!m_pMainWnd || !m_pMainWnd->m_hWnd) return FALSE;
    return CWnd::WalkPreTranslateTree(m_pMainWnd->m_hWnd, pMsg);
}

void CQanvisApp::InstallTerminationHandlers()
{
    if (g_termInstalled.exchange(true)) return;
    if (pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_termInstalled = false;
        return;
    }
    auto* notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        while (read(g_termPipe[0], buf, sizeof buf) > 0) {
        }
        if (CQanvisApp* app = QanvisApp()) app->OnTerminationRequest();
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void CQanvisApp::OnTerminationRequest()
{
    Step(u"termination requested");
    if (m_bExitDeferred) {
        // The exit waits for a close lock down the stack, maybe behind a box: the quit ends the
        // box, and the exit finishes after the message loop.
        AfxPostQuitMessage(0);
        return;
    }
    if (m_bQuitting || m_bTerminating || !m_bStartupFinished) return;
    m_bTerminating = TRUE;
    const BOOL nested = AfxGetModalLoopDepth() > 0;
    // Nobody is there to answer a box or a dialog: the quit ends those that wait and those still
    // to come (the saves below may ask), and the message loop ends with it.
    AfxPostQuitMessage(0);
    if (nested) {
        // A box's caller further down this thread's stack goes on once its loop has ended; the
        // termination finishes after the message loop, when nothing of the stack is left.
        // Receiver requests on the way fail at once.
        CNHttpReader::SetAppQuit();
        Step(u"termination deferred");
        return;
    }
    FinishTermination();
}

void CQanvisApp::FinishTermination()
{
    if (m_bRecording) StopRecording();
    // The live window closes first, so that the saves below keep its place; from then on the
    // receiver is asked nothing more: a save that would read it again fails at once.
    if (IsMiniTVOpen()) {
        KillMiniTV();
        Step(u"live window closed");
    }
    CNHttpReader::SetAppQuit();
    // Nobody is there to answer a question: changed plug-in content is saved as it stands.
    if (m_pMainFrame && m_pMainFrame->GetMultiView() && m_pMainFrame->GetMultiView()->IsContentChanged())
        m_pMainFrame->GetMultiView()->SaveContent(SaveContentUnattended);
    // The end of the login: the main window saves its state and the plug-ins' content; the exit's
    // own steps save the settings, release the plug-ins once and quit with 0.
    if (m_pMainFrame) m_pMainFrame->OnEndSession(FALSE);
    ExitNow();
}
