// The status lamp: one of four colours, lit or dark, blinking while switched on. Switching may
// come from any thread (an atomic count, a signal and posted messages); colours and redraws
// happen on the UI thread.
#pragma once

#include <atomic>
#include <functional>

#include "KitControls.h"
#include "ReferenceCount.h"
#include "Signal.h"
#include "SignalMutex.h"

class AFX_EXT_CLASS CBGDynamicLED : public CBCGPVisualContainerCtrl {
    DECLARE_DYNAMIC(CBGDynamicLED)

public:
    CBGDynamicLED();
    ~CBGDynamicLED() override;

    BOOL Create(DWORD dwStyle, CRect& rect, CWnd* pParentWnd, UINT nID);
    void SetLED(UINT nColorState, UINT nReserved, int nBlinkInterval);
    // Moves the window of pWnd (created through an LED) to this LED and applies the colour at once.
    void SetLED(CWnd* pWnd, UINT nColorState, UINT nReserved, int nBlinkInterval);
    void SwitchOn();
    void SwitchOff();
    void ResetLED();
    BOOL IsBlinking() const { return m_OnCount.GetCount() > 0 ? TRUE : FALSE; }
    void PreSubclassWindow() override;

    // The millisecond clock of the blink routine (CSafeTickCount unless a test gives its own).
    void SetClock(std::function<ULONGLONG()> clock);
    UINT GetTimerId() const { return m_nTimerId; }
    // Whether the 25 ms timer runs now: only while switched on with a blink interval.
    BOOL IsTimerRunning() const { return m_bTimerRunning ? TRUE : FALSE; }
    UINT GetColorState() const { return m_nColorState; }
    BOOL GetPhase() const { return m_bPhase.load(); }
    // The colour the table gives for a state and phase; FALSE for an unknown state.
    static BOOL GetStateColor(UINT nColorState, BOOL bLit, CBCGPColor& color);

protected:
    CBCGPColorIndicatorImpl* GetGauge() { return m_pIndicator; }
    UINT BlinkingRoutine();
    void SetLEDColor();
    void Repos(BOOL bRedraw);

    DECLARE_MESSAGE_MAP()
    afx_msg LRESULT OnDoRedraw(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSize(UINT nType, int cx, int cy);

private:
    void ResetLED(UINT nColorState, UINT nReserved, int nBlinkInterval);
    UINT BlinkingStep();
    // Runs the 25 ms timer only while the lamp can blink (UI thread).
    void UpdateBlinkTimer();
    void PostRedraw(WPARAM wParam);
    ULONGLONG Now() const;

    UINT m_nTimerId = 0;
    bool m_bTimerRunning = false;
    CSignalMutex m_Lock;
    std::atomic<UINT> m_nColorState{0};
    UINT m_nReserved = 0;
    std::atomic<BOOL> m_bPhase{FALSE};  // switched from any thread, shown on the UI thread
    CSignal m_ChangeSignal{FALSE, FALSE};
    std::function<ULONGLONG()> m_Clock;
    ULONGLONG m_ullLastToggle = 0;
    std::atomic<UINT> m_nBlinkInterval{0};
    CReferenceCount m_OnCount;
    CBCGPColorIndicatorImpl* m_pIndicator = nullptr;
    std::atomic<bool> m_bRedrawOwed{false};  // the lamp's colour changed since it was last drawn
    CBCGPBrush m_brFill;
    CBCGPBrush m_brOutline;
};
