// The receiver client against real servers: HTTPS through a TLS front with a self-signed
// certificate, and nginx with Basic authentication.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "HttpTestTools.h"
#include "NHttpReader.h"
#include "ReceiverSim.h"

namespace {

using namespace httptest;
using Clock = std::chrono::steady_clock;
using Family = ReceiverSim::Family;
constexpr DWORD kLoopback = 0x7F000001;

// Turns a reply back into UTF-8 so that it can be compared byte for byte with the content of a
// fixture file.
std::string Utf8(const CString& s) { return TextConv::ToUtf8(s.str()); }

// Fixes the constructor arguments these tests don't vary, and republishes BuildHeader and Exchange
// so that the tests can call them directly.
class ServerReader : public CNHttpReader {
public:
    ServerReader(int port, BOOL bHttps, LPCTSTR pszUser, LPCTSTR pszPassword, DWORD dwReceiveTimeout = 5000)
        : CNHttpReader(nullptr, kLoopback, bHttps, port, pszUser, pszPassword, FALSE, u"", u"", 0, 0, u"", 3000,
                       dwReceiveTimeout, nullptr)
    {
    }
    using CNHttpReader::BuildHeader;
    using CNHttpReader::Exchange;
};

// Requests travel from the reader through m_relay, which ends TLS, to the plain-HTTP simulator
// m_sim. A test can therefore check both sides: what the client returned and what reached the
// server.
class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here, like a failed ASSERT further down, also keeps the test body from running,
        // so the tests can use m_cert and m_relay without a null check.
        if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
        // The simulator has to be started before the relay is built, because the relay is given
        // its port.
        ASSERT_TRUE(m_sim.Start()) << m_sim.LastError();
        m_sim.SetCredentials("root", "sat4pass");
        m_cert = std::make_unique<SelfSignedCertificate>(m_dir.Path());
        ASSERT_FALSE(m_cert->cert.empty());
        m_relay = std::make_unique<TlsRelay>(m_cert->cert, m_cert->key, m_sim.Port());
        ASSERT_NE(m_relay->Port(), 0);
    }
    // The quit flag is static and so shared by all readers in the process; left set, it would make
    // exchanges in later tests fail.
    void TearDown() override { CNHttpReader::ResetAppQuit(); }

    // Members are destroyed in reverse order: the relay goes before the simulator it forwards to,
    // and the directory made for the certificate goes last.
    TempDir m_dir;
    ReceiverSim m_sim{Family::Enigma2};
    std::unique_ptr<SelfSignedCertificate> m_cert;
    std::unique_ptr<TlsRelay> m_relay;
};

TEST_F(HttpsTest, ASelfSignedCertificateIsRefusedByDefault)
{
    ServerReader reader(m_relay->Port(), TRUE, u"root", u"sat4pass");
    EXPECT_FALSE(reader.IsSelfSignedCertificateAllowed());
    CString reply;
    EXPECT_FALSE(reader.Exchange(u"web/about", reply));
    EXPECT_TRUE(reply.IsEmpty());
    EXPECT_GE(m_relay->FailedHandshakes(), 1);
    // The handshake failed before any HTTP was sent, so the Authorization header never left the
    // client.
    EXPECT_EQ(m_sim.RequestCount(), 0u);
}

TEST_F(HttpsTest, RequestAndRepliesWhenTheCertificateIsAccepted)
{
    ServerReader reader(m_relay->Port(), TRUE, u"root", u"sat4pass");
    reader.AllowSelfSignedCertificate(TRUE);
    // The path gains a leading slash and the space becomes %20, while the colon, question mark and
    // equals sign stay as they are.
    EXPECT_EQ(reader.BuildGetRequest(u"web/zap?sRef=1:0 x"), CString(u"/web/zap?sRef=1:0%20x"));
    CString text;
    ASSERT_TRUE(reader.BuildHeader(u"/web/about", text, TRUE));
    EXPECT_EQ(text, CString(u"/web/about"));  // the client writes the header itself

    CString reply;
    ASSERT_TRUE(reader.Exchange(u"web/about", reply));
    EXPECT_EQ(Utf8(reply), ReadFile(ReceiverSim::DefaultFixtureRoot() + "/enigma2/about.xml"));
    ASSERT_EQ(m_sim.RequestCount(), 1u);
    const std::string request = m_sim.Requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /web/about HTTP/1.1");
    // The line breaks on both sides make this match a whole header line, not part of a longer one.
    EXPECT_NE(request.find("\r\nAuthorization: Basic " + CoreutilsBase64("root:sat4pass") + "\r\n"), std::string::npos)
        << request;
    bool validAgent = false;
    // Only the flag matters here; the returned text is dropped.
    WithoutUserAgent(request, &validAgent);
    EXPECT_TRUE(validAgent) << request;

    // Error pages have bodies too; only status 200 counts.
    EXPECT_FALSE(reader.Exchange(u"web/missing", reply));
    EXPECT_TRUE(reply.IsEmpty());
    // The fault must be used up by the next exchange, since the one after it has to succeed.
    m_sim.SetFault({ReceiverSim::FaultKind::WrongStatus, "", 1, 0, 0, 500});
    EXPECT_FALSE(reader.Exchange(u"web/about", reply));

    // The single byte F6 is not valid UTF-8 here, so the expected U+00F6 appears only if the
    // client follows the charset in the Content-Type.
    m_sim.SetReply("/web/latin", {200, "text/plain; charset=ISO-8859-1", "K\xF6ln 1+1"});
    ASSERT_TRUE(reader.Exchange(u"web/latin", reply));
    EXPECT_EQ(reply, CString(u"K\u00f6ln 1+1"));

    // A new receiver: the certificate is checked again.
    reader.SetConnectionParam(nullptr, kLoopback, TRUE, m_relay->Port(), u"root", u"sat4pass", FALSE, u"", u"", 0, 0,
                              u"", 3000, 5000, nullptr);
    // Setting new connection parameters withdraws the earlier permission, even though host and
    // port are the same, so the next exchange is refused.
    EXPECT_FALSE(reader.IsSelfSignedCertificateAllowed());
    EXPECT_FALSE(reader.Exchange(u"web/about", reply));
}

TEST_F(HttpsTest, AppQuitEndsAStalledHttpsWait)
{
    // With a receive time-out of 20 seconds, an end within one second of the quit can't come from
    // the time-out.
    ServerReader reader(m_relay->Port(), TRUE, u"root", u"sat4pass", 20000);
    reader.AllowSelfSignedCertificate(TRUE);
    m_sim.SetFault({ReceiverSim::FaultKind::Stall, "", 1});
    Clock::time_point quitAt;
    std::thread quitter([&] {
        // Waiting for the request to arrive makes sure that the quit comes while the client is
        // waiting for the reply, not before it has connected.
        ASSERT_TRUE(m_sim.WaitForRequests(1, std::chrono::seconds(10)));
        quitAt = Clock::now();
        CNHttpReader::SetAppQuit();
    });
    CString reply;
    EXPECT_FALSE(reader.Exchange(u"web/about", reply));
    // The join must come before quitAt is read, as the other thread writes it without a lock.
    quitter.join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - quitAt).count(), 1000);
    // The flag persists: a new exchange fails too until ResetAppQuit is called, after which the
    // same reader works again.
    EXPECT_FALSE(reader.Exchange(u"web/about", reply));
    CNHttpReader::ResetAppQuit();
    EXPECT_TRUE(reader.Exchange(u"web/about", reply));
}

// A body that trickles in through TLS, one byte every 50 ms, ends at the exchange's overall limit
// of four receive time-outs, as over plain HTTP (each time-out eighty gaps: on two busy cores the
// thread checker's stage stalls the relay and the handshake for more than a second now and then).
TEST_F(HttpsTest, ATricklingReplyFailsAtTheExchangeLimit)
{
    const std::string head200 = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 400\r\n\r\n";
    ScriptedServer trickle([&](int fd, const std::string& head, int stopFd) {
        // Searching from position 0 only makes this a prefix test, and the space after the x makes
        // it match the complete path.
        if (head.rfind("GET /x ", 0) != 0) {
            const std::string refused = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            SendAll(fd, refused.data(), refused.size());
            return;
        }
        if (!SendAll(fd, head200.data(), head200.size())) return;
        // 400 bytes at 50 ms each take at least 20 seconds, longer than the limit of 4 x 4000 =
        // 16000 ms, so the body can't be complete in time. Each gap stays far below the 4000 ms
        // receive time-out, which therefore doesn't end the exchange first.
        for (int i = 0; i < 400; ++i) {
            if (!ScriptedServer::Pause(stopFd, 50)) return;
            if (!SendAll(fd, "b", 1)) return;
        }
    });
    // This test needs a relay of its own, because m_relay leads to the simulator; the certificate
    // is reused.
    TlsRelay relay(m_cert->cert, m_cert->key, trickle.Port());
    ASSERT_NE(relay.Port(), 0);
    ServerReader reader(relay.Port(), TRUE, u"root", u"sat4pass", 4000);
    reader.AllowSelfSignedCertificate(TRUE);
    ScopedTraceLog trace;
    CString reply;
    EXPECT_FALSE(reader.Exchange(u"x", reply));
    EXPECT_TRUE(reply.IsEmpty());
    // The trace shows that the limit ended the exchange; a failed handshake or a 404 would also
    // return FALSE.
    EXPECT_NE(trace.Text().find("CNHttpReader::ReceiveHTTPS: reply not complete after 16000 ms"), std::string::npos)
        << trace.Text();
}

// nginx with Basic authentication serving fixture files, one of them declared ISO-8859-1.
TEST(NHttpReaderNginx, ARealServerWithBasicAuthentication)
{
    if (Nginx::Program().empty()) GTEST_SKIP() << "nginx is not installed";
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
    TempDir dir;
    const std::string www = dir.Path() + "/www";
    std::filesystem::create_directories(www + "/web");
    std::filesystem::create_directories(www + "/latin");
    const std::string about =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2abouts><e2model>M\xC3\xBCller+1"
        "</e2model></e2abouts>\n";
    WriteFile(www + "/web/about.xml", about);
    // The literal is split because the e is a hex digit and would otherwise be read as part of the
    // \xDF escape.
    WriteFile(www + "/latin/info.txt",
              "Gr\xFC\xDF"
              "e 1+1\n");
    // nginx checks passwords against hashes in the apr1 format. The single quotes pass the
    // password to the shell unchanged.
    const std::string hash = RunCommand("openssl passwd -apr1 'Pa55+w0rd'");
    ASSERT_FALSE(hash.empty());
    WriteFile(dir.Path() + "/htpasswd", "root:" + hash);

    // The charset directive applies to /latin/ alone, so the two files reach the client with
    // different declarations, while the authentication set outside the location covers both.
    Nginx nginx(dir.Path(), "    root " + www +
                                ";\n"
                                "    auth_basic \"receiver\";\n"
                                "    auth_basic_user_file " +
                                dir.Path() +
                                "/htpasswd;\n"
                                "    location /latin/ { charset iso-8859-1; }\n");
    ASSERT_TRUE(nginx.Ready()) << nginx.Log();

    ServerReader reader(nginx.Port(), FALSE, u"root", u"Pa55+w0rd");
    CString reply;
    ASSERT_TRUE(reader.Exchange(u"web/about.xml", reply));
    EXPECT_EQ(Utf8(reply), about);
    ASSERT_TRUE(reader.Exchange(u"latin/info.txt", reply));
    // The bytes FC and DF in the file arrive as U+00FC and U+00DF, decoded by the declared
    // charset.
    EXPECT_EQ(reply, CString(u"Gr\u00fc\u00dfe 1+1\n"));
    EXPECT_FALSE(reader.Exchange(u"web/missing.xml", reply));  // 404

    // The file exists and was read above with the right password, so only the credentials can make
    // this fail.
    ServerReader wrong(nginx.Port(), FALSE, u"root", u"wrong");
    EXPECT_FALSE(wrong.Exchange(u"web/about.xml", reply));  // 401
    ServerReader anonymous(nginx.Port(), FALSE, u"", u"");
    EXPECT_FALSE(anonymous.Exchange(u"web/about.xml", reply));
}

}  // namespace
