/*
 * Turns the PES packets of one stream, held in a CBuffer, into a bounded ring of elements that
 * give position, length and PTS, while the payload bytes stay in the buffer. A parser thread
 * synchronises on the stream and appends elements; a consumer reads the first with GetElement and
 * drops it with DiscardElement, which also moves the buffer's read position. Count, head and array
 * are shared under m_lock, and m_signalChange wakes either side when they change. Start comes
 * first, then sid for the stream id, then the element calls; Interrupt stops the thread and frees
 * the array, after which the list yields nothing more.
 */
#include "list.h"

#include <cstring>

#include "CoreTools.h"
#include "CaptureLock.h"
#include "SyncObjectException.h"
#include "Trace.h"

IMPLEMENT_DYNAMIC(CXlist, CObject)

namespace {


// The top bit of byte 7 announces a PTS; it is also set when a DTS follows.
bool HasPts(const BYTE* pes) { return (pes[7] & 0x80) != 0; }
// Big-endian count of the bytes after the length field, so a whole packet spans PesLength + 6
// bytes.
int PesLength(const BYTE* pes) { return (pes[4] << 8) | pes[5]; }
// 0xC0 to 0xDF are the MPEG audio streams; 0xBD is private stream 1, which can carry AC-3.
bool IsAudioId(BYTE id) { return (id >= 0xC0 && id <= 0xDF) || id == 0xBD; }

}  // namespace

CXlist::CXlist(CBuffer* pBuffer, _tagStreamType type, HSIGNAL hAbort, DWORD dwTimeout)
    : m_pElements(new _tagPESELEM[m_ListMaxElements]),
      m_pBuffer(pBuffer),
      m_signalLock(FALSE, TRUE),
      m_lock(m_signalLock),
      m_type(type),
      m_Thread(nullptr, this, u"XList", static_cast<int>(m_dwThreadPriority)),
      m_signalChange(FALSE, FALSE),
      m_hAbort(hAbort),
      m_SequenzeReader(nullptr, 0),
      m_dwTimeOut(dwTimeout),
      m_pStopWatch(std::make_unique<CSignalWatch>(m_Thread.GetSignalStop(), nullptr)),
      m_pAbortWatch(std::make_unique<CSignalWatch>(hAbort, nullptr))
{
    // Detection may wait here for bytes to arrive, so constructing with an unknown type can block.
    // It relies on both signal watches, which exist once the body runs.
    if (m_type == STREAMTYPE_UNKNOWN && m_pBuffer) DetectType();
}

CXlist::~CXlist()
{
    // Interrupt also frees the element array, so nothing is left to delete here.
    Interrupt();
}

LPCTSTR CXlist::GetTypeString() const
{
    if (m_type == STREAMTYPE_VIDEO) return u"Video";
    if (m_type == STREAMTYPE_AUDIO) return u"Audio";
    return u"Unknown";
}

// The result is in 90 kHz ticks, or -1 without a PTS. Bytes 9 to 13 must be readable when the flag
// is set.
double CXlist::PESGetPTS(const BYTE* pes)
{
    if (!pes || !HasPts(pes)) return -1;
    // The 33 bits lie in five bytes as 3, 8, 7, 8 and 7 bits, with marker bits shifted or masked
    // away. For 21 00 05 BF 21 the parts are 0, 0, 2 << 15 = 65536, 191 << 7 = 24448 and 16,
    // together 90000, or one second. A double holds any such value exactly.
    const ULONGLONG v = (static_cast<ULONGLONG>((pes[9] >> 1) & 0x07) << 30) | (static_cast<ULONGLONG>(pes[10]) << 22) |
                        (static_cast<ULONGLONG>(pes[11] >> 1) << 15) | (static_cast<ULONGLONG>(pes[12]) << 7) |
                        static_cast<ULONGLONG>(pes[13] >> 1);
    return static_cast<double>(v);
}

// Needs no lock and does not look at m_bStop, so loops that must also end on an internal stop test
// that separately.
BOOL CXlist::Signalled() const
{
    return m_pStopWatch->IsSet() || m_pAbortWatch->IsSet();
}

// The caller holds m_lock; it is released for the wait and taken again before returning. The state
// may have changed meanwhile, so callers test their condition again in a loop.
DWORD CXlist::WaitConditionTime()
{
    m_lock.Unlock();
    // The abort handle stands last so that it can be left out of the count when there is none. The
    // index in the result then still means the same: 0 change, 1 thread stop, 2 abort.
    HSIGNAL handles[3] = {m_signalChange, m_Thread.GetSignalStop(), m_hAbort};
    const DWORD r = WaitForMultipleSignals(m_hAbort ? 3 : 2, handles, FALSE, m_dwTimeOut.load());
    if (!m_lock.Lock()) ThrowSyncObjectException();
    if (r == WAIT_OBJECT_0 + 1 || r == WAIT_OBJECT_0 + 2) {
        m_bStop = 1;
        CTRACE(u"CXlist (%s)::WaitConditionTime Abort  signaled...", GetTypeString());
    } else if (r == WAIT_ABANDONED) {
        CTRACE(u"CXlist::WaitConditionTime: WAIT_ABANDONED...");
    } else if (r == WAIT_TIMEOUT) {
        m_bStop = 1;
        // A time-out is passed on through the shared abort signal, so whoever else watches it ends
        // too.
        if (m_hAbort) SetSignal(m_hAbort);
        CTRACE(u"CXlist (%s) ::WaitConditionTime WAIT_TIMEOUT  signaled...", GetTypeString());
    }
    return r;
}

int CXlist::ActCount()
{
    CCaptureLock lock(m_lock);
    return m_nCount;
}

// Unlike GetElement it takes no lock and does not wait; an empty or freed list gives FALSE.
BOOL CXlist::PeekFirst(_tagPESELEM& element) const
{
    if (m_nCount <= 0 || !m_pElements) return FALSE;
    element = m_pElements[m_nHead];
    return TRUE;
}

// Copies the first element and leaves it in the list, so repeated calls give the same one until
// DiscardElement. The result is 0 when a wait fails or the list has stopped empty.
int CXlist::GetElement(_tagPESELEM& element)
{
    CCaptureLock lock(m_lock);
    while (!m_bStop && m_nCount == 0) {
        if (WaitConditionTime() != WAIT_OBJECT_0) {
            CTRACE(u"CXlist::getelem timeout wait for data failed, maybe abort signed");
            return 0;
        }
    }
    // an ended list still hands out what it holds (the last elements of a stream that ended)
    if (m_nCount == 0 || !m_pElements) return 0;
    element = m_pElements[m_nHead];
    return 1;
}

void CXlist::DiscardElement()
{
    bool bWake = false;
    {
        CCaptureLock lock(m_lock);
        if (m_nCount <= 0 || !m_pElements) return;
        // Releases the bytes before this element, not its own: they stay in the ring until a later
        // element is discarded.
        if (m_pBuffer) m_pBuffer->DiscardToPtr(m_pElements[m_nHead].position);
        // a ring of elements: taking the first moves nothing
        m_nHead = m_nHead + 1 == m_nCapacity ? 0 : m_nHead + 1;
        --m_nCount;
        // only a parser waiting for room hears of a discard, once the batch is free (WaitRoom)
        bWake = m_nCount == m_nCapacity - m_RoomBatch;
    }
    // Set after the lock is released, so the woken parser does not run straight into it.
    if (bWake) m_signalChange.Set();
}

// Waits for the first element rather than for an id, because the parser already stores the id of
// candidates that it has not yet confirmed.
int CXlist::sid(BYTE& id)
{
    CCaptureLock lock(m_lock);
    int failures = 0;
    while (m_nCount == 0 && !m_bStop) {
        if (Signalled()) {
            m_bStop = 1;
            break;
        }
        const DWORD r = WaitConditionTime();
        if (r != WAIT_OBJECT_0) {
            CTRACE(u"CXlist::sid: timeout wait for data failed, maybe abort signed");
            // A time-out, stop or abort has already set m_bStop inside the wait. An abandoned wait
            // has not, so the third one ends the loop here.
            if (r == WAIT_ABANDONED && ++failures >= 3) m_bStop = 1;
        }
    }
    id = m_StreamId.load();
    return m_bStop ? 0 : 1;
}

int CXlist::Start()
{
    CCaptureLock threadLock(m_ThreadLock);
    m_bStop = 0;
    // A stream's reader starts its list while the starter may already wait in sid(), which
    // watches the thread's stop signal: only a parser that still runs is stopped first.
    if (m_Thread.IsThreadRunning()) m_Thread.StopThread(TRUE);
    // Every type except video, an undetected one included, gets the audio parser.
    m_Thread.SetThreadFunction(m_type == STREAMTYPE_VIDEO ? FillVideoRoutine : FillAudioRoutine);
    if (!m_Thread.StartThread()) {
        // Without a parser nobody would append, so the stop flag keeps later calls from waiting
        // for elements.
        m_bStop = 1;
        return 0;
    }
    return 1;
}

// The order matters: the flag first, then the buffer's waits, then the thread, and the array last.
// m_ThreadLock keeps Start out for the whole sequence. A second call finds a null array and does
// no harm.
void CXlist::Interrupt()
{
    if (!m_ThreadLock.Lock()) ThrowSyncObjectException();
    m_bStop = 1;
    // the parser may wait for data in the ring, which does not watch the thread's stop signal
    if (m_pBuffer && m_Thread.IsThreadRunning()) m_pBuffer->Interrupt();
    m_Thread.StopThread(TRUE);
    {
        // A consumer may be in GetElement or DiscardElement; under the lock it sees either the
        // full state or an empty list with a null array.
        CCaptureLock lock(m_lock);
        delete[] m_pElements;
        m_pElements = nullptr;
        m_nCount = 0;
        m_nHead = 0;
    }
    m_ThreadLock.Unlock();
    // Wakes a consumer still waiting for an element, which then finds m_bStop set.
    m_signalChange.Set();
}

UINT CXlist::FillVideoRoutine(LPVOID pData)
{
    static_cast<CXlist*>(pData)->FillVideo();
    return 0;
}

UINT CXlist::FillAudioRoutine(LPVOID pData)
{
    static_cast<CXlist*>(pData)->FillAudio();
    return 0;
}

// Called with m_lock held; TRUE means that one element may be appended. A list that was full is
// waited on until a whole batch is free, which saves a thread switch per element. With a capacity
// of 100 and a batch of 10, a count of 99 passes at once, while 100 waits until it is down to 90.
BOOL CXlist::WaitRoom()
{
    if (m_nCount >= m_nCapacity) {
        while (m_nCount > m_nCapacity - m_RoomBatch && !m_bStop) {
            if (WaitConditionTime() != WAIT_OBJECT_0) return FALSE;
        }
    }
    return !m_bStop && m_pElements != nullptr;
}

// The caller holds m_lock and has had TRUE from WaitRoom, since neither the room nor the array is
// checked here.
void CXlist::Append(CBUFPOS pos, int len, double pts, _tagSTARTFLAG start, int aspect)
{
    const int at = m_nHead + m_nCount;
    // Head and count are each below the capacity, so one subtraction wraps the index: with a
    // capacity of 100, head 97 and count 5 give 102, which is slot 2.
    _tagPESELEM& e = m_pElements[at >= m_nCapacity ? at - m_nCapacity : at];
    e.position = pos;
    e.length = len;
    e.pts = pts;
    e.start = start;
    e.end = 0;
    e.aspect = aspect;
    ++m_nCount;
    m_signalChange.Set();
}

// Mask 0 with id 0 matches any start code, and a length of 0 lets the search cover one ring size.
// A search that runs out of that range counts as failure, like an interrupted one.
BOOL CXlist::NextStartCode(CBUFPOS from, BYTE& id, CBUFPOS& found)
{
    BOOL bFound = FALSE;
    return m_pBuffer->SearchStreamId(from, 0, 0, 0, &id, found, bFound, 0) && bFound;
}

BOOL CXlist::NextVideoHeader(CBUFPOS from, CBUFPOS& found)
{
    // The grabber's demultiplexer marks where each PES packet begins: only those places are looked
    // at (a mark that holds no video PES header is passed over). Without marks the bytes are searched.
    for (;;) {
        CBUFPOS mark = 0;
        const int r = m_pBuffer->NextMark(from, mark);
        // Without marks the byte search below goes on from the current position, behind any marks
        // already passed over.
        if (r < 0) break;
        if (r == 0) return FALSE;
        BYTE h[4];
        if (!m_pBuffer->CopyBuffer(mark, h, 4, 0)) return FALSE;
        if (h[0] == 0 && h[1] == 0 && h[2] == 1 && (h[3] & 0xF0) == 0xE0) {
            found = mark;
            return TRUE;
        }
        // One byte further, or the same mark would be returned again.
        from = mark + 1;
    }
    BYTE id = 0;
    BOOL bFound = FALSE;
    return m_pBuffer->SearchStreamId(from, 0, 0xE0, 0xF0, &id, found, bFound, 0) && bFound;
}

// Every way out of a parser ends here. The flag is set before the signal so that a woken consumer
// sees it; elements already listed can still be taken.
void CXlist::EndParser()
{
    m_bStop = 1;
    if (m_pBuffer) m_pBuffer->Interrupt();
    m_signalChange.Set();  // a consumer waiting for an element sees the stop at once
}

// Parser thread for video. An element runs from the first start code behind one PES header to the
// next video PES header, so it holds no PES header itself and takes the PTS of the header before
// it. Its end is known only when the next header is found, so each pass appends the element whose
// start, PTS and flag the previous pass prepared.
void CXlist::FillVideo()
{
    CBuffer* const buf = m_pBuffer;
    if (!buf) return EndParser();
    BYTE hdr[16];
    CBUFPOS pos = buf->GetActPtr();
    double pts = -1;
    CBUFPOS elemStart = 0;
    BOOL synced = FALSE;
    int aspect = -1;
    // 1. synchronise on a video PES header with PTS followed by a sequence header
    while (!m_bStop && !Signalled()) {
        BYTE id = 0;
        CBUFPOS found = 0;
        if (!NextStartCode(pos, id, found)) {
            m_bStop = 1;
            break;
        }
        if ((id & 0xF0) == 0xE0) {
            if (!buf->CopyBuffer(found, hdr, 16, 0)) {
                m_bStop = 1;
                break;
            }
            m_StreamId = id;
            pts = PESGetPTS(hdr);
            if (pts < 0) {
                CTRACE(u"CXlist::FillVideo: Can't get pts.... ");
                m_bStop = 1;
                break;
            }
        } else if (id == 0xB3 && pts >= 0) {
            // A sequence header counts only once a PTS is known, so the first element has a valid
            // time and starts where decoding can begin.
            elemStart = found;
            if (buf->CopyBuffer(found, hdr, 16, 0)) {
                // Byte 7 holds the aspect ratio code in its upper four bits and the frame rate
                // code in the lower ones: 0x33 gives 3.
                aspect = hdr[7] >> 4;
                m_SequenzeReader.SetData(hdr, 16);
                m_SequenzeReader.ReadSequenzeHeader();
            }
            synced = TRUE;
            break;
        }
        // No element refers to these bytes yet, so the parser releases them itself. The next
        // search starts one byte on, past the code just seen.
        buf->DiscardToPtr(found);
        pos = found + 1;
    }
    _tagSTARTFLAG startFlag = STARTFLAG_SEQUENCE;
    int misses = 0;
    // 2. one element per stretch from a start code up to the next video PES header
    while (synced && !Signalled()) {
        {
            // Room is secured before the search and the lock is then released, because the search
            // may wait long and the consumer must be able to take elements meanwhile. The room
            // cannot vanish, as only this thread appends.
            CCaptureLock lock(m_lock);
            if (!WaitRoom()) {
                CTRACE(u"CXlist::FillVideo: timeout waiting with all buffers filled");
                CLOG(CLOG_LEVEL_ERROR, u"Streaming/list", 175, u"CXlist::FillVideo: timeout waiting with all buffers filled");
                break;
            }
        }
        CBUFPOS next = 0;
        BOOL bFound = FALSE;
        if (!NextVideoHeader(elemStart + 1, next)) {
            if (buf->IsInputEnded() && !Signalled()) {
                // the stream ended: its last element runs to the end of what arrived
                const CBUFPOS written = buf->GetWritePtr();
                const int last = buf->RemovePadding(elemStart, static_cast<int>(written - elemStart));
                CCaptureLock lock(m_lock);
                // Returns at once as far as room goes, since this pass already secured it; what
                // matters here is the fresh check for a stop or a freed array.
                if (last > 0 && WaitRoom())
                    Append(elemStart, last, pts, startFlag, startFlag == STARTFLAG_SEQUENCE ? aspect : -1);
            }
            m_bStop = 1;
            break;
        }
        int len = static_cast<int>(next - elemStart);
        // Zero stuffing before the next header is cut off, all but four bytes: a start at 5000 and
        // a header at 9200 give 4200, and with ten trailing zeros 4194.
        len = buf->RemovePadding(elemStart, len);
        {
            CCaptureLock lock(m_lock);
            if (Signalled() || !m_pElements) {
                CTRACE(u"CXlist::FillVideo Abort signaled ...");
                CLOG(CLOG_LEVEL_ERROR, u"Streaming/list", 198, u"CXlist::FillVideo Abort signaled ...");
                m_bStop = 1;
                break;
            }
            // Must come before the next header is read, because pts and startFlag still describe
            // this element. The aspect goes only with a sequence start; others carry -1.
            Append(elemStart, len, pts, startFlag, startFlag == STARTFLAG_SEQUENCE ? aspect : -1);
        }
        if (!buf->CopyBuffer(next, hdr, 16, 0)) {
            if (!buf->IsInputEnded()) {
                CTRACE(u"CXlist::FillVideo: CopyBuffer failed ...");
                CLOG(CLOG_LEVEL_ERROR, u"Streaming/list", 217, u"CXlist::FillVideo: CopyBuffer failed ...");
            }
            m_bStop = 1;
            break;
        }
        const double p = PESGetPTS(hdr);
        // A packet without a PTS keeps the last one known. Only an unbroken run of more than
        // MaxPTSReads such packets ends the parser.
        if (p >= 0) {
            pts = p;
            misses = 0;
        } else if (++misses > MaxPTSReads) {
            CTRACE(u"CXlist::FillVideo: Can't get pts, aborting.... ");
            break;
        }
        // the whole PES header (with PTS and DTS 19 bytes) before the search behind it
        BYTE whole[9 + 255];
        // The copied bytes are not used; the copy waits until the header is held, so that the
        // search can start right behind it. Byte 8 gives the length of the optional part, at most
        // 255, which sets the array size; a value of 10 makes 19 bytes.
        if (!buf->CopyBuffer(next, whole, 9u + hdr[8], 0)) {
            m_bStop = 1;
            break;
        }
        BYTE code = 0;
        CBUFPOS start = 0;
        if (!buf->SearchStreamId(next + 9 + hdr[8], 0, 0, 0, &code, start, bFound, 0) || !bFound) {
            if (!buf->IsInputEnded()) {
                CTRACE(u"CXlist::FillVideo: SearchStreamId failed ...");
                CLOG(CLOG_LEVEL_ERROR, u"Streaming/list", 252, u"CXlist::FillVideo: SearchStreamId failed ...");
            }
            break;
        }
        startFlag = code == 0xB3 ? STARTFLAG_SEQUENCE
                  : code == 0xB8 ? STARTFLAG_GOP
                  : code == 0x00 ? STARTFLAG_PICTURE
                                 : STARTFLAG_OTHER;
        // waits until 16 bytes after the start code are held
        if (!buf->CopyBuffer(start, hdr, 16, 0)) {
            if (code == 0xB3) {
                CTRACE(u"CXlist::FillVideo: CopyBuffer failed ...");
                CLOG(CLOG_LEVEL_ERROR, u"Streaming/list", 276, u"CXlist::FillVideo: CopyBuffer failed ...");
            }
            m_bStop = 1;
            break;
        }
        if (code == 0xB3) {
            aspect = hdr[7] >> 4;
            m_SequenzeReader.SetData(hdr, 16);
            m_SequenzeReader.ReadSequenzeHeader();
        }
        // Start, PTS and flag are now ready for the element that the next pass appends.
        elemStart = start;
    }
    EndParser();
}

// Parser thread for audio. Each element is the payload of one packet, without its header. A packet
// counts when another header of the same id stands exactly at its end, which rules out most chance
// start codes inside the payload; pending holds the confirmed packet until there is room for it.
void CXlist::FillAudio()
{
    CBuffer* const buf = m_pBuffer;
    if (!buf) return EndParser();
    BYTE hdr[16], nextHdr[16];
    CBUFPOS pos = buf->GetActPtr();
    _tagPESELEM pending;
    BOOL synced = FALSE;
    // A packet's payload as an element; FALSE for a length that leaves no payload.
    auto payloadOf = [](CBUFPOS at, const BYTE* h, double pts, _tagPESELEM& e) {
        // The packet length also counts three fixed header bytes and the h[8] optional ones. With
        // a length of 1160 and h[8] = 5 the payload is 1152 bytes from offset 14 and ends at 1166,
        // which is the length plus 6.
        const int len = PesLength(h) - 3 - h[8];
        if (PesLength(h) == 0 || len <= 0) return FALSE;
        e.position = at + 9 + h[8];
        e.length = len;
        e.pts = pts;
        e.start = STARTFLAG_OTHER;
        return TRUE;
    };
    // 1. synchronise on two packets of the same id, the first with PTS
    while (!m_bStop && !Signalled()) {
        BYTE id = 0;
        CBUFPOS found = 0;
        if (!NextStartCode(pos, id, found)) {
            m_bStop = 1;
            break;
        }
        if (IsAudioId(id)) {
            if (!buf->CopyBuffer(found, hdr, 16, 0)) {
                m_bStop = 1;
                break;
            }
            const double pts = PESGetPTS(hdr);
            if (pts >= 0 && PesLength(hdr) > 0) {
                // Stored before the packet is confirmed; a later candidate overwrites it, and it
                // is final once synced is set.
                m_StreamId = id;
                if (!buf->CopyBuffer(found + PesLength(hdr) + 6, nextHdr, 16, 0)) {
                    m_bStop = 1;
                    break;
                }
                if (nextHdr[0] == 0 && nextHdr[1] == 0 && nextHdr[2] == 1 && nextHdr[3] == id &&
                    payloadOf(found, hdr, pts, pending)) {
                    // AC-3 frames begin with 0B 77. With five optional header bytes the payload
                    // starts at byte 14, so the second sync byte is byte 15.
                    if (hdr[3] == 0xBD && hdr[15] == 0x77) m_bAC3 = 1;
                    // Drops what lies before the packet; the packet itself stays held for the
                    // consumer.
                    buf->DiscardToPtr(found);
                    synced = TRUE;
                    break;
                }
            }
        }
        buf->DiscardToPtr(found);
        pos = found + 1;
    }
    int misses = 0;
    const BYTE sidByte = m_StreamId.load();
    // 2. each confirmed packet's payload is one element
    while (synced && !m_bStop && !Signalled()) {
        {
            CCaptureLock lock(m_lock);
            if (!WaitRoom()) {
                if (!m_bStop || m_nCount >= m_nCapacity) {
                    CTRACE(u"m_fill_audio: timeout waiting with all buffers filled");
                    CLOG(CLOG_LEVEL_ERROR, u"Streaming/list", 398, u"m_fill_audio: timeout waiting with all buffers filled");
                }
                break;
            }
            Append(pending.position, pending.length, pending.pts, STARTFLAG_OTHER);
        }
        // The end of the payload is the end of the packet, so the search normally matches at its
        // first address.
        CBUFPOS from = pending.position + static_cast<CBUFPOS>(pending.length);
        BOOL ok = FALSE;
        double pts = pending.pts;
        while (!Signalled()) {
            BYTE id = 0;
            CBUFPOS found = 0;
            BOOL bFound = FALSE;
            if (!buf->SearchStreamId(from, 0, sidByte, 0xFF, &id, found, bFound, 0) || !bFound) break;
            if (!buf->CopyBuffer(found, hdr, 16, 0)) break;
            const double p = PESGetPTS(hdr);
            if (p >= 0) {
                pts = p;
                // The count runs on across packets and rejected candidates until a PTS turns up;
                // the eleventh header in a row without one ends the parser.
                misses = 0;
            } else if (++misses <= 10) {
                CTRACE(u"CXlist::FillAudio: Can't get pts, retry.... ");
            } else {
                CTRACE(u"CXlist::FillAudio: Can't get pts, aborting.... ");
                break;
            }
            if (sidByte == 0xBD && hdr[15] == 0x77) m_bAC3 = 1;
            const int L = PesLength(hdr);
            if (L > m_MaxAudioLength)
                CTRACE(u"CXlist::FillAudio: Not plausible audio length: %d, SID=%02X ...", L, static_cast<int>(sidByte));
            if (!buf->CopyBuffer(found + static_cast<CBUFPOS>(L) + 6, nextHdr, 16, 0)) {
                // The stream ended: its last packet counts when all its bytes arrived.
                if (buf->IsInputEnded() && !Signalled() && L > 0 &&
                    found + static_cast<CBUFPOS>(L) + 6 <= buf->GetWritePtr() && payloadOf(found, hdr, pts, pending)) {
                    // No follower can confirm this packet, so it is appended here directly, not in
                    // another pass.
                    CCaptureLock lock(m_lock);
                    if (WaitRoom()) Append(pending.position, pending.length, pending.pts, STARTFLAG_OTHER);
                } else if (!buf->IsInputEnded()) {
                    CTRACE(u"CXlist::FillAudio: CopyBuffer failed ....");
                }
                break;
            }
            // a packet of length 0 or shorter than its header carries nothing: skip it
            if (L > 0 && nextHdr[0] == 0 && nextHdr[1] == 0 && nextHdr[2] == 1 && nextHdr[3] == sidByte &&
                payloadOf(found, hdr, pts, pending)) {
                ok = TRUE;
                break;
            }
            // A rejected candidate does not end the stream: the search resumes one byte behind it
            // until a packet is confirmed.
            from = found + 1;
        }
        if (!ok) break;
    }
    EndParser();
    CTRACE(u"CXlist::FillAudio terminated..");
}

// Discards nothing, so the parser later starts from the same first byte. Without a match the type
// stays unknown.
void CXlist::DetectType()
{
    CBUFPOS pos = m_pBuffer->GetActPtr();
    const CBUFPOS origin = pos;
    BYTE hdr[16], next[16];
    // Limits how far candidates are looked for, counted from the read position at the start.
    while (pos - origin < 150000 && !Signalled()) {
        BYTE id = 0;
        CBUFPOS found = 0;
        BOOL bFound = FALSE;
        if (!m_pBuffer->SearchStreamId(pos, 0, 0, 0, &id, found, bFound, 0) || !bFound) break;
        pos = found + 1;
        const bool video = (id & 0xF0) == 0xE0;
        if (!video && !IsAudioId(id)) continue;
        if (!m_pBuffer->CopyBuffer(found, hdr, 16, 0)) break;
        const int L = PesLength(hdr);
        CBUFPOS hit = 0;
        BOOL bHit = FALSE;
        BYTE hitId = 0;
        if (L != 0) {
            // Waits until the place where the next packet should begin is held, so the search has
            // a valid start. For a packet at 1000 with length 1160 that is 2166, and the same id
            // must begin within 20 addresses from there.
            if (!m_pBuffer->CopyBuffer(found + L + 6, next, 4, 0)) break;
            if (!m_pBuffer->SearchStreamId(found + L + 6, 20, id, 0xFF, &hitId, hit, bHit, 0)) break;
        } else if (!m_pBuffer->SearchStreamId(found + 4, 80000, id, 0xFF, &hitId, hit, bHit, 0)) {
            break;
        }
        if (!bHit) break;
        m_type = video ? STREAMTYPE_VIDEO : STREAMTYPE_AUDIO;
        return;
    }
    CTRACE(u"CXlist::Type of Stream not found");
}
