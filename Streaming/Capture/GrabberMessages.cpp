/*
 * Registers message numbers by name during static initialisation, so that other code registering
 * the same string gets the same number, and posts such messages through CCoreTools with the
 * caller's wParam and an lParam of 0.
 */
#include "CaptureTypes.h"
#include "CoreTools.h"
#include "WinUser.h"

UINT WM_GRABBER_TERMINATED = RegisterWindowMessageW(u"CGrab::GRABBER_TERMINATED");
UINT WM_GRABBER_ABORTED = RegisterWindowMessageW(u"CGrab::GRABBER_ABORTED");
UINT WM_BOX_ABORT = RegisterWindowMessageW(u"CPESStream::WM_BOX_ABORT");
UINT WM_GRABBER_FORMAT_NOT_SUPPORTED = RegisterWindowMessageW(u"CTSGrab::FormatNotSupported");
UINT WM_GRABBER_PROXY_NOT_AVAILIBLE = RegisterWindowMessageW(u"CTSGrab::ProxyNotAvailible");
UINT WM_GRABBER_NOMORE_DATA_AVAILIBLE = RegisterWindowMessageW(u"CTSGrab::NoMoreAvailible");

BOOL PostGrabberMessage(UINT nMessage, WPARAM wParam)
{
    return CCoreTools::AppPostThreadMessage(nMessage, wParam, 0);
}
