#include "pesstream.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "CaptureLock.h"
#include "CoreTools.h"
#include "NHttpReader.h"
#include "SafeTickCount.h"
#include "SyncObjectException.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CPESStream, CObject)
IMPLEMENT_DYNAMIC(CTSStream, CPESStream)
IMPLEMENT_DYNAMIC(CPESStreamArray, CObject)

namespace {


}  // namespace

CPESStream::CPESStream() : m_Thread(nullptr, nullptr, u"CPESStream", 15) {}

CPESStream::CPESStream(HSIGNAL hAbort, _tagStreamType type, HWND) : CPESStream(hAbort, type, 1310720) {}

CPESStream::CPESStream(HSIGNAL hAbort, _tagStreamType type, DWORD dwAudioRing)
    : m_Thread(nullptr, this, u"CPESStream", static_cast<int>(m_dwThreadPriority)),
      m_hAbort(hAbort),
      m_type(type)
{
    m_pBuffer = new CBuffer(type == STREAMTYPE_VIDEO ? PESCacheBuffer : dwAudioRing, hAbort, type, 14000);
    m_pList = new CXlist(m_pBuffer, type, hAbort, CXlist::XLIST_TIMEOUT);
}

CPESStream::CPESStream(HSIGNAL hAbort, HWND, _tagStreamType type, HWND, LPCTSTR pszHost, LPCTSTR pszUser,
                       LPCTSTR pszPassword, const CPID* pPID, int nPort, int bProxy, LPCTSTR pszProxyUser,
                       LPCTSTR pszProxyPassword, ULONG ulProxyIP, int nProxyPort, int, int bDetailedStats, int)
    : CPESStream(hAbort, type, PESAudioCacheBuffer)
{
    m_Thread.SetThreadFunction(PESReadStreamRoutine);
    m_strHost = pszHost;
    m_strUser = pszUser;
    m_strPassword = pszPassword;
    m_strProxyUser = pszProxyUser;
    m_strProxyPassword = pszProxyPassword;
    if (pPID) {
        m_PID = *pPID;
        m_bHasPID = 1;
    }
    m_nPort = nPort;
    m_bProxy = bProxy;
    m_ulProxyIP = ulProxyIP;
    m_nProxyPort = nProxyPort;
    m_bDetailedStats = bDetailedStats;
}

int CPESStream::OpenStream(LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword, int nPort, const CPID& pid,
                           int bProxy, LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, ULONG ulProxyIP, int nProxyPort)
{
    DWORD address = 0;
    int port = nPort;
    if (!bProxy) {
        if (!CCoreTools::GetHostByName(2, pszHost, address)) {
            CTRACE(u"CPESStream::OpenStream: Unable to lookup host name...");
            return 0;
        }
    } else {
        CString proxy;
        proxy.Format(u"%d.%d.%d.%d", static_cast<int>((ulProxyIP >> 24) & 0xFF), static_cast<int>((ulProxyIP >> 16) & 0xFF),
                     static_cast<int>((ulProxyIP >> 8) & 0xFF), static_cast<int>(ulProxyIP & 0xFF));
        if (!CCoreTools::GetHostByName(2, proxy, address)) {
            CTRACE(u"CPESStream::OpenStream: Unable to lookup proxy name...");
            return 0;
        }
        port = nProxyPort;
    }
    if (!m_Socket.Socket(2, 1, 0)) {
        CTRACE(u"CPESStream::OpenStream: Couldn't create socket...");
        return 0;
    }
    const int fd = m_Socket.GetSocket();
    int size = static_cast<int>(PESReadMaxSize);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0)
        CTRACE(u"CPESStream::OpenStream: TCP Socket buffer set to %d Kb...", 512);
    timeval tv{static_cast<time_t>(m_dwReceiveTimeout / 1000), static_cast<suseconds_t>((m_dwReceiveTimeout % 1000) * 1000)};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0)
        CTRACE(u"CPESStream::OpenStream: Set TCP Receive timeout to %u ms.....", m_dwReceiveTimeout);
    else
        CTRACE(u"CPESStream::OpenStream: Set TCP Receive timeout to %u ms FAILED.....", m_dwReceiveTimeout);
    if (!m_Socket.Connect(address, port, 800)) {
        m_Socket.Close();
        CTRACE(u"CPESStream::OpenStream: Error to connect to socket...");
        return 0;
    }
    const long number = CPID::PIDValue(pid.GetPID());
    CString line;
    if (bProxy)
        line.Format(u"GET http://%s:%d/%x", pszHost, nPort, static_cast<unsigned>(number));
    else
        line.Format(u"GET /%x", static_cast<unsigned>(number));
    CString request;
    if (!CNHttpReader::AddAuthorization(line, pszUser, pszPassword, pszHost, bProxy, pszProxyUser, pszProxyPassword,
                                        ulProxyIP, nProxyPort, request, 0, 0)) {
        m_Socket.Close();
        return 0;
    }
    // as long as the credentials make it: a fixed buffer would cut long ones off
    const std::string bytes = ToUtf8(request);
    if (m_Socket.Send(bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size())) {
        m_Socket.Close();
        return 0;
    }
    char reply[512] = {0};
    const ssize_t n = ::recv(fd, reply, 511, 0);
    // no reader runs yet: a refused or silent connection is closed at once
    if (n <= 0 || std::string(reply, static_cast<size_t>(n)).find("200") == std::string::npos) {
        m_Socket.Close();
        return 0;
    }
    return 1;
}

UINT CPESStream::PESReadStreamRoutine(LPVOID pData)
{
    auto* stream = static_cast<CPESStream*>(pData);
    if (!stream) {
        CTRACE(u"CPESStream::PESReadStreamRoutine: Ups arg in null...");
        return static_cast<UINT>(-1);
    }
    CTRACE(u"CPESStream::PESReadStreamRoutine started (%s) ...", stream->GetTypeString());
    const int r = stream->PESReadStream();
    CTRACE(u"CPESStream::PESReadStreamRoutine terminated (%s) ...", stream->GetTypeString());
    return static_cast<UINT>(r);
}

int CPESStream::PESReadStream()
{
    const DWORD readSize = m_type == STREAMTYPE_AUDIO ? 4096 : 32768;
    if (!m_pList || !m_pList->Start()) {
        CTRACE(u"CPESStream::PESReadStream: Can't start m_pList...");
        return -1;
    }
    auto lastData = std::chrono::steady_clock::now();
    const int fd = m_Socket.GetSocket();
    while (!m_bStop) {
        if (WaitForSingleSignal(m_Thread.GetSignalStop(), 0) == WAIT_OBJECT_0) break;
        if (m_hAbort && WaitForSingleSignal(m_hAbort, 0) == WAIT_OBJECT_0) break;
        BYTE* pFill = nullptr;
        const DWORD span = m_pBuffer->GetNextFillBuffer(&pFill);
        const DWORD want = std::min(readSize, span);
        if (want == 0) {
            // The ring is full: the socket would report its data at once and the loop would spin.
            // Wait for the writer to make room instead; a ring that stays full ends the reader as
            // a silent receiver does.
            SetSignal(m_pBuffer->GetReadWaitSignal());
            const auto waited = std::chrono::steady_clock::now() - lastData;
            if (waited > std::chrono::milliseconds(3200)) {
                CTRACE(u"CPESStream::PESReadStream (%s): No more incoming data, abort...", GetTypeString());
                break;
            }
            const auto left = std::chrono::milliseconds(3200) -
                              std::chrono::duration_cast<std::chrono::milliseconds>(waited) + std::chrono::milliseconds(1);
            const HSIGNAL handles[3] = {m_pBuffer->GetRoomSignal(), m_Thread.GetSignalStop(), m_hAbort};
            WaitForMultipleSignals(m_hAbort ? 3 : 2, handles, FALSE, static_cast<DWORD>(left.count()));
            continue;
        }
        pollfd pfd{fd, POLLIN, 0};
        // a shut-down socket wakes this wait at once
        int r = ::poll(&pfd, 1, 400);
        ssize_t n = 0;
        if (r > 0 && want > 0) {
            n = ::recv(fd, pFill, want, 0);
            if (n == 0) n = -1;  // the receiver closed the connection
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) n = 0;
        } else if (r < 0 && errno != EINTR) {
            n = -1;
        }
        if (n < 0 || (r > 0 && (pfd.revents & (POLLERR | POLLHUP)) && want == 0)) {
            CTRACE(u"CPESStream::PESReadStream: **** PES Stream Received nothing, box is not alive****");
            CTRACE(u"CPESStream::PESReadStream:**** Socket - Error: 0x%x", static_cast<unsigned>(errno));
            CLOG(CLOG_LEVEL_INFO, u"Streaming/pesstream", 1025, u"CPESStream::PESReadStream: **** Socket - Error: 0x%x",
                 static_cast<unsigned>(errno));
            break;
        }
        if (n > 0) {
            m_pBuffer->CommitFillBuffer(static_cast<DWORD>(n));
            m_ullReceived += static_cast<ULONGLONG>(n);
            lastData = std::chrono::steady_clock::now();
            continue;
        }
        SetSignal(m_pBuffer->GetReadWaitSignal());
        if (std::chrono::steady_clock::now() - lastData > std::chrono::milliseconds(3200)) {
            CTRACE(u"CPESStream::PESReadStream (%s): No more incoming data, abort...", GetTypeString());
            break;
        }
    }
    CTRACE(u"CPESStream::PESReadStream (%s) terminated...", GetTypeString());
    if (m_hAbort) SetSignal(m_hAbort);
    return 0;
}

CPESStream::~CPESStream()
{
    CPESStream::StopStreaming();
}

LPCTSTR CPESStream::GetTypeString() const
{
    if (m_type == STREAMTYPE_VIDEO) return u"Video";
    if (m_type == STREAMTYPE_AUDIO) return u"Audio";
    return u"Unknown";
}

int CPESStream::StartStreaming(int findStreamId)
{
    CCaptureLock lock(m_lock);
    m_bStop = 0;
    if (!m_bHasPID || !OpenStream(m_strHost, m_strUser, m_strPassword, m_nPort, m_PID, m_bProxy, m_strProxyUser,
                                  m_strProxyPassword, m_ulProxyIP, m_nProxyPort))
        return 0;
    if (!m_Thread.StartThread()) {
        m_Socket.Close();
        m_bStop = 1;
        if (m_hAbort) SetSignal(m_hAbort);
        return 0;
    }
    if (findStreamId == 1) {
        BYTE id = 0;
        if (!m_pList->sid(id)) {
            m_bStop = 1;
            if (m_Socket.IsOpen()) ::shutdown(m_Socket.GetSocket(), SHUT_RDWR);
            m_Thread.StopThread(TRUE);
            m_Socket.Close();
            CTRACE(u"CPESStream::Start can not find sID!!");
            if (m_hAbort) SetSignal(m_hAbort);
            return 0;
        }
        m_StreamId = id;
    }
    m_bStarted = 1;
    return 1;
}

int CPESStream::StopStreaming()
{
    CCaptureLock lock(m_lock);
    m_bStop = 1;
    // wake a receive first, join the reader, and only then close: a descriptor the reader may
    // still use is never closed under it (and never reused by another open meanwhile)
    if (m_Socket.IsOpen()) ::shutdown(m_Socket.GetSocket(), SHUT_RDWR);
    m_Thread.StopThread(TRUE);
    m_Socket.Close();
    if (m_hAbort && (m_pList || m_pBuffer)) SetSignal(m_hAbort);
    if (m_pBuffer) m_pBuffer->Interrupt();  // wakes a parser waiting in the ring
    if (m_pList) {
        m_pList->Interrupt();
        delete m_pList;
        m_pList = nullptr;
    }
    if (m_pBuffer) {
        delete m_pBuffer;
        m_pBuffer = nullptr;
        CTRACE(u"CXList (%s)::Buffer deleted ...", GetTypeString());
    }
    m_bStop = 0;
    m_bStarted = 0;
    return 1;
}

int CPESStream::GetStartPts(_tagPESELEM& element)
{
    if (m_bStop || !m_pList) return 0;
    while (WaitForSingleSignal(m_Thread.GetSignalStop(), 0) != WAIT_OBJECT_0 &&
           !(m_hAbort && WaitForSingleSignal(m_hAbort, 0) == WAIT_OBJECT_0)) {
        CSignalSimpleMutex& lock = m_pList->GetLock();
        if (!lock.Lock()) ThrowSyncObjectException();
        BOOL failed = FALSE;
        while (m_pList->ActCountLocked() == 0 && !m_pList->IsTerminated()) {
            if (m_pList->WaitConditionTime() != WAIT_OBJECT_0) {
                CTRACE(u"CXlist::getelem timeout wait for data failed, maybe abort signed");
                failed = TRUE;
                break;
            }
        }
        const BOOL have = m_pList->PeekFirst(element);
        lock.Unlock();
        // an ended list still holds its elements
        if (failed || !have) {
            element.end = 1;
            return 0;
        }
        if (element.start == STARTFLAG_SEQUENCE) return 1;
        m_pList->DiscardElement();  // never happens with the video parser; keeps the loop moving
    }
    return 0;
}

void CPESStream::ApplyWrap()
{
    // the 33-bit clock wrapped: the offset follows it
    if (m_CurElem.pts < 200000 && m_dPtsOffset > 4294967296.0) m_dPtsOffset -= 8589934592.0;
}

namespace {

const double kClockModulo = 8589934592.0;  // 2^33
// A step forward larger than this is no gap between two elements but a fault or a splice: the
// pack it led to would be wanted far in the future, starving its stream while the others wait.
const double kMaxForwardStep = 270000;  // 3 s
// From one element to the next (pictures in decode order, audio frames) the clock moves by less.
const double kMaxStep = 90000;  // 1 s

bool IsStep(double d) { return d >= -kMaxStep && d <= kMaxStep; }

}  // namespace

BOOL CPESStream::KeepClockRunning(double prevRel)
{
    // A looped or spliced stream throws its clock back. The multiplexer orders the packs by time:
    // a stream thrown back would be taken alone while the others back up and get dropped, so the
    // stream's time goes on after where it was (a jump back of a second or more: pictures reorder
    // less). Clock values are compared as signed differences modulo 2^33, so that a jump across
    // the wrap is seen as the step it is, not as a day forward or back.
    // A jump is held until the next element: one faulty time stamp (a flipped bit) is followed by
    // elements on the old time, and must not move the rest of the stream against the others.
    double rel = m_CurElem.pts - m_dPtsOffset;
    double d = std::fmod(rel - prevRel, kClockModulo);
    if (d >= kClockModulo / 2) d -= kClockModulo;
    if (d < -kClockModulo / 2) d += kClockModulo;
    // on the same lap as the previous element
    m_dPtsOffset += rel - (prevRel + d);
    if (m_bClockJumpPending) {
        m_bClockJumpPending = 0;
        const double jump = m_dPendingJump;
        const double shift = m_dPendingShift;
        if (IsStep(d + jump)) {
            // back on the time before the jump: that time stamp alone was wrong
            m_dPtsOffset -= shift;
            return FALSE;
        }
        if (IsStep(d)) {
            // The jump holds. A gap of a few seconds forward is lost time that the other streams
            // lost too; a larger jump or one back is a splice, over which the time runs on.
            if (jump > 0 && jump <= kMaxForwardStep) m_dPtsOffset -= shift;
            if (d > 0) m_dClockStep = d;
            return FALSE;
        }
        // neither: the element before was a lone fault, this one is judged on its own
        m_dPtsOffset -= shift;
        d += shift;
    }
    if (IsStep(d)) {
        if (d > 0) m_dClockStep = d;
        return FALSE;
    }
    // Until the next element tells, the time goes on after where it was.
    m_bClockJumpPending = 1;
    m_dPendingJump = d;
    m_dPendingShift = d - m_dClockStep;
    m_dPtsOffset += m_dPendingShift;
    return TRUE;
}

BOOL CPESStream::NextElement()
{
    const double prevRel = m_CurElem.pts - m_dPtsOffset;
    m_pList->DiscardElement();
    if (!m_pList->GetElement(m_CurElem)) {
        m_bListEnded = 1;
        return FALSE;
    }
    m_posRead = m_CurElem.position;
    m_llElemRest = m_CurElem.length;
    ApplyWrap();
    KeepClockRunning(prevRel);
    return TRUE;
}

BOOL CPESStream::CopyElementBytes(BYTE*& p, const BYTE* end)
{
    // never more than the element holds or the pack has room for
    const DWORD n = static_cast<DWORD>(std::min<__int64>(m_llElemRest, end - p));
    if (!m_pBuffer->CopyBuffer(m_posRead, p, n, 0)) {
        m_bListEnded = 1;  // the ring has ended: nothing more comes from this stream
        return FALSE;
    }
    m_posRead += n;
    m_llElemRest -= n;
    p += n;
    return TRUE;
}

void CPESStream::FillPropack(CPropack* pPack)
{
    if (!pPack) return;
    if (!m_pList || !m_pBuffer) {
        pPack->SetEmpty();
    } else if (m_type == STREAMTYPE_VIDEO) {
        fill_video_pp(pPack);
    } else {
        fill_audio_pp(pPack);
    }
}

void CPESStream::fill_video_pp(CPropack* pPack)
{
    BYTE* const buf = pPack->GetBuffer();
    BYTE* const end = buf + CPropack::MaxProPackLength;
    if (m_bListEnded) {
        pPack->SetEmpty();
        return;
    }
    if (m_bFirstPack) {
        m_bFirstPack = 0;
        m_nElemSinceSequence = 0;
        if (!m_pList->GetElement(m_CurElem)) {
            m_bListEnded = 1;
            pPack->SetEmpty();
            return;
        }
        m_posRead = m_CurElem.position;
        m_llElemRest = m_CurElem.length;
        m_PendingStart = m_CurElem.start;
        m_dVideoSrcWanted = m_CurElem.pts - m_dPtsOffset - VIDEO_FORERUN;
        m_bPtsNeeded = 1;
    } else if (m_PendingStart == STARTFLAG_OTHER) {
        m_dVideoSrcWanted += PROPACK_TICKS;
    }
    pPack->SetSrcWanted(m_dVideoSrcWanted);
    pPack->SetStartFlag(m_PendingStart);
    pPack->SetAspect(m_PendingStart == STARTFLAG_SEQUENCE ? m_CurElem.aspect : -1);
    m_PendingStart = STARTFLAG_OTHER;

    BYTE* const hdr = pPack->GetCurrent();
    const int len = static_cast<int>(end - hdr) - 6;
    hdr[0] = 0x00;
    hdr[1] = 0x00;
    hdr[2] = 0x01;
    const BYTE sid = m_StreamId.load();
    hdr[3] = sid ? sid : 0xE0;
    hdr[4] = static_cast<BYTE>(len >> 8);
    hdr[5] = static_cast<BYTE>(len & 0xFF);
    hdr[6] = 0x80;
    hdr[7] = 0x00;
    hdr[8] = 0x00;
    BYTE* p = hdr + 9;
    BOOL hasPts = FALSE;
    if (m_bPtsNeeded) {
        hdr[7] = 0x80;
        hdr[8] = 5;
        CPropack::WritePts(hdr + 9, m_CurElem.pts - m_dPtsOffset);
        p = hdr + 14;
        m_bPtsNeeded = 0;
        hasPts = TRUE;
    }
    BYTE* const payload = p;
    while (p < end) {
        if (m_llElemRest > 0) {
            if (!CopyElementBytes(p, end)) break;
            continue;
        }
        ++m_nElemSinceSequence;
        if (!NextElement()) break;
        if (m_CurElem.start == STARTFLAG_SEQUENCE) {
            // a sequence header always begins a new pack
            m_PendingStart = STARTFLAG_SEQUENCE;
            m_bPtsNeeded = 1;
            m_dVideoSrcWanted = m_CurElem.pts - m_dPtsOffset - VIDEO_FORERUN;
            m_nElemSinceSequence = 0;
            break;
        }
        if (end - p < 30) {
            m_bPtsNeeded = 1;
            break;
        }
        if (!hasPts) {
            std::memmove(hdr + 14, hdr + 9, static_cast<size_t>(p - (hdr + 9)));
            p += 5;
            hdr[7] = 0x80;
            hdr[8] = 5;
            CPropack::WritePts(hdr + 9, m_CurElem.pts - m_dPtsOffset);
            hasPts = TRUE;
        }
    }
    if (m_bListEnded && p == payload) {
        // a pack is never sent without stream data in it
        pPack->SetEmpty();
        return;
    }
    if (p < end) std::memset(p, 0, static_cast<size_t>(end - p));
    pPack->CommitLen(static_cast<DWORD>(end - pPack->GetCurrent()));
}

void CPESStream::fill_audio_pp(CPropack* pPack)
{
    BYTE* const buf = pPack->GetBuffer();
    BYTE* const end = buf + CPropack::MaxProPackLength;
    if (m_bListEnded) {
        pPack->SetEmpty();
        return;
    }
    BYTE* const hdr = pPack->GetCurrent();
    const BYTE sid = m_StreamId.load();
    const BYTE id = sid ? sid : 0xC0;
    const int len = static_cast<int>(end - hdr) - 6;
    const BYTE head[9] = {0x00, 0x00, 0x01, id, static_cast<BYTE>(len >> 8), static_cast<BYTE>(len & 0xFF), 0x80, 0x80, 0x05};
    std::memcpy(hdr, head, sizeof head);
    BYTE* payload = hdr + 14;
    if (m_bFirstPack) {
        m_bFirstPack = 0;
        m_dAudioTicksPerByte = 3.75;  // MPEG audio at 192 kbit/s until measured
        BOOL skipped = FALSE;
        double skippedRel = 0;
        for (;;) {
            if (!m_pList->GetElement(m_CurElem)) {
                m_bListEnded = 1;
                pPack->SetEmpty();
                return;
            }
            ApplyWrap();
            if (m_CurElem.pts - m_dPtsOffset > VIDEO_FORERUN) break;
            // Audio from before the video's start is skipped. When its clock starts over that start
            // never comes: skipping on would discard all audio while the video backs up.
            if (skipped && KeepClockRunning(skippedRel)) break;
            skipped = TRUE;
            skippedRel = m_CurElem.pts - m_dPtsOffset;
            m_pList->DiscardElement();
        }
        m_posRead = m_CurElem.position;
        m_llElemRest = m_CurElem.length;
        m_dCurPts = m_CurElem.pts;
        if (id != 0xBD) {
            const __int64 look = std::min<__int64>(m_llElemRest, end - payload - 4);
            BYTE tmp[CPropack::MaxProPackLength];
            if (look > 1 && m_pBuffer->CopyBuffer(m_posRead, tmp, static_cast<DWORD>(look), 0)) {
                for (__int64 i = 0; i + 1 < look; ++i) {
                    if (tmp[i] == 0xFF && tmp[i + 1] >= 0xFC) {
                        m_posRead += static_cast<CBUFPOS>(i);
                        m_llElemRest -= i;
                        break;
                    }
                }
            }
        }
    }
    if (id == 0xBD) {
        const BYTE sub[4] = {m_SubStreamId.load(), 0x02, 0x00, 0x01};
        std::memcpy(hdr + 9 + 5, sub, sizeof sub);
        payload = hdr + 18;
        // AC-3 at 448 kbit/s until the first element boundary measures the real rate; setting it
        // again in every pack would throw the measurement away and time later packs too early
        if (m_bAc3RateUnset) m_dAudioTicksPerByte = 1.6071428571428572;
        m_bAc3RateUnset = 0;
    }
    const double packed = static_cast<double>(m_posRead - m_CurElem.position);
    const double pts = packed * m_dAudioTicksPerByte + m_CurElem.pts - m_dPtsOffset;
    CPropack::WritePts(hdr + 9, pts);
    pPack->SetSrcWanted(pts - AUDIO_FORERUN);
    BYTE* p = payload;
    while (p < end) {
        if (m_llElemRest > 0) {
            if (!CopyElementBytes(p, end)) break;
            continue;
        }
        const double prevPts = m_CurElem.pts;
        const int prevLen = m_CurElem.length;
        if (!NextElement()) break;
        m_dPrevPts = prevPts;
        m_dCurPts = m_CurElem.pts;
        const double diff = m_CurElem.pts - prevPts;
        if (diff >= -50000 && diff <= 50000 && prevLen > 0) {
            const double rate = diff / prevLen;
            if (std::isfinite(rate) && rate > 0) m_dAudioTicksPerByte = rate;
        }
    }
    if (m_bListEnded && p == payload) {
        pPack->SetEmpty();
        return;
    }
    if (p < end) std::memset(p, 0, static_cast<size_t>(end - p));
    pPack->CommitLen(static_cast<DWORD>(end - pPack->GetCurrent()));
}

__int64 CPESStream::FillRawAudio(BYTE* pOut)
{
    if (!pOut || !m_pList || !m_pBuffer || m_bListEnded) return 0;
    const BOOL first = !m_bRawStarted;
    if (m_llElemRest <= 0) {
        // Never waits: the writer waits on the streams' element signals. An element is given
        // once the next confirms it, or the list has ended (then the last one too).
        const BOOL ended = m_pList->IsTerminated();
        if (!first) {
            if (m_pList->ActCount() <= 1 && !ended) return 0;
            m_pList->DiscardElement();
        }
        if (m_pList->ActCount() == 0) {
            if (ended) m_bListEnded = 1;
            return 0;
        }
        if (!m_pList->GetElement(m_CurElem)) return 0;
        m_posRead = m_CurElem.position;
        m_llElemRest = m_CurElem.length;
        m_bRawStarted = 1;
        if (first && m_StreamId.load() != 0xBD) {
            const __int64 look = std::min<__int64>(m_llElemRest, 65535) - 4;
            if (look > 1) {
                std::vector<BYTE> tmp(static_cast<size_t>(look));
                if (m_pBuffer->CopyBuffer(m_posRead, tmp.data(), static_cast<DWORD>(look), 0)) {
                    for (__int64 i = 0; i + 1 < look; ++i) {
                        if (tmp[static_cast<size_t>(i)] == 0xFF && tmp[static_cast<size_t>(i) + 1] >= 0xFC) {
                            m_posRead += static_cast<CBUFPOS>(i);
                            m_llElemRest -= i;
                            break;
                        }
                    }
                }
            }
        }
    }
    const DWORD n = static_cast<DWORD>(std::min<__int64>(m_llElemRest, 65535));
    if (n == 0) return 0;
    if (!m_pBuffer->CopyBuffer(m_posRead, pOut, n, 0)) {
        m_bListEnded = 1;
        return 0;
    }
    m_posRead += n;
    m_llElemRest -= n;
    return n;
}

CTSStream::CTSStream(UINT pid, BYTE streamId, HSIGNAL hAbort, HWND, _tagStreamType type, HWND)
    : CPESStream(hAbort, type, PESAudioCacheBuffer), m_nPID(pid)
{
    m_StreamId = streamId;
    if (m_pList) m_pList->SetStreamId(streamId);
    // only the video parser looks for PES packets by their start
    if (m_pBuffer && type == STREAMTYPE_VIDEO) {
        m_pBuffer->KeepMarks();
        m_bMarks = TRUE;
    }
}

CTSStream::~CTSStream()
{
    CTSStream::StopStreaming();
}

int CTSStream::StartStreaming(int findStreamId)
{
    CCaptureLock lock(m_lock);
    m_bStop = 0;
    if (!m_pList) {
        CTRACE(u"CTSStream::StartStreaming: Upps no CXList !!!!");
        m_bStop = 1;
        return 0;
    }
    if (!m_pList->Start()) {
        CTRACE(u"CTSStream::StartStreaming: Starting XList failed...");
        return 0;
    }
    m_bStarted = 1;
    if (findStreamId == 1) {
        BYTE id = 0;
        if (!m_pList->sid(id)) {
            m_bStop = 1;
            CTRACE(u"CPESStream::Start can not find sID!!");
            if (m_hAbort) SetSignal(m_hAbort);
            return 0;
        }
        m_StreamId = id;
    }
    return 1;
}

int CTSStream::StopStreaming()
{
    CCaptureLock lock(m_lock);
    m_Thread.SetSignalThreadStop(FALSE);
    return CPESStream::StopStreaming();
}

void CTSStream::CommitStaged()
{
    if (m_nStaged == 0) return;
    m_pBuffer->CommitFillBuffer(m_nStaged);
    m_nFree -= m_nStaged;
    m_nStaged = 0;
}

int CTSStream::WriteToBuffer(BYTE* pData, DWORD len)
{
    if (m_bMarks && m_pBuffer) {
        m_pBuffer->DropMarks();
        m_bMarks = FALSE;
    }
    return WritePayload(pData, len, FALSE);
}

int CTSStream::WritePayload(const BYTE* pData, DWORD len, BOOL bUnitStart)
{
    if (!m_pBuffer) {
        CTRACE(u"CTSStream::WriteToBuffer: Upps no Buffer defined ...");
        return 0;
    }
    if (!pData || len > m_nBatch) return 0;
    // Straight into the ring's free room; its size is asked for (under the ring's lock) only when
    // what was last known runs out.
    for (int pass = 0; pass < 3; ++pass) {
        if (m_nStaged + len > m_nFree) m_nFree = m_pBuffer->GetFreeSize();
        if (m_nStaged + len <= m_nFree) {
            if (bUnitStart && m_bMarks) m_pBuffer->MarkAhead(m_nStaged);
            m_pBuffer->WriteAhead(m_nStaged, pData, len);
            m_nStaged += len;
            if (m_nStaged >= m_nBatch) CommitStaged();
            return 1;
        }
        // the ring is full: what is written goes to the parser, then wait up to 5 ms for it to
        // free room (it sets the room signal), or the abort; a wake that brought no room waits on
        CommitStaged();
        if (pass == 2) break;
        // it asks for a batch of room, so that a parser behind it wakes it once per batch, not per discard
        const DWORD want = std::max<DWORD>(len, std::min<DWORD>(4 * m_nBatch, m_pBuffer->GetSize() / 4));
        m_pBuffer->SetRoomWanted(want);
        HSIGNAL handles[2] = {m_pBuffer->GetRoomSignal(), m_hAbort};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        bool aborted = false;
        while (m_pBuffer->GetFreeSize() < want) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (WaitForMultipleSignals(m_hAbort ? 2 : 1, handles, FALSE, static_cast<DWORD>(left.count())) ==
                WAIT_OBJECT_0 + 1) {
                aborted = true;
                break;
            }
        }
        m_pBuffer->SetRoomWanted(1);
        if (aborted) break;
    }
    CTRACE(u"CTSStream::WriteToBuffer: Can't write to buffer, because existing size is %lu, preferred %lu",
           static_cast<unsigned long>(m_nStaged), static_cast<unsigned long>(len));
    return 0;
}

void CTSStream::EndOfInput()
{
    if (!m_pBuffer) return;
    // what is written ahead still belongs to the recording
    CommitStaged();
    m_pBuffer->SetInputEnded();
}

void CPESStreamArray::RemoveAll()
{
    for (INT_PTR i = 0; i < m_arr.GetSize(); ++i) {
        CPESStream* p = m_arr.GetAt(i);
        if (p) {
            p->StopStreaming();
            delete p;
        }
    }
    m_arr.RemoveAll();
}
