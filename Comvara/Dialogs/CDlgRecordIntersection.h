// The overlap dialog: shows a candidate recording and the planned recordings it overlaps, and
// answers the caller with WM_APPLY_RECORDINFO_INTERSECT (values in DialogAnswers.h). The caller's
// plan stays unchanged until that answer arrives.
#pragma once

#include "ComvaraPopupDlg.h"
#include "DialogAnswers.h"
#include "RecordInfo.h"

class QCheckBox;

class AFX_EXT_CLASS CDlgRecordIntersection : public CComvaraPopupDlg {
    DECLARE_DYNAMIC(CDlgRecordIntersection)

public:
    // The auto-correct bit of the answer's high word.
    static const int m_nSigAutoCorret;

    enum { IDD = 9200 };
    enum { IDC_AUTOCORRECT = 9301, IDC_KEEP = IDOK, IDC_DISCARD = IDCANCEL };

    // Opens the dialog at the point; the records are copied, so the caller may delete them at
    // once. nMergeKind: 1 a new entry, 2 an edited one; nFlag: for kind 2 the edited entry's
    // former periodic state. FALSE when it could not be shown (nothing is answered then).
    static BOOL Popup(CPoint pt, const CRecordInfo* pFirst, const CRecordInfo* pSecond, const CRecordInfo* pCandidate,
                      int nMergeKind, int nFlag, int nAnimationType, CWnd* pOwner);

    // An entry waits in a dialog of this owner for the user's choice: the owner's content counts
    // as changed, since the entry is lost if the program ends without it.
    static BOOL IsWaitingFor(HWND hOwner);
    // Gives the waiting dialogs of this owner their answer now, as their buttons would (bKeep:
    // "keep", without correction; else "discard"), the owner handling it before this returns, and
    // closes them.
    static void AnswerWaitingFor(HWND hOwner, BOOL bKeep);

    ~CDlgRecordIntersection() override;

protected:
    CDlgRecordIntersection(const CRecordInfo* pFirst, const CRecordInfo* pSecond, const CRecordInfo& candidate,
                           int nMergeKind, int nFlag);
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
    afx_msg void OnKeep();
    afx_msg void OnDiscard();
    void Answer(WORD action, WORD flags, BOOL bNow = FALSE);
    // What "keep" answers.
    void KeepAnswer(WORD& action, WORD& flags) const;

    CRecordInfo m_Candidate;
    CRecordInfo m_Others[2];
    int m_nOthers = 0;
    int m_nMergeKind;
    int m_nFlag;
    QCheckBox* m_pAutoCorrect = nullptr;

    static CAnswerRing<CRecordInfo> s_Answers;
};
