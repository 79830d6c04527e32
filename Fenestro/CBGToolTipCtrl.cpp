/*
 * Gives the kit's tooltips the library's class names and lets the ribbon's tooltip record which
 * command it is shown for. The owner is determined once at creation, and each show notification
 * then hit-tests the cursor against it.
 */
#include "CBGToolTipCtrl.h"

IMPLEMENT_DYNCREATE(CBGToolTipCtrl, CBCGPToolTipCtrl)
IMPLEMENT_DYNCREATE(CBGRibbonTooltipCtrl, CBCGPToolTipCtrl)

BEGIN_MESSAGE_MAP(CBGToolTipCtrl, CBCGPToolTipCtrl)
END_MESSAGE_MAP()

CBCGPTooltipManager* BGGetTooltipManager() { return BCGPGetTooltipManager(); }

BEGIN_MESSAGE_MAP(CBGRibbonTooltipCtrl, CBCGPToolTipCtrl)
    ON_WM_CREATE()
    ON_NOTIFY(TTN_SHOW, 0, OnShow)
END_MESSAGE_MAP()

CBGRibbonTooltipCtrl::CBGRibbonTooltipCtrl() : m_pRibbonBar(nullptr), m_pPanelMenuBar(nullptr), m_nHotElementID(0) {}

int CBGRibbonTooltipCtrl::OnCreate(LPCREATESTRUCT)
{
    CWnd* parent = GetParent();
    // At most one of the two pointers is set; under any other parent both stay NULL and OnShow
    // leaves the id at 0.
    if (parent && parent->IsKindOf(RUNTIME_CLASS(CBCGPRibbonBar))) m_pRibbonBar = static_cast<CBCGPRibbonBar*>(parent);
    else if (parent && parent->IsKindOf(RUNTIME_CLASS(CBCGPRibbonPanelMenu))) m_pPanelMenuBar = static_cast<CBCGPRibbonPanelMenu*>(parent);
    return 0;
}

void CBGRibbonTooltipCtrl::OnShow(NMHDR*, LRESULT* pResult)
{
    // Reset first, so a miss does not keep the previous tip's command.
    m_nHotElementID = 0;
    CWnd* owner = m_pRibbonBar ? static_cast<CWnd*>(m_pRibbonBar) : static_cast<CWnd*>(m_pPanelMenuBar);
    if (owner) {
        CPoint pt;
        GetCursorPos(&pt);
        AfxScreenToClient(owner, &pt);
        CBCGPBaseRibbonElement* hit = m_pRibbonBar ? m_pRibbonBar->HitTest(pt, TRUE, FALSE) : m_pPanelMenuBar->HitTest(pt);
        if (hit) m_nHotElementID = hit->GetID();
    }
    if (pResult) *pResult = 0;  // the kit shows the tip
}
