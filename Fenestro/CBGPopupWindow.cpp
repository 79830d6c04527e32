/*
 * Shows dialogs and desktop alerts in the kit's popup windows. Popup and PopupCenter destroy the
 * active popup, create a new one and pass it to Show, which applies the options before Create
 * opens the window. OnBeforeShow then works out the place from the owner or the given point and
 * keeps it on the screen. Closing runs through WM_CLOSE, which dialogs post to their parent, and
 * BG_POPUPWINDOW_CLOSED tells the interested windows. The alert class has Create overloads of its
 * own but inherits the placement.
 */
#include "CBGPopupWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <new>

#include "BCGKit.h"
#include "CBGCoreTools.h"
#include "FenestroModule.h"
#include "private/IconPrivate.h"

IMPLEMENT_DYNAMIC(CBGPopupWindow, CBCGPPopupWindow)
IMPLEMENT_DYNCREATE(CBGPopupDlg, CBCGPPopupDlg)
IMPLEMENT_DYNAMIC(CBGDesktopAlertWnd, CBGPopupWindow)

const UINT CBGPopupWindow::ANIMATION_SPEED = 17;

namespace {
#define HTCLIENT 1

// The monitor that holds the point (the nearest one when none does).
CRect MonitorRect(const CPoint& pt)
{
    QScreen* screen = QGuiApplication::screenAt(QPoint(pt.x, pt.y));
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Without any screen a fixed 1024 x 768 area is used, so callers need not handle an empty
    // rectangle.
    const QRect r = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // QRect::right() is left + width - 1, while CRect needs an exclusive edge, hence the sums.
    return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

// Takes over the new popup: it is deleted here when Create fails, so callers must not touch it
// after FALSE.
BOOL Show(CBGPopupWindow* popup, CBCGPPopupDlg* pDlg, UINT nIDTemplate, CWnd* pWndOwner, int nAnimationType, UINT nAnimationSpeed,
          int nOption1, int nOption2, DWORD dwAutoCloseTime, const CPoint& pos)
{
    popup->SetAnimationType(nAnimationType);
    // A stored speed can neither stall nor skip the animation.
    if (nAnimationSpeed >= 1 && nAnimationSpeed <= 200) popup->SetAnimationSpeed(nAnimationSpeed < 2 ? 2 : nAnimationSpeed);
    popup->m_nShowCaption = nOption1;
    popup->m_nShowCloseButton = nOption2;
    popup->m_nRoundedCorners = 0;
    popup->m_nShadowSize = 7;
    // Both -1 and 0 set an auto-close time of 0.
    popup->SetAutoCloseTime(dwAutoCloseTime == static_cast<DWORD>(-1) ? 0 : static_cast<int>(dwAutoCloseTime));
    if (!popup->Create(pWndOwner, nIDTemplate, nullptr, pos, pDlg)) {
        delete popup;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

// ---- CBGPopupWindow -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBGPopupWindow, CBCGPPopupWindow)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CBGPopupWindow::CBGPopupWindow(BOOL bAllowPretranslate) : m_bCenter(FALSE), m_bAllowPretranslate(bAllowPretranslate)
{
    SetAnimationType(NO_ANIMATION);
    SetAnimationSpeed(ANIMATION_SPEED);
}

BOOL CBGPopupWindow::PopupCenter(CBCGPPopupDlg* pDlg, UINT nIDTemplate, CWnd* pWndOwner, BOOL bAllowPretranslate, int nAnimationType,
                                 UINT nAnimationSpeed, int nOption1, int nOption2, DWORD dwAutoCloseTime)
{
    // The old popup goes before the new one is made, so two never compete for the active handle.
    if (GetActivePopupWindow()) DestroyActivePopupWindow(FALSE);
    auto* popup = new CBGPopupWindow(bAllowPretranslate);
    popup->m_bCenter = TRUE;
    CPoint pos(-1, -1);
    if (pWndOwner && pWndOwner->m_hWnd) {
        CRect rc;
        pWndOwner->GetWindowRect(&rc);
        // This corner is only a starting value; with m_bCenter set, OnBeforeShow computes the
        // place anew.
        pos = rc.TopLeft();
    }
    return Show(popup, pDlg, nIDTemplate, pWndOwner, nAnimationType, nAnimationSpeed, nOption1, nOption2, dwAutoCloseTime, pos);
}

BOOL CBGPopupWindow::Popup(CPoint ptScreen, CBCGPPopupDlg* pDlg, UINT nIDTemplate, CWnd* pWndOwner, BOOL bAllowPretranslate,
                           int nAnimationType, UINT nAnimationSpeed, int nOption1, int nOption2, DWORD dwAutoCloseTime)
{
    if (GetActivePopupWindow()) DestroyActivePopupWindow(FALSE);
    auto* popup = new CBGPopupWindow(bAllowPretranslate);
    return Show(popup, pDlg, nIDTemplate, pWndOwner, nAnimationType, nAnimationSpeed, nOption1, nOption2, dwAutoCloseTime, ptScreen);
}

CBCGPPopupWindow* CBGPopupWindow::GetActivePopupWindow()
{
    CWnd* wnd = CWnd::FromHandle(m_hwndActivePopup);
    // The active popup is known by its handle, and its class is checked before the cast, so a
    // handle that belongs to no popup window gives NULL.
    return wnd && wnd->IsKindOf(RUNTIME_CLASS(CBCGPPopupWindow)) ? static_cast<CBCGPPopupWindow*>(wnd) : nullptr;
}

BOOL CBGPopupWindow::DestroyActivePopupWindow(BOOL bHideDialogFirst)
{
    CBCGPPopupWindow* popup = GetActivePopupWindow();
    if (!popup) return FALSE;
    // Hiding the dialog first takes it off the screen before the window around it is destroyed.
    if (bHideDialogFirst == 1 && popup->m_pWndDlg && popup->m_pWndDlg->m_hWnd) popup->m_pWndDlg->ShowWindow(SW_HIDE);
    return popup->DestroyWindow();
}

BOOL CBGPopupWindow::ActivePopupWindowPreTranslateMessage(MSG* pMsg)
{
    CBCGPPopupWindow* popup = GetActivePopupWindow();
    // Only popups of this class see the message here; for a plain kit popup the answer is FALSE.
    return popup && popup->IsKindOf(RUNTIME_CLASS(CBGPopupWindow)) ? popup->PreTranslateMessage(pMsg) : FALSE;
}

void CBGPopupWindow::ResetActivePopupWindow() { m_hwndActivePopup = nullptr; }

BOOL CBGPopupWindow::Create(CWnd* pWndOwner, UINT uiDlgResID, HMENU hMenu, CPoint ptPos, CBCGPPopupDlg* pDlg)
{
    m_pWndOwner = pWndOwner;
    m_uiDlgResID = uiDlgResID;
    m_hMenu = hMenu;
    m_pWndDlg = pDlg;
    // A popup dialog takes the keyboard: it is typed into (titles, channel and host lists, combos).
    SetDontChangeActiveStatus(FALSE);
    // The members above must be set before this call, as CommonCreate receives only the position.
    if (!CommonCreate(ptPos)) return FALSE;
    // Focus moves only after creation has succeeded, when the dialog exists.
    FocusDialog();
    return TRUE;
}

BOOL CBGPopupWindow::Create(CWnd* pWndOwner, CBCGPPopupWndParams& params, HMENU hMenu, CPoint ptPos)
{
    return CBCGPPopupWindow::Create(pWndOwner, params, hMenu, ptPos);
}

CSize CBGPopupWindow::GetPopupSize() const
{
    QWidget* w = GetWidget();
    // Before the widget exists the size is 0 x 0, and placement then treats the popup as a point.
    return w ? CSize(w->width(), w->height()) : CSize(0, 0);
}

// Settles the position in three steps: centre on the owner or monitor if asked, let OnAfterCreate
// turn a given point into the top left corner, then clamp to the work area. The order matters,
// since the clamp needs the final corner.
BOOL CBGPopupWindow::OnBeforeShow(CPoint& ptPos)
{
    CRect ref;
    if (CWnd* owner = GetOwner()) owner->GetWindowRect(&ref);
    else ref = MonitorRect(ptPos);
    if (m_bCenter) {
        const CSize size = GetPopupSize();
        // An owner from x 100 to 900 and a popup 300 wide give 100 + (800 - 300) / 2 = 350.
        ptPos.x = ref.left + (ref.Width() - size.cx) / 2;
        ptPos.y = ref.top + (ref.Height() - size.cy) / 2;
    }
    OnAfterCreate(ptPos);
    // Wholly on the screen: a popup at the mouse near an edge would hang off it.
    if (ptPos != CPoint(-1, -1)) {
        const CSize size = GetPopupSize();
        // The screen is chosen by the popup's middle, then by its corner, then the primary one, so
        // a popup across two monitors goes to the one holding its centre.
        QScreen* screen = QGuiApplication::screenAt(QPoint(ptPos.x + size.cx / 2, ptPos.y + size.cy / 2));
        if (!screen) screen = QGuiApplication::screenAt(QPoint(ptPos.x, ptPos.y));
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect work = screen->availableGeometry();
            // For a 200 x 100 popup asked for at (1910, 500), OnAfterCreate gives (1810, 450); on
            // a work area 1920 wide starting at 0, x becomes min(1810, 1720) = 1720. The outer max
            // wins for a popup wider than the area, so its left edge stays visible.
            ptPos.x = std::max(work.left(), std::min<int>(ptPos.x, work.left() + work.width() - size.cx));
            ptPos.y = std::max(work.top(), std::min<int>(ptPos.y, work.top() + work.height() - size.cy));
        }
    }
    return TRUE;
}

BOOL CBGPopupWindow::OnAfterCreate(CPoint& ptPos)
{
    // The given point becomes the centre; the kit's own default place (-1, -1) stays the kit's.
    if (!m_bCenter && ptPos != CPoint(-1, -1)) {
        const CSize size = GetPopupSize();
        ptPos.x -= size.cx / 2;
        ptPos.y -= size.cy / 2;
    }
    return TRUE;
}

BOOL CBGPopupWindow::PreTranslateMessage(MSG* pMsg)
{
    // The kit gets the message first; Escape is looked at only if the kit did not consume it.
    if (CBCGPPopupWindow::PreTranslateMessage(pMsg) == 1) return TRUE;
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
        // Posted, so the window is not closed while its own message is still being translated.
        PostMessage(WM_CLOSE);
        return TRUE;
    }
    // The dialog sees the remaining messages only when the popup was created with pretranslation
    // allowed.
    if (m_bAllowPretranslate && m_pWndDlg && m_pWndDlg->m_hWnd) return m_pWndDlg->PreTranslateMessage(pMsg) ? TRUE : FALSE;
    return FALSE;
}

void CBGPopupWindow::OnClose()
{
    // The owner hears of the close before the kit's handling starts, and gets the dialog's
    // pointer, not the popup's.
    if (CWnd* owner = GetOwner()) owner->SendMessage(BG_POPUPWINDOW_CLOSED, 0, reinterpret_cast<LPARAM>(m_pWndDlg));
    CBCGPPopupWindow::OnClose();
}

// ---- CBGPopupDlg ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBGPopupDlg, CBCGPPopupDlg)
ON_WM_CLOSE()
ON_MESSAGE(WM_SETCURSOR, OnSetCursor)
ON_REGISTERED_MESSAGE(WM_POPUPDLG_SETFOCUS, OnPopupDlgSetFocus)
END_MESSAGE_MAP()

CBGPopupDlg::CBGPopupDlg() : m_pNotifyWnd(nullptr), m_hWaitCursor(LoadCursor(nullptr, IDC_WAIT)), m_WaitCount(0) {}

// Requests are counted: after two enables, one disable leaves the count at 1 and the wait cursor
// on. The new count is returned.
LRESULT CBGPopupDlg::EnableWaitCursor(BOOL bEnable)
{
    if (bEnable) ++m_WaitCount;
    else --m_WaitCount;
    // The cursor changes at once, not at the next mouse move.
    SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), MAKELONG(HTCLIENT, WM_MOUSEMOVE));
    return m_WaitCount;
}

LRESULT CBGPopupDlg::OnSetCursor(WPARAM, LPARAM lParam)
{
    QWidget* w = GetWidget();
    // The low word of lParam is the hit-test code, so the wait cursor applies to the client area
    // only. TRUE ends cursor handling; otherwise the widget's own cursor is removed and FALSE lets
    // the normal choice go on.
    if (LOWORD(lParam) == HTCLIENT && m_WaitCount > 0) {
        if (w) w->setCursor(CursorShapeOf(m_hWaitCursor));
        return TRUE;
    }
    if (w) w->unsetCursor();
    return FALSE;
}

LRESULT CBGPopupDlg::OnPopupDlgSetFocus(WPARAM, LPARAM)
{
    OnInitDialogSetFocus();
    return 0;
}

CBCGPPopupWindow* CBGPopupDlg::GetPopupWindow() const
{
    CWnd* parent = GetParent();
    return parent && parent->IsKindOf(RUNTIME_CLASS(CBCGPPopupWindow)) ? static_cast<CBCGPPopupWindow*>(parent) : nullptr;
}

BOOL CBGPopupDlg::CloseWindow()
{
    // The close goes to the parent, not the dialog, so the surrounding popup window runs its own
    // close handling. Without a window or parent the result is FALSE.
    CWnd* parent = m_hWnd ? GetParent() : nullptr;
    return parent ? parent->PostMessage(WM_CLOSE) : FALSE;
}

BOOL CBGPopupDlg::PreTranslateMessage(MSG* pMsg)
{
    // Escape is taken before the kit's dialog handling sees it, and closes the parent just as
    // CloseWindow does.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
        CWnd* parent = GetParent();
        return parent ? parent->PostMessage(WM_CLOSE) : FALSE;
    }
    return CBCGPPopupDlg::PreTranslateMessage(pMsg);
}

void CBGPopupDlg::OnClose()
{
    CBCGPPopupDlg::DefWindowProc(WM_CLOSE, 0, 0);
    CFrameWnd* top = CBGCoreTools::BGGetTopLevelFrame(m_pNotifyWnd);
    // The notify window comes first; without one, the top-level frame takes its place.
    const HWND first = m_pNotifyWnd ? m_pNotifyWnd->m_hWnd : (top ? top->m_hWnd : nullptr);
    const LPARAM self = reinterpret_cast<LPARAM>(static_cast<CBCGPPopupDlg*>(this));
    if (first) ::SendMessage(first, BG_POPUPWINDOW_CLOSED, 0, self);
    // The frame is told as well unless it was the first receiver, so one window never gets the
    // message twice.
    if (top && top->m_hWnd && top->m_hWnd != first) ::SendMessage(top->m_hWnd, BG_POPUPWINDOW_CLOSED, 0, self);
}

// ---- CBGDesktopAlertWnd ------------------------------------------------------------------------

CBGDesktopAlertWnd::CBGDesktopAlertWnd()
{
    // These replace the values the base constructor has set: no animation and speed 17.
    SetAnimationType(FADE);
    SetAnimationSpeed(20);
}

// When memory runs out this returns NULL instead of throwing, so callers must test the result.
CBGDesktopAlertWnd* CBGDesktopAlertWnd::CreateObject() { return new (std::nothrow) CBGDesktopAlertWnd; }

BOOL CBGDesktopAlertWnd::Create(CWnd* pWndOwner, HICON hIcon, LPCTSTR lpszText, LPCTSTR lpszLinkText, UINT nLinkCmd, int nAutoCloseTime)
{
    CBCGPPopupWndParams params;
    params.m_hIcon = hIcon;
    // NULL texts become empty strings before they reach the parameters.
    params.m_strText = lpszText ? lpszText : u"";
    params.m_strURL = lpszLinkText ? lpszLinkText : u"";
    params.m_nURLCmdID = nLinkCmd;
    SetAutoCloseTime(nAutoCloseTime);
    // The point (-1, -1) leaves the place to the kit: OnAfterCreate does not shift it and
    // OnBeforeShow does not clamp it.
    return Create(pWndOwner, params, nullptr, CPoint(-1, -1));
}

BOOL CBGDesktopAlertWnd::Create(CWnd* pWndOwner, CBCGPPopupWndParams& params, HMENU hMenu, CPoint ptPos)
{
    m_hMenu = hMenu;
    m_pWndOwner = pWndOwner;
    return CommonCreate(ptPos, &params);
}

// Builds the dialog from its run-time class. A NULL class, a failed creation or an object that is
// no CBCGPPopupDlg throws an invalid-argument exception, so FALSE can only come from CommonCreate.
BOOL CBGDesktopAlertWnd::Create(CWnd* pWndOwner, UINT uiDlgResID, HMENU hMenu, CPoint ptPos, CRuntimeClass* pRTIDlg)
{
    if (!pRTIDlg) AfxThrowInvalidArgException();
    m_hMenu = hMenu;
    m_pWndOwner = pWndOwner;
    m_uiDlgResID = uiDlgResID;
    CObject* obj = pRTIDlg->CreateObject();
    if (!obj || !obj->IsKindOf(RUNTIME_CLASS(CBCGPPopupDlg))) {
        // The rejected object must be deleted here, since the throw below does not return.
        delete obj;
        AfxThrowInvalidArgException();
    }
    m_pWndDlg = static_cast<CBCGPPopupDlg*>(obj);
    return CommonCreate(ptPos);
}

BOOL CBGDesktopAlertWnd::OnClickLinkButton(UINT uiCmdID)
{
    CWnd* owner = GetOwner();
    if (!owner) return FALSE;
    // The command is posted, so its handler does not run inside this click; -1 stands for no
    // command and just closes the alert.
    if (uiCmdID != static_cast<UINT>(-1)) owner->PostMessage(WM_COMMAND, uiCmdID, 0);
    // Nothing after this uses a member, as closing may end the window. Without an owner the alert
    // stays open and FALSE is returned above.
    SendMessage(WM_CLOSE);
    return TRUE;
}
