/*
 * Answers message boxes as a user would and checks the returned answer, the caller's check-box int
 * and the notification sent to a window. A modal call blocks, so its steps are queued beforehand
 * and run from a timer inside the box's own loop. A non-modal call hands out the box at once; the
 * test acts on its widget and then pumps until the Receiver has a note. The fixture sets the UI
 * language before each test and afterwards checks that no box is still open.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

#include "BGMessageBox.h"
#include "CBGCoreTools.h"
#include "CBGWinApp.h"
#include "CBGLocalResource.h"
#include "FenestroModule.h"
#include "GuiTestEnv.h"
#include "Resources.h"
#include "UiThread.h"

HINSTANCE FenestroTestModuleHandle();

namespace {
// The message box that is open now, or nullptr.
QWidget* OpenBox()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A box is a window of its own (owned boxes are Qt children of their owner's window).
        if (!w->isVisible() || !qobject_cast<QDialog*>(w)) continue;
        // findChild searches all descendants, so a dialog that owns a box would find the label of
        // that box. Comparing the window rejects the owner.
        auto* text = w->findChild<QLabel*>(QStringLiteral("messageText"));
        if (text && text->window() == w) return w;
    }
    return nullptr;
}

// Looks for the control id and not the caption, which changes with the UI language. Returns right
// after the click, since that may close the box and end its buttons.
void Click(QWidget* box, UINT id)
{
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
        if (b->property("controlId").toUInt() == id) {
            b->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << id;
}

void Tick(QWidget* box)
{
    auto* check = box->findChild<QCheckBox*>(QStringLiteral("messageCheckBox"));
    ASSERT_NE(check, nullptr);
    check->click();
}

void Esc(QWidget* box)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
}

// Acts on the modal box as soon as it shows (the modal run is a nested loop): the steps run one
// after another, each in its own turn of the loop.
void WhenBoxShows(std::vector<std::function<void(QWidget*)>> steps)
{
    auto* timer = new QTimer;
    // On the heap because the lambda is not mutable and could not advance a counter it captured by
    // value.
    auto index = std::make_shared<size_t>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, steps, index] {
        QWidget* box = OpenBox();
        if (!box) return;
        // The counter moves on before the step runs, so a timeout that arrives during the step
        // cannot run it twice.
        if (*index < steps.size()) steps[(*index)++](box);
        // The timer is still emitting its signal here, so it is deleted later from the loop and
        // not on the spot.
        if (*index >= steps.size()) timer->deleteLater();
    });
    timer->start(5);
}

// A window that records the notifications of non-modal boxes.
class Receiver : public CWnd {
public:
    struct Note {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Note> notes;
    // Registered messages get a number from 0xC000 up that belongs to this string, so it cannot be
    // mistaken for one of the system's window messages.
    UINT own = RegisterWindowMessage(u"MessageBoxTest::ANSWER");

    BOOL Open()
    {
        return CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(40, 40, 440, 340), nullptr, 0);
    }
    // Records the message before the base sees it and still passes it on, so normal handling goes
    // ahead.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message == WM_NONMODALMESSAGEBOX_DESTROYED || message == own) notes.push_back({message, wParam, lParam});
        return CWnd::OnWndMsg(message, wParam, lParam, pResult);
    }
};

class MessageBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        SetUILanguageForTesting(1033);
    }
    void TearDown() override
    {
        SetUILanguageForTesting(0);
        // The next test would otherwise find the leftover in OpenBox and act on the wrong box.
        EXPECT_EQ(OpenBox(), nullptr) << "a box was left open";
    }
};
}  // namespace

TEST_F(MessageBoxes, ModalAnswersAndCheckBoxState)
{
    Receiver owner;
    ASSERT_TRUE(owner.Open());
    const auto esc = [](QWidget* b) { Esc(b); };
    const auto tick = [](QWidget* b) { Tick(b); };
    const auto press = [](UINT id) { return [id](QWidget* b) { Click(b, id); }; };
    // The int ends as the answer if the box is ticked when it closes, and as 0 if not: ticked with
    // No gives IDNO, ticked twice with Yes gives 0. A start value of 1 shows the box already
    // ticked, so Retry gives IDRETRY without a tick. In the Yes/No row Esc must leave the box
    // open, or the press on Yes would come too late.
    const struct {
        const char* name;
        UINT style;
        int startState;
        std::vector<std::function<void(QWidget*)>> steps;
        int answer;
        int state;
    } cases[] = {
        {"ticked, No", MB_YESNO, 0, {tick, press(IDNO)}, IDNO, IDNO},
        {"unticked, No", MB_YESNO, 0, {press(IDNO)}, IDNO, 0},
        {"ticked twice (unticked), Yes", MB_YESNO, 0, {tick, tick, press(IDYES)}, IDYES, 0},
        {"Yes/No ignores Esc", MB_YESNO, 0, {tick, esc, press(IDYES)}, IDYES, IDYES},
        {"Yes/No/Cancel takes Esc", MB_YESNOCANCEL, 0, {tick, esc}, IDCANCEL, IDCANCEL},
        {"OK alone answers Esc with OK", MB_OK, 0, {esc}, IDOK, 0},
        {"Retry, start ticked", MB_RETRYCANCEL | MB_ICONEXCLAMATION, 1, {press(IDRETRY)}, IDRETRY, IDRETRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int state = c.startState;
        WhenBoxShows(c.steps);
        EXPECT_EQ(BGMessageBox(owner.m_hWnd, u"Delete the recording?", u"QanvisNG HD", c.style, u"Don't ask again", &state), c.answer);
        EXPECT_EQ(state, c.state);
    }
}

TEST_F(MessageBoxes, CheckTextByIdZeroShowsNoCheckBoxAndNullShowsTheLibrarysString)
{
    Receiver owner;
    ASSERT_TRUE(owner.Open());
    CBGLocalResource guard(FenestroTestModuleHandle());
    for (LANGID lang : {LANGID(1033), LANGID(1031)}) {
        // Must come before the call, because the box takes its texts in the language set when it
        // is built.
        SetUILanguageForTesting(lang);
        int state = 0;
        QString check, text, caption;
        // The texts are copied before the click ends the box and are compared once the call has
        // returned. The captured locals live that long because the call blocks.
        WhenBoxShows({[&](QWidget* box) {
            check = box->findChild<QCheckBox*>(QStringLiteral("messageCheckBox"))->text();
            text = box->findChild<QLabel*>(QStringLiteral("messageText"))->text();
            caption = box->windowTitle();
            Click(box, IDNO);
        }});
        // A null check text together with an int still gives a check box, with the library's
        // wording. The id 0 further down gives none.
        EXPECT_EQ(BGMessageBox(owner.m_hWnd, 8101, 8102, MB_YESNO | MB_ICONQUESTION, &state, nullptr), IDNO);
        EXPECT_EQ(check, lang == 1031 ? u"Diese Nachricht nicht mehr anzeigen."_qs : u"Don't show this message again."_qs);
        EXPECT_EQ(text, lang == 1031 ? u"Der Receiver antwortet nicht. Erneut versuchen?"_qs : u"The receiver does not answer. Try again?"_qs);
        EXPECT_EQ(caption, u"Receiver"_qs);
    }
    // A check-text id of 0 shows none, even with a state int.
    int state = 5;
    // Starts as true so that the check fails if the step never runs. The 5 above is neither 0 nor
    // IDOK, so finding it unchanged shows that nothing was written.
    bool hasCheck = true;
    WhenBoxShows({[&](QWidget* box) {
        hasCheck = box->findChild<QCheckBox*>(QStringLiteral("messageCheckBox")) != nullptr;
        Click(box, IDOK);
    }});
    EXPECT_EQ(BGMessageBox(8101, MB_OK, 0, &state), IDOK);
    EXPECT_FALSE(hasCheck);
    EXPECT_EQ(state, 5);
}

TEST_F(MessageBoxes, NonModalNotificationCarriesTheCallersWordAndTheAnswer)
{
    Receiver owner;
    ASSERT_TRUE(owner.Open());
    const struct {
        const char* name;
        UINT style;
        WORD high;
        bool escFirst;
        UINT press;  // 0: the owner is destroyed instead
        LPARAM answer;
        bool own;
    } cases[] = {
        {"Yes/No: Esc stays open, then Yes", MB_YESNO, 5, true, IDYES, IDYES, false},
        {"Yes/No/Cancel: Esc answers Cancel", MB_YESNOCANCEL, 0, true, 0xFFFF, IDCANCEL, true},
        {"OK alone: Esc answers OK", MB_OK, 2, true, 0xFFFF, IDOK, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.notes.clear();
        CBGMessageBox* box = nullptr;
        ASSERT_TRUE(BGMessageBoxNonModal(owner.m_hWnd, u"Shut down the receiver?", u"QanvisNG HD", c.style, nullptr, nullptr, &box));
        ASSERT_NE(box, nullptr);
        // The word and the message must be set before the box is answered, because the
        // notification carries them.
        box->SetWParam(c.high);
        if (c.own) box->SetNotificationMessage(owner.own);
        // Taken while the box is open. After the answer the handle can still be tested with
        // IsWindow without touching the box object.
        const HWND h = box->m_hWnd;
        QWidget* widget = box->GetWidget();
        if (c.escFirst) {
            Esc(widget);
            AfxPumpMessages(20);
        }
        // 0xFFFF marks the rows in which Esc alone ends the box, so no button is left to press.
        if (c.press != 0xFFFF) {
            EXPECT_TRUE(IsWindow(h)) << "Esc closed a box without Cancel";
            Click(widget, c.press);
        }
        ASSERT_TRUE(GuiPumpUntil([&] { return !owner.notes.empty(); }));
        EXPECT_FALSE(IsWindow(h));
        ASSERT_EQ(owner.notes.size(), 1u);
        EXPECT_EQ(owner.notes[0].message, c.own ? owner.own : WM_NONMODALMESSAGEBOX_DESTROYED);
        // The caller's word is the high half and 17302 the fixed low half: 5 gives 5 * 65536 +
        // 17302 = 344982.
        EXPECT_EQ(owner.notes[0].wParam, static_cast<WPARAM>(c.high) * 65536u + 17302u);
        EXPECT_EQ(owner.notes[0].lParam, c.answer);
    }
}

TEST_F(MessageBoxes, NonModalBoxWithTickedCheckBoxWritesTheCallersInt)
{
    Receiver owner;
    ASSERT_TRUE(owner.Open());
    // The box writes here when it is answered, long after the call that passed the address has
    // returned, so the int has to outlive the box.
    int state = 0;
    CBGMessageBox* box = nullptr;
    ASSERT_TRUE(BGMessageBoxNonModal(owner.m_hWnd, u"Recording planned.", u"QanvisNG HD", MB_OKCANCEL, u"Don't show again", &state, &box));
    Tick(box->GetWidget());
    Click(box->GetWidget(), IDOK);
    ASSERT_TRUE(GuiPumpUntil([&] { return !owner.notes.empty(); }));
    EXPECT_EQ(state, IDOK);
    EXPECT_EQ(owner.notes[0].lParam, IDOK);
}

TEST_F(MessageBoxes, OwnerDestroyedEndsTheBoxWithCancel)
{
    Receiver mainFrame;
    ASSERT_TRUE(mainFrame.Open());
    auto* owner = new Receiver;
    ASSERT_TRUE(owner->Open());
    CBGMessageBox* box = nullptr;
    ASSERT_TRUE(BGMessageBoxNonModal(owner->m_hWnd, u"Quit QanvisNG HD?", u"QanvisNG HD", MB_YESNO, nullptr, nullptr, &box));
    // The owner will be gone when the notification is read, so it has to go to a window that
    // stays.
    box->SetNotifyWindow(mainFrame.m_hWnd);
    const HWND h = box->m_hWnd;
    owner->DestroyWindow();
    delete owner;
    // Checked without pumping: the box ends together with its owner, and only the notification
    // comes later.
    EXPECT_FALSE(IsWindow(h));
    ASSERT_TRUE(GuiPumpUntil([&] { return !mainFrame.notes.empty(); }));
    EXPECT_EQ(mainFrame.notes[0].lParam, IDCANCEL);
    // No word was set on this box, so the high half is 0 and only the fixed part remains.
    EXPECT_EQ(mainFrame.notes[0].wParam, 17302u);
    // A modal box whose owner goes answers Cancel too.
    auto* owner2 = new Receiver;
    ASSERT_TRUE(owner2->Open());
    // Fires inside the loop of the modal call below, which nothing else would end. The object
    // itself is deleted only after that call has returned.
    QTimer::singleShot(20, [owner2] { owner2->DestroyWindow(); });
    EXPECT_EQ(BGMessageBox(owner2->m_hWnd, u"Still there?", u"QanvisNG HD", MB_YESNO), IDCANCEL);
    delete owner2;
}

TEST_F(MessageBoxes, NonModalBoxThatCannotBeCreatedIsNotHandedOut)
{
    Receiver owner;
    ASSERT_TRUE(owner.Open());
    // Copied first, since the test needs the handle of a window that no longer exists.
    const HWND stale = owner.m_hWnd;
    owner.DestroyWindow();
    // A value that is neither null nor ever dereferenced, to show that a failed call writes null
    // and does not leave the caller's pointer as it was.
    CBGMessageBox* box = reinterpret_cast<CBGMessageBox*>(0x1);
    EXPECT_FALSE(BGMessageBoxNonModal(stale, u"Nobody sees this", u"QanvisNG HD", MB_OK, nullptr, nullptr, &box));
    EXPECT_EQ(box, nullptr);
    EXPECT_EQ(OpenBox(), nullptr);
}

TEST_F(MessageBoxes, Screenshot)
{
    Receiver owner;
    ASSERT_TRUE(owner.Open());
    CBGMessageBox* box = nullptr;
    int state = 0;
    ASSERT_TRUE(BGMessageBoxNonModal(owner.m_hWnd,
                                     u"The recording \"Tagesschau\" is still running. Do you want to stop it and quit QanvisNG HD?",
                                     u"QanvisNG HD", MB_YESNOCANCEL | MB_ICONQUESTION, u"Don't show this message again.", &state, &box));
    AfxPumpMessages(20);
    const std::string path = SaveScreenshot(box->GetWidget(), "fenestro-messagebox");
    // Loads the saved file again, so the checks cover what was written to disk and not just the
    // widget.
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 300);
    std::printf("screenshot: %s\n", path.c_str());
    // Nobody answers this box, so it is destroyed here to satisfy the check for open boxes in
    // TearDown.
    box->DestroyWindow();
}

// An exception of a window procedure, with the application's own handling and its box on, is
// shown in the library's message box: the error text, the exception's class as caption.
TEST_F(MessageBoxes, ApplicationExceptionIsShownInTheLibrarysBox)
{
    CBGWinApp app;
    app.EnableOwnExceptionHandling(TRUE);
    app.ShowStandardExceptionMessageBox(TRUE);
    QString caption, text;
    // Queued first, because the exception handling below shows the box modally and returns only
    // after OK.
    WhenBoxShows({[&](QWidget* box) {
        caption = box->windowTitle();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("messageText"))) text = label->text();
        Click(box, IDOK);
    }});
    CInvalidArgException* e = new CInvalidArgException;
    EXPECT_FALSE(app.HandleAppException(e));
    // Handling the exception does not free it. The caller still owns it and releases it with
    // Delete, as MFC exceptions require.
    e->Delete();
    EXPECT_EQ(caption, QStringLiteral("CInvalidArgException"));
    EXPECT_EQ(text, QStringLiteral("Invalid argument"));
    EXPECT_GE(CBGCoreTools::GetBitsPerPixel(), 16);
}
