/*
 * Gives the library one shared top-level frame, plus helpers for bitmaps and the screen. The frame
 * held in g_pBCGPTopLevelFrame takes precedence over a window's own frame and so is the one asked
 * whether the application is busy. Loading a bitmap resolves the name separately in each module
 * until one yields an image; drawing goes through memory contexts, with an intermediate bitmap
 * when a colour is left out.
 */
#include "CBGCoreTools.h"

#include <QGuiApplication>
#include <QScreen>

#include <vector>

#include "BCGKit.h"
#include "CoreTools.h"
#include "FenestroModule.h"
#include "GdiBitmap.h"
#include "Resources.h"

IMPLEMENT_DYNAMIC(CBGCoreTools, CObject)

CFrameWnd* CBGCoreTools::BGSetTopLevelFrame(CFrameWnd* pFrame)
{
    CCoreTools::SetTopLevelFrame(pFrame ? pFrame->GetSafeHwnd() : nullptr);
    CFrameWnd* old = g_pBCGPTopLevelFrame;
    g_pBCGPTopLevelFrame = pFrame;
    return old;
}

CFrameWnd* CBGCoreTools::BGGetTopLevelFrame(const CWnd* pWnd)
{
    if (g_pBCGPTopLevelFrame) return g_pBCGPTopLevelFrame;
    return pWnd ? pWnd->GetTopLevelFrame() : nullptr;
}

BOOL CBGCoreTools::IsTopLevelFrameBussy(CWnd* pWnd, int wParam)
{
    CFrameWnd* frame = BGGetTopLevelFrame(pWnd);
    if (!frame) return FALSE;
    // Sent, not posted: the answer counts. A frame that does not answer the message says 0.
    return ::SendMessage(frame->GetSafeHwnd(), WM_APPLICATION_BUSSY, static_cast<WPARAM>(wParam), 0) != 0 ? TRUE : FALSE;
}

namespace {
// The image id a resource name stands for in the module: a numeric name itself, "#123", or the
// id of the image of that name; 0 when it names nothing there.
UINT ImageIdIn(HINSTANCE module, LPCTSTR lpszResourceName)
{
    const uintptr_t raw = reinterpret_cast<uintptr_t>(lpszResourceName);
    // Values up to 0xFFFF are ids packed into the pointer, not addresses, so this test must come
    // before the name is read.
    if (raw <= 0xFFFF) return static_cast<UINT>(raw);
    if (lpszResourceName[0] == u'#') {
        UINT id = 0;
        const char16_t* p = lpszResourceName + 1;
        // The bound on id ends the loop long before the number could overflow. "#65535" gives
        // 65535; "#70000" is refused as too large, "#12a" for its trailing letter and "#" for
        // having no digits.
        for (; *p >= u'0' && *p <= u'9' && id <= 0xFFFF; ++p) id = id * 10 + static_cast<UINT>(*p - u'0');
        return *p || p == lpszResourceName + 1 || id > 0xFFFF ? 0 : id;
    }
    UINT id = 0;
    return Resources::FindImageName(module, lpszResourceName, id) ? id : 0;
}
}  // namespace

HBITMAP CBGCoreTools::LoadBitmapW(LPCTSTR lpszResourceName)
{
    // Id 0 and an empty name name nothing.
    if (!lpszResourceName || (reinterpret_cast<uintptr_t>(lpszResourceName) > 0xFFFF && !*lpszResourceName)) return nullptr;
    std::vector<HINSTANCE> modules;
    if (HINSTANCE current = AfxGetResourceHandle()) modules.push_back(current);
    for (HINSTANCE module : Resources::SearchChain()) modules.push_back(module);
    for (HINSTANCE module : modules) {
        const UINT id = ImageIdIn(module, lpszResourceName);
        if (!id) continue;
        // An id whose image cannot be loaded does not end the search; the next module is tried.
        if (HBITMAP h = LoadPngBitmapResource(module, id)) return h;
    }
    return nullptr;
}

int CBGCoreTools::GetBitsPerPixel()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->depth() > 0 ? screen->depth() : 32;
}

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
        // The bitmap is first stretched to the destination size here, so that TransparentBlt
        // copies one to one and compares colours after the scaling.
        HBITMAP hStage = CreateCompatibleBitmap(pDC->GetSafeHdc(), width, height);
        if (hStage) {
            CDC dcStage;
            dcStage.CreateCompatibleDC(pDC);
            const HBITMAP hOldStage = dcStage.SelectObject(hStage);
            if (bTopLeftKey) {
                // Read from the unscaled source; if the pixel cannot be read, the caller's
                // crTransparent stays in force.
                const COLORREF corner = dcSrc.GetPixel(0, 0);
                if (corner != CLR_INVALID) crTransparent = corner;
            }
            if (dcStage.StretchBlt(0, 0, width, height, &dcSrc, 0, 0, sizeSrc.cx, sizeSrc.cy, SRCCOPY))
                pDC->TransparentBlt(rcDest.left, rcDest.top, width, height, &dcStage, 0, 0, width, height, crTransparent);
            // GDI does not delete a bitmap that is still selected into a context, so the old one
            // goes back first.
            dcStage.SelectObject(hOldStage);
            dcStage.DeleteDC();
            DeleteObject(hStage);
        }
    }
    // Releases the caller's bitmap from the memory context, since GDI allows a bitmap in only one
    // context at a time.
    dcSrc.SelectObject(hOldSrc);
}
