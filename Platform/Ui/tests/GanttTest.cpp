/*
 * Drives the Gantt chart, its grid view and the day planner in host windows, and checks scrolling,
 * painting, group folding, dragging and text labels. The scrolling, painting and dragging tests
 * share one set-up: a Host, a chart inside it, a left edge at kStart and rows from Fill; geometry
 * is then read back through GetItemRect and GetVisibleChartArea. Input arrives as Qt wheel events
 * or scroll bar values. CountingChart brings its own renderer, so a paint can be judged by the
 * number of bars drawn as well as by pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

#include "CDC.h"
#include "GuiTestEnv.h"
#include "KitGantt.h"
#include "LocaleFormat.h"
#include "Resources.h"

namespace {

const COleDateTime kStart(2026, 12, 14, 18, 0, 0);
constexpr double kMinute = 1.0 / 1440.0;

// Parent window for one test. Declare it before the control: locals are destroyed in reverse
// order, so the child goes first. EXPECT is used because ASSERT returns from the function, which a
// constructor does not allow.
struct Host {
    CWnd wnd;
    Host(int w, int h) { EXPECT_TRUE(wnd.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, w, h), nullptr, 0)); }
    ~Host() { wnd.DestroyWindow(); }
};

// Counts the bars drawn.
class CountingRenderer : public CBCGPGanttRenderer {
public:
    void DrawBar(CBCGPGanttDrawContext& ctx) override
    {
        ++bars;
        CBCGPGanttRenderer::DrawBar(ctx);
    }
    int bars = 0;
};

class CountingChart : public CBCGPGanttChart {
public:
    // The cast is unchecked: it holds only as long as the chart's renderer is the one made by
    // QueryRenderer.
    CountingRenderer* Renderer() { return static_cast<CountingRenderer*>(GetRenderer()); }
    using CBCGPGanttChart::m_nDragMode;
    using CBCGPGanttChart::m_szDragOffset;

protected:
    CBCGPGanttRenderer* QueryRenderer() override { return new CountingRenderer; }
};

// n rows, row i holding one bar of 30 minutes starting i % 60 minutes after kStart.
void Fill(CBCGPGanttChart& chart, int n)
{
    for (int i = 0; i < n; ++i) {
        auto* item = new CBCGPGanttItem;
        CString name;
        name.Format(u"Zeile %d", i);
        item->SetName(name);
        // The start wraps every 60 rows, so the bars stay near kStart: row 199 gives 199 % 60 =
        // 19, a bar from 18:19 to 18:49.
        item->SetInterval(COleDateTime(kStart.m_dt + (i % 60) * kMinute), COleDateTime(kStart.m_dt + (i % 60 + 30) * kMinute));
        chart.GetStorage()->AddItem(item);
    }
}

// Delivers one wheel event at the widget's centre. sendEvent runs the handler before it returns,
// so the new position can be checked on the next line. The pixel delta is empty, which leaves the
// angle; 120 is one notch.
void Wheel(QWidget* w, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF pos(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

QScrollBar* Bar(QWidget* w, Qt::Orientation o)
{
    for (auto* bar : w->findChildren<QScrollBar*>())
        if (bar->orientation() == o) return bar;
    return nullptr;
}

TEST(GanttScroll, RowsAndHoursOutsideTheWindowAreReachable)
{
    Host host(640, 300);
    CountingChart chart;
    ASSERT_TRUE(chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 640, 300), &host.wnd, 1));
    chart.SetTimeDelta(COleDateTimeSpan(0, 0, 0, 30));  // 2 pixels a minute
    chart.SetLeftmostDateTime(kStart);
    chart.SetScrollTimeRange(kStart, COleDateTime(kStart.m_dt + 1.0));
    Fill(chart, 200);
    AfxPumpMessages(20);
    QWidget* w = chart.GetWidget();
    QScrollBar* v = Bar(w, Qt::Vertical);
    QScrollBar* h = Bar(w, Qt::Horizontal);
    ASSERT_TRUE(v && h);
    const CRect area = chart.GetVisibleChartArea();
    // The scroll range is the content less what already fits: 200 rows vertically, and
    // horizontally one day, 1440 minutes at 2 pixels, 2880 in all.
    EXPECT_EQ(v->maximum(), 200 * chart.GetRowHeight() - area.Height());
    EXPECT_EQ(h->maximum(), 2 * 1440 - area.Width());

    // The last row is below the window until the rows are scrolled to the end.
    EXPECT_GT(chart.GetItemRect(199).top, area.bottom);
    v->setValue(v->maximum());
    EXPECT_EQ(chart.GetVerticalScroll(), v->maximum());
    const CRect last = chart.GetItemRect(199);
    EXPECT_LE(last.bottom, area.bottom);
    EXPECT_GE(last.top, area.top);
    EXPECT_EQ(chart.HitTest(CPoint(last.left + 2, last.top + 2)), chart.GetStorage()->GetItem(199));

    // The wheel: a notch up is three rows up; with shift, or sideways, the time moves.
    Wheel(w, QPoint(0, 120));
    EXPECT_EQ(chart.GetVerticalScroll(), v->maximum() - 3 * chart.GetRowHeight());
    const int left = chart.GetItemRect(0).left;
    Wheel(w, QPoint(0, -120), Qt::ShiftModifier);
    // Turns days into pixels, 2880 to the day at this scale, and rounds off the floating-point
    // residue. An area 600 pixels wide should move by 100, which is 50 minutes.
    const int moved = static_cast<int>(std::lround((chart.GetLeftmostDateTime().m_dt - kStart.m_dt) * 2880.0));
    EXPECT_EQ(moved, area.Width() / 6) << "a sixth of the width a notch";
    EXPECT_EQ(chart.GetItemRect(0).left, left - moved) << "the bars move with the time";
    // The plain sideways wheel must take the same step as the shifted one, only backwards, or the
    // time would not return to kStart.
    Wheel(w, QPoint(120, 0));
    EXPECT_NEAR(chart.GetLeftmostDateTime().m_dt, kStart.m_dt, 1e-9);

    // The scroll bar reaches the end of the range: a bar at 23:30 comes into view.
    h->setValue(h->maximum());
    const COleDateTime late(kStart.m_dt + 1.0 - 30 * kMinute);
    EXPECT_TRUE(chart.IsTimeVisible(late));
    EXPECT_NEAR(chart.GetLeftmostDateTime().m_dt, kStart.m_dt + h->maximum() * 30.0 / 86400.0, 1e-9);
    // Scrolling only shifts the laid-out bars: a rebuild gives the same places.
    const CRect shifted = chart.GetItemRect(150);
    chart.InvalidateChart();
    EXPECT_EQ(chart.GetItemRect(150), shifted);
}

TEST(GanttScroll, PaintDrawsOnlyTheVisibleRows)
{
    Host host(800, 400);
    CountingChart chart;
    ASSERT_TRUE(chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 800, 400), &host.wnd, 1));
    chart.SetTimeDelta(COleDateTimeSpan(0, 0, 0, 30));
    chart.SetLeftmostDateTime(kStart);
    Fill(chart, 2000);
    const CRect area = chart.GetVisibleChartArea();
    // Rounds up, so a row cut off at the bottom counts: 350 pixels of 20-pixel rows give (350 +
    // 19) / 20 = 18.
    const int rows = (area.Height() + chart.GetRowHeight() - 1) / chart.GetRowHeight();
    QImage img(800, 400, QImage::Format_ARGB32_Premultiplied);
    // Top, middle and beyond the end: 2000 full rows is more than the largest useful offset, so
    // the last case passes only if the chart stops at the last windowful.
    for (int offset : {0, 10000, 2000 * chart.GetRowHeight()}) {
        chart.SetVerticalScroll(offset);
        chart.Renderer()->bars = 0;
        QPainter p(&img);
        CDC dc(&p);
        chart.PaintTo(&dc);
        // One bar either way is allowed, since an offset inside a row leaves a partial row at the
        // top and another at the bottom. Drawing hidden rows as well would go far past the bound.
        EXPECT_GE(chart.Renderer()->bars, rows - 1) << offset;
        EXPECT_LE(chart.Renderer()->bars, rows + 1) << offset;
    }
}

TEST(GanttKit, GroupsCollapseAndExpandTheirItems)
{
    Host host(600, 300);
    CBCGPGanttView view;
    ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 300), &host.wnd, 1));
    CBCGPGanttChart* chart = view.GetChart();
    // group A (level 0) with a, group B (level 1, collapsed) with b1 b2, then c (level 0)
    struct {
        const char16_t* name;
        UINT level;
        BOOL group;
    } rows[] = {{u"A", 0, TRUE}, {u"a", 1, FALSE}, {u"B", 1, TRUE}, {u"b1", 2, FALSE}, {u"b2", 2, FALSE}, {u"C", 0, FALSE}};
    // Rows are added in display order and the levels make the tree: a group holds the rows after
    // it up to the next one at its own level or above.
    for (const auto& r : rows) {
        auto* item = new CBCGPGanttItem;
        item->SetName(r.name);
        item->SetHierarchyLevel(r.level);
        item->SetGroupItem(r.group);
        item->SetInterval(kStart, COleDateTime(kStart.m_dt + 60 * kMinute));
        chart->GetStorage()->AddItem(item);
    }
    CBCGPGanttItemStorage* s = chart->GetStorage();
    // Set on B directly, before A is touched, so that expanding A later has an inner state to
    // preserve.
    s->GetItem(2)->SetCollapsed(TRUE);
    auto shown = [&] {
        CString out;
        for (int i = 0; i < s->GetCount(); ++i)
            if (s->GetItem(i)->IsVisible()) out += s->GetItem(i)->GetName();
        return out;
    };
    chart->ExpandGroup(s->GetItem(0), FALSE);
    EXPECT_EQ(shown(), CString(u"AC"));
    chart->ExpandGroup(s->GetItem(0), TRUE);
    EXPECT_EQ(shown(), CString(u"AaBC")) << "B stays collapsed";
    // A click on B's box in the grid expands it.
    AfxPumpMessages(20);
    view.GetControl().DoExpandGroup(view.GetControl().GetGrid(), 2, TRUE);
    EXPECT_EQ(shown(), CString(u"AaBb1b2C"));
    // The header, four rows and one more pixel land in the fifth row, index 4. The chart's
    // measures go into the grid's hit test, so both halves must use the same header and row
    // heights.
    EXPECT_EQ(view.GetControl().GetGrid()->RowFromPoint(chart->GetHeaderHeight() + 4 * chart->GetRowHeight() + 1), 4);
    EXPECT_EQ(chart->GetItemRect(5).top - chart->GetItemRect(4).top, chart->GetRowHeight());
    AfxPumpMessages(20);
    SaveScreenshot(view.GetWidget(), "gantt_groups");
}

TEST(GanttKit, DraggedBarIsDrawnOnATranslucentLayer)
{
    Host host(600, 200);
    CountingChart chart;
    ASSERT_TRUE(chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 200), &host.wnd, 1));
    chart.SetTimeDelta(COleDateTimeSpan(0, 0, 0, 30));
    chart.SetLeftmostDateTime(kStart);
    Fill(chart, 1);
    chart.GetStorage()->GetItem(0)->SetPrimaryColor(RGB(0, 0, 200));
    chart.GetStorage()->GetItem(0)->Select(TRUE);
    const CRect bar = chart.GetItemRect(0);
    chart.m_nDragMode = CBCGPGanttChart::BCGP_GANTT_DRAG_MOVE;
    chart.m_szDragOffset = CSize(100, 0);
    QImage img(600, 200, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        CDC dc(&p);
        chart.PaintTo(&dc);
    }
    // Past the bar's end, inside its dragged copy: a light blue, the row's white showing through.
    const QRgb ghost = img.pixel(bar.right + 50, (bar.top + bar.bottom) / 2 + 3);
    // The sampled point is 110 pixels from the bar's left edge: past its end at 60, and ten into
    // the copy that starts at 100. The bar's own colour has no red, so this much red must come
    // from the white beneath.
    EXPECT_GT(qRed(ghost), 120);
    EXPECT_GT(qBlue(ghost), qRed(ghost));
    EXPECT_EQ(chart.Renderer()->bars, 2);
    chart.m_nDragMode = CBCGPGanttChart::BCGP_GANTT_DRAG_NONE;
}

TEST(GanttPlanner, HoursBelowTheWindowAreReachable)
{
    Host host(500, 300);
    CBCGPPlannerManagerCtrl planner;
    planner.SetDate(COleDateTime(2026, 12, 14, 0, 0, 0));
    ASSERT_TRUE(planner.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 500, 300), &host.wnd, 1));
    auto* late = new CBCGPAppointment(COleDateTime(2026, 12, 14, 23, 0, 0), COleDateTime(2026, 12, 14, 23, 45, 0), u"Spät");
    planner.AddAppointment(late);
    AfxPumpMessages(20);
    EXPECT_GT(planner.GetAppointmentRect(late, 0).top, 300) << "below the window at first";
    QScrollBar* v = Bar(planner.GetWidget(), Qt::Vertical);
    ASSERT_NE(v, nullptr);
    // 24 hours at 40 pixels are 960; the window shows 300 less a header of 24, so 684 remain to
    // scroll.
    EXPECT_EQ(v->maximum(), 24 * 40 - (300 - 24));
    for (int i = 0; i < 40; ++i) Wheel(planner.GetWidget(), QPoint(0, -120));
    EXPECT_EQ(planner.GetVerticalScroll(), v->maximum()) << "the wheel stops at the day's end";
    const CRect r = planner.GetAppointmentRect(late, 0);
    // Scrolled to the end, the appointment stands whole between header and lower edge: 23:00 is at
    // 24 + 920 - 684 = 260, and 23:45 at 290.
    EXPECT_GE(r.top, 24);
    EXPECT_LE(r.bottom, 300);
    v->setValue(0);
    EXPECT_EQ(planner.GetVerticalScroll(), 0);
    planner.SetFirstHour(8);
    EXPECT_EQ(planner.GetFirstVisibleHour(), 8);
}

TEST(GanttPlanner, LongTitlesAreEllipsisedNotCut)
{
    const QFont font = QApplication::font();
    const QFontMetrics fm(font);
    const CString title(u"20:15 Die lange Nacht der Dokumentarfilme über das Leben in den Bergen des Nordens");
    const QString full = QString::fromUtf16(title.GetString());
    const QChar ellipsis(0x2026);
    struct Case {
        int width, lines;
    } cases[] = {{120, 1}, {120, 2}, {200, 3}, {60, 1}};
    for (const auto& c : cases) {
        const auto lines = CBCGPPlannerManagerCtrl::AppointmentLines(title, font, c.width, c.lines * fm.lineSpacing());
        // The title is too long for each of these boxes, so every line that fits must be used. The
        // exact count also guarantees that back() below has a line to return.
        ASSERT_EQ(static_cast<int>(lines.size()), c.lines) << c.width << "x" << c.lines;
        for (const auto& line : lines)
            EXPECT_LE(fm.horizontalAdvance(QString::fromUtf16(line.GetString())), c.width) << "no line runs out of its box";
        const QString last = QString::fromUtf16(lines.back().GetString());
        EXPECT_TRUE(last.endsWith(ellipsis)) << last.toStdString();
        // What is shown is the title's start, line after line.
        QString shown;
        for (const auto& line : lines) shown += QString::fromUtf16(line.GetString()) + QLatin1Char(' ');
        // Trims the joining space, cuts the ellipsis, then trims any space left before it. Joining
        // with a space fits only breaks between words.
        shown = shown.trimmed();
        shown.chop(1);
        EXPECT_TRUE(full.startsWith(shown.trimmed())) << shown.toStdString();
    }
    // A title that fits keeps every character and gets no ellipsis.
    const auto wide = CBCGPPlannerManagerCtrl::AppointmentLines(title, font, fm.horizontalAdvance(full) + 10, 4 * fm.lineSpacing());
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide.front(), title);
}

}  // namespace

TEST(GanttHeader, MonthNamesSpeakTheInterfaceLanguage)
{
    // The interface's language, whatever the system's locale says (LANGUAGE=de with LANG=C gave
    // "Dec" in the German interface); a locale of the interface's language keeps its own forms.
    const COleDateTime december(2026, 12, 15, 20, 15, 0);
    const struct {
        LANGID interfaceLanguage;
        QLocale system;
        const char16_t* month;
    } cases[] = {
        {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), QLocale::c(), u"Dez."},
        {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), QLocale(QLocale::English, QLocale::UnitedKingdom), u"Dez."},
        {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), QLocale(QLocale::German, QLocale::Austria), u"Dez."},
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), QLocale(QLocale::German, QLocale::Germany), u"Dec"},
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), QLocale(QLocale::English, QLocale::UnitedKingdom), u"Dec"},
    };
    for (const auto& c : cases) {
        // The order matters: FollowInterfaceLanguage works from the default locale and the
        // interface language, so both are set before it runs.
        QLocale::setDefault(c.system);
        SetUILanguageForTesting(c.interfaceLanguage);
        FollowInterfaceLanguage();
        EXPECT_EQ(CBCGPGanttChart::FormatHeaderLabel(december, u"MMM", 0), CString(c.month))
            << c.system.name().toStdString();
        EXPECT_EQ(QLocale().language() == QLocale::German, PRIMARYLANGID(c.interfaceLanguage) == LANG_GERMAN);
    }
    // the locale of the interface's own language stays as it is: its forms are the user's choice
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria));
    SetUILanguageForTesting(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
    FollowInterfaceLanguage();
    EXPECT_EQ(QLocale().territory(), QLocale::Austria);
    // Both settings outlive the test, so they are reset for the tests that run after it in this
    // process.
    SetUILanguageForTesting(0);
    QLocale::setDefault(QLocale::c());
}
