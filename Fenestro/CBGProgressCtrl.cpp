/*
 * Runs an endless marquee: Start resets the bar and sets a repeating threaded timer, OnTimer moves
 * the position on by m_nStep at each tick, and Stop or the window's destruction ends it through
 * StopMarquee. A nonzero m_nTimerId marks a running marquee. The window must exist before Start,
 * which otherwise returns FALSE.
 */
#include "CBGProgressCtrl.h"

#include "ThreadedTimer.h"

IMPLEMENT_DYNAMIC(CBGProgressCtrl, CBCGPProgressCtrl)

BEGIN_MESSAGE_MAP(CBGProgressCtrl, CBCGPProgressCtrl)
    ON_WM_DESTROY()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CBGProgressCtrl::CBGProgressCtrl(BOOL bVisualManagerStyle) : m_dwTimeOut(4 * THREADED_TIMER_SLEEP_TIMEOUT_MIN)
{
    m_bDrawFrame = TRUE;
    m_MarqueeStyle = BCGP_MARQUEE_DEFAULT;
    m_clrText = 0;  // the window-text colour
    m_bVisualManagerStyle = bVisualManagerStyle;
}

CBGProgressCtrl::~CBGProgressCtrl()
{
    // Destroyed here rather than in the base destructor, so that this class's OnDestroy is still
    // reached and kills the timer.
    if (m_hWnd) DestroyWindow();
}

void CBGProgressCtrl::StopMarquee()
{
    if (m_nTimerId) KillThreadedTimer(m_hWnd, m_nTimerId);
    m_nTimerId = 0;
    SendMessage(PBM_SETMARQUEE, FALSE, 0);
    ModifyStyle(PBS_MARQUEE, 0);
}

BOOL CBGProgressCtrl::Start(BOOL bVertical)
{
    if (!m_hWnd) return FALSE;
    // A second Start must drop the old timer first, or its id would be overwritten and could no
    // longer be killed.
    if (m_nTimerId) StopMarquee();
    m_nPosition = 0;
    ModifyStyle(PBS_VERTICAL, PBS_MARQUEE | (bVertical ? PBS_VERTICAL : 0));
    SendMessage(PBM_SETPOS, 0);
    SendMessage(PBM_SETMARQUEE, TRUE, static_cast<LPARAM>(m_dwTimeOut));
    m_nTimerId = static_cast<UINT>(SetThreadedTimer(m_hWnd, 0, m_dwTimeOut));
    return m_nTimerId != 0 ? TRUE : FALSE;
}

BOOL CBGProgressCtrl::Stop()
{
    if (!m_hWnd) return FALSE;
    StopMarquee();
    return TRUE;
}

void CBGProgressCtrl::OnTimer(UINT_PTR nIDEvent)
{
    if (m_nTimerId && nIDEvent == m_nTimerId) {
        m_nPosition += m_nStep;
        // With a step of 1 the position runs from 0 to 100, and 101 wraps to 0.
        if (m_nPosition > 100) m_nPosition = 0;
        SendMessage(PBM_SETPOS, static_cast<WPARAM>(m_nPosition));
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
}

void CBGProgressCtrl::OnDestroy()
{
    if (m_nTimerId) StopMarquee();
    CBCGPProgressCtrl::OnDestroy();
}
