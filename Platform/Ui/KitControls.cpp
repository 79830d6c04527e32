/*
 * Implements small window controls on top of Qt: colour lamps drawn in a container, a progress
 * bar, a line edit guided by a mask, and a window painted by its subclass. Each control keeps its
 * own state. The painting widgets hand a QPainter back to their control, while the progress bar
 * and the edit copy their state into the Qt widget after a change. In the masked edit the
 * control's text and caret lead: keys go to the control first and the widget only shows the
 * result. The copying steps do nothing without a widget, so state may be set before the window
 * exists.
 */
#include "KitControls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QWidget>

#include "private/UiPrivate.h"

namespace {
// Splits a 0xRRGGBB value, so red is the high byte: DarkRed 0x8B0000 gives (139, 0, 0). A COLORREF
// has red in the low byte and would come out with red and blue swapped.
QColor QtColor(const CBCGPColor& c)
{
    QColor q(static_cast<int>((c.GetRGB() >> 16) & 0xFF), static_cast<int>((c.GetRGB() >> 8) & 0xFF),
             static_cast<int>(c.GetRGB() & 0xFF));
    q.setAlphaF(static_cast<float>(c.GetOpacity()));
    return q;
}
CString FromQ(const QString& s) { return CString(reinterpret_cast<const char16_t*>(s.utf16())); }
QRectF QtRect(const CBCGPRect& r) { return QRectF(r.left, r.top, r.Width(), r.Height()); }
}  // namespace

// ---- visual container ---------------------------------------------------------------------------

void CBCGPBaseVisualObject::SetRect(const CBCGPRect& rect, BOOL) { m_rect = rect; }

CBCGPColorIndicatorImpl::CBCGPColorIndicatorImpl(const CBCGPColor& color, const CBCGPColor& colorBorder)
    : m_color(color), m_brOutline(colorBorder)
{
}

void CBCGPColorIndicatorImpl::SetColor(const CBCGPColor& color, BOOL) { m_color = color; }

void CBCGPColorIndicatorImpl::OnDraw(void* pPainter)
{
    auto* p = static_cast<QPainter*>(pPainter);
    // The one-pixel inset leaves room for the antialiased outline inside the element's rectangle.
    // A rectangle two pixels wide or less has nothing left and is not drawn; that return comes
    // before save(), so save and restore stay paired.
    const QRectF r = QtRect(m_rect).adjusted(1, 1, -1, -1);
    if (r.width() <= 0 || r.height() <= 0) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // A lens-like lamp: the colour at the centre, a touch of light towards the top left, so the
    // colour at the middle stays the exact state colour.
    QRadialGradient g(r.center(), std::max(r.width(), r.height()) / 2.0, r.center() - QPointF(r.width() / 4.0, r.height() / 4.0));
    const QColor c = QtColor(m_color);
    g.setColorAt(0.0, c.lighter(160));
    // Positions run from the highlight's focal point, not from the centre. In a square lamp the
    // centre lies about 0.41 of the way along its ray, just past 0.35, so it already has the plain
    // colour.
    g.setColorAt(0.35, c);
    g.setColorAt(1.0, c);
    p->setBrush(g);
    // An empty border colour means a white outline. It is drawn one pixel inside a fixed grey
    // ring, which keeps the lamp's edge visible on a white background.
    const QColor outline = m_brOutline.GetColor().IsEmpty() ? QColor(Qt::white) : QtColor(m_brOutline.GetColor());
    p->setPen(QPen(QColor(96, 96, 96), 1.0));
    p->drawEllipse(r);
    p->setPen(QPen(outline, 1.0));
    p->drawEllipse(r.adjusted(1, 1, -1, -1));
    p->restore();
    // The centre pixel carries the plain colour (the highlight sits off-centre).
    p->fillRect(QRectF(r.center().x() - 1, r.center().y() - 1, 2, 2), c);
}

CBCGPVisualContainer::~CBCGPVisualContainer()
{
    // Elements must come from new and be added only once, since each stored pointer is deleted
    // here.
    for (auto* e : m_elements) delete e;
}

void CBCGPVisualContainer::OnDraw(void* pPainter)
{
    // Elements are drawn in the order they were added, so a later one covers an earlier one where
    // they overlap.
    for (auto* e : m_elements) e->OnDraw(pPainter);
}

class BCGPVisualWidget : public QWidget {
public:
    BCGPVisualWidget(CBCGPBaseVisualCtrl* ctrl, QWidget* parent) : QWidget(parent), m_ctrl(ctrl) {}

protected:
    // Every event of the widget is handled with its window's resources current.
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        // The painter lives only for this call; drawing code must not keep the pointer.
        QPainter p(this);
        m_ctrl->OnDrawContent(&p);
    }

private:
    CBCGPBaseVisualCtrl* m_ctrl;
};

IMPLEMENT_DYNAMIC(CBCGPBaseVisualCtrl, CWnd)
IMPLEMENT_DYNAMIC(CBCGPVisualContainerCtrl, CBCGPBaseVisualCtrl)

BOOL CBCGPBaseVisualCtrl::Create(const CRect& rect, CWnd* pParentWnd, UINT nID, DWORD dwStyle)
{
    if (!CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID)) return FALSE;
    // The hook runs only after creation has succeeded, so an override can rely on the window being
    // there.
    PreSubclassWindow();
    return TRUE;
}

QWidget* CBCGPBaseVisualCtrl::CreateWidget(QWidget* parent, DWORD)
{
    auto* w = new BCGPVisualWidget(this, parent);
    w->setAttribute(Qt::WA_OpaquePaintEvent, false);
    return w;
}

// ---- progress bar -----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CBCGPProgressCtrl, CWnd)

CBCGPProgressCtrl::CBCGPProgressCtrl() = default;

BOOL CBCGPProgressCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::CreateEx(0, nullptr, nullptr, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

QWidget* CBCGPProgressCtrl::CreateWidget(QWidget* parent, DWORD)
{
    auto* bar = new QProgressBar(parent);
    // The widget's range is fixed, so positions are shown as percentages.
    bar->setRange(0, 100);
    bar->setTextVisible(false);
    bar->setValue(0);
    return bar;
}

void CBCGPProgressCtrl::ApplyStyle()
{
    auto* bar = qobject_cast<QProgressBar*>(GetWidget());
    if (!bar) return;
    bar->setOrientation((GetStyle() & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
    // Only the displayed value is limited. A position of 150 shows a full bar, while m_nPos keeps
    // 150 and PBM_GETPOS returns it.
    bar->setValue(std::clamp(m_nPos, 0, 100));
}

LRESULT CBCGPProgressCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case PBM_SETPOS: {
        // The message answers with the position before the change, so it is saved before m_nPos is
        // overwritten.
        const int old = m_nPos;
        m_nPos = static_cast<int>(wParam);
        ApplyStyle();
        return old;
    }
    case PBM_GETPOS: return m_nPos;
    case PBM_SETMARQUEE:
        m_bMarquee = wParam ? TRUE : FALSE;
        m_nMarqueeInterval = static_cast<UINT>(lParam);
        ApplyStyle();
        return TRUE;
    default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---- masked edit ------------------------------------------------------------------------------

class BCGPMaskLineEdit : public QLineEdit {
public:
    BCGPMaskLineEdit(CBCGPMaskEdit* edit, QWidget* parent) : QLineEdit(parent), m_edit(edit) {}

protected:
    // Every event of the widget is handled with its window's resources current.
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Without a mask Qt does the editing and the result is copied back into the control. With
        // a mask Qt's own key handling is bypassed, because it could insert or remove characters
        // and shift the fixed positions.
        if (m_edit->m_strMask.IsEmpty()) {
            QLineEdit::keyPressEvent(e);
            m_edit->m_str = FromQ(text());
            m_edit->m_strValue = m_edit->m_str;
            return;
        }
        // Keys the mask has no use for (Return, Esc, function keys) go on to the dialog.
        if (!m_edit->OnUserKey(e->key(), FromQ(e->text()))) e->ignore();
    }

private:
    CBCGPMaskEdit* m_edit;
};

IMPLEMENT_DYNAMIC(CBCGPMaskEdit, CWnd)

CBCGPMaskEdit::CBCGPMaskEdit() = default;

BOOL CBCGPMaskEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CWnd::CreateEx(0, nullptr, nullptr, dwStyle | WS_CHILD, rect, pParentWnd, nID)) return FALSE;
    // Shows a mask or text that was set before the window was created.
    UpdateWidget();
    return TRUE;
}

QWidget* CBCGPMaskEdit::CreateWidget(QWidget* parent, DWORD) { return new BCGPMaskLineEdit(this, parent); }

// Replaces the current text with the template and clears the stored value. Mask and template are
// matched by index, so they should have equal length, with chMaskInputTemplate at the input
// positions.
void CBCGPMaskEdit::EnableMask(LPCTSTR lpszMask, LPCTSTR lpszInputTemplate, TCHAR chMaskInputTemplate, LPCTSTR lpszValid)
{
    m_strMask = lpszMask;
    m_strInputTemplate = lpszInputTemplate;
    m_chMaskInputTemplate = chMaskInputTemplate;
    m_strValid = lpszValid ? CString(lpszValid) : CString();
    m_str = m_strInputTemplate;
    m_strValue.Empty();
    // Puts the caret on the first input position: mask " ddd " with template "(___)" starts at 1.
    // The mask must already be stored, as IsInputPos reads it.
    m_nCaret = 0;
    while (m_nCaret < m_str.GetLength() && !IsInputPos(m_nCaret)) ++m_nCaret;
    UpdateWidget();
}

void CBCGPMaskEdit::DisableMask()
{
    // An empty mask is what the other methods test to treat the edit as plain text.
    m_strMask.Empty();
    m_strInputTemplate.Empty();
}

BOOL CBCGPMaskEdit::IsInputPos(int i) const
{
    return i >= 0 && i < m_strMask.GetLength() && m_strMask[i] != u' ' ? TRUE : FALSE;
}

BOOL CBCGPMaskEdit::IsValidChar(TCHAR ch, int pos) const
{
    if (!IsInputPos(pos) || ch < 0x20) return FALSE;
    const bool digit = ch >= u'0' && ch <= u'9';
    // Every character above 0x7F counts as a letter, so accented letters pass 'c', but so does any
    // other non-ASCII character.
    const bool letter = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || ch > 0x7F;
    const bool inValid = m_strValid.IsEmpty() || m_strValid.Find(ch) >= 0;
    switch (m_strMask[pos]) {
    case u'd': return digit ? TRUE : FALSE;
    case u'D': return !digit ? TRUE : FALSE;
    case u'c': return letter ? TRUE : FALSE;
    case u'a': return (digit || letter) && inValid ? TRUE : FALSE;
    case u'*': return inValid ? TRUE : FALSE;
    default: return FALSE;
    }
}

CString CBCGPMaskEdit::GetMaskedValue(BOOL bWithSpaces) const
{
    if (m_strMask.IsEmpty()) return m_str;
    CString out;
    for (int i = 0; i < m_str.GetLength() && i < m_strMask.GetLength(); ++i) {
        if (!IsInputPos(i)) continue;
        const TCHAR ch = m_str[i];
        // A position still holding the template character counts as not filled in. With mask "dd
        // dd" and text "1_:34" the result is "134", or "1 34" with spaces; the ':' is left out of
        // both.
        if (ch == m_chMaskInputTemplate) {
            if (bWithSpaces) out += u' ';
        } else {
            out += ch;
        }
    }
    return out;
}

BOOL CBCGPMaskEdit::TypeChar(TCHAR ch)
{
    if (m_strMask.IsEmpty()) {
        m_str.Insert(m_nCaret++, ch);
        m_strValue = m_str;
        UpdateWidget();
        return TRUE;
    }
    // The search uses a local position, so a refused character leaves the caret where it was.
    int pos = m_nCaret;
    while (pos < m_str.GetLength() && !IsInputPos(pos)) ++pos;
    if (pos >= m_str.GetLength() || !IsValidChar(ch, pos)) return FALSE;
    // Overwrites rather than inserts, so the text keeps the template's length and stays aligned
    // with the mask.
    m_str.SetAt(pos, ch);
    // Steps over fixed positions at once: with mask "dd dd" and template "__:__", typing at 1
    // moves the caret to 3.
    m_nCaret = pos + 1;
    while (m_nCaret < m_str.GetLength() && !IsInputPos(m_nCaret)) ++m_nCaret;
    m_strValue = GetMaskedValue(FALSE);
    UpdateWidget();
    return TRUE;
}

void CBCGPMaskEdit::SetCaretPos(int n)
{
    // The text's length is allowed too, as the place after the last character. The caret may rest
    // on a fixed position; TypeChar then looks ahead for the next input position.
    m_nCaret = std::clamp(n, 0, m_str.GetLength());
    UpdateWidget();
}

void CBCGPMaskEdit::SetWindowText(LPCTSTR lpszString)
{
    if (m_strMask.IsEmpty()) {
        m_str = lpszString;
        m_strValue = m_str;
        m_nCaret = m_str.GetLength();
        UpdateWidget();
        return;
    }
    m_str = m_strInputTemplate;
    m_nCaret = 0;
    const CString text(lpszString);
    int pos = 0;
    for (int i = 0; i < text.GetLength() && pos < m_str.GetLength(); ++i) {
        const TCHAR ch = text[i];
        // Makes separators optional: with mask "dd dd" and template "__:__", both "12:34" and
        // "1234" give "12:34". Characters left over once the template is full are ignored.
        if (!IsInputPos(pos) && ch == m_strInputTemplate[pos]) {  // the fixed separator itself
            ++pos;
            continue;
        }
        while (pos < m_str.GetLength() && !IsInputPos(pos)) ++pos;
        if (pos >= m_str.GetLength() || !IsValidChar(ch, pos)) {
            // A text the mask cannot take leaves the edit empty rather than half filled.
            m_str = m_strInputTemplate;
            pos = 0;
            break;
        }
        m_str.SetAt(pos++, ch);
    }
    m_nCaret = pos;
    m_strValue = GetMaskedValue(FALSE);
    UpdateWidget();
}

BOOL CBCGPMaskEdit::OnUserKey(int key, const CString& text)
{
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        // Backspace looks left past fixed positions, while Delete acts only on the caret's own
        // position. In "12:__" with the caret at 3, Backspace skips the ':' and clears the 2,
        // giving "1_:__" with the caret at 1.
        int pos = key == Qt::Key_Backspace ? m_nCaret - 1 : m_nCaret;
        while (key == Qt::Key_Backspace && pos >= 0 && !IsInputPos(pos)) --pos;
        if (pos >= 0 && pos < m_str.GetLength() && IsInputPos(pos)) {
            m_str.SetAt(pos, m_chMaskInputTemplate);
            if (key == Qt::Key_Backspace) m_nCaret = pos;
            m_strValue = GetMaskedValue(FALSE);
            UpdateWidget();
        }
        // Reported as used even when nothing was cleared, so the key is not passed on.
        return TRUE;
    }
    if (key == Qt::Key_Left) return SetCaretPos(m_nCaret - 1), TRUE;
    if (key == Qt::Key_Right) return SetCaretPos(m_nCaret + 1), TRUE;
    if (key == Qt::Key_Home) return SetCaretPos(0), TRUE;
    if (key == Qt::Key_End) return SetCaretPos(m_str.GetLength()), TRUE;
    BOOL printable = FALSE;
    for (int i = 0; i < text.GetLength(); ++i) {
        // Return and Esc carry control characters as their text; skipping these leaves printable
        // FALSE, and the caller passes the key on.
        if (text[i] < 0x20 || text[i] == 0x7F) continue;
        printable = TRUE;
        // The result is not needed: a character the mask refuses still counts as used.
        TypeChar(text[i]);
    }
    return printable;
}

void CBCGPMaskEdit::UpdateWidget()
{
    auto* edit = qobject_cast<QLineEdit*>(GetWidget());
    if (!edit) return;
    edit->setText(QString::fromUtf16(m_str.GetString()));
    // Must follow setText, which moves the cursor to the end of the text.
    edit->setCursorPosition(m_nCaret);
}

// ---- plain kit window -----------------------------------------------------------------------------

class BCGPPaintWidget : public QWidget {
public:
    BCGPPaintWidget(CBCGPWnd* wnd, QWidget* parent) : QWidget(parent), m_wnd(wnd) {}

protected:
    // Every event of the widget is handled with its window's resources current.
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_wnd->OnPaintContent(&p);
    }

private:
    CBCGPWnd* m_wnd;
};

IMPLEMENT_DYNCREATE(CBCGPWnd, CWnd)

BOOL CBCGPWnd::Create(LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::CreateEx(0, nullptr, lpszWindowName, dwStyle, rect, pParentWnd, nID);
}

QWidget* CBCGPWnd::CreateWidget(QWidget* parent, DWORD) { return new BCGPPaintWidget(this, parent); }
