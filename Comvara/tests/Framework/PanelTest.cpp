/*
 * Drives the two panel base classes and their helpers and checks what they call. A template
 * subclass logs the overrides it replaces, a table pairs action codes with parameters, return
 * value, expected log and appended results, and one checker runs that table on both bases. Other
 * tests send real window messages, walk a menu, and run scope guards against a fake host that the
 * view finds through an id in its parameter block. The window tests call AfxUiInitialize before
 * they create a window. Version texts and exception messages are tested at the end without a
 * panel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogException.h"
#include "FakeRemoteCall.h"
#include "FileVersionInfo.h"
#include "GuiTestEnv.h"
#include "Menu.h"
#include "NuvFormViewPanel.h"
#include "NuvPanelExecute.h"
#include "NuvViewPanel.h"
#include "NuvViewPanelGuards.h"
#include "PluginDisplayItems.h"

namespace {

// Keeps the low byte of each UTF-16 unit, so results can be compared with plain literals. It suits
// ASCII texts such as those compared here; a unit above 0xFF would lose its high byte.
std::string S(const CString& s)
{
    std::string out;
    for (char16_t c : s.str()) out += static_cast<char>(c);
    return out;
}

// Writes down every overridable the action mapping reaches, with its arguments.
template <typename Base> class RecordingPanel : public Base {
public:
    // Passes the arguments on to the base as given. The empty pack doubles as the default
    // constructor that ViewPanel relies on.
    template <typename... A> explicit RecordingPanel(A... a) : Base(a...) {}
    // One line per recorded call, in call order: the method's name, then its arguments in decimal.
    // The tests compare the whole vector, so an extra, missing or reordered call fails as well as
    // a wrong argument.
    std::vector<std::string> log;
    void L(const std::string& s) { log.push_back(s); }

    // The fixed text lets the table check that a string comes back through the parameter array:
    // the row for 4024 expects "s:Zap" first and the TRUE as "i:1" behind it.
    BOOL LoadMessageString(UINT nID, CString& r) override
    {
        L("LoadMessageString " + std::to_string(nID));
        r = u"Zap";
        return TRUE;
    }
    BOOL PanelSwitch(BOOL b) override { L("PanelSwitch " + std::to_string(b)); return TRUE; }
    BOOL OnRemarkChannel() override { L("OnRemarkChannel"); return TRUE; }
    BOOL OnChannelSwitched() override { L("OnChannelSwitched"); return TRUE; }
    void OnViewBecomesActive() override { L("OnViewBecomesActive"); }
    void OnViewBecomesInactive() override { L("OnViewBecomesInactive"); }
    BOOL OnSystemTimeChanged() override { L("OnSystemTimeChanged"); return TRUE; }
    BOOL OnDisplayModeChanged(int m, BOOL f) override { L("OnDisplayModeChanged " + std::to_string(m) + " " + std::to_string(f)); return TRUE; }
    BOOL OnMiniTVActivityChanged(BOOL b) override { L("OnMiniTVActivityChanged " + std::to_string(b)); return TRUE; }
    BOOL OnReceiverPowerStateChanged() override { L("OnReceiverPowerStateChanged"); return TRUE; }
    BOOL InitializeBackgroundThreads() override { L("InitializeBackgroundThreads"); return TRUE; }
    // Answers 7 instead of TRUE, so the table can tell that this handler's own result is appended
    // ("i:7") and not a fixed success value.
    LRESULT OnThreadUpdateNotify(WPARAM w, LPARAM l) override { L("OnThreadUpdateNotify " + std::to_string(w) + " " + std::to_string(l)); return 7; }
    // Logs and then runs the base method, as BeforeRelease and SetBaseParam below also do, so the
    // base's own state still changes. The other overrides stop at the log.
    LRESULT EnableWaitCursor(BOOL b) override { L("EnableWaitCursor " + std::to_string(b)); return Base::EnableWaitCursor(b); }
    BOOL SaveContent(BOOL f) override { L("SaveContent " + std::to_string(f)); return TRUE; }
    BOOL LoadContent() override { L("LoadContent"); return TRUE; }
    BOOL IsContentChanged() override { L("IsContentChanged"); return TRUE; }
    void ResetContentChanged() override { L("ResetContentChanged"); }
    void BeforeRelease() override { L("BeforeRelease"); Base::BeforeRelease(); }
    void OnStartRecord() override { L("OnStartRecord"); }
    void OnStopRecord() override { L("OnStopRecord"); }
    // The FALSE shows up as an appended "i:0" while Execute itself returns TRUE: the answer
    // travels in the array, and the return value tells whether the action was carried out.
    BOOL IsBussy() override { L("IsBussy"); return FALSE; }
    // p is read before the base sees it, so a null block must not get this far. The row with a
    // block that is too short expects no call here at all.
    BOOL SetBaseParam(const tagBASEPARAM* p, WORD level, BOOL flag) override
    {
        L("SetBaseParam " + std::to_string(p->eReceiverType) + " " + std::to_string(level) + " " + std::to_string(flag));
        return Base::SetBaseParam(p, level, flag);
    }
    BOOL OnShowContextMenu(int x, int y) override { L("OnShowContextMenu " + std::to_string(x) + " " + std::to_string(y)); return TRUE; }
    BOOL PreTranslateMessage(MSG* pMsg) override { L("PreTranslateMessage " + std::to_string(pMsg->message)); return TRUE; }
};

class FormPanel : public RecordingPanel<CNuvFormViewPanel> {
public:
    FormPanel() : RecordingPanel<CNuvFormViewPanel>(4014u) {}
};
class ViewPanel : public RecordingPanel<CNuvViewPanel> {};

// A parameter array of ints (and a block buffer where given).
SAFEARRAY* Ints(std::initializer_list<int> values)
{
    // Starting from null lets the first add create the array, so an empty list would give back
    // null. The caller owns the array; CheckActions destroys it.
    SAFEARRAY* sa = nullptr;
    for (int v : values) CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(v)));
    return sa;
}

// One row of the table. params is a factory and not an array, because Execute adds to the array it
// gets and CheckActions destroys it afterwards, so each run needs a new one. ok is the return
// value of Execute, and appended lists what Execute put behind the inputs.
struct ActionCase {
    enumPLUGINACTION action;
    std::function<SAFEARRAY*()> params;
    BOOL ok;
    std::vector<std::string> log;
    std::vector<std::string> appended;
};

std::vector<ActionCase> ActionCases()
{
    // A null array means no parameters. IsContentChanged with none still expects "i:1", so Execute
    // has to create the array through the pointer it is given.
    auto none = [] { return static_cast<SAFEARRAY*>(nullptr); };
    auto block = [] {
        auto b = std::make_unique<tagBASEPARAM>();
        std::memset(b.get(), 0, sizeof(tagBASEPARAM));
        b->eReceiverType = 6;
        SAFEARRAY* sa = nullptr;
        // b is freed when the lambda returns, so the array must hold the bytes themselves and not
        // point at b.
        CCoreTools::AddBufferParamToSafeArray(&sa, b.get(), sizeof(tagBASEPARAM));
        // 0x0404 is 1028 in decimal. With type 6 from the block and the flag 1 added next, the log
        // line becomes "SetBaseParam 6 1028 1".
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(0x0404)));
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(1)));
        return sa;
    };
    auto shortBlock = [] {
        // One byte less than the struct. Execute has to refuse such a buffer before it calls the
        // override: FALSE, an empty log and nothing appended.
        std::vector<BYTE> bytes(sizeof(tagBASEPARAM) - 1);
        SAFEARRAY* sa = nullptr;
        CCoreTools::AddBufferParamToSafeArray(&sa, bytes.data(), static_cast<DWORD>(bytes.size()));
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(1)));
        return sa;
    };
    auto msg = [] {
        MSG m{};
        // 0x0100 is 256 in decimal, hence "PreTranslateMessage 256" in the expected log.
        m.message = 0x0100;
        SAFEARRAY* sa = nullptr;
        CCoreTools::AddBufferParamToSafeArray(&sa, &m, sizeof m);
        return sa;
    };
    // Several actions have more than one row to show their defaults: PanelSwitch and SaveContent
    // without a parameter pass 1, and SetDisplayMode with one value passes 0 as the second.
    // SetWaitCursor has no default and is refused when its parameter is missing. PluginNotify with
    // 1 reaches OnChannelSwitched, while 5 is accepted without any logged call.
    return {
        {UnknownPluginAction, none, FALSE, {}, {}},
        {TimeChanded, none, TRUE, {"OnSystemTimeChanged"}, {}},
        {RecordingStart, none, TRUE, {"OnStartRecord"}, {}},
        {RecordingStop, none, TRUE, {"OnStopRecord"}, {}},
        {BeforeRelease, none, TRUE, {"BeforeRelease"}, {}},
        {PanelSwitch, none, TRUE, {"PanelSwitch 1"}, {}},
        {PanelSwitch, [] { return Ints({0}); }, TRUE, {"PanelSwitch 0"}, {}},
        {ResetContentChanged, none, TRUE, {"ResetContentChanged"}, {}},
        {IsContentChanged, none, TRUE, {"IsContentChanged"}, {"i:1"}},
        {SaveContent, none, TRUE, {"SaveContent 1"}, {"i:1"}},
        {SaveContent, [] { return Ints({0}); }, TRUE, {"SaveContent 0"}, {"i:1"}},
        {LoadContent, none, TRUE, {"LoadContent"}, {"i:1"}},
        {SetWaitCursor, [] { return Ints({1}); }, TRUE, {"EnableWaitCursor 1"}, {}},
        {SetWaitCursor, none, FALSE, {}, {}},
        {SetDisplayMode, [] { return Ints({1}); }, TRUE, {"OnDisplayModeChanged 1 0"}, {"i:1"}},
        {SetDisplayMode, [] { return Ints({0, 1}); }, TRUE, {"OnDisplayModeChanged 0 1"}, {"i:1"}},
        {ActivateView, [] { return Ints({1}); }, TRUE, {"OnViewBecomesActive"}, {}},
        {ActivateView, [] { return Ints({0}); }, TRUE, {"OnViewBecomesInactive"}, {}},
        {MiniTVActivity, [] { return Ints({1}); }, TRUE, {"OnMiniTVActivityChanged 1"}, {}},
        {IsBussy, none, TRUE, {"IsBussy"}, {"i:0"}},
        {PluginNotify, [] { return Ints({1}); }, TRUE, {"OnChannelSwitched"}, {}},
        {PluginNotify, [] { return Ints({5}); }, TRUE, {}, {}},
        {RemarkChannel, none, TRUE, {"OnRemarkChannel"}, {}},
        {GetCmdMessageSting, [] { return Ints({4024}); }, TRUE, {"LoadMessageString 4024"}, {"s:Zap", "i:1"}},
        {PretranslateMessage, msg, TRUE, {"PreTranslateMessage 256"}, {"i:1"}},
        {SetBaseParam, block, TRUE, {"SetBaseParam 6 1028 1"}, {"i:1"}},
        {SetBaseParam, shortBlock, FALSE, {}, {}},
        {GetPanel, none, FALSE, {}, {}},
        {GetIcons, none, FALSE, {}, {}},
        {ReceiverPowerStateChanged, none, TRUE, {"OnReceiverPowerStateChanged"}, {}},
        {ThreadUpdateNotify, [] { return Ints({3, 4}); }, TRUE, {"OnThreadUpdateNotify 3 4"}, {"i:7"}},
        {InitializeBackgroundThreads, none, TRUE, {"InitializeBackgroundThreads"}, {"i:1"}},
    };
}

// Runs each row on a new panel, so no log or view state carries over from the row before. kind
// names the panel base in failure messages, since both bases share the same rows.
template <typename Panel> void CheckActions(const char* kind)
{
    // One flag per action code, used as index, so codes must lie in 0 to 24. A new action needs a
    // row and a larger size here; the last loop fails for a code that no row covers.
    std::vector<bool> seen(25, false);
    for (const ActionCase& c : ActionCases()) {
        seen[static_cast<size_t>(c.action)] = true;
        Panel panel;
        SAFEARRAY* sa = c.params();
        // Results go behind the inputs in the same array, so the count before the call marks where
        // they begin. With inputs 3 and 4, before is 2 and after is 3, and index 2 is described as
        // "i:7".
        const LONG before = sa ? CCoreTools::GetSafeArrayParamCount(sa) : 0;
        EXPECT_EQ(panel.Execute(c.action, &sa), c.ok) << kind << " action " << c.action;
        EXPECT_EQ(panel.log, c.log) << kind << " action " << c.action;
        std::vector<std::string> appended;
        const LONG after = sa ? CCoreTools::GetSafeArrayParamCount(sa) : 0;
        for (LONG i = before; i < after; ++i) appended.push_back(FakeRemoteCall::Describe(&sa, i));
        EXPECT_EQ(appended, c.appended) << kind << " action " << c.action;
        // The recording overrides do not call their base, yet IsViewActive must follow the action.
        // The active state therefore has to be set outside OnViewBecomesActive and
        // OnViewBecomesInactive.
        if (c.action == ActivateView) {
            EXPECT_EQ(panel.IsViewActive(), c.log[0] == "OnViewBecomesActive") << kind;
        }
        // Frees the array made by params as well as one that Execute created for its results.
        CCoreTools::DestroySafeArray(&sa);
    }
    for (size_t a = 0; a < seen.size(); ++a) EXPECT_TRUE(seen[a]) << "no case for action " << a;
}

}  // namespace

TEST(PanelExecute, EveryActionReachesItsOverridableOnBothPanelBases)
{
    CheckActions<FormPanel>("form");
    CheckActions<ViewPanel>("view");
}

// Here the effect is read back from the base instead of the log: the port comes from the stored
// block, and the suspend level sets IsSuspended. The array ends after the level, so the call must
// also work without the flag.
TEST(PanelExecute, SetBaseParamThroughExecuteStoresTheBlockAndRunsTheLevels)
{
    ViewPanel panel;
    auto b = std::make_unique<tagBASEPARAM>();
    std::memset(b.get(), 0, sizeof(tagBASEPARAM));
    b->nHttpPort = 8001;
    SAFEARRAY* sa = nullptr;
    CCoreTools::AddBufferParamToSafeArray(&sa, b.get(), sizeof(tagBASEPARAM));
    CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND)));
    EXPECT_TRUE(panel.Execute(SetBaseParam, &sa));
    EXPECT_EQ(panel.GetHttpPort(), 8001);
    EXPECT_TRUE(panel.IsSuspended());
    CCoreTools::DestroySafeArray(&sa);
}

namespace {
class HostWnd : public CWnd {
public:
    // The window is asked for away from the screen's origin and the panel sits at (5, 7) inside
    // it, so client coordinates passed on unchanged would not match the expected screen point.
    BOOL Open() { return CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(40, 30, 440, 330), nullptr, 0); }
};

// Creates a panel as child of a host window and sends it one right click. The log must hold the
// context menu call alone, so neither creation nor the click may reach another recorded override.
template <typename Panel> void CheckRightClick(const char* kind)
{
    HostWnd host;
    ASSERT_TRUE(host.Open()) << kind;
    Panel panel;
    ASSERT_TRUE(panel.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(5, 7, 305, 207), &host, 1)) << kind;
    // The expected point comes from the widget's own mapping, not from adding up the rectangles,
    // so the thickness of the host's frame does not matter.
    const QPoint global = panel.GetWidget()->mapToGlobal(QPoint(10, 20));
    // The low word carries x = 10 and the high word y = 20, the client position a mouse message
    // holds in its LPARAM.
    panel.SendMessage(WM_RBUTTONUP, 0, MAKELONG(10, 20));
    EXPECT_EQ(panel.log, (std::vector<std::string>{"OnShowContextMenu " + std::to_string(global.x()) + " " + std::to_string(global.y())})) << kind;
    panel.DestroyWindow();
    host.DestroyWindow();
}
}  // namespace

namespace {
class LayoutPanel : public CNuvFormViewPanel {
public:
    LayoutPanel() : CNuvFormViewPanel(800u) {}
    std::vector<std::string> log;
    BOOL SetLayout() override { log.push_back("SetLayout"); return TRUE; }
    BOOL LoadLayout() override { log.push_back("LoadLayout"); return TRUE; }
    // Notes whether the window handle is still valid, so a save that came after the window was
    // gone would leave a different text and fail the test.
    BOOL SaveLayout() override { log.push_back(GetSafeHwnd() && ::IsWindow(GetSafeHwnd()) ? "SaveLayout (window)" : "SaveLayout"); return TRUE; }
};
}  // namespace

TEST(PanelExecute, AFormPanelLaysOutAfterItsInitialUpdateAndSavesTheLayoutWhenDestroyed)
{
    AfxUiInitialize();
    HostWnd host;
    ASSERT_TRUE(host.Open());
    LayoutPanel panel;
    ASSERT_TRUE(panel.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &host, 1));
    // Creation alone must not lay anything out; that begins with OnInitialUpdate, which the test
    // calls itself.
    EXPECT_TRUE(panel.log.empty());
    panel.OnInitialUpdate();
    EXPECT_EQ(panel.log, (std::vector<std::string>{"SetLayout", "LoadLayout"}));
    panel.DestroyWindow();
    // The log is not cleared in between, so this also shows that destroying the panel does not run
    // the layout again.
    EXPECT_EQ(panel.log, (std::vector<std::string>{"SetLayout", "LoadLayout", "SaveLayout (window)"}));
    host.DestroyWindow();
}

TEST(PanelExecute, ARightClickAsksForTheContextMenuAtItsScreenPoint)
{
    AfxUiInitialize();
    CheckRightClick<FormPanel>("form");
    CheckRightClick<ViewPanel>("view");
}

namespace {
// Its message map answers two of the three commands in the menu below: one is disabled, the other
// checked. 4046 has no entry in this map and shows how such a command is left.
class MenuPanel : public CNuvViewPanel {
protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnUpdateZap(CCmdUI* pCmdUI) { pCmdUI->Enable(FALSE); }
    afx_msg void OnUpdateRecord(CCmdUI* pCmdUI) { pCmdUI->SetCheck(1); }
};
BEGIN_MESSAGE_MAP(MenuPanel, CNuvViewPanel)
ON_UPDATE_COMMAND_UI(4024, OnUpdateZap)
ON_UPDATE_COMMAND_UI(4043, OnUpdateRecord)
END_MESSAGE_MAP()
}  // namespace

// CmdRouteMenu has to go down into popups, since 4043 sits in the submenu, and the separator must
// not stop it. 4046 must end up neither grayed nor checked.
TEST(PanelExecute, CmdRouteMenuSetsTheStatesOfTheMenusCommands)
{
    MenuPanel panel;
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 4024, u"Zap");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(sub, MF_STRING, 4043, u"Record");
    AppendMenu(sub, MF_STRING, 4046, u"Properties");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
    panel.CmdRouteMenu(menu);
    EXPECT_TRUE(GetMenuState(menu, 4024, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(sub, 4043, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(sub, 4046, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED));
    // Destroying a menu also destroys the submenus attached to it, so sub gets no call of its own.
    DestroyMenu(menu);
}

// Each hold function creates its guard as a local variable, so both the entry and the exit call
// are recorded by the time it returns.
TEST(PanelGuards, EachGuardAsksOnEntryAndGivesBackOnExit)
{
    FakeRemoteCall host;
    INuvPluginView view;
    auto b = std::make_unique<tagBASEPARAM>();
    std::memset(b.get(), 0, sizeof(tagBASEPARAM));
    b->pRemoteCall = host.id;
    view.SetBaseParam(b.get(), SETBASEPARAM_LEVEL_ONLY);

    // Builds the same text the loop below makes from a recorded call: action code, a space, then
    // item=value.
    auto item = [](int it, int value) { return std::to_string(PluginEnableDisplayItem) + " " + std::to_string(it) + "=" + std::to_string(value); };
    auto lock = [](int value) { return std::to_string(LockCmdUI) + " " + std::to_string(value); };
    struct Case {
        const char* name;
        std::function<void(INuvPluginView*)> hold;
        // The order of the values differs: the UI lock, the wait cursors and the LED go 1 then 0,
        // while the alive watchdog and the close lock go 0 then 1. A LED guard made with FALSE and
        // guards on a null view expect no call.
        std::vector<std::string> calls;
    } cases[] = {
        {"UILocker", [](INuvPluginView* v) { CNuvViewPanelUILocker g(v); }, {lock(1), lock(0)}},
        {"AppWaitCursor", [](INuvPluginView* v) { CNuvViewPanelAppWaitCursor g(v); }, {item(DISPLAY_ITEM_BUSY, 1), item(DISPLAY_ITEM_BUSY, 0)}},
        {"MiniTVWaitCursor", [](INuvPluginView* v) { CNuvViewPanelMiniTVWaitCursor g(v); },
         {item(DISPLAY_ITEM_LIVE_TV_WAIT_CURSOR, 1), item(DISPLAY_ITEM_LIVE_TV_WAIT_CURSOR, 0)}},
        {"NetworkLED", [](INuvPluginView* v) { CNuvViewPanelNetworkLED g(v, TRUE); }, {item(DISPLAY_ITEM_NETWORK_LED, 1), item(DISPLAY_ITEM_NETWORK_LED, 0)}},
        {"NetworkLED off", [](INuvPluginView* v) { CNuvViewPanelNetworkLED g(v, FALSE); }, {}},
        {"BoxAlliveWatcher", [](INuvPluginView* v) { CNuvViewPanelBoxAlliveWatcher g(v); },
         {item(DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 0), item(DISPLAY_ITEM_RECEIVER_ALIVE_WATCHDOG, 1)}},
        {"AppLock", [](INuvPluginView* v) { CNuvViewPanelAppLock g(v); }, {item(DISPLAY_ITEM_CLOSE_LOCK, 0), item(DISPLAY_ITEM_CLOSE_LOCK, 1)}},
        {"null view", [](INuvPluginView*) { CNuvViewPanelAppLock g(nullptr); CNuvViewPanelUILocker u(nullptr); }, {}},
    };
    for (const Case& c : cases) {
        host.Clear();
        c.hold(&view);
        std::vector<std::string> got;
        for (const RecordedCall& call : host.Calls()) {
            std::string s = std::to_string(call.action) + " ";
            // substr(2) cuts the type mark, so "i:1" becomes "1". Input 0 is the item and input 1
            // its value.
            if (call.action == PluginEnableDisplayItem) s += call.inputs[0].substr(2) + "=" + call.inputs[1].substr(2);
            else s += call.inputs[0].substr(2);
            got.push_back(s);
        }
        EXPECT_EQ(got, c.calls) << c.name;
    }
    // Without a host the guards do nothing on either side.
    INuvPluginView hostless;
    host.Clear();
    { CNuvViewPanelBoxAlliveWatcher g(&hostless); }
    EXPECT_TRUE(host.Calls().empty());
}

TEST(FileVersionInfo, ParsesAndPacksVersionTexts)
{
    struct Case {
        const char16_t* text;
        BOOL ok;
        ULONGLONG packed;
        const char* formatted;
    } cases[] = {
        {u"1.2.3.4", TRUE, 0x0001000200030004ull, "1.2.3.4"},
        {u"0.1", TRUE, 0x0000000100000000ull, "0.1.0.0"},
        {u"7", TRUE, 0x0007000000000000ull, "7.0.0.0"},
        {u"65535.0.0.65535", TRUE, 0xFFFF00000000FFFFull, "65535.0.0.65535"},
        {u"65536", FALSE, 0, nullptr},
        {u"1.2.3.4.5", FALSE, 0, nullptr},
        {u"1..2", FALSE, 0, nullptr},
        {u"1.2.", FALSE, 0, nullptr},
        {u"", FALSE, 0, nullptr},
        {u"v1.2", FALSE, 0, nullptr},
    };
    for (const Case& c : cases) {
        // 99 is a marker: a refused text must leave the output as it was.
        ULONGLONG v = 99;
        EXPECT_EQ(CFileVersionInfo::ParseVersion(c.text, v), c.ok) << S(CString(c.text));
        if (c.ok) {
            EXPECT_EQ(v, c.packed) << S(CString(c.text));
            EXPECT_EQ(S(CFileVersionInfo::FormatVersion(v)), c.formatted);
        } else {
            EXPECT_EQ(v, 99u);
        }
    }
    CFileVersionInfo info;
    EXPECT_FALSE(info.IsValid());
    ASSERT_TRUE(info.GetVersionInfo());
    ULONGLONG build = 0;
    // The build's version text goes through the same parser, so both fixed versions are compared
    // in packed form.
    ASSERT_TRUE(CFileVersionInfo::ParseVersion(CString(QANVIS_VERSION), build));
    EXPECT_EQ(info.GetFixedProductVersion(), build);
    EXPECT_EQ(info.GetFixedFileVersion(), build);
    EXPECT_EQ(S(info.GetProductName()), "QanvisNG HD");
}

// The wrapper gets a pointer to the exception and must give that exception's text. A null pointer
// has to yield a fallback text instead of being read.
TEST(DialogException, TellsTheExceptionsMessage)
{
    CArchiveException e;
    EXPECT_EQ(CDialogException(&e).GetMessageText().str(), e.GetMessage().str());
    CMemoryException m;
    EXPECT_EQ(S(CDialogException(&m).GetMessageText()), "Out of memory");
    EXPECT_EQ(S(CDialogException(nullptr).GetMessageText()), "Unknown exception");
}
