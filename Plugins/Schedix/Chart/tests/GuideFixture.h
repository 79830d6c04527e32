// A small guide for the chart tests: bouquets of channels with back-to-back events, a chart
// window in a host window, and a registry of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "BouquetArray.h"
#include "CEPGGanttChart.h"
#include "GuiTestEnv.h"
#include "TestRegistry.h"
#include "UiThread.h"

namespace guide {

inline const COleDateTime kStart(2026, 12, 14, 18, 0, 0);
constexpr double kMinute = 1.0 / 1440.0;
constexpr double kSecond = 1.0 / 86400.0;

// Channel c of bouquet b: n events of 30 minutes from kStart, IDs "b<b>c<c>e<i>".
inline CChannel* MakeChannel(const CString& bouquetID, int b, int c, int n, const char16_t* title = u"Sendung")
{
    CString id, name;
    id.Format(u"1:0:1:%d:%d:0:0:0:", b, c);
    name.Format(u"Kanal %d.%d", b, c);
    auto* channel = new CChannel(bouquetID, id, name, u"192", COleDateTime(), 0, 0, 0);
    for (int i = 0; i < n; ++i) {
        CString eid;
        eid.Format(u"b%dc%de%d", b, c, i);
        channel->GetEPGArray()->Add(new CEPG(eid, kStart.m_dt + i * 30 * kMinute, 30 * kMinute, title, u""));
    }
    return channel;
}

inline void MakeBouquets(CBouquetArray& out, int bouquets, int channels, int events)
{
    for (int b = 0; b < bouquets; ++b) {
        CString id, name;
        id.Format(u"bq%d", b);
        name.Format(u"Bouquet %d", b);
        auto* bouquet = new CBouquet(id, name);
        for (int c = 0; c < channels; ++c) bouquet->AddChannel(MakeChannel(id, b, c, events));
        out.Add(bouquet);
    }
}

struct Host {
    CWnd wnd;
    Host(int w, int h) { EXPECT_TRUE(wnd.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, w, h), nullptr, 0)); }
    ~Host() { wnd.DestroyWindow(); }
};

// The chart with its protected parts reachable.
class TestChart : public CEPGGanttChart {
public:
    using CBCGPGanttChart::m_headerLarge;
    using CBCGPGanttChart::m_headerSmall;
    using CBCGPGanttChart::m_timeDelta;
    using CBCGPGanttChart::DoPaint;

    // The layout's bars (level 4).
    std::vector<CEPGGanttItem*> Bars() const
    {
        std::vector<CEPGGanttItem*> bars;
        for (const auto& row : GetRowLayout())
            if (auto* bar = dynamic_cast<CEPGGanttItem*>(row.pItem); bar && bar->GetHierarchyLevel() == CEPGGanttItem::LevelBar)
                bars.push_back(bar);
        return bars;
    }
    const CBCGPGanttChart::CRowLayout* RowOf(const CBCGPGanttItem* item) const
    {
        for (const auto& row : GetRowLayout())
            if (row.pItem == item) return &row;
        return nullptr;
    }
    CEPGGanttItem* StorageItem(int i) const { return dynamic_cast<CEPGGanttItem*>(GetStorage()->GetItem(i)); }
};

class ChartFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(chart.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 900, 400), &host.wnd, 1));
        chart.SetTimeDelta(COleDateTimeSpan(0, 0, 0, 30));  // 120 pixels an hour
        chart.SetLeftmostDateTime(kStart);
    }
    TestRegistry registry;
    Host host{900, 400};
    TestChart chart;
    CBouquetArray bouquets;
};

}  // namespace guide
