// Firmware detection and the receiver's clock, against the receiver simulator.
#include <cstdlib>
#include <ctime>

#include "ReceiverClientTools.h"

using namespace rctest;

namespace {

// The order in which detection asks, written as Paths() returns it, without the leading slash.
// Enigma 2 has the first two entries, Neutrino HD and Neutrino ask the same version query one
// after the other, Fortis has the fifth and Enigma 1 the last two. A change in the detection's
// order has to be made here as well, since the tests compare whole sequences.
const std::vector<std::string> kProbes = {"web/about",          "web/getcurrent", "control/info?version",
                                          "control/info?version", "frql?cmd=check_pin", "cgi-bin/streaminfo",
                                          "control/info?settings"};

// n may be at most kProbes.size(), because the end iterator is computed without a check.
// FirstProbes(4) ends with the second version query, the one Neutrino sends.
std::vector<std::string> FirstProbes(size_t n) { return {kProbes.begin(), kProbes.begin() + n}; }
// Works on its own copy of the list, so calls can be nested: Then(FirstProbes(5),
// {"frql?cmd=check_pin"}) gives six entries, the last two alike, which is the pattern of a probe
// asked twice.
std::vector<std::string> Then(std::vector<std::string> paths, std::initializer_list<std::string> more)
{
    paths.insert(paths.end(), more);
    return paths;
}

const std::string kFortisXml = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n";

using DetectTest = ReceiverClientTest;
using TimeTest = ReceiverClientTest;

}  // namespace

// Detection happens while the reader is constructed, and its result is shared by the whole
// process. The test therefore reads it through static functions and proves the probe order from
// the requests the simulator logged.
TEST_F(DetectTest, EachFamilyIsFoundByTheFirstProbeThatAnswers)
{
    struct Case {
        Family family;
        _ReceiverType type;
        size_t probes;  // requests until the family answers
        BOOL enigma, neutrino;
    };
    // The probe count is the position of the family's first answered probe in kProbes: Neutrino is
    // reached with the fourth request, after two for Enigma 2 and one for Neutrino HD. Fortis
    // belongs to neither the Enigma nor the Neutrino group, hence FALSE twice.
    const Case cases[] = {
        {Family::Enigma2, BoxTypeEnigma2, 1, TRUE, FALSE},
        {Family::NeutrinoHD, BoxTypeNeutrinoHD, 3, FALSE, TRUE},
        {Family::NeutrinoSD, BoxTypeNeutrino, 4, FALSE, TRUE},
        {Family::Fortis, BoxTypeFortis, 5, FALSE, FALSE},
        {Family::Enigma1, BoxTypeDreamE1, 6, TRUE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(c.family));
        // Without this reset the family found in the previous round would still hold, and the new
        // reader would send no probes at all.
        CNHttpReader::Reset();
        Sim s(c.family);
        auto reader = MakeReader(s.Port());  // detects
        _ReceiverType type = BoxTypeUnknown;
        EXPECT_TRUE(CNHttpReader::GetBoxType(type));
        EXPECT_EQ(type, c.type);
        EXPECT_TRUE(CNHttpReader::IsInitialized());
        EXPECT_EQ(Paths(s.sim), FirstProbes(c.probes));

        EXPECT_FALSE(CNHttpReader::IsReceiverUnknown());
        EXPECT_EQ(CNHttpReader::IsReceiverEnigma(), c.enigma);
        EXPECT_EQ(CNHttpReader::IsReceiverNeutrino(), c.neutrino);
        EXPECT_EQ(CNHttpReader::IsReceiverEnigmaHD(), c.type == BoxTypeEnigma2);
        EXPECT_EQ(CNHttpReader::IsReceiverEnigmaSD(), c.type == BoxTypeDreamE1);
        EXPECT_EQ(CNHttpReader::IsReceiverNeutrinoHD(), c.type == BoxTypeNeutrinoHD);
        EXPECT_EQ(CNHttpReader::IsReceiverNeutrinoSD(), c.type == BoxTypeNeutrino);
        EXPECT_EQ(CNHttpReader::IsReceiverFortis(), c.type == BoxTypeFortis);

        // The detection holds for every later reader of the process.
        s.sim.ClearRequests();
        auto second = MakeReader(s.Port());
        // Counted before Initialize() is called, so the zero shows that constructing a second
        // reader costs no request.
        EXPECT_EQ(s.sim.RequestCount(), 0u);
        EXPECT_TRUE(second->Initialize());
    }
}

TEST_F(DetectTest, UnreachableOrRefusingReceiversStayUndetected)
{
    // Starts with a real family on purpose: the next two lines then show that a failed GetBoxType
    // also overwrites the argument with BoxTypeUnknown.
    _ReceiverType type = BoxTypeEnigma2;
    EXPECT_FALSE(CNHttpReader::GetBoxType(type));
    EXPECT_EQ(type, BoxTypeUnknown);

    {  // nothing listens on the port
        int port = 0;
        {
            // The inner scope starts a simulator just to learn a free port and stops it again, so
            // that the reader below meets a port that was in use a moment ago and now has no
            // listener.
            Sim gone(Family::Enigma2);
            port = gone.Port();
        }
        auto reader = MakeReader(port);
        EXPECT_FALSE(CNHttpReader::IsInitialized());
        EXPECT_TRUE(CNHttpReader::IsReceiverUnknown());
        EXPECT_FALSE(reader->Initialize());
    }
    {  // wrong credentials: every probe is refused, and the next reader probes again
        Sim s(Family::Enigma2);
        s.sim.SetCredentials("root", "sat4pass");
        auto reader = MakeReader(s.Port(), u"5283", u"root", u"wrong");
        EXPECT_FALSE(CNHttpReader::GetBoxType(type));
        EXPECT_EQ(type, BoxTypeUnknown);
        EXPECT_EQ(Paths(s.sim), kProbes);
        auto again = MakeReader(s.Port(), u"5283", u"root", u"wrong");
        // The log is not cleared between the two readers, so it holds both rounds: 2 * 7 = 14
        // requests. A failed detection is not remembered, which is also why the reader with the
        // right credentials below needs no Reset() first.
        EXPECT_EQ(s.sim.RequestCount(), 2 * kProbes.size());
        // The right credentials find it.
        auto right = MakeReader(s.Port(), u"5283", u"root", u"sat4pass");
        EXPECT_TRUE(CNHttpReader::IsReceiverEnigmaHD());
    }
    {  // no address
        // The block before ended with Enigma 2 detected. That result has to go, or IsInitialized()
        // would still be TRUE for the reader without an address.
        CNHttpReader::Reset();
        auto reader = std::make_unique<TestReader>(nullptr, 0, FALSE, 80, u"", u"", FALSE, u"", u"", 0, 0, u"", 1000,
                                                   1000, nullptr);
        EXPECT_FALSE(reader->Initialize());
        EXPECT_FALSE(CNHttpReader::IsInitialized());
    }
}

// A receiver that lets a family's probes' receive time-out pass without a word is asked no other
// family's probes: they would each wait as long. The family's own probe is still asked once more
// (Enigma 2 its second probe), so a box whose first probe answers late is found. A refusal, a
// dropped connection or a foreign reply is an answer, and the next family is asked.
TEST_F(DetectTest, ASilentReceiverIsAskedNoMoreProbes)
{
    using Kind = ReceiverSim::FaultKind;
    struct Case {
        const char* name;
        Family family;
        Kind kind;
        const char* path;                 // the fault's target ("" every request)
        std::vector<std::string> probes;  // requests the detection sends
        _ReceiverType type;
        unsigned delayMs = 0;
        int times = 0;  // requests the fault holds for (0 all)
    };
    // The delay of 1500 outlasts the receive time-out of 300 given to the reader, so a delayed
    // reply counts as silence. With times = 1 just the first matching request is late and the
    // repeated probe is answered. The Neutrino row thus shows three version queries: Neutrino HD's
    // late one, its repeat, which carries no HD marker, and Neutrino's own. The Enigma 2 row needs
    // no limit, as its second probe has another path. "/xyz" matches no probe, so that row runs
    // without any fault in effect.
    const Case cases[] = {
        {"silent", Family::Enigma2, Kind::Stall, "", FirstProbes(2), BoxTypeUnknown},
        {"Enigma 2 answering its first probe after the time-out", Family::Enigma2, Kind::Delay, "/web/about",
         FirstProbes(2), BoxTypeEnigma2, 1500},
        {"Neutrino HD answering its first probe after the time-out", Family::NeutrinoHD, Kind::Delay,
         "/control/info?version", FirstProbes(4), BoxTypeNeutrinoHD, 1500, 1},
        {"Neutrino answering its first probe after the time-out", Family::NeutrinoSD, Kind::Delay,
         "/control/info?version", Then(FirstProbes(4), {"control/info?version"}), BoxTypeNeutrino, 1500, 1},
        {"Fortis answering its first probe after the time-out", Family::Fortis, Kind::Delay, "/frql",
         Then(FirstProbes(5), {"frql?cmd=check_pin"}), BoxTypeFortis, 1500, 1},
        {"Enigma 1 answering its first probe after the time-out", Family::Enigma1, Kind::Delay, "/cgi-bin/streaminfo",
         Then(FirstProbes(6), {"cgi-bin/streaminfo"}), BoxTypeDreamE1, 1500, 1},
        {"silent from the third probe", Family::Enigma1, Kind::Stall, "/control/info", FirstProbes(4), BoxTypeUnknown},
        {"Fortis silent on its probe", Family::Fortis, Kind::Stall, "/frql",
         Then(FirstProbes(5), {"frql?cmd=check_pin"}), BoxTypeUnknown},
        {"Enigma 1 silent on its first probe", Family::Enigma1, Kind::Stall, "/cgi-bin/streaminfo",
         Then(FirstProbes(6), {"cgi-bin/streaminfo", "control/info?settings"}), BoxTypeUnknown},
        {"refusing", Family::Enigma2, Kind::WrongStatus, "", kProbes, BoxTypeUnknown},
        {"dropping", Family::Enigma2, Kind::CloseWithoutReply, "", kProbes, BoxTypeUnknown},
        {"foreign until its own probe", Family::Enigma1, Kind::WrongStatus, "/xyz", FirstProbes(6), BoxTypeDreamE1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNHttpReader::Reset();
        Sim s(c.family);
        // The fault must be in place before the reader exists, because the constructor already
        // sends the probes.
        s.sim.SetFault({c.kind, c.path, c.times, c.delayMs, 0, 404, 0});
        auto reader = MakeReader(s.Port(), u"5283", u"root", u"sat4pass", 300);  // detects
        _ReceiverType type = BoxTypeUnknown;
        // GetBoxType reports success exactly when a family was found, so the expected result
        // follows from the expected type.
        EXPECT_EQ(CNHttpReader::GetBoxType(type), c.type != BoxTypeUnknown);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(Paths(s.sim), c.probes);
        s.sim.ClearFault();
    }
}

TEST_F(DetectTest, RepliesDecideTheFamily)
{
    struct Case {
        const char* name;
        const char* key;
        ReceiverSim::Reply reply;
        _ReceiverType type;
    };
    // Both version probes get the same reply, so a row tests two decisions. "version=1" has no HD
    // marker and is taken by the Neutrino probe that follows. "hdbox" is refused by both: the HD
    // check does not count "hd" at position 0, and the plain Neutrino check does not accept the
    // text either. An empty version reply identifies nothing.
    const Case cases[] = {
        // web/about is not examined: any accepted reply means Enigma 2.
        {"about in plain text", "/web/about", {200, "text/plain", "whatever"}, BoxTypeEnigma2},
        {"HD after the first character", "/control/info?version", {200, "text/plain", "imagename=xHD\n"},
         BoxTypeNeutrinoHD},
        {"marker at the start", "/control/info?version", {200, "text/plain", "Cool-Stream\n"}, BoxTypeNeutrinoHD},
        {"coolstream inside", "/control/info?version", {200, "text/plain", "a coolstream box\n"}, BoxTypeNeutrinoHD},
        {"hd only at position 0", "/control/info?version", {200, "text/plain", "hdbox\n"}, BoxTypeUnknown},
        {"no marker", "/control/info?version", {200, "text/plain", "version=1\n"}, BoxTypeNeutrino},
        {"empty version", "/control/info?version", {200, "text/plain", ""}, BoxTypeUnknown},
        {"check_pin without frior", "/frql?cmd=check_pin", {0, "", kFortisXml + "<other/>"}, BoxTypeUnknown},
        {"check_pin with frior", "/frql?cmd=check_pin", {0, "", kFortisXml + "<frior/>"}, BoxTypeFortis},
        {"Enigma 1 second test", "/control/info?settings", {200, "text/plain", "boxtype=x\n"}, BoxTypeDreamE1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNHttpReader::Reset();
        // Enigma 1 answers none of the probes before its own: a clean background for each case.
        Sim s(Family::Enigma1);
        // Takes away the simulator's own Enigma 1 answer. Otherwise each row that expects
        // BoxTypeUnknown would end as Enigma 1, and the last row would never get as far as its
        // second test, control/info?settings.
        s.sim.SetReply("/cgi-bin/streaminfo", {404, "text/html", ""});
        s.sim.SetReply(c.key, c.reply);
        auto reader = MakeReader(s.Port());
        _ReceiverType type = BoxTypeUnknown;
        EXPECT_EQ(CNHttpReader::GetBoxType(type), c.type != BoxTypeUnknown);
        EXPECT_EQ(type, c.type);
    }
}

TEST_F(TimeTest, EachFamilyReadsItsClockOnceAndNearMidnightTakesTheNearestDay)
{
    // Neutrino sends Unix time: the expected local texts are Berlin's
    setenv("TZ", "Europe/Berlin", 1);
    // The C library takes up the changed TZ here, before FakeClock's mktime and the conversions to
    // local time rely on it.
    tzset();
    struct Case {
        const char* name;
        Family family;
        const char* key;  // nullptr: the fixture
        ReceiverSim::Reply reply;
        // Year, month, day, hour, minute and second of the PC's clock, in the order FakeClock::Set
        // takes them.
        int pc[6];
        BOOL ok;
        const char* expected;  // nullptr: the PC's time
        size_t requests;
        // Has no effect in rows with ok FALSE, since a failed read is expected to be uncached
        // anyway.
        BOOL cached = TRUE;  // when ok: FALSE where the PC's time stood in for an unusable answer
    };
    const ReceiverSim::Reply e2{200, "text/xml; charset=UTF-8", ""};
    auto E2 = [&](const char* time) {
        ReceiverSim::Reply r = e2;
        r.body = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2currenttime>") + time + "</e2currenttime>";
        return r;
    };
    auto E1 = [](const char* time) {
        return ReceiverSim::Reply{200, "text/html; charset=utf-8",
                                  std::string("<tr><td>Current time:</td><td>") + time + "</td></tr>"};
    };
    // An Enigma 2 reply holds a time of day without a date, so the day is the one that brings it
    // nearest to the PC's clock. With the PC at 23:59:50 on the 17th, 00:00:05 would be almost a
    // day behind on the same date but is 15 seconds ahead on the 18th. In the other direction,
    // 00:00:05 on 1 March 2024 and 23:59:50 give 29 February. Enigma 1 follows the same rule
    // although its text names a date: "Dec 31 00:00:03" read at 23:59:59 becomes 1 January.
    const Case cases[] = {
        {"enigma2", Family::Enigma2, nullptr, {}, {2023, 11, 17, 21, 30, 0}, TRUE, "2023-11-17 21:34:56", 1},
        {"enigma2 receiver past midnight", Family::Enigma2, "/web/currenttime", E2("00:00:05"),
         {2023, 11, 17, 23, 59, 50}, TRUE, "2023-11-18 00:00:05", 1},
        {"enigma2 receiver before midnight", Family::Enigma2, "/web/currenttime", E2("23:59:50"),
         {2024, 3, 1, 0, 0, 5}, TRUE, "2024-02-29 23:59:50", 1},
        {"enigma2 unreadable time", Family::Enigma2, "/web/currenttime", E2("later"), {2023, 11, 17, 21, 30, 0},
         TRUE, nullptr, 1, FALSE},
        {"enigma2 hour out of range", Family::Enigma2, "/web/currenttime", E2("25:00:00"), {2023, 11, 17, 21, 30, 0},
         TRUE, nullptr, 1, FALSE},
        {"enigma2 refused", Family::Enigma2, "/web/currenttime", {500, "text/plain", "x"}, {2023, 11, 17, 21, 30, 0},
         TRUE, nullptr, 1, FALSE},
        {"enigma1", Family::Enigma1, nullptr, {}, {2023, 11, 17, 21, 0, 0}, TRUE, "2023-11-17 21:34:56", 1},
        {"enigma1 receiver past midnight", Family::Enigma1, "/cgi-bin/status", E1("Sat Dec 31 00:00:03 2023"),
         {2023, 12, 31, 23, 59, 59}, TRUE, "2024-01-01 00:00:03", 1},
        {"enigma1 no time", Family::Enigma1, "/cgi-bin/status", E1("unknown"), {2023, 11, 17, 21, 0, 0}, TRUE,
         nullptr, 1, FALSE},
        {"enigma1 refused", Family::Enigma1, "/cgi-bin/status", {404, "text/html", ""}, {2023, 11, 17, 21, 0, 0}, FALSE,
         "invalid", 1},
        // 1,700,000,000 s is 2023-11-14 22:13:20 UTC, 23:13:20 in Berlin.
        {"neutrino sd", Family::NeutrinoSD, nullptr, {}, {2023, 11, 14, 23, 0, 0}, TRUE, "2023-11-14 23:13:20", 1},
        {"neutrino line feed first", Family::NeutrinoSD, "/control/gettime?rawtime", {200, "text/plain", "\n1\n"},
         {2023, 11, 14, 23, 0, 0}, FALSE, "invalid", 1},
        {"neutrino not a number", Family::NeutrinoSD, "/control/gettime?rawtime", {200, "text/plain", "soon\n"},
         {2023, 11, 14, 23, 0, 0}, FALSE, "invalid", 1},
        {"neutrino hd", Family::NeutrinoHD, nullptr, {}, {2023, 11, 14, 23, 0, 0}, TRUE, "2023-11-14 23:13:20", 1},
        {"fortis has no clock", Family::Fortis, nullptr, {}, {2023, 11, 14, 23, 0, 0}, TRUE, nullptr, 0},
    };
    // Declared before the simulators and readers, so that it is destroyed after them and the fake
    // clock stays in force for as long as they live.
    FakeClock clock;
    PerFamily per;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also clears the request log, so the probes of a fresh detection do not count towards
        // c.requests.
        ReceiverSim& sim = per.Sim(c.family);
        if (c.key) per.SetReply(c.key, c.reply);
        // Rows of one family share the detected reader. Without this reset the difference learned
        // in the previous row would answer, and no request would be sent.
        ASSERT_TRUE(CNHttpReader::ResetTimeCache());
        FakeClock::Set(c.pc[0], c.pc[1], c.pc[2], c.pc[3], c.pc[4], c.pc[5]);
        const COleDateTime pc(FakeClock::Now());
        TestReader* reader = &per.Reader();
        ASSERT_TRUE(CNHttpReader::IsInitialized());

        COleDateTime t;
        EXPECT_EQ(reader->GetTime(t), c.ok);
        EXPECT_EQ(Text(t), c.expected ? c.expected : Text(pc));
        EXPECT_EQ(sim.RequestCount(), c.requests);
        // Only a time the receiver told is cached: after a failure or a stand-in the next call asks again.
        const bool cached = c.ok && c.cached;
        EXPECT_EQ(CNHttpReader::IsTimeCacheReseted(), !cached);
        if (cached) {
            // From now on the PC's clock plus the difference, without a request.
            FakeClock::Advance(100);
            COleDateTime later;
            EXPECT_TRUE(reader->GetTime(later));
            // For example 21:34:56 becomes 21:36:36. The hundred seconds come from the fake clock
            // alone, as the unchanged request count on the next line shows.
            EXPECT_EQ(Text(later), Text(t + COleDateTimeSpan(0, 0, 0, 100)));
            EXPECT_EQ(sim.RequestCount(), c.requests);
        } else {
            EXPECT_EQ(reader->GetTime(t), c.ok);
            // Nothing was cached, so the second call costs as much as the first: two requests in
            // total where one was expected.
            EXPECT_EQ(sim.RequestCount(), 2 * c.requests);
        }
    }
}

// An Enigma 2 time request left without an answer (held, or closed without a byte) is a failure:
// no time, nothing learned, and the next call asks again; an answer is learned at once. (A firmware
// that answers with an error status lacks the query: the PC's time stands in, see above.)
TEST_F(TimeTest, AnEnigma2TimeRequestWithoutAnAnswerFailsAndLearnsNothing)
{
    FakeClock clock;
    FakeClock::Set(2023, 11, 17, 21, 0, 0);
    Sim s(Family::Enigma2);
    // The short receive time-out bounds the wait in the Stall round, where no reply ever comes.
    auto reader = MakeReader(s.Port(), u"5283", u"root", u"sat4pass", 300);
    for (ReceiverSim::FaultKind kind : {ReceiverSim::FaultKind::Stall, ReceiverSim::FaultKind::CloseWithoutReply}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ReceiverSim::Fault fault;
        fault.kind = kind;
        fault.path = "/web/currenttime";
        s.sim.SetFault(fault);
        ASSERT_TRUE(CNHttpReader::ResetTimeCache());
        COleDateTime t;
        EXPECT_FALSE(reader->GetTime(t));
        EXPECT_EQ(Text(t), "invalid");
        EXPECT_TRUE(CNHttpReader::IsTimeCacheReseted());
        s.sim.ClearFault();
    }
    // Drops the detection's probes and the failed attempts from the log, so that the final count
    // covers the one successful read. The same reader is used again: a failed time request does
    // not undo the detection.
    s.sim.ClearRequests();
    COleDateTime t;
    ASSERT_TRUE(reader->GetTime(t));
    EXPECT_EQ(Text(t), "2023-11-17 21:34:56");
    EXPECT_FALSE(CNHttpReader::IsTimeCacheReseted());
    EXPECT_EQ(s.sim.RequestCount(), 1u);
}

TEST_F(TimeTest, TheCacheIsAskedAgainAfterItsResetAndFailsWithoutDetection)
{
    FakeClock clock;
    FakeClock::Set(2023, 11, 17, 21, 0, 0);
    COleDateTime t;
    {
        auto undetected = std::make_unique<TestReader>();
        EXPECT_FALSE(undetected->GetTime(t));
    }
    Sim s(Family::Enigma2);
    auto reader = MakeReader(s.Port());
    s.sim.ClearRequests();
    ASSERT_TRUE(reader->GetTime(t));
    EXPECT_EQ(Text(t), "2023-11-17 21:34:56");
    // The difference is kept in days, receiver minus PC: 21:34:56 less 21:00:00 is 2096 seconds,
    // or about 0.02426 of a day.
    EXPECT_NEAR(static_cast<double>(CNHttpReader::GetCachedTimeDelta()), (34 * 60 + 56) / 86400.0, 1e-9);

    s.sim.SetReply("/web/currenttime", {200, "text/xml", "<e2currenttime>21:40:00</e2currenttime>"});
    EXPECT_TRUE(CNHttpReader::ResetTimeCache());
    EXPECT_TRUE(CNHttpReader::IsTimeCacheReseted());
    ASSERT_TRUE(reader->GetTime(t));
    EXPECT_EQ(Text(t), "2023-11-17 21:40:00");
    // One request before the reset and one after it. The changed reply alone would not have been
    // noticed while the difference was cached.
    EXPECT_EQ(s.sim.RequestCount(), 2u);

    // A reset of the detection forgets the difference too.
    CNHttpReader::Reset();
    EXPECT_TRUE(CNHttpReader::IsTimeCacheReseted());
    // The same reader succeeded above. It fails now because the detection it relies on belongs to
    // the process and was reset.
    EXPECT_FALSE(reader->GetTime(t));
}
