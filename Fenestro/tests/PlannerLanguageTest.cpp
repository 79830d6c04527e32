// The planner's day names follow the interface language.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "GuiTestEnv.h"
#include "KitGantt.h"
#include "Resources.h"

namespace {
// The caption cell of each day of the week, as the planner draws it in the language.
std::vector<QImage> DayCaptions(LANGID lang)
{
    SetUILanguageForTesting(lang);
    CWnd host;
    EXPECT_TRUE(host.CreateEx(0, nullptr, u"Planer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 720, 300), nullptr, 0));
    CBCGPPlannerManagerCtrl planner;
    planner.SetType(CBCGPPlannerManagerCtrl::BCGP_PLANNER_TYPE_WEEK);
    planner.SetDate(COleDateTime(2026, 12, 16, 12, 0, 0));
    EXPECT_TRUE(planner.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 720, 300), &host, 1));
    planner.SetFirstHour(18);
    AfxPumpMessages(10);
    const QImage img = planner.GetWidget()->grab().toImage();
    SaveScreenshot(planner.GetWidget(), lang == 1031 ? "planner_de" : "planner_en");
    std::vector<QImage> cells;
    for (int d = 0; d < 7; ++d) {
        // Day columns share the width right of the 48-pixel time bar; the caption is 24 high.
        const int w = (720 - 48) / 7;
        cells.push_back(img.copy(48 + d * w + 2, 2, w - 4, 20));
    }
    host.DestroyWindow();
    SetUILanguageForTesting(0);
    return cells;
}
}  // namespace

TEST(PlannerLanguage, DayNamesAreTheInterfaceLanguages)
{
    const std::vector<QImage> en = DayCaptions(1033), de = DayCaptions(1031);
    // Mo, Fr and Sa are written alike; Di/Tu, Mi/We, Do/Th and So/Su are not.
    for (int d : {0, 4, 5}) EXPECT_EQ(en[d], de[d]) << d;
    for (int d : {1, 2, 3, 6}) EXPECT_NE(en[d], de[d]) << d;
}
