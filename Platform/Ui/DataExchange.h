// Dialog data exchange: moves values between a window's controls and variables. A failed
// validation throws a CUserException* (the catcher calls Delete) after the exchange has marked the failing control, so the
// caller (UpdateData) can keep the dialog open with the variables unchanged.
#pragma once

#include "Exceptions.h"
#include "Wnd.h"

class AFX_EXT_CLASS CUserException : public CSimpleException {};

class AFX_EXT_CLASS CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The control with that id (remembered for Fail); NULL when the window has none.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    int GetFailedCtrlId() const { return m_idLastControl; }
    // Marks the last prepared control as the failing one, gives it the focus and throws.
    [[noreturn]] void Fail();

private:
    int m_idLastControl = 0;
};
