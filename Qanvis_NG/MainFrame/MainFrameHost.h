// What the main frame asks of the application: its start-up state and settings, the plug-in
// manager and the multi-view of plug-in panels. The application object implements it; the frame
// finds it with a dynamic cast of AfxGetApp() unless one is set (CMainFrame::SetHost).
#pragma once

#include <vector>

#include "CString.h"
#include "Collections.h"
#include "WinTypes.h"

class CWnd;

class IMainFrameHost {
public:
    virtual ~IMainFrameHost() = default;

    // --- start-up state and settings ---
    // "-verbose" was given for this start.
    virtual BOOL IsVerboseStart() = 0;
    // The start-up has finished (started flag set and the started counter above 0).
    virtual BOOL IsStartupFinished() = 0;
    // The popup animation setting (0 none, 1 unfold, 2 slide, 3 fade).
    virtual int GetPopupAnimation() = 0;
    virtual void SetPopupAnimation(int nAnimation) = 0;
    // The main window is being destroyed.
    virtual void OnMainFrameDestroyed() = 0;
    // Stores the sub-channel flag and tells the plug-ins (base parameters, level 1).
    virtual void SetSubChannelsExist(BOOL bExist) = 0;
    // The base parameters to all plug-ins at level 1 with the flag.
    virtual void NotifyPluginsBaseParam(BOOL bFlag) = 0;
    // The data rate the statistics pane shows (the recording's, else the live window's).
    virtual double GetStreamStatistics() { return 0; }

    // --- the plug-in manager ---
    virtual BOOL IsPluginID(UINT nID) = 0;
    // The view index of the plug-in owning the command; FALSE when it has none.
    virtual BOOL FindViewIndex(UINT nID, int& nIndex) = 0;
    // The plug-in's prompt or tooltip text for a command; FALSE when no plug-in has one.
    virtual BOOL GetPluginMessageString(UINT nID, CString& strText, BOOL bToolTip) = 0;
    // The ribbon category of the plug-in owning the command; empty when none.
    virtual CString GetDefaultCategory(UINT nID) = 0;
    // The command ids of the plug-ins' short-menu entries, in the order found.
    virtual void FindAllShortMenuPlugins(std::vector<UINT>& ids) = 0;
    // Routes a command or command-state query to the plug-ins; TRUE when one took it.
    virtual BOOL OnPluginCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) = 0;

    // --- the multi-view of plug-in panels ---
    virtual BOOL CanSwitchView() = 0;
    virtual BOOL SetActiveView(int nIndex) = 0;
    virtual void SetPreferredView(int nIndex) = 0;
    virtual void SignalPanelSwitch() = 0;
    virtual void EnableWaitCursor(BOOL bEnable) = 0;
    virtual BOOL IsBussy() = 0;
    // The active panel's window, NULL when none is shown.
    virtual CWnd* GetActivePanelView() = 0;

    // --- news and updates ---
    // The language suffix of names on the download server ("_en-us", "_de-de").
    virtual CString GetLanguageSuffix() { return CString(u"_en-us"); }
    // The platform word that the program's installer names carry.
    virtual CString GetPlatformWord() { return CString(); }
    // The news listing page and the download counter; empty: no request.
    virtual CString GetNewsListingAddress() { return CString(); }
    virtual CString GetNewsCounterAddress() { return CString(); }
    // The download server the update look-up reads (the setting, else the build's); the software
    // update hands it to the Installer. Empty: none.
    virtual CString GetDownloadServer() { return CString(); }
    // The last news document opened; setting it saves the application's settings.
    virtual CString GetLastNews() { return CString(); }
    virtual void SetLastNews(LPCTSTR) {}
    virtual CString GetMessageCaption() { return CString(); }
    // The web page of a frame command (626, 627, 634, 470, 551, 660); empty: none is set.
    virtual CString GetPageAddress(UINT /*nCmdID*/) { return CString(); }
    // The update look-up: installer names newer than the running version; FALSE when none.
    virtual BOOL LookForUpdates(CStringArray& list)
    {
        list.RemoveAll();
        return FALSE;
    }
};
