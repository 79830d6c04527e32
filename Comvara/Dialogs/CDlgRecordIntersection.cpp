/*
 * Shows a candidate recording with up to two others it overlaps and tells the owner whether to
 * keep or discard it. Buttons and destructor post their answer, while AnswerWaitingFor sends it
 * and so waits for the owner to handle it. Answer lets one answer out per dialog and puts a copy
 * of the candidate into a static ring, where it outlives the dialog. Each dialog is in a shared
 * list from constructor to destructor, which is how the static functions find those of an owner.
 */
#include "CDlgRecordIntersection.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

IMPLEMENT_DYNAMIC(CDlgRecordIntersection, CComvaraPopupDlg)

const int CDlgRecordIntersection::m_nSigAutoCorret = DlgAnswer::IntersectFlagAutoCorrect;
CAnswerRing<CRecordInfo> CDlgRecordIntersection::s_Answers;

namespace {
enum : UINT {
    IDS_TITLE = 9200,
    IDS_TEXT = 9201,
    IDS_NEW = 9202,
    IDS_CHANGED = 9203,
    IDS_OVERLAPS = 9204,
    IDS_AUTOCORRECT = 9205,
    IDS_KEEP = 9206,
    IDS_DISCARD = 9207,
};

// The dialogs that exist (UI thread only).
std::vector<CDlgRecordIntersection*>& IntersectionDialogs()
{
    // Created on the first call, so it doesn't depend on the order in which static objects are set
    // up.
    static std::vector<CDlgRecordIntersection*> dialogs;
    return dialogs;
}
}  // namespace

BEGIN_MESSAGE_MAP(CDlgRecordIntersection, CComvaraPopupDlg)
ON_COMMAND(IDC_KEEP, OnKeep)
ON_COMMAND(IDC_DISCARD, OnDiscard)
END_MESSAGE_MAP()

CDlgRecordIntersection::CDlgRecordIntersection(const CRecordInfo* pFirst, const CRecordInfo* pSecond,
                                               const CRecordInfo& candidate, int nMergeKind, int nFlag)
    : m_Candidate(candidate), m_nMergeKind(nMergeKind), m_nFlag(nFlag)
{
    // The candidate is one of the pair as a rule; show it once, as the candidate.
    for (const CRecordInfo* p : {pFirst, pSecond})
        if (p && *p != candidate && m_nOthers < 2) m_Others[m_nOthers++] = *p;
    IntersectionDialogs().push_back(this);
}

CDlgRecordIntersection::~CDlgRecordIntersection()
{
    // Leaves the list before answering, so that a search in it no longer meets a dialog being
    // destroyed.
    auto& dialogs = IntersectionDialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
    // Closed without a choice: the caller still needs an answer to show its list again.
    if (NeedsClosingAnswer()) Answer(DlgAnswer::IntersectKeepPlan, m_nFlag ? DlgAnswer::IntersectFlagWasPeriodic : 0);
}

BOOL CDlgRecordIntersection::IsWaitingFor(HWND hOwner)
{
    // Without this test a null owner would match dialogs that have no answer window.
    if (!hOwner) return FALSE;
    for (const CDlgRecordIntersection* dlg : IntersectionDialogs())
        if (dlg->m_hAnswerWnd == hOwner && dlg->NeedsClosingAnswer()) return TRUE;
    return FALSE;
}

void CDlgRecordIntersection::AnswerWaitingFor(HWND hOwner, BOOL bKeep)
{
    if (!hOwner) return;
    // The answer may open or close other dialogs: work on a copy, and check each is still there.
    const std::vector<CDlgRecordIntersection*> dialogs = IntersectionDialogs();
    for (CDlgRecordIntersection* dlg : dialogs) {
        const auto& now = IntersectionDialogs();
        // The pointer is only compared here, not followed: an earlier answer in this loop may have
        // destroyed the dialog.
        if (std::find(now.begin(), now.end(), dlg) == now.end()) continue;
        if (dlg->m_hAnswerWnd != hOwner || !dlg->NeedsClosingAnswer()) continue;
        WORD action = DlgAnswer::IntersectKeepPlan;
        WORD flags = dlg->m_nFlag ? DlgAnswer::IntersectFlagWasPeriodic : 0;
        if (bKeep) dlg->KeepAnswer(action, flags);
        // TRUE sends instead of posting, so the owner has handled the answer before the dialog is
        // closed.
        dlg->Answer(action, flags, TRUE);
        dlg->CloseWindow();
    }
}

BOOL CDlgRecordIntersection::Popup(CPoint pt, const CRecordInfo* pFirst, const CRecordInfo* pSecond,
                                   const CRecordInfo* pCandidate, int nMergeKind, int nFlag, int nAnimationType,
                                   CWnd* pOwner)
{
    if (!pCandidate) return FALSE;
    auto* dlg = new CDlgRecordIntersection(pFirst, pSecond, *pCandidate, nMergeKind, nFlag);
    return ShowPopup(dlg, pOwner, pt, FALSE, nAnimationType);
}

BOOL CDlgRecordIntersection::OnInitDialog()
{
    CComvaraPopupDlg::OnInitDialog();
    QWidget* w = GetWidget();
    QVBoxLayout* layout = BeginLayout(IDS_TITLE);
    auto* text = new QLabel(Q(LoadDlgString(IDS_TEXT)), w);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto addRecord = [&](UINT caption, const CRecordInfo& info, const char* name) {
        auto* head = new QLabel(Q(LoadDlgString(caption)), w);
        head->setStyleSheet(QStringLiteral("font-weight: bold; color: #40505F;"));
        layout->addWidget(head);
        auto* body = new QLabel(DescribeRecord(info), w);
        body->setObjectName(QString::fromLatin1(name));
        body->setFrameShape(QFrame::StyledPanel);
        body->setMargin(4);
        // Keeps Qt from reading characters such as < in a record's text as markup.
        body->setTextFormat(Qt::PlainText);
        layout->addWidget(body);
    };
    addRecord(m_nMergeKind == 2 ? IDS_CHANGED : IDS_NEW, m_Candidate, "candidate");
    for (int i = 0; i < m_nOthers; ++i) addRecord(IDS_OVERLAPS, m_Others[i], i == 0 ? "other1" : "other2");

    m_pAutoCorrect = new QCheckBox(Q(LoadDlgString(IDS_AUTOCORRECT)), w);
    m_pAutoCorrect->setObjectName(QStringLiteral("autoCorrect"));
    m_pAutoCorrect->setProperty("controlId", static_cast<int>(IDC_AUTOCORRECT));
    layout->addWidget(m_pAutoCorrect);
    layout->addLayout(AddButtonRow(w, {{IDC_KEEP, IDS_KEEP}, {IDC_DISCARD, IDS_DISCARD}}));
    w->setMinimumWidth(360);
    return TRUE;
}

// Hands out the candidate with the packed action and flags; calls after the first answer do
// nothing. With bNow the owner's handler runs inside this call, otherwise the message is queued.
void CDlgRecordIntersection::Answer(WORD action, WORD flags, BOOL bNow)
{
    if (m_bAnswered) return;
    CRecordInfo& answer = s_Answers.Next();
    answer = m_Candidate;
    const WPARAM wParam = DlgAnswer::MakeIntersectWParam(action, flags);
    // The LPARAM holds the address of the CObject part, so a receiver has to cast back through
    // CObject*.
    const LPARAM lParam = reinterpret_cast<LPARAM>(static_cast<CObject*>(&answer));
    if (!bNow) {
        PostAnswer(WM_APPLY_RECORDINFO_INTERSECT, wParam, lParam);
        return;
    }
    // Set before sending, since the owner's handler may come back to this dialog and would
    // otherwise cause a second answer.
    m_bAnswered = TRUE;
    if (m_hAnswerWnd && ::IsWindow(m_hAnswerWnd))
        ::SendMessage(m_hAnswerWnd, WM_APPLY_RECORDINFO_INTERSECT, wParam, lParam);
}

// Overwrites both arguments. Kind 2 with m_nFlag set gives update with the was-periodic flag; kind
// 1 gives add for a one-off candidate, but update without flags for a periodic one.
void CDlgRecordIntersection::KeepAnswer(WORD& action, WORD& flags) const
{
    action = m_nMergeKind == 2 ? DlgAnswer::IntersectUpdateRecord : DlgAnswer::IntersectAddRecord;
    flags = m_nFlag ? DlgAnswer::IntersectFlagWasPeriodic : 0;
    // A periodic entry added as a one-off would vanish with the next merge: place it instead.
    if (action == DlgAnswer::IntersectAddRecord && m_Candidate.IsPeriodical()) {
        action = DlgAnswer::IntersectUpdateRecord;
        flags = 0;
    }
}

void CDlgRecordIntersection::OnKeep()
{
    WORD action = 0, flags = 0;
    KeepAnswer(action, flags);
    // Has to follow KeepAnswer, which would overwrite the bit. The checkbox exists only once
    // OnInitDialog has run.
    if (m_pAutoCorrect && m_pAutoCorrect->isChecked()) flags |= static_cast<WORD>(m_nSigAutoCorret);
    Answer(action, flags);
    CloseWindow();
}

void CDlgRecordIntersection::OnDiscard()
{
    // The same answer as closing the window without a choice.
    Answer(DlgAnswer::IntersectKeepPlan, m_nFlag ? DlgAnswer::IntersectFlagWasPeriodic : 0);
    CloseWindow();
}
