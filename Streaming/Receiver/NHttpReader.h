// CNHttpReader: the client of the receiver's web interface. Every receiver operation builds a
// reader from the receiver settings, sends one HTTP/1.0 GET per operation over a connection of its
// own (plain through a circular socket, HTTPS through the threaded client) and parses the reply.
// Waits keep the calling thread's messages flowing and end at once on the quit and stop signals.
//
// The receiver operations (firmware detection, lists, zap, box information...) are further member
// functions of this class, declared in this header beside the transport below.
#pragma once

#include <atomic>
#include <ctime>
#include <string>

#include "CString.h"
#include "CircularBuffer.h"
#include "Collections.h"
#include "Object.h"
#include "OleDateTime.h"
#include "ReceiverTypes.h"
#include "Signal.h"
#include "SignalSimpleMutex.h"
#include "WinTypes.h"

class CBouquet;
class CBouquetArray;
class CChannel;
class CChannelArray;
class CCircularSocket;
class CEPG;
class CFORTISServiceArray;
class CPID;
class CPIDArray;
class CThreadedWinHttpClient;
class ICoreHashMap;

// Receive time-outs (ms) per firmware family, and for a receiver not detected yet.
inline constexpr DWORD NHTTP_NEUTRINO_TIMEOUT = 10000;
inline constexpr DWORD NHTTP_ENIGMAII_TIMEOUT = 10000;
inline constexpr DWORD NHTTP_ENIGMA_TIMEOUT = 10000;
inline constexpr DWORD NHTTP_NEUTRINOHD_TIMEOUT = 10000;
inline constexpr DWORD NHTTP_FORTIS_TIMEOUT = 10000;
inline constexpr DWORD NHTTP_DEFAULT_RECEIVE_TIMEOUT = 15000;
// The receive time-out restarts with every byte, so a peer that trickles its reply could hold a
// reader for ever: one exchange, status line and headers included, gets at most this many
// receive time-outs in all.
inline constexpr ULONGLONG NHTTP_EXCHANGE_TIMEOUT_FACTOR = 4;
// Steps (ms) of the message pumping and of the idle processing while a reader waits.
inline constexpr DWORD PUMP_MESSAGE_TIME = 50;
inline constexpr DWORD PUMP_MESSAGE_IDLE_TIME = 100;
// The PIN a reader starts with when none is configured: the receivers' factory setting.
inline constexpr const TCHAR* NHTTP_DEFAULT_PIN_CODE = u"5283";
// The ring a reply is collected in starts with this size and grows up to NHTTP_MAX_REPLY_SIZE; a
// larger reply fails.
inline constexpr DWORD NHTTP_REPLY_BUFFER_SIZE = 2u * 1024u * 1024u;
inline constexpr DWORD NHTTP_MAX_REPLY_SIZE = CIRCULAR_BUFFER_GROW_LIMIT;
// No receiver's list comes near this many entries. A reply within NHTTP_MAX_REPLY_SIZE could
// still hold millions of tiny lines at some hundred heap bytes per entry, so every list read from
// a reply is cut here, with a trace.
inline constexpr int NHTTP_MAX_LIST_ENTRIES = 100000;

class AFX_EXT_CLASS CNHttpReader : public CObject {
    DECLARE_DYNAMIC(CNHttpReader)

public:
    // A reader without receiver; SetConnectionParam gives it one.
    CNHttpReader();
    CNHttpReader(HWND hWnd, DWORD dwIP, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword, BOOL bUseProxy,
                 LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort, LPCTSTR pszPINCode,
                 DWORD dwConnectTimeout, DWORD dwReceiveTimeout, HSIGNAL hAbortSignal);
    CNHttpReader(HWND hWnd, LPCTSTR pszHost, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                 BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, LPCTSTR pszProxyHost, int nProxyPort,
                 LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout, HSIGNAL hAbortSignal);
    ~CNHttpReader() override;
    CNHttpReader(const CNHttpReader&) = delete;
    CNHttpReader& operator=(const CNHttpReader&) = delete;

    // Replace every connection parameter of a live reader (a running receive is stopped first).
    void SetConnectionParam(HWND hWnd, DWORD dwIP, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                            BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP,
                            int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout,
                            HSIGNAL hAbortSignal);
    void SetConnectionParam(HWND hWnd, LPCTSTR pszHost, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                            BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, LPCTSTR pszProxyHost,
                            int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout,
                            HSIGNAL hAbortSignal);

    // Closes the socket and the HTTPS client without deleting them.
    void Clear();
    void EnableOnIdle(BOOL bEnable) { m_bEnableOnIdle = bEnable; }
    void SetConnectionTimeout(DWORD dwTimeout) { m_dwConnectTimeout = dwTimeout; }
    void SetReceiveDefaultTimeOut(DWORD dwTimeout) { m_dwReceiveTimeout = dwTimeout; }
    LPCTSTR GetPINCode() const { return m_strPINCode; }
    void SetPINCode(LPCTSTR pszPINCode);
    BOOL IsUseHttps() const { return m_bUseHttps; }
    // Receivers mostly have self-signed certificates. TRUE lets this reader's HTTPS exchanges go on
    // without checking the certificate at all (the client cannot tell self-signed from otherwise
    // invalid). Off by default and after SetConnectionParam.
    void AllowSelfSignedCertificate(BOOL bAllow) { m_bAllowSelfSignedCertificate = bAllow; }
    BOOL IsSelfSignedCertificateAllowed() const { return m_bAllowSelfSignedCertificate; }

    // --- connection ---
    // Opens the connection of one exchange: to the proxy when one is on, else to the receiver.
    BOOL Connect();
    // Closes and deletes socket and HTTPS client and leaves the per-request signals idle. TRUE.
    BOOL DisConnect();
    // Connects once and disconnects again.
    BOOL IsReceiverAvailible();
    void ResetAllSignals(BOOL bSetReceiveFinished);
    // Whether the receiver lies outside the PC's network (first three address bytes differ) or is
    // reached through a proxy; only decided once the firmware was detected.
    BOOL CheckRemoteConnection();

    // --- requests and replies ---
    // The request line's start for a path written without a leading slash ("web/about"):
    // "GET /web/about", through a proxy "GET http://receiver:port/web/about", over HTTPS
    // "/web/about". Empty when the path is NULL or the connection is gone.
    CString BuildGetRequest(LPCTSTR pszPath);
    // "QanvisNG" and the 32 hexadecimal digits of a new GUID: different for every request.
    static CString GetUserAgent();
    // Copies up to nCount reply bytes; when fewer are buffered, waits once for more. The number
    // copied, -1 on failure.
    int Read(BYTE* pBuffer, int nCount);
    // The header of a stream request of the grabbers (proxy address and port are not used).
    static BOOL AddAuthorization(LPCTSTR pszRequest, LPCTSTR pszUser, LPCTSTR pszPassword, LPCTSTR pszHost,
                                 BOOL bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP,
                                 int nProxyPort, CString& strHeader, BOOL bConnectionClose, BOOL bKeep);

    // --- time-outs (ms) ---
    static DWORD GetConnectDefaultTimeout(_ReceiverType type);
    static DWORD GetReceiverDefaultTimeout(_ReceiverType type);
    // For the detected firmware.
    static DWORD GetReceiverDefaultTimeout();

    // --- stop and quit ---
    // Ends every running wait of every reader; every operation fails until ResetAppQuit.
    static void SetAppQuit();
    static void ResetAppQuit();
    static BOOL ShouldAppQuit();
    // Stops the running requests of all readers, waits for them and leaves every reader usable.
    static BOOL StopAllReading();
    // Refuses operations until the signal is cleared; waits for a running receive (TRUE) to end.
    BOOL StopReading();
    BOOL IsStopSignaled() const;
    void ResetStopReadingSignal();
    // Waits for a running receive to end: TRUE when one was running.
    BOOL WaitWhileReadingFinished() const;
    // Whether the reader may be used now (not stopped, not quitting, firmware detected).
    BOOL StartRecord();
    BOOL StopRecord();

    // --- box information, messages, power state and remote control ---
    // The receiver's model name; "unknown" (in the UI language) until the receiver names one.
    BOOL GetBoxTypeName(CString& strName);
    // Shows a text on the TV screen; bPopup chooses the Neutrino popup window.
    BOOL Message(LPCTSTR pszText, int bPopup);
    // Power commands. Refused requests (a status other than 200) fail; a box that drops the
    // connection while it goes down has done what was asked.
    BOOL WakeUp();
    BOOL StandBy();
    BOOL ShutDown();
    BOOL Reboot();
    // Whether the box sleeps: TRUE with bStandby as the box said it; FALSE when it cannot tell
    // (Enigma 1, a firmware without the query, a refused or unreadable reply). A box in standby
    // still answers its web interface, so an answer alone says nothing about it.
    BOOL GetPowerState(BOOL& bStandby);
    // Non-zero unlocks the receiver's remote control, zero locks it.
    BOOL EnableRemoteControl(int bEnable);
    // Starts (non-zero) or stops the EPG service of a Neutrino box; asks whether it runs.
    BOOL ControlSectionSD(int bStart);
    BOOL GetControlSectionSD(int& bRunning);
    // The Neutrino bouquet file as the receiver sends it.
    BOOL GetBouquetsXml(CString& strText);
    // Whether the reader may be used now; sends nothing.
    BOOL ControlPlayback(int nUnused);
    // With a reader of their own, built from the constructor's arguments: whether the receiver
    // answers, then optionally the firmware detection and the wake-up.
    static BOOL CheckReceiverConnection(BOOL bInitialize, BOOL bWakeUp, HWND hWnd, DWORD dwIP, BOOL bHttps, int nPort,
                                        LPCTSTR pszUser, LPCTSTR pszPassword, BOOL bUseProxy, LPCTSTR pszProxyUser,
                                        LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort, LPCTSTR pszPINCode,
                                        DWORD dwConnectTimeout, DWORD dwReceiveTimeout, HSIGNAL hAbortSignal);
    static BOOL CheckReceiverConnection(BOOL bInitialize, BOOL bWakeUp, HWND hWnd, LPCTSTR pszHost, BOOL bHttps,
                                        int nPort, LPCTSTR pszUser, LPCTSTR pszPassword, BOOL bUseProxy,
                                        LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, LPCTSTR pszProxyHost,
                                        int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout,
                                        DWORD dwReceiveTimeout, HSIGNAL hAbortSignal);
    static BOOL WakeUp(HWND hWnd, DWORD dwIP, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                       BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort,
                       LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout, HSIGNAL hAbortSignal);
    static BOOL Wakeup(HWND hWnd, LPCTSTR pszHost, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                       BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, LPCTSTR pszProxyHost,
                       int nProxyPort, LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout,
                       HSIGNAL hAbortSignal);

    // --- Neutrino bouquet editing (the reply must begin with "ok") ---
    // Sends the bouquet's channel list; FALSE without a request for a bouquet without channels.
    BOOL BouquetChangeChannels(CBouquet* pBouquet);
    BOOL RenameBouquet(LPCTSTR pszSelected, LPCTSTR pszNewName);
    // nDirection 1 moves up, any other value down.
    BOOL MoveBouquet(LPCTSTR pszSelected, int nDirection);
    BOOL DeleteBouquet(LPCTSTR pszSelected);
    BOOL SetBouquet(LPCTSTR pszSelected);
    // Neutrino and Fortis only; FALSE without a request for Enigma boxes.
    BOOL ReloadBouquets();
    BOOL SaveBouquet();
    // --- bouquet and channel lists ---
    // Empties the array, then reads the bouquets of the mode (Neutrino has one list for both).
    BOOL GetBouquetList(CBouquetArray* pBouquets, _ReceiverDispalyMode mode);
    // Empties the bouquet's channels, then reads them.
    BOOL GetBouquetChannels(CBouquet* pBouquet, _ReceiverDispalyMode mode);
    // All services of the receiver as channels of the given bouquet id (not Fortis).
    BOOL GetChannelList(CChannelArray& channels, LPCTSTR pszBouquetID);
    // Appends the sub-services of the current service; TRUE when the list then holds a channel.
    BOOL GetAllSubChannels(CChannelArray& channels, LPCTSTR pszBouquetID);

    // --- programme guide ---
    // Replaces the channel's guide by the receiver's, cut to nDays days without gaps; TRUE when
    // it holds an event.
    BOOL GetEPGList(CChannel* pChannel, int nDays);
    // What the last GetEPGList had from the receiver, for the thread that called it: tells an
    // empty guide from a failed request, and both from a channel that was not asked for.
    enum class GuideReply {
        NotAsked,  // no request went out: stopped, no firmware known, or a guide once unreadable
        Failed,    // asked, but no readable guide came back
        Answered,  // a readable guide, however few its events
    };
    GuideReply GetGuideReply() const { return m_GuideReply.load(); }
    // The long text of a Neutrino event; other receivers have it in the guide (TRUE, left empty).
    BOOL GetEPGDetail(CEPG* pEPG);

    // Texts of the receivers' replies and requests.
    static const CString FortisHeader;
    static const CString CoolstreamName;
    static const CString FortisName;
    static const CString _CRLF_;
    static const CString _CRLFCRLF_;
    static const CString Http;
    static const CString HttpOk;
    static const CString HttpOk1_1;
    static const CString Http200_Ok;
    static const CString DBOXServer;
    static const CString PlainText;
    static const CString PlainHtml;
    static const CString PlainxHtml;
    static const CString PlainXML;
    static const CString _TV;
    static const CString _Radio;
    static const CString Enigma;
    static const CString DreamE1;
    static const CString DreamE2;
    static const CString SpanClassEvent;
    static const CString SpanEnd;
    static const CString SpanClassDesc;
    static const CString ContentLength;
    static const CString VIDEO;
    static const CString AUDIO;
    static const CString CURRENT_TIME;

    // ---- Firmware detection, receiver time (NHttpReaderDetect.cpp)
public:
    BOOL Initialize();
    static BOOL GetBoxType(_ReceiverType& type);
    static BOOL IsInitialized();
    static void Reset();
    static BOOL ResetPIDCache();
    static BOOL IsReceiverUnknown();
    static BOOL IsReceiverEnigmaHD();
    static BOOL IsReceiverEnigmaSD();
    static BOOL IsReceiverEnigma();
    static BOOL IsReceiverFortis();
    static BOOL IsReceiverNeutrino();
    static BOOL IsReceiverNeutrinoHD();
    static BOOL IsReceiverNeutrinoSD();
    BOOL GetTime(COleDateTime& time);
    static BOOL ResetTimeCache();
    static BOOL SetTimeCacheEnabled(BOOL bEnabled);
    static BOOL IsTimeCacheReseted();
    static BOOL SetCachedTimeDelta(double dDelta);
    static COleDateTimeSpan GetCachedTimeDelta();
    // The PC's clock as the receiver-time functions read it; tests set their own (NULL: the real one).
    static void SetClockForTesting(time_t (*pfnNow)());

protected:
    BOOL CheckForDream();
    BOOL CheckForNeutrinoHD();
    BOOL CheckForNeutrino();
    BOOL CheckForFortis();
    BOOL CheckForDream_E1();
    static void ResetInitialized();
    // The receiver's clock. Where the receiver's answer could not be used, the PC's time may stand
    // in with TRUE; *pbFallback then tells GetTime not to remember it.
    BOOL GetTimeEnigma2(COleDateTime& time, BOOL* pbFallback = nullptr);
    BOOL GetTimeFortis(COleDateTime& time);
    BOOL GetTimeDREAM_E1(COleDateTime& time, BOOL* pbFallback = nullptr);
    // One request for the receiver's time, by its family.
    BOOL ReadReceiverTime(_ReceiverType type, COleDateTime& time, BOOL* pbFallback);

    // ---- TV/radio mode (NHttpReaderMode.cpp)
public:
    BOOL SetReceiverMode(_ReceiverDispalyMode mode);
    BOOL GetReceiverMode(_ReceiverDispalyMode& mode);

protected:
    BOOL SetModeEnigma2(_ReceiverDispalyMode mode);
    BOOL SetModeFORTIS(_ReceiverDispalyMode mode);
    BOOL SetModeDREAM_E1(_ReceiverDispalyMode mode);
    BOOL GetModeEnigma2(_ReceiverDispalyMode& mode);
    BOOL GetModeFortis(_ReceiverDispalyMode& mode);
    BOOL GetModeDREAM_E1(_ReceiverDispalyMode& mode);

    // ---- Zap, current service, PIDs, audio track (NHttpReaderZap.cpp)
public:
    BOOL SetChannel(CChannel* pChannel, unsigned long dwWaitMilliseconds);
    BOOL GetCurrentChannel(CString& strID, CString& strSatIdx);
    BOOL GetAllPIDs(CPIDArray& list, int bKeepPMT, int bKeepPCR, int bKeepVTXT, int nSkipPID);
    BOOL GetPIDs(int& nVideoPID, int& nAudioPID);
    BOOL SetAudioTrack(CPID* pPID);

protected:
    BOOL SetChannelEnigma2(CChannel* pChannel);
    BOOL SetChannelDREAM_E1(CChannel* pChannel);
    BOOL SetChannelFORTIS(CChannel* pChannel);
    BOOL GetCurrentChannelEnigma2(CString& strID);
    BOOL GetCurrentChannelDREAM_E1(CString& strID);
    BOOL GetCurrentChannelFORTIS(CString& strID, CString& strSatIdx);
    BOOL GetAllPIDsEnigma2(CPIDArray& list, int bPMT, int nSkipPID);
    BOOL GetAllPIDsDREAM_E1(CPIDArray& list, int bPMT, int nSkipPID);
    BOOL GetAllPIDsFORTIS(CPIDArray& list, int bPMT, int nSkipPID);

    // ---- Model name forms that the PID reads use (NHttpReaderBoxTypeName.cpp)
    BOOL GetBoxTypeNameEnigma2(CString& strName, CString& strVideoPID, CString& strAudioPID, CString& strPMTPID);
    BOOL GetBoxTypeNameFortis(CString& strName);

private:
    // One request over the open connection: the escaped path, the header with authorisation,
    // the reply into text. TRUE when the reply passed; *pbHeaderFailed tells a header that could
    // not be built (the connection is then closed).
    BOOL SendReceive(LPCTSTR pszPath, CString& text, BOOL* pbHeaderFailed = nullptr);
    // SendReceive for a detection probe: asked once more after a reply that never came.
    BOOL SendProbe(LPCTSTR pszPath, CString& text, BOOL* pbHeaderFailed = nullptr);
    // Marks the PID and current-channel caches dirty.
    static void SetCachesDirty();

protected:
    BOOL Connect(DWORD dwAddress, int nPort);
    BOOL Connect(LPCTSTR pszHost, int nPort);
    BOOL Reconnect();
    void SetConnected(BOOL bConnected);

    BOOL BuildHeader(LPCTSTR pszRequest, CString& strText, BOOL bAuthorization);
    BOOL GetTargetHost(CString& strHost);
    // In: the request; out: the reply body. With pBody the body goes there instead, as UTF-8
    // bytes (a body in another code page converted), and the text keeps the request.
    BOOL Receive(CString& strText, std::string* pBody = nullptr);
    BOOL ReceiveHTTP(CString& strText, std::string* pBody = nullptr);
    BOOL ReceiveHTTPS(CString& strText, std::string* pBody = nullptr);
    BOOL ReadDataHttp();
    // The overall limit of the exchange that starts now; TRUE (traced) once it has passed.
    void StartExchangeClock();
    BOOL ExchangeTimedOut(LPCTSTR pszWhere) const;
    void UpdateHttpsClient();
    // One exchange of a receiver operation: connect, send the GET for the path (written without a
    // leading slash) with authorization, collect the reply body, disconnect. FALSE (reply empty)
    // when quitting or stopped, or when any step fails.
    BOOL Exchange(LPCTSTR pszPath, CString& strReply);

    static BOOL EncodeBase64(const BYTE* pData, int nLength, CString& strOut);
    static BOOL EncodeBase64(LPCTSTR pszText, CString& strOut);
    static int GetCodeLengthBase64(int nLength);

    // Per-firmware forms of the box operations (the Enigma 2 and Fortis model-name forms are with
    // the PID reads).
    BOOL GetBoxTypeNameDREAM_E1(CString& strName);
    BOOL GetBoxTypeNameCoolstream(CString& strName);
    BOOL MessageEnigma2(LPCTSTR pszText, int bPopup);
    BOOL MessageDRAEM_E1(LPCTSTR pszText, int bPopup);
    BOOL WakeUpEnigma2();
    BOOL WakeUp_E1();
    BOOL StandByEnigma2();
    BOOL StandBy_E1();
    BOOL ShutdownEnigma2();
    BOOL ShutdownDREAM_E1();
    BOOL RebootEnigma2();
    BOOL RebootDREAM_E1();
    // A value for a query string: UTF-8, everything but the unreserved characters percent-encoded.
    static CString EncodeQueryValue(LPCTSTR pszValue);
    // The firmware forms of the list and guide operations.
    BOOL GetBouquetListEnigma2(CBouquetArray* pBouquets, _ReceiverDispalyMode mode);
    BOOL GetBouquetListDREAM_E1(CBouquetArray* pBouquets, _ReceiverDispalyMode mode);
    BOOL GetBouquetListFORTIS(CBouquetArray* pBouquets, _ReceiverDispalyMode mode);
    BOOL GetBouquetChannelsEnigma2(CBouquet* pBouquet, _ReceiverDispalyMode mode);
    BOOL GetBouquetChannelsDREAM_E1(CBouquet* pBouquet, _ReceiverDispalyMode mode);
    BOOL GetBouquetChannelsFORTIS(CBouquet* pBouquet, _ReceiverDispalyMode mode);
    BOOL GetChannelListEnigma2(CChannelArray& channels, LPCTSTR pszBouquetID);
    BOOL GetChannelListDREAM_E1(CChannelArray& channels, LPCTSTR pszBouquetID);
    BOOL GetAllSubChannelsEnigma2(CChannelArray& channels, LPCTSTR pszBouquetID);
    BOOL GetAllSubChannelsDREAM_E1(CChannelArray& channels, LPCTSTR pszBouquetID);
    BOOL GetEPGListEnigma2(CChannel* pChannel, int nDays);
    BOOL GetEPGListDREAM_E1(CChannel* pChannel, int nDays);
    BOOL GetEPGListFORTIS(CChannel* pChannel, int nDays);
    // A Fortis date text ("2024-03-01T20:15", seconds optional) as local time; see CReceiverListParser.
    static BOOL ConvertFORTISDate(LPCTSTR pszDate, COleDateTime& date);
    // The opening of a list or guide operation (under m_MutexOperation): the detected firmware,
    // and a new connection with an empty reply buffer. FALSE when undetected or not connected.
    BOOL OpenListOperation(_ReceiverType& type);
    // Sends the GET for the path on the connection OpenListOperation opened, collects the reply
    // body (UTF-8 bytes, for the list readers) and disconnects. FALSE (body empty) when any step
    // fails.
    BOOL ListRequest(LPCTSTR pszPath, std::string& body);

    // Fields, in their order.
    CThreadedWinHttpClient* m_pHttpsClient = nullptr;
    DWORD m_dwReceiveTimeout;
    DWORD m_dwConnectTimeout;
    // When the running exchange fails at the latest (tick count of CSafeTickCount).
    ULONGLONG m_ullExchangeEnd = 0;
    BOOL m_bUseHttps = FALSE;
    BOOL m_bEnableOnIdle = TRUE;
    HSIGNAL m_hAbortSignal = nullptr;
    CString m_strProxyUser;
    CString m_strProxyPassword;
    int m_nProxyPort = 0;
    BOOL m_bRemoteConnection = FALSE;
    DWORD m_dwProxyIP = 0;
    CString m_strProxyHost;
    BOOL m_bUseProxy = FALSE;
    HWND m_hWnd = nullptr;
    CSignal m_SignalOperation{FALSE, TRUE};
    CSignalSimpleMutex m_MutexOperation{m_SignalOperation};
    CSignal m_SignalConnect{FALSE, TRUE};
    CSignalSimpleMutex m_MutexConnect{m_SignalConnect};
    CString m_strHost;
    CString m_strPassword;
    CString m_strUser;
    CString m_strPINCode;
    DWORD m_dwIP = 0;
    int m_nPort = 0;
    CCircularBuffer m_CircularBuffer{WAIT_DELAY_CIRCULAR_BUFFER, TRUE};  // grows for large replies
    CCircularSocket* m_pCircularSocket = nullptr;
    CSignal m_SignalRequestClosed{FALSE, TRUE};
    CSignal m_SignalDataReceived{FALSE, FALSE};
    CSignal m_SignalReceiveFinished{FALSE, TRUE};
    CSignal m_SignalStopReading{FALSE, TRUE};
    CSignal m_SignalReceiving{FALSE, TRUE};
    MSG m_Msg{};
    BOOL m_bConnected = FALSE;
    BOOL m_bAllowSelfSignedCertificate = FALSE;
    std::atomic<GuideReply> m_GuideReply{GuideReply::NotAsked};

    // Process-wide state shared by all readers.
    static _ReceiverType m_BoxType;  // guarded by m_MutexReceiverType
    static CSignal m_SignalInitialized;
    static CSignal m_SignalAppQuit;
    static CSignal m_SignalGlobalAppQuit;
    static CSignal m_CSLocalHashMap;
    static CSignalSimpleMutex m_LockHashMap;
    static CMapPtrToPtr m_Instances;  // every live reader; guarded by m_LockHashMap
    static CSignal m_SignalReset;
    static CSignalSimpleMutex m_MutexReset;
    static CSignal m_SignalTime;
    static CSignalSimpleMutex m_MutexTime;
    static CSignal m_SignalStopAll;
    static CSignalSimpleMutex m_MutexStopAll;
    static CSignal m_SignalInitialize;
    static CSignalSimpleMutex m_MutexInitialize;
    static CSignal m_SignalReceiverType;
    static CSignalSimpleMutex m_MutexReceiverType;
    static CSignal m_SignalMode;
    static BOOL m_bTimeDeltaReaded;  // guarded by m_MutexTime
    static double m_TimeDelta;       // days; guarded by m_MutexTime
    // The caches below and m_dwLocalHostIP are read and written by readers on different threads:
    // every access holds m_MutexCache.
    static CSignal m_SignalCache;
    static CSignalSimpleMutex m_MutexCache;
    static DWORD m_dwLocalHostIP;
    static _ReceiverDispalyMode m_CachedReceiverMode;
    static BOOL m_bCacheAllPIDsIsDirty;
    static CString m_sCacheCurrentChannel;
    static CString m_sCacheCurrentChannelSatIdx;
    static BOOL m_bCacheCurrentChannelIsDirty;
    // The PIDs of the current service as last read, before the caller's filters.
    static CPIDArray m_CacheAllPIDS;
    // The Fortis service list: filled once per process, emptied by a reset; guarded by its own
    // lock (CFORTISServiceArray::GetLock).
    static CFORTISServiceArray m_FORTISServices;
    friend class CFORTISServiceArray;

public:
    static ICoreHashMap* m_pHashMap;
    static DWORD m_dwLastIP;

private:
    BOOL IsConnected();
    static BOOL CheckHeader(CString& strReply);

    // Shared by both constructor forms and both SetConnectionParam forms (under m_MutexStopAll).
    void StoreConnectionParam(HWND hWnd, BOOL bHttps, int nPort, LPCTSTR pszUser, LPCTSTR pszPassword,
                              BOOL bUseProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, int nProxyPort,
                              LPCTSTR pszPINCode, DWORD dwConnectTimeout, DWORD dwReceiveTimeout,
                              HSIGNAL hAbortSignal);
    void DoubleReceiveTimeoutWhenRemote();
    void Register();
    // The reader's secrets as they could show in a reply (passwords, PIN, Basic credentials).
    void CollectSecrets(CStringArray& secrets) const;

    // How a request of the box and bouquet operations ended.
    enum ControlReply {
        ControlNotSent,   // the request could not be built (connection gone)
        ControlReplied,   // status 200 and a readable reply
        ControlRefused,   // a status other than 200
        ControlNoReply,   // the connection ended without a readable reply
        ControlStopped,   // the wait was ended by a stop, a quit or the caller's abort
    };
    // Sends the path (escaped like every request path) followed by pszTail as it stands, and
    // reads the reply body. Leaves the connection open.
    ControlReply SendControlRequest(LPCTSTR pszPath, LPCTSTR pszTail, CString& strReply);
    // The HTTP status of the last SendControlRequest's reply; 0 when none was read.
    DWORD m_dwLastControlStatus = 0;
    // Set by Receive when a stop, a quit or the caller's abort ended its wait.
    bool m_bReceiveStopped = false;
    // Set by Receive when the receive time-out passed without a byte of reply and without the
    // receiver closing or refusing the connection: nobody answers there.
    bool m_bReceiveSilent = false;
    // The detected firmware; FALSE while none is detected.
    static BOOL GetDetectedType(_ReceiverType& type);
    BOOL OpenPowerOperation(_ReceiverType& type);
    BOOL SendPowerRequest(LPCTSTR pszPath);
    // bReplyNeeded: a box that drops the connection or never answers has not done it (a wake-up);
    // otherwise that counts as done, since a box going down may drop the connection first.
    BOOL PowerStateEnigma2(LPCTSTR pszPath, BOOL bReplyNeeded = FALSE);
    BOOL AdminCommandDREAM_E1(LPCTSTR pszPath);
    BOOL CheckConnection(BOOL bInitialize, BOOL bWakeUp);
    BOOL SendBouquetEdit(LPCTSTR pszPath, LPCTSTR pszTail, BOOL bAlwaysDisconnect);
};
