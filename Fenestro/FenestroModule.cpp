/*
 * Registers the library's messages by name while its static objects are initialised. The ids are
 * known only at run time, so they cannot be case labels, and another file's static initialiser may
 * still read 0.
 */
#include "FenestroModule.h"

#include "Resources.h"

const UINT BG_POPUPWINDOW_CLOSED = RegisterWindowMessage(u"CBGCoreTools::WM_POPUP_CLOSED");
const UINT WM_CONTENT_CHANGED = RegisterWindowMessage(u"CBGCoreTools::WM_CONTENT_CHANGED");
// Modules agree through the string, not the constant's name, and the two are spelled differently
// here.
const UINT WM_DRAGING = RegisterWindowMessage(u"CBGCoreTools::WM_DRAGGING");
const UINT WM_APPLICATION_BUSSY = RegisterWindowMessage(u"CBGCoreTools::WM_APPLICATION_BUSSY");
const UINT WM_NONMODALMESSAGEBOX_DESTROYED = RegisterWindowMessage(u"CBGCoreTools::WM_NONMODALMESSAGEBOX_DESTROYED");
const UINT WM_HTMLVIEW_NOTIFY = RegisterWindowMessage(u"CBGCoreTools::WM_HTMLVIEW_NOTIFY");
const UINT LB_ITEMSELECTED = RegisterWindowMessage(u"CBGListBox::LB_ITEM_SELECTED");
const UINT BG_POPUPMENU_CLOSED = RegisterWindowMessage(u"CBGPopupMenu::BG_POPUPMENU_CLOSED");
const UINT WM_POPUPDLG_SETFOCUS = RegisterWindowMessage(u"CBGPopupDlg::WM_POPUPDLG_SETFOCUS");

namespace {
// Private to this file; other sources get it through BGLedRedrawMessage.
const UINT g_ledRedraw = RegisterWindowMessage(u"CBGDynamicLED::WM_DO_REDRAW");
}

UINT BGLedRedrawMessage() { return g_ledRedraw; }

extern "C" void FenestroDllInitialize() { Resources::AddToSearchChain(ThisModuleResourceHandle()); }
