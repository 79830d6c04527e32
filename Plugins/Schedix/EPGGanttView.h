// The windows around the guide chart: the grid of bouquet and channel names (CEPGGanttGrid), the
// control that puts grid and chart side by side in a splitter (CEPGGanttControl), and the view
// the panel creates (CEPGGanttView). Their registered messages carry the user's actions to the
// panel. UI thread only.
#pragma once

#include <vector>

#include "CBGGanttChart.h"
#include "CEPGGanttChart.h"
#include "CEPGGanttItem.h"
#include "SchedixPanelSplitter.h"

extern const UINT WM_EPG_GRID_ITEM_CHANGED;
extern const UINT WM_EPG_BOUQUET_EXPANDED;
extern const UINT WM_EPG_CHANNEL_SELECTED;
extern const UINT WM_EPGITEM_CLICKED;
extern const UINT WM_EPGITEM_DBLCLICKED;

class CEPGGanttGrid : public CBGGanttGrid {
    DECLARE_DYNAMIC(CEPGGanttGrid)

public:
    ~CEPGGanttGrid() override;
    // Selects the first row with the item's bouquet and channel ID; 1 when one was found.
    int SelectChannelRow(const CEPGGanttItem* pItem);

    // The item behind each row, by the row's data value.
    std::vector<CEPGGanttItem*> m_arrItems;
    // The channel row of the current single-row selection, or NULL.
    CEPGGanttItem* m_pCurrentItem = nullptr;

protected:
    void OnSelChanged(const CBCGPGridRange& range, BOOL bSelect) override;
    DECLARE_MESSAGE_MAP()
    afx_msg void OnDestroy();
};

class CEPGGanttControl : public CBCGPGanttControl {
    DECLARE_DYNAMIC(CEPGGanttControl)

public:
    ~CEPGGanttControl() override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    virtual CSchedixPanelSplitter* GetSplitter() { return &m_wndSplitter; }
    virtual const CSchedixPanelSplitter* GetSplitter() const { return &m_wndSplitter; }
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
    // Splitter, grid and chart windows; 0, or -1 (traced) when a step fails or they exist.
    virtual int CreateControls();
    void DoExpandGroup(CWnd* pWnd, int nRow, BOOL bExpand) override;
    void UpdateGrid();
    void AdjustLayout() { Layout(); }

    CEPGGanttItem* m_pSelectedChannelItem = nullptr;

protected:
    CBCGPGanttGrid* CreateGrid() override;
    CBCGPGanttChart* CreateChart() override;
    void Layout() override;
    DECLARE_MESSAGE_MAP()
    afx_msg void OnDestroy();

    CWnd* m_pOwnerWnd = nullptr;
    CSchedixPanelSplitter m_wndSplitter;
};

class CEPGGanttView : public CBGGanttView {
    DECLARE_DYNCREATE(CEPGGanttView)

public:
    CEPGGanttView();
    void OnInitialUpdate() override;
    CEPGGanttControl& GetControl() { return m_Control; }
    const CEPGGanttControl& GetControl() const { return m_Control; }
    CEPGGanttChart* GetChart() const { return dynamic_cast<CEPGGanttChart*>(m_Control.GetChart()); }
    CEPGGanttGrid* GetGrid() const { return dynamic_cast<CEPGGanttGrid*>(m_Control.GetGrid()); }
    CSchedixPanelSplitter* GetSplitter() { return m_Control.GetSplitter(); }
    BOOL OnChartClickItem(UINT nFlags, CBCGPGanttItem* pItem) override;
    BOOL OnChartDoubleClickItem(UINT nFlags, CBCGPGanttItem* pItem) override;
    BOOL OnGridRowWriteData(BCGP_GANTT_CONTROL_ROW& row) override;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;

    CEPGGanttItem* m_pClickedItem = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg LRESULT OnBouquetExpanded(WPARAM wParam, LPARAM lParam);

    CEPGGanttControl m_Control;
};
