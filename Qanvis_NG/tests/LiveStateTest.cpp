// The program's state says what is true, as the user meets it in the running program with the real
// plug-ins and the receiver simulator's live streams: a zap from the main window's channel list is
// no recording and opens no window for one; a stream that breaks off leaves no busy cursor behind
// and says why the picture stopped; live TV opened in radio mode takes the main window to the TV
// channel it plays.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QTest>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>

#include <chrono>
#include <filesystem>

#include "AppRun.h"
#include "BuildPlugins.h"
#include "CBGRibbonBar.h"
#include "ListBoxChannels.h"
#include "MainFrame.h"
#include "NHttpReader.h"
#include "NuvMiniTV.h"
#include "NuvMultiView.h"
#include "PlayerTestSupport.h"
#include "PluginManager.h"
#include "ReceiverLiveStreams.h"

namespace {
const char* const kStateHD = "1:0:19:2B66:3F3:1:C00000:0:0:0:";
const char* const kStateSD = "1:0:1:2B67:3F3:1:C00000:0:0:0:";
const char* const kStateRadio = "1:0:1:2BB6:3FB:1:C00000:0:0:0:";

std::string StateU8(const CString& s) { return TextConv::ToUtf8(static_cast<LPCTSTR>(s)); }

template <typename F> bool StatePumpUntil(F done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        AfxPumpMessages(5);
    }
    return true;
}

// The recording manager's channel list (control 4048) below the main window.
CListBoxChannels* StateChannelList(CWnd* frame)
{
    if (!frame || !frame->GetWidget()) return nullptr;
    for (QWidget* w : frame->GetWidget()->findChildren<QWidget*>()) {
        CWnd* wnd = CWnd::FromWidget(w);
        if (wnd && wnd->GetWidget() == w && wnd->GetDlgCtrlID() == 4048)
            if (auto* list = dynamic_cast<CListBoxChannels*>(wnd)) return list;
    }
    return nullptr;
}

// The cursor a widget shows: its own, else the nearest parent's that set one.
Qt::CursorShape ShownCursor(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w->testAttribute(Qt::WA_SetCursor)) return w->cursor().shape();
    return Qt::ArrowCursor;
}

// A visible top-level window whose text holds `part`.
bool WindowSays(const QString& part)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (QLabel* label : top->findChildren<QLabel*>())
            if (label->text().contains(part)) return true;
    }
    return false;
}

class LiveStateTest : public AppRunFixture {
protected:
    void SetUp() override
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qanvis-test-bus", 1);
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
        LinkBuildPlugins(m_plugins, m_dir.path());
        ASSERT_TRUE(m_sim.Start());
        const std::string sd = ReceiverStreamPort::ReadFileBytes(std::string(QANVIS_SOURCE_DIR) +
                                                                 "/Streaming/tests/data/ts/sd_mpeg2_mp2_ac3.ts");
        const std::string radio = ReceiverStreamPort::ReadFileBytes(std::string(QANVIS_SOURCE_DIR) +
                                                                    "/Streaming/tests/data/ts/radio_mp2.ts");
        m_live = std::make_unique<ReceiverLiveStreams>(
            m_sim, std::vector<ReceiverLiveStreams::Channel>{{kStateHD, "Kanal Eins HD", sd, false},
                                                             {kStateSD, "Kanal Zwei", sd, false},
                                                             {kStateRadio, "Musik Eins", radio, true}},
            kStateHD);
        ASSERT_TRUE(m_live->Start());
        SeedReceiver(m_sim.Port(), 0, m_live->StreamPort());
        CNuvMiniTV::s_pDefaultAudioSink = &m_sink;
        m_runGuardMs = 120000;
    }
    void TearDown() override
    {
        CNuvMiniTV::s_pDefaultAudioSink = nullptr;
        m_live.reset();
        m_sim.Stop();
        CNHttpReader::Reset();
    }

    // The recording manager's view shown with its channel list filled.
    static CListBoxChannels* ShowChannelList(CQanvisApp& app)
    {
        app.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
        CPluginManager& m = app.GetMainFrame()->GetPluginManager();
        app.GetMainFrame()->GetMultiView()->SetActiveView(m.FindViewIndex(4019));
        CListBoxChannels* list = nullptr;
        StatePumpUntil(
            [&] {
                list = StateChannelList(app.m_pMainWnd);
                return list && list->IsWindowVisible() && list->GetCount() > 2;
            },
            20000);
        return list;
    }
    static QWidget* ListViewport(CListBoxChannels* list)
    {
        auto* area = qobject_cast<QAbstractScrollArea*>(list->GetWidget());
        return area ? area->viewport() : list->GetWidget();
    }
    // A click on the channel and "Zap to" (4024); done once the program's channel is the new one
    // and nothing keeps the main window busy.
    static bool ZapFromList(CQanvisApp& app, CListBoxChannels* list, const char* id)
    {
        int index = -1;
        for (int i = 0; i < list->GetCount(); ++i)
            if (CChannel* c = list->GetItem(i); c && StateU8(c->GetID()) == id) index = i;
        if (index < 0) return false;
        CRect item;
        list->GetItemRect(index, &item);
        QTest::mouseClick(ListViewport(list), Qt::LeftButton, {}, QPoint(item.CenterPoint().x, item.CenterPoint().y));
        AfxPumpMessages(200);
        app.m_pMainWnd->PostMessage(WM_COMMAND, 4024, 0);
        const bool done = StatePumpUntil(
            [&] {
                return StateU8(app.m_strTVChannelID) == id && app.GetMainFrame()->GetBusyCounter().GetCount() == 0;
            },
            20000);
        // What the zap posted on its way is handled too.
        AfxPumpMessages(500);
        return done;
    }
    // The end of every run: the live window closed, then the program asked to quit.
    static void CloseLiveAndQuit(CQanvisApp& app)
    {
        app.KillMiniTV();
        StatePumpUntil([&] { return !app.IsMiniTVOpen(); }, 10000);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    }
    static bool LiveCommandEnabled(CQanvisApp& app)
    {
        auto* ribbon = dynamic_cast<CBGRibbonBar*>(app.GetMainFrame()->GetRibbonWnd());
        return ribbon && ribbon->IsCommandAllowed(399, dynamic_cast<CFrameWnd*>(app.m_pMainWnd), TRUE);
    }

    ReceiverSim m_sim{ReceiverSim::Family::Enigma2};
    std::unique_ptr<ReceiverLiveStreams> m_live;
    CWaveFileSink m_sink{m_dir.path() + "/live.wav"};
};
}  // namespace

// A zap from the channel list with no live window only zaps the receiver: no window opens, nothing
// counts as recording, Mini TV stays available and Stop Recording stays off. With the live window
// open the same zap switches the window's channel and it streams on, still no recording.
TEST_F(LiveStateTest, ZapFromTheListIsNoRecording)
{
    struct {
        bool listShown = false, zapped = false, windowAfterZap = true, recordingAfterZap = true;
        bool liveEnabled = false, stopEnabled = true;
        bool opened = false, zappedLive = false, sameWindow = false, streaming = false, recordingLive = true;
        std::string receiverAfterZap, receiverAfterLiveZap;
    } seen;
    const AppRunResult r = RunAfterStartup([&](CQanvisApp& app) {
        auto finish = [&] { CloseLiveAndQuit(app); };
        CListBoxChannels* list = ShowChannelList(app);
        seen.listShown = list != nullptr;
        if (!list) return finish();
        seen.zapped = ZapFromList(app, list, kStateSD);
        seen.receiverAfterZap = m_live->Current();
        seen.windowAfterZap = app.IsMiniTVOpen() != FALSE;
        seen.recordingAfterZap = app.m_bRecording != FALSE;
        seen.liveEnabled = LiveCommandEnabled(app);
        seen.stopEnabled = app.IsStopRecordEnabled() != FALSE;

        app.OnToggleMiniTV();
        CNuvMiniTV* live = nullptr;
        seen.opened = StatePumpUntil(
            [&] {
                live = app.GetMiniTV();
                return live && live->IsStreaming();
            },
            20000);
        if (!seen.opened) return finish();
        seen.zappedLive = ZapFromList(app, list, kStateHD);
        StatePumpUntil([&] { return app.GetMiniTV() && app.GetMiniTV()->IsStreaming(); }, 20000);
        seen.receiverAfterLiveZap = m_live->Current();
        seen.sameWindow = app.GetMiniTV() == live;
        seen.streaming = app.GetMiniTV() && app.GetMiniTV()->IsStreaming();
        seen.recordingLive = app.m_bRecording != FALSE;
        finish();
    });
    ASSERT_TRUE(r.during);
    ASSERT_TRUE(seen.listShown);
    EXPECT_TRUE(seen.zapped);
    EXPECT_EQ(seen.receiverAfterZap, kStateSD);
    EXPECT_FALSE(seen.windowAfterZap) << "a zap opened the live window";
    EXPECT_FALSE(seen.recordingAfterZap) << "a zap counts as a recording";
    EXPECT_TRUE(seen.liveEnabled);
    EXPECT_FALSE(seen.stopEnabled);
    ASSERT_TRUE(seen.opened);
    EXPECT_TRUE(seen.zappedLive);
    EXPECT_EQ(seen.receiverAfterLiveZap, kStateHD);
    EXPECT_TRUE(seen.sameWindow);
    EXPECT_TRUE(seen.streaming);
    EXPECT_FALSE(seen.recordingLive);
}

// The receiver's stream breaks off while live TV plays and the pointer rests on the main window's
// channel list: the black window says why, and once the program has handled the break nothing is
// busy and the list under the pointer shows no wait cursor, also after the window has closed.
TEST_F(LiveStateTest, StreamBreakLeavesNoBusyCursorAndSaysWhy)
{
    struct {
        bool listShown = false, opened = false, stopped = false, told = false;
        bool idle = false, idleAfterClose = false;
        Qt::CursorShape underPointer = Qt::WaitCursor, afterClose = Qt::WaitCursor;
    } seen;
    const CString why = CQanvisApp::LoadAppString(194);
    const AppRunResult r = RunAfterStartup([&](CQanvisApp& app) {
        auto finish = [&] { CloseLiveAndQuit(app); };
        CListBoxChannels* list = ShowChannelList(app);
        seen.listShown = list != nullptr;
        if (!list) return finish();
        QWidget* viewport = ListViewport(list);
        QCursor::setPos(viewport->mapToGlobal(QPoint(viewport->width() / 2, viewport->height() / 2)));
        // The next stream ends after about three seconds of picture.
        m_live->Streaming().SetDropAfter(600000);
        app.OnToggleMiniTV();
        CNuvMiniTV* live = nullptr;
        seen.opened = StatePumpUntil(
            [&] {
                live = app.GetMiniTV();
                return live && live->IsStreaming();
            },
            20000);
        if (!seen.opened) return finish();
        seen.stopped = StatePumpUntil([&] { return !live->IsStreaming(); }, 30000);
        seen.told = StatePumpUntil([&] { return WindowSays(QString::fromStdU16String(why.str())); }, 10000);
        auto idle = [&] {
            return app.GetMainFrame()->GetBusyCounter().GetCount() == 0 &&
                   app.GetMainFrame()->GetMultiView()->GetWaitCursorCount() == 0;
        };
        seen.idle = StatePumpUntil(idle, 10000);
        AfxPumpMessages(300);
        seen.underPointer = ShownCursor(QApplication::widgetAt(QCursor::pos()));
        m_live->Streaming().SetDropAfter(std::nullopt);
        app.KillMiniTV();
        StatePumpUntil([&] { return !app.IsMiniTVOpen(); }, 10000);
        seen.idleAfterClose = StatePumpUntil(idle, 10000);
        AfxPumpMessages(300);
        seen.afterClose = ShownCursor(QApplication::widgetAt(QCursor::pos()));
        finish();
    });
    ASSERT_TRUE(r.during);
    ASSERT_TRUE(seen.listShown);
    ASSERT_TRUE(seen.opened);
    EXPECT_TRUE(seen.stopped);
    EXPECT_TRUE(seen.told) << "nothing says why the picture stopped";
    EXPECT_TRUE(seen.idle);
    EXPECT_NE(seen.underPointer, Qt::WaitCursor);
    EXPECT_TRUE(seen.idleAfterClose);
    EXPECT_NE(seen.afterClose, Qt::WaitCursor);
}

// Live TV opened in radio mode plays the last TV channel: the receiver is zapped there, and the
// main window's channel list and the status bar show that channel, while the window plays and
// after it has closed.
TEST_F(LiveStateTest, LiveTVFromRadioShowsTheTVChannelItPlays)
{
    struct Look {
        std::string receiver, listed, pane;
    };
    struct {
        bool listShown = false, radio = false, opened = false;
        std::string tvChannel;
        Look inRadio, playing, closed;
    } seen;
    const AppRunResult r = RunAfterStartup([&](CQanvisApp& app) {
        auto finish = [&] { CloseLiveAndQuit(app); };
        CListBoxChannels* list = ShowChannelList(app);
        seen.listShown = list != nullptr;
        if (!list) return finish();
        seen.tvChannel = StateU8(app.m_strTVChannelID);
        auto look = [&] {
            AfxPumpMessages(300);
            Look l;
            l.receiver = m_live->Current();
            CListBoxChannels* shown = StateChannelList(app.m_pMainWnd);
            CChannel* chosen = shown ? shown->GetSelectedItem() : nullptr;
            l.listed = chosen ? StateU8(chosen->GetID()) : std::string();
            if (auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd))
                l.pane = StateU8(frame->GetStatusBar().GetPaneText(3));
            return l;
        };
        // The user's radio mode, on the radio bouquet's first channel.
        seen.radio = app.SetReceiverMode(DisplayModeRadio, FALSE, TRUE, TRUE) != 0 &&
                     StatePumpUntil([&] { return look().listed == kStateRadio; }, 20000);
        seen.inRadio = look();
        if (!seen.radio) return finish();
        app.OnToggleMiniTV();
        seen.opened = StatePumpUntil(
            [&] {
                CNuvMiniTV* live = app.GetMiniTV();
                return live && live->IsStreaming();
            },
            20000);
        seen.playing = look();
        app.KillMiniTV();
        StatePumpUntil([&] { return !app.IsMiniTVOpen(); }, 10000);
        seen.closed = look();
        finish();
    });
    ASSERT_TRUE(r.during);
    ASSERT_TRUE(seen.listShown);
    ASSERT_FALSE(seen.tvChannel.empty());
    ASSERT_TRUE(seen.radio) << seen.inRadio.listed;
    EXPECT_EQ(seen.inRadio.receiver, kStateRadio);
    EXPECT_EQ(seen.inRadio.pane, "Actual: Musik Eins");
    EXPECT_TRUE(seen.opened);
    const std::string tvName = seen.tvChannel == kStateHD ? "Kanal Eins HD" : "Kanal Zwei";
    for (const Look* l : {&seen.playing, &seen.closed}) {
        SCOPED_TRACE(l == &seen.playing ? "playing" : "closed");
        EXPECT_EQ(l->receiver, seen.tvChannel);
        EXPECT_EQ(l->listed, seen.tvChannel);
        EXPECT_EQ(l->pane, "Actual: " + tvName);
    }
}
