/*
 * Drives a CBGListBox with Qt mouse, key and wheel events and checks what its owner window is told
 * and which pixels it paints. The fixture opens the owner first and then creates the list as its
 * child, because the list reports to that parent. A selection changes while the event is being
 * sent, but the notification is posted, so a test pumps the loop before it reads the notes. The
 * painting style and the top-level frame are static settings that outlast a test, so the set-up
 * puts both back each time. One test has worker threads change the list under its own lock.
 */
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <atomic>
#include <thread>
#include <vector>

#include "CBGCoreTools.h"
#include "CBGDialog.h"
#include "CBGFrameWnd.h"
#include "CBGListBox.h"
#include "CBGListCtrl.h"
#include "ColorRef.h"
#include "FenestroModule.h"
#include "GuiTestEnv.h"
#include "LocalAutoMutex.h"

namespace {

const UINT kListId = 100;

// The dialog or panel that owns the list: counts the item-selected notifications it gets.
class Owner : public CWnd {
public:
    // Copies the fields out of the header, because the pointer passed to the handler need only be
    // valid during the call.
    struct Note {
        WPARAM index;
        HWND from;
        UINT_PTR id;
        UINT code;
    };
    std::vector<Note> notes;
    // An ON_NOTIFY handler is not given the WPARAM, so OnNotify leaves it here for OnItemSelected
    // to pick up.
    WPARAM lastWParam = 0;

    BOOL Open()
    {
        return CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 320, 240), nullptr, 0);
    }
    // Must store the WPARAM before calling the base, since the base runs the message map and with
    // it OnItemSelected. The other way round, each note would carry the index of the notification
    // before it.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        lastWParam = wParam;
        return CWnd::OnNotify(wParam, lParam, pResult);
    }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnItemSelected(NMHDR* hdr, LRESULT*) { notes.push_back({lastWParam, hdr->hwndFrom, hdr->idFrom, hdr->code}); }
};

BEGIN_MESSAGE_MAP(Owner, CWnd)
ON_NOTIFY(LB_ITEMSELECTED, kListId, OnItemSelected)
END_MESSAGE_MAP()

class BusyFrame : public CBGFrameWnd {
public:
    // The answer to WM_APPLICATION_BUSSY. Non-zero makes the list ignore clicks and the wheel.
    int busy = 0;
    BOOL Open()
    {
        // The test keeps the frame on its stack, so destroying the window must not delete the
        // object.
        SetAutoDelete(FALSE);
        return Create(nullptr, u"Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 100));
    }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnBusy(WPARAM, LPARAM) { return busy; }
};

BEGIN_MESSAGE_MAP(BusyFrame, CBGFrameWnd)
ON_REGISTERED_MESSAGE(WM_APPLICATION_BUSSY, OnBusy)
END_MESSAGE_MAP()

class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        CBGCoreTools::BGSetTopLevelFrame(nullptr);
        CBGListBox::SetOldListBoxStyle(TRUE);
        ASSERT_TRUE(owner.Open());
    }
    // Items are 20 high in a list 190 high: the default five end at 100 and leave empty space
    // below, while 40 need 800 and make the list scroll. Tests rely on both. The window must be
    // gone before Make is called again on the same list.
    void Make(DWORD extraStyle = 0, int items = 5)
    {
        ASSERT_TRUE(list.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | LBS_NOTIFY | extraStyle, CRect(10, 10, 230, 200), &owner, kListId));
        list.SetItemHeight(0, 20);
        for (int i = 0; i < items; ++i) list.AddString(CString(u"Kanal ") + CString(std::to_string(i + 1).c_str()));
    }
    // A Qt scroll area takes mouse and wheel events on its viewport, not on the outer widget. Key
    // events go to the widget itself.
    QWidget* Viewport() { return static_cast<QAbstractScrollArea*>(list.GetWidget())->viewport(); }
    QPoint ItemCentre(int index)
    {
        CRect rc;
        list.GetItemRect(index, &rc);
        return QPoint(rc.CenterPoint().x, rc.CenterPoint().y);
    }
    void Mouse(QEvent::Type type, QPoint at)
    {
        // Qt's buttons argument is the state after the event: a press still holds the left button,
        // a release holds none.
        QMouseEvent e(type, QPointF(at), Viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &e);
    }
    void Click(QPoint at)
    {
        Mouse(QEvent::MouseButtonPress, at);
        Mouse(QEvent::MouseButtonRelease, at);
    }
    void Key(int key)
    {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent straight to the list's widget, so the test needs neither focus nor an active
        // window.
        QApplication::sendEvent(list.GetWidget(), &e);
    }
    // Lets posted notifications arrive.
    void Settle() { AfxPumpMessages(30); }

    Owner owner;
    CBGListBox list;
};

}  // namespace

TEST_F(ListBoxTest, ReleaseNotifiesOnlyOverTheCurrentSelection)
{
    Make();
    list.SetCurSel(1);
    // Only releases are sent, without a press, so item 1 stays selected through all cases. The
    // point at y 180 lies below the last item, which ends at 100, but still inside the list. The
    // case that notifies comes last, so that its note is left for the checks after the loop.
    struct Case {
        const char* what;
        QPoint at;
        size_t notes;
    } cases[] = {
        {"over another item", ItemCentre(3), 0},
        {"below every item", QPoint(40, 180), 0},
        {"over the selection", ItemCentre(1), 1},
    };
    for (const Case& c : cases) {
        owner.notes.clear();
        Mouse(QEvent::MouseButtonRelease, c.at);
        Settle();
        EXPECT_EQ(owner.notes.size(), c.notes) << c.what;
    }
    ASSERT_EQ(owner.notes.size(), 1u);
    // The WPARAM carries the index of the item here, not the control id, which is in the header.
    EXPECT_EQ(owner.notes[0].index, 1u);
    EXPECT_EQ(owner.notes[0].from, list.m_hWnd);
    EXPECT_EQ(owner.notes[0].id, kListId);
    EXPECT_EQ(owner.notes[0].code, LB_ITEMSELECTED);

    // A click selects first, then confirms what it selected.
    owner.notes.clear();
    Click(ItemCentre(2));
    Settle();
    EXPECT_EQ(list.GetCurSel(), 2);
    ASSERT_EQ(owner.notes.size(), 1u);
    EXPECT_EQ(owner.notes[0].index, 2u);
}

TEST_F(ListBoxTest, EnterRules)
{
    // Each later row changes one condition of the first, so a failure names the rule that broke. A
    // selection of -1 means none.
    struct Case {
        const char* what;
        DWORD style;
        int selection;
        BOOL enabled;
        size_t notes;
    } cases[] = {
        {"keyboard list with selection", LBS_WANTKEYBOARDINPUT, 2, TRUE, 1},
        {"keyboard list without selection", LBS_WANTKEYBOARDINPUT, -1, TRUE, 0},
        {"list without keyboard style", 0, 2, TRUE, 0},
        {"disabled keyboard list", LBS_WANTKEYBOARDINPUT, 2, FALSE, 0},
    };
    for (const Case& c : cases) {
        Make(c.style);
        list.SetCurSel(c.selection);
        list.EnableWindow(c.enabled);
        owner.notes.clear();
        Key(Qt::Key_Return);
        Settle();
        EXPECT_EQ(owner.notes.size(), c.notes) << c.what;
        // The next case creates the same list object again with another style, which needs the old
        // window gone.
        list.DestroyWindow();
    }
}

namespace {
// Asks the sending list for its selection while handling the notification, so the list must still
// exist and hold its selection at that moment.
class ListDialog : public CBGDialog {
public:
    int selected = -1;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnItemSelected(NMHDR* hdr, LRESULT*) { selected = static_cast<int>(::SendMessage(hdr->hwndFrom, LB_GETCURSEL, 0, 0)); }
};
BEGIN_MESSAGE_MAP(ListDialog, CBGDialog)
ON_NOTIFY(LB_ITEMSELECTED, kListId, OnItemSelected)
END_MESSAGE_MAP()
}  // namespace

// Enter on a list with a selection inside a dialog selects the item instead of pressing the
// default button, also for a list that does not ask for keys itself.
TEST_F(ListBoxTest, EnterInADialogSelectsTheItem)
{
    ListDialog dlg;
    ASSERT_TRUE(dlg.CreateEx(0, nullptr, u"Sender", WS_POPUP | WS_VISIBLE, CRect(0, 0, 260, 240), nullptr, 0));
    CBGListBox inDialog;
    ASSERT_TRUE(inDialog.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | LBS_NOTIFY, CRect(10, 10, 230, 200), &dlg, kListId));
    for (const char16_t* name : {u"Das Erste", u"ZDF", u"arte"}) inDialog.AddString(name);
    inDialog.SetCurSel(1);
    dlg.GetWidget()->activateWindow();
    inDialog.SetFocus();
    // Activation can arrive through the event loop, so the test pumps until the list really has
    // the focus.
    ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::focusWidget() == inDialog.GetWidget(); }));
    // Goes through PreTranslateMessage, where a dialog turns Enter into its default button. The
    // list lacks LBS_WANTKEYBOARDINPUT, which outside a dialog means that Enter does nothing, so
    // the selection seen below comes from the dialog's handling.
    MSG msg{inDialog.m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
    EXPECT_TRUE(dlg.PreTranslateMessage(&msg));
    Settle();
    EXPECT_EQ(dlg.selected, 1);
    inDialog.DestroyWindow();
    dlg.DestroyWindow();
}

TEST_F(ListBoxTest, DisabledListPostsNothingOnClickAndDrawsGreyText)
{
    Make();
    list.SetCurSel(0);
    list.EnableWindow(FALSE);
    // On an enabled list this release over the current selection would notify once, so an empty
    // result comes from the disabled state alone.
    Mouse(QEvent::MouseButtonRelease, ItemCentre(0));
    Settle();
    EXPECT_TRUE(owner.notes.empty());

    // Antialiased text never gets darker than its colour: the darkest pixel of an item tells it.
    const QImage img = list.GetWidget()->grab().toImage();
    const int grey = QColorFromColorRef(BGKitColors::GrayText()).value();
    const int window = QColorFromColorRef(BGKitColors::Window()).value();
    // Keeps the two limits below apart: with a gap above 40, window - 20 is still more than 20
    // brighter than the grey.
    ASSERT_GT(window - grey, 40);
    int darkest = 255;
    CRect rc;
    // Item 2 is not the selected one, so its text stands on the plain window colour and not on a
    // highlight.
    list.GetItemRect(2, &rc);
    // Item rectangles count from the viewport, the grabbed image from the corner of the whole
    // widget. The offset makes up for a frame between them.
    const QPoint off = Viewport()->mapTo(list.GetWidget(), QPoint(0, 0));
    for (int y = rc.top; y < rc.bottom; ++y) {
        for (int x = rc.left; x < rc.right; ++x) darkest = std::min(darkest, img.pixelColor(x + off.x(), y + off.y()).value());
    }
    EXPECT_LT(darkest, window - 20);  // the text is there
    EXPECT_GE(darkest, grey - 8);     // and grey, not black
}

TEST_F(ListBoxTest, NotificationOfAListThatWentIsDropped)
{
    Make();
    list.SetCurSel(1);
    Mouse(QEvent::MouseButtonRelease, ItemCentre(1));
    list.DestroyWindow();  // before the posted notification is read
    // Had the list lived, this pump would have delivered one note, as in the first test.
    Settle();
    EXPECT_TRUE(owner.notes.empty());
}

TEST_F(ListBoxTest, BusyApplicationDropsClicksAndWheel)
{
    BusyFrame frame;
    ASSERT_TRUE(frame.Open());
    CBGCoreTools::BGSetTopLevelFrame(&frame);
    // 40 items overflow the list. If all of them fitted, the scroll bar could not move and the
    // wheel check would prove nothing.
    Make(0, 40);
    list.SetCurSel(0);
    frame.busy = 1;
    Click(ItemCentre(3));
    EXPECT_EQ(list.GetCurSel(), 0);
    auto* area = static_cast<QAbstractScrollArea*>(list.GetWidget());
    const int before = area->verticalScrollBar()->value();
    // A delta of -240 is two notches downwards. The list stands at its top, so an upward turn
    // would leave the value unchanged even when not busy.
    QWheelEvent wheel(QPointF(20, 20), Viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Viewport(), &wheel);
    EXPECT_EQ(area->verticalScrollBar()->value(), before);
    frame.busy = 0;
    // The same click now selects, which shows that the earlier one did hit item 3 and was dropped
    // for being busy.
    Click(ItemCentre(3));
    EXPECT_EQ(list.GetCurSel(), 3);
    // The frame is a local, so the static pointer to it is taken back before it goes.
    CBGCoreTools::BGSetTopLevelFrame(nullptr);
    frame.DestroyWindow();
}

TEST_F(ListBoxTest, WorkersChangeItemsUnderTheListLockWhileTheUiThreadWaitsForIt)
{
    Make(0, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 40 && !stop; ++i) {
                // A multi-step change: the count and the add must not interleave with others.
                CLocalAutoMutex lock(list.GetMutex());
                // The count is the index the new item will get, but only while nobody else adds.
                // If both workers read 5, the second item would land at 6 while its data overwrote
                // that of item 5.
                const int before = list.GetCount();
                list.AddString(CString(w ? u"B" : u"A"));
                list.SetItemData(before, static_cast<DWORD_PTR>(before));
                ++added;
            }
        });
    }
    // The UI thread reads under the same lock; its waits for the lock serve the workers' sends.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (added.load() < 80 && std::chrono::steady_clock::now() < end) {
        CLocalAutoMutex lock(list.GetMutex());
        const int n = list.GetCount();
        // Whoever holds the lock sees finished changes only. Without it, this could read an item
        // between its AddString and its SetItemData.
        for (int i = 0; i < n; ++i) ASSERT_EQ(list.GetItemData(i), static_cast<DWORD_PTR>(i));
        // Given up before pumping, so that a worker can take its turn while the loop runs.
        lock.Unlock();
        AfxPumpMessages(1);
    }
    // After a timeout this ends the workers at their next round, and the count of 80 (2 workers
    // with 40 items each) then fails.
    stop = true;
    // join does not pump messages. Once 80 adds are counted, no worker has another list call to
    // make that would need this thread.
    for (auto& t : workers) t.join();
    EXPECT_EQ(added.load(), 80);
    EXPECT_EQ(list.GetCount(), 80);
}

TEST_F(ListBoxTest, SetFontHeightCompoundsAndMakesBoldTheBoldWeight)
{
    Make();
    const LOGFONTW start = list.GetCurrentLogFont();
    // A height of 0 would stay 0 however often it is scaled, and the check below would pass
    // without any scaling.
    ASSERT_NE(start.lfHeight, 0);
    list.SetFontHeight(1.5f, FALSE, TRUE);
    list.SetFontHeight(1.5f, TRUE, TRUE);
    const LOGFONTW now = list.GetCurrentLogFont();
    // Each call truncates to a whole number, so two steps differ from one of 2.25: -13 gives -19
    // and then -28, not -29.
    EXPECT_EQ(now.lfHeight, static_cast<LONG>(static_cast<LONG>(start.lfHeight * 1.5f) * 1.5f));
    EXPECT_EQ(now.lfWeight, FW_BOLD);
    EXPECT_EQ(list.GetWidget()->font().weight(), QFont::Bold);
}

TEST_F(ListBoxTest, DragCheckAndStyleSwitches)
{
    Make();
    EXPECT_FALSE(list.IsDragAllowed());
    struct Check : IBGDragAllowed {
        BOOL IsDragAllowed() override { return TRUE; }
    } check;
    list.SetCheckDragAllowed(&check);
    EXPECT_TRUE(list.IsDragAllowed());
    // The list outlives the local check object, so it must let go of the pointer here.
    list.SetCheckDragAllowed(nullptr);
    EXPECT_FALSE(list.IsOwnerDraw());
    EXPECT_TRUE(list.IsEnabled());
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
}

// At scale 2 the double-buffered list has the screen's pixels: its text is drawn at twice the
// resolution, not drawn small and blown up (which leaves every 2x2 block of pixels one colour).
TEST_F(ListBoxTest, DoubleBufferedPaintingIsSharpAtScale2)
{
    Make(0, 8);
    // Below a ratio of 2 this run cannot judge sharpness, so it takes the result of a rerun at
    // scale 2 as its own.
    if (owner.GetWidget()->devicePixelRatioF() < 2) {
        EXPECT_TRUE(RerunAtScale("2"));
        return;
    }
    list.SetCurSel(2);
    const QImage img = list.GetWidget()->grab().toImage();
    SaveScreenshot(list.GetWidget(), "listbox_scale2");
    ASSERT_EQ(img.width(), list.GetWidget()->width() * 2);
    int detailed = 0;
    // Steps by two so that each block covers exactly one logical pixel. A grid shifted by one
    // would straddle neighbours and find differences even in a blown-up image.
    for (int y = 0; y + 1 < img.height(); y += 2)
        for (int x = 0; x + 1 < img.width(); x += 2) {
            const QRgb c = img.pixel(x, y);
            if (img.pixel(x + 1, y) != c || img.pixel(x, y + 1) != c || img.pixel(x + 1, y + 1) != c) ++detailed;
        }
    EXPECT_GT(detailed, 200);
}

TEST_F(ListBoxTest, ScreenshotOfAFocusedListInTheOldStyle)
{
    Make(0, 8);
    list.SetCurSel(2);
    list.SetFocus();
    const QImage img = list.GetWidget()->grab().toImage();
    SaveScreenshot(list.GetWidget(), "listbox_old_style");
    CRect rc;
    list.GetItemRect(2, &rc);
    const QPoint off = Viewport()->mapTo(list.GetWidget(), QPoint(0, 0));
    // Six pixels from the right edge is clear of the short text on the left. The second sample is
    // 40 lower, two rows on, in the unselected item 4.
    EXPECT_EQ(img.pixelColor(rc.right - 6 + off.x(), rc.CenterPoint().y + off.y()), QColorFromColorRef(BGKitColors::Highlight()));
    EXPECT_EQ(img.pixelColor(rc.right - 6 + off.x(), rc.CenterPoint().y + 40 + off.y()), QColorFromColorRef(BGKitColors::Window()));

    CBGListCtrl ctrl;
    ASSERT_TRUE(ctrl.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), &owner, 101));
    EXPECT_EQ(ctrl.InsertColumn(0, u"Sender"), 0);
    EXPECT_EQ(ctrl.InsertItem(0, u"Das Erste"), 0);
    EXPECT_TRUE(ctrl.SetItemText(0, 0, u"ZDF"));
    EXPECT_EQ(ctrl.GetItemText(0, 0), u"ZDF");
    EXPECT_EQ(ctrl.GetItemCount(), 1);
}

namespace {
// An owner-drawn list that draws each item as a green bar with a red end, as lists that draw times
// and titles do: what shows is only what its OnDrawItemContent draws.
class BarList : public CBGListBox {
public:
    std::vector<int> drawn;
    void OnDrawItemContent(CDC* pDC, CRect rect, int nIndex) override
    {
        // The base draws first, so that nothing it paints can cover the bars.
        CBGListBox::OnDrawItemContent(pDC, rect, nIndex);
        drawn.push_back(nIndex);
        pDC->FillSolidRect(CRect(rect.left + 4, rect.top + 4, rect.left + 40, rect.bottom - 4), RGB(0, 200, 0));
        pDC->FillSolidRect(CRect(rect.left + 40, rect.top + 4, rect.left + 60, rect.bottom - 4), RGB(220, 0, 0));
    }
};

// Counts exact matches only, so blended edge pixels are left out. The mask drops the alpha byte,
// which says nothing about the colour.
int CountColour(const QImage& img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}
}  // namespace

// Both paintings, the library's own and the kit's, show the content an owner-drawn list draws for
// each visible item, not the item's bare text.
TEST_F(ListBoxTest, OwnerDrawnItemsShowWhatTheListDrawsInEitherStyle)
{
    BarList bars;
    ASSERT_TRUE(bars.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_OWNERDRAWFIXED,
                            CRect(10, 10, 230, 200), &owner, kListId + 1));
    // Three items of 30 take 90 of the 190, so all are visible and each must be drawn.
    bars.SetItemHeight(0, 30);
    for (int i = 0; i < 3; ++i) bars.AddString(u"Titel");
    bars.SetCurSel(1);
    // Switches the style on a living list, so it has to take effect at the next painting and not
    // only at creation.
    for (BOOL oldStyle : {TRUE, FALSE}) {
        CBGListBox::SetOldListBoxStyle(oldStyle);
        bars.drawn.clear();
        const QImage img = bars.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(img.isNull());
        // An exact match: each item is drawn once per painting, in order. Clearing the record
        // before the grab keeps earlier paintings out.
        EXPECT_EQ(bars.drawn, (std::vector<int>{0, 1, 2})) << "old style " << oldStyle;
        // Three bars of 36 x 22 and three ends of 20 x 22 pixels (at a device pixel ratio of 1).
        const qreal dpr = img.devicePixelRatio();
        // The factor 0.9 leaves room for edge pixels: at a ratio of 1 at least 2138 of 2376 must
        // be green, and the count grows with the square of the ratio.
        EXPECT_GE(CountColour(img, qRgb(0, 200, 0)), static_cast<int>(3 * 36 * 22 * dpr * dpr * 0.9)) << oldStyle;
        EXPECT_GE(CountColour(img, qRgb(220, 0, 0)), static_cast<int>(3 * 20 * 22 * dpr * dpr * 0.9)) << oldStyle;
    }
    CBGListBox::SetOldListBoxStyle(TRUE);
}
