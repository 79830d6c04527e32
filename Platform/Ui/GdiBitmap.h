// Bitmaps behind HBITMAP handles, held as QImage. Images with alpha are kept premultiplied, and
// the blit functions read them as GDI reads a 32-bit DIB: the stored colour bytes, alpha ignored
// (a fully transparent pixel reads as black).
#pragma once

#include <QtGui/QImage>

#include "GdiObject.h"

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

class AFX_EXT_CLASS GdiBitmap : public GdiObject {
public:
    explicit GdiBitmap(const QImage& image);

    HBITMAP GetHandle() { return static_cast<HBITMAP>(Handle()); }
    static GdiBitmap* FromHandle(HBITMAP h);
    QImage& Image() { return m_image; }
    int Describe(int size, void* out) const override;

private:
    QImage m_image;
};

// A bitmap holding a copy of the image; NULL for a null image.
AFX_EXT_CLASS HBITMAP CreateBitmapFromImage(const QImage& image);
// A bitmap from PNG bytes, a PNG file or a PNG image resource; NULL when it cannot be decoded.
AFX_EXT_CLASS HBITMAP LoadPngBitmap(const BYTE* data, size_t size);
AFX_EXT_CLASS HBITMAP LoadPngBitmapFile(LPCTSTR path);
// Image `id` of a module; a NULL module means the current resource module.
AFX_EXT_CLASS HBITMAP LoadPngBitmapResource(HINSTANCE module, UINT id);
// An opaque black bitmap of that size, as the screen stores pixels; NULL for an empty size or
// when it cannot be allocated. The device context does not matter here.
AFX_EXT_CLASS HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// The image behind a bitmap handle, or nullptr for an unknown handle.
AFX_EXT_CLASS QImage* BitmapImage(HBITMAP h);
// A pixel as GDI sees it: the stored (premultiplied) colour, alpha ignored.
AFX_EXT_CLASS QRgb GdiPixel(const QImage& image, int x, int y);
// An opaque copy of part of an image as GDI would copy it.
AFX_EXT_CLASS QImage GdiOpaqueCopy(const QImage& image, const QRect& part);
