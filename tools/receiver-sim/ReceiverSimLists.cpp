/*
 * Makes channel lists and programme guides of a chosen size for the simulator's families and
 * installs them as run-time replies. Install takes the family from the simulator, builds the list
 * with ChannelList and the guide with Guide and hands both to SetReply; ChannelId and ChannelName
 * supply the entries. Everything is computed from an index and a start time, without clock or
 * random numbers, so equal arguments give equal bytes and a test can work out what to expect.
 */
#include "ReceiverSimLists.h"

#include <cstdio>
#include <ctime>

namespace ReceiverSimLists {
namespace {
using Family = ReceiverSim::Family;

const char* const kStems[] = {"Kanal", "Nordlicht", "Bergland", "Seeblick", "Stadtfunk",
                              "Kino", "Doku", "Sport", "Musik", "Heimat"};
const char* const kTitles[] = {"Nachrichten", "Wetter", "Sim Magazin", "Spielfilm: Der lange Weg",
                               "Dokumentation: Fluesse", "Sport am Abend", "Kinderstunde", "Quiz", "Talk",
                               "Musikzeit"};
// Event k takes title and length at k % kKinds, so both tables need kKinds entries in matching
// order. Lengths are seconds; one round of ten adds up to 24600, or 6 h 50 min.
const int kLengths[] = {900, 300, 2700, 5400, 2700, 3600, 1800, 1500, 3600, 2100};
constexpr int kKinds = 10;

// The Enigma 2 query of all services, as the client sends it after unescaping.
const char kAllServices[] =
    "1:7:1:0:0:0:0:0:0:0:(type == 1) || (type==2)|| (type == 17) || (type == 195) || (type == 25) ORDER BY name";

// The parameters are long long, so each conversion in fmt needs the ll modifier. Arguments that
// fmt does not use are ignored, and a result beyond 127 characters is cut.
std::string Printf(const char* fmt, long long a, long long b = 0, long long c = 0)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// A description long enough that a few thousand events make megabytes, as real guides do.
std::string Extended(int k)
{
    std::string s = "Ausfuehrliche Beschreibung der Sendung " + std::to_string(k + 1) + ". ";
    for (int i = 0; i < 4; ++i)
        s += "Mit Gaesten, Beitraegen und Hintergruenden aus der Region, dazu Musik und Wetter. ";
    return s;
}

// Formats seconds since 1970 as UTC without a zone mark: 0 gives "1970-01-01T00:00:00".
std::string FortisDate(long long t)
{
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

}  // namespace

// Ids follow from the index alone, so the list, the guide and a test agree on them. For Enigma 2,
// index 0 gives "1:0:19:2B66:3F3:1:C00000:0:0:0:" and index 1 "1:0:1:2B67:3F3:1:C00000:0:0:0:";
// the index % 3 test is the one that adds " HD" in ChannelName.
std::string ChannelId(Family family, int index)
{
    switch (family) {
    case Family::Enigma2:
        return Printf("1:0:%llX:%llX:%llX:1:C00000:0:0:0:", index % 3 == 0 ? 0x19 : 1, 0x2B66 + index,
                      0x3F3 + index / 10);
    case Family::Enigma1:
        return Printf("1:0:1:%llx:%llx:1:c00000:0:0:0:", 0x2EE2 + index, 0x441 + index / 10);
    case Family::NeutrinoSD:
    case Family::NeutrinoHD:
        // The mask keeps the last part at four digits and the id at 16: index 0 gives
        // "c00003f300012b66". The last part wraps to 0000 at index 54426, where the index / 10
        // part still tells the ids apart.
        return Printf("c000%04llx0001%04llx", 0x3F3 + index / 10, (0x2B66 + index) & 0xFFFF);
    case Family::Fortis:
        return std::to_string(100 + index);
    }
    return {};
}

// The stem changes every ten channels and repeats after a hundred; the running number keeps names
// distinct. Index 0 is "Kanal 1 HD", index 10 "Nordlicht 11".
std::string ChannelName(int index)
{
    std::string name = std::string(kStems[(index / 10) % 10]) + " " + std::to_string(index + 1);
    if (index % 3 == 0) name += " HD";
    return name;
}

std::string ChannelList(Family family, int count)
{
    std::string s;
    s.reserve(static_cast<std::size_t>(count) * 160 + 256);
    switch (family) {
    case Family::Enigma2:
        s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2servicelist>\n";
        for (int i = 0; i < count; ++i) {
            s += "\t<e2service>\n\t\t<e2servicereference>" + ChannelId(family, i) +
                 "</e2servicereference>\n\t\t<e2servicename>" + ChannelName(i) + "</e2servicename>\n\t</e2service>\n";
        }
        s += "</e2servicelist>\n";
        break;
    case Family::Enigma1:
        for (int i = 0; i < count; ++i) s += ChannelId(family, i) + ";" + ChannelName(i) + ";Sim Media\n";
        break;
    case Family::NeutrinoSD:
    case Family::NeutrinoHD: {
        const char* eol = family == Family::NeutrinoHD ? "\r\n" : "\n";
        for (int i = 0; i < count; ++i) s += ChannelId(family, i) + " " + ChannelName(i) + eol;
        break;
    }
    case Family::Fortis:
        s += "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<frior>\n<results>\n<sat idx=\"1\" name=\"Sim Sat 19E\">\n";
        for (int i = 0; i < count; ++i) {
            // Opens a new group every 50 channels and closes the one before, if any: i = 0 opens
            // idx 3 at 10700, i = 50 idx 4 at 10720. The last group is closed after the loop, and
            // only if there was a channel.
            if (i % 50 == 0) {
                if (i) s += "</tp>\n";
                s += Printf("<tp idx=\"%lld\" freq=\"%lld\" pol=\"h\" sr=\"27500\">\n", 3 + i / 50, 10700 + i / 50 * 20);
            }
            s += "<svc idx=\"" + ChannelId(family, i) + "\" fav=\"" + std::to_string(i % 2 ? 1 : 3) + "\" vpid=\"" +
                 std::to_string(1000 + 10 * i) + "\" apid=\"" + std::to_string(1001 + 10 * i) + "\"><service>" +
                 ChannelName(i) + "</service></svc>\n";
        }
        if (count) s += "</tp>\n";
        s += "</sat>\n</results>\n</frior>\n";
        break;
    }
    return s;
}

// Appends whole events until text and closing tags reach minBytes, so the result is at least that
// long and well-formed; a minBytes that the frame alone covers gives no events. The number of
// events goes to *events unless that is null.
std::string Guide(Family family, const std::string& channelId, std::size_t minBytes, long long firstStart,
                  int* events)
{
    std::string s;
    s.reserve(minBytes + 4096);
    std::string tail;
    switch (family) {
    case Family::Enigma2:
        s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2eventlist>\n";
        tail = "</e2eventlist>\n";
        break;
    case Family::Enigma1:
        s += "<html>\n<head>\n<title>EPG</title>\n</head>\n<body>\n<table border=\"0\">\n";
        tail = "</table>\n</body>\n</html>\n";
        break;
    case Family::Fortis:
        s += "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<frior>\n<results>\n<epg>\n";
        tail = "</epg>\n</results>\n</frior>\n";
        break;
    default:
        break;
    }
    const char* eol = family == Family::NeutrinoHD ? "\r\n" : "\n";
    long long t = firstStart;
    int k = 0;
    for (; s.size() + tail.size() < minBytes; ++k) {
        const int n = k % kKinds;
        const std::string id = std::to_string(30000 + k);
        const std::string title = kTitles[n];
        const std::string shortText = n == 1 ? std::string() : "Folge " + std::to_string(k + 1);
        const int length = kLengths[n];
        switch (family) {
        case Family::Enigma2:
            s += "\t<e2event>\n\t\t<e2eventid>" + id + "</e2eventid>\n\t\t<e2eventstart>" + std::to_string(t) +
                 "</e2eventstart>\n\t\t<e2eventduration>" + std::to_string(length) +
                 "</e2eventduration>\n\t\t<e2eventcurrenttime>" + std::to_string(firstStart) +
                 "</e2eventcurrenttime>\n\t\t<e2eventtitle>" + title + "</e2eventtitle>\n\t\t<e2eventdescription>" +
                 shortText + "</e2eventdescription>\n\t\t<e2eventdescriptionextended>" + Extended(k) +
                 "</e2eventdescriptionextended>\n\t\t<e2eventservicereference>" + channelId +
                 "</e2eventservicereference>\n\t\t<e2eventservicename>Sim</e2eventservicename>\n\t</e2event>\n";
            break;
        case Family::Enigma1:
            s += "<tr><td><a href=\"javascript:record('" + channelId + "','" + std::to_string(t) + "','" +
                 std::to_string(length) + "','" + title + "','Sim')\"><img src=\"/timer.gif\" border=0></a></td>\n" +
                 "<td><span class=\"event\">" + title + "</span>\n<br><span class=\"description\">" + Extended(k) +
                 "</span></td></tr>\n";
            break;
        case Family::NeutrinoSD:
        case Family::NeutrinoHD:
            s += id + " " + std::to_string(t) + " " + std::to_string(length) + " " + title + eol;
            break;
        case Family::Fortis:
            s += "<evt id=\"" + id + "\" stime=\"" + FortisDate(t) + "\" etime=\"" + FortisDate(t + length) +
                 "\"><name>" + title + "</name><text>" + Extended(k) + "</text></evt>\n";
            break;
        }
        // Each event starts where the one before ends: with firstStart 1000 the starts are 1000,
        // 1900 and 2200.
        t += length;
    }
    s += tail;
    if (events) *events = k;
    return s;
}

// May run before or after Start, because Start leaves run-time replies alone; a second call
// replaces the first, as the keys are the same. Lists have exact keys, guides prefix keys, so a
// guide request matches whatever channel it names. Status 0 sends the Fortis replies without
// headers.
void Install(ReceiverSim& sim, int channels, std::size_t guideBytes, long long firstStart)
{
    const Family family = sim.GetFamily();
    // Every guide request gets the guide of channel 0; the Enigma 1 page names its channel, so
    // there it is the channel the tests ask for.
    const std::string guide = Guide(family, ChannelId(family, 0), guideBytes, firstStart);
    switch (family) {
    case Family::Enigma2:
        sim.SetReply(std::string("/web/getservices?sRef=") + kAllServices,
                     {200, "text/xml; charset=UTF-8", ChannelList(family, channels)});
        sim.SetReply("/web/epgservice?sRef=*", {200, "text/xml; charset=UTF-8", guide});
        break;
    case Family::Enigma1:
        sim.SetReply("/cgi-bin/getServices?ref=1:15:fffffffe:12:ffffffff:0:0:0:0:0:",
                     {200, "text/html; charset=utf-8", ChannelList(family, channels)});
        sim.SetReply("/cgi-bin/getcurrentepg?ref=*", {200, "text/html; charset=utf-8", guide});
        break;
    case Family::NeutrinoSD:
    case Family::NeutrinoHD:
        sim.SetReply("/control/channellist", {200, "text/plain; charset=UTF-8", ChannelList(family, channels)});
        sim.SetReply("/control/epg?*", {200, "text/plain; charset=UTF-8", guide});
        break;
    case Family::Fortis:
        sim.SetReply("/frql?q=svc_list", {0, "", ChannelList(family, channels)});
        sim.SetReply("/frql?q=epg_info&svc_type=*", {0, "", guide});
        break;
    }
}

}  // namespace ReceiverSimLists
