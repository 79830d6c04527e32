/*
 * Turns a channel list into a selectable list and the chosen row into a posted channel-switch
 * record. EntriesOf copies the usable channels, OnInitDialog shows one row per entry in the same
 * order, and Choose takes the row number as an index into m_Entries. The record lives in the ring
 * given to the constructor, which is held by reference and so has to outlive the popup.
 */
#include "ChannelChoicePopup.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "ChannelArray.h"

IMPLEMENT_DYNAMIC(CChannelChoicePopup, CComvaraPopupDlg)

namespace {
enum : UINT { IDS_SWITCH = 9281 };

// Copies a text into a fixed field, cut to fit, always terminated.
void CopyField(WCHAR (&field)[260], const CString& text)
{
    // 259 characters leave room for the terminator: a text of 300 is cut to 259 and the zero goes
    // to index 259.
    const size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), 259);
    std::memcpy(field, text.GetString(), n * sizeof(WCHAR));
    field[n] = 0;
}
}  // namespace

BEGIN_MESSAGE_MAP(CChannelChoicePopup, CComvaraPopupDlg)
ON_COMMAND(IDC_SWITCH, OnChooseCurrent)
ON_COMMAND(IDCANCEL, OnCloseCmd)
END_MESSAGE_MAP()

CChannelChoicePopup::CChannelChoicePopup(const Kind& kind, CAnswerRing<tagCHANNELSWITCH>& answers,
                                         std::vector<Entry> entries, const CString& strCurrentID)
    : m_Kind(kind), m_Answers(answers), m_Entries(std::move(entries)), m_strCurrentID(strCurrentID)
{
}

std::vector<CChannelChoicePopup::Entry> CChannelChoicePopup::EntriesOf(CChannelArray& channels, LPCTSTR pszBouquetID)
{
    std::vector<Entry> entries;
    for (int i = 0; i < channels.GetCount(); ++i) {
        const CChannel* c = channels.GetAt(i);
        if (!c || !c->IsValid()) continue;
        const CString bouquet =
            *c->GetBouquetID() ? CString(c->GetBouquetID()) : CString(pszBouquetID ? pszBouquetID : u"");
        entries.push_back({c->GetID(), c->GetName(), bouquet, c->GetSatIdx()});
    }
    return entries;
}

BOOL CChannelChoicePopup::OnInitDialog()
{
    CComvaraPopupDlg::OnInitDialog();
    QWidget* w = GetWidget();
    QVBoxLayout* layout = BeginLayout(m_Kind.nTitleID);
    QStringList names;
    // Row 0 stays selected when the current channel is not in the list; with several matches the
    // last one wins.
    int current = 0;
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        names << Q(m_Entries[i].strName.IsEmpty() ? m_Entries[i].strID : m_Entries[i].strName);
        const bool same = m_Kind.bExactID ? m_Entries[i].strID == m_strCurrentID
                                          : m_Entries[i].strID.CompareNoCase(m_strCurrentID) == 0;
        if (same) current = static_cast<int>(i);
    }
    AddChoiceList(layout, IDC_LIST, names, current);
    layout->addLayout(AddButtonRow(w, {{IDC_SWITCH, IDS_SWITCH}, {IDCANCEL, DlgString::Cancel}}));
    return TRUE;
}

void CChannelChoicePopup::Choose(int nIndex)
{
    // An empty list gives row -1 here. The answered check comes before Next, so a repeated choice
    // does not use up a ring slot.
    if (nIndex < 0 || nIndex >= static_cast<int>(m_Entries.size()) || m_bAnswered) return;
    const Entry& e = m_Entries[static_cast<size_t>(nIndex)];
    tagCHANNELSWITCH& answer = m_Answers.Next();
    // Clears what an earlier answer left in the slot, including the window fields and szReserved,
    // which are not filled here.
    answer = tagCHANNELSWITCH{};
    CopyField(answer.szChannelID, e.strID);
    CopyField(answer.szChannelName, e.strName);
    CopyField(answer.szBouquetID, e.strBouquetID);
    CopyField(answer.szSatIdx, e.strSatIdx);
    PostAnswer(m_Kind.nAnswerMessage, m_Kind.wAnswerParam, reinterpret_cast<LPARAM>(&answer));
    CloseWindow();
}
