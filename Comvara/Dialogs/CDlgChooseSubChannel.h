// The sub-channel popup: lists the sub-channels of the current channel and answers the owner's
// choice with WM_CHOOSE_SUBCHANNEL and a tagCHANNELSWITCH (DialogAnswers.h). Closing it without
// a choice answers nothing.
#pragma once

#include "ChannelChoicePopup.h"

class AFX_EXT_CLASS CDlgChooseSubChannel : public CChannelChoicePopup {
    DECLARE_DYNAMIC(CDlgChooseSubChannel)

public:
    enum { IDD = 9280 };

    // Opens the popup centred on the point with a copy of the channels; the current channel is
    // selected (its ID compared ignoring case). A channel without a bouquet ID of its own takes
    // the given one. FALSE when the list is empty or the popup cannot be shown.
    static BOOL Popup(CPoint pt, CWnd* pOwner, LPCTSTR pszBouquetID, LPCTSTR pszChannelID, CChannelArray& channels,
                      int nAnimationType);

protected:
    CDlgChooseSubChannel(std::vector<Entry> entries, const CString& strCurrentID);

    static CAnswerRing<tagCHANNELSWITCH> s_Answers;
};
