/*
 * Shows message boxes with two lifetimes. The overloads taking strings, string ids or a default
 * owner pass through BGMessageBoxEx, which fills a BCGP_MSGBOXPARAMS, to BGMessageBoxIndirect.
 * There a modal box lives on the stack and its pressed button is returned, while a non-modal box
 * lives on the heap with m_bAutoDelete set. For the latter, OnButton records the answer and
 * destroys the window, OnDestroy posts the answer, and PostNcDestroy deletes the object, in that
 * order.
 */
#include "BGMessageBox.h"

#include <QApplication>
#include <QWidget>

#include "CBGLocalResource.h"
#include "FenestroModule.h"
#include "Resources.h"
#include "Trace.h"
#include "WinApp.h"

IMPLEMENT_DYNAMIC(CBGMessageBox, CBCGPMessageBox)

BEGIN_MESSAGE_MAP(CBGMessageBox, CBCGPMessageBox)
ON_COMMAND_RANGE(1, 65534, OnButton)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CBGMessageBox::CBGMessageBox(const BCGP_MSGBOXPARAMS* pParams)
    : CBCGPMessageBox(pParams), m_bAutoDelete(FALSE), m_nResult(IDCANCEL), m_hNotifyWnd(nullptr),
      m_nNotificationMessage(WM_NONMODALMESSAGEBOX_DESTROYED), m_wNotifyParam(0)
{
}

// m_nResult starts at IDCANCEL, so a box whose window is destroyed without a button going through
// OnButton posts a cancel.
CBGMessageBox::CBGMessageBox(const MSGBOXPARAMS* pParams)
    : CBCGPMessageBox(pParams), m_bAutoDelete(FALSE), m_nResult(IDCANCEL), m_hNotifyWnd(nullptr),
      m_nNotificationMessage(WM_NONMODALMESSAGEBOX_DESTROYED), m_wNotifyParam(0)
{
}

BOOL CBGMessageBox::Create(UINT nIDTemplate, CWnd* pParentWnd) { return CBCGPMessageBox::Create(nIDTemplate, pParentWnd); }
BOOL CBGMessageBox::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd) { return CBCGPMessageBox::Create(lpszTemplateName, pParentWnd); }

// Without m_bAutoDelete the base's HandleButton does the work. The rest serves the box that
// deletes itself: help, the check box and a cancel the box does not offer return early, before the
// caller's int is written or the window destroyed.
void CBGMessageBox::OnButton(UINT nID)
{
    if (!m_bAutoDelete) {
        HandleButton(nID);
        return;
    }
    if (nID == IDHELP) {
        OnHelp();
        return;
    }
    if (nID == IDC_BCGBARRES_MSG_CHECKBOX) return;
    if (nID == IDCANCEL && !HasCancelButton()) return;
    // The int receives the button's id, not a plain 1: Yes with the check box ticked stores IDYES,
    // 6, and Yes without the tick stores 0. A non-modal box writes it after the creating call has
    // returned, so the int must live at least as long as the box.
    if (m_Params.puiAutoRespond) {
        *m_Params.puiAutoRespond = 0;
        if (m_Params.bShowCheckBox && IsCheckBoxChecked()) *m_Params.puiAutoRespond = static_cast<int>(nID);
    }
    if (IsOkOnly() && nID == IDCANCEL) nID = IDOK;
    m_nResult = static_cast<int>(nID);
    // OnDestroy and PostNcDestroy both run inside this call and the latter deletes the object, so
    // no member may be touched after it.
    DestroyWindow();
}

void CBGMessageBox::OnDestroy()
{
    const HWND hNotify = m_hNotifyWnd;
    const UINT message = m_nNotificationMessage;
    const int result = m_nResult;
    // The high word of wParam is m_wNotifyParam and the low word the dialog id: after SetWParam(3)
    // the receiver gets 3 * 65536 + IDD_BCGBARRES_MSG_BOX. lParam is the button. The message is
    // queued, so the box may already be deleted when it arrives.
    if (hNotify) {
        // A window that has gone gets nothing: the post fails quietly.
        ::PostMessage(hNotify, message, static_cast<WPARAM>(m_wNotifyParam) * 65536u + IDD_BCGBARRES_MSG_BOX, result);
    }
}

// m_bAutoDelete may be TRUE only for a box made with new; the modal box is a local variable that
// its own scope destroys.
void CBGMessageBox::PostNcDestroy()
{
    if (m_bAutoDelete) delete this;
}

namespace {
CString AppName()
{
    CWinApp* app = AfxGetApp();
    if (app && !app->m_pszAppName.IsEmpty()) return app->m_pszAppName;
    const QString name = QApplication::applicationName();
    return CString(reinterpret_cast<const char16_t*>(name.utf16()));
}

// The active window, else the main window, else null for a box without an owner.
HWND ActiveWindow()
{
    CWnd* wnd = CWnd::FromWidget(QApplication::activeWindow());
    if (!wnd) wnd = AfxGetMainWnd();
    return wnd ? wnd->m_hWnd : nullptr;
}

CString Load(UINT id)
{
    CString s;
    s.LoadString(id);  // a string that cannot be loaded stays empty
    return s;
}

// The library's own "Don't show this message again.", found although the library is not in the
// caller's resource search.
CString DontShowAgain()
{
    // The string must be loaded while local exists; the return value is built before local is
    // destroyed.
    CBGLocalResource local(ThisModuleResourceHandle());
    return Load(8000);
}
}  // namespace

// The result is the pressed button for a modal box, but only TRUE or FALSE for the creation of a
// non-modal one. *ppBox is cleared first, so it is non-null only after a non-modal success.
int BGMessageBoxIndirect(const BCGP_MSGBOXPARAMS* pParams, BOOL bModal, CBGMessageBox** ppBox)
{
    if (ppBox) *ppBox = nullptr;
    if (!pParams) return bModal ? 0 : FALSE;
    if (bModal) {
        CBGMessageBox box(pParams);
        return box.DoModal();
    }
    auto* box = new CBGMessageBox(pParams);
    box->m_bAutoDelete = TRUE;
    // The owner is notified unless the caller redirects it through *ppBox; with a null window
    // OnDestroy posts nothing.
    box->m_hNotifyWnd = pParams->hwndOwner;
    if (!box->Create(IDD_BCGBARRES_MSG_BOX, CWnd::FromHandle(pParams->hwndOwner))) {
        // Nothing will ever delete a box without a window, and the caller must not keep it.
        CTRACE(CTRACE_LEVEL_FAILURE, u"BGMessageBoxIndirect: the non-modal message box could not be created...");
        delete box;
        return FALSE;
    }
    if (ppBox) *ppBox = box;
    box->ShowWindow(SW_SHOW);
    return TRUE;
}

int BGMessageBoxIndirect(const MSGBOXPARAMS* pParams, BOOL bModal, CBGMessageBox** ppBox)
{
    if (ppBox) *ppBox = nullptr;
    if (!pParams) return bModal ? 0 : FALSE;
    BCGP_MSGBOXPARAMS params;
    // Only the plain part is copied, and the check box fields keep what construction gave them.
    // The copy also brings the plain structure's cbSize, so the size has to be set after it.
    static_cast<MSGBOXPARAMS&>(params) = *pParams;
    params.cbSize = sizeof(BCGP_MSGBOXPARAMS);
    return BGMessageBoxIndirect(&params, bModal, ppBox);
}

int BGMessageBoxEx(HWND hWndOwner, LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType, WORD wLanguageId, BOOL bModal, CBGMessageBox** ppBox,
                   LPCTSTR lpszCheckText, int* pnCheckState)
{
    BCGP_MSGBOXPARAMS params;
    params.cbSize = sizeof(BCGP_MSGBOXPARAMS);
    params.hwndOwner = hWndOwner;
    params.hInstance = nullptr;
    params.lpszText = lpszText;
    params.lpszCaption = lpszCaption;
    params.dwStyle = nType;
    params.dwLanguageId = wLanguageId;
    // The check box needs both a text and an int. Any non-zero int starts it ticked, so a button
    // id stored by an earlier box, such as 6, can be passed in again unchanged.
    if (lpszCheckText && pnCheckState) {
        params.bShowCheckBox = TRUE;
        params.bIsChecked = *pnCheckState != 0;
        params.lpszCheckBoxText = lpszCheckText;
        params.puiAutoRespond = pnCheckState;
    }
    return BGMessageBoxIndirect(&params, bModal, ppBox);
}

int BGMessageBox(HWND hWndOwner, LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType, LPCTSTR lpszCheckText, int* pnCheckState)
{
    return BGMessageBoxEx(hWndOwner, lpszText, lpszCaption, nType, 0, TRUE, nullptr, lpszCheckText, pnCheckState);
}

int BGMessageBoxNonModal(HWND hWndOwner, LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType, LPCTSTR lpszCheckText, int* pnCheckState,
                         CBGMessageBox** ppBox)
{
    return BGMessageBoxEx(hWndOwner, lpszText, lpszCaption, nType, 0, FALSE, ppBox, lpszCheckText, pnCheckState);
}

int BGMessageBox(LPCTSTR lpszText, UINT nType, LPCTSTR lpszCheckText, int* pnCheckState)
{
    return BGMessageBox(ActiveWindow(), lpszText, AppName(), nType, lpszCheckText, pnCheckState);
}

int BGMessageBoxNonModal(LPCTSTR lpszText, UINT nType, LPCTSTR lpszCheckText, int* pnCheckState, CBGMessageBox** ppBox)
{
    return BGMessageBoxNonModal(ActiveWindow(), lpszText, AppName(), nType, lpszCheckText, pnCheckState, ppBox);
}

int BGMessageBox(UINT nIDText, UINT nType, UINT nIDCheckText, int* pnCheckState)
{
    // The text is held in a local because the call below receives only a pointer into it.
    const CString check = nIDCheckText && pnCheckState ? Load(nIDCheckText) : CString();
    return BGMessageBox(Load(nIDText), nType, nIDCheckText && pnCheckState ? static_cast<LPCTSTR>(check) : nullptr, pnCheckState);
}

int BGMessageBoxNonModal(UINT nIDText, UINT nType, UINT nIDCheckText, int* pnCheckState, CBGMessageBox** ppBox)
{
    const CString check = nIDCheckText && pnCheckState ? Load(nIDCheckText) : CString();
    return BGMessageBoxNonModal(Load(nIDText), nType, nIDCheckText && pnCheckState ? static_cast<LPCTSTR>(check) : nullptr, pnCheckState,
                                ppBox);
}

int BGMessageBox(HWND hWndOwner, UINT nIDText, UINT nIDCaption, UINT nType, int* pnCheckState, LPCTSTR lpszCheckText)
{
    // Here the int alone decides whether there is a check box; a null text selects the library's
    // sentence instead of turning the check box off.
    const CString check = pnCheckState ? (lpszCheckText ? CString(lpszCheckText) : DontShowAgain()) : CString();
    return BGMessageBox(hWndOwner, Load(nIDText), Load(nIDCaption), nType, pnCheckState ? static_cast<LPCTSTR>(check) : nullptr,
                        pnCheckState);
}

int BGMessageBoxNonModal(HWND hWndOwner, UINT nIDText, UINT nIDCaption, UINT nType, int* pnCheckState, LPCTSTR lpszCheckText,
                         CBGMessageBox** ppBox)
{
    const CString check = pnCheckState ? (lpszCheckText ? CString(lpszCheckText) : DontShowAgain()) : CString();
    return BGMessageBoxNonModal(hWndOwner, Load(nIDText), Load(nIDCaption), nType, pnCheckState ? static_cast<LPCTSTR>(check) : nullptr,
                                pnCheckState, ppBox);
}

int BGMessageBox(HWND hWndOwner, UINT nIDText, LPCTSTR lpszCaption, UINT nType)
{
    return BGMessageBox(hWndOwner, Load(nIDText), lpszCaption, nType, nullptr, nullptr);
}

int BGMessageBoxNonModal(HWND hWndOwner, UINT nIDText, LPCTSTR lpszCaption, UINT nType, CBGMessageBox** ppBox)
{
    return BGMessageBoxNonModal(hWndOwner, Load(nIDText), lpszCaption, nType, nullptr, nullptr, ppBox);
}
