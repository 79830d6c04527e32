/*
 * Checks the Gantt chart's time scale, the appointment class and the week planner through their
 * public calls and the pixels they draw. Controls are created inside a visible host window, and
 * the drawing tests pump messages before they grab the widget and compare it with rectangles
 * worked out by hand. The span tests go through the registry: one helper plants raw bytes, a chart
 * reads them on creation and saves when its window is destroyed, and another helper reads them
 * back. Spans are counted in days, so 30 seconds is 30/86400. Recording counts its living
 * instances to show who owns an appointment's user data.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Archive.h"
#include "CBGAppointment.h"
#include "CBGGanttChart.h"
#include "ColorRef.h"
#include "GuiTestEnv.h"
#include "MemFile.h"
#include "Profile.h"
#include "TestRegistry.h"
#include "UiThread.h"

namespace {

struct Host {
    CWnd wnd;
    // A constructor cannot contain ASSERT_TRUE, because that macro returns a value-less statement
    // from the function, so a failed creation is recorded and the test goes on.
    Host(int w, int h) { EXPECT_TRUE(wnd.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, w, h), nullptr, 0)); }
    ~Host() { wnd.DestroyWindow(); }
};

// The archive name joins the section and the entry that StoreBytes and StoredBytes name
// separately; all three must agree, or the tests look at a different value from the one the chart
// uses.
class StoredChart : public CBGGanttChart {
public:
    explicit StoredChart(COleDateTimeSpan span) : CBGGanttChart(span) {}
    LPCTSTR GetArchiveName() const override { return u"SETTINGS\\EPGGanttChart"; }
};

constexpr double kMinute = 1.0 / 1440.0;

// Returns void because ASSERT_TRUE needs it. A failure leaves this helper, not the calling test.
// The const_cast is there because the profile call takes a non-const pointer.
void StoreBytes(const std::vector<BYTE>& bytes)
{
    ASSERT_TRUE(AfxWriteProfileBinary(u"SETTINGS", u"EPGGanttChart", const_cast<LPBYTE>(bytes.data()), static_cast<UINT>(bytes.size())));
}
std::vector<BYTE> DoubleBytes(double d)
{
    std::vector<BYTE> b(8);
    std::memcpy(b.data(), &d, 8);  // little-endian machine, as the archive is
    return b;
}
// An absent entry gives an empty vector. The profile call allocates the buffer and the caller must
// free it with delete[], hence the copy first.
std::vector<BYTE> StoredBytes()
{
    LPBYTE data = nullptr;
    UINT n = 0;
    if (!AfxGetProfileBinary(u"SETTINGS", u"EPGGanttChart", &data, &n)) return {};
    std::vector<BYTE> out(data, data + n);
    delete[] data;
    return out;
}

TEST(GanttChartTest, DynamicCreationStartsWithThirtySeconds)
{
    CObject* obj = RUNTIME_CLASS(CBGGanttChart)->CreateObject();
    auto* chart = dynamic_cast<CBGGanttChart*>(obj);
    ASSERT_NE(chart, nullptr);
    Host host(300, 100);
    ASSERT_TRUE(chart->Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 100), &host.wnd, 1));
    EXPECT_DOUBLE_EQ(chart->GetTimeDelta().m_span, 30.0 / 86400.0);
    EXPECT_EQ(CBGGanttChart::m_DefaultTimeSpan.GetStatus(), COleDateTimeSpan::valid);
    // Deleted by hand while the host still exists, as the host's destructor runs at the end of the
    // scope.
    delete chart;
}

TEST(GanttChartTest, StoredSpanRoundTripAndWins)
{
    TestRegistry registry;
    Host host(300, 100);
    {
        StoredChart chart(COleDateTimeSpan(0, 0, 0, 30));
        ASSERT_TRUE(chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 100), &host.wnd, 1));
        EXPECT_DOUBLE_EQ(chart.GetTimeDelta().m_span, 30.0 / 86400.0) << "nothing stored: constructor's span";
        // Two steps out take the span from 30 to 120 seconds, which is the value the stored bytes
        // are compared with.
        chart.ZoomOut();
        chart.ZoomOut();
        chart.DestroyWindow();  // saves
    }
    EXPECT_EQ(StoredBytes(), DoubleBytes(120.0 / 86400.0)) << "8 bytes: the span in days";
    {
        // Built with five minutes so that a result of 120 seconds can come from nowhere but the
        // registry.
        StoredChart chart(COleDateTimeSpan(0, 0, 5, 0));
        ASSERT_TRUE(chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 100), &host.wnd, 1));
        EXPECT_DOUBLE_EQ(chart.GetTimeDelta().m_span, 120.0 / 86400.0);
    }
    // Written after the block above has ended, so that nothing the second chart does on closing
    // can replace it. Half a day is the 12 hours expected below.
    StoreBytes(DoubleBytes(0.5));
    StoredChart chart(COleDateTimeSpan(0, 0, 5, 0));
    ASSERT_TRUE(chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 100), &host.wnd, 1));
    EXPECT_EQ(chart.GetTimeDelta().GetTotalHours(), 12.0);
}

// A damaged stored span neither fails the creation nor reaches the layout; it is not written
// over when the chart closes either.
TEST(GanttChartTest, DamagedStoredSpanKeepsTheConstructorsSpan)
{
    const std::vector<std::vector<BYTE>> damaged = {
        {0x01, 0x02, 0x03},                                     // truncated
        DoubleBytes(3615897.5),                                 // beyond the span range
        DoubleBytes(-0.5),                                      // negative
        DoubleBytes(0.0),                                       // no time per pixel
        DoubleBytes(std::numeric_limits<double>::quiet_NaN()),  // not a number
        DoubleBytes(std::numeric_limits<double>::infinity()),
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        // A fresh registry for each case keeps one case's bytes from reaching the next.
        TestRegistry registry;
        StoreBytes(damaged[i]);
        Host host(300, 100);
        {
            StoredChart chart(COleDateTimeSpan(0, 0, 1, 0));
            EXPECT_TRUE(chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 100), &host.wnd, 1)) << "case " << i;
            EXPECT_DOUBLE_EQ(chart.GetTimeDelta().m_span, kMinute) << "case " << i;
            // At one minute per pixel an hour is 60 pixels; 59 leaves room for rounding. A zero or
            // non-finite span that reached the layout would miss this.
            EXPECT_GE(chart.TimeToClient(chart.GetLeftmostDateTime() + COleDateTimeSpan(0, 1, 0, 0)), 59) << "case " << i;
            // Closing is the moment a chart saves, so the window must go before the stored bytes
            // are compared.
            chart.DestroyWindow();
        }
        EXPECT_EQ(StoredBytes(), damaged[i]) << "case " << i << ": the stored bytes stay";
    }
}

// Drops the alpha byte; the expected colours are masked the same way before they are compared.
QRgb PixelAt(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

TEST(GanttChartTest, BarsArePlacedByTimePerPixel)
{
    Host host(760, 200);
    CBGGanttView view;
    ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 760, 200), &host.wnd, 1));
    CBCGPGanttChart* chart = view.GetChart();
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(chart->SetTimeDelta(COleDateTimeSpan(0, 0, 0, 30)));  // 120 pixels an hour
    chart->SetLeftmostDateTime(COleDateTime(2026, 12, 14, 18, 0, 0));
    // The last two numbers are the expected edges in pixels from 18:00 at two pixels a minute:
    // 18:15 is 15 minutes, so 30, and 20:00 is 120 minutes, so 240.
    const struct {
        const char16_t* name;
        int h0, m0, h1, m1;
        COLORREF colour;
        int left, right;
    } rows[] = {
        {u"Tagesschau", 18, 0, 18, 15, RGB(70, 130, 180), 0, 30},
        {u"Spielfilm", 18, 15, 20, 0, RGB(214, 96, 77), 30, 240},
        {u"Sportschau", 19, 30, 21, 0, RGB(90, 160, 90), 180, 360},
        {u"Nachrichten", 20, 45, 21, 30, RGB(150, 110, 190), 330, 420},
    };
    for (const auto& r : rows) {
        auto* item = new CBCGPGanttItem;
        item->SetName(r.name);
        item->SetInterval(COleDateTime(2026, 12, 14, r.h0, r.m0, 0), COleDateTime(2026, 12, 14, r.h1, r.m1, 0));
        item->SetPrimaryColor(r.colour);
        chart->GetStorage()->Add(item);
    }
    // Lets pending layout and paint work run before the picture is taken.
    AfxPumpMessages(20);
    const QImage img = chart->GetWidget()->grab().toImage();
    for (int i = 0; i < 4; ++i) {
        const CRect rc = chart->GetItemRect(i);
        EXPECT_EQ(rc.left, rows[i].left) << i;
        EXPECT_EQ(rc.right, rows[i].right) << i;
        // Samples at mid-height, two pixels inside each end and two beyond the right one, so a bar
        // drawn too short or too long fails even when its rectangle is right.
        const int cy = (rc.top + rc.bottom) / 2;
        EXPECT_EQ(PixelAt(img, rc.left + 2, cy), QRgbFromColorRef(rows[i].colour) & 0xFFFFFF) << i;
        EXPECT_EQ(PixelAt(img, rc.right - 2, cy), QRgbFromColorRef(rows[i].colour) & 0xFFFFFF) << i;
        EXPECT_NE(PixelAt(img, rc.right + 2, cy), QRgbFromColorRef(rows[i].colour) & 0xFFFFFF) << i;
    }
    // x = 200 lies within the time range of both Spielfilm (30 to 240) and Sportschau (180 to
    // 360), so the row's height has to decide the hit.
    EXPECT_EQ(chart->HitTest(CPoint(200, chart->GetItemRect(2).top + 3)), chart->GetStorage()->GetItem(2));
    EXPECT_NE(chart->QueryToolTipText(chart->GetStorage()->GetItem(1)).Find(u"18:15 - 20:00"), -1);
    SaveScreenshot(view.GetWidget(), "gantt");

    BCGP_GANTT_CONTROL_ROW row;
    row.pItem = chart->GetStorage()->GetItem(0);
    row.strName = u"edited";
    EXPECT_FALSE(view.GetControl().WriteRow(row)) << "the grid does not write back";
    EXPECT_EQ(chart->GetStorage()->GetItem(0)->GetName(), CString(u"Tagesschau"));
}

class Recording : public CObject {
public:
    static int alive;
    Recording() { ++alive; }
    ~Recording() override { --alive; }
};
int Recording::alive = 0;

TEST(AppointmentTest, CloneSharesUserDataWhichOutlivesIt)
{
    Recording rec;
    CBGAppointment app(COleDateTime(2026, 12, 15, 20, 15, 0), COleDateTime(2026, 12, 15, 21, 45, 0), u"Tatort", RGB(255, 230, 180));
    app.SetUserData(&rec);
    CBCGPAppointment* clone = app.Clone();
    ASSERT_NE(clone, nullptr);
    auto* bg = dynamic_cast<CBGAppointment*>(clone);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->GetUserData(), &rec);
    EXPECT_EQ(bg->GetDescription(), CString(u"Tatort"));
    EXPECT_EQ(bg->GetBackgroundColor(), RGB(255, 230, 180));
    // Were the user data deleted along with the clone, the count would fall to 0.
    delete clone;
    EXPECT_EQ(Recording::alive, 1) << "the clone does not own the user data";
}

TEST(AppointmentTest, StoringLosesTheUserData)
{
    Recording rec;
    CBGAppointment app(COleDateTime(2026, 12, 15, 20, 15, 0), COleDateTime(2026, 12, 15, 21, 45, 0), u"Tatort");
    app.SetUserData(&rec);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        app.Serialize(ar);
        // Closing flushes the archive's buffer into the file, which must happen before the file is
        // rewound and read.
        ar.Close();
    }
    file.SeekToBegin();
    CBGAppointment back;
    {
        CArchive ar(&file, CArchive::load);
        back.Serialize(ar);
    }
    // The pointer was set before storing, so null here shows that it did not travel with the
    // description and the times.
    EXPECT_EQ(back.GetUserData(), nullptr);
    EXPECT_EQ(back.GetDescription(), CString(u"Tatort"));
    EXPECT_EQ(back.GetStart().GetHour(), 20);
}

TEST(PlannerTest, WeekShowsAppointmentsByDay)
{
    Host host(820, 520);
    CBCGPPlannerManagerCtrl planner;
    planner.SetType(CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_WEEK);
    planner.SetDate(COleDateTime(2026, 12, 16, 12, 0, 0));  // a Wednesday
    ASSERT_TRUE(planner.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 820, 520), &host.wnd, 1));
    planner.SetFirstHour(17);
    // Hour 17 would need a scroll of 17 * 40 = 680, but the day is 960 pixels high and 496 are
    // visible below the 24-pixel heading, so the scroll stops at 464.
    EXPECT_EQ(planner.GetVerticalScroll(), 24 * 40 - (520 - 24)) << "no empty space after midnight";
    EXPECT_EQ(planner.GetDateStart().GetDay(), 14) << "the week starts on Monday";
    Recording rec;
    const struct {
        int day, h0, m0, h1, m1;
        const char16_t* text;
        COLORREF colour;
    } apps[] = {
        {14, 18, 0, 18, 15, u"Tagesschau", RGB(198, 222, 255)},
        {15, 20, 15, 21, 45, u"Tatort", RGB(255, 226, 178)},
        {17, 19, 30, 21, 0, u"Fussball", RGB(200, 236, 200)},
        {20, 17, 30, 19, 0, u"Doku", RGB(232, 214, 246)},
    };
    for (const auto& a : apps) {
        auto* app = new CBGAppointment(COleDateTime(2026, 12, a.day, a.h0, a.m0, 0), COleDateTime(2026, 12, a.day, a.h1, a.m1, 0), a.text, a.colour);
        app->SetUserData(&rec);
        planner.AddAppointment(app);
    }
    AfxPumpMessages(20);
    const QImage img = planner.GetWidget()->grab().toImage();
    for (int i = 0; i < 4; ++i) {
        // Column 0 is Monday the 14th, so the 20th gives column 6.
        const int day = apps[i].day - 14;
        // Tatort starts at 20.25 hours, 810 pixels into the day; adding the heading's 24 and
        // taking off the scroll of 464 puts its top at 370.
        const CRect rc = planner.GetAppointmentRect(planner.GetAppointment(i), day);
        ASSERT_FALSE(rc.IsRectEmpty()) << i;
        // Scrolled as far towards 17:00 as the day reaches: the window shows the day's last hours.
        EXPECT_EQ(rc.top, 24 + static_cast<int>(std::lround((apps[i].h0 + apps[i].m0 / 60.0) * 40)) - planner.GetVerticalScroll()) << i;
        // Three pixels in from the corner still falls inside the shortest entry, whose 15 minutes
        // are 10 pixels high.
        EXPECT_EQ(PixelAt(img, rc.right - 3, rc.bottom - 3), QRgbFromColorRef(apps[i].colour) & 0xFFFFFF) << i;
        // The neighbouring column must have no rectangle for this entry; the modulo wraps Sunday
        // round to Monday.
        EXPECT_TRUE(planner.GetAppointmentRect(planner.GetAppointment(i), (day + 1) % 7).IsRectEmpty()) << i;
    }
    SaveScreenshot(planner.GetWidget(), "planner");
}

}  // namespace
