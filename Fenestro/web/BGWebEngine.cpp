// The HTML views' browser engine over Qt WebEngine, loaded by CBGHtmlView on first use.
#include "BGWebEngine.h"

#include <QAction>
#include <QAuthenticator>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CBGHtmlView.h"
#include "Trace.h"

namespace QtWebEngineCore {
// The engine's own set-up of the GL context it shares; it runs when QApplication is made if the
// engine is linked into the program, and here on the late load.
Q_DECL_IMPORT void initialize();
}  // namespace QtWebEngineCore

namespace {
QString Q(LPCTSTR s) { return QString::fromUtf16(s ? s : u""); }
CString C(const QString& s) { return CString(reinterpret_cast<const char16_t*>(s.utf16())); }

// The page's own requests (scripts, images, forms, sockets) while its view is locked: only the
// load the program asked for goes on.
class BGRequestGuard : public QWebEngineUrlRequestInterceptor {
public:
    BGRequestGuard(CBGHtmlView* view, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), m_view(view) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (m_view->AllowsRequest()) return;
        info.block(true);
        CTRACE(CTRACE_LEVEL_WARNING, u"CBGHtmlView: the locked view holds back a request for %s",
               C(info.requestUrl().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)).GetString());
        m_view->OnLockedAction();
    }

private:
    CBGHtmlView* m_view;
};

class BGWebPage : public QWebEnginePage {
public:
    // A page of the view's own window reports its loads to the view; a page of a window it opened
    // for a link shares only the view's rules.
    BGWebPage(QWebEngineProfile* profile, CBGHtmlView* view, bool own) : QWebEnginePage(profile, nullptr), m_view(view), m_own(own)
    {
        setUrlRequestInterceptor(new BGRequestGuard(view, this));
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // The engine names a page that replaces itself (a meta refresh, location.replace) a
        // redirect, as it does the server's answer to a navigation under way. The server answers
        // before the navigation shows its page; once the history took a page since the last
        // navigation let through, a "redirect" comes from the page.
        if (isMainFrame && type == NavigationTypeRedirect && HistoryMark() != m_accepted) type = NavigationTypeOther;
        const bool accepted = m_view->OnEngineNavigation(C(url.toString()), static_cast<int>(type), isMainFrame ? TRUE : FALSE,
                                                         m_own ? TRUE : FALSE) != FALSE;
        if (accepted && isMainFrame) m_accepted = HistoryMark();
        return accepted;
    }
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    // Where the history stands: its current entry and when that entry was last shown (a page
    // shown again under the same entry, as a reload, renews the time).
    struct Mark {
        int index = -1, count = -1;
        qint64 shown = 0;
        bool operator!=(const Mark& o) const { return index != o.index || count != o.count || shown != o.shown; }
    };
    Mark HistoryMark() const
    {
        QWebEngineHistory* h = history();
        const QWebEngineHistoryItem item = h->currentItem();
        return {h->currentItemIndex(), h->count(), item.isValid() ? item.lastVisited().toMSecsSinceEpoch() : 0};
    }
    CBGHtmlView* m_view;
    bool m_own;
    Mark m_accepted;
};

class BGWebView : public QWebEngineView {
public:
    BGWebView(CBGHtmlView* view, QWidget* parent) : QWebEngineView(parent), m_view(view) {}

protected:
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        POINT pt{e->globalPos().x(), e->globalPos().y()};
        if (m_view->OnShowContextMenu(0, &pt) == S_OK) {
            e->accept();
            return;
        }
        QWebEngineView::contextMenuEvent(e);
    }

private:
    CBGHtmlView* m_view;
};

// Keys, clicks, drops and touches while the view is locked, for every widget the engine puts
// into its view (it makes new ones as pages change).
class BGInputGuard : public QObject {
public:
    BGInputGuard(CBGHtmlView* view, QWidget* watched) : QObject(watched), m_view(view) { Watch(watched); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::ChildAdded:
            if (QObject* child = static_cast<QChildEvent*>(e)->child(); child && child->isWidgetType())
                Watch(static_cast<QWidget*>(child));
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
        case QEvent::Drop:
            if (!m_view->IsInputLocked()) return false;
            m_view->OnLockedAction();
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
            return m_view->IsInputLocked() != FALSE;
        default:
            return false;
        }
        (void)watched;
    }

private:
    void Watch(QWidget* w)
    {
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    CBGHtmlView* m_view;
};

QWebEnginePage* Page(BGHtmlEngine* e) { return qobject_cast<QWebEnginePage*>(e->page.data()); }

QWebEnginePage::WebAction ActionOf(BGWebAction a)
{
    switch (a) {
    case BGWebAction::Back: return QWebEnginePage::Back;
    case BGWebAction::Forward: return QWebEnginePage::Forward;
    case BGWebAction::Reload: return QWebEnginePage::Reload;
    case BGWebAction::Stop: return QWebEnginePage::Stop;
    case BGWebAction::Copy: return QWebEnginePage::Copy;
    case BGWebAction::Cut: return QWebEnginePage::Cut;
    case BGWebAction::Paste: return QWebEnginePage::Paste;
    }
    return QWebEnginePage::NoWebAction;
}

QWebEngineProfile* g_profile = nullptr;

// The engine refuses to start as root with its sandbox (and without a way to make one), and takes
// the whole program with it. Unless the sandbox switch was set from outside, the view turns it off
// itself where the sandbox cannot work, and says so in the log.
bool CanMakeUserNamespace()
{
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void PrepareSandbox()
{
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return;
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if ((" " + flags + " ").contains(" --no-sandbox ")) return;
    for (const QString& arg : QCoreApplication::arguments())
        if (arg == QLatin1String("--no-sandbox")) return;
    const char16_t* why = nullptr;
    if (getuid() == 0 || geteuid() == 0) why = u"the program runs as root";
    else if (!CanMakeUserNamespace()) why = u"the system allows no user namespace for its sandbox";
    if (!why) return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? QByteArray("--no-sandbox") : flags + " --no-sandbox");
    CLOG(CLOG_LEVEL_INFO, u"Fenestro", 0, u"CBGHtmlView::EnsureBrowser: %s, so the web engine starts without its sandbox", why);
}

QWebEngineProfile* Profile()
{
    // One profile for all views, off the record (nothing of the pages is kept on disk); it
    // belongs to the application, so it outlives every page made on it.
    if (!g_profile) {
        PrepareSandbox();
        QtWebEngineCore::initialize();
        g_profile = new QWebEngineProfile(QCoreApplication::instance());
    }
    return g_profile;
}

// The view's rules for a page: credentials and certificates only for the view's target.
void WirePolicies(CBGHtmlView* self, QWebEnginePage* page, QObject* context)
{
    QObject::connect(page, &QWebEnginePage::authenticationRequired, context, [self](const QUrl& url, QAuthenticator* auth) {
        CString user, pwd;
        if (self->Authenticate(C(url.toString()), user, pwd) == S_OK && !(user.IsEmpty() && pwd.IsEmpty())) {
            auth->setUser(Q(user));
            auth->setPassword(Q(pwd));
        } else {
            *auth = QAuthenticator();  // refused: the request ends unanswered
        }
    });
    QObject::connect(page, &QWebEnginePage::certificateError, context, [self](const QWebEngineCertificateError& err) {
        DWORD code = 0;
        switch (err.type()) {
        case QWebEngineCertificateError::CertificateCommonNameInvalid: code = ERROR_INTERNET_SEC_CERT_CN_INVALID; break;
        case QWebEngineCertificateError::CertificateAuthorityInvalid: code = ERROR_INTERNET_INVALID_CA; break;
        case QWebEngineCertificateError::CertificateDateInvalid: code = ERROR_INTERNET_SEC_CERT_DATE_INVALID; break;
        case QWebEngineCertificateError::CertificateRevoked: code = ERROR_INTERNET_SEC_CERT_REVOKED; break;
        default: code = 0; break;
        }
        QWebEngineCertificateError copy(err);
        if (copy.isOverridable() && self->OnSecurityProblem(C(err.url().toString()), code) == S_OK) copy.acceptCertificate();
        else copy.rejectCertificate();
    });
}

// The status the view's navigation-error handler gets: the HTTP status, else the browser's code
// for the kind of failure.
DWORD ErrorStatus(const QWebEngineLoadingInfo& info)
{
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::HttpStatusCodeDomain: return static_cast<DWORD>(info.errorCode());
    case QWebEngineLoadingInfo::DnsErrorDomain: return 0x800C0005u;          // resource not found
    case QWebEngineLoadingInfo::ConnectionErrorDomain: return 0x800C0004u;   // cannot connect
    case QWebEngineLoadingInfo::CertificateErrorDomain: return 0x800C0019u;  // invalid certificate
    default: return 0x800C0008u;                                              // download failure
    }
}

QWebEnginePage* BGWebPage::createWindow(WebWindowType)
{
    if (!m_view->OnEngineNewWindow()) return nullptr;
    // A window of its own, which goes with the view's window (or the window it was opened from).
    QWebEngineView* own = QWebEngineView::forPage(this);
    QWidget* host = own ? own->parentWidget() : nullptr;
    auto* window = new QWidget(host, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* web = new BGWebView(m_view, window);
    auto* page = new BGWebPage(Profile(), m_view, false);
    page->setParent(web);
    web->setPage(page);
    new BGInputGuard(m_view, web);
    WirePolicies(m_view, page, window);
    QObject::connect(page, &QWebEnginePage::titleChanged, window, [window](const QString& t) { window->setWindowTitle(t); });
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, window, &QWidget::close);
    layout->addWidget(web);
    window->resize(host ? host->window()->size().expandedTo(QSize(400, 300)) : QSize(800, 600));
    window->show();
    return page;
}

void Start(CBGHtmlView* self, BGHtmlEngine* engine)
{
    BGHtmlEngine& e = *engine;
    QWidget* host = e.host.data();
    if (!host) return;
    QWebEngineProfile* profile = Profile();
    auto* view = new BGWebView(self, host);
    auto* page = new BGWebPage(profile, self, true);
    page->setParent(view);
    view->setPage(page);
    new BGInputGuard(self, view);
    e.view = view;
    e.page = page;
    WirePolicies(self, page, host);
    QObject::connect(page, &QWebEnginePage::loadProgress, host, [self](int p) { self->OnProgressChange(p, 100); });
    QObject::connect(page, &QWebEnginePage::titleChanged, host, [self](const QString& t) { self->OnTitleChange(C(t)); });
    QObject::connect(page, &QWebEnginePage::linkHovered, host, [self](const QString& t) { self->OnEngineLinkHovered(C(t)); });
    QObject::connect(page, &QWebEnginePage::urlChanged, host, [self](const QUrl&) { self->OnEngineUrlChanged(); });
    QObject::connect(page, &QWebEnginePage::loadingChanged, host, [self](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus: self->OnEngineLoadStarted(C(info.url().toString())); break;
        case QWebEngineLoadingInfo::LoadSucceededStatus: self->OnEngineLoadFinished(TRUE, self->GetLocationURL(), 0); break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            self->OnEngineLoadFinished(FALSE, C(info.url().toString()), ErrorStatus(info), TRUE);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            self->OnEngineLoadFinished(FALSE, C(info.url().toString()), ErrorStatus(info));
            break;
        }
    });
    view->setGeometry(host->rect());
    if (host->isVisible()) view->show();
}

void Load(BGHtmlEngine* e, const BGWebRequest& r)
{
    QWebEnginePage* p = Page(e);
    if (!p) return;
    QWebEngineHttpRequest request(QUrl(r.url), r.post ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
    if (r.post) request.setPostData(r.postData);
    for (const QByteArray& line : r.headers.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon <= 0) continue;
        request.setHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    p->load(request);
}

void Trigger(BGHtmlEngine* e, BGWebAction a)
{
    if (QWebEnginePage* p = Page(e)) p->triggerAction(ActionOf(a));
}

void ActionState(BGHtmlEngine* e, BGWebAction a, bool* enabled, bool* checked)
{
    QWebEnginePage* p = Page(e);
    QAction* action = p ? p->action(ActionOf(a)) : nullptr;
    if (enabled) *enabled = action && action->isEnabled();
    if (checked) *checked = action && action->isChecked();
}

QString Url(BGHtmlEngine* e)
{
    QWebEnginePage* p = Page(e);
    return p ? p->url().toString() : QString();
}

QString Title(BGHtmlEngine* e)
{
    QWebEnginePage* p = Page(e);
    return p ? p->title() : QString();
}

void RunJavaScript(BGHtmlEngine* e, const QString& script)
{
    if (QWebEnginePage* p = Page(e)) p->runJavaScript(script);
}

const BGWebEngineApi kApi = {&Start, &Load, &Trigger, &ActionState, &Url, &Title, &RunJavaScript};
}  // namespace

extern "C" Q_DECL_EXPORT const BGWebEngineApi* BGWebEngineEntry() { return &kApi; }
