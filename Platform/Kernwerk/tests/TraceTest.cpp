#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "CString.h"
#include "TestEnv.h"
#include "Trace.h"

namespace {

// The lines of the log file with the time stamp and thread id taken off.
std::vector<std::string> LogLines(const std::string& path)
{
    static const std::regex head(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] (.*)$)");
    std::vector<std::string> out;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) out.push_back(m[1]);
        else out.push_back("MALFORMED: " + line);
    }
    return out;
}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_env = std::make_unique<ScopedEnv>("XDG_STATE_HOME", m_dir.path().c_str());
        m_noStderr = std::make_unique<ScopedEnv>("QANVIS_TRACE_STDERR", nullptr);
    }
    void TearDown() override
    {
        KernwerkCloseTrace();
        KernwerkSetTraceLevel(0);
    }
    std::string Open(DWORD mask)
    {
        EXPECT_TRUE(KernwerkInitTrace(mask, u"Trace Test.log"));
        return KernwerkGetLogFilePath();
    }

    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_env, m_noStderr;
};

// Converts to text only when the formatter asks for it.
struct CountingText {
    int* conversions;
    operator const char16_t*() const
    {
        ++*conversions;
        return u"counted";
    }
};

}  // namespace

TEST_F(TraceTest, LogFileLivesInTheStateFolder)
{
    const std::string path = Open(CTRACE_LEVEL_ALL);
    EXPECT_EQ(path, m_dir.path() + "/QanvisNG HD/Trace Test.log");
    EXPECT_TRUE(std::filesystem::is_regular_file(path));

    // without XDG_STATE_HOME the folder is below the home folder
    KernwerkCloseTrace();
    TempDir home;
    ScopedEnv h("HOME", home.path().c_str());
    ScopedEnv x("XDG_STATE_HOME", nullptr);
    ASSERT_TRUE(KernwerkOpenLogFile(u"QanvisNG.log"));
    EXPECT_EQ(KernwerkGetLogFilePath(), home.path() + "/.local/state/QanvisNG HD/QanvisNG.log");
    // a name with a folder part is refused
    EXPECT_FALSE(KernwerkOpenLogFile(u"../evil.log"));
}

TEST_F(TraceTest, LevelMaskDecidesWhatIsWritten)
{
    const std::string path = Open(CTRACE_LEVEL_FAILURE | CTRACE_LEVEL_WARNING);
    CString name(u"Grüße");
    CTRACE(1, "CTSGrab::OpenStream: Unable to lookup host name...");
    CTRACE(2, u"CMainFrame::OnTimer: Receiver ist still alive...");
    CTRACE(8, u"CMainFrame::EnableReceiverAliveWatchDog: Counter = %d", 3);
    CTRACE(16, "CPID('%s', Index = %d, PID=%s)", name, 1, u"0x1FF");
    CTRACE(4, u"statistics %d", 1);
    CTRACE(u"CNHttpReader::Receive: Send data failed disconnecting ... %s", name);  // no level: a failure
    CTRACE("CPESStream::OpenStream: Unable to lookup %S name...", "proxy");
    CTRACE(static_cast<WORD>(9), u"two bits, one in the mask");
    CLOG(2, "Streaming/cbuffer", 217, u"CBuffer::SearchStreamId: Buffer error !!!!");
    CLOG(0, u"Kamvat", 12, u"%s", u"Kamvat startet....");
    CTRACE(2, "Dumping PIDs:\n     PID =%s, Title ='%s', Index=%d", u"100", name, 0);  // masked out

    const std::vector<std::string> expected = {
        "T01 CTSGrab::OpenStream: Unable to lookup host name...",
        "T08 CMainFrame::EnableReceiverAliveWatchDog: Counter = 3",
        "T01 CNHttpReader::Receive: Send data failed disconnecting ... Grüße",
        "T01 CPESStream::OpenStream: Unable to lookup proxy name...",
        "T09 two bits, one in the mask",
        "LOG2 Streaming/cbuffer(217): CBuffer::SearchStreamId: Buffer error !!!!",
        "LOG0 Kamvat(12): Kamvat startet....",
    };
    EXPECT_EQ(LogLines(path), expected);

    // every line of a multi-line text gets its own head; outer line breaks go
    KernwerkSetTraceLevel(CTRACE_LEVEL_ALL);
    CTRACE(2, "Dumping PIDs:\r\n     PID =%s\n", u"100");
    CLOG(2, "BGWinApp", 486, u"\nCArchiveException thrown, reason:\n%s\n\n", u"bad class");
    std::vector<std::string> lines = LogLines(path);
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(expected.size()));
    const std::vector<std::string> more = {
        "T02 Dumping PIDs:",
        "T02      PID =100",
        "LOG2 BGWinApp(486): CArchiveException thrown, reason:",
        "LOG2 BGWinApp(486): bad class",
    };
    EXPECT_EQ(lines, more);
}

TEST_F(TraceTest, MaskedLevelsAreNotFormatted)
{
    Open(CTRACE_LEVEL_FAILURE);
    int conversions = 0;
    CountingText text{&conversions};
    CTRACE(2, u"%s", text);
    CTRACE(16, "%s", text);
    EXPECT_EQ(conversions, 0);
    CTRACE(1, u"%s", text);
    EXPECT_EQ(conversions, 1);
    KernwerkSetTraceLevel(0);
    CTRACE(u"%s", text);
    EXPECT_EQ(conversions, 1);
}

TEST(TraceMask, SecretsAreMasked)
{
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"GET /web/about HTTP/1.0\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\nPragma: No-Cache\r\n",
         "GET /web/about HTTP/1.0\r\nAuthorization: Basic ***\r\nPragma: No-Cache\r\n"},
        {"Host: 10.0.0.2:80\r\nProxy-Authorization: Basic cHJveHk6cHc=\r\n", "Host: 10.0.0.2:80\r\nProxy-Authorization: Basic ***\r\n"},
        {"authorization:token123", "authorization:***"},
        {"AUTHORIZATION: Basic ", "AUTHORIZATION: Basic "},
        {"GET /frql?cmd=change_svc&sat_idx=1&svc_type=0&svc_idx=12&pin_code=\"5283\" HTTP/1.0",
         "GET /frql?cmd=change_svc&sat_idx=1&svc_type=0&svc_idx=12&pin_code=*** HTTP/1.0"},
        {"/frql?pin_code=%225283%22&x=1", "/frql?pin_code=***&x=1"},
        {"/login?user=bob&Password=hunter2&x=1", "/login?user=bob&Password=***&x=1"},
        {"passwd=abc def", "passwd=*** def"},
        {"PIN=1234", "PIN=***"},
        {"?pwd=x#frag", "?pwd=***#frag"},
        {"http://bob:s3cret@192.168.0.10/web/", "http://bob:***@192.168.0.10/web/"},
        {"https://bob:se/cr@et@host", "https://bob:***@et@host"},
        // nothing secret: unchanged
        {"GET /web/zap?sRef=1:0:19:283D:3FB:1:C00000:0:0:0: HTTP/1.0", "GET /web/zap?sRef=1:0:19:283D:3FB:1:C00000:0:0:0: HTTP/1.0"},
        {"http://192.168.0.10:8001/1:0:1:6DCA", "http://192.168.0.10:8001/1:0:1:6DCA"},
        {"user=bob&pin=", "user=bob&pin="},
        // names that merely contain a credential word stay readable
        {"mapping=1&typing=2&spin=3&bypass=4&pinned=5&passage=6", "mapping=1&typing=2&spin=3&bypass=4&pinned=5&passage=6"},
        {"typing: fast\nspinning: 3", "typing: fast\nspinning: 3"},
        {"CPin::Token::Parse: ok", "CPin::Token::Parse: ok"},
        {"<mapping>1:0:19</mapping>", "<mapping>1:0:19</mapping>"},
        // the exact names, also as the last part of a longer one
        {"proxy_password=abc&ProxyPassword=def&api_key=k1&client_secret=s1&access_token=t1",
         "proxy_password=***&ProxyPassword=***&api_key=***&client_secret=***&access_token=***"},
        {"secret='x y'&pincode=9", "secret=***&pincode=***"},
        // JSON members
        {R"({"user":"bob","password":"hun\"ter2","pin": 1234, "token" : "abc"})",
         R"({"user":"bob","password":"***","pin": ***, "token" : "***"})"},
        // XML elements and attributes
        {"<login><user>bob</user><password>hunter2</password></login>",
         "<login><user>bob</user><password>***</password></login>"},
        {"<Pin type=\"num\">5283</Pin><empty/><password/>", "<Pin type=\"num\">***</Pin><empty/><password/>"},
        {"<Login user=\"bob\" password=\"hunter2\"/>", "<Login user=\"bob\" password=***/>"},
        // header lines
        {"GET / HTTP/1.0\r\nPassword: hunter2\r\nX-Auth-Token: abc123\r\nHost: x\r\n",
         "GET / HTTP/1.0\r\nPassword: ***\r\nX-Auth-Token: ***\r\nHost: x\r\n"},
        {"CLogin::Send: Password: hunter2", "CLogin::Send: Password: ***"},
    };
    for (const Row& r : rows) EXPECT_EQ(KernwerkMaskSecrets(r.in), r.out) << r.in;
}

TEST_F(TraceTest, SinkNeverWritesSecrets)
{
    ScopedEnv toStderr("QANVIS_TRACE_STDERR", "1");
    const std::string path = Open(CTRACE_LEVEL_ALL);
    CString request(u"GET /web/zap?sRef=1:0:1 HTTP/1.0\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n");
    testing::internal::CaptureStderr();
    CTRACE(16, u"CNHttpReader::Receive: %s", request);
    CTRACE("CNHttpReader::Zap: %s", u"frql?svc_idx=3&pin_code=\"5283\"");
    CLOG(2, "Streaming/NHttpReader", 1, u"proxy http://proxyuser:hunter2@10.0.0.1:3128/");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string file = ReadFile(path);
    for (const std::string& out : {file, err}) {
        EXPECT_EQ(out.find("dXNlcjpzZWNyZXQ="), std::string::npos);
        EXPECT_EQ(out.find("5283"), std::string::npos);
        EXPECT_EQ(out.find("hunter2"), std::string::npos);
        EXPECT_NE(out.find("Authorization: Basic ***"), std::string::npos);
        EXPECT_NE(out.find("pin_code=***"), std::string::npos);
    }
    EXPECT_EQ(LogLines(path).size(), 4u);  // the request line and its header, the zap, the log
}

// Every form of a credential is masked in the log file itself; look-alike names are not.
TEST_F(TraceTest, LogFileHoldsNoCredentialInAnyForm)
{
    const std::string path = Open(CTRACE_LEVEL_ALL);
    CTRACE(16, u"CWebIf::Login: %s", u"{\"user\":\"bob\",\"password\":\"json-s3cret\"}");
    CTRACE(16, "CWebIf::Login: <auth><password>xml-s3cret</password><pin>4711</pin></auth>");
    CTRACE(16, u"CWebIf::Login: <auth user=\"bob\" passwd=\"attr-s3cret\"/>");
    CTRACE(16, "POST /login HTTP/1.1\r\nPassword: header-s3cret\r\nContent-Length: 0\r\n");
    CLOG(2, "Settings", 7, u"pin_code=9876&mapping=keep-1&typing=keep-2");
    const std::string file = ReadFile(path);
    for (const char* secret : {"json-s3cret", "xml-s3cret", "4711", "attr-s3cret", "header-s3cret", "9876"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    for (const char* kept : {"mapping=keep-1", "typing=keep-2", "\"user\":\"bob\"", "Content-Length: 0"})
        EXPECT_NE(file.find(kept), std::string::npos) << kept;
    EXPECT_NE(file.find("\"password\":\"***\""), std::string::npos);
    EXPECT_NE(file.find("<password>***</password>"), std::string::npos);
    EXPECT_NE(file.find("Password: ***"), std::string::npos);
}

TEST_F(TraceTest, ConcurrentWritersKeepLinesWhole)
{
    const std::string path = Open(CTRACE_LEVEL_ALL);
    constexpr int kThreads = 4, kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) CTRACE(2, u"worker %d line %d payload %s", t, i, u"abcdefghijklmnopqrstuvwxyz");
        });
    for (auto& th : threads) th.join();
    const std::vector<std::string> lines = LogLines(path);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::set<std::string> seen;
    static const std::regex body(R"(^T02 worker \d line \d+ payload abcdefghijklmnopqrstuvwxyz$)");
    for (const std::string& l : lines) {
        EXPECT_TRUE(std::regex_match(l, body)) << l;
        seen.insert(l);
    }
    EXPECT_EQ(seen.size(), lines.size());
}
