// The record plan's rules without a window: the overlap test with its one-minute tolerance, the
// merge window held back by a busy entry, the placement of entries between the record list and
// the periodic list, and the run-time state a reload carries over.
#include <gtest/gtest.h>

#include <functional>

#include "PlanTestSupport.h"
#include "RecordPlanModel.h"

using namespace plantest;

namespace {
const double kDay = At(2026, 12, 14, 0, 0);  // a Monday
}  // namespace

TEST(PlanModel, OverlapTestCountsTheToleranceAndDropsExactRepeats)
{
    const double tolerance = CRecordInfo::spanRecordingIsPending.m_span;
    const double firstStart = kDay + 20 * 60 * kMinute;  // 20:00, 30 minutes
    const struct {
        const char* what;
        double start;
        LPCTSTR channel;
        LPCTSTR epg;
        int minutes;
        bool overlaps;
        int left;  // entries in the trial afterwards
    } cases[] = {
        {"gap 0 s", firstStart + 30 * kMinute, u"c2", u"e2", 30, true, 2},
        {"gap 59 s", firstStart + 30 * kMinute + 59 * kSecond, u"c2", u"e2", 30, true, 2},
        {"gap 61 s", firstStart + 30 * kMinute + 61 * kSecond, u"c2", u"e2", 30, false, 2},
        {"exact repeat", firstStart, u"c1", u"e1", 30, false, 1},
        {"same slot, other EPG ID", firstStart, u"c1", u"e9", 30, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordInfoArray trial;
        Add(trial, Entry(u"c1", u"e1", firstStart, 30));
        Add(trial, Entry(c.channel, c.epg, c.start, c.minutes));
        trial.Sort();
        CRecordInfo first, second;
        EXPECT_EQ(trial.FindIntersection(first, second, tolerance) != FALSE, c.overlaps);
        EXPECT_EQ(trial.GetSize(), c.left);
        if (c.overlaps) EXPECT_EQ(first.GetEPGID(), CString(u"e1"));
    }
}

TEST(PlanModel, MergeWindowIsHeldBackByAPendingOrRecordingEntry)
{
    const double now = kDay + 20 * 60 * kMinute + 10 * kMinute;  // 20:10
    CRecordInfoArray periodic;
    CRecordInfo weekly = Entry(u"c1", u"w1", kDay - 7 + 20 * 60 * kMinute, 60);  // Mondays 20:00
    weekly.SetPeriod(CRecordInfo::periodWeekly);
    weekly.SetKorrekturStart(-2);
    Add(periodic, weekly);

    CRecordInfoArray list;
    EXPECT_EQ(RecordPlan::MergeStartTime(list, now), now);
    EXPECT_EQ(RecordPlan::MergeStartTime(list, 0), 0);
    // Without a start nothing changes: the dated copies stay as they are.
    Add(list, Entry(u"c9", u"old", kDay - 3, 10));
    list.GetAt(0)->SetPeriod(CRecordInfo::periodDayly);
    EXPECT_EQ(RecordPlan::Merge(list, periodic, nullptr, 14, 0, 0), 0);
    EXPECT_EQ(list.GetSize(), 1);

    // Merged from 20:10 the copy of today 20:00 is gone: it started before the window.
    EXPECT_EQ(RecordPlan::Merge(list, periodic, nullptr, 14, 0, now), 1);
    ASSERT_EQ(list.GetSize(), 2);
    EXPECT_DOUBLE_EQ(list.GetAt(0)->GetStartTime(), kDay + 7 + 20 * 60 * kMinute);

    // Today's copy being recorded holds the window at its corrected start less a minute.
    CRecordInfoArray recording;
    CRecordInfo today(weekly);
    today.SetStartTime(kDay + 20 * 60 * kMinute);
    today.SetIsRecording(TRUE);
    Add(recording, today);
    EXPECT_DOUBLE_EQ(RecordPlan::MergeStartTime(recording, now), today.GetStartTime() - 3 * kMinute);
    // The merge keeps today's copy (its flags are the merge's to rebuild) and ends 14 days after
    // the start it was given.
    RecordPlan::Merge(recording, periodic, nullptr, 14, 0, now);
    ASSERT_EQ(recording.GetSize(), 3);
    EXPECT_DOUBLE_EQ(recording.GetAt(0)->GetStartTime(), today.GetStartTime());
    EXPECT_DOUBLE_EQ(recording.GetAt(2)->GetStartTime(), today.GetStartTime() + 14);

    // A pending entry (channel changed) holds it at its own corrected start less a minute.
    CRecordInfoArray pendingList;
    CRecordInfo pending = Entry(u"c2", u"p", kDay + 21 * 60 * kMinute, 30);
    pending.SetChannelChanged(TRUE);
    Add(pendingList, pending);
    EXPECT_DOUBLE_EQ(RecordPlan::MergeStartTime(pendingList, now), pending.GetStartTime() - kMinute);
}

TEST(PlanModel, EntriesMoveBetweenTheListsWhenTheirPeriodChanges)
{
    const double start = kDay + 20 * 60 * kMinute;
    const double now = kDay + 8 * 60 * kMinute;
    CRecordInfoArray list, periodic;
    const CRecordInfo once = Entry(u"c1", u"e1", start, 45);
    Add(list, once);

    // once -> weekly: the entry leaves the record list; its copies come from the template.
    CRecordInfo weekly(once);
    weekly.SetPeriod(CRecordInfo::periodWeekly);
    BOOL added = FALSE;
    RecordPlan::Place(list, periodic, weekly, FALSE, added);
    EXPECT_TRUE(added);
    EXPECT_EQ(periodic.GetSize(), 1);
    RecordPlan::Merge(list, periodic, nullptr, 14, 0, now);
    ASSERT_EQ(list.GetSize(), 2);  // today and next week
    EXPECT_TRUE(list.GetAt(0)->IsPeriodical());
    EXPECT_DOUBLE_EQ(list.GetAt(1)->GetStartTime(), start + 7);

    // An edit of a dated copy goes to its template.
    CRecordInfo copy(*list.GetAt(1));
    copy.SetKorrekturEnd(10);
    list.RemoveAllPeriodicals();
    RecordPlan::Place(list, periodic, copy, TRUE, added);
    EXPECT_FALSE(added);
    EXPECT_EQ(periodic.GetAt(0)->GetKorrekturEnd(), 10);

    // weekly -> once: the template goes, one dated entry stays.
    CRecordInfo backToOnce(copy);
    backToOnce.ResetPeriodical();
    RecordPlan::Place(list, periodic, backToOnce, TRUE, added);
    RecordPlan::Merge(list, periodic, nullptr, 14, 0, now);
    EXPECT_EQ(periodic.GetSize(), 0);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_FALSE(list.GetAt(0)->IsPeriodical());
    EXPECT_EQ(list.GetAt(0)->GetID(), once.GetID());
}

TEST(PlanModel, StoredVersionIsFoundByIDBeforeChannelAndStartMinute)
{
    CRecordInfoArray list;
    const CRecordInfo a = Entry(u"c1", u"e1", kDay + 20 * 60 * kMinute, 30);
    Add(list, a);
    CRecordInfo moved(a);
    moved.SetStartTime(a.GetStartTime() + 5 * kMinute);  // another minute: only the ID still matches
    EXPECT_EQ(RecordPlan::FindStored(list, moved), list.GetAt(0));
    const CRecordInfo stranger = Entry(u"c1", u"e1", a.GetStartTime(), 30);  // new ID, same slot
    EXPECT_EQ(RecordPlan::FindStored(list, stranger), list.GetAt(0));
    const CRecordInfo gone = Entry(u"c2", u"e2", a.GetStartTime() + 1, 30);
    EXPECT_EQ(RecordPlan::FindStored(list, gone), nullptr);
}

TEST(PlanModel, EditedEntryLendsItsDaysToTheTemplateItEquals)
{
    CRecordInfoArray list, periodic;
    CRecordInfo daily = Entry(u"c1", u"d1", kDay + 6 * 60 * kMinute, 15);  // Monday 06:00
    daily.SetPeriod(CRecordInfo::periodDayly);
    Add(periodic, daily);
    CRecordInfo edited(daily);
    edited.SetDaysOfWeek(CRecordInfo::dayMonday);
    RecordPlan::Merge(list, periodic, &edited, 7, 0, kDay);
    EXPECT_EQ(list.GetSize(), 1);  // the week from Monday 00:00 holds one Monday
    RecordPlan::Merge(list, periodic, nullptr, 7, 0, kDay);
    EXPECT_EQ(list.GetSize(), 7);
}

TEST(PlanModel, ReloadKeepsTheSchedulersStateAndARunningEntryButCancelsAPendingOneRemovedElsewhere)
{
    const double start = kDay + 20 * 60 * kMinute;
    CRecordInfoArray before;
    CRecordInfo recording = Entry(u"c1", u"e1", start, 60);
    recording.SetIsRecording(TRUE);
    recording.SetWakedUp(TRUE);
    CRecordInfo pending = Entry(u"c2", u"e2", start + 90 * kMinute, 30);
    pending.SetChannelChangeSignaled(TRUE);
    CRecordInfo finished = Entry(u"c3", u"e3", start - 60 * kMinute, 30);
    finished.SetIsRecording(TRUE);
    finished.SetRecordingFinished(TRUE);
    CRecordInfo zapped = Entry(u"c4", u"e4", start + 200 * kMinute, 30);
    zapped.SetChannelChanged(TRUE);
    Add(before, recording);
    Add(before, pending);
    Add(before, finished);
    Add(before, zapped);

    // The store holds the running entry (read back without its flags) and the zapped one; another
    // view removed the pending one; the finished one went with the recording manager's clean-up.
    CRecordInfoArray reloaded, cancelled;
    CRecordInfo fresh(recording);
    fresh.ResetRecodingInformations();
    Add(reloaded, fresh);
    CRecordInfo freshZapped(zapped);
    freshZapped.ResetRecodingInformations();
    Add(reloaded, freshZapped);
    RecordPlan::CarryRunTimeState(reloaded, before, RecordPlan::MissingBusy::PutBackRunning, &cancelled);
    ASSERT_EQ(reloaded.GetSize(), 2);
    EXPECT_TRUE(reloaded.GetAt(0)->GetIsRecording());
    EXPECT_TRUE(reloaded.GetAt(0)->IsWakedUp());
    EXPECT_EQ(reloaded.GetAt(1)->GetID(), zapped.GetID());
    EXPECT_TRUE(reloaded.GetAt(1)->GetChannelChanged());
    ASSERT_EQ(cancelled.GetSize(), 1);
    EXPECT_EQ(cancelled.GetAt(0)->GetID(), pending.GetID());

    // A running entry the store lost is put back: only its end or the user here stops it.
    CRecordInfoArray lost, lostCancelled;
    RecordPlan::CarryRunTimeState(lost, before, RecordPlan::MissingBusy::PutBackRunning, &lostCancelled);
    ASSERT_EQ(lost.GetSize(), 1);
    EXPECT_EQ(lost.GetAt(0)->GetID(), recording.GetID());
    EXPECT_TRUE(lost.GetAt(0)->GetIsRecording());
    EXPECT_EQ(lostCancelled.GetSize(), 2);

    // A rebuild of the plan from itself (its own save) loses no busy entry.
    CRecordInfoArray rebuilt;
    RecordPlan::CarryRunTimeState(rebuilt, before);
    ASSERT_EQ(rebuilt.GetSize(), 3);
    EXPECT_EQ(rebuilt.GetAt(0)->GetID(), recording.GetID());
    EXPECT_EQ(rebuilt.GetAt(1)->GetID(), pending.GetID());
    EXPECT_EQ(rebuilt.GetAt(2)->GetID(), zapped.GetID());

    // A view's copy keeps only what the store holds.
    CRecordInfoArray view;
    RecordPlan::CarryRunTimeState(view, before, RecordPlan::MissingBusy::Drop);
    EXPECT_EQ(view.GetSize(), 0);
}

// Repeats across both clock changes of 2026 (29 March, 25 October) stay at their wall-clock time:
// plan times are local dates, and the merge steps whole days.
TEST(PlanModel, RepeatsKeepTheirWallClockTimeAcrossTheClockChanges)
{
    struct Case {
        int month, day;   // the change night
        int period;       // daily or weekly
        int hour, minute; // the planned time
    };
    const Case cases[] = {{3, 29, CRecordInfo::periodDayly, 2, 30}, {3, 29, CRecordInfo::periodWeekly, 20, 15},
                          {10, 25, CRecordInfo::periodDayly, 2, 30}, {10, 25, CRecordInfo::periodWeekly, 20, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.month << "/" << c.day << " period " << c.period);
        const double change = At(2026, c.month, c.day, 0, 0);
        CRecordInfo repeat = Entry(u"c1", u"r1", change - 14 + (c.hour * 60 + c.minute) * kMinute, 60);
        repeat.SetPeriod(static_cast<CRecordInfo::_period>(c.period));
        CRecordInfoArray periodic, list;
        Add(periodic, repeat);
        ASSERT_EQ(RecordPlan::Merge(list, periodic, nullptr, 14, 0, change - 7), 1);
        ASSERT_EQ(list.GetSize(), c.period == CRecordInfo::periodDayly ? 14 : 2);
        bool acrossTheChange = false;
        for (int i = 0; i < list.GetSize(); ++i) {
            COleDateTime start(list.GetAt(i)->GetStartTime());
            EXPECT_EQ(start.GetHour(), c.hour) << i;
            EXPECT_EQ(start.GetMinute(), c.minute) << i;
            EXPECT_EQ(start.GetSecond(), 0) << i;
            acrossTheChange |= list.GetAt(i)->GetStartTime() > change;
        }
        EXPECT_TRUE(acrossTheChange);
    }
}

namespace {
// One view's copy of the plan over a shared store, saving and reloading as the panels do.
struct PlanView {
    CRecordInfoArray list, periodic;
    RecordPlan::UnsavedChanges changes;
    void Load(CRecordInfoArray& storeList, CRecordInfoArray& storePeriodic)
    {
        list = storeList;
        periodic = storePeriodic;
        changes.SetBase(list, periodic);
    }
    void Save(CRecordInfoArray& storeList, CRecordInfoArray& storePeriodic)
    {
        storeList = list;
        storePeriodic = periodic;
        changes.Saved(list, periodic);
    }
    BOOL Reload(CRecordInfoArray& storeList, CRecordInfoArray& storePeriodic)
    {
        CRecordInfoArray mine(list), minePeriodic(periodic);
        list = storeList;
        periodic = storePeriodic;
        return changes.Rebase(list, periodic, mine, minePeriodic);
    }
    CRecordInfo* Find(const CString& id)
    {
        for (CRecordInfoArray* l : {&list, &periodic})
            for (int i = 0; i < l->GetSize(); ++i)
                if (l->GetAt(i) && l->GetAt(i)->GetID() == id) return l->GetAt(i);
        return nullptr;
    }
    void Retitle(const CString& id, LPCTSTR title)
    {
        Find(id)->SetTitle(title);
        changes.Note(list, periodic);
    }
    void Remove(const CString& id)
    {
        list.Remove(id);
        changes.Note(list, periodic);
    }
};
}  // namespace

// View A holds unsaved changes while view B saves; A's reload keeps what A changed and takes what
// B stored: by entry ID, the later edit wins and a removal in either view holds.
TEST(PlanModel, AReloadKeepsTheViewsUnsavedChangesBesideAnotherViewsSave)
{
    const double start = kDay + 20 * 60 * kMinute;
    const CRecordInfo one = Entry(u"c1", u"e1", start, 30, u"One");
    const CRecordInfo two = Entry(u"c2", u"e2", start + 1, 30, u"Two");
    CRecordInfo weekly = Entry(u"c3", u"w1", start - 7, 60, u"Weekly");
    weekly.SetPeriod(CRecordInfo::periodWeekly);
    const CRecordInfo added = Entry(u"c4", u"n1", start + 2, 30, u"Added");
    const CString e1 = one.GetID(), e2 = two.GetID(), w1 = weekly.GetID(), n1 = added.GetID();

    using Step = std::function<void(PlanView& a, PlanView& b)>;
    const struct {
        const char* what;
        Step edits;  // A's and B's edits, in the order made; B then saves and A reloads
        LPCTSTR one;      // e1's title in A afterwards, nullptr when gone
        bool hasAdded;    // A still holds the entry A added
        LPCTSTR two;      // e2's title
        LPCTSTR weekly;   // the template's title
        bool keptUnsaved; // A still holds unsaved changes
    } cases[] = {
        {"A adds, B removes another", [&](PlanView& a, PlanView& b) {
             Add(a.list, added);
             a.changes.Note(a.list, a.periodic);
             b.Remove(e1);
         }, nullptr, true, u"Two", u"Weekly", true},
        {"B's later edit of one entry wins", [&](PlanView& a, PlanView& b) {
             a.Retitle(e1, u"A");
             b.Retitle(e1, u"B");
         }, u"B", false, u"Two", u"Weekly", false},
        {"A's later edit of one entry wins", [&](PlanView& a, PlanView& b) {
             b.Retitle(e1, u"B");
             a.Retitle(e1, u"A");
         }, u"A", false, u"Two", u"Weekly", true},
        {"A's removal holds against B's edit", [&](PlanView& a, PlanView& b) {
             a.Remove(e1);
             b.Retitle(e1, u"B");
         }, nullptr, false, u"Two", u"Weekly", true},
        {"B's removal holds against A's edit", [&](PlanView& a, PlanView& b) {
             a.Retitle(e1, u"A");
             b.Remove(e1);
         }, nullptr, false, u"Two", u"Weekly", false},
        {"A's template edit beside B's one-off edit", [&](PlanView& a, PlanView& b) {
             a.Retitle(w1, u"A weekly");
             b.Retitle(e2, u"B two");
         }, u"One", false, u"B two", u"A weekly", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordInfoArray storeList, storePeriodic;
        Add(storeList, one);
        Add(storeList, two);
        Add(storePeriodic, weekly);
        PlanView a, b;
        a.Load(storeList, storePeriodic);
        b.Load(storeList, storePeriodic);
        c.edits(a, b);
        b.Save(storeList, storePeriodic);
        EXPECT_EQ(a.Reload(storeList, storePeriodic) != FALSE, c.keptUnsaved);
        const CRecordInfo* got = a.Find(e1);
        EXPECT_EQ(got ? got->GetTitel() : CString(u"(gone)"), c.one ? CString(c.one) : CString(u"(gone)"));
        EXPECT_EQ(a.Find(n1) != nullptr, c.hasAdded);
        ASSERT_NE(a.Find(e2), nullptr);
        EXPECT_EQ(a.Find(e2)->GetTitel(), CString(c.two));
        ASSERT_EQ(a.periodic.GetSize(), 1);
        EXPECT_EQ(a.periodic.GetAt(0)->GetTitel(), CString(c.weekly));
        // What A stores next is what both made.
        a.Save(storeList, storePeriodic);
        b.Reload(storeList, storePeriodic);
        EXPECT_EQ(b.Find(n1) != nullptr, c.hasAdded);
        EXPECT_EQ(b.Find(e1) != nullptr, c.one != nullptr);
    }
}
