// The main-frame base: asks before the system commands restore, minimise, maximise and close go
// through. On this platform the window system may already have minimised, maximised or restored
// the window when it asks; a refused change is then undone right after. A refused close is exact.
#pragma once

#include "BCGKit.h"
#include "CBGFrameImpl.h"

class AFX_EXT_CLASS CBGFrameWnd : public CBCGPFrameWnd {
    DECLARE_DYNCREATE(CBGFrameWnd)

public:
    CBGFrameWnd();

    BOOL OnClosePopupMenu(CBCGPPopupMenu* pMenuPopup) override;
    virtual BOOL IsRestoreAllowed() { return FALSE; }
    virtual BOOL IsMinimizeAllowed() { return TRUE; }
    virtual BOOL IsMaximizeAllowed() { return TRUE; }
    virtual BOOL IsCloseAllowed() { return TRUE; }

    CBGFrameImpl& GetFarmeImpl() { return CBGFrameImpl::GetFarmeImpl(m_Impl); }
    // Redraws the frame of the library-wide top-level frame (else the window's own top-level
    // frame); FALSE when there is none.
    static BOOL RedrawNCArea(CWnd* pWnd);

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    BOOL OnWindowStateRequest(UINT nSysCommand) override;

    // The gate of a system command (id with its low bits cleared); TRUE for commands without one.
    BOOL IsSysCommandAllowed(UINT nCmd);
};
