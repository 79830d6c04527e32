// What the application object needs of its main window, its splash and its about popup. The main
// window's module implements IQanvisMainFrame on its frame class and defines the three factory
// functions below once in the program.
#pragma once

#include "CString.h"
#include "ColorRef.h"
#include "ReferenceCount.h"
#include "WinTypes.h"

class CFrameWnd;
class CWnd;
class CNuvMultiView;
class CPluginManager;

class IQanvisMainFrame {
public:
    virtual ~IQanvisMainFrame() = default;

    virtual CFrameWnd* GetFrameWnd() = 0;
    virtual CPluginManager& GetPluginManager() = 0;
    virtual CNuvMultiView* GetMultiView() = 0;
    // The frame's ribbon bar as a window (tool tips, busy state), or null.
    virtual CWnd* GetRibbonWnd() = 0;
    virtual void RecalcLayout() = 0;

    // Icons: the offline set for the window and the tray; ShowReceiverOffline switches between
    // the offline (TRUE) and the normal set.
    virtual void SetOfflineIcons() = 0;
    virtual void ShowReceiverOffline(BOOL bOffline) = 0;

    // Status pane 0: the text, or the idle text for null or empty. The idle text comes back after
    // 5 s.
    virtual void SetStatusText(LPCTSTR lpszText) = 0;
    virtual CString GetIdleText() = 0;
    // Status panes 2 (receiver), 3 (current channel), 4 (HD or SD) and 8 (receiver time).
    virtual void SetStatusReceiver(LPCTSTR /*lpszName*/) {}
    virtual void SetStatusChannel(LPCTSTR /*lpszName*/) {}
    virtual void SetStatusHD(BOOL /*bHD*/) {}
    virtual void SetStatusReceiverTime(double /*dtTime*/) {}
    // Live TV: the stream statistics of the data-rate pane, the pane itself (0: its label alone),
    // and the tray icon's blinking while live TV runs (timer 1004).
    virtual void EnableStreamStatistics(BOOL /*bEnable*/) {}
    virtual void SetStatusDataRate(double /*dRate*/) {}
    virtual void EnableLiveTrayAnimation(BOOL /*bEnable*/) {}
    // The status-bar lamps: 291 network, 292 record.
    virtual void SwitchLamp(UINT nID, BOOL bOn) = 0;

    // The frame is busy while the counter is above 0 (quit and other commands are greyed).
    virtual CReferenceCount& GetBusyCounter() = 0;
    // Raises (TRUE) or lowers the receiver-alive counter and traces it; the count after.
    virtual LONG EnableReceiverAliveWatchDog(BOOL bEnable) = 0;
    // The 15 s connection timer (threaded timer id 0) and the 10 s receiver-alive timer.
    virtual void StartConnectionTimer() = 0;
    virtual void StartReceiverAliveTimer() = 0;
    virtual void KillReceiverAliveTimer() = 0;

    // Ribbon and views.
    virtual void BuildQuickAccessToolbar() = 0;
    virtual void AddTaskbarThumbButtons() = 0;
    virtual void ActivateDefaultRibbonCategory() = 0;
    // Shows the plug-in view of the command id when the multi-view allows the switch.
    virtual BOOL ActivatePluginView(UINT nCmdID) = 0;
    virtual void SetRibbonBusy(BOOL bBusy) = 0;

    // State that the parameter block carries.
    virtual BOOL IsReceiverBooting() = 0;
    virtual BOOL IsReceiverRebooting() = 0;
    virtual HANDLE GetDefaultAccelerator() = 0;
    virtual BOOL IsHibernateAvail() = 0;
    // The receiver's reboot with its wait (command 500); TRUE when the reboot runs or already ran.
    virtual BOOL WaitWhileBoxIsRebooting() { return FALSE; }
    // The receiver is considered lost after a reboot, a suspend or a failed resume.
    virtual BOOL IsWaitingForReceiver() { return FALSE; }
    // Live TV or the recording state changed: the keep-awake and sleep locks follow now.
    virtual void UpdatePowerRequests() {}
    // The login ends (bEnding) or its end was called off: the window state and the settings are
    // saved; the plug-ins are released only when it really ends.
    virtual void OnEndSession(BOOL /*bEnding*/) {}

    // Recording: the icon animation of timer 1002 (stopping restores the normal icons); its 4 s
    // stream statistics go through EnableStreamStatistics (counted: on while above 0).
    virtual void StartRecordingAnimation() {}
    virtual void StopRecordingAnimation() {}

    // The update notice with the newest installer's file name.
    virtual void ShowUpdateAlert(LPCTSTR lpszFile) = 0;
    // The main window's icon (the desktop alert of every third start shows it).
    virtual HICON GetMainIcon() = 0;
};

// The start-up splash: the picture, the version text and the progress line.
class IQanvisSplash {
public:
    virtual ~IQanvisSplash() = default;
    virtual CWnd* GetWnd() = 0;
    virtual void SetProgressText(LPCTSTR lpszText) = 0;
    // Closes and deletes the splash.
    virtual void Destroy() = 0;
};

// A new main window, created minimised; null when it cannot be made.
IQanvisMainFrame* QanvisCreateMainFrame();
// A new modeless splash (template 157) with the image's name, its text colour and the version
// text; null when it cannot be made.
IQanvisSplash* QanvisCreateSplash(LPCTSTR lpszImage, COLORREF crText, LPCTSTR lpszVersion, CWnd* pOwner);
// The about popup (template 100) over the parent; it frees itself.
void QanvisShowAbout(CWnd* pParent, LPCTSTR lpszImage, COLORREF crText, LPCTSTR lpszVersion, int nAnimation);
