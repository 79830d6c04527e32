/*
 * Shows channels as rows of a Gantt chart, with bars for their programme events and for
 * user-defined recordings. The storage holds the bouquet and channel rows, and UpdateItemsLayout
 * turns it into m_arrRowLayout: copies of the visible rows, each channel followed directly by its
 * bars. FillFromBouquets rebuilds the storage, while UpdateChannel replaces one channel's guide
 * and tries to exchange just that row's bars. m_LayoutLock guards storage and layout and is taken
 * again by nested calls, as when FillFromBouquets calls ClearAll, so the same thread must be able
 * to enter it repeatedly.
 */
#include "CEPGGanttChart.h"

#include <algorithm>

#include "CEPGGanttRenderer.h"
#include "CEPGItemStorage.h"
#include "CoreTools.h"
#include "LocalAutoMutex.h"

namespace {
// Times compare with half a second to spare.
constexpr double kHalfSecond = 0.5 / 86400.0;
}  // namespace

IMPLEMENT_DYNAMIC(CEPGGanttChart, CBGGanttChart)

BEGIN_MESSAGE_MAP(CEPGGanttChart, CBGGanttChart)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CEPGGanttChart::CEPGGanttChart() : CBGGanttChart(CBGGanttChart::m_DefaultTimeSpan), m_dtEPGEnd(0.0)
{
    // A valid end of 0.0 means the chart is bounded from the start: an event at 45000.0 lies past
    // it and gets no bar until a later end is set.
    m_dtEPGEnd.SetStatus(COleDateTime::valid);
}

CEPGGanttChart::~CEPGGanttChart()
{
    // Destroyed here, while the object is still a CEPGGanttChart, so that this class's OnDestroy
    // runs; in a base class destructor the message map would no longer lead to it.
    if (m_hWnd) DestroyWindow();
    CLocalAutoMutex lock(&m_LayoutLock);
    DeleteLayout();
}

CBCGPGanttItemStorage* CEPGGanttChart::QueryItemStorage() { return new CEPGItemStorage(this); }

CBCGPGanttRenderer* CEPGGanttChart::QueryRenderer() { return new CEPGGanttRenderer; }

// Prefers the grandparent and falls back to the parent, so the chart finds its control with or
// without a window in between. Null if neither is one.
CBCGPGanttControl* CEPGGanttChart::GetGanttControl() const
{
    CWnd* parent = GetParent();
    if (!parent) return nullptr;
    if (CWnd* grand = parent->GetParent())
        if (auto* control = dynamic_cast<CBCGPGanttControl*>(grand)) return control;
    return dynamic_cast<CBCGPGanttControl*>(parent);
}

// Hidden rows have height 0, which the layout code reads as "no record, no space".
int CEPGGanttChart::GetItemHeight(const CBCGPGanttItem* pItem) const
{
    return pItem && pItem->IsVisible() ? GetDefaultItemHeight() : 0;
}

// A row height of 50 gives bars of 30; from 40 downwards it stays at 20. Callers cap the result at
// four less than the item's height, so a row of 22 gets a bar of 18.
int CEPGGanttChart::GetItemBarHeight(const CBCGPGanttItem*) const { return std::max(20, GetRowHeight() - 20); }

void CEPGGanttChart::DeleteLayout()
{
    // The layout owns its row copies and bars, and with them the selected bar.
    for (auto& row : m_arrRowLayout) delete row.pItem;
    m_arrRowLayout.clear();
    m_pSelectedItem = nullptr;
}

CEPGGanttItem* CEPGGanttChart::RowCopy(const CEPGGanttItem& row)
{
    // The row as the layout shows it: everything but the channel's guide, which the layout's
    // bars already hold and which would be copied again at every rebuild.
    auto* copy = new CEPGGanttItem;
    // The qualified call copies just the base class part. The members of CEPGGanttItem follow one
    // by one, so a new member the layout needs has to be added here.
    copy->CBCGPGanttItem::CopyFrom(row);
    copy->m_Channel.SetBouquetID(row.m_Channel.GetBouquetID());
    copy->m_Channel.SetID(row.m_Channel.GetID());
    copy->m_Channel.SetName(row.m_Channel.GetName());
    copy->m_BouquetID = row.m_BouquetID;
    copy->m_ChannelID = row.m_ChannelID;
    copy->m_ChannelName = row.m_ChannelName;
    copy->m_Spare = row.m_Spare;
    copy->m_EPGEventID = row.m_EPGEventID;
    copy->m_DisplayText = row.m_DisplayText;
    copy->m_nRecordMark = row.m_nRecordMark;
    return copy;
}

void CEPGGanttChart::ClearAll()
{
    CLocalAutoMutex lock(&m_LayoutLock);
    DeleteLayout();
    GetStorage()->RemoveAll();
}

void CEPGGanttChart::UpdateScrollRange()
{
    SetScrollTimeRange(GetLeftmostDateTime(), m_dtEPGEnd);
    UpdateScrollBars(TRUE);
}

// UpdateWindow paints at once instead of leaving WM_PAINT in the queue. FillFromBouquets calls
// this with the lock held, and DoPaint takes it again on the same thread.
void CEPGGanttChart::RepaintNow()
{
    if (!m_hWnd) return;
    Invalidate();
    UpdateWindow();
}

// Stores each bouquet's group row followed by its channel rows. UpdateItemsLayout walks the
// storage in this order, so it is also the order on screen. Null bouquets and channels are
// skipped.
void CEPGGanttChart::FillFromBouquets(CBouquetArray& bouquets)
{
    CCoreTools::UpdateModuleGUI(nullptr, -1, TRUE);
    CLocalAutoMutex lock(&m_LayoutLock);
    ClearAll();
    CBCGPGanttItemStorage* storage = GetStorage();
    for (int b = 0; b < bouquets.GetSize(); ++b) {
        CBouquet* bouquet = bouquets.GetAt(b);
        if (!bouquet) continue;
        auto* group = new CEPGGanttItem;
        group->SetHierarchyLevel(CEPGGanttItem::LevelBouquet);
        group->m_BouquetID = bouquet->GetID();
        group->SetName(bouquet->GetName());
        group->m_DisplayText = bouquet->GetName();
        group->SetGroupItem(TRUE);
        // Its channel rows start hidden, so the group starts collapsed.
        group->SetCollapsed(TRUE);
        storage->AddItem(group);
        CChannelArray* channels = bouquet->GetChannels();
        for (int c = 0; c < channels->GetSize(); ++c) {
            CChannel* channel = channels->GetAt(c);
            if (!channel) continue;
            auto* row = new CEPGGanttItem;
            row->SetName(channel->GetName());
            row->m_DisplayText = channel->GetName();
            row->m_BouquetID = bouquet->GetID();
            row->m_ChannelID = channel->GetID();
            if (channel->GetName()) row->m_ChannelName = channel->GetName();
            row->SetHierarchyLevel(CEPGGanttItem::LevelChannel);
            row->m_Channel = *channel;
            row->Show(FALSE);
            storage->AddItem(row);
        }
    }
    UpdateScrollRange();
    RepaintNow();
}

// Replaces the stored guide of the channel with the same bouquet and channel id, then updates the
// layout by the cheapest way that works: new bars for that row, or a complete rebuild if the row
// is not found, its height differs or a rebuild is due anyway.
void CEPGGanttChart::UpdateChannel(CChannel* pChannel)
{
    CCoreTools::UpdateModuleGUI(nullptr, -1, TRUE);
    if (!pChannel) return;
    BOOL changed = FALSE, relaid = FALSE;
    {
        CLocalAutoMutex lock(&m_LayoutLock);
        CBCGPGanttItemStorage* storage = GetStorage();
        const CString bouquetID(pChannel->GetBouquetID()), channelID(pChannel->GetID());
        CEPGGanttItem* updated = nullptr;
        for (POSITION pos = storage->GetHeadPosition(); pos;) {
            auto* row = dynamic_cast<CEPGGanttItem*>(storage->GetNext(pos));
            if (!row || row->GetHierarchyLevel() != CEPGGanttItem::LevelChannel) continue;
            // Both ids must match, because the same channel may be listed in more than one
            // bouquet.
            if (row->m_BouquetID == bouquetID && row->m_ChannelID == channelID) {
                row->m_Channel = *pChannel;
                updated = row;
                break;
            }
        }
        if (UPDATE_INFO* info = GetUpdateInfo()) {
            changed = TRUE;
            // Only the row's bars change: the other rows keep their records.
            if (updated && !info->bLayoutChanged) relaid = RelayChannelRow(*updated);
            if (!relaid) info->bLayoutChanged = TRUE;
        }
    }
    UpdateScrollRange();
    if (changed) {
        if (!relaid) UpdateItemsLayout();
        RepaintNow();
    }
}

// Swaps the bars of one channel row and leaves the other records in place. FALSE is returned
// before anything has been changed, so the caller can still rebuild the whole layout. The caller
// holds m_LayoutLock.
BOOL CEPGGanttChart::RelayChannelRow(CEPGGanttItem& row)
{
    // The row's record, then its bars up to the next row.
    size_t first = m_arrRowLayout.size();
    for (size_t i = 0; i < m_arrRowLayout.size(); ++i) {
        const auto* item = static_cast<const CEPGGanttItem*>(m_arrRowLayout[i].pItem);
        if (item->GetHierarchyLevel() == CEPGGanttItem::LevelChannel && item->m_BouquetID == row.m_BouquetID &&
            item->m_ChannelID == row.m_ChannelID) {
            first = i;
            break;
        }
    }
    // A hidden row has no record: nothing is shown of it.
    if (first == m_arrRowLayout.size()) return GetItemHeight(&row) == 0;
    const int y = m_arrRowLayout[first].nRowTopY, h = m_arrRowLayout[first].nRowBottomY - y;
    // A different height would move the rows below, which this method does not do.
    if (h != GetItemHeight(&row)) return FALSE;
    size_t end = first + 1;
    // Relies on bars standing directly behind their row. For the records group, A, a1, a2, B and
    // row A, first is 1 and end is 4, so records 2 and 3 are exchanged.
    while (end < m_arrRowLayout.size() && m_arrRowLayout[end].pItem->GetHierarchyLevel() == CEPGGanttItem::LevelBar)
        ++end;
    CString selEvent;
    BOOL reselect = FALSE;
    for (size_t i = first + 1; i < end; ++i) {
        if (m_arrRowLayout[i].pItem == m_pSelectedItem) {
            reselect = TRUE;
            // The event id is noted before the bar is deleted, as it is what the new bar is
            // recognised by.
            selEvent = m_pSelectedItem->m_EPGEventID;
            m_pSelectedItem = nullptr;
        }
        delete m_arrRowLayout[i].pItem;
    }
    std::vector<CRowLayout> bars;
    // AppendChannelBars adds at the end of its list, so the new bars are collected apart and then
    // inserted behind the row.
    AppendChannelBars(row, y, h, std::min(GetItemBarHeight(&row), h - 4), bars);
    m_arrRowLayout.erase(m_arrRowLayout.begin() + static_cast<std::ptrdiff_t>(first + 1),
                         m_arrRowLayout.begin() + static_cast<std::ptrdiff_t>(end));
    // If the selected event is no longer in the guide, the selection stays empty.
    if (reselect)
        for (auto& bar : bars)
            if (static_cast<CEPGGanttItem*>(bar.pItem)->m_EPGEventID == selEvent) {
                bar.pItem->Select(TRUE);
                m_pSelectedItem = static_cast<CEPGGanttItem*>(bar.pItem);
                break;
            }
    m_arrRowLayout.insert(m_arrRowLayout.begin() + static_cast<std::ptrdiff_t>(first + 1), bars.begin(), bars.end());
    return TRUE;
}

void CEPGGanttChart::RefreshLayout()
{
    {
        CLocalAutoMutex lock(&m_LayoutLock);
        if (UPDATE_INFO* info = GetUpdateInfo()) {
            // Without this flag UpdateItemsLayout would take the scroll path and keep the old
            // bars.
            info->bLayoutChanged = TRUE;
            UpdateItemsLayout();
        }
    }
    RepaintNow();
}

// Appends bars to out in two passes: first the channel's guide events, then its user-defined
// recordings. y and h are the row's top and height, b the bar height. The new items belong to the
// layout, which deletes them in DeleteLayout or RelayChannelRow.
void CEPGGanttChart::AppendChannelBars(CEPGGanttItem& row, int y, int h, int b, std::vector<CRowLayout>& out)
{
    CEPGGanttItem* item = &row;
    const BOOL bounded = m_dtEPGEnd.GetStatus() == COleDateTime::valid;
    const double epgEnd = m_dtEPGEnd.m_dt + kHalfSecond;
    // Centres the bar in the row: y 100, h 40 and b 20 give a bar from 110 to 120.
    const int top = y + (h - b) / 2;
    auto newBar = [&](const COleDateTime& start, double duration) {
        auto* bar = new CEPGGanttItem;
        bar->m_Channel.SetBouquetID(item->m_BouquetID);
        bar->m_Channel.SetID(item->m_ChannelID);
        bar->m_Channel.SetName(item->m_ChannelName);
        bar->m_BouquetID = item->m_BouquetID;
        bar->m_ChannelID = item->m_ChannelID;
        bar->m_ChannelName = item->m_ChannelName;
        bar->SetHierarchyLevel(CEPGGanttItem::LevelBar);
        bar->Show(FALSE);
        // Times are COleDateTime values counted in days, so a duration of 0.0625 is 90 minutes.
        bar->SetInterval(start, COleDateTime(start.m_dt + duration));
        return bar;
    };
    auto append = [&](CEPGGanttItem* bar) {
        const CRect rect(TimeToClient(bar->GetStartTime()), top, TimeToClient(bar->GetFinishTime()), top + b);
        out.push_back({bar, y, y + h, rect});
    };
    CEPGArray* events = item->m_Channel.GetEPGArray();
    for (int e = 0; e < events->GetSize(); ++e) {
        const CEPG* event = events->GetAt(e);
        if (!event) continue;
        // Ends the pass instead of skipping, which requires the events to be sorted by start time.
        // The half second in epgEnd keeps an event that starts exactly at the end from being lost
        // to rounding.
        if (bounded && event->GetTime() > epgEnd) break;
        CEPGGanttItem* bar = newBar(COleDateTime(event->GetTime()), event->GetDuration());
        bar->m_EPGEventID = event->GetID();
        bar->SetName(event->GetTitle());
        bar->m_DisplayText = event->GetTitle();
        // The event's index in the guide. Bars from the second pass store an index into
        // m_RecordList instead, so the number means nothing without knowing the kind of bar.
        bar->SetData(static_cast<DWORD_PTR>(e));
        bar->m_nRecordMark = m_RecordList.FindRecordInfo(item->m_ChannelID, event->GetID()) ? 1 : 0;
        append(bar);
    }
    // Held to the end of the method, because the pointers from GetAt are used throughout the loop.
    CLocalAutoMutex records(m_RecordList.GetSyncObject());
    const CString rowBouquet(item->m_Channel.GetBouquetID()), rowChannel(item->m_Channel.GetID());
    for (int r = 0; r < m_RecordList.GetSize(); ++r) {
        const CRecordInfo* record = m_RecordList.GetAt(r);
        // Other recordings get no bar of their own here; an event found by FindRecordInfo carries
        // the record mark on its own bar.
        if (!record || record->GetBouquetID() != rowBouquet || record->GetChannelID() != rowChannel ||
            !record->IsUserDefined())
            continue;
        if (bounded && record->GetStartTime() > epgEnd) break;
        CEPGGanttItem* bar = newBar(COleDateTime(record->GetStartTime()), record->GetDuration());
        bar->m_BouquetID = record->GetBouquetID();
        bar->m_ChannelID = record->GetChannelID();
        // With an empty name in the recording, the bar keeps the name taken over from the row.
        if (!record->GetChannelName().IsEmpty()) bar->m_ChannelName = record->GetChannelName();
        bar->m_EPGEventID = record->GetEPGID();
        bar->SetName(record->GetTitel());
        bar->m_DisplayText = record->GetTitel();
        bar->SetData(static_cast<DWORD_PTR>(r));
        bar->m_nRecordMark = 1;
        UpdateItemsTimeRange(bar);
        append(bar);
    }
}

// Does nothing without update info, lets the base class move the rectangles after mere scrolling,
// and otherwise builds all records anew from the storage. UpdateChannel and RefreshLayout set
// bLayoutChanged to force the last case.
void CEPGGanttChart::UpdateItemsLayout()
{
    CLocalAutoMutex lock(&m_LayoutLock);
    UPDATE_INFO* info = GetUpdateInfo();
    if (!info) return;
    if (!info->bLayoutChanged) {
        // Only scrolled: the kit moves the rectangles.
        CBGGanttChart::UpdateItemsLayout();
        return;
    }
    // The selection goes with the old layout and is looked for again in the new one. Nothing
    // here lets the message loop run, so no paint or click meets a half-built layout.
    const BOOL reselect = m_pSelectedItem != nullptr;
    CString selBouquet, selChannel, selEvent;
    if (reselect) {
        selBouquet = m_pSelectedItem->m_BouquetID;
        selChannel = m_pSelectedItem->m_ChannelID;
        selEvent = m_pSelectedItem->m_EPGEventID;
    }
    DeleteLayout();

    // Starts above the visible area once scrolled: a header of 40 and an offset of 100 put the
    // first row at -60.
    int y = m_nFirstItemOffset = GetHeaderHeight() - m_nVertOffset;
    CBCGPGanttItemStorage* storage = GetStorage();
    for (POSITION pos = storage->GetHeadPosition(); pos;) {
        auto* item = dynamic_cast<CEPGGanttItem*>(storage->GetNext(pos));
        if (!item) continue;
        const int h = GetItemHeight(item);
        // A hidden item gives -4 here, which is not used, as bars are appended only for h above 0.
        const int b = std::min(GetItemBarHeight(item), h - 4);
        const UINT level = item->GetHierarchyLevel();
        if (h > 0 && (level == CEPGGanttItem::LevelBouquet || level == CEPGGanttItem::LevelChannel)) {
            // The layout deletes its items, so it gets a copy and not the stored row. The row goes
            // in before its bars, an order RelayChannelRow depends on.
            m_arrRowLayout.push_back({RowCopy(*item), y, y + h, CRect()});
            item->SetData(static_cast<DWORD_PTR>(-1));
        }
        if (h > 0 && level == CEPGGanttItem::LevelChannel) AppendChannelBars(*item, y, h, b, m_arrRowLayout);
        y += h;
    }
    info->bLayoutChanged = info->bAppearanceChanged = FALSE;
    // The new positions already contain the scroll offset, so pending scroll distances must not be
    // applied to them again.
    info->nScrollDx = info->nScrollDy = 0;

    if (reselect) {
        for (auto& row : m_arrRowLayout) {
            auto* bar = static_cast<CEPGGanttItem*>(row.pItem);
            // The old bar is gone, so the selection is found by its three ids; the first match
            // wins, and without one nothing is selected.
            if (bar->GetHierarchyLevel() == CEPGGanttItem::LevelBar && bar->m_BouquetID == selBouquet &&
                bar->m_ChannelID == selChannel && bar->m_EPGEventID == selEvent) {
                bar->Select(TRUE);
                m_pSelectedItem = bar;
                break;
            }
        }
    }
}

void CEPGGanttChart::DoPaint(CDC* pDC)
{
    // Keeps another thread from replacing the records while they are being painted.
    CLocalAutoMutex lock(&m_LayoutLock);
    CBGGanttChart::DoPaint(pDC);
}

void CEPGGanttChart::OnDestroy()
{
    {
        // Rows and layout are emptied while the window still exists, and the lock is given back
        // before the base class handles the message.
        CLocalAutoMutex lock(&m_LayoutLock);
        ClearAll();
        GetStorage()->RemoveAll();
    }
    CBGGanttChart::OnDestroy();
}
