#include "CBGDynamicLED.h"

#include "FenestroModule.h"
#include "LocalAutoMutex.h"
#include "SafeTickCount.h"
#include "ThreadedTimer.h"
#include "Trace.h"
#include "UiThread.h"

namespace {
// Registered here by name as well: the order of static initialisation across files is not fixed.
const UINT WM_BGLED_DO_REDRAW = RegisterWindowMessage(u"CBGDynamicLED::WM_DO_REDRAW");
}

IMPLEMENT_DYNAMIC(CBGDynamicLED, CBCGPVisualContainerCtrl)

BEGIN_MESSAGE_MAP(CBGDynamicLED, CBCGPVisualContainerCtrl)
    ON_REGISTERED_MESSAGE(WM_BGLED_DO_REDRAW, OnDoRedraw)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_WM_SIZE()
END_MESSAGE_MAP()

CBGDynamicLED::CBGDynamicLED()
    : m_brFill(CBCGPColor(CBCGPColor::Yellow), CBCGPColor(CBCGPColor::LightYellow), CBCGPBrush::BCGP_GRADIENT_RADIAL_TOP_LEFT, 1.0),
      m_brOutline(CBCGPColor(CBCGPColor::White), 1.0)
{
    m_ullLastToggle = Now();
}

CBGDynamicLED::~CBGDynamicLED()
{
    if (m_hWnd) DestroyWindow();
}

void CBGDynamicLED::SetClock(std::function<ULONGLONG()> clock)
{
    m_Clock = std::move(clock);
    m_ullLastToggle = Now();
}

ULONGLONG CBGDynamicLED::Now() const { return m_Clock ? m_Clock() : CSafeTickCount::GetSafeTickCount(); }

BOOL CBGDynamicLED::Create(DWORD dwStyle, CRect& rect, CWnd* pParentWnd, UINT nID)
{
    return CBCGPBaseVisualCtrl::Create(rect, pParentWnd, nID, dwStyle);
}

void CBGDynamicLED::PreSubclassWindow()
{
    CBCGPVisualContainerCtrl::PreSubclassWindow();
    CRect rc;
    GetClientRect(&rc);
    m_container.SetRect(CBCGPRect(rc));
    if (!m_pIndicator) {
        CBCGPColor initial;
        GetStateColor(m_nColorState, m_bPhase.load(), initial);
        m_pIndicator = new CBCGPColorIndicatorImpl(initial);
        m_pIndicator->SetFillBrush(m_brFill);
        m_pIndicator->SetOutlineBrush(m_brOutline);
        m_container.Add(m_pIndicator);
    }
    Repos(FALSE);
    m_nTimerId = static_cast<UINT>(SetThreadedTimer(m_hWnd, 0, 25));
    m_bTimerRunning = m_nTimerId != 0;
    // A blink repaints the lamp and nothing else: no idle pass for it.
    AfxExcludeFromIdle(BGLedRedrawMessage());
}

void CBGDynamicLED::UpdateBlinkTimer()
{
    // The tick is read only while it can change something: a dark or steady lamp keeps no timer
    // running, so an idle program sleeps. The id stays the LED's.
    if (!m_hWnd || !m_nTimerId) return;
    const bool needed = m_nBlinkInterval > 0 && m_OnCount.GetCount() > 0;
    if (needed == m_bTimerRunning) return;
    if (needed) {
        // What the ticks of a switched-off lamp would have kept: the last toggle is now.
        m_ullLastToggle = Now();
        m_bTimerRunning = SetThreadedTimer(m_hWnd, m_nTimerId, 25) != 0;
    } else {
        KillThreadedTimer(m_hWnd, m_nTimerId);
        m_bTimerRunning = false;
    }
}

BOOL CBGDynamicLED::GetStateColor(UINT nColorState, BOOL bLit, CBCGPColor& color)
{
    static const CBCGPColor::BCGP_COLOR table[4][2] = {
        {CBCGPColor::DarkRed, CBCGPColor::Red},
        {CBCGPColor::DarkGreen, CBCGPColor::Green},
        {CBCGPColor::DarkBlue, CBCGPColor::Blue},
        {CBCGPColor::Yellow, CBCGPColor::LightYellow},
    };
    if (nColorState >= 4) return FALSE;
    color = CBCGPColor(table[nColorState][bLit ? 1 : 0], 1.0);
    return TRUE;
}

void CBGDynamicLED::SetLEDColor()
{
    CBCGPColor color;
    if (!m_pIndicator || !GetStateColor(m_nColorState, m_bPhase.load(), color)) return;
    if (color == m_pIndicator->GetColor()) return;
    m_pIndicator->SetColor(color, FALSE);
    m_bRedrawOwed = true;
}

void CBGDynamicLED::Repos(BOOL bRedraw)
{
    if (m_container.GetCount() > 0 && m_pIndicator) {
        CBCGPRect rc = m_container.GetRect();
        const double half = ScaleByDPI(1.0) / 2.0;
        rc.top += half;
        rc.bottom -= half;
        m_pIndicator->SetRect(rc);
    }
    if (bRedraw && m_hWnd) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CBGDynamicLED::OnSize(UINT, int cx, int cy)
{
    m_container.SetRect(CBCGPRect(0, 0, cx, cy));
    Repos(TRUE);
}

void CBGDynamicLED::PostRedraw(WPARAM wParam)
{
    if (m_hWnd && IsWindow(m_hWnd)) PostMessage(BGLedRedrawMessage(), wParam, 0);
}

void CBGDynamicLED::SetLED(UINT nColorState, UINT nReserved, int nBlinkInterval)
{
    CLocalAutoMutex lock(&m_Lock);
    if (nColorState < 4) m_nColorState = nColorState;
    m_nReserved = nReserved;
    m_nBlinkInterval = nBlinkInterval > 0 ? static_cast<UINT>(nBlinkInterval) : 0;
    PostRedraw(1);
}

void CBGDynamicLED::SetLED(CWnd* pWnd, UINT nColorState, UINT nReserved, int nBlinkInterval)
{
    CLocalAutoMutex lock(&m_Lock);
    // The window was created through an LED: the object given is this LED (the main window
    // passes the LED itself), so there is nothing to move between objects.
    if (pWnd && pWnd != this) CTRACE(u"CBGDynamicLED::SetLED: the window was not created through this LED");
    if (nColorState < 4) m_nColorState = nColorState;
    m_nReserved = nReserved;
    m_nBlinkInterval = nBlinkInterval > 0 ? static_cast<UINT>(nBlinkInterval) : 0;
    SetLEDColor();
    UpdateBlinkTimer();
}

void CBGDynamicLED::SwitchOn()
{
    if (m_OnCount.AddRef() == 1) {
        m_bPhase = TRUE;
        m_ChangeSignal.Set();
        PostRedraw(1);
    }
}

void CBGDynamicLED::SwitchOff()
{
    const LONG count = m_OnCount.GetCount();
    if (count == 0) return;
    if (count > 0) {
        if (m_OnCount.Release() != 0) return;
    } else {
        m_OnCount.Reset(0);
    }
    m_bPhase = FALSE;
    m_ChangeSignal.Set();
    PostRedraw(1);
}

void CBGDynamicLED::ResetLED()
{
    CLocalAutoMutex lock(&m_Lock);
    m_bPhase = FALSE;
    m_OnCount.Reset(0);
    m_ChangeSignal.Set();
    PostRedraw(1);
}

void CBGDynamicLED::ResetLED(UINT nColorState, UINT nReserved, int nBlinkInterval)
{
    CLocalAutoMutex lock(&m_Lock);
    m_bPhase = FALSE;
    m_nBlinkInterval = 0;
    m_OnCount.Reset(0);
    if (nColorState < 4) m_nColorState = nColorState;
    m_nReserved = nReserved;
    m_nBlinkInterval = nBlinkInterval > 0 ? static_cast<UINT>(nBlinkInterval) : 0;
    PostRedraw(1);
}

LRESULT CBGDynamicLED::OnDoRedraw(WPARAM wParam, LPARAM)
{
    UpdateBlinkTimer();
    if (wParam == 1) SetLEDColor();
    // Only a new colour is drawn: a lamp switched on and off again before the UI thread looked
    // (a network check of a millisecond) shows nothing new, and an idle program draws nothing.
    if (m_hWnd && m_bRedrawOwed.exchange(false)) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return 1;
}

void CBGDynamicLED::OnTimer(UINT_PTR nIDEvent)
{
    if (m_nTimerId && nIDEvent == m_nTimerId) BlinkingRoutine();
}

void CBGDynamicLED::OnDestroy()
{
    if (m_nTimerId) KillThreadedTimer(m_hWnd, m_nTimerId);
    m_nTimerId = 0;
    m_bTimerRunning = false;
    CBCGPVisualContainerCtrl::OnDestroy();
}

UINT CBGDynamicLED::BlinkingRoutine()
{
    UINT result = BlinkingStep();
    UpdateBlinkTimer();
    return result;
}

UINT CBGDynamicLED::BlinkingStep()
{
    if (m_nBlinkInterval == 0) return 0;
    ULONGLONG now = Now();
    const UINT interval = m_nBlinkInterval;
    const bool due = m_ullLastToggle + interval < now;
    const LONG count = m_OnCount.GetCount();
    if (!due) {
        if (count == 0) m_ullLastToggle = now;
        return 0;
    }
    if (count <= 0) {
        if (count == 0) m_ullLastToggle = now;
        return 0;
    }
    if (m_ChangeSignal.Wait(0) == WAIT_OBJECT_0) {
        // A switch or reset since the last look: show it for a full interval first.
        PostRedraw(0);
        m_ullLastToggle = now;
        return 0;
    }
    now = Now();
    if (!(m_ullLastToggle + interval < now) || m_OnCount.GetCount() <= 0) return 0;
    if (m_hWnd) {
        m_bPhase.store(!m_bPhase.load());
        PostRedraw(1);
    }
    m_ullLastToggle = now;
    return 0;
}
