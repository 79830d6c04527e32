// Thin wrappers over the kit's controls: each drops input while the application is busy (the
// busy guard), so every control of the program and the plug-ins behaves alike; the property
// list adds localised Boolean labels and its own data exchange.
#pragma once

#include "DataExchange.h"
#include "KitControls.h"
#include "KitWidgets.h"

class AFX_EXT_CLASS CBGButton : public CBCGPButton {
    DECLARE_DYNCREATE(CBGButton)

public:
    CBGButton() : CBCGPButton(TRUE) {}
    void SetTransparent(BOOL bTransparent) { CBCGPButton::SetTransparent(bTransparent); }
    void SetFlatStyle(FlatStyle style) { CBCGPButton::SetFlatStyle(style); }
    // Whether buttons follow the mouse while their top-level window is inactive.
    static void EnableMouseOver(BOOL bEnable) { m_bEnableMouseOver = bEnable; }
    static BOOL m_bEnableMouseOver;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
};

class AFX_EXT_CLASS CBGComboBox : public CBCGPComboBox {
    DECLARE_DYNAMIC(CBGComboBox)

public:
    // The font: the window's font height times fFactor, bold or not.
    void SetFontHeight(float fFactor, BOOL bBold, BOOL bRedraw);

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg LRESULT OnReflectScrollBar(WPARAM, LPARAM);
    afx_msg BOOL OnSetFocusReflect();
    afx_msg void OnDestroy();
};

class AFX_EXT_CLASS CBGEdit : public CBCGPEdit {
    DECLARE_DYNAMIC(CBGEdit)

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint pos);
    afx_msg LRESULT OnReflectScrollBar(WPARAM, LPARAM);
};

class AFX_EXT_CLASS CBGTreeCtrl : public CBCGPTreeCtrl {
    DECLARE_DYNAMIC(CBGTreeCtrl)

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnReflectScrollBar(WPARAM, LPARAM);
};

class AFX_EXT_CLASS CBGTreeCtrlEx : public CBCGPTreeCtrlEx {
    DECLARE_DYNAMIC(CBGTreeCtrlEx)

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg LRESULT OnReflectScrollBar(WPARAM, LPARAM);
};

class AFX_EXT_CLASS CBGBreadcrumb : public CBCGPBreadcrumb {
    DECLARE_DYNAMIC(CBGBreadcrumb)
};

class AFX_EXT_CLASS CBGShellList : public CBCGPShellList {
    DECLARE_DYNAMIC(CBGShellList)
};

class AFX_EXT_CLASS CBGShellTree : public CBCGPShellTree {
    DECLARE_DYNAMIC(CBGShellTree)
};

// A static whose background is erased the default way.
class AFX_EXT_CLASS CBGStaticEreaseBkg : public CBCGPStatic {
    DECLARE_DYNAMIC(CBGStaticEreaseBkg)

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnEraseBkgnd(WPARAM, LPARAM);
};

class AFX_EXT_CLASS CBGPropList : public CBCGPPropList {
    DECLARE_DYNAMIC(CBGPropList)

public:
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
    // Loaded once per process, on the first Create, in the library's language at that moment.
    static CString m_strBooleanTrue;
    static CString m_strBooleanFalse;
};

// Puts the list in the place of the placeholder control nIDC of the dialog.
AFX_EXT_CLASS void DDX_Control(CDataExchange* pDX, int nIDC, CBGPropList& rControl);
