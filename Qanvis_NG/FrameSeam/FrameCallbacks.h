// The main frame's handlers for the work that other threads, the plug-ins and the libraries hand
// it by window message: display items, plug-in notices, the receiver's power state, the reload of
// the plug-ins' parameters, command states, GUI breathing, the abort notice and the receiver time.
// They run on the UI thread and reach the frame through IQanvisFrameCallbacks.
#pragma once

#include "WinTypes.h"

class CMainFrame;
class CPluginManager;
class CQanvisApp;
class CWnd;

// What the handlers need of the program's frame beyond CMainFrame's public face.
class IQanvisFrameCallbacks {
public:
    virtual ~IQanvisFrameCallbacks() = default;
    virtual CMainFrame& GetMainFrame() = 0;
    virtual CPluginManager& GetPluginManager() = 0;
    // Raises (TRUE) or lowers the receiver-alive counter; the count after.
    virtual LONG EnableReceiverAliveWatchDog(BOOL bEnable) = 0;
    // The 15 s connection timer: the reconnect counter starts over, the timer runs (TRUE) or not.
    virtual void SetConnectionTimer(BOOL bRun) = 0;
    // The 10 s receiver-alive timer.
    virtual void SetAliveTimer(BOOL bRun) = 0;
    // Counts the stream statistics up (TRUE) or down; the 4 s timer runs while the count is above 0.
    virtual void EnableStreamStatistics(BOOL bEnable) = 0;
    virtual void SetFrameValue(int nValue) = 0;
    // Status pane 0 with no time limit: the text, or the idle text for an empty one.
    virtual void SetStatusTextFixed(LPCTSTR lpszText) = 0;
    // The status bar's progress bar only (the taskbar button is left alone).
    virtual void SetStatusProgress(BOOL bShow, int nPercent) = 0;
    virtual void SetHibernateEnabled(BOOL bEnable) = 0;
    virtual void SetTrayBusy(BOOL bBusy) = 0;
    // The forced wake-up timers on (TRUE) or off.
    virtual int SetEnsureWakupTimers(BOOL bEnsure) = 0;
};

// The live window's entry points; they start as the program's own live window
// (QanvisLiveWindowEntries). Empty entries: there is never a live window and item 4 cannot make one.
struct QanvisLiveTVEntries {
    BOOL (*create)() = nullptr;                                 // opens the live window; TRUE when it runs
    void (*kill)() = nullptr;                                   // closes it
    BOOL (*startStreaming)(CWnd* pLive, BOOL bICAM) = nullptr;  // streams the current channel
    BOOL (*stopStreaming)(CWnd* pLive) = nullptr;
    void (*enableWaitCursor)(CWnd* pLive, BOOL bOn) = nullptr;
    void (*fitPicture)(CWnd* pLive) = nullptr;  // the window fits its picture again
};
// The program's live window: CQanvisApp::CreateMiniTV, KillMiniTV and CNuvMiniTV's streaming.
AFX_EXT_CLASS QanvisLiveTVEntries QanvisLiveWindowEntries();
AFX_EXT_CLASS void QanvisSetLiveTVEntries(const QanvisLiveTVEntries& entries);
AFX_EXT_CLASS const QanvisLiveTVEntries& QanvisGetLiveTVEntries();

// lParam: a display-item record; it is freed on every path. The item's answer; 0 for unknown items.
LRESULT QanvisOnDisplayItem(IQanvisFrameCallbacks& frame, LPARAM lParam);
// Notice code 1: the plug-ins hear that the channel was switched (1); others answer 0.
LRESULT QanvisOnPluginNotify(IQanvisFrameCallbacks& frame, WPARAM nCode);
// A level: the block rebuilt and broadcast at it; 0: the plug-ins' power-state action. 1.
LRESULT QanvisOnPowerStateChanged(IQanvisFrameCallbacks& frame, WPARAM nLevel);
// A plug-in changed settings: reload, re-detect the receiver for a changed box type, broadcast.
LRESULT QanvisOnReloadParams(IQanvisFrameCallbacks& frame, WPARAM nLevel, LPARAM bFlag);
// A stored record plan that a plug-in found unreadable was set aside: the user hears of each such
// value once, in a box that does not hold the program up. TRUE when there was one.
BOOL QanvisTellSetAsidePlans(CQanvisApp& app);
// Every permanent child window refreshes its command states. 0.
LRESULT QanvisOnUpdateCmdUI(IQanvisFrameCallbacks& frame);
// Pumps the frame's messages for the milliseconds, then once more for all windows. 0.
LRESULT QanvisOnUpdateGUI(IQanvisFrameCallbacks& frame, WPARAM nMilliseconds);
// The notice that a command was cancelled while the receiver is busy. 0.
LRESULT QanvisOnShowAbortActionMessage(IQanvisFrameCallbacks& frame);
// The application's receiver time becomes the frame's and is shown. 1; 0 without the program.
LRESULT QanvisOnCallbackSetTime(IQanvisFrameCallbacks& frame);
