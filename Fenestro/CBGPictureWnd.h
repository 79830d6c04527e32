// A bitmap stretched over the whole window with a version text in the lower right corner (the
// about box and the splash window).
#pragma once

#include "CDC.h"
#include "KitControls.h"

class AFX_EXT_CLASS CBGPictureWnd : public CBCGPWnd {
    DECLARE_DYNCREATE(CBGPictureWnd)

public:
    CBGPictureWnd();
    ~CBGPictureWnd() override;

    BOOL LoadBitmapW(LPCTSTR lpszResourceName, BOOL bRedraw = TRUE);
    BOOL LoadBitmapW(UINT nIDResource, BOOL bRedraw = TRUE);
    void SetVersion(LPCTSTR lpszVersion);
    CString GetVersion() const { return m_strVersion; }
    void SetTextColor(COLORREF clr) { m_clrText = clr; }
    HBITMAP GetBitmap() const { return m_hBitmap; }
    CSize GetBitmapSize() const { return CSize(m_nWidth, m_nHeight); }
    // Where the version text goes in the client area (empty without a text).
    CRect GetVersionRect(CDC* pDC) const;

protected:
    void OnPaintContent(void* pPainter) override;
    void DrawPicture(CDC* pDC);
    void DrawVersion(CDC* pDC);
    // Showing the window paints it whole (the window system does that on every show).

private:
    HBITMAP m_hBitmap = nullptr;
    int m_nWidth = 0, m_nHeight = 0;
    CString m_strVersion;
    COLORREF m_clrText = RGB(255, 255, 255);
};

// The base of the library's browser child windows.
class CBGWnd : public CBCGPWnd {
    DECLARE_DYNCREATE(CBGWnd)
};
