/*
 * Checks the HTTP client that reads the update listing, posts to the counter and downloads
 * packages. Get and Post return 1 for a page that was read, the server's status when it is another
 * one, or an error code; GetWebFile returns the status, or 0 when the transfer or the file fails.
 * Well-behaved answers come from an nginx whose access log shows what was really sent, broken or
 * endless ones from RawHttpServer, which plays a fixed answer. Downloads go into a temporary
 * folder, so a leftover of a failed transfer is seen there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "Convert.h"
#include "InstallerTestServers.h"
#include "WebAccess.h"

namespace {
CString W(const std::string& s) { return CString(TextConv::FromUtf8(s).c_str()); }
std::string N(const CString& s) { return TextConv::ToUtf8(s.str()); }

// Keeps the percent of each callback in order, but total and received only from the last one.
struct Progress {
    std::vector<WORD> percents;
    ULONGLONG total = 0, received = 0;
};

// pContext is the pointer given to GetWebFile, so each caller that passes this function must pass
// a Progress with it.
void OnProgress(WORD wPercent, ULONGLONG ullTotal, ULONGLONG ullReceived, void* pContext)
{
    auto* p = static_cast<Progress*>(pContext);
    p->percents.push_back(wPercent);
    p->total = ullTotal;
    p->received = ullReceived;
}

// The fixed seed gives the same bytes in each run. Eight bytes are written per step and the last
// step takes what is left: for n = 10 the second step copies 2.
std::string RandomBytes(size_t n)
{
    std::mt19937_64 rng(42);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(&s[i], &v, std::min<size_t>(8, n - i));
    }
    return s;
}

const char kPackage[] = "QanvisNG HDx86_2.10_de-de.msi";
// The local file keeps the encoded form of the name from the address, "%20" and not a blank, so
// the tests look for the download under this name.
const char kLocalName[] = "QanvisNG%20HDx86_2.10_de-de.msi";
}  // namespace

// GoogleTest builds a new fixture for each test, so each one has its own server, access log and
// empty download folder.
class WebAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(m_nginx.Running());
        std::filesystem::create_directories(m_nginx.Root() + "/download");
        std::filesystem::create_directories(m_nginx.Root() + "/classes");
        // 0xE4 alone is not valid UTF-8; it shows whether the page is taken byte by byte or
        // decoded.
        WriteFile(m_nginx.Root() + "/index.html", "<html>listing \xE4</html>\n");
        WriteFile(m_nginx.Root() + "/classes/instincrement.php", "counted\n");
    }
    NginxServer m_nginx;
    TempDir m_folder;
};

TEST_F(WebAccessTest, GetReadsThePageWithPostByteForByte)
{
    CWebAccess web;
    CString text(u"before");
    EXPECT_EQ(web.Get(W(m_nginx.Base()), text), 1);
    // Every byte is one character (Latin-1), so the page's 0xE4 stands as U+00E4.
    EXPECT_EQ(text.str(), u"<html>listing \u00e4</html>\n");
    EXPECT_NE(m_nginx.AccessLogWith("POST / HTTP/1.1 200").find("POST / HTTP/1.1 200"), std::string::npos);

    // Another status keeps the old text.
    text = u"kept";
    // A status other than 200 is returned as it is, which tells a missing page from a connection
    // that failed.
    EXPECT_EQ(web.Get(W(m_nginx.Base() + "missing.html"), text), 404);
    EXPECT_EQ(text.str(), u"kept");
}

TEST_F(WebAccessTest, CounterPostSendsTheFormWithTheNameInTheQuery)
{
    CWebAccess web;
    CString text;
    const std::string address = m_nginx.Base() + "classes/instincrement.php?file=QanvisNG%20HDx86_2.10_de-de.msi";
    // The body is empty; the package name travels in the query alone, already encoded by the
    // caller.
    EXPECT_EQ(web.Post(W(address), CString(), text), 1);
    EXPECT_EQ(N(text), "counted\n");
    // The two "-" are the fields in which the download test finds "no-cache": a counter request
    // sends neither. The last field is the content type of the form.
    const std::string line =
        "POST /classes/instincrement.php?file=QanvisNG%20HDx86_2.10_de-de.msi HTTP/1.1 200 \"-\" \"-\" "
        "\"application/x-www-form-urlencoded\"";
    const std::string log = m_nginx.AccessLogWith(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST(WebAccessFailures, ResultsTellConnectFromStatusFromTransfer)
{
    CWebAccess web;
    CString text(u"kept");
    // Nobody listens.
    const int port = FreeLoopbackPort();
    EXPECT_EQ(web.Get(W("http://127.0.0.1:" + std::to_string(port) + "/"), text), CWebAccess::WEB_CONNECT_FAILED);
    // Only http is spoken: the first seven characters go, and nothing is left of the server.
    EXPECT_EQ(web.Get(u"https://127.0.0.1/", text), CWebAccess::WEB_CONNECT_FAILED);
    // Neither failed connection has touched the caller's text.
    EXPECT_EQ(text.str(), u"kept");
    {
        // Connected, but no status line comes.
        RawHttpServer silent("");
        EXPECT_EQ(web.Get(W(silent.Base()), text), CWebAccess::WEB_NO_STATUS);
    }
    {
        // A body cut short is an error with its text, never an empty success.
        RawHttpServer cut("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nshort");
        // The header names 1000 bytes and 5 come before the connection ends. Unlike a failed
        // connection this replaces the text, so a caller must look at the result before using it
        // as a page.
        const int r = web.Get(W(cut.Base()), text);
        EXPECT_GT(r, CWebAccess::WEB_ERROR_BASE);
        EXPECT_FALSE(text.IsEmpty());
        EXPECT_NE(text.str(), u"kept");
    }
}

// The scheme is dropped, the server runs to the first "/" and keeps its port, and the object is
// the rest without that slash but with its query. An address with no slash gives an empty object.
TEST(WebAccessAddress, SplitTakesServerAndObject)
{
    struct Case {
        const char16_t* address;
        const char16_t* server;
        const char16_t* object;
    } cases[] = {
        {u"http://host/a/b?x=1", u"host", u"a/b?x=1"},
        {u"http://127.0.0.1:8080/", u"127.0.0.1:8080", u""},
        {u"http://host", u"host", u""},
        {u"host/page", u"host", u"page"},
        {u"https://host:8443/a/b", u"host:8443", u"a/b"},
    };
    for (const auto& c : cases) {
        CString server, object;
        CWebAccess::SplitAddress(c.address, server, object);
        EXPECT_EQ(server.str(), c.server) << TextConv::ToUtf8(c.address);
        EXPECT_EQ(object.str(), c.object) << TextConv::ToUtf8(c.address);
    }
}

// An https update server is read, counted and downloaded from when its certificate is issued for
// it by a trusted authority; with any other trust nothing is read or written.
TEST(WebAccessHttps, OnlyACheckedCertificateIsTalkedTo)
{
    NginxServer nginx(true);
    ASSERT_TRUE(nginx.Running());
    std::filesystem::create_directories(nginx.Root() + "/download");
    WriteFile(nginx.Root() + "/index.html", "listing\n");
    WriteFile(nginx.Root() + "/download/" + std::string(kPackage), RandomBytes(40000));
    // Its authority is a real one but did not issue the first server's certificate, so trusting it
    // must not help.
    NginxServer other(true);  // another authority
    struct Case {
        const char* what;
        std::string ca;
        bool trusted;
    } cases[] = {
        {"the server's authority", nginx.CaFile(), true},
        {"another authority", other.CaFile(), false},
        {"the system's authorities", "", false},
    };
    for (const auto& c : cases) {
        TempDir folder;
        // Static, so it holds for all CWebAccess objects; it is set before the object of this case
        // is made.
        CWebAccess::SetCaFile(W(c.ca));
        CWebAccess web;
        CString text = u"before";
        const int got = web.Get(W(nginx.Base()), text);
        EXPECT_EQ(got == 1, c.trusted) << c.what << ": " << got;
        EXPECT_EQ(N(text), c.trusted ? "listing\n" : "before") << c.what;
        const int status =
            web.GetWebFile(W(nginx.Base() + "download/" + kPackage), W(folder.path()), nullptr, nullptr, nullptr);
        // A refused certificate gives 0, as there is no HTTP status to return, and the reason is
        // left in GetLastFailure.
        EXPECT_EQ(status, c.trusted ? 200 : 0) << c.what;
        EXPECT_EQ(std::filesystem::exists(folder.path() + "/" + kLocalName), c.trusted) << c.what;
        if (!c.trusted) EXPECT_FALSE(web.GetLastFailure().IsEmpty()) << c.what;
    }
    // Put back at the end, or the tests that run later in this process would keep the last
    // setting.
    CWebAccess::SetCaFile(u"");
}

// The value becomes UTF-8 first and is then encoded byte by byte, so U+00E4 gives two groups,
// "%C3%A4". "&", "=", "#" and "?" are encoded as well; left as they are, a name could end its own
// value and start another field.
TEST(WebAccessAddress, QueryValuesAreFullyEncoded)
{
    struct Case {
        const char16_t* in;
        const char* out;
    } cases[] = {
        {u"QanvisNG HDx86_2.10_de-de.msi", "QanvisNG%20HDx86_2.10_de-de.msi"},
        {u"a&file=b#c?d", "a%26file%3Db%23c%3Fd"},
        {u"\"x\"/..\\", "%22x%22%2F..%5C"},
        {u"\u00e4\r\n", "%C3%A4%0D%0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(N(CWebAccess::EncodeQueryValue(c.in)), c.out) << c.out;
}

TEST_F(WebAccessTest, DownloadIsExactWithFewCallbacksAndNeverCached)
{
    const std::string source = m_nginx.Root() + "/download/" + kPackage;
    WriteFile(source, RandomBytes(32u << 20));
    // An older file of the same name is replaced.
    const std::string local = m_folder.path() + "/" + kLocalName;
    // Three bytes of old content; the equal hash below shows that nothing of them is left.
    WriteFile(local, "old");

    CWebAccess web;
    Progress progress;
    const int status =
        web.GetWebFile(W(m_nginx.Base() + "download/" + kPackage), W(m_folder.path()), nullptr, OnProgress, &progress);
    ASSERT_EQ(status, 200);
    EXPECT_EQ(Sha256Of(local), Sha256Of(source));
    ASSERT_FALSE(progress.percents.empty());
    // Percents run from 0 to 100 and each may be reported once, so 101 is the most there can be,
    // however many pieces the 32 MiB arrive in.
    EXPECT_LE(progress.percents.size(), 101u);
    // Strictly rising: a piece that does not change the percent makes no callback.
    for (size_t i = 1; i < progress.percents.size(); ++i) EXPECT_GT(progress.percents[i], progress.percents[i - 1]);
    EXPECT_EQ(progress.percents.back(), 100);
    EXPECT_EQ(progress.total, 32u << 20);
    EXPECT_EQ(progress.received, 32u << 20);
    // Both cache fields say "no-cache", so a proxy on the way does not answer with an old package.
    const std::string line = "GET /download/QanvisNG%20HDx86_2.10_de-de.msi HTTP/1.1 200 \"no-cache\" \"no-cache\"";
    const std::string log = m_nginx.AccessLogWith(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_F(WebAccessTest, MissingFileWritesNothing)
{
    CWebAccess web;
    Progress progress;
    EXPECT_EQ(
        web.GetWebFile(W(m_nginx.Base() + "download/nothing.msi"), W(m_folder.path()), nullptr, OnProgress, &progress),
        404);
    // Not even an empty file is made for a 404, so a file in the folder does not come from an
    // error page.
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.path()));
    EXPECT_TRUE(progress.percents.empty());
}

// In the cut case 100000 of 1000000 bytes arrive; the part already written is removed and the
// result is 0. The redirect is not followed and also gives 0, not 302. Without a length, the end
// of the connection ends the body and counts as success.
TEST(WebAccessDownload, BrokenOrForeignAnswersLeaveNoFile)
{
    struct Case {
        const char* what;
        std::string answer;
        int status;
        size_t bytes;  // of the file written
    } cases[] = {
        {"cut", "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(100000, 'x'), 0, 0},
        {"redirect to a local file", "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n",
         0, 0},
        {"no length", "HTTP/1.0 200 OK\r\n\r\n" + std::string(50000, 'y'), 200, 50000},
        {"empty", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, 0},
    };
    for (const auto& c : cases) {
        TempDir folder;
        RawHttpServer server(c.answer);
        CWebAccess web;
        Progress progress;
        const int status =
            web.GetWebFile(W(server.Base() + "download/pkg.msi"), W(folder.path()), nullptr, OnProgress, &progress);
        EXPECT_EQ(status, c.status) << c.what;
        const std::string path = folder.path() + "/pkg.msi";
        if (c.status == 200) {
            EXPECT_EQ(ReadFile(path).size(), c.bytes) << c.what;
            // Without a total the percent stays 0: no callback.
            EXPECT_TRUE(progress.percents.empty()) << c.what;
        } else {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
        }
    }
}

// An endless body, or more than the server named, never fills the disk: the download stops at the
// bound and what was written is deleted.
TEST(WebAccessDownload, ABodyBeyondTheBoundIsStoppedAndDeleted)
{
    // 1048576 bytes; the third case names 1048577, a single byte too many.
    const ULONGLONG limit = 1u << 20;
    // 65536 is 10000 in hex, the size in the chunk headers below; the two must change together.
    const std::string block(65536, 'z');
    struct Case {
        const char* what;
        std::string answer, repeat;
    } cases[] = {
        {"endless without a length", "HTTP/1.0 200 OK\r\n\r\n", block},
        // Chunks of 64 KiB ("10000" in hex), one after the other without end.
        {"endless in chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "10000\r\n" + block + "\r\n"},
        {"a length beyond the bound", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", block},
    };
    for (const auto& c : cases) {
        TempDir folder;
        RawHttpServer server(c.answer, c.repeat);
        CWebAccess web;
        // The bound belongs to this object, so it is set on each new one.
        web.SetDownloadLimit(limit);
        const int status =
            web.GetWebFile(W(server.Base() + "download/pkg.msi"), W(folder.path()), nullptr, nullptr, nullptr);
        EXPECT_EQ(status, 0) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << c.what;
        // Several failures give 0; the message shows that the bound stopped this one.
        EXPECT_NE(N(web.GetLastFailure()).find("bytes taken"), std::string::npos)
            << c.what << ": " << N(web.GetLastFailure());
    }
    // Another status's endless body is read no further than a page either: the status stands.
    for (const char* head :
         {"HTTP/1.0 404 Not Found\r\n\r\n", "HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n"}) {
        TempDir folder;
        const bool chunked = std::string(head).find("chunked") != std::string::npos;
        // A chunked answer needs each block framed by its size line and a line end, the other one
        // takes the block bare.
        RawHttpServer server(head, chunked ? "10000\r\n" + block + "\r\n" : block);
        CWebAccess web;
        web.SetDownloadLimit(limit);
        const int status =
            web.GetWebFile(W(server.Base() + "download/pkg.msi"), W(folder.path()), nullptr, nullptr, nullptr);
        EXPECT_EQ(status, chunked ? 500 : 404) << head;
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << head;
        // The message names the server's answer and not the bound, so the status remains the
        // reason given.
        EXPECT_NE(N(web.GetLastFailure()).find("the server answered"), std::string::npos) << N(web.GetLastFailure());
    }
    // Up to the bound a body without a length is taken.
    TempDir folder;
    // Exactly the bound, with no length in the header: the limit itself is still allowed, and one
    // byte more would not be.
    RawHttpServer server("HTTP/1.0 200 OK\r\n\r\n" + std::string(limit, 'y'));
    CWebAccess web;
    web.SetDownloadLimit(limit);
    EXPECT_EQ(web.GetWebFile(W(server.Base() + "pkg.msi"), W(folder.path()), nullptr, nullptr, nullptr), 200);
    EXPECT_EQ(std::filesystem::file_size(folder.path() + "/pkg.msi"), limit);
}

TEST(WebAccessDownload, FolderThatCannotTakeTheFileGivesZero)
{
    RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    CWebAccess web;
    // The server answers properly; it is the missing folder that makes the result 0, and the 200
    // is not passed on.
    EXPECT_EQ(web.GetWebFile(W(server.Base() + "pkg.msi"), u"/nonexistent-folder/sub", nullptr, nullptr, nullptr), 0);
    // An address without a file name has nothing to write to.
    TempDir folder;
    // Base() ends with "/", so nothing follows that could name the local file.
    EXPECT_EQ(web.GetWebFile(W(server.Base()), W(folder.path()), nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}
