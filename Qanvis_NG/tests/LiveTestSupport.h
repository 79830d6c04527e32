// Helpers of the live window's tests: a window that keeps the registered messages posted to it,
// and the dialog of the open popup.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "CBGPopupWindow.h"
#include "GuiTestEnv.h"
#include "UiThread.h"
#include "Wnd.h"

namespace livetest {

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A top-level window standing for the live window: it records every registered message.
class OwnerWnd : public CWnd {
public:
    std::vector<Posted> posted;

    BOOL Open()
    {
        return CreateEx(0, nullptr, u"Live", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(100, 80, 740, 440), nullptr, 0);
    }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message >= 0xC000) posted.push_back({message, wParam, lParam});
        return CWnd::OnWndMsg(message, wParam, lParam, pResult);
    }
    std::vector<Posted> Of(UINT message) const
    {
        std::vector<Posted> out;
        for (const auto& p : posted)
            if (p.message == message) out.push_back(p);
        return out;
    }
    std::vector<Posted> WaitFor(UINT message)
    {
        GuiPumpUntil([&] { return !Of(message).empty(); });
        AfxPumpMessages(20);
        return Of(message);
    }
};

template <typename T> T* OpenDialog()
{
    CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
    return popup ? dynamic_cast<T*>(popup->GetPopupDlg()) : nullptr;
}

inline bool WaitPopupGone()
{
    const bool gone = GuiPumpUntil([] { return CBGPopupWindow::GetActivePopupWindow() == nullptr; });
    AfxPumpMessages(20);
    return gone;
}

// A screenshot of the open popup once its animation is over.
inline std::string ShotOfPopup(const char* name)
{
    CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
    if (!popup) return std::string();
    GuiPumpUntil([&] { return popup->IsAnimationDone() != FALSE; });
    AfxPumpMessages(30);
    return SaveScreenshot(popup->GetWidget(), name);
}
}  // namespace livetest
