// CNuvMultiView: the main window's panel host. It holds the plug-ins' panel controls as child
// windows and shows one at a time, sized to its client area. A switch is a handshake: the panel
// shown is asked whether it may give way (IsBussy), is told it goes inactive, then the new one
// becomes active; a command set with SetNotifyCommand follows the switch.
#pragma once

#include <functional>
#include <vector>

#include "KitView.h"
#include "PluginAPI.h"

class AFX_EXT_CLASS CNuvMultiView : public CView {
    DECLARE_DYNAMIC(CNuvMultiView)

public:
    CNuvMultiView();
    ~CNuvMultiView() override;

    // A plug-in's panel control (a child of this window); its view index, or -1 for a reply
    // without a control window.
    int AddPanel(IPluginAPI* plugin, const tagPLUGINPANELINFO& info);
    int GetViewCount() const { return static_cast<int>(m_views.size()); }
    int GetActiveView() const { return m_nActive; }
    IPluginAPI* GetActivePlugin() const;
    HWND GetViewControl(int index) const;
    // The view whose panel command is nCmd, or -1.
    int FindViewByCommand(UINT nCmd) const;
    // Commands and their states go to the shown panel first: several plug-ins serve the same ids
    // (zap, the record plan's commands), and the one the user looks at must answer them.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    // Forgets every panel (the plug-ins' controls go with their plug-ins).
    void RemoveAll();

    // Shows view `index` at once (the handshake without asking): FALSE for a bad index or an
    // invisible panel.
    BOOL SetActiveView(int index);
    // TRUE when no view is shown or the shown panel is not busy.
    BOOL CanSwitchView();
    // The panel shown reports itself busy.
    BOOL IsBussy();
    // The view that the next SignalPanelSwitch shows.
    void SetPreferredView(int index) { m_nPreferred = index; }
    int GetPreferredView() const { return m_nPreferred; }
    // A command sent to a window once the next switch is done.
    void SetNotifyCommand(HWND hWnd, UINT nCmd, LPARAM lParam);
    // Posts the switch to the preferred view; it runs once the current message is done. A shown
    // panel with unsaved changes is left only after the save question: Yes saves them (a failed
    // save keeps the panel), No forgets them, Cancel keeps the panel.
    void SignalPanelSwitch();
    // The save question (IDYES, IDNO or IDCANCEL); without one the panel is left as it is.
    void SetSaveQuestion(std::function<int()> ask) { m_askSave = std::move(ask); }

    // The shown panel's content (IsContentChanged / ResetContentChanged / SaveContent); nFlag
    // says who waits for the save (enumSAVECONTENTFLAG).
    BOOL IsContentChanged();
    void ResetContentChanged();
    BOOL SaveContent(int nFlag = SaveContentAsk);
    // The wait cursor of every panel, counted.
    void EnableWaitCursor(BOOL bEnable);
    LONG GetWaitCursorCount() const { return m_nWaitCursor; }

    static const UINT WM_NUV_PANEL_SWITCH;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg LRESULT OnPanelSwitch(WPARAM wParam, LPARAM lParam);

private:
    struct View {
        IPluginAPI* plugin = nullptr;
        HWND hWndControl = nullptr;
        UINT nPanelCmd = 0;
        BOOL bInvisible = FALSE;
    };
    static BOOL AskInt(IPluginAPI* plugin, enumPLUGINACTION action, int input, BOOL withInput, int& answer);
    void LayoutActive();
    BOOL MayLeaveActive();

    std::vector<View> m_views;
    int m_nActive = -1;
    int m_nPreferred = -1;
    HWND m_hNotify = nullptr;
    UINT m_nNotifyCmd = 0;
    LPARAM m_lNotifyParam = 0;
    LONG m_nWaitCursor = 0;
    std::function<int()> m_askSave;
};
