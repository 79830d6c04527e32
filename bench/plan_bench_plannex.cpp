// Plannex's calendar rebuild: 300 dated recordings and 50 weekly templates over a 28-day merge
// window (200 dated copies), the panel on the test host in an offscreen window. One rebuild drops
// the dated copies, merges the templates again and makes the 500 appointments. Goal: < 50 ms.
// No outside program does this job; the figure stands beside its goal.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>

#include <memory>

#include "CoreTools.h"
#include "PlannexPanel.h"
#include "PluginTestHost.h"
#include "TestRegistry.h"
#include "UiThread.h"

namespace {

constexpr double kMinute = 1.0 / 1440.0;
const COleDateTime kNow(2026, 12, 14, 18, 0, 0);

// Lives for one benchmark run and needs an existing QApplication, so it is built inside the
// benchmark function. panel stays null if a setup step fails, and the caller must check it.
struct Calendar {
    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    CPlannexPanel* panel = nullptr;

    Calendar()
    {
        AfxUiInitialize();
        host.BaseParamTemplate().nMergeInterval = 28;
        host.SetReceiverTime(kNow.m_dt);
        parent.CreateEx(0, nullptr, u"Plannex", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1200, 700), nullptr, 0);
        if (host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()) != 0) return;
        host.GetControlWnd(0)->MoveWindow(0, 0, 1200, 700);
        panel = dynamic_cast<CPlannexPanel*>(host.GetPanelWnd(0));
        if (!panel) return;
        for (int i = 0; i < 300; ++i) {
            auto* r = new CRecordInfo;
            r->SetTitle(u"Recording & more");
            r->SetChannelName(u"Channel \"HD\"");
            r->SetChannelID(u"1:0:19:283D:3FB:1:C00000:0:0:0:");
            r->SetEPGID(CCoreTools::GetGUID());
            // Steps of 27/300 = 0.09 day (about 130 minutes) keep the 45-minute recordings apart;
            // the last starts 27.91 days after kNow, still inside the 28-day window.
            r->SetStartTime(kNow.m_dt + 1.0 + i * (27.0 / 300.0));
            r->SetDuration(45 * kMinute);
            panel->m_RecordingInfo.Add(r);
        }
        for (int i = 0; i < 50; ++i) {
            auto* r = new CRecordInfo;
            r->SetTitle(u"Weekly");
            r->SetChannelName(u"Channel");
            r->SetChannelID(u"1:0:1:1:1:1:C00000:0:0:0:");
            r->SetEPGID(CCoreTools::GetGUID());
            // First dates run from 14 to 7.14 days before kNow, 0.14 day apart, so each template
            // itself lies in the past and contributes to the window only through its weekly
            // copies, 28 / 7 = 4 each.
            const double first = kNow.m_dt - 14.0 + i * (7.0 / 50.0);
            r->SetStartTime(first);
            r->SetFirstDefinition(first);
            r->SetDuration(30 * kMinute);
            r->SetPeriod(CRecordInfo::periodWeekly);
            panel->m_RecordingInfoPeriodicals.Add(r);
        }
    }
    ~Calendar()
    {
        // Plugins go before the window they were created under. This also runs after an early
        // return in the constructor, since the object then still counts as constructed.
        host.ReleasePlugins();
        parent.DestroyWindow();
    }
};

void PlannexRebuild(benchmark::State& state)
{
    Calendar calendar;
    if (!calendar.panel) {
        state.SkipWithError("the Plannex panel could not be made");
        return;
    }
    // The setup above stays outside the timed loop.
    for (auto _ : state) benchmark::DoNotOptimize(calendar.panel->RebuildAppointments());
    state.counters["appointments"] = calendar.panel->GetPlanner()->GetAppointmentCount();
    state.counters["goal_ms"] = 50;
}

}  // namespace

BENCHMARK(PlannexRebuild)->Unit(benchmark::kMillisecond);

// Also runs the cases plan_bench.cpp registers when linked in.
int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform on construction; the 0 keeps a value
    // already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // QApplication has already taken Qt's own options out of argv; whatever the benchmark library
    // does not know either ends the run with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
