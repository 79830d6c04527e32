/*
 * Shows a small frameless Qt window that hosts a popup dialog, animates in and can close itself
 * when left alone. Both Create overloads end in CommonCreate, which attaches the frame widget,
 * builds the dialog inside it, lays out and places the frame, then starts the animation and the
 * auto-close timer. The frame reports pointer and key events to the window object, which puts off
 * the auto-close accordingly. Close button, link and timer all post WM_CLOSE; the destruction that
 * follows ends in PostNcDestroy, where the dialog and the window object are deleted.
 */
#include "KitPopup.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "UiThread.h"
#include "private/IconPrivate.h"
#include "private/UiPrivate.h"

// Create makes the dialog through CRuntimeClass::CreateObject, so the dialog class needs dynamic
// creation, while the window class needs run-time type information alone.
IMPLEMENT_DYNCREATE(CBCGPPopupDlg, CBCGPDialog)
IMPLEMENT_DYNAMIC(CBCGPPopupWindow, CWnd)

HWND CBCGPPopupWindow::m_hwndActivePopup = nullptr;

namespace {
constexpr UINT_PTR kAnimationTimer = 1;
constexpr UINT_PTR kAutoCloseTimer = 2;
constexpr UINT_PTR kFadeOutTimer = 3;
// Shared by the way in and the fade-out. On the way in the first step runs at once and nine timer
// ticks follow, so the default speed of 30 gives about 270 ms.
constexpr int kAnimationSteps = 10;
constexpr int kBandHeight = 22;

QString Q(const CString& s) { return QString::fromUtf16(s.GetString()); }
}  // namespace

// The popup's frame: a soft shadow, a thin border, the band with the close button, the dialog.
class CBCGPPopupFrameWidget : public QWidget {
public:
    // A popup that keeps the active window (an alert) tells the window manager it takes no input;
    // one that takes the focus (a dialog to type into) must not, or it never gets the keyboard.
    CBCGPPopupFrameWidget(QWidget* owner, CBCGPPopupWindow* wnd, bool bTakesFocus)
        : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             (bTakesFocus ? Qt::WindowFlags() : Qt::WindowDoesNotAcceptFocus)),
          m_wnd(wnd)
    {
        // The shadow margin and the rounded corners must let the desktop show through; without
        // this the frame would be an opaque rectangle.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating, !bTakesFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        m_band = new QWidget(this);
        m_band->setFixedHeight(kBandHeight);
        auto* band = new QHBoxLayout(m_band);
        band->setContentsMargins(8, 0, 3, 0);
        m_title = new QLabel(m_band);
        m_title->setStyleSheet(QStringLiteral("color: #2B3A4A; font-weight: bold;"));
        band->addWidget(m_title);
        band->addStretch(1);
        m_close = new QToolButton(m_band);
        m_close->setObjectName(QStringLiteral("popupClose"));
        m_close->setText(QStringLiteral("\u2715"));
        m_close->setAutoRaise(true);
        m_close->setFixedSize(18, 18);
        // A click on the close button must not pull the keyboard focus away from the dialog's
        // control.
        m_close->setFocusPolicy(Qt::NoFocus);
        m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; color: #5A6B7D; font-size: 11px; }"
                                              "QToolButton:hover { background: #C9D6E4; color: #17324D; border-radius: 3px; }"));
        band->addWidget(m_close);
        layout->addWidget(m_band);
        // Posted, not sent, so that the click handler returns before the button and its frame are
        // destroyed. The handle is read at the time of the click because it is not yet known in
        // the constructor.
        QObject::connect(m_close, &QToolButton::clicked, m_close, [this] { ::PostMessage(m_hWnd, WM_CLOSE, 0, 0); });
        // Keys pressed inside the popup tell that the user works in it.
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }

    // Filled in by CommonCreate after Attach. Until then Alive() is false, so earlier events do
    // not reach the popup object.
    HWND m_hWnd = nullptr;

    // The auto-close is for a popup left alone: not while the pointer is over it, nor while a list
    // opened from it is up, nor while it holds the keyboard after the user pressed a key in it.
    bool InUse() const
    {
        if (underMouse() || Holds(QApplication::activePopupWidget())) return true;
        // A key press alone is not enough: once another window becomes active, the popup counts as
        // left alone again.
        return m_bUsedByKeys && QApplication::activeWindow() == this;
    }

    // Runs once the dialog's widget exists and before the popup is placed, because the placement
    // needs the frame's final size.
    void Arrange(QWidget* dialog)
    {
        const int s = m_wnd->m_nShadowSize;
        // Room for the shadow plus one pixel for the border: a shadow of 4 gives margins of 5.
        layout()->setContentsMargins(s + 1, s + 1, s + 1, s + 1);
        m_band->setVisible(m_wnd->m_nShowCaption || m_wnd->m_nShowCloseButton);
        m_close->setVisible(m_wnd->m_nShowCloseButton != 0);
        CWnd* owner = m_wnd->GetOwner();
        m_title->setText(m_wnd->m_nShowCaption && owner ? Q(owner->GetWindowText()) : QString());
        if (dialog) {
            // The control the dialog chose while it started keeps that choice through the move.
            QWidget* chosen = dialog->focusWidget();
            auto* holder = new QWidget(this);
            auto* hl = new QVBoxLayout(holder);
            hl->setContentsMargins(12, m_band->isVisible() ? 2 : 12, 12, 12);
            hl->addWidget(dialog);
            static_cast<QVBoxLayout*>(layout())->addWidget(holder);
            if (chosen && dialog->isAncestorOf(chosen)) chosen->setFocus();
        }
        // CommonCreate reads the width and height right after this, so the size must be settled
        // here and not when the window is shown.
        adjustSize();
    }

protected:
    // Every event of the widget is handled with its window's resources current.
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!Alive()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int s = m_wnd->m_nShadowSize;
        const qreal radius = m_wnd->m_nRoundedCorners;
        // Draws nested filled shapes from the outside in, so their alphas also add up towards the
        // body. With a shadow of 4 the alphas are 6, 11, 17 and 22, and the corner radius shrinks
        // by one with each ring.
        for (int i = 0; i < s; ++i) {
            // Fainter towards the outside; a little deeper below and to the right.
            QColor c(0, 0, 0, 6 + (22 * i) / std::max(1, s));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            const QRectF r = QRectF(rect()).adjusted(i + 1, i + 2, -(i - 1), -(i - 2));
            p.drawRoundedRect(r.adjusted(0, 0, -1, -1), radius + s - i, radius + s - i);
        }
        // The half pixel centres the one-pixel border pen on the pixel grid; on whole coordinates
        // antialiasing would smear it over two pixels.
        const QRectF body = QRectF(rect()).adjusted(s + 0.5, s + 0.5, -s - 0.5, -s - 0.5);
        QLinearGradient bg(body.topLeft(), body.bottomLeft());
        bg.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
        bg.setColorAt(1, QColor(0xEE, 0xF2, 0xF7));
        p.setBrush(bg);
        p.setPen(QPen(QColor(0x8C, 0x9C, 0xAE), 1));
        p.drawRoundedRect(body, radius, radius);
        // The band widget only holds the title and the button; its background is painted here by
        // the frame, beneath them.
        if (m_band->isVisible()) {
            const QRectF band(body.left() + 0.5, body.top() + 0.5, body.width() - 1, kBandHeight);
            QLinearGradient g(band.topLeft(), band.bottomLeft());
            g.setColorAt(0, QColor(0xF1, 0xF5, 0xFA));
            g.setColorAt(1, QColor(0xDD, 0xE6, 0xF0));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            QPainterPath path;
            path.addRoundedRect(band, radius, radius);
            p.drawPath(path);
            p.setPen(QColor(0xC4, 0xD0, 0xDD));
            p.drawLine(QPointF(band.left(), band.bottom()), QPointF(band.right(), band.bottom()));
        }
    }
    // The frame itself takes no keys: a focus given to it (the window's SetFocus) goes on to the
    // dialog's control.
    void focusInEvent(QFocusEvent* e) override
    {
        QWidget::focusInEvent(e);
        if (Alive() && !m_wnd->m_bDontChangeActiveStatus) m_wnd->FocusDialogControl();
    }
    void enterEvent(QEnterEvent*) override
    {
        // Stops the countdown while the pointer is over the popup; leaveEvent starts it again with
        // the full time. A fade-out already under way uses another timer and goes on.
        if (Alive()) m_wnd->KillTimer(kAutoCloseTimer);
    }
    void leaveEvent(QEvent*) override
    {
        // Once the fade-out has begun, m_bClosing keeps a leaving pointer from starting a second
        // countdown.
        if (Alive() && m_wnd->m_hWnd && !m_wnd->m_bClosing) m_wnd->StartAutoClose();
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The filter sits on the application and sees the events of all its objects, so the widget
        // test must come before the cast, and Holds before anything is done to this popup.
        if (e->type() == QEvent::KeyPress && watched->isWidgetType() && Holds(static_cast<QWidget*>(watched)) &&
            Alive() && !m_wnd->m_bClosing) {
            // Worked in by keys: its time left alone starts again with every key.
            m_bUsedByKeys = true;
            if (!m_wnd->m_bAutoCloseHeld && m_wnd->m_nAutoCloseTime > 0) {
                m_wnd->KillTimer(kAutoCloseTimer);
                m_wnd->StartAutoClose();
            }
        }
        // The filter only watches; returning true would swallow the key before the control gets
        // it.
        return false;
    }

private:
    // The widget is this popup or lies inside it (a drop-down list of one of its combos included).
    bool Holds(const QWidget* w) const
    {
        // Parent links are followed across window borders, which is how a combo's list, a
        // top-level window of its own, still counts as part of the popup.
        for (; w; w = w->parentWidget())
            if (w == this) return true;
        // Also the answer for a null widget, as when no drop-down is open.
        return false;
    }

    // The popup object may be gone while its widget still gets a last event.
    bool Alive() const { return m_hWnd && CWnd::FromHandle(m_hWnd) == m_wnd; }

    CBCGPPopupWindow* m_wnd;
    // Stays set once a key was pressed; InUse pairs it with the active-window test.
    bool m_bUsedByKeys = false;
    QWidget* m_band;
    QLabel* m_title;
    QToolButton* m_close;
};

// ---- CBCGPPopupDlg ------------------------------------------------------------------------------

namespace {
// The dialog inside the popup: it takes Return and Esc that its controls leave, as a dialog does.
class PopupDialogWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        CWnd* wnd = CWnd::FromWidget(this);
        // A key goes to the base class only when the dialog code did not take it. The widget
        // comparison makes sure the window found is the one this widget stands for.
        if (wnd && wnd->GetWidget() == this && CDialog::TakeDialogKey(wnd, e, TRUE)) return;
        QWidget::keyPressEvent(e);
    }
};
}  // namespace

CBCGPPopupDlg::CBCGPPopupDlg() = default;

QWidget* CBCGPPopupDlg::CreateWidget(QWidget* parent, DWORD) { return new PopupDialogWidget(parent); }

// The popup must already have its window, and a dialog that has one is refused. OnInitDialog is
// called directly from here, and adjustSize follows it so that the controls it adds count towards
// the size.
BOOL CBCGPPopupDlg::CreateInPopup(UINT nIDTemplate, CBCGPPopupWindow* pParent)
{
    if (m_hWnd || !pParent || !pParent->m_hWnd) return FALSE;
    m_pParentPopup = pParent;
    m_nIDTemplate = nIDTemplate;
    if (!CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), pParent, nIDTemplate)) return FALSE;
    OnInitDialog();
    // OnInitDialog can be overridden and may destroy the window, so the handle is tested again
    // before the widget is used.
    if (!m_hWnd) return FALSE;
    AttachFormControls();
    GetWidget()->adjustSize();
    return TRUE;
}

BOOL CBCGPPopupDlg::CreateFromParams(CBCGPPopupWndParams& params, CBCGPPopupWindow* pParent)
{
    m_Params = params;
    // Must be set before CreateInPopup, since OnInitDialog runs inside that call and builds the
    // plain content only when it finds this flag.
    m_bPlain = TRUE;
    return CreateInPopup(0, pParent);
}

BOOL CBCGPPopupDlg::OnInitDialog()
{
    if (!m_bPlain) return TRUE;
    QWidget* w = GetWidget();
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(2, 4, 6, 2);
    row->setSpacing(14);
    const QIcon icon = IconOf(m_Params.m_hIcon);
    // Without an icon the label is left out entirely, so the text starts at the left edge.
    if (!icon.isNull()) {
        auto* il = new QLabel(w);
        il->setPixmap(icon.pixmap(32, 32));
        il->setFixedSize(32, 32);
        row->addWidget(il, 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* text = new QLabel(Q(m_Params.m_strText), w);
    text->setObjectName(QStringLiteral("alertText"));
    text->setWordWrap(true);
    // Word wrap needs a bounded width: short texts still get 230 pixels, long ones break at 320
    // and grow downwards.
    text->setMinimumWidth(230);
    text->setMaximumWidth(320);
    text->setStyleSheet(QStringLiteral("color: #1E2A36;"));
    column->addWidget(text);
    if (!m_Params.m_strURL.IsEmpty()) {
        auto* link = new QPushButton(Q(m_Params.m_strURL), w);
        link->setObjectName(QStringLiteral("alertLink"));
        link->setCursor(Qt::PointingHandCursor);
        link->setFlat(true);
        link->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #0B5CAD; text-decoration: underline; text-align: left; padding: 0; }"
                                           "QPushButton:hover { color: #1A7FE0; }"));
        // The click handler keeps the handle and the command id, not the popup pointer, and looks
        // the window up again at the click. If the lookup gives no popup window, the cast yields
        // null and nothing happens.
        const HWND hPopup = m_pParentPopup->m_hWnd;
        const UINT cmd = m_Params.m_nURLCmdID;
        QObject::connect(link, &QPushButton::clicked, link, [hPopup, cmd] {
            if (auto* popup = dynamic_cast<CBCGPPopupWindow*>(CWnd::FromHandle(hPopup))) popup->OnClickLinkButton(cmd);
        });
        m_pLink = link;
        column->addWidget(link, 0, Qt::AlignLeft);
    }
    row->addLayout(column, 1);
    return TRUE;
}

CSize CBCGPPopupDlg::GetDlgSize() const
{
    QWidget* w = GetWidget();
    if (!w) return CSize(0, 0);
    // Takes the larger value in each direction: a hint of 250 by 80 and a current size of 300 by
    // 60 give 300 by 80.
    const QSize s = w->sizeHint().expandedTo(w->size());
    return CSize(s.width(), s.height());
}

LRESULT CBCGPPopupDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The dialog does not end itself: its window goes with the popup window.
    if (message == WM_CLOSE) return 0;
    return CBCGPDialog::DefWindowProc(message, wParam, lParam);
}

// ---- CBCGPPopupWindow ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBCGPPopupWindow, CWnd)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_TIMER()
END_MESSAGE_MAP()

CBCGPPopupWindow::CBCGPPopupWindow() = default;

CBCGPPopupWindow::~CBCGPPopupWindow() = default;

// Yields null while the owner has no window, so callers must test the result each time they need
// the owner.
CWnd* CBCGPPopupWindow::GetOwner() const { return m_pWndOwner && IsWindow(m_pWndOwner->m_hWnd) ? m_pWndOwner : nullptr; }

// The window makes no widget this way; CommonCreate builds the frame itself and hands it to
// Attach.
QWidget* CBCGPPopupWindow::CreateWidget(QWidget*, DWORD) { return nullptr; }

BOOL CBCGPPopupWindow::Create(CWnd* pWndOwner, UINT uiDlgResID, HMENU hMenu, CPoint ptPos, CRuntimeClass* pRTIDlg)
{
    // The run-time class is required although the parameter defaults to null: leaving it out makes
    // the call fail.
    if (!pRTIDlg) return FALSE;
    m_pWndOwner = pWndOwner;
    m_uiDlgResID = uiDlgResID;
    m_hMenu = hMenu;
    CObject* obj = pRTIDlg->CreateObject();
    // The cast below relies on this test; an object of another class is deleted and nothing is
    // created.
    if (!obj || !obj->IsKindOf(RUNTIME_CLASS(CBCGPPopupDlg))) {
        delete obj;
        return FALSE;
    }
    m_pWndDlg = static_cast<CBCGPPopupDlg*>(obj);
    return CommonCreate(ptPos);
}

BOOL CBCGPPopupWindow::Create(CWnd* pWndOwner, CBCGPPopupWndParams& params, HMENU hMenu, CPoint ptPos)
{
    m_pWndOwner = pWndOwner;
    m_hMenu = hMenu;
    return CommonCreate(ptPos, &params);
}

BOOL CBCGPPopupWindow::CommonCreate(CPoint ptPos, CBCGPPopupWndParams* pParams)
{
    // One object creates one window, and only on the UI thread.
    if (m_hWnd || !AfxIsUiThread()) return FALSE;
    AfxUiInitialize();
    CWnd* owner = GetOwner();
    // The focus behaviour becomes part of the widget's window flags here, so
    // SetDontChangeActiveStatus has to be called earlier.
    if (!Attach(new CBCGPPopupFrameWidget(owner ? owner->GetWidget() : nullptr, this, !m_bDontChangeActiveStatus), 0, TRUE))
        return FALSE;
    m_dwStyle = WS_POPUP;
    auto* frame = static_cast<CBCGPPopupFrameWidget*>(GetWidget());
    frame->m_hWnd = m_hWnd;
    BOOL ok = FALSE;
    if (pParams) {
        m_pWndDlg = new CBCGPPopupDlg;
        ok = m_pWndDlg->CreateFromParams(*pParams, this);
    } else {
        ok = m_pWndDlg && m_pWndDlg->CreateInPopup(m_uiDlgResID, this);
    }
    if (!ok || !m_hWnd) {
        // Nothing was shown; the caller keeps the objects.
        if (m_pWndDlg && m_pWndDlg->m_hWnd) m_pWndDlg->DestroyWindow();
        if (pParams) {
            delete m_pWndDlg;
        }
        m_pWndDlg = nullptr;
        // Set before DestroyWindow because PostNcDestroy reads it; otherwise the object would
        // delete itself here and the caller would be left with a dead pointer.
        m_bCreateFailed = TRUE;
        if (m_hWnd) DestroyWindow();
        return FALSE;
    }
    frame->Arrange(m_pWndDlg->GetWidget());
    CPoint pt = ptPos;
    OnBeforeShow(pt);
    // Tested after OnBeforeShow, so an override can replace the default position or ask for it.
    // QRect's right and bottom lie one pixel inside the edge, hence the + 1. In a 1024 by 768 area
    // a 300 by 120 frame lands at 716, 640, leaving a gap of 8.
    if (pt == CPoint(-1, -1)) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        pt = CPoint(work.right() + 1 - frame->width() - 8, work.bottom() + 1 - frame->height() - 8);
    }
    frame->move(pt.x, pt.y);
    // A window that leaves the active window alone (a desktop alert) does not take the slot from
    // an open popup the user works in.
    const auto* holder = dynamic_cast<CBCGPPopupWindow*>(CWnd::FromHandle(m_hwndActivePopup));
    // The slot is left alone in just one case: this popup is passive and the holder is a popup
    // window that takes the focus. With no such holder, the newest popup gets it.
    if (!m_bDontChangeActiveStatus || !holder || holder->m_bDontChangeActiveStatus) m_hwndActivePopup = m_hWnd;
    StartAnimation();
    StartAutoClose();
    return TRUE;
}

BOOL CBCGPPopupWindow::OnBeforeShow(CPoint&) { return TRUE; }

void CBCGPPopupWindow::FocusDialog()
{
    QWidget* w = GetWidget();
    if (!w || m_bDontChangeActiveStatus) return;
    w->activateWindow();
    FocusDialogControl();
}

void CBCGPPopupWindow::FocusDialogControl()
{
    QWidget* w = GetWidget();
    if (!w) return;
    // The control the dialog chose while it started, else its first one that takes the keyboard.
    QWidget* dlg = m_pWndDlg ? m_pWndDlg->GetWidget() : nullptr;
    QWidget* target = dlg ? dlg->focusWidget() : nullptr;
    // The focus chain is a ring, so the walk ends when it is back at the dialog. It can also pass
    // widgets outside the dialog, hence the ancestor test. Visibility is judged relative to the
    // dialog, which works even before the popup is shown.
    for (QWidget* next = dlg ? dlg->nextInFocusChain() : nullptr; !target && next && next != dlg;
         next = next->nextInFocusChain()) {
        if (dlg->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
            next->isVisibleTo(dlg))
            target = next;
    }
    (target ? target : w)->setFocus(Qt::ActiveWindowFocusReason);
}

void CBCGPPopupWindow::StartAnimation()
{
    QWidget* w = GetWidget();
    const QRect g = w->geometry();
    // Kept as the target the animation steps are computed from, so the frame must already be at
    // its final place and size.
    m_rectFinal = CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    m_nAnimationStep = 0;
    m_bAnimationDone = FALSE;
    // A speed of 0 also means no animation; the window then appears in full at once.
    if (m_nAnimationType == NO_ANIMATION || m_nAnimationSpeed == 0) {
        m_bAnimationDone = TRUE;
        w->show();
        return;
    }
    // The first step runs before show(), so the window never flashes up in its final state. A fade
    // starts at opacity 0.1, and a 300 by 120 unfold at 30 by 12.
    OnTimer(kAnimationTimer);
    w->show();
    SetTimer(kAnimationTimer, m_nAnimationSpeed);
}

void CBCGPPopupWindow::StartAutoClose()
{
    // Setting a timer with the same id replaces the running one, so each call starts the full time
    // again. A time of 0 or less means no auto-close.
    if (m_nAutoCloseTime > 0 && !m_bAutoCloseHeld) SetTimer(kAutoCloseTimer, static_cast<UINT>(m_nAutoCloseTime));
}

// May be called before the window exists: the flag is then just stored, and StartAutoClose
// respects it during creation. A fade-out already running is not stopped by a hold.
void CBCGPPopupWindow::HoldAutoClose(BOOL bHold)
{
    m_bAutoCloseHeld = bHold;
    if (!m_hWnd) return;
    KillTimer(kAutoCloseTimer);
    if (!bHold && !m_bClosing) StartAutoClose();
}

void CBCGPPopupWindow::OnTimer(UINT_PTR nIDEvent)
{
    QWidget* w = GetWidget();
    if (!w) return;
    const QRect r(m_rectFinal.left, m_rectFinal.top, m_rectFinal.Width(), m_rectFinal.Height());
    if (nIDEvent == kAnimationTimer) {
        const int step = std::min(++m_nAnimationStep, kAnimationSteps);
        const double k = static_cast<double>(step) / kAnimationSteps;
        switch (m_nAnimationType) {
        case FADE: w->setWindowOpacity(k); break;
        // At least one pixel is kept each way: a height of 8 at the first step would otherwise
        // round down to 0.
        case UNFOLD: w->setFixedSize(std::max(1, static_cast<int>(r.width() * k)), std::max(1, static_cast<int>(r.height() * k))); break;
        // Rises into place from below: with a height of 120 the first step is 108 pixels too low
        // and the tenth is exact.
        case SLIDE: w->move(r.left(), r.top() + static_cast<int>(r.height() * (1.0 - k))); break;
        default: break;
        }
        if (step >= kAnimationSteps) {
            KillTimer(kAnimationTimer);
            w->setWindowOpacity(1.0);
            // Unfolding pinned the size with setFixedSize, so the limits are lifted before the
            // frame takes its natural size again.
            if (m_nAnimationType == UNFOLD) {
                w->setMinimumSize(0, 0);
                w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                w->adjustSize();
            }
            w->move(r.topLeft());
            m_bAnimationDone = TRUE;
        }
    } else if (nIDEvent == kAutoCloseTimer) {
        // The timer would keep firing, so it is stopped first and started again only if the popup
        // is in use.
        KillTimer(kAutoCloseTimer);
        const auto* frame = dynamic_cast<const CBCGPPopupFrameWidget*>(w);
        if (frame ? frame->InUse() : w->underMouse()) {
            StartAutoClose();  // not while the user reads it or works in it
        } else if (m_nAnimationType == FADE && m_nAnimationSpeed > 0) {
            // From here on leaving the popup, pressing a key or releasing a hold no longer starts
            // a countdown.
            m_bClosing = TRUE;
            // Counts down from 10: nine ticks set the opacity from 0.9 to 0.1, and the tenth posts
            // the close.
            m_nAnimationStep = kAnimationSteps;
            SetTimer(kFadeOutTimer, m_nAnimationSpeed);
        } else {
            PostMessage(WM_CLOSE);
        }
    } else if (nIDEvent == kFadeOutTimer) {
        if (--m_nAnimationStep <= 0) {
            KillTimer(kFadeOutTimer);
            PostMessage(WM_CLOSE);
        } else {
            w->setWindowOpacity(static_cast<double>(m_nAnimationStep) / kAnimationSteps);
        }
    }
}

BOOL CBCGPPopupWindow::OnClickLinkButton(UINT uiCmdID)
{
    // The command is posted, so the owner handles it after this click has returned. Without an
    // owner the popup just closes.
    if (CWnd* owner = GetOwner()) owner->PostMessage(WM_COMMAND, uiCmdID, 0);
    PostMessage(WM_CLOSE);
    return TRUE;
}

void CBCGPPopupWindow::OnClose() { DestroyWindow(); }

void CBCGPPopupWindow::OnDestroy()
{
    // Another popup may have taken the slot since, so it is cleared only if it still names this
    // window.
    if (m_hwndActivePopup == m_hWnd) m_hwndActivePopup = nullptr;
}

void CBCGPPopupWindow::PostNcDestroy()
{
    if (m_bCreateFailed) return;  // the creator deletes it
    delete m_pWndDlg;
    m_pWndDlg = nullptr;
    // The popup must therefore be allocated with new, and no member may be touched after this
    // line.
    delete this;
}
