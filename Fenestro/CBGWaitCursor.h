// The wait-cursor interface that windows of the suite implement, and its scoped guard.
#pragma once

#include "Object.h"
#include "WinUser.h"

class AFX_EXT_CLASS IBGWaitCursor {
public:
    IBGWaitCursor() = default;
    IBGWaitCursor(const IBGWaitCursor&) {}
    IBGWaitCursor(IBGWaitCursor&&) {}
    IBGWaitCursor& operator=(const IBGWaitCursor&) { return *this; }
    IBGWaitCursor& operator=(IBGWaitCursor&&) { return *this; }
    // TRUE raises the wait count by one, FALSE lowers it; the wait cursor shows while it is above 0.
    virtual LRESULT EnableWaitCursor(BOOL bEnable) = 0;

protected:
    virtual ~IBGWaitCursor() = default;
};

class AFX_EXT_CLASS CBGWaitCursor : public CObject {
    DECLARE_DYNAMIC(CBGWaitCursor)

public:
    // Raises the count when the window exists and the interface is given.
    CBGWaitCursor(HWND hTargetWnd, IBGWaitCursor* pWaitCursor);
    // Lowers it again, unless the window has gone meanwhile.
    ~CBGWaitCursor() override;
    CBGWaitCursor(const CBGWaitCursor&) = delete;
    CBGWaitCursor& operator=(const CBGWaitCursor&) = delete;

protected:
    IBGWaitCursor* m_pWaitCursor;
    HWND m_hTargetWnd;
};
