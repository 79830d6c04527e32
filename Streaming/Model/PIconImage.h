// One channel logo: a PNG picture held as a bitmap, with the name it was asked for under.
#pragma once

#include "CBitmap.h"
#include "CDC.h"
#include "CRect.h"
#include "CString.h"

class AFX_EXT_CLASS CPIconImage : public CBitmap {
    DECLARE_DYNAMIC(CPIconImage)

public:
    CPIconImage();
    ~CPIconImage() override;

    // Loads the PNG file and names the logo; 0 for a null argument or a file that is no PNG.
    int LoadFromFile(LPCTSTR lpszPath, LPCTSTR lpszName);
    // Loads PNG resource `nID` of the current resource module and names the logo.
    int Load(UINT nID, LPCTSTR lpszName);
    // Stretches the logo into the rectangle; its top-left colour (white if unreadable) is left
    // out. Nothing is drawn without a bitmap. The int is not used.
    void DrawImage(CDC* pDC, CRect rect, int nUnused);

    const CSize& GetImageSize() const { return m_sizeImage; }
    LPCTSTR GetName() const { return m_strName; }
    int IsLoaded() const { return m_bLoaded; }
    void SetName(LPCTSTR lpszName)
    {
        if (lpszName) m_strName = lpszName;
    }

protected:
    // Replaces the picture by a freshly decoded one and takes its size and the name.
    int Take(HBITMAP hBitmap, LPCTSTR lpszName);

    CString m_strName;
    CSize m_sizeImage;
    int m_bLoaded;
};
