// CDlgReboot: the popup the main window shows while the receiver reboots: a line of text and a
// marquee that runs until the popup closes.
#pragma once

#include "CBGControls.h"
#include "CBGPopupWindow.h"
#include "CBGProgressCtrl.h"
#include "KitWidgets.h"

class CDlgReboot : public CBGPopupDlg {
    DECLARE_DYNCREATE(CDlgReboot)

public:
    enum : UINT { IDD = 467, IDC_PROGRESS = 470, IDC_TEXT = 471 };

    explicit CDlgReboot(CWnd* pOwner = nullptr);
    BOOL OnInitDialog() override;
    CBGProgressCtrl& GetProgress() { return m_wndProgress; }
    CWnd* GetOwnerWnd() const { return m_pOwner; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnDestroy();

    CWnd* m_pOwner;
    CBGProgressCtrl m_wndProgress;
    CBCGPStatic m_wndText;
};
