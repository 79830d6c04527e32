// Return and Esc in a dialog, whichever way it is shown: modal, inside a popup window, as a form
// in a window. The keys go to the real controls inside the running loop and take the way a typed
// key takes (the pre-translation of the window tree, then the control, then its parents).
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

#include "CBGCoreTools.h"
#include "CBGDialog.h"
#include "CBGListBox.h"
#include "CBGMaskEdit.h"
#include "CBGPopupWindow.h"
#include "CBGView.h"
#include "FenestroModule.h"
#include "GuiTestEnv.h"
#include "UiThread.h"

namespace {
constexpr UINT kDialogKeysTimeId = 1201;
constexpr UINT kDialogKeysListBoxId = 1202;

// What a dialog was told: the commands it got, the list items chosen (either list).
struct DialogKeysLog {
    std::vector<UINT> commands;
    // Fed by two sources: the Qt list's itemActivated signal and the library list box's
    // LB_ITEMSELECTED notification.
    int activated = 0;
};

// The controls of every host that are the library's own.
struct DialogKeysControls {
    CBGTimeEdit time;
    CBGListBox listBox;
};

// The content of every host: a title, a duration, a masked time, a list, the library's list box
// (its selection made, then cleared unless listCurrent), "Add" (default) and "Cancel". The
// buttons send their ids to the host, as the dialogs' own buttons do.
void DialogKeysBuild(CWnd* host, QWidget* w, DialogKeysControls& own, DialogKeysLog& log, bool listCurrent)
{
    CBGTimeEdit& time = own.time;
    auto* layout = new QVBoxLayout(w);
    auto* title = new QLineEdit(w);
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title);
    auto* duration = new QSpinBox(w);
    duration->setObjectName(QStringLiteral("duration"));
    duration->setValue(90);
    layout->addWidget(duration);
    // If creation fails the control is simply absent; DialogKeysPress then finds no child of that
    // name and returns false, which fails the case.
    if (time.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 80, 22), host, kDialogKeysTimeId)) {
        time.GetWidget()->setObjectName(QStringLiteral("time"));
        layout->addWidget(time.GetWidget());
    }
    auto* list = new QListWidget(w);
    list->setObjectName(QStringLiteral("list"));
    list->addItems({QStringLiteral("Das Erste"), QStringLiteral("ZDF")});
    // Row 1 gives Return something to choose. The invalid index clears the current item, so that
    // Return has to go to the default button instead.
    if (listCurrent) list->setCurrentRow(1);
    else list->setCurrentIndex(QModelIndex());
    // Holds a reference to the log, which therefore has to outlive the host; the tests declare it
    // first.
    QObject::connect(list, &QListWidget::itemActivated, list, [&log] { ++log.activated; });
    layout->addWidget(list);
    if (own.listBox.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_WANTKEYBOARDINPUT, CRect(0, 0, 200, 60), host,
                           kDialogKeysListBoxId)) {
        own.listBox.GetWidget()->setObjectName(QStringLiteral("listbox"));
        own.listBox.AddString(u"Arte");
        own.listBox.AddString(u"3sat");
        // Selecting before clearing matters: the case is about a selection that was taken away,
        // not about a list box that never had one.
        own.listBox.SetCurSel(1);
        if (!listCurrent) own.listBox.SetCurSel(-1);
        layout->addWidget(own.listBox.GetWidget());
    }
    auto* row = new QHBoxLayout;
    // The click handlers capture the handle and go through SendMessage, so a click passes through
    // the host's OnWndMsg and is recorded there.
    const HWND hHost = host->GetSafeHwnd();
    for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL)}) {
        auto* b = new QPushButton(id == IDOK ? QStringLiteral("Add") : QStringLiteral("Cancel"), w);
        b->setObjectName(id == IDOK ? QStringLiteral("add") : QStringLiteral("cancel"));
        b->setProperty("controlId", id);
        // Only "Add" is the default. Return on the focused "Cancel" must still give IDCANCEL,
        // which shows that the focused button wins over the default one.
        b->setAutoDefault(id == IDOK);
        b->setDefault(id == IDOK);
        QObject::connect(b, &QPushButton::clicked, b, [hHost, id] { ::SendMessage(hHost, WM_COMMAND, id, 0); });
        row->addWidget(b);
    }
    layout->addLayout(row);
}

BOOL DialogKeysRecord(DialogKeysLog& log, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the two button ids are kept, so other commands cannot disturb the comparison with the
    // expected list.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) log.commands.push_back(LOWORD(wParam));
    // The cast is made for every message, but the pointer is read only after the check for
    // WM_NOTIFY; with other messages lParam need not point to an NMHDR.
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (message == WM_NOTIFY && hdr && hdr->code == LB_ITEMSELECTED) ++log.activated;
    // The callers ignore this result and pass the message on to their base class, so recording
    // does not change how it is handled.
    return FALSE;
}

class DialogKeysModal : public CBGDialog {
public:
    DialogKeysModal(DialogKeysLog& log, bool listCurrent) : CBGDialog(u"DIALOGKEYS", nullptr), m_log(log), m_listCurrent(listCurrent) {}
    BOOL OnInitDialog() override
    {
        CBGDialog::OnInitDialog();
        // Built here because the dialog's widget, the parent of the Qt controls, exists by now.
        DialogKeysBuild(this, GetWidget(), m_own, m_log, m_listCurrent);
        return TRUE;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        DialogKeysRecord(m_log, message, wParam, lParam);
        return CBGDialog::OnWndMsg(message, wParam, lParam, pResult);
    }

private:
    DialogKeysLog& m_log;
    bool m_listCurrent;
    DialogKeysControls m_own;
};

// The same content as the modal dialog, but shown inside a CBGPopupWindow, where Esc takes another
// course: the popup closes and the dialog receives no command.
class DialogKeysPopupDlg : public CBGPopupDlg {
public:
    DialogKeysPopupDlg(DialogKeysLog& log, bool listCurrent) : m_log(log), m_listCurrent(listCurrent) {}
    BOOL OnInitDialog() override
    {
        DialogKeysBuild(this, GetWidget(), m_own, m_log, m_listCurrent);
        return TRUE;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        DialogKeysRecord(m_log, message, wParam, lParam);
        return CBGPopupDlg::OnWndMsg(message, wParam, lParam, pResult);
    }

private:
    DialogKeysLog& m_log;
    bool m_listCurrent;
    DialogKeysControls m_own;
};

class DialogKeysForm : public CBGFormView {
public:
    DialogKeysForm(DialogKeysLog& log) : CBGFormView(4711u), m_log(log) {}
    // The form has no OnInitDialog step here, so the test calls this itself, after CreateEx has
    // made the widget.
    void Build(bool listCurrent) { DialogKeysBuild(this, GetWidget(), m_own, m_log, listCurrent); }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        DialogKeysRecord(m_log, message, wParam, lParam);
        return CBGFormView::OnWndMsg(message, wParam, lParam, pResult);
    }

private:
    DialogKeysLog& m_log;
    DialogKeysControls m_own;
};

// A plain top-level window that serves as owner of the popup and as frame around the form. It
// counts the closing messages that popups send to their owner.
class DialogKeysOwner : public CWnd {
public:
    int closed = 0;
    BOOL Open() { return CreateEx(0, nullptr, u"Aufnahmen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(100, 80, 700, 560), nullptr, 0); }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message == BG_POPUPWINDOW_CLOSED) ++closed;
        return CWnd::OnWndMsg(message, wParam, lParam, pResult);
    }
};

// Gives the control the keyboard, then sends the key as the window system would: to the focus.
bool DialogKeysPress(QWidget* dialog, const char* control, int key)
{
    auto* target = dialog->findChild<QWidget*>(QString::fromLatin1(control));
    if (!target) return false;
    target->window()->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
    // The keyboard may sit in a child of the named control, which counts as focused too.
    auto focused = [&] { return QApplication::focusWidget() == target || target->isAncestorOf(QApplication::focusWidget()); };
    // The window's activation may hand the keyboard to its first control after setFocus.
    if (!GuiPumpUntil([&] {
            if (!focused()) target->setFocus(Qt::OtherFocusReason);
            return focused();
        })) {
        ADD_FAILURE() << control << " never got the keyboard";
        return false;
    }
    // Taken from the application and not from target, so that the key starts at the widget that
    // really has the keyboard.
    QWidget* focus = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent returns after the event was handled, so commands sent directly by the key are in
    // the log by then; posted ones need a pump from the caller.
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(focus, &release);
    return true;
}

struct DialogKeysCase {
    const char* what;
    const char* control;
    int key;
    // Applies to both lists at once, whichever control gets the key.
    bool listCurrent;
    UINT command;  // 0: none
    // The expected count for both lists together.
    int activated;
};

// The list cases come in pairs: with a current item Return chooses it and sends no command,
// without one it acts as the default button and sends IDOK. A key thus leads to a command or to a
// choice, not to both.
const DialogKeysCase kDialogKeysCases[] = {
    {"Return in the title", "title", Qt::Key_Return, false, IDOK, 0},
    {"Enter in the duration", "duration", Qt::Key_Enter, false, IDOK, 0},
    {"Return in the masked time", "time", Qt::Key_Return, false, IDOK, 0},
    {"Esc in the masked time", "time", Qt::Key_Escape, false, IDCANCEL, 0},
    {"Esc in the title", "title", Qt::Key_Escape, false, IDCANCEL, 0},
    {"Return on the focused Cancel", "cancel", Qt::Key_Return, false, IDCANCEL, 0},
    {"Return in a list with a current item chooses it", "list", Qt::Key_Return, true, 0, 1},
    {"Return in a list without one is the default button", "list", Qt::Key_Return, false, IDOK, 0},
    {"Return in a list box with a selected item chooses it", "listbox", Qt::Key_Return, true, 0, 1},
    {"Return in a list box whose selection was cleared is the default button", "listbox", Qt::Key_Return, false, IDOK, 0},
};

class DialogKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        // Clears a library-wide frame that an earlier test may have left, so the dialogs do not
        // depend on it.
        CBGCoreTools::BGSetTopLevelFrame(nullptr);
        ASSERT_TRUE(owner.Open());
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a popup open; it goes first, while its owner still exists, and
        // the pump lets queued messages run before the owner is destroyed.
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        AfxPumpMessages(10);
        owner.DestroyWindow();
    }
    DialogKeysOwner owner;
};
}  // namespace

TEST_F(DialogKeys, ModalDialog)
{
    for (const DialogKeysCase& c : kDialogKeysCases) {
        SCOPED_TRACE(c.what);
        DialogKeysLog log;
        DialogKeysModal dlg(log, c.listCurrent);
        bool pressed = false;
        // DoModal blocks until the dialog ends, so the key press is queued beforehand and runs
        // inside the modal loop. The references stay valid because DoModal returns within this
        // iteration.
        QTimer::singleShot(0, [&] {
            pressed = DialogKeysPress(dlg.GetWidget(), c.control, c.key);
            AfxPumpMessages(10);  // the list box's notification is posted
            // The key is handled when it is sent; one that ends nothing leaves the dialog open.
            if (log.commands.empty()) dlg.EndDialog(-2);
        });
        const int result = dlg.DoModal();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(log.commands, c.command ? std::vector<UINT>{c.command} : std::vector<UINT>{});
        // -2 is neither IDOK (1) nor IDCANCEL (2), so it shows that the test itself ended the
        // dialog. Esc in the title logs {2} and returns 2; Return on a current list item logs
        // nothing and returns -2.
        EXPECT_EQ(result, c.command ? static_cast<int>(c.command) : -2);
        EXPECT_EQ(log.activated, c.activated);
    }
}

TEST_F(DialogKeys, PopupHostedDialog)
{
    for (const DialogKeysCase& c : kDialogKeysCases) {
        SCOPED_TRACE(c.what);
        DialogKeysLog log;
        auto* dlg = new DialogKeysPopupDlg(log, c.listCurrent);
        ASSERT_TRUE(CBGPopupWindow::PopupCenter(dlg, 0, &owner, TRUE, 0));
        // The handle is kept instead of the object, because IsWindow can still be asked about it
        // once the popup has gone.
        const HWND popup = CBGPopupWindow::GetActivePopupWindow()->GetSafeHwnd();
        // The owner is shared by the cases and keeps counting, so only the difference within one
        // case means anything.
        const int closedBefore = owner.closed;
        ASSERT_TRUE(DialogKeysPress(dlg->GetWidget(), c.control, c.key));
        AfxPumpMessages(10);
        // Applies to the two Esc cases. Return on "Cancel" also expects IDCANCEL, but it comes
        // from the button's click and is checked as a command below.
        if (c.command == IDCANCEL && c.key == Qt::Key_Escape) {
            // Esc closes the popup window, which tells its owner.
            EXPECT_TRUE(GuiPumpUntil([&] { return !IsWindow(popup); }));
            EXPECT_EQ(owner.closed, closedBefore + 1);
            EXPECT_TRUE(log.commands.empty());
            continue;
        }
        EXPECT_EQ(log.commands, c.command ? std::vector<UINT>{c.command} : std::vector<UINT>{});
        EXPECT_EQ(log.activated, c.activated);
        // Closes what the key left open, so that the next case starts without an active popup.
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        AfxPumpMessages(10);
    }
}

TEST_F(DialogKeys, FormInAWindow)
{
    for (const DialogKeysCase& c : kDialogKeysCases) {
        SCOPED_TRACE(c.what);
        DialogKeysLog log;
        // A new frame for each case; the form is declared after it and its window is destroyed
        // before the frame's.
        DialogKeysOwner frame;
        ASSERT_TRUE(frame.Open());
        DialogKeysForm form(log);
        ASSERT_TRUE(form.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 400), &frame, 0xE900));
        form.Build(c.listCurrent);
        ASSERT_TRUE(DialogKeysPress(form.GetWidget(), c.control, c.key));
        AfxPumpMessages(10);
        // Unlike in the popup, Esc arrives here as an IDCANCEL command to the form.
        EXPECT_EQ(log.commands, c.command ? std::vector<UINT>{c.command} : std::vector<UINT>{});
        EXPECT_EQ(log.activated, c.activated);
        form.DestroyWindow();
        frame.DestroyWindow();
    }
}
