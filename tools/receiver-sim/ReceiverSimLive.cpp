/*
 * Makes the fixture-backed simulator behave like a receiver running at the present moment. A
 * target goes through Answer, which reads the clock once and hands over to the family's method;
 * that method rewrites times, service and mode in the fixture reply from Routed, builds a short
 * reply itself, or returns nullopt to leave the answer to the routes. Zaps and mode changes are
 * kept in m_current, m_radio and m_fortisLive under m_lock, and later replies read them back. The
 * service table is filled in the constructor and only read afterwards, so its look-ups take no
 * lock.
 */
#include "ReceiverSimLive.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {
// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 0x7F would be where char is signed.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Binary mode keeps CR LF as it stands in the file; a file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool StartsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Uses localtime_r because it fills the caller's struct; localtime shares one static buffer
// between threads. The zone is that of the process.
std::tm Local(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// The result must fit in 64 bytes with its terminator; the longest format used here gives 24
// characters, as in "Fri Mar 01 05:00:00 2024".
std::string Format(std::time_t t, const char* format)
{
    const std::tm tm = Local(t);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &tm);
    return buffer;
}

// Guide times are epoch seconds of these years and ISO local times.
constexpr long long kEpochLow = 1500000000, kEpochHigh = 1999999999;
// Finds ten-digit numbers from 1500000000 to 1999999999 that stand alone. ECMAScript patterns have
// no look-behind, so the character before the number is captured as group 1 and must be written
// back. The character after it is only looked at, so in "1700000000,1700003600" the comma is still
// free to start the second match.
const std::regex& EpochToken()
{
    static const std::regex re(R"((^|[^0-9A-Za-z])(1[5-9][0-9]{8})(?![0-9A-Za-z]))");
    return re;
}
// Group 7 holds the seconds and is unmatched in the short form; FromIso and ShiftGuide both rely
// on that.
const std::regex& IsoToken()
{
    static const std::regex re(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(:(\d{2}))?)");
    return re;
}

std::time_t FromIso(const std::smatch& m)
{
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = m[7].matched ? std::stoi(m[7]) : 0;
    // -1 lets mktime work out whether summer time applies on that date; 0 would put summer dates
    // an hour off in zones that have it.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Copies the text between matches unchanged and puts fn's result in place of each match. The
// result goes in literally, unlike a std::regex_replace format, where a "$" in a service name
// would be read as a group reference.
template <typename Fn>
std::string ReplaceAll(const std::string& body, const std::regex& re, Fn fn)
{
    std::string out;
    auto last = body.cbegin();
    for (std::sregex_iterator it(body.begin(), body.end(), re), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        out += fn(m);
        last = m[0].second;
    }
    out.append(last, body.cend());
    return out;
}

// Changes the first element of that name only, and only where the opening tag has no attributes:
// tag "name" turns "<name>A</name>" into "<name>B</name>". A body without the element comes back
// unchanged.
std::string ReplaceTag(const std::string& body, const std::string& tag, const std::string& value)
{
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const std::size_t a = body.find(open);
    const std::size_t b = a == std::string::npos ? a : body.find(close, a);
    if (b == std::string::npos) return body;
    return body.substr(0, a + open.size()) + value + body.substr(b);
}

// The text after the first `label`, up to the next tag, becomes `value`.
std::string ReplaceAfter(const std::string& body, const std::string& label, const std::string& value)
{
    const std::size_t a = body.find(label);
    const std::size_t b = a == std::string::npos ? a : body.find('<', a + label.size());
    if (b == std::string::npos) return body;
    return body.substr(0, a + label.size()) + value + body.substr(b);
}

// The query value of `key` in a routing-form target; empty when it is not there.
std::string QueryValue(const std::string& target, const std::string& key)
{
    const std::size_t q = target.find('?');
    if (q == std::string::npos) return {};
    std::size_t at = q + 1;
    while (at < target.size()) {
        std::size_t end = target.find('&', at);
        if (end == std::string::npos) end = target.size();
        const std::string pair = target.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        // The whole key is compared, so "idx" does not match "svc_idx=5". The first match wins,
        // and the value is returned without percent-decoding.
        if (eq != std::string::npos && pair.substr(0, eq) == key) return pair.substr(eq + 1);
        at = end + 1;
    }
    return {};
}

ReceiverSim::Reply Text(std::string body, std::string type = "text/plain; charset=UTF-8")
{
    return {200, std::move(type), std::move(body)};
}

// Accepts 1 to 16 hex digits, the same range as the id in the Neutrino pattern of LoadServices, so
// words such as "getallpids" are not taken for a channel.
bool IsHexId(const std::string& s)
{
    return !s.empty() && s.size() <= 16 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}
}  // namespace

// Keeps a reference to the simulator, which must outlive this object. The services are loaded
// here, before Install can let requests in, and that is what allows reading them without the lock.
ReceiverSimLive::ReceiverSimLive(ReceiverSim& sim, Clock clock)
    : m_sim(sim), m_clock(clock ? std::move(clock) : [] { return std::time(nullptr); })
{
    LoadServices();
}

// The handler captures a bare this, so the object must stay alive and at the same address for as
// long as the simulator may call it.
void ReceiverSimLive::Install()
{
    m_sim.SetHandler([this](const std::string& target) { return Answer(target); });
}

// Returns a copy taken under the lock, because a zap on another thread may replace the string. It
// is empty until the first zap, which the family methods read as "keep the fixture's service".
std::string ReceiverSimLive::CurrentService() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_current;
}

bool ReceiverSimLive::IsRadio() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_radio;
}

// Every service the family's lists name, with whether a radio list holds it.
void ReceiverSimLive::LoadServices()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = m_sim.FamilyDirectory();
    static const std::regex e2(
        R"(<e2servicereference>([^<]*)</e2servicereference>\s*<e2servicename>([^<]*)</e2servicename>)");
    static const std::regex e1(R"((?:^|\n)([0-9a-fA-F:]+:);([^;\r\n]*))");
    static const std::regex neutrino(R"((?:^|\n)\d+ ([0-9a-fA-F]{1,16}) ([^\r\n]*))");
    // With the error code passed in, a directory that cannot be opened gives an empty range and
    // thus no services, not an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        const std::string file = entry.path().filename().string();
        // The radio flag comes from the file name alone; the patterns take no service type from
        // the list itself.
        const bool radio = file.find("radio") != std::string::npos;
        const std::string body = ReadFile(entry.path());
        const std::regex* re = nullptr;
        switch (m_sim.GetFamily()) {
        case ReceiverSim::Family::Enigma2: re = &e2; break;
        case ReceiverSim::Family::Enigma1: re = &e1; break;
        case ReceiverSim::Family::NeutrinoSD:
        // Only the bouquet files are read for Neutrino; other files of the directory are skipped
        // through the null pattern.
        case ReceiverSim::Family::NeutrinoHD: re = StartsWith(file, "bouquet_") ? &neutrino : nullptr; break;
        // Fortis gets no service table: its zap request itself carries the index and type.
        case ReceiverSim::Family::Fortis: break;
        }
        if (!re) continue;
        for (std::sregex_iterator it(body.begin(), body.end(), *re), end; it != end; ++it) {
            // A service may stand in several lists, and directory order is unspecified. Entries
            // are therefore merged: the first non-empty name stays, and one radio list is enough
            // to set the flag, whichever file comes first.
            Service& s = m_services[Lower((*it)[1])];
            if (s.name.empty()) s.name = (*it)[2];
            s.radio = s.radio || radio;
        }
    }
}

std::optional<ReceiverSim::Reply> ReceiverSimLive::Routed(const std::string& target) const
{
    return m_sim.RoutedReply(target);
}

// The id is kept as the client spelled it, and only the look-up uses lower case. An id outside the
// lists still becomes the current service but leaves the TV/radio mode as it was.
void ReceiverSimLive::Zap(const std::string& id)
{
    const auto it = m_services.find(Lower(id));
    std::lock_guard<std::mutex> g(m_lock);
    m_current = id;
    if (it != m_services.end()) m_radio = it->second.radio;
}

// An unknown id gives an empty name, which callers then write into the reply in place of the
// fixture's name.
std::string ReceiverSimLive::NameOf(const std::string& id) const
{
    const auto it = m_services.find(Lower(id));
    return it == m_services.end() ? std::string() : it->second.name;
}

std::string ReceiverSimLive::ShiftGuide(const std::string& body, std::time_t now)
{
    // The earliest guide time of the body decides the shift, in whole hours.
    long long earliest = LLONG_MAX;
    // Both notations are searched for one common minimum, so a body that mixes them is moved by a
    // single distance and its events keep their spacing.
    for (std::sregex_iterator it(body.begin(), body.end(), EpochToken()), end; it != end; ++it)
        earliest = std::min(earliest, std::stoll((*it)[2]));
    for (std::sregex_iterator it(body.begin(), body.end(), IsoToken()), end; it != end; ++it)
        earliest = std::min<long long>(earliest, FromIso(*it));
    if (earliest == LLONG_MAX) return body;
    // Both times are cut to whole hours before subtracting, so minutes past the hour survive. With
    // earliest 1700000000 and now 1750000000 the hours are 472222 and 486111, delta is 13889 *
    // 3600 = 50000400, and the event lands on 1750000400, still 800 seconds into its hour.
    const long long delta = (static_cast<long long>(now) / 3600 - earliest / 3600) * 3600;
    std::string out = ReplaceAll(body, EpochToken(), [&](const std::smatch& m) {
        const long long t = std::stoll(m[2]);
        if (t < kEpochLow || t > kEpochHigh) return m[0].str();
        return m[1].str() + std::to_string(t + delta);
    });
    // Works on the result of the first pass; the two notations do not overlap, so no time is moved
    // twice. Seconds are written only where the original had them.
    return ReplaceAll(out, IsoToken(), [&](const std::smatch& m) {
        const std::time_t t = static_cast<std::time_t>(FromIso(m) + delta);
        return Format(t, m[7].matched ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%dT%H:%M");
    });
}

// The clock is read once per request, so all times within one reply agree.
std::optional<ReceiverSim::Reply> ReceiverSimLive::Answer(const std::string& target)
{
    const std::time_t now = m_clock();
    switch (m_sim.GetFamily()) {
    case ReceiverSim::Family::Enigma2: return Enigma2(target, now);
    case ReceiverSim::Family::Enigma1: return Enigma1(target, now);
    case ReceiverSim::Family::NeutrinoSD:
    case ReceiverSim::Family::NeutrinoHD: return Neutrino(target, now);
    case ReceiverSim::Family::Fortis: return Fortis(target, now);
    }
    return std::nullopt;
}

std::optional<ReceiverSim::Reply> ReceiverSimLive::Enigma2(const std::string& target, std::time_t now)
{
    if (target == "/web/currenttime") {
        return Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2currenttime>" + Format(now, "%H:%M:%S") +
                        "</e2currenttime>\n",
                    "text/xml; charset=UTF-8");
    }
    // The prefix is 14 characters long, hence the substr below; the rest of the target is taken
    // whole as the service reference.
    if (StartsWith(target, "/web/zap?sRef=")) {
        const std::string ref = target.substr(14);
        Zap(ref);
        std::optional<ReceiverSim::Reply> reply = Routed(target);
        if (reply) reply->body = ReplaceTag(reply->body, "e2statetext", "Active service is now '" + NameOf(ref) + "'");
        return reply;
    }
    if (target == "/web/getcurrent") {
        std::optional<ReceiverSim::Reply> reply = Routed(target);
        if (!reply) return reply;
        // Times are moved even before the first zap; service, names and video PID stay the
        // fixture's until there is a current service.
        std::string body = ShiftGuide(reply->body, now);
        const std::string current = CurrentService();
        if (!current.empty()) {
            body = ReplaceTag(body, "e2servicereference", current);
            body = ReplaceTag(body, "e2servicename", NameOf(current));
            static const std::regex eventService(R"(<e2eventservicereference>[^<]*</e2eventservicereference>)");
            // A reply can hold several events, each with its own service reference, so all of them
            // are replaced, where ReplaceTag would change just the first.
            body = ReplaceAll(body, eventService, [&](const std::smatch&) {
                return "<e2eventservicereference>" + current + "</e2eventservicereference>";
            });
            // A radio service has no picture.
            if (IsRadio()) body = ReplaceTag(body, "e2vpid", "N/A");
        }
        // Has to follow ShiftGuide: a present time put in earlier would itself match as a guide
        // time and be moved along with the events.
        reply->body = ReplaceAll(body, std::regex(R"(<e2eventcurrenttime>\d+</e2eventcurrenttime>)"),
                                 [&](const std::smatch&) {
                                     return "<e2eventcurrenttime>" + std::to_string(now) + "</e2eventcurrenttime>";
                                 });
        return reply;
    }
    if (StartsWith(target, "/web/epgservice?")) {
        std::optional<ReceiverSim::Reply> reply = Routed(target);
        if (reply) reply->body = ShiftGuide(reply->body, now);
        return reply;
    }
    return std::nullopt;
}

std::optional<ReceiverSim::Reply> ReceiverSimLive::Enigma1(const std::string& target, std::time_t now)
{
    // The zap is only noted here; nullopt leaves the reply to the routes. The prefix is 20
    // characters long.
    if (StartsWith(target, "/cgi-bin/zapTo?path=")) {
        Zap(target.substr(20));
        return std::nullopt;
    }
    const std::string current = CurrentService();
    if (target == "/cgi-bin/currentService" && !current.empty()) return Text(current, "text/html; charset=utf-8");
    if (target == "/cgi-bin/status") {
        std::optional<ReceiverSim::Reply> reply = Routed(target);
        if (!reply) return reply;
        std::string body = ReplaceAfter(reply->body, "Current time:</td><td>", Format(now, "%a %b %d %H:%M:%S %Y"));
        if (!current.empty()) {
            body = ReplaceAfter(body, "Current service reference:</td><td>", current);
            // The label includes the start of the row, so it cannot match inside a longer label
            // that merely ends in "name:".
            body = ReplaceAfter(body, "<tr><td>name:</td><td>", NameOf(current));
            body = ReplaceAfter(body, "Mode:</td><td>", IsRadio() ? "1" : "0");
        }
        reply->body = body;
        return reply;
    }
    // Before the first zap the condition fails and the request falls through to nullopt, so the
    // fixture answers untouched.
    if (target == "/xml/currentservicedata" && !current.empty()) {
        std::optional<ReceiverSim::Reply> reply = Routed(target);
        if (reply) {
            reply->body = ReplaceTag(reply->body, "name", NameOf(current));
            reply->body = ReplaceTag(reply->body, "reference", current);
        }
        return reply;
    }
    if (target == "/control/zapto?getallpids" && IsRadio()) {
        // A radio service has no picture: the bare video line goes.
        std::optional<ReceiverSim::Reply> reply = Routed(target);
        if (reply) reply->body = std::regex_replace(reply->body, std::regex(R"(^\d+\r?\n)"), "");
        return reply;
    }
    if (StartsWith(target, "/cgi-bin/getcurrentepg?")) {
        std::optional<ReceiverSim::Reply> reply = Routed(target);
        if (!reply) return reply;
        // The shown times follow the moved start of each row.
        const std::string body = ShiftGuide(reply->body, now);
        // Group 1 runs from the quoted start number to the opening time span, across line breaks,
        // and is written back as it is; group 2 is the start number within it. Only the text up to
        // the next tag is replaced, by a form such as "01.03. 05:00".
        static const std::regex row(R"(('(1[5-9]\d{8})'[\s\S]*?<span class="time">)[^<]*)");
        reply->body = ReplaceAll(body, row, [](const std::smatch& m) {
            return m[1].str() + Format(static_cast<std::time_t>(std::stoll(m[2])), "%d.%m. %H:%M");
        });
        return reply;
    }
    return std::nullopt;
}

std::optional<ReceiverSim::Reply> ReceiverSimLive::Neutrino(const std::string& target, std::time_t now)
{
    if (target == "/control/gettime?rawtime") return Text(std::to_string(now) + "\n");
    if (target == "/control/getmode") return Text(IsRadio() ? "radio\n" : "tv\n");
    if (StartsWith(target, "/control/setmode?")) {
        // An unknown mode changes nothing, and in either case the routes give the reply. Switching
        // the mode leaves the current service alone.
        const std::string mode = Lower(target.substr(17));
        if (mode == "tv" || mode == "radio") {
            std::lock_guard<std::mutex> g(m_lock);
            m_radio = mode == "radio";
        }
        return std::nullopt;
    }
    if (target == "/control/zapto") {
        const std::string current = CurrentService();
        if (!current.empty()) return Text(current + "\n");
        return std::nullopt;
    }
    if (StartsWith(target, "/control/zapto?")) {
        const std::string id = target.substr(15);
        // Only ids from the bouquet lists count as a zap here, unlike in the Enigma methods,
        // because other commands share the "/control/zapto?" prefix.
        if (IsHexId(id) && m_services.count(Lower(id))) Zap(id);
        return std::nullopt;
    }
    if (StartsWith(target, "/control/epg?")) {
        std::optional<ReceiverSim::Reply> reply = Routed(target);
        if (reply) reply->body = ShiftGuide(reply->body, now);
        return reply;
    }
    return std::nullopt;
}

std::optional<ReceiverSim::Reply> ReceiverSimLive::Fortis(const std::string& target, std::time_t now)
{
    if (StartsWith(target, "/frql?cmd=change_svc")) {
        const std::string idx = QueryValue(target, "svc_idx"), sat = QueryValue(target, "sat_idx"),
                          type = QueryValue(target, "svc_type");
        // Without an index the request changes no state. Otherwise all three fields change under
        // one lock, so a status request cannot see half a zap.
        if (!idx.empty()) {
            std::lock_guard<std::mutex> g(m_lock);
            m_current = idx;
            m_radio = type == "1";
            // Missing parameters default to satellite "1" and type "0": "svc_idx=5&svc_type=1"
            // gives <svc idx="5" sat_idx="1" type="1"/>.
            m_fortisLive = "<svc idx=\"" + idx + "\" sat_idx=\"" + (sat.empty() ? "1" : sat) + "\" type=\"" +
                           (type.empty() ? "0" : type) + "\"/>";
        }
        return std::nullopt;
    }
    if (target == "/frql?q=status") {
        // The fixture reply is fetched before locking, so m_lock is not held during a call into
        // the simulator.
        std::optional<ReceiverSim::Reply> reply = Routed(target);
        std::lock_guard<std::mutex> g(m_lock);
        if (reply && !m_fortisLive.empty())
            reply->body = ReplaceAll(reply->body, std::regex(R"(<svc [^>]*/>)"),
                                     [&](const std::smatch&) { return m_fortisLive; });
        return reply;
    }
    if (StartsWith(target, "/frql?q=epg_info")) {
        std::optional<ReceiverSim::Reply> reply = Routed(target);
        if (reply) reply->body = ShiftGuide(reply->body, now);
        return reply;
    }
    return std::nullopt;
}
