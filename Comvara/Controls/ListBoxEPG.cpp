/*
 * Lists the events of an array, finds them by time, and lets the user drag one out. Each row holds
 * its event's pointer, which GetItem returns for selection, drawing and dragging alike. A drag
 * begins in OnLButtonDown, which only notes the row and point; OnMouseMove calls StartDrag once
 * the mouse has gone far enough. StartDrag packs the event, tells the parent and runs DoDragDrop,
 * which blocks until the drop or its cancel. The three mouse handlers share m_nDragItem, where -1
 * means that no row is waiting to be dragged.
 */
#include "ListBoxEPG.h"

#include <cmath>

#include <QApplication>
#include <QDrag>
#include <QFontMetrics>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QWidget>

#include "ColorRef.h"
#include "FenestroModule.h"
#include "LocalAutoMutex.h"
#include "OleDateTime.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CListBoxEPG, CNuvModelListBox)

BEGIN_MESSAGE_MAP(CListBoxEPG, CNuvModelListBox)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

namespace {
// Events are told apart to the second, as the receiver gives their times.
long long Seconds(double dDate) { return std::llround(dDate * 86400.0); }
}  // namespace

CListBoxEPG::CListBoxEPG() : m_nDragItem(-1) {}

int CListBoxEPG::SetData(CEPGArray* pEPGs)
{
    ResetContent();
    // A row noted for dragging belongs to the old content and must not be applied to the new rows.
    m_nDragItem = -1;
    if (!pEPGs || !m_hWnd) return 0;
    CLocalAutoMutex lock(pEPGs->GetSyncObject(), 0);
    for (int i = 0; i < pEPGs->GetSize(); ++i) {
        CEPG* pEPG = pEPGs->GetAt(i);
        if (!pEPG) continue;
        AddItem(pEPG->GetTitle(), pEPG);
    }
    return GetCount();
}

CEPG* CListBoxEPG::GetItem(int nIndex) const { return static_cast<CEPG*>(GetItemObject(nIndex)); }

CEPG* CListBoxEPG::GetSelectedItem() const { return GetItem(GetCurSel()); }

int CListBoxEPG::SetSelectedItem(LPCTSTR pszEPGID, double dStart)
{
    const CString id(pszEPGID ? pszEPGID : u"");
    for (int i = 0; i < GetCount(); ++i) {
        CEPG* pEPG = GetItem(i);
        // Times are fractions of a day held as doubles, so they are compared as rounded seconds; a
        // tiny arithmetic difference would otherwise miss the event.
        if (pEPG && id == pEPG->GetID() && Seconds(pEPG->GetTime()) == Seconds(dStart)) return SetCurSel(i);
    }
    SetCurSel(-1);
    return -1;
}

int CListBoxEPG::SetSelectedItem(double dStart, double dDuration)
{
    for (int i = 0; i < GetCount(); ++i) {
        CEPG* pEPG = GetItem(i);
        if (pEPG && Seconds(pEPG->GetTime()) == Seconds(dStart) && Seconds(pEPG->GetDuration()) == Seconds(dDuration))
            return SetCurSel(i);
    }
    SetCurSel(-1);
    return -1;
}

int CListBoxEPG::SetSelectionTime(double dTime, BOOL bScrollToTop)
{
    // Working in whole seconds keeps the borders between events exact, so that one event's end and
    // the next one's start compare equal.
    const long long now = Seconds(dTime > 0 ? dTime : COleDateTime::GetCurrentTime().m_dt);
    // The running event, else the first one still to come (the list need not be sorted).
    int best = -1;
    long long bestStart = 0;
    for (int i = 0; i < GetCount(); ++i) {
        CEPG* pEPG = GetItem(i);
        if (!pEPG) continue;
        const long long start = Seconds(pEPG->GetTime());
        const long long end = Seconds(pEPG->GetTime() + pEPG->GetDuration());
        // The end does not belong to the event: with one event from 9:00 to 10:00 and the next
        // from 10:00, the time 10:00 selects the second. A running event ends the search at once,
        // whatever was noted before.
        if (start <= now && now < end) {
            best = i;
            break;
        }
        // Keeps the earliest future start. At 10:05, with events at 11:00 and then 10:30 in the
        // list, the first is noted and then replaced by the second. Events that are over match
        // neither test, so best stays -1 when nothing else is left.
        if (start > now && (best < 0 || start < bestStart)) {
            best = i;
            bestStart = start;
        }
    }
    SetCurSel(best);
    if (best >= 0 && bScrollToTop) {
        if (auto* list = qobject_cast<QListWidget*>(GetWidget())) list->scrollToItem(list->item(best), QAbstractItemView::PositionAtTop);
    }
    return best;
}

LPCTSTR CListBoxEPG::GetClipboardFormatGUID() { return u"{5C0E4B8D-2F7A-4E61-9B3C-7D1A0E6F42B5}"; }

CString CListBoxEPG::GetClipboardMimeType()
{
    CString type(u"application/x-qanvisng-dragdrop");
    type += GetClipboardFormatGUID();
    return type;
}

DROPEFFECT CListBoxEPG::StartDrag(int nIndex)
{
    CEPG* pEPG = GetItem(nIndex);
    if (!pEPG) return DROPEFFECT_NONE;
    if (!IsDragAllowed()) {
        CTRACE(CTRACE_LEVEL_DUMP, u"CListBoxEPG::StartDrag: drag not allowed");
        return DROPEFFECT_NONE;
    }
    // Packing comes before the first notice to the parent, so a failure here leaves no start
    // notice without its end. The drag then works on this copy and no longer needs the event
    // itself.
    const std::vector<BYTE> data = CDragDropObject::SerializeDragAndDrop(pEPG);
    if (data.empty()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CListBoxEPG::StartDrag: the event could not be packed");
        return DROPEFFECT_NONE;
    }
    // Handles are taken before the drag because windows may be destroyed while it runs; after it,
    // neither this object's members nor the parent pointer are used.
    const HWND hWnd = m_hWnd;
    CWnd* parent = GetParent();
    const HWND hParent = parent ? parent->GetSafeHwnd() : nullptr;
    if (parent) parent->SendMessage(WM_DRAGING, 1, reinterpret_cast<LPARAM>(hWnd));
    const DROPEFFECT effect = DoDragDrop(data);
    // The drop may have closed the parent: tell it only when it still lives.
    if (CWnd* after = hParent ? CWnd::FromHandle(hParent) : nullptr) after->SendMessage(WM_DRAGING, 0, reinterpret_cast<LPARAM>(hWnd));
    return effect;
}

QMimeData* CListBoxEPG::CreateDragData(const std::vector<BYTE>& data)
{
    auto* mime = new QMimeData;
    // The bytes are copied into the QByteArray, so the vector need not outlive this call.
    mime->setData(QString::fromUtf16(GetClipboardMimeType().GetString()),
                  QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
    return mime;
}

DROPEFFECT CListBoxEPG::DoDragDrop(const std::vector<BYTE>& data)
{
    QWidget* w = GetWidget();
    if (!w) return DROPEFFECT_NONE;
    auto* drag = new QDrag(w);
    // The drag object takes ownership of the MIME data here, and Qt disposes of the drag itself
    // after exec.
    drag->setMimeData(CreateDragData(data));
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    // Copy is the one action offered, so any other result counts as no drop.
    return action == Qt::CopyAction ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

void CListBoxEPG::OnLButtonDown(UINT nFlags, CPoint point)
{
    // The row is fixed at the press, so the drag takes the event under the first point even when
    // the mouse has moved to another row by the time it starts.
    m_nDragItem = ItemFromPt(point, FALSE);
    m_ptDragStart = point;
    CNuvModelListBox::OnLButtonDown(nFlags, point);
}

void CListBoxEPG::OnLButtonUp(UINT nFlags, CPoint point)
{
    m_nDragItem = -1;
    CNuvModelListBox::OnLButtonUp(nFlags, point);
}

void CListBoxEPG::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_nDragItem >= 0 && (nFlags & MK_LBUTTON)) {
        const int dx = point.x - m_ptDragStart.x, dy = point.y - m_ptDragStart.y;
        // Squares are compared to avoid a root. With a start distance of 10, a move of 6 across
        // and 8 down gives 36 + 64 = 100 and just starts the drag.
        if (dx * dx + dy * dy >= QApplication::startDragDistance() * QApplication::startDragDistance()) {
            const int item = m_nDragItem;
            // Cleared before the blocking call, so that mouse moves handled during or after the
            // drag cannot start it a second time.
            m_nDragItem = -1;
            StartDrag(item);
            return;
        }
    } else if (!(nFlags & MK_LBUTTON)) {
        // The button may have been released outside the list, where OnLButtonUp did not hear of
        // it; a move without the button drops the noted row.
        m_nDragItem = -1;
    }
    CNuvModelListBox::OnMouseMove(nFlags, point);
}

void CListBoxEPG::OnDrawItemContent(CDC* pDC, CRect rect, int nIndex)
{
    CNuvModelListBox::OnDrawItemContent(pDC, rect, nIndex);
    CEPG* pEPG = GetItem(nIndex);
    QPainter* p = pDC ? pDC->GetPainter() : nullptr;
    QWidget* w = GetWidget();
    if (!pEPG || !p || !w) return;

    p->save();
    const QRect r(rect.left, rect.top, rect.Width(), rect.Height());
    const QColor text = QColorFromColorRef(pDC->GetTextColor());
    if (pEPG->IsMarked()) {
        // The running event.
        p->fillRect(QRect(r.left() + 1, r.top() + 3, 4, r.height() - 6), QColorFromColorRef(BGKitColors::Highlight()));
    }
    const COleDateTime start(pEPG->GetTime()), end(pEPG->GetTime() + pEPG->GetDuration());
    const CString when = start.Format(u"%d.%m.  %H:%M") + CString(u" - ") + end.Format(u"%H:%M");
    QFont font = w->font();
    const int line = QFontMetrics(font).height();
    // The left inset of 10 leaves room for the bar, which covers left + 1 to left + 5. With a line
    // height of 16 and the row's top at 0, the times take 4 to 20 and the title 20 to 36.
    const QRect textRect = r.adjusted(10, 4, -4, -4);
    p->setPen(text);
    p->setFont(font);
    p->drawText(QRect(textRect.left(), textRect.top(), textRect.width(), line), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QString::fromUtf16(when.GetString()));
    font.setBold(true);
    p->setFont(font);
    // Measured after the switch to bold, so the shortened title fits the width it really takes.
    const QString title = QString::fromUtf16(pEPG->GetTitle());
    p->drawText(QRect(textRect.left(), textRect.top() + line, textRect.width(), line), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                p->fontMetrics().elidedText(title, Qt::ElideRight, textRect.width()));
    p->restore();
}
