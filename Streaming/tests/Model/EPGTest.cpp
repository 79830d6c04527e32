// EPG events and the guide list: texts and identity, the archive form, clean-up, the event at a
// time, removal of what is over, other airings, copies, and the list shared between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveBytes.h"
#include "EPGArray.h"

using namespace ArchiveBytes;

namespace {

const double kMinute = 1.0 / 1440.0;
const double kSecond = 1.0 / 86400.0;

double Base() { return COleDateTime(2024, 5, 1, 20, 0, 0); }
double At(double minutes) { return Base() + minutes * kMinute; }

// Counts the events alive, so tests can see that each is deleted exactly once.
struct CountedEPG : public CEPG {
    static std::atomic<int> live;
    CountedEPG(LPCTSTR id, double start, double duration) : CEPG(id, start, duration, u"title", u"details") { ++live; }
    ~CountedEPG() override { --live; }
};
std::atomic<int> CountedEPG::live {0};

struct Event {
    const char16_t* id;
    double startMinutes;
    double durationMinutes;
};

void Fill(CEPGArray& list, std::initializer_list<Event> events)
{
    for (const Event& e : events) list.Add(new CEPG(e.id, At(e.startMinutes), e.durationMinutes * kMinute, u"t", u"d"));
}

std::u16string Ids(const CEPGArray& list)
{
    std::u16string s;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (i) s += u",";
        s += list.GetAt(i)->GetID();
    }
    return s;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

}  // namespace

TEST(EPG, TextsAreTrimmedAndTheIdIsTheIdentity)
{
    CEPG e(u"  42 ", At(0), 30 * kMinute, u"\tNews  ", nullptr);
    EXPECT_EQ(CString(e.GetID()), CString(u"42"));
    EXPECT_EQ(CString(e.GetTitle()), CString(u"News"));
    EXPECT_EQ(CString(e.GetDetails()), CString(u""));
    EXPECT_DOUBLE_EQ(e.GetTime(), At(0));
    EXPECT_DOUBLE_EQ(e.GetDuration(), 30 * kMinute);
    EXPECT_FALSE(e.IsMarked());

    e.SetTitle(nullptr);
    EXPECT_EQ(CString(e.GetTitle()), CString(u"News"));
    e.SetDetails(u" more ");
    EXPECT_EQ(CString(e.GetDetails()), CString(u"more"));

    CEPG other(u"42", At(60), kMinute, u"Other", u"x");
    EXPECT_TRUE(e == other);
    other.SetID(u"42 b");
    EXPECT_TRUE(e != other);
    other.SetID(u"42");
    CEPG lower(u"4a", 0, 0, nullptr, nullptr), upper(u"4A", 0, 0, nullptr, nullptr);
    EXPECT_TRUE(lower != upper);

    COleDateTimeInterval interval = e.GetTimeinterval();
    EXPECT_DOUBLE_EQ(interval.GetStart().m_dt, At(0));
    EXPECT_DOUBLE_EQ(interval.GetDuration().m_span, 30 * kMinute);
}

TEST(EPG, CopyTrimsAndMoveLeavesTheSourceDatesNull)
{
    // Untrimmed texts only come from an archive.
    Builder b;
    b.Int(0).Double(0.5).Int(0).Double(At(0)).Text(u" id ").Text(u" title ").Text(u" details ").Int(1);
    CEPG loaded;
    Load(loaded, b.b);

    CEPG copy(loaded);
    EXPECT_EQ(CString(copy.GetID()), CString(u"id"));
    EXPECT_EQ(CString(copy.GetTitle()), CString(u"title"));
    EXPECT_EQ(CString(copy.GetDetails()), CString(u"details"));
    EXPECT_TRUE(copy.IsMarked());
    EXPECT_DOUBLE_EQ(copy.GetDuration(), 0.5);

    CEPG moved(std::move(loaded));
    EXPECT_EQ(CString(moved.GetID()), CString(u" id "));  // moved as it stands
    EXPECT_TRUE(moved.IsMarked());
    EXPECT_DOUBLE_EQ(moved.GetTime(), At(0));
    EXPECT_EQ(CString(loaded.GetID()), CString(u" id "));  // the source keeps its texts
    // the source's dates are null now: they no longer equal a valid date of the same value
    EXPECT_EQ(loaded.GetTimeinterval().GetStart().GetStatus(), COleDateTime::null);
    EXPECT_EQ(loaded.GetTimeinterval().GetDuration().GetStatus(), COleDateTimeSpan::null);

    CEPG self(u"a", 1, 1, u"b", u"c");
    const CEPG& alias = self;
    self = alias;
    EXPECT_EQ(CString(self.GetID()), CString(u"a"));
    self.SetDuration(2.5);
    EXPECT_DOUBLE_EQ(self.GetDuration(), 2.5);
}

TEST(EPG, ArchiveFormIsFieldByField)
{
    CEPG e(u"ID1", At(0), 45 * kMinute, u"Title", u"Det");
    e.SetMarked(TRUE);
    Builder expected;
    expected.Int(0).Double(45 * kMinute);  // duration: status, days
    expected.Int(0).Double(At(0));         // start: status, date
    expected.Text(u"ID1").Text(u"Title").Text(u"Det");
    expected.Int(1);  // marked
    const Bytes stored = Store(e);
    EXPECT_EQ(Hex(stored), Hex(expected.b));

    CEPG back;
    Load(back, stored);
    EXPECT_EQ(CString(back.GetID()), CString(u"ID1"));
    EXPECT_EQ(CString(back.GetTitle()), CString(u"Title"));
    EXPECT_EQ(CString(back.GetDetails()), CString(u"Det"));
    EXPECT_DOUBLE_EQ(back.GetTime(), At(0));
    EXPECT_DOUBLE_EQ(back.GetDuration(), 45 * kMinute);
    EXPECT_TRUE(back.IsMarked());

    // Short data is an archive error, never a read past the end.
    Bytes cut(stored.begin(), stored.begin() + 30);
    CEPG broken;
    try {
        Load(broken, cut);
        ADD_FAILURE() << "no exception";
    } catch (CArchiveException* ex) {
        EXPECT_EQ(ex->m_cause, CArchiveException::endOfFile);
        ex->Delete();
    }
}

TEST(EPG, TravelsByDragAndDropAsSchemaOne)
{
    EXPECT_EQ(RUNTIME_CLASS(CEPG)->m_wSchema, 1u);
    EXPECT_TRUE(RUNTIME_CLASS(CEPG)->IsDerivedFrom(RUNTIME_CLASS(CDragDropObject)));
    EXPECT_EQ(CRuntimeClass::FromName("CEPG"), RUNTIME_CLASS(CEPG));
    EXPECT_EQ(RUNTIME_CLASS(CEPGArray)->m_pBaseClass, RUNTIME_CLASS(CObject));
    EXPECT_EQ(RUNTIME_CLASS(CEPGArray)->m_pfnCreateObject, nullptr);

    CEPG e(u"7", At(5), kMinute, u"Film", u"Plot");
    const std::vector<BYTE> data = CDragDropObject::SerializeDragAndDrop(&e);
    ASSERT_FALSE(data.empty());
    CObject* pObject = CDragDropObject::DeserializeDragAndDrop(data.data(), data.size(), TRUE);
    ASSERT_NE(pObject, nullptr);
    CEPG* pBack = DYNAMIC_DOWNCAST(CEPG, pObject);
    ASSERT_NE(pBack, nullptr);
    EXPECT_EQ(CString(pBack->GetTitle()), CString(u"Film"));
    EXPECT_EQ(CString(pBack->GetDetails()), CString(u"Plot"));
    EXPECT_DOUBLE_EQ(pBack->GetTime(), At(5));
    delete pObject;
}

TEST(EPGArray, CleanUpKeepsTheGapFreeHead)
{
    struct Case {
        const char* what;
        std::vector<Event> events;
        int days;
        const char16_t* kept;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 1, u""},
        {"single", {{u"a", 0, 30}}, 1, u"a"},
        {"touching", {{u"a", 0, 30}, {u"b", 30, 30}}, 1, u"a,b"},
        {"gap of a minute", {{u"a", 0, 30}, {u"b", 31, 29}, {u"c", 60, 30}}, 1, u"a"},
        {"unsorted", {{u"b", 30, 30}, {u"a", 0, 30}}, 1, u"a,b"},
        {"overlapping", {{u"a", 0, 60}, {u"b", 30, 60}, {u"c", 90, 30}}, 1, u"a,b,c"},
        {"day limit", {{u"a", 0, 720}, {u"b", 720, 720}, {u"c", 1440, 720}, {u"d", 2160, 720}}, 1, u"a,b,c"},
        {"zero days", {{u"a", 0, 30}, {u"b", 30, 30}, {u"c", 60, 30}}, 0, u"a"},
        {"negative days", {{u"a", 0, 30}, {u"b", 30, 30}, {u"c", 60, 30}}, -1, u"a"},
        // a negative limit cuts at the second entry, and that takes every event of its second
        {"negative days, same start", {{u"a", 0, 30}, {u"b", 0, 30}, {u"c", 30, 30}}, -1, u""},
    };
    for (const Case& c : cases) {
        CEPGArray list;
        for (const Event& e : c.events) Fill(list, {e});
        list.CleanUp(c.days);
        EXPECT_EQ(Narrow(Ids(list)), Narrow(c.kept)) << c.what;
    }

    // Zero days keeps every event of the first second, whatever their order after sorting.
    CEPGArray same;
    Fill(same, {{u"c", 30, 30}, {u"a", 0, 30}, {u"b", 0, 10}});
    same.CleanUp(0);
    ASSERT_EQ(same.GetSize(), 2);
    EXPECT_NE(Ids(same).find(u'a'), std::u16string::npos);
    EXPECT_NE(Ids(same).find(u'b'), std::u16string::npos);

    // Judged to the second: a start 0.4 s after the end touches, one 2 s after is a gap.
    CEPGArray fine;
    fine.Add(new CEPG(u"a", At(0), 30 * kMinute, nullptr, nullptr));
    fine.Add(new CEPG(u"b", At(30) + 0.4 * kSecond, 30 * kMinute, nullptr, nullptr));
    fine.Add(new CEPG(u"c", At(60) + 2 * kSecond, 30 * kMinute, nullptr, nullptr));
    fine.CleanUp(1);
    EXPECT_EQ(Narrow(Ids(fine)), "a,b");
}

TEST(EPGArray, CurrentEventOnASortedList)
{
    CEPGArray list;
    Fill(list, {{u"a", 0, 30}, {u"b", 40, 20}, {u"c", 60, 30}});
    struct Case {
        double minutes;
        const char16_t* id;  // NULL: none
    };
    for (Case c : {Case{-10, u"a"}, Case{10, u"a"}, Case{30, u"a"}, Case{35, u"b"}, Case{60, u"b"}, Case{61, u"c"},
                   Case{90, u"c"}, Case{91, nullptr}}) {
        CEPG* p = list.GetCurrentEPG(At(c.minutes));
        if (!c.id) {
            EXPECT_EQ(p, nullptr) << c.minutes;
        } else {
            ASSERT_NE(p, nullptr) << c.minutes;
            EXPECT_EQ(CString(p->GetID()), CString(c.id)) << c.minutes;
        }
    }
    CEPGArray empty;
    EXPECT_EQ(empty.GetCurrentEPG(At(0)), nullptr);
}

TEST(EPGArray, RemoveAllElapsedDropsWhatIsOverAndMarksWhatRuns)
{
    auto make = [](CEPGArray& list) {
        Fill(list, {{u"a", 0, 30}, {u"b", 30, 30}, {u"c", 60, 30}});
        for (int i = 0; i < list.GetSize(); ++i) list[i]->SetMarked(TRUE);
    };
    auto marks = [](const CEPGArray& list) {
        std::string s;
        for (int i = 0; i < list.GetSize(); ++i) s += list.GetAt(i)->IsMarked() ? '1' : '0';
        return s;
    };
    {
        // Now exactly at the end of "a": it stays and, having started before, runs.
        CEPGArray list;
        make(list);
        EXPECT_FALSE(list.RemoveAllElapsed(At(30), TRUE, 1));
        EXPECT_EQ(Narrow(Ids(list)), "a,b,c");
        EXPECT_EQ(marks(list), "100");
    }
    {
        CEPGArray list;
        make(list);
        EXPECT_TRUE(list.RemoveAllElapsed(At(45), TRUE, 1));
        EXPECT_EQ(Narrow(Ids(list)), "b,c");
        EXPECT_EQ(marks(list), "10");
    }
    {
        // Any other mark value unmarks everything left.
        CEPGArray list;
        make(list);
        EXPECT_TRUE(list.RemoveAllElapsed(At(45), TRUE, 2));
        EXPECT_EQ(Narrow(Ids(list)), "b,c");
        EXPECT_EQ(marks(list), "00");
    }
    {
        // By start: whatever has begun goes.
        CEPGArray list;
        make(list);
        EXPECT_TRUE(list.RemoveAllElapsed(At(45), FALSE, 1));
        EXPECT_EQ(Narrow(Ids(list)), "c");
        EXPECT_EQ(marks(list), "0");
    }
    {
        // Each removed event is deleted exactly once.
        const int before = CountedEPG::live;
        CEPGArray list;
        for (int i = 0; i < 5; ++i) list.Add(new CountedEPG(u"x", At(i * 10), 10 * kMinute));
        EXPECT_TRUE(list.RemoveAllElapsed(At(25), TRUE, 1));
        EXPECT_EQ(list.GetSize(), 3);
        EXPECT_EQ(CountedEPG::live - before, 3);
        list.RemoveAll();
        EXPECT_EQ(CountedEPG::live, before);
    }
}

TEST(EPGArray, RemoversCompareToTheSecond)
{
    CEPGArray list;
    Fill(list, {{u"a", 0, 30}, {u"b", 30, 30}, {u"c", 60, 30}});
    list.RemoveSince(At(30) + 0.4 * kSecond);  // the same second as b's start
    EXPECT_EQ(Narrow(Ids(list)), "a");

    CEPGArray after;
    Fill(after, {{u"a", 0, 30}, {u"b", 30, 30}, {u"c", 60, 30}});
    EXPECT_FALSE(after.RemoveAllAfterDate(At(60), FALSE));  // c starts at, not after, the date
    EXPECT_TRUE(after.RemoveAllAfterDate(At(60), TRUE));    // c ends after it; b ends at it
    EXPECT_EQ(Narrow(Ids(after)), "a,b");
    EXPECT_TRUE(after.RemoveAllAfterDate(At(0), FALSE));
    EXPECT_EQ(Narrow(Ids(after)), "a");

    CEPG* pForeign = new CEPG(u"z", 0, 0, nullptr, nullptr);
    after.Remove(pForeign);
    EXPECT_EQ(after.GetSize(), 1);
    delete pForeign;
    after.Remove(after.GetAt(0));
    EXPECT_TRUE(after.IsEmpty());
}

// A long guide with the removed events scattered all over it (and empty slots between): each
// remover deletes exactly those, once, and keeps the others in their order. How the time grows
// with the guide is measured in bench/receiver_parse_bench.
TEST(EPGArray, RemoversOnALongScatteredGuide)
{
    constexpr int kEvents = 100000;
    auto startOf = [](int i) { return static_cast<double>((static_cast<long long>(i) * 7919) % kEvents); };
    struct Remover {
        const char* name;
        std::function<void(CEPGArray&)> run;
        std::function<bool(double start)> removes;  // by start minute
    };
    const double half = kEvents / 2;
    const Remover removers[] = {
        {"RemoveSince", [&](CEPGArray& l) { l.RemoveSince(At(half)); }, [&](double m) { return m >= half; }},
        {"RemoveAllAfterDate", [&](CEPGArray& l) { EXPECT_TRUE(l.RemoveAllAfterDate(At(half), FALSE)); },
         [&](double m) { return m > half; }},
        {"RemoveAllElapsed", [&](CEPGArray& l) { EXPECT_TRUE(l.RemoveAllElapsed(At(half + 0.5), TRUE, 1)); },
         [&](double m) { return m + 1 <= half; }},
    };
    for (const Remover& r : removers) {
        SCOPED_TRACE(r.name);
        {
            CEPGArray list;
            std::vector<double> kept;
            for (int i = 0; i < kEvents; ++i) {
                if (i % 1000 == 0) list.Add(nullptr);
                list.Add(new CountedEPG(u"e", At(startOf(i)), kMinute));
                if (!r.removes(startOf(i))) kept.push_back(At(startOf(i)));
            }
            ASSERT_EQ(CountedEPG::live.load(), kEvents);
            r.run(list);
            EXPECT_EQ(CountedEPG::live.load(), static_cast<int>(kept.size()));
            size_t k = 0;
            for (int i = 0; i < list.GetSize(); ++i) {
                const CEPG* p = list.GetAt(i);
                if (!p) continue;
                ASSERT_LT(k, kept.size());
                ASSERT_DOUBLE_EQ(p->GetTime(), kept[k]) << i;
                ++k;
            }
            EXPECT_EQ(k, kept.size());
            EXPECT_EQ(list.GetSize(), static_cast<int>(kept.size()) + kEvents / 1000);
        }
        EXPECT_EQ(CountedEPG::live.load(), 0);
    }
}

TEST(EPGArray, OtherAiringsShareTitleAndDetails)
{
    CEPGArray list;
    list.Add(new CEPG(u"1", At(0), kMinute, u"Film", u"Plot"));
    list.Add(new CEPG(u"2", At(0) + 0.4 * kSecond, kMinute, u"Film", u"Plot"));  // the same airing
    list.Add(new CEPG(u"3", At(0) + 1 * kSecond, kMinute, u"Film", u"Plot"));
    list.Add(new CEPG(u"4", At(600), kMinute, u"film", u"Plot"));
    list.Add(new CEPG(u"5", At(700), kMinute, u"Film", u"Plot 2"));
    list.Add(new CEPG(u"6", At(800), kMinute, u"Film", u"Plot"));

    COleDateTimeArray dates;
    dates.Add(COleDateTime(2000, 1, 1, 0, 0, 0));  // kept: the array is added to
    list.FindOtherAiringDates(At(0), u"Film", u"Plot", dates);
    ASSERT_EQ(dates.GetSize(), 3);
    EXPECT_DOUBLE_EQ(dates[1].m_dt, At(0) + kSecond);
    EXPECT_DOUBLE_EQ(dates[2].m_dt, At(800));

    COleDateTimeArray none;
    list.FindOtherAiringDates(At(0), u"Film", u"", none);
    list.FindOtherAiringDates(At(0), nullptr, u"Plot", none);
    list.FindOtherAiringDates(At(0), u"Film", nullptr, none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(EPGArray, CopiesAreDeepAndEqualityFollowsTheIds)
{
    const int before = CountedEPG::live;
    CEPGArray source;
    for (const char16_t* id : {u"a", u"b", u"c"}) source.Add(new CountedEPG(id, At(0), kMinute));
    source.SetIsLoadable(FALSE);
    {
        CEPGArray copy(source);
        ASSERT_EQ(copy.GetSize(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_NE(copy[i], source[i]);
        EXPECT_FALSE(copy.IsLoadable());
        EXPECT_TRUE(copy == source);
        const CEPGArray& alias = copy;
        copy = alias;
        EXPECT_EQ(copy.GetSize(), 3);
    }
    EXPECT_EQ(CountedEPG::live - before, 3);  // the copy's events were its own

    CEPGArray reordered;
    Fill(reordered, {{u"b", 0, 1}, {u"a", 0, 1}, {u"c", 0, 1}});
    EXPECT_TRUE(reordered != source);
    CEPGArray shorter;
    Fill(shorter, {{u"a", 0, 1}, {u"b", 0, 1}});
    EXPECT_FALSE(shorter == source);

    CEPGArray moved(std::move(source));
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(moved.GetSize(), 3);
    EXPECT_FALSE(moved.IsLoadable());
    CEPGArray target;
    Fill(target, {{u"x", 0, 1}});
    target = std::move(moved);
    EXPECT_EQ(Narrow(Ids(target)), "a,b,c");
    EXPECT_TRUE(moved.IsEmpty());
    target.RemoveAll();
    EXPECT_EQ(CountedEPG::live, before);

    // Loading pointer bytes would build garbage, so the guide list refuses it.
    CEPGArray pointers;
    Bytes oneAddress = {0x01, 0x00};  // WORD count 1
    oneAddress.resize(2 + sizeof(void*), 0);
    try {
        Load(pointers, oneAddress);
        ADD_FAILURE() << "no exception";
    } catch (CArchiveException* e) {
        e->Delete();
    }
}

// One guide list used by several threads at once: adders, the clean-up, the removal of elapsed
// events and readers that hold the lock while they use what they found.
TEST(EPGArray, SharedBetweenThreads)
{
    const int before = CountedEPG::live;
    CEPGArray list;
    constexpr int kAdders = 3, kPerAdder = 300;
    std::latch start(kAdders + 3);
    std::atomic<bool> done {false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kAdders; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kPerAdder; ++i) list.Add(new CountedEPG(u"e", At((i * kAdders + t) * 10.0), 10 * kMinute));
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        while (!done) list.CleanUp(365);
    });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; !done; ++i) list.RemoveAllElapsed(At(i % 200), TRUE, 1);
    });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        CEPGArray copy;
        while (!done) {
            {
                CLocalAutoMutex lock(static_cast<const ICoreSyncObject*>(list), 0);
                if (CEPG* p = list.GetCurrentEPG(At(100))) {
                    EXPECT_EQ(CString(p->GetTitle()), CString(u"title"));
                }
            }
            copy = list;  // a snapshot taken under both locks
            for (int i = 0; i < copy.GetSize(); ++i) EXPECT_EQ(CString(copy[i]->GetTitle()), CString(u"title"));
        }
    });
    for (int t = 0; t < kAdders; ++t) threads[static_cast<size_t>(t)].join();
    done = true;
    for (size_t t = kAdders; t < threads.size(); ++t) threads[t].join();

    list.Sort();
    for (int i = 1; i < list.GetSize(); ++i) EXPECT_LE(list[i - 1]->GetTime(), list[i]->GetTime());
    EXPECT_EQ(CountedEPG::live - before, list.GetSize());  // nothing lost, nothing deleted twice
    list.RemoveAll();
    EXPECT_EQ(CountedEPG::live, before);
}

TEST(EPGArray, CleanUpSeesNoHoleInTheHourSummerTimeSkips)
{
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // 2026-03-29: the clocks go from 02:00 to 03:00. An event 01:30-02:30 by the clock is followed
    // by one at 03:30 local time, which is the same instant as its end.
    const double start = COleDateTime(2026, 3, 29, 1, 30, 0).m_dt;
    const double next = COleDateTime(2026, 3, 29, 3, 30, 0).m_dt;
    const double later = COleDateTime(2026, 3, 29, 5, 0, 0).m_dt;
    CEPGArray list;
    list.Add(new CEPG(u"a", start, 60 * kMinute, nullptr, nullptr));
    list.Add(new CEPG(u"b", next, 30 * kMinute, nullptr, nullptr));
    list.Add(new CEPG(u"c", later, 30 * kMinute, nullptr, nullptr));  // a real hole of an hour
    list.CleanUp(1);
    EXPECT_EQ(Narrow(Ids(list)), "a,b");

    // The repeated hour in autumn is no hole either way.
    const double autumn = COleDateTime(2026, 10, 25, 2, 30, 0).m_dt;
    CEPGArray fall;
    fall.Add(new CEPG(u"a", autumn, 60 * kMinute, nullptr, nullptr));
    fall.Add(new CEPG(u"b", autumn + 60 * kMinute, 30 * kMinute, nullptr, nullptr));
    fall.CleanUp(1);
    EXPECT_EQ(Narrow(Ids(fall)), "a,b");
}
