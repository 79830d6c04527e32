#include <gtest/gtest.h>

#include "GdiBitmap.h"
#include "PlayerTestSupport.h"

using namespace std::chrono_literals;

namespace {

// The host's library start (quiet FFmpeg logging).
class AvdekoEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(InitializeAvdeko()); }
    void TearDown() override { TerminateAvdeko(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new AvdekoEnvironment);

constexpr int kRate = 48000;
// Pictures of pts_jump.ts to see: well past its 25th, the late one.
constexpr size_t kPicturesPastTheDamage = 45;

// A machine too busy to decode the first picture within the start's wait starts on the sound,
// showing the nominal black 640x360 picture (no fixture has that size); the stream's own picture
// follows. True once it shows.
bool WaitForStreamPicture(const CAVPlayer& player)
{
    const auto end = std::chrono::steady_clock::now() + 60s;
    CSize size;
    while (player.GetDisplayDimension(size) && size == CSize(640, 360)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return player.GetDisplayDimension(size) != FALSE;
}

// A player started on a fixture the way the live window starts it, sound into a WAV file.
struct Playback {
    explicit Playback(const std::string& file, const std::string& wav = "player.wav")
        : feed(PlayerFixture(file)), sinkPath(TempPath(wav)), sink(sinkPath)
    {
        feed.Configure(player);
        player.SetAudioSink(&sink);
    }
    ~Playback()
    {
        StopLikeTheView();
        std::filesystem::remove(sinkPath);
    }
    bool Start(int videoPid = 0, int audioPid = 0)
    {
        if (videoPid || audioPid) player.SetPreferredPIDs(videoPid, audioPid);
        feed.Start();
        return player.Initialize() != FALSE;
    }
    bool WaitForStreamPicture() const { return ::WaitForStreamPicture(player); }
    // Abort signal first, then the stop.
    BOOL StopLikeTheView()
    {
        SetSignal(feed.Reader().GetAbortSignal());
        return player.Stop();
    }

    FeedingReader feed;
    std::string sinkPath;
    CountingWaveSink sink;
    CAVPlayer player;
};

std::string AspectText(const CSize& s) { return std::to_string(s.cx) + ":" + std::to_string(s.cy); }

}  // namespace

// SD and HD start; picture size and aspect are what ffprobe reports.
TEST(CAVPlayer, StartReportsTheDimensionsFfprobeSees)
{
    for (const auto& [file, pid] : {std::pair{"sd_mpeg2_mp2_ac3.ts", 0x100u}, std::pair{"hd_h264_ac3.ts", 0x200u},
                                    std::pair{"aac_mpeg2.ts", 0x100u}}) {
        SCOPED_TRACE(file);
        const ProbedStream probed = ProbeStreams(PlayerFixture(file)).at(pid);
        Playback p(file);
        CSize size, aspect;
        EXPECT_FALSE(p.player.GetDisplayDimension(size));
        EXPECT_FALSE(p.player.GetAspectRatioDimension(aspect));
        ASSERT_TRUE(p.Start());
        EXPECT_TRUE(p.player.IsRunning());
        EXPECT_TRUE(p.player.IsReady());
        EXPECT_TRUE(p.WaitForStreamPicture());
        ASSERT_TRUE(p.player.GetDisplayDimension(size));
        ASSERT_TRUE(p.player.GetAspectRatioDimension(aspect));
        EXPECT_EQ(size.cx, probed.width);
        EXPECT_EQ(size.cy, probed.height);
        EXPECT_EQ(AspectText(aspect), probed.aspect);
        EXPECT_TRUE(p.StopLikeTheView());
        EXPECT_FALSE(p.player.IsRunning());
        EXPECT_FALSE(p.player.IsReady());
        EXPECT_FALSE(p.player.Stop());  // nothing left to stop
    }
}

// The picture the player shows is one that ffmpeg decodes from the same file, and the snapshot is
// that picture.
TEST(CAVPlayer, PictureMatchesFfmpegsDecoding)
{
    for (const char* file : {"sd_mpeg2_mp2_ac3.ts", "hd_h264_ac3.ts"}) {
        SCOPED_TRACE(file);
        Playback p(file);
        ASSERT_TRUE(p.Start());
        ASSERT_TRUE(p.WaitForStreamPicture());
        // Both at once: the picture moves on while ffmpeg decodes the references.
        const QImage picture = p.player.CurrentFrame();
        HBITMAP shot = p.player.SnapShot();
        ASSERT_FALSE(picture.isNull());
        const auto refs = ReferenceFrames(PlayerFixture(file), picture.width(), picture.height(), 12);
        ASSERT_FALSE(refs.empty());
        EXPECT_GT(BestPsnr(picture, refs), 35.0);
        // A blank or wrongly coloured picture is far off every reference.
        QImage grey(picture.size(), QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        EXPECT_LT(BestPsnr(grey, refs), 20.0);

        ASSERT_NE(shot, nullptr);
        const QImage* shotImage = BitmapImage(shot);
        ASSERT_NE(shotImage, nullptr);
        EXPECT_EQ(shotImage->size(), picture.size());
        EXPECT_GT(BestPsnr(*shotImage, refs), 35.0);
        DeleteObject(shot);
    }
}

TEST(CAVPlayer, NoSnapshotBeforeThePicture)
{
    CAVPlayer player;
    EXPECT_EQ(player.SnapShot(), nullptr);
    EXPECT_FALSE(player.Initialize());  // no data reader
    EXPECT_FALSE(player.IsRunning());
}

// The sound in the file sink carries the fixture's tone (make_fixtures.sh: lavfi sine), for each
// codec and for the track the preferred PIDs choose.
TEST(CAVPlayer, SoundCarriesTheFixturesTone)
{
    struct Case {
        const char* file;
        int videoPid, audioPid;
        double hz;
    } cases[] = {
        {"sd_mpeg2_mp2_ac3.ts", 0, 0, 440},          // MP2, the first track
        {"sd_mpeg2_mp2_ac3.ts", 0x100, 0x102, 880},  // AC-3 by its PID
        {"hd_h264_ac3.ts", 0x200, 0x201, 440},       // AC-3 beside H.264
        {"radio_mp2.ts", 0, 0x300, 660},             // sound only
        {"aac_mpeg2.ts", 0, 0, 550},                 // AAC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.audioPid));
        Playback p(c.file);
        ASSERT_TRUE(p.Start(c.videoPid, c.audioPid));
        ASSERT_TRUE(p.sink.WaitForFrames(kRate * 6 / 10, 60s));
        p.StopLikeTheView();
        const Wave w = ReadWave(p.sinkPath);
        ASSERT_EQ(w.rate, kRate);
        ASSERT_EQ(w.channels, 2);
        EXPECT_NEAR(ToneFrequency(w, 0.1, 0.5), c.hz, 5.0);
    }
}

// Both tracks of the SD channel are listed; switching goes on with the other tone.
TEST(CAVPlayer, ListsAndSwitchesAudioTracks)
{
    Playback p("sd_mpeg2_mp2_ac3.ts");
    EXPECT_EQ(p.player.GetNumberOfAudioTracks(), 0);
    ASSERT_TRUE(p.Start());
    ASSERT_EQ(p.player.GetNumberOfAudioTracks(), 2);
    EXPECT_EQ(p.player.GetAudioTrackDesc(0), CString(u"MP2"));
    EXPECT_EQ(p.player.GetAudioTrackDesc(1), CString(u"AC-3"));
    EXPECT_EQ(p.player.GetAudioTrackDesc(2), CString());
    EXPECT_EQ(p.player.GetSelectedAudioTrack(), 0);
    EXPECT_TRUE(p.player.IsSelectedAudioTrack(0));
    EXPECT_FALSE(p.player.IsSelectedAudioTrack(1));

    ASSERT_TRUE(p.sink.WaitForFrames(kRate / 2, 60s));
    EXPECT_FALSE(p.player.SelectAudioTrack(2));
    EXPECT_FALSE(p.player.SelectAudioTrack(-1));
    EXPECT_TRUE(p.player.SelectAudioTrack(1));
    EXPECT_EQ(p.player.GetSelectedAudioTrack(), 1);
    EXPECT_TRUE(p.player.IsSelectedAudioTrack(1));
    ASSERT_TRUE(p.sink.WaitForFrames(kRate * 3 / 2, 60s));
    // The sound decoded before the switch plays out first, and a busy machine decodes further
    // ahead: the switch is heard once the newest sound is the second track's tone.
    ASSERT_TRUE(p.sink.WaitForTone(880, 0.35, 60s));
    p.StopLikeTheView();

    const Wave w = ReadWave(p.sinkPath);
    const double seconds = static_cast<double>(w.samples.size() / 2) / kRate;
    ASSERT_GT(seconds, 1.4);
    EXPECT_NEAR(ToneFrequency(w, 0.1, 0.4), 440, 5.0);
    EXPECT_NEAR(ToneFrequency(w, seconds - 0.35, seconds - 0.05), 880, 5.0);
}

// Volume is attenuation in hundredths of a decibel; 0 is silence.
TEST(CAVPlayer, VolumeScalesTheSound)
{
    auto peak = [](int volume) {
        Playback p("radio_mp2.ts", "volume.wav");
        int v = -1;
        EXPECT_TRUE(p.player.GetVolume(v));
        EXPECT_EQ(v, CAVPlayer::VOLUME_MAX);
        p.player.SetVolume(volume);
        EXPECT_TRUE(p.player.GetVolume(v));
        EXPECT_EQ(v, volume);
        EXPECT_TRUE(p.Start(0, 0x300));
        EXPECT_TRUE(p.sink.WaitForFrames(kRate / 2, 60s));
        p.StopLikeTheView();
        const Wave w = ReadWave(p.sinkPath);
        int top = 0;
        for (size_t i = kRate / 10 * 2; i < w.samples.size(); ++i) top = std::max(top, std::abs(int(w.samples[i])));
        return top;
    };
    const int full = peak(10000);
    ASSERT_GT(full, 1000);
    EXPECT_NEAR(double(peak(8000)) / full, 0.1, 0.01);  // -20 dB
    EXPECT_EQ(peak(0), 0);

    CAVPlayer player;
    player.SetVolume(12000);
    int v = 0;
    player.GetVolume(v);
    EXPECT_EQ(v, CAVPlayer::VOLUME_MAX);
}

// The abort signal ends a start that waits for data, within the bound and without a thread left.
TEST(CAVPlayer, AbortEndsAStartThatWaitsForData)
{
    FeedingReader feed(PlayerFixture("sd_mpeg2_mp2_ac3.ts"));  // never fed
    // A first thread of the process may bring helpers of the runtime (the sanitizer's) along.
    std::thread([] {}).join();
    const int before = ThreadCount();
    CountingWaveSink sink(TempPath("abort.wav"));
    CAVPlayer player;
    feed.Configure(player);
    player.SetAudioSink(&sink);
    std::thread aborter([&] {
        std::this_thread::sleep_for(300ms);
        SetSignal(feed.Reader().GetAbortSignal());
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(player.Initialize());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
    aborter.join();
    EXPECT_FALSE(player.IsRunning());
    EXPECT_TRUE(ThreadCountSettles(before));
}

// Playing, then waiting for more data at the end of the fixture: the abort signal and the stop end
// every thread of the player.
TEST(CAVPlayer, AbortAndStopEndEveryThread)
{
    for (const char* file : {"sd_mpeg2_mp2_ac3.ts", "hd_h264_ac3.ts"}) {
        SCOPED_TRACE(file);
        Playback p(file);
        p.feed.Start();
        p.feed.Join();  // the whole file is in the ring
        const int before = ThreadCount();
        ASSERT_TRUE(p.player.Initialize());
        EXPECT_GT(ThreadCount(), before);
        ASSERT_TRUE(p.sink.WaitForFrames(kRate / 5, 60s));
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(p.StopLikeTheView());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
        EXPECT_TRUE(ThreadCountSettles(before));
    }
}

// Stop alone (no abort signal given) ends a read that waits for data, through the abortable.
TEST(CAVPlayer, StopAloneEndsAWaitingRead)
{
    FeedingReader feed(PlayerFixture("hd_h264_ac3.ts"));
    CountingWaveSink sink(TempPath("stop.wav"));
    CAVPlayer player;
    player.SetDataReader(&feed.Reader(), &feed.Reader());
    player.SetAudioSink(&sink);
    feed.Start();
    ASSERT_TRUE(player.Initialize());
    feed.Join();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(player.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

// The player is started again for the next stream (a channel change).
TEST(CAVPlayer, StartsAgainAfterAStop)
{
    CAVPlayer player;
    CountingWaveSink sink(TempPath("again.wav"));
    player.SetAudioSink(&sink);
    for (const auto& [file, width] : {std::pair{"sd_mpeg2_mp2_ac3.ts", 720}, std::pair{"hd_h264_ac3.ts", 1280}}) {
        SCOPED_TRACE(file);
        FeedingReader feed(PlayerFixture(file));
        feed.Configure(player);
        feed.Start();
        ASSERT_TRUE(player.Initialize());
        EXPECT_TRUE(WaitForStreamPicture(player));
        CSize size;
        ASSERT_TRUE(player.GetDisplayDimension(size));
        EXPECT_EQ(size.cx, width);
        SetSignal(feed.Reader().GetAbortSignal());
        EXPECT_TRUE(player.Stop());
    }
}

// Damaged streams play (or fail to start) without a crash.
TEST(CAVPlayer, DamagedStreamsDoNotBreakThePlayer)
{
    for (const char* file : {"damaged_syncflip.ts", "damaged_misaligned.ts", "damaged_aflenbig.ts", "pts_wrap.ts"}) {
        SCOPED_TRACE(file);
        Playback p(file);
        EXPECT_TRUE(p.Start());
        EXPECT_TRUE(p.StopLikeTheView());
    }
}

// Grey pictures on request.
TEST(CAVPlayer, NostalgyModeGreysThePicture)
{
    Playback p("sd_mpeg2_mp2_ac3.ts");
    p.player.SetNostalgyMode(TRUE);
    EXPECT_TRUE(p.player.IsNostalgyMode());
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.WaitForStreamPicture());
    const QImage picture = p.player.CurrentFrame();
    ASSERT_FALSE(picture.isNull());
    for (int y = 0; y < picture.height(); y += 37)
        for (int x = 0; x < picture.width(); x += 41) {
            const QRgb c = picture.pixel(x, y);
            ASSERT_EQ(qRed(c), qGreen(c));
            ASSERT_EQ(qGreen(c), qBlue(c));
        }
}

// A radio channel and a channel whose picture is encrypted but whose sound is clear both start:
// the player reports a black 16:9 picture and plays the sound.
TEST(CAVPlayer, StreamsWithoutAPictureStartOnTheirSound)
{
    for (const auto& [file, hz] : {std::pair{"radio_mp2.ts", 660.0}, std::pair{"scrambled_video.ts", 550.0}}) {
        SCOPED_TRACE(file);
        Playback p(file);
        ASSERT_TRUE(p.Start());
        EXPECT_TRUE(p.player.IsReady());
        CSize size, aspect;
        ASSERT_TRUE(p.player.GetDisplayDimension(size));
        ASSERT_TRUE(p.player.GetAspectRatioDimension(aspect));
        EXPECT_GT(size.cx, 0);
        EXPECT_GT(size.cy, 0);
        EXPECT_EQ(AspectText(aspect), "16:9");
        const QImage picture = p.player.CurrentFrame();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.pixel(picture.width() / 2, picture.height() / 2), qRgb(0, 0, 0));
        ASSERT_TRUE(p.sink.WaitForFrames(kRate / 2, 60s));
        EXPECT_TRUE(p.StopLikeTheView());
        const Wave w = ReadWave(p.sinkPath);
        EXPECT_NEAR(ToneFrequency(w, 0.1, 0.45), hz, hz * 0.02);
    }
}

// A channel that sends only its tables never starts, and the caller (the UI thread) is let go
// within a few seconds.
TEST(CAVPlayer, AStreamOfTablesOnlyFailsWithinTheStartBound)
{
    Playback p("psi_only.ts");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(p.Start());
    // the thread checker's build has a longer start bound (its decoders are that much slower)
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kUnderThreadSanitizer ? 70s : 10s);
    EXPECT_FALSE(p.player.IsRunning());
}

namespace {
// Keeps what the player reports of each picture it presents: its time stamp and when it was
// ready, due and shown on the clock the player paces by.
class TimingSurface : public IVideoSurface {
public:
    void PresentFrame(const QImage&, int, int) override {}
    void FramePresented(const VideoFrameTiming& timing) override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_shown.push_back(timing);
        }
        m_more.notify_all();
    }
    bool WaitForPictures(size_t n, std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> g(m_lock);
        return m_more.wait_for(g, bound, [&] { return m_shown.size() >= n; });
    }
    std::vector<VideoFrameTiming> Shown()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_shown;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_more;
    std::vector<VideoFrameTiming> m_shown;
};
}  // namespace

// One picture with a time stamp 1.5 s late (the 25th of 50, two seconds in all): it shows in its
// turn and no picture is held back for it, and the clock is kept, so the rest is not rushed
// through. Judged on the player's own clock: a busy machine makes pictures late, never early, and
// never moves the times they were due.
TEST(CAVPlayer, ADamagedTimeStampNeitherFreezesNorRushes)
{
    TimingSurface surface;
    const HWND window = reinterpret_cast<HWND>(0x7e58);
    Avdeko::RegisterVideoSurface(window, &surface);
    {
        Playback p("pts_jump.ts");
        p.player.SetDisplayWindow(window);
        ASSERT_TRUE(p.Start());
        // The picture after the late one and far past it (the demultiplexer of a live stream may
        // hold the last ones back); the limit only catches a hang.
        const bool enough = surface.WaitForPictures(kPicturesPastTheDamage, 120s);
        EXPECT_TRUE(p.StopLikeTheView());
        ASSERT_TRUE(enough) << surface.Shown().size() << " pictures";
    }
    Avdeko::RegisterVideoSurface(window, nullptr);
    const std::vector<VideoFrameTiming> shown = surface.Shown();
    using Seconds = std::chrono::duration<double>;
    bool lateStampShown = false;
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        const VideoFrameTiming& t = shown[i];
        // Never held back: a picture waits for its time, a few pictures' times at most.
        EXPECT_LT(Seconds(t.due - t.ready).count(), 0.75) << "picture at " << t.streamTime << " s";
        // Never before its time (the first one shows as soon as it is decoded).
        if (i > 0) EXPECT_GE(t.presented, t.due) << "picture at " << t.streamTime << " s";
        if (i + 1 < shown.size() && t.streamTime > shown[i + 1].streamTime + 1.0) lateStampShown = true;
    }
    EXPECT_TRUE(lateStampShown) << "the late time stamp never showed";
    // The clock kept: the pictures were due over their own span (25 a second), not rushed into
    // about half of it after the late one.
    const double span = Seconds(shown.back().due - shown.front().due).count();
    const double streamSpan = (shown.size() - 1) * 0.04;
    EXPECT_GT(span, streamSpan * 0.9) << shown.size() << " pictures";
}

namespace {
// Combing: the mean difference of a line to the average of its neighbours, over the picture's luma.
double Combing(const QImage& img)
{
    double sum = 0;
    long n = 0;
    for (int y = 1; y + 1 < img.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(img.constScanLine(y - 1));
        const auto* b = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        const auto* c = reinterpret_cast<const QRgb*>(img.constScanLine(y + 1));
        for (int x = 0; x < img.width(); ++x) {
            sum += std::abs(2 * qGray(b[x]) - qGray(a[x]) - qGray(c[x]));
            ++n;
        }
    }
    return n ? sum / n : 0;
}
}  // namespace

// A 576i picture that moves sideways combs without deinterlacing; every deinterlace mode of the
// live-TV settings takes most of the combing away.
TEST(CAVPlayer, DeinterlaceModesTakeTheCombingAway)
{
    const auto combingOf = [](int mode) {
        Playback p("interlaced_576i.ts");
        p.player.SetDeinterlaceMode(mode);
        p.player.SetAVSync(FALSE);
        EXPECT_TRUE(p.Start());
        p.feed.Join();
        EXPECT_TRUE(p.WaitForStreamPicture());
        std::this_thread::sleep_for(300ms);
        const QImage picture = p.player.CurrentFrame();
        EXPECT_FALSE(picture.isNull());
        CSize size;
        EXPECT_TRUE(p.player.GetDisplayDimension(size));
        EXPECT_EQ(size.cx, 720);
        EXPECT_EQ(size.cy, 576);
        return picture.isNull() ? 0.0 : Combing(picture);
    };
    const double woven = combingOf(0);
    EXPECT_GT(woven, 0);
    for (int mode = 1; mode <= 6; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_LT(combingOf(mode), woven * 0.6);
    }
}

// Without an output device (or an application) the desktop sink drops the sound at once, and
// Interrupt and Close from another thread leave it usable.
TEST(DesktopAudioSink, WithoutAnOutputDropsAndNeverBlocks)
{
    auto sink = CreateDesktopAudioSink();
    ASSERT_TRUE(sink->Open(kRate, 2));
    std::vector<int16_t> pcm(static_cast<size_t>(kRate) * 2, 100);
    const auto t0 = std::chrono::steady_clock::now();
    std::thread other([&] { sink->Interrupt(); });
    for (int i = 0; i < 10; ++i) sink->Write(pcm.data(), kRate);
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
    sink->Close();
    EXPECT_TRUE(sink->Open(kRate, 2));
    sink->Close();
}
