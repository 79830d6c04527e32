/*
 * Moves one bitmap handle into and out of its owning object.
 */
#include "CBitmap.h"

IMPLEMENT_DYNAMIC(CBitmap, CObject)

CBitmap::~CBitmap() { DeleteObject(); }

BOOL CBitmap::Attach(HBITMAP hBitmap)
{
    if (!hBitmap || m_hObject) return FALSE;
    m_hObject = hBitmap;
    return TRUE;
}

HBITMAP CBitmap::Detach()
{
    HBITMAP h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CBitmap::DeleteObject()
{
    if (!m_hObject) return FALSE;
    // Detach clears m_hObject first, so the destructor cannot free the handle again.
    return ::DeleteObject(Detach());
}
