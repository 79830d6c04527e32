/*
 * Makes bitmap handles from Qt images, PNG data and blank sizes, and reads pixels the way GDI
 * would. The PNG loaders funnel into LoadPngBitmap; it and CreateCompatibleBitmap end in
 * CreateBitmapFromImage, where a GdiBitmap registers itself and its handle goes to the caller, who
 * frees it with DeleteObject. A failure on the way yields a null handle.
 */
#include "GdiBitmap.h"

#include <QtCore/QFile>

#include "File.h"
#include "Resources.h"

namespace {
// Premultiplied 32-bit: the layout whose colour bytes GDI would blit.
QImage Normalised(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied) return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}
}  // namespace

GdiBitmap::GdiBitmap(const QImage& image) : m_image(Normalised(image)) {}

// The cast turns a live handle of another kind of GDI object, such as a font, into nullptr.
GdiBitmap* GdiBitmap::FromHandle(HBITMAP h) { return dynamic_cast<GdiBitmap*>(GdiObject::FromHandle(h)); }

int GdiBitmap::Describe(int size, void* out) const
{
    // A null buffer asks for the size needed; a short one gets nothing written, not a partial
    // description.
    if (!out) return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP* bm = static_cast<BITMAP*>(out);
    bm->bmType = 0;
    bm->bmWidth = m_image.width();
    bm->bmHeight = m_image.height();
    bm->bmWidthBytes = static_cast<LONG>(m_image.bytesPerLine());
    bm->bmPlanes = 1;
    bm->bmBitsPixel = 32;
    bm->bmBits = nullptr;
    return static_cast<int>(sizeof(BITMAP));
}

HBITMAP CreateBitmapFromImage(const QImage& image)
{
    if (image.isNull()) return nullptr;
    return (new GdiBitmap(image))->GetHandle();
}

HBITMAP LoadPngBitmap(const BYTE* data, size_t size)
{
    // The size is checked against INT32_MAX because it is cast to int for the decoder; a larger
    // value would not survive the cast.
    if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return nullptr;
    QImage image;
    if (!image.loadFromData(data, static_cast<int>(size), "PNG")) return nullptr;
    return CreateBitmapFromImage(image);
}

HBITMAP LoadPngBitmapFile(LPCTSTR path)
{
    if (!path) return nullptr;
    // Paths come in the system's own form, backslashes as separators.
    QFile f(QString::fromStdString(AfxNativePath(path)));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = f.readAll();
    return LoadPngBitmap(reinterpret_cast<const BYTE*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

HBITMAP LoadPngBitmapResource(HINSTANCE module, UINT id)
{
    const BYTE* data = nullptr;
    size_t size = 0;
    if (!Resources::FindImage(module ? module : AfxGetResourceHandle(), id, data, size)) return nullptr;
    return LoadPngBitmap(data, size);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return nullptr;  // too large to allocate
    image.fill(Qt::black);
    return CreateBitmapFromImage(image);
}

QImage* BitmapImage(HBITMAP h)
{
    GdiBitmap* b = GdiBitmap::FromHandle(h);
    return b ? &b->Image() : nullptr;
}

QRgb GdiPixel(const QImage& image, int x, int y)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
        return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] | 0xFF000000u;
    // Other formats are brought to the same premultiplied colour first: half-transparent white
    // (alpha 128) reads as grey 128.
    return qPremultiply(image.pixel(x, y)) | 0xFF000000u;
}

QImage GdiOpaqueCopy(const QImage& image, const QRect& part)
{
    // Only the overlap is read, but the result keeps the size of `part`: with part.left() at -2,
    // image column 0 lands in column 2, and columns 0 and 1 stay black.
    const QRect r = part.intersected(image.rect());
    QImage out(part.size(), QImage::Format_RGB32);
    if (out.isNull()) return out;
    out.fill(Qt::black);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y - part.top()));
        for (int x = r.left(); x <= r.right(); ++x) line[x - part.left()] = GdiPixel(image, x, y);
    }
    return out;
}
