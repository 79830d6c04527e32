// The main window and the PC's power: logind's sleep and wake-up as the frame's power events, the
// resume sequence, the suspend on a plug-in's request.
#if __has_include("MainFrameSeam.h") && __has_include("PluginManager.h") && __has_include("NuvMultiView.h")

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <unistd.h>

#include "BGMessageBox.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "DlgReboot.h"
#include "FenestroModule.h"
#include "FrameRuntime.h"
#include "InstanceChecker.h"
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
#include "UiThread.h"

#ifndef WM_POWERBROADCAST
// The value the Windows headers give this message, supplied only when no included header has
// defined it.
#define WM_POWERBROADCAST 0x0218
#endif

namespace {
// The holder name both inhibitor locks are taken under; logind shows it next to the lock's reason.
constexpr LPCTSTR kWho = u"QanvisNG HD";

// Counts a running sequence for as long as it lives.
class RunningMark {
public:
    // The count goes up here and down again in the destructor, so the many early returns of the
    // resume sequences cannot leave it raised and turn away later resumes.
    explicit RunningMark(CReferenceCount& count) : m_count(count) { m_count.AddRef(); }
    ~RunningMark() { m_count.Release(); }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    // Refers into the frame, so a mark has to end before the frame does. The sequences declare it
    // after their PumpScope, and locals end in reverse order: the count drops first, and only then
    // can the scope unwind.
    CReferenceCount& m_count;
};

// Local wall-clock time for the trace lines, zero-padded: five past seven and nine seconds gives
// 07:05:09.
CString TimeOfDay()
{
    const COleDateTime now = COleDateTime::GetCurrentTime();
    CString text;
    text.Format(u"%02d:%02d:%02d", now.GetHour(), now.GetMinute(), now.GetSecond());
    return text;
}
}  // namespace

// Messages without an entry here go on to CMainFrame's map. Two entries close a loop inside this
// class: OnPowerBroadcast posts QANVISNG_WM_POWERUP_RESUME, and the save question opened by
// OnCallbackShutdown reports its answer through QANVSNG_WM_OnShtDown2.
BEGIN_MESSAGE_MAP(CQanvisFrameRuntime, CMainFrame)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_MESSAGE(WM_POWERBROADCAST, OnPowerBroadcastMessage)
ON_REGISTERED_MESSAGE(QANVISNG_WM_POWERUP_RESUME, OnPowerupResume)
ON_REGISTERED_MESSAGE(WM_CALLBACK_SHUTDOWN, OnCallbackShutdown)
ON_REGISTERED_MESSAGE(QANVSNG_WM_OnShtDown2, OnShtDown2)
ON_REGISTERED_MESSAGE(QANVISNG_WM_CALLBACK_REBOOT, OnCallbackReboot)
ON_REGISTERED_MESSAGE(BG_POPUPWINDOW_CLOSED, OnPopupWindowClosed)
ON_REGISTERED_MESSAGE(QANVSNG_INSTALLER_SHUTDOWN, OnInstallerShutdown)
ON_COMMAND(CMainFrame::ID_VIEW_TV, OnViewTV)
ON_COMMAND(CMainFrame::ID_VIEW_RADIO, OnViewRadio)
ON_UPDATE_COMMAND_UI(CMainFrame::ID_VIEW_TV, OnUpdateViewTV)
ON_UPDATE_COMMAND_UI(CMainFrame::ID_VIEW_RADIO, OnUpdateViewRadio)
END_MESSAGE_MAP()

CQanvisFrameRuntime::CQanvisFrameRuntime()
    : m_KeepAwake(u"idle:sleep", kWho, u"Live TV or a recording", u"block"),
      m_SleepRefusal(u"sleep", kWho, u"Record still running.", u"block")
{
}

CQanvisFrameRuntime::~CQanvisFrameRuntime()
{
    // The notifier goes before the descriptor it watches; closed first, the descriptor would still
    // be polled and its number could be handed to another file. The notifier was made without a
    // parent, so nothing in Qt deletes it. Both may be unset when StartTimeChangeWatch failed:
    // deleting null does nothing, and a negative descriptor is skipped.
    delete m_pTimeNotifier;
    if (m_nTimeFd >= 0) close(m_nTimeFd);
}

int CQanvisFrameRuntime::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    // The base class runs first because the steps below need the window: StartPowerEvents copies
    // m_hWnd and the session handler takes the handle and the widget. -1 makes the creation fail,
    // and nothing below has been started by then.
    if (CMainFrame::OnCreate(lpCreateStruct) == -1) return -1;
    CQanvisApp* app = QanvisApp();
    SetEnsureWakupTimers(app && app->m_HibernateSettings.IsEnsureWakeupTimer());
    StartPowerEvents();
    StartTimeChangeWatch();
    // The receiver clock arrives every second and only shows the time: no command-state pass.
    AfxExcludeFromIdle(QANVSNG_WM_CALLBACK_SET_TIME);
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session manager asks before the log-out: a recording pending or running says no.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The handler keeps the handle, not the frame pointer, and looks the frame up again at
        // each request. A handle that no longer leads to a frame of this class makes it return
        // without objecting.
        const HWND self = GetSafeHwnd();
        // With the widget as context object, Qt drops the connection when the widget is destroyed.
        QObject::connect(gui, &QGuiApplication::commitDataRequest, GetWidget(), [self](QSessionManager& manager) {
            auto* frame = dynamic_cast<CQanvisFrameRuntime*>(CWnd::FromHandle(self));
            // OnQueryEndSession returns TRUE when no recording runs, is prepared or is pending;
            // the log-out then goes ahead untouched.
            if (!frame || frame->OnQueryEndSession()) return;
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnQueryEndSession: a recording holds the session...");
            // The session manager has to grant interaction before the log-out is cancelled;
            // release() hands the permission back so that other applications get their turn. When
            // it is refused, the log-out is not cancelled here.
            if (manager.allowsInteraction()) {
                manager.cancel();
                manager.release();
            }
        });
    }
#endif
    return 0;
}

void CQanvisFrameRuntime::OnDestroy()
{
    // Both callbacks capture this frame, so they are taken out before anything else is torn down.
    // A sleep or wake-up signalled from here on finds no handler.
    m_Hibernate.GetSession().OnPrepareSuspend = nullptr;
    m_Hibernate.GetSession().OnResume = nullptr;
    KillAliveTimer();
    KillConnectionTimer();
    m_KeepAwake.Release();
    m_SleepRefusal.Release();
    // The blocks and locks are dropped here and not left to the destructor, because PostNcDestroy
    // may keep the frame object alive for some time after its window is gone.
    m_pEndSessionBlock.reset();
    m_pScreenSaver.reset();
    m_Hibernate.ResetForceWakeTimersEnabled();
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::SetEnsureWakupTimers not set...");
    CMainFrame::OnDestroy();
}

void CQanvisFrameRuntime::PostNcDestroy()
{
    // A handler still pumping messages deletes the frame when it returns.
    if (m_PumpDepth.GetCount() > 0) {
        // The base call, which would end the object, is skipped while m_PumpDepth is above zero: a
        // handler further up the stack still uses the members. That handler sees the loss through
        // its PumpScope, which is why the sequences test scope.Gone() after each step that may
        // pump.
        m_bDeleteWhenUnwound = TRUE;
        // The application must stop pointing at a frame without a window, even though the object
        // itself lives a little longer.
        if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
        return;
    }
    CMainFrame::PostNcDestroy();
}

BOOL CQanvisFrameRuntime::PumpFor(DWORD dwMilliseconds)
{
    // Waits while messages go on being handled, so timers, power events and even the destruction
    // of this window can happen inside the call. Callers must treat everything they read before it
    // as possibly changed.
    MSG msg{};
    const BOOL ok = CPoolThread::WaitPumpMessage(&msg, Scaled(dwMilliseconds), m_hWnd) == 1;
    CQanvisApp* app = QanvisApp();
    // TRUE needs a wait that ended with 1, a frame not marked for deletion, a window and an
    // application that is not quitting. FALSE therefore does not prove that the frame is gone;
    // EnterSuspendState asks its scope as well for that reason.
    return ok && !m_bDeleteWhenUnwound && GetSafeHwnd() && !(app && app->m_bQuitting);
}

void CQanvisFrameRuntime::BroadcastBaseParam(WORD wLevel, BOOL bFlag)
{
    // The parameters are built anew for each broadcast. Without an application object nothing is
    // sent.
    if (CQanvisApp* app = QanvisApp()) GetPluginManager().SetBaseParam(app->BuildBaseParam(), wLevel, bFlag);
}

// ---- logind ------------------------------------------------------------------------------------

BOOL CQanvisFrameRuntime::StartPowerEvents()
{
    // The session object belongs to m_Hibernate and keeps these callbacks until OnDestroy clears
    // them. They are set before Start() so that the first signal already finds them.
    CLogindSession& session = m_Hibernate.GetSession();
    const HWND hWnd = m_hWnd;
    // logind asks before the PC sleeps; a sleep that the recording lock did not stop is accepted.
    session.OnPrepareSuspend = [this, hWnd] {
        // One logind notice stands for two Windows events. The query's answer is not used at this
        // point, but the query still switches the icons to offline when no recording objects; the
        // suspend event then does the real shutting down.
        if (!IsWindow(hWnd)) return;
        OnPowerBroadcast(PBT_APMQUERYSUSPEND, 0);
        OnPowerBroadcast(PBT_APMSUSPEND, 0);
    };
    session.OnResume = [this, hWnd] {
        if (IsWindow(hWnd)) OnPowerBroadcast(PBT_APMRESUMEAUTOMATIC, 0);
    };
    return session.Start();
}

// ---- the power events ----------------------------------------------------------------------------

LRESULT CQanvisFrameRuntime::OnPowerBroadcastMessage(WPARAM wParam, LPARAM lParam)
{
    return OnPowerBroadcast(wParam, lParam);
}

// Turns power events into the frame's state. A query only answers, a suspend shuts the receiver
// side down and sets m_bResumePending, and a resume event posts the resume sequence if that flag
// is set. The application may be null here, so its uses in the cases are guarded.
LRESULT CQanvisFrameRuntime::OnPowerBroadcast(WPARAM nEvent, LPARAM)
{
    CQanvisApp* app = QanvisApp();
    CQanvisNGLockCmdUI lockCmdUI(app);
    CReceiverAliveWatchDog watch(m_hWnd);
    switch (nEvent) {
    case PBT_APMQUERYSUSPEND:
    case PBT_APMQUERYSTANDBY: {
        const struct {
            BOOL on;
            LPCTSTR text;
        } refusals[] = {
            {app && app->m_bRecording,
             u"CMainFrame::OnPowerBroadcast: PBT_APMQUERYSUSPEND or PBT_APMQUERYSTANDBY called, but a recording event "
             u"is "
             u"signaled ->sending BROADCAST_QUERY_DENY"},
            {app && app->m_bRecordingPreparing,
             u"CMainFrame::OnPowerBroadcast: PBT_APMQUERYSUSPEND or PBT_APMQUERYSTANDBY called, but a recording  "
             u"preparing event is signaled ->sending BROADCAST_QUERY_DENY"},
            {app && app->m_bRecordingPending,
             u"CMainFrame::OnPowerBroadcast: PBT_APMQUERYSUSPEND or PBT_APMQUERYSTANDBY called, but a recording is "
             u"pending event issignaled ->sending BROADCAST_QUERY_DENY"},
        };
        // The first reason that applies is logged and ends the query: with a recording both
        // running and pending, only the running one is named.
        for (const auto& r : refusals) {
            if (!r.on) continue;
            CLOG(CLOG_LEVEL_INFO, u"MainFrame", __LINE__, u"%s", r.text);
            CTRACE(CTRACE_LEVEL_PROGRESS, u"%s", r.text);
            return BROADCAST_QUERY_DENY;
        }
        const LPCTSTR accepted =
            u"CMainFrame::OnPowerBroadcast: PBT_APMQUERYSUSPEND or PBT_APMQUERYSTANDBY called and accepted...";
        CLOG(CLOG_LEVEL_INFO, u"MainFrame", __LINE__, u"%s", accepted);
        CTRACE(CTRACE_LEVEL_PROGRESS, u"%s", accepted);
        SetOfflineIcons();
        return TRUE;
    }
    case PBT_APMSUSPEND:
    case PBT_APMSTANDBY:
        // m_bSuspending stays set until OnPowerupToResume reaches its end. m_bResumePending lets
        // exactly the next resume event through.
        m_bSuspending = TRUE;
        m_bResumePending = TRUE;
        KillAliveTimer();
        // Plug-in content is saved before live TV is closed and before the plug-ins are told of
        // the suspend, so it is stored from their working state.
        GetPluginManager().SavePluginContent(FALSE);
        CloseLiveWindow(app);
        m_bWaitingForReceiver = TRUE;
        BroadcastBaseParam(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND, FALSE);
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CMainFrame::OnPowerBroadcast: case PBT_APMQUERYSUSPEND or PBT_APMQUERYSTANDBY signal pluging shut "
               u"down...");
        if (app) {
            app->WriteInt(CQanvisApp::szApplicationLook, static_cast<int>(app->m_nThemeCmd));
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnPowerBroadcast: Writing %d for AppStyle",
                   static_cast<int>(app->m_nThemeCmd));
        }
        // Readers are told to quit before the running reads are stopped. The quit flag outlives
        // the sleep: OnAliveTick returns early while it is set, and OnPowerupToResume clears it
        // before its first receiver check.
        CNHttpReader::SetAppQuit();
        CNHttpReader::StopAllReading();
        CNHttpReader::Reset();
        if (app) app->SaveState(nullptr, nullptr);
        // Counts the watchdog down once, however many suspends arrive before the matching
        // ReleaseWatchDogHold, because the hold is a flag and not a count.
        HoldWatchDogOff();
        return TRUE;
    case PBT_APMQUERYSUSPENDFAILED:
    case PBT_APMQUERYSTANDBYFAILED:
    case PBT_APMRESUMECRITICAL:
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMESTANDBY:
    case PBT_APMRESUMEAUTOMATIC: {
        // One resume a wake-up: later events of the same wake-up find the flag cleared.
        if (!m_bResumePending) return TRUE;
        // The inhibitor locks are brought in line with the present state at once, without waiting
        // for the next keep-awake tick.
        UpdatePowerRequests();
        const CString now = TimeOfDay();
        if (nEvent == PBT_APMQUERYSUSPENDFAILED || nEvent == PBT_APMQUERYSTANDBYFAILED)
            CTRACE(CTRACE_LEVEL_PROGRESS,
                   u"CMainFrame::OnPowerBroadcast: PBT_APMQUERYSUSPENDFAILED, or PBT_APMQUERYSTANDBYFAILED reached at "
                   u"%s... ",
                   static_cast<LPCTSTR>(now));
        else if (nEvent == PBT_APMRESUMEAUTOMATIC)
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnPowerBroadcast: PBT_APMRESUMEAUTOMATIC reached at %s... ",
                   static_cast<LPCTSTR>(now));
        else
            CTRACE(CTRACE_LEVEL_PROGRESS,
                   u"CMainFrame::OnPowerBroadcast: PBT_APMRESUMECRITICAL, PBT_APMRESUMESTANDBY or PBT_APMRESUMESUSPEND "
                   u"reached at %s... ",
                   static_cast<LPCTSTR>(now));
        // A failed post leaves the flag set, so the next event tries again.
        if (PostMessage(QANVISNG_WM_POWERUP_RESUME, 0, 0)) m_bResumePending = FALSE;
        return TRUE;
    }
    default:
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnPowerBroadcast: Unknown Powerevent %d reached at %s... ",
               static_cast<int>(nEvent), static_cast<LPCTSTR>(TimeOfDay()));
        return TRUE;
    }
}

// ---- the resume sequence -------------------------------------------------------------------------

LRESULT CQanvisFrameRuntime::OnPowerupResume(WPARAM, LPARAM)
{
    if (IsWindow(m_hWnd)) SetOfflineIcons();
    // The waits below handle messages, so a second resume message can arrive while the first is
    // still on the stack. It is turned away here; two sequences would overlap their waits and
    // receiver checks.
    if (m_PowerupResumeRunning.GetCount() > 0) {
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnPowerupResume: Function alreadycalled on stack so returning...");
        return 1;
    }
    CQanvisApp* app = QanvisApp();
    // Tested before the scope and the mark are set up, so this return has nothing to undo.
    if (!app) return 1;
    PumpScope scope(this);
    RunningMark running(m_PowerupResumeRunning);
    ++m_nResumeCount;
    m_nAliveFailures = 0;
    {
        CQanvisNGLockCmdUI lockCmdUI(app);
        CQanvisNGNetwork network(app);
        CQanvisNGAppCloseLocker closeLock(app);
        CQanvisNGWaitCursor wait(static_cast<CWnd*>(this));
        CReceiverAliveWatchDog watch(m_hWnd);
        app->LoadState(nullptr, nullptr);
        // Posted, not sent: the theme command is handled once messages are pumped, at the earliest
        // during the wait below, and not inside this call.
        if (app->m_pMainWnd) app->m_pMainWnd->PostMessage(WM_COMMAND, app->m_nThemeCmd, 0);
        const CString text = CQanvisApp::LoadAppString(715);
        // Resource string 715 is shown during the wait; if it is missing or empty, the idle text
        // takes its place.
        SetStatusText(text.IsEmpty() ? GetIdleStatusText() : text);
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnPowerupResume: function entered ...");
        CTRACE(CTRACE_LEVEL_DUMP, u"CMainFrame::OnPowerupToResume: WaitPumpMessage 10 seconds for receiver startup!!!");
        // The ten seconds run through the message pump, so the window goes on repainting. On FALSE
        // the second half is not started, since the frame may be on its way out.
        if (!PumpFor(10000)) {
            CTRACE(CTRACE_LEVEL_DUMP, u"CMainFrame::OnPowerupResume: WaitPumpMessage failed!!!");
            return -1;
        }
    }
    // The guards of the block above are released by now, and the second half takes its own. The
    // running mark still holds, so further resume messages are refused until this call returns as
    // well.
    return OnPowerupToResume(0, 0);
}

// Second half of the resume, entered from OnPowerupResume with wParam 0 and from OnConnectionTick
// with 1 once the receiver answers again. Both values are only traced; the steps are the same for
// either caller.
LRESULT CQanvisFrameRuntime::OnPowerupToResume(WPARAM wParam, LPARAM lParam)
{
    // Has its own counter because OnConnectionTick comes here without passing OnPowerupResume, and
    // its tick can fall into one of the waits below.
    if (m_PowerupToResumeRunning.GetCount() > 0) {
        CTRACE(CTRACE_LEVEL_PROGRESS,
               u"CMainFrame::OnPowerupToResume: Function alreadycalled on stack on stack so returning...");
        return 0;
    }
    m_nAliveFailures = 0;
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnPowerupToResume: wParam = 0x%04x, lParam = 0x%08x",
           static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
    CQanvisApp* app = QanvisApp();
    if (!app) return 1;
    PumpScope scope(this);
    RunningMark running(m_PowerupToResumeRunning);
    BOOL online = FALSE;
    {
        CQanvisNGLockCmdUI lockCmdUI(app);
        CQanvisNGNetwork network(app);
        CQanvisNGAppCloseLocker closeLock(app);
        CQanvisNGWaitCursor wait(static_cast<CWnd*>(this));
        CReceiverAliveWatchDog watch(m_hWnd);
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnPowerupToResume: function entered ...");
        CMainFrame::AddTaskbarThumbButtons();
        SetOfflineIcons();
        CReceiverSettings& rs = app->m_ReceiverSettings;
        rs.LoadSettings(CReceiverSettings::szRegistryLocation);
        // The wake-up packet is tried only when the setting is on, and the 45 seconds are spent
        // only when sending it succeeded. After a sleep the waits add up: 10 s, then these 45 s,
        // then APP_STARTUP_TIMEOUT.
        if (rs.IsWakeOnLan() && CCoreTools::WakeOnLAN(rs.GetMacAddressString(), rs.GetWakeOnLanPort())) {
            CTRACE(CTRACE_LEVEL_DUMP,
                   u"CMainFrame::OnPowerupToResume: WaitPumpMessage 45 seconds for receiver startup!!!");
            if (!PumpFor(45000)) {
                CTRACE(CTRACE_LEVEL_FAILURE, u"CMainFrame::OnPowerupToResume: WaitPumpMessage failed!!!");
                return -1;
            }
        }
        CTRACE(CTRACE_LEVEL_DUMP,
               u"CMainFrame::OnPowerupToResume: Waiting %d seconds for establishing network and others...",
               static_cast<int>(CReceiverSettings::APP_STARTUP_TIMEOUT / 1000));
        if (!PumpFor(CReceiverSettings::APP_STARTUP_TIMEOUT)) {
            CTRACE(CTRACE_LEVEL_DUMP, u"CMainFrame::OnPowerupToResume: WaitPumpMessage failed!!!");
            return -1;
        }
        m_nAliveFailures = 0;
        // Undoes the SetAppQuit of the suspend. It has to come before CheckReceiverConnection, the
        // first contact with the receiver after the wake-up.
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
        // Only the answer 1 counts as connected; every other result takes the offline path.
        online = app->CheckReceiverConnection(FALSE) == 1;
        // The check may pump messages and the window may be closed meanwhile, so the scope is
        // asked before the next use of the frame.
        if (scope.Gone()) return -1;
        app->SetReceiverConnected(online);
        if (online) {
            app->AnalyzeReceiverType();
            if (scope.Gone()) return -1;
            BroadcastBaseParam(SETBASEPARAM_LEVEL_ONLY, TRUE);
            ShowReceiverOffline(FALSE);
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CMainFrame::OnPowerupResume: Receiver  connected...");
            app->SyncReceiverState(FALSE);
            if (scope.Gone()) return -1;
        } else {
            BroadcastBaseParam(SETBASEPARAM_LEVEL_RESET, TRUE);
            CTRACE(CTRACE_LEVEL_FAILURE, u"CMainFrame::OnPowerupResume: Receiver  NOT connected!!!");
            ShowReceiverOffline(TRUE);
        }
        if (online) {
            app->m_bSubChannelsExist = FALSE;
            SetStatusReceiver(app->m_strBoxTypeName);
            // Any mode other than TV shows the radio channel's name.
            SetStatusChannel(rs.GetReceiverMode() == DisplayModeTV ? app->m_strTVChannelName
                                                                   : app->m_strRadioChannelName);
            // A notice of the synchronisation (another channel was taken) stays for its time.
            SetStatusText(app->m_strSyncNotice.IsEmpty() ? nullptr : static_cast<LPCTSTR>(app->m_strSyncNotice));
            // Any alive timer still running is stopped first, so there is one 10-second check, not
            // two.
            StartAliveTimer();
            if (IsWindow(m_hWnd)) ShowReceiverOffline(FALSE);
            m_bWaitingForReceiver = FALSE;
            // The watchdog counted down for the suspend counts up again (once, whichever path).
            ReleaseWatchDogHold();
            BroadcastBaseParam(SETBASEPARAM_LEVEL_ONLY | SETBASEPARAM_LEVEL_SYSTEM_WAKEUP, TRUE);
        } else {
            SetOfflineIcons();
            SetStatusText(nullptr);
            m_bWaitingForReceiver = TRUE;
            // From here OnConnectionTick takes over. With the count at zero, it needs four
            // successful answers 15 seconds apart, so the receiver counts as back after 60 seconds
            // at the earliest. The timer is not started once the frame has been destroyed.
            StartConnectionTimer();
            m_nReconnectCount = 0;
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CMainFrame::OnPowerupToResume: Upps no receiver found, so going into reboot state...");
            BroadcastBaseParam(SETBASEPARAM_LEVEL_RESET, TRUE);
        }
        // Armed whether or not the receiver was found: the 20-second tick runs
        // UpdatePowerRequests, which depends on live TV and recordings, not on this check.
        StartTimer(TIMER_KEEP_AWAKE, 20000);
        StartTimer(TIMER_IDLE_UPDATE, 1500);
        // Reached only at the end of the sequence; the earlier returns leave the flag as it was.
        m_bSuspending = FALSE;
    }
    return 1;
}

// ---- suspend on request ----------------------------------------------------------------------

void CQanvisFrameRuntime::EnterSuspendState(int nKind, BOOL bForce)
{
    // Suspends on request. Live TV is closed and the plug-ins are told before the PC is asked to
    // sleep, all under a scope because the short wait pumps messages.
    CQanvisApp* app = QanvisApp();
    PumpScope scope(this);
    CQanvisNGAppCloseLocker closeLock(app);
    CloseLiveWindow(app);
    CReceiverAliveWatchDog watch(m_hWnd);
    CQanvisNGLockCmdUI lockCmdUI(app);
    m_bSuspending = TRUE;
    // Set here as well as in the suspend event, so the resume event after this sleep gets past the
    // check in OnPowerBroadcast.
    m_bResumePending = TRUE;
    KillAliveTimer();
    BroadcastBaseParam(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND, FALSE);
    // The plug-ins react to the notice first.
    if (!PumpFor(500) && scope.Gone()) return;
    // Kind 0 passes TRUE as the first argument, any other kind FALSE. A failed wait alone does not
    // stop the suspend; only a frame that is gone does.
    m_Hibernate.SuspendState(nKind == 0, bForce, FALSE);
}

// Asks about unsaved content before the suspend. The question does not block: the handler returns
// 0 with the box open, and the answer arrives later in OnShtDown2. With nothing changed, or when
// no box came up, the suspend follows at once.
LRESULT CQanvisFrameRuntime::OnCallbackShutdown(WPARAM wParam, LPARAM)
{
    CQanvisApp* app = QanvisApp();
    CNuvMultiView* view = GetMultiView();
    if (view && view->IsContentChanged()) {
        CBGMessageBox* box = nullptr;
        BGMessageBoxNonModal(m_hWnd, CQanvisApp::LoadAppString(712), CQanvisApp::LoadAppString(132), MB_YESNOCANCEL,
                             nullptr, nullptr, &box);
        if (box) {
            box->SetNotifyWindow(m_hWnd);
            box->SetNotificationMessage(QANVSNG_WM_OnShtDown2);
            // The requested kind has to survive until the answer, so the box carries it in 16
            // bits. OnShtDown2 reads it back from the high word of its wParam: 0x00010000 gives
            // kind 1.
            box->SetWParam(static_cast<WORD>(wParam));
            return 0;
        }
    }
    EnterSuspendState(static_cast<int>(wParam), app && app->m_HibernateSettings.IsForceHibernateShutDownEnabled());
    return 1;
}

LRESULT CQanvisFrameRuntime::OnShtDown2(WPARAM wParam, LPARAM lParam)
{
    CNuvMultiView* view = GetMultiView();
    // Cancel drops the request altogether: nothing is saved, the content still counts as changed
    // and the PC stays on.
    if (lParam == IDCANCEL) return 0;
    if (lParam == IDYES) {
        // The user who answered reads why a page refused its save.
        if (view && !view->SaveContent(SaveContentAnswered)) return 0;
    } else if (view) {
        // The answer was not to save. Without clearing the changed state, the message posted below
        // would bring up the same question again.
        view->ResetContentChanged();
    }
    // Starts the request over instead of suspending directly, so content changed since the answer
    // is asked about again.
    PostMessage(WM_CALLBACK_SHUTDOWN, HIWORD(wParam), 0);
    return 0;
}

// ---- the tray tooltip ------------------------------------------------------------------------------

CString CQanvisFrameRuntime::GetTrayToolTip()
{
    // The base text stands alone unless a recording runs; only then are the data amounts added.
    CString tip = CMainFrame::GetTrayToolTip();
    CQanvisApp* app = QanvisApp();
    if (!app || !app->m_bRecording) return tip;
    // The total is the sum of two whole megabyte figures: 1200 MB of video and 85 MB of audio show
    // as 1285 MB.
    const int video = app->GetVideoDataMB(), audio = app->GetAudioDataMB();
    CString stats;
    stats.Format(u" - Statistics:\nVideo: %d MB\nAudio: %d MB\nTotal: %d MB", video, audio, video + audio);
    return tip + stats;
}

#endif
