#include "PESGrab.h"

CString CPESGrab::GetRealFileName(LPCTSTR lpszFileName)
{
    CString name;
    if (!lpszFileName) return name;
    for (int i = 0; lpszFileName[i]; ++i) {
        TCHAR c = lpszFileName[i];
        switch (c) {
        case u'\n':
        case u'\r':
        case u'"':
        case u'\'':
        case u'*':
        case u'+':
        case u'/':
        case u'?':
            c = u' ';
            break;
        case u':':
            if (i >= 2) c = u' ';
            break;
        default:
            break;
        }
        name += c;
    }
    return name;
}
