/*
 * Owns a list of logos, finds them by name without regard to case, and deletes them when it is
 * emptied or destroyed.
 */
#include "PIconImageArray.h"

CPIconImageArray::~CPIconImageArray() { RemoveAll(); }

CPIconImage* CPIconImageArray::FindImage(LPCTSTR lpszChannelName, LPCTSTR lpszPIconName) const
{
    if (!lpszChannelName) return nullptr;
    const INT_PTR count = GetSize();
    // The whole list is searched for the logo name first, so such a match in the last slot beats a
    // channel-name match in the first.
    if (lpszPIconName) {
        for (INT_PTR i = 0; i < count; ++i) {
            CPIconImage* image = GetAt(i);
            if (image && CString(image->GetName()).CompareNoCase(lpszPIconName) == 0) return image;
        }
    }
    for (INT_PTR i = 0; i < count; ++i) {
        CPIconImage* image = GetAt(i);
        if (image && CString(image->GetName()).CompareNoCase(lpszChannelName) == 0) return image;
    }
    return nullptr;
}

void CPIconImageArray::RemoveAll()
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        // The base class frees only the pointer slots, so each logo has to be deleted before them.
        delete ElementAt(i);
        ElementAt(i) = nullptr;
    }
    CArray<CPIconImage*, CPIconImage*>::RemoveAll();
}
