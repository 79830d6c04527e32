// Scoped lock of a window's drawing (one window of the process at a time).
#pragma once

#include "Object.h"
#include "WinUser.h"

class AFX_EXT_CLASS CBGWindowUpdateLocker : public CObject {
    DECLARE_DYNAMIC(CBGWindowUpdateLocker)

public:
    explicit CBGWindowUpdateLocker(HWND hWnd = nullptr);
    // Unlocks only what this object locked.
    ~CBGWindowUpdateLocker() override;
    CBGWindowUpdateLocker(const CBGWindowUpdateLocker&) = delete;
    CBGWindowUpdateLocker& operator=(const CBGWindowUpdateLocker&) = delete;

protected:
    HWND m_hLockedWnd;
    BOOL m_bLocked = FALSE;
};
