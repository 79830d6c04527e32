/*
 * Runs a kit list box whose painting, notification and mouse handling can differ from the kit's. A
 * click or Enter on the current item goes through NotifyItemSelected, which posts a private
 * message back to the list; its handler then sends WM_NOTIFY to the parent. Button presses, moves
 * and the wheel ask the busy guard before default handling runs. The focus handlers keep a flag
 * that OnPaint reads, and OnPaint calls OnDrawItemContent for each visible item. The painting
 * style and the mouse-over switch are static, so changing them affects every list in the process.
 */
#include "CBGListBox.h"
#include <algorithm>
#include <vector>

#include "BCGKit.h"
#include "CBGBusyGuard.h"
#include "FenestroModule.h"
#include "Paint.h"

IMPLEMENT_DYNAMIC(CBGListBox, CBCGPListBox)

int CBGListBox::m_bOldStyle = 1;
// While this is 0, mouse moves are handled only if the list's top-level window is active.
int CBGListBox::m_bEnableMOuseOver = 0;
const LPCTSTR CBGListBox::m_sDummyText = u"AWZU";

namespace {
// The list's own hop for the item-selected notification: it carries the control id by value and
// reaches the list only while it lives; the list then hands the parent a header of its own.
const UINT BG_LB_ITEMSELECTED_RELAY = RegisterWindowMessage(u"CBGListBox::ItemSelectedRelay");
}  // namespace

BEGIN_MESSAGE_MAP(CBGListBox, CBCGPListBox)
    ON_WM_PAINT()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEWHEEL()
    ON_REGISTERED_MESSAGE(BCGM_REFLECT_SCROLLBAR, OnReflectScrollbar)
    ON_MESSAGE(WM_SETFOCUS, OnSetFocus)
    ON_MESSAGE(WM_KILLFOCUS, OnKillFocus)
    ON_REGISTERED_MESSAGE(BG_LB_ITEMSELECTED_RELAY, OnItemSelectedRelay)
END_MESSAGE_MAP()

CBGListBox::CBGListBox() : m_bHasFocus(FALSE), m_pDragAllowed(nullptr), m_NotifyHeader{}, m_Mutex(FALSE) {}

CBGListBox::~CBGListBox()
{
    // The window goes before the font it shows.
    if (m_hWnd) DestroyWindow();
}

// Without a registered check no drag is allowed.
BOOL CBGListBox::IsDragAllowed() { return m_pDragAllowed ? m_pDragAllowed->IsDragAllowed() : FALSE; }

BOOL CBGListBox::IsOwnerDraw() const { return (GetStyle() & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) ? TRUE : FALSE; }

// The handle is tested first, so a list without a window answers FALSE before any window call.
BOOL CBGListBox::IsEnabled() const { return m_hWnd && IsWindowEnabled() && !(GetStyle() & WS_DISABLED) ? TRUE : FALSE; }

void CBGListBox::ResetContent()
{
    SendMessage(LB_RESETCONTENT);
    SendMessage(LB_SETCURSEL, static_cast<WPARAM>(-1));
}

void CBGListBox::SetFontHeight(float fFactor, BOOL bBold, BOOL bRedraw)
{
    // Scaling starts from the font now in use, and the cast cuts toward zero: a height of -13 with
    // factor 1.5 gives -19.5, stored as -19. A width of 0 stays 0.
    LOGFONTW lf = GetCurrentLogFont();
    lf.lfHeight = static_cast<LONG>(static_cast<float>(lf.lfHeight) * fFactor);
    lf.lfWidth = static_cast<LONG>(static_cast<float>(lf.lfWidth) * fFactor);
    // The bold weight itself: OR-ing 700 into the weight gave 956 for a normal font.
    if (bBold) lf.lfWeight = FW_BOLD;
    // The window copies the font when it is set, so the previous one may go first.
    m_Font.DeleteObject();
    // If the new font cannot be made, font 0 puts the window on its default font, as the previous
    // one is already deleted.
    if (m_Font.CreateFontIndirect(&lf)) SetFont(&m_Font, bRedraw);
    else SendMessage(WM_SETFONT, 0, bRedraw);
}

int CBGListBox::ItemFromPt(CPoint pt, BOOL)
{
    // The autoscroll argument is ignored; a point outside the items gives -1.
    BOOL bOutside = TRUE;
    const UINT n = ItemFromPoint(pt, bOutside);
    return bOutside ? -1 : static_cast<int>(n);
}

void CBGListBox::NotifyItemSelected(int nIndex)
{
    if (!m_hWnd || !IsEnabled() || !GetParent()) return;
    m_NotifyHeader = NMHDR{};
    m_NotifyHeader.hwndFrom = m_hWnd;
    m_NotifyHeader.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    m_NotifyHeader.code = LB_ITEMSELECTED;
    PostMessage(BG_LB_ITEMSELECTED_RELAY, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(m_NotifyHeader.idFrom));
}

LRESULT CBGListBox::OnItemSelectedRelay(WPARAM wParam, LPARAM lParam)
{
    CWnd* parent = GetParent();
    if (!parent) return 0;
    // A header of the notification's own: valid for the whole handling, whatever the list does.
    NMHDR hdr{m_hWnd, static_cast<UINT_PTR>(lParam), LB_ITEMSELECTED};
    // wParam carries the item index here, not the control id that WM_NOTIFY usually has there; a
    // handler finds the id in hdr.idFrom.
    return parent->SendMessage(WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(&hdr));
}

int CBGListBox::VKeyToItem(UINT nKey, UINT nIndex)
{
    // With no current item both the cast index and GetCurSel can be -1 and compare equal, so the
    // test for >= 0 keeps Enter from reporting item -1.
    if (nKey == VK_RETURN && IsEnabled() && static_cast<int>(nIndex) == GetCurSel() && GetCurSel() >= 0 && GetParent())
        NotifyItemSelected(static_cast<int>(nIndex));
    return CBCGPListBox::VKeyToItem(nKey, nIndex);
}

void CBGListBox::OnLButtonUp(UINT, CPoint point)
{
    // Default handling goes first, so GetCurSel below already reflects this release.
    Default();
    BOOL bOutside = TRUE;
    const int item = static_cast<int>(ItemFromPoint(point, bOutside));
    // Releasing the button below the last item, or over one that is not current, reports nothing.
    if (bOutside || item != GetCurSel()) return;
    NotifyItemSelected(item);
}

void CBGListBox::OnLButtonDown(UINT, CPoint)
{
    // A dropped press never reaches the default handling, so it cannot change the selection.
    if (BGBusyGuardDropsInput(this, "CBGListBox", BG_INPUT_LBUTTONDOWN)) return;
    Default();
}

void CBGListBox::OnMouseMove(UINT, CPoint)
{
    if (!m_bEnableMOuseOver && !AfxIsTopLevelActive(this)) return;
    if (BGBusyGuardDropsInput(this, "CBGListBox", BG_INPUT_MOUSEMOVE)) return;
    Default();
}

BOOL CBGListBox::OnMouseWheel(UINT, short, CPoint)
{
    // TRUE is returned on both paths, so a dropped wheel turn counts as handled too.
    if (BGBusyGuardDropsInput(this, "CBGListBox", BG_INPUT_MOUSEWHEEL)) return TRUE;
    Default();
    return TRUE;
}

LRESULT CBGListBox::OnReflectScrollbar(WPARAM, LPARAM) { return BGBusyGuardScrollAnswer(this, "CBGListBox"); }

LRESULT CBGListBox::OnSetFocus(WPARAM, LPARAM)
{
    m_bHasFocus = TRUE;
    // OnPaint draws focus rectangles by this flag, so each change of focus needs a full repaint.
    Invalidate(TRUE);
    return 0;
}

LRESULT CBGListBox::OnKillFocus(WPARAM, LPARAM)
{
    m_bHasFocus = FALSE;
    Invalidate(TRUE);
    return 0;
}

void CBGListBox::OnDrawItemContent(CDC* pDC, CRect rect, int nIndex)
{
    if (!pDC) return;
    // This replaces the colour OnPaint has just set, so a disabled list shows grey text even on
    // selected items.
    if (!IsEnabled()) pDC->SetTextColor(BGKitColors::GrayText());
    // An owner-drawn list gets no content from here, only the colour above.
    if (IsOwnerDraw()) return;
    CBCGPListBox::OnDrawItemContent(pDC, rect, nIndex);
}

void CBGListBox::OnPaint()
{
    // This branch must come before the CPaintDC: constructing one validates the update region and
    // would leave the default painting nothing to paint.
    if (!m_bOldStyle) {
        Default();  // the kit's painting
        return;
    }
    CPaintDC dc(this);
    CRect rcClient;
    GetClientRect(&rcClient);
    dc.IntersectClipRect(&rcClient);
    // Drawing goes to a memory bitmap to avoid flicker, or straight to the window if none could be
    // made. The bitmap is copied out when memDC is destroyed, so the early return for an empty
    // list still shows the background.
    CBCGPMemDC memDC(dc, this, 0, 1.0);
    CDC* pDC = memDC.IsMemDC() ? &memDC.GetDC() : &dc;

    pDC->FillSolidRect(rcClient, BGKitColors::Window());
    if (IsPropertySheetNavigator()) {
        // A one-pixel line: the right edge is exclusive, so in a client area 200 wide it fills
        // column 197.
        const CRect sep(rcClient.right - 3, rcClient.top, rcClient.right - 2, rcClient.bottom);
        pDC->FillSolidRect(sep, BGKitColors::GrayText());
    }
    const int nTop = GetTopIndex();
    const int nCount = GetCount();
    if (nCount <= 0 || nTop < 0) return;
    const int oldMode = pDC->SetBkMode(TRANSPARENT);

    std::vector<int> selection;
    const int nSelCount = static_cast<int>(SendMessage(LB_GETSELCOUNT));
    // A single-selection list answers LB_GETSELCOUNT with LB_ERR; its one selected item then comes
    // from GetCurSel.
    if (nSelCount == LB_ERR) {
        const int cur = GetCurSel();
        if (cur >= 0) selection.push_back(cur);
    } else if (nSelCount > 0) {
        selection.resize(static_cast<size_t>(nSelCount));
        SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(nSelCount), reinterpret_cast<LPARAM>(selection.data()));
    }
    BOOL bFocusRectDrawn = FALSE;
    for (int i = nTop; i < nCount; ++i) {
        CRect rcItem;
        if (GetItemRect(i, &rcItem) == LB_ERR) break;
        // Items run downward from the top index, so the first one wholly outside ends the loop. An
        // item cut by the lower edge is still drawn.
        if (rcItem.top >= rcClient.bottom || rcItem.bottom <= rcClient.top) break;
        rcItem.left += 2;
        rcItem.right -= 2;
        const bool bSelected = std::find(selection.begin(), selection.end(), i) != selection.end();
        // -1 marks "no special colour" and is replaced by the normal window text colour below.
        COLORREF clrText = static_cast<COLORREF>(-1);
        if (bSelected && !IsCaptionItem(i)) {
            pDC->FillSolidRect(rcItem, BGKitColors::Highlight());
            if (m_bHasFocus) {
                pDC->DrawFocusRect(rcItem);
                bFocusRectDrawn = TRUE;
            }
            clrText = BGKitColors::HighlightText();
        }
        pDC->SetTextColor(clrText != static_cast<COLORREF>(-1) ? clrText : BGKitColors::WindowText());
        OnDrawItemContent(pDC, rcItem, i);
        // With nothing selected, the first visible item that is not a caption gets the focus
        // rectangle, so a focused list can still be recognised. If item 0 is a caption, item 1
        // gets it.
        if (m_bHasFocus && selection.empty() && !bFocusRectDrawn && !IsCaptionItem(i)) {
            pDC->DrawFocusRect(rcItem);
            bFocusRectDrawn = TRUE;
        }
    }
    pDC->SetBkMode(oldMode);
}
