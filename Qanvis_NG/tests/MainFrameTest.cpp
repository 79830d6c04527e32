// The main window inside the program's own message loop (CBGWinApp::Run): status bar, lamps,
// status text and its reset, close box, themes, ribbon commands and the quick-access bar; the
// splash and the about popup; screenshots in both languages and at a device pixel ratio of 2.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "AboutDlg.h"
#include "CBGPopupWindow.h"
#include "CBGRibbonButton.h"
#include "FenestroModule.h"
#include "GuiTestEnv.h"
#include "KitMenu.h"
#include "MainFrame.h"
#include "MainFrameTestApp.h"
#include "Resources.h"
#include "RunInLoop.h"
#include "SplashDlg.h"
#include "TestRegistry.h"

// Runs a real main frame against a small test application whose message map and counters record
// which commands arrive. Most tests hand RunInLoop a list of steps: one step posts input or
// changes state, and a later one checks the outcome once the loop has delivered it. The fixture
// ties the parts together, as it fixes the language, swaps the frame's timer functions for
// recorders, creates the frame as the application's main window and takes all of that down again.
// Work that is sent rather than posted, such as SendMessage, is checked in the same step or
// without a loop.
BEGIN_MESSAGE_MAP(FrameTestApp, CBGWinApp)
ON_COMMAND(399, OnLiveTV)
ON_UPDATE_COMMAND_UI(399, OnUpdateLiveTV)
ON_COMMAND(57665, OnExit)
ON_COMMAND(57664, OnAbout)
ON_COMMAND(188, OnDonate)
END_MESSAGE_MAP()

namespace {

// The frame's threaded timers, recorded instead of run: the test delivers the ticks itself.
struct TimerLog {
    struct Start {
        UINT_PTR id;
        DWORD ms;
    };
    // Both lists keep the order of the calls, so back() is the latest one. Tests clear or measure
    // them first where earlier timers would disturb a count.
    std::vector<Start> started;
    std::vector<UINT_PTR> killed;
    // Incremented before use, so the first number handed out is 5001. A timer that is started
    // again with id 0 therefore gets a different number than before.
    UINT_PTR next = 5000;
};
// The frame takes plain function pointers, which cannot carry a fixture object, so the recorders
// reach the current test's log through this pointer. It is null between tests.
TimerLog* g_timers = nullptr;

UINT_PTR RecordStart(HWND, UINT_PTR id, DWORD ms)
{
    if (!g_timers) return id;
    // An id chosen by the caller is kept, and 0 asks for a new one: id 7 gives 7, while id 0 gives
    // 5001 and then 5002. The return value matters because the frame later names the timer by it.
    const UINT_PTR given = id ? id : ++g_timers->next;
    g_timers->started.push_back({given, ms});
    return given;
}

BOOL RecordKill(HWND, UINT_PTR id)
{
    // Recorded without checking that the id was ever started, and TRUE is returned in either case,
    // so the frame sees each kill succeed.
    if (g_timers) g_timers->killed.push_back(id);
    return TRUE;
}

// Clicks the centre of a rectangle given in the widget's own coordinates. The events are posted,
// so nothing has happened yet when this returns; the effect has to be checked in a later step.
void Click(QWidget* w, const CRect& r)
{
    const QPointF at(r.CenterPoint().x, r.CenterPoint().y);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The queue takes ownership of a posted event, which is why it is allocated on the heap.
        // The release carries no buttons, since Qt reports the state after the event.
        QCoreApplication::postEvent(
            w, new QMouseEvent(type, at, w->mapToGlobal(at), Qt::LeftButton,
                               type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    }
}

// Searches depth first and returns the first action holding the command id, or null for a null
// menu or no match. An entry that opens a submenu is searched inside but is not itself a
// candidate. Actions without data are passed over, because an empty variant converts to 0 and
// would otherwise match id 0.
QAction* FindAction(QMenu* menu, UINT id)
{
    if (!menu) return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* sub = FindAction(a->menu(), id)) return sub;
        } else if (a->data().isValid() && a->data().toUInt() == id) {
            return a;
        }
    }
    return nullptr;
}

CString PaneText(CMainFrame* f, int i) { return f->GetStatusBar().GetPaneText(i); }
// Converts to UTF-8 so that texts can be compared with plain literals and appear readable in a
// failure message.
std::string S(const CString& s) { return QString::fromUtf16(s.GetString()).toStdString(); }

// Members are built in the order they stand, so the registry exists before the application is
// constructed and outlives it. Tests that use no frame simply leave the last two members null.
class MainFrameTest : public ::testing::Test {
protected:
    // All of this has to come before MakeFrame: the frame loads its texts in the language set
    // here, and timers it starts while being created must already go to the recorder.
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        g_timers = &m_timers;
        CMainFrame::SetTimerFunctions(RecordStart, RecordKill);
    }
    // The frame goes first, while the recorders are still installed, so that timers it kills on
    // the way out land in the log. The global pointer is cleared afterwards because m_timers ends
    // with the fixture.
    void TearDown() override
    {
        // A test that destroys its frame sets m_frame to null, so the stale pointer is not used
        // here. The separately kept handle covers a window that went away by another route.
        if (m_frame && IsWindow(m_hFrame)) m_frame->DestroyWindow();
        CMainFrame::SetTimerFunctions(nullptr, nullptr);
        g_timers = nullptr;
        CBGPopupWindow::DestroyActivePopupWindow();
        SetUILanguageForTesting(0);
    }
    // Creates the frame and makes it the main window. It may be called again within one test, but
    // the earlier frame must be destroyed first, since m_frame and m_hFrame are overwritten and
    // TearDown knows just the latest pair.
    CMainFrame* MakeFrame()
    {
        m_frame = new CMainFrame;
        // Set before LoadFrame, so code that runs during creation already finds the application's
        // main window.
        m_app.m_pMainWnd = m_frame;
        // A failure is recorded but does not stop the test; the frame is returned with a null
        // handle. Tests that depend on the window have to check it themselves.
        EXPECT_TRUE(m_frame->LoadFrame(128));
        m_hFrame = m_frame->GetSafeHwnd();
        return m_frame;
    }

    TestRegistry m_registry;
    FrameTestApp m_app;
    TimerLog m_timers;
    CMainFrame* m_frame = nullptr;
    // Kept beside the pointer so that a test can ask whether the window still exists without
    // touching the frame object.
    HWND m_hFrame = nullptr;
};

}  // namespace

TEST_F(MainFrameTest, NinePanesWithTheirTextsTipsLampsAndProgressBar)
{
    // The variable marks the run at a ratio of 2. That run checks the ratio itself and does not
    // start another one, which would otherwise repeat without end.
    const bool scaled = getenv("QANVIS_TEST_SCALE") != nullptr;
    CMainFrame* f = MakeFrame();
    ASSERT_TRUE(f->GetSafeHwnd());
    CBGStatusBar& bar = f->GetStatusBar();
    RunInLoop(
        m_app,
        {[&] { f->ShowWindow(SW_SHOWNORMAL); },
         [&] {
             // The position is the pane index used throughout the tests: 0 status text, 1
             // progress, 2 receiver, 3 channel, 4 quality, 5 data rate, 6 and 7 the lamps, 8 the
             // clock.
             const UINT ids[9] = {0, 182, 160, 163, 176, 177, 291, 292, 116};
             // A failed ASSERT inside a step returns from that lambda, not from the test body.
             // Here it keeps the loop below from asking for panes that do not exist.
             ASSERT_EQ(bar.GetCount(), 9);
             for (int i = 0; i < 9; ++i) EXPECT_EQ(bar.GetItemID(i), ids[i]) << i;
             // Before the first update the panes show their indicator strings.
             EXPECT_EQ(S(PaneText(f, 2)), "Receiver");
             EXPECT_EQ(S(PaneText(f, 6)), "Network");
             EXPECT_EQ(S(PaneText(f, 7)), "Record");
             EXPECT_EQ(S(bar.GetTipText(1)), "Recording progress and remaining time");
             EXPECT_EQ(S(bar.GetTipText(5)), "Data rate of the stream in Mbit/s");
             EXPECT_EQ(S(bar.GetTipText(8)), "Receiver time");
             EXPECT_EQ(S(bar.GetTipText(4)), "Stream quality (HD or SD)");
             // Each lamp is a square at the right end of its pane, inside it.
             for (const auto& led : {std::make_pair(6, &f->GetNetworkLED()), std::make_pair(7, &f->GetRecordLED())}) {
                 CRect pane, lamp;
                 ASSERT_TRUE(bar.GetItemRect(led.first, &pane));
                 QWidget* w = led.second->GetWidget();
                 // A child widget's x() and y() are relative to its parent, so the rectangle
                 // compares with the pane as long as the lamp is a child of the status bar.
                 lamp = CRect(w->x(), w->y(), w->x() + w->width(), w->y() + w->height());
                 EXPECT_EQ(lamp.Width(), lamp.Height());
                 EXPECT_GT(lamp.Width(), 3);
                 // PtInRect leaves out the right and bottom edges. The lamp's right edge is one
                 // past its last pixel and may equal the pane's, so it gets its own comparison
                 // below.
                 EXPECT_TRUE(pane.PtInRect(lamp.TopLeft())) << led.first;
                 EXPECT_LE(lamp.right, pane.right);
                 // With a pane ending at 500, the lamp may end anywhere from 494 to 500.
                 EXPECT_GE(lamp.right, pane.right - 6);
                 EXPECT_TRUE(w->isVisible());
             }
             EXPECT_FALSE(f->GetProgressCtrl().IsWindowVisible());
         },
         [&] {
             f->EnableNetworkLED(TRUE);
             f->EnableRecordLED(2);  // only 1 switches on
             EXPECT_TRUE(f->GetNetworkLED().IsBlinking());
             EXPECT_FALSE(f->GetRecordLED().IsBlinking());
             EXPECT_EQ(f->GetNetworkLED().GetColorState(), 1u);  // green
             EXPECT_EQ(f->GetRecordLED().GetColorState(), 0u);   // red
             f->EnableNetworkLED(FALSE);
             EXPECT_FALSE(f->GetNetworkLED().IsBlinking());

             f->SetStatusReceiver(u"SimBoxHD");
             EXPECT_EQ(S(PaneText(f, 2)), "Receiver: SimBoxHD");
             // A null name leaves the bare label without a colon, whereas the channel pane below
             // turns an empty name into "unknown".
             f->SetStatusReceiver(nullptr);
             EXPECT_EQ(S(PaneText(f, 2)), "Receiver");
             f->SetStatusChannel(u"Das Erste HD");
             EXPECT_EQ(S(PaneText(f, 3)), "Actual: Das Erste HD");
             f->SetStatusChannel(u"");
             EXPECT_EQ(S(PaneText(f, 3)), "Actual: unknown");
             f->SetStatusHD(TRUE);
             EXPECT_EQ(S(PaneText(f, 4)), "   HD");
             f->SetStatusHD(FALSE);
             EXPECT_EQ(S(PaneText(f, 4)), "   SD");
             const struct {
                 double rate;
                 const char* text;
             } rates[] = {{0, "Data rate:     "}, {1.5, "Data rate: 12.000"}, {0.0625, "Data rate: 0.500"}};
             for (const auto& r : rates) {
                 f->SetStatusDataRate(r.rate);
                 EXPECT_EQ(S(PaneText(f, 5)), r.text) << r.rate;
             }

             f->ShowProgress(40);
             EXPECT_TRUE(f->GetProgressCtrl().IsWindowVisible());
             EXPECT_EQ(f->GetProgressCtrl().GetPos(), 40);
             CRect pane;
             ASSERT_TRUE(bar.GetItemRect(1, &pane));
             QWidget* p = f->GetProgressCtrl().GetWidget();
             EXPECT_TRUE(pane.PtInRect(CPoint(p->x(), p->y())));
             EXPECT_LE(p->x() + p->width(), pane.right);
             f->HideProgress();
             EXPECT_FALSE(f->GetProgressCtrl().IsWindowVisible());
             // Hiding also resets the position, so the next recording does not open with the old
             // 40 percent.
             EXPECT_EQ(f->GetProgressCtrl().GetPos(), 0);
             if (scaled) EXPECT_EQ(f->GetWidget()->devicePixelRatioF(), 2.0);
         }});
    // Repeats this test at the other ratio and fails here if that run fails. It comes last, after
    // the loop of the normal run has ended.
    if (!scaled) EXPECT_TRUE(RerunAtScale("2")) << "the panes at a device pixel ratio of 2";
}

TEST_F(MainFrameTest, StatusTextGoesBackToReadyAfterFiveSecondsAndAlertsWhenTheFrameIsAway)
{
    // The recorder runs no timers, so the five seconds are checked as a requested interval and the
    // test does not wait for them.
    CMainFrame* f = MakeFrame();
    UINT_PTR statusTimer = 0;
    RunInLoop(m_app, {[&] {
                          // The frame is still hidden: the text also comes as a desktop alert.
                          m_timers.started.clear();
                          f->SetStatusText(u"Aufnahme gestartet");
                          EXPECT_EQ(S(PaneText(f, 0)), "Aufnahme gestartet");
                          ASSERT_EQ(m_timers.started.size(), 1u);
                          EXPECT_EQ(m_timers.started[0].ms, 5000u);
                          // Kept outside the step because the next one posts the tick for exactly
                          // this id.
                          statusTimer = f->GetStatusTimerId();
                          EXPECT_EQ(statusTimer, m_timers.started[0].id);
                          EXPECT_NE(CBGPopupWindow::GetActivePopupWindow(), nullptr);
                      },
                      [&] {
                          // The tick of the one-shot timer: the idle text, the timer gone.
                          f->PostMessage(WM_TIMER, statusTimer, 0);
                      },
                      [&] {
                          EXPECT_EQ(S(PaneText(f, 0)), "Ready");
                          // An id of -1 stands for no running status timer. It is set both after
                          // the tick and after an empty text.
                          EXPECT_EQ(f->GetStatusTimerId(), static_cast<UINT_PTR>(-1));
                          EXPECT_EQ(m_timers.killed.back(), statusTimer);
                          // A new text while one is shown restarts the timer.
                          f->SetStatusText(u"first");
                          const UINT_PTR first = f->GetStatusTimerId();
                          f->SetStatusText(u"second");
                          EXPECT_EQ(m_timers.killed.back(), first);
                          // The ids can differ because the recorder gives a new number when asked
                          // with id 0. If the frame passed a fixed id, the old number would come
                          // back and this would fail.
                          EXPECT_NE(f->GetStatusTimerId(), first);
                          // An empty text is the idle text at once, without a timer.
                          const size_t before = m_timers.started.size();
                          f->SetStatusText(u"");
                          EXPECT_EQ(S(PaneText(f, 0)), "Ready");
                          EXPECT_EQ(m_timers.started.size(), before);
                          EXPECT_EQ(f->GetStatusTimerId(), static_cast<UINT_PTR>(-1));
                          f->SetStatusText(nullptr);
                          EXPECT_EQ(S(PaneText(f, 0)), "Ready");
                      },
                      [&] {
                          // Removes the alert left by the earlier texts. Otherwise the null check
                          // in the last step could fail on an old popup.
                          CBGPopupWindow::DestroyActivePopupWindow();
                          f->ShowWindow(SW_SHOWNORMAL);
                          f->GetWidget()->activateWindow();
                      },
                      [&] {
                          // In front: no alert.
                          if (QApplication::activeWindow() != f->GetWidget())
                              GTEST_SKIP() << "no active window on this platform";
                          // Reached just when the frame is the active window; otherwise the skip
                          // above leaves the step, because the alert depends on the window being
                          // in front.
                          f->SetStatusText(u"im Vordergrund");
                          EXPECT_EQ(CBGPopupWindow::GetActivePopupWindow(), nullptr);
                      }});
}

TEST_F(MainFrameTest, TheCloseBoxNeverEndsTheProgram)
{
    CMainFrame* f = MakeFrame();
    bool loopEnded = false;
    RunInLoop(m_app, {[&] { f->ShowWindow(SW_SHOWNORMAL); },
                      [&] {
                          EXPECT_FALSE(f->IsCloseAllowed());
                          // QWidget::close() goes through the same close event as the title bar's
                          // button, so the frame's own refusal is what gets tested.
                          f->GetWidget()->close();  // the title bar's close box
                      },
                      [&] {
                          // Everything that follows uses the frame, so the step ends here if the
                          // window has gone.
                          ASSERT_TRUE(IsWindow(m_hFrame));
                          // Away: in the notification area, or minimised where there is none (a
                          // hidden window without a tray could not be found again).
                          // A window manager minimises in its own time: waited for.
                          if (CSysTrayIcon::IsTrayAvailable()) {
                              // With a tray the window hides; without one it has to stay visible
                              // and be iconic, which the other branch checks.
                              EXPECT_FALSE(f->IsWindowVisible());
                          } else {
                              EXPECT_TRUE(GuiPumpUntil([&] { return f->IsIconic() != FALSE; }));
                              EXPECT_TRUE(f->IsWindowVisible());
                          }
                          // The application counts the frame's destruction. A count of 0 shows
                          // that closing did not even begin to tear the frame down.
                          EXPECT_EQ(m_app.destroyedCalls, 0);
                          // The tray icon's double click brings it back.
                          f->GetTrayIcon().Notify(CMainFrame::ID_TRAY_ICON, WM_LBUTTONDBLCLK);
                      },
                      [&] {
                          // Both conditions are needed: after minimising, the window counts as
                          // visible while it is still iconic.
                          EXPECT_TRUE(GuiPumpUntil([&] { return f->IsWindowVisible() && !f->IsIconic(); }));
                          // The system command is refused too.
                          f->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
                          // SendMessage returns after the command was handled, so the check may
                          // follow in the same step.
                          EXPECT_TRUE(IsWindow(m_hFrame));
                          loopEnded = false;
                      }});
    EXPECT_FALSE(loopEnded);
    EXPECT_TRUE(IsWindow(m_hFrame));
    // Neither way of closing may take the tray icon along, since it is the user's way back to a
    // hidden window.
    EXPECT_TRUE(f->GetTrayIcon().IsIcon(CMainFrame::ID_TRAY_ICON));
}

// The receiver's clock, set the way the program sets it each second, shows on screen what the
// toolkit draws of its pane, and a new second lays out neither the status bar nor the window; on
// an X11 display server the status bar makes no window of its own on the server for any of its
// panes.
TEST_F(MainFrameTest, TheReceiverClockShowsEachNewSecond)
{
    CMainFrame* f = MakeFrame();
    CBGStatusBar& bar = f->GetStatusBar();
    // The comparison with the real screen is made on this platform alone. Elsewhere the pane text
    // and the layout count still apply.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    // The screen and a grab of the pane agree but for a step of rounding; another text differs
    // by far more.
    const auto shown = [&] {
        if (!x11) return true;
        CRect r;
        if (!bar.GetItemRect(8, &r)) return false;
        QWidget* w = bar.GetWidget();
        const QPoint at = w->mapToGlobal(QPoint(r.left, r.top));
        // Window 0 is the whole screen, so this reads the pixels really on display. The grab below
        // renders the widget anew and would look right even if the screen had not been updated.
        const QImage screen = QGuiApplication::primaryScreen()
                                  ->grabWindow(0, at.x(), at.y(), r.Width(), r.Height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        const QImage drawn =
            w->grab(QRect(r.left, r.top, r.Width(), r.Height())).toImage().convertToFormat(QImage::Format_RGB32);
        if (screen.size() != drawn.size() || screen.isNull()) return false;
        // One pixel off by more than two gray levels is enough to fail: 100 against 102 passes,
        // 100 against 103 does not.
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (std::abs(qGray(screen.pixel(x, y)) - qGray(drawn.pixel(x, y))) > 2) return false;
        return true;
    };
    // One second apart, so just the last digit changes and the text keeps its length, as in the
    // normal running of the clock.
    const COleDateTime first(2026, 12, 17, 7, 44, 14), next(2026, 12, 17, 7, 44, 15);
    // Created inside a step and not here, because showing the window and the first time may still
    // cause layouts that are not to be counted.
    std::unique_ptr<LayoutRequestCount> layouts;
    RunInLoop(m_app, {[&] { f->ShowWindow(SW_SHOWNORMAL); }, [&] { f->SetStatusReceiverTime(first.m_dt); },
                      [&] {
                          EXPECT_EQ(S(PaneText(f, 8)), "07:44:14");
                          // The first time has to be on screen before counting starts, or its
                          // leftover work would be charged to the next second.
                          EXPECT_TRUE(GuiPumpUntil(shown));
                          layouts = std::make_unique<LayoutRequestCount>(
                              std::initializer_list<QWidget*>{f->GetWidget(), bar.GetWidget()});
                          f->SetStatusReceiverTime(next.m_dt);
                      },
                      [&] {
                          EXPECT_EQ(S(PaneText(f, 8)), "07:44:15");
                          EXPECT_TRUE(GuiPumpUntil(shown));
                          // Read after the new time has reached the screen, so layout requests
                          // handled up to then are included.
                          EXPECT_EQ(layouts->count, 0);
                          for (QWidget* w : bar.GetWidget()->findChildren<QWidget*>()) {
                              if (!w->isWindow()) {
                                  // internalWinId() reports the native handle without creating
                                  // one. winId() would create it and so bring about the very thing
                                  // this rules out.
                                  EXPECT_EQ(w->internalWinId(), WId(0)) << w->metaObject()->className();
                              }
                          }
                      }});
}

TEST_F(MainFrameTest, RestoreWaitsForTheEndOfAVerboseStart)
{
    CMainFrame* f = MakeFrame();
    m_app.verbose = FALSE;
    m_app.started = FALSE;
    // Without a verbose start the started flag does not matter; with one, restoring has to wait
    // until the flag is set. The three checks walk through that.
    EXPECT_TRUE(f->IsRestoreAllowed());
    m_app.verbose = TRUE;
    EXPECT_FALSE(f->IsRestoreAllowed());
    m_app.started = TRUE;
    EXPECT_TRUE(f->IsRestoreAllowed());
}

TEST_F(MainFrameTest, ThemeIsStoredAsApplicationLookAndReadBack)
{
    CMainFrame* f = MakeFrame();
    // Nothing stored: Office 2013 light gray until the application's theme command comes.
    EXPECT_EQ(CMainFrame::GetCurrentLook(), 223);
    const struct {
        UINT id;
        int theme;  // -1: no theme set
    } table[] = {{209, 0}, {227, 26}, {234, -1}, {218, 12}, {235, -1}, {239, 39}};
    // Begins with the theme in force now, so a row marked -1 can be checked even before another
    // row has set one.
    int lastTheme = CBCGPWinApp::GetVisualTheme();
    for (const auto& row : table) {
        // The table runs in order because each row builds on the last: 227 sets theme 26, 234
        // leaves it at 26, 218 sets 12, and 235 leaves it at 12.
        f->SendMessage(WM_COMMAND, row.id, 0);
        EXPECT_EQ(CMainFrame::GetCurrentLook(), static_cast<int>(row.id));
        // The look is stored for rows without a theme too, so the stored value follows the command
        // and not the theme.
        EXPECT_EQ(m_app.GetInt(u"ApplicationLook", -1), static_cast<int>(row.id));
        if (row.theme >= 0) lastTheme = row.theme;
        EXPECT_EQ(CBCGPWinApp::GetVisualTheme(), lastTheme) << row.id;
        EXPECT_EQ(CMainFrame::ThemeOfLook(row.id), row.theme);
    }
    // The start-up's message: the theme command, then an update of every command state.
    f->SendMessage(CMainFrame::WM_ONUPDATE_MAINFRAME, 228 | 0x10000, 0);
    EXPECT_EQ(CMainFrame::GetCurrentLook(), 228);
    f->DestroyWindow();
    // MakeFrame is about to replace the pointer. Clearing it keeps the destroyed frame from being
    // used if something fails in between.
    m_frame = nullptr;

    // A new frame reads it back.
    CMainFrame* again = MakeFrame();
    EXPECT_EQ(CMainFrame::GetCurrentLook(), 228);
    (void)again;
}

TEST_F(MainFrameTest, StyleMenuOffersStandardAs209AndChecksTheCurrentLook)
{
    CMainFrame* f = MakeFrame();
    CBGRibbonBar& ribbon = f->GetRibbonBar();
    ASSERT_EQ(ribbon.GetTabElementCount(), 3);
    auto* style = dynamic_cast<CBCGPRibbonButton*>(ribbon.GetTabElement(1));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(S(style->GetText()), "Style");
    // Picks a look other than the standard one first, so the menu has a known checked entry and a
    // different one to choose.
    f->SendMessage(WM_COMMAND, 225, 0);
    QMenu* menu = nullptr;
    // The click is posted from the second step, after the window is shown, because the button's
    // rectangle has to be laid out before its centre means anything.
    RunInLoop(m_app, {[&] { f->ShowWindow(SW_SHOWNORMAL); }, [&] { Click(ribbon.GetWidget(), style->GetRect()); },
                      [&] {
                          ASSERT_NE(CBCGPPopupMenu::m_pActivePopupMenu, nullptr);
                          menu = qobject_cast<QMenu*>(CBCGPPopupMenu::m_pActivePopupMenu->GetWidget());
                          ASSERT_NE(menu, nullptr);
                          QAction* standard = FindAction(menu, 209);
                          ASSERT_NE(standard, nullptr);
                          EXPECT_EQ(standard->text().toStdString(), "Standard");
                          // Id 661 must not appear in the menu: the standard entry is offered
                          // under 209, the id whose look the last step finds stored.
                          EXPECT_EQ(FindAction(menu, 661), nullptr);
                          QAction* current = FindAction(menu, 225);
                          ASSERT_NE(current, nullptr);
                          EXPECT_TRUE(current->isChecked());
                          EXPECT_FALSE(standard->isChecked());
                          EXPECT_TRUE(standard->isEnabled());
                          // Triggers the action as a choice by the user would. The resulting
                          // command is checked in the next step, after the loop has had a chance
                          // to deliver it.
                          standard->trigger();
                      },
                      [&] {
                          EXPECT_EQ(CMainFrame::GetCurrentLook(), 209);
                          EXPECT_EQ(m_app.GetInt(u"ApplicationLook", -1), 209);
                      }});
}

TEST_F(MainFrameTest, RibbonCommandsReachTheirHandlers)
{
    CMainFrame* f = MakeFrame();
    CBGRibbonBar& ribbon = f->GetRibbonBar();
    // Tells the test application that 4019 belongs to a plug-in, which decides how the frame
    // routes the command further down.
    m_app.pluginIds = {4019};
    m_app.defaultCategory = u"Plug-ins";
    CBCGPRibbonCategory* plugins = ribbon.AddCategory(u"Plug-ins");
    plugins->AddPanel(u"Aufnahmen")->Add(new CBGRibbonButton(4019, u"Aufnahmeplaner", -1, 0));
    // Comes after the plug-in's button is on the ribbon, the order the program itself uses. It
    // also gives the application menu its Quit entry, which a later step triggers.
    f->BuildQuickAccessToolbar();
    CBCGPBaseRibbonElement* live = nullptr;
    RunInLoop(m_app, {[&] { f->ShowWindow(SW_SHOWNORMAL); },
                      [&] {
                          // "Home" is the first category; its "Live TV" button goes to the application.
                          ASSERT_EQ(S(ribbon.GetCategory(0)->GetName()), "Home");
                          EXPECT_EQ(S(ribbon.GetCategory(1)->GetName()), "Recording");
                          std::vector<CBCGPBaseRibbonElement*> found;
                          ribbon.GetCategory(0)->GetElements(found);
                          for (CBCGPBaseRibbonElement* e : found) {
                              if (e->GetID() == 399) live = e;
                          }
                          ASSERT_NE(live, nullptr);
                          EXPECT_FALSE(live->IsDisabled());
                          Click(ribbon.GetWidget(), live->GetRect());
                      },
                      [&] {
                          // The whole list is compared, so a command that arrived twice or went to
                          // a second target would show up.
                          EXPECT_EQ(m_app.commands, std::vector<UINT>{399});
                          // The application button opens its menu; "Quit" reaches the application.
                          Click(ribbon.GetWidget(), ribbon.GetApplicationButtonRect());
                      },
                      [&] {
                          auto* menu = qobject_cast<QMenu*>(ribbon.GetMainPanelPopup());
                          ASSERT_NE(menu, nullptr);
                          QAction* quit = FindAction(menu, 57665);
                          ASSERT_NE(quit, nullptr);
                          EXPECT_EQ(quit->text().toStdString(), "Quit");
                          quit->trigger();
                          // Triggering an action from code does not close its menu, so it is
                          // closed here before the following steps use the ribbon.
                          menu->close();
                      },
                      [&] {
                          EXPECT_EQ(m_app.commands, (std::vector<UINT>{399, 57665}));
                          // A plug-in's command: its panel comes forward, then its ribbon category.
                          ribbon.SetActiveCategory(ribbon.GetCategory(0));
                          f->SendMessage(WM_COMMAND, 4019, 0);
                          EXPECT_EQ(m_app.preferredView, 0);
                          EXPECT_EQ(m_app.panelSwitchSignals, 1);
                          EXPECT_EQ(ribbon.GetActiveCategory(), plugins);
                          // With the multi-view refusing to switch, the plug-in gets the command.
                          m_app.canSwitch = FALSE;
                          f->SendMessage(WM_COMMAND, 4019, 0);
                          // One entry after two sends: the first command was used up by switching
                          // to the panel, and just the second, with switching refused, reached the
                          // plug-in.
                          EXPECT_EQ(m_app.pluginCommands, std::vector<UINT>{4019});
                          // The about entry of the info menu reaches the application.
                          f->SendMessage(WM_COMMAND, 57664, 0);
                          EXPECT_EQ(m_app.commands.back(), 57664u);
                      },
                      [&] {
                          // A command the ribbon shows disabled is dropped, also when sent.
                          m_app.liveTVAllowed = FALSE;
                          const size_t before = m_app.commands.size();
                          f->SendMessage(WM_COMMAND, 399, 0);
                          EXPECT_EQ(m_app.commands.size(), before);
                          m_app.liveTVAllowed = TRUE;
                          // Sending the same command with the flag back on shows that the disabled
                          // state had stopped it, not the routing.
                          f->SendMessage(WM_COMMAND, 399, 0);
                          EXPECT_EQ(m_app.commands.size(), before + 1);
                          // Busy: the frame answers the library's busy query.
                          f->SetBusy(TRUE, TRUE);
                          // The answer comes from the frame's state and not from the parameter: 1
                          // while busy although 0 is passed, and 0 afterwards although 1 is
                          // passed.
                          EXPECT_EQ(f->SendMessage(WM_APPLICATION_BUSSY, 0, 0), 1);
                          EXPECT_TRUE(f->GetRibbonBar().IsBussy());
                          EXPECT_EQ(m_app.waitCursor, 1);
                          f->SetBusy(FALSE, TRUE);
                          EXPECT_EQ(f->SendMessage(WM_APPLICATION_BUSSY, 1, 0), 0);
                          // The wait cursor is counted, so each SetBusy(TRUE, TRUE) needs its
                          // matching call to bring the count back to 0.
                          EXPECT_EQ(m_app.waitCursor, 0);
                      }});
}

TEST_F(MainFrameTest, AcceleratorsBecomeCommandsOnlyWhereSomeoneServesThem)
{
    CMainFrame* f = MakeFrame();
    RunInLoop(m_app, {[&] { f->ShowWindow(SW_SHOWNORMAL); },
                      [&] {
                          QWidget* w = f->GetRibbonBar().GetWidget();
                          // Ctrl+M: live TV, which the application serves.
                          QKeyEvent ctrlM(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier);
                          // The keys go to the ribbon and not to the frame, which shows that an
                          // accelerator works while a child control receives the input.
                          QApplication::sendEvent(w, &ctrlM);
                          // Ctrl+C: copy, which nobody here serves: the key stays with the control.
                          QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
                          QApplication::sendEvent(w, &ctrlC);
                      },
                      [&] { EXPECT_EQ(m_app.commands, std::vector<UINT>{399}); }});
}

TEST_F(MainFrameTest, QuickAccessBarIsFilledAfterThePluginsWithEachCommandOnce)
{
    CMainFrame* f = MakeFrame();
    CBGRibbonBar& ribbon = f->GetRibbonBar();
    EXPECT_TRUE(ribbon.GetQuickAccessCommands().empty());
    // The plug-in manager adds its buttons to the ribbon, then the application builds the bar.
    CBCGPRibbonPanel* panel = ribbon.AddCategory(u"Plug-ins")->AddPanel(u"Planer");
    for (UINT id : {4019u, 4024u, 4043u}) panel->Add(new CBGRibbonButton(id, u"Plug-in", -1, 0));
    m_app.pluginIds = {4019, 4024, 4043};
    // Contains 4024 twice and leaves out 57603, so that both the dropping of duplicates and the
    // added first entry can be seen in the result.
    m_app.shortMenu = {4024, 399, 4019, 4024, 4043};
    f->BuildQuickAccessToolbar();
    // Save (57603) leads although it was not listed, 399 comes next, and the plug-ins follow in
    // the order given: 4024, 4019, 4043. The second 4024 is dropped.
    EXPECT_EQ(ribbon.GetQuickAccessCommands(), (std::vector<UINT>{57603, 399, 4024, 4019, 4043}));
    // The application menu got its Quit entry, once even when the bar is built again.
    f->BuildQuickAccessToolbar();
    int quits = 0;
    CBCGPRibbonMainPanel* main = f->GetApplicationPanel();
    ASSERT_NE(main, nullptr);
    for (int i = 0; i < main->GetCount(); ++i) quits += main->GetElement(i)->GetID() == 57665 ? 1 : 0;
    // A second build must find the Quit entry from the first one and leave it alone.
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(main->GetElement(0)->GetID(), 57603u);
    // Still five after building twice, so the bar is refilled and not appended to.
    EXPECT_EQ(ribbon.GetQuickAccessCommands().size(), 5u);
}

TEST_F(MainFrameTest, IconSetsFollowTheReceiverState)
{
    CMainFrame* f = MakeFrame();
    // The icons have to exist before they are compared, since two missing ones would count as
    // equal.
    ASSERT_NE(f->GetNormalIcon(), nullptr);
    ASSERT_NE(f->GetOfflineIcon(), nullptr);
    ASSERT_NE(f->GetRecordingIcon(), nullptr);
    EXPECT_EQ(f->GetTrayIcon().GetIcon(CMainFrame::ID_TRAY_ICON), f->GetNormalIcon());
    f->ShowReceiverOffline(TRUE);
    EXPECT_EQ(f->GetTrayIcon().GetIcon(CMainFrame::ID_TRAY_ICON), f->GetOfflineIcon());
    EXPECT_EQ(f->GetWindowIcon(), f->GetOfflineIcon());
    f->ShowReceiverOffline(FALSE);
    EXPECT_EQ(f->GetWindowIcon(), f->GetNormalIcon());
    // The recording animation alternates the sets on each tick and ends on the normal one.
    f->StartRecordingAnimation();
    // The ticks are sent by hand, as the recorder runs no timers. The order is recording, normal,
    // recording.
    f->SendMessage(WM_TIMER, CMainFrame::TIMER_RECORD_ANIMATION, 0);
    EXPECT_EQ(f->GetWindowIcon(), f->GetRecordingIcon());
    f->SendMessage(WM_TIMER, CMainFrame::TIMER_RECORD_ANIMATION, 0);
    EXPECT_EQ(f->GetWindowIcon(), f->GetNormalIcon());
    // This third tick leaves the recording icon showing, so the normal icon afterwards can come
    // just from stopping the animation.
    f->SendMessage(WM_TIMER, CMainFrame::TIMER_RECORD_ANIMATION, 0);
    f->StopRecordingAnimation();
    EXPECT_EQ(f->GetWindowIcon(), f->GetNormalIcon());
    EXPECT_EQ(f->GetTrayIcon().GetIcon(CMainFrame::ID_TRAY_ICON), f->GetNormalIcon());
    // Destroying the frame tells the application once and takes the tray icon away.
    f->DestroyWindow();
    m_frame = nullptr;
    // Exactly one call: a second one would make the application run its end-of-window work twice.
    EXPECT_EQ(m_app.destroyedCalls, 1);
}

TEST_F(MainFrameTest, SplashTableAndLoadingText)
{
    const struct {
        int counter;
        const char* image;
        COLORREF text;
    } table[] = {{0, "Splash1", RGB(255, 255, 255)},
                 {1, "Splash2", RGB(255, 255, 255)},
                 {2, "Splash3", 0},
                 {3, "Splash4", RGB(255, 255, 255)},
                 {4, "Splash5", 0},
                 {5, "Splash6", RGB(255, 255, 255)},
                 {6, "Splash1", RGB(255, 255, 255)},
                 {-1, "Splash1", RGB(255, 255, 255)},
                 {-4, "Splash1", RGB(255, 255, 255)}};
    // Counters 0 to 5 pick pictures 1 to 6, and values outside that range, negative ones included,
    // fall back to the first picture with white text. Pictures 3 and 5 take black text.
    for (const auto& row : table) {
        // Starts with a value that no row expects, so a call that leaves the colour unset is
        // noticed.
        COLORREF color = 123;
        EXPECT_EQ(S(CSplashDlg::GetSplashImage(row.counter, color)), row.image) << row.counter;
        EXPECT_EQ(color, row.text) << row.counter;
    }
    CSplashDlg splash;
    splash.SetProgressText(u"Tracivo");  // no window yet: nothing
    EXPECT_TRUE(splash.GetProgressText().IsEmpty());
    COLORREF color = 0;
    // The call fills in the matching text colour as well, black for counter 2, which is passed on
    // next. Picture, colour and version are all set before the window is created.
    splash.SetBitmapName(CSplashDlg::GetSplashImage(2, color));
    splash.SetTextColor(color);
    splash.SetVersion(u"Version 1.0 Linux");
    ASSERT_TRUE(splash.Create(CSplashDlg::IDD, nullptr));
    EXPECT_EQ(splash.GetPicture().GetBitmapSize(), CSize(480, 270));
    EXPECT_TRUE(splash.IsWindowVisible());
    splash.SetProgressText(u"Lade Taparo ...");
    // The dialog puts two spaces in front of the text. Passing null afterwards keeps the text that
    // is showing.
    EXPECT_EQ(S(splash.GetProgressText()), "  Lade Taparo ...");
    splash.SetProgressText(nullptr);
    EXPECT_EQ(S(splash.GetProgressText()), "  Lade Taparo ...");
    // Lets the loop run for a moment so that the new text is painted before the picture is taken.
    AfxPumpMessages(50);
    SaveScreenshot(splash.GetWidget(), "Splash3");
    // A click puts it away.
    splash.SendMessage(WM_LBUTTONDOWN, 0, 0);
    // The click hides the splash but does not destroy it, so the window still has to be destroyed
    // before the local object goes out of scope.
    EXPECT_FALSE(splash.IsWindowVisible());
    splash.DestroyWindow();
}

TEST_F(MainFrameTest, AboutPopupShowsThePictureAndPassesTheDonationToTheMainWindow)
{
    CMainFrame* f = MakeFrame();
    f->ShowWindow(SW_SHOWNORMAL);
    CAboutDlg* about = CAboutDlg::Show(f, u"Splash4", RGB(255, 255, 255), u"Version 1.0 Linux", 0);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->GetPicture().GetBitmapSize(), CSize(480, 270));
    EXPECT_EQ(S(about->GetPicture().GetVersion()), "Version 1.0 Linux");
    // The popup appears through the message loop, so it is waited for before its widget is used
    // for the screenshot.
    ASSERT_TRUE(GuiPumpUntil([&] { return CBGPopupWindow::GetActivePopupWindow() != nullptr; }));
    AfxPumpMessages(400);
    SaveScreenshot(CBGPopupWindow::GetActivePopupWindow()->GetWidget(), "About");
    about->SendMessage(WM_COMMAND, CAboutDlg::IDC_DONATE, 0);
    // The donation command goes to the main window, whose routing reaches the application.
    EXPECT_TRUE(GuiPumpUntil([&] { return !m_app.commands.empty() && m_app.commands.back() == 188u; }));
}

TEST_F(MainFrameTest, ScreenshotsInGermanAndEnglish)
{
    const bool scaled = getenv("QANVIS_TEST_SCALE") != nullptr;
    for (LANGID lang : {LANGID(1031), LANGID(1033)}) {
        // Has to come before MakeFrame, because the frame and its ribbon take their texts in the
        // language set at that time. TearDown resets it.
        SetUILanguageForTesting(lang);
        CMainFrame* f = MakeFrame();
        CBGRibbonBar& ribbon = f->GetRibbonBar();
        CBCGPRibbonPanel* panel = ribbon.AddCategory(lang == 1031 ? u"Planer" : u"Planner")->AddPanel(u"Taparo");
        panel->Add(new CBGRibbonButton(4019, lang == 1031 ? u"Aufnahmen" : u"Recordings", -1, 0));
        m_app.pluginIds = {4019};
        m_app.shortMenu = {4019};
        f->BuildQuickAccessToolbar();
        f->GetWidget()->resize(1100, 560);
        RunInLoop(m_app, {[&] { f->ShowWindow(SW_SHOWNORMAL); },
                          [&] {
                              f->SetStatusReceiver(u"SimBoxHD 8000");
                              f->SetStatusChannel(u"Das Erste HD");
                              f->SetStatusHD(TRUE);
                              f->SetStatusDataRate(1.25);
                              f->EnableRecordLED(TRUE);
                              f->ShowProgress(60);
                          },
                          [&] {
                              const std::string name =
                                  std::string("MainFrame_") + (lang == 1031 ? "de" : "en") + (scaled ? "@2x" : "");
                              // Loads the file that was just written, so the checks below also
                              // prove that the picture was saved and can be read.
                              const QImage shot(QString::fromStdString(SaveScreenshot(f->GetWidget(), name.c_str())));
                              ASSERT_FALSE(shot.isNull());
                              // The picture is measured in device pixels and the widget in logical
                              // ones: a width of 1100 gives 2200 at a ratio of 2.
                              EXPECT_EQ(shot.width(), static_cast<int>(f->GetWidget()->width() *
                                                                       f->GetWidget()->devicePixelRatioF()));
                              if (lang == 1031) {
                                  EXPECT_EQ(S(ribbon.GetCategory(0)->GetName()), "Start");
                                  EXPECT_EQ(S(PaneText(f, 0)), "Bereit");
                                  EXPECT_EQ(S(PaneText(f, 3)), "Aktuell: Das Erste HD");
                              } else {
                                  EXPECT_EQ(S(ribbon.GetCategory(0)->GetName()), "Home");
                                  EXPECT_EQ(S(PaneText(f, 0)), "Ready");
                              }
                          }});
        // Each language needs a frame of its own, and the old one must be gone before MakeFrame
        // overwrites the pointer to it.
        f->DestroyWindow();
        m_frame = nullptr;
    }
    if (!scaled) EXPECT_TRUE(RerunAtScale("2")) << "the screenshots at a device pixel ratio of 2";
}

TEST_F(MainFrameTest, TooltipsAndPromptsComeFromTheStringsElseFromThePlugins)
{
    CMainFrame* f = MakeFrame();
    m_app.pluginIds = {4019};
    const struct {
        UINT id;
        BOOL hasTip;
        const char* tip;
        const char* prompt;
    } table[] = {
        {57603, TRUE, "Save (Ctrl+S)", "Save the settings and the plug-ins' content"},
        {4019, TRUE, "Plug-in prompt", "Plug-in tip"},  // the plug-in's text: tip before, prompt after the break
        {0, FALSE, "", ""},
        {4711, FALSE, "", ""},
        {139, FALSE, "", "Home"},  // a string without a break has no tooltip part
    };
    for (const auto& row : table) {
        // New strings for each row, so a text left over from the row before cannot satisfy an
        // expectation.
        CString tip, prompt;
        EXPECT_EQ(f->GetToolTipText(row.id, tip), row.hasTip) << row.id;
        EXPECT_EQ(S(tip), row.tip) << row.id;
        f->GetMessageString(row.id, prompt);
        EXPECT_EQ(S(prompt), row.prompt) << row.id;
    }
}

// A ribbon element shows its label alone; with the pointer over it the status bar shows its prompt
// (the command's string, else the element's own "label\nprompt"), and the idle text comes back when
// the pointer leaves the elements.
TEST_F(MainFrameTest, RibbonLabelsAloneAndThePromptUnderThePointerInTheStatusBar)
{
    CMainFrame* f = MakeFrame();
    CBGRibbonBar& ribbon = f->GetRibbonBar();
    CBCGPRibbonCategory* plugins = ribbon.AddCategory(u"Plug-ins");
    // The tooltip test shows 4711 to have no string of its own, so the prompt has to come from the
    // part after the line break and the label from the part before it.
    plugins->AddPanel(u"Jobs")->Add(new CBCGPRibbonButton(4711, u"Add job\nAdds a job to the joblist.", -1, 0));
    struct Seen {
        std::string label, prompt;
    };
    // The steps just collect, and the comparisons follow after the loop, where a failed ASSERT
    // ends the whole test.
    std::vector<Seen> seen;
    std::string idle;
    const auto hover = [&](UINT id) {
        CBCGPBaseRibbonElement* e = ribbon.FindByID(id, TRUE);
        ASSERT_NE(e, nullptr) << id;
        const QPointF at(e->GetRect().CenterPoint().x, e->GetRect().CenterPoint().y);
        QWidget* w = ribbon.GetWidget();
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Sent and not posted, so the status bar has already changed when the next line reads pane
        // 0. No button is pressed, which makes it a plain hover.
        QApplication::sendEvent(w, &move);
        seen.push_back({S(e->GetText()), S(PaneText(f, 0))});
    };
    RunInLoop(m_app, {[&] { f->ShowWindow(SW_SHOWNORMAL); },
                      [&] {
                          hover(399);
                          // The elements of the new category get their places through the loop, so
                          // hovering over 4711 waits for the next step.
                          ribbon.SetActiveCategory(plugins);
                      },
                      [&] {
                          hover(4711);
                          // Below the elements: nothing is under the pointer.
                          QWidget* w = ribbon.GetWidget();
                          const QPointF below(w->width() - 3, w->height() - 2);
                          QMouseEvent move(QEvent::MouseMove, below, w->mapToGlobal(below), Qt::NoButton, Qt::NoButton,
                                           Qt::NoModifier);
                          QApplication::sendEvent(w, &move);
                          idle = S(PaneText(f, 0));
                      }});
    // Guards the indexing below: hover returns early when an element is not found, and then adds
    // nothing.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].label, "Mini TV");
    EXPECT_EQ(seen[0].prompt, "toggle MiniTV");
    EXPECT_EQ(seen[1].label, "Add job");
    EXPECT_EQ(seen[1].prompt, "Adds a job to the joblist.");
    EXPECT_EQ(idle, "Ready");
}

// View > "Status bar" carries its check mark: on while the bar shows, off once it is hidden.
TEST_F(MainFrameTest, StatusBarEntryShowsItsCheckMark)
{
    CMainFrame* f = MakeFrame();
    CBGRibbonBar& ribbon = f->GetRibbonBar();
    std::vector<std::pair<bool, bool>> seen;  // (checkable, checked) at each opening
    std::vector<bool> barShown;
    // Serves as two steps in a row. Each opening notes the entry's state first and then triggers
    // it, so the second opening sees what the first one changed.
    const auto open = [&] {
        CBCGPRibbonPanel* view = ribbon.FindRibbonPanelByName(u"View");
        ASSERT_NE(view, nullptr);
        ribbon.ShowCollapsedPanel(view);
        auto* menu = qobject_cast<QMenu*>(ribbon.GetCollapsedPanelPopup());
        ASSERT_NE(menu, nullptr);
        QAction* entry = FindAction(menu, CMainFrame::ID_VIEW_STATUS_BAR);
        ASSERT_NE(entry, nullptr);
        // The check mark and the bar's visibility are read at the same moment, before the trigger,
        // so they can be held against each other.
        seen.emplace_back(entry->isCheckable(), entry->isChecked());
        barShown.push_back(f->GetStatusBar().IsWindowVisible() != FALSE);
        entry->trigger();
        menu->close();
    };
    RunInLoop(m_app, {[&] { f->ShowWindow(SW_SHOWNORMAL); }, open, open,
                      [&] { barShown.push_back(f->GetStatusBar().IsWindowVisible() != FALSE); }});
    // The first opening finds the bar shown and hides it, the second finds it hidden and shows it
    // again, and the last step sees it back.
    EXPECT_EQ(barShown, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}}));
}

// The tray menu carries the program's name upwards on a strip at its left, in the theme's
// colours; the same items in a menu opened elsewhere start at the left edge.
TEST_F(MainFrameTest, TrayMenuHasTheLogoStripOtherMenusNot)
{
    CMainFrame* f = MakeFrame();
    f->BuildQuickAccessToolbar();
    // The tray icon refuses its menu until the start-up is over, so without this no popup would
    // open.
    m_app.started = TRUE;
    // The setting is shared by all popup menus, so it is saved here and put back after the loop.
    // The ASSERTs up to that point sit inside lambdas and cannot skip the restoring.
    const BOOL forceFocus = CBCGPPopupMenu::m_bForceMenuFocus;
    CBCGPPopupMenu::m_bForceMenuFocus = FALSE;  // no highlighted item over the strip
    struct Shot {
        QImage image;
        int logo = -1;
        int quitLeft = -1;
    };
    Shot tray, plain;
    // Works on whichever popup is active, so it has to run one step after the menu was opened. It
    // hides the menu at the end so that the next one starts alone.
    auto take = [](Shot& shot, const char* name) {
        ASSERT_NE(CBCGPPopupMenu::m_pActivePopupMenu, nullptr);
        auto* menu = qobject_cast<QMenu*>(CBCGPPopupMenu::m_pActivePopupMenu->GetWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(FindAction(menu, 57665), nullptr);
        shot.logo = CBCGPPopupMenu::m_pActivePopupMenu->GetMenuLogoSize();
        // The left edge of Quit is the measure for how far the strip pushes the items, which is
        // why both menus must contain that entry.
        shot.quitLeft = menu->actionGeometry(FindAction(menu, 57665)).left();
        shot.image = menu->grab().toImage();
        shot.image.setDevicePixelRatio(1);
        SaveScreenshot(menu, name);
        menu->hide();
    };
    HMENU items = CreatePopupMenu();
    AppendMenu(items, MF_STRING, 392, u"Record now");
    AppendMenu(items, MF_STRING, 393, u"Stop");
    AppendMenu(items, MF_STRING, 57665, u"Quit");
    RunInLoop(m_app, {[&] { EXPECT_EQ(f->GetTrayIcon().Notify(CMainFrame::ID_TRAY_ICON, WM_RBUTTONUP), 1); },
                      [&] { take(tray, "TrayMenuLogo"); },
                      [&] {
                          auto* popup = new CBCGPPopupMenu;
                          ASSERT_TRUE(popup->Create(f, 50, 50, items, FALSE, TRUE));
                      },
                      [&] { take(plain, "PlainMenu"); }});
    // Released after the loop, when the popup built from it has been shown and hidden.
    DestroyMenu(items);
    CBCGPPopupMenu::m_bForceMenuFocus = forceFocus;
    ASSERT_FALSE(tray.image.isNull());
    ASSERT_FALSE(plain.image.isNull());
    // As wide as the 24-pixel bold font is high; the items move right by as much.
    EXPECT_GE(tray.logo, 24);
    EXPECT_LE(tray.logo, 40);
    EXPECT_EQ(plain.logo, 0);
    // Items at 5 in the plain menu would have to start at 35 beside a strip 30 wide.
    EXPECT_EQ(tray.quitLeft - plain.quitLeft, tray.logo);

    const QPalette palette = QApplication::palette();
    const QRgb fill = palette.color(QPalette::Highlight).rgb(), ink = palette.color(QPalette::HighlightedText).rgb();
    auto inStrip = [](const Shot& shot, QRgb colour) {
        int n = 0;
        for (int y = 0; y < shot.image.height(); ++y) {
            // The plain menu has no strip and reports 0, so its first 24 columns are searched
            // instead. Without that minimum the count would be 0 whatever the menu showed.
            for (int x = 0; x < std::max(shot.logo, 24); ++x) n += shot.image.pixel(x, y) == colour;
        }
        return n;
    };
    EXPECT_EQ(inStrip(plain, fill), 0);
    // More than half of the strip must have the plain fill colour: for a strip of 30 by 100 that
    // is over 1500 pixels. The rest is left to the name.
    EXPECT_GT(inStrip(tray, fill), tray.logo * tray.image.height() / 2);
    // The name's pixels: upwards (taller than wide) and centred along the strip's height.
    QRect text;
    for (int y = 0; y < tray.image.height(); ++y) {
        for (int x = 0; x < tray.logo; ++x) {
            // Grows the rectangle around pixels of exactly the text colour. Softened edges of the
            // letters differ in colour and are ignored, so the box may be slightly smaller than
            // the letters.
            if (tray.image.pixel(x, y) == ink) text |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(text.isEmpty());
    // Text running upwards gives a tall, narrow box; a name written across the strip would fail
    // this.
    EXPECT_GT(text.height(), 3 * text.width());
    EXPECT_NEAR(text.center().y(), tray.image.height() / 2, 4);

    // On a strip longer than the name, the name stands whole in its middle.
    QImage tall(40, 400, QImage::Format_RGB32);
    tall.fill(Qt::black);
    {
        // The block ends the device context before the image is read, so the drawing is finished
        // by then.
        CDC dc(&tall);
        EXPECT_TRUE(f->OnDrawMenuLogo(&dc, nullptr, CRect(0, 0, 40, 400)));
    }
    QRect whole;
    for (int y = 0; y < tall.height(); ++y) {
        for (int x = 0; x < tall.width(); ++x) {
            if (tall.pixel(x, y) == ink) whole |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(whole.isEmpty());
    // The limits belong to the 40 by 400 strip: the name starts below 50, is over 100 long,
    // centres within 4 of 200 and stays clear of the right edge.
    EXPECT_GT(whole.top(), 50);
    EXPECT_GT(whole.height(), 100);
    EXPECT_NEAR(whole.center().y(), 200, 4);
    EXPECT_LT(whole.right(), 36);
}

TEST_F(MainFrameTest, TrayMenuOpensOnlyAfterTheStartUp)
{
    CMainFrame* f = MakeFrame();
    f->BuildQuickAccessToolbar();
    m_app.started = FALSE;
    RunInLoop(m_app, {[&] {
                          // The return value tells whether the menu was opened: 0 while the
                          // program is starting, 1 afterwards. The null check shows that no popup
                          // was left behind by the refusal.
                          EXPECT_EQ(f->GetTrayIcon().Notify(CMainFrame::ID_TRAY_ICON, WM_RBUTTONUP), 0);
                          EXPECT_EQ(CBCGPPopupMenu::m_pActivePopupMenu, nullptr);
                          m_app.started = TRUE;
                          EXPECT_EQ(f->GetTrayIcon().Notify(CMainFrame::ID_TRAY_ICON, WM_RBUTTONUP), 1);
                      },
                      [&] {
                          ASSERT_NE(CBCGPPopupMenu::m_pActivePopupMenu, nullptr);
                          auto* menu = qobject_cast<QMenu*>(CBCGPPopupMenu::m_pActivePopupMenu->GetWidget());
                          ASSERT_NE(menu, nullptr);
                          // Checks that the entries can be found at some level of the menu, as the
                          // search also goes into submenus. Their order is not tested.
                          for (UINT id : {57603u, 399u, 392u, 393u, 57665u})
                              EXPECT_NE(FindAction(menu, id), nullptr) << id;
                          FindAction(menu, 57665)->trigger();
                      },
                      [&] { EXPECT_EQ(m_app.commands, std::vector<UINT>{57665}); }});
}
