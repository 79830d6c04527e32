#include "KitGantt.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "Archive.h"
#include "ColorRef.h"
#include "Resources.h"

namespace {
QString Q(const CString& s) { return QString::fromUtf16(s.GetString()); }
QColor Colour(COLORREF c, QColor fallback) { return c == CLR_DEFAULT ? fallback : QColorFromColorRef(c); }
QString HourMinute(const COleDateTime& dt) { return QString::asprintf("%02d:%02d", dt.GetHour(), dt.GetMinute()); }
const QColor kGridLine(222, 226, 232), kHeaderBack(243, 245, 248), kText(40, 44, 52);

// A widget that leaves its painting and tooltips to a callback.
class PaintWidget : public QWidget {
public:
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
        if (e->type() == QEvent::ToolTip && m_tip) {
            auto* he = static_cast<QHelpEvent*>(e);
            const CString text = m_tip(CPoint(he->pos().x(), he->pos().y()));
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

void CBCGPGanttItemStorage::Add(CBCGPGanttItem* pItem)
{
    if (!pItem || IndexOf(pItem) >= 0) return;
    m_items.push_back(pItem);
    Changed();
}

BOOL CBCGPGanttItemStorage::Remove(CBCGPGanttItem* pItem)
{
    const int i = IndexOf(pItem);
    if (i < 0) return FALSE;
    m_items.erase(m_items.begin() + i);
    delete pItem;
    Changed();
    return TRUE;
}

void CBCGPGanttItemStorage::RemoveAll()
{
    for (auto* item : m_items) delete item;
    m_items.clear();
    Changed();
}

int CBCGPGanttItemStorage::IndexOf(const CBCGPGanttItem* pItem) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), pItem);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

void CBCGPGanttItemStorage::Changed()
{
    if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->Invalidate();
}

// ---- chart ------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CBCGPGanttChart, CWnd)

CBCGPGanttChart::CBCGPGanttChart() : m_timeDelta(0, 0, 0, 30), m_ownStorage(this)
{
    m_pStorage = &m_ownStorage;
    const COleDateTime now = COleDateTime::GetCurrentTime();
    m_dtLeftmost.SetDateTime(now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), 0, 0);
}

CBCGPGanttChart::~CBCGPGanttChart()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CBCGPGanttChart::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QWidget* CBCGPGanttChart::CreateWidget(QWidget* parent, DWORD)
{
    return new PaintWidget(parent, [this](QPainter& p) { Paint(&p); }, [this](CPoint pt) { return GetToolTipTextAt(pt); });
}

BOOL CBCGPGanttChart::SetTimeDelta(const COleDateTimeSpan& delta, BOOL bRedraw)
{
    // Time per pixel: the layout divides by it.
    if (delta.GetStatus() != COleDateTimeSpan::valid || !std::isfinite(delta.m_span) || delta.m_span <= 0.0) return FALSE;
    m_timeDelta = delta;
    if (bRedraw && m_hWnd) RedrawWindow();
    return TRUE;
}

void CBCGPGanttChart::SetLeftmostDateTime(const COleDateTime& dt)
{
    if (dt.GetStatus() != COleDateTime::valid) return;
    m_dtLeftmost = dt;
    if (m_hWnd) Invalidate();
}

int CBCGPGanttChart::TimeToClient(const COleDateTime& dt) const
{
    const double px = (static_cast<double>(dt.m_dt) - static_cast<double>(m_dtLeftmost.m_dt)) / m_timeDelta.m_span;
    return static_cast<int>(std::lround(std::clamp(px, -1.0e6, 1.0e6)));
}

COleDateTime CBCGPGanttChart::ClientToTime(int x) const { return COleDateTime(m_dtLeftmost.m_dt + x * m_timeDelta.m_span); }

CRect CBCGPGanttChart::GetItemRect(int nRow) const
{
    const CBCGPGanttItem* item = m_pStorage ? m_pStorage->GetItem(nRow) : nullptr;
    if (!item) return CRect();
    const int top = m_nHeaderHeight + nRow * m_nRowHeight;
    const int bar = std::max(6, m_nRowHeight * 3 / 5);
    const int y = top + (m_nRowHeight - bar) / 2;
    int right = TimeToClient(item->GetFinishTime());
    const int left = TimeToClient(item->GetStartTime());
    if (right <= left) right = left + 1;
    return CRect(left, y, right, y + bar);
}

CBCGPGanttItem* CBCGPGanttChart::HitTest(CPoint pt) const
{
    if (!m_pStorage) return nullptr;
    for (int i = 0; i < m_pStorage->GetCount(); ++i)
        if (GetItemRect(i).PtInRect(pt)) return m_pStorage->GetItem(i);
    return nullptr;
}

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
    if (!m_bShowTooltips || !m_ToolTip.IsActive()) return CString();
    return QueryToolTipText(HitTest(pt));
}

void CBCGPGanttChart::Paint(void* pPainter)
{
    QPainter& p = *static_cast<QPainter*>(pPainter);
    CRect rc;
    GetClientRect(&rc);
    const int w = rc.Width(), h = rc.Height();
    p.fillRect(0, 0, w, m_nHeaderHeight, kHeaderBack);

    // Rows: a light band every other row.
    const int rows = m_pStorage ? m_pStorage->GetCount() : 0;
    for (int i = 0; i < rows; ++i) {
        const int top = m_nHeaderHeight + i * m_nRowHeight;
        if (i % 2) p.fillRect(0, top, w, m_nRowHeight, QColor(249, 250, 252));
        p.setPen(kGridLine);
        p.drawLine(0, top + m_nRowHeight - 1, w, top + m_nRowHeight - 1);
    }

    // The axis: a tick step of a round number of minutes that leaves at least 60 pixels.
    static const int steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 10080};
    const double pxPerMinute = 1.0 / (m_timeDelta.m_span * 1440.0);
    int step = steps[std::size(steps) - 1];
    for (int s : steps)
        if (s * pxPerMinute >= 60.0) {
            step = s;
            break;
        }
    const double first = std::floor(m_dtLeftmost.m_dt * 1440.0 / step) * step;  // in minutes
    p.setFont(QFont(p.font().family(), -1));
    for (double m = first;; m += step) {
        const COleDateTime t(m / 1440.0);
        const int x = TimeToClient(t);
        if (x > w) break;
        if (x < 0) continue;
        p.setPen(kGridLine);
        p.drawLine(x, m_nHeaderHeight, x, h);
        p.setPen(QColor(170, 176, 186));
        p.drawLine(x, m_nHeaderHeight - 8, x, m_nHeaderHeight);
        p.setPen(kText);
        const bool dayStart = t.GetHour() == 0 && t.GetMinute() == 0;
        const QString label = dayStart ? QString::asprintf("%02d.%02d.", t.GetDay(), t.GetMonth()) : HourMinute(t);
        p.drawText(QRect(x + 3, m_nHeaderHeight / 2 - 2, 80, m_nHeaderHeight / 2), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    // The date of the leftmost time above the ticks.
    p.setPen(kText);
    QFont bold = p.font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(4, 2, w - 8, m_nHeaderHeight / 2 - 2), Qt::AlignLeft | Qt::AlignVCenter,
               QString::asprintf("%02d.%02d.%04d", m_dtLeftmost.GetDay(), m_dtLeftmost.GetMonth(), m_dtLeftmost.GetYear()));
    p.setFont(QFont(bold.family(), -1));
    p.setPen(QColor(190, 196, 204));
    p.drawLine(0, m_nHeaderHeight - 1, w, m_nHeaderHeight - 1);

    // Bars.
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < rows; ++i) {
        const CBCGPGanttItem* item = m_pStorage->GetItem(i);
        const CRect r = GetItemRect(i);
        if (r.right < 0 || r.left > w) continue;
        const QRectF bar(r.left + 0.5, r.top + 0.5, r.Width() - 1.0, r.Height() - 1.0);
        const QColor c = QColorFromColorRef(item->GetPrimaryColor());
        QPainterPath path;
        path.addRoundedRect(bar, 3, 3);
        p.fillPath(path, c);
        p.setPen(c.darker(130));
        p.drawPath(path);
        p.setPen(c.lightness() > 150 ? kText : Qt::white);
        p.drawText(bar.adjusted(5, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(Q(item->GetName()), Qt::ElideRight, std::max(0, r.Width() - 8)));
    }
}

// ---- grid -------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CBCGPGanttGrid, CWnd)

BOOL CBCGPGanttGrid::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QWidget* CBCGPGanttGrid::CreateWidget(QWidget* parent, DWORD)
{
    return new PaintWidget(parent, [this](QPainter& p) { Paint(&p); });
}

void CBCGPGanttGrid::Paint(void* pPainter)
{
    QPainter& p = *static_cast<QPainter*>(pPainter);
    CRect rc;
    GetClientRect(&rc);
    const int header = m_pChart ? m_pChart->GetHeaderHeight() : 36, rowH = m_pChart ? m_pChart->GetRowHeight() : 24;
    p.fillRect(0, 0, rc.Width(), header, kHeaderBack);
    p.setPen(QColor(190, 196, 204));
    p.drawLine(0, header - 1, rc.Width(), header - 1);
    p.drawLine(rc.Width() - 1, 0, rc.Width() - 1, rc.Height());
    CBCGPGanttItemStorage* storage = m_pChart ? m_pChart->GetStorage() : nullptr;
    for (int i = 0; storage && i < storage->GetCount(); ++i) {
        const int top = header + i * rowH;
        if (i % 2) p.fillRect(0, top, rc.Width() - 1, rowH, QColor(249, 250, 252));
        p.setPen(kGridLine);
        p.drawLine(0, top + rowH - 1, rc.Width() - 1, top + rowH - 1);
        p.setPen(kText);
        p.drawText(QRect(8, top, rc.Width() - 14, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(Q(storage->GetItem(i)->GetName()), Qt::ElideRight, rc.Width() - 14));
    }
}

// ---- control and view -------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CBCGPGanttControl, CWnd)

BEGIN_MESSAGE_MAP(CBCGPGanttControl, CWnd)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CBCGPGanttControl::~CBCGPGanttControl()
{
    if (m_hWnd) DestroyWindow();
    delete m_pGrid;
    delete m_pChart;
}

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

void CBCGPGanttControl::SetGridWidth(int cx)
{
    m_nGridWidth = std::max(0, cx);
    Layout();
}

void CBCGPGanttControl::Layout()
{
    if (!m_hWnd || !m_pChart || !m_pGrid || !m_pChart->GetSafeHwnd()) return;
    CRect rc;
    GetClientRect(&rc);
    const int grid = std::min(m_nGridWidth, rc.Width());
    m_pGrid->MoveWindow(0, 0, grid, rc.Height());
    m_pChart->MoveWindow(grid, 0, rc.Width() - grid, rc.Height());
}

void CBCGPGanttControl::OnSize(UINT, int, int) { Layout(); }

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
    m_wndGanttControl.m_onWriteRow = [this](BCGP_GANTT_CONTROL_ROW& row) { return OnGridRowWriteData(row); };
}

BOOL CBCGPGanttView::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID)) return FALSE;
    CRect rc;
    GetClientRect(&rc);
    if (!m_wndGanttControl.Create(WS_CHILD | WS_VISIBLE, rc, this, 1)) return FALSE;
    OnInitialUpdate();
    return TRUE;
}

BOOL CBCGPGanttView::OnGridRowWriteData(BCGP_GANTT_CONTROL_ROW&) { return TRUE; }

void CBCGPGanttView::OnSize(UINT, int cx, int cy)
{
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
    m_clrBackground = m_clrForeground = m_clrDuration = CLR_DEFAULT;
}

CBCGPAppointment* CBCGPAppointment::CreateCopy() const
{
    CObject* obj = GetRuntimeClass()->CreateObject();
    auto* app = dynamic_cast<CBCGPAppointment*>(obj);
    if (!app) delete obj;
    return app;
}

void CBCGPAppointment::AdditionalClone(CBCGPAppointment*, const CBCGPAppointment*) const {}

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

IMPLEMENT_DYNAMIC(CBCGPPlannerManagerCtrl, CWnd)

CBCGPPlannerManagerCtrl::~CBCGPPlannerManagerCtrl()
{
    if (m_hWnd) DestroyWindow();
    RemoveAllAppointments();
}

BOOL CBCGPPlannerManagerCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (m_dtFirstDay.m_dt == 0.0) SetDate(COleDateTime::GetCurrentTime());
    return CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QWidget* CBCGPPlannerManagerCtrl::CreateWidget(QWidget* parent, DWORD)
{
    return new PaintWidget(parent, [this](QPainter& p) { Paint(&p); });
}

void CBCGPPlannerManagerCtrl::SetDate(const COleDateTime& date)
{
    if (date.GetStatus() != COleDateTime::valid) return;
    COleDateTime day(date.GetYear(), date.GetMonth(), date.GetDay(), 0, 0, 0);
    if (m_type == BCGP_PLANNER_TYPE_WEEK) day -= COleDateTimeSpan((date.GetDayOfWeek() + 5) % 7, 0, 0, 0);  // back to Monday
    m_dtFirstDay = day;
    if (m_hWnd) Invalidate();
}

BOOL CBCGPPlannerManagerCtrl::AddAppointment(CBCGPAppointment* pApp)
{
    if (!pApp || std::find(m_apps.begin(), m_apps.end(), pApp) != m_apps.end()) return FALSE;
    m_apps.push_back(pApp);
    if (m_hWnd) Invalidate();
    return TRUE;
}

BOOL CBCGPPlannerManagerCtrl::RemoveAppointment(CBCGPAppointment* pApp)
{
    const auto it = std::find(m_apps.begin(), m_apps.end(), pApp);
    if (it == m_apps.end()) return FALSE;
    m_apps.erase(it);
    delete pApp;
    if (m_hWnd) Invalidate();
    return TRUE;
}

void CBCGPPlannerManagerCtrl::RemoveAllAppointments()
{
    for (auto* a : m_apps) delete a;
    m_apps.clear();
    if (m_hWnd) Invalidate();
}

CRect CBCGPPlannerManagerCtrl::DayColumn(int nDay) const
{
    CRect rc;
    GetClientRect(&rc);
    const int days = GetDayCount();
    const int width = std::max(1, rc.Width() - m_nTimeBarWidth);
    const int left = m_nTimeBarWidth + width * nDay / days, right = m_nTimeBarWidth + width * (nDay + 1) / days;
    return CRect(left, m_nCaptionHeight, right, rc.bottom);
}

int CBCGPPlannerManagerCtrl::HourToY(double hour) const
{
    return m_nCaptionHeight + static_cast<int>(std::lround((hour - m_nFirstHour) * m_nHourHeight));
}

CRect CBCGPPlannerManagerCtrl::GetAppointmentRect(const CBCGPAppointment* pApp, int nDay) const
{
    if (!pApp || nDay < 0 || nDay >= GetDayCount()) return CRect();
    const double dayStart = m_dtFirstDay.m_dt + nDay, dayEnd = dayStart + 1.0;
    const double s = std::max(static_cast<double>(pApp->GetStart().m_dt), dayStart);
    const double f = std::min(static_cast<double>(pApp->GetFinish().m_dt), dayEnd);
    if (f <= s) return CRect();
    const CRect col = DayColumn(nDay);
    return CRect(col.left + 3, HourToY((s - dayStart) * 24.0), col.right - 4, std::max(HourToY((f - dayStart) * 24.0), HourToY((s - dayStart) * 24.0) + 18));
}

void CBCGPPlannerManagerCtrl::Paint(void* pPainter)
{
    QPainter& p = *static_cast<QPainter*>(pPainter);
    CRect rc;
    GetClientRect(&rc);
    static const char* const dayNamesEn[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    static const char* const dayNamesDe[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    const char* const* dayNames = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? dayNamesDe : dayNamesEn;
    p.fillRect(0, 0, rc.Width(), m_nCaptionHeight, kHeaderBack);
    p.fillRect(0, m_nCaptionHeight, m_nTimeBarWidth, rc.Height(), kHeaderBack);
    // After midnight there is nothing of the day left.
    const int dayEnd = HourToY(24);
    if (dayEnd < rc.bottom) p.fillRect(m_nTimeBarWidth, dayEnd, rc.Width(), rc.bottom - dayEnd, QColor(248, 249, 251));
    // Hours.
    for (int h = m_nFirstHour; h <= 24; ++h) {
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
    // Days.
    for (int d = 0; d < GetDayCount(); ++d) {
        const CRect col = DayColumn(d);
        const COleDateTime day(m_dtFirstDay.m_dt + d);
        p.setPen(QColor(190, 196, 204));
        p.drawLine(col.left, 0, col.left, rc.bottom);
        p.setPen(kText);
        p.drawText(QRect(col.left, 0, col.Width(), m_nCaptionHeight), Qt::AlignCenter,
                   QString::asprintf("%s %02d.%02d.", dayNames[(day.GetDayOfWeek() + 5) % 7], day.GetDay(), day.GetMonth()));
    }
    p.setPen(QColor(190, 196, 204));
    p.drawLine(0, m_nCaptionHeight - 1, rc.right, m_nCaptionHeight - 1);
    // Appointments.
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto* app : m_apps) {
        for (int d = 0; d < GetDayCount(); ++d) {
            const CRect r = GetAppointmentRect(app, d);
            if (r.IsRectEmpty()) continue;
            const QColor back = Colour(app->GetBackgroundColor(), QColor(204, 224, 255));
            const QColor edge = Colour(app->GetDurationColor(), back.darker(150));
            const QRectF box(r.left + 0.5, r.top + 0.5, r.Width() - 1.0, r.Height() - 1.0);
            QPainterPath path;
            path.addRoundedRect(box, 3, 3);
            p.fillPath(path, back);
            p.setPen(back.darker(125));
            p.drawPath(path);
            p.fillRect(QRectF(box.left(), box.top() + 1, 4, box.height() - 2), edge);
            p.setPen(Colour(app->GetForegroundColor(), kText));
            const QString text = HourMinute(app->GetStart()) + QStringLiteral(" ") + Q(app->GetDescription());
            // A short appointment gets one line, centred; a longer one wraps from the top.
            const bool oneLine = box.height() < 2 * p.fontMetrics().height() + 4;
            p.drawText(box.adjusted(8, oneLine ? 0 : 2, -3, oneLine ? 0 : -2),
                       Qt::AlignLeft | (oneLine ? Qt::AlignVCenter : Qt::AlignTop | Qt::TextWordWrap),
                       oneLine ? p.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(box.width()) - 11) : text);
        }
    }
}
