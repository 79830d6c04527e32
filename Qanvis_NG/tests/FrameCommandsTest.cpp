// The main window as a user meets it in the running program with the build's plug-ins: the
// ribbon's tabs and texts in both languages, the icons, the Style menu and View > Status bar
// with their marks, and the web pages of the frame's commands opened by the desktop's browser.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QMenu>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "AppRun.h"
#include "BCGKit.h"
#include "BuildPlugins.h"
#include "CBGPopupWindow.h"
#include "CBGRibbonBar.h"
#include "FrameRun.h"
#include "FrameRuntime.h"
#include "KitMenu.h"
#include "NuvMultiView.h"
#include "PluginManager.h"
#include "ReceiverSim.h"
#include "Resources.h"
#include "private/IconPrivate.h"

namespace {
namespace fs = std::filesystem;

std::string S(const CString& s) { return TextConv::ToUtf8(static_cast<LPCTSTR>(s)); }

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

CBCGPRibbonButton* FindButton(CBGRibbonBar* ribbon, UINT id)
{
    std::vector<CBCGPBaseRibbonElement*> found;
    ribbon->GetElementsByID(id, found);
    for (CBCGPBaseRibbonElement* e : found)
        if (auto* b = dynamic_cast<CBCGPRibbonButton*>(e); b && !e->IsQATCopy()) return b;
    return nullptr;
}

// The program with the nine plug-ins of the build.
class FrameCommandsTest : public AppRunFixture {
protected:
    void SetUp() override { LinkBuildPlugins(m_plugins, m_dir.path()); }
    void TearDown() override { SetUILanguageForTesting(0); }

public:
    static CBGRibbonBar* Ribbon(CQanvisApp& app)
    {
        return dynamic_cast<CBGRibbonBar*>(app.GetMainFrame()->GetRibbonWnd());
    }
};
// The same against a receiver simulator, with the main window's timers run faster.
class FramePanelsTest : public FrameRunFixture {
protected:
    void SetUp() override { LinkBuildPlugins(m_plugins, m_dir.path()); }
    static CBGRibbonBar* Ribbon(CQanvisApp& app) { return FrameCommandsTest::Ribbon(app); }
};
}  // namespace

// In either language every tab name stands once (the plug-ins' buttons join the program's "Home"
// and "Recording" tabs) and no button carries a module's own name.
TEST_F(FrameCommandsTest, RibbonTabsAndTextsInBothLanguages)
{
    const struct {
        LANGID lang;
        const char *home, *recording, *manager, *epgView, *shot;
    } table[] = {
        {1031, "Start", "Aufnahme", "Aufnahme-Manager", "EPG-Ansicht", "ribbon_de"},
        {1033, "Home", "Recording", "Recording Manager", "EPG View", "ribbon_en"},
    };
    for (const auto& row : table) {
        SetUILanguageForTesting(row.lang);
        std::vector<std::string> tabs;
        std::map<UINT, std::string> texts;
        const AppRunResult r = Run("", [&](CQanvisApp& app) {
            CBGRibbonBar* ribbon = Ribbon(app);
            ASSERT_NE(ribbon, nullptr);
            for (int i = 0; i < ribbon->GetCategoryCount(); ++i) tabs.push_back(S(ribbon->GetCategory(i)->GetName()));
            for (UINT id : {4019u, 4904u, 391u, 392u, 393u})
                if (CBCGPRibbonButton* b = FindButton(ribbon, id)) texts[id] = S(b->GetText());
            app.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
            GuiPumpUntil([&] { return app.m_pMainWnd->GetWidget()->isVisible(); });
            ribbon->SetActiveCategory(
                ribbon->FindRibbonCategoryByName(CString(TextConv::FromUtf8(row.recording).c_str())));
            AfxPumpMessages(50);
            SaveScreenshot(app.m_pMainWnd->GetWidget(), row.shot);
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
        ASSERT_TRUE(r.during) << row.lang;
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_GE(tabs.size(), 2u);
        EXPECT_EQ(tabs[0], row.home);
        EXPECT_EQ(tabs[1], row.recording);
        EXPECT_EQ(std::set<std::string>(tabs.begin(), tabs.end()).size(), tabs.size()) << row.lang;
        if (row.lang == 1031) {
            EXPECT_EQ(std::count(tabs.begin(), tabs.end(), "Recording"), 0);
        }
        EXPECT_EQ(texts[4019], row.manager);
        EXPECT_EQ(texts[4904], row.epgView);
        for (const auto& t : texts) EXPECT_EQ(t.second.find("Taparo"), std::string::npos) << t.first;
    }
    EXPECT_EQ(S(CQanvisApp::LoadAppString(720)), "Mini -TV will be stopped ...");
}

// The drawn picture of an image of a loaded module, at 32 x 32.
QImage DrawnPicture(const char* module, UINT id)
{
    const BYTE* data = nullptr;
    size_t size = 0;
    if (!Resources::FindImage(Resources::FindModule(module), id, data, size)) return QImage();
    QImage img;
    img.loadFromData(data, static_cast<int>(size));
    return img.scaled(32, 32).convertToFormat(QImage::Format_ARGB32);
}

// The buttons show icons of the icon theme, one picture per meaning: the recording overview, the
// EPG view, the recording manager, live TV and the recording commands are told apart at a glance.
TEST_F(FrameCommandsTest, RibbonIconsComeFromTheIconThemeOnePerMeaning)
{
    if (!fs::exists("/usr/share/icons/breeze/index.theme")) GTEST_SKIP() << "no icon theme installed";
    const struct {
        UINT cmd;
        const char* module;
        UINT image;
    } table[] = {{57603, "QanvisFrame", 245}, {399, "QanvisFrame", 246},     {391, "QanvisFrame", 247},
                 {392, "QanvisFrame", 248},   {393, "QanvisFrame", 249},     {500, "QanvisFrame", 500},
                 {4019, "TaparoLib", 4019},   {4904, "SchedixLib", 4904},    {4504, "PlannexLib", 4504},
                 {1040, "TunasetLib", 1040},  {6850, "TranscoderLib", 6850}, {1231, "KamvatLib", 1231}};
    std::map<UINT, QImage> large, small, drawn;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        CBGRibbonBar* ribbon = Ribbon(app);
        ASSERT_NE(ribbon, nullptr);
        for (const auto& row : table) {
            CBCGPRibbonButton* b = FindButton(ribbon, row.cmd);
            if (!b) continue;
            large[row.cmd] = IconOf(b->m_hIcon).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
            small[row.cmd] = IconOf(b->m_hIconSmall).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
            drawn[row.cmd] = DrawnPicture(row.module, row.image);
        }
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    for (const auto& row : table) {
        ASSERT_TRUE(large.count(row.cmd)) << "no button " << row.cmd;
        ASSERT_FALSE(drawn[row.cmd].isNull()) << row.cmd;
        EXPECT_EQ(large[row.cmd].size(), QSize(32, 32)) << row.cmd;
        EXPECT_EQ(small[row.cmd].size(), QSize(16, 16)) << row.cmd;
        EXPECT_NE(large[row.cmd], drawn[row.cmd]) << row.cmd << " shows its drawn tile, not the theme's icon";
    }
    for (const auto& a : table)
        for (const auto& b : table)
            if (a.cmd < b.cmd) EXPECT_NE(large[a.cmd], large[b.cmd]) << a.cmd << " and " << b.cmd;
}

// Without any icon theme the drawn pictures stand in.
TEST_F(FrameCommandsTest, WithoutAnIconThemeTheDrawnPicturesStandIn)
{
    const QStringList paths = QIcon::themeSearchPaths();
    const QStringList fallback = QIcon::fallbackSearchPaths();
    QIcon::setThemeSearchPaths({QString::fromStdString(m_dir.path())});
    QIcon::setFallbackSearchPaths({});
    QImage shown, tile;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        if (CBCGPRibbonButton* b = FindButton(Ribbon(app), 4019))
            shown = IconOf(b->m_hIcon).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        tile = DrawnPicture("TaparoLib", 4019);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackSearchPaths(fallback);
    ASSERT_TRUE(r.during);
    ASSERT_FALSE(tile.isNull());
    EXPECT_EQ(shown, tile);
}

// With a plug-in's panel in front, the Style menu marks the current look, "Carbon" darkens the
// windows, View > Status bar is ticked while the bar shows, and the Home tab's recording manager
// brings its channel view back.
TEST_F(FramePanelsTest, StyleStatusBarAndHomeWorkWithAPluginPanelInFront)
{
    bool styleMarked = false, carbonDark = false, lightAgain = false, statusTicked = false, statusUnticked = false;
    bool managerBack = false;
    // The panels' own commands want a receiver.
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    const auto showPanel = [](CQanvisApp& app, UINT cmd) {
        CNuvMultiView* view = app.GetMainFrame()->GetMultiView();
        const int index = app.GetMainFrame()->GetPluginManager().FindViewIndex(cmd);
        app.m_pMainWnd->SendMessage(WM_COMMAND, cmd, 0);
        return PumpUntil([&] { return view->GetActiveView() == index; });
    };
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CBGRibbonBar* ribbon = Ribbon(app);
        ASSERT_NE(ribbon, nullptr);
        app.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
        GuiPumpUntil([&] { return app.m_pMainWnd->GetWidget()->isVisible(); });
        EXPECT_TRUE(app.m_bReceiverConnected);
        EXPECT_TRUE(showPanel(app, 4904)) << "the EPG view";
        // The Style menu, opened as its tab-row button does.
        app.m_pMainWnd->SendMessage(WM_COMMAND, 222, 0);
        auto* style = dynamic_cast<CBCGPRibbonButton*>(ribbon->GetTabElement(1));
        ASSERT_NE(style, nullptr);
        ASSERT_TRUE(ribbon->ShowElementMenu(style));
        ASSERT_NE(CBCGPPopupMenu::m_pActivePopupMenu, nullptr);
        auto* menu = qobject_cast<QMenu*>(CBCGPPopupMenu::m_pActivePopupMenu->GetWidget());
        QAction* carbon = FindAction(menu, 222);
        QAction* white = FindAction(menu, 225);
        ASSERT_NE(carbon, nullptr);
        ASSERT_NE(white, nullptr);
        styleMarked = carbon->isChecked() && !white->isChecked();
        menu->close();
        // The look shows on the ribbon itself, not only in the palette.
        const auto meanGrey = [&] {
            const QImage img = ribbon->GetWidget()->grab().toImage();
            long long sum = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) sum += qGray(img.pixel(x, y));
            return img.isNull() ? -1 : static_cast<int>(sum / (static_cast<long long>(img.width()) * img.height()));
        };
        // The theme's icons follow: light strokes on the dark look, dark ones on the light look.
        const auto iconGrey = [&] {
            const QImage img = IconOf(FindButton(ribbon, 500)->m_hIcon).pixmap(32, 32).toImage();
            long long sum = 0, n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) > 128) {
                        sum += qGray(img.pixel(x, y));
                        ++n;
                    }
            return n ? static_cast<int>(sum / n) : -1;
        };
        carbonDark =
            QApplication::palette().color(QPalette::Window).lightness() < 80 && meanGrey() < 100 && iconGrey() > 128;
        app.m_pMainWnd->SendMessage(WM_COMMAND, 225, 0);
        lightAgain = QApplication::palette().color(QPalette::Window).lightness() > 200 && meanGrey() > 180 &&
                     iconGrey() >= 0 && iconGrey() < 128;
        // View > Status bar.
        CBCGPRibbonButton* bar = FindButton(ribbon, 59393);
        ASSERT_NE(bar, nullptr);
        app.m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        app.GetMainFrame()->RecalcLayout();
        ribbon->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        statusTicked = bar->IsChecked();
        app.m_pMainWnd->SendMessage(WM_COMMAND, 59393, 0);
        ribbon->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        statusUnticked = !bar->IsChecked();
        app.m_pMainWnd->SendMessage(WM_COMMAND, 59393, 0);
        // Home: the recording manager's button shows its channel view again.
        ribbon->SetActiveCategory(ribbon->GetCategory(0));
        managerBack = showPanel(app, 4019);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_TRUE(styleMarked);
    EXPECT_TRUE(carbonDark);
    EXPECT_TRUE(lightAgain);
    EXPECT_TRUE(statusTicked);
    EXPECT_TRUE(statusUnticked);
    EXPECT_TRUE(managerBack);
}

// The info menu's pages, the support board, the donation and the start-up appeal's click open
// their pages in the desktop's browser (here a stand-in for xdg-open that notes what it was given);
// so does the about box's "Support".
TEST_F(FrameCommandsTest, WebPageCommandsOpenTheirPages)
{
    const std::string bin = m_dir.path() + "/bin", log = m_dir.path() + "/opened.txt";
    fs::create_directories(bin);
    {
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
    }
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "");
    ScopedEnv env("PATH", path.c_str());
    AppProfile::SetRegistryKey(u"QanvisNG HD\\_Linux");
    AfxWriteProfileString(u"SETTINGS", u"DownloadServer", u"http://127.0.0.1:9/dl");
    AfxWriteProfileString(u"SETTINGS", u"SupportForum", u"http://127.0.0.1:9/forum");
    AfxWriteProfileString(u"SETTINGS", u"Donate", u"http://127.0.0.1:9/donate");
    AfxWriteProfileString(u"SETTINGS", u"VideoClip", u"http://127.0.0.1:9/clip");
    const struct {
        UINT cmd;
        const char* page;
    } table[] = {
        {626, "http://127.0.0.1:9/dl/index.php?dir=&sort=m_time&sort_mode=d"},
        {627, "http://127.0.0.1:9/dl/index.php?dir=Weekly%20Snapshots/"},
        {634, "http://127.0.0.1:9/clip"},
        {470, "http://127.0.0.1:9/forum"},
        {551, "http://127.0.0.1:9/donate"},
        {660, "http://127.0.0.1:9/donate"},
    };
    const auto lines = [&] {
        std::vector<std::string> out;
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        for (const auto& row : table) app.m_pMainWnd->PostMessage(WM_COMMAND, row.cmd, 0);
        GuiPumpUntil([&] { return lines().size() >= std::size(table); });
        // The about box's support button.
        app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_APP_ABOUT, 0);
        GuiPumpUntil([&] { return CBGPopupWindow::GetActivePopupWindow() != nullptr; });
        if (CBCGPPopupWindow* about = CBGPopupWindow::GetActivePopupWindow())
            if (CBCGPPopupDlg* dlg = about->GetPopupDlg()) dlg->SendMessage(WM_COMMAND, 262, 0);
        GuiPumpUntil([&] { return lines().size() > std::size(table); });
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    // The browser starts run side by side: their order is theirs.
    std::multiset<std::string> expected;
    for (const auto& row : table) expected.insert(row.page);
    expected.insert("http://127.0.0.1:9/forum");
    const std::vector<std::string> opened = lines();
    EXPECT_EQ(std::multiset<std::string>(opened.begin(), opened.end()), expected);
}
