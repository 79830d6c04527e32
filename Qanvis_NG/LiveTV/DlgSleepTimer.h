// The live window's sleep timer: a choice of minutes and whether the PC shuts down (checked) or
// the live window closes when the time is up. Ok posts "CDlgSleepTimer::WM_SLEEP_TIMER" (wParam
// the shutdown flag, lParam the minutes) to the owner and closes the popup.
#pragma once

#include "CBGPopupWindow.h"
#include "KitWidgets.h"
#include "NuvGradientHeaderStatic.h"

class CNuvVideoDisplay;
class QCheckBox;

class CDlgSleepTimer : public CBGPopupDlg {
    DECLARE_DYNCREATE(CDlgSleepTimer)

public:
    enum {
        IDD = 720,
        IDC_OK = 735,
        IDC_DURATION = 736,
        IDC_SHUTDOWN = 737,
        IDC_HEADER = 739,
    };
    // The choices' strings, in their order.
    enum { IDS_FIRST_CHOICE = 700, IDS_LAST_CHOICE = 709 };

    CDlgSleepTimer(CNuvVideoDisplay* pDisplay = nullptr, CWnd* pOwner = nullptr);

    // The leading number of a text as the C library reads it ("90 Minutes" 90, "No Sleep Timer" 0).
    static int LeadingNumber(LPCTSTR pszText);

    CNuvVideoDisplay* m_pDisplay;
    BOOL m_bShutdown;
    CNuvGradientHeaderStatic m_header;
    CBCGPComboBox m_comboDuration;

protected:
    DECLARE_MESSAGE_MAP()
    BOOL OnInitDialog() override;

public:
    afx_msg void OnClickedOk();

private:
    CWnd* m_pOwner;
    HWND m_hOwner;
    QCheckBox* m_pShutdown = nullptr;
};
