// Transcoder's panel: picks a source file, shows its streams, builds a job from a target format,
// audio choice, quality and priority, and keeps the job list ("Settings\Transcoder") whose jobs
// start and stop on the user's command and leave the list once they have finished.
#pragma once

#include <functional>

#include "CBGListBox.h"
#include "NuvComboBox.h"
#include "NuvFormViewPanel.h"
#include "PluginButton.h"
#include "StreamInfo.h"
#include "Transcoder.h"
#include "TranscoderJob.h"

class CPluginCtrl;
class QSlider;

// The offered target formats: "title (*.ext)", item data the format.
class CComboStreamInfo : public CNuvComboBox {
public:
    void Fill(CStreamInfoArray& formats);
    // The format of the selected item, NULL when none is selected.
    CStreamInfo* GetSelectedStreamInfo() const;
    // Selects the first item whose format has that title; FALSE (selection kept) when none has.
    BOOL SelectByTitle(const CString& strTitle);
};

// The job list: one owner-drawn item per job (title, output file, a progress bar while it runs).
class CListBoxTranscoderJobs : public CBGListBox {
public:
    // Left press and context menu reach the parent as WM_NOTIFY with these codes.
    enum { NOTIFY_LBUTTONDOWN = 513, NOTIFY_CONTEXTMENU = 123 };
    // Refills from the job list under its lock; the selection is cleared.
    void Fill(CTranscoderJobArray& jobs);
    // The item whose job has that ID, -1 when none.
    int FindItem(CTranscoderJobArray& jobs, const CString& strID);
    // Redraws the item of the job with that ID.
    void RedrawJob(CTranscoderJobArray& jobs, const CString& strID);
    void OnDrawItemContent(CDC* pDC, CRect rect, int nIndex) override;
    // The rectangle of the progress bar in an item's rectangle.
    static CRect ProgressRect(const CRect& rcItem);

    CTranscoderJobArray* m_pJobs = nullptr;  // the panel's list, read under its lock when drawing

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg LRESULT OnRButtonUpMessage(WPARAM wParam, LPARAM lParam);

private:
    void MakeFonts();
    void Notify(UINT code, CPoint point);
    CFont m_LineFont;
    CFont m_TitleFont;
    int m_nItemHeight = 0;
    BOOL m_bFonts = FALSE;
    struct Notification {
        NMHDR hdr;
        POINT pt;
    } m_Notify{};
};

class CTransCoderPanel : public CNuvFormViewPanel {
public:
    explicit CTransCoderPanel(CPluginCtrl* pControl);
    ~CTransCoderPanel() override;

    enum {
        IDD = 6800,
        IDC_INPUT = 6811,
        IDC_BROWSE = 6812,
        IDC_FORMAT = 6827,
        IDC_AUDIO_MP3 = 6829,  // 6830 AC3, 6831 AAC, 6832 none
        IDC_OUTPUT = 6834,
        IDC_JOBS = 6835,
        IDC_QUALITY = 6840,
        IDC_PRIOR_LOW = 6863,  // 6864 normal, 6865 high
        ID_ADD_JOB = 6810,
        ID_REMOVE_JOB = 6811,
        ID_START_JOB = 6836,
        ID_STOP_JOB = 6840,
        ID_PANEL = 6850,
        IDS_FILTER = 6806,
        IDS_ANALYZING = 6807,
        IDS_REFUSED = 6813,
        IDS_FAILED = 6866,
        IDS_OUTPUT_NOT_CREATED = 6867,
        IDS_INPUT_NOT_READ = 6868,
        IDS_INPUT_NOT_DECODED = 6869,
        IDS_INPUT_WITHOUT_STREAM = 6870,
        IDS_JOBS_NOT_STORED = 6871,
        IDS_JOBS_STORE_DAMAGED = 6872,
        IDR_JOB_MENU = 6841,
        TIMER_JOBS = 4711,
        TIMER_PERIOD = 2000,
    };

    // The audio choice (radio index) <-> the engine's audio stream type.
    static UINT AudioTypeFromChoice(int nChoice);
    static int ChoiceFromAudioType(UINT nType);
    // The start record of a job: its files and stream types, the rates scaled by the quality
    // (the audio rate whole for containers that keep it).
    static void BuildStartParams(const CTranscoderJob& job, TranscoderParams& params);

    void BeforePanelDestroy() override;
    void OnInitialUpdate() override;
    BOOL OnQueryPanel() override { return TRUE; }
    BOOL SetLayout() override;
    BOOL OnShowContextMenu(int x, int y) override;

    // INuvPluginView
    void BeforeRelease() override;
    // Stores the job list: saved only when the store took it. A refused save the user asked for
    // (bAsk) is told in the error box.
    BOOL SaveContent(BOOL bAsk) override;
    BOOL OnLevelInitialize(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemWakeup(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemSuspend(tagBASEPARAM* pBaseParam) override;

    // The steps the controls and commands run, reachable for the tests.
    // Analyses a source file into the source fields; the flow of the "..." button after its dialog.
    BOOL ChooseSourceFile(const CString& strPath);
    void AddJob();
    void RemoveJob();
    void StartJob();
    void StopJob();
    void OnJobsTimer();
    // The failed job's source and the engine's reason, in a message box and the trace.
    void TellJobFailed(const CString& strInput, const CString& strFailure);
    // Tells why the engine did not start the job: a file that cannot be written or read, a source
    // that cannot be decoded or lacks what the job converts is named, anything else is a
    // combination the target format cannot carry.
    void TellStartRefused(int nResult, const CTranscoderJob& job);
    // A failure's text in the program's error box, over the main window.
    void ShowFailure(const CString& text);
    void SelectJobItem(int nIndex);
    BOOL LoadTranscoderJobs();
    // FALSE when the store refused the list; *pWhy then names the text that tells why.
    BOOL SaveTranscoderJobs(UINT* pWhy = nullptr);

    // For the open-file dialog of the "..." button: answers the path, or an empty text (cancel).
    // Tests replace it; by default the file dialog asks the user.
    std::function<CString(const CString& filter)> m_fnAskSourceFile;

    CTranscoderJobArray& GetJobs() { return m_Jobs; }
    CTranscoderJob& GetCurrentJob() { return m_CurrentJob; }
    CComboStreamInfo& GetFormatCombo() { return m_ComboStreamInfo; }
    CListBoxTranscoderJobs& GetJobList() { return m_ListJobs; }
    // The job of the selected item, NULL when none (or its job has left the list).
    CTranscoderJob* GetSelectedJob();
    BOOL IsSourceAnalysed() const { return m_bSourceAnalysed; }
    // Reads the controls into the members and applies them to the current job.
    void ApplyControlsToJob();

    CString m_strInputFile;
    CString m_strOutputFile;
    BOOL m_bSourceAnalysed = FALSE;
    CString m_strVideoType;
    UINT m_nVideoBitRate = 0;
    double m_dFrameRate = 0;
    int m_nHeight = 0;
    int m_nWidth = 0;
    CString m_strAudioType;
    int m_nChannels = 0;
    int m_nSampleRate = 0;
    UINT m_nAudioBitRate = 0;
    UINT m_nBitsPerSample = 0;
    int m_nAudioChoice = 0;
    int m_nQuality = 100;
    int m_nPriority = 1;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpcs);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnBrowse();
    afx_msg void OnParamChanged();
    afx_msg void OnParamRange(UINT) { OnParamChanged(); }
    afx_msg void OnQualityReleased();
    afx_msg void OnJobSelChange();
    afx_msg void OnAddJob() { AddJob(); }
    afx_msg void OnRemoveJob() { RemoveJob(); }
    afx_msg void OnStartJob() { StartJob(); }
    afx_msg void OnStopJob() { StopJob(); }
    afx_msg void OnUpdatePanel(CCmdUI* pCmdUI);
    afx_msg void OnUpdateAddJob(CCmdUI* pCmdUI);
    afx_msg void OnUpdateRemoveJob(CCmdUI* pCmdUI);
    afx_msg void OnUpdateStartJob(CCmdUI* pCmdUI);
    afx_msg void OnUpdateStopJob(CCmdUI* pCmdUI);
    afx_msg void OnListNotify(NMHDR* pNotify, LRESULT* pResult);

private:
    void BuildControls();
    void UpdateData(BOOL bSaveAndValidate);
    void ShowJobInControls(const CTranscoderJob& job);
    void EnableJobControls(BOOL bEnable);
    void ClearSourceFields();
    BOOL AnalyseSource(const CString& strPath);
    void ShowJobMenu(CPoint pt);
    void CloseHostPopup() { Popup(nullptr, nullptr, 0, 0, 0, 0); }
    BOOL IsJobInList(const CString& strID);

    CPluginCtrl* m_pControl;
    CStreamInfoArray m_StreamInfos;
    CTranscoderJob m_CurrentJob;
    CTranscoderJobArray m_Jobs;
    CComboStreamInfo m_ComboStreamInfo;
    CListBoxTranscoderJobs m_ListJobs;
    CPluginButton m_ButtonBrowse;
    QSlider* m_pQuality = nullptr;
    BOOL m_bTimer = FALSE;
    // The job timer stopped itself: nothing ran or waited to be reported; a start arms it again.
    BOOL m_bTimerParked = FALSE;
};
