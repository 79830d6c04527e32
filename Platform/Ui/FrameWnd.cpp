/*
 * Gives frame windows their Qt widgets, passes unhandled commands on to the application, and shows
 * temporary messages in the status bar's first pane. Both Create methods go through CreateEx, and
 * the CreateWidget overrides supply the widget. When the window is gone, PostNcDestroy first drops
 * the application's pointer to the frame and then frees the frame.
 */
#include "FrameWnd.h"

#include <QMainWindow>

#include "BCGKit.h"
#include "KitBars.h"
#include "WinApp.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)
IMPLEMENT_DYNCREATE(CMiniFrameWnd, CFrameWnd)

const CRect CFrameWnd::rectDefault(0, 0, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd()
{
    // The kit's application-wide frame never points to a frame that is gone.
    if (g_pBCGPTopLevelFrame == this) g_pBCGPTopLevelFrame = nullptr;
}

QWidget* CFrameWnd::CreateWidget(QWidget* parent, DWORD) { return new QMainWindow(parent); }

BOOL CFrameWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, LPCTSTR, DWORD dwExStyle, LPVOID pContext)
{
    // WS_CHILD is masked out, so the frame is not created in child style whatever the caller
    // passes.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle & ~WS_CHILD, rect, pParentWnd, 0, pContext);
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    // The frame first, then the application, as commands of the main window are routed.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CFrameWnd::PostNcDestroy()
{
    if (CWinApp* app = AfxGetApp()) {
        if (app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    }
    // This must stay last: no member may be touched after it, and a frame on the stack needs
    // SetAutoDelete(FALSE) before it gets here.
    if (m_bAutoDelete) delete this;
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM)
{
    OnUpdateCmdUI(this, static_cast<BOOL>(wParam));
    return 0;
}

CMiniFrameWnd::CMiniFrameWnd() = default;

QWidget* CMiniFrameWnd::CreateWidget(QWidget* parent, DWORD)
{
    auto* w = new QWidget(parent, Qt::Tool);
    return w;
}

BOOL CMiniFrameWnd::Create(LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, const RECT& rect,
                           CWnd* pParentWnd, UINT nID)
{
    return CreateEx(0, lpClassName, lpWindowName, dwStyle & ~WS_CHILD, rect, pParentWnd, nID);
}

void CFrameWnd::SetMessageText(LPCTSTR lpszText)
{
    CWnd* wnd = GetDlgItem(AFX_IDW_STATUS_BAR);
    if (!wnd || !wnd->IsKindOf(RUNTIME_CLASS(CBCGPStatusBar))) return;
    auto* bar = static_cast<CBCGPStatusBar*>(wnd);
    const CString now = bar->GetPaneText(0);
    const bool ours = m_bMessageShown && now == m_strMessageText;
    if (!lpszText || !*lpszText) {
        if (ours) bar->SetPaneText(0, m_strTextBeforeMessage);
        m_bMessageShown = FALSE;
        return;
    }
    // Only a text the frame did not write is saved. With "Ready" in the pane, messages "A" then
    // "B" keep "Ready" as the saved text, and an empty message brings it back.
    if (!ours) m_strTextBeforeMessage = now;
    m_strMessageText = lpszText;
    m_bMessageShown = TRUE;
    bar->SetPaneText(0, lpszText);
}
