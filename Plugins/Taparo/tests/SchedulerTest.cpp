// The record-manager step's decisions: the time marks walked second by second, the one-step-per-
// second gate, and the start request built from the receiver's PIDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RecordSchedule.h"

using namespace RecordSchedule;

namespace {

constexpr double kStart = 46000.5;  // a receiver date at noon

CRecordInfo Planned(int korrStart, int korrEnd, int minutes = 30)
{
    CRecordInfo e;
    e.SetStartTime(kStart);
    e.SetDuration(minutes / 1440.0);
    e.SetKorrekturStart(korrStart);
    e.SetKorrekturEnd(korrEnd);
    e.SetRecordFormat(REC_OUTSTREAM_TS);
    e.SetTitle(_T("News"));
    e.SetChannelName(_T("Das Erste HD"));
    e.SetChannelID(_T("1:0:19:283D:3FB:1:C00000:0:0:0:"));
    e.SetBouquetID(_T("bouquet-1"));
    return e;
}

// What a successful stage leaves on the entry (the panel's stage bodies set the same flags).
void ApplySuccess(CRecordInfo& e, Stage s)
{
    switch (s) {
    case Stage::Notice: e.SetChannelChangeSignaled(1); break;
    case Stage::WakeUp: e.SetWakedUp(1); break;
    case Stage::Zap: e.SetChannelChanged(1); break;
    case Stage::Start: e.SetIsRecording(1); break;
    case Stage::Stop:
    case Stage::OverdueStop: e.SetRecordingFinished(1); break;
    case Stage::MissedStart: e.SetSignaledFailed(1); break;
    default: break;
    }
}

struct Seen {
    Stage stage;
    int at;  // seconds relative to the corrected start S
};

// Steps once per receiver second from S+fromS to E+toAfterE and records each stage with its
// second; the seconds after gapFrom up to gapTo never come (receiver away, a skipped hour), nor
// do the `skipped` ones (a late hand-over of the receiver time).
std::vector<Seen> Walk(CRecordInfo e, int fromS, int toAfterE, bool failWakeUp = false, int gapFrom = 0, int gapTo = 0,
                       const std::vector<int>& skipped = {})
{
    const Marks m = ComputeMarks(e);
    const int endFromS = static_cast<int>(std::lround((m.end - m.missedStart) / kSecond));
    std::vector<Seen> seen;
    double last = 0;
    for (int t = fromS; t <= endFromS + toAfterE && !e.IsRecordingFinished(); ++t) {
        if (t > gapFrom && t < gapTo) continue;
        if (std::find(skipped.begin(), skipped.end(), t) != skipped.end()) continue;
        const double now = m.missedStart + t * kSecond;
        const Stage s = DueStage(e, m, now, false, last);
        last = now;
        if (s == Stage::None || s == Stage::Progress) continue;
        seen.push_back({s, t});
        if (failWakeUp && s == Stage::WakeUp) e.SetSignaledFailed(1);
        else ApplySuccess(e, s);
    }
    return seen;
}

}  // namespace

TEST(SchedulerMarks, StagesInOrderWithCorrections)
{
    // Start correction -5, end correction +10 minutes around a 30-minute recording.
    const CRecordInfo e = Planned(-5, 10);
    const Marks m = ComputeMarks(e);
    EXPECT_NEAR(m.missedStart, kStart - 5 * 60 * kSecond, 1e-9);
    EXPECT_NEAR(m.end, kStart + 40 * 60 * kSecond, 1e-9);
    const std::vector<Seen> seen = Walk(e, -70, 2);
    const std::vector<std::pair<Stage, int>> want = {
        {Stage::Notice, -53},     {Stage::WakeUp, -44}, {Stage::Zap, -43},          {Stage::PidRefresh1, -19},
        {Stage::PidRefresh2, -9}, {Stage::Start, -4},   {Stage::Stop, 45 * 60 + 1},
    };
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].stage, want[i].first) << i;
        EXPECT_EQ(seen[i].at, want[i].second) << i;
    }

    tagPIDINFO info{};
    FillPIDInfoFromRecord(&info, &e);
    EXPECT_EQ(static_cast<int>(std::lround(info.dtsDuration * 1440.0)), 45);  // 30 + 15 minutes
    EXPECT_DOUBLE_EQ(info.dtStart, kStart);
}

TEST(SchedulerMarks, FailuresEndWithOneOverdueStop)
{
    // A failed wake-up: nothing runs until E, then one overdue stop.
    std::vector<Seen> seen = Walk(Planned(0, 0), -70, 5, true);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].stage, Stage::WakeUp);
    EXPECT_EQ(seen[2].stage, Stage::OverdueStop);
    EXPECT_EQ(seen[2].at, 30 * 60 + 1);

    // Zapped, but no step came from the start mark until the end: failed at E, stopped once after.
    CRecordInfo e = Planned(0, 0);
    e.SetChannelChangeSignaled(1);
    e.SetWakedUp(1);
    e.SetChannelChanged(1);
    seen = Walk(e, -5, 5, false, -5, 30 * 60);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].stage, Stage::MissedStart);
    EXPECT_EQ(seen[0].at, 30 * 60);
    EXPECT_FALSE(EndsStep(seen[0].stage));
    EXPECT_EQ(seen[1].stage, Stage::OverdueStop);
}

// Steps that resume late: what is left of the slot is recorded, starting at the first step the
// stages reach; a slot that passed unseen is one overdue stop with no notice, wake-up or zap.
TEST(SchedulerMarks, LateStepsStartWhatIsLeftOrStopOnceAfterTheSlot)
{
    struct Case {
        const char* what;
        int hour, minute, minutes;  // the planned start (corrections 0) and length
        int gapFrom, gapTo;         // no step after gapFrom until gapTo (seconds from S)
        bool zapped;                // zapped before the gap
        std::vector<std::pair<Stage, int>> want;
    };
    const int slot = 60 * 60;
    const std::vector<Case> cases = {
        {"receiver back 20 min into the slot",
         20,
         0,
         60,
         -3600,
         1200,
         false,
         {{Stage::Notice, 1200},
          {Stage::WakeUp, 1201},
          {Stage::Zap, 1202},
          {Stage::Start, 1203},
          {Stage::Stop, slot + 1}}},
        // 02:30 on the spring change night: the receiver clock goes from 01:59:59 to 03:00:00.
        {"hour skipped by the clock change",
         2,
         30,
         60,
         -1801,
         1800,
         false,
         {{Stage::Notice, 1800},
          {Stage::WakeUp, 1801},
          {Stage::Zap, 1802},
          {Stage::Start, 1803},
          {Stage::Stop, slot + 1}}},
        {"zapped, the start seconds missed", 20, 0, 60, -25, 30, true, {{Stage::Start, 30}, {Stage::Stop, slot + 1}}},
        {"receiver back after the slot", 20, 0, 60, -3600, slot + 2, false, {{Stage::OverdueStop, slot + 2}}},
    };
    for (const Case& c : cases) {
        CRecordInfo e = Planned(0, 0, c.minutes);
        e.SetStartTime(std::floor(kStart) + (c.hour * 60 + c.minute) / 1440.0);
        if (c.zapped) {
            e.SetChannelChangeSignaled(1);
            e.SetWakedUp(1);
            e.SetChannelChanged(1);
        }
        const std::vector<Seen> seen = Walk(e, c.gapFrom - 70, 3, false, c.gapFrom, c.gapTo);
        ASSERT_EQ(seen.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(seen[i].stage, c.want[i].first) << c.what << " #" << i;
            EXPECT_EQ(seen[i].at, c.want[i].second) << c.what << " #" << i;
        }
        const Marks m = ComputeMarks(e);
        const double startAt = m.missedStart + c.want.front().second * kSecond;
        EXPECT_EQ(IsLateStart(m, startAt), c.want.front().second > 0) << c.what;
    }
    // The one in time is not late.
    const Marks m = ComputeMarks(Planned(0, 0));
    EXPECT_FALSE(IsLateStart(m, m.start));
}

// The receiver time handed over late skips a second now and then: a PID refresh due in it comes
// with the next step; one that would come at the start mark or later is left to the start.
TEST(SchedulerMarks, ASkippedSecondDelaysAPidRefreshButNeverDropsIt)
{
    struct Case {
        const char* what;
        std::vector<int> skipped;  // seconds from S
        int refresh1, refresh2;    // their seconds; 0: none
    };
    const Case cases[] = {
        {"none skipped", {}, -19, -9},
        {"the first refresh's second", {-19}, -18, -9},
        {"the second refresh's second", {-9}, -19, -8},
        {"both, and three in a row", {-20, -19, -18, -9}, -17, -8},
        {"everything up to the start", {-9, -8, -7, -6, -5}, -19, 0},
    };
    for (const Case& c : cases) {
        CRecordInfo e = Planned(0, 0);
        e.SetChannelChangeSignaled(1);
        e.SetWakedUp(1);
        e.SetChannelChanged(1);
        const std::vector<Seen> seen = Walk(e, -30, 0, false, 0, 0, c.skipped);
        int refresh1 = 0, refresh2 = 0, refreshes = 0, start = 0;
        for (const Seen& s : seen) {
            if (s.stage == Stage::PidRefresh1) refresh1 = s.at;
            if (s.stage == Stage::PidRefresh2) refresh2 = s.at;
            if (s.stage == Stage::PidRefresh1 || s.stage == Stage::PidRefresh2) ++refreshes;
            if (s.stage == Stage::Start && !start) start = s.at;
        }
        EXPECT_EQ(refresh1, c.refresh1) << c.what;
        EXPECT_EQ(refresh2, c.refresh2) << c.what;
        EXPECT_EQ(refreshes, (c.refresh1 != 0) + (c.refresh2 != 0)) << c.what;
        EXPECT_EQ(start, -4) << c.what;
    }
}

TEST(SchedulerMarks, PendingModeChangeHoldsTheZapAndFarLimit)
{
    CRecordInfo e = Planned(0, 0);
    const Marks m = ComputeMarks(e);
    e.SetChannelChangeSignaled(1);
    e.SetWakedUp(1);
    EXPECT_EQ(DueStage(e, m, m.zap + 2 * kSecond, true), Stage::ModeChangePending);
    EXPECT_EQ(DueStage(e, m, m.zap + 2 * kSecond, false), Stage::Zap);
    CRecordInfo fresh = Planned(0, 0);
    EXPECT_TRUE(IsFar(fresh, m, m.missedStart - 361 * kSecond));
    EXPECT_FALSE(IsFar(fresh, m, m.missedStart - 359 * kSecond));
}

TEST(SchedulerMarks, ProgressPercent)
{
    const Marks m = ComputeMarks(Planned(0, 0, 10));
    EXPECT_EQ(ProgressPercent(m, m.missedStart + 150 * kSecond), 25);
    EXPECT_EQ(ProgressPercent(m, m.missedStart), 0);
    Marks empty = m;
    empty.end = empty.missedStart;
    EXPECT_EQ(ProgressPercent(empty, m.missedStart), -1);
}

TEST(SchedulerGate, OneSecondPolledManyTimesIsOneStep)
{
    SecondGate gate;
    int steps = 0;
    // Four polls a second over three seconds, each poll a little later within its second.
    for (int s = 0; s < 3; ++s)
        for (int q = 0; q < 4; ++q)
            if (gate.IsNewSecond(kStart + s * kSecond + q * 0.1 * kSecond)) ++steps;
    EXPECT_EQ(steps, 3);
}

namespace {

CPIDArray Pids(const std::vector<std::pair<const char16_t*, int>>& spec)
{
    CPIDArray a;
    int index = 0;
    for (const auto& [name, ac3] : spec) {
        CString pid;
        pid.Format(_T("%d"), 100 + index);
        a.Add(new CPID(pid, reinterpret_cast<LPCTSTR>(name), index, ac3));
        ++index;
    }
    return a;
}

CString Text(const WCHAR* p) { return CString(p); }

}  // namespace

TEST(SchedulerRequest, Enigma2AC3GivesThreeEntriesCountTwo)
{
    CRecordInfo e = Planned(0, 0);
    e.SetAudioRecord(0);
    const CPIDArray pids = Pids({{u"Video", 0}, {u"Deutsch", 0}, {u"Dolby Digital", 1}, {u"pmt", 0}});
    const BOOL pmt = IsPMTWanted(BoxTypeEnigma2, DisplayModeTV);
    ASSERT_TRUE(pmt);
    CPIDArray grab;
    ASSERT_TRUE(BuildGrabList(pids, e, pmt, FALSE, grab));
    tagPIDINFO info{};
    FillPIDInfoFromRecord(&info, &e);
    AddStartPIDs(&info, e, pids, grab, TRUE);
    EXPECT_EQ(info.wPIDCount, 2);
    EXPECT_EQ(Text(info.szPID[0]), CString(_T("100")));
    EXPECT_EQ(Text(info.szPID[1]), CString(_T("102")));
    EXPECT_EQ(info.nPIDIndex[0], 2);
    EXPECT_EQ(Text(info.szPID[2]), CString(_T("103")));
    EXPECT_EQ(Text(info.szPID[3]), CString());
    EXPECT_EQ(info.dwRecordFlags, 1u);
    EXPECT_EQ(Text(info.szTitle), CString(_T("News")));
    EXPECT_TRUE(info.bHttps);
    EXPECT_FALSE(IsPMTWanted(BoxTypeEnigma2, DisplayModeRadio));
    EXPECT_FALSE(IsPMTWanted(BoxTypeFortis, DisplayModeTV));
}

TEST(SchedulerRequest, AllWithTwoPidsAndPmtFails)
{
    CRecordInfo e = Planned(0, 0);
    e.SetAudioRecord(3);
    CPIDArray grab;
    EXPECT_FALSE(BuildGrabList(Pids({{u"Video", 0}, {u"Deutsch", 0}}), e, TRUE, FALSE, grab));
    EXPECT_TRUE(BuildGrabList(Pids({{u"Video", 0}, {u"Deutsch", 0}}), e, FALSE, FALSE, grab));
    e.SetAudioRecord(7);
    EXPECT_FALSE(BuildGrabList(Pids({{u"Video", 0}, {u"Deutsch", 0}}), e, FALSE, FALSE, grab));
}

TEST(SchedulerRequest, AudioOnlySinglePidRepeatsIt)
{
    CRecordInfo e = Planned(0, 0);
    e.SetRecordFormat(REC_OUTSTREAM_MP3);
    e.SetAudioRecord(1);
    const CPIDArray pids = Pids({{u"Deutsch", 0}});
    CPIDArray grab;
    grab.Add(new CPID(*pids.GetAt(0)));
    tagPIDINFO info{};
    AddStartPIDs(&info, e, pids, grab, FALSE);
    EXPECT_EQ(info.wPIDCount, 1);
    EXPECT_EQ(Text(info.szPID[0]), Text(info.szPID[1]));
    EXPECT_EQ(info.dwRecordFlags, 0u);
}

TEST(SchedulerRequest, TwelvePidsWriteNineAndCountEight)
{
    CRecordInfo e = Planned(0, 0);
    e.SetAudioRecord(3);
    e.SetBlockBuster(2);
    std::vector<std::pair<const char16_t*, int>> spec{{u"Video", 0}};
    for (int i = 0; i < 11; ++i) spec.push_back({u"Deutsch", 0});
    const CPIDArray pids = Pids(spec);
    CPIDArray grab;
    ASSERT_TRUE(BuildGrabList(pids, e, TRUE, FALSE, grab));
    tagPIDINFO info{};
    AddStartPIDs(&info, e, pids, grab, FALSE);
    EXPECT_EQ(info.wPIDCount, 8);
    EXPECT_EQ(Text(info.szPID[8]), CString(_T("108")));
    EXPECT_EQ(info.nPIDIndex[7], 8);
    EXPECT_EQ(info.dwRecordFlags, 1u | 8u);
}

TEST(SchedulerRequest, OutputFormatChoosesTheStart)
{
    const struct {
        int format;
        StartKind kind;
    } cases[] = {
        {REC_OUTSTREAM_LIVE, StartKind::LiveView},
        {REC_OUTSTREAM_TS, StartKind::Record},
        {REC_OUTSTREAM_MP3, StartKind::Record},
        {REC_OUTSTREAM_MPG | REC_OUTSTREAM_LIVE, StartKind::Record},
        {REC_OUTSTREAM_MPV_MPA, StartKind::Record},
        {REC_OUTSTREAM_SPLIT_ON_FORMAT_CHANGE, StartKind::Nothing},
        {REC_OUTSTREAM_LIVE_PASSTHROUGH, StartKind::Nothing},
        {0, StartKind::Nothing},
    };
    for (const auto& c : cases) EXPECT_EQ(StartKindOf(static_cast<tag_rec_outstream>(c.format)), c.kind) << c.format;
}
