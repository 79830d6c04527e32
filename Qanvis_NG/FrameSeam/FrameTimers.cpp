// The main window's timers on the application's side: keep-awake (8123), the receiver-alive check
// (10 s) and the reconnection (15 s); the watchdog counter; time changes; the end of the login.
#if __has_include("MainFrameSeam.h") && __has_include("PluginManager.h") && __has_include("NuvMultiView.h")

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Channel.h"
#include "DlgReboot.h"
#include "FrameRuntime.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "NuvMultiView.h"
#include "NuvPluginView.h"
#include "OleDateTime.h"
#include "PluginManager.h"
#include "PoolThread.h"
#include "Qanvis.h"
#include "QanvisGuards.h"
#include "QanvisMessages.h"
#include "ScreenSaverInhibit.h"
#include "Trace.h"

namespace {
constexpr UINT_PTR kNoTimer = static_cast<UINT_PTR>(-1);

// The lock is held exactly while asked for.
void Hold(CLogindInhibitor& lock, BOOL bHold)
{
    if (bHold) lock.Acquire();
    else lock.Release();
}
}  // namespace

// ---- the watchdog counter and the two receiver timers -------------------------------------------

LONG CQanvisFrameRuntime::EnableReceiverAliveWatchDog(BOOL bEnable)
{
    const LONG n = bEnable ? m_AliveWatchDog.AddRef() : m_AliveWatchDog.Release();
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::EnableReceiverAliveWatchDog: Counter = %d", n);
    return n;
}

BOOL CQanvisFrameRuntime::IsReceiverAliveWatchDogEnabled()
{
    const BOOL on = m_AliveWatchDog.GetCount() > 0;
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::IsReceiverAliveWatchDogEnabled: %s", on ? u"TRUE" : u"FALSE");
    return on;
}

void CQanvisFrameRuntime::HoldWatchDogOff()
{
    if (m_bWatchDogHeldOff) return;
    m_bWatchDogHeldOff = TRUE;
    EnableReceiverAliveWatchDog(FALSE);
}

void CQanvisFrameRuntime::ReleaseWatchDogHold()
{
    if (!m_bWatchDogHeldOff) return;
    m_bWatchDogHeldOff = FALSE;
    EnableReceiverAliveWatchDog(TRUE);
}

void CQanvisFrameRuntime::StartAliveTimer()
{
    StopTimer(m_nAliveTimer);
    m_nAliveTimer = StartTimer(TIMER_RECEIVER_ALIVE, 10000);
}

void CQanvisFrameRuntime::KillAliveTimer() { StopTimer(m_nAliveTimer); }

void CQanvisFrameRuntime::StartConnectionTimer()
{
    // After the window is gone nobody waits for the receiver any more.
    if (m_bFrameDestroyed) return;
    StopTimer(m_nConnectionTimer);
    m_nConnectionTimer = StartTimer(TIMER_RECONNECTION, 15000);
}

void CQanvisFrameRuntime::KillConnectionTimer() { StopTimer(m_nConnectionTimer); }

void CQanvisFrameRuntime::SetConnectionTimer(BOOL bRun)
{
    m_nReconnectCount = 0;
    if (bRun) StartConnectionTimer();
    else KillConnectionTimer();
}

void CQanvisFrameRuntime::SetAliveTimer(BOOL bRun)
{
    if (bRun) StartAliveTimer();
    else KillAliveTimer();
}

int CQanvisFrameRuntime::SetEnsureWakupTimers(BOOL bEnsure)
{
    m_Hibernate.ResetForceWakeTimersEnabled();
    if (bEnsure) {
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::SetEnsureWakupTimers set...");
        m_Hibernate.ForceWakeTimersEnabled();
    } else {
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::SetEnsureWakupTimers not set...");
    }
    return 1;
}

void CQanvisFrameRuntime::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == TIMER_KEEP_AWAKE) {
        OnKeepAwakeTick();
        return;
    }
    if (nIDEvent != kNoTimer && nIDEvent == m_nAliveTimer) {
        OnAliveTick();
        return;
    }
    if (nIDEvent != kNoTimer && nIDEvent == m_nConnectionTimer) {
        OnConnectionTick();
        return;
    }
    // A check's timer that was stopped off the UI thread, which cannot end a UI-thread timer: it
    // ends here, at its first tick.
    if (nIDEvent == TIMER_RECEIVER_ALIVE || nIDEvent == TIMER_RECONNECTION) {
        UINT_PTR stray = nIDEvent;
        StopTimer(stray);
        return;
    }
    CMainFrame::OnTimer(nIDEvent);
}

// ---- keep-awake --------------------------------------------------------------------------------

BOOL CQanvisFrameRuntime::IsLiveWindowOpen(CQanvisApp* pApp) { return pApp && pApp->IsMiniTVOpen(); }

BOOL CQanvisFrameRuntime::IsLiveTVStreaming(CQanvisApp* pApp) { return pApp && pApp->IsMiniTVStreaming(); }

void CQanvisFrameRuntime::CloseLiveWindow(CQanvisApp* pApp)
{
    if (IsLiveTVStreaming(pApp)) pApp->KillMiniTV();
}

void CQanvisFrameRuntime::UpdatePowerRequests()
{
    CQanvisApp* app = QanvisApp();
    const BOOL live = app && IsLiveTVStreaming(app);
    const BOOL recording = app && (app->m_bRecording || app->m_bRecordingPreparing || app->m_bRecordingPending);
    // The PC stays awake while live TV streams or a recording runs, is prepared or is pending, and
    // refuses to sleep for the recording.
    Hold(m_KeepAwake, live || recording);
    Hold(m_SleepRefusal, recording);
    // The end of the session waits for the recording too; the lock names it, and a new name takes a
    // new lock. A running recording holds its own shutdown block, which this one gives way to.
    if (recording && !app->IsShutdownBlocked()) {
        const CString reason =
            CQanvisApp::EndSessionReason(app->m_bRecordingPending ? app->m_strPendingTitle : CString());
        if (!m_pEndSessionBlock || m_pEndSessionBlock->GetReason() != reason)
            m_pEndSessionBlock = std::make_unique<CShutdownBlockReason>(GetSafeHwnd(), reason);
    } else {
        m_pEndSessionBlock.reset();
    }
    if (live && !m_pScreenSaver) {
        m_pScreenSaver = std::make_unique<CScreenSaverDisable>();
        m_pScreenSaver->Inhibit(CQanvisApp::szProductKey, u"Live TV");
    }
    else if (!live) m_pScreenSaver.reset();
}

void CQanvisFrameRuntime::OnKeepAwakeTick() { UpdatePowerRequests(); }

// ---- the receiver-alive check (10 s) -------------------------------------------------------------

void CQanvisFrameRuntime::OnAliveTick()
{
    CQanvisApp* app = QanvisApp();
    const BOOL enabled = IsReceiverAliveWatchDogEnabled();
    if (!app || !enabled || IsReceiverBooting() || !app->m_bReceiverConnected) return;
    // The check pumps messages: a tick arriving meanwhile is not a second check.
    if (m_bAliveCheckRunning) return;
    PumpScope scope(this);
    m_bAliveCheckRunning = TRUE;
    CQanvisNGNetwork network(app);
    const DWORD receive = app->GetReceiveDefaultTimeout(0);
    DWORD connect = app->GetConnectDefaultTimeout(0);
    if (IsLiveTVStreaming(app) || IsLiveWindowOpen(app) || app->m_bRecording || app->m_bRecordingPreparing)
        connect *= 4;
    if (CNHttpReader::ShouldAppQuit()) {
        m_bAliveCheckRunning = FALSE;
        return;
    }
    BOOL alive = FALSE;
    {
        auto reader = app->MakeReader(connect, receive);
        CTRACE(CTRACE_LEVEL_STATISTICS,
               u"CMainFrame::OnTimer:: Checking current receiver state, connection timeout is %d, receive tiemout is "
               u"%d...",
               connect, receive);
        alive = app->m_bReceiverConnected && reader->IsReceiverAvailible();
    }
    if (scope.Gone()) return;
    m_bAliveCheckRunning = FALSE;
    if (alive) CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnTimer: Receiver ist still alive...");
    else
        CTRACE(CTRACE_LEVEL_WARNING,
               u"CMainFrame::OnTimer: Can't connect Receiver - retry Connection timeout is now %ul...", connect);
    if (CNHttpReader::ShouldAppQuit() || app->m_bQuitting) return;
    // Only failures in a row count: single time-outs spread over hours do not cut a recording.
    if (alive) {
        m_nAliveFailures = 0;
        return;
    }
    if (++m_nAliveFailures <= 2) return;
    m_nAliveFailures = 0;
    // The receiver is gone.
    HoldWatchDogOff();
    CTRACE(CTRACE_LEVEL_WARNING, u"CMainFrame::OnTimer: Holla, can't connect receiver ip...");
    CloseLiveWindow(app);
    // Nobody asked for this stop: the recording is cut short, as when its grabber ends by itself,
    // so it is not finished as a success.
    const BOOL wasRecording = app->m_bRecording;
    if (wasRecording) {
        // The plug-ins' stop handling knows the receiver is gone: it tells the user without
        // waiting on the receiver.
        app->m_bReceiverConnected = FALSE;
        BroadcastBaseParam(SETBASEPARAM_LEVEL_ONLY, FALSE);
        SendMessage(WM_PLUGIN_STOP_RECORD, static_cast<WPARAM>(RecordingStopEndedByItself), 0);
    }
    if (scope.Gone()) return;
    // Without a stop handler taking it, the host stops the recording itself.
    if (app->m_bRecording) app->StopRecording(RecordingStopEndedByItself);
    // Told as a stream that ended by itself: a box that stays until it is read.
    if (wasRecording) app->ShowRecordingNotice(CQanvisApp::IDS_RECORDING_RECEIVER_LOST);
    CNHttpReader::Reset();
    CTRACE(CTRACE_LEVEL_FAILURE, u"CMainFrame::OnTimer: Holla, can't connect receiver ip ...");
    CTRACE(CTRACE_LEVEL_STATISTICS, u"CMainFrame::OnTimer: No Box available, starting Reboot - Watcher ...");
    GetPluginManager().SavePluginContent(FALSE);
    app->m_bReceiverConnected = FALSE;
    app->m_bSubChannelsExist = FALSE;
    BroadcastBaseParam(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND, FALSE);
    m_nReconnectCount = 0;
    CNHttpReader::Reset();
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnTimer Box is not alive, waiting for reconnection...");
    if (!app->m_bMainWndDestroyed) StartConnectionTimer();
    m_bAnimationPhase = FALSE;
    ShowReceiverOffline(TRUE);
}

// ---- the reconnection (15 s) ---------------------------------------------------------------------

void CQanvisFrameRuntime::OnConnectionTick()
{
    CQanvisApp* app = QanvisApp();
    if (!app || app->m_bQuitting) return;
    if (m_bReconnectRunning) return;
    PumpScope scope(this);
    m_bReconnectRunning = TRUE;
    CQanvisNGNetwork network(app);
    // The receiver clock pane is left to the receiver clock: the PC's time is not the receiver's.
    if (app->CheckReceiverConnection(FALSE) != 1) {
        if (scope.Gone()) return;
        m_bReconnectRunning = FALSE;
        m_nReconnectCount = 0;
        CPoolThread::ModulePumpThreadOnIdle(nullptr, TRUE, -1, static_cast<DWORD>(-1));
        return;
    }
    if (scope.Gone()) return;
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    // Four answers in a row (about a minute) before the receiver counts as back.
    if (++m_nReconnectCount <= 3) {
        m_bReconnectRunning = FALSE;
        return;
    }
    SendIdleUpdateCmdUI();
    m_nReconnectCount = 0;
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnTimer Box is alive, resetting all plug ins...");
    CQanvisNGWaitCursor wait(static_cast<CWnd*>(this));
    auto reader = app->MakeReader(app->GetConnectDefaultTimeout(type), app->GetReceiveDefaultTimeout(type));
    _ReceiverDispalyMode mode = DisplayModeUnknown;
    COleDateTime time;
    const BOOL modeRead = reader->GetReceiverMode(mode);
    const BOOL timeRead = !scope.Gone() && modeRead && mode != DisplayModeUnknown && reader->GetTime(time);
    if (scope.Gone()) return;
    if (!modeRead || !timeRead || mode == DisplayModeUnknown) {
        m_nReconnectCount = 0;
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnTimer: Failed to get time after reboot ...");
        m_bReconnectRunning = FALSE;
        return;
    }
    app->m_ReceiverSettings.SetReceiverMode(mode);
    app->StoreReceiverTime(time.m_dt);
    app->SetReceiverConnected(TRUE);
    CString name, id;
    if (app->GetCurrentChannelNameAndID(name, id)) SetStatusChannel(name);
    SetStatusReceiver(app->m_strBoxTypeName);
    if (app->RetrieveChannelSoundOptions() && !m_strKeptBouquetID.IsEmpty() && !m_strKeptChannelID.IsEmpty() &&
        !scope.Gone()) {
        CChannel channel(m_strKeptBouquetID, m_strKeptChannelID, u"", u"", COleDateTime(0.0), 0, 0, 0);
        if (!reader->SetChannel(&channel, app->m_ReceiverSettings.GetChannelSwitchWaitTime()))
            CTRACE(CTRACE_LEVEL_FAILURE, u"CMainFrame::OnTimer: Failed to set channel %s after reboot ....",
                   static_cast<LPCTSTR>(m_strKeptChannelID));
    }
    if (scope.Gone()) return;
    reader->DisConnect();
    reader.reset();
    OnPowerupToResume(1, 0);
    if (scope.Gone()) return;
    if (app->GetCurrentChannelNameAndID(name, id) && !name.IsEmpty() && app->m_pMainWnd == this) {
        app->SyncReceiverCurrentChannel();
        if (scope.Gone()) return;
        if (app->m_ReceiverSettings.GetReceiverMode() == DisplayModeRadio) app->m_strRadioChannelName = name;
        else app->m_strTVChannelName = name;
        app->ShowCurrentChannel();
    }
    if (IsWindow(m_hWnd)) {
        m_bAnimationPhase = FALSE;
        ShowReceiverOffline(FALSE);
    }
    SetStatusText(nullptr);
    SetReceiverBooting(FALSE);
    KillConnectionTimer();
    if (m_pRebootPopup) {
        m_pRebootPopup->CloseWindow();
        m_pRebootPopup = nullptr;
    }
    CTRACE(CTRACE_LEVEL_WARNING, u"CMainFrame::OnTimer: connect to receiver is now working...");
    ReleaseWatchDogHold();
    m_bReconnectRunning = FALSE;
}

// ---- time changes ------------------------------------------------------------------------------

void CQanvisFrameRuntime::StartTimeChangeWatch()
{
    // A timer armed far in the future that the kernel cancels whenever the clock is set.
    m_nTimeFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_nTimeFd < 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CMainFrame: time changes are not followed (no timerfd)...");
        return;
    }
    const auto arm = [fd = m_nTimeFd] {
        itimerspec spec{};
        spec.it_value.tv_sec = INT32_MAX;
        return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
    };
    if (!arm()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CMainFrame: time changes are not followed (timerfd)...");
        close(m_nTimeFd);
        m_nTimeFd = -1;
        return;
    }
    m_pTimeNotifier = new QSocketNotifier(m_nTimeFd, QSocketNotifier::Read);
    QObject::connect(m_pTimeNotifier, &QSocketNotifier::activated, [this, arm] {
        uint64_t expirations = 0;
        const ssize_t n = read(m_nTimeFd, &expirations, sizeof expirations);
        const bool changed = n < 0 && errno == ECANCELED;
        arm();
        if (changed) OnTimeChange();
    });
}

void CQanvisFrameRuntime::OnTimeChange()
{
    CQanvisApp* app = QanvisApp();
    if (!app || app->m_bQuitting) return;
    // The plug-ins ask the receiver its time and pump messages meanwhile: a change seen then is
    // handled once after the one under way, never inside it, ...
    if (m_bTimeChangeRunning) {
        m_bTimeChangeAgain = TRUE;
        return;
    }
    PumpScope scope(this);
    // ... and an exit meanwhile waits for the plug-ins to return before it releases them.
    CQanvisNGAppCloseLocker closeLock(app);
    m_bTimeChangeRunning = TRUE;
    do {
        m_bTimeChangeAgain = FALSE;
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnTimeChange: the system time was set...");
        CNHttpReader::ResetTimeCache();
        GetPluginManager().Execute(TimeChanded);
        if (scope.Gone()) return;
    } while (m_bTimeChangeAgain && !app->m_bQuitting);
    m_bTimeChangeRunning = FALSE;
}

// ---- the end of the login ----------------------------------------------------------------------

BOOL CQanvisFrameRuntime::OnQueryEndSession()
{
    CQanvisApp* app = QanvisApp();
    if (!app) return TRUE;
    return !(app->m_bRecording || app->m_bRecordingPreparing || app->m_bRecordingPending);
}

void CQanvisFrameRuntime::OnEndSession(BOOL bEnding)
{
    CQanvisApp* app = QanvisApp();
    if (app) {
        app->SaveState(nullptr, nullptr);
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnEndSession: Saving Windows positions....");
        app->SaveAllSettings();
    }
    GetPluginManager().SavePluginContent(FALSE);
    // A log-off that was called off keeps the plug-ins.
    if (bEnding) GetPluginManager().BeforeRelease();
}

#endif
