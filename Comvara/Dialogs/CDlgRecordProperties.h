// The properties dialog of a planned recording: corrections, audio, output format, format-change
// handling, repetition and the after-recording actions. OK posts WM_RECORDPROPERTIES_CHANGED with
// the edited entry followed by the defaults record (DialogAnswers.h); Cancel changes nothing.
// Start, duration and channel are shown, not edited: the caller finds the entry's stored
// version by them. The bouquet reload after a recording is not offered: the plan's archive does
// not keep it, so the choice would be lost with the next store.
#pragma once

#include "ComvaraPopupDlg.h"
#include "DialogAnswers.h"
#include "ReceiverTypes.h"
#include "RecordInfo.h"

class INuvPluginView;
class QCheckBox;
class QComboBox;
class QSpinBox;

class AFX_EXT_CLASS CDlgRecordProperties : public CComvaraPopupDlg {
    DECLARE_DYNAMIC(CDlgRecordProperties)

public:
    enum { IDD = 9210 };
    enum {
        IDC_KORR_START = 9311, IDC_KORR_END, IDC_AUDIO, IDC_FORMAT, IDC_BLOCKBUSTER, IDC_PERIOD, IDC_SHUTDOWN_PC,
        IDC_SHUTDOWN_BOX, IDC_STANDBY, IDC_AS_DEFAULTS, IDC_DAY_FIRST = 9330,  // 7 days, Sunday first
    };

    // Opens the dialog at the point on a copy of the entry and of the defaults record. An entry
    // that is not valid (nothing selected) opens nothing: FALSE. nOption is kept for the caller's
    // sake (the callers pass 1); the view may be NULL.
    static BOOL Popup(_ReceiverType receiverType, int nOption, CPoint pt, const CRecordInfo* pInfo, const CRecordInfo* pDefaults,
                      int nAnimationType, INuvPluginView* pView, CWnd* pOwner);

protected:
    CDlgRecordProperties(_ReceiverType receiverType, int nOption, const CRecordInfo& info, const CRecordInfo& defaults,
                         INuvPluginView* pView);
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
    afx_msg void OnApply();
    afx_msg void OnCancelDlg();
    void UpdateDays();

    _ReceiverType m_ReceiverType;
    int m_nOption;
    CRecordInfo m_Info;
    CRecordInfo m_Defaults;
    INuvPluginView* m_pView;

    QSpinBox* m_pKorrStart = nullptr;
    QSpinBox* m_pKorrEnd = nullptr;
    QComboBox* m_pAudio = nullptr;
    QComboBox* m_pFormat = nullptr;
    QComboBox* m_pBlockBuster = nullptr;
    QComboBox* m_pPeriod = nullptr;
    QCheckBox* m_pDays[7] = {};
    QCheckBox* m_pShutdownPC = nullptr;
    QCheckBox* m_pShutdownBox = nullptr;
    QCheckBox* m_pStandby = nullptr;
    QCheckBox* m_pAsDefaults = nullptr;

    // Consecutive: the caller reads the defaults right behind the entry.
    static CAnswerRing<std::array<CRecordInfo, 2>> s_Answers;
};
