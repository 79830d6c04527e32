// Helpers of the dialog tests: a window that records the answers posted to it, and access to the
// dialog of the open popup.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <vector>

#include "CBGPopupWindow.h"
#include "GuiTestEnv.h"
#include "UiThread.h"
#include "Wnd.h"

namespace dlgtest {

struct PostedAnswer {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A top-level window that keeps every registered message it gets.
class AnswerWnd : public CWnd {
public:
    std::vector<PostedAnswer> answers;

    BOOL Open(const CRect& rc = CRect(100, 80, 700, 580))
    {
        return CreateEx(0, nullptr, u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, rc, nullptr, 0);
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message >= 0xC000) answers.push_back({message, wParam, lParam});
        return CWnd::OnWndMsg(message, wParam, lParam, pResult);
    }
    // Waits for the first answer of the kind (a loaded machine may be slow), lets a second one
    // that was posted with it arrive, and returns them all.
    std::vector<PostedAnswer> WaitFor(UINT message)
    {
        GuiPumpUntil([&] { return !Of(message).empty(); });
        AfxPumpMessages(20);
        return Of(message);
    }
    std::vector<PostedAnswer> Of(UINT message) const
    {
        std::vector<PostedAnswer> out;
        for (const auto& a : answers)
            if (a.message == message) out.push_back(a);
        return out;
    }
};

// A test with a panel window that records the answers; no popup is left open after it.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        ASSERT_TRUE(panel.Open());
    }
    void TearDown() override { CBGPopupWindow::DestroyActivePopupWindow(FALSE); }
    AnswerWnd panel;
};

// The dialog of the open popup as the given class, or nullptr.
template <typename T> T* OpenDialog()
{
    CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
    return popup ? dynamic_cast<T*>(popup->GetPopupDlg()) : nullptr;
}

template <typename W> W* Child(CWnd* dlg, const char* name)
{
    return dlg && dlg->GetWidget() ? dlg->GetWidget()->findChild<W*>(QString::fromLatin1(name)) : nullptr;
}

// Closes the open popup the way its close box does and waits until it is gone.
inline bool ClosePopup()
{
    CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
    if (!popup) return true;
    const HWND h = popup->m_hWnd;
    popup->PostMessage(WM_CLOSE);
    return GuiPumpUntil([&] { return !IsWindow(h); });
}

// Waits until no popup is open, then lets posted messages arrive.
inline bool WaitPopupGone()
{
    const bool gone = GuiPumpUntil([] { return CBGPopupWindow::GetActivePopupWindow() == nullptr; });
    AfxPumpMessages(20);
    return gone;
}
}  // namespace dlgtest
