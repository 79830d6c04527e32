/*
 * Lets the user pick one of several sub-channels in a popup and posts the choice as a message.
 * Popup copies the valid channels into entries, OnInitDialog lists them, and both a row activated
 * in the list and the switch button end in Choose. The answer's address travels in the message, so
 * the record lives in the static s_Answers and not in the dialog, which closes right after
 * posting.
 */
#include "CDlgChooseSubChannel.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "ChannelArray.h"

IMPLEMENT_DYNAMIC(CDlgChooseSubChannel, CComvaraPopupDlg)

CAnswerRing<tagCHANNELSWITCH> CDlgChooseSubChannel::s_Answers;

namespace {
enum : UINT {
    IDS_TITLE = 9280,
    IDS_SWITCH = 9281,
    IDS_CANCEL = 9250,
};

// Copies a text into a fixed field, cut to fit, always terminated.
void CopyField(WCHAR (&field)[260], const CString& text)
{
    // 259 leaves one place for the terminator: a text of 300 characters is cut to 259 and the null
    // goes to index 259.
    const size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), 259);
    std::memcpy(field, text.GetString(), n * sizeof(WCHAR));
    field[n] = 0;
}
}  // namespace

BEGIN_MESSAGE_MAP(CDlgChooseSubChannel, CComvaraPopupDlg)
ON_COMMAND(IDC_SWITCH, OnSwitch)
ON_COMMAND(IDCANCEL, OnCloseCmd)
END_MESSAGE_MAP()

CDlgChooseSubChannel::CDlgChooseSubChannel(std::vector<Entry> entries, const CString& strCurrentID)
    : m_Entries(std::move(entries)), m_strCurrentID(strCurrentID)
{
}

BOOL CDlgChooseSubChannel::Popup(CPoint pt, CWnd* pOwner, LPCTSTR pszBouquetID, LPCTSTR pszChannelID, CChannelArray& channels,
                                 int nAnimationType)
{
    std::vector<Entry> entries;
    for (int i = 0; i < channels.GetCount(); ++i) {
        const CChannel* c = channels.GetAt(i);
        // Null and invalid channels are left out; if none remains, no popup opens and the result
        // is FALSE.
        if (!c || !c->IsValid()) continue;
        // A channel's own bouquet ID wins; the caller's fills in only when it is empty.
        const CString bouquet = *c->GetBouquetID() ? CString(c->GetBouquetID()) : CString(pszBouquetID);
        entries.push_back({c->GetID(), c->GetName(), bouquet, c->GetSatIdx()});
    }
    if (entries.empty()) return FALSE;
    return ShowPopup(new CDlgChooseSubChannel(std::move(entries), pszChannelID), pOwner, pt, FALSE, nAnimationType);
}

BOOL CDlgChooseSubChannel::OnInitDialog()
{
    CComvaraPopupDlg::OnInitDialog();
    QWidget* w = GetWidget();
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(8);
    layout->addWidget(AddTitle(w, IDS_TITLE));
    m_pList = new QListWidget(w);
    m_pList->setObjectName(QStringLiteral("list"));
    m_pList->setProperty("controlId", static_cast<int>(IDC_LIST));
    // The first row stays selected when the current channel is not among the entries.
    int current = 0;
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        // Rows are added in the order of m_Entries, one for each entry, so a row number is also
        // the entry's index. An entry without a name shows its ID.
        m_pList->addItem(Q(m_Entries[i].strName.IsEmpty() ? m_Entries[i].strID : m_Entries[i].strName));
        if (m_Entries[i].strID.CompareNoCase(m_strCurrentID) == 0) current = static_cast<int>(i);
    }
    m_pList->setCurrentRow(current);
    FitListHeight(m_pList, static_cast<int>(m_Entries.size()));
    QObject::connect(m_pList, &QListWidget::itemActivated, w, [this](QListWidgetItem* item) { Choose(m_pList->row(item)); });
    layout->addWidget(m_pList);
    layout->addLayout(AddButtonRow(w, {{IDC_SWITCH, IDS_SWITCH}, {IDCANCEL, IDS_CANCEL}}));
    return TRUE;
}

// Without a list or a current row the index is -1, which Choose ignores.
void CDlgChooseSubChannel::OnSwitch() { Choose(m_pList ? m_pList->currentRow() : -1); }

void CDlgChooseSubChannel::Choose(int nIndex)
{
    // Once an answer is marked as given, a further pick is dropped.
    if (nIndex < 0 || nIndex >= static_cast<int>(m_Entries.size()) || m_bAnswered) return;
    const Entry& e = m_Entries[static_cast<size_t>(nIndex)];
    tagCHANNELSWITCH& answer = s_Answers.Next();
    // Cleared first, since CopyField leaves whatever stands behind the terminator.
    answer = tagCHANNELSWITCH{};
    CopyField(answer.szChannelID, e.strID);
    CopyField(answer.szChannelName, e.strName);
    CopyField(answer.szBouquetID, e.strBouquetID);
    CopyField(answer.szSatIdx, e.strSatIdx);
    PostAnswer(WM_CHOOSE_SUBCHANNEL, DlgAnswer::SubChannelJoinsHistory, reinterpret_cast<LPARAM>(&answer));
    CloseWindow();
}
