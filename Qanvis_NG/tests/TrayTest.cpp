/*
 * Checks the tray icon and its menu. Two tests start the program, hand mouse messages to the icon
 * and read back its tooltip or the window's state, then post the exit command. The third builds
 * the popup menu without a running program and compares the command ids in their order.
 */
#include <gtest/gtest.h>

#include "FrameRun.h"
#include "Menu.h"
#include "SystrayPopup.h"

namespace {
class TrayTest : public FrameRunFixture {};
}  // namespace

// The tooltip names the program; while a recording runs it adds the recording's statistics.
TEST_F(TrayTest, TooltipAddsTheStatisticsWhileRecording)
{
    std::string idle, recording;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        f->GetTrayIcon().Notify(CMainFrame::ID_TRAY_ICON, WM_MOUSEMOVE);
        idle = TextConv::ToUtf8(static_cast<LPCTSTR>(f->GetTrayIcon().GetIconTip(CMainFrame::ID_TRAY_ICON)));
        app.m_bRecording = TRUE;
        f->GetTrayIcon().Notify(CMainFrame::ID_TRAY_ICON, WM_MOUSEMOVE);
        recording = TextConv::ToUtf8(static_cast<LPCTSTR>(f->GetTrayIcon().GetIconTip(CMainFrame::ID_TRAY_ICON)));
        // Cleared before the exit command, because the program refuses to exit while it records.
        app.m_bRecording = FALSE;
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(idle, "QanvisNG HD");
    EXPECT_EQ(recording, "QanvisNG HD - Statistics:\nVideo: 0 MB\nAudio: 0 MB\nTotal: 0 MB");
}

// A double click restores a hidden window and minimises a shown one.
TEST_F(TrayTest, DoubleClickRestoresAndMinimises)
{
    bool restored = false, minimised = false;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CQanvisFrameRuntime* f = Frame(app);
        f->ShowWindow(SW_HIDE);
        EXPECT_EQ(f->GetTrayIcon().Notify(CMainFrame::ID_TRAY_ICON, WM_LBUTTONDBLCLK), 1);
        restored = f->IsWindowVisible() && !f->IsIconic();
        f->GetTrayIcon().Notify(CMainFrame::ID_TRAY_ICON, WM_LBUTTONDBLCLK);
        // The minimised state may arrive only with later events, so the loop is pumped for up to 2
        // s.
        minimised = PumpUntil([&] { return f->IsIconic() == TRUE; }, 2000);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_TRUE(restored);
    EXPECT_TRUE(minimised);
}

// The menu: the quick-access commands (each once, texts required), the fixed entries, and the quit
// entry last, the groups apart.
TEST_F(TrayTest, MenuHasQuickAccessThenFixedEntriesThenQuit)
{
    CSystrayPopup popup(TRUE);
    // 399 is listed twice and 4019 has no text, so only 57603 and the first 399 may reach the
    // menu.
    const std::vector<std::pair<UINT, CString>> quick = {
        {57603, u"Save"}, {399, u"Live TV"}, {399, u"Live TV again"}, {4019, u""}};
    // Quit is listed first on purpose: its id, passed separately, puts it last.
    const std::vector<CSystrayPopupItem> items = {{57665, u"Quit", u"", u""},
                                                  {392, u"Record now", u"Recording", u"Direct"},
                                                  {393, u"Stop", u"Recording", u"Direct"}};
    ASSERT_TRUE(popup.GenerateSystrayPopup(quick, items, 57665));
    // After Detach the menu belongs to the test, which has to destroy it.
    HMENU menu = popup.Detach();
    ASSERT_TRUE(menu);
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
    // Separators report id 0, so the zeros mark the borders between the three groups.
    EXPECT_EQ(ids, (std::vector<UINT>{57603, 399, 0, 392, 393, 0, 57665}));
    DestroyMenu(menu);
    CSystrayPopup empty(TRUE);
    EXPECT_FALSE(empty.GenerateSystrayPopup({}, {}, 57665));
}
