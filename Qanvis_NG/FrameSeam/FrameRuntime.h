// CQanvisFrameRuntime: the main window's running behaviour on the application's side: the
// keep-awake state and the sleep refusal, the receiver-alive watchdog and the reconnection after the
// receiver was lost, the PC's suspend and resume (logind), the receiver's reboot wait, the
// installer's request to close, the end of the login, time changes and the tray tooltip. The
// program's frame (CQanvisMainFrame) derives from it.
#pragma once

#include <memory>

#include "CString.h"
#include "HibernateShutdown.h"
#include "LogindInhibitor.h"
#include "MainFrame.h"
#include "MainFrameSeam.h"
#include "QanvisRecording.h"
#include "ReferenceCount.h"

class CDlgReboot;
class CQanvisApp;
class CScreenSaverDisable;
class QSocketNotifier;

class CQanvisFrameRuntime : public CMainFrame, public IQanvisMainFrame {
public:
    // Windows' power events, as the frame's power handler takes them (logind's signals are mapped
    // onto them).
    enum : UINT {
        PBT_APMQUERYSUSPEND = 0,
        PBT_APMQUERYSTANDBY = 1,
        PBT_APMQUERYSUSPENDFAILED = 2,
        PBT_APMQUERYSTANDBYFAILED = 3,
        PBT_APMSUSPEND = 4,
        PBT_APMSTANDBY = 5,
        PBT_APMRESUMECRITICAL = 6,
        PBT_APMRESUMESUSPEND = 7,
        PBT_APMRESUMESTANDBY = 8,
        PBT_APMRESUMEAUTOMATIC = 18,
    };
    static constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;

    CQanvisFrameRuntime();
    ~CQanvisFrameRuntime() override;

    // The frame's own, not the seam's (the program's frame forwards the seam to them).
    using CMainFrame::IsReceiverBooting;
    using CMainFrame::SetOfflineIcons;
    using CMainFrame::SetStatusChannel;
    using CMainFrame::SetStatusReceiver;
    using CMainFrame::SetStatusReceiverTime;
    using CMainFrame::SetStatusText;
    using CMainFrame::ShowReceiverOffline;

    // --- IQanvisMainFrame: the watchdog, timers and power state ---
    LONG EnableReceiverAliveWatchDog(BOOL bEnable) override;
    void StartConnectionTimer() override;
    void StartReceiverAliveTimer() override { StartAliveTimer(); }
    void KillReceiverAliveTimer() override { KillAliveTimer(); }
    BOOL IsReceiverRebooting() override { return IsReceiverBooting(); }
    BOOL IsHibernateAvail() override { return m_Hibernate.IsHibernateAvail(); }
    BOOL WaitWhileBoxIsRebooting() override;
    BOOL IsWaitingForReceiver() override { return m_bWaitingForReceiver; }
    void UpdatePowerRequests() override;
    void OnEndSession(BOOL bEnding) override;

    BOOL IsReceiverAliveWatchDogEnabled();
    void StartAliveTimer();
    void KillAliveTimer();
    void KillConnectionTimer();
    // Display items 19 and 34: the reconnect counter starts over and the 15 s connection timer runs
    // (TRUE) or stops; the 10 s receiver-alive timer runs or stops.
    void SetConnectionTimer(BOOL bRun);
    void SetAliveTimer(BOOL bRun);
    UINT_PTR GetAliveTimerId() const { return m_nAliveTimer; }
    UINT_PTR GetConnectionTimerId() const { return m_nConnectionTimer; }
    // 1: the forced wake-up timers follow the wish.
    int SetEnsureWakupTimers(BOOL bEnsure);

    // --- power ---
    // Follows logind (suspend and resume); FALSE without a system bus (the feature is off).
    BOOL StartPowerEvents();
    LRESULT OnPowerBroadcast(WPARAM nEvent, LPARAM lData);
    // The resume sequence: 1 when it ran, -1 when a wait was broken off, 0 when already running.
    LRESULT OnPowerupToResume(WPARAM wParam, LPARAM lParam);
    void EnterSuspendState(int nKind, BOOL bForce);
    // The session is ending: FALSE while a recording runs, is prepared or is pending.
    BOOL OnQueryEndSession();
    CHibernateShutdown& GetHibernate() { return m_Hibernate; }
    // The system clock was set: the plug-ins are told, once per change under way.
    void OnTimeChange();

    // --- state the tests read ---
    LONG GetWatchDogCount() const { return m_AliveWatchDog.GetCount(); }
    int GetAliveFailures() const { return m_nAliveFailures; }
    int GetReconnectCount() const { return m_nReconnectCount; }
    BOOL IsResumePending() const { return m_bResumePending; }
    BOOL IsSuspending() const { return m_bSuspending; }
    int GetResumeCount() const { return m_nResumeCount; }
    BOOL IsKeepAwakeHeld() const { return m_KeepAwake.IsHeld(); }
    BOOL IsSleepRefused() const { return m_SleepRefusal.IsHeld(); }
    CDlgReboot* GetRebootPopup() const { return m_pRebootPopup; }
    const CString& GetKeptChannelID() const { return m_strKeptChannelID; }
    const CString& GetKeptBouquetID() const { return m_strKeptBouquetID; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg LRESULT OnPowerBroadcastMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPowerupResume(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCallbackShutdown(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShtDown2(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCallbackReboot(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPopupWindowClosed(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnInstallerShutdown(WPARAM wParam, LPARAM lParam);
    afx_msg void OnViewTV();
    afx_msg void OnViewRadio();
    afx_msg void OnUpdateViewTV(CCmdUI* pCmdUI);
    afx_msg void OnUpdateViewRadio(CCmdUI* pCmdUI);
    // The receiver's display mode (0 TV, 1 radio): the receiver, the plug-ins and the settings.
    void ChangeDisplayMode(int nMode);
    // No recording pending or being prepared, no reboot, and no recording on an SD receiver.
    BOOL IsDisplayModeChangeAllowed();

    CString GetTrayToolTip() override;
    void PostNcDestroy() override;

    // Held by every handler that pumps messages: a window destroyed meanwhile (the program ended
    // inside the pump) is deleted only once the last such handler has returned. Gone(): the handler
    // must return without touching the frame any more.
    class PumpScope {
    public:
        explicit PumpScope(CQanvisFrameRuntime* pFrame) : m_pFrame(pFrame) { m_pFrame->m_PumpDepth.AddRef(); }
        ~PumpScope()
        {
            if (m_pFrame->m_PumpDepth.Release() == 0 && m_pFrame->m_bDeleteWhenUnwound) delete m_pFrame;
        }
        BOOL Gone() const { return m_pFrame->m_bDeleteWhenUnwound || !m_pFrame->GetSafeHwnd(); }
        PumpScope(const PumpScope&) = delete;
        PumpScope& operator=(const PumpScope&) = delete;

    private:
        CQanvisFrameRuntime* m_pFrame;
    };

    void OnKeepAwakeTick();
    void OnAliveTick();
    void OnConnectionTick();
    void StartTimeChangeWatch();
    // The receiver counts as lost: the watchdog is counted down, once until it is counted up again.
    void HoldWatchDogOff();
    void ReleaseWatchDogHold();
    // Messages pumped for the time (scaled for tests); FALSE when the wait was broken off.
    BOOL PumpFor(DWORD dwMilliseconds);
    void BroadcastBaseParam(WORD wLevel, BOOL bFlag);
    // The live window streams / is open; closes a streaming live window.
    static BOOL IsLiveTVStreaming(CQanvisApp* pApp);
    static BOOL IsLiveWindowOpen(CQanvisApp* pApp);
    static void CloseLiveWindow(CQanvisApp* pApp);

    CReferenceCount m_AliveWatchDog;
    CReferenceCount m_PumpDepth;
    BOOL m_bDeleteWhenUnwound = FALSE;
    BOOL m_bTimeChangeRunning = FALSE;
    BOOL m_bTimeChangeAgain = FALSE;
    BOOL m_bAliveCheckRunning = FALSE;
    BOOL m_bReconnectRunning = FALSE;
    CReferenceCount m_PowerupResumeRunning;
    CReferenceCount m_PowerupToResumeRunning;
    int m_nAliveFailures = 0;
    int m_nReconnectCount = 0;
    int m_nResumeCount = 0;
    BOOL m_bWatchDogHeldOff = FALSE;
    BOOL m_bResumePending = FALSE;
    BOOL m_bWaitingForReceiver = FALSE;
    BOOL m_bSuspending = FALSE;
    CDlgReboot* m_pRebootPopup = nullptr;
    CString m_strKeptChannelID;
    CString m_strKeptBouquetID;

    CHibernateShutdown m_Hibernate;
    CLogindInhibitor m_KeepAwake;
    CLogindInhibitor m_SleepRefusal;
    std::unique_ptr<CScreenSaverDisable> m_pScreenSaver;
    std::unique_ptr<CShutdownBlockReason> m_pEndSessionBlock;
    int m_nTimeFd = -1;
    QSocketNotifier* m_pTimeNotifier = nullptr;
};
