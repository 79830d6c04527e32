/*
 * Runs one recording from start to stop. StartRecord clears the state of the last run, opens a
 * receiver stream for each selected PID through InitializeStreams, creates the first files and
 * then starts the writer thread that suits the output bits. StopRecord raises the stop flags and
 * the stop signal before it takes the lock, interrupts the ring, ends the thread and only then
 * deletes the writer and the streams. m_pMutex guards the streams across both, and the stop signal
 * of m_Thread is what the streams, the waits and the live ring watch.
 */
#include "PESGrab.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CoreTools.h"
#include "LocalAutoMutex.h"
#include "PESWriter.h"
#include "PoolThread.h"
#include "ThreadConstants.h"
#include "Trace.h"
#include "WSASocket.h"
#include "cbuffer.h"

IMPLEMENT_DYNAMIC(CPESGrab, CObject)

DWORD CPESGrab::m_dwThreadPriority = 15;
DWORD CPESGrab::m_dwWaitForReadData = 5500;
const ULONGLONG CPESGrab::MIN_DATA_READED_SIZE = 65536;

namespace {
// The ring between grabber and player, and its wait step.
const DWORD kDataReaderSize = 8388608;
const DWORD kDataReaderWait = 50;
const DWORD kCheckPortTimeout = 800;
}  // namespace

// Both public constructors delegate here first, so the ring, the zeroed m_PIDInfo and the mutex
// exist before Construct stores the request.
CPESGrab::CPESGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, HSIGNAL hRunning, HSIGNAL hTerminated)
    : m_hMsgWnd(hMsgWnd),
      m_bICam(bICam),
      m_hStreamWnd(hStreamWnd),
      m_hRunning(hRunning),
      m_hTerminated(hTerminated),
      m_signalAnalyseComplete(FALSE, TRUE),
      m_signalAnalyseFailed(FALSE, TRUE),
      m_signalDataAvailable(FALSE, TRUE),
      m_Thread(nullptr, this, u"CPESGrab", static_cast<int>(m_dwThreadPriority)),
      m_pMutex(std::make_shared<CSignalMutex>())
{
    CreateDataReader();
}

CPESGrab::CPESGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName,
                   LPCTSTR pszHost, LPCTSTR pszUser, LPCTSTR pszPassword, HSIGNAL hRunning, HSIGNAL hTerminated,
                   int nStreamingPort, DWORD dwMinReadTimeout, DWORD dwMaxReadTimeout, int bProxy,
                   LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort)
    : CPESGrab(bICam, hMsgWnd, hStreamWnd, hRunning, hTerminated)
{
    m_strHost = pszHost ? pszHost : u"";
    m_nStreamingPort = nStreamingPort;
    Construct(pidArray, pszFileName, pszUser, pszPassword, dwMinReadTimeout, dwMaxReadTimeout, bProxy, pszProxyUser,
              pszProxyPassword, dwProxyIP, nProxyPort);
}

CPESGrab::CPESGrab(int bICam, HWND hMsgWnd, HWND hStreamWnd, CPIDArray& pidArray, LPCTSTR pszFileName,
                   ULONG ulHostIP, LPCTSTR pszUser, LPCTSTR pszPassword, HSIGNAL hRunning, HSIGNAL hTerminated,
                   int nStreamingPort, DWORD dwMinReadTimeout, DWORD dwMaxReadTimeout, int bProxy,
                   LPCTSTR pszProxyUser, LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort)
    : CPESGrab(bICam, hMsgWnd, hStreamWnd, hRunning, hTerminated)
{
    // The numeric address is turned into text, so that later code handles one form of host
    // whichever constructor was used.
    m_strHost = CCoreTools::IPAddressFormIP4(static_cast<DWORD>(ulHostIP));
    m_nStreamingPort = nStreamingPort;
    Construct(pidArray, pszFileName, pszUser, pszPassword, dwMinReadTimeout, dwMaxReadTimeout, bProxy, pszProxyUser,
              pszProxyPassword, dwProxyIP, nProxyPort);
}

void CPESGrab::CreateDataReader()
{
    m_pDataReader = std::make_unique<CCircularDataReader>(kDataReaderSize, kDataReaderSize, kDataReaderSize,
                                                          kDataReaderWait);
    // m_PIDInfo has no initialiser of its own; zeroed, its title is empty and IsPIDINFOValid would
    // reject it.
    std::memset(&m_PIDInfo, 0, sizeof m_PIDInfo);
    m_pDataReader->Init(nullptr);
}

void CPESGrab::Construct(CPIDArray& pidArray, LPCTSTR pszFileName, LPCTSTR pszUser, LPCTSTR pszPassword,
                         DWORD dwMinReadTimeout, DWORD dwMaxReadTimeout, int bProxy, LPCTSTR pszProxyUser,
                         LPCTSTR pszProxyPassword, DWORD dwProxyIP, int nProxyPort)
{
    m_PIDArray.RemoveAll();
    m_PIDArray = pidArray;
    // Dropped before the entries are counted below. Clock and teletext entries stay and are
    // counted, though StreamEntries gives them no stream, so m_nPIDCount can be larger than the
    // number of streams.
    m_PIDArray.RemovePMT();
    // The folder the host built stays as it is; only the name within it is cleaned.
    const CString strPath = pszFileName ? pszFileName : u"";
    // Without a slash ReverseFind gives -1, so Left(0) is empty and Mid(0) is the whole name. With
    // "/rec/News: 8?" the slash is at 4: "/rec/" is kept and "News: 8?" is cleaned to "News  8 ".
    const int nSlash = strPath.ReverseFind(u'/');
    m_strFileName = strPath.Left(nSlash + 1) + GetRealFileName(strPath.Mid(nSlash + 1));
    m_ullMaxFileSize = ~0ULL;
    ResetCounters();
    {
        CLocalAutoMutex lock(m_PIDArray.GetSyncObject(), 0);
        m_nPIDCount = m_PIDArray.GetSize();
    }
    m_strUser = pszUser ? pszUser : u"";
    m_strPassword = pszPassword ? pszPassword : u"";
    m_strProxyUser = pszProxyUser ? pszProxyUser : u"";
    m_strProxyPassword = pszProxyPassword ? pszProxyPassword : u"";
    m_dwMinReadTimeout = dwMinReadTimeout;
    m_dwMaxReadTimeout = dwMaxReadTimeout;
    m_bProxy = bProxy;
    m_dwProxyIP = dwProxyIP;
    m_nProxyPort = nProxyPort;
}

CPESGrab::~CPESGrab()
{
    // Derived parts are already gone here, so only this class's stop can run. A derived grabber
    // whose thread uses its own members has to stop it in its own destructor.
    CPESGrab::StopRecord();
    m_pDataReader.reset();
}

void CPESGrab::ResetCounters()
{
    m_ullAudioDataCount = 0;
    m_ullVideoDataCount = 0;
    m_ullAudioStatistics = 0;
    m_ullVideoStatistics = 0;
}

double CPESGrab::GetStreamStatistics()
{
    const __int64 now = static_cast<__int64>(CSafeTickCount::GetSafeTickCount());
    const __int64 elapsed = now - m_llStatisticsStart.load();
    double result = 0.0;
    // Taking and zeroing each counter in one atomic step loses no bytes that the receiving side
    // adds meanwhile; they count for the next call.
    const ULONGLONG bytes = m_ullAudioStatistics.exchange(0) + m_ullVideoStatistics.exchange(0);
    // The first division is in whole bytes per ms: 3,000,000 bytes in 1000 ms give 3000, then
    // about 2.93 KiB per ms. Less than one byte per ms gives 0.
    if (elapsed != 0) result = static_cast<double>(bytes / static_cast<ULONGLONG>(elapsed)) * (1.0 / 1024.0);
    m_llStatisticsStart = now;
    return result;
}

BOOL CPESGrab::StartRecord(tagPIDINFO* pInfo, ULONGLONG ullMaxFileSize, tag_rec_outstream outStream)
{
    // Held for the whole start, including the wait for data. StopRecord, InitializeStreams and
    // ClearStreams take it again on this thread, so the mutex must be re-entrant.
    CLocalAutoMutex lock(m_pMutex.get(), 0);
    // A writer of an earlier start still reads the streams that this start replaces.
    if (m_Thread.IsThreadRunning()) StopRecord();
    // Must come before the streams are made: they receive this signal as their abort signal, and
    // InitializeStreams gives up as soon as it finds it set.
    m_Thread.ResetSignalThreadStop();
    CBuffer::m_Padding = 0;
    m_bStop = 0;
    m_bEndRequested = 0;
    m_nStartFailure = START_FAILURE_UNKNOWN;
    m_pWriter.reset();
    // Left set from an earlier run, it would let WaitWhileReadDataAvailable succeed before any new
    // data has come.
    m_signalDataAvailable.Reset();
    // Within this method it is set again only at the very end, so whoever waits on it never sees a
    // start that failed.
    if (m_hRunning) ResetSignal(m_hRunning);
    m_ullMaxFileSize = ullMaxFileSize;
    m_llStatisticsStart = static_cast<__int64>(CSafeTickCount::GetSafeTickCount());
    if (m_nPIDCount < 1) {
        CTRACE(u"CPESGrab::StartRecord Number of PID's ==0!!! Aborting ...");
        return FALSE;
    }
    m_OutStream = outStream;
    // A request without a title is not taken over; zeroing the copy instead keeps details of an
    // earlier recording out of this one.
    if (IsPIDINFOValid(pInfo))
        std::memcpy(&m_PIDInfo, pInfo, sizeof m_PIDInfo);
    else
        std::memset(&m_PIDInfo, 0, sizeof m_PIDInfo);
    // The bits are tested in a fixed order: MP3 first, then MPG or LIVE, then MPV_MPA. MP3
    // together with LIVE therefore runs the raw audio writer, and still gives the ring its abort
    // handle.
    const int nBits = outStream;
    // The live ring ends its blocked calls when the grabber stops.
    auto liveAbortHandle = [&]() {
        if ((nBits & REC_OUTSTREAM_LIVE) && m_pDataReader) m_pDataReader->SetSignalAbortHandle(GetSignalAbort());
    };
    // Interrupts the ring before the streams go, so that a reader blocked in it is released. It
    // returns FALSE so that callers can return its result directly.
    auto failStreams = [&]() {
        if (m_pDataReader) {
            m_pDataReader->SetInterrupted(TRUE);
            m_pDataReader->Abort();
        }
        ClearStreams();
        if (m_hRunning) ResetSignal(m_hRunning);
        return FALSE;
    };
    // The first files are made before the writer starts: a recording that cannot be written
    // fails here, not quietly later.
    auto startWriter = [&](THREADSTARTSTOPPER_ROUTINE pfnWriter, CPESWriter::Kind kind) {
        // On failure the streams are already running. The flag and the stop signal are raised
        // first, so that they are told to end before failStreams removes them.
        if (!PrepareRecordingFiles(static_cast<int>(kind))) {
            m_bStop = 1;
            m_Thread.SetSignalThreadStop(FALSE);
            failStreams();
            return FALSE;
        }
        m_Thread.SetThreadFunction(pfnWriter);
        return m_Thread.StartThread(FALSE);
    };
    if (nBits & REC_OUTSTREAM_MP3) {
        liveAbortHandle();
        if (!InitializeStreams()) return failStreams();
        if (!startWriter(&CPESGrab::GenerateRawAudioRoutine, CPESWriter::Kind::RawAudio)) return FALSE;
    } else if (nBits & (REC_OUTSTREAM_MPG | REC_OUTSTREAM_LIVE)) {
        liveAbortHandle();
        if (!InitializeStreams()) return failStreams();
        if (!startWriter(&CPESGrab::GenerateProgramStreamRoutine, CPESWriter::Kind::ProgramStream)) return FALSE;
        // the writer stays until the caller's StopRecord
        if (!WaitWhileReadDataAvailable(m_dwWaitForReadData)) return FALSE;
    } else if (nBits & REC_OUTSTREAM_MPV_MPA) {
        // LIVE was caught by the branch above, so no player depends on the ring here and a failure
        // only has to clear the streams.
        if (!InitializeStreams()) {
            ClearStreams();
            if (m_hRunning) ResetSignal(m_hRunning);
            return FALSE;
        }
        if (!startWriter(&CPESGrab::GenerateProgramStreamMPVRoutine, CPESWriter::Kind::ElementaryStreams))
            return FALSE;
    } else {
        CTRACE(u"CPESGrab::StartRecord: Unknown Streamingformat %d defined ...", nBits);
        if (m_hRunning) ResetSignal(m_hRunning);
        return FALSE;
    }
    if (m_hRunning) SetSignal(m_hRunning);
    return TRUE;
}

namespace {

// The grab-list entries that get a stream: video and audio records, each PID once (a clock or
// teletext entry would never deliver a stream element, and its time-out would end the recording).
// With audio only, the video entry is left out; otherwise the video entry comes first.
std::vector<CPID> StreamEntries(CPIDArray& grabList, bool bAudioOnly)
{
    std::vector<CPID> entries;
    std::vector<LONG> seen;
    // Entries are copied by value under the list's lock, so the slow starting of the streams later
    // does not hold it.
    CLocalAutoMutex lock(grabList.GetSyncObject(), 0);
    for (int i = 0; i < grabList.GetSize(); ++i) {
        const CPID* pPID = grabList.GetAt(i);
        if (!pPID || pPID->IsInvalid() || pPID->IsPCR() || pPID->IsVTXT() || pPID->IsPMT()) continue;
        if (bAudioOnly && pPID->IsVideo()) continue;
        const LONG nPID = CPID::PIDValue(pPID->GetPID());
        if (std::find(seen.begin(), seen.end(), nPID) != seen.end()) continue;
        seen.push_back(nPID);
        // For audio 0x101, video 0x100, audio 0x102 the result grows from 101 to 100, 101 and then
        // 100, 101, 102: the video moves to the front and the audio entries keep their order.
        if (!bAudioOnly && pPID->IsVideo() && !entries.empty() && !entries.front().IsVideo())
            entries.insert(entries.begin(), *pPID);
        else
            entries.push_back(*pPID);
    }
    return entries;
}

}  // namespace

// Opens the streams one by one and returns FALSE at the first that fails. Streams added before
// that stay in m_Streams; the caller has to clear them, as StartRecord does on its failure paths.
BOOL CPESGrab::InitializeStreams()
{
    CLocalAutoMutex lock(m_pMutex.get(), 0);
    if (m_pDataReader) m_pDataReader->Reset();
    RemoveStreams();
    const HSIGNAL hStop = GetSignalAbort();
    const bool bAudioOnly = (m_OutStream & REC_OUTSTREAM_MP3) != 0;
    const std::vector<CPID> entries = StreamEntries(m_PIDArray, bAudioOnly);
    auto addStream = [&](const CPID& pid, _tagStreamType type) {
        auto* pStream = new CPESStream(hStop, m_hStreamWnd, type, m_hStreamWnd, m_strHost, m_strUser, m_strPassword,
                                       &pid, m_nStreamingPort, m_bProxy, m_strProxyUser, m_strProxyPassword,
                                       m_dwProxyIP, m_nProxyPort, 0, 0, 0);
        // The arrays take over the objects, and RemoveStreams deletes them. Each stream gets its
        // packer at the same index, so the two must grow together.
        m_Streams.Add(pStream);
        m_Packs.Add(new CPropack);
        return pStream;
    };
    if (bAudioOnly) {
        for (const CPID& pid : entries) {
            if (WaitForSingleSignal(hStop, 0) == WAIT_OBJECT_0) return FALSE;
            CPESStream* pStream = addStream(pid, STREAMTYPE_AUDIO);
            // StopRecord sets m_bStop without waiting for the lock held here, so a stop that
            // arrives while the stream is being made is seen before it connects.
            if (m_bStop == 1) return FALSE;
            if (!pStream->StartStreaming(1)) return FALSE;
        }
        return TRUE;
    }
    if (entries.empty()) return FALSE;
    CPESStream* pVideo = addStream(entries[0], STREAMTYPE_VIDEO);
    if (m_bStop == 1) return FALSE;
    if (!pVideo->StartStreaming(1)) return FALSE;
    for (size_t i = 1; i < entries.size(); ++i) {
        if (m_bStop) return TRUE;
        // the streams start one after another
        if (WaitForSingleSignal(hStop, 50) == WAIT_OBJECT_0) return FALSE;
        CPESStream* pStream = addStream(entries[i], STREAMTYPE_AUDIO);
        if (m_bStop == 1) return FALSE;
        if (!pStream->StartStreaming(1)) return FALSE;
    }
    return TRUE;
}

// Takes no lock itself; InitializeStreams and ClearStreams call it with m_pMutex held.
void CPESGrab::RemoveStreams()
{
    m_Streams.RemoveAll();
    m_Packs.RemoveAll();
}

// Goes further than RemoveStreams: the ring and the grab list are emptied too.
void CPESGrab::ClearStreams()
{
    CLocalAutoMutex lock(m_pMutex.get(), 0);
    if (m_pDataReader) m_pDataReader->Reset();
    RemoveStreams();
    m_PIDArray.RemoveAll();
}

BOOL CPESGrab::StopRecord()
{
    // Asked for before the lock, so that a start waiting for its streams under it ends at once.
    m_bEndRequested = 1;
    m_bStop = 1;
    m_Thread.SetSignalThreadStop(FALSE);
    CLocalAutoMutex lock(m_pMutex.get(), 0);
    // Must come before StopThread: a writer blocked on the ring could not reach its end, and the
    // wait for the thread would hang.
    if (m_pDataReader) {
        m_pDataReader->SetInterrupted(TRUE);
        m_pDataReader->Abort();
    }
    const BOOL bResult = m_Thread.StopThread(TRUE);
    // The writer object may go only once its thread has ended, and the streams only after that,
    // because the writer reads from them.
    m_pWriter.reset();
    ClearStreams();
    if (m_pDataReader) {
        // Emptied, then closed: emptying clears the ring's interrupt, and a player that reads
        // after the stop must fail at once, not wait for data no one writes (the next start
        // opens the ring again).
        m_pDataReader->ResetAll();
        m_pDataReader->Close();
    }
    if (m_hRunning) ResetSignal(m_hRunning);
    m_ullAudioDataCount = 0;
    m_ullVideoDataCount = 0;
    m_llStatisticsStart = 0;
    return bResult;
}

int CPESGrab::GetPESStreamCount()
{
    CLocalAutoMutex lock(m_pMutex.get(), 0);
    return m_nPIDCount;
}

CPESStream* CPESGrab::GetPESStream(int nIndex)
{
    CLocalAutoMutex lock(m_pMutex.get(), 0);
    // Both bounds matter, since the count and the array can differ. The pointer stays the
    // grabber's: the lock ends on return, so it is good only until the streams are cleared.
    if (nIndex < 0 || nIndex >= m_Streams.GetSize() || nIndex >= m_nPIDCount) return nullptr;
    return m_Streams[nIndex];
}

BOOL CPESGrab::IsAC3()
{
    CLocalAutoMutex lock(m_pMutex.get(), 0);
    for (INT_PTR i = 0; i < m_Streams.GetSize(); ++i) {
        const CPESStream* pStream = m_Streams[i];
        if (pStream && pStream->IsAC3()) return TRUE;
    }
    return FALSE;
}

BOOL CPESGrab::WaitWhileReadDataAvailable(DWORD dwMilliseconds)
{
    const ULONGLONG start = CSafeTickCount::GetSafeTickCount();
    // Index 0 is the data signal and index 1 the stop. Only index 0 gives TRUE; a stop or a
    // time-out gives FALSE.
    const HSIGNAL handles[2] = {m_signalDataAvailable.GetHandle(), GetSignalAbort()};
    // Without a GUI there are no messages to keep flowing: one wait over the whole time.
    const DWORD dwStep = CPoolThread::HasHooks() ? THREAD_MAX_SLEEP : dwMilliseconds;
    DWORD dw = WaitForMultipleSignals(2, handles, FALSE, dwStep);
    while (dw == WAIT_TIMEOUT) {
        // Checked only between two slices, so with a GUI the wait can exceed the limit by a slice
        // and a pump.
        if (CSafeTickCount::GetSafeTickCount() - start > dwMilliseconds) return FALSE;
        // The pumped messages may lead to the deletion of this grabber, so a FALSE leaves at once
        // without touching a member.
        if (!CPoolThread::WaitPumpMessage(nullptr, 4 * THREAD_MAX_SLEEP, m_hMsgWnd)) return FALSE;
        dw = WaitForMultipleSignals(2, handles, FALSE, dwStep);
    }
    return dw == WAIT_OBJECT_0 ? TRUE : FALSE;
}

BOOL CPESGrab::IsPIDINFOValid(const tagPIDINFO* pInfo)
{
    return pInfo && pInfo->szTitle[0] != 0 ? TRUE : FALSE;
}

BOOL CPESGrab::CheckStreamingPorts(LPCTSTR pszHost, int nPort)
{
    DWORD dwAddress = 0;
    if (!CCoreTools::GetHostByName(AF_INET, pszHost, dwAddress)) {
        CTRACE(u"CPESStream::OpenStream: Unable to lookup host name...");
        return FALSE;
    }
    if (dwAddress == 0) CTRACE(u"CPESGrab::CheckStreamingPorts: Unable to lookup host name...");
    CWSASocket socket;
    if (!socket.Socket()) {
        CTRACE(u"CPESGrab::CheckStreamingPorts: Couldn't create socket...");
        return FALSE;
    }
    // Only a probe: nothing is sent, and the connection is closed at once whatever the result.
    const BOOL bConnected = socket.Connect(dwAddress, nPort, kCheckPortTimeout);
    socket.Close();
    if (!bConnected) CTRACE(u"CPESGrab::CheckStreamingPorts: Error to connect to socket...");
    return bConnected;
}

// Replaces characters one for one, so the length stays the same. A slash becomes a blank too, so a
// path has to be split first, as Construct does.
CString CPESGrab::GetRealFileName(LPCTSTR lpszFileName)
{
    CString name;
    if (!lpszFileName) return name;
    for (int i = 0; lpszFileName[i]; ++i) {
        TCHAR c = lpszFileName[i];
        switch (c) {
        case u'"':
        case u'\'':
        case u'*':
        case u'+':
        case u'/':
        case u'?':
        // The file layer takes '\\' for a folder separator, as it takes Windows paths: kept, it
        // would let a title climb out of the recording folder or name a folder that is not there.
        case u'\\':
            c = u' ';
            break;
        case u':':
            // In "D:News 20:15" the colon at index 1 stays and the one at index 9 becomes a blank,
            // giving "D:News 20 15".
            if (i >= 2) c = u' ';
            break;
        default:
            // line breaks and every other control character
            if (c < 0x20 || c == 0x7F) c = u' ';
            break;
        }
        name += c;
    }
    // a name that would climb or stay in the folder is no file name
    if (name == u"." || name == u"..") name = u" ";
    return name;
}
