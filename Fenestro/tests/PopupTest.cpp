/*
 * Exercises popup dialogs, desktop alerts, popup menus, toolbars and status bars against live
 * windows. Recording windows stand in for the program: they note the close messages and commands
 * they receive, and the tests compare these notes with what was opened, clicked or typed. One
 * popup and one menu are active at a time, reached through static accessors, so the shared fixture
 * closes a leftover popup after each test and checks that its dialog was deleted. Much of the work
 * completes only when messages are pumped, which is why handles are saved first and then polled
 * with IsWindow.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "BCGKit.h"
#include "CBGCoreTools.h"
#include "CBGFrameWnd.h"
#include "CBGPopupMenu.h"
#include "CBGPopupWindow.h"
#include "CBGToolBar.h"
#include "CBGLocalResource.h"
#include "FenestroModule.h"
#include "GuiTestEnv.h"
#include "Resources.h"
#include "UiThread.h"

HINSTANCE FenestroTestModuleHandle();

namespace {
// A window that records what popups tell it.
class Owner : public CWnd {
public:
    // One entry per BG_POPUPWINDOW_CLOSED, so the size counts the notifications; the value is the
    // closed dialog's address.
    std::vector<LPARAM> closed;
    std::vector<UINT> commands;
    std::vector<LPARAM> menusClosed;

    // The default rectangle is 401 x 301 (501 - 100 by 381 - 80).
    BOOL Open(const CRect& rc = CRect(100, 80, 501, 381))
    {
        return CreateEx(0, nullptr, u"Live TV", WS_OVERLAPPEDWINDOW | WS_VISIBLE, rc, nullptr, 0);
    }
    // Records first and then passes the message on, so the base class still handles it and its
    // result is unchanged.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message == BG_POPUPWINDOW_CLOSED) closed.push_back(lParam);
        if (message == BG_POPUPMENU_CLOSED) menusClosed.push_back(lParam);
        // The low word of wParam is the command id; the high word carries the notification code
        // and would spoil the comparison.
        if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
        return CWnd::OnWndMsg(message, wParam, lParam, pResult);
    }
};

// A popup dialog of a fixed size, as the channel and volume popups are.
int g_liveDialogs = 0;
// Constructor and destructor keep g_liveDialogs in step with the living objects. The tests hand
// these dialogs over with new and do not delete them, so the count shows whether the popup did.
class VolumeDlg : public CBGPopupDlg {
public:
    VolumeDlg() { ++g_liveDialogs; }
    ~VolumeDlg() override { --g_liveDialogs; }

protected:
    BOOL OnInitDialog() override
    {
        QWidget* w = GetWidget();
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLabel(u"Lautstärke"_qs, w);
        title->setStyleSheet(u"font-weight: bold; color: #1E2A36;"_qs);
        layout->addWidget(title);
        auto* row = new QHBoxLayout;
        auto* value = new QLabel(u"■■■■■■■□□□  70 %"_qs, w);
        value->setStyleSheet(u"color: #2F7BD6;"_qs);
        row->addWidget(value);
        auto* mute = new QPushButton(u"Stumm"_qs, w);
        // The tests look the button up by this name to send keys to a control inside the dialog.
        mute->setObjectName(u"mute"_qs);
        row->addWidget(mute);
        layout->addLayout(row);
        // Both sides are odd, so halving them has a remainder to drop: 201 / 2 is 100 and 61 / 2
        // is 30.
        w->setFixedSize(201, 61);
        return TRUE;
    }
};

// Gives an invalid rectangle when no popup is active, which callers can test with isValid before
// they rely on the numbers.
QRect PopupGeometry()
{
    CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
    return popup && popup->GetWidget() ? popup->GetWidget()->geometry() : QRect();
}

// sendEvent delivers the press straight to the widget before it returns, so neither keyboard focus
// nor a window manager is involved. No release follows.
void Key(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

class Popups : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        // Popups and menus may notify the registered top-level frame as well, so each test starts
        // without one and registers its own if it needs it.
        CBGCoreTools::BGSetTopLevelFrame(nullptr);
    }
    void TearDown() override
    {
        // Close, pump, then count: pumping lets pending work of the closed window finish before
        // the dialogs are counted.
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        AfxPumpMessages(10);
        EXPECT_EQ(g_liveDialogs, 0) << "a popup dialog was not deleted with its window";
    }
};
}  // namespace

TEST_F(Popups, PlacementOnAPointOverAnOwnerAndOnTheMonitor)
{
    Owner owner, narrow;
    ASSERT_TRUE(owner.Open(CRect(100, 80, 501, 381)));   // 401 x 301
    ASSERT_TRUE(narrow.Open(CRect(300, 200, 451, 261)));  // 151 x 61: narrower than the popup
    ASSERT_TRUE(CBGPopupWindow::Popup(CPoint(400, 300), new VolumeDlg, 0, &owner));
    QRect g = PopupGeometry();
    ASSERT_TRUE(g.isValid());
    // Taken from the popup itself, since its frame may add to the dialog's 201 x 61; the expected
    // positions below are computed from these values.
    const int w = g.width(), h = g.height();
    EXPECT_EQ(w % 2, 1) << "an odd size shows the truncation";
    // The popup is centred on the point. At a width of 201 the left edge would be 400 - 100 = 300.
    EXPECT_EQ(g.topLeft(), QPoint(400 - w / 2, 300 - h / 2));

    ASSERT_TRUE(CBGPopupWindow::PopupCenter(new VolumeDlg, 0, &owner));
    // Centred over the owner: for a 201 x 61 popup this is x = 100 + 200 / 2 = 200 and y = 80 +
    // 240 / 2 = 200.
    EXPECT_EQ(PopupGeometry().topLeft(), QPoint(100 + (401 - w) / 2, 80 + (301 - h) / 2));

    ASSERT_TRUE(CBGPopupWindow::PopupCenter(new VolumeDlg, 0, &narrow));
    // Negative halves are truncated toward zero.
    EXPECT_EQ(PopupGeometry().topLeft(), QPoint(300 + (151 - w) / 2, 200 + (61 - h) / 2));
    // Integer division drops the fraction toward zero: 151 - 202 = -51 gives -25, where rounding
    // down would give -26. The popup then starts left of its narrow owner.
    EXPECT_EQ((151 - w) / 2, -((w - 151) / 2));

    // Without an owner the popup is centred on the primary screen's full geometry, not on the work
    // area that the edge cases below use.
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(new VolumeDlg, 0, nullptr));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(PopupGeometry().topLeft(), QPoint(screen.left() + (screen.width() - w) / 2, screen.top() + (screen.height() - h) / 2));

    // At the mouse near an edge or a corner the popup stays wholly on the screen.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Centring on either corner would push about half the popup outside on both axes; the third
    // point, 5 pixels from the right edge, overflows only horizontally.
    const QPoint corners[] = {work.bottomRight(), work.topLeft(), QPoint(work.right() - 5, work.center().y())};
    for (const QPoint& at : corners) {
        SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
        ASSERT_TRUE(CBGPopupWindow::Popup(CPoint(at.x(), at.y()), new VolumeDlg, 0, &owner));
        EXPECT_TRUE(work.contains(PopupGeometry())) << PopupGeometry().x() << "," << PopupGeometry().y();
    }
}

TEST_F(Popups, ASecondPopupClosesTheFirstAndItsDialog)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(new VolumeDlg, 0, &owner));
    CBCGPPopupWindow* first = CBGPopupWindow::GetActivePopupWindow();
    ASSERT_NE(first, nullptr);
    // The handle is saved because the window object may be gone once the second popup opens;
    // IsWindow can still be asked about the handle.
    const HWND h1 = first->m_hWnd;
    EXPECT_EQ(g_liveDialogs, 1);
    ASSERT_TRUE(CBGPopupWindow::Popup(CPoint(300, 300), new VolumeDlg, 0, &owner));
    EXPECT_FALSE(IsWindow(h1));
    // The second dialog was added and the first deleted, with no pumping in between: replacement
    // is complete when Popup returns.
    EXPECT_EQ(g_liveDialogs, 1);
    EXPECT_NE(CBGPopupWindow::GetActivePopupWindow()->m_hWnd, h1);
    // The result says whether there was a popup to close, so the second call, with none left,
    // returns FALSE.
    EXPECT_TRUE(CBGPopupWindow::DestroyActivePopupWindow(TRUE));
    EXPECT_EQ(g_liveDialogs, 0);
    EXPECT_FALSE(CBGPopupWindow::DestroyActivePopupWindow(FALSE));
    EXPECT_EQ(CBGPopupWindow::GetActivePopupWindow(), nullptr);
}

TEST_F(Popups, SpeedClampAndAutoCloseTime)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    // Speeds from 2 to 200 are taken as given and 1 is raised to 2. Zero and anything above 200
    // fall back to 17, so 201 gives 17 and not 200.
    const struct {
        UINT speed;
        UINT expected;
    } speeds[] = {{0, 17}, {1, 2}, {2, 2}, {17, 17}, {60, 60}, {200, 200}, {201, 17}, {500, 17}};
    for (const auto& s : speeds) {
        ASSERT_TRUE(CBGPopupWindow::PopupCenter(new VolumeDlg, 0, &owner, TRUE, 3, s.speed));
        EXPECT_EQ(CBGPopupWindow::GetActivePopupWindow()->GetAnimationSpeed(), s.expected) << s.speed;
    }
    // An auto-close time of -1 passed as a DWORD switches the timer off and reads back as 0.
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(new VolumeDlg, 0, &owner, TRUE, 0, 17, 0, 1, static_cast<DWORD>(-1)));
    EXPECT_EQ(CBGPopupWindow::GetActivePopupWindow()->GetAutoCloseTime(), 0);
    // An auto-close time closes the popup by itself and tells the owner.
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(new VolumeDlg, 0, &owner, TRUE, 0, 17, 0, 1, 40));
    const HWND h = CBGPopupWindow::GetActivePopupWindow()->m_hWnd;
    ASSERT_TRUE(GuiPumpUntil([&] { return !IsWindow(h); }));
    // Exactly one entry, although nine earlier popups had the same owner: a popup pushed out by
    // the next one does not report itself closed, while one that times out does.
    EXPECT_EQ(owner.closed.size(), 1u);
}

TEST_F(Popups, EscInTheDialogClosesThePopupAndTellsTheOwner)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    auto* dlg = new VolumeDlg;
    ASSERT_TRUE(CBGPopupWindow::Popup(CPoint(300, 250), dlg, 0, &owner));
    const HWND h = CBGPopupWindow::GetActivePopupWindow()->m_hWnd;
    // A key on a control of the dialog goes through the pre-translation of the window tree.
    Key(dlg->GetWidget()->findChild<QPushButton*>(u"mute"_qs), Qt::Key_Escape);
    ASSERT_TRUE(GuiPumpUntil([&] { return !IsWindow(h); }));
    ASSERT_EQ(owner.closed.size(), 1u);
    // Only addresses are compared, because the dialog may already be deleted. The cast to
    // CBCGPPopupDlg comes first, since that base pointer is what the message carries and it need
    // not equal the derived one.
    EXPECT_EQ(owner.closed[0], reinterpret_cast<LPARAM>(static_cast<CBCGPPopupDlg*>(dlg)));

    // The main program's own pre-translation asks the active popup first.
    ASSERT_TRUE(CBGPopupWindow::Popup(CPoint(300, 250), new VolumeDlg, 0, &owner));
    const HWND h2 = CBGPopupWindow::GetActivePopupWindow()->m_hWnd;
    // A hand-made key message for the popup's window; it goes straight to the pre-translation and
    // never through the queue. TRUE means the popup consumed it.
    MSG msg{h2, WM_KEYDOWN, VK_ESCAPE, 1, 0, {0, 0}};
    EXPECT_TRUE(CBGPopupWindow::ActivePopupWindowPreTranslateMessage(&msg));
    ASSERT_TRUE(GuiPumpUntil([&] { return !IsWindow(h2); }));
    EXPECT_EQ(owner.closed.size(), 2u);

    // CloseWindow of the dialog does the same; without a window it does nothing.
    auto* dlg3 = new VolumeDlg;
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(dlg3, 0, &owner));
    // The return value only accepts the request; the notification is pumped for, not expected at
    // once.
    EXPECT_TRUE(dlg3->CloseWindow());
    ASSERT_TRUE(GuiPumpUntil([&] { return owner.closed.size() == 3u; }));
    // This dialog never gets a window. It lives on the stack and is destroyed when the test body
    // ends, before TearDown counts the living dialogs.
    VolumeDlg loose;
    EXPECT_FALSE(loose.CloseWindow());
}

// The auto-close is for a popup left alone: one the user works in by keys stays open while it
// holds the keyboard (a timer of twice its time, started after the key, runs out meanwhile), and
// closes by its time once the user has gone to another window.
TEST_F(Popups, AutoCloseSparesAPopupWorkedInByKeys)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    auto* dlg = new VolumeDlg;
    // The last argument is the auto-close time, 60, which the rounds below read back and double to
    // 120 ms.
    ASSERT_TRUE(CBGPopupWindow::Popup(CPoint(300, 250), dlg, 0, &owner, TRUE, 0, 17, 0, 1, 60));
    CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
    ASSERT_NE(popup, nullptr);
    const HWND h = popup->m_hWnd;
    QWidget* frame = popup->GetWidget();
    // Not before the key: a slow machine may take longer than the time to activate it.
    popup->HoldAutoClose(TRUE);
    ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == frame; }));
    Key(dlg->GetWidget()->findChild<QPushButton*>(u"mute"_qs), Qt::Key_Tab);
    // Released only after the popup is active and has received a key, so from here on nothing but
    // the keyboard use keeps it open.
    popup->HoldAutoClose(FALSE);
    // One round could be passed by a popup that was merely granted one extra period; the second
    // shows that it stays open for as long as it holds the keyboard.
    for (int round = 0; round < 2; ++round) {
        QTimer witness;
        witness.setSingleShot(true);
        witness.start(2 * popup->GetAutoCloseTime());
        ASSERT_TRUE(GuiPumpUntil([&] { return !witness.isActive(); }));
        ASSERT_TRUE(IsWindow(h)) << "closed while the user worked in it by keys";
    }
    // Activating the owner takes the keyboard away without closing anything directly, so the popup
    // has to go by its own timer.
    owner.GetWidget()->activateWindow();
    EXPECT_TRUE(GuiPumpUntil([&] { return !IsWindow(h); })) << "left alone, it stays open";
}

TEST_F(Popups, DialogClosedWithTheMainFrameAsNotifyWindowTellsItOnce)
{
    class Frame : public CBGFrameWnd {
    public:
        int closed = 0;
        BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
        {
            if (message == BG_POPUPWINDOW_CLOSED) ++closed;
            return CBGFrameWnd::OnWndMsg(message, wParam, lParam, pResult);
        }
    } frame;
    // The frame is a local object. MFC frames delete themselves when their window is destroyed,
    // which would be fatal for an object on the stack.
    frame.SetAutoDelete(FALSE);
    ASSERT_TRUE(frame.Create(nullptr, u"QanvisNG HD", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300)));
    CFrameWnd* old = CBGCoreTools::BGSetTopLevelFrame(&frame);
    Owner other;
    ASSERT_TRUE(other.Open());
    auto* dlg = new VolumeDlg;
    // The explicit notify window takes precedence over the popup's owner: other opens the popup
    // below but hears nothing of the first close.
    dlg->m_pNotifyWnd = &frame;
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(dlg, 0, &other));
    // SendMessage returns after the handler has run, so the counter can be read without pumping.
    // Notify window and top-level frame are the same object here, and it must get one message, not
    // two.
    dlg->SendMessage(WM_CLOSE);
    EXPECT_EQ(frame.closed, 1);
    // Another notify window: it and the frame are told.
    dlg->m_pNotifyWnd = &other;
    // The same dialog is closed a second time, which works because no messages are pumped in
    // between and the first WM_CLOSE leaves the object alive.
    dlg->SendMessage(WM_CLOSE);
    EXPECT_EQ(frame.closed, 2);
    EXPECT_EQ(other.closed.size(), 1u);
    // The local frame dies with this test, so the global pointer must not go on referring to it.
    CBGCoreTools::BGSetTopLevelFrame(old);
}

TEST_F(Popups, WaitCursorStaysUntilEveryGuardIsGone)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    auto* dlg = new VolumeDlg;
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(dlg, 0, &owner));
    QWidget* w = dlg->GetWidget();
    {
        // Each guard raises the dialog's wait count and lowers it on leaving its scope. The cursor
        // follows the count: still the wait cursor at 1 after the inner guard is gone, the arrow
        // again at 0.
        CBGWaitCursor a(dlg->m_hWnd, dlg);
        EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
        {
            CBGWaitCursor b(dlg->m_hWnd, dlg);
            EXPECT_EQ(dlg->GetWaitCount(), 2);
        }
        EXPECT_EQ(w->cursor().shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(dlg->GetWaitCount(), 0);
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Popups, PopupScreenshot)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(new VolumeDlg, 0, &owner, TRUE, 0, 17, 0, 1));
    AfxPumpMessages(20);
    const std::string path = SaveScreenshot(CBGPopupWindow::GetActivePopupWindow()->GetWidget(), "fenestro-popup");
    // Loading the file back proves that a readable picture was written, not just that a path was
    // returned.
    EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
    std::printf("screenshot: %s\n", path.c_str());
}

TEST_F(Popups, AlertLinkSendsItsCommandOrOnlyCloses)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    // A command id of -1 stands for no command: the link then only closes the alert. With 33001 it
    // closes the alert and the owner receives that id.
    for (UINT cmd : {static_cast<UINT>(-1), 33001u}) {
        SCOPED_TRACE(cmd);
        owner.commands.clear();
        CBGDesktopAlertWnd* alert = CBGDesktopAlertWnd::CreateObject();
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(alert->Create(&owner, LoadIcon(nullptr, IDI_INFORMATION), u"Die Aufnahme wurde gestartet.", u"Aufnahmen zeigen", cmd, 0));
        EXPECT_EQ(alert->GetAnimationType(), CBCGPPopupWindow::FADE);
        EXPECT_EQ(alert->GetAnimationSpeed(), 20u);
        // Saved before the click, because the click closes the alert and its object must not be
        // used afterwards.
        const HWND h = alert->m_hWnd;
        auto* link = qobject_cast<QPushButton*>(alert->GetPopupDlg()->GetLinkWidget());
        ASSERT_NE(link, nullptr);
        link->click();
        EXPECT_FALSE(IsWindow(h));
        // The window is already gone when click returns, but the command may still be on its way.
        // Without this pump the check for an empty list would prove nothing.
        AfxPumpMessages(20);
        if (cmd == static_cast<UINT>(-1)) EXPECT_TRUE(owner.commands.empty());
        else EXPECT_EQ(owner.commands, std::vector<UINT>{cmd});
    }
    // Without an owner the link does nothing.
    CBGDesktopAlertWnd* alert = CBGDesktopAlertWnd::CreateObject();
    ASSERT_TRUE(alert->Create(nullptr, nullptr, u"Text", u"Link", 1, 0));
    // FALSE reports that nothing was sent. The alert stays open in this case, so the test destroys
    // it itself.
    EXPECT_FALSE(alert->OnClickLinkButton(1));
    alert->DestroyWindow();
    // A dialog class is required.
    CBGDesktopAlertWnd* bad = CBGDesktopAlertWnd::CreateObject();
    // MFC throws exceptions as pointers to heap objects. The inner handler catches the base
    // pointer, frees the object with Delete and throws an int instead, a type that the macro can
    // name and that leaks nothing.
    EXPECT_THROW(
        {
            try {
                bad->Create(&owner, 0, nullptr, CPoint(-1, -1), nullptr);
            } catch (CException* e) {
                e->Delete();
                throw 1;
            }
        },
        int);
    // Create threw, so no window took charge of the object and the test has to free it.
    delete bad;
}

TEST_F(Popups, AlertScreenshotAndAutoClose)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    CBGDesktopAlertWnd* alert = CBGDesktopAlertWnd::CreateObject();
    ASSERT_TRUE(alert->Create(&owner, LoadIcon(nullptr, IDI_INFORMATION),
                              u"Die Aufnahme von \u201eTagesschau\u201c auf Das Erste HD wurde gestartet.", u"Aufnahmen zeigen", 33001, 150));
    const HWND h = alert->m_hWnd;
    // Place and picture are taken only after the opening animation has ended. The auto-close time
    // of 150 passed above later removes the alert without help.
    ASSERT_TRUE(GuiPumpUntil([&] { return alert->IsAnimationDone() != FALSE; }));
    // The kit's place: the bottom right of the work area.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect g = alert->GetWidget()->geometry();
    // QRect::right is the last pixel inside the rectangle, on both sides of the comparison, so the
    // gap is exactly 8 pixels.
    EXPECT_EQ(g.right(), work.right() - 8);
    EXPECT_EQ(g.bottom(), work.bottom() - 8);
    const std::string path = SaveScreenshot(alert->GetWidget(), "fenestro-alert");
    EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
    std::printf("screenshot: %s\n", path.c_str());
    ASSERT_TRUE(GuiPumpUntil([&] { return !IsWindow(h); }));  // faded out and gone
}

// ---- popup menus ----------------------------------------------------------------------------

namespace {
// Builds the menu the tests below share: two plain items, a separator, a grey item, a submenu and
// a last plain item. The key sequences depend on this order. The caller owns the result;
// DestroyMenu on it also frees the attached submenu.
HMENU ChannelMenu()
{
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 32901, u"&Live-TV starten");
    // The tab separates the label from the shortcut text, and the ampersand marks the mnemonic
    // letter.
    AppendMenu(menu, MF_STRING, 32902, u"&Aufnehmen\tStrg+R");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING | MF_GRAYED, 32903, u"Anhalten");
    HMENU sub = CreatePopupMenu();
    AppendMenu(sub, MF_STRING | MF_CHECKED, 32910, u"16:9");
    AppendMenu(sub, MF_STRING, 32911, u"4:3");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Seitenverhältnis");
    AppendMenu(menu, MF_STRING, 32904, u"Senderliste");
    return menu;
}

// Null when no menu is active or its widget is not a QMenu, so callers check the result before
// sending keys.
QMenu* OpenMenu()
{
    CBCGPPopupMenu* m = CBGPopupMenu::GetActivePopupMenu();
    return m ? qobject_cast<QMenu*>(m->GetWidget()) : nullptr;
}
}  // namespace

TEST_F(Popups, ValidateAnimationType)
{
    // Types 0 to 3 and 999 are accepted; everything else in the table, including the neighbours 4,
    // -1 and 1000, becomes 0.
    const struct {
        int in, out;
    } table[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}, {999, 999}, {1000, 0}};
    for (const auto& t : table) EXPECT_EQ(CBGPopupMenu::ValidateAnimationType(t.in), t.out) << t.in;
}

TEST_F(Popups, TrackPopupMenuReturnsTheCommandChosenByKeys)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    HMENU menu = ChannelMenu();
    // With no context menu manager yet, tracking fails at once with -1, which differs from the 0
    // of a menu left with Esc. The manager must therefore be constructed after this line and
    // before the loop.
    EXPECT_EQ(CBGPopupMenu::TrackPopupMenu(menu, 10, 10, &owner), static_cast<UINT>(-1));  // no manager
    EXPECT_FALSE(CBGPopupMenu::CloseActivePopupMenu());
    CBCGPContextMenuManager manager;
    // In the third case the four Down presses select 32901, 32902, the submenu entry and 32904:
    // the separator and the grey 32903 take no step. Return then picks 32904.
    const struct {
        std::vector<int> keys;
        UINT chosen;
    } cases[] = {
        {{Qt::Key_Down, Qt::Key_Return}, 32901},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, 32902},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, 32904},  // the grey item is skipped
        {{Qt::Key_Escape}, 0},
    };
    bool shot = false;
    for (const auto& c : cases) {
        // TrackPopupMenu does not return until the menu closes, so the keys are queued beforehand
        // and sent from inside its message loop. The references the lambda captures are still
        // valid then.
        QTimer::singleShot(0, [&] {
            QMenu* open = OpenMenu();
            ASSERT_NE(open, nullptr);
            EXPECT_TRUE(CBGPopupMenu::IsTracking());
            // The picture is taken once, with the second item selected. The keys afterwards move
            // the selection back so that the first case's own Down still reaches 32901.
            if (!shot) {
                Key(open, Qt::Key_Down);
                Key(open, Qt::Key_Down);
                std::printf("screenshot: %s\n", SaveScreenshot(open, "fenestro-popupmenu").c_str());
                Key(open, Qt::Key_Up);
                Key(open, Qt::Key_Up);
                shot = true;
            }
            for (int k : c.keys) Key(open, k);
        });
        EXPECT_EQ(CBGPopupMenu::TrackPopupMenu(menu, 200, 120, &owner), c.chosen);
        EXPECT_EQ(CBGPopupMenu::GetActivePopupMenu(), nullptr);
    }
    EXPECT_TRUE(owner.commands.empty()) << "a tracked menu answers, it sends no command";
    DestroyMenu(menu);
}

TEST_F(Popups, ShownMenuSendsItsCommandAndASecondOneClosesTheFirst)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    CBCGPContextMenuManager manager;
    HMENU menu = ChannelMenu();
    // Unlike TrackPopupMenu this returns while the menu is open, so the test itself can send the
    // keys and the choice arrives at the owner as WM_COMMAND.
    CBCGPPopupMenu* first = CBGPopupMenu::ShowPopupMenu(menu, 50, 50, &owner, TRUE);
    ASSERT_NE(first, nullptr);
    const HWND h1 = first->m_hWnd;
    CBCGPPopupMenu* second = CBGPopupMenu::ShowPopupMenu(menu, 60, 60, &owner, TRUE);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindow(h1));
    EXPECT_EQ(CBGPopupMenu::GetActivePopupMenu(), second);
    QMenu* open = OpenMenu();
    Key(open, Qt::Key_Down);
    Key(open, Qt::Key_Return);
    ASSERT_TRUE(GuiPumpUntil([&] { return !owner.commands.empty(); }));
    EXPECT_EQ(owner.commands, std::vector<UINT>{32901});
    // The menu handle is destroyed only when no popup menu is active any more.
    ASSERT_TRUE(GuiPumpUntil([] { return CBGPopupMenu::GetActivePopupMenu() == nullptr; }));
    DestroyMenu(menu);
}

// A context menu opens with its left edge at the point, however the caller passes right-align
// (the frame hands plug-in menus on with TRUE); only where the screen has no room to the right
// does it open to the left.
TEST_F(Popups, ContextMenusOpenWithTheirLeftEdgeAtThePoint)
{
    Owner owner;
    ASSERT_TRUE(owner.Open());
    CBCGPContextMenuManager manager;
    HMENU menu = ChannelMenu();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The last case leaves just 10 pixels to the right of the point, too few for the menu, so
    // there only its right edge and its shift to the left are checked.
    const struct {
        const char* what;
        bool track;
        BOOL rightAlign;
        int x;
        bool roomRight;
    } cases[] = {
        {"shown as the frame shows a plug-in's menu", false, TRUE, 200, true},
        {"shown, right-align off", false, FALSE, 200, true},
        {"tracked with flags 0", true, FALSE, 200, true},
        {"tracked, right-align", true, TRUE, 200, true},
        {"at the screen's right edge", false, TRUE, screen.right() - 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int y = 120;
        QRect shown;
        if (c.track) {
            // The geometry has to be read while the menu is open, that is inside the tracking
            // loop. Esc then ends the loop, and the call returns 0.
            QTimer::singleShot(0, [&] {
                QMenu* open = OpenMenu();
                ASSERT_NE(open, nullptr);
                shown = open->geometry();
                Key(open, Qt::Key_Escape);
            });
            EXPECT_EQ(CBGPopupMenu::TrackPopupMenu(menu, c.x, y, &owner, c.rightAlign), 0u);
        } else {
            ASSERT_NE(CBGPopupMenu::ShowPopupMenu(menu, c.x, y, &owner, FALSE, c.rightAlign, FALSE), nullptr);
            QMenu* open = OpenMenu();
            ASSERT_NE(open, nullptr);
            shown = open->geometry();
            // A shown menu does not block, so it is closed here and pumped away before the next
            // case opens its own.
            CBGPopupMenu::CloseActivePopupMenu();
            ASSERT_TRUE(GuiPumpUntil([] { return CBGPopupMenu::GetActivePopupMenu() == nullptr; }));
        }
        // An ASSERT inside the lambda leaves only the lambda, not the test. The rectangle stays
        // empty in that case, and this check stops the test.
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.top(), y);
        if (c.roomRight) {
            EXPECT_EQ(shown.left(), c.x);
        } else {
            EXPECT_LE(shown.right(), screen.right());
            EXPECT_LT(shown.left(), c.x);
        }
    }
    DestroyMenu(menu);
}

TEST_F(Popups, ClosingLibraryMenuTellsOnlyAFrameThatIsNoKitFrame)
{
    // Derives from the plain MFC frame, while KitFrame below derives from CBGFrameWnd. Both count
    // the same message, so the difference in the result comes from the base class alone.
    class LiveFrame : public CFrameWnd {
    public:
        int told = 0;
        BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
        {
            if (message == BG_POPUPMENU_CLOSED) ++told;
            return CFrameWnd::OnWndMsg(message, wParam, lParam, pResult);
        }
    } live;
    live.SetAutoDelete(FALSE);
    ASSERT_TRUE(live.Create(nullptr, u"Live", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
    class KitFrame : public CBGFrameWnd {
    public:
        int told = 0;
        BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
        {
            if (message == BG_POPUPMENU_CLOSED) ++told;
            return CBGFrameWnd::OnWndMsg(message, wParam, lParam, pResult);
        }
    } kit;
    kit.SetAutoDelete(FALSE);
    ASSERT_TRUE(kit.Create(nullptr, u"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
    HMENU menu = ChannelMenu();
    // The casts give both frames one common type, which the initializer list needs. Each round
    // makes one of them the top-level frame and puts the previous one back.
    for (CFrameWnd* top : {static_cast<CFrameWnd*>(&live), static_cast<CFrameWnd*>(&kit)}) {
        CFrameWnd* old = CBGCoreTools::BGSetTopLevelFrame(top);
        // The test does not delete the menu and touches only its saved handle once it has been
        // closed.
        auto* m = new CBGPopupMenu;
        ASSERT_TRUE(m->Create(&live, 20, 20, menu));
        const HWND h = m->m_hWnd;
        EXPECT_TRUE(CBGPopupMenu::CloseActivePopupMenu());
        EXPECT_FALSE(IsWindow(h));
        CBGCoreTools::BGSetTopLevelFrame(old);
    }
    // live is the menu's parent in both rounds but is told once: the message goes to it as the
    // top-level frame, not as the parent.
    EXPECT_EQ(live.told, 1);
    EXPECT_EQ(kit.told, 0);
    DestroyMenu(menu);
}

// ---- toolbar and status bar ------------------------------------------------------------------

namespace {
// A frame for the bar tests whose message map gives 32901 a command handler and 59137 an update
// handler. 59138 has neither, which the status bar test relies on.
class MainFrame : public CBGFrameWnd {
public:
    BOOL Open()
    {
        SetAutoDelete(FALSE);
        return Create(nullptr, u"QanvisNG HD", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 480, 200));
    }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLive() {}
    afx_msg void OnUpdateCaps(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }
public:
    // The player's commands have handlers only when the frame says so.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override
    {
        // Claims a handler for 32902 to 32904 without running one. MFC asks in this way, with
        // CN_COMMAND, before it greys a command that nobody handles, so the answer decides whether
        // those buttons look enabled.
        if (m_bPlayerCommands && nID >= 32902 && nID <= 32904 && nCode == CN_COMMAND) return TRUE;
        return CBGFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    }
    BOOL m_bPlayerCommands = FALSE;
};

BEGIN_MESSAGE_MAP(MainFrame, CBGFrameWnd)
ON_COMMAND(32901, OnLive)
ON_UPDATE_COMMAND_UI(59137, OnUpdateCaps)
END_MESSAGE_MAP()

struct ScaleScope {
    // The scale is global, so the destructor restores it even when an ASSERT leaves the test
    // early. It goes back to 1.0 and not to the previous value, so nested scopes would not restore
    // the outer scale.
    explicit ScaleScope(double s) { globalData.SetRibbonImageScale(s); }
    ~ScaleScope() { globalData.SetRibbonImageScale(1.0); }
};
}  // namespace

TEST_F(Popups, ToolBarSizesFromA16x15StripAtScale1And15)
{
    MainFrame frame;
    ASSERT_TRUE(frame.Open());
    const HINSTANCE module = FenestroTestModuleHandle();
    // The whole button is scaled and rounded: 22 x 21 times 1.5 is 33 x 31.5, which becomes 33 x
    // 32. The reported image size stays 16 x 15 at both scales, and locking changes neither.
    const struct {
        double scale;
        BOOL locked;
        CSize button;
    } cases[] = {{1.0, FALSE, CSize(22, 21)}, {1.5, FALSE, CSize(33, 32)}, {1.0, TRUE, CSize(22, 21)}, {1.5, TRUE, CSize(33, 32)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << (c.locked ? " locked" : ""));
        // The image list is shared by all toolbars. Without a reset, the images of the previous
        // round would shift the command image indexes checked below.
        CBCGPToolBar::ResetAllImages();
        ScaleScope scale(c.scale);
        CBGToolBar bar;
        ASSERT_TRUE(bar.Create(&frame));
        ASSERT_TRUE(bar.LoadToolBarWithInstance(module, 128, 0, 0, c.locked));
        EXPECT_EQ(bar.GetButtonSize(), c.button);
        EXPECT_EQ(bar.GetImageSize(), CSize(16, 15));
        // The separator takes no image.
        ASSERT_EQ(bar.GetCount(), 5);
        // The separator has id 0 and image -1 and does not use up a number, so the button at
        // position 4 has image 3.
        const UINT ids[] = {32901, 32902, 32903, 0, 32904};
        const int images[] = {0, 1, 2, -1, 3};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(bar.GetItemID(i), ids[i]);
            EXPECT_EQ(bar.GetButtonImage(i), images[i]);
        }
        if (!c.locked) EXPECT_EQ(CBCGPToolBar::GetCommandImage(32904), 3);
        bar.DestroyWindow();
    }
    // A second toolbar from the same strip appends its images to the shared list.
    CBCGPToolBar::ResetAllImages();
    CBGToolBar a, b;
    ASSERT_TRUE(a.Create(&frame));
    ASSERT_TRUE(b.Create(&frame));
    CBCGPToolBarParams params;
    ASSERT_TRUE(a.LoadToolBarExWithInstance(module, 128, params));
    // The hot image id was left unset and comes back as the toolbar's own id, so the caller's
    // structure is changed by the load.
    EXPECT_EQ(params.m_uiHotResID, 128u);  // written back
    CBCGPToolBarParams other;
    other.m_uiHotResID = 2001;  // a strip of its own (70 pixels wide: four images)
    ASSERT_TRUE(b.LoadToolBarExWithInstance(module, 128, other));
    // The first bar filled images 0 to 3, so the second strip starts at 4. The command now maps to
    // the image loaded last.
    EXPECT_EQ(CBCGPToolBar::GetCommandImage(32901), 4);
    // Missing table or strip.
    CBGToolBar c;
    ASSERT_TRUE(c.Create(&frame));
    // Three ways to fail: a toolbar table that does not exist, an image strip that does not exist,
    // and the menu id combination noted below. Each returns FALSE.
    EXPECT_FALSE(c.LoadToolBarWithInstance(module, 129));
    EXPECT_FALSE(c.LoadToolBarWithInstance(module, 128, 0, 0, FALSE, 0, 0, 4711));
    EXPECT_FALSE(c.LoadToolBarWithInstance(module, 128, 0, 0, TRUE, 0, 4712));  // disabled-menu id without menu id
    // Leaves the shared list empty for whichever test runs next.
    CBCGPToolBar::ResetAllImages();
}

TEST_F(Popups, StatusBarKeepsPanesWithoutHandlerEnabledUntilAskedNotTo)
{
    MainFrame frame;
    ASSERT_TRUE(frame.Open());
    CBGLocalResource guard(FenestroTestModuleHandle());
    // The pane texts come from the resources in the interface language, so it is fixed before the
    // indicators are loaded. CAP and NUM are the English texts.
    SetUILanguageForTesting(1033);
    CBGStatusBar bar;
    ASSERT_TRUE(bar.Create(&frame));
    const UINT panes[] = {ID_SEPARATOR, 59137, 59138};
    ASSERT_TRUE(bar.SetIndicators(panes, 3));
    EXPECT_EQ(bar.GetPaneText(1), u"CAP");
    // Pane states are refreshed in the idle pass, so one has to run before the styles are read,
    // and another after EnableAllPanes changes the rule.
    AfxRunIdlePass();
    EXPECT_EQ(bar.GetPaneStyle(2) & SBPS_DISABLED, 0u);  // no handler, still enabled
    bar.EnableAllPanes(FALSE);
    AfxRunIdlePass();
    EXPECT_EQ(bar.GetPaneStyle(1) & SBPS_DISABLED, 0u);  // has a handler
    EXPECT_NE(bar.GetPaneStyle(2) & SBPS_DISABLED, 0u);
    EXPECT_EQ(bar.GetPaneText(2), u"NUM");  // kept, only not shown
    SetUILanguageForTesting(0);
}

TEST_F(Popups, ToolBarAndStatusBarScreenshots)
{
    MainFrame frame;
    ASSERT_TRUE(frame.Open());
    // Set before the idle pass below; otherwise the buttons without a handler would be greyed in
    // the pictures.
    frame.m_bPlayerCommands = TRUE;
    CBGLocalResource guard(FenestroTestModuleHandle());
    SetUILanguageForTesting(1031);
    CBCGPToolBar::ResetAllImages();
    CBGToolBar toolbar;
    ASSERT_TRUE(toolbar.Create(&frame));
    ASSERT_TRUE(toolbar.LoadToolBarWithInstance(FenestroTestModuleHandle(), 128));
    CBGStatusBar status;
    ASSERT_TRUE(status.Create(&frame));
    const UINT panes[] = {ID_SEPARATOR, 59137, 59138};
    ASSERT_TRUE(status.SetIndicators(panes, 3));
    status.SetPaneText(0, u"Empfänger verbunden: 192.168.1.20");
    status.SetPaneIcon(0, LoadIcon(nullptr, IDI_INFORMATION));
    auto* main = frame.GetWidget();
    auto* center = new QLabel(u"Das Erste HD"_qs);
    center->setAlignment(Qt::AlignCenter);
    // The frame's widget is a QMainWindow, which takes ownership of the label, so the test does
    // not delete it.
    static_cast<QMainWindow*>(main)->setCentralWidget(center);
    // The idle pass settles the state of buttons and panes, and the pump after it lets the repaint
    // happen before the pictures are taken.
    AfxRunIdlePass();
    AfxPumpMessages(20);
    std::printf("screenshot: %s\n", SaveScreenshot(toolbar.GetWidget(), "fenestro-toolbar").c_str());
    std::printf("screenshot: %s\n", SaveScreenshot(status.GetWidget(), "fenestro-statusbar").c_str());
    std::printf("screenshot: %s\n", SaveScreenshot(main, "fenestro-frame-bars").c_str());
    // 21 is the button height at scale 1; the bar may be taller but must not cut its buttons off.
    EXPECT_EQ(toolbar.GetWidget()->height() >= 21, true);
    SetUILanguageForTesting(0);
    CBCGPToolBar::ResetAllImages();
}
