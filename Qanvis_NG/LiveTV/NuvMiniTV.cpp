#include "NuvMiniTV.h"

#include <algorithm>
#include <memory>
#include "LiveTVCommands.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include "CBGCoreTools.h"
#include "CBGPopupMenu.h"
#include "CBGPopupWindow.h"
#include "CDlgChooseSubChannel.h"
#include "CaptureTypes.h"
#include "Channel.h"
#include "ChannelArray.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "DisplayServer.h"
#include "DlgChooseChannel.h"
#include "FenestroModule.h"
#include "FortisTSGrab.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "NuvMultiView.h"
#include "NuvPluginView.h"
#include "NuvVideoDisplay.h"
#include "PluginManager.h"
#include "Qanvis.h"
#include "StreamSettings.h"
#include "TSGrab.h"
#include "ThreadedTimer.h"
#include "Trace.h"

namespace {

// What the user is told when the picture does not come.
enum : UINT {
    IDS_CHANNEL_REFUSED = 790,
    IDS_CHANNEL_REFUSED_OLD_PLAYS = 791,
    IDS_NO_PIDS = 792,
    IDS_NOT_PLAYABLE = 793
};

int CaptionHeight() { return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight); }
int FrameWidth() { return CNuvVideoDisplay::LiveFrameWidth(); }

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// The monitor that holds the point, else the primary one.
RECT MonitorRectAt(const QPoint& pt)
{
    QScreen* screen = QGuiApplication::screenAt(pt);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? ToRect(screen->geometry()) : RECT{0, 0, 0, 0};
}

// A PID as the receiver wrote it: decimal, or hexadecimal with "0x".
int PidNumber(LPCTSTR text)
{
    if (!text) return 0;
    const QString s = QString::fromUtf16(text).trimmed();
    bool ok = false;
    const int value = s.startsWith(u"0x", Qt::CaseInsensitive) ? s.mid(2).toInt(&ok, 16) : s.toInt(&ok, 10);
    return ok ? value : 0;
}

HWND MainHandle()
{
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
}

// Whether the calling thread is the UI thread of the program's main frame.
BOOL OnMainFrameThread(CQanvisApp* app)
{
    return app && app->GetMainFrame() && app->m_pMainWnd && AfxGetMainWnd() == app->m_pMainWnd &&
           QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Scoped: the application counts as preparing a recording.
struct RecordPreparing {
    explicit RecordPreparing(CQanvisApp* app) : m_app(app) { m_app->SetRecordingPreparing(TRUE); }
    ~RecordPreparing() { m_app->SetRecordingPreparing(FALSE); }
    CQanvisApp* m_app;
};

// Scoped: the application ignores a grabber's end while the live window switches channels.
struct SwitchingEvent {
    explicit SwitchingEvent(CQanvisApp* app) : m_app(app) { m_app->m_bMiniTVSwitching = TRUE; }
    ~SwitchingEvent() { m_app->m_bMiniTVSwitching = FALSE; }
    CQanvisApp* m_app;
};

// The bouquet of a channel that a request names without one: the bouquet shown when it holds the
// channel, else the first that does, else the one shown (never an empty ID over a real one).
CString BouquetHolding(CQanvisApp* app, const CString& channelID)
{
    CBouquet* shown = app->m_TVBouquets.FindBouquet(app->m_strTVBouquetID, app->m_strTVFavID);
    if (shown && shown->GetChannels()->FindChannel(channelID)) return app->m_strTVBouquetID;
    const CChannel* channel = app->m_TVBouquets.FindChannel(channelID);
    return channel && *channel->GetBouquetID() ? CString(channel->GetBouquetID()) : app->m_strTVBouquetID;
}

CString Text(const WCHAR* field, size_t count)
{
    size_t n = 0;
    while (n < count && field[n]) ++n;
    return CString(reinterpret_cast<LPCTSTR>(field), static_cast<int>(n));
}

}  // namespace

// The window's own surface: black wherever the picture does not cover it, and the sizing border
// around it while the window has one.
class MiniTVWidget : public QWidget {
public:
    MiniTVWidget(QWidget* parent, CNuvMiniTV* wnd) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_wnd(wnd)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);  // the border's sizing cursors
    }

protected:
    bool Ours() { return CWnd::FromWidget(this) == m_wnd; }

    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // The widget's own size before (the event's old size is the window system's last report).
        const QSize before = m_lastSize.isValid() ? m_lastSize : e->oldSize();
        m_lastSize = e->size();
        if (!Ours()) return;
        if (!e->spontaneous()) {
            m_wnd->NoteOwnSize(e->size());
            return;
        }
        // A size the window system set (the window manager's resize, another program's request):
        // answered once the events of the moment are done.
        if (m_bFitPending) return;
        m_bFitPending = true;
        QMetaObject::invokeMethod(
            this,
            [this, before] {
                m_bFitPending = false;
                if (Ours()) m_wnd->FitToWindowSize(before);
            },
            Qt::QueuedConnection);
    }

    void moveEvent(QMoveEvent* e) override
    {
        QWidget::moveEvent(e);
        // A place the window system set: answered once the events of the moment are done.
        if (!Ours() || !e->spontaneous() || m_bPlacePending) return;
        m_bPlacePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bPlacePending = false;
                if (Ours()) m_wnd->FitToWindowPlace();
            },
            Qt::QueuedConnection);
    }

    bool event(QEvent* e) override
    {
        // The window shown again after a style change: the window manager's answer comes before
        // it is on screen (watched on the native window, which stays through the change).
        if ((e->type() == QEvent::Show || e->type() == QEvent::WinIdChange) && windowHandle() &&
            windowHandle() != m_watched) {
            if (m_watched) m_watched->removeEventFilter(this);
            m_watched = windowHandle();
            m_watched->installEventFilter(this);
        }
        if (Ours() && !e->spontaneous()) {
            if (e->type() == QEvent::Hide) m_wnd->NoteHidden();
            if (e->type() == QEvent::Show) m_wnd->NoteShown();
        }
        return QWidget::event(e);
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_watched && e->type() == QEvent::Expose && m_watched->isExposed() && Ours()) m_wnd->NoteExposed();
        // The size the display server has (before the widget takes it): the window's own when the
        // window manager took the program's answer.
        if (o == m_watched && e->type() == QEvent::Resize && Ours())
            m_wnd->NoteServerSize(static_cast<QResizeEvent*>(e)->size());
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const CWnd* wnd = CWnd::FromWidget(this);
        if (wnd != m_wnd || !m_wnd->HasSizingBorder()) return;
        const int f = FrameWidth();
        const QRect r = rect();
        const QColor face(0x4A, 0x4F, 0x57), light(0x6C, 0x73, 0x7D), dark(0x26, 0x29, 0x2E);
        p.fillRect(QRect(0, 0, r.width(), f), face);
        p.fillRect(QRect(0, r.height() - f, r.width(), f), face);
        p.fillRect(QRect(0, 0, f, r.height()), face);
        p.fillRect(QRect(r.width() - f, 0, f, r.height()), face);
        p.setPen(light);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(dark);
        p.drawRect(r.adjusted(f - 1, f - 1, -f, -f));
    }

private:
    CNuvMiniTV* m_wnd;
    bool m_bFitPending = false;
    bool m_bPlacePending = false;
    QSize m_lastSize;
    QPointer<QWindow> m_watched;
};

// While the picture is dragged, the display's widget holds the mouse: its moves steer the drag.
class MiniTVDragFilter : public QObject {
public:
    explicit MiniTVDragFilter(CNuvMiniTV* wnd) : m_wnd(wnd) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseMove && m_wnd->IsDragging()) {
            m_wnd->DragTo(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
            return false;
        }
        return false;
    }

private:
    CNuvMiniTV* m_wnd;
};

IMPLEMENT_DYNCREATE(CNuvMiniTV, CBGClassicMiniFrameWnd)

BEGIN_MESSAGE_MAP(CNuvMiniTV, CBGClassicMiniFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_ACTIVATE()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SIZE()
ON_MESSAGE(WM_SETFOCUS, OnSetFocusMsg)
ON_MESSAGE(WM_KILLFOCUS, OnKillFocusMsg)
ON_MESSAGE(WM_SIZING, OnSizingMsg)
ON_MESSAGE(WM_STYLECHANGED, OnStyleChangedMsg)
ON_MESSAGE(WM_SETCURSOR, OnSetCursorMsg)
ON_REGISTERED_MESSAGE(CNuvMiniTV::s_nSleepTimerMessage, OnSleepTimerMsg)
ON_REGISTERED_MESSAGE(CNuvMiniTV::s_nChannelChangedMessage, OnChannelSwitchMsg)
ON_REGISTERED_MESSAGE(WM_CHOOSE_CHANNELHISTORY, OnChannelSwitchMsg)
ON_REGISTERED_MESSAGE(WM_CHOOSE_SUBCHANNEL, OnChannelSwitchMsg)
ON_REGISTERED_MESSAGE(BG_POPUPWINDOW_CLOSED, OnPopupWindowClosed)
ON_REGISTERED_MESSAGE(BG_POPUPMENU_CLOSED, OnPopupMenuClosed)
ON_REGISTERED_MESSAGE(CNuvMiniTV::s_nBringToTopMessage, OnBringToTopMsg)
ON_REGISTERED_MESSAGE(CNuvMiniTV::s_nDoubleClickMessage, OnDisplayDoubleClick)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

UINT CNuvMiniTV::SleepTimerMessage()
{
    static const UINT id = RegisterWindowMessage(u"CDlgSleepTimer::WM_SLEEP_TIMER");
    return id;
}
UINT CNuvMiniTV::ChannelChangedMessage()
{
    static const UINT id = RegisterWindowMessage(u"CDlgChooseChannel::WM_CHANNEL_CHANGED");
    return id;
}
UINT CNuvMiniTV::BringToTopMessage()
{
    static const UINT id = RegisterWindowMessage(u"CNuvMiniTV::BRING_MINI_WINDOW_TO_TOP");
    return id;
}
UINT CNuvMiniTV::StartupVolumeTimerId()
{
    static const UINT id = RegisterWindowMessage(u"CNuvMiniTV::STARTUP_VOLUME");
    return id;
}
UINT CNuvMiniTV::s_nSleepTimerMessage = CNuvMiniTV::SleepTimerMessage();
UINT CNuvMiniTV::s_nChannelChangedMessage = CNuvMiniTV::ChannelChangedMessage();
UINT CNuvMiniTV::s_nBringToTopMessage = CNuvMiniTV::BringToTopMessage();
UINT CNuvMiniTV::s_nDoubleClickMessage = CNuvVideoDisplay::DoubleClickMessage();

IAudioSink* CNuvMiniTV::s_pDefaultAudioSink = nullptr;

CNuvMiniTV::CNuvMiniTV() : CNuvMiniTV(0, nullptr, nullptr, 2500) {}

CNuvMiniTV::CNuvMiniTV(int, HWND hMainWnd, CDirectXHolder* pDirectX, DWORD dwAvResyncTimeout)
    : m_hMainWnd(hMainWnd),
      m_pDirectX(pDirectX),
      m_dwAvResyncTimeout(dwAvResyncTimeout),
      m_pAudioSink(s_pDefaultAudioSink)
{
    m_MessageLock.Attach(m_sigMessage);
}

CNuvMiniTV::~CNuvMiniTV() = default;

CQanvisApp* CNuvMiniTV::App() const { return QanvisApp(); }

QWidget* CNuvMiniTV::CreateWidget(QWidget* parent, DWORD)
{
    // Without a task-bar entry; borderless until the caption or the sizing border is switched on.
    return new MiniTVWidget(parent, this);
}

BOOL CNuvMiniTV::PreCreateWindow(CREATESTRUCT& cs)
{
    cs.style &= ~(WS_MINIMIZE | WS_VISIBLE | WS_MAXIMIZE | WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    return TRUE;
}

BOOL CNuvMiniTV::Create(int, CWnd* pParent)
{
    CNuvMiniTVBussy busy(this);
    CREATESTRUCT cs{};
    cs.style = WS_VISIBLE;
    PreCreateWindow(cs);
    const CString caption = CQanvisApp::LoadAppString(123);
    if (!CreateEx(0, nullptr, caption.IsEmpty() ? CString(u"Guckst Du!") : caption, cs.style | WS_VISIBLE,
                  RECT{0, 0, 0, 0}, pParent, 0))
        return FALSE;
    // The desktop keeps its screen saver off while the window lives.
    m_nScreenSaverState = m_ScreenSaver.Inhibit(u"QanvisNG HD", u"Live TV") ? 1 : 0;
    ModifyStyle(WS_CAPTION, 0);
    CQanvisApp* app = App();
    if (app) {
        int cx = app->m_szLiveWindow.cx, cy = app->m_szLiveWindow.cy;
        if (app->m_nLiveWindowDisplayMode == DISPLAY_MODE_USER) {
            cx += 2 * FrameWidth();
            cy += 2 * FrameWidth();
        }
        if (app->m_bLiveWindowHeightAdjust) cy += 20;
        MoveWindow(app->m_ptLiveWindow.x, app->m_ptLiveWindow.y, std::max(1, cx), std::max(1, cy), TRUE);
    }
    return TRUE;
}

int CNuvMiniTV::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CBGClassicMiniFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
    m_bFullScreen = 0;
    CQanvisApp* app = App();
    m_pVideoDisplay = new CNuvVideoDisplay(this);
    if (app) {
        m_nVolume = app->m_nVolume;
        m_pVideoDisplay->m_bCaptionShown = 0;
        m_pVideoDisplay->m_nDisplayMode = app->m_nLiveWindowDisplayMode;
        m_pVideoDisplay->m_sizeUser =
            CSize(app->m_szLiveWindow.cx, app->m_szLiveWindow.cy - (app->m_bLiveWindowHeightAdjust ? 20 : 0));
    }
    if (!m_pVideoDisplay->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, 0)) {
        delete m_pVideoDisplay;
        m_pVideoDisplay = nullptr;
        return -1;
    }
    m_pVideoDisplay->ModifyStyle(WS_BORDER, 0);
    if (m_pVideoDisplay->m_nDisplayMode == DISPLAY_MODE_USER) ModifyStyle(0, WS_THICKFRAME);
    else ModifyStyle(WS_THICKFRAME, 0);
    ModifyStyle(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    ApplyFrame();
    if (QWidget* v = m_pVideoDisplay->GetWidget()) {
        m_pDragFilter = std::make_unique<MiniTVDragFilter>(this);
        v->installEventFilter(m_pDragFilter.get());
    }
    m_pSizingLog = std::make_unique<CDisplaySizingLog>();
    return 0;
}

void CNuvMiniTV::PostNcDestroy() { delete this; }

LRESULT CNuvMiniTV::EnableWaitCursor(BOOL bEnable)
{
    return m_pVideoDisplay ? m_pVideoDisplay->EnableWaitCursor(bEnable) : 0;
}

// ---- busy marker ------------------------------------------------------------------------------

CNuvMiniTVBussy::CNuvMiniTVBussy(CObject* pWnd) : m_pWnd(dynamic_cast<CNuvMiniTV*>(pWnd))
{
    if (m_pWnd) m_pWnd->m_refBusy.AddRef();
}

CNuvMiniTVBussy::~CNuvMiniTVBussy()
{
    if (!m_pWnd) return;
    // The last marker lets a close through that arrived while the work pumped messages.
    if (m_pWnd->m_refBusy.Release() == 0) m_pWnd->RunDeferredClose();
}

// ---- life cycle -------------------------------------------------------------------------------

void CNuvMiniTV::RefreshMainFrame()
{
    CQanvisApp* app = App();
    if (app && app->m_pMainWnd && ::IsWindow(app->m_pMainWnd->m_hWnd))
        app->m_pMainWnd->SendMessageToDescendants(WM_IDLEUPDATECMDUI, 1, 0, TRUE);
}

void CNuvMiniTV::OnClose()
{
    if (m_refBusy.GetCount() > 0) {
        // A start or a switch pumps messages inside a receiver call: it must return first.
        if (!m_bCloseDeferred) CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::OnClose: busy, close held back ...");
        m_bCloseDeferred = TRUE;
        m_bClosing = 1;
        return;
    }
    DoClose();
}

void CNuvMiniTV::RunDeferredClose()
{
    if (!m_bCloseDeferred || !m_hWnd) return;
    m_bCloseDeferred = FALSE;
    // Posted: the operation's caller still holds the window until it returns to the loop.
    PostMessage(WM_CLOSE);
}

void CNuvMiniTV::DoClose()
{
    QObject::disconnect(m_keyboardBack);
    QObject::disconnect(m_keyboardBackGone);
    CLocalAutoMutex startLock(&m_StartLock);
    CBGPopupWindow::DestroyActivePopupWindow(0);
    KillThreadedTimer(m_hWnd, MINITV_SLEEP_TIMER);
    KillThreadedTimer(m_hWnd, StartupVolumeTimerId());
    if (m_pVideoDisplay && m_pVideoDisplay->GetHideMouseCount() > 0) m_pVideoDisplay->EnableHideMouse(FALSE);
    EnableWaitCursor(TRUE);  // stays on: the window goes
    CQanvisNGWaitCursor wait(m_hMainWnd);
    m_bClosing = 1;
    if (m_bFullScreen) ToggleFullScreen();
    RECT rect;
    GetWindowRect(&rect);
    const BOOL minimised = IsIconic();
    ShowWindow(SW_HIDE);
    CQanvisApp* app = App();
    if (m_hWnd && app) {
        if (m_pVideoDisplay) {
            if (m_nSavedDisplayMode != MINITV_NO_SAVED_MODE) m_pVideoDisplay->m_nDisplayMode = m_nSavedDisplayMode;
            int volume = 0;
            if (m_pVideoDisplay->m_hWnd && m_pVideoDisplay->m_player.GetVolume(volume)) app->m_nVolume = volume;
            if (!minimised) {
                app->m_ptLiveWindow = CPoint(rect.left, rect.top);
                app->m_nLiveWindowDisplayMode = m_pVideoDisplay->m_nDisplayMode;
                RECT client;
                GetClientRect(&client);
                // The client size inside the sizing border (the opening adds the border again).
                const int border = HasSizingBorder() ? 2 * FrameWidth() : 0;
                app->m_szLiveWindow = CSize(std::max<LONG>(1, client.right - client.left - border),
                                            std::max<LONG>(1, client.bottom - client.top - border));
            }
            app->m_bLiveWindowCaption = m_pVideoDisplay->m_bCaptionShown;
        }
    }
    if (m_pVideoDisplay) m_pVideoDisplay->StopPlayer();
    if (m_pGrabber) StopStreaming();
    if (app && app->GetMainFrame()) app->GetMainFrame()->SetStatusDataRate(0);
    m_ScreenSaver.Release();
    if (app) {
        {
            CLocalAutoMutex lock(&app->m_LiveWindowLock);
            if (app->m_pMiniTV == this) app->m_pMiniTV = nullptr;
        }
        app->SetRecordingPending(FALSE);
        app->SetRecordingPreparing(FALSE);
        app->m_bRecording = FALSE;
    }
    startLock.Unlock();
    RefreshMainFrame();
    DestroyWindow();
}

void CNuvMiniTV::OnDestroy()
{
    {
        CLocalAutoMutex lock(&m_MessageLock);
        CBGClassicMiniFrameWnd::OnDestroy();
    }
    // The display goes with the window (it deletes itself); its filter is dropped with it.
    m_pVideoDisplay = nullptr;
    m_pStreamLamp.reset();
    if (CQanvisApp* app = App()) {
        app->EnableLiveStatistics(FALSE);
        app->EnableMiniTVActivity(2);
        // A window destroyed without its close handler is gone all the same.
        CLocalAutoMutex lock(&app->m_LiveWindowLock);
        if (app->m_pMiniTV == this) app->m_pMiniTV = nullptr;
    }
    RefreshMainFrame();
}

namespace {
// The display server has the keyboard with the window while the toolkit names no window of the
// program active.
bool LiveKeyboardStayedWith(QWidget* w)
{
    return w && !QApplication::activeWindow() && DisplayKeyboardWithWindow(w->internalWinId());
}
}  // namespace

void CNuvMiniTV::FollowDisplayKeyboard()
{
    // An open popup menu holds the toolkit's naming back (the menu's close asks again); a toolkit
    // that took the window back while a menu was open has its window named but not made active:
    // it is told directly.
    QWidget* w = GetWidget();
    if (!w || m_bClosing || QApplication::activePopupWidget() || !LiveKeyboardStayedWith(w)) return;
    if (QGuiApplication::focusWindow() == w->windowHandle()) QApplication::setActiveWindow(w);
    else w->activateWindow();
}

void CNuvMiniTV::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized)
{
    const UINT state = LOWORD(nState);
    // Told the keyboard left a window of the program, the toolkit waits a moment for another to take
    // it and then names none active, also when the display server kept it with this window (a popup
    // the window manager never gave the keyboard went): the keys the server sends here stay the
    // window's, and the toolkit is asked to take the window back.
    if (state == WA_INACTIVE && m_bActive && !m_bClosing && LiveKeyboardStayedWith(GetWidget())) {
        const HWND self = m_hWnd;
        QTimer::singleShot(0, GetWidget(), [self] {
            if (auto* live = dynamic_cast<CNuvMiniTV*>(CWnd::FromHandle(self))) live->FollowDisplayKeyboard();
        });
        return;
    }
    if (CBCGPPopupMenu* menu = CBGPopupMenu::GetActivePopupMenu()) {
        // The menu's own window taking the input leaves it open (the window system names no
        // other window: the open popup tells).
        QWidget* own = menu->GetWidget();
        const QWidget* other = pWndOther ? pWndOther->GetWidget() : QApplication::activePopupWidget();
        if (state == WA_CLICKACTIVE || !own || other != own) CBGPopupMenu::CloseActivePopupMenu();
    }
    CBGClassicMiniFrameWnd::OnActivate(nState, pWndOther, bMinimized);
    m_bActive = state != WA_INACTIVE;
    if (state != WA_INACTIVE) {
        UpdateWindow();
        m_bDragging = m_bDragging && state == WA_CLICKACTIVE;
    }
    if (m_pVideoDisplay) m_pVideoDisplay->m_bLiveWindowActive = m_bActive;
}

LRESULT CNuvMiniTV::OnSetFocusMsg(WPARAM, LPARAM)
{
    m_bActive = 1;
    CBGPopupMenu::CloseActivePopupMenu();
    m_bDragging = 0;
    if (m_pVideoDisplay) m_pVideoDisplay->m_bLiveWindowActive = 1;
    return 0;
}

LRESULT CNuvMiniTV::OnKillFocusMsg(WPARAM, LPARAM)
{
    m_bActive = 0;
    if (m_pVideoDisplay) m_pVideoDisplay->m_bLiveWindowActive = 0;
    return 0;
}

LRESULT CNuvMiniTV::OnSleepTimerMsg(WPARAM wParam, LPARAM lParam) { return OnSetSleepTimer(wParam, lParam); }

LRESULT CNuvMiniTV::OnSetSleepTimer(WPARAM wAction, LPARAM lMinutes)
{
    m_nSleepAction = static_cast<int>(wAction);
    const int minutes = static_cast<int>(lMinutes);
    if (minutes != 0) {
        SetThreadedTimer(m_hWnd, MINITV_SLEEP_TIMER, static_cast<DWORD>(minutes) * 60000u);
        CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::OnSetSleepTimer: Sleep timer set to %d minutes ...", minutes);
    } else {
        KillThreadedTimer(m_hWnd, MINITV_SLEEP_TIMER);
        CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::OnSetSleepTimer: Sleep timer removed ...");
    }
    return 0;
}

void CNuvMiniTV::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == StartupVolumeTimerId()) {
        KillThreadedTimer(m_hWnd, StartupVolumeTimerId());
        if (m_pVideoDisplay) m_pVideoDisplay->m_player.SetVolume(m_nVolume);
        return;
    }
    if (nIDEvent != MINITV_SLEEP_TIMER) return;
    CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::OnTimer: SetTimer reached...");
    KillThreadedTimer(m_hWnd, MINITV_SLEEP_TIMER);
    if (m_nSleepAction == 0) {
        PostMessage(WM_CLOSE);
        return;
    }
    LiveTV::SleepTimeUp(m_hWnd, m_hMainWnd, m_nSleepAction);
}

namespace {
// The open popup when it is one that takes the keyboard (a dialog to type into); an alert, which
// leaves the active window alone, never counts.
CBCGPPopupWindow* LiveKeyboardPopup()
{
    CBCGPPopupWindow* p = CBGPopupWindow::GetActivePopupWindow();
    return p && !p->IsDontChangeActiveStatus() ? p : nullptr;
}

// One request to take the keyboard back, from the close of the popup that held it.
struct LiveKeyboardBack {
    QMetaObject::Connection watch;
    QMetaObject::Connection gone;
    QPointer<QWindow> popup;
    int asked = 0;
    bool had = false;  // the window had the keyboard back
    int round = 0;     // counts the bound's restarts
};
constexpr int kKeyboardBackBoundMs = 3000;
constexpr int kKeyboardBackAsks = 3;
}  // namespace

LRESULT CNuvMiniTV::OnPopupWindowClosed(WPARAM, LPARAM)
{
    // Only the close of a popup that holds the keyboard gives it back to the window: a window that
    // holds it already (the user gave it the keyboard meanwhile) keeps it without a request, and an
    // alert never had it.
    QWidget* w = GetWidget();
    if (m_bClosing || !m_hWnd || !w) return 0;
    // The closing popup still holds the slot while its owner is told.
    const CBCGPPopupWindow* closing = LiveKeyboardPopup();
    QWidget* popup = closing ? closing->GetWidget() : nullptr;
    if (!popup || QApplication::activeWindow() != popup) return 0;
    BringToTop();
    SetFocus();
    // Asked once the popup has lost the keyboard: the window manager gives it to a window of its
    // own choice first (asked before, it would take it back from this window), and the system
    // asks the window manager only while no window of the program's own holds the keyboard.
    QObject::disconnect(m_keyboardBack);
    QObject::disconnect(m_keyboardBackGone);
    const HWND self = m_hWnd;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        // No window manager between: asked as soon as the popup is gone.
        QTimer::singleShot(0, w, [self] {
            auto* live = dynamic_cast<CNuvMiniTV*>(CWnd::FromHandle(self));
            if (live && !live->m_bClosing && !LiveKeyboardPopup()) live->TakeKeyboard();
        });
        return 0;
    }
    auto back = std::make_shared<LiveKeyboardBack>();
    back->popup = popup->windowHandle();
    // The first change after the popup lost the keyboard is answered with the request, and so is
    // every later move of the window manager within the bound that leaves the keyboard with no
    // window: it may give it to a window of its own choice or to none right after the window had it
    // (a key typed then would be lost). Once the window has it, a move to another window of the
    // program or of another program is the user's and ends the request; so do the bound without a
    // change and the last request.
    const auto end = [back] {
        QObject::disconnect(back->watch);
        QObject::disconnect(back->gone);
    };
    const auto bound = [back, end, w] {
        QTimer::singleShot(kKeyboardBackBoundMs, w, [back, end, round = ++back->round] {
            if (back->round == round) end();
        });
    };
    const auto answer = [self, back, end, bound](QWindow* now) {
        auto* live = dynamic_cast<CNuvMiniTV*>(CWnd::FromHandle(self));
        if (!live) return;
        QWidget* own = live->GetWidget();
        if (!own || live->m_bClosing || LiveKeyboardPopup()) return end();
        // Queued: the change may be past already; the keyboard is where it is now.
        now = QGuiApplication::focusWindow();
        if (now && now == back->popup) return;  // still the popup's
        if (now == own->windowHandle()) {
            back->had = true;
            return bound();
        }
        // Once the window had it, a move to another window, one of the program's or another
        // program's, is the user's choice.
        if (back->had && (now || DisplayKeyboardWithOtherProgram())) return end();
        if (back->asked >= kKeyboardBackAsks) return end();
        ++back->asked;
        live->TakeKeyboard();
        bound();
    };
    back->watch = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, w, answer,
                                   Qt::QueuedConnection);  // after the system has finished its own change
    // A window that goes while it holds the keyboard leaves the system with none and no change to
    // report; when the window manager then gives the keyboard to no window either, the popup's going
    // is the change to answer.
    back->gone = QObject::connect(
        back->popup, &QObject::destroyed, w,
        [back, answer] {
            QObject::disconnect(back->gone);
            if (back->asked == 0 && !QGuiApplication::focusWindow()) answer(nullptr);
        },
        Qt::QueuedConnection);
    bound();
    m_keyboardBack = back->watch;
    m_keyboardBackGone = back->gone;
    return 0;
}

void CNuvMiniTV::TakeKeyboard()
{
    BringToTop();
    if (QWidget* w = GetWidget()) w->activateWindow();
    SetFocus();
}

LRESULT CNuvMiniTV::OnPopupMenuClosed(WPARAM, LPARAM)
{
    if (m_bActive) BringToTop();
    return 0;
}

LRESULT CNuvMiniTV::OnBringToTopMsg(WPARAM, LPARAM)
{
    BringToTop();
    RefreshMainFrame();
    return 0;
}

LRESULT CNuvMiniTV::OnDisplayDoubleClick(WPARAM, LPARAM)
{
    ToggleFullScreen();
    return 0;
}

// ---- streaming --------------------------------------------------------------------------------

std::unique_ptr<CNHttpReader> CNuvMiniTV::MakeReader(int nFactor)
{
    CQanvisApp* app = App();
    _ReceiverType type = BoxTypeUnknown;
    CNHttpReader::GetBoxType(type);
    const CReceiverSettings& rs = app->m_ReceiverSettings;
    DWORD receive = CNHttpReader::GetReceiverDefaultTimeout(type);
    if (app->m_bRecording) receive = receive * 3 / 2;
    if (!app->IsReceiverInLocalNetwork()) receive *= 3;
    const DWORD connect = app->GetConnectDefaultTimeout(type);
    return std::make_unique<CNHttpReader>(m_hMainWnd, rs.GetReceiverAddress(), rs.IsWEBIfProtocolHttps(),
                                          rs.GetHttpPort(), rs.GetUser(), rs.GetPassword(), rs.IsUseProxy(),
                                          rs.GetProxyUser(), rs.GetProxyPWD(),
                                          CCoreTools::IPAddressToString(rs.GetProxyIP()), rs.GetProxyPort(),
                                          rs.GetPINCode(), connect * nFactor, receive * nFactor, nullptr);
}

BOOL CNuvMiniTV::StartPostCreate(int bPlannedRecording)
{
    CLocalAutoMutex startLock(&m_StartLock);
    CNuvMiniTVBussy busy(this);
    std::unique_ptr<CReceiverAliveWatchDog> watchdog;
    if (m_hMainWnd) watchdog = std::make_unique<CReceiverAliveWatchDog>(m_hMainWnd);
    CBGWaitCursor wait(m_hWnd, this);
    CQanvisApp* app = App();
    if (!app) return FALSE;
    CQanvisNGNetwork network(app);

    if (m_pVideoDisplay) m_pVideoDisplay->m_nDisplayMode = app->m_nLiveWindowDisplayMode;
    if (QWidget* w = GetWidget()) {
        // The stored position is the window's (its frame's) top left, the size its client size.
        w->move(app->m_ptLiveWindow.x, app->m_ptLiveWindow.y);
        w->resize(std::max<int>(1, app->m_szLiveWindow.cx), std::max<int>(1, app->m_szLiveWindow.cy));
        // A window never placed opens beside the main window's menu and ribbon, not over them.
        m_bDefaultPlace = app->m_ptLiveWindow == CPoint(0, 0);
        PlaceOnScreen(m_bDefaultPlace);
        w->show();
        w->raise();
        w->update();  // black: the window's own background
    }
    m_bSubChannels = app->m_bSubChannelsExist;

    CChannel target(app->m_strTVBouquetID, app->m_strTVChannelID, u"", app->m_strSatIdx, COleDateTime(), 0, 0, 0);
    CNHttpReader::ResetPIDCache();
    std::unique_ptr<CBGWaitCursor> displayWait;
    if (m_pVideoDisplay) displayWait = std::make_unique<CBGWaitCursor>(m_pVideoDisplay->m_hWnd, m_pVideoDisplay);
    auto reader = MakeReader(1);

    CString receiverID, receiverSat;
    if (!reader->GetCurrentChannel(receiverID, receiverSat)) {
        CTRACE(CTRACE_LEVEL_WARNING, u"CNuvMiniTV::StartPostCreate: GetCurrentChannel failed, take current ID ...");
        receiverID = app->m_strTVChannelID;
    }
    const BOOL icam = CChannel::IsICAM(receiverID);
    if (receiverID != app->m_strTVChannelID) {
        const DWORD wait = app->m_ReceiverSettings.GetChannelSwitchWaitTime();
        if (!reader->SetChannel(&target, wait)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::StartPostCreate: SetChannel failed ...");
            if (!reader->SetChannel(&target, wait)) {
                CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::StartPostCreate: SetChannel second try failed ...");
                TellNoPicture(IDS_CHANNEL_REFUSED, app->m_strTVChannelName);
                return FALSE;
            }
        }
    }
    if (app->GetMainFrame()) app->GetMainFrame()->SetStatusChannel(app->m_strTVChannelName);
    if (!icam) {
        BOOL ok = FALSE;
        for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
            if (attempt == 1)
                CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::StartPostCreate: GetAllPIDs failed, second try ...");
            if (attempt == 2)
                CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::StartPostCreate: GetAllPIDs failed, third try ...");
            CPIDArray pids;
            ok = reader->GetAllPIDs(pids, 0, 0, 0, 0) && pids.GetSize() >= MinimumPidsToSee();
        }
        if (!ok) {
            CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::StartPostCreate: GetAllPIDs third failed, so abort ...");
            TellNoPicture(IDS_NO_PIDS, app->m_strTVChannelName);
            return FALSE;
        }
    }
    CPIDArray empty;
    if (m_hWnd && StartStreaming(icam, &empty, bPlannedRecording, 0)) {
        if (QWidget* w = GetWidget()) {
            w->raise();
            w->activateWindow();  // a requested activation counts as done
        }
        if (m_pVideoDisplay) m_pVideoDisplay->UpdateDisplayRect(nullptr);
        PlaceOnScreen(m_bDefaultPlace);  // the picture gave the window its size
        ShowHD(app->m_strTVChannelName, m_AllPIDs);
        if (CChannel* channel = app->m_TVBouquets.FindChannel(app->m_strTVChannelID))
            app->m_ChannelHistory.m_TVHistory.AddChannel(channel);
        SetFocus();
        app->EnableMiniTVActivity(1);
        app->m_TVBouquets.SetChannelAlreadySelected(app->m_strTVBouquetID, app->m_strTVChannelID,
                                                    COleDateTime::GetCurrentTime());
        RefreshMainFrame();
        return TRUE;
    }
    if (m_hWnd) {
        StopStreaming();
        app->EnableMiniTVActivity(2);
        if (m_pVideoDisplay) m_pVideoDisplay->SetFocus();
        RefreshMainFrame();
        if (m_nNoPictureText) TellNoPicture(m_nNoPictureText, app->m_strTVChannelName);
    }
    return FALSE;
}

int CNuvMiniTV::MinimumPidsToSee() const
{
    // A radio channel has its sound alone: one PID proves it is received.
    CQanvisApp* app = App();
    return app && app->m_ReceiverSettings.GetReceiverMode() == DisplayModeRadio ? 1 : 2;
}

BOOL CNuvMiniTV::StartStreaming(BOOL bICAM, CPIDArray*, int bPlannedRecording, int)
{
    CLocalAutoMutex streamingLock(&m_StreamingLock);
    CNuvMiniTVBussy busy(this);
    m_nStopped.exchange(0);
    m_nNoPictureText = 0;
    if (m_pVideoDisplay) m_pVideoDisplay->SetNoPictureText(CString());
    CQanvisApp* app = App();
    if (!app) {
        CTRACE(u"CNuvMiniTV::StartStreaming: pApp is Null!!!");
        return FALSE;
    }
    RecordPreparing preparing(app);
    CQanvisNGWaitCursor wait(m_hMainWnd);
    m_AllPIDs.RemoveAll();
    m_GrabList.RemoveAll();
    // The lamp stays on with the stream; a start that leaves no grabber gives it back at once.
    if (!m_pStreamLamp) m_pStreamLamp = std::make_unique<CQanvisNGNetwork>(app);
    app->EnableMiniTVAnimation(TRUE);
    struct LampWithGrabber {
        CNuvMiniTV* wnd;
        CQanvisApp* app;
        ~LampWithGrabber()
        {
            if (wnd->m_pGrabber || !wnd->m_pStreamLamp) return;
            wnd->m_pStreamLamp.reset();
            app->EnableMiniTVAnimation(FALSE);
        }
    } lampWithGrabber{this, app};
    app->m_bAC3 = app->m_bStereo = app->m_bHD = FALSE;
    m_bPlannedRecording = bPlannedRecording;

    _ReceiverType box = BoxTypeUnknown;
    CNHttpReader::GetBoxType(box);
    auto reader = MakeReader(1);
    const int pmt = (box == BoxTypeNeutrino || box == BoxTypeDreamE1 || box == BoxTypeNeutrinoHD) ? 1 : 0;
    CTRACE(CTRACE_LEVEL_ALL, u"CNuvMiniTV::StartStreaming: adding PMT to PID list = %s", pmt ? u"TRUE" : u"FALSE");
    _ReceiverDispalyMode mode = DisplayModeUnknown;
    if (!reader->GetReceiverMode(mode)) {
        CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::StartStreaming GetReceiverMode failed...");
        m_nNoPictureText = IDS_NO_PIDS;  // an Enigma 2 box tells its mode by the PIDs
        return FALSE;
    }
    const BOOL radio = app->m_ReceiverSettings.GetReceiverMode() != DisplayModeTV;
    const int minimum = (radio ? 1 : 2) + pmt;

    if (!bICAM) {
        if (reader->GetAllPIDs(m_AllPIDs, pmt, 0, 0, 0) == 1 && m_AllPIDs.GetSize() >= minimum) {
            CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::StartStreaming %d PId's found...",
                   static_cast<int>(m_AllPIDs.GetSize()));
        } else {
            m_AllPIDs.RemoveAll();
            BOOL ok = reader->GetAllPIDs(m_AllPIDs, pmt, 0, 0, 0) && m_AllPIDs.GetSize() >= minimum;
            if (!ok) {
                CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::StartStreaming no PId's available (second try)...");
                m_AllPIDs.RemoveAll();
                ok = reader->GetAllPIDs(m_AllPIDs, pmt, 0, 0, 0) && m_AllPIDs.GetSize() >= minimum;
            }
            if (!ok) {
                CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::StartStreaming no PId's available abort...");
                m_nNoPictureText = IDS_NO_PIDS;
                return FALSE;
            }
            CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::StartStreaming %d (second try) PId's found...",
                   static_cast<int>(m_AllPIDs.GetSize()));
        }
        m_AllPIDs.Dump();
    }
    app->m_bAC3 = m_AllPIDs.FindDigitalAudio() != nullptr;
    app->m_bStereo = m_AllPIDs.FindStereo() != nullptr;
    app->m_bHD = m_AllPIDs.FindHD() != nullptr;

    // The PIDs the start needs: two for a TV channel, one for a radio channel's sound alone.
    const int needed = radio ? 1 : 2;
    if (m_AllPIDs.GetSize() < minimum && bICAM != 1) return NotStarted(minimum);

    if (!bICAM) {
        CPID audio;
        // A radio channel's sound alone is a whole grab list (the builder wants two entries).
        const CPID* only = m_AllPIDs.GetSize() == 1 ? m_AllPIDs.GetAt(0) : nullptr;
        if (radio && only && only->IsAudio()) {
            m_GrabList.Add(new CPID(*only));
            audio = *only;
        } else if (!m_AllPIDs.BuildGrabArrayAllAudio(m_GrabList, audio, radio ? 1 : 0, pmt)) {
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CNuvMiniTV::StartStreaming: Can't build all audio tracks...");
            m_nNoPictureText = IDS_NO_PIDS;
            return FALSE;
        }
        reader->SetAudioTrack(&audio);
    }
    if (app->m_bQuitting || CNHttpReader::ShouldAppQuit()) return FALSE;
    app->m_sigGrabbing.Set();
    app->m_sigGrabStop.Reset();

    const CReceiverSettings& rs = app->m_ReceiverSettings;
    CString path;
    switch (box) {
    case BoxTypeEnigma2:
    case BoxTypeFortis: {
        CString& id = radio ? app->m_strRadioChannelID : app->m_strTVChannelID;
        if (id.IsEmpty() || (box == BoxTypeFortis && app->m_strSatIdx.IsEmpty())) {
            CString askedID, askedSat;
            if (reader->GetCurrentChannel(askedID, askedSat)) {
                id = askedID;
                app->m_strSatIdx = askedSat;
            }
        }
        if (box == BoxTypeEnigma2) {
            if (id.IsEmpty()) {
                CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::StartStreaming: Can't get current channel id, abort...");
                return FALSE;
            }
            path = id;
        } else {
            path = FortisStartRequest(id, app->m_strSatIdx, radio, rs.GetStreamingPort(), rs.GetPINCode());
        }
        break;
    }
    case BoxTypeDreamE1:
    case BoxTypeNeutrino:
    case BoxTypeNeutrinoHD: {
        if (CPID* pmtPid = m_AllPIDs.FindPMT())
            if (!m_GrabList.FindPMT()) m_GrabList.Add(new CPID(*pmtPid));
        CString pids;
        m_GrabList.ToHexString(pids, 1, u',');
        path = CString(u"0,") + pids;
        break;
    }
    default: CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::StartStreaming: Unknown box type..."); return FALSE;
    }

    const CString host = rs.GetReceiverAddress();
    if (box == BoxTypeFortis)
        m_pGrabber = std::make_unique<CFortisTSGrab>(
            bICAM, m_hMainWnd, m_hMainWnd, m_GrabList, u"", host, rs.GetUser(), rs.GetPassword(), rs.GetHttpPort(),
            app->m_sigGrabbing.GetHandle(), app->m_sigGrabStop.GetHandle(), path, rs.GetStreamingPort(),
            rs.GetGraberMinReadTimeout(), rs.GetGraberMaxReadTimeout(), rs.IsUseProxy(), rs.GetProxyUser(),
            rs.GetProxyPWD(), rs.GetProxyIP(), rs.GetProxyPort(), 0);
    else
        m_pGrabber = std::make_unique<CTSGrab>(
            bICAM, m_hMainWnd, m_hMainWnd, m_GrabList, u"", host, rs.GetUser(), rs.GetPassword(), rs.GetHttpPort(),
            app->m_sigGrabbing.GetHandle(), app->m_sigGrabStop.GetHandle(), path, rs.GetStreamingPort(),
            rs.GetGraberMinReadTimeout(), rs.GetGraberMaxReadTimeout(), rs.IsUseProxy(), rs.GetProxyUser(),
            rs.GetProxyPWD(), rs.GetProxyIP(), rs.GetProxyPort(), 0);

    if (m_pVideoDisplay && m_pGrabber) {
        m_pVideoDisplay->m_player.SetAVResyncTimeout(static_cast<int>(m_dwAvResyncTimeout));
        m_pVideoDisplay->m_player.SetAbortSignal(m_pGrabber->GetSignalAbort());
    }
    if (m_AllPIDs.GetSize() < needed ||
        !m_pGrabber->StartRecord(nullptr, app->GetMaxRecordFileSize(), REC_OUTSTREAM_LIVE))
        return GrabberNotStarted(minimum);

    if (!m_hWnd || !::IsWindow(m_hWnd) || app->m_bQuitting || !m_pVideoDisplay) {
        RefreshMainFrame();
        return FALSE;
    }
    const int volume = m_nVolume;
    if (!StartPlayer()) {
        m_nVolume = volume;
        app->m_nVolume = volume;
        if (!app->m_bQuitting && m_hWnd) m_nNoPictureText = IDS_NOT_PLAYABLE;
        RefreshMainFrame();
        return FALSE;
    }
    // The first 100 ms of a new stream are silent; then the volume of the last stop applies.
    m_pVideoDisplay->m_player.SetVolume(0);
    m_pVideoDisplay->m_player.SetVolume(0);
    SetThreadedTimer(m_hWnd, StartupVolumeTimerId(), 100);
    m_bPlannedRecording = bPlannedRecording;
    // The PC stays awake from the first picture on, not from the frame's next tick.
    if (IQanvisMainFrame* frame = app->GetMainFrame()) frame->UpdatePowerRequests();
    RefreshMainFrame();
    return TRUE;
}

CString CNuvMiniTV::FortisStartRequest(LPCTSTR lpszID, LPCTSTR lpszSatIdx, BOOL bRadio, int nPort, LPCTSTR lpszPIN)
{
    CString text;
    text.Format(
        u"frql?cmd=start_streaming&sat_idx=%s&svc_type=%s&svc_idx=%s&net_protocol=1&net_client_ip=\"%s\"&net_client_"
        u"port=%d",
        lpszSatIdx, bRadio ? u"1" : u"0", lpszID, static_cast<LPCTSTR>(CCoreTools::GetHostIP()), nPort);
    if (lpszPIN && *lpszPIN) text += CString(u"&pin_code=\"") + lpszPIN + u"\"";
    return text;
}

BOOL CNuvMiniTV::StartPlayer()
{
    CQanvisApp* app = App();
    CNuvVideoDisplay* view = m_pVideoDisplay;
    CAVPlayer& p = view->m_player;
    p.SetDirectX(m_pDirectX);
    view->ApplyDisplayMode(view->m_nDisplayMode);
    view->m_hAbortSignal = m_pGrabber->GetSignalAbort();
    p.SetDataReader(m_pGrabber->GetDataReader(), m_pGrabber->GetAbortable());
    p.SetDisplayWindow(view->m_hWnd);
    const CNuvPipconf& conf = app->m_LiveWindowSettings;
    p.SetAVSync(conf.GetAvSync());
    p.SetDeinterlaceMode(conf.GetDeinterlaceMode());
    _ReceiverType box = BoxTypeUnknown;
    CNHttpReader::GetBoxType(box);
    p.SetUseSelecetdAVInfo(box != BoxTypeEnigma2);
    p.SetPumpMessageWindow(m_hMainWnd);
    const int bits = app->GetScreenBitsPerPixel();
    const int screen = bits == 16   ? CAVPlayer::COLOR_RGB555
                       : bits == 24 ? CAVPlayer::COLOR_RGB24
                                    : CAVPlayer::COLOR_RGB32;
    const int format = conf.GetColorFormat();
    if (CNuvPipconf::IsRGB_GDI(format)) p.SetColorFormat(FALSE, screen, TRUE);
    else if (CNuvPipconf::IsRGB_AUTO(format)) p.SetColorFormat(TRUE, screen, FALSE);
    else p.SetColorFormat(FALSE, format, FALSE);
    const INT_PTR count = m_GrabList.GetSize();
    if (count >= 2)
        p.SetPreferredPIDs(PidNumber(m_GrabList.GetAt(0)->GetPID()), PidNumber(m_GrabList.GetAt(1)->GetPID()));
    else if (count == 1) p.SetPreferredPIDs(0, PidNumber(m_GrabList.GetAt(0)->GetPID()));
    if (m_pAudioSink) p.SetAudioSink(m_pAudioSink);
    // Silent from the first sample on: sound may flow while Initialize waits for the picture.
    p.SetVolume(0);
    if (!p.Initialize()) {
        CTRACE(CTRACE_LEVEL_WARNING, u"CNuvMiniTV::StartStreaming: the player did not start ...");
        return FALSE;
    }
    if (!m_hWnd || !m_pVideoDisplay) return FALSE;
    if (!view->OnPlayerStarted()) {
        view->StopPlayer();
        return FALSE;
    }
    return TRUE;
}

void CNuvMiniTV::TellNoPicture(UINT nText, const CString& first, const CString& second)
{
    CQanvisApp* app = App();
    if (!app || app->m_bQuitting || CNHttpReader::ShouldAppQuit()) return;
    CString text;
    text.Format(CQanvisApp::LoadAppString(nText), static_cast<LPCTSTR>(first), static_cast<LPCTSTR>(second));
    CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV: %s", static_cast<LPCTSTR>(text));
    app->SetStatusText(text);
    // The status pane's text goes after a while: a window left without a picture keeps saying why.
    if (m_pVideoDisplay && m_hWnd && !IsStreaming()) {
        m_pVideoDisplay->SetNoPictureText(text);
        FitNoPictureText();
    }
}

void CNuvMiniTV::FitNoPictureText()
{
    QWidget* w = GetWidget();
    QWidget* v = m_pVideoDisplay ? m_pVideoDisplay->GetWidget() : nullptr;
    if (!w || !v || m_pVideoDisplay->GetNoPictureText().IsEmpty()) return;
    const int f = HasSizingBorder() ? FrameWidth() : 0;
    v->setGeometry(f, f, std::max(1, w->width() - 2 * f), std::max(1, w->height() - 2 * f));
    v->update();
}

BOOL CNuvMiniTV::GrabberNotStarted(int nMinimum)
{
    CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::StartStreaming: Start Streaming failed ...");
    CQanvisApp* app = App();
    if (app->m_bQuitting) {
        RefreshMainFrame();
        return FALSE;
    }
    CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::StartStreaming can not start grabber ...");
    if (m_pGrabber) {
        m_pGrabber->StopRecord();
        m_pGrabber.reset();
    }
    if (m_pVideoDisplay) {
        m_pVideoDisplay->StopPlayer();
        m_pVideoDisplay->m_hAbortSignal = nullptr;
    }
    return NotStarted(nMinimum);
}

BOOL CNuvMiniTV::NotStarted(int nMinimum)
{
    CQanvisApp* app = App();
    RefreshMainFrame();
    if (app->m_bQuitting) {
        RefreshMainFrame();
        return FALSE;
    }
    if (m_AllPIDs.GetSize() < nMinimum)
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::StartStreaming can not get Audio IP's..");
    CCoreTools::AppPostThreadMessage(WM_GRABBER_TERMINATED, 0, 0);
    RefreshMainFrame();
    return FALSE;
}

BOOL CNuvMiniTV::StopStreaming(int* pNotStopped)
{
    CLocalAutoMutex streamingLock(&m_StreamingLock);
    if (m_nStopped.load() == 1) return TRUE;
    CQanvisApp* app = App();
    if (!app) {
        m_nStopped.exchange(1);
        if (pNotStopped) *pNotStopped = 1;
        return FALSE;
    }
    // Only the UI thread stops the stream: the player and the windows live there.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        if (pNotStopped) *pNotStopped = 1;
        return FALSE;
    }
    m_nStopped.exchange(1);
    CQanvisNGWaitCursor wait(m_hMainWnd);
    CQanvisNGNetwork network(app);
    if (pNotStopped) *pNotStopped = 0;
    if (m_pVideoDisplay && m_pVideoDisplay->m_hWnd && m_pVideoDisplay->m_player.IsRunning()) {
        int volume = 0;
        if (m_pVideoDisplay->m_player.GetVolume(volume)) {
            m_nVolume = volume;
            app->m_nVolume = volume;
        }
    }
    if (m_pVideoDisplay) m_pVideoDisplay->StopPlayer();
    const BOOL hadGrabber = m_pGrabber != nullptr;
    if (m_pGrabber) {
        m_pGrabber->StopRecord();
        m_pGrabber.reset();
    } else {
        CTRACE(u"CNuvMiniTV::StopStreaming nothing to stop ....");
    }
    app->m_sigGrabbing.Reset();
    if (m_pVideoDisplay) m_pVideoDisplay->m_hAbortSignal = nullptr;
    if (m_bPlannedRecording) {
        m_bPlannedRecording = 0;
        app->EnableMiniTVAnimation(FALSE);
    }
    if (hadGrabber) app->EnableMiniTVAnimation(FALSE);
    // The start's "on": the lamp goes dark unless another guard still holds it.
    m_pStreamLamp.reset();
    if (IQanvisMainFrame* frame = app->GetMainFrame()) frame->UpdatePowerRequests();
    return TRUE;
}

LRESULT CNuvMiniTV::OnChannelSwitchMsg(WPARAM wParam, LPARAM lParam) { return DoChangeChannel(wParam, lParam); }

namespace {
// Scoped: the popup window around the requesting dialog does not close by itself meanwhile.
class RequesterPopupHold {
public:
    explicit RequesterPopupHold(HWND hDlg)
    {
        CWnd* dlg = hDlg && ::IsWindow(hDlg) ? CWnd::FromHandle(hDlg) : nullptr;
        CWnd* parent = dlg ? dlg->GetParent() : nullptr;
        if (auto* popup = dynamic_cast<CBCGPPopupWindow*>(parent)) {
            m_hPopup = popup->m_hWnd;
            popup->HoldAutoClose(TRUE);
        }
    }
    ~RequesterPopupHold()
    {
        // The popup may have gone meanwhile (Esc, the next popup).
        if (auto* popup = dynamic_cast<CBCGPPopupWindow*>(CWnd::FromHandle(m_hPopup))) popup->HoldAutoClose(FALSE);
    }
    RequesterPopupHold(const RequesterPopupHold&) = delete;
    RequesterPopupHold& operator=(const RequesterPopupHold&) = delete;

private:
    HWND m_hPopup = nullptr;
};

// However a switch ends, the chooser it came from marks the channel that runs then.
class ChooserMarksCurrent {
public:
    ChooserMarksCurrent(HWND hRequester, CQanvisApp* app) : m_hRequester(hRequester), m_app(app) {}
    ~ChooserMarksCurrent()
    {
        // The chooser may have gone while the switch pumped messages.
        if (!m_hRequester || !::IsWindow(m_hRequester)) return;
        if (auto* chooser = dynamic_cast<CDlgChooseChannel*>(CWnd::FromHandle(m_hRequester)))
            chooser->ShowCurrentChannel(m_app->m_strTVChannelID);
    }
    ChooserMarksCurrent(const ChooserMarksCurrent&) = delete;
    ChooserMarksCurrent& operator=(const ChooserMarksCurrent&) = delete;

private:
    HWND m_hRequester;
    CQanvisApp* m_app;
};

// Gives the requester's disabled windows back, however the switch ends. The keyboard, which
// left them while they were disabled, goes back to the last of them (the list chosen from), so
// the next choice is one key away.
void EnableRequestWindows(const tagCHANNELSWITCH* request)
{
    const UINT count = std::min<UINT>(request->nDisabledCount, 10);
    QWidget* last = nullptr;
    bool focusInside = false;
    for (UINT i = 0; i < count; ++i) {
        const HWND h = HandleToHwnd(request->hWndDisabled[i]);
        if (h && ::IsWindow(h))
            if (CWnd* w = CWnd::FromHandle(h)) {
                w->EnableWindow(TRUE);
                if (QWidget* q = w->GetWidget()) {
                    last = q;
                    const QWidget* f = QApplication::focusWidget();
                    focusInside = focusInside || (f && (f == q || q->isAncestorOf(f)));
                }
            }
    }
    if (last && !focusInside && last->window() == QApplication::activeWindow()) {
        const QWidget* f = QApplication::focusWidget();
        if (!f || f->window() == last->window()) last->setFocus(Qt::OtherFocusReason);
    }
}
}  // namespace

LRESULT CNuvMiniTV::DoChangeChannel(WPARAM wHistory, LPARAM lRequest)
{
    CLocalAutoMutex startLock(&m_StartLock);
    CNuvMiniTVBussy busy(this);
    CReceiverAliveWatchDog watchdog(m_hMainWnd);
    const auto* request = reinterpret_cast<const tagCHANNELSWITCH*>(lRequest);
    if (!request) return 0;
    // The requester's wait cursor, when its window is one of ours that offers it.
    std::unique_ptr<CBGWaitCursor> requesterWait;
    const HWND requester = HandleToHwnd(request->hWndRequest);
    if (requester && ::IsWindow(requester))
        if (auto* cursor = dynamic_cast<IBGWaitCursor*>(CWnd::FromHandle(requester)))
            requesterWait = std::make_unique<CBGWaitCursor>(requester, cursor);
    // The popup the choice came from stays open through the switch and after it, for the next one.
    RequesterPopupHold popupHold(requester);
    std::unique_ptr<CBGWaitCursor> displayWait;
    if (m_pVideoDisplay) displayWait = std::make_unique<CBGWaitCursor>(m_pVideoDisplay->m_hWnd, m_pVideoDisplay);
    const CString channelID = Text(request->szChannelID, 260);
    const CString channelName = Text(request->szChannelName, 260);
    CString bouquetID = Text(request->szBouquetID, 260);
    const CString satIdx = Text(request->szSatIdx, 260);
    CTRACE(CTRACE_LEVEL_DUMP, u"ChannelID: %s", static_cast<LPCTSTR>(channelID));
    CQanvisApp* app = App();
    if (!app) {
        CTRACE(u"CNuvMiniTV::DoChangeChannel: pApp is Null !!!");
        EnableRequestWindows(request);
        return -1;
    }
    if (bouquetID.IsEmpty()) bouquetID = BouquetHolding(app, channelID);
    CChannel target(bouquetID, channelID, channelName, satIdx, COleDateTime(), 0, 0, 0);
    SwitchingEvent switching(app);
    RecordPreparing preparing(app);
    CQanvisNGAppCloseLocker closeLock(app);
    CQanvisNGWaitCursor wait(m_hMainWnd);
    CQanvisNGNetwork network(app);
    CBGWaitCursor windowWait(m_hWnd, this);
    ChooserMarksCurrent marks(requester, app);

    if (app->m_strTVChannelID == channelID) {
        EnableRequestWindows(request);
        app->SetStatusText(u"");
        RefreshMainFrame();
        return 0;
    }
    const BOOL icam = CChannel::IsICAM(app->m_strTVChannelID);
    m_bSubChannels = 0;
    auto finish = [&](BOOL bSwitched) -> LRESULT {
        EnableRequestWindows(request);
        app->m_TVBouquets.SetChannelAlreadySelected(bouquetID, channelID, COleDateTime::GetCurrentTime());
        app->SetStatusText(u"");
        if (app->GetMainFrame()) app->GetMainFrame()->GetPluginManager().RemarkChannel();
        app->EnableMiniTVActivity(1);
        app->NotifyPluginsBaseParam();
        RefreshMainFrame();
        return bSwitched ? 1 : 0;
    };
    auto failed = [&](BOOL bMarkSelected, int mode, UINT nWhy) -> LRESULT {
        app->EnableMiniTVActivity(2);
        if (bMarkSelected)
            (mode == DisplayModeRadio ? app->m_RadioBouquets : app->m_TVBouquets)
                .SetChannelAlreadySelected(bouquetID, channelID, COleDateTime());
        app->SetStatusText(u"");
        EnableRequestWindows(request);
        RefreshMainFrame();
        if (nWhy) TellNoPicture(nWhy, channelName);
        return 0;
    };
    // The receiver refused the channel and still shows the one before: that one plays again.
    auto refused = [&](int mode) -> LRESULT {
        (mode == DisplayModeRadio ? app->m_RadioBouquets : app->m_TVBouquets)
            .SetChannelAlreadySelected(bouquetID, channelID, COleDateTime());
        m_bSubChannels = app->m_bSubChannelsExist;
        CPIDArray none;
        const BOOL again = m_hWnd && !app->m_bQuitting && StartStreaming(icam, &none, 0, 0);
        if (again) {
            ShowHD(app->m_strTVChannelName, m_AllPIDs);
            if (m_bFullScreen) FitFullScreen();
            else if (m_pVideoDisplay) LayoutForHeight(TRUE);
        } else {
            StopStreaming();
        }
        app->EnableMiniTVActivity(again ? 1 : 2);
        app->SetStatusText(u"");
        EnableRequestWindows(request);
        RefreshMainFrame();
        if (again) TellNoPicture(IDS_CHANNEL_REFUSED_OLD_PLAYS, channelName, app->m_strTVChannelName);
        else TellNoPicture(IDS_CHANNEL_REFUSED, channelName);
        return 0;
    };

    app->SetStatusText(CQanvisApp::LoadAppString(720));
    if (m_pVideoDisplay) m_pVideoDisplay->SetNoPictureText(CString());
    app->EnableMiniTVActivity(0);
    if (StopStreaming() != TRUE) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvMiniTV::DoChangeChannel: StopStreaming failed!!!");
        return finish(TRUE);
    }
    auto reader = MakeReader(4);
    _ReceiverDispalyMode mode = static_cast<_ReceiverDispalyMode>(2);
    if (!reader->GetReceiverMode(mode)) mode = static_cast<_ReceiverDispalyMode>(2);
    if (m_pVideoDisplay) m_pVideoDisplay->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);

    CString zap;
    zap.Format(CQanvisApp::LoadAppString(721), static_cast<LPCTSTR>(channelName));
    app->SetStatusText(zap);
    const DWORD switchWait = app->m_ReceiverSettings.GetChannelSwitchWaitTime();
    if (!reader->SetChannel(&target, switchWait)) {
        CTRACE(u"CNuvMiniTV::DoChangeChannel: Can't switch Channel...");
        if (!reader->SetChannel(&target, switchWait)) {
            CTRACE(u"CNuvMiniTV::DoChangeChannel: Can't switch Channel (second try)...");
            return refused(mode);
        }
    }
    app->SetTVBouquetID(bouquetID);
    app->m_strTVChannelID = channelID;
    app->m_strTVChannelName = channelName;
    app->m_strSatIdx = satIdx;
    app->NotifyPluginsBaseParam();
    if (app->GetMainFrame()) app->GetMainFrame()->GetPluginManager().ChannelSwitched();

    BOOL got = FALSE;
    static const char16_t* const kPidFailures[] = {
        u"CNuvMiniTV::DoChangeChannel:: GetAllPIDs failed ...",
        u"CNuvMiniTV::DoChangeChannel:: GetAllPIDs second retry failed ...",
        u"CNuvMiniTV::DoChangeChannel:: GetAllPIDs third retry failed ...",
    };
    const int seen = MinimumPidsToSee();
    CPIDArray pids;  // the new channel's: the HD flag is judged on them
    for (int attempt = 0; attempt < 3 && !got; ++attempt) {
        pids.RemoveAll();
        got = reader->GetAllPIDs(pids, 0, 0, 0, 0) && pids.GetAVCount() >= seen;
        if (!got) CTRACE(kPidFailures[attempt]);
    }
    if (!got) return failed(TRUE, mode, IDS_NO_PIDS);

    app->SetStatusText(CQanvisApp::LoadAppString(722));
    {
        CString bouquet;
        if (mode == DisplayModeTV) bouquet = app->m_strTVBouquetID;
        else if (mode == DisplayModeRadio) bouquet = app->m_strRadioBouquetID;
        CChannelArray subs;
        m_bSubChannels = reader->GetAllSubChannels(subs, bouquet) == 1 && subs.GetSize() > 1 ? 1 : 0;
        CTRACE(CTRACE_LEVEL_DUMP, u"CNuvMiniTV::OnCheckSubChannels: Sub channels checked...");
        app->m_bSubChannelsExist = m_bSubChannels;
        if (app->GetMainFrame())
            app->GetMainFrame()->GetPluginManager().SetBaseParam(app->BuildBaseParam(), SETBASEPARAM_LEVEL_ONLY, TRUE);
    }
    if (app->GetMainFrame()) app->GetMainFrame()->SetStatusChannel(channelName);
    ShowHD(channelName, pids);
    app->SetStatusText(CQanvisApp::LoadAppString(723));

    CPIDArray empty;
    if (!StartStreaming(icam, &empty, 0, 0)) {
        const UINT why = m_nNoPictureText;
        StopStreaming();
        if (m_pVideoDisplay) m_pVideoDisplay->StopPlayer();
        EnableRequestWindows(request);
        app->EnableMiniTVActivity(2);
        app->SetStatusText(u"");
        RefreshMainFrame();
        if (why) TellNoPicture(why, channelName);
        return 0;
    }
    // The stream's own PIDs have the last word.
    ShowHD(channelName, m_AllPIDs);
    if (m_bFullScreen) {
        FitFullScreen();
    } else if (m_pVideoDisplay) {
        LayoutForHeight(TRUE);
    }
    if (wHistory == 0) app->m_ChannelHistory.m_TVHistory.AddChannel(&target);
    return finish(TRUE);
}

void CNuvMiniTV::ShowHD(const CString& channelName, const CPIDArray& pids)
{
    CQanvisApp* app = App();
    if (!app) return;
    app->m_bHD = CChannel::IsChannnelNameHD(channelName) || pids.FindHD() != nullptr;
    if (app->GetMainFrame()) app->GetMainFrame()->SetStatusHD(app->m_bHD);
}

BOOL CNuvMiniTV::RefitPicture()
{
    if (!m_pVideoDisplay) return FALSE;
    if (m_bFullScreen) {
        FitFullScreen();
        return FALSE;
    }
    LayoutForHeight(FALSE);
    return TRUE;
}

void CNuvMiniTV::LayoutForHeight(BOOL bShowSurface)
{
    // Laid out for the window's height (caption and border included), so a switch keeps its size.
    RECT current;
    GetWindowRect(&current);
    RECT picture;
    CalcLayoutRect(current.bottom - current.top, -1, &picture);
    if (QWidget* v = m_pVideoDisplay->GetWidget())
        v->resize(picture.right - picture.left, picture.bottom - picture.top);
    m_pVideoDisplay->UpdateDisplayRect(&picture);
    BringToTop();
    if (bShowSurface) m_pVideoDisplay->m_player.SetSurfaceVislible(TRUE);
    m_pVideoDisplay->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CNuvMiniTV::ShowSubChannelPopup(CPoint pt)
{
    CQanvisApp* app = App();
    if (!app) return;
    auto reader = MakeReader(1);
    _ReceiverDispalyMode mode = DisplayModeUnknown;
    CString bouquet;
    if (reader->GetReceiverMode(mode))
        bouquet = mode == DisplayModeRadio ? app->m_strRadioBouquetID : app->m_strTVBouquetID;
    CChannelArray subs;
    if (reader->GetAllSubChannels(subs, bouquet) == 1 && subs.GetSize() > 1 && !CBGPopupWindow::GetActivePopupWindow())
        CDlgChooseSubChannel::Popup(pt, this, app->m_strTVBouquetID, app->m_strTVChannelID, subs,
                                    app->m_nPopupAnimation);
}

// ---- layout -----------------------------------------------------------------------------------

BOOL CNuvMiniTV::BringToTop()
{
    QWidget* w = GetWidget();
    if (!w) return FALSE;
    w->show();
    w->raise();
    SendMessage(WM_NCPAINT, 1, 0);
    return TRUE;
}

RECT CNuvMiniTV::CalcLayoutRect(double dHeight, double dWidth, RECT* pPicture)
{
    const RECT none{0, 0, 0, 0};
    if (pPicture) *pPicture = none;
    CSize dim, aspect;
    if (!m_pVideoDisplay || !m_pVideoDisplay->m_player.GetDisplayDimension(dim)) return none;
    if (!m_pVideoDisplay->m_player.GetAspectRatioDimension(aspect) || aspect.cx < 1 || aspect.cy < 1) aspect = dim;
    if (aspect.cx < 1 || aspect.cy < 1) return none;
    // The title bar is the window manager's: its real height (none before it is drawn) counts.
    const QSize deco = (GetStyle() & WS_CAPTION) == WS_CAPTION ? Decoration() : QSize(0, 0);
    return LayoutFor(GetStyle(), dHeight, dWidth, static_cast<double>(aspect.cx) / aspect.cy, pPicture, deco.height(),
                     deco.width());
}

RECT CNuvMiniTV::LayoutFor(DWORD dwStyle, double dHeight, double dWidth, double dRatio, RECT* pPicture,
                           int nCaptionHeight, int nDecorationWidth)
{
    const bool caption = (dwStyle & WS_CAPTION) == WS_CAPTION, frame = (dwStyle & WS_THICKFRAME) != 0;
    const int captionHeight = caption ? (nCaptionHeight < 0 ? CaptionHeight() : nCaptionHeight) : 0;
    const int decorationWidth = caption ? nDecorationWidth : 0;
    double ph, pw;
    if (dHeight >= 0) {
        ph = dHeight - captionHeight;
        if (frame) ph -= 2 * FrameWidth();
        pw = dRatio * ph;
    } else {
        pw = dWidth - decorationWidth;
        if (frame) pw -= 2 * FrameWidth();
        ph = pw / dRatio;
    }
    if (pw <= 50) pw = 50;
    if (ph <= 50) ph = 50;
    const int w = static_cast<int>(pw), h = static_cast<int>(ph);
    if (pPicture) *pPicture = RECT{0, 0, w, h};
    RECT window{0, 0, w + decorationWidth, h + captionHeight};
    if (frame) {
        window.right += 2 * FrameWidth();
        window.bottom += 2 * FrameWidth();
    }
    return window;
}

LRESULT CNuvMiniTV::OnSizingMsg(WPARAM wParam, LPARAM lParam)
{
    return OnSizingEdge(static_cast<UINT>(wParam), reinterpret_cast<RECT*>(lParam));
}

LRESULT CNuvMiniTV::OnSizingEdge(UINT nEdge, RECT* pRect)
{
    if (!pRect) return TRUE;
    if (m_pVideoDisplay) m_pVideoDisplay->m_player.SetSurfaceVislible(FALSE);
    RECT picture;
    RECT window;
    if (nEdge == WMSZ_TOP || nEdge == WMSZ_BOTTOM || nEdge < 1 || nEdge > 8)
        window = CalcLayoutRect(std::max<LONG>(pRect->bottom - pRect->top, 50), -1, &picture);
    else window = CalcLayoutRect(-1, std::max<LONG>(pRect->right - pRect->left, 200), &picture);
    if (window.right > 0 && window.bottom > 0 && picture.right > 0 && picture.bottom > 0) {
        pRect->right = pRect->left + window.right - window.left;
        pRect->bottom = pRect->top + window.bottom - window.top;
        if (m_pVideoDisplay) {
            // The display fills the client area inside the border: the picture's size.
            if (QWidget* v = m_pVideoDisplay->GetWidget()) v->resize(picture.right, picture.bottom);
            m_pVideoDisplay->UpdateDisplayRect(&picture);
        }
    }
    if (m_pVideoDisplay) m_pVideoDisplay->m_player.SetSurfaceVislible(TRUE);
    return TRUE;
}

void CNuvMiniTV::OnSize(UINT nType, int cx, int cy)
{
    if (!m_pVideoDisplay) return;
    FitNoPictureText();
    RECT picture;
    const RECT window = CalcLayoutRect(100, -1, &picture);
    if (window.right <= 0 || window.bottom <= 0 || picture.right <= 0 || picture.bottom <= 0) return;
    // The client area inside the sizing border is the picture's.
    const int border = HasSizingBorder() ? 2 * FrameWidth() : 0;
    if (nType != SIZE_MINIMIZED) m_pVideoDisplay->m_sizeUser = CSize(cx - border, cy - border);
}

void CNuvMiniTV::NoteOwnSize(const QSize& size) { m_outside.NoteOwn(size, m_bAnswering); }

void CNuvMiniTV::NoteServerSize(const QSize& size)
{
    const QWidget* w = GetWidget();
    if (w && size == w->size()) m_outside.NoteAnswerTaken();
}

void CNuvMiniTV::NoteHidden() { m_bRemapping = !m_bClosing; }

void CNuvMiniTV::NoteShown()
{
    // Shown again after the program hid it: a style change (new window flags) is under way.
    if (m_bRemapping) m_bStyleAnswerDue = TRUE;
    m_bRemapping = FALSE;
}

void CNuvMiniTV::NoteExposed() { m_bStyleAnswerDue = FALSE; }

void CNuvMiniTV::AskOwnSize(const QSize& size)
{
    QWidget* w = GetWidget();
    if (!w || !size.isValid() || size.isEmpty() || w->size() == size) return;
    m_bAnswering = TRUE;
    w->resize(size);
    m_bAnswering = FALSE;
}

void CNuvMiniTV::FitToWindowSize(const QSize& before)
{
    QWidget* w = GetWidget();
    if (!w || !m_pVideoDisplay || m_bClosing || m_nSizingEdge || w->isMinimized() || w->isMaximized()) return;
    if (m_bStyleAnswerDue || m_bRemapping) {
        // A size the window manager passes through while it takes the window back: the size
        // asked stands.
        AskOwnSize(m_outside.Own());
        return;
    }
    const QSize now = w->size();
    if (m_outside.IsOwn(now)) return;
    // Whether the window manager announced a step of its drag since the last size from outside.
    const quintptr window = w->winId();
    const long long steps = m_pSizingLog ? m_pSizingLog->DragSteps(window) : 0;
    const bool dragStep = window == m_nDragStepsWindow && steps != m_nDragSteps;
    m_nDragSteps = steps;
    m_nDragStepsWindow = window;
    if (m_outside.Read(now, before, dragStep) == CLiveOutsideSizes::Reading::Keep) {
        KeepOutsideSize();
        return;
    }
    if (m_bFullScreen) {
        FitToWindowPlace();
        return;
    }
    if (m_pVideoDisplay->m_nDisplayMode != DISPLAY_MODE_USER) {
        // The fixed sizes answer with their own size.
        m_bAnswering = TRUE;
        m_pVideoDisplay->ApplyDisplayMode(m_pVideoDisplay->m_nDisplayMode);
        m_bAnswering = FALSE;
        return;
    }
    const QSize deco = Decoration();
    const QRect frame = w->frameGeometry();
    RECT r{frame.left(), frame.top(), frame.left() + now.width() + deco.width(),
           frame.top() + now.height() + deco.height()};
    OnSizingEdge(m_outside.Pulled() == CLiveOutsideSizes::Axis::Height ? WMSZ_BOTTOM : WMSZ_RIGHT, &r);
    AskOwnSize(
        QSize(static_cast<int>(r.right - r.left) - deco.width(), static_cast<int>(r.bottom - r.top) - deco.height()));
}

void CNuvMiniTV::FitToWindowPlace()
{
    QWidget* w = GetWidget();
    if (!w || !m_pVideoDisplay || !m_bFullScreen || m_bClosing || w->isMinimized()) return;
    // Full screen answers with the monitor it was entered on.
    const RECT monitor = MonitorRectAt(QPoint(m_rcFullRestoreWindow.left, m_rcFullRestoreWindow.top));
    const QRect screen = ToQRect(monitor);
    if (!screen.isEmpty() && w->geometry() != screen) {
        m_bAnswering = TRUE;
        w->setGeometry(screen);
        m_bAnswering = FALSE;
    }
    FitFullScreen();
}

void CNuvMiniTV::KeepOutsideSize()
{
    QWidget* w = GetWidget();
    if (!w || !m_pVideoDisplay) return;
    CSize dim, aspect;
    if (!m_pVideoDisplay->m_player.GetDisplayDimension(dim) ||
        !m_pVideoDisplay->m_player.GetAspectRatioDimension(aspect))
        return;
    if (!m_bFullScreen && m_pVideoDisplay->m_nDisplayMode != DISPLAY_MODE_USER) {
        // Not the fixed size any more: the size is the user's (the window manager's) own.
        m_pVideoDisplay->m_nDisplayMode = DISPLAY_MODE_USER;
        ModifyStyle(0, WS_THICKFRAME);
        ApplyFrame();
        CTRACE(CTRACE_LEVEL_WARNING, u"CNuvMiniTV::KeepOutsideSize: the window manager keeps %dx%d: user-defined size",
               w->width(), w->height());
    }
    const int f = HasSizingBorder() ? FrameWidth() : 0;
    const RECT area{f, f, std::max(f + 1, w->width() - f), std::max(f + 1, w->height() - f)};
    RECT fit;
    CNuvVideoDisplay::FitAspectRect(&fit, &area, dim.cx, dim.cy, aspect.cx, aspect.cy);
    const QRect at(f + fit.left, f + fit.top, std::max<int>(1, fit.right - fit.left),
                   std::max<int>(1, fit.bottom - fit.top));
    m_pVideoDisplay->m_player.SetSurfaceVislible(FALSE);
    if (QWidget* v = m_pVideoDisplay->GetWidget()) v->setGeometry(at);
    if (!m_bFullScreen) m_pVideoDisplay->m_sizeUser = CSize(at.width(), at.height());
    w->update();  // black beside the picture
    RECT local{0, 0, at.width(), at.height()};
    m_pVideoDisplay->UpdateDisplayRect(&local);
    m_pVideoDisplay->m_player.SetSurfaceVislible(TRUE);
}

BOOL CNuvMiniTV::HasSizingBorder() const { return (GetStyle() & WS_THICKFRAME) && !m_bFullScreen ? TRUE : FALSE; }

UINT CNuvMiniTV::SizingEdgeAt(CPoint pt) const
{
    QWidget* w = GetWidget();
    if (!w || !HasSizingBorder()) return 0;
    const int f = FrameWidth(), corner = std::max(16, 3 * f), cx = w->width(), cy = w->height();
    if (pt.x < 0 || pt.y < 0 || pt.x >= cx || pt.y >= cy) return 0;
    const bool left = pt.x < f, right = pt.x >= cx - f, top = pt.y < f, bottom = pt.y >= cy - f;
    if (!left && !right && !top && !bottom) return 0;
    const bool nearLeft = pt.x < corner, nearRight = pt.x >= cx - corner;
    const bool nearTop = pt.y < corner, nearBottom = pt.y >= cy - corner;
    if (nearTop && nearLeft) return WMSZ_TOPLEFT;
    if (nearTop && nearRight) return WMSZ_TOPRIGHT;
    if (nearBottom && nearLeft) return WMSZ_BOTTOMLEFT;
    if (nearBottom && nearRight) return WMSZ_BOTTOMRIGHT;
    if (left) return WMSZ_LEFT;
    if (right) return WMSZ_RIGHT;
    return top ? WMSZ_TOP : WMSZ_BOTTOM;
}

void CNuvMiniTV::SizeTo(const QPoint& global)
{
    QWidget* w = GetWidget();
    if (!w || !m_nSizingEdge) return;
    const int dx = global.x() - m_ptSizeStart.x(), dy = global.y() - m_ptSizeStart.y();
    RECT r = m_rcSizeStart;
    const UINT e = m_nSizingEdge;
    if (e == WMSZ_LEFT || e == WMSZ_TOPLEFT || e == WMSZ_BOTTOMLEFT) r.left += dx;
    if (e == WMSZ_RIGHT || e == WMSZ_TOPRIGHT || e == WMSZ_BOTTOMRIGHT) r.right += dx;
    if (e == WMSZ_TOP || e == WMSZ_TOPLEFT || e == WMSZ_TOPRIGHT) r.top += dy;
    if (e == WMSZ_BOTTOM || e == WMSZ_BOTTOMLEFT || e == WMSZ_BOTTOMRIGHT) r.bottom += dy;
    if (r.right - r.left < 1) r.right = r.left + 1;
    if (r.bottom - r.top < 1) r.bottom = r.top + 1;
    SendMessage(WM_SIZING, e, reinterpret_cast<LPARAM>(&r));
    const QSize deco = Decoration();
    w->move(r.left, r.top);
    w->resize(std::max(1, static_cast<int>(r.right - r.left) - deco.width()),
              std::max(1, static_cast<int>(r.bottom - r.top) - deco.height()));
}

QSize CNuvMiniTV::Decoration() const
{
    QWidget* w = GetWidget();
    if (!w) return QSize(0, 0);
    const QSize d = w->frameGeometry().size() - w->size();
    return QSize(std::max(0, d.width()), std::max(0, d.height()));
}

LRESULT CNuvMiniTV::OnStyleChangedMsg(WPARAM, LPARAM)
{
    ApplyFrame();
    return 0;
}

void CNuvMiniTV::ApplyFrame()
{
    QWidget* w = GetWidget();
    if (!w) return;
    const bool caption = (GetStyle() & WS_CAPTION) == WS_CAPTION && !m_bFullScreen;
    const Qt::WindowFlags want =
        Qt::Tool | (w->windowFlags() & Qt::WindowStaysOnTopHint) |
        (caption ? Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint : Qt::FramelessWindowHint);
    if (w->windowFlags() != want) {
        // New flags take the window off the screen; it comes back where its frame was.
        const bool visible = w->isVisible();
        const QPoint at = w->frameGeometry().topLeft();
        w->setWindowFlags(want);
        w->move(at);
        if (visible) w->show();
    }
    if (m_pVideoDisplay && !m_bFullScreen) {
        if (QWidget* v = m_pVideoDisplay->GetWidget()) {
            const int f = HasSizingBorder() ? FrameWidth() : 0;
            v->move(f, f);
        }
    }
    w->update();
}

CPoint CNuvMiniTV::FitOnScreen(const CRect& window, const CRect& work, BOOL bDefault)
{
    constexpr int kMargin = 16;
    int x = window.left, y = window.top;
    if (bDefault) {
        x = work.right - window.Width() - kMargin;
        y = work.bottom - window.Height() - kMargin;
    }
    x = std::max<int>(work.left, std::min<int>(x, work.right - window.Width()));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - window.Height()));
    return CPoint(x, y);
}

void CNuvMiniTV::PlaceOnScreen(BOOL bDefault)
{
    QWidget* w = GetWidget();
    if (!w || m_bFullScreen) return;
    const QRect frame = w->frameGeometry();
    // The main window's screen for a window never placed, else the one that holds most of it.
    QScreen* screen = nullptr;
    CWnd* main = m_hMainWnd ? CWnd::FromHandle(m_hMainWnd) : nullptr;
    if (bDefault && main && main->GetWidget()) screen = main->GetWidget()->screen();
    if (!screen) screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = QGuiApplication::screenAt(frame.topLeft());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect a = screen->availableGeometry();
    const CPoint at =
        FitOnScreen(CRect(frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()),
                    CRect(a.left(), a.top(), a.left() + a.width(), a.top() + a.height()), bDefault);
    if (at != CPoint(frame.left(), frame.top())) w->move(at.x, at.y);
}

void CNuvMiniTV::OnLButtonDown(UINT nFlags, CPoint point)
{
    CBGPopupMenu::CloseActivePopupMenu();
    CBGPopupWindow::DestroyActivePopupWindow(0);
    CQanvisApp* app = App();
    IQanvisMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    if (!frame || AfxGetMainWnd() != frame->GetFrameWnd() || frame->GetBusyCounter().GetCount() > 0 ||
        m_refBusy.GetCount() > 0)
        return;
    SetFocus();
    if (m_pVideoDisplay && m_pVideoDisplay->GetHideMouseCount() > 0) m_pVideoDisplay->EnableHideMouse(FALSE);
    if (const UINT edge = SizingEdgeAt(point)) {
        // On the sizing border: the user sizes the window (not a drag).
        m_nSizingEdge = edge;
        GetWindowRect(&m_rcSizeStart);
        if (QWidget* w = GetWidget()) m_ptSizeStart = w->mapToGlobal(QPoint(point.x, point.y));
        CBGClassicMiniFrameWnd::OnLButtonDown(nFlags, point);
        return;
    }
    if ((!m_pVideoDisplay || m_pVideoDisplay->m_nDisplayMode != DISPLAY_MODE_FULLSCREEN) && !m_bFullScreen &&
        !m_bDragging) {
        m_bDragging = 1;
        if (m_pVideoDisplay) m_pVideoDisplay->m_bDragging = 1;
        m_ptDragStart = POINT{point.x, point.y};
        GetWindowRect(&m_rcDrag);
        if (QWidget* w = GetWidget()) {
            m_ptDragStartGlobal = w->mapToGlobal(QPoint(point.x, point.y));
            w->setCursor(Qt::OpenHandCursor);
        }
    }
    CBGClassicMiniFrameWnd::OnLButtonDown(nFlags, point);
}

void CNuvMiniTV::OnMouseMove(UINT, CPoint point)
{
    Default();
    QWidget* w = GetWidget();
    if (m_nSizingEdge) {
        if (w) SizeTo(w->mapToGlobal(QPoint(point.x, point.y)));
        return;
    }
    if (!m_bDragging) {
        // Over the sizing border the cursor shows the direction.
        if (!w) return;
        switch (SizingEdgeAt(point)) {
        case WMSZ_LEFT:
        case WMSZ_RIGHT: w->setCursor(Qt::SizeHorCursor); break;
        case WMSZ_TOP:
        case WMSZ_BOTTOM: w->setCursor(Qt::SizeVerCursor); break;
        case WMSZ_TOPLEFT:
        case WMSZ_BOTTOMRIGHT: w->setCursor(Qt::SizeFDiagCursor); break;
        case WMSZ_TOPRIGHT:
        case WMSZ_BOTTOMLEFT: w->setCursor(Qt::SizeBDiagCursor); break;
        default: w->unsetCursor(); break;
        }
        return;
    }
    if (w) DragTo(w->mapToGlobal(QPoint(point.x, point.y)));
}

void CNuvMiniTV::DragTo(const QPoint& global)
{
    if (!m_bDragging) return;
    QWidget* w = GetWidget();
    if (!w) return;
    const int dx = global.x() - m_ptDragStartGlobal.x(), dy = global.y() - m_ptDragStartGlobal.y();
    if (dx != 0 || dy != 0) {
        if (m_pVideoDisplay) m_pVideoDisplay->m_player.SetSurfaceVislible(FALSE);
        w->move(m_rcDrag.left + dx, m_rcDrag.top + dy);
        m_ptDragStartGlobal = global;
        if (m_pVideoDisplay) m_pVideoDisplay->UpdateDisplayRect(nullptr);
        GetWindowRect(&m_rcDrag);
    }
    if (m_pVideoDisplay) m_pVideoDisplay->m_player.SetSurfaceVislible(TRUE);
}

void CNuvMiniTV::OnLButtonUp(UINT, CPoint)
{
    if (m_nSizingEdge) {
        m_nSizingEdge = 0;
        if (QWidget* w = GetWidget()) w->unsetCursor();
    }
    if (m_bDragging) {
        m_bDragging = 0;
        if (m_pVideoDisplay) m_pVideoDisplay->m_bDragging = 0;
        if (QWidget* w = GetWidget()) w->unsetCursor();
    }
    SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), MAKELONG(HTCLIENT, WM_MOUSEMOVE));
    Default();
}

LRESULT CNuvMiniTV::OnSetCursorMsg(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(lParam) != HTCLIENT) return FALSE;
    if (m_bDragging) {
        if (QWidget* w = GetWidget()) w->setCursor(Qt::OpenHandCursor);
        return TRUE;
    }
    return m_pVideoDisplay ? m_pVideoDisplay->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)),
                                                          LOWORD(lParam), HIWORD(lParam))
                           : FALSE;
}

void CNuvMiniTV::ToggleFullScreen()
{
    if (CBGPopupMenu::GetActivePopupMenu()) {
        CBCGPPopupMenu* menu = CBGPopupMenu::GetActivePopupMenu();
        SetFocus();
        if (menu == CBGPopupMenu::GetActivePopupMenu()) CBGPopupMenu::CloseActivePopupMenu();
    }
    if (m_bFullScreen) {
        LeaveFullScreen();
        if (m_pVideoDisplay) {
            RECT client;
            GetClientRect(&client);
            if (QWidget* v = m_pVideoDisplay->GetWidget()) v->resize(client.right, client.bottom);
            m_pVideoDisplay->m_nDisplayMode = m_nSavedDisplayMode;
            m_pVideoDisplay->ApplyDisplayMode(m_nSavedDisplayMode);
        }
        return;
    }
    m_nSavedDisplayMode = m_pVideoDisplay ? m_pVideoDisplay->m_nDisplayMode : DISPLAY_MODE_LARGE;
    EnterFullScreen();
    if (m_bFullScreen && m_pVideoDisplay) {
        m_pVideoDisplay->m_nDisplayMode = DISPLAY_MODE_FULLSCREEN;
        FitFullScreen();
    }
}

void CNuvMiniTV::EnterFullScreen()
{
    QWidget* w = GetWidget();
    if (!w) return;
    if (m_pVideoDisplay) m_pVideoDisplay->m_player.SetSurfaceVislible(FALSE);
    GetWindowRect(&m_rcFullRestoreWindow);
    m_rcFullRestoreClient = w->geometry();
    if (m_pVideoDisplay) m_pVideoDisplay->GetWindowRect(&m_rcFullRestoreDisplay);
    m_dwFullRestoreStyle = GetStyle();
    m_bFullRestoreTopmost = (w->windowFlags() & Qt::WindowStaysOnTopHint) ? 1 : 0;
    ModifyStyle(WS_MINIMIZE | WS_MAXIMIZE | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
    ApplyFrame();
    const RECT monitor = MonitorRectAt(QPoint(m_rcFullRestoreWindow.left, m_rcFullRestoreWindow.top));
    w->setGeometry(ToQRect(monitor));
    w->raise();
    m_bFullScreen = 1;
    w->repaint();
    if (m_pVideoDisplay) m_pVideoDisplay->m_player.SetSurfaceVislible(TRUE);
}

void CNuvMiniTV::LeaveFullScreen()
{
    QWidget* w = GetWidget();
    if (m_pVideoDisplay) m_pVideoDisplay->m_player.SetSurfaceVislible(FALSE);
    m_bFullScreen = 0;
    ModifyStyle(~0u, m_dwFullRestoreStyle);
    ApplyFrame();
    if (w) {
        const bool topmost = m_bFullRestoreTopmost != 0;
        if (((w->windowFlags() & Qt::WindowStaysOnTopHint) != 0) != topmost) {
            w->setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
            w->show();
        }
        // The client as it was: the window manager's frame goes around it where it was.
        if (m_rcFullRestoreClient.isValid()) w->setGeometry(m_rcFullRestoreClient);
        else w->setGeometry(ToQRect(m_rcFullRestoreWindow));
    }
    if (m_pVideoDisplay) {
        if (QWidget* v = m_pVideoDisplay->GetWidget()) {
            const int f = HasSizingBorder() ? FrameWidth() : 0;
            v->setGeometry(f, f, m_rcFullRestoreDisplay.right - m_rcFullRestoreDisplay.left,
                           m_rcFullRestoreDisplay.bottom - m_rcFullRestoreDisplay.top);
            v->show();
        }
        RECT picture{0, 0, m_rcFullRestoreDisplay.right - m_rcFullRestoreDisplay.left,
                     m_rcFullRestoreDisplay.bottom - m_rcFullRestoreDisplay.top};
        m_pVideoDisplay->UpdateDisplayRect(&picture);
    }
    CQanvisApp* app = App();
    if (app && app->m_pMainWnd && ::IsWindow(app->m_pMainWnd->m_hWnd)) app->m_pMainWnd->UpdateWindow();
    if (m_pVideoDisplay) m_pVideoDisplay->m_player.SetSurfaceVislible(TRUE);
}

void CNuvMiniTV::FitFullScreen()
{
    if (!m_hWnd || !m_pVideoDisplay) return;
    CSize dim, aspect;
    if (!m_pVideoDisplay->m_player.GetDisplayDimension(dim) ||
        !m_pVideoDisplay->m_player.GetAspectRatioDimension(aspect))
        return;
    RECT window;
    GetWindowRect(&window);
    const RECT monitor = MonitorRectAt(QPoint(window.left, window.top));
    m_pVideoDisplay->m_player.SetSurfaceVislible(FALSE);
    RECT picture;
    CNuvVideoDisplay::FitAspectRect(&picture, &monitor, dim.cx, dim.cy, aspect.cx, aspect.cy);
    if (QWidget* v = m_pVideoDisplay->GetWidget()) v->setGeometry(ToQRect(picture));
    if (QWidget* w = GetWidget()) w->update();  // black around the picture: the window's background
    RECT local{0, 0, picture.right - picture.left, picture.bottom - picture.top};
    m_pVideoDisplay->UpdateDisplayRect(&local);
    m_pVideoDisplay->m_player.SetSurfaceVislible(TRUE);
}
