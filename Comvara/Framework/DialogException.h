// The dialog that tells the user of an exception the program caught: the exception's message in
// a modal message box over the given window.
#pragma once

#include "CString.h"
#include "Exceptions.h"

class CWnd;

class AFX_EXT_CLASS CDialogException {
public:
    // The exception stays the caller's; its message is taken now.
    CDialogException(const CException* pException, CWnd* pParentWnd = nullptr);
    // Shows the box; its answer (IDOK), or -1 when it could not be shown.
    int DoModal();
    const CString& GetMessageText() const { return m_strMessage; }

private:
    CString m_strMessage;
    CWnd* m_pParentWnd;
};
