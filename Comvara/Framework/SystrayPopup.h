// CSystrayPopup: the notification-area icon's menu. The quick-access commands with their texts come
// first, then the fixed entries; the quit entry stands apart at the end.
#pragma once

#include <utility>
#include <vector>

#include "CString.h"
#include "WinTypes.h"

// One fixed entry: the command, its text, and the ribbon category and panel it belongs to.
struct AFX_EXT_CLASS CSystrayPopupItem {
    UINT nCmdID = 0;
    CString strText;
    CString strCategory;
    CString strPanel;
};

class AFX_EXT_CLASS CSystrayPopup {
public:
    // bSeparate: a separator between the groups.
    explicit CSystrayPopup(BOOL bSeparate = TRUE) : m_bSeparate(bSeparate) {}
    ~CSystrayPopup();
    CSystrayPopup(const CSystrayPopup&) = delete;
    CSystrayPopup& operator=(const CSystrayPopup&) = delete;

    // Builds the menu; entries without text are left out, every command once. FALSE when there is
    // nothing to show.
    BOOL GenerateSystrayPopup(const std::vector<std::pair<UINT, CString>>& quickAccess,
                              const std::vector<CSystrayPopupItem>& items, UINT nQuitCmd);
    HMENU GetMenu() const { return m_hMenu; }
    // The menu becomes the caller's.
    HMENU Detach();

private:
    BOOL m_bSeparate;
    HMENU m_hMenu = nullptr;
};
