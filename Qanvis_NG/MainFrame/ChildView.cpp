/*
 * Keeps one content window stretched over the client area and routes messages towards the plug-in
 * panels. The host is looked up through the application's main window on each call, so it is not
 * cached and may be missing. OnCommand can turn a plug-in command into a panel switch, while
 * OnCmdMsg and PreTranslateMessage prefer the active panel, then the content window, then CWnd.
 */
#include "ChildView.h"

#include "MainFrame.h"
#include "MainFrameHost.h"
#include "WinApp.h"

IMPLEMENT_DYNCREATE(CChildView, CWnd)

BEGIN_MESSAGE_MAP(CChildView, CWnd)
ON_WM_SIZE()
END_MESSAGE_MAP()

CChildView::CChildView() = default;

CChildView::~CChildView()
{
    // The window has to go while this object is still a CChildView, since the overrides of this
    // class no longer apply once the base destructor runs.
    if (m_hWnd) DestroyWindow();
}

BOOL CChildView::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    if (!CWnd::Create(lpszClassName, lpszWindowName, dwStyle, rect, pParentWnd, nID, lpParam)) return FALSE;
    EnableVisualStyle(TRUE);
    return TRUE;
}

void CChildView::SetContent(CWnd* pContent)
{
    // The pointer is kept even when one of the windows does not exist yet; a later OnSize then
    // fits the content but does not show it.
    m_pContent = pContent;
    if (m_pContent && m_pContent->GetSafeHwnd() && m_hWnd) {
        CRect rc;
        GetClientRect(&rc);
        m_pContent->MoveWindow(&rc);
        m_pContent->ShowWindow(SW_SHOW);
    }
}

void CChildView::OnSize(UINT, int cx, int cy)
{
    if (m_pContent && IsWindow(m_pContent->GetSafeHwnd())) m_pContent->MoveWindow(0, 0, cx, cy);
}

IMainFrameHost* CChildView::GetHost() const
{
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    return frame ? frame->GetHost() : nullptr;
}

BOOL CChildView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    if (!frame) return FALSE;
    IMainFrameHost* host = frame->GetHost();
    const UINT nID = LOWORD(wParam);
    int nIndex = -1;
    // A plug-in's command first brings its panel forward. A busy panel refuses the switch, and
    // nothing of it stays behind for the next switch (a live-TV toggle) to carry out.
    if (host && host->IsPluginID(nID) && host->FindViewIndex(nID, nIndex) && host->CanSwitchView()) {
        host->SetPreferredView(nIndex);
        host->SignalPanelSwitch();
        return TRUE;
    }
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CChildView::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    IMainFrameHost* host = GetHost();
    CWnd* active = host ? host->GetActivePanelView() : nullptr;
    // The active panel's answer is final, even FALSE: the content window is asked only when no
    // panel is active.
    if (active) return active->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    if (m_pContent && IsWindow(m_pContent->GetSafeHwnd()))
        return m_pContent->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CChildView::PreTranslateMessage(MSG* pMsg)
{
    IMainFrameHost* host = GetHost();
    CWnd* active = host ? host->GetActivePanelView() : nullptr;
    // Unlike in OnCmdMsg, a message the panel declines goes on to the content window.
    if (active && active->PreTranslateMessage(pMsg)) return TRUE;
    if (m_pContent && IsWindow(m_pContent->GetSafeHwnd())) return m_pContent->PreTranslateMessage(pMsg);
    return CWnd::PreTranslateMessage(pMsg);
}
