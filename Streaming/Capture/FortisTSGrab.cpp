#include "FortisTSGrab.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "Convert.h"
#include "CoreTools.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "ThreadConstants.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CFortisTSGrab, CTSGrab)

const DWORD CFortisTSGrab::UDP_DATAGRAM_SIZE = 7 * 188;
// About three seconds of an HD stream: the reader may stall on a slow disk while writing a block.
const DWORD CFortisTSGrab::UDP_SOCKET_RECEIVE_BUFFER = 8 * 1024 * 1024;

namespace {

const DWORD kPacket = 188;
const DWORD kConnectTimeout = 800;
const size_t kReplySize = 2047;
// A datagram is received whole, whatever its size; what does not fit the block begins the next.
const size_t kStagingSize = 65536;
const char kConfirmation[] = "streaming error=\"0\"";
const char16_t kStopPath[] = u"frql?cmd=stop_streaming";

ULONGLONG Now() { return CSafeTickCount::GetSafeTickCount(); }

bool HasText(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Whether the reply already says yes or no: the value of streaming error="x" is complete.
bool ConfirmationDecided(const std::string& reply)
{
    const size_t at = reply.find("streaming error=\"");
    return at != std::string::npos && reply.find('"', at + 17) != std::string::npos;
}

CString ReplyText(const std::string& reply) { return CString(TextConv::FromUtf8(reply).c_str()); }

}  // namespace

CFortisTSGrab::CFortisTSGrab() : CTSGrab(0) {}

CFortisTSGrab::CFortisTSGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName,
                             LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword, int nHttpPort, HSIGNAL hRunning,
                             HSIGNAL hTerminated, LPCTSTR pszStreamPath, int nStreamingPort, DWORD dwMinReadTimeout,
                             DWORD dwMaxReadTimeout, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword,
                             DWORD dwProxyIP, int nProxyPort, int nReserved)
    : CTSGrab(bICam, hMsgWnd, hStreamWnd, pidArray, pszFileName, pszHost, pszUser, pszPassword, nHttpPort, hRunning,
              hTerminated, pszStreamPath, nStreamingPort, dwMinReadTimeout, dwMaxReadTimeout, bProxy, pszProxyUser,
              pszProxyPassword, dwProxyIP, nProxyPort, nReserved)
{
}

CFortisTSGrab::CFortisTSGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName,
                             ULONG ulHostIP, LPCTSTR pszUser, LPCTSTR pszPassword, int nHttpPort, HSIGNAL hRunning,
                             HSIGNAL hTerminated, LPCTSTR pszStreamPath, int nStreamingPort, DWORD dwMinReadTimeout,
                             DWORD dwMaxReadTimeout, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword,
                             DWORD dwProxyIP, int nProxyPort, int nReserved)
    : CTSGrab(bICam, hMsgWnd, hStreamWnd, pidArray, pszFileName, ulHostIP, pszUser, pszPassword, nHttpPort, hRunning,
              hTerminated, pszStreamPath, nStreamingPort, dwMinReadTimeout, dwMaxReadTimeout, bProxy, pszProxyUser,
              pszProxyPassword, dwProxyIP, nProxyPort, nReserved)
{
}

CFortisTSGrab::~CFortisTSGrab()
{
    // The reader runs this class's code: it must end before this part of the object goes.
    CTSGrab::StopRecord();
}

// ---------------------------------------------------------------------------------------------
// Requests to the web interface

CFortisTSGrab::Exchange CFortisTSGrab::Request(const char16_t* pszOperation, LPCTSTR pszHost, LPCTSTR pszUser,
                                               LPCTSTR pszPassword, int nHttpPort, int bProxy, LPCTSTR pszProxyUser,
                                               LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort,
                                               LPCTSTR pszPath, std::string& reply)
{
    reply.clear();
    // The receiver, or the proxy; either way at the web interface's port.
    DWORD dwAddress = 0;
    if (bProxy == 0) {
        if (!CCoreTools::GetHostByName(AF_INET, pszHost, dwAddress)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CFortisTSGrab::%s: Unable to lookup host name...", pszOperation);
            return Exchange::NoConnection;
        }
        if (dwAddress == 0)
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CFortisTSGrab::%s: Unable to lookup host name...", pszOperation);
    } else {
        if (!CCoreTools::GetHostByName(AF_INET, CCoreTools::IPAddressFormIP4(dwProxyIP), dwAddress)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CPESStream::%s: Unable to lookup proxy name...", pszOperation);
            return Exchange::NoConnection;
        }
        if (dwAddress == 0)
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CFortisTSGrab::%s: Unable to lookup proxy name...", pszOperation);
    }

    // Closed on every way out.
    CWSASocket socket;
    if (!socket.Socket(AF_INET, 1, 0)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CFortisTSGrab::%s: Couldn't create socket...", pszOperation);
        return Exchange::NoConnection;
    }
    const int nBuffer = static_cast<int>(TS_SOCKET_RECEIVE_BUFFER);
    if (socket.SetSockOpt(SO_RCVBUF_WS, &nBuffer, sizeof nBuffer, SOL_SOCKET_WS))
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CFortisTSGrab::%s: TCP Socket receive buffer set to %d kb...", pszOperation,
               nBuffer / 1024);
    else
        CTRACE(CTRACE_LEVEL_FAILURE, u"CFortisTSGrab::%s: TCP Socket receive buffer set to %d kb FAILED!!!!...",
               pszOperation, nBuffer / 1024);
    if (!socket.Connect(dwAddress, nHttpPort, kConnectTimeout)) {
        socket.Close();
        CTRACE(CTRACE_LEVEL_FAILURE, u"CFortisTSGrab::%s: Error to connect to socket...", pszOperation);
        return Exchange::NoConnection;
    }

    // The absolute form, with and without proxy; built to any length (long credentials).
    CString strLine;
    strLine.Format(u"GET http://%s:%d/%s", pszHost, nHttpPort, pszPath);
    CString strRequest;
    CNHttpReader::AddAuthorization(strLine, pszUser, pszPassword, pszHost, bProxy, pszProxyUser, pszProxyPassword,
                                   dwProxyIP, nProxyPort, strRequest, 0, 0);
    if (std::u16string_view(pszOperation) == u"OpenStream")
        CTRACE(CTRACE_LEVEL_DUMP, u"CFortisTSGrab::OpenStream: Send to receiver proxy\n%s...",
               static_cast<LPCTSTR>(strRequest));
    if (!SendRequest(socket, strRequest)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CFortisTSGrab::%s: Send to receiver proxy failed...", pszOperation);
        return Exchange::SendFailed;
    }

    // The reply may come in pieces: read until it is decided, complete or the time is up.
    const ULONGLONG deadline = Now() + m_dwMaxReadTimeout;
    char buffer[kReplySize];
    while (reply.size() < kReplySize && !ConfirmationDecided(reply)) {
        const ULONGLONG now = Now();
        if (now >= deadline) break;
        int bWaited = 0;
        const int n = socket.ReceiveWithTimeOut(buffer, static_cast<int>(kReplySize - reply.size()), bWaited, 0,
                                                static_cast<DWORD>(deadline - now), 0);
        if (n < 0) break;  // an error, or the receiver closed after its reply
        reply.append(buffer, static_cast<size_t>(n));
    }
    if (reply.empty()) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CFortisTSGrab::%s: No response from receiver proxy ...", pszOperation);
        return Exchange::NoResponse;
    }
    return Exchange::Replied;
}

BOOL CFortisTSGrab::OpenStream(CWSASocket& socket, LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword,
                               int nHttpPort, int nStreamingPort, int bProxy, LPCTSTR pszProxyUser,
                               LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort, LPCTSTR pszPath)
{
    if (!pszHost || !pszPath) return FALSE;
    m_bStop = 0;
    socket.Close();

    std::string reply;
    const Exchange result = Request(u"OpenStream", pszHost, pszUser, pszPassword, nHttpPort, bProxy, pszProxyUser,
                                    pszProxyPassword, dwProxyIP, nProxyPort, pszPath, reply);
    if (result == Exchange::SendFailed) socket.Close();
    if (result != Exchange::Replied) return FALSE;
    if (!HasText(reply, kConfirmation)) {
        // The receiver may have begun anyway: the stop request goes out with the stop.
        StopRecord();
        CTRACE(CTRACE_LEVEL_FAILURE, u"CFortisTSGrab::OpenStream: Streaming error by host signaled:\n%s\n...",
               static_cast<LPCTSTR>(ReplyText(reply)));
        return FALSE;
    }
    // The stream comes from the receiver itself, also when the requests go through a proxy.
    DWORD dwReceiver = 0;
    if (!CCoreTools::GetHostByName(AF_INET, pszHost, dwReceiver)) dwReceiver = 0;
    if (dwReceiver == 0)
        CTRACE(CTRACE_LEVEL_FAILURE, u"CFortisTSGrab::OpenStream: receiver address unknown, datagrams of any sender taken...");
    m_dwReceiverAddress = dwReceiver;
    // Datagram socket (2), UDP (17).
    if (PrepareListenSocket(socket, dwReceiver, nStreamingPort, 2, 17)) return TRUE;
    // Nobody would ever ask the receiver to stop sending otherwise.
    StopRecord();
    return FALSE;
}

BOOL CFortisTSGrab::PrepareListenSocket(CWSASocket& socket, DWORD, int nPort, int nType, int nProtocol)
{
    socket.Close();
    if (!socket.Socket(AF_INET, nType, nProtocol)) {
        const int nError = socket.GetLastError();
        CTRACE(CTRACE_LEVEL_FAILURE, u"CFortisTSGrab::PrepareListenSocket Socket() Error, reason: %ld (%s)",
               static_cast<long>(nError), static_cast<LPCTSTR>(CCoreTools::GetLastErrorText(nError)));
        return FALSE;
    }
    if (!socket.Bind(0, nPort) && socket.GetLastError() != EINVAL) {
        const int nError = socket.GetLastError();
        CTRACE(CTRACE_LEVEL_FAILURE, u"bind() Error, reason: %ld %s", static_cast<long>(nError),
               static_cast<LPCTSTR>(CCoreTools::GetLastErrorText(nError)));
        socket.Close();
        return FALSE;
    }
    // As large as the system allows, so that datagrams wait in the socket while the reader writes.
    const int nWanted = static_cast<int>(UDP_SOCKET_RECEIVE_BUFFER);
    socket.SetSockOpt(SO_RCVBUF_WS, &nWanted, sizeof nWanted, SOL_SOCKET_WS);
    int nGranted = 0;
    int nLength = sizeof nGranted;
    if (socket.GetSockOpt(SO_RCVBUF_WS, &nGranted, &nLength, SOL_SOCKET_WS))
        CTRACE(u"GrabServer-Socket buffer set to %d Kb", nGranted / 1024);
    return TRUE;
}

BOOL CFortisTSGrab::StopRecord()
{
    // The reader ends first, so that the receiver's silence after the request is not taken for
    // a lost stream. A program-stream recording first takes in what arrived before the stop.
    DrainBeforeStop();
    m_Thread.SetSignalThreadStop(FALSE);
    m_bStop = 1;
    m_bReaderStop = 1;
    std::string reply;
    const Exchange result = Request(u"StopRecord", m_strHost, m_strUser, m_strPassword, m_nHttpPort, m_bProxy,
                                    m_strProxyUser, m_strProxyPassword, m_dwProxyIP, m_nProxyPort, kStopPath, reply);
    if (result != Exchange::NoConnection)
        CTRACE(CTRACE_LEVEL_DUMP, u"CFortisTSGrab::StopRecord:\n%s\n", static_cast<LPCTSTR>(ReplyText(reply)));
    const std::shared_ptr<CSignalMutex> pMutex = m_pMutex;
    CLocalAutoMutex lock(pMutex.get(), 0);
    const BOOL bStopped = CTSGrab::StopRecord();
    // The reader has ended: the file of a transport-stream recording is closed with the stop, so
    // that the next start begins a file of its own.
    if (m_TSFile.m_hFile != CFile::hFileNull) m_TSFile.Abort();
    const bool bSent = result == Exchange::Replied || result == Exchange::NoResponse;
    return bSent ? bStopped : FALSE;
}

// ---------------------------------------------------------------------------------------------
// The UDP reader

UINT CFortisTSGrab::ReadStreamTS()
{
    const int nRequested = m_RequestedOutStream;
    DWORD n = (nRequested & REC_OUTSTREAM_MP3) ? TS_READ_SIZE_RADIO : TS_READ_SIZE_TV;
    n -= n % UDP_DATAGRAM_SIZE;
    // The ICAM flag does not skip the analysis here.
    CReaderState& state = BeginReader(0, n);
    std::vector<BYTE> staging(kStagingSize);
    BYTE* const block = state.block.data();
    DWORD& offset = state.offset;
    DWORD remaining = n;
    ULONGLONG ullLastData = Now();
    bool bAnyData = false;
    bool bReportEnd = false;
    bool bLiveStarted = false;
    const DWORD dwWait = std::max<DWORD>(m_dwMaxReadTimeout / 8, 1);
    const ULONGLONG ullSilence = 4ULL * m_dwMaxReadTimeout;
    const HSIGNAL hAbort = GetSignalAbort();
    const DWORD dwReceiver = m_dwReceiverAddress;
    bool bForeignTraced = false;

    while (!m_bReaderStop) {
        const DWORD dwState = WaitForSingleSignal(hAbort, 0);
        if (dwState == WAIT_OBJECT_0 || dwState == WAIT_ABANDONED_0) {
            if (dwState == WAIT_OBJECT_0)
                CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::ReadStreamTS: Stop signaled...");
            else
                CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::ReadStreamTS: One signal is ab done , so abort ...");
            state.bAborted = true;
            break;
        }
        DWORD dwFrom = 0;
        const int r = m_Socket.ReceiveFrom(staging.data(), static_cast<int>(staging.size()), dwFrom, dwWait);
        if (r < 0) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::ReadStreamTS: Socket Error, abort signaled by Host...");
            bReportEnd = true;
            break;
        }
        // Anyone on the network can send to the port: only the receiver's datagrams count.
        const bool bForeign = r > 0 && dwReceiver != 0 && dwFrom != dwReceiver;
        if (bForeign && !bForeignTraced) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CFortisTSGrab::ReadStreamTS: datagram of %s ignored, not the receiver...",
                   static_cast<LPCTSTR>(CCoreTools::IPAddressFormIP4(dwFrom)));
            bForeignTraced = true;
        }
        if (r == 0 || bForeign) {
            if (Now() - ullLastData > ullSilence) {
                CTRACE(CTRACE_LEVEL_FAILURE,
                       u"CTSGrab::ReadStreamTS: The proxy doesn't send any more data, close stream...");
                bReportEnd = true;
                break;
            }
            if (!bAnyData && r == 0) CCoreTools::SwitchToOtherLevelThreads(THREAD_MAX_SLEEP);
            continue;
        }
        bAnyData = true;
        if ((nRequested & REC_OUTSTREAM_LIVE) && !m_bReaderStop) {
            // Live view does not wait for the analysis.
            if (!bLiveStarted) {
                bLiveStarted = true;
                state.bAnalyseDone = state.bComplete = 1;
                if (m_pAnalyzer) m_pAnalyzer->ClearAnalyseBuffer();
                m_signalAnalyseComplete.Set();
            }
            if (m_pDataReader) m_pDataReader->Write(staging.data(), static_cast<DWORD>(r));
            AddVideoBytes(static_cast<ULONGLONG>(r));
        }
        ullLastData = Now();

        // Into the block; a datagram larger than the room left completes it and begins the next.
        const BYTE* pData = staging.data();
        DWORD left = static_cast<DWORD>(r);
        bool bEnd = false;
        while (left > 0 && !bEnd) {
            const DWORD take = std::min(left, remaining);
            std::memcpy(block + offset, pData, take);
            offset += take;
            remaining -= take;
            pData += take;
            left -= take;
            if (remaining > 0) break;
            offset = 0;
            remaining = n;
            if (RealignBlock(block, n, offset, remaining, u"CFortisTSGrab::ReadStreamTS: Upps, stream not sync ...",
                             CTRACE_LEVEL_STATISTICS, u"CFortisTSGrab::ReadStreamTS: Fixing buffer %d bytes..."))
                continue;
            bEnd = !ProcessBlock(block, n, state) || m_bReaderStop || m_bStop;
        }
        if (bEnd) break;
    }

    // The reader tells the host of the receiver's silence or a broken socket itself (once all
    // that arrived is written), so the writer takes that end as expected.
    if (bReportEnd) {
        m_bEndRequested = 1;
        state.nEndMessage = WM_GRABBER_TERMINATED;
        state.wEndParam = 1;
    }
    return 0;
}
