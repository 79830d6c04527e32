// The view panel bases: a plug-in's panel on a plain view, with the host channel
// (INuvPluginView) and a wait cursor of its own. Execute maps every plug-in action the shell does
// not answer onto the overridables (NuvPanelExecute.h gives the table).
#pragma once

#include <atomic>

#include "CBGView.h"
#include "CBGWaitCursor.h"
#include "NuvPluginView.h"
#include "PluginAPI.h"

class AFX_EXT_CLASS CNuvViewPanelBase : public CBGView, public INuvPluginView, public IBGWaitCursor {
    DECLARE_DYNAMIC(CNuvViewPanelBase)

public:
    // ---- overridables, in slot order ----
    // The panel window is being destroyed (WM_DESTROY): its owner forgets it here.
    virtual void BeforePanelDestroy();
    virtual void OnViewBecomesActive();
    virtual void OnViewBecomesInactive();
    virtual BOOL PanelSwitch(BOOL bActivate);
    // The plug-in actions; TRUE when the action was mapped and its inputs could be read.
    virtual BOOL Execute(enumPLUGINACTION nAction, SAFEARRAY** ppParams);
    // The text of command `nID` (GetCmdMessageSting); the plug-in's string by default.
    virtual BOOL LoadMessageString(UINT nID, CString& rMessage);
    virtual BOOL OnChannelSwitched();
    // Sets the states of a popup menu's commands from the panel's update handlers.
    virtual void CmdRouteMenu(HMENU hMenu);
    virtual BOOL OnSystemTimeChanged();
    virtual void SetContentChanged(BOOL bChanged = TRUE);
    virtual BOOL OnDisplayModeChanged(int nMode, BOOL bFlag);
    // A context menu is asked for at screen point (x, y).
    virtual BOOL OnShowContextMenu(int x, int y);
    virtual BOOL OnMiniTVActivityChanged(BOOL bActive);
    virtual BOOL OnRemarkChannel();
    virtual BOOL OnReceiverPowerStateChanged();
    virtual LRESULT OnThreadUpdateNotify(WPARAM wParam, LPARAM lParam);
    virtual BOOL InitializeBackgroundThreads();

    // Both wait-cursor interfaces: the count of the panel's own wait cursor.
    LRESULT EnableWaitCursor(BOOL bEnable) override;
    // Read by the panels' worker threads too.
    BOOL IsViewActive() const { return m_bViewActive.load(); }

protected:
    CNuvViewPanelBase();
    std::atomic<BOOL> m_bViewActive{FALSE};

    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnContextMenuMessage(WPARAM wParam, LPARAM lParam);
    // A right click asks for the context menu at its screen point.
    afx_msg LRESULT OnRButtonUpMessage(WPARAM wParam, LPARAM lParam);
    // BeforePanelDestroy while the window still exists.
    afx_msg void OnDestroy();

    template <typename Panel> friend BOOL NuvPanelExecute(Panel& panel, enumPLUGINACTION nAction, SAFEARRAY** ppParams);
};

class AFX_EXT_CLASS CNuvViewPanel : public CNuvViewPanelBase {
    DECLARE_DYNAMIC(CNuvViewPanel)

protected:
    CNuvViewPanel() = default;
};
