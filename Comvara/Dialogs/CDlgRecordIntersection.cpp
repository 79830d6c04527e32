#include "CDlgRecordIntersection.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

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
}  // namespace

BEGIN_MESSAGE_MAP(CDlgRecordIntersection, CComvaraPopupDlg)
ON_COMMAND(IDC_KEEP, OnKeep)
ON_COMMAND(IDC_DISCARD, OnDiscard)
END_MESSAGE_MAP()

CDlgRecordIntersection::CDlgRecordIntersection(const CRecordInfo* pFirst, const CRecordInfo* pSecond, const CRecordInfo& candidate,
                                               int nMergeKind, int nFlag)
    : m_Candidate(candidate), m_nMergeKind(nMergeKind), m_nFlag(nFlag)
{
    // The candidate is one of the pair as a rule; show it once, as the candidate.
    for (const CRecordInfo* p : {pFirst, pSecond})
        if (p && *p != candidate && m_nOthers < 2) m_Others[m_nOthers++] = *p;
}

CDlgRecordIntersection::~CDlgRecordIntersection()
{
    // Closed without a choice: the caller still needs an answer to show its list again.
    if (NeedsClosingAnswer()) Answer(DlgAnswer::IntersectKeepPlan, m_nFlag ? DlgAnswer::IntersectFlagWasPeriodic : 0);
}

BOOL CDlgRecordIntersection::Popup(CPoint pt, const CRecordInfo* pFirst, const CRecordInfo* pSecond, const CRecordInfo* pCandidate,
                                   int nMergeKind, int nFlag, int nAnimationType, CWnd* pOwner)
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

void CDlgRecordIntersection::Answer(WORD action, WORD flags)
{
    if (m_bAnswered) return;
    CRecordInfo& answer = s_Answers.Next();
    answer = m_Candidate;
    PostAnswer(WM_APPLY_RECORDINFO_INTERSECT, DlgAnswer::MakeIntersectWParam(action, flags),
               reinterpret_cast<LPARAM>(static_cast<CObject*>(&answer)));
}

void CDlgRecordIntersection::OnKeep()
{
    WORD action = m_nMergeKind == 2 ? DlgAnswer::IntersectUpdateRecord : DlgAnswer::IntersectAddRecord;
    WORD flags = m_nFlag ? DlgAnswer::IntersectFlagWasPeriodic : 0;
    // A periodic entry added as a one-off would vanish with the next merge: place it instead.
    if (action == DlgAnswer::IntersectAddRecord && m_Candidate.IsPeriodical()) {
        action = DlgAnswer::IntersectUpdateRecord;
        flags = 0;
    }
    if (m_pAutoCorrect && m_pAutoCorrect->isChecked()) flags |= static_cast<WORD>(m_nSigAutoCorret);
    Answer(action, flags);
    CloseWindow();
}

void CDlgRecordIntersection::OnDiscard()
{
    Answer(DlgAnswer::IntersectKeepPlan, m_nFlag ? DlgAnswer::IntersectFlagWasPeriodic : 0);
    CloseWindow();
}
