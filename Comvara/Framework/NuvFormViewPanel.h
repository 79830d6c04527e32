// The form panel bases: a plug-in's panel on a dialog template, with the host channel
// (INuvPluginView) and a wait cursor of its own. Execute maps every plug-in action the shell does
// not answer onto the overridables (NuvPanelExecute.h gives the table).
#pragma once

#include "CBGView.h"
#include "CBGWaitCursor.h"
#include "NuvPluginView.h"
#include "PluginAPI.h"

class AFX_EXT_CLASS CNuvFormViewPanelBase : public CBGFormViewEx, public INuvPluginView, public IBGWaitCursor {
    DECLARE_DYNAMIC(CNuvFormViewPanelBase)

public:
    // ---- overridables, in slot order ----
    // The text of command `nID` (GetCmdMessageSting); the plug-in's string by default.
    virtual BOOL LoadMessageString(UINT nID, CString& rMessage);
    // Asked after the panel is made; every form panel answers TRUE.
    virtual BOOL OnQueryPanel();
    // The panel window is being destroyed (WM_DESTROY): its owner forgets it here.
    virtual void BeforePanelDestroy();
    virtual BOOL SetLayout();
    virtual BOOL LoadLayout();
    virtual BOOL SaveLayout();
    virtual BOOL PanelSwitch(BOOL bActivate);
    // The plug-in actions; TRUE when the action was mapped and its inputs could be read.
    virtual BOOL Execute(enumPLUGINACTION nAction, SAFEARRAY** ppParams);
    virtual BOOL OnRemarkChannel();
    virtual BOOL OnChannelSwitched();
    virtual void OnViewBecomesActive();
    virtual void OnViewBecomesInactive();
    virtual BOOL OnSystemTimeChanged();
    virtual void SetContentChanged(BOOL bChanged = TRUE);
    virtual BOOL OnDisplayModeChanged(int nMode, BOOL bFlag);
    // A context menu is asked for at screen point (x, y).
    virtual BOOL OnShowContextMenu(int x, int y);
    virtual BOOL OnMiniTVActivityChanged(BOOL bActive);
    virtual BOOL OnReceiverPowerStateChanged();
    virtual BOOL InitializeBackgroundThreads();
    virtual LRESULT OnThreadUpdateNotify(WPARAM wParam, LPARAM lParam);

    // Both wait-cursor interfaces: the count of the panel's own wait cursor.
    LRESULT EnableWaitCursor(BOOL bEnable) override;
    // After the form's own initial update: SetLayout, then LoadLayout.
    void OnInitialUpdate() override;
    BOOL IsViewActive() const { return m_bViewActive; }
    // Sets the states of a popup menu's commands from the panel's update handlers.
    void CmdRouteMenu(HMENU hMenu);

protected:
    explicit CNuvFormViewPanelBase(UINT nIDTemplate);
    BOOL m_bViewActive = FALSE;

    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnContextMenuMessage(WPARAM wParam, LPARAM lParam);
    // BeforePanelDestroy, then SaveLayout while the controls still exist.
    afx_msg void OnDestroy();
    // A right click asks for the context menu at its screen point.
    afx_msg LRESULT OnRButtonUpMessage(WPARAM wParam, LPARAM lParam);

    template <typename Panel> friend BOOL NuvPanelExecute(Panel& panel, enumPLUGINACTION nAction, SAFEARRAY** ppParams);
};

class AFX_EXT_CLASS CNuvFormViewPanel : public CNuvFormViewPanelBase {
    DECLARE_DYNAMIC(CNuvFormViewPanel)

protected:
    explicit CNuvFormViewPanel(UINT nIDTemplate) : CNuvFormViewPanelBase(nIDTemplate) {}
};
