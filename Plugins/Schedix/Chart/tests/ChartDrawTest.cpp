#include "GuideFixture.h"

#include <QPainter>

#include <memory>

using namespace guide;

namespace {

// The chart's picture at a device pixel ratio.
QImage Render(CWnd& wnd, qreal ratio)
{
    QWidget* w = wnd.GetWidget();
    QImage img(w->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    img.fill(Qt::white);
    w->render(&img);
    return img;
}

bool IsText(QRgb c) { return qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225; }

// The first column of the rectangle holding a pixel of white text.
int FirstTextColumn(const QImage& img, const CRect& r)
{
    for (int x = r.left; x < r.right; ++x)
        for (int y = r.top + 1; y < r.bottom - 1; ++y)
            if (IsText(img.pixel(x, y))) return x;
    return -1;
}

QImage Crop(const QImage& img, const CRect& r) { return img.copy(r.left, r.top, r.Width(), r.Height()); }

class ChartDraw : public ChartFixture {
protected:
    // Two channels with one event each at the same time, the first titled a, the second b.
    void TwoBars(const char16_t* a, const char16_t* b)
    {
        auto* bouquet = new CBouquet(u"bq0", u"Bouquet");
        bouquet->AddChannel(MakeChannel(u"bq0", 0, 0, 1, a));
        bouquet->AddChannel(MakeChannel(u"bq0", 0, 1, 1, b));
        bouquets.Add(bouquet);
        chart.SetRowHeight(30);
        chart.m_dtEPGEnd = COleDateTime(kStart.m_dt + 1.0);
        chart.FillFromBouquets(bouquets);
        chart.ExpandGroup(chart.StorageItem(0), TRUE);
        chart.RefreshLayout();
        ASSERT_EQ(chart.Bars().size(), 2u);
    }
    CRect BarRect(int i) { return chart.RowOf(chart.Bars()[static_cast<size_t>(i)])->rectBar; }
};

TEST_F(ChartDraw, TitleIsDrawnWithoutAmpersandsAndQuotes)
{
    TwoBars(u"Tom & Jerry \"Live\"", u"Tom  Jerry Live");
    const QImage img = Render(host.wnd, 1).copy(chart.GetWidget()->geometry());
    const CRect a = BarRect(0), b = BarRect(1);
    ASSERT_EQ(a.Width(), b.Width());
    EXPECT_GE(FirstTextColumn(img, a), a.left + 3);
    EXPECT_EQ(Crop(img, a), Crop(img, b));
}

TEST_F(ChartDraw, RecordingMarkMovesTheTitle)
{
    auto* planned = new CRecordInfo;
    planned->SetChannelID(u"1:0:1:0:0:0:0:0:");
    planned->SetEPGID(u"b0c0e0");
    chart.m_RecordList.Add(planned);
    TwoBars(u"Wetter", u"Wetter");
    ASSERT_EQ(chart.Bars()[0]->m_nRecordMark, 1);
    ASSERT_EQ(chart.Bars()[1]->m_nRecordMark, 0);
    const QImage img = Render(host.wnd, 1).copy(chart.GetWidget()->geometry());
    const CRect marked = BarRect(0), plain = BarRect(1);
    EXPECT_EQ(FirstTextColumn(img, marked) - marked.left, FirstTextColumn(img, plain) - plain.left + 24);
    // The mark itself: red, 16 pixels from the text rectangle's left edge.
    const QRgb centre = img.pixel(marked.left + 3 + 8, (marked.top + marked.bottom) / 2);
    EXPECT_GT(qRed(centre), 150);
    EXPECT_LT(qGreen(centre), 80);
}

TEST_F(ChartDraw, GuideScreenshots)
{
    MakeBouquets(bouquets, 3, 5, 12);
    auto* planned = new CRecordInfo;
    planned->SetChannelID(u"1:0:1:1:1:0:0:0:");
    planned->SetEPGID(u"b1c1e3");
    chart.m_RecordList.Add(planned);
    chart.m_dtEPGEnd = COleDateTime(kStart.m_dt + 1.0);
    chart.FillFromBouquets(bouquets);
    chart.ExpandGroup(chart.StorageItem(6), TRUE);
    chart.RefreshLayout();
    for (auto* bar : chart.Bars())
        if (bar->m_EPGEventID == u"b1c2e2") {
            bar->Select(TRUE);
            chart.m_pSelectedItem = bar;
        }
    ASSERT_NE(chart.m_pSelectedItem, nullptr);
    AfxPumpMessages(20);
    SaveScreenshot(chart.GetWidget(), "schedix_chart");
    const QImage two = Render(chart, 2);
    EXPECT_EQ(two.width(), 2 * chart.GetWidget()->width());
    const char* dir = getenv("QANVIS_SCREENSHOT_DIR");
    two.save(QString::fromStdString(std::string(dir && *dir ? dir : ".") + "/schedix_chart_dpr2.png"));
    // At ratio 2 a bar's edge is a sharp step, not a blurred scale-up: within two device pixels
    // the colour goes from the row's background to the bar's fill.
    const CRect bar = chart.RowOf(chart.Bars()[1])->rectBar;
    const int y = 2 * (bar.top + bar.bottom) / 2;
    EXPECT_NE(two.pixel(2 * bar.left - 2, y), two.pixel(2 * bar.left + 3, y));
}

}  // namespace
