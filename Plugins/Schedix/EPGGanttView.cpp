/*
 * Builds the guide's windows and passes the user's actions up to the parent. The view creates the
 * control first; splitter, grid and chart windows follow in OnInitialUpdate. UpdateGrid then sends
 * the chart's stored items through the view's OnGridRowWriteData, which files them in the grid's
 * m_arrItems under the row's data value, and selection looks them up there. Clicks, selections and
 * expansions travel as registered messages, sent synchronously from control to view to panel. The
 * item pointers kept here are borrowed, so they have to be dropped when the rows go.
 */
#include "EPGGanttView.h"

#include "Trace.h"

#ifndef AFX_IDW_PANE_FIRST
#define AFX_IDW_PANE_FIRST 0xE900
#endif
#ifndef WS_HSCROLL
#define WS_HSCROLL 0x00100000u
#define WS_VSCROLL 0x00200000u
#endif
#ifndef WM_SETFONT
#define WM_SETFONT 0x0030
#endif

// The numbers are handed out at run time by text, so sender and receiver agree through the string.
// They are no compile-time constants, hence ON_REGISTERED_MESSAGE in the message maps.
const UINT WM_EPG_GRID_ITEM_CHANGED = RegisterWindowMessage(u"CEPGGanttGrid::WM_EPG_GRID_ITEM_CHANGED");
const UINT WM_EPG_BOUQUET_EXPANDED = RegisterWindowMessage(u"CEPGGanttControl::WM_EPG_BOUQUET_EXPANDED");
const UINT WM_EPG_CHANNEL_SELECTED = RegisterWindowMessage(u"CEPGGanttControl::WM_EPG_CHANNEL_SELECTED");
const UINT WM_EPGITEM_CLICKED = RegisterWindowMessage(u"CEPGGanttView::WM_EPGITEM_CLICKED");
const UINT WM_EPGITEM_DBLCLICKED = RegisterWindowMessage(u"CEPGGanttView::WM_EPGITEM_DBLCLICKED");

// ---- grid -------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CEPGGanttGrid, CBGGanttGrid)

BEGIN_MESSAGE_MAP(CEPGGanttGrid, CBGGanttGrid)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CEPGGanttGrid::~CEPGGanttGrid()
{
    // Destroyed while the object is still a CEPGGanttGrid; in the base destructor the message
    // would no longer reach the OnDestroy below.
    if (m_hWnd) DestroyWindow();
}

void CEPGGanttGrid::OnDestroy()
{
    CBGGanttGrid::OnDestroy();
    RemoveAll();
    // Clearing the array frees no items, it just forgets them.
    m_arrItems.clear();
    m_pCurrentItem = nullptr;
}

// Starts from "nothing selected" and sets the current item just for a single selected row whose
// item has both IDs. Rows 3 to 5 together give NULL, and so does a bouquet row without a channel
// ID.
void CEPGGanttGrid::OnSelChanged(const CBCGPGridRange& range, BOOL bSelect)
{
    CBGGanttGrid::OnSelChanged(range, bSelect);
    m_pCurrentItem = nullptr;
    if (!bSelect || range.m_nTop < 0 || range.m_nTop != range.m_nBottom || range.m_nTop >= GetRowCount()) return;
    // A row the grid has no item for yet (data value beyond the items) selects nothing.
    const DWORD_PTR data = GetRowData(range.m_nTop);
    if (data >= m_arrItems.size()) return;
    CEPGGanttItem* item = m_arrItems[data];
    if (item && !item->m_BouquetID.IsEmpty() && !item->m_ChannelID.IsEmpty()) m_pCurrentItem = item;
}

// Compares IDs, not pointers, so the caller may pass a clicked bar or a scratch item that has
// nothing but the two IDs filled in.
int CEPGGanttGrid::SelectChannelRow(const CEPGGanttItem* pItem)
{
    if (pItem) {
        for (int row = 0; row < GetRowCount(); ++row) {
            const DWORD_PTR data = GetRowData(row);
            CEPGGanttItem* item = data < m_arrItems.size() ? m_arrItems[data] : nullptr;
            if (!item || item->m_BouquetID != pItem->m_BouquetID || item->m_ChannelID != pItem->m_ChannelID) continue;
            SetCurSel(row, TRUE);
            // Set after SetCurSel, because a selection change runs OnSelChanged, which resets this
            // pointer.
            m_pCurrentItem = item;
            return 1;
        }
    }
    // Without a match the current item is dropped, but the grid's visible selection stays as it
    // was.
    m_pCurrentItem = nullptr;
    return 0;
}

// ---- control ----------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CEPGGanttControl, CBCGPGanttControl)

BEGIN_MESSAGE_MAP(CEPGGanttControl, CBCGPGanttControl)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CEPGGanttControl::~CEPGGanttControl()
{
    // The splitter, a member, goes before the kit's destructor: the windows go first, together.
    if (m_hWnd) DestroyWindow();
}

// The owner is stored first because CreateGrid and CreateChart ask it for their objects. Grid and
// chart exist as objects after this call; their windows wait for CreateControls, which needs the
// splitter as their parent.
BOOL CEPGGanttControl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    m_pOwnerWnd = pParentWnd;
    if (!m_pGrid) m_pGrid = CreateGrid();
    if (!m_pChart) m_pChart = CreateChart();
    if (!CWnd::CreateEx(0, nullptr, u"", dwStyle, rect, pParentWnd, nID)) return FALSE;
    return m_hWnd && m_pGrid && m_pChart;
}

CBCGPGanttGrid* CEPGGanttControl::CreateGrid()
{
    // The owner may supply its own grid by answering with a pointer. The answer is cast unchecked,
    // so it has to be a CBCGPGanttGrid pointer; 0 means the default grid.
    if (m_pOwnerWnd && m_pOwnerWnd->GetSafeHwnd())
        if (const LRESULT answer = m_pOwnerWnd->SendMessage(BCGM_GANTT_CONTROL_CREATE_GRID, 0, 0))
            return reinterpret_cast<CBCGPGanttGrid*>(answer);
    return new CEPGGanttGrid;
}

CBCGPGanttChart* CEPGGanttControl::CreateChart()
{
    // The same offer for the chart. If the answer is no CEPGGanttChart, the view's GetChart()
    // returns NULL.
    if (m_pOwnerWnd && m_pOwnerWnd->GetSafeHwnd())
        if (const LRESULT answer = m_pOwnerWnd->SendMessage(BCGM_GANTT_CONTROL_CREATE_CHART, 0, 0))
            return reinterpret_cast<CBCGPGanttChart*>(answer);
    return new CEPGGanttChart;
}

// The order matters: the splitter is the parent of both panes, grid and chart are linked once both
// windows exist, and the rows are written before the final layout.
int CEPGGanttControl::CreateControls()
{
    if (m_wndSplitter.GetSafeHwnd()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CEPGGanttControl::CreateControls: Splitter already exists...");
        return -1;
    }
    if (!m_wndSplitter.CreateStatic(this, 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CEPGGanttControl::CreateControls: Splitter create static failed...");
        return -1;
    }
    m_wndSplitter.ModifyStyle(WS_HSCROLL | WS_VSCROLL, 0);
    // The pane's ID comes from the splitter, and OnNotify recognises the grid by this same ID.
    if (!m_pGrid ||
        !m_pGrid->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &m_wndSplitter, m_wndSplitter.IdFromRowCol(0, 0)) ||
        !m_wndSplitter.SetPane(0, 0, m_pGrid)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CEPGGanttControl::CreateControls: Grid create failed...");
        return -1;
    }
    if (!m_pChart ||
        !m_pChart->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &m_wndSplitter, m_wndSplitter.IdFromRowCol(0, 1)) ||
        !m_wndSplitter.SetPane(0, 1, m_pChart)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CEPGGanttControl::CreateControls: chart create failed...");
        return -1;
    }
    m_pGrid->SetChart(m_pChart);
    m_pChart->SetReadOnly(TRUE);
    // A zero font handle selects the system font; TRUE asks for an immediate redraw.
    m_pGrid->SendMessage(WM_SETFONT, 0, TRUE);
    m_pChart->SetHeaderHeights(22, 20);
    m_pChart->m_bShowTooltips = TRUE;
    m_pChart->GetTooltipCtrl().Activate(TRUE);
    UpdateGrid();
    Layout();
    return 0;
}

void CEPGGanttControl::UpdateGrid()
{
    if (!m_pGrid || !m_pChart) return;
    // Every row is written back through the view, which remembers the item behind it.
    auto* view = dynamic_cast<CBCGPGanttView*>(GetParent());
    CBCGPGanttItemStorage* storage = m_pChart->GetStorage();
    // The rows are written just when the parent is a gantt view; otherwise the grid is merely
    // repainted.
    for (int i = 0; view && storage && i < storage->GetCount(); ++i) {
        BCGP_GANTT_CONTROL_ROW row;
        row.pItem = storage->GetItem(i);
        if (!row.pItem) continue;
        row.strName = row.pItem->GetName();
        row.dtStart = row.pItem->GetStartTime();
        row.dtFinish = row.pItem->GetFinishTime();
        row.dProgress = row.pItem->GetProgress();
        view->OnGridRowWriteData(row);
    }
    if (m_pGrid->GetSafeHwnd()) m_pGrid->Invalidate();
}

void CEPGGanttControl::Layout()
{
    if (!m_hWnd) return;
    // Until CreateControls has run there is no splitter, and the base class does the layout.
    // Afterwards the splitter fills the client area and places the panes itself.
    if (!m_wndSplitter.GetSafeHwnd()) {
        CBCGPGanttControl::Layout();
        return;
    }
    CRect rc;
    GetClientRect(&rc);
    m_wndSplitter.MoveWindow(0, 0, rc.Width(), rc.Height());
}

BOOL CEPGGanttControl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr && hdr->idFrom == static_cast<UINT_PTR>(m_wndSplitter.IdFromRowCol(0, 0)) && hdr->code == LVN_ITEMCHANGED) {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // Cleared first, so a bouquet row or an empty selection is reported as no channel.
        m_pSelectedChannelItem = nullptr;
        if (nm->uChanged && m_pGrid) {
            const int row = m_pGrid->GetCurSel();
            auto* item =
                row >= 0
                    ? dynamic_cast<CEPGGanttItem*>(m_pGrid->ItemFromRow(static_cast<int>(m_pGrid->GetRowData(row))))
                    : nullptr;
            if (item && item->GetHierarchyLevel() == CEPGGanttItem::LevelChannel) m_pSelectedChannelItem = item;
        }
        // lParam is the address of the member pointer, not the item itself: the receiver has to
        // dereference once more. wParam tells whether a channel is selected.
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_EPG_CHANNEL_SELECTED, m_pSelectedChannelItem ? 1 : 0,
                                reinterpret_cast<LPARAM>(&m_pSelectedChannelItem));
    }
    return CBCGPGanttControl::OnNotify(wParam, lParam, pResult);
}

void CEPGGanttControl::DoExpandGroup(CWnd* pWnd, int nRow, BOOL bExpand)
{
    // The base class goes first, so the group is already open or closed when the parent hears of
    // it.
    CBCGPGanttControl::DoExpandGroup(pWnd, nRow, bExpand);
    auto* item = m_pGrid
                     ? dynamic_cast<CEPGGanttItem*>(m_pGrid->ItemFromRow(static_cast<int>(m_pGrid->GetRowData(nRow))))
                     : nullptr;
    CWnd* parent = GetParent();
    if (item && parent)
        parent->SendMessage(WM_EPG_BOUQUET_EXPANDED, static_cast<WPARAM>(bExpand), reinterpret_cast<LPARAM>(item));
}

void CEPGGanttControl::OnDestroy()
{
    // A parent gets its destroy message before its children, so the grid window is still there to
    // be emptied.
    if (m_pGrid) m_pGrid->RemoveAll();
    m_pSelectedChannelItem = nullptr;
    CBCGPGanttControl::OnDestroy();
}

// ---- view -------------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CEPGGanttView, CBGGanttView)

BEGIN_MESSAGE_MAP(CEPGGanttView, CBGGanttView)
ON_WM_SIZE()
ON_REGISTERED_MESSAGE(WM_EPG_BOUQUET_EXPANDED, OnBouquetExpanded)
END_MESSAGE_MAP()

CEPGGanttView::CEPGGanttView()
{
    // The control is a member of the view, so the captured pointer stays valid as long as the
    // control can call back.
    m_Control.m_onWriteRow = [this](BCGP_GANTT_CONTROL_ROW& row) { return OnGridRowWriteData(row); };
}

BOOL CEPGGanttView::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    if (!CWnd::CreateEx(0, nullptr, nullptr, dwStyle, rect, pParentWnd, nID)) return FALSE;
    CRect rc;
    GetClientRect(&rc);
    return m_Control.Create(WS_CHILD | WS_VISIBLE, rc, this, 1);
}

void CEPGGanttView::OnSize(UINT, int cx, int cy)
{
    // A size message can arrive while the view's own window is being created, before the control
    // has one.
    if (m_Control.GetSafeHwnd()) m_Control.MoveWindow(0, 0, cx, cy);
}

void CEPGGanttView::OnInitialUpdate()
{
    // Comes before the base class, which then finds the grid and chart windows in place.
    m_Control.CreateControls();
    CBGGanttView::OnInitialUpdate();
}

BOOL CEPGGanttView::OnGridRowWriteData(BCGP_GANTT_CONTROL_ROW& row)
{
    const BOOL base = CBGGanttView::OnGridRowWriteData(row);
    auto* grid = GetGrid();
    if (!grid) return base;
    CBCGPGanttItemStorage* storage = m_Control.GetChart() ? m_Control.GetChart()->GetStorage() : nullptr;
    // The item's position in the chart's storage serves as the grid row, and that row's data value
    // is the slot in m_arrItems.
    const int index = storage && row.pItem ? storage->IndexOf(row.pItem) : -1;
    const DWORD_PTR data = grid->GetRowData(index);
    // A row without a data value has no place to be remembered.
    if (data == static_cast<DWORD_PTR>(-1)) return FALSE;
    // Grows with a few spare slots: data value 12 with 10 slots resizes to 17, so the next four
    // rows need no resize. The new slots are NULL, which readers of the array have to expect.
    if (grid->m_arrItems.size() <= data) grid->m_arrItems.resize(data + 5, nullptr);
    grid->m_arrItems[data] = dynamic_cast<CEPGGanttItem*>(row.pItem);
    return TRUE;
}

// A click on anything but a guide item clears the remembered item and sends nothing. The parent's
// handler is finished when SendMessage returns.
BOOL CEPGGanttView::OnChartClickItem(UINT, CBCGPGanttItem* pItem)
{
    m_pClickedItem = dynamic_cast<CEPGGanttItem*>(pItem);
    if (m_pClickedItem)
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_EPGITEM_CLICKED, m_pClickedItem->GetData(),
                                reinterpret_cast<LPARAM>(m_pClickedItem));
    return TRUE;
}

BOOL CEPGGanttView::OnChartDoubleClickItem(UINT, CBCGPGanttItem* pItem)
{
    m_pClickedItem = dynamic_cast<CEPGGanttItem*>(pItem);
    if (m_pClickedItem)
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_EPGITEM_DBLCLICKED, m_pClickedItem->GetData(),
                                reinterpret_cast<LPARAM>(m_pClickedItem));
    return TRUE;
}

// The control's parent is this view, so the message is passed on to the panel unchanged.
LRESULT CEPGGanttView::OnBouquetExpanded(WPARAM wParam, LPARAM lParam)
{
    CWnd* parent = GetParent();
    return parent ? parent->SendMessage(WM_EPG_BOUQUET_EXPANDED, wParam, lParam) : 0;
}
