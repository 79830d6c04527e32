// Stream PIDs: kinds by name under German and English UI, look-ups, the grab-set builders, the
// hex list, archives (also damaged ones) and the dumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveTestUtil.h"
#include "PIDArray.h"
#include "Resources.h"
#include "Trace.h"

namespace {

// Windows language identifiers: 1031 is 0x0407, German (Germany), and 1033 is 0x0409, English
// (United States).
constexpr LANGID kGerman = 1031;
constexpr LANGID kEnglish = 1033;

// Holds the UI language for one scope. The destructor resets it to 0 even when a failed ASSERT
// leaves the test early. It does not put back the language set before, so a guard nested in
// another would leave 0 behind, not the outer language. Copying is deleted because a copy's
// destructor would reset the language while the first guard is still in use.
class UILanguage {
public:
    explicit UILanguage(LANGID lang) { SetUILanguageForTesting(lang); }
    ~UILanguage() { SetUILanguageForTesting(0); }
    UILanguage(const UILanguage&) = delete;
    UILanguage& operator=(const UILanguage&) = delete;
};

// One list entry in table form. The order here is AC3 flag, then index, whereas the CPID
// constructor takes the index first and the flag last. Fill swaps the two, so {u"257", u"Dolby
// Digital", 1, 1} and a direct CPID call must be read differently.
struct Entry {
    const char16_t* pid;
    const char16_t* name;
    int ac3;
    int index;
};

// Adds to what the list already holds. The tests delete none of these entries themselves; they
// leave them to the list.
void Fill(CPIDArray& list, std::initializer_list<Entry> entries)
{
    for (const Entry& e : entries) list.Add(new CPID(e.pid, e.name, e.index, e.ac3));
}

// The PID texts in list order, comma-separated.
std::string Pids(const CPIDArray& list)
{
    std::string out;
    for (int i = 0; i < list.GetSize(); ++i) {
        // The comma depends on the text so far, not on the position, so a leading entry with an
        // empty PID would leave no trace in the result.
        if (!out.empty()) out += ',';
        out += list.GetAt(i) ? ToUtf8(CString(list.GetAt(i)->GetPID())) : "NULL";
    }
    return out;
}

// Joins name, PID, AC3 flag and index with bars, so that one comparison covers the four fields. An
// AC3 track "Deutsch" with PID 110 and index 2 reads "Deutsch|110|1|2".
std::string Describe(const CPID& p)
{
    std::ostringstream s;
    s << ToUtf8(CString(p.GetName())) << '|' << ToUtf8(CString(p.GetPID())) << '|' << p.IsAC3() << '|' << p.GetIndex();
    return s.str();
}

// Gives one string per entry, so that a failed comparison shows which entry differs. A null entry
// becomes "NULL" instead of being dereferenced.
std::vector<std::string> Describe(const CPIDArray& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(list.GetAt(i) ? Describe(*list.GetAt(i)) : "NULL");
    return out;
}

template <typename F> Bytes Store(F&& f) { return StoreBytes(std::forward<F>(f)); }

// Loads from the bytes; the archive exception's cause, or -1 when none was raised.
template <typename F> int Load(const Bytes& bytes, F&& f)
{
    // The exception becomes a return value, and the lambda works on objects of the caller, so a
    // test can still look at what was loaded before the failure.
    return ArchiveCause([&] { LoadBytes(bytes, f); });
}

// Collects the trace lines written while it lives.
class TraceCapture {
public:
    // Sends the trace into a fresh folder. XDG_STATE_HOME has to be set before the trace is
    // opened, so that the log goes there and not into the user's own state folder; the path is
    // then asked for instead of being put together here. mkdtemp overwrites the X characters,
    // hence the writable array.
    explicit TraceCapture(DWORD mask)
    {
        char pattern[] = "/tmp/pidtrace.XXXXXX";
        if (mkdtemp(pattern)) m_dir = pattern;
        // Value and flag are kept apart because a variable set to an empty text must later be
        // restored as such, while one that was not set must be removed again.
        if (const char* old = std::getenv("XDG_STATE_HOME")) m_oldState = old, m_hadState = true;
        setenv("XDG_STATE_HOME", m_dir.c_str(), 1);
        KernwerkInitTrace(mask, u"pid.log");
        m_path = KernwerkGetLogFilePath();
    }
    // The log is closed before its folder is deleted. The error_code form of remove_all reports a
    // failure without throwing, which a destructor must not do.
    ~TraceCapture()
    {
        Stop();
        if (m_hadState) setenv("XDG_STATE_HOME", m_oldState.c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // The lines written, each without its time stamp and thread id.
    std::string Text()
    {
        // Closing first makes sure that the lines are in the file before it is read. It also ends
        // the capture: what is traced after this call is not collected, so tests call it once
        // their work is done.
        Stop();
        std::ifstream in(m_path, std::ios::binary);
        std::string out, line;
        while (std::getline(in, line)) {
            // Cuts after the first "] ", which leaves the level tag and the message, as in "T02
            // Dumping PIDs:". A line without that mark is kept whole, and a second "] " inside the
            // message survives.
            const size_t head = line.find("] ");
            out += (head == std::string::npos ? line : line.substr(head + 2)) + "\n";
        }
        return out;
    }

private:
    // Runs twice when a test calls Text(): once there and once in the destructor. Setting the
    // level to 0 keeps the tests that follow from tracing with this mask.
    void Stop()
    {
        KernwerkCloseTrace();
        KernwerkSetTraceLevel(0);
    }
    std::string m_dir, m_path, m_oldState;
    bool m_hadState = false;
};

}  // namespace

// Leading zeros go, so "00110" becomes "110", and "0" loses its one digit and ends up empty, which
// counts as invalid. The entry built with PID 0 and a null name is called "Video", while the
// default constructor leaves the name empty and sets the index to -1.
TEST(PID, ConstructorTrimsLeadingZerosAndNamesVideo)
{
    CPID p(u"00110", u"Deutsch", 2, TRUE);
    EXPECT_EQ(Describe(p), "Deutsch|110|1|2");
    CPID zero(u"0", nullptr, 0, FALSE);
    EXPECT_EQ(Describe(zero), "Video||0|0");
    EXPECT_TRUE(zero.IsInvalid());
    EXPECT_TRUE(zero.IsVideo());
    EXPECT_EQ(Describe(CPID()), "||0|-1");

    CPID copy(p);
    EXPECT_EQ(Describe(copy), Describe(p));
    // Assigning an entry to itself must leave its four fields as they were; an operator that
    // emptied the target first would lose them.
    copy = copy;
    EXPECT_EQ(Describe(copy), Describe(p));
    CPID assigned;
    assigned = p;
    EXPECT_EQ(Describe(assigned), Describe(p));
}

// The rows show two ways of matching. PCR, PMT and VTXT must be the whole name but in any case, so
// "pcr" counts and "pmt2" does not. "Video" and "HD" may be part of the name but must match in
// case, so "Video HD" is both, while "video" and "hd" are neither. The loop expects the same
// answers under both languages.
TEST(PID, KindsByName)
{
    for (LANGID lang : {kGerman, kEnglish}) {
        UILanguage ui(lang);
        EXPECT_TRUE(CPID::IsPCR(u"pcr"));
        EXPECT_TRUE(CPID::IsPMT(u"PMT"));
        EXPECT_TRUE(CPID::IsVTXT(u"vtxt"));
        EXPECT_FALSE(CPID::IsPMT(u"pmt2"));
        EXPECT_TRUE(CPID::IsVideo(u"Video HD"));
        EXPECT_FALSE(CPID::IsVideo(u"video"));
        EXPECT_TRUE(CPID::IsHD(u"Video HD"));
        EXPECT_FALSE(CPID::IsHD(u"hd"));
        // Audio is told by exclusion here: "Video" and "Pcr" are refused, and a plain language
        // name passes.
        EXPECT_FALSE(CPID::IsAudio(u"Video"));
        EXPECT_FALSE(CPID::IsAudio(u"Pcr"));
        EXPECT_TRUE(CPID::IsAudio(u"Deutsch"));
        EXPECT_TRUE(CPID::IsDD2(u"DD 2.0 Deutsch"));
        EXPECT_TRUE(CPID::IsOriginal(u"Tonoption2"));
        EXPECT_TRUE(CPID::IsPAT(0));
        EXPECT_FALSE(CPID::IsPAT(1));
        // Either sign is enough for digital: "Dolby" in the name without the flag, or the flag on
        // a name that says nothing. "Ton" without the flag has neither.
        EXPECT_TRUE(CPID(u"1", u"Dolby", 0, FALSE).IsDigital(0));
        EXPECT_TRUE(CPID(u"1", u"Ton", 0, TRUE).IsDigital(0));
        EXPECT_FALSE(CPID(u"1", u"Ton", 0, FALSE).IsDigital(1));
    }
}

// Checks that the same name can be judged differently by UI language. "Deutsch" is stereo under
// German and not under English, "Englisch" the other way round, and "ATSC" is AC3 under English
// alone. "Dolby Digital english" is AC3 under German only with the force flag, but under English
// without it too.
TEST(PID, AudioTestsDependOnTheUILanguage)
{
    struct Row {
        const char16_t* name;
        LANGID lang;
        int ac3;        // IsAC3 with force flag 0
        int ac3Forced;  // with force flag 1
        // Not the opposite of AC3: "Dolby Stereo" under English is both, and "Mono" under German
        // is neither.
        int stereo;
    };
    const Row rows[] = {
        {u"Dolby Digital 2.0", kGerman, 0, 0, 0},  {u"Dolby Digital 2.0", kEnglish, 0, 0, 0},
        {u"Mono", kGerman, 0, 0, 0},               {u"Stereo Mono", kEnglish, 0, 0, 0},
        {u"DD2 Deutsch", kGerman, 0, 0, 1},        {u"Dolby Digital english", kGerman, 0, 1, 0},
        {u"Dolby Digital english", kEnglish, 1, 1, 0}, {u"Dolby Digital", kGerman, 1, 1, 0},
        {u"Dolby Digital Deutsch", kGerman, 1, 1, 0},  {u"Audio description AC3", kGerman, 1, 1, 0},
        {u"ATSC", kGerman, 0, 0, 0},               {u"ATSC", kEnglish, 1, 1, 0},
        {u"eng ac3", kGerman, 0, 0, 0},            {u"eng ac3", kEnglish, 1, 1, 0},
        {u"A/52", kEnglish, 1, 1, 0},              {u"Englisch", kGerman, 0, 0, 0},
        {u"Englisch", kEnglish, 0, 0, 1},          {u"Deutsch", kGerman, 0, 0, 1},
        {u"Deutsch", kEnglish, 0, 0, 0},           {u"audio DESCRIPTION", kGerman, 0, 0, 1},
        {u"Audio Description", kEnglish, 0, 0, 0}, {u"Tonoption 1", kGerman, 0, 0, 1},
        {u"Stereo", kGerman, 0, 0, 1},             {u"MPEG", kEnglish, 0, 0, 1},
        {u"Undetermined", kGerman, 0, 0, 1},       {u"Dolby Stereo", kEnglish, 1, 1, 1},
        {u"Digital english", kEnglish, 1, 1, 0},   {u"Ton 1", kGerman, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // The guard lives for one row, so the language is set anew before the names of the next
        // row are judged.
        UILanguage ui(r.lang);
        SCOPED_TRACE(ToUtf8(CString(r.name)) + (r.lang == kGerman ? " (de)" : " (en)"));
        EXPECT_EQ(CPID::IsAC3(r.name, 0), r.ac3);
        EXPECT_EQ(CPID::IsAC3(r.name, 1), r.ac3Forced);
        EXPECT_EQ(CPID::IsStereo(r.name), r.stereo);
        // The member function, called on an entry without the AC3 flag, must agree with the static
        // test on the bare name.
        EXPECT_EQ(CPID(u"1", r.name, 0, FALSE).IsStereo(), r.stereo);
    }
}

// The finders hand out the list's own entries and not copies, which is why pointers are compared.
// "0256" is found as 256 because the constructor cut the zero. The count of 3 is made up of Video,
// Deutsch and Dolby Digital; PMT, PCR and VTXT are left out.
TEST(PIDArray, FindersRemoversAndCounts)
{
    CPIDArray list;
    Fill(list, {{u"255", u"Video", 0, -1}, {u"0256", u"Deutsch", 0, 0}, {u"100", u"pmt", 0, -1},
                {u"101", u"PCR", 0, -1}, {u"32", u"VTXT", 0, -1}, {u"257", u"Dolby Digital", 1, 1}});
    EXPECT_EQ(list.FindPCR(), list[3]);
    EXPECT_EQ(list.FindPMT(), list[2]);
    EXPECT_EQ(list.FindByID(256), list[1]);
    EXPECT_EQ(list.FindByID(99), nullptr);
    EXPECT_TRUE(list.IsPCR(101));
    EXPECT_FALSE(list.IsPCR(100));
    EXPECT_TRUE(list.IsPMT(100));
    EXPECT_EQ(list.GetAVCount(), 3);
    EXPECT_FALSE(list.IsRadio());
    EXPECT_EQ(list.FindOriginal(), nullptr);
    {
        // Tests on audio names depend on the UI language, so it is pinned for this look-up.
        UILanguage ui(kGerman);
        EXPECT_EQ(list.FindDigitalAudio(), list[5]);
    }

    // The result tells whether something was removed, so the second call for the same kind returns
    // FALSE. The entries move up after each removal, therefore the remaining list is checked by
    // its PIDs and no longer by position.
    EXPECT_TRUE(list.RemovePMT());
    EXPECT_FALSE(list.RemovePMT());
    EXPECT_TRUE(list.RemovePCR());
    EXPECT_TRUE(list.RemoveVTXT());
    EXPECT_TRUE(list.RemoveByPID(255));
    EXPECT_FALSE(list.RemoveByPID(255));
    EXPECT_EQ(Pids(list), "256,257");
    EXPECT_EQ(list.FindPMT(), nullptr);
    EXPECT_FALSE(list.IsPMT(100));

    CPIDArray radio;
    // An empty list is not radio, one audio track with its PMT is, and a second audio track ends
    // that.
    EXPECT_FALSE(radio.IsRadio());
    Fill(radio, {{u"600", u"Deutsch", 0, 0}, {u"601", u"pmt", 0, -1}});
    EXPECT_TRUE(radio.IsRadio());
    radio.Add(new CPID(u"602", u"English", 1, FALSE));
    EXPECT_FALSE(radio.IsRadio());
}

// A copy must hold entries of its own. With shared pointers, deleting or changing an entry through
// one list would reach the other, so the texts have to match while the addresses differ.
TEST(PIDArray, CopiesAreDeep)
{
    CPIDArray list;
    Fill(list, {{u"255", u"Video", 0, -1}, {u"256", u"Deutsch", 0, 0}});
    CPIDArray copy(list);
    ASSERT_EQ(Describe(copy), Describe(list));
    EXPECT_NE(copy[0], list[0]);

    CPIDArray target;
    // The target starts out filled, to show that assignment replaces the old entries and does not
    // append to them.
    Fill(target, {{u"1", u"old", 0, 0}});
    target = list;
    EXPECT_EQ(Describe(target), Describe(list));
    EXPECT_NE(target[1], list[1]);
    // Emptying the target before copying would wipe the source here, as both are the same list.
    target = target;
    EXPECT_EQ(Describe(target), Describe(list));
}

// Both finders run over the same lists. FindStereo passes over tracks flagged AC3 and, where no
// name says stereo, can fall back on the first track. FindHD takes an entry named HD, or else the
// video when the audio tracks beside it are AC3, by flag or by name.
TEST(PIDArray, FindStereoAndFindHD)
{
    UILanguage ui(kGerman);
    TraceCapture trace(CTRACE_LEVEL_ALL);
    struct Row {
        const char* name;
        std::initializer_list<Entry> entries;
        const char* stereo;  // PID of the result, "" for NULL
        const char* hd;
    };
    // In the last row the flagged "Stereo" with PID 2 is passed over for the unflagged one with
    // PID 3, so the flag outweighs the name. That unflagged track also keeps the video from
    // counting as HD. In the first row both tracks are flagged, so there is no stereo result, and
    // the video, PID 1, is the HD one. A lone video gives neither.
    const Row rows[] = {
        {"video and two AC3-flagged tracks", {{u"1", u"Video", 0, -1}, {u"2", u"Ton", 1, 0}, {u"3", u"Ton", 1, 1}}, "", "1"},
        {"video and two tracks that are not stereo",
         {{u"1", u"Video", 0, -1}, {u"2", u"Ton 1", 0, 0}, {u"3", u"Ton 2", 0, 1}}, "2", ""},
        {"single entry", {{u"1", u"Video", 0, -1}}, "", ""},
        {"video, one AC3 track and the PMT",
         {{u"1", u"Video", 0, -1}, {u"2", u"Dolby Digital", 0, 0}, {u"9", u"pmt", 0, -1}}, "2", "1"},
        {"video and Deutsch", {{u"1", u"Video", 0, -1}, {u"2", u"Deutsch", 0, 0}}, "2", ""},
        {"named HD", {{u"1", u"Video", 0, -1}, {u"2", u"Deutsch", 0, 0}, {u"3", u"HD Video", 0, -1}}, "2", "3"},
        {"AC3 first, stereo later", {{u"1", u"Video", 0, -1}, {u"2", u"Stereo", 1, 0}, {u"3", u"Stereo", 0, 1}}, "3", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CPIDArray list;
        Fill(list, r.entries);
        const CPID* pStereo = list.FindStereo();
        const CPID* pHD = list.FindHD();
        // A null result is turned into an empty text, so a miss can stand in the table like any
        // other value.
        EXPECT_EQ(pStereo ? ToUtf8(CString(pStereo->GetPID())) : "", r.stereo);
        EXPECT_EQ(pHD ? ToUtf8(CString(pHD->GetPID())) : "", r.hd);
    }
    // Read once after the loop, since reading stops the trace. The fallback message comes from the
    // row with "Ton 1" and "Ton 2".
    const std::string text = trace.Text();
    EXPECT_NE(text.find("CPIDArray::FindStereo: Can't identify stereo audio channel, take first one :Ton 1..."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CPIDArray::FindHD: HD detected..."), std::string::npos);
}

// PIDs become four lower-case hex digits, and a repeated PID appears once: 255 is both video and
// PCR but gives a single 0x00ff. With the flag 1 the PMT is included, and 100, added third, comes
// out first as 0x0064. With 0 it is left out.
TEST(PIDArray, ToHexString)
{
    CPIDArray list;
    Fill(list, {{u"255", u"Video", 0, -1}, {u"256", u"Deutsch", 0, 0}, {u"100", u"pmt", 0, -1}, {u"255", u"PCR", 0, -1}});
    // The old content shows that the text is replaced and not extended.
    CString text(u"old");
    list.ToHexString(text, 1, u',');
    EXPECT_EQ(ToUtf8(text), "0x0064,0x00ff,0x0100");
    list.ToHexString(text, 0, u' ');
    EXPECT_EQ(ToUtf8(text), "0x00ff 0x0100");
    list.Add(new CPID(u"8191", u"VTXT", 0, -1));
    list.ToHexString(text, 1, u';');
    EXPECT_EQ(ToUtf8(text), "0x0064;0x00ff;0x0100;0x1fff");
    // An empty list must still clear the text, which holds the previous result at this point.
    CPIDArray().ToHexString(text, 1, u',');
    EXPECT_TRUE(text.IsEmpty());
}

// Runs the four builders over small channels. Each row states the output list, the selected track
// and the result. A set can be filled and still return 0: with the PMT asked for but absent, video
// and audio are there, as in "511,512", yet the result is 0.
TEST(PIDArray, GrabSetBuilders)
{
    enum Builder { Original, Stereo, AC3, AllAudio };
    // a TV channel with German, AC3, English, PMT and PCR
    const std::initializer_list<Entry> tv = {{u"255", u"Video", 0, -1},       {u"256", u"Deutsch", 0, 0},
                                             {u"257", u"Dolby Digital", 1, 1}, {u"258", u"English", 0, 2},
                                             {u"100", u"pmt", 0, -1},         {u"101", u"PCR", 0, -1}};
    // AC3 told by name only, no PMT
    const std::initializer_list<Entry> ac3Names = {{u"511", u"Video", 0, -1},
                                                   {u"512", u"Dolby Digital english", 0, 0},
                                                   {u"513", u"Dolby Digital", 0, 1},
                                                   {u"514", u"Stereo", 0, 2}};
    // No video here, so the audio track is entry 0; the first-is-audio flag tells the stereo
    // builder so.
    const std::initializer_list<Entry> radio = {{u"600", u"Deutsch", 0, 0}, {u"601", u"pmt", 0, -1}};
    // "Ton 1" and "Ton 2" match neither the original, the stereo nor the AC3 tests by name, which
    // leads to the fallbacks and the empty results.
    const std::initializer_list<Entry> noStereo = {{u"700", u"Video", 0, -1}, {u"701", u"Ton 1", 0, 0},
                                                   {u"702", u"Ton 2", 0, 1}};
    const std::initializer_list<Entry> allAC3 = {{u"800", u"Video", 0, -1}, {u"801", u"AC3", 1, 0}, {u"802", u"AC3", 1, 1}};
    const std::initializer_list<Entry> single = {{u"900", u"Video", 0, -1}};
    const std::initializer_list<Entry> oneTrack = {{u"1000", u"Video", 0, -1}, {u"1001", u"Deutsch", 0, 0}};

    struct Row {
        const char* name;
        // Copying an initializer_list does not copy its elements. The channel lists above own them
        // and must stay alive as long as the rows are used.
        std::initializer_list<Entry> source;
        Builder builder;
        int flag1;  // add-PMT for Original and AC3; first-is-audio or skip-video for the others
        int flag2;  // add-PMT for Stereo and AllAudio
        LANGID lang;
        const char* output;  // the output list starts out holding the marker 4321
        // Empty when the builder picks no track, because the entry passed in is
        // default-constructed and has no PID.
        const char* selected;
        int result;
    };
    // Failures leave the output in different states. An empty source leaves the marker in place. A
    // single entry also leaves it for AC3 and all audio, but the stereo builder empties the list.
    // When no AC3 track is found, the video 700 stays in the output. All audio keeps the source
    // order and the PCR, and it selects the first track that is not AC3, 514 in ac3Names; if there
    // is none, it takes the first audio track, 801 in allAC3.
    const Row rows[] = {
        {"original with PMT", tv, Original, 1, 0, kGerman, "255,258,100", "258", 1},
        {"original without PMT", tv, Original, 0, 0, kEnglish, "255,258", "258", 1},
        {"original, none there", noStereo, Original, 0, 0, kGerman, "", "", 0},
        {"original, PMT missing", ac3Names, Original, 1, 0, kGerman, "511,512", "512", 0},
        {"original, empty source", {}, Original, 1, 0, kGerman, "4321", "", 0},
        {"stereo is the German track", tv, Stereo, 0, 1, kGerman, "255,256,100", "256", 1},
        {"stereo is the English track", tv, Stereo, 0, 1, kEnglish, "255,258,100", "258", 1},
        {"stereo without PMT", tv, Stereo, 0, 0, kGerman, "255,256", "256", 1},
        {"stereo, PMT missing", oneTrack, Stereo, 0, 1, kGerman, "1000,1001", "1001", 0},
        {"radio with PMT", radio, Stereo, 1, 1, kEnglish, "600,601", "600", 1},
        {"radio without PMT", radio, Stereo, 1, 0, kGerman, "600", "600", 1},
        {"radio, PMT missing", single, Stereo, 1, 1, kGerman, "900", "900", 0},
        {"stereo guessed as entry 1", noStereo, Stereo, 0, 0, kEnglish, "700,701", "701", 1},
        {"stereo, all AC3", allAC3, Stereo, 0, 0, kGerman, "", "", 0},
        {"stereo, single entry", single, Stereo, 0, 0, kGerman, "", "", 0},
        {"stereo, empty source", {}, Stereo, 0, 0, kGerman, "4321", "", 0},
        {"AC3 flagged", tv, AC3, 1, 0, kGerman, "255,257,100", "257", 1},
        {"AC3 by name, German skips the English one", ac3Names, AC3, 0, 0, kGerman, "511,513", "513", 1},
        {"AC3 by name, English takes the first", ac3Names, AC3, 0, 0, kEnglish, "511,512", "512", 1},
        {"AC3, PMT missing", ac3Names, AC3, 1, 0, kEnglish, "511,512", "512", 0},
        {"AC3, none there", noStereo, AC3, 0, 0, kGerman, "700", "", 0},
        {"AC3, single entry", single, AC3, 0, 0, kGerman, "4321", "", 0},
        {"all audio without video, with PMT", tv, AllAudio, 1, 1, kGerman, "256,257,258,100,101", "256", 1},
        {"all audio with video, without PMT", tv, AllAudio, 0, 0, kEnglish, "255,256,257,258,101", "256", 1},
        {"all audio, plain track after AC3 ones", ac3Names, AllAudio, 1, 0, kGerman, "512,513,514", "514", 1},
        {"all audio, English UI the same", ac3Names, AllAudio, 1, 0, kEnglish, "512,513,514", "514", 1},
        {"all audio, only AC3 takes the first", allAC3, AllAudio, 1, 0, kGerman, "801,802", "801", 1},
        {"all audio, one track without video", oneTrack, AllAudio, 1, 0, kGerman, "1001", "1001", 1},
        {"all audio, one track short of PMT", oneTrack, AllAudio, 0, 1, kGerman, "1000,1001", "1001", 0},
        {"all audio, single entry", single, AllAudio, 0, 0, kGerman, "4321", "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        UILanguage ui(r.lang);
        CPIDArray source;
        Fill(source, r.source);
        // Taken before the builder runs, to prove afterwards that the source list was not changed.
        const std::vector<std::string> before = Describe(source);
        CPIDArray output;
        // Tells an output the builder emptied from one it did not touch: "" against "4321".
        output.Add(new CPID(u"4321", u"Marker", 0, 0));
        CPID selected;
        BOOL result = FALSE;
        // Original and AC3 take a single flag, so flag2 of their rows has no effect.
        switch (r.builder) {
        case Original: result = source.BuildGrabArrayOriginal(output, selected, r.flag1); break;
        case Stereo: result = source.BuildGrabArrayStereo(output, selected, r.flag1, r.flag2); break;
        case AC3: result = source.BuildGrabArrayAC3(output, selected, r.flag1); break;
        case AllAudio: result = source.BuildGrabArrayAllAudio(output, selected, r.flag1, r.flag2); break;
        }
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(Pids(output), r.output);
        EXPECT_EQ(ToUtf8(CString(selected.GetPID())), r.selected);
        EXPECT_EQ(Describe(source), before);  // copies only
        // Compares addresses pair by pair. An entry shared by both lists would have two owners.
        for (int i = 0; i < output.GetSize(); ++i) {
            for (int j = 0; j < source.GetSize(); ++j) EXPECT_NE(output[i], source[j]);
        }
    }
}

// The table above compares just the PID of the selected track. Here the target starts with other
// values in all four fields, and name, PID, AC3 flag and index 7 must replace them.
TEST(PIDArray, SelectedTakesTheWholeEntry)
{
    UILanguage ui(kGerman);
    CPIDArray source, output;
    Fill(source, {{u"1", u"Video", 0, -1}, {u"2", u"Dolby Digital", 1, 7}});
    CPID selected(u"9", u"old", 3, FALSE);
    ASSERT_TRUE(source.BuildGrabArrayAC3(output, selected, 0));
    EXPECT_EQ(Describe(selected), "Dolby Digital|2|1|7");
}

// Pins the stored bytes, so that archives written earlier stay readable. The count takes four
// bytes, lowest first. Each string has the framework's Unicode mark FF FE FF, a length byte
// counting characters, and two bytes per character, so "Video" takes 4 + 10. Flag and index take
// four bytes each, and -1 becomes four FF. The single entry and the count make 36 bytes.
TEST(PIDArray, ArchiveForm)
{
    CPIDArray list;
    Fill(list, {{u"255", u"Video", 0, -1}});
    const Bytes bytes = Store([&](CArchive& ar) { list.Serialize(ar); });
    const Bytes expected = {1, 0, 0, 0,                                                          // count
                            0xFF, 0xFE, 0xFF, 5, 'V', 0, 'i', 0, 'd', 0, 'e', 0, 'o', 0,         // name
                            0xFF, 0xFE, 0xFF, 3, '2', 0, '5', 0, '5', 0,                         // PID
                            0, 0, 0, 0,                                                          // AC3
                            0xFF, 0xFF, 0xFF, 0xFF};                                             // index
    EXPECT_EQ(bytes, expected);
}

// Loading appends and does not clear first: the same four entries read twice give 8, with entry 4
// equal to entry 0. The umlaut in "Deutsch ä" checks that text beyond ASCII survives.
TEST(PIDArray, ArchiveRoundTripAppends)
{
    CPIDArray list;
    Fill(list, {{u"255", u"Video", 0, -1}, {u"256", u"Deutsch ä", 0, 0}, {u"257", u"Dolby Digital", 1, 1},
                {u"100", u"pmt", 0, -1}});
    const Bytes bytes = Store([&](CArchive& ar) { list.Serialize(ar); });

    CPIDArray loaded;
    EXPECT_EQ(Load(bytes, [&](CArchive& ar) { loaded.Serialize(ar); }), -1);
    EXPECT_EQ(Describe(loaded), Describe(list));
    EXPECT_EQ(Load(bytes, [&](CArchive& ar) { loaded.Serialize(ar); }), -1);
    ASSERT_EQ(loaded.GetSize(), 8);
    EXPECT_EQ(Describe(*loaded[4]), Describe(*list[0]));

    // as framework objects, with class name and schema
    const Bytes objects = Store([&](CArchive& ar) {
        // The cast to const CObject* selects the framework operator that writes class information
        // before the content. Reading back creates the object from it, in the order of writing.
        ar << static_cast<const CObject*>(&list);
        ar << static_cast<const CObject*>(list[1]);
    });
    CPIDArray* pList = nullptr;
    CPID* pPID = nullptr;
    EXPECT_EQ(Load(objects, [&](CArchive& ar) { ar >> pList >> pPID; }), -1);
    ASSERT_TRUE(pList && pPID);
    EXPECT_EQ(Describe(*pList), Describe(list));
    EXPECT_EQ(Describe(*pPID), Describe(*list[1]));
    EXPECT_TRUE(pPID->IsKindOf(RUNTIME_CLASS(CDragDropObject)));
    EXPECT_STREQ(pList->GetRuntimeClass()->m_pBaseClass->m_lpszClassName, "CObject");
    // Objects created by the archive operator belong to the caller.
    delete pList;
    delete pPID;
}

// Cuts the archive at every length short of the full one. Each time the load must fail with
// endOfFile, keep the entry that was there before, and add just those entries whose bytes were
// complete.
TEST(PIDArray, DamagedArchiveKeepsOnlyWholeEntriesAndFails)
{
    CPIDArray list;
    Fill(list, {{u"255", u"Video", 0, -1}, {u"256", u"Deutsch", 0, 0}, {u"257", u"Dolby Digital", 1, 1}});
    const Bytes bytes = Store([&](CArchive& ar) { list.Serialize(ar); });
    // where each entry's form ends
    std::vector<size_t> ends = {4};
    // Stores each entry alone to learn its size and adds it to the running end. From the 4 bytes
    // of the count this gives 4, 36, 72 and 120; that the last equals the full length proves there
    // is nothing between the entries.
    for (int i = 0; i < list.GetSize(); ++i)
        ends.push_back(ends.back() + Store([&](CArchive& ar) { list[i]->Serialize(ar); }).size());
    ASSERT_EQ(ends.back(), bytes.size());

    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        CPIDArray loaded;
        Fill(loaded, {{u"1", u"kept", 0, 0}});
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Load(cut, [&](CArchive& ar) { loaded.Serialize(ar); }), CArchiveException::endOfFile);
        // Counts the entries that end within the cut. At 71 bytes one entry is whole, at 72 two
        // are, though the load still fails because the count announced three.
        int whole = 0;
        while (whole + 1 < static_cast<int>(ends.size()) && ends[static_cast<size_t>(whole) + 1] <= length) ++whole;
        // Has to be an ASSERT, as the lines below index into the list by this size.
        ASSERT_EQ(loaded.GetSize(), 1 + whole);
        EXPECT_EQ(Describe(*loaded[0]), "kept|1|0|0");
        for (int i = 0; i < whole; ++i) EXPECT_EQ(Describe(*loaded[i + 1]), Describe(*list[i]));
    }

    // a count the data cannot back
    TraceCapture trace(CTRACE_LEVEL_DUMP);
    Bytes inflated(bytes);
    // The count is stored lowest byte first, so E8 03 00 00 reads as 0x03E8, or 1000. The three
    // real entries must be kept before the load fails on the fourth.
    inflated[0] = 0xE8;
    inflated[1] = 0x03;  // 1000 entries announced
    CPIDArray loaded;
    EXPECT_EQ(Load(inflated, [&](CArchive& ar) { loaded.Serialize(ar); }), CArchiveException::endOfFile);
    EXPECT_EQ(Describe(loaded), Describe(list));
    EXPECT_NE(trace.Text().find("CPIDArray::Serialize failed..."), std::string::npos);
}

// A single entry behaves differently from the list: the broken-off archive raises nothing towards
// the caller, hence the -1. The name is read and the old PID "1" stays, while the index ends as 0,
// neither the old 9 nor the stored 4.
TEST(PID, BrokenOffArchiveKeepsTheFieldsRead)
{
    const CPID source(u"256", u"Deutsch", 4, TRUE);
    // Serialize is not const because it also loads; storing merely reads the entry, so the cast is
    // harmless here.
    const Bytes bytes = Store([&](CArchive& ar) { const_cast<CPID&>(source).Serialize(ar); });
    // The cut falls right after the name: 4 bytes of string header and 7 characters of two bytes,
    // 18 in all.
    const Bytes nameOnly(bytes.begin(), bytes.begin() + 4 + 7 * 2);
    CPID loaded(u"1", u"x", 9, FALSE);
    EXPECT_EQ(Load(nameOnly, [&](CArchive& ar) { loaded.Serialize(ar); }), -1);
    EXPECT_EQ(Describe(loaded), "Deutsch|1|0|0");
}

TEST(PIDArray, Dumps)
{
    TraceCapture trace(CTRACE_LEVEL_ALL);
    CPIDArray list;
    Fill(list, {{u"255", u"Video", 0, -1}, {u"256", u"Deutsch", 0, 3}});
    // A null entry must be passed over by the list dump, without a crash and without a line of its
    // own.
    list.Add(nullptr);
    list[1]->Dump();
    list.Dump();
    const std::string text = trace.Text();
    EXPECT_NE(text.find("CPID('Deutsch', Index = 3, PID=256)"), std::string::npos) << text;
    // The single entry traces at T16 and the list at T02, so the mask has to let both through.
    // Matching the four lines as one text also fixes their order and that nothing stands between
    // them.
    EXPECT_NE(text.find("T16 CPID('Deutsch', Index = 3, PID=256)\n"
                        "T02 Dumping PIDs:\n"
                        "T02      PID =255, Title ='Video', Index=-1\n"
                        "T02      PID =256, Title ='Deutsch', Index=3\n"),
              std::string::npos)
        << text;
    // No line may hold the level tag alone.
    EXPECT_EQ(text.find("T02 \n"), std::string::npos);
}
