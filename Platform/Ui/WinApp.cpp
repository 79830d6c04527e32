#include "WinApp.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <vector>

#include "Resources.h"
#include "Trace.h"
#include "UiThread.h"
#include "private/UiPrivate.h"

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {
CWinApp* g_app = nullptr;
std::atomic<bool> g_quit{false};
std::atomic<int> g_exitCode{0};
// The modal loops running on the UI thread, innermost last (UI thread only).
std::vector<CModalLoopScope*> g_modalLoops;
}  // namespace

void EndModalLoopsForQuit()
{
    // Innermost first; a loop that an end took away meanwhile is skipped.
    const std::vector<CModalLoopScope*> loops = g_modalLoops;
    for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
        if (std::find(g_modalLoops.begin(), g_modalLoops.end(), *it) == g_modalLoops.end()) continue;
        CModalLoopScope* scope = *it;
        if (scope->m_bEndedByQuit) continue;
        scope->m_bEndedByQuit = TRUE;
        if (scope->m_fnEnd) scope->m_fnEnd();
    }
}

CModalLoopScope::CModalLoopScope(std::function<void()> fnEnd) : m_fnEnd(std::move(fnEnd))
{
    g_modalLoops.push_back(this);
    if (g_quit.load()) m_bEndedByQuit = TRUE;
}

CModalLoopScope::~CModalLoopScope()
{
    const auto it = std::find(g_modalLoops.begin(), g_modalLoops.end(), this);
    if (it != g_modalLoops.end()) g_modalLoops.erase(it);
}

BOOL AfxIsQuitPending() { return g_quit.load() ? TRUE : FALSE; }

int AfxGetModalLoopDepth() { return static_cast<int>(g_modalLoops.size()); }

const AFX_MSGMAP* CWinThread::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWinThread::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CWinThread::DispatchThreadMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    const AFX_MSGMAP_ENTRY* e = FindEntry(message, 0, 0);
    if (!e) return FALSE;
    try {
        CallEntry(e, message, wParam, lParam, 0);
    } catch (CException* ex) {
        MSG msg{nullptr, message, wParam, lParam, 0, {0, 0}};
        ProcessWndProcException(ex, &msg);
        ex->Delete();
    }
    return TRUE;
}

int CWinThread::ExitInstance() { return g_exitCode.load(); }

void CWinThread::RunMessageLoop(BOOL (*done)(void* context), void* context)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return;
    LONG lCount = 0;
    bool bIdle = true;
    UiCore::ArmIdle();
    while (!g_quit.load() && !(done && done(context))) {
        if (bIdle) {
            // Messages first; the idle work runs only while none waits.
            if (dispatcher->processEvents(QEventLoop::AllEvents)) {
                if (UiCore::TakeIdleArm()) lCount = 0;
                continue;
            }
            UiCore::TakeIdleArm();
            if (OnIdle(lCount++)) continue;
            bIdle = false;
        }
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!UiCore::TakeIdleArm()) continue;  // a tick or a paint: the states shown still hold
        bIdle = true;
        lCount = 0;
    }
}

int CWinThread::Run()
{
    AfxUiInitialize();
    // A quit posted before the loop (during InitInstance) ends it at once.
    RunMessageLoop();
    const int code = ExitInstance();
    // The quit is taken: a later Run of the same object loops again.
    g_quit = false;
    return code;
}

namespace {
// The windows below w that are shown: a hidden window (and all below it) shows no command state,
// and it gets its states in the first pass after it is shown.
void ShownDescendants(QWidget* w, std::vector<HWND>& out)
{
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (!c || c->isWindow() || c->isHidden()) continue;
        const QVariant v = c->property("qanvis.hwnd");
        if (v.isValid()) out.push_back(HandleToHwnd(v.toUInt()));
        ShownDescendants(c, out);
    }
}
}  // namespace

BOOL CWinThread::OnIdle(LONG lCount)
{
    if (lCount > 0) return FALSE;
    // The command states of every top-level window and its children.
    std::vector<HWND> frames;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        const QVariant v = w->property("qanvis.hwnd");
        if (v.isValid()) frames.push_back(HandleToHwnd(v.toUInt()));
    }
    for (HWND h : frames) {
        CWnd* wnd = CWnd::FromHandle(h);
        if (!wnd) continue;
        wnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        QWidget* top = CWnd::FromHandle(h) ? wnd->GetWidget() : nullptr;
        if (!top) continue;
        std::vector<HWND> shown;
        ShownDescendants(top, shown);
        for (HWND c : shown)
            if (CWnd* child = CWnd::FromHandle(c)) child->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    }
    return TRUE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) { return pMsg ? AfxIsIdleMessage(pMsg->message) : FALSE; }

BOOL CWinThread::PreTranslateMessage(MSG* pMsg)
{
    CWnd* main = GetMainWnd();
    return CWnd::WalkPreTranslateTree(main ? main->m_hWnd : nullptr, pMsg);
}

LRESULT CWinThread::ProcessWndProcException(CException* e, const MSG* pMsg)
{
    CTRACE(CTRACE_LEVEL_FAILURE, u"CWinThread::ProcessWndProcException: message 0x%04X ended by: %s...",
           pMsg ? pMsg->message : 0u, e ? static_cast<LPCTSTR>(e->GetMessage()) : u"");
    return pMsg && pMsg->message == WM_CREATE ? -1 : 0;
}

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName ? lpszAppName : u"")
{
    if (!g_app) {
        g_app = this;
        // A new program starts with no quit of an earlier one pending.
        g_quit = false;
        g_exitCode = 0;
    }
}

CWinApp::~CWinApp()
{
    if (g_app == this) {
        g_app = nullptr;
        g_quit = false;
    }
}

BOOL CWinApp::OnIdle(LONG lCount) { return CWinThread::OnIdle(lCount); }

LRESULT CWinApp::ProcessWndProcException(CException* e, const MSG* pMsg)
{
    return CWinThread::ProcessWndProcException(e, pMsg);
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) { m_pszRegistryKey = lpszRegistryKey ? lpszRegistryKey : u""; }

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->GetMainWnd() : nullptr; }

void AfxPostQuitMessage(int nExitCode)
{
    g_exitCode = nExitCode;
    g_quit = true;
    // The modal loops belong to the UI thread: another thread's quit ends them there.
    if (AfxIsUiThread()) EndModalLoopsForQuit();
    else if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { EndModalLoopsForQuit(); }, Qt::QueuedConnection);
    if (QAbstractEventDispatcher* d =
            QAbstractEventDispatcher::instance(QApplication::instance() ? QApplication::instance()->thread() : nullptr))
        d->wakeUp();
}

HINSTANCE AfxLoadLibrary(LPCTSTR lpszModuleName)
{
    if (!lpszModuleName || !*lpszModuleName) return nullptr;
    std::u16string name(lpszModuleName);
    const size_t slash = name.find_last_of(u"/\\");
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    if (name.size() > 4) {
        std::u16string ext = name.substr(name.size() - 4);
        for (char16_t& c : ext) c = static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
        if (ext == u".dll") name.resize(name.size() - 4);
    }
    std::string narrow;
    for (char16_t c : name) {
        if (c > 0x7F) return nullptr;
        narrow.push_back(static_cast<char>(c));
    }
    return Resources::FindModule(narrow.c_str());
}

BOOL AfxFreeLibrary(HINSTANCE hInstLib) { return hInstLib ? TRUE : FALSE; }
