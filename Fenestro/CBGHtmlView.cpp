#include "CBGHtmlView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include "BCGKit.h"
#include "CBGLocalResource.h"
#include "CoreTools.h"
#include "FenestroModule.h"
#include "FrameWnd.h"
#include "Resources.h"
#include "Trace.h"

#ifdef QANVIS_HAS_WEBENGINE
#include <dlfcn.h>

#include <string>
#endif

#include "web/BGWebEngine.h"

namespace {
QString Q(LPCTSTR s) { return QString::fromUtf16(s ? s : u""); }
CString C(const QString& s) { return CString(reinterpret_cast<const char16_t*>(s.utf16())); }

// "scheme://host:port" with the scheme's default port filled in; empty for an address without host.
CString OriginOf(LPCTSTR lpszURL)
{
    const QUrl url(Q(lpszURL));
    if (!url.isValid() || url.host().isEmpty()) return CString();
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
    return C(scheme + QStringLiteral("://") + url.host().toLower() + QStringLiteral(":") + QString::number(port));
}

// Whether the address shows anything a blank window does not: the engine is not started for
// "about:blank" or a web address without a host (a panel not set up yet).
bool IsWorthLoading(LPCTSTR lpszURL)
{
    const QUrl url(Q(lpszURL));
    if (!url.isValid() || url.isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("about")) return false;
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.host().isEmpty()) return false;
    return true;
}
}  // namespace

#ifdef QANVIS_HAS_WEBENGINE
namespace {
// The engine module, loaded once on the first page; null when it cannot be loaded.
const BGWebEngineApi* WebEngine()
{
    static const BGWebEngineApi* api = []() -> const BGWebEngineApi* {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&CBGHtmlView::IsWebEngineAvailable), &info) || !info.dli_fname)
            return nullptr;
        std::string path(info.dli_fname);
        path = path.substr(0, path.find_last_of('/') + 1) + "libFenestroWeb.so";
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CBGHtmlView: the web engine cannot be loaded: %s",
                   CString(dlerror()).GetString());
            return nullptr;
        }
        auto entry = reinterpret_cast<BGWebEngineEntryFn>(dlsym(module, BG_WEB_ENGINE_ENTRY));
        return entry ? entry() : nullptr;
    }();
    return api;
}
}  // namespace
#endif

namespace {
// Tells the view when its window is shown or hidden, also with the panel or the frame around it.
class HtmlViewShownWatch : public QObject {
public:
    explicit HtmlViewShownWatch(QWidget* host) : QObject(host) { host->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide) {
            auto* host = static_cast<QWidget*>(watched);
            CWnd* wnd = CWnd::FromWidget(host);
            if (auto* view = dynamic_cast<CBGHtmlView*>(wnd); view && view->GetWidget() == host) view->UpdateLockText();
        }
        return false;
    }
};
}  // namespace

#ifdef QANVIS_HAS_WEBENGINE
namespace {
// The engine starts its helper process when the first page is made, which holds the UI thread
// for most of a second: a view is given its page only when its window is shown with something
// to load.
class BGShowWatcher : public QObject {
public:
    BGShowWatcher(QWidget* host, CBGHtmlView* view) : QObject(host), m_view(view) { host->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Show && m_view->IsWorthStarting()) {
            watched->removeEventFilter(this);
            m_view->EnsureBrowser();
        }
        return false;
    }

private:
    CBGHtmlView* m_view;
};
}  // namespace
#endif

#ifdef QANVIS_HAS_WEBENGINE
namespace {
// The engine's view draws through GL, and the toolkit makes the top-level window it joins anew for
// that (Qt 6.4): the new window comes without what the window manager knew of the old one. The
// state (maximised, full screen) and the size to come back to go over to the new window before it
// is mapped: the window manager maps it in that state at once, at the size the widgets have kept.
// Given after the mapping, the widgets would be set to the normal size and back, and the toolkit
// passes on no size from the window manager that equals the last one it reported: they would stay
// at the normal size.
class HtmlViewTopLevelKeeper : public QObject {
public:
    static constexpr const char* kName = "qanvis.htmlview.toplevel";
    explicit HtmlViewTopLevelKeeper(QWidget* top) : QObject(top)
    {
        setObjectName(QLatin1String(kName));
        top->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::WinIdChange || !watched->isWidgetType()) return false;
        auto* top = static_cast<QWidget*>(watched);
        if (!top->internalWinId()) {
            // The old window goes; the widget still holds its state.
            m_states = top->isMinimized() ? Qt::WindowStates()
                                          : top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
            m_normal = top->normalGeometry();
            m_remade = true;
        } else if (m_remade) {
            // The new window exists and is not mapped yet; the widget keeps its state and size.
            m_remade = false;
            if (m_states) GiveOver(top->windowHandle());
        }
        return false;
    }

private:
    void GiveOver(QWindow* window)
    {
        const Qt::WindowStates states = m_states;
        m_states = {};
        if (!window) return;
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CBGHtmlView: the window was made anew for the web view: its state goes over");
        // The window manager keeps the size the window is mapped with as the one to come back to.
        if (m_normal.isValid()) window->setGeometry(m_normal);
        window->setWindowStates(states);
    }
    Qt::WindowStates m_states;
    QRect m_normal;
    bool m_remade = false;
};
}  // namespace
#endif

IMPLEMENT_DYNCREATE(CBGHtmlView, CWnd)

BEGIN_MESSAGE_MAP(CBGHtmlView, CWnd)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_COMMAND(57634, OnEditCopy)
ON_COMMAND(57635, OnEditCut)
ON_COMMAND(57637, OnEditPaste)
ON_COMMAND(57607, OnFilePrintCmd)
END_MESSAGE_MAP()

CBGHtmlView::CBGHtmlView() : m_pEngine(std::make_unique<BGHtmlEngine>()) {}

CBGHtmlView::~CBGHtmlView()
{
    if (m_hWnd) DestroyWindow();
    m_strPWD.Empty();
    m_strUser.Empty();
}

BOOL CBGHtmlView::IsWebEngineAvailable()
{
#ifdef QANVIS_HAS_WEBENGINE
    return TRUE;
#else
    return FALSE;
#endif
}

QWidget* CBGHtmlView::CreateWidget(QWidget* parent, DWORD)
{
    auto* host = new QWidget(parent);
    m_pEngine->host = host;
    new HtmlViewShownWatch(host);
#ifdef QANVIS_HAS_WEBENGINE
    new BGShowWatcher(host, this);
#else
    auto* label = new QLabel(QObject::tr("This build has no web view."), host);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("webview-placeholder"));
#endif
    return host;
}

BOOL CBGHtmlView::IsWorthStarting() const
{
#ifdef QANVIS_HAS_WEBENGINE
    return m_pEngine->pending && IsWorthLoading(reinterpret_cast<LPCTSTR>(m_pEngine->pendingRequest.url.utf16()))
               ? TRUE
               : FALSE;
#else
    return FALSE;
#endif
}

BOOL CBGHtmlView::IsBrowserStarted() const
{
#ifdef QANVIS_HAS_WEBENGINE
    return m_pEngine->started ? TRUE : FALSE;
#else
    return FALSE;
#endif
}

void CBGHtmlView::EnsureBrowser()
{
#ifdef QANVIS_HAS_WEBENGINE
    BGHtmlEngine& e = *m_pEngine;
    if (e.started || !e.host) return;
    const BGWebEngineApi* engine = WebEngine();
    if (!engine) return;
    e.started = true;
    QWidget* top = e.host->window();
    if (!top->findChild<QObject*>(QLatin1String(HtmlViewTopLevelKeeper::kName), Qt::FindDirectChildrenOnly))
        new HtmlViewTopLevelKeeper(top);
    engine->start(this, &e);
    if (e.pending && e.page) {
        e.pending = false;
        engine->load(&e, e.pendingRequest);
    }
#endif
}

BOOL CBGHtmlView::Create(LPCTSTR, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID,
                         void*)
{
    if (!CWnd::CreateEx(0, nullptr, lpszWindowName, dwStyle | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect,
                        pParentWnd, nID))
        return FALSE;
    CRect rc;
    GetClientRect(&rc);
    OnSize(0, rc.Width(), rc.Height());
    return TRUE;
}

QWidget* CBGHtmlView::GetBrowserWidget() const
{
#ifdef QANVIS_HAS_WEBENGINE
    return m_pEngine->view.data();
#else
    return m_pEngine->host ? m_pEngine->host->findChild<QLabel*>() : nullptr;
#endif
}

void CBGHtmlView::OnDestroy()
{
    // The lock's text goes with the view.
    if (m_bLockTextShown) {
        m_bLockTextShown = FALSE;
        OnStatusTextChange(u"");
    }
#ifdef QANVIS_HAS_WEBENGINE
    delete m_pEngine->page.data();
    // The windows its pages opened go with it: their pages follow this view's rules.
    if (QWidget* host = m_pEngine->host.data()) {
        for (QWidget* w : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isWindow()) delete w;
    }
#endif
    CWnd::OnDestroy();
}

void CBGHtmlView::OnSize(UINT, int cx, int cy)
{
    if (QWidget* w = GetBrowserWidget()) w->setGeometry(0, 0, cx, cy);
}

void CBGHtmlView::Navigate(LPCTSTR lpszURL, DWORD dwFlags, LPCTSTR lpszTargetFrameName, LPCTSTR lpszHeaders,
                           LPVOID lpvPostData, DWORD dwPostDataLen)
{
    Navigate2(lpszURL, dwFlags, lpszTargetFrameName, lpszHeaders, lpvPostData, dwPostDataLen);
}

void CBGHtmlView::Navigate2(LPCTSTR lpszURL, DWORD dwFlags, LPCTSTR lpszTargetFrameName, LPCTSTR lpszHeaders,
                            LPVOID lpvPostData, DWORD dwPostDataLen)
{
    if (!lpszURL) return;
    m_strRequestedURL = lpszURL;
    ++m_nNavigateCount;
    BGWebRequest request;
    request.url = Q(lpszURL);
    if (lpszHeaders) request.headers = Q(lpszHeaders).toUtf8();
    CByteArray post;
    if (lpvPostData) {
        request.post = true;
        // Without a length the data are text; they go out as UTF-8.
        request.postData =
            dwPostDataLen ? QByteArray(static_cast<const char*>(lpvPostData), static_cast<qsizetype>(dwPostDataLen))
                          : Q(static_cast<LPCTSTR>(lpvPostData)).toUtf8();
        post.SetSize(static_cast<INT_PTR>(request.postData.size()));
        for (qsizetype i = 0; i < request.postData.size(); ++i)
            post[static_cast<INT_PTR>(i)] = static_cast<BYTE>(request.postData[i]);
    }
    // The browser asks before it goes, as for every other navigation; the lock holds back the user
    // and the page, not the program.
    BOOL cancel = FALSE;
    OnBeforeNavigate2(lpszURL, dwFlags, lpszTargetFrameName, post, lpszHeaders, &cancel);
    if (cancel) return;
    // The address the program opens is the one the stored credentials and the certificate
    // permission are meant for; pages and their links do not move it.
    const CString origin = OriginOf(lpszURL);
    if (!origin.IsEmpty()) m_strTargetOrigin = origin;
    Load(request);
}

void CBGHtmlView::Load(const BGWebRequest& request)
{
#ifdef QANVIS_HAS_WEBENGINE
    BGHtmlEngine& e = *m_pEngine;
    // Asked from a shown window, the page is wanted now; a hidden one keeps the request for later.
    if (!e.started && e.host && e.host->isVisible() && IsWorthLoading(reinterpret_cast<LPCTSTR>(request.url.utf16())))
        EnsureBrowser();
    if (e.page && e.engineLoading) {
        // The engine ends its report of a load when the page then shown stops loading, also while
        // the next navigation is about to show its page; that page would then load unreported, and
        // the program's load with it (its images held back by the lock, its end never told). The
        // page shown stops first, and the program's load starts once the engine reported its end.
        e.deferred = true;
        e.deferredRequest = request;
        WebEngine()->trigger(&e, BGWebAction::Stop);
    } else if (e.page) {
        WebEngine()->load(&e, request);
    } else if (!e.started) {
        e.pending = true;
        e.pendingRequest = request;
    }
#else
    (void)request;
#endif
}

void CBGHtmlView::GoHome() { Navigate2(BROWSER_HOME); }

void CBGHtmlView::GoBack() { GoInHistory(false); }

void CBGHtmlView::GoForward() { GoInHistory(true); }

void CBGHtmlView::GoInHistory(bool bForward)
{
#ifdef QANVIS_HAS_WEBENGINE
    if (!m_pEngine->page) return;
    const BGWebAction action = bForward ? BGWebAction::Forward : BGWebAction::Back;
    bool enabled = false;
    WebEngine()->actionState(m_pEngine.get(), action, &enabled, nullptr);
    if (!enabled) return;  // nowhere to go: nothing is asked for
    m_pEngine->deferred = false;
    m_pEngine->programStep = BGHtmlEngine::Step::History;
    WebEngine()->trigger(m_pEngine.get(), action);
#else
    (void)bForward;
#endif
}

void CBGHtmlView::Refresh()
{
#ifdef QANVIS_HAS_WEBENGINE
    if (!m_pEngine->page) return;
    // The program's reload is not asked about, as the browser does not ask for one.
    m_pEngine->deferred = false;
    m_pEngine->programStep = BGHtmlEngine::Step::Reload;
    WebEngine()->trigger(m_pEngine.get(), BGWebAction::Reload);
#endif
}

void CBGHtmlView::Stop()
{
#ifdef QANVIS_HAS_WEBENGINE
    if (!m_pEngine->page) return;
    m_pEngine->deferred = false;  // a navigation waiting for the load before it goes too
    WebEngine()->trigger(m_pEngine.get(), BGWebAction::Stop);
#endif
}

CString CBGHtmlView::GetLocationURL() const
{
#ifdef QANVIS_HAS_WEBENGINE
    if (m_pEngine->page) return C(WebEngine()->url(m_pEngine.get()));
    // Not started yet: the address that will be loaded, written as the engine writes it.
    if (m_pEngine->pending) return C(QUrl(m_pEngine->pendingRequest.url).toString());
#endif
    return CString();
}

CString CBGHtmlView::GetLocationName() const
{
#ifdef QANVIS_HAS_WEBENGINE
    if (m_pEngine->page) return C(WebEngine()->title(m_pEngine.get()));
#endif
    return CString();
}

BOOL CBGHtmlView::GetBusy() const
{
#ifdef QANVIS_HAS_WEBENGINE
    return m_pEngine->loading ? TRUE : FALSE;
#else
    return FALSE;
#endif
}

void CBGHtmlView::SetOffline(BOOL bNewValue) { m_bOffline = bNewValue; }

HRESULT CBGHtmlView::Authenticate(LPCTSTR lpszURL, CString& strUser, CString& strPWD)
{
    const CString origin = OriginOf(lpszURL);
    if (origin.IsEmpty() || origin != m_strTargetOrigin) {
        CTRACE(u"CBGHtmlView::Authenticate: %s asks for credentials, which belong to %s only", origin.GetString(),
               m_strTargetOrigin.GetString());
        return E_FAIL;
    }
    // The blocks the browser takes hold 260 characters.
    strUser = m_strUser.Left(259);
    strPWD = m_strPWD.Left(259);
    return S_OK;
}

HRESULT CBGHtmlView::OnSecurityProblem(LPCTSTR lpszURL, DWORD dwProblem)
{
    if (!m_bAllowUnknownCertificate) return E_FAIL;
    if (dwProblem != ERROR_INTERNET_SEC_CERT_CN_INVALID && dwProblem != ERROR_INTERNET_INVALID_CA) return E_FAIL;
    const CString origin = OriginOf(lpszURL);
    if (origin.IsEmpty() || origin != m_strTargetOrigin) {
        CTRACE(u"CBGHtmlView::OnSecurityProblem: certificate problem %u of %s refused", dwProblem, origin.GetString());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CBGHtmlView::OnShowContextMenu(DWORD, LPPOINT ppt)
{
    if (!m_hNotifyWnd || !ppt) return S_FALSE;
    const LPARAM lParam =
        static_cast<LPARAM>((static_cast<DWORD>(ppt->y & 0xFFFF) << 16) | static_cast<DWORD>(ppt->x & 0xFFFF));
    return ::SendMessage(m_hNotifyWnd, WM_HTMLVIEW_NOTIFY, 1, lParam) != 0 ? S_OK : S_FALSE;
}

// The lock is not asked here: it holds back the page's own navigations before they are asked
// about (OnEngineNavigation), and the program's own go through.
void CBGHtmlView::OnBeforeNavigate2(LPCTSTR, DWORD, LPCTSTR, CByteArray&, LPCTSTR, BOOL* pbCancel)
{
    *pbCancel = FALSE;
}

void CBGHtmlView::OnNavigateError(LPCTSTR, LPCTSTR, DWORD, BOOL* pbCancel) { *pbCancel = FALSE; }

void CBGHtmlView::OnStatusTextChange(LPCTSTR lpszText)
{
    if (CFrameWnd* frame = GetParentFrame()) frame->SetMessageText(lpszText);
}

// ---- lock ---------------------------------------------------------------------------------------

namespace {
CString LockText()
{
    CBGLocalResource res(Resources::FindModule("Fenestro"));
    CString text;
    if (!text.LoadString(IDS_BG_HTMLVIEW_LOCKED)) text = u"The page is locked.";
    return text;
}

bool IsInputMessage(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: return true;
    default: return false;
    }
}
}  // namespace

void CBGHtmlView::LockNavigating(BOOL bLock)
{
    m_bLockNavigating = bLock ? TRUE : FALSE;
    UpdateLockText();
}

void CBGHtmlView::UpdateLockText()
{
    // The frame's message pane belongs to the view shown: a panel locked behind another view
    // leaves that view's text alone.
    const BOOL show = m_bLockNavigating && m_hWnd && IsWindowVisible() ? TRUE : FALSE;
    if (show == m_bLockTextShown) return;
    m_bLockTextShown = show;
    if (show) OnStatusTextChange(LockText());
    else OnStatusTextChange(u"");
}

void CBGHtmlView::OnEngineLinkHovered(LPCTSTR lpszText)
{
    const BOOL leaving = !lpszText || !*lpszText;
    // Off a link, a shown locked view says again that it is locked (the engine also says "" with
    // no link shown: the pane then keeps what it shows).
    if (!leaving || !m_bLockTextShown) OnStatusTextChange(lpszText ? lpszText : u"");
    else if (m_bLinkShown) OnStatusTextChange(LockText());
    m_bLinkShown = !leaving;
}

void CBGHtmlView::OnLockedAction()
{
    if (!m_hWnd || !IsWindowVisible()) return;  // a hidden page's refused request says nothing
    m_bLockTextShown = TRUE;
    OnStatusTextChange(LockText());
}

BOOL CBGHtmlView::AllowsRequest() const { return !IsInputLocked() || m_pEngine->programLoad ? TRUE : FALSE; }

BOOL CBGHtmlView::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg && IsInputMessage(pMsg->message) && IsInputLocked()) {
        // The windows around may still take a key for their own commands; the page gets none.
        const bool key = pMsg->message >= WM_KEYDOWN && pMsg->message <= WM_SYSKEYUP;
        if (key) {
            MSG outer = *pMsg;
            CWnd* parent = GetParent();
            outer.hwnd = parent ? parent->m_hWnd : nullptr;
            if (outer.hwnd && CWnd::WalkPreTranslateTree(nullptr, &outer)) return TRUE;
        }
        if (pMsg->message == WM_LBUTTONDOWN || pMsg->message == WM_RBUTTONDOWN || pMsg->message == WM_MBUTTONDOWN ||
            pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN)
            OnLockedAction();
        return TRUE;
    }
    return CWnd::PreTranslateMessage(pMsg);
}

BOOL CBGHtmlView::OnEngineNavigation(LPCTSTR lpszURL, int nType, BOOL bMainFrame, BOOL bOwnPage)
{
    BGHtmlEngine& e = *m_pEngine;
    if (nType == BGNavRedirect) {
        // The engine names two things a redirect: the server's answer to a navigation under way,
        // which goes on with it, and a page that replaces itself (a meta refresh,
        // location.replace), which is the page's own navigation.
        if (bOwnPage && bMainFrame) {
            if (e.navigationPending) return TRUE;
        } else if (!IsInputLocked() || (bOwnPage && e.programLoad)) {
            return TRUE;
        }
    }
    bool program = false;
    if (bOwnPage && bMainFrame) {
        // Only the program loads an address into the view's own page; a reload or history step
        // it asked for is this navigation or none.
        const BGHtmlEngine::Step step = e.programStep;
        e.programStep = BGHtmlEngine::Step::None;
        program = nType == BGNavTyped || (nType == BGNavReload && step == BGHtmlEngine::Step::Reload) ||
                  (nType == BGNavBackForward && step == BGHtmlEngine::Step::History);
    } else if (bOwnPage && e.programLoad) {
        return TRUE;  // the frames of the page the program loads belong to that load
    }
    if (!program) {
        if (IsInputLocked()) {
            if (bOwnPage && bMainFrame) e.refusedUrl = Q(lpszURL);
            OnLockedAction();
            return FALSE;
        }
        BOOL cancel = FALSE;
        CByteArray post;
        OnBeforeNavigate2(lpszURL, 0, bMainFrame ? nullptr : u"_frame", post, nullptr, &cancel);
        if (cancel) return FALSE;
    }
    if (bOwnPage && bMainFrame) {
        e.programLoad = program;
        e.navigationPending = true;
        e.refusedUrl.clear();
    }
    return TRUE;
}

void CBGHtmlView::OnEngineLoadStarted(LPCTSTR lpszURL)
{
    m_pEngine->engineLoading = true;
    // The start of a navigation the lock refused: the page shown goes on as it was.
    if (lpszURL && !m_pEngine->refusedUrl.isEmpty() && m_pEngine->refusedUrl == Q(lpszURL)) return;
    m_pEngine->loading = true;
    // A load that starts without a navigation to ask about (a blank page reloaded) ends the step.
    m_pEngine->programStep = BGHtmlEngine::Step::None;
}

void CBGHtmlView::OnEngineUrlChanged()
{
    m_pEngine->programStep = BGHtmlEngine::Step::None;
    m_pEngine->navigationPending = false;
}

void CBGHtmlView::OnEngineLoadFinished(BOOL bSucceeded, LPCTSTR lpszURL, DWORD dwStatus, BOOL bStopped)
{
    BGHtmlEngine& e = *m_pEngine;
    e.engineLoading = false;
#ifdef QANVIS_HAS_WEBENGINE
    if (e.deferred) {
        // The page left behind stopped: no end of the view's, the program's load goes out now
        // (and the view stays busy with it).
        e.deferred = false;
        e.loading = true;
        e.programLoad = false;
        e.navigationPending = false;
        e.refusedUrl.clear();
        if (e.page) WebEngine()->load(&e, e.deferredRequest);
        return;
    }
#endif
    CString shown;
    if (!bSucceeded && lpszURL && !e.refusedUrl.isEmpty() && e.refusedUrl == Q(lpszURL)) {
        // The end of a navigation the lock refused is no failure of the page shown. The engine
        // reports no other end of a load that ran meanwhile: the page shown is complete as it is.
        e.refusedUrl.clear();
        if (!e.loading) return;
        bSucceeded = TRUE;
        bStopped = FALSE;
        dwStatus = 0;
        shown = GetLocationURL();
        lpszURL = shown;
    }
    // A load that ended has shown its page (also under the address it had before).
    if (!bStopped) e.navigationPending = false;
    e.loading = false;
    e.programLoad = false;    // the page's own requests are held back again while locked
    OnProgressChange(-1, 0);  // the download is over, as the browser reports it
    if (bSucceeded) {
        OnNavigateComplete2(lpszURL);
        OnDocumentComplete(lpszURL);
    } else {
        BOOL cancel = FALSE;
        OnNavigateError(lpszURL, nullptr, dwStatus, &cancel);
    }
}

BOOL CBGHtmlView::OnEngineNewWindow()
{
    if (IsInputLocked()) {
        OnLockedAction();
        return FALSE;
    }
    BOOL cancel = FALSE;
    OnNewWindow2(&cancel);
    return cancel ? FALSE : TRUE;
}

HRESULT CBGHtmlView::QueryFormsCommand(DWORD dwCommandID, BOOL* pbSupported, BOOL* pbEnabled, BOOL* pbChecked)
{
#ifdef QANVIS_HAS_WEBENGINE
    if (!m_pEngine->page) return E_FAIL;
    BGWebAction action;
    switch (dwCommandID) {
    case IDM_COPY: action = BGWebAction::Copy; break;
    case IDM_CUT: action = BGWebAction::Cut; break;
    case IDM_PASTE: action = BGWebAction::Paste; break;
    default:
        if (pbSupported) *pbSupported = FALSE;
        return S_OK;
    }
    bool enabled = false, checked = false;
    WebEngine()->actionState(m_pEngine.get(), action, &enabled, &checked);
    if (pbSupported) *pbSupported = TRUE;
    if (pbEnabled) *pbEnabled = enabled ? TRUE : FALSE;
    if (pbChecked) *pbChecked = checked ? TRUE : FALSE;
    return S_OK;
#else
    (void)dwCommandID, (void)pbSupported, (void)pbEnabled, (void)pbChecked;
    return E_FAIL;
#endif
}

HRESULT CBGHtmlView::ExecFormsCommand(DWORD dwCommandID)
{
#ifdef QANVIS_HAS_WEBENGINE
    if (!m_pEngine->page) return E_FAIL;
    switch (dwCommandID) {
    case IDM_COPY: WebEngine()->trigger(m_pEngine.get(), BGWebAction::Copy); return S_OK;
    case IDM_CUT: WebEngine()->trigger(m_pEngine.get(), BGWebAction::Cut); return S_OK;
    case IDM_PASTE: WebEngine()->trigger(m_pEngine.get(), BGWebAction::Paste); return S_OK;
    default: return E_FAIL;
    }
#else
    (void)dwCommandID;
    return E_FAIL;
#endif
}

// The page's own print request, which the engine hands to the print handling.
void CBGHtmlView::OnFilePrint() { ExecScript(u"window.print();"); }

void CBGHtmlView::ExecScript(LPCTSTR lpszScript)
{
#ifdef QANVIS_HAS_WEBENGINE
    if (m_pEngine->page && lpszScript) WebEngine()->runJavaScript(m_pEngine.get(), Q(lpszScript));
#else
    (void)lpszScript;
#endif
}

// ---- control --------------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CBGHtmlCtrl, CBGWnd)

BEGIN_MESSAGE_MAP(CBGHtmlCtrl, CBGWnd)
ON_WM_SIZE()
END_MESSAGE_MAP()

CBGHtmlView* CBGHtmlCtrl::CreateView() { return static_cast<CBGHtmlView*>(RUNTIME_CLASS(CBGHtmlView)->CreateObject()); }

BOOL CBGHtmlCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID)) return FALSE;
    return InitializeBrowserControl(this, AFX_IDW_PANE_FIRST);
}

BOOL CBGHtmlCtrl::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    if (m_hWnd || !pParent) return FALSE;
    CWnd* placeholder = pParent->GetDlgItem(static_cast<int>(nID));
    QPointer<QWidget> old = placeholder ? placeholder->GetWidget() : nullptr;
    if (!old) return FALSE;
    QWidget* container = old->parentWidget();
    const QRect where = old->geometry();
    const DWORD style = (placeholder->GetStyle() | WS_CHILD) & ~WS_DISABLED;
    const bool visible = !old->isHidden();
    if (!CWnd::CreateEx(0, nullptr, nullptr, style & ~WS_VISIBLE,
                        CRect(where.left(), where.top(), where.right() + 1, where.bottom() + 1), pParent, nID))
        return FALSE;
    QWidget* w = GetWidget();
    if (container && w->parentWidget() != container) w->setParent(container);
    w->setGeometry(where);
    if (QLayout* layout = container ? container->layout() : nullptr) delete layout->replaceWidget(old, w);
    w->stackUnder(old);
    // The placeholder gives way: its window, and its widget if the window did not take it along.
    placeholder->DestroyWindow();
    delete old.data();
    if (visible) w->show();
    PreSubclassWindow();
    return m_hWnd != nullptr;
}

void CBGHtmlCtrl::PreSubclassWindow() { InitializeBrowserControl(this, AFX_IDW_PANE_FIRST); }

void DDX_Control(CDataExchange* pDX, int nIDC, CBGHtmlCtrl& rControl)
{
    if (rControl.GetSafeHwnd() || !pDX || !pDX->m_pDlgWnd) return;
    if (!pDX->m_pDlgWnd->GetDlgItem(nIDC)) AfxThrowNotSupportedException();
    rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

BOOL CBGHtmlCtrl::InitializeBrowserControl(CWnd* pParent, UINT nID)
{
    m_pHtmlView = CreateView();
    if (!m_pHtmlView || !m_pHtmlView->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                             CRect(0, 0, 0, 0), pParent, nID)) {
        delete m_pHtmlView;  // never had a window, so it did not delete itself
        m_pHtmlView = nullptr;
        DestroyWindow();
        return FALSE;
    }
    m_pHtmlView->SetSilent(TRUE);
    m_pHtmlView->OnInitialUpdate();
    CRect rc;
    GetClientRect(&rc);
    m_pHtmlView->MoveWindow(0, 0, rc.Width(), rc.Height());
    m_pHtmlView->Navigate2(BROWSER_HOME);
    return TRUE;
}

void CBGHtmlCtrl::OnSize(UINT, int cx, int cy)
{
    if (m_pHtmlView && m_pHtmlView->GetSafeHwnd()) m_pHtmlView->MoveWindow(0, 0, cx, cy);
}

// ---- the kit's browser control ------------------------------------------------------------------

// The control's page: a view of its own whose events become the control's.
class CBCGPWebView2Ctrl::CPage : public CBGHtmlView {
public:
    explicit CPage(CBCGPWebView2Ctrl* ctrl) : m_ctrl(ctrl) {}
    void OnBeforeNavigate2(LPCTSTR lpszURL, DWORD, LPCTSTR, CByteArray&, LPCTSTR, BOOL* pbCancel) override
    {
        m_ctrl->OnNavigationStarting(lpszURL, pbCancel);
    }
    void OnDocumentComplete(LPCTSTR) override
    {
        m_ctrl->OnNavigationCompleted(TRUE, 0);
        m_ctrl->OnHistoryChanged();
    }
    void OnNavigateError(LPCTSTR, LPCTSTR, DWORD dwError, BOOL* pbCancel) override
    {
        *pbCancel = FALSE;
        m_ctrl->OnNavigationCompleted(FALSE, static_cast<int>(dwError));
    }
    void OnTitleChange(LPCTSTR) override { m_ctrl->OnDocumentTitleChanged(); }
    // The address of the new window is not known before its page loads.
    void OnNewWindow2(BOOL* pbCancel) override
    {
        BOOL handled = FALSE;
        m_ctrl->OnNewWindowRequested(u"", &handled);
        *pbCancel = handled;
    }
    void OnStatusTextChange(LPCTSTR) override {}
    // The page follows the lock of the view the control sits in, and tells that view what it held back.
    BOOL IsInputLocked() const override
    {
        const CBGHtmlView* view = OwnerView();
        return view ? view->IsInputLocked() : CBGHtmlView::IsInputLocked();
    }
    void OnLockedAction() override
    {
        if (CBGHtmlView* view = OwnerView()) view->OnLockedAction();
    }
    using CBGHtmlView::ExecScript;

private:
    CBGHtmlView* OwnerView() const
    {
        CWnd* parent = m_ctrl->GetParent();
        return parent && parent->IsKindOf(RUNTIME_CLASS(CBGHtmlView)) ? static_cast<CBGHtmlView*>(parent) : nullptr;
    }
    CBCGPWebView2Ctrl* m_ctrl;
};

IMPLEMENT_DYNAMIC(CBCGPWebView2Ctrl, CWnd)

BEGIN_MESSAGE_MAP(CBCGPWebView2Ctrl, CWnd)
ON_WM_SIZE()
END_MESSAGE_MAP()

CBCGPWebView2Ctrl::CBCGPWebView2Ctrl() = default;
CBCGPWebView2Ctrl::~CBCGPWebView2Ctrl()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CBCGPWebView2Ctrl::Create(const RECT& rect, CWnd* pParentWnd, UINT nID, DWORD dwStyle, DWORD, void*)
{
    if (!CWnd::CreateEx(0, nullptr, nullptr, dwStyle | WS_CHILD, rect, pParentWnd, nID)) return FALSE;
#ifdef QANVIS_HAS_WEBENGINE
    // A browser only where the engine can be loaded; the page is made with it.
    if (!WebEngine()) return TRUE;
    auto* page = new CPage(this);
    CRect rc;
    GetClientRect(&rc);
    if (!page->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, rc, this, AFX_IDW_PANE_FIRST)) {
        delete page;
        return TRUE;
    }
    m_pPage = page;
#endif
    return TRUE;
}

BOOL CBCGPWebView2Ctrl::HasBrowser() const { return m_pPage && m_pPage->GetSafeHwnd() ? TRUE : FALSE; }

void CBCGPWebView2Ctrl::EnableDefaultScriptDialogs(BOOL bEnable) { m_bScriptDialogs = bEnable ? TRUE : FALSE; }

void CBCGPWebView2Ctrl::Navigate(LPCTSTR lpszURL)
{
    if (HasBrowser()) m_pPage->Navigate2(lpszURL);
}
void CBCGPWebView2Ctrl::GoBack()
{
    if (HasBrowser()) m_pPage->GoBack();
}
void CBCGPWebView2Ctrl::GoForward()
{
    if (HasBrowser()) m_pPage->GoForward();
}
void CBCGPWebView2Ctrl::Refresh()
{
    if (HasBrowser()) m_pPage->Refresh();
}
void CBCGPWebView2Ctrl::Stop()
{
    if (HasBrowser()) m_pPage->Stop();
}
CString CBCGPWebView2Ctrl::GetTitle() const { return HasBrowser() ? m_pPage->GetLocationName() : CString(); }
void CBCGPWebView2Ctrl::ExecuteScript(LPCTSTR lpszScript, int)
{
    if (HasBrowser()) m_pPage->ExecScript(lpszScript);
}
QWidget* CBCGPWebView2Ctrl::GetBrowserWidget() const { return HasBrowser() ? m_pPage->GetBrowserWidget() : nullptr; }

void CBCGPWebView2Ctrl::OnSize(UINT, int cx, int cy)
{
    if (HasBrowser()) m_pPage->MoveWindow(0, 0, cx, cy);
}

// ---- the second view's control ----------------------------------------------------------------

IMPLEMENT_DYNAMIC(CBGEdgeCtrl, CBCGPWebView2Ctrl)

CBGHtmlView2* CBGEdgeCtrl::GetView() const
{
    CWnd* parent = GetParent();
    return parent && parent->IsKindOf(RUNTIME_CLASS(CBGHtmlView2)) ? static_cast<CBGHtmlView2*>(parent) : nullptr;
}

void CBGEdgeCtrl::OnNavigationStarting(LPCTSTR lpszURL, BOOL* pbCancel)
{
    m_strURL = lpszURL ? lpszURL : u"";
    CBGHtmlView2* view = GetView();
    if (!view) return;
    CByteArray post;
    view->OnBeforeNavigate2(m_strURL, 0, nullptr, post, nullptr, pbCancel);
}

void CBGEdgeCtrl::OnNavigationCompleted(BOOL bSuccess, int nWebErrorStatus)
{
    CBGHtmlView2* view = GetView();
    if (!view) return;
    if (bSuccess) {
        view->OnNavigateComplete2(m_strURL);
        return;
    }
    BOOL cancel = TRUE;
    view->OnNavigateError(m_strURL, nullptr, static_cast<DWORD>(nWebErrorStatus), &cancel);
    view->SetBusy(FALSE);
}

void CBGEdgeCtrl::OnDocumentTitleChanged()
{
    if (CBGHtmlView2* view = GetView()) view->OnTitleChange(GetTitle());
}

void CBGEdgeCtrl::OnHistoryChanged()
{
    CBGHtmlView2* view = GetView();
    if (!view) return;
    view->DocumentComplete(m_strURL);
    view->SetBusy(FALSE);
}

// This framework has no document manager to open a view of its own for the window: the kit's
// default handling opens it.
void CBGEdgeCtrl::OnNewWindowRequested(LPCTSTR lpszURL, BOOL* pbHandled)
{
    if (!*pbHandled) CBCGPWebView2Ctrl::OnNewWindowRequested(lpszURL, pbHandled);
}

// ---- second view --------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CBGHtmlView2, CBGHtmlView)
IMPLEMENT_DYNCREATE(CBGHtmlCtrl2, CBGHtmlCtrl)

int CBGHtmlView2::m_bGoAddress = 1;

BEGIN_MESSAGE_MAP(CBGHtmlView2, CBGHtmlView)
ON_WM_SIZE()
ON_COMMAND(57607, OnFilePrintCmd2)
ON_COMMAND(57608, OnFilePrintCmd2)
END_MESSAGE_MAP()

CString CBGHtmlView2::GetHomeURI() { return CString(BROWSER_HOME); }

BOOL CBGHtmlView2::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                          CWnd* pParentWnd, UINT nID, void* pContext)
{
    if (!CBGHtmlView::Create(lpszClassName, lpszWindowName, dwStyle, rect, pParentWnd, nID, pContext)) return FALSE;
    CRect rc;
    GetClientRect(&rc);
    // The kit's control takes over where it holds a browser; the view's own stays otherwise.
    if (m_wndEdge.Create(rc, this, nID, WS_CHILD | WS_VISIBLE, 0, nullptr) && !m_wndEdge.HasBrowser())
        m_wndEdge.DestroyWindow();
    return TRUE;
}

void CBGHtmlView2::OnSize(UINT nType, int cx, int cy)
{
    CBGHtmlView::OnSize(nType, cx, cy);
    if (IsEdgeMode()) m_wndEdge.MoveWindow(0, 0, cx, cy);
}

void CBGHtmlView2::OnInitialUpdate()
{
    CBGHtmlView::OnInitialUpdate();
    ModifyStyle(0, WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER);
    if (!IsEdgeMode()) CBGHtmlView::SetOffline(FALSE);
    if (IsEdgeMode()) m_wndEdge.EnableDefaultScriptDialogs(TRUE);
    else CBGHtmlView::SetSilent(TRUE);
    if (m_bGoAddress) {
        SetBusy(TRUE);
        GoHome();
    }
}

void CBGHtmlView2::Navigate2(LPCTSTR lpszURL, DWORD dwFlags, LPCTSTR lpszTargetFrameName, LPCTSTR lpszHeaders,
                             LPVOID lpvPostData, DWORD dwPostDataLen)
{
    if (IsEdgeMode()) m_wndEdge.Navigate(lpszURL);  // the kit's control takes the address alone
    else CBGHtmlView::Navigate2(lpszURL, dwFlags, lpszTargetFrameName, lpszHeaders, lpvPostData, dwPostDataLen);
}

void CBGHtmlView2::NavigateB(LPCTSTR lpszURL, DWORD dwFlags, LPCTSTR lpszTargetFrameName, LPCTSTR lpszHeaders,
                             LPVOID lpvPostData, DWORD dwPostDataLen)
{
    m_bTitleReceived = FALSE;
    Navigate2(lpszURL, dwFlags, lpszTargetFrameName, lpszHeaders, lpvPostData, dwPostDataLen);
}

void CBGHtmlView2::GoHome()
{
    const CString home = GetHomeURI();
    if (home.IsEmpty()) return;
    if (IsEdgeMode()) m_wndEdge.Navigate(home);
    else CBGHtmlView::Navigate2(home);
}

void CBGHtmlView2::GoBack()
{
    if (IsEdgeMode()) m_wndEdge.GoBack();
    else CBGHtmlView::GoBack();
}

void CBGHtmlView2::GoForward()
{
    if (IsEdgeMode()) m_wndEdge.GoForward();
    else CBGHtmlView::GoForward();
}

void CBGHtmlView2::Refresh()
{
    if (IsEdgeMode()) m_wndEdge.Refresh();
    else CBGHtmlView::Refresh();
}

void CBGHtmlView2::Stop()
{
    if (IsEdgeMode()) m_wndEdge.Stop();
    else CBGHtmlView::Stop();
}

CString CBGHtmlView2::GetLocationURL() const
{
    return IsEdgeMode() ? m_wndEdge.m_strURL : CBGHtmlView::GetLocationURL();
}

CString CBGHtmlView2::GetLocationName() const
{
    return IsEdgeMode() ? m_wndEdge.GetTitle() : CBGHtmlView::GetLocationName();
}

void CBGHtmlView2::SetSilent(BOOL bNewValue)
{
    if (IsEdgeMode()) m_wndEdge.EnableDefaultScriptDialogs(bNewValue);
    else CBGHtmlView::SetSilent(bNewValue);
}

void CBGHtmlView2::SetOffline(BOOL bNewValue)
{
    if (!IsEdgeMode()) CBGHtmlView::SetOffline(bNewValue);
}

void CBGHtmlView2::OnFilePrint()
{
    if (IsEdgeMode()) m_wndEdge.ExecuteScript(u"window.print();", 0);
    else CBGHtmlView::OnFilePrint();
}

void CBGHtmlView2::OnViewRefresh()
{
    SetBusy(TRUE);
    Refresh();
}

void CBGHtmlView2::OnBeforeNavigate2(LPCTSTR lpszURL, DWORD, LPCTSTR, CByteArray&, LPCTSTR, BOOL*)
{
    SetBusy(TRUE);
    // Until a page sent its title, the document shows the address it goes to.
    if (!m_bTitleReceived && lpszURL) SetWindowText(lpszURL);
}

void CBGHtmlView2::OnTitleChange(LPCTSTR lpszText)
{
    SetWindowText(lpszText ? lpszText : u"");
    m_bTitleReceived = TRUE;
}

void CBGHtmlView2::OnNavigateComplete2(LPCTSTR)
{
    Invalidate(FALSE);
    UpdateWindow();
}

void CBGHtmlView2::OnProgressChange(long nProgress, long nProgressMax)
{
    CBGHtmlView::OnProgressChange(nProgress, nProgressMax);
    if (nProgressMax <= 0) SetBusy(FALSE);
}

void CBGHtmlView2::DocumentComplete(LPCTSTR lpszURL)
{
    if (!IsEdgeMode()) OnDocumentComplete(lpszURL);
}

CBGHtmlView* CBGHtmlCtrl2::CreateView()
{
    return static_cast<CBGHtmlView*>(RUNTIME_CLASS(CBGHtmlView2)->CreateObject());
}
