/*
 * Clicks a CPluginButton through its Qt widget and checks what its parent window receives.
 * ButtonOwner keeps the arguments of each OnCommand call, so the test can compare control id,
 * notification code and sender handle after the click, and see that nothing is added while the
 * button is disabled. The widget is fetched after Create, and the child window is destroyed before
 * its owner.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <vector>

#include "GuiTestEnv.h"
#include "NuvPluginView.h"
#include "PluginButton.h"

namespace {
class ButtonOwner : public CWnd {
public:
    std::vector<std::pair<WPARAM, LPARAM>> commands;
    BOOL Open()
    {
        return CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 200, 60), nullptr, 0);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        commands.emplace_back(wParam, lParam);
        return TRUE;
    }
};

class View : public INuvPluginView {};
}  // namespace

TEST(PluginButtonTest, AClickReachesTheParentAsBnClickedAndTheViewStaysBound)
{
    AfxUiInitialize();
    ButtonOwner owner;
    ASSERT_TRUE(owner.Open());
    View view;
    CPluginButton button;
    EXPECT_EQ(button.GetPluginView(), nullptr);
    ASSERT_TRUE(button.Create(u"...", WS_CHILD | WS_VISIBLE, CRect(10, 10, 50, 34), &owner, 6812));
    button.SetPluginView(&view);
    EXPECT_EQ(button.GetPluginView(), &view);

    auto* widget = qobject_cast<QAbstractButton*>(button.GetWidget());
    ASSERT_NE(widget, nullptr);
    widget->click();
    ASSERT_EQ(owner.commands.size(), 1u);
    EXPECT_EQ(LOWORD(owner.commands[0].first), 6812);
    // WPARAM packs two values: the id 6812 in the low word, the notification code above it.
    EXPECT_EQ(owner.commands[0].first >> 16, static_cast<WPARAM>(BN_CLICKED));
    EXPECT_EQ(owner.commands[0].second, reinterpret_cast<LPARAM>(button.m_hWnd));

    // A disabled button sends nothing.
    button.EnableWindow(FALSE);
    widget->click();
    EXPECT_EQ(owner.commands.size(), 1u);
    button.DestroyWindow();
    owner.DestroyWindow();
}
