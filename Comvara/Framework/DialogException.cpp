/*
 * Shows a caught exception as a modal error box; a null exception gives a fixed text, and a null
 * parent gives a box without an owner.
 */
#include "DialogException.h"

#include "KitMessageBox.h"

CDialogException::CDialogException(const CException* pException, CWnd* pParentWnd) : m_pParentWnd(pParentWnd)
{
    m_strMessage = pException ? pException->GetMessage() : CString(u"Unknown exception");
}

int CDialogException::DoModal()
{
    BCGP_MSGBOXPARAMS params;
    params.hwndOwner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    params.lpszText = m_strMessage;
    params.dwStyle = MB_OK | MB_ICONHAND;
    CBCGPMessageBox box(&params);
    return box.DoModal();
}
