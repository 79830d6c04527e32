// The main window by the keyboard alone, with real keys through the X server under a window
// manager: F6 and Shift+F6 between the ribbon and the panel's lists, Shift+F10 as the Menu key in
// the lists, the ribbon's key tips (Alt or F10, a letter, Esc back), and a quit without the mouse.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenu>
#include <QProcess>

#include "BuildPlugins.h"
#include "CBGRibbonBar.h"
#include "FrameRun.h"
#include "KitMenu.h"
#include "MainFrame.h"
#include "NuvMultiView.h"
#include "PluginManager.h"
#include "RealDisplay.h"
#include "ReceiverSim.h"

namespace {
class KeyboardReachTest : public FrameRunFixture {
protected:
    void SetUp() override
    {
        LinkBuildPlugins(m_plugins, m_dir.path());
        m_runGuardMs = 300000;  // catches a hang only: many real keys on busy cores
    }
};

bool PressKeys(const char* keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}) == 0;
}

std::string Lower(const CString& s) { return QString::fromUtf16(s.GetString()).toLower().toStdString(); }

// The list (or view) of the panel that has the keyboard, or nullptr.
QWidget* PaneWithFocus(QWidget* view)
{
    for (QWidget* w = QApplication::focusWidget(); w && w != view; w = w->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(w) && view->isAncestorOf(w)) return w;
    return nullptr;
}

CBCGPBaseRibbonElement* PanelButton(CBGRibbonBar* ribbon, UINT id)
{
    std::vector<CBCGPBaseRibbonElement*> found;
    ribbon->GetElementsByID(id, found);
    for (CBCGPBaseRibbonElement* e : found)
        if (!e->IsQATCopy() && e->GetParentPanel() && e->GetParentPanel()->GetParentCategory()) return e;
    return nullptr;
}
}  // namespace

TEST_F(KeyboardReachTest, RibbonPanesAndListMenusByKeysAlone)
{
    if (!RealKeyboard()) GTEST_SKIP() << "needs a window manager and xdotool";
    ReceiverSim sim(ReceiverSim::Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    Seed(sim.Port());
    bool scriptDone = false;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        auto* ribbon = dynamic_cast<CBGRibbonBar*>(app.GetMainFrame()->GetRibbonWnd());
        ASSERT_NE(ribbon, nullptr);
        QWidget* main = app.m_pMainWnd->GetWidget();
        app.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
        ASSERT_TRUE(DisplayPumpUntil([&] { return main->isVisible(); }));
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(main->winId())}),
                  0);
        ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::activeWindow() == main; }));
        // The recording manager in front: its channel, EPG and recording lists.
        CNuvMultiView* views = app.GetMainFrame()->GetMultiView();
        const int index = app.GetMainFrame()->GetPluginManager().FindViewIndex(4019);
        app.m_pMainWnd->SendMessage(WM_COMMAND, 4019, 0);
        ASSERT_TRUE(DisplayPumpUntil([&] { return views->GetActiveView() == index; }));
        QWidget* view = views->GetWidget();

        // F6 and Shift+F6: the next and the previous pane; before the first list stands the ribbon.
        ASSERT_TRUE(PressKeys("F6"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return PaneWithFocus(view) != nullptr; })) << "F6 reached no list";
        QWidget* first = PaneWithFocus(view);
        ASSERT_TRUE(PressKeys("F6"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return PaneWithFocus(view) && PaneWithFocus(view) != first; }));
        QWidget* second = PaneWithFocus(view);
        ASSERT_TRUE(PressKeys("shift+F6"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return PaneWithFocus(view) == first; }));
        ASSERT_TRUE(PressKeys("shift+F6"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return ribbon->GetKeyTipLevel() == 1; })) << "Shift+F6 did not reach the ribbon";
        ASSERT_TRUE(PressKeys("F6"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return !ribbon->IsKeyTipsShown() && PaneWithFocus(view) == first; }));

        // Shift+F10 in each list does what the Menu key does: the list's context menu.
        for (QWidget* pane : {first, second}) {
            pane->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(DisplayPumpUntil([&] { return PaneWithFocus(view) == pane; }));
            for (const char* key : {"Menu", "shift+F10"}) {
                SCOPED_TRACE(key);
                ASSERT_TRUE(PressKeys(key));
                EXPECT_TRUE(DisplayPumpUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "no menu";
                ASSERT_TRUE(PressKeys("Escape"));
                ASSERT_TRUE(DisplayPumpUntil([] { return QApplication::activePopupWidget() == nullptr; }));
            }
        }
        first->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(DisplayPumpUntil([&] { return PaneWithFocus(view) == first; }));

        // Alt alone: the tips of the bar; the application button's F and the info button's A.
        ASSERT_TRUE(PressKeys("alt"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return ribbon->GetKeyTipLevel() == 1; })) << "Alt showed no key tips";
        EXPECT_EQ(Lower(ribbon->GetShownKeyTip(static_cast<const CBCGPBaseRibbonElement*>(nullptr))), "f");
        EXPECT_EQ(Lower(ribbon->GetShownKeyTip(ribbon->GetTabElement(2))), "a");
        const std::string home = Lower(ribbon->GetShownKeyTip(ribbon->GetCategory(0)));
        const std::string recording = Lower(ribbon->GetShownKeyTip(ribbon->GetCategory(1)));
        ASSERT_EQ(home.size(), 1u);
        ASSERT_EQ(recording.size(), 1u);
        EXPECT_NE(home, recording);
        SaveScreenshot(main, "keytips_bar");
        // A category's letter opens it and shows its elements' tips; Esc steps back, twice leaves.
        ASSERT_TRUE(PressKeys(recording.c_str()));
        ASSERT_TRUE(DisplayPumpUntil([&] {
            return ribbon->GetActiveCategory() == ribbon->GetCategory(1) && ribbon->GetKeyTipLevel() == 2;
        }));
        SaveScreenshot(main, "keytips_recording");
        ASSERT_TRUE(PressKeys("Escape"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return ribbon->GetKeyTipLevel() == 1; }));
        ASSERT_TRUE(PressKeys("Escape"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return !ribbon->IsKeyTipsShown(); }));
        EXPECT_TRUE(DisplayPumpUntil([&] { return PaneWithFocus(view) == first; })) << "the list lost the keyboard";

        // F10, Home, and the letter of View > Status bar runs that command.
        CBCGPBaseRibbonElement* statusBar = PanelButton(ribbon, 59393);
        ASSERT_NE(statusBar, nullptr);
        auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        const CWnd* bar = &frame->GetStatusBar();
        ASSERT_TRUE(bar->IsWindowVisible());
        for (bool shownAfter : {false, true}) {
            ASSERT_TRUE(PressKeys("F10"));
            ASSERT_TRUE(DisplayPumpUntil([&] { return ribbon->GetKeyTipLevel() == 1; }));
            ASSERT_TRUE(PressKeys(home.c_str()));
            ASSERT_TRUE(DisplayPumpUntil([&] { return ribbon->GetKeyTipLevel() == 2; }));
            const std::string key = Lower(ribbon->GetShownKeyTip(statusBar));
            ASSERT_EQ(key.size(), 1u);
            ASSERT_TRUE(PressKeys(key.c_str()));
            EXPECT_TRUE(DisplayPumpUntil([&] { return (bar->IsWindowVisible() != FALSE) == shownAfter; }));
            EXPECT_FALSE(ribbon->IsKeyTipsShown());
        }

        // Alt+F: the application menu, its first entry highlighted; Esc steps back to the tips.
        ASSERT_TRUE(PressKeys("alt+f"));
        ASSERT_TRUE(DisplayPumpUntil([&] {
            auto* m = qobject_cast<QMenu*>(ribbon->GetMainPanelPopup());
            return m && m->isVisible() && m->activeAction() == m->actions().value(0);
        })) << "Alt+F opened nothing";
        ASSERT_TRUE(PressKeys("Escape"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return !ribbon->GetMainPanelPopup() && ribbon->GetKeyTipLevel() == 1; }));
        // A: the info menu of the tab row.
        ASSERT_TRUE(PressKeys("a"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return CBCGPPopupMenu::m_pActivePopupMenu != nullptr; }));
        auto* info = qobject_cast<QMenu*>(CBCGPPopupMenu::m_pActivePopupMenu->GetWidget());
        ASSERT_NE(info, nullptr);
        ASSERT_FALSE(info->actions().isEmpty());
        EXPECT_EQ(info->actions().value(0)->data().toUInt(), 57664u);
        ASSERT_TRUE(PressKeys("Escape"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return !CBCGPPopupMenu::m_pActivePopupMenu && ribbon->GetKeyTipLevel() == 1; }));
        ASSERT_TRUE(PressKeys("Escape"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return !ribbon->IsKeyTipsShown(); }));

        // Quit without the mouse: Alt, F, down to Quit, Return.
        ASSERT_TRUE(PressKeys("alt"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return ribbon->GetKeyTipLevel() == 1; }));
        ASSERT_TRUE(PressKeys("f"));
        ASSERT_TRUE(DisplayPumpUntil([&] { return ribbon->GetMainPanelPopup() && ribbon->GetMainPanelPopup()->isVisible(); }));
        auto* menu = qobject_cast<QMenu*>(ribbon->GetMainPanelPopup());
        ASSERT_NE(menu, nullptr);
        QAction* quit = nullptr;
        for (QAction* a : menu->actions())
            if (a->data().toUInt() == CQanvisApp::ID_APP_EXIT) quit = a;
        ASSERT_NE(quit, nullptr);
        while (menu->activeAction() != quit) {
            QAction* before = menu->activeAction();
            ASSERT_TRUE(PressKeys("Down"));
            ASSERT_TRUE(DisplayPumpUntil([&] { return menu->activeAction() != before; }));
        }
        scriptDone = true;
        ASSERT_TRUE(PressKeys("Return"));
    });
    ASSERT_TRUE(r.during);
    EXPECT_TRUE(scriptDone);
    EXPECT_EQ(r.exitCode, 0) << "the program did not end by the keys";
}
