// A progress bar running an endless marquee from a threaded timer, for waits of unknown length.
#pragma once

#include "KitControls.h"

class AFX_EXT_CLASS CBGProgressCtrl : public CBCGPProgressCtrl {
    DECLARE_DYNAMIC(CBGProgressCtrl)

public:
    explicit CBGProgressCtrl(BOOL bVisualManagerStyle = TRUE);
    ~CBGProgressCtrl() override;

    // Only Start reads the interval, so a change made while the marquee runs waits for the next
    // Start.
    void SetTimeOut(DWORD dwTimeOut) { m_dwTimeOut = dwTimeOut; }
    DWORD GetTimeOut() const { return m_dwTimeOut; }
    void EnableDrawFrame(BOOL bEnable) { m_bDrawFrame = bEnable; }
    void SetMarqueeStyle(BCGPProgressMarqueeStyle style) { m_MarqueeStyle = style; }
    BOOL Start(BOOL bVertical);
    BOOL Stop();
    UINT GetTimerId() const { return m_nTimerId; }

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);

private:
    // Needs a live window, since it sends a message and changes the style.
    void StopMarquee();

    // 0 while no marquee runs; OnTimer ignores ticks that carry another id.
    UINT m_nTimerId = 0;
    DWORD m_dwTimeOut;
    int m_nPosition = 0;
    int m_nStep = 1;
};
