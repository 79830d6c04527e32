// The kit's tooltip control under the library's name, and the kit's tooltip manager.
#pragma once

#include "KitRibbon.h"

class AFX_EXT_CLASS CBGToolTipCtrl : public CBCGPToolTipCtrl {
    DECLARE_DYNCREATE(CBGToolTipCtrl)

public:
    explicit CBGToolTipCtrl(CBCGPToolTipParams* pParams = nullptr) : CBCGPToolTipCtrl(pParams) {}

protected:
    DECLARE_MESSAGE_MAP()
};

AFX_EXT_CLASS CBCGPTooltipManager* BGGetTooltipManager();

// The ribbon's tooltip: notes the command of the element it is shown for.
class AFX_EXT_CLASS CBGRibbonTooltipCtrl : public CBCGPToolTipCtrl {
    DECLARE_DYNCREATE(CBGRibbonTooltipCtrl)

public:
    CBGRibbonTooltipCtrl();
    CSize GetIconSize() override { return CBCGPToolTipCtrl::GetIconSize(); }
    BOOL OnDrawIcon(CDC* pDC, CRect rect) override { return CBCGPToolTipCtrl::OnDrawIcon(pDC, rect); }

    CBCGPRibbonBar* m_pRibbonBar;
    CBCGPRibbonPanelMenu* m_pPanelMenuBar;
    UINT m_nHotElementID;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnShow(NMHDR* pNMHDR, LRESULT* pResult);
};
