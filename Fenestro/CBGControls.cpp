/*
 * Puts message handlers between the kit's controls and the window system. Left-button presses and
 * the combo box's wheel turns are offered to BGBusyGuardDropsInput first and reach the base class
 * only when it returns false; the registered scroll message is answered by
 * BGBusyGuardScrollAnswer. The message maps do this routing, so a new handler needs its map entry
 * too. The rest adapts single controls: font scaling for the combo box, background erase for the
 * static, and a property list with localised Boolean labels that can take a placeholder's place
 * during dialog data exchange.
 */
#include "CBGControls.h"

#include <QFont>
#include <QWidget>

#include "CBGBusyGuard.h"
#include "CBGLocalResource.h"
#include "CBGPopupMenu.h"
#include "Resources.h"

namespace {
// The kit's scroll reflection is registered by name here too: static initialisation order
// across libraries is not fixed, and the map reads the variable at dispatch.
const UINT WM_REFLECT_SCROLLBAR = RegisterWindowMessage(u"BCGM_REFLECT_SCROLLBAR");
}  // namespace

// ---- button -----------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CBGButton, CBCGPButton)
BOOL CBGButton::m_bEnableMouseOver = FALSE;

BEGIN_MESSAGE_MAP(CBGButton, CBCGPButton)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

void CBGButton::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (BGBusyGuardDropsInput(this, "CBGButton", BG_INPUT_LBUTTONDOWN)) return;
    CBCGPButton::OnLButtonDown(nFlags, point);
}

void CBGButton::OnMouseMove(UINT nFlags, CPoint point)
{
    CWnd* top = GetTopLevelParent();
    // The move is dropped only when the top-level window is known to be inactive; without a
    // top-level parent or a widget to ask, it goes on to the base.
    if (!m_bEnableMouseOver && top && top->GetWidget() && !top->GetWidget()->isActiveWindow()) return;
    CBCGPButton::OnMouseMove(nFlags, point);
}

// ---- combo box --------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CBGComboBox, CBCGPComboBox)

BEGIN_MESSAGE_MAP(CBGComboBox, CBCGPComboBox)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEWHEEL()
    ON_REGISTERED_MESSAGE(WM_REFLECT_SCROLLBAR, OnReflectScrollBar)
    ON_CONTROL_REFLECT_EX(CBN_SETFOCUS, OnSetFocusReflect)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

void CBGComboBox::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (BGBusyGuardDropsInput(this, "CBGComboBox", BG_INPUT_LBUTTONDOWN)) return;
    CBCGPComboBox::OnLButtonDown(nFlags, point);
}

BOOL CBGComboBox::OnMouseWheel(UINT nFlags, short zDelta, CPoint pt)
{
    // TRUE reports the dropped turn as handled.
    if (BGBusyGuardDropsInput(this, "CBGComboBox", BG_INPUT_MOUSEWHEEL)) return TRUE;
    return CBCGPComboBox::OnMouseWheel(nFlags, zDelta, pt);
}

LRESULT CBGComboBox::OnReflectScrollBar(WPARAM, LPARAM) { return BGBusyGuardScrollAnswer(this, "CBGComboBox"); }

// Gaining the focus runs the base's selection-change handler. Its result then decides, by the rule
// of ON_CONTROL_REFLECT_EX, whether the parent still gets CBN_SETFOCUS: FALSE passes it on.
BOOL CBGComboBox::OnSetFocusReflect() { return CBCGPComboBox::OnSelchange(); }

void CBGComboBox::OnDestroy() { CBCGPComboBox::OnDestroy(); }

void CBGComboBox::SetFontHeight(float fFactor, BOOL bBold, BOOL bRedraw)
{
    QWidget* w = GetWidget();
    if (!w || fFactor <= 0.0f) return;
    // As the list box: from the control's current font, so calls compound; bold sets the bold
    // weight, not bold keeps the weight the font has.
    QFont font = w->font();
    // A QFont sized in points reports a pixel size of -1, hence the two branches. Pixel sizes are
    // cut to whole numbers: 13 times 1.5 gives 19, and a second call gives 28. The lower bound of
    // 1 matters for small fonts, as 1 times 0.5 would become 0, which Qt does not accept.
    if (font.pixelSize() > 0) font.setPixelSize(std::max(1, static_cast<int>(static_cast<float>(font.pixelSize()) * fFactor)));
    else font.setPointSizeF(font.pointSizeF() * fFactor);
    if (bBold) font.setWeight(QFont::Bold);
    w->setFont(font);
    if (bRedraw) RedrawWindow();
}

// ---- edit and trees ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CBGEdit, CBCGPEdit)

BEGIN_MESSAGE_MAP(CBGEdit, CBCGPEdit)
    ON_WM_LBUTTONDOWN()
    ON_WM_CONTEXTMENU()
    ON_REGISTERED_MESSAGE(WM_REFLECT_SCROLLBAR, OnReflectScrollBar)
END_MESSAGE_MAP()

void CBGEdit::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (BGBusyGuardDropsInput(this, "CBGEdit", BG_INPUT_LBUTTONDOWN)) return;
    CBCGPEdit::OnLButtonDown(nFlags, point);
}

void CBGEdit::OnContextMenu(CWnd* pWnd, CPoint pos)
{
    CBGPopupMenu::CloseActivePopupMenu();
    CBCGPEdit::OnContextMenu(pWnd, pos);
}

LRESULT CBGEdit::OnReflectScrollBar(WPARAM, LPARAM) { return BGBusyGuardScrollAnswer(this, "CBGEdit"); }

IMPLEMENT_DYNAMIC(CBGTreeCtrl, CBCGPTreeCtrl)

BEGIN_MESSAGE_MAP(CBGTreeCtrl, CBCGPTreeCtrl)
    ON_REGISTERED_MESSAGE(WM_REFLECT_SCROLLBAR, OnReflectScrollBar)
END_MESSAGE_MAP()

LRESULT CBGTreeCtrl::OnReflectScrollBar(WPARAM, LPARAM) { return BGBusyGuardScrollAnswer(this, "CBGTreeCtrl"); }

IMPLEMENT_DYNAMIC(CBGTreeCtrlEx, CBCGPTreeCtrlEx)

BEGIN_MESSAGE_MAP(CBGTreeCtrlEx, CBCGPTreeCtrlEx)
    ON_WM_LBUTTONDOWN()
    ON_REGISTERED_MESSAGE(WM_REFLECT_SCROLLBAR, OnReflectScrollBar)
END_MESSAGE_MAP()

void CBGTreeCtrlEx::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (BGBusyGuardDropsInput(this, "CBGTreeCtrlEx", BG_INPUT_LBUTTONDOWN)) return;
    CBCGPTreeCtrlEx::OnLButtonDown(nFlags, point);
}

LRESULT CBGTreeCtrlEx::OnReflectScrollBar(WPARAM, LPARAM) { return BGBusyGuardScrollAnswer(this, "CBGTreeCtrlEx"); }

IMPLEMENT_DYNAMIC(CBGBreadcrumb, CBCGPBreadcrumb)
IMPLEMENT_DYNAMIC(CBGShellList, CBCGPShellList)
IMPLEMENT_DYNAMIC(CBGShellTree, CBCGPShellTree)
IMPLEMENT_DYNAMIC(CBGStaticEreaseBkg, CBCGPStatic)

BEGIN_MESSAGE_MAP(CBGStaticEreaseBkg, CBCGPStatic)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBkgnd)
END_MESSAGE_MAP()

// The window's own background erase instead of the kit's see-through look.
LRESULT CBGStaticEreaseBkg::OnEraseBkgnd(WPARAM, LPARAM)
{
    // Default() hands the current message to the window's own procedure, so the handler of
    // CBCGPStatic is bypassed; TRUE then says the background is done.
    Default();
    return TRUE;
}

// ---- property list ----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CBGPropList, CBCGPPropList)
CString CBGPropList::m_strBooleanTrue;
CString CBGPropList::m_strBooleanFalse;

BOOL CBGPropList::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    // Lives until the function returns, so both the LoadString calls and the base's Create run
    // under it.
    CBGLocalResource res(Resources::FindModule("Fenestro"));
    // An empty true label stands for "not loaded yet" for both strings; later lists reuse the
    // pair.
    if (m_strBooleanTrue.IsEmpty()) {
        m_strBooleanTrue.LoadString(8001);
        m_strBooleanFalse.LoadString(8002);
    }
    if (!CBCGPPropList::Create(dwStyle, rect, pParentWnd, nID)) return FALSE;
    SetBoolLabels(m_strBooleanTrue, m_strBooleanFalse);
    return TRUE;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CBGPropList& rControl)
{
    // Data exchange runs again with every UpdateData, so a list that already has its window is
    // left alone.
    if (rControl.GetSafeHwnd() || !pDX || !pDX->m_pDlgWnd) return;
    CWnd* placeholder = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (!placeholder || !placeholder->GetWidget()) return;
    const QRect g = placeholder->GetWidget()->geometry();  // in the dialog's client coordinates
    // The geometry is copied beforehand because it cannot be read once the placeholder is
    // destroyed.
    placeholder->DestroyWindow();
    // A CRect's right and bottom edges lie just outside the area, while QRect::right() is the last
    // column inside. With left 10 and width 100 the sum gives 110, where right() would give 109
    // and lose a pixel.
    if (!rControl.Create(WS_CHILD | WS_VISIBLE, CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height()), pDX->m_pDlgWnd,
                         static_cast<UINT>(nIDC)))
        AfxThrowNotSupportedException();
}
