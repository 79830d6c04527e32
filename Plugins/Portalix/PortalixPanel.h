// Portalix's panel: the receiver's own web interface in a browser view over the whole panel. The
// address carries no credentials: the view answers the receiver's authentication request.
#pragma once

#include "CBGHtmlView.h"
#include "NuvViewPanel.h"

class CPluginCtrl;

inline constexpr UINT ID_PORTALIX_PANEL = 6950;
inline constexpr UINT ID_PORTALIX_REFRESH = 6956;

class CPortalixPanel : public CNuvViewPanel {
public:
    explicit CPortalixPanel(CPluginCtrl* pControl);

    // ---- view side ----
    void OnInitialUpdate() override;
    void OnDraw(CDC* pDC) override;
    void BeforePanelDestroy() override;
    void OnViewBecomesActive() override;
    void OnViewBecomesInactive() override;
    BOOL OnShowContextMenu(int x, int y) override;
    // The live window started or stopped (its state is in the base parameters handed just before).
    BOOL OnMiniTVActivityChanged(BOOL bActive) override;

    // ---- INuvPluginView ----
    void BeforeRelease() override;
    BOOL OnLevelReceiverTypeChanged(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelResetBaseParam(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelInitialize(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemWakeup(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemSuspend(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelRecordingIsPending(tagBASEPARAM* pBaseParam) override;

    BOOL NavigateToReceiver();
    void UpdateNavigationLock();
    CBGHtmlView* GetHtmlView() const { return m_pHtmlView; }
    // Whether the view may accept the receiver's own certificate (a wrong name or an untrusted
    // issuer); off unless the receiver settings turn it on.
    static BOOL IsOwnCertificateAccepted();

protected:
    BOOL IsWebViewValid() const { return m_pHtmlView && m_pHtmlView->GetSafeHwnd(); }
    void TakeCredentials();

    CBGHtmlView* m_pHtmlView = nullptr;
    BOOL m_bRecordingPending = FALSE;
    CPluginCtrl* m_pControl;

    DECLARE_MESSAGE_MAP()
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHtmlContextMenu(WPARAM wParam, LPARAM lParam);
    afx_msg void OnRefresh();
    afx_msg void OnUpdatePanel(CCmdUI* pCmdUI);
    afx_msg void OnUpdateRefresh(CCmdUI* pCmdUI);
};
