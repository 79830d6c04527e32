// Kamvat's panel: the softcam's web interface below four fields (host, port, user, password) kept
// in the archive "KAMVAT\CONNECTION" with the password in protected form. It also owns the poll
// loop of the monitor client, which nothing starts.
#pragma once

#include "CBGControls.h"
#include "CBGHtmlView.h"
#include "MonitorInfo.h"
#include "NuvFormViewPanel.h"
#include "SignalMutex.h"
#include "ThreadStartStopper.h"

class CPluginCtrl;
class CMPCSMonitor;
class CArchive;
class CWndResizer;

inline constexpr UINT IDC_KAMVAT_HOST = 1214;
inline constexpr UINT IDC_KAMVAT_PORT = 1215;
inline constexpr UINT IDC_KAMVAT_USER = 1216;
inline constexpr UINT IDC_KAMVAT_PASSWORD = 1218;
inline constexpr UINT IDC_KAMVAT_WEB = 1262;
inline constexpr UINT ID_KAMVAT_PANEL = 1231;
inline constexpr UINT ID_KAMVAT_REFRESH = 1256;
// The field check's messages: a number is wanted; the number must lie in a range ("%d", "%d").
inline constexpr UINT IDS_PARSE_INT = 2000;
inline constexpr UINT IDS_RANGE_INT = 2001;

// "MPCS_MONITOR_UPDATE_VIEW": lParam a heap CMonitorInfoArray the receiver owns.
extern const UINT WM_MPCS_MONITOR_UPDATE_VIEW;

class CMPCSFormPanel : public CNuvFormViewPanel {
public:
    explicit CMPCSFormPanel(CPluginCtrl* pControl);
    ~CMPCSFormPanel() override;

    static const TCHAR szConnectionLocation[];

    // ---- view side ----
    void Serialize(CArchive& ar);
    // Fields and members: FALSE when the port is not a number from 0 to 65535 (members unchanged).
    BOOL UpdateData(BOOL bSaveAndValidate);
    void OnInitialUpdate() override;
    BOOL OnQueryPanel() override { return TRUE; }
    void BeforePanelDestroy() override;
    BOOL SetLayout() override;
    BOOL LoadLayout() override;
    BOOL SaveLayout() override;
    void OnViewBecomesActive() override;
    void OnViewBecomesInactive() override;
    BOOL OnShowContextMenu(int x, int y) override;
    // The live window started or stopped (its state is in the base parameters handed just before).
    BOOL OnMiniTVActivityChanged(BOOL bActive) override;

    // ---- INuvPluginView ----
    BOOL SaveContent(BOOL bFlag) override;
    BOOL LoadContent() override;
    void ResetContentChanged() override;
    void BeforeRelease() override;
    BOOL OnLevelResetBaseParam(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelInitialize(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemWakeup(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelSystemSuspend(tagBASEPARAM* pBaseParam) override;
    BOOL OnLevelRecordingIsPending(tagBASEPARAM* pBaseParam) override;

    BOOL NavigateOSCamWebIf();
    void UpdateNavigationLock();
    CBGHtmlView* GetHtmlView() const { return m_HtmlCtrl.GetHtmlView(); }

    // The poll loop of the monitor client (the thread procedure of m_ReadThread).
    static UINT ReadThreadProc(LPVOID pData);
    // One poll's wait between passes.
    static constexpr ULONGLONG POLL_INTERVAL = 15000;

protected:
    void GoHome();
    BOOL IsWebViewValid() const;
    CWndResizer* GetResizer();

    CThreadStartStopper m_ReadThread;
    CPluginCtrl* m_pControl;
    CMPCSMonitor* m_pMonitor = nullptr;
    CSignalMutex m_Lock;
    CString m_strHost;
    UINT m_nPort = 0;
    CString m_strUser;
    CString m_strPassword;
    CBGEdit m_editHost, m_editPort, m_editUser, m_editPassword;
    CBCGPStatic m_labels[4];
    CBGHtmlCtrl m_HtmlCtrl;
    std::unique_ptr<CWndResizer> m_pResizer;

    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMonitorUpdateView(WPARAM wParam, LPARAM lParam);
    afx_msg void OnRefresh();
    afx_msg void OnUpdatePanel(CCmdUI* pCmdUI);
    afx_msg void OnUpdateRefresh(CCmdUI* pCmdUI);
};
