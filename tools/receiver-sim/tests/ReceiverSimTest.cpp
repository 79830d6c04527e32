/*
 * Tests the simulator from outside over loopback sockets, with a small client that writes raw
 * request bytes and reads until the server closes. Most cases start a simulator on a free port,
 * change its replies, faults, credentials or handler while it runs, and compare what arrives byte
 * for byte with replies rebuilt from the fixture files. The client's own rules for accepting a
 * reply and recognising a family are repeated here, so the families are told apart the way a
 * client does it. The program itself is run as a child process that reports its port on its first
 * output line and ends on SIGTERM.
 */
#include <gtest/gtest.h>

#include "ReceiverSim.h"
#include "SimProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. It hands the test's environment on to the child
// in posix_spawn.
extern char** environ;

// GoogleTest finds this through argument-dependent lookup, so it has to stand in the global
// namespace beside ReceiverSim and not in the unnamed one below. Failure messages then show the
// family's folder name instead of a raw value.
void PrintTo(ReceiverSim::Family family, std::ostream* os) { *os << ReceiverSim::FamilyFolder(family); }

namespace {
using Family = ReceiverSim::Family;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Start of a raw Fortis reply. Such a reply has no HTTP head, so the helpers below look for this
// text at offset 0 only.
const char kFortisHeader[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>";
const char kRootCredentials[] = "cm8byGjaBZR3vKVgtw==";  // root:sat4pass
const char kRootWrong[] = "cm9vdDp3cm9uZw==";            // root:wrong
const char kEmpty[] = "Og==";                            // ":"

// The request head as the receiver client writes it.
std::string Request(std::string_view path, std::string_view credentials = kEmpty)
{
    // The path comes without its leading slash. Requests built here carry an Authorization header
    // even when no credentials are given; a test that wants none writes its request by hand.
    return "GET /" + std::string(path) +
           " HTTP/1.0\r\n"
           "User-Agent: QanvisNG0123456789ABCDEF0123456789ABCDEF\r\n"
           "Keep: 0\r\n"
           "Pragma: No-Cache\r\n"
           "Accept: video/mp4, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, text/plain, text/plain, "
           "application/xhtml+xml, text/xml, */*\r\n"
           "Authorization: Basic " +
           std::string(credentials) + "\r\n\r\n";
}

int ConnectTo(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};  // a broken simulator fails the test instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is recorded as a test failure, but the descriptor is returned all the same.
    // The caller owns it and closes it.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
}

void SendAll(int fd, const std::string& data)
{
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
    // would end the whole test program. The ASSERT form needs a void function and leaves only this
    // helper, not the calling test.
    ASSERT_EQ(::send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
}

// Reads to the end of the stream; `error` receives errno when it ended by anything but EOF.
std::string ReadAll(int fd, int* error = nullptr)
{
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        // An orderly close gives 0. A reset gives its errno, and so does the ten-second timeout,
        // so a hanging server can be told from one that closed without a reply.
        if (error) *error = n == 0 ? 0 : errno;
        return out;
    }
}

std::string Exchange(uint16_t port, const std::string& request, int* error = nullptr)
{
    // Each exchange has its own connection, because the end of a reply is recognised by the server
    // closing it.
    int fd = ConnectTo(port);
    SendAll(fd, request);
    std::string reply = ReadAll(fd, error);
    ::close(fd);
    return reply;
}

std::string Fixture(Family family, const std::string& name)
{
    std::ifstream in(ReceiverSim::DefaultFixtureRoot() + "/" + ReceiverSim::FamilyFolder(family) + "/" + name,
                     std::ios::binary);
    // A fixture that cannot be opened fails the test here by name; the empty string returned then
    // may cause further mismatches.
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string HttpReply(const std::string& status, const std::string& type, const std::string& body)
{
    // The tests compare whole replies, so the order, spelling and spacing of these header lines
    // are part of what they check.
    return "HTTP/1.0 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Without a CR LF, find gives npos and the whole reply is returned, so an empty reply gives an
// empty line.
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

std::string Body(const std::string& reply)
{
    if (reply.rfind(kFortisHeader, 0) == 0) return reply;
    std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// The acceptance rule of the receiver client: the Fortis declaration at the start, or an HTTP
// status 200 with a complete header.
bool Passes(const std::string& reply)
{
    if (reply.rfind(kFortisHeader, 0) == 0) return true;
    std::size_t http = reply.find("HTTP");
    if (http == std::string::npos) return false;
    // Each search starts where the one before succeeded, so the blank line has to follow the
    // status. A head with 200 OK that was cut before its end does not pass.
    std::size_t ok = reply.find("200 OK", http);
    return ok != std::string::npos && reply.find("\r\n\r\n", ok) != std::string::npos;
}

// The client's firmware probes, in their order; the first positive one names the family.
std::optional<Family> Detect(uint16_t port, const char* credentials)
{
    auto get = [&](const char* path) { return Exchange(port, Request(path, credentials)); };
    // The second probe is sent only if the first fails. The order of all the probes matters, since
    // the first family that fits is returned without asking further.
    if (Passes(get("web/about")) || Passes(get("web/getcurrent"))) return Family::Enigma2;

    const std::string version = get("control/info?version");
    const std::string text = Body(version);
    auto has = [&](const char* marker, std::size_t from) { return text.find(marker, from) != std::string::npos; };
    // Two findings are kept apart: hd says that a marker stands where it counts, anywhere that one
    // occurs at all, even at the very start.
    bool hd = false, anywhere = false;
    for (const char* m : {"AZtrino", "AZbox-Neutrino", "Cool-Stream", "BPanther-Image"}) {
        hd |= has(m, 0);
        anywhere |= has(m, 0);
    }
    // These count only after the first character.
    for (const char* m : {"coolstream", "cool", "NeutrinoHD", "ng Neutrino hd", "HD", "hd"}) {
        // A text that starts with "cool" and holds no other marker sets anywhere but not hd. It is
        // then taken for neither of the two Neutrino families, and the probing goes on.
        hd |= has(m, 1);
        anywhere |= has(m, 0);
    }
    if (Passes(version) && hd) return Family::NeutrinoHD;
    if (Passes(version) && !text.empty() && !anywhere) return Family::NeutrinoSD;

    // An accepted reply is not enough here; the text must also hold the marker, or the Enigma1
    // probes follow.
    const std::string fortis = get("frql?cmd=check_pin");
    if (Passes(fortis) && fortis.find("frior") != std::string::npos) return Family::Fortis;

    // These probes look only at whether the reply is accepted, not at its content, so they come
    // after the ones with markers.
    if (Passes(get("cgi-bin/streaminfo")) || Passes(get("control/info?settings"))) return Family::Enigma1;
    return std::nullopt;
}

const Family kFamilies[] = {Family::Enigma2, Family::Enigma1, Family::NeutrinoSD, Family::NeutrinoHD, Family::Fortis};

struct RunningSim {
    // A constructor cannot use the ASSERT form, so a failed start is recorded and the test runs
    // on. No Stop is called here; the end of the simulator is left to the destructor of sim.
    explicit RunningSim(Family family) : sim(family) { EXPECT_TRUE(sim.Start()) << sim.LastError(); }
    ReceiverSim sim;
    uint16_t port() const { return sim.Port(); }
};
}  // namespace

TEST(ReceiverSim, StartsOnAFreeLoopbackPortAndStops)
{
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    EXPECT_TRUE(sim.IsRunning());
    EXPECT_NE(sim.Port(), 0);
    // A second start while running must be refused, and a second stop further down must do no
    // harm.
    EXPECT_FALSE(sim.Start());
    sim.Stop();
    EXPECT_FALSE(sim.IsRunning());
    sim.Stop();
    ASSERT_TRUE(sim.Start()) << "restart after stop";
    // The port is asked for again, because the restart may have been given a different one.
    EXPECT_TRUE(Passes(Exchange(sim.Port(), Request("web/about"))));
}

TEST(ReceiverSim, AnswersEachFamilyFromItsFixtures)
{
    struct Case {
        Family family;
        const char* path;
        const char* type;  // nullptr: raw reply
        const char* file;
    };
    // The first zap target is percent-encoded and still has to find its route. The two Neutrino SD
    // zapto rows show that the query decides: without an id the current service is returned, with
    // one the short ok reply.
    const Case cases[] = {
        {Family::Enigma2, "web/about", "text/xml; charset=UTF-8", "about.xml"},
        {Family::Enigma2, "web/getcurrent", "text/xml; charset=UTF-8", "getcurrent.xml"},
        {Family::Enigma2, "web/zap?sRef=1%3A0%3A19%3A2B66%3A3F3%3A1%3AC00000%3A0%3A0%3A0%3A", "text/xml; charset=UTF-8",
         "zap.xml"},
        {Family::Enigma2, "web/currenttime", "text/xml; charset=UTF-8", "currenttime.xml"},
        {Family::Enigma1, "cgi-bin/streaminfo", "text/html; charset=utf-8", "streaminfo.html"},
        {Family::Enigma1, "cgi-bin/currentService", "text/html; charset=utf-8", "currentservice.txt"},
        {Family::Enigma1, "cgi-bin/zapTo?path=1:0:1:2ee3:441:1:c00000:0:0:0:", "text/html; charset=utf-8", "zapto.txt"},
        {Family::Enigma1, "cgi-bin/status", "text/html; charset=utf-8", "status.html"},
        {Family::NeutrinoSD, "control/info?version", "text/plain", "version.txt"},
        {Family::NeutrinoSD, "control/zapto", "text/plain", "zapto.txt"},
        {Family::NeutrinoSD, "control/zapto?4410002ee3", "text/plain", "ok.txt"},
        {Family::NeutrinoSD, "control/gettime?rawtime", "text/plain", "rawtime.txt"},
        {Family::NeutrinoHD, "control/info?version", "text/plain; charset=UTF-8", "version.txt"},
        {Family::NeutrinoHD, "control/zapto", "text/plain; charset=UTF-8", "zapto.txt"},
        {Family::Fortis, "frql?cmd=check_pin", nullptr, "check_pin.xml"},
        {Family::Fortis, "frql?q=status", nullptr, "status.xml"},
        {Family::Fortis, "frql?q=svc_list", nullptr, "svc_list.xml"},
        {Family::Fortis, "frql?cmd=change_svc&sat_idx=1&svc_type=0&svc_idx=13&pin_code=%225283%22", nullptr,
         "change_svc.xml"},
    };
    for (Family family : kFamilies) {
        RunningSim s(family);
        for (const Case& c : cases) {
            if (c.family != family) continue;
            SCOPED_TRACE(std::string(ReceiverSim::FamilyFolder(family)) + " " + c.path);
            const std::string body = Fixture(family, c.file);
            // Rows without a type expect the bare file, with no HTTP head in front of it.
            const std::string expected = c.type ? HttpReply("200 OK", c.type, body) : body;
            EXPECT_EQ(Exchange(s.port(), Request(c.path)), expected);
        }
        const std::string missing = Exchange(s.port(), Request("no/such/page"));
        EXPECT_EQ(StatusLine(missing), "HTTP/1.0 404 Not Found");
        // The text of the 404 page is left open; only its Content-Length has to agree with the
        // body that was sent.
        EXPECT_NE(missing.find("\r\nContent-Length: " + std::to_string(Body(missing).size()) + "\r\n"),
                  std::string::npos);
    }
}

TEST(ReceiverSim, DetectionProbesFindExactlyTheSimulatedFamily)
{
    for (Family family : kFamilies) {
        SCOPED_TRACE(ReceiverSim::FamilyFolder(family));
        RunningSim s(family);
        EXPECT_EQ(Detect(s.port(), kEmpty), family);
        // Refused credentials leave every family undetected.
        s.sim.SetCredentials("root", "sat4pass");
        EXPECT_EQ(Detect(s.port(), kRootWrong), std::nullopt);
        EXPECT_EQ(Detect(s.port(), kRootCredentials), family);
    }
}

TEST(ReceiverSim, BasicAuthentication)
{
    RunningSim s(Family::Enigma2);
    s.sim.SetCredentials("root", "sat4pass");
    // The four requests fail in different ways: no header at all, empty credentials, a wrong
    // password, and text that is not Base64. All must get the same 401 with a challenge.
    std::string noHeader = "GET /web/about HTTP/1.0\r\nKeep: 0\r\n\r\n";
    for (const std::string& request :
         {noHeader, Request("web/about", kEmpty), Request("web/about", kRootWrong), Request("web/about", "%%%%")}) {
        const std::string reply = Exchange(s.port(), request);
        EXPECT_EQ(StatusLine(reply), "HTTP/1.0 401 Unauthorized") << request;
        EXPECT_NE(reply.find("\r\nWWW-Authenticate: Basic realm=\""), std::string::npos);
        EXPECT_FALSE(Passes(reply));
    }
    EXPECT_EQ(Exchange(s.port(), Request("web/about", kRootCredentials)),
              HttpReply("200 OK", "text/xml; charset=UTF-8", Fixture(Family::Enigma2, "about.xml")));
    s.sim.ClearCredentials();
    // Once the credentials are cleared, even the pair refused above is let in.
    EXPECT_TRUE(Passes(Exchange(s.port(), Request("web/about", kRootWrong))));
}

TEST(ReceiverSim, RecordsEveryRequestByteForByteInOrder)
{
    RunningSim s(Family::NeutrinoSD);
    // A path that carries blanks and its own CR LF, as the Neutrino bouquet request does.
    const std::string odd = "GET /control/getbouquet?bouquet=1 & mode=tv\r\n HTTP/1.0\r\nKeep: 0\r\n\r\n";
    // The reply is registered with encoded blanks and without the CR LF, while the request has raw
    // blanks and a CR LF inside its target. Both must come down to the same routing target, so the
    // target cannot simply be cut at the first line end.
    s.sim.SetReply("/control/getbouquet?bouquet=1%20&%20mode=tv", {200, "text/plain", "1 Kanal Eins\n"});
    const std::string first = Request("control/info?version", kRootCredentials);
    Exchange(s.port(), first);
    EXPECT_EQ(Body(Exchange(s.port(), odd)), "1 Kanal Eins\n");
    const std::string broken = "GET /control/zapto HTTP/1.0\r\nKeep: 0";  // never finished
    EXPECT_EQ(StatusLine(Exchange(s.port(), "NONSENSE\r\n\r\n")), "HTTP/1.0 400 Bad Request");
    {
        // Closing only the sending side tells the server that the rest of the head will never
        // come, while the 400 can still be read on the same connection.
        int fd = ConnectTo(s.port());
        SendAll(fd, broken);
        ::shutdown(fd, SHUT_WR);
        EXPECT_EQ(StatusLine(ReadAll(fd)), "HTTP/1.0 400 Bad Request");
        ::close(fd);
    }
    EXPECT_EQ(StatusLine(Exchange(s.port(), "POST /control/zapto HTTP/1.0\r\n\r\n")),
              "HTTP/1.0 405 Method Not Allowed");
    // Five requests were sent, and the malformed, unfinished and refused ones count as well. The
    // list below must hold them in the order sent, with their bytes unchanged.
    ASSERT_TRUE(s.sim.WaitForRequests(5, std::chrono::seconds(5)));
    const std::vector<std::string> expected = {first, odd, "NONSENSE\r\n\r\n", broken,
                                               "POST /control/zapto HTTP/1.0\r\n\r\n"};
    EXPECT_EQ(s.sim.Requests(), expected);
    EXPECT_EQ(s.sim.RequestCount(), 5u);
    s.sim.ClearRequests();
    EXPECT_TRUE(s.sim.Requests().empty());
}

TEST(ReceiverSim, RoutingTargetForms)
{
    // Pairs of request target and expected routing form. Scheme and host are dropped whatever
    // their case, and a missing path becomes a slash. %3A turns into a colon, and a CR LF at the
    // end goes away whether encoded or raw. Incomplete or non-hex escapes stay as they are, and a
    // plus sign does not become a blank.
    const std::pair<const char*, const char*> cases[] = {
        {"/web/about", "/web/about"},
        {"/web/zap?sRef=1%3A0%3A19%3A", "/web/zap?sRef=1:0:19:"},
        {"http://192.0.2.1:80/web/about", "/web/about"},
        {"HTTP://127.0.0.1", "/"},
        {"/a%20b%0D%0A", "/a b"},
        {"/a b\r\n", "/a b"},
        {"/bad%2", "/bad%2"},
        {"/bad%zz+x", "/bad%zz+x"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(ReceiverSim::RoutingTarget(in), out) << in;
}

TEST(ReceiverSim, RunTimeRepliesOverrideTheFixtures)
{
    RunningSim s(Family::Enigma2);
    const std::string fixture = Fixture(Family::Enigma2, "getcurrent.xml");
    s.sim.SetReply("/web/getcurrent", {200, "text/xml", "<changed/>"});
    EXPECT_EQ(Exchange(s.port(), Request("web/getcurrent")), HttpReply("200 OK", "text/xml", "<changed/>"));
    s.sim.SetReply("/web/getcurrent", {503, "text/plain", "busy"});
    EXPECT_EQ(Exchange(s.port(), Request("web/getcurrent")),
              HttpReply("503 Service Unavailable", "text/plain", "busy"));
    // A prefix override outranks the file's exact route; the longest prefix wins.
    s.sim.ClearReply("/web/getcurrent");
    // Status 0 sends the body raw, without an HTTP head. /web/getcurrent fits both patterns, and
    // /web/get with its 8 characters beats /web/ with 5, while /web/about fits only the shorter
    // one.
    s.sim.SetReply("/web/*", {0, "", "raw"});
    s.sim.SetReply("/web/get*", {0, "", "longer"});
    EXPECT_EQ(Exchange(s.port(), Request("web/getcurrent")), "longer");
    EXPECT_EQ(Exchange(s.port(), Request("web/about")), "raw");
    s.sim.ClearReply("/web/*");
    s.sim.ClearReply("/web/get*");
    // With all overrides gone the fixture's answer is back, so overriding must not have replaced
    // the route itself.
    EXPECT_EQ(Body(Exchange(s.port(), Request("web/getcurrent"))), fixture);
}

TEST(ReceiverSim, FaultDelay)
{
    RunningSim s(Family::Enigma2);
    const std::string normal = Exchange(s.port(), Request("web/about"));
    s.sim.SetFault({ReceiverSim::FaultKind::Delay, "", 0, 300});
    // Taken before connecting, so the whole exchange is measured. Only the lower limit is checked,
    // since a busy machine may take longer.
    auto start = Clock::now();
    EXPECT_EQ(Exchange(s.port(), Request("web/about")), normal);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
}

TEST(ReceiverSim, FaultTruncateWrongStatusOversize)
{
    RunningSim s(Family::Enigma2);
    const std::string normal = Exchange(s.port(), Request("web/about"));
    const std::string body = Body(normal);

    ReceiverSim::Fault truncate{ReceiverSim::FaultKind::Truncate};
    // The limit counts from the start of the whole reply, head included. The status line with its
    // CR LF takes 17 bytes, so 20 bytes end three characters into the next header.
    truncate.bytes = 20;
    s.sim.SetFault(truncate);
    EXPECT_EQ(Exchange(s.port(), Request("web/about")), normal.substr(0, 20));

    ReceiverSim::Fault status{ReceiverSim::FaultKind::WrongStatus};
    status.status = 500;
    s.sim.SetFault(status);
    const std::string failed = Exchange(s.port(), Request("web/about"));
    // Only the status line differs from the normal reply; the content type and the body stay those
    // of the route.
    EXPECT_EQ(failed, HttpReply("500 Internal Server Error", "text/xml; charset=UTF-8", body));
    EXPECT_FALSE(Passes(failed));

    ReceiverSim::Fault oversize{ReceiverSim::FaultKind::Oversize};
    oversize.mebibytes = 3;
    s.sim.SetFault(oversize);
    const std::string big = Exchange(s.port(), Request("web/about"));
    // Three MiB, 3145728 bytes, come on top of the real body. The body stays in front unchanged,
    // and Content-Length has to state the enlarged size.
    const std::size_t size = body.size() + (3u << 20);
    EXPECT_EQ(Body(big).size(), size);
    EXPECT_EQ(Body(big).compare(0, body.size(), body), 0);
    EXPECT_NE(big.find("\r\nContent-Length: " + std::to_string(size) + "\r\n"), std::string::npos);

    s.sim.ClearFault();
    EXPECT_EQ(Exchange(s.port(), Request("web/about")), normal);
}

TEST(ReceiverSim, FaultCloseWithoutReplyOnlyWhereAndAsOftenAsAsked)
{
    RunningSim s(Family::Enigma2);
    // The fault is limited to targets that begin with this path and to one use. The request for
    // another page just below must neither meet it nor use it up.
    s.sim.SetFault({ReceiverSim::FaultKind::CloseWithoutReply, "/web/zap", 1});
    EXPECT_TRUE(Passes(Exchange(s.port(), Request("web/about"))));
    int error = -1;
    EXPECT_EQ(Exchange(s.port(), Request("web/zap?sRef=1:0:1:"), &error), "");
    EXPECT_EQ(error, 0) << "closed in order, not reset";
    EXPECT_TRUE(Passes(Exchange(s.port(), Request("web/zap?sRef=1:0:1:"))));
    // The request that was closed without a reply is recorded like the two answered ones.
    EXPECT_EQ(s.sim.RequestCount(), 3u);
}

TEST(ReceiverSim, FaultStallEndsWhenStopped)
{
    RunningSim s(Family::Fortis);
    s.sim.SetFault({ReceiverSim::FaultKind::Stall});
    int stalled = ConnectTo(s.port());
    SendAll(stalled, Request("frql?q=status"));
    // Stop has to end connections in two different states: one held by the stall, and this one,
    // from which the server is still awaiting a request.
    int idle = ConnectTo(s.port());  // connected, never sends a byte
    // Without this wait, Stop might come before the stalled request had been read, and the test
    // would not reach the state it is about.
    ASSERT_TRUE(s.sim.WaitForRequests(1, std::chrono::seconds(5)));
    auto start = Clock::now();
    s.sim.Stop();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    int error = -1;
    EXPECT_EQ(ReadAll(stalled, &error), "");
    // The stalled client must see an orderly close with no bytes, not a reset or its own timeout.
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ReadAll(idle), "");
    ::close(stalled);
    ::close(idle);
}

TEST(ReceiverSim, ServesParallelClients)
{
    RunningSim s(Family::NeutrinoHD);
    const std::string expected = Exchange(s.port(), Request("control/zapto"));
    std::vector<std::thread> clients;
    // Sized before the threads start and never resized while they run. Each thread writes only its
    // own element, so no lock is needed, and the results are read after the joins.
    std::vector<std::string> replies(8);
    for (std::size_t i = 0; i < replies.size(); ++i)
        clients.emplace_back([&, i] { replies[i] = Exchange(s.port(), Request("control/zapto")); });
    for (auto& t : clients) t.join();
    for (const auto& r : replies) EXPECT_EQ(r, expected);
    // One request for the expected reply and eight from the threads.
    EXPECT_EQ(s.sim.RequestCount(), 9u);
}

TEST(ReceiverSim, StartFailsOnMissingOrMalformedRoutes)
{
    const fs::path root = fs::temp_directory_path() / ("receiver-sim-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since the first case
    // needs the folder to be missing.
    fs::remove_all(root);
    {
        ReceiverSim sim(Family::Enigma1, root.string());
        EXPECT_FALSE(sim.Start());
        EXPECT_NE(sim.LastError().find("routes.txt"), std::string::npos) << sim.LastError();
    }
    fs::create_directories(root / "enigma1");
    const std::pair<const char*, const char*> cases[] = {
        {"# comment\n/a 200 text/html\n", "routes.txt:2:"},
        {"/a 99 text/html a.html\n", "bad status"},
        {"\n/a 200 text/html missing.html\n", "routes.txt:2: cannot read missing.html"},
    };
    for (auto [routes, error] : cases) {
        // Opening truncates the file, so each case has only its own routes. The stream closes at
        // the end of the statement, before Start reads the file.
        std::ofstream(root / "enigma1" / "routes.txt") << routes;
        ReceiverSim sim(Family::Enigma1, root.string());
        EXPECT_FALSE(sim.Start());
        EXPECT_NE(sim.LastError().find(error), std::string::npos) << sim.LastError();
    }
    std::ofstream(root / "enigma1" / "routes.txt") << "  # blank and comment lines are skipped\n\n/a raw - -\n";
    ReceiverSim sim(Family::Enigma1, root.string());
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // A raw route with dashes for type and file answers with no bytes at all.
    EXPECT_EQ(Exchange(sim.Port(), Request("a")), "");
    ReceiverSim busy(Family::Enigma1, root.string());
    // The first simulator is still running and holds this port. When a port is asked for by
    // number, Start has to fail rather than move to another.
    EXPECT_FALSE(busy.Start(sim.Port()));
    sim.Stop();
    fs::remove_all(root);
}

TEST(ReceiverSim, XmlFixturesAreWellFormed)
{
    // Checked first, because a missing xmllint would make each fixture below look malformed.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(ReceiverSim::DefaultFixtureRoot())) {
        if (entry.path().extension() != ".xml") continue;
        ++count;
        const std::string command = "xmllint --noout '" + entry.path().string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << entry.path();
    }
    // Without this, a fixture folder holding no XML files would let the test pass with nothing
    // checked.
    EXPECT_GT(count, 0);
}

TEST(ReceiverSim, ProgramServesUntilTerminated)
{
    const char* argv[] = {RECEIVER_SIM_EXE, "--family", "fortis",     "--port",   "0",
                          "--user",         "root",     "--password", "sat4pass", nullptr};
    pid_t pid = 0;
    FILE* in = SpawnSimulator(argv, pid);
    ASSERT_NE(in, nullptr);

    char line[256] = {};
    // Port 0 lets the system choose, so the real port is known only from this line. Reading it
    // also makes the test wait until the child has come that far.
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line, "receiver-sim: fortis on 127.0.0.1:%u", &port), 1) << line;
    EXPECT_EQ(StatusLine(Exchange(static_cast<uint16_t>(port), Request("frql?cmd=check_pin"))),
              "HTTP/1.0 401 Unauthorized");
    EXPECT_EQ(Exchange(static_cast<uint16_t>(port), Request("frql?cmd=check_pin", kRootCredentials)),
              Fixture(Family::Fortis, "check_pin.xml"));

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // SIGTERM has to lead to a normal exit with code 0; a process killed by the signal would fail
    // WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Closed only after the child has ended, so that nothing it still prints meets a closed pipe.
    std::fclose(in);

    // Bad command lines are refused with the usage text.
    const char* bad[] = {RECEIVER_SIM_EXE, "--family", "dbox", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the usage text of the refused call out of the test's own output.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid, RECEIVER_SIM_EXE, &actions, nullptr, const_cast<char**>(bad), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Exit code 2 stands for a refused command line, as opposed to 0 for an orderly end.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

// A receiver without some queries: the named paths (and what begins with them) get 404, ahead of a
// handler and the routes, while everything else is answered as before; the program takes the same
// as --missing and --missing-optional.
TEST(ReceiverSim, MissingQueriesAnswerNotFound)
{
    RunningSim s(Family::Enigma2);
    // The handler answers one target itself and returns nullopt for the others, which passes them
    // on to the routes. That target is also put on the missing list, to show which of the two
    // comes first.
    s.sim.SetHandler([](const std::string& target) -> std::optional<ReceiverSim::Reply> {
        if (target == "/web/currenttime") return ReceiverSim::Reply{200, "text/plain", "handled"};
        return std::nullopt;
    });
    s.sim.SetMissing({"/web/powerstate", "/web/currenttime"});
    EXPECT_EQ(s.sim.Missing(), (std::vector<std::string>{"/web/powerstate", "/web/currenttime"}));
    for (const char* path : {"web/powerstate?newstate=4", "web/powerstate", "web/currenttime"})
        EXPECT_EQ(StatusLine(Exchange(s.port(), Request(path))), "HTTP/1.0 404 Not Found") << path;
    EXPECT_TRUE(Passes(Exchange(s.port(), Request("web/about"))));
    // An empty list lifts the block: the handler answers its target again, and the route for
    // powerstate works as before.
    s.sim.SetMissing({});
    EXPECT_EQ(Body(Exchange(s.port(), Request("web/currenttime"))), "handled");
    EXPECT_TRUE(Passes(Exchange(s.port(), Request("web/powerstate?newstate=4"))));

    for (const bool optional : {false, true}) {
        std::vector<const char*> argv = {RECEIVER_SIM_EXE, "--family", "neutrino-sd", "--port", "0"};
        if (optional) argv.push_back("--missing-optional");
        else argv.insert(argv.end(), {"--missing", "/control/getmode"});
        // The argument list must end with a null pointer, so this is added only after the options
        // of the run are in place.
        argv.push_back(nullptr);
        pid_t pid = 0;
        FILE* in = SpawnSimulator(argv.data(), pid);
        ASSERT_NE(in, nullptr);
        char line[256] = {};
        ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
        unsigned port = 0;
        ASSERT_EQ(std::sscanf(line, "receiver-sim: neutrino-sd on 127.0.0.1:%u", &port), 1) << line;
        EXPECT_EQ(StatusLine(Exchange(static_cast<uint16_t>(port), Request("control/getmode"))),
                  "HTTP/1.0 404 Not Found");
        // Only the optional set takes setmode away; naming getmode alone must leave it in place.
        // The bouquet list below has to answer in both runs.
        EXPECT_EQ(StatusLine(Exchange(static_cast<uint16_t>(port), Request("control/setmode?tv"))),
                  optional ? "HTTP/1.0 404 Not Found" : "HTTP/1.0 200 OK");
        EXPECT_TRUE(Passes(Exchange(static_cast<uint16_t>(port), Request("control/getbouquets"))));
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        std::fclose(in);
    }
}
