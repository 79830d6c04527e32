// Conversion speed of the transcoder, one case per target format, on the SD fixture looped to
// 60 s; beside it, in the same run, ffmpeg's own command line with the same codecs and rates.
// Counters: realtime_x (seconds of recording per second of our conversion), ffmpeg_realtime_x,
// and speed_ratio (ffmpeg's time / ours: above 1 we are faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

#include "Convert.h"
#include "Transcoder.h"
#include "TranscoderJob.h"

namespace {

// Times whole conversions by the wall clock and hands the seconds to the framework itself. Run
// takes a Target, converts the shared source first with CTranscoder and then with the ffmpeg
// program, and turns the summed times into counters. StopWhileConverting uses the same source but
// times only the call to Stop. Folder and Source are made on first use and then shared by all
// cases, and main deletes the folder at the end.
constexpr int kLoops = 30;  // the fixture is 2 s
// Must stay kLoops times the length of the fixture, 30 * 2 s, because the realtime counters divide
// this by the measured time.
constexpr double kSeconds = 60.0;

// One target format, described twice: as numbers for CTranscoder and as arguments for ffmpeg. Both
// must name the same codecs and rates or the comparison means nothing; 2000000 bits per second
// here is 2000k there.
struct Target {
    UINT system, video, audio;
    UINT videoRate, audioRate;
    const char* ffmpegArgs;
    // Without the dot, which Run puts in front.
    const char* ext;
};

const Target kProgramStream{UMC::MPEG2_PROGRAMM_STREAM,
                            UMC::MPEG2_VIDEO,
                            UMC::MPEG1_AUDIO_LAYER2,
                            2000000,
                            192000,
                            "-c:v mpeg2video -b:v 2000k -c:a mp2 -b:a 192k -f vob",
                            "mpg"};
const Target kTransportStream{UMC::MPEG2_TRANSPORT_STREAM,
                              UMC::MPEG2_VIDEO,
                              UMC::MPEG1_AUDIO_LAYER2,
                              2000000,
                              192000,
                              "-c:v mpeg2video -b:v 2000k -c:a mp2 -b:a 192k -f mpegts",
                              "ts"};
const Target kMp4{UMC::MP4_ATOM_STREAM,
                  UMC::H264_VIDEO,
                  UMC::AAC_AUDIO,
                  1500000,
                  128000,
                  "-c:v libx264 -b:v 1500k -c:a aac -b:a 128k -f mp4",
                  "mp4"};
// Sound only: the undefined video type and rate 0 on our side correspond to -vn on ffmpeg's.
const Target kMp3{UMC::MPEG1_PURE_AUDIO_STREAM,
                  UMC::UNDEF_VIDEO,
                  UMC::MPEG1_AUDIO_LAYER3,
                  0,
                  128000,
                  "-vn -c:a libmp3lame -b:a 128k -f mp3",
                  "mp3"};

// The static local runs the lambda once, at the first call, and later calls return the same path.
// mkdtemp replaces the X characters in place, so it needs a writable string.
const std::string& Folder()
{
    static const std::string folder = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "transcode-bench.XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }();
    return folder;
}

const std::string& Source()
{
    static const std::string source = [] {
        const std::string out = Folder() + "/sd60.ts";
        // -stream_loop counts the repeats after the first pass, so 29 gives 30 passes. The streams
        // are copied, not encoded again.
        const std::string cmd = "ffmpeg -hide_banner -nostdin -v error -y -stream_loop " + std::to_string(kLoops - 1) +
                                " -i " + std::string(QANVIS_TRANSCODE_FIXTURES) + "/sd_mpeg2_mp2.ts -map 0 -c copy " +
                                out;
        if (std::system(cmd.c_str()) != 0) std::abort();
        return out;
    }();
    return source;
}

// Returns the seconds our conversion took, or -1 if it did not start or did not finish.
double Ours(const Target& t, const std::string& out)
{
    TranscoderParams p;
    p.strInputFile = CString(TextConv::FromUtf8(Source()));
    p.strOutputFile = CString(TextConv::FromUtf8(out));
    p.nSystemStreamType = t.system;
    p.nVideoStreamType = t.video;
    p.nAudioStreamType = t.audio;
    p.dFrameRate = 25;
    p.nVideoBitRate = t.videoRate;
    p.nAudioBitRate = t.audioRate;
    p.nPriority = 2;
    // The clock starts before the engine is built, so set-up counts too, just as Ffmpeg's time
    // includes starting its process.
    const auto t0 = std::chrono::steady_clock::now();
    CTranscoder engine;
    if (engine.Init(p) != 0 || !engine.Run()) return -1;
    while (engine.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // IsRunning also turns false when a conversion breaks off, so only IsFinished shows that the
    // time is that of a whole one.
    if (!engine.IsFinished()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Returns the seconds the command took, or -1 if it ended with an error status.
double Ffmpeg(const Target& t, const std::string& out)
{
    const std::string cmd = "ffmpeg -hide_banner -nostdin -v error -y -i " + Source() + " " + t.ffmpegArgs + " " + out;
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Run(benchmark::State& state, const Target& t)
{
    Source();
    double ours = 0, theirs = 0;
    int n = 0;
    for (auto _ : state) {
        const std::string mine = Folder() + "/ours." + t.ext;
        const std::string ref = Folder() + "/ffmpeg." + t.ext;
        // The file of the iteration before goes first, so both converters write a new one. A
        // missing file is no error here.
        std::filesystem::remove(mine);
        std::filesystem::remove(ref);
        const double a = Ours(t, mine);
        const double b = Ffmpeg(t, ref);
        if (a <= 0 || b <= 0) {
            state.SkipWithError("a conversion failed");
            return;
        }
        // Only our time becomes the iteration time; ffmpeg's shows up in the counters alone.
        state.SetIterationTime(a);
        ours += a;
        theirs += b;
        ++n;
    }
    // Without a finished iteration the sums are zero and the divisions below would have no
    // meaning.
    if (!n) return;
    // Made from the sums, not from a mean of ratios: two iterations of 3 s and 5 s give 60 * 2 / 8
    // = 15, and if ffmpeg needed 12 s in total the speed ratio is 12 / 8 = 1.5.
    state.counters["realtime_x"] = kSeconds * n / ours;
    state.counters["ffmpeg_realtime_x"] = kSeconds * n / theirs;
    state.counters["speed_ratio"] = theirs / ours;
}

// How long Stop takes on a conversion that runs (MP4, the heaviest encoder), from the call to its
// return: the user's wait when the conversion is called off. Goal: under a second on an idle
// machine (the unit tests only check that it ends, whatever the load).
void StopWhileConverting(benchmark::State& state)
{
    Source();
    for (auto _ : state) {
        const std::string out = Folder() + "/stopped.mp4";
        TranscoderParams p;
        p.strInputFile = CString(TextConv::FromUtf8(Source()));
        p.strOutputFile = CString(TextConv::FromUtf8(out));
        p.nSystemStreamType = kMp4.system;
        p.nVideoStreamType = kMp4.video;
        p.nAudioStreamType = kMp4.audio;
        p.dFrameRate = 25;
        p.nVideoBitRate = kMp4.videoRate;
        p.nAudioBitRate = kMp4.audioRate;
        p.nPriority = 2;
        CTranscoder engine;
        if (engine.Init(p) != 0 || !engine.Run()) {
            state.SkipWithError("the conversion did not start");
            return;
        }
        while (engine.IsRunning() && engine.GetProgress() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The wait above lets the conversion get under way, so that Stop meets working encoders;
        // it also ends if the conversion does. Neither the start nor this wait is in the measured
        // time.
        const auto t0 = std::chrono::steady_clock::now();
        engine.Stop();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

// The framework registers functions that take only the state, so each target gets a small one,
// whose name is also the name in the report.
void ProgramStream(benchmark::State& s) { Run(s, kProgramStream); }
void TransportStream(benchmark::State& s) { Run(s, kTransportStream); }
void Mp4H264Aac(benchmark::State& s) { Run(s, kMp4); }
void Mp3Audio(benchmark::State& s) { Run(s, kMp3); }

}  // namespace

// The iteration counts are fixed because each iteration runs two full conversions, and the
// framework would otherwise choose the number itself.
BENCHMARK(ProgramStream)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(TransportStream)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(Mp4H264Aac)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(Mp3Audio)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(StopWhileConverting)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // as quiet as the command line beside it (-v error)
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Takes the looped source and all outputs with it. If no case ran, Folder creates the
    // directory here and it is deleted at once.
    std::filesystem::remove_all(Folder());
    return 0;
}
