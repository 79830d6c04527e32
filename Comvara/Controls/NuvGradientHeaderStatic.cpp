/*
 * Draws a heading line through a Qt widget and reports clicks to the parent window. CreateWidget
 * supplies a NuvGradientWidget, whose paint event hands its painter back to OnPaintContent, so the
 * drawing and the colours stay in the window class. The setters store a value and invalidate once
 * a window exists, and the next paint reads the stored colours and the window text. A released
 * left button ends in a message to the parent.
 */
#include "NuvGradientHeaderStatic.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include "ColorRef.h"
#include "SysColor.h"

// The name is registered at start-up, and other code that registers the same string gets the same
// number.
const UINT WM_GRADIENTSTATIC_NOTIFY = RegisterWindowMessage(u"CNuvGradientHeaderStatic::WM_GRADIENTSTATIC_NOTIFY");

IMPLEMENT_DYNAMIC(CNuvGradientHeaderStatic, CBCGPWnd)

BEGIN_MESSAGE_MAP(CNuvGradientHeaderStatic, CBCGPWnd)
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

// Paints through the window and repaints when its text changes.
class NuvGradientWidget : public QWidget {
public:
    NuvGradientWidget(CNuvGradientHeaderStatic* wnd, QWidget* parent) : QWidget(parent), m_wnd(wnd) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_wnd->OnPaintContent(&p);
    }
    void changeEvent(QEvent* e) override
    {
        // The text colour depends on the enabled state, so that change needs a repaint as well.
        if (e->type() == QEvent::WindowTitleChange || e->type() == QEvent::EnabledChange) update();
        QWidget::changeEvent(e);
    }

private:
    CNuvGradientHeaderStatic* m_wnd;
};

CNuvGradientHeaderStatic::CNuvGradientHeaderStatic()
    : CNuvGradientHeaderStatic(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE))
{
}

// The 0 in m_clrText is not painted until SetTextColor sets m_bOwnTextColor. The flag is needed
// because 0 is also a valid colour, black.
CNuvGradientHeaderStatic::CNuvGradientHeaderStatic(COLORREF clrStart, COLORREF clrEnd)
    : m_clrStart(clrStart), m_clrEnd(clrEnd), m_clrText(0)
{
}

BOOL CNuvGradientHeaderStatic::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CBCGPWnd::Create(lpszText, dwStyle | WS_CHILD, rect, pParentWnd, nID)) return FALSE;
    if (lpszText) SetWindowText(lpszText);
    return TRUE;
}

QWidget* CNuvGradientHeaderStatic::CreateWidget(QWidget* parent, DWORD) { return new NuvGradientWidget(this, parent); }

void CNuvGradientHeaderStatic::SetColors(COLORREF clrStart, COLORREF clrEnd)
{
    m_clrStart = clrStart;
    m_clrEnd = clrEnd;
    if (m_hWnd) Invalidate();
}

void CNuvGradientHeaderStatic::SetTextColor(COLORREF clrText)
{
    m_clrText = clrText;
    m_bOwnTextColor = TRUE;
    if (m_hWnd) Invalidate();
}

void CNuvGradientHeaderStatic::SetText(LPCTSTR lpszText)
{
    SetWindowText(lpszText);
    if (m_hWnd) Invalidate();
}

void CNuvGradientHeaderStatic::OnPaintContent(void* pPainter)
{
    auto* p = static_cast<QPainter*>(pPainter);
    QWidget* w = GetWidget();
    if (!p || !w) return;
    const QRect r = w->rect();
    QLinearGradient gradient(r.topLeft(), r.topRight());
    gradient.setColorAt(0.0, QColorFromColorRef(m_clrStart));
    gradient.setColorAt(1.0, QColorFromColorRef(m_clrEnd));
    p->fillRect(r, gradient);

    QFont font = w->font();
    font.setBold(true);
    p->setFont(font);
    QColor text = m_bOwnTextColor ? QColorFromColorRef(m_clrText) : w->palette().color(QPalette::WindowText);
    // The disabled colour wins even over a colour given to SetTextColor.
    if (!w->isEnabled()) text = w->palette().color(QPalette::Disabled, QPalette::WindowText);
    p->setPen(text);
    const QString caption = QString::fromUtf16(GetWindowText().GetString());
    // Leaves 6 pixels on the left and 4 on the right: a 200 pixel wide line gives the text 190,
    // and longer text is cut with an ellipsis.
    const QRect textRect = r.adjusted(6, 0, -4, 0);
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                p->fontMetrics().elidedText(caption, Qt::ElideRight, textRect.width()));
}

void CNuvGradientHeaderStatic::OnLButtonUp(UINT, CPoint)
{
    // The default handling of the release runs before the parent hears of the click.
    Default();
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_GRADIENTSTATIC_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(m_hWnd));
}
