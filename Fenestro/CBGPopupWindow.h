// The suite's popups: one popup window at a time, centred on a point or over its owner, closed by
// Esc, its close button, its dialog, the auto-close time or the next popup; the owner learns of
// the close by BG_POPUPWINDOW_CLOSED. Popup dialogs show a wait cursor on request. Desktop alerts
// fade in and out and send their link's command to their owner.
#pragma once

#include "CBGWaitCursor.h"
#include "KitPopup.h"

class CBGPopupDlg;

class AFX_EXT_CLASS CBGPopupWindow : public CBCGPPopupWindow {
    DECLARE_DYNAMIC(CBGPopupWindow)

public:
    static const UINT ANIMATION_SPEED;

    explicit CBGPopupWindow(BOOL bAllowPretranslate = TRUE);

    // Shows the dialog in a new popup window centred over the owner (without one: on the
    // monitor); the open popup closes first. The dialog belongs to the popup from then on.
    static BOOL PopupCenter(CBCGPPopupDlg* pDlg, UINT nIDTemplate, CWnd* pWndOwner, BOOL bAllowPretranslate = TRUE,
                            int nAnimationType = 0, UINT nAnimationSpeed = ANIMATION_SPEED, int nOption1 = 0, int nOption2 = 1,
                            DWORD dwAutoCloseTime = static_cast<DWORD>(-1));
    // The same with the popup's centre at the screen point.
    static BOOL Popup(CPoint ptScreen, CBCGPPopupDlg* pDlg, UINT nIDTemplate, CWnd* pWndOwner, BOOL bAllowPretranslate = TRUE,
                      int nAnimationType = 0, UINT nAnimationSpeed = ANIMATION_SPEED, int nOption1 = 0, int nOption2 = 1,
                      DWORD dwAutoCloseTime = static_cast<DWORD>(-1));
    static BOOL DestroyActivePopupWindow(BOOL bHideDialogFirst = FALSE);
    static CBCGPPopupWindow* GetActivePopupWindow();
    static BOOL ActivePopupWindowPreTranslateMessage(MSG* pMsg);
    static void ResetActivePopupWindow();

    void EnableCenter(BOOL bCenter) { m_bCenter = bCenter; }
    void AllowPretranslateMessageRouting(BOOL bAllow) { m_bAllowPretranslate = bAllow; }
    BOOL IsCentered() const { return m_bCenter; }

    // Stores owner, template, menu and dialog, then creates the window at the position; the popup
    // becomes the active window with the dialog's chosen control (or its first one) focused.
    BOOL Create(CWnd* pWndOwner, UINT uiDlgResID, HMENU hMenu, CPoint ptPos, CBCGPPopupDlg* pDlg);
    BOOL Create(CWnd* pWndOwner, CBCGPPopupWndParams& params, HMENU hMenu = nullptr, CPoint ptPos = CPoint(-1, -1)) override;
    using CBCGPPopupWindow::Create;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnBeforeShow(CPoint& ptPos) override;
    virtual BOOL OnAfterCreate(CPoint& ptPos);

    BOOL m_bCenter;
    BOOL m_bAllowPretranslate;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnClose();
    // The popup's final size, as the kit will show it.
    CSize GetPopupSize() const;
};

class AFX_EXT_CLASS CBGPopupDlg : public CBCGPPopupDlg, public IBGWaitCursor {
    DECLARE_DYNCREATE(CBGPopupDlg)

public:
    CBGPopupDlg();

    LRESULT EnableWaitCursor(BOOL bEnable) override;
    // Closes the popup window that hosts the dialog; FALSE without a window or a popup.
    virtual BOOL CloseWindow();
    virtual void OnInitDialogSetFocus() {}
    BOOL PreTranslateMessage(MSG* pMsg) override;
    int GetWaitCount() const { return m_WaitCount; }

    // The window told of the close first; NULL: the top-level frame.
    CWnd* m_pNotifyWnd;
    HCURSOR m_hWaitCursor;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnClose();
    afx_msg LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPopupDlgSetFocus(WPARAM wParam, LPARAM lParam);
    CBCGPPopupWindow* GetPopupWindow() const;

    int m_WaitCount;
};

class AFX_EXT_CLASS CBGDesktopAlertWnd : public CBGPopupWindow {
    DECLARE_DYNAMIC(CBGDesktopAlertWnd)

public:
    // A new alert; it deletes itself when its window is destroyed. NULL when memory runs out.
    static CBGDesktopAlertWnd* CreateObject();

    BOOL Create(CWnd* pWndOwner, HICON hIcon, LPCTSTR lpszText, LPCTSTR lpszLinkText, UINT nLinkCmd, int nAutoCloseTime);
    BOOL Create(CWnd* pWndOwner, CBCGPPopupWndParams& params, HMENU hMenu = nullptr, CPoint ptPos = CPoint(-1, -1)) override;
    // With a dialog class: the dialog made from it; without one, or when it cannot be made, the
    // invalid-argument exception is thrown.
    BOOL Create(CWnd* pWndOwner, UINT uiDlgResID, HMENU hMenu = nullptr, CPoint ptPos = CPoint(-1, -1),
                CRuntimeClass* pRTIDlg = nullptr) override;
    BOOL OnClickLinkButton(UINT uiCmdID) override;

protected:
    CBGDesktopAlertWnd();
};
