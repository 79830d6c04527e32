// The live-TV window inside the running program, against the receiver simulator's live streams:
// opening, the picture against ffmpeg's, the sound and its silent start, channel switches, bad
// receivers, closing, the command's gates, and the layout.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <cmath>

#include "AppRun.h"
#include "ChannelSwitch.h"
#include "NHttpReader.h"
#include "NuvMiniTV.h"
#include "NuvVideoDisplay.h"
#include "PlayerTestSupport.h"
#include "Profile.h"
#include "ReceiverLiveStreams.h"
#include "ReceiverSim.h"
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

class LiveFixture : public AppRunFixture {
protected:
    LiveFixture() : m_sink(m_dir.path() + "/live.wav")
    {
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
        int volume = -1;
        live->GetVideoDisplay()->m_player.GetVolume(volume);
        EXPECT_EQ(volume, app.m_nVolume);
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
