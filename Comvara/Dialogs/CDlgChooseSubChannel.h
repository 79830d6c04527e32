// The sub-channel popup: lists the sub-channels of the current channel and answers the owner's
// choice with WM_CHOOSE_SUBCHANNEL and a tagCHANNELSWITCH (DialogAnswers.h). Closing it without
// a choice answers nothing.
#pragma once

#include <vector>

#include "ChannelSwitch.h"
#include "ComvaraPopupDlg.h"
#include "DialogAnswers.h"

class CChannelArray;

class AFX_EXT_CLASS CDlgChooseSubChannel : public CComvaraPopupDlg {
    DECLARE_DYNAMIC(CDlgChooseSubChannel)

public:
    enum { IDD = 9280 };
    enum { IDC_LIST = 9381, IDC_SWITCH = IDOK };

    // Opens the popup centred on the point with a copy of the channels; the current channel is
    // selected. A channel without a bouquet ID of its own takes the given one. FALSE when the
    // list is empty or the popup cannot be shown.
    static BOOL Popup(CPoint pt, CWnd* pOwner, LPCTSTR pszBouquetID, LPCTSTR pszChannelID, CChannelArray& channels,
                      int nAnimationType);

    struct Entry {
        CString strID, strName, strBouquetID, strSatIdx;
    };

protected:
    CDlgChooseSubChannel(std::vector<Entry> entries, const CString& strCurrentID);
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
    void Choose(int nIndex) override;

    std::vector<Entry> m_Entries;
    CString m_strCurrentID;

    static CAnswerRing<tagCHANNELSWITCH> s_Answers;
};
