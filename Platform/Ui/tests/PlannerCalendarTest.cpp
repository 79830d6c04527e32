// The kit's planner (views, hit test, selection, notices to its parent, removal) and its month
// calendar (single and multi-day selection, week numbers).
#include <gtest/gtest.h>

#include <vector>

#include "GuiTestEnv.h"
#include "KitCalendar.h"
#include "KitGantt.h"
#include "Wnd.h"

namespace {

// A parent that writes down the notices it gets.
class Listener : public CWnd {
public:
    // The raw message. What lParam holds depends on the message: an appointment's address, a
    // packed point or the calendar's window handle. It is only compared as a number, never
    // followed.
    struct Notice {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Notice> notices;

protected:
    DECLARE_MESSAGE_MAP()
    LRESULT OnSelect(WPARAM w, LPARAM l) { return Note(BCGP_PLANNER_SELECT_APPOINTMENT, w, l); }
    // A handler gets the parameters but not the message, so each one names its own when it passes
    // them to Note.
    LRESULT OnDblClk(WPARAM w, LPARAM l) { return Note(BCGP_PLANNER_LBUTTONDBLCLK, w, l); }
    LRESULT OnKey(WPARAM w, LPARAM l) { return Note(BCGP_PLANNER_KEYDOWN, w, l); }
    LRESULT OnCalendar(WPARAM w, LPARAM l) { return Note(BCGM_CALENDAR_ON_SELCHANGED, w, l); }
    LRESULT Note(UINT m, WPARAM w, LPARAM l)
    {
        notices.push_back({m, w, l});
        return 0;
    }
};

// Registered messages get their numbers at run time, so the entries take variables and need this
// macro instead of ON_MESSAGE.
BEGIN_MESSAGE_MAP(Listener, CWnd)
ON_REGISTERED_MESSAGE(BCGP_PLANNER_SELECT_APPOINTMENT, OnSelect)
ON_REGISTERED_MESSAGE(BCGP_PLANNER_LBUTTONDBLCLK, OnDblClk)
ON_REGISTERED_MESSAGE(BCGP_PLANNER_KEYDOWN, OnKey)
ON_REGISTERED_MESSAGE(BCGM_CALENDAR_ON_SELCHANGED, OnCalendar)
END_MESSAGE_MAP()

}  // namespace

TEST(KitPlanner, ViewsHitTestSelectionNoticesAndRemoval)
{
    Listener parent;
    ASSERT_TRUE(
        parent.CreateEx(0, nullptr, u"Planner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600), nullptr, 0));
    CBCGPPlannerManagerCtrl planner;
    ASSERT_TRUE(planner.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 800, 600), &parent, 1));
    planner.SetDate(COleDateTime(2026, 12, 16, 15, 0, 0));
    EXPECT_EQ(planner.GetDateStart().m_dt, COleDateTime(2026, 12, 16, 0, 0, 0).m_dt);
    // The week starts on its Monday, the month on the Monday on or before the 1st, six weeks long.
    planner.SetType(CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_WEEK);
    // 16 December 2026 is a Wednesday, so its week starts two days earlier, on the 14th.
    EXPECT_EQ(planner.GetDateStart().m_dt, COleDateTime(2026, 12, 14, 0, 0, 0).m_dt);
    planner.SetType(CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_MONTH);
    // 1 December is a Tuesday, so the grid begins the day before, in November; six weeks make the
    // 42 days.
    EXPECT_EQ(planner.GetDateStart().m_dt, COleDateTime(2026, 11, 30, 0, 0, 0).m_dt);
    EXPECT_EQ(planner.GetDayCount(), 42);
    planner.SetType(CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_DAY);
    // Back on the 16th and not on the start of the month grid: changing the type keeps the date
    // that was set.
    EXPECT_EQ(planner.GetDateStart().m_dt, COleDateTime(2026, 12, 16, 0, 0, 0).m_dt);

    auto* a = new CBCGPAppointment(COleDateTime(2026, 12, 16, 10, 0, 0), COleDateTime(2026, 12, 16, 11, 0, 0), u"A");
    auto* b = new CBCGPAppointment(COleDateTime(2026, 12, 16, 12, 0, 0), COleDateTime(2026, 12, 16, 13, 0, 0), u"B");
    EXPECT_TRUE(planner.AddAppointment(a));
    EXPECT_TRUE(planner.AddAppointment(b));
    // The same object a second time is refused, so the count further down is 1 after one removal.
    EXPECT_FALSE(planner.AddAppointment(a));
    // Scrolls the morning into view before the rectangles are taken. The points below stay valid
    // only as long as nothing scrolls again.
    planner.SetFirstHour(9);
    AfxPumpMessages(5);
    const CPoint inA = planner.GetAppointmentRect(a, 0).CenterPoint(),
                 inB = planner.GetAppointmentRect(b, 0).CenterPoint();
    EXPECT_EQ(planner.GetAppointmentFromPoint(inA), a);
    EXPECT_EQ(planner.GetAppointmentFromPoint(CPoint(5, 5)), nullptr);

    // Without the notice switch the parent hears nothing.
    planner.HandleLButtonDown(inA);
    EXPECT_EQ(planner.GetSelectedAppointment(), a);
    EXPECT_TRUE(parent.notices.empty());
    planner.SetNotifyParent(TRUE);
    // Read-only must not silence the notices: selecting, double-clicking and the Delete key are
    // still told to the parent.
    planner.SetReadOnly(TRUE);
    EXPECT_TRUE(planner.IsReadOnly());
    planner.HandleLButtonDown(inB);
    planner.HandleLButtonDblClk(inB);
    planner.HandleKeyDown(VK_DELETE);
    // Three actions give four notices, since moving the selection from A to B sends two: first A
    // with wParam 0 for deselected, then B with wParam 1 for selected. The double click on the
    // already selected B adds no selection notice.
    ASSERT_EQ(parent.notices.size(), 4u);
    EXPECT_EQ(parent.notices[0].message, BCGP_PLANNER_SELECT_APPOINTMENT);
    EXPECT_EQ(parent.notices[0].wParam, 0u);
    EXPECT_EQ(parent.notices[0].lParam, reinterpret_cast<LPARAM>(a));
    EXPECT_EQ(parent.notices[1].wParam, 1u);
    EXPECT_EQ(parent.notices[1].lParam, reinterpret_cast<LPARAM>(b));
    EXPECT_EQ(parent.notices[2].message, BCGP_PLANNER_LBUTTONDBLCLK);
    // The point is packed with x in the low word and y in the high one; the cast to short restores
    // the sign.
    EXPECT_EQ(static_cast<short>(LOWORD(parent.notices[2].lParam)), inB.x);
    EXPECT_EQ(static_cast<short>(HIWORD(parent.notices[2].lParam)), inB.y);
    EXPECT_EQ(parent.notices[3].message, BCGP_PLANNER_KEYDOWN);
    EXPECT_EQ(parent.notices[3].wParam, static_cast<WPARAM>(VK_DELETE));
    // A selected appointment is deselected, with its notice, before it is freed.
    parent.notices.clear();
    EXPECT_TRUE(planner.RemoveAppointment(b));
    ASSERT_EQ(parent.notices.size(), 1u);
    EXPECT_EQ(parent.notices[0].wParam, 0u);
    EXPECT_EQ(planner.GetSelectedAppointment(), nullptr);
    EXPECT_EQ(planner.GetAppointmentCount(), 1);
    // A click beside every appointment clears the selection.
    planner.HandleLButtonDown(inA);
    planner.HandleLButtonDown(CPoint(790, 590));
    EXPECT_EQ(planner.GetSelectedAppointment(), nullptr);
    // Turned off before the windows are destroyed, so that teardown sends the parent no planner
    // notices.
    planner.SetNotifyParent(FALSE);
    planner.DestroyWindow();
    parent.DestroyWindow();
}

TEST(KitCalendar, SingleRangeAndFreeSelectionWithTheNotice)
{
    Listener parent;
    ASSERT_TRUE(
        parent.CreateEx(0, nullptr, u"Calendar", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 260), nullptr, 0));
    CBCGPCalendar calendar;
    ASSERT_TRUE(calendar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 260), &parent, 1));
    calendar.SetDate(COleDateTime(2026, 12, 14, 0, 0, 0));
    const auto day = [](int d) { return COleDateTime(2026, 12, d, 0, 0, 0); };
    // Single selection: Shift does not widen it.
    calendar.HandleLButtonDown(calendar.GetDayRect(day(15)).CenterPoint(), FALSE, FALSE);
    // The two flags are Shift and Ctrl, in that order. With Shift ignored, this click simply
    // replaces the 15th by the 18th, and it still sends its own notice, the second.
    calendar.HandleLButtonDown(calendar.GetDayRect(day(18)).CenterPoint(), TRUE, FALSE);
    EXPECT_EQ(calendar.GetSelectedCount(), 1);
    ASSERT_EQ(parent.notices.size(), 2u);
    EXPECT_EQ(parent.notices[0].lParam, reinterpret_cast<LPARAM>(calendar.GetSafeHwnd()));
    // Multiple: Shift widens from the anchor; the limit holds.
    calendar.EnableMutipleSelection(TRUE, 10, TRUE);
    calendar.HandleLButtonDown(calendar.GetDayRect(day(15)).CenterPoint(), FALSE, FALSE);
    calendar.HandleLButtonDown(calendar.GetDayRect(day(30)).CenterPoint(), TRUE, FALSE);
    COleDateTime first, last;
    ASSERT_TRUE(calendar.GetMinMaxSelection(first, last));
    EXPECT_EQ(first.m_dt, day(15).m_dt);
    // The 15th to the 30th would be 16 days, so the range is cut to 10. It is cut at the far end,
    // which keeps the anchor: the 15th stays the first day.
    EXPECT_EQ(calendar.GetSelectedCount(), 10);
    // Ctrl adds or drops a single day.
    calendar.HandleLButtonDown(calendar.GetDayRect(day(2)).CenterPoint(), FALSE, TRUE);
    ASSERT_TRUE(calendar.GetMinMaxSelection(first, last));
    EXPECT_EQ(calendar.GetSelectedCount(), 10);  // at the limit: not added
    // Dropping the 15th leaves 9 days, which makes room for the 2nd. The same Ctrl click that was
    // turned away before now succeeds, and the earliest selected day becomes the 2nd.
    calendar.HandleLButtonDown(calendar.GetDayRect(day(15)).CenterPoint(), FALSE, TRUE);
    calendar.HandleLButtonDown(calendar.GetDayRect(day(2)).CenterPoint(), FALSE, TRUE);
    ASSERT_TRUE(calendar.GetMinMaxSelection(first, last));
    EXPECT_EQ(first.m_dt, day(2).m_dt);
    // Days outside the area are no hit.
    COleDateTime hit;
    EXPECT_FALSE(calendar.HitTestDay(CPoint(150, 5), hit));
    calendar.DestroyWindow();
    parent.DestroyWindow();
}
