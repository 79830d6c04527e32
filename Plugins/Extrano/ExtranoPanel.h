// Extrano's panel: no visible content. It keeps the host's receiver clock running (CReceiverTimer)
// and carries the standby toggle, command 10201.
#pragma once

#include "NuvViewPanel.h"
#include "ReceiverTimer.h"

class CPluginCtrl;

inline constexpr UINT IDI_RECEIVER = 10201;

class CExtranoPanel : public CNuvViewPanel {
public:
    explicit CExtranoPanel(CPluginCtrl* pControl);

    void BeforePanelDestroy() override;
    BOOL OnSystemTimeChanged() override;

    // INuvPluginView
    BOOL LoadContent() override;
    void BeforeRelease() override;
    BOOL OnLevelReceiverTypeChanged(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelResetBaseParam(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelInitialize(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemWakeup(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemSuspend(tagBASEPARAM* pBaseParam) override;

    CReceiverTimer& GetReceiverTimer() { return m_Timer; }

protected:
    DECLARE_MESSAGE_MAP()
    // The standby toggle.
    afx_msg void OnIdiReceiver();
    afx_msg void OnUpdateIdiReceiver(CCmdUI* pCmdUI);

private:
    // The host shows the zero date while the receiver is booting, offline or the PC suspended and
    // no clock runs.
    void ClearReceiverTimeWhenAway();
    BOOL StartClock() { return m_Timer.Start(); }
    BOOL StopClock() { return m_Timer.Stop(); }

    CPluginCtrl* m_pControl;
    CReceiverTimer m_Timer;
};
