// The job, its list and the offered formats: output naming, the start record's rates, the
// archive, and removing a job whose engine runs.
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <fstream>

#include "MemFile.h"
#include "TranscoderTestSupport.h"

// GetDefaultStreamInfos must fill the array with exactly these four formats in this order, since
// the rows are matched by index.
TEST(TranscodeFormats, OfferedFormatsAndTheirTypes)
{
    CStreamInfoArray infos;
    // An entry left from before shows whether the call clears the array: if it only appended, the
    // count below would be 5 instead of 4.
    infos.Add(CStreamInfo(u"stale", u"x", 1, 1, 1));
    CStreamInfoArray::GetDefaultStreamInfos(infos);
    struct Row {
        const char16_t* ext;
        UINT system, video, audio;
        bool keepsAudioRate;
    } rows[] = {
        {u"mpg", UMC::MPEG2_PROGRAMM_STREAM, UMC::MPEG2_VIDEO, UMC::MPEG1_AUDIO_LAYER2, true},
        {u"ts", UMC::MPEG2_TRANSPORT_STREAM, UMC::MPEG2_VIDEO, UMC::MPEG1_AUDIO_LAYER2, true},
        {u"mp4", UMC::MP4_ATOM_STREAM, UMC::H264_VIDEO, UMC::AAC_AUDIO, false},
        {u"mp3", UMC::MPEG1_PURE_AUDIO_STREAM, UMC::UNDEF_VIDEO, UMC::MPEG1_AUDIO_LAYER3, false},
    };
    // An assertion that ends the test, because the loop indexes infos by the row number.
    ASSERT_EQ(infos.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(infos[i].GetFileExt(), rows[i].ext);
        EXPECT_FALSE(infos[i].GetStreamTitle().IsEmpty());
        EXPECT_EQ(infos[i].GetSystemStreamType(), rows[i].system);
        EXPECT_EQ(infos[i].GetVideoStreamType(), rows[i].video);
        EXPECT_EQ(infos[i].GetAudioStreamType(), rows[i].audio);
        // The constant is a mask of several bits, so a container counts as keeping the audio rate
        // as soon as it shares one bit with it. Comparing for equality would be a different test.
        EXPECT_EQ((infos[i].GetSystemStreamType() & UMC::SYSTEM_KEEPS_AUDIO_RATE) != 0, rows[i].keepsAudioRate);
    }
    // the numbers the panel's audio choice stores
    EXPECT_EQ(UMC::MPEG1_AUDIO_LAYER3, 320u);
    EXPECT_EQ(UMC::AC3_AUDIO, 4u);
    EXPECT_EQ(UMC::AAC_AUDIO, 2048u);
    EXPECT_EQ(UMC::UNDEF_AUDIO, 0u);
    EXPECT_EQ(UMC::SYSTEM_KEEPS_AUDIO_RATE, 0x1280u);
}

// BuildOutputfile swaps the extension and, while the name is taken on disk, tries " (1)", " (2)"
// and so on. The files written first therefore decide the expected names.
TEST(TranscoderJob, OutputIsNeverTheInputNorAnExistingFile)
{
    TempDir dir;
    const std::string d = dir.path();
    WriteFile(d + "/rec.ts", "input");
    WriteFile(d + "/rec.mp4", "user's file");
    // With rec.mp4 and rec (1).mp4 both present, the MP4 row has to count on to rec (2).mp4.
    WriteFile(d + "/rec (1).mp4", "user's file");
    WriteFile(d + "/movie.v2.ts", "input");
    // The dot sits in the directory and not in the file name. A search for the last dot of the
    // whole path would turn /dir.d/noext into /dir.mp4.
    std::filesystem::create_directory(d + "/dir.d");
    WriteFile(d + "/dir.d/noext", "input");

    struct Row {
        std::string input;
        UINT system;
        std::string expected;
    } rows[] = {
        {"/rec.ts", UMC::MPEG2_PROGRAMM_STREAM, "/rec.mpg"},      // another container
        {"/rec.ts", UMC::MPEG2_TRANSPORT_STREAM, "/rec (1).ts"},  // same container: never the input
        {"/rec.ts", UMC::MP4_ATOM_STREAM, "/rec (2).mp4"},        // taken names are skipped
        {"/movie.v2.ts", UMC::MPEG1_PURE_AUDIO_STREAM, "/movie.v2.mp3"},
        {"/dir.d/noext", UMC::MP4_ATOM_STREAM, "/dir.d/noext.mp4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        CString out(u"stale");
        CTranscoderJob::BuildOutputfile(OfferedFormat(row.system), Wide(d + row.input), out);
        EXPECT_EQ(ToUtf8(out), d + row.expected);
    }
    CString out(u"stale");
    // An empty input has to clear the old text in out, so a caller can't mistake a stale path for
    // a result.
    CTranscoderJob::BuildOutputfile(OfferedFormat(UMC::MP4_ATOM_STREAM), CString(), out);
    EXPECT_TRUE(out.IsEmpty());
    // the files that were there are untouched
    EXPECT_EQ(ReadFile(d + "/rec.mp4"), "user's file");
}

// The expected rate is rate × quality / 100. For 3000000000 at 80 the product is 240000000000, far
// above the 32-bit limit of 4294967295, yet the result 2400000000 fits again; the product
// therefore needs a wider type.
TEST(TranscoderJob, StartRecordScalesRatesWithoutOverflow)
{
    struct Row {
        UINT system;
        UINT video, audio;
        int quality;
        UINT expVideo, expAudio;
    } rows[] = {
        // half the video rate; the audio rate stays whole in broadcast containers only
        {UMC::MP4_ATOM_STREAM, 4000000, 128000, 50, 2000000, 64000},
        {UMC::MPEG2_PROGRAMM_STREAM, 4000000, 192000, 50, 2000000, 192000},
        {UMC::MPEG2_TRANSPORT_STREAM, 4000000, 192000, 50, 2000000, 192000},
        {UMC::MPEG1_PURE_AUDIO_STREAM, 0, 192000, 50, 0, 96000},
        // rate × quality passes 32 bits on the way
        {UMC::MP4_ATOM_STREAM, 3000000000u, 3000000000u, 80, 2400000000u, 2400000000u},
        {UMC::MP4_ATOM_STREAM, UINT_MAX, UINT_MAX, 100, UINT_MAX, UINT_MAX},
        // an unknown source rate stays unknown: the encoder chooses
        {UMC::MP4_ATOM_STREAM, 0, 0, 20, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.system << " " << row.video << " " << row.quality);
        CTranscoderJob job;
        // Assigning a format to a job sets its stream types and leaves the rest to the setters
        // below.
        job = OfferedFormat(row.system);
        job.SetInputFile(u"/in.ts");
        // GetOutputFile hands out a reference, so the path is written straight into the job.
        job.GetOutputFile() = u"/out.x";
        job.SetVideoBitRate(row.video);
        job.SetAudioBitRate(row.audio);
        job.SetQuality(row.quality);
        job.SetFrameRate(25);
        job.SetPrior(2);
        TranscoderParams p;
        job.GetTranscoderParams(p);
        EXPECT_EQ(p.nVideoBitRate, row.expVideo);
        EXPECT_EQ(p.nAudioBitRate, row.expAudio);
        EXPECT_EQ(p.nSystemStreamType, row.system);
        EXPECT_EQ(p.nAudioStreamType, job.GetAudioStreamType());
        EXPECT_EQ(p.nVideoStreamType, job.GetVideoStreamType());
        EXPECT_EQ(p.strInputFile, u"/in.ts");
        EXPECT_EQ(p.strOutputFile, u"/out.x");
        EXPECT_EQ(p.dFrameRate, 25);
        EXPECT_EQ(p.nPriority, 2);
    }
}

// Two assignments behave differently: from a format the job keeps its ID and input file, while
// from another job it takes over the ID as well.
TEST(TranscoderJob, CopiesAndAssignments)
{
    CTranscoderJob a, b;
    EXPECT_NE(a.GetID(), b.GetID());
    EXPECT_FALSE(a.GetID().IsEmpty());
    a = OfferedFormat(UMC::MP4_ATOM_STREAM);
    a.SetInputFile(u"/x.ts");
    a.SetQuality(60);
    const CString id = a.GetID();
    a = OfferedFormat(UMC::MPEG2_TRANSPORT_STREAM);  // the format only
    EXPECT_EQ(a.GetID(), id);
    EXPECT_EQ(a.GetInputFile(), u"/x.ts");
    EXPECT_EQ(a.GetFileExt(), u"ts");
    // A copy carries the same ID, so an ID alone doesn't tell a job from its copy.
    CTranscoderJob c(a);
    EXPECT_EQ(c.GetID(), id);
    EXPECT_EQ(c.GetQuality(), 60);
    b = a;
    EXPECT_EQ(b.GetID(), id);
    EXPECT_EQ(b.GetStreamTitle(), a.GetStreamTitle());
    EXPECT_FALSE(b.IsTranscoding());
    EXPECT_FALSE(b.IsTranscodingFinished());
    EXPECT_EQ(b.GetProgress(), 0);
}

namespace {

// Builds a heap job whose values depend on n, so that swapped fields or mixed-up jobs show in a
// comparison. For n = 1 that is MP4 with AC3, frame rate 26, quality 21 and priority 1. The tests
// pass the pointer to Add and don't delete it themselves.
CTranscoderJob* MakeJob(int n)
{
    auto* job = new CTranscoderJob;
    *job = OfferedFormat(n % 2 ? UMC::MP4_ATOM_STREAM : UMC::MPEG2_PROGRAMM_STREAM);
    // Neither value is the audio type the format itself offers, so a loaded job matches only if
    // its own type was archived.
    job->SetAudioStreamType(n % 3 ? UMC::AC3_AUDIO : UMC::UNDEF_AUDIO);
    // The escaped bytes are "ä" in UTF-8, which puts a non-ASCII path through the archive. The dot
    // also ends the hex escape; a hex digit in its place would be read as part of it.
    job->SetInputFile(Wide("/rec/Tagesschau " + std::to_string(n) + " \xC3\xA4.ts"));
    // Needs the input file set first, as the output name is derived from it.
    CTranscoderJob::BuildOutputfile(*job, job->GetInputFile(), job->GetOutputFile());
    job->SetFrameRate(25.0 + n);
    job->SetVideoBitRate(4000000u + n);
    job->SetAudioBitRate(192000u + n);
    job->SetQuality(20 + n);
    job->SetPrior(n % 3);
    return job;
}

// Compares the fields that must survive the archive. The frame rates can be compared exactly
// because 25, 26 and 27 have exact binary values.
void ExpectSameJob(const CTranscoderJob& a, const CTranscoderJob& b)
{
    EXPECT_EQ(a.GetID(), b.GetID());
    EXPECT_EQ(a.GetStreamTitle(), b.GetStreamTitle());
    EXPECT_EQ(a.GetFileExt(), b.GetFileExt());
    EXPECT_EQ(a.GetParamFileName(), b.GetParamFileName());
    EXPECT_EQ(a.GetSystemStreamType(), b.GetSystemStreamType());
    EXPECT_EQ(a.GetVideoStreamType(), b.GetVideoStreamType());
    EXPECT_EQ(a.GetAudioStreamType(), b.GetAudioStreamType());
    EXPECT_EQ(a.GetInputFile(), b.GetInputFile());
    EXPECT_EQ(a.GetOutputFile(), b.GetOutputFile());
    EXPECT_EQ(a.GetFrameRate(), b.GetFrameRate());
    EXPECT_EQ(a.GetVideoBitRate(), b.GetVideoBitRate());
    EXPECT_EQ(a.GetAudioBitRate(), b.GetAudioBitRate());
    EXPECT_EQ(a.GetQuality(), b.GetQuality());
    EXPECT_EQ(a.GetPrior(), b.GetPrior());
}

std::vector<BYTE> Store(CTranscoderJobArray& jobs)
{
    CMemFile f;
    {
        // The inner block matters: the archive buffers its output and flushes it when destroyed,
        // so reading the file before that could miss bytes.
        CArchive ar(&f, CArchive::store);
        jobs.Serialize(ar);
    }
    std::vector<BYTE> bytes(static_cast<size_t>(f.GetLength()));
    // Writing left the position at the end, where Read would return nothing.
    f.SeekToBegin();
    f.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

}  // namespace

TEST(TranscoderJobArray, ArchiveRoundTripAndFind)
{
    CTranscoderJobArray jobs;
    for (int n = 0; n < 3; ++n) jobs.Add(MakeJob(n));
    std::vector<BYTE> bytes = Store(jobs);

    CTranscoderJobArray loaded;
    // The file works on the vector's own memory, so bytes must outlive it and keep its size.
    CMemFile f(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&f, CArchive::load);
    loaded.Serialize(ar);
    ASSERT_EQ(loaded.GetCount(), 3);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        ExpectSameJob(*jobs.GetAt(n), *loaded.GetAt(n));
        EXPECT_FALSE(loaded.GetAt(n)->IsTranscoding());
        // Compares pointers: the lookup returns the loaded array's own object, not an equal job
        // from the other array.
        EXPECT_EQ(loaded.FindJobByID(jobs.GetAt(n)->GetID()), loaded.GetAt(n));
    }
    EXPECT_EQ(loaded.FindJobByID(u"no such job"), nullptr);
    EXPECT_EQ(loaded.FindJobByID(nullptr), nullptr);
    CTranscoderJob stranger;
    EXPECT_FALSE(loaded.Remove(&stranger));
    EXPECT_TRUE(loaded.Remove(loaded.GetAt(1)));
    ASSERT_EQ(loaded.GetCount(), 2);
    // Removing index 1 closes the gap, so the former third job moves there; jobs still holds all
    // three.
    EXPECT_EQ(loaded.GetAt(1)->GetID(), jobs.GetAt(2)->GetID());
}

TEST(TranscoderJobArray, DamagedArchiveKeepsTheJobsBeforeTheDamage)
{
    CTranscoderJobArray jobs;
    for (int n = 0; n < 3; ++n) jobs.Add(MakeJob(n));
    const std::vector<BYTE> whole = Store(jobs);
    CTranscoderJobArray one;
    one.Add(MakeJob(0));
    // The length of a one-job archive serves as the offset of the second job in the three-job one.
    // This holds as long as nothing follows the last job and the two first jobs, whose IDs differ,
    // take equal space.
    const size_t firstJobEnd = Store(one).size();

    // cut inside the second job, and a wrong schema word where the second job starts
    std::vector<BYTE> cut(whole.begin(), whole.begin() + static_cast<long>(firstJobEnd + 10));
    std::vector<BYTE> badSchema = whole;
    // Only one byte changes and the length stays whole, so loading must fail on the value and not
    // by running out of data.
    badSchema[firstJobEnd] = 0x7F;
    for (auto* bytes : {&cut, &badSchema}) {
        CTranscoderJobArray loaded;
        CMemFile f(bytes->data(), static_cast<UINT>(bytes->size()));
        CArchive ar(&f, CArchive::load);
        bool thrown = false;
        try {
            loaded.Serialize(ar);
        } catch (CArchiveException* e) {
            // MFC exceptions are thrown as pointers and freed through Delete.
            e->Delete();
            thrown = true;
        }
        EXPECT_TRUE(thrown);
        // The exception reaches the caller, yet the job read before it stays in the array.
        ASSERT_EQ(loaded.GetCount(), 1);
        ExpectSameJob(*jobs.GetAt(0), *loaded.GetAt(0));
    }
}
