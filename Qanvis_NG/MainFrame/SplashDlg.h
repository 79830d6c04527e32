// The start-up splash window: the program picture with rounded corners under a header line in
// which the start-up progress texts appear. A click hides it for the rest of the start-up.
#pragma once

#include "CBGDialog.h"
#include "CBGPictureWnd.h"
#include "NuvGradientHeaderStatic.h"

class CSplashDlg : public CBGDialog {
    DECLARE_DYNAMIC(CSplashDlg)

public:
    enum : UINT { IDD = 157, IDC_PICTURE = 270, IDC_HEADER = 472 };

    CSplashDlg();
    ~CSplashDlg() override;

    // The splash table: the start counter modulo 6 picks "Splash1" (0, and any negative rest) to
    // "Splash6" (5); the text is black on "Splash3" and "Splash5", white on the others.
    static CString GetSplashImage(int nStartCounter, COLORREF& clrText);
    // The image resource of a splash name ("Splash1" to "Splash6"); 0 for another name.
    static UINT GetSplashImageId(LPCTSTR lpszName);

    void SetBitmapName(LPCTSTR lpszName) { m_strBitmapName = lpszName ? lpszName : u""; }
    void SetVersion(LPCTSTR lpszVersion) { m_strVersion = lpszVersion ? lpszVersion : u""; }
    void SetTextColor(COLORREF clr) { m_clrText = clr; }
    // The header line shows two blanks and the text; nothing for a null text or before the window.
    void SetProgressText(LPCTSTR lpszText);
    CString GetProgressText() const;
    CBGPictureWnd& GetPicture() { return m_wndPicture; }

    BOOL OnInitDialog() override;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

    CBGPictureWnd m_wndPicture;
    CString m_strBitmapName;
    CString m_strVersion;
    COLORREF m_clrText = RGB(255, 255, 255);
    CNuvGradientHeaderStatic m_wndHeader;
    CString m_strHeader;
};
