/*
 * Leads window messages and the host's plug-in actions to the panel's overridables. Actions enter
 * through Execute, both context-menu messages meet in OnShowContextMenu, and WM_DESTROY reaches
 * BeforePanelDestroy. Many overridables are neutral defaults here, so a panel replaces just those
 * it needs.
 */
#include "NuvViewPanel.h"

#include "NuvPanelExecute.h"

#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif

IMPLEMENT_DYNAMIC(CNuvViewPanelBase, CBGView)
IMPLEMENT_DYNAMIC(CNuvViewPanel, CNuvViewPanelBase)

BEGIN_MESSAGE_MAP(CNuvViewPanelBase, CBGView)
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenuMessage)
ON_MESSAGE(WM_RBUTTONUP, OnRButtonUpMessage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CNuvViewPanelBase::CNuvViewPanelBase() = default;

void CNuvViewPanelBase::BeforePanelDestroy() {}
void CNuvViewPanelBase::OnViewBecomesActive() {}
void CNuvViewPanelBase::OnViewBecomesInactive() {}
BOOL CNuvViewPanelBase::PanelSwitch(BOOL) { return TRUE; }

BOOL CNuvViewPanelBase::Execute(enumPLUGINACTION nAction, SAFEARRAY** ppParams)
{
    // The template is a friend of this class, so it can reach protected state such as
    // m_bViewActive; overrides in derived panels still run through virtual dispatch.
    return NuvPanelExecute(*this, nAction, ppParams);
}

BOOL CNuvViewPanelBase::LoadMessageString(UINT nID, CString& rMessage) { return GetMessageString(nID, rMessage); }
BOOL CNuvViewPanelBase::OnChannelSwitched() { return TRUE; }
void CNuvViewPanelBase::CmdRouteMenu(HMENU hMenu) { NuvRouteMenuCommands(this, hMenu); }
BOOL CNuvViewPanelBase::OnSystemTimeChanged() { return TRUE; }
void CNuvViewPanelBase::SetContentChanged(BOOL bChanged) { MarkContentChanged(bChanged); }
BOOL CNuvViewPanelBase::OnDisplayModeChanged(int, BOOL) { return TRUE; }
BOOL CNuvViewPanelBase::OnShowContextMenu(int, int) { return FALSE; }
BOOL CNuvViewPanelBase::OnMiniTVActivityChanged(BOOL) { return TRUE; }
BOOL CNuvViewPanelBase::OnRemarkChannel() { return TRUE; }
BOOL CNuvViewPanelBase::OnReceiverPowerStateChanged() { return TRUE; }
LRESULT CNuvViewPanelBase::OnThreadUpdateNotify(WPARAM, LPARAM) { return 0; }
BOOL CNuvViewPanelBase::InitializeBackgroundThreads() { return TRUE; }

LRESULT CNuvViewPanelBase::EnableWaitCursor(BOOL bEnable)
{
    // The qualified call does the counting; unqualified, it would enter this override again
    // without end. The cursor follows the count, not bEnable: after TRUE, TRUE, FALSE one wait is
    // still open.
    const LRESULT n = INuvPluginView::EnableWaitCursor(bEnable);
    NuvShowWaitCursor(this, n);
    return n;
}

LRESULT CNuvViewPanelBase::OnContextMenuMessage(WPARAM, LPARAM lParam)
{
    // The casts keep the sign of screen coordinates left of or above the primary monitor: 0xFFF6
    // becomes -10, not 65526. A menu asked for by keyboard arrives as (-1, -1).
    OnShowContextMenu(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    return 0;
}

LRESULT CNuvViewPanelBase::OnRButtonUpMessage(WPARAM, LPARAM lParam)
{
    // WM_RBUTTONUP carries client coordinates, hence the conversion. The message is not passed on,
    // since default handling would turn it into WM_CONTEXTMENU and ask for the menu twice.
    const POINT pt = NuvClientToScreen(this, lParam);
    OnShowContextMenu(pt.x, pt.y);
    return 0;
}

void CNuvViewPanelBase::OnDestroy()
{
    BeforePanelDestroy();
    CBGView::OnDestroy();
}
