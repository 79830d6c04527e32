#include "Wnd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>

#include "FrameWnd.h"
#include "Resources.h"
#include "UiThread.h"
#include "WinApp.h"
#include "private/UiPrivate.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

// ---- CCmdTarget ---------------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(UINT nMessage, UINT nCode, UINT nID) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            const UINT msg = e->pnRegistered ? *e->pnRegistered : e->nMessage;
            if (msg != nMessage || (e->pnRegistered && msg == 0)) continue;
            if (nMessage == WM_COMMAND || nMessage == WM_NOTIFY) {
                if (e->nCode != nCode || nID < e->nID || nID > e->nLastID) continue;
            } else if (nMessage == WM_REFLECT_BASE + WM_COMMAND && e->nCode != nCode) {
                continue;
            }
            return e;
        }
    }
    return nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
LRESULT CCmdTarget::CallEntry(const AFX_MSGMAP_ENTRY* e, UINT nMessage, WPARAM wParam, LPARAM lParam, UINT nID)
{
    const auto point = [lParam] {
        return CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    };
    switch (e->nSig) {
    case AfxSig_lwl: return (this->*reinterpret_cast<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(e->pfn))(wParam, lParam);
    case AfxSig_vv: (this->*reinterpret_cast<void (CCmdTarget::*)()>(e->pfn))(); return 0;
    case AfxSig_bv: return (this->*reinterpret_cast<BOOL (CCmdTarget::*)()>(e->pfn))();
    case AfxSig_vw: (this->*reinterpret_cast<void (CCmdTarget::*)(UINT)>(e->pfn))(nID); return 0;
    case AfxSig_cmdui:
        (this->*reinterpret_cast<void (CCmdTarget::*)(CCmdUI*)>(e->pfn))(reinterpret_cast<CCmdUI*>(lParam));
        return 0;
    case AfxSig_notify: {
        LRESULT result = 0;
        (this->*reinterpret_cast<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(e->pfn))(reinterpret_cast<NMHDR*>(lParam),
                                                                                  &result);
        return result;
    }
    case AfxSig_timer: (this->*reinterpret_cast<void (CCmdTarget::*)(UINT_PTR)>(e->pfn))(wParam); return 0;
    case AfxSig_syscmd:
        (this->*reinterpret_cast<void (CCmdTarget::*)(UINT, LPARAM)>(e->pfn))(static_cast<UINT>(wParam), lParam);
        return 0;
    case AfxSig_create:
        return (this->*reinterpret_cast<int (CCmdTarget::*)(LPCREATESTRUCT)>(e->pfn))(
            reinterpret_cast<LPCREATESTRUCT>(lParam));
    case AfxSig_mouse:
        (this->*reinterpret_cast<void (CCmdTarget::*)(UINT, CPoint)>(e->pfn))(static_cast<UINT>(wParam), point());
        return 0;
    case AfxSig_wheel:
        return (this->*reinterpret_cast<BOOL (CCmdTarget::*)(UINT, short, CPoint)>(e->pfn))(
            LOWORD(wParam), static_cast<short>(HIWORD(wParam)), point());
    case AfxSig_key:
        (this->*reinterpret_cast<void (CCmdTarget::*)(UINT, UINT, UINT)>(e->pfn))(static_cast<UINT>(wParam),
                                                                                  LOWORD(lParam), HIWORD(lParam));
        return 0;
    case AfxSig_size:
        (this->*reinterpret_cast<void (CCmdTarget::*)(UINT, int, int)>(e->pfn))(static_cast<UINT>(wParam),
                                                                                LOWORD(lParam), HIWORD(lParam));
        return 0;
    case AfxSig_activate:
        (this->*reinterpret_cast<void (CCmdTarget::*)(UINT, CWnd*, BOOL)>(e->pfn))(
            LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam));
        return 0;
    case AfxSig_ctxmenu:
        (this->*reinterpret_cast<void (CCmdTarget::*)(CWnd*, CPoint)>(e->pfn))(
            CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), point());
        return 0;
    case AfxSig_scroll:
        (this->*reinterpret_cast<void (CCmdTarget::*)(UINT, UINT, CWnd*)>(e->pfn))(
            LOWORD(wParam), HIWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)));
        return 0;
    default: return 0;
    }
    (void)nMessage;
}
#pragma GCC diagnostic pop

BOOL CCmdTarget::HandlesMessage(UINT nMessage) const { return FindEntry(nMessage, 0, 0) ? TRUE : FALSE; }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (!e) return FALSE;
    if (pHandlerInfo) return TRUE;  // only asked whether a handler exists
    if (nCode == CN_UPDATE_COMMAND_UI) {
        auto* pCmdUI = static_cast<CCmdUI*>(pExtra);
        if (!pCmdUI) return FALSE;  // no state object to set
        pCmdUI->m_bContinueRouting = FALSE;
        CallEntry(e, WM_COMMAND, 0, reinterpret_cast<LPARAM>(pCmdUI), nID);
        return !pCmdUI->m_bContinueRouting;
    }
    const LRESULT r = CallEntry(e, WM_COMMAND, 0, 0, nID);
    return e->nSig == AfxSig_bv ? static_cast<BOOL>(r) : TRUE;
}

// ---- CCmdUI -------------------------------------------------------------------------------

void CCmdUI::Enable(BOOL bOn)
{
    if (m_pAction) m_pAction->setEnabled(bOn != FALSE);
    if (m_pOther) m_pOther->EnableWindow(bOn);
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck)
{
    if (m_pAction) {
        m_pAction->setCheckable(true);
        m_pAction->setChecked(nCheck != 0);
    }
}

void CCmdUI::SetText(LPCTSTR text)
{
    if (m_pAction) m_pAction->setText(QString::fromUtf16(text ? text : u""));
}

void CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler)
{
    if (!pTarget) return;
    m_bEnableChanged = FALSE;
    const BOOL bHandled = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (bHandled || !bDisableIfNoHndler || m_bEnableChanged) return;
    // No state handler: enabled when some object handles the command itself.
    int probe = 0;
    Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, nullptr, &probe) ? TRUE : FALSE);
}

// ---- CWnd ---------------------------------------------------------------------------------

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd::CWnd() : d(new CWndPrivate) {}

CWnd::~CWnd()
{
    if (m_hWnd) DestroyWindow();
    UiCore::UnregisterWindow(this);
    delete d;
}

CWnd* CWnd::FromWidget(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property("qanvis.hwnd");
        if (v.isValid()) {
            if (CWnd* wnd = FromHandle(HandleToHwnd(v.toUInt()))) return wnd;
        }
    }
    return nullptr;
}

QWidget* CWnd::GetWidget() const { return d->widget.data(); }

QWidget* CWnd::CreateWidget(QWidget* parent, DWORD) { return new QWidget(parent); }

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, LPVOID lpParam)
{
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle, rect, pParentWnd, nID, lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    if (m_hWnd || !AfxIsUiThread()) return FALSE;
    AfxUiInitialize();
    QWidget* parent = pParentWnd ? pParentWnd->GetWidget() : nullptr;
    QWidget* widget = CreateWidget((dwStyle & WS_CHILD) ? parent : nullptr, dwStyle);
    if (!widget) return FALSE;
    if (!(dwStyle & WS_CHILD) && parent) {
        // An owned top-level window: stays above its owner and goes with it.
        widget->setParent(parent, widget->windowFlags() | Qt::Window);
    }
    if (!Attach(widget, nID, TRUE)) {
        delete widget;
        return FALSE;
    }
    m_dwStyle = dwStyle;
    if (lpszWindowName) widget->setWindowTitle(QString::fromUtf16(lpszWindowName));
    const CRect rc(rect);
    if (rc.Width() > 0 && rc.Height() > 0) widget->setGeometry(rc.left, rc.top, rc.Width(), rc.Height());
    CREATESTRUCT cs{lpParam,
                    nullptr,
                    nullptr,
                    pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    rc.Height(),
                    rc.Width(),
                    rc.top,
                    rc.left,
                    static_cast<LONG>(dwStyle),
                    lpszWindowName,
                    lpszClassName,
                    dwExStyle};
    if (UiCore::CallWindowProc(this, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow();
        return FALSE;
    }
    if (dwStyle & WS_DISABLED) widget->setEnabled(false);
    if (dwStyle & WS_VISIBLE) {
        d->bridge->ApplyState([dwStyle](QWidget* w) {
            if (dwStyle & WS_MAXIMIZE) w->showMaximized();
            else if (dwStyle & WS_MINIMIZE) w->showMinimized();
            else w->show();
        });
    }
    return TRUE;
}

BOOL CWnd::Attach(QWidget* widget, UINT nID, BOOL bOwn)
{
    if (!widget || m_hWnd) return FALSE;
    m_hWnd = UiCore::RegisterWindow(this);
    if (!m_hWnd) return FALSE;
    m_nID = nID;
    d->widget = widget;
    d->ownsWidget = bOwn != FALSE;
    d->resources = AfxGetResourceHandle();
    widget->setProperty("qanvis.hwnd", static_cast<uint>(HwndToHandle(m_hWnd)));
    d->bridge = new CWndEventBridge(this);
    widget->installEventFilter(d->bridge);
    if (!widget->isWindow()) m_dwStyle |= WS_CHILD;
    return TRUE;
}

int CWnd::AttachFormControls()
{
    QWidget* w = d->widget.data();
    if (!w) return 0;
    int n = 0;
    for (QWidget* child : w->findChildren<QWidget*>()) {
        const QVariant id = child->property("controlId");
        if (!id.isValid() || child->property("qanvis.hwnd").isValid()) continue;
        auto control = std::make_unique<CWnd>();
        if (!control->Attach(child, id.toUInt(), FALSE)) continue;
        d->formControls.push_back(std::move(control));
        ++n;
    }
    return n;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd || d->destroying) return FALSE;
    d->destroying = true;
    // Children go first, as the window system destroys them (also those inside layouts and
    // containers that have no window of their own).
    if (QWidget* w = d->widget.data()) {
        std::vector<HWND> children;
        for (QWidget* child : w->findChildren<QWidget*>()) {
            const QVariant v = child->property("qanvis.hwnd");
            if (v.isValid() && child->parentWidget() && FromWidget(child->parentWidget()) == this)
                children.push_back(HandleToHwnd(v.toUInt()));
        }
        for (HWND h : children) {
            if (CWnd* c = FromHandle(h)) c->DestroyWindow();
        }
    }
    d->formControls.clear();
    UiCore::CallWindowProc(this, WM_DESTROY, 0, 0);
    for (auto& t : d->timers) delete t.second;
    d->timers.clear();
    if (m_bModalLoop) EndModalLoop(IDCANCEL);
    const HWND hWnd = m_hWnd;
    UiCore::UnregisterWindow(this);
    m_hWnd = nullptr;
    UiCore::CancelSendsTo(hWnd);
    QWidget* w = d->widget.data();
    if (w) {
        w->removeEventFilter(d->bridge);
        w->setProperty("qanvis.hwnd", QVariant());
    }
    delete d->bridge;
    d->bridge = nullptr;
    if (w && d->ownsWidget) {
        w->hide();
        w->deleteLater();  // Qt may still be delivering one of its events
    }
    d->widget = nullptr;
    d->actions.clear();
    d->destroying = false;
    PostNcDestroy();
    return TRUE;
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT)
{
    const DWORD old = m_dwStyle;
    m_dwStyle = (m_dwStyle & ~dwRemove) | dwAdd;
    return old != m_dwStyle;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep)
{
    QWidget* w = d->widget.data();
    if (!w) return;
    const auto children = w->findChildren<QWidget*>(bDeep ? Qt::FindChildrenRecursively : Qt::FindDirectChildrenOnly);
    std::vector<HWND> handles;
    for (QWidget* child : children) {
        const QVariant v = child->property("qanvis.hwnd");
        if (v.isValid()) handles.push_back(HandleToHwnd(v.toUInt()));
    }
    for (HWND h : handles) {
        if (CWnd* c = FromHandle(h)) UiCore::CallWindowProc(c, message, wParam, lParam);
    }
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    LRESULT result = 0;
    BOOL bHandled = FALSE;
    if (message == WM_COMMAND) {
        bHandled = OnCommand(wParam, lParam);
    } else if (message == WM_NOTIFY) {
        bHandled = OnNotify(wParam, lParam, &result);
    } else if (message == WM_REFLECT_BASE + WM_COMMAND) {
        if (const AFX_MSGMAP_ENTRY* e = FindEntry(message, HIWORD(wParam), 0)) {
            result = CallEntry(e, message, wParam, lParam, 0);
            bHandled = TRUE;
        }
    } else if (const AFX_MSGMAP_ENTRY* e = FindEntry(message, 0, 0)) {
        result = CallEntry(e, message, wParam, lParam, 0);
        bHandled = TRUE;
    }
    if (pResult) *pResult = result;
    return bHandled;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = d->widget.data();
    switch (message) {
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_SYSCOMMAND:
        if (!w) return 0;
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE: d->bridge->ApplyState([](QWidget* t) { t->showMinimized(); }); break;
        case SC_MAXIMIZE: d->bridge->ApplyState([](QWidget* t) { t->showMaximized(); }); break;
        case SC_RESTORE: d->bridge->ApplyState([](QWidget* t) { t->showNormal(); }); break;
        case SC_CLOSE: PostMessage(WM_CLOSE); break;
        default: break;
        }
        return 0;
    case WM_IDLEUPDATECMDUI: OnUpdateCmdUI(this, static_cast<BOOL>(wParam)); return 0;
    default: (void)lParam; return 0;
    }
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    const UINT nID = LOWORD(wParam);
    const int nCode = HIWORD(wParam);
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult)
{
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (!hdr) return FALSE;
    const AFX_MSGMAP_ENTRY* e = FindEntry(WM_NOTIFY, hdr->code, static_cast<UINT>(hdr->idFrom));
    if (!e) return FALSE;
    const LRESULT r = CallEntry(e, WM_NOTIFY, 0, lParam, static_cast<UINT>(hdr->idFrom));
    if (pResult) *pResult = r;
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

void CWnd::OnSysCommand(UINT nID, LPARAM lParam) { DefWindowProc(WM_SYSCOMMAND, nID, lParam); }
void CWnd::OnLButtonDown(UINT, CPoint) { m_bDefaultInput = TRUE; }
void CWnd::OnActivate(UINT, CWnd*, BOOL) {}
void CWnd::OnMouseMove(UINT, CPoint) { m_bDefaultInput = TRUE; }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint)
{
    m_bDefaultInput = TRUE;
    return TRUE;
}
void CWnd::OnKeyDown(UINT, UINT, UINT) { m_bDefaultInput = TRUE; }
void CWnd::OnContextMenu(CWnd*, CPoint) { m_bDefaultInput = TRUE; }

LRESULT CWnd::NotifyParent(UINT nCode)
{
    const HWND hWnd = m_hWnd;
    if (!hWnd) return 0;
    const WPARAM wParam = MAKELONG(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(nCode));
    const LRESULT reflected = SendMessage(WM_REFLECT_BASE + WM_COMMAND, wParam, reinterpret_cast<LPARAM>(hWnd));
    if (reflected || FromHandle(hWnd) != this) return reflected;
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, wParam, reinterpret_cast<LPARAM>(hWnd));
    return 0;
}
void CWnd::OnVScroll(UINT, UINT, CWnd*) { m_bDefaultInput = TRUE; }
void CWnd::OnHScroll(UINT, UINT, CWnd*) { m_bDefaultInput = TRUE; }

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg)
{
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
        CWnd* w = FromHandle(h);
        if (!w) break;
        if (w->PreTranslateMessage(pMsg)) return TRUE;
        if (h == hWndStop) break;
    }
    return FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC proc)
{
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, proc);
}
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

int CWnd::SetDlgCtrlID(int nID)
{
    const int old = static_cast<int>(m_nID);
    m_nID = static_cast<UINT>(nID);
    return old;
}

CFrameWnd* CWnd::GetParentFrame() const
{
    for (CWnd* p = GetParent(); p; p = p->GetParent()) {
        if (p->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(p);
    }
    return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const
{
    CFrameWnd* frame = IsKindOf(RUNTIME_CLASS(CFrameWnd)) ? static_cast<CFrameWnd*>(const_cast<CWnd*>(this)) : nullptr;
    for (CFrameWnd* p = GetParentFrame(); p; p = p->GetParentFrame()) frame = p;
    return frame;
}

CWnd* CWnd::GetTopLevelParent() const
{
    CWnd* top = const_cast<CWnd*>(this);
    for (CWnd* p = GetParent(); p; p = p->GetParent()) top = p;
    return top;
}

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    QWidget* w = d->widget.data();
    if (!w) return FALSE;
    const BOOL wasDisabled = w->isEnabled() ? FALSE : TRUE;
    w->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    QWidget* w = d->widget.data();
    return w && w->isEnabled() ? TRUE : FALSE;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL)
{
    if (QWidget* w = d->widget.data()) w->setGeometry(x, y, width, height);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL bRepaint)
{
    if (rect) MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, bRepaint);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    QWidget* w = d->widget.data();
    if (!rect) return;
    if (!w) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    const QRect frame = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    *rect = RECT{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

void CWnd::GetClientRect(LPRECT rect) const
{
    QWidget* w = d->widget.data();
    if (!rect) return;
    *rect = w ? RECT{0, 0, w->width(), w->height()} : RECT{0, 0, 0, 0};
}

void CWnd::SetWindowText(LPCTSTR text)
{
    if (QWidget* w = d->widget.data()) {
        const QString s = QString::fromUtf16(text ? text : u"");
        w->setWindowTitle(s);
        // Controls show their text through their own property.
        const int idx = w->metaObject()->indexOfProperty("text");
        if (idx >= 0 && !w->isWindow()) w->setProperty("text", s);
    }
}

CString CWnd::GetWindowText() const
{
    QWidget* w = d->widget.data();
    if (!w) return CString();
    QString s = w->windowTitle();
    if (!w->isWindow() && w->metaObject()->indexOfProperty("text") >= 0) s = w->property("text").toString();
    return CString(reinterpret_cast<const char16_t*>(s.utf16()));
}

void CWnd::Invalidate(BOOL)
{
    AfxRepaintWidget(d->widget.data(), nullptr, FALSE);
}

void CWnd::UpdateWindow()
{
    AfxRepaintWidget(d->widget.data(), nullptr, TRUE);
}

BOOL CWnd::RedrawWindow(LPCRECT rcUpdate, HMENU hMenu, UINT flags)
{
    return ::RedrawWindow(m_hWnd, rcUpdate, hMenu, flags);
}

BOOL CWnd::LockWindowUpdate() { return ::LockWindowUpdate(m_hWnd); }
void CWnd::UnlockWindowUpdate() { ::LockWindowUpdate(nullptr); }

CWnd* CWnd::SetFocus()
{
    CWnd* old = FromWidget(QApplication::focusWidget());
    if (QWidget* w = d->widget.data()) w->setFocus();
    return old;
}

void CWnd::AddCommandAction(QAction* action, UINT nID)
{
    if (!action || !m_hWnd) return;
    d->actions.emplace_back(action, nID);
    const HWND hWnd = m_hWnd;
    QObject::connect(action, &QAction::triggered, action, [hWnd, nID] { ::PostMessage(hWnd, WM_COMMAND, nID, 0); });
}

void CWnd::OnUpdateCmdUI(CCmdTarget* pTarget, BOOL bDisableIfNoHndler)
{
    UINT index = 0;
    for (auto& a : d->actions) {
        if (!a.first) continue;
        CCmdUI ui;
        ui.m_nID = a.second;
        ui.m_nIndex = index++;
        ui.m_pAction = a.first.data();
        ui.DoUpdate(pTarget, bDisableIfNoHndler);
    }
}

int CWnd::RunModalLoop(DWORD)
{
    if (!m_hWnd || m_bModalLoop || !AfxIsUiThread()) return -1;
    m_bModalLoop = TRUE;
    m_nModalResult = -1;
    QEventLoop loop;
    d->modalLoop = &loop;
    const HWND hWnd = m_hWnd;
    {
        // The program's quit ends the loop with -1 (the window's own result is not waited for).
        CModalLoopScope scope([&loop] { loop.exit(0); });
        if (!scope.EndedByQuit()) loop.exec(QEventLoop::AllEvents);
        if (scope.EndedByQuit()) {
            if (CWnd::FromHandle(hWnd) == this) {
                d->modalLoop = nullptr;
                m_bModalLoop = FALSE;
                m_nModalResult = -1;
            }
            return -1;
        }
    }
    // The window may have gone inside the loop; its result was kept by EndModalLoop.
    if (CWnd::FromHandle(hWnd) == this) {
        d->modalLoop = nullptr;
        m_bModalLoop = FALSE;
    }
    return m_nModalResult;
}

void CWnd::EndModalLoop(int nResult)
{
    m_nModalResult = nResult;
    if (m_bModalLoop && d->modalLoop) {
        d->modalLoop->exit(0);
        d->modalLoop = nullptr;
        m_bModalLoop = FALSE;
    }
}

BOOL CWnd::ContinueModal() const { return m_bModalLoop; }

BOOL CWnd::OnCloseRequest()
{
    SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return FALSE;  // the handler closes (destroys) the window itself when it lets the close through
}

BOOL CWnd::OnWindowStateRequest(UINT) { return TRUE; }

// ---- resource scope of a window ----------------------------------------------------------

namespace UiCore {
WindowResourceScope::WindowResourceScope(CWnd* wnd) { Enter(wnd); }

WindowResourceScope::WindowResourceScope(QObject* object)
{
    if (object && object->isWidgetType()) Enter(CWnd::FromWidget(static_cast<QWidget*>(object)));
}

void WindowResourceScope::Enter(CWnd* wnd)
{
    const HINSTANCE module = wnd ? AfxWndPrivate(wnd)->resources : nullptr;
    if (!module) return;
    m_previous = AfxGetResourceHandle();
    if (m_previous == module) return;
    AfxSetResourceHandle(module);
    m_switched = true;
}

WindowResourceScope::~WindowResourceScope()
{
    if (m_switched) AfxSetResourceHandle(m_previous);
}
}  // namespace UiCore

// ---- event bridge -------------------------------------------------------------------------

namespace {
WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM k = 0;
    if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
    if (buttons & Qt::RightButton) k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) k |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
    if (mods & Qt::ControlModifier) k |= MK_CONTROL;
    return k;
}

LPARAM PointParam(const QPoint& p) { return MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())); }

UINT MouseMessage(QEvent::Type type, Qt::MouseButton button)
{
    const bool press = type == QEvent::MouseButtonPress, dbl = type == QEvent::MouseButtonDblClick;
    switch (button) {
    case Qt::LeftButton: return press ? WM_LBUTTONDOWN : dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONUP;
    case Qt::RightButton: return press ? WM_RBUTTONDOWN : dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONUP;
    case Qt::MiddleButton: return press || dbl ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default: return 0;
    }
}

// Whether the window's map has its own handler: only then is the Qt widget's own handling
// replaced (a handler that leaves the input to the default calls DefWindowProc, which lets Qt go on).
bool Handles(CWnd* wnd, UINT message);
}  // namespace

namespace {
bool Handles(CWnd* wnd, UINT message) { return wnd->HandlesMessage(message) != FALSE; }
}  // namespace

void CWndEventBridge::ApplyState(const std::function<void(QWidget*)>& change)
{
    QWidget* w = m_wnd->GetWidget();
    if (!w) return;
    ++m_programmatic;
    change(w);
    --m_programmatic;
    m_lastRequested = w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized);
}

bool CWndEventBridge::Deliver(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND hWnd = wnd->m_hWnd;
    wnd->m_bDefaultInput = FALSE;
    UiCore::CallWindowProc(wnd, message, wParam, lParam);
    // Eaten unless the handler asked for the default handling (and the window still exists).
    return !(CWnd::FromHandle(hWnd) == wnd && wnd->m_bDefaultInput);
}

bool CWndEventBridge::eventFilter(QObject* watched, QEvent* event)
{
    CWnd* wnd = m_wnd;
    if (watched != wnd->GetWidget() || !wnd->m_hWnd) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        const UINT msg = MouseMessage(event->type(), me->button());
        if (!msg || !Handles(wnd, msg)) return false;
        return Deliver(wnd, msg, MouseKeys(me->buttons(), me->modifiers()), PointParam(me->position().toPoint()));
    }
    case QEvent::MouseMove: {
        if (!Handles(wnd, WM_MOUSEMOVE)) return false;
        auto* me = static_cast<QMouseEvent*>(event);
        return Deliver(wnd, WM_MOUSEMOVE, MouseKeys(me->buttons(), me->modifiers()),
                       PointParam(me->position().toPoint()));
    }
    case QEvent::Wheel: {
        if (!Handles(wnd, WM_MOUSEWHEEL)) return false;
        auto* we = static_cast<QWheelEvent*>(event);
        const WPARAM w = MAKELONG(static_cast<WORD>(MouseKeys(we->buttons(), we->modifiers())),
                                  static_cast<WORD>(static_cast<short>(we->angleDelta().y())));
        return Deliver(wnd, WM_MOUSEWHEEL, w, PointParam(we->globalPosition().toPoint()));
    }
    case QEvent::ContextMenu: {
        if (!Handles(wnd, WM_CONTEXTMENU)) return false;
        const QPoint g = static_cast<QContextMenuEvent*>(event)->globalPos();
        return Deliver(wnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd->m_hWnd), PointParam(g));
    }
    case QEvent::KeyPress: {
        if (!Handles(wnd, WM_KEYDOWN)) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        const UINT vk = UiCore::VirtualKeyOf(ke->key(), static_cast<int>(ke->modifiers()));
        if (!vk) return false;
        return Deliver(wnd, WM_KEYDOWN, vk, MAKELONG(1, 0));
    }
    case QEvent::Resize: {
        auto* re = static_cast<QResizeEvent*>(event);
        QWidget* w = wnd->GetWidget();
        const WPARAM type = w->isMinimized() ? SIZE_MINIMIZED : w->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
        UiCore::CallWindowProc(wnd, WM_SIZE, type, MAKELONG(re->size().width(), re->size().height()));
        return false;
    }
    case QEvent::Close: {
        if (wnd->d->destroying) return false;
        // The title bar's close becomes the system command, which the window may refuse.
        event->ignore();
        wnd->OnCloseRequest();
        return true;
    }
    case QEvent::WindowStateChange: {
        auto* se = static_cast<QWindowStateChangeEvent*>(event);
        QWidget* w = wnd->GetWidget();
        const Qt::WindowStates mask = Qt::WindowMinimized | Qt::WindowMaximized;
        const Qt::WindowStates old = se->oldState() & mask, now = w->windowState() & mask;
        if (m_programmatic) {
            m_lastRequested = now;
            return false;
        }
        if (now == m_lastRequested) return false;  // the window system confirms what the program set
        UINT cmd = 0;
        if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized)) cmd = SC_MINIMIZE;
        else if ((now & Qt::WindowMaximized) && !(old & Qt::WindowMaximized)) cmd = SC_MAXIMIZE;
        else if (!now && old) cmd = SC_RESTORE;
        if (cmd && !wnd->OnWindowStateRequest(cmd)) {
            // The window system has already changed the state: undo it right after.
            const Qt::WindowStates keep = m_lastRequested;
            // The window may be destroyed before the undo runs: the bridge goes with it.
            QTimer::singleShot(0, w, [self = QPointer<CWndEventBridge>(this), keep] {
                if (!self) return;
                self->ApplyState([keep](QWidget* target) {
                    target->setWindowState((target->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) |
                                           keep);
                });
            });
        } else {
            m_lastRequested = now;
        }
        return false;
    }
    case QEvent::ActivationChange: {
        QWidget* w = wnd->GetWidget();
        if (w->isWindow() && Handles(wnd, WM_ACTIVATE))
            UiCore::CallWindowProc(
                wnd, WM_ACTIVATE, MAKELONG(w->isActiveWindow() ? WA_ACTIVE : WA_INACTIVE, w->isMinimized() ? 1 : 0), 0);
        return false;
    }
    default: return false;
    }
}
