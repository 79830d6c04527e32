/*
 * Filters a frame's system commands: the message handler and the window-state request both ask one
 * switch, which defers to the virtual Is...Allowed predicates.
 */
#include "CBGFrameWnd.h"

#include "CBGCoreTools.h"

IMPLEMENT_DYNCREATE(CBGFrameWnd, CBCGPFrameWnd)

BEGIN_MESSAGE_MAP(CBGFrameWnd, CBCGPFrameWnd)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

CBGFrameWnd::CBGFrameWnd() = default;

BOOL CBGFrameWnd::OnClosePopupMenu(CBCGPPopupMenu* pMenuPopup) { return CBCGPFrameWnd::OnClosePopupMenu(pMenuPopup); }

BOOL CBGFrameWnd::IsSysCommandAllowed(UINT nCmd)
{
    switch (nCmd) {
    case SC_RESTORE: return IsRestoreAllowed();
    case SC_MINIMIZE: return IsMinimizeAllowed();
    case SC_MAXIMIZE: return IsMaximizeAllowed();
    case SC_CLOSE: return IsCloseAllowed();
    default: return TRUE;
    }
}

void CBGFrameWnd::OnSysCommand(UINT nID, LPARAM lParam)
{
    // Windows uses the low four bits of the id itself, so 0xF012 must become 0xF010 (SC_MOVE)
    // before the switch compares it.
    const UINT nCmd = nID & 0xFFF0;
    if (!IsSysCommandAllowed(nCmd)) return;  // dropped without a trace
    CBCGPFrameWnd::OnSysCommand(nCmd, lParam);
}

BOOL CBGFrameWnd::OnWindowStateRequest(UINT nSysCommand) { return IsSysCommandAllowed(nSysCommand); }

BOOL CBGFrameWnd::RedrawNCArea(CWnd* pWnd)
{
    CFrameWnd* frame = CBGCoreTools::BGGetTopLevelFrame(pWnd);
    if (!frame || !IsWindow(frame->GetSafeHwnd())) return FALSE;
    // RDW_UPDATENOW makes the repaint happen before the call returns; child windows are left out.
    return frame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME | RDW_NOCHILDREN);
}
