/*
 * Shows the player's pictures inside the live window and serves the commands that concern the
 * picture: display modes, caption, always on top, mute and snapshot. A picture comes in on the
 * player's thread, is stored under a lock, and one posted message brings it to the UI thread for
 * painting. Layout starts from the player's dimensions: they give m_rcPicture, the windows are
 * sized around it, and the player is then told the same rectangle in screen coordinates.
 * OnPlayerStarted and StopPlayer enclose a run under m_lockPlayer; between them a timer hides a
 * resting mouse pointer. Clicks and context menu requests are handed on to the windows above.
 */
#include "NuvVideoDisplay.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QWidget>

#include "CBGPopupMenu.h"
#include "CBGPopupWindow.h"
#include "GdiBitmap.h"
#include "SafeTickCount.h"
#include "SyncObjectException.h"
#include "ThreadedTimer.h"
#include "Trace.h"

namespace {

// The check runs every 1500 ms and asks for more than 3000 ms of rest. If the mouse stops at a
// tick, the checks after 1500 and 3000 ms still fail and the pointer goes at 4500 ms.
constexpr DWORD kWatchdogPeriod = 1500;
constexpr ULONGLONG kMouseRest = 3000;

// Caption and frame sizes as the desktop's style draws them.
int CaptionHeight() { return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight); }
// The same width that SizeLiveWindowFor adds, so calculated and applied sizes agree.
int FrameWidth() { return CNuvVideoDisplay::LiveFrameWidth(); }

// A RECT's right and bottom lie just outside it, while QRect wants width and height: 10, 10, 110,
// 60 becomes 100 x 50 at 10, 10.
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

// The view's widget: paints the player's latest picture into the picture rectangle, black around
// it. Pictures arrive on the player's thread; painting stays on the UI thread.
class VideoDisplayWidget : public QWidget, public IVideoSurface {
public:
    VideoDisplayWidget(CNuvVideoDisplay* view, QWidget* parent) : QWidget(parent), m_view(view)
    {
        // Qt no longer clears the background, so paintEvent has to cover the whole widget, which
        // its black fill does.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Moves must arrive without a pressed button too, or a hidden pointer would not come back.
        setMouseTracking(true);
    }

    // Called on the player's thread, so it touches no widget function: it swaps the picture under
    // the lock and asks for a repaint. Assigning a QImage shares the pixels, which keeps the lock
    // short.
    void PresentFrame(const QImage& frame, int, int) override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_frame = frame;
        }
        RequestRepaint();
    }
    // Hiding leaves the stored picture in place; paintEvent then draws black until it is shown
    // again.
    void SetSurfaceVisible(bool visible) override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_visible = visible;
        }
        RequestRepaint();
    }
    // On the UI thread, for the message RequestRepaint posted.
    void Repaint()
    {
        // Cleared before update(), so a picture arriving from here on posts a message of its own.
        m_repaintPosted = false;
        update();
    }
    // Drops the last picture, so that it is not painted again after a stop.
    void Forget()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_frame = QImage();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The shared state is copied under the lock and painted without it, so the player's thread
        // does not wait for the drawing.
        QImage frame;
        bool visible;
        {
            std::lock_guard<std::mutex> g(m_lock);
            frame = m_frame;
            visible = m_visible;
        }
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        QRect target = ToQRect(m_view->GetPictureRect());
        // Before the first layout the picture rectangle is empty; the whole widget is used then.
        if (target.isEmpty()) target = rect();
        // The player scales to the picture rectangle; a size that differs is only the moment
        // until the next picture after a resize.
        const CString& why = m_view->GetNoPictureText();
        if (!why.IsEmpty()) {
            // The window says that nothing plays, so it does not look as if it were starting.
            p.setPen(QColor(0xE0, 0xE0, 0xE0));
            // A twentieth of the width, at least 8, but at most an eighth of the shorter side: 400
            // x 300 gives 20, while 60 x 40 gives 5, since 8 would take too much of it.
            const int margin = std::min(std::max(8, width() / 20), std::min(width(), height()) / 8);
            const QRect box = rect().adjusted(margin, margin, -margin, -margin);
            const QString text = QString::fromUtf16(why.GetString(), why.GetLength());
            // A small window gets a smaller font rather than a text cut off.
            QFont font = p.font();
            // Goes down one point at a time until the wrapped text fits or the size is 5 or less.
            // A font set in pixels reports -1 and is left as it is.
            while (font.pointSizeF() > 5 &&
                   !box.contains(QFontMetrics(font).boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, text))) {
                font.setPointSizeF(font.pointSizeF() - 1);
            }
            p.setFont(font);
            p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
            return;
        }
        if (visible && !frame.isNull()) {
            // A picture of the right size is copied without scaling, the cheaper and sharper way.
            if (frame.size() == target.size()) p.drawImage(target.topLeft(), frame);
            else p.drawImage(target, frame);
        }
    }
    // Sends the position in screen coordinates, each cut to 16 bits; OnContextMenuMessage passes
    // it up unchanged.
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        m_view->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(m_view->m_hWnd),
                            MAKELONG(static_cast<WORD>(e->globalPos().x()), static_cast<WORD>(e->globalPos().y())));
    }

private:
    // One message at a time, however fast pictures come; through the window layer's queue.
    void RequestRepaint()
    {
        // exchange returns the old value, so only the caller that finds false posts. Until Repaint
        // clears the flag, further pictures just replace the stored one, and the queue cannot fill
        // up with them.
        if (!m_repaintPosted.exchange(true)) ::PostMessage(m_view->m_hWnd, CNuvVideoDisplay::NewPictureMessage(), 0, 0);
    }

    CNuvVideoDisplay* m_view;
    std::atomic<bool> m_repaintPosted{false};
    // Guards m_frame and m_visible; the repaint flag is atomic and needs no lock.
    std::mutex m_lock;
    QImage m_frame;
    bool m_visible = true;
};

IMPLEMENT_DYNAMIC(CNuvVideoDisplay, CWnd)

BEGIN_MESSAGE_MAP(CNuvVideoDisplay, CWnd)
ON_WM_DESTROY()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_TIMER()
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenuMessage)
ON_MESSAGE(WM_SETCURSOR, OnSetCursorMessage)
ON_REGISTERED_MESSAGE(CNuvVideoDisplay::s_nNewPictureMessage, OnNewPicture)
ON_COMMAND(ID_VIDEO_ALWAYS_ON_TOP, OnToggleAlwaysOnTop)
ON_UPDATE_COMMAND_UI(ID_VIDEO_ALWAYS_ON_TOP, OnUpdateAlwaysOnTop)
ON_COMMAND(ID_VIDEO_MINI, OnModeMini)
ON_COMMAND(ID_VIDEO_SMALL, OnModeSmall)
ON_COMMAND(ID_VIDEO_NORMAL, OnModeNormal)
ON_COMMAND(ID_VIDEO_LARGE, OnModeLarge)
ON_COMMAND(ID_VIDEO_USER, OnModeUser)
ON_UPDATE_COMMAND_UI(ID_VIDEO_MINI, OnUpdateModeMini)
ON_UPDATE_COMMAND_UI(ID_VIDEO_SMALL, OnUpdateModeSmall)
ON_UPDATE_COMMAND_UI(ID_VIDEO_NORMAL, OnUpdateModeNormal)
ON_UPDATE_COMMAND_UI(ID_VIDEO_LARGE, OnUpdateModeLarge)
ON_UPDATE_COMMAND_UI(ID_VIDEO_USER, OnUpdateModeUser)
ON_COMMAND(ID_VIDEO_CAPTION, OnToggleCaption)
ON_UPDATE_COMMAND_UI(ID_VIDEO_CAPTION, OnUpdateToggleCaption)
ON_COMMAND(ID_VIDEO_MUTE, OnMute)
ON_UPDATE_COMMAND_UI(ID_VIDEO_MUTE, OnUpdateMute)
ON_COMMAND(ID_VIDEO_SNAPSHOT, OnSnapshot)
END_MESSAGE_MAP()

UINT CNuvVideoDisplay::MouseWatchdogId()
{
    // A registered message number serves as timer id; such numbers start at 0xC000 and so stay
    // clear of small hand-picked ids.
    static const UINT id = RegisterWindowMessage(u"CNuvVideoDisplay::MOUSE_WATCHDOG");
    return id;
}

UINT CNuvVideoDisplay::DoubleClickMessage()
{
    // The same string gives the same number throughout the session, so a receiver can register the
    // name for itself.
    static const UINT id = RegisterWindowMessage(u"CNuvVideoDisplay::WM_VIDEODISPLAY_DBL_CLICK");
    return id;
}

// The message map takes the address of a variable, not a function's result, so the number is kept
// here as well.
UINT CNuvVideoDisplay::s_nNewPictureMessage = CNuvVideoDisplay::NewPictureMessage();

UINT CNuvVideoDisplay::NewPictureMessage()
{
    static const UINT id = RegisterWindowMessage(u"CNuvVideoDisplay::NEW_PICTURE");
    return id;
}

// The UI thread's end of the path that RequestRepaint starts.
LRESULT CNuvVideoDisplay::OnNewPicture(WPARAM, LPARAM)
{
    if (m_pWidget) m_pWidget->Repaint();
    return 0;
}

CNuvVideoDisplay::CNuvVideoDisplay(CWnd* pLiveWindow)
    : m_player(nullptr, nullptr, nullptr, nullptr, 0, CAVPlayer::COLOR_RGB32, 0), m_pLiveWindow(pLiveWindow)
{
    // Ties the lock to its signal; OnPlayerStarted and StopPlayer rely on it to keep each other
    // out.
    m_lockPlayer.Attach(m_signalPlayer);
}

CNuvVideoDisplay::~CNuvVideoDisplay()
{
    if (m_hWnd) Avdeko::RegisterVideoSurface(m_hWnd, nullptr);
    m_player.Stop();
}

BOOL CNuvVideoDisplay::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                              CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    // Redraw on resize and double clicks come with the widget.
    if (!CWnd::Create(lpszClassName, lpszWindowName, dwStyle, rect, pParentWnd, nID, lpParam)) return FALSE;
    // Needs both the window handle and the widget, so it comes after CWnd::Create; a failed
    // creation registers nothing.
    Avdeko::RegisterVideoSurface(m_hWnd, m_pWidget);
    return TRUE;
}

// The object deletes itself with its window. It has to be created with new, its owner must not
// delete it, and no pointer to it may be used after the window is destroyed.
void CNuvVideoDisplay::PostNcDestroy() { delete this; }

QWidget* CNuvVideoDisplay::CreateWidget(QWidget* parent, DWORD)
{
    m_pWidget = new VideoDisplayWidget(this, parent);
    return m_pWidget;
}

// m_rcPicture is in client coordinates, the player gets screen coordinates: a 640 x 360 picture at
// 0, 0 in a view at 100, 50 is passed as 100, 50, 740, 410. After a move it has to be passed
// again.
void CNuvVideoDisplay::PassRectToPlayer()
{
    RECT screen = m_rcPicture;
    if (QWidget* w = GetWidget()) {
        const QPoint origin = w->mapToGlobal(QPoint(0, 0));
        screen.left += origin.x();
        screen.right += origin.x();
        screen.top += origin.y();
        screen.bottom += origin.y();
    }
    m_player.SetDisplayRect(&screen);
    if (QWidget* w = GetWidget()) w->update();
}

void CNuvVideoDisplay::UpdateDisplayRect(const RECT* pRect)
{
    // Without a rectangle the whole client area becomes the picture.
    if (pRect) m_rcPicture = *pRect;
    else GetClientRect(&m_rcPicture);
    PassRectToPlayer();
}

// Works out the height from the mode, then the width from the aspect; the window around it is
// added last. A 1440 x 1080 video with aspect 16:9 in small mode gets height 360 and width 640,
// not 480. pPicture receives the bare picture, the return value includes caption and frame as the
// style of pWindow has them.
RECT CNuvVideoDisplay::CalcWindowRectForMode(CWnd* pWindow, RECT* pPicture, int nVideoWidth, int nVideoHeight,
                                             const CSize* pAspect, int nMode, const CSize* pUserSize)
{
    double ratio;
    // The stated aspect wins over the pixel counts, whose pixels need not be square. With neither
    // usable the ratio is 0 and so is the width.
    if (pAspect && pAspect->cx >= 1 && pAspect->cy >= 1) ratio = static_cast<double>(pAspect->cx) / pAspect->cy;
    else ratio = nVideoHeight != 0 ? static_cast<double>(nVideoWidth) / nVideoHeight : 0.0;
    double height;
    switch (nMode) {
    case DISPLAY_MODE_NORMAL: height = nVideoHeight * 0.5; break;
    case DISPLAY_MODE_SMALL: height = nVideoHeight / 3.0; break;
    case DISPLAY_MODE_MINI: height = nVideoHeight * 0.25; break;
    // Only the height of the user's size counts; its width is derived like the others.
    case DISPLAY_MODE_USER: height = pUserSize ? pUserSize->cy : 0; break;
    default: height = nVideoHeight; break;
    }
    const int h = static_cast<int>(height);
    // Uses the height already cut to whole pixels, so that width and height belong together.
    const int w = static_cast<int>(ratio * h);
    if (pPicture) *pPicture = RECT{0, 0, w, h};
    int width = w, total = h;
    if (pWindow) {
        const DWORD style = pWindow->GetStyle();
        if ((style & WS_CAPTION) == WS_CAPTION) total += CaptionHeight();
        if (style & WS_THICKFRAME) {
            width += 2 * FrameWidth();
            total += 2 * FrameWidth();
        }
    }
    return RECT{0, 0, width, total};
}

int CNuvVideoDisplay::LiveFrameWidth()
{
    // Wide enough to take hold of; the style's own frame is a line.
    return std::max(5, QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
}

// The widget is the client area, so the frame is added but no caption: the title bar lies outside
// it. A 640 x 360 picture with a frame of 5 gives 650 x 370. Sizes below 1 are raised to 1.
void CNuvVideoDisplay::SizeLiveWindowFor(const RECT& picture)
{
    QWidget* w = m_pLiveWindow ? m_pLiveWindow->GetWidget() : nullptr;
    if (!w) return;
    const int frame = (m_pLiveWindow->GetStyle() & WS_THICKFRAME) ? 2 * LiveFrameWidth() : 0;
    w->resize(std::max(1, static_cast<int>(picture.right - picture.left) + frame),
              std::max(1, static_cast<int>(picture.bottom - picture.top) + frame));
}

// Centres the largest rectangle of the aspect in the area: 16:9 in 1920 x 1200 would need a width
// of 2133, so the height becomes 1080 and the top 60. The result counts from the area's own
// corner, not from the screen's, which suits a view that covers the monitor. An aspect without
// positive values is taken as 1:1.
void CNuvVideoDisplay::FitAspectRect(RECT* pOut, const RECT* pArea, int, int, int nAspectX, int nAspectY)
{
    if (!pOut || !pArea) return;
    double x = 1, y = 1;
    if (nAspectX > 0 && nAspectY > 0) {
        x = nAspectX;
        y = nAspectY;
    }
    const double aw = pArea->right - pArea->left, ah = pArea->bottom - pArea->top;
    const double cw = ah * x / y;
    double ph = ah;
    if (cw > aw) ph = aw * y / x;
    const double pw = std::min(cw, aw);
    const int left = static_cast<int>((aw - pw) * 0.5), top = static_cast<int>((ah - ph) * 0.5);
    *pOut = RECT{left, top, static_cast<int>(left + pw), static_cast<int>(top + ph)};
}

bool CNuvVideoDisplay::LiveWindowHasCaption() const
{
    return m_pLiveWindow && (m_pLiveWindow->GetStyle() & WS_CAPTION) == WS_CAPTION;
}

// Resizes (size only) the view and, when asked, the live window for the current mode.
void CNuvVideoDisplay::ResizeWindows(BOOL bLiveWindow)
{
    CSize dim, aspect;
    if (!m_player.GetDisplayDimension(dim) || !m_player.GetAspectRatioDimension(aspect)) return;
    if (bLiveWindow && m_pLiveWindow && m_pLiveWindow->m_hWnd) {
        RECT picture;
        CalcWindowRectForMode(m_pLiveWindow, &picture, dim.cx, dim.cy, &aspect, m_nDisplayMode, &m_sizeUser);
        SizeLiveWindowFor(picture);
        m_pLiveWindow->SendMessage(WM_NCPAINT, 1, 0);
    }
    const RECT r = CalcWindowRectForMode(this, &m_rcPicture, dim.cx, dim.cy, &aspect, m_nDisplayMode, &m_sizeUser);
    if (QWidget* w = GetWidget()) w->resize(r.right - r.left, r.bottom - r.top);
}

// Lays the picture out for a mode. Before the player knows its dimensions it returns at once; a
// mode already stored is then applied by OnPlayerStarted.
void CNuvVideoDisplay::ApplyDisplayMode(int nMode)
{
    CSize dim, aspect;
    if (!m_player.GetDisplayDimension(dim) || !m_player.GetAspectRatioDimension(aspect)) return;
    if (nMode == DISPLAY_MODE_FULLSCREEN) {
        QWidget* w = GetWidget();
        QScreen* screen = w ? w->screen() : QGuiApplication::primaryScreen();
        if (w)
            screen = QGuiApplication::screenAt(w->mapToGlobal(QPoint(0, 0)))
                         ? QGuiApplication::screenAt(w->mapToGlobal(QPoint(0, 0)))
                         : screen;
        if (!screen) return;
        const QRect g = screen->geometry();
        // Built from left plus width because QRect's own right and bottom are one less than a
        // RECT's.
        const RECT monitor{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        // Full screen changes just the picture rectangle; the windows are not sized here.
        FitAspectRect(&m_rcPicture, &monitor, 0, 0, aspect.cx, aspect.cy);
        PassRectToPlayer();
        if (w) w->repaint();  // black around the picture
        return;
    }
    // The surface stays hidden until windows and player agree on the new rectangle, so no picture
    // is painted at the old place in between.
    m_player.SetSurfaceVislible(FALSE);
    ResizeWindows(m_pLiveWindow != nullptr);
    PassRectToPlayer();
    m_player.SetSurfaceVislible(TRUE);
}

// Call it once the player has a picture format: it sizes the windows and starts the pointer timer,
// or returns FALSE with nothing changed. It does not pass the rectangle to the player;
// UpdateDisplayRect or ApplyDisplayMode does that.
BOOL CNuvVideoDisplay::OnPlayerStarted()
{
    if (!m_lockPlayer.Lock()) ThrowSyncObjectException();
    CSize dim, aspect;
    if (!m_player.IsReady() || !m_player.GetDisplayDimension(dim) || !m_player.GetAspectRatioDimension(aspect)) {
        m_lockPlayer.Unlock();
        return FALSE;
    }
    if (m_nDisplayMode != DISPLAY_MODE_FULLSCREEN) {
        const RECT r = CalcWindowRectForMode(this, &m_rcPicture, dim.cx, dim.cy, &aspect, m_nDisplayMode, &m_sizeUser);
        if (QWidget* w = GetWidget()) w->resize(r.right - r.left, r.bottom - r.top);
        if (m_pLiveWindow && m_pLiveWindow->m_hWnd) {
            SizeLiveWindowFor(m_rcPicture);
            m_pLiveWindow->SendMessage(WM_NCPAINT, 1, 0);
        }
    }
    SetThreadedTimer(m_hWnd, MouseWatchdogId(), kWatchdogPeriod);
    // The rest time counts from the start, so the first checks do not hide the pointer because of
    // an old time.
    m_ullLastMouseActivity = CSafeTickCount::GetSafeTickCount();
    m_lockPlayer.Unlock();
    return TRUE;
}

void CNuvVideoDisplay::SetNoPictureText(const CString& strText)
{
    // An unchanged text causes no repaint. An empty one lets paintEvent draw pictures again.
    if (m_strNoPicture == strText) return;
    m_strNoPicture = strText;
    if (m_pWidget) m_pWidget->update();
}

// Brings the pointer back, ends the timer, then stops the player under the lock. It may be called
// again: a player that is not running counts as stopped, and the result is TRUE.
BOOL CNuvVideoDisplay::StopPlayer()
{
    m_refHideMouse.Reset(0);
    if (m_hWnd) KillThreadedTimer(m_hWnd, MouseWatchdogId());
    // The abort first: it ends the player's reads from the data reader.
    if (m_hAbortSignal) SetSignal(m_hAbortSignal);
    if (!m_lockPlayer.Lock()) ThrowSyncObjectException();
    BOOL result = TRUE;
    if (m_player.IsRunning()) result = m_player.Stop();
    m_lockPlayer.Unlock();
    if (m_pWidget) {
        m_pWidget->Forget();
        m_pWidget->update();
    }
    return result;
}

void CNuvVideoDisplay::RefreshCursor()
{
    // Imitates the message a mouse move would cause, so that OnSetCursor chooses the cursor anew
    // without one.
    SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd), MAKELONG(HTCLIENT, WM_MOUSEMOVE));
}

// Counted: the pointer is hidden while the count is above 0. A mouse move or a stop sets the count
// to 0 whatever it was.
LRESULT CNuvVideoDisplay::EnableHideMouse(BOOL bEnable)
{
    const LONG count = bEnable ? m_refHideMouse.AddRef() : m_refHideMouse.Release();
    CTRACE(CTRACE_LEVEL_DUMP, u"CNuvVideoDisplay::EnableHideMouse:: CurrentCount is %d", static_cast<int>(count));
    RefreshCursor();
    return count;
}

// Also counted, so wait cursors may be nested; every TRUE needs its FALSE.
LRESULT CNuvVideoDisplay::EnableWaitCursor(BOOL bEnable)
{
    const LONG count = bEnable ? m_refWait.AddRef() : m_refWait.Release();
    RefreshCursor();
    return count;
}

BOOL CNuvVideoDisplay::OnSetCursor(CWnd*, UINT nHitTest, UINT)
{
    if (m_bDragging || nHitTest != HTCLIENT) return FALSE;
    QWidget* w = GetWidget();
    if (!w) return FALSE;
    // A hidden pointer comes before the wait cursor, and that before the arrow. While dragging,
    // the function has returned above and the cursor stays as it is.
    if (m_refHideMouse.GetCount() > 0) w->setCursor(Qt::BlankCursor);
    else if (m_refWait.GetCount() > 0) w->setCursor(Qt::WaitCursor);
    else w->setCursor(Qt::ArrowCursor);
    return TRUE;
}

LRESULT CNuvVideoDisplay::OnSetCursorMessage(WPARAM wParam, LPARAM lParam)
{
    return OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam));
}

// The player stops while the window still exists, since StopPlayer needs its handle for the timer;
// then the widget is withdrawn as its surface.
void CNuvVideoDisplay::OnDestroy()
{
    StopPlayer();
    Avdeko::RegisterVideoSurface(m_hWnd, nullptr);
}

void CNuvVideoDisplay::OnMouseMove(UINT, CPoint)
{
    m_ullLastMouseActivity = CSafeTickCount::GetSafeTickCount();
    // Resets instead of releasing, so one move is enough to show the pointer.
    m_refHideMouse.Reset(0);
    RefreshCursor();
    Default();
}

namespace {
// The point in the live window's client coordinates.
LPARAM ToLiveWindow(CWnd* view, CWnd* live, CPoint point)
{
    // Goes by way of the screen: with the view at 5, 5 in the live window, 10, 20 becomes 15, 25.
    // If either has no widget, the point stays unchanged.
    QPoint p(point.x, point.y);
    if (QWidget* v = view->GetWidget())
        if (QWidget* l = live->GetWidget()) p = l->mapFromGlobal(v->mapToGlobal(p));
    return MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()));
}
}  // namespace

// The view covers the live window's client area, so presses meant for dragging or sizing land here
// and are handed on.
void CNuvVideoDisplay::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (!m_pLiveWindow) return Default();
    m_pLiveWindow->SendMessage(WM_LBUTTONDOWN, nFlags, ToLiveWindow(this, m_pLiveWindow, point));
}

void CNuvVideoDisplay::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (!m_pLiveWindow) return Default();
    m_pLiveWindow->SendMessage(WM_LBUTTONUP, nFlags, ToLiveWindow(this, m_pLiveWindow, point));
}

void CNuvVideoDisplay::OnLButtonDblClk(UINT, CPoint)
{
    if (m_pLiveWindow) m_pLiveWindow->SendMessage(DoubleClickMessage(), 0, 0);
}

LRESULT CNuvVideoDisplay::OnContextMenuMessage(WPARAM, LPARAM lParam)
{
    // The handle is replaced by the parent's; the position is in screen coordinates and needs no
    // conversion.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(parent->m_hWnd), lParam);
    return 0;
}

// Hides the pointer after a rest. Since it asks for a hide count of 0 first, repeated ticks do not
// add to the count.
void CNuvVideoDisplay::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != MouseWatchdogId()) return;
    // The pointer stays while a popup menu is tracked or a popup window is open.
    if (m_bLiveWindowActive && !m_bDragging && m_refHideMouse.GetCount() == 0 && !CBGPopupMenu::IsTracking() &&
        !CBGPopupWindow::GetActivePopupWindow() && m_refWait.GetCount() == 0) {
        if (CSafeTickCount::GetSafeTickCount() - m_ullLastMouseActivity > kMouseRest &&
            !CBGPopupMenu::GetActivePopupMenu()) {
            RECT r;
            GetWindowRect(&r);
            const QPoint cursor = QCursor::pos();
            // A pointer resting elsewhere is not hidden, and its rest time begins again.
            if (ToQRect(r).contains(cursor) && m_bLiveWindowActive) EnableHideMouse(TRUE);
            else m_ullLastMouseActivity = CSafeTickCount::GetSafeTickCount();
        }
    }
    RefreshCursor();
}

// Taking the caption away also clears the maximise box, which is not set when the caption returns.
// The style has to change before ApplyDisplayMode.
void CNuvVideoDisplay::ToggleCaption()
{
    if (!m_pLiveWindow) return;
    if (LiveWindowHasCaption()) {
        m_pLiveWindow->ModifyStyle(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0);
        m_bCaptionShown = 0;
    } else {
        m_pLiveWindow->ModifyStyle(0, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
        m_bCaptionShown = 1;
    }
    // The window manager's title bar follows the style.
    m_pLiveWindow->SendMessage(WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), 0);
    ApplyDisplayMode(m_nDisplayMode);
}

void CNuvVideoDisplay::OnToggleAlwaysOnTop()
{
    if (!m_pLiveWindow) return;
    QWidget* w = m_pLiveWindow->GetWidget();
    if (!w) return;
    const bool topmost = w->windowFlags() & Qt::WindowStaysOnTopHint;
    w->setWindowFlag(Qt::WindowStaysOnTopHint, !topmost);
    w->show();  // a changed flag hides a top-level widget
    m_pLiveWindow->SendMessage(WM_NCPAINT, 1, 0);
}

void CNuvVideoDisplay::OnUpdateAlwaysOnTop(CCmdUI* pCmdUI)
{
    // Full screen shows the item checked and greyed, whatever the window flag says.
    if (m_nDisplayMode == DISPLAY_MODE_FULLSCREEN) {
        pCmdUI->Enable(FALSE);
        pCmdUI->SetCheck(1);
        return;
    }
    QWidget* w = m_pLiveWindow ? m_pLiveWindow->GetWidget() : nullptr;
    pCmdUI->SetCheck(w && (w->windowFlags() & Qt::WindowStaysOnTopHint) ? 1 : 0);
    pCmdUI->Enable(TRUE);
}

// The thick frame is set or cleared first, because the size calculations read it from the style.
void CNuvVideoDisplay::SetMode(int nMode, BOOL bResizable)
{
    if (m_pLiveWindow) {
        if (bResizable) m_pLiveWindow->ModifyStyle(0, WS_THICKFRAME);
        else m_pLiveWindow->ModifyStyle(WS_THICKFRAME, 0);
        m_pLiveWindow->SendMessage(WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), 0);
    }
    // Stored before the call below, as ResizeWindows takes the mode from this member and not from
    // the argument.
    m_nDisplayMode = nMode;
    ApplyDisplayMode(nMode);
}

void CNuvVideoDisplay::OnModeMini() { SetMode(DISPLAY_MODE_MINI, FALSE); }
void CNuvVideoDisplay::OnModeSmall() { SetMode(DISPLAY_MODE_SMALL, FALSE); }
void CNuvVideoDisplay::OnModeNormal() { SetMode(DISPLAY_MODE_NORMAL, FALSE); }
void CNuvVideoDisplay::OnModeLarge() { SetMode(DISPLAY_MODE_LARGE, FALSE); }
void CNuvVideoDisplay::OnModeUser() { SetMode(DISPLAY_MODE_USER, TRUE); }

// The current mode is checked and greyed, so it cannot be chosen again.
void CNuvVideoDisplay::UpdateModeUI(CCmdUI* pCmdUI, int nMode)
{
    pCmdUI->SetCheck(m_nDisplayMode == nMode ? 1 : 0);
    pCmdUI->Enable(m_nDisplayMode != nMode);
}

void CNuvVideoDisplay::OnUpdateModeMini(CCmdUI* pCmdUI) { UpdateModeUI(pCmdUI, DISPLAY_MODE_MINI); }
void CNuvVideoDisplay::OnUpdateModeSmall(CCmdUI* pCmdUI) { UpdateModeUI(pCmdUI, DISPLAY_MODE_SMALL); }
void CNuvVideoDisplay::OnUpdateModeNormal(CCmdUI* pCmdUI) { UpdateModeUI(pCmdUI, DISPLAY_MODE_NORMAL); }
void CNuvVideoDisplay::OnUpdateModeLarge(CCmdUI* pCmdUI) { UpdateModeUI(pCmdUI, DISPLAY_MODE_LARGE); }
void CNuvVideoDisplay::OnUpdateModeUser(CCmdUI* pCmdUI) { UpdateModeUI(pCmdUI, DISPLAY_MODE_USER); }

void CNuvVideoDisplay::OnToggleCaption() { ToggleCaption(); }

void CNuvVideoDisplay::OnUpdateToggleCaption(CCmdUI* pCmdUI)
{
    // In full screen the item is unchecked and greyed even if the style still has the caption.
    pCmdUI->SetCheck(LiveWindowHasCaption() && m_nDisplayMode != DISPLAY_MODE_FULLSCREEN ? 1 : 0);
    pCmdUI->Enable(m_nDisplayMode != DISPLAY_MODE_FULLSCREEN);
}

void CNuvVideoDisplay::OnMute()
{
    m_bMuted = !m_bMuted;
    if (m_bMuted) {
        // Read before the volume is set to 0; the other way round 0 would be saved and unmuting
        // would stay silent.
        m_player.GetVolume(m_nSavedVolume);
        m_player.SetVolume(0);
    } else {
        m_player.SetVolume(m_nSavedVolume);
    }
}

void CNuvVideoDisplay::OnUpdateMute(CCmdUI* pCmdUI)
{
    pCmdUI->SetCheck(m_bMuted ? 1 : 0);
    pCmdUI->Enable(TRUE);
}

void CNuvVideoDisplay::OnSnapshot()
{
    HBITMAP bitmap = m_player.SnapShot();
    // Without a bitmap the clipboard keeps what it holds.
    if (!bitmap) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QImage* image = BitmapImage(bitmap);
    if (clipboard && image) clipboard->setImage(*image);
    // The image is reached through the bitmap, so this comes last; it runs even if nothing was put
    // on the clipboard.
    DeleteObject(bitmap);
}
