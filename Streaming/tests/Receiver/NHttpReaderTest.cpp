/*
 * Drives the HTTP reader over loopback against a simulated receiver or a scripted server and
 * checks the request bytes, the judging and decoding of replies, the ends of waits and the secrecy
 * of traces. A typical test starts the simulator, builds a reader through one helper with named
 * options, clears the recorded requests because construction already sends probes, and then
 * compares the result of an exchange with what the simulator served and recorded. The quit flag,
 * the detection signal and the cached PC address belong to the whole process, so the test fixture
 * resets them after each test. Tests of stops start a second thread that waits until the simulator
 * has seen the request before it interferes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "CoreTools.h"
#include "HttpTestTools.h"
#include "NHttpReader.h"
#include "NuvSocket.h"
#include "ReceiverSim.h"
#include "Trace.h"

namespace {

using namespace httptest;
using Clock = std::chrono::steady_clock;
using Family = ReceiverSim::Family;
constexpr DWORD kLoopback = 0x7F000001;

// Requests, fixtures and passwords are byte strings here, so the reader's wide strings are turned
// into UTF-8 before they are compared.
std::string Utf8(const CString& s) { return TextConv::ToUtf8(s.str()); }
CString FromUtf8(const std::string& s) { return CString(TextConv::FromUtf8(s)); }

// Measured on the steady clock, so a change of the system time cannot disturb the bounds. The cast
// cuts off fractions: 1.9 ms counts as 1.
long long MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The reader with its inner steps and the process-wide state in reach of the tests.
class TestReader : public CNHttpReader {
public:
    using CNHttpReader::BuildHeader;
    using CNHttpReader::CNHttpReader;
    using CNHttpReader::Exchange;
    using CNHttpReader::GetTargetHost;
    // The value in effect, which for a remote receiver is twice the one passed in.
    DWORD ReceiveTimeout() const { return m_dwReceiveTimeout; }
    // The signal is static, so this changes the answer for all readers of the process until
    // TearDown clears it.
    static void SetDetected(BOOL bDetected)
    {
        if (bDetected) m_SignalInitialized.Set();
        else m_SignalInitialized.Reset();
    }
    // The PC's address is taken at load; forgetting it makes the next check take it again.
    static void ForgetLocalAddress()
    {
        // Zero marks the address as not yet known. The lock is needed because the cached value is
        // shared by all readers.
        m_MutexCache.Lock();
        m_dwLocalHostIP = 0;
        m_MutexCache.Unlock();
    }
    // Readers enter the map when built and leave it when destroyed. Other readers may be alive, so
    // compare with an earlier count rather than with a fixed number.
    static INT_PTR Instances()
    {
        m_LockHashMap.Lock();
        const INT_PTR n = m_Instances.GetCount();
        m_LockHashMap.Unlock();
        return n;
    }
};

// Defaults for a direct, plain HTTP reader. Designated initializers must name the fields in the
// order declared here, so moving a field breaks the calls that name it. The string pointers are
// borrowed: the text has to live until MakeReader has used it.
struct ReaderOptions {
    DWORD ip = kLoopback;
    int port = 0;
    const TCHAR* user = u"root";
    // The plus sign, the space and the non-ASCII letter show up any wrong escaping or a conversion
    // to something other than UTF-8 before the Base64 step.
    const TCHAR* password = u"s3cr+t P\u00e4ss";
    BOOL https = FALSE;
    BOOL proxy = FALSE;
    const TCHAR* proxyUser = u"";
    const TCHAR* proxyPassword = u"";
    DWORD proxyIP = 0;
    int proxyPort = 0;
    DWORD receiveTimeout = 5000;
    HSIGNAL abort = nullptr;
};

// The one place that maps the named options to the long positional constructor. The PIN is an
// unusual text so that the trace test can search the log for it. Building the reader may already
// send requests to the given port.
std::unique_ptr<TestReader> MakeReader(const ReaderOptions& o)
{
    return std::make_unique<TestReader>(nullptr, o.ip, o.https, o.port, o.user, o.password, o.proxy, o.proxyUser,
                                        o.proxyPassword, o.proxyIP, o.proxyPort, u"pin7Qz", 2000, o.receiveTimeout,
                                        o.abort);
}

// Compared byte for byte, so the doubled text/plain has to stay as it is.
const char kAccept[] =
    "Accept: video/mp4, image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, text/plain, text/plain, "
    "application/xhtml+xml, text/xml, */*\r\n";

// Reads the recorded reply from the simulator's default fixture folder, so a test can compare what
// the reader delivers with the file itself.
std::string Fixture(Family family, const std::string& name)
{
    return ReadFile(ReceiverSim::DefaultFixtureRoot() + "/" + ReceiverSim::FamilyFolder(family) + "/" + name);
}

// Every test leaves the process-wide state as it found it.
class NHttpReaderTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too. A quit flag left set would make the exchanges of later
    // tests fail at once. The address needs both calls: the reader keeps its own copy, which would
    // survive a change in CCoreTools alone.
    void TearDown() override
    {
        CNHttpReader::ResetAppQuit();
        TestReader::SetDetected(FALSE);
        CCoreTools::SetLocalHostIPAddress(0);
        TestReader::ForgetLocalAddress();
    }
};

TEST_F(NHttpReaderTest, PlainRequestBytesAndBody)
{
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // The simulator compares bytes, so it gets the password in the same UTF-8 form that the reader
    // encodes into its header.
    sim.SetCredentials("root", Utf8(u"s3cr+t P\u00e4ss"));
    auto reader = MakeReader({.port = sim.Port()});
    sim.ClearRequests();  // the firmware detection's probes
    CString reply;
    ASSERT_TRUE(reader->Exchange(u"web/about", reply));
    EXPECT_EQ(Utf8(reply), Fixture(Family::Enigma2, "about.xml"));

    ASSERT_EQ(sim.RequestCount(), 1u);
    bool validAgent = false;
    // The order of the header lines is part of the check. The User-Agent differs from request to
    // request, so WithoutUserAgent puts the fixed text UA in its place and reports separately
    // whether the real one was valid. A direct request carries no Host line.
    const std::string expected =
        "GET /web/about HTTP/1.0\r\n"
        "User-Agent: UA\r\n"
        "Keep: 0\r\n"
        "Pragma: No-Cache\r\n" +
        std::string(kAccept) + "Authorization: Basic " + CoreutilsBase64(Utf8(u"root:s3cr+t P\u00e4ss")) + "\r\n\r\n";
    EXPECT_EQ(WithoutUserAgent(sim.Requests()[0], &validAgent), expected);
    EXPECT_TRUE(validAgent) << sim.Requests()[0];

    // The path is escaped; every request has a User-Agent of its own.
    ASSERT_TRUE(reader->Exchange(u"web/zap?sRef=1:0:1:2B66 x", reply));
    ASSERT_EQ(sim.RequestCount(), 2u);
    // The first 41 characters are exactly the request line. The space becomes %20, as it would
    // otherwise split the line, while the colons, the question mark and the equals sign stay as
    // they are.
    EXPECT_EQ(sim.Requests()[1].substr(0, 41), "GET /web/zap?sRef=1:0:1:2B66%20x HTTP/1.0");
    EXPECT_NE(UserAgentOf(sim.Requests()[0]), UserAgentOf(sim.Requests()[1]));
    EXPECT_FALSE(UserAgentOf(sim.Requests()[1]).empty());
}

TEST_F(NHttpReaderTest, EmptyCredentialsStillSendTheBasicHeader)
{
    ReceiverSim sim(Family::NeutrinoHD);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    auto reader = MakeReader({.port = sim.Port(), .user = u"", .password = u""});
    sim.ClearRequests();  // the firmware detection's probes
    CString reply;
    ASSERT_TRUE(reader->Exchange(u"control/info?version", reply));
    ASSERT_EQ(sim.RequestCount(), 1u);
    // With both parts empty the credential is the Base64 form of a single colon. The pattern ends
    // in an empty line, so it also proves that this header is the last one.
    EXPECT_NE(sim.Requests()[0].find("\r\nAuthorization: Basic " + CoreutilsBase64(":") + "\r\n\r\n"),
              std::string::npos)
        << sim.Requests()[0];
    EXPECT_EQ(Utf8(reply), Fixture(Family::NeutrinoHD, "version.txt"));
}

TEST_F(NHttpReaderTest, ProxyRequestBytes)
{
    ReceiverSim sim(Family::Enigma2);  // stands in for the proxy; it routes absolute targets too
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // Through a proxy the request line names the whole target, and the same host and port return
    // in the Host line.
    const std::string target = "127.0.0.1:" + std::to_string(sim.Port());
    for (bool withProxyUser : {true, false}) {
        SCOPED_TRACE(withProxyUser);
        // Receiver and proxy share the simulator's port, so the request arrives at the same place
        // whichever address the reader connects to; the absolute target in its bytes shows that
        // the proxy form was used.
        auto reader = MakeReader({.port = sim.Port(),
                                  .proxy = TRUE,
                                  .proxyUser = withProxyUser ? u"pu" : u"",
                                  .proxyPassword = u"proxy-pw",
                                  .proxyIP = kLoopback,
                                  .proxyPort = sim.Port()});
        sim.ClearRequests();  // the firmware detection's probes
        CString reply;
        ASSERT_TRUE(reader->Exchange(u"web/about", reply));
        ASSERT_EQ(sim.RequestCount(), 1u);
        std::string expected = "GET http://" + target + "/web/about HTTP/1.0\r\n" +
                               "User-Agent: UA\r\nKeep: 0\r\nPragma: No-Cache\r\n" + kAccept + "Authorization: Basic " +
                               CoreutilsBase64(Utf8(u"root:s3cr+t P\u00e4ss")) + "\r\n" + "Host: " + target + "\r\n";
        // The proxy password is set in both passes, but without a proxy user no
        // Proxy-Authorization line may appear.
        if (withProxyUser) expected += "Proxy-Authorization: Basic " + CoreutilsBase64("pu:proxy-pw") + "\r\n";
        expected += "\r\n";
        EXPECT_EQ(WithoutUserAgent(sim.Requests()[0]), expected);
        EXPECT_EQ(Utf8(reply), Fixture(Family::Enigma2, "about.xml"));
    }
}

TEST_F(NHttpReaderTest, StreamHeaderOfTheGrabbers)
{
    CString header;
    // Proxy credentials are passed here although the proxy flag is FALSE; the expected text shows
    // that they are left out.
    ASSERT_TRUE(CNHttpReader::AddAuthorization(u"GET /1:0:1", u"root", u"pw", u"10.0.0.2:8001", FALSE, u"pu", u"pp", 0,
                                               0, header, FALSE, FALSE));
    EXPECT_EQ(WithoutUserAgent(Utf8(header)), "GET /1:0:1 HTTP/1.0\r\nUser-Agent: UA\r\nPragma: no-cache\r\n" +
                                                  std::string(kAccept) + "Authorization: Basic " +
                                                  CoreutilsBase64("root:pw") + "\r\n\r\n");
    // The three flags change together here, so this comparison pins their combined result and the
    // order of the added lines, not the effect of a single flag.
    ASSERT_TRUE(CNHttpReader::AddAuthorization(u"GET http://10.0.0.2:8001/1:0:1", u"", u"", u"10.0.0.2:8001", TRUE,
                                               u"pu", u"pp", 0, 0, header, TRUE, TRUE));
    EXPECT_EQ(WithoutUserAgent(Utf8(header)),
              "GET http://10.0.0.2:8001/1:0:1 HTTP/1.0\r\nUser-Agent: UA\r\nKeep: 0\r\nHost: 10.0.0.2:8001\r\n"
              "Proxy-Connection: close\r\nProxy-Authorization: Basic " +
                  CoreutilsBase64("pu:pp") + "\r\nPragma: no-cache\r\n" + kAccept +
                  "Connection: close\r\nAuthorization: Basic " + CoreutilsBase64(":") + "\r\n\r\n");
    // A null request line counts as success and gives an empty header. The variable still holds
    // the previous text, so this also shows that the output is cleared.
    ASSERT_TRUE(CNHttpReader::AddAuthorization(nullptr, u"", u"", u"", FALSE, u"", u"", 0, 0, header, FALSE, FALSE));
    EXPECT_TRUE(header.IsEmpty());
}

// Replies sent byte for byte (raw), and what the reader makes of them.
TEST_F(NHttpReaderTest, RepliesAreCheckedByStatusLineAndHeader)
{
    struct Case {
        const char* name;
        std::string raw;
        bool ok;
        std::string body;
    };
    // This kind of reply has no status line at all. It is accepted because it starts with an XML
    // declaration, and all of it is the body; other text without a status line, such as "hello
    // world", is refused.
    const std::string fortis = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\n<a>x</a>";
    // The status must come from the status line: the 500 and 401 cases carry "200 OK" in their
    // bodies and still have to fail. A 200 reply also needs a content type or a length, a finished
    // header and the full announced body; the "short body" case delivers 3 of 10 bytes.
    const Case cases[] = {
        {"plain", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello", true, "hello"},
        {"html last", "HTTP/1.0 200 OK\r\nServer: box\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n", true,
         "<b>x</b>\r\n"},
        {"xml", "HTTP/1.1 200 OK\r\nServer: box\r\nContent-Type: text/xml\r\nContent-Length: 7\r\n\r\n<a>1</a", true,
         "<a>1</a"},
        {"xhtml", "HTTP/1.0 200 OK\r\nContent-Type: application/xhtml+xml\r\n\r\n<p/>", true, "<p/>"},
        {"length only", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", true, "abc"},
        {"reason other than OK", "HTTP/1.0 200 Success\r\nContent-Type: text/plain\r\n\r\nyes", true, "yes"},
        {"fortis", fortis, true, fortis},
        {"404", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\nnope", false, ""},
        {"error page naming 200 OK", "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\nnot 200 OK", false, ""},
        {"401", "HTTP/1.0 401 Unauthorized\r\nContent-Type: text/plain\r\n\r\n200 OK", false, ""},
        {"no content type or length", "HTTP/1.0 200 OK\r\nServer: box\r\n\r\nbody", false, ""},
        {"no status line", "hello world", false, ""},
        {"header without end", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n", false, ""},
        {"short body", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\nabc", false, ""},
    };
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // One reader serves all cases, so a refused reply must not spoil the exchange that follows it.
    auto reader = MakeReader({.port = sim.Port()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.SetReply("/web/x", {0, "", c.raw});
        CString reply;
        EXPECT_EQ(reader->Exchange(u"web/x", reply), c.ok ? TRUE : FALSE);
        // A refused reply hands no partial text to the caller.
        if (c.ok) EXPECT_EQ(Utf8(reply), c.body);
        else EXPECT_TRUE(reply.IsEmpty());
    }
}

TEST_F(NHttpReaderTest, RefusedAndBrokenRepliesFail)
{
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // The reader sends its default password, which no longer matches, so the simulator answers
    // 401.
    sim.SetCredentials("root", "other");
    auto reader = MakeReader({.port = sim.Port()});
    CString reply;
    EXPECT_FALSE(reader->Exchange(u"web/about", reply));  // 401
    sim.ClearCredentials();
    EXPECT_FALSE(reader->Exchange(u"web/nothing", reply));  // 404
    // Each fault is armed for one request and is used up by the exchange of its own pass. That is
    // why the last exchange of the test meets a working simulator again.
    for (auto fault : {ReceiverSim::Fault{ReceiverSim::FaultKind::WrongStatus, "", 1, 0, 0, 404},
                       ReceiverSim::Fault{ReceiverSim::FaultKind::Truncate, "", 1, 0, 150},
                       ReceiverSim::Fault{ReceiverSim::FaultKind::CloseWithoutReply, "", 1}}) {
        SCOPED_TRACE(static_cast<int>(fault.kind));
        sim.SetFault(fault);
        EXPECT_FALSE(reader->Exchange(u"web/about", reply));
    }
    EXPECT_TRUE(reader->Exchange(u"web/about", reply));  // and nothing of that stays behind
}

TEST_F(NHttpReaderTest, RepliesAreDecodedByTheirCharset)
{
    struct Case {
        const char* name;
        const char* contentType;
        std::string body;
        const char16_t* text;
    };
    // The header's charset comes first, then the XML declaration, and then a look at the bytes: C3
    // A4 is valid UTF-8 and becomes one letter, while a lone E4 is not and is read as Latin-1. In
    // the last case C3 B6 would give two characters if the declaration won over the header. The
    // plus signs must survive, so no URL decoding may touch a body.
    const Case cases[] = {
        {"latin1 header", "text/plain; charset=ISO-8859-1", "M\xFCnchen 1+1 \xE9t\xE9",
         u"M\u00fcnchen 1+1 \u00e9t\u00e9"},
        {"utf-8 header", "text/plain; charset=utf-8", "M\xC3\xBCnchen 1+1 \xE2\x82\xAC", u"M\u00fcnchen 1+1 \u20ac"},
        {"utf-8 undeclared", "text/plain", "a+b \xC3\xA4", u"a+b \u00e4"},
        {"latin1 undeclared", "text/plain", "a+b \xE4", u"a+b \u00e4"},
        {"xml declaration", "text/xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n>K\xF6ln+</n>",
         u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n>K\u00f6ln+</n>"},
        {"header wins over declaration", "text/xml; charset=\"UTF-8\"",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n>\xC3\xB6</n>",
         u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n>\u00f6</n>"},
    };
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    auto reader = MakeReader({.port = sim.Port()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.SetReply("/web/x", {200, c.contentType, c.body});
        CString reply;
        ASSERT_TRUE(reader->Exchange(u"web/x", reply));
        // The declaration stays in the text unchanged, even where its encoding was not the one
        // used.
        EXPECT_EQ(reply, CString(c.text)) << Utf8(reply);
    }
    // A FORTIS reply (no status line) in its own Turkish code page.
    sim.SetReply("/frql?q=x", {0, "", "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><s>\xFE\xF0+</s>"});
    CString reply;
    ASSERT_TRUE(reader->Exchange(u"frql?q=x", reply));
    EXPECT_EQ(reply, CString(u"<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><s>\u015f\u011f+</s>"));
}

TEST_F(NHttpReaderTest, RepliesBeyondTheRingSizeArriveWholeOrFailAtTheLimit)
{
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    // The time-out is far beyond the bounds below, so that a loaded machine cannot mistake one for
    // the other.
    auto reader = MakeReader({.port = sim.Port(), .receiveTimeout = 300000});
    // The last value is the number of MiB added to the normal reply, here 3, or 3145728 bytes.
    sim.SetFault({ReceiverSim::FaultKind::Oversize, "/web/about", 1, 0, 0, 500, 3});
    CString reply;
    auto t0 = Clock::now();
    ASSERT_TRUE(reader->Exchange(u"web/about", reply));
    EXPECT_LT(MsSince(t0), 240000);
    // GetLength counts characters, so this sum holds as long as every byte of the fixture and of
    // the filling decodes to one character.
    EXPECT_EQ(static_cast<size_t>(reply.GetLength()), Fixture(Family::Enigma2, "about.xml").size() + (3u << 20));

    // One MiB more than the limit holds in whole MiB, so the reply passes the limit even if the
    // division rounds down. A limit of 16 MiB would give 17.
    const unsigned mib = NHTTP_MAX_REPLY_SIZE / (1024 * 1024) + 1;
    sim.SetFault({ReceiverSim::FaultKind::Oversize, "/web/about", 1, 0, 0, 500, mib});
    {
        ScopedTraceLog trace;
        t0 = Clock::now();
        EXPECT_FALSE(reader->Exchange(u"web/about", reply));
        EXPECT_LT(MsSince(t0), 240000);  // not the time-out
        // The exchange could fail for other reasons, so the trace has to name the size limit as
        // the cause.
        EXPECT_NE(trace.Text().find("CNHttpReader::ReadDataHttp: reply larger than"), std::string::npos);
    }
    // The rest of the oversized reply must not leak into the next exchange of the same reader.
    EXPECT_TRUE(reader->Exchange(u"web/about", reply));
}

TEST_F(NHttpReaderTest, AStalledReplyEndsAtTheDeadlineAndArrivingDataMovesIt)
{
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    auto reader = MakeReader({.port = sim.Port(), .receiveTimeout = 600});
    sim.SetFault({ReceiverSim::FaultKind::Stall, "", 1});
    CString reply;
    auto t0 = Clock::now();
    EXPECT_FALSE(reader->Exchange(u"web/about", reply));
    const long long stalled = MsSince(t0);
    // The lower bound shows that the reader really waited; the 50 ms below the time-out allow for
    // coarse timers.
    EXPECT_GE(stalled, 550);
    EXPECT_LT(stalled, 3000);

    // A reply that trickles in for far longer than the time-out, never pausing that long.
    const std::string body(10, 'b');
    // The header comes at once, then ten bytes 200 ms apart, about 2000 ms in all. That is twice
    // the time-out of 1000 ms, but no single gap reaches it. The lambda refers to body, which is
    // declared first and so outlives the server.
    ScriptedServer trickle([&](int fd, const std::string&, int stopFd) {
        std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\n";
        SendAll(fd, head.data(), head.size());
        for (char c : body) {
            // Pause gives false when the server is being stopped; returning then lets its thread
            // end without sending the rest.
            if (!ScriptedServer::Pause(stopFd, 200)) return;
            SendAll(fd, &c, 1);
        }
    });
    // (well inside the exchange's overall limit of four time-outs)
    auto slow = MakeReader({.port = trickle.Port(), .receiveTimeout = 1000});
    // Taken after the reader is built, so the time its probes need does not count towards the
    // lower bound.
    t0 = Clock::now();
    ASSERT_TRUE(slow->Exchange(u"x", reply));
    EXPECT_GE(MsSince(t0), 1900);
    EXPECT_EQ(Utf8(reply), body);
}

TEST_F(NHttpReaderTest, AReplyThatTricklesForeverFailsAtTheExchangeLimit)
{
    // One byte every 50 ms from the status line on: the per-read time-out (eighty gaps, so that a
    // stall of a busy machine does not end the read first) never runs out, and the whole reply
    // would take longer than the limit of four time-outs. (The firmware probes of the reader's construction
    // are refused at once.)
    const std::string reply200 =
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 400\r\n\r\n" + std::string(400, 'b');
    // The 400 body bytes alone take 20000 ms at 50 ms each, more than the limit of 4 times 4000,
    // which is 16000 ms. The trace text below contains this number, so it changes with the
    // time-out.
    ScriptedServer trickle([&](int fd, const std::string& head, int stopFd) {
        // Just the tested path trickles; other requests get a complete 404 with length zero, so
        // building the reader stays quick.
        if (head.rfind("GET /x ", 0) != 0) {
            const std::string refused = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            SendAll(fd, refused.data(), refused.size());
            return;
        }
        for (char c : reply200) {
            if (!ScriptedServer::Pause(stopFd, 50)) return;
            // Sending fails once the reader has given up and closed the connection, which ends the
            // loop early.
            if (!SendAll(fd, &c, 1)) return;
        }
    });
    auto slow = MakeReader({.port = trickle.Port(), .receiveTimeout = 4000});
    ScopedTraceLog trace;
    CString reply;
    EXPECT_FALSE(slow->Exchange(u"x", reply));
    EXPECT_TRUE(reply.IsEmpty());
    EXPECT_NE(trace.Text().find("CNHttpReader::ReadDataHttp: reply not complete after 16000 ms"), std::string::npos)
        << trace.Text();
}

TEST_F(NHttpReaderTest, AppQuitEndsARunningWaitAndRefusesLaterOperations)
{
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    auto reader = MakeReader({.port = sim.Port(), .receiveTimeout = 20000});
    sim.ClearRequests();  // the firmware detection's probes
    TestReader::SetDetected(TRUE);
    // Has to succeed before the quit, so that its later refusal can be put down to the quit flag
    // alone.
    EXPECT_TRUE(reader->StartRecord());
    sim.SetFault({ReceiverSim::FaultKind::Stall, "", 1});
    Clock::time_point quitAt;
    // quitAt is written before the flag is set and read after join, so the two threads never touch
    // it at the same time.
    std::thread quitter([&] {
        ASSERT_TRUE(sim.WaitForRequests(1, std::chrono::seconds(10)));
        // Gives the reader time to get from sending its request into the wait for the reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        quitAt = Clock::now();
        CNHttpReader::SetAppQuit();
    });
    CString reply;
    EXPECT_FALSE(reader->Exchange(u"web/about", reply));
    quitter.join();
    // Far below the time-out of 20000 ms, so it was the quit that ended the wait.
    EXPECT_LT(MsSince(quitAt), 1000);
    EXPECT_TRUE(CNHttpReader::ShouldAppQuit());

    // Every later operation fails at once, without a request.
    EXPECT_FALSE(reader->Exchange(u"web/about", reply));
    EXPECT_FALSE(reader->Connect());
    EXPECT_FALSE(reader->IsReceiverAvailible());
    EXPECT_FALSE(reader->StartRecord());
    EXPECT_FALSE(CNHttpReader::StopAllReading());
    // Building a reader after the quit is allowed, but it stays silent: the count below is still
    // 1, the stalled request, so its probes never reached the simulator.
    auto another = MakeReader({.port = sim.Port()});
    EXPECT_FALSE(another->Exchange(u"web/about", reply));
    EXPECT_EQ(sim.RequestCount(), 1u);

    // The quit flag holds until it is reset. Afterwards both readers work again, including the one
    // built while it was set.
    CNHttpReader::ResetAppQuit();
    EXPECT_FALSE(CNHttpReader::ShouldAppQuit());
    EXPECT_TRUE(reader->Exchange(u"web/about", reply));
    EXPECT_TRUE(another->IsReceiverAvailible());
}

TEST_F(NHttpReaderTest, StopAbortAndStopAllEndWaitsAndLeaveReadersUsable)
{
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    CString reply;

    // StopReading without a receive: FALSE, and operations are refused until the signal is cleared.
    auto reader = MakeReader({.port = sim.Port(), .receiveTimeout = 20000});
    sim.ClearRequests();  // the firmware detection's probes
    EXPECT_FALSE(reader->StopReading());
    EXPECT_TRUE(reader->IsStopSignaled());
    EXPECT_FALSE(reader->Exchange(u"web/about", reply));
    EXPECT_EQ(sim.RequestCount(), 0u);
    // A stop without a running receive stays set, so the caller has to clear it before the next
    // exchange.
    reader->ResetStopReadingSignal();
    EXPECT_TRUE(reader->Exchange(u"web/about", reply));

    // StopReading from another thread ends a stalled receive. (Its answer says whether it found the
    // receive running: the simulator sees the request a moment before the reader marks its receive,
    // so a stop in that moment answers FALSE and still ends the exchange.)
    sim.SetFault({ReceiverSim::FaultKind::Stall, "", 1});
    // Without this the requests already recorded would satisfy the wait below, and the stop could
    // come before the stalled exchange has begun.
    sim.ClearRequests();
    std::thread stopper([&] {
        ASSERT_TRUE(sim.WaitForRequests(1, std::chrono::seconds(10)));
        reader->StopReading();
    });
    auto t0 = Clock::now();
    EXPECT_FALSE(reader->Exchange(u"web/about", reply));
    stopper.join();
    EXPECT_LT(MsSince(t0), 5000);
    // No reset is needed here: a stop that ended an exchange does not block the next one.
    EXPECT_TRUE(reader->Exchange(u"web/about", reply));

    // The caller's abort signal.
    CSignal abort(FALSE, TRUE);
    auto aborting = MakeReader({.port = sim.Port(), .receiveTimeout = 20000, .abort = abort});
    sim.SetFault({ReceiverSim::FaultKind::Stall, "", 1});
    // Cleared after the reader is built, so its probes cannot be taken for the stalled request.
    sim.ClearRequests();
    std::thread aborter([&] {
        ASSERT_TRUE(sim.WaitForRequests(1, std::chrono::seconds(10)));
        abort.Set();
    });
    t0 = Clock::now();
    EXPECT_FALSE(aborting->Exchange(u"web/about", reply));
    aborter.join();
    EXPECT_LT(MsSince(t0), 5000);

    // StopAllReading ends the stalled receives of two readers on two threads.
    sim.SetFault({ReceiverSim::FaultKind::Stall, "", 2});
    sim.ClearRequests();
    auto second = MakeReader({.port = sim.Port(), .receiveTimeout = 20000});
    // Both start as TRUE, so a thread that never stored its result would fail the check. Each
    // thread writes its own element, and they are read after both joins.
    BOOL results[2] = {TRUE, TRUE};
    std::thread a([&] {
        CString r;
        results[0] = reader->Exchange(u"web/about", r);
    });
    std::thread b([&] {
        CString r;
        results[1] = second->Exchange(u"web/about", r);
    });
    ASSERT_TRUE(sim.WaitForRequests(2, std::chrono::seconds(10)));
    t0 = Clock::now();
    // Called once both requests have arrived, so there are two waits to end. The stop signals are
    // cleared again by the time both threads have finished, and both readers can go on without a
    // reset.
    EXPECT_TRUE(CNHttpReader::StopAllReading());
    EXPECT_LT(MsSince(t0), 5000);
    a.join();
    b.join();
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(results[1]);
    EXPECT_FALSE(reader->IsStopSignaled());
    EXPECT_TRUE(reader->Exchange(u"web/about", reply));
    EXPECT_TRUE(second->Exchange(u"web/about", reply));
}

TEST_F(NHttpReaderTest, ReadersWithoutReceiverFailAtConnect)
{
    // Taken first, because the checks rely on the difference: two more inside the block and the
    // same count again after it.
    const INT_PTR before = TestReader::Instances();
    {
        // An address of 0 means that there is no receiver, so the exchange fails although a port
        // is given.
        auto nowhere = MakeReader({.ip = 0, .port = 80});
        CNHttpReader empty;
        EXPECT_EQ(TestReader::Instances(), before + 2);
        CString reply;
        EXPECT_FALSE(nowhere->Exchange(u"web/about", reply));
        EXPECT_FALSE(nowhere->IsReceiverAvailible());
        EXPECT_TRUE(empty.BuildGetRequest(u"web/about").IsEmpty());  // no connection to name
        EXPECT_EQ(CString(empty.GetPINCode()), CString(NHTTP_DEFAULT_PIN_CODE));
        EXPECT_FALSE(empty.IsUseHttps());
        // A null PIN leaves the default code in place instead of storing an empty one.
        empty.SetPINCode(nullptr);
        EXPECT_EQ(CString(empty.GetPINCode()), CString(NHTTP_DEFAULT_PIN_CODE));
        empty.SetPINCode(u"0000");
        EXPECT_EQ(CString(empty.GetPINCode()), CString(u"0000"));
    }
    EXPECT_EQ(TestReader::Instances(), before);

    int port = 0;
    {
        // Borrows a port from a simulator that ends with this block, so the later connection finds
        // nobody listening there.
        ReceiverSim gone(Family::Enigma2);
        ASSERT_TRUE(gone.Start());
        port = gone.Port();
    }
    auto refused = MakeReader({.port = port});
    CString reply;
    EXPECT_FALSE(refused->Exchange(u"web/about", reply));
}

TEST_F(NHttpReaderTest, ARemoteReceiverDoublesTheReceiveTimeout)
{
    struct Case {
        DWORD receiver, pc;
        BOOL proxy, detected;
        DWORD expected;
    };
    // A proxy makes the receiver remote even if it is in the PC's own network, and without a
    // detected receiver nothing is doubled. Remote turns 4000 into 8000.
    const Case cases[] = {
        {0xC0A80114, 0xC0A80105, FALSE, TRUE, 4000},   // 192.168.1.20 from 192.168.1.5: same network
        {0xC0A80114, 0xC0A80205, FALSE, TRUE, 8000},   // from 192.168.2.5: remote
        {0xC0A80114, 0xC0A80105, TRUE, TRUE, 8000},    // through a proxy
        {0xC0A80114, 0xC0A80205, FALSE, FALSE, 4000},  // nothing detected yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pc);
        // The order matters: the reader decides about doubling while it is built, so the signal
        // and the address must be set and the old cached address forgotten before that.
        TestReader::SetDetected(c.detected);
        CCoreTools::SetLocalHostIPAddress(c.pc);
        TestReader::ForgetLocalAddress();
        // Only built, never connected: no address but loopback is ever contacted.
        auto reader = MakeReader({.ip = c.receiver,
                                  .port = 80,
                                  .proxy = c.proxy,
                                  .proxyIP = kLoopback,
                                  .proxyPort = 3128,
                                  .receiveTimeout = 4000});
        EXPECT_EQ(reader->ReceiveTimeout(), c.expected);
        EXPECT_EQ(reader->CheckRemoteConnection(), c.expected == 8000 ? TRUE : FALSE);
        // Setting new parameters applies the same rule to the new value: 3000 becomes 6000 for a
        // remote receiver and stays 3000 otherwise.
        reader->SetConnectionParam(nullptr, c.receiver, FALSE, 80, u"", u"", c.proxy, u"", u"", kLoopback, 3128, u"",
                                   2000, 3000, nullptr);
        EXPECT_EQ(reader->ReceiveTimeout(), c.expected == 8000 ? 6000u : 3000u);
        reader->SetReceiveDefaultTimeOut(1000);  // setters never double
        EXPECT_EQ(reader->ReceiveTimeout(), 1000u);
    }
}

TEST_F(NHttpReaderTest, DefaultTimeoutsPerFirmware)
{
    // Types 1 to 5 get 10000 ms, while 0 and 6 get 15000 ms. The connect time-out is the same for
    // all seven.
    for (int t = 0; t <= 6; ++t) {
        const auto type = static_cast<_ReceiverType>(t);
        EXPECT_EQ(CNHttpReader::GetConnectDefaultTimeout(type), CNuvSocket::SOCKET_CONNECTION_TIMEOUT);
        EXPECT_EQ(CNHttpReader::GetReceiverDefaultTimeout(type), t >= 1 && t <= 5 ? 10000u : 15000u);
    }
    EXPECT_EQ(CNHttpReader::GetReceiverDefaultTimeout(), 15000u);  // nothing detected
}

TEST_F(NHttpReaderTest, ReadCopiesBufferedBytesAndWaitsOnceForMore)
{
    // Read after a finished exchange: nothing is buffered and there is no connection to wait on.
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    auto reader = MakeReader({.port = sim.Port()});
    CString reply;
    ASSERT_TRUE(reader->Exchange(u"web/about", reply));
    BYTE buf[16];
    // With nothing buffered and no connection left the answer is -1, not 0, so a caller can tell
    // it from an empty read. A null buffer gives the same answer.
    EXPECT_EQ(reader->Read(buf, sizeof buf), -1);
    EXPECT_EQ(reader->Read(nullptr, 4), -1);
}

// Traces of every kind of exchange, with every level on: no password, PIN or Basic credential
// in the log, not even when the receiver echoes the request back.
TEST_F(NHttpReaderTest, NoCredentialReachesTheTrace)
{
    // Opened before the first reader is built, so the traces of the probes are searched as well.
    ScopedTraceLog trace;
    ASSERT_TRUE(trace.Ok());

    const std::string password = "Pa55+w0rd!", proxyPassword = "Pr0xy-S3cret";
    ReceiverSim sim(Family::Enigma2);
    ASSERT_TRUE(sim.Start()) << sim.LastError();
    sim.SetCredentials("root", password);
    // The options hold bare pointers, so these strings are kept in variables that outlive the
    // MakeReader calls below.
    const CString pw = FromUtf8(password), ppw = FromUtf8(proxyPassword);
    auto reader = MakeReader({.port = sim.Port(), .password = pw.GetString()});
    auto proxied = MakeReader({.port = sim.Port(),
                               .password = pw.GetString(),
                               .proxy = TRUE,
                               .proxyUser = u"pu",
                               .proxyPassword = ppw.GetString(),
                               .proxyIP = kLoopback,
                               .proxyPort = sim.Port()});
    CString reply;
    EXPECT_TRUE(reader->Exchange(u"web/about", reply));
    EXPECT_FALSE(reader->Exchange(u"web/none", reply));
    EXPECT_FALSE(proxied->Exchange(u"web/none", reply));
    // A reply that repeats the request, credentials and all, and fails the check.
    const std::string echo =
        "HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain\r\n\r\nYou sent: " + WithoutUserAgent(sim.Requests()[0]) +
        " password " + password + " proxy " + proxyPassword;
    // Status 400 makes the header check fail, which is the path that writes about the reply to the
    // log. The plain passwords are appended because a request carries them in Base64 form.
    sim.SetReply("/web/echo", {0, "", echo});
    EXPECT_FALSE(proxied->Exchange(u"web/echo", reply));
    sim.SetFault({ReceiverSim::FaultKind::Truncate, "", 1, 0, 60});
    EXPECT_FALSE(reader->Exchange(u"web/about", reply));
    // Nobody listens on this port, so the HTTPS exchange ends at the connection and its error
    // traces are included too.
    auto https = MakeReader({.port = FreeLoopbackPort(), .password = pw.GetString(), .https = TRUE});
    EXPECT_FALSE(https->Exchange(u"web/about", reply));

    const std::string log = trace.Text();
    // Proves that the failed check was logged at all; an empty log would pass the searches below
    // without showing anything.
    EXPECT_NE(log.find("CNHttpReader::CheckHeader: Check header failed"), std::string::npos) << log;
    // Both forms are searched, the plain text and the Base64 pair of user and password that the
    // headers carry, together with the PIN that MakeReader gives to each reader.
    for (const std::string& secret : {password, proxyPassword, CoreutilsBase64("root:" + password),
                                      CoreutilsBase64("pu:" + proxyPassword), std::string("pin7Qz")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

}  // namespace
