// Library-wide tools of the control library; static operations only.
#pragma once

#include "CDC.h"
#include "CRect.h"
#include "Object.h"
#include "WinUser.h"

class CWnd;
class CFrameWnd;

class AFX_EXT_CLASS CBGCoreTools : public CObject {
    DECLARE_DYNAMIC(CBGCoreTools)

public:
    // Makes the frame the library-wide top-level frame (also Kernwerk's, by its handle); returns
    // the one held before. NULL clears it.
    static CFrameWnd* BGSetTopLevelFrame(CFrameWnd* pFrame);
    // The library-wide top-level frame when set, else the window's own top-level frame (NULL for
    // a NULL window).
    static CFrameWnd* BGGetTopLevelFrame(const CWnd* pWnd);
    // The busy query: sends WM_APPLICATION_BUSSY with wParam to the frame BGGetTopLevelFrame
    // gives; FALSE without a frame. From another thread it waits for the UI thread's answer.
    static BOOL IsTopLevelFrameBussy(CWnd* pWnd, int wParam);

    // Width and height of the bitmap; (0, 0) for NULL or a bitmap that cannot be read.
    static CSize GetBitmapSize(HBITMAP hBitmap);
    // Draws the bitmap (its part of `sizeSrc` from the top left) stretched into `rcDest`. With
    // `bTransparent` the pixels of `crTransparent` are left out; with `bTopLeftKey` as well, the
    // colour of the bitmap's top-left pixel is left out instead, when it can be read.
    static void DrawBitmap(CDC* pDC, HBITMAP hBitmap, const CSize& sizeSrc, const CRect& rcDest, BOOL bTransparent,
                           BOOL bTopLeftKey, COLORREF crTransparent);
    // The image resource of that id (MAKEINTRESOURCE, or a name "#<id>") or of that resource name
    // (letters in any case) from the current resource module, else along the resource search
    // chain; NULL for id 0 or when none has it.
    static HBITMAP LoadBitmapW(LPCTSTR lpszResourceName);
    // The screen's colour depth in bits per pixel (32 when there is no screen).
    static int GetBitsPerPixel();
};

#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCTSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#endif
