// A heading line: its text in bold over a horizontal gradient between two colours (the dialogs
// pass the system colours of button shadow and button face). A click tells the parent with
// WM_GRADIENTSTATIC_NOTIFY (wParam the control id, lParam the window handle).
#pragma once

#include "KitControls.h"

extern AFX_EXT_CLASS const UINT WM_GRADIENTSTATIC_NOTIFY;

class AFX_EXT_CLASS CNuvGradientHeaderStatic : public CBCGPWnd {
    DECLARE_DYNAMIC(CNuvGradientHeaderStatic)

public:
    // Without colours: the system colours of button shadow and button face.
    CNuvGradientHeaderStatic();
    CNuvGradientHeaderStatic(COLORREF clrStart, COLORREF clrEnd);

    BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;

    void SetColors(COLORREF clrStart, COLORREF clrEnd);
    COLORREF GetStartColor() const { return m_clrStart; }
    COLORREF GetEndColor() const { return m_clrEnd; }
    void SetTextColor(COLORREF clrText);
    // Sets the heading text and repaints.
    void SetText(LPCTSTR lpszText);

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    void OnPaintContent(void* pPainter) override;

    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);

    COLORREF m_clrStart;
    COLORREF m_clrEnd;
    COLORREF m_clrText;
    BOOL m_bOwnTextColor = FALSE;
    friend class NuvGradientWidget;
};
