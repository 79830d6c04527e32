// The channel-history popup: lists the channels of a history in its order and answers the
// owner's choice with WM_CHOOSE_CHANNELHISTORY and a tagCHANNELSWITCH (DialogAnswers.h). Closing
// it without a choice answers nothing.
#pragma once

#include "ChannelChoicePopup.h"

class AFX_EXT_CLASS CDlgChannelHistory : public CChannelChoicePopup {
    DECLARE_DYNAMIC(CDlgChannelHistory)

public:
    enum { IDD = 9290 };

    // Opens the popup centred on (x, y) with a copy of the history; the current channel is
    // selected (the history tells channels apart by their exact ID). A channel without a bouquet
    // ID of its own takes the given one. FALSE when the history holds no usable channel or the
    // popup cannot be shown.
    static BOOL Popup(CWnd* pOwner, int x, int y, LPCTSTR pszBouquetID, LPCTSTR pszChannelID, CChannelArray& history,
                      int nAnimationType);

protected:
    CDlgChannelHistory(std::vector<Entry> entries, const CString& strCurrentID);

    static CAnswerRing<tagCHANNELSWITCH> s_Answers;
};
