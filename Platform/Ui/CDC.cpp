/*
 * Turns GDI-style drawing calls into QPainter calls on a widget, an image or a selected bitmap.
 * The drawing methods get their painter from GetPainter, which hands out the borrowed one, or
 * opens the DC's own on first use and keeps it. Pixels are read through SourceImage, which closes
 * that own painter first. A memory DC needs CreateCompatibleDC and then SelectObject before it has
 * a surface.
 */
#include "CDC.h"

#include <QtGui/QPainter>

#include "ColorRef.h"
#include "GdiBitmap.h"

CDC::CDC() = default;

CDC::CDC(QPaintDevice* device) : m_valid(device != nullptr), m_device(device) {}

CDC::CDC(QPainter* painter) : m_valid(painter != nullptr), m_device(painter ? painter->device() : nullptr), m_painter(painter) {}

CDC::~CDC() { DeleteDC(); }

BOOL CDC::CreateCompatibleDC(CDC*)
{
    DeleteDC();
    m_valid = true;
    m_memory = true;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    if (!m_valid) return FALSE;
    // The painter must end while its bitmap or device is still attached; only then is the bitmap's
    // selection count given back.
    EndOwnPainter();
    if (GdiBitmap* b = GdiBitmap::FromHandle(m_bitmap)) --b->m_selectCount;
    m_bitmap = nullptr;
    m_device = nullptr;
    m_painter = nullptr;
    m_valid = m_memory = false;
    return TRUE;
}

HBITMAP CDC::SelectObject(HBITMAP bitmap)
{
    GdiBitmap* b = GdiBitmap::FromHandle(bitmap);
    if (!m_memory || !b) return nullptr;
    // An open painter still targets the old bitmap, and GetPainter would go on returning it after
    // the switch.
    EndOwnPainter();
    HBITMAP old = m_bitmap;
    if (GdiBitmap* o = GdiBitmap::FromHandle(old)) --o->m_selectCount;
    ++b->m_selectCount;
    m_bitmap = bitmap;
    return old;
}

void CDC::EndOwnPainter()
{
    if (m_ownPainter) {
        m_ownPainter->end();
        delete m_ownPainter;
        m_ownPainter = nullptr;
    }
}

QImage* CDC::Surface()
{
    if (m_memory) return BitmapImage(m_bitmap);
    // The type check is what makes the cast valid; a widget has no image to read, so it yields
    // nullptr.
    if (m_device && m_device->devType() == QInternal::Image) return static_cast<QImage*>(m_device);
    return nullptr;
}

QPainter* CDC::GetPainter()
{
    if (m_painter) return m_painter;
    if (m_ownPainter) return m_ownPainter;
    QPaintDevice* target = m_memory ? static_cast<QPaintDevice*>(BitmapImage(m_bitmap)) : m_device;
    if (!target) return nullptr;
    // Held by unique_ptr so that a failed begin frees the painter; m_ownPainter only ever gets an
    // active one.
    auto p = std::make_unique<QPainter>();
    if (!p->begin(target)) return nullptr;
    m_ownPainter = p.release();
    return m_ownPainter;
}

const QImage* CDC::SourceImage()
{
    // What our own painter drew must be in the image before it is read.
    EndOwnPainter();
    return Surface();
}

COLORREF CDC::GetPixel(int x, int y)
{
    const QImage* img = SourceImage();
    if (!img || !img->valid(x, y)) return CLR_INVALID;
    return ColorRefFromQRgb(GdiPixel(*img, x, y));
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, int srcWidth, int srcHeight, DWORD rop)
{
    if (rop != SRCCOPY) return FALSE;
    return Blit(x, y, width, height, pSrcDC, xSrc, ySrc, srcWidth, srcHeight, false, 0);
}

BOOL CDC::TransparentBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, int srcWidth, int srcHeight,
                         UINT crTransparent)
{
    return Blit(x, y, width, height, pSrcDC, xSrc, ySrc, srcWidth, srcHeight, true, crTransparent);
}

BOOL CDC::Blit(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, int srcWidth, int srcHeight, bool keyed,
               COLORREF key)
{
    if (!pSrcDC || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return FALSE;
    const QImage* src = pSrcDC->SourceImage();
    if (!src) return FALSE;
    QImage part = GdiOpaqueCopy(*src, QRect(xSrc, ySrc, srcWidth, srcHeight));
    if (part.isNull()) return FALSE;
    // Scaling comes before keying, and takes nearest pixels, so no blended colours arise that
    // would miss the key.
    if (srcWidth != width || srcHeight != height) part = part.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (part.isNull()) return FALSE;
    if (keyed) {
        // Alpha is masked off on both sides, so only the colour counts: a red key, COLORREF
        // 0x0000FF, is compared as 0xFF0000.
        const QRgb k = QRgbFromColorRef(key) & 0xFFFFFFu;
        // This format has an alpha channel, so a pixel set to 0 is fully transparent and drawImage
        // leaves the destination there unchanged.
        part = part.convertToFormat(QImage::Format_ARGB32);
        for (int row = 0; row < part.height(); ++row) {
            QRgb* line = reinterpret_cast<QRgb*>(part.scanLine(row));
            for (int col = 0; col < part.width(); ++col)
                if ((line[col] & 0xFFFFFFu) == k) line[col] = 0;
        }
    }
    // Fetched only after the source is read: when a DC copies from itself, SourceImage deletes the
    // own painter, and an earlier pointer would dangle.
    QPainter* p = GetPainter();
    if (!p) return FALSE;
    p->drawImage(QPoint(x, y), part);
    return TRUE;
}

// ---- the controls' drawing ---------------------------------------------------------------

#include "Font.h"

void CDC::FillSolidRect(const RECT& rc, COLORREF color)
{
    if (QPainter* p = GetPainter()) p->fillRect(QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top), QColorFromColorRef(color));
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    const COLORREF old = m_textColor;
    m_textColor = color;
    return old;
}

int CDC::SetBkMode(int mode)
{
    const int old = m_bkMode;
    m_bkMode = mode;
    return old;
}

HGDIOBJ CDC::SelectFont(HGDIOBJ hFont)
{
    const HGDIOBJ old = m_font;
    // Kept even without a surface, because GetTextExtent then measures with it and TextOut reads
    // its escapement.
    m_font = hFont;
    if (QPainter* p = GetPainter()) {
        if (CFont* f = CFont::FromHandle(hFont)) p->setFont(f->GetQFont());
    }
    return old;
}

void CDC::DrawText(const CString& text, const RECT& rc, UINT nFormat)
{
    QPainter* p = GetPainter();
    if (!p) return;
    const QRect r(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    int align = Qt::AlignVCenter;
    // DT_CENTER wins over DT_RIGHT when both are set; neither means left.
    align |= (nFormat & DT_CENTER) ? Qt::AlignHCenter : (nFormat & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    QString s = QString::fromUtf16(text.GetString());
    if (nFormat & DT_END_ELLIPSIS) s = p->fontMetrics().elidedText(s, Qt::ElideRight, r.width());
    // Save and restore keep the pen change away from a borrowed painter's owner and from later
    // drawing.
    p->save();
    p->setPen(QColorFromColorRef(m_textColor));
    p->drawText(r, align, s);
    p->restore();
}

void CDC::DrawFocusRect(const RECT& rc)
{
    QPainter* p = GetPainter();
    if (!p) return;
    p->save();
    QPen pen(QColor(0, 0, 0, 160));
    pen.setStyle(Qt::DotLine);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the size given, hence the -1: for edges 0 and
    // 10 the width is 9 and pixels 0 to 9 are drawn.
    p->drawRect(QRect(rc.left, rc.top, rc.right - rc.left - 1, rc.bottom - rc.top - 1));
    p->restore();
}

BOOL CDC::TextOut(int x, int y, const CString& text)
{
    QPainter* p = GetPainter();
    if (!p) return FALSE;
    // Zeroed, so without a known font the escapement is 0 and the text is not turned.
    LOGFONTW lf{};
    if (CFont* f = CFont::FromHandle(m_font)) f->GetLogFont(&lf);
    p->save();
    p->setPen(QColorFromColorRef(m_textColor));
    // Moving the origin first makes the rotation turn about (x, y).
    p->translate(x, y);
    // Qt turns clockwise for positive degrees, so the sign flips: an escapement of 900 becomes
    // rotate(-90).
    if (lf.lfEscapement != 0) p->rotate(-lf.lfEscapement / 10.0);
    // drawText takes the baseline, so the ascent moves the text down until its top is at the
    // point.
    p->drawText(0, p->fontMetrics().ascent(), QString::fromUtf16(text.GetString()));
    p->restore();
    return TRUE;
}

CSize CDC::GetTextExtent(const CString& text)
{
    QPainter* p = GetPainter();
    // Without a surface the selected font still measures.
    const CFont* font = p ? nullptr : CFont::FromHandle(m_font);
    // With neither a surface nor a known font, Qt's default font measures.
    const QFontMetrics fm = p ? p->fontMetrics() : QFontMetrics(font ? font->GetQFont() : QFont());
    const QString s = QString::fromUtf16(text.GetString());
    return CSize(fm.horizontalAdvance(s), fm.height());
}

void CDC::IntersectClipRect(const RECT* rc)
{
    QPainter* p = GetPainter();
    if (!p) return;
    // A rectangle can only narrow the present clip; NULL switches clipping off altogether.
    if (!rc) p->setClipping(false);
    else p->setClipRect(QRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top), Qt::IntersectClip);
}
