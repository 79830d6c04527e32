// A plain main window, splash and about popup for the application until the ribbon main window
// takes their place: it holds the multi-view and the plug-in manager, keeps its status text,
// lamps and counters, and hands plug-in commands on.
#include "CBGFrameWnd.h"
#include "FrameWnd.h"
#include "MainFrameSeam.h"
#include "NuvMultiView.h"
#include "PluginManager.h"
#include "Qanvis.h"
#include "QanvisMessages.h"
#include "Trace.h"

namespace {
// Serves both as the window and as the interface through which the application reaches it. View
// and plug-in manager are members, so they live exactly as long as the frame object.
class CStandInFrame : public CBGFrameWnd, public IQanvisMainFrame {
public:
    CStandInFrame() = default;

    BOOL CreateFrame()
    {
        if (!Create(nullptr, u"QanvisNG HD", WS_OVERLAPPEDWINDOW | WS_MINIMIZE, CRect(0, 0, 1024, 720), nullptr))
            return FALSE;
        // The view is a child window, so the frame's own window must exist first. FALSE from
        // either step makes QanvisCreateMainFrame delete the object.
        return m_view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1024, 720), this, 1);
    }

    CFrameWnd* GetFrameWnd() override { return this; }
    CPluginManager& GetPluginManager() override { return m_manager; }
    CNuvMultiView* GetMultiView() override { return &m_view; }
    CWnd* GetRibbonWnd() override { return nullptr; }
    void RecalcLayout() override
    {
        CRect rc;
        GetClientRect(&rc);
        // The view fills the whole client area. OnSize also leads here and can arrive before the
        // view has a window, hence the test.
        if (m_view.m_hWnd) m_view.MoveWindow(&rc);
    }
    // Only switches the offline mark on; ShowReceiverOffline sets it either way.
    void SetOfflineIcons() override { m_bOffline = TRUE; }
    void ShowReceiverOffline(BOOL bOffline) override { m_bOffline = bOffline; }
    void SetStatusText(LPCTSTR lpszText) override
    {
        // Null or an empty text brings back the idle text, so callers clear the status without
        // knowing its wording.
        m_strStatus = lpszText && *lpszText ? CString(lpszText) : GetIdleText();
    }
    CString GetIdleText() override { return CString(u"Ready"); }
    void SwitchLamp(UINT, BOOL) override {}
    CReferenceCount& GetBusyCounter() override { return m_busy; }
    // Requests are counted, not switched: enabling twice and disabling once leaves one
    // outstanding, so each TRUE needs its FALSE. In this window the count is only kept, traced and
    // returned.
    LONG EnableReceiverAliveWatchDog(BOOL bEnable) override
    {
        const LONG n = bEnable ? m_alive.AddRef() : m_alive.Release();
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::EnableReceiverAliveWatchDog: Counter = %d", n);
        return n;
    }
    // This window has no timers, toolbars or ribbon, so these calls do nothing and callers need
    // not ask which kind of main window they have.
    void StartConnectionTimer() override {}
    void StartReceiverAliveTimer() override {}
    void KillReceiverAliveTimer() override {}
    void BuildQuickAccessToolbar() override {}
    void AddTaskbarThumbButtons() override {}
    void ActivateDefaultRibbonCategory() override {}
    BOOL ActivatePluginView(UINT nCmdID) override
    {
        // The manager's index is used directly as the view's index, so plug-ins and views must be
        // kept in the same order. An unknown command, or a view that may not be left now, gives
        // FALSE and changes nothing.
        const int index = m_manager.FindViewIndex(nCmdID);
        if (index < 0 || !m_view.CanSwitchView()) return FALSE;
        const BOOL ok = m_view.SetActiveView(index);
        RecalcLayout();
        return ok;
    }
    void SetRibbonBusy(BOOL) override {}
    BOOL IsReceiverBooting() override { return FALSE; }
    BOOL IsReceiverRebooting() override { return FALSE; }
    HANDLE GetDefaultAccelerator() override { return nullptr; }
    BOOL IsHibernateAvail() override { return FALSE; }
    void ShowUpdateAlert(LPCTSTR) override {}
    HICON GetMainIcon() override { return nullptr; }

    // A command is offered first to this window's message map, then to the plug-ins if its ID is
    // one of theirs, and last to the application; the first TRUE ends the search. Naming CWnd's
    // version skips any routing of the frame classes in between, so this order is the whole route.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override
    {
        if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
        if (m_manager.IsPluginID(nID) && m_manager.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
        CWinApp* app = AfxGetApp();
        return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT, int, int) { RecalcLayout(); }
    // lParam carries a pointer to the text, so the sender must keep the text alive until this
    // handler has run.
    afx_msg LRESULT OnPluginLoading(WPARAM, LPARAM lParam)
    {
        if (CQanvisApp* app = QanvisApp()) app->OnPluginLoading(reinterpret_cast<LPCTSTR>(lParam));
        return 0;
    }
    // The answer to the exit's save question: Yes saves, No forgets the changes, and either
    // gives the exit command again; Cancel keeps the program running.
    afx_msg LRESULT OnAppExit2(WPARAM, LPARAM lParam)
    {
        // The content is settled before the exit is asked for again. The command is posted, so it
        // runs only after this handler has returned.
        if (lParam == IDYES) m_view.SaveContent(FALSE);
        else if (lParam == IDNO) m_view.ResetContentChanged();
        else return 0;
        PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        return 0;
    }
    // This window has no tray icon to quit from: its close box gives the exit command.
    BOOL OnCloseRequest() override
    {
        // The close itself is refused with FALSE, so leaving the program goes through the
        // application's exit command, with its save question.
        PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        return FALSE;
    }
    BOOL IsCloseAllowed() override { return FALSE; }
    BOOL IsRestoreAllowed() override { return TRUE; }

private:
    // Members are destroyed in reverse order, so the plug-in manager goes before the view; keep
    // that in mind when reordering them.
    CNuvMultiView m_view;
    CPluginManager m_manager;
    CReferenceCount m_busy;
    CReferenceCount m_alive;
    CString m_strStatus;
    BOOL m_bOffline = FALSE;
};

// The two registered messages get their numbers at run time, so they need ON_REGISTERED_MESSAGE,
// which reads a variable, rather than an entry with a constant.
BEGIN_MESSAGE_MAP(CStandInFrame, CBGFrameWnd)
ON_WM_SIZE()
ON_REGISTERED_MESSAGE(CPluginManager::WM_PLUGIN_LOADING, OnPluginLoading)
ON_REGISTERED_MESSAGE(QANVSNG_WM_OnAppExit2, OnAppExit2)
END_MESSAGE_MAP()

class CStandInSplash : public IQanvisSplash {
public:
    BOOL Create(LPCTSTR lpszVersion)
    {
        return m_wnd.CreateEx(0, nullptr, lpszVersion, WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 250), nullptr, 0);
    }
    CWnd* GetWnd() override { return &m_wnd; }
    void SetProgressText(LPCTSTR lpszText) override
    {
        // A null text, or a call without a window, is ignored.
        if (lpszText && m_wnd.m_hWnd) m_wnd.SetWindowText(CString(u"  ") + lpszText);
    }
    // The object deletes itself, so it must come from new, and the caller's pointer is dead after
    // this call. The window goes first, while its CWnd member still exists.
    void Destroy() override
    {
        if (m_wnd.m_hWnd) m_wnd.DestroyWindow();
        delete this;
    }

private:
    CWnd m_wnd;
};
}  // namespace

// Returns null when the frame or its view could not be created; nothing is left for the caller to
// release then.
IQanvisMainFrame* QanvisCreateMainFrame()
{
    auto* frame = new CStandInFrame;
    if (!frame->CreateFrame()) {
        delete frame;
        return nullptr;
    }
    return frame;
}

// Only the version is used, as the window's text. The caller ends a returned splash with Destroy,
// not with delete, and must expect null.
IQanvisSplash* QanvisCreateSplash(LPCTSTR, COLORREF, LPCTSTR lpszVersion, CWnd*)
{
    auto* splash = new CStandInSplash;
    if (!splash->Create(lpszVersion)) {
        delete splash;
        return nullptr;
    }
    return splash;
}

// Opens no window: the image name and version go to the trace, and the other arguments are
// ignored.
void QanvisShowAbout(CWnd*, LPCTSTR lpszImage, COLORREF, LPCTSTR lpszVersion, int)
{
    CTRACE(CTRACE_LEVEL_PROGRESS, u"QanvisShowAbout: %s, %s", lpszImage, lpszVersion);
}
