// The programme guide chart: a week of guide for 500 channels (the simulator's generated channel
// list and guides, read by the receiver parser), in bouquets of 60, on a 1920 x 1080 chart.
// Rebuilding the rows, painting them and one scroll step, with one bouquet and with all of them
// expanded; and the kit chart's repaint with 2,000 events. Goals (ms) are printed beside each.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>

#include "BouquetArray.h"
#include "CDC.h"
#include "CEPGGanttChart.h"
#include "ReceiverListParser.h"
#include "ReceiverSimLists.h"
#include "UiThread.h"

namespace {

using Family = ReceiverSim::Family;
constexpr int kChannels = 500;
constexpr int kPerBouquet = 60;
constexpr long long kFirstStart = 1709265600;  // 2024-03-01 04:00 UTC
constexpr int kWidth = 1920, kHeight = 1080;

// Neutrino guide lines are short: 12 KiB hold more than a week of the generator's events.
constexpr size_t kGuideBytes = 12 * 1024;

struct Guide {
    CBouquetArray bouquets;
    int events = 0;
    double first = 0;
    Guide()
    {
        CChannelArray channels;
        CReceiverListParser::ReadNeutrinoChannels(CString(ReceiverSimLists::ChannelList(Family::NeutrinoHD, kChannels).c_str()),
                                                  u"all", channels);
        CBouquet* bouquet = nullptr;
        for (int i = 0; i < channels.GetSize(); ++i) {
            if (i % kPerBouquet == 0) {
                CString id, name;
                id.Format(u"%d", i / kPerBouquet + 1);
                name.Format(u"Bouquet %d", i / kPerBouquet + 1);
                bouquet = new CBouquet(id, name);
                bouquets.Add(bouquet);
            }
            auto* channel = new CChannel(*channels.GetAt(i));
            channel->SetBouquetID(bouquet->GetID());
            const std::string body = ReceiverSimLists::Guide(Family::NeutrinoHD, ReceiverSimLists::ChannelId(Family::NeutrinoHD, i),
                                                             kGuideBytes, kFirstStart);
            CReceiverListParser::ReadNeutrinoEPG(CString(body.c_str()), *channel->GetEPGArray());
            if (first == 0 && channel->GetEPGCount()) first = channel->GetEPGArray()->GetAt(0)->GetTime();
            bouquet->AddChannel(channel);
        }
        // A week from the first event.
        for (int b = 0; b < bouquets.GetSize(); ++b)
            for (int c = 0; c < bouquets.GetAt(b)->GetChannels()->GetSize(); ++c) {
                CEPGArray* epg = bouquets.GetAt(b)->GetChannels()->GetAt(c)->GetEPGArray();
                epg->RemoveSince(first + 7.0);
                events += epg->GetSize();
            }
    }
};

Guide& TheGuide()
{
    static Guide guide;
    return guide;
}

class Chart : public CEPGGanttChart {
public:
    void Rebuild()
    {
        GetUpdateInfo()->bLayoutChanged = TRUE;
        UpdateItemsLayout();
    }
};

// A chart of the bench's size in a window of its own, painted into an image of that size.
template <class C> struct Window {
    CWnd host;
    C chart;
    QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
    Window()
    {
        host.CreateEx(0, nullptr, u"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), nullptr, 0);
        chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), &host, 1);
        chart.SetTimeDelta(COleDateTimeSpan(0, 0, 0, 30));
    }
    ~Window()
    {
        chart.DestroyWindow();
        host.DestroyWindow();
    }
    void Paint()
    {
        QPainter p(&image);
        CDC dc(&p);
        chart.PaintTo(&dc);
    }
    size_t Records() const { return chart.GetRowLayout().size(); }
};

// Bouquets on the chart from the guide's first event, the first or all of them expanded.
void Show(Window<Chart>& window, CBouquetArray& bouquets, bool all)
{
    Chart& chart = window.chart;
    chart.SetLeftmostDateTime(COleDateTime(TheGuide().first));
    chart.m_dtEPGEnd = COleDateTime(TheGuide().first + 7.0);
    chart.FillFromBouquets(bouquets);
    CBCGPGanttItemStorage* s = chart.GetStorage();
    for (int i = 0; i < s->GetCount(); ++i)
        if (s->GetItem(i)->IsGroupItem() && (all || i == 0)) chart.ExpandGroup(s->GetItem(i), TRUE);
    chart.Rebuild();
    window.Paint();
}

// The whole guide.
struct Scene : Window<Chart> {
    explicit Scene(bool all) { Show(*this, TheGuide().bouquets, all); }
};

void Report(benchmark::State& state, double goalMs, size_t records)
{
    state.counters["goal_ms"] = goalMs;
    state.counters["layout_records"] = static_cast<double>(records);
    state.counters["guide_events"] = TheGuide().events;
}

void OneBouquetRebuildPaint(benchmark::State& state)
{
    Scene scene(false);
    for (auto _ : state) {
        scene.chart.Rebuild();
        scene.Paint();
    }
    Report(state, 100, scene.Records());
}

void AllExpandedRebuild(benchmark::State& state)
{
    Scene scene(true);
    for (auto _ : state) scene.chart.Rebuild();
    Report(state, 400, scene.Records());
}

void AllExpandedPaint(benchmark::State& state)
{
    Scene scene(true);
    for (auto _ : state) scene.Paint();
    Report(state, 100, scene.Records());
}

// One step of the scroll bar (a row down, then back up) and the paint that follows.
void AllExpandedScrollStep(benchmark::State& state)
{
    Scene scene(true);
    scene.chart.SetVerticalScroll(5000);
    int step = scene.chart.GetRowHeight();
    for (auto _ : state) {
        scene.chart.SetVerticalScroll(scene.chart.GetVerticalScroll() + step);
        scene.Paint();
        step = -step;
    }
    Report(state, 30, scene.Records());
}

// One channel's new guide arriving on the UI thread, as the panel takes it: the channel is found
// in the shown bouquets by its IDs and overwritten, the chart takes it into its row (the rows are
// laid out again) and repaints its window. A channel of the expanded bouquet, so its bars are all laid out.
void ChannelUpdate(benchmark::State& state)
{
    CBouquetArray shown(TheGuide().bouquets);
    Window<Chart> window;
    Show(window, shown, false);
    const CChannel update(*TheGuide().bouquets.GetAt(0)->GetChannels()->GetAt(7));
    for (auto _ : state) {
        CBouquet* bouquet = shown.FindBouquet(update.GetBouquetID());
        CChannel* target = bouquet ? bouquet->GetChannels()->FindChannel(update.GetID()) : nullptr;
        if (!target) {
            state.SkipWithError("channel not found");
            break;
        }
        *target = update;
        // It repaints the chart's window itself.
        window.chart.UpdateChannel(target);
    }
    Report(state, 20, window.Records());
}

// The kit chart with 2,000 events, one row each, of which the window shows a few dozen.
void KitRepaint2000Events(benchmark::State& state)
{
    Window<CBCGPGanttChart> window;
    const COleDateTime start(2026, 12, 14, 18, 0, 0);
    window.chart.SetLeftmostDateTime(start);
    for (int i = 0; i < 2000; ++i) {
        auto* item = new CBCGPGanttItem;
        item->SetName(u"Sendung");
        item->SetInterval(COleDateTime(start.m_dt + (i % 600) / 1440.0), COleDateTime(start.m_dt + (i % 600 + 45) / 1440.0));
        window.chart.GetStorage()->AddItem(item);
    }
    window.chart.SetVerticalScroll(20000);
    for (auto _ : state) window.Paint();
    Report(state, 5, window.Records());
}

// The guide chart with 2,000 events: 40 channels of 50, all shown; about half of them are in
// the window, each with its title.
void GuideRepaint2000Events(benchmark::State& state)
{
    CBouquetArray bouquets;
    auto* bouquet = new CBouquet(u"1", u"Bouquet");
    for (int c = 0; c < 40; ++c) {
        auto* channel = new CChannel(*TheGuide().bouquets.GetAt(0)->GetChannels()->GetAt(c));
        channel->GetEPGArray()->RemoveSince(channel->GetEPGArray()->GetAt(50)->GetTime());
        bouquet->AddChannel(channel);
    }
    bouquets.Add(bouquet);
    Window<Chart> window;
    Show(window, bouquets, true);
    for (auto _ : state) window.Paint();
    Report(state, 5, window.Records());
}

}  // namespace

BENCHMARK(OneBouquetRebuildPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(AllExpandedRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(AllExpandedPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(AllExpandedScrollStep)->Unit(benchmark::kMillisecond);
BENCHMARK(ChannelUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(KitRepaint2000Events)->Unit(benchmark::kMillisecond);
BENCHMARK(GuideRepaint2000Events)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
