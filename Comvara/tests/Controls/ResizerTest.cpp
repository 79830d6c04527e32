/*
 * Lays out real controls on a form with CWndResizer and compares their pixel geometry after the
 * form or a splitter bar has moved. The fixture owns the form and most controls; a test creates
 * controls at known places, hooks a resizer, describes anchors, panels and split containers, and
 * then resizes. That order matters, because later places are measured against the first ones. A
 * split position is the width or height of the first pane, and it is stored as a share of the room
 * without the bar.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <map>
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
        form.GetWidget()->resize(400, 300);
    }
    // The returned pointer stays valid when the vector grows, since only the unique_ptr moves and
    // not the control. EXPECT_TRUE is used because the ASSERT macros need a function that returns
    // void.
    CWnd* Control(UINT id, const CRect& rc, Form* on = nullptr)
    {
        auto c = std::make_unique<CBCGPButton>();
        EXPECT_TRUE(c->Create(u"Static", WS_CHILD | WS_VISIBLE, rc, on ? on : &form, id));
        controls.push_back(std::move(c));
        return controls.back().get();
    }
    // Adds width and height to the corner because QRect::right() and bottom() lie one pixel inside
    // the edge that CRect names: 100 wide from 100 gives 200.
    static CRect RectOf(CWnd* wnd)
    {
        const QRect g = wnd->GetWidget()->geometry();
        return CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    }
    // Pumps messages after the resize so that pending work is done before a test reads the
    // geometry.
    void Resize(int cx, int cy)
    {
        form.GetWidget()->resize(cx, cy);
        AfxPumpMessages(20);
    }

    // Destruction runs in reverse order: the controls first, then their form, the registry last. A
    // new member that depends on one of these belongs below it.
    TestRegistry registry;
    Form form;
    std::vector<std::unique_ptr<CWnd>> controls;
};

}  // namespace

TEST_F(ResizerTest, AnchorsKeepTheirSidesWhenTheParentGrows)
{
    const CRect start(100, 100, 200, 150);
    // An anchored side keeps its distance to that side of the form. Right alone moves the control
    // by 100, to 200..300; left and right together stretch it from 100 to 200 wide; no anchor
    // leaves it in place.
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
        // The form returns to its first size before the control is created, so margins are
        // measured at 400 x 300. Each round takes a new id, from 1001 on, because earlier controls
        // live until the fixture ends.
        Resize(400, 300);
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
    // The gap from 150 to 155 is the room for the bar, which leaves 400 - 5 = 395 to share.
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
    // No pane has the id 99, so the call fails and Left stays in pane 10, as the positions below
    // show.
    EXPECT_FALSE(resizer.SetParent(u"Left", 99u));

    resizer.OnResize();
    EXPECT_FALSE(controls[0]->GetWidget()->isVisible());  // placeholders only mark the panes
    EXPECT_EQ(resizer.GetSplitterPosition(u"Main"), 150);

    // The form grows: the panes share the room as before (150 of 395, now of 790), the panels
    // keep their margins in them and the heading its height.
    Resize(795, 400);
    // 150 * 790 / 395 = 300, so the right pane starts at 305 and its list at 309.
    EXPECT_EQ(resizer.GetSplitterPosition(u"Main"), 300);
    EXPECT_EQ(RectOf(heading), CRect(4, 4, 296, 24));
    EXPECT_EQ(RectOf(left), CRect(4, 28, 296, 396));
    EXPECT_EQ(RectOf(right), CRect(309, 4, 791, 396));
    SaveScreenshot(form.GetWidget(), "Comvara_resizer_split");

    // The bar moves with the mouse, and stops where the right pane would get below its minimum.
    QWidget* bar = nullptr;
    // The bar is recognised by its place alone: 5 wide at the split position 300, and as high as
    // the form.
    for (QObject* o : form.GetWidget()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isVisible() && w->geometry() == QRect(300, 0, 5, 400)) bar = w;
    }
    ASSERT_NE(bar, nullptr);
    // Positions are relative to the bar at the time of each event, and the bar moves in between.
    // Once it stands at 330, x = 400 means 730 in the form, well past the limit of 682.
    auto mouse = [bar](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), bar->mapToGlobal(QPointF(at)), type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &e);
    };
    // Going from x = 2 to x = 32 drags the bar by 30, from 300 to 330. The right list then starts
    // at 330 + 5 + 4 = 339.
    mouse(QEvent::MouseButtonPress, QPoint(2, 100), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(32, 100), Qt::LeftButton);
    EXPECT_EQ(resizer.GetSplitterPosition(u"Main"), 330);
    EXPECT_EQ(RectOf(right).left, 339);
    mouse(QEvent::MouseMove, QPoint(400, 100), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(400, 100), Qt::NoButton);
    // The right panel's minimum of 100 plus its margins of 4 in the pane.
    EXPECT_EQ(resizer.GetSplitterPosition(u"Main"), 790 - 108);
    EXPECT_EQ(RectOf(right).Width(), 100);
}

TEST_F(ResizerTest, StateRoundTripsAndADamagedOneChangesNothing)
{
    Control(10, CRect(0, 0, 400, 140));
    // With the panes one above the other, the position is the height of the upper one: 140 of 300
    // - 5 = 295.
    Control(11, CRect(0, 145, 400, 300));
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
    // 59 is exactly a fifth of 295, so the share can be stored and read back without a rounding
    // error.
    ASSERT_TRUE(first.SetSplitterPosition(u"Outer", 59));
    ASSERT_TRUE(first.SaveState(u"Outer"));
    first.Unhook();

    // A refused text must leave the bar at 140, where the layout put it. "Outer=2000" would give
    // 59 if it were accepted without its semicolon. Shares count in ten-thousandths: 5000 is half
    // of 295, which is 147.5 and comes out as 148.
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
    // Read before the loop, because the loop writes its own texts under the same key.
    const CString saved = AfxGetProfileString(u"WndResizer", u"Outer", u"");
    ASSERT_FALSE(saved.IsEmpty());
    for (const Case& c : cases) {
        ASSERT_TRUE(AfxWriteProfileString(u"WndResizer", u"Outer", c.stored ? c.stored : saved.GetString()));
        CWndResizer again;
        ASSERT_TRUE(again.Hook(&form));
        ASSERT_TRUE(layout(again));
        again.OnResize();
        EXPECT_EQ(again.LoadState(u"Outer"), c.loaded) << c.what;
        EXPECT_EQ(again.GetSplitterPosition(u"Outer"), c.position) << c.what;
    }
}

TEST_F(ResizerTest, RecordingManagerLayoutResizesAndKeepsItsBars)
{
    Resize(600, 400);
    // The first six ids are the panes of three nested containers: 4129 and 4134 share the whole
    // form, 4137 and 4138 share 4134, and 4135 and 4136 share 4137. The rest are headings and
    // contents that go into panels.
    struct Item {
        UINT id;
        CRect rc;
    } items[] = {
        {4129, CRect(0, 0, 200, 400)},     {4134, CRect(205, 0, 600, 400)},   {4137, CRect(205, 0, 600, 300)},
        {4138, CRect(205, 305, 600, 400)}, {4135, CRect(205, 0, 400, 300)},   {4136, CRect(405, 0, 600, 300)},
        {4055, CRect(4, 4, 196, 22)},      {4054, CRect(4, 24, 196, 46)},     {4050, CRect(4, 50, 196, 68)},
        {4047, CRect(4, 70, 196, 92)},     {4051, CRect(4, 96, 196, 114)},    {4048, CRect(4, 116, 196, 396)},
        {4052, CRect(209, 4, 396, 22)},    {4049, CRect(209, 24, 396, 296)},  {4062, CRect(409, 4, 596, 22)},
        {4063, CRect(409, 24, 596, 296)},  {4053, CRect(209, 309, 596, 327)}, {4056, CRect(209, 329, 596, 396)},
    };
    std::map<UINT, CWnd*> wnd;
    for (const Item& it : items) wnd[it.id] = Control(it.id, it.rc);
    Form other;
    ASSERT_TRUE(other.Open(600, 400));
    other.GetWidget()->resize(600, 400);
    for (const Item& it : items) Control(it.id, it.rc, &other);
    // The heading controls are real headings.
    auto heading = std::make_unique<CNuvGradientHeaderStatic>();
    // The plain control goes first, so that 4055 names one window on the form when the layout is
    // built. The new heading belongs to the test and not to the fixture's list.
    wnd[4055]->DestroyWindow();
    ASSERT_TRUE(heading->Create(u"Box mode", WS_CHILD | WS_VISIBLE, CRect(4, 4, 196, 22), &form, 4055));
    wnd[4055] = heading.get();

    // Used for both forms, since a state finds its containers by name. The chain of ok && stops at
    // the first call that fails, and each panel or container is created before SetParent puts it
    // into a pane.
    auto layout = [](CWndResizer& r) {
        bool ok = r.CreateSplitContainer(u"CNuvFormViewAufnahme::MainContainer", 4129, 4134) &&
                  r.SetShowSplitterGrip(u"CNuvFormViewAufnahme::MainContainer", TRUE) &&
                  r.SetAnchor(u"CNuvFormViewAufnahme::MainContainer", ANCHOR_ALL);
        ok = ok && r.CreatePanel(u"CNuvFormViewAufnahme::MainLeftSide", {4055, 4054, 4050, 4047, 4051, 4048}) &&
             r.SetParent(u"CNuvFormViewAufnahme::MainLeftSide", 4129u) && r.SetAnchor(u"CNuvFormViewAufnahme::MainLeftSide", ANCHOR_ALL);
        // 5 lets a control grow in width only, 15 in both directions: below, 4047 goes from 192 to
        // 293 wide and stays 22 high, while 4048 also gets 200 pixels higher.
        for (UINT id : {4055u, 4054u, 4050u, 4047u, 4051u}) ok = ok && r.SetAnchor(id, 5);
        ok = ok && r.SetAnchor(4048, 15);
        ok = ok && r.CreatePanel(u"CNuvFormViewAufnahme::EPGPanel", {4052, 4049}) && r.SetAnchor(4052, 5) && r.SetAnchor(4049, 15) &&
             r.SetAnchor(u"CNuvFormViewAufnahme::EPGPanel", 15);
        ok = ok && r.CreatePanel(u"CNuvFormViewAufnahme::RecordPanel", {4062, 4063}) && r.SetAnchor(4062, 5) && r.SetAnchor(4063, 15) &&
             r.SetAnchor(u"CNuvFormViewAufnahme::RecordPanel", 15);
        ok = ok && r.CreatePanel(u"CNuvFormViewAufnahme::EPGDetailPanel", {4053, 4056}) && r.SetAnchor(4053, 5) && r.SetAnchor(4056, 15) &&
             r.SetAnchor(u"CNuvFormViewAufnahme::EPGDetailPanel", 15) && r.SetMinimumSize(u"CNuvFormViewAufnahme::EPGDetailPanel", CSize(0, 40));
        ok = ok && r.CreateSplitContainer(u"CNuvFormViewAufnahme::RightOuterContainer", 4137, 4138) &&
             r.SetShowSplitterGrip(u"CNuvFormViewAufnahme::RightOuterContainer", TRUE) &&
             r.SetAnchor(u"CNuvFormViewAufnahme::RightOuterContainer", 15) && r.SetParent(u"CNuvFormViewAufnahme::RightOuterContainer", 4134u);
        ok = ok && r.CreateSplitContainer(u"CNuvFormViewAufnahme::RightInnerContainer", 4135, 4136) &&
             r.SetShowSplitterGrip(u"CNuvFormViewAufnahme::RightInnerContainer", TRUE) &&
             r.SetAnchor(u"CNuvFormViewAufnahme::RightInnerContainer", 15) && r.SetParent(u"CNuvFormViewAufnahme::EPGPanel", 4135u) &&
             r.SetParent(u"CNuvFormViewAufnahme::RecordPanel", 4136u) && r.SetParent(u"CNuvFormViewAufnahme::RightInnerContainer", 4137u) &&
             r.SetParent(u"CNuvFormViewAufnahme::EPGDetailPanel", 4138u);
        return ok;
    };
    CWndResizer resizer;
    ASSERT_TRUE(resizer.Hook(&form));
    ASSERT_TRUE(layout(resizer));
    resizer.OnResize();
    for (const Item& it : items) EXPECT_EQ(RectOf(wnd[it.id]), it.rc) << it.id;  // nothing moves at the form's own size

    Resize(900, 600);
    // Main: 200 of 595 becomes 301 of 895; the right side keeps its 4-pixel margins everywhere.
    EXPECT_EQ(resizer.GetSplitterPosition(u"CNuvFormViewAufnahme::MainContainer"), 301);
    EXPECT_EQ(RectOf(wnd[4055]), CRect(4, 4, 297, 22));
    EXPECT_EQ(RectOf(wnd[4047]), CRect(4, 70, 297, 92));
    EXPECT_EQ(RectOf(wnd[4048]), CRect(4, 116, 297, 596));
    EXPECT_EQ(RectOf(wnd[4063]).right, 896);
    EXPECT_EQ(RectOf(wnd[4056]).bottom, 596);
    EXPECT_EQ(RectOf(wnd[4052]).Height(), 18);
    EXPECT_EQ(RectOf(wnd[4049]).top, 24);
    SaveScreenshot(form.GetWidget(), "Comvara_resizer_recording_manager");

    // The detail panel never gets lower than 40 pixels, margins besides.
    ASSERT_TRUE(resizer.SetSplitterPosition(u"CNuvFormViewAufnahme::RightOuterContainer", 10000));
    const CRect detailText = RectOf(wnd[4056]), detailHeading = RectOf(wnd[4053]);
    EXPECT_EQ(detailText.bottom, 596);
    EXPECT_GE(detailText.bottom - detailHeading.top, 40 - 4);
    // 600 is the form's height, 5 the bar, and 48 the minimum of 40 with a margin of 4 above and
    // below. The bar stops at 547 although 10000 was asked for, and the call still succeeds.
    EXPECT_EQ(resizer.GetSplitterPosition(u"CNuvFormViewAufnahme::RightOuterContainer"), 600 - 5 - 48);

    // All three bars come back from the stored state of the main container, on a new panel that
    // loads it at its first size and then grows as this one did.
    ASSERT_TRUE(resizer.SetSplitterPosition(u"CNuvFormViewAufnahme::MainContainer", 250));
    ASSERT_TRUE(resizer.SetSplitterPosition(u"CNuvFormViewAufnahme::RightInnerContainer", 100));
    const int outer = resizer.GetSplitterPosition(u"CNuvFormViewAufnahme::RightOuterContainer");
    ASSERT_TRUE(resizer.SaveState(u"CNuvFormViewAufnahme::MainContainer"));
    CWndResizer again;
    ASSERT_TRUE(again.Hook(&other));
    ASSERT_TRUE(layout(again));
    again.OnResize();
    // Saved at 900 x 600 but loaded at 600 x 400, so positions have to travel as shares: 250 of
    // 895 is about 166 of 595 here, and 250 again once the form has grown.
    ASSERT_TRUE(again.LoadState(u"CNuvFormViewAufnahme::MainContainer"));
    other.GetWidget()->resize(900, 600);
    AfxPumpMessages(20);
    EXPECT_EQ(again.GetSplitterPosition(u"CNuvFormViewAufnahme::MainContainer"), 250);
    EXPECT_EQ(again.GetSplitterPosition(u"CNuvFormViewAufnahme::RightInnerContainer"), 100);
    EXPECT_EQ(again.GetSplitterPosition(u"CNuvFormViewAufnahme::RightOuterContainer"), outer);
}
