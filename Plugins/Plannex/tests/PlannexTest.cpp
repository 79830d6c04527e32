// Plannex on the test host over a store of its own: the calendar's views by selected days, the
// appointments of dated and periodic entries, removal and its refusals, the zap rule, the store's
// failures and the dialog answers; screenshots of the day, week and month views in the program's
// own loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "CBGWinApp.h"
#include "Channel.h"
#include "Convert.h"
#include "CoreComVariant.h"
#include "CoreTools.h"
#include "DialogAnswers.h"
#include "FreedRecordWatch.h"
#include "GuiTestEnv.h"
#include "PlanTestStore.h"
#include "PlannexPanel.h"
#include "PluginTestHost.h"
#include "RegFile.h"
#include "Resources.h"
#include "TestRegistry.h"
#include "Wnd.h"

// The whole file in a namespace of its own: test files compile in batches.
namespace PlannexTestFile {

namespace {

// Times here are COleDateTime doubles counted in days, so a minute is 1/1440 and a 90 minute entry
// lasts 90 * kMinute = 0.0625. Corrections, by contrast, are set in whole minutes.
constexpr double kMinute = 1.0 / 1440.0;
// Monday 14 December 2026, 18:00: the receiver time of every test.
const COleDateTime kNow(2026, 12, 14, 18, 0, 0);

// Each call draws a fresh GUID as EPG id, so two entries built from the same arguments are still
// different records. A test that must find its entry again keeps the returned value and copies it.
// The channel id is derived from the name ("ZDF" gives "1:0:1:ZDF"), which the zap test relies on.
CRecordInfo Entry(LPCTSTR title, LPCTSTR channel, const COleDateTime& start, int minutes)
{
    CRecordInfo r;
    r.SetTitle(title);
    r.SetChannelName(channel);
    r.SetChannelID(CString(u"1:0:1:") + channel);
    r.SetBouquetID(u"userbouquet.favourites.tv");
    r.SetEPGID(CCoreTools::GetGUID());
    r.SetStartTime(start.m_dt);
    r.SetDuration(minutes * kMinute);
    r.SetFirstDefinition(start.m_dt);
    return r;
}

// The first date is also the start time of the template. The tests pass Sunday 6 December 2026,
// which lies before kNow, so what the calendar shows of it are the merged copies of later Sundays.
CRecordInfo Weekly(LPCTSTR title, LPCTSTR channel, const COleDateTime& first, int minutes)
{
    CRecordInfo r = Entry(title, channel, first, minutes);
    r.SetPeriod(CRecordInfo::periodWeekly);
    return r;
}

// Records what an update handler decides about a command. The value stays -1 when no handler calls
// Enable, so a check against 0 fails for a command that nobody handles instead of passing by
// accident.
struct StateUI : CCmdUI {
    int enabled = -1;
    void Enable(BOOL on) override
    {
        enabled = on ? 1 : 0;
        CCmdUI::Enable(on);
    }
};

// Runs the plug-in alone on a test host, at index 0, and drives it through the same entrances as
// the program: loads, broadcasts, commands and planner notices. Every test starts with a new host,
// window and registry. A test first writes its plan with StorePlan and then calls LoadContent;
// before that the panel does not know the plan.
class PlannexOnHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        // The language is fixed because tests compare the English refusal texts and tip texts word
        // for word. TearDown sets it back to 0, since the setting outlives the fixture.
        SetUILanguageForTesting(1033);
        // The merge window is 28 days from kNow, so it ends on 11 January 2027 at 18:00. A
        // template for Sundays at 20:15 therefore has four occurrences: 20 and 27 December, 3 and
        // 10 January. The count of 4 in the tests below comes from here.
        host.BaseParamTemplate().nMergeInterval = 28;
        host.SetReceiverTime(kNow.m_dt);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1000, 560), nullptr, 0));
        ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()), 0);
        parent.ShowWindow(SW_SHOW);
        host.GetControlWnd(0)->MoveWindow(0, 0, 1000, 560);
        // The panes get their sizes while messages are handled, so the queue is pumped before
        // anything asks for a rectangle.
        AfxPumpMessages(20);
        panel = dynamic_cast<CPlannexPanel*>(host.GetPanelWnd(0));
        // A failed ASSERT in SetUp skips the test body, so the tests use panel, its planner and
        // its calendar without checking them again. TearDown still runs.
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->GetPlanner(), nullptr);
        ASSERT_NE(panel->GetCalendar(), nullptr);
        Activate(TRUE);
    }
    void TearDown() override
    {
        // The plug-in's windows are children of parent, so the plug-in is released first. The
        // panel pointer must not be used after this.
        host.ReleasePlugins();
        parent.DestroyWindow();
        SetUILanguageForTesting(0);
    }
    // Shows or hides the view by the host's ActivateView call, whose only argument is a LONG of 1
    // or 0 in a safe array. The array belongs to this method and is destroyed after the call.
    void Activate(BOOL active)
    {
        SAFEARRAY* sa = nullptr;
        CCoreTools::AddVariantParamToSafeArray(&sa, CCoreComVariant(static_cast<LONG>(active ? 1 : 0)));
        host.Execute(0, ActivateView, &sa);
        CCoreTools::DestroySafeArray(&sa);
    }
    CBCGPPlannerManagerCtrl* Planner() const { return panel->GetPlanner(); }
    // The appointments that show the entry with the title.
    std::vector<CBGAppointment*> Appointments(LPCTSTR title) const
    {
        // The list is read from the planner at each call. The pointers last only until the next
        // rebuild of the appointments, so tests ask again after a load, a save or a broadcast
        // instead of keeping them.
        std::vector<CBGAppointment*> found;
        for (int i = 0; i < Planner()->GetAppointmentCount(); ++i) {
            auto* app = dynamic_cast<CBGAppointment*>(Planner()->GetAppointment(i));
            const CRecordInfo* r = CPlannexPanel::RecordOf(app);
            if (r && r->GetTitel() == title) found.push_back(app);
        }
        return found;
    }
    // The selection goes through the planner, as a click would, and reaches the panel by the
    // planner's notice. Setting it this way is what fills GetSelectedAppointment.
    void Select(CBGAppointment* app) { Planner()->SelectAppointment(app, TRUE); }
    // Counts the requests to the host whose text contains the part. They accumulate, so a test
    // that expects an exact number calls ClearRequests just before the step it measures.
    int Requests(LPCTSTR part) const
    {
        int n = 0;
        for (const auto& r : host.GetRequests()) n += r.strText.Find(part) >= 0 ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order, so the registry, declared first, goes last and is
    // still there while the window and the host are destroyed.
    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    CPlannexPanel* panel = nullptr;
};

using Calendar = PlannexOnHost;
using Plan = PlannexOnHost;
using Storage = PlannexOnHost;

}  // namespace

// ---- calendar and planner ---------------------------------------------------------------------

TEST_F(Calendar, TheCalendarFillsItsPaneAfterEveryResize)
{
    CWnd* control = host.GetControlWnd(0);
    // Only sizes are compared, because the pane's rectangle is in client and the calendar's in
    // screen coordinates. The height must be above 0, or a collapsed pane with a collapsed
    // calendar would count as filled.
    auto fills = [&] {
        AfxPumpMessages(20);
        CRect pane, cal;
        panel->GetCalendar()->GetParent()->GetClientRect(&pane);
        panel->GetCalendar()->GetWindowRect(&cal);
        return pane.Height() > 0 && cal.Width() == pane.Width() && cal.Height() == pane.Height();
    };
    ASSERT_TRUE(fills());
    control->MoveWindow(0, 0, 760, 380);
    EXPECT_TRUE(fills());
    // Resized while another view shows, then shown again.
    Activate(FALSE);
    // The size changes while the view is inactive, so the layout has to be right once it is
    // activated again, without a further resize.
    control->MoveWindow(0, 0, 900, 500);
    Activate(TRUE);
    EXPECT_TRUE(fills());
    CRect pane;
    panel->GetCalendar()->GetParent()->GetClientRect(&pane);
    // The pane has the full height given to the control, so a pane and a calendar that both kept
    // an old size would not pass.
    EXPECT_EQ(pane.Height(), 500);
}

// The number of selected days chooses the planner's type. The cases 7 and 8 pin the border: seven
// days are still a week, eight already a month.
TEST_F(Calendar, OneThreeAndTenDaysShowTheDayWeekAndMonthFromTheEarliestDay)
{
    struct Case {
        int days;
        CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE type;
    } cases[] = {{1, CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_DAY},
                 {3, CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_WEEK},
                 {10, CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_MONTH},
                 {7, CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_WEEK},
                 {8, CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_MONTH}};
    for (const Case& c : cases) {
        // Both ends count as selected, hence days - 1: ten days ending on 20 December begin on the
        // 11th, and a single day has first equal to last.
        const COleDateTime last(2026, 12, 20, 0, 0, 0), first(last.m_dt - (c.days - 1));
        // Selected backwards: the planner still starts at the earliest day.
        panel->GetCalendar()->SelectRange(last, first);
        EXPECT_EQ(Planner()->GetType(), c.type) << c.days;
        EXPECT_EQ(Planner()->GetDate().m_dt, first.m_dt) << c.days;
    }
    // Week numbers are shown and follow ISO 8601.
    EXPECT_TRUE(panel->GetCalendar()->IsWeekNumbersEnabled());
    // The dates sit at the turn of the year. 2026 begins on a Thursday and so has 53 ISO weeks:
    // Thursday 31 December and Sunday 3 January 2027 both belong to week 53, and week 1 starts on
    // Monday 4 January.
    EXPECT_EQ(CBCGPCalendar::GetWeekNumber(COleDateTime(2026, 12, 31, 0, 0, 0)), 53);
    EXPECT_EQ(CBCGPCalendar::GetWeekNumber(COleDateTime(2027, 1, 4, 0, 0, 0)), 1);
    EXPECT_EQ(CBCGPCalendar::GetWeekNumber(COleDateTime(2027, 1, 3, 0, 0, 0)), 53);
}

TEST_F(Calendar, DraggingOverTheDaysSelectsTheRangeAndAnotherWindowsNoticeIsIgnored)
{
    CBCGPCalendar* calendar = panel->GetCalendar();
    // The calendar must show December before GetDayRect is asked, since the drag uses the
    // rectangles of days on the shown page.
    calendar->SetDate(COleDateTime(2026, 12, 14, 0, 0, 0));
    const CRect a = calendar->GetDayRect(COleDateTime(2026, 12, 15, 0, 0, 0));
    const CRect b = calendar->GetDayRect(COleDateTime(2026, 12, 18, 0, 0, 0));
    calendar->HandleLButtonDown(a.CenterPoint(), FALSE, FALSE);
    calendar->HandleMouseMove(b.CenterPoint());
    calendar->HandleLButtonUp(b.CenterPoint());
    // The drag from the 15th to the 18th includes both ends, which makes four days and so a week
    // view.
    EXPECT_EQ(calendar->GetSelectedCount(), 4);
    EXPECT_EQ(Planner()->GetType(), CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_WEEK);
    // A notice that names another window changes nothing.
    panel->SendMessage(BCGM_CALENDAR_ON_SELCHANGED, 0, reinterpret_cast<LPARAM>(parent.GetSafeHwnd()));
    EXPECT_EQ(Planner()->GetType(), CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_WEEK);
}

// ---- appointments -----------------------------------------------------------------------------

TEST_F(Plan, AWeeklyTemplateShowsOncePerMatchingDayWithItsCorrections)
{
    // The corrections are minutes added to each end: -5 moves the start from 20:15 to 20:10, and
    // +10 moves the finish from 21:45 to 21:55. An appointment is thus 5 + 90 + 10 = 105 minutes
    // long.
    CRecordInfo weekly = Weekly(u"Tatort", u"Das Erste", COleDateTime(2026, 12, 6, 20, 15, 0), 90);
    weekly.SetKorrekturStart(-5);
    weekly.SetKorrekturEnd(10);
    const CRecordInfo once = Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20);
    StorePlan({once}, {weekly});
    ASSERT_TRUE(panel->LoadContent());
    // Sundays 20, 27 December, 3 and 10 January lie within 28 days of the receiver time.
    const auto shown = Appointments(u"Tatort");
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i = 0; i < shown.size(); ++i) {
        // Occurrences are seven days apart, counted from the corrected start: i = 3 gives 10
        // January 2027, 20:10. This also expects the planner to hold them in date order.
        const COleDateTime start(COleDateTime(2026, 12, 20, 20, 10, 0).m_dt + 7.0 * static_cast<double>(i));
        // The tolerance of 1e-6 days is less than a tenth of a second. It absorbs the rounding of
        // sums of day fractions, which need not be equal to the last bit.
        EXPECT_NEAR(shown[i]->GetStart().m_dt, start.m_dt, 1e-6) << i;
        EXPECT_NEAR(shown[i]->GetFinish().m_dt, start.m_dt + 105 * kMinute, 1e-6) << i;
        EXPECT_EQ(CString(shown[i]->GetDescription()), CString(u"Tatort, Das Erste"));
    }
    ASSERT_EQ(Appointments(u"Heute").size(), 1u);
    // The month view finds each at its cell.
    Planner()->SetType(CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_MONTH);
    Planner()->SetDate(COleDateTime(2026, 12, 20, 0, 0, 0));
    AfxPumpMessages(5);
    // GetAppointmentRect wants the day as an offset from the first day the planner shows. A month
    // view may begin before the date that was set, so the offset is calculated rather than taken
    // as 0.
    const int sunday = static_cast<int>(COleDateTime(2026, 12, 20, 0, 0, 0).m_dt - Planner()->GetDateStart().m_dt);
    const CRect r = Planner()->GetAppointmentRect(shown[0], sunday);
    ASSERT_FALSE(r.IsRectEmpty());
    // The way back is checked as well: the centre of the drawn rectangle must lead to the same
    // appointment, which is what clicks and the tip depend on.
    EXPECT_EQ(Planner()->GetAppointmentFromPoint(r.CenterPoint()), shown[0]);
}

TEST_F(Plan, WithoutReceiverTimeOnlyTheDatedEntriesShow)
{
    // The merge window starts at the receiver time when no entry is pending or running. With 0
    // there is no start, so no periodic copies are made, while dated entries need no window.
    host.SetReceiverTime(0);
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20)},
              {Weekly(u"Tatort", u"Das Erste", COleDateTime(2026, 12, 6, 20, 15, 0), 90)});
    ASSERT_TRUE(panel->LoadContent());
    EXPECT_EQ(Planner()->GetAppointmentCount(), 1);
    EXPECT_EQ(Appointments(u"Heute").size(), 1u);
}

TEST_F(Plan, DeleteOnAnOccurrenceRemovesTheTemplateAndTheSelectionIsForgotten)
{
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20)},
              {Weekly(u"Tatort", u"Das Erste", COleDateTime(2026, 12, 6, 20, 15, 0), 90)});
    ASSERT_TRUE(panel->LoadContent());
    // This picks the second occurrence, 27 December. A dated copy has no life of its own, so
    // removing it removes the template and all four appointments go.
    Select(Appointments(u"Tatort")[1]);
    ASSERT_NE(panel->GetSelectedAppointment(), nullptr);
    panel->OnPlannerKeyDown(VK_DELETE, 0);
    EXPECT_EQ(panel->GetSelectedAppointment(), nullptr);
    EXPECT_TRUE(Appointments(u"Tatort").empty());
    EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetSize(), 0);
    EXPECT_TRUE(panel->IsContentChanged());
    // A dated entry goes alone, through the command as well.
    Select(Appointments(u"Heute")[0]);
    // Here the removal takes the host's command route, whereas the key above was given straight to
    // the panel's handler.
    EXPECT_EQ(host.SendCommand(ID_PLANNEX_REMOVE), 0);
    EXPECT_EQ(Planner()->GetAppointmentCount(), 0);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
}

// A pending or recording entry, and the template of one, stays: the command is off for it, and
// the Delete key (or a command that arrives anyway) tells the user why, once per refusal.
TEST_F(Plan, PendingOrRecordingEntriesAndTheirTemplatesAreNeverRemoved)
{
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20)},
              {Weekly(u"Tatort", u"Das Erste", COleDateTime(2026, 12, 6, 20, 15, 0), 90)});
    ASSERT_TRUE(panel->LoadContent());
    // The flags are set on the panel's own records in memory, not in the store. Both pointers are
    // used again further down, so nothing in between may reload or rebuild the lists.
    CRecordInfo* today = CPlannexPanel::RecordOf(Appointments(u"Heute")[0]);
    today->SetChannelChanged(TRUE);  // pending
    CRecordInfo* sunday = CPlannexPanel::RecordOf(Appointments(u"Tatort")[0]);
    sunday->SetIsRecording(TRUE);
    std::vector<std::string> told;
    // A refusal opens a modal box that blocks the call which caused it. The timer still fires
    // inside the box's own loop, notes the text and closes it. It has to run before the first
    // refusal, or the test would hang there.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&told] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            QString text;
            for (QLabel* l : box->findChildren<QLabel*>()) text += l->text();
            told.push_back(text.toStdString());
            box->close();
        }
    });
    closer.start(50);
    auto removeState = [this] {
        CPluginCmdState ui;
        ui.m_nID = ID_PLANNEX_REMOVE;
        host.UpdateCommand(ID_PLANNEX_REMOVE, ui);
        return ui.enabled;
    };
    // Delete on the pending entry, the command on another occurrence of the recording template.
    Select(Appointments(u"Heute")[0]);
    EXPECT_EQ(removeState(), 0);
    panel->OnPlannerKeyDown(VK_DELETE, 0);
    host.SendCommand(ID_PLANNEX_REMOVE);
    // Only the first occurrence carries the recording flag; the third is selected here. It is
    // refused all the same, because removing it would remove the template they share.
    Select(Appointments(u"Tatort")[2]);
    EXPECT_EQ(removeState(), 0);
    panel->OnPlannerKeyDown(VK_DELETE, 0);
    host.SendCommand(ID_PLANNEX_REMOVE);
    EXPECT_EQ(panel->m_RecordingInfoPeriodicals.GetSize(), 1);
    EXPECT_EQ(Appointments(u"Heute").size(), 1u);
    EXPECT_FALSE(panel->IsContentChanged());
    // Four boxes: two entries, each refused once for the Delete key and once for the command.
    ASSERT_EQ(told.size(), 4u);
    for (const std::string& t : told) EXPECT_EQ(t, "A recording that runs or is about to start cannot be removed.");
    // While a recording runs, the key does nothing either.
    today->SetChannelChanged(FALSE);
    sunday->SetIsRecording(FALSE);
    Select(Appointments(u"Heute")[0]);
    EXPECT_EQ(removeState(), 1);
    // The host now reports a recording that belongs to neither entry. It blocks the removal of an
    // entry that is itself free to go.
    host.SetRecording(TRUE, u"Tagesschau");
    EXPECT_EQ(removeState(), 0);
    panel->OnPlannerKeyDown(VK_DELETE, 0);
    EXPECT_EQ(Appointments(u"Heute").size(), 1u);
    // Each refusal names its own reason: another recording runs, a suspend is being prepared.
    told.clear();
    host.SendCommand(ID_PLANNEX_REMOVE);
    // The recording ends before the suspend begins, so that the suspend is the only reason left
    // for the second refusal. The suspend state lasts until the wake-up broadcast.
    host.SetRecording(FALSE, nullptr);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_SUSPEND);
    EXPECT_EQ(removeState(), 0);
    host.SendCommand(ID_PLANNEX_REMOVE);
    host.BroadcastLevel(SETBASEPARAM_LEVEL_SYSTEM_WAKEUP);
    EXPECT_EQ(removeState(), 1);
    EXPECT_EQ(Appointments(u"Heute").size(), 1u);
    // Comparing the whole list checks the order too, and that each command opened exactly one box.
    EXPECT_EQ(told,
              (std::vector<std::string>{"No recording can be removed while a recording runs.",
                                        "No recording can be removed while the PC is being prepared for suspend."}));
    closer.stop();
}

// The recording manager's rule holds here too: a noticed entry that failed may go at any time, one
// whose box has not answered from its corrected start on; a switched or running one stays.
TEST_F(Plan, AFailedOrWaitingNoticedEntryMayGoAsInTheRecordingManager)
{
    const COleDateTime start(2026, 12, 14, 18, 10, 0);
    CRecordInfo stored = Entry(u"Heute", u"ZDF", start, 20);
    stored.SetKorrekturStart(2);
    StorePlan({stored}, {});
    ASSERT_TRUE(panel->LoadContent());
    // The correction of +2 moves the start from 18:10 to 18:12, and the waiting rule counts from
    // that moment, not from the planned start.
    const double correctedStart = start.m_dt + 2 * kMinute;
    CRecordInfo* record = CPlannexPanel::RecordOf(Appointments(u"Heute")[0]);
    Select(Appointments(u"Heute")[0]);
    struct Case {
        const char* what;
        BOOL failed, switched, running;
        int at;  // seconds from the corrected start
        int removable;
    };
    // For a waiting entry the border is exact: at 18:11:59 it stays, at 18:12:00 it may go. A
    // failed one may go at 18:11:00 already. A switched or running one stays even though its start
    // has passed.
    for (const Case c :
         {Case{"waiting for its box, a second before", FALSE, FALSE, FALSE, -1, 0},
          Case{"waiting for its box, at the corrected start", FALSE, FALSE, FALSE, 0, 1},
          Case{"failed, before its start", TRUE, FALSE, FALSE, -60, 1},
          Case{"switched, after its start", FALSE, TRUE, FALSE, 5, 0}, Case{"running", FALSE, TRUE, TRUE, 5, 0}}) {
        SCOPED_TRACE(c.what);
        // Every pass sets all four flags and the time, so no case depends on what the one before
        // left behind. The offset is in seconds, hence the division by 86400 to get days.
        record->SetChannelChangeSignaled(TRUE);
        record->SetSignaledFailed(c.failed);
        record->SetChannelChanged(c.switched);
        record->SetIsRecording(c.running);
        host.SetReceiverTime(correctedStart + c.at / 86400.0);
        StateUI ui;
        host.UpdateCommand(ID_PLANNEX_REMOVE, ui);
        EXPECT_EQ(ui.enabled, c.removable);
    }
    // The last case left the entry switched and running. Both flags are cleared so that it is a
    // waiting entry again, which may go at its corrected start.
    record->SetChannelChanged(FALSE);
    record->SetIsRecording(FALSE);
    record->SetSignaledFailed(FALSE);
    host.SetReceiverTime(correctedStart);
    // A refused command would wait in its box.
    StateUI ui;
    host.UpdateCommand(ID_PLANNEX_REMOVE, ui);
    ASSERT_EQ(ui.enabled, 1);
    ASSERT_EQ(host.SendCommand(ID_PLANNEX_REMOVE), 0);
    EXPECT_TRUE(Appointments(u"Heute").empty());
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 0);
    EXPECT_TRUE(panel->IsContentChanged());
}

TEST_F(Plan, ZapIsOffForTheChannelTheReceiverShows)
{
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20)}, {});
    ASSERT_TRUE(panel->LoadContent());
    tagBASEPARAM& block = host.BaseParamTemplate();
    // The block is the host's template. Every change to it is followed by a broadcast before the
    // command's state is asked again, so that the plug-in works with the new values.
    block.bReceiverOnline = TRUE;
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    Select(Appointments(u"Heute")[0]);
    StateUI other;
    host.UpdateCommand(ID_PLANNEX_ZAP, other);
    EXPECT_EQ(other.enabled, 1);
    CString id(u"1:0:1:ZDF");
    // The id equals the one Entry made for "ZDF". The + 1 copies the terminating zero as well:
    // nine characters and the zero, ten in all, counted in bytes by sizeof(WCHAR).
    memcpy(block.szTVChannelID, id.GetString(), static_cast<size_t>(id.GetLength() + 1) * sizeof(WCHAR));
    host.BroadcastLevel(SETBASEPARAM_LEVEL_ONLY);
    StateUI same;
    host.UpdateCommand(ID_PLANNEX_ZAP, same);
    EXPECT_EQ(same.enabled, 0);
    // 4141 is always off here.
    StateUI refresh;
    host.UpdateCommand(ID_PLANNEX_REFRESH_EPG, refresh);
    EXPECT_EQ(refresh.enabled, 0);
}

TEST_F(Plan, AFinishedRecordingsItemRemovesItsAppointmentOnly)
{
    CRecordInfo done = Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20);
    StorePlan({done, Entry(u"Sport", u"ZDF", COleDateTime(2026, 12, 15, 21, 0, 0), 30)}, {});
    ASSERT_TRUE(panel->LoadContent());
    // An item is named by channel id and EPG id together. The copy in done still has the EPG id of
    // the stored entry; a new call of Entry would have drawn another.
    const CString item = CRecordInfo::ConcatChannelAndEPGID(done.GetChannelID(), done.GetEPGID());
    // Mode 2 must leave the entry in place, so it is tried first. Mode 3 removes it and returns 1;
    // for an item the list does not hold it returns 0.
    EXPECT_EQ(panel->OnContentItemChanged(item, 2), 0);
    EXPECT_EQ(panel->OnContentItemChanged(item, 3), 1);
    EXPECT_TRUE(Appointments(u"Heute").empty());
    EXPECT_EQ(Appointments(u"Sport").size(), 1u);
    EXPECT_EQ(panel->OnContentItemChanged(u"nothing", 3), 0);
}

// ---- dialog answers ---------------------------------------------------------------------------

TEST_F(Plan, AnEditThatMovedItsStartIsMatchedByIdAndAVanishedOneIsReported)
{
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20)}, {});
    ASSERT_TRUE(panel->LoadContent());
    // The answer is a pair of records with the edited one first and an empty one second. The first
    // is a copy of the shown record and so keeps its ids.
    std::array<CRecordInfo, 2> answer{*CPlannexPanel::RecordOf(Appointments(u"Heute")[0]), CRecordInfo()};
    // With the start moved from 19:00 to 19:07 a search by start time would find nothing. The size
    // of 1 below shows that the entry was replaced and not added a second time.
    answer[0].SetStartTime(COleDateTime(2026, 12, 15, 19, 7, 0).m_dt);
    answer[0].SetKorrekturEnd(15);
    panel->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(answer.data()));
    ASSERT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_EQ(panel->m_RecordingInfo.GetAt(0)->GetKorrekturEnd(), 15);
    EXPECT_TRUE(panel->IsContentChanged());
    // The entry has gone meanwhile: nothing is added, and the user is told.
    answer[0] = Entry(u"Gone", u"ZDF", COleDateTime(2026, 12, 16, 19, 0, 0), 20);
    host.ClearRequests();
    // The new record has an EPG id the plan has never seen, which is how an entry looks that was
    // removed while its dialog was open.
    panel->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(answer.data()));
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_EQ(Requests(u"meanwhile"), 1);
}

TEST_F(Plan, AnAnswerWithoutARecordChangesNothingAndKeepAnswersLeaveThePlan)
{
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20)}, {});
    ASSERT_TRUE(panel->LoadContent());
    // The message carries a bare pointer. An object of another class stands for an answer without
    // a record: the handler returns 0 and leaves both the plan and the changed flag alone.
    CChannel notARecord;
    EXPECT_EQ(panel->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(1, 0),
                                 reinterpret_cast<LPARAM>(&notARecord)),
              0);
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_FALSE(panel->IsContentChanged());
    // This entry starts at 19:10, inside the stored one that runs from 19:00 to 19:20, so the two
    // overlap.
    CRecordInfo keep = Entry(u"Other", u"ZDF", COleDateTime(2026, 12, 15, 19, 10, 0), 20);
    panel->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(0, 0),
                       reinterpret_cast<LPARAM>(&keep));
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 1);
    EXPECT_FALSE(panel->IsContentChanged());
    // "Keep anyway" adds it, and the calendar shows it.
    panel->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(1, 0),
                       reinterpret_cast<LPARAM>(&keep));
    EXPECT_EQ(panel->m_RecordingInfo.GetSize(), 2);
    EXPECT_EQ(Appointments(u"Other").size(), 1u);
    EXPECT_TRUE(panel->IsContentChanged());
}

// Whatever frees the calendar's records takes the appointments away first: a selected occurrence
// is deselected while its record still lives, and no appointment is left on a freed record.
TEST_F(Plan, NoAppointmentOutlivesItsRecord)
{
    // Both entries are made once and stored again for each case, so every case starts from the
    // same plan with the same ids.
    const CRecordInfo heute = Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20);
    const CRecordInfo tatort = Weekly(u"Tatort", u"Das Erste", COleDateTime(2026, 12, 6, 20, 15, 0), 90);
    // The selected occurrence as the properties dialog gives it back, with another end correction.
    auto edited = [this] {
        // The record is copied before the message is sent. The handler frees the calendar's
        // records, so the answer must not point at one of them.
        std::array<CRecordInfo, 2> answer{*CPlannexPanel::RecordOf(panel->GetSelectedAppointment()), CRecordInfo()};
        answer[0].SetKorrekturEnd(15);
        return answer;
    };
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"another view stored", [&] { host.BroadcastLevel(SETBASEPARAM_LEVEL_RELOAD_CONTENT); }},
        {"stored here", [&] { EXPECT_TRUE(panel->SaveContent(TRUE)); }},
        {"edits discarded", [&] { panel->ResetContentChanged(); }},
        {"settings reset", [&] { host.BroadcastLevel(SETBASEPARAM_LEVEL_HIGH); }},
        {"properties answered",
         [&] {
             auto answer = edited();
             panel->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(answer.data()));
         }},
        {"overlap kept",
         [&] {
             // On 20 December this runs from 20:30 to 21:00, within the occurrence shown from
             // 20:15 to 21:45.
             CRecordInfo other = Entry(u"Neu", u"ARD", COleDateTime(2026, 12, 20, 20, 30, 0), 30);
             panel->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(1, 0),
                                reinterpret_cast<LPARAM>(&other));
         }},
        {"overlap updated",
         [&] {
             auto answer = edited();
             panel->SendMessage(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(2, 1),
                                reinterpret_cast<LPARAM>(answer.data()));
         }},
        // Last: the store stays unwritable.
        {"store refused",
         [&] {
             CRegFile::MarkUnreadable(u"SETTINGS\\RecordingInfo");
             EXPECT_FALSE(panel->SaveContent(TRUE));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StorePlan({heute}, {tatort});
        ASSERT_TRUE(panel->LoadContent());
        Select(Appointments(u"Tatort")[1]);
        ASSERT_NE(panel->GetSelectedAppointment(), nullptr);
        {
            // The watch notes the records that appointments point at when it is made, so it starts
            // after the load and the selection. It ends before the calendar is looked at again,
            // and only then releases the memory it held back.
            FreedRecordWatch watch(Planner());
            c.act();
            // Without this check a case that frees nothing would pass the next one without testing
            // anything.
            EXPECT_GT(watch.Freed(), 0);
            EXPECT_EQ(watch.FreedWhileShown(), 0);
        }
        EXPECT_EQ(panel->GetSelectedAppointment(), nullptr);
        // The old appointments are gone, but the calendar is not left empty: each action ends with
        // the appointments built anew, the refused save included.
        EXPECT_EQ(Appointments(u"Tatort").size(), 4u);
        EXPECT_EQ(Appointments(u"Heute").size(), 1u);
    }
}

// ---- the store --------------------------------------------------------------------------------

TEST_F(Storage, ASaveIsBroadcastAndAnotherPluginsBroadcastReloads)
{
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20)},
              {Weekly(u"Tatort", u"Das Erste", COleDateTime(2026, 12, 6, 20, 15, 0), 90)});
    ASSERT_TRUE(panel->LoadContent());
    Select(Appointments(u"Heute")[0]);
    host.SendCommand(ID_PLANNEX_REMOVE);
    // The requests are cleared after the removal, so the single one counted below comes from the
    // save.
    host.ClearRequests();
    EXPECT_TRUE(panel->SaveContent(TRUE));
    EXPECT_FALSE(panel->IsContentChanged());
    EXPECT_EQ(Requests(u"1024"), 1);
    // Dated copies are never stored; the template is.
    EXPECT_EQ(ReadPlanList(u"SETTINGS\\RecordingInfo").GetSize(), 0);
    EXPECT_EQ(ReadPlanList(u"SETTINGS\\RecordingInfoPeriodicals").GetSize(), 1);
    // The calendar still shows the four occurrences after the save, although only their template
    // went into the store.
    EXPECT_EQ(Appointments(u"Tatort").size(), 4u);
    // Another plug-in stores a plan and broadcasts: Plannex shows it.
    StorePlan({Entry(u"Neu", u"ARD", COleDateTime(2026, 12, 16, 19, 0, 0), 20)}, {});
    host.BroadcastLevel(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
    EXPECT_EQ(Appointments(u"Neu").size(), 1u);
    EXPECT_TRUE(Appointments(u"Tatort").empty());
}

// Another view's save empties the plan while the calendar is shown: the planner paints again, so
// the removed appointment does not stay on the screen.
TEST_F(Storage, AReloadThatEmptiesThePlanRepaintsThePlanner)
{
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 14, 19, 0, 0), 20)}, {});
    ASSERT_TRUE(panel->LoadContent());
    // Paints still waiting from the load are worked off first. Otherwise one of them could be
    // counted below and hide a reload that does not repaint.
    AfxPumpMessages(20);
    ASSERT_EQ(Appointments(u"Heute").size(), 1u);
    QWidget* widget = Planner()->GetWidget();
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    // Counts paint events on their way to the planner's widget. The filter returns false, so the
    // widget still gets each of them.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    widget->installEventFilter(&counter);
    StorePlan({}, {});
    host.BroadcastLevel(SETBASEPARAM_LEVEL_RELOAD_CONTENT);
    AfxPumpMessages(20);
    widget->removeEventFilter(&counter);
    EXPECT_EQ(Planner()->GetAppointmentCount(), 0);
    // How many paint events arrive is up to Qt, which may merge or split them, so only at least
    // one is required.
    EXPECT_GE(counter.paints, 1);
}

TEST_F(Storage, AFailedSaveKeepsTheEditsAndTheFlagAndTellsNobody)
{
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 15, 19, 0, 0), 20),
               Entry(u"Sport", u"ZDF", COleDateTime(2026, 12, 15, 21, 0, 0), 30)},
              {Weekly(u"Tatort", u"Das Erste", COleDateTime(2026, 12, 6, 20, 15, 0), 90)});
    ASSERT_TRUE(panel->LoadContent());
    Select(Appointments(u"Heute")[0]);
    host.SendCommand(ID_PLANNEX_REMOVE);
    // The record list's value cannot be written.
    CRegFile::MarkUnreadable(u"SETTINGS\\RecordingInfo");
    host.ClearRequests();
    EXPECT_FALSE(panel->SaveContent(TRUE));
    // The flag has to stay set, as it is what says that edits still wait to be stored. No
    // broadcast goes out either: the other plug-ins would reload a plan that was not written.
    EXPECT_TRUE(panel->IsContentChanged());
    EXPECT_EQ(Requests(u"1024"), 0);
    // The edit is still there, and so are the occurrences.
    EXPECT_TRUE(Appointments(u"Heute").empty());
    EXPECT_EQ(Appointments(u"Sport").size(), 1u);
    EXPECT_EQ(Appointments(u"Tatort").size(), 4u);
}

// ---- screenshots ------------------------------------------------------------------------------

TEST(PlannexScreens, DayWeekAndMonthInTheProgramsLoop)
{
    AfxUiInitialize();
    SetUILanguageForTesting(1033);
    TestRegistry registry;
    CPluginTestHost host;
    host.BaseParamTemplate().nMergeInterval = 28;
    host.SetReceiverTime(kNow.m_dt);
    CRecordInfo weekly =
        Weekly(u"Tatort: Der lange Schatten des Kommissars", u"Das Erste HD", COleDateTime(2026, 12, 6, 20, 15, 0), 90);
    weekly.SetKorrekturStart(-5);
    weekly.SetKorrekturEnd(10);
    StorePlan({Entry(u"heute journal", u"ZDF HD", COleDateTime(2026, 12, 16, 21, 45, 0), 30),
               Entry(u"Tagesschau", u"Das Erste HD", COleDateTime(2026, 12, 16, 20, 0, 0), 15),
               Entry(u"Sportschau & Bundesliga", u"Das Erste HD", COleDateTime(2026, 12, 19, 18, 0, 0), 60)},
              {weekly});
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Plannex", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1000, 600), nullptr, 0));
    ASSERT_EQ(host.AddPlugin(u"" QANVIS_PLUGIN_MODULE, parent.GetSafeHwnd()), 0);
    parent.ShowWindow(SW_SHOW);
    host.GetControlWnd(0)->MoveWindow(0, 0, 1000, 600);
    auto* panel = dynamic_cast<CPlannexPanel*>(host.GetPanelWnd(0));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->LoadContent());
    const double dpr = panel->GetWidget()->devicePixelRatioF();
    // The suffix keeps the pictures of the run at double scale from overwriting those of the
    // normal run.
    const std::string suffix = dpr > 1.5 ? "_x2" : "";
    CBCGPCalendar* calendar = panel->GetCalendar();
    calendar->SetDate(kNow);
    CBGWinApp app;
    std::vector<std::string> shots;
    // The timers work in pairs, a change and about 200 ms later the picture, so the view can paint
    // in between. The lambdas hold references to locals, which is fine because they run inside
    // app.Run(), before this function returns.
    QTimer::singleShot(200, [&] {
        calendar->SelectRange(COleDateTime(2026, 12, 16, 0, 0, 0), COleDateTime(2026, 12, 16, 0, 0, 0));
        panel->GetPlanner()->SetFirstHour(17);
    });
    QTimer::singleShot(400,
                       [&] { shots.push_back(SaveScreenshot(panel->GetWidget(), ("plannex_day" + suffix).c_str())); });
    QTimer::singleShot(500, [&] {
        // Seven days, Monday to Sunday, give the week view. The 31 days selected further down give
        // the month view.
        calendar->SelectRange(COleDateTime(2026, 12, 14, 0, 0, 0), COleDateTime(2026, 12, 20, 0, 0, 0));
        panel->GetPlanner()->SetFirstHour(17);
    });
    QTimer::singleShot(700,
                       [&] { shots.push_back(SaveScreenshot(panel->GetWidget(), ("plannex_week" + suffix).c_str())); });
    QTimer::singleShot(
        800, [&] { calendar->SelectRange(COleDateTime(2026, 12, 1, 0, 0, 0), COleDateTime(2026, 12, 31, 0, 0, 0)); });
    QTimer::singleShot(1000, [&] {
        shots.push_back(SaveScreenshot(panel->GetWidget(), ("plannex_month" + suffix).c_str()));
        // Ends app.Run(), so it belongs in the last timer; a picture scheduled later would not be
        // taken.
        AfxPostQuitMessage(0);
    });
    app.Run();
    EXPECT_EQ(shots.size(), 3u);
    EXPECT_EQ(panel->GetPlanner()->GetType(), CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_MONTH);
    host.ReleasePlugins();
    parent.DestroyWindow();
    SetUILanguageForTesting(0);
    // Only a run at normal scale starts the second one at scale 2. That run has a ratio above 1.5
    // and so does not start another.
    if (dpr < 1.5) EXPECT_TRUE(RerunAtScale("2"));
}

TEST_F(Plan, TheTipNamesTheAppointmentsChannelAndForgetsItWhenTheAppointmentsGo)
{
    CRecordInfo unnamed = Entry(u"Nachtkino", u"Arte", COleDateTime(2026, 12, 14, 22, 0, 0), 60);
    StorePlan({Entry(u"Heute", u"ZDF", COleDateTime(2026, 12, 14, 19, 0, 0), 20), unnamed}, {});
    ASSERT_TRUE(panel->LoadContent());
    ASSERT_EQ(Appointments(u"Heute").size(), 1u);
    ASSERT_EQ(Appointments(u"Nachtkino").size(), 1u);
    // The store refuses a record without a channel name; one can still lose it in memory.
    CPlannexPanel::RecordOf(Appointments(u"Nachtkino")[0])->SetChannelName(u"");
    Planner()->SetType(CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_DAY);
    // Both entries lie on the receiver's day, and the view starts at 17:00, so the appointments at
    // 19:00 and 22:00 can be pointed at.
    Planner()->SetDate(kNow);
    Planner()->SetFirstHour(17);
    AfxPumpMessages(5);
    CPlannexTooltipCtrl* tip = panel->GetPlannexTip();
    ASSERT_NE(tip, nullptr);
    const CPoint over = Planner()->GetAppointmentRect(Appointments(u"Heute")[0], 0).CenterPoint();
    // The first point, in planner coordinates, decides which appointment is meant; the second is
    // the screen point for the tip. Where the tip appears does not matter here, so one point
    // serves for both.
    tip->ShowFor(over, over);
    EXPECT_EQ(tip->GetAppointment(), Appointments(u"Heute")[0]);
    EXPECT_EQ(tip->GetDescription(), CString(u"ZDF"));
    EXPECT_EQ(tip->GetIconSize().cx, 16);
    // The tip's picture carries its icon (red) left of the texts.
    ASSERT_TRUE(tip->IsTipVisible());
    const QImage shot = tip->GetWidget()->grab().toImage();
    // The grabbed picture is in device pixels while the widget's width is in logical ones. The
    // factor between them keeps the sampled square in place at any display scale.
    const double scale = shot.width() / static_cast<double>(tip->GetWidget()->width());
    int red = 0;
    // The square is 16 by 16, the size of the icon, which makes 256 samples. More than 40 clearly
    // red ones are enough, as the icon need not fill its square.
    for (int y = 8; y < 24; ++y)
        for (int x = 10; x < 26; ++x) {
            const QColor c(shot.pixel(QPoint(x, y) * scale));
            red += c.red() > 150 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_GT(red, 40);
    const CPoint overUnnamed = Planner()->GetAppointmentRect(Appointments(u"Nachtkino")[0], 0).CenterPoint();
    tip->ShowFor(overUnnamed, overUnnamed);
    EXPECT_EQ(tip->GetDescription(), CString(u"No description"));
    // A rebuild frees the appointments: the tip keeps none of them.
    panel->UpdateAppointments();
    EXPECT_EQ(tip->GetAppointment(), nullptr);
    // Without a remembered appointment the tip reserves no room for the icon either.
    EXPECT_EQ(tip->GetIconSize().cx, 0);
    // No appointment lies at this point near the planner's corner, so ShowFor has to hide the tip
    // instead of showing an empty one.
    tip->ShowFor(CPoint(2, 2), CPoint(2, 2));
    EXPECT_FALSE(tip->IsTipVisible());
}

}  // namespace PlannexTestFile
