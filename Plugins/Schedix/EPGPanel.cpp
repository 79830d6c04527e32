/*
 * Runs the guide panel: it hosts the gantt view, moves the chart's time range with the receiver's
 * clock, and carries out selection, zoom, menu, refresh and channel switching. New guide data
 * comes in as copies: PostCopy files a copy in m_posts and posts its address, and the update
 * handler takes it over, stores it in m_ShownBouquets and renews the chart. The selected and
 * clicked items are borrowed pointers into the chart's rows, so ClearChart drops them before the
 * rows go. The reader thread is held back during a channel switch and let go through
 * OpenReaderGate.
 */
#include "EPGPanel.h"

#include <algorithm>
#include <cmath>

#include "CBGWaitCursor.h"
#include "DialogAnswers.h"
#include "LocalAutoMutex.h"
#include "Menu.h"
#include "NuvReceiverClient.h"
#include "NuvViewPanelGuards.h"
#include "PIDArray.h"
#include "PluginShell.h"
#include "Trace.h"

const UINT WM_BOUQUET_UPDATE = RegisterWindowMessage(u"CEPGPanel::WM_BOUQUET_UPDATE");
const UINT WM_CHANNEL_UPDATE = RegisterWindowMessage(u"CEPGPanel::WM_CHANNEL_UPDATE");

namespace {
constexpr UINT IDS_GRID_TITLE = 4911;
constexpr UINT IDS_ZAP_STOP_MINITV = 4720, IDS_ZAP_TO = 4721, IDS_ZAP_SUBCHANNELS = 4722, IDS_ZAP_START_MINITV = 4723;
constexpr UINT IDS_RECORDING_PREPARED = 4925, IDS_MINITV_NO_EPG = 4926;
constexpr UINT_PTR kRefreshTimerId = 1;
// Five minutes.
constexpr UINT kRefreshMs = 300000;
// The zoom's step: one second.
const COleDateTimeSpan kZoomStep(0, 0, 0, 1);
// How long a waiting loop of the reader waits on its stop signal per check.
constexpr DWORD kPaceMs = 40;
// The first column's width on the first layout, and its minimum.
constexpr int kFirstColumnWidth = 200, kFirstColumnMin = 50;
// The context menu's items; their texts are strings 42080 + position.
const UINT kMenuItems[] = {ID_ZOOM_INCREMENT, ID_ZOOM_DECREMENT, 0, ID_ZAP, 4044, 4097, 4043, 4045, 4046};

// The status texts of the reader, loaded once by the first panel (process-wide).
CString g_strBouquetStatus, g_strChannelStatus;

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}
}  // namespace

IMPLEMENT_DYNAMIC(CEPGPanel, CNuvViewPanel)

BEGIN_MESSAGE_MAP(CEPGPanel, CNuvViewPanel)
ON_UPDATE_COMMAND_UI(4904, OnUpdatePanelCommand)
ON_WM_SIZE()
ON_WM_CREATE()
ON_WM_TIMER()
ON_REGISTERED_MESSAGE(WM_EPG_CHANNEL_SELECTED, OnChannelSelected)
ON_REGISTERED_MESSAGE(WM_BOUQUET_UPDATE, OnBouquetUpdate)
ON_REGISTERED_MESSAGE(WM_CHANNEL_UPDATE, OnChannelUpdate)
ON_REGISTERED_MESSAGE(WM_EPG_BOUQUET_EXPANDED, OnBouquetExpanded)
ON_REGISTERED_MESSAGE(WM_EPGITEM_CLICKED, OnEPGItemClicked)
ON_REGISTERED_MESSAGE(WM_EPGITEM_DBLCLICKED, OnEPGItemDblClicked)
ON_COMMAND(ID_ZOOM_DECREMENT, OnZoomDecrement)
ON_COMMAND(ID_ZOOM_INCREMENT, OnZoomIncrement)
ON_UPDATE_COMMAND_UI(ID_ZOOM_INCREMENT, OnUpdateZoomIncrement)
ON_COMMAND(ID_ZAP, OnSwitchChannel)
ON_UPDATE_COMMAND_UI(ID_ZAP, OnUpdateSwitchChannel)
ON_COMMAND(ID_REFRESH_EPG, OnRefreshEPG)
ON_UPDATE_COMMAND_UI(ID_REFRESH_EPG, OnUpdateRefreshEPG)
ON_REGISTERED_MESSAGE(BCGM_GRID_SEL_CHANGED, OnGridSelChanged)
ON_COMMAND(ID_ADD_EPG_TO_RECORDLIST, OnAddEPGToRecordList)
ON_UPDATE_COMMAND_UI(ID_ADD_EPG_TO_RECORDLIST, OnUpdateAddEPGToRecordList)
ON_COMMAND(ID_ADD_USER_RECORD, OnAddUserRecord)
ON_UPDATE_COMMAND_UI(ID_ADD_USER_RECORD, OnUpdateAddUserRecord)
ON_COMMAND(ID_REMOVE_RECORD, OnRemoveRecord)
ON_UPDATE_COMMAND_UI(ID_REMOVE_RECORD, OnUpdateRemoveRecord)
ON_COMMAND(ID_RECORD_PROPERTIES, OnRecordProperties)
ON_UPDATE_COMMAND_UI(ID_RECORD_PROPERTIES, OnUpdateRecordProperties)
ON_COMMAND(ID_REMEMBER_EPG_FOR_MINITV, OnRememberEPGForMiniTV)
ON_UPDATE_COMMAND_UI(ID_REMEMBER_EPG_FOR_MINITV, OnUpdateRememberEPGForMiniTV)
ON_REGISTERED_MESSAGE(WM_APPLY_RECORDINFO_INTERSECT, OnApplyRecordInfoIntersect)
ON_REGISTERED_MESSAGE(WM_RECORDPROPERTIES_CHANGED, OnRecordPropertiesChanged)
ON_REGISTERED_MESSAGE(WM_RECORD_INFO_MANUAL_APPLY, OnRecordInfoManualApply)
END_MESSAGE_MAP()

CView* CreatePluginPanel(CPluginCtrl* control) { return new CEPGPanel(control); }

CEPGPanel::CEPGPanel(CPluginCtrl* pControl)
    : m_ReadEPGThread(&CEPGPanel::ReadEPGThreadRoutine, static_cast<CObject*>(this), u"ReadEPGThreadRoutine", 0),
      m_pControl(pControl)
{
    // A text that is still empty is loaded again by the next panel; ShowStatus shows nothing for
    // an empty one.
    if (g_strBouquetStatus.IsEmpty()) g_strBouquetStatus = LoadText(4921);
    if (g_strChannelStatus.IsEmpty()) g_strChannelStatus = LoadText(4922);
}

CEPGPanel::~CEPGPanel()
{
    // The thread was given this panel, so it has to end before the view and the members go.
    m_ReadEPGThread.StopThread(TRUE);
    delete m_pGanttView;
}

// ---- window ---------------------------------------------------------------------------------

int CEPGPanel::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    if (CNuvViewPanel::OnCreate(lpCreateStruct) == -1) return -1;
    auto* view = new CEPGGanttView;
    // Without a view the panel still opens, which is why the other methods check m_pGanttView. The
    // member is set after the window exists, so an early OnSize does nothing.
    if (!view->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, IDC_EPG_VIEW)) {
        delete view;
        return 0;
    }
    m_pGanttView = view;
    return 0;
}

void CEPGPanel::OnSize(UINT nType, int cx, int cy)
{
    (void)nType;
    if (!m_pGanttView) return;
    m_pGanttView->MoveWindow(0, 0, cx, cy, TRUE);
    CSchedixPanelSplitter* splitter = m_pGanttView->GetSplitter();
    if (!splitter || !splitter->GetSafeHwnd()) return;
    int cur = 0, min = 0;
    splitter->GetColumnInfo(0, cur, min);
    // Only the first layout sets the column; later ones keep what the user made of it. A first
    // layout squeezed by a window still narrower than the column grows with the window.
    if (cur > 0 && !(cur == m_nAutoColumnWidth && cur < kFirstColumnWidth)) return;
    // The splitter fills the panel; its own size may not have caught up with this one yet.
    m_nAutoColumnWidth = std::min(cx, kFirstColumnWidth);
    // A first layout at 120 pixels gives columns of 120 and, at least, 1. If the panel then grows
    // to 900 and the column still reads 120, it becomes 200 beside 700. A column the user dragged
    // to 150 differs from the remembered 120 and is left alone.
    splitter->SetColumnInfo(0, m_nAutoColumnWidth, kFirstColumnMin);
    splitter->SetColumnInfo(1, std::max(1, cx - m_nAutoColumnWidth), 0);
    splitter->RecalcLayout();
}

void CEPGPanel::OnInitialUpdate()
{
    CNuvViewPanel::OnInitialUpdate();
    if (m_pGanttView) {
        // Creates the splitter and the pane windows; the columns below need the grid's window.
        m_pGanttView->OnInitialUpdate();
        if (CEPGGanttGrid* grid = m_pGanttView->GetGrid()) {
            // The grid's parent is the splitter. As owner, the panel gets the grid's selection
            // message, see OnGridSelChanged.
            grid->SetOwner(this);
            grid->InsertColumn(0, LoadText(IDS_GRID_TITLE), 340, -1, TRUE);
            grid->SetNameColumnIndex(0);
            // Start, end and progress get a width of 0: the grid can map its values to these
            // columns without showing them.
            grid->InsertColumn(1, u"Start", 0, -1, TRUE);
            grid->SetStartDateColumnIndex(1, DTM_TIME | DTM_DATE);
            grid->InsertColumn(2, u"End", 0, -1, TRUE);
            grid->SetFinishDateColumnIndex(2, DTM_TIME | DTM_DATE);
            grid->InsertColumn(3, u"Progress", 0, -1, TRUE);
            grid->SetProgressColumnIndex(3, 0);
            grid->ExpandAll(FALSE);
        }
    }
    UpdateChartTimeRange();
    if (CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr) chart->InvalidateChart();
    ClearContentChanged();
}

void CEPGPanel::BeforePanelDestroy()
{
    // The control is told while the panel is still whole, and the pointer is dropped so that it is
    // not used afterwards.
    if (m_pControl) m_pControl->OnPanelDestroy(this);
    m_pControl = nullptr;
    CNuvViewPanel::BeforePanelDestroy();
}

void CEPGPanel::OnUpdatePanelCommand(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(!IsViewActive() && !IsReceiverBooting() && IsReceiverOnline());
}

BOOL CEPGPanel::PanelSwitch(BOOL)
{
    ClearStatus();
    return TRUE;
}

BOOL CEPGPanel::OnSystemTimeChanged()
{
    // The cached time has to go first, or the new range would be computed from the old clock.
    CNHttpReader::ResetTimeCache();
    UpdateChartTimeRange();
    return TRUE;
}

void CEPGPanel::ClearStatus() { DisplayStatusbarMessage(u"", TRUE); }

void CEPGPanel::ShowStatus(UINT nFormat, LPCTSTR pszName)
{
    // Any number other than 4921 selects the channel text.
    const CString& format = nFormat == 4921 ? g_strBouquetStatus : g_strChannelStatus;
    if (format.IsEmpty()) return;
    CString text;
    text.Format(format, pszName ? pszName : u"");
    DisplayStatusbarMessage(text, TRUE);
}

void CEPGPanel::ClearChart()
{
    if (!m_pGanttView) return;
    // The rows go: nothing may point into them any more.
    m_pSelectedChannel = nullptr;
    m_pClickedItem = nullptr;
    m_pGanttView->m_pClickedItem = nullptr;
    m_pGanttView->GetControl().m_pSelectedChannelItem = nullptr;
    if (CEPGGanttGrid* grid = m_pGanttView->GetGrid()) {
        grid->RemoveAll();
        // The array points at items in the chart's storage, so it is emptied before ClearAll
        // removes them.
        grid->m_arrItems.clear();
        grid->m_pCurrentItem = nullptr;
    }
    if (CEPGGanttChart* chart = m_pGanttView->GetChart()) chart->ClearAll();
}

// ---- time range and timer -------------------------------------------------------------------

void CEPGPanel::SetChartTimeRange(BOOL bReselect)
{
    CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr;
    double t = 0;
    // The host shows the zero date while it has no receiver time.
    if (!chart || !GetReceiverTime(&t) || t == 0.0) return;
    chart->SetLeftmostDateTime(COleDateTime(t));
    // The range is added to a date number and so counts in days: a range of 2 from 18:00 ends at
    // 18:00 two days later.
    COleDateTime end(t + GetEPGRange());
    end.SetStatus(COleDateTime::valid);
    chart->m_dtEPGEnd = end;
    // Moving the range keeps the selection: the selected item is marked again and repainted.
    if (bReselect && chart->m_pSelectedItem) {
        chart->m_pSelectedItem->Select(TRUE);
        chart->InvalidateItem(chart->m_pSelectedItem);
    }
}

void CEPGPanel::UpdateChartTimeRange() { SetChartTimeRange(TRUE); }

void CEPGPanel::StartRefreshTimer()
{
    if (!m_hWnd) return;
    // An earlier timer is stopped first, so a restart waits the full five minutes again.
    if (m_nRefreshTimer) KillTimer(m_nRefreshTimer);
    // SetTimer returns 0 on failure, and 0 stands for "no timer" in the other two methods.
    m_nRefreshTimer = static_cast<UINT>(SetTimer(kRefreshTimerId, kRefreshMs));
}

void CEPGPanel::KillRefreshTimer()
{
    if (m_nRefreshTimer && m_hWnd) KillTimer(m_nRefreshTimer);
    // Reset even when the window is already gone.
    m_nRefreshTimer = 0;
}

void CEPGPanel::OnTimer(UINT_PTR nIDEvent)
{
    if (m_nRefreshTimer && nIDEvent == m_nRefreshTimer) UpdateChartTimeRange();
}

// ---- chart and grid interaction ---------------------------------------------------------------

LRESULT CEPGPanel::OnChannelSelected(WPARAM, LPARAM) { return 0; }

// Runs for opening and closing alike, as wParam is not looked at.
LRESULT CEPGPanel::OnBouquetExpanded(WPARAM, LPARAM lParam)
{
    auto* item = dynamic_cast<CEPGGanttItem*>(reinterpret_cast<CObject*>(lParam));
    if (item && !item->m_BouquetID.IsEmpty()) {
        // The ID is shared with the reader thread, so it changes under its lock. The lock ends
        // with this block, before the gate opens, so a reader woken by it does not have to wait
        // here.
        std::lock_guard<std::mutex> lock(m_expandedLock);
        m_strExpandedBouquetID = item->m_BouquetID;
    }
    OpenReaderGate();
    return 0;
}

// Moves the selection mark from the old item to the clicked one. The old one is unmarked first, so
// a second click on the same item leaves it selected. A zero lParam clears the selection; FALSE
// means there is no chart.
BOOL CEPGPanel::SelectClickedItem(LPARAM lParam)
{
    m_pClickedItem = lParam ? dynamic_cast<CEPGGanttItem*>(reinterpret_cast<CObject*>(lParam)) : nullptr;
    CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr;
    if (!chart) return FALSE;
    if (chart->m_pSelectedItem) {
        chart->m_pSelectedItem->Select(FALSE);
        chart->InvalidateItem(chart->m_pSelectedItem);
    }
    chart->m_pSelectedItem = m_pClickedItem;
    if (m_pClickedItem) {
        m_pClickedItem->Select(TRUE);
        chart->InvalidateItem(m_pClickedItem);
    }
    return TRUE;
}

LRESULT CEPGPanel::OnEPGItemClicked(WPARAM, LPARAM lParam)
{
    if (!SelectClickedItem(lParam)) return 0;
    // The grid follows the chart to the channel's row; with no clicked item its current item is
    // cleared.
    if (CEPGGanttGrid* grid = m_pGanttView->GetGrid()) grid->SelectChannelRow(m_pClickedItem);
    return 0;
}

// The command is posted, not sent, so the double-click is fully handled before the properties
// open.
LRESULT CEPGPanel::OnEPGItemDblClicked(WPARAM, LPARAM lParam)
{
    // A planned event's bar opens the recording's properties.
    if (SelectClickedItem(lParam) && m_pClickedItem && m_pClickedItem->m_nRecordMark) PostMessage(WM_COMMAND, 4046, 0);
    return 0;
}

LRESULT CEPGPanel::OnGridSelChanged(WPARAM, LPARAM)
{
    // Points into the row's item and is valid until ClearChart. Bouquet rows and empty selections
    // leave it NULL.
    m_pSelectedChannel = nullptr;
    CEPGGanttGrid* grid = m_pGanttView ? m_pGanttView->GetGrid() : nullptr;
    if (grid && grid->m_pCurrentItem && grid->m_pCurrentItem->GetHierarchyLevel() == CEPGGanttItem::LevelChannel)
        m_pSelectedChannel = &grid->m_pCurrentItem->m_Channel;
    return 0;
}

BOOL CEPGPanel::OnRemarkChannel()
{
    CEPGGanttGrid* grid = m_pGanttView ? m_pGanttView->GetGrid() : nullptr;
    if (!grid || !m_pGanttView->GetChart()) return TRUE;
    int mode = 0;
    GetReceiverMode(mode);
    // A scratch item that carries nothing but the two IDs SelectChannelRow compares.
    CEPGGanttItem item;
    // Receiver mode 1 asks for the current radio channel, other modes for the TV one. If either ID
    // is unknown, the selection stays as it is.
    if (GetCurrentChannelID(item.m_ChannelID, mode == 1 ? 1 : 0) &&
        GetCurrentBouquetID(item.m_BouquetID, mode == 1 ? 1 : 0))
        grid->SelectChannelRow(&item);
    return TRUE;
}

// ---- zoom -----------------------------------------------------------------------------------

void CEPGPanel::OnZoomDecrement()
{
    CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr;
    if (!chart) return;
    // More time per pixel zooms out: from 30 to 31 seconds, an hour shrinks from 120 to about 116
    // pixels.
    chart->SetTimeDelta(chart->GetTimeDelta() + kZoomStep, TRUE);
    chart->InvalidateChart();
}

void CEPGPanel::OnZoomIncrement()
{
    CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr;
    if (!chart) return;
    // The opposite step: from 30 to 29 seconds, an hour grows from 120 to about 124 pixels.
    chart->SetTimeDelta(chart->GetTimeDelta() - kZoomStep, TRUE);
    chart->InvalidateChart();
}

void CEPGPanel::OnUpdateZoomIncrement(CCmdUI* pCmdUI)
{
    CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr;
    BOOL enable = FALSE;
    if (chart) {
        const COleDateTimeSpan next = chart->GetTimeDelta() - kZoomStep;
        // Allowed while at least one second per pixel would remain: at 2 seconds the next step is
        // 1, at 1 second it would be 0. Spans are fractions of a day, so the result is rounded;
        // otherwise a tiny remainder above zero would pass.
        enable = next.GetStatus() == COleDateTimeSpan::valid && std::round(next.GetTotalSeconds()) > 0;
    }
    pCmdUI->Enable(enable);
}

// ---- context menu ---------------------------------------------------------------------------

void CEPGPanel::SelectForMenu(CPoint ptScreen)
{
    CEPGGanttGrid* grid = m_pGanttView ? m_pGanttView->GetGrid() : nullptr;
    CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr;
    if (!grid || !chart || !grid->GetSafeHwnd() || !chart->GetSafeHwnd()) return;
    CRect rcGrid, rcChart;
    grid->GetWindowRect(&rcGrid);
    chart->GetWindowRect(&rcChart);
    // Child windows: the window's top left is its client origin.
    CPoint pt = ptScreen;
    // A bar under the pointer is selected just as by a click, which also moves the grid to its
    // row. Other spots in the chart fall through to the row at that height.
    if (rcChart.PtInRect(ptScreen)) {
        pt.Offset(-rcChart.left, -rcChart.top);
        auto* bar = dynamic_cast<CEPGGanttItem*>(chart->HitTest(pt));
        if (bar && bar->GetHierarchyLevel() == CEPGGanttItem::LevelBar) {
            OnEPGItemClicked(0, reinterpret_cast<LPARAM>(static_cast<CObject*>(bar)));
            return;
        }
    } else if (rcGrid.PtInRect(ptScreen)) {
        pt.Offset(-rcGrid.left, -rcGrid.top);
    } else {
        return;
    }
    // The chart's rows lie beside the grid's, below the same header.
    const int row = grid->RowFromPoint(pt.y);
    // A row that is already current is not selected again.
    if (row >= 0 && row != grid->GetCurSel()) grid->SetCurSel(row, TRUE);
}

BOOL CEPGPanel::OnShowContextMenu(int x, int y)
{
    Popup(nullptr, nullptr, 0, 0, 0, 0);
    // Comes before the menu is built, because commands such as the channel switch are enabled by
    // the current row.
    SelectForMenu(CPoint(x, y));
    HMENU menu = CreatePopupMenu();
    if (!menu) return FALSE;
    for (size_t i = 0; i < sizeof(kMenuItems) / sizeof(kMenuItems[0]); ++i) {
        // Separators count as positions too: ID_ZAP is at position 3 and takes string 42083. An
        // entry inserted in the table shifts the texts of those after it.
        if (!kMenuItems[i]) AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        else AppendMenu(menu, MF_STRING, kMenuItems[i], LoadText(IDR_EPG_CONTEXT * 10 + static_cast<UINT>(i)));
    }
    CmdRouteMenu(menu);
    // The host shows the menu and frees it.
    if (!Popup(menu, m_hWnd, 0, x, y, 0)) DestroyMenu(menu);
    return CNuvViewPanel::OnShowContextMenu(x, y);
}

// ---- guide refresh of one channel -------------------------------------------------------------

int CEPGPanel::IsEPGRefreshNeeded()
{
    // Returns 1 when the selected channel's guide should be read again. No channel gives 0; an
    // empty guide or an unknown receiver time gives 1.
    if (!m_pSelectedChannel) return 0;
    CEPGArray* events = m_pSelectedChannel->GetEPGArray();
    if (events->GetSize() == 0) return 1;
    // The last array entry is taken as the latest event, so the events have to be in time order.
    const CEPG* last = events->GetAt(events->GetSize() - 1);
    double t = 0;
    if (!last || !GetReceiverTime(&t) || t == 0.0) return 1;
    const COleDateTime end(last->GetTime() + last->GetDuration());
    // With the receiver at 14 December 18:00 and a range of 7 days, the horizon is 21 December
    // 18:00. A guide that ends on the 22nd is complete; one that ends on the 20th goes on to the
    // count below.
    const COleDateTime horizon = COleDateTime(t) + COleDateTimeSpan(GetEPGMaxRange(), 0, 0, 0);
    if (horizon.GetStatus() == COleDateTime::valid && end.GetStatus() == COleDateTime::valid && horizon < end) return 0;
    if (horizon == end) return 0;
    // Short of the horizon, more events than the minimum are still enough.
    if (m_pSelectedChannel->GetEPGCount() > GetMinEPG()) return 0;
    return 1;
}

void CEPGPanel::OnUpdateRefreshEPG(CCmdUI* pCmdUI) { pCmdUI->Enable(IsReceiverWakedUp() && IsEPGRefreshNeeded() == 1); }

void CEPGPanel::OnRefreshEPG()
{
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelUILocker locker(this);
    const auto type = static_cast<_ReceiverType>(GetReceiverType());
    const DWORD receiveTimeout = CNHttpReader::GetReceiverDefaultTimeout(type);
    const DWORD connectTimeout = CNHttpReader::GetConnectDefaultTimeout(type);
    if (!m_pSelectedChannel || !receiveTimeout) return;
    // The request lets the message loop run, and a bouquet update may free the row meanwhile:
    // the guide is read into a copy and handed to the row by its IDs afterwards.
    CChannel channel(*m_pSelectedChannel);
    std::unique_ptr<CNHttpReader> reader = NuvNewReceiverClient(*this, connectTimeout, receiveTimeout, nullptr);
    // A failed request leaves the stored channel and the chart as they were.
    if (!reader->GetEPGList(&channel, GetEPGMaxRange())) return;
    // Looked up afresh by the copy's IDs, since m_pSelectedChannel may have changed or been
    // cleared during the request.
    CBouquet* bouquet = m_ShownBouquets.FindBouquet(channel.GetBouquetID());
    if (CChannel* shown = bouquet ? bouquet->GetChannels()->FindChannel(channel.GetID()) : nullptr) *shown = channel;
    if (CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr) {
        chart->UpdateChannel(&channel);
        chart->InvalidateChart();
        chart->UpdateWindow();
    }
}

// ---- zap ------------------------------------------------------------------------------------

void CEPGPanel::OnUpdateSwitchChannel(CCmdUI* pCmdUI)
{
    CEPGGanttGrid* grid = m_pGanttView ? m_pGanttView->GetGrid() : nullptr;
    CEPGGanttItem* item = grid ? grid->m_pCurrentItem : nullptr;
    // Both states start at 1, which blocks the command unless the queries report 0. A failed query
    // blocks it as well, through the two Known flags.
    int recording = 1, pending = 1;
    const BOOL recordingKnown = IsRecording(recording);
    const BOOL pendingKnown = IsRecordingPending(pending);
    // Switching waits until the bouquets are read and is offered for channel rows and bars, but
    // not for entries that are marked or are comments.
    const BOOL enable = IsReceiverWakedUp() && m_bAllBouquetsRead.load() == 1 && item &&
                        (item->GetHierarchyLevel() == CEPGGanttItem::LevelChannel ||
                         item->GetHierarchyLevel() == CEPGGanttItem::LevelBar) &&
                        recordingKnown && recording == 0 && !IsBussy() && IsReceiverOnline() && IsViewActive() &&
                        !item->m_Channel.IsMarked() && !item->m_Channel.IsComment() && pendingKnown && pending == 0;
    pCmdUI->Enable(enable);
}

void CEPGPanel::OnSwitchChannel()
{
    // Set before anything else, so the reader is held back for the whole switch, early returns
    // included.
    m_bZapping = 1;
    // Every way out clears the flag, so the reader goes on.
    struct ZapEnd {
        CEPGPanel* panel;
        ~ZapEnd()
        {
            // The flag goes down before the gate opens, or a woken reader would still find the
            // switch running. This object is declared before the cursors and watchers below, so it
            // is destroyed after them.
            panel->m_bZapping = 0;
            panel->OpenReaderGate();
        }
    } zapEnd{this};
    CEPGGanttGrid* grid = m_pGanttView ? m_pGanttView->GetGrid() : nullptr;
    if (!grid || !grid->m_pCurrentItem) return;
    // A copy, because a bouquet update during the switch can free the row.
    const CChannel channel(grid->m_pCurrentItem->m_Channel);
    CNuvViewPanelBoxAlliveWatcher watcher(this);
    CBGWaitCursor wait(m_hWnd, this);
    CNuvViewPanelMiniTVWaitCursor miniTVWait(this);
    CNuvViewPanelAppWaitCursor appWait(this);
    CNuvViewPanelNetworkLED led(this, TRUE);

    _ReceiverType type = BoxTypeUnknown;
    const BOOL typeKnown = CNHttpReader::GetBoxType(type);
    int mode = 2;
    // Mode 1 is radio, and mode 0 is the one that restarts the live stream at the end. An unknown
    // mode becomes 2, which does neither.
    if (!GetDisplayMode(mode)) mode = 2;
    const BOOL radio = mode == 1;
    if (radio && IsMiniTVRunning()) KillMiniTV();
    if (!typeKnown) return;
    const DWORD receiveTimeout = CNHttpReader::GetReceiverDefaultTimeout(type);
    const DWORD connectTimeout = CNHttpReader::GetConnectDefaultTimeout(type);
    if (IsReleased() || !receiveTimeout || !connectTimeout) return;
    // The one client serves the switch, the PID queries and the sub-channel query, so the tripled
    // timeouts apply to all of them.
    std::unique_ptr<CNHttpReader> reader = NuvNewReceiverClient(*this, connectTimeout * 3, receiveTimeout * 3, nullptr);
    SetReceiverMode(mode, 1, 0, 1, 0);
    if (CNHttpReader::ShouldAppQuit()) return;
    // Only an open live window has a stream to restart after the zap.
    const BOOL miniTV = IsMiniTVEnabled() && IsMiniTVCreated();
    if (miniTV) {
        DisplayStatusbarMessage(LoadText(IDS_ZAP_STOP_MINITV), TRUE);
        // The stream is stopped before the receiver leaves the old channel.
        EnableMiniTVStreaming(0, 0);
    }
    CString text;
    text.Format(LoadText(IDS_ZAP_TO), channel.GetName());
    DisplayStatusbarMessage(text, TRUE);
    // SetChannel gets a copy of its own; the IDs and the name used below come from the untouched
    // original.
    CChannel target(channel);
    // A failed switch is tried once more with the same target.
    if (!reader->SetChannel(&target, GetChannelSwitchWaitTime())) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::OnSwitchChannel: SetChannel failed...");
        if (!reader->SetChannel(&target, GetChannelSwitchWaitTime()))
            CTRACE(CTRACE_LEVEL_FAILURE, u"CNuvFormViewAufnahme::OnSwitchChannel: SetChannel failed (second time)...");
    }
    SetCurrentBouquetID(channel.GetBouquetID(), radio);
    SetCurrentChannelID(channel.GetID(), radio);
    SetCurrentChannelName(channel.GetName(), radio);
    SetCurrentBouquetID(channel.GetBouquetID(), radio);
    SetCurrentChannelSatIdx(channel.GetSatIdx());

    static const char16_t* const kPidTraces[] = {
        u"CNuvFormViewAufnahme::OnSwitchChannel: GetAllPIDs failed...",
        u"CNuvFormViewAufnahme::OnSwitchChannel: GetAllPIDs second retry failed ...",
        u"CNuvFormViewAufnahme::OnSwitchChannel: GetAllPIDs third try failed ..."};
    CPIDArray pids;
    // Radio needs one audio or video PID, TV two. A TV answer with nothing but a sound PID counts
    // 1 and is asked for again.
    const int needed = radio ? 1 : 2;
    BOOL havePids = FALSE;
    for (int attempt = 0; attempt < 3 && !havePids; ++attempt) {
        // What an earlier attempt brought must not count towards this one.
        pids.RemoveAll();
        havePids = reader->GetAllPIDs(pids, 0, 0, 0, 0) && pids.GetAVCount() >= needed;
        // The attempt number picks the text, so the loop's limit and the number of texts have to
        // stay equal.
        if (!havePids) CTRACE(CTRACE_LEVEL_FAILURE, kPidTraces[attempt]);
    }
    if (!havePids) return;
    const BOOL nameHD = CChannel::IsChannnelNameHD(channel.GetName());
    // A name that marks the channel as HD also counts as digital sound, even without such a PID.
    // Radio is shown as stereo in any case and not as HD.
    DisplayCurrentChannelAC3(pids.FindDigitalAudio() != nullptr || nameHD);
    DisplayCurrentChannelStereo(pids.FindStereo() != nullptr || radio);
    DisplayCurrentChannelHD(!radio && (nameHD || pids.FindHD() != nullptr));
    DisplayStatusbarMessage(LoadText(IDS_ZAP_SUBCHANNELS), TRUE);
    CChannelArray subChannels;
    // A list with a single entry does not count as having sub-channels.
    DisplayCurrentChannelSubChannelsExist(reader->GetAllSubChannels(subChannels, channel.GetBouquetID()) &&
                                          subChannels.GetSize() > 1);
    // Asked again, because the live window may have been closed during the switch.
    if (miniTV && IsMiniTVCreated()) {
        DisplayStatusbarMessage(LoadText(IDS_ZAP_START_MINITV), TRUE);
        if (mode == 0) EnableMiniTVStreaming(1, 0);
    }
    AddCurrentChannelToHistory(radio);
    PluginReloadParams(1, 1);
    RemarkChannel();
    UpdateCmdUI(1);
    ClearStatus();
}

// ---- hand-over from the reader ----------------------------------------------------------------

BOOL CEPGPanel::PostCopy(UINT message, std::unique_ptr<CObject> copy)
{
    // Kept for the message and for the clean-up: the unique pointer is empty after the move.
    CObject* raw = copy.get();
    {
        // The copy is filed before the message goes out, since the handler may run on the UI
        // thread before PostMessage returns. The lock ends first, so that handler does not have to
        // wait for it.
        std::lock_guard<std::mutex> lock(m_postLock);
        m_posts.push_back(std::move(copy));
    }
    if (PostMessage(message, 0, reinterpret_cast<LPARAM>(raw))) return TRUE;
    // No handler will come for this copy, so it is taken out again and freed here. The list is
    // searched anew, as it may have changed since the lock was released.
    std::lock_guard<std::mutex> lock(m_postLock);
    m_posts.erase(std::remove_if(m_posts.begin(), m_posts.end(), [raw](const auto& p) { return p.get() == raw; }),
                  m_posts.end());
    return FALSE;
}

BOOL CEPGPanel::PostBouquetUpdate(const CBouquetArray* pBouquets)
{
    if (!pBouquets || !m_hWnd) return FALSE;
    // The copy is made in the caller's thread, before the UI thread hears of it.
    return PostCopy(WM_BOUQUET_UPDATE, std::make_unique<CBouquetArray>(*pBouquets));
}

BOOL CEPGPanel::PostChannelUpdate(const CChannel* pChannel)
{
    if (!pChannel || !m_hWnd) return FALSE;
    return PostCopy(WM_CHANNEL_UPDATE, std::make_unique<CChannel>(*pChannel));
}

namespace {
// Takes a posted copy out of the list: the handler owns it now (NULL when it is no post).
std::unique_ptr<CObject> TakePost(std::mutex& lock, std::vector<std::unique_ptr<CObject>>& posts, LPARAM lParam)
{
    // Compares addresses and does not touch the object behind lParam, so an unknown pointer is
    // harmless to look up.
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = posts.begin(); it != posts.end(); ++it)
        if (reinterpret_cast<LPARAM>(it->get()) == lParam) {
            // Moved out before the erase, which would otherwise delete the object.
            std::unique_ptr<CObject> taken = std::move(*it);
            posts.erase(it);
            return taken;
        }
    return nullptr;
}
}  // namespace

LRESULT CEPGPanel::OnBouquetUpdate(WPARAM, LPARAM lParam)
{
    if (!lParam) return -1;
    CLocalAutoMutex lock(&m_MutexBouquetUpdate);
    // A posted copy belongs to this handler and is freed on the way out. An object that is not in
    // the list was sent directly: it is used in place and stays with its sender.
    std::unique_ptr<CObject> owned = TakePost(m_postLock, m_posts, lParam);
    auto* bouquets = dynamic_cast<CBouquetArray*>(owned ? owned.get() : reinterpret_cast<CObject*>(lParam));
    // Anything but a bouquet list is refused with -1.
    if (!bouquets) return -1;
    // The panel keeps its own list, because the posted one ends with this call.
    m_ShownBouquets = *bouquets;
    if (CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr) {
        // The order matters: the old rows and the pointers to them go first, then the chart is
        // filled, then UpdateGrid rebuilds the grid's item array, which ClearChart has emptied.
        // The groups are closed afterwards.
        ClearChart();
        chart->FillFromBouquets(m_ShownBouquets);
        m_pGanttView->GetControl().UpdateGrid();
        if (CEPGGanttGrid* grid = m_pGanttView->GetGrid()) grid->ExpandAll(FALSE);
    }
    return 0;
}

LRESULT CEPGPanel::OnChannelUpdate(WPARAM, LPARAM lParam)
{
    if (!lParam) return -1;
    CLocalAutoMutex lock(&m_MutexChannelUpdate);
    // Ownership works as in OnBouquetUpdate.
    std::unique_ptr<CObject> owned = TakePost(m_postLock, m_posts, lParam);
    auto* channel = dynamic_cast<CChannel*>(owned ? owned.get() : reinterpret_cast<CObject*>(lParam));
    if (!channel) return -1;
    // The channel's own bouquet first: a channel may be in several bouquets.
    CBouquet* bouquet = m_ShownBouquets.FindBouquet(channel->GetBouquetID());
    CChannel* shown = bouquet ? bouquet->GetChannels()->FindChannel(channel->GetID()) : nullptr;
    // Failing that, the first match in any bouquet is taken. A channel not shown at all is no
    // error and changes nothing.
    if (!shown) shown = m_ShownBouquets.FindChannel(channel->GetID());
    if (!shown) return 0;
    *shown = *channel;
    if (CEPGGanttChart* chart = m_pGanttView ? m_pGanttView->GetChart() : nullptr) {
        chart->UpdateChannel(shown);
        // The update may have renewed the item's look, so the selected one is marked and repainted
        // again.
        if (chart->m_pSelectedItem) {
            chart->m_pSelectedItem->Select(TRUE);
            chart->InvalidateItem(chart->m_pSelectedItem);
        }
        chart->InvalidateChart();
    }
    return 0;
}
