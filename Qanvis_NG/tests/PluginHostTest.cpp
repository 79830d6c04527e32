#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <QWidget>

#include "AppRun.h"
#include "BuildPlugins.h"
#include "CBGRibbonBar.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "NuvMultiView.h"
#include "NuvPanelExecute.h"
#include "PluginManager.h"
#include "QanvisGuards.h"
#include "QanvisMessages.h"

using testing::Contains;
using testing::ElementsAre;

namespace {
namespace fs = std::filesystem;

// The nine plug-ins of the build, a test "Tracivo" (the probe plug-in), a file that is no
// module and a module without the plug-in exports.
class PluginHostTest : public AppRunFixture {
protected:
    void SetUp() override
    {
        LinkBuildPlugins(m_plugins, m_dir.path());
        fs::copy_file(PLUGIN_PROBE, m_plugins + "/Tracivo.so");
        WriteFile(m_plugins + "/Broken.so", "this is no module");
        // A shared object of the system without the exports.
        for (const char* lib :
             {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6", "/lib64/libm.so.6"})
            if (fs::exists(lib)) {
                fs::copy_file(lib, m_plugins + "/NoExports.so");
                break;
            }
    }

    // The texts the probe sends (its status-bar messages), as the host's requests carry them.
    static void Watch(CQanvisApp& app, std::vector<std::string>& said) { WatchPluginTexts(app, said); }
};
}  // namespace

TEST_F(PluginHostTest, TracivoFirstThenTheFolderInOrderSkippingWhatIsNoPlugin)
{
    struct Seen {
        std::vector<std::string> names;
        int views = 0, active = -1;
        UINT activeCmd = 0;
        bool tunasetShown = false, taparoShown = false, notified = false;
        std::vector<size_t> buttons;
        CString tip;
        std::vector<std::string> said;
    } seen;
    const AppRunResult r = Run(
        "",
        [&](CQanvisApp& app) {
            CPluginManager& m = app.GetMainFrame()->GetPluginManager();
            for (int i = 0; i < m.GetPluginCount(); ++i)
                seen.names.push_back(TextConv::ToUtf8(static_cast<LPCTSTR>(m.GetPlugin(i).strName)));
            CNuvMultiView* view = app.GetMainFrame()->GetMultiView();
            seen.views = view->GetViewCount();
            seen.active = view->GetActiveView();
            seen.tunasetShown = view->GetActiveView() == m.FindViewIndex(1040);
            app.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
            GuiPumpUntil([&] { return app.m_pMainWnd->GetWidget()->isVisible(); });
            SaveScreenshot(app.m_pMainWnd->GetWidget(), "plugin_host_first_view");
            for (int i = 0; i < m.GetPluginCount(); ++i) seen.buttons.push_back(m.GetPlugin(i).buttons.size());
            seen.tip = m.GetToolTip(4043);
            // A level broadcast reaches the probe once more.
            app.NotifyPluginsBaseParam();
            // The switch handshake: the preferred view comes when the posted switch runs, then the
            // command set for it.
            const BOOL mouseOver = app.m_bMouseOverEffect;
            view->SetPreferredView(m.FindViewIndex(4019));
            view->SetNotifyCommand(app.m_pMainWnd->m_hWnd, CQanvisApp::ID_MOUSE_OVER_EFFECT, 0);
            ASSERT_TRUE(view->CanSwitchView());
            view->SignalPanelSwitch();
            const bool before = view->GetActiveView() == m.FindViewIndex(4019);
            GuiPumpUntil([&] { return app.m_bMouseOverEffect != mouseOver; });
            seen.taparoShown = !before && view->GetActiveView() == m.FindViewIndex(4019);
            seen.notified = app.m_bMouseOverEffect != mouseOver;
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        },
        [&](CQanvisApp& app) { WatchPluginTexts(app, seen.said); });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(seen.names, ElementsAre("Tracivo", "Extrano", "Kamvat", "Pipconf", "Plannex", "Portalix", "Schedix",
                                        "Taparo", "Transcoder", "Tunaset"));
    EXPECT_THAT(r.steps, Contains("trace monitor loaded"));
    EXPECT_THAT(r.steps, Contains("plug-ins 10"));
    // Every plug-in but the invisible Extrano has a panel in the multi-view; the first view shown
    // without a receiver is the receiver settings (1040).
    EXPECT_EQ(seen.views, 9);
    EXPECT_TRUE(seen.tunasetShown);
    EXPECT_TRUE(seen.taparoShown);
    EXPECT_TRUE(seen.notified);
    // The ribbon buttons each plug-in gave, in load order, and a resolved tool tip.
    EXPECT_THAT(seen.buttons, ElementsAre(1u, 2u, 3u, 2u, 2u, 3u, 2u, 11u, 6u, 2u));
    EXPECT_FALSE(seen.tip.IsEmpty());
    // The probe's levels: the shell's own at GetPanel, the start's initialise, the recording manager's
    // pending notice once it has loaded its plan (the host's LoadContent), then the broadcast.
    std::vector<std::string> levels;
    for (const std::string& s : seen.said)
        if (s.find("OnLevel") != std::string::npos) levels.push_back(s.substr(s.find(' ') + 1));
    EXPECT_THAT(levels,
                ElementsAre("OnLevelSetOnly", "OnLevelInitialize", "OnLevelRecordingIsPending", "OnLevelSetOnly"));
}

// A plug-in's pending notice: a changed flag is first broadcast at level 1, then the notice at its own
// level; an unchanged flag brings the notice alone.
TEST_F(PluginHostTest, ThePendingNoticeBroadcastsAChangedFlagAtLevelOneFirst)
{
    std::vector<std::string> said;
    std::vector<std::vector<std::string>> levels;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        Watch(app, said);
        const CString title(u"Tatort");
        for (WPARAM pending : {1, 1, 0}) {
            said.clear();
            app.m_pMainWnd->SendMessage(QANVISNG_WM_CALLBACK_PENDING, pending, reinterpret_cast<LPARAM>(&title));
            std::vector<std::string> seen;
            for (const std::string& s : said)
                if (s.find("OnLevel") != std::string::npos) seen.push_back(s.substr(s.find(' ') + 1));
            levels.push_back(seen);
        }
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_THAT(levels[0], ElementsAre("OnLevelSetOnly", "OnLevelRecordingIsPending"));
    EXPECT_THAT(levels[1], ElementsAre("OnLevelRecordingIsPending"));
    EXPECT_THAT(levels[2], ElementsAre("OnLevelSetOnly", "OnLevelRecordingIsPending"));
}

TEST_F(PluginHostTest, PluginButtonsReachTheRibbonQuickAccessBarAndCategories)
{
    const bool scaled = getenv("QANVIS_TEST_SCALE") != nullptr;
    struct Misplaced {
        std::string plugin;
        UINT cmd;
        std::string what;
    };
    std::vector<Misplaced> misplaced;
    std::vector<UINT> shortMenu, quickAccess;
    std::string activated, expected;
    size_t placed = 0, withPrompt = 0;
    double ratio = 0;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        CPluginManager& m = app.GetMainFrame()->GetPluginManager();
        auto* ribbon = dynamic_cast<CBGRibbonBar*>(app.GetMainFrame()->GetRibbonWnd());
        ASSERT_NE(ribbon, nullptr);
        for (int i = 0; i < m.GetPluginCount(); ++i) {
            const CPluginManager::PluginInfo& p = m.GetPlugin(i);
            const std::string name = TextConv::ToUtf8(static_cast<LPCTSTR>(p.strName));
            for (const RIBBONBUTTONINFO& b : p.buttons) {
                CBCGPRibbonCategory* c = ribbon->FindRibbonCategoryByName(PluginRecordText(b.bstrCategory));
                CBCGPRibbonPanel* panel =
                    c ? CBGRibbonBar::FindRibbonPanelByName(c, PluginRecordText(b.bstrPanel)) : nullptr;
                CBCGPRibbonButton* button = nullptr;
                for (int e = 0; panel && e < panel->GetCount() && !button; ++e)
                    if (panel->GetElement(e)->GetID() == b.nCmdID)
                        button = dynamic_cast<CBCGPRibbonButton*>(panel->GetElement(e));
                // "label\nprompt": the label alone on the button, the prompt under its tip.
                const CString text = PluginRecordText(b.bstrText);
                const int lf = text.Find(u'\n');
                const CString label = lf >= 0 ? text.Left(lf) : text;
                const CString prompt = lf >= 0 ? text.Mid(lf + 1) : CString();
                if (lf >= 0) ++withPrompt;
                if (!button) misplaced.push_back({name, b.nCmdID, "no button in its category and panel"});
                else if (CString(button->GetText()) != label || !*button->GetText())
                    misplaced.push_back({name, b.nCmdID, "text"});
                else if (CString(button->GetToolTip()) != label || CString(button->GetDescription()) != prompt)
                    misplaced.push_back({name, b.nCmdID, "tip"});
                else if (!button->m_hIcon) misplaced.push_back({name, b.nCmdID, "icon"});
                else ++placed;
            }
        }
        m.FindAllShortMenuPlugins(shortMenu);
        quickAccess = ribbon->GetQuickAccessCommands();
        // "Home" and "Recording" exist once each: the plug-ins' buttons joined them.
        int homes = 0;
        for (int i = 0; i < ribbon->GetCategoryCount(); ++i)
            homes += CString(ribbon->GetCategory(i)->GetName()) == ribbon->GetCategory(0)->GetName();
        EXPECT_EQ(homes, 1);

        // A plug-in command brings its plug-in's category forward.
        // (A command whose button is disabled without a receiver is dropped before that: the
        // panel command of a plug-in is taken that its own panel serves.)
        for (int i = 0; i < m.GetPluginCount() && expected.empty(); ++i) {
            const CPluginManager::PluginInfo& p = m.GetPlugin(i);
            CBCGPRibbonCategory* c = ribbon->FindRibbonCategoryByName(p.strDefaultCategory);
            if (!c || c == ribbon->GetActiveCategory() || p.nView < 0) continue;
            if (!ribbon->IsCommandAllowed(static_cast<UINT>(p.panel.nPanelCmd), app.GetMainFrame()->GetFrameWnd(),
                                          TRUE))
                continue;
            expected = TextConv::ToUtf8(static_cast<LPCTSTR>(p.strDefaultCategory));
            app.m_pMainWnd->SendMessage(WM_COMMAND, static_cast<UINT>(p.panel.nPanelCmd), 0);
        }
        if (ribbon->GetActiveCategory())
            activated = TextConv::ToUtf8(static_cast<LPCTSTR>(CString(ribbon->GetActiveCategory()->GetName())));
        app.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
        GuiPumpUntil([&] { return app.m_pMainWnd->GetWidget()->isVisible(); });
        AfxPumpMessages(50);
        ratio = app.m_pMainWnd->GetWidget()->devicePixelRatioF();
        SaveScreenshot(app.m_pMainWnd->GetWidget(), scaled ? "plugin_host_ribbon_x2" : "plugin_host_ribbon");
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    for (const Misplaced& x : misplaced) ADD_FAILURE() << x.plugin << " " << x.cmd << ": " << x.what;
    EXPECT_EQ(placed, 34u);
    EXPECT_GT(withPrompt, 0u);
    // Each plug-in's Home-tab button (nMenuItem 0) is a quick-access command, after Save and Live TV,
    // each once.
    EXPECT_FALSE(shortMenu.empty());
    ASSERT_GE(quickAccess.size(), 2u);
    std::vector<UINT> plugins(quickAccess.begin() + 2, quickAccess.end());
    EXPECT_EQ(plugins, shortMenu);
    std::vector<UINT> sorted = quickAccess;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(activated, expected);
    if (scaled) EXPECT_EQ(ratio, 2.0);
    if (!scaled) EXPECT_TRUE(RerunAtScale("2")) << "the ribbon at a device pixel ratio of 2";
}

TEST_F(PluginHostTest, ModulesThatAreNoPluginsAreSkippedWithTheRestLoaded)
{
    for (const auto& e : fs::directory_iterator(m_plugins))
        if (e.path().filename() != "Broken.so" && e.path().filename() != "NoExports.so") fs::remove(e.path());
    const AppRunResult r = Run("");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.steps, Contains("no trace monitor"));
    EXPECT_THAT(r.steps, Contains("plug-ins 0"));
}

// The manager against a scripted plug-in: what it packs for each action and what it does with a
// reply it cannot use.
namespace {
class FakePlugin : public IPluginAPI {
public:
    enum class Reply { Panel, Zeros, Nothing };
    explicit FakePlugin(Reply reply) : m_reply(reply) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = this;
        ++refs;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE OnCmdMsg(UINT, int, void*, void*, BOOL* ok) override
    {
        *ok = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Execute(enumPLUGINACTION action, SAFEARRAY** pp, BOOL* ok) override
    {
        actions.push_back(action);
        *ok = FALSE;
        if (action == GetPanel) {
            tagPLUGINPANELINFO info{};
            if (m_reply == Reply::Panel) {
                info.nPanelCmd = 4711;
                info.nInvisiblePanel = 1;
            }
            if (m_reply != Reply::Nothing) *ok = CCoreTools::AddBufferParamToSafeArray(pp, &info, sizeof info);
        } else if (action == SetBaseParam) {
            tagBASEPARAM block{};
            int level = 0, flag = -1;
            *ok = CCoreTools::GetBufferParamFromSafeArray(pp, 0, &block, sizeof block, TRUE, FALSE) &&
                  NuvPanel::InputInt(pp, 1, level) && NuvPanel::InputInt(pp, 2, flag);
            levels.push_back(level);
            flags.push_back(flag);
            registryKeys.push_back(std::u16string(block.szRegistryKey));
            *ok = *ok && NuvPanel::AppendInt(pp, 1);
        } else {
            *ok = TRUE;
        }
        return S_OK;
    }

    int refs = 1;
    std::vector<int> actions, levels, flags;
    std::vector<std::u16string> registryKeys;

private:
    Reply m_reply;
};
}  // namespace

TEST_F(PluginHostTest, RepliesOfZerosOrNoneAreSkippedAndReleased)
{
    CPluginManager manager;
    FakePlugin zeros(FakePlugin::Reply::Zeros), none(FakePlugin::Reply::Nothing), good(FakePlugin::Reply::Panel);
    EXPECT_FALSE(manager.AddPlugin(u"/x/Zeros.so", &zeros, nullptr, nullptr));
    EXPECT_FALSE(manager.AddPlugin(u"/x/None.so", &none, nullptr, nullptr));
    EXPECT_TRUE(manager.AddPlugin(u"/x/Good.so", &good, nullptr, nullptr));
    EXPECT_EQ(zeros.refs, 0);
    EXPECT_EQ(none.refs, 0);
    EXPECT_EQ(good.refs, 1);
    ASSERT_EQ(manager.GetPluginCount(), 1);
    EXPECT_EQ(manager.GetPlugin(0).strName, CString(u"Good"));
    EXPECT_TRUE(manager.IsPluginID(4711));
    // The buttons are asked for before the panel.
    EXPECT_THAT(good.actions, testing::ElementsAre(GetIcons, GetPanel));
    manager.ReleaseAll();
    EXPECT_EQ(good.refs, 0);
}

TEST_F(PluginHostTest, BroadcastsPackTheBlockLevelAndFlagForEveryPluginInLoadOrder)
{
    CPluginManager manager;
    FakePlugin a(FakePlugin::Reply::Panel), b(FakePlugin::Reply::Panel);
    ASSERT_TRUE(manager.AddPlugin(u"/x/A.so", &a, nullptr, nullptr));
    ASSERT_TRUE(manager.AddPlugin(u"/x/B.so", &b, nullptr, nullptr));
    tagBASEPARAM block{};
    std::memcpy(block.szRegistryKey, u"QanvisNG HD\\_Linux", sizeof(u"QanvisNG HD\\_Linux"));
    EXPECT_EQ(manager.SetBaseParam(&block, 4096, TRUE), 2);
    manager.InitializePlugins(&block, nullptr);
    EXPECT_EQ(manager.SetBaseParam(nullptr, 1, FALSE), 0);
    for (FakePlugin* p : {&a, &b}) {
        EXPECT_THAT(p->levels, testing::ElementsAre(4096, 64));
        EXPECT_THAT(p->flags, testing::ElementsAre(1, 1));
        EXPECT_EQ(p->registryKeys[0], u"QanvisNG HD\\_Linux");
    }
    EXPECT_EQ(manager.Execute(InitializeBackgroundThreads), 2);
    EXPECT_EQ(a.actions.back(), InitializeBackgroundThreads);
    manager.ReleaseAll();
}

// The wait cursor over the plug-ins' panels: none after a start, shown while the program is busy,
// and gone again when the last of nested busy spells has ended.
TEST_F(PluginHostTest, PanelsShowTheWaitCursorOnlyWhileTheProgramIsBusy)
{
    std::vector<int> waiting;  // panels showing it: started, busy, nested thrice, once, idle
    int panels = 0;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        CNuvMultiView* view = app.GetMainFrame()->GetMultiView();
        panels = view->GetViewCount();
        const auto count = [&] {
            int n = 0;
            for (int i = 0; i < view->GetViewCount(); ++i) {
                CWnd* control = CWnd::FromHandle(view->GetViewControl(i));
                QWidget* w = control ? control->GetWidget() : nullptr;
                if (!w) continue;
                // the panel's own window, the control's or one below it
                QList<QWidget*> all = w->findChildren<QWidget*>();
                all.prepend(w);
                n += std::any_of(all.begin(), all.end(), [](const QWidget* c) {
                    return c->testAttribute(Qt::WA_SetCursor) && c->cursor().shape() == Qt::WaitCursor;
                });
            }
            return n;
        };
        waiting.push_back(count());
        {
            CQanvisNGWaitCursor outer(app.m_pMainWnd);
            waiting.push_back(count());
            {
                CQanvisNGWaitCursor second(app.m_pMainWnd);
                CQanvisNGWaitCursor third(app.m_pMainWnd->GetSafeHwnd());
                waiting.push_back(count());
            }
            waiting.push_back(count());
        }
        waiting.push_back(count());
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    ASSERT_GT(panels, 0);
    EXPECT_EQ(waiting, (std::vector<int>{0, panels, panels, panels, 0}));
}
