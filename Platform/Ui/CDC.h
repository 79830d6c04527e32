// MFC's device context over Qt: paints with a QPainter on a paint device (a widget, a QImage),
// or, as a memory DC, on the bitmap selected into it. The DC's HDC is the CDC object itself.
#pragma once


#include "CRect.h"
#include "CSize.h"
#include "CString.h"
#include "GdiObject.h"

class QImage;
class QPainter;
class QPaintDevice;

#define SRCCOPY 0x00CC0020u
#define CLR_INVALID 0xFFFFFFFFu

class AFX_EXT_CLASS CDC {
public:
    CDC();
    // Paints on the device with a painter of its own, opened when first needed.
    explicit CDC(QPaintDevice* device);
    // Paints through a painter the caller owns and keeps active (e.g. in a paint event).
    explicit CDC(QPainter* painter);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_valid ? reinterpret_cast<HDC>(const_cast<CDC*>(this)) : nullptr; }
    static CDC* FromHandle(HDC hdc) { return reinterpret_cast<CDC*>(hdc); }

    // Makes this a memory DC; it draws on nothing until a bitmap is selected.
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();
    // Selects a bitmap into a memory DC; returns the one selected before (NULL when none), or
    // NULL without a change when the handle is unknown or this is not a memory DC.
    HBITMAP SelectObject(HBITMAP bitmap);

    // Copies (SRCCOPY only) a source rectangle stretched onto the destination rectangle, nearest
    // pixel as GDI stretches by default. Negative (mirroring) sizes are not supported.
    BOOL StretchBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, int srcWidth, int srcHeight, DWORD rop);
    // As StretchBlt, but leaves out the source pixels of the transparent colour.
    BOOL TransparentBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, int srcWidth, int srcHeight,
                        UINT crTransparent);
    // The colour of a pixel, CLR_INVALID outside the surface or without one.
    COLORREF GetPixel(int x, int y);

    // The painter drawing on this DC's surface, or nullptr when it has none.
    QPainter* GetPainter();

    // Drawing of the controls' own painting (text, fills, focus rectangles).
    void FillSolidRect(const RECT& rc, COLORREF color);
    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const { return m_textColor; }
    int SetBkMode(int mode);
    // The font object selected into the DC (an HFONT); returns the one selected before.
    HGDIOBJ SelectFont(HGDIOBJ hFont);
    // Single-line text, vertically centred, clipped to the rectangle (DT_* flags: left, centre, right).
    void DrawText(const CString& text, const RECT& rc, UINT nFormat);
    void DrawFocusRect(const RECT& rc);
    // Text at a point, turned anticlockwise by the selected font's escapement (tenths of a
    // degree) about it; the point is the text's top-left corner before turning. Only the glyphs
    // are drawn.
    BOOL TextOut(int x, int y, const CString& text);
    // The unturned size of the text in the selected font.
    CSize GetTextExtent(const CString& text);
    // Clipping to a rectangle (NULL removes it).
    void IntersectClipRect(const RECT* rc);

private:
    QImage* Surface();
    const QImage* SourceImage();
    void EndOwnPainter();
    BOOL Blit(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, int srcWidth, int srcHeight, bool keyed,
              COLORREF key);

    bool m_valid = false;
    bool m_memory = false;
    QPaintDevice* m_device = nullptr;
    QPainter* m_painter = nullptr;  // borrowed
    QPainter* m_ownPainter = nullptr;  // owned
    HBITMAP m_bitmap = nullptr;
    COLORREF m_textColor = 0;
    int m_bkMode = 2;
    HGDIOBJ m_font = nullptr;
};

#define TRANSPARENT 1
#define OPAQUE 2
#define DT_LEFT 0x0000u
#define DT_CENTER 0x0001u
#define DT_RIGHT 0x0002u
#define DT_VCENTER 0x0004u
#define DT_SINGLELINE 0x0020u
#define DT_END_ELLIPSIS 0x8000u
