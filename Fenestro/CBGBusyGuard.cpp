/*
 * Decides from one table whether a control's input is dropped while the application is busy. A
 * handler passes its class name and input; the rule is looked up, the frame is asked, and a click
 * may also close the kit's popup menu before or after that question.
 */
#include "CBGBusyGuard.h"

#include <cstring>

#include "BCGKit.h"
#include "CBGCoreTools.h"

namespace {
const BGBusyGuardRule kRules[] = {
    {"CBGListBox", BG_INPUT_LBUTTONDOWN | BG_INPUT_MOUSEMOVE | BG_INPUT_MOUSEWHEEL | BG_INPUT_SCROLL, BG_POPUP_CLOSE_BEFORE},
    {"CBGView", BG_INPUT_LBUTTONDOWN, BG_POPUP_CLOSE_BEFORE},
    {"CBGFormView", BG_INPUT_SCROLL, BG_POPUP_KEEP},
    {"CBGScrollView", BG_INPUT_LBUTTONDOWN | BG_INPUT_SCROLL, BG_POPUP_KEEP},
    {"CBGButton", BG_INPUT_LBUTTONDOWN, BG_POPUP_CLOSE_BEFORE},
    {"CBGComboBox", BG_INPUT_LBUTTONDOWN | BG_INPUT_MOUSEWHEEL | BG_INPUT_SCROLL, BG_POPUP_CLOSE_BEFORE},
    {"CBGEdit", BG_INPUT_LBUTTONDOWN | BG_INPUT_SCROLL, BG_POPUP_CLOSE_IF_IDLE},
    {"CBGMaskEdit", BG_INPUT_LBUTTONDOWN, BG_POPUP_KEEP},
    {"CBGTreeCtrl", BG_INPUT_SCROLL, BG_POPUP_KEEP},
    {"CBGTreeCtrlEx", BG_INPUT_LBUTTONDOWN | BG_INPUT_SCROLL, BG_POPUP_KEEP},
};

void CloseActivePopupMenu()
{
    CBCGPPopupMenu* menu = CBCGPPopupMenu::m_pActivePopupMenu;
    if (menu && IsWindow(menu->GetSafeHwnd())) menu->SendMessage(WM_CLOSE);
}
}  // namespace

const BGBusyGuardRule* BGGetBusyGuardRules(int* pnCount)
{
    if (pnCount) *pnCount = static_cast<int>(sizeof(kRules) / sizeof(kRules[0]));
    return kRules;
}

// Names are compared exactly, so a derived class inherits no rule: CBGTreeCtrlEx needs its own
// entry beside CBGTreeCtrl.
const BGBusyGuardRule* BGFindBusyGuardRule(const char* lpszClass)
{
    if (!lpszClass) return nullptr;
    for (const BGBusyGuardRule& r : kRules) {
        if (std::strcmp(r.lpszClass, lpszClass) == 0) return &r;
    }
    return nullptr;
}

BOOL BGBusyGuardDropsInput(CWnd* pWnd, const char* lpszClass, BGGuardedInput input)
{
    const BGBusyGuardRule* rule = BGFindBusyGuardRule(lpszClass);
    // The frame is not asked about an unguarded input: CBGEdit guards 0x1 | 0x8 = 0x9, and a mouse
    // move, 0x2, gives 0.
    if (!rule || !(rule->nInputs & input)) return FALSE;
    const bool click = input == BG_INPUT_LBUTTONDOWN;
    // SendMessage returns only after the menu has handled WM_CLOSE, so the frame is asked
    // afterwards. The menu is closed even if the click is then dropped.
    if (click && rule->popup == BG_POPUP_CLOSE_BEFORE) CloseActivePopupMenu();
    const BOOL bBusy = CBGCoreTools::IsTopLevelFrameBussy(pWnd, 1);
    if (click && rule->popup == BG_POPUP_CLOSE_IF_IDLE && !bBusy) CloseActivePopupMenu();
    return bBusy;
}

LRESULT BGBusyGuardScrollAnswer(CWnd* pWnd, const char* lpszClass)
{
    return BGBusyGuardDropsInput(pWnd, lpszClass, BG_INPUT_SCROLL);
}
