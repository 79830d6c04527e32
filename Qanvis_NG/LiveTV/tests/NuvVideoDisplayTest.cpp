#include <gtest/gtest.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include "GuiTestEnv.h"
#include "KitMenu.h"
#include "NuvVideoDisplay.h"
#include "PlayerTestSupport.h"
#include "SafeTickCount.h"

namespace {

int Caption() { return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight); }
// The live window's own sizing border (wider than the style's frame line, to take hold of).
int Frame() { return CNuvVideoDisplay::LiveFrameWidth(); }

// The live window as the display sees it: a top-level window that records what reaches it.
class LiveWindowStub : public CWnd {
public:
    std::vector<UINT> messages;
    std::vector<LPARAM> points;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_LBUTTONDBLCLK ||
            message == CNuvVideoDisplay::DoubleClickMessage()) {
            messages.push_back(message);
            points.push_back(lParam);
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Records a command's state as the idle pass would set it.
class RecordingCmdUI : public CCmdUI {
public:
    int enabled = -1, checked = -1;
    void Enable(BOOL bOn) override { enabled = bOn ? 1 : 0; }
    void SetCheck(int n) override { checked = n; }
};

// The live window's start sequence on the display's player, with the fixture fed from a thread.
struct LiveStart {
    LiveStart(const std::string& file, CNuvVideoDisplay& view)
        : feed(PlayerFixture(file)), sink(TempPath("display.wav")), display(view)
    {
        CAVPlayer& p = view.m_player;
        p.SetAVResyncTimeout(2000);
        p.SetAbortSignal(feed.Reader().GetAbortSignal());
        p.SetAudioSink(&sink);
        feed.Start();
        p.SetDirectX(nullptr);
        view.ApplyDisplayMode(view.m_nDisplayMode);
        view.m_hAbortSignal = feed.Reader().GetAbortSignal();
        p.SetDataReader(&feed.Reader(), &feed.Reader());
        p.SetDisplayWindow(view.m_hWnd);
        p.SetAVSync(TRUE);
        p.SetDeinterlaceMode(0);
        p.SetUseSelecetdAVInfo(TRUE);
        p.SetPumpMessageWindow(nullptr);
        p.SetColorFormat(FALSE, CAVPlayer::COLOR_RGB32, FALSE);
    }
    ~LiveStart() { display.StopPlayer(); }

    FeedingReader feed;
    CWaveFileSink sink;
    CNuvVideoDisplay& display;
};

// A display inside a live window, both created.
struct DisplayInWindow {
    DisplayInWindow()
    {
        const RECT r{0, 0, 800, 600};
        EXPECT_TRUE(live.CreateEx(0, nullptr, u"Live", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, r, nullptr, 0));
        view = new CNuvVideoDisplay(&live);
        EXPECT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, r, &live, 1));
        live.ShowWindow(SW_SHOW);
    }
    ~DisplayInWindow()
    {
        view->DestroyWindow();  // deletes the view
        live.DestroyWindow();
    }
    LiveWindowStub live;
    CNuvVideoDisplay* view = nullptr;
};

// The best PSNR of a picture against the file's first `count` pictures as ffmpeg decodes and
// scales them to the picture's size.
double BestPsnrAgainstFfmpeg(const QImage& picture, const std::string& file, int count)
{
    return BestPsnr(picture, ReferenceFrames(file, picture.width(), picture.height(), count));
}

}  // namespace

// The sizes of a display mode: picture and window, with and without caption and frame.
TEST(CNuvVideoDisplay, SizeForModeTable)
{
    struct Case {
        int w, h;
        CSize aspect;
        int mode;
        CSize user;
        LONG pw, ph;
    } cases[] = {
        {720, 576, {16, 9}, DISPLAY_MODE_MINI, {50, 50}, 256, 144},
        {720, 576, {4, 3}, DISPLAY_MODE_LARGE, {50, 50}, 768, 576},
        {720, 576, {4, 3}, DISPLAY_MODE_NORMAL, {50, 50}, 384, 288},
        {720, 576, {4, 3}, DISPLAY_MODE_SMALL, {50, 50}, 256, 192},
        {720, 576, {0, 0}, DISPLAY_MODE_LARGE, {50, 50}, 720, 576},  // no aspect: the pixels' ratio
        {1280, 720, {16, 9}, DISPLAY_MODE_USER, {300, 200}, 355, 200},
        {1280, 720, {16, 9}, DISPLAY_MODE_FULLSCREEN, {50, 50}, 1280, 720},
        {1920, 1080, {16, 9}, DISPLAY_MODE_SMALL, {50, 50}, 640, 360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " + std::to_string(c.mode));
        RECT picture{-1, -1, -1, -1};
        const RECT bare = CNuvVideoDisplay::CalcWindowRectForMode(nullptr, &picture, c.w, c.h, &c.aspect, c.mode, &c.user);
        EXPECT_EQ(picture.left, 0);
        EXPECT_EQ(picture.top, 0);
        EXPECT_EQ(picture.right, c.pw);
        EXPECT_EQ(picture.bottom, c.ph);
        EXPECT_EQ(bare.right, c.pw);
        EXPECT_EQ(bare.bottom, c.ph);

        // A live window with caption and resizable frame adds both.
        LiveWindowStub live;
        ASSERT_TRUE(live.CreateEx(0, nullptr, u"", WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME, RECT{0, 0, 10, 10}, nullptr, 0));
        const RECT framed = CNuvVideoDisplay::CalcWindowRectForMode(&live, nullptr, c.w, c.h, &c.aspect, c.mode, &c.user);
        EXPECT_EQ(framed.right, c.pw + 2 * Frame());
        EXPECT_EQ(framed.bottom, c.ph + Caption() + 2 * Frame());
        live.ModifyStyle(WS_THICKFRAME, 0);
        const RECT captioned = CNuvVideoDisplay::CalcWindowRectForMode(&live, nullptr, c.w, c.h, &c.aspect, c.mode, &c.user);
        EXPECT_EQ(captioned.right, c.pw);
        EXPECT_EQ(captioned.bottom, c.ph + Caption());
        live.DestroyWindow();
    }
}

// Fitting an aspect into an area: pillar box, letter box, and square without an aspect.
TEST(CNuvVideoDisplay, FitAspectTable)
{
    struct Case {
        RECT area;
        int x, y;
        RECT expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, 4, 3, {240, 0, 1680, 1080}},
        {{0, 0, 1920, 1080}, 16, 9, {0, 0, 1920, 1080}},
        {{0, 0, 1024, 768}, 16, 9, {0, 96, 1024, 672}},
        {{0, 0, 1920, 1080}, 0, 0, {420, 0, 1500, 1080}},   // no aspect: square
        {{100, 50, 900, 650}, 4, 3, {0, 0, 800, 600}},      // relative to the area's origin
    };
    for (const auto& c : cases) {
        RECT out{};
        CNuvVideoDisplay::FitAspectRect(&out, &c.area, 0, 0, c.x, c.y);
        EXPECT_EQ(out.left, c.expected.left) << c.x << ":" << c.y;
        EXPECT_EQ(out.top, c.expected.top) << c.x << ":" << c.y;
        EXPECT_EQ(out.right, c.expected.right) << c.x << ":" << c.y;
        EXPECT_EQ(out.bottom, c.expected.bottom) << c.x << ":" << c.y;
    }
}

// The start sequence on a real stream: the view sizes itself for the mode, the picture is painted
// into it, and an offscreen grab matches ffmpeg's decoding.
TEST(CNuvVideoDisplay, PaintsThePlayersPicture)
{
    struct Case {
        const char* file;
        int mode;
        int vw, vh;    // view size in the mode
        double psnr;   // scaled by two different scalers: a little less
    } cases[] = {
        {"hd_h264_ac3.ts", DISPLAY_MODE_LARGE, 1280, 720, 35.0},
        {"sd_mpeg2_mp2_ac3.ts", DISPLAY_MODE_NORMAL, 384, 288, 28.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        DisplayInWindow d;
        d.view->m_nDisplayMode = c.mode;
        LiveStart start(c.file, *d.view);
        ASSERT_TRUE(d.view->m_player.Initialize());
        ASSERT_TRUE(d.view->OnPlayerStarted());
        RECT client;
        d.view->GetClientRect(&client);
        EXPECT_EQ(client.right, c.vw);
        EXPECT_EQ(client.bottom, c.vh);
        const RECT picture = d.view->GetPictureRect();
        EXPECT_EQ(picture.right - picture.left, c.vw);
        EXPECT_EQ(picture.bottom - picture.top, c.vh);
        // The live window follows; its caption and frame are the window system's, outside its
        // client area.
        RECT live;
        d.live.GetClientRect(&live);
        EXPECT_EQ(live.right - live.left, c.vw);

        // The live window hands the picture rectangle over once it is laid out; the player then
        // scales its pictures to it.
        d.view->UpdateDisplayRect(nullptr);
        ASSERT_TRUE(GuiPumpUntil([&] { return d.view->m_player.CurrentFrame().size() == QSize(c.vw, c.vh); }));
        QApplication::processEvents();
        const std::string shot = SaveScreenshot(d.view->GetWidget(), (std::string("video_display_") + c.file).c_str());
        const QImage grabbed(QString::fromStdString(shot));
        ASSERT_EQ(grabbed.width(), c.vw);
        EXPECT_GT(BestPsnrAgainstFfmpeg(grabbed, PlayerFixture(c.file), 25), c.psnr);

        EXPECT_TRUE(d.view->StopPlayer());
        EXPECT_FALSE(d.view->m_player.IsRunning());
    }
}

// Not ready, no dimensions: OnPlayerStarted fails and leaves the windows alone; StopPlayer on a
// player that never ran is TRUE.
TEST(CNuvVideoDisplay, StartFailsWithoutAPicture)
{
    DisplayInWindow d;
    d.view->MoveWindow(0, 0, 320, 200);
    EXPECT_FALSE(d.view->OnPlayerStarted());
    RECT client;
    d.view->GetClientRect(&client);
    EXPECT_EQ(client.right, 320);
    d.view->ApplyDisplayMode(DISPLAY_MODE_MINI);  // nothing to size by
    d.view->GetClientRect(&client);
    EXPECT_EQ(client.right, 320);
    EXPECT_TRUE(d.view->StopPlayer());
}

// Full screen centres the aspect on the monitor.
TEST(CNuvVideoDisplay, FullScreenFitsTheMonitor)
{
    DisplayInWindow d;
    LiveStart start("sd_mpeg2_mp2_ac3.ts", *d.view);
    ASSERT_TRUE(d.view->m_player.Initialize());
    ASSERT_TRUE(d.view->OnPlayerStarted());
    d.view->m_nDisplayMode = DISPLAY_MODE_FULLSCREEN;
    d.view->ApplyDisplayMode(DISPLAY_MODE_FULLSCREEN);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const RECT monitor{0, 0, screen.width(), screen.height()};
    RECT expected;
    CNuvVideoDisplay::FitAspectRect(&expected, &monitor, 0, 0, 4, 3);
    const RECT picture = d.view->GetPictureRect();
    EXPECT_EQ(picture.left, expected.left);
    EXPECT_EQ(picture.right, expected.right);
    EXPECT_EQ(picture.bottom, expected.bottom);
}

// Mute and unmute give back the exact volume set before, whatever was set in between.
TEST(CNuvVideoDisplay, MuteRestoresTheVolume)
{
    CNuvVideoDisplay view(nullptr);
    view.m_player.SetVolume(7300);
    view.OnMute();
    int v = -1;
    view.m_player.GetVolume(v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(view.m_bMuted, 1);
    view.m_player.SetVolume(5000);
    view.OnMute();
    view.m_player.GetVolume(v);
    EXPECT_EQ(v, 7300);
    EXPECT_EQ(view.m_bMuted, 0);
}

// A click reaches the live window at its own coordinates; a double click only as the display's
// registered message.
TEST(CNuvVideoDisplay, ForwardsClicksToTheLiveWindow)
{
    DisplayInWindow d;
    d.view->MoveWindow(10, 20, 300, 200);
    d.view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(5, 6));
    d.view->SendMessage(WM_LBUTTONUP, 0, MAKELONG(5, 6));
    d.view->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELONG(5, 6));
    ASSERT_EQ(d.live.messages.size(), 3u);
    EXPECT_EQ(d.live.messages[0], static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(d.live.points[0], MAKELONG(15, 26));
    EXPECT_EQ(d.live.messages[1], static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(d.live.messages[2], CNuvVideoDisplay::DoubleClickMessage());
    EXPECT_EQ(d.live.points[2], 0);
}

// The video menu's states: the current mode's entry is checked and disabled; caption and
// always-on-top are disabled in full screen.
TEST(CNuvVideoDisplay, CommandStates)
{
    DisplayInWindow d;
    d.view->m_nDisplayMode = DISPLAY_MODE_SMALL;
    for (UINT id : {ID_VIDEO_MINI, ID_VIDEO_SMALL, ID_VIDEO_NORMAL, ID_VIDEO_LARGE, ID_VIDEO_USER}) {
        RecordingCmdUI ui;
        ui.m_nID = id;
        ASSERT_TRUE(d.view->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr));
        EXPECT_EQ(ui.enabled, id == ID_VIDEO_SMALL ? 0 : 1) << id;
        EXPECT_EQ(ui.checked, id == ID_VIDEO_SMALL ? 1 : 0) << id;
    }
    for (int mode : {DISPLAY_MODE_LARGE, DISPLAY_MODE_FULLSCREEN}) {
        d.view->m_nDisplayMode = mode;
        const bool full = mode == DISPLAY_MODE_FULLSCREEN;
        RecordingCmdUI top, caption;
        d.view->OnCmdMsg(ID_VIDEO_ALWAYS_ON_TOP, CN_UPDATE_COMMAND_UI, &top, nullptr);
        d.view->OnCmdMsg(ID_VIDEO_CAPTION, CN_UPDATE_COMMAND_UI, &caption, nullptr);
        EXPECT_EQ(top.enabled, full ? 0 : 1);
        EXPECT_EQ(top.checked, full ? 1 : 0);
        EXPECT_EQ(caption.enabled, full ? 0 : 1);
        EXPECT_EQ(caption.checked, full ? 0 : 1);
    }
    // The mode commands switch the mode.
    d.view->m_nDisplayMode = DISPLAY_MODE_LARGE;
    d.view->OnCmdMsg(ID_VIDEO_USER, CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(d.view->m_nDisplayMode, DISPLAY_MODE_USER);
    EXPECT_TRUE(d.live.GetStyle() & WS_THICKFRAME);
    d.view->OnCmdMsg(ID_VIDEO_MINI, CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(d.view->m_nDisplayMode, DISPLAY_MODE_MINI);
    EXPECT_FALSE(d.live.GetStyle() & WS_THICKFRAME);
    // The caption toggles.
    d.view->ToggleCaption();
    EXPECT_FALSE(d.live.GetStyle() & WS_CAPTION);
    EXPECT_EQ(d.view->m_bCaptionShown, 0);
    d.view->ToggleCaption();
    EXPECT_EQ(d.live.GetStyle() & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_FALSE(d.live.GetStyle() & WS_MAXIMIZEBOX);
    EXPECT_EQ(d.view->m_bCaptionShown, 1);
}

// The cursor rule and the counters behind it; a mouse movement shows the pointer at once.
TEST(CNuvVideoDisplay, CursorFollowsTheCounters)
{
    DisplayInWindow d;
    QWidget* w = d.view->GetWidget();
    EXPECT_EQ(d.view->EnableHideMouse(TRUE), 1);
    EXPECT_EQ(w->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(d.view->EnableWaitCursor(TRUE), 1);
    EXPECT_EQ(w->cursor().shape(), Qt::BlankCursor);  // hiding wins
    d.view->SendMessage(WM_MOUSEMOVE, 0, MAKELONG(1, 1));
    EXPECT_EQ(d.view->GetHideMouseCount(), 0);
    EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(d.view->EnableWaitCursor(FALSE), 0);
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    // Dragging or outside the client area: no cursor is set.
    d.view->m_bDragging = 1;
    EXPECT_FALSE(d.view->OnSetCursor(d.view, HTCLIENT, WM_MOUSEMOVE));
    d.view->m_bDragging = 0;
    EXPECT_FALSE(d.view->OnSetCursor(d.view, 2, WM_MOUSEMOVE));
    EXPECT_TRUE(d.view->OnSetCursor(d.view, HTCLIENT, WM_MOUSEMOVE));
}

// The watchdog hides the resting pointer only while the live window is active, nobody drags and no
// wait cursor shows.
TEST(CNuvVideoDisplay, WatchdogHidesTheRestingPointer)
{
    DisplayInWindow d;
    d.view->MoveWindow(0, 0, 300, 200);
    RECT r;
    d.view->GetWindowRect(&r);
    QCursor::setPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (!QRect(r.left, r.top, r.right - r.left, r.bottom - r.top).contains(QCursor::pos()))
        GTEST_SKIP() << "this platform cannot place the pointer";
    const ULONGLONG longAgo = CSafeTickCount::GetSafeTickCount() - 4000;
    struct Case {
        int active, dragging, wait;
        LONG hidden;
    } cases[] = {{1, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 0}};
    for (const auto& c : cases) {
        d.view->m_bLiveWindowActive = c.active;
        d.view->m_bDragging = c.dragging;
        if (c.wait) d.view->EnableWaitCursor(TRUE);
        d.view->SetLastMouseActivity(longAgo);
        d.view->SendMessage(WM_TIMER, CNuvVideoDisplay::MouseWatchdogId(), 0);
        EXPECT_EQ(d.view->GetHideMouseCount(), c.hidden) << c.active << c.dragging << c.wait;
        if (c.wait) d.view->EnableWaitCursor(FALSE);
        d.view->SendMessage(WM_MOUSEMOVE, 0, MAKELONG(1, 1));
    }
    // Resting for less than the period: still visible.
    d.view->m_bLiveWindowActive = 1;
    d.view->m_bDragging = 0;
    d.view->SetLastMouseActivity(CSafeTickCount::GetSafeTickCount());
    d.view->SendMessage(WM_TIMER, CNuvVideoDisplay::MouseWatchdogId(), 0);
    EXPECT_EQ(d.view->GetHideMouseCount(), 0);
    // A popup menu is open: the pointer stays for it.
    auto* menu = new CBCGPPopupMenu;
    ASSERT_TRUE(menu->CreateEx(0, nullptr, u"menu", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr, 0));
    CBCGPPopupMenu::m_pActivePopupMenu = menu;
    d.view->SetLastMouseActivity(longAgo);
    d.view->SendMessage(WM_TIMER, CNuvVideoDisplay::MouseWatchdogId(), 0);
    EXPECT_EQ(d.view->GetHideMouseCount(), 0);
    CBCGPPopupMenu::m_pActivePopupMenu = nullptr;
    menu->DestroyWindow();
    delete menu;
}

// A radio channel (sound only) starts in the live window: the display sizes itself by the
// player's nominal picture.
TEST(CNuvVideoDisplay, RadioStartsWithTheNominalPicture)
{
    DisplayInWindow d;
    d.view->m_nDisplayMode = DISPLAY_MODE_NORMAL;
    LiveStart start("radio_mp2.ts", *d.view);
    ASSERT_TRUE(d.view->m_player.Initialize());
    EXPECT_TRUE(d.view->OnPlayerStarted());
    RECT client;
    d.view->GetClientRect(&client);
    EXPECT_GT(client.right, 0);
    EXPECT_GT(client.bottom, 0);
    EXPECT_TRUE(d.view->StopPlayer());
}

// The snapshot lands on the clipboard as a picture.
TEST(CNuvVideoDisplay, SnapshotToClipboard)
{
    DisplayInWindow d;
    QGuiApplication::clipboard()->clear();
    d.view->OnSnapshot();  // nothing yet
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
    LiveStart start("hd_h264_ac3.ts", *d.view);
    ASSERT_TRUE(d.view->m_player.Initialize());
    d.view->OnSnapshot();
    const QImage image = QGuiApplication::clipboard()->image();
    EXPECT_EQ(image.size(), QSize(1280, 720));
}
