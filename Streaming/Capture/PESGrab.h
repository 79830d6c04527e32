// The recording grabber; for now its file-name cleaning.
#pragma once

#include "CString.h"

class AFX_EXT_CLASS CPESGrab {
public:
    // The name with line feed, carriage return, quotes, '*', '+', '/' and '?' made blanks, and ':'
    // from the third character on (a drive colon stays); empty for NULL.
    static CString GetRealFileName(LPCTSTR lpszFileName);
};
