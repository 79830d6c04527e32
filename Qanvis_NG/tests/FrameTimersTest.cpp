#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "BuildPlugins.h"
#include "DisplayItem.h"
#include "FrameRun.h"

namespace {
constexpr UINT_PTR kNoTimer = static_cast<UINT_PTR>(-1);

class FrameTimersTest : public FrameRunFixture {};

// Calls `look` before every event the application delivers while it lives.
class EventSpy : public QObject {
public:
    explicit EventSpy(std::function<void()> look) : m_look(std::move(look)) { qApp->installEventFilter(this); }
    ~EventSpy() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent*) override
    {
        m_look();
        return false;
    }

private:
    std::function<void()> m_look;
};
}  // namespace

// Three failed checks in a row take the receiver offline (live window closed, recording stopped,
// plug-ins told with level 256); four answers in a row bring it back. Nobody asked for that stop:
// the plug-ins (the recording manager) learn the recording ended by itself, so it is not told as
// finished, and that the receiver is gone, so they do not wait on it; the user is told in a box
// that stays until it is read.
TEST_F(FrameTimersTest, ThreeFailuresInARowGoOfflineAndFourAnswersComeBack)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    const uint16_t port = sim.Port();
    Seed(port);
    struct {
        bool aliveTimer = false, offline = false, liveClosed = false, recordingStopped = false;
        bool connectionTimer = false, offlineIcon = false, back = false;
        LONG watchDogOffline = -1, watchDogBack = -1;
        int suspendNotices = 0, stopNotices = 0, endedNotices = 0, offlineNotices = 0;
        bool aliveAfter = false, told = false, boxUp = false;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        Watch(app);
        CQanvisFrameRuntime* f = Frame(app);
        seen.aliveTimer = PumpUntil([&] { return f->GetAliveTimerId() != kNoTimer && app.m_bReceiverConnected; });
        const HWND live = FakeLiveWindow(app);
        app.m_bRecording = TRUE;
        sim.Stop();
        seen.offline = PumpUntil([&] { return !app.m_bReceiverConnected; });
        seen.liveClosed = live && !IsWindow(live);
        seen.recordingStopped = !app.m_bRecording;
        seen.connectionTimer = f->GetConnectionTimerId() != kNoTimer;
        seen.offlineIcon = f->GetWindowIcon() == f->GetOfflineIcon();
        // A guard of a check still under way may hold the counter up for a moment: it settles at 0.
        PumpUntil([&] { return f->GetWatchDogCount() == 0; });
        seen.watchDogOffline = f->GetWatchDogCount();
        seen.suspendNotices = Said("OnLevelSystemSuspend");
        seen.stopNotices = Said("OnStopRecord");
        seen.endedNotices = Said("OnStopRecord ended by itself");
        seen.offlineNotices = Said("OnStopRecord ended by itself, receiver offline");
        const std::vector<CString> steps = app.GetStepTrace();
        seen.told = std::count(steps.begin(), steps.end(), CString(u"recording notice 768")) == 1;
        seen.boxUp = MessageBoxVisible();
        ASSERT_TRUE(sim.Start(port)) << sim.LastError();
        seen.back = PumpUntil([&] { return app.m_bReceiverConnected && f->GetConnectionTimerId() == kNoTimer; });
        PumpUntil([&] { return f->GetWatchDogCount() == 1; });
        seen.watchDogBack = f->GetWatchDogCount();
        seen.aliveAfter = f->GetAliveTimerId() != kNoTimer;
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(seen.aliveTimer);
    EXPECT_TRUE(seen.offline);
    EXPECT_TRUE(seen.liveClosed);
    EXPECT_TRUE(seen.recordingStopped);
    EXPECT_EQ(seen.stopNotices, 1);
    EXPECT_EQ(seen.endedNotices, 1);  // the receiver cut it: not a finished recording
    EXPECT_EQ(seen.offlineNotices, 1);
    EXPECT_TRUE(seen.told);
    EXPECT_TRUE(seen.boxUp);
    EXPECT_GE(seen.suspendNotices, 1);
    EXPECT_TRUE(seen.connectionTimer);
    EXPECT_TRUE(seen.offlineIcon);
    EXPECT_EQ(seen.watchDogOffline, 0);
    EXPECT_TRUE(seen.back);
    EXPECT_EQ(seen.watchDogBack, 1);
    EXPECT_TRUE(seen.aliveAfter);
}

// While the receiver is gone the reconnection attempts leave the receiver clock pane to the
// receiver clock (the PC's time is not the receiver's), up to the receiver's return; the zero date,
// a time not known, shows no time.
TEST_F(FrameTimersTest, TheReconnectionLeavesTheReceiverClockPaneToTheReceiverClock)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    const uint16_t port = sim.Port();
    Seed(port);
    const COleDateTime clock(2001, 5, 6, 7, 8, 9);
    bool back = false;
    std::string shown, none;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        ASSERT_TRUE(PumpUntil([&] { return f->GetAliveTimerId() != kNoTimer && app.m_bReceiverConnected; }));
        sim.Stop();
        ASSERT_TRUE(PumpUntil([&] { return !app.m_bReceiverConnected; }));
        f->SetStatusReceiverTime(clock.m_dt);  // as the receiver clock runs on
        ASSERT_TRUE(sim.Start(port)) << sim.LastError();
        // Four answered attempts in a row bring it back.
        back = PumpUntil([&] { return app.m_bReceiverConnected && f->GetConnectionTimerId() == kNoTimer; });
        shown = TextConv::ToUtf8(static_cast<LPCTSTR>(f->GetStatusBar().GetPaneText(8)));
        f->SetStatusReceiverTime(0);
        none = TextConv::ToUtf8(static_cast<LPCTSTR>(f->GetStatusBar().GetPaneText(8)));
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_TRUE(back);
    EXPECT_EQ(shown, "07:08:09");
    EXPECT_EQ(none, "--:--:--");
}

// When the receiver is declared gone, the receiver clock runs on from the difference it learned:
// the pane keeps its time, no "--:--:--" in between. Without a receiver time it shows none.
TEST_F(FrameTimersTest, TheReceiverClockPaneHasNoBlankAtTheLoss)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    const COleDateTime clock(2001, 5, 6, 7, 8, 9);
    std::vector<std::string> atLoss;
    std::string withoutTime;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        const auto pane = [f] { return TextConv::ToUtf8(static_cast<LPCTSTR>(f->GetStatusBar().GetPaneText(8))); };
        const HWND hFrame = f->GetSafeHwnd();
        ASSERT_TRUE(PumpUntil([&] { return app.m_bReceiverConnected; }));
        // The receiver clock writes its second, as it does each second.
        app.SetReceiverTime(clock.m_dt);
        ASSERT_TRUE(PumpUntil([&] { return pane() == "07:08:09"; }));
        CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ONLINE, 0, nullptr, TRUE);
        atLoss.push_back(pane());
        // The notices the loss posts are handled.
        PumpUntil([&] { return pane() != "07:08:09"; }, 300);
        atLoss.push_back(pane());
        // No receiver time at all: the pane shows none.
        app.StoreReceiverTime(0);
        CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_RECEIVER_ONLINE, 0, nullptr, TRUE);
        withoutTime = pane();
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(atLoss, (std::vector<std::string>{"07:08:09", "07:08:09"}));
    EXPECT_EQ(withoutTime, "--:--:--");
}

// The same at the alive check's loss as the program runs it, its plug-ins with the receiver clock
// running: the plug-ins' saves at the loss ask for a reload of the parameters, with the receiver
// already forgotten. From the loss on the pane goes from one second to the next, never "--:--:--".
TEST_F(FrameTimersTest, TheReceiverClockRunsOnWithoutABlankAtTheAliveChecksLoss)
{
    LinkBuildPlugins(m_plugins, m_dir.path());
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    const std::string none = "--:--:--";
    bool running = false, offline = false, ranOn = false;
    std::vector<std::string> shown;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        const auto pane = [f] { return TextConv::ToUtf8(static_cast<LPCTSTR>(f->GetStatusBar().GetPaneText(8))); };
        const std::string before = pane();
        ASSERT_TRUE(PumpUntil([&] { return app.m_bReceiverConnected; }));
        // The clock plug-in writes its second.
        running = PumpUntil([&] { return pane() != none && pane() != before; });
        // Every text the pane takes, looked at before each event the program handles (a repaint
        // among them), in the loops the check and the plug-ins run too.
        EventSpy spy([&] {
            const std::string now = pane();
            if (shown.empty() || shown.back() != now) shown.push_back(now);
        });
        sim.Stop();
        offline = PumpUntil([&] { return !app.m_bReceiverConnected; });
        // Two more seconds of the clock, with the reconnection attempts.
        const size_t atLoss = shown.size();
        ranOn = PumpUntil([&] { return shown.size() >= atLoss + 2; }, 5000);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_TRUE(running);
    EXPECT_TRUE(offline);
    EXPECT_TRUE(ranOn);
    EXPECT_THAT(shown, testing::Not(testing::Contains(none)));
}

// Only failures in a row count: failure, failure, success, failure leaves the receiver online.
// (Counted over the whole run, three isolated time-outs would cut a recording.)
TEST_F(FrameTimersTest, IsolatedFailuresDoNotAddUp)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    const uint16_t port = sim.Port();
    Seed(port);
    struct {
        bool twoFailures = false, reset = false, oneMore = false, online = false;
        int suspendNotices = -1;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        Watch(app);
        CQanvisFrameRuntime* f = Frame(app);
        ASSERT_TRUE(PumpUntil([&] { return f->GetAliveTimerId() != kNoTimer && app.m_bReceiverConnected; }));
        sim.Stop();
        seen.twoFailures = PumpUntil([&] { return f->GetAliveFailures() == 2; });
        ASSERT_TRUE(sim.Start(port));
        seen.reset = PumpUntil([&] { return f->GetAliveFailures() == 0; });
        sim.Stop();
        seen.oneMore = PumpUntil([&] { return f->GetAliveFailures() == 1; });
        seen.online = app.m_bReceiverConnected && f->GetConnectionTimerId() == kNoTimer;
        seen.suspendNotices = Said("OnLevelSystemSuspend");
        ASSERT_TRUE(sim.Start(port));
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(seen.twoFailures);
    EXPECT_TRUE(seen.reset);
    EXPECT_TRUE(seen.oneMore);
    EXPECT_TRUE(seen.online);
    EXPECT_EQ(seen.suspendNotices, 0);
}

// The offline icons blink (timer 1005) until the receiver's state is known; the normal icons end it.
TEST_F(FrameTimersTest, OfflineIconsBlinkUntilTheStateIsKnown)
{
    struct {
        bool sawNormal = false, sawOffline = false, steady = false;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        f->SetOfflineIcons();
        seen.sawNormal = PumpUntil([&] { return f->GetWindowIcon() == f->GetNormalIcon(); }, 3000);
        seen.sawOffline = PumpUntil([&] { return f->GetWindowIcon() == f->GetOfflineIcon(); }, 3000);
        f->ShowReceiverOffline(FALSE);
        PumpUntil([] { return false; }, 200);
        seen.steady = f->GetWindowIcon() == f->GetNormalIcon();
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_TRUE(seen.sawNormal);
    EXPECT_TRUE(seen.sawOffline);
    EXPECT_TRUE(seen.steady);
}

// 563 switches the receiver to radio, 561 back to TV; each is offered only in the other mode and
// not while a recording is pending.
TEST_F(FrameTimersTest, TvAndRadioCommandsSwitchTheReceiverMode)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    struct Probe : CCmdUI {
        BOOL enabled = FALSE;
        int check = -1;
        void Enable(BOOL b) override { enabled = b; }
        void SetCheck(int n) override { check = n; }
    };
    struct {
        Probe tvAtTV, radioAtTV, radioPending, tvAtRadio;
        int radioMode = -1, tvMode = -1;
    } seen;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        const auto update = [&](UINT id, Probe& p) {
            p.m_nID = id;
            f->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &p, nullptr);
        };
        update(CMainFrame::ID_VIEW_TV, seen.tvAtTV);
        update(CMainFrame::ID_VIEW_RADIO, seen.radioAtTV);
        app.m_bRecordingPending = TRUE;
        update(CMainFrame::ID_VIEW_RADIO, seen.radioPending);
        app.m_bRecordingPending = FALSE;
        f->SendMessage(WM_COMMAND, CMainFrame::ID_VIEW_RADIO, 0);
        seen.radioMode = app.m_ReceiverSettings.GetReceiverMode();
        update(CMainFrame::ID_VIEW_TV, seen.tvAtRadio);
        f->SendMessage(WM_COMMAND, CMainFrame::ID_VIEW_TV, 0);
        seen.tvMode = app.m_ReceiverSettings.GetReceiverMode();
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(seen.tvAtTV.check, 1);
    EXPECT_FALSE(seen.tvAtTV.enabled);
    EXPECT_EQ(seen.radioAtTV.check, 0);
    EXPECT_TRUE(seen.radioAtTV.enabled);
    EXPECT_FALSE(seen.radioPending.enabled);
    EXPECT_EQ(seen.radioMode, 1);
    EXPECT_TRUE(seen.tvAtRadio.enabled);
    EXPECT_EQ(seen.tvMode, 0);
}

// The grabber reports that the receiver sends no more data. With nothing recording (the live
// stream's break) the plug-ins hear of no stop; with a recording, it stops and the plug-ins learn
// that it ended by itself, not by anyone's stop.
TEST_F(FrameTimersTest, ABreakStopsOnlyARecordingAndTellsThePlugInsItEndedByItself)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    int stopsIdle = -1, stopsRecording = -1, endedRecording = -1;
    bool stopped = false;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        Watch(app);
        app.OnProxyNoMoreDataAvail(0, 0);
        stopsIdle = Said("OnStopRecord");
        app.SetRecordingRunning(TRUE);
        app.OnProxyNoMoreDataAvail(0, 0);
        stopped = !app.m_bRecording;
        stopsRecording = Said("OnStopRecord");
        endedRecording = Said("OnStopRecord ended by itself");
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(stopsIdle, 0);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(stopsRecording, 1);
    EXPECT_EQ(endedRecording, 1);
}

// The system clock is set while the plug-ins are asking the receiver its time (their request
// pumps messages): a change seen meanwhile is handled once after the one under way, not inside it;
// an exit asked meanwhile waits until the plug-ins have returned, and the program ends cleanly.
TEST_F(FrameTimersTest, ATimeChangeOrAnExitDuringATimeChangeWaitsForThePlugInsToReturn)
{
    LinkBuildPlugins(m_plugins, m_dir.path());
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    std::atomic<bool> stall{false}, asked{false};
    sim.SetHandler([&](const std::string& target) -> std::optional<ReceiverSim::Reply> {
        if (target != "/web/currenttime" || !stall.exchange(false)) return std::nullopt;
        asked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return ReceiverSim::Reply{404, "text/plain", ""};
    });
    struct Round {
        int toldInside = -1, toldAfter = -1;
    } again, exiting;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        ASSERT_TRUE(PumpUntil([&] { return app.m_bReceiverConnected; }));
        Watch(app);
        const auto told = [&] { return Said("OnSystemTimeChanged"); };
        // While the receiver is asked: another change, or another change and the user's exit.
        const auto round = [&](Round& seen, bool exit) {
            asked = false;
            stall = true;
            QMetaObject::invokeMethod(
                qApp,
                [&, f, exit] {
                    for (int i = 0; i < 2000 && !asked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    f->OnTimeChange();
                    seen.toldInside = told();
                    if (exit) app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
                },
                Qt::QueuedConnection);
            f->OnTimeChange();
            seen.toldAfter = told();
        };
        round(again, false);
        EXPECT_TRUE(asked);
        round(exiting, true);
        EXPECT_TRUE(asked);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(again.toldInside, 1);
    EXPECT_EQ(again.toldAfter, 2);
    EXPECT_EQ(exiting.toldInside, 3);
    EXPECT_EQ(exiting.toldAfter, 3);  // the exit came: the change seen inside is not handled any more
    EXPECT_THAT(r.steps, testing::Contains("exit deferred"));
}
