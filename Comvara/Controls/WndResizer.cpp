/*
 * Rearranges the controls of a hooked window when it is resized. The elements form a tree: a root
 * for the client area, with controls, panels and split containers below it. Hook comes first,
 * since it makes the root and installs the event filter; the form is then described by naming
 * controls, panels and containers. A resize reaches Relayout, which walks down from the root and
 * computes each area from the original one, the anchors and the parent's change in size. Dragging
 * a bar changes the container's ratio and takes the same path. SaveState and LoadState carry those
 * ratios through the profile.
 */
#include "WndResizer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "Profile.h"
#include "Trace.h"

namespace {
// The root can be named by callers too, for example to save the state of all containers or to move
// a panel back below it.
const char16_t* const kRootName = u"_root";
const char16_t* const kStateSection = u"WndResizer";
constexpr int kMinBar = 5;
// Bar positions are stored as parts of 10000 of the room the two panes share.
constexpr int kStateScale = 10000;

// A null name becomes the empty string, which no element bears because the create functions refuse
// it.
std::u16string Key(LPCTSTR name) { return name ? std::u16string(name) : std::u16string(); }
std::u16string Number(long long n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}
// Id 1001 becomes "#1001". Panels and containers may not start their names with '#', so the two
// kinds of key cannot collide in the one map.
std::u16string ControlKey(UINT id) { return u"#" + Number(id); }
}  // namespace

// A node of the layout tree. The map in WndResizerPrivate owns it; the parent, children and panes
// pointers here own nothing.
struct ResizerElement {
    enum Kind { Root, Control, Panel, Split, Pane };
    Kind kind = Control;
    std::u16string name;
    UINT id = 0;                      // control or placeholder id
    CRect orig;                       // its area in the parent's coordinates of its reference
    CRect ref;                        // the area its children's orig rectangles are relative to
    CRect cur;                        // its area now
    UINT anchor = ANCHOR_LEFT | ANCHOR_TOP;
    ResizerElement* parent = nullptr;
    std::vector<ResizerElement*> children;
    CSize minSize{0, 0};
    // Split containers
    ResizerElement* panes[2] = {nullptr, nullptr};
    // True when the panes stand left and right of the bar, false when they stand above and below.
    // It also selects the axis, width or height, on which gap and ratio are measured.
    bool sideBySide = true;
    int gap = kMinBar;
    double ratio = 0.5;               // first pane's share of the room the panes share
    bool grip = false;
    // The bar is a child of the hooked widget, and Qt deletes it along with that widget; the
    // QPointer then turns null instead of dangling.
    QPointer<QWidget> bar;
};

// The movable bar between the panes of a split container.
class ResizerBar : public QWidget {
public:
    ResizerBar(WndResizerPrivate* owner, ResizerElement* split, QWidget* parent) : QWidget(parent), m_owner(owner), m_split(split)
    {
        setCursor(split->sideBySide ? Qt::SplitHCursor : Qt::SplitVCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override { m_dragging = e->button() == Qt::LeftButton ? false : m_dragging; }

private:
    WndResizerPrivate* m_owner;
    ResizerElement* m_split;
    bool m_dragging = false;
    int m_offset = 0;
};

// Sees the hooked widget's events without the widget needing a class of its own.
class ResizerFilter : public QObject {
public:
    explicit ResizerFilter(WndResizerPrivate* owner) : m_owner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    WndResizerPrivate* m_owner;
};

struct WndResizerPrivate {
    CWnd* parent = nullptr;
    QPointer<QWidget> widget;
    ResizerFilter* filter = nullptr;
    // Owns all elements. The tree's raw pointers stay valid when the map grows, because only the
    // unique_ptr is stored in it; erasing an entry would leave them dangling.
    std::map<std::u16string, std::unique_ptr<ResizerElement>> elements;
    ResizerElement* root = nullptr;

    ResizerElement* Find(const std::u16string& name) const
    {
        auto it = elements.find(name);
        return it == elements.end() ? nullptr : it->second.get();
    }
    // Looked up by id at each call, so no element holds a widget pointer.
    QWidget* ControlWidget(UINT id) const
    {
        CWnd* wnd = parent ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
        return wnd ? wnd->GetWidget() : nullptr;
    }
    static CRect RectOf(const QWidget* w)
    {
        // Built from left plus width because QRect::right() is one less: left 10 and width 100
        // give 110 here, where right() answers 109.
        const QRect g = w->geometry();
        return CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    }
    // The control's element, made (below the root) when first named.
    ResizerElement* ControlElement(UINT id)
    {
        const std::u16string key = ControlKey(id);
        if (ResizerElement* e = Find(key)) return e;
        QWidget* w = ControlWidget(id);
        if (!w || !root) return nullptr;
        auto e = std::make_unique<ResizerElement>();
        e->kind = ResizerElement::Control;
        e->name = key;
        e->id = id;
        // The control's place at this moment becomes its reference, while the root's reference
        // dates from Hook. Controls should therefore be named before the parent changes size, or
        // their margins are measured against the wrong area.
        e->orig = e->ref = e->cur = RectOf(w);
        e->parent = root;
        root->children.push_back(e.get());
        return (elements[key] = std::move(e)).get();
    }
    // Takes the element out of the tree but leaves it in the map. The caller must attach it
    // elsewhere, or Layout no longer reaches it.
    static void Detach(ResizerElement* e)
    {
        if (!e->parent) return;
        auto& c = e->parent->children;
        c.erase(std::remove(c.begin(), c.end(), e), c.end());
        e->parent = nullptr;
    }

    static int Extent(const CRect& r, bool horizontal) { return horizontal ? r.Width() : r.Height(); }
    // The smallest extent along the axis that an element needs (its own minimum or its children's).
    static int MinExtent(const ResizerElement* e, bool horizontal)
    {
        int m = horizontal ? e->minSize.cx : e->minSize.cy;
        if (e->kind == ResizerElement::Pane || e->kind == ResizerElement::Panel) {
            // A child's minimum plus the margins it keeps to this area.
            for (const ResizerElement* c : e->children) {
                // Controls carry no minimum, since SetMinimumSize accepts panels and containers
                // only.
                if (c->kind == ResizerElement::Control) continue;
                // In an area 200 wide, a container 180 wide with a minimum of 100 keeps 20 of
                // margins, so the area needs 120.
                const int margins = std::max(0, Extent(e->ref, horizontal) - Extent(c->orig, horizontal));
                m = std::max(m, MinExtent(c, horizontal) + margins);
            }
        } else if (e->kind == ResizerElement::Split) {
            const int a = MinExtent(e->panes[0], horizontal), b = MinExtent(e->panes[1], horizontal);
            // Along the split the panes add up: minimums of 100 and 80 with a gap of 5 need 185.
            // Across it they share the same extent, so the larger one counts.
            m = std::max(m, e->sideBySide == horizontal ? a + b + e->gap : std::max(a, b));
        }
        return m;
    }

    // Places a..b, measured in the reference p0..p1, into the present q0..q1. With a reference of
    // 0..200 grown to 0..300, the span 20..80 stays 20..80 on the near side, becomes 120..180 on
    // the far side and 20..180 on both. Without either side it behaves as near. When both sides
    // are held and the room shrinks too far, the span collapses to zero instead of turning
    // negative.
    static void AnchorAxis(int a, int b, int p0, int p1, int q0, int q1, bool nearSide, bool farSide, int& outA, int& outB)
    {
        if (nearSide && farSide) {
            outA = a - p0 + q0;
            outB = std::max(outA, b - p1 + q1);
        } else if (farSide) {
            outB = b - p1 + q1;
            outA = outB - (b - a);
        } else {
            outA = a - p0 + q0;
            outB = outA + (b - a);
        }
    }
    static CRect Anchor(const CRect& r, UINT anchor, const CRect& pRef, const CRect& pCur)
    {
        CRect out;
        AnchorAxis(r.left, r.right, pRef.left, pRef.right, pCur.left, pCur.right, anchor & ANCHOR_LEFT, anchor & ANCHOR_RIGHT, out.left,
                   out.right);
        AnchorAxis(r.top, r.bottom, pRef.top, pRef.bottom, pCur.top, pCur.bottom, anchor & ANCHOR_TOP, anchor & ANCHOR_BOTTOM, out.top,
                   out.bottom);
        return out;
    }

    // The first pane's extent for the container's current area, kept within the panes' minimums.
    static int PanePosition(const ResizerElement* s)
    {
        // A container 405 wide with a gap of 5 has a room of 400; a ratio of 0.25 puts the bar at
        // 100, or at 120 if the first pane needs that much.
        const int room = std::max(0, Extent(s->cur, s->sideBySide) - s->gap);
        const int lo = MinExtent(s->panes[0], s->sideBySide), hi = room - MinExtent(s->panes[1], s->sideBySide);
        int pos = static_cast<int>(std::lround(s->ratio * room));
        if (pos > hi) pos = hi;
        // Applied after the upper limit, so the first pane's minimum wins when both do not fit.
        // The clamp below still keeps the position within the room.
        if (pos < lo) pos = lo;
        return std::clamp(pos, 0, room);
    }

    // pRef is the parent's original area and pCur its present one. Since areas are computed from
    // orig and not from the previous layout, rounding does not build up over many resizes.
    void Layout(ResizerElement* e, const CRect& pRef, const CRect& pCur)
    {
        // A pane gets its area from its container below, and the root gets its own from Relayout,
        // so neither is anchored.
        if (e->kind != ResizerElement::Pane && e->kind != ResizerElement::Root) e->cur = Anchor(e->orig, e->anchor, pRef, pCur);
        switch (e->kind) {
        case ResizerElement::Control:
            if (QWidget* w = ControlWidget(e->id)) w->setGeometry(e->cur.left, e->cur.top, std::max(0, e->cur.Width()), std::max(0, e->cur.Height()));
            return;
        case ResizerElement::Split: {
            const int pos = PanePosition(e);
            CRect a = e->cur, b = e->cur, barRect = e->cur;
            if (e->sideBySide) {
                a.right = a.left + pos;
                b.left = a.right + e->gap;
                barRect.left = a.right;
                barRect.right = b.left;
            } else {
                a.bottom = a.top + pos;
                b.top = a.bottom + e->gap;
                barRect.top = a.bottom;
                barRect.bottom = b.top;
            }
            e->panes[0]->cur = a;
            e->panes[1]->cur = b;
            for (ResizerElement* pane : e->panes) {
                // The pane's children were measured against the placeholder's original area, so
                // that is their reference.
                for (ResizerElement* c : pane->children) Layout(c, pane->ref, pane->cur);
            }
            // The bar is made at the container's first layout, when its area is known. A child
            // added to a widget that is already visible stays hidden until show() is called.
            if (!e->bar && widget) {
                e->bar = new ResizerBar(this, e, widget);
                e->bar->show();
            }
            if (e->bar) {
                e->bar->setGeometry(barRect.left, barRect.top, std::max(0, barRect.Width()), std::max(0, barRect.Height()));
                // Keeps the bar above sibling controls, which could otherwise cover it and take
                // its mouse events.
                e->bar->raise();
                e->bar->update();
            }
            return;
        }
        // Root and panels come here. Panes do not, as they hang in panes and not in a children
        // list.
        default:
            for (ResizerElement* c : e->children) Layout(c, e->ref, e->cur);
            return;
        }
    }

    void Relayout()
    {
        if (!root || !widget) return;
        root->cur = CRect(0, 0, widget->width(), widget->height());
        Layout(root, root->ref, root->cur);
    }

    // Moves a container's bar to a first-pane extent (the mouse or a caller), kept within the
    // panes' minimums.
    void MoveBar(ResizerElement* s, int pos)
    {
        // At least 1, because it is the divisor below.
        const int room = std::max(1, Extent(s->cur, s->sideBySide) - s->gap);
        s->ratio = static_cast<double>(pos) / room;
        // Writes the limited position back as the ratio. With a room of 400 and a first minimum of
        // 100, a drag to 50 gives 0.125, PanePosition answers 100 and the ratio becomes 0.25.
        // Without this step the ratio would keep a place the bar never took.
        s->ratio = static_cast<double>(PanePosition(s)) / room;
        Relayout();
    }

    // Collects the element itself, if it is a container, and those nested in it, outer ones first.
    // Panes need their own branch because a container's children list does not hold them.
    void CollectSplits(ResizerElement* e, std::vector<ResizerElement*>& out)
    {
        if (e->kind == ResizerElement::Split) out.push_back(e);
        if (e->kind == ResizerElement::Split) {
            for (ResizerElement* pane : e->panes) CollectSplits(pane, out);
        } else {
            for (ResizerElement* c : e->children) CollectSplits(c, out);
        }
    }
};

void ResizerBar::paintEvent(QPaintEvent*)
{
    // Without a grip nothing is drawn, but the bar can still be dragged.
    if (!m_split->grip) return;
    QPainter p(this);
    const QColor dark = palette().color(QPalette::Mid), light = palette().color(QPalette::Light);
    const QPoint c = rect().center();
    // Three grip dots across the middle of the bar.
    for (int i = -1; i <= 1; ++i) {
        // The dots lie 5 pixels apart along the bar; the light square, one pixel down and right of
        // the dark one, gives each a raised edge.
        const QPoint at = m_split->sideBySide ? QPoint(c.x() - 1, c.y() + i * 5 - 1) : QPoint(c.x() + i * 5 - 1, c.y() - 1);
        p.fillRect(QRect(at + QPoint(1, 1), QSize(2, 2)), light);
        p.fillRect(QRect(at, QSize(2, 2)), dark);
    }
}

void ResizerBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    m_dragging = true;
    const QPoint p = e->position().toPoint();
    // Remembers where on the bar it was gripped, so that it does not jump under the pointer when
    // the drag begins.
    m_offset = m_split->sideBySide ? p.x() : p.y();
}

void ResizerBar::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_dragging || !(e->buttons() & Qt::LeftButton)) return;
    // Parent coordinates are needed because the bar itself moves during the drag, which shifts its
    // local ones.
    const QPoint inParent = mapToParent(e->position().toPoint());
    // With the pointer at 250 in the parent, a grip offset of 2 and a container starting at 20,
    // the first pane becomes 228 wide.
    const int pos = m_split->sideBySide ? inParent.x() - m_offset - m_split->cur.left : inParent.y() - m_offset - m_split->cur.top;
    m_owner->MoveBar(m_split, pos);
}

bool ResizerFilter::eventFilter(QObject* watched, QEvent* e)
{
    // The widget already has its new size when this event arrives. Returning false lets the widget
    // handle the event as well.
    if (e->type() == QEvent::Resize && watched == m_owner->widget.data()) m_owner->Relayout();
    return false;
}

// ---- CWndResizer ----------------------------------------------------------------------------

CWndResizer::CWndResizer() : d(std::make_unique<WndResizerPrivate>()) {}

CWndResizer::~CWndResizer() { Unhook(); }

BOOL CWndResizer::Hook(CWnd* pParent)
{
    // One resizer serves one window at a time; a second Hook fails until Unhook has run.
    if (!pParent || d->parent || !pParent->GetWidget()) return FALSE;
    d->parent = pParent;
    d->widget = pParent->GetWidget();
    auto root = std::make_unique<ResizerElement>();
    root->kind = ResizerElement::Root;
    root->name = kRootName;
    // The client size at this moment is the reference against which all anchoring below the root
    // is measured.
    root->orig = root->ref = root->cur = CRect(0, 0, d->widget->width(), d->widget->height());
    root->anchor = ANCHOR_ALL;
    d->root = root.get();
    d->elements[kRootName] = std::move(root);
    d->filter = new ResizerFilter(d.get());
    d->widget->installEventFilter(d->filter);
    return TRUE;
}

// Takes down the bars, the filter and the whole tree, after which Hook may be called again.
// Controls stay where the last layout put them, and the pane placeholders stay hidden.
BOOL CWndResizer::Unhook()
{
    if (!d->parent) return FALSE;
    for (auto& [name, e] : d->elements) {
        // Bars point to their elements and to the private data, so they go before the map is
        // cleared.
        if (e->bar) delete e->bar.data();
    }
    if (d->widget && d->filter) d->widget->removeEventFilter(d->filter);
    delete d->filter;
    d->filter = nullptr;
    d->elements.clear();
    d->root = nullptr;
    d->widget = nullptr;
    d->parent = nullptr;
    return TRUE;
}

BOOL CWndResizer::IsHooked() const { return d->parent ? TRUE : FALSE; }

BOOL CWndResizer::SetAnchor(UINT uID, UINT uAnchor)
{
    ResizerElement* e = d->ControlElement(uID);
    if (!e) return FALSE;
    // Bits outside ANCHOR_ALL are dropped. The new anchor shows at the next layout, as nothing is
    // moved here.
    e->anchor = uAnchor & ANCHOR_ALL;
    return TRUE;
}

BOOL CWndResizer::SetAnchor(LPCTSTR pszName, UINT uAnchor)
{
    ResizerElement* e = d->Find(Key(pszName));
    // The root follows the window and a pane follows its container's ratio, so an anchor has no
    // meaning for them.
    if (!e || e->kind == ResizerElement::Root || e->kind == ResizerElement::Pane) return FALSE;
    e->anchor = uAnchor & ANCHOR_ALL;
    return TRUE;
}

BOOL CWndResizer::GetAnchor(UINT uID, UINT& uAnchor) const
{
    // Uses Find and not ControlElement, so that asking for an anchor does not register the
    // control.
    ResizerElement* e = d->Find(ControlKey(uID));
    if (!e) return FALSE;
    uAnchor = e->anchor;
    return TRUE;
}

BOOL CWndResizer::GetAnchor(LPCTSTR pszName, UINT& uAnchor) const
{
    ResizerElement* e = d->Find(Key(pszName));
    if (!e) return FALSE;
    uAnchor = e->anchor;
    return TRUE;
}

// Groups controls into a panel that is anchored as one. All ids are checked before the first
// control is moved, so a refusal leaves none inside a half-built panel.
BOOL CWndResizer::CreatePanel(LPCTSTR pszName, std::initializer_list<UINT> ids)
{
    const std::u16string name = Key(pszName);
    if (!d->root || name.empty() || name[0] == u'#' || d->Find(name) || ids.size() == 0) return FALSE;
    std::vector<ResizerElement*> members;
    CRect bounds;
    for (UINT id : ids) {
        ResizerElement* c = d->ControlElement(id);
        // A control belongs to one panel.
        if (!c || c->parent != d->root || std::find(members.begin(), members.end(), c) != members.end()) return FALSE;
        members.push_back(c);
        // The first member is taken as it is; joining it with the empty rectangle would pull the
        // panel to 0,0. After that the bounds grow: 10..60 and 40..120 give 10..120.
        bounds = members.size() == 1 ? c->orig : CRect(std::min(bounds.left, c->orig.left), std::min(bounds.top, c->orig.top),
                                                       std::max(bounds.right, c->orig.right), std::max(bounds.bottom, c->orig.bottom));
    }
    auto panel = std::make_unique<ResizerElement>();
    panel->kind = ResizerElement::Panel;
    panel->name = name;
    // The reference equals the bounds in the form's coordinates, so the members' original areas
    // stay valid without conversion.
    panel->orig = panel->ref = panel->cur = bounds;
    for (ResizerElement* c : members) {
        WndResizerPrivate::Detach(c);
        c->parent = panel.get();
        panel->children.push_back(c);
    }
    panel->parent = d->root;
    d->root->children.push_back(panel.get());
    d->elements[name] = std::move(panel);
    return TRUE;
}

BOOL CWndResizer::CreateSplitContainer(LPCTSTR pszName, UINT uIDPane1, UINT uIDPane2)
{
    const std::u16string name = Key(pszName);
    if (!d->root || name.empty() || name[0] == u'#' || d->Find(name) || uIDPane1 == uIDPane2) return FALSE;
    QWidget* w1 = d->ControlWidget(uIDPane1);
    QWidget* w2 = d->ControlWidget(uIDPane2);
    // The placeholders must not be elements yet. The pane is stored under the same key, and
    // replacing an entry would destroy an element the tree still points to.
    if (!w1 || !w2 || d->Find(ControlKey(uIDPane1)) || d->Find(ControlKey(uIDPane2))) return FALSE;
    const CRect r1 = WndResizerPrivate::RectOf(w1), r2 = WndResizerPrivate::RectOf(w2);
    auto split = std::make_unique<ResizerElement>();
    split->kind = ResizerElement::Split;
    split->name = name;
    // The second placeholder must start at or beyond the right edge of the first to count as
    // beside it; otherwise the two are taken as stacked, the first on top.
    split->sideBySide = r2.left >= r1.right;
    split->gap = std::max(kMinBar, split->sideBySide ? r2.left - r1.right : r2.top - r1.bottom);
    split->orig = split->ref = split->cur =
        CRect(std::min(r1.left, r2.left), std::min(r1.top, r2.top), std::max(r1.right, r2.right), std::max(r1.bottom, r2.bottom));
    const int room = std::max(1, WndResizerPrivate::Extent(split->orig, split->sideBySide) - split->gap);
    // Placeholders at 10..200 and 206..400 give a gap of 6, a room of 390 - 6 = 384 and a ratio of
    // 190 / 384, about 0.495.
    split->ratio = std::clamp(static_cast<double>(WndResizerPrivate::Extent(r1, split->sideBySide)) / room, 0.0, 1.0);
    const UINT ids[2] = {uIDPane1, uIDPane2};
    const CRect rects[2] = {r1, r2};
    for (int i = 0; i < 2; ++i) {
        auto pane = std::make_unique<ResizerElement>();
        pane->kind = ResizerElement::Pane;
        pane->name = ControlKey(ids[i]);
        pane->id = ids[i];
        pane->orig = pane->ref = pane->cur = rects[i];
        pane->parent = split.get();
        split->panes[i] = pane.get();
        d->elements[pane->name] = std::move(pane);
        // The placeholder only marks the pane.
        if (QWidget* w = d->ControlWidget(ids[i])) w->hide();
    }
    split->parent = d->root;
    d->root->children.push_back(split.get());
    d->elements[name] = std::move(split);
    return TRUE;
}

BOOL CWndResizer::SetParent(LPCTSTR pszName, UINT uIDPane)
{
    ResizerElement* e = d->Find(Key(pszName));
    ResizerElement* pane = d->Find(ControlKey(uIDPane));
    if (!e || !pane || pane->kind != ResizerElement::Pane || (e->kind != ResizerElement::Panel && e->kind != ResizerElement::Split))
        return FALSE;
    // Not into a pane of itself.
    for (ResizerElement* p = pane; p; p = p->parent) {
        if (p == e) return FALSE;
    }
    WndResizerPrivate::Detach(e);
    // Standing inside the placeholder, it keeps its margins there; standing elsewhere on the form,
    // it moves into the pane and fills it. Its children keep their places relative to its own area.
    const CRect& p = pane->ref;
    const bool inside = e->ref.left >= p.left && e->ref.top >= p.top && e->ref.right <= p.right && e->ref.bottom <= p.bottom;
    e->orig = inside ? e->ref : p;
    // Held on all four sides, it grows and shrinks with the pane whatever anchor it had before.
    e->anchor = ANCHOR_ALL;
    e->parent = pane;
    pane->children.push_back(e);
    return TRUE;
}

BOOL CWndResizer::SetParent(LPCTSTR pszName, LPCTSTR pszParentName)
{
    ResizerElement* e = d->Find(Key(pszName));
    ResizerElement* target = d->Find(Key(pszParentName));
    if (!e || !target || e == target || (e->kind != ResizerElement::Panel && e->kind != ResizerElement::Split)) return FALSE;
    if (target->kind != ResizerElement::Panel && target->kind != ResizerElement::Root) return FALSE;
    for (ResizerElement* p = target; p; p = p->parent) {
        if (p == e) return FALSE;
    }
    WndResizerPrivate::Detach(e);
    // Undoes the area an earlier move into a pane may have set, so the element returns to its own
    // original place. Its anchor is left as it is.
    e->orig = e->ref;
    e->parent = target;
    target->children.push_back(e);
    return TRUE;
}

BOOL CWndResizer::SetShowSplitterGrip(LPCTSTR pszName, BOOL bShow)
{
    ResizerElement* e = d->Find(Key(pszName));
    if (!e || e->kind != ResizerElement::Split) return FALSE;
    e->grip = bShow != FALSE;
    if (e->bar) e->bar->update();
    return TRUE;
}

BOOL CWndResizer::SetMinimumSize(LPCTSTR pszName, CSize size)
{
    ResizerElement* e = d->Find(Key(pszName));
    if (!e || (e->kind != ResizerElement::Panel && e->kind != ResizerElement::Split) || size.cx < 0 || size.cy < 0) return FALSE;
    // Takes part in PanePosition when the element stands in a pane, and limits the bar from the
    // next layout on.
    e->minSize = size;
    return TRUE;
}

BOOL CWndResizer::SetSplitterPosition(LPCTSTR pszName, int nPosition)
{
    ResizerElement* e = d->Find(Key(pszName));
    if (!e || e->kind != ResizerElement::Split) return FALSE;
    // The position is the first pane's extent, counted from the container's own edge. It is
    // limited like a drag and laid out at once.
    d->MoveBar(e, nPosition);
    return TRUE;
}

int CWndResizer::GetSplitterPosition(LPCTSTR pszName) const
{
    ResizerElement* e = d->Find(Key(pszName));
    if (!e || e->kind != ResizerElement::Split) return -1;
    // Computed from the ratio and the container's present area, so it already respects the
    // minimums.
    return WndResizerPrivate::PanePosition(e);
}

BOOL CWndResizer::SaveState(LPCTSTR pszName)
{
    // The name selects the subtree and also serves as the profile entry, so LoadState has to be
    // given the same one.
    ResizerElement* e = d->Find(Key(pszName));
    if (!e || !pszName) return FALSE;
    std::vector<ResizerElement*> splits;
    d->CollectSplits(e, splits);
    if (splits.empty()) return FALSE;
    // "name=parts;" for every container inside, in parts of 10000 of the panes' room.
    CString state;
    for (ResizerElement* s : splits) {
        state += CString(s->name.c_str());
        state += u"=";
        // A ratio of 0.4948 is stored as 4948. Storing a share instead of pixels lets the state
        // fit a window of another size.
        state += Number(std::lround(s->ratio * kStateScale)).c_str();
        state += u";";
    }
    return AfxWriteProfileString(kStateSection, pszName, state);
}

BOOL CWndResizer::LoadState(LPCTSTR pszName)
{
    ResizerElement* e = d->Find(Key(pszName));
    if (!e || !pszName) return FALSE;
    const CString stored = AfxGetProfileString(kStateSection, pszName, u"");
    if (stored.IsEmpty()) return FALSE;
    std::vector<ResizerElement*> splits;
    d->CollectSplits(e, splits);
    // Read every pair first: a damaged value changes nothing.
    std::vector<std::pair<ResizerElement*, double>> values;
    const std::u16string text(stored.GetString());
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find(u';', at);
        // Each pair must be closed by a semicolon, so text that was cut short is refused.
        if (end == std::u16string::npos) return FALSE;
        const std::u16string item = text.substr(at, end - at);
        at = end + 1;
        // Searches from the end, because a container's name may itself contain '='.
        const size_t eq = item.rfind(u'=');
        if (eq == std::u16string::npos || eq == 0 || eq + 1 >= item.size()) return FALSE;
        const std::u16string name = item.substr(0, eq), number = item.substr(eq + 1);
        // At most five digits keeps the sum below at 99999 or less, far from overflowing an int.
        if (number.size() > 5 || !std::all_of(number.begin(), number.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) return FALSE;
        int parts = 0;
        for (char16_t c : number) parts = parts * 10 + (c - u'0');
        if (parts > kStateScale) return FALSE;
        auto it = std::find_if(splits.begin(), splits.end(), [&](ResizerElement* s) { return s->name == name; });
        // Pairs for containers that are not in this subtree are skipped, and containers without a
        // pair keep their ratio.
        if (it != splits.end()) values.emplace_back(*it, static_cast<double>(parts) / kStateScale);
    }
    if (values.empty()) return FALSE;
    for (auto& [s, ratio] : values) s->ratio = ratio;
    // The minimums are applied here by PanePosition, while the loaded ratio itself stays as
    // stored.
    d->Relayout();
    return TRUE;
}

// Resizes are already caught by the filter; a call here applies changes such as a new anchor,
// parent or minimum, which do not lay out by themselves.
void CWndResizer::OnResize() { d->Relayout(); }

BOOL CWndResizer::GetRect(LPCTSTR pszName, CRect& rect) const
{
    ResizerElement* e = d->Find(Key(pszName));
    if (!e) return FALSE;
    // The area of the last layout in the hooked widget's coordinates, or the original area if
    // there has been none yet.
    rect = e->cur;
    return TRUE;
}
