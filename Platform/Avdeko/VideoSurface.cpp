/*
 * Routes pictures and visibility changes to the surface registered for a window handle, calling it
 * with the registry lock held, so a surface must not call back into these functions.
 */
#include "VideoSurface.h"

#include <map>
#include <mutex>

namespace {

// Built on first use, so it is ready even during static initialisation.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<HWND, IVideoSurface*>& Registry()
{
    static std::map<HWND, IVideoSurface*> surfaces;
    return surfaces;
}

}  // namespace

namespace Avdeko {

// The map does not own surfaces; each must unregister before it is destroyed.
void RegisterVideoSurface(HWND hWnd, IVideoSurface* pSurface)
{
    std::lock_guard<std::mutex> g(RegistryLock());
    if (pSurface) Registry()[hWnd] = pSurface;
    else Registry().erase(hWnd);
}

// Under the registry lock, so a surface is never unregistered (and destroyed) while it is used.
void PresentToWindow(HWND hWnd, const QImage& frame, int aspectX, int aspectY, const VideoFrameTiming* pTiming)
{
    std::lock_guard<std::mutex> g(RegistryLock());
    auto it = Registry().find(hWnd);
    if (it == Registry().end()) return;
    it->second->PresentFrame(frame, aspectX, aspectY);
    if (pTiming) it->second->FramePresented(*pTiming);
}

// Unknown windows are ignored.
void SetWindowSurfaceVisible(HWND hWnd, bool visible)
{
    std::lock_guard<std::mutex> g(RegistryLock());
    auto it = Registry().find(hWnd);
    if (it != Registry().end()) it->second->SetSurfaceVisible(visible);
}

}  // namespace Avdeko
