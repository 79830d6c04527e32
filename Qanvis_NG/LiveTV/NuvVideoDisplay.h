// The child view of the live-TV window: owns the player, keeps the picture rectangle, sizes itself
// and the live window for the display mode, hides the resting mouse pointer and forwards input.
#pragma once

#include "AVPlayer.h"
#include "CBGWaitCursor.h"
#include "CSize.h"
#include "ReferenceCount.h"
#include "Signal.h"
#include "SignalSimpleMutex.h"
#include "Wnd.h"

// Not yet offered by the window layer.
#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif
#ifndef WM_NCPAINT
#define WM_NCPAINT 0x0085
#endif
#ifndef WM_STYLECHANGED
#define WM_STYLECHANGED 0x007D
#endif
#ifndef GWL_STYLE
#define GWL_STYLE (-16)
#endif
#ifndef HTCLIENT
#define HTCLIENT 1
#endif

#define DISPLAY_MODE_LARGE 1
#define DISPLAY_MODE_NORMAL 2
#define DISPLAY_MODE_SMALL 3
#define DISPLAY_MODE_MINI 4
#define DISPLAY_MODE_USER 5
#define DISPLAY_MODE_FULLSCREEN 6

// Commands of the live window's video menu the view handles.
#define ID_VIDEO_ALWAYS_ON_TOP 400
#define ID_VIDEO_MINI 411
#define ID_VIDEO_SMALL 412
#define ID_VIDEO_NORMAL 413
#define ID_VIDEO_LARGE 414
#define ID_VIDEO_CAPTION 427
#define ID_VIDEO_USER 430
#define ID_VIDEO_MUTE 443
#define ID_VIDEO_SNAPSHOT 559

class VideoDisplayWidget;

class CNuvVideoDisplay : public CWnd, public IBGWaitCursor {
    DECLARE_DYNAMIC(CNuvVideoDisplay)

public:
    explicit CNuvVideoDisplay(CWnd* pLiveWindow);
    ~CNuvVideoDisplay() override;

    // The registered messages' numbers.
    static UINT MouseWatchdogId();
    static UINT DoubleClickMessage();
    // Posted by the player's thread when a picture arrives.
    static UINT NewPictureMessage();
    static UINT s_nNewPictureMessage;

    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                UINT nID, LPVOID lpParam = nullptr) override;
    void PostNcDestroy() override;

    void UpdateDisplayRect(const RECT* pRect);
    void ApplyDisplayMode(int nMode);
    BOOL OnPlayerStarted();
    BOOL StopPlayer();
    LRESULT EnableHideMouse(BOOL bEnable);
    LRESULT EnableWaitCursor(BOOL bEnable) override;
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    void ToggleCaption();

    static RECT CalcWindowRectForMode(CWnd* pWindow, RECT* pPicture, int nVideoWidth, int nVideoHeight,
                                      const CSize* pAspect, int nMode, const CSize* pUserSize);
    static void FitAspectRect(RECT* pOut, const RECT* pArea, int, int, int nAspectX, int nAspectY);
    // The width of the live window's sizing border (its own frame, inside the window rectangle).
    static int LiveFrameWidth();

    CAVPlayer m_player;

    // Written by the live window.
    int m_nDisplayMode = DISPLAY_MODE_LARGE;
    CSize m_sizeUser{50, 50};
    int m_bCaptionShown = 1;
    int m_bMuted = 0;
    int m_nSavedVolume = 0;
    HSIGNAL m_hAbortSignal = nullptr;
    int m_bLiveWindowActive = 0;
    int m_bDragging = 0;

    // Why nothing plays, shown in the black window until the next start (empty: nothing shown).
    void SetNoPictureText(const CString& strText);
    const CString& GetNoPictureText() const { return m_strNoPicture; }

    RECT GetPictureRect() const { return m_rcPicture; }
    LONG GetHideMouseCount() const { return m_refHideMouse.GetCount(); }
    LONG GetWaitCount() const { return m_refWait.GetCount(); }
    // Tests move the rest period's start.
    void SetLastMouseActivity(ULONGLONG tick) { m_ullLastMouseActivity = tick; }

protected:
    DECLARE_MESSAGE_MAP()

    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;

    afx_msg void OnDestroy();
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg LRESULT OnContextMenuMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSetCursorMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNewPicture(WPARAM wParam, LPARAM lParam);

    afx_msg void OnToggleAlwaysOnTop();
    afx_msg void OnUpdateAlwaysOnTop(CCmdUI* pCmdUI);
    afx_msg void OnModeMini();
    afx_msg void OnModeSmall();
    afx_msg void OnModeNormal();
    afx_msg void OnModeLarge();
    afx_msg void OnModeUser();
    afx_msg void OnUpdateModeMini(CCmdUI* pCmdUI);
    afx_msg void OnUpdateModeSmall(CCmdUI* pCmdUI);
    afx_msg void OnUpdateModeNormal(CCmdUI* pCmdUI);
    afx_msg void OnUpdateModeLarge(CCmdUI* pCmdUI);
    afx_msg void OnUpdateModeUser(CCmdUI* pCmdUI);
    afx_msg void OnToggleCaption();
    afx_msg void OnUpdateToggleCaption(CCmdUI* pCmdUI);

public:
    afx_msg void OnMute();
    afx_msg void OnUpdateMute(CCmdUI* pCmdUI);
    afx_msg void OnSnapshot();

private:
    void SetMode(int nMode, BOOL bResizable);
    void UpdateModeUI(CCmdUI* pCmdUI, int nMode);
    void RefreshCursor();
    void ResizeWindows(BOOL bLiveWindow);
    // The live window's client area for the picture: the picture plus its sizing border. The title
    // bar is the window manager's, outside the client area, so it never leaves a band.
    void SizeLiveWindowFor(const RECT& picture);
    void PassRectToPlayer();
    bool LiveWindowHasCaption() const;

    CWnd* m_pLiveWindow;
    CSignal m_signalPlayer;
    CSignalSimpleMutex m_lockPlayer;
    RECT m_rcPicture{0, 0, 0, 0};
    CReferenceCount m_refHideMouse;
    CReferenceCount m_refWait;
    ULONGLONG m_ullLastMouseActivity = 0;
    VideoDisplayWidget* m_pWidget = nullptr;
    CString m_strNoPicture;
};
