// Bitmaps as handles, without Qt: what headers of other modules may include. GdiBitmap.h has the
// Qt side (the image behind a handle).
#pragma once

#include <cstddef>

#include "WinTypes.h"

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
typedef BITMAP* LPBITMAP;

// A bitmap from PNG bytes, a PNG file or a PNG image resource; NULL when it cannot be decoded.
AFX_EXT_CLASS HBITMAP LoadPngBitmap(const BYTE* data, size_t size);
AFX_EXT_CLASS HBITMAP LoadPngBitmapFile(LPCTSTR path);
// Image `id` of a module; a NULL module means the current resource module.
AFX_EXT_CLASS HBITMAP LoadPngBitmapResource(HINSTANCE module, UINT id);
// An opaque black bitmap of that size, as the screen stores pixels; NULL for an empty size or
// when it cannot be allocated. The device context does not matter here.
AFX_EXT_CLASS HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
