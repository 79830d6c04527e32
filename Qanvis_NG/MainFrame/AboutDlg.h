// The about popup: the program picture with the version text, a support button and a donation
// button that passes command 188 to the main window.
#pragma once

#include "CBGControls.h"
#include "CBGPictureWnd.h"
#include "CBGPopupWindow.h"

class CAboutDlg : public CBGPopupDlg {
    DECLARE_DYNCREATE(CAboutDlg)

public:
    enum : UINT { IDD = 100, IDC_SUPPORT = 262, IDC_PICTURE = 270, IDC_DONATE = 188 };

    explicit CAboutDlg(CWnd* pParent = nullptr);

    void SetBitmapName(LPCTSTR lpszName) { m_strBitmapName = lpszName ? lpszName : u""; }
    void SetVersion(LPCTSTR lpszVersion) { m_strVersion = lpszVersion ? lpszVersion : u""; }
    void SetTextColor(COLORREF clr) { m_clrText = clr; }
    CBGPictureWnd& GetPicture() { return m_wndPicture; }
    CBGButton& GetDonateButton() { return m_wndDonate; }

    // Opens the popup centred over the main window; it frees itself when it closes.
    static CAboutDlg* Show(CWnd* pMainWnd, LPCTSTR lpszImage, COLORREF clrText, LPCTSTR lpszVersion, int nAnimation);
    // The support forum's address (a build setting; empty: the button does nothing).
    static void SetSupportAddress(LPCTSTR lpszAddress);

    BOOL OnInitDialog() override;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnSupport();
    afx_msg void OnDonate();

    COLORREF m_clrText = RGB(255, 255, 255);
    CString m_strBitmapName;
    CString m_strVersion;
    CWnd* m_pParent;
    CBGPictureWnd m_wndPicture;
    CBGButton m_wndDonate;
    CBGButton m_wndSupport;
};
