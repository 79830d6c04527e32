// Tunaset's panel: the receiver settings page. It edits the receiver and hibernate settings,
// saves them, has the receiver detected again when its address or access changed, tells the host
// and the other plug-ins, and keeps the system-wide autostart entry of the program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CBGMaskEdit.h"
#include "ComboBoxHttp.h"
#include "HibernateSettings.h"
#include "MacAddress.h"
#include "NetworkScanner.h"
#include "NuvFormViewPanel.h"
#include "ReceiverSettings.h"
#include "ReferenceCount.h"

class CPluginCtrl;
class CNuvGradientHeaderStatic;
class QWidget;

class CNuvFormViewSettings : public CNuvFormViewPanel {
public:
    enum { IDD = 1041 };

    explicit CNuvFormViewSettings(CPluginCtrl* pControl);
    ~CNuvFormViewSettings() override;

    // INuvPluginView
    BOOL SaveContent(BOOL bFlag) override;
    BOOL LoadContent() override;
    BOOL IsContentChanged() override;
    void ResetContentChanged() override;
    void UpdateContent(BOOL bFlag) override;
    void BeforeRelease() override;

    // The form panel
    void OnInitialUpdate() override;
    void BeforePanelDestroy() override;
    BOOL SetLayout() override { return FALSE; }

    // Moves the page's values to the controls (FALSE) or reads and checks them (TRUE). FALSE when
    // a check failed; the user was told and the values stay as they were.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // The program's system-wide autostart entry.
    BOOL IsAutostart();
    BOOL SetAutostart();
    BOOL RemoveAutostart();
    // "<config dir>/autostart/<application name><type extension>.desktop"; the config dir is the
    // first absolute entry of XDG_CONFIG_DIRS, else /etc/xdg.
    CString GetAutostartPath();
    // A streaming port some firmware family uses by default (or none at all): the one a detected
    // type may replace by its own.
    static BOOL IsFamilyStreamingPort(int nPort);

    // For the tests: the page's state as the save left it.
    const CReceiverSettings& GetReceiverSettings() const { return m_Settings; }
    CNetworkScanner& GetNetworkScanner() { return m_Scanner; }
    BOOL IsAnyMarkSet() const
    {
        return m_bAddressChanged || m_bPortsChanged || m_bPasswordChanged || m_bUserChanged || m_bProxyChanged;
    }
    BOOL IsPortsMarkSet() const { return m_bPortsChanged; }
    BOOL IsLoadGuardHeld() const { return m_LoadGuard.GetCount() != 0; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);

    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnUpdatePanelCmd(CCmdUI* pCmdUI);
    afx_msg void OnChangeAddress();
    afx_msg void OnChangeUser();
    afx_msg void OnChangePassword();
    afx_msg void OnChangePorts();
    afx_msg void OnChangeProxy();
    afx_msg void OnUseProxy();
    afx_msg void OnHibernate();
    afx_msg void OnWakeOnLan();
    afx_msg void OnFindMac();
    afx_msg void OnHostList();
    afx_msg LRESULT OnChooseIP(WPARAM wParam, LPARAM lParam);
    afx_msg void OnProtocolChange();
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    afx_msg void OnChanged();

private:
    void BuildForm();
    void MarkChanged();
    void EnableControl(int nID, BOOL bEnable);
    void SetLabel(int nID, int nValue);
    void AdjustToLoadedType();
    CString LoadText(UINT nID);
    // The receiver client of a save, built from the page's values.
    std::unique_ptr<class CNHttpReader> NewClient(DWORD dwConnect, DWORD dwReceive);
    // Clears the connection marks whose fields hold what is stored.
    void KeepMarksOfChangedConnection();
    // Writes every field into the settings objects.
    void StoreFields();
    void ShowNeutrinoHint();

    CPluginCtrl* m_pControl;
    CReferenceCount m_LoadGuard;

    BOOL m_bAddressChanged = FALSE;
    BOOL m_bPortsChanged = FALSE;
    BOOL m_bPasswordChanged = FALSE;
    BOOL m_bUserChanged = FALSE;
    BOOL m_bProxyChanged = FALSE;

    DWORD m_dwReceiverIP = 0;
    DWORD m_dwProxyIP = 0;
    DWORD m_dwReceiverIPSaved = 0;
    BOOL m_bAdministrator = FALSE;
    BOOL m_bReceiverAddressKnown = FALSE;
    BOOL m_bUDP = FALSE;
    BOOL m_bUDPSaved = FALSE;
    int m_nEPGMaxRange;

    // Page fields
    CString m_strReceiverAddress;
    _ReceiverWEBIFProtocol m_nProtocol = ReceiverWEBIFProtocolHttp;
    int m_nHttpPort = 80;
    CString m_strUser = u"root";
    CString m_strPassword;
    int m_nStreamingPort = 8001;
    int m_nTelnetPort = 23;
    CString m_strPIN;
    int m_nRecordFormat = 2;
    BOOL m_bLockRemoteControl = FALSE;
    BOOL m_bUpdateNotify = TRUE;
    BOOL m_bForceEPGRefresh = FALSE;
    CString m_strBouquetPath = u"/var/tuxbox/config/zapit/";
    BOOL m_bAutostart = FALSE;
    BOOL m_bUseProxy = FALSE;
    CString m_strProxy;
    int m_nProxyPort = 0;
    CString m_strProxyUser;
    CString m_strProxyPassword;
    BOOL m_bHibernate = FALSE;
    BOOL m_bForceShutDown = FALSE;
    BOOL m_bEnsureWakeup = TRUE;
    BOOL m_bRecordingNotify = FALSE;
    BOOL m_bWakeOnLan = FALSE;
    CMacAddress m_Mac;
    int m_nWakeOnLanPort = 9;
    BOOL m_bAutoEPG = TRUE;
    int m_nMinEPG = 50;
    int m_nEPGRange = 2;
    int m_nEPGRefresh;
    BOOL m_bEPGWhileRecording = TRUE;
    BOOL m_bEPGWhileMiniTV = TRUE;
    BOOL m_bICAM = FALSE;
    int m_nGrabTimeout = static_cast<int>(CReceiverSettings::MAX_GRABBER_READ_TIMEOUT);
    int m_nSwitchWait = static_cast<int>(CReceiverSettings::DEFAULT_CHANNEL_SWITCH_TIMEOUT);
    int m_nConnectionTimeout = static_cast<int>(CReceiverSettings::DEFAULT_CONNECTION_TIMEOUT);

    CReceiverSettings m_Settings;
    CHibernateSettings m_Hibernate;
    CNetworkScanner m_Scanner;
    CComboBoxHttp m_ComboHttp;
    CBGEditMacAddress m_wndMac;
    std::vector<std::unique_ptr<CNuvGradientHeaderStatic>> m_Headers;
    QWidget* m_pForm = nullptr;
};
