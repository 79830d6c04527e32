// CLogindInhibitor: one logind inhibitor lock (org.freedesktop.login1.Manager.Inhibit on the system
// bus). logind keeps it as long as the file descriptor it hands out stays open; the object closes
// it when released or destroyed. Without a system bus or logind the lock is off: one trace.
#pragma once

#include "CString.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CLogindInhibitor {
public:
    // what: "sleep", "idle:sleep", "shutdown" ...; mode: "block" or "delay".
    CLogindInhibitor(LPCTSTR lpszWhat, LPCTSTR lpszWho, LPCTSTR lpszWhy, LPCTSTR lpszMode);
    ~CLogindInhibitor();
    CLogindInhibitor(const CLogindInhibitor&) = delete;
    CLogindInhibitor& operator=(const CLogindInhibitor&) = delete;

    // Takes the lock (nothing when held); FALSE when logind refused or cannot be reached.
    BOOL Acquire();
    void Release();
    BOOL IsHeld() const { return m_fd >= 0; }
    // Held exactly while bHold.
    BOOL Hold(BOOL bHold) { return bHold ? Acquire() : (Release(), TRUE); }

private:
    CString m_strWhat, m_strWho, m_strWhy, m_strMode;
    int m_fd = -1;
    BOOL m_bFailureTraced = FALSE;
};
