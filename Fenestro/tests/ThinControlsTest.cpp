/*
 * Drives the thin control wrappers on real windows by sending Qt events straight to their widgets,
 * then reads back selections, counters, return values or pixels. Every test runs in a fixture
 * whose frame is installed as the top-level frame and answers the busy message from a counter, so
 * a test locks and frees the controls by setting one number. The painting tests add a red parent
 * window and look in a grabbed picture for where that red still shows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include <atomic>
#include <string>

#include "CBGControls.h"
#include "CBGCoreTools.h"
#include "CBGFrameWnd.h"
#include "FenestroModule.h"
#include "GuiTestEnv.h"
#include "KitMenu.h"
#include "UiThread.h"

namespace {

// Stands in for the program's main frame: it answers WM_APPLICATION_BUSSY with the value of busy,
// so zero means idle and anything else means busy.
class BusyFrame : public CBGFrameWnd {
public:
    std::atomic<int> busy{0};
    BOOL Open()
    {
        // The frame is a member of the fixture, not a heap object, so it must not delete itself
        // when TearDown destroys its window.
        SetAutoDelete(FALSE);
        return Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300));
    }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnBusy(WPARAM, LPARAM) { return busy.load(); }
};
BEGIN_MESSAGE_MAP(BusyFrame, CBGFrameWnd)
    ON_REGISTERED_MESSAGE(WM_APPLICATION_BUSSY, OnBusy)
END_MESSAGE_MAP()

class ThinControls : public ::testing::Test {
protected:
    BusyFrame frame;
    // Keeps what BGSetTopLevelFrame returned in SetUp, so that TearDown can hand it back.
    CFrameWnd* previous = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(frame.Open());
        previous = CBGCoreTools::BGSetTopLevelFrame(&frame);
    }
    void TearDown() override
    {
        // The former frame goes back first, so the global setting does not name this frame while
        // its window is destroyed.
        CBGCoreTools::BGSetTopLevelFrame(previous);
        frame.DestroyWindow();
    }
};

// Delivers press and release directly to the widget, so no cursor or window activation is
// involved. The point (5, 5) has to lie inside the widget, or the release would not count as a
// click.
void Click(QWidget* w)
{
    const QPointF p(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The release event names the left button as its cause but reports no buttons held, as Qt does
    // once the last one is up.
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

TEST_F(ThinControls, ButtonDropsClicksWhileBusy)
{
    CBGButton button;
    ASSERT_TRUE(button.Create(u"OK", WS_CHILD | WS_VISIBLE, CRect(10, 10, 90, 40), &frame, 100));
    int clicks = 0;
    QObject::connect(qobject_cast<QPushButton*>(button.GetWidget()), &QPushButton::clicked, [&] { ++clicks; });
    frame.busy = 1;
    Click(button.GetWidget());
    EXPECT_EQ(clicks, 0);
    frame.busy = 0;
    // The same button and connection now count a click, which shows that the earlier zero came
    // from the busy answer and not from a dead connection.
    Click(button.GetWidget());
    EXPECT_EQ(clicks, 1);
}

TEST_F(ThinControls, ComboWheelAndTreeScrollFollowTheBusyAnswer)
{
    CBGComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE, CRect(10, 50, 150, 75), &frame, 101));
    for (const char16_t* s : {u"ARD", u"ZDF", u"3sat"}) combo.AddString(s);
    combo.SetCurSel(0);
    auto wheel = [&] {
        // An angle delta of -120 is one notch towards the user, which moves the selection one
        // entry down, here from 0 to 1.
        QWheelEvent e(QPointF(5, 5), combo.GetWidget()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo.GetWidget(), &e);
    };
    frame.busy = 1;
    wheel();
    EXPECT_EQ(combo.GetCurSel(), 0) << "busy: the wheel is eaten";
    frame.busy = 0;
    wheel();
    EXPECT_EQ(combo.GetCurSel(), 1);

    // The font height rule of the list box: compounding from the current font.
    const int start = combo.GetWidget()->font().pixelSize();
    // A font set in points reports a pixel size of -1, and the arithmetic below would then mean
    // nothing.
    ASSERT_GT(start, 0);
    // Each call scales the height left by the one before and drops the fraction. From 13 the first
    // gives 19 (19.5 cut) and the second 28 (28.5 cut), whereas 13 * 2.25 in one step would give
    // 29.
    combo.SetFontHeight(1.5f, TRUE, TRUE);
    combo.SetFontHeight(1.5f, FALSE, TRUE);
    EXPECT_EQ(combo.GetWidget()->font().pixelSize(), static_cast<int>(static_cast<int>(start * 1.5f) * 1.5f));
    // Bold has to survive the second call, which passed FALSE where the first passed TRUE.
    EXPECT_EQ(combo.GetWidget()->font().weight(), QFont::Bold);

    CBGTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE, CRect(10, 80, 150, 200), &frame, 102));
    frame.busy = 1;
    // Only the answer to the message is checked, nonzero while busy and zero when idle; no real
    // scrolling takes place.
    EXPECT_NE(tree.SendMessage(BCGM_REFLECT_SCROLLBAR), 0);
    frame.busy = 0;
    EXPECT_EQ(tree.SendMessage(BCGM_REFLECT_SCROLLBAR), 0);
}

// Counts the combo box notifications that reach it.
class ComboParent : public CWnd {
public:
    int focus = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnComboFocus() { ++focus; }
};
// The entry is tied to control id 103, so the combo box must be created with that id on this
// parent or the counter stays at 0.
BEGIN_MESSAGE_MAP(ComboParent, CWnd)
    ON_CONTROL(CBN_SETFOCUS, 103, OnComboFocus)
END_MESSAGE_MAP()

TEST_F(ThinControls, EditContextMenuClosesThePopupThenShowsItsOwn)
{
    CBGEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 150, 35), &frame, 104));
    auto* menu = new CBCGPPopupMenu;
    ASSERT_TRUE(menu->CreateEx(0, nullptr, u"menu", WS_POPUP | WS_VISIBLE, CRect(0, 0, 40, 40), nullptr, 0));
    // Set by hand, so the check after the event does not depend on whether CreateEx registers the
    // popup.
    CBCGPPopupMenu::m_pActivePopupMenu = menu;
    QWidget* w = edit.GetWidget();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
    // sendEvent returns once the handler is done, so the edit's menu has to open without blocking
    // for the test to find it still on screen.
    QApplication::sendEvent(w, &e);
    EXPECT_EQ(CBCGPPopupMenu::m_pActivePopupMenu, nullptr) << "the open popup menu is closed first";
    // Then the edit's own menu (cut, copy, paste) opens.
    auto* own = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->actions().isEmpty());
    own->close();
    AfxPumpMessages(5);
}

TEST_F(ThinControls, ComboFocusReachesTheParentAndDestroyIsClean)
{
    ComboParent parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), &frame, 105));
    auto* combo = new CBGComboBox;
    ASSERT_TRUE(combo->Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 150, 35), &parent, 103));
    combo->AddString(u"ARD");
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(combo->GetWidget(), &in);
    EXPECT_EQ(parent.focus, 1) << "the reflected focus notice goes on to the parent";
    // The window goes before the object: the null handle shows that the C++ object outlives its
    // window and has let go of it, and only then is it deleted.
    EXPECT_TRUE(combo->DestroyWindow());
    EXPECT_EQ(combo->GetSafeHwnd(), nullptr);
    delete combo;
    parent.DestroyWindow();
}

TEST_F(ThinControls, PropListTakesThePlaceholdersPlaceWithLabels)
{
    CBCGPStatic placeholder;
    ASSERT_TRUE(placeholder.Create(u"", WS_CHILD | WS_VISIBLE, CRect(20, 30, 220, 130), &frame, 1200));
    CBGPropList list;
    CDataExchange dx(&frame, FALSE);
    DDX_Control(&dx, 1200, list);
    ASSERT_NE(list.GetSafeHwnd(), nullptr);
    EXPECT_EQ(frame.GetDlgItem(1200), &list);
    EXPECT_EQ(placeholder.GetSafeHwnd(), nullptr) << "the placeholder is gone";
    CRect rc;
    list.GetClientRect(&rc);
    // 200 is 220 - 20 and 100 is 130 - 30, so the list has taken over the placeholder's whole
    // rectangle as client area.
    EXPECT_EQ(rc.Width(), 200);
    EXPECT_EQ(rc.Height(), 100);
    // Checked first, because two blank labels would also compare equal below.
    EXPECT_FALSE(CBGPropList::m_strBooleanTrue.IsEmpty());
    EXPECT_EQ(list.GetBoolLabel(TRUE), CBGPropList::m_strBooleanTrue);
    EXPECT_EQ(list.GetBoolLabel(FALSE), CBGPropList::m_strBooleanFalse);
    DDX_Control(&dx, 1200, list);  // a second exchange leaves it alone
    EXPECT_EQ(frame.GetDlgItem(1200), &list);
}

}  // namespace

namespace {
// A window whose client area is red, to see what the controls on it paint over.
class ThinControlsRedParent : public CWnd {
public:
    BOOL Open()
    {
        if (!CreateEx(0, nullptr, u"red", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 200, 120), nullptr, 0)) return FALSE;
        QPalette pal = GetWidget()->palette();
        pal.setColor(QPalette::Window, Qt::red);
        GetWidget()->setPalette(pal);
        // Without this flag Qt does not promise to fill a widget with the Window colour of its
        // palette before painting.
        GetWidget()->setAutoFillBackground(true);
        return TRUE;
    }
};

// How many pixels of the rectangle's edge (in the parent's picture) are not the parent's red.
int ThinControlsEdgeNotRed(const QImage& img, const QRect& r)
{
    // Corner pixels are counted twice, so an 80 by 40 edge without any red gives 240, not 236.
    // Callers should therefore only compare the result with 0.
    int n = 0;
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y : {r.top(), r.bottom()}) n += QColor(img.pixel(x, y)) != QColor(Qt::red);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x : {r.left(), r.right()}) n += QColor(img.pixel(x, y)) != QColor(Qt::red);
    return n;
}
}  // namespace

TEST_F(ThinControls, ButtonPaintsItsTransparencyAndFlatStyle)
{
    ThinControlsRedParent parent;
    ASSERT_TRUE(parent.Open());
    CBGButton button;
    ASSERT_TRUE(button.Create(u"", WS_CHILD | WS_VISIBLE, CRect(20, 20, 100, 60), &parent, 7));
    // CRect takes edges and QRect takes a size: (20, 20, 100, 60) there is the same area as 80 by
    // 40 here.
    const QRect r(20, 20, 80, 40);
    const struct {
        BOOL transparent;
        CBCGPButton::FlatStyle style;
        bool centreRed, edgeRed;
    } cases[] = {
        {TRUE, CBCGPButton::BUTTONSTYLE_NOBORDERS, true, true},    // the donation button of the about box
        {FALSE, CBCGPButton::BUTTONSTYLE_NOBORDERS, false, false}, // its own face
        {TRUE, CBCGPButton::BUTTONSTYLE_3D, true, false},          // a border on the parent's colour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.transparent) + "/" + std::to_string(c.style));
        // Both properties are set in every round, so no case depends on the one before it.
        button.SetTransparent(c.transparent);
        button.SetFlatStyle(c.style);
        const QImage img = parent.GetWidget()->grab().toImage();
        EXPECT_EQ(QColor(img.pixel(r.center())) == QColor(Qt::red), c.centreRed);
        // The edge counts as red only if not one pixel differs, so a border on any side is enough
        // to make it false.
        EXPECT_EQ(ThinControlsEdgeNotRed(img, r) == 0, c.edgeRed);
    }
}

TEST_F(ThinControls, StaticWithItsOwnEraseFillsItsBackground)
{
    ThinControlsRedParent parent;
    ASSERT_TRUE(parent.Open());
    CBCGPStatic kit;
    ASSERT_TRUE(kit.Create(u"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 90, 40), &parent, 8));
    CBGStaticEreaseBkg erasing;
    ASSERT_TRUE(erasing.Create(u"", WS_CHILD | WS_VISIBLE, CRect(100, 10, 180, 40), &parent, 9));
    // Both statics get the same green palette, so a difference in the picture can only come from
    // their classes. The two points tested are the middles of their rectangles.
    QPalette pal = erasing.GetWidget()->palette();
    pal.setColor(QPalette::Window, Qt::green);
    erasing.GetWidget()->setPalette(pal);
    kit.GetWidget()->setPalette(pal);
    const QImage img = parent.GetWidget()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(50, 25)), QColor(Qt::red)) << "the kit's static shows its parent";
    EXPECT_EQ(QColor(img.pixel(140, 25)), QColor(Qt::green)) << "the erasing static fills its own background";
}
