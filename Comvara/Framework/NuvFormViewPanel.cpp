/*
 * Supplies the default behaviour of form panels and turns window messages into calls to their
 * overridables. Layout is set and loaded after the form's initial update, and saved again on
 * WM_DESTROY before the form's own handler runs. Plug-in actions go through the NuvPanelExecute
 * template, while context menu requests from two different messages end in OnShowContextMenu with
 * a screen point.
 */
#include "NuvFormViewPanel.h"

#include "NuvPanelExecute.h"

#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif

IMPLEMENT_DYNAMIC(CNuvFormViewPanelBase, CBGFormViewEx)
IMPLEMENT_DYNAMIC(CNuvFormViewPanel, CNuvFormViewPanelBase)

BEGIN_MESSAGE_MAP(CNuvFormViewPanelBase, CBGFormViewEx)
ON_MESSAGE(WM_CONTEXTMENU, OnContextMenuMessage)
ON_MESSAGE(WM_RBUTTONUP, OnRButtonUpMessage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CNuvFormViewPanelBase::CNuvFormViewPanelBase(UINT nIDTemplate) : CBGFormViewEx(nIDTemplate) {}

BOOL CNuvFormViewPanelBase::LoadMessageString(UINT nID, CString& rMessage) { return GetMessageString(nID, rMessage); }
BOOL CNuvFormViewPanelBase::OnQueryPanel() { return TRUE; }
void CNuvFormViewPanelBase::BeforePanelDestroy() {}
BOOL CNuvFormViewPanelBase::SetLayout() { return TRUE; }
BOOL CNuvFormViewPanelBase::LoadLayout() { return TRUE; }
BOOL CNuvFormViewPanelBase::SaveLayout() { return TRUE; }
BOOL CNuvFormViewPanelBase::PanelSwitch(BOOL) { return TRUE; }

// The template is a friend of this class, so it can reach protected members such as m_bViewActive.
BOOL CNuvFormViewPanelBase::Execute(enumPLUGINACTION nAction, SAFEARRAY** ppParams)
{
    return NuvPanelExecute(*this, nAction, ppParams);
}

BOOL CNuvFormViewPanelBase::OnRemarkChannel() { return TRUE; }
BOOL CNuvFormViewPanelBase::OnChannelSwitched() { return TRUE; }
void CNuvFormViewPanelBase::OnViewBecomesActive() {}
void CNuvFormViewPanelBase::OnViewBecomesInactive() {}
BOOL CNuvFormViewPanelBase::OnSystemTimeChanged() { return TRUE; }
void CNuvFormViewPanelBase::SetContentChanged(BOOL bChanged) { MarkContentChanged(bChanged); }
BOOL CNuvFormViewPanelBase::OnDisplayModeChanged(int, BOOL) { return TRUE; }
// No menu by default; both message handlers below ignore the result.
BOOL CNuvFormViewPanelBase::OnShowContextMenu(int, int) { return FALSE; }
BOOL CNuvFormViewPanelBase::OnMiniTVActivityChanged(BOOL) { return TRUE; }
BOOL CNuvFormViewPanelBase::OnReceiverPowerStateChanged() { return TRUE; }
BOOL CNuvFormViewPanelBase::InitializeBackgroundThreads() { return TRUE; }
LRESULT CNuvFormViewPanelBase::OnThreadUpdateNotify(WPARAM, LPARAM) { return 0; }

// The count returned by the base picks the cursor, so with nested calls the wait cursor stays
// while the count is above zero.
LRESULT CNuvFormViewPanelBase::EnableWaitCursor(BOOL bEnable)
{
    const LRESULT n = INuvPluginView::EnableWaitCursor(bEnable);
    NuvShowWaitCursor(this, n);
    return n;
}

void CNuvFormViewPanelBase::CmdRouteMenu(HMENU hMenu) { NuvRouteMenuCommands(this, hMenu); }

// The point is already in screen coordinates. The casts to short keep its sign: 0xFFF6 is -10, a
// place left of the main monitor, not 65526.
LRESULT CNuvFormViewPanelBase::OnContextMenuMessage(WPARAM, LPARAM lParam)
{
    OnShowContextMenu(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    return 0;
}

// This message carries client coordinates, so they are converted first to give OnShowContextMenu
// the same kind of point.
LRESULT CNuvFormViewPanelBase::OnRButtonUpMessage(WPARAM, LPARAM lParam)
{
    const POINT pt = NuvClientToScreen(this, lParam);
    OnShowContextMenu(pt.x, pt.y);
    return 0;
}

void CNuvFormViewPanelBase::OnInitialUpdate()
{
    CBGFormViewEx::OnInitialUpdate();
    SetLayout();
    LoadLayout();
}

void CNuvFormViewPanelBase::OnDestroy()
{
    BeforePanelDestroy();
    SaveLayout();
    CBGFormViewEx::OnDestroy();
}
