// Frame windows: a top-level main window (menu, tool and status bars come from its QMainWindow)
// and the small-caption mini frame.
#pragma once

#include "Wnd.h"

class AFX_EXT_CLASS CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)

public:
    CFrameWnd();
    ~CFrameWnd() override;

    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
                        const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, LPCTSTR lpszMenuName = nullptr,
                        DWORD dwExStyle = 0, LPVOID pContext = nullptr);
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    // Frames delete themselves when their window is destroyed, as the program expects.
    void PostNcDestroy() override;
    // Whether the frame deletes itself (FALSE for frames the caller keeps, e.g. on the stack).
    void SetAutoDelete(BOOL bAutoDelete) { m_bAutoDelete = bAutoDelete; }
    // The text of the status bar's first pane (the bar with the id AFX_IDW_STATUS_BAR), if any.
    // An empty text gives the pane back the text it had before, unless the frame wrote its own since.
    void SetMessageText(LPCTSTR lpszText);

    static const CRect rectDefault;

protected:
    DECLARE_MESSAGE_MAP()
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);

    BOOL m_bAutoDelete = TRUE;

private:
    CString m_strMessageText, m_strTextBeforeMessage;
    BOOL m_bMessageShown = FALSE;
};

class AFX_EXT_CLASS CMiniFrameWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CMiniFrameWnd)

public:
    CMiniFrameWnd();
    virtual BOOL Create(LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd = nullptr, UINT nID = 0);

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
};
