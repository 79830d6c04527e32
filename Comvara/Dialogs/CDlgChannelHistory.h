// The channel-history popup: lists the channels of a history, newest last as the history keeps
// them, and answers the owner's choice with WM_CHOOSE_CHANNELHISTORY and a tagCHANNELSWITCH
// (DialogAnswers.h). Closing it without a choice answers nothing.
#pragma once

#include <vector>

#include "ChannelSwitch.h"
#include "ComvaraPopupDlg.h"
#include "DialogAnswers.h"

class CChannelArray;

class AFX_EXT_CLASS CDlgChannelHistory : public CComvaraPopupDlg {
    DECLARE_DYNAMIC(CDlgChannelHistory)

public:
    enum { IDD = 9290 };
    enum { IDC_LIST = 9391, IDC_SWITCH = IDOK };

    // Opens the popup centred on (x, y) with a copy of the history; the current channel is
    // selected. A channel without a bouquet ID of its own takes the given one. FALSE when the
    // history holds no usable channel or the popup cannot be shown.
    static BOOL Popup(CWnd* pOwner, int x, int y, LPCTSTR pszBouquetID, LPCTSTR pszChannelID, CChannelArray& history,
                      int nAnimationType);

    struct Entry {
        CString strID, strName, strBouquetID, strSatIdx;
    };

protected:
    CDlgChannelHistory(std::vector<Entry> entries, const CString& strCurrentID);
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
    void Choose(int nIndex) override;

    std::vector<Entry> m_Entries;
    CString m_strCurrentID;

    static CAnswerRing<tagCHANNELSWITCH> s_Answers;
};
