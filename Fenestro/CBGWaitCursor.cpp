/*
 * Keeps a window's wait count raised for one scope. The window is tested again at the end, as it
 * may be destroyed meanwhile.
 */
#include "CBGWaitCursor.h"

IMPLEMENT_DYNAMIC(CBGWaitCursor, CObject)

CBGWaitCursor::CBGWaitCursor(HWND hTargetWnd, IBGWaitCursor* pWaitCursor) : m_pWaitCursor(pWaitCursor), m_hTargetWnd(hTargetWnd)
{
    if (IsWindow(m_hTargetWnd) && m_pWaitCursor) m_pWaitCursor->EnableWaitCursor(TRUE);
}

CBGWaitCursor::~CBGWaitCursor()
{
    if (IsWindow(m_hTargetWnd) && m_pWaitCursor) m_pWaitCursor->EnableWaitCursor(FALSE);
    m_pWaitCursor = nullptr;
}
