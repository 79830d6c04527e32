// The chart's time scale: the two header rows and the grid-line spacings for the zoom.
#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <cmath>

#include "CEPGGanttChart.h"
#include "Font.h"

namespace {
// One step of the scale: the span of a cell, the unit it belongs to, and how it is labelled.
struct TimeStep {
    double span;  // days
    int group;
    const char16_t* dateFormat;
    int timeKind;
};

// Finest first; within a unit, the longest label first.
constexpr TimeStep kSteps[] = {
    {1.0 / 96, 16, u"", 3},       {1.0 / 96, 16, u"", 2},      {1.0 / 48, 16, u"", 3},    {1.0 / 48, 16, u"", 2},
    {1.0 / 24, 10, u"", 3},       {1.0 / 24, 10, u"", 1},      {1.0 / 12, 10, u"", 3},    {1.0 / 12, 10, u"", 1},
    {1.0 / 6, 10, u"", 3},        {1.0 / 6, 10, u"", 1},       {1.0, 5, u"Long", 0},      {1.0, 5, u"Short", 0},
    {1.0, 5, u"d MMM", 0},        {1.0, 5, u"dd", 0},          {28.0, 3, u"MMMM yyyy", 0}, {28.0, 3, u"MMMM", 0},
    {28.0, 3, u"MMM", 0},         {28.0, 3, u"MM", 0},         {365.0, 1, u"yyyy", 0},
};
constexpr int kStepCount = static_cast<int>(sizeof(kSteps) / sizeof(kSteps[0]));
static_assert(kStepCount == 19);

constexpr double kHalfSecond = 5.787037037037037e-6;

void Take(BCGP_GANTT_CHART_HEADER& header, const TimeStep& step)
{
    header.dtCellTimeDelta = COleDateTimeSpan(step.span);
    header.sDateFormat = step.dateFormat;
    header.nTimeFormat = step.timeKind;
}
}  // namespace

void CEPGGanttChart::UpdateHeaders()
{
    const double pixelSpan = GetTimeDelta().m_span;
    if (!(pixelSpan > 0.0)) return;

    // The text metrics of the chart's font.
    const QFont font = m_pFont ? m_pFont->GetQFont() : GetWidget() ? GetWidget()->font() : QApplication::font();
    const QFontMetrics fm(font);
    const int maxChar = fm.maxWidth(), aveChar = fm.averageCharWidth(), overhang = 0;
    const int w = (maxChar + 2 * aveChar) / 3;

    SYSTEMTIME st{1980, 11, 0, 30, 23, 59, 59, 0};
    COleDateTime sample(st);
    if (sample.GetStatus() != COleDateTime::valid) sample.SetStatus(COleDateTime::invalid);

    auto cellWidth = [pixelSpan](const TimeStep& step) { return static_cast<int>(step.span / pixelSpan); };
    auto label = [&sample](const TimeStep& step) { return FormatHeaderLabel(sample, step.dateFormat, step.timeKind); };

    // The lower header: the finest step whose label fits a cell.
    int lower = kStepCount - 1;
    for (int i = 0; i < kStepCount; ++i) {
        const CString text = label(kSteps[i]);
        if (text.IsEmpty()) continue;
        Take(m_headerSmall, kSteps[i]);
        lower = i;
        if (cellWidth(kSteps[i]) >= text.GetLength() * w + overhang + 3) break;
    }

    // The upper header: the first step of a coarser unit whose label fits, measured with the
    // widest character.
    Take(m_headerLarge, kSteps[lower]);
    for (int i = lower; i < kStepCount; ++i) {
        if (kSteps[i].group == kSteps[lower].group) continue;
        const CString text = label(kSteps[i]);
        if (text.IsEmpty()) continue;
        Take(m_headerLarge, kSteps[i]);
        if (cellWidth(kSteps[i]) >= text.GetLength() * maxChar + overhang + 3) break;
    }

    // Grid-line spacings by pixels per day.
    COleDateTimeSpan minor = m_headerSmall.dtCellTimeDelta, major;
    const int perDay = static_cast<int>(1.0 / pixelSpan);
    if (perDay > 240) major = COleDateTimeSpan(0, 1, 0, 0);
    else if (perDay >= 9) major = COleDateTimeSpan(1, 0, 0, 0);
    else if (perDay >= 4) major = COleDateTimeSpan(7, 0, 0, 0);
    else {
        major = COleDateTimeSpan(28, 0, 0, 0);
        minor = COleDateTimeSpan(365, 0, 0, 0);
    }
    if (std::fabs(major.m_span - minor.m_span) <= kHalfSecond) major = m_headerLarge.dtCellTimeDelta;
    if (major.GetStatus() == COleDateTimeSpan::valid && minor.GetStatus() == COleDateTimeSpan::valid && minor.m_span > major.m_span)
        std::swap(major, minor);
    m_dtGridLinesLargeSpan = major;
    m_dtGridLinesSmallSpan = minor;
    InvalidateHeaders();
}
