// The frame and its ribbon inside the program's own message loop (CBGWinApp::Run): idle passes,
// clicks and repaints as the running program has them, not as a test pumping by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "BGMessageBox.h"
#include "CBGFrameWnd.h"
#include "CBGPopupMenu.h"
#include "CBGRibbonBar.h"
#include "CBGRibbonButton.h"
#include "CBGRibbonDateTimePicker.h"
#include "CBGWinApp.h"
#include "GuiTestEnv.h"
#include "TestRegistry.h"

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

}  // namespace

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
