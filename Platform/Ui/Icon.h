// Icons and cursors behind HICON and HCURSOR: the system's standard ones and the images of a
// module's resources.
#pragma once

#include "WinTypes.h"

#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCTSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#endif

typedef HICON HCURSOR;

#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDI_ERROR IDI_HAND
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_INFORMATION IDI_ASTERISK

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_HAND MAKEINTRESOURCE(32649)

// A standard icon (module NULL, IDI_*) or image `id` of a module; NULL when there is none. Icons
// of modules live as long as the process; DestroyIcon frees them earlier.
AFX_EXT_CLASS HICON LoadIcon(HINSTANCE hInstance, LPCTSTR lpIconName);
inline HICON LoadIconW(HINSTANCE hInstance, LPCTSTR lpIconName) { return LoadIcon(hInstance, lpIconName); }
AFX_EXT_CLASS BOOL DestroyIcon(HICON hIcon);
// An icon made from the bytes of an image file (PNG); NULL when they do not decode. The icon
// lives until DestroyIcon.
AFX_EXT_CLASS HICON CreateIconFromResourceEx(const BYTE* presbits, DWORD dwResSize, BOOL fIcon, DWORD dwVer, int cxDesired,
                                             int cyDesired, UINT Flags);
// A standard cursor (IDC_*); NULL for others.
AFX_EXT_CLASS HCURSOR LoadCursor(HINSTANCE hInstance, LPCTSTR lpCursorName);
inline HCURSOR LoadCursorW(HINSTANCE hInstance, LPCTSTR lpCursorName) { return LoadCursor(hInstance, lpCursorName); }
// Shows the cursor over the widget under the mouse; returns the cursor shown before.
AFX_EXT_CLASS HCURSOR SetCursor(HCURSOR hCursor);
