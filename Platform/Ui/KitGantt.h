// The control kit's Gantt chart and day/week planner, drawn by widgets of our own: a time axis
// with a time delta per pixel, one row per item with its bar, zoom, tooltips and a grid pane
// with the row names; a planner showing appointments by day or by week.
#pragma once

#include <functional>
#include <vector>

#include "CRect.h"
#include "CString.h"
#include "CDC.h"
#include "Collections.h"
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

class CBCGPGanttChart;
class CFont;
class QFont;
class QPainter;

// The kit's registered notices: a grid's selection changed (to the grid's owner), and a control
// asks its owner for the grid or the chart to use (a non-zero answer is the object, new).
AFX_EXT_CLASS extern const UINT BCGM_GRID_SEL_CHANGED;
AFX_EXT_CLASS extern const UINT BCGM_GANTT_CONTROL_CREATE_GRID;
AFX_EXT_CLASS extern const UINT BCGM_GANTT_CONTROL_CREATE_CHART;

#ifndef LVN_ITEMCHANGED
#define LVN_ITEMCHANGED (0u - 101u)
#define LVIF_STATE 0x0008u
#define LVIS_SELECTED 0x0002u
// The selection notice a grid sends its parent with WM_NOTIFY.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
#endif

// Date columns of a grid show these parts. Constants, not macros: the date-time control's own
// DTM_ flags (KitRibbon.h) share the names inside their class.
inline constexpr UINT DTM_DATE = 0x0001u;
inline constexpr UINT DTM_TIME = 0x0002u;

#ifndef SB_LINEUP
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#endif

// One row or bar of a chart. A group item heads the items after it with a higher hierarchy
// level; collapsing it hides them.
class AFX_EXT_CLASS CBCGPGanttItem : public CObject {
    DECLARE_DYNCREATE(CBCGPGanttItem)

public:
    CBCGPGanttItem() = default;
    CBCGPGanttItem(const CBCGPGanttItem& src) : CObject() { CBCGPGanttItem::CopyFrom(src); }
    CBCGPGanttItem& operator=(const CBCGPGanttItem& src)
    {
        if (this != &src) CopyFrom(src);
        return *this;
    }
    // The kit's item copy: every property of the source.
    virtual void CopyFrom(const CBCGPGanttItem& src);
    void Serialize(CArchive& ar) override;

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
    void SetHierarchyLevel(UINT n) { m_nHierarchyLevel = n; }
    UINT GetHierarchyLevel() const { return m_nHierarchyLevel; }
    void SetGroupItem(BOOL b) { m_bGroup = b; }
    BOOL IsGroupItem() const { return m_bGroup; }
    void Show(BOOL b) { m_bVisible = b; }
    BOOL IsVisible() const { return m_bVisible; }
    void Select(BOOL b) { m_bSelected = b; }
    BOOL IsSelected() const { return m_bSelected; }
    void SetCollapsed(BOOL b) { m_bCollapsed = b; }
    BOOL IsCollapsed() const { return m_bCollapsed; }

private:
    CString m_strName;
    COleDateTime m_dtStart, m_dtFinish;
    COLORREF m_clrPrimary = RGB(70, 130, 180);
    DWORD_PTR m_dwData = 0;
    double m_dProgress = 0;
    UINT m_nHierarchyLevel = 0;
    BOOL m_bGroup = FALSE, m_bVisible = TRUE, m_bSelected = FALSE, m_bCollapsed = FALSE;
};

// A link between two items (drawn by charts that have them).
struct CBCGPGanttConnection {
    CBCGPGanttItem* pSourceItem = nullptr;
    CBCGPGanttItem* pDestItem = nullptr;
};

// What a storage tells its chart about a change.
enum BCGP_GANTT_STORAGE_UPDATE {
    BCGP_GANTT_ITEM_ADD = 0,
    BCGP_GANTT_ITEM_CHANGE = 1,
    BCGP_GANTT_ITEM_BEFORE_REMOVE = 2,
    BCGP_GANTT_ITEM_AFTER_REMOVE = 3,
};

// The items of a chart in order. Positions are 1-based indices (0: none). Owns the items: what
// is removed through the public operations is deleted. The Do* operations only change the array.
class AFX_EXT_CLASS CBCGPGanttItemStorage : public CObject {
public:
    explicit CBCGPGanttItemStorage(CWnd* pOwner) : m_pOwner(pOwner) {}
    ~CBCGPGanttItemStorage() override;

    void Add(CBCGPGanttItem* pItem) { AddItem(pItem); }
    BOOL Remove(CBCGPGanttItem* pItem) { return RemoveItem(pItem); }
    void AddItem(CBCGPGanttItem* pItem);
    void InsertItem(int nIndex, CBCGPGanttItem* pItem);
    BOOL RemoveItem(CBCGPGanttItem* pItem);
    void RemoveAll();
    void Swap(int i, int j) { DoSwap(i, j); UpdateAll(0); }
    int GetCount() const { return static_cast<int>(m_arrItems.size()); }
    CBCGPGanttItem* GetItem(int i) const { return i >= 0 && i < GetCount() ? m_arrItems[static_cast<size_t>(i)] : nullptr; }
    POSITION GetHeadPosition() const { return m_arrItems.empty() ? nullptr : ToPosition(1); }
    POSITION GetTailPosition() const { return m_arrItems.empty() ? nullptr : ToPosition(GetCount()); }
    CWnd* GetOwner() const { return m_pOwner; }

    virtual CBCGPGanttItem* GetNext(POSITION& pos) const;
    virtual CBCGPGanttItem* GetPrev(POSITION& pos) const;
    virtual int IndexOf(const CBCGPGanttItem* pItem) const;
    // Removes the items first..last from the storage and deletes them.
    virtual void RemoveRange(int nFirst, int nLast);

    void AddConnection(CBCGPGanttItem* pSource, CBCGPGanttItem* pDest);
    int GetConnectionCount() const { return static_cast<int>(m_arrConnections.size()); }

    // Update notices to the owning chart.
    void NotifyUpdateSingleItem(int nAction, CBCGPGanttItem* pItem);
    void NotifyUpdateItems(int nAction);
    void UpdateAll(DWORD dwFlags);

    static POSITION ToPosition(int n) { return reinterpret_cast<POSITION>(static_cast<intptr_t>(n)); }
    static int FromPosition(POSITION pos) { return static_cast<int>(reinterpret_cast<intptr_t>(pos)); }

protected:
    virtual void DoAdd(CBCGPGanttItem* pItem);
    virtual void DoInsert(int nIndex, CBCGPGanttItem* pItem);
    virtual void DoSwap(int i, int j);
    virtual BOOL DoRemove(CBCGPGanttItem* pItem);
    virtual void DoRemoveAt(int nIndex);
    virtual void DoRemoveAll();
    // Removes the item's connections; whether there were any.
    BOOL RemoveItemConnections(const CBCGPGanttItem* pItem);

    CWnd* m_pOwner;
    std::vector<CBCGPGanttItem*> m_arrItems;
    std::vector<CBCGPGanttConnection*> m_arrConnections;
};

// What a renderer draws one bar with.
struct CBCGPGanttDrawContext {
    CDC* m_pDC = nullptr;
    const CBCGPGanttItem* m_pItem = nullptr;
    CRect m_rectBar, m_rectClip;
    COLORREF m_clrFill = 0, m_clrFill2 = 0, m_clrBorder = 0, m_clrText = 0;
};

// The colours a chart paints with.
struct BCGP_GANTT_CHART_COLORS {
    COLORREF clrBackground = RGB(255, 255, 255);
    COLORREF clrRowBackground = RGB(255, 255, 255);
    COLORREF clrRowAlternate = RGB(249, 250, 252);
    COLORREF clrGridLine0 = RGB(200, 205, 214);  // the major grid lines
    COLORREF clrGridLine1 = RGB(228, 231, 236);  // the minor grid lines
    COLORREF clrHeaderBack = RGB(243, 245, 248);
    COLORREF clrHeaderText = RGB(40, 44, 52);
    COLORREF clrHeaderLine = RGB(190, 196, 204);
    COLORREF clrBarFill = RGB(70, 130, 180);
    COLORREF clrShadow = RGB(160, 166, 176);
    COLORREF clrSelection = RGB(255, 196, 64);
    COLORREF clrSelectionBorder = RGB(200, 120, 0);
};

// Draws the bars of a chart.
class AFX_EXT_CLASS CBCGPGanttRenderer : public CObject {
public:
    virtual void DrawBar(CBCGPGanttDrawContext& ctx);
    virtual void DrawShadow(CBCGPGanttDrawContext& ctx);
    virtual void DrawSelection(CBCGPGanttDrawContext& ctx, COLORREF clrFill, COLORREF clrBorder);
};

// One header row of a chart: its cells' span and how a cell's time is labelled. The time kind:
// 0 no time, 1 the hour only, 2 minutes only, 3 hours and minutes.
struct BCGP_GANTT_CHART_HEADER {
    COleDateTimeSpan dtCellTimeDelta;
    CString sDateFormat;
    int nTimeFormat = 0;
    int nHeight = 18;
    BOOL bVisible = TRUE;
};

class AFX_EXT_CLASS CBCGPGanttChart : public CWnd {
    DECLARE_DYNAMIC(CBCGPGanttChart)

public:
    // A row of the layout: the item, its row band and, for a bar, its rectangle.
    struct CRowLayout {
        CBCGPGanttItem* pItem = nullptr;
        int nRowTopY = 0, nRowBottomY = 0;
        CRect rectBar;
    };
    // What the next paint must bring up to date first.
    struct UPDATE_INFO {
        BOOL bLayoutChanged = TRUE;
        BOOL bAppearanceChanged = TRUE;
        int nScrollDx = 0, nScrollDy = 0;
    };
    enum DragMode { BCGP_GANTT_DRAG_NONE = 0, BCGP_GANTT_DRAG_SCROLL = 1, BCGP_GANTT_DRAG_SELECT = 2,
                    BCGP_GANTT_DRAG_MOVE = 3, BCGP_GANTT_DRAG_RESIZE = 4 };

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

    // The storage comes from QueryItemStorage when first asked for, unless one was set.
    void SetStorage(CBCGPGanttItemStorage* pStorage);
    CBCGPGanttItemStorage* GetStorage() const;
    CBCGPGanttRenderer* GetRenderer() const;
    void SetReadOnly(BOOL b) { m_bReadOnly = b; }
    BOOL IsReadOnly() const { return m_bReadOnly; }
    // Heights of the upper and the lower header row.
    void SetHeaderHeights(int nUpper, int nLower);
    int GetHeaderHeight() const { return m_headerLarge.nHeight + m_headerSmall.nHeight; }
    const BCGP_GANTT_CHART_HEADER& GetUpperHeader() const { return m_headerLarge; }
    const BCGP_GANTT_CHART_HEADER& GetLowerHeader() const { return m_headerSmall; }
    COleDateTimeSpan GetMajorGridSpacing() const { return m_dtGridLinesLargeSpan; }
    COleDateTimeSpan GetMinorGridSpacing() const { return m_dtGridLinesSmallSpan; }
    int GetRowHeight() const { return m_nRowHeight; }
    void SetRowHeight(int n);
    int GetDefaultItemHeight() const { return m_nRowHeight; }
    // The font labels are measured and drawn with; NULL: the kit's default font. Not owned.
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CFont* GetFont() const { return m_pFont; }

    // Horizontal client position of a time and back.
    int TimeToClient(const COleDateTime& dt) const;
    COleDateTime ClientToTime(int x) const;
    // The bar of storage row nRow as laid out (empty when it has none).
    CRect GetItemRect(int nRow);
    CBCGPGanttItem* HitTest(CPoint pt);
    // The height of an item's row (0: not shown).
    int RowHeightOf(const CBCGPGanttItem* pItem) const { return GetItemHeight(pItem); }
    // A wheel turn (120 a notch): rows up and down, with shift or sideways the time.
    void Wheel(int dx, int dy, BOOL bShift);
    // The client area of the rows: below the headers, beside the scroll bars.
    CRect GetVisibleChartArea() const;
    BOOL IsTimeVisible(const COleDateTime& dt) const;
    // The header cell holding dt: its start and end.
    void GetHeaderCellTimeRange(const BCGP_GANTT_CHART_HEADER& header, const COleDateTime& dt, COleDateTime& start,
                                COleDateTime& end) const;
    // A header cell's label: the date part by the header's format, then the time part.
    static CString FormatHeaderLabel(const COleDateTime& dt, const CString& dateFormat, int nTimeFormat);

    // The range the horizontal scroll bar reaches; the leftmost time is kept inside it.
    void SetScrollTimeRange(const COleDateTime& start, const COleDateTime& finish);
    void GetScrollTimeRange(COleDateTime& start, COleDateTime& finish) const { start = m_dtScrollStart; finish = m_dtScrollFinish; }
    // Widens the scroll time range to an item's interval.
    void UpdateItemsTimeRange(const CBCGPGanttItem* pItem);
    void UpdateScrollBars(BOOL bRedraw = TRUE);
    int GetVerticalScroll() const { return m_nVertOffset; }
    // Scrolls the rows to a pixel offset (kept within the rows).
    void SetVerticalScroll(int nOffset);
    // Collapses or expands a group item: the items after it with a higher level show or hide.
    void ExpandGroup(CBCGPGanttItem* pGroup, BOOL bExpand);

    void InvalidateChart();
    void InvalidateItem(CBCGPGanttItem* pItem);
    void InvalidateHeaders();
    // Told by the storage; marks the layout changed.
    virtual void OnStorageChanged(int nAction, CBCGPGanttItem* pItem);
    const std::vector<CRowLayout>& GetRowLayout() const { return m_arrRowLayout; }
    UPDATE_INFO* GetUpdateInfo() { return m_pUpdateInfo; }
    // Brings the layout up to date and paints into the DC (what the window's paint does).
    void PaintTo(CDC* pDC);

    CToolTipCtrl& GetTooltipCtrl() { return m_ToolTip; }
    // The tooltip of an item: its name and its times.
    virtual CString QueryToolTipText(const CBCGPGanttItem* pItem) const;
    // Whether tooltips are shown at all (a chart setting).
    BOOL m_bShowTooltips = FALSE;
    // Whether rows below the last item are drawn as empty rows.
    BOOL m_bShowEmptyRows = FALSE;

protected:
    virtual int GetItemHeight(const CBCGPGanttItem* pItem) const;
    virtual int GetItemBarHeight(const CBCGPGanttItem* pItem) const;
    virtual void UpdateItemsLayout();
    virtual void UpdateHeaders();
    virtual CBCGPGanttItemStorage* QueryItemStorage();
    virtual CBCGPGanttRenderer* QueryRenderer();
    virtual void DoPaint(CDC* pDC);
    virtual void DrawChartBackground(CDC* pDC, const CRect& rect);
    virtual void DrawItemBackground(CDC* pDC, const CRect& rect, const CBCGPGanttItem* pItem);
    virtual void DrawHeader(CDC* pDC, const BCGP_GANTT_CHART_HEADER& header, const CRect& rect);
    virtual void GetActualColors(BCGP_GANTT_CHART_COLORS& colors) const { colors = m_colors; }
    virtual void SetupItemDrawContext(CBCGPGanttDrawContext& ctx, CDC* pDC, const CRowLayout& row) const;
    // Index of the first layout record whose row reaches below y (records are ordered by y).
    size_t FirstVisibleRow(int y) const;
    // The grid lines of one spacing, a pixel left of each cell start.
    void DrawGridLines(CDC* pDC, const CRect& area, const COleDateTimeSpan& spacing, COLORREF clr, BOOL bDotted);
    // The bars being dragged, on a translucent layer.
    void DrawDraggedBars(CDC* pDC, const CRect& area);
    void ApplyScroll(int dx, int dy);

    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    // The text of the tooltip at the point (empty: none); the widget asks on a tooltip event.
    virtual CString GetToolTipTextAt(CPoint pt);
    void Paint(void* pPainter);
    void MouseMoved(CPoint pt);
    void MouseReleased(CPoint pt);
    friend class BCGPGanttChartWidget;

    DECLARE_MESSAGE_MAP()
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnDestroy();
    // Tells the view that holds the chart of a click on a bar (NULL: beside every bar).
    void NotifyViewClick(UINT nFlags, CBCGPGanttItem* pItem, BOOL bDouble);

    COleDateTimeSpan m_timeDelta;
    COleDateTime m_dtLeftmost, m_dtScrollStart, m_dtScrollFinish;
    mutable CBCGPGanttItemStorage* m_pStorage = nullptr;
    mutable BOOL m_bOwnStorage = FALSE;
    mutable CBCGPGanttRenderer* m_pRenderer = nullptr;
    CToolTipCtrl m_ToolTip;
    BCGP_GANTT_CHART_HEADER m_headerLarge, m_headerSmall;  // upper, lower
    COleDateTimeSpan m_dtGridLinesLargeSpan, m_dtGridLinesSmallSpan;  // major, minor
    BCGP_GANTT_CHART_COLORS m_colors;
    std::vector<CRowLayout> m_arrRowLayout;
    UPDATE_INFO m_updateInfo;
    UPDATE_INFO* m_pUpdateInfo = &m_updateInfo;
    int m_nRowHeight = 24;
    int m_nFirstItemOffset = 0;  // the first row's top, headers and vertical scroll included
    int m_nVertOffset = 0;
    int m_nContentHeight = 0;
    BOOL m_bReadOnly = FALSE;
    BOOL m_bHeadersValid = FALSE;
    BOOL m_bScrollBarsDirty = TRUE;
    // The chart area of the paint under way, and the shades of the last bar colour.
    CRect m_rectPaintArea;
    mutable struct {
        BOOL valid;
        COLORREF fill, light, dark;
    } m_shades{FALSE, 0, 0, 0};
    CFont* m_pFont = nullptr;
    // Dragging: the mode, where it started and how far it went.
    int m_nDragMode = BCGP_GANTT_DRAG_NONE;
    CPoint m_ptDragStart;
    CSize m_szDragOffset;
};

// Paints into the DC it is made from with the given opacity until it is destroyed.
class AFX_EXT_CLASS CBCGPAlphaDC : public CDC {
public:
    CBCGPAlphaDC(CDC& dc, double opacity);
    ~CBCGPAlphaDC() override;

private:
    QPainter* m_pPainter;
};

// Rows of a grid selection, first to last (storage rows).
struct CBCGPGridRange {
    int m_nTop = -1;
    int m_nBottom = -1;
};

// The grid pane: the row names beside the chart, with the same row height. Its rows are the
// chart's storage rows; a row's data value is its storage index. Its columns name the fields a
// row shows; only the name column is drawn (the others keep their width 0 unless given one).
class AFX_EXT_CLASS CBCGPGanttGrid : public CWnd {
    DECLARE_DYNAMIC(CBCGPGanttGrid)

public:
    struct Column {
        CString strTitle;
        int nWidth = 0;
        int nAlign = -1;
    };

    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    void SetChart(CBCGPGanttChart* pChart) { m_pChart = pChart; Invalidate(); }
    CBCGPGanttChart* GetChart() const { return m_pChart; }
    // The storage row shown at y (-1: none), from the chart's rows and scroll.
    int RowFromPoint(int y) const;
    int GetRowCount() const;
    // A row's data value: its storage index (-1 for a row that does not exist).
    DWORD_PTR GetRowData(int nRow) const
    {
        return nRow >= 0 && nRow < GetRowCount() ? static_cast<DWORD_PTR>(nRow) : static_cast<DWORD_PTR>(-1);
    }
    CBCGPGanttItem* ItemFromRow(int nRow) const;

    // Columns: inserted at nPos (appended past the end); the index, -1 for a bad position.
    int InsertColumn(int nPos, LPCTSTR lpszTitle, int nWidth, int nAlign = -1, BOOL bLast = TRUE);
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    const Column* GetColumn(int nCol) const
    {
        return nCol >= 0 && nCol < GetColumnCount() ? &m_columns[static_cast<size_t>(nCol)] : nullptr;
    }
    void SetNameColumnIndex(int nCol)
    {
        m_nNameColumn = nCol;
        Invalidate();
    }
    int GetNameColumnIndex() const { return m_nNameColumn; }
    void SetStartDateColumnIndex(int nCol, DWORD dwStyle)
    {
        m_nStartColumn = nCol;
        m_dwStartStyle = dwStyle;
    }
    int GetStartDateColumnIndex() const { return m_nStartColumn; }
    void SetFinishDateColumnIndex(int nCol, DWORD dwStyle)
    {
        m_nFinishColumn = nCol;
        m_dwFinishStyle = dwStyle;
    }
    int GetFinishDateColumnIndex() const { return m_nFinishColumn; }
    void SetProgressColumnIndex(int nCol, int nStyle)
    {
        m_nProgressColumn = nCol;
        m_nProgressStyle = nStyle;
    }
    int GetProgressColumnIndex() const { return m_nProgressColumn; }

    // Selection of whole rows. SetCurSel selects one row (-1: none) and sends the notices:
    // OnSelChanged, WM_NOTIFY LVN_ITEMCHANGED to the parent and BCGM_GRID_SEL_CHANGED to the
    // owner. SelectRange selects several rows the same way.
    int GetCurSel() const { return m_sel.m_nTop >= 0 && m_sel.m_nTop == m_sel.m_nBottom ? m_sel.m_nTop : -1; }
    const CBCGPGridRange& GetSelection() const { return m_sel; }
    BOOL SetCurSel(int nRow, BOOL bRedraw = TRUE);
    BOOL SelectRange(int nFirst, int nLast);
    // Collapses or expands every group row.
    void ExpandAll(BOOL bExpand = TRUE);
    // Forgets the selection (the rows are the chart's).
    void RemoveAll();
    // The window that gets BCGM_GRID_SEL_CHANGED; the parent while none is set.
    void SetOwner(CWnd* pOwner) { m_pOwner = pOwner; }
    CWnd* GetOwner() const;

protected:
    virtual void OnSelChanged(const CBCGPGridRange& range, BOOL bSelect);
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    void Paint(void* pPainter);
    void Clicked(CPoint pt);
    void NotifySelection();
    friend class BCGPGanttGridWidget;
    CBCGPGanttChart* m_pChart = nullptr;
    CWnd* m_pOwner = nullptr;
    std::vector<Column> m_columns;
    int m_nNameColumn = -1, m_nStartColumn = -1, m_nFinishColumn = -1, m_nProgressColumn = -1;
    DWORD m_dwStartStyle = 0, m_dwFinishStyle = 0;
    int m_nProgressStyle = 0;
    CBCGPGridRange m_sel;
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

    // Expands or collapses the group item of storage row nRow (a click on its box in the grid).
    virtual void DoExpandGroup(CWnd* pWnd, int nRow, BOOL bExpand);

    // Called to write an edited row; the default takes it.
    std::function<BOOL(BCGP_GANTT_CONTROL_ROW&)> m_onWriteRow;

protected:
    virtual CBCGPGanttChart* CreateChart() { return new CBCGPGanttChart; }
    virtual CBCGPGanttGrid* CreateGrid() { return new CBCGPGanttGrid; }
    // Places grid and chart in the client area.
    virtual void Layout();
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
    // A click or double click on the chart: the bar hit, or NULL. TRUE: handled.
    virtual BOOL OnChartClickItem(UINT nFlags, CBCGPGanttItem* pItem)
    {
        (void)nFlags;
        (void)pItem;
        return FALSE;
    }
    virtual BOOL OnChartDoubleClickItem(UINT nFlags, CBCGPGanttItem* pItem)
    {
        (void)nFlags;
        (void)pItem;
        return FALSE;
    }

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

// The planner's notices to its parent (SetNotifyParent): an appointment selected (wParam 1) or no
// longer selected (wParam 0), lParam the appointment; a double click, lParam the client point (x
// low word, y high word); a key pressed, wParam the virtual key.
AFX_EXT_CLASS extern const UINT BCGP_PLANNER_SELECT_APPOINTMENT;
AFX_EXT_CLASS extern const UINT BCGP_PLANNER_LBUTTONDBLCLK;
AFX_EXT_CLASS extern const UINT BCGP_PLANNER_KEYDOWN;

class CBCGPCalendar;

// Appointments by day, by week (one column a day, hours down the side) or by month (a cell a
// day, six weeks from the Monday on or before the month's first day). Owns its appointments.
class AFX_EXT_CLASS CBCGPPlannerManagerCtrl : public CWnd {
    DECLARE_DYNAMIC(CBCGPPlannerManagerCtrl)

public:
    enum BCGP_PLANNER_TYPE {
        BCGP_PLANNER_TYPE_DAY = 0,
        BCGP_PLANNER_TYPE_WORK_WEEK = 1,
        BCGP_PLANNER_TYPE_WEEK = 2,
        BCGP_PLANNER_TYPE_MONTH = 3,
    };
    ~CBCGPPlannerManagerCtrl() override;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // The shown days follow the type from the date last set.
    void SetType(BCGP_PLANNER_TYPE type, BOOL bRedraw = TRUE);
    BCGP_PLANNER_TYPE GetType() const { return m_type; }
    // Shows the day, the week from its Monday, or the month of the date.
    void SetDate(const COleDateTime& date, BOOL bRedraw = TRUE);
    COleDateTime GetDate() const { return m_dtDate; }
    COleDateTime GetDateStart() const { return m_dtFirstDay; }
    int GetDayCount() const;
    // Scrolls so that the hour is the first one shown (as far as the day reaches).
    void SetFirstHour(int nHour);
    int GetFirstVisibleHour() const { return m_nVertOffset / m_nHourHeight; }
    // Scrolls the hours to a pixel offset, kept within the day.
    void SetVerticalScroll(int nOffset);
    int GetVerticalScroll() const { return m_nVertOffset; }
    // The planner takes the appointment (FALSE: NULL or already there).
    BOOL AddAppointment(CBCGPAppointment* pApp, BOOL bQuery = TRUE, BOOL bRedraw = TRUE);
    // Deletes the appointment; a selected one is first deselected (with its notice).
    BOOL RemoveAppointment(CBCGPAppointment* pApp, BOOL bQuery = TRUE, BOOL bRedraw = TRUE);
    void RemoveAllAppointments(BOOL bRedraw = TRUE);
    int GetAppointmentCount() const { return static_cast<int>(m_apps.size()); }
    CBCGPAppointment* GetAppointment(int i) const { return m_apps[static_cast<size_t>(i)]; }
    // Where an appointment is drawn on a shown day (empty when it is not on that day or, in the
    // month view, when its cell has no line left for it).
    CRect GetAppointmentRect(const CBCGPAppointment* pApp, int nDay) const;
    // The appointment drawn at a client point, or NULL.
    CBCGPAppointment* GetAppointmentFromPoint(const CPoint& point) const;
    CBCGPAppointment* GetSelectedAppointment() const { return m_pSelected; }
    // Selects (or deselects) an appointment of this planner; the parent hears of it when asked to.
    void SelectAppointment(CBCGPAppointment* pApp, BOOL bSelect = TRUE, BOOL bRedraw = TRUE);
    // Read-only: the user selects and opens appointments but cannot move or size them.
    void SetReadOnly(BOOL bReadOnly = TRUE) { m_bReadOnly = bReadOnly; }
    BOOL IsReadOnly() const { return m_bReadOnly; }
    // The notices above go to the parent window only when this is on.
    void SetNotifyParent(BOOL bNotify = TRUE) { m_bNotifyParent = bNotify; }
    BOOL IsNotifyParent() const { return m_bNotifyParent; }
    // The calendar that shows the same dates (kept, not owned).
    void SetCalendar(CBCGPCalendar* pCalendar, BOOL bRedraw = TRUE);
    CBCGPCalendar* GetCalendar() const { return m_pCalendar; }
    // Asked when the window system wants a tip at a client point (screen point too); the owner
    // shows its own tip window.
    void SetToolTipHandler(std::function<void(const CPoint& ptClient, const CPoint& ptScreen)> handler)
    {
        m_tipHandler = std::move(handler);
    }
    void SetScrollBarsStyle(int nStyle) { m_nScrollBarsStyle = nStyle; }
    int GetScrollBarsStyle() const { return m_nScrollBarsStyle; }
    // The lines an appointment's text is drawn in within a box: wrapped at words, as many as fit
    // (at least one), the last one ellipsised when the text goes on.
    static std::vector<CString> AppointmentLines(const CString& text, const QFont& font, int nWidth, int nHeight);
    // Input as the window gets it (the widget calls these; tests may too).
    void HandleLButtonDown(const CPoint& point);
    void HandleLButtonDblClk(const CPoint& point);
    void HandleKeyDown(UINT nChar);

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    void Paint(void* pPainter);
    void PaintMonth(void* pPainter);
    CRect DayColumn(int nDay) const;
    // The month view's cell of a shown day.
    CRect MonthCell(int nDay) const;
    int HourToY(double hour) const;
    void UpdateScrollBar();
    void Notify(UINT message, WPARAM wParam, LPARAM lParam);
    void Redraw(BOOL bRedraw);
    friend class BCGPPlannerWidget;

    BCGP_PLANNER_TYPE m_type = BCGP_PLANNER_TYPE_DAY;
    COleDateTime m_dtDate;
    COleDateTime m_dtFirstDay;
    int m_nVertOffset = 0;
    std::vector<CBCGPAppointment*> m_apps;
    CBCGPAppointment* m_pSelected = nullptr;
    CBCGPCalendar* m_pCalendar = nullptr;
    BOOL m_bReadOnly = FALSE;
    BOOL m_bNotifyParent = FALSE;
    int m_nScrollBarsStyle = 0;
    std::function<void(const CPoint&, const CPoint&)> m_tipHandler;
    int m_nTimeBarWidth = 48, m_nCaptionHeight = 24, m_nHourHeight = 40;
};
