/*
 * Draws a month as a grid of six weeks beginning on Monday and lets the user pick a day, a range
 * or separate days with the mouse. A Qt widget passes paint and mouse events to the calendar
 * object, which turns points into days, updates the selection and repaints. The selection is a
 * list of whole-day numbers in ascending order, on which painting and the minimum and maximum
 * query rely. The shown month is kept apart from the selection, so paging leaves the selected days
 * alone. The parent window learns of a changed selection through a registered message.
 */
#include "KitCalendar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "Resources.h"
#include "WinUser.h"
#include "private/UiPrivate.h"

// The number is assigned at run time, so it cannot be a case label; receivers compare against this
// variable.
const UINT BCGM_CALENDAR_ON_SELCHANGED = RegisterWindowMessage(u"BCGM_CALENDAR_ON_SELCHANGED");

namespace {
const QColor kBack(255, 255, 255), kHeader(243, 245, 248), kText(40, 44, 52), kOther(160, 166, 174),
    kSelected(51, 122, 214), kWeek(120, 128, 140), kGrid(222, 226, 232);

// Drops the time of day, so that two times on the same day give the same number and days can be
// compared with ==.
double DayOf(const COleDateTime& dt) { return COleDateTime(dt.GetYear(), dt.GetMonth(), dt.GetDay(), 0, 0, 0).m_dt; }

// Monday comes first to match the columns that FirstCellDay sets up.
const char* const* DayNames()
{
    static const char* const en[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    static const char* const de[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? de : en;
}

QString MonthTitle(int year, int month)
{
    static const char* const en[] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
    // "März" is not plain ASCII, which is why the names are decoded as UTF-8 below.
    static const char* const de[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                     "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    const char* const* names = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN ? de : en;
    return QString::fromUtf8(names[std::clamp(month, 1, 12) - 1]) + QStringLiteral(" %1").arg(year);
}
}  // namespace

class BCGPCalendarWidget : public QWidget {
public:
    BCGPCalendarWidget(QWidget* parent, CBCGPCalendar* calendar) : QWidget(parent), m_calendar(calendar)
    {
        // Qt does not clear the background with this attribute, so Paint must fill the whole
        // client area itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, moves arrive only while a mouse button is held, which is all that
        // dragging needs.
        setMouseTracking(false);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Every event of the widget is handled with its window's resources current.
    bool event(QEvent* e) override
    {
        // The named object has to live until the base class has dispatched the event to the
        // handlers below.
        UiCore::WindowResourceScope resources(this);
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_calendar->Paint(&p);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) return;
        const QPoint pt = e->position().toPoint();
        m_calendar->HandleLButtonDown(CPoint(pt.x(), pt.y()), (e->modifiers() & Qt::ShiftModifier) != 0,
                                      (e->modifiers() & Qt::ControlModifier) != 0);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint pt = e->position().toPoint();
        m_calendar->HandleMouseMove(CPoint(pt.x(), pt.y()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const QPoint pt = e->position().toPoint();
        m_calendar->HandleLButtonUp(CPoint(pt.x(), pt.y()));
    }

private:
    CBCGPCalendar* m_calendar;
};

IMPLEMENT_DYNAMIC(CBCGPCalendar, CWnd)

CBCGPCalendar::CBCGPCalendar() { SetDate(COleDateTime::GetCurrentTime()); }

CBCGPCalendar::~CBCGPCalendar()
{
    // The window goes while the calendar's members still exist, because the widget calls back
    // through its plain pointer to this object.
    if (m_hWnd) DestroyWindow();
}

BOOL CBCGPCalendar::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

QWidget* CBCGPCalendar::CreateWidget(QWidget* parent, DWORD) { return new BCGPCalendarWidget(parent, this); }

void CBCGPCalendar::SetDate(const COleDateTime& date)
{
    // An invalid date leaves the month, the selection and the anchor as they were.
    if (date.GetStatus() != COleDateTime::valid) return;
    m_dtCurrent = COleDateTime(DayOf(date));
    m_nYear = date.GetYear();
    m_nMonth = date.GetMonth();
    m_selected.assign(1, m_dtCurrent.m_dt);
    m_dAnchor = m_dtCurrent.m_dt;
    if (m_hWnd) Invalidate();
}

COleDateTime CBCGPCalendar::GetFirstShownDay() const { return COleDateTime(m_nYear, m_nMonth, 1, 0, 0, 0); }

// Months outside 1 to 12 carry into the year, so callers can simply add or subtract: month 0 of
// 2024 becomes December 2023, month 14 becomes February 2025. A resulting year outside 100 to 9998
// is ignored and the shown month stays.
void CBCGPCalendar::SetMonth(int nYear, int nMonth)
{
    while (nMonth < 1) {
        nMonth += 12;
        --nYear;
    }
    while (nMonth > 12) {
        nMonth -= 12;
        ++nYear;
    }
    if (nYear < 100 || nYear > 9998) return;
    m_nYear = nYear;
    m_nMonth = nMonth;
    if (m_hWnd) Invalidate();
}

void CBCGPCalendar::EnableMutipleSelection(BOOL bEnable, int nMaxSelDates, BOOL bFreeSelection)
{
    m_bMultiple = bEnable;
    m_nMaxSel = nMaxSelDates;
    m_bFreeSelection = bFreeSelection;
    // The list is ascending, so the earliest selected day is the one that remains.
    if (!bEnable && m_selected.size() > 1) m_selected.resize(1);
    if (m_hWnd) Invalidate();
}

void CBCGPCalendar::EnableWeekNumbers(BOOL bEnable)
{
    m_bWeekNumbers = bEnable;
    if (m_hWnd) Invalidate();
}

void CBCGPCalendar::SetPlanner(CBCGPPlannerManagerCtrl* pPlanner, BOOL bRedraw)
{
    m_pPlanner = pPlanner;
    if (m_hWnd && bRedraw) Invalidate();
}

void CBCGPCalendar::GetSelectedDates(std::vector<COleDateTime>& dates) const
{
    dates.clear();
    for (double d : m_selected) dates.emplace_back(d);
}

BOOL CBCGPCalendar::GetMinMaxSelection(COleDateTime& dtMin, COleDateTime& dtMax) const
{
    // With nothing selected the outputs stay untouched. Otherwise the ends of the sorted list are
    // the answer, though with free selection days between them may be unselected.
    if (m_selected.empty()) return FALSE;
    dtMin = COleDateTime(m_selected.front());
    dtMax = COleDateTime(m_selected.back());
    return TRUE;
}

void CBCGPCalendar::SelectRange(const COleDateTime& from, const COleDateTime& to, BOOL bNotify)
{
    if (from.GetStatus() != COleDateTime::valid || to.GetStatus() != COleDateTime::valid) return;
    double a = DayOf(from), b = DayOf(to);
    // In single selection the start is dropped and only the end day is taken.
    if (!m_bMultiple) a = b;
    const double step = a <= b ? 1.0 : -1.0;
    std::vector<double> days;
    // Walks from the start towards the end, backwards if need be, so a limit keeps the days
    // nearest the start. From the 10th to the 5th with a limit of 3 it collects 10, 9, 8, which
    // are then sorted to 8, 9, 10. The size check also ends the loop after 401 days if no limit
    // applies.
    for (double d = a;; d += step) {
        if (m_nMaxSel > 0 && static_cast<int>(days.size()) >= m_nMaxSel) break;
        days.push_back(COleDateTime(d).m_dt);
        if (d == b || days.size() > 400) break;
    }
    std::sort(days.begin(), days.end());
    // Dragging inside one cell gives the same days again; leaving here avoids a repaint and a
    // message for each mouse move.
    if (days == m_selected) return;
    m_selected = std::move(days);
    m_dtCurrent = COleDateTime(b);
    if (m_hWnd) Invalidate();
    if (bNotify) NotifySelChanged();
}

void CBCGPCalendar::NotifySelChanged()
{
    if (!m_hWnd) return;
    // SendMessage returns only after the parent has handled the message, so callers update the
    // selection before they call this.
    if (CWnd* parent = GetParent())
        parent->SendMessage(BCGM_CALENDAR_ON_SELCHANGED, 0, reinterpret_cast<LPARAM>(m_hWnd));
}

int CBCGPCalendar::GetWeekNumber(const COleDateTime& date)
{
    // The week's Thursday decides its year.
    const int monday0 = (date.GetDayOfWeek() + 5) % 7;
    // GetDayOfWeek counts from Sunday as 1, so monday0 is 0 for Monday and 6 for Sunday. Friday 1
    // January 2021 gives 4, its Thursday is 31 December 2020, 365 days after 1 January 2020, and
    // 365 / 7 + 1 makes week 53.
    const COleDateTime thursday(DayOf(date) - monday0 + 3);
    const COleDateTime jan1(thursday.GetYear(), 1, 1, 0, 0, 0);
    return static_cast<int>((thursday.m_dt - jan1.m_dt) / 7.0) + 1;
}

COleDateTime CBCGPCalendar::FirstCellDay() const
{
    const COleDateTime first = GetFirstShownDay();
    // Goes back to the Monday on or before the first of the month. If the first is a Wednesday
    // (4), (4 + 5) % 7 = 2 days of the previous month lead the grid.
    return COleDateTime(first.m_dt - (first.GetDayOfWeek() + 5) % 7);
}

CRect CBCGPCalendar::DaysArea() const
{
    CRect rc;
    GetClientRect(&rc);
    const int left = m_bWeekNumbers ? m_nWeekWidth : 0, top = m_nHeaderHeight + m_nDayNamesHeight;
    // A tall window does not stretch the weeks: they keep a compact height at the top.
    const int rows = std::min(rc.bottom - top, 6 * m_nMaxRowHeight);
    // A window too short for the header and day names gives an area of height 0, not a negative
    // one.
    return CRect(left, top, rc.right, top + std::max(0, rows));
}

CRect CBCGPCalendar::GetDayRect(const COleDateTime& day) const
{
    // Rounding keeps a tiny error in the day numbers from shifting the index by one. Days outside
    // the 42 cells get an empty rectangle.
    const int index = static_cast<int>(std::lround(DayOf(day) - FirstCellDay().m_dt));
    if (index < 0 || index >= 42) return CRect();
    const CRect area = DaysArea();
    const int w = std::max(7, area.Width()), h = std::max(6, area.Height());
    const int col = index % 7, row = index / 7;
    // Multiplying before dividing spreads the leftover pixels and lets neighbours share an edge:
    // at width 100 the columns start at 0, 14, 28, 42, 57, 71 and 85.
    return CRect(area.left + w * col / 7, area.top + h * row / 6, area.left + w * (col + 1) / 7,
                 area.top + h * (row + 1) / 6);
}

BOOL CBCGPCalendar::HitTestDay(const CPoint& point, COleDateTime& day) const
{
    const CRect area = DaysArea();
    if (!area.PtInRect(point)) return FALSE;
    const int w = std::max(7, area.Width()), h = std::max(6, area.Height());
    const int col = std::clamp((point.x - area.left) * 7 / w, 0, 6),
              row = std::clamp((point.y - area.top) * 6 / h, 0, 5);
    // Cells count on by rows of seven, so row 2, column 3 is 17 days after the first cell.
    day = COleDateTime(FirstCellDay().m_dt + row * 7 + col);
    return TRUE;
}

void CBCGPCalendar::HandleLButtonDown(const CPoint& point, BOOL bShift, BOOL bCtrl)
{
    CRect rc;
    GetClientRect(&rc);
    if (point.y < m_nHeaderHeight) {
        // The arrows: the left and right thirds of the title.
        if (point.x < rc.Width() / 3) SetMonth(m_nYear, m_nMonth - 1);
        else if (point.x > rc.Width() * 2 / 3) SetMonth(m_nYear, m_nMonth + 1);
        return;
    }
    COleDateTime day;
    if (!HitTestDay(point, day)) return;
    // Ctrl toggles a single day. Inserting at upper_bound keeps the list sorted, and the anchor
    // stays, so a later Shift click still extends from the last plain click.
    if (m_bMultiple && bCtrl && m_bFreeSelection) {
        std::vector<double> days = m_selected;
        const auto it = std::find(days.begin(), days.end(), day.m_dt);
        if (it != days.end()) days.erase(it);
        else if (m_nMaxSel < 0 || static_cast<int>(days.size()) < m_nMaxSel)
            days.insert(std::upper_bound(days.begin(), days.end(), day.m_dt), day.m_dt);
        // The last selected day cannot be toggled off.
        if (days.empty()) return;
        m_selected = days;
        m_dtCurrent = day;
        if (m_hWnd) Invalidate();
        NotifySelChanged();
        return;
    }
    // A plain click starts a new range; Shift in multiple selection keeps the old anchor and moves
    // only the other end.
    if (!(m_bMultiple && bShift)) m_dAnchor = day.m_dt;
    m_bDragging = m_bMultiple;
    // A click on a day of a neighbouring month turns the grid to that month before the range is
    // selected.
    if (day.GetMonth() != m_nMonth || day.GetYear() != m_nYear) SetMonth(day.GetYear(), day.GetMonth());
    SelectRange(COleDateTime(m_dAnchor), day);
}

void CBCGPCalendar::HandleMouseMove(const CPoint& point)
{
    if (!m_bDragging) return;
    COleDateTime day;
    if (HitTestDay(point, day)) SelectRange(COleDateTime(m_dAnchor), day);
}

void CBCGPCalendar::HandleLButtonUp(const CPoint& point)
{
    // The final position is applied first, because moves are ignored once the dragging flag is
    // cleared.
    HandleMouseMove(point);
    m_bDragging = FALSE;
}

void CBCGPCalendar::Paint(void* pPainter)
{
    QPainter& p = *static_cast<QPainter*>(pPainter);
    CRect rc;
    GetClientRect(&rc);
    p.fillRect(0, 0, rc.Width(), rc.Height(), kBack);
    // Title with the arrows.
    p.fillRect(0, 0, rc.Width(), m_nHeaderHeight, kHeader);
    p.setPen(kText);
    QFont bold = p.font();
    bold.setBold(true);
    // Only the font must go back to normal; the pen was set before the save, so the arrows and day
    // names keep the text colour.
    p.save();
    p.setFont(bold);
    p.drawText(QRect(0, 0, rc.Width(), m_nHeaderHeight), Qt::AlignCenter, MonthTitle(m_nYear, m_nMonth));
    p.restore();
    p.drawText(QRect(6, 0, 20, m_nHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u25C0"));
    p.drawText(QRect(rc.Width() - 26, 0, 20, m_nHeaderHeight), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("\u25B6"));
    // Day names.
    const CRect area = DaysArea();
    const char* const* names = DayNames();
    // The same minimum width as in GetDayRect keeps the names above their columns.
    const int w = std::max(7, area.Width());
    for (int c = 0; c < 7; ++c)
        p.drawText(QRect(area.left + w * c / 7, m_nHeaderHeight, w / 7, m_nDayNamesHeight), Qt::AlignCenter,
                   QString::fromLatin1(names[c]));
    p.setPen(kGrid);
    p.drawLine(area.left, area.top - 1, rc.right, area.top - 1);
    // Days.
    const COleDateTime first = FirstCellDay();
    const double today = DayOf(COleDateTime::GetCurrentTime());
    // Six weeks hold any month: 31 days starting on a Sunday need 6 + 31 = 37 cells.
    for (int i = 0; i < 42; ++i) {
        const COleDateTime day(first.m_dt + i);
        const CRect r = GetDayRect(day);
        // Needs the sorted list, and finds exact matches because both sides are whole-day numbers.
        const bool selected = std::binary_search(m_selected.begin(), m_selected.end(), day.m_dt);
        if (selected) p.fillRect(r.left + 1, r.top + 1, r.Width() - 2, r.Height() - 2, kSelected);
        if (day.m_dt == today) {
            p.setPen(QColor(214, 90, 51));
            // Qt draws an outline one pixel wider and higher than the size given, so 3 is
            // subtracted here to cover the same area as the fill with 2.
            p.drawRect(r.left + 1, r.top + 1, r.Width() - 3, r.Height() - 3);
        }
        p.setPen(selected ? Qt::white : (day.GetMonth() == m_nMonth ? kText : kOther));
        p.drawText(QRect(r.left, r.top, r.Width(), r.Height()), Qt::AlignCenter, QString::number(day.GetDay()));
        // The first cell of each row is a Monday, and its week number holds for the whole row.
        if (m_bWeekNumbers && i % 7 == 0) {
            p.setPen(kWeek);
            p.drawText(QRect(0, r.top, m_nWeekWidth - 4, r.Height()), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(GetWeekNumber(day)));
        }
    }
    if (m_bWeekNumbers) {
        p.setPen(kGrid);
        p.drawLine(m_nWeekWidth - 1, area.top, m_nWeekWidth - 1, area.bottom);
    }
}
