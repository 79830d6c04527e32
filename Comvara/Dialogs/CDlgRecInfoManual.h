// The manual recording dialog: a title, a start and a duration for a recording the programme
// guide does not list. Answers WM_RECORD_INFO_MANUAL_APPLY with a tagRECORDINFOMANUAL (values in
// DialogAnswers.h).
#pragma once

#include "ComvaraPopupDlg.h"
#include "DialogAnswers.h"

class INuvPluginView;
class QDateTimeEdit;
class QLineEdit;
class QSpinBox;

class AFX_EXT_CLASS CDlgRecInfoManual : public CComvaraPopupDlg {
    DECLARE_DYNAMIC(CDlgRecInfoManual)

public:
    enum { IDD = 9260 };
    enum { IDC_TEXT = 9361, IDC_START, IDC_DURATION };
    // The duration offered first, and the longest one taken (minutes).
    static constexpr int DEFAULT_MINUTES = 60;
    static constexpr int MAX_MINUTES = 24 * 60;

    // Opens the dialog centred over the owner. The start offered is the host's receiver time
    // through the view, else the PC's clock, to the minute.
    static BOOL PopupCenter(INuvPluginView* pView, CWnd* pOwner, int nAnimationType);

    ~CDlgRecInfoManual() override;

protected:
    explicit CDlgRecInfoManual(INuvPluginView* pView);
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
    afx_msg void OnApply();
    afx_msg void OnCancelDlg();
    void Answer(WPARAM wParam, double start, double duration, const CString& text);

    INuvPluginView* m_pView;
    QLineEdit* m_pText = nullptr;
    QDateTimeEdit* m_pStart = nullptr;
    QSpinBox* m_pDuration = nullptr;

    struct Answered {
        tagRECORDINFOMANUAL record;
        CString strText;
    };
    static CAnswerRing<Answered> s_Answers;
};
