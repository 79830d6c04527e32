/*
 * Checks how CWndResizer lays out the controls of a real form: anchors, split panes with panels,
 * and the stored splitter position. The fixture opens a 400 x 300 form, creates controls on it and
 * resizes it; a resizer hooked to the form then has to move the controls. Expected rectangles are
 * worked out from the starting places, so changing a start or form size changes them too.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>
#include <ostream>
#include <vector>

#include "GuiTestEnv.h"
#include "KitWidgets.h"
#include "NuvGradientHeaderStatic.h"
#include "Profile.h"
#include "TestRegistry.h"
#include "WndResizer.h"

// Readable rectangles in failure messages.
static void PrintTo(const CRect& r, std::ostream* os) { *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")"; }

namespace {

class Form : public CWnd {
public:
    BOOL Open(int cx, int cy) { return CreateEx(0, nullptr, u"Form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, cx, cy), nullptr, 0); }
};

class ResizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        ASSERT_TRUE(form.Open(400, 300));
        // Sets the widget itself to 400 x 300, the size the tests' figures start from.
        form.GetWidget()->resize(400, 300);
    }
    // Creates a child of the form and keeps it in controls, so the returned pointer stays good
    // until the fixture goes. The order of creation is the index in controls, which a test below
    // uses.
    CWnd* Control(UINT id, const CRect& rc)
    {
        auto c = std::make_unique<CBCGPButton>();
        EXPECT_TRUE(c->Create(u"Static", WS_CHILD | WS_VISIBLE, rc, &form, id));
        controls.push_back(std::move(c));
        return controls.back().get();
    }
    static CRect RectOf(CWnd* wnd)
    {
        const QRect g = wnd->GetWidget()->geometry();
        // Built from width and height because QRect's right() and bottom() lie one pixel inside:
        // left 100 and width 100 give 200 here, but right() would give 199.
        return CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    }
    void Resize(int cx, int cy)
    {
        form.GetWidget()->resize(cx, cy);
        // Lets pending messages run, so the layout has followed before the test looks at it.
        AfxPumpMessages(20);
    }

    // Members go in reverse order: the controls first, then the form that is their parent, and the
    // registry last.
    TestRegistry registry;
    Form form;
    std::vector<std::unique_ptr<CWnd>> controls;
};

}  // namespace

TEST_F(ResizerTest, AnchorsKeepTheirSidesWhenTheParentGrows)
{
    const CRect start(100, 100, 200, 150);
    // A side that is anchored keeps its distance to the form's edge. With right and bottom only,
    // the control moves by 100 and 60 to (200, 160, 300, 210); with the opposite sides anchored as
    // well it stretches instead.
    struct Case {
        const char* what;
        UINT anchor;
        CRect expected;  // after the form grows by 100 x 60
    } cases[] = {
        {"all four sides", ANCHOR_ALL, CRect(100, 100, 300, 210)},
        {"left and right (headings)", ANCHOR_HORIZONTALLY, CRect(100, 100, 300, 150)},
        {"top and bottom", ANCHOR_VERTICALLY, CRect(100, 100, 200, 210)},
        {"right and bottom", ANCHOR_RIGHT | ANCHOR_BOTTOM, CRect(200, 160, 300, 210)},
        {"right only", ANCHOR_RIGHT, CRect(200, 100, 300, 150)},
        {"none", 0, CRect(100, 100, 200, 150)},
    };
    UINT id = 1000;
    for (const Case& c : cases) {
        Resize(400, 300);
        // Each case takes a new ID, because the controls of earlier cases stay on the form until
        // the test ends.
        CWnd* ctl = Control(++id, start);
        CWndResizer resizer;
        ASSERT_TRUE(resizer.Hook(&form));
        ASSERT_TRUE(resizer.SetAnchor(id, c.anchor));
        Resize(500, 360);
        EXPECT_EQ(RectOf(ctl), c.expected) << c.what;
        // Back to the first size gives the first place again.
        Resize(400, 300);
        EXPECT_EQ(RectOf(ctl), start) << c.what;
    }
}

TEST_F(ResizerTest, PanelsInSplitPanesFollowTheBarAndTheirMinimum)
{
    // Two placeholders side by side, a heading and a list in the left one, a list in the right one.
    Control(10, CRect(0, 0, 150, 300));
    // The gap from 150 to 155 between the placeholders becomes the bar, 5 pixels wide.
    Control(11, CRect(155, 0, 400, 300));
    CWnd* heading = Control(20, CRect(4, 4, 146, 24));
    CWnd* left = Control(21, CRect(4, 28, 146, 296));
    CWnd* right = Control(22, CRect(159, 4, 396, 296));
    CWndResizer resizer;
    ASSERT_TRUE(resizer.Hook(&form));
    ASSERT_TRUE(resizer.CreateSplitContainer(u"Main", 10, 11));
    ASSERT_TRUE(resizer.SetShowSplitterGrip(u"Main", TRUE));
    ASSERT_TRUE(resizer.SetAnchor(u"Main", ANCHOR_ALL));
    ASSERT_TRUE(resizer.CreatePanel(u"Left", {20, 21}));
    ASSERT_TRUE(resizer.SetAnchor(20, ANCHOR_HORIZONTALLY));
    ASSERT_TRUE(resizer.SetAnchor(21, ANCHOR_ALL));
    ASSERT_TRUE(resizer.SetParent(u"Left", 10u));
    ASSERT_TRUE(resizer.CreatePanel(u"Right", {22}));
    ASSERT_TRUE(resizer.SetAnchor(22, ANCHOR_ALL));
    ASSERT_TRUE(resizer.SetParent(u"Right", 11u));
    ASSERT_TRUE(resizer.SetMinimumSize(u"Right", CSize(100, 0)));
    // A control belongs to one panel; names are unique.
    EXPECT_FALSE(resizer.CreatePanel(u"Again", {21}));
    EXPECT_FALSE(resizer.CreatePanel(u"Left", {22}));
    // No pane has the ID 99, so the panel cannot be put there.
    EXPECT_FALSE(resizer.SetParent(u"Left", 99u));

    // The form has not changed its size yet, so the first layout is asked for directly.
    resizer.OnResize();
    EXPECT_FALSE(controls[0]->GetWidget()->isVisible());  // placeholders only mark the panes
    EXPECT_EQ(resizer.GetSplitterPosition(u"Main"), 150);

    // The form grows: the panes share the room as before (150 of 395, now of 790), the panels
    // keep their margins in them and the heading its height.
    Resize(795, 400);
    EXPECT_EQ(resizer.GetSplitterPosition(u"Main"), 300);
    // The left pane is now 300 wide and the margin of 4 stays, so the right edge is 296. The right
    // pane starts behind the bar at 305, which puts its list at 309, and it ends 4 before 795.
    EXPECT_EQ(RectOf(heading), CRect(4, 4, 296, 24));
    EXPECT_EQ(RectOf(left), CRect(4, 28, 296, 396));
    EXPECT_EQ(RectOf(right), CRect(309, 4, 791, 396));
    SaveScreenshot(form.GetWidget(), "Comvara_resizer_split");

    // The bar moves with the mouse, and stops where the right pane would get below its minimum.
    QWidget* bar = nullptr;
    // The test has no handle to the bar, so it looks for the visible child at exactly the place
    // the bar must have: x 300, 5 wide and the full height of 400.
    for (QObject* o : form.GetWidget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isVisible() && w->geometry() == QRect(300, 0, 5, 400)) bar = w;
    }
    ASSERT_NE(bar, nullptr);
    auto mouse = [bar](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        // Positions are relative to the bar. The global one is worked out anew for each event, as
        // the bar moves between them.
        QMouseEvent e(type, QPointF(at), bar->mapToGlobal(QPointF(at)), type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    };
    mouse(QEvent::MouseButtonPress, QPoint(2, 100), Qt::LeftButton);
    // Pressed at 2 and moved to 32, the bar goes 30 to the right, from 300 to 330. The right list
    // follows at 330 + 5 + 4 = 339.
    mouse(QEvent::MouseMove, QPoint(32, 100), Qt::LeftButton);
    EXPECT_EQ(resizer.GetSplitterPosition(u"Main"), 330);
    EXPECT_EQ(RectOf(right).left, 339);
    mouse(QEvent::MouseMove, QPoint(400, 100), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(400, 100), Qt::NoButton);
    // The mouse asks for more than there is room for: 795 less the bar's 5 and the minimum of 100
    // leaves 690. The list in that pane is 8 narrower, for its two margins.
    EXPECT_EQ(resizer.GetSplitterPosition(u"Main"), 790 - 100);
    EXPECT_EQ(RectOf(right).Width(), 100 - 8);
}

TEST_F(ResizerTest, StateRoundTripsAndADamagedOneChangesNothing)
{
    Control(10, CRect(0, 0, 400, 140));
    Control(11, CRect(0, 145, 400, 300));
    // Both resizers need the same container name, as the stored state refers to containers by
    // name.
    auto layout = [](CWndResizer& r) {
        return r.CreateSplitContainer(u"Outer", 10, 11) && r.SetAnchor(u"Outer", ANCHOR_ALL);
    };
    CWndResizer first;
    ASSERT_TRUE(first.Hook(&form));
    ASSERT_TRUE(layout(first));
    first.OnResize();
    EXPECT_EQ(first.GetSplitterPosition(u"Outer"), 140);
    EXPECT_FALSE(first.LoadState(u"Outer"));  // nothing stored yet
    EXPECT_EQ(first.GetSplitterPosition(u"Outer"), 140);
    // Of the 300 pixels, 295 remain beside the bar; 59 is exactly a fifth of them, so it comes
    // back unchanged from a stored share.
    ASSERT_TRUE(first.SetSplitterPosition(u"Outer", 59));
    ASSERT_TRUE(first.SaveState(u"Outer"));
    // Lets go of the form before the resizers in the loop hook the same one.
    first.Unhook();

    struct Case {
        const char* what;
        const char16_t* stored;  // nullptr: what SaveState wrote
        BOOL loaded;
        int position;
    } cases[] = {
        {"saved state", nullptr, TRUE, 59},
        {"no separator at the end", u"Outer=2000", FALSE, 140},
        {"not a number", u"Outer=x;", FALSE, 140},
        {"beyond the whole", u"Outer=10001;", FALSE, 140},
        {"only unknown containers", u"Inner=5000;", FALSE, 140},
        {"an unknown one besides", u"Inner=5000;Outer=5000;", TRUE, 148},
    };
    // Read before the loop, which overwrites the same entry with each case.
    const CString saved = AfxGetProfileString(u"WndResizer", u"Outer", u"");
    ASSERT_FALSE(saved.IsEmpty());
    for (const Case& c : cases) {
        ASSERT_TRUE(AfxWriteProfileString(u"WndResizer", u"Outer", c.stored ? c.stored : saved.GetString()));
        // A new resizer starts from 140 again, so a refused state has to leave that position.
        CWndResizer again;
        ASSERT_TRUE(again.Hook(&form));
        ASSERT_TRUE(layout(again));
        again.OnResize();
        EXPECT_EQ(again.LoadState(u"Outer"), c.loaded) << c.what;
        EXPECT_EQ(again.GetSplitterPosition(u"Outer"), c.position) << c.what;
    }
}
