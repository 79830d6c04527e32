// CScreenSaverDisable: keeps the desktop's screen saver off while it lives, through the session
// bus's org.freedesktop.ScreenSaver Inhibit / UnInhibit. Without a session bus or the service it
// does nothing (one trace).
#pragma once

#include "CString.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CScreenSaverDisable {
public:
    CScreenSaverDisable() = default;
    ~CScreenSaverDisable();
    CScreenSaverDisable(const CScreenSaverDisable&) = delete;
    CScreenSaverDisable& operator=(const CScreenSaverDisable&) = delete;

    // Asks the screen saver to stay off (once; a second call keeps the first cookie). TRUE when
    // the desktop took the request.
    BOOL Inhibit(LPCTSTR lpszApp, LPCTSTR lpszReason);
    // Gives the request back; TRUE when none was held or the desktop took it back.
    BOOL Release();
    BOOL IsInhibited() const { return m_bInhibited; }

private:
    unsigned int m_nCookie = 0;
    BOOL m_bInhibited = FALSE;
};
