/*
 * Plays a live MPEG transport stream from a data reader: the picture goes to a window, the sound
 * to a sink. Initialize starts a demux thread, which opens the stream, starts a decoding thread
 * each for picture and sound, and feeds them through two bounded packet queues. Both decoders time
 * their output against one stream clock in PlayerState, guarded by the same lock as the queues and
 * flags. Initialize blocks its caller until something plays or the start has failed. Stop joins
 * the threads before it frees the stream, and each Initialize begins with a new PlayerState that
 * takes over the settings.
 */
#include "AVPlayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "GdiBitmap.h"
#include "SignalWatch.h"
#include "Trace.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Bounds of every wait of the player.
#if defined(__SANITIZE_THREAD__)
// The thread checker's build decodes ten times slower or worse: there the start's bound only
// catches a stream that never plays.
constexpr auto kStartBound = 60s;
#else
constexpr auto kStartBound = 6s;  // Initialize: until the first picture, or sound without one
#endif
// A channel whose picture yields nothing (encrypted video, clear sound) starts on its sound once the
// stream has been open this long without a picture.
constexpr auto kPictureWait = 2500ms;
// The picture reported for a stream without one (radio, encrypted video): black, 16:9.
constexpr int kNominalWidth = 640;
constexpr int kNominalHeight = 360;
// A full queue holds the demuxer back. With one packet per picture at 25 pictures a second, 300
// packets are 12 seconds of video.
constexpr size_t kMaxVideoPackets = 300;
// Shared by the sound tracks together: two tracks with equal packet rates get about 300 places
// each.
constexpr size_t kMaxAudioPackets = 600;
constexpr int kOutRate = 48000;
constexpr int kOutChannels = 2;
// 64 whole transport stream packets of 188 bytes, 12032 bytes in all.
constexpr int kAvioBuffer = 188 * 64;
constexpr int kDefaultResyncMs = 2000;
// How far ahead of its time sound is handed to the sink (the sink's own buffer does the rest).
constexpr auto kAudioLead = 100ms;

// av_packet_free drops the packet's data as well, so a packet that goes out of scope on a break or
// is cleared from a queue needs no further care.
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// One sound track. Its place in `audioTracks` is the number callers select by and queued packets
// carry; `streamIndex` is libavformat's own number for it, and `pid` is what the preferred sound
// PID is compared with.
struct TrackInfo {
    int streamIndex = -1;
    int pid = 0;
    std::string desc;
};

}  // namespace

namespace Avdeko {

// The settings, flags, queues, clock and stream objects of one playback. It serves a single
// playback, as `stop` is never set back to false. Its threads must be joined before it is
// destroyed, because destroying a joinable std::thread ends the program; CAVPlayer::Stop sees to
// that.
struct PlayerState {
    // Configuration (UI thread; copied into the playback at Initialize).
    UMC::DataReader* reader = nullptr;
    IAbortable* abortable = nullptr;
    HSIGNAL abortSignal = nullptr;
    HWND displayWindow = nullptr;
    int resyncMs = kDefaultResyncMs;
    bool avSync = true;
    int deinterlace = 0;
    bool useSelectedAVInfo = true;
    int colorFormat = CAVPlayer::COLOR_RGB32;
    bool colorAutomatic = false;
    int preferredVideoPid = 0;
    int preferredAudioPid = 0;
    IAudioSink* externalSink = nullptr;

    // One lock for everything the threads share.
    mutable std::mutex lock;
    std::condition_variable changed;  // any state change below; every waiter rechecks its condition
    bool stop = false;
    // True from Initialize to the end of Stop; a stream that ends by itself leaves it true.
    bool running = false;
    bool opened = false;
    bool failed = false;
    // The first picture, decoded or nominal, is there. This is what Initialize waits for.
    bool ready = false;
    bool demuxEnded = false;
    bool soundStarted = false;         // the first sound went to the sink
    Clock::time_point openedAt;        // when the stream's tracks were known
    double videoFrameDuration = 0.04;  // seconds, from the stream's frame rate
    bool videoShown = false;           // a decoded picture was presented
    bool suspect = false;              // the last picture's time stamp lay implausibly far ahead
    double suspectPts = 0;
    std::deque<PacketPtr> videoQueue;
    std::deque<PacketPtr> audioQueue;
    std::vector<TrackInfo> audioTracks;
    int selectedAudio = -1;  // index into audioTracks
    int videoStream = -1;
    AVRational videoTimeBase{1, 90000};
    // Same order as `audioTracks` and `audioPars`, so one track number indexes the three of them.
    std::vector<AVRational> audioTimeBases;  // per audio track
    QImage currentFrame;
    CSize dimension;
    CSize aspect;
    int volume = CAVPlayer::VOLUME_MAX;
    bool nostalgy = false;
    RECT displayRect{0, 0, 0, 0};
    bool surfaceVisible = true;

    // Stream clock: stream time `anchorPts` (seconds) plays at `anchorTime`.
    bool anchored = false;
    double anchorPts = 0;
    Clock::time_point anchorTime;

    AVFormatContext* format = nullptr;
    AVIOContext* avio = nullptr;
    AVCodecParameters* videoPar = nullptr;
    std::vector<AVCodecParameters*> audioPars;

    // Filled only when the caller gave no sink. `sink` points either here or to the caller's
    // object, which is not owned.
    std::unique_ptr<IAudioSink> ownSink;
    IAudioSink* sink = nullptr;
    std::unique_ptr<CSignalWatch> abortWatch;
    std::thread demuxThread, videoThread, audioThread;

    ~PlayerState() { ReleaseStream(); }

    // Called by Stop and by the watch of the abort signal. It only asks the threads to end;
    // joining is left to Stop. The flag changes under the lock, so a thread that has just checked
    // its condition and is about to sleep cannot miss the notification.
    void RequestStop()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            stop = true;
        }
        changed.notify_all();
        // A sound thread inside the sink does not wait on `changed`, so the sink is told
        // separately.
        if (sink) sink->Interrupt();
    }
    // Takes the lock itself, so a caller that already holds it would deadlock: std::mutex is not
    // recursive.
    bool Stopping() const
    {
        std::lock_guard<std::mutex> g(lock);
        return stop;
    }

    // The format context goes first because it reads through `avio`, which closing it leaves alone
    // as custom I/O. The buffer is freed through the context, since libavformat may have replaced
    // the one allocated in Open. The pointers end up null, so the destructor's call after Stop
    // finds nothing left to free.
    void ReleaseStream()
    {
        if (format) avformat_close_input(&format);
        if (avio) {
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
        if (videoPar) avcodec_parameters_free(&videoPar);
        for (auto*& p : audioPars) avcodec_parameters_free(&p);
        audioPars.clear();
    }

    // Waits until `deadline` on the stream clock's behalf; false when stopping.
    bool SleepUntil(std::unique_lock<std::mutex>& g, Clock::time_point deadline)
    {
        // The lock is free during the wait. Other notifications wake the thread but do not shorten
        // the wait, as the predicate looks at `stop` alone.
        changed.wait_until(g, deadline, [&] { return stop; });
        return !stop;
    }

    // The wall time at which stream time `pts` plays; anchors (or re-anchors on a jump) first.
    Clock::time_point Schedule(double pts)
    {
        const auto now = Clock::now();
        if (anchored) {
            // Positive when the stream is ahead of the wall clock. With an anchor at 10 s set 3 s
            // ago, time stamp 13.04 gives a drift of 0.04 and plays 3.04 s after the anchor time;
            // time stamp 16 gives 3 s, which exceeds the default 2000 ms, so the clock restarts
            // there and 16 plays now.
            const double drift = pts - anchorPts - std::chrono::duration<double>(now - anchorTime).count();
            // The floor of 100 ms keeps a tiny timeout from restarting the clock on ordinary
            // jitter.
            if (std::fabs(drift) * 1000.0 > std::max(resyncMs, 100)) anchored = false;
        }
        if (!anchored) {
            anchored = true;
            anchorPts = pts;
            anchorTime = now;
        }
        return anchorTime + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pts - anchorPts));
    }

    // The wall time at which video picture `pts` shows. A time stamp far ahead of the clock (more
    // than a few pictures) is damage unless the next picture agrees with it: such a picture shows
    // at once and the clock stays; two that agree move the clock (the stream's time jumped).
    Clock::time_point ScheduleVideo(double pts)
    {
        const auto now = Clock::now();
        // At 25 pictures a second this is 4 * 0.04 = 0.16 s; at 50 the 0.1 s floor wins over 0.08.
        const double cap = std::max(4 * videoFrameDuration, 0.1);
        if (videoShown && anchored) {
            const double ahead = pts - anchorPts - std::chrono::duration<double>(now - anchorTime).count();
            if (ahead > cap) {
                // Example with a cap of 0.16 and the clock at 100.00: a picture at 105.00 is shown
                // at once and remembered. If 105.04 follows, it agrees and the clock moves there;
                // if 100.04 follows, it is not ahead, so the suspicion is dropped and the clock
                // was never disturbed.
                const bool agrees = suspect && pts > suspectPts && pts - suspectPts <= cap;
                if (!agrees) {
                    suspect = true;
                    suspectPts = pts;
                    return now;
                }
                // Without an anchor, Schedule restarts the clock at this picture, for the sound as
                // well.
                anchored = false;
            }
        }
        suspect = false;
        return Schedule(pts);
    }

    // Under the lock: the black picture of a stream that shows none; it becomes the current one.
    QImage SetNominalPicture()
    {
        QImage black(kNominalWidth, kNominalHeight, QImage::Format_RGB32);
        black.fill(qRgb(0, 0, 0));
        currentFrame = black;
        dimension = CSize(kNominalWidth, kNominalHeight);
        aspect = CSize(16, 9);
        // Ends the wait in Initialize and keeps AudioMain from making the nominal picture a second
        // time.
        ready = true;
        return black;
    }

    void DemuxMain();
    void VideoMain();
    void AudioMain();
    bool Open();
};

// AVIO over the data reader: whole look-aheads where the reader holds them, else one packet that
// the reader waits for.
static int ReadPacket(void* opaque, uint8_t* buf, int size)
{
    auto* st = static_cast<PlayerState*>(opaque);
    UMC::DataReader* r = st->reader;
    uint32_t len = static_cast<uint32_t>(size);
    // Copying and advancing are two steps: CacheData reports in `len` how much it delivered, and
    // MovePosition moves on by just that much.
    UMC::Status s = r->CacheData(buf, &len, 0);
    if (s == UMC::UMC_OK) {
        if (r->MovePosition(len) != UMC::UMC_OK) return AVERROR_EXIT;
        return static_cast<int>(len);
    }
    // Only a shortage of data leads on to the waiting read. Another status, or a stop, ends the
    // input for libavformat.
    if (s != UMC::UMC_ERR_NOT_ENOUGH_DATA || st->Stopping()) return AVERROR_EXIT;
    // One packet rather than a full buffer, so that a slow live stream is passed on as it arrives.
    len = std::min<uint32_t>(188, static_cast<uint32_t>(size));
    s = r->ReadData(buf, &len);
    if (s != UMC::UMC_OK) return AVERROR_EXIT;
    return static_cast<int>(len);
}

// libavformat polls this while it reads. The demux thread must therefore not hold the lock during
// av_read_frame or while opening the stream, as Stopping would lock the same mutex again.
static int Interrupted(void* opaque) { return static_cast<PlayerState*>(opaque)->Stopping() ? 1 : 0; }

// Codec name in capitals plus the language tag as the stream spells it: ac3 with the language deu
// becomes "AC-3 (deu)". Without a tag the codec name stands alone.
static std::string TrackDescription(const AVStream* s)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(s->codecpar->codec_id);
    std::string text = d ? d->name : "audio";
    for (auto& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (text == "AC3") text = "AC-3";
    if (const AVDictionaryEntry* lang = av_dict_get(s->metadata, "language", nullptr, 0))
        text += std::string(" (") + lang->value + ")";
    return text;
}

// Runs on the demux thread. It sets up I/O over the reader, probes the stream, chooses the tracks
// and publishes the result at the end. After a failure, what was already made stays in the members
// until ReleaseStream.
bool PlayerState::Open()
{
    format = avformat_alloc_context();
    auto* buffer = static_cast<uint8_t*>(av_malloc(kAvioBuffer));
    avio = avio_alloc_context(buffer, kAvioBuffer, 0, this, &ReadPacket, nullptr, nullptr);
    if (!format || !buffer || !avio) {
        // Once `avio` exists the buffer is reached and freed through it; without `avio` nothing
        // else would free it.
        if (!avio) av_free(buffer);
        return false;
    }
    format->pb = avio;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = {&Interrupted, this};
    // Live: look at little before playing.
    format->probesize = 1 << 20;
    // In microseconds, so 1.5 seconds at most; the probe size above is 1 MiB.
    format->max_analyze_duration = 1500000;
    // Naming the container spares libavformat the guess from the first bytes.
    const AVInputFormat* ts = av_find_input_format("mpegts");
    if (avformat_open_input(&format, nullptr, ts, nullptr) < 0) {
        format = nullptr;  // freed by the failed open
        return false;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) return false;

    int video = -1;
    std::vector<TrackInfo> tracks;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* s = format->streams[i];
        const bool preferred = useSelectedAVInfo;
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && s->codecpar->codec_id != AV_CODEC_ID_NONE) {
            // The first video stream counts unless another has the preferred PID: with PIDs 100
            // and 200 and 200 preferred, the second replaces the first. A PID that is not in the
            // stream leaves the first in place.
            if (video < 0 || (preferred && s->id == preferredVideoPid)) video = static_cast<int>(i);
        } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && s->codecpar->codec_id != AV_CODEC_ID_NONE) {
            tracks.push_back({static_cast<int>(i), s->id, TrackDescription(s)});
        }
    }
    // Sound alone is enough, as for radio; only a stream with neither is refused.
    if (video < 0 && tracks.empty()) return false;
    int selected = tracks.empty() ? -1 : 0;
    for (size_t t = 0; t < tracks.size(); ++t)
        if (useSelectedAVInfo && preferredAudioPid != 0 && tracks[t].pid == preferredAudioPid)
            selected = static_cast<int>(t);
    // Everything is switched off first and the wanted streams are switched on again below, so the
    // others take no room in the queues.
    for (unsigned i = 0; i < format->nb_streams; ++i) format->streams[i]->discard = AVDISCARD_ALL;
    if (video >= 0) {
        format->streams[video]->discard = AVDISCARD_DEFAULT;
        videoPar = avcodec_parameters_alloc();
        avcodec_parameters_copy(videoPar, format->streams[video]->codecpar);
    }
    for (auto& t : tracks) {
        format->streams[t.streamIndex]->discard = AVDISCARD_DEFAULT;
        AVCodecParameters* p = avcodec_parameters_alloc();
        // Copies, so that the decoding threads need not touch the stream objects that this thread
        // goes on using while it reads. They are added in the order of `tracks`, which keeps the
        // track numbers valid.
        avcodec_parameters_copy(p, format->streams[t.streamIndex]->codecpar);
        audioPars.push_back(p);
    }

    // Published in one go: whoever sees `opened` under the lock also sees the tracks, their time
    // bases and `openedAt`.
    std::lock_guard<std::mutex> g(lock);
    videoStream = video;
    if (video >= 0) {
        videoTimeBase = format->streams[video]->time_base;
        AVRational rate = format->streams[video]->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = format->streams[video]->r_frame_rate;
        // A rate of 50/1 gives 0.02 s per picture. Rates outside 1 to 300 are not believed, and
        // the default of 0.04 s stays.
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 1 && av_q2d(rate) <= 300)
            videoFrameDuration = 1.0 / av_q2d(rate);
    }
    openedAt = Clock::now();
    for (auto& t : tracks) audioTimeBases.push_back(format->streams[t.streamIndex]->time_base);
    audioTracks = std::move(tracks);
    selectedAudio = selected;
    opened = true;
    return true;
}

// Opens the stream, starts the decoding threads it has tracks for, then sorts packets into the
// queues until the input ends, fails or is stopped. `demuxEnded` is set on each of these ways out,
// since the decoders wait for it.
void PlayerState::DemuxMain()
{
    const bool ok = Open();
    {
        std::lock_guard<std::mutex> g(lock);
        if (!ok) failed = true;
    }
    changed.notify_all();
    if (!ok) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CAVPlayer: the stream cannot be opened");
    } else {
        // Only after Open, because the threads use the parameters stored there. As this thread
        // assigns the two thread objects, Stop has to join it before it looks at them.
        if (videoStream >= 0) videoThread = std::thread([this] { VideoMain(); });
        if (!audioTracks.empty()) audioThread = std::thread([this] { AudioMain(); });
        for (;;) {
            PacketPtr pkt(av_packet_alloc());
            // Read before the lock is taken; a read that blocks would otherwise hold up the
            // decoders and the callers' getters.
            if (!pkt || av_read_frame(format, pkt.get()) < 0) break;
            std::unique_lock<std::mutex> g(lock);
            const int idx = pkt->stream_index;
            int track = -1;
            for (size_t t = 0; t < audioTracks.size(); ++t)
                if (audioTracks[t].streamIndex == idx) track = static_cast<int>(t);
            if (idx == videoStream) {
                // The wait gives up the lock, so the decoder can take packets and notify once
                // there is room.
                changed.wait(g, [&] { return stop || videoQueue.size() < kMaxVideoPackets; });
                if (stop) break;
                videoQueue.push_back(std::move(pkt));
            } else if (track >= 0) {
                // Every track is queued, so a switch goes on at the same point of the stream.
                changed.wait(g, [&] { return stop || audioQueue.size() < kMaxAudioPackets; });
                if (stop) break;
                // The track number travels inside the pointer itself; nothing is allocated, and
                // AudioMain casts it back.
                pkt->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(track));
                audioQueue.push_back(std::move(pkt));
            } else {
                continue;
            }
            g.unlock();
            changed.notify_all();
        }
    }
    {
        std::lock_guard<std::mutex> g(lock);
        // The queues may still hold packets, which the decoders work off before they end.
        demuxEnded = true;
    }
    changed.notify_all();
}

// The caller owns the result. Null when there is no decoder or it does not open:
// avcodec_free_context also clears `ctx`, so the return below covers that case.
static AVCodecContext* OpenDecoder(const AVCodecParameters* par, int threads)
{
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    avcodec_parameters_to_context(ctx, par);
    ctx->thread_count = threads;
    if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

// Shape of the picture as seen, with the pixels' own shape included: 720x576 with pixels of 64:45
// gives 46080:25920, reduced to 16:9. An unknown pixel shape counts as square, and an empty
// picture gives 0:0.
static CSize ReducedAspect(const AVFrame* f)
{
    AVRational sar = f->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    int64_t x = static_cast<int64_t>(f->width) * sar.num, y = static_cast<int64_t>(f->height) * sar.den;
    const int64_t g = std::gcd(x, y);
    if (g == 0) return CSize(0, 0);
    return CSize(static_cast<int>(x / g), static_cast<int>(y / g));
}

// In place and on this thread (Qt's conversions would spread over its own thread pool).
static void MakeGrey(QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            // The weights add up to 256, so the shift by 8 brings the sum back to 0..255 and white
            // stays 255.
            const int v = (qRed(c) * 77 + qGreen(c) * 150 + qBlue(c) * 29) >> 8;
            line[x] = qRgb(v, v, v);
        }
    }
}

// The filter of a deinterlace mode (the stored radio index of the live-TV settings); null for none.
// yadif and bwdif touch only pictures marked interlaced, so progressive channels stay sharp.
static const char* DeinterlaceFilter(int mode)
{
    // Mode 1 works on each picture, marked interlaced or not: of 576 lines it keeps the 288 of the
    // top field and repeats them to 576 again.
    switch (mode) {
    case 1: return "field=type=top,scale=w=iw:h=ih*2:flags=neighbor";  // duplicate: one field, lines doubled
    case 2: return "yadif=mode=send_frame:deint=interlaced";           // blend
    case 3: return "yadif=mode=send_frame:deint=interlaced";           // median
    case 4: return "bwdif=mode=send_frame:deint=interlaced";           // edge detect
    case 5: return "yadif=mode=send_frame:deint=interlaced";           // median threshold
    case 6: return "bwdif=mode=send_frame:deint=interlaced";           // motion adaptive
    default: return nullptr;
    }
}

namespace {
// One decoded picture in, the deinterlaced pictures out. Made for the pictures' size and format and
// made anew when they change.
class Deinterlacer {
public:
    // The text is not copied and must outlive the object; DeinterlaceFilter hands out string
    // literals.
    explicit Deinterlacer(const char* filter) : m_filter(filter) {}
    ~Deinterlacer() { avfilter_graph_free(&m_graph); }
    Deinterlacer(const Deinterlacer&) = delete;
    Deinterlacer& operator=(const Deinterlacer&) = delete;

    // False when the graph cannot be made; the caller then shows the picture as it is.
    bool Push(AVFrame* frame, AVRational timeBase)
    {
        // Also true for the first picture, as there is no graph yet.
        if (!m_graph || frame->width != m_width || frame->height != m_height || frame->format != m_format) {
            if (!Build(frame, timeBase)) return false;
        }
        // KEEP_REF leaves the caller its own reference, so the frame can still be shown when this
        // returns false.
        return av_buffersrc_add_frame_flags(m_src, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
    }
    // False can also mean that the filter wants more input first; the caller then simply pushes
    // the next picture.
    bool Pull(AVFrame* out) { return m_sink && av_buffersink_get_frame(m_sink, out) >= 0; }

private:
    bool Build(const AVFrame* f, AVRational timeBase)
    {
        avfilter_graph_free(&m_graph);
        // Both contexts belonged to the graph just freed, so the old pointers must not survive a
        // failure further down.
        m_src = m_sink = nullptr;
        m_width = f->width;
        m_height = f->height;
        m_format = f->format;
        m_graph = avfilter_graph_alloc();
        if (!m_graph) return false;
        m_graph->nb_threads = 1;
        char args[256];
        const AVRational sar = f->sample_aspect_ratio.num > 0 ? f->sample_aspect_ratio : AVRational{1, 1};
        snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", f->width,
                 f->height, f->format, timeBase.num, timeBase.den, sar.num, sar.den);
        // The names look crossed but are seen from the chain: `outputs` is the open output of the
        // source, where the parsed filter text begins, and `inputs` is the open input of the sink,
        // where it ends.
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        bool ok =
            outputs && inputs &&
            avfilter_graph_create_filter(&m_src, avfilter_get_by_name("buffer"), "in", args, nullptr, m_graph) >= 0 &&
            avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         m_graph) >= 0;
        if (ok) {
            outputs->name = av_strdup("in");
            outputs->filter_ctx = m_src;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = m_sink;
            ok = avfilter_graph_parse_ptr(m_graph, m_filter, &inputs, &outputs, nullptr) >= 0 &&
                 avfilter_graph_config(m_graph, nullptr) >= 0;
        }
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (!ok) {
            CTRACE(CTRACE_LEVEL_FAILURE,
                   u"CAVPlayer: the deinterlacer \"%hs\" cannot be made; pictures stay as they are", m_filter);
            avfilter_graph_free(&m_graph);
            m_src = m_sink = nullptr;
        }
        return ok;
    }

    const char* m_filter;
    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_src = nullptr;
    AVFilterContext* m_sink = nullptr;
    int m_width = 0, m_height = 0, m_format = -1;
};
}  // namespace

// Takes packets from the queue, decodes them, deinterlaces if a mode is set, and passes each
// picture to `show`, which waits for its time. Once the input has ended and the queue is empty, a
// single null packet makes the decoder give up the pictures it still holds.
void PlayerState::VideoMain()
{
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
    // thread.
    AVCodecContext* ctx =
        OpenDecoder(videoPar, std::clamp<int>(static_cast<int>(std::thread::hardware_concurrency()), 1, 4));
    AVFrame* frame = av_frame_alloc();
    AVFrame* filtered = av_frame_alloc();
    SwsContext* sws = nullptr;
    const char* filter = DeinterlaceFilter(deinterlace);
    std::unique_ptr<Deinterlacer> deint = filter ? std::make_unique<Deinterlacer>(filter) : nullptr;
    bool draining = false;

    // Presents one picture at its time; false when the playback stops.
    auto show = [&](AVFrame* f) -> bool {
        // Scaled here to the display rectangle, so the surface only copies the picture.
        int outW = f->width, outH = f->height;
        {
            std::lock_guard<std::mutex> g(lock);
            const int rw = displayRect.right - displayRect.left, rh = displayRect.bottom - displayRect.top;
            // An empty, inverted or absurdly large rectangle is ignored, and the picture keeps its
            // decoded size.
            if (rw > 0 && rh > 0 && rw <= 8192 && rh <= 8192) {
                outW = rw;
                outH = rh;
            }
        }
        // Returns the same context while sizes and format stay as they were, and replaces it
        // otherwise, so resizing the display needs no code of its own.
        sws = sws_getCachedContext(sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), outW, outH,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // A picture that cannot be converted is skipped; false would end the playback.
        if (!sws) return true;
        QImage image(outW, outH, QImage::Format_RGB32);
        if (image.isNull()) return true;
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        // Qt may pad its lines, so the scaler gets the real line length instead of width * 4.
        int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
        const CSize aspectNow = ReducedAspect(f);
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        HWND window;
        bool present;
        VideoFrameTiming timing;
        bool paced = false;
        {
            std::unique_lock<std::mutex> g(lock);
            // Done before the wait below, so a picture already waiting for its time keeps the look
            // it had when the mode changes.
            if (nostalgy) MakeGrey(image);
            if (ts != AV_NOPTS_VALUE && avSync) {
                timing.streamTime = ts * av_q2d(videoTimeBase);
                timing.ready = Clock::now();
                timing.due = ScheduleVideo(timing.streamTime);
                // The first picture of a stream shows as soon as it is decoded: a still of the
                // new channel while the sound catches up, instead of a black area until then.
                if (videoShown && !SleepUntil(g, timing.due)) return false;
                timing.presented = Clock::now();
                paced = true;
            }
            currentFrame = image;
            // The decoded size, not that of the image: a 1920x1080 picture shown in a 960x540
            // rectangle gives an image of 960x540 and a dimension of 1920x1080.
            dimension = CSize(f->width, f->height);
            aspect = aspectNow;
            window = displayWindow;
            present = surfaceVisible;
            videoShown = true;
        }
        // Outside the lock, so that sound, demuxer and callers go on while the window takes the
        // picture.
        if (present && window) PresentToWindow(window, image, aspectNow.cx, aspectNow.cy, paced ? &timing : nullptr);
        // Ready once the first picture is on the surface, so a start that succeeds shows it.
        {
            std::lock_guard<std::mutex> g(lock);
            ready = true;
        }
        changed.notify_all();
        return true;
    };

    // A local flag that hides the member of the same name: it tells that `show` met a stop.
    bool running = true;
    while (running && ctx && frame && filtered) {
        PacketPtr pkt;
        {
            std::unique_lock<std::mutex> g(lock);
            // Packets left in the queue still count after `demuxEnded`, so the tail of the stream
            // is decoded.
            changed.wait(g, [&] { return stop || !videoQueue.empty() || demuxEnded; });
            if (stop) break;
            if (!videoQueue.empty()) {
                pkt = std::move(videoQueue.front());
                videoQueue.pop_front();
            } else if (draining) {
                break;
            } else {
                draining = true;
            }
        }
        changed.notify_all();
        // The loop below empties the decoder after each packet, so it has room for the next one.
        // The null packet is let through whatever the result, to collect the last pictures.
        if (avcodec_send_packet(ctx, pkt.get()) < 0 && pkt) continue;  // damaged data: next packet
        while (running && avcodec_receive_frame(ctx, frame) == 0) {
            frame->pts = frame->best_effort_timestamp;
            if (deint && deint->Push(frame, videoTimeBase)) {
                av_frame_unref(frame);
                while (running && deint->Pull(filtered)) {
                    filtered->best_effort_timestamp = filtered->pts;
                    running = show(filtered);
                    av_frame_unref(filtered);
                }
            } else {
                running = show(frame);
                av_frame_unref(frame);
            }
        }
        if (Stopping()) break;
    }
    sws_freeContext(sws);
    deint.reset();
    av_frame_free(&filtered);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

// Gain for a volume of 0..10000: hundredths of a decibel below full, silence at 0.
static double Gain(int volume)
{
    if (volume <= 0) return 0.0;
    // Volume 10000 gives 10^0 = 1. Volume 8000 gives 10^(-2000/2000) = 0.1, which is 20 dB down.
    return std::pow(10.0, (std::min(volume, CAVPlayer::VOLUME_MAX) - CAVPlayer::VOLUME_MAX) / 2000.0);
}

// Decodes the packets of the selected track, converts them to 16-bit stereo at 48000 Hz, waits
// until shortly before their time and writes them to the sink. Decoder and resampler are made on
// first need and again after a track switch.
void PlayerState::AudioMain()
{
    AVCodecContext* ctx = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* frame = av_frame_alloc();
    int track = -1;
    bool sinkOpen = false;
    std::vector<int16_t> pcm;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, kOutChannels);
    while (frame) {
        PacketPtr pkt;
        AVRational tb;
        {
            std::unique_lock<std::mutex> g(lock);
            changed.wait(g, [&] { return stop || !audioQueue.empty() || demuxEnded; });
            // Woken with an empty queue means the input has ended, and the sound is through.
            if (stop || audioQueue.empty()) break;
            pkt = std::move(audioQueue.front());
            audioQueue.pop_front();
            const int packetTrack = static_cast<int>(reinterpret_cast<intptr_t>(pkt->opaque));
            // Packets of the other tracks are thrown away only here, when their turn comes. A
            // switch therefore needs no seeking: the new track's packets are already in the queue.
            if (packetTrack != selectedAudio) {
                g.unlock();
                changed.notify_all();
                continue;
            }
            // The first packet of a newly selected track. The old decoder and resampler were made
            // for another format and are dropped; the null pointers have them made anew below.
            if (packetTrack != track) {
                track = packetTrack;
                avcodec_free_context(&ctx);
                swr_free(&swr);
            }
            tb = audioTimeBases[track];
        }
        changed.notify_all();
        if (!ctx) {
            ctx = OpenDecoder(audioPars[track], 1);
            if (!ctx) continue;
        }
        if (avcodec_send_packet(ctx, pkt.get()) < 0) continue;
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // Made from a decoded frame, because its layout, format and rate are what the
            // conversion has to start from.
            if (!swr) {
                if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, kOutRate, &frame->ch_layout,
                                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                        nullptr) < 0 ||
                    swr_init(swr) < 0) {
                    swr_free(&swr);
                    continue;
                }
            }
            // An upper bound that includes samples the resampler still holds. 1024 samples at
            // 44100 Hz become about 1115 at 48000; the buffer takes twice that number for two
            // channels.
            const int maxOut = swr_get_out_samples(swr, frame->nb_samples);
            pcm.resize(static_cast<size_t>(std::max(maxOut, 0)) * kOutChannels);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
            const int n =
                swr_convert(swr, out, maxOut, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            if (n <= 0) continue;
            const int64_t ts = frame->best_effort_timestamp;
            double gain;
            QImage nominal;
            HWND nominalWindow = nullptr;
            {
                std::unique_lock<std::mutex> g(lock);
                if (ts != AV_NOPTS_VALUE && avSync) {
                    // Sound due in 500 ms is handed over after 400 ms, so the sink has it in time.
                    const auto due = Schedule(ts * av_q2d(tb)) - kAudioLead;
                    // Leaves only the inner loop; the check of Stopping after it ends the outer
                    // one.
                    if (!SleepUntil(g, due)) break;
                }
                soundStarted = true;
                // A stream without video shows the nominal picture from its first sound on.
                if (videoStream < 0 && !ready) {
                    nominal = SetNominalPicture();
                    nominalWindow = surfaceVisible ? displayWindow : nullptr;
                }
                // Read anew for each block of sound, so a volume change works from the next block
                // on.
                gain = Gain(volume);
            }
            changed.notify_all();
            if (!nominal.isNull()) {
                if (nominalWindow) PresentToWindow(nominalWindow, nominal, 16, 9);
                nominal = QImage();
            }
            // At full volume the gain is exactly 1.0 and the samples pass untouched. It never
            // exceeds 1, so the product fits 16 bits. `n` counts samples per channel, hence the
            // factor.
            if (gain != 1.0)
                for (int i = 0; i < n * kOutChannels; ++i) pcm[i] = static_cast<int16_t>(std::lround(pcm[i] * gain));
            // Opened with the first sound that is due. If that fails, the sound is dropped and the
            // next block tries again.
            if (!sinkOpen) sinkOpen = sink->Open(kOutRate, kOutChannels);
            if (sinkOpen) sink->Write(pcm.data(), n);
        }
        if (Stopping()) break;
    }
    if (sinkOpen) sink->Close();
    av_channel_layout_uninit(&outLayout);
    swr_free(&swr);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

}  // namespace Avdeko

using Avdeko::PlayerState;

extern "C" BOOL InitializeAvdeko()
{
    // A damaged live stream would flood the console with decoder complaints.
    av_log_set_level(AV_LOG_FATAL);
    return TRUE;
}

extern "C" void TerminateAvdeko() {}

// Only stores what it is given; nothing is read or shown before Initialize. Reader, abort object
// and window remain the caller's.
CAVPlayer::CAVPlayer(UMC::DataReader* pReader, HSIGNAL hAbort, IAbortable* pAbortable, HWND hDisplay, int,
                     int nColorFormat, int)
    : m_state(std::make_shared<PlayerState>())
{
    m_state->reader = pReader;
    m_state->abortSignal = hAbort;
    m_state->abortable = pAbortable;
    m_state->displayWindow = hDisplay;
    m_state->colorFormat = nColorFormat;
}

CAVPlayer::~CAVPlayer() { Stop(); }

// Works during playback too, since Schedule reads the value for each time stamp. Zero or less
// restores the default of 2000 ms.
void CAVPlayer::SetAVResyncTimeout(int nMilliseconds)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->resyncMs = nMilliseconds > 0 ? nMilliseconds : kDefaultResyncMs;
}

void CAVPlayer::SetAbortSignal(HSIGNAL hAbort) { m_state->abortSignal = hAbort; }
void CAVPlayer::SetDirectX(CDirectXHolder*) {}

// Meant for the time between playbacks: a running demux thread reads through these same pointers.
void CAVPlayer::SetDataReader(UMC::DataReader* pReader, IAbortable* pAbortable)
{
    m_state->reader = pReader;
    m_state->abortable = pAbortable;
}

void CAVPlayer::SetDisplayWindow(HWND hWnd)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->displayWindow = hWnd;
}

// With sync off, neither thread waits for time stamps, and pictures show as soon as they are
// decoded.
void CAVPlayer::SetAVSync(BOOL bSync)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->avSync = bSync != FALSE;
}

// Read once when the picture thread starts, so a change during playback waits for the next
// Initialize.
void CAVPlayer::SetDeinterlaceMode(int nMode) { m_state->deinterlace = nMode; }
void CAVPlayer::SetUseSelecetdAVInfo(BOOL bUse) { m_state->useSelectedAVInfo = bUse != FALSE; }
void CAVPlayer::SetPumpMessageWindow(HWND) {}

void CAVPlayer::SetColorFormat(BOOL bAutomatic, int nFormat, BOOL)
{
    // Pictures are always made as RGB32; the screen converts.
    m_state->colorAutomatic = bAutomatic != FALSE;
    m_state->colorFormat = nFormat;
}

void CAVPlayer::SetPreferredPIDs(int nFirst, int nSecond)
{
    m_state->preferredVideoPid = nFirst;
    m_state->preferredAudioPid = nSecond;
}

// Taken up by the next Initialize. The sink stays the caller's and must live until Stop has
// returned; null selects the desktop sink.
void CAVPlayer::SetAudioSink(IAudioSink* pSink) { m_state->externalSink = pSink; }

// Ends an earlier playback, starts the new one and waits for its first picture or sound. On TRUE a
// picture is available and the threads are running; on FALSE the playback has been stopped again,
// so the caller has nothing to undo.
BOOL CAVPlayer::Initialize()
{
    Stop();
    // A fresh state per playback: the threads of an earlier one never see this one's data.
    auto old = m_state;
    // Settings are carried over one by one below, so a new setting has to be added there or it is
    // lost at each start. Results such as the current picture, the tracks and the clock start
    // empty.
    auto st = std::make_shared<PlayerState>();
    st->reader = old->reader;
    st->abortable = old->abortable;
    st->abortSignal = old->abortSignal;
    st->displayWindow = old->displayWindow;
    st->resyncMs = old->resyncMs;
    st->avSync = old->avSync;
    st->deinterlace = old->deinterlace;
    st->useSelectedAVInfo = old->useSelectedAVInfo;
    st->colorFormat = old->colorFormat;
    st->colorAutomatic = old->colorAutomatic;
    st->preferredVideoPid = old->preferredVideoPid;
    st->preferredAudioPid = old->preferredAudioPid;
    st->externalSink = old->externalSink;
    st->volume = old->volume;
    st->nostalgy = old->nostalgy;
    st->displayRect = old->displayRect;
    st->surfaceVisible = old->surfaceVisible;
    m_state = st;
    if (!st->reader) return FALSE;

    // The sink has to be in place before the abort watch and the threads, as RequestStop and
    // AudioMain use it without asking again.
    if (st->externalSink) {
        st->sink = st->externalSink;
    } else {
        st->ownSink = CreateDesktopAudioSink();
        st->sink = st->ownSink.get();
    }
    st->running = true;
    if (st->abortSignal) {
        PlayerState* raw = st.get();
        st->abortWatch = std::make_unique<CSignalWatch>(st->abortSignal, [raw] { raw->RequestStop(); });
        // Covers a signal that was already set before the watch began.
        if (st->abortWatch->IsSet()) st->RequestStop();
    }
    st->demuxThread = std::thread([raw = st.get()] { raw->DemuxMain(); });

    // Until the first picture; a stream that plays sound but yields no picture a while after it was
    // opened starts on its sound. Bounded either way, as the caller is the UI thread.
    const auto end = Clock::now() + kStartBound;
    QImage nominal;
    HWND nominalWindow = nullptr;
    std::unique_lock<std::mutex> g(st->lock);
    for (;;) {
        if (st->stop || st->failed || st->ready || st->demuxEnded) break;
        const auto now = Clock::now();
        const bool opened = st->opened;
        // Meaningless until `opened` is set, which is why both uses below test `opened` first.
        const auto pictureDue = st->openedAt + kPictureWait;
        if (opened && st->soundStarted && now >= pictureDue) {
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CAVPlayer::Initialize: no picture from the video, starting on the sound");
            nominal = st->SetNominalPicture();
            nominalWindow = st->surfaceVisible ? st->displayWindow : nullptr;
            break;
        }
        if (now >= end) break;
        // Sleeps until the next moment that matters: first the time for giving up on a picture,
        // then the overall bound. A wake-up for another reason just runs the checks again.
        st->changed.wait_until(g, opened && now < pictureDue ? std::min(end, pictureDue) : end);
    }
    const bool ok = st->ready && !st->stop;
    // Stop takes the same lock and joins threads that need it, so it must be free by then.
    g.unlock();
    if (!ok) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CAVPlayer::Initialize: neither picture nor sound from the stream");
        Stop();
        return FALSE;
    }
    if (nominalWindow) Avdeko::PresentToWindow(nominalWindow, nominal, 16, 9);
    return TRUE;
}

// False again once a stop was requested, even though the last picture can still be fetched.
BOOL CAVPlayer::IsReady() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->ready && !m_state->stop;
}

BOOL CAVPlayer::IsRunning() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->running;
}

// FALSE when nothing was running, so repeated calls do no harm. The last picture, its sizes and
// the track list stay readable until the next Initialize replaces the state.
BOOL CAVPlayer::Stop()
{
    PlayerState& st = *m_state;
    {
        std::lock_guard<std::mutex> g(st.lock);
        if (!st.running) return FALSE;
    }
    st.RequestStop();
    // A read blocked in the reader ends only through the reader.
    if (st.abortable) st.abortable->Abort();
    // The demux thread comes first: it creates the other two, so only after its end is it certain
    // whether they exist.
    if (st.demuxThread.joinable()) st.demuxThread.join();
    if (st.videoThread.joinable()) st.videoThread.join();
    if (st.audioThread.joinable()) st.audioThread.join();
    // The watch calls into this state and its sink, so it goes before the sink does.
    st.abortWatch.reset();
    st.ReleaseStream();
    st.ownSink.reset();
    st.sink = nullptr;
    std::lock_guard<std::mutex> g(st.lock);
    st.running = false;
    // Packets that were never decoded are freed here; no thread is left that could add more.
    st.videoQueue.clear();
    st.audioQueue.clear();
    return TRUE;
}

// Used from the next picture that is scaled. Null leaves the old rectangle, and an empty one
// brings back the decoded size.
void CAVPlayer::SetDisplayRect(const RECT* pRect)
{
    if (!pRect) return;
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->displayRect = *pRect;
}

void CAVPlayer::SetSurfaceVislible(BOOL bVisible)
{
    HWND window;
    {
        std::lock_guard<std::mutex> g(m_state->lock);
        m_state->surfaceVisible = bVisible != FALSE;
        window = m_state->displayWindow;
    }
    // The window is called after the lock is released, so the decoding threads need not wait for
    // it.
    if (window) Avdeko::SetWindowSurfaceVisible(window, bVisible != FALSE);
}

// The size as decoded, before scaling to the display. FALSE leaves `size` untouched.
BOOL CAVPlayer::GetDisplayDimension(CSize& size) const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    if (!m_state->ready || m_state->dimension.cx <= 0) return FALSE;
    size = m_state->dimension;
    return TRUE;
}

BOOL CAVPlayer::GetAspectRatioDimension(CSize& size) const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    if (!m_state->ready || m_state->aspect.cx <= 0) return FALSE;
    size = m_state->aspect;
    return TRUE;
}

BOOL CAVPlayer::GetVolume(int& nVolume) const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    nVolume = m_state->volume;
    return TRUE;
}

// Out-of-range values are limited, not refused: 20000 becomes 10000 and -5 becomes 0.
BOOL CAVPlayer::SetVolume(int nVolume)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->volume = std::clamp(nVolume, 0, VOLUME_MAX);
    return TRUE;
}

// QImage shares its pixels between copies, so the lock is held only briefly. The picture has the
// size it was scaled to for display, and is null before the first one.
QImage CAVPlayer::CurrentFrame() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->currentFrame;
}

// The caller owns the bitmap. Null when there is no picture yet.
HBITMAP CAVPlayer::SnapShot() const
{
    const QImage frame = CurrentFrame();
    return frame.isNull() ? nullptr : CreateBitmapFromImage(frame);
}

int CAVPlayer::GetNumberOfAudioTracks() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return static_cast<int>(m_state->audioTracks.size());
}

int CAVPlayer::GetSelectedAudioTrack() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->selectedAudio;
}

// An index outside the list gives an empty text.
CString CAVPlayer::GetAudioTrackDesc(int nIndex) const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    if (nIndex < 0 || nIndex >= static_cast<int>(m_state->audioTracks.size())) return CString();
    return CString(m_state->audioTracks[nIndex].desc.c_str());
}

BOOL CAVPlayer::IsSelectedAudioTrack(int nIndex) const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return nIndex >= 0 && nIndex == m_state->selectedAudio;
}

// Changes the number alone; AudioMain compares it with each packet and rebuilds its decoder when
// the first one of the new track comes up. Choosing the current track again succeeds without
// effect.
BOOL CAVPlayer::SelectAudioTrack(int nIndex)
{
    {
        std::lock_guard<std::mutex> g(m_state->lock);
        if (nIndex < 0 || nIndex >= static_cast<int>(m_state->audioTracks.size())) return FALSE;
        if (nIndex == m_state->selectedAudio) return TRUE;
        m_state->selectedAudio = nIndex;
    }
    m_state->changed.notify_all();
    return TRUE;
}

BOOL CAVPlayer::IsNostalgyMode() const
{
    std::lock_guard<std::mutex> g(m_state->lock);
    return m_state->nostalgy;
}

// Applies to pictures converted from now on; the one on the screen is not redrawn.
void CAVPlayer::SetNostalgyMode(BOOL bOn)
{
    std::lock_guard<std::mutex> g(m_state->lock);
    m_state->nostalgy = bOn != FALSE;
}
