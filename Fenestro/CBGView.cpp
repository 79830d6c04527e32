/*
 * Paints the library's views, filters their mouse and scroll input while the application is busy,
 * and passes on the closing of popup windows. The plain view and the form view share one paint
 * routine, which calls the view's OnDraw with either a memory DC or the window's own. The popup
 * message first clears the active popup and then calls the argument-less virtual hook, which
 * derived views override. Mouse handlers end in Default(), which lets the current message go on
 * with its original parameters.
 */
#include "CBGView.h"

#include "BCGKit.h"
#include "CBGBusyGuard.h"
#include "CBGListBox.h"
#include "CBGPopupWindow.h"
#include "FenestroModule.h"
#include "KitList.h"
#include "Paint.h"

#ifndef WM_ERASEBKGND
#define WM_ERASEBKGND 0x0014
#endif

IMPLEMENT_DYNCREATE(CBGView, CView)
IMPLEMENT_DYNAMIC(CBGFormView, CBCGPFormView)
IMPLEMENT_DYNAMIC(CBGFormViewEx, CBGFormView)
IMPLEMENT_DYNCREATE(CBGScrollView, CBCGPScrollView)

namespace {
// Double-buffered or straight into the window, as the view asks.
void PaintView(CView* view, BOOL bDoubleBuffered)
{
    // Created in both modes, because it validates the update region; without it Windows would keep
    // sending WM_PAINT.
    CPaintDC dc(view);
    if (bDoubleBuffered) {
        auto memDC = std::make_unique<CBCGPMemDC>(dc, view, 0, 1.0);
        // When no memory DC came about, drawing goes straight to the window.
        view->OnDraw(memDC->IsMemDC() ? &memDC->GetDC() : &dc);
        memDC.reset();  // copies the picture to the window
    } else {
        view->OnDraw(&dc);
    }
}
}  // namespace

// ---- CBGView ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBGView, CView)
    ON_REGISTERED_MESSAGE(BG_POPUPWINDOW_CLOSED, OnPopupWindowClosed)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CBGView::CBGView() : m_bDoubleBuffered(TRUE) {}

void CBGView::OnDraw(CDC* pDC) { CView::OnDraw(pDC); }

LRESULT CBGView::OnPopupWindowClosed(WPARAM, LPARAM)
{
    // The closing popup is on its way out: what the view does now must not find it still open.
    CBGPopupWindow::ResetActivePopupWindow();
    OnPopupWindowClosed();
    return 0;
}

// Reports the background as erased without drawing it, which avoids a flash before OnPaint; the
// background is thus left to the painting.
LRESULT CBGView::OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

void CBGView::OnPaint() { PaintView(this, m_bDoubleBuffered); }

void CBGView::OnLButtonDown(UINT, CPoint)
{
    // The guard is asked before anything else; input it drops never reaches the default handling.
    if (BGBusyGuardDropsInput(this, "CBGView", BG_INPUT_LBUTTONDOWN)) return;
    Default();
}

// ---- CBGFormView --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBGFormView, CBCGPFormView)
    ON_WM_PAINT()
    ON_REGISTERED_MESSAGE(BG_POPUPWINDOW_CLOSED, OnPopupWindowClosed)
    ON_REGISTERED_MESSAGE(BCGM_REFLECT_SCROLLBAR, OnReflectScrollbar)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CBGFormView::CBGFormView(UINT nIDTemplate) : CBCGPFormView(nIDTemplate), m_bDoubleBuffered(TRUE) {}
CBGFormView::CBGFormView(LPCTSTR lpszTemplateName) : CBCGPFormView(lpszTemplateName), m_bDoubleBuffered(TRUE) {}

BOOL CBGFormView::GetIntResource(UINT& id) const
{
    id = static_cast<UINT>(-1);
    const auto value = reinterpret_cast<uintptr_t>(m_lpszTemplateName);
    // A resource number is passed as a pointer value of at most 0xFFFF, anything above is a real
    // string address. So a template given as 129 yields id 129 and TRUE, while a named one leaves
    // id at -1.
    if (value > 0xFFFF) return FALSE;
    id = static_cast<UINT>(value);
    return TRUE;
}

CWnd* CBGFormView::GetDialog() { return m_hWnd ? this : nullptr; }

void CBGFormView::OnPaint() { PaintView(this, m_bDoubleBuffered); }

LRESULT CBGFormView::OnPopupWindowClosed(WPARAM, LPARAM)
{
    CBGPopupWindow::ResetActivePopupWindow();
    OnPopupWindowClosed();
    return 0;
}

LRESULT CBGFormView::OnReflectScrollbar(WPARAM, LPARAM) { return BGBusyGuardScrollAnswer(this, "CBGFormView"); }

void CBGFormView::OnLButtonDown(UINT, CPoint)
{
    // No busy query here: only the kit's open popup menu is closed.
    CBCGPPopupMenu* menu = CBCGPPopupMenu::m_pActivePopupMenu;
    // The window is tested too, since the kit's static pointer alone does not prove that the
    // menu's window still exists. SendMessage returns after the close was handled, so the click
    // goes on only then.
    if (menu && IsWindow(menu->GetSafeHwnd())) menu->SendMessage(WM_CLOSE);
    Default();
}

BOOL CBGFormViewEx::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        CWnd* focus = AfxGetFocusWnd();
        // Enter is taken only when the focus is in a CBGListBox with a selected item. Returning
        // TRUE ends the message here, so the dialog handling does not see it as well. With no
        // selection (GetCurSel gives -1) or another focus window it takes the normal way.
        if (focus && focus->IsKindOf(RUNTIME_CLASS(CBGListBox))) {
            auto* list = static_cast<CBGListBox*>(focus);
            const int sel = list->GetCurSel();
            if (sel >= 0) {
                list->VKeyToItem(VK_RETURN, static_cast<UINT>(sel));
                return TRUE;
            }
        }
    }
    return CBGFormView::PreTranslateMessage(pMsg);
}

// ---- CBGScrollView ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBGScrollView, CBCGPScrollView)
    ON_WM_LBUTTONDOWN()
    ON_REGISTERED_MESSAGE(BCGM_REFLECT_SCROLLBAR, OnReflectScrollbar)
END_MESSAGE_MAP()

void CBGScrollView::OnLButtonDown(UINT, CPoint)
{
    if (BGBusyGuardDropsInput(this, "CBGScrollView", BG_INPUT_LBUTTONDOWN)) return;
    Default();
}

LRESULT CBGScrollView::OnReflectScrollbar(WPARAM, LPARAM) { return BGBusyGuardScrollAnswer(this, "CBGScrollView"); }
