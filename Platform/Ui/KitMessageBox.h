// Message-box parameters and the kit's message box: icon, text, buttons by style, an optional
// check box. Modal through DoModal; non-modal through Create with the kit's template.
#pragma once

#include "Dialog.h"

#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFMASK 0x00000F00u
#define MB_HELP 0x00004000u
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// The kit's message-box dialog template.
#define IDD_BCGBARRES_MSG_BOX 17302
// The command id of the message box's check box.
#define IDC_BCGBARRES_MSG_CHECKBOX 17303

struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
};
typedef HELPINFO* LPHELPINFO;
typedef void (*MSGBOXCALLBACK)(LPHELPINFO);

struct MSGBOXPARAMS {
    UINT cbSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCTSTR lpszText;
    LPCTSTR lpszCaption;
    DWORD dwStyle;
    LPCTSTR lpszIcon;
    DWORD_PTR dwContextHelpId;
    MSGBOXCALLBACK lpfnMsgBoxCallback;
    DWORD dwLanguageId;
};

struct BCGP_MSGBOXPARAMS : MSGBOXPARAMS {
    BCGP_MSGBOXPARAMS() : MSGBOXPARAMS{sizeof(BCGP_MSGBOXPARAMS), nullptr, nullptr, nullptr, nullptr, MB_OK, nullptr, 0, nullptr, 0} {}
    BOOL bShowCheckBox = FALSE;
    BOOL bIsChecked = FALSE;
    LPCTSTR lpszCheckBoxText = nullptr;
    // Receives the answer of a box with a check box: 0 unticked, else the id of the closing button.
    int* puiAutoRespond = nullptr;
};

class AFX_EXT_CLASS CBCGPMessageBox : public CBCGPDialog {
    DECLARE_DYNAMIC(CBCGPMessageBox)

public:
    explicit CBCGPMessageBox(const BCGP_MSGBOXPARAMS* pParams);
    explicit CBCGPMessageBox(const MSGBOXPARAMS* pParams);

    // Only the kit's own template exists; an owner handle that is no window fails too.
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr) override;
    BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr) override;
    int DoModal() override;
    BOOL OnInitDialog() override;

    const BCGP_MSGBOXPARAMS& GetParams() const { return m_Params; }
    BOOL IsCheckBoxChecked() const;
    // Whether the box has a button that Esc and the close box stand for (Cancel, or OK alone).
    BOOL HasCancelButton() const { return m_bHasCancelButton; }
    // An OK-only box answers Esc and its close box with IDOK.
    BOOL IsOkOnly() const { return m_bOkOnly; }
    // The texts of the box's buttons in order, as shown.
    static CString ButtonText(UINT nID);

protected:
    // The kit's handling of a button: help, the check box, Esc without Cancel, then the answer
    // written to the state int and the modal run ended.
    void HandleButton(UINT nID);
    // The kit's help handling (the callback, else WM_HELP to the owner).
    void OnHelp();
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    BCGP_MSGBOXPARAMS m_Params;
    CString m_strText, m_strCaption, m_strCheckBox;
    BOOL m_bHasCancelButton = FALSE;
    BOOL m_bOkOnly = FALSE;
    QWidget* m_pCheckBox = nullptr;

private:
    void Init();
};
