/*
 * Paints a bitmap stretched to the client area and puts a version text over it. LoadBitmapW
 * replaces the owned bitmap and records its size, which DrawPicture uses as the source area of the
 * stretch. OnPaintContent wraps the given painter in a device context, and picture and text are
 * drawn through it in that order.
 */
#include "CBGPictureWnd.h"

#include <QFontMetrics>
#include <QPainter>

#include "CBGCoreTools.h"
#include "ColorRef.h"
#include "GdiBitmap.h"

IMPLEMENT_DYNCREATE(CBGPictureWnd, CBCGPWnd)
IMPLEMENT_DYNCREATE(CBGWnd, CBCGPWnd)

CBGPictureWnd::CBGPictureWnd() = default;

CBGPictureWnd::~CBGPictureWnd()
{
    // The window goes first, so no paint can use the bitmap once it is deleted.
    if (m_hWnd) DestroyWindow();
    if (m_hBitmap) DeleteObject(m_hBitmap);
}

BOOL CBGPictureWnd::LoadBitmapW(UINT nIDResource, BOOL bRedraw) { return LoadBitmapW(MAKEINTRESOURCE(nIDResource), bRedraw); }

BOOL CBGPictureWnd::LoadBitmapW(LPCTSTR lpszResourceName, BOOL bRedraw)
{
    if (m_hBitmap) DeleteObject(m_hBitmap);
    m_hBitmap = lpszResourceName ? CBGCoreTools::LoadBitmapW(lpszResourceName) : nullptr;
    if (!m_hBitmap) return FALSE;
    const CSize size = CBGCoreTools::GetBitmapSize(m_hBitmap);
    m_nWidth = size.cx;
    m_nHeight = size.cy;
    if (bRedraw && m_hWnd && IsWindowVisible()) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return TRUE;
}

void CBGPictureWnd::SetVersion(LPCTSTR lpszVersion)
{
    if (!lpszVersion) return;
    // One leading underscore is dropped: "_1.2" is kept as "1.2".
    m_strVersion = lpszVersion[0] == u'_' ? lpszVersion + 1 : lpszVersion;
}

void CBGPictureWnd::OnPaintContent(void* pPainter)
{
    // Without a bitmap nothing is drawn: the background stays as it was.
    if (!m_hBitmap) return;
    CDC dc(static_cast<QPainter*>(pPainter));
    DrawPicture(&dc);
}

void CBGPictureWnd::DrawPicture(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    CDC mem;
    mem.CreateCompatibleDC(pDC);
    const HBITMAP old = mem.SelectObject(m_hBitmap);
    pDC->StretchBlt(0, 0, rc.Width(), rc.Height(), &mem, 0, 0, m_nWidth, m_nHeight, SRCCOPY);
    // The bitmap must be selected out again before the memory context goes, as this object still
    // owns it.
    mem.SelectObject(old);
    DrawVersion(pDC);
}

CRect CBGPictureWnd::GetVersionRect(CDC* pDC) const
{
    QPainter* p = pDC ? pDC->GetPainter() : nullptr;
    if (m_strVersion.IsEmpty() || !p) return CRect();
    // Measured with the painter's own font, the one DrawVersion draws with, so rectangle and text
    // agree.
    const QSize extent = QFontMetrics(p->font()).size(Qt::TextSingleLine, QString::fromUtf16(m_strVersion.GetString()));
    if (extent.width() < 1 || extent.height() < 1) return CRect();
    CRect rc;
    GetClientRect(&rc);
    // The text keeps 10 pixels from the right and 5 from the bottom: in a 400 x 300 client area, a
    // text of 60 x 12 gets (330, 283, 390, 295).
    const int right = rc.right - 10, bottom = rc.bottom - 5;
    return CRect(right - extent.width(), bottom - extent.height(), right, bottom);
}

void CBGPictureWnd::DrawVersion(CDC* pDC)
{
    const CRect rc = GetVersionRect(pDC);
    if (rc.IsRectEmpty()) return;
    QPainter* p = pDC->GetPainter();
    p->save();  // the previous pen and background mode come back
    p->setBackgroundMode(Qt::TransparentMode);
    p->setPen(QColorFromColorRef(m_clrText));
    p->drawText(QRect(rc.left, rc.top, rc.Width(), rc.Height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                QString::fromUtf16(m_strVersion.GetString()));
    p->restore();
}
