// Live TV of a stream that cannot be played, as the user meets it: the receiver (Enigma 1,
// Neutrino HD) names PIDs that its stream does not carry. The window stays open and says why,
// and keeps saying it after the status pane has gone back to its idle text; a window the program
// opened itself for a planned view closes, and a box says why.
#include <QApplication>
#include <QLabel>

#include "CoreTools.h"
#include "DisplayItem.h"
#include "MainFrame.h"
#include "NuvMiniTV.h"
#include "NuvVideoDisplay.h"
#include "RecordingRun.h"

namespace {

class LiveNotPlayableTest : public rec::RecordingFixture {
protected:
    struct Seen {
        bool open = false, streaming = true;
        std::string window, told;
        QSize display, inside;  // the display's size, and the window's inside its border
    };
    // Opens the live window as the command does, then reads what it shows.
    Seen OpenLive(ReceiverSim::Family family)
    {
        StartReceiver(family);  // the fixture's stream: PIDs 256, 257, 258 and 4096
        Seen seen;
        const AppRunResult r = RunScenario([&](CQanvisApp& app) {
            OnUi(app, [&] {
                app.OnToggleMiniTV();
                return true;
            });
            seen = OnUi(app, [&] {
                Seen s;
                CNuvMiniTV* live = app.IsMiniTVOpen() ? app.GetMiniTV() : nullptr;
                s.open = live != nullptr;
                if (!live) return s;
                s.streaming = live->IsStreaming() != FALSE;
                // The status pane's time runs out: its text goes, the window's stays.
                static_cast<CMainFrame*>(app.m_pMainWnd)->SetStatusText(nullptr);
                if (CNuvVideoDisplay* display = live->GetVideoDisplay()) {
                    s.window = rec::U8(display->GetNoPictureText());
                    if (QWidget* v = display->GetWidget()) s.display = v->size();
                }
                if (QWidget* w = live->GetWidget()) {
                    const int f = live->HasSizingBorder() ? CNuvVideoDisplay::LiveFrameWidth() : 0;
                    s.inside = w->size() - QSize(2 * f, 2 * f);
                }
                CString text;
                text.Format(CQanvisApp::LoadAppString(793), app.m_strTVChannelName.GetString());
                s.told = rec::U8(text);
                return s;
            });
        });
        EXPECT_TRUE(r.during);
        return seen;
    }
};

// The boxes open now that say `text`.
int BoxesSaying(const std::string& text)
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* label = w->findChild<QLabel*>(QStringLiteral("messageText"));
            label && w->isVisible() && label->window() == w && label->text().toStdString() == text)
            ++n;
    return n;
}

}  // namespace

TEST_F(LiveNotPlayableTest, Enigma1WindowSaysItsStreamCannotBePlayed)
{
    const Seen seen = OpenLive(ReceiverSim::Family::Enigma1);
    EXPECT_TRUE(seen.open);
    EXPECT_FALSE(seen.streaming);
    EXPECT_NE(seen.told.find("cannot be played"), std::string::npos);
    EXPECT_EQ(seen.window, seen.told);
    // The text is drawn over the whole window, not in a strip of it.
    EXPECT_FALSE(seen.inside.isEmpty());
    EXPECT_EQ(seen.display, seen.inside);
}

TEST_F(LiveNotPlayableTest, NeutrinoHDWindowSaysItsStreamCannotBePlayed)
{
    const Seen seen = OpenLive(ReceiverSim::Family::NeutrinoHD);
    EXPECT_TRUE(seen.open);
    EXPECT_FALSE(seen.streaming);
    EXPECT_EQ(seen.window, seen.told);
    // The text is drawn over the whole window, not in a strip of it.
    EXPECT_FALSE(seen.inside.isEmpty());
    EXPECT_EQ(seen.display, seen.inside);
}

// A planned live view opens the window itself (no window yet: the plan asks for live TV); when its
// stream cannot be played the window closes, so a box that stays until read says why, once.
TEST_F(LiveNotPlayableTest, APlannedViewThatCannotPlayClosesItsWindowAndABoxSaysWhy)
{
    StartReceiver(ReceiverSim::Family::Enigma1);
    LRESULT answer = -1;
    bool open = true;
    int boxes = -1;
    std::string told;
    const AppRunResult r = RunScenario([&](CQanvisApp& app) {
        answer = CCoreTools::MessageDisplayIten(app.m_pMainWnd->GetSafeHwnd(), DISPLAY_ITEM_LIVE_TV, 1, nullptr, TRUE);
        OnUi(app, [&] {
            open = app.IsMiniTVOpen() != FALSE;
            CString text;
            text.Format(CQanvisApp::LoadAppString(793), app.m_strTVChannelName.GetString());
            told = rec::U8(text);
            static_cast<CMainFrame*>(app.m_pMainWnd)->SetStatusText(nullptr);
            boxes = BoxesSaying(told);
            return true;
        });
    });
    EXPECT_TRUE(r.during);
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(open);
    EXPECT_NE(told.find("cannot be played"), std::string::npos);
    EXPECT_EQ(boxes, 1);
}
