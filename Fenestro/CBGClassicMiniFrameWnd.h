// A plain mini frame that the kit's visual manager styles as well.
#pragma once

#include "CBGFrameImpl.h"

class AFX_EXT_CLASS CBGClassicMiniFrameWnd : public CMiniFrameWnd {
    DECLARE_DYNCREATE(CBGClassicMiniFrameWnd)

protected:
    CBGClassicMiniFrameWnd();

public:
    ~CBGClassicMiniFrameWnd() override;

    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg void OnDestroy();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

    BOOL HasKitBorder() const { return m_Impl.HasBorder(); }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnChangeVisualManager(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCompositionChanged(WPARAM wParam, LPARAM lParam);
    void ShowBorder(BOOL bShow);
    // The reset of the implementation's per-frame state and the border test.
    void ApplyFrameState();

    CBGFrameImpl m_Impl;
    BOOL m_bShowBorder = TRUE;
};
