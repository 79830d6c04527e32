// The receiver connection and behaviour settings the host and the plug-ins share, kept as the
// registry archive szRegistryLocation below the application key.
#pragma once

#include "CString.h"
#include "MacAddress.h"

class CArchive;

class AFX_EXT_CLASS CReceiverSettings {
public:
    static const TCHAR szRegistryLocation[];

    // Milliseconds the program waits at start-up (and after a resume) for the receiver.
    static constexpr DWORD APP_STARTUP_TIMEOUT = 5000;
    static constexpr DWORD MIN_GRABBER_READ_TIMEOUT = 100;
    static constexpr DWORD MAX_GRABBER_READ_TIMEOUT = 300;
    static constexpr DWORD DEFAULT_CHANNEL_SWITCH_TIMEOUT = 1500;
    static constexpr DWORD DEFAULT_CHANNEL_SWITCH_TIMEOUT_MIN = 500;
    static constexpr DWORD DEFAULT_CHANNEL_SWITCH_TIMEOUT_MAX = 10000;
    static constexpr DWORD DEFAULT_CONNECTION_TIMEOUT = 3000;
    static constexpr DWORD DEFAULT_CONNECTION_TIMEOUT_MIN = 1000;
    static constexpr DWORD DEFAULT_CONNECTION_TIMEOUT_MAX = 30000;
    // Upper end of the minimum EPG event count.
    static int GetEPGMaxRange() { return 210; }

    CReceiverSettings();

    // TRUE when the archive was read or nothing is stored yet (the defaults stay). FALSE when the
    // store could not be read (values unchanged) or the archive is damaged (the defaults are
    // taken, and the damaged value is not saved over).
    BOOL LoadSettings(LPCTSTR lpszPath = szRegistryLocation);
    // TRUE when the archive was written. The password, proxy password and PIN are written in
    // protected form; when they cannot be protected nothing is written.
    BOOL SaveSettings(LPCTSTR lpszPath = szRegistryLocation);

    const CString& GetReceiverAddress() const { return m_data.receiverAddress; }
    void SetReceiverAdress(LPCTSTR address) { m_data.receiverAddress = address; }
    // First octet in the most significant byte.
    DWORD GetDBoxIP() const { return m_data.dboxIP; }
    void SetDBoxIP(DWORD ip) { m_data.dboxIP = ip; }
    BOOL IsWEBIfProtocolHttps() const { return m_data.https; }
    void SetWebIfProtocolHttps(BOOL https) { m_data.https = https; }
    int GetHttpPort() const { return m_data.httpPort; }
    void SetHttpPort(int port) { m_data.httpPort = port; }
    const CString& GetUser() const { return m_data.user; }
    void SetUser(LPCTSTR user) { m_data.user = user; }
    const CString& GetPassword() const { return m_data.password; }
    void SetPassword(LPCTSTR password) { m_data.password = password; }
    int GetStreamingPort() const { return m_data.streamingPort; }
    void SetStreamingPort(int port) { m_data.streamingPort = port; }
    int GetTelnetPort() const { return m_data.telnetPort; }
    void SetTelnetPort(int port) { m_data.telnetPort = port; }
    int GetTelnetTimeout() const { return m_data.telnetTimeout; }
    void SetTelnetTimeout(int ms) { m_data.telnetTimeout = ms; }
    const CString& GetPINCode() const { return m_data.pin; }
    void SetPINCode(LPCTSTR pin) { m_data.pin = pin; }
    // tag_rec_outstream bits: 1 MPEG/VOB, 16 MPV/MPA, 32 TS.
    int GetDefaultOutputStream() const { return m_data.defaultOutputStream; }
    void SetDefaultOutputStream(int bits) { m_data.defaultOutputStream = bits; }
    BOOL GetLockRemoteControl() const { return m_data.lockRemoteControl; }
    void SetLockRemoteControl(BOOL lock) { m_data.lockRemoteControl = lock; }
    BOOL IsUpdateNotify() const { return m_data.updateNotify; }
    void SetUpdateNotify(BOOL notify) { m_data.updateNotify = notify; }
    BOOL IsForceEPGRefresh() const { return m_data.forceEPGRefresh; }
    void SetForceEPGRefresh(BOOL force) { m_data.forceEPGRefresh = force; }
    const CString& GetBouquetRemotePath() const { return m_data.bouquetRemotePath; }
    void SetBouquetRemotePath(LPCTSTR path) { m_data.bouquetRemotePath = path; }
    BOOL IsUseProxy() const { return m_data.useProxy; }
    void SetUseProxy(BOOL use) { m_data.useProxy = use; }
    DWORD GetProxyIP() const { return m_data.proxyIP; }
    void SetProxyIP(DWORD ip) { m_data.proxyIP = ip; }
    int GetProxyPort() const { return m_data.proxyPort; }
    void SetProxyPort(int port) { m_data.proxyPort = port; }
    const CString& GetProxyUser() const { return m_data.proxyUser; }
    void SetProxyUser(LPCTSTR user) { m_data.proxyUser = user; }
    const CString& GetProxyPWD() const { return m_data.proxyPassword; }
    void SetProxyPWD(LPCTSTR password) { m_data.proxyPassword = password; }
    BOOL IsRecordingNotify() const { return m_data.recordingNotify; }
    void SetRecordingNotify(BOOL notify) { m_data.recordingNotify = notify; }
    BOOL IsWakeOnLan() const { return m_data.wakeOnLan; }
    void SetWakeOnLan(BOOL wake) { m_data.wakeOnLan = wake; }
    tagMACADDR GetMacAddress() const { return m_data.mac.Get(); }
    void SetMacAddress(const tagMACADDR& mac) { m_data.mac.Set(mac); }
    // The address for wake-on-LAN; invalid (all zero) when none is known.
    const CMacAddress& GetWOLMacAddress() const { return m_data.mac; }
    CString GetMacAddressString() const { return m_data.mac.IsValid() ? m_data.mac.ToString(2) : CString(); }
    int GetWakeOnLanPort() const { return m_data.wakeOnLanPort; }
    void SetWakeOnLanPort(int port) { m_data.wakeOnLanPort = port; }
    BOOL IsAutoEPG() const { return m_data.autoEPG; }
    void SetAutoEPG(BOOL on) { m_data.autoEPG = on; }
    int GetMinEPG() const { return m_data.minEPG; }
    void SetMinEPG(int count) { m_data.minEPG = count; }
    // Days of programme guide shown.
    int GetEPGRange() const { return m_data.epgRange; }
    void SetEPGRange(int days) { m_data.epgRange = days; }
    // Seconds between programme-guide refreshes.
    int GetEPGRefreshTime() const { return m_data.epgRefreshTime; }
    void SetEPGRefreshTime(int seconds) { m_data.epgRefreshTime = seconds; }
    BOOL IsEPGWhileRecording() const { return m_data.epgWhileRecording; }
    void SetAllowEPGWhileRecording(BOOL allow) { m_data.epgWhileRecording = allow; }
    BOOL IsEPGWhileMiniTV() const { return m_data.epgWhileMiniTV; }
    void SetEPGWhileMiniTV(BOOL allow) { m_data.epgWhileMiniTV = allow; }
    BOOL GetICAMSupport() const { return m_data.icamSupport; }
    void SetICAMSupport(BOOL on) { m_data.icamSupport = on; }
    DWORD GetGraberMinReadTimeout() const { return m_data.grabMinReadTimeout; }
    void SetGrabMinReadTimeout(DWORD ms) { m_data.grabMinReadTimeout = ms; }
    DWORD GetGraberMaxReadTimeout() const { return m_data.grabMaxReadTimeout; }
    void SetGrabMaxReadTimeout(DWORD ms) { m_data.grabMaxReadTimeout = ms; }
    DWORD GetChannelSwitchWaitTime() const { return m_data.channelSwitchWaitTime; }
    void SetChannelSwitchWaitTime(DWORD ms) { m_data.channelSwitchWaitTime = ms; }
    DWORD GetDefaultConnectionWaitTime() const { return m_data.connectionTimeout; }
    void SetConnectionDefault(DWORD ms) { m_data.connectionTimeout = ms; }
    // Display mode: 0 TV, 1 radio.
    int GetReceiverMode() const { return m_data.receiverMode; }
    void SetReceiverMode(int mode) { m_data.receiverMode = mode; }
    BOOL IsUDP() const { return m_data.udp; }
    // The receiver's web interface view may accept the receiver's own certificate (a wrong host
    // name or an untrusted issuer); off by default.
    BOOL IsAcceptOwnCertificate() const { return m_data.acceptOwnCertificate; }
    void SetAcceptOwnCertificate(BOOL accept) { m_data.acceptOwnCertificate = accept; }
    void SetUDP(BOOL udp) { m_data.udp = udp; }

private:
    struct Data {
        CString receiverAddress;
        DWORD dboxIP = 0;
        BOOL https = FALSE;
        int httpPort = 80;
        CString user = u"root";
        CString password;
        int streamingPort = 8001;
        int telnetPort = 23;
        int telnetTimeout = 3000;
        CString pin;
        int defaultOutputStream = 32;
        BOOL lockRemoteControl = FALSE;
        BOOL updateNotify = TRUE;
        BOOL forceEPGRefresh = FALSE;
        CString bouquetRemotePath = u"/var/tuxbox/config/zapit/";
        BOOL useProxy = FALSE;
        DWORD proxyIP = 0;
        int proxyPort = 0;
        CString proxyUser;
        CString proxyPassword;
        BOOL recordingNotify = FALSE;
        BOOL wakeOnLan = FALSE;
        CMacAddress mac;
        int wakeOnLanPort = 9;
        BOOL autoEPG = TRUE;
        int minEPG = 50;
        int epgRange = 2;
        int epgRefreshTime = 120;
        BOOL epgWhileRecording = TRUE;
        BOOL epgWhileMiniTV = TRUE;
        BOOL icamSupport = FALSE;
        DWORD grabMinReadTimeout = MAX_GRABBER_READ_TIMEOUT;
        DWORD grabMaxReadTimeout = MAX_GRABBER_READ_TIMEOUT;
        DWORD channelSwitchWaitTime = DEFAULT_CHANNEL_SWITCH_TIMEOUT;
        DWORD connectionTimeout = DEFAULT_CONNECTION_TIMEOUT;
        int receiverMode = 0;
        BOOL udp = FALSE;
        BOOL acceptOwnCertificate = FALSE;
    };
    static void Read(CArchive& ar, Data& d);
    static void Write(CArchive& ar, const Data& d, const CString& password, const CString& pin, const CString& proxyPassword);

    Data m_data;
};
