// The busy guard of the library's controls: an input handler first asks the top-level frame
// whether the application is busy (CBGCoreTools::IsTopLevelFrameBussy with wParam 1) and drops
// the input on a non-zero answer. Which inputs each control guards, and when a click also closes
// the kit's open popup menu, is one table, so every control follows the same rules.
#pragma once

#include "WinUser.h"

class CWnd;

enum BGGuardedInput : UINT {
    BG_INPUT_LBUTTONDOWN = 0x1,
    BG_INPUT_MOUSEMOVE = 0x2,
    BG_INPUT_MOUSEWHEEL = 0x4,
    BG_INPUT_SCROLL = 0x8,
};

enum BGPopupClose {
    BG_POPUP_KEEP,            // a click leaves the kit's popup menu open
    BG_POPUP_CLOSE_BEFORE,    // a click closes it before the frame is asked
    BG_POPUP_CLOSE_IF_IDLE,   // a click closes it only when the frame answered 0
};

struct BGBusyGuardRule {
    const char* lpszClass;  // the control's class name
    UINT nInputs;           // BGGuardedInput bits
    BGPopupClose popup;
};

// The table; *pnCount receives its length.
AFX_EXT_CLASS const BGBusyGuardRule* BGGetBusyGuardRules(int* pnCount);
// The rule of a control class, or nullptr for a class without a guard.
AFX_EXT_CLASS const BGBusyGuardRule* BGFindBusyGuardRule(const char* lpszClass);
// The guard of one input: TRUE when it is to be dropped (the frame answered busy). Closes the
// kit's popup menu on a click as the class's rule says. Inputs the class does not guard pass.
AFX_EXT_CLASS BOOL BGBusyGuardDropsInput(CWnd* pWnd, const char* lpszClass, BGGuardedInput input);
// The answer a scroll-bar handler gives the kit's scroll reflection: the busy answer itself, so
// a non-zero answer stops the scroll action.
AFX_EXT_CLASS LRESULT BGBusyGuardScrollAnswer(CWnd* pWnd, const char* lpszClass);
