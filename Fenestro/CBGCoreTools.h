// Library-wide tools of the control library; static operations only.
#pragma once

#include "CDC.h"
#include "CRect.h"
#include "Object.h"

class AFX_EXT_CLASS CBGCoreTools : public CObject {
    DECLARE_DYNAMIC(CBGCoreTools)

public:
    // Width and height of the bitmap; (0, 0) for NULL or a bitmap that cannot be read.
    static CSize GetBitmapSize(HBITMAP hBitmap);
    // Draws the bitmap (its part of `sizeSrc` from the top left) stretched into `rcDest`. With
    // `bTransparent` the pixels of `crTransparent` are left out; with `bTopLeftKey` as well, the
    // colour of the bitmap's top-left pixel is left out instead, when it can be read.
    static void DrawBitmap(CDC* pDC, HBITMAP hBitmap, const CSize& sizeSrc, const CRect& rcDest, BOOL bTransparent,
                           BOOL bTopLeftKey, COLORREF crTransparent);
};
