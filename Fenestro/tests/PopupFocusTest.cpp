// Popups that are typed into take the keyboard; desktop alerts leave the active window alone.
// Under a display server with a window manager (the Xvfb run of this suite) the keys come from
// the X server itself, so they reach the popup only when the window manager gave it the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QWindow>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

#include "BGMessageBox.h"
#include "CBGCoreTools.h"
#include "CBGMaskEdit.h"
#include "CBGPopupWindow.h"
#include "GuiTestEnv.h"
#include "RealDisplay.h"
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
        ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::activeWindow() == owner.GetWidget(); }))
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
        ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::activeWindow() == frame; }))
            << "the popup never became the active window";
        auto* target = dlg->GetWidget()->findChild<QWidget*>(QString::fromLatin1(c.typedInto));
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::focusWidget() == target || target->isAncestorOf(QApplication::focusWidget()); }));
        RealKeysType(c.text);
        auto typed = [&] { return qobject_cast<QLineEdit*>(target)->text(); };
        EXPECT_TRUE(DisplayPumpUntil([&] { return typed() == c.text; })) << "typed: " << typed().toStdString();
        CBGPopupWindow::DestroyActivePopupWindow(FALSE);
        AfxPumpMessages(10);
    }
}

TEST_F(PopupFocus, AlertLeavesTheActiveWindow)
{
    CBGDesktopAlertWnd* alert = CBGDesktopAlertWnd::CreateObject();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->Create(&owner, nullptr, u"Die Aufnahme wurde gestartet.", u"", static_cast<UINT>(-1), 0));
    QWidget* w = alert->GetWidget();
    EXPECT_TRUE(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    // The offscreen platform activates every window it shows; a display server honours the flag.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        ASSERT_TRUE(DisplayPumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
        if (RealKeyboard()) {
            // The window manager placed the alert by now: its own word on the active window.
            QProcess active;
            active.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
            ASSERT_TRUE(active.waitForFinished(60000));
            EXPECT_EQ(QString::fromLatin1(active.readAllStandardOutput()).trimmed().toULongLong(), owner.GetWidget()->winId());
        }
        EXPECT_EQ(QApplication::activeWindow(), owner.GetWidget());
    }
    alert->DestroyWindow();
}

TEST_F(PopupFocus, ReturnPressesTheDefaultButtonAndEscClosesFromAnyField)
{
    // Return in the title, then in the masked time: "Add" each time.
    auto* dlg = new PopupFocusAddDlg;
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(dlg, 0, &owner, TRUE, 0));
    QWidget* frame = CBGPopupWindow::GetActivePopupWindow()->GetWidget();
    ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::activeWindow() == frame; }));
    auto* title = dlg->GetWidget()->findChild<QLineEdit*>(QStringLiteral("title"));
    ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::focusWidget() == title; }));
    RealKeysType(QStringLiteral("Tatort"));
    ASSERT_TRUE(DisplayPumpUntil([&] { return title->text() == QStringLiteral("Tatort"); }));
    RealKeysPress("Return", Qt::Key_Return);
    EXPECT_TRUE(DisplayPumpUntil([&] { return dlg->commands == std::vector<UINT>{IDOK}; }));
    dlg->time.SetFocus();
    ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::focusWidget() == dlg->time.GetWidget(); }));
    RealKeysType(QStringLiteral("2015"));
    ASSERT_TRUE(DisplayPumpUntil([&] { return dlg->time.GetEditText() == CString(u"20:15"); }));
    RealKeysPress("KP_Enter", Qt::Key_Enter);
    EXPECT_TRUE(DisplayPumpUntil([&] { return dlg->commands == std::vector<UINT>{IDOK, IDOK}; }));

    // Esc in the masked time closes the popup.
    const HWND popup = CBGPopupWindow::GetActivePopupWindow()->GetSafeHwnd();
    RealKeysPress("Escape", Qt::Key_Escape);
    EXPECT_TRUE(DisplayPumpUntil([&] { return !IsWindow(popup); })) << "Esc did not close the popup";
}

// After Tab in a message box the button that has the keyboard is the one framed (the one Return
// presses).
TEST_F(PopupFocus, MessageBoxFramesTheButtonTabMovedTo)
{
    CBGMessageBox* box = nullptr;
    ASSERT_TRUE(BGMessageBoxNonModal(owner.GetSafeHwnd(), u"Save changes ?", u"QanvisNG HD", MB_YESNOCANCEL | MB_ICONQUESTION, nullptr,
                                     nullptr, &box));
    ASSERT_NE(box, nullptr);
    QWidget* w = box->GetWidget();
    ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::activeWindow() == w; })) << "the box never became active";
    // The button framed as the one Return presses: its frame differs from all others, which agree.
    const auto framedAlone = [&](QPushButton* framed) {
        const auto border = [](QPushButton* b) {
            const QImage image = b->grab().toImage();
            std::vector<QRgb> line;
            for (int y = 0; y < 4; ++y) line.push_back(image.pixel(image.width() / 2, y));
            return line;
        };
        std::vector<std::vector<QRgb>> others;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b != framed) others.push_back(border(b));
        for (const auto& o : others)
            if (o == border(framed) || o != others.front()) return false;
        return true;
    };
    auto* first = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_TRUE(first && w->isAncestorOf(first));
    EXPECT_TRUE(framedAlone(first));
    RealKeysPress("Tab", Qt::Key_Tab);
    QPushButton* next = nullptr;
    ASSERT_TRUE(DisplayPumpUntil([&] {
        next = qobject_cast<QPushButton*>(QApplication::focusWidget());
        return next && next != first;
    })) << "Tab did not move the keyboard to another button";
    EXPECT_TRUE(DisplayPumpUntil([&] { return framedAlone(next); })) << "the button with the keyboard is not the one framed";
    SaveScreenshot(w, "messagebox_after_tab");
    box->DestroyWindow();
}

namespace {
// The window manager's stacking order of the managed windows, bottom first.
std::vector<WId> PopupFocusStacking()
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!p.waitForFinished(60000)) return {};
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    std::vector<WId> ids;
    for (const QString& part : out.mid(out.indexOf(QLatin1Char('#')) + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.push_back(part.trimmed().toULongLong(nullptr, 16));
    return ids;
}
}  // namespace

// A question asked while a popup that stays on top covers the middle of the window (the overlap
// dialog) opens in front of it: stacked above it, its own picture on the screen where they meet.
TEST_F(PopupFocus, AQuestionOpensInFrontOfAPopupThatStaysOnTop)
{
    ASSERT_TRUE(CBGPopupWindow::PopupCenter(new EntryDlg(false), 0, &owner, TRUE, 0));
    QWidget* popup = CBGPopupWindow::GetActivePopupWindow()->GetWidget();
    ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::activeWindow() == popup; }));
    CBGMessageBox* box = nullptr;
    ASSERT_TRUE(BGMessageBoxNonModal(owner.GetSafeHwnd(), u"Save changes ?", u"QanvisNG HD", MB_YESNOCANCEL, nullptr,
                                     nullptr, &box));
    QWidget* w = box->GetWidget();
    if (RealKeyboard()) {
        ASSERT_TRUE(DisplayPumpUntil([&] { return QApplication::activeWindow() == w; })) << "the question never became active";
        ASSERT_TRUE(popup->frameGeometry().intersects(w->frameGeometry())) << "the test needs them to meet";
        const std::vector<WId> stack = PopupFocusStacking();
        const auto at = [&](WId id) { return std::find(stack.begin(), stack.end(), id) - stack.begin(); };
        ASSERT_LT(at(popup->winId()), static_cast<long>(stack.size()));
        ASSERT_LT(at(w->winId()), static_cast<long>(stack.size()));
        EXPECT_GT(at(w->winId()), at(popup->winId())) << "the question is stacked below the popup";
        // The screen shows the question's own picture where the two meet (once it is drawn there).
        const QRect meet = popup->frameGeometry().intersected(w->geometry());
        int same = 0, all = 0;
        const auto shown = [&] {
            const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const QImage own = w->grab().toImage();
            same = all = 0;
            for (int y = meet.top(); y <= meet.bottom(); y += 3)
                for (int x = meet.left(); x <= meet.right(); x += 3, ++all)
                    if (screen.pixel(x, y) == own.pixel(w->mapFromGlobal(QPoint(x, y)))) ++same;
            return same > all * 9 / 10;
        };
        EXPECT_TRUE(DisplayPumpUntil(shown)) << same << " of " << all << " points show the question";
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("question_over_popup.png"), "PNG");
    }
    box->DestroyWindow();
}
