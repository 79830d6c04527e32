// The live window's channel choice: the TV bouquets in a combo, the channels of the chosen bouquet
// in a list. A bouquet's channels are fetched from the receiver only while its list is empty. A
// chosen channel goes to the owner as "CDlgChooseChannel::WM_CHANNEL_CHANGED" (wParam 0) with the
// class's one switch record; combo and list stay disabled until the owner's switch ends.
#pragma once

#include "CBGPopupWindow.h"
#include "ChannelSwitch.h"
#include "ComboBouquest.h"
#include "ListBoxChannels.h"
#include "NuvGradientHeaderStatic.h"

class CDlgChooseChannel : public CBGPopupDlg {
    DECLARE_DYNCREATE(CDlgChooseChannel)

public:
    enum {
        IDD = 171,
        IDC_COMBOBOUQUETS = 263,
        IDC_LISTCHANNELS = 273,
        IDC_HEADER_BOUQUETS = 274,
        IDC_HEADER_CHANNELS = 275,
    };

    // Null texts leave the ids empty.
    CDlgChooseChannel(LPCTSTR pszBouquetID = nullptr, LPCTSTR pszChannelID = nullptr, CWnd* pOwner = nullptr);
    ~CDlgChooseChannel() override;

    // Shared by every instance; the owner reads it after the popup may have gone.
    static tagCHANNELSWITCH m_ChannelSwitch;
    // Only the application's archive keeps it; the popup opens at the mouse.
    static CPoint m_ptPosition;

    // Posts the record to the owner (nothing without one).
    virtual void PostChannelChanged(tagCHANNELSWITCH* pSwitch);
    // The owner's switch has ended: the channel that runs now is the marked one (a channel the
    // receiver refused is not).
    void ShowCurrentChannel(LPCTSTR lpszChannelID);

    CString m_strBouquetID;
    CString m_strChannelID;
    CComboBouquest m_comboBouquets;
    CNuvGradientHeaderStatic m_headerBouquets;
    CNuvGradientHeaderStatic m_headerChannels;
    CListBoxChannels m_listChannels;

protected:
    DECLARE_MESSAGE_MAP()
    BOOL OnInitDialog() override;

public:
    afx_msg void OnCbnSelchangeCombobouquets();
    afx_msg void OnChannelItemSelected(NMHDR* pNMHDR, LRESULT* pResult);

private:
    // Marks the dialog's channel in the bouquet's array and shows the array in the list.
    void ShowChannels(CBouquet* pBouquet);

    HWND m_hOwner = nullptr;
    DWORD m_dwWaitCursorId = 0;
};
