// News and updates: the news listing and the update look-up against a web server of the test's own
// on 127.0.0.1, the news command's download, the update alert and the Installer's command line.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CBGPopupWindow.h"
#include "Convert.h"
#include "Exceptions.h"
#include "GuiTestEnv.h"
#include "LoopbackServer.h"
#include "MainFrame.h"
#include "MainFrameTestApp.h"
#include "NewsViewer.h"
#include "ProcessStarter.h"
#include "Profile.h"
#include "Qanvis.h"
#include "Resources.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "UpdateViewer.h"

namespace {

// S and W cross between the program's UTF-16 strings and UTF-8, so that expectations can be plain
// literals and gtest can print them.
std::string S(const CString& s) { return TextConv::ToUtf8(s.GetString()); }
CString W(const std::string& s) { return CString(TextConv::FromUtf8(s).c_str()); }

// A web server that answers by request target: status and body, or a redirect; it logs every
// request line.
class TestWebServer : public LoopbackServer {
public:
    // A default Reply is an empty 200. A non-empty location adds a Location header whatever the
    // status is.
    struct Reply {
        int status = 200;
        std::string body;
        std::string location;
    };
    // Port 0 lets the system pick a free port, which Base then reports. A constructor cannot use
    // ASSERT_TRUE, so the outcome is kept for the test to check through Ok.
    TestWebServer()
    {
        std::string error;
        m_ok = Listen(0, error);
    }
    // Close has to be called here and not be left to the base class: by the time the base
    // destructor runs, the lock, the replies and the log that Serve uses are already destroyed.
    ~TestWebServer() override { Close(); }
    bool Ok() const { return m_ok; }
    // Ends with a slash, so tests append paths without a leading one, while the keys given to Set
    // start with it.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(BoundPort()) + "/"; }
    // A second reply for the same target replaces the first, which is how one test takes a single
    // address through several answers while the server is running.
    void Set(const std::string& target, Reply reply)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_replies[target] = std::move(reply);
    }
    // Hands out a copy made under the lock, so the caller can read it while further requests are
    // being logged.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_requests;
    }

protected:
    // Answers one request per connection. The target is looked up as a whole, query string
    // included, so a key in m_replies must match it character for character; an unknown target
    // gets 404. Reading stops at the blank line after the headers, and a body that follows is not
    // waited for.
    void Serve(int fd, std::size_t) override
    {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            // The second descriptor wakes the wait from outside. An event on it, five seconds of
            // silence or a poll error ends the connection without an answer, so a stalled client
            // cannot hold the test up.
            pollfd p[2] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
            if (::poll(p, 2, 5000) <= 0 || p[1].revents) return;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
        }
        const std::string line = request.substr(0, request.find("\r\n"));
        // The target lies between the first and the last blank: "GET /a?b=1 HTTP/1.1" gives
        // "/a?b=1".
        const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        Reply reply;
        {
            // The lock covers just the log entry and the copy of the reply. Sending happens after
            // it is released, so a slow client does not block Set or Requests.
            std::lock_guard<std::mutex> g(m_lock);
            // Logged before the look-up, so requests that end in 404 are counted too.
            m_requests.push_back(line);
            auto it = m_replies.find(target);
            if (it == m_replies.end()) reply.status = 404;
            else reply = it->second;
        }
        // The length is taken from the body itself and the connection is announced as closing, so
        // the client knows where the answer ends. The X merely fills the place of the reason
        // phrase.
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                           " X\r\nConnection: close\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
        if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
        head += "\r\n";
        if (SendAll(fd, head.data(), head.size())) SendAll(fd, reply.body.data(), reply.body.size());
    }

private:
    bool m_ok = false;
    std::mutex m_lock;
    std::map<std::string, Reply> m_replies;
    std::vector<std::string> m_requests;
};

// A page reader that hands the viewer a fixed text without any network and answers 1 for success.
// When calls is given it counts the reads, and the counter must outlive the reader, which keeps
// the pointer.
CNewsViewer::PageReader Page(const std::string& text, int* calls = nullptr)
{
    return [text, calls](const CString&, CString& out) {
        if (calls) ++*calls;
        out = W(text);
        return 1;
    };
}

// Keeps the list's order, so comparing the result checks the order as well as the names.
std::vector<std::string> Names(const CStringArray& list)
{
    std::vector<std::string> v;
    for (INT_PTR i = 0; i < list.GetSize(); ++i) v.push_back(S(list[i]));
    return v;
}

// Each name stands twice, in the link and in its text, so a reader of the page has to drop
// duplicates. The dates are not in order, one entry is in another language and one carries an
// encoded blank.
const char kNewsListing[] =
    "<a href=\"Message_2026-11-02_en-us.pdf\">Message_2026-11-02_en-us.pdf</a>\n"
    "<a href=\"Message_2026-11-02_de-de.pdf\">Message_2026-11-02_de-de.pdf</a>\n"
    "<a href=\"Message_2026-10-01_en-us.pdf\">Message_2026-10-01_en-us.pdf</a>\n"
    "<a href=\"Message_2026-12-01%20update_en-us.pdf\">Message_2026-12-01%20update_en-us.pdf</a>\n";

}  // namespace

namespace {

class NewsUpdateFrameTest : public ::testing::Test {
protected:
    // Adds the news and update answers to the frame's application. Both are switched off until a
    // test fills in the addresses or lookUp.
    struct App : FrameTestApp {
        CString suffix = u"_en-us";
        CString listing, counter, lastNews;
        int lastNewsSaves = 0;
        std::function<BOOL(CStringArray&)> lookUp;
        CString GetLanguageSuffix() override { return suffix; }
        CString GetPlatformWord() override { return u"x86"; }
        CString GetNewsListingAddress() override { return listing; }
        CString GetNewsCounterAddress() override { return counter; }
        CString server;
        CString GetDownloadServer() override { return server; }
        CString GetLastNews() override { return lastNews; }
        void SetLastNews(LPCTSTR name) override
        {
            lastNews = name;
            ++lastNewsSaves;
        }
        CString GetMessageCaption() override { return u"QanvisNG HD"; }
        // The list is emptied before lookUp fills it, so no entry of an earlier step can be taken
        // for a new find. Without a lookUp the answer is "no update".
        BOOL LookForUpdates(CStringArray& list) override
        {
            list.RemoveAll();
            return lookUp ? lookUp(list) : FALSE;
        }
    };

    // The recorders are static and outlive a test, so they are cleared here. The language is fixed
    // to 1033, US English, because the tests search the windows for English texts.
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        s_started.clear();
        // With both hooks replaced, the commands under test run to their end without starting an
        // installer or opening a document.
        CMainFrame::SetInstallerStart(&RecordStart);
        s_opened.clear();
        // FALSE plays a system on which no program opens the document; a test sets TRUE for the
        // other path.
        s_openAnswer = FALSE;
        CMainFrame::SetDocumentOpen(&RecordOpen);
    }
    void TearDown() override
    {
        // The saved window handle is asked as well as the pointer, because m_frame is not cleared
        // when the frame's window goes away during a test.
        if (m_frame && IsWindow(m_hFrame)) m_frame->DestroyWindow();
        CMainFrame::SetInstallerStart(nullptr);
        CMainFrame::SetDocumentOpen(nullptr);
        // Popups and message boxes are top-level windows of their own. Left open, their texts
        // would turn up in the next test's VisibleTexts.
        CBGPopupWindow::DestroyActivePopupWindow();
        CloseMessageBoxes();
        SetUILanguageForTesting(0);
    }
    // The frame becomes the application's main window before LoadFrame, so code that runs during
    // creation can already find it there. EXPECT_TRUE is used since ASSERT_TRUE cannot stand in a
    // function that returns a value.
    CMainFrame* MakeFrame()
    {
        m_frame = new CMainFrame;
        m_app.m_pMainWnd = m_frame;
        EXPECT_TRUE(m_frame->LoadFrame(128));
        m_hFrame = m_frame->GetSafeHwnd();
        return m_frame;
    }
    // Runs one step inside the program's loop, then ends it once the events it posted are served.
    void InLoop(const std::function<void()>& step)
    {
        // The zero timer fires only once Run is serving events, so the step sees a running loop.
        // The 50 ms timer starts after the step has returned and leaves time for what it posted.
        // Capturing step by reference holds because Run does not return before the quit message.
        QTimer::singleShot(0, [&] {
            step();
            QTimer::singleShot(50, [] {
                // Delivers what is still queued before the quit is posted, so that nothing pending
                // is left for after the loop.
                QCoreApplication::sendPostedEvents();
                AfxPostQuitMessage(0);
            });
        });
        m_app.Run();
    }
    // The texts of the visible top-level windows' labels.
    static std::string VisibleTexts()
    {
        // Button texts are collected along with the labels, one text to a line. Hidden windows are
        // skipped, so a text that is found was really on show.
        std::string all;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            for (QLabel* l : w->findChildren<QLabel*>()) all += l->text().toStdString() + "\n";
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) all += b->text().toStdString() + "\n";
        }
        return all;
    }
    // Takes any visible top-level window that holds a label for a message box, and closes it.
    static void CloseMessageBoxes()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->findChildren<QLabel*>().isEmpty()) w->close();
    }
    // Answers TRUE, so the caller goes on as if the Installer had been started.
    static BOOL RecordStart(LPCTSTR program, LPCTSTR line)
    {
        s_started.emplace_back(S(program), S(line));
        return TRUE;
    }

    static BOOL RecordOpen(LPCTSTR path)
    {
        s_opened.push_back(S(path));
        return s_openAnswer;
    }

    // Static because the hooks are plain functions without a fixture object to write to.
    static std::vector<std::pair<std::string, std::string>> s_started;
    static std::vector<std::string> s_opened;
    static BOOL s_openAnswer;
    TestRegistry m_registry;
    App m_app;
    CMainFrame* m_frame = nullptr;
    HWND m_hFrame = nullptr;
};
std::vector<std::pair<std::string, std::string>> NewsUpdateFrameTest::s_started;
std::vector<std::string> NewsUpdateFrameTest::s_opened;
BOOL NewsUpdateFrameTest::s_openAnswer = FALSE;

using NewsViewerTest = NewsUpdateFrameTest;
using UpdateViewerTest = NewsUpdateFrameTest;

}  // namespace

// Runs the name search over fixed pages. The last seen name acts as a lower bound: with 2026-11-02
// seen, just 2026-12-01 remains, and with 2026-12-01 seen nothing is newer, so that one is offered
// again with TRUE. FALSE is left for pages without a single usable name.
TEST_F(NewsViewerTest, ListingCases)
{
    struct Case {
        const char* what;
        std::string page;
        const char* lastSeen;
        BOOL answer;
        std::vector<std::string> names;
    } cases[] = {
        {"only the language, each once, blanks for %20",
         kNewsListing,
         "",
         TRUE,
         {"Message_2026-11-02_en-us.pdf", "Message_2026-10-01_en-us.pdf", "Message_2026-12-01 update_en-us.pdf"}},
        {"newer than the last seen",
         kNewsListing,
         "Message_2026-11-02_en-us.pdf",
         TRUE,
         {"Message_2026-12-01 update_en-us.pdf"}},
        {"nothing newer: the last seen again",
         kNewsListing,
         "Message_2026-12-01 update_en-us.pdf",
         TRUE,
         {"Message_2026-12-01 update_en-us.pdf"}},
        {"only another language", "Message_2026-11-02_de-de.pdf", "", FALSE, {}},
        {"no extension after the last prefix",
         "Message_2026-11-02_en-us.pdf Message_broken_en-us",
         "",
         TRUE,
         {"Message_2026-11-02_en-us.pdf"}},
        {"empty page", "", "", FALSE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The address is never contacted; the viewer needs a non-empty one, and the text comes
        // from Page.
        CNewsViewer viewer(u"http://127.0.0.1/news", nullptr, u"_en-us", nullptr, Page(c.page));
        CStringArray list;
        EXPECT_EQ(viewer.GetNewsList(list, W(c.lastSeen)), c.answer);
        EXPECT_EQ(Names(list), c.names);
    }
}

// Separates two kinds of bad input. A null address or language suffix makes the constructor throw,
// MFC style, by pointer; a null last seen name or an empty address makes GetNewsList answer FALSE.
// In both cases the reader must not be called, which the shared counter proves.
TEST_F(NewsViewerTest, BadSettingsAndFailedReadsAnswerFalse)
{
    int calls = 0;
    EXPECT_THROW(CNewsViewer(u"http://127.0.0.1/", nullptr, nullptr, nullptr, Page(kNewsListing, &calls)),
                 CInvalidArgException*);
    EXPECT_THROW(CNewsViewer(nullptr, nullptr, u"_en-us", nullptr, Page(kNewsListing, &calls)), CInvalidArgException*);
    EXPECT_EQ(calls, 0);

    CStringArray list;
    // The leftover entry shows that the list is emptied even when the call is refused.
    list.Add(u"stale");
    CNewsViewer noLastSeen(u"http://127.0.0.1/", nullptr, u"_en-us", nullptr, Page(kNewsListing, &calls));
    EXPECT_FALSE(noLastSeen.GetNewsList(list, nullptr));
    EXPECT_TRUE(list.IsEmpty());
    CNewsViewer emptyAddress(u"", nullptr, u"_en-us", nullptr, Page(kNewsListing, &calls));
    EXPECT_FALSE(emptyAddress.GetNewsList(list, u""));
    EXPECT_EQ(calls, 0);

    // An answer of 500 counts as a failed read. The last seen name is then not offered again
    // either; that happens only after a listing has been read.
    CNewsViewer failing(u"http://127.0.0.1/", nullptr, u"_en-us", nullptr,
                        [](const CString&, CString&) { return 500; });
    EXPECT_FALSE(failing.GetNewsList(list, u"Message_x_en-us.pdf"));
    EXPECT_TRUE(list.IsEmpty());
}

// The name comes from a web page and ends up in a local path. Only what follows the last slash or
// backslash is kept, and quotes, control characters, dollar signs and brackets each turn into an
// underscore, so "$(reboot)" becomes "__reboot_". An encoded %20 stays as it is. A remainder of
// nothing, "." or ".." gives an empty name.
TEST_F(NewsViewerTest, AListedNameOnlyEverNamesAFileInsideTheFolder)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"Message_2026-11-02_en-us.pdf", "Message_2026-11-02_en-us.pdf"},
        {"Message%202026_en-us.pdf", "Message%202026_en-us.pdf"},
        {"Message/../../.bashrc_en-us.pdf", ".bashrc_en-us.pdf"},
        {"Message\\..\\x_en-us.pdf", "x_en-us.pdf"},
        {"Message\"quoted\"\x01_en-us.pdf", "Message_quoted___en-us.pdf"},
        {"Message_$(reboot)_en-us.pdf", "Message___reboot__en-us.pdf"},
        {"Message/..", ""},
        {"Message/.", ""},
        {"Message/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(S(CNewsViewer::SafeFileName(W(c.name))), c.file);
    }
}

// Takes the news command through its whole path: read the listing, fetch the document, count the
// download, open the file and store its name as the last news.
TEST_F(NewsViewerTest, NewsDocumentIsDownloadedIntoThePrivateFolderCountedAndRemembered)
{
    TestWebServer web;
    ASSERT_TRUE(web.Ok());
    // The listing address already has a query, so the document is requested by appending "&file=/"
    // and the name to it. The replies below must use that exact spelling, or the server answers
    // 404.
    const std::string listing = "index.php?dir=News/";
    web.Set("/" + listing, {200, kNewsListing, ""});
    web.Set("/" + listing + "&file=/Message_2026-10-01_en-us.pdf", {200, "%PDF-1.4 news\n", ""});
    web.Set("/increment.php?dir=News/&file=Message_2026-10-01_en-us.pdf", {200, "1", ""});
    m_app.listing = W(web.Base() + listing);
    m_app.counter = W(web.Base() + "increment.php");
    CMainFrame* f = MakeFrame();
    InLoop([&] { f->SendMessage(WM_COMMAND, CMainFrame::ID_VIEW_NEWS, 0); });

    // The list sorts by name: the first unseen one is the oldest.
    EXPECT_EQ(S(m_app.lastNews), "Message_2026-10-01_en-us.pdf");
    EXPECT_EQ(m_app.lastNewsSaves, 1);
    // GetTempDir ends with a separator, so the name is simply appended.
    const std::string kept = S(CProcessStarter::GetTempDir()) + "Message_2026-10-01_en-us.pdf";
    std::ifstream in(kept);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(body, "%PDF-1.4 news\n");
    const std::vector<std::string> requests = web.Requests();
    // Must stop the test on failure, since the third entry is read next. The order is listing,
    // document, counter: the download is counted after it has been fetched.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2], "POST /increment.php?dir=News/&file=Message_2026-10-01_en-us.pdf HTTP/1.1");
    EXPECT_EQ(s_opened, std::vector<std::string>{kept});
    // No program opened it: the user is told.
    EXPECT_NE(VisibleTexts().find("No PDF Reader available!"), std::string::npos);
    EXPECT_FALSE(f->GetProgressCtrl().IsWindowVisible());
    CloseMessageBoxes();

    // Opened: no message. With nothing newer the last one is offered again.
    s_openAnswer = TRUE;
    s_opened.clear();
    // This is the newest name in the listing, so the viewer falls back to offering it again.
    m_app.lastNews = u"Message_2026-12-01 update_en-us.pdf";
    // The stored name has a blank, but the request and the file on disk both use %20.
    web.Set("/" + listing + "&file=/Message_2026-12-01%20update_en-us.pdf", {200, "%PDF-1.4 again\n", ""});
    InLoop([&] { f->SendMessage(WM_COMMAND, CMainFrame::ID_VIEW_NEWS, 0); });
    const std::string again = S(CProcessStarter::GetTempDir()) + "Message_2026-12-01%20update_en-us.pdf";
    EXPECT_EQ(s_opened, std::vector<std::string>{again});
    EXPECT_EQ(VisibleTexts().find("No PDF Reader available!"), std::string::npos);
    std::filesystem::remove(kept);
    std::filesystem::remove(again);
}

// Lets the listing or the document fail in turn. Each time the user must get the message, the
// stored last news must stay, and no file may remain in the folder.
TEST_F(NewsViewerTest, FailedNewsDownloadsLeaveTheLastNewsAlone)
{
    TestWebServer web;
    ASSERT_TRUE(web.Ok());
    const std::string listing = "index.php?dir=News/";
    const std::string big(10 * 1024 * 1024, 'x');
    const struct {
        const char* what;
        TestWebServer::Reply listingReply;
        TestWebServer::Reply fileReply;
    } cases[] = {
        {"listing answers 500", {500, "", ""}, {200, "%PDF", ""}},
        {"listing of 10 MB", {200, big, ""}, {200, "%PDF", ""}},
        {"document answers 500", {200, "Message_2026-11-02_en-us.pdf", ""}, {500, "", ""}},
        {"document redirected to another scheme",
         {200, "Message_2026-11-02_en-us.pdf", ""},
         {302, "", "file:///etc/passwd"}},
    };
    m_app.listing = W(web.Base() + listing);
    // Earlier than the document's 2026-11-02, so the document counts as news and has to be
    // fetched; its failure is what keeps it from being stored.
    m_app.lastNews = u"Message_2026-01-01_en-us.pdf";
    CMainFrame* f = MakeFrame();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        web.Set("/" + listing, c.listingReply);
        web.Set("/" + listing + "&file=/Message_2026-11-02_en-us.pdf", c.fileReply);
        InLoop([&] { f->SendMessage(WM_COMMAND, CMainFrame::ID_VIEW_NEWS, 0); });
        EXPECT_NE(VisibleTexts().find("There are not news available!"), std::string::npos);
        // The counter is not reset between the cases, so 0 covers all the cases run so far.
        EXPECT_EQ(m_app.lastNewsSaves, 0);
        EXPECT_FALSE(std::filesystem::exists(S(CProcessStarter::GetTempDir()) + "Message_2026-11-02_en-us.pdf"));
        CloseMessageBoxes();
    }
}

// Offers one page with packages that differ from a wanted one in a single respect: the running
// version itself, an older one, another language, another platform word and a version with a quote
// in it. What remains is 1.9, 1.10 and "1.11 final". As text 1.10 would sort before 1.9, so the
// expected order follows the numbers.
TEST_F(UpdateViewerTest, UpdateLookUpFindsTheNewestPackageOfThisBuild)
{
    TestWebServer web;
    ASSERT_TRUE(web.Ok());
    const std::string own = "QanvisNG HDx86_" + S(CQanvisApp::GetPackageVersion()) + "_en-us" + S(PackageExtension());
    const std::string ext = S(PackageExtension());
    const std::string page = "<a>" + own + "</a>\n<a>QanvisNG HDx86_1.9_en-us" + ext +
                             "</a>\n<a>QanvisNG HDx86_1.10_en-us" + ext + "</a>\n<a>QanvisNG HDx86_9.0_de-de" + ext +
                             "</a>\n<a>QanvisNG HDx64_9.0_en-us" + ext + "</a>\n<a>QanvisNG HDx86_9\"x_en-us" + ext +
                             "</a>\n<a>QanvisNG HDx86_0.9_en-us" + ext + "</a>\n<a>QanvisNG HDx86_1.11 final_en-us" +
                             ext + "</a>\n";
    // Starts with a slash because it serves as the server's key and as the logged target; the
    // look-up must send this query exactly.
    const std::string listing = "/index.php?dir=&sort=m_time&sort_mode=d";
    web.Set(listing, {200, page, ""});
    CStringArray list;
    ASSERT_TRUE(CQanvisApp::LookForUpdatesAt(W(web.Base()), u"_en-us", list));
    EXPECT_EQ(Names(list),
              (std::vector<std::string>{"QanvisNG HDx86_1.9_en-us" + ext, "QanvisNG HDx86_1.10_en-us" + ext,
                                        "QanvisNG HDx86_1.11 final_en-us" + ext}));
    EXPECT_EQ(web.Requests().back(), "GET " + listing + " HTTP/1.1");

    // Only the running version, a failing server, or no server at all: nothing.
    web.Set(listing, {200, "<a>" + own + "</a>", ""});
    EXPECT_FALSE(CQanvisApp::LookForUpdatesAt(W(web.Base()), u"_en-us", list));
    web.Set(listing, {500, page, ""});
    EXPECT_FALSE(CQanvisApp::LookForUpdatesAt(W(web.Base()), u"_en-us", list));
    // A redirect to another scheme counts as a failure and is not followed.
    web.Set(listing, {302, "", "ftp://127.0.0.1/"});
    EXPECT_FALSE(CQanvisApp::LookForUpdatesAt(W(web.Base()), u"_en-us", list));
    // Comparing the number of requests before and after shows that an empty server address is
    // refused without any traffic.
    const size_t before = web.Requests().size();
    EXPECT_FALSE(CQanvisApp::LookForUpdatesAt(u"", u"_en-us", list));
    EXPECT_EQ(web.Requests().size(), before);
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(UpdateViewerTest, DownloadServerSettingsOverrideTheBuild)
{
    // A build that names no server makes no request at all.
    if (std::string(QANVIS_TEST_DOWNLOAD_SERVER).empty()) EXPECT_EQ(S(CQanvisApp::GetDownloadServer()), "");
    AfxWriteProfileString(u"SETTINGS", CQanvisApp::szDownloadServerEntry, u" http://127.0.0.1:8/qanvis ");
    AfxWriteProfileString(u"SETTINGS", CQanvisApp::szDownloadCounterEntry, u"http://127.0.0.1:8/increment.php");
    EXPECT_EQ(S(CQanvisApp::GetDownloadServer()), "http://127.0.0.1:8/qanvis/");
    EXPECT_EQ(S(CQanvisApp::GetNewsListingAddress()), "http://127.0.0.1:8/qanvis/index.php?dir=News/");
    EXPECT_EQ(S(CQanvisApp::GetDownloadCounter()), "http://127.0.0.1:8/increment.php");
    // An empty value switches the requests off.
    AfxWriteProfileString(u"SETTINGS", CQanvisApp::szDownloadServerEntry, u"");
    EXPECT_EQ(S(CQanvisApp::GetDownloadServer()), "");
    EXPECT_EQ(S(CQanvisApp::GetNewsListingAddress()), "");
}

// Follows the update command from the look-up to the Installer's command line, which is compared
// in full, down to the two blanks after /uninstall.
TEST_F(UpdateViewerTest, SoftwareUpdateHandsTheNewestPackageToTheInstaller)
{
    CMainFrame* f = MakeFrame();
    // Nothing newer: nothing starts.
    InLoop([&] { f->SendMessage(WM_COMMAND, CMainFrame::ID_SOFTWARE_UPDATE, 0); });
    EXPECT_TRUE(s_started.empty());

    // The higher version stands first on purpose: taking the last entry would pick 1.9, and so
    // would a comparison as text, where 9 sorts after 1.
    m_app.lookUp = [](CStringArray& list) {
        list.Add(u"QanvisNG HDx86_1.10 final_en-us.deb");
        list.Add(u"QanvisNG HDx86_1.9_en-us.deb");
        return TRUE;
    };
    InLoop([&] { f->SendMessage(WM_COMMAND, CMainFrame::ID_SOFTWARE_UPDATE, 0); });
    ASSERT_EQ(s_started.size(), 1u);
    EXPECT_EQ(s_started[0].first, S(CProcessStarter::GetAppDir()) + "qanvisng-installer");
    EXPECT_EQ(s_started[0].second,
              " /download \"QanvisNG HDx86_1.10 final_en-us.deb\" /createrestorepoint /uninstall  /increment "
              "\"QanvisNG HDx86_1.10 final_en-us.deb\" /commitrestorepoint /install ");
    // The program's download server goes to the Installer before the option words, so that it
    // fetches from where the package was found; one with a blank or a quote is not handed over.
    for (const auto& [server, head] : std::vector<std::pair<const char16_t*, std::string>>{
             {u"https://127.0.0.1:8/qanvis/", "--update-server=https://127.0.0.1:8/qanvis/ /download "},
             {u"http://127.0.0.1:8/a b/", " /download "},
             {u"http://127.0.0.1:8/a\"b/", " /download "}}) {
        s_started.clear();
        m_app.server = server;
        InLoop([&] { f->SendMessage(WM_COMMAND, CMainFrame::ID_SOFTWARE_UPDATE, 0); });
        ASSERT_EQ(s_started.size(), 1u);
        // Searching backwards from position 0 can only match at the very start, so 0 means that
        // the line begins with head.
        EXPECT_EQ(s_started[0].second.rfind(head, 0), 0u) << s_started[0].second;
    }
    // Back to no server, so that the next step depends on the package name alone.
    m_app.server.Empty();
    // What reaches the command line never breaks out of its quotes.
    s_started.clear();
    // The quote inside the name would end the quoted argument early and turn /evil into an option.
    // Such a name is not cleaned up; the Installer is not started at all.
    m_app.lookUp = [](CStringArray& list) {
        list.Add(u"QanvisNG HDx86_9\" /evil \"_en-us.deb");
        return TRUE;
    };
    InLoop([&] { f->SendMessage(WM_COMMAND, CMainFrame::ID_SOFTWARE_UPDATE, 0); });
    EXPECT_TRUE(s_started.empty());
}

// The display name drops the platform word, the language suffix and the extension, giving
// "QanvisNG HD_1.10". In the alert the underscore is shown as a blank.
TEST_F(UpdateViewerTest, UpdateAlertNamesThePackageAndItsClickStartsTheUpdate)
{
    EXPECT_EQ(S(CMainFrame::UpdateDisplayName(u"QanvisNG HDx86_1.10_en-us.deb", u"_en-us", u"x86")),
              "QanvisNG HD_1.10");
    CMainFrame* f = MakeFrame();
    // The alert gets its name as an argument; the look-up is set for the command behind the click,
    // which searches again before it starts anything.
    m_app.lookUp = [](CStringArray& list) {
        list.Add(u"QanvisNG HDx86_1.10_en-us.deb");
        return TRUE;
    };
    // The popup is checked inside the step, while the loop is running and the window is known to
    // be open.
    InLoop([&] {
        f->ShowUpdateAlert(u"QanvisNG HDx86_1.10_en-us.deb");
        EXPECT_EQ(f->GetUpdateAlertCount(), 1);
        EXPECT_NE(CBGPopupWindow::GetActivePopupWindow(), nullptr);
        const std::string texts = VisibleTexts();
        EXPECT_NE(texts.find("Update available!"), std::string::npos) << texts;
        EXPECT_NE(texts.find("Click inside this message and  \"QanvisNG HD 1.10\" will be installed."),
                  std::string::npos)
            << texts;
        // The alert's link is command 463.
        CBGPopupWindow::GetActivePopupWindow()->OnClickLinkButton(CMainFrame::ID_SOFTWARE_UPDATE);
    });
    ASSERT_EQ(s_started.size(), 1u);
    // The Installer must get the full package name, not the shortened one shown in the alert.
    EXPECT_NE(s_started[0].second.find("\"QanvisNG HDx86_1.10_en-us.deb\""), std::string::npos);
}
