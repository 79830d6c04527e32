// The application base of the suite: idle sleep, exceptions of window procedures logged, the
// window layout kept in the registry store.
#pragma once

#include "BCGKit.h"

class AFX_EXT_CLASS CBGWinApp : public CBCGPWinApp {
    DECLARE_DYNAMIC(CBGWinApp)

public:
    CBGWinApp();

    void EnableOwnExceptionHandling(BOOL bEnable) { m_bOwnExceptionHandling = bEnable; }
    void ShowStandardExceptionMessageBox(BOOL bShow) { m_bShowExceptionMessageBox = bShow; }

    BOOL OnIdle(LONG lCount) override;
    LRESULT ProcessWndProcException(CException* e, const MSG* pMsg) override;
    // String 8003 of the resource search ("Datei" / "File"), "Datei" when it is not found.
    CString GetScenicRibbonLable() override;
    // Logs the exception (and shows it when the message box is switched on); FALSE: not resolved.
    virtual BOOL HandleAppException(CException* e);

    BOOL LoadState(LPCTSTR lpszSectionName = nullptr, CBCGPFrameImpl* pFrameImpl = nullptr) override;
    BOOL SaveState(LPCTSTR lpszSectionName = nullptr, CBCGPFrameImpl* pFrameImpl = nullptr) override;
    void PreSaveState() override;
    // The normalised registry path of the layout's section, with the sub-section appended.
    CString GetRegSectionPath(LPCTSTR szSectionAdd = nullptr) override;

    BOOL m_bOwnExceptionHandling;
    BOOL m_bShowExceptionMessageBox;

protected:
    DECLARE_MESSAGE_MAP()
};

// A registry path with single backslashes (forward slashes count as backslashes) and one at the end.
AFX_EXT_CLASS CString BGNormalizeRegPath(LPCTSTR path);
