/*
 * Looks up controls by id and remembers the last one, so a failed validation can focus it before
 * throwing.
 */
#include "DataExchange.h"

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    // Stored before the lookup, so the id is kept even when no such control exists.
    m_idLastControl = nIDC;
    CWnd* ctrl = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    return ctrl ? ctrl->GetSafeHwnd() : nullptr;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) { return PrepareCtrl(nIDC); }

void CDataExchange::Fail()
{
    if (m_pDlgWnd && m_idLastControl)
        if (CWnd* ctrl = m_pDlgWnd->GetDlgItem(m_idLastControl)) ctrl->SetFocus();
    throw new CUserException();
}
