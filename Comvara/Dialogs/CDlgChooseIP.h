// The host list popup: the hosts a network scan found; the chosen one answers the owner with
// WM_CHOOSE_IP and its IPv4 number (DialogAnswers.h). Closing it without a choice answers nothing.
#pragma once

#include <vector>

#include "ComvaraPopupDlg.h"
#include "DialogAnswers.h"

// A host found in the network.
struct tagNETWORKHOST {
    DWORD dwIP;        // IPv4 number, host order (192.168.0.1 is 0xC0A80001)
    CString strName;   // its name, empty when it has none
};
typedef std::vector<tagNETWORKHOST> CNetworkHostArray;

class AFX_EXT_CLASS CDlgChooseIP : public CComvaraPopupDlg {
    DECLARE_DYNAMIC(CDlgChooseIP)

public:
    enum { IDD = 9285 };
    enum { IDC_LIST = 9386, IDC_TAKE = IDOK };

    // Opens the popup with its top left corner at the point (under the button that asked).
    static BOOL Popup(CWnd* pOwner, CPoint ptTopLeft, const CNetworkHostArray& hosts, int nAnimationType);

    // "192.168.0.1" for 0xC0A80001.
    static CString FormatIP(DWORD dwIP);

protected:
    explicit CDlgChooseIP(const CNetworkHostArray& hosts);
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
    void Choose(int nIndex) override;

    CNetworkHostArray m_Hosts;
};
