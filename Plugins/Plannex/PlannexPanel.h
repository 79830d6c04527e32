// Plannex's panel: the record plan as a calendar. A month calendar on the left chooses the days,
// a planner on the right shows one appointment per dated recording and per dated occurrence of a
// periodic one within the merge window. From an appointment the user zaps to its channel, opens
// its properties or removes it. The panel keeps its own copy of the shared record plan and
// reloads it on every other plug-in's reload broadcast. UI thread only.
#pragma once

// The tool tip's header first: the kit's Gantt header defines names its date control uses.
#include "CBGToolTipCtrl.h"

#include "CBGAppointment.h"
#include "CBGView.h"
#include "KitCalendar.h"
#include "KitGantt.h"
#include "MFCCalendarView.h"
#include "NuvViewPanel.h"
#include "NuvViewPanelSplitter.h"
#include "RecordInfoArray.h"
#include "RecordPlanModel.h"
#include "ReferenceCount.h"

class CPluginCtrl;
class CPlannexPanel;

// Command ids of the panel.
inline constexpr UINT ID_PLANNEX_ZAP = 4024;
inline constexpr UINT ID_PLANNEX_REMOVE = 4045;
// Why a chosen recording is not removed.
inline constexpr UINT IDS_NOT_REMOVABLE = 4516;            // the entry records or is about to
inline constexpr UINT IDS_NOT_REMOVABLE_RECORDING = 4517;  // a recording runs
inline constexpr UINT IDS_NOT_REMOVABLE_SUSPEND = 4518;    // the PC is being prepared for suspend
inline constexpr UINT ID_PLANNEX_PROPERTIES = 4046;
inline constexpr UINT ID_PLANNEX_REFRESH_EPG = 4141;
inline constexpr UINT ID_PLANNEX_PANEL = 4504;
inline constexpr UINT IDR_PLANNEX_CONTEXT = 4513;

// The planner view: the kit's planner filling the view. The planner's notices go on to the panel.
class CPlannerManagerViewExt : public CBGView {
    DECLARE_DYNCREATE(CPlannerManagerViewExt)

public:
    CBCGPPlannerManagerCtrl* GetPlanner() { return m_wndPlanner.GetSafeHwnd() ? &m_wndPlanner : nullptr; }
    void OnDraw(CDC*) override {}

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    // The planner's notices, unchanged, to the parent (or the splitter's parent); 0 without one.
    afx_msg LRESULT OnPlannerNotify(UINT message, WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSelectAppointment(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPlannerDblClk(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPlannerKeyDown(WPARAM wParam, LPARAM lParam);

    CBCGPPlannerManagerCtrl m_wndPlanner;
};

// The tip over an appointment: its channel name and the panel's icon.
class CPlannexTooltipCtrl : public CBGToolTipCtrl {
    DECLARE_DYNCREATE(CPlannexTooltipCtrl)

public:
    CPlannexTooltipCtrl() = default;
    ~CPlannexTooltipCtrl() override;
    static constexpr UINT kTipIconId = 4515;
    // The appointment at a point of the planner becomes the remembered one (NULL when none).
    void TrackAppointment(const CPoint& ptPlanner);
    // Shows the tip for the appointment at a point of the planner, or hides it.
    void ShowFor(const CPoint& ptPlanner, const CPoint& ptScreen);
    // The appointments are about to go: nothing is remembered and the tip hides.
    void Forget();
    // The description the tip shows: the remembered appointment's channel name ("No
    // description" without a name); nothing is set without a remembered appointment.
    virtual void SetDescription(const CString& strText);
    CSize GetIconSize() override;
    BOOL OnDrawIcon(CDC* pDC, CRect rect) override;
    CBGAppointment* GetAppointment() const { return m_pAppointment; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnShow(NMHDR* pNMHDR, LRESULT* pResult);

    CPlannexPanel* m_pPanel = nullptr;
    CPoint m_ptPlanner;
    CBGAppointment* m_pAppointment = nullptr;
    CString m_strDescription;
    HICON m_hIcon = nullptr;  // icon 4515, loaded on the first draw
};

class CPlannexPanel : public CNuvViewPanel {
    DECLARE_DYNAMIC(CPlannexPanel)

public:
    explicit CPlannexPanel(CPluginCtrl* pControl);
    ~CPlannexPanel() override;

    // ---- view panel ----
    void OnInitialUpdate() override;
    void BeforePanelDestroy() override;
    void OnDraw(CDC*) override {}
    void OnViewBecomesActive() override;
    BOOL OnShowContextMenu(int x, int y) override;

    // ---- INuvPluginView ----
    CWnd* AllocateToolTipCtrl() override;
    BOOL SaveContent(BOOL bFlag) override;
    BOOL LoadContent() override;
    void ResetContentChanged() override;
    // Every edit is noted, so that a reload keeps it until it is stored.
    void SetContentChanged(BOOL bChanged = TRUE) override;
    int OnContentItemChanged(LPCTSTR lpszItemID, int nMode) override;
    BOOL OnLevelReceiverTypeChanged(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelResetBaseParam(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSetNormal(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSetHigh(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelReloadContent(tagBASEPARAM* pBaseParam) override;

    // ---- the calendar ----
    // Rebuilds the appointments from the lists (merging the periodic ones); 0 without the panes.
    int RebuildAppointments();
    // The same after forgetting the selection.
    int UpdateAppointments();
    int ClearAppointments();

    // ---- the store ----
    int LoadRecordingInfo(int bRemoveElapsed);
    int LoadRecordingInfoPeriodicals();
    int LoadLastRecordingInfo();
    int SaveRecordingInfo();
    int SaveRecordingInfoPeriodicals();
    int SaveLastRecordingInfo();

    // ---- plan rules ----
    // Window start of the merge: a pending or else a running entry's corrected start less one
    // minute, else the receiver time; 0 without one.
    double GetMergeStartTime();
    // Dated copies of the periodic list into the list for `interval` days from `start` (from a
    // pending entry's corrected start when the list has one); no lock, no sort. 0 for start 0.
    static int MergeViewPeriodicals(CRecordInfoArray& list, CRecordInfoArray& periodic, const CRecordInfo* pEdited,
                                    int interval, double start);
    // Places the entry by its period and its former one (both list locks), merges again; the
    // entry now in a list.
    CRecordInfo* AddOrUpdateRecord(CRecordInfo* pEntry, int wasPeriodic);

    // ---- handlers (public for the tests) ----
    afx_msg LRESULT OnCalendarSelChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSelectAppointment(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPlannerDblClk(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPlannerKeyDown(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRecordPropertiesChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnApplyRecordInfoIntersect(WPARAM wParam, LPARAM lParam);
    afx_msg void OnRemoveRecord();
    afx_msg void OnUpdateRemoveRecord(CCmdUI* pCmdUI);
    afx_msg void OnRecordProperties();
    afx_msg void OnSwitchChannel();

    // ---- access ----
    CMFCCalendarView* GetCalendarView() const;
    CPlannerManagerViewExt* GetPlannerView() const;
    CBCGPPlannerManagerCtrl* GetPlanner() const;
    CBCGPCalendar* GetCalendar() const;
    CBGAppointment* GetSelectedAppointment() const { return m_pSelectedAppointment; }
    // The record an appointment shows, or NULL.
    static CRecordInfo* RecordOf(CBCGPAppointment* pApp);
    // The panel's tip, when it has one.
    CPlannexTooltipCtrl* GetPlannexTip();
    // Whether the selected appointment may be removed now (the command's rule and never an entry
    // that is pending or recording).
    BOOL CanRemoveSelected();
    // The string of the reason why the selected recording cannot be removed now; 0 when it can.
    UINT RemoveRefusal();

    CRecordInfoArray m_RecordingInfoPeriodicals;
    CRecordInfoArray m_RecordingInfo;
    ICoreSyncObject* const m_MutexRecordingInfo;
    ICoreSyncObject* const m_MutexRecordingInfoPeriodicals;
    CRecordInfo m_LastRecordingInfo;
    CReferenceCount m_ContentGuard;
    RecordPlan::UnsavedChanges m_Unsaved;  // the edits not yet stored

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnUpdatePanelCommand(CCmdUI* pCmdUI);
    afx_msg void OnUpdateRefreshEPG(CCmdUI* pCmdUI);
    afx_msg void OnUpdateRecordCommand(CCmdUI* pCmdUI);
    afx_msg void OnUpdateSwitchChannel(CCmdUI* pCmdUI);

private:
    // The appointments point at the records of m_RecordingInfo: whatever frees one takes them
    // away first (a selected one is deselected while its record still lives), and the tip and the
    // selection forget them; RebuildAppointments brings them back.
    void DropAppointments(BOOL bRedraw);
    // Removes the selected appointment's entry (its template for a dated copy); FALSE when refused.
    BOOL RemoveSelected();
    void OpenProperties(CBGAppointment* pApp);
    // The overlap test of a trial list: TRUE and what the candidate overlaps.
    BOOL FindOverlap(CRecordInfoArray& trial, const CRecordInfo& candidate, CRecordInfo& first, CRecordInfo& second);
    CString LoadText(UINT id) const;

    CPluginCtrl* m_pControl;
    CNuvViewPanelSplitter m_wndSplitter;
    CBGAppointment* m_pSelectedAppointment = nullptr;
    // The tip made by AllocateToolTipCtrl (its window is the panel's child).
    CPlannexTooltipCtrl* m_pTip = nullptr;
};
