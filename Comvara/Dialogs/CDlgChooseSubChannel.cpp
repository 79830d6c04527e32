/*
 * Turns the given channels into list entries and opens them as a choice popup, with the
 * constructor giving the base class the control values, the answer message and the answer ring
 * that all these popups share.
 */
#include "CDlgChooseSubChannel.h"

IMPLEMENT_DYNAMIC(CDlgChooseSubChannel, CChannelChoicePopup)

CAnswerRing<tagCHANNELSWITCH> CDlgChooseSubChannel::s_Answers;

CDlgChooseSubChannel::CDlgChooseSubChannel(std::vector<Entry> entries, const CString& strCurrentID)
    : CChannelChoicePopup({9280, WM_CHOOSE_SUBCHANNEL, DlgAnswer::SubChannelJoinsHistory, FALSE}, s_Answers,
                          std::move(entries), strCurrentID)
{
}

BOOL CDlgChooseSubChannel::Popup(CPoint pt, CWnd* pOwner, LPCTSTR pszBouquetID, LPCTSTR pszChannelID,
                                 CChannelArray& channels, int nAnimationType)
{
    std::vector<Entry> entries = EntriesOf(channels, pszBouquetID);
    // Stops before a dialog is allocated.
    if (entries.empty()) return FALSE;
    return ShowPopup(new CDlgChooseSubChannel(std::move(entries), pszChannelID), pOwner, pt, FALSE, nAnimationType);
}
