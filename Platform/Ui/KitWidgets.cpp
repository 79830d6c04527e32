/*
 * Puts Qt controls behind the kit's window classes and carries calls and events between the two.
 * Create runs CWnd::CreateEx, CreateWidget leaves the choice of Qt control to the class's
 * CreateControl, and the event filters go on once the widget exists. The filters keep a window
 * handle instead of a pointer and look the window up at each event. Methods that work on a control
 * fetch it through GetWidget and cast it, so without a widget they return -1 or 0, or keep the
 * setting for the next paint.
 */
#include "KitWidgets.h"

#include "private/UiPrivate.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QEnterEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QScrollBar>
#include <QTreeWidget>


namespace {
// Null text becomes an empty string, so callers may pass it straight to a Qt setter.
QString Q(LPCTSTR s) { return QString::fromUtf16(s ? s : u""); }

// Asks the window before a scroll bar of its control acts.
class ScrollReflector : public QObject {
public:
    ScrollReflector(CWnd* wnd, QObject* parent) : QObject(parent), m_hWnd(wnd->GetSafeHwnd()) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Only a press or a wheel turn can start a scroll action here; other events pass without
        // asking the window.
        if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::Wheel) return false;
        CWnd* wnd = CWnd::FromHandle(m_hWnd);
        // True swallows the event, so the bar never sees it. If the handle no longer leads to a
        // window, the bar acts as usual.
        return wnd && wnd->SendMessage(BCGM_REFLECT_SCROLLBAR) != 0;
    }

private:
    HWND m_hWnd;
};

// Tells the window's parent (after the window itself) that its control got the focus.
class FocusNotifier : public QObject {
public:
    FocusNotifier(CWnd* wnd, UINT code, QObject* parent) : QObject(parent), m_hWnd(wnd->GetSafeHwnd()), m_code(code) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::FocusIn) return false;
        if (CWnd* wnd = CWnd::FromHandle(m_hWnd)) wnd->NotifyParent(m_code);
        // False lets the combo box handle the focus event itself; this filter only listens.
        return false;
    }

private:
    HWND m_hWnd;
    UINT m_code;
};
}  // namespace

IMPLEMENT_DYNAMIC(CBCGPControlWnd, CWnd)

BOOL CBCGPControlWnd::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    // This virtual call reaches an override such as CBCGPButton::Create, so a button made without
    // text still gets its own setup.
    return Create(nullptr, dwStyle, rect, pParentWnd, nID);
}

BOOL CBCGPControlWnd::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CWnd::CreateEx(0, nullptr, lpszText, dwStyle | WS_CHILD, rect, pParentWnd, nID)) return FALSE;
    if (lpszText) SetWindowText(lpszText);
    // Trees and lists are scroll areas; buttons, edits and labels are not and get no reflector.
    // One reflector serves both bars and is a child of the area, which deletes it.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget())) {
        auto* reflector = new ScrollReflector(this, area);
        area->verticalScrollBar()->installEventFilter(reflector);
        area->horizontalScrollBar()->installEventFilter(reflector);
    }
    if (auto* box = qobject_cast<QComboBox*>(GetWidget())) box->installEventFilter(new FocusNotifier(this, CBN_SETFOCUS, box));
    return TRUE;
}

// The style is dropped here, so a style bit that matters to the control must be applied after
// creation, as CBCGPButton::Create does for BS_DEFPUSHBUTTON.
QWidget* CBCGPControlWnd::CreateWidget(QWidget* parent, DWORD) { return CreateControl(parent); }

namespace {
// The kit's push button: its flat style decides when a border shows (always, only while the mouse
// is over it or pressed, never), and a transparent one leaves its background to the parent.
class KitPushButton : public QPushButton {
public:
    // The handle starts null because the widget is made before CBCGPButton::Create can fill it in.
    KitPushButton(CBCGPButton* button, QWidget* parent) : QPushButton(parent), m_hWnd(nullptr), m_button(button) {}
    HWND m_hWnd;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // The raw button pointer is used only while the handle still leads to that same object;
        // otherwise this paints as an ordinary push button and does not touch m_button.
        if (CWnd::FromHandle(m_hWnd) != m_button) return QPushButton::paintEvent(e);
        const BOOL transparent = m_button->m_bTransparent;
        const CBCGPButton::FlatStyle flat = m_button->m_nFlatStyle;
        // The raised styles on their own face look like any push button.
        if (!transparent && (flat == CBCGPButton::BUTTONSTYLE_3D || flat == CBCGPButton::BUTTONSTYLE_SEMIFLAT))
            return QPushButton::paintEvent(e);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        // A checked button counts as hot too, so a flat one keeps its border after the mouse has
        // left.
        const bool hot = underMouse() || isDown() || isChecked();
        bool border = true;
        switch (flat) {
        case CBCGPButton::BUTTONSTYLE_3D:
        case CBCGPButton::BUTTONSTYLE_SEMIFLAT: border = true; break;
        case CBCGPButton::BUTTONSTYLE_FLAT: border = hot; break;
        case CBCGPButton::BUTTONSTYLE_NOBORDERS: border = false; break;
        }
        QPainter p(this);
        // A transparent button skips the fill, which leaves the parent's background visible under
        // the border and label.
        if (!transparent) p.fillRect(rect(), palette().color(QPalette::Button));
        if (border) {
            // Qt's drawRect with a one-pixel pen reaches one pixel past the rectangle's size. For
            // an 80 by 24 button r is 79 by 23, so the outline ends at x = 79 and y = 23, the last
            // visible pixels.
            const QRect r = rect().adjusted(0, 0, -1, -1);
            if (flat == CBCGPButton::BUTTONSTYLE_FLAT) {
                p.setPen(palette().color(QPalette::Mid));
                p.drawRect(r);
            } else if (transparent) {
                // A raised (or, while pressed, sunken) edge on the parent's background.
                const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
                p.setPen(isDown() ? dark : light);
                p.drawLine(r.topLeft(), r.topRight());
                p.drawLine(r.topLeft(), r.bottomLeft());
                // Bottom and right take the opposite colour of top and left; swapping the two
                // while pressed makes the edge look sunken.
                p.setPen(isDown() ? light : dark);
                p.drawLine(r.bottomLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomRight());
            } else {
                style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
            }
        }
        // The label comes last so that the fill and the border cannot cover it.
        style()->drawControl(QStyle::CE_PushButtonLabel, &opt, &p, this);
    }
    void enterEvent(QEnterEvent* e) override
    {
        QPushButton::enterEvent(e);
        // A flat border depends on hovering, so entering and leaving both ask for a repaint.
        update();
    }
    void leaveEvent(QEvent* e) override
    {
        QPushButton::leaveEvent(e);
        update();
    }

private:
    CBCGPButton* m_button;
};
}  // namespace

IMPLEMENT_DYNAMIC(CBCGPButton, CBCGPControlWnd)
QWidget* CBCGPButton::CreateControl(QWidget* parent) { return new KitPushButton(this, parent); }

BOOL CBCGPButton::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CBCGPControlWnd::Create(lpszText, dwStyle, rect, pParentWnd, nID)) return FALSE;
    // The handle exists only after the base Create succeeds, and paintEvent needs it to apply the
    // button's look. KitPushButton has no Q_OBJECT of its own, so dynamic_cast is what tells it
    // from a plain QPushButton.
    if (auto* b = dynamic_cast<KitPushButton*>(GetWidget())) b->m_hWnd = m_hWnd;
    // The window system's default push button takes Return in its dialog.
    if (auto* b = qobject_cast<QPushButton*>(GetWidget()); b && (dwStyle & 0x0F) == BS_DEFPUSHBUTTON) b->setDefault(true);
    return TRUE;
}

void CBCGPButton::SetTransparent(BOOL bTransparent)
{
    // The value is stored even without a widget; a button set up before Create is painted with it
    // later.
    m_bTransparent = bTransparent;
    if (QWidget* w = GetWidget()) w->update();
}

void CBCGPButton::SetFlatStyle(FlatStyle style)
{
    m_nFlatStyle = style;
    if (QWidget* w = GetWidget()) w->update();
}

IMPLEMENT_DYNAMIC(CBCGPComboBox, CBCGPControlWnd)
QWidget* CBCGPComboBox::CreateControl(QWidget* parent) { return new QComboBox(parent); }

int CBCGPComboBox::AddString(LPCTSTR lpszString)
{
    auto* box = qobject_cast<QComboBox*>(GetWidget());
    if (!box) return -1;
    // Items go at the end, so the fourth one returns index 3. Qt selects the first item added to
    // an empty box, after which GetCurSel gives 0 and not -1.
    box->addItem(Q(lpszString));
    return box->count() - 1;
}

int CBCGPComboBox::GetCount() const
{
    auto* box = qobject_cast<QComboBox*>(GetWidget());
    return box ? box->count() : 0;
}

int CBCGPComboBox::GetCurSel() const
{
    auto* box = qobject_cast<QComboBox*>(GetWidget());
    return box ? box->currentIndex() : -1;
}

int CBCGPComboBox::SetCurSel(int nSelect)
{
    auto* box = qobject_cast<QComboBox*>(GetWidget());
    // With three items, -1 to 2 are accepted. -1 clears the selection and also returns -1, the
    // same value as a failure.
    if (!box || nSelect < -1 || nSelect >= box->count()) return -1;
    box->setCurrentIndex(nSelect);
    return nSelect;
}

IMPLEMENT_DYNAMIC(CBCGPEdit, CBCGPControlWnd)
QWidget* CBCGPEdit::CreateControl(QWidget* parent) { return new QLineEdit(parent); }

IMPLEMENT_DYNAMIC(CBCGPStatic, CBCGPControlWnd)
namespace {
// The kit's static draws over its parent's background; a window with an erase handler of its own
// that asks for the default handling gets its background filled first.
class KitStaticLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        CWnd* wnd = CWnd::FromWidget(this);
        // The window must own this very widget and have an erase handler before the message is
        // sent. The handler gets 0 for both parameters, so no device context comes with it. A
        // false answer leads to the fill; after a true one the background stays as the handler
        // left it.
        if (wnd && wnd->GetWidget() == this && wnd->HandlesMessage(WM_ERASEBKGND) &&
            !CWndEventBridge::Deliver(wnd, WM_ERASEBKGND, 0, 0)) {
            QPainter p(this);
            p.fillRect(rect(), palette().color(QPalette::Window));
        }
        QLabel::paintEvent(e);
    }
};
}  // namespace

QWidget* CBCGPStatic::CreateControl(QWidget* parent) { return new KitStaticLabel(parent); }

IMPLEMENT_DYNAMIC(CBCGPTreeCtrl, CBCGPControlWnd)
IMPLEMENT_DYNAMIC(CBCGPTreeCtrlEx, CBCGPTreeCtrl)

QWidget* CBCGPTreeCtrl::CreateControl(QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderHidden(true);
    return tree;
}

DWORD_PTR CBCGPTreeCtrl::InsertItem(LPCTSTR lpszItem, DWORD_PTR hParent)
{
    auto* tree = qobject_cast<QTreeWidget*>(GetWidget());
    if (!tree) return 0;
    // A handle is the item's own address, so hParent must be 0 or a handle from this method whose
    // item still exists.
    auto* parentItem = reinterpret_cast<QTreeWidgetItem*>(hParent);
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tree);
    item->setText(0, Q(lpszItem));
    return reinterpret_cast<DWORD_PTR>(item);
}

IMPLEMENT_DYNAMIC(CBCGPBreadcrumb, CBCGPControlWnd)
QWidget* CBCGPBreadcrumb::CreateControl(QWidget* parent) { return new QLineEdit(parent); }

IMPLEMENT_DYNAMIC(CBCGPShellList, CBCGPControlWnd)
QWidget* CBCGPShellList::CreateControl(QWidget* parent) { return new QListWidget(parent); }

IMPLEMENT_DYNAMIC(CBCGPShellTree, CBCGPControlWnd)
QWidget* CBCGPShellTree::CreateControl(QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderHidden(true);
    return tree;
}

IMPLEMENT_DYNAMIC(CBCGPPropList, CBCGPControlWnd)

QWidget* CBCGPPropList::CreateControl(QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    // Column 0 holds the name and column 1 the value, the order AddProperty writes them in.
    tree->setColumnCount(2);
    tree->setHeaderLabels({QString(), QString()});
    tree->setRootIsDecorated(false);
    tree->header()->setStretchLastSection(true);
    return tree;
}

void CBCGPPropList::SetBoolLabels(LPCTSTR lpszTrue, LPCTSTR lpszFalse)
{
    // A null argument keeps the label already set. Rows hold a copy of the text, so rows added
    // earlier keep their old label.
    if (lpszTrue) m_strTrue = lpszTrue;
    if (lpszFalse) m_strFalse = lpszFalse;
}

int CBCGPPropList::AddProperty(LPCTSTR lpszName, LPCTSTR lpszValue)
{
    auto* tree = qobject_cast<QTreeWidget*>(GetWidget());
    if (!tree) return -1;
    auto* item = new QTreeWidgetItem(tree);
    item->setText(0, Q(lpszName));
    item->setText(1, Q(lpszValue));
    // The new row is the last top-level one, so the first property gets index 0; without a widget
    // the result is -1.
    return tree->topLevelItemCount() - 1;
}

int CBCGPPropList::AddBoolProperty(LPCTSTR lpszName, BOOL bValue) { return AddProperty(lpszName, GetBoolLabel(bValue)); }
