// MFC's bitmap object: owns one bitmap handle (GdiBitmap.h) and frees it with itself.
#pragma once

#include "Bitmap.h"
#include "GdiObject.h"
#include "Object.h"

class AFX_EXT_CLASS CBitmap : public CObject {
    DECLARE_DYNAMIC(CBitmap)

public:
    CBitmap() = default;
    ~CBitmap() override;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    operator HBITMAP() const { return m_hObject; }
    HBITMAP GetSafeHandle() const { return m_hObject; }
    // Takes over a handle; FALSE (and nothing changed) for NULL or while one is attached.
    BOOL Attach(HBITMAP hBitmap);
    HBITMAP Detach();
    // Frees the attached bitmap; FALSE when there is none.
    BOOL DeleteObject();

    HBITMAP m_hObject = nullptr;
};
