#include "CBGCoreTools.h"

#include "GdiBitmap.h"

IMPLEMENT_DYNAMIC(CBGCoreTools, CObject)

CSize CBGCoreTools::GetBitmapSize(HBITMAP hBitmap)
{
    BITMAP bm{};
    if (hBitmap && GetObject(hBitmap, sizeof(BITMAP), &bm) == static_cast<int>(sizeof(BITMAP))) return CSize(bm.bmWidth, bm.bmHeight);
    return CSize(0, 0);
}

void CBGCoreTools::DrawBitmap(CDC* pDC, HBITMAP hBitmap, const CSize& sizeSrc, const CRect& rcDest, BOOL bTransparent,
                              BOOL bTopLeftKey, COLORREF crTransparent)
{
    // A handle that names no bitmap is drawn as nothing, like NULL (not as a black box).
    if (!pDC || !hBitmap || !BitmapImage(hBitmap)) return;
    CDC dcSrc;
    dcSrc.CreateCompatibleDC(pDC);
    const HBITMAP hOldSrc = dcSrc.SelectObject(hBitmap);

    const int width = rcDest.Width(), height = rcDest.Height();
    if (!bTransparent) {
        pDC->StretchBlt(rcDest.left, rcDest.top, width, height, &dcSrc, 0, 0, sizeSrc.cx, sizeSrc.cy, SRCCOPY);
    } else {
        HBITMAP hStage = CreateCompatibleBitmap(pDC->GetSafeHdc(), width, height);
        if (hStage) {
            CDC dcStage;
            dcStage.CreateCompatibleDC(pDC);
            const HBITMAP hOldStage = dcStage.SelectObject(hStage);
            if (bTopLeftKey) {
                const COLORREF corner = dcSrc.GetPixel(0, 0);
                if (corner != CLR_INVALID) crTransparent = corner;
            }
            if (dcStage.StretchBlt(0, 0, width, height, &dcSrc, 0, 0, sizeSrc.cx, sizeSrc.cy, SRCCOPY))
                pDC->TransparentBlt(rcDest.left, rcDest.top, width, height, &dcStage, 0, 0, width, height, crTransparent);
            dcStage.SelectObject(hOldStage);
            dcStage.DeleteDC();
            DeleteObject(hStage);
        }
    }
    dcSrc.SelectObject(hOldSrc);
}
