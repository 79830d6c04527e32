// The kit's month calendar: one month at a time with arrows to the next and the previous, optional
// week numbers, and a selection of one day or, when enabled, of several (a range by dragging or
// with Shift, single days added with Ctrl). Each change of the selection sends
// BCGM_CALENDAR_ON_SELCHANGED (wParam 0, lParam the calendar's window) to the parent.
#pragma once

#include <vector>

#include "OleDateTime.h"
#include "Wnd.h"

AFX_EXT_CLASS extern const UINT BCGM_CALENDAR_ON_SELCHANGED;

class CBCGPPlannerManagerCtrl;

class AFX_EXT_CLASS CBCGPCalendar : public CWnd {
    DECLARE_DYNAMIC(CBCGPCalendar)

public:
    CBCGPCalendar();
    ~CBCGPCalendar() override;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    // Shows the date's month and selects the date alone (no notice).
    void SetDate(const COleDateTime& date);
    COleDateTime GetDate() const { return m_dtCurrent; }
    // The month shown (its first day).
    COleDateTime GetFirstShownDay() const;
    void SetMonth(int nYear, int nMonth);
    // Several days at once; nMaxSelDates -1 for no limit; bFreeSelection lets Ctrl add single days.
    void EnableMutipleSelection(BOOL bEnable = TRUE, int nMaxSelDates = -1, BOOL bFreeSelection = FALSE);
    BOOL IsMutipleSelection() const { return m_bMultiple; }
    void EnableWeekNumbers(BOOL bEnable = TRUE);
    BOOL IsWeekNumbersEnabled() const { return m_bWeekNumbers; }
    // The selected days (midnight each), ascending.
    void GetSelectedDates(std::vector<COleDateTime>& dates) const;
    int GetSelectedCount() const { return static_cast<int>(m_selected.size()); }
    // The earliest and latest selected day; FALSE when nothing is selected.
    BOOL GetMinMaxSelection(COleDateTime& dtMin, COleDateTime& dtMax) const;
    // Selects the days from one to the other (both included, as far as the limit allows), with
    // the notice.
    void SelectRange(const COleDateTime& from, const COleDateTime& to, BOOL bNotify = TRUE);
    void SetVisualManagerStyle(BOOL bOn = TRUE) { m_bVisualManagerStyle = bOn; }
    // The planner that shows the selection (kept, not owned).
    void SetPlanner(CBCGPPlannerManagerCtrl* pPlanner, BOOL bRedraw = TRUE);
    CBCGPPlannerManagerCtrl* GetPlanner() const { return m_pPlanner; }
    // ISO 8601 week of a date.
    static int GetWeekNumber(const COleDateTime& date);

    // The day cell at a client point (FALSE outside the days).
    BOOL HitTestDay(const CPoint& point, COleDateTime& day) const;
    // Where a shown day is drawn (empty when it is not shown).
    CRect GetDayRect(const COleDateTime& day) const;
    // Input as the window gets it (the widget calls these; tests may too).
    void HandleLButtonDown(const CPoint& point, BOOL bShift, BOOL bCtrl);
    void HandleMouseMove(const CPoint& point);
    void HandleLButtonUp(const CPoint& point);

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    void Paint(void* pPainter);
    void NotifySelChanged();
    CRect DaysArea() const;
    COleDateTime FirstCellDay() const;
    friend class BCGPCalendarWidget;

    COleDateTime m_dtCurrent;
    int m_nYear = 0, m_nMonth = 0;
    std::vector<double> m_selected;  // ascending day numbers (midnight dates)
    double m_dAnchor = 0;
    BOOL m_bDragging = FALSE;
    BOOL m_bMultiple = FALSE;
    int m_nMaxSel = -1;
    BOOL m_bFreeSelection = FALSE;
    BOOL m_bWeekNumbers = FALSE;
    BOOL m_bVisualManagerStyle = FALSE;
    CBCGPPlannerManagerCtrl* m_pPlanner = nullptr;
    int m_nHeaderHeight = 26, m_nDayNamesHeight = 20, m_nWeekWidth = 26, m_nMaxRowHeight = 30;
};
