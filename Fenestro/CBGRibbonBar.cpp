/*
 * Filters mouse input and answers command questions before the kit's own ribbon handling. A busy
 * count gates the mouse handlers: while it is above zero, clicks and context menus are dropped and
 * mouse moves take the plain control-bar path. IsCommandAllowed and the name look-ups walk the
 * categories in order and stop at the first hit. State is loaded and saved under the caller's
 * profile name or, for NULL, under m_strStorePath, which has to be set before such a call.
 */
#include "CBGRibbonBar.h"

#include "BCGKit.h"
#include "CoreTools.h"
#include "Paint.h"
#include "WinApp.h"

IMPLEMENT_DYNAMIC(CBGRibbonBar, CBCGPRibbonBar)

int CBGRibbonBar::m_bEnableMouseOver = 1;

BEGIN_MESSAGE_MAP(CBGRibbonBar, CBCGPRibbonBar)
    ON_WM_CREATE()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_CONTEXTMENU, OnContextMenu)
END_MESSAGE_MAP()

namespace {
void CloseActivePopupMenu()
{
    CBCGPPopupMenu* menu = CBCGPPopupMenu::m_pActivePopupMenu;
    // Sent, not posted, so the menu has handled WM_CLOSE before the ribbon goes on with the click.
    if (menu && IsWindow(menu->GetSafeHwnd())) menu->SendMessage(WM_CLOSE);
}
}  // namespace

CBGRibbonBar::CBGRibbonBar(BOOL bReplaceFrameCaption) : CBCGPRibbonBar(bReplaceFrameCaption), m_BusyCount(0) {}

// Calls nest and must be paired: after two TRUE and one FALSE the bar is still busy.
void CBGRibbonBar::SetBussy(BOOL bBussy)
{
    if (bBussy) m_BusyCount.AddRef();
    else m_BusyCount.Release();
}

int CBGRibbonBar::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    return CBCGPRibbonBar::OnCreate(lpCreateStruct) == -1 ? -1 : 0;
}

// Runs the state update on the spot instead of relying on the last drawn state: the elements with
// this ID are routed to pTarget one by one until an update reports success, and that element's
// disabled flag is the answer. A command that no category holds, or whose updates all report
// failure, is allowed.
BOOL CBGRibbonBar::IsCommandAllowed(UINT nID, CFrameWnd* pTarget, BOOL bDisableIfNoHndler)
{
    // IDs from 0xFF00 up pass without a look at the ribbon; 0xFEFF is looked up unless it counts
    // as a system command.
    if (CCoreTools::IsSysCommand(nID) || nID >= 0xFF00) return TRUE;
    BOOL bDisable = bDisableIfNoHndler;
    // The user tools have no handlers of their own; they are not disabled for that.
    if (g_pUserToolsManager && nID >= g_pUserToolsManager->m_uiCmdFirst && nID <= g_pUserToolsManager->m_uiCmdLast)
        bDisable = FALSE;
    for (int c = 0; c < GetCategoryCount(); ++c) {
        std::vector<CBCGPBaseRibbonElement*> elements;
        GetCategory(c)->GetElements(elements);
        for (CBCGPBaseRibbonElement* element : elements) {
            std::vector<CBCGPBaseRibbonElement*> found;
            element->GetElementsByID(nID, found);
            for (CBCGPBaseRibbonElement* e : found) {
                CBCGPRibbonCmdUI ui;
                ui.m_pOther = this;
                ui.m_pUpdated = e;
                ui.m_nID = nID;
                if (ui.DoUpdateRouted(pTarget, bDisable)) return e->IsDisabled() ? FALSE : TRUE;
            }
        }
    }
    return TRUE;
}

CBCGPRibbonCategory* CBGRibbonBar::FindRibbonCategoryByName(LPCTSTR lpszName)
{
    if (!lpszName) return nullptr;
    for (int i = 0; i < GetCategoryCount(); ++i) {
        if (CString(GetCategory(i)->GetName()) == lpszName) return GetCategory(i);
    }
    return nullptr;
}

CBCGPRibbonPanel* CBGRibbonBar::FindRibbonPanelByName(CBCGPRibbonCategory* pCategory, LPCTSTR lpszName)
{
    if (!pCategory || !lpszName) return nullptr;
    for (int i = 0; i < pCategory->GetPanelCount(); ++i) {
        if (CString(pCategory->GetPanel(i)->GetName()) == lpszName) return pCategory->GetPanel(i);
    }
    return nullptr;
}

CBCGPRibbonPanel* CBGRibbonBar::FindRibbonPanelByName(LPCTSTR lpszName)
{
    if (!lpszName) return nullptr;
    for (int i = 0; i < GetCategoryCount(); ++i) {
        // A name used in two categories gives the panel of the earlier one.
        if (CBCGPRibbonPanel* p = FindRibbonPanelByName(GetCategory(i), lpszName)) return p;
    }
    return nullptr;
}

// Only NULL selects the stored path; an empty string is passed on as given. SaveState follows the
// same rule, so both use the same place.
BOOL CBGRibbonBar::LoadState(LPCTSTR lpszProfileName, int nIndex, UINT uiID)
{
    return CBCGPRibbonBar::LoadState(lpszProfileName ? lpszProfileName : m_strStorePath.GetString(), nIndex, uiID);
}

BOOL CBGRibbonBar::SaveState(LPCTSTR lpszProfileName, int nIndex, UINT uiID)
{
    return CBCGPRibbonBar::SaveState(lpszProfileName ? lpszProfileName : m_strStorePath.GetString(), nIndex, uiID);
}

void CBGRibbonBar::UpdateToolTips() { SendMessage(BCGM_UPDATETOOLTIPS, BCGP_TOOLTIP_TYPE_RIBBON); }

// TRUE says only that the message went to the tooltip control, not that it is used up.
BOOL CBGRibbonBar::RelayEvent(MSG* pMsg)
{
    CBCGPToolTipCtrl* tip = GetToolTip();
    if (!CCoreTools::IsRelayEvent(pMsg) || !tip || !tip->GetSafeHwnd()) return FALSE;
    tip->SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    return TRUE;
}

// The caller's second argument is ignored; the base is told TRUE each time.
CBCGPBaseRibbonElement* CBGRibbonBar::HitTest(CPoint point, BOOL, BOOL bCheckPanelCaption)
{
    return CBCGPRibbonBar::HitTest(point, TRUE, bCheckPanelCaption);
}

void CBGRibbonBar::UpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) { CBCGPRibbonBar::OnUpdateCmdUI(pTarget, bDisableIfNoHndler); }

void CBGRibbonBar::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (IsBussy()) return;
    CloseActivePopupMenu();
    CBCGPRibbonBar::OnLButtonDown(nFlags, point);
}

void CBGRibbonBar::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (IsBussy()) return;
    CBCGPRibbonBar::OnLButtonUp(nFlags, point);
    // Button states follow the click at once.
    CWnd* main = AfxGetMainWnd();
    // The kind check guards the cast, as the main window may be something other than a frame.
    if (main && main->IsKindOf(RUNTIME_CLASS(CFrameWnd))) UpdateCmdUI(static_cast<CFrameWnd*>(main), TRUE);
}

void CBGRibbonBar::OnMouseMove(UINT nFlags, CPoint point)
{
    CWnd* top = GetTopLevelParent();
    // With mouse-over switched off, only a bar in the active top-level window gets the ribbon's
    // own mouse handling.
    if (IsBussy() || (!m_bEnableMouseOver && !AfxIsTopLevelActive(top))) {
        OnControlBarMouseMove(nFlags, point);
        return;
    }
    CBCGPRibbonBar::OnMouseMove(nFlags, point);
}

LRESULT CBGRibbonBar::OnContextMenu(WPARAM wParam, LPARAM lParam)
{
    if (IsBussy()) return 0;
    CloseActivePopupMenu();
    return CBCGPRibbonBar::OnContextMenu(wParam, lParam);
}
