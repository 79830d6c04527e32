// The control kit's Gantt chart and day/week planner, drawn by widgets of our own: a time axis
// with a time delta per pixel, one row per item with its bar, zoom, tooltips and a grid pane
// with the row names; a planner showing appointments by day or by week.
#pragma once

#include <functional>
#include <vector>

#include "CString.h"
#include "OleDateTime.h"
#include "Wnd.h"

#ifndef CLR_DEFAULT
#define CLR_DEFAULT 0xFF000000u
#endif

// The tooltip of a chart: whether it shows, and for how long it waits.
class AFX_EXT_CLASS CToolTipCtrl {
public:
    void Activate(BOOL bActivate) { m_bActive = bActivate; }
    BOOL IsActive() const { return m_bActive; }
    void SetDelayTime(UINT nDelay) { m_nDelay = nDelay; }
    UINT GetDelayTime() const { return m_nDelay; }

private:
    BOOL m_bActive = TRUE;
    UINT m_nDelay = 500;
};

class AFX_EXT_CLASS CBCGPGanttItem : public CObject {
    DECLARE_DYNCREATE(CBCGPGanttItem)

public:
    CBCGPGanttItem() = default;
    void SetName(LPCTSTR name) { m_strName = name; }
    const CString& GetName() const { return m_strName; }
    void SetInterval(const COleDateTime& start, const COleDateTime& finish) { m_dtStart = start; m_dtFinish = finish; }
    const COleDateTime& GetStartTime() const { return m_dtStart; }
    const COleDateTime& GetFinishTime() const { return m_dtFinish; }
    void SetPrimaryColor(COLORREF clr) { m_clrPrimary = clr; }
    COLORREF GetPrimaryColor() const { return m_clrPrimary; }
    void SetData(DWORD_PTR data) { m_dwData = data; }
    DWORD_PTR GetData() const { return m_dwData; }
    void SetProgress(double d) { m_dProgress = d; }
    double GetProgress() const { return m_dProgress; }

private:
    CString m_strName;
    COleDateTime m_dtStart, m_dtFinish;
    COLORREF m_clrPrimary = RGB(70, 130, 180);
    DWORD_PTR m_dwData = 0;
    double m_dProgress = 0;
};

// The items of a chart, one row each, in order. Owns them.
class AFX_EXT_CLASS CBCGPGanttItemStorage : public CObject {
public:
    explicit CBCGPGanttItemStorage(CWnd* pOwner) : m_pOwner(pOwner) {}
    ~CBCGPGanttItemStorage() override { RemoveAll(); }
    void Add(CBCGPGanttItem* pItem);
    BOOL Remove(CBCGPGanttItem* pItem);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    CBCGPGanttItem* GetItem(int i) const { return i >= 0 && i < GetCount() ? m_items[static_cast<size_t>(i)] : nullptr; }
    int IndexOf(const CBCGPGanttItem* pItem) const;
    CWnd* GetOwner() const { return m_pOwner; }

private:
    void Changed();
    CWnd* m_pOwner;
    std::vector<CBCGPGanttItem*> m_items;
};

class AFX_EXT_CLASS CBCGPGanttChart : public CWnd {
    DECLARE_DYNAMIC(CBCGPGanttChart)

public:
    CBCGPGanttChart();
    ~CBCGPGanttChart() override;

    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // The time one pixel of the axis stands for. A span the layout cannot use (not valid, not
    // above zero) is refused with FALSE and the delta stays.
    BOOL SetTimeDelta(const COleDateTimeSpan& delta, BOOL bRedraw = TRUE);
    COleDateTimeSpan GetTimeDelta() const { return m_timeDelta; }
    virtual void SetLeftmostDateTime(const COleDateTime& dt);
    COleDateTime GetLeftmostDateTime() const { return m_dtLeftmost; }
    // Zoom halves or doubles the time per pixel.
    void ZoomIn() { SetTimeDelta(COleDateTimeSpan(m_timeDelta.m_span / 2.0)); }
    void ZoomOut() { SetTimeDelta(COleDateTimeSpan(m_timeDelta.m_span * 2.0)); }

    void SetStorage(CBCGPGanttItemStorage* pStorage) { m_pStorage = pStorage; Invalidate(); }
    CBCGPGanttItemStorage* GetStorage() const { return m_pStorage; }
    int GetHeaderHeight() const { return m_nHeaderHeight; }
    int GetRowHeight() const { return m_nRowHeight; }
    void SetRowHeight(int n) { m_nRowHeight = n > 4 ? n : 4; Invalidate(); }
    // Horizontal client position of a time; vertical band of a row.
    int TimeToClient(const COleDateTime& dt) const;
    COleDateTime ClientToTime(int x) const;
    CRect GetItemRect(int nRow) const;
    CBCGPGanttItem* HitTest(CPoint pt) const;

    CToolTipCtrl& GetTooltipCtrl() { return m_ToolTip; }
    // The tooltip of an item: its name and its times.
    virtual CString QueryToolTipText(const CBCGPGanttItem* pItem) const;
    // Whether tooltips are shown at all (a chart setting).
    BOOL m_bShowTooltips = FALSE;

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    // The text of the tooltip at the point (empty: none); the widget asks on a tooltip event.
    virtual CString GetToolTipTextAt(CPoint pt);
    void Paint(void* pPainter);
    friend class BCGPGanttChartWidget;

    COleDateTimeSpan m_timeDelta;
    COleDateTime m_dtLeftmost;
    CBCGPGanttItemStorage* m_pStorage = nullptr;
    CBCGPGanttItemStorage m_ownStorage;
    CToolTipCtrl m_ToolTip;
    int m_nHeaderHeight = 36;
    int m_nRowHeight = 24;
};

// The grid pane: the row names beside the chart, with the same row height.
class AFX_EXT_CLASS CBCGPGanttGrid : public CWnd {
    DECLARE_DYNAMIC(CBCGPGanttGrid)

public:
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    void SetChart(CBCGPGanttChart* pChart) { m_pChart = pChart; Invalidate(); }
    CBCGPGanttChart* GetChart() const { return m_pChart; }

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    void Paint(void* pPainter);
    friend class BCGPGanttGridWidget;
    CBCGPGanttChart* m_pChart = nullptr;
};

// One row of the grid as the control writes it back to an item.
struct BCGP_GANTT_CONTROL_ROW {
    CString strName;
    COleDateTime dtStart, dtFinish;
    double dProgress = 0;
    CBCGPGanttItem* pItem = nullptr;
};

// Grid and chart side by side; the chart and grid objects come from the factory operations.
class AFX_EXT_CLASS CBCGPGanttControl : public CWnd {
    DECLARE_DYNAMIC(CBCGPGanttControl)

public:
    ~CBCGPGanttControl() override;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    CBCGPGanttChart* GetChart() const { return m_pChart; }
    CBCGPGanttGrid* GetGrid() const { return m_pGrid; }
    void SetGridWidth(int cx);
    int GetGridWidth() const { return m_nGridWidth; }
    // Writes an edited grid row to its item; FALSE when the row was not taken.
    BOOL WriteRow(BCGP_GANTT_CONTROL_ROW& row);

    // Called to write an edited row; the default takes it.
    std::function<BOOL(BCGP_GANTT_CONTROL_ROW&)> m_onWriteRow;

protected:
    virtual CBCGPGanttChart* CreateChart() { return new CBCGPGanttChart; }
    virtual CBCGPGanttGrid* CreateGrid() { return new CBCGPGanttGrid; }
    void Layout();
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT nType, int cx, int cy);

    CBCGPGanttChart* m_pChart = nullptr;
    CBCGPGanttGrid* m_pGrid = nullptr;
    int m_nGridWidth = 140;
};

// A view holding one Gantt control that fills it.
class AFX_EXT_CLASS CBCGPGanttView : public CWnd {
    DECLARE_DYNCREATE(CBCGPGanttView)

public:
    CBCGPGanttView();
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    CBCGPGanttControl& GetControl() { return m_wndGanttControl; }
    CBCGPGanttChart* GetChart() const { return m_wndGanttControl.GetChart(); }
    virtual void OnInitialUpdate() {}
    virtual BOOL OnGridRowWriteData(BCGP_GANTT_CONTROL_ROW& row);

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT nType, int cx, int cy);
    CBCGPGanttControl m_wndGanttControl;
};

// ---- planner ----------------------------------------------------------------------------------

class AFX_EXT_CLASS CBCGPAppointment : public CObject {
    DECLARE_SERIAL(CBCGPAppointment)

public:
    CBCGPAppointment();
    CBCGPAppointment(const COleDateTime& dtStart, const COleDateTime& dtFinish, const CString& strDescription,
                     COLORREF clrBackground = CLR_DEFAULT, COLORREF clrForeground = CLR_DEFAULT,
                     COLORREF clrDuration = CLR_DEFAULT);
    void SetInterval(const COleDateTime& start, const COleDateTime& finish) { m_dtStart = start; m_dtFinish = finish; }
    const COleDateTime& GetStart() const { return m_dtStart; }
    const COleDateTime& GetFinish() const { return m_dtFinish; }
    void SetDescription(LPCTSTR s) { m_strDescription = s; }
    const CString& GetDescription() const { return m_strDescription; }
    COLORREF GetBackgroundColor() const { return m_clrBackground; }
    COLORREF GetForegroundColor() const { return m_clrForeground; }
    COLORREF GetDurationColor() const { return m_clrDuration; }
    // A new object of the same class with the same fields (CreateCopy, then the fields, then
    // AdditionalClone); NULL when the class cannot be created.
    CBCGPAppointment* Clone() const;
    void Serialize(CArchive& ar) override;

protected:
    virtual void _CommonConstruct();
    virtual CBCGPAppointment* CreateCopy() const;
    virtual void AdditionalClone(CBCGPAppointment* pDest, const CBCGPAppointment* pSrc) const;

    COleDateTime m_dtStart, m_dtFinish;
    CString m_strDescription;
    COLORREF m_clrBackground = CLR_DEFAULT, m_clrForeground = CLR_DEFAULT, m_clrDuration = CLR_DEFAULT;
};

// Appointments by day or by week: one column a day, hours down the side. Owns its appointments.
class AFX_EXT_CLASS CBCGPPlannerManagerCtrl : public CWnd {
    DECLARE_DYNAMIC(CBCGPPlannerManagerCtrl)

public:
    enum BCGP_PLANNER_TYPE { BCGP_PLANNER_TYPE_DAY = 0, BCGP_PLANNER_TYPE_WEEK = 2 };
    ~CBCGPPlannerManagerCtrl() override;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    void SetType(BCGP_PLANNER_TYPE type) { m_type = type; Invalidate(); }
    BCGP_PLANNER_TYPE GetType() const { return m_type; }
    // Shows the day (or the week from its Monday).
    void SetDate(const COleDateTime& date);
    COleDateTime GetDateStart() const { return m_dtFirstDay; }
    int GetDayCount() const { return m_type == BCGP_PLANNER_TYPE_WEEK ? 7 : 1; }
    void SetFirstHour(int nHour) { m_nFirstHour = nHour < 0 ? 0 : nHour > 23 ? 23 : nHour; Invalidate(); }
    BOOL AddAppointment(CBCGPAppointment* pApp);
    BOOL RemoveAppointment(CBCGPAppointment* pApp);
    void RemoveAllAppointments();
    int GetAppointmentCount() const { return static_cast<int>(m_apps.size()); }
    CBCGPAppointment* GetAppointment(int i) const { return m_apps[static_cast<size_t>(i)]; }
    // Where an appointment is drawn on a day column (empty when it is not on a shown day).
    CRect GetAppointmentRect(const CBCGPAppointment* pApp, int nDay) const;

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    void Paint(void* pPainter);
    CRect DayColumn(int nDay) const;
    int HourToY(double hour) const;
    friend class BCGPPlannerWidget;

    BCGP_PLANNER_TYPE m_type = BCGP_PLANNER_TYPE_DAY;
    COleDateTime m_dtFirstDay;
    int m_nFirstHour = 0;
    std::vector<CBCGPAppointment*> m_apps;
    int m_nTimeBarWidth = 48, m_nCaptionHeight = 24, m_nHourHeight = 40;
};
