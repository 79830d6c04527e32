// A ribbon button that shows a bitmap of its own, centred in its image place. The frame makes
// none itself; the class is there to be created by name.
#pragma once

#include "KitRibbon.h"

class CDistributorRibbonButton : public CBCGPRibbonButton {
    DECLARE_DYNCREATE(CDistributorRibbonButton)

public:
    CDistributorRibbonButton();
    // The command and the bitmap resource (loaded along the resource search).
    CDistributorRibbonButton(UINT nID, LPCTSTR lpszBitmapName);
    ~CDistributorRibbonButton() override;

    // The bitmap's size, 0 x 0 without one.
    CSize GetImageSize() const;
    HBITMAP GetBitmap() const { return m_hBitmap; }
    void OnDraw(CDC* pDC) override;

protected:
    HBITMAP m_hBitmap = nullptr;
};
