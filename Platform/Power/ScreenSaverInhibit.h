// CScreenSaverDisable: keeps the desktop's screen saver away while it lives
// (org.freedesktop.ScreenSaver Inhibit / UnInhibit on the session bus). Without a session bus or
// screen-saver service it does nothing (one trace).
#pragma once

#include "WinTypes.h"

class AFX_EXT_CLASS CScreenSaverDisable {
public:
    CScreenSaverDisable();
    ~CScreenSaverDisable();
    CScreenSaverDisable(const CScreenSaverDisable&) = delete;
    CScreenSaverDisable& operator=(const CScreenSaverDisable&) = delete;
    BOOL IsInhibited() const { return m_bInhibited; }

private:
    unsigned m_nCookie = 0;
    BOOL m_bInhibited = FALSE;
};
