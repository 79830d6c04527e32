// The live-TV window inside the running program, against the receiver simulator's live streams:
// opening, the picture against ffmpeg's, the sound and its silent start, channel switches, bad
// receivers, closing, the command's gates, and the layout.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QtTest/QTest>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#include <xcb/xcb.h>

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QPointer>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "AppRun.h"
#include "BuildPlugins.h"
#include "CBGHtmlView.h"
#include "CBGLocalResource.h"
#include "CBGPopupMenu.h"
#include "CBGPopupWindow.h"
#include "ChannelSwitch.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "DisplayItem.h"
#include "DlgChooseChannel.h"
#include "HandleTable.h"
#include "LiveTVCommands.h"
#include "MainFrame.h"
#include "NHttpReader.h"
#include "NuvMiniTV.h"
#include "NuvMultiView.h"
#include "NuvVideoDisplay.h"
#include "PlayerTestSupport.h"
#include "PluginManager.h"
#include "Profile.h"
#include "RealDisplay.h"
#include "ReceiverLiveStreams.h"
#include "ReceiverSim.h"
#include "RecordInfo.h"
#include "Resources.h"
#include "ThreadedTimer.h"

namespace {

const char* const kLiveKey = "QanvisNG HD\\_Linux";
const char* const kHD = "1:0:19:2B66:3F3:1:C00000:0:0:0:";
const char* const kSD = "1:0:1:2B67:3F3:1:C00000:0:0:0:";
const char* const kSD2 = "1:0:1:2B68:3F3:1:C00000:0:0:0:";
const char* const kRadio = "1:0:1:2BB6:3FB:1:C00000:0:0:0:";

std::string Fixture(const char* name) { return std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/data/ts/" + name; }

CString W(const char* s) { return CString(TextConv::FromUtf8(s).c_str()); }

class RecordingCmdUI : public CCmdUI {
public:
    int enabled = -1, checked = -1;
    void Enable(BOOL bOn) override { enabled = bOn ? 1 : 0; }
    void SetCheck(int n) override { checked = n; }
};

// A filled switch request, as the channel popup posts it.
tagCHANNELSWITCH Request(const char* id, const char* name, const CString& bouquet)
{
    tagCHANNELSWITCH r{};
    auto put = [](WCHAR* field, const CString& text) {
        const int n = std::min(text.GetLength(), 259);
        for (int i = 0; i < n; ++i) field[i] = static_cast<WCHAR>(text[i]);
    };
    put(r.szChannelID, W(id));
    put(r.szChannelName, W(name));
    put(r.szBouquetID, bouquet);
    return r;
}

// A WAV file that takes the sound at the pace a sound card would.
class PacedWaveSink : public CWaveFileSink {
public:
    explicit PacedWaveSink(const std::string& path) : CWaveFileSink(path) {}
    bool Open(int rate, int channels) override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_start = std::chrono::steady_clock::now();
            m_rate = rate;
            m_frames = 0;
            m_interrupted = false;
        }
        return CWaveFileSink::Open(rate, channels);
    }
    bool Write(const int16_t* samples, int frames) override
    {
        if (!CWaveFileSink::Write(samples, frames)) return false;
        std::unique_lock<std::mutex> g(m_lock);
        m_frames += frames;
        if (m_rate <= 0) return true;
        const auto due = m_start + std::chrono::microseconds(m_frames * 1000000 / m_rate);
        m_wake.wait_until(g, due, [&] { return m_interrupted; });
        return true;
    }
    void Interrupt() override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_interrupted = true;
        m_wake.notify_all();
    }
    int64_t Frames() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_frames;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point m_start;
    int m_rate = 0;
    int64_t m_frames = 0;
    bool m_interrupted = false;
};

bool LiveTVTestOnScreen(CNuvMiniTV* live);

class LiveFixture : public AppRunFixture {
protected:
    LiveFixture() : m_sink(m_dir.path() + "/live.wav")
    {
        // The window asks the desktop to keep the screen saver off: never the machine's own bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qanvis-test-bus", 1);
        CNHttpReader::ResetAppQuit();
        CNHttpReader::Reset();
        std::vector<ReceiverLiveStreams::Channel> channels = {
            {kHD, "Kanal Eins HD", ReceiverStreamPort::ReadFileBytes(Fixture("hd_h264_ac3.ts")), false},
            {kSD, "Kanal Zwei", ReceiverStreamPort::ReadFileBytes(Fixture("sd_mpeg2_mp2_ac3.ts")), false},
            {kSD2, "Kanal Drei", ReceiverStreamPort::ReadFileBytes(Fixture("sd_mpeg2_mp2_ac3.ts")), false},
            {kRadio, "Musik Eins", ReceiverStreamPort::ReadFileBytes(Fixture("radio_mp2.ts")), true},
        };
        EXPECT_TRUE(m_sim.Start());
        m_live = std::make_unique<ReceiverLiveStreams>(m_sim, channels, kHD);
        EXPECT_TRUE(m_live->Start());
        AppProfile::SetRegistryKey(W(kLiveKey));
        CReceiverSettings rs;
        rs.SetReceiverAdress(u"127.0.0.1");
        rs.SetDBoxIP(0x7F000001);
        rs.SetHttpPort(m_sim.Port());
        rs.SetStreamingPort(m_live->StreamPort());
        rs.SetReceiverMode(0);
        rs.SetChannelSwitchWaitTime(CReceiverSettings::DEFAULT_CHANNEL_SWITCH_TIMEOUT_MIN);
        EXPECT_TRUE(rs.SaveSettings());
        CNuvMiniTV::s_pDefaultAudioSink = &m_sink;
    }
    ~LiveFixture() override
    {
        CNuvMiniTV::s_pDefaultAudioSink = nullptr;
        m_live.reset();
        m_sim.Stop();
        CNHttpReader::Reset();
    }

    // Runs the program; the steps run in its loop once it has started, then it closes the live
    // window and quits.
    void RunLive(std::function<void(CQanvisApp&)> steps)
    {
        QTimer poll;
        const AppRunResult r = Run("", [&](CQanvisApp& app) {
            // The start-up's receiver sync ends first (it zaps the receiver to the stored channel).
            QObject::connect(&poll, &QTimer::timeout, [&] {
                const std::vector<CString> trace = app.GetStepTrace();
                if (trace.empty() || trace.back() != CString(u"started")) return;
                poll.stop();
                m_live->ClearZaps();
                steps(app);
                app.KillMiniTV();
                GuiPumpUntil([&] { return !app.IsMiniTVOpen(); });
                app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
            });
            poll.start(20);
        });
        EXPECT_TRUE(r.during);
    }

    static CNuvMiniTV* Open(CQanvisApp& app)
    {
        app.OnToggleMiniTV();
        return app.GetMiniTV();
    }
    // The live window streaming (1280x720, 16:9) in the user's size mode, on screen; null if not.
    static CNuvMiniTV* OpenInUserMode(CQanvisApp& app)
    {
        CNuvMiniTV* live = Open(app);
        if (!live || !live->IsStreaming()) return nullptr;
        live->SendMessage(WM_COMMAND, LiveTV::ID_MODE_USER, 0);
        return GuiPumpUntil([&] { return LiveTVTestOnScreen(live); }) ? live : nullptr;
    }

    ReceiverSim m_sim{ReceiverSim::Family::Enigma2};
    std::unique_ptr<ReceiverLiveStreams> m_live;
    PacedWaveSink m_sink;
};

class LiveStreamingTest : public LiveFixture {};
class LiveWindowTest : public LiveFixture {};

// The picture of the open window against ffmpeg's own decode of the same stream.
double PicturePsnr(CNuvMiniTV* live, const char* fixture)
{
    const QImage frame = live->GetVideoDisplay()->m_player.CurrentFrame();
    if (frame.isNull()) return 0;
    return BestPsnr(frame.convertToFormat(QImage::Format_RGB32),
                    ReferenceFrames(Fixture(fixture), frame.width(), frame.height(), 60));
}

// Whether keys come through the X server (a run under a window manager with xdotool).
bool LiveTVTestRealKeys() { return std::getenv("QANVIS_TEST_XDOTOOL") != nullptr; }

// A key as the user presses it: through the X server when the run has one (the window manager
// decides who gets it), else to the open menu or the focus widget.
void LiveTVTestPress(const char* xkey, Qt::Key key)
{
    if (LiveTVTestRealKeys()) {
        EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(xkey)}), 0);
        return;
    }
    QWidget* target = QApplication::activePopupWidget();
    if (!target) target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr) << "no window has the keyboard";
    QTest::keyClick(target, key);
}

// The live window on screen, no style change of its own under way, its size the picture's.
bool LiveTVTestOnScreen(CNuvMiniTV* live)
{
    QWidget* w = live->GetWidget();
    return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed() && !live->IsStyleAnswerDue();
}

// The window's size as the display server has it (the window manager's last word).
QSize LiveTVTestServerSize(QWidget* w)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QString::number(w->winId())});
    if (!p.waitForFinished(60000)) return {};
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const int at = out.indexOf(QStringLiteral("Geometry: "));
    if (at < 0) return {};
    const QStringList wh = out.mid(at + 10).section(QLatin1Char('\n'), 0, 0).trimmed().split(QLatin1Char('x'));
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// Runs xdotool with the arguments; whether it ran.
bool LiveTVTestXdotool(const QStringList& args) { return QProcess::execute(QStringLiteral("xdotool"), args) == 0; }

// Where the display server has the keyboard and which window the window manager names active, as
// the server's events tell them: a key typed goes where the server has the keyboard, whatever the
// toolkit believes meanwhile, and a window manager still busy with a popup's close may move it.
class LiveTVTestKeyboardWatch : public QAbstractNativeEventFilter {
public:
    LiveTVTestKeyboardWatch() { qApp->installNativeEventFilter(this); }
    ~LiveTVTestKeyboardWatch() override { qApp->removeNativeEventFilter(this); }

    // Once the window manager has handled all that came before (it answers a move of `main` only
    // after those), true when the server's keyboard and the window manager's active window are
    // the window's; false when that does not come (the limit only catches a hang).
    bool WaitUntilSettledOn(QWidget* w, QWidget* main)
    {
        const QPoint at = main->geometry().topLeft();
        const QString x = QString::number(at.x() == 40 ? 60 : 40);
        if (!LiveTVTestXdotool({"windowmove", "--sync", QString::number(main->winId()), x, "30"})) return false;
        if (!GuiPumpUntil([&] { return main->geometry().topLeft() != at; })) return false;
        const uint32_t id = static_cast<uint32_t>(w->winId());
        return GuiPumpUntil([&] {
            if (m_activeChanged) {
                m_activeChanged = false;
                m_active = ActiveWindow();
            }
            const auto f = m_focus.find(id);
            return f != m_focus.end() && f->second && m_active == id && QApplication::activeWindow() == w;
        });
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        // The fields of the core protocol's FocusIn/FocusOut and PropertyNotify events.
        const auto* e = static_cast<const uint8_t*>(message);
        // An event a client sent (marked in its type's high bit) is not the server's word.
        if (e[0] & 0x80) return false;
        const uint8_t kind = e[0] & 0x7F, detail = e[1];
        uint32_t window = 0;
        std::memcpy(&window, e + 4, sizeof window);
        enum : uint8_t { FocusIn = 9, FocusOut = 10, PropertyNotify = 28 };
        enum : uint8_t { Inferior = 2, Pointer = 5 };
        if (kind == FocusIn && detail != Pointer) m_focus[window] = true;
        if (kind == FocusOut && detail != Pointer && detail != Inferior) m_focus[window] = false;
        // The active window is a property of the root window: read again after a property changed.
        if (kind == PropertyNotify) m_activeChanged = true;
        return false;
    }

private:
    static uint32_t ActiveWindow()
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        if (!p.waitForFinished(60000)) return 0;
        return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toUInt();
    }
    std::map<uint32_t, bool> m_focus;
    bool m_activeChanged = true;
    uint32_t m_active = 0;
};

// The open context menu's widget, and its action for a command.
QMenu* LiveTVTestMenu()
{
    CBCGPPopupMenu* menu = CBGPopupMenu::GetActivePopupMenu();
    return menu ? qobject_cast<QMenu*>(menu->GetWidget()) : nullptr;
}
QAction* LiveTVTestMenuAction(QMenu* menu, UINT id)
{
    for (QAction* a : menu->actions())
        if (a->data().isValid() && a->data().toUInt() == id) return a;
    return nullptr;
}

}  // namespace

// Ctrl+M's command opens the window on the receiver's channel: picture as ffmpeg decodes it, sound
// whose first 100 ms are silent and that then plays at the remembered volume, the stream's own
// PIDs grabbed, the plug-ins told it runs.
TEST_F(LiveStreamingTest, OpenPlaysPictureAndSoundSilentAtFirst)
{
    RunLive([&](CQanvisApp& app) {
        app.m_nLiveWindowDisplayMode = DISPLAY_MODE_NORMAL;
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        EXPECT_TRUE(live->IsStreaming());
        EXPECT_EQ(app.m_nMiniTVActivity, 1);
        EXPECT_TRUE(m_live->Zaps().empty());  // the receiver showed the channel already
        EXPECT_EQ(CString(live->GetGrabList().GetAt(0)->GetPID()), CString(u"512"));  // the stream's 0x200
        // Half a second of sound after the start has returned (the 100 ms run out meanwhile).
        const int64_t atStart = m_sink.Frames();
        ASSERT_TRUE(GuiPumpUntil([&] { return m_sink.Frames() >= atStart + 24000; }));
        // The start-up silence ends by the window's timer, which a starved machine may deliver after
        // that half second of sound.
        int volume = -1;
        EXPECT_TRUE(GuiPumpUntil([&] {
            live->GetVideoDisplay()->m_player.GetVolume(volume);
            return volume == app.m_nVolume;
        })) << volume;
        ASSERT_FALSE(live->GetVideoDisplay()->m_player.CurrentFrame().isNull());
        EXPECT_GT(PicturePsnr(live, "hd_h264_ac3.ts"), 30.0);
        SaveScreenshot(live->GetWidget(), "live_window_hd");
    });
    const Wave wave = ReadWave(m_dir.path() + "/live.wav");
    ASSERT_GT(wave.rate, 0);
    const size_t frames = wave.samples.size() / wave.channels;
    ASSERT_GT(frames, static_cast<size_t>(wave.rate / 2));
    int firstPeak = 0, laterPeak = 0;
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < wave.channels; ++c) {
            const int v = std::abs(wave.samples[f * wave.channels + c]);
            if (f < static_cast<size_t>(wave.rate / 10)) firstPeak = std::max(firstPeak, v);
            else laterPeak = std::max(laterPeak, v);
        }
    EXPECT_LT(firstPeak, 64);
    EXPECT_GT(laterPeak, 1000);
}

// A switch zaps the receiver and starts a new stream of the new channel; only a choice (wParam 0)
// joins the history, a step through it (wParam 1) does not. The channel already shown changes
// nothing.
TEST_F(LiveStreamingTest, SwitchZapsStartsNewStreamAndKeepsHistoryForChoicesOnly)
{
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        const INT_PTR history = app.m_ChannelHistory.m_TVHistory.GetSize();
        const size_t streams = m_live->Streaming().SentStreams().size();

        tagCHANNELSWITCH same = Request(kHD, "Kanal Eins HD", app.m_strTVBouquetID);
        EXPECT_EQ(live->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 0, reinterpret_cast<LPARAM>(&same)), 0);
        EXPECT_TRUE(m_live->Zaps().empty());

        auto pane = [&] { return static_cast<CMainFrame*>(app.m_pMainWnd)->GetStatusBar().GetPaneText(4); };
        EXPECT_EQ(pane(), CString(u"   HD"));
        tagCHANNELSWITCH step = Request(kSD, "Kanal Zwei", app.m_strTVBouquetID);
        EXPECT_EQ(live->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 1, reinterpret_cast<LPARAM>(&step)), 1);
        EXPECT_EQ(m_live->Zaps(), std::vector<std::string>{kSD});
        // The SD channel's own PIDs, not the HD channel's before it.
        EXPECT_EQ(app.m_bHD, FALSE);
        EXPECT_EQ(pane(), CString(u"   SD"));
        EXPECT_EQ(m_live->Current(), kSD);
        EXPECT_TRUE(live->IsStreaming());
        EXPECT_EQ(app.m_strTVChannelID, W(kSD));
        EXPECT_EQ(app.m_ChannelHistory.m_TVHistory.GetSize(), history);
        EXPECT_GT(m_live->Streaming().SentStreams().size(), streams);
        EXPECT_EQ(app.m_nMiniTVActivity, 1);
        ASSERT_TRUE(GuiPumpUntil([&] { return live->GetVideoDisplay()->m_player.CurrentFrame().width() > 0; }));
        EXPECT_GT(PicturePsnr(live, "sd_mpeg2_mp2_ac3.ts"), 30.0);

        tagCHANNELSWITCH choice = Request(kSD2, "Kanal Drei", app.m_strTVBouquetID);
        EXPECT_EQ(live->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 0, reinterpret_cast<LPARAM>(&choice)), 1);
        EXPECT_EQ(app.m_ChannelHistory.m_TVHistory.GetSize(), history + 1);
        EXPECT_EQ(CString(app.m_ChannelHistory.m_TVHistory.GetAt(history)->GetID()), W(kSD2));
        EXPECT_EQ(pane(), CString(u"   SD"));
        tagCHANNELSWITCH back = Request(kHD, "Kanal Eins HD", app.m_strTVBouquetID);
        EXPECT_EQ(live->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 1, reinterpret_cast<LPARAM>(&back)), 1);
        EXPECT_EQ(app.m_bHD, TRUE);
        EXPECT_EQ(pane(), CString(u"   HD"));
    });
}

// A receiver that refuses the channel twice: the old stream is gone, the window stays without a
// picture, the plug-ins see activity 2. Then a receiver that reports no PIDs: the same.
TEST_F(LiveStreamingTest, RefusedChannelPlaysOnAndMissingPidsLeaveNoStream)
{
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        m_live->RefuseZaps(2);
        tagCHANNELSWITCH request = Request(kSD, "Kanal Zwei", app.m_strTVBouquetID);
        EXPECT_EQ(live->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 0, reinterpret_cast<LPARAM>(&request)), 0);
        EXPECT_EQ(m_live->Zaps().size(), 2u);
        // Both tries refused: the channel the receiver still shows plays on.
        EXPECT_TRUE(live->IsStreaming());
        EXPECT_NE(live->GetGrabber(), nullptr);
        EXPECT_EQ(app.m_nMiniTVActivity, 1);
        EXPECT_EQ(app.m_strTVChannelID, W(kHD));
        EXPECT_TRUE(app.IsMiniTVOpen());

        m_live->HidePids(true);
        EXPECT_EQ(live->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 0, reinterpret_cast<LPARAM>(&request)), 0);
        EXPECT_FALSE(live->IsStreaming());
        EXPECT_EQ(app.m_nMiniTVActivity, 2);
        m_live->HidePids(false);
    });
}

// Opening on a receiver that reports no PIDs: the window stays open without a stream.
TEST_F(LiveStreamingTest, OpenWithoutPidsKeepsWindowWithoutStream)
{
    m_live->HidePids(true);
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        EXPECT_TRUE(app.IsMiniTVOpen());
        EXPECT_FALSE(live->IsStreaming());
        EXPECT_NE(app.m_nMiniTVActivity, 1);
    });
}

// Item 4 as a plug-in sends it: 0 stops the open window's stream, 1 starts it again; with no
// window 1 opens one, streaming. Item 5 closes it.
TEST_F(LiveStreamingTest, LiveTVItemStopsStartsAndOpensTheWindow)
{
    RunLive([&](CQanvisApp& app) {
        const HWND hFrame = app.m_pMainWnd->GetSafeHwnd();
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        EXPECT_EQ(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_LIVE_TV, 0, nullptr, TRUE), 1);
        EXPECT_FALSE(live->IsStreaming());
        EXPECT_EQ(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_LIVE_TV, 1, nullptr, TRUE), 1);
        EXPECT_TRUE(live->IsStreaming());
        EXPECT_EQ(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_LIVE_TV_WAIT_CURSOR, 1, nullptr, TRUE), 1);
        EXPECT_EQ(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_LIVE_TV_WAIT_CURSOR, 0, nullptr, TRUE), 1);
        EXPECT_EQ(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_CLOSE_LIVE_TV, 0, nullptr, TRUE), 1);
        ASSERT_TRUE(GuiPumpUntil([&] { return !app.IsMiniTVOpen(); }));
        EXPECT_EQ(CCoreTools::MessageDisplayIten(hFrame, DISPLAY_ITEM_LIVE_TV, 1, nullptr, TRUE), 1);
        ASSERT_TRUE(app.IsMiniTVOpen());
        EXPECT_TRUE(app.GetMiniTV()->IsStreaming());
    });
}

// A radio channel: sound alone, one PID. It starts, black, with sound.
TEST_F(LiveStreamingTest, RadioStartsWithOneAudioPid)
{
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        live->StopStreaming();
        // What display item 4 does for a radio channel: the receiver and the stored mode are radio.
        tagCHANNELSWITCH request = Request(kRadio, "Musik Eins", app.m_strRadioBouquetID);
        CNHttpReader::ResetPIDCache();
        ASSERT_TRUE(app.MakeReader(2000, 2000)->SetReceiverMode(DisplayModeRadio));
        app.m_ReceiverSettings.SetReceiverMode(DisplayModeRadio);
        app.m_strRadioChannelID = W(kRadio);
        ASSERT_EQ(live->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 1, reinterpret_cast<LPARAM>(&request)), 1);
        EXPECT_TRUE(live->IsStreaming());
        ASSERT_EQ(live->GetGrabList().GetSize(), 1);
        EXPECT_EQ(CString(live->GetGrabList().GetAt(0)->GetPID()), CString(u"768"));  // 0x300
        const int64_t atStart = m_sink.Frames();
        EXPECT_TRUE(GuiPumpUntil([&] { return m_sink.Frames() >= atStart + 24000; }));
        SaveScreenshot(live->GetWidget(), "live_window_radio");
        app.MakeReader(2000, 2000)->SetReceiverMode(DisplayModeTV);
        app.m_ReceiverSettings.SetReceiverMode(DisplayModeTV);
    });
}

// A close that arrives while the start pumps inside a receiver call waits for the start to return,
// and the command is disabled meanwhile; then the window closes and forgets itself.
TEST_F(LiveWindowTest, CloseDuringPumpingStartWaitsForIt)
{
    RunLive([&](CQanvisApp& app) {
        m_sim.SetFault({ReceiverSim::FaultKind::Delay, "/web/getcurrent", 1, 600});
        BOOL killed = FALSE, closing = FALSE;
        RecordingCmdUI gate;
        QTimer::singleShot(150, [&] {
            killed = app.KillMiniTV();
            closing = app.IsMiniTVClosing();
            app.OnUpdateToggleMiniTV(&gate);
        });
        app.OnToggleMiniTV();
        EXPECT_TRUE(killed);
        EXPECT_TRUE(closing);
        EXPECT_EQ(gate.enabled, 0);
        EXPECT_TRUE(GuiPumpUntil([&] { return app.GetMiniTV() == nullptr && !app.IsMiniTVOpen(); }));
        EXPECT_FALSE(app.m_sigGrabbing.IsSet());
    });
}

// Closing in full screen stores the mode the window had before; full screen covers the window's
// monitor with the picture's aspect, and leaving restores the window exactly.
TEST_F(LiveWindowTest, FullScreenRestoresAndCloseStoresEarlierMode)
{
    RunLive([&](CQanvisApp& app) {
        app.m_nLiveWindowDisplayMode = DISPLAY_MODE_SMALL;
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        tagCHANNELSWITCH request = Request(kSD, "Kanal Zwei", app.m_strTVBouquetID);  // 4:3
        ASSERT_EQ(live->SendMessage(CNuvMiniTV::ChannelChangedMessage(), 1, reinterpret_cast<LPARAM>(&request)), 1);
        RECT before;
        live->GetWindowRect(&before);
        const DWORD style = live->GetStyle();
        live->ToggleFullScreen();
        EXPECT_TRUE(live->IsFullScreen());
        EXPECT_EQ(live->GetVideoDisplay()->m_nDisplayMode, DISPLAY_MODE_FULLSCREEN);
        const QRect screen = live->GetWidget()->screen()->geometry();
        EXPECT_EQ(live->GetWidget()->geometry(), screen);
        RECT expected;
        const RECT monitor{0, 0, screen.width(), screen.height()};
        CNuvVideoDisplay::FitAspectRect(&expected, &monitor, 720, 576, 4, 3);
        EXPECT_EQ(live->GetVideoDisplay()->GetWidget()->geometry(),
                  QRect(expected.left, expected.top, expected.right - expected.left, expected.bottom - expected.top));
        if (screen.size() == QSize(1920, 1080))
            EXPECT_EQ(live->GetVideoDisplay()->GetWidget()->geometry(), QRect(240, 0, 1440, 1080));
        SaveScreenshot(live->GetWidget(), "live_window_fullscreen");
        // Black beside the picture, not what the screen held before.
        const QImage shot = live->GetWidget()->grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        const QPoint bar = expected.left > 0 ? QPoint(2, screen.height() / 2) : QPoint(screen.width() / 2, 2);
        const QPoint other = expected.left > 0 ? QPoint(screen.width() - 3, screen.height() / 2)
                                               : QPoint(screen.width() / 2, screen.height() - 3);
        EXPECT_EQ(shot.pixelColor(bar * dpr), QColor(Qt::black));
        EXPECT_EQ(shot.pixelColor(other * dpr), QColor(Qt::black));
        live->ToggleFullScreen();
        RECT after;
        live->GetWindowRect(&after);
        EXPECT_FALSE(live->IsFullScreen());
        EXPECT_EQ(QRect(after.left, after.top, after.right - after.left, after.bottom - after.top),
                  QRect(before.left, before.top, before.right - before.left, before.bottom - before.top));
        EXPECT_EQ(live->GetStyle(), style);
        EXPECT_EQ(live->GetVideoDisplay()->m_nDisplayMode, DISPLAY_MODE_SMALL);

        live->ToggleFullScreen();
        app.KillMiniTV();
        EXPECT_EQ(app.m_nLiveWindowDisplayMode, DISPLAY_MODE_SMALL);
    });
}

// The quit with the live window open closes it through its own close: its place, its size and
// its display mode are what the next start reads.
TEST_F(LiveWindowTest, QuitWithTheWindowOpenKeepsItsPlaceAndMode)
{
    RECT window{}, client{};
    QTimer poll;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const std::vector<CString> trace = app.GetStepTrace();
            if (trace.empty() || trace.back() != CString(u"started")) return;
            poll.stop();
            app.m_nLiveWindowDisplayMode = DISPLAY_MODE_SMALL;
            CNuvMiniTV* live = Open(app);
            ASSERT_NE(live, nullptr);
            RECT at;
            live->GetWindowRect(&at);
            live->MoveWindow(140, 90, at.right - at.left, at.bottom - at.top);
            // The user picks another size in the open window: the close stores that one.
            live->SendMessage(WM_COMMAND, LiveTV::ID_MODE_LARGE, 0);
            ASSERT_EQ(live->GetVideoDisplay()->m_nDisplayMode, DISPLAY_MODE_LARGE);
            live->GetWindowRect(&window);
            live->GetClientRect(&client);
            // The user quits; nothing closed the window before.
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
        poll.start(20);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(std::find(r.steps.begin(), r.steps.end(), "live window closed"), r.steps.end());
    CQanvisApp next;
    AppProfile::SetRegistryKey(W(kLiveKey));
    ASSERT_TRUE(next.LoadSettings());
    EXPECT_EQ(next.m_ptLiveWindow, CPoint(window.left, window.top));
    EXPECT_EQ(next.m_ptLiveWindow, CPoint(140, 90));
    EXPECT_EQ(next.m_szLiveWindow, CSize(client.right - client.left, client.bottom - client.top));
    EXPECT_EQ(next.m_nLiveWindowDisplayMode, DISPLAY_MODE_LARGE);
}

// Planned as a user plans from the guide: in the recording manager's view the user picks the
// channel, then its next programme in the guide list, and adds it to the recording list. Nothing
// else is done: at the programme's time the recording runs on that channel, writes a file that
// ffprobe reads, and ends with the programme.
TEST_F(LiveStreamingTest, APlanFromTheGuideRecordsAtItsTimeAndEnds)
{
    LinkBuildPlugins(m_plugins, m_dir.path());
    const std::string video = m_dir.path() + "/video";
    std::filesystem::create_directories(video);
    // The receiver's clock is the PC's; its guide has one programme on every channel, 40 s long,
    // starting 100 s from now.
    const std::time_t start = std::time(nullptr) + 100;
    const std::string guide =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2eventlist><e2event><e2eventid>40001</e2eventid>"
        "<e2eventstart>" +
        std::to_string(start) +
        "</e2eventstart><e2eventduration>40</e2eventduration>"
        "<e2eventcurrenttime>" +
        std::to_string(start - 100) +
        "</e2eventcurrenttime>"
        "<e2eventtitle>Kurzfilm</e2eventtitle><e2eventdescription></e2eventdescription>"
        "<e2eventdescriptionextended></e2eventdescriptionextended><e2eventservicereference>" +
        std::string(kSD) +
        "</e2eventservicereference><e2eventservicename>Kanal Zwei</e2eventservicename></e2event></e2eventlist>\n";
    m_sim.SetHandler([this, guide](const std::string& target) -> std::optional<ReceiverSim::Reply> {
        if (target == "/web/currenttime") {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            char text[16];
            std::strftime(text, sizeof text, "%H:%M:%S", &local);
            return ReceiverSim::Reply{200, "text/xml; charset=UTF-8",
                                      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2currenttime>") +
                                          text + "</e2currenttime>\n"};
        }
        if (target.rfind("/web/epgservice", 0) == 0) return ReceiverSim::Reply{200, "text/xml; charset=UTF-8", guide};
        return m_live->Answer(target);
    });
    m_runGuardMs = 300000;
    const auto pumpUntil = [](auto done, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            AfxPumpMessages(20);
        }
        return true;
    };
    // The panel's lists as the user sees them: the channels, the guide of the chosen channel and
    // the recording list (told apart by what they show).
    const auto shownLists = [] {
        std::vector<QListWidget*> out;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* l = qobject_cast<QListWidget*>(w); l && l->isVisible()) out.push_back(l);
        return out;
    };
    const auto row = [](QListWidget* l, const QString& text) {
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->text().contains(text)) return l->item(i);
        return static_cast<QListWidgetItem*>(nullptr);
    };
    const auto click = [](QListWidget* l, QListWidgetItem* item) {
        l->scrollToItem(item);
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(item).center());
    };
    QListWidget *channels = nullptr, *guideList = nullptr;
    bool planned = false, started = false, ended = false;
    QTimer poll;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const std::vector<CString> trace = app.GetStepTrace();
            if (trace.empty() || trace.back() != CString(u"started")) return;
            poll.stop();
            app.m_StreamSettings.m_strVideoDirectory = CString(TextConv::FromUtf8(video).c_str());
            app.NotifyPluginsBaseParam();
            // The recording manager's view is the first one with a receiver; the user picks the
            // channel, then the programme, then "Add EPG to recording list".
            const auto lists = [&] {
                std::string seen;
                for (QListWidget* l : shownLists()) {
                    seen += "list:";
                    for (int i = 0; i < l->count() && i < 8; ++i) seen += " [" + l->item(i)->text().toStdString() + "]";
                    seen += "\n";
                }
                return seen;
            };
            const bool channel = pumpUntil(
                [&] {
                    for (QListWidget* l : shownLists())
                        if (QListWidgetItem* item = row(l, QStringLiteral("Kanal Zwei"))) {
                            channels = l;
                            click(l, item);
                            return true;
                        }
                    return false;
                },
                60);
            EXPECT_TRUE(channel) << lists();
            // The guide list shows the chosen channel's programmes once the receiver answered.
            const bool event = channel && pumpUntil(
                                              [&] {
                                                  for (QListWidget* l : shownLists())
                                                      if (QListWidgetItem* item = row(l, QStringLiteral("Kurzfilm"));
                                                          item && l != channels) {
                                                          guideList = l;
                                                          click(l, item);
                                                          return l->currentItem() == item;
                                                      }
                                                  return false;
                                              },
                                              60);
            EXPECT_TRUE(event) << lists();
            if (event) app.m_pMainWnd->SendMessage(WM_COMMAND, 4043, 0);
            planned = event && pumpUntil(
                                   [&] {
                                       // The recording list draws its entries itself: one row.
                                       for (QListWidget* l : shownLists())
                                           if (l != channels && l != guideList && l->count() == 1) return true;
                                       return false;
                                   },
                                   30);
            EXPECT_TRUE(planned) << lists();
            SaveScreenshot(app.m_pMainWnd->GetWidget(), "guide_plan_added");
            started = pumpUntil([&] { return app.m_bRecording != FALSE; }, 180);
            if (started) ended = pumpUntil([&] { return app.m_bRecording == FALSE; }, 120);
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
        poll.start(50);
    });
    ASSERT_TRUE(r.during);
    EXPECT_TRUE(planned);
    EXPECT_TRUE(started);
    EXPECT_TRUE(ended);
    // The receiver was switched to the planned channel, and the file holds its picture and sound.
    const std::vector<std::string> zaps = m_live->Zaps();
    EXPECT_NE(std::find(zaps.begin(), zaps.end(), kSD), zaps.end());
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(video))
        if (e.is_regular_file() && e.path().extension() != ".xml") files.push_back(e.path().string());
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) {
        FILE* p = ::popen(
            ("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + f + "' 2>/dev/null").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string codecs;
        char buf[256];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) codecs.append(buf, n);
        ::pclose(p);
        EXPECT_NE(codecs.find("mpeg2video"), std::string::npos) << f << ": " << codecs;
        // The sound track the recording defaults choose: one of the channel's two.
        EXPECT_TRUE(codecs.find("mp2") != std::string::npos || codecs.find("ac3") != std::string::npos)
            << f << ": " << codecs;
    }
}

// Sizing keeps the picture's aspect: a left edge pulled to 120 pixels gives the size for 200, a
// bottom edge pulled to 30 the size for 50.
TEST_F(LiveWindowTest, SizingEdgesKeepAspectAndMinimum)
{
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());  // 1280x720, 16:9
        RECT r{10, 20, 130, 200};
        live->SendMessage(WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&r));
        RECT picture;
        const RECT wide = CNuvMiniTV::LayoutFor(live->GetStyle(), -1, 200, 16.0 / 9.0, &picture);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.right - r.left, wide.right);
        EXPECT_EQ(r.bottom - r.top, wide.bottom);
        r = RECT{0, 0, 400, 30};
        live->SendMessage(WM_SIZING, WMSZ_BOTTOM, reinterpret_cast<LPARAM>(&r));
        const RECT low = CNuvMiniTV::LayoutFor(live->GetStyle(), 50, -1, 16.0 / 9.0, &picture);
        EXPECT_EQ(r.bottom, low.bottom);
        EXPECT_EQ(r.right, low.right);
    });
}

// The picture drags the window (a click that does not move leaves it; full screen starts no drag),
// and the sleep timer with action 0 closes it, which stores where it was.
TEST_F(LiveWindowTest, DragByPictureAndSleepTimerClose)
{
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        RECT before;
        live->GetWindowRect(&before);
        live->SendMessage(WM_LBUTTONDOWN, 1, MAKELONG(20, 20));
        ASSERT_TRUE(live->IsDragging());
        const QPoint at = live->GetWidget()->mapToGlobal(QPoint(20, 20));
        live->DragTo(at);
        RECT still;
        live->GetWindowRect(&still);
        EXPECT_EQ(still.left, before.left);
        EXPECT_EQ(still.top, before.top);
        live->DragTo(at + QPoint(30, 15));
        RECT moved;
        live->GetWindowRect(&moved);
        EXPECT_EQ(moved.left, before.left + 30);
        EXPECT_EQ(moved.top, before.top + 15);
        EXPECT_EQ(moved.right - moved.left, before.right - before.left);
        live->SendMessage(WM_LBUTTONUP, 0, MAKELONG(50, 35));
        EXPECT_FALSE(live->IsDragging());

        live->ToggleFullScreen();
        live->SendMessage(WM_LBUTTONDOWN, 1, MAKELONG(20, 20));
        EXPECT_FALSE(live->IsDragging());
        live->SendMessage(WM_LBUTTONUP, 0, MAKELONG(20, 20));
        live->ToggleFullScreen();

        live->SendMessage(CNuvMiniTV::SleepTimerMessage(), 0, 30);
        EXPECT_EQ(live->GetSleepAction(), 0);
        live->SendMessage(WM_TIMER, MINITV_SLEEP_TIMER, 0);
        EXPECT_TRUE(GuiPumpUntil([&] { return !app.IsMiniTVOpen() && app.GetMiniTV() == nullptr; }));
        EXPECT_EQ(app.m_ptLiveWindow, CPoint(moved.left, moved.top));
        EXPECT_EQ(app.m_nMiniTVActivity, 2);
    });
}

// A window never placed opens wholly inside the work area at its bottom right, off the main
// window's menu. Display mode 5 gives it a sizing border: pulling the border with the mouse sizes
// the window through WM_SIZING (aspect kept, at least 200 wide or 50 high), the picture fills the
// client inside the border, and the close stores that size, which the next opening shows again.
TEST_F(LiveWindowTest, NewWindowPlacedOnScreenAndUserModeBorderSizesIt)
{
    RunLive([&](CQanvisApp& app) {
        app.m_ptLiveWindow = CPoint(0, 0);
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());  // 1280x720, 16:9
        QWidget* w = live->GetWidget();
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(work.contains(w->frameGeometry()));
        EXPECT_EQ(w->frameGeometry().bottomRight(), work.bottomRight() - QPoint(16, 16));

        live->SendMessage(WM_COMMAND, LiveTV::ID_MODE_USER, 0);
        ASSERT_TRUE(live->HasSizingBorder());
        const int f = CNuvVideoDisplay::LiveFrameWidth();
        QWidget* v = live->GetVideoDisplay()->GetWidget();
        auto pictureFillsTheClient = [&] {
            EXPECT_EQ(v->geometry(), QRect(f, f, w->width() - 2 * f, w->height() - 2 * f));
            const RECT pic = live->GetVideoDisplay()->GetPictureRect();
            EXPECT_EQ(pic.right - pic.left, v->width());
            EXPECT_EQ(pic.bottom - pic.top, v->height());
        };
        pictureFillsTheClient();

        const QSize s = w->size();
        struct Hit {
            QPoint at;
            UINT edge;
        } hits[] = {
            {{s.width() / 2, 1}, WMSZ_TOP},
            {{s.width() / 2, s.height() - 1}, WMSZ_BOTTOM},
            {{1, s.height() / 2}, WMSZ_LEFT},
            {{s.width() - 1, s.height() / 2}, WMSZ_RIGHT},
            {{1, 1}, WMSZ_TOPLEFT},
            {{s.width() - 1, s.height() - 1}, WMSZ_BOTTOMRIGHT},
            {{s.width() / 2, s.height() / 2}, 0},
            {{f + 1, s.height() / 2}, 0},
        };
        for (const Hit& h : hits)
            EXPECT_EQ(live->SizingEdgeAt(CPoint(h.at.x(), h.at.y())), h.edge) << h.at.x() << "," << h.at.y();

        // Pulled with the mouse. The sizing rectangle keeps its left and top (a left edge pulled in
        // moves the left), and the layout comes from its width (side edges) or height.
        struct Pull {
            const char* what;
            UINT edge;
            int by;       // how far the edge is pulled, right or down positive
            bool height;  // height-driven
            int minimum;  // the layout's own lower bound for the dimension
        } pulls[] = {
            {"bottom edge up to the minimum height", WMSZ_BOTTOM, -2000, true, 50},
            {"right edge out", WMSZ_RIGHT, 120, false, 200},
            {"left edge in", WMSZ_LEFT, 40, false, 200},
            {"right edge in to the minimum width", WMSZ_RIGHT, -2000, false, 200},
        };
        for (const Pull& p : pulls) {
            SCOPED_TRACE(p.what);
            RECT before;
            live->GetWindowRect(&before);
            const int cw = w->width(), ch = w->height();
            const QPoint from = p.edge == WMSZ_RIGHT  ? QPoint(cw - 2, ch / 2)
                                : p.edge == WMSZ_LEFT ? QPoint(1, ch / 2)
                                                      : QPoint(cw / 2, ch - 2);
            const QPoint by = p.height ? QPoint(0, p.by) : QPoint(p.by, 0);
            ASSERT_EQ(live->SizingEdgeAt(CPoint(from.x(), from.y())), p.edge);
            QTest::mousePress(w, Qt::LeftButton, {}, from);
            ASSERT_TRUE(live->IsSizing());
            {
                // The move with the button held, as the window system delivers it.
                const QPoint to = from + by;
                QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(w, &move);
            }
            QTest::mouseRelease(w, Qt::LeftButton, {}, from + by);
            EXPECT_FALSE(live->IsSizing());
            EXPECT_FALSE(live->IsDragging());
            const int pulled = p.height ? std::max(ch + p.by, p.minimum)
                                        : std::max(cw + (p.edge == WMSZ_LEFT ? -p.by : p.by), p.minimum);
            RECT picture;
            const RECT want = p.height
                                  ? CNuvMiniTV::LayoutFor(live->GetStyle(), pulled, -1, 16.0 / 9.0, &picture, 0, 0)
                                  : CNuvMiniTV::LayoutFor(live->GetStyle(), -1, pulled, 16.0 / 9.0, &picture, 0, 0);
            EXPECT_EQ(w->width(), want.right);
            EXPECT_EQ(w->height(), want.bottom);
            RECT now;
            live->GetWindowRect(&now);
            EXPECT_EQ(now.left, before.left + (p.edge == WMSZ_LEFT ? p.by : 0));
            EXPECT_EQ(now.top, before.top);
            pictureFillsTheClient();
            EXPECT_EQ(v->size(), QSize(picture.right, picture.bottom));
        }

        // Closed and opened again: the same picture in the same place.
        // (The stored width may lose a pixel or two: mode 5 lays the picture out by its height.)
        const QSize picture = v->size();
        const QPoint at = w->frameGeometry().topLeft();
        app.KillMiniTV();
        ASSERT_TRUE(GuiPumpUntil([&] { return !app.IsMiniTVOpen(); }));
        EXPECT_EQ(app.m_szLiveWindow.cy, picture.height());
        EXPECT_NEAR(app.m_szLiveWindow.cx, picture.width(), 2);
        EXPECT_EQ(app.m_nLiveWindowDisplayMode, DISPLAY_MODE_USER);
        const QSize stored(app.m_szLiveWindow.cx, app.m_szLiveWindow.cy);
        live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        EXPECT_EQ(live->GetVideoDisplay()->GetWidget()->height(), stored.height());
        EXPECT_NEAR(live->GetVideoDisplay()->GetWidget()->width(), stored.width(), 2);
        EXPECT_EQ(live->GetWidget()->frameGeometry().topLeft(), at);
    });
}

// The caption (427) is the window manager's title bar: the flags ask for it, and the client
// keeps exactly the picture (no band where a caption would have been subtracted).
TEST_F(LiveWindowTest, CaptionIsATitleBarAndLeavesNoBand)
{
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        QWidget* w = live->GetWidget();
        for (const bool user : {false, true}) {
            SCOPED_TRACE(user ? "user-defined" : "normal");
            live->SendMessage(WM_COMMAND, user ? LiveTV::ID_MODE_USER : LiveTV::ID_MODE_NORMAL, 0);
            const int f = user ? CNuvVideoDisplay::LiveFrameWidth() : 0;
            for (const bool caption : {true, false}) {
                SCOPED_TRACE(caption ? "caption on" : "caption off");
                live->SendMessage(WM_COMMAND, LiveTV::ID_CAPTION, 0);
                // New window flags hide and show the window: on screen again, the window manager
                // has given its answer.
                EXPECT_TRUE(GuiPumpUntil([&] { return LiveTVTestOnScreen(live); }));
                EXPECT_EQ((live->GetStyle() & WS_CAPTION) == WS_CAPTION, caption);
                EXPECT_EQ((w->windowFlags() & Qt::FramelessWindowHint) == 0, caption);
                EXPECT_EQ((w->windowFlags() & Qt::WindowTitleHint) != 0, caption);
                EXPECT_TRUE(w->isVisible());
                const RECT pic = live->GetVideoDisplay()->GetPictureRect();
                EXPECT_EQ(w->height(), (pic.bottom - pic.top) + 2 * f);
                EXPECT_EQ(w->width(), (pic.right - pic.left) + 2 * f);
                if (LiveTVTestRealKeys())
                    EXPECT_EQ(LiveTVTestServerSize(w), w->size()) << "the display server has another size";
            }
        }
    });
}

// The channel choice (406) opens at the mouse but wholly on the screen, takes the keyboard, and
// stays open through the zap with the chosen channel marked, ready for the next one; the status
// texts of the switch (desktop alerts while the main window is behind) leave it the open popup.
TEST_F(LiveWindowTest, ChannelChoiceOnScreenTakesKeysAndStaysOpenForTheNextZap)
{
    RunLive([&](CQanvisApp& app) {
        app.m_ReceiverSettings.SetEPGWhileMiniTV(TRUE);
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        // The status texts of the start come as desktop alerts while the main window is behind;
        // one that is still up counts as the open popup and would refuse the command.
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QCursor::setPos(work.right() - 2, work.bottom() - 2);
        live->SendMessage(WM_COMMAND, LiveTV::ID_ZAPTO, 0);
        CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
        ASSERT_NE(popup, nullptr);
        auto* dlg = dynamic_cast<CDlgChooseChannel*>(popup->GetPopupDlg());
        ASSERT_NE(dlg, nullptr);
        EXPECT_TRUE(work.contains(popup->GetWidget()->geometry()));
        EXPECT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == popup->GetWidget(); }));
        CBouquet* bouquet = app.m_TVBouquets.FindBouquet(app.m_strTVBouquetID);
        ASSERT_NE(bouquet, nullptr);
        int index = -1;
        for (int i = 0; i < bouquet->GetChannels()->GetCount(); ++i)
            if (CString(bouquet->GetChannels()->GetAt(i)->GetID()) == W(kSD)) index = i;
        ASSERT_GE(index, 0);
        const HWND hPopup = popup->m_hWnd;
        QWidget* list = dlg->m_listChannels.GetWidget();
        for (const char* id : {kSD, kSD2}) {
            SCOPED_TRACE(id);
            int index = -1;
            for (int i = 0; i < bouquet->GetChannels()->GetCount(); ++i)
                if (CString(bouquet->GetChannels()->GetAt(i)->GetID()) == W(id)) index = i;
            ASSERT_GE(index, 0);
            // The first time the user goes to the list; after a zap the keyboard is back there
            // (the offscreen platform keeps no active window through the switch's alerts), on
            // the channel chosen, and Down goes on to the next one.
            if (id == kSD) dlg->m_listChannels.SetCurSel(index);
            if (id == kSD || !LiveTVTestRealKeys()) list->setFocus();
            if (LiveTVTestRealKeys()) EXPECT_EQ(QApplication::focusWidget(), list);
            if (id != kSD) QTest::keyClick(list, Qt::Key_Down);
            ASSERT_EQ(dlg->m_listChannels.GetSelectedItem(), bouquet->GetChannels()->GetAt(index));
            QTest::keyClick(list, Qt::Key_Return);
            ASSERT_TRUE(GuiPumpUntil([&] { return app.m_strTVChannelID == W(id) && !live->IsBusy(); }));
            ASSERT_TRUE(GuiPumpUntil([&] { return list->isEnabled(); })) << "the list stays disabled";
            if (LiveTVTestRealKeys())
                EXPECT_TRUE(GuiPumpUntil([&] { return QApplication::focusWidget() == list; }))
                    << "the keyboard left the list";
            EXPECT_TRUE(live->IsStreaming());
            CBCGPPopupWindow* open = CBGPopupWindow::GetActivePopupWindow();
            ASSERT_TRUE(open && open->m_hWnd == hPopup) << "the choice is not the open popup";
            EXPECT_TRUE(dlg->m_comboBouquets.GetWidget()->isEnabled());
            EXPECT_TRUE(bouquet->GetChannels()->GetAt(index)->IsMarked());
            EXPECT_EQ(dlg->m_listChannels.GetSelectedItem(), bouquet->GetChannels()->GetAt(index));
        }
        EXPECT_EQ(m_live->Zaps(), (std::vector<std::string>{kSD, kSD2}));
    });
}

// The keyboard is the user's: a popup that closes while the window already has the keyboard (the
// user gave it the keyboard meanwhile, as the task bar or Alt+Tab do) asks for nothing, so a
// click into the main window keeps the keyboard there. A popup that held the keyboard gives it back
// to the window even when a desktop alert takes the popup's place as it closes.
TEST_F(LiveWindowTest, KeyboardStaysWhereTheUserPutsItWhenAPopupCloses)
{
    if (!LiveTVTestRealKeys()) GTEST_SKIP() << "needs a window manager and xdotool";
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);  // a start-up alert
        QWidget* w = live->GetWidget();
        QWidget* main = app.m_pMainWnd->GetWidget();
        ASSERT_TRUE(main && main->isVisible());
        const QString liveId = QString::number(w->winId()), mainId = QString::number(main->winId());
        const auto openVolume = [&] {
            LiveTVTestPress("v", Qt::Key_V);
            return GuiPumpUntil([&] {
                CBCGPPopupWindow* p = CBGPopupWindow::GetActivePopupWindow();
                return p && QApplication::activeWindow() == p->GetWidget();
            });
        };
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(LiveTVTestXdotool({"windowactivate", "--sync", liveId}));
            ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == w; }));
            ASSERT_TRUE(openVolume()) << "the popup never had the keyboard";
            // The user gives the window the keyboard; then the popup closes.
            ASSERT_TRUE(LiveTVTestXdotool({"windowactivate", "--sync", liveId}));
            ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == w; }));
            CBGPopupWindow::GetActivePopupWindow()->PostMessage(WM_CLOSE);
            ASSERT_TRUE(GuiPumpUntil([&] { return CBGPopupWindow::GetActivePopupWindow() == nullptr; }));
            // A click into the main window: the empty right end of the ribbon's panels (the live
            // window never opens over the ribbon).
            QWidget* ribbon = app.GetMainFrame()->GetRibbonWnd()->GetWidget();
            const QPoint click = ribbon->mapToGlobal(QPoint(ribbon->width() - 12, ribbon->height() - 40));
            ASSERT_TRUE(
                LiveTVTestXdotool({"mousemove", "--sync", QString::number(click.x()), QString::number(click.y())}));
            ASSERT_TRUE(LiveTVTestXdotool({"click", "1"}));
            ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == main; }))
                << "the keyboard never stayed with the main window";
            // What the program does about that change (queued before the mark) is asked of the
            // window manager before the move below; once the move is seen, so is its answer.
            bool marked = false;
            QTimer::singleShot(0, [&] { marked = true; });
            ASSERT_TRUE(GuiPumpUntil([&] { return marked; }));
            const QPoint at = main->frameGeometry().topLeft();
            ASSERT_TRUE(
                LiveTVTestXdotool({"windowmove", "--sync", mainId, QString::number(40 + round % 2 * 20), "30"}));
            ASSERT_TRUE(GuiPumpUntil([&] { return main->frameGeometry().topLeft() != at; }));
            EXPECT_EQ(QApplication::activeWindow(), main) << "the keyboard was taken from the main window";
        }

        // A popup that holds the keyboard closes, and a desktop alert comes up as it goes.
        ASSERT_TRUE(LiveTVTestXdotool({"windowactivate", "--sync", liveId}));
        ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == w; }));
        ASSERT_TRUE(openVolume());
        CBCGPPopupWindow* volume = CBGPopupWindow::GetActivePopupWindow();
        // The alert the main window shows for a status text while it is not in front (made here
        // directly: the window manager may already have put the main window in front).
        QObject::connect(volume->GetWidget(), &QObject::destroyed, [&app] {
            CBGDesktopAlertWnd* alert = CBGDesktopAlertWnd::CreateObject();
            alert->m_nShowCaption = 1;
            alert->Create(app.m_pMainWnd, nullptr, u"Eine Meldung", nullptr, 0, 60000);
        });
        volume->PostMessage(WM_CLOSE);
        ASSERT_TRUE(GuiPumpUntil([&] {
            CBCGPPopupWindow* p = CBGPopupWindow::GetActivePopupWindow();
            return p && p->IsKindOf(RUNTIME_CLASS(CBGDesktopAlertWnd));
        })) << "no alert";
        EXPECT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == w; }));
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        EXPECT_EQ(QApplication::activeWindow(), w);
    });
}

// A popup closes and the window has the keyboard back; the user then moves to another program's
// window: that is the user's choice, which the window leaves alone.
TEST_F(LiveWindowTest, KeyboardStaysWithAnotherProgramTheUserMovesTo)
{
    if (!LiveTVTestRealKeys()) GTEST_SKIP() << "needs a window manager and xdotool";
    QProcess other;
    other.start(QStringLiteral("xmessage"),
                {QStringLiteral("-geometry"), QStringLiteral("+1250+780"), QStringLiteral("-title"),
                 QStringLiteral("Ein anderes Programm"), QStringLiteral("Ein anderes Programm")});
    ASSERT_TRUE(other.waitForStarted(60000));
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                             QStringLiteral("--name"), QStringLiteral("^Ein anderes Programm$")});
    ASSERT_TRUE(search.waitForFinished(60000));
    const QString otherId =
        QString::fromLatin1(search.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last();
    ASSERT_FALSE(otherId.isEmpty());
    RunLive([&](CQanvisApp& app) {
        LiveTVTestKeyboardWatch keyboard;
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);  // a start-up alert
        QWidget* w = live->GetWidget();
        QWidget* main = app.m_pMainWnd->GetWidget();
        ASSERT_TRUE(LiveTVTestXdotool({"windowactivate", "--sync", QString::number(w->winId())}));
        ASSERT_TRUE(keyboard.WaitUntilSettledOn(w, main));
        LiveTVTestPress("v", Qt::Key_V);
        ASSERT_TRUE(GuiPumpUntil([&] {
            CBCGPPopupWindow* p = CBGPopupWindow::GetActivePopupWindow();
            return p && QApplication::activeWindow() == p->GetWidget();
        })) << "the popup never had the keyboard";
        LiveTVTestPress("Escape", Qt::Key_Escape);
        ASSERT_TRUE(GuiPumpUntil([&] { return CBGPopupWindow::GetActivePopupWindow() == nullptr; }));
        ASSERT_TRUE(keyboard.WaitUntilSettledOn(w, main)) << "the keyboard did not come back to the window";
        // The user goes to the other program; the program sees its windows lose the keyboard.
        bool left = false;
        const QMetaObject::Connection seen =
            QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, [&](QWindow* now) { left = left || !now; });
        ASSERT_TRUE(LiveTVTestXdotool({"windowactivate", "--sync", otherId}));
        ASSERT_TRUE(GuiPumpUntil([&] { return left; }));
        QObject::disconnect(seen);
        // What the program does about that change (queued before the mark) is asked of the window
        // manager before the move below; once the move is seen, so is its answer.
        bool marked = false;
        QTimer::singleShot(0, [&] { marked = true; });
        ASSERT_TRUE(GuiPumpUntil([&] { return marked; }));
        const QPoint at = main->frameGeometry().topLeft();
        ASSERT_TRUE(LiveTVTestXdotool(
            {"windowmove", "--sync", QString::number(main->winId()), QString::number(at.x() == 40 ? 60 : 40), "30"}));
        ASSERT_TRUE(GuiPumpUntil([&] { return main->frameGeometry().topLeft() != at; }));
        EXPECT_EQ(QApplication::activeWindow(), nullptr) << "the window took the keyboard back";
        QProcess active;
        active.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        ASSERT_TRUE(active.waitForFinished(60000));
        EXPECT_EQ(QString::fromLatin1(active.readAllStandardOutput()).trimmed().toStdString(), otherId.toStdString());
    });
    other.kill();
    other.waitForFinished(60000);
}

// The keyboard stays with the window: after each of its popups closes (Esc, or its own close) the
// next key is the window's, and its context menu is driven by keys with the current display mode
// checked at every opening.
TEST_F(LiveWindowTest, KeyboardStaysWithTheWindowAfterPopupsAndInItsMenu)
{
    RunLive([&](CQanvisApp& app) {
        app.m_ReceiverSettings.SetEPGWhileMiniTV(TRUE);
        app.m_nLiveWindowDisplayMode = DISPLAY_MODE_SMALL;
        LiveTVTestKeyboardWatch keyboard;
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);  // a start-up alert
        QWidget* w = live->GetWidget();
        QWidget* main = app.m_pMainWnd->GetWidget();
        ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == w; }));
        // A key is typed once the display server has the keyboard with the window, and the window
        // manager is done with what came before (it may take the keyboard from a window that just
        // got it back; the window asks for it again).
        const auto settled = [&] { return !LiveTVTestRealKeys() || keyboard.WaitUntilSettledOn(w, main); };
        CNuvVideoDisplay* display = live->GetVideoDisplay();
        auto pressM = [&](const char* after) {
            const int muted = display->m_bMuted;
            LiveTVTestPress("m", Qt::Key_M);
            EXPECT_TRUE(GuiPumpUntil([&] { return display->m_bMuted != muted; })) << "M did nothing " << after;
        };
        struct Case {
            const char* what;
            const char* xkey;
            Qt::Key key;
            bool ownClose;
        } cases[] = {
            {"volume, Esc", "v", Qt::Key_V, false},
            {"channel choice, Esc", "z", Qt::Key_Z, false},
            {"volume, its own close", "v", Qt::Key_V, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(settled());
            LiveTVTestPress(c.xkey, c.key);
            ASSERT_TRUE(GuiPumpUntil([&] {
                CBCGPPopupWindow* p = CBGPopupWindow::GetActivePopupWindow();
                return p && QApplication::activeWindow() == p->GetWidget();
            })) << "the popup never had the keyboard";
            if (c.ownClose) CBGPopupWindow::GetActivePopupWindow()->PostMessage(WM_CLOSE);
            else LiveTVTestPress("Escape", Qt::Key_Escape);
            ASSERT_TRUE(GuiPumpUntil([&] { return CBGPopupWindow::GetActivePopupWindow() == nullptr; }));
            EXPECT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == w; }));
            ASSERT_TRUE(settled()) << "the keyboard did not come back to the window";
            pressM("after the popup closed");
        }

        // P (or Shift+F10) opens the menu: the first item highlighted, the current mode checked.
        // Down and Return take the next item (the mini size); the next opening checks that one.
        // (The offscreen platform shows no popup menu: this part needs the display server.)
        if (!LiveTVTestRealKeys()) return;
        struct Opening {
            UINT checked;
            bool choose;
            const char* xkey;
        } openings[] = {{LiveTV::ID_MODE_SMALL, false, "p"},
                        {LiveTV::ID_MODE_SMALL, true, "shift+F10"},
                        {LiveTV::ID_MODE_MINI, false, "shift+F10"}};
        for (const Opening& o : openings) {
            SCOPED_TRACE(o.xkey);
            SCOPED_TRACE(o.checked);
            ASSERT_TRUE(settled());
            LiveTVTestPress(o.xkey, Qt::Key_P);
            ASSERT_TRUE(GuiPumpUntil([&] { return LiveTVTestMenu() && LiveTVTestMenu()->isVisible(); }));
            QMenu* menu = LiveTVTestMenu();
            ASSERT_NE(LiveTVTestMenuAction(menu, o.checked), nullptr);
            EXPECT_TRUE(LiveTVTestMenuAction(menu, o.checked)->isChecked());
            for (UINT other :
                 {LiveTV::ID_MODE_MINI, LiveTV::ID_MODE_SMALL, LiveTV::ID_MODE_NORMAL, LiveTV::ID_MODE_LARGE})
                if (other != o.checked) EXPECT_FALSE(LiveTVTestMenuAction(menu, other)->isChecked()) << other;
            EXPECT_EQ(menu->activeAction(), LiveTVTestMenuAction(menu, LiveTV::ID_ALWAYS_ON_TOP));
            if (o.choose) {
                LiveTVTestPress("Down", Qt::Key_Down);
                EXPECT_TRUE(GuiPumpUntil(
                    [&] { return menu->activeAction() == LiveTVTestMenuAction(menu, LiveTV::ID_MODE_MINI); }));
                LiveTVTestPress("Return", Qt::Key_Return);
                EXPECT_TRUE(GuiPumpUntil([&] { return display->m_nDisplayMode == DISPLAY_MODE_MINI; }));
            } else {
                LiveTVTestPress("Escape", Qt::Key_Escape);
            }
            ASSERT_TRUE(GuiPumpUntil([&] { return CBGPopupMenu::GetActivePopupMenu() == nullptr; }));
            EXPECT_TRUE(app.IsMiniTVOpen()) << "the menu's key reached the window";
        }
        ASSERT_TRUE(settled());
        pressM("after the menu");
    });
}

// Whether the release of a key has reached the program: its press, which comes first, has been
// handled by then.
class LiveTVTestReleaseSeen : public QObject {
public:
    explicit LiveTVTestReleaseSeen(Qt::Key key) : m_key(key) { qApp->installEventFilter(this); }
    ~LiveTVTestReleaseSeen() override { qApp->removeEventFilter(this); }
    bool Seen() const { return m_seen; }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::KeyRelease && o->isWidgetType() && static_cast<QKeyEvent*>(e)->key() == m_key)
            m_seen = true;
        return false;
    }

private:
    Qt::Key m_key;
    bool m_seen = false;
};

// The toolkit, told the keyboard left a window of the program, waits a moment for another of them
// to take it and then names none active, whatever the display server did meanwhile: so it goes
// when a popup the window manager never gave the keyboard closes over the window, the keyboard
// with the window all along. A key typed then (the display server sends it to the window) is the
// window's, M and the menu key alike, and the toolkit has the window active again, also after the
// menu that key opened.
TEST_F(LiveWindowTest, KeyboardStaysWithTheWindowWhenTheToolkitLosesTrackOfIt)
{
    if (!LiveTVTestRealKeys()) GTEST_SKIP() << "needs a window manager and xdotool";
    RunLive([&](CQanvisApp& app) {
        LiveTVTestKeyboardWatch keyboard;
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);  // a start-up alert
        QWidget* w = live->GetWidget();
        QWidget* main = app.m_pMainWnd->GetWidget();
        const QString id = QString::number(w->winId());
        ASSERT_TRUE(LiveTVTestXdotool({"windowactivate", "--sync", id}));
        CNuvVideoDisplay* display = live->GetVideoDisplay();
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        ASSERT_NE(c, nullptr);
        struct Case {
            const char* xkey;
            Qt::Key key;
        } cases[] = {{"m", Qt::Key_M}, {"p", Qt::Key_P}};
        for (const Case& k : cases) {
            SCOPED_TRACE(k.xkey);
            ASSERT_TRUE(keyboard.WaitUntilSettledOn(w, main));
            const int muted = display->m_bMuted;
            // The key is typed the moment the toolkit names no window active, and where the
            // display server has the keyboard then is noted.
            LiveTVTestReleaseSeen released(k.key);
            bool typed = false;
            QString serverFocus;
            const QMetaObject::Connection lost =
                QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, [&](QWindow* now) {
                    if (now || typed) return;
                    typed = true;
                    QProcess focus;
                    focus.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
                    if (focus.waitForFinished(60000))
                        serverFocus = QString::fromLatin1(focus.readAllStandardOutput()).trimmed();
                    LiveTVTestPress(k.xkey, k.key);
                });
            // The toolkit is told the keyboard left the window; the display server is not (an
            // event sent to the window's own client only).
            xcb_focus_out_event_t out{};
            out.response_type = XCB_FOCUS_OUT;
            out.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
            out.event = static_cast<xcb_window_t>(w->winId());
            out.mode = XCB_NOTIFY_MODE_NORMAL;
            char event[32] = {};
            std::memcpy(event, &out, sizeof out);
            xcb_send_event(c, 0, out.event, XCB_EVENT_MASK_NO_EVENT, event);
            xcb_flush(c);
            const bool seen = GuiPumpUntil([&] { return released.Seen(); });
            QObject::disconnect(lost);
            ASSERT_TRUE(seen) << "the key never reached the program";
            EXPECT_EQ(serverFocus.toStdString(), id.toStdString()) << "the display server had the keyboard elsewhere";
            if (k.key == Qt::Key_M) {
                EXPECT_NE(display->m_bMuted, muted) << "M did nothing";
            } else {
                QMenu* menu = LiveTVTestMenu();
                ASSERT_TRUE(menu && menu->isVisible()) << "the menu key did nothing";
                // With the menu open (the toolkit has its keyboard), the window asks for the
                // keyboard again, as it does for a while after one of its popups closed.
                ASSERT_TRUE(GuiPumpUntil([&] { return QGuiApplication::focusWindow() == menu->windowHandle(); }));
                live->TakeKeyboard();
                ASSERT_TRUE(GuiPumpUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }));
                LiveTVTestPress("Escape", Qt::Key_Escape);
                ASSERT_TRUE(GuiPumpUntil([&] { return CBGPopupMenu::GetActivePopupMenu() == nullptr; }));
            }
            EXPECT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == w; }))
                << "the toolkit never had the window active again";
        }
    });
}

namespace {

// The size the display server last reported for a window, as the window system tells it (the
// window manager's word, and its taking of the window's answer).
class LiveTVTestServerWatch : public QObject {
public:
    explicit LiveTVTestServerWatch(QWidget* w) : m_window(w->windowHandle())
    {
        if (m_window) m_window->installEventFilter(this);
    }
    ~LiveTVTestServerWatch() override
    {
        if (m_window) m_window->removeEventFilter(this);
    }
    QSize size;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize) {
            size = static_cast<QResizeEvent*>(e)->size();
            m_story.push_back(size);
            if (m_story.size() > 24) m_story.erase(m_story.begin());
        }
        return false;
    }
    // The last sizes the window system gave, oldest first: what a failed check of a drag is told.
    std::string Story() const
    {
        std::string text;
        for (const QSize& s : m_story)
            text += (text.empty() ? "" : " ") + std::to_string(s.width()) + "x" + std::to_string(s.height());
        return text;
    }

private:
    QPointer<QWindow> m_window;
    std::vector<QSize> m_story;
};

}  // namespace

// A size the window manager gives the window: another program's request, or the user's Alt + right
// drag along one axis or both. In the user-defined mode the picture is refitted by the axis that
// was pulled (by the width when both were), the stream's aspect kept and the window filled; a fixed
// mode answers with its own size.
TEST_F(LiveWindowTest, OutsideResizeRefitsThePicture)
{
    if (!LiveTVTestRealKeys()) GTEST_SKIP() << "needs a window manager and xdotool";
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());  // 1280x720, 16:9
        QWidget* w = live->GetWidget();
        QWidget* v = live->GetVideoDisplay()->GetWidget();
        const QString id = QString::number(w->winId());
        QWidget* main = app.m_pMainWnd->GetWidget();
        ASSERT_TRUE(main && main->isVisible());
        const QString mainId = QString::number(main->winId());
        LiveTVTestServerWatch server(w);
        struct Case {
            const char* what;
            UINT mode;
            bool drag;  // Alt + right button, else a request of another program
            int dw, dh;
        } cases[] = {
            {"user: wider", LiveTV::ID_MODE_USER, false, 160, 0},
            {"user: higher", LiveTV::ID_MODE_USER, false, 0, 90},
            {"user: both, smaller", LiveTV::ID_MODE_USER, false, -120, -30},
            {"user: narrower than allowed", LiveTV::ID_MODE_USER, false, -2000, 0},
            {"user: dragged to the right", LiveTV::ID_MODE_USER, true, 120, 0},
            {"user: dragged down", LiveTV::ID_MODE_USER, true, 0, 80},
            {"user: dragged back up", LiveTV::ID_MODE_USER, true, 0, -60},
            {"user: dragged along both", LiveTV::ID_MODE_USER, true, 80, 80},
            {"normal: wider", LiveTV::ID_MODE_NORMAL, false, 160, 0},
            {"normal: dragged to the right", LiveTV::ID_MODE_NORMAL, true, 120, 0},
            {"small: dragged down", LiveTV::ID_MODE_SMALL, true, 0, 80},
        };
        int shift = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            live->SendMessage(WM_COMMAND, c.mode, 0);
            ASSERT_TRUE(GuiPumpUntil([&] { return LiveTVTestOnScreen(live); }));
            // Room to pull: away from the screen's edges, which hold a pulled edge back.
            ASSERT_TRUE(LiveTVTestXdotool({"windowmove", "--sync", id, "200", "150"}));
            ASSERT_TRUE(GuiPumpUntil([&] { return w->frameGeometry().topLeft() == QPoint(200, 150); }));
            const QSize before = w->size();
            const QSize asked(std::max(1, before.width() + c.dw), std::max(1, before.height() + c.dh));
            const bool byHeight = c.dw == 0;
            RECT picture;
            RECT want = byHeight
                            ? CNuvMiniTV::LayoutFor(live->GetStyle(), asked.height(), -1, 16.0 / 9.0, &picture, 0, 0)
                            : CNuvMiniTV::LayoutFor(live->GetStyle(), -1, std::max(asked.width(), 200), 16.0 / 9.0,
                                                    &picture, 0, 0);
            if (c.mode != LiveTV::ID_MODE_USER) {
                want = RECT{0, 0, before.width(), before.height()};
                picture = RECT{0, 0, v->width(), v->height()};
            }
            if (c.drag) {
                // Pressed where the window manager takes the pull for the edge (or corner) asked.
                const QRect g = w->frameGeometry();
                const QPoint from(g.left() + (c.dw ? g.width() * 5 / 6 : g.width() / 2),
                                  g.top() + (c.dh > 0   ? g.height() * 5 / 6
                                             : c.dh < 0 ? g.height() * 5 / 6
                                                        : g.height() / 2));
                ASSERT_TRUE(
                    LiveTVTestXdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())}));
                ASSERT_TRUE(LiveTVTestXdotool({"keydown", "alt", "mousedown", "3"}));
                for (int step = 1; step <= 4; ++step)
                    ASSERT_TRUE(LiveTVTestXdotool({"mousemove", QString::number(from.x() + c.dw * step / 4),
                                                   QString::number(from.y() + c.dh * step / 4)}));
                ASSERT_TRUE(LiveTVTestXdotool({"mouseup", "3", "keyup", "alt"}));
            } else {
                ASSERT_TRUE(LiveTVTestXdotool(
                    {"windowsize", id, QString::number(asked.width()), QString::number(asked.height())}));
            }
            // A move of the main window the window manager makes after the resize: once it is
            // seen, so is the resize. (Not this window: its answer to the resize names its place.)
            ++shift;
            const QPoint mainAt = main->frameGeometry().topLeft();
            ASSERT_TRUE(
                LiveTVTestXdotool({"windowmove", "--sync", mainId, QString::number(40 + shift % 2 * 20), "30"}));
            ASSERT_TRUE(GuiPumpUntil([&] { return main->frameGeometry().topLeft() != mainAt; }));
            // The window's answer is its own at once; the display server has it once the window
            // manager has taken it.
            EXPECT_TRUE(GuiPumpUntil([&] {
                return w->size() == QSize(want.right, want.bottom) &&
                       v->size() == QSize(picture.right, picture.bottom) && server.size == w->size();
            })) << "window "
                << w->width() << "x" << w->height() << ", picture " << v->width() << "x" << v->height() << ", wanted "
                << want.right << "x" << want.bottom << "; the window system's last sizes: " << server.Story();
            const RECT pic = live->GetVideoDisplay()->GetPictureRect();
            EXPECT_EQ(QSize(pic.right - pic.left, pic.bottom - pic.top), v->size());
            EXPECT_EQ(LiveTVTestServerSize(w), w->size());
        }

        // Once the window manager has handled all that came before (it answers a move of the main
        // window only after those), so has the window its answer.
        const auto settled = [&] {
            ++shift;
            const QPoint mainAt = main->frameGeometry().topLeft();
            return LiveTVTestXdotool({"windowmove", "--sync", mainId, QString::number(40 + shift % 2 * 20), "30"}) &&
                   GuiPumpUntil([&] { return main->frameGeometry().topLeft() != mainAt; });
        };
        // Full screen: a move by the window manager (the user's Alt+drag) is answered as a size
        // is, the window back over its whole monitor and the picture whole on it.
        {
            SCOPED_TRACE("full screen: moved");
            live->ToggleFullScreen();
            ASSERT_TRUE(live->IsFullScreen());
            const QRect screen = w->screen()->geometry();
            ASSERT_TRUE(GuiPumpUntil([&] { return w->geometry() == screen; }));
            const QRect picture = v->geometry();
            ASSERT_TRUE(LiveTVTestXdotool({"windowmove", "--sync", id, "300", "200"}));
            ASSERT_TRUE(settled());
            EXPECT_TRUE(GuiPumpUntil([&] { return w->geometry() == screen && w->frameGeometry() == screen; }))
                << "window at " << w->frameGeometry().x() << "," << w->frameGeometry().y();
            EXPECT_EQ(v->geometry(), picture);
            live->ToggleFullScreen();
            EXPECT_FALSE(live->IsFullScreen());
        }
    });
}

namespace {

// Runs a function once, just before the next call queued to a widget is delivered (the program's
// answer to a size is such a call): what the window system does meanwhile comes between the size
// and its answer.
class LiveTVTestBeforeQueuedCall : public QObject {
public:
    LiveTVTestBeforeQueuedCall(QWidget* w, std::function<void()> f) : m_widget(w), m_f(std::move(f))
    {
        qApp->installEventFilter(this);
    }
    ~LiveTVTestBeforeQueuedCall() override { qApp->removeEventFilter(this); }
    bool Ran() const { return m_ran; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!m_ran && o == m_widget && e->type() == QEvent::MetaCall) {
            m_ran = true;
            qApp->removeEventFilter(this);
            m_f();
        }
        return false;
    }

private:
    QWidget* m_widget;
    std::function<void()> m_f;
    bool m_ran = false;
};

// Waits until the window manager has handled all that came before: it answers a move of the main
// window only after those (each wait moves it to the other of two places).
class LiveTVTestWmBarrier {
public:
    explicit LiveTVTestWmBarrier(QWidget* main) : m_main(main), m_id(QString::number(main->winId())) {}
    bool operator()()
    {
        ++m_shift;
        const QPoint at = m_main->frameGeometry().topLeft();
        return LiveTVTestXdotool({"windowmove", "--sync", m_id, QString::number(40 + m_shift % 2 * 20), "30"}) &&
               GuiPumpUntil([&] { return m_main->frameGeometry().topLeft() != at; });
    }

private:
    QWidget* m_main;
    QString m_id;
    int m_shift = 0;
};

// The check mark and the state the window's menu gives a command.
struct LiveTVTestMenuItem {
    int checked, enabled;
};
LiveTVTestMenuItem LiveTVTestMenuState(CNuvMiniTV* live, UINT id)
{
    RecordingCmdUI ui;
    ui.m_nID = id;
    live->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
    return {ui.checked, ui.enabled};
}

}  // namespace

// One-axis resizes by the window manager back to a width or a height the window had earlier: each
// is taken along the axis it changes (an earlier width asked again is the width pulled), the
// picture refitted by it with the aspect kept.
TEST_F(LiveWindowTest, OutsideResizeBackToAnEarlierSizeTakesTheAxisPulled)
{
    if (!LiveTVTestRealKeys()) GTEST_SKIP() << "needs a window manager and xdotool";
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());  // 1280x720, 16:9
        live->SendMessage(WM_COMMAND, LiveTV::ID_MODE_USER, 0);
        ASSERT_TRUE(GuiPumpUntil([&] { return LiveTVTestOnScreen(live); }));
        QWidget* w = live->GetWidget();
        QWidget* v = live->GetVideoDisplay()->GetWidget();
        const QString id = QString::number(w->winId());
        QWidget* main = app.m_pMainWnd->GetWidget();
        ASSERT_TRUE(main && main->isVisible());
        const QString mainId = QString::number(main->winId());
        LiveTVTestServerWatch server(w);
        ASSERT_TRUE(LiveTVTestXdotool({"windowmove", "--sync", id, "100", "100"}));
        ASSERT_TRUE(GuiPumpUntil([&] { return w->frameGeometry().topLeft() == QPoint(100, 100); }));
        std::vector<QSize> had{w->size()};  // the start, then the size after each step
        struct Step {
            const char* what;
            bool width;  // the axis changed
            int back;    // to its size after that step (0 the start), or -1: by `by`
            int by;
            bool again = false;  // the size the step before asked (the axis given differs from the window's)
        } steps[] = {
            {"wider", true, -1, 240},
            {"higher", false, -1, 120},
            {"the size asked before, again", true, -1, 0, true},
            {"back to the first width", true, 0, 0},
            {"back to the height after the widening", false, 1, 0},
            {"to the width after the heightening", true, 2, 0},
            {"narrower", true, -1, -200},
            {"back to the first height", false, 0, 0},
        };
        int shift = 0;
        QSize lastAsked;
        for (const Step& st : steps) {
            SCOPED_TRACE(st.what);
            const QSize now = w->size();
            QSize asked = now;
            if (st.again) asked = lastAsked;
            else if (st.width)
                asked.setWidth(st.back >= 0 ? had[static_cast<size_t>(st.back)].width() : now.width() + st.by);
            else asked.setHeight(st.back >= 0 ? had[static_cast<size_t>(st.back)].height() : now.height() + st.by);
            ASSERT_NE(asked, now);
            ASSERT_EQ(asked.width() != now.width(), st.width);
            lastAsked = asked;
            RECT picture;
            const RECT want =
                st.width ? CNuvMiniTV::LayoutFor(live->GetStyle(), -1, std::max(asked.width(), 200), 16.0 / 9.0,
                                                 &picture, 0, 0)
                         : CNuvMiniTV::LayoutFor(live->GetStyle(), asked.height(), -1, 16.0 / 9.0, &picture, 0, 0);
            ASSERT_TRUE(
                LiveTVTestXdotool({"windowsize", id, QString::number(asked.width()), QString::number(asked.height())}));
            // A move of the main window the window manager makes after the resize: once it is
            // seen, so is the resize; then the window's answer and the window manager's taking it.
            ++shift;
            const QPoint mainAt = main->frameGeometry().topLeft();
            ASSERT_TRUE(
                LiveTVTestXdotool({"windowmove", "--sync", mainId, QString::number(40 + shift % 2 * 20), "30"}));
            ASSERT_TRUE(GuiPumpUntil([&] { return main->frameGeometry().topLeft() != mainAt; }));
            EXPECT_TRUE(GuiPumpUntil([&] {
                return w->size() == QSize(want.right, want.bottom) &&
                       v->size() == QSize(picture.right, picture.bottom) && server.size == w->size();
            })) << "asked "
                << asked.width() << "x" << asked.height() << ": window " << w->width() << "x" << w->height()
                << ", picture " << v->width() << "x" << v->height() << ", wanted " << want.right << "x" << want.bottom;
            const RECT pic = live->GetVideoDisplay()->GetPictureRect();
            EXPECT_EQ(QSize(pic.right - pic.left, pic.bottom - pic.top), v->size());
            EXPECT_EQ(LiveTVTestServerSize(w), w->size());
            had.push_back(w->size());
        }
    });
}

// The user's Alt + right drag of the lower right quarter along one axis, at a user's pace: the
// window follows with the picture's aspect during the drag and keeps the size of the axis pulled
// after the release (the window manager then gives its own size once more, the other axis where
// the drag began), out, in and down. Another program's request after it is a new one, taken by the
// axis it changes: the pulled axis back, or the other axis alone.
TEST_F(LiveWindowTest, OutsideResizeByADragKeepsTheAxisPulledAfterTheRelease)
{
    if (!LiveTVTestRealKeys()) GTEST_SKIP() << "needs a window manager and xdotool";
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());  // 1280x720, 16:9
        live->SendMessage(WM_COMMAND, LiveTV::ID_MODE_USER, 0);
        ASSERT_TRUE(GuiPumpUntil([&] { return LiveTVTestOnScreen(live); }));
        QWidget* w = live->GetWidget();
        QWidget* v = live->GetVideoDisplay()->GetWidget();
        const QString id = QString::number(w->winId());
        QWidget* main = app.m_pMainWnd->GetWidget();
        ASSERT_TRUE(main && main->isVisible());
        LiveTVTestServerWatch server(w);
        // Once the window manager has handled all that came before, so has the window its answer.
        LiveTVTestWmBarrier settled(main);
        // The window's size for a width or a height pulled (the other axis follows the aspect).
        const auto layout = [&](bool byWidth, int size, RECT* picture) {
            return byWidth ? CNuvMiniTV::LayoutFor(live->GetStyle(), -1, std::max(size, 200), 16.0 / 9.0, picture, 0, 0)
                           : CNuvMiniTV::LayoutFor(live->GetStyle(), size, -1, 16.0 / 9.0, picture, 0, 0);
        };
        struct Case {
            const char* what;
            int dx, dy;      // the pointer's way, along one axis
            bool otherAxis;  // the request after the release changes the other axis (by 150), else
                             // it asks the pulled axis back where the drag began
        } cases[] = {
            {"out", 300, 0, false},
            {"in", -200, 0, false},
            {"down", 0, 150, false},
            {"out, then the height asked", 200, 0, true},
            {"down, then the width asked", 0, 120, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(LiveTVTestXdotool({"windowmove", "--sync", id, "200", "150"}));
            ASSERT_TRUE(GuiPumpUntil([&] { return w->frameGeometry().topLeft() == QPoint(200, 150); }));
            // From the width of 480, as the user had it.
            RECT picture{};
            RECT want = layout(true, 480, &picture);
            if (w->width() != 480)
                ASSERT_TRUE(LiveTVTestXdotool({"windowsize", id, "480", QString::number(w->height())}));
            ASSERT_TRUE(settled());
            ASSERT_TRUE(
                GuiPumpUntil([&] { return w->size() == QSize(want.right, want.bottom) && server.size == w->size(); }));
            const QSize start = w->size();
            const bool byWidth = c.dx != 0;
            const QRect g = w->frameGeometry();
            const QPoint from(g.left() + g.width() * 5 / 6, g.top() + g.height() * 5 / 6);
            ASSERT_TRUE(
                LiveTVTestXdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())}));
            ASSERT_TRUE(LiveTVTestXdotool({"keydown", "alt", "mousedown", "3"}));
            // The first move starts the window manager's drag (it sizes from the next on), a pixel
            // along the way. It is handled before the first step: on a busy machine the window
            // manager would take the two moves as one and start its drag only at the step.
            ASSERT_TRUE(LiveTVTestXdotool({"mousemove", QString::number(from.x() + (c.dx > 0) - (c.dx < 0)),
                                           QString::number(from.y() + (c.dy > 0) - (c.dy < 0))}));
            ASSERT_TRUE(settled());
            // Step by step, each seen answered on screen before the next, as a hand moves.
            const int steps = 5;
            for (int step = 1; step <= steps; ++step) {
                const int dx = c.dx * step / steps, dy = c.dy * step / steps;
                ASSERT_TRUE(
                    LiveTVTestXdotool({"mousemove", QString::number(from.x() + dx), QString::number(from.y() + dy)}));
                want = layout(byWidth, byWidth ? start.width() + dx : start.height() + dy, &picture);
                EXPECT_TRUE(GuiPumpUntil([&] {
                    return w->size() == QSize(want.right, want.bottom) && server.size == w->size();
                })) << "step "
                    << step << ": window " << w->width() << "x" << w->height() << ", on the server "
                    << server.size.width() << "x" << server.size.height() << ", wanted " << want.right << "x"
                    << want.bottom << "; the window system's last sizes: " << server.Story();
            }
            ASSERT_TRUE(LiveTVTestXdotool({"mouseup", "3", "keyup", "alt"}));
            // The window manager's sizes at the release are seen, then the answer to them; once
            // the window manager has handled that too, the window stays so.
            ASSERT_TRUE(settled());
            const auto kept = [&] {
                return w->size() == QSize(want.right, want.bottom) &&
                       v->size() == QSize(picture.right, picture.bottom) && server.size == w->size();
            };
            EXPECT_TRUE(GuiPumpUntil(kept) && settled() && kept())
                << "after the release: window " << w->width() << "x" << w->height() << ", picture " << v->width() << "x"
                << v->height() << ", wanted " << want.right << "x" << want.bottom << " (from " << start.width() << "x"
                << start.height() << "); the window system's last sizes: " << server.Story();
            const RECT pic = live->GetVideoDisplay()->GetPictureRect();
            EXPECT_EQ(QSize(pic.right - pic.left, pic.bottom - pic.top), v->size());
            EXPECT_EQ(LiveTVTestServerSize(w), w->size());

            // Another program then asks one axis: the request takes it.
            QSize asked = byWidth ? QSize(start.width(), w->height()) : QSize(w->width(), start.height());
            if (c.otherAxis) asked = byWidth ? w->size() + QSize(0, 150) : w->size() + QSize(150, 0);
            ASSERT_NE(asked, w->size());
            const bool askedWidth = asked.width() != w->width();
            want = layout(askedWidth, askedWidth ? asked.width() : asked.height(), &picture);
            ASSERT_TRUE(
                LiveTVTestXdotool({"windowsize", id, QString::number(asked.width()), QString::number(asked.height())}));
            ASSERT_TRUE(settled());
            EXPECT_TRUE(GuiPumpUntil(kept) && settled() && kept())
                << "asked " << asked.width() << "x" << asked.height() << ": window " << w->width() << "x" << w->height()
                << ", wanted " << want.right << "x" << want.bottom;
        }
    });
}

// A step of the window manager's drag announced to the window as it announces each (its sync
// request, through the program's own event filter), the step's size then given by the display
// server.
bool LiveTVTestAnnounceDragStep(QWidget* w)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !QAbstractEventDispatcher::instance()) return false;
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = static_cast<xcb_window_t>(w->winId());
    m.type = atom("WM_PROTOCOLS");
    m.data.data32[0] = atom("_NET_WM_SYNC_REQUEST");
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent(QByteArrayLiteral("xcb_generic_event_t"), &m, &result);
    return m.type != XCB_ATOM_NONE && m.data.data32[0] != XCB_ATOM_NONE;
}

// The window manager's drag as a busy machine shows it, its sizes given by the display server
// and its steps announced to the window: a step that gives the last size again (its move not yet
// taken), a release after a last step seen with the other axis of the window's answer, an answer
// the window manager takes only after it gave its step again, an earlier answer granted after the
// next one was asked, and steps no longer announced (the window manager stopped waiting for the
// window's answers) up to the release. The pulled axis stays; another program's request after the
// drag (its release not seen) is taken by the axis it changes.
TEST_F(LiveWindowTest, OutsideResizeByADragOnABusyMachineKeepsTheAxisPulled)
{
    if (!LiveTVTestRealKeys()) GTEST_SKIP() << "needs a window manager and xdotool";
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = OpenInUserMode(app);
        ASSERT_NE(live, nullptr);
        QWidget* w = live->GetWidget();
        const QString id = QString::number(w->winId());
        ASSERT_TRUE(app.m_pMainWnd->GetWidget()->isVisible());
        LiveTVTestWmBarrier settled(app.m_pMainWnd->GetWidget());
        LiveTVTestServerWatch server(w);
        const auto byWidth = [&](int width) {
            RECT picture{};
            const RECT r = CNuvMiniTV::LayoutFor(live->GetStyle(), -1, width, 16.0 / 9.0, &picture, 0, 0);
            return QSize(r.right, r.bottom);
        };
        // The window manager's size: a width, the height where the drag began or that of the
        // window's answer to the size before.
        struct Size {
            bool step;  // announced as a step of the drag
            int width;
            bool answerHeight;
            // Before the program answers, the display server gives the window the program's answer
            // to the size before: the window manager took it after it had given its step again.
            bool answerTakenLate = false;
            // Once the program's answer is taken, the display server gives the window the answer
            // before it and then this one again: the window manager granted an earlier answer late.
            bool earlierAnswerAfter = false;
            // Another program's request: the width, and the window's height and this much more.
            int requestTaller = 0;
        };
        const struct {
            const char* what;
            std::vector<Size> sizes;
        } cases[] = {
            {"a step that did not move", {{true, 400, false}, {true, 400, false}}},
            {"the release after a step with the answer's height",
             {{true, 540, false}, {true, 600, true}, {false, 600, false}}},
            {"the answer taken after the step given again",
             {{true, 540, false}, {true, 540, false, true}, {true, 540, false}, {false, 540, false}}},
            {"an earlier answer granted after the next",
             {{true, 540, false}, {true, 600, false, false, true}, {true, 600, false}, {false, 600, false}}},
            {"steps no longer announced",
             {{true, 540, false}, {false, 600, false}, {false, 660, false}, {false, 660, false}}},
            {"a request for the height after a drag whose release was not seen",
             {{true, 540, false}, {true, 600, false}, {false, 600, false, false, false, 150}}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            if (w->width() != 480)
                ASSERT_TRUE(LiveTVTestXdotool({"windowsize", id, "480", QString::number(w->height())}));
            ASSERT_TRUE(settled());
            ASSERT_TRUE(GuiPumpUntil([&] { return w->size() == byWidth(480) && server.size == w->size(); }));
            const int startHeight = w->height();
            for (const Size& size : c.sizes) {
                if (size.step) {
                    ASSERT_TRUE(LiveTVTestAnnounceDragStep(w));
                }
                const int height = size.requestTaller  ? w->height() + size.requestTaller
                                   : size.answerHeight ? w->height()
                                                       : startHeight;
                const QSize answer = w->size();
                LiveTVTestBeforeQueuedCall late(w, [&] {
                    if (!size.answerTakenLate) return;
                    LiveTVTestXdotool({"windowsize", "--sync", id, QString::number(answer.width()),
                                       QString::number(answer.height())});
                    GuiPumpUntil([&] { return w->size() == answer; });
                });
                ASSERT_TRUE(
                    LiveTVTestXdotool({"windowsize", id, QString::number(size.width), QString::number(height)}));
                ASSERT_TRUE(settled());
                // The answer may still be queued when the window manager has handled all.
                if (size.answerTakenLate) ASSERT_TRUE(GuiPumpUntil([&] { return late.Ran(); }));
                QSize want = byWidth(size.width);
                if (size.requestTaller) {
                    RECT picture{};
                    const RECT r = CNuvMiniTV::LayoutFor(live->GetStyle(), height, -1, 16.0 / 9.0, &picture, 0, 0);
                    want = QSize(r.right, r.bottom);
                }
                if (size.earlierAnswerAfter) {
                    ASSERT_TRUE(GuiPumpUntil([&] { return w->size() == want && server.size == w->size(); }));
                    for (const QSize& given : {answer, want}) {
                        ASSERT_TRUE(LiveTVTestXdotool(
                            {"windowsize", id, QString::number(given.width()), QString::number(given.height())}));
                        ASSERT_TRUE(settled());
                        ASSERT_TRUE(GuiPumpUntil([&] { return server.size == given; }));
                    }
                }
                EXPECT_TRUE(GuiPumpUntil([&] { return w->size() == want && server.size == w->size(); }) && settled() &&
                            w->size() == want)
                    << size.width << "x" << height << (size.step ? " (a step)" : "") << ": window " << w->width() << "x"
                    << w->height() << ", wanted " << want.width() << "x" << want.height();
            }
        }
    });
}

// An outside size asked again and again in a fixed mode is answered with the mode's size every
// time (a request after the window manager took the answer is a new one), and the menu names the
// mode; in full screen a resize from outside, by a request or an Alt + right drag, is answered
// with the screen, and leaving full screen gives the window its size back.
TEST_F(LiveWindowTest, OutsideResizeAgainInAFixedModeAndInFullScreen)
{
    if (!LiveTVTestRealKeys()) GTEST_SKIP() << "needs a window manager and xdotool";
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());  // 1280x720, 16:9
        live->SendMessage(WM_COMMAND, LiveTV::ID_MODE_NORMAL, 0);
        ASSERT_TRUE(GuiPumpUntil([&] { return LiveTVTestOnScreen(live); }));
        QWidget* w = live->GetWidget();
        QWidget* v = live->GetVideoDisplay()->GetWidget();
        const QString id = QString::number(w->winId());
        QWidget* main = app.m_pMainWnd->GetWidget();
        ASSERT_TRUE(main && main->isVisible());
        const QString mainId = QString::number(main->winId());
        LiveTVTestServerWatch server(w);
        ASSERT_TRUE(LiveTVTestXdotool({"windowmove", "--sync", id, "200", "150"}));
        ASSERT_TRUE(GuiPumpUntil([&] { return w->frameGeometry().topLeft() == QPoint(200, 150); }));
        const QSize normal = w->size();
        const QSize picture = v->size();
        ASSERT_EQ(normal, QSize(640, 360));
        int shift = 0;
        // Once the main window's move after it is seen, the window manager's resize is seen too.
        auto seen = [&] {
            ++shift;
            const QPoint mainAt = main->frameGeometry().topLeft();
            if (!LiveTVTestXdotool({"windowmove", "--sync", mainId, QString::number(40 + shift % 2 * 20), "30"}))
                return false;
            return GuiPumpUntil([&] { return main->frameGeometry().topLeft() != mainAt; });
        };
        for (int round = 1; round <= 6; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(LiveTVTestXdotool({"windowsize", id, "500", "500"}));
            ASSERT_TRUE(seen());
            EXPECT_TRUE(GuiPumpUntil([&] {
                return w->size() == normal && v->size() == picture && server.size == normal;
            })) << "window "
                << w->width() << "x" << w->height() << ", picture " << v->width() << "x" << v->height()
                << ", on the server " << server.size.width() << "x" << server.size.height();
            EXPECT_EQ(v->pos(), QPoint(0, 0));
            EXPECT_EQ(live->GetVideoDisplay()->m_nDisplayMode, DISPLAY_MODE_NORMAL);
            EXPECT_EQ(LiveTVTestMenuState(live, LiveTV::ID_MODE_NORMAL).checked, 1);
            EXPECT_EQ(LiveTVTestMenuState(live, LiveTV::ID_MODE_USER).checked, 0);
        }

        const QRect before = w->frameGeometry();
        live->SendMessage(WM_COMMAND, LiveTV::ID_FULL_SCREEN, 0);
        ASSERT_TRUE(live->IsFullScreen());
        ASSERT_TRUE(GuiPumpUntil([&] { return LiveTVTestOnScreen(live); }));
        const QRect screen = w->screen()->geometry();
        RECT fit;
        const RECT monitor{0, 0, screen.width(), screen.height()};
        CNuvVideoDisplay::FitAspectRect(&fit, &monitor, 1280, 720, 16, 9);
        const QRect full(fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top);
        ASSERT_TRUE(GuiPumpUntil([&] { return w->geometry() == screen && v->geometry() == full; }));
        for (const bool drag : {false, true}) {
            SCOPED_TRACE(drag ? "Alt + right drag" : "a request of another program");
            if (drag) {
                const QPoint from(screen.width() * 5 / 6, screen.height() * 5 / 6);
                ASSERT_TRUE(
                    LiveTVTestXdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())}));
                ASSERT_TRUE(LiveTVTestXdotool({"keydown", "alt", "mousedown", "3"}));
                for (int step = 1; step <= 4; ++step)
                    ASSERT_TRUE(LiveTVTestXdotool(
                        {"mousemove", QString::number(from.x() - 150 * step), QString::number(from.y() - 120 * step)}));
                ASSERT_TRUE(LiveTVTestXdotool({"mouseup", "3", "keyup", "alt"}));
            } else {
                ASSERT_TRUE(LiveTVTestXdotool({"windowsize", id, "700", "300"}));
            }
            ASSERT_TRUE(seen());
            EXPECT_TRUE(GuiPumpUntil([&] {
                return w->geometry() == screen && v->geometry() == full && server.size == screen.size();
            })) << "window "
                << w->width() << "x" << w->height() << ", picture at " << v->x() << "," << v->y() << " " << v->width()
                << "x" << v->height() << ", on the server " << server.size.width() << "x" << server.size.height();
            const RECT pic = live->GetVideoDisplay()->GetPictureRect();
            EXPECT_EQ(QSize(pic.right - pic.left, pic.bottom - pic.top), full.size());
            EXPECT_EQ(LiveTVTestServerSize(w), screen.size());
            EXPECT_TRUE(live->IsFullScreen());
        }
        live->SendMessage(WM_COMMAND, LiveTV::ID_FULL_SCREEN, 0);
        ASSERT_FALSE(live->IsFullScreen());
        EXPECT_TRUE(GuiPumpUntil([&] {
            return LiveTVTestOnScreen(live) && w->size() == normal && v->size() == picture && server.size == normal;
        }));
        EXPECT_EQ(w->frameGeometry().topLeft(), before.topLeft());
        EXPECT_EQ(live->GetVideoDisplay()->m_nDisplayMode, DISPLAY_MODE_NORMAL);
    });
}

// A window manager that never takes the window's answer (it gives its own size again at each) has
// its size after a few answers: the picture is laid out in it, aspect kept and black beside, and
// the mode, with the menu, is the user-defined one, which that size is. (The window manager is
// played here on the offscreen platform: the one under the display tests takes every answer.)
TEST_F(LiveWindowTest, WindowManagerThatKeepsItsSizeHasIt)
{
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) GTEST_SKIP() << "the offscreen platform's test";
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());  // 1280x720, 16:9
        live->SendMessage(WM_COMMAND, LiveTV::ID_MODE_NORMAL, 0);
        QWidget* w = live->GetWidget();
        QWidget* v = live->GetVideoDisplay()->GetWidget();
        ASSERT_TRUE(GuiPumpUntil([&] { return LiveTVTestOnScreen(live) && w->size() == QSize(640, 360); }));
        // Every size but its own is refused: the window system never reports it, and the window
        // manager gives its size again.
        class Insisting : public QObject {
        public:
            Insisting(QWindow* window, QSize size) : m_window(window), m_size(size)
            {
                m_window->installEventFilter(this);
            }
            ~Insisting() override
            {
                if (m_window) m_window->removeEventFilter(this);
            }
            int refused = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() != QEvent::Resize || static_cast<QResizeEvent*>(e)->size() == m_size) return false;
                ++refused;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (m_window) m_window->resize(m_size);
                    },
                    Qt::QueuedConnection);
                return true;
            }

        private:
            QPointer<QWindow> m_window;
            QSize m_size;
        };
        const QSize kept(500, 500);
        Insisting wm(w->windowHandle(), kept);
        w->windowHandle()->resize(kept);
        ASSERT_TRUE(GuiPumpUntil([&] { return live->GetVideoDisplay()->m_nDisplayMode == DISPLAY_MODE_USER; }))
            << "answered " << wm.refused << " times, mode " << live->GetVideoDisplay()->m_nDisplayMode << ", window "
            << w->width() << "x" << w->height() << ", picture " << v->width() << "x" << v->height();
        EXPECT_GE(wm.refused, 2) << "the window manager's size was taken at once";
        // Given in for good: what is queued runs and asks nothing more.
        const int refused = wm.refused;
        bool passed = false;
        QMetaObject::invokeMethod(
            w,
            [&] {
                QMetaObject::invokeMethod(
                    w, [&] { passed = true; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(GuiPumpUntil([&] { return passed; }));
        EXPECT_EQ(wm.refused, refused);
        EXPECT_EQ(w->size(), kept);
        EXPECT_TRUE(live->HasSizingBorder());
        const int f = CNuvVideoDisplay::LiveFrameWidth();
        RECT fit;
        const RECT area{f, f, kept.width() - f, kept.height() - f};
        CNuvVideoDisplay::FitAspectRect(&fit, &area, 1280, 720, 16, 9);
        const QRect at(f + fit.left, f + fit.top, fit.right - fit.left, fit.bottom - fit.top);
        EXPECT_EQ(v->geometry(), at);
        EXPECT_EQ(at.width(), kept.width() - 2 * f);
        EXPECT_GT(at.top(), f) << "black above and below the picture";
        const RECT pic = live->GetVideoDisplay()->GetPictureRect();
        EXPECT_EQ(QSize(pic.right - pic.left, pic.bottom - pic.top), at.size());
        EXPECT_EQ(LiveTVTestMenuState(live, LiveTV::ID_MODE_USER).checked, 1);
        EXPECT_EQ(LiveTVTestMenuState(live, LiveTV::ID_MODE_NORMAL).checked, 0);
        EXPECT_EQ(LiveTVTestMenuState(live, LiveTV::ID_MODE_NORMAL).enabled, 1);
        // Black beside the picture, the sizing border around.
        const QImage shot = w->grab().toImage();
        EXPECT_EQ(shot.pixelColor(QPoint(kept.width() / 2, f + 2) * shot.devicePixelRatio()), QColor(Qt::black));
        SaveScreenshot(w, "live_window_kept_outside_size");
    });
}

// A direct recording takes the receiver's stream: the live window closes, and the status bar
// (with a desktop alert while the main window is behind) says why.
TEST_F(LiveWindowTest, DirectRecordingClosesTheWindowAndSaysWhy)
{
    const CString videos = W((m_dir.path() + "/Videos").c_str());
    RunLive([&](CQanvisApp& app) {
        app.m_StreamSettings.m_strVideoDirectory = videos;
        app.m_StreamSettings.m_strAudioDirectory = videos;
        ASSERT_NE(Open(app), nullptr);
        // The HD channel has AC-3 sound only: the command its sound allows.
        const UINT command =
            app.IsRecordNormalaudioEnabled() ? CQanvisApp::ID_RECORD_NORMAL_AUDIO : CQanvisApp::ID_RECORD_AC3;
        app.m_pMainWnd->SendMessage(WM_COMMAND, command, 0);
        EXPECT_FALSE(app.IsMiniTVOpen());
        EXPECT_TRUE(app.m_bRecording);
        const CString notice = CQanvisApp::LoadAppString(725);
        EXPECT_FALSE(notice.IsEmpty());
        CBCGPPopupWindow* alert = CBGPopupWindow::GetActivePopupWindow();
        ASSERT_NE(alert, nullptr) << "no word of the closed window";
        EXPECT_TRUE(alert->IsKindOf(RUNTIME_CLASS(CBGDesktopAlertWnd)));
        auto* text = alert->GetWidget()->findChild<QLabel*>(QStringLiteral("alertText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), QString::fromUtf16(notice.GetString()));
        app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_RECORD_STOP, 0);
        EXPECT_TRUE(GuiPumpUntil([&] { return !app.m_bRecording; }));
    });
}

// A right click on the picture opens the window's menu, as the window system delivers it.
TEST_F(LiveWindowTest, RightClickOnThePictureOpensTheMenu)
{
    RunLive([&](CQanvisApp& app) {
        CNuvMiniTV* live = Open(app);
        ASSERT_NE(live, nullptr);
        ASSERT_TRUE(live->IsStreaming());
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);  // a start-up alert
        QWidget* picture = live->GetVideoDisplay()->GetWidget();
        QTimer::singleShot(0, [&] {
            // The menu runs its own loop: look while it is open, then close it.
            EXPECT_TRUE(GuiPumpUntil([&] { return CBGPopupMenu::GetActivePopupMenu() != nullptr; }));
            CBGPopupMenu::CloseActivePopupMenu();
        });
        // Through the window, as the window system sends it (Qt makes the context-menu event).
        QWindow* window = live->GetWidget()->windowHandle();
        ASSERT_NE(window, nullptr);
        QTest::mouseClick(window, Qt::RightButton, {}, picture->mapTo(live->GetWidget(), picture->rect().center()));
        EXPECT_TRUE(GuiPumpUntil([&] { return CBGPopupMenu::GetActivePopupMenu() == nullptr; }));
    });
}

// The web panels (the receiver's web interface, the monitor) lock while live TV runs, shown or
// not; the main window's message pane shows the lock's text only while one of them is the view
// shown, and otherwise what it would show without them: at each start and stop of live TV (twice)
// and at each switch of the view.
TEST_F(LiveWindowTest, WebPanelsShowTheirLockTextOnlyWhileShown)
{
    LinkBuildPlugins(m_plugins, m_dir.path());
    RunLive([&](CQanvisApp& app) {
        auto* frame = static_cast<CMainFrame*>(app.m_pMainWnd);
        frame->ShowWindow(SW_SHOWNORMAL);
        ASSERT_TRUE(DisplayPumpUntil([&] { return frame->GetWidget()->isVisible(); }));
        CNuvMultiView* views = app.GetMainFrame()->GetMultiView();
        CPluginManager& plugins = app.GetMainFrame()->GetPluginManager();
        const UINT kManager = 4019, kWebInterface = 6950, kMonitor = 1231;
        const auto webView = [&](UINT cmd) -> CBGHtmlView* {
            CWnd* control = CWnd::FromHandle(views->GetViewControl(plugins.FindViewIndex(cmd)));
            QWidget* panel = control ? control->GetWidget() : nullptr;
            if (!panel) return nullptr;
            for (QWidget* c : panel->findChildren<QWidget*>())
                if (auto* v = dynamic_cast<CBGHtmlView*>(CWnd::FromWidget(c)); v && v->GetWidget() == c) return v;
            return nullptr;
        };
        CBGHtmlView* web = webView(kWebInterface);
        CBGHtmlView* monitor = webView(kMonitor);
        ASSERT_NE(web, nullptr);
        ASSERT_NE(monitor, nullptr);
        const auto show = [&](UINT cmd) {
            frame->SendMessage(WM_COMMAND, cmd, 0);
            return DisplayPumpUntil([&] { return views->GetActiveView() == plugins.FindViewIndex(cmd); });
        };
        const auto locked = [&](bool on) {
            return DisplayPumpUntil([&] {
                return (web->IsNavigatingLocked() != FALSE) == on && (monitor->IsNavigatingLocked() != FALSE) == on;
            });
        };
        const auto pane = [&] { return TextConv::ToUtf8(static_cast<LPCTSTR>(frame->GetStatusBar().GetPaneText(0))); };
        std::string lockText;
        {
            CBGLocalResource res(Resources::FindModule("Fenestro"));
            CString text;
            ASSERT_TRUE(text.LoadString(IDS_BG_HTMLVIEW_LOCKED));
            lockText = TextConv::ToUtf8(static_cast<LPCTSTR>(text));
        }
        ASSERT_TRUE(show(kManager));
        const std::string idle = pane();
        ASSERT_NE(idle, lockText);
        // Live TV started with the recording manager shown, then with the monitor shown (it cannot
        // be chosen while live TV runs).
        for (const UINT first : {kManager, kMonitor}) {
            SCOPED_TRACE(first);
            ASSERT_TRUE(show(first));
            EXPECT_EQ(pane(), idle);
            // The shown panel agrees first (a posted switch); then the window opens.
            frame->SendMessage(WM_COMMAND, CQanvisApp::ID_TOGGLE_MINITV, 0);
            ASSERT_TRUE(DisplayPumpUntil([&] { return app.IsMiniTVOpen() && app.GetMiniTV()->IsStreaming(); }));
            ASSERT_TRUE(locked(true));
            ASSERT_EQ(views->GetActiveView(), plugins.FindViewIndex(first));
            if (first == kManager) EXPECT_EQ(pane(), idle) << "a hidden panel's lock took the pane";
            else EXPECT_EQ(pane(), lockText) << "the shown panel's lock says nothing";
            ASSERT_TRUE(show(kWebInterface));
            EXPECT_EQ(pane(), lockText);
            ASSERT_TRUE(show(kManager));
            EXPECT_EQ(pane(), idle) << "the lock's text stayed behind the view shown";
            ASSERT_TRUE(show(kWebInterface));
            EXPECT_EQ(pane(), lockText);
            frame->SendMessage(WM_COMMAND, CQanvisApp::ID_TOGGLE_MINITV, 0);
            ASSERT_TRUE(DisplayPumpUntil([&] { return !app.IsMiniTVOpen(); }));
            ASSERT_TRUE(locked(false));
            EXPECT_EQ(pane(), idle) << "the lock's text outlived the lock";
        }
    });
}

// A view button pressed while the shown panel is busy is refused and leaves nothing behind: the
// next live-TV toggle opens the live window without a switch of the view, without the save
// question of the calendar's unsaved edit, and the edit stays.
TEST_F(LiveWindowTest, AViewSwitchRefusedByABusyPanelLeavesTheLiveTVToggleAlone)
{
    LinkBuildPlugins(m_plugins, m_dir.path());
    RunLive([&](CQanvisApp& app) {
        auto* frame = static_cast<CMainFrame*>(app.m_pMainWnd);
        frame->ShowWindow(SW_SHOWNORMAL);
        ASSERT_TRUE(DisplayPumpUntil([&] { return frame->GetWidget()->isVisible(); }));
        CNuvMultiView* views = app.GetMainFrame()->GetMultiView();
        CPluginManager& plugins = app.GetMainFrame()->GetPluginManager();
        const UINT kManager = 4019, kCalendar = 4504;
        const int calendar = plugins.FindViewIndex(kCalendar);
        frame->SendMessage(WM_COMMAND, kCalendar, 0);
        ASSERT_TRUE(DisplayPumpUntil([&] { return views->GetActiveView() == calendar; }));
        CWnd* panel = nullptr;
        for (int i = 0; i < plugins.GetPluginCount(); ++i)
            if (plugins.GetPlugin(i).strName == CString(u"Plannex"))
                panel = CWnd::FromHandle(HandleTable::HandleOf<HWND>(plugins.GetPlugin(i).panel.hWndPanel));
        ASSERT_NE(panel, nullptr);
        CRecordInfo entry;
        entry.SetBouquetID(u"b1");
        entry.SetChannelID(u"c1");
        entry.SetChannelName(u"Kanal");
        entry.SetTitle(u"Kalender");
        entry.SetEPGID(u"ev");
        entry.SetStartTime(COleDateTime(2040, 6, 4, 20, 15, 0).m_dt);
        entry.SetDuration(30 / 1440.0);
        panel->SendMessage(WM_APPLY_RECORDINFO_INTERSECT,
                           DlgAnswer::MakeIntersectWParam(DlgAnswer::IntersectAddRecord, 0),
                           reinterpret_cast<LPARAM>(&entry));
        ASSERT_TRUE(views->IsContentChanged());

        // Any question is noted and answered Cancel, as a user who wants to stay would.
        std::vector<std::string> asked;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            if (auto* text = box->findChild<QLabel*>(QStringLiteral("messageText")))
                asked.push_back(text->text().toStdString());
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (b->text().contains(QStringLiteral("Cancel"))) {
                    b->click();
                    return;
                }
        });
        answer.start(20);

        // The calendar is busy (its wait cursor raises the host's busy state) when the
        // recording manager's button is pressed.
        frame->SetBusy(TRUE, FALSE);
        ASSERT_TRUE(views->IsBussy());
        frame->SendMessage(WM_COMMAND, kManager, 0);
        EXPECT_EQ(views->GetPreferredView(), -1);
        frame->SetBusy(FALSE, FALSE);
        AfxPumpMessages(10);
        EXPECT_EQ(views->GetActiveView(), calendar);

        frame->SendMessage(WM_COMMAND, CQanvisApp::ID_TOGGLE_MINITV, 0);
        EXPECT_TRUE(DisplayPumpUntil([&] { return app.IsMiniTVOpen() && app.GetMiniTV()->IsStreaming(); }));
        answer.stop();
        EXPECT_TRUE(asked.empty()) << asked.front();
        EXPECT_EQ(views->GetActiveView(), calendar);
        EXPECT_TRUE(views->IsContentChanged());
        // The exit would ask about it.
        views->ResetContentChanged();
    });
}

// The gates of command 399.
TEST_F(LiveWindowTest, CommandGates)
{
    RunLive([&](CQanvisApp& app) {
        struct Case {
            const char* what;
            std::function<void()> set, reset;
            int enabled;
        } cases[] = {
            {"16 bits", [&] { app.m_nInjectedBitsPerPixel = 16; }, [&] { app.m_nInjectedBitsPerPixel = 0; }, 1},
            {"15 bits", [&] { app.m_nInjectedBitsPerPixel = 15; }, [&] { app.m_nInjectedBitsPerPixel = 0; }, 0},
            {"offline", [&] { app.m_bReceiverConnected = FALSE; }, [&] { app.m_bReceiverConnected = TRUE; }, 0},
            {"recording", [&] { app.m_bRecording = TRUE; }, [&] { app.m_bRecording = FALSE; }, 0},
            {"pending", [&] { app.m_bRecordingPending = TRUE; }, [&] { app.m_bRecordingPending = FALSE; }, 0},
            {"live TV not allowed", [&] { app.EnableMiniTVStreaming(FALSE); }, [&] { app.EnableMiniTVStreaming(TRUE); },
             0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.set();
            RecordingCmdUI ui;
            app.OnUpdateToggleMiniTV(&ui);
            EXPECT_EQ(ui.enabled, c.enabled);
            EXPECT_EQ(ui.checked, 0);
            c.reset();
        }
        ASSERT_NE(Open(app), nullptr);
        RecordingCmdUI open;
        app.OnUpdateToggleMiniTV(&open);
        EXPECT_EQ(open.checked, 1);
    });
}

// The layout for a picture of 16:9 and one of 4:3, with and without caption and frame.
TEST(LiveLayoutTest, LayoutTable)
{
    const int caption = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int frame = CNuvVideoDisplay::LiveFrameWidth();
    struct Case {
        DWORD style;
        double h, w, ratio;
        LONG pw, ph, ww, wh;
    } cases[] = {
        {0, 288, -1, 16.0 / 9, 512, 288, 512, 288},
        {0, -1, 400, 16.0 / 9, 400, 225, 400, 225},
        {WS_CAPTION, 300, -1, 16.0 / 9, static_cast<LONG>(16.0 / 9 * (300 - caption)), 300 - caption,
         static_cast<LONG>(16.0 / 9 * (300 - caption)), 300},
        {WS_THICKFRAME, -1, 200, 4.0 / 3, 200 - 2 * frame, static_cast<LONG>((200 - 2 * frame) * 3.0 / 4), 200,
         static_cast<LONG>((200 - 2 * frame) * 3.0 / 4) + 2 * frame},
        {0, 30, -1, 16.0 / 9, 53, 50, 53, 50},  // the height is raised to 50 before it counts
        {0, -1, 40, 4.0 / 3, 50, 50, 50, 50},   // both raised to 50
        {0, 0, -1, 16.0 / 9, 50, 50, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + " " + std::to_string(c.w) + " style " + std::to_string(c.style));
        RECT picture{-1, -1, -1, -1};
        const RECT window = CNuvMiniTV::LayoutFor(c.style, c.h, c.w, c.ratio, &picture);
        EXPECT_EQ(picture.right, c.pw);
        EXPECT_EQ(picture.bottom, c.ph);
        EXPECT_EQ(window.right, c.ww);
        EXPECT_EQ(window.bottom, c.wh);
    }
}

// The Fortis stream request with and without a PIN.
TEST(LiveLayoutTest, FortisStartRequest)
{
    const CString plain = CNuvMiniTV::FortisStartRequest(u"17", u"2", FALSE, 31339, u"");
    EXPECT_TRUE(
        plain.Find(u"frql?cmd=start_streaming&sat_idx=2&svc_type=0&svc_idx=17&net_protocol=1&net_client_ip=\"") == 0);
    EXPECT_TRUE(plain.Right(23) == CString(u"\"&net_client_port=31339"));
    const CString pin = CNuvMiniTV::FortisStartRequest(u"17", u"2", TRUE, 31339, u"1234");
    EXPECT_TRUE(pin.Find(u"&svc_type=1&") > 0);
    EXPECT_TRUE(pin.Right(16) == CString(u"&pin_code=\"1234\""));
}
