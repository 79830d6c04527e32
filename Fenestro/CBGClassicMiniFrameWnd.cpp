/*
 * Keeps a mini frame in step with the kit's visual manager through m_Impl. OnCreate applies the
 * border state and registers the frame, a manager change refreshes that state and repaints, and
 * destruction removes the registration.
 */
#include "CBGClassicMiniFrameWnd.h"

#include "Trace.h"

IMPLEMENT_DYNCREATE(CBGClassicMiniFrameWnd, CMiniFrameWnd)

BEGIN_MESSAGE_MAP(CBGClassicMiniFrameWnd, CMiniFrameWnd)
ON_MESSAGE(WM_DWMCOMPOSITIONCHANGED, OnCompositionChanged)
ON_REGISTERED_MESSAGE(BCGM_CHANGEVISUALMANAGER, OnChangeVisualManager)
ON_WM_ACTIVATE()
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CBGClassicMiniFrameWnd::CBGClassicMiniFrameWnd() : m_Impl(this) {}

CBGClassicMiniFrameWnd::~CBGClassicMiniFrameWnd() { CBCGPFrameImpl::RemoveFrame(this); }

void CBGClassicMiniFrameWnd::ApplyFrameState()
{
    m_Impl.ResetState();
    // Set after the reset, so that the reset cannot overwrite it. The frame has a border only if
    // m_bShowBorder is set and the window has WS_BORDER.
    m_Impl.SetHasBorder(m_bShowBorder ? ((GetStyle() & WS_BORDER) != 0) : FALSE);
}

int CBGClassicMiniFrameWnd::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    // The base must create the window first, as ApplyFrameState reads its style; on failure
    // nothing has been registered.
    if (CMiniFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
    ApplyFrameState();
    CBCGPFrameImpl::AddFrame(this);
    m_Impl.OnChangeVisualManager();
    return 0;
}

LRESULT CBGClassicMiniFrameWnd::OnChangeVisualManager(WPARAM, LPARAM)
{
    m_Impl.OnChangeVisualManager();
    ApplyFrameState();
    // RDW_FRAME includes the non-client area, where the border is drawn; child windows are left
    // out.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME | RDW_NOCHILDREN);
    return 0;
}

void CBGClassicMiniFrameWnd::ShowBorder(BOOL bShow)
{
    m_bShowBorder = bShow;
    // Before the window exists the flag is only stored, and OnCreate applies it later.
    if (IsWindow(GetSafeHwnd())) OnChangeVisualManager(0, 0);
}

LRESULT CBGClassicMiniFrameWnd::OnCompositionChanged(WPARAM, LPARAM)
{
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME | RDW_NOCHILDREN);
    CTRACE(CTRACE_LEVEL_DUMP, u"CBGClassicMiniFrameWnd::OnCompositionChanged: Function called...");
    return 0;
}

void CBGClassicMiniFrameWnd::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized)
{
    CMiniFrameWnd::OnActivate(nState, pWndOther, bMinimized);
    if (nState == WA_CLICKACTIVE) UpdateWindow();
    if (nState == WA_INACTIVE && CBCGPPopupMenu::m_pActivePopupMenu) {
        // Deactivation closes the kit's menus.
        if (CBCGPPopupMenu* menu = CBCGPPopupMenu::m_pActivePopupMenu) menu->SendMessage(WM_CLOSE);
    }
}

void CBGClassicMiniFrameWnd::OnLButtonDown(UINT nFlags, CPoint point)
{
    CMiniFrameWnd::OnLButtonDown(nFlags, point);
    m_Impl.OnChangeVisualManager();
}

void CBGClassicMiniFrameWnd::OnDestroy()
{
    // Unregistered while the window handle still exists; the destructor repeats the call for an
    // object that never got WM_DESTROY.
    CBCGPFrameImpl::RemoveFrame(this);
    CMiniFrameWnd::OnDestroy();
}
