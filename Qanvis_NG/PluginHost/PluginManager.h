// CPluginManager: loads the plug-in modules, asks each for its ribbon buttons and its panel, and
// hands every later notice to all of them in load order. The main window owns it; the
// application points it at the multi-view, the main window and the plug-in folder.
//
// A module that cannot be loaded (not a shared object, no exports, no IPluginAPI) or whose
// GetPanel reply is all zeros is skipped with a trace; the rest load on.
#pragma once

#include <map>
#include <vector>

#include "BaseParam.h"
#include "CString.h"
#include "Collections.h"
#include "PluginAPI.h"

class CNuvMultiView;
class CWnd;
class CBGRibbonBar;

class AFX_EXT_CLASS CPluginManager {
public:
    // "CPluginManager::WM_PLUGIN_LOADING": sent to the main window while the plug-ins load;
    // lParam is the progress text (LPCTSTR), wParam 0.
    static const UINT WM_PLUGIN_LOADING;
    // The plug-in module's file ending on this system.
    static const TCHAR szModuleExtension[];  // ".so"

    struct PluginInfo {
        CString strPath;
        CString strName;  // the file name without folder and ending
        IPluginAPI* pApi = nullptr;
        tagPLUGINPANELINFO panel{};
        std::vector<RIBBONBUTTONINFO> buttons;
        int nView = -1;              // index in the multi-view, -1 for a panel without control
        CString strDefaultCategory;  // the ribbon category its commands bring forward
    };

    CPluginManager();
    ~CPluginManager();
    CPluginManager(const CPluginManager&) = delete;
    CPluginManager& operator=(const CPluginManager&) = delete;

    void SetMultiView(CNuvMultiView* pView) { m_pMultiView = pView; }
    void SetFrameWnd(CWnd* pFrame) { m_pFrame = pFrame; }
    void SetPath(LPCTSTR lpszPath) { m_strPath = lpszPath ? lpszPath : u""; }
    CString GetPath() const { return m_strPath; }

    // Loads one named module of the folder ("Tracivo" or "Tracivo.dll": the ending is this
    // system's). FALSE when it is missing or cannot be loaded.
    BOOL PreloadPlugin(LPCTSTR lpszFile, ULONGLONG nProductVersion, ULONGLONG nFileVersion, const tagBASEPARAM* pBase,
                       CWnd* pProgress);
    // Loads every module of the folder not loaded yet, by name; TRUE when at least one loaded.
    BOOL SearchPlugins(ULONGLONG nProductVersion, ULONGLONG nFileVersion, const tagBASEPARAM* pBase, CWnd* pProgress);
    // The first block with the initialise level, to every plug-in; the text goes to the progress.
    void InitializePlugins(const tagBASEPARAM* pBase, LPCTSTR lpszProgressText);
    // Places the plug-ins' buttons into the ribbon (when it is one), then reads each button's tool
    // tip (GetCmdMessageSting) once and has the ribbon make its tooltips anew.
    void ResolveToolTips(CWnd* pRibbonBar);
    // Every button into the category and panel it names, both found by name or added in load
    // order; with its text and its icon. Buttons already there are not added twice.
    void AddRibbonButtons(CBGRibbonBar* pRibbon);
    CString GetToolTip(UINT nCmd) const;
    // The plug-in's text for a command ("prompt\ntip"); FALSE when no plug-in has one.
    BOOL GetMessageString(UINT nCmd, CString& strText, BOOL bToolTip) const;
    // The default category of the plug-in owning the command; empty when none.
    CString GetDefaultCategory(UINT nCmd) const;
    // The commands of the buttons that open a plug-in from the Home tab (nMenuItem 0), each once.
    void FindAllShortMenuPlugins(std::vector<UINT>& ids) const;
    void GetAllPluginPathes(CStringArray& paths) const;

    // Takes a plug-in object made from the module at the path (one reference): its buttons and its
    // panel are asked for, and it is kept, or released when it gives no panel. Whether it was kept.
    BOOL AddPlugin(const CString& path, IPluginAPI* pApi, const tagBASEPARAM* pBase, CWnd* pProgress);

    int GetPluginCount() const { return static_cast<int>(m_plugins.size()); }
    const PluginInfo& GetPlugin(int index) const { return m_plugins.at(static_cast<size_t>(index)); }
    BOOL IsPluginID(UINT nCmd) const;
    // The multi-view index of the plug-in that owns the command, or -1.
    int FindViewIndex(UINT nCmd) const;
    // OnCmdMsg to the plug-ins in order until one handles it.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

    // --- broadcasts, in load order; each returns how many plug-ins answered TRUE ---
    // The array is copied for every plug-in (each appends its results); the caller's stays as it is.
    int Execute(enumPLUGINACTION action, SAFEARRAY* pParams = nullptr);
    int SetBaseParam(const tagBASEPARAM* pBase, WORD wLevel, BOOL bFlag);
    int ChannelSwitched();
    int RemarkChannel();
    int StartRecord();
    // nCause: enumRECORDINGSTOPCAUSE, handed to every plug-in with the stop.
    int StopRecord(int nCause = RecordingStopAsked);
    int EnableMiniTVActivity(int nState);
    int SetDisplayMode(int nMode, BOOL bFlag);
    int ThreadUpdateNotiy(WPARAM wParam, LPARAM lParam);
    int SavePluginContent(BOOL bAsk);
    int BeforeRelease();
    // BeforeRelease is not sent again; every plug-in is released.
    void ReleaseAll();

private:
    BOOL LoadOne(const CString& path, const tagBASEPARAM* pBase, CWnd* pProgress);
    void Progress(CWnd* pProgress, const CString& text);
    int ExecuteInts(enumPLUGINACTION action, std::initializer_list<int> inputs);

    std::vector<PluginInfo> m_plugins;
    std::map<UINT, CString> m_toolTips;
    CNuvMultiView* m_pMultiView = nullptr;
    CWnd* m_pFrame = nullptr;
    CString m_strPath;
    ULONGLONG m_nProductVersion = 0;
    ULONGLONG m_nFileVersion = 0;
};
