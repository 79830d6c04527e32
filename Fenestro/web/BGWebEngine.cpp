// The HTML views' browser engine over Qt WebEngine, loaded by CBGHtmlView on first use.
#include "BGWebEngine.h"

#include <QAction>
#include <QAuthenticator>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "CBGHtmlView.h"

namespace QtWebEngineCore {
// The engine's own set-up of the GL context it shares; it runs when QApplication is made if the
// engine is linked into the program, and here on the late load.
Q_DECL_IMPORT void initialize();
}  // namespace QtWebEngineCore

namespace {
QString Q(LPCTSTR s) { return QString::fromUtf16(s ? s : u""); }
CString C(const QString& s) { return CString(reinterpret_cast<const char16_t*>(s.utf16())); }

class BGWebPage : public QWebEnginePage {
public:
    BGWebPage(QWebEngineProfile* profile, CBGHtmlView* view) : QWebEnginePage(profile, nullptr), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        BOOL cancel = FALSE;
        CByteArray post;
        const CString address = C(url.toString());
        m_view->OnBeforeNavigate2(address, 0, isMainFrame ? nullptr : u"_frame", post, nullptr, &cancel);
        return !cancel;
    }

private:
    CBGHtmlView* m_view;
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

void Start(CBGHtmlView* self, BGHtmlEngine* engine)
{
    BGHtmlEngine& e = *engine;
    QWidget* host = e.host.data();
    if (!host) return;
    // One profile for all views, off the record (nothing of the pages is kept on disk); it
    // belongs to the application, so it outlives every page made on it.
    static QPointer<QWebEngineProfile> shared;
    if (!shared) {
        QtWebEngineCore::initialize();
        shared = new QWebEngineProfile(QCoreApplication::instance());
    }
    auto* view = new BGWebView(self, host);
    auto* page = new BGWebPage(shared, self);
    page->setParent(view);
    view->setPage(page);
    e.view = view;
    e.page = page;
    QObject::connect(page, &QWebEnginePage::authenticationRequired, host, [self](const QUrl& url, QAuthenticator* auth) {
        CString user, pwd;
        if (self->Authenticate(C(url.toString()), user, pwd) == S_OK && !(user.IsEmpty() && pwd.IsEmpty())) {
            auth->setUser(Q(user));
            auth->setPassword(Q(pwd));
        } else {
            *auth = QAuthenticator();  // refused: the request ends unanswered
        }
    });
    QObject::connect(page, &QWebEnginePage::certificateError, host, [self](const QWebEngineCertificateError& err) {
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
    QObject::connect(page, &QWebEnginePage::loadStarted, host, [engine] { engine->loading = true; });
    QObject::connect(page, &QWebEnginePage::loadProgress, host, [self](int p) { self->OnProgressChange(p, 100); });
    QObject::connect(page, &QWebEnginePage::titleChanged, host, [self](const QString& t) { self->OnTitleChange(C(t)); });
    QObject::connect(page, &QWebEnginePage::linkHovered, host, [self](const QString& t) { self->OnStatusTextChange(C(t)); });
    QObject::connect(page, &QWebEnginePage::loadFinished, host, [self, engine](bool ok) {
        engine->loading = false;
        const CString url = self->GetLocationURL();
        if (ok) {
            self->OnNavigateComplete2(url);
            self->OnDocumentComplete(url);
        } else {
            BOOL cancel = FALSE;
            self->OnNavigateError(url, nullptr, 0, &cancel);
        }
    });
    view->setGeometry(host->rect());
    if (host->isVisible()) view->show();
}

void Load(BGHtmlEngine* e, const QString& url)
{
    if (QWebEnginePage* p = Page(e)) p->load(QUrl(url));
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
