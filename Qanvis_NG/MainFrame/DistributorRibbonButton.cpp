/*
 * Draws a ribbon button from a bitmap that it loads and deletes itself, and leaves the drawing to
 * the base class when there is no bitmap, device context or room.
 */
#include "DistributorRibbonButton.h"

#include "CBGCoreTools.h"
#include "GdiObject.h"

IMPLEMENT_DYNCREATE(CDistributorRibbonButton, CBCGPRibbonButton)

CDistributorRibbonButton::CDistributorRibbonButton() { m_nID = static_cast<UINT>(-1); }

CDistributorRibbonButton::CDistributorRibbonButton(UINT nID, LPCTSTR lpszBitmapName)
{
    m_nID = nID;
    m_hBitmap = CBGCoreTools::LoadBitmapW(lpszBitmapName);
    m_bIsLarge = m_hBitmap != nullptr;
}

CDistributorRibbonButton::~CDistributorRibbonButton()
{
    if (m_hBitmap) DeleteObject(m_hBitmap);
}

CSize CDistributorRibbonButton::GetImageSize() const
{
    return m_hBitmap ? CBGCoreTools::GetBitmapSize(m_hBitmap) : CSize(0, 0);
}

void CDistributorRibbonButton::OnDraw(CDC* pDC)
{
    if (!m_hBitmap || !pDC || m_rect.IsRectEmpty()) {
        CBCGPRibbonButton::OnDraw(pDC);
        return;
    }
    // The bitmap centred in the button's rectangle.
    const CSize size = GetImageSize();
    // With left 10, width 100 and a bitmap 40 wide, x is 10 + 60 / 2 = 40; a bitmap wider than the
    // rectangle overhangs it on both sides.
    const int x = m_rect.left + (m_rect.Width() - size.cx) / 2;
    const int y = m_rect.top + (m_rect.Height() - size.cy) / 2;
    CBGCoreTools::DrawBitmap(pDC, m_hBitmap, size, CRect(x, y, x + size.cx, y + size.cy), FALSE, FALSE, 0);
}
