// A stand-in for the application side of the main frame: the application object with the
// frame's host interface, answering from fields the tests set and recording what reaches it.
#pragma once

#include <algorithm>
#include <vector>

#include "CBGWinApp.h"
#include "MainFrameHost.h"

// Answers the frame's host queries from public fields that a test sets beforehand, and keeps what
// the frame calls as counters, last values or lists of ids. The plug-in look-ups share pluginIds:
// an id listed there gets a view index, a prompt text, a category and command routing, and another
// id is refused. Commands the application handles itself arrive through the message map and leave
// their number in commands. Nothing here resets the records, so a test that takes several steps
// with one object has to clear or compare them itself.
class FrameTestApp : public CBGWinApp, public IMainFrameHost {
public:
    FrameTestApp() { SetRegistryBase(u"WindowsProperties\\"); }

    // start-up state
    BOOL verbose = FALSE;
    BOOL started = TRUE;
    int popupAnimation = 0;
    int destroyedCalls = 0;
    // Raised by SetSubChannelsExist as well as NotifyPluginsBaseParam, so one count covers both
    // routes.
    int baseParamBroadcasts = 0;
    BOOL subChannels = FALSE;
    // plug-ins
    std::vector<UINT> pluginIds;
    std::vector<UINT> shortMenu;
    CString defaultCategory;
    std::vector<UINT> pluginCommands;
    // multi-view
    BOOL canSwitch = TRUE;
    // Stays -1 until the first SetActiveView, which stores the index without a range check.
    int activeView = -1;
    int preferredView = -1;
    int panelSwitchSignals = 0;
    // A balance, not a state: it is back at 0 once each switch-on has had its switch-off.
    int waitCursor = 0;
    // commands the application handled
    std::vector<UINT> commands;
    BOOL liveTVAllowed = TRUE;

    BOOL IsVerboseStart() override { return verbose; }
    BOOL IsStartupFinished() override { return started; }
    int GetPopupAnimation() override { return popupAnimation; }
    void SetPopupAnimation(int n) override { popupAnimation = n; }
    void OnMainFrameDestroyed() override { ++destroyedCalls; }
    void SetSubChannelsExist(BOOL b) override
    {
        subChannels = b;
        ++baseParamBroadcasts;
    }
    void NotifyPluginsBaseParam(BOOL) override { ++baseParamBroadcasts; }
    BOOL IsPluginID(UINT nID) override
    {
        return std::find(pluginIds.begin(), pluginIds.end(), nID) != pluginIds.end() ? TRUE : FALSE;
    }
    // The index is the position in pluginIds, so with ids {500, 501} the id 501 gives 1. On FALSE
    // nIndex keeps its old value.
    BOOL FindViewIndex(UINT nID, int& nIndex) override
    {
        for (size_t i = 0; i < pluginIds.size(); ++i) {
            if (pluginIds[i] == nID) {
                nIndex = static_cast<int>(i);
                return TRUE;
            }
        }
        return FALSE;
    }
    BOOL GetPluginMessageString(UINT nID, CString& text, BOOL) override
    {
        if (!IsPluginID(nID)) return FALSE;
        text = u"Plug-in prompt\nPlug-in tip";
        return TRUE;
    }
    CString GetDefaultCategory(UINT nID) override { return IsPluginID(nID) ? defaultCategory : CString(); }
    void FindAllShortMenuPlugins(std::vector<UINT>& ids) override { ids = shortMenu; }
    // Code 0 is MFC's CN_COMMAND, and a non-null pHandlerInfo means that MFC only asks who would
    // handle the command. Both a query and an update request are therefore answered with TRUE but
    // not recorded as a run command.
    BOOL OnPluginCmdMsg(UINT nID, int nCode, void*, void* pHandlerInfo) override
    {
        if (!IsPluginID(nID)) return FALSE;
        if (nCode == 0 && !pHandlerInfo) pluginCommands.push_back(nID);
        return TRUE;
    }
    BOOL CanSwitchView() override { return canSwitch; }
    BOOL SetActiveView(int nIndex) override
    {
        activeView = nIndex;
        return TRUE;
    }
    void SetPreferredView(int nIndex) override { preferredView = nIndex; }
    void SignalPanelSwitch() override { ++panelSwitchSignals; }
    void EnableWaitCursor(BOOL b) override { waitCursor += b ? 1 : -1; }
    BOOL IsBussy() override { return FALSE; }
    CWnd* GetActivePanelView() override { return nullptr; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLiveTV() { commands.push_back(399); }
    afx_msg void OnUpdateLiveTV(CCmdUI* ui) { ui->Enable(liveTVAllowed); }
    afx_msg void OnExit() { commands.push_back(57665); }
    afx_msg void OnAbout() { commands.push_back(57664); }
    afx_msg void OnDonate() { commands.push_back(188); }
};

// Its message map is defined once, in MainFrameTest.cpp.
