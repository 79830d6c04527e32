// The library's message boxes: modal (the answer is the pressed button) or non-modal (the box
// deletes itself and posts its notification when its window is destroyed), optionally with a
// check box whose state the caller's int receives.
#pragma once

#include "KitMessageBox.h"

class AFX_EXT_CLASS CBGMessageBox : public CBCGPMessageBox {
    DECLARE_DYNAMIC(CBGMessageBox)

public:
    explicit CBGMessageBox(const BCGP_MSGBOXPARAMS* pParams);
    explicit CBGMessageBox(const MSGBOXPARAMS* pParams);

    void SetNotifyWindow(HWND hWnd) { m_hNotifyWnd = hWnd; }
    void SetNotificationMessage(UINT nMessage) { m_nNotificationMessage = nMessage; }
    void SetWParam(WORD wParam) { m_wNotifyParam = wParam; }
    void SetAutoDelete(BOOL bAutoDelete) { m_bAutoDelete = bAutoDelete; }

    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr) override;
    BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr) override;
    void PostNcDestroy() override;

    BOOL m_bAutoDelete;
    int m_nResult;
    HWND m_hNotifyWnd;
    UINT m_nNotificationMessage;
    WORD m_wNotifyParam;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnButton(UINT nID);
    afx_msg void OnDestroy();
};

AFX_EXT_CLASS int BGMessageBox(UINT nIDText, UINT nType = MB_OK, UINT nIDCheckText = 0, int* pnCheckState = nullptr);
AFX_EXT_CLASS int BGMessageBoxNonModal(UINT nIDText, UINT nType, UINT nIDCheckText, int* pnCheckState, CBGMessageBox** ppBox);
AFX_EXT_CLASS int BGMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, LPCTSTR lpszCheckText = nullptr, int* pnCheckState = nullptr);
AFX_EXT_CLASS int BGMessageBoxNonModal(LPCTSTR lpszText, UINT nType, LPCTSTR lpszCheckText, int* pnCheckState, CBGMessageBox** ppBox);
AFX_EXT_CLASS int BGMessageBox(HWND hWndOwner, LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType, LPCTSTR lpszCheckText = nullptr,
                               int* pnCheckState = nullptr);
AFX_EXT_CLASS int BGMessageBoxNonModal(HWND hWndOwner, LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType, LPCTSTR lpszCheckText,
                                       int* pnCheckState, CBGMessageBox** ppBox);
// Text and caption by string id; with a state int the check box shows (NULL check text: the
// library's "Don't show this message again.").
AFX_EXT_CLASS int BGMessageBox(HWND hWndOwner, UINT nIDText, UINT nIDCaption, UINT nType, int* pnCheckState,
                               LPCTSTR lpszCheckText = nullptr);
AFX_EXT_CLASS int BGMessageBoxNonModal(HWND hWndOwner, UINT nIDText, UINT nIDCaption, UINT nType, int* pnCheckState,
                                       LPCTSTR lpszCheckText, CBGMessageBox** ppBox);
AFX_EXT_CLASS int BGMessageBox(HWND hWndOwner, UINT nIDText, LPCTSTR lpszCaption, UINT nType);
AFX_EXT_CLASS int BGMessageBoxNonModal(HWND hWndOwner, UINT nIDText, LPCTSTR lpszCaption, UINT nType, CBGMessageBox** ppBox);
AFX_EXT_CLASS int BGMessageBoxEx(HWND hWndOwner, LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType, WORD wLanguageId, BOOL bModal,
                                 CBGMessageBox** ppBox, LPCTSTR lpszCheckText, int* pnCheckState);
AFX_EXT_CLASS int BGMessageBoxIndirect(const BCGP_MSGBOXPARAMS* pParams, BOOL bModal, CBGMessageBox** ppBox);
AFX_EXT_CLASS int BGMessageBoxIndirect(const MSGBOXPARAMS* pParams, BOOL bModal, CBGMessageBox** ppBox);
