// Schedix on the test host against the receiver simulator (Enigma 2): the reader thread's two
// phases, its skip rules, its gate and its restarts; the panel's layout, commands and hand-over
// handlers; the Gantt control's panes, selection, expansion and click messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLineEdit>

#include "CBGPopupWindow.h"
#include "CDlgRecInfoManual.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "EPGPanel.h"
#include "GuiTestEnv.h"
#include "NHttpReader.h"
#include "PluginTestHost.h"
#include "ReceiverSim.h"
#include "ReceiverSimLists.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Wnd.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace SchedixTestFile {

namespace {

constexpr int kGuideEvents = 106;  // every channel's guide in the simulator's fixture
const char* const kFavouritesTV =
    "/web/getservices?sRef=1:7:1:0:0:0:0:0:0:0:FROM BOUQUET \"userbouquet.favourites.tv\" ORDER BY bouquet";

ReceiverSim::Fault DelayFault(const char* path, unsigned ms)
{
    ReceiverSim::Fault fault;
    fault.kind = ReceiverSim::FaultKind::Delay;
    fault.path = path;
    fault.delayMs = ms;
    return fault;
}

#ifndef MAKELPARAM
#define MAKELPARAM(l, h) \
    static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(l))) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))
#endif

// A command-UI object that remembers what the handler set.
using StateUI = CPluginCmdState;

std::string U8(const CString& s) { return QString::fromUtf16(s.GetString(), s.GetLength()).toStdString(); }

// Schedix loaded by the host, its panel reached through the host's window.
class SchedixOnHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
        sim = std::make_unique<ReceiverSim>(ReceiverSim::Family::Enigma2);
        ASSERT_TRUE(sim->Start()) << sim->LastError();
        ASSERT_TRUE(host.ConnectReceiver(sim->Port()));
        host.SetReceiverAwake(TRUE);
        tagBASEPARAM& block = host.BaseParamTemplate();
        block.nMinEPG = kGuideEvents;
        block.nEPGRange = 2;
        block.nEPGMaxRange = 7;
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 500), nullptr, 0));
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()), 0);
        parent.ShowWindow(SW_SHOW);
        host.GetControlWnd(0)->MoveWindow(0, 0, 900, 500);
        AfxPumpMessages(20);
        panel = dynamic_cast<CEPGPanel*>(host.GetPanelWnd(0));
        ASSERT_NE(panel, nullptr);
        sim->ClearRequests();
    }
    void TearDown() override
    {
        host.ReleasePlugins();
        parent.DestroyWindow();
        sim->Stop();
        CNHttpReader::Reset();
        SetUILanguageForTesting(0);
    }
    void Activate(BOOL active)
    {
        SAFEARRAY* sa = nullptr;
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(active ? 1 : 0)));
        host.Execute(0, ActivateView, &sa);
        CCoreTools::DestroySafeArray(&sa);
    }
    void ChangeDisplayMode(int mode)
    {
        SAFEARRAY* sa = nullptr;
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(mode)));
        host.Execute(0, ::SetDisplayMode, &sa);
        CCoreTools::DestroySafeArray(&sa);
    }
    // Level 64 with the view active: the reader runs until every bouquet's channels are read.
    void StartAndReadAllBouquets()
    {
        Activate(TRUE);
        host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
        ASSERT_TRUE(GuiPumpUntil([this] { return panel->IsAllBouquetsRead() && ShownChannels() > 0; }));
    }
    size_t SimRequests(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& r : sim->Requests())
            if (r.find(part) != std::string::npos) ++n;
        return n;
    }
    int ShownChannels() const
    {
        int n = 0;
        const CBouquetArray& shown = panel->GetShownBouquets();
        for (int b = 0; b < shown.GetSize(); ++b) n += const_cast<CBouquet*>(shown.GetAt(b))->GetChannels()->GetSize();
        return n;
    }
    CBouquet* Shown(int b) const { return const_cast<CBouquetArray&>(panel->GetShownBouquets()).GetAt(b); }
    // Channels of a shown bouquet that carry a guide.
    int ChannelsWithGuide(int b) const
    {
        int n = 0;
        CChannelArray* channels = Shown(b)->GetChannels();
        for (int c = 0; c < channels->GetSize(); ++c) n += channels->GetAt(c)->GetEPGCount() > 0 ? 1 : 0;
        return n;
    }
    int Readable(int b) const
    {
        int n = 0;
        CChannelArray* channels = Shown(b)->GetChannels();
        for (int c = 0; c < channels->GetSize(); ++c) n += channels->GetAt(c)->IsComment() ? 0 : 1;
        return n;
    }
    CEPGGanttGrid* Grid() const { return panel->GetGanttView()->GetGrid(); }
    CEPGGanttChart* Chart() const { return panel->GetGanttView()->GetChart(); }
    // The grid row of the first channel of bouquet b.
    int ChannelRow(int b) const
    {
        CBCGPGanttItemStorage* storage = Chart()->GetStorage();
        const CString id(Shown(b)->GetID());
        for (int i = 0; i < storage->GetCount(); ++i) {
            auto* item = dynamic_cast<CEPGGanttItem*>(storage->GetItem(i));
            if (item && item->GetHierarchyLevel() == CEPGGanttItem::LevelChannel && item->m_BouquetID == id &&
                !item->m_Channel.IsComment())
                return i;
        }
        return -1;
    }
    int BouquetRow(int b) const
    {
        CBCGPGanttItemStorage* storage = Chart()->GetStorage();
        const CString id(Shown(b)->GetID());
        for (int i = 0; i < storage->GetCount(); ++i) {
            auto* item = dynamic_cast<CEPGGanttItem*>(storage->GetItem(i));
            if (item && item->GetHierarchyLevel() == CEPGGanttItem::LevelBouquet && item->m_BouquetID == id) return i;
        }
        return -1;
    }

    TestRegistry registry;
    std::unique_ptr<ReceiverSim> sim;
    CPluginTestHost host;
    CWnd parent;
    CEPGPanel* panel = nullptr;
};

using Reader = SchedixOnHost;
using Panel = SchedixOnHost;

}  // namespace

// ---- the reader -------------------------------------------------------------------------------

TEST_F(Reader, TheFirstPostCarriesTheBouquetsWithoutChannelsTheSecondWithThem)
{
    // Slow channel lists keep the bouquet phase long enough to look at the first post.
    sim->SetFault(DelayFault("/web/getservices?sRef=1:7:1:0:0:0:0:0:0:0:FROM", 150));
    Activate(TRUE);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    ASSERT_TRUE(GuiPumpUntil([this] { return panel->GetShownBouquets().GetSize() == 4; }));
    EXPECT_FALSE(panel->IsAllBouquetsRead());
    EXPECT_EQ(ShownChannels(), 0);
    EXPECT_EQ(Chart()->GetStorage()->GetCount(), 4);  // bouquet rows only
    EXPECT_EQ(CString(Shown(0)->GetName()), CString(u"Favourites (TV)"));
    ASSERT_TRUE(GuiPumpUntil([this] { return ShownChannels() > 0; }));
    EXPECT_TRUE(panel->IsAllBouquetsRead());
    EXPECT_EQ(SimRequests("bouquets.tv"), 1u);  // the list is asked for once a run
    // The channel rows start collapsed.
    for (int i = 0; i < Chart()->GetStorage()->GetCount(); ++i) {
        CBCGPGanttItem* item = Chart()->GetStorage()->GetItem(i);
        EXPECT_EQ(item->IsVisible() != FALSE, item->GetHierarchyLevel() == CEPGGanttItem::LevelBouquet) << i;
    }
}

TEST_F(Reader, ChannelsAtTheMinimumAreNotRequestedFewerAreCommentsNever)
{
    struct Case {
        int minEPG;
        bool readAgain;
    };
    for (const Case& c : {Case{kGuideEvents - 1, false}, Case{kGuideEvents, false}, Case{kGuideEvents + 1, true}}) {
        SCOPED_TRACE(c.minEPG);
        host.BaseParamTemplate().nMinEPG = c.minEPG;
        host.BroadcastLevel(SETBASEPARAM_LEVEL_RESET);
        sim->ClearRequests();
        StartAndReadAllBouquets();
        // The first bouquet's readable channels get their guide, once each.
        ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) == Readable(0); }));
        const size_t first = SimRequests("epgservice");
        EXPECT_EQ(first, static_cast<size_t>(Readable(0)));
        AfxPumpMessages(600);
        // A guide the receiver gave below the minimum brings the same when asked again at once:
        // it is asked again once something can change it (here a level).
        EXPECT_EQ(SimRequests("epgservice"), first);
        if (c.readAgain) {
            const size_t again = first + static_cast<size_t>(Readable(0));
            host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
            EXPECT_TRUE(GuiPumpUntil([&] { return SimRequests("epgservice") >= again && panel->IsReaderIdle(); }));
            EXPECT_EQ(SimRequests("epgservice"), again);
        }
        // Markers are never asked for.
        EXPECT_EQ(SimRequests("epgservice?sRef=1:64:"), 0u);
        EXPECT_EQ(SimRequests("1:64:"), 0u);
    }
}

TEST_F(Reader, ExpandingABouquetMovesTheNextPassThere)
{
    StartAndReadAllBouquets();
    ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) == Readable(0); }));
    AfxPumpMessages(200);
    const size_t before = SimRequests("epgservice");
    EXPECT_EQ(ChannelsWithGuide(2), 0);  // no other bouquet is read on its own
    // The user expands bouquet 2 in the grid: the control tells the view, the view the panel.
    const int row = BouquetRow(2);
    ASSERT_GE(row, 0);
    panel->GetGanttView()->GetControl().DoExpandGroup(Grid(), row, TRUE);
    ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(2) == Readable(2); }));
    EXPECT_EQ(SimRequests("epgservice") - before, static_cast<size_t>(Readable(2)));
    EXPECT_EQ(ChannelsWithGuide(1), 0);
}

TEST_F(Reader, AnInactiveViewSendsNothingAndActivationStartsTheReading)
{
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    EXPECT_TRUE(panel->IsReaderRunning());
    AfxPumpMessages(800);
    EXPECT_EQ(sim->Requests().size(), 0u);
    EXPECT_EQ(panel->GetShownBouquets().GetSize(), 0);
    Activate(TRUE);
    ASSERT_TRUE(GuiPumpUntil([this] { return panel->IsAllBouquetsRead(); }));
    // Leaving the view pauses it: nothing more is asked for.
    Activate(FALSE);
    AfxPumpMessages(300);
    const size_t n = sim->Requests().size();
    AfxPumpMessages(600);
    EXPECT_EQ(sim->Requests().size(), n);
}

TEST_F(Reader, AfterAReadNoChannelHoldsEndedOrFarEvents)
{
    // The receiver's clock stands inside the guide (3 days of events); the guide reaches 1 day.
    const double start = static_cast<double>(COleDateTime(static_cast<time_t>(1709265600)));
    const double now = start + 0.5;
    host.SetReceiverTime(now);
    host.BaseParamTemplate().nEPGRange = 1;
    host.BaseParamTemplate().nMinEPG = 1000;  // never complete: every pass reads
    StartAndReadAllBouquets();
    ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) > 0; }));
    CChannelArray* channels = Shown(0)->GetChannels();
    int checked = 0;
    for (int c = 0; c < channels->GetSize(); ++c) {
        CEPGArray* events = channels->GetAt(c)->GetEPGArray();
        for (int e = 0; e < events->GetSize(); ++e, ++checked) {
            const CEPG* ev = events->GetAt(e);
            EXPECT_GT(ev->GetTime() + ev->GetDuration(), now - 0.5 / 86400) << e;
            EXPECT_LE(ev->GetTime(), now + 1.0 + 0.5 / 86400) << e;
        }
    }
    EXPECT_GT(checked, 10);
    EXPECT_LT(checked, kGuideEvents * channels->GetSize());
}

// The passes of the reader, each of which switches the network lamp on: its requests to the host
// from its own thread.
class ReaderPasses {
public:
    explicit ReaderPasses(CPluginTestHost& host) : m_host(host)
    {
        const std::thread::id ui = std::this_thread::get_id();
        host.SetRequestHandler([this, ui](const PluginHostRequest& r) {
            if (std::this_thread::get_id() == ui) return;
            if (r.nAction == PluginEnableDisplayItem && r.strText.Find(u"PluginEnableDisplayItem(1, 1,") == 0)
                ++m_passes;
        });
    }
    ~ReaderPasses() { m_host.SetRequestHandler(nullptr); }
    int Count() const { return m_passes.load(); }

private:
    CPluginTestHost& m_host;
    std::atomic<int> m_passes{0};
};

// Once the first bouquet's guide is read, the reader sleeps: each thing that can give it work
// wakes it for one pass, which asks the receiver for nothing, and it sleeps again.
TEST_F(Reader, AReadGuideSleepsUntilSomethingCanChangeIt)
{
    host.BaseParamTemplate().nMinEPG = kGuideEvents - 1;
    ReaderPasses passes(host);
    StartAndReadAllBouquets();
    ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) == Readable(0) && panel->IsReaderIdle(); }));
    const size_t asked = SimRequests("epgservice");
    ASSERT_GE(ChannelRow(0), 0);
    Grid()->SetCurSel(ChannelRow(0), TRUE);
    // A trigger of several steps opens the gate at each: a reader that wakes between them may
    // make a pass for each.
    struct Trigger {
        const char* what;
        std::function<void()> run;
        int mostPasses;
    };
    const Trigger triggers[] = {
        {"a level", [&] { host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY); }, 1},
        {"the view left and shown again",
         [&] {
             Activate(FALSE);
             Activate(TRUE);
         },
         2},
        {"a zap", [&] { host.SendCommand(ID_ZAP); }, 2},
        {"a level again", [&] { host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY); }, 1},
    };
    for (const Trigger& t : triggers) {
        SCOPED_TRACE(t.what);
        const int before = passes.Count();
        t.run();
        ASSERT_TRUE(GuiPumpUntil([&] { return passes.Count() > before && panel->IsReaderIdle(); }));
        EXPECT_LE(passes.Count(), before + t.mostPasses);
    }
    EXPECT_EQ(SimRequests("epgservice"), asked);
    EXPECT_EQ(SimRequests("/web/zap"), 1u);
}

// The first channel of the first bouquet, as its guide is asked for.
const std::string kFirstChannelGuide = "/web/epgservice?sRef=1:0:19:2B66:3F3:1:C00000:0:0:0:";

// The receiver answers the first channel's guide with this reply.
void AnswerFirstChannelGuide(ReceiverSim& sim, ReceiverSim::Reply reply)
{
    sim.SetHandler([reply](const std::string& target) -> std::optional<ReceiverSim::Reply> {
        if (target.rfind(kFirstChannelGuide, 0) != 0) return std::nullopt;
        return reply;
    });
}

// A channel the receiver has no guide for (a radio or data service) is asked for once when the
// guide is read; then the reader sleeps, and each thing that can change it asks for it once more.
TEST_F(Reader, AChannelWithoutAGuideIsAskedOnceUntilSomethingCanChangeIt)
{
    AnswerFirstChannelGuide(*sim, {200, "text/xml; charset=UTF-8",
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2eventlist>\n</e2eventlist>\n"});
    host.BaseParamTemplate().nMinEPG = kGuideEvents - 1;
    ReaderPasses passes(host);
    StartAndReadAllBouquets();
    ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) == Readable(0) - 1 && panel->IsReaderIdle(); }));
    EXPECT_EQ(SimRequests(kFirstChannelGuide), 1u);
    ASSERT_GE(ChannelRow(0), 0);
    Grid()->SetCurSel(ChannelRow(0), TRUE);
    // A trigger made of several steps opens the gate at each: a step that comes while the pass of
    // the one before reads is kept, so that channel may be asked for once more.
    struct Trigger {
        const char* what;
        std::function<void()> run;
        size_t mostAsks;
    };
    const Trigger triggers[] = {
        {"a level", [&] { host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY); }, 1},
        {"the view left and shown again",
         [&] {
             Activate(FALSE);
             Activate(TRUE);
         },
         2},
        {"a zap", [&] { host.SendCommand(ID_ZAP); }, 2},
        {"a level again", [&] { host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY); }, 1},
    };
    int settled = passes.Count();
    for (const Trigger& t : triggers) {
        SCOPED_TRACE(t.what);
        // Nothing was asked for and no pass made since the reader fell asleep.
        const size_t asked = SimRequests(kFirstChannelGuide), all = SimRequests("epgservice");
        EXPECT_EQ(passes.Count(), settled);
        t.run();
        ASSERT_TRUE(GuiPumpUntil([&] { return SimRequests(kFirstChannelGuide) > asked && panel->IsReaderIdle(); }));
        EXPECT_LE(SimRequests(kFirstChannelGuide), asked + t.mostAsks);
        // Only that channel: the others hold enough of a guide.
        EXPECT_EQ(SimRequests("epgservice") - all, SimRequests(kFirstChannelGuide) - asked);
        settled = passes.Count();
    }
    const size_t all = SimRequests("epgservice");
    AfxPumpMessages(300);
    EXPECT_EQ(passes.Count(), settled);
    EXPECT_EQ(SimRequests("epgservice"), all);
    EXPECT_EQ(ChannelsWithGuide(0), Readable(0) - 1);
    sim->SetHandler(nullptr);
}

// A channel whose request fails is asked for again on the next walk, with nothing else happening.
TEST_F(Reader, AChannelWhoseGuideRequestFailsIsAskedAgain)
{
    AnswerFirstChannelGuide(*sim, {500, "text/plain", "Internal error"});
    host.BaseParamTemplate().nMinEPG = kGuideEvents - 1;
    StartAndReadAllBouquets();
    ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) == Readable(0) - 1; }));
    EXPECT_TRUE(GuiPumpUntil([this] { return SimRequests(kFirstChannelGuide) >= 3; }));
    EXPECT_FALSE(panel->IsReaderIdle());
    sim->SetHandler(nullptr);
}

const ReceiverSim::Reply kEmptyGuide{200, "text/xml; charset=UTF-8",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e2eventlist>\n</e2eventlist>\n"};

// A guide that came back unreadable is not asked for again: the reader sleeps, and each thing that
// can change the guide wakes it for one walk that asks for nothing.
TEST_F(Reader, AChannelWhoseGuideIsNotXmlLetsTheReaderSleep)
{
    AnswerFirstChannelGuide(*sim, {200, "text/html", "<html><body>Fehler"});
    host.BaseParamTemplate().nMinEPG = kGuideEvents - 1;
    ReaderPasses passes(host);
    StartAndReadAllBouquets();
    ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) == Readable(0) - 1 && panel->IsReaderIdle(); }));
    EXPECT_EQ(SimRequests(kFirstChannelGuide), 1u);
    const size_t all = SimRequests("epgservice");
    for (const char* round : {"asleep", "after a level", "after another level"}) {
        SCOPED_TRACE(round);
        const int settled = passes.Count();
        AfxPumpMessages(300);
        EXPECT_EQ(passes.Count(), settled);
        host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
        ASSERT_TRUE(GuiPumpUntil([&] { return passes.Count() > settled && panel->IsReaderIdle(); }));
        EXPECT_EQ(passes.Count(), settled + 1);
    }
    EXPECT_EQ(SimRequests("epgservice"), all);
    sim->SetHandler(nullptr);
}

// A level that comes while the reader waits for a guide is kept for the next wait: the channel
// read short before it is asked for again at once, not a minute later.
TEST_F(Reader, AnOpeningOfTheGateWhileAGuideIsReadIsKept)
{
    // The first channel has no guide; the next guide request is held until the level has come.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    sim->SetHandler([&, released](const std::string& target) -> std::optional<ReceiverSim::Reply> {
        if (target.rfind(kFirstChannelGuide, 0) == 0) return kEmptyGuide;
        if (target.rfind("/web/epgservice", 0) == 0 && !held.exchange(true))
            released.wait_for(std::chrono::seconds(20));
        return std::nullopt;
    });
    host.BaseParamTemplate().nMinEPG = kGuideEvents - 1;
    StartAndReadAllBouquets();
    const bool reached = GuiPumpUntil([&] { return held.load(); });
    EXPECT_TRUE(reached);
    EXPECT_EQ(SimRequests(kFirstChannelGuide), 1u);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    release.set_value();
    ASSERT_TRUE(reached);
    EXPECT_TRUE(GuiPumpUntil([this] { return SimRequests(kFirstChannelGuide) == 2u && panel->IsReaderIdle(); }));
    EXPECT_EQ(ChannelsWithGuide(0), Readable(0) - 1);
    sim->SetHandler(nullptr);
}

// The walk after an expanded bouquet's reads bouquet 0: the reader sleeps by what that one needs.
// Here the expansion opened the gate, so the channel read short there is asked for again.
TEST_F(Reader, AfterAnExpandedBouquetTheReaderSleepsByBouquetZero)
{
    AnswerFirstChannelGuide(*sim, kEmptyGuide);
    host.BaseParamTemplate().nMinEPG = kGuideEvents - 1;
    StartAndReadAllBouquets();
    ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) == Readable(0) - 1 && panel->IsReaderIdle(); }));
    const int row = BouquetRow(2);
    ASSERT_GE(row, 0);
    // The first expansion reads bouquet 2; the second finds nothing to read there.
    for (const char* expansion : {"first", "second"}) {
        SCOPED_TRACE(expansion);
        const size_t asked = SimRequests(kFirstChannelGuide);
        panel->GetGanttView()->GetControl().DoExpandGroup(Grid(), row, TRUE);
        EXPECT_TRUE(GuiPumpUntil([&] { return SimRequests(kFirstChannelGuide) > asked && panel->IsReaderIdle(); }));
        EXPECT_EQ(SimRequests(kFirstChannelGuide), asked + 1);
        EXPECT_EQ(ChannelsWithGuide(2), Readable(2));
    }
    sim->SetHandler(nullptr);
}

// The idle reader wakes by itself when a channel's guide runs below the minimum by the receiver's
// clock (its first event ends), and reads that channel again.
TEST_F(Reader, AnIdleReaderReadsAChannelAgainWhenItsGuideRunsBelowTheMinimum)
{
    // The receiver's clock stands before the guide: every event is kept, every channel holds
    // the minimum.
    const double start = static_cast<double>(COleDateTime(static_cast<time_t>(1709265600)));
    const double second = 1.0 / 86400;
    host.SetReceiverTime(start - 60 * second);
    host.BaseParamTemplate().nEPGRange = 7;
    ReaderPasses passes(host);
    StartAndReadAllBouquets();
    ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) == Readable(0) && panel->IsReaderIdle(); }));
    // The first end of an event in the first bouquet.
    double first = 0;
    CChannelArray* channels = Shown(0)->GetChannels();
    for (int c = 0; c < channels->GetSize(); ++c) {
        CChannel* channel = channels->GetAt(c);
        if (channel->IsComment()) continue;
        EXPECT_EQ(channel->GetEPGCount(), kGuideEvents);
        CEPGArray* events = channel->GetEPGArray();
        for (int e = 0; e < events->GetSize(); ++e) {
            const double end = events->GetAt(e)->GetTime() + events->GetAt(e)->GetDuration();
            if (first == 0 || end < first) first = end;
        }
    }
    ASSERT_GT(first, start);
    // Two seconds before it ends, a level lets the reader look at the clock again.
    host.SetReceiverTime(first - 2 * second);
    const int before = passes.Count();
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    ASSERT_TRUE(GuiPumpUntil([&] { return passes.Count() > before && panel->IsReaderIdle(); }));
    const size_t asked = SimRequests("epgservice");
    // The event ends; nothing else happens, and the reader asks for that channel's guide.
    host.SetReceiverTime(first + second);
    EXPECT_TRUE(GuiPumpUntil([&] { return SimRequests("epgservice") > asked; }));
}

TEST_F(Reader, SwitchingToRadioRestartsWithTheNewModesBouquets)
{
    StartAndReadAllBouquets();
    sim->ClearRequests();
    sim->SetFault(DelayFault("/web/getservices?sRef=1:7:2:0:0:0:0:0:0:0:FROM", 150));
    ChangeDisplayMode(1);
    EXPECT_FALSE(panel->IsAllBouquetsRead());
    ASSERT_TRUE(GuiPumpUntil([this] { return panel->GetShownBouquets().GetSize() == 2; }));
    EXPECT_EQ(ShownChannels(), 0);
    EXPECT_EQ(CString(Shown(0)->GetName()), CString(u"Favourites (Radio)"));
    ASSERT_TRUE(GuiPumpUntil([this] { return ShownChannels() > 0; }));
    EXPECT_TRUE(panel->IsAllBouquetsRead());
    EXPECT_EQ(SimRequests("bouquets.radio"), 1u);
    EXPECT_EQ(SimRequests("bouquets.tv"), 0u);
}

TEST_F(Reader, ZapIsOffUntilAllBouquetsAreReadAndPausesTheReader)
{
    host.BaseParamTemplate().nMinEPG = 1000;  // the reader keeps asking while it may
    sim->SetFault(DelayFault("/web/getservices?sRef=1:7:1:0:0:0:0:0:0:0:FROM", 200));
    Activate(TRUE);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    ASSERT_TRUE(GuiPumpUntil([this] { return panel->GetShownBouquets().GetSize() == 4; }));
    StateUI ui;
    ui.m_nID = ID_ZAP;
    host.UpdateCommand(ID_ZAP, ui);
    EXPECT_EQ(ui.enabled, 0);
    ASSERT_TRUE(GuiPumpUntil([this] { return panel->IsAllBouquetsRead() && ShownChannels() > 0; }));
    sim->ClearFault();
    ASSERT_GE(ChannelRow(0), 0);
    Grid()->SetCurSel(ChannelRow(0), TRUE);
    ASSERT_NE(Grid()->m_pCurrentItem, nullptr);
    host.UpdateCommand(ID_ZAP, ui);
    EXPECT_EQ(ui.enabled, 1);

    // While the receiver switches, the reader asks for nothing.
    std::atomic<long> atZap{-1}, afterZap{-1};
    sim->SetHandler([&](const std::string& target) -> std::optional<ReceiverSim::Reply> {
        if (target.rfind("/web/zap", 0) != 0) return std::nullopt;
        atZap = static_cast<long>(SimRequests("epgservice"));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        afterZap = static_cast<long>(SimRequests("epgservice"));
        return std::nullopt;
    });
    ASSERT_TRUE(GuiPumpUntil([this] { return SimRequests("epgservice") > 0; }));
    host.SendCommand(ID_ZAP);
    EXPECT_GE(atZap.load(), 0);
    EXPECT_EQ(afterZap.load(), atZap.load());
    // Once the zap has ended, the reader goes on.
    const size_t after = SimRequests("epgservice");
    EXPECT_TRUE(GuiPumpUntil([&] { return SimRequests("epgservice") > after; }));
    sim->SetHandler(nullptr);
}

// While the live-TV window is being set up (created, not streaming yet) the host talks to the
// same web interface: the reader asks for nothing, even with guide access allowed while the live
// window runs, from its start as well as in the middle of its reading; once the stream runs it
// goes on.
TEST_F(Reader, NothingIsAskedWhileTheLiveWindowStarts)
{
    tagBASEPARAM& block = host.BaseParamTemplate();
    block.nMinEPG = 1000;  // the reader keeps asking while it may
    block.bEPGWhileMiniTV = TRUE;
    block.bMiniTVCreated = TRUE;
    block.bMiniTVRunning = FALSE;
    Activate(TRUE);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    ASSERT_TRUE(panel->IsReaderRunning());
    AfxPumpMessages(1000);
    EXPECT_EQ(sim->Requests().size(), 0u);

    block.bMiniTVRunning = TRUE;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    ASSERT_TRUE(GuiPumpUntil([this] { return SimRequests("epgservice") > 0; }));

    // A new live window starts while the guide is read.
    block.bMiniTVRunning = FALSE;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    AfxPumpMessages(300);  // a request already under way ends
    const size_t n = sim->Requests().size();
    AfxPumpMessages(1000);
    EXPECT_EQ(sim->Requests().size(), n);
    block.bMiniTVRunning = TRUE;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    EXPECT_TRUE(GuiPumpUntil([&] { return sim->Requests().size() > n; }));
}

TEST_F(Reader, PostsOfAWrongObjectAnswerMinusOne)
{
    CChannel channel;
    CBouquetArray bouquets;
    EXPECT_EQ(panel->SendMessage(WM_BOUQUET_UPDATE, 0, 0), -1);
    EXPECT_EQ(panel->SendMessage(WM_CHANNEL_UPDATE, 0, 0), -1);
    EXPECT_EQ(panel->SendMessage(WM_BOUQUET_UPDATE, 0, reinterpret_cast<LPARAM>(static_cast<CObject*>(&channel))), -1);
    EXPECT_EQ(panel->SendMessage(WM_CHANNEL_UPDATE, 0, reinterpret_cast<LPARAM>(static_cast<CObject*>(&bouquets))), -1);
    // A channel no shown bouquet holds changes nothing.
    EXPECT_EQ(panel->SendMessage(WM_CHANNEL_UPDATE, 0, reinterpret_cast<LPARAM>(static_cast<CObject*>(&channel))), 0);
    EXPECT_EQ(panel->SendMessage(WM_BOUQUET_UPDATE, 0, reinterpret_cast<LPARAM>(static_cast<CObject*>(&bouquets))), 0);
}

TEST_F(Reader, TheStopOfTheReadersClientOnlyPausesIt)
{
    host.BaseParamTemplate().nMinEPG = 1000;
    StartAndReadAllBouquets();
    // A pending recording stops every receiver client; the reader pauses instead of ending.
    host.BaseParamTemplate().bRecordingPending = TRUE;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_RECORDING_PENDING);
    AfxPumpMessages(300);
    EXPECT_TRUE(panel->IsReaderRunning());
    host.BaseParamTemplate().bRecordingPending = FALSE;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_NORMAL);
    Activate(FALSE);
    Activate(TRUE);
    const size_t n = SimRequests("epgservice");
    EXPECT_TRUE(GuiPumpUntil([&] { return SimRequests("epgservice") > n; }));
}

TEST_F(Reader, ALargeGeneratedBouquetIsReadChannelByChannel)
{
    sim->SetReply(kFavouritesTV,
                  {200, "text/xml; charset=UTF-8", ReceiverSimLists::ChannelList(ReceiverSim::Family::Enigma2, 2000)});
    host.BaseParamTemplate().nMinEPG = 1;
    StartAndReadAllBouquets();
    EXPECT_GE(Shown(0)->GetChannels()->GetSize(), 2000);
    EXPECT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) >= 20; }));
    EXPECT_EQ(Chart()->GetStorage()->GetCount(), ShownChannels() + 4);
}

// ---- the panel --------------------------------------------------------------------------------

TEST_F(Panel, TheFirstColumnStartsAt200PixelsAndKeepsTheUsersWidth)
{
    CSchedixPanelSplitter* splitter = panel->GetGanttView()->GetSplitter();
    int cur = 0, min = 0;
    splitter->GetColumnInfo(0, cur, min);
    EXPECT_EQ(cur, 200);
    EXPECT_EQ(min, 50);
    // The user drags it to 260; a resize keeps it.
    splitter->SetColumnInfo(0, 260, 50);
    splitter->RecalcLayout();
    host.GetControlWnd(0)->MoveWindow(0, 0, 700, 400);
    AfxPumpMessages(50);
    splitter->GetColumnInfo(0, cur, min);
    EXPECT_EQ(cur, 260);
    EXPECT_EQ(panel->GetGanttView()->GetDlgCtrlID(), 123);
}

TEST_F(Panel, ZoomStepsBySecondsAnd4914IsOffAtOneSecond)
{
    ASSERT_TRUE(Chart()->SetTimeDelta(COleDateTimeSpan(0, 0, 0, 3)));
    StateUI ui;
    ui.m_nID = ID_ZOOM_INCREMENT;
    host.UpdateCommand(ID_ZOOM_INCREMENT, ui);
    EXPECT_EQ(ui.enabled, 1);
    host.SendCommand(ID_ZOOM_INCREMENT);
    EXPECT_NEAR(Chart()->GetTimeDelta().GetTotalSeconds(), 2.0, 1e-6);
    host.UpdateCommand(ID_ZOOM_INCREMENT, ui);
    EXPECT_EQ(ui.enabled, 1);
    host.SendCommand(ID_ZOOM_INCREMENT);
    EXPECT_NEAR(Chart()->GetTimeDelta().GetTotalSeconds(), 1.0, 1e-6);
    host.UpdateCommand(ID_ZOOM_INCREMENT, ui);
    EXPECT_EQ(ui.enabled, 0);
    host.SendCommand(ID_ZOOM_DECREMENT);
    EXPECT_NEAR(Chart()->GetTimeDelta().GetTotalSeconds(), 2.0, 1e-6);
}

TEST_F(Panel, TheRefreshTimerRunsFromInitializeUntilResetOrRelease)
{
    EXPECT_EQ(panel->GetRefreshTimer(), 0u);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_INITIALIZE);
    EXPECT_NE(panel->GetRefreshTimer(), 0u);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_RESET);
    EXPECT_EQ(panel->GetRefreshTimer(), 0u);
    EXPECT_FALSE(panel->IsReaderRunning());
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    EXPECT_NE(panel->GetRefreshTimer(), 0u);
    // The timer moves the chart's range to the receiver time.
    const COleDateTime t(2026, 3, 1, 12, 0, 0);
    host.SetReceiverTime(t.m_dt);
    panel->SendMessage(WM_TIMER, panel->GetRefreshTimer(), 0);
    EXPECT_NEAR(Chart()->GetLeftmostDateTime().m_dt, t.m_dt, 1.0 / 86400);
    EXPECT_NEAR(Chart()->m_dtEPGEnd.m_dt, t.m_dt + 2, 1.0 / 86400);
    panel->BeforeRelease();
    EXPECT_EQ(panel->GetRefreshTimer(), 0u);
}

TEST_F(Panel, RefreshReadsTheSelectedChannelIntoACopyAndOnlyForAChannelRow)
{
    StartAndReadAllBouquets();
    StateUI ui;
    ui.m_nID = ID_REFRESH_EPG;
    Grid()->SetCurSel(BouquetRow(1), TRUE);
    EXPECT_EQ(panel->GetSelectedChannel(), nullptr);
    host.UpdateCommand(ID_REFRESH_EPG, ui);
    EXPECT_EQ(ui.enabled, 0);
    const int row = ChannelRow(1);
    Grid()->SetCurSel(row, TRUE);
    ASSERT_NE(panel->GetSelectedChannel(), nullptr);
    EXPECT_EQ(panel->GetSelectedChannel()->GetEPGCount(), 0);
    host.UpdateCommand(ID_REFRESH_EPG, ui);
    EXPECT_EQ(ui.enabled, 1);
    // A bouquet update arrives while the guide is read: the rows it frees are not written to.
    CBouquetArray again(panel->GetShownBouquets());
    panel->PostBouquetUpdate(&again);
    host.SendCommand(ID_REFRESH_EPG);
    AfxPumpMessages(50);
    CBCGPGanttItemStorage* storage = Chart()->GetStorage();
    auto* item = dynamic_cast<CEPGGanttItem*>(storage->GetItem(row));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_Channel.GetEPGCount(), kGuideEvents);
}

// A right-click chooses what it is on, as a click does, and the menu's commands act on it: on
// another channel's row in the grid or on a bar of another channel in the chart, the user-defined
// entry is for that channel, also when the user chooses yet another row while the dialog is open.
TEST_F(Panel, AUserDefinedEntryIsForTheChannelTheMenuWasOpenedOn)
{
    // The receiver's clock inside the guide: the chart shows its bars.
    host.SetReceiverTime(static_cast<double>(COleDateTime(static_cast<time_t>(1709265600))) + 0.1);
    StartAndReadAllBouquets();
    ASSERT_TRUE(GuiPumpUntil([this] { return ChannelsWithGuide(0) == Readable(0); }));
    panel->GetGanttView()->GetControl().DoExpandGroup(Grid(), BouquetRow(0), TRUE);
    Chart()->RefreshLayout();
    CBCGPGanttItemStorage* storage = Chart()->GetStorage();
    auto itemAt = [&](int row) { return dynamic_cast<CEPGGanttItem*>(storage->GetItem(row)); };
    std::vector<int> rows;  // the first three channel rows of the first bouquet
    for (int i = BouquetRow(0) + 1; i < storage->GetCount() && rows.size() < 3; ++i)
        if (itemAt(i)->GetHierarchyLevel() == CEPGGanttItem::LevelChannel && !itemAt(i)->m_Channel.IsComment())
            rows.push_back(i);
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        const char* name;
        bool onBar;
        bool chooseWhileOpen;
    } cases[] = {{"a row of the grid", false, false},
                 {"a bar in the chart", true, false},
                 {"a row of the grid, another chosen while the dialog is open", false, true}};
    int added = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Grid()->SetCurSel(rows[0], TRUE);
        ASSERT_EQ(Grid()->m_pCurrentItem, itemAt(rows[0]));
        const CString aimed = itemAt(rows[1])->m_ChannelID;
        QWidget* widget = nullptr;
        QPoint at;
        if (c.onBar) {
            CRect client;
            Chart()->GetClientRect(&client);
            for (const auto& row : Chart()->GetRowLayout()) {
                auto* bar = dynamic_cast<CEPGGanttItem*>(row.pItem);
                const CPoint inside(row.rectBar.left + 3, row.rectBar.CenterPoint().y);
                if (bar && bar->GetHierarchyLevel() == CEPGGanttItem::LevelBar && bar->m_ChannelID == aimed &&
                    row.rectBar.Width() > 6 && client.PtInRect(inside)) {
                    at = QPoint(inside.x, inside.y);
                    widget = Chart()->GetWidget();
                    break;
                }
            }
        } else {
            CRect client;
            Grid()->GetClientRect(&client);
            for (int y = 0; y < client.bottom && !widget; ++y)
                if (Grid()->RowFromPoint(y) == rows[1] && Grid()->RowFromPoint(y + 4) == rows[1]) {
                    at = QPoint(20, y + 2);
                    widget = Grid()->GetWidget();
                }
        }
        ASSERT_NE(widget, nullptr);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QCoreApplication::sendEvent(widget, &menu);
        AfxPumpMessages(20);
        ASSERT_NE(Grid()->m_pCurrentItem, nullptr);
        EXPECT_EQ(U8(Grid()->m_pCurrentItem->m_ChannelID), U8(aimed));
        if (c.onBar) {
            ASSERT_NE(Chart()->m_pSelectedItem, nullptr);
            EXPECT_EQ(U8(Chart()->m_pSelectedItem->m_ChannelID), U8(aimed));
        }
        // The host routes the menu's item to the panel; the dialog opens.
        host.SendCommand(ID_ADD_USER_RECORD);
        CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
        auto* dlg = popup ? dynamic_cast<CDlgRecInfoManual*>(popup->GetPopupDlg()) : nullptr;
        ASSERT_NE(dlg, nullptr);
        if (c.chooseWhileOpen) Grid()->SetCurSel(rows[2], TRUE);
        const QString title = QStringLiteral("Eigene %1").arg(added);
        dlg->GetWidget()->findChild<QLineEdit*>(QStringLiteral("text"))->setText(title);
        auto* start = dlg->GetWidget()->findChild<QDateTimeEdit*>(QStringLiteral("start"));
        start->setDateTime(start->dateTime().addSecs(2 * 3600 * (added + 1)));  // one after the other
        dlg->SendMessage(WM_COMMAND, IDOK);
        ++added;
        ASSERT_TRUE(GuiPumpUntil([&] { return panel->m_RecordingInfo.GetSize() == added; }));
        const CRecordInfo* entry = nullptr;
        for (int i = 0; i < panel->m_RecordingInfo.GetSize(); ++i)
            if (U8(panel->m_RecordingInfo.GetAt(i)->GetTitel()) == title.toStdString())
                entry = panel->m_RecordingInfo.GetAt(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->IsUserDefined());
        EXPECT_EQ(U8(entry->GetChannelID()), U8(aimed));
    }
}

// ---- the control ------------------------------------------------------------------------------

namespace {
// A parent that keeps the registered messages the Gantt view sends it.
class Recorder : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_EPG_BOUQUET_EXPANDED || message == WM_EPGITEM_CLICKED || message == WM_EPGITEM_DBLCLICKED)
            got.push_back({message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
    struct Msg {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Msg> got;
};

class Control : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 400), nullptr, 0));
        ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 800, 400), &parent, 123));
        view.OnInitialUpdate();
        parent.ShowWindow(SW_SHOW);
        AfxPumpMessages(20);
        // Two bouquets of two channels, each channel with one event from now on.
        const COleDateTime now = COleDateTime::GetCurrentTime();
        for (int b = 0; b < 2; ++b) {
            auto* bouquet = new CBouquet(CString(u"B") + CString(char16_t(u'0' + b)),
                                         CString(u"Bouquet ") + CString(char16_t(u'0' + b)));
            for (int c = 0; c < 2; ++c) {
                const CString id = CString(u"C") + CString(char16_t(u'0' + b)) + CString(char16_t(u'0' + c));
                auto* channel = new CChannel(bouquet->GetID(), id, id, u"", COleDateTime(), 0, 0, 0);
                auto* ev = new CEPG;
                ev->SetTime(now.m_dt);
                ev->SetDuration(1.0 / 24);
                ev->SetTitle(u"Event");
                channel->GetEPGArray()->Add(ev);
                bouquet->AddChannel(channel);
            }
            bouquets.Add(bouquet);
        }
        view.GetChart()->SetLeftmostDateTime(now - COleDateTimeSpan(0, 0, 30, 0));
        view.GetChart()->m_dtEPGEnd = now + COleDateTimeSpan(1, 0, 0, 0);
        view.GetChart()->FillFromBouquets(bouquets);
        view.GetControl().UpdateGrid();
        parent.got.clear();
    }
    TestRegistry registry;
    Recorder parent;
    CEPGGanttView view;
    CBouquetArray bouquets;
};
}  // namespace

TEST_F(Control, CreatesSplitterGridAndReadOnlyChartOnceAndRefusesASecondTime)
{
    CEPGGanttControl& control = view.GetControl();
    ASSERT_NE(control.GetSplitter()->GetSafeHwnd(), nullptr);
    EXPECT_EQ(control.GetSplitter()->GetPane(0, 0), control.GetGrid());
    EXPECT_EQ(control.GetSplitter()->GetPane(0, 1), control.GetChart());
    EXPECT_TRUE(control.GetChart()->IsReadOnly());
    EXPECT_EQ(control.GetChart()->GetUpperHeader().nHeight, 22);
    EXPECT_EQ(control.GetChart()->GetLowerHeader().nHeight, 20);
    EXPECT_EQ(control.CreateControls(), -1);
    EXPECT_EQ(CString(control.GetSplitter()->GetArchiveName()), CString(u"SETTINGS\\Schedix\\PanelSplitter"));
}

TEST_F(Control, SelectionSetsTheChannelItemOnlyForOneChannelRow)
{
    CEPGGanttGrid* grid = view.GetGrid();
    CEPGGanttControl& control = view.GetControl();
    struct Case {
        int first, last;
        bool channel;
    };
    // Rows: 0 bouquet, 1 and 2 its channels, 3 bouquet, 4 and 5 its channels.
    for (const Case& c :
         {Case{0, 0, false}, Case{1, 1, true}, Case{1, 2, false}, Case{4, 4, true}, Case{3, 3, false}}) {
        SCOPED_TRACE(c.first * 10 + c.last);
        if (c.first == c.last) grid->SetCurSel(c.first, TRUE);
        else grid->SelectRange(c.first, c.last);
        EXPECT_EQ(grid->m_pCurrentItem != nullptr, c.channel);
        EXPECT_EQ(control.m_pSelectedChannelItem != nullptr, c.channel);
        if (c.channel) {
            EXPECT_EQ(grid->m_pCurrentItem, grid->ItemFromRow(c.first));
        }
    }
    // A channel row is found again by its IDs.
    CEPGGanttItem wanted;
    wanted.m_BouquetID = u"B1";
    wanted.m_ChannelID = u"C11";
    EXPECT_EQ(grid->SelectChannelRow(&wanted), 1);
    EXPECT_EQ(grid->GetCurSel(), 5);
    wanted.m_ChannelID = u"c11";  // IDs compare exactly
    EXPECT_EQ(grid->SelectChannelRow(&wanted), 0);
    EXPECT_EQ(grid->m_pCurrentItem, nullptr);
}

TEST_F(Control, ExpandingAndCollapsingABouquetReachesTheViewsParent)
{
    CEPGGanttControl& control = view.GetControl();
    control.DoExpandGroup(view.GetGrid(), 3, TRUE);
    control.DoExpandGroup(view.GetGrid(), 3, FALSE);
    ASSERT_EQ(parent.got.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(parent.got[i].message, WM_EPG_BOUQUET_EXPANDED);
        EXPECT_EQ(parent.got[i].wParam, i == 0 ? 1u : 0u);
        auto* item = reinterpret_cast<CEPGGanttItem*>(parent.got[i].lParam);
        EXPECT_EQ(item->m_BouquetID, CString(u"B1"));
    }
}

TEST_F(Control, AClickOnABarSendsItAndAClickBesideClearsTheClickedItem)
{
    CEPGGanttChart* chart = view.GetChart();
    view.GetControl().DoExpandGroup(view.GetGrid(), 0, TRUE);
    chart->RefreshLayout();
    parent.got.clear();
    CRect bar;
    for (const auto& row : chart->GetRowLayout())
        if (row.pItem->GetHierarchyLevel() == CEPGGanttItem::LevelBar) {
            bar = row.rectBar;
            break;
        }
    ASSERT_FALSE(bar.IsRectEmpty());
    chart->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(bar.left + 2, bar.top + 2));
    ASSERT_EQ(parent.got.size(), 1u);
    ASSERT_EQ(parent.got[0].message, WM_EPGITEM_CLICKED);
    EXPECT_EQ(reinterpret_cast<CEPGGanttItem*>(parent.got[0].lParam), view.m_pClickedItem);
    EXPECT_EQ(view.m_pClickedItem->m_ChannelID, CString(u"C00"));
    chart->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(bar.left + 2, bar.top + 2));
    ASSERT_EQ(parent.got.size(), 2u);
    EXPECT_EQ(parent.got[1].message, WM_EPGITEM_DBLCLICKED);
    chart->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(bar.left + 2, 390));
    EXPECT_EQ(parent.got.size(), 2u);
    EXPECT_EQ(view.m_pClickedItem, nullptr);
}

}  // namespace SchedixTestFile
