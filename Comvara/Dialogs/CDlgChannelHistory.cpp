/*
 * Turns a channel history into list entries and opens them as a choice popup, with the constructor
 * giving the base class the control values, the answer message and the answer ring that all these
 * popups share.
 */
#include "CDlgChannelHistory.h"

IMPLEMENT_DYNAMIC(CDlgChannelHistory, CChannelChoicePopup)

CAnswerRing<tagCHANNELSWITCH> CDlgChannelHistory::s_Answers;

CDlgChannelHistory::CDlgChannelHistory(std::vector<Entry> entries, const CString& strCurrentID)
    : CChannelChoicePopup({9290, WM_CHOOSE_CHANNELHISTORY, DlgAnswer::HistoryChoiceJoinsHistory, TRUE}, s_Answers,
                          std::move(entries), strCurrentID)
{
}

BOOL CDlgChannelHistory::Popup(CWnd* pOwner, int x, int y, LPCTSTR pszBouquetID, LPCTSTR pszChannelID,
                               CChannelArray& history, int nAnimationType)
{
    std::vector<Entry> entries = EntriesOf(history, pszBouquetID);
    // Stops before a dialog is allocated.
    if (entries.empty()) return FALSE;
    return ShowPopup(new CDlgChannelHistory(std::move(entries), pszChannelID), pOwner, CPoint(x, y), FALSE,
                     nAnimationType);
}
