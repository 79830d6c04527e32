#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "CBGHtmlView.h"
#include "FenestroModule.h"
#include "FrameWnd.h"
#include "GuiTestEnv.h"
#include "KitBars.h"
#include "UiThread.h"
#include "WebEngineWait.h"

#ifdef QANVIS_HAS_WEBENGINE
#include <QWebEngineView>
#endif

namespace {

// A click into the page as a user makes it (the pointer comes first), then a wait for what it starts.
template <typename F> bool HtmlViewClickUntil(QWidget* page, QPoint at, F done)
{
    QTest::mouseMove(page, at);
    QTest::mouseClick(page, Qt::LeftButton, {}, at);
    return WebEnginePumpUntil(done);
}

#ifdef QANVIS_HAS_WEBENGINE
// Input reaches a page only once the engine shows it laid out: wait until the page's colour is
// at the point a test is about to click.
bool HtmlViewPaintedAt(QWidget* browser, QPoint at, QRgb colour)
{
    return browser && WebEnginePumpUntil([&] {
               const QImage img = browser->grab().toImage();
               return img.rect().contains(at) && (img.pixel(at) & 0xFFFFFFu) == (colour & 0xFFFFFFu);
           });
}

void HtmlViewRunScript(QWidget* browser, const QString& js)
{
    static_cast<QWebEngineView*>(browser)->page()->runJavaScript(js);
}

// A request of the page itself: the page's title tells whether it got out ("heard <n>") or was
// held back ("refused <n>").
QString HtmlViewRequestProbe(const char* path, int n)
{
    return QStringLiteral(
               "fetch('%1').then(function () { document.title = 'heard %2'; },"
               " function () { document.title = 'refused %2'; });")
        .arg(QString::fromLatin1(path))
        .arg(n);
}
#endif

// Before the application exists: the engine runs without GPU in the tests. Nothing here says a
// word about its sandbox: the views must start the engine as the program runs (as root in CI).
const bool kHtmlViewTestEngineFlags = [] {
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-dev-shm-usage", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// A small HTTP server on 127.0.0.1: "/" a page, "/secret" behind basic authentication
// ("root"/"geheim"), "/missing" a 404, and any page a test sets; every request is recorded.
class TestServer {
public:
    struct Request {
        QByteArray method, path, authorization, body;
        QList<QByteArray> headerLines;
        bool Has(const QByteArray& line) const { return headerLines.contains(line); }
    };
    std::vector<Request> requests;
    QHash<QByteArray, QByteArray> pages;      // path -> HTML
    QHash<QByteArray, QByteArray> redirects;  // path -> the address a 302 sends to
    QSet<QByteArray> held;                    // paths answered only once released

    TestServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { OnData(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    ~TestServer() { m_server.close(); }
    CString Url(const char* path) const
    {
        return CString(reinterpret_cast<const char16_t*>(
            QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QString::fromLatin1(path)).utf16()));
    }
    int CountPath(const char* path) const
    {
        int n = 0;
        for (const auto& r : requests) n += r.path == path;
        return n;
    }
    // Sends the answers held back for the path; the path is answered at once from now on.
    void Release(const char* path)
    {
        held.remove(path);
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (it->path == path) {
                if (it->socket) Answer(it->socket, it->reply);
                it = m_waiting.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Requests whose path begins with the prefix.
    std::vector<Request> Matching(const char* prefix) const
    {
        std::vector<Request> out;
        for (const auto& r : requests)
            if (r.path.startsWith(prefix)) out.push_back(r);
        return out;
    }

private:
    void OnData(QTcpSocket* s)
    {
        QByteArray& buf = m_buffers[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        Request req;
        req.method = lines.value(0).split(' ').value(0);
        req.path = lines.value(0).split(' ').value(1);
        int length = 0;
        for (const QByteArray& raw : lines.mid(1)) {
            const QByteArray l = raw.trimmed();
            req.headerLines.push_back(l);
            if (l.toLower().startsWith("authorization:")) req.authorization = l.mid(14).trimmed();
            if (l.toLower().startsWith("content-length:")) length = l.mid(15).trimmed().toInt();
        }
        if (buf.size() < end + 4 + length) return;  // the body is still coming
        req.body = buf.mid(end + 4, length);
        requests.push_back(req);
        m_buffers.remove(s);
        QByteArray status = "200 OK", extra, body;
        if (redirects.contains(req.path)) {
            status = "302 Found";
            extra = "Location: " + redirects.value(req.path) + "\r\n";
        } else if (pages.contains(req.path)) {
            body = pages.value(req.path);
        } else if (req.path == "/secret") {
            if (req.authorization == "Basic " + QByteArray("root:geheim").toBase64()) {
                body = "<html><head><title>inside</title></head><body>inside</body></html>";
            } else {
                status = "401 Unauthorized";
                extra = "WWW-Authenticate: Basic realm=\"box\"\r\n";
                body = "<html><head><title>refused</title></head><body>refused</body></html>";
            }
        } else if (req.path == "/favicon.ico" || req.path == "/missing") {
            status = "404 Not Found";
            body = "<html><head><title>missing</title></head><body>missing</body></html>";
        } else {
            body =
                "<html><head><title>Receiver</title></head>"
                "<body style='margin:0;background:#1e5aa8;color:white;font:20px sans-serif'>"
                "<div style='padding:16px'>Receiver web interface</div>"
                "<div style='margin:16px;width:120px;height:60px;background:#f0b400'></div></body></html>";
        }
        const QByteArray reply = "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\nConnection: close\r\n" + extra +
                                 "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        if (held.contains(req.path)) m_waiting.push_back({req.path, s, reply});
        else Answer(s, reply);
    }
    static void Answer(QTcpSocket* s, const QByteArray& reply)
    {
        s->write(reply);
        s->disconnectFromHost();
    }
    struct Waiting {
        QByteArray path;
        QPointer<QTcpSocket> socket;
        QByteArray reply;
    };
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    std::vector<Waiting> m_waiting;
};

// A view (the first, or the second over the kit's control) as its events see it: every ended
// load, the last title, the status texts, the new windows.
template <class Base> class Recorder : public Base {
public:
    int completes = 0;
    CString lastTitle;
    DWORD lastError = 0;
    std::vector<CString> statusTexts;
    BOOL refuseNewWindow = FALSE;
    int newWindows = 0;
    void OnNavigateComplete2(LPCTSTR url) override
    {
        ++completes;
        Base::OnNavigateComplete2(url);
    }
    void OnNavigateError(LPCTSTR url, LPCTSTR frame, DWORD e, BOOL* cancel) override
    {
        ++completes;
        lastError = e;
        Base::OnNavigateError(url, frame, e, cancel);
    }
    void OnTitleChange(LPCTSTR t) override
    {
        lastTitle = t;
        Base::OnTitleChange(t);
    }
    void OnStatusTextChange(LPCTSTR t) override
    {
        statusTexts.emplace_back(t);
        Base::OnStatusTextChange(t);
    }
    void OnNewWindow2(BOOL* cancel) override
    {
        ++newWindows;
        *cancel = refuseNewWindow;
    }
    int CountStatus(const CString& text) const
    {
        int n = 0;
        for (const CString& t : statusTexts) n += t == text;
        return n;
    }
    // The engine's view that shows the page.
    QWidget* Browser()
    {
        if constexpr (std::is_base_of_v<CBGHtmlView2, Base>) return this->GetEdgeCtrl().GetBrowserWidget();
        else return this->GetBrowserWidget();
    }
};
using TestView = Recorder<CBGHtmlView>;

struct Host {
    CWnd wnd;
    Host()
    {
        EXPECT_TRUE(
            wnd.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 260), nullptr, 0));
    }
    ~Host() { wnd.DestroyWindow(); }
};

TEST(HtmlViewPolicy, CertificateProblemsOnlyForTheTarget)
{
    Host host;
    auto* view = new TestView;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host.wnd, 1));
    view->Navigate2(u"https://127.0.0.2/");  // the receiver: a loopback address where nothing listens
    view->Stop();
    EXPECT_EQ(view->GetTargetOrigin(), CString(u"https://127.0.0.2:443"));
    const struct {
        BOOL allow;
        const char16_t* url;
        DWORD problem;
        HRESULT expected;
    } cases[] = {
        {FALSE, u"https://127.0.0.2/", ERROR_INTERNET_SEC_CERT_CN_INVALID, E_FAIL},
        {TRUE, u"https://127.0.0.2/", ERROR_INTERNET_SEC_CERT_CN_INVALID, S_OK},
        {TRUE, u"https://127.0.0.2:443/x", ERROR_INTERNET_INVALID_CA, S_OK},
        {TRUE, u"https://127.0.0.2/", ERROR_INTERNET_SEC_CERT_DATE_INVALID, E_FAIL},  // expired
        {TRUE, u"https://127.0.0.2/", ERROR_INTERNET_SEC_CERT_REVOKED, E_FAIL},
        {TRUE, u"https://127.0.0.2:8443/", ERROR_INTERNET_INVALID_CA, E_FAIL},  // other port
        {TRUE, u"https://127.0.0.3/", ERROR_INTERNET_INVALID_CA, E_FAIL},       // other host
        {TRUE, u"http://127.0.0.2:443/", ERROR_INTERNET_INVALID_CA, E_FAIL},    // other scheme
    };
    for (const auto& c : cases) {
        view->AllowUnknownCertificate(c.allow);
        EXPECT_EQ(view->OnSecurityProblem(c.url, c.problem), c.expected)
            << QString::fromUtf16(c.url).toStdString() << " " << c.problem;
    }
    // Credentials: only the target, cut to the 259 characters the engine's blocks hold.
    view->SetUser(u"root");
    view->SetUser(nullptr);
    EXPECT_EQ(view->GetUser(), CString(u"root"));
    view->SetPWD(CString(u'x', 300));
    CString user, pwd;
    EXPECT_EQ(view->Authenticate(u"https://127.0.0.2/cgi", user, pwd), S_OK);
    EXPECT_EQ(user, CString(u"root"));
    EXPECT_EQ(pwd.GetLength(), 259);
    EXPECT_EQ(view->Authenticate(u"https://evil.example/", user, pwd), E_FAIL);
    view->DestroyWindow();  // deletes the view
}

class Notify : public CWnd {
public:
    LRESULT answer = 0;
    LPARAM lastLParam = 0;
    int calls = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnHtmlNotify(WPARAM, LPARAM l)
    {
        ++calls;
        lastLParam = l;
        return answer;
    }
};
BEGIN_MESSAGE_MAP(Notify, CWnd)
ON_REGISTERED_MESSAGE(WM_HTMLVIEW_NOTIFY, OnHtmlNotify)
END_MESSAGE_MAP()

TEST(HtmlViewPolicy, ContextMenuAsksTheNotifyWindow)
{
    Host host;
    auto* view = new TestView;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host.wnd, 1));
    POINT pt{100, 200};
    EXPECT_EQ(view->OnShowContextMenu(0, &pt), S_FALSE) << "no notify window: the engine's menu";
    Notify notify;
    ASSERT_TRUE(notify.CreateEx(0, nullptr, u"n", 0, CRect(0, 0, 10, 10), nullptr, 0));
    view->SetNotifyWindow(notify.GetSafeHwnd());
    EXPECT_EQ(view->OnShowContextMenu(0, &pt), S_FALSE);
    EXPECT_EQ(LOWORD(notify.lastLParam), 100);
    EXPECT_EQ(HIWORD(notify.lastLParam), 200);
    notify.answer = 1;
    EXPECT_EQ(view->OnShowContextMenu(0, &pt), S_OK);
    EXPECT_EQ(notify.calls, 2);
    view->DestroyWindow();
    notify.DestroyWindow();
}

// A dialog binds a web control to its placeholder control: the control takes its place, size, id
// and slot in the layout, and brings its view, which opens the home address.
TEST(HtmlCtrlBinding, TheControlTakesThePlaceOfTheDialogsItem)
{
    const struct {
        const char* what;
        bool formControl;  // a widget of the form (window made by the dialog) or a window of its own
    } cases[] = {{"form control", true}, {"window", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CWnd dialog;
        ASSERT_TRUE(dialog.CreateEx(0, nullptr, u"dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 460, 340),
                                    nullptr, 0));
        CWnd placeholderWnd;
        if (c.formControl) {
            auto* box = new QWidget(dialog.GetWidget());
            box->setGeometry(0, 0, 460, 340);
            auto* layout = new QVBoxLayout(box);
            auto* item = new QLabel(QStringLiteral("web"), box);
            item->setProperty("controlId", 1262);
            layout->addWidget(item);
            box->show();
            ASSERT_EQ(dialog.AttachFormControls(), 1);
        } else {
            ASSERT_TRUE(placeholderWnd.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(7, 48, 438, 325),
                                                &dialog, 1262));
        }
        CWnd* placeholder = dialog.GetDlgItem(1262);
        ASSERT_NE(placeholder, nullptr);
        AfxPumpMessages(10);
        const QRect where = placeholder->GetWidget()->geometry();
        QWidget* slotParent = placeholder->GetWidget()->parentWidget();

        CBGHtmlCtrl ctrl;
        CDataExchange dx(&dialog, FALSE);
        DDX_Control(&dx, 1262, ctrl);
        ASSERT_NE(ctrl.GetSafeHwnd(), nullptr);
        EXPECT_EQ(dialog.GetDlgItem(1262), &ctrl);
        EXPECT_EQ(ctrl.GetWidget()->geometry(), where);
        EXPECT_EQ(ctrl.GetWidget()->parentWidget(), slotParent);
        if (c.formControl) {
            EXPECT_GE(slotParent->layout()->indexOf(ctrl.GetWidget()), 0);
        }
        ASSERT_NE(ctrl.GetHtmlView(), nullptr);
        EXPECT_EQ(ctrl.GetHtmlView()->GetRequestedURL(), CString(u"about:blank"));
        EXPECT_TRUE(ctrl.GetHtmlView()->GetSilent());
        CRect rc;
        ctrl.GetHtmlView()->GetClientRect(&rc);
        EXPECT_EQ(rc.Width(), where.width());
        EXPECT_EQ(rc.Height(), where.height());
        DDX_Control(&dx, 1262, ctrl);  // bound once
        EXPECT_EQ(dialog.GetDlgItem(1262), &ctrl);
        ctrl.DestroyWindow();
        dialog.DestroyWindow();
    }
}

// The second view as its events see it: every navigation start, every busy notice.
class HtmlView2Probe : public CBGHtmlView2 {
public:
    CString home = CString(u"about:blank");
    std::vector<CString> starts;
    std::vector<BOOL> busy;
    DWORD lastError = 0;
    int errors = 0;
    CString GetHomeURI() override { return home; }
    void SetBusy(BOOL bBusy) override { busy.push_back(bBusy); }
    void OnBeforeNavigate2(LPCTSTR url, DWORD f, LPCTSTR t, CByteArray& p, LPCTSTR h, BOOL* c) override
    {
        starts.emplace_back(url);
        CBGHtmlView2::OnBeforeNavigate2(url, f, t, p, h, c);
    }
    void OnNavigateError(LPCTSTR url, LPCTSTR frame, DWORD e, BOOL* cancel) override
    {
        ++errors;
        lastError = e;
        CBGHtmlView2::OnNavigateError(url, frame, e, cancel);
    }
};

// The second view navigates home in its initial update while m_bGoAddress is set (busy first);
// hosted by its control it then opens the shared start address as well.
TEST(HtmlViewSecond, HomeInTheInitialUpdateFollowsGoAddress)
{
    const struct {
        int goAddress;
        std::vector<const char16_t*> starts;
    } cases[] = {{1, {u"about:home", u"about:blank"}}, {0, {u"about:blank"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goAddress);
        CBGHtmlView2::m_bGoAddress = c.goAddress;
        Host host;
        // The home address stands for a derived view's own; the probe sets it before the update.
        class Ctrl : public CBGHtmlCtrl2 {
        protected:
            CBGHtmlView* CreateView() override
            {
                auto* v = new HtmlView2Probe;
                v->home = CString(u"about:home");
                return v;
            }
        } ctrl;
        ASSERT_TRUE(ctrl.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &host.wnd, 1));
        auto* view = static_cast<HtmlView2Probe*>(ctrl.GetHtmlView());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->IsEdgeMode(), CBGHtmlView::IsWebEngineAvailable());
        ASSERT_EQ(view->starts.size(), c.starts.size());
        for (size_t i = 0; i < c.starts.size(); ++i) EXPECT_EQ(view->starts[i], CString(c.starts[i]));
        ASSERT_FALSE(view->busy.empty());
        EXPECT_TRUE(view->busy.front());
        EXPECT_EQ(view->GetWindowText(), CString(u"about:blank")) << "no title yet: the document shows the address";
        ctrl.DestroyWindow();
    }
    CBGHtmlView2::m_bGoAddress = 1;
}

#ifdef QANVIS_HAS_WEBENGINE
class HtmlViewEngine : public ::testing::Test {
protected:
    Host host;
    TestView* view = nullptr;
    void SetUp() override
    {
        view = new TestView;
        ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host.wnd, 1));
    }
    void TearDown() override
    {
        if (view) view->DestroyWindow();
    }
    bool LoadAndWait(const CString& url)
    {
        const int before = view->completes;
        view->Navigate2(url);
        return WebEnginePumpUntil([&] { return view->completes > before; });
    }
    void RunScript(const QString& js)
    {
        static_cast<QWebEngineView*>(view->GetBrowserWidget())->page()->runJavaScript(js);
    }
};

TEST_F(HtmlViewEngine, PageLoadsAndShows)
{
    TestServer server;
    ASSERT_TRUE(LoadAndWait(server.Url("/")));
    EXPECT_EQ(view->GetLocationURL(), server.Url("/"));
    EXPECT_TRUE(WebEnginePumpUntil([&] { return view->GetLocationName() == CString(u"Receiver"); }));
    // The engine paints asynchronously: wait for the page's colour at the centre of the yellow box.
    QImage img;
    const bool painted = WebEnginePumpUntil([&] {
        img = view->GetBrowserWidget()->grab().toImage();
        return !img.isNull() && (img.pixel(60, 100) & 0xFFFFFF) == 0xF0B400u;
    });
    SaveScreenshot(view->GetWidget(), "htmlview");
    EXPECT_TRUE(painted);
}

TEST_F(HtmlViewEngine, CredentialsOnlyForTheConfiguredTarget)
{
    TestServer target, other;
    view->SetUser(u"root");
    view->SetPWD(u"geheim");
    ASSERT_TRUE(LoadAndWait(target.Url("/secret")));
    EXPECT_TRUE(WebEnginePumpUntil([&] { return view->lastTitle == CString(u"inside"); }));
    bool answered = false;
    for (const auto& r : target.requests) answered |= r.path == "/secret" && !r.authorization.isEmpty();
    EXPECT_TRUE(answered) << "the target gets the credentials";

    // A page of the target sends the browser elsewhere: that site asks, and gets nothing.
    const int before = view->completes;
    RunScript(QStringLiteral("location.href='%1';").arg(QString::fromUtf16(other.Url("/secret").GetString())));
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->completes > before && other.CountPath("/secret") > 0; }));
    AfxPumpMessages(200);
    for (const auto& r : other.requests) EXPECT_TRUE(r.authorization.isEmpty()) << "credentials went to another port";
}

// A click, a key and the page's own scripts into a locked view, the first or the second over the
// kit's control: the server hears of none of them, while what the program asks loads whole (the
// page opened just before the lock, and one opened while locked), and once that load is over the
// page's own requests are held back again. The page counts what it saw, so the first key after
// the unlock tells whether anything got in before.
template <class View> void HtmlViewLockRound(const char* what)
{
    SCOPED_TRACE(what);
    TestServer server;
    server.pages["/lock"] =
        "<html><head><title>lock</title><script>var clicks = 0, keys = 0;"
        "document.addEventListener('keydown', function () { fetch('/key?clicks=' + clicks + '&keys=' + (++keys)); });"
        "</script></head><body style='margin:0'>"
        "<button style='position:absolute;left:0;top:0;width:200px;height:120px;background:#f0b400;border:0'"
        " onclick=\"fetch('/click?keys=' + keys + '&clicks=' + (++clicks))\">Zap</button>"
        "<img src='/logo.png' style='position:absolute;left:0;top:150px'></body></html>";
    server.pages["/program"] = "<html><head><title>program</title></head><body><img src='/program.png'></body></html>";
    Host host;
    auto* view = new View;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host.wnd, 1));
    if constexpr (std::is_base_of_v<CBGHtmlView2, View>) {
        ASSERT_TRUE(view->IsEdgeMode());
    }
    auto titled = [&](const char16_t* title) { return view->lastTitle == CString(title); };

    int loads = view->completes;
    view->Navigate2(server.Url("/lock"));
    view->LockNavigating(TRUE);  // as a panel locks right after it navigates
    ASSERT_FALSE(view->statusTexts.empty());
    const CString lockText = view->statusTexts.back();
    EXPECT_FALSE(lockText.IsEmpty()) << "the status text says the view is locked";
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->completes > loads && titled(u"lock"); }));
    EXPECT_EQ(server.CountPath("/logo.png"), 1) << "the program's load brings its images";

    QWidget* page = view->Browser()->focusProxy();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(HtmlViewPaintedAt(view->Browser(), QPoint(30, 100), 0xF0B400u)) << "the button is never shown";
    page->setFocus();
    HtmlViewRunScript(view->Browser(), QStringLiteral("window.focus();"));
    // Unlocked, a click reaches the page.
    view->LockNavigating(FALSE);
    ASSERT_TRUE(HtmlViewClickUntil(page, QPoint(30, 100), [&] { return !server.Matching("/click").empty(); }));
    EXPECT_EQ(server.Matching("/click").front().path.toStdString(), "/click?keys=0&clicks=1");

    view->LockNavigating(TRUE);
    const int said = view->CountStatus(lockText);
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(30, 100));
    QTest::keyClick(page, Qt::Key_A);
    EXPECT_GE(view->CountStatus(lockText), said + 2) << "each refused input shows the lock";
    HtmlViewRunScript(view->Browser(), QStringLiteral("new Image().src = '/pixel.png'; location.href = '/away';") +
                                           HtmlViewRequestProbe("/script", 1));
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->lastTitle.Right(2) == CString(u" 1"); }));
    EXPECT_EQ(ToUtf8(view->lastTitle), "refused 1");
    for (const char* path : {"/script", "/pixel.png", "/away"})
        EXPECT_EQ(server.CountPath(path), 0) << path << ": a script of the locked page reached the server";

    // The page handles input in order: the first key after the unlock tells what it saw before.
    view->LockNavigating(FALSE);
    EXPECT_EQ(view->statusTexts.back(), CString()) << "the lock's text goes with it";
    QTest::keyClick(page, Qt::Key_B);
    ASSERT_TRUE(WebEnginePumpUntil([&] { return !server.Matching("/key").empty(); }));
    EXPECT_EQ(server.Matching("/key").front().path.toStdString(), "/key?clicks=1&keys=1")
        << "the page saw the locked click or key";
    EXPECT_EQ(server.Matching("/click").size(), 1u);

    // Locked again, the program opens another page: it loads with its images, and then its own
    // requests are held back.
    view->LockNavigating(TRUE);
    loads = view->completes;
    view->Navigate2(server.Url("/program"));
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->completes > loads && titled(u"program"); }))
        << "requests for /program: " << server.CountPath("/program");
    EXPECT_EQ(view->GetLocationURL(), server.Url("/program"));
    EXPECT_EQ(server.CountPath("/program.png"), 1);
    HtmlViewRunScript(view->Browser(), HtmlViewRequestProbe("/late", 2));
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->lastTitle.Right(2) == CString(u" 2"); }));
    EXPECT_EQ(ToUtf8(view->lastTitle), "refused 2");
    EXPECT_EQ(server.CountPath("/late"), 0);
    EXPECT_EQ(server.CountPath("/away"), 0);
    view->DestroyWindow();
}

TEST(HtmlViewLock, HoldsBackClicksKeysAndThePagesOwnRequestsAndLoadsWhatTheProgramAsks)
{
    HtmlViewLockRound<TestView>("the first view");
    HtmlViewLockRound<Recorder<CBGHtmlView2>>("the second view over the kit's control");
}

// A page that replaces itself (a meta refresh, location.replace) in a view of either mode. Locked,
// the view keeps the page it shows (its address, title and script state), the server hears nothing
// and no error is reported; unlocked, the view follows. A load of the program that the server
// redirects still follows while locked.
template <class View> void HtmlViewSelfReplaceRound(const char* what)
{
    SCOPED_TRACE(what);
    TestServer server;
    const QByteArray noIcon = "<link rel='icon' href='data:,'>";
    server.pages["/refresh"] = "<html><head><title>refresh</title>" + noIcon +
                               "<meta http-equiv='refresh' content='0; url=/moved'>"
                               "<script>var mark = 'kept';</script></head><body>refresh</body></html>";
    server.pages["/replace"] = "<html><head><title>replace</title>" + noIcon +
                               "<script>var mark = 'kept';"
                               "location.replace('/moved');</script></head><body>replace</body></html>";
    server.pages["/moved"] = "<html><head><title>moved</title>" + noIcon + "</head><body>moved</body></html>";
    server.redirects["/old"] = "/new";
    server.pages["/new"] = "<html><head><title>new</title></head><body>new</body></html>";
    Host host;
    auto* view = new View;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host.wnd, 1));
    if constexpr (std::is_base_of_v<CBGHtmlView2, View>) {
        ASSERT_TRUE(view->IsEdgeMode());
    }
    auto titled = [&](const char* title) { return ToUtf8(view->lastTitle) == title; };

    for (const char* path : {"/refresh", "/replace"}) {
        SCOPED_TRACE(path);
        const int loads = view->completes, moved = server.CountPath("/moved");
        view->lastError = 0;
        view->Navigate2(server.Url(path));
        view->LockNavigating(TRUE);  // as a panel locks right after it navigates
        ASSERT_FALSE(view->statusTexts.empty());
        const CString lockText = view->statusTexts.back();
        const int said = view->CountStatus(lockText);
        // The page's attempt is refused (the lock shows again: the pages ask for no icon, so
        // nothing else is held back) and the program's load ends with its page shown.
        ASSERT_TRUE(WebEnginePumpUntil([&] {
            return view->CountStatus(lockText) > said && view->completes > loads &&
                   view->GetLocationURL() == server.Url(path);
        })) << "requests for /moved: "
            << server.CountPath("/moved");
        HtmlViewRunScript(view->Browser(), QStringLiteral("document.title = 'still ' + mark;"));
        ASSERT_TRUE(WebEnginePumpUntil([&] { return view->lastTitle.Left(6) == CString(u"still "); }))
            << "title " << ToUtf8(view->lastTitle);
        EXPECT_EQ(ToUtf8(view->lastTitle), "still kept") << "the page itself is still shown";
        EXPECT_EQ(view->GetLocationURL(), server.Url(path));
        EXPECT_EQ(view->lastError, 0u) << "no error for the held-back navigation";
        EXPECT_EQ(server.CountPath("/moved"), moved);
        if constexpr (std::is_base_of_v<CBGHtmlView2, View>) {
            EXPECT_EQ(ToUtf8(view->GetWindowText()), "still kept");
        }

        // Unlocked, the same page goes where it sends the view.
        view->LockNavigating(FALSE);
        view->Navigate2(server.Url(path));
        ASSERT_TRUE(WebEnginePumpUntil([&] {
            return titled("moved") && view->GetLocationURL() == server.Url("/moved");
        })) << "title "
            << ToUtf8(view->lastTitle);
        EXPECT_EQ(server.CountPath("/moved"), moved + 1);
    }

    // The program's load follows the server's redirect while locked.
    view->LockNavigating(TRUE);
    const int loads = view->completes;
    view->Navigate2(server.Url("/old"));
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->completes > loads && titled("new"); }))
        << "title " << ToUtf8(view->lastTitle);
    // (The second view tells the address its navigation started with.)
    EXPECT_EQ(view->GetLocationURL(), server.Url(std::is_base_of_v<CBGHtmlView2, View> ? "/old" : "/new"));
    EXPECT_EQ(server.CountPath("/new"), 1);
    view->DestroyWindow();
}

TEST(HtmlViewLock, APageThatReplacesItselfStaysWhileLockedAndTheProgramsRedirectsFollow)
{
    HtmlViewSelfReplaceRound<TestView>("the first view");
    HtmlViewSelfReplaceRound<Recorder<CBGHtmlView2>>("the second view over the kit's control");
}

// A panel navigates and locks while the page it shows is still loading (its image never comes).
// The program's load is its own all the same: its page comes with its images and the server's
// redirect, its end is reported once (the page left behind reports none), and afterwards the
// page's own requests are held back again.
template <class View> void HtmlViewLoadingPageRound(const char* what)
{
    SCOPED_TRACE(what);
    TestServer server;
    server.pages["/slow"] = "<html><head><title>slow</title></head><body><img src='/slow.png'></body></html>";
    server.pages["/program"] = "<html><head><title>program</title></head><body><img src='/program.png'></body></html>";
    server.redirects["/old"] = "/new";
    server.pages["/new"] = "<html><head><title>new</title></head><body><img src='/new.png'></body></html>";
    server.held.insert("/slow.png");
    Host host;
    auto* view = new View;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host.wnd, 1));
    if constexpr (std::is_base_of_v<CBGHtmlView2, View>) {
        ASSERT_TRUE(view->IsEdgeMode());
    }
    const struct {
        const char* path;   // what the program opens
        const char* shows;  // the page it ends on
        const char* image;  // that page's image
    } rounds[] = {{"/program", "/program", "/program.png"}, {"/old", "/new", "/new.png"}};
    int n = 0;
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.path);
        view->LockNavigating(FALSE);
        const int slow = server.CountPath("/slow.png");
        view->Navigate2(server.Url("/slow"));
        ASSERT_TRUE(WebEnginePumpUntil(
            [&] { return ToUtf8(view->lastTitle) == "slow" && server.CountPath("/slow.png") > slow; }));

        const int loads = view->completes;
        view->Navigate2(server.Url(r.path));
        view->LockNavigating(TRUE);  // as a panel locks right after it navigates
        ASSERT_TRUE(WebEnginePumpUntil([&] {
            return view->completes > loads && ToUtf8(view->lastTitle) == r.shows + 1;
        })) << "title "
            << ToUtf8(view->lastTitle);
        ASSERT_TRUE(WebEnginePumpUntil([&] { return server.CountPath(r.image) == 1; }))
            << "the program's load brings its images";
        EXPECT_EQ(view->completes, loads + 1);
        EXPECT_EQ(view->lastError, 0u);
        const CString mark = CString(u" ") + CString(std::to_string(++n).c_str());
        HtmlViewRunScript(view->Browser(), HtmlViewRequestProbe("/after", n));
        ASSERT_TRUE(WebEnginePumpUntil([&] { return view->lastTitle.Right(mark.GetLength()) == mark; }));
        EXPECT_EQ(ToUtf8(view->lastTitle), "refused" + ToUtf8(mark));
        EXPECT_EQ(server.CountPath("/after"), 0);
    }
    view->DestroyWindow();
}

TEST(HtmlViewLock, TheProgramsLoadStaysItsOwnWhenThePageShownIsStillLoading)
{
    HtmlViewLoadingPageRound<TestView>("the first view");
    HtmlViewLoadingPageRound<Recorder<CBGHtmlView2>>("the second view over the kit's control");
}

// The program's steps in a locked view: each loads what it asks (with nowhere to go, or a place
// inside the page, nothing loads), and after it the page's own requests are held back again.
TEST_F(HtmlViewEngine, TheProgramsStepsLoadWhileLockedAndOpenNoWayForThePage)
{
    TestServer server;
    ASSERT_TRUE(LoadAndWait(server.Url("/one")));
    view->LockNavigating(TRUE);
    const struct {
        const char* what;
        std::function<void()> step;
        const char* loads;  // the page the step loads; nullptr: none
        bool fetched;       // the server hears of it (a step in the history may come from the cache)
        const char* shows;  // the address shown afterwards, when nothing loads
    } steps[] = {
        {"back with nowhere to go", [&] { view->GoBack(); }, nullptr, false, "/one"},
        {"an address", [&] { view->Navigate2(server.Url("/two")); }, "/two", true, nullptr},
        {"reload", [&] { view->Refresh(); }, "/two", true, nullptr},
        {"back", [&] { view->GoBack(); }, "/one", false, nullptr},
        {"forward", [&] { view->GoForward(); }, "/two", false, nullptr},
        {"forward with nowhere to go", [&] { view->GoForward(); }, nullptr, false, "/two"},
        {"a place inside the page", [&] { view->Navigate2(server.Url("/two#part")); }, nullptr, false, "/two#part"},
    };
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const int loads = view->completes;
        const int asked = s.loads ? server.CountPath(s.loads) : 0;
        s.step();
        if (s.loads) {
            ASSERT_TRUE(WebEnginePumpUntil(
                [&] { return view->completes > loads && view->GetLocationURL() == server.Url(s.loads); }));
            if (s.fetched) {
                EXPECT_EQ(server.CountPath(s.loads), asked + 1);
            }
        } else {
            ASSERT_TRUE(WebEnginePumpUntil([&] { return view->GetLocationURL() == server.Url(s.shows); }));
        }
        const CString mark = CString(u" ") + CString(std::to_string(++n).c_str());
        RunScript(HtmlViewRequestProbe("/after", n));
        ASSERT_TRUE(WebEnginePumpUntil([&] { return view->lastTitle.Right(mark.GetLength()) == mark; }));
        EXPECT_EQ(ToUtf8(view->lastTitle), "refused" + ToUtf8(mark));
        EXPECT_EQ(server.CountPath("/after"), 0);
    }
}

// What the program hands Navigate2 goes out: post data make a POST with the given bytes (or the
// text, without a length), headers go along; a failed page gives its HTTP status.
TEST_F(HtmlViewEngine, NavigateSendsPostDataAndHeadersAndErrorsCarryTheHttpStatus)
{
    TestServer server;
    const char form[] = "a=1&b=zwei";
    int before = view->completes;
    view->Navigate2(server.Url("/form"), 0, nullptr,
                    u"Content-Type: application/x-www-form-urlencoded\r\nX-Qanvis: eins\r\n", const_cast<char*>(form),
                    sizeof form - 1);
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->completes > before; }));
    ASSERT_EQ(server.Matching("/form").size(), 1u);
    const TestServer::Request sent = server.Matching("/form").front();
    EXPECT_EQ(sent.method.toStdString(), "POST");
    EXPECT_EQ(sent.body.toStdString(), "a=1&b=zwei");
    EXPECT_TRUE(sent.Has("X-Qanvis: eins"));
    EXPECT_TRUE(sent.Has("Content-Type: application/x-www-form-urlencoded"));

    before = view->completes;
    view->Navigate2(server.Url("/text"), 0, nullptr, nullptr, const_cast<char16_t*>(u"x=\u00fc"), 0);
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->completes > before; }));
    ASSERT_EQ(server.Matching("/text").size(), 1u);
    EXPECT_EQ(server.Matching("/text").front().body.toStdString(), "x=\xc3\xbc");

    ASSERT_TRUE(LoadAndWait(server.Url("/plain")));
    EXPECT_EQ(server.Matching("/plain").front().method.toStdString(), "GET");
    EXPECT_EQ(view->lastError, 0u);
    ASSERT_TRUE(LoadAndWait(server.Url("/missing")));
    EXPECT_EQ(view->lastError, 404u);
}

// The status text goes to the parent frame's status bar; a link with a target of its own opens a
// window of its own with the page, unless the view's new-window handler cancels it.
// A frame with a command key of its own.
class HtmlViewKeyFrame : public CFrameWnd {
public:
    int f5 = 0;
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1 + 4) {
            ++f5;
            return TRUE;
        }
        return CFrameWnd::PreTranslateMessage(pMsg);
    }
};

TEST(HtmlViewWindows, StatusTextReachesTheFrameAndABlankTargetOpensAWindow)
{
    TestServer server;
    server.pages["/links"] =
        "<html><head><title>links</title></head><body style='margin:0'>"
        "<a target='_blank' href='/popup' style='display:block;width:300px;height:100px;background:#f0b400'>"
        "open</a></body></html>";
    server.pages["/popup"] = "<html><head><title>Popup</title></head><body>popup</body></html>";
    auto* frame = new HtmlViewKeyFrame;
    ASSERT_TRUE(frame->Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 400)));
    CBCGPStatusBar bar;
    ASSERT_TRUE(bar.Create(frame));
    const UINT panes[] = {ID_SEPARATOR};
    bar.SetIndicators(panes, 1);
    auto* view = new TestView;
    ASSERT_TRUE(
        view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), frame, AFX_IDW_PANE_FIRST));
    bar.SetPaneText(0, u"Ready");
    view->LockNavigating(TRUE);
    EXPECT_EQ(bar.GetPaneText(0), view->statusTexts.back());
    EXPECT_NE(bar.GetPaneText(0), CString(u"Ready"));
    view->LockNavigating(FALSE);
    EXPECT_EQ(bar.GetPaneText(0), CString(u"Ready")) << "the frame's own text comes back";
    view->LockNavigating(TRUE);
    bar.SetPaneText(0, u"Recording started");  // the frame writes its own meanwhile
    view->LockNavigating(FALSE);
    EXPECT_EQ(bar.GetPaneText(0), CString(u"Recording started"));

    view->Navigate2(server.Url("/links"));
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->completes > 0; }));
    ASSERT_TRUE(HtmlViewPaintedAt(view->GetBrowserWidget(), QPoint(50, 50), 0xF0B400u)) << "the link is never shown";
    QWidget* page = view->GetBrowserWidget()->focusProxy();
    auto popup = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Popup")) return w;
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_TRUE(HtmlViewClickUntil(page, QPoint(50, 50), [&] { return popup() != nullptr; }))
        << "requests " << server.requests.size();
    EXPECT_EQ(view->newWindows, 1);
    EXPECT_EQ(server.CountPath("/popup"), 1);
    EXPECT_EQ(view->GetLocationName(), CString(u"links")) << "the view itself stays";
    popup()->close();
    AfxPumpMessages(10);

    view->refuseNewWindow = TRUE;
    ASSERT_TRUE(HtmlViewClickUntil(page, QPoint(50, 50), [&] { return view->newWindows == 2; }));
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(server.CountPath("/popup"), 1);

    // Locked, the page takes no key, but the frame still takes its own.
    view->LockNavigating(TRUE);
    QTest::keyClick(page, Qt::Key_F5);
    EXPECT_EQ(frame->f5, 1);
    frame->DestroyWindow();  // the frame deletes itself, the view with it
}

// The program alone, started as it may be (as root in CI) with no sandbox switch from outside: a
// view opens its page and the process lives on; as root the log says the sandbox is off.
TEST(HtmlViewSandbox, TheViewStartsTheEngineOnItsOwnWhoeverRunsIt)
{
    TestServer server;
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --disable-dev-shm-usage"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(FENESTRO_WEB_PROBE), {QString::fromUtf16(server.Url("/").GetString())});
    ASSERT_TRUE(probe.waitForStarted(10000));
    // The server answers inside this loop; a minute at most, the probe gives up on its own then.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (probe.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < end) AfxPumpMessages(10);
    ASSERT_EQ(probe.state(), QProcess::NotRunning);
    const QByteArray out = probe.readAllStandardOutput(), err = probe.readAllStandardError();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("title: Receiver")) << out.toStdString() << err.toStdString();
    EXPECT_EQ(server.CountPath("/"), 1);
    QFile log(state.path() + QStringLiteral("/QanvisNG HD/WebEngineProbe.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    if (getuid() == 0) {
        EXPECT_TRUE(lines.contains("the program runs as root, so the web engine starts without its sandbox"))
            << lines.toStdString();
    }
}

// The second view over the kit's control: the page's title replaces the address as the document's
// title, the busy state ends with the page, a failed page reports its status and keeps its address,
// and the kit's control takes the address alone (no post data, no headers).
TEST(HtmlViewSecond, TheKitControlBringsTitleBusyErrorsAndTheAddressAlone)
{
    TestServer server;
    server.pages["/home"] = "<html><head><title>Home</title></head><body>home</body></html>";
    Host host;
    auto* view = new HtmlView2Probe;
    view->home = server.Url("/home");
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host.wnd, 1));
    ASSERT_TRUE(view->IsEdgeMode());
    view->OnInitialUpdate();
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->GetWindowText() == CString(u"Home"); }));
    ASSERT_TRUE(WebEnginePumpUntil([&] { return !view->busy.empty() && !view->busy.back(); }));
    EXPECT_EQ(view->GetLocationURL(), server.Url("/home"));
    EXPECT_EQ(view->GetLocationName(), CString(u"Home"));
    EXPECT_EQ(server.CountPath("/home"), 1);

    const char form[] = "a=1";
    const size_t starts = view->starts.size();
    view->busy.clear();
    view->Navigate2(server.Url("/form"), 0, nullptr, u"X-Qanvis: eins\r\n", const_cast<char*>(form), sizeof form - 1);
    EXPECT_EQ(view->GetWindowText(), CString(u"Home")) << "a title came: the address is not shown again";
    ASSERT_TRUE(WebEnginePumpUntil(
        [&] { return server.CountPath("/form") == 1 && !view->busy.empty() && !view->busy.back(); }));
    EXPECT_EQ(server.Matching("/form").front().method.toStdString(), "GET");
    EXPECT_FALSE(server.Matching("/form").front().Has("X-Qanvis: eins"));
    EXPECT_EQ(view->starts.size(), starts + 1);
    EXPECT_EQ(view->GetWindowText(), CString(u"Receiver"));

    view->busy.clear();
    view->Navigate2(server.Url("/missing"));
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->errors > 0; }))
        << "requests for /missing: " << server.CountPath("/missing");
    EXPECT_EQ(view->lastError, 404u);
    ASSERT_FALSE(view->busy.empty());
    EXPECT_FALSE(view->busy.back());
    EXPECT_EQ(view->GetLocationURL(), server.Url("/missing"));
    view->DestroyWindow();
}

// The engine starts only for a view that is shown; what a hidden view was asked to open is loaded then.
TEST(HtmlViewLazyStart, HiddenViewWaitsAndLoadsTheLastAddressOnceShown)
{
    TestServer server;
    CWnd hidden;
    ASSERT_TRUE(hidden.CreateEx(0, nullptr, u"hidden", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 260), nullptr, 0));
    auto* view = new TestView;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &hidden, 1));
    view->SetUser(u"root");
    view->SetPWD(u"geheim");
    view->Navigate2(server.Url("/first"));
    view->Navigate2(server.Url("/secret"));
    view->Refresh();
    view->GoBack();
    for (int i = 0; i < 20; ++i) AfxPumpMessages(10);
    EXPECT_FALSE(view->IsBrowserStarted());
    EXPECT_EQ(view->GetBrowserWidget(), nullptr);
    EXPECT_FALSE(view->GetBusy());
    EXPECT_EQ(view->GetLocationURL(), server.Url("/secret"));
    EXPECT_TRUE(server.requests.empty());

    hidden.ShowWindow(SW_SHOW);
    EXPECT_TRUE(view->IsBrowserStarted());
    ASSERT_NE(view->GetBrowserWidget(), nullptr);
    EXPECT_TRUE(view->GetBrowserWidget()->isVisible());
    EXPECT_EQ(view->GetBrowserWidget()->size(), QSize(400, 260));
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->completes > 0; }));
    // Only the last address, and the credentials still reach the target.
    EXPECT_TRUE(WebEnginePumpUntil([&] { return view->lastTitle == CString(u"inside"); }));
    EXPECT_EQ(server.CountPath("/first"), 0);
    EXPECT_EQ(view->GetLocationURL(), server.Url("/secret"));
    bool answered = false;
    for (const auto& r : server.requests) answered |= r.path == "/secret" && !r.authorization.isEmpty();
    EXPECT_TRUE(answered);
    view->DestroyWindow();
    hidden.DestroyWindow();
}

// A shown view starts once it has something to show: a blank page or an address without a host
// (a panel not set up yet) looks like the empty window, a real address is wanted at once.
TEST(HtmlViewLazyStart, ShownViewStartsForTheFirstRealAddress)
{
    TestServer server;
    Host host;
    auto* view = new TestView;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host.wnd, 1));
    EXPECT_FALSE(view->IsBrowserStarted());
    for (const char16_t* blank : {u"about:blank", u"http://:0", u""}) {
        view->Navigate2(blank);
        EXPECT_FALSE(view->IsBrowserStarted()) << QString::fromUtf16(blank).toStdString();
    }
    EXPECT_EQ(view->GetLocationURL(), CString());
    view->Navigate2(u"about:blank");
    EXPECT_EQ(view->GetLocationURL(), CString(u"about:blank"));
    view->Navigate2(server.Url("/"));
    EXPECT_TRUE(view->IsBrowserStarted());
    ASSERT_TRUE(WebEnginePumpUntil([&] { return view->completes > 0; }));
    EXPECT_EQ(view->GetLocationURL(), server.Url("/"));
    EXPECT_EQ(server.CountPath("/"), 1);
    view->DestroyWindow();
}

TEST(HtmlCtrlTest, ViewFollowsTheControlsClientArea)
{
    Host host;
    CBGHtmlCtrl ctrl;
    ASSERT_TRUE(ctrl.Create(WS_CHILD | WS_VISIBLE, CRect(20, 30, 220, 180), &host.wnd, 1));
    ASSERT_NE(ctrl.GetHtmlView(), nullptr);
    EXPECT_TRUE(ctrl.GetHtmlView()->GetSilent());
    CRect rc;
    ctrl.GetHtmlView()->GetClientRect(&rc);
    EXPECT_EQ(rc.Width(), 200);
    EXPECT_EQ(rc.Height(), 150);
    ctrl.MoveWindow(0, 0, 300, 100);
    ctrl.GetHtmlView()->GetClientRect(&rc);
    EXPECT_EQ(rc.Width(), 300);
    EXPECT_EQ(rc.Height(), 100);
    ctrl.DestroyWindow();
}

// Whether the window manager holds the state (an atom of _NET_WM_STATE) on the window's X window.
bool HtmlViewWmStateHas(QWidget* top, const char* atom)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(top->winId()), QStringLiteral("_NET_WM_STATE")});
    return xprop.waitForFinished(60000) &&
           QString::fromLatin1(xprop.readAllStandardOutput()).contains(QLatin1String(atom));
}

// The window's place and size as the X server holds them.
QRect HtmlViewXGeometry(QWidget* top)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(top->winId())});
    if (!xwininfo.waitForFinished(60000)) return QRect();
    const QString out = QString::fromLatin1(xwininfo.readAllStandardOutput());
    auto value = [&out](const char* key) {
        const QRegularExpressionMatch m =
            QRegularExpression(QLatin1String(key) + QStringLiteral(":\\s+(-?\\d+)")).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

// Waits, without taking any event of the program's own, until the window manager shows the X window.
bool HtmlViewMappedUnpumped(WId id)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end) {
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
        if (xwininfo.waitForFinished(60000) && xwininfo.readAllStandardOutput().contains("Map State: IsViewable"))
            return true;
    }
    return false;
}

// Two colours the eye takes for one (the screen's copy passes through the GL compositor).
bool HtmlViewSameColour(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// What the screen shows inside the window as the X server holds it: the status bar along the
// window's bottom edge over its whole width, drawn there, and the page up to the right edge above it.
bool HtmlViewFillsItsWindow(QWidget* top, QStatusBar* bar, QRgb page, QString* seen)
{
    const QRect x = HtmlViewXGeometry(top);
    const QRect barRect(bar->mapTo(top, QPoint(0, 0)), bar->size());
    *seen = QStringLiteral("window %1x%2, status bar at %3,%4 %5x%6")
                .arg(x.width())
                .arg(x.height())
                .arg(barRect.x())
                .arg(barRect.y())
                .arg(barRect.width())
                .arg(barRect.height());
    if (x.width() <= 0 || barRect.left() != 0 || barRect.width() != x.width() || barRect.bottom() != x.height() - 1)
        return false;
    const QImage shot = top->screen()->grabWindow(0, x.x(), x.y(), x.width(), x.height()).toImage();
    const QRgb barShown = shot.pixel(x.width() - 40, barRect.center().y());
    const QRgb barDrawn = bar->grab().toImage().pixel(bar->width() - 40, bar->height() / 2);
    const QRgb pageShown = shot.pixel(x.width() - 3, barRect.top() / 2);
    *seen += QStringLiteral(", on screen: bar #%1 (drawn #%2), page at the right edge #%3")
                 .arg(barShown & 0xFFFFFFu, 6, 16, QLatin1Char('0'))
                 .arg(barDrawn & 0xFFFFFFu, 6, 16, QLatin1Char('0'))
                 .arg(pageShown & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
    return HtmlViewSameColour(barShown, barDrawn) && HtmlViewSameColour(pageShown, page);
}

// A page first shown in a maximised or full-screen main window under a window manager: the window
// manager still holds the window so, the window's content (the page, the status bar) fills what
// the window now is, and taking the state back gives the size the window had, filled again. The
// page is asked for as the program's commands come, from its queue, and the window manager maps
// the new window either while the program is still busy there or once it is back to its events.
TEST(HtmlViewWindowManager, TheWindowKeepsItsStateAndItsContentFillsItWhenAPageShows)
{
    if (!getenv("QANVIS_TEST_XDOTOOL") || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server and a window manager";
    TestServer server;
    const QRgb page = 0x1E5AA8u;  // the page's background
    const struct {
        Qt::WindowState state;
        const char* atom;
        bool busyWhileMapped;
    } cases[] = {{Qt::WindowMaximized, "_NET_WM_STATE_MAXIMIZED_HORZ", true},
                 {Qt::WindowFullScreen, "_NET_WM_STATE_FULLSCREEN", true},
                 {Qt::WindowMaximized, "_NET_WM_STATE_MAXIMIZED_HORZ", false},
                 {Qt::WindowFullScreen, "_NET_WM_STATE_FULLSCREEN", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.atom) + (c.busyWhileMapped ? ", mapped while busy" : ", mapped once idle"));
        auto* frame = new CFrameWnd;
        ASSERT_TRUE(frame->Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(60, 60, 560, 460)));
        CBCGPStatusBar bar;
        ASSERT_TRUE(bar.Create(frame));
        const UINT panes[] = {ID_SEPARATOR};
        bar.SetIndicators(panes, 1);
        bar.SetPaneText(0, u"Ready");
        auto* view = new TestView;
        ASSERT_TRUE(
            view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 300), frame, AFX_IDW_PANE_FIRST));
        QWidget* top = frame->GetWidget();
        static_cast<QMainWindow*>(top)->setCentralWidget(view->GetWidget());
        auto* statusBar = static_cast<QStatusBar*>(bar.GetWidget());
        ASSERT_TRUE(WebEnginePumpUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); }));
        const QSize normal = HtmlViewXGeometry(top).size();
        top->setWindowState(c.state);
        ASSERT_TRUE(WebEnginePumpUntil([&] {
            return HtmlViewWmStateHas(top, c.atom) && HtmlViewXGeometry(top).size() != normal &&
                   top->size() == HtmlViewXGeometry(top).size();
        }));
        const WId before = top->winId();

        bool asked = false, mapped = false;
        QMetaObject::invokeMethod(
            top,
            [&] {
                view->Navigate2(server.Url("/"));
                mapped = top->internalWinId() != before &&
                         (!c.busyWhileMapped || HtmlViewMappedUnpumped(top->internalWinId()));
                asked = true;
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(WebEnginePumpUntil([&] { return asked; }));
        ASSERT_TRUE(mapped) << "no new window, or never mapped";
        ASSERT_TRUE(WebEnginePumpUntil([&] { return view->completes > 0; }));
        ASSERT_TRUE(
            HtmlViewPaintedAt(view->GetBrowserWidget(), QPoint(view->GetBrowserWidget()->width() - 3, 200), page))
            << "the page is never shown";
        EXPECT_TRUE(WebEnginePumpUntil([&] {
            return (top->windowState() & c.state) && HtmlViewWmStateHas(top, c.atom);
        })) << "window 0x"
            << std::hex << before << " became 0x" << top->winId() << std::dec << ", state "
            << static_cast<int>(top->windowState());
        QString seen;
        EXPECT_TRUE(WebEnginePumpUntil([&] { return HtmlViewFillsItsWindow(top, statusBar, page, &seen); }))
            << seen.toStdString();
        EXPECT_EQ(top->normalGeometry().size(), normal) << "the size the program saves as the window's normal one";

        top->setWindowState(Qt::WindowNoState);
        EXPECT_TRUE(WebEnginePumpUntil([&] {
            return HtmlViewXGeometry(top).size() == normal && !HtmlViewWmStateHas(top, c.atom) &&
                   HtmlViewFillsItsWindow(top, statusBar, page, &seen);
        })) << seen.toStdString()
            << ", wanted " << normal.width() << "x" << normal.height();
        frame->DestroyWindow();  // the frame deletes itself, the view and the bar's window with it
    }
}
#else
TEST(HtmlViewPlaceholder, ShowsANotice)
{
    Host host;
    auto* view = new TestView;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 260), &host.wnd, 1));
    EXPECT_FALSE(CBGHtmlView::IsWebEngineAvailable());
    ASSERT_NE(view->GetBrowserWidget(), nullptr);
    SaveScreenshot(view->GetWidget(), "htmlview-placeholder");
    view->DestroyWindow();
}
#endif

}  // namespace
