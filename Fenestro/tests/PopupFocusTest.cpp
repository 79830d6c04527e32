// Popups that are typed into take the keyboard; desktop alerts leave the active window alone.
// Under a display server with a window manager (the Xvfb run of this suite) the keys come from
// the X server itself, so they reach the popup only when the window manager gave it the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <functional>
#include <vector>

#include "CBGCoreTools.h"
#include "CBGMaskEdit.h"
#include "CBGPopupWindow.h"
#include "GuiTestEnv.h"
#include "UiThread.h"

namespace {
class FocusOwner : public CWnd {
public:
    BOOL Open() { return CreateEx(0, nullptr, u"Aufnahmen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(120, 100, 720, 560), nullptr, 0); }
};

// A dialog like the user-defined recording entry: a title, a duration; it may pick its control.
class EntryDlg : public CBGPopupDlg {
public:
    explicit EntryDlg(bool bFocusDuration) : m_bFocusDuration(bFocusDuration) {}

protected:
    BOOL OnInitDialog() override
    {
        QWidget* w = GetWidget();
        auto* layout = new QVBoxLayout(w);
        auto* title = new QLineEdit(w);
        title->setObjectName(QStringLiteral("title"));
        layout->addWidget(title);
        auto* duration = new QLineEdit(w);
        duration->setObjectName(QStringLiteral("duration"));
        layout->addWidget(duration);
        if (m_bFocusDuration) duration->setFocus();
        return TRUE;
    }

private:
    bool m_bFocusDuration;
};

bool RealKeyboard() { return std::getenv("QANVIS_TEST_XDOTOOL") != nullptr; }

// Types the text as a user would: through the X server when the run has one (the window manager
// decides who gets it), else as key events to the window system's focus.
void Type(const QString& text)
{
    if (RealKeyboard()) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                                 QStringLiteral("15"), text}),
                  0);
        return;
    }
    for (QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "no widget has the keyboard";
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

// Presses one key as a user would: through the X server when the run has one, else to the focus.
void PopupFocusKey(const char* xName, int qtKey)
{
    if (RealKeyboard()) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(xName)}), 0);
        return;
    }
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the keyboard";
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// The user-defined recording entry with its buttons: "Add" is the default one; the start time is
// a masked field.
class PopupFocusAddDlg : public CBGPopupDlg {
public:
    std::vector<UINT> commands;
    CBGTimeEdit time;

protected:
    BOOL OnInitDialog() override
    {
        QWidget* w = GetWidget();
        auto* layout = new QVBoxLayout(w);
        auto* title = new QLineEdit(w);
        title->setObjectName(QStringLiteral("title"));
        layout->addWidget(title);
        if (time.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 80, 22), this, 1301)) layout->addWidget(time.GetWidget());
        layout->addWidget(AddButton(w, IDOK, u"Add", TRUE));
        layout->addWidget(AddButton(w, IDCANCEL, u"Cancel"));
        title->setFocus();
        return TRUE;
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
        return CBGPopupDlg::OnWndMsg(message, wParam, lParam, pResult);
    }
};

class PopupFocus : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        CBGCoreTools::BGSetTopLevelFrame(nullptr);
        ASSERT_TRUE(owner.Open());
        owner.GetWidget()->activateWindow();
        ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == owner.GetWidget(); }))
            << "the owner never became the active window";
    }
    void TearDown() override
    {
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        AfxPumpMessages(10);
        owner.DestroyWindow();
    }
    FocusOwner owner;
};
}  // namespace

TEST_F(PopupFocus, DialogPopupsTakeTheKeyboard)
{
    struct Case {
        const char* what;
        bool focusDuration;
        std::function<BOOL(CBGPopupDlg*)> show;
        const char* typedInto;
        QString text;
    } cases[] = {
        {"centred, first control", false,
         [&](CBGPopupDlg* d) { return CBGPopupWindow::PopupCenter(d, 0, &owner, TRUE, 0); }, "title",
         QStringLiteral("Tagesschau")},
        {"at a point, the dialog's own choice", true,
         [&](CBGPopupDlg* d) { return CBGPopupWindow::Popup(CPoint(400, 300), d, 0, &owner, TRUE, 0); }, "duration",
         QStringLiteral("95")},
        {"animated", false,
         [&](CBGPopupDlg* d) {
             return CBGPopupWindow::PopupCenter(d, 0, &owner, TRUE, CBCGPPopupWindow::FADE, 10);
         },
         "title", QStringLiteral("Kanal Zwei Krimi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* dlg = new EntryDlg(c.focusDuration);
        ASSERT_TRUE(c.show(dlg));
        CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
        ASSERT_NE(popup, nullptr);
        QWidget* frame = popup->GetWidget();
        EXPECT_FALSE(frame->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == frame; }))
            << "the popup never became the active window";
        auto* target = dlg->GetWidget()->findChild<QWidget*>(QString::fromLatin1(c.typedInto));
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::focusWidget() == target || target->isAncestorOf(QApplication::focusWidget()); }));
        Type(c.text);
        auto typed = [&] { return qobject_cast<QLineEdit*>(target)->text(); };
        EXPECT_TRUE(GuiPumpUntil([&] { return typed() == c.text; })) << "typed: " << typed().toStdString();
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        AfxPumpMessages(10);
    }
}

TEST_F(PopupFocus, AlertLeavesTheActiveWindow)
{
    CBGDesktopAlertWnd* alert = CBGDesktopAlertWnd::CreateObject();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->Create(&owner, nullptr, u"Die Aufnahme wurde gestartet.", u"", static_cast<UINT>(-1), 0));
    EXPECT_TRUE(alert->GetWidget()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    AfxPumpMessages(100);
    // The offscreen platform activates every window it shows; a display server honours the flag.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) EXPECT_EQ(QApplication::activeWindow(), owner.GetWidget());
    alert->DestroyWindow();
}

TEST_F(PopupFocus, ReturnPressesTheDefaultButtonAndEscClosesFromAnyField)
{
    // Return in the title, then in the masked time: "Add" each time.
    auto* dlg = new PopupFocusAddDlg;
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(dlg, 0, &owner, TRUE, 0));
    QWidget* frame = CBGPopupWindow::GetActivePopupWindow()->GetWidget();
    ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::activeWindow() == frame; }));
    auto* title = dlg->GetWidget()->findChild<QLineEdit*>(QStringLiteral("title"));
    ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::focusWidget() == title; }));
    Type(QStringLiteral("Tatort"));
    ASSERT_TRUE(GuiPumpUntil([&] { return title->text() == QStringLiteral("Tatort"); }));
    PopupFocusKey("Return", Qt::Key_Return);
    EXPECT_TRUE(GuiPumpUntil([&] { return dlg->commands == std::vector<UINT>{IDOK}; }));
    dlg->time.SetFocus();
    ASSERT_TRUE(GuiPumpUntil([&] { return QApplication::focusWidget() == dlg->time.GetWidget(); }));
    Type(QStringLiteral("2015"));
    ASSERT_TRUE(GuiPumpUntil([&] { return dlg->time.GetEditText() == CString(u"20:15"); }));
    PopupFocusKey("KP_Enter", Qt::Key_Enter);
    EXPECT_TRUE(GuiPumpUntil([&] { return dlg->commands == std::vector<UINT>{IDOK, IDOK}; }));

    // Esc in the masked time closes the popup.
    const HWND popup = CBGPopupWindow::GetActivePopupWindow()->GetSafeHwnd();
    PopupFocusKey("Escape", Qt::Key_Escape);
    EXPECT_TRUE(GuiPumpUntil([&] { return !IsWindow(popup); })) << "Esc did not close the popup";
}
