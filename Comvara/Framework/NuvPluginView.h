// INuvPluginView: a plug-in panel's channel to the host. The host hands it the base-parameter
// block (SetBaseParam); the getters answer from the stored copy, and the requests reach the host
// through the IRemoteCall whose handle id the block carries (pRemoteCall). Without a host pointer
// every request answers FALSE.
//
// SetBaseParam calls the handler of each set level bit in ascending bit order: OnLevelSetOnly (1),
// OnLevelSetLow (2), OnLevelSetNormal (4), OnLevelSetHigh (8), OnLevelResetBaseParam (16),
// OnLevelReceiverTypeChanged (32), OnLevelInitialize (64), OnLevelSystemWakeup (128),
// OnLevelSystemSuspend (256), OnLevelRecordingIsPending (512), OnLevelReloadContent (1024),
// OnLevelReceiverModeChanged (2048), OnLevelContentItemChanged (4096), OnLevelReceiverStandby
// (8192), OnLevelReceiverWakeUp (16384); then BaseParamAdditionalOperations. The block is stored
// before the first handler runs, so every handler reads the new values.
//
// Requests and the UI thread. Many host actions end on the host's UI thread (a sent message) or
// wait for it (a recording start or a stop with wait). A worker thread that holds a lock while it
// waits for the UI thread deadlocks as soon as the UI thread's work needs that lock (the plan lock,
// a list's lock). So a request that waits for the UI thread refuses, with a level-1 trace and
// FALSE, when it is made on a thread other than the UI thread while that thread holds any Kernwerk
// lock (CSignalMutex, CSignalSimpleMutex, CLocalAutoMutex count them per thread); release the lock
// first. Display requests and the guards' items, whose send flag is the framework's to choose, are
// sent only on the UI thread and posted from every other thread, so they never wait; UpdateCmdUI
// asked to send from such a locked worker posts. Nothing is released implicitly.
//
// The host puts the handle id of its IRemoteCall interface pointer (HandleTable::Register of the
// IRemoteCall*, kind HostInterface) into pRemoteCall; each request holds a reference for its call.
//
// Results: the host destroys the inputs once it has read the last one and answers with its results
// alone, or keeps the inputs and appends the results behind them. The results are read from the end
// of the array the call returns; an array of any other length (the inputs with nothing appended
// among them) fails the request.
#pragma once

#include <atomic>
#include <mutex>

#include "BaseParam.h"
#include "Com.h"
#include "CString.h"
#include "RemoteCall.h"

class CWnd;
struct tagPIDINFO;

enum _tagBASEPARAM_LEVEL : WORD {
    SETBASEPARAM_LEVEL_ONLY = 0x0001,
    SETBASEPARAM_LEVEL_LOW = 0x0002,
    SETBASEPARAM_LEVEL_NORMAL = 0x0004,
    SETBASEPARAM_LEVEL_HIGH = 0x0008,
    SETBASEPARAM_LEVEL_RESET = 0x0010,
    SETBASEPARAM_LEVEL_BOXTYPE_CHANGED = 0x0020,
    SETBASEPARAM_LEVEL_INITIALIZE = 0x0040,
    SETBASEPARAM_LEVEL_SYSTEM_WAKEUP = 0x0080,
    SETBASEPARAM_LEVEL_SYSTEM_SUSPEND = 0x0100,
    SETBASEPARAM_LEVEL_RECORDING_PENDING = 0x0200,
    SETBASEPARAM_LEVEL_RELOAD_CONTENT = 0x0400,
    SETBASEPARAM_LEVEL_RECEIVERMODE_CHANGED = 0x0800,
    SETBASEPARAM_LEVEL_CONTENTITEM_CHANGED = 0x1000,
    SETBASEPARAM_LEVEL_RECEIVER_STANDBY = 0x2000,
    SETBASEPARAM_LEVEL_RECEIVER_WAKEUP = 0x4000,
};

// A request that waits for the host's UI thread, made where it must not wait (see above).
AFX_EXT_CLASS BOOL NuvRequestMustNotWait();

class AFX_EXT_CLASS INuvPluginView {
public:
    INuvPluginView();
    virtual ~INuvPluginView();
    INuvPluginView(const INuvPluginView&) = delete;
    INuvPluginView& operator=(const INuvPluginView&) = delete;

    // ---- overridables, in slot order ----
    // TRUE raises the view's wait count, FALSE lowers it; answers the count.
    virtual LRESULT EnableWaitCursor(BOOL bEnable);
    // Makes the view's own tool-tip control (none by default); asked once by GetTooltipCtrl.
    virtual CWnd* AllocateToolTipCtrl();
    // Loads string `id` from the plug-in's resources (SetResourceInstance); FALSE when missing.
    virtual BOOL LaodMessageString(UINT id, CString& text);
    virtual BOOL CanDeactivated();
    virtual BOOL SaveContent(BOOL bFlag);
    virtual BOOL LoadContent();
    virtual BOOL IsContentChanged();
    virtual void ResetContentChanged();
    virtual void UpdateContent(BOOL bFlag);
    // The host releases the plug-in; IsReleased answers TRUE from now on.
    virtual void BeforeRelease();
    virtual void OnStartRecord();
    // GetRecordingStopCause tells, while it runs, why the host's recording ended.
    virtual void OnStopRecord();
    // Whether the host is busy (display item BUSY asked with IsDiplayItemEnabled).
    virtual BOOL IsBussy();
    // The stored block; NULL before the first SetBaseParam. For the UI thread: other threads use
    // the getters (the block is replaced under a lock they take).
    virtual tagBASEPARAM* GetBaseParam();
    virtual BOOL SetBaseParam(const tagBASEPARAM* pBaseParam, WORD wLevel, BOOL bFlag = FALSE);
    virtual int OnContentItemChanged(LPCTSTR lpszItemID, int nMode);
    // The text of command `id` (status bar, tool tip); the plug-in's string by default.
    virtual BOOL GetMessageString(UINT id, CString& text);
    // Runs after the level handlers of every SetBaseParam.
    virtual void BaseParamAdditionalOperations(tagBASEPARAM* pBaseParam, WORD wLevel);
    virtual CWnd* GetTooltipCtrl();
    virtual BOOL OnLevelReceiverTypeChanged(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelResetBaseParam(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelSetOnly(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelSetLow(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelSetNormal(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelSetHigh(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelInitialize(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelSystemWakeup(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelSystemSuspend(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelRecordingIsPending(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelReloadContent(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelReceiverModeChanged(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelContentItemChanged(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelReceiverStandby(tagBASEPARAM* pBaseParam);
    virtual BOOL OnLevelReceiverWakeUp(tagBASEPARAM* pBaseParam);

    // ---- the view's own state ----
    void SetRegistryBase(LPCTSTR lpszBase1, LPCTSTR lpszBase2);
    CString GetRegistryBase1() const;
    CString GetRegistryBase2() const;
    // The plug-in module whose strings LaodMessageString loads.
    void SetResourceInstance(HINSTANCE hResource) { m_hResource = hResource; }
    BOOL IsReleased() const;
    // The cause of the host's stop notice being handled (enumRECORDINGSTOPCAUSE; asked otherwise).
    int GetRecordingStopCause() const { return m_nRecordingStopCause; }
    void SetRecordingStopCause(int nCause) { m_nRecordingStopCause = nCause; }
    // From a suspend broadcast (256) until the next wake-up broadcast (128).
    BOOL IsSuspended() const;
    // TRUE while a SetBaseParam runs inside another one (a handler's request made the host
    // broadcast again before the outer broadcast had finished).
    BOOL IsInSetBaseParam() const;
    // The host's IRemoteCall, when the block names one (referenced; the caller releases it).
    IRemoteCall* GetRemoteCall() const;
    BOOL HasHost() const;

    // ---- getters of the stored block ----
    // State, time and channel getters: TRUE when answered, the value out.
    BOOL GetReceiverMode(int& nMode) const;
    BOOL GetDisplayMode(int& nMode) const { return GetReceiverMode(nMode); }
    BOOL GetCurrentBouquetID(CString& strID, int nMode) const;
    // The chosen Fortis group's favourite index beside the bouquet id; empty when none was chosen.
    BOOL GetCurrentBouquetFavID(CString& strFavID, int nMode) const;
    BOOL GetCurrentChannelID(CString& strID, int nMode) const;
    BOOL GetCurrentChannelName(CString& strName, int nMode) const;
    BOOL GetCurrentSatIdx(CString& strSatIdx) const;
    BOOL GetRecordingTitle(CString& strTitle) const;
    BOOL GetContentItem(CString& strID, int& nMode) const;
    BOOL IsRecordingPending(int& nPending) const;
    BOOL GetPopupAnimationType(int& nType) const;
    BOOL GetBaseParamReceiverTime(double& dtTime) const;  // the time as of the last broadcast
    // Plain getters (0, FALSE or empty before the first block).
    int GetReceiverType() const;
    BOOL IsReceiverOnline() const;
    BOOL IsReceiverBooting() const;
    BOOL IsReceiverWakedUp() const;
    BOOL IsReceiverInLocalNetwork() const;
    BOOL IsSubChannelsExist() const;
    BOOL IsMiniTVRunning() const;
    BOOL IsMiniTVEnabled() const;
    BOOL IsMiniTVCreated() const;
    BOOL IsMiniTVAvailable() const { return IsMiniTVCreated(); }
    BOOL IsHibernateAllowed() const;
    BOOL IsHibernateSupported() const;
    BOOL IsForceHibernateShutDown() const;
    BOOL IsEnsureWakeupTimers() const;
    BOOL IsNotifyRecording() const;
    BOOL IsLockRemoteControl() const;
    BOOL IsForceEPGRefresh() const;
    BOOL IsAutoEPG() const;
    BOOL IsICAMSupported() const;
    BOOL IsEPGAccessAllowedWhileRecording() const;
    BOOL IsEPGAccessAllowedWhileMiniTV() const;
    // The receiver's web interface may be asked besides the live stream: no live TV runs, or
    // EPG reading beside live TV is allowed.
    BOOL IsMultipleWEBIFAccessAllowed() const;
    BOOL IsWEBIfProtocolHttps() const;
    BOOL IsUseProxy() const;
    HWND GetMainFrame() const;
    DWORD GetReceiverIP() const;
    CString GetReceiverAddress() const;
    int GetHttpPort() const;
    int GetStreamingPort() const;
    int GetTelnetPort() const;
    int GetTelnetTimeout() const;
    CString GetHttpUser() const;
    CString GetHttpPWD() const;
    CString GetPINCode() const;
    CString GetProxyUser() const;
    CString GetProxyPWD() const;
    DWORD GetProxyIP() const;
    int GetProxyPort() const;
    CString GetBouquetRemotePath() const;
    CString GetVideoDirectory() const;
    CString GetAudioDirectory() const;
    CString GetApplicationName() const;
    CString GetApplicationPath() const;
    CString GetApplicationFile() const;
    CString GetApplicationTypeExtension() const;
    CString GetMacAddress() const;
    int GetWakeOnLanPort() const;
    int GetDefaultOutputStream() const;
    int GetAvSync() const;
    DWORD GetAvSyncTimeout() const;
    int GetMergeInterval() const;
    int GetEPGRefreshTime() const;
    int GetEPGRange() const;
    int GetMinEPG() const;
    int GetEPGMaxRange() const;
    DWORD GetChannelSwitchWaitTime() const;
    DWORD GetConnectTimeout() const;
    DWORD GetReceiveTimeout() const;
    DWORD GetGrabberMinReadTimeout() const;
    DWORD GetGrabberMaxReadTimeout() const;
    double GetSpanRecordingIsPending() const;

    // ---- requests (host actions) ----
    BOOL PluginNotifyMsg(int nCode);
    BOOL NotifyChannelSwitched(int nCode = 1) { return PluginNotifyMsg(nCode); }
    // The host's answer to the display item (0 when it did not handle it).
    int PluginEnableDisplayItem(int nItem, int nValue, LPCTSTR lpszText, BOOL bSend);
    BOOL SetReceiverTime(double dtTime);
    BOOL GetReceiverTime(double* pdtTime);
    BOOL LockCmdUI(BOOL bLock);
    BOOL UpdateCmdUI(BOOL bSend);
    BOOL Popup(HMENU hMenu, HWND hWnd, int nFlags, int x, int y, int nExtra);
    BOOL SetReceiverType(int nReceiverType);
    BOOL RebootReceiver();
    BOOL IsRecording(int& nRecording, CString* pTitle = nullptr);
    BOOL IsRecordingPreparing(int& nPreparing);
    BOOL IsDiplayItemEnabled(int nItem, int& nValue);
    BOOL PluginReloadParams(WORD wLevel, BOOL bFlag);
    BOOL SetRecoringIsPending(BOOL bPending, LPCTSTR lpszNotice);
    BOOL PluginStopRecord(const tagPIDINFO* pPIDInfo, BOOL bWait);
    BOOL PluginStartRecord(const tagPIDINFO* pPIDInfo);
    // nExtra is not passed on (the host's action takes four values).
    BOOL SetReceiverMode(int nMode, BOOL bSave, BOOL bSyncChannel, BOOL bNotify, int nExtra = 0);
    BOOL ShutDown(int nKind);
    BOOL SetCurrentSelectedChannel(LPCTSTR lpszChannelID, int nDisplayMode);
    BOOL SetContentItemMode(LPCTSTR lpszItemID, int nMode);
    BOOL SetApplicationProperty(int nProperty, const VARIANT& value);
    BOOL SetReceiverWakedUp(BOOL bWakedUp);
    BOOL SetReceiverShutDown();

    // ---- display requests (PluginDisplayItems.h names the items) ----
    BOOL DisplayStatusbarMessage(LPCTSTR lpszText, BOOL bSend = TRUE);
    BOOL ShowMessage(LPCTSTR lpszText);
    BOOL DisplayCurrentChannelAC3(BOOL bOn);
    BOOL DisplayCurrentChannelStereo(BOOL bOn);
    BOOL DisplayCurrentChannelHD(BOOL bOn);
    BOOL DisplayCurrentChannelSubChannelsExist(BOOL bOn);
    // With a favourite index (0 to 31) the chosen Fortis group is named, as its id is shared.
    BOOL SetCurrentBouquetID(LPCTSTR lpszID, BOOL bRadio, LPCTSTR lpszFavID = nullptr);
    BOOL SetCurrentChannelID(LPCTSTR lpszID, BOOL bRadio);
    BOOL SetCurrentChannelName(LPCTSTR lpszName, BOOL bRadio);
    BOOL SetCurrentChannelSatIdx(LPCTSTR lpszSatIdx);
    BOOL RemarkChannel();
    BOOL AddCurrentChannelToHistory(BOOL bRadio);
    BOOL KillMiniTV();
    BOOL EnableMiniTVStreaming(BOOL bOn, BOOL bSend = TRUE);
    BOOL DisplayStreamStatistics(BOOL bShow);
    BOOL ShowCurrentSoundOptions();
    BOOL ShowProgress(BOOL bShow, int nPercent);
    BOOL SetRecordingRemainTime(BOOL bShow, int nPercent) { return ShowProgress(bShow, nPercent); }
    BOOL TrayIconShowBussy(BOOL bBusy, BOOL bSend = TRUE);
    BOOL NetworkLEDEnable(BOOL bOn, BOOL bSend = TRUE);
    BOOL ActivateStillAliveWatchDog(BOOL bOn, BOOL bSend = TRUE);
    BOOL EnableHibernate(BOOL bEnable);
    BOOL InitializeReceiverAndChannels(BOOL bFlag);
    BOOL SetRecordingIsPreparing(BOOL bPreparing);
    // A message box of the plug-in with string `id` (empty when it is missing); the answer.
    int MessageBoxW(UINT id, UINT nType);

    // A display item with the framework's send choice: sent on the UI thread (when bSend), posted
    // elsewhere, so it never waits for the UI thread.
    int DisplayItem(int nItem, int nValue, LPCTSTR lpszText = nullptr, BOOL bSend = TRUE);

protected:
    // The content-changed state that IsContentChanged reports (the panels' SetContentChanged).
    void MarkContentChanged(BOOL bChanged) { m_bContentChanged = bChanged != FALSE; }

private:
    template <typename F> auto Read(F f) const;
    template <typename F> BOOL Answer(F f) const;
    void PutBaseParam(const tagBASEPARAM* pBaseParam);

    mutable std::mutex m_mutex;  // guards the stored block; never held across a host call
    tagBASEPARAM* m_pBaseParam = nullptr;
    CString m_strRegistryBase1;
    CString m_strRegistryBase2;
    HINSTANCE m_hResource = nullptr;
    CWnd* m_pToolTip = nullptr;
    BOOL m_bToolTipAsked = FALSE;
    std::atomic<int> m_nWaitCursor{0};
    std::atomic<bool> m_bReleased{false};
    std::atomic<bool> m_bSuspended{false};
    std::atomic<bool> m_bContentChanged{false};
    std::atomic<int> m_nSetBaseParamDepth{0};
    int m_nRecordingStopCause = 0;  // asked (RecordingStopAsked); UI thread
};
