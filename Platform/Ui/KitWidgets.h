// The control kit's plain controls that the library wraps: button, combo box, edit, trees,
// breadcrumb, shell list and tree, static text and property list, each over a Qt control.
// Controls with scroll bars send the kit's registered message BCGM_REFLECT_SCROLLBAR to their
// window when a scroll bar is pressed or wheeled; a non-zero answer stops the scroll action.
#pragma once

#include "CString.h"
#include "Wnd.h"

extern AFX_EXT_CLASS const UINT BCGM_REFLECT_SCROLLBAR;

// A kit control window: Create makes the Qt control the class names.
class AFX_EXT_CLASS CBCGPControlWnd : public CWnd {
    DECLARE_DYNAMIC(CBCGPControlWnd)

public:
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    virtual BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    virtual QWidget* CreateControl(QWidget* parent) = 0;
};

class AFX_EXT_CLASS CBCGPButton : public CBCGPControlWnd {
    DECLARE_DYNAMIC(CBCGPButton)

public:
    enum FlatStyle { BUTTONSTYLE_3D, BUTTONSTYLE_FLAT, BUTTONSTYLE_SEMIFLAT, BUTTONSTYLE_NOBORDERS };
    explicit CBCGPButton(BOOL bVisualManagerStyle = FALSE) : m_bVisualManagerStyle(bVisualManagerStyle) {}
    using CBCGPControlWnd::Create;
    // BS_DEFPUSHBUTTON in the style makes it its dialog's default button.
    BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
    // The look is painted at once: a transparent button shows its parent behind it; the flat
    // style says when its border shows.
    void SetTransparent(BOOL bTransparent);
    void SetFlatStyle(FlatStyle style);
    BOOL m_bTransparent = FALSE;
    FlatStyle m_nFlatStyle = BUTTONSTYLE_SEMIFLAT;
    BOOL m_bVisualManagerStyle;

protected:
    QWidget* CreateControl(QWidget* parent) override;
};

class AFX_EXT_CLASS CBCGPComboBox : public CBCGPControlWnd {
    DECLARE_DYNAMIC(CBCGPComboBox)

public:
    int AddString(LPCTSTR lpszString);
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);

protected:
    QWidget* CreateControl(QWidget* parent) override;
    // The kit's handling of a selection change; FALSE lets the parent see the notification too.
    afx_msg BOOL OnSelchange() { return FALSE; }
};

class AFX_EXT_CLASS CBCGPEdit : public CBCGPControlWnd {
    DECLARE_DYNAMIC(CBCGPEdit)

protected:
    QWidget* CreateControl(QWidget* parent) override;
};

class AFX_EXT_CLASS CBCGPStatic : public CBCGPControlWnd {
    DECLARE_DYNAMIC(CBCGPStatic)

protected:
    QWidget* CreateControl(QWidget* parent) override;
};

class AFX_EXT_CLASS CBCGPTreeCtrl : public CBCGPControlWnd {
    DECLARE_DYNAMIC(CBCGPTreeCtrl)

public:
    // Adds an item below the parent item (0: at the top level); returns its handle.
    DWORD_PTR InsertItem(LPCTSTR lpszItem, DWORD_PTR hParent = 0);

protected:
    QWidget* CreateControl(QWidget* parent) override;
};

class AFX_EXT_CLASS CBCGPTreeCtrlEx : public CBCGPTreeCtrl {
    DECLARE_DYNAMIC(CBCGPTreeCtrlEx)
};

class AFX_EXT_CLASS CBCGPBreadcrumb : public CBCGPControlWnd {
    DECLARE_DYNAMIC(CBCGPBreadcrumb)

protected:
    QWidget* CreateControl(QWidget* parent) override;
};

class AFX_EXT_CLASS CBCGPShellList : public CBCGPControlWnd {
    DECLARE_DYNAMIC(CBCGPShellList)

protected:
    QWidget* CreateControl(QWidget* parent) override;
};

class AFX_EXT_CLASS CBCGPShellTree : public CBCGPControlWnd {
    DECLARE_DYNAMIC(CBCGPShellTree)

protected:
    QWidget* CreateControl(QWidget* parent) override;
};

// A list of named properties; Boolean values show the labels given by SetBoolLabels.
class AFX_EXT_CLASS CBCGPPropList : public CBCGPControlWnd {
    DECLARE_DYNAMIC(CBCGPPropList)

public:
    void SetBoolLabels(LPCTSTR lpszTrue, LPCTSTR lpszFalse);
    CString GetBoolLabel(BOOL bValue) const { return bValue ? m_strTrue : m_strFalse; }
    // Adds a row; returns its index.
    int AddProperty(LPCTSTR lpszName, LPCTSTR lpszValue);
    int AddBoolProperty(LPCTSTR lpszName, BOOL bValue);

protected:
    QWidget* CreateControl(QWidget* parent) override;
    CString m_strTrue = CString(u"True"), m_strFalse = CString(u"False");
};
