// The base of the popups that offer a list of channels (sub-channels, channel history): the
// channels are copied when it opens, the current one is selected, and a choice is answered to
// the owner with a posted registered message and a tagCHANNELSWITCH. Closing it without a choice
// answers nothing.
#pragma once

#include <vector>

#include "ChannelSwitch.h"
#include "ComvaraPopupDlg.h"
#include "DialogAnswers.h"

class CChannelArray;

class AFX_EXT_CLASS CChannelChoicePopup : public CComvaraPopupDlg {
    DECLARE_DYNAMIC(CChannelChoicePopup)

public:
    enum { IDC_LIST = 9381, IDC_SWITCH = IDOK };

    struct Entry {
        CString strID, strName, strBouquetID, strSatIdx;
    };

    // How one kind of popup answers: its title, the message and wParam of its answer, and whether
    // the current channel is found by its exact ID or ignoring case.
    struct Kind {
        UINT nTitleID;
        UINT nAnswerMessage;
        WPARAM wAnswerParam;
        BOOL bExactID;
    };

protected:
    CChannelChoicePopup(const Kind& kind, CAnswerRing<tagCHANNELSWITCH>& answers, std::vector<Entry> entries,
                        const CString& strCurrentID);
    // The usable channels of the list; a channel without a bouquet ID takes the given one.
    static std::vector<Entry> EntriesOf(CChannelArray& channels, LPCTSTR pszBouquetID);

    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
    void Choose(int nIndex) override;

    Kind m_Kind;
    CAnswerRing<tagCHANNELSWITCH>& m_Answers;
    std::vector<Entry> m_Entries;
    CString m_strCurrentID;
};
