/*
 * Helpers shared by panels: one sets the states of menu commands from a target's update handlers,
 * the others set the cursor and convert points through the Qt widget behind a window.
 */
#include "NuvPanelExecute.h"

#include <QCursor>
#include <QWidget>

#include "Menu.h"

namespace {

// The state of one menu command as the update handlers set it.
class MenuCmdUI : public CCmdUI {
public:
    explicit MenuCmdUI(HMENU hMenu) : m_hMenu(hMenu) {}
    void Enable(BOOL bOn) override
    {
        EnableMenuItem(m_hMenu, m_nID, MF_BYCOMMAND | (bOn ? MF_ENABLED : MF_GRAYED));
        m_bEnableChanged = TRUE;
    }
    // A menu item knows only checked and unchecked, so any nonzero value, including 2 for
    // undetermined, shows as checked.
    void SetCheck(int nCheck) override { CheckMenuItem(m_hMenu, m_nID, MF_BYCOMMAND | (nCheck ? MF_CHECKED : MF_UNCHECKED)); }
    void SetText(LPCTSTR) override {}

private:
    HMENU m_hMenu;
};

}  // namespace

// Walks the menu and calls itself for submenus, whose item ID reads as -1. The IsMenu test also
// ends the walk for a handle that is no menu.
void NuvRouteMenuCommands(CCmdTarget* pTarget, HMENU hMenu)
{
    if (!pTarget || !IsMenu(hMenu)) return;
    const int count = GetMenuItemCount(hMenu);
    for (int i = 0; i < count; ++i) {
        const UINT id = GetMenuItemID(hMenu, i);
        if (id == 0) continue;  // separator
        if (id == static_cast<UINT>(-1)) {
            NuvRouteMenuCommands(pTarget, GetSubMenu(hMenu, i));
            continue;
        }
        MenuCmdUI ui(hMenu);
        ui.m_nID = id;
        ui.m_nIndex = static_cast<UINT>(i);
        // FALSE leaves a command without a handler in its present state instead of greying it.
        ui.DoUpdate(pTarget, FALSE);
    }
}

void NuvShowWaitCursor(CWnd* pWnd, LRESULT nCount)
{
    QWidget* w = pWnd ? pWnd->GetWidget() : nullptr;
    if (!w) return;
    if (nCount > 0) w->setCursor(Qt::WaitCursor);
    else w->unsetCursor();
}

// Without a widget the point comes back unconverted, still in client coordinates.
POINT NuvClientToScreen(CWnd* pWnd, LPARAM lParam)
{
    QPoint p(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    if (QWidget* w = pWnd ? pWnd->GetWidget() : nullptr) p = w->mapToGlobal(p);
    return POINT{p.x(), p.y()};
}
