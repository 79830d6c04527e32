/*
 * Decodes a PNG from a file or a resource into a bitmap handle and draws it. Both loaders end in
 * Take, which swaps the handle, size and name together.
 */
#include "PIconImage.h"

#include "CBGCoreTools.h"
#include "GdiBitmap.h"

IMPLEMENT_DYNAMIC(CPIconImage, CBitmap)

CPIconImage::CPIconImage() : m_sizeImage(0, 0), m_bLoaded(0) {}

CPIconImage::~CPIconImage() = default;

int CPIconImage::Take(HBITMAP hBitmap, LPCTSTR lpszName)
{
    // A failed decode leaves here before anything changes, so the previous logo stays usable.
    if (!hBitmap) return 0;
    // The old bitmap must be freed before Attach, which would otherwise overwrite its handle and
    // leak it.
    DeleteObject();
    Attach(hBitmap);
    m_sizeImage = CBGCoreTools::GetBitmapSize(hBitmap);
    m_strName = lpszName;
    m_bLoaded = 1;
    return 1;
}

int CPIconImage::LoadFromFile(LPCTSTR lpszPath, LPCTSTR lpszName)
{
    if (!lpszPath || !lpszName) return 0;
    return Take(LoadPngBitmapFile(lpszPath), lpszName);
}

int CPIconImage::Load(UINT nID, LPCTSTR lpszName)
{
    if (!lpszName) return 0;
    return Take(LoadPngBitmapResource(nullptr, nID), lpszName);
}

void CPIconImage::DrawImage(CDC* pDC, CRect rect, int)
{
    if (!m_hObject) return;
    CBGCoreTools::DrawBitmap(pDC, m_hObject, m_sizeImage, rect, TRUE, TRUE, RGB(255, 255, 255));
}
