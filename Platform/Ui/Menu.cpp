/*
 * Keeps menus as item lists on the heap, known to callers by ids from HandleTable. A call takes
 * the one lock, turns the handle into its Menu through Find, and reads or changes the items there;
 * the helpers in the unnamed namespace take no lock and count on the caller holding it. An item
 * names its sub-menu by handle, not by pointer, so a search looks the sub-menu up again before it
 * goes into it.
 */
#include "Menu.h"

#include <memory>
#include <mutex>
#include <vector>

#include "HandleTable.h"

namespace {
struct MenuItem {
    UINT flags;
    UINT id;
    HMENU sub;
    CString text;
};

struct Menu {
    std::vector<MenuItem> items;
};

std::mutex g_menusLock;

// Only the handles this file issued are menus: the list tells them from other handle kinds.
std::vector<Menu*>& Live()
{
    static auto* live = new std::vector<Menu*>;
    return *live;
}

Menu* Find(HMENU h)
{
    if (!h) return nullptr;
    void* p = HandleTable::Lookup(static_cast<DWORD>(reinterpret_cast<uintptr_t>(h)));
    if (!p) return nullptr;
    for (Menu* m : Live()) {
        if (m == p) return m;
    }
    return nullptr;
}

// By position only this menu's own items count; by command the search goes depth first into
// sub-menus and the first match wins. Separators and sub-menus are passed over as matches, since
// their id is 0 and would answer to command 0. The pointer is good only under the lock and until
// the item list changes.
MenuItem* Item(Menu* m, UINT uId, UINT uFlags)
{
    if (!m) return nullptr;
    if (uFlags & MF_BYPOSITION) return uId < m->items.size() ? &m->items[uId] : nullptr;
    for (MenuItem& it : m->items) {
        if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == uId) return &it;
        if (it.flags & MF_POPUP) {
            if (MenuItem* inner = Item(Find(it.sub), uId, uFlags)) return inner;
        }
    }
    return nullptr;
}

HMENU NewMenu()
{
    auto* m = new Menu;
    const DWORD id = HandleTable::Register(m);
    if (!id) {
        delete m;
        return nullptr;
    }
    Live().push_back(m);
    return reinterpret_cast<HMENU>(static_cast<uintptr_t>(id));
}
}  // namespace

HMENU CreatePopupMenu()
{
    std::lock_guard<std::mutex> g(g_menusLock);
    return NewMenu();
}

HMENU CreateMenu() { return CreatePopupMenu(); }

BOOL IsMenu(HMENU hMenu)
{
    std::lock_guard<std::mutex> g(g_menusLock);
    return Find(hMenu) ? TRUE : FALSE;
}

BOOL DestroyMenu(HMENU hMenu)
{
    // The sub-menus' handles are gathered first and destroyed after the lock is released:
    // DestroyMenu takes the same lock again for each of them, and std::mutex is not recursive.
    std::vector<HMENU> subs;
    {
        std::lock_guard<std::mutex> g(g_menusLock);
        Menu* m = Find(hMenu);
        if (!m) return FALSE;
        for (const MenuItem& it : m->items) {
            if (it.flags & MF_POPUP) subs.push_back(it.sub);
        }
        auto& live = Live();
        for (size_t i = 0; i < live.size(); ++i) {
            if (live[i] == m) {
                live.erase(live.begin() + static_cast<long>(i));
                break;
            }
        }
        HandleTable::ReleasePointer(m);
        delete m;
    }
    for (HMENU s : subs) DestroyMenu(s);
    return TRUE;
}

BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem)
{
    std::lock_guard<std::mutex> g(g_menusLock);
    Menu* m = Find(hMenu);
    if (!m) return FALSE;
    MenuItem it{uFlags, 0, nullptr, CString(lpNewItem ? lpNewItem : u"")};
    if (uFlags & MF_POPUP) {
        it.sub = reinterpret_cast<HMENU>(uIDNewItem);
        // The sub-menu must be live, and it cannot be the menu itself, or a search by command in
        // Item would descend into it without end.
        if (!Find(it.sub) || it.sub == hMenu) return FALSE;
    } else if (!(uFlags & MF_SEPARATOR)) {
        it.id = static_cast<UINT>(uIDNewItem);
    }
    m->items.push_back(it);
    return TRUE;
}

int GetMenuItemCount(HMENU hMenu)
{
    std::lock_guard<std::mutex> g(g_menusLock);
    Menu* m = Find(hMenu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU hMenu, int nPos)
{
    std::lock_guard<std::mutex> g(g_menusLock);
    Menu* m = Find(hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return static_cast<UINT>(-1);
    const MenuItem& it = m->items[static_cast<size_t>(nPos)];
    return (it.flags & MF_POPUP) ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU hMenu, int nPos)
{
    std::lock_guard<std::mutex> g(g_menusLock);
    Menu* m = Find(hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return nullptr;
    const MenuItem& it = m->items[static_cast<size_t>(nPos)];
    return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

CString GetMenuItemText(HMENU hMenu, int nPos)
{
    std::lock_guard<std::mutex> g(g_menusLock);
    Menu* m = Find(hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size()) return CString();
    return m->items[static_cast<size_t>(nPos)].text;
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags)
{
    std::lock_guard<std::mutex> g(g_menusLock);
    MenuItem* it = Item(Find(hMenu), uId, uFlags);
    // The flags are stored as AppendMenu got them, so the mask keeps lookup bits such as
    // MF_BYPOSITION out of the answer.
    return it ? (it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR)) : static_cast<UINT>(-1);
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable)
{
    std::lock_guard<std::mutex> g(g_menusLock);
    MenuItem* it = Item(Find(hMenu), uIDEnableItem, uEnable);
    if (!it) return -1;
    const BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
    // uEnable carries both the way to look up and the new state: 0x0401 finds the item by position
    // (0x0400) and greys it (0x0001). The old state bits are cleared first, so MF_ENABLED, which
    // is 0, enables.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return old;
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck)
{
    std::lock_guard<std::mutex> g(g_menusLock);
    MenuItem* it = Item(Find(hMenu), uIDCheckItem, uCheck);
    if (!it) return static_cast<DWORD>(-1);
    const DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (uCheck & MF_CHECKED);
    return old;
}

BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags)
{
    std::lock_guard<std::mutex> g(g_menusLock);
    Menu* m = Find(hMenu);
    if (!m) return FALSE;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        // Unlike Item, a removal by command looks in this menu only and does not go down into
        // sub-menus.
        const bool match = (uFlags & MF_BYPOSITION) ? i == uPosition
                                                    : !(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == uPosition;
        if (match) {
            // A removed sub-menu stays alive: its handle is the caller's again.
            m->items.erase(m->items.begin() + static_cast<long>(i));
            return TRUE;
        }
    }
    return FALSE;
}
