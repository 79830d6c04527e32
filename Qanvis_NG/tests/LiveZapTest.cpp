// The live window's streams and zaps as the user meets them, in the running program against the
// receiver simulator's live streams: the network lamp each stream gives back, a zap the receiver
// refuses and a box without its sound-track list (the user is told), and the channel chooser
// worked by keys, also after a step through the history.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTimer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "AppRun.h"
#include "CBGPopupWindow.h"
#include "CoreTools.h"
#include "DisplayItem.h"
#include "DlgChooseChannel.h"
#include "LivePopupTools.h"
#include "LiveTVCommands.h"
#include "LiveTestSupport.h"
#include "MainFrame.h"
#include "NHttpReader.h"
#include "NuvMiniTV.h"
#include "NuvVideoDisplay.h"
#include "PlayerTestSupport.h"
#include "ReceiverLiveStreams.h"
#include "ReceiverSim.h"

namespace {

const char* const kZapHD = "1:0:19:2B66:3F3:1:C00000:0:0:0:";
const char* const kZapSD = "1:0:1:2B67:3F3:1:C00000:0:0:0:";
const char* const kZapSD2 = "1:0:1:2B68:3F3:1:C00000:0:0:0:";
const char* const kZapStream = "sd_mpeg2_mp2_ac3.ts";

std::string ZapStreamFile(const char* name)
{
    return std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/data/ts/" + name;
}

CString ZapText(const char* s) { return CString(TextConv::FromUtf8(s).c_str()); }
std::string ZapU8(const CString& s) { return TextConv::ToUtf8(static_cast<LPCTSTR>(s)); }

// A key as the user presses it: through the X server under the window manager when the run has
// xdotool, else to the widget that has the keyboard.
void ZapPress(const char* xkey, Qt::Key key)
{
    if (std::getenv("QANVIS_TEST_XDOTOOL")) {
        EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(xkey)}), 0);
        return;
    }
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr) << "no window has the keyboard";
    QTest::keyClick(target, key);
}

// The channel's index in the bouquet's list, -1 when it is not there.
int ZapIndexOf(CBouquet* bouquet, const char* id)
{
    for (int i = 0; bouquet && i < bouquet->GetChannels()->GetCount(); ++i)
        if (CString(bouquet->GetChannels()->GetAt(i)->GetID()) == ZapText(id)) return i;
    return -1;
}

class LiveZapTest : public AppRunFixture {
protected:
    LiveZapTest()
    {
        // The window asks the desktop to keep the screen saver off: never the machine's own bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qanvis-test-bus", 1);
        m_runGuardMs = 120000;
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
        // Every channel carries the SD stream: light enough to decode for several programs at once
        // on a busy machine (the tests judge channels by the receiver, not by their pictures).
        const std::string sd = ReceiverStreamPort::ReadFileBytes(ZapStreamFile(kZapStream));
        EXPECT_TRUE(m_sim.Start());
        m_live = std::make_unique<ReceiverLiveStreams>(
            m_sim,
            std::vector<ReceiverLiveStreams::Channel>{
                {kZapHD, "Kanal Eins HD", sd, false}, {kZapSD, "Kanal Zwei", sd, false}, {kZapSD2, "Kanal Drei", sd, false}},
            kZapHD);
        EXPECT_TRUE(m_live->Start());
        SeedReceiver(m_sim.Port(), 0, m_live->StreamPort());
        CNuvMiniTV::s_pDefaultAudioSink = &m_sink;
    }
    ~LiveZapTest() override
    {
        CNuvMiniTV::s_pDefaultAudioSink = nullptr;
        m_live.reset();
        m_sim.Stop();
        CNHttpReader::Reset();
    }

    // The steps run in the program once its start-up is over; then the live window closes and the
    // program quits.
    void RunLive(std::function<void(CQanvisApp&)> steps)
    {
        const AppRunResult r = RunAfterStartup([&](CQanvisApp& app) {
            m_live->ClearZaps();
            steps(app);
            app.KillMiniTV();
            GuiPumpUntil([&] { return !app.IsMiniTVOpen(); });
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
        EXPECT_TRUE(r.during);
    }

    static CNuvMiniTV* Open(CQanvisApp& app)
    {
        app.OnToggleMiniTV();
        return app.GetMiniTV();
    }
    static void Close(CQanvisApp& app)
    {
        app.KillMiniTV();
        ASSERT_TRUE(GuiPumpUntil([&] { return !app.IsMiniTVOpen(); }));
    }
    static CString StatusText(CQanvisApp& app)
    {
        return static_cast<CMainFrame*>(app.m_pMainWnd)->GetStatusBar().GetPaneText(0);
    }
    static CString Told(UINT id, const CString& first, const CString& second = CString())
    {
        CString text;
        text.Format(CQanvisApp::LoadAppString(id), static_cast<LPCTSTR>(first), static_cast<LPCTSTR>(second));
        return text;
    }
    // The picture comes as ffmpeg decodes the stream file (the first pictures of a stream joined
    // in its middle may still be partial).
    static bool PictureComes(CNuvMiniTV* live)
    {
        CAVPlayer& player = live->GetVideoDisplay()->m_player;
        if (!GuiPumpUntil([&] { return !player.CurrentFrame().isNull(); })) return false;
        const QImage first = player.CurrentFrame();
        const std::vector<QImage> references = ReferenceFrames(ZapStreamFile(kZapStream), first.width(), first.height(), 60);
        // Generous: several programs decoding on two busy cores may take a while to the first
        // whole picture.
        for (int wait = 0; wait < 3; ++wait)
            if (GuiPumpUntil([&] {
                    const QImage frame = player.CurrentFrame();
                    return !frame.isNull() && BestPsnr(frame.convertToFormat(QImage::Format_RGB32), references) > 30.0;
                }))
                return true;
        return false;
    }
    // The chooser opened by its command, once it has the keyboard.
    static CDlgChooseChannel* OpenChooser(CNuvMiniTV* live)
    {
        live->SendMessage(WM_COMMAND, LiveTV::ID_ZAPTO, 0);
        auto* dlg = livetest::OpenDialog<CDlgChooseChannel>();
        if (!dlg || !GuiPumpUntil([&] {
                return QApplication::activeWindow() == CBGPopupWindow::GetActivePopupWindow()->GetWidget();
            }))
            return nullptr;
        return dlg;
    }

    ReceiverSim m_sim{ReceiverSim::Family::Enigma2};
    std::unique_ptr<ReceiverLiveStreams> m_live;
    CWaveFileSink m_sink{m_dir.path() + "/live.wav"};
};

}  // namespace

// Every stream gives the network lamp back: after a stream with zaps and after a zap the receiver
// refuses, the stream's stop (display item 4 with 0) leaves the lamp dark while the window is still
// open, as does a start the receiver gives no PIDs for; and once the window has closed the blink
// timer no longer wakes the program.
TEST_F(LiveZapTest, NetworkLampGoesDarkAfterEveryStream)
{
    RunLive([&](CQanvisApp& app) {
        CBGDynamicLED& lamp = static_cast<CMainFrame*>(app.m_pMainWnd)->GetNetworkLED();
        auto dark = [&] { return GuiPumpUntil([&] { return !lamp.IsBlinking() && !lamp.IsTimerRunning(); }); };
        ASSERT_TRUE(dark()) << "lit before any stream";
        struct Case {
            const char* what;
            bool hidePids;
            std::function<void(CNuvMiniTV*)> use;
        } cases[] = {
            {"zaps", false,
             [&](CNuvMiniTV* live) {
                 ASSERT_TRUE(live->IsStreaming());
                 EXPECT_TRUE(lamp.IsBlinking()) << "a stream shows network activity";
                 for (const char* id : {kZapSD, kZapSD2}) {
                     tagCHANNELSWITCH r{};
                     LivePopup::CopyField(r.szChannelID, ZapText(id));
                     LivePopup::CopyField(r.szBouquetID, app.m_strTVBouquetID);
                     EXPECT_EQ(live->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 0, reinterpret_cast<LPARAM>(&r)),
                               1);
                 }
             }},
            {"a start without PIDs", true, [&](CNuvMiniTV* live) { EXPECT_FALSE(live->IsStreaming()); }},
            {"a refused zap", false,
             [&](CNuvMiniTV* live) {
                 tagCHANNELSWITCH r{};
                 LivePopup::CopyField(r.szChannelID, ZapText(kZapHD));
                 LivePopup::CopyField(r.szBouquetID, app.m_strTVBouquetID);
                 m_sim.SetMissing({"/web/zap"});
                 EXPECT_EQ(live->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 0, reinterpret_cast<LPARAM>(&r)), 0);
                 m_sim.SetMissing({});
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            m_live->HidePids(c.hidePids);
            CNuvMiniTV* live = Open(app);
            ASSERT_NE(live, nullptr);
            c.use(live);
            if (live->IsStreaming()) {
                EXPECT_TRUE(lamp.IsBlinking()) << "a stream shows network activity";
                EXPECT_EQ(CCoreTools::MessageDisplayIten(app.m_pMainWnd->GetSafeHwnd(), DISPLAY_ITEM_LIVE_TV, 0,
                                                         nullptr, TRUE),
                          1);
                EXPECT_FALSE(live->IsStreaming());
            }
            ASSERT_TRUE(app.IsMiniTVOpen());
            EXPECT_TRUE(dark()) << "the lamp stays lit with the window open and no stream";
            Close(app);
            m_live->HidePids(false);
            EXPECT_TRUE(dark()) << "the lamp stays lit without a stream";
            // the stream statistics' timer is counted once for a window, and counted down with it
            EXPECT_EQ(static_cast<CMainFrame*>(app.m_pMainWnd)->GetStreamStatisticsCount(), 0);
        }
    });
}

// A zap the receiver refuses: the channel before plays again, the user is told so, and the
// chooser the zap came from marks the channel that plays, not the refused one.
TEST_F(LiveZapTest, RefusedZapPlaysTheChannelBeforeAndSaysSo)
{
    RunLive([&](CQanvisApp& app) {
        app.m_ReceiverSettings.SetEPGWhileMiniTV(TRUE);
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        ASSERT_EQ(app.m_strTVChannelID, ZapText(kZapHD));
        const CString before = app.m_strTVChannelName;
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);  // a start-up alert
        CDlgChooseChannel* dlg = OpenChooser(live);
        ASSERT_NE(dlg, nullptr);
        CBouquet* bouquet = app.m_TVBouquets.FindBouquet(app.m_strTVBouquetID);
        const int sd = ZapIndexOf(bouquet, kZapSD), hd = ZapIndexOf(bouquet, kZapHD);
        ASSERT_GE(sd, 0);
        ASSERT_GE(hd, 0);
        m_sim.SetMissing({"/web/zap"});
        dlg->m_listChannels.SetCurSel(sd);
        QWidget* list = dlg->m_listChannels.GetWidget();
        list->setFocus();
        m_sim.ClearRequests();
        QTest::keyClick(list, Qt::Key_Return);
        // The switch runs in one go once the chooser's choice arrives: asked, refused, ended.
        auto zapAsked = [&] {
            for (const std::string& r : m_sim.Requests())
                if (r.rfind("GET /web/zap", 0) == 0) return true;
            return false;
        };
        ASSERT_TRUE(GuiPumpUntil([&] { return zapAsked() && list->isEnabled() && !live->IsBusy(); }))
            << "Return chose nothing";
        m_sim.SetMissing({});
        EXPECT_EQ(StatusText(app), Told(791, bouquet->GetChannels()->GetAt(sd)->GetName(), before));
        EXPECT_EQ(app.m_strTVChannelID, ZapText(kZapHD));
        EXPECT_TRUE(live->IsStreaming()) << "the channel before does not play again";
        EXPECT_EQ(app.m_nMiniTVActivity, 1);
        EXPECT_TRUE(PictureComes(live));
        EXPECT_TRUE(bouquet->GetChannels()->GetAt(hd)->IsMarked());
        EXPECT_FALSE(bouquet->GetChannels()->GetAt(sd)->IsMarked()) << "the refused channel is marked as current";
        EXPECT_EQ(dlg->m_strChannelID, ZapText(kZapHD));
    });
}

// A box without its sound-track list: the PIDs of its box information give the picture; when
// that names no PIDs either, the window stays black and the user is told why.
TEST_F(LiveZapTest, WithoutTheSoundTrackListTheBoxInformationGivesThePicture)
{
    m_sim.SetMissing({"/web/getaudiotracks"});
    RunLive([&](CQanvisApp& app) {
        for (const bool hidden : {false, true}) {
            SCOPED_TRACE(hidden ? "no PIDs anywhere" : "the box information's PIDs");
            m_live->HidePids(hidden);
            CNuvMiniTV* live = Open(app);
            ASSERT_NE(live, nullptr);
            if (!hidden) {
                ASSERT_TRUE(live->IsStreaming());
                // The stream's own video PID and its first sound PID, as its PMT names them.
                std::vector<std::string> expected;
                for (const ReceiverLiveStreams::Pid& p : ReceiverLiveStreams::ReadPids(
                         ReceiverStreamPort::ReadFileBytes(ZapStreamFile(kZapStream))))
                    if (p.video || expected.size() == 1) expected.push_back(std::to_string(p.pid));
                std::vector<std::string> grabbed;
                for (int i = 0; i < live->GetGrabList().GetSize(); ++i)
                    grabbed.push_back(ZapU8(live->GetGrabList().GetAt(i)->GetPID()));
                EXPECT_EQ(grabbed, std::vector<std::string>(expected.begin(), expected.begin() + std::min<size_t>(2, expected.size())));
                EXPECT_FALSE(live->GetVideoDisplay()->m_player.CurrentFrame().isNull());
            } else {
                EXPECT_FALSE(live->IsStreaming());
                EXPECT_EQ(StatusText(app), Told(792, app.m_strTVChannelName));
            }
            Close(app);
        }
        m_live->HidePids(false);
    });
}

// The chooser worked by keys with the pointer elsewhere stays open (a timer of twice its own time,
// started after a key, runs out meanwhile), takes a channel with Return; after Esc a history step (Up)
// switches back, and the chooser then opens on that channel's bouquet with its list; the bouquet
// is what the program stores.
TEST_F(LiveZapTest, ChooserWorkedByKeysStaysOpenAndKeepsItsBouquetAfterAHistoryStep)
{
    CString bouquetID;
    RunLive([&](CQanvisApp& app) {
        app.m_ReceiverSettings.SetEPGWhileMiniTV(TRUE);
        bouquetID = app.m_strTVBouquetID;
        ASSERT_FALSE(bouquetID.IsEmpty());
        CBouquet* bouquet = app.m_TVBouquets.FindBouquet(bouquetID);
        const int sd2 = ZapIndexOf(bouquet, kZapSD2), hd = ZapIndexOf(bouquet, kZapHD);
        ASSERT_GE(sd2, 0);
        ASSERT_GE(hd, 0);
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        auto noAlert = [] {
            while (CBGPopupWindow::GetActivePopupWindow()) CBGPopupWindow::DestroyActivePopupWindow(FALSE);
            AfxPumpMessages(20);
        };
        // The offscreen platform hands the activation to every alert the switch's status texts
        // show (a window manager does not): there the window is activated as a click would.
        auto liveHasKeys = [&] {
            if (!std::getenv("QANVIS_TEST_XDOTOOL")) live->GetWidget()->activateWindow();
            return GuiPumpUntil([&] { return QApplication::activeWindow() == live->GetWidget(); });
        };
        noAlert();
        ASSERT_TRUE(liveHasKeys());
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        auto openByKey = [&]() -> CDlgChooseChannel* {
            QCursor::setPos(work.center());
            ZapPress("z", Qt::Key_Z);
            CDlgChooseChannel* dlg = nullptr;
            GuiPumpUntil([&] {
                CBCGPPopupWindow* p = CBGPopupWindow::GetActivePopupWindow();
                dlg = livetest::OpenDialog<CDlgChooseChannel>();
                return dlg && QApplication::activeWindow() == p->GetWidget();
            });
            // The pointer leaves the popup: from now on only the keys keep it.
            QCursor::setPos(work.left() + 2, work.top() + 2);
            return dlg;
        };
        CDlgChooseChannel* dlg = openByKey();
        ASSERT_NE(dlg, nullptr) << "Z opened no chooser with the keyboard";
        CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
        const HWND hPopup = popup->m_hWnd;
        QWidget* list = dlg->m_listChannels.GetWidget();
        ZapPress("Tab", Qt::Key_Tab);
        ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::focusWidget() == list; })) << "Tab did not reach the list";
        auto step = [&](const char* xkey, Qt::Key key, int to) {
            ZapPress(xkey, key);
            return GuiPumpUntil([&] { return dlg->m_listChannels.GetCurSel() == to; });
        };
        for (const auto& [xkey, key, delta] : {std::tuple{"Down", Qt::Key_Down, 1}, std::tuple{"Up", Qt::Key_Up, -1}}) {
            SCOPED_TRACE(xkey);
            ASSERT_TRUE(step(xkey, key, dlg->m_listChannels.GetCurSel() + delta));
            QTimer witness;
            witness.setSingleShot(true);
            witness.start(2 * popup->GetAutoCloseTime());
            ASSERT_TRUE(GuiPumpUntil([&] { return !witness.isActive(); }));
            ASSERT_TRUE(IsWindow(hPopup)) << "the chooser closed by itself while the user worked in it by keys";
        }
        while (dlg->m_listChannels.GetCurSel() != sd2) {
            const bool down = dlg->m_listChannels.GetCurSel() < sd2;
            ASSERT_TRUE(step(down ? "Down" : "Up", down ? Qt::Key_Down : Qt::Key_Up,
                             dlg->m_listChannels.GetCurSel() + (down ? 1 : -1)));
        }
        ZapPress("Return", Qt::Key_Return);
        ASSERT_TRUE(GuiPumpUntil([&] { return app.m_strTVChannelID == ZapText(kZapSD2) && !live->IsBusy(); }));
        ASSERT_TRUE(GuiPumpUntil([&] { return list->isEnabled(); }));
        ASSERT_TRUE(IsWindow(hPopup));

        // Esc gives the keyboard back to the window; Up steps back through the history.
        if (!std::getenv("QANVIS_TEST_XDOTOOL")) list->setFocus();
        ZapPress("Escape", Qt::Key_Escape);
        ASSERT_TRUE(GuiPumpUntil([&] { return !IsWindow(hPopup); }));
        noAlert();
        ASSERT_TRUE(liveHasKeys()) << "Esc left the keyboard elsewhere";
        ZapPress("Up", Qt::Key_Up);
        ASSERT_TRUE(GuiPumpUntil([&] { return app.m_strTVChannelID == ZapText(kZapHD) && !live->IsBusy(); }));
        EXPECT_EQ(ZapU8(app.m_strTVBouquetID), ZapU8(bouquetID)) << "the history step lost the bouquet";
        noAlert();
        ASSERT_TRUE(liveHasKeys());
        dlg = openByKey();
        ASSERT_NE(dlg, nullptr);
        CBouquet* shown = dlg->m_comboBouquets.GetSelectedItem();
        ASSERT_NE(shown, nullptr) << "the chooser opened with no bouquet";
        EXPECT_EQ(CString(shown->GetID()), bouquetID);
        EXPECT_EQ(dlg->m_listChannels.GetCount(), bouquet->GetChannels()->GetCount());
        EXPECT_TRUE(bouquet->GetChannels()->GetAt(hd)->IsMarked());
        noAlert();
    });
    // What the next start reads.
    CQanvisApp stored;
    ASSERT_TRUE(stored.LoadSettings());
    EXPECT_EQ(ZapU8(stored.m_strTVBouquetID), ZapU8(bouquetID));
    EXPECT_EQ(ZapU8(stored.m_strTVChannelID), kZapHD);
}
