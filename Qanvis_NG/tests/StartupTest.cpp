/*
 * Drives complete runs of the application object, each with its own command line and, where
 * needed, a callback that acts while the program is up, and then judges the run by its exit code
 * and its ordered list of trace steps. Settings survive from one run to the next within a test, so
 * the stored start counter is read before and after a run and the order of runs matters. A few
 * tests need no run: they use a bare application object, or compare the registered message numbers
 * with a written-out list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <set>

#include "AppRun.h"
#include "BGMessageBox.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "InstanceChecker.h"
#include "PluginManager.h"
#include "QanvisGuards.h"
#include "NHttpReader.h"
#include "QanvisMessages.h"
#include "ReceiverSim.h"
#include "RegisteredMessages.h"
#include "Registry.h"
#include "SingleInstanceExchange.h"

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

namespace {
// Adds to the run fixture a look at the persisted start counter, so that tests compare what was
// really saved and not what an application object still holds in memory.
class StartupTest : public AppRunFixture {
protected:
    // The start counter as the archive holds it (read by a fresh application object).
    int StoredStartCounter()
    {
        CQanvisApp app;
        // The key is chosen by hand before loading, because this object does not go through the
        // program's start.
        AppProfile::SetRegistryKey(u"QanvisNG HD\\_Linux");
        // -1 marks settings that could not be loaded. Callers test for a negative value and then
        // expect the counts of a first start.
        if (!app.LoadSettings()) return -1;
        return app.m_nStartCounter;
    }
};
}  // namespace

// ElementsAre matches the whole list in order, so a step added, dropped or moved anywhere between
// start and exit fails here.
TEST_F(StartupTest, NormalStartAndExitRunInOrder)
{
    const AppRunResult r = Run("");
    // Stops the test if the program did not get as far as running; the starts that end early
    // expect this flag to be false.
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    // Without an archive the counter is 1 at the splash: "Splash2".
    EXPECT_THAT(r.steps,
                ElementsAre("start", "single instance", "libraries", "settings", "main window", "splash Splash2",
                            "no trace monitor", "plug-ins 0", "splash closed", "main window shown", "started",
                            "quitting", "settings saved", "libraries ended", "exit 0"));
}

TEST_F(StartupTest, VerboseShowsNoSplashAndUnknownWordsAreIgnored)
{
    const AppRunResult r = Run("-verbose -bogus");
    EXPECT_EQ(r.exitCode, 0);
    // Compared with the plain start, both splash steps are missing, and the unknown word leaves a
    // step of its own without stopping the start.
    EXPECT_THAT(r.steps, ElementsAre("start", "single instance", "verbose", "ignored -bogus", "libraries", "settings",
                                     "main window", "no trace monitor", "plug-ins 0", "main window shown", "started",
                                     "quitting", "settings saved", "libraries ended", "exit 0"));
}

TEST_F(StartupTest, ExitOptionEndsBeforeAnyWindow)
{
    const AppRunResult r = Run("-exit");
    EXPECT_FALSE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    // Libraries and settings come up before the option takes effect, so the libraries have to be
    // ended again, while "settings saved" does not appear on this path.
    EXPECT_THAT(r.steps, ElementsAre("start", "single instance", "libraries", "settings", "exit requested",
                                     "libraries ended", "exit 0"));
}

TEST_F(StartupTest, SecondInstanceEndsAtOnceAndStopsNoLibrary)
{
    // Plays the first program. It stays in scope until the run is over, so the name is held for
    // the whole of the second start.
    CInstanceChecker first(SingleInstanceExchange::kInstanceName);
    ASSERT_FALSE(first.PreviousInstanceRunning());
    ASSERT_TRUE(first.SetAppIsInitializing());
    const AppRunResult r = Run("");
    EXPECT_FALSE(r.during);
    // The start ends before "libraries", and therefore "libraries ended" must be missing too: only
    // what was brought up is taken down.
    EXPECT_THAT(r.steps, ElementsAre("start", "second instance", "exit 0"));
}

TEST_F(StartupTest, ARunningProgramIsBroughtForwardByTheNextStart)
{
    BOOL running = FALSE, activated = FALSE;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        // Minimised first, so that a restored window further down is the work of the activation.
        app.m_pMainWnd->ShowWindow(SW_MINIMIZE);
        CInstanceChecker next(SingleInstanceExchange::kInstanceName);
        running = next.PreviousInstanceRunning();
        // The running program answers on its own thread and restores its window.
        activated = next.ActivatePreviousInstance();
        // The window belongs to this thread, so its message loop has to turn before the restore
        // can show.
        GuiPumpUntil([&] { return !app.m_pMainWnd->IsIconic(); });
        // Success needs both the call's own answer and a window that really came back.
        activated = activated && !app.m_pMainWnd->IsIconic();
        // The callback asks for the end itself, as the others in this file do by command or by
        // signal.
        app.OnAppExit();
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(running);
    EXPECT_TRUE(activated);
}

TEST_F(StartupTest, StartsAndEndsAtDevicePixelRatioTwo)
{
    // Without the variable this pass only hands over to a rerun at scale 2 and reports its result;
    // the checks below belong to the pass that finds the variable set. Qt takes its scale factor
    // when the application object is built, so it cannot be changed midway.
    if (!getenv("QANVIS_TEST_SCALE")) {
        EXPECT_TRUE(RerunAtScale("2"));
        return;
    }
    // No widget reports a ratio of 0, so a callback that did not run fails the check below.
    qreal ratio = 0;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        ratio = app.m_pMainWnd->GetWidget()->devicePixelRatio();
        app.OnAppExit();
    });
    EXPECT_EQ(ratio, 2);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.steps, Contains("main window shown"));
}

TEST_F(StartupTest, TerminationSavesAndQuitsWithZero)
{
    const int before = StoredStartCounter();
    const AppRunResult r = Run("", [](CQanvisApp& app) {
        app.m_bRecording = TRUE;  // a running recording is stopped first
        // raise returns only after the signal handler has, so the request is already made when the
        // callback ends.
        raise(SIGTERM);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.steps, Contains("termination requested"));
    EXPECT_THAT(r.steps, Contains("settings saved"));
    // A run adds two to the stored counter. With nothing stored the count begins at 1 and ends at
    // 3; a stored 3 becomes 5.
    EXPECT_EQ(StoredStartCounter(), before < 0 ? 3 : before + 2);
}

// SIGTERM while a box waits for an answer (raised inside the box's own loop), and SIGTERM with
// no receiver configured, where the end of the login's save of the settings page cannot reach
// one and reports it in a box: either way the program ends at once with 0, its settings saved,
// and no box waits. Should a box hold the end, it is closed after 10 s and the run fails.
TEST_F(StartupTest, TerminationDoesNotWaitForABox)
{
    for (const char* name : {"Tunaset"})
        std::filesystem::create_symlink(std::string(QANVIS_PLUGIN_DIR) + "/" + name + ".so",
                                        m_plugins + "/" + name + ".so");
    // The .so files one level above the plug-in directory go into the run's own directory under
    // unchanged names; other files are skipped.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(QANVIS_PLUGIN_DIR).parent_path()))
        if (e.path().extension() == ".so")
            std::filesystem::create_symlink(e.path(), m_dir.path() + "/" + e.path().filename().string());
    // Both cases share the links and the stored settings, so the second starts from the counter
    // the first one left: with nothing stored at first they end at 3 and 5.
    for (const bool boxOpen : {true, false}) {
        SCOPED_TRACE(boxOpen ? "a box open" : "no receiver");
        const int before = StoredStartCounter();
        int answer = 0;
        bool late = false, boxSeen = false;
        QTimer bound, watch;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] {
            late = true;
            QApplication::closeAllWindows();
            // Armed again after each round, because closing one box can let the code behind it
            // open another. The flag stays set, so the case fails however the run ends.
            bound.start(1000);
        });
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!MessageBoxVisible()) return;
            boxSeen = true;
            // An active limit means the signal has been sent. The poll returns every 10 ms from
            // inside the box's own loop, and without this test it would raise SIGTERM again each
            // time.
            if (!bound.isActive() && boxOpen) {
                bound.start(10000);
                raise(SIGTERM);
            }
        });
        watch.start(10);
        const AppRunResult r = Run("", [&](CQanvisApp& app) {
            if (boxOpen) {
                // Queued, not called, so that the callback returns first and the box then waits
                // inside the program's running loop.
                QTimer::singleShot(0, [&app, &answer] {
                    answer = BGMessageBox(app.m_pMainWnd->m_hWnd, u"Record?", u"QanvisNG HD", MB_YESNO);
                });
            } else {
                // The limit starts before the signal, so it also covers a box that opens while the
                // program is ending.
                bound.start(10000);
                raise(SIGTERM);
            }
        });
        watch.stop();
        bound.stop();
        EXPECT_FALSE(late);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_THAT(r.steps, Contains("termination requested"));
        EXPECT_THAT(r.steps, Contains("settings saved"));
        EXPECT_EQ(StoredStartCounter(), before < 0 ? 3 : before + 2);
        if (boxOpen) {
            // -1 is neither IDYES nor IDNO: the box was ended without an answer. The initial 0
            // would mean that the call did not return at all.
            EXPECT_EQ(answer, -1);
            EXPECT_THAT(r.steps, Contains("termination deferred"));
        } else {
            // Here it is not enough that a box closes quickly; none may appear, even for the
            // failed save.
            EXPECT_FALSE(boxSeen);
        }
    }
}

TEST_F(StartupTest, StartCounterRisesByTwoPerRun)
{
    // From an empty store the splash sees 1, 3 and 5, and the saved values are 3, 5 and 7. Reading
    // the store between the runs must not raise the counter itself.
    const AppRunResult first = Run("");
    const int counter = StoredStartCounter();
    const AppRunResult second = Run("");
    EXPECT_EQ(StoredStartCounter(), counter + 2);
    const AppRunResult third = Run("");
    EXPECT_EQ(StoredStartCounter(), counter + 4);
    // The counter the splash sees cycles through three of the six pictures.
    EXPECT_THAT(first.steps, Contains("splash Splash2"));
    EXPECT_THAT(second.steps, Contains("splash Splash4"));
    EXPECT_THAT(third.steps, Contains("splash Splash6"));
    // The third start greets (the counter is 6 once raised).
    EXPECT_THAT(first.steps, Not(Contains("greeting")));
    EXPECT_THAT(second.steps, Not(Contains("greeting")));
    EXPECT_THAT(third.steps, Contains("greeting"));
}

TEST_F(StartupTest, ExitIsRefusedUnderTheCloseLockTheBusyCounterOrARecording)
{
    // The fields start at the values their checks reject, so a callback that did not run cannot
    // pass.
    struct Seen {
        BOOL locked = TRUE, busy = TRUE, recording = TRUE, free = FALSE;
        std::vector<std::string> stepsAfterRefusal;
    } seen;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        {
            // The lock ends with the inner block, which keeps it from being the reason for the
            // refusals tested next.
            CQanvisNGAppCloseLocker lock(&app);
            seen.locked = app.IsExitAllowed();
        }
        app.GetMainFrame()->GetBusyCounter().AddRef();
        seen.busy = app.IsExitAllowed();
        // Has to pair with the AddRef above, or the busy counter would also block the exit at the
        // end of the callback.
        app.GetMainFrame()->GetBusyCounter().Release();
        app.m_bRecording = TRUE;
        seen.recording = app.IsExitAllowed();
        app.OnAppExit();  // does nothing while recording
        // Copied at this moment, because the permitted exit later adds "quitting" and the final
        // list could no longer show that the refused one did not.
        seen.stepsAfterRefusal = Steps(app);
        app.m_bRecording = FALSE;
        seen.free = app.IsExitAllowed();
        CCmdUI ui;
        ui.m_nID = CQanvisApp::ID_APP_EXIT;
        app.OnUpdateAppExit(&ui);
        app.OnAppExit();
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(seen.locked);
    EXPECT_FALSE(seen.busy);
    EXPECT_FALSE(seen.recording);
    EXPECT_TRUE(seen.free);
    EXPECT_THAT(seen.stepsAfterRefusal, Contains("exit refused: recording"));
    EXPECT_THAT(seen.stepsAfterRefusal, Not(Contains("quitting")));
}

// An exit that runs inside a wait (a nested message loop brought it) takes the main window away
// under the wait cursor; the cursor's end then leaves the gone window alone.
TEST_F(StartupTest, WaitCursorOutlivingTheMainWindowLeavesItAlone)
{
    bool frameGone = false;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        // Held by pointer so that the test decides when the cursor ends, which here is after the
        // window has gone.
        auto wait = std::make_unique<CQanvisNGWaitCursor>(app.m_pMainWnd);
        app.OnAppExit();
        // The frame must be gone before the reset below, otherwise the situation under test did
        // not arise.
        frameGone = app.GetMainFrame() == nullptr;
        wait.reset();
    });
    EXPECT_TRUE(frameGone);
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(StartupTest, DamagedStoreIsPutAsideAndTheStartGoesOn)
{
    // The store is reset on both sides of the write, so that the run reads the file afresh and
    // meets 4096 bytes that are no valid store.
    RegistryStoreReset();
    WriteFile(m_registry.path().string(), std::string(4096, 'x'));
    RegistryStoreReset();
    const AppRunResult r = Run("");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.steps, Contains("settings saved"));
    // rfind with position 0 is a prefix test: the name must begin with the store's file name and
    // ".damaged-", whatever follows.
    bool aside = false;
    for (const auto& e : std::filesystem::directory_iterator(m_registry.path().parent_path()))
        aside |= e.path().filename().string().rfind(m_registry.path().filename().string() + ".damaged-", 0) == 0;
    // Checked before the loop below deletes the files with that prefix, which lie beside the store
    // and could otherwise satisfy a later run.
    EXPECT_TRUE(aside);
    for (const auto& e : std::filesystem::directory_iterator(m_registry.path().parent_path()))
        if (e.path().filename().string().rfind(m_registry.path().filename().string() + ".damaged-", 0) == 0)
            std::filesystem::remove(e.path());
}

TEST_F(StartupTest, HelpWithoutManualSaysSoAndEmptyPagesDoNothing)
{
    bool boxShown = false;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        app.OnDonate();
        app.OnSupportForum();
        app.OnSupportBoard();
        app.OnHelp();
        // The box is recognised by its label text, so a change of wording breaks this search. It
        // also relies on OnHelp returning while the box is still up.
        GuiPumpUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                for (QLabel* l : w->findChildren<QLabel*>())
                    if (w->isVisible() && l->text().contains(QStringLiteral("No PDF Reader available!")))
                        boxShown = true;
            return boxShown;
        });
        app.OnAppExit();
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(boxShown);
}

namespace {
// A window whose handler throws, as a faulty handler would.
class CThrowingWnd : public CWnd {
public:
    // Lies in the range from WM_USER on, which is private to a window class, so it clashes with no
    // system message.
    static const UINT WM_THROW = WM_USER + 77;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnThrow(WPARAM, LPARAM) { AfxThrowInvalidArgException(); }
};
// Routing through the message map lets the exception leave from within the framework's dispatch,
// where it has to be caught.
BEGIN_MESSAGE_MAP(CThrowingWnd, CWnd)
ON_MESSAGE(CThrowingWnd::WM_THROW, OnThrow)
END_MESSAGE_MAP()
}  // namespace

TEST_F(StartupTest, ExceptionInAHandlerIsShownAndTheLoopGoesOn)
{
    bool dialog = false, after = false;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        // The test owns this object: the window is destroyed before the delete, and both happen
        // before the exit takes the parent away.
        auto* wnd = new CThrowingWnd;
        ASSERT_TRUE(wnd->Create(nullptr, nullptr, WS_CHILD, CRect(0, 0, 10, 10), app.m_pMainWnd, 77));
        // The modal exception box is answered as soon as it shows.
        auto* closer = new QTimer;
        // The box blocks in a loop of its own, in which timers still fire; that is how the click
        // reaches it while the faulty handler's message is still being dealt with.
        QObject::connect(closer, &QTimer::timeout, [&dialog, closer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (QPushButton* ok = modal->findChild<QPushButton*>()) {
                dialog = true;
                // Stopped before the click, so that a further tick cannot find the same box while
                // it closes.
                closer->stop();
                ok->click();
            }
        });
        closer->start(20);
        // Posted, not sent, so that the handler runs from the message loop and not directly under
        // this call.
        wnd->PostMessage(CThrowingWnd::WM_THROW);
        GuiPumpUntil([&] { return dialog; });
        // Reached only when the pump has returned, which shows that the exception did not tear
        // down the loop.
        after = true;
        wnd->DestroyWindow();
        delete wnd;
        closer->deleteLater();
        app.OnAppExit();
    });
    EXPECT_TRUE(dialog);
    EXPECT_TRUE(after);
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(StartupTest, SplashTableFollowsTheStartCounter)
{
    // The counter modulo six picks the picture, so 6 is Splash1 again. Negative counters also give
    // Splash1: in C++ -4 % 6 is -4, which would be no valid index.
    struct Case {
        int counter;
        const char16_t* image;
        COLORREF colour;
    } cases[] = {{0, u"Splash1", 0xFFFFFF}, {1, u"Splash2", 0xFFFFFF},  {2, u"Splash3", 0},
                 {3, u"Splash4", 0xFFFFFF}, {4, u"Splash5", 0},         {5, u"Splash6", 0xFFFFFF},
                 {6, u"Splash1", 0xFFFFFF}, {-1, u"Splash1", 0xFFFFFF}, {-4, u"Splash1", 0xFFFFFF}};
    CQanvisApp app;
    for (const Case& c : cases) {
        app.m_nStartCounter = c.counter;
        // No row expects 1, so a call that leaves the colour untouched fails.
        COLORREF colour = 1;
        EXPECT_EQ(app.GetSplashImage(colour), CString(c.image)) << c.counter;
        EXPECT_EQ(colour, c.colour) << c.counter;
    }
}

TEST_F(StartupTest, RegisteredMessagesKeepBothSpellings)
{
    // The names the peers register, written out here: each message the program handles has the
    // number of exactly this name.
    const struct {
        const char16_t* name;
        UINT id;
    } expected[] = {
        {u"CDlgChooseChannel::WM_CHANNEL_CHANGED", WM_CHANNEL_CHANGED},
        {u"CDlgSleepTimer::WM_SLEEP_TIMER", WM_SLEEP_TIMER},
        {u"CNuvMiniTV::BRING_MINI_WINDOW_TO_TOP", BRING_MINI_WINDOW_TO_TOP},
        {u"CNuvMiniTV::STARTUP_VOLUME", STARTUP_VOLUME},
        {u"CNuvVideoDisplay::MOUSE_WATCHDOG", MOUSE_WATCHDOG},
        {u"CNuvVideoDisplay::WM_VIDEODISPLAY_DBL_CLICK", WM_VIDEODISPLAY_DBL_CLICK},
        {u"TaskbarButtonCreated", WM_TASKBAR_BUTTON_CREATED},
        {u"QANVSNG_WM_OnAppExit2", QANVSNG_WM_OnAppExit2},
        {u"QANVSNG_WM_OnUpdateMainFrame", QANVSNG_WM_OnUpdateMainFrame},
        {u"QANVSNG_WM_OnShtDown2", QANVSNG_WM_OnShtDown2},
        {u"QANVSNG_WM_SYSTEMTRAY_NOTIFY", QANVSNG_WM_SYSTEMTRAY_NOTIFY},
        {u"QANVSNG_INSTALLER_SHUTDOWN", QANVSNG_INSTALLER_SHUTDOWN},
        {u"QANVSNG_WM_CALLBACK_RELOAD_PARAMS", QANVSNG_WM_CALLBACK_RELOAD_PARAMS},
        {u"QANVSNG_WM_CALLBACK_SET_TIME", QANVSNG_WM_CALLBACK_SET_TIME},
        {u"QANVISNG_WM_CALLBACK_REBOOT", QANVISNG_WM_CALLBACK_REBOOT},
        {u"QANVISNG_WM_CALLBACK_DISPLAY_POPUP", QANVISNG_WM_CALLBACK_DISPLAY_POPUP},
        {u"QANVISNG_WM_POWERUP_RESUME", QANVISNG_WM_POWERUP_RESUME},
        {u"QANVISNG_WM_CALLBACK_PENDING", QANVISNG_WM_CALLBACK_PENDING},
        {u"CQanvisApp::OnPluginStopRecord", WM_PLUGIN_STOP_RECORD},
        {u"CQanvisApp::OnPluginStartRecord", WM_PLUGIN_START_RECORD},
        {u"CQanvisApp::OnPluginNotify", WM_PLUGIN_NOTIFY},
        {u"CQanvisApp::OnShowAbortActionMessage", WM_SHOW_ABORT_ACTION_MESSAGE},
        {u"CQanvisApp::WM_CALLBACK_POWERSTATE_CHANGED", WM_CALLBACK_POWERSTATE_CHANGED},
    };
    std::set<UINT> ids;
    for (const auto& e : expected) {
        // Registering a name again yields the number it already has, so equality shows that the
        // program registered exactly this spelling.
        EXPECT_EQ(e.id, RegisterWindowMessage(e.name)) << TextConv::ToUtf8(e.name);
        ids.insert(e.id);
    }
    // Equal numbers would collapse in the set, so a full count means that no two messages share
    // one.
    EXPECT_EQ(ids.size(), std::size(expected));
    // The program's table lists the same names with the same numbers.
    size_t count = 0;
    const QanvisRegisteredMessage* table = QanvisRegisteredMessages(count);
    // Must stop the test on a mismatch, since the loop below uses one index for both arrays.
    ASSERT_EQ(count, std::size(expected));
    for (size_t i = 0; i < count; ++i) {
        // Compared position by position, so the program's table has to keep the order of the list
        // above.
        EXPECT_EQ(CString(table[i].name), CString(expected[i].name));
        EXPECT_EQ(*table[i].id, expected[i].id) << TextConv::ToUtf8(expected[i].name);
    }
    // Both spellings of the prefix are distinct names.
    EXPECT_NE(RegisterWindowMessage(u"QANVSNG_WM_CALLBACK_PENDING"), QANVISNG_WM_CALLBACK_PENDING);
    EXPECT_NE(RegisterWindowMessage(u"QANVISNG_WM_CALLBACK_RELOAD_PARAMS"), QANVSNG_WM_CALLBACK_RELOAD_PARAMS);
}

// "-reboot" asks the receiver to restart before anything else starts; with "-exit" the program then
// ends without a main window. Without an address nobody is asked.
TEST_F(StartupTest, RebootArgumentRestartsTheReceiver)
{
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // The port is taken from the started simulator and has to be in the settings before the run
    // begins.
    SeedReceiver(sim.Port());
    // Reset before and after the run, so that reader state is carried neither into it nor out of
    // it.
    CNHttpReader::Reset();
    const AppRunResult r = Run("-reboot -exit");
    CNHttpReader::Reset();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.steps, testing::Contains("reboot asked"));
    EXPECT_THAT(r.steps, testing::Contains("exit requested"));
    EXPECT_THAT(r.steps, testing::Not(testing::Contains("main window")));
    size_t reboots = 0;
    // The trailing blank ends the address in the request line, so a longer value such as
    // newstate=20 is not counted.
    for (const std::string& q : sim.Requests()) reboots += q.rfind("GET /web/powerstate?newstate=2 ", 0) == 0;
    EXPECT_EQ(reboots, 1u);
    sim.Stop();
}

TEST_F(StartupTest, RemoteCallIdentity)
{
    CQanvisApp app;
    IRemoteCall* rc = &app;
    void* p = nullptr;
    ASSERT_EQ(rc->QueryInterface(IID_IRemoteCall, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(rc));
    IUnknown* unk = nullptr;
    ASSERT_EQ(rc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    // p still holds the object from the first query, so the null below proves that a refusal
    // clears the caller's pointer.
    EXPECT_EQ(rc->QueryInterface(IID_IPluginAPI, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    const ULONG refs = app.GetRemoteCallRefs();
    unk->Release();
    rc->Release();
    // The two successful queries took one reference each. They are given back through different
    // interfaces but count on the same object.
    EXPECT_EQ(app.GetRemoteCallRefs(), refs - 2);
    // Releasing below zero never deletes the application object.
    for (int i = 0; i < 5; ++i) rc->Release();
    // Further releases stay at 0; an unsigned count that went on falling would wrap to a huge
    // value.
    EXPECT_EQ(app.GetRemoteCallRefs(), 0u);
    SAFEARRAY* params = nullptr;
    ASSERT_TRUE(CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(static_cast<LONG>(1))));
    // One element where the notice needs two: the action fails and the array is gone.
    EXPECT_EQ(rc->RemoteExecute(PluginNotifyMsg, &params), E_FAIL);
    // The callee takes over the array even when it fails, so the caller must not destroy it again.
    EXPECT_EQ(params, nullptr);
    // The block carries the object as a handle-table id.
    EXPECT_EQ(HandleTable::LookupAs<IRemoteCall>(app.GetRemoteCallId(), HandleTable::Kind::HostInterface), rc);
}
