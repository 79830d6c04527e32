// CMainFrame: the main window of QanvisNG. The ribbon (application button, "Home", "Recording",
// three menu buttons in the tab row, the quick-access bar filled once the plug-ins are loaded), the
// view area with the plug-in panels, a status bar of nine panes with a progress bar and two lamps,
// the notification-area icon and the icon sets. Its close box never ends the program: the window
// goes to the notification area (or is minimised where there is none); the program ends through
// command 57665.
#pragma once

#include <vector>

#include "CBGDynamicLED.h"
#include "CBGFrameWnd.h"
#include "CBGProgressCtrl.h"
#include "CBGRibbonBar.h"
#include "CBGToolBar.h"
#include "ChildView.h"
#include "Font.h"
#include "Icon.h"
#include "ReferenceCount.h"
#include "SysTrayIcon.h"
#include "SystrayPopup.h"

class IMainFrameHost;

#ifndef FWS_ADDTOTITLE
#define FWS_ADDTOTITLE 0x00008000u
#endif

class CMainFrame : public CBGFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)

public:
    // Command and control ids the frame uses.
    enum : UINT {
        ID_TRAY_ICON = 128,
        ID_FILE_SAVE = 57603,
        ID_APP_EXIT = 57665,
        ID_APP_ABOUT = 57664,
        ID_LIVE_TV = 399,
        ID_RADIO_MODE = 511,
        ID_REBOOT_BOX = 500,
        ID_VIEW_STATUS_BAR = 59393,
        ID_NEXT_PANE = 57680,
        ID_PREV_PANE = 57681,
        ID_STOP_RECORD = 391,
        ID_RECORD_NORMAL_AUDIO = 392,
        ID_RECORD_AC3 = 393,
        ID_VIEW_TV = 561,
        ID_VIEW_RADIO = 563,
        ID_SOFTWARE_UPDATE = 463,
        ID_VIEW_NEWS = 607,
        ID_RELEASE_LISTING = 626,
        ID_SNAPSHOT_LISTING = 627,
        ID_VIDEO_CLIP = 634,
        ID_SUPPORT_BOARD = 470,
        ID_DONATE = 551,
        ID_APPEAL_LINK = 660,
        ID_LOOK_FIRST = 209,
        ID_LOOK_LAST = 239,
        ID_LOOK_DEFAULT = 223,
        ID_POPUP_ANIMATION_FIRST = 620,
        ID_POPUP_ANIMATION_LAST = 623,
        ID_NETWORK_LED = 291,
        ID_RECORD_LED = 292,
        ID_PROGRESS = 182,
        STATUS_PANES = 9,
        TIMER_KEEP_AWAKE = 8123,
        TIMER_IDLE_UPDATE = 1006,
        TIMER_RECORD_ANIMATION = 1002,
        TIMER_LIVE_ANIMATION = 1004,
        TIMER_OFFLINE_BLINK = 1005,
        TIMER_RECEIVER_ALIVE = 1007,
        TIMER_RECONNECTION = 1008,
        STATUS_TIMEOUT = 5000,
    };

    // Registered messages the frame handles: "QANVSNG_WM_OnUpdateMainFrame" and the tray icon's
    // "QANVSNG_WM_SYSTEMTRAY_NOTIFY".
    static const UINT WM_ONUPDATE_MAINFRAME;
    static const UINT WM_SYSTEMTRAY_NOTIFY;

    CMainFrame();
    ~CMainFrame() override;

    // Makes the program's strings and images findable from every module (once).
    static void EnsureResources();

    // Creates the window (hidden; the application shows it): the frame's title is string
    // nIDResource. FALSE when it cannot be created.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* pParentWnd = nullptr, void* pContext = nullptr);

    // The application side; by default a dynamic cast of the application object.
    void SetHost(IMainFrameHost* pHost) { m_pHost = pHost; }
    IMainFrameHost* GetHost() const;

    // --- status bar ---
    void SetStatusText(LPCTSTR lpszText);
    void SetStatusReceiver(LPCTSTR lpszName);
    void SetStatusChannel(LPCTSTR lpszName);
    void SetStatusHD(BOOL bHD);
    void SetStatusDataRate(double dMegaBytesPerSecond);
    void SetStatusReceiverTime(DATE time);
    // The receiver clock's seconds carry the idle update (every other one): the idle timer starts
    // over, so while the clock ticks it never wakes the program on its own.
    void IdleUpdateWithClock();
    void ShowProgress(int nPercent);
    void HideProgress();
    void EnableNetworkLED(BOOL bEnable);
    void EnableRecordLED(BOOL bEnable);
    const CString& GetIdleStatusText() const { return m_strIdleStatus; }

    // --- busy state and icons ---
    void SetBusy(BOOL bBusy, BOOL bUpdateUI);
    BOOL IsBusy() const { return m_BusyCount.GetCount() > 0 ? TRUE : FALSE; }
    void ShowReceiverOffline(BOOL bOffline);
    void SetOfflineIcons();
    void StartRecordingAnimation();
    void StopRecordingAnimation();
    // Counts the users of the stream statistics: while above 0 the 4 s timer shows the data rate.
    void EnableStreamStatistics(BOOL bEnable);
    LONG GetStreamStatisticsCount() const { return m_StatisticsCount.GetCount(); }
    void StartMiniTVAnimation();
    void StopMiniTVAnimation();

    void SetSubChannelsExist(BOOL bExist);
    DATE GetReceiverTime() const { return m_dtReceiverTime; }
    void SetReceiverTime(DATE time) { m_dtReceiverTime = time; }

    // --- views and ribbon ---
    BOOL ActivatePluginView(int nIndex);
    BOOL ActivateDefaultRibbonCategory(UINT nCmdID);
    void SendIdleUpdateCmdUI();
    // The quick-access bar (57603, 399, then the plug-ins' short-menu commands, each once) and the
    // Quit entry of the application menu; the application calls it after the plug-ins are loaded.
    void BuildQuickAccessToolbar();
    // The taskbar's thumbnail buttons (live TV, stop recording, the two direct recordings): Linux
    // desktops have none, so nothing is added; FALSE, and the log says so once.
    BOOL AddTaskbarThumbButtons();

    // --- visual themes ---
    static int GetCurrentLook() { return m_nCurrentLook; }
    // The kit's theme number of a theme command; -1 for the commands that set none.
    static int ThemeOfLook(UINT nLookID);

    // --- accessors ---
    CChildView& GetView() { return m_wndView; }
    CBGRibbonBar& GetRibbonBar() { return m_wndRibbonBar; }
    CBGStatusBar& GetStatusBar() { return m_wndStatusBar; }
    CBGToolBar& GetToolBar() { return m_wndToolBar; }
    CBGDynamicLED& GetNetworkLED() { return m_wndNetworkLED; }
    CBGDynamicLED& GetRecordLED() { return m_wndRecordLED; }
    CBGProgressCtrl& GetProgressCtrl() { return m_wndProgress; }
    CSysTrayIcon& GetTrayIcon() { return m_TrayIcon; }
    CBCGPRibbonMainPanel* GetApplicationPanel() const { return m_pMainPanel; }
    UINT_PTR GetStatusTimerId() const { return m_nStatusTimer; }
    HICON GetNormalIcon() const;
    HICON GetOfflineIcon() const;
    HICON GetRecordingIcon() const;
    // The icon the window shows now.
    HICON GetWindowIcon() const { return m_hWindowIcon; }
    BOOL IsReceiverBooting() const { return m_bReceiverBooting; }
    void SetReceiverBooting(BOOL b) { m_bReceiverBooting = b; }
    BOOL IsSuspended() const { return m_bSuspended; }
    // Puts the progress bar and the lamps into their panes.
    void PlacePaneControls();

    // The frame's threaded timers go through these (tests give their own clock).
    using TimerStart = UINT_PTR (*)(HWND hWnd, UINT_PTR nIDEvent, DWORD dwMilliseconds);
    using TimerKill = BOOL (*)(HWND hWnd, UINT_PTR nIDEvent);
    static void SetTimerFunctions(TimerStart pfnStart, TimerKill pfnKill);
    // Tests run the frame's timers and waits this many times faster (1: real time).
    static void SetTimeScale(DWORD nDivisor) { m_nTimeScale = nDivisor ? nDivisor : 1; }
    // A period or wait in real milliseconds as the frame runs it (at least 1 ms).
    static DWORD Scaled(DWORD dwMilliseconds)
    {
        return dwMilliseconds ? (dwMilliseconds / m_nTimeScale ? dwMilliseconds / m_nTimeScale : 1) : 0;
    }

    // --- news and updates ---
    // The desktop alert that offers the installer file (a click runs 463).
    void ShowUpdateAlert(LPCTSTR lpszFile);
    // Command 463: the newest installer found by the update look-up, handed to a private copy of the
    // Installer beside the program; nothing when none is newer.
    afx_msg void StartSoftwareUpdate();
    // Command 607: the newest unseen news document, downloaded and opened.
    afx_msg void OnViewNews();
    // The alert's name of an installer file: without the package extension, the language suffix
    // and the platform word.
    static CString UpdateDisplayName(const CString& file, const CString& suffix, const CString& platformWord);
    int GetUpdateAlertCount() const { return m_nUpdateAlerts; }
    // How the Installer is started (tests give their own): program path and command line.
    using InstallerStart = BOOL (*)(LPCTSTR lpszProgram, LPCTSTR lpszCommandLine);
    static void SetInstallerStart(InstallerStart pfnStart);
    // How a downloaded document is opened (tests give their own).
    using DocumentOpen = BOOL (*)(LPCTSTR lpszPath);
    static void SetDocumentOpen(DocumentOpen pfnOpen);
    // How a web page is opened (the desktop's browser by default).
    static void SetPageOpen(DocumentOpen pfnOpen);

    // The status-bar prompt of a command (the base text, else the plug-ins').
    virtual void GetMessageString(UINT nID, CString& rMessage) const;
    // The tooltip of a command: the part of its string after the first line break, else the
    // plug-ins' tooltip; FALSE when there is none.
    BOOL GetToolTipText(UINT nID, CString& strTip) const;

    BOOL IsRestoreAllowed() override;
    BOOL IsCloseAllowed() override { return FALSE; }
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The frame of the program lives as long as the program; it deletes itself.
    void PostNcDestroy() override;
    // The tray menu gets a logo strip as wide as the vertical font is high.
    BOOL OnShowPopupMenu(CBCGPPopupMenu* pMenuPopup) override;
    // The program's name upwards on the theme's strip.
    BOOL OnDrawMenuLogo(CDC* pDC, CBCGPPopupMenu* pMenu, const CRect& rectLogo) override;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg void OnUpdateMainframe(CCmdUI* pCmdUI);
    afx_msg void OnViewStatusBar();
    // F6 and Shift+F6: the keyboard to the next or previous pane (the ribbon, the panel's lists).
    afx_msg void OnNextPane(UINT nID);
    afx_msg void OnUpdateViewStatusBar(CCmdUI* pCmdUI);
    afx_msg void OnApplicationLook(UINT nID);
    afx_msg void OnUpdateApplicationLook(CCmdUI* pCmdUI);
    afx_msg void OnPopupAnimation(UINT nID);
    afx_msg void OnUpdatePopupAnimation(CCmdUI* pCmdUI);
    afx_msg LRESULT OnUpdateMainFrame(WPARAM wParam, LPARAM lParam);
    // The web pages of the info menu, the support board, the donation and the start-up appeal.
    afx_msg void OnReleaseListing();
    afx_msg void OnSnapshotListing();
    afx_msg void OnVideoClip();
    afx_msg void OnSupportBoard();
    afx_msg void OnDonate();
    afx_msg void OnAppealLink();
    void OpenPage(UINT nCmdID, LPCTSTR lpszWho);
    afx_msg LRESULT OnApplicationBussy(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSetCursorMessage(WPARAM wParam, LPARAM lParam);
    // The ribbon's element under the pointer: its prompt in pane 0; the idle id gives the pane back.
    afx_msg LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnChangeVisualManager(WPARAM wParam, LPARAM lParam);
    BOOL OnCloseRequest() override;

    void InitializeRibbon();
    void LoadIconSets();
    BOOL CreateStatusBar();
    void SetFrameIcons(HICON hIcon);
    void ShowTrayMenu();
    // The tray icon's tooltip (string 128; the application adds its recording statistics).
    virtual CString GetTrayToolTip();
    // The frame's accelerator table; TRUE when the key became a command.
    BOOL TranslateFrameAccelerator(MSG* pMsg);
    HMENU BuildMenu(UINT nMenuID) const;
    UINT_PTR StartTimer(UINT_PTR nIDEvent, DWORD dwMilliseconds);
    void StopTimer(UINT_PTR& nIDEvent);

    // timers (-1: not running)
    UINT_PTR m_nConnectionTimer;
    UINT_PTR m_nStatusTimer;
    UINT_PTR m_nAliveTimer;
    UINT_PTR m_nStatisticsTimer;
    CString m_strIdleStatus;
    BOOL m_bPromptShown = FALSE;
    BOOL m_bSuspended = FALSE;
    CFont m_fontVertical;  // text turned upwards, for the tray menu's logo strip
    CSysTrayIcon m_TrayIcon;
    BOOL m_bAnimationPhase = FALSE;
    BOOL m_bRestoring = FALSE;
    BOOL m_bTrayMenuOpening = FALSE;
    BOOL m_bReceiverBooting = FALSE;
    CBGRibbonBar m_wndRibbonBar;
    CBGToolBar m_wndToolBar;
    CBCGPRibbonMainButton m_MainButton;
    CBGStatusBar m_wndStatusBar;
    CChildView m_wndView;
    CBGDynamicLED m_wndNetworkLED;
    CBGDynamicLED m_wndRecordLED;
    CBGProgressCtrl m_wndProgress;
    // the icon sets: normal, recording, offline, each with its Christmas variant
    HICON m_hIcons[6] = {};
    HICON m_hLiveTVIcon = nullptr;
    HICON m_hAlertIcon = nullptr;
    HICON m_hWindowIcon = nullptr;
    HBITMAP m_hMainButtonImage = nullptr;
    // fixed entries of the tray menu
    std::vector<CSystrayPopupItem> m_TrayItems;
    BOOL m_bFrameDestroyed = FALSE;
    unsigned m_nClockSeconds = 0;
    // the offline icons blink while the program waits for the receiver (timer 1005)
    BOOL m_bOfflineBlinking = FALSE;
    HCURSOR m_hWaitCursor = nullptr;
    HCURSOR m_hArrowCursor = nullptr;
    CReferenceCount m_BusyCount;
    CReferenceCount m_StatisticsCount;
    CBCGPRibbonMainPanel* m_pMainPanel = nullptr;
    DATE m_dtReceiverTime = 0;
    IMainFrameHost* m_pHost = nullptr;
    CString m_strDataRateLabel;
    BOOL m_bProgressShown = FALSE;

    int m_nUpdateAlerts = 0;

    static int m_nCurrentLook;
    static InstallerStart m_pfnInstallerStart;
    static DocumentOpen m_pfnDocumentOpen;
    static DocumentOpen m_pfnPageOpen;
    static TimerStart m_pfnTimerStart;
    static TimerKill m_pfnTimerKill;
    static DWORD m_nTimeScale;
};
