// The library's views: a plain view, form views and a scroll view, each with double-buffered
// painting where it paints, the busy guard and the hook for closed popup windows.
#pragma once

#include "KitView.h"

class AFX_EXT_CLASS CBGView : public CView {
    DECLARE_DYNCREATE(CBGView)

public:
    CBGView();
    void EnableDoubleBuffered(BOOL bEnable) { m_bDoubleBuffered = bEnable; }
    BOOL IsDoubleBuffered() const { return m_bDoubleBuffered; }
    // A popup window of this view closed.
    virtual void OnPopupWindowClosed() {}
    void OnDraw(CDC* pDC) override;

protected:
    BOOL m_bDoubleBuffered;

    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnPopupWindowClosed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
};

class AFX_EXT_CLASS CBGFormView : public CBCGPFormView {
    DECLARE_DYNAMIC(CBGFormView)

public:
    void EnableDoubleBuffered(BOOL bEnable) { m_bDoubleBuffered = bEnable; }
    BOOL IsDoubleBuffered() const { return m_bDoubleBuffered; }
    // The template's number when it was given as one (id -1 and FALSE otherwise).
    BOOL GetIntResource(UINT& id) const;
    // The form's dialog window; NULL before it exists.
    CWnd* GetDialog();
    void OnInitialUpdate() override { CBCGPFormView::OnInitialUpdate(); }
    void AdjustControlsLayout() override { CBCGPFormView::AdjustControlsLayout(); }
    virtual void OnPopupWindowClosed() {}

protected:
    explicit CBGFormView(UINT nIDTemplate);
    explicit CBGFormView(LPCTSTR lpszTemplateName);
    BOOL m_bDoubleBuffered;

    DECLARE_MESSAGE_MAP()
    afx_msg void OnPaint();
    afx_msg LRESULT OnPopupWindowClosed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnReflectScrollbar(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
};

// A form view that turns Enter in a list box with a selection into the list's item-selected
// notification.
class AFX_EXT_CLASS CBGFormViewEx : public CBGFormView {
    DECLARE_DYNAMIC(CBGFormViewEx)

public:
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    explicit CBGFormViewEx(UINT nIDTemplate) : CBGFormView(nIDTemplate) {}
    explicit CBGFormViewEx(LPCTSTR lpszTemplateName) : CBGFormView(lpszTemplateName) {}
};

class AFX_EXT_CLASS CBGScrollView : public CBCGPScrollView {
    DECLARE_DYNCREATE(CBGScrollView)

public:
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override { CView::OnInitialUpdate(); }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg LRESULT OnReflectScrollbar(WPARAM wParam, LPARAM lParam);
};
