// The kit's popup menu and its context-menu manager. One kit popup menu is open at a time
// (m_pActivePopupMenu); a click elsewhere closes it. A menu shown by the manager's
// TrackPopupMenu runs modally and answers the chosen command; one shown by ShowPopupMenu sends
// the command as WM_COMMAND when an item is chosen.
#pragma once

#include "Menu.h"
#include "Wnd.h"

class CDC;

class AFX_EXT_CLASS CBCGPPopupMenu : public CWnd {
    DECLARE_DYNCREATE(CBCGPPopupMenu)

public:
    enum ANIMATION_TYPE { NO_ANIMATION = 0, UNFOLD = 1, SLIDE = 2, FADE = 3, SYSTEM_DEFAULT_ANIMATION = 999 };

    CBCGPPopupMenu();
    ~CBCGPPopupMenu() override;

    // Shows the menu's items at the screen point for the owner (which gets the commands, or the
    // main window unless bOwnMessage). The menu deletes itself when it closes.
    virtual BOOL Create(CWnd* pWndParent, int x, int y, HMENU hMenu, BOOL bLocked = FALSE, BOOL bOwnMessage = FALSE);
    HMENU GetHMenu() const { return m_hMenu; }
    CWnd* GetParentWnd() const;
    // The number of items the menu shows.
    int GetMenuItemCount() const;
    // Reserves a strip of the width at the menu's left (before it shows); the frame's
    // OnDrawMenuLogo paints it, else the theme's fill.
    void EnableMenuLogo(int iLogoSize) { m_iLogoSize = iLogoSize > 0 ? iLogoSize : 0; }
    int GetMenuLogoSize() const { return m_iLogoSize; }

    static CBCGPPopupMenu* m_pActivePopupMenu;
    // Set when a menu is created: it takes the keyboard with its first item highlighted.
    static BOOL m_bForceMenuFocus;
    static void SetAnimationType(ANIMATION_TYPE type) { m_AnimationType = type; }
    static ANIMATION_TYPE GetAnimationType() { return m_AnimationType; }

    // Set by the context-menu manager for a tracked (modal) menu: receives the chosen command.
    UINT* m_pTrackResult = nullptr;
    // The menu's right edge at the point (a ribbon button's menu under its right end).
    BOOL m_bRightAlign = FALSE;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnDestroy();
    // The idle pass updates the items from the owner's handlers, never from the menu's own (it has
    // none, so they would all go grey).
    afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    void PostNcDestroy() override;
    // Asks the owner's command-state handlers for the items (enabled, checked, text).
    void UpdateCommandStates();

    HMENU m_hMenu = nullptr;
    HWND m_hWndOwner = nullptr;
    BOOL m_bOwnMessage = FALSE;
    BOOL m_bAutoDelete = FALSE;
    int m_iLogoSize = 0;
    static ANIMATION_TYPE m_AnimationType;
};

class AFX_EXT_CLASS CBCGPContextMenuManager : public CObject {
public:
    CBCGPContextMenuManager();
    ~CBCGPContextMenuManager() override;
    CBCGPContextMenuManager(const CBCGPContextMenuManager&) = delete;
    CBCGPContextMenuManager& operator=(const CBCGPContextMenuManager&) = delete;

    // A context menu opens with its left edge at the point (its right edge in a right-to-left
    // layout) and turns to the other side only where the screen has no room, as the window
    // system's menus do; right-align is the reading order, which the layout direction decides.
    // Shows the menu and waits until it closes; the chosen command, 0 when none was chosen.
    virtual UINT TrackPopupMenu(HMENU hmenuPopup, int x, int y, CWnd* pWndOwner, BOOL bRightAlign = FALSE);
    // Shows the menu and returns at once; NULL when it cannot be shown.
    virtual CBCGPPopupMenu* ShowPopupMenu(HMENU hmenuPopup, int x, int y, CWnd* pWndOwner, BOOL bOwnMessage = FALSE,
                                          BOOL bRightAlign = FALSE, BOOL bAutoDestroy = TRUE);
    BOOL IsTracking() const { return m_bTrackMode; }

protected:
    BOOL m_bTrackMode = FALSE;
};

// The current theme fills a menu's logo strip; answers the colour of text on it.
AFX_EXT_CLASS COLORREF BCGPFillMenuLogo(CDC* pDC, const CRect& rect);

// The application's context-menu manager (made by the application; NULL before).
extern AFX_EXT_CLASS CBCGPContextMenuManager* g_pContextMenuManager;
