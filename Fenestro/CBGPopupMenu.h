// The suite's way to the kit's context menus (one open at a time), and a popup menu that brings
// its owner's command states up to date when it opens and tells a top-level frame that is no kit
// frame when it closes.
#pragma once

#include "KitMenu.h"

class AFX_EXT_CLASS CBGPopupMenu : public CBCGPPopupMenu {
public:
    // 1 (unfold), 2 (slide), 3 (fade) and 999 (system default) stay; everything else is 0.
    static CBCGPPopupMenu::ANIMATION_TYPE ValidateAnimationType(int nType);
    static BOOL IsTracking();
    static CBCGPPopupMenu* GetActivePopupMenu();
    // Sends WM_CLOSE to the open menu; FALSE when none is open.
    static BOOL CloseActivePopupMenu();
    // Closes the open menu, then tracks this one modally: the chosen command, 0 for none,
    // (UINT)-1 without a context-menu manager.
    static UINT TrackPopupMenu(HMENU hMenu, int x, int y, CWnd* pWndOwner, BOOL bRightAlign = FALSE);
    // Closes the open menu, then shows this one; NULL without a context-menu manager.
    static CBCGPPopupMenu* ShowPopupMenu(HMENU hMenu, int x, int y, CWnd* pWndOwner, BOOL bOwnMessage = FALSE,
                                         BOOL bRightAlign = FALSE, BOOL bAutoDestroy = TRUE);

    BOOL Create(CWnd* pWndParent, int x, int y, HMENU hMenu, BOOL bLocked = FALSE, BOOL bOwnMessage = FALSE) override;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnDestroy();
};
