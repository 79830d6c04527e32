// Zap, current service, PIDs, audio track and TV/radio mode, against the receiver simulator.
#include <atomic>
#include <chrono>
#include <thread>

#include "ReceiverClientTools.h"
#include "Resources.h"

using namespace rctest;

namespace {

// Prefix of the hand-written Fortis replies. It is a std::string rather than a char pointer, so
// that + with a literal joins the two; neighbouring literals after the + are merged by the
// compiler first.
const std::string kFortisXml = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n";

using ZapTest = ReceiverClientTest;
using PIDTest = ReceiverClientTest;
using ModeTest = ReceiverClientTest;

// Links a family to a channel its zap accepts. The failed-zap test looks its channel up here by
// family, so a family used there without an entry here would be skipped silently instead of
// failing.
struct FamilyChannel {
    Family family;
    const TCHAR* id;
    const TCHAR* satIdx;
    // Expected request as Paths returns it, without the leading slash. The keys handed to SetReply
    // do start with a slash, so the two forms cannot be swapped.
    const char* zapPath;
};

// One channel per family and the zap request it makes (the reader uses PIN 5283).
const FamilyChannel kChannels[] = {
    {Family::NeutrinoSD, u"4410002ee3", u"", "control/zapto?4410002ee3"},
    {Family::NeutrinoHD, u"c00003f300012b66", u"", "control/zapto?c00003f300012b66"},
    {Family::Enigma2, u"1:0:19:2B66:3F3:1:C00000:0:0:0:", u"", "web/zap?sRef=1:0:19:2B66:3F3:1:C00000:0:0:0:"},
    {Family::Enigma1, u"1:0:1:2ee3:441:1:c00000:0:0:0:", u"", "cgi-bin/zapTo?path=1:0:1:2ee3:441:1:c00000:0:0:0:"},
    {Family::Fortis, u"13", u"1", "frql?cmd=change_svc&sat_idx=1&svc_type=0&svc_idx=13&pin_code=%225283%22"},
};

}  // namespace

// For each family this reads the PIDs, zaps, and then looks at which cache the zap filled and
// which it dropped. The PID read comes first so that the PID cache is clean before the zap; Enigma
// 2 is the exception, as its PID cache stays dirty after a read too.
TEST_F(ZapTest, AZapIsRememberedAsTheCurrentServiceAndMakesThePIDsBeReadAgain)
{
    for (const FamilyChannel& c : kChannels) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(c.family));
        // The caches and the detected receiver are shared by the whole process, so without this
        // reset the reader would start with what the previous family left behind.
        CNHttpReader::Reset();
        Sim s(c.family);
        auto reader = MakeReader(s.Port());
        ASSERT_TRUE(CNHttpReader::IsInitialized());
        CPIDArray pids;
        ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
        // Detection and the PID read have sent requests of their own. They are dropped here
        // because the checks below expect the zap to be the one request in the log.
        s.sim.ClearRequests();

        CChannel channel = MakeChannel(c.id, c.satIdx);
        const auto start = std::chrono::steady_clock::now();
        // The second argument is a wait in milliseconds that a successful zap spends before it
        // returns. The test checks just the lower bound of 30 ms, since a busy machine may take
        // longer.
        ASSERT_TRUE(reader->SetChannel(&channel, 30));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
        EXPECT_EQ(Paths(s.sim), std::vector<std::string>{c.zapPath});
        EXPECT_FALSE(TestReader::ChannelCacheDirty());
        EXPECT_TRUE(TestReader::PIDCacheDirty());

        // The current service comes from the zap, without a request.
        CString id, satIdx = u"unchanged";
        ASSERT_TRUE(reader->GetCurrentChannel(id, satIdx));
        EXPECT_EQ(Utf8(id), Utf8(c.id));
        // An answer from the cache also writes the satellite index when it is empty: "unchanged"
        // becomes "" for the families without one. A first read from the receiver behaves
        // differently, see TheCurrentServiceIsReadPerFamilyAndCached.
        EXPECT_EQ(Utf8(satIdx), c.family == Family::Fortis ? "1" : "");
        EXPECT_EQ(s.sim.RequestCount(), 1u);
    }
}

// Each case first zaps successfully and then repeats the same zap with a bad reply, so the dirty
// channel cache at the end can only come from the failure.
TEST_F(ZapTest, AFailedZapLeavesBothCachesDirtyAndReturnsAtOnce)
{
    struct Case {
        const char* name;
        Family family;
        // Request pattern for SetReply. The trailing * stands for the rest of the query, so one
        // key matches whatever channel id follows.
        const char* key;
        ReceiverSim::Reply reply;
    };
    // The cases cover a bad status as well as a bad body. On Enigma 1 both count: status 200
    // without "ok" fails, and so does "ok" with status 404.
    const Case cases[] = {
        {"neutrino refused", Family::NeutrinoSD, "/control/zapto?*", {500, "text/plain", "error"}},
        {"enigma2 state false",
         Family::Enigma2,
         "/web/zap?sRef=*",
         {200, "text/xml", "<e2simplexmlresult><e2state>False</e2state></e2simplexmlresult>"}},
        {"enigma2 not xml", Family::Enigma2, "/web/zap?sRef=*", {200, "text/xml", "True"}},
        {"enigma1 without ok", Family::Enigma1, "/cgi-bin/zapTo?path=*", {200, "text/html", "-error"}},
        {"enigma1 refused", Family::Enigma1, "/cgi-bin/zapTo?path=*", {404, "text/html", "ok"}},
        {"fortis error",
         Family::Fortis,
         "/frql?cmd=change_svc*",
         {0, "", kFortisXml + "<frior><results error=\"3\"/></frior>"}},
        {"fortis not xml", Family::Fortis, "/frql?cmd=change_svc*", {0, "", kFortisXml + "error=\"0\""}},
    };
    PerFamily per;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        per.Sim(c.family);
        TestReader* reader = &per.Reader();
        ASSERT_TRUE(CNHttpReader::IsInitialized());
        for (const FamilyChannel& fc : kChannels) {
            if (fc.family != c.family) continue;
            CChannel channel = MakeChannel(fc.id, fc.satIdx);
            // Leaves the channel cache clean. Without this zap it could be dirty from the start,
            // and the check after the failure would prove nothing.
            ASSERT_TRUE(reader->SetChannel(&channel, 0));
            per.SetReply(c.key, c.reply);
            const auto start = std::chrono::steady_clock::now();
            // The wait asked for is 60 seconds and the limit below is 10, so a wait wrongly spent
            // after a failure shows up clearly, while a slow machine still passes.
            EXPECT_FALSE(reader->SetChannel(&channel, 60000));  // no wait after a failure
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            EXPECT_TRUE(TestReader::ChannelCacheDirty());
            EXPECT_TRUE(TestReader::PIDCacheDirty());
        }
    }
}

TEST_F(ZapTest, ZapEdgeCases)
{
    {  // NULL channel: nothing changes
        Sim s(Family::NeutrinoSD);
        auto reader = MakeReader(s.Port());
        CString id, satIdx;
        // Fills the channel cache, so that the check after the NULL zap can tell "left alone" from
        // "was dirty anyway".
        ASSERT_TRUE(reader->GetCurrentChannel(id, satIdx));
        s.sim.ClearRequests();
        EXPECT_FALSE(reader->SetChannel(nullptr, 0));
        EXPECT_FALSE(TestReader::ChannelCacheDirty());
        EXPECT_EQ(s.sim.RequestCount(), 0u);
        // Unreachable receiver: FALSE and both caches dirty.
        s.sim.Stop();
        CChannel channel = MakeChannel(u"4410002ee3");
        EXPECT_FALSE(reader->SetChannel(&channel, 0));
        EXPECT_TRUE(TestReader::ChannelCacheDirty());
        EXPECT_TRUE(TestReader::PIDCacheDirty());
    }
    {  // Enigma 1 answering 204: the zap happened, but the current service must be asked
        CNHttpReader::Reset();
        Sim s(Family::Enigma1);
        auto reader = MakeReader(s.Port());
        // The body is empty, so there is no "ok" to find in it. Status 204 is accepted as success
        // all the same, whereas a 200 without "ok" is a failed zap in the test above.
        s.sim.SetReply("/cgi-bin/zapTo?path=*", {204, "text/html", ""});
        CChannel channel = MakeChannel(u"1:0:1:2ee3:441:1:c00000:0:0:0:");
        EXPECT_TRUE(reader->SetChannel(&channel, 0));
        EXPECT_TRUE(TestReader::ChannelCacheDirty());
        s.sim.ClearRequests();
        CString id, satIdx;
        ASSERT_TRUE(reader->GetCurrentChannel(id, satIdx));
        EXPECT_EQ(Utf8(id), "1:0:1:2ee3:441:1:c00000:0:0:0:");
        EXPECT_EQ(Paths(s.sim), std::vector<std::string>{"cgi-bin/currentService"});
    }
    {  // Fortis: no PIN, no pin_code; radio mode asks for a radio service; no satellite index, no clean cache
        CNHttpReader::Reset();
        Sim s(Family::Fortis);
        // The second argument is the PIN. With an empty one the whole pin_code parameter is
        // missing from the request, instead of being sent with an empty value.
        auto reader = MakeReader(s.Port(), u"");
        s.sim.ClearRequests();
        CChannel channel = MakeChannel(u"13", u"1");
        ASSERT_TRUE(reader->SetChannel(&channel, 0));
        // On Fortis the mode is kept in the reader and sends no request, which is why the log
        // below holds three zaps and nothing else. Its effect is seen in the next zap, where
        // svc_type goes from 0 to 1.
        ASSERT_TRUE(reader->SetReceiverMode(DisplayModeRadio));
        ASSERT_TRUE(reader->SetChannel(&channel, 0));
        // Without a satellite index the zap is still sent, with "sat_idx=" left empty, and
        // succeeds. The channel cache stays dirty, so the next question about the current service
        // goes to the receiver.
        CChannel noSat = MakeChannel(u"13");
        ASSERT_TRUE(reader->SetChannel(&noSat, 0));
        EXPECT_TRUE(TestReader::ChannelCacheDirty());
        EXPECT_EQ(Paths(s.sim), (std::vector<std::string>{"frql?cmd=change_svc&sat_idx=1&svc_type=0&svc_idx=13",
                                                          "frql?cmd=change_svc&sat_idx=1&svc_type=1&svc_idx=13",
                                                          "frql?cmd=change_svc&sat_idx=&svc_type=1&svc_idx=13"}));
    }
    {  // Characters that would break the request line are escaped.
        CNHttpReader::Reset();
        Sim s(Family::NeutrinoSD);
        auto reader = MakeReader(s.Port());
        s.sim.ClearRequests();
        CChannel channel = MakeChannel(u"a b\r\nX-Injected: 1");
        ASSERT_TRUE(reader->SetChannel(&channel, 0));
        ASSERT_EQ(s.sim.RequestCount(), 1u);
        EXPECT_EQ(s.sim.Requests()[0].find("X-Injected: 1\r\n"), std::string::npos);
        // The space becomes %20 and CR LF becomes %0D%0A, so the text stays within one request
        // line. The colon is left as it is; Enigma service references such as 1:0:19:2B66 are sent
        // with their colons too.
        EXPECT_EQ(Paths(s.sim)[0], "control/zapto?a%20b%0D%0AX-Injected:%201");
    }
}

// The first read of the current service asks the receiver, the second is answered from the cache.
// The last three blocks feed replies from which no service can be taken, and each must give FALSE.
TEST_F(ZapTest, TheCurrentServiceIsReadPerFamilyAndCached)
{
    struct Case {
        Family family;
        const char* path;
        const char* id;
        const char* satIdx;
    };
    const Case cases[] = {
        {Family::NeutrinoSD, "control/zapto", "4410002ee3", ""},
        {Family::NeutrinoHD, "control/zapto", "c00003f300012b66", ""},
        {Family::Enigma2, "web/getcurrent", "1:0:19:2B66:3F3:1:C00000:0:0:0:", ""},
        {Family::Enigma1, "cgi-bin/currentService", "1:0:1:2ee3:441:1:c00000:0:0:0:", ""},
        {Family::Fortis, "frql?q=status", "12", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(c.family));
        CNHttpReader::Reset();
        Sim s(c.family);
        auto reader = MakeReader(s.Port());
        // The marker shows who writes the satellite index. A read from the receiver sets it on
        // Fortis alone and leaves it untouched on the other families.
        CString id, satIdx = u"untouched";
        if (c.family == Family::Fortis) {
            // The current-service read does not load the service list.
            EXPECT_FALSE(reader->GetCurrentChannel(id, satIdx));
            CPIDArray pids;
            // Loads the service list, which the Fortis status needs: it names a service by index,
            // and the index must be found in the list. This read does not fill the channel cache,
            // so the status is expected again below.
            ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
        }
        s.sim.ClearRequests();
        ASSERT_TRUE(reader->GetCurrentChannel(id, satIdx));
        EXPECT_EQ(Utf8(id), c.id);
        EXPECT_EQ(Utf8(satIdx), c.family == Family::Fortis ? c.satIdx : "untouched");
        EXPECT_EQ(Paths(s.sim), std::vector<std::string>{c.path});
        // Both values are emptied so that the second call has to fill them again from the cache;
        // otherwise the results of the first call would satisfy the checks.
        id.Empty();
        satIdx.Empty();
        ASSERT_TRUE(reader->GetCurrentChannel(id, satIdx));
        EXPECT_EQ(Utf8(id), c.id);
        EXPECT_EQ(Utf8(satIdx), c.satIdx);
        EXPECT_EQ(s.sim.RequestCount(), 1u);
    }
    {  // unusable replies
        CNHttpReader::Reset();
        Sim s(Family::NeutrinoSD);
        auto reader = MakeReader(s.Port());
        CString id, satIdx;
        // The id is the text before the first line feed. A reply without a line feed counts as
        // incomplete and is refused, even though it holds text.
        s.sim.SetReply("/control/zapto", {200, "text/plain", "no line feed"});
        EXPECT_FALSE(reader->GetCurrentChannel(id, satIdx));
        // Here the first line is empty. The second line is not taken in its place, and the cache
        // stays dirty.
        s.sim.SetReply("/control/zapto", {200, "text/plain", "\nsecond"});
        EXPECT_FALSE(reader->GetCurrentChannel(id, satIdx));
        EXPECT_TRUE(TestReader::ChannelCacheDirty());
    }
    {
        CNHttpReader::Reset();
        Sim s(Family::Enigma2);
        auto reader = MakeReader(s.Port());
        CString id, satIdx;
        // The XML is well formed and has the expected root, but the service element is empty.
        // Without an id the read fails rather than returning an empty channel.
        s.sim.SetReply("/web/getcurrent",
                       {200, "text/xml", "<e2currentserviceinformation><e2service/></e2currentserviceinformation>"});
        EXPECT_FALSE(reader->GetCurrentChannel(id, satIdx));
    }
    {  // a Fortis service that is not in the list
        CNHttpReader::Reset();
        Sim s(Family::Fortis);
        auto reader = MakeReader(s.Port());
        // The status is readable, but index 99 has no entry in the service list, so neither PIDs
        // nor a current service can be derived from it.
        s.sim.SetReply("/frql?q=status",
                       {0, "", kFortisXml + "<frior><results><live><svc idx=\"99\"/></live></results></frior>"});
        CString id, satIdx;
        CPIDArray pids;
        EXPECT_FALSE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
        EXPECT_FALSE(reader->GetCurrentChannel(id, satIdx));
    }
}

// Runs the same replies through both Neutrino families. Each case reads twice: a good reply must
// be answered from the cache the second time, a bad one must be asked for again.
TEST_F(PIDTest, NeutrinoLinesWithAndWithoutThePMTLine)
{
    struct Case {
        const char* name;
        const char* reply;  // nullptr: the fixture
        // pmt, pcr and vtxt are flags that keep the line of that kind in the result. skip is a PID
        // number to leave out, with 0 for none.
        int pmt, pcr, vtxt, skip;
        BOOL ok;
        const char* expected;
        // Number of PIDs in the cache after the read. The three flags do not change it: "four
        // lines" returns two PIDs and caches four. A skipped PID is not stored, so 101, 102 and
        // 103 with 102 skipped leave two.
        int cached;
    };
    // The first line is the video PID and gets the name Video if it has none; leading zeros are
    // dropped, so 00101 becomes 101. A video PID of 0 is not stored: "0" followed by "102 Radio"
    // gives one PID, and "0" alone gives none and therefore FALSE.
    const Case cases[] = {
        {"four lines", "00101\n00102 Deutsch\n00104 vtxt\n00100 pmt\n", 0, 0, 0, 0, TRUE, "101=Video 102=Deutsch", 4},
        {"keep pmt", "00101\n00102 Deutsch\n00104 vtxt\n00100 pmt\n", 1, 0, 0, 0, TRUE, "101=Video 102=Deutsch 100=pmt",
         4},
        {"keep teletext", "00101\n00102 Deutsch\n00104 vtxt\n00100 pmt\n", 0, 0, 1, 0, TRUE,
         "101=Video 102=Deutsch 104=vtxt", 4},
        {"no pmt line", "00101\n00102 Deutsch\n00104 vtxt\n", 1, 0, 0, 0, TRUE, "101=Video 102=Deutsch", 3},
        {"pcr line", "101\n102 English\n101 pcr\n", 0, 0, 0, 0, TRUE, "101=Video 102=English", 3},
        {"keep pcr", "101\n102 English\n101 pcr\n", 0, 1, 0, 0, TRUE, "101=Video 102=English 101=pcr", 3},
        {"skipped pid", "101\n102 Deutsch\n103 English\n", 0, 0, 0, 102, TRUE, "101=Video 103=English", 2},
        {"radio: first line named", "0\n102 Radio\n", 0, 0, 0, 0, TRUE, "102=Radio", 1},
        {"without line feed", "00101", 0, 0, 0, 0, FALSE, "", 0},
        {"video 0 only", "0\n", 0, 0, 0, 0, FALSE, "", 0},
        {"stops at an empty line", "101\n102 Deutsch\n\n103 English\n", 0, 0, 0, 0, TRUE, "101=Video 102=Deutsch", 2},
    };
    PerFamily per;
    for (const Family family : {Family::NeutrinoSD, Family::NeutrinoHD}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ReceiverSim::FamilyFolder(family)) + " " + c.name);
            ReceiverSim& sim = per.Sim(family);
            per.SetReply("/control/zapto?getallpids", {200, "text/plain", c.reply});
            // The cache outlives a case, as it belongs to the process. Left clean, it would answer
            // with the PIDs of the previous case and the new reply would never be requested.
            ASSERT_TRUE(CNHttpReader::ResetPIDCache());
            TestReader* reader = &per.Reader();
            CPIDArray pids;
            EXPECT_EQ(reader->GetAllPIDs(pids, c.pmt, c.pcr, c.vtxt, c.skip), c.ok);
            EXPECT_EQ(Describe(pids), c.expected);
            EXPECT_EQ(Paths(sim), std::vector<std::string>{"control/zapto?getallpids"});
            // The cache keeps the whole list; a failed read leaves it dirty.
            EXPECT_EQ(TestReader::PIDCacheDirty(), !c.ok);
            if (c.ok) {
                EXPECT_EQ(TestReader::CachedPIDCount(), c.cached);
            }
            CPIDArray again;
            EXPECT_EQ(reader->GetAllPIDs(again, c.pmt, c.pcr, c.vtxt, c.skip), c.ok);
            EXPECT_EQ(Describe(again), c.expected);
            // A successful read costs one request for both calls. After a failure nothing was
            // cached, so the second call asks again and the count is two.
            EXPECT_EQ(sim.RequestCount(), c.ok ? 1u : 2u);
        }
    }
}

TEST_F(PIDTest, TheCacheAnswersWithEveryFilterAndAZapDropsIt)
{
    Sim s(Family::NeutrinoSD);
    auto reader = MakeReader(s.Port());
    s.sim.ClearRequests();
    CPIDArray pids;
    // This fixture has no PCR line, so asking for all three extras gives four PIDs. The calls
    // below ask for less and then for more again, which works only if filtering leaves the cached
    // list complete.
    ASSERT_TRUE(reader->GetAllPIDs(pids, 1, 1, 1, 0));
    EXPECT_EQ(Describe(pids), "511=Video 512=Deutsch 514=vtxt 510=pmt");
    // The same array is passed again and holds just the new result afterwards: GetAllPIDs replaces
    // the contents and does not append.
    ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "511=Video 512=Deutsch");
    ASSERT_TRUE(reader->GetAllPIDs(pids, 1, 0, 1, 0));
    EXPECT_EQ(Describe(pids), "511=Video 512=Deutsch 514=vtxt 510=pmt");
    EXPECT_EQ(s.sim.RequestCount(), 1u);

    CChannel channel = MakeChannel(u"4410002ee3");
    ASSERT_TRUE(reader->SetChannel(&channel, 0));
    s.sim.SetReply("/control/zapto?getallpids", {200, "text/plain", "00611\n00612 English\n"});
    ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "611=Video 612=English");
    // Three in all: the first PID read, the zap, and the PID read the zap made necessary.
    EXPECT_EQ(s.sim.RequestCount(), 3u);

    // A reset empties every cache.
    CNHttpReader::Reset();
    EXPECT_TRUE(TestReader::PIDCacheDirty());
    EXPECT_TRUE(TestReader::ChannelCacheDirty());
    EXPECT_EQ(TestReader::CachedPIDCount(), 0);
    EXPECT_EQ(TestReader::CachedMode(), DisplayModeUnknown);
    EXPECT_FALSE(CNHttpReader::IsInitialized());
    // The reader object still exists, but after the reset it has no detected receiver. Both calls
    // return FALSE without sending anything, so the count stays at three.
    EXPECT_FALSE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    CString id, satIdx;
    EXPECT_FALSE(reader->GetCurrentChannel(id, satIdx));
    EXPECT_EQ(s.sim.RequestCount(), 3u);
}

TEST_F(PIDTest, Enigma1SkipsTeletextAndClockAndAddsThePMTOnlyWhenAsked)
{
    struct Case {
        const char* reply;  // nullptr: the fixture
        int pmt, skip;
        const char* expected;
    };
    // Results keep the order of the reply with the PMT last. In the last case the line "103 " has
    // nothing after the space, so 101 and 102 remain.
    const Case cases[] = {
        {nullptr, 0, 0, "101=Video 102=Deutsch"},
        {nullptr, 1, 0, "101=Video 102=Deutsch 100=pmt"},
        {nullptr, 1, 100, "101=Video 102=Deutsch 100=pmt"},  // the PMT is not tested for the skipped PID
        {nullptr, 0, 102, "101=Video"},
        {"101\n102 Deutsch\n103 \n", 0, 0, "101=Video 102=Deutsch"},  // a line without a name
    };
    PerFamily per;
    for (const Case& c : cases) {
        per.Sim(Family::Enigma1);
        if (c.reply) per.SetReply("/control/zapto?getallpids", {200, "text/plain", c.reply});
        ASSERT_TRUE(CNHttpReader::ResetPIDCache());
        TestReader* reader = &per.Reader();
        CPIDArray pids;
        EXPECT_TRUE(reader->GetAllPIDs(pids, c.pmt, 0, 0, c.skip));
        EXPECT_EQ(Describe(pids), c.expected);
        EXPECT_FALSE(TestReader::PIDCacheDirty());
    }
}

// A read without the PMT (a PID refresh) fills the cache; a later caller that wants the PMT (the
// recording start) gets it from the cache all the same, with no second request.
TEST_F(PIDTest, Enigma1CacheKeepsThePMTForACallerThatWantsIt)
{
    Sim s(Family::Enigma1);
    auto reader = MakeReader(s.Port());
    s.sim.ClearRequests();
    CPIDArray pids;
    // The read without the PMT has to come first. In the other order the cache would have been
    // filled by a caller that wanted the PMT, and the test would not show that it is stored
    // regardless.
    ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "101=Video 102=Deutsch");
    ASSERT_TRUE(reader->GetAllPIDs(pids, 1, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "101=Video 102=Deutsch 100=pmt");
    ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "101=Video 102=Deutsch");
    EXPECT_EQ(s.sim.RequestCount(), 1u);
}

// The video, PMT and fallback audio PIDs come from web/about, the named tracks from
// web/getaudiotracks. A track list that is absent or empty falls back to the audio PID of
// web/about; one that arrives but cannot be used fails the read.
TEST_F(PIDTest, Enigma2CombinesAboutAndAudioTracksAndIsAskedEveryTime)
{
    // Fixes the interface language, so that the names compared below do not depend on the setting
    // of the machine. The last line of the test sets it back to 0.
    SetUILanguageForTesting(1033);
    Sim s(Family::Enigma2);
    auto reader = MakeReader(s.Port());
    s.sim.ClearRequests();
    CPIDArray pids;
    ASSERT_TRUE(reader->GetAllPIDs(pids, 1, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "1101=Video 1102=Deutsch 1106=Dolby Digital 5.1 1100=pmt");
    ASSERT_EQ(pids.GetSize(), 4);
    // The index is the receiver's own track number, which SetAudioTrack later sends as the id.
    // Entries that are not audio tracks, such as the video PID, carry -1.
    EXPECT_EQ(pids.GetAt(1)->GetIndex(), 0);
    EXPECT_FALSE(pids.GetAt(1)->IsAC3());
    EXPECT_EQ(pids.GetAt(2)->GetIndex(), 1);
    EXPECT_TRUE(pids.GetAt(2)->IsAC3());
    EXPECT_EQ(pids.GetAt(0)->GetIndex(), -1);
    EXPECT_EQ(Paths(s.sim), (std::vector<std::string>{"web/about", "web/getaudiotracks"}));
    EXPECT_TRUE(TestReader::PIDCacheDirty());

    ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 1106));
    EXPECT_EQ(Describe(pids), "1101=Video 1102=Deutsch");
    // Two requests per read, because this family does not keep its PIDs: the cache is still dirty
    // after a success, and the second call asks both pages again.
    EXPECT_EQ(s.sim.RequestCount(), 4u);

    // No track listed: the audio PID of web/about.
    s.sim.SetReply("/web/getaudiotracks", {200, "text/xml", "<e2audiotracklist/>"});
    ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "1101=Video 1102=AUDIO");

    // Status 200 with another root element is an error, not an empty list, so there is no fallback
    // to web/about.
    s.sim.SetReply("/web/getaudiotracks", {200, "text/xml", "<other/>"});
    EXPECT_FALSE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    // The track has an id but no PID. It is not passed over; the whole read fails.
    s.sim.SetReply("/web/getaudiotracks", {200, "text/xml",
                                           "<e2audiotracklist><e2audiotrack><e2audiotrackid>0</e2audiotrackid>"
                                           "</e2audiotrack></e2audiotracklist>"});
    EXPECT_FALSE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    // A box without the track list: the PIDs of web/about; without a sound PID there, none.
    s.sim.SetReply("/web/getaudiotracks", {500, "text/xml", ""});
    ASSERT_TRUE(reader->GetAllPIDs(pids, 1, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "1101=Video 1102=AUDIO 1100=pmt");
    s.sim.SetMissing({"/web/getaudiotracks"});
    ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "1101=Video 1102=AUDIO");
    // An audio PID of N/A is no number, and with the track list missing there is no other source
    // for one. The video PID alone is not enough in TV mode.
    s.sim.SetReply("/web/about",
                   {200, "text/xml", "<e2abouts><e2about><e2vpid>1101</e2vpid><e2apid>N/A</e2apid></e2about></e2abouts>"});
    EXPECT_FALSE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    SetUILanguageForTesting(0);
}

TEST_F(PIDTest, Enigma2InTVModeNeedsVideoAndAudio)
{
    Sim s(Family::Enigma2);
    auto reader = MakeReader(s.Port());
    _ReceiverDispalyMode mode = DisplayModeUnknown;
    // Makes the mode known before the replies are changed. The number of PIDs a read must find
    // depends on it, so the order of these steps matters.
    ASSERT_TRUE(reader->GetReceiverMode(mode));
    ASSERT_EQ(mode, DisplayModeTV);

    // Without e2vpid the list holds one track: too few for TV, enough for radio.
    s.sim.SetReply(
        "/web/about",
        {200, "text/xml", "<e2abouts><e2about><e2apid>1102</e2apid><e2pmtpid>1100</e2pmtpid></e2about></e2abouts>"});
    s.sim.SetReply("/web/getaudiotracks",
                   {200, "text/xml",
                    "<e2audiotracklist><e2audiotrack><e2audiotrackid>0</e2audiotrackid>"
                    "<e2audiotrackpid>1102</e2audiotrackpid><e2audiotrackdescription>Radio</e2audiotrackdescription>"
                    "</e2audiotrack></e2audiotracklist>"});
    CPIDArray pids;
    EXPECT_FALSE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    // The PMT raises the number needed from two to three. The reply yields 1102 and 1100, so the
    // PMT cannot stand in for the missing video PID.
    EXPECT_FALSE(reader->GetAllPIDs(pids, 1, 0, 0, 0));  // with the PMT: two of three
    ASSERT_TRUE(reader->SetReceiverMode(DisplayModeRadio));
    ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "1102=Radio");
    EXPECT_TRUE(pids.IsRadio());

    // Read afresh, the mode follows the PIDs of the current service.
    CNHttpReader::Reset();
    auto fresh = MakeReader(s.Port());
    ASSERT_TRUE(fresh->GetReceiverMode(mode));
    EXPECT_EQ(mode, DisplayModeRadio);
}

// Fortis has no PID page: the status gives the index of the live service and the service list
// gives its PIDs. The test follows the list through its life: loaded once, kept over a zap,
// replaced after a reset, and held back for a pause when unreadable.
TEST_F(PIDTest, FortisTakesThePIDsFromItsServiceList)
{
    Sim s(Family::Fortis);
    auto reader = MakeReader(s.Port());
    s.sim.ClearRequests();
    CPIDArray pids;
    // All three flags are set, yet only video and audio come back. The audio PID has no name of
    // its own and is shown as MPEG.
    ASSERT_TRUE(reader->GetAllPIDs(pids, 1, 1, 1, 0));
    EXPECT_EQ(Describe(pids), "511=Video 512=MPEG");
    EXPECT_EQ(Paths(s.sim), (std::vector<std::string>{"frql?q=svc_list", "frql?q=status"}));
    EXPECT_EQ(TestReader::FortisServiceCount(), 100);  // the services of the fixture list
    EXPECT_FALSE(TestReader::PIDCacheDirty());

    // Another service: after a zap only the status is asked; the list is kept.
    CChannel channel = MakeChannel(u"13", u"1");
    ASSERT_TRUE(reader->SetChannel(&channel, 0));
    s.sim.SetReply("/frql?q=status",
                   {0, "", kFortisXml + "<frior><results><live><svc idx=\"13\"/></live></results></frior>"});
    s.sim.ClearRequests();
    // Skipping 522, the audio PID of service 13, leaves the video PID alone. This is still a
    // success, unlike on Enigma 2 in TV mode.
    ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 522));
    EXPECT_EQ(Describe(pids), "521=Video");
    EXPECT_EQ(Paths(s.sim), (std::vector<std::string>{"frql?q=status"}));

    // A list with one incomplete service is installed whole: that service's missing audio PID is
    // left out of its PIDs, and the other services keep theirs; the list is asked for once.
    CNHttpReader::Reset();
    s.sim.SetReply("/frql?q=svc_list",
                   {0, "",
                    kFortisXml + "<frior><results><sat idx=\"1\"><tp>"
                                 "<svc idx=\"12\" fav=\"1\" vpid=\"511\" apid=\"512\"><service>A</service></svc>"
                                 "<svc idx=\"13\" fav=\"1\" vpid=\"521\"><service>B</service></svc>"
                                 "</tp></sat></results></frior>"});
    auto again = MakeReader(s.Port());
    s.sim.ClearRequests();
    // The status reply set earlier still names service 13, which has no apid in the new list,
    // hence the single video PID.
    ASSERT_TRUE(again->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "521=Video");
    EXPECT_EQ(TestReader::FortisServiceCount(), 2);
    CChannel first = MakeChannel(u"12", u"1");
    ASSERT_TRUE(again->SetChannel(&first, 0));
    s.sim.SetReply("/frql?q=status",
                   {0, "", kFortisXml + "<frior><results><live><svc idx=\"12\"/></live></results></frior>"});
    ASSERT_TRUE(again->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_EQ(Describe(pids), "511=Video 512=MPEG");
    const std::vector<std::string> sent = Paths(s.sim);
    // The list, the status, the zap and the status again. A second list request after the zap
    // would make it five.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "frql?q=svc_list");
    EXPECT_EQ(sent[3], "frql?q=status");

    // A list that cannot be read at all fails, and is not asked for again within its pause, a reset
    // of the detection included; after the pause it is read.
    static std::atomic<ULONGLONG> s_tick{1000000};
    CFORTISServiceArray::SetClockForTesting([] { return s_tick.load(); });
    // Puts the normal clock back in its destructor, so that this also happens when a failed ASSERT
    // leaves the test early. Otherwise later tests would run with a clock that stands still.
    struct RealClock {
        ~RealClock() { CFORTISServiceArray::SetClockForTesting(nullptr); }
    } realClock;
    CNHttpReader::Reset();
    // The XML breaks off with its elements still open, so no part of the list can be used. This
    // differs from the list above, which was complete but had a service without an audio PID.
    s.sim.SetReply("/frql?q=svc_list", {0, "", kFortisXml + "<frior><results><sat idx=\"1\">"});
    auto broken = MakeReader(s.Port());
    s.sim.ClearRequests();
    EXPECT_FALSE(broken->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_FALSE(broken->GetAllPIDs(pids, 0, 0, 0, 0));
    CString name;
    EXPECT_FALSE(broken->GetBoxTypeName(name));
    // Two PID reads and the box name all need the list, yet it was requested once. The later calls
    // fail at once because the pause is running.
    EXPECT_EQ(Paths(s.sim), std::vector<std::string>{"frql?q=svc_list"});
    // The good list of the fixture is served again from here on. The next read fails nevertheless,
    // since the pause is not tied to the reader or to the detection and survives the reset.
    s.sim.ClearReply("/frql?q=svc_list");
    CNHttpReader::Reset();
    auto mended = MakeReader(s.Port());
    s.sim.ClearRequests();
    EXPECT_FALSE(mended->GetAllPIDs(pids, 0, 0, 0, 0));
    for (const std::string& path : Paths(s.sim)) EXPECT_NE(path, "frql?q=svc_list");
    // Moves the clock forward by exactly the length of the pause. That is already enough, so the
    // list may be asked for again at the limit and not just after it.
    s_tick += CFORTISServiceArray::kUnreadableRetryMs;
    s.sim.ClearRequests();
    ASSERT_TRUE(mended->GetAllPIDs(pids, 0, 0, 0, 0));
    EXPECT_EQ(Paths(s.sim), (std::vector<std::string>{"frql?q=svc_list", "frql?q=status"}));
}

// The page holds the video PID on its first line and the audio PID on its second. Unlike
// GetAllPIDs, this call asks for the same Neutrino path on all five families.
TEST_F(PIDTest, GetPIDsAsksTheNeutrinoInterfaceOfEveryFirmware)
{
    struct Case {
        Family family;
        const char* reply;  // nullptr: the fixture
        BOOL ok;
        int video, audio;
    };
    // A missing second line gives audio 0 and still TRUE. If the first line is empty, reading
    // stops there: "\n512\n" gives 0 for both, not audio 512.
    const Case cases[] = {
        {Family::NeutrinoSD, nullptr, TRUE, 511, 512}, {Family::NeutrinoSD, "511\n", TRUE, 511, 0},
        {Family::NeutrinoSD, "\n512\n", TRUE, 0, 0},   {Family::NeutrinoHD, nullptr, TRUE, 1101, 1102},
        {Family::Enigma1, nullptr, TRUE, 101, 102},    {Family::Fortis, nullptr, TRUE, 511, 512},
        {Family::Enigma2, nullptr, FALSE, 0, 0},  // has no such page
    };
    PerFamily per;
    for (const Case& c : cases) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(c.family));
        ReceiverSim& sim = per.Sim(c.family);
        if (c.reply) per.SetReply("/control/zapto?getpids", {200, "text/plain", c.reply});
        // Starting at -1 shows that both values are always written by this call, also when it
        // returns FALSE, as on Enigma 2 where they become 0.
        int video = -1, audio = -1;
        EXPECT_EQ(per.Reader().GetPIDs(video, audio), c.ok);
        EXPECT_EQ(video, c.video);
        EXPECT_EQ(audio, c.audio);
        EXPECT_EQ(Paths(sim), std::vector<std::string>{"control/zapto?getpids"});
    }
}

TEST_F(PIDTest, AudioTrackIsSelectedOnlyOnEnigma2)
{
    {
        Sim s(Family::Enigma2);
        auto reader = MakeReader(s.Port());
        s.sim.ClearRequests();
        // The arguments are PID, name, track index and an AC3 flag. The request below carries the
        // index 1, not the PID 1106.
        CPID track(u"1106", u"Dolby Digital", 1, 1);
        ASSERT_TRUE(reader->SetAudioTrack(&track));
        EXPECT_EQ(Paths(s.sim), std::vector<std::string>{"web/selectaudiotrack?id=1"});
        EXPECT_TRUE(TestReader::PIDCacheDirty());
        CPID noIndex(u"1102", u"Deutsch", -1, 0);
        EXPECT_FALSE(reader->SetAudioTrack(&noIndex));
        EXPECT_FALSE(reader->SetAudioTrack(nullptr));
        // The status is 200, so the failure can be seen only in the text of e2result.
        s.sim.SetReply("/web/selectaudiotrack?id=*", {200, "text/xml", "<e2result>Failed</e2result>"});
        EXPECT_FALSE(reader->SetAudioTrack(&track));
        // The two requests are the successful selection and the one answered with Failed. A track
        // with index -1 and a NULL track are turned down before anything is sent.
        EXPECT_EQ(s.sim.RequestCount(), 2u);
    }
    for (const Family family : {Family::NeutrinoSD, Family::NeutrinoHD, Family::Enigma1, Family::Fortis}) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(family));
        CNHttpReader::Reset();
        Sim s(family);
        auto reader = MakeReader(s.Port());
        CPIDArray pids;
        // Fills the PID cache, so that the last check of the loop can show that SetAudioTrack
        // leaves it clean. On these families the call reports TRUE without doing anything at the
        // receiver.
        ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
        s.sim.ClearRequests();
        CPID track(u"512", u"English", 1, 0);
        EXPECT_TRUE(reader->SetAudioTrack(&track));
        EXPECT_EQ(s.sim.RequestCount(), 0u);
        EXPECT_FALSE(TestReader::PIDCacheDirty());
    }
}

TEST_F(ModeTest, NeutrinoReadsAndSwitchesTheMode)
{
    struct Case {
        const char* reply;
        _ReceiverDispalyMode mode;
    };
    // Upper and lower case are treated alike and a CR before the line feed is ignored. An unknown
    // word still counts as a successful read; it just yields DisplayModeUnknown.
    const Case cases[] = {
        {"tv\n", DisplayModeTV},       {"tv\r\n", DisplayModeTV},      {"radio\r\n", DisplayModeRadio},
        {"Radio\n", DisplayModeRadio}, {"what\n", DisplayModeUnknown},
    };
    PerFamily per;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ReceiverSim& sim = per.Sim(Family::NeutrinoHD);
        per.SetReply("/control/getmode", {200, "text/plain", c.reply});
        // A known mode would be returned from the cache without a request, and the reply of this
        // case would go unread.
        TestReader::ForgetMode();
        _ReceiverDispalyMode mode = DisplayModeTV;
        ASSERT_TRUE(per.Reader().GetReceiverMode(mode));
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(TestReader::CachedMode(), c.mode);
        EXPECT_EQ(sim.RequestCount(), 1u);
    }
    {  // no line feed: TRUE, nothing known
        CNHttpReader::Reset();
        Sim s(Family::NeutrinoHD);
        s.sim.SetReply("/control/getmode", {200, "text/plain", "tv"});
        auto reader = MakeReader(s.Port());
        _ReceiverDispalyMode mode = DisplayModeRadio;
        EXPECT_TRUE(reader->GetReceiverMode(mode));
        // The caller's value is left as it was, so TRUE alone does not mean that the mode was
        // read. With an unknown word, in contrast, the value is overwritten.
        EXPECT_EQ(mode, DisplayModeRadio);
        EXPECT_EQ(TestReader::CachedMode(), DisplayModeUnknown);
    }

    CNHttpReader::Reset();
    Sim s(Family::NeutrinoSD);
    auto reader = MakeReader(s.Port());
    s.sim.ClearRequests();
    // DisplayModeUnknown cannot be sent to a receiver. It is refused without a request, as the log
    // checked below holds nothing but the mode read.
    EXPECT_FALSE(reader->SetReceiverMode(DisplayModeUnknown));
    _ReceiverDispalyMode mode = DisplayModeUnknown;
    ASSERT_TRUE(reader->GetReceiverMode(mode));
    ASSERT_TRUE(reader->GetReceiverMode(mode));  // cached
    EXPECT_EQ(mode, DisplayModeTV);
    EXPECT_EQ(Paths(s.sim), std::vector<std::string>{"control/getmode"});

    // With clean caches the same mode is not sent again.
    CPIDArray pids;
    CString id, satIdx;
    // Fills the PID cache, and the next line the channel cache. Both must be clean for the
    // shortcut tested here, in which setting the current mode sends nothing.
    ASSERT_TRUE(reader->GetAllPIDs(pids, 0, 0, 0, 0));
    ASSERT_TRUE(reader->GetCurrentChannel(id, satIdx));
    s.sim.ClearRequests();
    EXPECT_TRUE(reader->SetReceiverMode(DisplayModeTV));
    EXPECT_EQ(s.sim.RequestCount(), 0u);
    EXPECT_FALSE(TestReader::PIDCacheDirty());

    // Another mode is switched and makes both caches dirty.
    ASSERT_TRUE(reader->SetReceiverMode(DisplayModeRadio));
    EXPECT_EQ(Paths(s.sim), std::vector<std::string>{"control/setmode?radio"});
    EXPECT_EQ(TestReader::CachedMode(), DisplayModeRadio);
    EXPECT_TRUE(TestReader::PIDCacheDirty());
    EXPECT_TRUE(TestReader::ChannelCacheDirty());
    s.sim.SetReply("/control/setmode?*", {500, "text/plain", ""});
    EXPECT_FALSE(reader->SetReceiverMode(DisplayModeTV));
    // The cached mode changes only once the receiver has accepted the switch. After the refused
    // one it still says radio, which is what the receiver last confirmed.
    EXPECT_EQ(TestReader::CachedMode(), DisplayModeRadio);
}

// These families get no mode request. The reader derives a first value by itself and afterwards
// just stores what SetReceiverMode is given.
TEST_F(ModeTest, EnigmaAndFortisKeepTheModeThemselves)
{
    for (const Family family : {Family::Enigma2, Family::Enigma1, Family::Fortis}) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(family));
        CNHttpReader::Reset();
        Sim s(family);
        auto reader = MakeReader(s.Port());
        _ReceiverDispalyMode mode = DisplayModeUnknown;
        ASSERT_TRUE(reader->GetReceiverMode(mode));
        EXPECT_EQ(mode, DisplayModeTV);
        s.sim.ClearRequests();
        ASSERT_TRUE(reader->SetReceiverMode(DisplayModeRadio));
        EXPECT_EQ(TestReader::CachedMode(), DisplayModeRadio);
        EXPECT_EQ(s.sim.RequestCount(), 0u);
        ASSERT_TRUE(reader->GetReceiverMode(mode));
        EXPECT_EQ(mode, DisplayModeRadio);
    }
    // A mode read that fails leaves the mode unknown.
    CNHttpReader::Reset();
    Sim s(Family::Enigma1);
    // On Enigma 1 the mode is derived from the PID page, so refusing that page makes the mode read
    // fail.
    s.sim.SetReply("/control/zapto?getallpids", {404, "text/plain", ""});
    auto reader = MakeReader(s.Port());
    _ReceiverDispalyMode mode = DisplayModeTV;
    EXPECT_FALSE(reader->GetReceiverMode(mode));
    EXPECT_EQ(mode, DisplayModeUnknown);
    // With the page still refused, setting a mode fails as well, although on this family the
    // switch itself sends no request.
    EXPECT_FALSE(reader->SetReceiverMode(DisplayModeTV));
}

// Each thread has its own reader but both work on the same caches and zap to different services.
// Failures are counted in an atomic and checked after the join, on the main thread.
TEST_F(ZapTest, TwoReadersOnTwoThreadsShareTheCaches)
{
    Sim s(Family::Fortis);
    std::atomic<int> failures{0};
    auto work = [&](const TCHAR* id) {
        auto reader = MakeThreadReader(s.Port());
        CChannel channel = MakeChannel(id, u"1");
        for (int i = 0; i < 8; ++i) {
            CPIDArray pids;
            CString current, satIdx;
            COleDateTime t;
            _ReceiverDispalyMode mode;
            // Services 12 and 13 both have two PIDs in the fixture, so the size is right whichever
            // thread zapped last. The PIDs themselves may belong to the other thread's service and
            // are not compared.
            if (!reader->GetAllPIDs(pids, 0, 0, 0, 0) || pids.GetSize() != 2) ++failures;
            if (!reader->SetChannel(&channel, 0)) ++failures;
            // The other thread may have zapped since the line above, so the id is not checked. The
            // satellite index is 1 for both channels and must hold in every order.
            if (!reader->GetCurrentChannel(current, satIdx) || satIdx != u"1") ++failures;
            if (!reader->GetReceiverMode(mode) || !reader->GetTime(t)) ++failures;
        }
    };
    std::thread a(work, u"12");
    std::thread b(work, u"13");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    // Both threads may have read the list; it is installed once.
    EXPECT_EQ(TestReader::FortisServiceCount(), 100);  // the services of the fixture list
}

TEST_F(ZapTest, ReadersOnTwoThreadsLoseTheReceiverAtOnce)
{
    // Every failed connect resets the process-wide state, and a reset waits for every reader's
    // connect lock: two failing at once must not wait for each other.
    int port = 0;
    {
        Sim s(Family::NeutrinoSD);
        port = s.Port();
        // Detects the receiver while the simulator is still running. The shared state is therefore
        // initialised when the threads start, and their failed connects have something to reset.
        auto detect = MakeReader(port);
        ASSERT_TRUE(CNHttpReader::IsInitialized());
    }
    auto work = [port] {
        auto reader = MakeThreadReader(port);
        // The result is ignored, since nothing listens on the port any more. The many rounds make
        // it likely that both threads fail at the same moment; a deadlock would show as a join
        // that does not return.
        for (int i = 0; i < 200; ++i) reader->IsReceiverAvailible();
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_FALSE(CNHttpReader::IsInitialized());
}
