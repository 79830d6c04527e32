/*
 * Checks how the chart derives the cell spans of its two header rows and its grid spacings from
 * the zoom, and how header labels come out in German and English. The cases set a zoom in pixels
 * per day, let the chart work out its headers, and read the results back as fractions of a day.
 * The default locale is shared by the whole process, so the fixture sets it before the chart is
 * created and resets it afterwards. One case swaps the font, because the label width decides which
 * step fits.
 */
#include "GuideFixture.h"

#include <QFontMetrics>
#include <QLocale>

#include "Font.h"

using namespace guide;

namespace {

constexpr double kHour = 1.0 / 24.0;

class TimeScale : public ChartFixture {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        ChartFixture::SetUp();
    }
    // Later tests in the same process must not inherit the language a case set last.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    // The time delta is the time of one pixel: 2400 pixels a day make 86400 / 2400 = 36 seconds. A
    // failed assertion here leaves this helper but not the calling test.
    void Zoom(double pixelsPerDay) { ASSERT_TRUE(chart.SetTimeDelta(COleDateTimeSpan(1.0 / pixelsPerDay))); }
    double Major() const { return chart.GetMajorGridSpacing().m_span; }
    double Minor() const { return chart.GetMinorGridSpacing().m_span; }
    double Lower() const { return chart.GetLowerHeader().dtCellTimeDelta.m_span; }
    double Upper() const { return chart.GetUpperHeader().dtCellTimeDelta.m_span; }
};

TEST_F(TimeScale, NonPositiveSpanChangesNothing)
{
    Zoom(2400);
    const auto lower = chart.GetLowerHeader(), upper = chart.GetUpperHeader();
    const double major = Major(), minor = Minor();
    for (double span : {0.0, -1.0 / 2400}) {
        // Written straight into the member, past SetTimeDelta, so that UpdateHeaders itself meets
        // the zero or negative span.
        chart.m_timeDelta.m_span = span;
        chart.UpdateHeaders();
        EXPECT_EQ(chart.GetLowerHeader().dtCellTimeDelta.m_span, lower.dtCellTimeDelta.m_span);
        EXPECT_EQ(chart.GetLowerHeader().sDateFormat, lower.sDateFormat);
        EXPECT_EQ(chart.GetUpperHeader().nTimeFormat, upper.nTimeFormat);
        EXPECT_EQ(Major(), major);
        EXPECT_EQ(Minor(), minor);
    }
}

// The font of the tests (DejaVu Sans, 12 px): the blended character width and the widest.
TEST_F(TimeScale, StepsAndSpacingsByPixelsPerDay)
{
    const QFontMetrics fm(chart.GetWidget()->font());
    // Integer arithmetic: a widest character of 22 and an average of 7 would give (22 + 14) / 3 =
    // 12. The expected values below are fixed numbers, so w serves just as a font check and in the
    // failure text.
    const int w = (fm.maxWidth() + 2 * fm.averageCharWidth()) / 3;
    ASSERT_GT(w, 0);
    // Spans are in days. At 241 pixels a day an hour is just over 10 pixels wide and still serves
    // as a spacing; at 240 it is exactly 10 and no longer does.
    const struct {
        double perDay;
        double lower, upper, major, minor;
    } cases[] = {
        // 241 and 240: a 1-hour major spacing, then 1 day.
        {241, 4 * kHour, 1.0, 4 * kHour, kHour},  // the 4-hour lower cells are larger: swapped
        {240, 4 * kHour, 1.0, 1.0, 4 * kHour},
        // 9 and 8: 1 day, then 7 days.
        {9, 28.0, 365.0, 28.0, 1.0},
        {8, 28.0, 365.0, 28.0, 7.0},
        // 4 and 3: 7 days, then 28 days with a 365-day minor spacing, swapped.
        {4, 28.0, 365.0, 28.0, 7.0},
        {3, 28.0, 365.0, 365.0, 28.0},
        // Equal spacings: a 1-day lower cell and a 1-day major spacing give the upper header's span.
        {40, 1.0, 28.0, 28.0, 1.0},
    };
    for (const auto& c : cases) {
        Zoom(c.perDay);
        // 1e-9 of a day is less than a tenth of a millisecond: room for rounding in fractions such
        // as 1/6, but not for a wrong step.
        EXPECT_NEAR(Lower(), c.lower, 1e-9) << c.perDay << " w=" << w;
        EXPECT_NEAR(Upper(), c.upper, 1e-9) << c.perDay;
        EXPECT_NEAR(Major(), c.major, 1e-9) << c.perDay;
        EXPECT_NEAR(Minor(), c.minor, 1e-9) << c.perDay;
    }
}

TEST_F(TimeScale, WideFontStartsAtALongerStep)
{
    // 8640 pixels a day are 10 seconds a pixel, so a half hour, the next step expected below, is
    // 180 pixels.
    Zoom(96 * 90);  // 90 pixels a quarter hour
    EXPECT_NEAR(Lower(), 1.0 / 96, 1e-9);
    EXPECT_EQ(chart.GetLowerHeader().nTimeFormat, 3) << "hours and minutes fit";
    CFont wide;
    LOGFONTW lf{};
    lf.lfHeight = -48;
    const std::u16string face = u"DejaVu Sans";
    // The copy brings no terminator; the zeroed structure supplies it.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    ASSERT_TRUE(wide.CreateFontIndirect(&lf));
    // No zoom follows, so the font change alone has to renew the headers.
    chart.SetFont(&wide);
    const QFontMetrics fm(wide.GetQFont());
    const int w = (fm.maxWidth() + 2 * fm.averageCharWidth()) / 3;
    // The minutes-only label does not fit 90 pixels, "23:59" not 180; the minutes do.
    ASSERT_GT(2 * w + 3, 90);
    // Together the three limits hold for w from 44 to 88. With another font size the expected
    // half-hour step would prove nothing, so the test stops here.
    ASSERT_GT(5 * w + 3, 180);
    ASSERT_LE(2 * w + 3, 180);
    EXPECT_NEAR(Lower(), 1.0 / 48, 1e-9);
    EXPECT_EQ(chart.GetLowerHeader().nTimeFormat, 2);
    // The chart outlives the local font and must let go of it first.
    chart.SetFont(nullptr);
}

TEST_F(TimeScale, LabelsInTheUsersLocale)
{
    // The kinds are 1 for hours, 2 for minutes, 3 for both; 0 and the unknown 7 add no time. Date
    // and time are joined without a gap, so "dd" with kind 3 gives "3023:59", and the 59 seconds
    // are cut off, not rounded up.
    const COleDateTime sample(1980, 11, 30, 23, 59, 59);
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        const char16_t* format;
        int kind;
        const char16_t* label;
    } cases[] = {
        {QLocale::German, QLocale::Germany, u"Long", 0, u"Sonntag, 30. November 1980"},
        {QLocale::German, QLocale::Germany, u"short", 0, u"30.11.1980"},
        {QLocale::German, QLocale::Germany, u"d MMM", 0, u"30 Nov."},
        {QLocale::German, QLocale::Germany, u"MMMM yyyy", 0, u"November 1980"},
        {QLocale::German, QLocale::Germany, u"", 3, u"23:59"},
        {QLocale::German, QLocale::Germany, u"", 1, u"23"},
        {QLocale::German, QLocale::Germany, u"", 2, u"59"},
        {QLocale::German, QLocale::Germany, u"dd", 3, u"3023:59"},
        {QLocale::English, QLocale::UnitedStates, u"Long", 0, u"Sunday, November 30, 1980"},
        {QLocale::English, QLocale::UnitedStates, u"Short", 0, u"11/30/1980"},
        {QLocale::English, QLocale::UnitedStates, u"MMM", 0, u"Nov"},
        {QLocale::English, QLocale::UnitedStates, u"", 1, u"11 PM"},
        {QLocale::English, QLocale::UnitedStates, u"", 3, u"11:59 PM"},
        {QLocale::English, QLocale::UnitedStates, u"", 0, u""},
        {QLocale::English, QLocale::UnitedStates, u"", 7, u""},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(c.language, c.territory));
        const CString label = CBCGPGanttChart::FormatHeaderLabel(sample, c.format, c.kind);
        EXPECT_EQ(label, CString(c.label)) << QLocale().name().toStdString() << " " << QString::fromUtf16(label.GetString()).toStdString();
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Zoom(24 * 120);
    AfxPumpMessages(20);
    SaveScreenshot(chart.GetWidget(), "schedix_timescale_en");
    // Coarser, in German: days above two-hour cells.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A day is 300 pixels here and a two-hour cell 25.
    Zoom(300);
    EXPECT_NEAR(Upper(), 1.0, 1e-9);
    chart.Invalidate();
    AfxPumpMessages(20);
    SaveScreenshot(chart.GetWidget(), "schedix_timescale_de");
}

}  // namespace
