// Taparo's panel, the record manager's form (4014): from left to right the receiver's TV/radio
// mode, its bouquets and the channels of the chosen bouquet; on the right the EPG events of the
// chosen channel, the record list and the detail of the chosen event. The record plan (record
// list, periodic list, defaults record and their locks) lives here too.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "BouquetArray.h"
#include "CBGControls.h"
#include "CBGListBox.h"
#include "Channel.h"
#include "ComboBouquest.h"
#include "ComboBoxDboxDisplay.h"
#include "ListBoxChannels.h"
#include "ListBoxEPG.h"
#include "ListBoxRecInfo.h"
#include "LocalAutoMutex.h"
#include "NuvFormViewPanel.h"
#include "NuvGradientHeaderStatic.h"
#include "RecordInfoArray.h"
#include "RecordManagerLoop.h"
#include "RecordPlanModel.h"
#include "RecordSchedule.h"
#include "ReferenceCount.h"
#include "SignalMutex.h"
#include "WndResizer.h"

class CPluginCtrl;
class CNHttpReader;
class CPIDArray;
class CNuvFormViewAufnahme;

// Control ids of form 4014.
enum : UINT {
    IDC_STATIC_BOXMODE = 4055,
    IDC_COMBO_BOXMODE = 4054,
    IDC_STATIC_BOUQUETS = 4050,
    IDC_COMBO_BOUQUETS = 4047,
    IDC_STATIC_CHANNELS = 4051,
    IDC_LIST_CHANNELS = 4048,
    IDC_STATIC_EPG = 4052,
    IDC_LIST_EPG = 4049,
    IDC_STATIC_RECORDLIST = 4062,
    IDC_LIST_RECORDLIST = 4063,
    IDC_STATIC_EPGDETAIL = 4053,
    IDC_EDIT_EPGDETAIL = 4056,
    IDC_MAIN_LEFT = 4129,
    IDC_MAIN_RIGHT = 4134,
    IDC_RIGHT_INNER_1 = 4135,
    IDC_RIGHT_INNER_2 = 4136,
    IDC_RIGHT_OUTER_1 = 4137,
    IDC_RIGHT_OUTER_2 = 4138,
};

// Commands of the panel.
enum : UINT {
    ID_TAPARO_OPEN_PANEL = 4019,
    ID_TAPARO_ZAP = 4024,
    ID_TAPARO_ADD_EPG = 4043,
    ID_TAPARO_ADD_MANUAL = 4044,
    ID_TAPARO_REMOVE = 4045,
    ID_TAPARO_PROPERTIES = 4046,
    ID_TAPARO_MINITV = 4097,
    ID_TAPARO_SUBCHANNELS = 4127,
    ID_TAPARO_HIBERNATE = 4128,
    ID_TAPARO_EPG_REFRESH = 4141,
};

// The plug-in's registered messages (registered by name when the module loads).
extern const UINT WM_AUFNAHME_SAVE_AND_RESET_CONTENT;  // "CNuvFormViewAufnahme::SaveAndResetContent"
extern const UINT WM_AUFNAHME_CHANGE_DISPLAY_MODE;     // "CNuvFormViewAufnahme::ChangeDiaplayMode"
extern const UINT WM_AUFNAHME_REFRESH_ACTUAL_TIME;     // "CNuvFormViewAufnahme::RefeshActualTime"
extern const UINT WM_AUFNAHME_UPDATE_RECORDLIST;       // "CNuvFormViewAufnahme::UpdateRecordList"
extern const UINT WM_AUFNAHME_SHUT_DOWN;               // "CNuvFormViewAufnahme::SHUT_DOWN"
extern const UINT WM_AUFNAHME_SHUT_DOWN_RECEIVER;      // "CNuvFormViewAufnahme::SHUT_DOWN_RECEIVER"
extern const UINT WM_AUFNAHME_DO_CHANGE_DISPLAY_MODE;  // "CNuvFormViewAufnahme::DoChangeDiplayMode"
extern const UINT WM_AUFNAHME_DO_STOP_RECORD;          // "CNuvFormViewAufnahme::DoStopRecord"
extern const UINT WM_AUFNAHME_UPDATE_EPGLIST;          // "CNuvFormViewAufnahme::UPDATE_EPGLIST": the EPG timer's id
// Window work of the record-manager thread, done on the UI thread: wParam one of ThreadUIWork.
extern const UINT WM_AUFNAHME_THREAD_UI;  // "CNuvFormViewAufnahme::ThreadUI"
enum ThreadUIWork : WPARAM {
    THREAD_UI_WAIT_CURSOR = 1,        // lParam 1 raises the panel's wait count, 0 lowers it
    THREAD_UI_MODE_COMBO = 2,         // the TV/radio combo follows the combo lock count
    THREAD_UI_CONTROLS = 3,           // lParam 1 enables the five lists and combos, 0 disables them
    THREAD_UI_REDRAW_RECORDLIST = 4,  // the record list is drawn again (an entry's state changed)
    THREAD_UI_ANNOUNCE_RUNNING = 5,   // the other plug-ins are told which entries are being recorded
    THREAD_UI_WAKE_UP_NOTICES = 6,    // the waiting wake-up notices are shown in boxes
};

// The panel's scoped guards; a null panel makes each do nothing.
class CEPGUpdateLocker : public CObject {
public:
    explicit CEPGUpdateLocker(CNuvFormViewAufnahme* pPanel);
    ~CEPGUpdateLocker() override;
    CEPGUpdateLocker(const CEPGUpdateLocker&) = delete;
    CEPGUpdateLocker& operator=(const CEPGUpdateLocker&) = delete;

private:
    CNuvFormViewAufnahme* m_pPanel;
};

class RecordListCleaner : public CObject {
public:
    explicit RecordListCleaner(CNuvFormViewAufnahme* pPanel);
    ~RecordListCleaner() override;
    RecordListCleaner(const RecordListCleaner&) = delete;
    RecordListCleaner& operator=(const RecordListCleaner&) = delete;

private:
    CNuvFormViewAufnahme* m_pPanel;
};

class CFormViewAufnahmeUILocker : public CObject {
public:
    explicit CFormViewAufnahmeUILocker(CNuvFormViewAufnahme* pPanel);
    ~CFormViewAufnahmeUILocker() override;
    CFormViewAufnahmeUILocker(const CFormViewAufnahmeUILocker&) = delete;
    CFormViewAufnahmeUILocker& operator=(const CFormViewAufnahmeUILocker&) = delete;

private:
    CNuvFormViewAufnahme* m_pPanel;
};

// The read-only, multi-line EPG detail text.
class CEPGDetailEdit : public CBGEdit {
public:
    void SetText(const CString& text);
    CString GetText() const { return GetWindowText(); }

protected:
    QWidget* CreateControl(QWidget* parent) override;
};

class CNuvFormViewAufnahme : public CNuvFormViewPanel, public IBGDragAllowed {
    DECLARE_DYNAMIC(CNuvFormViewAufnahme)

public:
    explicit CNuvFormViewAufnahme(CPluginCtrl* pControl);
    ~CNuvFormViewAufnahme() override;

    // --- form panel ---
    void BeforePanelDestroy() override;
    // The host releases the plug-in: the thread stops, the lists and the plan are emptied.
    void BeforeRelease() override;
    void OnInitialUpdate() override;
    BOOL SetLayout() override;
    BOOL LoadLayout() override;
    BOOL SaveLayout() override;
    BOOL OnQueryPanel() override { return 1; }
    CWnd* AllocateToolTipCtrl() override;
    BOOL LaodMessageString(UINT id, CString& text) override;
    BOOL IsDragAllowed() override;

    // --- lists and EPG ---
    // Fills m_Bouquets with the bouquets of the mode (from its cache when it has them); 1 when it
    // holds them afterwards.
    BOOL ReceiveBouquets(int nMode);
    BOOL IsEPGListCurrent();
    void OnUpdateEPGList();
    // The detail of the chosen event (read with the client when it has none yet).
    BOOL DoOnLbnSelchangeListboxepg(CNHttpReader* pReader);
    CString BuildEPGDetailText(CEPG* pEPG);
    void ResetPanelContent();
    // Used by the record-manager thread: locks or unlocks the mode combo (receiver types 1 and 3).
    void LockModeCombo(BOOL bLock);
    // The TV/radio combo enabled exactly while no lock is counted (UI thread).
    void ApplyModeComboLock();

    // --- handlers, public for the level handlers and the tests ---
    afx_msg void OnCbnSelchangeComboBouquets();
    afx_msg void OnLbItemSelectedListbouquestschannels(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnLbItemSelectedListboxepg(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnEPGRefresh();
    afx_msg void OnUpdateEPGRefresh(CCmdUI* pCmdUI);
    afx_msg LRESULT OnContentChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDraging(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnGradientStaticNotify(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg LRESULT OnThreadUI(WPARAM wParam, LPARAM lParam);
    // The channel list, the bouquet combo, the TV/radio combo, the EPG list and the record list.
    void EnablePanelControls(BOOL bEnable);

    // Level 16: the lists are emptied (the record-manager thread's stop joins it with that thread).
    BOOL OnLevelResetBaseParam(tagBASEPARAM* pBaseParam) override;

    // Sets the host's preparing and pending states from the first entry of the plan.
    virtual void CheckPreparingOrPending();
    // The same after the plan changed: a preparing state is decided again from the plan's first
    // entry (the entry it was set for may be gone).
    void CheckPreparingAfterPlanChange();
    void CheckPreparing(bool bPlanChanged);

    // --- the record plan: editing and overlaps (RecordPlan.cpp) ---
    afx_msg void OnAddEPGToRecordList();
    afx_msg void OnAddUserRecord();
    afx_msg void OnRemoveRecord();
    afx_msg void OnRecordProperties();
    afx_msg void OnRememberEPGForMiniTV();
    afx_msg LRESULT OnDropEPG(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnApplyRecordInfoIntersect(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRecordPropertiesChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRecordInfoManualApply(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnUpdateRecordList(WPARAM wParam, LPARAM lParam);
    // Both plan locks are taken here, in their order, also for a list that is a copy.
    int MergePeriodicalRecords(CRecordInfoArray* pList, CRecordInfoArray* pPeriodic, const CRecordInfo* pEdited,
                               int nInterval, int bReset, DATE dtStart);
    DATE GetMergeStartTime();
    CRecordInfo* AddOrUpdateRecord(CRecordInfo* pEntry, int wasPeriodic);

    // --- the record plan: storage (RecordStore.cpp) ---
    BOOL LoadRecordingInfo(int bRemoveElapsed);
    BOOL LoadRecordingInfoPeriodicals();
    BOOL LoadLastRecordingInfo();
    BOOL SaveRecordingInfo();
    BOOL SaveRecordingInfoPeriodicals();
    BOOL SaveLastRecordingInfo();
    void ReloadRecordInfoAndStartRecordManager(int bRestart, int bBouquets, int bRemoveElapsed, int bByStart,
                                               int bForce);
    BOOL SaveContent(BOOL bFlag) override;
    BOOL LoadContent() override;
    void ResetContentChanged() override;
    // Every edit is noted, so that a reload keeps it until it is stored.
    void SetContentChanged(BOOL bChanged = TRUE) override;
    afx_msg LRESULT OnSaveAndResetContent(WPARAM wParam, LPARAM lParam);
    BOOL OnLevelReloadContent(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSetHigh(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelReceiverTypeChanged(tagBASEPARAM* pBaseParam) override;

    // --- the controls ---
    CComboBoxDboxDisplay& GetModeCombo() { return m_ComboDisplayMode; }
    CComboBouquest& GetBouquetCombo() { return m_ComboBouquets; }
    CListBoxChannels& GetChannelList() { return m_ListChannels; }
    CListBoxEPG& GetEPGList() { return m_ListEPG; }
    CListBoxRecInfo& GetRecordListBox() { return m_RecordListBox; }
    CEPGDetailEdit& GetDetailEdit() { return m_EditEPGDetail; }
    CWndResizer& GetResizer() { return m_Resizer; }

    // --- panel state (the level and channel handlers, the plan and the tests use it) ---
    int m_nDisplayMode;
    int m_nReceiverType;
    CBouquetArray m_Bouquets;
    CBouquetArray m_BouquetsTV;
    CBouquetArray m_BouquetsRadio;
    CChannel m_CurrentChannel;
    CReferenceCount m_EPGUpdateLock;
    BOOL m_bEPGPopulating;
    BOOL m_bEPGDragging;
    BOOL m_bModeSwitching;
    BOOL m_bRecordSelecting;
    CReferenceCount m_DisplayModeRecursion;
    CReferenceCount m_UILock;
    std::atomic<int> m_nModeComboLock;
    CString m_strFurtherAiringDates;

    // --- the record plan; its rules come with the plan's editing and storage ---
    CRecordInfoArray m_RecordingInfo;                        // dated entries and the dated copies of the periodic ones
    CRecordInfoArray m_RecordingInfoPeriodicals;             // daily, weekly and monthly templates
    CRecordInfo m_LastRecordingInfo;                         // the defaults record
    CRecordInfo m_CurrentRecordInfo;                         // the record last added, edited or chosen
    CSignalMutex m_MutexLockInProc;                          // the panel's in-process lock, outermost
    ICoreSyncObject* const m_MutexRecordingInfo;             // the record list's own lock
    ICoreSyncObject* const m_MutexRecordingInfoPeriodicals;  // the periodic list's own lock
    CReferenceCount m_RecordListUseCount;
    RecordPlan::UnsavedChanges m_Unsaved;  // the edits not yet stored

    // --- channel switching, display mode, levels (TaparoZap.cpp, TaparoLevels.cpp) ---
    BOOL OnChannelSwitched() override;
    BOOL OnRemarkChannel() override;
    void OnViewBecomesActive() override;
    // Fills the lists for the mode and switches the receiver to it; 1 on full success.
    BOOL OnDisplayModeChanged(int nMode, BOOL bFlag) override;
    // The record-manager thread's mode change for recording R; bApply 1 also switches the receiver.
    BOOL DoChangeReceiverMode(BOOL bApply, CRecordInfo* pRecord);
    afx_msg void OnSwitchChannel();
    afx_msg void OnUpdateSwitchChannel(CCmdUI* pCmdUI);
    afx_msg void OnSubChannels();
    afx_msg void OnUpdateSubChannels(CCmdUI* pCmdUI);
    afx_msg LRESULT OnChooseSubChannel(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCbnSelchangeComboDboxmode();
    afx_msg LRESULT OnDoChangeDisplayMode(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnChangeDisplayMode(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRefreshActualTime(WPARAM wParam, LPARAM lParam);
    BOOL OnLevelSetNormal(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelInitialize(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelReceiverModeChanged(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelReceiverStandby(tagBASEPARAM* pBaseParam) override;
    // The EPG timer ("CNuvFormViewAufnahme::UPDATE_EPGLIST", GetEPGRefreshTime seconds).
    void StartEPGTimer();
    void StopEPGTimer();
    BOOL IsEPGTimerRunning() const { return m_bEPGTimerRunning; }
    // --- the record-manager thread (TaparoScheduler.cpp) ---
    // (Re)starts the thread; the start's result.
    BOOL StartRecordManager();
    // Stops the thread if it runs and waits for it.
    virtual void DoStopRecordManager();
    // One step at the receiver time; 0 only when the stop signal was seen.
    BOOL RecordManager(double dtReceiverTime);
    // FALSE when a step could do nothing until the plan changes: the plan is empty and the next
    // recording's mark is cleared.
    BOOL IsAnythingDue();
    // All PIDs of the receiver's current channel.
    void UpdatePIDs(CPIDArray& pids);
    BOOL IsRecordManagerRunning() const;
    uint64_t GetRecordManagerStepCount() const;
    // Shorter polls for tests that script the receiver time (before the start).
    void SetRecordManagerPollForTesting(DWORD ms);
    // While the scheduler is stopped for the receiver's loss nothing steps the plan: the entries
    // whose start or end passes meanwhile are told in its stead (OfflineNoticeDue), by a timer of
    // the panel armed for the next such mark. Tells what is due now and arms the timer; kills it
    // while the scheduler runs or the receiver answers (UI thread).
    void ArmOfflineNotices();
    static constexpr UINT_PTR kOfflineNoticeTimer = 1;

    // --- record selection, context menus, command states (TaparoCommands.cpp) ---
    afx_msg void OnLbItemSelectedListRecinfo(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    afx_msg void OnListContextMenu(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnUpdateOpenPanel(CCmdUI* pCmdUI);
    afx_msg void OnUpdateAddEPG(CCmdUI* pCmdUI);
    afx_msg void OnUpdateMiniTV(CCmdUI* pCmdUI);
    afx_msg void OnUpdateAddManual(CCmdUI* pCmdUI);
    afx_msg void OnUpdateRemove(CCmdUI* pCmdUI);
    afx_msg void OnUpdateProperties(CCmdUI* pCmdUI);
    afx_msg void OnUpdateHibernate(CCmdUI* pCmdUI);

    // --- suspend, wake-up and the after-recording handling (RecordPower.cpp, TaparoShutdown.cpp) ---
    // The host's stop notice: the after-recording handling runs at once.
    void OnStopRecord() override;
    // wParam: why the host's recording ended (enumRECORDINGSTOPCAUSE).
    afx_msg LRESULT OnDoStopRecord(WPARAM wParam, LPARAM lParam);
    // wParam: shut the receiver down, lParam: put it into standby; shut-down wins.
    afx_msg LRESULT OnShutDownReceiver(WPARAM wParam, LPARAM lParam);
    // wParam: a wake-up timer may be armed for m_RecordInfoShutDown.
    afx_msg LRESULT OnShutDownRecording(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDlgShutDownCanceled(WPARAM wParam, LPARAM lParam);
    afx_msg void OnHibernateNow();
    // Drops the wake-up timer, then arms it for the entry (none: only dropped); TRUE when armed.
    BOOL CalculateTimerEvent(CRecordInfo* pEntry);
    BOOL OnLevelSystemSuspend(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemWakeup(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelReceiverWakeUp(tagBASEPARAM* pBaseParam) override;
    // The notice's extra hold on the TV/radio combo (Neutrino SD, Enigma 1), which the stop
    // handling gives back; each is done once however often it is asked.
    void HoldModeComboForRecording();
    void ReleaseModeComboForRecording();
    BOOL IsWakeupTimerArmed() const { return m_hWakeupTimer != nullptr; }

    BOOL m_bEPGTimerRunning = FALSE;
    CChannel m_SubChannel;  // the chosen sub-channel, whose events the EPG list shows
    // Set by the record-manager thread: it may hibernate until its next recording.
    std::atomic<bool> m_bNextRecordCanHibernate{false};
    // Set by the record-manager thread while its mode-change request waits for the panel.
    std::atomic<bool> m_bDisplayModeChangePending{false};
    // The first planned recording and its far/near state as last reported to the host (thread).
    CString m_strNextRecordID;
    BOOL m_bNextRecordFar = FALSE;
    // The step asked the UI thread to store unsaved edits and waits for that.
    std::atomic<bool> m_bSaveAsked{false};
    // The wake-up timer "Global\RecordManager" while one is armed, and the next recording a PC
    // shut-down arms it for (reset by every stop handling).
    HANDLE m_hWakeupTimer = nullptr;
    CRecordInfo m_RecordInfoShutDown;
    // The notices of the record-manager thread (strings 4011, 4012, 4013, 4039).
    CString m_strMsgRecordingPending;
    CString m_strMsgRecordingStarted;
    CString m_strMsgRecordingFinished;
    CString m_strMsgRecordingFailed;
    // A recording started after its corrected start (string 4016: minutes and seconds missing).
    CString m_strMsgRecordingLate;
    // Releases one combo lock taken at a notice on Neutrino SD and Enigma 1 (the recording's stop
    // handling does); FALSE when none is held.
    BOOL ReleaseNoticeComboLock();
    std::atomic<int> m_nNoticeComboLocks{0};

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);

    // The client for one receiver operation, with the receiver type's default time-outs; NULL when
    // they are not known.
    std::unique_ptr<CNHttpReader> NewReceiverClient();
    BOOL GetDefaultTimeouts(DWORD& dwConnect, DWORD& dwReceive) const;
    // Copies m_Bouquets into the cache of the current mode (TV 0, radio 1).
    void StoreBouquetCache();
    // The bouquet, channel or event chosen in the lists, found again by ID in m_Bouquets. Fortis
    // favourite groups share one ID (the satellite's): the group chosen in the combo goes first.
    CBouquet* FindBouquet(const CString& strBouquetID);
    // The bouquet with this ID and favourite ID: the one group itself.
    CBouquet* FindBouquet(const CString& strBouquetID, const CString& strFavID);
    CChannel* FindChannel(const CString& strBouquetID, const CString& strChannelID);
    BOOL IsStopping() const;
    // The receiver answered and no recording runs.
    BOOL IsNotRecording();
    BOOL IsPlanPending() { return m_RecordingInfo.IsRecordPending() != nullptr; }
    // Reads the channels of the bouquet (found by ID) for the mode into a copy and applies them by
    // ID; 1 when the bouquet holds them afterwards.
    BOOL ReadBouquetChannels(const CString& strBouquetID, int nMode, CNHttpReader* pReader);
    // Reads the channel's guide likewise; 1 when read and applied.
    BOOL ReadChannelEPG(const CString& strBouquetID, const CString& strChannelID, CNHttpReader* pReader,
                        double dtReceiverTime);
    // Sets the AC3, stereo and HD indicators from the PIDs and the channel name.
    void ShowPIDIndicators(const CPIDArray& pids, const CString& strName, BOOL bRadio, BOOL bHDFromPIDs);
    // The chosen event of the chosen channel may still be planned (4043, 4097): ICAM support,
    // the view, the plan, the pending span, the receiver and the host allow it.
    BOOL CanPlanChosenEvent();
    // The record list's selected entry, copied under its lock; FALSE without a valid one.
    BOOL CopySelectedRecord(CRecordInfo& out);
    // The user may take the entry out of the plan at the receiver's time now.
    BOOL IsRemovableNow(const CRecordInfo& entry);
    // The panel's and the lists' context menu at the screen point.
    void ShowContextMenu(CPoint point, BOOL bPanel);
    // The live window exists but does not run yet.
    BOOL IsMiniTVStarting() const;
    void SetDetailText(const CString& text) { m_EditEPGDetail.SetText(text); }

    // The record plan's helpers (RecordPlan.cpp).
    using TrialOrder = RecordPlan::TrialOrder;
    // The overlap test of a candidate on a deep copy of the plan; the caller holds both plan locks.
    // On an overlap they are given back, the overlap dialog opens and the result is TRUE.
    BOOL TrialOverlaps(const CRecordInfo& candidate, TrialOrder order, CLocalAutoMutex& recordLock,
                       CLocalAutoMutex& periodicLock);
    void OpenOverlapDialog(const CRecordInfo& first, const CRecordInfo& second, const CRecordInfo& candidate,
                           int nMergeKind, int nFlag);
    // A new entry of a source (4043, 4097, a drop, a manual answer), completed from the defaults
    // record; NULL without a channel or event.
    std::unique_ptr<CRecordInfo> NewEntry(UINT nSource, CEPG* pEvent);
    // What a user-defined entry is for: the channel the command was given on (the one drawn
    // selected in the channel list, which a right-click selects without choosing it, else the one
    // last chosen), its bouquet and the TV/radio mode. Taken with the command and kept for the
    // dialog's answer, since the dialog stays open while the user goes on in the lists.
    struct UserEntryTarget {
        CString strBouquetID;
        CChannel channel;
        int nDisplayMode = 0;
        BOOL bValid = FALSE;
    };
    UserEntryTarget CurrentUserEntryTarget();
    UserEntryTarget m_UserEntryTarget;
    // The dated copies rebuilt (the window held by a busy entry of `pBefore` when given), and the
    // run-time state of `pBefore` carried over.
    // With pCancelled: a reload after another plug-in stored the plan (pending entries it lost
    // were removed elsewhere and land there).
    void RebuildDatedCopies(CRecordInfoArray* pBefore, CRecordInfoArray* pCancelled = nullptr);
    // A pending entry that another view removed: the notice's holds on the host and the combo go.
    void CancelPending(CRecordInfoArray& cancelled);
    // Tells the other plug-ins (content-item broadcast) which entries are being recorded.
    void AnnounceRunning();
    void ClearRecordListBox();
    void FillRecordListBox();
    void RedrawRecordListBox();
    // The overlap test of a new entry, then its commit; FALSE when the overlap dialog took it.
    BOOL TryAddNewEntry(std::unique_ptr<CRecordInfo> entry, TrialOrder order, BOOL bMerge);
    // Stores the three values and rebuilds the list box around it; TRUE when all three were stored.
    BOOL StorePlanAndRefill();
    // Adds a new one-off entry to the plan and makes it current (the caller holds both locks).
    void CommitNewEntry(std::unique_ptr<CRecordInfo> entry, BOOL bMerge, CLocalAutoMutex& recordLock,
                        CLocalAutoMutex& periodicLock);
    void UpdateCmdUIAfter() { UpdateCmdUI(1); }

    // The scheduler's stage bodies (TaparoScheduler.cpp); each runs with the step's lock held.
    class StepLock;
    class StepGuards;
    BOOL StageNotice(StepLock& lock, CRecordInfo& entry, const RecordSchedule::Marks& marks);
    // A wake-up without an answer is tried again, the box asked first: at every step until the
    // corrected start, then at a calm pace until the slot ends (the overdue stop fails the entry);
    // a box up late is zapped and recorded late. TRUE when the box is up.
    BOOL StageWakeUp(StepLock& lock, CRecordInfo& entry, double now);
    // The entry (ID and start) whose wake-up went unanswered; under m_MutexLockInProc.
    CString m_strWakeUpUnansweredID;
    double m_dWakeUpUnansweredStart = 0;
    // The receiver time at the end of the last wake-up left without an answer, any entry's (the
    // entries share one box); 0 once the box answered or the thread started again. Under
    // m_MutexLockInProc.
    double m_dWakeUpTriedAt = 0;
    BOOL StageZap(StepLock& lock, CRecordInfo& entry);
    // nLateSeconds: how long after the corrected start it comes (0: in time).
    BOOL StageStart(StepLock& lock, CRecordInfo& entry, int nLateSeconds, bool& bGoOn);
    BOOL StageStop(StepLock& lock, CRecordInfo& entry, bool bOverdue);
    void Bookkeeping(StepLock& lock, const CRecordInfo& entry, const RecordSchedule::Marks& marks, double now);
    void FillRequest(tagPIDINFO& info, const CRecordInfo& entry);
    // The host's channel as the user had it before the scheduler zapped for an entry; it is put
    // back when that entry leaves the plan before its recording starts.
    struct ChannelBeforeZap {
        CString strEntryID;
        double dStart = 0;
        BOOL bRadio = FALSE;
        CString strBouquetID, strChannelID, strChannelName, strSatIdx;
    };
    void RememberChannelBeforeZap(const CRecordInfo& entry, BOOL bRadio);
    // The entry (same ID and start) is still in the plan.
    BOOL IsStillPlanned(const CRecordInfo& entry);
    // The channel remembered for `gone`, taken (under m_MutexLockInProc); FALSE when none was.
    BOOL TakeChannelBeforeZap(const CRecordInfo& gone, ChannelBeforeZap& before);
    // Zaps back to that channel and gives it to the host again.
    void PutChannelBack(const ChannelBeforeZap& before, const CRecordInfo& gone);
    ChannelBeforeZap m_ChannelBeforeZap;  // under m_MutexLockInProc
    // The host records one stream: another entry still being recorded gives way to `next`. It
    // ends failed, marked cut, and its request is filled for the stop; FALSE when none runs.
    // The caller holds m_MutexLockInProc, which guards the mark.
    BOOL MarkCutEntry(const CRecordInfo& next, tagPIDINFO& request);
    // TRUE when the stopped entry is the one marked cut (the mark is taken).
    BOOL TakeCutMark(const CRecordInfo& entry);
    CString m_strCutEntryID;
    double m_dCutEntryStart = 0;
    // The cut's notice as the stop handling showed it (UI thread). The next recording's own
    // notice follows at once and would take the host's message pane from it: that notice carries
    // it along (the record-manager thread takes it).
    void KeepCutNotice(const CString& text);
    CString WithCutNotice(const CString& text);
    std::mutex m_CutNoticeLock;
    CString m_strCutNotice;  // under m_CutNoticeLock
    void TellRecordingFailed(CNHttpReader* pReader, BOOL bOnScreen);
    // A planned recording whose box does not answer is told in a box that stays, whatever the
    // notice setting: once at its corrected start (not started yet, tried until its end), and when
    // its slot ended without the box (it did not start). Queued by the record-manager thread,
    // shown by the UI thread in boxes that do not wait.
    void TellWakeUpOverdue(const CRecordInfo& entry);
    // The end without the box, told while the program has lost the box; the overdue stop that
    // follows when the box is back does not tell it again.
    void TellWakeUpGivenUp(const CRecordInfo& entry);
    // The overdue stop: the entry's marks end; `bNoBox` (its box never answered) tells that it did
    // not start, unless that was told already.
    void EndWakeUpNotices(const CRecordInfo& entry, bool bNoBox);
    void ShowWakeUpNotices();
    struct WakeUpNotice {
        UINT nStringID;
        CString strTitle;
    };
    std::mutex m_WakeUpNoticeLock;
    std::vector<WakeUpNotice> m_WakeUpNotices;  // under m_WakeUpNoticeLock
    // The entries (ID, start) told waiting past their start, until the box answers or the entry
    // is given up; under m_WakeUpNoticeLock.
    std::vector<std::pair<CString, double>> m_WakeUpOverdueTold;
    // The entries told at their end while the box was lost, until their overdue stop; under
    // m_WakeUpNoticeLock.
    std::vector<std::pair<CString, double>> m_WakeUpGivenUpTold;
    // The after-recording handling's parts (TaparoShutdown.cpp); the caller holds the plan.
    BOOL TakeStoppedEntry(CRecordInfo& entry);
    enum class StopHow { Asked, EndedByItself, Cut };
    void TellStopOutcome(const CRecordInfo& entry, StopHow how);
    BOOL RemoveStoppedEntry(const CRecordInfo& entry);
    void MovePeriodicTemplateOn(const CRecordInfo& entry);
    BOOL KeepPCOnForNextRecording(BOOL& bArmed);
    // The system's (128) or the receiver's (16384) wake-up (RecordPower.cpp).
    BOOL OnWakeUp(tagBASEPARAM* pBaseParam, BOOL bSystem);
    // The bouquet combo, the channel, EPG and record lists and the TV/radio combo.
    void EnableListsAndCombos(BOOL bEnable);
    // After a start: the five controls enabled or not, the guide refreshed, the commands updated.
    void UIAfterStart(BOOL bEnable);
    class RecordManagerSource;
    std::unique_ptr<IRecordManagerSource> m_pRecordManagerSource;
    std::unique_ptr<CRecordManagerLoop> m_pRecordManager;
    // The receiver time of the last step (0: none yet); under m_MutexLockInProc.
    double m_dtLastStep = 0.0;

    CPluginCtrl* m_pControl;
    CWndResizer m_Resizer;

    CNuvGradientHeaderStatic m_StaticBoxMode;
    CComboBoxDboxDisplay m_ComboDisplayMode;
    CNuvGradientHeaderStatic m_StaticBouquets;
    CComboBouquest m_ComboBouquets;
    CNuvGradientHeaderStatic m_StaticChannels;
    CListBoxChannels m_ListChannels;
    CNuvGradientHeaderStatic m_StaticEPG;
    CListBoxEPG m_ListEPG;
    CNuvGradientHeaderStatic m_StaticRecordList;
    CListBoxRecInfo m_RecordListBox;
    CNuvGradientHeaderStatic m_StaticEPGDetail;
    CEPGDetailEdit m_EditEPGDetail;
    CWnd m_Placeholders[6];
    // The tip control the framework asks for once; the panel owns it (the framework only keeps
    // the pointer). Declared after the controls, so it goes before them.
    std::unique_ptr<CWnd> m_pInfoTip;

    friend class CEPGUpdateLocker;
    friend class RecordListCleaner;
    friend class CFormViewAufnahmeUILocker;
};
