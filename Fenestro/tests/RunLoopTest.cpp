// The frame and its ribbon inside the program's own message loop (CBGWinApp::Run): idle passes,
// clicks and repaints as the running program has them, not as a test pumping by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "BGMessageBox.h"
#include "CBGDynamicLED.h"
#include "CBGFrameWnd.h"
#include "CBGPopupMenu.h"
#include "CBGRibbonBar.h"
#include "CBGRibbonButton.h"
#include "CBGRibbonDateTimePicker.h"
#include "CBGWinApp.h"
#include "GuiTestEnv.h"
#include "TestRegistry.h"
#include "ThreadedTimer.h"

namespace {

enum : UINT { ID_LIVE_TV = 32900, ID_RECORD, ID_EPG, ID_DATE };

class LoopFrame : public CBGFrameWnd {
public:
    std::vector<UINT> commands;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLiveTv() { commands.push_back(ID_LIVE_TV); }
    afx_msg void OnRecord() { commands.push_back(ID_RECORD); }
    afx_msg void OnDate() {}
    afx_msg void OnUpdateLiveTv(CCmdUI* ui) { ui->Enable(TRUE); }
};

BEGIN_MESSAGE_MAP(LoopFrame, CBGFrameWnd)
ON_COMMAND(ID_LIVE_TV, OnLiveTv)
ON_COMMAND(ID_RECORD, OnRecord)
ON_COMMAND(ID_DATE, OnDate)
ON_UPDATE_COMMAND_UI(ID_LIVE_TV, OnUpdateLiveTv)
END_MESSAGE_MAP()

// Counts the loop's wake-ups: every idle pass that starts anew (count 0) follows a wake-up.
class CountingApp : public CBGWinApp {
public:
    bool counting = false;
    int wakeUps = 0;
    BOOL OnIdle(LONG lCount) override
    {
        if (lCount == 0 && counting) ++wakeUps;
        return CBGWinApp::OnIdle(lCount);
    }
};

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    bool counting = false;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (counting && e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void PostMouse(QWidget* w, QEvent::Type type, QPoint at)
{
    QCoreApplication::postEvent(
        w, new QMouseEvent(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                           type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
}

// A frame whose record command follows a state that messages and timer ticks change, with the
// timers of the main window: a 25 ms tick that changes nothing, and the 1.5 s one that posts
// WM_IDLEUPDATECMDUI to itself.
enum : UINT { kRecordingStarted = WM_APP + 1, kBusyTimer = 11, kRefreshTimer = 12 };

class StateFrame : public CBGFrameWnd {
public:
    std::atomic<bool> canRecord{true};
    std::atomic<bool> enableAtNextTick{false};
    std::atomic<int> busyTicks{0};

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnRecord() {}
    afx_msg void OnUpdateRecord(CCmdUI* ui) { ui->Enable(canRecord.load()); }
    afx_msg LRESULT OnRecordingStarted(WPARAM, LPARAM)
    {
        canRecord = false;
        return 0;
    }
    afx_msg void OnTimer(UINT_PTR id)
    {
        if (id == kBusyTimer) {
            ++busyTicks;
            if (enableAtNextTick.exchange(false)) canRecord = true;  // a state change no message tells
        } else if (id == kRefreshTimer) {
            PostMessage(WM_IDLEUPDATECMDUI);
        }
    }
};

BEGIN_MESSAGE_MAP(StateFrame, CBGFrameWnd)
ON_COMMAND(ID_RECORD, OnRecord)
ON_UPDATE_COMMAND_UI(ID_RECORD, OnUpdateRecord)
ON_MESSAGE(kRecordingStarted, OnRecordingStarted)
ON_WM_TIMER()
END_MESSAGE_MAP()

}  // namespace

// Timer ticks and a blinking lamp wake the loop without an idle pass each; a state change that
// comes as a message shows at the idle pass after it, one made in a tick at the frame's refresh.
TEST(RunLoopTest, TicksRunNoIdlePassYetCommandStatesFollowTheState)
{
    TestRegistry registry;
    CountingApp app;
    StateFrame frame;
    frame.SetAutoDelete(FALSE);
    ASSERT_TRUE(frame.Create(nullptr, u"QanvisNG HD", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 600, 300)));
    CBGRibbonBar ribbon;
    ASSERT_TRUE(ribbon.Create(&frame));
    static_cast<QMainWindow*>(frame.GetWidget())->setMenuWidget(ribbon.GetWidget());
    auto* record = new CBGRibbonButton(ID_RECORD, u"Aufnahme", -1, 0);
    ribbon.AddCategory(u"Start")->AddPanel(u"Fernsehen")->Add(record);
    CBGDynamicLED led;
    CRect rc(500, 200, 516, 216);
    ASSERT_TRUE(led.Create(WS_CHILD | WS_VISIBLE, rc, &frame, 1));
    led.SetLED(0, 0, 50);
    led.SwitchOn();
    PaintCounter ledPaints;
    led.GetWidget()->installEventFilter(&ledPaints);
    ASSERT_NE(SetThreadedTimer(frame.m_hWnd, kBusyTimer, 25), 0u);
    ASSERT_NE(SetThreadedTimer(frame.m_hWnd, kRefreshTimer, 1500), 0u);
    app.m_pMainWnd = &frame;

    int disabledAfterMessage = -1, enabledAfterTick = -1, busyTicksCounted = 0;
    std::thread worker;
    // Steps on a watch timer, itself a tick: it starts no idle pass either.
    int step = 0, waited = 0;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++waited;
        switch (step) {
        case 0:  // settle
            if (waited < 30) return;
            app.counting = ledPaints.counting = true;
            busyTicksCounted = -frame.busyTicks;
            break;
        case 1:  // one second at rest, the lamp blinking
            if (waited < 100) return;
            app.counting = ledPaints.counting = false;
            busyTicksCounted += frame.busyTicks;
            EXPECT_FALSE(record->IsDisabled());
            // A worker's state change, told by a message.
            worker = std::thread([&] { frame.PostMessage(kRecordingStarted); });
            break;
        case 2:
            if (!record->IsDisabled() && waited < 1000) return;
            disabledAfterMessage = record->IsDisabled() ? 1 : 0;
            frame.enableAtNextTick = true;
            break;
        case 3:
            if (record->IsDisabled() && waited < 1000) return;
            enabledAfterTick = record->IsDisabled() ? 0 : 1;
            AfxPostQuitMessage(0);
            break;
        }
        ++step;
        waited = 0;
    });
    watch.start();
    app.Run();
    if (worker.joinable()) worker.join();
    KillThreadedTimer(frame.m_hWnd, kBusyTimer);
    KillThreadedTimer(frame.m_hWnd, kRefreshTimer);

    RecordProperty("idlePassesPerBusySecond", app.wakeUps);
    RecordProperty("ticksPerBusySecond", busyTicksCounted);
    EXPECT_GE(busyTicksCounted, 10) << "the 25 ms timer ticked";
    EXPECT_GE(ledPaints.paints, 4) << "the lamp blinked by its interval";
    // Before, every tick and every blink ran the whole command update: about 60 a second here.
    EXPECT_LE(app.wakeUps, 5);
    EXPECT_EQ(disabledAfterMessage, 1) << "the message's state change reached the ribbon";
    EXPECT_EQ(enabledAfterTick, 1) << "the tick's state change reached the ribbon at the frame's refresh";
    led.DestroyWindow();
    frame.DestroyWindow();
}

TEST(RunLoopTest, RibbonStaysUsableAndQuietInTheProgramsOwnLoop)
{
    TestRegistry registry;
    CountingApp app;
    LoopFrame frame;
    frame.SetAutoDelete(FALSE);
    ASSERT_TRUE(frame.Create(nullptr, u"QanvisNG HD", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 700, 300)));
    CBGRibbonBar ribbon;
    ASSERT_TRUE(ribbon.Create(&frame));
    static_cast<QMainWindow*>(frame.GetWidget())->setMenuWidget(ribbon.GetWidget());
    CBCGPRibbonPanel* panel = ribbon.AddCategory(u"Start")->AddPanel(u"Fernsehen");
    auto* live = new CBGRibbonButton(ID_LIVE_TV, u"Live-TV", -1, 0);
    auto* record = new CBGRibbonButton(ID_RECORD, u"Aufnahme", -1, 0);  // no state handler of its own
    auto* epg = new CBGRibbonButton(ID_EPG, u"Programm", -1, -1);       // no handler at all
    COleDateTime when;
    when.SetDateTime(2026, 12, 14, 20, 15, 0);
    auto* date = new CBGRibbonDateTimePicker(ID_DATE, when, 0);
    panel->Add(live);
    panel->Add(record);
    panel->Add(epg);
    panel->Add(date);
    ribbon.SetQuickAccessCommands({ID_LIVE_TV, ID_RECORD});
    app.m_pMainWnd = &frame;

    PaintCounter paints;
    ribbon.GetWidget()->installEventFilter(&paints);
    const QPoint at(record->GetRect().CenterPoint().x, record->GetRect().CenterPoint().y);
    QTimer::singleShot(300, [&] {
        PostMouse(ribbon.GetWidget(), QEvent::MouseButtonPress, at);
        PostMouse(ribbon.GetWidget(), QEvent::MouseButtonRelease, at);
    });
    QTimer::singleShot(500, [&] { app.counting = paints.counting = true; });
    QTimer::singleShot(1500, [&] {
        app.counting = paints.counting = false;
        AfxPostQuitMessage(0);
    });
    app.Run();

    // The idle passes asked the frame: buttons with a handler there stay enabled and fire.
    EXPECT_FALSE(live->IsDisabled());
    EXPECT_FALSE(record->IsDisabled());
    EXPECT_FALSE(date->IsDisabled());
    EXPECT_TRUE(epg->IsDisabled());
    for (const auto& copy : ribbon.GetQuickAccessElements()) EXPECT_FALSE(copy->IsDisabled()) << copy->GetID();
    EXPECT_EQ(frame.commands, std::vector<UINT>{ID_RECORD});
    // An idle second: a few wake-ups at most and no repaints, as nothing changed.
    RecordProperty("wakeUpsPerIdleSecond", app.wakeUps);
    RecordProperty("ribbonPaintsPerIdleSecond", paints.paints);
    EXPECT_LE(app.wakeUps, 5);
    EXPECT_LE(paints.paints, 1);
    frame.DestroyWindow();
}

// The end of the program while a box waits for an answer and a menu is open inside it: the quit,
// requested from another thread as a signal handler's would be, ends both nested loops and the
// program's own loop; a box asked for afterwards does not wait (it is never shown).
TEST(RunLoopTest, QuitEndsTheModalLoopsAndLaterBoxesDoNotWait)
{
    TestRegistry registry;
    CBGWinApp app;
    LoopFrame frame;
    frame.SetAutoDelete(FALSE);
    ASSERT_TRUE(frame.Create(nullptr, u"QanvisNG HD", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 300)));
    app.m_pMainWnd = &frame;
    CBCGPContextMenuManager manager;
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, ID_LIVE_TV, u"Live-TV");

    int boxAnswer = 0, laterAnswer = 0, depthInside = 0;
    UINT menuAnswer = 99;
    bool laterShown = false;
    std::thread quitter;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (MessageBoxVisible() && !CBGPopupMenu::GetActivePopupMenu()) {
            // The box's loop runs this: a menu inside it.
            QTimer::singleShot(0, [&] { menuAnswer = CBGPopupMenu::TrackPopupMenu(menu, 40, 40, &frame); });
        } else if (CBGPopupMenu::GetActivePopupMenu() && !quitter.joinable()) {
            depthInside = AfxGetModalLoopDepth();
            quitter = std::thread([] { AfxPostQuitMessage(0); });
            watch.stop();
        }
    });
    QTimer::singleShot(0, [&] {
        watch.start();
        boxAnswer =
            BGMessageBox(frame.GetSafeHwnd(), u"Sorry, no receiver", u"QanvisNG HD", MB_OK | MB_ICONINFORMATION);
        // Asked while the quit is pending: answered at once.
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] { laterShown = laterShown || MessageBoxVisible(); });
        probe.start(0);
        laterAnswer = BGMessageBox(frame.GetSafeHwnd(), u"Save?", u"QanvisNG HD", MB_YESNO);
    });

    // Bound: should the quit not end the loops, the boxes are closed so the test fails instead of hanging.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false, timedOut = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lk(lock);
        while (!done) {
            if (!ended.wait_for(lk, std::chrono::seconds(10), [&] { return done; })) {
                timedOut = true;
                QMetaObject::invokeMethod(
                    qApp, [] { QApplication::closeAllWindows(); }, Qt::QueuedConnection);
            }
        }
    });
    const int code = app.Run();
    {
        std::lock_guard<std::mutex> lk(lock);
        done = true;
    }
    ended.notify_all();
    guard.join();
    if (quitter.joinable()) quitter.join();

    EXPECT_FALSE(timedOut) << "the quit did not end the open box and menu";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(depthInside, 2);  // the box and the menu inside it
    EXPECT_EQ(menuAnswer, 0u);
    EXPECT_EQ(boxAnswer, -1);
    EXPECT_EQ(laterAnswer, -1);
    EXPECT_FALSE(laterShown);
    EXPECT_EQ(AfxGetModalLoopDepth(), 0);
    EXPECT_FALSE(AfxIsQuitPending());  // taken by the loop
    DestroyMenu(menu);
    frame.DestroyWindow();
}
