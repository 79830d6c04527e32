/*
 * Converts a recording into another container with newly encoded picture and sound, using the
 * FFmpeg libraries. Init checks the job against a table of containers, opens the input and the
 * codecs and creates the output file. Run starts one worker thread, which reads packets, decodes,
 * scales or resamples, encodes and interleaves them into the output. All of it shares one
 * TranscodeState: the control mutex serialises Init, Run and Stop, while the atomics stop,
 * progress and phase link callers and worker. The phase only moves forward, so an object performs
 * one conversion, and a failed or stopped one removes its output.
 */
#include "Transcoder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "Convert.h"
#include "Trace.h"

namespace {

constexpr int kOutIoBuffer = 1 << 16;
constexpr int kMuxMaxDelay = 700000;  // microseconds

// Init leads from idle to ready, Run to running, and the worker ends in finished, stopped or
// failed. A failed Init stays idle and may be repeated; nothing leads back from the later phases.
enum Phase { kIdle, kReady, kRunning, kFinished, kStopped, kFailed };

// The container of each system type and which codecs it may carry.
struct ContainerRule {
    // Compared with the job's nSystemStreamType. The two type lists below end with a 0, which
    // InList needs in order to stop.
    UINT system;
    const char* muxer;
    bool video;  // carries pictures at all
    const UINT* videoTypes;
    const UINT* audioTypes;  // without UNDEF_AUDIO
    bool audioRequired;
};

constexpr UINT kPsVideo[] = {UMC::MPEG2_VIDEO, 0};
constexpr UINT kTsVideo[] = {UMC::MPEG2_VIDEO, UMC::H264_VIDEO, 0};
constexpr UINT kMp4Video[] = {UMC::H264_VIDEO, UMC::MPEG2_VIDEO, 0};
// AAC cannot be signalled in a program stream.
constexpr UINT kPsAudio[] = {UMC::MPEG1_AUDIO_LAYER2, UMC::MPEG1_AUDIO_LAYER3, UMC::AC3_AUDIO, 0};
constexpr UINT kAnyAudio[] = {UMC::MPEG1_AUDIO_LAYER2, UMC::MPEG1_AUDIO_LAYER3, UMC::AC3_AUDIO, UMC::AAC_AUDIO, 0};
constexpr UINT kMp3Audio[] = {UMC::MPEG1_AUDIO_LAYER3, 0};
constexpr UINT kNone[] = {0};

constexpr ContainerRule kContainers[] = {
    {UMC::MPEG2_PROGRAMM_STREAM, "vob", true, kPsVideo, kPsAudio, false},
    {UMC::MPEG2_TRANSPORT_STREAM, "mpegts", true, kTsVideo, kAnyAudio, false},
    {UMC::MP4_ATOM_STREAM, "mp4", true, kMp4Video, kAnyAudio, false},
    {UMC::MPEG1_PURE_AUDIO_STREAM, "mp3", false, kNone, kMp3Audio, true},
};

bool InList(const UINT* list, UINT v)
{
    for (; *list; ++list)
        if (*list == v) return true;
    return false;
}

const AVCodec* VideoEncoder(UINT type)
{
    switch (type) {
    case UMC::MPEG2_VIDEO: return avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    case UMC::H264_VIDEO: {
        // libx264 is preferred by name; a build of FFmpeg without it falls back to whatever H.264
        // encoder is registered. Null, when there is none, becomes TRANSCODER_ERR_CODEC in
        // OpenVideo.
        const AVCodec* c = avcodec_find_encoder_by_name("libx264");
        return c ? c : avcodec_find_encoder(AV_CODEC_ID_H264);
    }
    default: return nullptr;
    }
}

const AVCodec* AudioEncoder(UINT type)
{
    switch (type) {
    case UMC::MPEG1_AUDIO_LAYER2: return avcodec_find_encoder(AV_CODEC_ID_MP2);
    case UMC::MPEG1_AUDIO_LAYER3: return avcodec_find_encoder(AV_CODEC_ID_MP3);
    case UMC::AC3_AUDIO: return avcodec_find_encoder(AV_CODEC_ID_AC3);
    case UMC::AAC_AUDIO: return avcodec_find_encoder(AV_CODEC_ID_AAC);
    default: return nullptr;
    }
}

// MPEG audio layer 2 and AC-3 know only fixed rates: the nearest one (kbit/s).
int64_t SnapAudioRate(AVCodecID id, int64_t rate)
{
    static const int kMp2[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int kAc3[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
    const int* begin = nullptr;
    const int* end = nullptr;
    if (id == AV_CODEC_ID_MP2) {
        begin = std::begin(kMp2);
        end = std::end(kMp2);
    } else if (id == AV_CODEC_ID_AC3) {
        begin = std::begin(kAc3);
        end = std::end(kAc3);
    } else {
        return rate;
    }
    int64_t best = *begin;
    // The tables are in kbit/s, the argument and result in bit/s. For layer 2, 200000 lies 8000
    // from 192 and 24000 from 224, so the result is 192000. A tie keeps the lower rate, as the
    // comparison is strict: 176000 becomes 160000.
    for (const int* p = begin; p != end; ++p)
        if (std::llabs(static_cast<int64_t>(*p) * 1000 - rate) < std::llabs(best * 1000 - rate)) best = *p;
    return best * 1000;
}

int NicenessOf(int priority)
{
    // Niceness runs against priority: 0 and below yields in favour of other work with 10, 1 gives
    // 5, and 2 or more keeps the normal 0.
    if (priority <= 0) return 10;
    if (priority == 1) return 5;
    return 0;
}

std::string Utf8(LPCTSTR s) { return s ? ToUtf8(CString(s)) : std::string(); }

CString CodecName(AVCodecID id)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    if (!d) return CString();
    return CString(TextConv::FromUtf8(d->long_name ? d->long_name : d->name).c_str());
}

struct FrameDeleter {
    // av_frame_free clears the pointer it is given the address of; here that is only the
    // parameter's copy, which suits unique_ptr.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Opens a local file for reading: never as another protocol, never reaching out for other URLs
// (a playlist disguised as a recording).
int OpenInput(AVFormatContext** ppIn, const std::string& path, AVIOInterruptCB* pInterrupt)
{
    *ppIn = avformat_alloc_context();
    if (!*ppIn) return AVERROR(ENOMEM);
    // Set before the open call, because opening and probing read from the file as well and may
    // block.
    if (pInterrupt) (*ppIn)->interrupt_callback = *pInterrupt;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // With the explicit prefix, a file name that contains a colon is not taken for a protocol
    // name.
    int ret = avformat_open_input(ppIn, ("file:" + path).c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (ret < 0) return ret;  // the context is freed on failure
    // Transport and program streams describe their codecs in the data rather than in a file
    // header, so some packets are read here to fill in the sizes, rates and layouts that
    // BestStream checks.
    ret = avformat_find_stream_info(*ppIn, nullptr);
    if (ret < 0) avformat_close_input(ppIn);
    return ret;
}

// A broadcast stream's header seldom carries the video rate: the container's rate (or the file's
// size over its length) less the sound streams' rates. 0 when neither is known.
int64_t EstimateVideoRate(AVFormatContext* in)
{
    int64_t total = in->bit_rate;
    if (total <= 0 && in->pb && in->duration > 0) {
        const int64_t size = avio_size(in->pb);
        // Duration is in microseconds, hence the scale. A file of 2,250,000,000 bytes lasting 3600
        // s gives 5,000,000 bit/s, and one sound stream of 192,000 leaves 4,808,000 for the
        // picture. av_rescale keeps the intermediate product from overflowing 64 bits.
        if (size > 0) total = av_rescale(size * 8, AV_TIME_BASE, in->duration);
    }
    if (total <= 0) return 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters* par = in->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->bit_rate > 0) total -= par->bit_rate;
    }
    return std::max<int64_t>(total, 0);
}

int BestStream(AVFormatContext* in, AVMediaType type)
{
    int i = av_find_best_stream(in, type, -1, -1, nullptr, 0);
    if (i < 0) return -1;
    const AVCodecParameters* par = in->streams[i]->codecpar;
    // Probing can find a stream without learning its format. Such a stream counts as absent, since
    // no encoder could be set up from it.
    if (type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0)) return -1;
    if (type == AVMEDIA_TYPE_AUDIO && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)) return -1;
    return i;
}

AVRational StreamFrameRate(const AVStream* st)
{
    // The average rate comes first and the guessed base rate second. A numerator of 0 in the
    // result means unknown, which callers test before dividing or inverting.
    if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) return st->avg_frame_rate;
    if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) return st->r_frame_rate;
    return AVRational{0, 1};
}

// The encoder's coded side data (its buffer sizes and peak rate) go with the stream: the
// program stream muxer sizes its buffers and mux rate from them.
bool CopyCodedSideData(const AVCodecContext* enc, AVStream* st)
{
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
        const AVPacketSideData& sd = enc->coded_side_data[i];
        // The new block belongs to the stream, so the copy stays valid after the encoder context
        // is freed.
        uint8_t* dst = av_stream_new_side_data(st, sd.type, sd.size);
        if (!dst) return false;
        memcpy(dst, sd.data, sd.size);
    }
    return true;
}

}  // namespace

namespace Avdeko {

struct TranscodeState {
    // Set by Init, then owned by the worker while it runs.
    TranscoderParams params;
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVIOContext* outIo = nullptr;
    // Minus one until OpenOutputFile has created the file. Release removes the output only when
    // this is valid, so a file that already existed is left alone.
    int fd = -1;
    std::string outPath;
    int64_t startUs = 0;
    int64_t durationUs = 0;
    int64_t inSize = 0;

    struct Video {
        int inIndex = -1;
        AVCodecContext* dec = nullptr;
        AVCodecContext* enc = nullptr;
        AVStream* st = nullptr;
        SwsContext* sws = nullptr;
        FramePtr scaled;
        // Last slot of the output rate handed to the encoder. Starting at -1, it lets slot 0
        // through and gives a first picture without a timestamp the value 0.
        int64_t lastPts = -1;
    } v;
    struct Audio {
        int inIndex = -1;
        AVCodecContext* dec = nullptr;
        AVCodecContext* enc = nullptr;
        AVStream* st = nullptr;
        SwrContext* swr = nullptr;
        // Format of the sound the converter was built for, compared with each decoded frame to
        // notice a change.
        AVChannelLayout swrInLayout{};
        int swrInRate = 0;
        int swrInFormat = -1;
        // Evens out block sizes: the converter delivers any number of samples, while most encoders
        // want a fixed number per frame.
        AVAudioFifo* fifo = nullptr;
        int64_t nextPts = AV_NOPTS_VALUE;  // in samples of the encoder
    } a;

    std::atomic<bool> stop{false};
    std::atomic<int> progress{0};
    std::atomic<int> phase{kIdle};
    CString failure;     // why it failed; written before the phase says so
    std::mutex control;  // Init, Run, Stop and the worker's join
    std::thread worker;

    // FFmpeg polls this during blocking input calls; a 1 makes them give up, so Stop need not wait
    // for a slow read to end.
    static int Interrupt(void* opaque) { return static_cast<TranscodeState*>(opaque)->stop.load() ? 1 : 0; }

    int InitLocked();
    int OpenVideo();
    int OpenAudio();
    int OpenOutputFile();
    void Release(bool removeOutput);
    void Work();
    int Pump();
    int Decode(AVCodecContext* dec, const AVPacket* pkt, bool video);
    int OnVideoFrame(AVFrame* frame);
    int OnAudioFrame(AVFrame* frame);
    int EncodeAudioFifo(bool flush);
    int Encode(AVCodecContext* enc, AVStream* st, const AVFrame* frame);
    void UpdateProgress(const AVPacket* pkt);
};

int TranscodeState::OpenOutputFile()
{
    // Exclusive creation: the output is never the input nor any file that exists.
    fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTranscoder::Init: the output %s cannot be created (%d)",
               params.strOutputFile.GetString(), errno);
        return CTranscoder::TRANSCODER_ERR_OUTPUT;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kOutIoBuffer));
    if (!buffer) return CTranscoder::TRANSCODER_ERR_OUTPUT;
    auto write = [](void* opaque, uint8_t* buf, int size) -> int {
        int f = *static_cast<int*>(opaque);
        int done = 0;
        // write may take only part of the data or be broken off by a signal, so it is repeated
        // until all of it is out.
        while (done < size) {
            ssize_t n = ::write(f, buf + done, static_cast<size_t>(size - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return AVERROR(errno);
            }
            done += static_cast<int>(n);
        }
        return size;
    };
    auto seek = [](void* opaque, int64_t offset, int whence) -> int64_t {
        int f = *static_cast<int*>(opaque);
        // A question for the file's size, which must not move the position. The force flag below
        // is FFmpeg's own and is masked off before lseek sees the value. Seeking matters to muxers
        // such as MP4, which go back to fill in sizes.
        if (whence & AVSEEK_SIZE) {
            struct stat s {};
            return fstat(f, &s) == 0 ? static_cast<int64_t>(s.st_size) : AVERROR(errno);
        }
        off_t r = ::lseek(f, offset, whence & ~AVSEEK_FORCE);
        return r < 0 ? AVERROR(errno) : static_cast<int64_t>(r);
    };
    // The callbacks get the address of fd, a member of this state, so the state must stay where it
    // is while outIo exists. The 1 opens the context for writing.
    outIo = avio_alloc_context(buffer, kOutIoBuffer, 1, &fd, nullptr, write, seek);
    if (!outIo) {
        // The context takes over the buffer only when it was created, so until then it has to be
        // freed here.
        av_free(buffer);
        return CTranscoder::TRANSCODER_ERR_OUTPUT;
    }
    out->pb = outIo;
    // Tells FFmpeg that pb belongs to the caller; Release frees it separately.
    out->flags |= AVFMT_FLAG_CUSTOM_IO;
    return CTranscoder::TRANSCODER_OK;
}

int TranscodeState::OpenVideo()
{
    AVStream* ist = in->streams[v.inIndex];
    const AVCodec* decoder = avcodec_find_decoder(ist->codecpar->codec_id);
    const AVCodec* encoder = VideoEncoder(params.nVideoStreamType);
    if (!decoder) return CTranscoder::TRANSCODER_ERR_DECODER;
    if (!encoder) return CTranscoder::TRANSCODER_ERR_CODEC;
    v.dec = avcodec_alloc_context3(decoder);
    if (!v.dec || avcodec_parameters_to_context(v.dec, ist->codecpar) < 0) return CTranscoder::TRANSCODER_ERR_CODEC;
    v.dec->pkt_timebase = ist->time_base;
    // Zero lets FFmpeg choose the number of threads.
    v.dec->thread_count = 0;
    if (avcodec_open2(v.dec, decoder, nullptr) < 0) return CTranscoder::TRANSCODER_ERR_DECODER;

    // The picture rate: the job's, held to the source's exact fraction where they agree.
    AVRational rate = StreamFrameRate(ist);
    // A job asking for 29.97 from a source at 30000/1001 differs by about 0.00003 and keeps the
    // exact fraction, so the sound does not drift against rounded picture times. A job asking for
    // 25 from that source gets 25/1. With neither rate known, 25 is assumed.
    if (params.dFrameRate > 0 && (rate.num <= 0 || std::fabs(av_q2d(rate) - params.dFrameRate) > 0.01))
        rate = av_d2q(params.dFrameRate, 100000);
    if (rate.num <= 0) rate = AVRational{25, 1};
    if (encoder->supported_framerates) {
        int idx = av_find_nearest_q_idx(rate, encoder->supported_framerates);
        AVRational nearest = encoder->supported_framerates[idx];
        // The encoder's nearest rate may be at most one percent off: for 25 pictures a second that
        // is 0.25. Anything further is refused rather than played at the wrong speed.
        if (std::fabs(av_q2d(nearest) - av_q2d(rate)) > av_q2d(rate) * 0.01) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTranscoder::Init: the encoder takes no %f pictures per second",
                   av_q2d(rate));
            return CTranscoder::TRANSCODER_ERR_PARAMS;
        }
        rate = nearest;
    }

    v.enc = avcodec_alloc_context3(encoder);
    if (!v.enc) return CTranscoder::TRANSCODER_ERR_CODEC;
    v.enc->width = ist->codecpar->width;
    v.enc->height = ist->codecpar->height;
    v.enc->sample_aspect_ratio = av_guess_sample_aspect_ratio(in, ist, nullptr);
    v.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    if (encoder->pix_fmts) {
        // 4:2:0 is the preferred format; an encoder that does not list it gets the first one it
        // does, and OnVideoFrame converts the pictures to match.
        bool has420 = false;
        for (const AVPixelFormat* p = encoder->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) has420 |= *p == AV_PIX_FMT_YUV420P;
        if (!has420) v.enc->pix_fmt = encoder->pix_fmts[0];
    }
    v.enc->framerate = rate;
    // One tick is one picture, so timestamps given to the encoder are simply picture numbers.
    v.enc->time_base = av_inv_q(rate);
    v.enc->thread_count = 0;
    if (params.nVideoBitRate > 0) {
        v.enc->bit_rate = params.nVideoBitRate;
    } else if (encoder->id == AV_CODEC_ID_MPEG2VIDEO) {
        // no rate known: constant quality
        v.enc->bit_rate = 0;
        v.enc->flags |= AV_CODEC_FLAG_QSCALE;
        // A quantiser of 4 in FFmpeg's lambda units. OnVideoFrame copies this value into each
        // picture.
        v.enc->global_quality = FF_QP2LAMBDA * 4;
    } else {
        v.enc->bit_rate = 0;  // the encoder's own rate control
    }
    // Containers such as MP4 keep the codec headers in the file's own header instead of the
    // packets. The encoder must know before it is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) v.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(v.enc, encoder, nullptr) < 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTranscoder::Init: the video encoder refuses the stream");
        return CTranscoder::TRANSCODER_ERR_CODEC;
    }
    // Made after the encoder is open, because opening fills in the headers and side data that are
    // copied to the stream.
    v.st = avformat_new_stream(out, nullptr);
    if (!v.st || avcodec_parameters_from_context(v.st->codecpar, v.enc) < 0) return CTranscoder::TRANSCODER_ERR_CODEC;
    if (!CopyCodedSideData(v.enc, v.st)) return CTranscoder::TRANSCODER_ERR_CODEC;
    v.st->time_base = v.enc->time_base;
    v.st->avg_frame_rate = rate;
    v.st->sample_aspect_ratio = v.enc->sample_aspect_ratio;
    return CTranscoder::TRANSCODER_OK;
}

int TranscodeState::OpenAudio()
{
    AVStream* ist = in->streams[a.inIndex];
    const AVCodec* decoder = avcodec_find_decoder(ist->codecpar->codec_id);
    const AVCodec* encoder = AudioEncoder(params.nAudioStreamType);
    if (!decoder) return CTranscoder::TRANSCODER_ERR_DECODER;
    if (!encoder) return CTranscoder::TRANSCODER_ERR_CODEC;
    a.dec = avcodec_alloc_context3(decoder);
    if (!a.dec || avcodec_parameters_to_context(a.dec, ist->codecpar) < 0) return CTranscoder::TRANSCODER_ERR_CODEC;
    a.dec->pkt_timebase = ist->time_base;
    if (avcodec_open2(a.dec, decoder, nullptr) < 0) return CTranscoder::TRANSCODER_ERR_DECODER;

    a.enc = avcodec_alloc_context3(encoder);
    if (!a.enc) return CTranscoder::TRANSCODER_ERR_CODEC;
    const int srcRate = ist->codecpar->sample_rate;
    int rate = srcRate;
    if (encoder->supported_samplerates) {
        // Picks the rate closest to the source's. With 48000, 44100 and 32000 on offer, a source
        // at 22050 gets 32000, and the converter in OnAudioFrame does the rest.
        rate = encoder->supported_samplerates[0];
        for (const int* p = encoder->supported_samplerates; *p; ++p)
            if (std::abs(*p - srcRate) < std::abs(rate - srcRate)) rate = *p;
    }
    a.enc->sample_rate = rate;
    a.enc->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // The source's layout where the encoder takes it, else stereo (mono stays mono).
    const AVChannelLayout& src = ist->codecpar->ch_layout;
    AVChannelLayout want{};
    // Works from the channel count, so a source that gives no channel order still has a layout to
    // compare. Six channels offered to an encoder that lists only mono and stereo end up as
    // stereo.
    av_channel_layout_default(&want, src.nb_channels);
    bool keep = true;
    if (encoder->ch_layouts) {
        keep = false;
        for (const AVChannelLayout* l = encoder->ch_layouts; l->nb_channels; ++l)
            if (av_channel_layout_compare(l, &want) == 0) keep = true;
    }
    if (!keep) {
        av_channel_layout_uninit(&want);
        av_channel_layout_default(&want, src.nb_channels == 1 ? 1 : 2);
    }
    av_channel_layout_copy(&a.enc->ch_layout, &want);
    av_channel_layout_uninit(&want);
    // One tick is one sample, which lets nextPts advance by plain sample counts.
    a.enc->time_base = AVRational{1, rate};
    a.enc->thread_count = 0;
    if (params.nAudioBitRate > 0) a.enc->bit_rate = SnapAudioRate(encoder->id, params.nAudioBitRate);
    // else the codec's own default rate stays
    if (out->oformat->flags & AVFMT_GLOBALHEADER) a.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(a.enc, encoder, nullptr) < 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTranscoder::Init: the audio encoder refuses the stream");
        return CTranscoder::TRANSCODER_ERR_CODEC;
    }
    a.st = avformat_new_stream(out, nullptr);
    if (!a.st || avcodec_parameters_from_context(a.st->codecpar, a.enc) < 0) return CTranscoder::TRANSCODER_ERR_CODEC;
    if (!CopyCodedSideData(a.enc, a.st)) return CTranscoder::TRANSCODER_ERR_CODEC;
    a.st->time_base = a.enc->time_base;
    // The size of 1 is only a start; the queue grows as samples are written.
    a.fifo = av_audio_fifo_alloc(a.enc->sample_fmt, a.enc->ch_layout.nb_channels, 1);
    return a.fifo ? CTranscoder::TRANSCODER_OK : CTranscoder::TRANSCODER_ERR_CODEC;
}

int TranscodeState::InitLocked()
{
    // Works under the control mutex held by Init. An error returns at once and leaves open
    // whatever was opened so far; Init then calls Release, so no step here cleans up after itself.
    const ContainerRule* rule = nullptr;
    for (const auto& r : kContainers)
        if (r.system == params.nSystemStreamType) rule = &r;
    if (!rule) return CTranscoder::TRANSCODER_ERR_PARAMS;
    const bool wantVideo = params.nVideoStreamType != UMC::UNDEF_VIDEO;
    const bool wantAudio = params.nAudioStreamType != UMC::UNDEF_AUDIO;
    if (wantVideo && !InList(rule->videoTypes, params.nVideoStreamType)) return CTranscoder::TRANSCODER_ERR_PARAMS;
    if (wantAudio && !InList(rule->audioTypes, params.nAudioStreamType)) return CTranscoder::TRANSCODER_ERR_PARAMS;
    if (!wantAudio && rule->audioRequired) return CTranscoder::TRANSCODER_ERR_PARAMS;
    if (params.strOutputFile.IsEmpty() || params.strInputFile.IsEmpty()) return CTranscoder::TRANSCODER_ERR_PARAMS;

    AVIOInterruptCB interrupt{&TranscodeState::Interrupt, this};
    if (OpenInput(&in, Utf8(params.strInputFile), &interrupt) < 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTranscoder::Init: %s cannot be read", params.strInputFile.GetString());
        return CTranscoder::TRANSCODER_ERR_INPUT;
    }
    // An index of -1 switches that half off: Pump matches no packet to it, and its codec contexts
    // stay null. One missing stream is accepted as long as the other is there.
    v.inIndex = wantVideo ? BestStream(in, AVMEDIA_TYPE_VIDEO) : -1;
    a.inIndex = wantAudio ? BestStream(in, AVMEDIA_TYPE_AUDIO) : -1;
    if (v.inIndex < 0 && a.inIndex < 0) {
        // A source with a picture or sound the job leaves out is not one that cannot be read.
        const bool any = BestStream(in, AVMEDIA_TYPE_VIDEO) >= 0 || BestStream(in, AVMEDIA_TYPE_AUDIO) >= 0;
        return any ? CTranscoder::TRANSCODER_ERR_NO_STREAM : CTranscoder::TRANSCODER_ERR_INPUT;
    }
    // Broadcast clocks start at an arbitrary value. This is subtracted from picture and sound
    // times alike, so the output begins near zero and the two stay aligned.
    startUs = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
    durationUs = in->duration != AV_NOPTS_VALUE ? in->duration : 0;
    inSize = in->pb ? avio_size(in->pb) : 0;

    if (avformat_alloc_output_context2(&out, nullptr, rule->muxer, nullptr) < 0 || !out)
        return CTranscoder::TRANSCODER_ERR_CODEC;
    // How far the muxer may keep a packet ahead of its clock: without it the program stream
    // muxer underflows its buffers.
    out->max_delay = kMuxMaxDelay;
    int ret = CTranscoder::TRANSCODER_OK;
    if (v.inIndex >= 0 && (ret = OpenVideo()) != CTranscoder::TRANSCODER_OK) return ret;
    if (a.inIndex >= 0 && (ret = OpenAudio()) != CTranscoder::TRANSCODER_OK) return ret;

    // The file is created only after the codecs have accepted the job, so a refusal up to here
    // leaves nothing on disk.
    outPath = Utf8(params.strOutputFile);
    if ((ret = OpenOutputFile()) != CTranscoder::TRANSCODER_OK) return ret;
    // Lets the muxer check the streams while Init can still report it. The header itself follows
    // in Pump.
    if (avformat_init_output(out, nullptr) < 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTranscoder::Init: the container refuses the streams");
        return CTranscoder::TRANSCODER_ERR_CODEC;
    }
    return CTranscoder::TRANSCODER_OK;
}

void TranscodeState::Release(bool removeOutput)
{
    // Frees whatever exists and leaves every pointer null, so it copes with a half-finished Init
    // and lets the next one start afresh. No worker may be using the state: it is called by the
    // worker itself at its end, or while none runs.
    avcodec_free_context(&v.dec);
    avcodec_free_context(&v.enc);
    sws_freeContext(v.sws);
    v.sws = nullptr;
    v.scaled.reset();
    avcodec_free_context(&a.dec);
    avcodec_free_context(&a.enc);
    swr_free(&a.swr);
    av_channel_layout_uninit(&a.swrInLayout);
    if (a.fifo) av_audio_fifo_free(a.fifo);
    a.fifo = nullptr;
    if (in) avformat_close_input(&in);
    if (out) {
        // Goes before outIo, which the muxer context still refers to through pb.
        avformat_free_context(out);
        out = nullptr;
    }
    if (outIo) {
        // Taken from the context and not from the pointer allocated at first, since FFmpeg may
        // have replaced the buffer meanwhile. avio_context_free does not free it.
        av_freep(&outIo->buffer);
        avio_context_free(&outIo);
    }
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
        // Only a file this engine created is removed.
        if (removeOutput) ::unlink(outPath.c_str());
    }
}

void TranscodeState::UpdateProgress(const AVPacket* pkt)
{
    int pct = -1;
    // Decoding times rise steadily where presentation times jump about with reordered pictures, so
    // they are preferred.
    const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (durationUs > 0 && ts != AV_NOPTS_VALUE) {
        int64_t us = av_rescale_q(ts, in->streams[pkt->stream_index]->time_base, AV_TIME_BASE_Q) - startUs;
        // With a start of 10 s and a duration of 120 s, a packet at 40 s gives 30 * 100 / 120 =
        // 25. The cap of 99 leaves 100 to Work, which sets it once the file is complete.
        pct = static_cast<int>(std::clamp<int64_t>(us * 100 / durationUs, 0, 99));
    } else if (inSize > 0 && in->pb) {
        // No usable time: the read position within the file stands in for it.
        pct = static_cast<int>(std::clamp<int64_t>(avio_tell(in->pb) * 100 / inSize, 0, 99));
    }
    // Only ever raised, so a timestamp that steps back does not move the display back. Only the
    // worker writes while the job runs, so load and store need not be one operation.
    if (pct > progress.load()) progress.store(pct);
}

int TranscodeState::Encode(AVCodecContext* enc, AVStream* st, const AVFrame* frame)
{
    // A null frame asks the encoder to give up what it still holds. Each call then collects
    // packets until there are no more, which leaves room for the next frame.
    int ret = avcodec_send_frame(enc, frame);
    if (ret < 0 && ret != AVERROR_EOF) return ret;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return AVERROR(ENOMEM);
    for (;;) {
        ret = avcodec_receive_packet(enc, pkt.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
        if (ret < 0) return ret;
        // The muxer may have chosen its own time base for the stream. Picture 10 at 1/25 becomes
        // 36000 at 1/90000.
        av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        // Takes over the packet's data and leaves the packet blank, so the loop can reuse it
        // without an unref.
        ret = av_interleaved_write_frame(out, pkt.get());
        if (ret < 0) return ret;
    }
}

int TranscodeState::OnVideoFrame(AVFrame* frame)
{
    const AVStream* ist = in->streams[v.inIndex];
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) {
        pts = v.lastPts + 1;
    } else {
        const int64_t start = av_rescale_q(startUs, AV_TIME_BASE_Q, ist->time_base);
        // Rounds to the nearest slot of the output rate. From 50 pictures a second to 25, times 0,
        // 1800, 3600 and 5400 at 90 kHz become 0, 1, 1 and 2, and the check below drops the second
        // 1. Encoders need strictly rising timestamps.
        pts = av_rescale_q(pts - start, ist->time_base, v.enc->time_base);
    }
    // Before the start, or a second picture for one slot of the output rate.
    if (pts < 0 || pts <= v.lastPts) return 0;
    v.lastPts = pts;

    AVFrame* toSend = frame;
    if (frame->format != v.enc->pix_fmt || frame->width != v.enc->width || frame->height != v.enc->height) {
        // The context is reused while the sizes and formats stay the same and rebuilt when the
        // source changes on the way.
        v.sws =
            sws_getCachedContext(v.sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                 v.enc->width, v.enc->height, v.enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!v.sws) return AVERROR(EINVAL);
        // Allocated once, as the encoder's size and format are fixed for the whole job.
        if (!v.scaled) {
            v.scaled.reset(av_frame_alloc());
            if (!v.scaled) return AVERROR(ENOMEM);
            v.scaled->format = v.enc->pix_fmt;
            v.scaled->width = v.enc->width;
            v.scaled->height = v.enc->height;
            if (av_frame_get_buffer(v.scaled.get(), 0) < 0) return AVERROR(ENOMEM);
        }
        // the encoder may still hold the last picture
        if (av_frame_make_writable(v.scaled.get()) < 0) return AVERROR(ENOMEM);
        sws_scale(v.sws, frame->data, frame->linesize, 0, frame->height, v.scaled->data, v.scaled->linesize);
        toSend = v.scaled.get();
    }
    toSend->pts = pts;
    // The decoder leaves the source's picture type in the frame, and an encoder would take it as a
    // demand for that type.
    toSend->pict_type = AV_PICTURE_TYPE_NONE;
    // Constant quality is asked for per picture: without it the encoder takes its lowest quantiser.
    toSend->quality = (v.enc->flags & AV_CODEC_FLAG_QSCALE) ? v.enc->global_quality : 0;
    return Encode(v.enc, v.st, toSend);
}

int TranscodeState::EncodeAudioFifo(bool flush)
{
    // A frame size of 0 means the encoder takes any number of samples; 1024 is then used as the
    // block size.
    const int frameSize = a.enc->frame_size > 0 ? a.enc->frame_size : 1024;
    const bool partialOk =
        (a.enc->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    // Without flush, a remainder shorter than a frame waits in the queue for the next call. With
    // flush, it goes out as the last frame.
    while (av_audio_fifo_size(a.fifo) >= frameSize || (flush && av_audio_fifo_size(a.fifo) > 0)) {
        const int have = std::min(av_audio_fifo_size(a.fifo), frameSize);
        FramePtr f(av_frame_alloc());
        if (!f) return AVERROR(ENOMEM);
        // With 300 samples left and a frame size of 1152, an encoder that accepts short frames
        // gets 300. Any other gets 1152, of which the last 852 are the silence written below.
        f->nb_samples = (have < frameSize && !partialOk) ? frameSize : have;
        f->format = a.enc->sample_fmt;
        f->sample_rate = a.enc->sample_rate;
        if (av_channel_layout_copy(&f->ch_layout, &a.enc->ch_layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0)
            return AVERROR(ENOMEM);
        if (f->nb_samples > have)
            av_samples_set_silence(f->data, have, f->nb_samples - have, f->ch_layout.nb_channels,
                                   static_cast<AVSampleFormat>(f->format));
        if (av_audio_fifo_read(a.fifo, reinterpret_cast<void**>(f->data), have) < have) return AVERROR(EIO);
        f->pts = a.nextPts;
        // Counted in samples sent, padding included, so the frames follow each other without gap
        // or overlap.
        a.nextPts += f->nb_samples;
        int ret = Encode(a.enc, a.st, f.get());
        if (ret < 0) return ret;
    }
    return 0;
}

int TranscodeState::OnAudioFrame(AVFrame* frame)
{
    // Taken from the first frame alone; after that EncodeAudioFifo advances by sample count. Sound
    // beginning half a second after the start at 48000 Hz starts at 24000, and sound from before
    // the start is set to 0.
    if (a.nextPts == AV_NOPTS_VALUE) {
        // The first sound sets where the output's sound starts against the pictures.
        int64_t off = 0;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            const AVStream* ist = in->streams[a.inIndex];
            const int64_t start = av_rescale_q(startUs, AV_TIME_BASE_Q, ist->time_base);
            off = av_rescale_q(frame->best_effort_timestamp - start, ist->time_base, a.enc->time_base);
        }
        a.nextPts = std::max<int64_t>(off, 0);
    }
    // A broadcast may change its sound format on the way: the converter follows.
    if (!a.swr || frame->format != a.swrInFormat || frame->sample_rate != a.swrInRate ||
        av_channel_layout_compare(&frame->ch_layout, &a.swrInLayout) != 0) {
        swr_free(&a.swr);
        av_channel_layout_uninit(&a.swrInLayout);
        AVChannelLayout inLayout{};
        // The converter needs a definite layout, so a frame that gives only a channel count gets
        // the default one for that count.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
        else av_channel_layout_copy(&inLayout, &frame->ch_layout);
        int ret = swr_alloc_set_opts2(&a.swr, &a.enc->ch_layout, a.enc->sample_fmt, a.enc->sample_rate, &inLayout,
                                      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        if (ret < 0 || swr_init(a.swr) < 0) return AVERROR(EINVAL);
        // Keeps the frame's own layout, not the substitute in inLayout. Otherwise a frame without
        // channel order would never compare equal, and the converter would be rebuilt for each
        // one.
        av_channel_layout_copy(&a.swrInLayout, &frame->ch_layout);
        a.swrInRate = frame->sample_rate;
        a.swrInFormat = frame->format;
    }
    if (frame->nb_samples <= 0) return 0;
    // An upper bound that includes samples the converter still holds from earlier frames.
    const int maxOut = swr_get_out_samples(a.swr, frame->nb_samples);
    uint8_t** buf = nullptr;
    if (av_samples_alloc_array_and_samples(&buf, nullptr, a.enc->ch_layout.nb_channels, std::max(maxOut, 1),
                                           a.enc->sample_fmt, 0) < 0)
        return AVERROR(ENOMEM);
    int n = swr_convert(a.swr, buf, maxOut, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    int ret = n < 0 ? n : av_audio_fifo_write(a.fifo, reinterpret_cast<void**>(buf), n);
    // The samples of all channels lie in one block that starts at buf[0], so two frees are enough.
    // Both come before the error check, so no path leaks them.
    av_freep(&buf[0]);
    av_freep(&buf);
    if (ret < 0) return ret;
    return EncodeAudioFifo(false);
}

int TranscodeState::Decode(AVCodecContext* dec, const AVPacket* pkt, bool video)
{
    // A null packet starts the drain at the end of the input: the decoder then hands out its
    // delayed frames until it reports the end.
    int ret = avcodec_send_packet(dec, pkt);
    // A damaged packet costs its pictures, not the conversion.
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN) && pkt) return 0;
    FramePtr frame(av_frame_alloc());
    if (!frame) return AVERROR(ENOMEM);
    for (;;) {
        ret = avcodec_receive_frame(dec, frame.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
        // An error is forgiven while packets still come, but not during the final drain.
        if (ret < 0) return pkt ? 0 : ret;
        ret = video ? OnVideoFrame(frame.get()) : OnAudioFrame(frame.get());
        av_frame_unref(frame.get());
        // Errors from the frame handlers, unlike those of the decoder, come from encoding or
        // writing and end the conversion.
        if (ret < 0) return ret;
    }
}

int TranscodeState::Pump()
{
    // Must come before any packet is written. It runs on the worker, so a failure shows as a
    // failed job and not as an error from Run.
    int ret = avformat_write_header(out, nullptr);
    if (ret < 0) return ret;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return AVERROR(ENOMEM);
    while (!stop.load()) {
        ret = av_read_frame(in, pkt.get());
        if (ret == AVERROR_EOF) break;
        // An interrupted read reports an error of its own, so the stop flag decides whether this
        // was a cancellation.
        if (ret < 0) return stop.load() ? AVERROR_EXIT : ret;
        UpdateProgress(pkt.get());
        // Packets of other streams, such as further sound tracks or subtitles, match neither index
        // and are skipped.
        if (pkt->stream_index == v.inIndex) ret = Decode(v.dec, pkt.get(), true);
        else if (pkt->stream_index == a.inIndex) ret = Decode(a.dec, pkt.get(), false);
        av_packet_unref(pkt.get());
        if (ret < 0) return ret;
    }
    if (stop.load()) return AVERROR_EXIT;
    // The end: whatever the decoders, the converter and the encoders still hold.
    if (v.dec && (ret = Decode(v.dec, nullptr, true)) < 0) return ret;
    // The drain follows the path of the data: decoder, converter, sample queue, encoder. In
    // another order, a later stage would be closed while an earlier one still had samples to
    // deliver.
    if (a.dec) {
        if ((ret = Decode(a.dec, nullptr, false)) < 0) return ret;
        if (a.swr) {
            uint8_t** buf = nullptr;
            const int maxOut = std::max(swr_get_out_samples(a.swr, 0), 1);
            if (av_samples_alloc_array_and_samples(&buf, nullptr, a.enc->ch_layout.nb_channels, maxOut,
                                                   a.enc->sample_fmt, 0) < 0)
                return AVERROR(ENOMEM);
            // Null input makes the resampler give out the tail it keeps for its filter.
            int n = swr_convert(a.swr, buf, maxOut, nullptr, 0);
            if (n > 0) av_audio_fifo_write(a.fifo, reinterpret_cast<void**>(buf), n);
            av_freep(&buf[0]);
            av_freep(&buf);
        }
        if (a.nextPts == AV_NOPTS_VALUE) a.nextPts = 0;
        if ((ret = EncodeAudioFifo(true)) < 0) return ret;
    }
    if (stop.load()) return AVERROR_EXIT;
    // A flushed encoder accepts no more frames, so this has to follow the drains above. Each
    // encoder may still hold several packets.
    if (v.enc && (ret = Encode(v.enc, v.st, nullptr)) < 0) return ret;
    if (a.enc && (ret = Encode(a.enc, a.st, nullptr)) < 0) return ret;
    if (stop.load()) return AVERROR_EXIT;
    // Completes the container, including its index where it has one, and writes out packets still
    // held for interleaving.
    if ((ret = av_write_trailer(out)) < 0) return ret;
    avio_flush(outIo);
    // Writes are buffered, so a full disk may show only after this flush and not in any earlier
    // return value.
    if (outIo->error < 0) return outIo->error;
    // Success is reported only once the data has reached the storage. EINVAL is let pass, as it
    // comes from targets that cannot be synchronised.
    if (::fsync(fd) != 0 && errno != EINVAL) return AVERROR(errno);
    return 0;
}

void TranscodeState::Work()
{
    // The encoders' own threads are started from here and take this niceness along.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), NicenessOf(params.nPriority));
    const int ret = Pump();
    if (ret == 0) {
        // Closes the file before the phase changes, so a caller who sees the job finished can open
        // the output at once. Progress is set first for the same reason: finished goes with 100.
        Release(false);
        progress.store(100);
        phase.store(kFinished);
        return;
    }
    Release(true);
    // Both are needed: the exit code alone could come from elsewhere, and a stop that arrives
    // during a real error should not hide it.
    if (ret == AVERROR_EXIT && stop.load()) {
        phase.store(kStopped);
        return;
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ret, text, sizeof text);
    // Stored before the phase: GetFailure reads the string only after seeing kFailed, and that
    // atomic store is what makes the text visible to its thread.
    failure = CString(TextConv::FromUtf8(text).c_str());
    CTRACE(CTRACE_LEVEL_FAILURE, u"CTranscoder: converting %s failed: %s", params.strInputFile.GetString(),
           failure.GetString());
    phase.store(kFailed);
}

}  // namespace Avdeko

using Avdeko::TranscodeState;

CTranscoder::CTranscoder() : m_state(std::make_shared<TranscodeState>()) {}

CTranscoder::~CTranscoder()
{
    // Ends and joins the worker first, since a joinable std::thread must not be destroyed and
    // nobody could fetch the result any more.
    Stop();
    std::lock_guard<std::mutex> lock(m_state->control);
    // Initialised but never run: the empty output is ours to remove.
    if (m_state->phase.load() == kReady) m_state->Release(true);
}

BOOL CTranscoder::GetStreamInfoVideo(LPCTSTR lpszFile, CString& strVideoType, UINT& nVideoBitRate, double& dFrameRate,
                                     int& nWidth, int& nHeight, CString& strAudioType, int& nChannels, int& nSampleRate,
                                     UINT& nAudioBitRate, UINT& nBitsPerSample)
{
    AVFormatContext* in = nullptr;
    if (!lpszFile || OpenInput(&in, Utf8(lpszFile), nullptr) < 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTranscoder::GetStreamInfoVideo: %s cannot be read", lpszFile ? lpszFile : u"");
        return FALSE;
    }
    const int vi = BestStream(in, AVMEDIA_TYPE_VIDEO);
    const int ai = BestStream(in, AVMEDIA_TYPE_AUDIO);
    auto rate = [](int64_t r) { return static_cast<UINT>(std::clamp<int64_t>(r, 0, UINT_MAX)); };
    // Values are written only for a stream that was found, so callers should set them beforehand.
    // A file with sound alone leaves the video values as they were and still returns TRUE.
    if (vi >= 0) {
        const AVStream* st = in->streams[vi];
        strVideoType = CodecName(st->codecpar->codec_id);
        nVideoBitRate = rate(st->codecpar->bit_rate > 0 ? st->codecpar->bit_rate : EstimateVideoRate(in));
        AVRational fr = StreamFrameRate(st);
        dFrameRate = fr.num > 0 ? av_q2d(fr) : 0;
        nWidth = st->codecpar->width;
        nHeight = st->codecpar->height;
    }
    if (ai >= 0) {
        const AVCodecParameters* par = in->streams[ai]->codecpar;
        strAudioType = CodecName(par->codec_id);
        nChannels = par->ch_layout.nb_channels;
        nSampleRate = par->sample_rate;
        nAudioBitRate = rate(par->bit_rate);
        // Compressed formats often state no stored sample size; the decoded precision is used
        // then, or 0 when that is unknown too.
        nBitsPerSample = static_cast<UINT>(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample
                                                                          : std::max(par->bits_per_raw_sample, 0));
    }
    avformat_close_input(&in);
    return vi >= 0 || ai >= 0;
}

int CTranscoder::Init(TranscoderParams params)
{
    std::lock_guard<std::mutex> lock(m_state->control);
    if (m_state->phase.load() != kIdle) return TRANSCODER_ERR_STATE;
    m_state->params = std::move(params);
    const int ret = m_state->InitLocked();
    if (ret != TRANSCODER_OK) {
        // With the phase still idle, Init may be called again with other parameters. The output is
        // removed only if this attempt created it.
        m_state->Release(true);
        return ret;
    }
    m_state->phase.store(kReady);
    return TRANSCODER_OK;
}

BOOL CTranscoder::Run()
{
    std::lock_guard<std::mutex> lock(m_state->control);
    if (m_state->phase.load() != kReady) return FALSE;
    // Set before the thread starts. A short job could otherwise reach its final phase first and
    // then be overwritten with running for good.
    m_state->phase.store(kRunning);
    try {
        // The thread holds its own reference to the state, which therefore outlives everything
        // Work does.
        m_state->worker = std::thread([state = m_state] { state->Work(); });
    } catch (const std::system_error&) {
        // Without a thread nobody else would clean up. The failure text stays empty in this case.
        m_state->Release(true);
        m_state->phase.store(kFailed);
        return FALSE;
    }
    return TRUE;
}

void CTranscoder::Stop()
{
    std::lock_guard<std::mutex> lock(m_state->control);
    // Never reset, so a Run that follows a Stop ends as stopped without converting anything.
    // Waiting for the worker under the mutex cannot deadlock, because Work never takes it.
    m_state->stop.store(true);
    if (m_state->worker.joinable()) m_state->worker.join();
}

BOOL CTranscoder::IsRunning() const { return m_state->phase.load() == kRunning; }
BOOL CTranscoder::IsFinished() const { return m_state->phase.load() == kFinished; }
BOOL CTranscoder::IsFailed() const { return m_state->phase.load() == kFailed; }
int CTranscoder::GetProgress() const { return m_state->progress.load(); }
// The phase is checked first, as the worker may still be writing the string before it reports the
// failure.
CString CTranscoder::GetFailure() const { return IsFailed() ? m_state->failure : CString(); }
