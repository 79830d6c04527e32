// CLogindInhibitor: a logind inhibitor lock (Inhibit on org.freedesktop.login1 of the system bus)
// held as long as the object holds its file descriptor. The bus address comes from
// DBUS_SYSTEM_BUS_ADDRESS, else the standard system socket.
#pragma once

#include <mutex>

#include "CString.h"
#include "WinTypes.h"

class AFX_EXT_CLASS CLogindInhibitor {
public:
    // what: "shutdown", "sleep", "idle", ... joined by ':'; mode: "block" or "delay".
    CLogindInhibitor(LPCTSTR lpszWhat, LPCTSTR lpszWho, LPCTSTR lpszWhy, LPCTSTR lpszMode = u"block");
    ~CLogindInhibitor();
    CLogindInhibitor(const CLogindInhibitor&) = delete;
    CLogindInhibitor& operator=(const CLogindInhibitor&) = delete;

    // TRUE when the lock is held (also when it already was). Without a bus or logind the lock stays
    // off and FALSE comes back; such a failure is traced once.
    BOOL Acquire();
    // Gives the lock back (closes the descriptor); nothing when none is held.
    void Release();
    BOOL IsHeld() const;

    // The address the next Acquire connects to.
    static CString GetSystemBusAddress();
    // How long a call to logind may take.
    static constexpr int CALL_TIMEOUT_MS = 3000;

private:
    CString m_strWhat, m_strWho, m_strWhy, m_strMode;
    mutable std::mutex m_lock;
    int m_fd = -1;
    BOOL m_bFailureTraced = FALSE;
};
