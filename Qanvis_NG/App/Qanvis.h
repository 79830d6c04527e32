// CQanvisApp: the QanvisNG application object: start-up and shut-down, its counters, signals
// and locks, the plug-ins' parameter block and IRemoteCall, its own commands, and its settings:
// the application's own archive "SETTINGS\APPLICATION" and the settings objects it loads and
// saves (receiver, hibernate, streaming, live window, channel history).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "BaseParam.h"
#include "BouquetArray.h"
#include "CBGLocalization.h"
#include "CBGWinApp.h"
#include "CPoint.h"
#include "CSize.h"
#include "ChannelArray.h"
#include "ChannelHistory.h"
#include "FileVersionInfo.h"
#include "HibernateSettings.h"
#include "InstanceChecker.h"
#include "MainFrameSeam.h"
#include "NuvPipconf.h"
#include "PIDInfo.h"
#include "QanvisGuards.h"
#include "ReceiverSettings.h"
#include "ReferenceCount.h"
#include "RemoteCall.h"
#include "Signal.h"
#include "SignalSimpleMutex.h"
#include "StreamSettings.h"

class CCmdUI;
class CNHttpReader;
class CNuvMiniTV;

class CQanvisApp : public CBGWinApp, public IRemoteCall, public INetworkGUI {
    DECLARE_DYNAMIC(CQanvisApp)

public:
    // Command ids the application serves itself.
    enum : UINT {
        ID_APP_ABOUT = 57664,
        ID_APP_EXIT = 57665,
        ID_FILE_SAVE = 57603,
        ID_HELP = 57670,
        ID_DONATE = 188,
        ID_SUPPORT_BOARD = 507,
        ID_SUPPORT_FORUM = 509,
        ID_MOUSE_OVER_EFFECT = 644,
        ID_RADIO_MODE = 511,
        ID_TOGGLE_MINITV = 399,
        ID_VIEW_MINI = 740,
        ID_REBOOT_BOX = 500,
        ID_CHECK_UPDATES = 510,
        ID_SEARCH_UPDATES = 423,
    };
    static const TCHAR szProductKey[];       // "QanvisNG HD"
    static const TCHAR szApplicationLook[];  // "ApplicationLook"
    static const TCHAR szWorkspaceBase[];    // "WindowsProperties\"
    static const TCHAR szLogFile[];          // "QanvisNG.log"
    static const TCHAR szManual[];           // "QanvisNG HD Manual.pdf"
    static const TCHAR szTracivo[];          // "Tracivo.dll"

    static const TCHAR szApplicationArchive[];      // "SETTINGS\APPLICATION"
    static const TCHAR szStreamingServerArchive[];  // "SETTINGS\StreamingServer"
    static const TCHAR szChannelHistoryArchive[];   // "SETTINGS\CHANNELHISTORY"
    static const TCHAR szDownloadServerEntry[];     // "DownloadServer" (below "SETTINGS")
    static const TCHAR szDownloadCounterEntry[];    // "DownloadCounter" (below "SETTINGS")

    CQanvisApp();
    ~CQanvisApp() override;

    // "SETTINGS\APPLICATION": TRUE when it was there and read (a damaged archive gives the
    // defaults of a damaged archive and still counts as read); FALSE when it is missing or the
    // store cannot read it (members unchanged).
    BOOL LoadSettings();
    // FALSE when the store refused it, also when a failed read keeps it from being written over.
    BOOL SaveSettings();
    void Serialize(CArchive& ar) override;

    BOOL LoadStreamingServerSettings();
    BOOL LoadLiveWindowSettings();
    BOOL SaveLiveWindowSettings();
    BOOL LoadChannelHistory();
    BOOL SaveChannelHistory();
    // The application archive, the live-window settings, the channel history, the hibernate and
    // the receiver settings, in this order; the result is that of the receiver settings.
    BOOL SaveAllSettings();
    // Stores the display mode in the receiver settings; with bSave also saves the receiver and
    // then the hibernate settings.
    void SetReceiverModeSetting(int nMode, BOOL bSave);

    // --- "SETTINGS\APPLICATION", in store order ---
    int m_nLiveWindowDisplayMode;    // 1: video view modes 1 to 6
    CPoint m_ptLiveWindow;           // 2
    int m_nVolume;                   // 3: 0 to 10000
    BOOL m_bLiveWindowHeightAdjust;  // 4: the restored window is 20 pixels taller
    BOOL m_bLiveWindowCaption;       // 5: cleared after every load and store
    CSize m_szLiveWindow;            // 6: the user-defined size
    int m_nStartCounter;             // 7: stored plus 1
    CString m_strTVBouquetID;        // 8
    CPoint m_ptChooseChannel;        // 9: the channel-choice popup
    CString m_strTVChannelID;        // 10
    CString m_strTVChannelName;      // 11
    CString m_strRadioChannelID;     // 12
    CString m_strRadioChannelName;   // 13
    CString m_strRadioBouquetID;     // 14
    BOOL m_bOldListBoxStyle;         // 15: read and replaced by 0
    CString m_strLastNews;           // 16
    CString m_strStartupUpdate;
    int m_nPopupAnimation;    // 17
    CString m_strSatIdx;      // 18
    BOOL m_bMouseOverEffect;  // 19
    CString m_strTVFavID;     // 20: the favourite index of the TV bouquet (Fortis), or empty
    CString m_strRadioFavID;  // 21: the same of the radio bouquet

    // --- the settings objects ---
    CReceiverSettings m_ReceiverSettings;
    CHibernateSettings m_HibernateSettings;
    CStreamSettings m_StreamSettings;
    CNuvPipconf m_LiveWindowSettings;
    CChannelHistoryManager m_ChannelHistory;

    // --- start-up and shut-down ---
    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL HandleAppException(CException* e) override;
    // The whole program over the message loop: InitInstance, Run; the exit code.
    int RunProgram();
    // Whether the XML layer parses (it stands where the platform's XML component was asked for).
    BOOL CheckMSXML();
    // The splash picture for the start counter and its text colour.
    CString GetSplashImage(COLORREF& crText) const;
    // The version text (string 117) with the application type extension, '_' as blanks.
    CString GetSplashVersionText();
    // SIGINT / SIGTERM end the program as the exit command does, without questions: a recording
    // is stopped first, the settings saved, exit code 0.
    static void InstallTerminationHandlers();
    void OnTerminationRequest();
    // The termination's steps: the recording stopped, the content saved as it stands, the end of
    // the login, the exit.
    void FinishTermination();

    // --- commands ---
    afx_msg void OnAppAbout();
    afx_msg void OnAppExit();
    afx_msg void OnUpdateAppExit(CCmdUI* pCmdUI);
    // Save (Ctrl+S): the plug-ins' changed content, then the program's settings.
    afx_msg void OnFileSave();
    afx_msg void OnUpdateFileSave(CCmdUI* pCmdUI);
    afx_msg void OnHelp();
    afx_msg void OnDonate();
    afx_msg void OnSupportForum();
    afx_msg void OnSupportBoard();
    afx_msg void OnMouseOverEffect();
    afx_msg void OnUpdateMouseOverEffect(CCmdUI* pCmdUI);
    // The exit's steps after the question (the main window's answer handler runs them too).
    void ExitNow();
    // TRUE while the quit command may run: no recording, no close lock, main window not busy.
    BOOL IsExitAllowed();

    // --- services ---
    // A string of the program's own table.
    static CString LoadAppString(UINT id);
    IQanvisMainFrame* GetMainFrame() const { return m_pMainFrame; }
    CString GetMessageCaption();
    CString GetVersionText();
    BOOL ApplyApplicationLook(BOOL bPost);
    void EnableMouseOver(BOOL bEnable);
    void EnableMiniTVStreaming(BOOL bEnable);
    // The live window holds one count of the frame's stream statistics while it exists.
    void EnableLiveStatistics(BOOL bEnable);
    void SetStatusText(LPCTSTR lpszText);
    BOOL LockCloseCounter(BOOL bLock);
    // nCause (enumRECORDINGSTOPCAUSE) goes to the plug-ins with the stop.
    BOOL StopRecording(int nCause = 0);
    // The running recording's video and audio data in MB (0 without a recording grabber).
    // Command 500: the receiver reboots and the main window waits for it.
    afx_msg void OnRebootBox();
    afx_msg void OnUpdateRebootBox(CCmdUI* pCmdUI);
    // The main window's loading text reaches the splash.
    void OnPluginLoading(LPCTSTR lpszText);
    // The plug-in folder: "Plugins" beside the program unless a test set another.
    CString GetPluginFolder() const;
    void SetPluginFolder(LPCTSTR lpszFolder) { m_strPluginFolder = lpszFolder ? lpszFolder : u""; }
    BOOL PreloadPlugins();
    void SearchPlugins();
    void NotifyPluginsBaseParam();
    void SetRecordingPending(BOOL bPending);
    void SetRecordingPreparing(BOOL bPreparing);
    void OnNetworkActivity(BOOL bActive) override;
    void ShowRecordingLED(BOOL bOn);

    // --- news and updates ---
    // The download server's base address (ends with '/') and the download counter: the value in
    // "SETTINGS" when there is one, else the build's; empty: no request.
    static CString GetDownloadServer();
    static CString GetDownloadCounter();
    static CString GetNewsListingAddress();
    // The web page a command opens: the update listing sorted by date (626), the weekly snapshots
    // (627), the video clip (634), the support forum (470, 509), the program's board (507), the
    // donation page (188, 551) and the start-up appeal's page (660, string 710, else the donation
    // page). A value below "SETTINGS" ("SupportForum", "SupportBoard", "Donate", "VideoClip") wins
    // over the build's; empty: no page.
    static CString GetPageAddress(UINT nCmdID);
    // String 156, "_en-us" or "_de-de".
    CString GetLanguageSuffix();
    // The platform word and version of this build's installer names.
    static CString GetPackagePlatform();
    static CString GetPackageVersion();
    // Installer names newer than this build on the download server; FALSE when none.
    BOOL LookForUpdates(CStringArray& list);
    // The same against the server's base address with the language suffix.
    static BOOL LookForUpdatesAt(const CString& base, const CString& suffix, CStringArray& list);
    // Commands 510 and 423: the newest name as an update alert, else "No updates available!".
    afx_msg void OnCheckUpdates();
    afx_msg void OnUpdateCheckUpdates(CCmdUI* pCmdUI);
    afx_msg void OnSearchUpdates();
    void RunUpdateLookUp(UINT nIconType);
    // Start-up: the newest installer name when the receiver settings ask for the notice.
    void StartupUpdateLookUp();
    const CString& GetStartupUpdate() const { return m_strStartupUpdate; }
    const CString& GetLastNews() const { return m_strLastNews; }
    // The last news document opened; the settings are saved.
    void SetLastNews(LPCTSTR lpszName);

    // --- receiver connection and synchronisation ---
    // Time-outs in ms for requests to a receiver of the box type, by the state of the program.
    DWORD GetReceiveDefaultTimeout(int nBoxType);
    DWORD GetConnectDefaultTimeout(int nBoxType);
    // Whether the receiver address lies in one of the PC's own networks (loopback counts).
    BOOL IsReceiverInLocalNetwork() const;
    BOOL CheckReceiverConnection(BOOL bWakeUp);
    // Whether the receiver answers. A box in standby answers too: it counts as woken when this
    // call woke it (bWoke, the start) or when its power state says it is awake; a box that cannot
    // tell, and losing it, leave the woken flag alone.
    void SetReceiverConnected(BOOL bConnected, BOOL bWoke = FALSE);
    BOOL AnalyzeReceiverType();
    BOOL SyncReceiverState(BOOL bForce);
    BOOL SyncReceiverMode();
    BOOL SyncReceiverBouquets();
    BOOL SyncReceiverCurrentChannel();
    // The stored channel was refused: the first channel of its bouquet is tuned and made current.
    BOOL TuneFirstChannelOfBouquet(const CString& strRefusedName);
    // No channel could be tuned: the receiver's own service becomes current (none when it cannot
    // say which); TRUE when it named one.
    BOOL TakeReceiversChannel(const CString& strRefusedName);
    BOOL CheckSubChannels();
    BOOL RetrieveChannelSoundOptions();
    BOOL ReceiveBouquets();
    // The chosen bouquet; a Fortis group also by its favourite index (its groups share the id).
    // Without an index (NULL) the group chosen stays while the id does.
    void SetTVBouquetID(LPCTSTR lpszID, LPCTSTR lpszFavID = nullptr);
    void SetRadioBouquetID(LPCTSTR lpszID, LPCTSTR lpszFavID = nullptr);
    BOOL GetCurrentChannelNameAndID(CString& strName, CString& strID);
    BOOL ShowCurrentChannel();
    void StoreReceiverTime(double dtTime);
    double GetReceiverTime();
    afx_msg void OnRadioMode();
    afx_msg void OnUpdateRadioMode(CCmdUI* pCmdUI);
    // A receiver client from the settings with these time-outs (the caller owns it).
    std::unique_ptr<CNHttpReader> MakeReader(DWORD dwConnectTimeout, DWORD dwReceiveTimeout);
    // The start-up's wait for the receiver after the window is shown (the connected case).
    void StartupSyncWait();
    // The one-time notice for a Neutrino SD receiver (ticked away: not shown again this run).
    void ShowNeutrinoSDNotice();

    CBouquetArray m_TVBouquets;
    CBouquetArray m_RadioBouquets;
    CChannelArray m_SubChannels;

    // --- the plug-ins' parameter block ---
    // Refills the one block from the settings and the state, under its lock; the block.
    tagBASEPARAM* BuildBaseParam();
    // A copy made under the same lock (for callers on other threads).
    void CopyBaseParam(tagBASEPARAM& block);
    DWORD GetRemoteCallId() const { return m_dwRemoteCallId; }

    // --- IRemoteCall (the object is never deleted through it) ---
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE RemoteExecute(int nAction, SAFEARRAY** ppParams) override;
    ULONG GetRemoteCallRefs() const;

    // --- what the plug-ins' actions do ---
    // Stores the receiver time unless it is the stored one to the second (then TRUE, nothing done);
    // FALSE while quitting or without a frame.
    BOOL SetReceiverTime(double dtTime);
    // 1 when the mode is set and the receiver follows; 0 without a frame, for the current mode, or
    // while another change runs.
    int SetReceiverMode(int nMode, BOOL bSave, BOOL bSyncChannel, BOOL bNotify);
    // Tells the frame that the receiver woke up or went to stand-by; 0 without a frame.
    int NotifyPowerStateChanged(BOOL bWakedUp);
    // The main frame's window when it is the main window and alive; null otherwise.
    HWND GetRemoteFrameWnd() const;
    // Runs the job on the UI thread and waits for its answer (at once on the UI thread). 0 when the
    // program quits first or the UI thread does not take it within the bound.
    static constexpr DWORD UI_HANDOVER_TIMEOUT = 120000;
    LRESULT RunOnUiThread(std::function<LRESULT()> job, DWORD dwTimeoutMs = UI_HANDOVER_TIMEOUT);
    afx_msg LRESULT OnUiHandOver(WPARAM wParam, LPARAM lParam);
    void CloseUiHandOvers();
    CString m_strCurrentSelectedChannel;
    int m_nCurrentSelectedChannelMode = 0;
    // Sees every request before it is answered (the program's tests watch their plug-ins with it).
    void SetRemoteObserver(std::function<void(int, SAFEARRAY**)> observer) { m_RemoteObserver = std::move(observer); }

    // The start-up's and the exit's steps as they ran, for the program's tests and the trace.
    std::vector<CString> GetStepTrace() const;

    // --- identity ---
    CFileVersionInfo m_VersionInfo;
    UINT m_nThemeCmd;
    CBGLocalization m_Localization;
    CString m_lpCmdLine;

    // --- start-up state ---
    BOOL m_bVerbose;
    BOOL m_bSecondInstance;
    BOOL m_bStartupFinished;
    BOOL m_bReceiverAnsweredAtStart;
    // What the last synchronisation has to tell the user (a channel taken instead of the stored
    // one); shown once the start-up has finished with the status bar.
    CString m_strSyncNotice;

    // --- counters ---
    CReferenceCount m_StartupCounter;
    CReferenceCount m_CloseLockCounter;
    CReferenceCount m_CmdUILockCounter;
    CReferenceCount m_MainWndShowCounter;
    CReferenceCount m_ReceiverModeChangeCounter;

    // --- signals (not set, manual reset) and the locks built on three of them ---
    CSignal m_sigAppLock;
    CSignal m_sigReceiverTimeLock;
    CSignal m_sigLiveWindowLock;
    CSignal m_sigRecordingStarted;
    CSignal m_sigRecordingAborted;
    CSignal m_sigGrabbing;
    CSignal m_sigGrabStop;
    CSignalSimpleMutex m_AppLock;           // the whole start-up; the live window's creation
    CSignalSimpleMutex m_ReceiverTimeLock;  // m_dtReceiverTime
    CSignalSimpleMutex m_LiveWindowLock;    // m_pMiniTV, m_bMiniTVAllowed

    // --- receiver state ---
    int m_nBoxType;
    CString m_strBoxTypeName;
    BOOL m_bReceiverConnected;
    double m_dtReceiverTime;
    BOOL m_bSubChannelsExist;
    BOOL m_bICAM, m_bAC3, m_bStereo, m_bHD;
    BOOL m_bReceiverWakedUp;
    int m_nContentItemUpdateMode;
    CString m_strContentItemID;

    // --- live TV (QanvisMiniTV.cpp) ---
    afx_msg void OnToggleMiniTV();
    afx_msg void OnUpdateToggleMiniTV(CCmdUI* pCmdUI);
    afx_msg void OnViewMini();
    // Opens the live window to watch a planned recording; FALSE when it does not run.
    BOOL CreateMiniTV();
    // Closes the live window; TRUE when this call closed it (or it is closing already).
    BOOL KillMiniTV();
    CNuvMiniTV* GetMiniTV();
    BOOL IsMiniTVOpen();
    BOOL IsMiniTVClosing();
    BOOL IsMiniTVStreaming();
    void DetachMiniTV();
    // The plug-ins see the live window's activity: 0 starting, 1 running, 2 failed or gone.
    void EnableMiniTVActivity(int nState);
    void EnableMiniTVAnimation(BOOL bEnable);
    // The screen depth that command 399 needs; tests inject one (0: the screen's own).
    int GetScreenBitsPerPixel() const;
    int m_nInjectedBitsPerPixel = 0;
    CWnd* m_pMiniTV;
    BOOL m_bMiniTVAllowed;
    BOOL m_bDirectXAvailable;
    BOOL m_bMiniTVSwitching = FALSE;
    int m_nMiniTVActivity = 2;

    // --- recording ---
    BOOL m_bRecording;
    BOOL m_bRecordingPreparing;
    BOOL m_bRecordingPending;
    CString m_strRecordingTitle;
    // The folder in which the last failed start could not create its file; empty otherwise.
    CString m_strUnwritableRecordingFolder;
    // The title of the pending recording (m_strRecordingTitle holds its record ID).
    CString m_strPendingTitle;
    tagPIDINFO m_RecordRequest;

    // --- recording control (QanvisRecording.cpp) ---
    enum : UINT { ID_RECORD_STOP = 391, ID_RECORD_NORMAL_AUDIO = 392, ID_RECORD_AC3 = 393 };
    // A plug-in's thread hands a request to the UI thread and waits for its answer: 1 started (or
    // stopped), 0 aborted, refused, quitting or no main frame. One hand-over at a time; a stop
    // without wait answers 1 at once.
    int PluginStartRecord(const tagPIDINFO* pRequest);
    int PluginStopRecord(const tagPIDINFO* pRequest, BOOL bWait);
    // On the UI thread: 1 when the recording runs, else 0; the stop always answers 1.
    int StartPluginRecord(tagPIDINFO* pRequest);
    int StopPluginRecord(tagPIDINFO* pRequest, int nCause = 0);
    // The main frame's handlers of "CQanvisApp::OnPluginStartRecord" / "...StopRecord".
    LRESULT OnFramePluginStartRecord();
    LRESULT OnFramePluginStopRecord(int nCause = 0);
    afx_msg LRESULT OnGrabberTerminated(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnProxyNoMoreDataAvail(WPARAM wParam, LPARAM lParam);
    afx_msg void OnStopRecord();
    afx_msg void OnUpdateStopRecord(CCmdUI* pCmdUI);
    afx_msg void OnRecordNormalaudio();
    afx_msg void OnUpdateRecordNormalaudio(CCmdUI* pCmdUI);
    afx_msg void OnRecordAc3();
    afx_msg void OnUpdateRecordAc3(CCmdUI* pCmdUI);
    BOOL IsStopRecordEnabled();
    BOOL IsRecordNormalaudioEnabled();
    BOOL IsRecordAc3Enabled();
    // All bits set without a limit, else the limit in bytes.
    ULONGLONG GetMaxRecordFileSize() const;
    // The recording-running flag; the frame's power locks follow it.
    void SetRecordingRunning(BOOL bRunning);
    UINT GetVideoDataMB();
    UINT GetAudioDataMB();
    double GetStreamStatistics();
    // The grabber of the running recording, or null (UI thread).
    class CPESGrab* GetRecordingGrabber() const;
    // Whether the system's shut-down is blocked by a recording now.
    BOOL IsShutdownBlocked() const;
    // What the end-of-session block says: string 134 and the recording's title when there is one.
    static CString EndSessionReason(const CString& strTitle);
    // The title of the stored plan's entry with this record ID; empty when there is none.
    static CString PlannedRecordingTitle(const CString& strRecordID);
    // Every waiting hand-over answers 0 ("aborted"); later ones are refused.
    void AbortRecordHandOvers();
    // What the user is told when a recording does not start or ends before it was stopped: the
    // string's text in a box of the main window (not while quitting); the step trace names it.
    enum : UINT {
        IDS_RECORDING_NOT_STARTED = 760,
        IDS_RECORDING_DISK_FULL = 761,
        IDS_RECORDING_NO_MORE_DATA = 762,
        IDS_RECORDING_ENDED = 763,
        IDS_RECORDING_NOT_WRITABLE = 765,  // the folder (%s) where the file could not be created
        IDS_RECORDING_RECEIVER_LOST = 768,
    };
    // lpszInsert fills the text's %s.
    void ShowRecordingNotice(UINT nText, LPCTSTR lpszInsert = nullptr);
    // The notice of a start that failed: the folder whose file could not be created, else the
    // receiver's stream.
    void ShowRecordingStartFailure();
    // The grabber of a failed start could not create its file: its folder is kept for the notice.
    void NoteRecordingStartFailure(const class CPESGrab& grabber);
    // The folder a recording file name is written into, as a whole path: a name without a folder
    // (or a relative one) lands in the current folder.
    static CString RecordingFolderOf(LPCTSTR lpszFileName);
    // After a start: a recording whose grabber has already ended is handled as that end.
    void CheckRecordingGrabberAlive();
    struct CRecordingState;
    struct CRecordingStateDeleter {
        void operator()(CRecordingState* p) const;
    };
    static CRecordingState* NewRecordingState();

    // --- exit state ---
    BOOL m_bQuitting;
    BOOL m_bMainWndDestroyed;
    // The exit waits for a close lock held down the UI thread's stack.
    BOOL m_bExitDeferred = FALSE;
    // SIGINT / SIGTERM came; its steps run once.
    BOOL m_bTerminating = FALSE;

    // --- components ---
    CString m_strDisplayName;
    WORD m_wSocketVersion;
    WORD m_wSocketHighVersion;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void SetDamagedDefaults();
    void Step(LPCTSTR lpszText);
    BOOL StartUp();
    void RunExitSteps();
    void CloseMainWindow();
    void FillBaseParam(tagBASEPARAM& b);
    BOOL HasArg(LPCTSTR lpszWord) const;

    std::unique_ptr<CRecordingState, CRecordingStateDeleter> m_pRecState;
    BOOL m_bLiveStatistics = FALSE;
    // One direct recording for both commands (AC3: the second command's rules).
    void DirectRecord(BOOL bAC3);
    LRESULT AnswerRecordHandOver(int nAction, int nResult);
    void EnableRecordingStatistics(BOOL bEnable);
    int RecordHandOver(int nAction, const tagPIDINFO* pRequest, BOOL bWait);
    std::unique_ptr<CInstanceChecker> m_pInstanceChecker;
    IQanvisMainFrame* m_pMainFrame = nullptr;
    IQanvisSplash* m_pSplash = nullptr;
    CString m_strMessageCaption;
    CString m_strVersionText;
    CString m_strLanguageSuffix;
    CString m_strPluginFolder;
    std::unique_ptr<CQanvisAppStartupWatchDog> m_pStartupGuard;
    BOOL m_bLibrariesStarted = FALSE;
    DWORD m_dwRemoteCallId = 0;
    struct UiHandOver;
    std::mutex m_HandOverLock;
    std::map<WPARAM, std::shared_ptr<UiHandOver>> m_HandOvers;
    WPARAM m_nNextHandOver = 0;
    BOOL m_bHandOversClosed = FALSE;
    BOOL m_bHoldsRemoteRef = FALSE;
    std::function<void(int, SAFEARRAY**)> m_RemoteObserver;
    std::recursive_mutex m_BaseParamLock;
    tagBASEPARAM m_BaseParam;
    mutable std::mutex m_StepLock;
    std::vector<CString> m_Steps;
};

// The application object, when it is a CQanvisApp.
AFX_EXT_CLASS CQanvisApp* QanvisApp();
