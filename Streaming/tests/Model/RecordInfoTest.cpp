// Planned recordings and record plans: the versioned archive, periodic expansion, overlaps and
// their correction, removal of elapsed entries and the plan archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveTestUtil.h"
#include "Channel.h"
#include "CoreTools.h"
#include "EPG.h"
#include "RecordInfoArray.h"
#include "Signal.h"
#include "Trace.h"

// Collects the direct accesses to CRecordInfo's own members in one place. It stands outside the
// anonymous namespace, so that a friend declaration in the class can name it; moved inside, it
// would be a different type for such a declaration.
struct RecordInfoTestAccess {
    static int GetDayOfMonth(int year, int month) { return CRecordInfo::GetDayOfMonth(year, month); }
    static int Reserved(const CRecordInfo& r) { return r.m_nReserved; }
    static void SetReserved(CRecordInfo& r, int n) { r.m_nReserved = n; }
    static int DurationStatus(const CRecordInfo& r) { return r.m_Duration.GetStatus(); }
    static int FirstDefinitionStatus(const CRecordInfo& r) { return r.m_FirstDefinition.GetStatus(); }
    static int StartStatus(const CRecordInfo& r) { return r.m_StartTime.GetStatus(); }
};

namespace {

using Access = RecordInfoTestAccess;

// An OLE date counts in days, so one minute is 1/1440 and one second 1/86400. A duration of 90
// minutes is 0.0625, the value the fixtures carry.
constexpr double kMinute = 1.0 / 1440.0;
constexpr double kSecond = 1.0 / 86400.0;

// Turns the spaced hex text of the fixtures into bytes. Characters that are no hex digits are
// dropped first, so blanks may group the items freely: "FFFEFF01 4200" gives the six bytes FF FE
// FF 01 42 00.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    std::string digits;
    // The cast matters where char is signed: passing a negative value other than EOF to isxdigit
    // is undefined.
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    // The condition i + 1 < size leaves out a single digit at the end instead of reading past it;
    // an item with a digit missing therefore shifts the pairs after it without any error here.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The archive exception raised (cause and name), or cause -1.
struct Raised {
    int cause = -1;
    std::string name;
};

// Runs f and turns an archive exception into a value a test can compare. Exceptions of other types
// are not caught and fail the test through the framework. The returned cause stays -1 when f
// returns normally, which the tests use as "no failure".
template <typename F> Raised ArchiveFailure(F&& f)
{
    Raised r;
    try {
        f();
    } catch (CArchiveException* e) {
        r.cause = e->m_cause;
        r.name = ToUtf8(e->m_strFileName);
        // The exception arrives as a pointer and must be released by its own Delete. Cause and
        // name are copied before, since the object may not be touched afterwards.
        e->Delete();
    }
    return r;
}

// Gives a point in time as the plain double that the setters take. Times such as 20:15 are exact
// binary fractions of a day (0.84375 = 27/32), which is why several tests may compare dates with
// EXPECT_EQ.
double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return COleDateTime(y, mo, d, h, mi, s).m_dt; }

// The way back from Date, down to whole seconds. Occurrences found by date arithmetic are compared
// as text, so that a difference in the last bits of the double does not fail a test, and a failure
// shows a readable date.
std::string Text(double date) { return ToUtf8(COleDateTime(date).Format(u"%Y-%m-%d %H:%M:%S")); }

// Accepts the braced form only: 32 hex digits, 4 hyphens and 2 braces make 38 characters. The
// short "{ID}" of the fixtures fails this check, so it tells a generated ID from the archived one.
bool IsGuidText(const CString& s)
{
    GUID g;
    return s.GetLength() == 38 && CCoreTools::StringToGUID(s, g);
}

// Traces of failure and dump level into a log file of its own, read back by Stop.
class TraceLog {
public:
    // Must be constructed inside a running test, because the directory name is taken from the
    // current test's info, which is null elsewhere. Two objects alive at once in one test would
    // share a directory; the loops therefore create one per pass and let it go before the next.
    TraceLog()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process ID and test name together keep test processes that run side by side from writing
        // into the same log.
        m_dir = std::filesystem::temp_directory_path() / ("recinfo-" + std::to_string(getpid()) + "-" + info->name());
        std::filesystem::create_directories(m_dir);
        const char* old = std::getenv("XDG_STATE_HOME");
        m_hadOld = old != nullptr;
        // The text is copied because setenv below may invalidate the pointer that getenv returned.
        // m_hadOld is kept apart from it, so that a variable set to an empty string is restored as
        // set and not removed.
        if (old) m_old = old;
        // Has to come before the trace is opened, so that the log is placed under the directory of
        // this object and not in the user's state directory.
        setenv("XDG_STATE_HOME", m_dir.c_str(), 1);
        EXPECT_TRUE(KernwerkInitTrace(CTRACE_LEVEL_FAILURE | CTRACE_LEVEL_DUMP, u"recinfo.log"));
        // Asked while the trace is open; Stop needs the path after it has closed the log.
        m_path = KernwerkGetLogFilePath();
    }
    // Calls Stop as well, so that a test left early by a fatal assertion still closes the trace
    // and gets its environment back. The directory goes last, once the log has been read.
    ~TraceLog()
    {
        Stop();
        std::filesystem::remove_all(m_dir);
    }
    // Ends tracing and returns the log's text. The first call does the work and keeps the text in
    // m_text; later calls, among them the one from the destructor, return that copy and touch
    // neither trace nor environment again.
    std::string Stop()
    {
        if (!m_stopped) {
            // Set before the work, so that the closing is attempted once only.
            m_stopped = true;
            // Closing comes before reading, so that what the trace still holds back is in the file
            // by then.
            KernwerkCloseTrace();
            KernwerkSetTraceLevel(0);
            if (m_hadOld) setenv("XDG_STATE_HOME", m_old.c_str(), 1);
            else unsetenv("XDG_STATE_HOME");
            std::ifstream in(m_path, std::ios::binary);
            std::ostringstream out;
            out << in.rdbuf();
            m_text = out.str();
        }
        return m_text;
    }

private:
    // The private directory of this object, removed whole by the destructor.
    std::filesystem::path m_dir;
    std::string m_path, m_old, m_text;
    // m_hadOld chooses between setting and unsetting the variable on restore; m_stopped makes Stop
    // repeatable.
    bool m_hadOld = false, m_stopped = false;
};

// The archive items 1 to 29, as written by each version, with these values:
// bouquet "B", channel "C1", name "ARD", EPG "E7", title "News", start 2024-03-04 20:15,
// duration 90 min, audio 1, corrections -5 and 10, block-buster 2, shutdown box 1 and PC 0,
// format 0x20, display mode 1 | period 4 (weekly), first definition 2024-01-01 20:15 |
// days 0x41, run-time values 1, 7, 1, 1, description "D", finished 1, failed 0, satellite "S",
// ID "{ID}", user-defined 1 | standby 0.
const char* const kItems1To15 =
    "FFFEFF01 4200"                         // 1 bouquet
    "FFFEFF02 43003100"                     // 2 channel ID
    "FFFEFF03 41005200 4400"                // 3 channel name
    "FFFEFF02 45003700"                     // 4 EPG ID
    "FFFEFF04 4E006500 77007300"            // 5 title
    "00000000 000000007B25E640"             // 6 start: status, double
    "00000000 000000000000B03F"             // 7 duration
    "01000000 FBFFFFFF 0A000000 02000000"   // 8-11
    "01000000 00000000 20000000 01000000";  // 12-15
// The period as a 32-bit number, low byte first, then the first definition as a 32-bit status and
// a double, the same layout as start and duration above.
const char* const kItems16To17 = "04000000 00000000 000000009B1DE640";
// Strings are stored as FF FE FF, a character count and two bytes per character, low byte first:
// "{ID}" is the count 04 and eight bytes. The tests that cut or empty strings depend on that
// layout.
const char* const kItems18To28 =
    "41000000 01000000 07000000 01000000 01000000"  // 18-22
    "FFFEFF01 4400"                                 // 23 description
    "01000000 00000000"                             // 24-25
    "FFFEFF01 5300"                                 // 26 satellite index
    "FFFEFF04 7B004900 44007D00"                    // 27 ID
    "01000000";                                     // 28
const char* const kItem29 = "00000000";

// Builds one archived entry: the version as a 32-bit number, low byte first, then the groups of
// items that the version carries. Versions 3 to 8 get the same items as version 2, so such a
// fixture can end before the reader does; versions above 10 get the items of version 10.
Bytes Fixture(int version)
{
    std::string hex;
    // Two hex digits for the version, six zeros and the terminator make 9 characters; version 10
    // becomes "0A000000". The format holds as long as the version fits into one byte.
    char v[9];
    snprintf(v, sizeof v, "%02X000000", version);
    hex = v;
    hex += kItems1To15;
    if (version >= 2) hex += kItems16To17;
    if (version >= 9) hex += kItems18To28;
    if (version >= 10) hex += kItem29;
    return FromHex(hex);
}

// Values that no archive above carries, to see which fields a load leaves alone.
void Preset(CRecordInfo& r)
{
    // 0x15 differs from the archived 0x41 and from 0, so the mask found after a load tells whether
    // it was read, cleared or left alone. Monthly and the date in 2020 serve the same purpose for
    // period and first definition.
    r.SetDaysOfWeek(static_cast<CRecordInfo::_daysOfWeek>(0x15));
    r.SetGotoStandyBy(TRUE);
    r.SetWakedUp(TRUE);
    r.SetPeriod(CRecordInfo::periodMonthly);
    r.SetFirstDefinition(Date(2020, 5, 5));
    // The run-time flags are set here so that ExpectRunTimeReset proves a reset by the load and
    // not merely the state of a new object.
    r.SetIsRecording(TRUE);
    r.SetRecordingFinished(TRUE);
    r.SetChannelChanged(TRUE);
}

// The run-time state that a load has to leave behind, whatever the archive or the object held
// before. It is also expected after a load that the plausibility check refused, so the reset must
// not depend on success.
void ExpectRunTimeReset(const CRecordInfo& r)
{
    EXPECT_EQ(Access::Reserved(r), 0);
    EXPECT_FALSE(r.GetChannelChangeSignaled());
    EXPECT_FALSE(r.GetChannelChanged());
    EXPECT_FALSE(r.GetIsRecording());
    EXPECT_FALSE(r.GetResetBouquets());
    EXPECT_FALSE(r.IsRecordingFinished());
    EXPECT_FALSE(r.IsSignaledFailed());
    // The one flag that a load sets instead of clearing: an entry counts as failed until a
    // recording says otherwise. A newly constructed entry differs, its flag is FALSE.
    EXPECT_TRUE(r.IsRecordingFailed());
}

// Makes a complete entry that the plausibility check accepts. The caller gets a raw pointer and
// has to hand it on, to a plan by Add or InsertAt or to a unique_ptr. Two calls with equal
// arguments give equal contents but different IDs, which the duplicate tests rely on.
CRecordInfo* Entry(double start, int minutes, int korrStart = 0, int korrEnd = 0, LPCTSTR epg = u"E")
{
    CRecordInfo* r = new CRecordInfo;
    r->SetBouquetID(u"B");
    r->SetChannelID(u"C");
    r->SetChannelName(u"N");
    r->SetTitle(u"T");
    r->SetEPGID(epg);
    r->SetStartTime(start);
    // Minutes become days here; the corrections below stay whole minutes.
    r->SetDuration(minutes * kMinute);
    r->SetKorrekturStart(korrStart);
    r->SetKorrekturEnd(korrEnd);
    return r;
}

// The starts in plan order, so comparing the result checks number, dates and sorting at once. It
// dereferences each slot and must not be given a plan with null slots.
std::vector<std::string> Starts(CRecordInfoArray& plan)
{
    std::vector<std::string> out;
    for (int i = 0; i < plan.GetSize(); ++i) out.push_back(Text(plan[i]->GetStartTime()));
    return out;
}

}  // namespace

// Loads each version into an entry filled by Preset. A value found afterwards thus comes from the
// archive, from a default the reader supplies or from the object itself, and the row says which of
// the three is due.
TEST(RecordInfo, ArchiveVersionsFillTheFieldsTheyLack)
{
    struct Row {
        int version;
        int period;
        double firstDefinition;
        int daysOfWeek;
        bool idFromArchive;
        BOOL gotoStandby;
    };
    const double start = Date(2024, 3, 4, 20, 15);
    // Version 1 has no period or first definition: it becomes a single recording first defined at
    // its start, and the day mask keeps the preset 0x15. Version 2 brings both but no mask, which
    // becomes 0. Version 9 adds mask and ID; the standby flag keeps its preset TRUE until version
    // 10 archives a 0.
    const Row rows[] = {
        {1, CRecordInfo::periodOnce, start, 0x15, false, TRUE},
        {2, CRecordInfo::periodWeekly, Date(2024, 1, 1, 20, 15), 0, false, TRUE},
        {9, CRecordInfo::periodWeekly, Date(2024, 1, 1, 20, 15), 0x41, true, TRUE},
        {10, CRecordInfo::periodWeekly, Date(2024, 1, 1, 20, 15), 0x41, true, FALSE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        CRecordInfo r;
        Preset(r);
        // Kept because the object already has an ID from its construction. A version without an
        // archived ID must replace it, not keep it.
        const CString oldID = r.GetID();
        LoadBytes(Fixture(row.version), [&](CArchive& ar) { r.Serialize(ar); });

        EXPECT_EQ(r.GetBouquetID(), u"B");
        EXPECT_EQ(r.GetChannelID(), u"C1");
        EXPECT_EQ(r.GetChannelName(), u"ARD");
        EXPECT_EQ(r.GetEPGID(), u"E7");
        EXPECT_EQ(r.GetTitel(), u"News");
        EXPECT_EQ(r.GetStartTime(), start);
        // 90 of 1440 minutes is exactly 1/16 day, so the comparison needs no tolerance.
        EXPECT_EQ(r.GetDuration(), 0.0625);
        EXPECT_EQ(r.GetAudioRecord(), 1);
        EXPECT_EQ(r.GetKorrekturStart(), -5);
        EXPECT_EQ(r.GetKorrekturEnd(), 10);
        EXPECT_EQ(r.GetBlockBuster(), 2);
        EXPECT_EQ(r.GetShutdownBox(), 1);
        EXPECT_EQ(r.GetShutdownPC(), 0);
        // The archived 0x20 has to keep meaning the transport stream format, and the 1 below it
        // radio: the numeric values of both enumerations are part of the file format.
        EXPECT_EQ(r.GetRecordFormat(), REC_OUTSTREAM_TS);
        EXPECT_EQ(r.GetBoxDisplayMode(), DisplayModeRadio);

        EXPECT_EQ(r.GetPeriod(), row.period);
        EXPECT_EQ(r.GetFirstDefinition(), row.firstDefinition);
        EXPECT_EQ(Access::FirstDefinitionStatus(r), COleDateTime::valid);
        EXPECT_EQ(r.GetDaysOfWeek(), row.daysOfWeek);
        if (row.idFromArchive) {
            EXPECT_EQ(r.GetID(), u"{ID}");
        } else {
            // Any well-formed GUID will do here; that it is the same one at each load is checked
            // by OldEntriesGetTheSameIDAtEveryLoad.
            EXPECT_TRUE(IsGuidText(r.GetID())) << ToUtf8(r.GetID());
            EXPECT_NE(r.GetID(), oldID);
        }
        EXPECT_EQ(r.GetDescription(), row.version >= 9 ? u"D" : u"");
        EXPECT_EQ(r.GetSatIdx(), row.version >= 9 ? u"S" : u"");
        EXPECT_EQ(r.IsUserDefined(), row.version >= 9 ? TRUE : FALSE);
        EXPECT_EQ(r.IsGotoStandyBy(), row.gotoStandby);
        EXPECT_TRUE(r.IsWakedUp());  // never archived
        ExpectRunTimeReset(r);
    }
}

// Shows that writing and reading treat the run-time state differently. The writer puts the current
// values into the archive, the reader takes the bytes and then resets the fields, so a program
// started anew never believes that a recording is still running.
TEST(RecordInfo, StoreWritesVersionTenAndReadsBackWithRunTimeReset)
{
    CRecordInfo r;
    LoadBytes(Fixture(10), [&](CArchive& ar) { r.Serialize(ar); });
    // Run-time state is written as it stands but never comes back.
    r.SetChannelChangeSignaled(TRUE);
    // 7 is the value the fixture carries as its second run-time item. The load above has set the
    // field back to 0, so it has to be restored for the bytes to match.
    Access::SetReserved(r, 7);
    r.SetChannelChanged(TRUE);
    r.SetIsRecording(TRUE);
    r.SetRecordingFinished(TRUE);
    r.SetRecordingFailed(FALSE);
    r.SetResetBouquets(TRUE);
    r.SetSignaledFailed(TRUE);
    r.SetWakedUp(TRUE);
    // Equal bytes prove more than the order of items: the reset-bouquets, signalled-failed and
    // waked-up flags set just above leave no trace, so they are not part of the archive.
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { r.Serialize(ar); }), Fixture(10));

    CRecordInfo back;
    // Stores a second time from the same object, which also shows that storing has not changed it.
    LoadBytes(StoreBytes([&](CArchive& ar) { r.Serialize(ar); }), [&](CArchive& ar) { back.Serialize(ar); });
    EXPECT_EQ(back.GetID(), r.GetID());
    EXPECT_EQ(back.GetTitel(), r.GetTitel());
    EXPECT_EQ(back.GetFirstDefinition(), r.GetFirstDefinition());
    EXPECT_EQ(back.GetDaysOfWeek(), r.GetDaysOfWeek());
    EXPECT_FALSE(back.IsWakedUp());
    ExpectRunTimeReset(back);

    // An unknown later version reads as the current one.
    Bytes v11 = Fixture(10);
    // The version is stored low byte first, so changing the first byte turns version 10 into 11
    // and leaves the items as they are.
    v11[0] = 11;
    CRecordInfo later;
    LoadBytes(v11, [&](CArchive& ar) { later.Serialize(ar); });
    EXPECT_EQ(later.GetID(), u"{ID}");
}

TEST(RecordInfo, ShortArchives)
{
    // Byte length of the fixture up to and including an item.
    auto cut = [](int version, size_t bytes) {
        Bytes b = Fixture(version);
        // Shortens the bytes only; the version number in front still promises the items that are
        // now gone.
        b.resize(bytes);
        return b;
    };
    // Four bytes of version, then "B", "C1", "ARD", "E7" and "News" with a 4-byte head and 2 bytes
    // per character (6, 8, 10, 8, 12), two pairs of status and double (12 each) and five 32-bit
    // numbers: 92 bytes in all. A change to a fixture string has to be followed here.
    const size_t afterItem12 = 4 + 6 + 8 + 10 + 8 + 12 + 12 + 12 + 4 * 5;
    // The same sum up to the title, 48 bytes: start and duration are missing, so the reader runs
    // out inside the unguarded part.
    const size_t afterItem5 = 4 + 6 + 8 + 10 + 8 + 12;
    struct Row {
        int version;
        size_t bytes;
        int cause;
        const char* trace;
        int korrekturEnd;  // -1: left as it was
    };
    // An archive that ends after item 12 still loads, one that ends before the start time raises
    // endOfFile. The trace depends on the version too: the guarded end is traced for version 10
    // and not for 9, the raised one for version 3 and not for 10. A null trace means that
    // Serialize must write nothing.
    const Row rows[] = {
        // Items 9 on are read under their own guard.
        {10, afterItem12, -1, "CRecordInfo::Serialize:Serialization reading...", 10},
        {9, afterItem12, -1, nullptr, 10},
        // The leading items are not.
        {3, afterItem5, CArchiveException::endOfFile, "CRecordInfo::Serialize:Serialization Version 3 failed...", -1},
        {10, afterItem5, CArchiveException::endOfFile, nullptr, -1},
        {10, 2, CArchiveException::endOfFile, nullptr, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.version) + "/" + std::to_string(row.bytes));
        Bytes data = cut(row.version, row.bytes);
        TraceLog log;
        CRecordInfo r;
        // The marker -1 differs from the archived 10 and so shows whether the reading got as far
        // as the end correction.
        r.SetKorrekturEnd(-1);
        // The fixture archives this flag as 0. Preset to TRUE, it proves further down that item 13
        // was not reached.
        r.SetShutdownPC(TRUE);
        const Raised raised = ArchiveFailure([&] { LoadBytes(data, [&](CArchive& ar) { r.Serialize(ar); }); });
        // Read before the expectations, since the text is needed in their messages as well.
        const std::string traced = log.Stop();
        EXPECT_EQ(raised.cause, row.cause);
        if (row.trace) EXPECT_NE(traced.find(row.trace), std::string::npos) << traced;
        else EXPECT_EQ(traced.find("CRecordInfo::Serialize"), std::string::npos) << traced;
        EXPECT_EQ(r.GetKorrekturEnd(), row.korrekturEnd);
        // An early end caught by the reader's guard still runs the reset of the run-time state,
        // and the fields beyond the end keep what the object held.
        if (row.cause == -1) {
            EXPECT_EQ(r.GetShutdownBox(), TRUE);  // item 12 read
            EXPECT_EQ(r.GetShutdownPC(), TRUE);   // item 13 missing
            ExpectRunTimeReset(r);
        }
    }
}

// The program's writer never stores an entry without a title (it stands in the channel's name):
// the reader's check is fed such bytes by writing the title "#" and taking it out of the bytes.
Bytes WithoutTitle(Bytes data)
{
    // The stored form of the one-character title "#": head, count 1, and the character in two
    // bytes. The entries fed to it hold no other string "#", so the first hit is the title.
    const Bytes marked = {0xFF, 0xFE, 0xFF, 0x01, '#', 0x00};
    const auto at = std::search(data.begin(), data.end(), marked.begin(), marked.end());
    // Data without the marker comes back unchanged, which the row with a real title uses.
    if (at == data.end()) return data;
    // Kept as an index because the erase below invalidates iterators from its position on.
    const auto pos = at - data.begin();
    // Takes out the count and the character and puts a count of 0 in their place: FF FE FF 01 23
    // 00 becomes FF FE FF 00, a valid empty string, so the items behind it still line up.
    data.erase(data.begin() + pos + 3, data.begin() + pos + 6);
    data.insert(data.begin() + pos + 3, 0x00);
    return data;
}

TEST(RecordInfo, PlausibilityCheckRejectsARealDurationWithoutNames)
{
    struct Row {
        const char16_t* title;
        double duration;
        int status;
        bool rejected;
    };
    // The check needs both conditions, a missing name and a real length. Without a title, 90
    // minutes are refused, but a length of 0 passes, and so do 90 minutes whose status is invalid.
    // With a title the same 90 minutes are accepted.
    const Row rows[] = {
        {u"", 90 * kMinute, COleDateTimeSpan::valid, true},
        {u"", 0.0, COleDateTimeSpan::valid, false},
        {u"", 90 * kMinute, COleDateTimeSpan::invalid, false},
        {u"News", 90 * kMinute, COleDateTimeSpan::valid, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ToUtf8(CString(row.title)) + " " + std::to_string(row.duration));
        CRecordInfo src;
        src.SetChannelID(u"C");
        src.SetChannelName(u"N");
        // An empty title cannot be written directly, as the writer would fill in the channel name;
        // the marker takes its place until WithoutTitle removes it.
        src.SetTitle(*row.title ? row.title : u"#");
        src.SetDuration(row.duration);
        // The duration's status has no effect through SetDuration, which derives it from the
        // value. The interval is therefore taken apart and put together again with the status of
        // the row, keeping start and length.
        COleDateTimeInterval interval = src.GetInterval();
        COleDateTimeSpan span = interval.GetDuration();
        span.SetStatus(static_cast<COleDateTimeSpan::DateTimeSpanStatus>(row.status));
        src.SetInterval(COleDateTimeInterval(interval.GetStart(), span));
        const Bytes data = WithoutTitle(StoreBytes([&](CArchive& ar) { src.Serialize(ar); }));

        TraceLog log;
        CRecordInfo r;
        const Raised raised = ArchiveFailure([&] { LoadBytes(data, [&](CArchive& ar) { r.Serialize(ar); }); });
        const std::string traced = log.Stop();
        if (row.rejected) {
            // The cause bufferFull together with this name marks a refusal by the plausibility
            // check; the plain end of the data is endOfFile. Callers can tell the two apart.
            EXPECT_EQ(raised.cause, CArchiveException::bufferFull);
            EXPECT_EQ(raised.name, "Datastream corrupted...");
            EXPECT_NE(traced.find("CRecordInfo::Serialize: We are serializing Bullshit..."), std::string::npos);
            EXPECT_EQ(r.GetChannelID(), u"C");  // what was read stays
            ExpectRunTimeReset(r);
        } else {
            EXPECT_EQ(raised.cause, -1);
        }
    }
}

// Entries of versions 1 to 9 need no names: older writers stored entries without title or
// channel name, and one such entry must not cost the whole plan. The current version is checked.
Bytes RecordInfoTestNamelessEntry(int version)
{
    Bytes data = Fixture(version);
    // Empties the channel name and then the title in place. "ARD" shrinks from 10 to 4 bytes and
    // "News" from 12 to 4; the channel ID "C1" stays, so the entry can still be named after its
    // channel.
    for (const Bytes& named : {FromHex("FFFEFF03 41005200 4400"), FromHex("FFFEFF04 4E006500 77007300")}) {
        // The result is used without a test for the end, because each fixture version contains
        // both strings. Changing them in the fixture means changing them here.
        const auto at = std::search(data.begin(), data.end(), named.begin(), named.end());
        data.erase(at + 3, at + static_cast<std::ptrdiff_t>(named.size()));
        // The iterator stands before the erased range and so stays valid; its distance from the
        // beginning is still the position of the string's head.
        data.insert(data.begin() + (at - data.begin()) + 3, 0x00);
    }
    return data;
}

// Feeds the same nameless entry under each version from 1 to 11. Versions 1 to 9 load it, 10 and
// the unknown 11 refuse it, so the exemption ends exactly with the version whose writer fills the
// names in.
TEST(RecordInfo, PlausibilityCheckOnlyForTheCurrentAndUnknownVersions)
{
    for (int version = 1; version <= 11; ++version) {
        SCOPED_TRACE(version);
        CRecordInfo r;
        const Raised raised = ArchiveFailure(
            [&] { LoadBytes(RecordInfoTestNamelessEntry(version), [&](CArchive& ar) { r.Serialize(ar); }); });
        EXPECT_EQ(raised.cause, version >= 10 ? CArchiveException::bufferFull : -1);
        // Expected for accepted and refused versions alike: the check runs after the items are
        // read and does not take them back.
        EXPECT_EQ(r.GetChannelID(), u"C1");
        EXPECT_EQ(r.GetTitel(), u"");
        EXPECT_EQ(r.GetDuration(), 90 * kMinute);
        ExpectRunTimeReset(r);
    }
}

// An old entry without even a channel ID but with a length would be stored as an entry the
// checked current version refuses: it is refused at once, so that what loads also loads once saved.
TEST(RecordInfo, AnOldEntryWithoutAChannelIsRefusedAsItsStoredFormWouldBe)
{
    // The stored form of "C1". With the two names already emptied, removing it leaves nothing the
    // writer could use as a name, while the length of 90 minutes stays.
    const Bytes channelID = FromHex("FFFEFF02 43003100");
    for (int version = 1; version <= 10; ++version) {
        SCOPED_TRACE(version);
        Bytes data = RecordInfoTestNamelessEntry(version);
        const auto at = std::search(data.begin(), data.end(), channelID.begin(), channelID.end());
        // Checked before the iterator is used, as erasing from the end position would be
        // undefined.
        ASSERT_NE(at, data.end());
        data.erase(at + 3, at + static_cast<std::ptrdiff_t>(channelID.size()));
        data.insert(data.begin() + (at - data.begin()) + 3, 0x00);

        TraceLog log;
        CRecordInfo r;
        const Raised raised = ArchiveFailure([&] { LoadBytes(data, [&](CArchive& ar) { r.Serialize(ar); }); });
        EXPECT_EQ(raised.cause, CArchiveException::bufferFull);
        EXPECT_NE(log.Stop().find("We are serializing Bullshit..."), std::string::npos);
        EXPECT_EQ(r.GetChannelID(), u"");
    }
    // Every old version of a nameless entry that does load stores bytes that load again.
    for (int version = 1; version <= 9; ++version) {
        SCOPED_TRACE(version);
        CRecordInfo r;
        LoadBytes(RecordInfoTestNamelessEntry(version), [&](CArchive& ar) { r.Serialize(ar); });
        const Bytes stored = StoreBytes([&](CArchive& ar) { r.Serialize(ar); });
        CRecordInfo back;
        EXPECT_EQ(ArchiveFailure([&] { LoadBytes(stored, [&](CArchive& ar) { back.Serialize(ar); }); }).cause, -1);
        // Storing what was read gives the same bytes again. The filling in of names happens once
        // and then settles; otherwise a plan would change with each save.
        EXPECT_EQ(StoreBytes([&](CArchive& ar) { back.Serialize(ar); }), stored);
    }
}

// A version-9 plan with a nameless entry between two others loads whole, and what it stores again
// (the names filled in from the channel) reads back through the checked current version.
TEST(RecordInfoArray, OldPlanWithANamelessEntryLoadsAndReadsBackAfterStore)
{
    // The head of a plan: list version 1, receiver type 2 and 3 entries, each a 32-bit number. The
    // entries follow without any length, so an entry that is not read to its end would put the
    // reader out of step with the next one.
    Bytes plan = FromHex("01000000 02000000 03000000");
    for (const Bytes& entry : {Fixture(9), RecordInfoTestNamelessEntry(9), Fixture(9)})
        plan.insert(plan.end(), entry.begin(), entry.end());
    CRecordInfoArray loaded;
    ASSERT_EQ(ArchiveFailure([&] { LoadBytes(plan, [&](CArchive& ar) { loaded.Serialize(ar); }); }).cause, -1);
    ASSERT_EQ(loaded.GetSize(), 3);
    EXPECT_EQ(loaded[0]->GetTitel(), u"News");
    // In memory the names stay empty after the load; they are filled in only in the stored form,
    // as the second half shows.
    EXPECT_EQ(loaded[1]->GetTitel(), u"");
    EXPECT_EQ(loaded[1]->GetChannelName(), u"");
    EXPECT_EQ(loaded[2]->GetChannelName(), u"ARD");

    const Bytes stored = StoreBytes([&](CArchive& ar) { loaded.Serialize(ar); });
    CRecordInfoArray back;
    ASSERT_EQ(ArchiveFailure([&] { LoadBytes(stored, [&](CArchive& ar) { back.Serialize(ar); }); }).cause, -1);
    ASSERT_EQ(back.GetSize(), 3);
    EXPECT_EQ(back[1]->GetChannelName(), u"C1");
    // The channel name was missing as well, so both fall back to the channel ID.
    EXPECT_EQ(back[1]->GetTitel(), u"C1");
    EXPECT_EQ(back[1]->GetDuration(), 90 * kMinute);
    EXPECT_EQ(back[2]->GetTitel(), u"News");
}

// Every change made through the plan's members sets its change signal (the record manager sleeps
// on it while the plan is empty); reading leaves it alone, and a copy has its own.
TEST(RecordInfoArray, EveryChangeSetsTheChangedSignal)
{
    const double start = Date(2026, 5, 4, 20, 15);
    // Supplies the stored bytes for the load case and is the source of both assignments. It is
    // never changed after this, so its one entry explains the size of 1 at the end.
    CRecordInfoArray one;
    one.Add(Entry(start, 30));
    const Bytes stored = StoreBytes([&](CArchive& ar) { one.Serialize(ar); });
    CRecordInfoArray plan;
    // The signal belongs to the plan and is the same at each call, so a waiting thread may fetch
    // it once and keep it while the plan lives.
    const HSIGNAL changed = plan.GetChangedSignal();
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(plan.GetChangedSignal(), changed);
    // A wait of 0 only polls. A successful poll also consumes the signal: the loop depends on
    // that, since each pass begins by expecting it unset again after the pass before found it set.
    const auto isSet = [&] { return WaitForSingleSignal(changed, 0) == WAIT_OBJECT_0; };
    // The cases run in this order on one plan and build on each other: Add and InsertAt make two
    // entries, the update and the removal need a first one, RemoveAll empties the plan and the
    // last three each leave one entry. Moving a case can break those after it.
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"Add", [&] { plan.Add(Entry(start, 30)); }},
        {"InsertAt", [&] { plan.InsertAt(0, Entry(start + kMinute, 30), 1); }},
        {"UpdateElement",
         [&] {
             // The copy keeps the ID of the entry, by which UpdateElement finds the one to
             // overwrite.
             CRecordInfo copy(*plan[0]);
             copy.SetDuration(kMinute);
             // A fatal assertion returns from the function it stands in; here that is the lambda,
             // which has to return void for it to compile.
             ASSERT_TRUE(plan.UpdateElement(&copy));
         }},
        {"Sort", [&] { plan.Sort(); }},
        {"Remove", [&] { ASSERT_TRUE(plan.Remove(plan[0]->GetID())); }},
        {"RemoveAll", [&] { plan.RemoveAll(); }},
        {"load", [&] { LoadBytes(stored, [&](CArchive& ar) { plan.Serialize(ar); }); }},
        {"copy assign", [&] { plan = one; }},
        {"move assign",
         [&] {
             // Moves from a copy, so that the plan the other cases use keeps its entry.
             CRecordInfoArray other(one);
             plan = std::move(other);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(isSet());
        c.change();
        EXPECT_TRUE(isSet());
    }
    EXPECT_EQ(plan.GetSize(), 1);
    CRecordInfo out;
    // From here on the plan is only read, by position and by search, and then copied. The last
    // expectation covers these together: one of them setting the signal would show there.
    EXPECT_TRUE(plan.GetElementAt(out, 0));
    EXPECT_EQ(plan.FindRecordInfo(u"C", u"E"), plan[0]);
    CRecordInfoArray copy(plan);
    copy.Add(Entry(start, 30));
    EXPECT_FALSE(isSet());
}

TEST(RecordInfo, HelpersAndIdentity)
{
    struct Split {
        const char16_t* text;
        const char16_t* channel;
        const char16_t* epg;
        BOOL result;
    };
    // The text is split at the first bar: "a|b|c" gives channel "a" and event "b|c". Without a bar
    // the whole text is the event ID. TRUE is returned only when both parts have content, yet the
    // parts are filled in either way.
    const Split splits[] = {
        {u"1:0:1|42", u"1:0:1", u"42", TRUE}, {u"42", u"", u"42", FALSE},     {u"|42", u"", u"42", FALSE},
        {u"1:0:1|", u"1:0:1", u"", FALSE},    {u"a|b|c", u"a", u"b|c", TRUE}, {u"", u"", u"", FALSE},
        {nullptr, u"", u"", FALSE},
    };
    for (const Split& s : splits) {
        // Both start with other text, so an output that the function forgot to write on a FALSE
        // result would be noticed.
        CString channel(u"x"), epg(u"y");
        EXPECT_EQ(CRecordInfo::SplitChannelAndEPGID(s.text, channel, epg), s.result) << ToUtf8(CString(s.text));
        EXPECT_EQ(channel, s.channel);
        EXPECT_EQ(epg, s.epg);
    }
    EXPECT_EQ(CRecordInfo::ConcatChannelAndEPGID(u"1:0:1", u"42"), u"1:0:1|42");
    // A null part counts as empty and the bar is still written, which SplitChannelAndEPGID reads
    // back as an empty channel and FALSE.
    EXPECT_EQ(CRecordInfo::ConcatChannelAndEPGID(nullptr, u"42"), u"|42");

    // The Gregorian rule at its corners: 2000 is divisible by 400 and has a 29 February, 1900 is
    // divisible by 100 only and has none. A month outside 1 to 12 gives 0 days instead of reading
    // beyond a table or failing.
    EXPECT_EQ(Access::GetDayOfMonth(2000, 2), 29);
    EXPECT_EQ(Access::GetDayOfMonth(1900, 2), 28);
    EXPECT_EQ(Access::GetDayOfMonth(2024, 2), 29);
    EXPECT_EQ(Access::GetDayOfMonth(2023, 4), 30);
    EXPECT_EQ(Access::GetDayOfMonth(2023, 13), 0);
    EXPECT_EQ(Access::GetDayOfMonth(2023, 0), 0);

    // 2024-03-09 is a Saturday, 2024-03-10 a Sunday, 2024-03-11 a Monday.
    const auto weekend = static_cast<CRecordInfo::_daysOfWeek>(CRecordInfo::daySaturday | CRecordInfo::daySunday);
    EXPECT_TRUE(CRecordInfo::IsDayOfWeekValid(weekend, Date(2024, 3, 9, 12)));
    EXPECT_TRUE(CRecordInfo::IsDayOfWeekValid(weekend, Date(2024, 3, 10, 12)));
    EXPECT_FALSE(CRecordInfo::IsDayOfWeekValid(weekend, Date(2024, 3, 11, 12)));
    // A thousand million days lies far beyond the year 9999, where OLE dates end. An invalid date
    // has no weekday, so even the mask of all days does not accept it.
    EXPECT_FALSE(CRecordInfo::IsDayOfWeekValid(CRecordInfo::dayAll, 1e9));

    CRecordInfo a, b;
    EXPECT_TRUE(IsGuidText(a.GetID()));
    EXPECT_NE(a.GetID(), b.GetID());
    // Equality goes by ID: two new entries with the same contents differ, while the copy below
    // stays equal after its title has changed.
    EXPECT_FALSE(a == b);
    b.SetTitle(u"other");
    CRecordInfo c(a);
    c.SetTitle(u"different");
    EXPECT_TRUE(a == c);
    EXPECT_EQ(a.GetDaysOfWeek(), CRecordInfo::GetAllDaysOfWeek());
    EXPECT_EQ(a.GetRecordFormat(), REC_OUTSTREAM_MPG);
    EXPECT_EQ(a.GetBoxDisplayMode(), DisplayModeUnknown);
    // A new entry is not failed, unlike a loaded one, for which ExpectRunTimeReset expects TRUE.
    EXPECT_FALSE(a.IsRecordingFailed());

    EXPECT_TRUE(a.IsInvalid());  // no channel
    // The address is recognised with its colon escaped as %3a; FromChannelAndEvent covers the
    // unescaped form.
    a.SetChannelID(u"http%3a//host/stream");
    EXPECT_FALSE(a.IsInvalid());
    EXPECT_TRUE(a.IsICam());
    // An entry is made invalid by clearing its channel ID, the same property that makes a new
    // entry invalid until it gets one.
    a.SetInvalid();
    EXPECT_TRUE(a.IsInvalid());
    EXPECT_EQ(a.GetChannelID(), u"");

    // Four million days exceed what a COleDateTimeSpan can hold, so the status becomes invalid;
    // the next valid value sets it back. The limit lies above the 3,500,000 days used in
    // CorrectDurationOfAnOverlapBeyondAnInt.
    a.SetDuration(4e6);
    EXPECT_EQ(Access::DurationStatus(a), COleDateTimeSpan::invalid);
    a.SetDuration(1.0);
    EXPECT_EQ(Access::DurationStatus(a), COleDateTimeSpan::valid);

    // The spans are stored in days. Multiplied out they are 1 minute, 135 seconds and 225 seconds;
    // the fractions are not exact in binary, hence the comparison with a tolerance of a few last
    // places.
    EXPECT_DOUBLE_EQ(CRecordInfo::spanRecordingIsPending.m_span * 1440, 1.0);
    EXPECT_DOUBLE_EQ(CRecordInfo::spanSystemShutDown.m_span * 86400, 135.0);
    EXPECT_DOUBLE_EQ(CRecordInfo::spanSystemStartUp.m_span * 86400, 225.0);
}

TEST(RecordInfo, FromChannelAndEvent)
{
    CChannel channel(u"bouquet of the channel", u"1:0:19:2B66:3F3:1:C00000:0:0:0:", u"Das Erste HD", u"3",
                     COleDateTime(), 0, 0, 0);
    const double start = Date(2024, 3, 4, 20, 15);
    CEPG event(u"4711", start, 90 * kMinute, u"Tagesschau", u"details");
    // Bouquet, audio, format, display mode and description come from the arguments, name and
    // satellite from the channel, the rest from the event. The channel has a bouquet text of its
    // own, which must not win over the argument.
    CRecordInfo r(u" B1 ", &channel, &event, 3, REC_OUTSTREAM_TS, DisplayModeTV, u"about it");
    EXPECT_EQ(r.GetBouquetID(), u" B1 ");  // as given
    EXPECT_EQ(r.GetChannelID(), u"1:0:19:2B66:3F3:1:C00000:0:0:0:");
    EXPECT_EQ(r.GetChannelName(), u"Das Erste HD");
    EXPECT_EQ(r.GetSatIdx(), u"3");
    EXPECT_EQ(r.GetEPGID(), u"4711");
    EXPECT_EQ(r.GetTitel(), u"Tagesschau");
    EXPECT_EQ(r.GetStartTime(), start);
    // The first definition starts out equal to the event's start. It later anchors the recurrence
    // and serves as a key in searches, so it must not stay unset.
    EXPECT_EQ(r.GetFirstDefinition(), start);
    EXPECT_EQ(r.GetDuration(), 90 * kMinute);
    EXPECT_EQ(r.GetAudioRecord(), 3);
    EXPECT_EQ(r.GetRecordFormat(), REC_OUTSTREAM_TS);
    EXPECT_EQ(r.GetBoxDisplayMode(), DisplayModeTV);
    EXPECT_EQ(r.GetDescription(), u"about it");
    EXPECT_EQ(r.GetPeriod(), CRecordInfo::periodOnce);
    EXPECT_EQ(r.GetDaysOfWeek(), CRecordInfo::dayAll);
    EXPECT_TRUE(IsGuidText(r.GetID()));
    EXPECT_FALSE(r.IsICam());
    ExpectRunTimeReset(r);

    // The start's status comes along; an out-of-range duration is invalid.
    CEPG moved(std::move(event));  // leaves the source's start null
    // The moved-from event is used on purpose: its null start and the excessive length must reach
    // the new entry as a status and not be turned into a valid date.
    event.SetDuration(4e6);
    CRecordInfo odd(nullptr, &channel, &event, 0, REC_OUTSTREAM_MPG, DisplayModeRadio, nullptr);
    EXPECT_EQ(Access::StartStatus(odd), COleDateTime::null);
    EXPECT_EQ(Access::FirstDefinitionStatus(odd), COleDateTime::null);
    EXPECT_EQ(Access::DurationStatus(odd), COleDateTimeSpan::invalid);
    // Null texts for bouquet and description become empty strings.
    EXPECT_EQ(odd.GetBouquetID(), u"");
    EXPECT_EQ(odd.GetDescription(), u"");

    CChannel stream(u"b", u"http://host/stream", u"Web", nullptr, COleDateTime(), 0, 0, 0);
    // The event with its original start now lives in moved, so this entry is built from valid
    // data.
    EXPECT_TRUE(CRecordInfo(u"b", &stream, &moved, 0, REC_OUTSTREAM_MPG, DisplayModeTV, nullptr).IsICam());
}

TEST(RecordInfo, DumpTracesNamesAndStart)
{
    TraceLog log;
    CRecordInfo r;
    r.SetChannelName(u"ARD");
    r.SetTitle(u"News");
    r.SetStartTime(Date(2024, 3, 4, 20, 15, 7));
    r.Dump();
    // SetInvalid also takes away the valid start, so the second dump has no date to print.
    r.SetInvalid();
    r.Dump();
    CRecordInfo::DumpOleDateTime(u"Start", Date(2024, 12, 24, 6, 5, 4));
    // A null label with date 0 only has to return; no expectation looks for its line.
    CRecordInfo::DumpOleDateTime(nullptr, 0.0);
    const std::string traced = log.Stop();
    // The sink writes each line of a trace with its own prefix.
    for (const char* line : {"Channelname=ARD\n", "Title=News\n", "Start:2024.03.04 20:15:07\n"})
        EXPECT_NE(traced.find(line), std::string::npos) << line << traced;
    // The parts of an invalid date are -1 each. Padded to four places with zeros the year reads
    // "-001", and the two-place parts read "-1".
    EXPECT_NE(traced.find("Start:-001.-1.-1 -1:-1:-1"), std::string::npos) << traced;
    EXPECT_NE(traced.find("Start 2024.12.24 06:05:04..."), std::string::npos) << traced;
}

TEST(RecordInfo, MergePeriodicals)
{
    struct Row {
        const char* name;
        CRecordInfo::_period period;
        double firstDefinition;
        double start;  // only its time of day counts
        // The window is inclusive at both ends, compared with a tolerance of about half a second
        // at its end: an occurrence at 20:15:00 belongs to a window ending at 20:14:59.6, but not
        // to one ending at 20:14:59. A window starting at 20:15:01 misses it too.
        double from, to;
        // Restricts daily recordings to the weekdays in the mask. The weekly and monthly rows pass
        // 0 and still get their dates, so the mask must not be applied to them.
        int days;
        std::vector<std::string> expected;
    };
    const double evening = Date(2024, 3, 4, 20, 15);
    // The first definition supplies the date to count from, the start the time of day: a first
    // definition of 1 January at 23:00 with a start of 06:30 gives Monday 4 March, nine weeks
    // later, at 06:30. Monthly dates are clipped to the length of the month but return to the
    // original day: 31 January, 29 February, 31 March. No occurrence lies before the first
    // definition, and a single recording gives none at all.
    const Row rows[] = {
        {"daily",
         CRecordInfo::periodDayly,
         Date(2024, 1, 1, 20, 15),
         evening,
         Date(2024, 3, 4),
         Date(2024, 3, 6, 23, 59),
         CRecordInfo::dayAll,
         {"2024-03-04 20:15:00", "2024-03-05 20:15:00", "2024-03-06 20:15:00"}},
        {"daily, weekend only",
         CRecordInfo::periodDayly,
         Date(2024, 1, 1, 20, 15),
         evening,
         Date(2024, 3, 4),
         Date(2024, 3, 17, 23, 59),
         CRecordInfo::daySaturday | CRecordInfo::daySunday,
         {"2024-03-09 20:15:00", "2024-03-10 20:15:00", "2024-03-16 20:15:00", "2024-03-17 20:15:00"}},
        {"weekly",
         CRecordInfo::periodWeekly,
         Date(2024, 1, 1, 20, 15),
         evening,
         Date(2024, 3, 4),
         Date(2024, 3, 24, 23, 59),
         0,
         {"2024-03-04 20:15:00", "2024-03-11 20:15:00", "2024-03-18 20:15:00"}},
        {"weekly, start time of day differs",
         CRecordInfo::periodWeekly,
         Date(2024, 1, 1, 23, 0),
         Date(2020, 1, 1, 6, 30),
         Date(2024, 3, 4),
         Date(2024, 3, 12),
         0,
         {"2024-03-04 06:30:00", "2024-03-11 06:30:00"}},
        {"window ends at an occurrence",
         CRecordInfo::periodWeekly,
         Date(2024, 1, 1, 20, 15),
         evening,
         Date(2024, 3, 4),
         Date(2024, 3, 18, 20, 15),
         0,
         {"2024-03-04 20:15:00", "2024-03-11 20:15:00", "2024-03-18 20:15:00"}},
        {"window ends within half a second",
         CRecordInfo::periodWeekly,
         Date(2024, 1, 1, 20, 15),
         evening,
         Date(2024, 3, 11),
         Date(2024, 3, 11, 20, 15) - 0.4 * kSecond,
         0,
         {"2024-03-11 20:15:00"}},
        {"window ends a second early",
         CRecordInfo::periodWeekly,
         Date(2024, 1, 1, 20, 15),
         evening,
         Date(2024, 3, 4),
         Date(2024, 3, 18, 20, 14, 59),
         0,
         {"2024-03-04 20:15:00", "2024-03-11 20:15:00"}},
        {"window starts a second late",
         CRecordInfo::periodWeekly,
         Date(2024, 1, 1, 20, 15),
         evening,
         Date(2024, 3, 4, 20, 15, 1),
         Date(2024, 3, 12),
         0,
         {"2024-03-11 20:15:00"}},
        {"monthly on the 31st, leap year",
         CRecordInfo::periodMonthly,
         Date(2024, 1, 31, 20, 15),
         evening,
         Date(2024, 1, 1),
         Date(2024, 6, 30, 23, 0),
         0,
         {"2024-01-31 20:15:00", "2024-02-29 20:15:00", "2024-03-31 20:15:00", "2024-04-30 20:15:00",
          "2024-05-31 20:15:00", "2024-06-30 20:15:00"}},
        {"monthly on the 31st, window later",
         CRecordInfo::periodMonthly,
         Date(2023, 1, 31, 20, 15),
         evening,
         Date(2023, 2, 1),
         Date(2023, 3, 31, 23, 0),
         0,
         {"2023-02-28 20:15:00", "2023-03-31 20:15:00"}},
        {"monthly over the year's end",
         CRecordInfo::periodMonthly,
         Date(2023, 11, 15, 20, 15),
         evening,
         Date(2023, 12, 1),
         Date(2024, 2, 20),
         0,
         {"2023-12-15 20:15:00", "2024-01-15 20:15:00", "2024-02-15 20:15:00"}},
        {"once",
         CRecordInfo::periodOnce,
         Date(2024, 1, 1, 20, 15),
         evening,
         Date(2024, 1, 1),
         Date(2024, 12, 31),
         0,
         {}},
        {"window before the first definition",
         CRecordInfo::periodDayly,
         Date(2024, 3, 10, 20, 15),
         evening,
         Date(2024, 3, 4),
         Date(2024, 3, 11, 23, 0),
         CRecordInfo::dayAll,
         {"2024-03-10 20:15:00", "2024-03-11 20:15:00"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CRecordInfo periodic;
        periodic.SetPeriod(row.period);
        periodic.SetFirstDefinition(row.firstDefinition);
        periodic.SetStartTime(row.start);
        periodic.SetDaysOfWeek(static_cast<CRecordInfo::_daysOfWeek>(0));  // the argument counts, not this
        CRecordInfoArray out;
        // The final 0 switches off the reset of the run-time state;
        // MergeSeveralWeekdaysIntoOnePlan covers both settings.
        CRecordInfo::MergePeriodicals(periodic, row.from, row.to, out, static_cast<CRecordInfo::_daysOfWeek>(row.days),
                                      0);
        EXPECT_EQ(Starts(out), row.expected);
        for (int i = 0; i < out.GetSize(); ++i) {
            // The occurrences share the ID of their periodic entry. In an expanded plan an ID
            // therefore does not single out one date; start or time of day is needed as well.
            EXPECT_EQ(out[i]->GetID(), periodic.GetID());
            EXPECT_EQ(out[i]->GetFirstDefinition(), periodic.GetFirstDefinition());
            EXPECT_EQ(out[i]->GetPeriod(), row.period);
        }
    }
}

TEST(RecordInfo, MergeSeveralWeekdaysIntoOnePlan)
{
    // Two weekly entries anchored on a Monday and a Thursday stand for one recording on two
    // weekdays. Both are merged into the same plan, which has to end up in order of start.
    CRecordInfo monday, thursday;
    for (CRecordInfo* r : {&monday, &thursday}) {
        r->SetPeriod(CRecordInfo::periodWeekly);
        r->SetStartTime(Date(2024, 1, 1, 20, 15));
        // Set so that the effect of the reset flag shows in the copies.
        r->SetIsRecording(TRUE);
    }
    monday.SetFirstDefinition(Date(2024, 1, 1, 20, 15));
    thursday.SetFirstDefinition(Date(2024, 1, 4, 20, 15));
    thursday.SetStartTime(Date(2024, 1, 4, 21, 0));

    CRecordInfoArray plan;
    plan.Add(new CRecordInfo(monday));  // an unrelated entry already there keeps its place by start
    // Moves this copy to a Tuesday between the first two occurrences. The merge has to put its
    // results around it instead of appending them.
    plan[0]->SetStartTime(Date(2024, 3, 5, 9, 0));
    // The window ends on 15 March at midnight, so it takes the Mondays 4 and 11 March here and the
    // Thursdays 7 and 14 March in the next call.
    CRecordInfo::MergePeriodicals(monday, Date(2024, 3, 4), Date(2024, 3, 15), plan, CRecordInfo::dayAll, 1);
    CRecordInfo::MergePeriodicals(thursday, Date(2024, 3, 4), Date(2024, 3, 15), plan, CRecordInfo::dayAll, 0);
    EXPECT_EQ(Starts(plan),
              (std::vector<std::string>{"2024-03-04 20:15:00", "2024-03-05 09:00:00", "2024-03-07 21:00:00",
                                        "2024-03-11 20:15:00", "2024-03-14 21:00:00"}));
    // The reset flag decides whether the copies start from "not yet recorded".
    EXPECT_FALSE(plan[0]->GetIsRecording());
    // With the reset, a copy starts as failed and not recording, the same state as after a load.
    // Without it, the copy of the Thursday entry below takes the flags over as they are.
    EXPECT_TRUE(plan[0]->IsRecordingFailed());
    EXPECT_TRUE(plan[2]->GetIsRecording());
    EXPECT_FALSE(plan[2]->IsRecordingFailed());

    // Occurrences are found again by channel, first definition and time of day.
    CRecordInfo found;
    // Neither entry has a channel ID, so the empty text matches. Of the third argument only 21:00
    // counts; of the two Thursdays that fit, the earlier one is returned.
    EXPECT_TRUE(plan.FindRecordInfo(u"", thursday.GetFirstDefinition(), Date(2000, 1, 1, 21, 0), found));
    EXPECT_EQ(Text(found.GetStartTime()), "2024-03-07 21:00:00");
    EXPECT_EQ(plan.FindRecordInfo(u"", thursday.GetFirstDefinition(), Date(2000, 1, 1, 21, 1)), nullptr);
    // The first definition has to match to the second: one second off finds nothing.
    EXPECT_EQ(plan.FindRecordInfo(u"", thursday.GetFirstDefinition() + kSecond, Date(2000, 1, 1, 21, 0)), nullptr);
}

TEST(RecordInfoArray, FindIntersection)
{
    const double eight = Date(2024, 3, 4, 20, 0), nine = Date(2024, 3, 4, 21, 0);
    struct Item {
        double start;
        int minutes, korrStart, korrEnd;
        const char16_t* epg;
    };
    struct Row {
        const char* name;
        std::vector<Item> items;
        double tolerance;
        BOOL result;
        const char16_t* first;
        const char16_t* second;
        // The call may shrink the plan, as it removes duplicates on the way; callers must not keep
        // positions or pointers across it.
        int countAfter;
    };
    // Ends and starts count with their corrections: in the second row one entry ends at 21:05 and
    // the next starts at 20:55. Entries that merely touch at 21:00 overlap only with a tolerance.
    // Duplicates, equal in content though not in ID, are thrown out and do not count as an
    // overlap; with a third entry at 20:30 the remaining pair is then found.
    const Row rows[] = {
        {"empty", {}, 0.0, FALSE, u"", u"", 0},
        {"corrections overlap", {{eight, 60, 0, 5, u"a"}, {nine, 60, -5, 0, u"b"}}, 0.0, TRUE, u"a", u"b", 2},
        {"touching", {{eight, 60, 0, 0, u"a"}, {nine, 60, 0, 0, u"b"}}, 0.0, FALSE, u"", u"", 2},
        {"touching, tolerance", {{eight, 60, 0, 0, u"a"}, {nine, 60, 0, 0, u"b"}}, kMinute, TRUE, u"a", u"b", 2},
        {"start correction moves", {{eight, 60, 0, 0, u"a"}, {nine, 60, 5, -5, u"b"}}, 0.0, FALSE, u"", u"", 2},
        {"duplicates", {{eight, 60, 0, 0, u"a"}, {eight, 60, 0, 0, u"a"}}, 0.0, FALSE, u"", u"", 1},
        {"duplicate, then overlap",
         {{eight, 60, 0, 0, u"a"}, {eight, 60, 0, 0, u"a"}, {eight + 30 * kMinute, 60, 0, 0, u"c"}},
         0.0,
         TRUE,
         u"a",
         u"c",
         2},
        // a and c overlap, but an empty b between them keeps them apart
        {"only neighbours",
         {{eight, 180, 0, 0, u"a"}, {nine, 0, 0, 0, u"b"}, {nine + 30 * kMinute, 10, 0, 0, u"c"}},
         0.0,
         FALSE,
         u"",
         u"",
         3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CRecordInfoArray plan;
        for (const Item& it : row.items) plan.Add(Entry(it.start, it.minutes, it.korrStart, it.korrEnd, it.epg));
        CRecordInfo first, second;
        EXPECT_EQ(plan.FindIntersection(first, second, row.tolerance), row.result);
        // The two outputs have a meaning only when an overlap was found, so they are not looked at
        // otherwise.
        if (row.result) {
            EXPECT_EQ(first.GetEPGID(), row.first);
            EXPECT_EQ(second.GetEPGID(), row.second);
        }
        EXPECT_EQ(plan.GetSize(), row.countAfter);
    }
}

// The overlaps of one candidate, whatever else overlaps: a pair kept overlapping elsewhere in the
// plan is not reported, every entry the candidate (or a dated copy of it) overlaps is.
TEST(RecordInfoArray, FindIntersectionOfACandidate)
{
    const double eight = Date(2024, 3, 4, 20, 0);
    struct Item {
        double start;
        int minutes;
        const char16_t* epg;
    };
    struct Row {
        const char* name;
        std::vector<Item> plan;
        std::vector<Item> candidate;  // its entries in the plan (dated copies share its ID)
        BOOL result;
        const char16_t* first;
        const char16_t* second;
    };
    // With one overlap the result names the other entry and the candidate in order of start; with
    // two it names both others: a candidate from 20:50 to 21:50 reports "a" until 21:00 and "b"
    // from 21:30. Unlike the search without a candidate, this one looks past an empty entry in
    // between. Copies with the candidate's ID and a repeat with equal contents do not count.
    const Row rows[] = {
        {"kept pair, candidate apart",
         {{eight, 60, u"a"}, {eight + 30 * kMinute, 60, u"b"}},
         {{eight + 0.5, 10, u"n"}},
         FALSE,
         u"",
         u""},
        {"kept pair, candidate after it",
         {{eight, 60, u"a"}, {eight + 30 * kMinute, 60, u"b"}},
         {{eight + 80 * kMinute, 30, u"n"}},
         TRUE,
         u"b",
         u"n"},
        {"overlaps two",
         {{eight, 60, u"a"}, {eight + 90 * kMinute, 60, u"b"}},
         {{eight + 50 * kMinute, 60, u"n"}},
         TRUE,
         u"a",
         u"b"},
        {"overlaps a far one beyond an empty entry",
         {{eight, 180, u"a"}, {eight + 60 * kMinute, 0, u"e"}},
         {{eight + 90 * kMinute, 10, u"n"}},
         TRUE,
         u"a",
         u"n"},
        {"a dated copy overlaps",
         {{eight + 7, 60, u"a"}},
         {{eight, 60, u"n"}, {eight + 7 + 30 * kMinute, 60, u"n"}},
         TRUE,
         u"a",
         u"n"},
        {"its dated copies among themselves",
         {},
         {{eight, 60, u"n"}, {eight + 30 * kMinute, 60, u"n"}},
         FALSE,
         u"",
         u""},
        {"a repeat of itself", {{eight, 60, u"n"}}, {{eight, 60, u"n"}}, FALSE, u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CRecordInfoArray plan;
        for (const Item& it : row.plan) plan.Add(Entry(it.start, it.minutes, 0, 0, it.epg));
        // Owned by the test and never put into the plan itself; the plan gets copies, which keep
        // its ID and so are recognised as belonging to it.
        std::unique_ptr<CRecordInfo> candidate(Entry(row.candidate[0].start, row.candidate[0].minutes, 0, 0, u"n"));
        for (const Item& it : row.candidate) {
            CRecordInfo* copy = new CRecordInfo(*candidate);
            // Only the start is taken from the further items. The length comes from the first one,
            // so the items of a row have to agree in it.
            copy->SetStartTime(it.start);
            plan.Add(copy);
        }
        // The entries were added as the row lists them; they are put in order of start before the
        // search.
        plan.Sort();
        const int size = plan.GetSize();
        CRecordInfo first, second;
        EXPECT_EQ(plan.FindIntersection(*candidate, first, second, kMinute), row.result);
        if (row.result) {
            EXPECT_EQ(first.GetEPGID(), row.first);
            EXPECT_EQ(second.GetEPGID(), row.second);
        }
        // This search leaves the plan as it is, including an entry that repeats the candidate.
        EXPECT_EQ(plan.GetSize(), size);
    }
    // A candidate not in the plan is tested as given.
    CRecordInfoArray plan;
    plan.Add(Entry(eight, 60, 0, 0, u"a"));
    // Runs from 20:30 and overlaps the entry that ends at 21:00, without a copy of it in the plan.
    std::unique_ptr<CRecordInfo> outside(Entry(eight + 30 * kMinute, 60, 0, 0, u"n"));
    CRecordInfo first, second;
    EXPECT_TRUE(plan.FindIntersection(*outside, first, second, 0.0));
    EXPECT_EQ(first.GetEPGID(), u"a");
    EXPECT_EQ(second.GetID(), outside->GetID());
}

// Entries of versions 1 to 7 carry no ID: each load gives the one derived from what is stored,
// equal entries of one list get different ones, and a save stores it.
TEST(RecordInfoArray, OldEntriesGetTheSameIDAtEveryLoad)
{
    // Version 7 stands for fixtures that end before the reader has finished; the ID has to be the
    // same from load to load there too.
    for (const int version : {1, 2, 7}) {
        SCOPED_TRACE(version);
        CRecordInfo a, b;
        LoadBytes(Fixture(version), [&](CArchive& ar) { a.Serialize(ar); });
        LoadBytes(Fixture(version), [&](CArchive& ar) { b.Serialize(ar); });
        EXPECT_TRUE(IsGuidText(a.GetID())) << ToUtf8(a.GetID());
        EXPECT_EQ(a.GetID(), b.GetID());
        Bytes other = Fixture(version);
        // Flips one bit in the last byte, which belongs to the display mode in version 1 and to
        // the first definition in the others. A difference in the last item has to be enough for
        // another ID.
        other[other.size() - 1] ^= 1;  // the last item read differs
        CRecordInfo c;
        LoadBytes(other, [&](CArchive& ar) { c.Serialize(ar); });
        EXPECT_NE(c.GetID(), a.GetID());

        Bytes list = FromHex("01000000 02000000 03000000");
        // The first and third entry are equal and the second differs, so the list contains exactly
        // one clash.
        for (int i = 0; i < 3; ++i) {
            const Bytes entry = i == 1 ? other : Fixture(version);
            list.insert(list.end(), entry.begin(), entry.end());
        }
        // Version 7 archives of this fixture end early, which only the last entry of a list may.
        if (version == 7) continue;
        CRecordInfoArray once, twice;
        LoadBytes(list, [&](CArchive& ar) { once.Serialize(ar); });
        LoadBytes(list, [&](CArchive& ar) { twice.Serialize(ar); });
        ASSERT_EQ(once.GetSize(), 3);
        ASSERT_EQ(twice.GetSize(), 3);
        // An entry without a clash gets the same ID in a list as on its own; the position in the
        // list does not enter into it.
        EXPECT_EQ(once[0]->GetID(), a.GetID());
        EXPECT_EQ(once[1]->GetID(), c.GetID());
        // The later of two equal entries has to give way. The replacement must be derived as well,
        // not random, or the comparison of the two loads below would fail.
        EXPECT_NE(once[2]->GetID(), once[0]->GetID());
        EXPECT_TRUE(IsGuidText(once[2]->GetID()));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(once[i]->GetID(), twice[i]->GetID());

        CRecordInfoArray back;
        // The store writes the current version, which carries the ID. From then on it is read and
        // no longer derived.
        LoadBytes(StoreBytes([&](CArchive& ar) { once.Serialize(ar); }), [&](CArchive& ar) { back.Serialize(ar); });
        ASSERT_EQ(back.GetSize(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i]->GetID(), once[i]->GetID());
    }
}

TEST(RecordInfoArray, CorrectDurationReplacesTheEndCorrection)
{
    const double eight = Date(2024, 3, 4, 20, 0), nine = Date(2024, 3, 4, 21, 0);
    struct Row {
        const char* name;
        int entryKorrEnd;  // of the entry corrected, before
        double span;
        int corrected;  // index (after sorting) whose end correction is checked
        int expected;
        // TRUE says that the entry has a predecessor in the plan, not that something was changed:
        // the forward rows shorten an entry and return FALSE.
        BOOL result;
    };
    // Plan: X 20:00 for 70 min, Y 21:00 for 60 min; the call names one of them.
    const Row rows[] = {
        {"forward, overlap of ten minutes", 0, 0.0, 0, -10, FALSE},
        {"forward replaces a positive correction", 3, 0.0, 0, -13, FALSE},
        {"forward with a span", 0, kMinute, 0, -11, FALSE},
        {"backward shortens the predecessor", 0, 0.0, 0, -10, TRUE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CRecordInfoArray plan;
        // Added in the wrong order on purpose; the call has to sort the plan before it can know
        // the neighbours.
        CRecordInfo* y = Entry(nine, 60, 0, 0, u"y");
        CRecordInfo* x = Entry(eight, 70, 0, row.entryKorrEnd, u"x");
        plan.Add(y);
        plan.Add(x);
        // The direction follows from the expected result: naming Y, the later entry, works on its
        // predecessor, naming X works on its own end.
        const bool backward = row.result == TRUE;
        CRecordInfo given(backward ? *y : *x);  // a copy: the plan's own entry is changed
        EXPECT_EQ(plan.CorrectDuration(&given, row.span), row.result);
        EXPECT_EQ(plan[0], x);  // sorted
        EXPECT_EQ(plan[row.corrected]->GetKorrekturEnd(), row.expected);
        EXPECT_EQ(plan[1]->GetKorrekturEnd(), 0);
        // The correction goes to the plan's entry with the same ID. The copy passed in keeps its
        // old value, so a caller has to fetch the entry again to see the new one.
        EXPECT_EQ(given.GetKorrekturEnd(), backward ? 0 : row.entryKorrEnd);
    }

    // Entries in the middle are corrected both ways: its own end and its predecessor's.
    CRecordInfoArray plan;
    plan.Add(Entry(eight, 70, 0, 0, u"x"));
    CRecordInfo* y = Entry(nine, 75, 0, 0, u"y");
    plan.Add(y);
    plan.Add(Entry(nine + 60 * kMinute, 30, 0, 0, u"z"));
    CRecordInfo given(*y);
    // Y runs from 21:00 to 22:15 between X, ending at 21:10, and Z, starting at 22:00. The
    // predecessor loses 10 minutes and Y itself 15.
    EXPECT_TRUE(plan.CorrectDuration(&given, 0.0));
    EXPECT_EQ(plan[0]->GetKorrekturEnd(), -10);
    EXPECT_EQ(plan[1]->GetKorrekturEnd(), -15);
    EXPECT_EQ(plan[2]->GetKorrekturEnd(), 0);

    // No overlap: nothing changes, the pair still counts.
    CRecordInfoArray apart;
    // Ends at 20:34 with its correction, well before 21:00, so the 4 must not be replaced by 0.
    apart.Add(Entry(eight, 30, 0, 4));
    CRecordInfo* later = Entry(nine, 30, 0, 4);
    apart.Add(later);
    EXPECT_TRUE(apart.CorrectDuration(later, 0.0));
    EXPECT_EQ(apart[0]->GetKorrekturEnd(), 4);

    EXPECT_FALSE(apart.CorrectDuration(nullptr, 0.0));
    CRecordInfoArray single;
    CRecordInfo* only = Entry(eight, 30);
    single.Add(only);
    // A single entry has no neighbour on either side, so there is nothing to correct.
    EXPECT_FALSE(single.CorrectDuration(only, 0.0));
}

TEST(RecordInfoArray, RemoveAllElapsedAroundItsThresholds)
{
    const double now = Date(2024, 3, 4, 18, 0);
    // Finished stands for an entry whose recording flag is still set; the loop sets both flags for
    // it.
    enum Busy { Idle, Recording, RecordingFailed, Changed, Signaled, Finished };
    struct Row {
        const char* name;
        double start;
        int korrStart, korrEnd;
        Busy busy;
        // byStart measures by the start of an entry instead of its end; force removes even an
        // entry that is being recorded.
        int byStart, force;
        bool removed;
    };
    const double ninety = 90 * kMinute;  // a whole binary fraction: the end sums exactly
    // By start, a correction of -5 keeps an entry until 5 minutes after its start, and +5 lets it
    // go 5 minutes before. An entry due in 0.4 seconds already counts as elapsed, one due in a
    // second does not. By end, start plus 90 minutes plus the end correction is compared. A
    // running recording or a pending channel change protects an entry, unless the recording has
    // failed or finished.
    const Row rows[] = {
        {"by start, -5, started 4 min ago", now - 4 * kMinute, -5, 0, Idle, 1, 0, false},
        {"by start, -5, started 5 min ago", now - 5 * kMinute, -5, 0, Idle, 1, 0, true},
        {"by start, starts in 0.4 s", now + 0.4 * kSecond, 0, 0, Idle, 1, 0, true},
        {"by start, starts in 1 s", now + kSecond, 0, 0, Idle, 1, 0, false},
        {"by start, +5 moves it earlier", now + 4 * kMinute, 5, 0, Idle, 1, 0, true},
        {"by end, ends now", now - ninety, 0, 0, Idle, 0, 0, true},
        {"by end, one more minute", now - ninety, 0, 1, Idle, 0, 0, false},
        {"by end, negative correction", now - ninety + kMinute, 0, -2, Idle, 0, 0, true},
        {"by end, ignores the start correction", now - ninety, 10, 0, Idle, 0, 0, true},
        {"recording stays", now - 2 * ninety, 0, 0, Recording, 0, 0, false},
        {"recording, forced", now - 2 * ninety, 0, 0, Recording, 0, 1, true},
        {"recording but failed", now - 2 * ninety, 0, 0, RecordingFailed, 0, 0, true},
        {"channel changed stays", now - 2 * ninety, 0, 0, Changed, 1, 0, false},
        {"change signalled stays", now - 2 * ninety, 0, 0, Signaled, 1, 0, false},
        {"finished goes", now - 2 * ninety, 0, 0, Finished, 1, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CRecordInfoArray plan;
        CRecordInfo* e = Entry(row.start, 90, row.korrStart, row.korrEnd);
        // Failed and finished entries keep the recording flag, so the rows show that the second
        // flag is what lifts the protection.
        e->SetIsRecording(row.busy == Recording || row.busy == RecordingFailed || row.busy == Finished);
        e->SetRecordingFailed(row.busy == RecordingFailed);
        e->SetChannelChanged(row.busy == Changed);
        e->SetChannelChangeSignaled(row.busy == Signaled);
        e->SetRecordingFinished(row.busy == Finished);
        plan.Add(Entry(now + 1.0, 90));  // tomorrow: always stays
        plan.Add(e);
        plan.RemoveAllElapsed(now, row.byStart, row.force);
        // The entry of the next day always remains, so 1 means that exactly the entry under test
        // has gone.
        EXPECT_EQ(plan.GetSize(), row.removed ? 1 : 2);
    }
}

// Uses one idle, one recording and one finished entry for the searches, then removes them one
// after another. The later steps depend on what the earlier ones left.
TEST(RecordInfoArray, FindersAndRemovers)
{
    CRecordInfoArray plan;
    const double t = Date(2024, 3, 4, 20, 15);
    CRecordInfo* a = Entry(t, 30, 0, 0, u"a");
    CRecordInfo* b = Entry(t + 1, 30, 0, 0, u"b");
    CRecordInfo* c = Entry(t + 2, 30, 0, 0, u"c");
    b->SetIsRecording(TRUE);
    c->SetIsRecording(TRUE);
    c->SetRecordingFinished(TRUE);
    // Makes this the one entry that RemoveAllPeriodicals takes away further down.
    c->SetPeriod(CRecordInfo::periodDayly);
    EXPECT_EQ(plan.Add(a), 0);
    plan.Add(b);
    plan.Add(c);

    // The finished entry still has its recording flag set, yet the searches for a running and for
    // a pending one return the entry that is not finished.
    EXPECT_EQ(plan.IsRecording(), b);
    EXPECT_EQ(plan.IsRecordFinished(), c);
    EXPECT_EQ(plan.IsRecordPending(), b);
    CRecordInfo out;
    EXPECT_TRUE(plan.IsRecordPending(out));
    EXPECT_EQ(out.GetID(), b->GetID());
    EXPECT_EQ(plan.FindRecordInfo(u"C", u"c"), c);
    EXPECT_EQ(plan.FindRecordInfo(u"C", u"x"), nullptr);
    EXPECT_FALSE(plan.FindRecordInfo(u"c", u"c", out));  // exact comparison

    // A position beyond the end gives FALSE, a negative one raises an exception.
    EXPECT_FALSE(plan.GetElementAt(out, 3));
    EXPECT_THROW(
        {
            try {
                // The exception is a pointer that has to be released. It is caught and deleted
                // here, and an int is thrown in its place, which is what EXPECT_THROW then waits
                // for.
                plan.GetElementAt(out, -1);
            } catch (CInvalidArgException* e) {
                e->Delete();
                throw 1;
            }
        },
        int);
    EXPECT_TRUE(plan.GetElementAt(out, 1));
    EXPECT_EQ(out.GetEPGID(), u"b");
    out.SetTitle(u"changed");
    EXPECT_TRUE(plan.UpdateElement(&out));
    // Read through the old pointer: the update writes into the entry that is there and does not
    // replace the object, so pointers to it stay usable.
    EXPECT_EQ(b->GetTitel(), u"changed");
    CRecordInfo stranger;
    EXPECT_FALSE(plan.UpdateElement(&stranger));
    EXPECT_FALSE(plan.UpdateElement(nullptr));

    // RemoveByID compares the three IDs and the first definition, not the entry's own ID.
    CRecordInfo twin(*a);
    // Has an ID and a start of its own and matches the entry in bouquet, channel, event and first
    // definition alone.
    CRecordInfo other;
    other.SetBouquetID(u"B");
    other.SetChannelID(u"C");
    other.SetEPGID(u"a");
    other.SetFirstDefinition(a->GetFirstDefinition());
    // The twin has the entry's own ID, but its first definition is one second later, which is
    // enough for RemoveByID not to find it.
    twin.SetFirstDefinition(a->GetFirstDefinition() + kSecond);
    EXPECT_FALSE(plan.RemoveByID(&twin));
    EXPECT_FALSE(plan.RemoveByID(nullptr));
    EXPECT_TRUE(plan.RemoveByID(&other));
    EXPECT_EQ(plan.GetSize(), 2);

    plan.RemoveAllPeriodicals();
    ASSERT_EQ(plan.GetSize(), 1);
    EXPECT_FALSE(plan.Remove(&stranger));
    // The cast selects the overload for text; a bare nullptr would fit the one for an entry as
    // well.
    EXPECT_FALSE(plan.Remove(static_cast<LPCTSTR>(nullptr)));
    // The copy made before the update still carries the ID of the entry that is left.
    EXPECT_TRUE(plan.Remove(out.GetID()));
    EXPECT_EQ(plan.GetSize(), 0);
    plan.Add(Entry(t, 30));
    CRecordInfo copy(*plan[0]);
    EXPECT_TRUE(plan.Remove(&copy));  // same ID
    EXPECT_TRUE(plan.IsEmpty());
}

TEST(RecordInfoArray, CopyAndMove)
{
    CRecordInfoArray plan;
    plan.SetReceiverType(BoxTypeEnigma2);
    plan.Add(Entry(1000.0, 30, 0, 0, u"a"));
    plan.Add(Entry(1001.0, 30, 0, 0, u"b"));

    CRecordInfoArray copy(plan);
    EXPECT_EQ(copy.GetReceiverType(), BoxTypeEnigma2);
    ASSERT_EQ(copy.GetSize(), 2);
    // The copied plan has entries of its own with the same IDs, so both plans can be changed and
    // destroyed independently.
    EXPECT_NE(copy[0], plan[0]);
    EXPECT_EQ(copy[1]->GetID(), plan[1]->GetID());

    CRecordInfoArray target;
    target.SetReceiverType(BoxTypeFortis);
    target.Add(Entry(5.0, 30));
    CRecordInfo* first = plan[0];
    target = std::move(plan);
    // Move assignment takes over the entries but not the receiver type, which stays that of the
    // target. The copy constructor above does take it.
    EXPECT_EQ(target.GetReceiverType(), BoxTypeFortis);
    ASSERT_EQ(target.GetSize(), 2);
    // The same object and not a copy: pointers into the old plan now point into the new one.
    EXPECT_EQ(target[0], first);
    EXPECT_TRUE(plan.IsEmpty());

    // Emptying the target before copying would lose the entries here, as source and target are the
    // same.
    target = target;
    EXPECT_EQ(target.GetSize(), 2);
    CRecordInfoArray moved(std::move(target));
    EXPECT_EQ(moved.GetSize(), 2);
    // Like move assignment, the move constructor leaves the receiver type behind, and the new plan
    // starts with the unknown one.
    EXPECT_EQ(moved.GetReceiverType(), BoxTypeUnknown);

    const auto* rc = moved.GetRuntimeClass();
    EXPECT_STREQ(rc->m_lpszClassName, "CRecordInfoArray");
    EXPECT_EQ(rc->m_pBaseClass, RUNTIME_CLASS(CObject));
    // The schema number has to go along with the entry version that the writer stores, at present
    // 10.
    EXPECT_EQ(RUNTIME_CLASS(CRecordInfo)->m_wSchema, 10u);
}

TEST(RecordInfoArray, Archive)
{
    CRecordInfoArray plan;
    plan.SetReceiverType(BoxTypeNeutrinoHD);
    CRecordInfo* a = Entry(Date(2024, 3, 4, 20, 15), 90, -5, 10, u"a");
    a->SetIsRecording(TRUE);
    a->SetRecordingFailed(FALSE);
    plan.Add(a);
    plan.Add(Entry(Date(2024, 3, 5, 20, 15), 45, 0, 0, u"b"));
    // Growing to position 3 leaves two null slots behind the two entries. Neither may be counted
    // or written.
    plan.SetAtGrow(3, nullptr);  // empty slots are left out
    const Bytes data = StoreBytes([&](CArchive& ar) { plan.Serialize(ar); });
    ASSERT_GE(data.size(), 12u);
    // The head holds list version 1, receiver type 4 and a count of 2, the number of real entries
    // and not the size of the array. A count that included the null slots would make the reader
    // look for entries that are not there.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 12), FromHex("01000000 04000000 02000000"));

    CRecordInfoArray back;
    LoadBytes(data, [&](CArchive& ar) { back.Serialize(ar); });
    EXPECT_EQ(back.GetReceiverType(), BoxTypeNeutrinoHD);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back[0]->GetID(), a->GetID());
    EXPECT_EQ(back[0]->GetKorrekturStart(), -5);
    EXPECT_EQ(back[0]->GetStartTime(), a->GetStartTime());
    EXPECT_EQ(back[1]->GetEPGID(), u"b");
    // The first entry was stored while recording, with its failed flag cleared; both have to come
    // back in the state after a load.
    ExpectRunTimeReset(*back[0]);

    // Any list version loads; old entry versions too.
    Bytes v7 = FromHex("07000000 01000000 01000000");
    const Bytes entry = Fixture(2);
    // List version and entry version are independent of each other: here a list of version 7
    // contains an entry of version 2.
    v7.insert(v7.end(), entry.begin(), entry.end());
    CRecordInfoArray older;
    LoadBytes(v7, [&](CArchive& ar) { older.Serialize(ar); });
    ASSERT_EQ(older.GetSize(), 1);
    EXPECT_EQ(older.GetReceiverType(), BoxTypeNeutrino);
    EXPECT_EQ(older[0]->GetTitel(), u"News");

    // An entry that fails leaves those before it and raises.
    CRecordInfo bad;
    // Has a length but no channel, and is stored on its own. A plan would leave it out, so the
    // refused bytes have to be put together by hand.
    bad.SetDuration(90 * kMinute);
    Bytes broken = FromHex("01000000 02000000 03000000");
    const Bytes good = Fixture(10);
    const Bytes rejected = StoreBytes([&](CArchive& ar) { bad.Serialize(ar); });
    broken.insert(broken.end(), good.begin(), good.end());
    broken.insert(broken.end(), rejected.begin(), rejected.end());
    // A good entry follows the refused one, but since entries have no length in the archive the
    // reading stops at the exception and does not reach it.
    broken.insert(broken.end(), good.begin(), good.end());
    TraceLog log;
    CRecordInfoArray partial;
    const Raised raised = ArchiveFailure([&] { LoadBytes(broken, [&](CArchive& ar) { partial.Serialize(ar); }); });
    const std::string traced = log.Stop();
    EXPECT_EQ(raised.cause, CArchiveException::bufferFull);
    // A caller that catches the exception has a partial plan in hand: the entry read before the
    // failure stays in it.
    ASSERT_EQ(partial.GetSize(), 1);
    EXPECT_EQ(partial[0]->GetID(), u"{ID}");
    EXPECT_NE(traced.find("CRecordInfoArray::Serialize: Serialization failed..."), std::string::npos) << traced;

    // The retired reader always refuses.
    for (const Bytes& any : {Bytes{}, data}) {
        // Tried with no bytes at all and with a valid archive; the same exception for both shows
        // that it refuses before it reads anything.
        CRecordInfoArray p;
        const Raised old = ArchiveFailure([&] { LoadBytes(any, [&](CArchive& ar) { p.SerializeOld(ar); }); });
        EXPECT_EQ(old.cause, CArchiveException::badSchema);
        EXPECT_EQ(old.name, "CRecordInfoArray::SerializeOld: Format canceled ... ...");
    }

    // As a framework object: class name and schema ahead of the data.
    CRecordInfo one;
    one.SetTitle(u"T");
    one.SetChannelID(u"C");
    one.SetChannelName(u"N");
    // The operator writes the object through its run-time class, so the reader can create the
    // right type by itself.
    const Bytes object = StoreBytes([&](CArchive& ar) { ar << &one; });
    CRecordInfo* read = nullptr;
    LoadBytes(object, [&](CArchive& ar) { ar >> read; });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetID(), one.GetID());
    // The object was created by the extraction and belongs to the caller.
    delete read;
}

// Whatever entries a plan holds, what it writes reads back: an entry without a title (a user's own
// may have none) or without a channel name is stored with the names it has, and one without a
// channel, which nothing can record, is left out instead of making the whole plan unreadable.
TEST(RecordInfoArray, WhatAPlanWritesAlwaysReadsBack)
{
    const struct {
        const char16_t *channelID, *channelName, *title;
        int minutes;
        // The fallback goes in steps: a missing channel name becomes the channel ID, and a missing
        // title becomes the channel name as stored. "C" with both names empty thus gives "C"
        // twice, and "C" with "N" gives the title "N".
        const char16_t *storedName, *storedTitle;  // nullptr: left out
    } cases[] = {
        {u"C", u"N", u"T", 90, u"N", u"T"},
        {u"C", u"N", u"", 2, u"N", u"N"},
        {u"C", u"", u"T", 30, u"C", u"T"},
        {u"C", u"", u"", 30, u"C", u"C"},
        {u"", u"N", u"T", 30, nullptr, nullptr},
        {u"", u"", u"", 0, u"", u""},  // no length: the reader takes it as it is
    };
    CRecordInfoArray plan;
    for (const auto& c : cases) {
        CRecordInfo* e = Entry(Date(2024, 3, 4, 20, 15), c.minutes);
        e->SetChannelID(c.channelID);
        e->SetChannelName(c.channelName);
        e->SetTitle(c.title);
        plan.Add(e);
    }
    TraceLog log;
    const Bytes data = StoreBytes([&](CArchive& ar) { plan.Serialize(ar); });
    // Leaving an entry out is not silent; the trace is the only sign that the stored plan has
    // fewer entries than the one in memory.
    EXPECT_NE(log.Stop().find("has no channel, not stored"), std::string::npos);
    CRecordInfoArray back;
    LoadBytes(data, [&](CArchive& ar) { back.Serialize(ar); });
    // Counts the stored entries only, so it falls behind the cases after the one that is left out.
    int i = 0;
    for (const auto& c : cases) {
        if (!c.storedName) continue;
        // Fatal, because the lines below would otherwise use a position that does not exist.
        ASSERT_LT(i, back.GetSize());
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i]->GetChannelID(), c.channelID);
        EXPECT_EQ(back[i]->GetChannelName(), c.storedName);
        EXPECT_EQ(back[i]->GetTitel(), c.storedTitle);
        EXPECT_EQ(back[i]->GetDuration(), c.minutes * kMinute);
        ++i;
    }
    EXPECT_EQ(back.GetSize(), i);
    // The entries in memory keep what they had.
    EXPECT_EQ(plan[1]->GetTitel(), u"");
}

// Two valid entries may overlap by more minutes than an int holds; the correction then is the
// largest there is, not a wrapped (or undefined) count that skips it.
TEST(RecordInfoArray, CorrectDurationOfAnOverlapBeyondAnInt)
{
    CRecordInfoArray plan;
    // A hundred years lie between the two starts, and both ends stay before the year 9999, so that
    // dates and spans are valid and only the count of minutes is too large.
    CRecordInfo* x = Entry(Date(200, 1, 1), 0, 0, 0, u"x");
    x->SetDuration(3500000.0);  // about 9,580 years, a valid span
    CRecordInfo* y = Entry(Date(300, 1, 1), 0, 0, 0, u"y");
    // The overlap is 3,500,000 days less the 36,524 between the starts. At 1440 minutes a day that
    // is almost five thousand million, more than twice what an int holds.
    y->SetDuration(3500000.0);
    plan.Add(x);
    plan.Add(y);
    CRecordInfo given(*x);
    EXPECT_FALSE(plan.CorrectDuration(&given, 0.0));
    EXPECT_EQ(plan[0], x);
    // The limit is -INT_MAX and not INT_MIN, so the value can still be negated without overflow.
    EXPECT_EQ(x->GetKorrekturEnd(), -INT_MAX);
    EXPECT_EQ(y->GetKorrekturEnd(), 0);
}

// Moving an entry copies it: the source stays a complete, usable entry.
TEST(RecordInfo, MovesLeaveAUsableSource)
{
    // Held by a unique_ptr, so that the source itself is destroyed after both moves; contents
    // shared with a copy would be released twice there.
    std::unique_ptr<CRecordInfo> source(Entry(Date(2024, 3, 4, 20, 0), 70, 2, 3, u"event"));
    source->SetDescription(u"a description");
    const CString id = source->GetID();
    // Compares against the values given at the start and not against the other object. A move that
    // emptied both sides alike would otherwise go unnoticed.
    auto check = [&](const CRecordInfo& r, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(r.GetID(), id);
        EXPECT_EQ(r.GetEPGID(), CString(u"event"));
        EXPECT_EQ(r.GetChannelID(), CString(u"C"));
        EXPECT_EQ(r.GetChannelName(), CString(u"N"));
        EXPECT_EQ(r.GetDescription(), CString(u"a description"));
        EXPECT_EQ(r.GetStartTime(), Date(2024, 3, 4, 20, 0));
        EXPECT_EQ(r.GetKorrekturEnd(), 3);
    };
    CRecordInfo moved(std::move(*source));
    check(moved, "move-constructed");
    check(*source, "source after the move construction");
    CRecordInfo assigned;
    assigned = std::move(*source);
    check(assigned, "move-assigned");
    check(*source, "source after the move assignment");
    // The ID stays in the source as well, so after a move two entries have the same identity and
    // count as equal.
    EXPECT_TRUE(assigned == *source);
}
