// Schedix's panel: the programme guide of all bouquets as a Gantt chart (CEPGGanttView), read by
// a worker thread of its own ("ReadEPGThreadRoutine") that hands copies of what it read to the UI
// thread with two registered messages. The panel routes zap, zoom and guide refresh and reacts to
// clicks in chart and grid.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "BouquetArray.h"
#include "EPGGanttView.h"
#include "NHttpReader.h"
#include "NuvViewPanel.h"
#include "RecordInfoArray.h"
#include "RecordPlanModel.h"
#include "ReferenceCount.h"
#include "Signal.h"
#include "SignalMutex.h"
#include "ThreadStartStopper.h"

class CPluginCtrl;

extern const UINT WM_BOUQUET_UPDATE;
extern const UINT WM_CHANNEL_UPDATE;

// Command and resource ids of the panel.
inline constexpr UINT IDC_EPG_VIEW = 123;
inline constexpr UINT ID_ZAP = 4024;
inline constexpr UINT ID_REFRESH_EPG = 4141;
inline constexpr UINT ID_ZOOM_DECREMENT = 4913;
inline constexpr UINT ID_ZOOM_INCREMENT = 4914;
inline constexpr UINT IDR_EPG_CONTEXT = 4208;
inline constexpr UINT ID_ADD_EPG_TO_RECORDLIST = 4043;
inline constexpr UINT ID_ADD_USER_RECORD = 4044;
inline constexpr UINT ID_REMOVE_RECORD = 4045;
inline constexpr UINT ID_RECORD_PROPERTIES = 4046;
inline constexpr UINT ID_REMEMBER_EPG_FOR_MINITV = 4097;

class CEPGPanel : public CNuvViewPanel {
    DECLARE_DYNAMIC(CEPGPanel)

public:
    explicit CEPGPanel(CPluginCtrl* pControl);
    ~CEPGPanel() override;

    // ---- the reader thread ----
    int StartReadEPGThread();
    int StopReadEPGThread();
    static UINT ReadEPGThreadRoutine(LPVOID pParam);
    BOOL IsReaderRunning() const { return m_ReadEPGThread.IsThreadRunning(); }
    // The reader has read what it may and sleeps at its gate until something can change that; an
    // opening not yet taken wakes it at once, so it is not idle then.
    BOOL IsReaderIdle() const { return m_bReaderIdle.load() && !m_ReaderGate.IsSet() ? TRUE : FALSE; }
    // The handlers of the two hand-over messages: 0, or -1 for a missing or wrong object.
    afx_msg LRESULT OnBouquetUpdate(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnChannelUpdate(WPARAM wParam, LPARAM lParam);
    // Copy the object and post it; FALSE without a window or object.
    BOOL PostBouquetUpdate(const CBouquetArray* pBouquets);
    BOOL PostChannelUpdate(const CChannel* pChannel);
    // Moves the chart's time range to the receiver time.
    void UpdateChartTimeRange();
    UINT GetRefreshTimer() const { return m_nRefreshTimer; }

    // ---- panel ----
    CEPGGanttView* GetGanttView() const { return m_pGanttView; }
    virtual CEPGGanttControl* GetPanelGanttControl() { return m_pGanttView ? &m_pGanttView->GetControl() : nullptr; }
    const CBouquetArray& GetShownBouquets() const { return m_ShownBouquets; }
    BOOL IsAllBouquetsRead() const { return m_bAllBouquetsRead.load() == 1; }
    CChannel* GetSelectedChannel() const { return m_pSelectedChannel; }
    int IsEPGRefreshNeeded();

    void OnInitialUpdate() override;
    void BeforePanelDestroy() override;
    void OnViewBecomesActive() override;
    void OnViewBecomesInactive() override;
    BOOL PanelSwitch(BOOL bActivate) override;
    BOOL OnSystemTimeChanged() override;
    BOOL OnDisplayModeChanged(int nMode, BOOL bFlag) override;
    BOOL OnRemarkChannel() override;
    BOOL OnShowContextMenu(int x, int y) override;

    // INuvPluginView
    void BeforeRelease() override;
    // Every broadcast and every recording start or stop may open the reader's gate.
    void BaseParamAdditionalOperations(tagBASEPARAM* pBaseParam, WORD wLevel) override;
    void OnStartRecord() override;
    void OnStopRecord() override;
    // Wakes a reader that waits at its gate, so it looks at its conditions again.
    void OpenReaderGate() { m_ReaderGate.Set(); }
    BOOL OnLevelReceiverTypeChanged(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelResetBaseParam(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSetNormal(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelInitialize(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemSuspend(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelRecordingIsPending(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelReceiverModeChanged(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelReceiverStandby(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelReceiverWakeUp(tagBASEPARAM* pBaseParam) override;

    // ---- the record plan (the panel's own copy of the shared store) ----
    BOOL SaveContent(BOOL bFlag) override;
    BOOL LoadContent() override;
    // Forgets the edits: the copy is read from the store again.
    void ResetContentChanged() override;
    // Clears the content-changed flag only.
    void ClearContentChanged();
    // Every edit is noted, so that a reload keeps it until it is stored.
    void SetContentChanged(BOOL bChanged = TRUE) override;
    int OnContentItemChanged(LPCTSTR lpszItemID, int nMode) override;
    BOOL OnLevelReloadContent(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemWakeup(tagBASEPARAM* pBaseParam) override;
    int LoadRecordingInfo(int bRemoveElapsed);
    int LoadRecordingInfoPeriodicals();
    int LoadLastRecordingInfo();
    int SaveRecordingInfo();
    int SaveRecordingInfoPeriodicals();
    // A pending entry's corrected start less one minute, else the receiver time; 0 without one.
    double GetMergeStartTime();
    // Dated copies of the periodic list into the list for `interval` days from `start` (from a
    // pending entry's corrected start when the list has one); no lock, no sort. 0 for start 0.
    static int MergeViewPeriodicals(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited,
                                    int interval, double start);
    CRecordInfo* AddOrUpdateRecord(CRecordInfo* pEntry, int wasPeriodic);
    // Tells the host whether the next recording is being prepared or pending; after a change of
    // the plan a preparing state is decided again.
    void CheckPreparingOrPending(bool bPlanChanged = false);
    // The chart gets a copy of the record list and redraws its marks.
    void GiveChartTheList(BOOL bRefresh = TRUE);

    afx_msg void OnAddEPGToRecordList();
    afx_msg void OnAddUserRecord();
    afx_msg void OnRemoveRecord();
    afx_msg void OnRecordProperties();
    afx_msg void OnRememberEPGForMiniTV();
    afx_msg LRESULT OnApplyRecordInfoIntersect(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRecordPropertiesChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRecordInfoManualApply(WPARAM wParam, LPARAM lParam);
    afx_msg void OnUpdateAddEPGToRecordList(CCmdUI* pCmdUI);
    afx_msg void OnUpdateAddUserRecord(CCmdUI* pCmdUI);
    afx_msg void OnUpdateRemoveRecord(CCmdUI* pCmdUI);
    afx_msg void OnUpdateRecordProperties(CCmdUI* pCmdUI);
    afx_msg void OnUpdateRememberEPGForMiniTV(CCmdUI* pCmdUI);

    CReferenceCount m_ContentGuard;
    CRecordInfo m_LastRecordingInfo;
    CRecordInfoArray m_RecordingInfoPeriodicals;
    CRecordInfoArray m_RecordingInfo;
    RecordPlan::UnsavedChanges m_Unsaved;  // the edits not yet stored

    // The reader thread's body and its checks (public for the tests' eyes only through the
    // results; nothing else calls them).
    UINT ReadEPGProc();

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnUpdatePanelCommand(CCmdUI* pCmdUI);
    afx_msg LRESULT OnChannelSelected(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnBouquetExpanded(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEPGItemClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEPGItemDblClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnGridSelChanged(WPARAM wParam, LPARAM lParam);
    afx_msg void OnZoomDecrement();
    afx_msg void OnZoomIncrement();
    afx_msg void OnUpdateZoomIncrement(CCmdUI* pCmdUI);
    afx_msg void OnSwitchChannel();
    afx_msg void OnUpdateSwitchChannel(CCmdUI* pCmdUI);
    afx_msg void OnRefreshEPG();
    afx_msg void OnUpdateRefreshEPG(CCmdUI* pCmdUI);

private:
    // The selected bar of the chart, or NULL.
    CEPGGanttItem* SelectedBar() const;
    // A right-click chooses what it is on, as a click does: the channel row under the screen point
    // in the grid or the chart, and the bar there; the menu's commands then act on it.
    void SelectForMenu(CPoint ptScreen);
    // The channel a user-defined entry is for and the TV/radio mode, taken with the command (the
    // dialog stays open while the user goes on in the chart); invalid when none was.
    struct UserEntryTarget {
        CString strBouquetID;
        CChannel channel;
        int nMode = 0;
        BOOL bValid = FALSE;
    };
    UserEntryTarget CurrentUserEntryTarget() const;
    UserEntryTarget m_UserEntryTarget;
    // A new entry for the selected bar (4043 or, for Mini TV, 4097); NULL without a bar.
    std::unique_ptr<CRecordInfo> NewEntryFromBar(BOOL bForMiniTV);
    // The overlap test of the candidate on a trial copy (list locks held by the caller): TRUE
    // when it overlaps; the dialog is then open and the plan unchanged.
    BOOL OverlapsAndAsks(const CRecordInfo& candidate, int nMergeKind, int nFlag, const CRecordInfo* pEdited,
                         CRecordInfoArray* pTrial);
    // Adds the candidate to the record list and merges again (list locks held by the caller).
    void Commit(const CRecordInfo& candidate);
    CString PlanText(UINT id);

    // The checks between the thread's steps: FALSE when it must end. `waitMs` paces the waiting
    // loops: the check waits that long on the stop signal, which ends the wait at once.
    BOOL CanContinueReading(DWORD waitMs = 0);
    // A blocked reader waits here until a handler opens the gate (or the thread is stopped), at
    // most `boundMs`: FALSE when it must end.
    BOOL WaitAtGate(DWORD boundMs);
    // After a walk that found nothing to read: how long until the first of these channels (the
    // next walk's) holds fewer events than the minimum, by the receiver's clock `now` (0: no
    // clock), or a channel read short is due again; the gate's bound when that is further or
    // unknown, 0 when it is already so.
    DWORD IdleWaitMs(CChannelArray* channels, int minEPG, double now);
    BOOL IsEPGReadingBlocked();
    BOOL IsRecordingNow();
    // The plan's entry of this channel and event is being recorded (it cannot be removed).
    BOOL IsBeingRecorded(const CString& strChannelID, const CString& strEventID);
    static constexpr UINT IDS_NOT_REMOVABLE = 4931;
    // The live-TV window exists but does not stream yet: the host sets up its stream over the
    // same web interface, so the reader keeps off it meanwhile.
    BOOL IsMiniTVStarting() const { return IsMiniTVCreated() && !IsMiniTVRunning(); }
    void ClearStatus();
    void ShowStatus(UINT nFormat, LPCTSTR pszName);
    void ClearChart();
    void StartRefreshTimer();
    void KillRefreshTimer();
    void SetChartTimeRange(BOOL bReselect);
    // Asks the receiver for one channel's guide and notes what came of it for the walk.
    void ReadChannel(CChannel* pChannel, DWORD receiveTimeout);
    BOOL ReadPass(DWORD receiveTimeout, int mode);
    // A pass of the guide phase: one channel read, or the walk's end with the sleep after it.
    BOOL ReadGuidePass(DWORD receiveTimeout);
    // A walk starts at the bouquet's first channel, having asked for nothing.
    void BeginWalk(int nBouquet);
    // A bouquet the user expanded is walked next.
    void TakeExpandedBouquet();
    CChannelArray* ChannelsOf(int nBouquet);
    // The walk's next channel whose guide is below the minimum and not read short, from the
    // current one on; nullptr past the bouquet's last.
    CChannel* NextChannelToRead(int minEPG, double now);
    // A handler opened the gate.
    void GateOpened();
    void ResetReader();
    // The chart's selection moves to the clicked bar; FALSE without a chart.
    BOOL SelectClickedItem(LPARAM lParam);
    // Keeps the copy until the UI thread takes it and posts it.
    BOOL PostCopy(UINT message, std::unique_ptr<CObject> copy);
    int StopThreadLocked();
    // The network LED while the reader works (reader thread only).
    void SetReaderLED(BOOL bOn);
    BOOL m_bLedOn = FALSE;
    // The guide phase walks one bouquet's channels (m_nBouquet, m_nChannel) from the first to past
    // the last; then the next walk reads bouquet 0. A walk that asked for nothing lets the reader
    // sleep (reader thread only).
    enum class WalkStep {
        Quiet,  // no request went out since the walk began
        Asked,  // a request went out: the next walk looks again before the reader sleeps
    };
    WalkStep m_Walk = WalkStep::Quiet;
    // The channels whose guide the receiver gave with fewer events than the minimum, or that
    // cannot be read at all, by id, and when: asking again brings the same until a handler opens
    // the gate or the gate's bound has passed (reader thread only).
    std::map<CString, std::chrono::steady_clock::time_point> m_ReadShort;
    // Whether the channel was read short and is not due again at `clock`; one that is due leaves
    // the list.
    bool IsReadShort(CChannel* pChannel, std::chrono::steady_clock::time_point clock);
    std::atomic<bool> m_bReaderIdle{false};
    // The first column's width as the first layout set it (-1: not set).
    int m_nAutoColumnWidth = -1;

    CSignalMutex m_MutexThread;
    // Auto-reset: set by the handlers that change what blocks the reader.
    CSignal m_ReaderGate{FALSE, FALSE};
    CThreadStartStopper m_ReadEPGThread;
    UINT m_nRefreshTimer = 0;
    CNHttpReader m_Reader;
    CSignalMutex m_MutexDisplayMode, m_MutexBouquetUpdate, m_MutexChannelUpdate;
    CBouquetArray m_ReadBouquets;
    std::atomic<int> m_bAllBouquetsRead{0};
    std::atomic<int> m_bZapping{0};
    CEPGGanttItem* m_pClickedItem = nullptr;
    CChannel* m_pSelectedChannel = nullptr;
    // Written by the UI thread, taken (swapped for an empty one) by the reader.
    std::mutex m_expandedLock;
    CString m_strExpandedBouquetID;
    CBouquetArray m_ShownBouquets;
    CBouquetArray m_RadioBouquets, m_TVBouquets;
    CPluginCtrl* m_pControl;
    CEPGGanttView* m_pGanttView = nullptr;
    std::atomic<int> m_nBouquet{0}, m_nChannel{0};
    // Each post carries its own copy; the ones not yet handled are kept here.
    std::mutex m_postLock;
    std::vector<std::unique_ptr<CObject>> m_posts;
};
