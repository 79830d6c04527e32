/*
 * Opens context menus through the kit's global context-menu manager, after closing whichever popup
 * menu is active. A menu object also has its parent refresh command states once it is created, and
 * reports its end to the top-level frame. The static calls share the kit's active-menu pointer,
 * which they only read.
 */
#include "CBGPopupMenu.h"

#include "BCGKit.h"
#include "CBGCoreTools.h"
#include "FenestroModule.h"

BEGIN_MESSAGE_MAP(CBGPopupMenu, CBCGPPopupMenu)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CBCGPPopupMenu::ANIMATION_TYPE CBGPopupMenu::ValidateAnimationType(int nType)
{
    switch (nType) {
    case UNFOLD:
    case SLIDE:
    case FADE:
    case SYSTEM_DEFAULT_ANIMATION: return static_cast<ANIMATION_TYPE>(nType);
    default: return NO_ANIMATION;
    }
}

BOOL CBGPopupMenu::IsTracking()
{
    // Without a manager the answer is FALSE, even if a popup menu is active.
    return g_pContextMenuManager && (g_pContextMenuManager->IsTracking() || m_pActivePopupMenu) ? TRUE : FALSE;
}

CBCGPPopupMenu* CBGPopupMenu::GetActivePopupMenu() { return m_pActivePopupMenu; }

BOOL CBGPopupMenu::CloseActivePopupMenu()
{
    CBCGPPopupMenu* menu = m_pActivePopupMenu;
    if (!menu) return FALSE;
    // Sent rather than posted, so the old menu has processed the close before a caller goes on to
    // open the next one.
    menu->SendMessage(WM_CLOSE);
    return TRUE;
}

UINT CBGPopupMenu::TrackPopupMenu(HMENU hMenu, int x, int y, CWnd* pWndOwner, BOOL bRightAlign)
{
    CloseActivePopupMenu();
    if (!g_pContextMenuManager) return static_cast<UINT>(-1);
    return g_pContextMenuManager->TrackPopupMenu(hMenu, x, y, pWndOwner, bRightAlign);
}

CBCGPPopupMenu* CBGPopupMenu::ShowPopupMenu(HMENU hMenu, int x, int y, CWnd* pWndOwner, BOOL bOwnMessage, BOOL bRightAlign,
                                            BOOL bAutoDestroy)
{
    CloseActivePopupMenu();
    if (!g_pContextMenuManager) return nullptr;
    return g_pContextMenuManager->ShowPopupMenu(hMenu, x, y, pWndOwner, bOwnMessage, bRightAlign, bAutoDestroy);
}

BOOL CBGPopupMenu::Create(CWnd* pWndParent, int x, int y, HMENU hMenu, BOOL bLocked, BOOL bOwnMessage)
{
    if (!CBCGPPopupMenu::Create(pWndParent, x, y, hMenu, bLocked, bOwnMessage)) return FALSE;
    // The items show the owner's current command states.
    if (pWndParent && pWndParent->m_hWnd) pWndParent->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    return TRUE;
}

void CBGPopupMenu::OnDestroy()
{
    CFrameWnd* frame = CBGCoreTools::BGGetTopLevelFrame(this);
    // If no frame is found from the menu itself, the search is repeated from its parent window.
    if (!frame) frame = CBGCoreTools::BGGetTopLevelFrame(GetParentWnd());
    // The kit tells its own frames itself.
    if (frame && !frame->IsKindOf(RUNTIME_CLASS(CBCGPFrameWnd)))
        frame->SendMessage(BG_POPUPMENU_CLOSED, 0, reinterpret_cast<LPARAM>(static_cast<CBCGPPopupMenu*>(this)));
    // The frame is told before the kit's own destroy handling, while the pointer it receives still
    // refers to a live menu.
    CBCGPPopupMenu::OnDestroy();
}
