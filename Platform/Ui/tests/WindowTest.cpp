/*
 * Drives windows, message maps, timers, modal loops and the application loop through real windows
 * and checks what arrives, in which order and on which thread. The test windows write each handled
 * message into public fields, and the tests compare these with what was sent. A sent message has
 * its answer when the call returns; a posted one is seen only after the test pumps, so the tests
 * pump until a field changes or a time limit ends the wait. Worker threads send and post by
 * handle, while the window's fields are written on the UI thread. The fixture sets up the UI
 * before each test.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "FrameWnd.h"
#include "GuiTestEnv.h"
#include "HandleTable.h"
#include "PoolThread.h"
#include "Signal.h"
#include "SignalMutex.h"
#include "ThreadedTimer.h"
#include "UiThread.h"
#include "WinApp.h"

namespace {

// Both numbers are known only at run time. The first serves as a message, the second as the code
// inside a WM_NOTIFY header.
const UINT kPing = RegisterWindowMessage(u"WindowTest::PING");
const UINT kNotifyCode = RegisterWindowMessage(u"WindowTest::NOTIFY");

// Records what its handlers receive. The fields have no lock: handlers run on the UI thread, and
// the tests read them there.
class TestWnd : public CWnd {
public:
    std::vector<UINT> commands;
    std::vector<UINT_PTR> timers;
    int pings = 0;
    // How many commands had been handled when the latest ping came, which shows its place among
    // posted messages.
    size_t commandsAtPing = 0;
    std::thread::id pingThread;
    std::vector<UINT> notified;
    UINT keyDowns = 0;
    BOOL eatEscape = FALSE;
    // The state the update handler gives command 2; a test flips it and runs another idle pass.
    BOOL stateOfCommand2 = TRUE;

    BOOL CreateTop() { return CreateEx(0, nullptr, u"Test", WS_OVERLAPPEDWINDOW, CRect(10, 10, 210, 160), nullptr, 0); }
    BOOL CreateChild(CWnd* parent, UINT id) { return Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), parent, id); }

    int preTranslatedKeys = 0;

    // Also sees the keys of child windows. It counts each key-down first and then returns TRUE
    // only for Escape with the switch on, which keeps the key from its target's own handler.
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN) ++preTranslatedKeys;
        return eatEscape && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE;
    }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnPing(WPARAM wParam, LPARAM)
    {
        ++pings;
        commandsAtPing = commands.size();
        pingThread = std::this_thread::get_id();
        // One more than was sent, so a handled ping (1 gives 2, 41 gives 42) differs from the 0 of
        // a send that found no window.
        return static_cast<LRESULT>(wParam) + 1;
    }
    afx_msg void OnCommand1() { commands.push_back(1); }
    afx_msg void OnCommandRange(UINT id) { commands.push_back(id); }
    afx_msg void OnUpdate2(CCmdUI* pCmdUI) { pCmdUI->Enable(stateOfCommand2); }
    afx_msg void OnTimer(UINT_PTR id) { timers.push_back(id); }
    // The result goes back through the pointer and becomes the return value of the WM_NOTIFY send.
    afx_msg void OnItemNotify(NMHDR* hdr, LRESULT* result)
    {
        notified.push_back(static_cast<UINT>(hdr->idFrom));
        *result = 42;
    }
    afx_msg void OnKeyDown(UINT, UINT, UINT) { ++keyDowns; }
    // 500 is no command id in the map, so this entry can't be mistaken for a command.
    afx_msg void OnControl5() { commands.push_back(500); }
};

// A control that handles notification 5 itself when told to.
class ReflectingWnd : public CWnd {
public:
    BOOL take = FALSE;
    int seen = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg BOOL OnReflect5()
    {
        // Counted whether or not the notification is then taken; the return value decides if the
        // parent still gets it.
        ++seen;
        return take;
    }
};
BEGIN_MESSAGE_MAP(ReflectingWnd, CWnd)
ON_CONTROL_REFLECT_EX(5, OnReflect5)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(TestWnd, CWnd)
ON_REGISTERED_MESSAGE(kPing, OnPing)
ON_COMMAND(1, OnCommand1)
ON_COMMAND_RANGE(10, 19, OnCommandRange)
ON_UPDATE_COMMAND_UI(2, OnUpdate2)
ON_WM_TIMER()
ON_NOTIFY(kNotifyCode, 7, OnItemNotify)
ON_WM_KEYDOWN()
ON_CONTROL(5, 11, OnControl5)
END_MESSAGE_MAP()

class Window : public ::testing::Test {
protected:
    void SetUp() override { AfxUiInitialize(); }
};

}  // namespace

TEST_F(Window, RegisteredMessagesAreOnePerNameAcrossThreads)
{
    const UINT a = RegisterWindowMessage(u"WindowTest::Same");
    // Registered messages start at 0xC000, above the ranges for system and private window
    // messages.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage(u"WindowTest::Same"), a);
    EXPECT_EQ(RegisterWindowMessage(u"windowtest::SAME"), a);  // names compare without case
    EXPECT_NE(RegisterWindowMessage(u"WindowTest::Other"), a);
    EXPECT_EQ(RegisterWindowMessage(u""), 0u);
    std::vector<UINT> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed, and the joins come before the
    // reading.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = RegisterWindowMessage(u"WindowTest::Race"); });
    for (auto& t : threads) t.join();
    for (UINT id : seen) EXPECT_EQ(id, seen[0]);
}

TEST_F(Window, StaleHandleIsNoWindowAndIsNotReusedByTheNext)
{
    TestWnd first;
    ASSERT_TRUE(first.CreateTop());
    // A copy of the value, for use after the window is gone.
    const HWND old = first.m_hWnd;
    EXPECT_TRUE(IsWindow(old));
    EXPECT_EQ(CWnd::FromHandle(old), &first);
    EXPECT_EQ(SendMessage(old, kPing, 1), 2);
    ASSERT_TRUE(first.DestroyWindow());
    EXPECT_FALSE(IsWindow(old));
    EXPECT_EQ(CWnd::FromHandle(old), nullptr);
    EXPECT_EQ(SendMessage(old, kPing, 1), 0);
    EXPECT_FALSE(PostMessage(old, kPing, 1));  // fails quietly
    TestWnd second;
    ASSERT_TRUE(second.CreateTop());
    // The next window is made right after the first one went, when reuse of the number would be
    // most likely. A holder of the old handle must not reach the new window.
    EXPECT_NE(second.m_hWnd, old);
    EXPECT_FALSE(IsWindow(old));
    // A handle of another kind is no window either.
    int notAWindow = 0;
    // This handle is valid and in use but stands for an int, so IsWindow has to check the kind and
    // not just find an entry. It is released below, before the int goes out of scope.
    const DWORD other = HandleTable::Register(&notAWindow);
    EXPECT_FALSE(IsWindow(HandleToHwnd(other)));
    HandleTable::Release(other);
}

TEST_F(Window, CommandsNotificationsAndRegisteredMessagesAreRouted)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.CreateTop());
    // The low word is the command id, the high word 0 the notification code.
    wnd.SendMessage(WM_COMMAND, MAKELONG(1, 0), 0);
    wnd.SendMessage(WM_COMMAND, MAKELONG(13, 0), 0);
    wnd.SendMessage(WM_COMMAND, MAKELONG(20, 0), 0);  // outside the range: nobody
    EXPECT_EQ(wnd.commands, (std::vector<UINT>{1, 13}));
    // The map entry asks for both the code and id 7. The second header has the same code but id 8,
    // so it is answered with 0 and leaves no record.
    NMHDR hdr{wnd.m_hWnd, 7, kNotifyCode};
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&hdr)), 42);
    NMHDR otherId{wnd.m_hWnd, 8, kNotifyCode};
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 8, reinterpret_cast<LPARAM>(&otherId)), 0);
    EXPECT_EQ(wnd.notified, (std::vector<UINT>{7}));
}

TEST_F(Window, ControlNotificationIsOfferedToTheControlThenItsParent)
{
    TestWnd parent;
    ASSERT_TRUE(parent.CreateTop());
    ReflectingWnd child;
    // Id 11 is the one the parent's map names for notification 5.
    ASSERT_TRUE(child.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &parent, 11));
    // The result tells whether the control itself took the notification: it is 0 here although the
    // parent handled it.
    EXPECT_EQ(child.NotifyParent(5), 0);
    EXPECT_EQ(parent.commands, (std::vector<UINT>{500})) << "not taken: the parent sees it";
    child.take = TRUE;
    EXPECT_NE(child.NotifyParent(5), 0);
    EXPECT_EQ(parent.commands.size(), 1u) << "taken by the control: the parent does not";
    EXPECT_EQ(child.NotifyParent(6), 0);
    // Two calls with code 5 made the count 2; code 6 must leave it there.
    EXPECT_EQ(child.seen, 2) << "another code is not the reflected handler's";
}

TEST_F(Window, PostedMessageReachesOnlyALiveWindow)
{
    // On the heap, so that it can be deleted below while a message for it is still queued.
    auto* wnd = new TestWnd;
    ASSERT_TRUE(wnd->CreateTop());
    // The thread gets the handle by value and never touches the object.
    std::thread poster([h = wnd->m_hWnd] { EXPECT_TRUE(PostMessage(h, kPing, 5)); });
    poster.join();
    ASSERT_TRUE(GuiPumpUntil([&] { return wnd->pings == 1; }));
    // Posted, then destroyed before it is handled: never seen, nothing crashes.
    const HWND h = wnd->m_hWnd;
    // Command 1 has a handler, so a late delivery would run it on a deleted object.
    EXPECT_TRUE(PostMessage(h, WM_COMMAND, 1));
    wnd->DestroyWindow();
    delete wnd;
    // Gives the queue its chance to deliver the message left behind.
    AfxPumpMessages(20);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Window, SendFromWorkerIsAnsweredInsideANestedModalLoop)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.CreateTop());
    std::atomic<LRESULT> answer{0};
    // The send blocks until the UI thread, by then inside the modal loop, has answered. Only then
    // is the command posted that ends the loop.
    std::thread worker([&] {
        answer = SendMessage(wnd.m_hWnd, kPing, 41);
        wnd.PostMessage(WM_COMMAND, 1);
    });
    // The modal loop ends when the worker's command arrives.
    QTimer::singleShot(10000, [&] { wnd.EndModalLoop(-2); });  // overall bound
    std::thread::id ui = std::this_thread::get_id();
    QObject ctx;
    QTimer poll;
    // Runs inside the modal loop and ends it once the command has been handled, not merely posted.
    QObject::connect(&poll, &QTimer::timeout, &ctx, [&] {
        if (!wnd.commands.empty()) wnd.EndModalLoop(IDOK);
    });
    poll.start(5);
    // Returns the value given to EndModalLoop, so IDOK means the worker got through and -2 that
    // the time ran out.
    EXPECT_EQ(wnd.RunModalLoop(), IDOK);
    worker.join();
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(wnd.pingThread, ui);  // handled on the UI thread
}

// A message sent from a worker is served before everything already posted: the sender waits for
// its answer, the posted messages wait for nobody.
TEST_F(Window, SentMessagesGoBeforePostedOnes)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.CreateTop());
    constexpr int kPosts = 100000;
    // Id 11 lies in the range 10 to 19, so each post adds one entry to the commands and the size
    // counts the posts handled so far.
    for (int i = 0; i < kPosts; ++i) wnd.PostMessage(WM_COMMAND, 11);
    std::atomic<bool> answered{false};
    std::promise<void> sending;
    std::thread worker([&] {
        sending.set_value();
        SendMessage(wnd.m_hWnd, kPing, 1);
        answered = true;
    });
    // Pump only once the worker runs, so a slow thread start on a loaded machine is not counted.
    ASSERT_EQ(sending.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(GuiPumpUntil([&] { return answered.load(); }));
    worker.join();
    EXPECT_EQ(wnd.pings, 1);
    // Served behind the posts it would come after all 10^5 of them; half leaves room for scheduling.
    EXPECT_LT(wnd.commandsAtPing, static_cast<size_t>(kPosts / 2));
    // Handles the rest while the window still lives, and shows that the early answer cost no
    // posted message.
    ASSERT_TRUE(GuiPumpUntil([&] { return wnd.commands.size() == static_cast<size_t>(kPosts); }));
}

// The deadlock case: a worker holds a Kernwerk lock and sends to the UI thread; the UI thread
// then waits for that lock. The lock wait serves the send, the worker finishes and gives the
// lock back.
TEST_F(Window, UiLockWaitServesTheSendOfTheLockHolder)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.CreateTop());
    CSignalMutex lock;
    // Tells the UI thread that the worker has the lock. Without it the UI thread could take the
    // lock first and nothing would be tested.
    CSignal holding;
    std::atomic<LRESULT> answer{0};
    std::thread worker([&] {
        lock.Lock(INFINITE);
        holding.Set();
        answer = SendMessage(wnd.m_hWnd, kPing, 9);  // waits for the UI thread, lock held
        lock.Unlock();
    });
    ASSERT_EQ(holding.Wait(10000), WAIT_OBJECT_0);
    // No pumping here: only the lock wait can let the worker through.
    EXPECT_TRUE(lock.Lock(20000));
    // The worker stores the answer before it unlocks, so it is there as soon as the lock is ours:
    // 9 sent, 10 back.
    EXPECT_EQ(answer.load(), 10);
    EXPECT_EQ(wnd.pings, 1);
    // Released before the join, so the mutex is free when it goes out of scope.
    lock.Unlock();
    worker.join();
}

TEST_F(Window, PendingSendEndsWhenItsWindowGoes)
{
    auto* wnd = new TestWnd;
    ASSERT_TRUE(wnd->CreateTop());
    const HWND h = wnd->m_hWnd;
    std::atomic<bool> returned{false};
    // Starts at -1, since 0 is the expected answer and must be seen to come from the call.
    std::atomic<LRESULT> answer{-1};
    std::thread worker([&] {
        answer = SendMessage(h, kPing, 1);
        returned = true;
    });
    // Wait (without serving) until the send is queued.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeps instead of pumping: a pump would serve the ping and answer 2, and no send would be
    // left waiting when the window goes.
    while (AfxPendingSentMessages() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(AfxPendingSentMessages(), 1);
    delete wnd;  // destroys the window: the waiting send returns 0
    // Must follow the delete. Joined earlier, the worker would wait for an answer that this thread
    // could no longer give.
    worker.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(answer.load(), 0);
}

TEST_F(Window, PumpingHooksPumpOnTheUiThreadAndReturnAtOnceElsewhere)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.CreateTop());
    ASSERT_TRUE(CPoolThread::HasHooks());
    wnd.PostMessage(kPing, 1);
    // Starts FALSE here and TRUE on the worker below, so each call must set the flag itself to
    // pass.
    BOOL bPumped = FALSE;
    MSG msg{};
    EXPECT_TRUE(CPoolThread::WaitPumpMessage(&msg, 50, wnd.m_hWnd, &bPumped));
    EXPECT_TRUE(bPumped);
    EXPECT_EQ(wnd.pings, 1);
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        BOOL pumped = TRUE;
        MSG m{};
        // Allowed 5 seconds but expected back in under 4: off the UI thread the hook may not sit
        // out its wait.
        EXPECT_TRUE(CPoolThread::AppPumpThreadMessage(&m, 5000, HWND_NULL, &pumped));
        EXPECT_FALSE(pumped);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    });
    worker.join();
    EXPECT_EQ(wnd.pings, 1);  // nothing of the UI thread ran on the worker
}

TEST_F(Window, TimersDeliverWmTimerAndStopWhenKilled)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.CreateTop());
    EXPECT_EQ(wnd.SetTimer(5, 10), 5u);
    ASSERT_TRUE(GuiPumpUntil([&] { return wnd.timers.size() >= 2; }));
    EXPECT_TRUE(wnd.KillTimer(5));
    // The first call removed the timer, so there is nothing left to kill.
    EXPECT_FALSE(wnd.KillTimer(5));
    // Counted after the kill. The 60 ms that follow would hold about six ticks of 10 ms if the
    // timer still ran.
    const size_t n = wnd.timers.size();
    AfxPumpMessages(60);
    EXPECT_EQ(wnd.timers.size(), n);
    for (UINT_PTR id : wnd.timers) EXPECT_EQ(id, 5u);
}

TEST_F(Window, ThreadedTimerTicksWhileTheUiThreadIsBusyWithoutPilingUp)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.CreateTop());
    // Asked for with id 0, the timer gets an id of its own, and the ticks must carry that one.
    const UINT_PTR id = SetThreadedTimer(wnd.m_hWnd, 0, 25);
    ASSERT_NE(id, 0u);
    // A busy UI thread: ticks that find the last one unhandled merge with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    AfxPumpMessages(1);
    // 300 ms hold about twelve ticks of 25 ms. Merged, one is waiting, and one more may come
    // during the pump.
    EXPECT_LE(wnd.timers.size(), 2u);
    ASSERT_TRUE(GuiPumpUntil([&] { return wnd.timers.size() >= 4; }));
    for (UINT_PTR t : wnd.timers) EXPECT_EQ(t, id);
    EXPECT_TRUE(KillThreadedTimer(wnd.m_hWnd, id));
    // A tick already on its way when the timer was killed may still arrive, so it is let through
    // before the count is taken.
    AfxPumpMessages(10);
    const size_t n = wnd.timers.size();
    AfxPumpMessages(100);
    EXPECT_EQ(wnd.timers.size(), n);
    // A handle that stands for no window gets no timer.
    EXPECT_EQ(SetThreadedTimer(HandleToHwnd(0x7FFFFFFF), 0, 25), 0u);
}

TEST_F(Window, PreTranslateOfAParentEatsTheChildsKey)
{
    TestWnd top;
    ASSERT_TRUE(top.CreateTop());
    TestWnd child;
    ASSERT_TRUE(child.CreateChild(&top, 100));
    EXPECT_EQ(top.GetDlgItem(100), &child);
    EXPECT_EQ(child.GetParent(), &top);
    top.eatEscape = TRUE;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the child's widget, yet the parent's PreTranslateMessage sees it first and eats it.
    QApplication::sendEvent(child.GetWidget(), &esc);
    EXPECT_EQ(child.keyDowns, 0u);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(child.GetWidget(), &down);
    EXPECT_EQ(child.keyDowns, 1u);
    // Each key is offered once, also when Qt hands an unhandled one on to the parent, and also
    // when two keys come from the same place in memory.
    top.preTranslatedKeys = 0;
    // A bare widget with no window object of its own. It does not handle the key, so Qt passes it
    // on to the child's widget and upwards.
    QWidget* plain = new QWidget(child.GetWidget());
    for (int i = 0; i < 2; ++i) {
        // Made anew in each round, most likely at the same address. Telling events apart by
        // address would count one key instead of two.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QApplication::sendEvent(plain, &key);
    }
    EXPECT_EQ(top.preTranslatedKeys, 2);
}

TEST_F(Window, IdlePassUpdatesCommandStatesAndActionsSendCommands)
{
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
    TestWnd view;
    // The commands go to this view and not to the frame, so its map decides the state of each
    // action.
    ASSERT_TRUE(view.CreateChild(frame, 1));
    QAction a1(u"One"_qs), a2(u"Two"_qs), a3(u"Three"_qs);
    view.AddCommandAction(&a1, 1);  // handler, no state handler: enabled
    view.AddCommandAction(&a2, 2);  // state handler decides
    view.AddCommandAction(&a3, 3);  // nobody: disabled
    view.stateOfCommand2 = FALSE;
    // The states are brought up to date only in an idle pass, so each change of the field needs a
    // pass before it shows.
    AfxRunIdlePass();
    EXPECT_TRUE(a1.isEnabled());
    EXPECT_FALSE(a2.isEnabled());
    EXPECT_FALSE(a3.isEnabled());
    view.stateOfCommand2 = TRUE;
    AfxRunIdlePass();
    EXPECT_TRUE(a2.isEnabled());
    a1.trigger();
    // The command need not have arrived when trigger returns, so the test pumps for it.
    ASSERT_TRUE(GuiPumpUntil([&] { return !view.commands.empty(); }));
    EXPECT_EQ(view.commands, (std::vector<UINT>{1}));
    // The view is a local object inside the frame's window, so it goes before the frame.
    view.DestroyWindow();
    frame->DestroyWindow();  // deletes itself
}

TEST_F(Window, ClosingAFrameDestroysItAndWindowLockIsExclusive)
{
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
    TestWnd other;
    ASSERT_TRUE(other.CreateTop());
    // Kept because closing the frame also deletes the object; afterwards only the handle may be
    // asked.
    const HWND h = frame->m_hWnd;
    // One window at a time can hold the lock. The second request fails until the call with a null
    // handle gives the lock back.
    EXPECT_TRUE(LockWindowUpdate(h));
    EXPECT_FALSE(LockWindowUpdate(other.m_hWnd));
    EXPECT_TRUE(LockWindowUpdate(nullptr));
    EXPECT_TRUE(LockWindowUpdate(other.m_hWnd));
    EXPECT_TRUE(LockWindowUpdate(nullptr));
    frame->GetWidget()->close();  // the title bar's close
    ASSERT_TRUE(GuiPumpUntil([&] { return !IsWindow(h); }));
}

TEST_F(Window, FormControlsKeepTheirNumericIds)
{
    // A dialog form as Designer writes it: controls nested in a group box, ids as properties.
    TestWnd dlg;
    ASSERT_TRUE(dlg.CreateTop());
    auto* group = new QWidget(dlg.GetWidget());
    auto* ok = new QWidget(group);
    ok->setProperty("controlId", IDOK);
    auto* edit = new QWidget(group);
    edit->setProperty("controlId", 1001);
    // The group box has no id property and is not counted, but the two controls inside it are
    // found.
    EXPECT_EQ(dlg.AttachFormControls(), 2);
    CWnd* okWnd = dlg.GetDlgItem(IDOK);
    ASSERT_NE(okWnd, nullptr);
    // The window object wraps the form's own widget; no second one is made.
    EXPECT_EQ(okWnd->GetWidget(), ok);
    EXPECT_EQ(okWnd->GetDlgCtrlID(), IDOK);
    EXPECT_EQ(dlg.GetDlgItem(1001)->GetWidget(), edit);
    EXPECT_EQ(dlg.GetDlgItem(1002), nullptr);
    const HWND h = okWnd->m_hWnd;
    dlg.DestroyWindow();
    // The attached controls end with their dialog, so a kept handle of one is no window any more.
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Window, ApplicationLoopRunsIdleWorkAndEndsOnQuit)
{
    // Constructing it is enough to make it the current application, as the first check shows.
    struct App : CWinApp {
        int idleCalls = 0;
        BOOL OnIdle(LONG lCount) override
        {
            ++idleCalls;
            return CWinApp::OnIdle(lCount);
        }
    } app;
    ASSERT_EQ(AfxGetApp(), &app);
    TestWnd wnd;
    ASSERT_TRUE(wnd.CreateTop());
    wnd.PostMessage(kPing, 1);
    // Fires only once the loop in Run is going. The 3 must come back as the result of Run.
    QTimer::singleShot(50, [] { AfxPostQuitMessage(3); });
    EXPECT_EQ(app.Run(), 3);
    EXPECT_EQ(wnd.pings, 1);
    EXPECT_GE(app.idleCalls, 2);  // count 0 asks for more, count 1 ends the idle pass
}
