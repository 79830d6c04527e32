/*
 * Fills a popup menu in three passes over the input: quick-access commands, fixed entries without
 * nQuitCmd, then nQuitCmd alone. The object owns the menu and destroys it unless Detach hands it
 * over.
 */
#include "SystrayPopup.h"

#include <algorithm>

#include "Menu.h"

CSystrayPopup::~CSystrayPopup()
{
    if (m_hMenu) DestroyMenu(m_hMenu);
}

HMENU CSystrayPopup::Detach()
{
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
}

BOOL CSystrayPopup::GenerateSystrayPopup(const std::vector<std::pair<UINT, CString>>& quickAccess,
                                         const std::vector<CSystrayPopupItem>& items, UINT nQuitCmd)
{
    // A rebuild destroys the former menu, so a handle got earlier from GetMenu is no longer valid.
    if (m_hMenu) DestroyMenu(m_hMenu);
    m_hMenu = CreatePopupMenu();
    std::vector<UINT> used;
    const auto add = [&](UINT id, const CString& text) {
        // The first text for an id wins: a fixed entry already offered under quick access is
        // dropped.
        if (text.IsEmpty() || std::find(used.begin(), used.end(), id) != used.end()) return;
        used.push_back(id);
        AppendMenu(m_hMenu, MF_STRING, id, text);
    };
    for (const auto& q : quickAccess) add(q.first, q.second);
    if (m_bSeparate && GetMenuItemCount(m_hMenu) > 0) AppendMenu(m_hMenu, MF_SEPARATOR, 0, nullptr);
    for (const CSystrayPopupItem& item : items) {
        if (item.nCmdID == nQuitCmd) continue;
        add(item.nCmdID, item.strText);
    }
    for (const CSystrayPopupItem& item : items) {
        if (item.nCmdID != nQuitCmd) continue;
        if (m_bSeparate && GetMenuItemCount(m_hMenu) > 0) AppendMenu(m_hMenu, MF_SEPARATOR, 0, nullptr);
        add(item.nCmdID, item.strText);
    }
    return GetMenuItemCount(m_hMenu) > 0;
}
