/*
 * Checks the guide chart's layout, item storage and saved zoom without looking at pixels. The
 * layout tests build numbered channels and events with MakeBouquets, turn them into rows with
 * FillFromBouquets, open a bouquet with ExpandGroup and read the bars back through Bars and RowOf.
 * They call RefreshLayout after changing the end, the row height or an expanded group, before
 * reading results. Event IDs such as b0c1e2 give bouquet, channel and event, counted from 0, and
 * serve to find a bar again after a rebuild. The storage tests need no window and work on items
 * directly.
 */
#include "GuideFixture.h"

#include <QTimer>

#include <memory>

#include "ArchiveTestUtil.h"
#include "Exceptions.h"
#include "MemFile.h"

using namespace guide;

namespace {

using ChartLayout = ChartFixture;

TEST_F(ChartLayout, FillShowsBouquetRowsUntilOneIsExpanded)
{
    MakeBouquets(bouquets, 3, 4, 6);
    chart.m_dtEPGEnd = COleDateTime(kStart.m_dt + 1.0);
    chart.FillFromBouquets(bouquets);
    // Each bouquet takes one row plus one per channel, 3 * (1 + 4) = 15, whether expanded or not;
    // the events get no storage rows.
    ASSERT_EQ(chart.GetStorage()->GetCount(), 3 * 5);
    chart.RefreshLayout();
    EXPECT_EQ(chart.GetRowLayout().size(), 3u) << "only the bouquet rows";
    EXPECT_TRUE(chart.Bars().empty());
    for (const auto& row : chart.GetRowLayout()) EXPECT_EQ(row.pItem->GetHierarchyLevel(), 0u);

    // Rows 0 to 4 belong to the first bouquet, so index 5 is the second bouquet's own row.
    CEPGGanttItem* second = chart.StorageItem(5);
    ASSERT_TRUE(second->IsGroupItem());
    EXPECT_EQ(second->m_DisplayText, CString(u"Bouquet 1"));
    chart.ExpandGroup(second, TRUE);
    chart.RefreshLayout();
    // 3 bouquet rows, the 4 channels of the open bouquet and 6 bars for each of them give 31
    // records; a bar is a record of its own in the row layout.
    EXPECT_EQ(chart.GetRowLayout().size(), 3u + 4u + 4u * 6u);
    const auto bars = chart.Bars();
    ASSERT_EQ(bars.size(), 24u);
    for (const auto* bar : bars) {
        EXPECT_EQ(bar->m_BouquetID, CString(u"bq1"));
        EXPECT_EQ(CString(bar->m_Channel.GetID()), bar->m_ChannelID) << "a bar's channel carries the row's IDs";
        EXPECT_EQ(bar->m_Channel.GetEPGCount(), 0) << "but not its guide";
    }
    // The second event of the first channel: 30 minutes in, half an hour long, in the first
    // channel row's band.
    const auto* row = chart.RowOf(bars[1]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(bars[1]->m_EPGEventID, CString(u"b1c0e1"));
    EXPECT_EQ(bars[1]->GetData(), 1u);
    // At 30 seconds a pixel, 30 minutes are 60 pixels, so the event runs from 60 to 120.
    EXPECT_EQ(row->rectBar.left, 60);
    EXPECT_EQ(row->rectBar.right, 120);
    // Two rows lie above this band, those of Bouquet 0 and Bouquet 1.
    EXPECT_EQ(row->nRowTopY, chart.GetHeaderHeight() + 2 * chart.GetRowHeight());
    EXPECT_EQ(second->GetData(), static_cast<DWORD_PTR>(-1)) << "laid-out rows carry -1";

    chart.ExpandGroup(second, FALSE);
    chart.RefreshLayout();
    EXPECT_EQ(chart.GetRowLayout().size(), 3u);
}

TEST_F(ChartLayout, GuideEndIsInclusiveToTheSecond)
{
    MakeBouquets(bouquets, 1, 1, 10);
    chart.FillFromBouquets(bouquets);
    chart.ExpandGroup(chart.StorageItem(0), TRUE);
    const struct {
        double end;
        size_t bars;
    } cases[] = {
        {kStart.m_dt + 4 * 30 * kMinute, 5},            // the fifth event starts at the end: shown
        {kStart.m_dt + 4 * 30 * kMinute - kSecond, 4},  // a second earlier: not
        {kStart.m_dt - kSecond, 0},
        {kStart.m_dt + 10.0, 10},
    };
    // The rows are filled once; only the end changes between cases, and RefreshLayout alone must
    // pick it up.
    for (const auto& c : cases) {
        chart.m_dtEPGEnd = COleDateTime(c.end);
        chart.RefreshLayout();
        EXPECT_EQ(chart.Bars().size(), c.bars) << c.end;
    }
    chart.m_dtEPGEnd.SetStatus(COleDateTime::invalid);
    chart.RefreshLayout();
    EXPECT_EQ(chart.Bars().size(), 10u) << "an invalid end bounds nothing";
}

TEST_F(ChartLayout, PlannedEventAndUserRecordingAreMarked)
{
    MakeBouquets(bouquets, 1, 2, 4);
    chart.m_dtEPGEnd = COleDateTime(kStart.m_dt + 1.0);
    CChannel* channel = bouquets.GetAt(0)->GetChannels()->GetAt(1);
    auto* planned = new CRecordInfo;
    planned->SetBouquetID(u"bq0");
    planned->SetChannelID(channel->GetID());
    // The channel ID and event ID tie this record to the third event of channel 1, which gets the
    // mark on its ordinary bar.
    planned->SetEPGID(u"b0c1e2");
    planned->SetStartTime(kStart.m_dt + 60 * kMinute);
    planned->SetDuration(30 * kMinute);
    chart.m_RecordList.Add(planned);
    auto* user = new CRecordInfo;
    user->SetBouquetID(u"bq0");
    user->SetChannelID(channel->GetID());
    user->SetChannelName(u"Kanal 0.1");
    user->SetTitle(u"Eigene Aufnahme");
    // A user-defined record needs no event in the guide: it gets a bar of its own with the
    // record's title.
    user->SetUserDefined(TRUE);
    user->SetStartTime(kStart.m_dt + 3.0);  // beyond the guide, inside the EPG range: the range widens
    user->SetDuration(45 * kMinute);
    user->SetEPGID(u"user-1");
    chart.m_RecordList.Add(user);
    // Differs from the user recording only in the channel ID, which matches no row, so it must add
    // no bar to the marked lists below.
    auto* elsewhere = new CRecordInfo(*user);
    elsewhere->SetChannelID(u"another");
    chart.m_RecordList.Add(elsewhere);

    chart.FillFromBouquets(bouquets);
    chart.ExpandGroup(chart.StorageItem(0), TRUE);
    chart.RefreshLayout();
    std::vector<CString> marked;
    for (const auto* bar : chart.Bars())
        if (bar->m_nRecordMark) marked.push_back(bar->m_EPGEventID);
    EXPECT_EQ(marked, std::vector<CString>{u"b0c1e2"}) << "the user recording starts after the EPG end";

    // With the end moved from 1 day to 4, the recording at day 3 falls inside and its bar appears.
    chart.m_dtEPGEnd = COleDateTime(kStart.m_dt + 4.0);
    chart.RefreshLayout();
    marked.clear();
    const CEPGGanttItem* userBar = nullptr;
    for (const auto* bar : chart.Bars())
        if (bar->m_nRecordMark) {
            marked.push_back(bar->m_EPGEventID);
            if (bar->m_EPGEventID == u"user-1") userBar = bar;
        }
    EXPECT_EQ(marked, (std::vector<CString>{u"b0c1e2", u"user-1"}));
    ASSERT_NE(userBar, nullptr);
    EXPECT_EQ(userBar->m_DisplayText, CString(u"Eigene Aufnahme"));
    // The planned record was added first as 0, so the user recording is 1; for such a bar the data
    // number counts records, not guide events.
    EXPECT_EQ(userBar->GetData(), 1u) << "the record's index";
    COleDateTime from, to;
    chart.GetScrollTimeRange(from, to);
    EXPECT_GE(to.m_dt, kStart.m_dt + 3.0 + 45 * kMinute - kSecond) << "the scroll range reaches the recording";
}

TEST_F(ChartLayout, SelectionFollowsItsIdsAcrossRebuilds)
{
    MakeBouquets(bouquets, 1, 2, 4);
    chart.m_dtEPGEnd = COleDateTime(kStart.m_dt + 1.0);
    chart.FillFromBouquets(bouquets);
    chart.ExpandGroup(chart.StorageItem(0), TRUE);
    chart.RefreshLayout();
    CEPGGanttItem* picked = nullptr;
    for (auto* bar : chart.Bars())
        if (bar->m_EPGEventID == u"b0c1e3") picked = bar;
    ASSERT_NE(picked, nullptr);
    picked->Select(TRUE);
    chart.m_pSelectedItem = picked;

    // The rebuild may replace the bars, so picked is not used after this; the checks go through
    // m_pSelectedItem and RowOf instead.
    chart.RefreshLayout();
    ASSERT_NE(chart.m_pSelectedItem, nullptr);
    EXPECT_EQ(chart.m_pSelectedItem->m_EPGEventID, CString(u"b0c1e3"));
    EXPECT_TRUE(chart.m_pSelectedItem->IsSelected());
    EXPECT_NE(chart.RowOf(chart.m_pSelectedItem), nullptr) << "the new layout's bar";

    // The channel's guide no longer holds the event: the selection is gone.
    std::unique_ptr<CChannel> update(MakeChannel(u"bq0", 0, 1, 3));
    // The update holds events 0 to 2 only, so b0c1e3 is gone and the bars fall from 4 + 4 to 4 +
    // 3. The test keeps ownership of the channel it passes.
    chart.UpdateChannel(update.get());
    EXPECT_EQ(chart.m_pSelectedItem, nullptr);
    EXPECT_EQ(chart.Bars().size(), 7u);

    // A channel that matches no row changes nothing but still lays out again.
    CChannel stranger(u"bq9", u"none", u"none", u"", COleDateTime(), 0, 0, 0);
    chart.UpdateChannel(&stranger);
    chart.UpdateChannel(nullptr);
    EXPECT_EQ(chart.Bars().size(), 7u);

    chart.ClearAll();
    EXPECT_EQ(chart.GetStorage()->GetCount(), 0);
    EXPECT_TRUE(chart.GetRowLayout().empty());
}

TEST_F(ChartLayout, BarHeightFollowsTheRowHeight)
{
    MakeBouquets(bouquets, 1, 1, 1);
    chart.m_dtEPGEnd = COleDateTime(kStart.m_dt + 1.0);
    chart.FillFromBouquets(bouquets);
    chart.ExpandGroup(chart.StorageItem(0), TRUE);
    // The bar is centred in whole pixels: (45 - 25) / 2 = 10, and for a row of 29 the half of 9 is
    // cut to 4.
    const struct {
        int row, bar, offset;
    } cases[] = {{45, 25, 10}, {30, 20, 5}, {22, 18, 2}, {29, 20, 4}};
    for (const auto& c : cases) {
        chart.SetRowHeight(c.row);
        chart.RefreshLayout();
        ASSERT_EQ(chart.Bars().size(), 1u);
        const auto* row = chart.RowOf(chart.Bars()[0]);
        EXPECT_EQ(row->rectBar.Height(), c.bar) << c.row;
        EXPECT_EQ(row->rectBar.top - row->nRowTopY, c.offset) << c.row;
    }
}

// Nothing the message loop delivers can meet a half-built layout: the rebuild lets no message in.
TEST(ChartRebuild, LetsNoMessageIn)
{
    class ProbeChart : public TestChart {
    public:
        void UpdateItemsLayout() override
        {
            // Marks the span of the base class's rebuild, so a timer callback can tell whether it
            // ran inside it.
            rebuilding = true;
            TestChart::UpdateItemsLayout();
            rebuilding = false;
        }
        bool rebuilding = false;
    };
    TestRegistry registry;
    Host host(600, 300);
    ProbeChart chart;
    ASSERT_TRUE(chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 300), &host.wnd, 1));
    CBouquetArray bouquets;
    MakeBouquets(bouquets, 2, 3, 20);
    chart.m_dtEPGEnd = COleDateTime(kStart.m_dt + 1.0);
    chart.FillFromBouquets(bouquets);
    chart.ExpandGroup(chart.StorageItem(0), TRUE);
    chart.RefreshLayout();
    chart.m_pSelectedItem = chart.Bars()[5];
    chart.m_pSelectedItem->Select(TRUE);
    int delivered = 0, duringRebuild = 0;
    // The timers are due at once but wait for the event loop. If the rebuild pumped messages, they
    // would fire there and be counted in duringRebuild.
    for (int i = 0; i < 3; ++i)
        QTimer::singleShot(0, [&] {
            ++delivered;
            if (chart.rebuilding) ++duringRebuild;
        });
    chart.RefreshLayout();
    AfxPumpMessages(20);
    // Shows that the timers did run; without this the zero below would prove nothing.
    EXPECT_EQ(delivered, 3);
    EXPECT_EQ(duringRebuild, 0);
    ASSERT_NE(chart.m_pSelectedItem, nullptr);
    EXPECT_EQ(chart.m_pSelectedItem->m_EPGEventID, CString(u"b0c0e5"));
}

// Positions are 1-based: 0 and everything past the end give no item.
TEST(ChartStorage, PositionsOutsideTheItemsGiveNothing)
{
    TestChart chart;
    CBCGPGanttItemStorage* storage = chart.GetStorage();
    CEPGGanttItem* items[3];
    for (auto*& item : items) storage->AddItem(item = new CEPGGanttItem);
    // GetNext and GetPrev both return the item at the position and then move it; 0 marks the end
    // either way. From 3, the last item, next is 0 and prev is 2.
    const struct {
        intptr_t pos;
        int item;  // -1: none
        intptr_t next, prev;
    } cases[] = {{0, -1, 0, 0}, {1, 0, 2, 0}, {2, 1, 3, 1}, {3, 2, 0, 2}, {4, -1, 0, 0}, {-1, -1, 0, 0}};
    for (const auto& c : cases) {
        POSITION pos = CBCGPGanttItemStorage::ToPosition(static_cast<int>(c.pos));
        CBCGPGanttItem* got = storage->GetNext(pos);
        EXPECT_EQ(got, c.item < 0 ? nullptr : items[c.item]) << c.pos;
        EXPECT_EQ(CBCGPGanttItemStorage::FromPosition(pos), c.next) << c.pos;
        pos = CBCGPGanttItemStorage::ToPosition(static_cast<int>(c.pos));
        EXPECT_EQ(storage->GetPrev(pos), got) << c.pos;
        EXPECT_EQ(CBCGPGanttItemStorage::FromPosition(pos), c.prev) << c.pos;
    }
    EXPECT_EQ(storage->IndexOf(nullptr), -1);
    EXPECT_EQ(storage->IndexOf(items[2]), 2);
    CEPGGanttItem outside;
    EXPECT_EQ(storage->IndexOf(&outside), -1);

    // 3 equals the count, one past the last index. The exception is caught as a pointer, the MFC
    // way of throwing.
    EXPECT_THROW(storage->Swap(0, 3), CException*);
    storage->Swap(1, 1);
    storage->Swap(0, 2);
    EXPECT_EQ(storage->GetItem(0), items[2]);
    auto* far = new CEPGGanttItem;
    // Only 3 entries exist, so the array grows to 6, with 3 and 4 empty.
    storage->InsertItem(5, far);
    EXPECT_EQ(storage->GetCount(), 6) << "inserting past the end grows the array";
    EXPECT_EQ(storage->GetItem(3), nullptr);
    EXPECT_EQ(storage->GetItem(5), far);
    storage->RemoveItem(far);
    // The empty entries still count after the removal: 3 items and 2 gaps.
    EXPECT_EQ(storage->GetCount(), 5);
}

TEST(ChartStorage, ItemCopyAndStoreKeepOwnFields)
{
    CEPGGanttItem item;
    item.SetName(u"Tatort");
    item.SetHierarchyLevel(CEPGGanttItem::LevelBar);
    item.SetInterval(kStart, COleDateTime(kStart.m_dt + 90 * kMinute));
    item.m_BouquetID = u"bq";
    item.m_ChannelID = u"ch";
    item.m_ChannelName = u"Das Erste";
    item.m_EPGEventID = u"4711";
    item.m_DisplayText = u"Tatort";
    item.m_nRecordMark = 1;
    item.m_Channel.SetName(u"Das Erste");
    CEPGGanttItem copy;
    // The call goes through a base reference, so it tests that CopyFrom is virtual and carries the
    // own fields too.
    static_cast<CBCGPGanttItem&>(copy).CopyFrom(item);
    EXPECT_EQ(copy.m_EPGEventID, CString(u"4711"));
    EXPECT_EQ(copy.m_nRecordMark, 1);
    EXPECT_EQ(copy.GetHierarchyLevel(), 4u);
    EXPECT_EQ(CString(copy.m_Channel.GetName()), CString(u"Das Erste"));

    const Bytes bytes = StoreBytes([&](CArchive& ar) { item.Serialize(ar); });
    CEPGGanttItem back;
    LoadBytes(bytes, [&](CArchive& ar) { back.Serialize(ar); });
    EXPECT_EQ(back.GetName(), CString(u"Tatort"));
    EXPECT_EQ(back.GetHierarchyLevel(), 4u);
    EXPECT_EQ(back.GetFinishTime(), item.GetFinishTime());
    EXPECT_EQ(back.m_ChannelName, CString(u"Das Erste"));
    EXPECT_EQ(back.m_EPGEventID, CString(u"4711"));
    EXPECT_EQ(back.m_nRecordMark, 1);
    EXPECT_EQ(CString(back.m_Channel.GetName()), CString(u"Das Erste"));
    // Cut anywhere, the record reads as a failure, never as a shorter item.
    for (size_t cut : {bytes.size() / 3, bytes.size() - 1}) {
        // m_Channel is written last, so dropping only the final byte cuts into the channel, after
        // the other fields have been read in full.
        const Bytes part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        CEPGGanttItem partial;
        EXPECT_NE(ArchiveCause([&] { LoadBytes(part, [&](CArchive& ar) { partial.Serialize(ar); }); }), -1) << cut;
    }
}

}  // namespace

namespace {

// The zoom is kept under the chart's own archive name and comes back with the next chart.
TEST(ChartArchive, ZoomIsKeptUnderTheSchedixName)
{
    TestRegistry registry;
    Host host(400, 200);
    {
        // The inner scope destroys the first chart before the stored value is read and before the
        // second chart is created.
        TestChart chart;
        ASSERT_TRUE(chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 200), &host.wnd, 1));
        EXPECT_DOUBLE_EQ(chart.GetTimeDelta().m_span, 30.0 / 86400.0);
        chart.SetTimeDelta(COleDateTimeSpan(0, 0, 2, 0));
    }
    LPBYTE data = nullptr;
    UINT size = 0;
    // The archive name split at its last backslash: the section in front and the entry name
    // behind, spelled exactly as GetArchiveName has it.
    ASSERT_TRUE(AfxGetProfileBinary(u"SETTINGS\\Schedix", u"EPGGantChart", &data, &size));
    EXPECT_EQ(size, 8u);
    // AfxGetProfileBinary allocates the buffer and leaves it to the caller to free with delete[].
    delete[] data;
    TestChart again;
    ASSERT_TRUE(again.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 200), &host.wnd, 1));
    EXPECT_DOUBLE_EQ(again.GetTimeDelta().m_span, 120.0 / 86400.0);
}

}  // namespace

namespace {

// The layout records as text: item level, IDs, row band and bar.
std::vector<std::string> Records(const CEPGGanttChart& chart)
{
    // Leaves out pointers, since a rebuild may create new items at other addresses; two layouts
    // compare equal when order, levels, IDs, rectangles and selection agree.
    std::vector<std::string> out;
    for (const auto& row : chart.GetRowLayout()) {
        const auto* item = static_cast<const CEPGGanttItem*>(row.pItem);
        char rect[96];
        std::snprintf(rect, sizeof rect, " %d-%d %d,%d,%d,%d sel%d", row.nRowTopY, row.nRowBottomY, row.rectBar.left,
                      row.rectBar.top, row.rectBar.right, row.rectBar.bottom, item->IsSelected() ? 1 : 0);
        const CString ids = item->m_BouquetID + u"/" + item->m_ChannelID + u"/" + item->m_EPGEventID;
        out.push_back(std::to_string(item->GetHierarchyLevel()) +
                      QString::fromUtf16(ids.GetString(), ids.GetLength()).toStdString() + rect);
    }
    return out;
}

TEST_F(ChartLayout, AChannelUpdateLaysOutItsRowAsAFullRebuildWouldAndKeepsTheSelection)
{
    MakeBouquets(bouquets, 2, 3, 4);
    chart.m_dtEPGEnd = COleDateTime(kStart.m_dt + 1.0);
    chart.FillFromBouquets(bouquets);
    chart.ExpandGroup(chart.StorageItem(0), TRUE);
    chart.RefreshLayout();
    // The selected bar is one of the updated channel's; a later event of it survives the update.
    for (const auto& row : chart.GetRowLayout()) {
        auto* bar = static_cast<CEPGGanttItem*>(row.pItem);
        if (bar->m_EPGEventID == u"b0c1e2") {
            bar->Select(TRUE);
            chart.m_pSelectedItem = bar;
        }
    }
    ASSERT_NE(chart.m_pSelectedItem, nullptr);
    // The channel's guide grows from 4 to 7 events; one of the hidden bouquet's changes too.
    std::unique_ptr<CChannel> longer(MakeChannel(u"bq0", 0, 1, 7));
    // The selected event has index 2 and so is in both the old guide of 4 and the new one of 7.
    chart.UpdateChannel(longer.get());
    std::unique_ptr<CChannel> hidden(MakeChannel(u"bq1", 1, 0, 2));
    // Bouquet 1 is collapsed, so this channel has no bars to replace and the visible layout must
    // stay as it is.
    chart.UpdateChannel(hidden.get());
    const std::vector<std::string> updated = Records(chart);
    ASSERT_NE(chart.m_pSelectedItem, nullptr);
    EXPECT_EQ(chart.m_pSelectedItem->m_EPGEventID, CString(u"b0c1e2"));
    chart.RefreshLayout();
    EXPECT_EQ(updated, Records(chart));
    // Channels 0 and 2 keep 4 events each and channel 1 now has 7; the 2 events in the collapsed
    // bouquet don't count.
    EXPECT_EQ(chart.Bars().size(), 4u + 7u + 4u);
}

}  // namespace
