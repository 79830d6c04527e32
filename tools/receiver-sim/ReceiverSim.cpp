/*
 * Answers each HTTP connection with at most one reply and keeps what was asked for later
 * inspection. Serve runs per connection: ReadRequestHead collects the head, Record stores it, then
 * method, credentials and missing prefixes are checked before the handler, the run-time replies,
 * the power state and the routes from LoadRoutes get their turn, in that order. A pending fault
 * then changes or withholds the finished reply. Connection threads and controlling calls share
 * their state through m_lock, which Serve holds neither during socket I/O nor while the handler
 * runs. Route keys and request targets both pass through RoutingTarget, so escaping makes no
 * difference when they are compared.
 */
#include "ReceiverSim.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef RECEIVER_SIM_FIXTURES
#define RECEIVER_SIM_FIXTURES "fixtures"
#endif

namespace {
constexpr std::size_t kMaxHead = 64 * 1024;  // a request head beyond this is refused
constexpr int kLingerMs = 2000;               // how long a closing connection waits for the peer
const char kRealm[] = "Receiver";

// How reading a request head ended. Serve answers Eof and TooLarge with 400 if at least one byte
// came in, while Stopped and Failed end the connection without a reply.
enum class ReadResult { Complete, Eof, TooLarge, Stopped, Failed };

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string_view Trim(std::string_view s)
{
    const char* ws = " \t\r\n";
    std::size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict Base64 as credentials are sent; anything malformed decodes to nothing.
std::optional<std::string> DecodeBase64(std::string_view in)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (in.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = in[i + k];
            // '=' counts only in the last two places of the last group. Once one was seen,
            // anything else in the group fails: "YTo=" decodes to "a:", but "YT=o" to nothing.
            if (c == '=' && i + 4 == in.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else {
                if (pad) return std::nullopt;
                v[k] = value(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        // Four 6-bit values make 24 bits, written as three bytes less one for each pad: "YTpi"
        // gives 24, 19, 41, 34, together 0x613A62, which is "a:b".
        uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

ReceiverSim::Reply ErrorReply(int status)
{
    std::string text = std::to_string(status) + " " + ReasonPhrase(status);
    return {status, "text/html",
            "<html><head><title>" + text + "</title></head><body><h1>" + text + "</h1></body></html>\n"};
}

// Content-Length is that of the whole body, and a Truncate fault cuts the bytes made here, so the
// peer sees less than was announced. Status 0 returns before any header, so its content type is
// not sent.
std::string Serialize(const ReceiverSim::Reply& reply)
{
    if (reply.status == 0) return reply.body;
    std::string out = "HTTP/1.0 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
    if (!reply.contentType.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
    if (reply.status == 401) out += std::string("WWW-Authenticate: Basic realm=\"") + kRealm + "\"\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    return out;
}

std::string Filler(std::size_t size)
{
    std::string s(size, 'x');
    for (std::size_t i = 63; i < size; i += 64) s[i] = '\n';
    return s;
}
}  // namespace

ReceiverSim::ReceiverSim(Family family, std::string fixtureRoot)
    : m_family(family), m_fixtureRoot(std::move(fixtureRoot))
{
}

// Must stop here and not leave it to the base class: connection threads run Serve on this object
// and use its members, which are gone once this destructor is through.
ReceiverSim::~ReceiverSim()
{
    Stop();
}

std::string ReceiverSim::DefaultFixtureRoot()
{
    return RECEIVER_SIM_FIXTURES;
}

const char* ReceiverSim::FamilyFolder(Family family)
{
    switch (family) {
    case Family::Enigma2: return "enigma2";
    case Family::Enigma1: return "enigma1";
    case Family::NeutrinoSD: return "neutrino-sd";
    case Family::NeutrinoHD: return "neutrino-hd";
    case Family::Fortis: return "fortis";
    }
    return "";
}

std::optional<ReceiverSim::Family> ReceiverSim::FamilyFromName(std::string_view name)
{
    // A new family must be listed here too; otherwise its name is not recognised although
    // FamilyFolder knows it.
    for (Family f : {Family::Enigma2, Family::Enigma1, Family::NeutrinoSD, Family::NeutrinoHD, Family::Fortis}) {
        if (name == FamilyFolder(f)) return f;
    }
    return std::nullopt;
}

// Brings requests and route keys to one form so that they compare as plain strings. Decoding is a
// single pass: "%2541" becomes "%41" and stays so. A '%' without two hex digits after it is copied
// as it is, and '+' is not turned into a blank.
std::string ReceiverSim::RoutingTarget(std::string_view target)
{
    target = Trim(target);
    if (StartsWithNoCase(target, "http://")) {
        std::size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    std::string out;
    out.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        int hi, lo;
        if (target[i] == '%' && i + 2 < target.size() && (hi = HexValue(target[i + 1])) >= 0 &&
            (lo = HexValue(target[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += target[i];
        }
    }
    // Trimmed again, because decoding can bring out new blanks or line ends at the edges, such as
    // a trailing "%20" or "%0A".
    return std::string(Trim(out));
}

// Reads one route per line, where "-" stands for no content type or no body. Bodies are loaded
// into memory here, so a changed fixture file needs another Start. The first bad line ends the
// load; routes then holds the earlier ones, which Start discards.
bool ReceiverSim::LoadRoutes(std::vector<Route>& routes, std::string& error) const
{
    const std::string dir = m_fixtureRoot + "/" + FamilyFolder(m_family);
    const std::string file = dir + "/routes.txt";
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string_view content = Trim(line);
        if (content.empty() || content[0] == '#') continue;
        std::istringstream in_fields{std::string(content)};
        std::vector<std::string> fields;
        for (std::string f; in_fields >> f;) fields.push_back(f);
        const std::string where = file + ":" + std::to_string(number) + ": ";
        if (fields.size() < 4) {
            error = where + "expected: target status content-type file";
            return false;
        }
        // The content type may hold blanks ("text/xml; charset=UTF-8"): it is everything between.
        const std::string& key = fields[0];
        const std::string& status = fields[1];
        const std::string& name = fields.back();
        std::string type = fields[2];
        // In "/a 200 text/xml; charset=UTF-8 a.xml" the last of five fields is the file, and
        // fields 2 and 3 join to "text/xml; charset=UTF-8".
        for (std::size_t i = 3; i + 1 < fields.size(); ++i) type += " " + fields[i];
        Route route;
        route.key = RoutingTarget(key);
        if (status == "raw") {
            route.reply.status = 0;
        } else {
            char* end = nullptr;
            long value = std::strtol(status.c_str(), &end, 10);
            // Rejects trailing characters as in "200x", and the range keeps a written 0 from
            // turning into a raw reply, which only the word "raw" may ask for.
            if (*end || value < 100 || value > 999) {
                error = where + "bad status " + status;
                return false;
            }
            route.reply.status = static_cast<int>(value);
        }
        if (type != "-") route.reply.contentType = type;
        if (name != "-") {
            std::ifstream body(dir + "/" + name, std::ios::binary);
            if (!body) {
                error = where + "cannot read " + name;
                return false;
            }
            route.reply.body.assign(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
        }
        routes.push_back(std::move(route));
    }
    return true;
}

const ReceiverSim::Route* ReceiverSim::Match(const std::vector<Route>& routes, const std::string& target)
{
    const Route* best = nullptr;
    for (const Route& r : routes) {
        if (r.key == target) return &r;
        if (!r.key.empty() && r.key.back() == '*') {
            std::string_view prefix(r.key.data(), r.key.size() - 1);
            if (target.compare(0, prefix.size(), prefix) == 0 && (!best || best->key.size() < r.key.size()))
                best = &r;
        }
    }
    return best;
}

// Keeps m_lock to the end, so a connection that arrives as soon as the port listens waits in
// Record until port and state are set. A failed load leaves the former routes untouched. Run-time
// replies, faults and recorded requests from before the call are kept.
bool ReceiverSim::Start(uint16_t port)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_running) {
        m_lastError = "already running";
        return false;
    }
    std::vector<Route> routes;
    if (!LoadRoutes(routes, m_lastError)) return false;

    m_routes = std::move(routes);
    if (!Listen(port, m_lastError)) return false;
    m_port = BoundPort();
    m_running = true;
    m_lastError.clear();
    return true;
}

void ReceiverSim::Stop()
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_running) return;
        m_running = false;
    }
    // Outside the lock, since Close waits for connection threads that may themselves be waiting
    // for m_lock. The flag was dropped first, so a second Stop, such as the destructor's, returns
    // early.
    Close();
}

bool ReceiverSim::IsRunning() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_running;
}

uint16_t ReceiverSim::Port() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_port;
}

std::string ReceiverSim::LastError() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastError;
}

void ReceiverSim::SetCredentials(std::string user, std::string password)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_credentials.emplace(std::move(user), std::move(password));
}

void ReceiverSim::ClearCredentials()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_credentials.reset();
}

void ReceiverSim::SetReply(std::string key, Reply reply)
{
    std::lock_guard<std::mutex> g(m_lock);
    key = RoutingTarget(key);
    for (Route& r : m_overrides) {
        if (r.key == key) {
            r.reply = std::move(reply);
            return;
        }
    }
    m_overrides.push_back({std::move(key), std::move(reply)});
}

void ReceiverSim::ClearReply(std::string key)
{
    std::lock_guard<std::mutex> g(m_lock);
    key = RoutingTarget(key);
    std::erase_if(m_overrides, [&](const Route& r) { return r.key == key; });
}

// Run-time replies are searched completely before the routes, so even a prefix key among them
// beats an exact key from the file. The reply is copied under the lock, as the matched entry may
// be replaced afterwards.
std::optional<ReceiverSim::Reply> ReceiverSim::RoutedReply(const std::string& target) const
{
    std::lock_guard<std::mutex> g(m_lock);
    if (const Route* r = Match(m_overrides, target); r || (r = Match(m_routes, target))) return r->reply;
    return std::nullopt;
}

std::string ReceiverSim::FamilyDirectory() const { return m_fixtureRoot + "/" + FamilyFolder(m_family); }

void ReceiverSim::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Serve takes its own shared pointer, so a handler replaced during a call lives until that
    // call returns. An empty function is stored as null because null is what Serve tests before
    // calling.
    m_handler = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
}

void ReceiverSim::SetFault(Fault fault)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_fault = std::move(fault);
    m_faultLeft = m_fault.times;
}

void ReceiverSim::ClearFault()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_fault = Fault{};
    m_faultLeft = 0;
}

void ReceiverSim::SetMissing(std::vector<std::string> prefixes)
{
    for (std::string& p : prefixes) p = RoutingTarget(p);
    // An empty prefix would match every target and turn all routed answers into 404.
    std::erase_if(prefixes, [](const std::string& p) { return p.empty(); });
    std::lock_guard<std::mutex> g(m_lock);
    m_missing = std::move(prefixes);
}

std::vector<std::string> ReceiverSim::Missing() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_missing;
}

std::vector<std::string> ReceiverSim::OptionalQueries(Family family)
{
    switch (family) {
    case Family::Enigma2: return {"/web/currenttime", "/web/getaudiotracks", "/web/powerstate", "/web/subservices"};
    case Family::Enigma1:
        return {"/control/zapto?getallpids", "/xml/currentservicedata", "/cgi-bin/admin"};
    case Family::NeutrinoSD:
    case Family::NeutrinoHD:
        return {"/control/setmode", "/control/getmode", "/control/standby", "/control/zapto?getallpids",
                "/control/zapto?getallsubchannels"};
    case Family::Fortis: return {"/control/standby", "/control/zapto?getallsubchannels"};
    }
    return {};
}

std::vector<std::string> ReceiverSim::Requests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

std::size_t ReceiverSim::RequestCount() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests.size();
}

bool ReceiverSim::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(m_lock);
    // Counts all requests recorded since the last ClearRequests, not just those arriving during
    // the call, so it returns at once when enough are there. False means the timeout passed first.
    // The wait releases m_lock, which Record needs to add one.
    return m_requestArrived.wait_for(g, timeout, [&] { return m_requests.size() >= count; });
}

void ReceiverSim::ClearRequests()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_requests.clear();
}

void ReceiverSim::Record(std::string request)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(std::move(request));
    }
    m_requestArrived.notify_all();
}

std::optional<ReceiverSim::Fault> ReceiverSim::TakeFault(const std::string& target)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fault.kind == FaultKind::None || target.compare(0, m_fault.path.size(), m_fault.path) != 0)
        return std::nullopt;
    // Copied first, since the last use resets m_fault. With times 2, the first match lowers
    // m_faultLeft to 1, the second to 0 and clears the fault, and the third request is answered
    // normally; requests for other paths do not count. With times 0 nothing is counted down.
    Fault fault = m_fault;
    if (m_fault.times > 0 && --m_faultLeft <= 0) m_fault = Fault{};
    return fault;
}

// Collects bytes until the empty line that ends a head and may also pick up bytes behind it. The
// size is tested between reads, so data grows past kMaxHead by one buffer at most.
static ReadResult ReadRequestHead(int fd, int wakeFd, std::string& data)
{
    char buf[4096];
    std::size_t scanned = 0;
    for (;;) {
        if (data.find("\r\n\r\n", scanned) != std::string::npos) return ReadResult::Complete;
        // Steps back three bytes, as the four-byte end mark may be split between two reads: after
        // 100 bytes the next search starts at 97.
        scanned = data.size() > 3 ? data.size() - 3 : 0;
        if (data.size() > kMaxHead) return ReadResult::TooLarge;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Failed;
        }
        if (fds[1].revents) return ReadResult::Stopped;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return ReadResult::Eof;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return ReadResult::Failed;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
}

// Half-closes and drains until the peer closes, so the reply is not cut by a reset.
void ReceiverSim::Linger(int fd)
{
    ::shutdown(fd, SHUT_WR);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
    char buf[4096];
    for (;;) {
        // Recomputed each round, so interrupted polls and a peer that keeps sending cannot stretch
        // the wait beyond kLingerMs.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd fds[2] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
        int r = ::poll(fds, 2, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || fds[1].revents) return;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
}

bool ReceiverSim::Authorized(const std::string& head) const
{
    // Caller holds m_lock.
    return !m_credentials || HasBasicCredentials(head, m_credentials->first, m_credentials->second);
}

// The first Authorization line decides, even if a later one would match. Header name and scheme
// are compared without case, user and password exactly. The offsets 14 and 6 skip "Authorization:"
// and "Basic "; Trim also takes the '\r' that splitting at '\n' leaves.
bool ReceiverSim::HasBasicCredentials(std::string_view head, const std::string& user, const std::string& password)
{
    std::string_view rest(head);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!StartsWithNoCase(line, "Authorization:")) continue;
        std::string_view value = Trim(line.substr(14));
        if (!StartsWithNoCase(value, "Basic ")) return false;
        auto decoded = DecodeBase64(Trim(value.substr(6)));
        return decoded && *decoded == user + ":" + password;
    }
    return false;
}

void ReceiverSim::SetStandby(bool standby)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_standby = standby;
}

bool ReceiverSim::InStandby() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_standby;
}

// Power requests change the state; the routes answer Neutrino's and Fortis' commands ("ok"),
// Enigma 2 tells the state it is in after each request.
std::optional<ReceiverSim::Reply> ReceiverSim::PowerReply(const std::string& target)
{
    // Enigma 2 gets its answer here, after the change: "?newstate=0" toggles an awake box and
    // reports true. A newstate value not listed changes nothing but still gets the report, while
    // any other suffix is left to the routes.
    if (m_family == Family::Enigma2) {
        const std::string ask = "/web/powerstate";
        if (target.compare(0, ask.size(), ask) != 0) return std::nullopt;
        const std::string rest = target.substr(ask.size());
        const std::string set = "?newstate=";
        if (rest.compare(0, set.size(), set) == 0) {
            const std::string state = rest.substr(set.size());
            if (state == "0") m_standby = !m_standby;
            else if (state == "1" || state == "5") m_standby = true;                   // deep standby, standby
            else if (state == "2" || state == "3" || state == "4") m_standby = false;  // reboots, wake-up
        } else if (!rest.empty()) {
            return std::nullopt;
        }
        return Reply{200, "text/xml; charset=UTF-8",
                     std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2powerstate>\n\t<e2instandby>") +
                         (m_standby ? "true" : "false") + "</e2instandby>\n</e2powerstate>\n"};
    }
    if (m_family == Family::Enigma1) return std::nullopt;
    if (target == "/control/standby") return Reply{200, "text/plain; charset=UTF-8", m_standby ? "on\n" : "off\n"};
    // These change the state and still return nothing, so the routes supply the reply text; only
    // the bare query above is answered from m_standby.
    if (target == "/control/standby?off") m_standby = false;
    else if (target == "/control/standby?on" || target == "/control//standby?on") m_standby = true;
    return std::nullopt;
}

void ReceiverSim::Serve(int fd, std::size_t)
{
    std::string data;
    ReadResult result = ReadRequestHead(fd, WakeFd(), data);
    if (!data.empty()) Record(data);
    if (result == ReadResult::Stopped || result == ReadResult::Failed || data.empty()) return;

    Reply reply;
    std::string target;
    if (result != ReadResult::Complete) {
        reply = ErrorReply(400);
    } else {
        const std::string head = data.substr(0, data.find("\r\n\r\n") + 4);
        std::size_t methodEnd = head.find(' ');
        // Looks for the version and not for the next blank, so a target sent with raw blanks stays
        // whole: "GET /a b HTTP/1.0" gives "/a b".
        std::size_t version = methodEnd == std::string::npos ? std::string::npos : head.find(" HTTP/", methodEnd);
        if (version == std::string::npos) {
            reply = ErrorReply(400);
        } else {
            target = RoutingTarget(std::string_view(head).substr(methodEnd + 1, version - methodEnd - 1));
            std::shared_ptr<const Handler> handler;
            bool routed = false;
            {
                std::lock_guard<std::mutex> g(m_lock);
                const bool missing = std::any_of(m_missing.begin(), m_missing.end(), [&](const std::string& p) {
                    return target.compare(0, p.size(), p) == 0;
                });
                // The first check that fails settles the reply: 405, then 401, then 404 for a
                // missing query. Since PowerReply comes later, a refused power request leaves the
                // state as it was.
                if (head.compare(0, methodEnd, "GET") != 0) {
                    reply = ErrorReply(405);
                } else if (!Authorized(head)) {
                    reply = ErrorReply(401);
                } else if (missing) {
                    reply = ErrorReply(404);
                } else {
                    handler = m_handler;
                    routed = true;
                }
            }
            // Outside the lock: a handler may start or stop threads of its own.
            std::optional<Reply> handled;
            if (handler) handled = (*handler)(target);
            if (handled) {
                reply = std::move(*handled);
            } else if (routed) {
                std::lock_guard<std::mutex> g(m_lock);
                // A run-time reply goes ahead of PowerReply, so overriding a power request also
                // keeps it from changing the state.
                const Route* r = Match(m_overrides, target);
                std::optional<Reply> power = r ? std::nullopt : PowerReply(target);
                if (!r && !power) r = Match(m_routes, target);
                if (power) reply = std::move(*power);
                else if (r) reply = r->reply;
                else reply = ErrorReply(404);
            }
        }
    }

    // Faults hit error replies as well. A request without a readable target has an empty one,
    // which only a fault with an empty path matches.
    std::optional<Fault> fault = TakeFault(target);
    std::size_t limit = std::string::npos;
    if (fault) {
        switch (fault->kind) {
        case FaultKind::Stall:
            // Hold the connection without a byte until stopped or the peer gives up.
            HoldSilent(fd);
            return;
        case FaultKind::CloseWithoutReply:
            Linger(fd);
            return;
        case FaultKind::Delay:
            if (WaitStop(std::chrono::milliseconds(fault->delayMs))) return;
            break;
        case FaultKind::WrongStatus:
            reply.status = fault->status;
            break;
        case FaultKind::Oversize:
            reply.body += Filler(static_cast<std::size_t>(fault->mebibytes) << 20);
            break;
        case FaultKind::Truncate:
            limit = fault->bytes;
            break;
        case FaultKind::None:
            break;
        }
    }
    std::string bytes = Serialize(reply);
    // The limit counts status line and headers too: 20 bytes of a 200 reply are its 17-byte status
    // line and "Con". Without the test, a limit above the size would pad the reply with zero
    // bytes.
    if (limit < bytes.size()) bytes.resize(limit);
    if (SendAll(fd, bytes.data(), bytes.size())) Linger(fd);
}
