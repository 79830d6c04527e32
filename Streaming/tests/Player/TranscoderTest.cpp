// The engine against ffprobe: the analysis of a source, every target format's output, the
// refusals of Init, progress, stop and priority.
#include <dirent.h>
#include <sys/resource.h>

#include <csignal>

#include <atomic>
#include <cmath>
#include <fstream>

#include "LocalAutoMutex.h"
#include "TranscoderTestSupport.h"

namespace {

// Converts small recordings with the transcoding engine and judges the results by what ffprobe and
// ffmpeg say of them, not by what the engine reports alone. The usual path: a fixture is copied
// into a temporary folder and analysed, the findings and a target format fill a job, StartJob
// gives that job an engine and calls Init and then Run, and WaitFor polls the job until it no
// longer transcodes. The output is probed after that point, since it is still being written
// before. Other tests break off on this path to check refusals, stops, removal from the job list
// and failing writes.
struct Analysis {
    CString videoType, audioType;
    // Each number starts at 7 instead of 0, so that a field the analysis left alone can be told
    // from one it set to zero. UnreadableInputIsFalse relies on this for width and channels.
    UINT videoRate = 7, audioRate = 7, bits = 7;
    double frameRate = 7;
    int width = 7, height = 7, channels = 7, sampleRate = 7;
};

// The engine lives just for this call; the results stay in a. The arguments do not follow the
// order of the struct: the sound's type comes after the height, its rate after the sample rate.
BOOL Analyse(const std::string& path, Analysis& a)
{
    CTranscoder t;
    return t.GetStreamInfoVideo(Wide(path), a.videoType, a.videoRate, a.frameRate, a.width, a.height, a.audioType,
                                a.channels, a.sampleRate, a.audioRate, a.bits);
}

// Turns ffprobe's fractions into a number: "25/1" gives 25, "30000/1001" about 29.97. Text without
// a slash and a zero denominator such as "0/0" both give 0, so a caller that divides by the result
// needs a source with a known rate.
double Rate(const std::string& fraction)
{
    const size_t slash = fraction.find('/');
    if (slash == std::string::npos) return 0;
    const double den = std::stod(fraction.substr(slash + 1));
    return den ? std::stod(fraction.substr(0, slash)) / den : 0;
}

// A copy of a fixture in the test's folder: outputs are named beside their input.
std::string Staged(const TempDir& dir, const std::string& fixture)
{
    // copy_file throws if the target exists, so a fixture can be staged once per folder.
    const std::string to = dir.path() + "/" + fixture;
    std::filesystem::copy_file(TranscodeFixture(fixture), to);
    return to;
}

// The job as the panel builds it from an analysed source.
void SetUpJob(CTranscoderJob& job, const std::string& input, UINT system, int audioChoice, UINT videoRate = 0,
              int quality = 100)
{
    Analysis a;
    // ASSERT_TRUE returns from the function it stands in and needs that function to be void, which
    // is why the job is filled by reference.
    ASSERT_TRUE(Analyse(input, a));
    // The offered format comes first because the calls below refine it; assigned later, it could
    // replace the sound type chosen on the next line.
    job = OfferedFormat(system);
    // A negative choice keeps the sound the format is offered with. UNDEF_AUDIO is passed as a
    // choice of its own and means no sound.
    if (audioChoice >= 0) job.SetAudioStreamType(static_cast<UINT>(audioChoice));
    job.SetInputFile(Wide(input));
    // Needs the input file set before it, as the output's name is derived from it and written
    // through the reference GetOutputFile returns.
    CTranscoderJob::BuildOutputfile(job, job.GetInputFile(), job.GetOutputFile());
    job.SetFrameRate(a.frameRate);
    // Zero asks for the analysed rate, which may itself be 0 when the source gives none. To force
    // 0, a test has to call SetVideoBitRate(0) after this function.
    job.SetVideoBitRate(videoRate ? videoRate : a.videoRate);
    job.SetAudioBitRate(a.audioRate);
    job.SetQuality(quality);
}

// Returns Init's code, 0 once the conversion runs. Nothing here deletes the engine: it is handed
// to the job through SetTranscoder, and a refused one is taken off again by passing nullptr, so
// that the job does not keep an engine that cannot run.
int StartJob(CTranscoderJob& job)
{
    auto* engine = new CTranscoder;
    job.SetTranscoder(engine);
    TranscoderParams p;
    job.GetTranscoderParams(p);
    const int ret = engine->Init(p);
    if (ret != 0) {
        job.SetTranscoder(nullptr);
        return ret;
    }
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(engine->Run());
    return 0;
}

// Niceness of every thread of this process.
std::vector<int> ThreadNiceness()
{
    // Linux keeps niceness per thread, so the threads are read one by one from /proc/self/task;
    // getting it for the process as a whole would not show the engines' threads. An empty result
    // means the folder could not be opened.
    std::vector<int> out;
    DIR* d = opendir("/proc/self/task");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // A thread may end between the listing and this read. Its text is then empty, no ')' is
        // found and it is skipped.
        std::ifstream stat(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The thread's name stands in parentheses and may itself hold blanks and parentheses, so
        // the last ')' marks its end. In "12 (a) b) S 1 ..." the search from the front would stop
        // inside the name.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        // Skips the ')' and the blank after it, so the first field read is the state.
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        // after the name: state is field 3, niceness field 19
        for (int i = 3; i <= 19 && rest >> field; ++i)
            if (i == 19) out.push_back(std::stoi(field));
    }
    closedir(d);
    return out;
}

}  // namespace

TEST(TranscoderAnalysis, AgreesWithFfprobe)
{
    for (const char* name : {"sd_mpeg2_mp2.ts", "h264_ac3_51.ts", "aac_mpeg2.ts"}) {
        SCOPED_TRACE(name);
        const std::string path = TranscodeFixture(name);
        const Probed p = Probe(path);
        ASSERT_TRUE(p.ok);
        const auto* v = p.Stream("video");
        const auto* s = p.Stream("audio");
        // Both pointers are dereferenced below; Stream gives nullptr for a type the file does not
        // hold.
        ASSERT_TRUE(v && s);
        Analysis a;
        ASSERT_TRUE(Analyse(path, a));
        EXPECT_EQ(ToUtf8(a.videoType), v->at("codec_long_name"));
        // Broadcast streams carry no video rate in their headers: the analysis estimates it from
        // the container's rate less the sound.
        const double headerRate = ToDouble(*v, "bit_rate");
        // For a container of 4400000 bit/s with sound of 192000 the estimate is 4208000. It still
        // contains the container's own overhead, one reason to compare it within 5 % while a rate
        // from the header must match exactly.
        const double estimate = ToDouble(p.format, "bit_rate") - ToDouble(*s, "bit_rate");
        if (headerRate > 0) EXPECT_EQ(a.videoRate, static_cast<UINT>(headerRate));
        else EXPECT_NEAR(a.videoRate, estimate, estimate * 0.05);
        EXPECT_NEAR(a.frameRate, Rate(v->at("avg_frame_rate")), 1e-9);
        EXPECT_EQ(a.width, static_cast<int>(ToDouble(*v, "width")));
        EXPECT_EQ(a.height, static_cast<int>(ToDouble(*v, "height")));
        EXPECT_EQ(ToUtf8(a.audioType), s->at("codec_long_name"));
        EXPECT_EQ(a.channels, static_cast<int>(ToDouble(*s, "channels")));
        EXPECT_EQ(a.sampleRate, static_cast<int>(ToDouble(*s, "sample_rate")));
        // a rate estimated from the probed packets (ADTS) may differ in the last digits
        EXPECT_NEAR(a.audioRate, ToDouble(*s, "bit_rate"), ToDouble(*s, "bit_rate") * 0.02);
        EXPECT_EQ(a.bits, static_cast<UINT>(ToDouble(*s, "bits_per_sample")));
    }
}

TEST(TranscoderAnalysis, UnreadableInputIsFalse)
{
    TempDir dir;
    WriteFile(dir.path() + "/empty.ts", "");
    // The text is longer than 21 transport packets of 188 bytes, yet holds none of the 0x47 bytes
    // such packets start with.
    WriteFile(dir.path() + "/text.ts", std::string(4000, 'x'));
    // a recording cut after its first packets: too short to hold a stream
    WriteFile(dir.path() + "/stub.ts", ReadFile(TranscodeFixture("sd_mpeg2_mp2.ts")).substr(0, 188 * 2));
    // The last entry is the folder itself: a path that exists but is no file.
    for (const std::string& path : {dir.path() + "/missing.ts", dir.path() + "/empty.ts", dir.path() + "/text.ts",
                                    dir.path() + "/stub.ts", dir.path()}) {
        SCOPED_TRACE(path);
        Analysis a;
        EXPECT_FALSE(Analyse(path, a));
        EXPECT_EQ(a.width, 7);  // nothing was made up
        EXPECT_EQ(a.channels, 7);
    }
}

// One conversion and what ffprobe must say of its output. The fields up to quality set up the job,
// those from format to channels are expectations, and cut changes the source before the job sees
// it.
struct TargetCase {
    const char* name;
    const char* source;
    UINT system;
    int audio;  // -1: the format's own
    // 0 takes the rate from the analysis and also switches off the check of the output's rate. A
    // row with a rate must expect a video stream, because that check dereferences it.
    UINT videoRate;
    int quality;
    // Compared whole with ffprobe's format_name, which for MP4 is the full list of related names.
    const char* format;
    const char* video;  // "" none
    const char* sound;  // "" none
    // Looked at just for rows that expect sound.
    int channels;
    bool cut;  // the source cut off at two thirds
};

const TargetCase kTargetCases[] = {
    {"ProgramStream", "sd_mpeg2_mp2.ts", UMC::MPEG2_PROGRAMM_STREAM, -1, 0, 100, "mpeg", "mpeg2video", "mp2", 2, false},
    {"ProgramStreamAc3", "sd_mpeg2_mp2.ts", UMC::MPEG2_PROGRAMM_STREAM, UMC::AC3_AUDIO, 3000000, 100, "mpeg",
     "mpeg2video", "ac3", 2, false},
    {"TransportStream", "sd_mpeg2_mp2.ts", UMC::MPEG2_TRANSPORT_STREAM, -1, 3000000, 100, "mpegts", "mpeg2video", "mp2",
     2, false},
    {"TransportStreamAac", "sd_mpeg2_mp2.ts", UMC::MPEG2_TRANSPORT_STREAM, UMC::AAC_AUDIO, 0, 100, "mpegts",
     "mpeg2video", "aac", 2, false},
    {"Mp4HalfQuality", "sd_mpeg2_mp2.ts", UMC::MP4_ATOM_STREAM, -1, 1000000, 50, "mov,mp4,m4a,3gp,3g2,mj2", "h264",
     "aac", 2, false},
    {"Mp4NoAudio", "sd_mpeg2_mp2.ts", UMC::MP4_ATOM_STREAM, UMC::UNDEF_AUDIO, 0, 100, "mov,mp4,m4a,3gp,3g2,mj2", "h264",
     "", 0, false},
    {"Mp3", "sd_mpeg2_mp2.ts", UMC::MPEG1_PURE_AUDIO_STREAM, -1, 0, 100, "mp3", "", "mp3", 2, false},
    {"ProgramStreamFromCut", "sd_mpeg2_mp2.ts", UMC::MPEG2_PROGRAMM_STREAM, -1, 0, 100, "mpeg", "mpeg2video", "mp2", 2,
     true},
    // no rate in the source (the encoder chooses), 5.1 sound into stereo-only and into 5.1 codecs
    {"Mp4Mp3FromH264", "h264_ac3_51.ts", UMC::MP4_ATOM_STREAM, UMC::MPEG1_AUDIO_LAYER3, 0, 100,
     "mov,mp4,m4a,3gp,3g2,mj2", "h264", "mp3", 2, false},
    {"ProgramStreamFromH264", "h264_ac3_51.ts", UMC::MPEG2_PROGRAMM_STREAM, -1, 0, 100, "mpeg", "mpeg2video", "mp2", 2,
     false},
    {"TransportStreamAc3FromH264", "h264_ac3_51.ts", UMC::MPEG2_TRANSPORT_STREAM, UMC::AC3_AUDIO, 0, 100, "mpegts",
     "mpeg2video", "ac3", 6, false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TargetCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class TranscoderTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(TranscoderTarget, GivesAFileFfprobeAccepts)
{
    const TargetCase& row = GetParam();
    SCOPED_TRACE(testing::Message() << row.source << " -> " << row.format << " " << row.sound
                                    << (row.cut ? " cut" : ""));
    TempDir dir;
    std::string input = Staged(dir, row.source);
    if (row.cut) {
        const std::string whole = ReadFile(input);
        input = dir.path() + "/cut.ts";
        // For a source of whole 188-byte packets the extra 77 bytes put the end inside a packet. A
        // file of 1000 packets, 188000 bytes, is cut at 125333 + 77 = 125410, which is 667 packets
        // and 14 bytes.
        WriteFile(input, whole.substr(0, whole.size() * 2 / 3 + 77));
    }
    CTranscoderJob job;
    SetUpJob(job, input, row.system, row.audio, row.videoRate, row.quality);
    ASSERT_EQ(StartJob(job), 0);
    int last = 0;
    bool monotonic = true;
    // The condition doubles as a check: each poll compares the progress with the one before and
    // with 100. The progress is read before the state, so the last poll is checked as well. A
    // violation is kept in monotonic and reported after the wait.
    ASSERT_TRUE(WaitFor([&] {
        const int now = job.GetProgress();
        monotonic &= now >= last && now <= 100;
        last = now;
        return !job.IsTranscoding();
    }));
    EXPECT_TRUE(monotonic);
    // No longer transcoding may also mean failed or stopped; this tells a completed conversion
    // from those.
    ASSERT_TRUE(job.IsTranscodingFinished());
    EXPECT_EQ(job.GetProgress(), 100);

    const std::string output = ToUtf8(job.GetOutputFile());
    // For a cut row this is the cut file, so pictures and rate are compared with what the engine
    // was given.
    const Probed src = Probe(input);
    const Probed out = Probe(output);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.format.at("format_name"), row.format);
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
    // An empty string in the row demands that no such stream exists: the MP3 row fails if a video
    // stream turns up, the MP4 row without sound if an audio stream does.
    ASSERT_EQ(out.Count("video"), *row.video ? 1 : 0);
    ASSERT_EQ(out.Count("audio"), *row.sound ? 1 : 0);
    // within one picture of the source's length (the sound: one of its frames more)
    const double frame = 1 / Rate(src.Stream("video")->at("avg_frame_rate"));
    if (*row.video) {
        const auto& v = *out.Stream("video");
        EXPECT_EQ(v.at("codec_name"), row.video);
        EXPECT_EQ(v.at("width"), src.Stream("video")->at("width"));
        EXPECT_EQ(v.at("height"), src.Stream("video")->at("height"));
        // frame is the length of one source picture in seconds, so 1 / frame is the source's
        // picture rate again, 25 for 0.04.
        EXPECT_NEAR(Rate(v.at("avg_frame_rate")), 1 / frame, 1e-6);
        // A cut row is held to its streams, size and picture rate but not to a length.
        if (!row.cut) {
            EXPECT_NEAR(ToDouble(out.format, "duration"), ToDouble(src.format, "duration"), frame);
        }
    }
    if (*row.sound) {
        const auto& s = *out.Stream("audio");
        EXPECT_EQ(s.at("codec_name"), row.sound);
        EXPECT_EQ(s.at("channels"), std::to_string(row.channels));
        if (!*row.video) {
            // the encoder's start delay adds one of its frames
            EXPECT_NEAR(ToDouble(out.format, "duration"), ToDouble(src.format, "duration"), 0.05);
        }
    }
    if (row.videoRate && std::string(row.format) != "mpeg") {
        // the quality scales the rate the encoder aims at
        const double want = row.videoRate * row.quality / 100.0;
        const double got = ToDouble(*out.Stream("video"), "bit_rate");
        if (got > 0) {
            EXPECT_NEAR(got, want, want * 0.35);
        }
    }
    // the source is untouched
    if (!row.cut) {
        EXPECT_EQ(ReadFile(input), ReadFile(TranscodeFixture(row.source)));
    }
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TranscoderTargets, TranscoderTarget, testing::ValuesIn(kTargetCases),
                         [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST(TranscoderRun, InitRefusesWhatCannotBeMade)
{
    TempDir dir;
    const std::string input = Staged(dir, "sd_mpeg2_mp2.ts");
    const std::string inputBytes = ReadFile(input);
    // Serves two rows: as an output that already exists, and as an input that is no recording.
    WriteFile(dir.path() + "/taken.mp4", "user's file");
    struct Row {
        const char* what;
        UINT system;
        int audio;
        // in is a full path, while out is appended to the test's folder and so starts with a
        // slash.
        std::string in, out;
        int expected;
    } rows[] = {
        {"audio-only target without audio", UMC::MPEG1_PURE_AUDIO_STREAM, UMC::UNDEF_AUDIO, input, "/a.mp3",
         CTranscoder::TRANSCODER_ERR_PARAMS},
        {"audio-only target with AC-3", UMC::MPEG1_PURE_AUDIO_STREAM, UMC::AC3_AUDIO, input, "/b.mp3",
         CTranscoder::TRANSCODER_ERR_PARAMS},
        {"AAC in a program stream", UMC::MPEG2_PROGRAMM_STREAM, UMC::AAC_AUDIO, input, "/c.mpg",
         CTranscoder::TRANSCODER_ERR_PARAMS},
        {"output is an existing file", UMC::MP4_ATOM_STREAM, -1, input, "/taken.mp4",
         CTranscoder::TRANSCODER_ERR_OUTPUT},
        {"output is the input", UMC::MPEG2_TRANSPORT_STREAM, -1, input, "/sd_mpeg2_mp2.ts",
         CTranscoder::TRANSCODER_ERR_OUTPUT},
        {"output folder missing", UMC::MP4_ATOM_STREAM, -1, input, "/no/such/d.mp4",
         CTranscoder::TRANSCODER_ERR_OUTPUT},
        {"unreadable input", UMC::MP4_ATOM_STREAM, -1, dir.path() + "/taken.mp4", "/e.mp4",
         CTranscoder::TRANSCODER_ERR_INPUT},
        {"missing input", UMC::MP4_ATOM_STREAM, -1, dir.path() + "/gone.ts", "/f.mp4",
         CTranscoder::TRANSCODER_ERR_INPUT},
        {"sound alone for a target without sound", UMC::MPEG2_PROGRAMM_STREAM, UMC::UNDEF_AUDIO,
         std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/data/ts/radio_mp2.ts", "/g.mpg",
         CTranscoder::TRANSCODER_ERR_NO_STREAM},
        {"sound that no decoder opens", UMC::MPEG1_PURE_AUDIO_STREAM, UMC::MPEG1_AUDIO_LAYER3,
         TranscodeFixture("aac_no_decoder.m4a"), "/h.mp3", CTranscoder::TRANSCODER_ERR_DECODER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CTranscoderJob job;
        job = OfferedFormat(row.system);
        if (row.audio >= 0) job.SetAudioStreamType(static_cast<UINT>(row.audio));
        job.SetInputFile(Wide(row.in));
        // Written directly instead of through BuildOutputfile, because the rows need exact names,
        // among them taken ones.
        job.GetOutputFile() = Wide(dir.path() + row.out);
        // These jobs skip the analysis, which would fail for the unreadable rows before Init could
        // be asked, so the picture rate is given by hand.
        job.SetFrameRate(25);
        auto* engine = new CTranscoder;
        job.SetTranscoder(engine);
        TranscoderParams p;
        job.GetTranscoderParams(p);
        EXPECT_EQ(engine->Init(p), row.expected);
        // After a refused Init, Run must refuse too and the job must not count as transcoding.
        EXPECT_FALSE(engine->Run());
        EXPECT_FALSE(job.IsTranscoding());
        job.SetTranscoder(nullptr);
        // The rows refused for their output are left out because some of them name files that
        // exist beforehand. The contents of those files are compared after the loop.
        if (row.expected != CTranscoder::TRANSCODER_ERR_OUTPUT) {
            EXPECT_FALSE(std::filesystem::exists(dir.path() + row.out));
        }
    }
    // nothing that was there has changed
    EXPECT_EQ(ReadFile(input), inputBytes);
    EXPECT_EQ(ReadFile(dir.path() + "/taken.mp4"), "user's file");

    // one engine, one conversion; an engine dropped before Run leaves no output behind
    {
        CTranscoder t;
        TranscoderParams p;
        CTranscoderJob job;
        job = OfferedFormat(UMC::MPEG1_PURE_AUDIO_STREAM);
        job.SetInputFile(Wide(input));
        job.GetOutputFile() = Wide(dir.path() + "/once.mp3");
        job.GetTranscoderParams(p);
        ASSERT_EQ(t.Init(p), 0);
        // Init already creates the output, before Run. That is why a second Init is a state error
        // here, and why dropping the engine at the end of this block has something to remove.
        EXPECT_TRUE(std::filesystem::exists(dir.path() + "/once.mp3"));
        EXPECT_EQ(t.Init(p), CTranscoder::TRANSCODER_ERR_STATE);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/once.mp3"));
}

TEST(TranscoderRun, StopEndsTheConversionAndPriorityIsNiceness)
{
    TempDir dir;
    // Eight passes of the fixture, so that both jobs are still at work when the test looks at them
    // and stops them.
    const std::string input = LoopedFixture(dir.path(), 8);
    ASSERT_FALSE(input.empty());
    // a low-priority job beside a high-priority one; the stop is timed on the high one (a job at
    // niceness 10 gets a tenth of a busy machine, its stop takes as long as that makes it)
    CTranscoderJob low, high;
    SetUpJob(low, input, UMC::MPEG2_TRANSPORT_STREAM, -1, 3000000);
    low.SetPrior(0);
    SetUpJob(high, input, UMC::MP4_ATOM_STREAM, -1, 1500000);
    high.SetPrior(2);
    ASSERT_EQ(StartJob(low), 0);
    ASSERT_EQ(StartJob(high), 0);
    // The wait also ends when the job does, so a conversion that breaks off early fails at the
    // next line instead of after the full minute.
    ASSERT_TRUE(WaitFor([&] { return high.GetProgress() >= 2 || !high.IsTranscoding(); }));
    ASSERT_TRUE(high.IsTranscoding());
    ASSERT_TRUE(low.IsTranscoding());
    // Taken while both jobs run, as the threads' values vanish with them. The list includes the
    // test's own threads, so the values expected below assume a process started at niceness 0.
    const std::vector<int> nice = ThreadNiceness();
    // Niceness 10 comes from the job with priority 0, niceness 0 is what priority 2 asks for, and
    // 5 belongs to neither job.
    EXPECT_NE(std::find(nice.begin(), nice.end(), 10), nice.end());
    EXPECT_NE(std::find(nice.begin(), nice.end(), 0), nice.end());
    EXPECT_EQ(std::find(nice.begin(), nice.end(), 5), nice.end());

    // How fast the stop is, is measured by transcode_bench (StopWhileConverting); here it must end
    // the conversion, however busy the machine.
    high.StopTranscoding();
    // Asked at once, without a wait: StopTranscoding must not return before the conversion has
    // ended. A stopped job counts neither as running nor as finished.
    EXPECT_FALSE(high.IsTranscoding());
    EXPECT_FALSE(high.IsTranscodingFinished());
    low.StopTranscoding();
    EXPECT_FALSE(low.IsTranscoding());
    // a stopped conversion leaves no half file, so the job can start again under its name (the low
    // one may have ended whole while the high one stopped: then its file stays)
    const std::string output = ToUtf8(high.GetOutputFile());
    EXPECT_FALSE(std::filesystem::exists(output));
    // Ties the file to the outcome, whichever it was: present if the job finished, gone if it was
    // stopped.
    EXPECT_EQ(std::filesystem::exists(ToUtf8(low.GetOutputFile())), low.IsTranscodingFinished() != FALSE);
    // StartJob gives the job a new engine. Its Init refuses an output that exists, so this start
    // also depends on the stopped run having removed its file.
    ASSERT_EQ(StartJob(high), 0);
    EXPECT_TRUE(high.IsTranscoding());
    high.StopTranscoding();
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(TranscoderRun, RemovingARunningJobStopsItFirst)
{
    TempDir dir;
    const std::string input = LoopedFixture(dir.path(), 8);
    ASSERT_FALSE(input.empty());
    // The names are kept outside the block because the jobs are gone when the second one is
    // checked.
    std::string outputs[2];
    {
        CTranscoderJobArray jobs;
        for (int i = 0; i < 2; ++i) {
            auto* job = new CTranscoderJob;
            // The second job has the same input and container as the first, which has already
            // created its output by now. BuildOutputfile therefore has to find another name, or
            // Init would refuse this job.
            SetUpJob(*job, input, UMC::MP4_ATOM_STREAM, i ? static_cast<int>(UMC::AC3_AUDIO) : -1, 1500000);
            // The list takes the raw pointer, and nothing in this test deletes the job.
            jobs.Add(job);
            ASSERT_EQ(StartJob(*job), 0);
            outputs[i] = ToUtf8(job->GetOutputFile());
        }
        // the panel's timer on another thread reads the jobs under the list's lock meanwhile
        std::atomic<bool> done{false};
        std::atomic<int> scans{0};
        std::thread timer([&] {
            while (!done.load()) {
                // Locked anew for each pass and released at its end, so the main thread can get in
                // between two passes. The jobs are read under the lock because Remove may take one
                // away meanwhile.
                CLocalAutoMutex lock(jobs, 0);
                for (int i = 0; i < jobs.GetCount(); ++i) {
                    CTranscoderJob* job = jobs.GetAt(i);
                    (void)job->IsTranscodingFinished();
                    (void)job->GetProgress();
                }
                scans.fetch_add(1);
            }
        });
        // More than ten passes prove that the timer thread is really reading before a job is
        // removed under it.
        ASSERT_TRUE(WaitFor([&] { return jobs.GetAt(0)->GetProgress() >= 1 && scans.load() > 10; }));
        CTranscoderJob* first = jobs.GetAt(0);
        // The copy outlives the removed job and is what the test asks afterwards; first is not
        // used again after Remove.
        CTranscoderJob copy(*first);  // the panel's current job may share the engine
        ASSERT_TRUE(jobs.Remove(first));
        EXPECT_FALSE(copy.IsTranscoding());
        EXPECT_FALSE(std::filesystem::exists(outputs[0]));
        EXPECT_EQ(jobs.GetCount(), 1);
        done.store(true);
        // The timer thread reads the list, so it has to end before the block does and the list is
        // destroyed.
        timer.join();
        // the list goes with a job still running: it is stopped too
        EXPECT_TRUE(jobs.GetAt(0)->IsTranscoding());
    }
    EXPECT_FALSE(std::filesystem::exists(outputs[1]));
}

TEST(TranscoderRun, CutAndDamagedRecordingsStillConvert)
{
    TempDir dir;
    const std::string whole = ReadFile(TranscodeFixture("sd_mpeg2_mp2.ts"));
    struct Row {
        const char* what;
        std::string bytes;
    };
    std::string damaged = whole;
    // Overwrites 8000 bytes, about 42 packets, from the middle on. The pattern is computed, not
    // random, so each run sees the same damage: an index of 8 would give 63352 >> 3 = 7919, of
    // which the low byte 0xEF is kept. The fixture must have at least 16000 bytes.
    for (size_t i = whole.size() / 2; i < whole.size() / 2 + 8000; ++i) damaged[i] = static_cast<char>(i * 7919 >> 3);
    std::vector<Row> rows = {
        {"first packets only", whole.substr(0, 188 * 3)},
        {"a tenth, cut inside a packet", whole.substr(0, whole.size() / 10 + 101)},
        {"half", whole.substr(0, whole.size() / 2)},
        {"garbage in the middle", damaged},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The rounds share this name, which is why input and output are removed at the end of
        // each, also on the early way out.
        const std::string input = dir.path() + "/rec.ts";
        WriteFile(input, row.bytes);
        CTranscoderJob job;
        // Set up without SetUpJob, which asserts that the analysis succeeds; the shortest
        // recordings may not get that far. The picture rate is given by hand for the same reason.
        job = OfferedFormat(UMC::MPEG2_TRANSPORT_STREAM);
        job.SetInputFile(Wide(input));
        CTranscoderJob::BuildOutputfile(job, job.GetInputFile(), job.GetOutputFile());
        job.SetFrameRate(25);
        const int ret = StartJob(job);
        const std::string output = ToUtf8(job.GetOutputFile());
        // Refusing is allowed for any of the rows, but just as an input error and with no output
        // left. What Init accepts has to finish as a readable file with one video stream.
        if (ret != 0) {
            // too little to convert: said so, nothing written
            EXPECT_EQ(ret, CTranscoder::TRANSCODER_ERR_INPUT);
            EXPECT_FALSE(std::filesystem::exists(output));
            std::filesystem::remove(input);
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return !job.IsTranscoding(); }));
        EXPECT_TRUE(job.IsTranscodingFinished());
        const Probed out = Probe(output);
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.Count("video"), 1);
        std::filesystem::remove(output);
        std::filesystem::remove(input);
    }
}

TEST(TranscoderRun, WriteFailureEndsFailedWithoutOutput)
{
    TempDir dir;
    const std::string input = Staged(dir, "sd_mpeg2_mp2.ts");
    CTranscoderJob job;
    SetUpJob(job, input, UMC::MPEG2_TRANSPORT_STREAM, -1, 3000000);
    TranscoderParams p;
    job.GetTranscoderParams(p);
    // The engine is asked directly here; the job supplies the parameters and the output's name.
    CTranscoder engine;
    // Init comes before the limit, so that it is the running conversion that hits it.
    ASSERT_EQ(engine.Init(p), 0);
    // a full disk, as far as this process is concerned: writes past 64 KiB fail
    signal(SIGXFSZ, SIG_IGN);
    // Ignoring SIGXFSZ is what turns the limit into an error: its default action would end the
    // test process, while now the write fails with EFBIG.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Lowers the soft limit alone. An unprivileged process may raise that again up to the hard
    // limit, but could not take back a lowered hard limit.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(engine.Run());
    // Kept in a variable instead of asserted here, because an ASSERT would leave the test with the
    // limit and the signal setting still in force for the whole process.
    const bool ended = WaitFor([&] { return !engine.IsRunning(); });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(engine.IsFailed());
    EXPECT_FALSE(engine.IsFinished());
    EXPECT_FALSE(std::filesystem::exists(ToUtf8(job.GetOutputFile())));
}

TEST(TranscoderRun, UnknownRatesLetTheEncodersChoose)
{
    TempDir dir;
    const std::string input = Staged(dir, "h264_ac3_51.ts");
    // The source has 5.1 sound, so the encoders have to find a rate for themselves and cope with
    // its channels too.
    for (UINT audio : {UMC::MPEG1_AUDIO_LAYER2, UMC::MPEG1_AUDIO_LAYER3, UMC::AC3_AUDIO, UMC::AAC_AUDIO}) {
        SCOPED_TRACE(audio);
        CTranscoderJob job;
        job = OfferedFormat(UMC::MPEG2_TRANSPORT_STREAM);
        job.SetAudioStreamType(audio);
        job.SetInputFile(Wide(input));
        CTranscoderJob::BuildOutputfile(job, job.GetInputFile(), job.GetOutputFile());
        ASSERT_EQ(StartJob(job), 0);  // no rate and no frame rate given
        ASSERT_TRUE(WaitFor([&] { return !job.IsTranscoding(); }));
        ASSERT_TRUE(job.IsTranscodingFinished());
        const std::string output = ToUtf8(job.GetOutputFile());
        const Probed out = Probe(output);
        ASSERT_TRUE(out.Stream("audio") && out.Stream("video"));
        EXPECT_GT(ToDouble(*out.Stream("audio"), "bit_rate"), 0);
        std::string errors;
        EXPECT_TRUE(DecodesCleanly(output, &errors)) << errors;
        // Leaves the input alone in the folder, so each round starts from the same state.
        std::filesystem::remove(output);
    }
}

namespace {

// An SD recording as a DVB receiver delivers it: MPEG-2 at 4 Mbit/s with MP2 sound in a transport
// stream whose headers carry no video rate. Made by ffmpeg.
std::string MakeRecording(const TempDir& dir)
{
    const std::string out = dir.path() + "/recording.ts";
    // Starts as a failure, so the recording counts as made only if the command reports status 0.
    // Callers test for the empty string returned otherwise.
    int status = -1;
    RunCommand(
        "ffmpeg -hide_banner -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 6 -c:v mpeg2video -b:v 4M -maxrate 4M -bufsize 1835k "
        "-c:a mp2 -b:a 192k -f mpegts " +
            Quoted(out) + " 2>&1",
        &status);
    return status == 0 ? out : std::string();
}

// The video rate of a file by ffprobe: its stream's, else the whole file's less the sound.
double VideoRate(const Probed& p)
{
    // A file without video gives 0. The fallback still contains the container's overhead: 4400000
    // in all less 192000 of sound gives 4208000.
    const auto* v = p.Stream("video");
    if (!v) return 0;
    if (ToDouble(*v, "bit_rate") > 0) return ToDouble(*v, "bit_rate");
    const auto* s = p.Stream("audio");
    return ToDouble(p.format, "bit_rate") - (s ? ToDouble(*s, "bit_rate") : 0);
}

}  // namespace

// The quality slider on a recording without a video rate in its headers: the analysis estimates
// the rate, and the output's video rate follows the asked share of it (ffprobe's measure).
TEST(TranscoderQuality, FollowsTheSliderOnABroadcastRecording)
{
    TempDir dir;
    const std::string input = MakeRecording(dir);
    ASSERT_FALSE(input.empty());
    const Probed src = Probe(input);
    ASSERT_TRUE(src.ok);
    // The premise of the test: with a rate in the header the analysis would have nothing to
    // estimate.
    ASSERT_EQ(ToDouble(*src.Stream("video"), "bit_rate"), 0);  // as DVB gives it
    Analysis a;
    ASSERT_TRUE(Analyse(input, a));
    // Accepts 3400000 to 4600000 around the 4 Mbit/s the recording was made with.
    EXPECT_NEAR(a.videoRate, 4000000, 4000000 * 0.15);

    struct Case {
        UINT system;
        int quality;
    };
    double lowest = 0, highest = 0;
    for (const Case c :
         {Case{UMC::MP4_ATOM_STREAM, 20}, Case{UMC::MP4_ATOM_STREAM, 100}, Case{UMC::MPEG2_PROGRAMM_STREAM, 50}}) {
        SCOPED_TRACE(testing::Message() << "system " << c.system << " quality " << c.quality);
        CTranscoderJob job;
        // The rate 0 makes SetUpJob take the analysed one, so the quality is applied to the
        // estimate.
        SetUpJob(job, input, c.system, -1, 0, c.quality);
        ASSERT_EQ(StartJob(job), 0);
        ASSERT_TRUE(WaitFor([&] { return !job.IsTranscoding(); }));
        ASSERT_TRUE(job.IsTranscodingFinished());
        const std::string output = ToUtf8(job.GetOutputFile());
        const Probed out = Probe(output);
        ASSERT_TRUE(out.ok);
        // With an estimate of 4000000, quality 20 wants 800000 and accepts 520000 to 1080000;
        // quality 50 wants 2000000. The expectation uses the engine's own estimate, which was
        // checked against the true rate above.
        const double want = a.videoRate * c.quality / 100.0;
        const double got = VideoRate(out);
        EXPECT_NEAR(got, want, want * 0.35);
        // Keeps the two MP4 results for the comparison below; the program stream uses another
        // codec and is left out of it.
        if (c.system == UMC::MP4_ATOM_STREAM) (c.quality == 20 ? lowest : highest) = got;
        std::filesystem::remove(output);
    }
    // The rates asked for differ by a factor of 5. The tolerances above alone would let 2600000
    // pass beside 1080000, a factor of 2.4, so this demands a clearer effect.
    EXPECT_GT(highest, lowest * 3);
}

// No rate at all (none known, none estimated): MPEG-2 encodes at constant quantiser 4, as
// `ffmpeg -q:v 4` does, not at the encoder's finest one.
TEST(TranscoderQuality, ConstantQualityIsQuantiserFour)
{
    TempDir dir;
    const std::string input = MakeRecording(dir);
    ASSERT_FALSE(input.empty());
    CTranscoderJob job;
    SetUpJob(job, input, UMC::MPEG2_PROGRAMM_STREAM, -1, 0, 100);
    // Has to follow SetUpJob, which replaces a rate of 0 by the analysed one.
    job.SetVideoBitRate(0);
    ASSERT_EQ(StartJob(job), 0);
    ASSERT_TRUE(WaitFor([&] { return !job.IsTranscoding(); }));
    ASSERT_TRUE(job.IsTranscodingFinished());
    const std::string output = ToUtf8(job.GetOutputFile());
    const std::string reference = dir.path() + "/q4.mpg";
    int status = -1;
    // The reference is made from the same recording in the same container, so overhead weighs on
    // both files alike and VideoRate takes the sound off each.
    RunCommand("ffmpeg -hide_banner -nostdin -v error -y -i " + Quoted(input) +
                   " -c:v mpeg2video -q:v 4 -c:a copy -f mpeg " + Quoted(reference) + " 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    const double ours = VideoRate(Probe(output));
    const double theirs = VideoRate(Probe(reference));
    // A reference without a rate would shrink the tolerance below to nothing and compare with 0.
    ASSERT_GT(theirs, 0);
    EXPECT_NEAR(ours, theirs, theirs * 0.2);
}
