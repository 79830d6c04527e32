/*
 * Draws a Gantt chart with its row grid, and a day, week or month planner, as Qt widgets behind
 * MFC-style window classes. The item storage owns the bars and reports changes to the chart, which
 * marks its cached row rectangles stale and rebuilds or shifts them before painting or hit
 * testing. The chart keeps the scroll position as a leftmost time and a vertical pixel offset, and
 * the grid reads that offset and the row heights from it so that both line up. Control and view
 * host the pair and route clicks and row edits. The planner owns its appointments, works out their
 * rectangles when needed and reports selection, double clicks and keys to its parent through
 * registered messages.
 */
#include "KitGantt.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "Archive.h"
#include "CDC.h"
#include "ColorRef.h"
#include "Font.h"
#include "LocaleFormat.h"
#include "Resources.h"
#include "private/UiPrivate.h"

namespace {
QString Q(const CString& s) { return QString::fromUtf16(s.GetString()); }
// CLR_DEFAULT means that no colour was chosen, so the caller's fallback takes its place.
QColor Colour(COLORREF c, QColor fallback) { return c == CLR_DEFAULT ? fallback : QColorFromColorRef(c); }
QString HourMinute(const COleDateTime& dt) { return QString::asprintf("%02d:%02d", dt.GetHour(), dt.GetMinute()); }
const QColor kGridLine(222, 226, 232), kHeaderBack(243, 245, 248), kText(40, 44, 52);

// A widget that leaves its painting and tooltips to a callback.
class PaintWidget : public QWidget {
public:
    // The paint callback is required, since paintEvent calls it untested. The tip callback may
    // stay empty, and tooltip events then take the normal QWidget path.
    PaintWidget(QWidget* parent, std::function<void(QPainter&)> paint, std::function<CString(CPoint)> tip = {})
        : QWidget(parent), m_paint(std::move(paint)), m_tip(std::move(tip))
    {
        setAutoFillBackground(false);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        m_paint(p);
    }
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        if (e->type() == QEvent::ToolTip && m_tip) {
            auto* he = static_cast<QHelpEvent*>(e);
            const CString text = m_tip(CPoint(he->pos().x(), he->pos().y()));
            // An empty text also takes down a tooltip still showing from another spot. The event
            // counts as handled either way.
            if (text.IsEmpty()) QToolTip::hideText();
            else QToolTip::showText(he->globalPos(), Q(text), this);
            return true;
        }
        return QWidget::event(e);
    }

private:
    std::function<void(QPainter&)> m_paint;
    std::function<CString(CPoint)> m_tip;
};
}  // namespace

// ---- items ------------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CBCGPGanttItem, CObject)

void CBCGPGanttItem::CopyFrom(const CBCGPGanttItem& src)
{
    // Copies the data alone and notifies nobody: a chart showing this item learns of the change
    // when its storage is told, for instance through NotifyUpdateSingleItem.
    m_strName = src.m_strName;
    m_dtStart = src.m_dtStart;
    m_dtFinish = src.m_dtFinish;
    m_clrPrimary = src.m_clrPrimary;
    m_dwData = src.m_dwData;
    m_dProgress = src.m_dProgress;
    m_nHierarchyLevel = src.m_nHierarchyLevel;
    m_bGroup = src.m_bGroup;
    m_bVisible = src.m_bVisible;
    m_bSelected = src.m_bSelected;
    m_bCollapsed = src.m_bCollapsed;
}

// Fields are read back in exactly the order they are written, so a new field must be added to both
// branches at the same place. The casts fix the stored width of colour, level and flags. m_dwData
// and m_bSelected are not stored and keep their present values on loading.
void CBCGPGanttItem::Serialize(CArchive& ar)
{
    CObject::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_strName << m_dtStart << m_dtFinish << static_cast<DWORD>(m_clrPrimary) << static_cast<DWORD>(m_nHierarchyLevel)
           << static_cast<int>(m_bGroup) << static_cast<int>(m_bVisible) << static_cast<int>(m_bCollapsed) << m_dProgress;
    } else {
        DWORD clr = 0, level = 0;
        int group = 0, visible = 0, collapsed = 0;
        ar >> m_strName >> m_dtStart >> m_dtFinish >> clr >> level >> group >> visible >> collapsed >> m_dProgress;
        m_clrPrimary = clr;
        m_nHierarchyLevel = level;
        m_bGroup = group;
        m_bVisible = visible;
        m_bCollapsed = collapsed;
    }
}

// ---- storage ----------------------------------------------------------------------------------

CBCGPGanttItemStorage::~CBCGPGanttItemStorage()
{
    // RemoveAll still notifies the owner, so m_pOwner must be alive or null at this point. The
    // chart meets this by deleting its own storage inside its destructor body, while it is still a
    // complete chart.
    RemoveAll();
    for (auto* c : m_arrConnections) delete c;
}

// Takes ownership of the item. Null and items already held are ignored, because a pointer listed
// twice would be deleted twice. The duplicate check scans the whole list, so the cost of an add
// grows with the number of items.
void CBCGPGanttItemStorage::AddItem(CBCGPGanttItem* pItem)
{
    if (!pItem || IndexOf(pItem) >= 0) return;
    DoAdd(pItem);
    NotifyUpdateSingleItem(BCGP_GANTT_ITEM_ADD, pItem);
}

// An index past the end appends, through DoInsert, while a negative one is refused. The caller
// gets no sign of a refusal and still owns the item then.
void CBCGPGanttItemStorage::InsertItem(int nIndex, CBCGPGanttItem* pItem)
{
    if (!pItem || nIndex < 0 || IndexOf(pItem) >= 0) return;
    DoInsert(nIndex, pItem);
    NotifyUpdateSingleItem(BCGP_GANTT_ITEM_ADD, pItem);
}

// Deletes the item as well as taking it out, so the caller's pointer is dead after TRUE. An item
// not held here is left alone and gives FALSE.
BOOL CBCGPGanttItemStorage::RemoveItem(CBCGPGanttItem* pItem)
{
    const int i = IndexOf(pItem);
    if (i < 0) return FALSE;
    RemoveRange(i, i);
    return TRUE;
}

// The pointers are gathered first because DoRemoveAll empties the list without freeing the items.
// They are deleted after the last notice, so whoever handles either notice can still look at them.
void CBCGPGanttItemStorage::RemoveAll()
{
    std::vector<CBCGPGanttItem*> items;
    POSITION pos = GetHeadPosition();
    while (pos) items.push_back(GetNext(pos));
    NotifyUpdateItems(BCGP_GANTT_ITEM_BEFORE_REMOVE);
    DoRemoveAll();
    NotifyUpdateItems(BCGP_GANTT_ITEM_AFTER_REMOVE);
    for (auto* item : items) delete item;
}

// A position holds a one-based index, which leaves null free to mean the end. With three items,
// position 3 returns the element at index 2 and turns into null. Positions are not tied to an
// item: after an insertion or removal further up, the same position names another one.
CBCGPGanttItem* CBCGPGanttItemStorage::GetNext(POSITION& pos) const
{
    const int n = FromPosition(pos);
    // A position outside the list ends the walk with null, so a loop on the position stops by
    // itself.
    if (n < 1 || n > GetCount()) {
        pos = nullptr;
        return nullptr;
    }
    pos = n < GetCount() ? ToPosition(n + 1) : nullptr;
    return m_arrItems[static_cast<size_t>(n - 1)];
}

CBCGPGanttItem* CBCGPGanttItemStorage::GetPrev(POSITION& pos) const
{
    const int n = FromPosition(pos);
    if (n < 1 || n > GetCount()) {
        pos = nullptr;
        return nullptr;
    }
    pos = n > 1 ? ToPosition(n - 1) : nullptr;
    return m_arrItems[static_cast<size_t>(n - 1)];
}

// Linear search. Null gives -1, which the callers rely on to treat null and unknown items alike.
int CBCGPGanttItemStorage::IndexOf(const CBCGPGanttItem* pItem) const
{
    if (!pItem) return -1;
    const auto it = std::find(m_arrItems.begin(), m_arrItems.end(), pItem);
    return it == m_arrItems.end() ? -1 : static_cast<int>(it - m_arrItems.begin());
}

// Removes and deletes the items from nFirst to nLast, both included, after cutting the range to
// the list: with 5 items, 3 to 9 becomes 3 to 4. A single item is announced by its pointer, a
// longer range by one pair of notices with a null item.
void CBCGPGanttItemStorage::RemoveRange(int nFirst, int nLast)
{
    nFirst = std::max(nFirst, 0);
    nLast = std::min(nLast, GetCount() - 1);
    if (nFirst > nLast) return;
    BOOL bConnections = FALSE;
    if (nFirst == nLast) {
        CBCGPGanttItem* item = GetItem(nFirst);
        NotifyUpdateSingleItem(BCGP_GANTT_ITEM_BEFORE_REMOVE, item);
        // Connections go before the item does, since they hold plain pointers to both of their
        // ends.
        bConnections = RemoveItemConnections(item);
        DoRemoveAt(nFirst);
        NotifyUpdateSingleItem(BCGP_GANTT_ITEM_AFTER_REMOVE, item);
        delete item;
    } else {
        std::vector<CBCGPGanttItem*> removed;
        NotifyUpdateItems(BCGP_GANTT_ITEM_BEFORE_REMOVE);
        // Going backwards keeps the indices still to be handled valid, as an erase shifts just the
        // items behind it.
        for (int i = nLast; i >= nFirst; --i) {
            CBCGPGanttItem* item = GetItem(i);
            bConnections |= RemoveItemConnections(item);
            DoRemoveAt(i);
            removed.push_back(item);
        }
        NotifyUpdateItems(BCGP_GANTT_ITEM_AFTER_REMOVE);
        for (auto* item : removed) delete item;
    }
    // One more notice if connections disappeared, sent after all the deleting is done.
    if (bConnections) UpdateAll(0);
}

// The storage owns the connection but keeps bare item pointers in it. Both ends should be items of
// this storage, because it is their removal here that drops the connection.
void CBCGPGanttItemStorage::AddConnection(CBCGPGanttItem* pSource, CBCGPGanttItem* pDest)
{
    if (!pSource || !pDest) return;
    m_arrConnections.push_back(new CBCGPGanttConnection{pSource, pDest});
    UpdateAll(0);
}

// Drops the connections that start or end at the item and tells whether there were any. It sends
// no notice itself; RemoveRange does that once for the whole range.
BOOL CBCGPGanttItemStorage::RemoveItemConnections(const CBCGPGanttItem* pItem)
{
    const size_t before = m_arrConnections.size();
    // The predicate frees the connection it accepts. That works because erase_if applies it once
    // to each element and does not look at accepted ones again.
    std::erase_if(m_arrConnections, [pItem](CBCGPGanttConnection* c) {
        if (c->pSourceItem != pItem && c->pDestItem != pItem) return false;
        delete c;
        return true;
    });
    return m_arrConnections.size() != before;
}

// The Do methods change the list without notices, and they do not free items. The public methods
// around them add both.
void CBCGPGanttItemStorage::DoAdd(CBCGPGanttItem* pItem) { m_arrItems.push_back(pItem); }

// The index must not be negative; InsertItem checks that beforehand.
void CBCGPGanttItemStorage::DoInsert(int nIndex, CBCGPGanttItem* pItem)
{
    if (nIndex >= GetCount()) m_arrItems.push_back(pItem);
    else m_arrItems.insert(m_arrItems.begin() + nIndex, pItem);
}

void CBCGPGanttItemStorage::DoSwap(int i, int j)
{
    if (i < 0 || j < 0 || i >= GetCount() || j >= GetCount()) return;
    std::swap(m_arrItems[static_cast<size_t>(i)], m_arrItems[static_cast<size_t>(j)]);
}

// Hands the item back to the caller: it leaves the list but is not deleted, and its connections
// stay, unlike in RemoveItem.
BOOL CBCGPGanttItemStorage::DoRemove(CBCGPGanttItem* pItem)
{
    const int i = IndexOf(pItem);
    if (i < 0) return FALSE;
    DoRemoveAt(i);
    return TRUE;
}

void CBCGPGanttItemStorage::DoRemoveAt(int nIndex)
{
    if (nIndex >= 0 && nIndex < GetCount()) m_arrItems.erase(m_arrItems.begin() + nIndex);
}

// Frees the connections, because their ends leave together with the list. The items themselves are
// left to the caller, so RemoveAll saves their pointers before calling this.
void CBCGPGanttItemStorage::DoRemoveAll()
{
    m_arrItems.clear();
    m_arrItems.shrink_to_fit();
    for (auto* c : m_arrConnections) delete c;
    m_arrConnections.clear();
}

// A chart as owner gets the action and the item so that it can mark its layout stale. Another kind
// of owner is just repainted if it has a window, and without an owner nothing happens.
void CBCGPGanttItemStorage::NotifyUpdateSingleItem(int nAction, CBCGPGanttItem* pItem)
{
    if (auto* chart = dynamic_cast<CBCGPGanttChart*>(m_pOwner)) chart->OnStorageChanged(nAction, pItem);
    else if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->Invalidate();
}

void CBCGPGanttItemStorage::NotifyUpdateItems(int nAction) { NotifyUpdateSingleItem(nAction, nullptr); }

// The null item stands for a change that is not limited to one item.
void CBCGPGanttItemStorage::UpdateAll(DWORD) { NotifyUpdateSingleItem(BCGP_GANTT_ITEM_CHANGE, nullptr); }

// ---- renderer ---------------------------------------------------------------------------------

namespace {
QPainter* PainterOf(CDC* pDC) { return pDC ? pDC->GetPainter() : nullptr; }
// Converts by width and height, because a CRect's right and bottom lie outside the rectangle while
// QRect's are its last pixel. CRect(10, 0, 20, 5) becomes a QRect whose right() is 19.
QRect QR(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
}  // namespace

// Draws fill, lighter half and border on top of one another in that order. The colours must be in
// the context already; SetupItemDrawContext puts them there.
void CBCGPGanttRenderer::DrawBar(CBCGPGanttDrawContext& ctx)
{
    QPainter* p = PainterOf(ctx.m_pDC);
    if (!p || ctx.m_rectBar.IsRectEmpty()) return;
    const QRect r = QR(ctx.m_rectBar);
    p->fillRect(r, QColorFromColorRef(ctx.m_clrFill));
    // A lighter top half: the bar reads as raised.
    p->fillRect(QRect(r.left(), r.top(), r.width(), r.height() / 2), QColorFromColorRef(ctx.m_clrFill2));
    p->setPen(QColorFromColorRef(ctx.m_clrBorder));
    p->setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers one pixel more than the given width and height. A bar
    // 10 wide at x 0 is therefore passed as 9 wide, and its border lands on columns 0 and 9.
    p->drawRect(r.adjusted(0, 0, -1, -1));
}

void CBCGPGanttRenderer::DrawShadow(CBCGPGanttDrawContext& ctx)
{
    QPainter* p = PainterOf(ctx.m_pDC);
    if (!p || ctx.m_rectBar.IsRectEmpty()) return;
    // Two pixels below and to the right of the bar, solid: blending would cost every bar.
    static const QColor shadow(176, 182, 192);
    const QRect r = QR(ctx.m_rectBar);
    // The strip below starts 2 pixels in and ends 2 pixels beyond the bar. The strip at the right
    // stops at the bar's last row, so the two meet without overlapping.
    p->fillRect(QRect(r.left() + 2, r.bottom() + 1, r.width(), 2), shadow);
    p->fillRect(QRect(r.right() + 1, r.top() + 2, 2, r.height() - 2), shadow);
}

// Meant to be drawn after the bar: the fill is translucent, with alpha 70 of 255, and lets the
// bar's own colour show through.
void CBCGPGanttRenderer::DrawSelection(CBCGPGanttDrawContext& ctx, COLORREF clrFill, COLORREF clrBorder)
{
    QPainter* p = PainterOf(ctx.m_pDC);
    if (!p || ctx.m_rectBar.IsRectEmpty()) return;
    // The frame reaches outside the bar. A bar on columns 10 to 29 gives a rectangle from 8 to 30,
    // and the two-pixel pen runs around that.
    const QRect r = QR(ctx.m_rectBar).adjusted(-2, -2, 1, 1);
    QColor fill = QColorFromColorRef(clrFill);
    fill.setAlpha(70);
    p->fillRect(r, fill);
    QPen pen(QColorFromColorRef(clrBorder));
    pen.setWidth(2);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawRect(r);
}

// ---- chart ------------------------------------------------------------------------------------

// The chart's window: the rows with a scroll bar at the right and one at the bottom. Scroll bar
// moves reach the chart as WM_HSCROLL and WM_VSCROLL.
class BCGPGanttChartWidget : public QWidget {
public:
    BCGPGanttChartWidget(QWidget* parent, CBCGPGanttChart* chart) : QWidget(parent), m_chart(chart)
    {
        setAutoFillBackground(false);
        // Tells Qt not to clear the window before painting, which avoids flicker. In return each
        // paint has to cover the whole window, as CBCGPGanttChart::Paint does with its white fill.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
        m_h = new QScrollBar(Qt::Horizontal, this);
        m_v = new QScrollBar(Qt::Vertical, this);
        QObject::connect(m_h, &QScrollBar::valueChanged, this, [this](int v) { Moved(WM_HSCROLL, v); });
        QObject::connect(m_v, &QScrollBar::valueChanged, this, [this](int v) { Moved(WM_VSCROLL, v); });
        Place();
    }
    int Extent() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }
    // Sets a bar from the chart's state without reporting it back as a user's move. Without the
    // counter, valueChanged would send a scroll message, whose handler updates the bars again.
    void Set(QScrollBar* bar, int max, int page, int value)
    {
        ++m_programmatic;
        // The range comes before the value, because a scroll bar limits its value to the range in
        // force. A range change can alter the value by itself, which is why it is inside the
        // guarded part too.
        bar->setRange(0, std::max(0, max));
        bar->setPageStep(std::max(1, page));
        // The 20 pixels match the line step that OnHScroll uses, and the row height matches the
        // one in OnVScroll.
        bar->setSingleStep(std::max(1, bar == m_h ? 20 : m_chart->GetRowHeight()));
        bar->setValue(value);
        --m_programmatic;
    }
    QScrollBar* m_h;
    QScrollBar* m_v;

protected:
    void Moved(UINT msg, int v)
    {
        // The message has room for the low 16 bits of the value, so 70000 arrives as 4464. The
        // handlers therefore use the message as a signal and read the position from the bar.
        if (!m_programmatic && m_chart->GetSafeHwnd())
            m_chart->SendMessage(msg, static_cast<WPARAM>(MAKELONG(SB_THUMBTRACK, static_cast<WORD>(v & 0xFFFF))), 0);
    }
    void Place()
    {
        // Each bar stops short of the other, which leaves a square corner at the bottom right that
        // belongs to neither and shows the chart's white fill.
        const int e = Extent();
        m_v->setGeometry(width() - e, 0, e, std::max(0, height() - e));
        m_h->setGeometry(0, height() - e, std::max(0, width() - e), e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // The bars are placed first and their ranges updated last, since the ranges depend on the
        // new visible area.
        Place();
        m_chart->InvalidateChart();
        m_chart->UpdateScrollBars(FALSE);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_chart->Paint(&p);
    }
    void wheelEvent(QWheelEvent* e) override
    {
        const QPoint d = e->angleDelta();
        m_chart->Wheel(d.x(), d.y(), (e->modifiers() & Qt::ShiftModifier) ? TRUE : FALSE);
        // Accepting the event keeps a scrollable parent from moving as well.
        e->accept();
    }
    // With mouse tracking on, this also runs while no button is held. MouseMoved ignores such
    // calls because no drag mode is set.
    void mouseMoveEvent(QMouseEvent* e) override { m_chart->MouseMoved(CPoint(e->position().toPoint().x(), e->position().toPoint().y())); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        m_chart->MouseReleased(CPoint(e->position().toPoint().x(), e->position().toPoint().y()));
    }
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        if (e->type() == QEvent::ToolTip) {
            auto* he = static_cast<QHelpEvent*>(e);
            const CString text = m_chart->GetToolTipTextAt(CPoint(he->pos().x(), he->pos().y()));
            if (text.IsEmpty()) QToolTip::hideText();
            else QToolTip::showText(he->globalPos(), Q(text), this);
            return true;
        }
        return QWidget::event(e);
    }

private:
    CBCGPGanttChart* m_chart;
    // A depth count instead of a flag, so that a nested Set does not lift the guard of the outer
    // one.
    int m_programmatic = 0;
};

IMPLEMENT_DYNAMIC(CBCGPGanttChart, CWnd)

BEGIN_MESSAGE_MAP(CBCGPGanttChart, CWnd)
    ON_WM_HSCROLL()
    ON_WM_VSCROLL()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

const UINT BCGM_GRID_SEL_CHANGED = RegisterWindowMessage(u"BCGM_GRID_SEL_CHANGED");
// RegisterWindowMessage gives the same number for the same string throughout a session, so sender
// and receiver just need to agree on the text.
const UINT BCGM_GANTT_CONTROL_CREATE_GRID = RegisterWindowMessage(u"BCGM_GANTT_CONTROL_CREATE_GRID");
const UINT BCGM_GANTT_CONTROL_CREATE_CHART = RegisterWindowMessage(u"BCGM_GANTT_CONTROL_CREATE_CHART");

// Starts at 30 seconds per pixel, which makes an hour 120 pixels and a day 2880 pixels wide. The
// left edge is the current hour, and the scroll range starts empty there until it is set or
// widened.
CBCGPGanttChart::CBCGPGanttChart() : m_timeDelta(0, 0, 0, 30)
{
    const COleDateTime now = COleDateTime::GetCurrentTime();
    m_dtLeftmost.SetDateTime(now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), 0, 0);
    m_dtScrollStart = m_dtScrollFinish = m_dtLeftmost;
    m_headerLarge.dtCellTimeDelta = COleDateTimeSpan(1, 0, 0, 0);
    m_headerLarge.sDateFormat = u"Short";
    m_headerSmall.dtCellTimeDelta = COleDateTimeSpan(0, 1, 0, 0);
    m_headerSmall.nTimeFormat = 3;
    m_dtGridLinesLargeSpan = COleDateTimeSpan(1, 0, 0, 0);
    m_dtGridLinesSmallSpan = COleDateTimeSpan(0, 1, 0, 0);
}

CBCGPGanttChart::~CBCGPGanttChart()
{
    // The window goes while this is still a complete chart, so its destroy handler and widget can
    // use the members. The storage follows if the chart owns it, and its last notices still reach
    // this object; as members outlive the destructor body, m_pUpdateInfo is still usable.
    if (m_hWnd) DestroyWindow();
    m_arrRowLayout.clear();
    if (m_bOwnStorage) delete m_pStorage;
    delete m_pRenderer;
}

BOOL CBCGPGanttChart::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID)) return FALSE;
    GetStorage();
    UpdateHeaders();
    // Spares the first PaintTo from working out the headers again.
    m_bHeadersValid = TRUE;
    UpdateScrollBars(FALSE);
    return TRUE;
}

void CBCGPGanttChart::OnDestroy()
{
    // The cached rows hold item pointers, so they are dropped along with the window.
    m_arrRowLayout.clear();
    CWnd::OnDestroy();
}

QWidget* CBCGPGanttChart::CreateWidget(QWidget* parent, DWORD) { return new BCGPGanttChartWidget(parent, this); }

// The given storage stays the caller's and must outlive its use here. One the chart made itself is
// deleted, unless it is the same object that is being passed. After null, the next GetStorage
// makes a fresh default.
void CBCGPGanttChart::SetStorage(CBCGPGanttItemStorage* pStorage)
{
    if (m_bOwnStorage && m_pStorage != pStorage) delete m_pStorage;
    m_pStorage = pStorage;
    m_bOwnStorage = FALSE;
    // The rows point at items of the previous storage, so they are cleared at once instead of at
    // the next layout.
    m_arrRowLayout.clear();
    InvalidateChart();
}

// Makes the storage on first use and marks it as owned. The const_cast is needed because
// QueryItemStorage, which supplies the object, is not const.
CBCGPGanttItemStorage* CBCGPGanttChart::GetStorage() const
{
    if (!m_pStorage) {
        m_pStorage = const_cast<CBCGPGanttChart*>(this)->QueryItemStorage();
        m_bOwnStorage = TRUE;
    }
    return m_pStorage;
}

// Made on first use as well. The chart owns its renderer without condition and deletes it in the
// destructor.
CBCGPGanttRenderer* CBCGPGanttChart::GetRenderer() const
{
    if (!m_pRenderer) m_pRenderer = const_cast<CBCGPGanttChart*>(this)->QueryRenderer();
    return m_pRenderer;
}

CBCGPGanttItemStorage* CBCGPGanttChart::QueryItemStorage() { return new CBCGPGanttItemStorage(this); }
CBCGPGanttRenderer* CBCGPGanttChart::QueryRenderer() { return new CBCGPGanttRenderer; }

// Sets the zoom. The leftmost time stays put, so the content grows or shrinks from the left edge.
// With one minute per pixel a day is 1440 pixels wide. A refused value leaves the old zoom in
// force.
BOOL CBCGPGanttChart::SetTimeDelta(const COleDateTimeSpan& delta, BOOL bRedraw)
{
    // Time per pixel: the layout divides by it.
    if (delta.GetStatus() != COleDateTimeSpan::valid || !std::isfinite(delta.m_span) || delta.m_span <= 0.0) return FALSE;
    m_timeDelta = delta;
    m_pUpdateInfo->bLayoutChanged = TRUE;
    // Without a window the headers can wait, as Create works them out.
    if (m_hWnd) {
        UpdateHeaders();
        UpdateScrollBars(FALSE);
        if (bRedraw) RedrawWindow();
    }
    return TRUE;
}

void CBCGPGanttChart::SetLeftmostDateTime(const COleDateTime& dt)
{
    if (dt.GetStatus() != COleDateTime::valid) return;
    m_dtLeftmost = dt;
    m_pUpdateInfo->bLayoutChanged = TRUE;
    // The scroll range need not contain the new time: UpdateScrollBars stretches it to the
    // leftmost time when it works out the bar.
    UpdateScrollBars(FALSE);
    if (m_hWnd) Invalidate();
}

void CBCGPGanttChart::SetHeaderHeights(int nUpper, int nLower)
{
    // A height of zero hides the header, since DrawHeader returns on an empty rectangle.
    m_headerLarge.nHeight = std::max(0, nUpper);
    m_headerSmall.nHeight = std::max(0, nLower);
    m_pUpdateInfo->bLayoutChanged = TRUE;
    InvalidateChart();
}

void CBCGPGanttChart::SetRowHeight(int n)
{
    // At least 4 pixels, which also keeps the loop over empty rows in DoPaint moving forward.
    m_nRowHeight = n > 4 ? n : 4;
    m_pUpdateInfo->bLayoutChanged = TRUE;
    InvalidateChart();
}

// Keeps the pointer without taking ownership. Null brings back the application's font on the
// widget.
void CBCGPGanttChart::SetFont(CFont* pFont, BOOL bRedraw)
{
    m_pFont = pFont;
    if (QWidget* w = GetWidget()) w->setFont(pFont ? pFont->GetQFont() : QApplication::font());
    if (m_hWnd) {
        UpdateHeaders();
        if (bRedraw) Invalidate();
    }
}

// Both times are in days and the delta is days per pixel, so the quotient is pixels from the left
// edge. With 08:00 at the left and 30 seconds per pixel, 09:00 gives 120. Far-off times are cut to
// a million pixels either way before rounding, so they cannot overflow the int.
int CBCGPGanttChart::TimeToClient(const COleDateTime& dt) const
{
    const double px = (static_cast<double>(dt.m_dt) - static_cast<double>(m_dtLeftmost.m_dt)) / m_timeDelta.m_span;
    return static_cast<int>(std::lround(std::clamp(px, -1.0e6, 1.0e6)));
}

// The inverse of TimeToClient, but without its limit.
COleDateTime CBCGPGanttChart::ClientToTime(int x) const { return COleDateTime(m_dtLeftmost.m_dt + x * m_timeDelta.m_span); }

// The client area below the headers and inside the scroll bars, in client coordinates. The bottom
// is held at the header's lower edge, so a tiny window gives an empty area and not a negative
// height.
CRect CBCGPGanttChart::GetVisibleChartArea() const
{
    CRect rc;
    GetClientRect(&rc);
    const auto* w = static_cast<const BCGPGanttChartWidget*>(GetWidget());
    const int e = w ? w->Extent() : 0;
    return CRect(0, GetHeaderHeight(), std::max(0, rc.Width() - e), std::max(GetHeaderHeight(), rc.Height() - e));
}

BOOL CBCGPGanttChart::IsTimeVisible(const COleDateTime& dt) const
{
    const int x = TimeToClient(dt);
    const CRect area = GetVisibleChartArea();
    // The right edge counts as visible. DrawGridLines uses this as the condition for going on.
    return x >= area.left && x <= area.right;
}

// Hidden items have height zero and so take no room in the layout, the scroll range or the grid.
int CBCGPGanttChart::GetItemHeight(const CBCGPGanttItem* pItem) const { return pItem && pItem->IsVisible() ? m_nRowHeight : 0; }

// Three fifths of the row: a row of 20 gets a bar of 12. The minimum of 6 can exceed a very low
// row, so UpdateItemsLayout cuts the bar to the row.
int CBCGPGanttChart::GetItemBarHeight(const CBCGPGanttItem*) const { return std::max(6, m_nRowHeight * 3 / 5); }

// Which item changed makes no difference, because one change can move all rows below it. The
// layout is just marked stale, and a long series of changes costs one rebuild at the next paint or
// hit test.
void CBCGPGanttChart::OnStorageChanged(int, CBCGPGanttItem*)
{
    m_pUpdateInfo->bLayoutChanged = TRUE;
    // The scroll bars follow at the next paint: a fill adds many items one by one.
    m_bScrollBarsDirty = TRUE;
    if (m_hWnd) Invalidate();
}

// Brings the cached rows up to date in one of two ways. A change of items, zoom or heights
// rebuilds them all, while mere scrolling moves the rectangles that exist. It must run before
// m_arrRowLayout is read; with nothing pending it costs nothing.
void CBCGPGanttChart::UpdateItemsLayout()
{
    if (m_pUpdateInfo->bLayoutChanged) {
        m_arrRowLayout.clear();
        // Rows start in client coordinates, already shifted by the scroll offset. With headers 40
        // high and an offset of 50 the first row starts at -10, partly under the header.
        int y = m_nFirstItemOffset = GetHeaderHeight() - m_nVertOffset;
        CBCGPGanttItemStorage* storage = GetStorage();
        for (POSITION pos = storage->GetHeadPosition(); pos;) {
            CBCGPGanttItem* item = storage->GetNext(pos);
            if (!item) continue;
            const int h = GetItemHeight(item);
            if (h > 0) {
                const int b = std::min(GetItemBarHeight(item), h);
                CRowLayout row{item, y, y + h, CRect()};
                // Centres the bar in its row: a bar of 12 in a row of 20 starts 4 pixels down.
                const int top = y + (h - b) / 2;
                row.rectBar = CRect(TimeToClient(item->GetStartTime()), top, TimeToClient(item->GetFinishTime()), top + b);
                // An item with no duration, or with its finish before its start, still gets one
                // pixel so that it can be seen and hit.
                if (row.rectBar.right <= row.rectBar.left) row.rectBar.right = row.rectBar.left + 1;
                m_arrRowLayout.push_back(row);
            }
            y += h;
        }
        m_pUpdateInfo->bLayoutChanged = m_pUpdateInfo->bAppearanceChanged = FALSE;
        // The fresh positions already contain any scrolling. Leaving the pending distances in
        // place would apply it a second time at the next call.
        m_pUpdateInfo->nScrollDx = m_pUpdateInfo->nScrollDy = 0;
    } else if (m_pUpdateInfo->nScrollDx || m_pUpdateInfo->nScrollDy) {
        // Positive distances mean scrolling right and down, so the content moves the other way.
        // Several scroll steps add up here until one call applies them together.
        const int dx = m_pUpdateInfo->nScrollDx, dy = m_pUpdateInfo->nScrollDy;
        for (auto it = m_arrRowLayout.rbegin(); it != m_arrRowLayout.rend(); ++it) {
            it->nRowTopY -= dy;
            it->nRowBottomY -= dy;
            if (!it->rectBar.IsRectNull()) it->rectBar.OffsetRect(-dx, -dy);
        }
        m_nFirstItemOffset -= dy;
        m_pUpdateInfo->nScrollDx = m_pUpdateInfo->nScrollDy = 0;
    }
}

// nRow is an index into the storage and not a count of visible rows. Hidden items have no cached
// row and give an empty rectangle.
CRect CBCGPGanttChart::GetItemRect(int nRow)
{
    const CBCGPGanttItem* item = GetStorage()->GetItem(nRow);
    if (!item) return CRect();
    UpdateItemsLayout();
    for (const auto& row : m_arrRowLayout)
        if (row.pItem == item) return row.rectBar;
    return CRect();
}

// Binary search for the first row that reaches below y. The bottom is exclusive: for a row from 40
// to 60, y 59 finds it and y 60 finds the next. If no row qualifies, the result is the number of
// rows, so callers test it against the size.
size_t CBCGPGanttChart::FirstVisibleRow(int y) const
{
    // Rows come in order of their top, so the bottoms rise too.
    const auto it = std::partition_point(m_arrRowLayout.begin(), m_arrRowLayout.end(),
                                         [y](const CRowLayout& r) { return r.nRowBottomY <= y; });
    return static_cast<size_t>(it - m_arrRowLayout.begin());
}

CBCGPGanttItem* CBCGPGanttChart::HitTest(CPoint pt)
{
    UpdateItemsLayout();
    // Rows scrolled under the header keep their rectangles, so a point outside the chart area has
    // to be turned away first.
    if (!GetVisibleChartArea().PtInRect(pt)) return nullptr;
    // Rows lie below one another, so the search can stop at the first one that starts beneath the
    // point. A point inside a row but beside its bar hits nothing.
    for (size_t i = FirstVisibleRow(pt.y); i < m_arrRowLayout.size() && m_arrRowLayout[i].nRowTopY <= pt.y; ++i)
        if (m_arrRowLayout[i].rectBar.PtInRect(pt)) return m_arrRowLayout[i].pItem;
    return nullptr;
}

// The name, then the time of day of start and finish on a second line. Dates are left out, and a
// null item gives an empty text.
CString CBCGPGanttChart::QueryToolTipText(const CBCGPGanttItem* pItem) const
{
    if (!pItem) return CString();
    CString s;
    s.Format(u"%s\n%02d:%02d - %02d:%02d", pItem->GetName().GetString(), pItem->GetStartTime().GetHour(),
             pItem->GetStartTime().GetMinute(), pItem->GetFinishTime().GetHour(), pItem->GetFinishTime().GetMinute());
    return s;
}

CString CBCGPGanttChart::GetToolTipTextAt(CPoint pt)
{
    // An empty text makes the widget hide its tooltip, so turning tooltips off also clears one
    // that is showing.
    if (!m_bShowTooltips || !m_ToolTip.IsActive()) return CString();
    return QueryToolTipText(HitTest(pt));
}

// ---- scrolling --------------------------------------------------------------------------------

void CBCGPGanttChart::SetScrollTimeRange(const COleDateTime& start, const COleDateTime& finish)
{
    if (start.GetStatus() != COleDateTime::valid || finish.GetStatus() != COleDateTime::valid) return;
    // The ends may be given in either order. The bar follows the next time UpdateScrollBars runs.
    m_dtScrollStart = std::min(start, finish);
    m_dtScrollFinish = std::max(start, finish);
}

// Stretches the scroll range to take in the item but does not shrink it. Invalid times are
// skipped, and the bar follows at the next UpdateScrollBars.
void CBCGPGanttChart::UpdateItemsTimeRange(const CBCGPGanttItem* pItem)
{
    if (!pItem) return;
    if (pItem->GetStartTime().GetStatus() == COleDateTime::valid && pItem->GetStartTime() < m_dtScrollStart)
        m_dtScrollStart = pItem->GetStartTime();
    if (pItem->GetFinishTime().GetStatus() == COleDateTime::valid && pItem->GetFinishTime() > m_dtScrollFinish)
        m_dtScrollFinish = pItem->GetFinishTime();
}

// Works out both bars from the time range, the zoom and the rows. It can also pull the vertical
// offset back, so it has to run before the layout when both are due.
void CBCGPGanttChart::UpdateScrollBars(BOOL bRedraw)
{
    auto* w = static_cast<BCGPGanttChartWidget*>(GetWidget());
    if (!w) return;
    const CRect area = GetVisibleChartArea();
    // The leftmost time is always inside the range it scrolls.
    const double start = std::min(m_dtScrollStart.m_dt, m_dtLeftmost.m_dt);
    const double finish = std::max(m_dtScrollFinish.m_dt, m_dtLeftmost.m_dt);
    // Capped at two billion pixels so that a long range at a fine zoom still fits an int.
    const int total = static_cast<int>(std::min(std::lround((finish - start) / m_timeDelta.m_span), 2000000000L));
    const int pos = static_cast<int>(std::lround((m_dtLeftmost.m_dt - start) / m_timeDelta.m_span));
    // The end is the range less one window width: 3000 pixels in a window of 800 scroll to 2200.
    // If the chart already stands further right, that position becomes the end, so updating the
    // bar does not move the chart.
    w->Set(w->m_h, std::max(pos, total - area.Width()), area.Width(), pos);
    int height = 0;
    CBCGPGanttItemStorage* storage = GetStorage();
    for (POSITION p = storage->GetHeadPosition(); p;) height += GetItemHeight(storage->GetNext(p));
    // Kept for SetVerticalScroll, which limits its offset by this height.
    m_nContentHeight = height;
    const int maxV = std::max(0, height - area.Height());
    // Rows have gone, for example through a collapsed group, and the offset lies past the new end.
    // Going from 300 to 200 books -100, which moves the cached rows down by 100 unless a rebuild
    // replaces them anyway.
    if (m_nVertOffset > maxV) {
        m_pUpdateInfo->nScrollDy += maxV - m_nVertOffset;
        m_nVertOffset = maxV;
    }
    w->Set(w->m_v, maxV, area.Height(), m_nVertOffset);
    if (bRedraw) w->update();
}

// Takes the distance actually scrolled, after the caller has changed the leftmost time or the
// vertical offset. It books the distance for the layout, moves the bars to match and asks for a
// repaint.
void CBCGPGanttChart::ApplyScroll(int dx, int dy)
{
    if (!dx && !dy) return;
    m_pUpdateInfo->nScrollDx += dx;
    m_pUpdateInfo->nScrollDy += dy;
    UpdateScrollBars(FALSE);
    Invalidate();
    // The grid draws its rows with the chart's vertical offset, so it must repaint along with it.
    // Sideways scrolling does not concern it.
    if (dy)
        if (auto* control = dynamic_cast<CBCGPGanttControl*>(GetParent()))
            if (control->GetGrid() && control->GetGrid()->GetSafeHwnd()) control->GetGrid()->Invalidate();
}

void CBCGPGanttChart::SetVerticalScroll(int nOffset)
{
    const CRect area = GetVisibleChartArea();
    // Limited before the distance is taken, so a request beyond either end scrolls just the rest
    // of the way, or not at all. The limit uses the content height from the last UpdateScrollBars.
    nOffset = std::clamp(nOffset, 0, std::max(0, m_nContentHeight - area.Height()));
    const int dy = nOffset - m_nVertOffset;
    m_nVertOffset = nOffset;
    ApplyScroll(0, dy);
}

namespace {
// Turns a scroll code into a new position, which may lie outside the range; the callers limit it.
// Codes that do not ask for a move, such as the end of a scroll, return the position unchanged.
int NewScrollPos(UINT code, int pos, int line, int page, int max, int track)
{
    switch (code) {
    case SB_LINEUP: return pos - line;
    case SB_LINEDOWN: return pos + line;
    case SB_PAGEUP: return pos - page;
    case SB_PAGEDOWN: return pos + page;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return track;
    case SB_TOP: return 0;
    case SB_BOTTOM: return max;
    default: return pos;
    }
}
}  // namespace

void CBCGPGanttChart::OnHScroll(UINT nSBCode, UINT, CWnd*)
{
    auto* w = static_cast<BCGPGanttChartWidget*>(GetWidget());
    if (!w) return;
    // The same start as in UpdateScrollBars, so that pixel positions here and in the bar mean the
    // same times.
    const double start = std::min(m_dtScrollStart.m_dt, m_dtLeftmost.m_dt);
    const int current = static_cast<int>(std::lround((m_dtLeftmost.m_dt - start) / m_timeDelta.m_span));
    // The bar's own value: a 16-bit message position would not reach a long range.
    const int max = w->m_h->maximum();
    const int next = std::clamp(NewScrollPos(nSBCode, current, 20, w->m_h->pageStep(), max, w->m_h->value()), 0, max);
    if (next == current) return;
    // Fixes the range's start before the leftmost time moves. If the chart stood left of the set
    // range, the start came from the leftmost time itself and would otherwise travel along with
    // it, leaving no way to scroll back.
    m_dtScrollStart.m_dt = start;
    m_dtLeftmost.m_dt = start + next * m_timeDelta.m_span;
    ApplyScroll(next - current, 0);
}

void CBCGPGanttChart::OnVScroll(UINT nSBCode, UINT, CWnd*)
{
    auto* w = static_cast<BCGPGanttChartWidget*>(GetWidget());
    if (!w) return;
    const int next = std::clamp(NewScrollPos(nSBCode, m_nVertOffset, m_nRowHeight, w->m_v->pageStep(), w->m_v->maximum(), w->m_v->value()),
                                0, w->m_v->maximum());
    SetVerticalScroll(next);
}

void CBCGPGanttChart::Wheel(int dx, int dy, BOOL bShift)
{
    // A notch (120) scrolls three rows, or sideways a sixth of the width.
    if (bShift && !dx) std::swap(dx, dy);
    // A turn away from the user is positive and scrolls up. With rows of 20, one notch moves 60
    // pixels. Multiplying before dividing keeps the small steps of a touchpad: a delta of 15 still
    // gives 7 pixels.
    if (dy) SetVerticalScroll(m_nVertOffset - dy * 3 * m_nRowHeight / 120);
    if (dx) {
        auto* w = static_cast<BCGPGanttChartWidget*>(GetWidget());
        if (!w) return;
        const int step = std::max(1, GetVisibleChartArea().Width() / 6);
        w->m_h->setValue(w->m_h->value() - dx * step / 120);  // reaches OnHScroll
    }
}

// A group has no list of members: they are the items after it with a deeper level, up to the first
// at its own level or above. Collapsing hides them all but leaves the collapsed flags of inner
// groups alone, so a later expansion restores the earlier picture.
void CBCGPGanttChart::ExpandGroup(CBCGPGanttItem* pGroup, BOOL bExpand)
{
    CBCGPGanttItemStorage* storage = GetStorage();
    const int i0 = storage->IndexOf(pGroup);
    // IndexOf gives -1 for null too, so this test has to come before the group is used.
    if (i0 < 0 || !pGroup->IsGroupItem()) return;
    pGroup->SetCollapsed(!bExpand);
    const UINT level = pGroup->GetHierarchyLevel();
    UINT hiddenBelow = UINT_MAX;  // the level of a collapsed group inside, whose items stay hidden
    for (int i = i0 + 1; i < storage->GetCount(); ++i) {
        CBCGPGanttItem* item = storage->GetItem(i);
        if (item->GetHierarchyLevel() <= level) break;
        // Say levels 0, 1, 2, 1 follow one another, the second item is a collapsed group and the
        // first is being expanded. The second is shown and sets hiddenBelow to 1, the third has
        // level 2 and stays hidden, and the fourth has level 1, is shown and lifts the limit.
        if (!bExpand || item->GetHierarchyLevel() > hiddenBelow) {
            item->Show(FALSE);
            continue;
        }
        item->Show(TRUE);
        hiddenBelow = item->IsGroupItem() && item->IsCollapsed() ? item->GetHierarchyLevel() : UINT_MAX;
    }
    // One notice after all the items are set, instead of one per item.
    storage->UpdateAll(0);
}

// ---- input ------------------------------------------------------------------------------------

void CBCGPGanttChart::NotifyViewClick(UINT nFlags, CBCGPGanttItem* pItem, BOOL bDouble)
{
    // Goes up to the nearest view, past the control and any panes between. The item is null for a
    // click beside the bars. Without a view above, the click goes unreported.
    for (CWnd* wnd = GetParent(); wnd; wnd = wnd->GetParent()) {
        if (auto* view = dynamic_cast<CBCGPGanttView*>(wnd)) {
            if (bDouble) view->OnChartDoubleClickItem(nFlags, pItem);
            else view->OnChartClickItem(nFlags, pItem);
            return;
        }
    }
}

void CBCGPGanttChart::OnLButtonDblClk(UINT nFlags, CPoint point) { NotifyViewClick(nFlags, HitTest(point), TRUE); }

void CBCGPGanttChart::OnLButtonDown(UINT nFlags, CPoint point)
{
    CBCGPGanttItem* hit = HitTest(point);
    // A plain click leaves a single selection, so other selected rows are cleared first. HitTest
    // has just refreshed these rows. A click on empty space clears them all.
    for (auto& row : m_arrRowLayout)
        if (row.pItem && row.pItem != hit && row.pItem->IsSelected()) {
            row.pItem->Select(FALSE);
            InvalidateItem(row.pItem);
        }
    // The view hears of the click after the old selection is cleared and before the new item is
    // selected.
    NotifyViewClick(nFlags, hit, FALSE);
    if (!hit) return;
    hit->Select(TRUE);
    InvalidateItem(hit);
    if (m_bReadOnly || GetStorage()->IndexOf(hit) < 0) return;
    // Near the right edge the bar is resized, elsewhere moved.
    const CRect bar = GetItemRect(GetStorage()->IndexOf(hit));
    // The last 4 pixels of the bar resize it. With its right edge at 200, a press at 196 or beyond
    // resizes and one at 195 moves.
    m_nDragMode = point.x >= bar.right - 4 ? BCGP_GANTT_DRAG_RESIZE : BCGP_GANTT_DRAG_MOVE;
    m_ptDragStart = point;
    m_szDragOffset = CSize(0, 0);
}

// Records the horizontal distance and repaints. The items keep their times until the button is
// released; meanwhile DrawDraggedBars shows where they would go.
void CBCGPGanttChart::MouseMoved(CPoint pt)
{
    if (m_nDragMode != BCGP_GANTT_DRAG_MOVE && m_nDragMode != BCGP_GANTT_DRAG_RESIZE) return;
    m_szDragOffset = CSize(pt.x - m_ptDragStart.x, 0);
    Invalidate();
}

void CBCGPGanttChart::MouseReleased(CPoint pt)
{
    const int mode = m_nDragMode;
    // Cleared before the items change, so a repaint set off by the notices no longer draws a
    // dragged copy.
    m_nDragMode = BCGP_GANTT_DRAG_NONE;
    if (mode != BCGP_GANTT_DRAG_MOVE && mode != BCGP_GANTT_DRAG_RESIZE) return;
    // Pixels become days: 60 pixels at 30 seconds each shift by half an hour. A click without
    // movement gives zero and leaves the items untouched.
    const double shift = (pt.x - m_ptDragStart.x) * m_timeDelta.m_span;
    CBCGPGanttItemStorage* storage = GetStorage();
    for (int i = 0; shift != 0.0 && i < storage->GetCount(); ++i) {
        CBCGPGanttItem* item = storage->GetItem(i);
        if (!item->IsSelected()) continue;
        COleDateTime start = item->GetStartTime(), finish = item->GetFinishTime();
        // Moving shifts both ends and keeps the duration, resizing shifts the finish alone. The
        // finish is held at the start: shortening 08:00 to 10:00 by three hours leaves an empty
        // span at 08:00.
        if (mode == BCGP_GANTT_DRAG_MOVE) start.m_dt += shift;
        finish.m_dt = std::max(start.m_dt, finish.m_dt + shift);
        item->SetInterval(start, finish);
        storage->NotifyUpdateSingleItem(BCGP_GANTT_ITEM_CHANGE, item);
    }
    Invalidate();
}

// ---- painting ---------------------------------------------------------------------------------

void CBCGPGanttChart::InvalidateChart()
{
    // Marks the rows stale and leaves the work to the next paint or hit test, so calling it
    // repeatedly is cheap.
    m_pUpdateInfo->bLayoutChanged = TRUE;
    if (m_hWnd) Invalidate();
}

// Repaints the whole window, whichever item is given.
void CBCGPGanttChart::InvalidateItem(CBCGPGanttItem*)
{
    if (m_hWnd) Invalidate();
}

// The rows stay as they are, since header labels and lines do not move them.
void CBCGPGanttChart::InvalidateHeaders()
{
    m_pUpdateInfo->bAppearanceChanged = TRUE;
    if (m_hWnd) Invalidate();
}

void CBCGPGanttChart::UpdateHeaders()
{
    // The lower header: the first of hour, 4 hours, day whose label fits; the upper one day or month.
    const double px = m_timeDelta.m_span;
    if (px <= 0) return;
    const double perDay = 1.0 / px;
    // An hour must be at least 40 pixels wide to show its label. The default zoom has 2880 pixels
    // a day and passes the limit of 960. Below that the same 40 pixels are asked of a day.
    if (perDay >= 24 * 40) {
        // The assignment replaces the whole header, so its height is carried over by hand.
        m_headerSmall = {COleDateTimeSpan(0, 1, 0, 0), CString(), 3, m_headerSmall.nHeight, TRUE};
        m_headerLarge = {COleDateTimeSpan(1, 0, 0, 0), u"Short", 0, m_headerLarge.nHeight, TRUE};
    } else if (perDay >= 40) {
        m_headerSmall = {COleDateTimeSpan(1, 0, 0, 0), u"dd", 0, m_headerSmall.nHeight, TRUE};
        // Spans of 28 and 365 days are signs for whole calendar months and years, which
        // GetHeaderCellTimeRange recognises by their size.
        m_headerLarge = {COleDateTimeSpan(28, 0, 0, 0), u"MMMM yyyy", 0, m_headerLarge.nHeight, TRUE};
    } else {
        m_headerSmall = {COleDateTimeSpan(28, 0, 0, 0), u"MMM", 0, m_headerSmall.nHeight, TRUE};
        m_headerLarge = {COleDateTimeSpan(365, 0, 0, 0), u"yyyy", 0, m_headerLarge.nHeight, TRUE};
    }
    // The grid lines take the header's spans, so they fall on the same cell borders.
    m_dtGridLinesSmallSpan = m_headerSmall.dtCellTimeDelta;
    m_dtGridLinesLargeSpan = m_headerLarge.dtCellTimeDelta;
    InvalidateHeaders();
}

// Finds the cell that contains dt; its end is the start of the next, so callers walk on by feeding
// the end back in. Spans under a week are even steps, those under 28 days count as weeks, those
// under 365 as calendar months and longer ones as years.
void CBCGPGanttChart::GetHeaderCellTimeRange(const BCGP_GANTT_CHART_HEADER& header, const COleDateTime& dt,
                                             COleDateTime& start, COleDateTime& end) const
{
    const double d = header.dtCellTimeDelta.m_span, t = dt.m_dt;
    // For an unusable span or time the cell stays empty, which the drawing loops take as the sign
    // to stop.
    start = end = dt;
    if (!(d > 0) || dt.GetStatus() != COleDateTime::valid) return;
    constexpr double kEps = 1e-6;
    // The small addition covers rounding. An end fed back in may come out a trace below the
    // border, and without it the same cell would be found again and the walk would stop.
    if (d < 7.0 - kEps) {
        // Whole multiples of the span from the start of the date scale (days start at midnight).
        start.m_dt = std::floor(t / d + kEps) * d;
        end.m_dt = start.m_dt + d;
    } else if (d < 28.0 - kEps) {
        // Weeks from Monday (day 0 of the scale is a Saturday).
        const double day = std::floor(t + kEps);
        // Day 2 of the scale is a Monday. Day 45 lies 43 days after it, one over full weeks, so
        // its week starts on day 44. Adding 7 and taking the remainder again keeps this right for
        // days before the scale's start, where fmod is negative.
        start.m_dt = day - std::fmod(std::fmod(day - 2.0, 7.0) + 7.0, 7.0);
        end.m_dt = start.m_dt + 7.0;
    } else if (d < 365.0 - kEps) {
        const COleDateTime s(dt.GetYear(), dt.GetMonth(), 1, 0, 0, 0);
        start = s;
        // December runs into January of the next year, as there is no month 13.
        end = dt.GetMonth() == 12 ? COleDateTime(dt.GetYear() + 1, 1, 1, 0, 0, 0) : COleDateTime(dt.GetYear(), dt.GetMonth() + 1, 1, 0, 0, 0);
    } else {
        start = COleDateTime(dt.GetYear(), 1, 1, 0, 0, 0);
        end = COleDateTime(dt.GetYear() + 1, 1, 1, 0, 0, 0);
    }
}

// Joins a date part and a time part with nothing between them; either may be absent. The date
// format is the word Long or Short, in any case, or a picture such as "MMMM yyyy". A time format
// outside 1 to 3 adds no time.
CString CBCGPGanttChart::FormatHeaderLabel(const COleDateTime& dt, const CString& dateFormat, int nTimeFormat)
{
    SYSTEMTIME st{};
    if (dt.GetStatus() != COleDateTime::valid || !dt.GetAsSystemTime(st)) st = SYSTEMTIME{};
    char16_t buf[256];
    CString label;
    if (!dateFormat.IsEmpty()) {
        int n = 0;
        if (dateFormat.CompareNoCase(u"Long") == 0) n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &st, nullptr, buf, 256);
        else if (dateFormat.CompareNoCase(u"Short") == 0) n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 256);
        else n = GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, dateFormat, buf, 256);
        // A failed call returns 0, and the buffer is then left out because it may hold nothing
        // usable.
        if (n > 0) label += buf;
    }
    int n = 0;
    switch (nTimeFormat) {
    case 1: n = GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOMINUTESORSECONDS, &st, nullptr, buf, 256); break;
    case 2: n = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, u"mm", buf, 256); break;
    case 3: n = GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, buf, 256); break;
    default: break;
    }
    if (n > 0) label += buf;
    return label;
}

// Fills what the renderer needs for one bar. The clip rectangle is the area DoPaint stored, so
// that has to be set beforehand. The cache holds the shades of one colour, and bars of alternating
// colours work them out anew each time.
void CBCGPGanttChart::SetupItemDrawContext(CBCGPGanttDrawContext& ctx, CDC* pDC, const CRowLayout& row) const
{
    ctx.m_pDC = pDC;
    ctx.m_pItem = row.pItem;
    ctx.m_rectBar = row.rectBar;
    ctx.m_rectClip = m_rectPaintArea;
    const COLORREF fill = row.pItem && row.pItem->GetPrimaryColor() != CLR_DEFAULT ? row.pItem->GetPrimaryColor() : m_colors.clrBarFill;
    // Most bars share a colour: its lighter and darker shades are worked out once.
    if (fill != m_shades.fill || !m_shades.valid) {
        const QColor c = QColorFromColorRef(fill);
        m_shades = {TRUE, fill, ColorRefFromQColor(c.lighter(112)), ColorRefFromQColor(c.darker(135))};
    }
    ctx.m_clrFill = fill;
    ctx.m_clrFill2 = m_shades.light;
    ctx.m_clrBorder = m_shades.dark;
    ctx.m_clrText = RGB(255, 255, 255);
}

void CBCGPGanttChart::DrawChartBackground(CDC* pDC, const CRect& rect)
{
    BCGP_GANTT_CHART_COLORS colors;
    GetActualColors(colors);
    pDC->FillSolidRect(rect, colors.clrBackground);
}

void CBCGPGanttChart::DrawItemBackground(CDC* pDC, const CRect& rect, const CBCGPGanttItem* pItem)
{
    BCGP_GANTT_CHART_COLORS colors;
    GetActualColors(colors);
    // A null item, used for the empty rows under the last one, gets the plain row colour. The last
    // pixel row of the band becomes the line between rows.
    pDC->FillSolidRect(rect, pItem && pItem->IsGroupItem() ? colors.clrHeaderBack : colors.clrRowBackground);
    pDC->FillSolidRect(CRect(rect.left, rect.bottom - 1, rect.right, rect.bottom), colors.clrGridLine1);
}

void CBCGPGanttChart::DrawHeader(CDC* pDC, const BCGP_GANTT_CHART_HEADER& header, const CRect& rect)
{
    QPainter* p = PainterOf(pDC);
    if (!p || rect.IsRectEmpty() || !header.bVisible) return;
    BCGP_GANTT_CHART_COLORS colors;
    GetActualColors(colors);
    p->save();
    // The first cell usually starts left of the window, so the drawing is clipped to the header.
    p->setClipRect(QR(rect));
    p->fillRect(QR(rect), QColorFromColorRef(colors.clrHeaderBack));
    p->setPen(QColorFromColorRef(colors.clrHeaderLine));
    p->drawLine(rect.left, rect.bottom - 1, rect.right, rect.bottom - 1);
    // Starts with the time at the left edge; the cell around it may begin earlier. The count is a
    // stop in case the walk should run on far too long.
    COleDateTime t = ClientToTime(rect.left);
    for (int guard = 0; guard < 4096; ++guard) {
        COleDateTime s, e;
        GetHeaderCellTimeRange(header, t, s, e);
        if (e <= s) break;
        const int x0 = TimeToClient(s), x1 = TimeToClient(e);
        if (x0 > rect.right) break;
        p->setPen(QColorFromColorRef(colors.clrHeaderLine));
        // The divider lies one pixel before the next cell, the same column in which DrawGridLines
        // draws its line.
        p->drawLine(x1 - 1, rect.top + 2, x1 - 1, rect.bottom - 1);
        p->setPen(QColorFromColorRef(colors.clrHeaderText));
        // A cell cut off at the left shows its label from the left edge.
        const int left = std::max(x0, rect.left);
        p->drawText(QRect(left + 3, rect.top, std::max(0, x1 - left - 5), rect.Height()), Qt::AlignLeft | Qt::AlignVCenter,
                    Q(FormatHeaderLabel(s, header.sDateFormat, header.nTimeFormat)));
        t = e;
    }
    p->restore();
}

// Draws nothing if the lines would be 3 pixels apart or closer. An hour is 120 pixels at 30
// seconds per pixel, but just one pixel at an hour per pixel. The test is written as a negation so
// that a quotient that is not a number fails it too.
void CBCGPGanttChart::DrawGridLines(CDC* pDC, const CRect& area, const COleDateTimeSpan& spacing, COLORREF clr, BOOL bDotted)
{
    QPainter* p = PainterOf(pDC);
    if (!p || spacing.GetStatus() != COleDateTimeSpan::valid || !(spacing.m_span / m_timeDelta.m_span > 3)) return;
    QPen pen(QColorFromColorRef(clr));
    pen.setWidth(1);
    pen.setStyle(bDotted ? Qt::DotLine : Qt::SolidLine);
    p->save();
    p->setPen(pen);
    BCGP_GANTT_CHART_HEADER cells;
    // A temporary header lets the lines use the header's cell arithmetic, so month and year lines
    // fall on real calendar borders.
    cells.dtCellTimeDelta = spacing;
    COleDateTime t = m_dtLeftmost;
    for (int guard = 0; guard < 8192 && IsTimeVisible(t); ++guard) {
        COleDateTime s, e;
        GetHeaderCellTimeRange(cells, t, s, e);
        if (e <= s) break;
        const int x = TimeToClient(s) - 1;
        // The first cell starts at or before the left edge, so its line would fall outside.
        if (x >= area.left) p->drawLine(x, area.top, x, area.bottom);
        t = e;
    }
    p->restore();
}

// Draws faint copies of the selected bars at the position the mouse has reached, while the bars
// themselves stay where they are. It works on copies of the rows, so an abandoned drag leaves
// nothing to undo.
void CBCGPGanttChart::DrawDraggedBars(CDC* pDC, const CRect& area)
{
    if (m_nDragMode != BCGP_GANTT_DRAG_MOVE && m_nDragMode != BCGP_GANTT_DRAG_RESIZE) return;
    CBCGPAlphaDC layer(*pDC, 0.32);
    for (const auto& row : m_arrRowLayout) {
        if (!row.pItem || !row.pItem->IsSelected() || row.rectBar.IsRectEmpty()) continue;
        CRowLayout dragged = row;
        if (m_nDragMode == BCGP_GANTT_DRAG_MOVE) dragged.rectBar.OffsetRect(m_szDragOffset.cx, m_szDragOffset.cy);
        else dragged.rectBar.right += m_szDragOffset.cx;
        // Used just to skip bars that have left the area; the full bar is drawn and the painter's
        // clip, set by DoPaint, cuts it.
        const CRect clipped(std::max(dragged.rectBar.left, area.left), std::max(dragged.rectBar.top, area.top),
                            std::min(dragged.rectBar.right, area.right), std::min(dragged.rectBar.bottom, area.bottom));
        if (clipped.IsRectEmpty() || clipped.Width() <= 0) continue;
        CBCGPGanttDrawContext ctx;
        SetupItemDrawContext(ctx, &layer, dragged);
        GetRenderer()->DrawBar(ctx);
    }
}

// Paints from back to front: background, row bands, grid lines, headers, shadows, bars, dragged
// copies. The first row may begin above the area, and the headers come after the bands to cover
// what sticks out. The bars come later still, so they get a clip of their own.
void CBCGPGanttChart::DoPaint(CDC* pDC)
{
    QPainter* p = PainterOf(pDC);
    if (!p) return;
    BCGP_GANTT_CHART_COLORS colors;
    GetActualColors(colors);
    const CRect area = m_rectPaintArea = GetVisibleChartArea();
    DrawChartBackground(pDC, area);
    int bottom = area.top;
    for (size_t i = FirstVisibleRow(area.top); i < m_arrRowLayout.size() && m_arrRowLayout[i].nRowTopY < area.bottom; ++i) {
        const CRowLayout& row = m_arrRowLayout[i];
        // A row's bars share its band: its background is drawn once.
        if (row.nRowBottomY <= bottom && i > 0 && m_arrRowLayout[i - 1].nRowTopY == row.nRowTopY) continue;
        DrawItemBackground(pDC, CRect(area.left, row.nRowTopY, area.right, row.nRowBottomY), row.pItem);
        bottom = std::max(bottom, row.nRowBottomY);
    }
    for (int y = bottom; m_bShowEmptyRows && y < area.bottom; y += m_nRowHeight)
        DrawItemBackground(pDC, CRect(area.left, y, area.right, y + m_nRowHeight), nullptr);
    DrawGridLines(pDC, area, m_dtGridLinesSmallSpan, colors.clrGridLine1, FALSE);
    DrawGridLines(pDC, area, m_dtGridLinesLargeSpan, colors.clrGridLine0, TRUE);
    DrawHeader(pDC, m_headerLarge, CRect(area.left, 0, area.right, m_headerLarge.nHeight));
    DrawHeader(pDC, m_headerSmall, CRect(area.left, m_headerLarge.nHeight, area.right, GetHeaderHeight()));
    p->save();
    p->setClipRect(QR(area));
    const size_t first = FirstVisibleRow(area.top);
    auto visible = [&](const CRowLayout& row) {
        return row.pItem && !row.rectBar.IsRectEmpty() && row.rectBar.right >= area.left && row.rectBar.left <= area.right;
    };
    // Shadows have their own pass before the bars, so that no shadow falls on a neighbouring bar.
    for (size_t i = first; i < m_arrRowLayout.size() && m_arrRowLayout[i].nRowTopY < area.bottom; ++i)
        if (visible(m_arrRowLayout[i])) {
            CBCGPGanttDrawContext ctx;
            SetupItemDrawContext(ctx, pDC, m_arrRowLayout[i]);
            GetRenderer()->DrawShadow(ctx);
        }
    for (size_t i = first; i < m_arrRowLayout.size() && m_arrRowLayout[i].nRowTopY < area.bottom; ++i)
        if (visible(m_arrRowLayout[i])) {
            CBCGPGanttDrawContext ctx;
            SetupItemDrawContext(ctx, pDC, m_arrRowLayout[i]);
            GetRenderer()->DrawBar(ctx);
            if (m_arrRowLayout[i].pItem->IsSelected()) GetRenderer()->DrawSelection(ctx, colors.clrSelection, colors.clrSelectionBorder);
        }
    DrawDraggedBars(pDC, area);
    p->restore();
}

// The order matters. Updating the scroll bars can change the vertical offset, so it precedes the
// layout, and DoPaint reads the rows that the layout leaves.
void CBCGPGanttChart::PaintTo(CDC* pDC)
{
    if (!m_bHeadersValid) {
        UpdateHeaders();
        m_bHeadersValid = TRUE;
    }
    if (m_bScrollBarsDirty) {
        // Cleared first, so a storage change during the update would mark the bars again.
        m_bScrollBarsDirty = FALSE;
        UpdateScrollBars(FALSE);
    }
    UpdateItemsLayout();
    DoPaint(pDC);
}

void CBCGPGanttChart::Paint(void* pPainter)
{
    // The argument must be an active QPainter; the void pointer hides the type from the compiler.
    QPainter& p = *static_cast<QPainter*>(pPainter);
    CRect rc;
    GetClientRect(&rc);
    p.fillRect(0, 0, rc.Width(), rc.Height(), Qt::white);
    CDC dc(&p);
    PaintTo(&dc);
}

// ---- translucent layer ------------------------------------------------------------------------

CBCGPAlphaDC::CBCGPAlphaDC(CDC& dc, double opacity) : CDC(dc.GetPainter()), m_pPainter(dc.GetPainter())
{
    if (m_pPainter) {
        // The layer shares the target's painter and draws straight onto it. The saved state limits
        // the opacity to the layer's lifetime.
        m_pPainter->save();
        m_pPainter->setOpacity(opacity);
    }
}

// Restoring must pair with the save in the constructor, so the layer has to end before the painter
// does and before an outer state is restored.
CBCGPAlphaDC::~CBCGPAlphaDC()
{
    if (m_pPainter) m_pPainter->restore();
}

// ---- grid -------------------------------------------------------------------------------------

class BCGPGanttGridWidget : public PaintWidget {
public:
    // The callback keeps the grid pointer, so the grid must outlive its widget's painting. No tip
    // callback is passed.
    BCGPGanttGridWidget(QWidget* parent, CBCGPGanttGrid* grid) : PaintWidget(parent, [grid](QPainter& p) { grid->Paint(&p); }), m_grid(grid) {}

protected:
    void wheelEvent(QWheelEvent* e) override
    {
        // The wheel is handed to the chart, which owns the vertical offset and repaints the grid
        // after a move. Horizontal deltas are dropped here.
        if (CBCGPGanttChart* chart = m_grid->GetChart()) chart->Wheel(0, e->angleDelta().y(), FALSE);
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) m_grid->Clicked(CPoint(e->position().toPoint().x(), e->position().toPoint().y()));
        PaintWidget::mousePressEvent(e);
    }

private:
    CBCGPGanttGrid* m_grid;
};

IMPLEMENT_DYNAMIC(CBCGPGanttGrid, CWnd)

BOOL CBCGPGanttGrid::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QWidget* CBCGPGanttGrid::CreateWidget(QWidget* parent, DWORD) { return new BCGPGanttGridWidget(parent, this); }

// Returns the storage index of the row at y, or -1 for the header or the space below the rows.
// With a header of 40, no scrolling and rows of 20, y 65 gives row 1. A hidden row has height zero
// and cannot match, yet it still counts in the index.
int CBCGPGanttGrid::RowFromPoint(int y) const
{
    CBCGPGanttItemStorage* storage = m_pChart ? m_pChart->GetStorage() : nullptr;
    if (!storage || y < m_pChart->GetHeaderHeight()) return -1;
    int top = m_pChart->GetHeaderHeight() - m_pChart->GetVerticalScroll();
    for (int i = 0; i < storage->GetCount(); ++i) {
        const int h = m_pChart->RowHeightOf(storage->GetItem(i));
        if (y >= top && y < top + h) return i;
        top += h;
        if (top > y) break;
    }
    return -1;
}

int CBCGPGanttGrid::GetRowCount() const
{
    CBCGPGanttItemStorage* storage = m_pChart ? m_pChart->GetStorage() : nullptr;
    return storage ? storage->GetCount() : 0;
}

CBCGPGanttItem* CBCGPGanttGrid::ItemFromRow(int nRow) const
{
    CBCGPGanttItemStorage* storage = m_pChart ? m_pChart->GetStorage() : nullptr;
    return storage ? storage->GetItem(nRow) : nullptr;
}

// A position past the last column appends, and the result is the index really used. A negative
// position is refused with -1, and a negative width becomes 0.
int CBCGPGanttGrid::InsertColumn(int nPos, LPCTSTR lpszTitle, int nWidth, int nAlign, BOOL)
{
    if (nPos < 0) return -1;
    const size_t at = std::min(static_cast<size_t>(nPos), m_columns.size());
    m_columns.insert(m_columns.begin() + static_cast<std::ptrdiff_t>(at),
                     Column{CString(lpszTitle), std::max(0, nWidth), nAlign});
    Invalidate();
    return static_cast<int>(at);
}

CWnd* CBCGPGanttGrid::GetOwner() const { return m_pOwner ? m_pOwner : GetParent(); }

void CBCGPGanttGrid::OnSelChanged(const CBCGPGridRange&, BOOL) {}

// Reports the selection in two ways: a list-view style WM_NOTIFY to the nearest control, or the
// direct parent if there is none, and a registered message to the owner. Both are sent and not
// posted, so the handlers finish before this returns and nm can live on the stack.
void CBCGPGanttGrid::NotifySelection()
{
    OnSelChanged(m_sel, m_sel.m_nTop >= 0);
    // The notice goes to the control even when a splitter pane lies between.
    CWnd* parent = GetParent();
    for (CWnd* wnd = parent; wnd; wnd = wnd->GetParent())
        if (dynamic_cast<CBCGPGanttControl*>(wnd)) {
            parent = wnd;
            break;
        }
    if (parent) {
        NMLISTVIEW nm{};
        nm.hdr.hwndFrom = m_hWnd;
        nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
        nm.hdr.code = LVN_ITEMCHANGED;
        nm.iItem = GetCurSel();
        nm.uNewState = m_sel.m_nTop >= 0 ? LVIS_SELECTED : 0u;
        nm.uChanged = LVIF_STATE;
        parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
    }
    if (CWnd* owner = GetOwner()) owner->SendMessage(BCGM_GRID_SEL_CHANGED, 0, 0);
}

// A negative row clears the selection and succeeds, while a row past the end changes nothing. The
// notice goes out even if the same row was selected before.
BOOL CBCGPGanttGrid::SetCurSel(int nRow, BOOL bRedraw)
{
    if (nRow >= GetRowCount()) return FALSE;
    m_sel = nRow < 0 ? CBCGPGridRange{} : CBCGPGridRange{nRow, nRow};
    if (bRedraw && m_hWnd) Invalidate();
    NotifySelection();
    return TRUE;
}

BOOL CBCGPGanttGrid::SelectRange(int nFirst, int nLast)
{
    if (nFirst < 0 || nLast < nFirst || nLast >= GetRowCount()) return FALSE;
    m_sel = CBCGPGridRange{nFirst, nLast};
    if (m_hWnd) Invalidate();
    NotifySelection();
    return TRUE;
}

void CBCGPGanttGrid::ExpandAll(BOOL bExpand)
{
    for (int i = 0; i < GetRowCount(); ++i) {
        CBCGPGanttItem* item = ItemFromRow(i);
        // Picks the groups whose state has to change: collapsed ones when expanding, open ones
        // when collapsing. Collapsing hides rows without removing them, so the indices stay valid
        // during the loop. ItemFromRow gives null without a chart, which protects the call.
        if (item && item->IsGroupItem() && (item->IsCollapsed() != FALSE) == (bExpand != FALSE))
            m_pChart->ExpandGroup(item, bExpand);
    }
    if (m_hWnd) Invalidate();
}

void CBCGPGanttGrid::RemoveAll()
{
    // Clears the selection alone and sends no notice. The rows belong to the chart's storage and
    // stay.
    m_sel = CBCGPGridRange{};
    if (m_hWnd) Invalidate();
}

// Selects the row and, for a group, also toggles it; a click anywhere on the row counts, not just
// on the box. A row index of 0 or more implies that there is a chart.
void CBCGPGanttGrid::Clicked(CPoint pt)
{
    const int row = RowFromPoint(pt.y);
    CBCGPGanttItem* item = row >= 0 ? m_pChart->GetStorage()->GetItem(row) : nullptr;
    if (!item) return;
    SetCurSel(row, TRUE);
    if (!item->IsGroupItem()) return;
    // The control may sit in a splitter pane: the nearest ancestor that is one expands.
    CBCGPGanttControl* control = nullptr;
    for (CWnd* wnd = GetParent(); wnd && !control; wnd = wnd->GetParent())
        control = dynamic_cast<CBCGPGanttControl*>(wnd);
    // Passing the collapsed state as the wish to expand flips the group.
    if (control) control->DoExpandGroup(this, row, item->IsCollapsed());
    else m_pChart->ExpandGroup(item, item->IsCollapsed());
    Invalidate();
}

void CBCGPGanttGrid::Paint(void* pPainter)
{
    QPainter& p = *static_cast<QPainter*>(pPainter);
    CRect rc;
    GetClientRect(&rc);
    const int header = m_pChart ? m_pChart->GetHeaderHeight() : 36;
    CBCGPGanttItemStorage* storage = m_pChart ? m_pChart->GetStorage() : nullptr;
    p.save();
    p.setClipRect(0, header, rc.Width(), rc.Height() - header);
    // The same start as in the chart's layout, which keeps each name level with its bar.
    int top = header - (m_pChart ? m_pChart->GetVerticalScroll() : 0);
    for (int i = 0; storage && i < storage->GetCount() && top < rc.bottom; ++i) {
        const CBCGPGanttItem* item = storage->GetItem(i);
        const int h = m_pChart->RowHeightOf(item);
        // Hidden rows and rows wholly under the header are passed over, but their height still
        // counts for the rows below.
        if (h <= 0 || top + h <= header) {
            top += h;
            continue;
        }
        if (item->IsGroupItem()) p.fillRect(0, top, rc.Width() - 1, h, kHeaderBack);
        if (i >= m_sel.m_nTop && i <= m_sel.m_nBottom) p.fillRect(0, top, rc.Width() - 1, h, QColor(204, 224, 247));
        p.setPen(kGridLine);
        p.drawLine(0, top + h - 1, rc.Width() - 1, top + h - 1);
        // 14 pixels of indent per level, up to 8 levels: level 3 starts at 48, and level 20 stops
        // at 118 so that the name keeps some room. The limit is applied before the cast, which
        // keeps a huge level from overflowing.
        int x = 6 + 14 * static_cast<int>(std::min<UINT>(item->GetHierarchyLevel(), 8));
        if (item->IsGroupItem()) {
            // The expand box.
            const QRect box(x, top + (h - 9) / 2, 9, 9);
            p.setPen(QColor(120, 128, 140));
            p.drawRect(box);
            p.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
            // The upright stroke turns the minus of an open group into the plus of a collapsed
            // one.
            if (item->IsCollapsed()) p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
            x += 14;
        }
        p.setPen(kText);
        QFont f = p.font();
        f.setBold(item->IsGroupItem() != FALSE);
        p.setFont(f);
        p.drawText(QRect(x, top, rc.Width() - x - 6, h), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(Q(item->GetName()), Qt::ElideRight, rc.Width() - x - 6));
        top += h;
    }
    p.restore();
    p.fillRect(0, 0, rc.Width(), header, kHeaderBack);
    if (const Column* name = GetColumn(m_nNameColumn)) {
        p.setPen(kText);
        p.drawText(QRect(6, 0, rc.Width() - 12, header), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(Q(name->strTitle), Qt::ElideRight, rc.Width() - 12));
    }
    p.setPen(QColor(190, 196, 204));
    p.drawLine(0, header - 1, rc.Width(), header - 1);
    p.drawLine(rc.Width() - 1, 0, rc.Width() - 1, rc.Height());
}

// ---- control and view -------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CBCGPGanttControl, CWnd)

BEGIN_MESSAGE_MAP(CBCGPGanttControl, CWnd)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CBCGPGanttControl::~CBCGPGanttControl()
{
    // The window is destroyed before the objects behind its children are deleted. The grid goes
    // before the chart because it holds a pointer to it.
    if (m_hWnd) DestroyWindow();
    delete m_pGrid;
    delete m_pChart;
}

// Builds the chart and the grid side by side and joins them once both have windows. If a child
// fails, FALSE is returned and the objects made so far are left to the destructor.
BOOL CBCGPGanttControl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID)) return FALSE;
    m_pChart = CreateChart();
    m_pGrid = CreateGrid();
    CRect rc;
    GetClientRect(&rc);
    if (!m_pGrid->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, m_nGridWidth, rc.Height()), this, 1) ||
        !m_pChart->Create(WS_CHILD | WS_VISIBLE, CRect(m_nGridWidth, 0, rc.Width(), rc.Height()), this, 2))
        return FALSE;
    m_pGrid->SetChart(m_pChart);
    Layout();
    return TRUE;
}

void CBCGPGanttControl::DoExpandGroup(CWnd*, int nRow, BOOL bExpand)
{
    if (!m_pChart) return;
    // A row without an item gives null, which ExpandGroup ignores. The storage's notice repaints
    // the chart, so the grid needs the call that follows.
    m_pChart->ExpandGroup(m_pChart->GetStorage()->GetItem(nRow), bExpand);
    if (m_pGrid && m_pGrid->GetSafeHwnd()) m_pGrid->Invalidate();
}

void CBCGPGanttControl::SetGridWidth(int cx)
{
    m_nGridWidth = std::max(0, cx);
    Layout();
}

void CBCGPGanttControl::Layout()
{
    // Size messages can arrive while Create is still running, before the children exist.
    if (!m_hWnd || !m_pChart || !m_pGrid || !m_pChart->GetSafeHwnd()) return;
    CRect rc;
    GetClientRect(&rc);
    // The grid keeps its width as long as it fits and the chart takes the rest: of 1000 pixels
    // with a grid of 250, the chart gets 750. In a window narrower than the grid the chart's width
    // is zero.
    const int grid = std::min(m_nGridWidth, rc.Width());
    m_pGrid->MoveWindow(0, 0, grid, rc.Height());
    m_pChart->MoveWindow(grid, 0, rc.Width() - grid, rc.Height());
}

void CBCGPGanttControl::OnSize(UINT, int, int) { Layout(); }

// The callback sees the row first; it may alter the values or refuse them, and after a refusal the
// item is untouched. A row without an item fails as well, but after the callback has run.
BOOL CBCGPGanttControl::WriteRow(BCGP_GANTT_CONTROL_ROW& row)
{
    if (m_onWriteRow && !m_onWriteRow(row)) return FALSE;
    if (!row.pItem) return FALSE;
    row.pItem->SetName(row.strName);
    row.pItem->SetInterval(row.dtStart, row.dtFinish);
    row.pItem->SetProgress(row.dProgress);
    if (m_pChart) m_pChart->Invalidate();
    if (m_pGrid) m_pGrid->Invalidate();
    return TRUE;
}

IMPLEMENT_DYNCREATE(CBCGPGanttView, CWnd)

BEGIN_MESSAGE_MAP(CBCGPGanttView, CWnd)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CBCGPGanttView::CBCGPGanttView()
{
    // Routes the control's row edits to the view. Capturing this is sound because the control is a
    // member of the view and does not outlive it.
    m_wndGanttControl.m_onWriteRow = [this](BCGP_GANTT_CONTROL_ROW& row) { return OnGridRowWriteData(row); };
}

BOOL CBCGPGanttView::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID)) return FALSE;
    CRect rc;
    GetClientRect(&rc);
    if (!m_wndGanttControl.Create(WS_CHILD | WS_VISIBLE, rc, this, 1)) return FALSE;
    // Runs last, so the code called from here finds a finished control.
    OnInitialUpdate();
    return TRUE;
}

BOOL CBCGPGanttView::OnGridRowWriteData(BCGP_GANTT_CONTROL_ROW&) { return TRUE; }

void CBCGPGanttView::OnSize(UINT, int cx, int cy)
{
    // The view can be sized before its control has a window.
    if (m_wndGanttControl.GetSafeHwnd()) m_wndGanttControl.MoveWindow(0, 0, cx, cy);
}

// ---- appointments -----------------------------------------------------------------------------

IMPLEMENT_SERIAL(CBCGPAppointment, CObject, 0)

CBCGPAppointment::CBCGPAppointment() { _CommonConstruct(); }

CBCGPAppointment::CBCGPAppointment(const COleDateTime& dtStart, const COleDateTime& dtFinish, const CString& strDescription,
                                   COLORREF clrBackground, COLORREF clrForeground, COLORREF clrDuration)
{
    _CommonConstruct();
    m_dtStart = dtStart;
    m_dtFinish = dtFinish;
    m_strDescription = strDescription;
    m_clrBackground = clrBackground;
    m_clrForeground = clrForeground;
    m_clrDuration = clrDuration;
}

void CBCGPAppointment::_CommonConstruct()
{
    m_dtStart = m_dtFinish = COleDateTime();
    // CLR_DEFAULT leaves the choice to the planner, which puts in its own colours when painting.
    m_clrBackground = m_clrForeground = m_clrDuration = CLR_DEFAULT;
}

// Makes an empty appointment of the object's own runtime class, so a derived class gets its own
// type. No data is copied here. A class that cannot be created this way, or is not an appointment,
// gives null.
CBCGPAppointment* CBCGPAppointment::CreateCopy() const
{
    CObject* obj = GetRuntimeClass()->CreateObject();
    auto* app = dynamic_cast<CBCGPAppointment*>(obj);
    if (!app) delete obj;
    return app;
}

void CBCGPAppointment::AdditionalClone(CBCGPAppointment*, const CBCGPAppointment*) const {}

// The copy belongs to the caller and may be null. AdditionalClone runs last, when the common
// fields are in place, so that a derived class can add its own.
CBCGPAppointment* CBCGPAppointment::Clone() const
{
    CBCGPAppointment* app = CreateCopy();
    if (!app) return nullptr;
    app->m_dtStart = m_dtStart;
    app->m_dtFinish = m_dtFinish;
    app->m_strDescription = m_strDescription;
    app->m_clrBackground = m_clrBackground;
    app->m_clrForeground = m_clrForeground;
    app->m_clrDuration = m_clrDuration;
    AdditionalClone(app, this);
    return app;
}

// Both branches must keep the same order. Colours are stored as DWORDs, so CLR_DEFAULT survives
// the round trip.
void CBCGPAppointment::Serialize(CArchive& ar)
{
    CObject::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_dtStart << m_dtFinish << m_strDescription << static_cast<DWORD>(m_clrBackground)
           << static_cast<DWORD>(m_clrForeground) << static_cast<DWORD>(m_clrDuration);
    } else {
        DWORD b = 0, f = 0, d = 0;
        ar >> m_dtStart >> m_dtFinish >> m_strDescription >> b >> f >> d;
        m_clrBackground = b;
        m_clrForeground = f;
        m_clrDuration = d;
    }
}

// ---- planner ----------------------------------------------------------------------------------

const UINT BCGP_PLANNER_SELECT_APPOINTMENT = RegisterWindowMessage(u"BCGP_PLANNER_SELECT_APPOINTMENT");
const UINT BCGP_PLANNER_LBUTTONDBLCLK = RegisterWindowMessage(u"BCGP_PLANNER_LBUTTONDBLCLK");
const UINT BCGP_PLANNER_KEYDOWN = RegisterWindowMessage(u"BCGP_PLANNER_KEYDOWN");

IMPLEMENT_DYNAMIC(CBCGPPlannerManagerCtrl, CWnd)

CBCGPPlannerManagerCtrl::~CBCGPPlannerManagerCtrl()
{
    // The parent hears nothing more from a planner that goes.
    m_bNotifyParent = FALSE;
    // The window goes first, and then the appointments the planner owns are freed.
    if (m_hWnd) DestroyWindow();
    RemoveAllAppointments(FALSE);
}

BOOL CBCGPPlannerManagerCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    // A date value of 0 means none was set, and today is taken. This comes before the window so
    // that its first paint has valid days.
    if (m_dtDate.m_dt == 0.0) SetDate(COleDateTime::GetCurrentTime(), FALSE);
    return CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

// The planner's window: the day columns (or month cells) with a scroll bar for the hours.
class BCGPPlannerWidget : public QWidget {
public:
    BCGPPlannerWidget(QWidget* parent, CBCGPPlannerManagerCtrl* planner) : QWidget(parent), m_planner(planner)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        m_v = new QScrollBar(Qt::Vertical, this);
        QObject::connect(m_v, &QScrollBar::valueChanged, this, [this](int v) {
            if (!m_programmatic) m_planner->SetVerticalScroll(v);
        });
    }
    // A hidden scroll bar takes no width, which leaves it to the day columns.
    int Extent() const { return m_v->isVisible() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0; }
    // Sets the bar without the change coming back as a scroll by the user: SetVerticalScroll
    // updates the bar again and would be called from within itself.
    void Set(int max, int page, int value)
    {
        ++m_programmatic;
        m_v->setRange(0, std::max(0, max));
        m_v->setPageStep(std::max(1, page));
        m_v->setSingleStep(std::max(1, page / 10));
        m_v->setValue(value);
        --m_programmatic;
    }
    void ShowScrollBar(bool on)
    {
        // isVisible() is also false while the planner's window is hidden. isVisibleTo gives the
        // bar's own state, and both must agree before the call can be skipped.
        if (m_v->isVisible() == on && m_v->isVisibleTo(this) == on) return;
        m_v->setVisible(on);
        Place();
    }

protected:
    void Place() { m_v->setGeometry(width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), 0,
                                    style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), height()); }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        Place();
        m_planner->UpdateScrollBar();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        m_planner->Paint(&p);
    }
    void wheelEvent(QWheelEvent* e) override
    {
        // A notch scrolls an hour.
        m_planner->SetVerticalScroll(m_planner->GetVerticalScroll() - e->angleDelta().y() * m_planner->m_nHourHeight / 120);
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // Taken for any button, because key presses reach the planner just while it has the focus.
        setFocus(Qt::MouseFocusReason);
        if (e->button() == Qt::LeftButton) {
            const QPoint pt = e->position().toPoint();
            m_planner->HandleLButtonDown(CPoint(pt.x(), pt.y()));
        }
        e->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            const QPoint pt = e->position().toPoint();
            m_planner->HandleLButtonDblClk(CPoint(pt.x(), pt.y()));
        }
        e->accept();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        const UINT vk = UiCore::VirtualKeyOf(e->key(), static_cast<int>(e->modifiers()));
        if (vk) m_planner->HandleKeyDown(vk);
        e->accept();
    }
    bool event(QEvent* e) override
    {
        UiCore::WindowResourceScope resources(this);
        // The handler gets the point in the window and on the screen and shows the tip itself.
        // Without a handler the event takes the normal path.
        if (e->type() == QEvent::ToolTip && m_planner->m_tipHandler) {
            auto* he = static_cast<QHelpEvent*>(e);
            m_planner->m_tipHandler(CPoint(he->pos().x(), he->pos().y()), CPoint(he->globalPos().x(), he->globalPos().y()));
            return true;
        }
        return QWidget::event(e);
    }

private:
    CBCGPPlannerManagerCtrl* m_planner;
    QScrollBar* m_v;
    int m_programmatic = 0;
};

QWidget* CBCGPPlannerManagerCtrl::CreateWidget(QWidget* parent, DWORD) { return new BCGPPlannerWidget(parent, this); }

// The month view shows 42 cells, six weeks of seven days, so the grid has the same shape for each
// month.
int CBCGPPlannerManagerCtrl::GetDayCount() const
{
    switch (m_type) {
    case BCGP_PLANNER_TYPE_WORK_WEEK:
        return 5;
    case BCGP_PLANNER_TYPE_WEEK:
        return 7;
    case BCGP_PLANNER_TYPE_MONTH:
        return 42;
    default:
        return 1;
    }
}

void CBCGPPlannerManagerCtrl::Redraw(BOOL bRedraw)
{
    if (m_hWnd && bRedraw) Invalidate();
}

// Sent, not posted: the parent's handler runs before this returns and may call back into the
// planner.
void CBCGPPlannerManagerCtrl::Notify(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_bNotifyParent || !m_hWnd) return;
    if (CWnd* parent = GetParent()) parent->SendMessage(message, wParam, lParam);
}

void CBCGPPlannerManagerCtrl::SetType(BCGP_PLANNER_TYPE type, BOOL bRedraw)
{
    m_type = type;
    // The first day shown depends on the type, so it is worked out anew from the same date.
    SetDate(m_dtDate.m_dt == 0.0 ? COleDateTime::GetCurrentTime() : m_dtDate, FALSE);
    UpdateScrollBar();
    Redraw(bRedraw);
}

void CBCGPPlannerManagerCtrl::SetCalendar(CBCGPCalendar* pCalendar, BOOL bRedraw)
{
    m_pCalendar = pCalendar;
    Redraw(bRedraw);
}

// Scrolls the hour to the top: hour 8 at 40 pixels each is offset 320, as far as the window's
// height permits.
void CBCGPPlannerManagerCtrl::SetFirstHour(int nHour) { SetVerticalScroll(std::clamp(nHour, 0, 23) * m_nHourHeight); }

void CBCGPPlannerManagerCtrl::SetVerticalScroll(int nOffset)
{
    if (m_type == BCGP_PLANNER_TYPE_MONTH) return;
    CRect rc;
    GetClientRect(&rc);
    // Without a window yet the whole day is the limit; the window keeps it within what it shows.
    const int visible = m_hWnd ? std::max(0, rc.Height() - m_nCaptionHeight) : 0;
    m_nVertOffset = std::clamp(nOffset, 0, std::max(0, 24 * m_nHourHeight - visible));
    UpdateScrollBar();
    if (m_hWnd) Invalidate();
}

void CBCGPPlannerManagerCtrl::UpdateScrollBar()
{
    auto* w = static_cast<BCGPPlannerWidget*>(GetWidget());
    if (!w) return;
    // The month shows every day at once: no hours to scroll.
    w->ShowScrollBar(m_type != BCGP_PLANNER_TYPE_MONTH);
    if (m_type == BCGP_PLANNER_TYPE_MONTH) return;
    CRect rc;
    GetClientRect(&rc);
    const int visible = std::max(0, rc.Height() - m_nCaptionHeight);
    // Limited again because the window may have grown: 24 hours of 40 pixels make 960, and with
    // 600 visible the offset ends at 360.
    m_nVertOffset = std::clamp(m_nVertOffset, 0, std::max(0, 24 * m_nHourHeight - visible));
    w->Set(24 * m_nHourHeight - visible, visible, m_nVertOffset);
}

// Keeps the chosen day without its time and derives from it the first day shown. The month view
// starts from the first of the month. Invalid dates are ignored.
void CBCGPPlannerManagerCtrl::SetDate(const COleDateTime& date, BOOL bRedraw)
{
    if (date.GetStatus() != COleDateTime::valid) return;
    m_dtDate = COleDateTime(date.GetYear(), date.GetMonth(), date.GetDay(), 0, 0, 0);
    COleDateTime day = m_dtDate;
    if (m_type == BCGP_PLANNER_TYPE_MONTH) day = COleDateTime(date.GetYear(), date.GetMonth(), 1, 0, 0, 0);
    // Weeks and months start on a Monday.
    if (m_type != BCGP_PLANNER_TYPE_DAY) day -= COleDateTimeSpan((day.GetDayOfWeek() + 5) % 7, 0, 0, 0);
    m_dtFirstDay = day;
    Redraw(bRedraw);
}

// On TRUE the planner owns the appointment and will delete it. Null and appointments already held
// give FALSE and change nothing, as a second entry would be deleted twice.
BOOL CBCGPPlannerManagerCtrl::AddAppointment(CBCGPAppointment* pApp, BOOL, BOOL bRedraw)
{
    if (!pApp || std::find(m_apps.begin(), m_apps.end(), pApp) != m_apps.end()) return FALSE;
    m_apps.push_back(pApp);
    Redraw(bRedraw);
    return TRUE;
}

BOOL CBCGPPlannerManagerCtrl::RemoveAppointment(CBCGPAppointment* pApp, BOOL, BOOL bRedraw)
{
    const auto it = std::find(m_apps.begin(), m_apps.end(), pApp);
    if (it == m_apps.end()) return FALSE;
    // The parent forgets the selection before the appointment is freed.
    if (m_pSelected == pApp) SelectAppointment(pApp, FALSE, FALSE);
    // Searched for again because deselecting runs the parent's code, which may change the list and
    // make the earlier iterator invalid.
    m_apps.erase(std::find(m_apps.begin(), m_apps.end(), pApp));
    delete pApp;
    Redraw(bRedraw);
    return TRUE;
}

void CBCGPPlannerManagerCtrl::RemoveAllAppointments(BOOL bRedraw)
{
    // The notice carries the appointment's pointer, so it is sent before the appointments are
    // freed.
    if (m_pSelected) SelectAppointment(m_pSelected, FALSE, FALSE);
    for (auto* a : m_apps) delete a;
    m_apps.clear();
    Redraw(bRedraw);
}

// At most one appointment is selected. Changing from A to B sends 0 with A, then 1 with B.
// Selecting null just clears the selection, and deselecting an appointment that is not selected
// sends nothing. Pointers the planner does not hold are ignored.
void CBCGPPlannerManagerCtrl::SelectAppointment(CBCGPAppointment* pApp, BOOL bSelect, BOOL bRedraw)
{
    if (pApp && std::find(m_apps.begin(), m_apps.end(), pApp) == m_apps.end()) return;
    if (bSelect) {
        if (m_pSelected == pApp) return;
        if (m_pSelected) SelectAppointment(m_pSelected, FALSE, FALSE);
        m_pSelected = pApp;
        if (pApp) Notify(BCGP_PLANNER_SELECT_APPOINTMENT, 1, reinterpret_cast<LPARAM>(pApp));
    } else if (pApp && m_pSelected == pApp) {
        m_pSelected = nullptr;
        Notify(BCGP_PLANNER_SELECT_APPOINTMENT, 0, reinterpret_cast<LPARAM>(pApp));
    }
    Redraw(bRedraw);
}

CBCGPAppointment* CBCGPPlannerManagerCtrl::GetAppointmentFromPoint(const CPoint& point) const
{
    // The last drawn lies on top.
    for (auto it = m_apps.rbegin(); it != m_apps.rend(); ++it)
        for (int d = 0; d < GetDayCount(); ++d) {
            const CRect r = GetAppointmentRect(*it, d);
            if (!r.IsRectEmpty() && r.PtInRect(point)) return *it;
        }
    return nullptr;
}

void CBCGPPlannerManagerCtrl::HandleLButtonDown(const CPoint& point)
{
    CBCGPAppointment* hit = GetAppointmentFromPoint(point);
    if (hit) SelectAppointment(hit, TRUE);
    else if (m_pSelected) SelectAppointment(m_pSelected, FALSE);
}

void CBCGPPlannerManagerCtrl::HandleLButtonDblClk(const CPoint& point)
{
    if (CBCGPAppointment* hit = GetAppointmentFromPoint(point)) SelectAppointment(hit, TRUE);
    // Sent for empty space too, so the parent learns where the double click fell. The point is
    // packed with x in the low and y in the high 16 bits, and the cast through DWORD keeps the
    // upper half of a 64-bit parameter zero.
    Notify(BCGP_PLANNER_LBUTTONDBLCLK, 0, static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(point.x, point.y))));
}

void CBCGPPlannerManagerCtrl::HandleKeyDown(UINT nChar) { Notify(BCGP_PLANNER_KEYDOWN, nChar, 0); }

// Breaks a text into the lines that fit the given size, returning at least one. In a height of 50
// with a line spacing of 16 there are three. A height of 0 gives a single shortened line, which
// Paint uses for short appointments.
std::vector<CString> CBCGPPlannerManagerCtrl::AppointmentLines(const CString& text, const QFont& font, int nWidth,
                                                               int nHeight)
{
    const QFontMetrics fm(font);
    const int width = std::max(0, nWidth);
    const int maxLines = std::max(1, nHeight / std::max(1, fm.lineSpacing()));
    const QString all = Q(text);
    const auto toC = [](const QString& q) { return CString(reinterpret_cast<const char16_t*>(q.utf16())); };
    std::vector<CString> lines;
    QTextLayout layout(all, font);
    QTextOption option;
    // Breaks between words where it can, and inside a word that is wider than the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The list still lacks the current line, hence the plus one.
        if (static_cast<int>(lines.size()) + 1 == maxLines) {
            // The last line that fits takes the rest of the text, shortened with an ellipsis.
            QString rest = all.mid(line.textStart()).trimmed();
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines.push_back(toC(fm.elidedText(rest, Qt::ElideRight, width)));
            break;
        }
        lines.push_back(toC(all.mid(line.textStart(), line.textLength()).trimmed()));
    }
    layout.endLayout();
    // Callers take the first line without asking, so an empty text still yields one empty line.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

CRect CBCGPPlannerManagerCtrl::DayColumn(int nDay) const
{
    CRect rc;
    GetClientRect(&rc);
    const int days = GetDayCount();
    const auto* w = static_cast<const BCGPPlannerWidget*>(GetWidget());
    const int width = std::max(1, rc.Width() - m_nTimeBarWidth - (w ? w->Extent() : 0));
    // Multiplying before dividing spreads the spare pixels and lets columns touch: 500 pixels for
    // 7 days give 0 to 71, then 71 to 142, and the last ends exactly at 500.
    const int left = m_nTimeBarWidth + width * nDay / days, right = m_nTimeBarWidth + width * (nDay + 1) / days;
    return CRect(left, m_nCaptionHeight, right, rc.bottom);
}

// Cells count row by row, seven to a row: day 9 is column 2 of row 1. The month has neither a time
// bar nor a scroll bar, so it uses the full width. The minimum sizes keep cells from vanishing in
// a tiny window.
CRect CBCGPPlannerManagerCtrl::MonthCell(int nDay) const
{
    CRect rc;
    GetClientRect(&rc);
    const int width = std::max(7, rc.Width()), height = std::max(6, rc.Height() - m_nCaptionHeight);
    const int col = nDay % 7, row = nDay / 7;
    return CRect(width * col / 7, m_nCaptionHeight + height * row / 6, width * (col + 1) / 7,
                 m_nCaptionHeight + height * (row + 1) / 6);
}

// Takes fractions of an hour. With 40 pixels per hour, a caption of 30 and an offset of 320, half
// past nine lies at 30 + 380 - 320 = 90.
int CBCGPPlannerManagerCtrl::HourToY(double hour) const
{
    return m_nCaptionHeight + static_cast<int>(std::lround(hour * m_nHourHeight)) - m_nVertOffset;
}

namespace {
// The month view's line height and the height of a cell's day number.
constexpr int kMonthLine = 17, kMonthDayHeader = 18;
}  // namespace

// The part of an appointment that falls on one shown day, in client coordinates, or an empty
// rectangle if there is none. Painting and hit testing both use it, so what is seen is what is
// hit.
CRect CBCGPPlannerManagerCtrl::GetAppointmentRect(const CBCGPAppointment* pApp, int nDay) const
{
    if (!pApp || nDay < 0 || nDay >= GetDayCount()) return CRect();
    const double dayStart = m_dtFirstDay.m_dt + nDay, dayEnd = dayStart + 1.0;
    // Cut to the day: 22:00 to 02:00 gives two hours at the end of one day and two at the start of
    // the next. An appointment that ends exactly at midnight has no part on the following day.
    const double s = std::max(static_cast<double>(pApp->GetStart().m_dt), dayStart);
    const double f = std::min(static_cast<double>(pApp->GetFinish().m_dt), dayEnd);
    if (f <= s) return CRect();
    if (m_type == BCGP_PLANNER_TYPE_MONTH) {
        // One line per appointment of the day, in list order, as far as the cell reaches.
        int line = 0;
        // Counts the earlier appointments that touch the same day. The line thus depends on the
        // list order, and each call scans the list up to this appointment.
        for (const auto* other : m_apps) {
            if (other == pApp) break;
            if (std::min(static_cast<double>(other->GetFinish().m_dt), dayEnd) >
                std::max(static_cast<double>(other->GetStart().m_dt), dayStart))
                ++line;
        }
        const CRect cell = MonthCell(nDay);
        const int top = cell.top + kMonthDayHeader + line * kMonthLine;
        // A line must fit whole. In a cell 80 high, the third line ends at 18 + 3 * 17 = 69 and
        // fits, while a fourth would end at 86 and is left out.
        if (top + kMonthLine > cell.bottom) return CRect();
        return CRect(cell.left + 2, top, cell.right - 2, top + kMonthLine - 1);
    }
    const CRect col = DayColumn(nDay);
    // At least 18 pixels high, so a quarter of an hour at 40 pixels per hour grows from 10 to 18
    // and can hold a line. Appointments at the same time share the column and overlie each other.
    return CRect(col.left + 3, HourToY((s - dayStart) * 24.0), col.right - 4, std::max(HourToY((f - dayStart) * 24.0), HourToY((s - dayStart) * 24.0) + 18));
}

namespace {
// Names start with Monday at index 0, so callers must count weekdays from Monday. The user's
// interface language picks between German and English.
const char* const* DayNames()
{
    static const char* const dayNamesEn[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    static const char* const dayNamesDe[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? dayNamesDe : dayNamesEn;
}
}  // namespace

void CBCGPPlannerManagerCtrl::PaintMonth(void* pPainter)
{
    QPainter& p = *static_cast<QPainter*>(pPainter);
    CRect rc;
    GetClientRect(&rc);
    const char* const* dayNames = DayNames();
    p.fillRect(0, 0, rc.Width(), m_nCaptionHeight, kHeaderBack);
    for (int c = 0; c < 7; ++c) {
        // The first seven cells supply the columns for the names above them.
        const CRect cell = MonthCell(c);
        p.setPen(kText);
        p.drawText(QRect(cell.left, 0, cell.Width(), m_nCaptionHeight), Qt::AlignCenter, QString::fromLatin1(dayNames[c]));
    }
    const int month = m_dtDate.GetMonth();
    for (int d = 0; d < 42; ++d) {
        const CRect cell = MonthCell(d);
        const COleDateTime day(m_dtFirstDay.m_dt + d);
        if (day.GetMonth() != month) p.fillRect(cell.left, cell.top, cell.Width(), cell.Height(), QColor(248, 249, 251));
        p.setPen(kGridLine);
        p.drawRect(cell.left, cell.top, cell.Width(), cell.Height());
        p.setPen(day.GetMonth() == month ? kText : QColor(150, 156, 164));
        p.drawText(QRect(cell.left + 2, cell.top + 1, cell.Width() - 6, kMonthDayHeader - 2), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(day.GetDay()));
        int shown = 0, total = 0;
        for (const auto* app : m_apps) {
            const double s = std::max(static_cast<double>(app->GetStart().m_dt), m_dtFirstDay.m_dt + d);
            const double f = std::min(static_cast<double>(app->GetFinish().m_dt), m_dtFirstDay.m_dt + d + 1.0);
            // The same overlap test as in GetAppointmentRect, repeated here to tell an appointment
            // of another day from one that no longer fits; both give an empty rectangle there.
            if (f <= s) continue;
            ++total;
            const CRect r = GetAppointmentRect(app, d);
            if (r.IsRectEmpty()) continue;
            ++shown;
            const QColor back = Colour(app->GetBackgroundColor(), QColor(204, 224, 255));
            if (app == m_pSelected) p.fillRect(r.left, r.top, r.Width(), r.Height(), back.darker(115));
            else p.fillRect(r.left, r.top, r.Width(), r.Height(), back);
            if (app == m_pSelected) {
                p.setPen(QColor(40, 80, 160));
                p.drawRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
            }
            p.setPen(Colour(app->GetForegroundColor(), kText));
            const QString text = HourMinute(app->GetStart()) + QStringLiteral(" ") + Q(app->GetDescription());
            p.drawText(QRect(r.left + 3, r.top, r.Width() - 5, r.Height()), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(text, Qt::ElideRight, r.Width() - 5));
        }
        // With five appointments on the day and room for three, the corner shows +2.
        if (shown < total) {
            // More than the cell can hold: say so in its corner.
            p.setPen(kText);
            p.drawText(QRect(cell.left + 3, cell.top + 1, cell.Width() - 6, kMonthDayHeader - 2), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("+%1").arg(total - shown));
        }
    }
}

void CBCGPPlannerManagerCtrl::Paint(void* pPainter)
{
    if (m_type == BCGP_PLANNER_TYPE_MONTH) {
        PaintMonth(pPainter);
        return;
    }
    QPainter& p = *static_cast<QPainter*>(pPainter);
    CRect rc;
    GetClientRect(&rc);
    const char* const* dayNames = DayNames();
    p.fillRect(0, 0, rc.Width(), m_nCaptionHeight, kHeaderBack);
    p.fillRect(0, m_nCaptionHeight, m_nTimeBarWidth, rc.Height(), kHeaderBack);
    // After midnight there is nothing of the day left.
    const int dayEnd = HourToY(24);
    if (dayEnd < rc.bottom) p.fillRect(m_nTimeBarWidth, dayEnd, rc.Width(), rc.bottom - dayEnd, QColor(248, 249, 251));
    // Hours.
    p.save();
    p.setClipRect(0, m_nCaptionHeight, rc.Width(), rc.Height() - m_nCaptionHeight);
    // Starts at the first visible hour to skip lines that lie above. Hour 24 gets just its closing
    // line, without a half-hour line or label.
    for (int h = std::max(0, GetFirstVisibleHour()); h <= 24; ++h) {
        const int y = HourToY(h);
        if (y > rc.bottom) break;
        p.setPen(kGridLine);
        p.drawLine(m_nTimeBarWidth, y, rc.right, y);
        if (h == 24) break;
        p.setPen(QColor(236, 239, 243));
        p.drawLine(m_nTimeBarWidth, y + m_nHourHeight / 2, rc.right, y + m_nHourHeight / 2);
        p.setPen(kText);
        p.drawText(QRect(0, y + 2, m_nTimeBarWidth - 6, 16), Qt::AlignRight | Qt::AlignTop, QString::asprintf("%02d:00", h));
    }
    p.restore();
    // Days.
    for (int d = 0; d < GetDayCount(); ++d) {
        const CRect col = DayColumn(d);
        const COleDateTime day(m_dtFirstDay.m_dt + d);
        p.setPen(QColor(190, 196, 204));
        p.drawLine(col.left, 0, col.left, rc.bottom);
        p.setPen(kText);
        // The name comes from the date and not from the column number, since the day view can
        // start on any weekday.
        p.drawText(QRect(col.left, 0, col.Width(), m_nCaptionHeight), Qt::AlignCenter,
                   QString::asprintf("%s %02d.%02d.", dayNames[(day.GetDayOfWeek() + 5) % 7], day.GetDay(), day.GetMonth()));
    }
    p.setPen(QColor(190, 196, 204));
    p.drawLine(0, m_nCaptionHeight - 1, rc.right, m_nCaptionHeight - 1);
    // Appointments: only those on a shown day and hour are drawn.
    p.setClipRect(m_nTimeBarWidth, m_nCaptionHeight, rc.Width() - m_nTimeBarWidth, rc.Height() - m_nCaptionHeight);
    p.setRenderHint(QPainter::Antialiasing);
    const double firstShown = m_dtFirstDay.m_dt, lastShown = m_dtFirstDay.m_dt + GetDayCount();
    for (const auto* app : m_apps) {
        // Leaves out appointments outside the shown days before the loop over days, which matters
        // with a long list.
        if (app->GetFinish().m_dt <= firstShown || app->GetStart().m_dt >= lastShown) continue;
        for (int d = 0; d < GetDayCount(); ++d) {
            const CRect r = GetAppointmentRect(app, d);
            if (r.IsRectEmpty() || r.bottom < m_nCaptionHeight || r.top > rc.bottom) continue;
            const QColor back = Colour(app->GetBackgroundColor(), QColor(204, 224, 255));
            const QColor edge = Colour(app->GetDurationColor(), back.darker(150));
            // Shifted by half a pixel so that the antialiased outline runs through pixel centres
            // and stays sharp.
            const QRectF box(r.left + 0.5, r.top + 0.5, r.Width() - 1.0, r.Height() - 1.0);
            QPainterPath path;
            path.addRoundedRect(box, 3, 3);
            p.fillPath(path, app == m_pSelected ? back.darker(115) : back);
            p.setPen(app == m_pSelected ? QColor(40, 80, 160) : back.darker(125));
            p.drawPath(path);
            // A strip 4 pixels wide at the left edge carries the duration colour, or a darker
            // shade of the background if none was set.
            p.fillRect(QRectF(box.left(), box.top() + 1, 4, box.height() - 2), edge);
            p.setPen(Colour(app->GetForegroundColor(), kText));
            const QString text = HourMinute(app->GetStart()) + QStringLiteral(" ") + Q(app->GetDescription());
            // A short appointment gets one line, centred; a longer one wraps from the top.
            const bool oneLine = box.height() < 2 * p.fontMetrics().height() + 4;
            const QRectF textBox = box.adjusted(8, oneLine ? 0 : 2, -3, oneLine ? 0 : -2);
            const auto lines = AppointmentLines(CString(reinterpret_cast<const char16_t*>(text.utf16())), p.font(),
                                                static_cast<int>(textBox.width()),
                                                oneLine ? 0 : static_cast<int>(textBox.height()));
            if (oneLine) {
                p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, Q(lines.front()));
                continue;
            }
            // The same line spacing by which AppointmentLines counted, so the lines it returned
            // fit the box.
            const int step = p.fontMetrics().lineSpacing();
            for (size_t i = 0; i < lines.size(); ++i)
                p.drawText(QRectF(textBox.left(), textBox.top() + static_cast<double>(i) * step, textBox.width(), step),
                           Qt::AlignLeft | Qt::AlignTop, Q(lines[i]));
        }
    }
}
