// The program's main window, splash and about popup behind the application's frame seam
// (MainFrameSeam.h): the ribbon frame holds the multi-view and the plug-in manager and answers the
// frame's own questions (IMainFrameHost) from them and from the application object. Built only
// together with the application core that declares the seam.
#if __has_include("MainFrameSeam.h") && __has_include("PluginManager.h") && __has_include("NuvMultiView.h")

#include "AboutDlg.h"
#include "CBGPopupMenu.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "DisplayItem.h"
#include "FrameCallbacks.h"
#include "FrameRuntime.h"
#include "MainFrame.h"
#include "MainFrameHost.h"
#include "MainFrameSeam.h"
#include "NuvMultiView.h"
#include "PluginManager.h"
#include "Qanvis.h"
#include "QanvisMessages.h"
#include "SplashDlg.h"
#include "ThreadedTimer.h"
#include "Trace.h"

namespace {

// The frame works in both directions: the application drives it through the window overrides, and
// the base frame asks back through the host overrides, which are answered from m_view, m_manager
// or the application object. Plug-in requests arrive as registered window messages and reach the
// handlers through the message map below; many of those handlers pass this object on as
// IQanvisFrameCallbacks.
class CQanvisMainFrame : public CQanvisFrameRuntime, public IMainFrameHost, public IQanvisFrameCallbacks {
public:
    // m_view and m_manager are already constructed when this body runs, so the host is not handed
    // out before the members it answers from exist. Setting it here also means questions raised
    // during LoadFrame find a host.
    CQanvisMainFrame() { SetHost(this); }

    // Must succeed before the frame is used. The order is frame window, multi-view as its child,
    // then the manager. On FALSE nothing is cleaned up here; QanvisCreateMainFrame looks at the
    // window handle to decide how to dispose of the frame.
    BOOL CreateFrame()
    {
        if (!LoadFrame(128, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) return FALSE;
        // The rectangle is empty because the multi-view is handed to the frame's view as its
        // content right after.
        if (!m_view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &GetView(), 1)) return FALSE;
        GetView().SetContent(&m_view);
        // The manager gets the multi-view and the frame only once both windows exist, so an
        // earlier failure leaves it without either.
        m_manager.SetMultiView(&m_view);
        m_manager.SetFrameWnd(this);
        return TRUE;
    }

    // --- IQanvisMainFrame ---
    CFrameWnd* GetFrameWnd() override { return this; }
    CPluginManager& GetPluginManager() override { return m_manager; }
    CNuvMultiView* GetMultiView() override { return &m_view; }
    CWnd* GetRibbonWnd() override { return &GetRibbonBar(); }
    // Hands the multi-view to the frame's view again before the pane controls are placed.
    // SetStatusProgress uses the same placing step before it shows the bar.
    void RecalcLayout() override
    {
        GetView().SetContent(&m_view);
        PlacePaneControls();
    }
    // The forwarding overrides name the base class in the call. Without that qualifier the call
    // would resolve to the override itself and recurse without end.
    void SetOfflineIcons() override { CMainFrame::SetOfflineIcons(); }
    void ShowReceiverOffline(BOOL bOffline) override { CMainFrame::ShowReceiverOffline(bOffline); }
    void SetStatusText(LPCTSTR lpszText) override { CMainFrame::SetStatusText(lpszText); }
    CString GetIdleText() override { return GetIdleStatusText(); }
    void SetStatusReceiver(LPCTSTR lpszName) override { CMainFrame::SetStatusReceiver(lpszName); }
    void SetStatusChannel(LPCTSTR lpszName) override { CMainFrame::SetStatusChannel(lpszName); }
    void SetStatusHD(BOOL bHD) override { CMainFrame::SetStatusHD(bHD); }
    void SetStatusReceiverTime(double dtTime) override { CMainFrame::SetStatusReceiverTime(dtTime); }
    // Only the network and the record lamp are known here; another ID is ignored.
    void SwitchLamp(UINT nID, BOOL bOn) override
    {
        if (nID == ID_NETWORK_LED) EnableNetworkLED(bOn);
        else if (nID == ID_RECORD_LED) EnableRecordLED(bOn);
    }
    CReferenceCount& GetBusyCounter() override { return m_BusyCount; }
    void BuildQuickAccessToolbar() override { CMainFrame::BuildQuickAccessToolbar(); }
    void AddTaskbarThumbButtons() override { CMainFrame::AddTaskbarThumbButtons(); }
    void ActivateDefaultRibbonCategory() override {}
    BOOL ActivatePluginView(UINT nCmdID) override
    {
        // The application passes a command ID, the base class wants a view index. Index 0 is a
        // valid view; a negative one means no view belongs to the command, and the short circuit
        // keeps it from reaching the base class.
        const int index = m_manager.FindViewIndex(nCmdID);
        return index >= 0 && CMainFrame::ActivatePluginView(index);
    }
    void SetRibbonBusy(BOOL bBusy) override { GetRibbonBar().SetBussy(bBusy); }
    BOOL IsReceiverBooting() override { return CMainFrame::IsReceiverBooting(); }
    HANDLE GetDefaultAccelerator() override { return nullptr; }
    // A plug-in may switch hibernation off (display item 38); otherwise the session says.
    BOOL IsHibernateAvail() override { return m_bHibernateEnabled && CQanvisFrameRuntime::IsHibernateAvail(); }
    void ShowUpdateAlert(LPCTSTR lpszFile) override { CMainFrame::ShowUpdateAlert(lpszFile); }
    void EnableStreamStatistics(BOOL bEnable) override { CMainFrame::EnableStreamStatistics(bEnable); }
    void StartRecordingAnimation() override { CMainFrame::StartRecordingAnimation(); }
    void StopRecordingAnimation() override { CMainFrame::StopRecordingAnimation(); }
    HICON GetMainIcon() override { return GetNormalIcon(); }

    // --- IMainFrameHost: the application's state ---
    BOOL IsVerboseStart() override
    {
        // QanvisApp() may yield null, so the host overrides that go through the object check it
        // and fall back to a neutral answer, here FALSE.
        CQanvisApp* app = QanvisApp();
        return app && app->m_bVerbose;
    }
    BOOL IsStartupFinished() override
    {
        CQanvisApp* app = QanvisApp();
        // The flag alone is not enough: with startup finished but a show counter of 0 the answer
        // is still FALSE.
        return app && app->m_bStartupFinished && app->m_MainWndShowCounter.GetCount() > 0;
    }
    int GetPopupAnimation() override
    {
        CQanvisApp* app = QanvisApp();
        return app ? app->m_nPopupAnimation : 0;
    }
    void SetPopupAnimation(int nAnimation) override
    {
        if (CQanvisApp* app = QanvisApp()) app->m_nPopupAnimation = nAnimation;
    }
    void OnMainFrameDestroyed() override
    {
        if (CQanvisApp* app = QanvisApp()) {
            // The flag is set before the hand-overs are aborted, so code that runs because of the
            // abort already sees the window as destroyed.
            app->m_bMainWndDestroyed = TRUE;
            // Nobody is left to answer a plug-in's recording request.
            app->AbortRecordHandOvers();
        }
    }
    double GetStreamStatistics() override
    {
        CQanvisApp* app = QanvisApp();
        return app ? app->GetStreamStatistics() : 0;
    }
    void SetSubChannelsExist(BOOL bExist) override
    {
        if (CQanvisApp* app = QanvisApp()) {
            // Stored before the plug-ins are notified, so that parameters built for the
            // notification carry the new value.
            app->m_bSubChannelsExist = bExist;
            app->NotifyPluginsBaseParam();
        }
    }
    // The argument is not used: the application's notification is the same for either value.
    void NotifyPluginsBaseParam(BOOL) override
    {
        if (CQanvisApp* app = QanvisApp()) app->NotifyPluginsBaseParam();
    }

    // --- IMainFrameHost: news and updates ---
    CString GetLanguageSuffix() override
    {
        CQanvisApp* app = QanvisApp();
        // Without the application object the US English suffix stands in instead of an empty
        // string.
        return app ? app->GetLanguageSuffix() : CString(u"_en-us");
    }
    CString GetPlatformWord() override { return CQanvisApp::GetPackagePlatform(); }
    CString GetNewsListingAddress() override
    {
        CQanvisApp* app = QanvisApp();
        return app ? app->GetNewsListingAddress() : CString();
    }
    CString GetNewsCounterAddress() override
    {
        CQanvisApp* app = QanvisApp();
        return app ? app->GetDownloadCounter() : CString();
    }
    // The class could answer this without an object, but an address is given only while the
    // application object exists; otherwise the string is empty.
    CString GetDownloadServer() override { return QanvisApp() ? CQanvisApp::GetDownloadServer() : CString(); }
    CString GetLastNews() override
    {
        CQanvisApp* app = QanvisApp();
        return app ? app->GetLastNews() : CString();
    }
    void SetLastNews(LPCTSTR lpszName) override
    {
        if (CQanvisApp* app = QanvisApp()) app->SetLastNews(lpszName);
    }
    CString GetMessageCaption() override
    {
        CQanvisApp* app = QanvisApp();
        return app ? app->GetMessageCaption() : CString();
    }
    CString GetPageAddress(UINT nCmdID) override { return CQanvisApp::GetPageAddress(nCmdID); }
    BOOL LookForUpdates(CStringArray& list) override
    {
        CQanvisApp* app = QanvisApp();
        if (!app) {
            // Emptied so that a caller looking at the list after FALSE does not find entries from
            // an earlier call.
            list.RemoveAll();
            return FALSE;
        }
        return app->LookForUpdates(list);
    }

    // --- IMainFrameHost: the plug-in manager and the multi-view ---
    BOOL IsPluginID(UINT nID) override { return m_manager.IsPluginID(nID); }
    BOOL FindViewIndex(UINT nID, int& nIndex) override
    {
        // The index is written even when nothing is found and is then negative, so callers must go
        // by the return value.
        nIndex = m_manager.FindViewIndex(nID);
        return nIndex >= 0 ? TRUE : FALSE;
    }
    BOOL GetPluginMessageString(UINT nID, CString& strText, BOOL) override
    {
        // The manager is given TRUE whatever the caller passed as the third argument.
        return m_manager.GetMessageString(nID, strText, TRUE);
    }
    CString GetDefaultCategory(UINT nID) override { return m_manager.GetDefaultCategory(nID); }
    void FindAllShortMenuPlugins(std::vector<UINT>& ids) override { m_manager.FindAllShortMenuPlugins(ids); }
    BOOL OnPluginCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override
    {
        // The ID is checked first, so a command that belongs to no plug-in returns FALSE without
        // reaching the manager's command routing.
        return m_manager.IsPluginID(nID) && m_manager.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    }
    BOOL CanSwitchView() override { return m_view.CanSwitchView(); }
    BOOL SetActiveView(int nIndex) override { return m_view.SetActiveView(nIndex); }
    void SetPreferredView(int nIndex) override { m_view.SetPreferredView(nIndex); }
    void SignalPanelSwitch() override { m_view.SignalPanelSwitch(); }
    void EnableWaitCursor(BOOL bEnable) override { m_view.EnableWaitCursor(bEnable); }
    BOOL IsBussy() override { return m_view.IsBussy(); }
    // The multi-view routes to its active panel itself.
    CWnd* GetActivePanelView() override { return nullptr; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnPluginLoading(WPARAM, LPARAM lParam)
    {
        // lParam is the address of a string, which must still be valid when the message is
        // handled. A sent message assures that, a posted one would not.
        if (CQanvisApp* app = QanvisApp()) app->OnPluginLoading(reinterpret_cast<LPCTSTR>(lParam));
        return 0;
    }
    // The answer to the exit's save question: Yes saves, No forgets the changes, and either
    // gives the exit command again; Cancel keeps the program running. A refused save keeps it
    // running too: the user who answered is there to read why, and the next exit asks again.
    afx_msg LRESULT OnAppExit2(WPARAM, LPARAM lParam)
    {
        if (lParam == IDYES) {
            if (!m_view.SaveContent(SaveContentAnswered)) return 0;
        } else if (lParam == IDNO) {
            m_view.ResetContentChanged();
        } else {
            return 0;
        }
        // Posted rather than sent, so the exit starts from the message loop after this handler has
        // returned. By then the changes have been saved or forgotten.
        PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
        return 0;
    }

    // --- IQanvisFrameCallbacks ---
    CMainFrame& GetMainFrame() override { return *this; }
    LONG EnableReceiverAliveWatchDog(BOOL bEnable) override
    {
        return CQanvisFrameRuntime::EnableReceiverAliveWatchDog(bEnable);
    }
    void SetConnectionTimer(BOOL bRun) override { CQanvisFrameRuntime::SetConnectionTimer(bRun); }
    void SetAliveTimer(BOOL bRun) override { CQanvisFrameRuntime::SetAliveTimer(bRun); }
    void SetFrameValue(int nValue) override { m_nFrameValue = nValue; }
    int SetEnsureWakupTimers(BOOL bEnsure) override { return CQanvisFrameRuntime::SetEnsureWakupTimers(bEnsure); }
    void SetStatusTextFixed(LPCTSTR lpszText) override
    {
        // The timer is stopped first; otherwise a running one could still act on the pane and
        // replace the fixed text. A null or empty text brings back the idle text.
        StopTimer(m_nStatusTimer);
        GetStatusBar().SetPaneText(0, lpszText && *lpszText ? CString(lpszText) : GetIdleStatusText());
    }
    // Hiding ignores nPercent and resets the bar, so the next showing starts from 0. Showing
    // places the bar only when it was hidden, and later calls just move the position.
    void SetStatusProgress(BOOL bShow, int nPercent) override
    {
        CBGProgressCtrl& bar = GetProgressCtrl();
        // Progress may be reported while the bar has no window; such a call is dropped.
        if (!bar.GetSafeHwnd()) return;
        if (!bShow) {
            bar.ShowWindow(SW_HIDE);
            // PBM_SETRANGE takes the minimum in the low word and the maximum in the high word, so
            // 100 shifted left by 16 means a range from 0 to 100.
            bar.SendMessage(PBM_SETRANGE, 0, static_cast<LPARAM>(100) << 16);
            bar.SendMessage(PBM_SETPOS, 0, 0);
            return;
        }
        if (!bar.IsWindowVisible()) {
            // Placed while still hidden, so the bar does not appear at an outdated position first.
            PlacePaneControls();
            bar.ShowWindow(SW_SHOW);
        }
        // A repeated value, say 40 after 40, sends nothing and spares the bar a needless update.
        if (bar.GetPos() != nPercent) bar.SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPercent), 0);
    }
    void SetHibernateEnabled(BOOL bEnable) override { m_bHibernateEnabled = bEnable; }
    void SetTrayBusy(BOOL bBusy) override
    {
        // The alert icon needs both a busy state and a loaded icon. If it is missing, the normal
        // icon stays even while busy.
        GetTrayIcon().ChangeIcon(ID_TRAY_ICON, bBusy && m_hAlertIcon ? m_hAlertIcon : GetNormalIcon());
    }
    int GetFrameValue() const { return m_nFrameValue; }

    // This handler and its neighbours down to OnCallbackSetTime only pass the message parameter
    // they need to a free function, together with this frame as the callback interface. The
    // function's result goes back to the sender as the message result.
    afx_msg LRESULT OnCallbackDisplayItem(WPARAM, LPARAM lParam) { return QanvisOnDisplayItem(*this, lParam); }
    afx_msg LRESULT OnPluginNotify(WPARAM wParam, LPARAM) { return QanvisOnPluginNotify(*this, wParam); }
    afx_msg LRESULT OnPowerStateChanged(WPARAM wParam, LPARAM) { return QanvisOnPowerStateChanged(*this, wParam); }
    afx_msg LRESULT OnPluginReloadParams(WPARAM wParam, LPARAM lParam)
    {
        return QanvisOnReloadParams(*this, wParam, lParam);
    }
    afx_msg LRESULT OnCallbackUpdateCmdUI(WPARAM, LPARAM) { return QanvisOnUpdateCmdUI(*this); }
    afx_msg LRESULT OnUpdateGUI(WPARAM wParam, LPARAM) { return QanvisOnUpdateGUI(*this, wParam); }
    afx_msg LRESULT OnShowAbortActionMessage(WPARAM, LPARAM) { return QanvisOnShowAbortActionMessage(*this); }
    afx_msg LRESULT OnCallbackSetTime(WPARAM, LPARAM) { return QanvisOnCallbackSetTime(*this); }

    // A plug-in's pending recording: the flag and its notice (a CString the sender keeps and frees,
    // or null) become the recording state, and the plug-ins hear of it.
    afx_msg LRESULT OnCallbackPending(WPARAM wParam, LPARAM lParam)
    {
        CQanvisApp* app = QanvisApp();
        if (!app) return 0;
        const CString* notice = reinterpret_cast<const CString*>(lParam);
        // The notice is the entry's record ID; the end-of-session block names the entry's title.
        app->m_strPendingTitle = wParam && notice ? CQanvisApp::PlannedRecordingTitle(*notice) : CString();
        // A changed flag is broadcast at level 1 by the application.
        app->SetRecordingPending(wParam ? TRUE : FALSE);
        // Unlike the pending title, this one follows the notice alone. With wParam 0 and a notice
        // given, the pending title is emptied while this string still takes the notice.
        app->m_strRecordingTitle = notice ? *notice : CString();
        // Runs after the flag and both titles are stored, so the power requests can follow the new
        // state.
        UpdatePowerRequests();
        // The parameters are built last for the same reason: built earlier, they would give the
        // plug-ins the state from before this message.
        m_manager.SetBaseParam(app->BuildBaseParam(), 512, FALSE);
        return 1;
    }

    // A plug-in's popup menu. The record stays with the sender. An open menu is closed instead, so a
    // second request toggles it off.
    afx_msg LRESULT OnCallbackDisplayPopup(WPARAM, LPARAM lParam)
    {
        if (!lParam) return 0;
        // Copied before any menu call, so the steps below do not depend on the sender's memory
        // while closing or tracking a menu lets other messages run.
        const tagPOPUPRECORD r = *reinterpret_cast<const tagPOPUPRECORD*>(lParam);
        // Comes before the check of the menu handle, so a request without a menu still closes an
        // open one and answers 1.
        if (CBGPopupMenu::CloseActivePopupMenu()) return 1;
        if (!r.hMenu) return 0;
        // The record carries handles as integers; they are brought to pointer width before the
        // cast.
        const HMENU hMenu = reinterpret_cast<HMENU>(static_cast<uintptr_t>(r.hMenu));
        CWnd* owner = CWnd::FromHandle(reinterpret_cast<HWND>(static_cast<uintptr_t>(r.hOwner)));
        // The sender chooses between tracking the menu and merely showing it. Position, owner and
        // flags are the same for both.
        if (r.bTrack) {
            CBGPopupMenu::TrackPopupMenu(hMenu, r.x, r.y, owner, r.nFlags);
        } else {
            CBGPopupMenu::ShowPopupMenu(hMenu, r.x, r.y, owner, FALSE, TRUE, r.nFlags);
        }
        return 1;
    }

    // A plug-in's recording request, handed over by its thread; the answer releases that thread.
    afx_msg LRESULT OnPluginStartRecord(WPARAM, LPARAM)
    {
        CQanvisApp* app = QanvisApp();
        // Without the application object the answer is 0, and the sender still gets its reply.
        return app ? app->OnFramePluginStartRecord() : 0;
    }
    // wParam: the cause told to the plug-ins (0, asked, from a plug-in's hand-over or the command).
    afx_msg LRESULT OnPluginStopRecord(WPARAM wParam, LPARAM)
    {
        CQanvisApp* app = QanvisApp();
        return app ? app->OnFramePluginStopRecord(static_cast<int>(wParam)) : 0;
    }

private:
    // Declared before m_manager on purpose of lifetime: members are destroyed in reverse order, so
    // the manager goes first, while the multi-view it was given still exists.
    CNuvMultiView m_view;
    CPluginManager m_manager;
    int m_nFrameValue = 0;
    // Starts as TRUE, so until a plug-in changes it the session's own answer decides.
    BOOL m_bHibernateEnabled = TRUE;
};

// These message numbers are registered at run time, which is why they need ON_REGISTERED_MESSAGE.
// Messages not listed here go on to the map of CQanvisFrameRuntime.
BEGIN_MESSAGE_MAP(CQanvisMainFrame, CQanvisFrameRuntime)
ON_REGISTERED_MESSAGE(CPluginManager::WM_PLUGIN_LOADING, OnPluginLoading)
ON_REGISTERED_MESSAGE(QANVSNG_WM_OnAppExit2, OnAppExit2)
ON_REGISTERED_MESSAGE(WM_CALLBACK_DISPLAY_ITEM, OnCallbackDisplayItem)
ON_REGISTERED_MESSAGE(QANVISNG_WM_CALLBACK_PENDING, OnCallbackPending)
ON_REGISTERED_MESSAGE(QANVISNG_WM_CALLBACK_DISPLAY_POPUP, OnCallbackDisplayPopup)
ON_REGISTERED_MESSAGE(WM_PLUGIN_NOTIFY, OnPluginNotify)
ON_REGISTERED_MESSAGE(WM_CALLBACK_POWERSTATE_CHANGED, OnPowerStateChanged)
ON_REGISTERED_MESSAGE(QANVSNG_WM_CALLBACK_RELOAD_PARAMS, OnPluginReloadParams)
ON_REGISTERED_MESSAGE(WM_CALLBACK_UPDATE_CMD_UI, OnCallbackUpdateCmdUI)
ON_REGISTERED_MESSAGE(WM_UPDATE_GUI, OnUpdateGUI)
ON_REGISTERED_MESSAGE(WM_SHOW_ABORT_ACTION_MESSAGE, OnShowAbortActionMessage)
ON_REGISTERED_MESSAGE(QANVSNG_WM_CALLBACK_SET_TIME, OnCallbackSetTime)
ON_REGISTERED_MESSAGE(WM_PLUGIN_START_RECORD, OnPluginStartRecord)
ON_REGISTERED_MESSAGE(WM_PLUGIN_STOP_RECORD, OnPluginStopRecord)
END_MESSAGE_MAP()

class CQanvisSplash : public IQanvisSplash {
public:
    // The pointer refers to a member of this object and must not be used after Destroy.
    CWnd* GetWnd() override { return &m_dlg; }
    void SetProgressText(LPCTSTR lpszText) override { m_dlg.SetProgressText(lpszText); }
    // Ends the window and then the object itself, so it must have been created with new, as
    // QanvisCreateSplash does. The caller's pointer is invalid afterwards.
    void Destroy() override
    {
        // The window may already be gone, so its handle is checked first.
        if (m_dlg.m_hWnd) m_dlg.DestroyWindow();
        delete this;
    }
    CSplashDlg m_dlg;
};

}  // namespace

// Returns a finished frame or null. A successful frame belongs to its window and deletes itself
// with it, so the caller must not delete it.
IQanvisMainFrame* QanvisCreateMainFrame()
{
    auto* frame = new CQanvisMainFrame;
    if (!frame->CreateFrame()) {
        // A frame whose window exists deletes itself with it.
        if (frame->GetSafeHwnd()) frame->DestroyWindow();
        else delete frame;
        return nullptr;
    }
    return frame;
}

// Returns null if the dialog cannot be created. Otherwise the caller owns the splash and ends it
// with Destroy.
IQanvisSplash* QanvisCreateSplash(LPCTSTR lpszImage, COLORREF crText, LPCTSTR lpszVersion, CWnd* pOwner)
{
    auto* splash = new CQanvisSplash;
    // Image, colour and version are set before Create, so they are in place when the dialog
    // initializes.
    splash->m_dlg.SetBitmapName(lpszImage);
    splash->m_dlg.SetTextColor(crText);
    splash->m_dlg.SetVersion(lpszVersion);
    if (!splash->m_dlg.Create(CSplashDlg::IDD, pOwner)) {
        delete splash;
        return nullptr;
    }
    return splash;
}

void QanvisShowAbout(CWnd* pParent, LPCTSTR lpszImage, COLORREF crText, LPCTSTR lpszVersion, int nAnimation)
{
    // The address is kept by the dialog class rather than passed to Show, so it must be set first.
    CAboutDlg::SetSupportAddress(CQanvisApp::GetPageAddress(CMainFrame::ID_SUPPORT_BOARD));
    CAboutDlg::Show(pParent, lpszImage, crText, lpszVersion, nAnimation);
}

#endif
