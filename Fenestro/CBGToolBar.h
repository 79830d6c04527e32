// Toolbars and the status bar of the suite: a toolbar that loads its buttons and images from a
// given module, a status bar that can keep panes without handler enabled, and the colour button.
#pragma once

#include "KitBars.h"

class AFX_EXT_CLASS CBGToolBar : public CBCGPToolBar {
    DECLARE_SERIAL(CBGToolBar)

public:
    CBGToolBar();
    BOOL LoadToolBarWithInstance(HINSTANCE hInstance, UINT uiResID, UINT uiColdResID = 0, UINT uiMenuResID = 0, BOOL bLocked = FALSE,
                                 UINT uiDisabledResID = 0, UINT uiMenuDisabledResID = 0, UINT uiHotResID = 0);
    // The toolbar table `uiResID` of the module and the images the parameters name; FALSE when
    // the table or a required image strip is missing.
    BOOL LoadToolBarExWithInstance(HINSTANCE hInstance, UINT uiResID, CBCGPToolBarParams& params, BOOL bLocked = FALSE);
    BOOL LoadBitmapExWithInstance(HINSTANCE hInstance, CBCGPToolBarParams& params, BOOL bLocked = FALSE);
    void Serialize(CArchive& ar) override;

protected:
    // Where this toolbar's images begin in the shared list (set by LoadBitmapExWithInstance).
    int m_iImagesOffset = 0;
};

class AFX_EXT_CLASS CBGStatusBar : public CBCGPStatusBar {
    DECLARE_DYNAMIC(CBGStatusBar)

public:
    CBGStatusBar();
    void EnableAllPanes(BOOL bEnable);
    void OnUpdateCmdUI(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) override;

    BOOL m_bEnableAllPanes;
};

class AFX_EXT_CLASS CBGColorMenuButton : public CBCGPColorMenuButton {
    DECLARE_SERIAL(CBGColorMenuButton)

public:
    CBGColorMenuButton();
    CBGColorMenuButton(UINT uiCmdID, LPCTSTR lpszText, void* pPalette = nullptr);
    void Serialize(CArchive& ar) override;
};
