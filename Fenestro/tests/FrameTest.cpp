/*
 * Exercises the library's frame, busy query, timer, resource search, exception log, stored window
 * state and scope guards on real windows. The fixture starts the UI runtime and clears the
 * library-wide top-level frame; a test then opens windows, sends them messages or Qt events, and
 * pumps where the effect arrives later. MainFrame stands in for the program: its answer to
 * WM_APPLICATION_BUSSY and its gates for system commands are plain fields that the test sets.
 * Top-level frame, UI language, resource handle and active popup menu are shared by the whole
 * process, so the tests put them back.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "CBGBusyGuard.h"
#include "CBGClassicMiniFrameWnd.h"
#include "CBGCoreTools.h"
#include "CBGFrameWnd.h"
#include "CBGLocalResource.h"
#include "CBGLocalization.h"
#include "CBGWaitCursor.h"
#include "CBGWinApp.h"
#include "CBGWindowUpdateLocker.h"
#include "CoreTools.h"
#include "FenestroModule.h"
#include "GdiBitmap.h"
#include "GuiTestEnv.h"
#include "PoolThread.h"
#include "Resources.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "Trace.h"
#include "ThreadedTimer.h"
#include "UiThread.h"

HINSTANCE FenestroTestModuleHandle();

namespace {

// The main frame as the program builds it: answers the busy query from its busy state.
class MainFrame : public CBGFrameWnd {
public:
    // Returned unchanged as the answer to the busy query, so 0 means idle. Atomic, like the two
    // fields after it, because queries can come from a worker thread.
    std::atomic<int> busy{0};
    std::atomic<int> queries{0};
    std::atomic<WPARAM> lastWParam{0};
    std::vector<UINT_PTR> ticks;
    // The same answers the library's defaults give in PlainFrame: only restore is refused.
    BOOL allowRestore = FALSE, allowMinimize = TRUE, allowMaximize = TRUE, allowClose = TRUE;
    // Count how often a gate was asked, since a refused request may leave no other trace.
    int restoreAsked = 0, minimizeAsked = 0;

    BOOL Open(LPCTSTR title = u"QanvisNG HD")
    {
        // The frames in these tests are local objects, so destroying the window must not delete
        // them.
        SetAutoDelete(FALSE);
        return Create(nullptr, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(20, 20, 500, 340));
    }
    BOOL IsRestoreAllowed() override
    {
        ++restoreAsked;
        return allowRestore;
    }
    BOOL IsMinimizeAllowed() override
    {
        ++minimizeAsked;
        return allowMinimize;
    }
    BOOL IsMaximizeAllowed() override { return allowMaximize; }
    BOOL IsCloseAllowed() override { return allowClose; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnBusy(WPARAM wParam, LPARAM)
    {
        ++queries;
        lastWParam = wParam;
        return busy.load();
    }
    // Keeps the ids rather than a count, so a test can check that the ticks belong to its own
    // timer.
    afx_msg void OnTimer(UINT_PTR id) { ticks.push_back(id); }
};

BEGIN_MESSAGE_MAP(MainFrame, CBGFrameWnd)
ON_REGISTERED_MESSAGE(WM_APPLICATION_BUSSY, OnBusy)
ON_WM_TIMER()
END_MESSAGE_MAP()

// A frame with the library's defaults.
class PlainFrame : public CBGFrameWnd {
public:
    BOOL Open()
    {
        SetAutoDelete(FALSE);
        return Create(nullptr, u"Plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 200, 100));
    }
};

// Makes a frame the library-wide one for a block and puts the previous one back, so scopes can
// nest. Declare it after the frame, so that it ends before the frame is destroyed.
struct Scope {
    explicit Scope(CFrameWnd* frame) : old(CBGCoreTools::BGSetTopLevelFrame(frame)) {}
    ~Scope() { CBGCoreTools::BGSetTopLevelFrame(old); }
    CFrameWnd* old;
};

class Fenestro : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        CBGCoreTools::BGSetTopLevelFrame(nullptr);
    }
};

}  // namespace

TEST_F(Fenestro, LibraryMessagesRegisteredTwiceGiveEqualIds)
{
    const struct {
        UINT id;
        const TCHAR* name;
    } table[] = {
        {BG_POPUPWINDOW_CLOSED, u"CBGCoreTools::WM_POPUP_CLOSED"},
        {WM_CONTENT_CHANGED, u"CBGCoreTools::WM_CONTENT_CHANGED"},
        {WM_DRAGING, u"CBGCoreTools::WM_DRAGGING"},
        {WM_APPLICATION_BUSSY, u"CBGCoreTools::WM_APPLICATION_BUSSY"},
        {WM_NONMODALMESSAGEBOX_DESTROYED, u"CBGCoreTools::WM_NONMODALMESSAGEBOX_DESTROYED"},
        {WM_HTMLVIEW_NOTIFY, u"CBGCoreTools::WM_HTMLVIEW_NOTIFY"},
        {LB_ITEMSELECTED, u"CBGListBox::LB_ITEM_SELECTED"},
        {BG_POPUPMENU_CLOSED, u"CBGPopupMenu::BG_POPUPMENU_CLOSED"},
        {WM_POPUPDLG_SETFOCUS, u"CBGPopupDlg::WM_POPUPDLG_SETFOCUS"},
        {BGLedRedrawMessage(), u"CBGDynamicLED::WM_DO_REDRAW"},
    };
    std::set<UINT> ids;
    for (const auto& row : table) {
        // Windows gives registered messages ids from 0xC000 to 0xFFFF, apart from the fixed and
        // private ranges.
        EXPECT_GE(row.id, 0xC000u);
        // Registering a name again must return the id the library already holds; otherwise sender
        // and receiver would use different messages.
        EXPECT_EQ(RegisterWindowMessage(row.name), row.id);
        EXPECT_EQ(RegisterWindowMessage(row.name), row.id);
        ids.insert(row.id);
    }
    // Ten names must give ten different ids; a new row in the table needs a new number here.
    EXPECT_EQ(ids.size(), 10u);
}

TEST_F(Fenestro, WorkersBusyQueryIsAnsweredWhileTheUiThreadPumpsInAReceiverWait)
{
    MainFrame frame;
    ASSERT_TRUE(frame.Open());
    Scope scope(&frame);
    EXPECT_EQ(CCoreTools::GetTopLevelFrame(), frame.m_hWnd);
    frame.busy = 1;
    // -1 means that no reply has come yet, as the query itself gives TRUE or FALSE.
    std::atomic<int> answer{-1};
    // The frame belongs to this thread, so the worker's query is answered only while this thread
    // pumps. Joining before the loop would leave both waiting for each other.
    std::thread worker([&] { answer = CBGCoreTools::IsTopLevelFrameBussy(nullptr, 1); });
    // The receiver client's wait on the UI thread: pumping in slices until its reply is there.
    MSG msg{};
    // Limits the loop, so a missing reply ends it instead of pumping forever.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answer.load() < 0 && std::chrono::steady_clock::now() < end) CPoolThread::WaitPumpMessage(&msg, 20, frame.m_hWnd);
    worker.join();
    EXPECT_EQ(answer.load(), TRUE);
    // The 1 the worker passed as second argument has to arrive as wParam.
    EXPECT_EQ(frame.lastWParam.load(), 1u);
    frame.busy = 0;
    EXPECT_FALSE(CBGCoreTools::IsTopLevelFrameBussy(nullptr, 1));
}

TEST_F(Fenestro, ThreadedTimerOf25msTicksAWindow)
{
    MainFrame frame;
    ASSERT_TRUE(frame.Open());
    // With 0 passed as id the timer chooses one itself, and the returned value is what the ticks
    // carry and what KillThreadedTimer needs.
    const UINT_PTR id = SetThreadedTimer(frame.m_hWnd, 0, 25);
    ASSERT_NE(id, 0u);
    // The ticks are delivered as window messages, so they are counted only while this pump runs.
    ASSERT_TRUE(GuiPumpUntil([&] { return frame.ticks.size() >= 5; }));
    for (UINT_PTR t : frame.ticks) EXPECT_EQ(t, id);
    EXPECT_TRUE(KillThreadedTimer(frame.m_hWnd, id));
}

TEST_F(Fenestro, StringsInGermanAndEnglishThroughNestedGuards)
{
    CBGWinApp app;
    const HINSTANCE fenestro = Resources::FindModule("Fenestro");
    ASSERT_NE(fenestro, nullptr);
    // With English chosen, the literal "Datei" can be told from the resource text, which would be
    // "File".
    SetUILanguageForTesting(1033);
    // Not in the resource search: the literal fallback.
    EXPECT_EQ(app.GetScenicRibbonLable(), u"Datei");
    {
        CBGLocalResource outer(fenestro);
        EXPECT_EQ(app.GetScenicRibbonLable(), u"File");
        SetUILanguageForTesting(1031);
        EXPECT_EQ(app.GetScenicRibbonLable(), u"Datei");
        {
            CBGLocalResource inner(FenestroTestModuleHandle());
            CString yes;
            yes.LoadString(8001);
            EXPECT_EQ(yes, u"Test-Ja");
            EXPECT_EQ(app.GetScenicRibbonLable(), u"Datei");  // not in that module: fallback
        }
        CString no;
        no.LoadString(8002);
        EXPECT_EQ(no, u"Nein");
        SetUILanguageForTesting(1033);
    }
    // The library joins the search chain of its caller.
    FenestroDllInitialize();
    EXPECT_EQ(app.GetScenicRibbonLable(), u"File");
    // Takes the library out of the search chain again; otherwise later lookups without a guard
    // would keep finding its texts.
    Resources::RemoveFromSearchChain(fenestro);
    SetUILanguageForTesting(0);
}

namespace {
// A control of the library as its Part builds it: the click handler asks the guard first.
class GuardedControl : public CWnd {
public:
    explicit GuardedControl(const char* cls) : m_class(cls) {}
    int kitHandled = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point)
    {
        // Returning here keeps a dropped click from both the counter and the base class, so
        // kitHandled counts the clicks that got past the guard.
        if (BGBusyGuardDropsInput(this, m_class, BG_INPUT_LBUTTONDOWN)) return;
        ++kitHandled;
        CWnd::OnLButtonDown(nFlags, point);
    }
    // Only the pointer is stored, so the name must outlive the control; the tests pass literals or
    // names from the rule table.
    const char* m_class;
};

BEGIN_MESSAGE_MAP(GuardedControl, CWnd)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CBCGPPopupMenu* OpenPopup()
{
    auto* menu = new CBCGPPopupMenu;
    menu->CreateEx(0, nullptr, u"menu", WS_POPUP | WS_VISIBLE, CRect(0, 0, 40, 40), nullptr, 0);
    // Set by hand, so that the guard finds an active menu to close or to leave open. The caller
    // clears this pointer and deletes the object.
    CBCGPPopupMenu::m_pActivePopupMenu = menu;
    return menu;
}

void Click(CWnd* wnd)
{
    const QPointF p(5, 5);
    // Only the press is sent, as the handler under test reacts to the button going down. The point
    // (5, 5) lies inside the 40 x 20 controls.
    QMouseEvent press(QEvent::MouseButtonPress, p, wnd->GetWidget()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(wnd->GetWidget(), &press);
}
}  // namespace

TEST_F(Fenestro, BusyGuardTableDropsGuardedInputOnlyWhileTheFrameAnswersBusy)
{
    int count = 0;
    const BGBusyGuardRule* rules = BGGetBusyGuardRules(&count);
    // An ASSERT, because the loop below indexes the table by this count.
    ASSERT_EQ(count, 10);
    MainFrame frame;
    ASSERT_TRUE(frame.Open());
    // A plug-in's floating window: its controls still ask the main frame.
    MainFrame floating;
    ASSERT_TRUE(floating.Open(u"Plug-in"));
    const BGGuardedInput inputs[] = {BG_INPUT_LBUTTONDOWN, BG_INPUT_MOUSEMOVE, BG_INPUT_MOUSEWHEEL, BG_INPUT_SCROLL};
    for (int i = 0; i < count; ++i) {
        const BGBusyGuardRule& rule = rules[i];
        SCOPED_TRACE(rule.lpszClass);
        GuardedControl control(rule.lpszClass);
        ASSERT_TRUE(control.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 40, 20), &floating, 100 + i));
        for (BGGuardedInput input : inputs) {
            // nInputs is a bit mask; an input whose bit is not set must pass even while the frame
            // is busy.
            const bool guarded = (rule.nInputs & input) != 0;
            {
                // Within this block the answer comes from the main frame, though the control sits
                // in the floating one, whose own busy stays 0.
                Scope scope(&frame);
                frame.busy = 1;
                EXPECT_EQ(BGBusyGuardDropsInput(&control, rule.lpszClass, input), guarded ? TRUE : FALSE);
                frame.busy = 0;
                EXPECT_FALSE(BGBusyGuardDropsInput(&control, rule.lpszClass, input));
            }
            // Without the library-wide frame the control's own frame answers (here: not busy),
            // whatever the main frame would say.
            frame.busy = 1;
            // The scope has ended, so the control's own frame is asked. It is idle, and the main
            // frame's busy = 1 must have no effect.
            EXPECT_FALSE(BGBusyGuardDropsInput(&control, rule.lpszClass, input));
            frame.busy = 0;
        }
        // Clicks and the kit's popup menu.
        if (rule.nInputs & BG_INPUT_LBUTTONDOWN) {
            Scope scope(&frame);
            // Busy comes first, then idle: the first click must leave kitHandled as it was, the
            // second must raise it by one.
            for (int busy : {1, 0}) {
                frame.busy = busy;
                CBCGPPopupMenu* menu = OpenPopup();
                // Taken before the click, which may close the menu and so end the window behind
                // it.
                const HWND h = menu->m_hWnd;
                const int before = control.kitHandled;
                Click(&control);
                EXPECT_EQ(control.kitHandled, before + (busy ? 0 : 1));
                // With BG_POPUP_CLOSE_BEFORE the menu closes for busy 1 and 0 alike; with
                // BG_POPUP_CLOSE_IF_IDLE it stays open for 1 and closes for 0. Under any other
                // setting it has to stay open both times.
                const bool closes = rule.popup == BG_POPUP_CLOSE_BEFORE || (rule.popup == BG_POPUP_CLOSE_IF_IDLE && !busy);
                EXPECT_EQ(IsWindow(h) == FALSE, closes) << "busy " << busy;
                // Cleared before the delete, so the next click cannot reach a menu that no longer
                // exists.
                CBCGPPopupMenu::m_pActivePopupMenu = nullptr;
                // The guard may already have closed the window; the C++ object remains either way
                // and is deleted here.
                if (IsWindow(h)) menu->DestroyWindow();
                delete menu;
            }
            frame.busy = 0;
        }
    }
    EXPECT_EQ(BGFindBusyGuardRule("CBGRibbonBar"), nullptr);  // keeps a count of its own
}

TEST_F(Fenestro, ClicksAreNeverDroppedWithoutAFrame)
{
    // A top-level window that is no frame: no library-wide frame, no frame of its own.
    CWnd top;
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0));
    GuardedControl control("CBGListBox");
    ASSERT_TRUE(control.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 40, 20), &top, 1));
    EXPECT_EQ(CBGCoreTools::BGGetTopLevelFrame(&control), nullptr);
    Click(&control);
    Click(&control);
    // With no frame to ask, the query counts as "not busy", so both clicks get through.
    EXPECT_EQ(control.kitHandled, 2);
    EXPECT_FALSE(CBGCoreTools::IsTopLevelFrameBussy(nullptr, 1));
}

TEST_F(Fenestro, HandlerThatThrowsIsLoggedWithTheExactText)
{
    TempDir dir;
    // Has to be set before the trace starts, so that the log file is created inside the temporary
    // directory.
    ScopedEnv state("XDG_STATE_HOME", dir.path().c_str());
    ASSERT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_FAILURE | CTRACE_LEVEL_PROGRESS, u"fenestro-tests.log"));
    const std::string log = KernwerkGetLogFilePath();
    // Reads the file afresh on each call, so the log can be compared before and after the throw.
    const auto read = [&] { return ReadFile(log); };
    const UINT kThrow = RegisterWindowMessage(u"FenestroTest::THROW");
    struct Thrower : CWnd {
        UINT msg;
        BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
        {
            if (message == msg) AfxThrowInvalidArgException();
            return CWnd::OnWndMsg(message, wParam, lParam, pResult);
        }
    } wnd;
    // Set before the window is created, because messages already reach OnWndMsg during creation
    // and are compared with this field.
    wnd.msg = kThrow;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"t", WS_OVERLAPPEDWINDOW, CRect(0, 0, 10, 10), nullptr, 0));
    {
        CBGWinApp app;
        // Own handling off: the framework's path, nothing logged by the library.
        EXPECT_EQ(wnd.SendMessage(kThrow), 0);
        EXPECT_EQ(read().find("thrown, reason:"), std::string::npos);
        app.EnableOwnExceptionHandling(TRUE);
        app.ShowStandardExceptionMessageBox(FALSE);
        EXPECT_EQ(wnd.SendMessage(kThrow), 0);  // logged, not resolved
    }
    const std::string text = read();
    // The number in brackets may vary, and so may whatever precedes LOG2 on the second line. Class
    // name and message text have to stand in two consecutive lines.
    const std::regex entry("LOG2 BGWinApp\\(\\d+\\): CInvalidArgException thrown, reason:\n"
                           "[^\n]*LOG2 BGWinApp\\(\\d+\\): Invalid argument\n");
    EXPECT_TRUE(std::regex_search(text, entry)) << text;
    // Closes the log while its directory still exists; the TempDir goes at the end of the test.
    KernwerkCloseTrace();
}

TEST_F(Fenestro, SystemCommandGatesOfTheFrame)
{
    PlainFrame plain;
    ASSERT_TRUE(plain.Open());
    // Defaults: minimise, maximise and close go through; restore never does.
    plain.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE | 0x2);  // low bits are cleared before the gate
    EXPECT_TRUE(plain.IsIconic());
    plain.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    EXPECT_TRUE(plain.IsIconic());
    // The window system restores it on its own (the taskbar button): undone right after.
    plain.GetWidget()->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(GuiPumpUntil([&] { return plain.IsIconic() != FALSE; }));
    plain.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
    EXPECT_TRUE(plain.IsZoomed());
    plain.ShowWindow(SW_RESTORE);  // the program itself may always restore
    EXPECT_FALSE(plain.IsZoomed());
    EXPECT_FALSE(plain.IsIconic());

    MainFrame frame;
    ASSERT_TRUE(frame.Open());
    frame.allowMinimize = FALSE;
    frame.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_FALSE(frame.IsIconic());
    frame.GetWidget()->setWindowState(Qt::WindowMinimized);  // the title bar's button
    // One question came from the command above and at least one more from the state change; Qt may
    // report the change more than once.
    EXPECT_GE(frame.minimizeAsked, 2);
    ASSERT_TRUE(GuiPumpUntil([&] { return frame.IsIconic() == FALSE; }));
    // A refused close is exact: neither the title bar nor the command closes.
    frame.allowClose = FALSE;
    frame.GetWidget()->close();
    frame.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    // Gives a wrongly accepted close the time to take effect before the window is checked.
    AfxPumpMessages(20);
    EXPECT_TRUE(IsWindow(frame.m_hWnd));
    frame.allowClose = TRUE;
    // Copied first, because the frame's own m_hWnd need not name the window any more once it has
    // closed.
    const HWND h = frame.m_hWnd;
    frame.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    ASSERT_TRUE(GuiPumpUntil([&] { return !IsWindow(h); }));
}

TEST_F(Fenestro, WorkspaceStateLivesBelowTheSectionPath)
{
    TestRegistry registry;
    CBGWinApp app;
    app.SetRegistryBase(u"WindowsProperties\\");
    const CString base = AppProfile::GetAppKeyPath() + u"\\WindowsProperties\\";
    EXPECT_EQ(app.GetRegSectionPath(nullptr), base);
    EXPECT_EQ(app.GetRegSectionPath(u""), base);
    // The double slash becomes a single backslash and one is added at the end: "Pane//Sub" turns
    // into "Pane\Sub\" below the base.
    EXPECT_EQ(app.GetRegSectionPath(u"Pane//Sub"), base + u"Pane\\Sub\\");
    MainFrame frame;
    ASSERT_TRUE(frame.Open());
    app.m_pMainWnd = &frame;
    EXPECT_FALSE(app.LoadState());  // nothing stored yet: the window stays
    frame.MoveWindow(30, 40, 320, 210);
    ASSERT_TRUE(app.SaveState());
    // Moves away from the saved size, so that 320 x 210 can only come back from the stored state.
    frame.MoveWindow(0, 0, 100, 100);
    ASSERT_TRUE(app.LoadState());
    CRect rc;
    frame.GetClientRect(&rc);
    EXPECT_EQ(rc.Width(), 320);
    EXPECT_EQ(rc.Height(), 210);
    HKEY key = nullptr;
    // The state has to lie in a key of its own directly under the section path.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, base + u"MainFrame", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // The frame is declared after app and so destroyed first; the application must not keep a
    // pointer to it.
    app.m_pMainWnd = nullptr;
}

namespace {
// Goes up with each enabling and down with each disabling call, so guards that pair their calls
// bring it back to where it was.
class CountingCursor : public IBGWaitCursor {
public:
    int count = 0;
    LRESULT EnableWaitCursor(BOOL bEnable) override { return bEnable ? ++count : --count; }
};
}  // namespace

TEST_F(Fenestro, GuardsGiveBackWhatTheyTook)
{
    CountingCursor cursor;
    auto* wnd = new CWnd;
    ASSERT_TRUE(wnd->CreateEx(0, nullptr, u"w", WS_OVERLAPPEDWINDOW, CRect(0, 0, 10, 10), nullptr, 0));
    {
        CBGWaitCursor outer(wnd->m_hWnd, &cursor);
        {
            CBGWaitCursor inner(wnd->m_hWnd, &cursor);
            EXPECT_EQ(cursor.count, 2);
        }
        EXPECT_EQ(cursor.count, 1);
        CBGWaitCursor none(wnd->m_hWnd, nullptr);
        // At this point the count is 1, from outer. Its destructor finds the window gone and makes
        // no call, so the count stays at 1 after the block.
        wnd->DestroyWindow();  // gone while the guard lives: no FALSE for it
    }
    EXPECT_EQ(cursor.count, 1);
    {
        CBGWaitCursor stale(wnd->m_hWnd, &cursor);  // a window that no longer exists
        EXPECT_EQ(cursor.count, 1);
    }
    // Only the window was destroyed above; the C++ object stayed, so that a guard could be built
    // from it.
    delete wnd;

    CWnd a, b;
    ASSERT_TRUE(a.CreateEx(0, nullptr, u"a", WS_OVERLAPPEDWINDOW, CRect(0, 0, 10, 10), nullptr, 0));
    ASSERT_TRUE(b.CreateEx(0, nullptr, u"b", WS_OVERLAPPEDWINDOW, CRect(0, 0, 10, 10), nullptr, 0));
    {
        // Only one window can hold the update lock at a time. A guard that did not get it must
        // remember this, or its destructor would release the lock of another.
        CBGWindowUpdateLocker lockA(a.m_hWnd);
        EXPECT_FALSE(a.GetWidget()->updatesEnabled());
        {
            CBGWindowUpdateLocker refused(b.m_hWnd);  // another window holds the lock
            CBGWindowUpdateLocker nothing;
        }
        EXPECT_FALSE(a.GetWidget()->updatesEnabled());  // the refused one did not unlock it
    }
    EXPECT_TRUE(a.GetWidget()->updatesEnabled());
}

TEST_F(Fenestro, LanguageChoosesTheKitsResourceLibrary)
{
    // The two modules carry no strings or images; their names are enough for the choice of library
    // tested here.
    static const ResourceModuleData deu{"BCGCBProResDEU", FALSE, nullptr, 0, nullptr, 0};
    static const ResourceModuleData eng{"BCGCBProRes", FALSE, nullptr, 0, nullptr, 0};
    BCGCBProSetResourceHandle(nullptr);
    {
        CBGLocalization none;
        EXPECT_FALSE(none.LoadLanguage(0x0407));  // no library there: the kit keeps its handle
        EXPECT_EQ(BCGCBProGetResourceHandle(), nullptr);
    }
    ResourceRegistrar german(&deu), english(&eng);
    // The low ten bits of a language id name the language: 0x0807 & 0x3FF is 7, as for 0x0407, so
    // both get the German library. 0x040C is French, which has no library here and falls back to
    // the English one.
    const struct {
        WORD lang;
        HINSTANCE expected;
    } cases[] = {{0x0407, german.Handle()}, {0x0807, german.Handle()}, {0x0409, english.Handle()}, {0x040C, english.Handle()}};
    for (const auto& c : cases) {
        // Lives for one iteration, so its library is released again before the next language is
        // tried.
        CBGLocalization loc(c.lang);
        EXPECT_EQ(BCGCBProGetResourceHandle(), c.expected) << std::hex << c.lang;
    }
    // Freeing the library leaves the kit no handle to it.
    EXPECT_EQ(BCGCBProGetResourceHandle(), nullptr);
}

TEST_F(Fenestro, LoadBitmapFollowsTheResourceSearch)
{
    EXPECT_EQ(CBGCoreTools::LoadBitmapW(MAKEINTRESOURCE(0)), nullptr);
    EXPECT_EQ(CBGCoreTools::LoadBitmapW(MAKEINTRESOURCE(2001)), nullptr);  // in no module of the search
    CBGLocalResource guard(FenestroTestModuleHandle());
    HBITMAP bmp = CBGCoreTools::LoadBitmapW(MAKEINTRESOURCE(2001));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(CBGCoreTools::GetBitmapSize(bmp), CSize(70, 53));
    DeleteObject(bmp);
}

TEST_F(Fenestro, RedrawNCAreaNeedsAFrameAndClassicMiniFrameIsStyled)
{
    EXPECT_FALSE(CBGFrameWnd::RedrawNCArea(nullptr));
    MainFrame frame;
    ASSERT_TRUE(frame.Open());
    EXPECT_TRUE(CBGFrameWnd::RedrawNCArea(&frame));
    struct Mini : CBGClassicMiniFrameWnd {
        // mini is a local object, so destroying its window must not delete it.
        Mini() { SetAutoDelete(FALSE); }
        using CBGClassicMiniFrameWnd::ShowBorder;
    } mini;
    ASSERT_TRUE(mini.Create(nullptr, u"Live", WS_POPUP | WS_BORDER | WS_VISIBLE, CRect(0, 0, 160, 90), &frame));
    EXPECT_TRUE(CBCGPFrameImpl::IsFrameListed(&mini));
    EXPECT_TRUE(mini.HasKitBorder());
    mini.ShowBorder(FALSE);
    EXPECT_FALSE(mini.HasKitBorder());
    // A change of the visual manager restyles the frame, and this must not bring the hidden border
    // back.
    mini.SendMessage(BCGM_CHANGEVISUALMANAGER);
    EXPECT_FALSE(mini.HasKitBorder());
    mini.DestroyWindow();
    // The list must drop the frame together with its window, or it would keep a pointer to an
    // object about to go.
    EXPECT_FALSE(CBCGPFrameImpl::IsFrameListed(&mini));
}

TEST_F(Fenestro, FrameWindowScreenshot)
{
    MainFrame frame;
    ASSERT_TRUE(frame.Open(u"QanvisNG HD"));
    auto* main = qobject_cast<QMainWindow*>(frame.GetWidget());
    ASSERT_NE(main, nullptr);
    QMenu* file = main->menuBar()->addMenu(u"&Datei"_qs);
    QAction* quit = file->addAction(u"Beenden"_qs);
    frame.AddCommandAction(quit, 57665);
    main->menuBar()->addMenu(u"&Ansicht"_qs);
    auto* label = new QLabel(u"Empfänger verbunden"_qs);
    label->setAlignment(Qt::AlignCenter);
    main->setCentralWidget(label);
    main->statusBar()->showMessage(u"Bereit"_qs);
    // Fixes the size, so the picture can be checked for exactly 480 x 320.
    frame.MoveWindow(0, 0, 480, 320);
    AfxPumpMessages(20);
    const std::string path = SaveScreenshot(frame.GetWidget(), "fenestro-frame");
    // Loads the saved file and not the widget, so the check covers the writing too.
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(480, 320));
    // The menu bar and the status bar have text: the picture is not one flat colour.
    std::set<QRgb> colours;
    // Every third pixel in both directions is enough to meet the text: 160 x 107 = 17120 samples
    // instead of 153600.
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 4u);
    std::printf("screenshot: %s\n", path.c_str());
}
