/*
 * Stops a window's drawing for one scope; a failed lock is remembered, so another window's lock
 * survives.
 */
#include "CBGWindowUpdateLocker.h"

IMPLEMENT_DYNAMIC(CBGWindowUpdateLocker, CObject)

CBGWindowUpdateLocker::CBGWindowUpdateLocker(HWND hWnd) : m_hLockedWnd(hWnd)
{
    if (m_hLockedWnd) m_bLocked = LockWindowUpdate(m_hLockedWnd);
}

CBGWindowUpdateLocker::~CBGWindowUpdateLocker()
{
    if (m_hLockedWnd && m_bLocked) LockWindowUpdate(nullptr);
}
