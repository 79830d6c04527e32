/*
 * Asks the live layer for its answers by calling it directly with request targets and searches the
 * returned bodies, with a fixed time in place of the real clock. Each case builds a started
 * simulator and a live layer on top of it. Zaps and mode changes are requests like the others and
 * alter the state of that layer, so their order before the queries matters.
 */
#include <gtest/gtest.h>

#include "ReceiverSimLive.h"

#include <ctime>
#include <regex>

namespace {
// A fixed "now": 14 December 2026, some minutes past an hour.
constexpr std::time_t kNow = 1797264123;

std::string Body(ReceiverSimLive& live, const std::string& target)
{
    // An empty optional means that the live layer has no answer of its own. It becomes a marker
    // that a test can compare with.
    const std::optional<ReceiverSim::Reply> reply = live.Answer(target);
    return reply ? reply->body : std::string("<routes>");
}

std::string LocalText(std::time_t t, const char* format)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    // If the text and its NUL do not fit, strftime leaves the buffer unspecified. The longest
    // format here gives 47 characters.
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &tm);
    return buffer;
}

// The first number after `prefix` in the body; -1 without one.
long long FirstNumberAfter(const std::string& body, const std::string& prefix)
{
    // The prefix becomes part of the regular expression, so callers escape special characters
    // themselves. It must hold no capture group, because the number is read from group 1.
    std::smatch m;
    if (!std::regex_search(body, m, std::regex(prefix + R"((\d+))"))) return -1;
    return std::stoll(m[1]);
}

struct Live {
    explicit Live(ReceiverSim::Family family) : sim(family), live(sim, [] { return kNow; })
    {
        EXPECT_TRUE(sim.Start()) << sim.LastError();
    }
    // Members are built in the order of declaration, and live's constructor takes sim, so sim has
    // to come first.
    ReceiverSim sim;
    ReceiverSimLive live;
};
}  // namespace

// The receiver's clock is the PC's, in each family's own form.
TEST(ReceiverSimLiveTest, ClockIsThePCs)
{
    Live e2(ReceiverSim::Family::Enigma2);
    EXPECT_NE(Body(e2.live, "/web/currenttime").find(LocalText(kNow, "<e2currenttime>%H:%M:%S<")), std::string::npos);
    Live e1(ReceiverSim::Family::Enigma1);
    EXPECT_NE(Body(e1.live, "/cgi-bin/status").find(LocalText(kNow, "Current time:</td><td>%a %b %d %H:%M:%S %Y<")),
              std::string::npos);
    for (ReceiverSim::Family f : {ReceiverSim::Family::NeutrinoSD, ReceiverSim::Family::NeutrinoHD}) {
        Live n(f);
        EXPECT_EQ(Body(n.live, "/control/gettime?rawtime"), std::to_string(kNow) + "\n");
    }
}

// Every guide starts in the current hour, its events keeping their spacing.
TEST(ReceiverSimLiveTest, GuidesStartInTheCurrentHour)
{
    // Integer division drops the minutes and seconds: 1797264123 becomes 1797264000, 123 seconds
    // earlier. The starts below are cut the same way before they are compared.
    const long long hour = kNow / 3600 * 3600;
    {
        Live e2(ReceiverSim::Family::Enigma2);
        const std::string body = Body(e2.live, "/web/epgservice?sRef=1:0:19:2B66:3F3:1:C00000:0:0:0:");
        // The routed reply has the times as stored. The gap between its first two starts is what
        // the moved guide must keep.
        const std::string fixture = e2.sim.RoutedReply("/web/epgservice?sRef=x")->body;
        EXPECT_EQ(FirstNumberAfter(body, "<e2eventstart>") / 3600 * 3600, hour);
        std::smatch a, b;
        // The lazy [\s\S]*? also crosses line ends, which a dot would not, and stops at the very
        // next start, so the two groups belong to neighbouring events.
        std::regex starts(R"(<e2eventstart>(\d+)</e2eventstart>[\s\S]*?<e2eventstart>(\d+)</e2eventstart>)");
        ASSERT_TRUE(std::regex_search(body, a, starts));
        ASSERT_TRUE(std::regex_search(fixture, b, starts));
        EXPECT_EQ(std::stoll(a[2]) - std::stoll(a[1]), std::stoll(b[2]) - std::stoll(b[1]));
        // The now-and-next of the current service moves too, and its "current time" is now.
        const std::string current = Body(e2.live, "/web/getcurrent");
        EXPECT_EQ(FirstNumberAfter(current, "<e2eventstart>") / 3600 * 3600, hour);
        EXPECT_EQ(FirstNumberAfter(current, "<e2eventcurrenttime>"), kNow);
    }
    {
        Live e1(ReceiverSim::Family::Enigma1);
        const std::string body = Body(e1.live, "/cgi-bin/getcurrentepg?ref=1:0:1:2ee3:441:1:c00000:0:0:0:");
        // The prefix skips the first quoted argument of record, so the number read is the second
        // one.
        const long long start = FirstNumberAfter(body, "record\\('[^']*','");
        EXPECT_EQ(start / 3600 * 3600, hour);
        // The shown time is the moved start's.
        EXPECT_NE(body.find(LocalText(static_cast<std::time_t>(start), "<span class=\"time\">%d.%m. %H:%M<")),
                  std::string::npos);
    }
    for (ReceiverSim::Family f : {ReceiverSim::Family::NeutrinoSD, ReceiverSim::Family::NeutrinoHD}) {
        Live n(f);
        const std::string body = Body(n.live, "/control/epg?id=c00003f300012b66");
        // Each event begins with another number, which the prefix skips to reach the start time.
        EXPECT_EQ(FirstNumberAfter(body, "^\\d+ ") / 3600 * 3600, hour);
    }
    {
        Live fortis(ReceiverSim::Family::Fortis);
        const std::string body = Body(fortis.live, "/frql?q=epg_info&svc_type=0&svc_idx=12");
        // The searched text stops after the hour, since the event may begin at any minute within
        // it.
        EXPECT_NE(body.find(LocalText(static_cast<std::time_t>(hour), "stime=\"%Y-%m-%dT%H:")), std::string::npos)
            << body.substr(0, 300);
    }
}

// The current service and the mode follow zaps (and Neutrino's mode changes).
TEST(ReceiverSimLiveTest, CurrentServiceAndModeFollowZaps)
{
    {
        Live e2(ReceiverSim::Family::Enigma2);
        const std::string radio = "1:0:1:2BB6:3FB:1:C00000:0:0:0:";
        EXPECT_NE(Body(e2.live, "/web/zap?sRef=" + radio).find("Musik Eins"), std::string::npos);
        std::string current = Body(e2.live, "/web/getcurrent");
        EXPECT_NE(current.find("<e2servicereference>" + radio + "<"), std::string::npos);
        EXPECT_NE(current.find("<e2servicename>Musik Eins<"), std::string::npos);
        // A radio service has no video PID. The zap back to TV below must remove every N/A again.
        EXPECT_NE(current.find("<e2vpid>N/A<"), std::string::npos);
        const std::string tv = "1:0:1:2B67:3F3:1:C00000:0:0:0:";
        Body(e2.live, "/web/zap?sRef=" + tv);
        current = Body(e2.live, "/web/getcurrent");
        EXPECT_NE(current.find("<e2servicereference>" + tv + "<"), std::string::npos);
        EXPECT_EQ(current.find("N/A"), std::string::npos);
    }
    {
        Live e1(ReceiverSim::Family::Enigma1);
        const std::string radio = "1:0:1:2f32:449:1:c00000:0:0:0:";
        // The live layer leaves the reply to the routes but still takes note of the zap, as the
        // next query shows.
        EXPECT_EQ(Body(e1.live, "/cgi-bin/zapTo?path=" + radio), "<routes>");
        EXPECT_EQ(Body(e1.live, "/cgi-bin/currentService"), radio);
        const std::string status = Body(e1.live, "/cgi-bin/status");
        EXPECT_NE(status.find("Mode:</td><td>1<"), std::string::npos);
        EXPECT_NE(status.find("name:</td><td>Musik Eins<"), std::string::npos);
        EXPECT_NE(Body(e1.live, "/xml/currentservicedata").find("<reference>" + radio), std::string::npos);
        EXPECT_EQ(Body(e1.live, "/control/zapto?getallpids").find("101\n102"), std::string::npos);
    }
    for (ReceiverSim::Family f : {ReceiverSim::Family::NeutrinoSD, ReceiverSim::Family::NeutrinoHD}) {
        Live n(f);
        EXPECT_EQ(Body(n.live, "/control/getmode"), "tv\n");
        // The same path does two things: with an id it zaps, without one it reports the current
        // service. The mode follows the kind of service zapped to.
        Body(n.live, "/control/zapto?c00003fb00012bb6");
        EXPECT_EQ(Body(n.live, "/control/zapto"), "c00003fb00012bb6\n");
        EXPECT_EQ(Body(n.live, "/control/getmode"), "radio\n");
        // This changes the mode alone. The current service is still the radio one, which the last
        // check of this loop relies on.
        Body(n.live, "/control/setmode?tv");
        EXPECT_EQ(Body(n.live, "/control/getmode"), "tv\n");
        // Requests that are no zap leave the current service alone.
        Body(n.live, "/control/zapto?getpids");
        EXPECT_EQ(n.live.CurrentService(), "c00003fb00012bb6");
    }
    {
        Live fortis(ReceiverSim::Family::Fortis);
        // The three indexes of the zap have to come back in the status under the names idx,
        // sat_idx and type.
        Body(fortis.live, "/frql?cmd=change_svc&sat_idx=1&svc_type=0&svc_idx=100");
        EXPECT_NE(Body(fortis.live, "/frql?q=status").find("<svc idx=\"100\" sat_idx=\"1\" type=\"0\"/>"),
                  std::string::npos);
    }
}
