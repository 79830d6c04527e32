// Where the player's pictures go: the widget behind a display window registers itself here, so the
// player finds it from the window handle it is given.
#pragma once

#include <QtGui/QImage>

#include <chrono>

#include "WinTypes.h"

// When a presented picture was due on the clock the player paces by: the picture's time stamp
// (seconds), when it was decoded and waiting for its time, when that time came, and when the
// player's wait for that time ended (presented), just before the picture is handed to the surface.
struct VideoFrameTiming {
    double streamTime = 0;
    std::chrono::steady_clock::time_point ready;
    std::chrono::steady_clock::time_point due;
    std::chrono::steady_clock::time_point presented;
};

class AFX_EXT_CLASS IVideoSurface {
public:
    // Called on the player's video thread with a picture at its coded size and its display aspect
    // (width:height); the surface keeps a copy and paints it on its own thread.
    virtual void PresentFrame(const QImage& frame, int aspectX, int aspectY) = 0;
    // Visibility of the picture while windows are moved.
    virtual void SetSurfaceVisible(bool visible) {}
    // After PresentFrame, for a picture the player paced: when it was due and when its wait ended.
    virtual void FramePresented(const VideoFrameTiming& timing) {}

protected:
    virtual ~IVideoSurface() = default;
};

namespace Avdeko {
// A surface for a window; null removes it. Unregistering waits for a running PresentFrame.
AFX_EXT_CLASS void RegisterVideoSurface(HWND hWnd, IVideoSurface* pSurface);
AFX_EXT_CLASS void PresentToWindow(HWND hWnd, const QImage& frame, int aspectX, int aspectY,
                                   const VideoFrameTiming* pTiming = nullptr);
AFX_EXT_CLASS void SetWindowSurfaceVisible(HWND hWnd, bool visible);
}  // namespace Avdeko
