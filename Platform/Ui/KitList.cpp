/*
 * Gives a list box and a report list their behaviour on top of Qt's item widgets. The list box's
 * calls become window messages, which its DefWindowProc carries out on a BGListWidget; a handler
 * in the window's map can thus step in. In the other direction, the widget offers input and
 * painting to the window first and falls back to Qt when the window does not take them. A counter
 * in the widget, raised while DefWindowProc runs, tells the program's changes from the user's. The
 * report list sends no messages and works on its QTreeWidget directly.
 */
#include "KitList.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "ColorRef.h"
#include "Paint.h"
#include "private/UiPrivate.h"

IMPLEMENT_DYNAMIC(CBCGPListBox, CWnd)
IMPLEMENT_DYNAMIC(CBCGPListCtrl, CWnd)

const UINT BCGM_REFLECT_SCROLLBAR = RegisterWindowMessage(u"BCGM_REFLECT_SCROLLBAR");

// These colours are read from the application's palette at the call, so a changed palette shows at
// the next paint that asks for them.
COLORREF BGKitColors::Window() { return ColorRefFromQColor(QApplication::palette().color(QPalette::Base)); }
COLORREF BGKitColors::WindowText() { return ColorRefFromQColor(QApplication::palette().color(QPalette::Text)); }
COLORREF BGKitColors::Highlight() { return ColorRefFromQColor(QApplication::palette().color(QPalette::Highlight)); }
COLORREF BGKitColors::HighlightText() { return ColorRefFromQColor(QApplication::palette().color(QPalette::HighlightedText)); }
// The palette has no role for grey text; the disabled group's text colour serves instead.
COLORREF BGKitColors::GrayText() { return ColorRefFromQColor(QApplication::palette().color(QPalette::Disabled, QPalette::Text)); }

// ---- the widget ---------------------------------------------------------------------------

// Input and painting of the list's viewport go to the window's map first, as the window system
// would deliver them to the list box.
// Rows of one height: the one the list was given, else the font's with some air.
// The kit's painting of a row: the style draws its background (selection, hover, focus), then the
// list box draws the row's content (OnDrawItemContent), so owner-drawn lists show what they draw.
class BGRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Height in pixels for all rows, set by LB_SETITEMHEIGHT; 0 means that the font decides.
    int m_height = 0;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // With a font 15 pixels high the rows get 21; a given height of 30 is used as it is.
        s.setHeight(m_height > 0 ? m_height : option.fontMetrics.height() + 6);
        return s;
    }
    // Defined after BGListWidget, because it needs that class's full type to reach the owner.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class BGListWidget : public QListWidget {
public:
    BGListWidget(QWidget* parent, CBCGPListBox* owner) : QListWidget(parent), m_owner(owner)
    {
        // The filter lets eventFilter see the scroll bar's events before the bar acts on them.
        verticalScrollBar()->installEventFilter(this);
        // The list is the delegate's parent for two reasons: setItemDelegate takes no ownership,
        // and paint finds the list box through parent().
        m_rows = new BGRowDelegate(this);
        setItemDelegate(m_rows);
        setFrameShape(QFrame::StyledPanel);
    }
    // Read it through Owner(), which answers null when the widget is not attached to this window.
    CBCGPListBox* m_owner;
    BGRowDelegate* m_rows;
    // Above 0 while the list carries out one of its own messages: a change made by the program is
    // not told to the parent, only the user's.
    int m_nOwnChange = 0;

    // The window, while it is attached to this widget.
    CBCGPListBox* Owner() const { return CWnd::FromWidget(const_cast<BGListWidget*>(this)) == m_owner ? m_owner : nullptr; }

protected:
    // Every event of the widget is handled with its window's resources current.
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        return QListWidget::event(e);
    }
    bool viewportEvent(QEvent* e) override
    {
        // Paint, mouse and wheel events reach a scroll area through its viewport and come here
        // instead of to event(), so the resources have to be made current here as well.
        UiCore::WindowResourceScope resources(this);
        return QListWidget::viewportEvent(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        const QRect r = e->rect();
        // QRect's right() and bottom() name the last pixel inside, while a CRect ends one past it:
        // a width of 100 from 0 has right() 99 and becomes 100. Qt paints the rows only if the
        // window's map did not.
        if (AfxPaintThroughMap(Owner(), viewport(), CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1))) return;
        QListWidget::paintEvent(e);
    }
    // Offers one mouse event to the window, in client coordinates. False means that Qt should go
    // on with it, which is also the answer when no handler exists for the message.
    bool Mouse(QMouseEvent* e, UINT msg)
    {
        CBCGPListBox* o = Owner();
        if (!o || !o->HandlesMessage(msg)) return false;
        WPARAM keys = 0;
        // On a release, buttons() no longer contains the released button, so WM_LBUTTONUP arrives
        // without MK_LBUTTON.
        if (e->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
        if (e->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
        if (e->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
        const QPoint p = e->position().toPoint();
        return CWndEventBridge::Deliver(o, msg, keys, MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // A handler that takes the press keeps Qt from seeing it, so the click then selects no row
        // by itself.
        if (e->button() == Qt::LeftButton && Mouse(e, WM_LBUTTONDOWN)) return;
        QListWidget::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The kit's handling of the release comes first; the map's handler sees its result.
        QListWidget::mouseReleaseEvent(e);
        // The answer is dropped, since Qt has already dealt with the release.
        if (e->button() == Qt::LeftButton) Mouse(e, WM_LBUTTONUP);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (Mouse(e, WM_MOUSEMOVE)) return;
        QListWidget::mouseMoveEvent(e);
    }
    void wheelEvent(QWheelEvent* e) override
    {
        CBCGPListBox* o = Owner();
        if (o && o->HandlesMessage(WM_MOUSEWHEEL)) {
            // The wheel message carries screen coordinates, unlike the other mouse messages here.
            // The delta is the signed high word of wParam: one notch down, -120, travels as
            // 0xFF88.
            const QPoint p = e->globalPosition().toPoint();
            const WPARAM w = MAKELONG(0, static_cast<WORD>(static_cast<short>(e->angleDelta().y())));
            if (CWndEventBridge::Deliver(o, WM_MOUSEWHEEL, w, MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())))) {
                // Accepting the event keeps it from going on to the parent widget.
                e->accept();
                return;
            }
        }
        QListWidget::wheelEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        CBCGPListBox* o = Owner();
        // Only lists with this style are asked. The answer -2 means that the list has dealt with
        // the key; any other answer, such as the base class's -1, leaves it to Qt. Keys without a
        // virtual key code go to Qt unasked.
        if (o && (o->GetStyle() & LBS_WANTKEYBOARDINPUT)) {
            const UINT vk = UiCore::VirtualKeyOf(e->key(), static_cast<int>(e->modifiers()));
            if (vk && o->VKeyToItem(vk, static_cast<UINT>(o->GetCurSel())) == -2) return;
        }
        QListWidget::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QListWidget::focusInEvent(e);
        if (CBCGPListBox* o = Owner()) o->SendMessage(WM_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QListWidget::focusOutEvent(e);
        if (CBCGPListBox* o = Owner()) o->SendMessage(WM_KILLFOCUS);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Scroll-bar actions are offered to the list first; a non-zero answer stops them.
        if (watched == verticalScrollBar() && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::Wheel)) {
            CBCGPListBox* o = Owner();
            // The id is 0 if its registration failed, and 0 must not be sent as this message.
            // Returning true stops the event before the scroll bar sees it.
            if (o && BCGM_REFLECT_SCROLLBAR && o->HandlesMessage(BCGM_REFLECT_SCROLLBAR) && o->SendMessage(BCGM_REFLECT_SCROLLBAR) != 0)
                return true;
        }
        return QListWidget::eventFilter(watched, e);
    }
};

namespace {
// Null when the window has no widget or one of another type; callers have to check.
BGListWidget* ListOf(const CWnd* wnd) { return dynamic_cast<BGListWidget*>(wnd->GetWidget()); }
}  // namespace

// Works in two layers: the style draws the row with its text and icon taken out, then
// OnDrawItemContent draws over it. Without an attached list box the standard delegate paints the
// whole row.
void BGRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* list = dynamic_cast<BGListWidget*>(parent());
    CBCGPListBox* owner = list ? list->Owner() : nullptr;
    if (!owner || !painter) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Cleared after initStyleOption has filled them in; otherwise the style would draw the text
    // under the list box's own.
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    // The CDC changes the painter's state, and the painter is shared with the rows that follow.
    // The inner block ends the CDC before restore() puts that state back.
    painter->save();
    {
        CDC dc(painter);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor((opt.state & QStyle::State_Selected) ? BGKitColors::HighlightText()
                                                             : BGKitColors::WindowText());
        const QRect& r = opt.rect;
        owner->OnDrawItemContent(&dc, CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1), index.row());
    }
    painter->restore();
}

namespace {
}  // namespace

// ---- CBCGPListBox -------------------------------------------------------------------------

CBCGPListBox::CBCGPListBox() = default;

QWidget* CBCGPListBox::CreateWidget(QWidget* parent, DWORD dwStyle)
{
    auto* list = new BGListWidget(parent, this);
    // With both styles set, extended selection wins. The mode matters later too: LB_GETCURSEL,
    // LB_GETSELCOUNT and LB_GETSELITEMS answer differently for single selection.
    if (dwStyle & LBS_EXTENDEDSEL) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    else if (dwStyle & LBS_MULTIPLESEL) list->setSelectionMode(QAbstractItemView::MultiSelection);
    else list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets Qt measure one row and use its size for all, which holds because the delegate gives
    // every row the same height.
    list->setUniformItemSizes(true);
    // Without tracking, Qt reports moves only while a button is down, and a WM_MOUSEMOVE handler
    // would miss plain hovering.
    list->setMouseTracking(true);
    // The user's change of the selection reaches the parent once the selection has moved: a mouse
    // press moves the current row first and the selection after it, so the current row's signal
    // would come while LB_GETCURSEL still answers the row chosen before.
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, list, [list] {
        // SetCurSel passes through DefWindowProc, where the counter is at least 1, so the parent
        // hears nothing. A click finds it at 0 and sends LBN_SELCHANGE if the list has LBS_NOTIFY.
        CBCGPListBox* o = list->Owner();
        if (o && list->m_nOwnChange == 0 && (o->GetStyle() & LBS_NOTIFY)) o->NotifyParent(LBN_SELCHANGE);
    });
    return list;
}

int CBCGPListBox::AddString(LPCTSTR text) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
int CBCGPListBox::InsertString(int index, LPCTSTR text)
{
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}
int CBCGPListBox::DeleteString(int index) { return static_cast<int>(SendMessage(LB_DELETESTRING, static_cast<WPARAM>(index))); }
void CBCGPListBox::ResetContent() { SendMessage(LB_RESETCONTENT); }
// SendMessage is not const, hence the cast in the const getters; the messages they send only read
// the list.
int CBCGPListBox::GetCount() const { return static_cast<int>(const_cast<CBCGPListBox*>(this)->SendMessage(LB_GETCOUNT)); }
int CBCGPListBox::GetCurSel() const { return static_cast<int>(const_cast<CBCGPListBox*>(this)->SendMessage(LB_GETCURSEL)); }
int CBCGPListBox::SetCurSel(int index) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
int CBCGPListBox::GetTopIndex() const { return static_cast<int>(const_cast<CBCGPListBox*>(this)->SendMessage(LB_GETTOPINDEX)); }
DWORD_PTR CBCGPListBox::GetItemData(int index) const
{
    return static_cast<DWORD_PTR>(const_cast<CBCGPListBox*>(this)->SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)));
}
int CBCGPListBox::SetItemData(int index, DWORD_PTR data)
{
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
}
int CBCGPListBox::GetItemRect(int index, LPRECT rect) const
{
    return static_cast<int>(const_cast<CBCGPListBox*>(this)->SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
}
int CBCGPListBox::SetItemHeight(int index, UINT cy)
{
    return static_cast<int>(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(index), static_cast<LPARAM>(cy)));
}

// Asks for the length first, then has the text copied into a buffer with one unit more for the
// terminator: "abc" needs 4. A bad index gives a negative length and so an empty string.
CString CBCGPListBox::GetText(int index) const
{
    const int len = static_cast<int>(const_cast<CBCGPListBox*>(this)->SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index)));
    if (len < 0) return CString();
    std::u16string buf(static_cast<size_t>(len) + 1, u'\0');
    const_cast<CBCGPListBox*>(this)->SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf.data()));
    return CString(buf.c_str());
}

// The answer packs the row into the low word and the outside flag into the high word. A point
// below the last of 5 rows gives row 4 with bOutside TRUE. A row number has only 16 bits here.
UINT CBCGPListBox::ItemFromPoint(CPoint pt, BOOL& bOutside) const
{
    const LRESULT r = const_cast<CBCGPListBox*>(this)->SendMessage(LB_ITEMFROMPOINT, 0, MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
    bOutside = HIWORD(r) ? TRUE : FALSE;
    return LOWORD(r);
}

void CBCGPListBox::SetFont(CFont* pFont, BOOL bRedraw) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->GetSafeHandle() : nullptr), bRedraw); }
CFont* CBCGPListBox::GetFont() const { return CFont::FromHandle(reinterpret_cast<HGDIOBJ>(const_cast<CBCGPListBox*>(this)->SendMessage(WM_GETFONT))); }

// Tries the font set by WM_SETFONT, then the widget's own, and the application's font when no
// widget exists.
LOGFONTW CBCGPListBox::GetCurrentLogFont() const
{
    if (CFont* f = GetFont()) {
        LOGFONTW lf{};
        if (f->GetLogFont(&lf)) return lf;
    }
    QWidget* w = GetWidget();
    return CFont::LogFontOf(w ? w->font() : QApplication::font());
}

// The base answer -1 leaves the key to the list's normal handling; an override returns -2 to
// swallow it.
int CBCGPListBox::VKeyToItem(UINT, UINT) { return -1; }

// Owner-drawn lists override this. The background is already painted, and the text colour is
// already set to suit the selection, so an override needs to draw only the content.
void CBCGPListBox::OnDrawItemContent(CDC* pDC, CRect rect, int nIndex)
{
    if (!pDC) return;
    CRect rc = rect;
    rc.left += 4;
    pDC->DrawText(GetText(nIndex), rc, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

// Carries out the list messages on the Qt widget. Without that widget, everything goes to the base
// class. Rows count from 0, and a bad index is mostly answered with LB_ERR.
LRESULT CBCGPListBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    BGListWidget* list = ListOf(this);
    if (!list) return CWnd::DefWindowProc(message, wParam, lParam);
    // A depth instead of a flag, because one message can lead to another on the same list; only
    // the outermost return brings it back to 0. The destructor covers all the return statements
    // below.
    struct OwnChange {
        int& depth;
        explicit OwnChange(int& d) : depth(d) { ++depth; }
        ~OwnChange() { --depth; }
    } ownChange(list->m_nOwnChange);
    // Taken before the change. With 5 rows, adding returns 5, the index of the new row, and
    // deleting returns 4, the number of rows left.
    const int count = list->count();
    // Read as signed, so that the -1 of SetCurSel(-1) survives its trip through the unsigned
    // wParam. In LB_GETSELITEMS it is the room in the caller's array, not a row.
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    // The item is made without a list; addItem or insertItem then takes ownership of it. A null
    // text gives an empty row.
    auto makeItem = [](LPARAM text) {
        return new QListWidgetItem(QString::fromUtf16(text ? reinterpret_cast<LPCTSTR>(text) : u""));
    };
    switch (message) {
    case WM_VKEYTOITEM:
        // The owner's key question, reflected to the list as the framework does with its children.
        return VKeyToItem(LOWORD(wParam), HIWORD(wParam));
    case LB_ADDSTRING:
        list->addItem(makeItem(lParam));
        return count;
    case LB_INSERTSTRING: {
        // An index below 0 or past the end appends.
        const int at = index < 0 || index > count ? count : index;
        list->insertItem(at, makeItem(lParam));
        return at;
    }
    case LB_DELETESTRING:
        if (index < 0 || index >= count) return LB_ERR;
        // takeItem hands the item back to the caller, so it has to be deleted here.
        delete list->takeItem(index);
        return count - 1;
    case LB_RESETCONTENT:
        list->clear();
        return 0;
    case LB_GETCOUNT:
        return count;
    case LB_SETCURSEL:
        // Any index outside the list removes the selection. A negative one is the regular way to
        // ask for that and returns 0; one past the end returns LB_ERR.
        if (index < 0 || index >= count) {
            list->clearSelection();
            list->setCurrentRow(-1);
            return index < 0 ? 0 : LB_ERR;
        }
        list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        return index;
    case LB_GETCURSEL: {
        // With multiple selection the current row is the answer. With single selection the
        // selected row counts, because the current row can already have moved while the selection
        // has not.
        if (list->selectionMode() != QAbstractItemView::SingleSelection) return list->currentRow();
        const auto sel = list->selectedItems();
        return sel.isEmpty() ? LB_ERR : list->row(sel.first());
    }
    case LB_GETSELCOUNT:
        if (list->selectionMode() == QAbstractItemView::SingleSelection) return LB_ERR;
        return list->selectedItems().size();
    case LB_GETSELITEMS: {
        if (list->selectionMode() == QAbstractItemView::SingleSelection) return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        // Stops when the array is full: with rows 1, 4 and 6 selected and room for 2, it writes 1
        // and 4 and returns 2.
        for (int i = 0; i < count && n < index; ++i) {
            if (list->item(i)->isSelected()) out[n++] = i;
        }
        return n;
    }
    case LB_SETSEL:
        // Here the row is in lParam and the new state in wParam, the other way round from the
        // neighbouring messages.
        if (static_cast<int>(lParam) < 0 || static_cast<int>(lParam) >= count) return LB_ERR;
        list->item(static_cast<int>(lParam))->setSelected(wParam != 0);
        return 0;
    case LB_GETSEL:
        return index >= 0 && index < count && list->item(index)->isSelected() ? 1 : 0;
    case LB_GETTEXTLEN:
        return index >= 0 && index < count ? list->item(index)->text().size() : LB_ERR;
    case LB_GETTEXT: {
        if (index < 0 || index >= count || !lParam) return LB_ERR;
        const QString t = list->item(index)->text();
        // The caller's buffer must hold the text and a terminator, one unit more than
        // LB_GETTEXTLEN reports.
        auto* out = reinterpret_cast<WCHAR*>(lParam);
        std::copy(t.utf16(), t.utf16() + t.size(), out);
        out[t.size()] = 0;
        return t.size();
    }
    case LB_GETITEMDATA:
        if (index < 0 || index >= count) return LB_ERR;
        // A row whose data was never set has an empty variant, which reads as 0.
        return static_cast<LRESULT>(list->item(index)->data(Qt::UserRole).toULongLong());
    case LB_SETITEMDATA:
        if (index < 0 || index >= count) return LB_ERR;
        list->item(index)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(lParam)));
        return 0;
    case LB_GETTOPINDEX: {
        if (count == 0) return 0;
        // Looks for the row just inside the viewport's top left corner; if none lies there, row 0
        // is the answer.
        const QModelIndex top = list->indexAt(QPoint(2, 2));
        return top.isValid() ? top.row() : 0;
    }
    case LB_GETITEMRECT: {
        if (index < 0 || index >= count || !lParam) return LB_ERR;
        // In viewport coordinates, which change as the list scrolls. The edges are made exclusive:
        // a row 22 pixels high at the top has bottom() 21 and is reported as 0 to 22.
        const QRect r = list->visualItemRect(list->item(index));
        *reinterpret_cast<RECT*>(lParam) = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        return 0;
    }
    case LB_SETITEMHEIGHT:
        // Applies to all rows, whatever index was sent. The new layout is needed because Qt keeps
        // the positions it worked out from the old height.
        list->m_rows->m_height = static_cast<int>(lParam);
        list->doItemsLayout();
        return 0;
    case LB_ITEMFROMPOINT: {
        // The casts to short bring back negative coordinates, such as those of a point left of or
        // above the list.
        const QPoint p(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        const QModelIndex at = list->indexAt(p);
        if (at.isValid()) return MAKELONG(at.row(), 0);
        // Outside the rows, the last row is named with the flag 1; an empty list gives row 0 with
        // the flag 1.
        return MAKELONG(count > 0 ? count - 1 : 0, 1);
    }
    case WM_SETFONT: {
        // The handle is kept for WM_GETFONT. A font that cannot be found from it puts the list
        // back to the application's font.
        m_hFont = reinterpret_cast<HFONT>(wParam);
        CFont* f = CFont::FromHandle(m_hFont);
        list->setFont(f ? f->GetQFont() : QApplication::font());
        if (lParam) list->viewport()->update();
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_hFont);
    // These are sent by the widget's focus events after Qt has handled them, so nothing is left to
    // do when no handler takes them.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---- CBCGPListCtrl ------------------------------------------------------------------------

QWidget* CBCGPListCtrl::CreateWidget(QWidget* parent, DWORD)
{
    auto* tree = new QTreeWidget(parent);
    // The tree serves as a flat table: no expand marks, and no columns until InsertColumn adds
    // them.
    tree->setRootIsDecorated(false);
    tree->setColumnCount(0);
    tree->setUniformRowHeights(true);
    return tree;
}

namespace {
QTreeWidget* TreeOf(const CWnd* wnd) { return dynamic_cast<QTreeWidget*>(wnd->GetWidget()); }
}  // namespace

// An index outside the columns appends. The headings are collected and set anew as a whole: C
// inserted at 1 into A, B gives A, C, B. A width of 0 or less leaves Qt's default.
int CBCGPListCtrl::InsertColumn(int nCol, LPCTSTR heading, int, int nWidth)
{
    QTreeWidget* t = TreeOf(this);
    if (!t) return -1;
    const int n = t->columnCount();
    const int at = nCol < 0 || nCol > n ? n : nCol;
    QStringList labels;
    for (int i = 0; i < n; ++i) labels << t->headerItem()->text(i);
    labels.insert(at, QString::fromUtf16(heading ? heading : u""));
    t->setColumnCount(n + 1);
    t->setHeaderLabels(labels);
    if (nWidth > 0) t->setColumnWidth(at, nWidth);
    return at;
}

// The text goes into column 0, and the tree takes ownership of the item. An index outside the rows
// appends; the returned index tells where the row went.
int CBCGPListCtrl::InsertItem(int nItem, LPCTSTR text)
{
    QTreeWidget* t = TreeOf(this);
    if (!t) return -1;
    const int n = t->topLevelItemCount();
    const int at = nItem < 0 || nItem > n ? n : nItem;
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromUtf16(text ? text : u""));
    t->insertTopLevelItem(at, item);
    return at;
}

BOOL CBCGPListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR text)
{
    QTreeWidget* t = TreeOf(this);
    // Column 0 is accepted even before a column exists, just as InsertItem writes its text there.
    if (!t || nItem < 0 || nItem >= t->topLevelItemCount() || nSubItem < 0 || nSubItem >= std::max(1, t->columnCount())) return FALSE;
    t->topLevelItem(nItem)->setText(nSubItem, QString::fromUtf16(text ? text : u""));
    return TRUE;
}

CString CBCGPListCtrl::GetItemText(int nItem, int nSubItem) const
{
    QTreeWidget* t = TreeOf(this);
    if (!t || nItem < 0 || nItem >= t->topLevelItemCount()) return CString();
    // Only the row is checked, since Qt gives an empty text for a column the item does not have.
    // The string is a named local so that the pointer from utf16() stays valid while the CString
    // is built.
    const QString s = t->topLevelItem(nItem)->text(nSubItem);
    return CString(reinterpret_cast<const char16_t*>(s.utf16()));
}

int CBCGPListCtrl::GetItemCount() const
{
    QTreeWidget* t = TreeOf(this);
    return t ? t->topLevelItemCount() : 0;
}

BOOL CBCGPListCtrl::DeleteAllItems()
{
    QTreeWidget* t = TreeOf(this);
    if (!t) return FALSE;
    // Removes the rows and keeps the columns with their headings.
    t->clear();
    return TRUE;
}
