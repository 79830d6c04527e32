// The record plan's costs, one case per planning path, each with its goal printed beside it:
//   OverlapTrial  the recording manager's overlap test of a new entry: a deep copy of a plan of
//                 1,000 one-off entries, the 100 weekly templates merged into it for a 14-day
//                 window (200 dated copies), the candidate added, sorted and walked (no overlap,
//                 so the whole plan is walked). Goal: < 5 ms per trial.
//   PlainSweep    the same windows as bare (start, end) pairs sorted and swept with the standard
//                 library: what a hand-written check costs, as the anchor beside it.
//   Step          one record-manager step over a plan of 1,000 entries with nothing due: every
//                 entry copied under the plan's lock, its marks and due stage worked out, the
//                 stop signal asked before each. Goal: < 0.5 ms (it runs every receiver second).
// A further case shares MakePlan: give it the plan's size and add its function below.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "Channel.h"
#include "EPG.h"
#include "OleDateTime.h"
#include "RecordInfoArray.h"
#include "RecordPlanModel.h"
#include "RecordSchedule.h"

namespace {

constexpr double kMinute = 1.0 / 1440.0;
constexpr int kSlotMinutes = 16;  // every window gets a slot of its own: 10 minutes + the tolerance fit
constexpr int kSlotsPerDay = 1440 / kSlotMinutes;
constexpr int kWindowDays = 14;

struct Plan {
    CRecordInfoArray list;
    CRecordInfoArray periodic;
    CRecordInfo candidate;
    double start = 0;
};

CRecordInfo MakeEntry(int n, double start, int minutes)
{
    CString channelID, epgID;
    channelID.Format(u"1:0:19:%X:3FB:1:C00000:0:0:0:", 0x2800 + n % 40);
    epgID.Format(u"%d", 30000 + n);
    CChannel channel(u"1:0:", channelID, u"Channel", u"", COleDateTime(), 0, 0, 0);
    CEPG epg(epgID, start, minutes * kMinute, u"Title", u"");
    return CRecordInfo(u"1:0:", &channel, &epg, 0, REC_OUTSTREAM_MPG, DisplayModeTV, u"");
}

// `entries` one-offs and `weekly` weekly templates over a window of `days` days from 18:00 on a
// Monday, no two windows overlapping; the candidate takes a free slot.
std::unique_ptr<Plan> MakePlan(int entries, int weekly, int days)
{
    auto plan = std::make_unique<Plan>();
    plan->start = COleDateTime(2026, 12, 14, 18, 0, 0).m_dt;
    const int slots = days * kSlotsPerDay;
    std::vector<bool> taken(static_cast<size_t>(slots), false);
    auto slotTime = [&](int slot) { return plan->start + slot * kSlotMinutes * kMinute; };
    // Templates in the first week's even slots (from slot 1), with a copy in every later week.
    for (int t = 0; t < weekly; ++t) {
        const int slot = 1 + 2 * t;
        CRecordInfo e = MakeEntry(100000 + t, slotTime(slot), 10);
        e.SetPeriod(CRecordInfo::periodWeekly);
        plan->periodic.Add(new CRecordInfo(e));
        for (int week = 0; slot + week * 7 * kSlotsPerDay < slots; ++week)
            taken[static_cast<size_t>(slot + week * 7 * kSlotsPerDay)] = true;
    }
    int slot = 1, made = 0;
    for (; made < entries && slot < slots; ++slot) {
        if (taken[static_cast<size_t>(slot)]) continue;
        taken[static_cast<size_t>(slot)] = true;
        plan->list.Add(new CRecordInfo(MakeEntry(made++, slotTime(slot), 10)));
    }
    while (slot < slots && taken[static_cast<size_t>(slot)]) ++slot;
    plan->candidate = MakeEntry(999999, slotTime(slot), 10);
    plan->list.Sort();
    return plan;
}

void OverlapTrial(benchmark::State& state)
{
    auto plan = MakePlan(1000, 100, kWindowDays);
    const double tolerance = CRecordInfo::spanRecordingIsPending.m_span;
    for (auto _ : state) {
        CRecordInfo first, second;
        const BOOL overlap =
            RecordPlan::TrialOverlap(plan->list, plan->periodic, plan->candidate, RecordPlan::TrialOrder::AddThenMerge,
                                     kWindowDays, plan->start, tolerance, first, second);
        if (overlap) state.SkipWithError("the plan was built without overlaps");
        benchmark::DoNotOptimize(overlap);
    }
    state.counters["goal_ms"] = 5;
    state.counters["windows"] = plan->list.GetSize() + 2.0 * plan->periodic.GetSize() + 1;
}
BENCHMARK(OverlapTrial)->Unit(benchmark::kMillisecond);

void PlainSweep(benchmark::State& state)
{
    auto plan = MakePlan(1000, 100, kWindowDays);
    CRecordInfoArray merged(plan->list);
    RecordPlan::Merge(merged, plan->periodic, nullptr, kWindowDays, 0, plan->start);
    std::vector<std::pair<double, double>> windows;
    for (int i = 0; i < merged.GetSize(); ++i)
        windows.emplace_back(merged.GetAt(i)->GetStartTime(),
                             merged.GetAt(i)->GetStartTime() + merged.GetAt(i)->GetDuration());
    windows.emplace_back(plan->candidate.GetStartTime(),
                         plan->candidate.GetStartTime() + plan->candidate.GetDuration());
    const double tolerance = CRecordInfo::spanRecordingIsPending.m_span;
    for (auto _ : state) {
        std::vector<std::pair<double, double>> copy(windows);
        std::sort(copy.begin(), copy.end());
        bool overlap = false;
        for (size_t i = 1; i < copy.size() && !overlap; ++i) overlap = copy[i].first < copy[i - 1].second + tolerance;
        benchmark::DoNotOptimize(overlap);
    }
    state.counters["windows"] = static_cast<double>(windows.size());
}
BENCHMARK(PlainSweep)->Unit(benchmark::kMillisecond);

void Step(benchmark::State& state)
{
    auto plan = MakePlan(1000, 0, kWindowDays);
    // An hour before the first entry: nothing is due, so the whole plan is walked.
    const double now = plan->start - 60 * kMinute;
    std::atomic<bool> stopSignal{false};
    for (auto _ : state) {
        int due = 0;
        const bool ran = RecordSchedule::WalkPlan(
            plan->list, now, now - RecordSchedule::kSecond, false,
            [&](int, const CRecordInfo&, const RecordSchedule::Marks&, RecordSchedule::Stage stage) {
                if (stage != RecordSchedule::Stage::None) ++due;
                return true;
            },
            [&] { return stopSignal.load(std::memory_order_acquire); });
        if (!ran || due != 0) state.SkipWithError("nothing may be due");
        benchmark::DoNotOptimize(due);
    }
    state.counters["goal_ms"] = 0.5;
    state.counters["entries"] = plan->list.GetSize();
}
BENCHMARK(Step)->Unit(benchmark::kMillisecond);

}  // namespace

// main() is plan_bench_plannex.cpp's: the calendar case needs the Qt application.
