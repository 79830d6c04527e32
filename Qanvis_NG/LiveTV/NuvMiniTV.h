// CNuvMiniTV: the live-TV window. A small borderless frame over the desktop whose whole client
// area is the video display; it starts and stops the live stream of the receiver's channel,
// switches channels, keeps the picture's aspect while it is sized or dragged, goes full screen on
// its own monitor, and stores its place, size, mode and volume in the application when it closes.
#pragma once

#include <atomic>
#include <memory>

#include "CBGClassicMiniFrameWnd.h"
#include "CBGWaitCursor.h"
#include "ChannelSwitch.h"
#include "LiveOutsideSizes.h"
#include "PIDArray.h"
#include "ReferenceCount.h"
#include "ScreenSaverInhibit.h"
#include "Signal.h"
#include "SignalMutex.h"
#include "SignalSimpleMutex.h"

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

class CDisplaySizingLog;
class CNuvVideoDisplay;
class CNHttpReader;
class IAudioSink;
class MiniTVDragFilter;
class QPoint;
class QWidget;
class CPESGrab;
class CDirectXHolder;
class CQanvisApp;
class CQanvisNGNetwork;

#ifndef WM_SIZING
#define WM_SIZING 0x0214
#endif
#ifndef WMSZ_LEFT
#define WMSZ_LEFT 1
#define WMSZ_RIGHT 2
#define WMSZ_TOP 3
#define WMSZ_TOPLEFT 4
#define WMSZ_TOPRIGHT 5
#define WMSZ_BOTTOM 6
#define WMSZ_BOTTOMLEFT 7
#define WMSZ_BOTTOMRIGHT 8
#endif

// The sleep timer's id.
#define MINITV_SLEEP_TIMER 2322
// The saved display mode before any full screen.
#define MINITV_NO_SAVED_MODE 7

class AFX_EXT_CLASS CNuvMiniTV : public CBGClassicMiniFrameWnd, public IBGWaitCursor {
    DECLARE_DYNCREATE(CNuvMiniTV)
    friend class CNuvMiniTVBussy;

public:
    CNuvMiniTV(int nUnused, HWND hMainWnd, CDirectXHolder* pDirectX, DWORD dwAvResyncTimeout);
    ~CNuvMiniTV() override;

    // The registered messages the window serves.
    static UINT SleepTimerMessage();      // "CDlgSleepTimer::WM_SLEEP_TIMER"
    static UINT ChannelChangedMessage();  // "CDlgChooseChannel::WM_CHANNEL_CHANGED"
    static UINT BringToTopMessage();      // "CNuvMiniTV::BRING_MINI_WINDOW_TO_TOP"
    static UINT StartupVolumeTimerId();   // "CNuvMiniTV::STARTUP_VOLUME"
    static UINT s_nSleepTimerMessage;
    static UINT s_nChannelChangedMessage;
    static UINT s_nBringToTopMessage;
    static UINT s_nDoubleClickMessage;

    virtual BOOL Create(int nUnused, CWnd* pParent);
    BOOL PreCreateWindow(CREATESTRUCT& cs);
    void PostNcDestroy() override;
    LRESULT EnableWaitCursor(BOOL bEnable) override;

    // --- life cycle ---
    LRESULT OnSetSleepTimer(WPARAM wAction, LPARAM lMinutes);

    // --- streaming ---
    BOOL StartPostCreate(int bPlannedRecording);
    BOOL StartStreaming(BOOL bICAM, CPIDArray* pUnused, int bPlannedRecording, int nUnused);
    BOOL StopStreaming(int* pNotStopped = nullptr);
    LRESULT DoChangeChannel(WPARAM wHistory, LPARAM lRequest);
    BOOL RefitPicture();
    // The sub-channel popup (command 519).
    void ShowSubChannelPopup(CPoint pt);

    // --- layout ---
    BOOL BringToTop();
    // On top, the active window, and the keyboard on it.
    void TakeKeyboard();
    // While the display server has the keyboard with the window and the toolkit names no window of
    // the program active: the toolkit made to name this one again.
    void FollowDisplayKeyboard();
    // The picture fitted to the window's present size (one the window system set, the size before
    // it given): the aspect kept, the window filled; in full screen, the monitor.
    void FitToWindowSize(const QSize& before);
    // A place the window system set (the window manager's move): full screen covers its monitor
    // again.
    void FitToWindowPlace();
    // What the window's widget tells: a size the program set, the window hidden and shown by the
    // program (new window flags), the window on screen again.
    void NoteOwnSize(const QSize& size);
    // The display server reports the window at a size: when it is the window's own, the window
    // manager took the last answer.
    void NoteServerSize(const QSize& size);
    void NoteHidden();
    void NoteShown();
    void NoteExposed();
    // A style change (title bar, full screen, always on top) hid and showed the window and the
    // window manager has not put it on screen again yet.
    BOOL IsStyleAnswerDue() const { return m_bStyleAnswerDue || m_bRemapping; }
    RECT CalcLayoutRect(double dHeight, double dWidth, RECT* pPicture);
    void ToggleFullScreen();
    void FitFullScreen();
    LRESULT OnSizingEdge(UINT nEdge, RECT* pRect);
    // The layout for a window style and a picture aspect (width / height): the window rectangle,
    // the picture rectangle through pPicture.
    // The caption height is the window manager's title bar as it is (the style's when -1); the
    // decoration width is what the window manager adds beside the client area.
    static RECT LayoutFor(DWORD dwStyle, double dHeight, double dWidth, double dRatio, RECT* pPicture,
                          int nCaptionHeight = -1, int nDecorationWidth = 0);
    // The sizing border (display mode 5, not in full screen) and the edge (WMSZ_*) at a client
    // point, 0 when the point is not on it.
    BOOL HasSizingBorder() const;
    UINT SizingEdgeAt(CPoint ptClient) const;
    BOOL IsSizing() const { return m_nSizingEdge != 0; }
    // The user's sizing by the border: the window rectangle for the mouse at the screen point,
    // passed through WM_SIZING (which keeps the aspect and the minimum), then applied.
    void SizeTo(const QPoint& global);
    // Where a window rectangle goes to lie in the work area; bDefault: the place of a window that
    // was never placed (the bottom right of the work area).
    static CPoint FitOnScreen(const CRect& window, const CRect& work, BOOL bDefault);
    // The window manager's frame follows the style: a title bar with WS_CAPTION, none without;
    // the picture sits inside the sizing border. WM_STYLECHANGED asks for it too.
    void ApplyFrame();
    // Fortis boxes start their stream with this request.
    static CString FortisStartRequest(LPCTSTR lpszID, LPCTSTR lpszSatIdx, BOOL bRadio, int nPort, LPCTSTR lpszPIN);
    // The picture follows the mouse while it is dragged.
    BOOL IsDragging() const { return m_bDragging; }
    void DragTo(const QPoint& global);
    // Where the sound goes (null: the desktop's output); taken by the next start.
    void SetAudioSink(IAudioSink* pSink) { m_pAudioSink = pSink; }
    // The sink every new window starts with (tests listen there).
    static IAudioSink* s_pDefaultAudioSink;

    // --- commands, keys and context menu (NuvMiniTVCommands.cpp) ---
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    BOOL OnKeyDown(UINT nVirtKey);
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
    void OnDisplayEpgshortinfo();
    // The arrow keys' channel-switch record.
    static tagCHANNELSWITCH m_KeyChannelSwitch;

    // --- state, read by the application and the window's commands ---
    CNuvVideoDisplay* GetVideoDisplay() const { return m_pVideoDisplay; }
    BOOL IsClosing() const { return m_bClosing; }
    BOOL IsCloseDeferred() const { return m_bCloseDeferred; }
    BOOL IsActive() const { return m_bActive; }
    BOOL IsFullScreen() const { return m_bFullScreen; }
    BOOL IsBusy() const { return m_refBusy.GetCount() > 0; }
    BOOL IsStreaming() const { return m_pGrabber != nullptr && m_nStopped.load() == 0; }
    int GetSavedDisplayMode() const { return m_nSavedDisplayMode; }
    int GetSubChannelsFlag() const { return m_bSubChannels; }
    int GetVolume() const { return m_nVolume; }
    int GetSleepAction() const { return m_nSleepAction; }
    CPESGrab* GetGrabber() const { return m_pGrabber.get(); }
    const CPIDArray& GetGrabList() const { return m_GrabList; }
    const CPIDArray& GetAllPIDs() const { return m_AllPIDs; }
    CSignalSimpleMutex& GetMessageLock() { return m_MessageLock; }
    CReferenceCount& GetBusyCounter() { return m_refBusy; }
    HWND GetMainWnd() const { return m_hMainWnd; }
    int m_nSelectedAudioTrack = 0;

protected:
    CNuvMiniTV();
    DECLARE_MESSAGE_MAP()

    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg LRESULT OnSetFocusMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnKillFocusMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSizingMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnStyleChangedMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSetCursorMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSleepTimerMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnChannelSwitchMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPopupWindowClosed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPopupMenuClosed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnBringToTopMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDisplayDoubleClick(WPARAM wParam, LPARAM lParam);

    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    CQanvisApp* App() const;
    // A receiver client; nFactor multiplies both time-outs.
    std::unique_ptr<CNHttpReader> MakeReader(int nFactor);
    // How many PIDs prove that the receiver delivers the channel.
    int MinimumPidsToSee() const;
    // The picture laid out for the window's height (window mode); optionally the surface shown.
    void LayoutForHeight(BOOL bShowSurface);
    // The application's HD flag and the status pane for the channel shown, judged on its name and
    // its own PIDs.
    void ShowHD(const CString& channelName, const CPIDArray& pids);
    // Tells the user why the picture did not come (the status bar, a desktop alert while the main
    // window is behind): the text nText formatted with the channel names.
    void TellNoPicture(UINT nText, const CString& first, const CString& second = CString());
    // Without a picture nothing lays the display out: while it says why nothing plays, it fills
    // the window inside the border, so that its text is not cut.
    void FitNoPictureText();
    BOOL GrabberNotStarted(int nMinimum);
    BOOL NotStarted(int nMinimum);
    // A close that arrives while a start or switch pumps is held back until it returns.
    void RunDeferredClose();
    void DoClose();
    void EnterFullScreen();
    void LeaveFullScreen();
    void RefreshMainFrame();
    // The window manager's decoration around the client area (0, 0 without one).
    QSize Decoration() const;
    // The window wholly in the work area of its screen (bDefault: at the place of a window that
    // was never placed).
    void PlaceOnScreen(BOOL bDefault);
    // The player start sequence after the grabber runs; FALSE when it failed.
    BOOL StartPlayer();
    // The window's size asked of the window manager as an answer (not a size of the program's own
    // choice).
    void AskOwnSize(const QSize& size);
    // The outside size kept (a window manager that does not take the answer): the picture laid
    // out in it, aspect kept; a fixed mode becomes the user-defined one, which this size is.
    void KeepOutsideSize();

    // --- members ---
    HWND m_hMainWnd = nullptr;
    CDirectXHolder* m_pDirectX = nullptr;
    DWORD m_dwAvResyncTimeout = 2500;
    CNuvVideoDisplay* m_pVideoDisplay = nullptr;

    CSignal m_sigMessage;
    CSignalSimpleMutex m_MessageLock;
    CSignalMutex m_StartLock;
    CSignalMutex m_StreamingLock;
    CReferenceCount m_refBusy;
    int m_bActive = 0;
    int m_bClosing = 0;
    BOOL m_bCloseDeferred = FALSE;
    int m_nScreenSaverState = 0;
    CScreenSaverDisable m_ScreenSaver;
    int m_nSleepAction = 0;

    // streaming
    std::atomic<LONG> m_nStopped{0};
    std::unique_ptr<CPESGrab> m_pGrabber;
    CPIDArray m_AllPIDs;
    CPIDArray m_GrabList;
    int m_bPlannedRecording = 0;
    // The network lamp's "on" of the stream: taken by a start, given back by the stop (or by the
    // start itself when it leaves no grabber), so a zap adds none.
    std::unique_ptr<CQanvisNGNetwork> m_pStreamLamp;
    // Why the last start showed nothing (a text its caller tells), 0 when it said so itself.
    UINT m_nNoPictureText = 0;
    int m_nVolume = 10000;
    int m_bSubChannels = 0;

    // layout
    int m_bFullScreen = 0;
    int m_nSavedDisplayMode = MINITV_NO_SAVED_MODE;
    RECT m_rcFullRestoreWindow{0, 0, 0, 0};
    QRect m_rcFullRestoreClient;
    RECT m_rcFullRestoreDisplay{0, 0, 0, 0};
    DWORD m_dwFullRestoreStyle = 0;
    DWORD m_dwFullRestoreExStyle = 0;
    int m_bFullRestoreTopmost = 0;
    int m_bDragging = 0;
    POINT m_ptDragStart{0, 0};
    RECT m_rcDrag{0, 0, 0, 0};
    QPoint m_ptDragStartGlobal;
    UINT m_nSizingEdge = 0;
    QPoint m_ptSizeStart;
    RECT m_rcSizeStart{0, 0, 0, 0};
    BOOL m_bDefaultPlace = FALSE;
    std::unique_ptr<MiniTVDragFilter> m_pDragFilter;
    // sizes from outside: what each means, and the axis answered
    CLiveOutsideSizes m_outside;
    BOOL m_bAnswering = FALSE;
    BOOL m_bRemapping = FALSE;
    BOOL m_bStyleAnswerDue = FALSE;
    // The steps the window manager announced to the window at the last outside size.
    std::unique_ptr<CDisplaySizingLog> m_pSizingLog;
    long long m_nDragSteps = 0;
    quintptr m_nDragStepsWindow = 0;
    // The keyboard asked back once a closed popup has lost it.
    QMetaObject::Connection m_keyboardBack;
    QMetaObject::Connection m_keyboardBackGone;
    IAudioSink* m_pAudioSink = nullptr;
};

// The busy marker: keys, clicks and the close command are refused while one lives; a close that
// came meanwhile runs when the last one ends.
class AFX_EXT_CLASS CNuvMiniTVBussy {
public:
    explicit CNuvMiniTVBussy(CObject* pWnd);
    ~CNuvMiniTVBussy();
    CNuvMiniTVBussy(const CNuvMiniTVBussy&) = delete;
    CNuvMiniTVBussy& operator=(const CNuvMiniTVBussy&) = delete;

private:
    CNuvMiniTV* m_pWnd;
};
