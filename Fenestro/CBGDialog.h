// The dialog bases of the suite: the modal dialog that takes its resources from a chosen module,
// the light box, and the file dialog.
#pragma once

#include "Dialog.h"
#include "SignalMutex.h"

class AFX_EXT_CLASS CBGDialog : public CBCGPDialog {
    DECLARE_DYNAMIC(CBGDialog)

public:
    // Visual-manager style for the client area only.
    CBGDialog();
    // Visual-manager style with the frame.
    explicit CBGDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CBGDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);

    // The module the dialog's resources come from; NULL: the current resource search.
    void SetLocalResource(HINSTANCE hInstance) { m_hLocalResource = hInstance; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    int DoModal() override;
    BOOL OnInitDialog() override;

    HINSTANCE m_hLocalResource;
};

class AFX_EXT_CLASS CBGLightBoxDialog : public CBCGPLightBoxDialog {
    DECLARE_DYNAMIC(CBGLightBoxDialog)

public:
    CBGLightBoxDialog(const CSize& sizeContent, LPCTSTR lpszText, HINSTANCE hInstance,
                      const CBCGPLightBoxDialogOptions* pOptions = nullptr);
    CBGLightBoxDialog(UINT nIDTemplate, HINSTANCE hInstance, CWnd* pParentWnd = nullptr,
                      const CBCGPLightBoxDialogOptions* pOptions = nullptr);
    CBGLightBoxDialog(LPCTSTR lpszTemplateName, HINSTANCE hInstance, CWnd* pParentWnd = nullptr,
                      const CBCGPLightBoxDialogOptions* pOptions = nullptr);

    void SetLocalResource(HINSTANCE hInstance) { m_hLocalResource = hInstance; }
    int DoModal() override;
    // Non-modal: the created light box becomes the active one.
    BOOL Create() override;

    // The light box created last and not yet destroyed; guarded by m_Lock.
    static CBGLightBoxDialog* m_pActiveLightDialogBox;
    static CSignalMutex m_Lock;

    HINSTANCE m_hLocalResource;

protected:
    // After the window is gone (the window system's last message to it): the active light box
    // is forgotten, whichever light box it was.
    void OnNcDestroy();
    void PostNcDestroy() override;
};

class AFX_EXT_CLASS CBGFileDialog : public CBCGPFileDialog {
    DECLARE_DYNAMIC(CBGFileDialog)

public:
    CBGFileDialog(LPCTSTR lpszCaption, BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                  DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
};
