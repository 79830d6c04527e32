// Menus behind HMENU handles: the items a popup menu shows (command ids, texts, separators,
// sub-menus, states). Qt menus are built from them when a menu is shown.
#pragma once

#include "CString.h"
#include "WinTypes.h"

#define MF_STRING 0x0000u
#define MF_ENABLED 0x0000u
#define MF_UNCHECKED 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_CHECKED 0x0008u
#define MF_POPUP 0x0010u
#define MF_SEPARATOR 0x0800u
#define MF_BYCOMMAND 0x0000u
#define MF_BYPOSITION 0x0400u

#define TPM_LEFTALIGN 0x0000u
#define TPM_RIGHTALIGN 0x0008u

// An empty menu; NULL when no handle is left.
AFX_EXT_CLASS HMENU CreatePopupMenu();
AFX_EXT_CLASS HMENU CreateMenu();
// Frees the menu and the sub-menus it holds; FALSE for a handle that is no menu.
AFX_EXT_CLASS BOOL DestroyMenu(HMENU hMenu);
AFX_EXT_CLASS BOOL IsMenu(HMENU hMenu);
// Appends an item: a command (MF_STRING), a separator, or with MF_POPUP a sub-menu whose handle
// is passed as the id (the menu then owns it).
AFX_EXT_CLASS BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem);
inline BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem)
{
    return AppendMenu(hMenu, uFlags, uIDNewItem, lpNewItem);
}
// -1 for a handle that is no menu.
AFX_EXT_CLASS int GetMenuItemCount(HMENU hMenu);
// The command id at a position: 0 for a separator, (UINT)-1 for a sub-menu or a bad position.
AFX_EXT_CLASS UINT GetMenuItemID(HMENU hMenu, int nPos);
AFX_EXT_CLASS HMENU GetSubMenu(HMENU hMenu, int nPos);
// The item's text; empty for a separator or a bad position.
AFX_EXT_CLASS CString GetMenuItemText(HMENU hMenu, int nPos);
// The item's MF_ state bits (MF_GRAYED, MF_CHECKED, MF_SEPARATOR, MF_POPUP); (UINT)-1 when absent.
AFX_EXT_CLASS UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
// Takes an item out (by command or by position); a sub-menu taken out is not destroyed.
AFX_EXT_CLASS BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
AFX_EXT_CLASS BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
AFX_EXT_CLASS DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
