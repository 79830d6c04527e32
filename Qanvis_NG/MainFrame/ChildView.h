// The main window's view area: it shows the multi-view of plug-in panels (one panel at a time),
// whose window is its only child and always fills it. Commands, command states and input go to
// the active panel first.
#pragma once

#include "Wnd.h"

class IMainFrameHost;

class CChildView : public CWnd {
    DECLARE_DYNCREATE(CChildView)

public:
    CChildView();
    ~CChildView() override;

    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                UINT nID, LPVOID lpParam = nullptr) override;
    // The window that fills the view (the multi-view); NULL takes it away.
    void SetContent(CWnd* pContent);
    CWnd* GetContent() const { return m_pContent; }
    void EnableVisualStyle(BOOL bEnable) { m_bVisualStyle = bEnable; }

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The view is a member of the frame.
    void PostNcDestroy() override {}

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT nType, int cx, int cy);

    IMainFrameHost* GetHost() const;

    CWnd* m_pContent = nullptr;
    BOOL m_bVisualStyle = FALSE;
};
