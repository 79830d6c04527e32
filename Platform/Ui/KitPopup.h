// The kit's popup window: a small frameless window over the desktop that hosts a popup dialog,
// animates in (none, unfold, slide, fade), may close itself after a time, and has a close button.
// One of them is the kit's active popup; the window and its dialog delete themselves when the
// window is destroyed.
#pragma once

#include "Dialog.h"
#include "Icon.h"

class CBCGPPopupWindow;
class CBCGPPopupFrameWidget;

// Content of the kit's plain popup dialog: an icon, a text and a link that sends a command.
class AFX_EXT_CLASS CBCGPPopupWndParams {
public:
    HICON m_hIcon = nullptr;
    CString m_strText;
    CString m_strURL;
    UINT m_nURLCmdID = 0;
};

class AFX_EXT_CLASS CBCGPPopupDlg : public CBCGPDialog {
    DECLARE_DYNCREATE(CBCGPPopupDlg)

public:
    CBCGPPopupDlg();
    // Creates the dialog as the content of the popup window (a child of it).
    virtual BOOL CreateInPopup(UINT nIDTemplate, CBCGPPopupWindow* pParent);
    // The kit's plain content for the parameters.
    BOOL CreateFromParams(CBCGPPopupWndParams& params, CBCGPPopupWindow* pParent);
    CSize GetDlgSize() const;
    CBCGPPopupWindow* GetParentPopup() const { return m_pParentPopup; }
    BOOL IsPlainContent() const { return m_bPlain; }
    // The link of the plain content, for tests and key handling; NULL when it has none.
    QWidget* GetLinkWidget() const { return m_pLink; }

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override {}
    void OnOK() override {}

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    BOOL OnInitDialog() override;

    CBCGPPopupWindow* m_pParentPopup = nullptr;
    CBCGPPopupWndParams m_Params;
    BOOL m_bPlain = FALSE;
    QWidget* m_pLink = nullptr;
};

class AFX_EXT_CLASS CBCGPPopupWindow : public CWnd {
    DECLARE_DYNAMIC(CBCGPPopupWindow)

public:
    enum { NO_ANIMATION = 0, UNFOLD = 1, SLIDE = 2, FADE = 3 };

    CBCGPPopupWindow();
    ~CBCGPPopupWindow() override;

    // The dialog from its run-time class and template, then the window at the position.
    virtual BOOL Create(CWnd* pWndOwner, UINT uiDlgResID, HMENU hMenu = nullptr, CPoint ptPos = CPoint(-1, -1),
                        CRuntimeClass* pRTIDlg = nullptr);
    // The kit's plain dialog for the parameters, then the window at the position.
    virtual BOOL Create(CWnd* pWndOwner, CBCGPPopupWndParams& params, HMENU hMenu = nullptr, CPoint ptPos = CPoint(-1, -1));

    void SetAnimationType(int nType) { m_nAnimationType = nType; }
    int GetAnimationType() const { return m_nAnimationType; }
    void SetAnimationSpeed(UINT nSpeed) { m_nAnimationSpeed = nSpeed; }
    UINT GetAnimationSpeed() const { return m_nAnimationSpeed; }
    // 0: the window stays until it is closed.
    void SetAutoCloseTime(int nTime) { m_nAutoCloseTime = nTime; }
    int GetAutoCloseTime() const { return m_nAutoCloseTime; }
    // While held the window does not close by itself (its owner works for it); released, the
    // time starts again.
    void HoldAutoClose(BOOL bHold);
    BOOL IsDontChangeActiveStatus() const { return m_bDontChangeActiveStatus; }
    // FALSE before the window is created: the popup becomes the active window and takes the
    // keyboard (a dialog to type into); TRUE (the default): it leaves the active window alone.
    void SetDontChangeActiveStatus(BOOL bDontChange) { m_bDontChangeActiveStatus = bDontChange; }
    // A popup that changes the active status: activates it and puts the focus on the dialog's
    // chosen control (or its first one that takes the keyboard).
    void FocusDialog();
    // Whether the animation has finished (the window shows in full).
    BOOL IsAnimationDone() const { return m_bAnimationDone; }

    CWnd* GetOwner() const;
    CBCGPPopupDlg* GetPopupDlg() const { return m_pWndDlg; }
    // A click on the link of the plain dialog; TRUE when it was handled.
    virtual BOOL OnClickLinkButton(UINT uiCmdID);
    // The kit asks before the window is shown; the position may change. The kit places a window
    // at (-1, -1) itself: at the bottom right of the work area.
    virtual BOOL OnBeforeShow(CPoint& ptPos);

    // The active popup window's handle, NULL when none.
    static HWND m_hwndActivePopup;

    // Display settings: a caption band with the owner's title, the close button, rounded corners,
    // the width of the shadow.
    int m_nShowCaption = 0;
    int m_nShowCloseButton = 1;
    int m_nRoundedCorners = 0;
    int m_nShadowSize = 0;

    CWnd* m_pWndOwner = nullptr;
    CBCGPPopupDlg* m_pWndDlg = nullptr;
    UINT m_uiDlgResID = 0;
    HMENU m_hMenu = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    void PostNcDestroy() override;
    // Creates the window around m_pWndDlg (made before, or from the parameters) at the position.
    BOOL CommonCreate(CPoint ptPos, CBCGPPopupWndParams* pParams = nullptr);
    void StartAnimation();
    void StartAutoClose();
    // Puts the focus on the dialog's chosen control, or its first one that takes the keyboard.
    void FocusDialogControl();

    int m_nAnimationType = NO_ANIMATION;
    UINT m_nAnimationSpeed = 30;
    int m_nAutoCloseTime = 0;
    BOOL m_bDontChangeActiveStatus = TRUE;
    BOOL m_bAnimationDone = FALSE;
    BOOL m_bClosing = FALSE;
    BOOL m_bAutoCloseHeld = FALSE;
    // Set when creation failed: the window does not delete itself, its creator does.
    BOOL m_bCreateFailed = FALSE;
    int m_nAnimationStep = 0;
    CRect m_rectFinal;

    friend class ::CBCGPPopupFrameWidget;
};
