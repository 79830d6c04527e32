// A list's items are drawn in its viewport: RedrawWindow (and Invalidate) of the list must bring
// the new content to the screen. Judged on a real display server by reading the screen back.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "CDC.h"
#include "GuiTestEnv.h"
#include "KitList.h"
#include "RealDisplay.h"
#include "UiThread.h"
#include "Wnd.h"

namespace {

// Paints its one item green once told so, white before.
class ListRedrawTestList : public CBCGPListBox {
public:
    bool green = false;
    void OnDrawItemContent(CDC* pDC, CRect rect, int) override
    {
        pDC->FillSolidRect(rect, green ? RGB(0, 160, 0) : RGB(255, 255, 255));
    }
};

// The colour the screen shows at the centre of the item.
QRgb ListRedrawTestScreenAt(ListRedrawTestList& list)
{
    CRect rc;
    if (list.GetItemRect(0, &rc) == -1) return 0;
    QWidget* w = list.GetWidget();
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    QWidget* view = area ? area->viewport() : w;
    const QPoint at = view->mapToGlobal(QPoint(rc.CenterPoint().x, rc.CenterPoint().y));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage image = screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
    return image.isNull() ? 0 : image.pixel(0, 0) & 0xFFFFFF;
}

}  // namespace

TEST(ListRedrawTest, RedrawWindowAndInvalidateBringTheItemToTheScreen)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs a display server";
    AfxUiInitialize();
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Lists", WS_OVERLAPPEDWINDOW, CRect(40, 40, 340, 240), nullptr, 0));
    ListRedrawTestList list;
    ASSERT_TRUE(list.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 290, 190), &parent, 21));
    list.AddString(u"job");
    list.SetItemHeight(0, 40);
    parent.ShowWindow(SW_SHOW);
    const QRgb white = 0xFFFFFF, green = qRgb(0, 160, 0) & 0xFFFFFF;
    ASSERT_TRUE(DisplayPumpUntil([&] { return ListRedrawTestScreenAt(list) == white; }));
    const struct {
        const char* what;
        bool paintGreen;
        std::function<void()> redraw;
    } steps[] = {
        {"RedrawWindow of the item", true,
         [&] {
             CRect rc;
             list.GetItemRect(0, &rc);
             list.RedrawWindow(&rc);
         }},
        {"Invalidate", false, [&] { list.Invalidate(); }},
        {"RedrawWindow of all, later", true, [&] { list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        list.green = s.paintGreen;
        s.redraw();
        EXPECT_TRUE(DisplayPumpUntil([&] { return ListRedrawTestScreenAt(list) == (s.paintGreen ? green : white); }));
    }
    parent.DestroyWindow();
}
