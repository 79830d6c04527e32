// The Qt side of the bitmaps: for the platform layer and for sources that paint; headers other
// modules include use Bitmap.h. Bitmaps behind HBITMAP handles, held as QImage. Images with alpha are kept premultiplied, and
// the blit functions read them as GDI reads a 32-bit DIB: the stored colour bytes, alpha ignored
// (a fully transparent pixel reads as black).
#pragma once

#include <QtGui/QImage>

#include "Bitmap.h"
#include "GdiObject.h"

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
// The image behind a bitmap handle, or nullptr for an unknown handle.
AFX_EXT_CLASS QImage* BitmapImage(HBITMAP h);
// A pixel as GDI sees it: the stored (premultiplied) colour, alpha ignored.
AFX_EXT_CLASS QRgb GdiPixel(const QImage& image, int x, int y);
// An opaque copy of part of an image as GDI would copy it.
AFX_EXT_CLASS QImage GdiOpaqueCopy(const QImage& image, const QRect& part);
