// Where the player's pictures go: the widget behind a display window registers itself here, so the
// player finds it from the window handle it is given.
#pragma once

#include <QtGui/QImage>

#include "WinTypes.h"

class AFX_EXT_CLASS IVideoSurface {
public:
    // Called on the player's video thread with a picture at its coded size and its display aspect
    // (width:height); the surface keeps a copy and paints it on its own thread.
    virtual void PresentFrame(const QImage& frame, int aspectX, int aspectY) = 0;
    // Visibility of the picture while windows are moved.
    virtual void SetSurfaceVisible(bool visible) {}

protected:
    virtual ~IVideoSurface() = default;
};

namespace Avdeko {
// A surface for a window; null removes it. Unregistering waits for a running PresentFrame.
AFX_EXT_CLASS void RegisterVideoSurface(HWND hWnd, IVideoSurface* pSurface);
AFX_EXT_CLASS void PresentToWindow(HWND hWnd, const QImage& frame, int aspectX, int aspectY);
AFX_EXT_CLASS void SetWindowSurfaceVisible(HWND hWnd, bool visible);
}  // namespace Avdeko
