#include "TSGrab.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Convert.h"
#include "CoreTools.h"
#include "LocalAutoMutex.h"
#include "NHttpReader.h"
#include "PESWriter.h"
#include "PoolThread.h"
#include "ThreadConstants.h"
#include "Trace.h"
#include "cbuffer.h"

IMPLEMENT_DYNAMIC(CTSGrab, CPESGrab)

const DWORD CTSGrab::TS_READ_SIZE_TV = 64484;
const DWORD CTSGrab::TS_PACKAGE_NUM_TV = 343;
const DWORD CTSGrab::TS_READ_SIZE_RADIO = 3948;
const DWORD CTSGrab::TS_PACKAGE_NUM_RADIO = 21;
const DWORD CTSGrab::TS_SOCKET_RECEIVE_BUFFER = ((CTSGrab::TS_READ_SIZE_TV + 1024) / 1024) * 1024;
const DWORD CTSGrab::TS_MAX_READ_RETRY = 7000;
const DWORD CTSGrab::TS_READ_INCREMENT = 5;
const DWORD CTSGrab::TS_READ_DECREMENT = 1;
const DWORD CTSGrab::MIN_ANALYSE_DATACOUNT = 512000;
const DWORD CTSGrab::TS_ANALYSE_TIMEOUT = 15000;
const DWORD CTSGrab::TS_READ_STREAM_PRIORITY = 15;
const DWORD CTSGrab::TS_PES_GRAB_PRIORITRY = 15;

namespace {

const DWORD kPacket = 188;
const BYTE kSync = 0x47;
const DWORD kAnalyseBufferSize = 4 * 1024 * 1024;
const DWORD kConnectTimeout = 800;
const int kReplySize = 2047;
const UINT kNoPID = 0xFFFFFFFF;
// How long an ending reader waits for the writer to pack what arrived before the end.
const DWORD kDrainTimeout = 10000;
// How long a start waits for its reader thread to run.
const DWORD kReaderStartTimeout = 2000;
// At most this much is kept for a recording whose start is still under way (seconds of HD).
const size_t kMaxHeldBytes = 32u << 20;

UINT PacketPID(const BYTE* p) { return ((p[1] & 0x1Fu) << 8) | p[2]; }

UINT PIDOf(const CPID* pPID) { return pPID ? static_cast<UINT>(CPID::PIDValue(pPID->GetPID())) : kNoPID; }

ULONGLONG Now() { return CSafeTickCount::GetSafeTickCount(); }

bool ContainsText(const char* data, int n, const char* text)
{
    const size_t len = std::strlen(text);
    if (n < 0 || static_cast<size_t>(n) < len) return false;
    return std::search(data, data + n, text, text + len) != data + n;
}

// The read wait after a full or partial block: longer when the receive had to wait, shorter when
// data was there at once, within the bounds.
DWORD AdjustWait(DWORD w, int bWaitFlag, DWORD dwMin, DWORD dwMax)
{
    long long v = static_cast<long long>(w);
    v = bWaitFlag ? v + CTSGrab::TS_READ_INCREMENT : v - CTSGrab::TS_READ_DECREMENT;
    if (v > static_cast<long long>(dwMax)) v = dwMax;
    if (v < static_cast<long long>(dwMin)) v = static_cast<long long>(dwMin) + 5;
    return static_cast<DWORD>(v);
}

}  // namespace

CTSGrab::CTSGrab(int bICam)
    : CPESGrab(bICam),
      m_WriterThread(nullptr, this, u"TSGrab", static_cast<int>(TS_PES_GRAB_PRIORITRY)),
      m_pAlive(std::make_shared<std::atomic<bool>>(true))
{
    m_Thread.SetThreadFunction(&CTSGrab::ReadStreamTSRoutine);
    m_Thread.SetThreadData(this);
    m_Thread.SetThreadName(u"CTSGrab");
    m_Thread.SetThreadPriority(static_cast<int>(TS_READ_STREAM_PRIORITY));
}

CTSGrab::CTSGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName,
                 LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword, int nHttpPort, HSIGNAL hRunning,
                 HSIGNAL hTerminated, LPCTSTR pszStreamPath, int nStreamingPort, DWORD dwMinReadTimeout,
                 DWORD dwMaxReadTimeout, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP,
                 int nProxyPort, int nReserved)
    : CPESGrab(bICam, hMsgWnd, hStreamWnd, pidArray, pszFileName, pszHost, pszUser, pszPassword, hRunning,
               hTerminated, nStreamingPort, dwMinReadTimeout, dwMaxReadTimeout, bProxy, pszProxyUser,
               pszProxyPassword, dwProxyIP, nProxyPort),
      m_WriterThread(nullptr, this, u"TSGrab", static_cast<int>(TS_PES_GRAB_PRIORITRY)),
      m_pAlive(std::make_shared<std::atomic<bool>>(true))
{
    ConstructTS(pidArray, pszStreamPath, nHttpPort, nReserved);
}

CTSGrab::CTSGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName, ULONG ulHostIP,
                 LPCTSTR pszUser, LPCTSTR pszPassword, int nHttpPort, HSIGNAL hRunning, HSIGNAL hTerminated,
                 LPCTSTR pszStreamPath, int nStreamingPort, DWORD dwMinReadTimeout, DWORD dwMaxReadTimeout,
                 int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort,
                 int nReserved)
    : CPESGrab(bICam, hMsgWnd, hStreamWnd, pidArray, pszFileName, ulHostIP, pszUser, pszPassword, hRunning,
               hTerminated, nStreamingPort, dwMinReadTimeout, dwMaxReadTimeout, bProxy, pszProxyUser,
               pszProxyPassword, dwProxyIP, nProxyPort),
      m_WriterThread(nullptr, this, u"TSGrab", static_cast<int>(TS_PES_GRAB_PRIORITRY)),
      m_pAlive(std::make_shared<std::atomic<bool>>(true))
{
    ConstructTS(pidArray, pszStreamPath, nHttpPort, nReserved);
}

void CTSGrab::ConstructTS(CPIDArray& pidArray, LPCTSTR pszStreamPath, int nHttpPort, int nReserved)
{
    // Noted before the entry leaves the lists: a filtered recording must carry the PMT to be playable.
    m_nPMTPID = PIDOf(pidArray.FindPMT());
    m_ReaderPIDArray = pidArray;
    m_ReaderPIDArray.RemovePMT();
    m_strStreamPath = pszStreamPath ? pszStreamPath : u"";
    m_nHttpPort = nHttpPort;
    m_nReserved = nReserved;
    m_Thread.SetThreadFunction(&CTSGrab::ReadStreamTSRoutine);
    m_Thread.SetThreadData(this);
    m_Thread.SetThreadName(u"CTSGrab");
    m_Thread.SetThreadPriority(static_cast<int>(TS_READ_STREAM_PRIORITY));
}

CTSGrab::~CTSGrab()
{
    // A StartRecord that pumps messages on this thread must not go on with a deleted grabber.
    m_pAlive->store(false);
    CTSGrab::StopRecord();
    if (m_Socket.IsOpen()) {
        m_Socket.Close();
        CTRACE(CTRACE_LEVEL_DUMP, u"CTSGrab::~CTSGrab: Grab Socket closed...");
    }
    FreeAnalyser();
    if (m_TSFile.m_hFile != CFile::hFileNull) m_TSFile.Abort();
}

BOOL CTSGrab::FreeAnalyser()
{
    if (!m_pAnalyzer) return FALSE;
    delete m_pAnalyzer;
    m_pAnalyzer = nullptr;
    return TRUE;
}

BOOL CTSGrab::IsHD()
{
    return m_pAnalyzer ? m_pAnalyzer->IsHD() : FALSE;
}

BOOL CTSGrab::IsPMT(UINT nPID)
{
    return m_ReaderPIDArray.IsPMT(nPID);
}

BOOL CTSGrab::FindValidANALYSE_TS(_tagAnalyseTS& record, UINT nPID)
{
    for (INT_PTR i = 0; i < m_ValidPIDs.GetSize(); ++i) {
        record = m_ValidPIDs[i];
        if (record.m_nPID == nPID) return TRUE;
    }
    return FALSE;
}

BOOL CTSGrab::IsValidTSPID(UINT nPID, _tagAnalyseTS& record)
{
    return FindValidANALYSE_TS(record, nPID);
}

// ---------------------------------------------------------------------------------------------
// Opening the stream

BOOL CTSGrab::OpenStream(CWSASocket& socket, LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword, int,
                         int nStreamingPort, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword,
                         DWORD dwProxyIP, int nProxyPort, LPCTSTR pszPath)
{
    const DWORD dwTimeout = m_dwMaxReadTimeout * (bProxy == 1 ? 2 : 3);
    return OpenStreamWith(socket, pszHost, pszUser, pszPassword, nStreamingPort, bProxy, pszProxyUser,
                          pszProxyPassword, dwProxyIP, nProxyPort, pszPath, dwTimeout,
                          u"CTSGrab::OpenStream: No response from receiver proxy, aborting...");
}

BOOL CTSGrab::OpenStreamStatic(CWSASocket& socket, LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword,
                               int nStreamingPort, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword,
                               DWORD dwProxyIP, int nProxyPort, LPCTSTR pszPath)
{
    CTSGrab grab;
    return grab.OpenStreamWith(socket, pszHost, pszUser, pszPassword, nStreamingPort, bProxy, pszProxyUser,
                               pszProxyPassword, dwProxyIP, nProxyPort, pszPath, bProxy == 1 ? 1200 : 900,
                               u"CTSGrab::OpenStream: No response from receiver proxy ...");
}

BOOL CTSGrab::OpenStreamWith(CWSASocket& socket, LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword,
                             int nStreamingPort, int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword,
                             DWORD dwProxyIP, int nProxyPort, LPCTSTR pszPath, DWORD dwReceiveTimeout,
                             const char16_t* pszNoResponse)
{
    if (!pszHost || !pszPath) return FALSE;
    DWORD dwAddress = 0;
    int nPort = nStreamingPort;
    if (bProxy == 0) {
        if (!CCoreTools::GetHostByName(AF_INET, pszHost, dwAddress)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::OpenStream: Unable to lookup host name...");
            return FALSE;
        }
        if (dwAddress == 0) CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::OpenStream: Unable to lookup host name...");
    } else {
        CString strProxy;
        strProxy.Format(u"%d.%d.%d.%d", (dwProxyIP >> 24) & 0xFF, (dwProxyIP >> 16) & 0xFF, (dwProxyIP >> 8) & 0xFF,
                        dwProxyIP & 0xFF);
        if (!CCoreTools::GetHostByName(AF_INET, strProxy, dwAddress)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CPESStream::OpenStream: Unable to lookup proxy name...");
            return FALSE;
        }
        if (dwAddress == 0) CTRACE(CTRACE_LEVEL_PROGRESS, u"CPESStream::OpenStream: Unable to lookup proxy name...");
        nPort = nProxyPort;
    }
    if (!socket.Socket(AF_INET, 1, 0)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::OpenStream: Couldn't create socket...");
        return FALSE;
    }
    const int nBuffer = static_cast<int>(TS_SOCKET_RECEIVE_BUFFER);
    if (socket.SetSockOpt(SO_RCVBUF_WS, &nBuffer, sizeof nBuffer, SOL_SOCKET_WS))
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::OpenStream: TCP Socket receive buffer set to %d kb...", nBuffer / 1024);
    else
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::OpenStream: TCP Socket receive buffer set to %d kb FAILED!!!!...",
               nBuffer / 1024);
    if (!socket.Connect(dwAddress, nPort, kConnectTimeout)) {
        socket.Close();
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::OpenStream: Error to connect to socket...");
        return FALSE;
    }
    if (socket.SetKeepAlive(TRUE))
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::OpenStream: TCP Socket set to keep-alive...");
    else
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::OpenStream: TCP Socket not set to keep-alive..");
    if (socket.SetReceiveTimeout(dwReceiveTimeout))
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::OpenStream: TCP Socket set to receive timeout %u ms...",
               dwReceiveTimeout);
    else
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::OpenStream: TCP Socket set to receive timeout %u ms FAILED...",
               dwReceiveTimeout);

    CString strLine;
    if (bProxy == 1)
        strLine.Format(u"GET http://%s:%d/%s", pszHost, nStreamingPort, pszPath);
    else
        strLine.Format(u"GET /%s", pszPath);
    CString strRequest;
    CNHttpReader::AddAuthorization(strLine, pszUser, pszPassword, pszHost, bProxy, pszProxyUser, pszProxyPassword,
                                   dwProxyIP, nProxyPort, strRequest, 0, 0);
    if (!SendRequest(socket, strRequest)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::OpenStream: Send to receiver proxy failed...");
        socket.Close();
        return FALSE;
    }
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::OpenStream:Send request was:\n%sand succeeded...",
           static_cast<LPCTSTR>(strRequest));

    // The reply head and the first stream bytes arrive together; those bytes are not kept.
    char reply[kReplySize + 1];
    const int n = socket.Receive(reply, kReplySize);
    if (n <= 0) {
        CTRACE(CTRACE_LEVEL_FAILURE, pszNoResponse);
        socket.Close();
        return FALSE;
    }
    reply[n] = 0;
    if (!ContainsText(reply, n, "200")) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::OpenStream: Upps receiver doesn't quit 200 response is :\n%s",
               CString(TextConv::FromUtf8(std::string(reply, std::strlen(reply))).c_str()));
        socket.Close();
        return FALSE;
    }
    return TRUE;
}

BOOL CTSGrab::SendRequest(CWSASocket& socket, const CString& strRequest)
{
    // Requests and credentials go out as UTF-8, whatever the user's locale.
    const std::string request = ToUtf8(static_cast<LPCTSTR>(strRequest));
    size_t sent = 0;
    while (sent < request.size()) {
        const int n = socket.Send(request.data() + sent, static_cast<int>(request.size() - sent));
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    return sent == request.size() ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// The reader

UINT CTSGrab::ReadStreamTSRoutine(LPVOID pData)
{
    CObject* pObject = static_cast<CPESGrab*>(pData);
    if (!pObject || !pObject->IsKindOf(RUNTIME_CLASS(CTSGrab))) return 0xFFFFFFFF;
    CTSGrab* pGrab = static_cast<CTSGrab*>(pObject);
    if (pGrab->m_hRunning) SetSignal(pGrab->m_hRunning);
    if (pGrab->m_hTerminated) ResetSignal(pGrab->m_hTerminated);
    pGrab->m_signalReaderBegun.Set();
    const UINT nResult = pGrab->ReadStreamTS();
    pGrab->EndReader();
    if (pGrab->m_hTerminated) SetSignal(pGrab->m_hTerminated);
    if (pGrab->m_hRunning) ResetSignal(pGrab->m_hRunning);
    return nResult;
}

CTSGrab::CReaderState& CTSGrab::BeginReader(int bICam, DWORD n)
{
    m_bReaderHeldFile = false;
    m_pReader = std::make_unique<CReaderState>(m_ReaderPIDArray, bICam, n);
    return *m_pReader;
}

void CTSGrab::EndReader()
{
    CReaderState* pState = m_pReader.get();
    // A reader without state (it never called BeginReader) counts as stopped when the stop signal is set.
    const bool bAborted =
        pState ? pState->bAborted : WaitForSingleSignal(GetSignalAbort(), 0) == WAIT_OBJECT_0;
    // What arrived before the stream ended or the stop still belongs to the recording.
    if (!bAborted) EndRecordingInput(pState);
    FlushTSOutput();

    m_bReaderStop = 1;
    m_bStop = 1;
    m_Thread.SetSignalThreadStop(FALSE);
    if (m_Socket.IsOpen()) {
        m_Socket.Close();
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::ReadStreamTS: Grab Socket closed ...");
    }
    if (pState && pState->bCloseFile && m_bReaderHeldFile && m_TSFile.m_hFile != CFile::hFileNull) m_TSFile.Abort();
    if (m_hRunning) ResetSignal(m_hRunning);
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::ReadStreamTS: terminated ...");
    const UINT nMessage = pState ? pState->nEndMessage : 0;
    const WPARAM wParam = pState ? pState->wEndParam : 0;
    m_pReader.reset();
    if (nMessage) PostGrabberMessage(nMessage, wParam);
}

UINT CTSGrab::ReadStreamTS()
{
    const int nRequested = m_RequestedOutStream;
    const bool bRadio = (nRequested & REC_OUTSTREAM_MP3) != 0;
    const DWORD n = bRadio ? TS_READ_SIZE_RADIO : TS_READ_SIZE_TV;
    CReaderState& state = BeginReader(m_bICam, n);
    state.bCloseFile = true;
    BYTE* const block = state.block.data();
    DWORD w = bRadio ? 5 * m_dwMaxReadTimeout : m_dwMinReadTimeout;
    DWORD& offset = state.offset;
    DWORD remaining = n;
    int bWaitFlag = 1;
    ULONGLONG ullLastData = Now();
    unsigned nReads = 0;
    const HSIGNAL hAbort = GetSignalAbort();
    m_Socket.SetReceiveTimeOut((m_dwMinReadTimeout + m_dwMaxReadTimeout) / 2);

    // Live data is counted for the analysis rule; past it the analysis counts as done.
    auto liveWrite = [&](const BYTE* pData, DWORD dwLen, bool bClearFirst) {
        if (m_pDataReader) m_pDataReader->Write(pData, dwLen);
        AddVideoBytes(dwLen);
        if (GetVideoDataCount() > MIN_ANALYSE_DATACOUNT && !state.bAnalyseDone) {
            state.bAnalyseDone = state.bComplete = 1;
            if (bClearFirst && m_pAnalyzer) m_pAnalyzer->ClearAnalyseBuffer();
            m_signalAnalyseComplete.Set();
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::ReadStreamTS: Analyzer:FillBuffer analyse complete...");
            if (!bClearFirst && m_pAnalyzer) m_pAnalyzer->ClearAnalyseBuffer();
            m_signalDataAvailable.Set();
        }
    };

    while (!m_bReaderStop) {
        const DWORD dwState = WaitForSingleSignal(hAbort, 0);
        if (dwState == WAIT_OBJECT_0 || dwState == WAIT_ABANDONED_0) {
            if (dwState == WAIT_OBJECT_0)
                CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::ReadStreamTS: EventSignalAbort signaled...");
            else
                CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::ReadStreamTS: One signal is ab done , so abort ...");
            m_bReaderStop = 1;
            m_bStop = 1;
            state.bAborted = true;
            break;
        }
        const int r = m_Socket.ReceiveWithTimeOut(block + offset, static_cast<int>(remaining), bWaitFlag, 0, w, 0);
        if (r < 0) {
            // A closed connection is an end of stream like a broken one, not a pause to wait out.
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::ReadStreamTS: Socket Error, abort signaled by Host...");
            m_bEndRequested = 1;
            m_bReaderStop = 1;
            m_bStop = 1;
            PostGrabberMessage(WM_GRABBER_NOMORE_DATA_AVAILIBLE, 0);
            break;
        }
        if (r == 0) {
            if (Now() - ullLastData > TS_MAX_READ_RETRY) {
                CTRACE(CTRACE_LEVEL_FAILURE,
                       u"CTSGrab::ReadStreamTS: Host doesn't send any (more) data, closing stream...");
                m_bEndRequested = 1;
                m_bReaderStop = 1;
                m_bStop = 1;
                    PostGrabberMessage(WM_GRABBER_NOMORE_DATA_AVAILIBLE, 0);
                PostGrabberMessage(WM_GRABBER_ABORTED, 0);
                break;
            }
            w += 10;
            m_Socket.SetReceiveTimeOut(w);
            continue;
        }
        ullLastData = Now();
        m_bReaderGotData = 1;
        w = (w < m_dwMinReadTimeout + TS_READ_DECREMENT) ? m_dwMinReadTimeout + 5 : w - TS_READ_DECREMENT;
        m_Socket.SetReceiveTimeOut(w);
        if (++nReads % 100 == 0)
            CTRACE(CTRACE_LEVEL_PROGRESS,
                   u"CTSGrab::ReadStreamTS: Current package read time %lu ms,\tmin. read timeout %lu ms,\tmax. read timeout %lu ms...",
                   w, m_dwMinReadTimeout, m_dwMaxReadTimeout);

        if ((nRequested & REC_OUTSTREAM_LIVE_PASSTHROUGH) && !m_bReaderStop) {
            liveWrite(block + offset, static_cast<DWORD>(r), false);
            continue;
        }
        if ((nRequested & REC_OUTSTREAM_LIVE) && !m_bReaderStop) liveWrite(block + offset, static_cast<DWORD>(r), true);
        if (m_bReaderStop || m_bStop) break;

        w = AdjustWait(w, bWaitFlag, m_dwMinReadTimeout, m_dwMaxReadTimeout);
        m_Socket.SetReceiveTimeOut(w);
        if (static_cast<DWORD>(r) != remaining) {
            offset += static_cast<DWORD>(r);
            remaining -= static_cast<DWORD>(r);
            continue;
        }
        offset = 0;
        remaining = n;

        if (RealignBlock(block, n, offset, remaining, u"CTSGrab::ReadStreamTS: Upps, stream not sync ...",
                         CTRACE_LEVEL_DUMP, nullptr))
            continue;
        if (!ProcessBlock(block, n, state)) break;
    }
    return 0;
}

CTSGrab::CReaderState::CReaderState(const CPIDArray& pids, int bICam, DWORD n)
    : analysePIDs(pids), bAnalyseDone(bICam), bComplete(bICam), block(n)
{
}

BOOL CTSGrab::RealignBlock(BYTE* block, DWORD n, DWORD& offset, DWORD& remaining, const char16_t* pszNotSync,
                           DWORD dwNotSyncLevel, const char16_t* pszFixing)
{
    // From the first packet without sync byte, move the data from the next aligned position down
    // and let the next reads complete the block. A position is aligned when it and every 188th
    // byte after it to the block end hold the sync byte; marked from the end, in one pass.
    std::vector<bool> aligned;
    for (DWORD p = 0; p + kPacket <= n; p += kPacket) {
        if (m_bReaderStop || m_bStop) return FALSE;
        if (block[p] == kSync) continue;
        CTRACE(dwNotSyncLevel, pszNotSync);
        if (aligned.empty()) {
            aligned.assign(n, false);
            for (DWORD u = n; u-- > 0;) aligned[u] = block[u] == kSync && (u + kPacket >= n || aligned[u + kPacket]);
        }
        DWORD dwMissing = n;
        for (DWORD u = p + 1; u < n; ++u) {
            if (!aligned[u]) continue;
            std::memmove(block + p, block + u, n - u);
            offset = p + n - u;
            remaining = u - p;
            dwMissing = remaining;
            break;
        }
        if (pszFixing) CTRACE(CTRACE_LEVEL_STATISTICS, pszFixing, static_cast<int>(dwMissing));
        // no aligned position after this packet: none after a later one either
        return dwMissing != n;
    }
    return FALSE;
}

BOOL CTSGrab::ProcessBlock(BYTE* block, DWORD n, CReaderState& state)
{
    if (!state.bDataAvailableSent) {
        state.ullReceived += n;
        if (state.ullReceived > MIN_DATA_READED_SIZE) {
            m_signalDataAvailable.Set();
            state.bDataAvailableSent = true;
        }
    }
    if (!state.bAnalyseDone) {
        if (m_pAnalyzer) {
            if (m_nAnalyseUndecided == kAnalyseDecided &&
                !m_pAnalyzer->FillBuffer(block, n, state.analysePIDs, state.bComplete)) {
                if (!m_pAnalyzer->IsOutOfRoom()) {
                    CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::ReadStreamTS: Analyzer:FillBuffer something failed...");
                    m_bReaderStop = 1;
                    m_bStop = 1;
                    m_signalAnalyseFailed.Set();
                    return FALSE;
                }
                // The stream goes on, only its kind stays open: the start records it whole.
                CTRACE(CTRACE_LEVEL_FAILURE,
                       u"CTSGrab::ReadStreamTS: analysis buffer full before every stream was decided...");
                m_nAnalyseUndecided = kAnalyseBufferFull;
            }
            if (m_nAnalyseUndecided != kAnalyseDecided) state.bComplete = 1;
            state.bAnalyseDone = state.bComplete;
            if (state.bAnalyseDone) {
                m_pAnalyzer->ClearAnalyseBuffer();
                m_signalAnalyseComplete.Set();
                CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::ReadStreamTS: Analyzer:FillBuffer analyse complete...");
            }
        }
        return TRUE;
    }
    // Read before the parse flag: a start sets that flag before it clears this one.
    const bool bStartPending = m_bStartPending != 0;
    if (!m_bParseEnabled) {
        // The start is still building the streams and files (long on a busy machine): keep what
        // arrives for the recording. A start that made none (live TV) keeps nothing.
        if (bStartPending && state.held.size() + n <= kMaxHeldBytes) {
            state.held.insert(state.held.end(), block, block + n);
        } else if (bStartPending) {
            if (!state.bHeldFull)
                CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::ReadStreamTS: the start takes long, data dropped...");
            state.bHeldFull = true;
        } else if (!state.held.empty()) {
            std::vector<BYTE>().swap(state.held);
        }
        return TRUE;
    }
    RecordHeld(state);
    Record(block, n);
    return TRUE;
}

void CTSGrab::RecordHeld(CReaderState& state)
{
    if (state.held.empty()) return;
    const size_t n = std::max<size_t>(state.block.size(), kPacket);
    for (size_t at = 0; at < state.held.size() && m_bParseEnabled && !m_bRecordingFailed; at += n)
        Record(state.held.data() + at, static_cast<DWORD>(std::min(n, state.held.size() - at)));
    std::vector<BYTE>().swap(state.held);
}

void CTSGrab::Record(BYTE* pData, DWORD dwLen)
{
    const int nMode = m_nParseMode;
    if (nMode == 1) {
        DoParseMPEG(pData, dwLen);
    } else if (nMode == 2) {
        m_bReaderHeldFile = true;
        DoParseTS(pData, dwLen);
    }
}

void CTSGrab::RecordingFailed(LPCTSTR pszCause)
{
    // once: the reader ends after this block, and the host is told why
    if (m_bRecordingFailed.exchange(1)) return;
    CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::ReadStreamTS: recording ended: %s...", pszCause);
    m_bEndRequested = 1;
    m_bStop = 1;
    m_bReaderStop = 1;
    m_Thread.SetSignalThreadStop(FALSE);
    PostGrabberMessage(WM_GRABBER_TERMINATED, 1);
}

void CTSGrab::EndRecordingInput(CReaderState* pState)
{
    if (pState && !pState->bAnalyseDone) return;
    // A stream that ends while the start is still making the recording (its streams, files and
    // writer) ends that recording once it is made (or the start fails or is stopped, which sets
    // the stop signal).
    if (m_bStartPending) {
        const HSIGNAL handles[2] = {m_signalStartSettled.GetHandle(), GetSignalAbort()};
        if (WaitForMultipleSignals(2, handles, FALSE, kDrainTimeout) == WAIT_TIMEOUT)
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::ReadStreamTS: the start did not make the recording in time...");
    }
    if (!m_bParseEnabled || m_bRecordingFailed) return;
    if (pState) RecordHeld(*pState);
    // the whole packets of the block in hand
    if (pState && pState->offset >= kPacket && pState->offset <= pState->block.size())
        Record(pState->block.data(), (pState->offset / kPacket) * kPacket);
    if (m_nParseMode != 1 || !m_WriterThread.IsThreadRunning()) return;
    // The streams take what is staged and then report their end; the writer packs all that
    // arrived and ends the recording itself (it sets the stop signal).
    for (INT_PTR i = 0; i < m_Streams.GetSize(); ++i) {
        CObject* p = m_Streams[i];
        if (p && p->IsKindOf(RUNTIME_CLASS(CTSStream))) static_cast<CTSStream*>(p)->EndOfInput();
    }
    if (WaitForSingleSignal(GetSignalAbort(), kDrainTimeout) != WAIT_OBJECT_0)
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::ReadStreamTS: the writer did not finish in time...");
}

BOOL CTSGrab::DoParseMPEG(BYTE* pData, DWORD dwLen)
{
    // a refused payload or a packet out of sync drops the rest of the block; the next goes on
    m_Demux.Dispatch(pData, dwLen);
    return TRUE;
}

BOOL CTSGrab::WriteTS(const BYTE* pData, UINT nLength)
{
    if (m_TSFile.m_hFile == CFile::hFileNull || nLength == 0) return TRUE;
    try {
        m_TSFile.Write(pData, nLength);
        m_WriteFailures.Succeeded();
        return TRUE;
    } catch (CFileException* e) {
        const bool bFull = e->m_cause == CFileException::diskFull;
        const CString strName = e->m_strFileName;
        const LONG lError = e->m_lOsError;
        e->Delete();
        const CWriteFailureRule::Verdict verdict = m_WriteFailures.Failed(bFull);
        if (verdict.log)
            CLOG(CLOG_LEVEL_ERROR, u"Streaming/TSGrab", __LINE__,
                 u"CTSGrab::DoParseTS: CFile::Write failed, error %d, file %s", static_cast<int>(lError),
                 static_cast<LPCTSTR>(strName));
        if (verdict.end) {
            // As when a file cannot be opened: the recording ends and the host sees the reader end.
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::DoParseTS: recording file cannot be written, stopping...");
            RecordingFailed(m_WriteFailures.Cause());
            return FALSE;
        }
        return TRUE;
    }
}

BOOL CTSGrab::BuildTSFilter()
{
    m_bTSFilterBuilt = true;
    std::memset(m_TSFilter, kTSDrop, sizeof m_TSFilter);
    if (m_pAnalyzer && !m_pAnalyzer->GetValidPIDsFromPIDArray(m_ReaderPIDArray, m_ValidPIDs)) return FALSE;
    // PAT and PMT stay in a filtered recording, or players cannot find its streams.
    m_TSFilter[0] = m_TSFilter[17] = m_TSFilter[18] = kTSKeepVideo;
    if (m_nPMTPID < 8192) m_TSFilter[m_nPMTPID] = kTSKeepVideo;
    CLocalAutoMutex lock(m_ReaderPIDArray.GetSyncObject(), 0);
    const UINT nListPMT = PIDOf(m_ReaderPIDArray.FindPMT());
    if (nListPMT < 8192) m_TSFilter[nListPMT] = kTSKeepVideo;
    for (int i = 0; i < m_ReaderPIDArray.GetSize(); ++i) {
        const UINT nPID = PIDOf(m_ReaderPIDArray.GetAt(i));
        if (nPID >= 8192 || m_TSFilter[nPID] != kTSDrop) continue;
        _tagAnalyseTS record;
        if (!FindValidANALYSE_TS(record, nPID)) {
            // a grabbed PID the analysis did not find: none of its packets is recorded
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::DoParseTS: PID %u NOT FOUND", nPID);
            continue;
        }
        m_TSFilter[nPID] = record.m_StreamType == STREAMTYPE_AUDIO ? kTSKeepAudio : kTSKeepVideo;
    }
    return TRUE;
}

BOOL CTSGrab::DoParseTS(BYTE* pData, DWORD dwLen)
{
    if (!m_bFullTS && !m_bTSFilterBuilt && !BuildTSFilter()) {
        if (m_pAnalyzer && m_pAnalyzer->IsHD())
            CTRACE(CTRACE_LEVEL_DUMP, u"CTSGrab::GenerateProgrammStreamTS: HD detected and can't find all PID's so using full TS Stream...");
        else
            CTRACE(CTRACE_LEVEL_DUMP, u"CTSGrab::GenerateProgrammStreamTS: Can't find all PID's so using full TS Stream ...");
        m_bFullTS = 1;
    }
    const bool bOpen = m_TSFile.m_hFile != CFile::hFileNull;
    if ((m_ullFileBytes > m_ullMaxFileSize || !bOpen) && (m_OutStream & REC_OUTSTREAM_TS)) {
        // the part being closed gets all it was given
        if (bOpen && !WriteTSPending(m_nTSPending)) return FALSE;
        CString strOpened;
        if (!OpenNextOutputFile(m_TSFile, m_strFileName, u"ts", m_nTSPartNumber, strOpened)) {
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::GenerateProgrammStreamTS: Can't open output file ....");
            RecordingFailed(u"the next output file cannot be created");
            return FALSE;
        }
        if (m_PIDInfo.szTitle[0]) CreateAdditionalRecordingInfo(strOpened);
        m_ullFileBytes = 0;
    }
    if (m_TSOut.size() < CPESWriter::kWriteBuffer + dwLen) m_TSOut.resize(CPESWriter::kWriteBuffer + dwLen);
    BYTE* const out = m_TSOut.data() + m_nTSPending;
    BOOL bResult = TRUE;
    if (m_bFullTS) {
        std::memcpy(out, pData, dwLen);
        m_nTSPending += dwLen;
        m_ullFileBytes += dwLen;
        AddVideoBytes(dwLen);
    } else {
        // The chosen packets of the block are gathered behind those of the blocks before.
        DWORD nOut = 0;
        ULONGLONG ullVideo = 0, ullAudio = 0;
        for (DWORD p = 0; p + kPacket <= dwLen; p += kPacket) {
            const BYTE* pPacket = pData + p;
            if (pPacket[0] != kSync) {
                bResult = FALSE;
                break;
            }
            const BYTE keep = m_TSFilter[PacketPID(pPacket)];
            if (keep == kTSDrop) continue;
            std::memcpy(out + nOut, pPacket, kPacket);
            nOut += kPacket;
            (keep == kTSKeepAudio ? ullAudio : ullVideo) += kPacket;
        }
        m_nTSPending += nOut;
        m_ullFileBytes += nOut;
        if (ullVideo) AddVideoBytes(ullVideo);
        if (ullAudio) AddAudioBytes(ullAudio);
    }
    // whole buffers only, so the file grows in aligned steps
    if (m_nTSPending >= CPESWriter::kWriteBuffer && !WriteTSPending(CPESWriter::kWriteBuffer)) return FALSE;
    return bResult;
}

BOOL CTSGrab::WriteTSPending(size_t n)
{
    n = std::min(n, m_nTSPending);
    if (n == 0) return TRUE;
    const BOOL bOk = WriteTS(m_TSOut.data(), static_cast<UINT>(n));
    // a failed write loses these bytes, as a failed block did before
    m_nTSPending -= n;
    if (m_nTSPending) std::memmove(m_TSOut.data(), m_TSOut.data() + n, m_nTSPending);
    return bOk;
}

void CTSGrab::FlushTSOutput()
{
    if (!m_bRecordingFailed) WriteTSPending(m_nTSPending);
    m_nTSPending = 0;
}

void CTSGrab::WriteToDataReader(BYTE* pData, DWORD dwLen)
{
    for (DWORD p = 0; p + kPacket <= dwLen; p += kPacket) {
        const BYTE* pPacket = pData + p;
        if (pPacket[0] != kSync) break;
        const UINT nPID = PacketPID(pPacket);
        if (IsSDT(nPID) || IsEIT(nPID) || nPID == m_nPMTPID || m_ReaderPIDArray.FindByID(nPID)) {
            if (m_pDataReader) m_pDataReader->Write(pPacket, kPacket);
            m_ullFileBytes += kPacket;
            AddVideoBytes(kPacket);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Start and stop

BOOL CTSGrab::FailStart(BOOL bStop, UINT nMessage)
{
    if (bStop) StopRecord();
    PostGrabberMessage(nMessage, 0);
    return FALSE;
}

BOOL CTSGrab::StartRecord(tagPIDINFO* pInfo, ULONGLONG ullMaxFileSize, tag_rec_outstream outStream)
{
    // Held here rather than reached through the grabber: a message handler of the analysis wait
    // may delete it.
    const std::shared_ptr<std::atomic<bool>> pAlive = m_pAlive;
    const std::shared_ptr<CSignalMutex> pMutex = m_pMutex;
    CLocalAutoMutex lock(pMutex.get(), 0);
    int nBits = outStream;
    // A start over a running one would pull the analysis, the file and the streams from under its
    // reader and writer.
    if (m_Thread.IsThreadRunning() || m_WriterThread.IsThreadRunning()) StopRecord();
    // Ends the start for the reader on every return, unless a pumped wait deleted the grabber.
    m_signalStartSettled.Reset();
    m_bStartPending = 1;
    struct StartSettled {
        CTSGrab* pGrab;
        const std::shared_ptr<std::atomic<bool>>& pAlive;
        ~StartSettled()
        {
            if (!pAlive->load()) return;
            pGrab->m_bStartPending = 0;
            pGrab->m_signalStartSettled.Set();
        }
    } settled{this, pAlive};

    m_Thread.ResetSignalThreadStop();
    if (IsPIDINFOValid(pInfo))
        std::memcpy(&m_PIDInfo, pInfo, sizeof m_PIDInfo);
    else
        std::memset(&m_PIDInfo, 0, sizeof m_PIDInfo);
    CBuffer::m_Padding = 0;
    m_RequestedOutStream = nBits;
    m_bParseEnabled = 0;
    m_nParseMode = 0;
    m_bStop = 0;
    m_bFullTS = m_bICam;
    m_signalDataAvailable.Reset();
    m_signalAnalyseComplete.Reset();
    m_signalAnalyseFailed.Reset();
    m_ullMaxFileSize = ullMaxFileSize;
    m_bReaderStop = 0;
    m_bStreamsMade = 0;
    m_ValidPIDs.RemoveAll();
    m_bTSFilterBuilt = false;
    m_nTSPending = 0;
    m_OutStream = nBits;
    m_llStatisticsStart = static_cast<__int64>(Now());
    ResetCounters();
    m_ullFileBytes = 0;
    m_nTSPartNumber = 0;
    m_WriteFailures.Reset();
    m_nAnalyseUndecided = kAnalyseDecided;
    m_bRecordingFailed = 0;
    m_bEndRequested = 0;
    m_bReaderGotData = 0;
    m_nStartFailure = START_FAILURE_UNKNOWN;
    m_pWriter.reset();
    m_PIDArray.RemovePMT();
    m_ReaderPIDArray.RemovePMT();
    if (FreeAnalyser()) CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::StartRecord: Cleanup TS-Analser...");
    // A stopped grabber's ring is aborted; a new start feeds the player afresh.
    if (m_pDataReader) m_pDataReader->Init(nullptr);

    if (!OpenStream(m_Socket, m_strHost, m_strUser, m_strPassword, m_nHttpPort, m_nStreamingPort, m_bProxy,
                    m_strProxyUser, m_strProxyPassword, m_dwProxyIP, m_nProxyPort, m_strStreamPath)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::StartRecord: Upps can't open Receiver Proxy...");
        return FailStart(FALSE, WM_GRABBER_PROXY_NOT_AVAILIBLE);
    }
    CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::StartRecord: Stream proxy opened, starting TSReadStreamThread...");

    if (!(nBits & REC_OUTSTREAM_LIVE_PASSTHROUGH)) {
        m_pAnalyzer = new CTSAnalyzerArray(static_cast<tag_rec_outstream>(nBits), kAnalyseBufferSize, GetSignalAbort());
        m_pAnalyzer->SetPMTPID(m_nPMTPID);
        if (nBits & REC_OUTSTREAM_MP3) {
            m_pAnalyzer->SetSize(m_pAnalyzer->GetSize() / 8);
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::StartRecord: Shrinking analyse buffer to %d, because it's mp3...",
                   static_cast<int>(m_pAnalyzer->GetSize()));
        }
    }

    m_signalReaderBegun.Reset();
    if (!m_Thread.StartThread(FALSE)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::StartRecord: Can't begin ReadStreamTS Thread...");
        m_Socket.Close();
        FreeAnalyser();
        return FailStart(FALSE, WM_GRABBER_TERMINATED);
    }
    // The reader runs when this returns; one that fails at once is seen here: its end or its first
    // data, whichever comes first.
    {
        const HSIGNAL begun[2] = {m_signalReaderBegun.GetHandle(), GetSignalAbort()};
        WaitForMultipleSignals(2, begun, FALSE, kReaderStartTimeout);
        const HSIGNAL handles[2] = {GetSignalAbort(), m_signalDataAvailable.GetHandle()};
        WaitForMultipleSignals(2, handles, FALSE, THREAD_MAX_SLEEP);
    }
    // Live view of a stream that came and that the receiver has ended already (a short stream, a
    // start slower than it on a busy machine) was started: what came is in the ring for the
    // player, and the reader has told the end itself.
    const bool bLive = (nBits & REC_OUTSTREAM_LIVE) && !(nBits & REC_OUTSTREAM_LIVE_PASSTHROUGH);
    const bool bLiveEnded = bLive && m_bReaderGotData && m_bEndRequested;
    if (!m_Thread.IsThreadRunning() && !bLiveEnded) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::StartRecord: Abort signaled-> stop recording...");
        return FailStart(TRUE, WM_GRABBER_TERMINATED);
    }
    if ((m_bStop || m_bReaderStop) && !bLiveEnded) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::StartRecord: No data received-> stop recording...");
        return FailStart(TRUE, WM_GRABBER_TERMINATED);
    }
    if (bLive) return TRUE;

    // The sound of an undecided analysis, chosen by KeepUndecidedAudio.
    bool bUndecidedAudio = false;
    if (m_bICam) {
        m_signalAnalyseComplete.Set();
    } else if (!(nBits & REC_OUTSTREAM_LIVE_PASSTHROUGH)) {
        int volatile bFullTS = m_bFullTS;
        const BOOL bAnalysed = WaitForAnalyzer(this, bFullTS);
        if (!pAlive->load()) return FALSE;  // deleted while the wait dispatched messages
        if (!bAnalysed) {
            if (FreeAnalyser()) CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::StartRecord: Cleanup TS-Analser...");
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::StartRecord: WaitForAnalyzer failed, aborting ...");
            m_bStop = 1;
            m_bReaderStop = 1;
            m_Thread.SetSignalThreadStop(FALSE);
            return FailStart(FALSE, WM_GRABBER_TERMINATED);
        }
        if (m_nAnalyseUndecided != kAnalyseDecided) {
            const char16_t* why = m_nAnalyseUndecided == kAnalyseBufferFull
                                      ? u"analysis buffer full, no readable sequence header"
                                      : u"no decision in time, no readable sequence header";
            if (m_pAnalyzer) m_pAnalyzer->Diagnostics();
            // Sound alone was asked for: what the analysis left open (the video) is not recorded.
            const bool bAudioOnly =
                (nBits & REC_OUTSTREAM_MP3) && !(nBits & (REC_OUTSTREAM_MPV_MPA | REC_OUTSTREAM_TS));
            if (bAudioOnly && KeepUndecidedAudio()) {
                CTRACE(CTRACE_LEVEL_FAILURE,
                       u"CTSGrab::StartRecord: the stream analysis could not decide the streams (%s), recording the "
                       u"sound of %d PID(s) ...",
                       why, static_cast<int>(m_ValidPIDs.GetSize()));
                bUndecidedAudio = true;
            } else {
                // Not knowing which PID is what, nothing can be demultiplexed; the whole stream can
                // be kept, as for HD video.
                CTRACE(CTRACE_LEVEL_FAILURE,
                       u"CTSGrab::StartRecord: the stream analysis could not decide the streams (%s), recording the "
                       u"full TS stream ...",
                       why);
                m_OutStream = REC_OUTSTREAM_TS;
                nBits = 0;
                m_bFullTS = 1;
            }
        } else if (m_pAnalyzer) {
            m_pAnalyzer->Diagnostics();
            // an audio recording stays one: HD video does not concern it
            if (m_pAnalyzer->IsHD() && !(nBits & REC_OUTSTREAM_MP3)) {
                CTRACE(CTRACE_LEVEL_PROGRESS,
                       u"CTSGrab::StartRecord: HD is only supported by recording TS stream, change type ...");
                m_OutStream = REC_OUTSTREAM_TS;
                nBits = 0;
                CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::StartRecord: HD Format needs full recording ...");
                if (!CNHttpReader::IsReceiverNeutrinoHD()) m_bFullTS = 1;
            }
        }
    }

    if ((m_OutStream & REC_OUTSTREAM_TS) || (m_pAnalyzer && m_pAnalyzer->IsHD() && !(nBits & REC_OUTSTREAM_MP3))) {
        // the first file now: a recording that cannot be written fails its start
        CString strOpened;
        if ((m_OutStream & REC_OUTSTREAM_TS) &&
            !OpenNextOutputFile(m_TSFile, m_strFileName, u"ts", m_nTSPartNumber, strOpened)) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::StartRecord: Can't open output file, abort...");
            m_nStartFailure = START_FAILURE_OUTPUT;
            StopRecord();
            return FALSE;
        }
        if (!strOpened.IsEmpty() && m_PIDInfo.szTitle[0]) CreateAdditionalRecordingInfo(strOpened);
        m_ullFileBytes = 0;
        m_nParseMode = 2;
        m_bParseEnabled = 1;
        return TRUE;
    }

    auto validPIDs = [this, bUndecidedAudio]() {
        if (bUndecidedAudio || !m_pAnalyzer || m_pAnalyzer->GetValidPIDsFromPIDArray(m_PIDArray, m_ValidPIDs))
            return TRUE;
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::StartRecord: GetValidPIDsFromPIDArray failed, abort...");
        return FALSE;
    };
    THREADSTARTSTOPPER_ROUTINE pfnWriter = &CPESGrab::GenerateProgramStreamRoutine;
    if (!(nBits & (REC_OUTSTREAM_MPG | REC_OUTSTREAM_LIVE)) || (nBits & REC_OUTSTREAM_MP3)) {
        if (!(nBits & (REC_OUTSTREAM_MPV_MPA | REC_OUTSTREAM_MP3))) {
            // No recording asked for. Live pass-through keeps its reader feeding the player.
            if (!(nBits & REC_OUTSTREAM_LIVE_PASSTHROUGH)) StopRecord();
            FreeAnalyser();
            return FALSE;
        }
        m_PIDArray.RemovePMT();
        if (!validPIDs()) {
            StopRecord();
            return FALSE;
        }
        pfnWriter = (nBits & REC_OUTSTREAM_MPV_MPA) ? &CPESGrab::GenerateProgramStreamMPVRoutine
                                                   : &CPESGrab::GenerateRawAudioRoutine;
        m_signalAnalyseComplete.Reset();
    } else {
        m_PIDArray.RemovePMT();
        if (!validPIDs() || (m_pAnalyzer && m_PIDArray.GetSize() <= 1)) {
            if (m_pAnalyzer && m_PIDArray.GetSize() <= 1)
                CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::StartRecord: GetValidPIDsFromPIDArray failed, abort...");
            StopRecord();
            return FALSE;
        }
    }
    InitializeStreams();
    const CPESWriter::Kind kind = pfnWriter == &CPESGrab::GenerateRawAudioRoutine ? CPESWriter::Kind::RawAudio
                                : pfnWriter == &CPESGrab::GenerateProgramStreamMPVRoutine
                                    ? CPESWriter::Kind::ElementaryStreams
                                    : CPESWriter::Kind::ProgramStream;
    if (!PrepareRecordingFiles(static_cast<int>(kind))) {
        StopRecord();
        return FALSE;
    }
    m_nParseMode = 1;
    m_bParseEnabled = 1;
    CBuffer::m_Padding = 0;
    bool bListsStarted = m_Streams.GetSize() > 0;
    for (INT_PTR i = 0; i < m_Streams.GetSize() && bListsStarted; ++i)
        bListsStarted = m_Streams[i] && m_Streams[i]->StartStreaming(0);
    if (!bListsStarted) {
        // A failed start leaves no reader running behind the caller's back, on every path.
        CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::StartRecord: Failed to start xlist...");
        StopRecord();
        return FALSE;
    }
    m_WriterThread.SetThreadFunction(pfnWriter);
    if (!m_WriterThread.StartThread(TRUE)) {
        StopRecord();
        return FALSE;
    }
    return TRUE;
}

BOOL CTSGrab::KeepUndecidedAudio()
{
    m_ValidPIDs.RemoveAll();
    if (!m_pAnalyzer) return FALSE;
    // The analysers' lock, then the list's: the reader's order (an analysis still under way
    // writes the analysers).
    CLocalAutoMutex lock(m_pAnalyzer->GetSyncObject(), 0);
    // The request's audio PIDs that came; one the analysis found to be something else is not.
    for (int i = 0; i < m_PIDArray.GetSize(); ++i) {
        const CPID* pPID = m_PIDArray.GetAt(i);
        if (!pPID || !pPID->IsAudio()) continue;
        const UINT nPID = PIDOf(pPID);
        const CTSAnalyzer* pStream = m_pAnalyzer->FindByPID(nPID);
        if (!pStream || pStream->GetBytesWritten() == 0) continue;
        if (pStream->IsAnalysed() && !pStream->IsAudioStream()) continue;
        // an undecided one's stream id is found by its parser
        m_ValidPIDs.Add(_tagAnalyseTS(STREAMTYPE_AUDIO, nPID, pStream->IsAudioStream() ? pStream->GetSID() : 0));
    }
    if (m_ValidPIDs.GetSize() > 0) return TRUE;
    for (int i = 0; i < m_PIDArray.GetSize(); ++i) {
        const UINT nPID = PIDOf(m_PIDArray.GetAt(i));
        const CTSAnalyzer* pStream = m_pAnalyzer->FindByPID(nPID);
        if (!pStream || !pStream->IsAnalysed() || !pStream->IsAudioStream()) continue;
        m_ValidPIDs.Add(_tagAnalyseTS(STREAMTYPE_AUDIO, nPID, pStream->GetSID()));
        return TRUE;
    }
    return FALSE;
}

BOOL CTSGrab::WaitForAnalyzer(CTSGrab* pGrab, int volatile&)
{
    const std::shared_ptr<std::atomic<bool>> pAlive = pGrab->m_pAlive;
    const HSIGNAL handles[3] = {pGrab->m_signalAnalyseComplete.GetHandle(), pGrab->m_signalAnalyseFailed.GetHandle(),
                                pGrab->GetSignalAbort()};
    const HWND hStreamWnd = pGrab->m_hStreamWnd;
    const ULONGLONG deadline = Now() + TS_ANALYSE_TIMEOUT;
    // Without a GUI nothing needs dispatching: wait for the signals up to the deadline at once.
    const bool bPump = CPoolThread::HasHooks() != FALSE;
    for (;;) {
        if (pGrab->m_bStop || pGrab->m_bReaderStop) break;
        if (bPump) {
            const BOOL bOk = CPoolThread::AppPumpThreadMessage(nullptr, THREAD_MAX_SLEEP_TIMEOUT, HWND_NULL);
            if (!pAlive->load()) return FALSE;
            if (!bOk) break;
        }
        const ULONGLONG now = Now();
        const DWORD dwWait = bPump ? 5 : (now < deadline ? static_cast<DWORD>(deadline - now) : 0);
        const DWORD dw = WaitForMultipleSignals(3, handles, FALSE, dwWait);
        if (!pAlive->load()) return FALSE;
        if (dw == WAIT_OBJECT_0) {
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::WaitForAnalyzer: TS check complete ...");
            pGrab->m_signalDataAvailable.Set();
            return TRUE;
        }
        if (dw == WAIT_OBJECT_0 + 1) {
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::WaitForAnalyzer: TS check incomplete ...");
            break;
        }
        if (dw == WAIT_OBJECT_0 + 2) {
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::WaitForAnalyzer: abort signaled ...");
            break;
        }
        if (dw != WAIT_TIMEOUT) {
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::WaitForAnalyzer: TS check WAIT_ABANDONED ...");
            break;
        }
        if (bPump) {
            BOOL bOk = CPoolThread::AppPumpThreadMessage(nullptr, THREAD_MAX_SLEEP_TIMEOUT, HWND_NULL);
            if (!pAlive->load()) return FALSE;
            if (bOk && hStreamWnd) bOk = CPoolThread::PumpWindowMessages(nullptr, THREAD_MAX_SLEEP_TIMEOUT, hStreamWnd);
            if (!pAlive->load()) return FALSE;
            if (bOk) bOk = CPoolThread::ModulePumpThreadOnIdle(nullptr, TRUE, 0, THREAD_MAX_SLEEP_TIMEOUT);
            if (!pAlive->load()) return FALSE;
            if (!bOk) break;
        }
        if (Now() > deadline) {
            if (!pGrab->m_bStop && !pGrab->m_bReaderStop && pGrab->m_Thread.IsThreadRunning()) {
                // The stream comes, only the analysis cannot decide it: the start records it whole.
                CTRACE(CTRACE_LEVEL_FAILURE, u"CTSGrab::WaitForAnalyzer: TS check undecided in time ...");
                pGrab->m_nAnalyseUndecided = kAnalyseTimedOut;
                pGrab->m_signalDataAvailable.Set();
                return TRUE;
            }
            break;
        }
    }
    pGrab->m_signalDataAvailable.Set();
    pGrab->m_bStop = 1;
    pGrab->m_bReaderStop = 1;
    pGrab->m_Thread.StopThread(TRUE);
    return FALSE;
}

BOOL CTSGrab::WaitWhileReadDataAvailable(DWORD)
{
    const HSIGNAL handles[3] = {m_signalDataAvailable.GetHandle(), m_signalAnalyseFailed.GetHandle(), GetSignalAbort()};
    DWORD dw = WaitForMultipleSignals(3, handles, FALSE, 0);
    while (dw == WAIT_TIMEOUT && !m_bStop && !m_bReaderStop) {
        if (CPoolThread::HasHooks()) {
            if (!CPoolThread::AppPumpThreadMessage(nullptr, THREAD_MAX_SLEEP_TIMEOUT, HWND_NULL)) return FALSE;
            if (m_hStreamWnd && !CPoolThread::PumpWindowMessages(nullptr, THREAD_MAX_SLEEP_TIMEOUT, m_hStreamWnd))
                return FALSE;
            if (!CPoolThread::ModulePumpThreadOnIdle(nullptr, TRUE, 0, THREAD_MAX_SLEEP_TIMEOUT)) return FALSE;
        }
        dw = WaitForMultipleSignals(3, handles, FALSE, 8 * THREAD_MAX_SLEEP);
    }
    return dw == WAIT_OBJECT_0 && !m_bStop && !m_bReaderStop ? TRUE : FALSE;
}

BOOL CTSGrab::InitializeStreams()
{
    CLocalAutoMutex lock(m_pMutex.get(), 0);
    if (m_pDataReader) m_pDataReader->Reset();
    if (m_bStreamsMade) return TRUE;
    m_bStreamsMade = 1;
    m_Demux.Clear();
    RemoveStreams();
    // an audio recording makes no video stream: its writer takes every stream for audio
    m_Demux.Build(m_PIDArray, m_ValidPIDs, GetSignalAbort(), m_hStreamWnd, m_Streams, m_Packs,
                  (m_OutStream & REC_OUTSTREAM_MP3) != 0 && !(m_OutStream & REC_OUTSTREAM_MPV_MPA));
    // A receiver that falls silent is the reader's to tell (it ends the recording with all that
    // arrived); a stream's own time-out only catches one stream that stops while the others run.
    // Were it the shorter, the same silence would end the recording one way or the other by chance.
    const DWORD dwStreamTimeout = TS_MAX_READ_RETRY + 6 * m_dwMaxReadTimeout + 2000;
    for (INT_PTR i = 0; i < m_Streams.GetSize(); ++i) {
        CObject* p = m_Streams[i];
        if (!p || !p->IsKindOf(RUNTIME_CLASS(CTSStream))) continue;
        auto* pStream = static_cast<CTSStream*>(p);
        if (CXlist* pList = pStream->GetXList()) pList->SetTimeOut(std::max(pList->GetTimeOut(), dwStreamTimeout));
        if (CBuffer* pBuffer = pStream->GetBuffer())
            pBuffer->SetTimeOut(std::max(pBuffer->GetTimeOut(), dwStreamTimeout));
    }
    return TRUE;
}

void CTSGrab::ClearStreams()
{
    CLocalAutoMutex lock(m_pMutex.get(), 0);
    if (m_pDataReader) m_pDataReader->Reset();
    // the table goes before the streams it points to
    m_Demux.Clear();
    RemoveStreams();
}

void CTSGrab::DrainBeforeStop()
{
    // A stop the user asked for is no failure: the writer ends without a word.
    m_bEndRequested = 1;
    if (m_nParseMode == 1 && m_bParseEnabled && m_Thread.IsThreadRunning() && m_WriterThread.IsThreadRunning()) {
        // What arrived before the stop is recorded: the reader ends first and hands it to the
        // writer, which sets the stop signal once it has packed it.
        m_bReaderStop = 1;
        WSASetEvent(m_Socket.GetWSAEvent());
        if (m_pDataReader) m_pDataReader->SetInterrupted(TRUE);
        WaitForSingleSignal(GetSignalAbort(), kDrainTimeout + 3 * m_dwMaxReadTimeout + 1000);
    }
}

BOOL CTSGrab::StopRecord()
{
    DrainBeforeStop();
    // Asked for before the lock, so a start that waits for the analysis under it ends at once.
    m_Thread.SetSignalThreadStop(FALSE);
    m_bParseEnabled = 0;
    m_bStop = 1;
    m_bReaderStop = 1;
    const std::shared_ptr<CSignalMutex> pMutex = m_pMutex;
    CLocalAutoMutex lock(pMutex.get(), 0);
    // A reader blocked on a full live ring (the player stopped reading) must not hold the stop up.
    if (m_pDataReader) {
        m_pDataReader->SetInterrupted(TRUE);
        m_pDataReader->Abort();
    }
    WSASetEvent(m_Socket.GetWSAEvent());
    m_WriterThread.StopThread(TRUE);
    m_Thread.StopThread(TRUE);
    if (m_Socket.IsOpen()) {
        m_Socket.Close();
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::StopRecord: Grab Socket closed...");
    }
    // a file the start opened after its reader had ended is closed here
    if (!m_Thread.IsThreadRunning() && m_TSFile.m_hFile != CFile::hFileNull) m_TSFile.Abort();
    if (FreeAnalyser()) CTRACE(CTRACE_LEVEL_PROGRESS, u"CTSGrab::StopRecord: Cleanup ananlyser....");
    m_nParseMode = 0;
    return CPESGrab::StopRecord();
}
