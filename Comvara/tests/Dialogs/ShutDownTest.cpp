/*
 * Ends the shutdown dialog by countdown, button, cancel, close box or destruction and checks who
 * hears of it. Two recording windows keep the outcomes apart: the main window gets the request
 * with its kind, the panel gets the cancel. The tests call Tick themselves, so no countdown has to
 * run in real time.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "CDlgShutDown.h"
#include "NuvPluginView.h"
#include "DialogTestSupport.h"

using namespace dlgtest;

namespace {
class DlgShutDown : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        ASSERT_TRUE(mainWnd.Open(CRect(0, 0, 800, 600)));
        ASSERT_TRUE(panel.Open());
    }
    void TearDown() override { CBGPopupWindow::DestroyActivePopupWindow(FALSE); }
    AnswerWnd mainWnd, panel;
};

enum class Way { CountDown, Now, Cancel, CloseBox, Replaced };
}  // namespace

// The request reaches the main window with the kind, or the parent hears of the cancel; never
// both, never twice.
TEST_F(DlgShutDown, EveryWayItEndsGivesOneRequestOrOneCancel)
{
    INuvPluginView hostless;  // a view without a host: its request fails and the dialog falls back
    INuvPluginView* const someView = &hostless;
    // When a request is sent, armed decides its kind: TRUE gives 1 and FALSE gives 0, with or
    // without a view.
    const struct {
        BOOL armed;
        INuvPluginView* view;
        Way way;
        int kind;  // -1: cancelled
    } cases[] = {
        {TRUE, nullptr, Way::CountDown, 1},  {FALSE, nullptr, Way::CountDown, 0}, {TRUE, someView, Way::CountDown, 1},
        {FALSE, nullptr, Way::Now, 0},       {TRUE, nullptr, Way::Cancel, -1},    {FALSE, someView, Way::CloseBox, -1},
        {TRUE, nullptr, Way::Replaced, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "armed " << c.armed << " way " << static_cast<int>(c.way));
        mainWnd.answers.clear();
        panel.answers.clear();
        ASSERT_TRUE(CDlgShutDown::Popup(c.view, mainWnd.m_hWnd, &panel, c.armed));
        auto* dlg = OpenDialog<CDlgShutDown>();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->GetSecondsLeft(), CDlgShutDown::COUNTDOWN_SECONDS);
        switch (c.way) {
        case Way::CountDown:
            // Stops one tick short: the text must show 1 and nothing may have been sent. The next
            // Tick ends the dialog.
            for (int i = 1; i < CDlgShutDown::COUNTDOWN_SECONDS; ++i) dlg->Tick();
            EXPECT_TRUE(Child<QLabel>(dlg, "text")->text().contains(QStringLiteral(" 1 ")));
            EXPECT_TRUE(mainWnd.answers.empty());
            dlg->Tick();
            break;
        case Way::Now: dlg->SendMessage(WM_COMMAND, IDOK); break;
        case Way::Cancel: dlg->SendMessage(WM_COMMAND, IDCANCEL); break;
        case Way::CloseBox: ASSERT_TRUE(ClosePopup()); break;
        // Destroys the popup directly, with no command or close message sent first.
        case Way::Replaced: CBGPopupWindow::DestroyActivePopupWindow(FALSE); break;
        }
        ASSERT_TRUE(WaitPopupGone());
        // Only the window that should get a message is waited for. The other is just read, since
        // waiting for nothing would run into the time limit; the pumping in WaitPopupGone has
        // already let stray messages arrive.
        const auto requests = c.kind < 0 ? mainWnd.Of(WM_CALLBACK_SHUTDOWN) : mainWnd.WaitFor(WM_CALLBACK_SHUTDOWN);
        const auto cancels = c.kind < 0 ? panel.WaitFor(WM_DLGSHUTDOWN_CANCELED) : panel.Of(WM_DLGSHUTDOWN_CANCELED);
        if (c.kind < 0) {
            EXPECT_TRUE(requests.empty());
            EXPECT_EQ(cancels.size(), 1u);
        } else {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].wParam, static_cast<WPARAM>(c.kind));
            EXPECT_EQ(requests[0].lParam, 0);
            EXPECT_TRUE(cancels.empty());
        }
    }
}

// Leaves the popup open at the end; TearDown destroys it. After one tick the text has to show one
// second less.
TEST_F(DlgShutDown, Screenshot)
{
    ASSERT_TRUE(CDlgShutDown::Popup(nullptr, mainWnd.m_hWnd, &panel, TRUE));
    auto* dlg = OpenDialog<CDlgShutDown>();
    ASSERT_NE(dlg, nullptr);
    dlg->Tick();
    EXPECT_TRUE(Child<QLabel>(dlg, "text")->text().contains(QString::number(CDlgShutDown::COUNTDOWN_SECONDS - 1)));
    AfxPumpMessages(50);
    SaveScreenshot(CBGPopupWindow::GetActivePopupWindow()->GetWidget(), "CDlgShutDown");
}
