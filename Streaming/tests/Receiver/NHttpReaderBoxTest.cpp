// Box information, messages, power state, remote control lock, EPG service and bouquet file,
// against the receiver simulator of every firmware family.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "BoxControlTestSupport.h"
#include "Resources.h"

using namespace BoxControlTest;

namespace {

// These values are column numbers of OperationCase::expected, so the third entry of a row is the
// Neutrino SD one. Changing their order without reordering the table rows would compare one
// family's request with another's.
constexpr int kE2 = 0, kE1 = 1, kNSD = 2, kNHD = 3, kFortis = 4;

// The switch ties each family to its column by name, so the numeric values of the enum do not
// matter. A value outside the enum would fall through to the Enigma 2 column.
int Index(Family family)
{
    switch (family) {
    case Family::Enigma2: return kE2;
    case Family::Enigma1: return kE1;
    case Family::NeutrinoSD: return kNSD;
    case Family::NeutrinoHD: return kNHD;
    case Family::Fortis: return kFortis;
    }
    return 0;
}

// A null path with TRUE means that the operation succeeds without asking the box, which differs
// from a refused request, written as a path with FALSE. Paths are written as Paths() returns them,
// without the leading slash.
struct PerFamily {
    const char* path;  // nullptr: no request
    BOOL result;
};

// A std::function holds the call because some rows capture locals of the test while others capture
// nothing.
struct OperationCase {
    const char* name;
    std::function<BOOL(CNHttpReader&)> run;
    PerFamily expected[5];  // Enigma 2, Enigma 1, Neutrino SD, Neutrino HD, Fortis
};

}  // namespace

// One box and one reader per family run through the whole table in order, so an operation also has
// to work after the ones above it. Each row then checks three things: the result, the exact
// request, and that no second request went out.
TEST(NHttpReaderBox, RequestPathsAndResultsPerFamily)
{
    // The lambdas in the table take scratch and running by reference, so both are declared before
    // the table and have to live as long as it does.
    CString scratch;
    int running = 0;
    // Only the Neutrino style requests tell the two kinds of message apart: a second argument of 1
    // gives popup=, 0 gives nmsg=. The two Enigma families send the same request, with type=1 or
    // icon=1, in both rows.
    const char* const kMsgNeutrinoPopup = "control/message?popup=Hallo%20Welt";
    const OperationCase cases[] = {
        {"Message popup",
         [](CNHttpReader& r) { return r.Message(u"Hallo Welt", 1); },
         {{"web/message?text=Hallo%20Welt&type=1&timeout=7", TRUE},
          {"cgi-bin/xmessage?caption=QanvisNG%20HD&body=Hallo%20Welt&icon=1&timeout=7", TRUE},
          {kMsgNeutrinoPopup, TRUE},
          {kMsgNeutrinoPopup, TRUE},
          {kMsgNeutrinoPopup, TRUE}}},
        {"Message plain",
         [](CNHttpReader& r) { return r.Message(u"Hallo Welt", 0); },
         {{"web/message?text=Hallo%20Welt&type=1&timeout=7", TRUE},
          {"cgi-bin/xmessage?caption=QanvisNG%20HD&body=Hallo%20Welt&icon=1&timeout=7", TRUE},
          {"control/message?nmsg=Hallo%20Welt", TRUE},
          {"control/message?nmsg=Hallo%20Welt", TRUE},
          {"control/message?nmsg=Hallo%20Welt", TRUE}}},
        {"WakeUp",
         [](CNHttpReader& r) { return r.WakeUp(); },
         {{"web/powerstate?newstate=4", TRUE},
          {"cgi-bin/admin?command=wakeup", TRUE},
          {"control/standby?off", TRUE},
          {"control/standby?off", TRUE},
          {"control/standby?off", TRUE}}},
        {"StandBy",
         [](CNHttpReader& r) { return r.StandBy(); },
         {{"web/powerstate?newstate=5", TRUE},
          {"cgi-bin/admin?command=standby", TRUE},
          {"control//standby?on", TRUE},
          {"control//standby?on", TRUE},
          {"control//standby?on", TRUE}}},
        {"ShutDown",
         [](CNHttpReader& r) { return r.ShutDown(); },
         {{"web/powerstate?newstate=1", TRUE},
          {"cgi-bin/admin?command=shutdown", TRUE},
          {"control/shutdown", TRUE},
          {"control/shutdown", TRUE},
          {"control/shutdown", TRUE}}},
        {"Reboot",
         [](CNHttpReader& r) { return r.Reboot(); },
         {{"web/powerstate?newstate=2", TRUE},
          {"cgi-bin/admin?command=reboot", TRUE},
          {"control/reboot", TRUE},
          {"control/reboot", TRUE},
          {"control/reboot", TRUE}}},
        // The Neutrino request on every firmware: Enigma 2 boxes do not know it.
        {"EnableRemoteControl unlock",
         [](CNHttpReader& r) { return r.EnableRemoteControl(1); },
         {{"control/rc?unlock", FALSE},
          {"control/rc?unlock", TRUE},
          {"control/rc?unlock", TRUE},
          {"control/rc?unlock", TRUE},
          {"control/rc?unlock", TRUE}}},
        {"EnableRemoteControl lock",
         [](CNHttpReader& r) { return r.EnableRemoteControl(0); },
         {{"control/rc?lock", FALSE},
          {"control/rc?lock", TRUE},
          {"control/rc?lock", TRUE},
          {"control/rc?lock", TRUE},
          {"control/rc?lock", TRUE}}},
        {"ControlSectionSD start",
         [](CNHttpReader& r) { return r.ControlSectionSD(1); },
         {{nullptr, TRUE},
          {"control/zapto?startsectionsd", TRUE},
          {"control/zapto?startsectionsd", TRUE},
          {"control/zapto?startsectionsd", TRUE},
          {"control/zapto?startsectionsd", TRUE}}},
        {"ControlSectionSD stop",
         [](CNHttpReader& r) { return r.ControlSectionSD(0); },
         {{nullptr, TRUE},
          {"control/zapto?stopsectionsd", TRUE},
          {"control/zapto?stopsectionsd", TRUE},
          {"control/zapto?stopsectionsd", TRUE},
          {"control/zapto?stopsectionsd", TRUE}}},
        {"GetControlSectionSD",
         [&running](CNHttpReader& r) {
             // Seven is neither of the two expected values, so the check after the run proves that
             // the call wrote its result. On Enigma 2, for example, the 7 has to become 0 although
             // nothing is asked.
             running = 7;
             return r.GetControlSectionSD(running);
         },
         {{nullptr, TRUE},
          {nullptr, TRUE},
          {"control/zapto?statussectionsd", TRUE},
          {"control/zapto?statussectionsd", TRUE},
          {"control/zapto?statussectionsd", TRUE}}},
        {"GetBouquetsXml",
         [&scratch](CNHttpReader& r) { return r.GetBouquetsXml(scratch); },
         {{"control/getbouquetsxml", FALSE},
          {"control/getbouquetsxml", TRUE},
          {"control/getbouquetsxml", TRUE},
          {"control/getbouquetsxml", TRUE},
          {"control/getbouquetsxml", TRUE}}},
        {"ControlPlayback",
         [](CNHttpReader& r) { return r.ControlPlayback(0); },
         {{nullptr, TRUE}, {nullptr, TRUE}, {nullptr, TRUE}, {nullptr, TRUE}, {nullptr, TRUE}}},
    };

    for (Family family : kFamilies) {
        Box box(family);
        for (const OperationCase& c : cases) {
            SCOPED_TRACE(std::string(ReceiverSim::FamilyFolder(family)) + ": " + c.name);
            const PerFamily& want = c.expected[Index(family)];
            // The list then holds the requests of this row alone; what the previous operation sent
            // would otherwise be compared as well.
            box.sim.ClearRequests();
            EXPECT_EQ(c.run(*box.reader), want.result);
            const std::vector<std::string> paths = Paths(box.sim);
            if (want.path) {
                // Comparing the whole vector catches a wrong path, a missing request and an extra
                // one in a single check.
                EXPECT_EQ(paths, std::vector<std::string>{want.path});
            } else {
                // The streamed part runs only when the expectation fails, that is, when there is
                // at least one path, so front() is not reached on an empty vector.
                EXPECT_TRUE(paths.empty()) << paths.front();
            }
            // The name is turned into a string because == on two char pointers would compare
            // addresses. The expected state follows the request: 1 where the box was asked, 0
            // where no request goes out.
            if (std::string(c.name) == "GetControlSectionSD") {
                EXPECT_EQ(running, want.path ? 1 : 0) << "the simulated EPG service runs";
            }
        }
    }
}

// Each case starts a fresh box, since the recorded requests are compared without being cleared
// first. Neutrino HD gives its name without an HTTP request, so there the record has to stay
// empty.
TEST(NHttpReaderBox, BoxTypeNamePerFamily)
{
    struct Case {
        Family family;
        const char* path;  // nullptr: no request
        const char16_t* name;
    };
    const Case cases[] = {
        {Family::Enigma2, "web/about", u"SimBox 7100"},
        // The bare ampersands of <url> and <catalog> are cut out before parsing.
        {Family::Enigma1, "xml/boxinfo", u"SimBox 500"},
        {Family::NeutrinoSD, "control/info?settings", u"Sim-Box 2"},
        {Family::NeutrinoHD, nullptr, u"Neutrino-HD"},
        {Family::Fortis, "frql?q=svc_list", u"Octagon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(c.family));
        Box box(c.family);
        CString name;
        EXPECT_TRUE(box.reader->GetBoxTypeName(name));
        EXPECT_EQ(name, CString(c.name));
        if (c.path) {
            EXPECT_EQ(Paths(box.sim), std::vector<std::string>{c.path});
        } else {
            EXPECT_TRUE(Paths(box.sim).empty());
        }
    }
}

// Two kinds of failure are kept apart. A reply that arrives but cannot be parsed still gives TRUE
// and the family's name; a request that fails gives FALSE and a name meaning unknown.
TEST(NHttpReaderBox, BoxTypeNameFallbacks)
{
    {
        // Not XML: the family's own name, and the PID strings are left alone.
        Box box(Family::Enigma2);
        // Status and content type are those of a good reply and only the elements are left open,
        // so it is the parsing that fails here and not the request.
        box.sim.SetReply("/web/about", {200, "text/xml; charset=UTF-8", "<e2abouts><e2about>broken"});
        CString name;
        EXPECT_TRUE(box.reader->GetBoxTypeName(name));
        EXPECT_EQ(name, CString(u"Enigma II"));
    }
    {
        Box box(Family::Enigma1);
        // The model element is closed by the wrong tag, which makes the document malformed
        // although a model text is in it. That text must not come back as the name.
        box.sim.SetReply("/xml/boxinfo", {200, "text/xml; charset=utf-8", "<boxinfo><model>unclosed</boxinfo>"});
        CString name;
        EXPECT_TRUE(box.reader->GetBoxTypeName(name));
        EXPECT_EQ(name, CString(u"Enigma I"));
    }
    {
        // A refused request leaves the preset name, in the UI language.
        SetUILanguageForTesting(1033);
        Box box(Family::NeutrinoSD);
        box.sim.SetFault({ReceiverSim::FaultKind::WrongStatus, "/control/info?settings", 1, 0, 0, 500, 0});
        // A text from before shows that the failing call overwrites the name as well. A caller
        // cannot count on its old value after FALSE.
        CString name(u"previous");
        EXPECT_FALSE(box.reader->GetBoxTypeName(name));
        EXPECT_EQ(name, CString(u"unknown"));
        // The same reader is asked again after the switch from English (1033) to German (1031), so
        // the name has to follow the language in force at the time of the call.
        SetUILanguageForTesting(1031);
        name = u"previous";
        box.sim.SetFault({ReceiverSim::FaultKind::WrongStatus, "/control/info?settings", 1, 0, 0, 404, 0});
        EXPECT_FALSE(box.reader->GetBoxTypeName(name));
        EXPECT_EQ(name, CString(u"unbekannt"));
        // The language is set through a free function and not through the box, so it would outlast
        // this block and reach later tests if it were not set back.
        SetUILanguageForTesting(0);
    }
    {
        // Neutrino HD: no request, but the box must answer.
        Box box(Family::NeutrinoHD);
        // With the simulator stopped nothing accepts a connection, and the call fails even though
        // its name needs nothing from a reply.
        box.sim.Stop();
        CString name;
        EXPECT_FALSE(box.reader->GetBoxTypeName(name));
    }
}

namespace {
// The Enigma 2 model-name form also delivers the PIDs of the current service.
struct FormReader : CNHttpReader {
    using CNHttpReader::CNHttpReader;
    using CNHttpReader::GetBoxTypeNameEnigma2;
};
}  // namespace

// FormReader makes the protected form callable, and this test builds its own reader on the
// simulator's port because box.reader is not of that type. The two halves show the PIDs written
// from a good reply and left alone after a bad one.
TEST(NHttpReaderBox, Enigma2AboutGivesNameAndPIDs)
{
    Box box(Family::Enigma2);
    FormReader reader(nullptr, kLoopback, FALSE, box.sim.Port(), u"", u"", FALSE, u"", u"", 0u, 0, u"5283", 2000u,
                      2000u, nullptr);
    CString name, video(u"0"), audio(u"0"), pmt;
    // The form is called directly here, so the test opens the connection itself, and does so again
    // before the second call. Without a connection there would be no reply to parse.
    ASSERT_TRUE(reader.Connect());
    EXPECT_TRUE(reader.GetBoxTypeNameEnigma2(name, video, audio, pmt));
    EXPECT_EQ(name, CString(u"SimBox 7100"));
    EXPECT_EQ(video, CString(u"1101"));
    EXPECT_EQ(audio, CString(u"1102"));
    EXPECT_EQ(pmt, CString(u"1100"));

    // Not XML: the family's name, the PID strings as they were.
    box.sim.SetReply("/web/about", {200, "text/xml; charset=UTF-8", "<e2abouts><e2about>broken"});
    // Three different letters let one comparison of the joined text find a change, a cleared value
    // or a swap: exchanging video and audio would give "avp" instead of "vap".
    video = u"v";
    audio = u"a";
    pmt = u"p";
    ASSERT_TRUE(reader.Connect());
    EXPECT_TRUE(reader.GetBoxTypeNameEnigma2(name, video, audio, pmt));
    EXPECT_EQ(name, CString(u"Enigma II"));
    EXPECT_EQ(video + audio + pmt, CString(u"vap"));
}

// Power commands: a refusal fails; a box that drops the connection or never answers (going down)
// has done it, but a wake-up needs the box's answer on every family.
TEST(NHttpReaderBox, PowerResultsPerReply)
{
    const int kRefused[] = {401, 404, 500};
    // Neither value is an HTTP status. Both are zero or less, so that the test for status <= 0
    // below can pick out the two cases without a reply.
    constexpr int kDropped = 0, kSilent = -1;
    // The path serves as the target of the injected fault, so it carries the leading slash and no
    // query, unlike the paths in the request table above.
    struct Case {
        Family family;
        const char* name;
        std::function<BOOL(CNHttpReader&)> run;
        const char* path;
        BOOL withoutReply;  // the result when the box drops the connection or never answers
    };
    const Case cases[] = {
        {Family::Enigma2, "StandBy", [](CNHttpReader& r) { return r.StandBy(); }, "/web/powerstate", TRUE},
        {Family::Enigma2, "ShutDown", [](CNHttpReader& r) { return r.ShutDown(); }, "/web/powerstate", TRUE},
        {Family::Enigma2, "Reboot", [](CNHttpReader& r) { return r.Reboot(); }, "/web/powerstate", TRUE},
        {Family::Enigma2, "WakeUp", [](CNHttpReader& r) { return r.WakeUp(); }, "/web/powerstate", FALSE},
        {Family::Enigma1, "StandBy", [](CNHttpReader& r) { return r.StandBy(); }, "/cgi-bin/admin", TRUE},
        {Family::Enigma1, "ShutDown", [](CNHttpReader& r) { return r.ShutDown(); }, "/cgi-bin/admin", TRUE},
        {Family::Enigma1, "Reboot", [](CNHttpReader& r) { return r.Reboot(); }, "/cgi-bin/admin", TRUE},
        {Family::Enigma1, "WakeUp", [](CNHttpReader& r) { return r.WakeUp(); }, "/cgi-bin/admin", FALSE},
        {Family::NeutrinoSD, "StandBy", [](CNHttpReader& r) { return r.StandBy(); }, "/control//standby", TRUE},
        {Family::NeutrinoHD, "ShutDown", [](CNHttpReader& r) { return r.ShutDown(); }, "/control/shutdown", TRUE},
        {Family::Fortis, "Reboot", [](CNHttpReader& r) { return r.Reboot(); }, "/control/reboot", TRUE},
        {Family::NeutrinoSD, "WakeUp", [](CNHttpReader& r) { return r.WakeUp(); }, "/control/standby", FALSE},
    };
    // Families form the outer loop so that the rows of one family share a box. A family without
    // rows is passed over before a simulator is started for it.
    for (Family family : kFamilies) {
        bool any = false;
        for (const Case& c : cases) any |= c.family == family;
        if (!any) continue;
        Box box(family);
        // Each form meets every refusal across its operations: 401, 404, 500 in turn.
        int turn = 0;
        for (const Case& c : cases) {
            if (c.family != family) continue;
            // The counter goes up once per operation and wraps after three. For Enigma 2, StandBy
            // meets 401, ShutDown 404, Reboot 500 and WakeUp 401 again; for Neutrino SD, StandBy
            // meets 401 and WakeUp 404.
            const int refused = kRefused[turn++ % 3];
            for (int status : {200, refused, kDropped, kSilent}) {
                SCOPED_TRACE(std::string(ReceiverSim::FamilyFolder(family)) + " " + c.name + " reply " +
                             (status == kDropped  ? std::string("dropped")
                              : status == kSilent ? std::string("never sent")
                                                  : std::to_string(status)));
                // The reader and the simulator serve all four rounds of an operation, so the fault
                // of the round before is removed first. The round with 200 sets none of its own.
                box.sim.ClearFault();
                // A box that holds the request is waited for one (short) receive time-out.
                box.reader->SetReceiveDefaultTimeOut(status == kSilent ? 300u : 2000u);
                if (status == kDropped)
                    box.sim.SetFault({ReceiverSim::FaultKind::CloseWithoutReply, c.path, 1, 0, 0, 0, 0});
                else if (status == kSilent) box.sim.SetFault({ReceiverSim::FaultKind::Stall, c.path, 1, 0, 0, 0, 0});
                else if (status != 200)
                    box.sim.SetFault({ReceiverSim::FaultKind::WrongStatus, c.path, 1, 0, 0, status, 0});
                box.sim.ClearRequests();
                // A 200 has to succeed and a real refusal has to fail. With 0 or -1 the row
                // decides: a Reboot whose connection drops counts as done, a WakeUp in the same
                // position does not.
                const BOOL expected = status == 200 ? TRUE : status <= 0 ? c.withoutReply : FALSE;
                EXPECT_EQ(c.run(*box.reader), expected);
                // One request per command also means no retry. A reboot sent a second time after a
                // dropped connection would show up here as 2.
                EXPECT_EQ(box.sim.RequestCount(), 1u);
            }
        }
        box.sim.ClearFault();
    }
}

// A stop blocks ordinary operations before they send anything, but power commands are exempt. The
// order matters: the empty request list is checked before StandBy adds its single entry.
TEST(NHttpReaderBox, PowerCommandsWorkOnAStoppedReader)
{
    Box box(Family::NeutrinoSD);
    EXPECT_FALSE(box.reader->StopReading());  // nothing running: the reader now refuses operations
    CString xml;
    EXPECT_FALSE(box.reader->GetBouquetsXml(xml));
    EXPECT_FALSE(box.reader->ControlPlayback(0));
    EXPECT_TRUE(Paths(box.sim).empty());
    // Nothing has lifted the stop in between, so this request goes out from a reader that still
    // refuses the calls above.
    EXPECT_TRUE(box.reader->StandBy());
    EXPECT_EQ(Paths(box.sim), std::vector<std::string>{"control//standby?on"});
}

// The power state as the box tells it, also after the reader's own standby and wake-up; Enigma 1
// and a box without the query cannot tell, and a reply that says neither tells nothing.
TEST(NHttpReaderBox, PowerStateAsTheBoxTellsIt)
{
    for (Family family : kFamilies) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(family));
        Box box(family);
        // Enigma 1 has no state to report, so there GetPowerState has to return FALSE and the rest
        // of the loop is skipped.
        const bool tells = family != Family::Enigma1;
        for (bool standby : {true, false}) {
            box.sim.SetStandby(standby);
            // Since -1 is neither TRUE nor FALSE, a call that returns TRUE without writing the
            // state is caught by the comparison that follows.
            BOOL told = -1;
            EXPECT_EQ(box.reader->GetPowerState(told), tells ? TRUE : FALSE);
            if (tells) {
                EXPECT_EQ(told, standby ? TRUE : FALSE);
            }
        }
        if (!tells) continue;
        // Now the reader's own commands change the state instead of the simulator's setter. The
        // loop above left the box awake, so starting with StandBy makes each of the two commands a
        // real change.
        for (bool standby : {true, false}) {
            EXPECT_TRUE(standby ? box.reader->StandBy() : box.reader->WakeUp());
            BOOL told = -1;
            EXPECT_TRUE(box.reader->GetPowerState(told));
            EXPECT_EQ(told, standby ? TRUE : FALSE);
        }
        const std::string ask = family == Family::Enigma2 ? "/web/powerstate" : "/control/standby";
        box.sim.SetReply(ask, {200, "text/plain", family == Family::Enigma2 ? "<e2powerstate/>" : "maybe\n"});
        BOOL told = -1;
        EXPECT_FALSE(box.reader->GetPowerState(told));
        // The canned reply is taken away first, so that the path is answered as one the box does
        // not know and not with the earlier text.
        box.sim.ClearReply(ask);
        box.sim.SetMissing({ask});
        EXPECT_FALSE(box.reader->GetPowerState(told));
        // The value is still the -1 from before the two failed queries, so a FALSE leaves the
        // caller's variable untouched.
        EXPECT_EQ(told, -1);
    }
}

// Unencoded, the & would end the text parameter, the # would cut off the rest of the address and
// the + could be read as a space. Ä travels as its two UTF-8 bytes, %C3%84.
TEST(NHttpReaderBox, MessageTextIsEncodedAsOneValue)
{
    Box box(Family::Enigma2);
    EXPECT_TRUE(box.reader->Message(u"Tom & Jerry #1 + Ärger", 1));
    EXPECT_EQ(Paths(box.sim), std::vector<std::string>{
                                  "web/message?text=Tom%20%26%20Jerry%20%231%20%2B%20%C3%84rger&type=1&timeout=7"});
    box.sim.ClearRequests();
    // A null text is refused before anything is sent, and the cleared request list proves it.
    EXPECT_FALSE(box.reader->Message(nullptr, 1));
    EXPECT_TRUE(Paths(box.sim).empty());
}

// The replies here arrive with status 200, so the result depends on the body alone. What counts as
// a good body differs by family and, on Enigma 1, also by command.
TEST(NHttpReaderBox, RepliesThatFailTheirTest)
{
    {
        Box box(Family::NeutrinoSD);
        // Must begin with "ok", not just contain it.
        box.sim.SetReply("/control/message?*", {200, "text/plain", "not ok\n"});
        EXPECT_FALSE(box.reader->Message(u"x", 0));
        box.sim.SetReply("/control/rc?*", {200, "text/plain", "error\n"});
        EXPECT_FALSE(box.reader->EnableRemoteControl(1));
        // A 0 is a valid answer and not a failure: the call returns TRUE and reports a stopped
        // service. Starting from 1 makes the change visible.
        box.sim.SetReply("/control/zapto?statussectionsd", {200, "text/plain", "0\n"});
        int running = 1;
        EXPECT_TRUE(box.reader->GetControlSectionSD(running));
        EXPECT_EQ(running, 0);
    }
    {
        Box box(Family::Enigma1);
        box.sim.SetReply("/cgi-bin/xmessage?*", {200, "text/html; charset=utf-8", "-error\n"});
        EXPECT_FALSE(box.reader->Message(u"x", 0));
        // Standby and reboot look for the admin page.
        box.sim.SetReply("/cgi-bin/admin?command=*", {200, "text/html; charset=utf-8", "<html>done</html>"});
        EXPECT_FALSE(box.reader->StandBy());
        EXPECT_FALSE(box.reader->Reboot());
        // ShutDown accepts the very page that StandBy and Reboot have just refused. Giving the
        // three commands one common check would break this line.
        EXPECT_TRUE(box.reader->ShutDown());
    }
    {
        Box box(Family::Enigma2);
        box.sim.SetReply("/web/powerstate?newstate=*", {200, "text/xml; charset=UTF-8", "<e2powerstate>"});
        EXPECT_FALSE(box.reader->StandBy());
        box.sim.SetReply("/web/message?*", {200, "text/xml; charset=UTF-8", "no xml"});
        EXPECT_FALSE(box.reader->Message(u"x", 1));
        // The box read the request and refused to show the text.
        box.sim.SetReply("/web/message?*", {200, "text/xml; charset=UTF-8",
                                            "<e2simplexmlresult>\n\t<e2state> False </e2state>\n\t<e2statetext>No "
                                            "message</e2statetext>\n</e2simplexmlresult>"});
        // The word False stands between blanks in this reply and still has to be read as a
        // refusal. The next reply has the same structure with True, so only the value decides.
        EXPECT_FALSE(box.reader->Message(u"x", 1));
        box.sim.SetReply("/web/message?*", {200, "text/xml; charset=UTF-8",
                                            "<e2simplexmlresult><e2state>True</e2state></e2simplexmlresult>"});
        EXPECT_TRUE(box.reader->Message(u"x", 1));
    }
}

// A power request whose wait a stop or the application's quit ends has not been seen to work: it
// fails, where a box that drops the connection (it goes down) counts as done.
TEST(NHttpReaderBox, PowerOperationEndedByAStopOrQuitFails)
{
    struct Case {
        Family family;
        const char* name;
        std::function<BOOL(CNHttpReader&)> run;
    };
    const Case cases[] = {
        {Family::Enigma2, "StandBy", [](CNHttpReader& r) { return r.StandBy(); }},
        {Family::Enigma2, "Reboot", [](CNHttpReader& r) { return r.Reboot(); }},
        {Family::Enigma1, "ShutDown", [](CNHttpReader& r) { return r.ShutDown(); }},
        {Family::Enigma1, "StandBy", [](CNHttpReader& r) { return r.StandBy(); }},
        {Family::NeutrinoSD, "StandBy", [](CNHttpReader& r) { return r.StandBy(); }},
        {Family::Fortis, "ShutDown", [](CNHttpReader& r) { return r.ShutDown(); }},
    };
    for (const Case& c : cases) {
        Box box(c.family);
        for (bool quit : {false, true}) {
            SCOPED_TRACE(std::string(ReceiverSim::FamilyFolder(c.family)) + " " + c.name + (quit ? " quit" : " stop"));
            box.sim.SetFault({ReceiverSim::FaultKind::Stall, "", 1});
            // WaitForRequests(1) in the thread counts from here. A request left over from the
            // round before would let the stop come before this operation has sent anything.
            box.sim.ClearRequests();
            // The operation blocks the test's own thread, so a second one ends the wait. It first
            // waits until the simulator has the request, because a stop that came earlier would
            // not keep a power command from being sent.
            std::thread stopper([&] {
                if (!box.sim.WaitForRequests(1, std::chrono::seconds(10))) ADD_FAILURE() << "no request";
                if (quit) CNHttpReader::SetAppQuit();
                else box.reader->StopReading();
            });
            EXPECT_FALSE(c.run(*box.reader));
            // The thread uses box and quit by reference and sets the quit state, so it has to be
            // finished before that state is reset and before the loop moves on.
            stopper.join();
            // The quit state is static and applies to every reader in the process. Left set, it
            // would end the operations of the next round and of later tests.
            CNHttpReader::ResetAppQuit();
            box.sim.ClearFault();
        }
        // The same operation answered normally still works.
        EXPECT_TRUE(c.run(*box.reader));
    }
}

TEST(NHttpReaderBox, OperationsNeedADetectedReceiver)
{
    ReceiverSim sim(Family::NeutrinoSD);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    sim.SetCredentials("root", "secret");  // every probe refused: nothing detected
    // The detected type is shared by the readers of the process, so a receiver found by an earlier
    // test would count as detected here. It is forgotten before the new reader is built.
    CNHttpReader::Reset();
    CNHttpReader reader(nullptr, kLoopback, FALSE, sim.Port(), u"root", u"wrong", FALSE, u"", u"", 0u, 0, u"5283",
                        2000u, 2000u, nullptr);
    sim.ClearRequests();
    CString text;
    int running = 0;
    EXPECT_FALSE(reader.GetBoxTypeName(text));
    EXPECT_FALSE(reader.Message(u"x", 1));
    EXPECT_FALSE(reader.WakeUp());
    EXPECT_FALSE(reader.StandBy());
    EXPECT_FALSE(reader.ShutDown());
    EXPECT_FALSE(reader.Reboot());
    EXPECT_FALSE(reader.EnableRemoteControl(1));
    EXPECT_FALSE(reader.ControlSectionSD(1));
    EXPECT_FALSE(reader.GetControlSectionSD(running));
    EXPECT_FALSE(reader.GetBouquetsXml(text));
    EXPECT_FALSE(reader.ControlPlayback(0));
    // One count covers the eleven calls above. The power commands are among them: they work on a
    // stopped reader, but not without a detected receiver.
    EXPECT_EQ(sim.RequestCount(), 0u);
    sim.Stop();
}

TEST(NHttpReaderBox, ReaderOfItsOwn)
{
    ReceiverSim sim(Family::NeutrinoHD);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CNHttpReader::Reset();
    const int port = sim.Port();
    // The lambda fixes the connection values and leaves the two switches open: init for the first
    // argument, wake for the wake-up request.
    auto check = [&](BOOL init, BOOL wake) {
        return CNHttpReader::CheckReceiverConnection(init, wake, nullptr, kLoopback, FALSE, port, u"", u"", FALSE,
                                                     u"", u"", 0u, 0, u"5283", 2000u, 2000u, nullptr);
    };
    EXPECT_TRUE(check(FALSE, FALSE));
    EXPECT_TRUE(check(TRUE, FALSE));
    // The two calls before have already detected the box. Once their requests are cleared, the
    // third call has to send the wake-up and nothing else, so the known type is used again.
    sim.ClearRequests();
    EXPECT_TRUE(check(TRUE, TRUE));
    EXPECT_EQ(Paths(sim), std::vector<std::string>{"control/standby?off"});

    sim.ClearRequests();
    EXPECT_TRUE(CNHttpReader::WakeUp(nullptr, kLoopback, FALSE, port, u"", u"", FALSE, u"", u"", 0u, 0, u"5283",
                                     2000u, 2000u, nullptr));
    // WakeUp takes the address as a number, Wakeup as text; the two names differ in one letter's
    // case only. Both have to end in the same request.
    EXPECT_TRUE(CNHttpReader::Wakeup(nullptr, u"127.0.0.1", FALSE, port, u"", u"", FALSE, u"", u"", u"", 0, u"5283",
                                     2000u, 2000u, nullptr));
    EXPECT_EQ(Paths(sim), (std::vector<std::string>{"control/standby?off", "control/standby?off"}));

    // No receiver given: nothing is tried.
    sim.ClearRequests();
    EXPECT_FALSE(CNHttpReader::CheckReceiverConnection(TRUE, TRUE, nullptr, 0u, FALSE, port, u"", u"", FALSE, u"",
                                                       u"", 0u, 0, u"5283", 2000u, 2000u, nullptr));
    EXPECT_FALSE(CNHttpReader::CheckReceiverConnection(TRUE, TRUE, nullptr, u"", FALSE, port, u"", u"", FALSE, u"",
                                                       u"", u"", 0, u"5283", 2000u, 2000u, nullptr));
    EXPECT_FALSE(CNHttpReader::WakeUp(nullptr, 0u, FALSE, port, u"", u"", FALSE, u"", u"", 0u, 0, u"5283", 2000u,
                                      2000u, nullptr));
    EXPECT_FALSE(CNHttpReader::Wakeup(nullptr, nullptr, FALSE, port, u"", u"", FALSE, u"", u"", u"", 0, u"5283",
                                      2000u, 2000u, nullptr));
    EXPECT_EQ(sim.RequestCount(), 0u);

    // A receiver that does not answer.
    sim.Stop();
    // No Reset has run since the successful checks, so a receiver detected earlier is not enough:
    // the check has to fail once the box is gone.
    EXPECT_FALSE(check(FALSE, TRUE));
    CNHttpReader::Reset();
}

// The connection check of the program's start and of the settings page: a receiver that answered
// the detection but whose firmware has no wake-up query (404 and its kin) is there and awake; one
// that refuses us (401), or whose wake-up reply says nothing good, is not.
TEST(NHttpReaderBox, ConnectionCheckWithAWakeUpTheFirmwareLacks)
{
    struct Case {
        Family family;
        const char* path;
        int status;  // the wake-up's reply status; 200: the fixture's reply
        // The body is used only in rows with status 200, which is why the others can leave it
        // null.
        const char* body;
        BOOL expected;
    };
    const Case cases[] = {
        {Family::Enigma2, "/web/powerstate", 404, nullptr, TRUE},
        {Family::Enigma2, "/web/powerstate", 405, nullptr, TRUE},
        {Family::Enigma2, "/web/powerstate", 501, nullptr, TRUE},
        {Family::Enigma2, "/web/powerstate", 401, nullptr, FALSE},
        {Family::Enigma2, "/web/powerstate", 500, nullptr, FALSE},
        {Family::Enigma2, "/web/powerstate", 200, "not xml <", FALSE},
        {Family::Enigma1, "/cgi-bin/admin", 404, nullptr, TRUE},
        {Family::NeutrinoSD, "/control/standby", 404, nullptr, TRUE},
        {Family::NeutrinoSD, "/control/standby", 200, "error\n", FALSE},
        {Family::Fortis, "/control/standby", 404, nullptr, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ReceiverSim::FamilyFolder(c.family)) + " " + c.path + " " + std::to_string(c.status));
        ReceiverSim sim(c.family);
        ASSERT_TRUE(sim.Start()) << sim.LastError();
        // A 404 is made by removing the path, another error by a fault, and a bad body by a canned
        // reply. The star is needed because a query follows the path: "/control/standby*" has to
        // match "/control/standby?off".
        if (c.status == 404) sim.SetMissing({c.path});
        else if (c.status != 200) sim.SetFault({ReceiverSim::FaultKind::WrongStatus, c.path, 0, 0, 0, c.status, 0});
        else sim.SetReply(std::string(c.path) + "*", {200, "text/plain", c.body});
        // Each case has a new simulator of perhaps another family, so the type found in the case
        // before must not be carried over.
        CNHttpReader::Reset();
        EXPECT_EQ(CNHttpReader::CheckReceiverConnection(TRUE, TRUE, nullptr, kLoopback, FALSE, sim.Port(), u"", u"",
                                                        FALSE, u"", u"", 0u, 0, u"5283", 2000u, 2000u, nullptr),
                  c.expected);
        bool asked = false;
        // Paths come without the leading slash, so it is put back before the prefix test; rfind
        // with position 0 matches at the start only. Without this check a TRUE row would also pass
        // if no wake-up had been sent.
        for (const std::string& p : Paths(sim)) asked |= ("/" + p).rfind(c.path, 0) == 0;
        EXPECT_TRUE(asked);
        sim.Stop();
    }
    CNHttpReader::Reset();
}
