// The library's registered window messages and its initialisation export. Every id is
// registered by name when the library is loaded, so every module that registers the same name
// gets the same id.
#pragma once

#include "WinUser.h"

// "CBGCoreTools::WM_POPUP_CLOSED": a popup window or popup dialog closed (lParam: the popup).
extern AFX_EXT_CLASS const UINT BG_POPUPWINDOW_CLOSED;
// "CBGCoreTools::WM_CONTENT_CHANGED" (wParam: flag).
extern AFX_EXT_CLASS const UINT WM_CONTENT_CHANGED;
// "CBGCoreTools::WM_DRAGGING" (wParam: 1 while a drag runs, 0 at its end; lParam: the source).
extern AFX_EXT_CLASS const UINT WM_DRAGING;
// "CBGCoreTools::WM_APPLICATION_BUSSY": the busy query to the top-level frame; non-zero is busy.
extern AFX_EXT_CLASS const UINT WM_APPLICATION_BUSSY;
// "CBGCoreTools::WM_NONMODALMESSAGEBOX_DESTROYED".
extern AFX_EXT_CLASS const UINT WM_NONMODALMESSAGEBOX_DESTROYED;
// "CBGCoreTools::WM_HTMLVIEW_NOTIFY" (lParam: the mouse point; non-zero suppresses the menu).
extern AFX_EXT_CLASS const UINT WM_HTMLVIEW_NOTIFY;
// "CBGListBox::LB_ITEM_SELECTED": code of the list box's WM_NOTIFY.
extern AFX_EXT_CLASS const UINT LB_ITEMSELECTED;
// "CBGPopupMenu::BG_POPUPMENU_CLOSED".
extern AFX_EXT_CLASS const UINT BG_POPUPMENU_CLOSED;
// "CBGPopupDlg::WM_POPUPDLG_SETFOCUS".
extern AFX_EXT_CLASS const UINT WM_POPUPDLG_SETFOCUS;

// The status LED's own redraw request, "CBGDynamicLED::WM_DO_REDRAW" (library-internal).
UINT BGLedRedrawMessage();

// Adds the library to the resource search of the calling module, so that its strings and
// images are found without a CBGLocalResource. No module of the suite needs it.
extern "C" AFX_EXT_CLASS void FenestroDllInitialize();
