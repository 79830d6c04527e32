// Dialogs over QDialog, and the control kit's dialog classes. A dialog's controls are built in
// code by the dialog class (in OnInitDialog); the template id names the dialog. The buttons of a
// dialog send WM_COMMAND with their ids; Enter presses the default button, Esc and the close box
// send IDCANCEL, as the window system's dialogs do.
#pragma once

#include "Wnd.h"

class QKeyEvent;

class AFX_EXT_CLASS CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);

    // Creates the dialog, runs it until EndDialog and destroys it; the EndDialog result, IDCANCEL
    // when its window went without one, -1 when it could not be created.
    virtual int DoModal();
    // Creates the dialog non-modally (hidden until shown unless its style says WS_VISIBLE).
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    virtual BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // Ends a modal run with the result; a non-modal dialog is hidden.
    void EndDialog(int nResult);

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // A push button in the container that sends WM_COMMAND with its id to the dialog; the default
    // button takes Enter. GetDlgItem finds it once the dialog is initialised.
    QWidget* AddButton(QWidget* container, UINT nID, LPCTSTR text, BOOL bDefault = FALSE);

    // The dialog keys, one rule for every way a dialog is shown (modal, non-modal, inside a popup
    // window, as a form): a Return or Esc that none of the window's controls took. Return on a
    // list with a selected item was that list's; else it presses the focused push button, else
    // the default button. Esc presses the button with id IDCANCEL. Without such a button a
    // dialog (bCommands TRUE) gets IDOK or IDCANCEL, as the window system's dialogs do; a form
    // gets nothing. TRUE when the key was taken.
    static BOOL TakeDialogKey(CWnd* pDlg, UINT nVirtKey, BOOL bCommands);
    // The same for a Qt key press: Return, Enter and Esc without modifiers, else FALSE.
    static BOOL TakeDialogKey(CWnd* pDlg, const QKeyEvent* pEvent, BOOL bCommands);

    UINT m_nIDTemplate = 0;
    CString m_strTemplateName;
    CWnd* m_pParentWnd = nullptr;

protected:
    QWidget* CreateWidget(QWidget* parent, DWORD dwStyle) override;
    // Creates the window for Create and DoModal; FALSE when it cannot.
    virtual BOOL CreateDialogWindow(CWnd* pParentWnd, BOOL bModal);
    BOOL m_bInModal = FALSE;
};

// The kit's dialog: the visual manager's look for the client area and, optionally, the frame.
class AFX_EXT_CLASS CBCGPDialog : public CDialog {
    DECLARE_DYNAMIC(CBCGPDialog)

public:
    CBCGPDialog();
    explicit CBCGPDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CBCGPDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);

    void EnableVisualManagerStyle(BOOL bEnable = TRUE, BOOL bNCArea = FALSE);
    BOOL IsVisualManagerStyle() const { return m_bVisualManagerStyle; }
    BOOL IsVisualManagerNCArea() const { return m_bVisualManagerNCArea; }

protected:
    BOOL CreateDialogWindow(CWnd* pParentWnd, BOOL bModal) override;
    void ApplyVisualManagerStyle();
    BOOL m_bVisualManagerStyle = FALSE;
    BOOL m_bVisualManagerNCArea = FALSE;
};

// Options of the kit's light box: the dimming of the window behind it.
struct CBCGPLightBoxDialogOptions {
    int m_nOpacity = 128;  // 0..255, how dark the window behind gets
    BOOL m_bCloseOnClick = FALSE;
};

// A dialog shown over its parent, which is dimmed while it is open.
class AFX_EXT_CLASS CBCGPLightBoxDialog : public CBCGPDialog {
    DECLARE_DYNAMIC(CBCGPLightBoxDialog)

public:
    CBCGPLightBoxDialog(const CSize& sizeContent, LPCTSTR lpszText, const CBCGPLightBoxDialogOptions* pOptions = nullptr);
    CBCGPLightBoxDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr, const CBCGPLightBoxDialogOptions* pOptions = nullptr);
    CBCGPLightBoxDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr,
                        const CBCGPLightBoxDialogOptions* pOptions = nullptr);
    int DoModal() override;
    // Creates the light box non-modally over its parent and shows it.
    virtual BOOL Create();
    BOOL OnInitDialog() override;
    BOOL DestroyWindow() override;

protected:
    BOOL CreateDialogWindow(CWnd* pParentWnd, BOOL bModal) override;
    CSize m_sizeContent;
    CString m_strText;
    CBCGPLightBoxDialogOptions m_Options;
    QWidget* m_pDimmer = nullptr;
};

#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_FILEMUSTEXIST 0x00001000u

// The file dialog: open or save, a default extension, a start name and a filter
// ("Text (*.txt)|*.txt|All (*.*)|*.*||").
class AFX_EXT_CLASS CBCGPFileDialog : public CObject {
    DECLARE_DYNAMIC(CBCGPFileDialog)

public:
    CBCGPFileDialog(LPCTSTR lpszCaption, BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                    DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                    CWnd* pParentWnd = nullptr);
    // IDOK with a chosen file, else IDCANCEL.
    virtual int DoModal();
    CString GetPathName() const { return m_strPathName; }

protected:
    CString m_strCaption, m_strDefExt, m_strFileName, m_strFilter, m_strPathName;
    BOOL m_bOpenFileDialog;
    DWORD m_dwFlags;
    CWnd* m_pParentWnd;
};
