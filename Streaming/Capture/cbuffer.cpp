#include "cbuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Trace.h"

IMPLEMENT_DYNAMIC(CBuffer, CObject)

const DWORD CBuffer::m_CBUFFER_TIMEOUT = 14000;
std::atomic<int> CBuffer::m_Padding{0};

namespace {

using BufferLock = std::lock_guard<std::mutex>;

// First address a in [p, end) with a[0] == 0, a[1] == 0, a[2] == 1 and (a[3] & mask) == id; the
// bytes up to end + 3 must be readable. Sixteen start addresses are tried at once: a video stream
// holds a 01 byte every few hundred bytes, too often for a byte search to stop at each.
const BYTE* ScanStartCode(const BYTE* p, const BYTE* end, BYTE id, BYTE mask)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const __m128i wantMask = _mm_set1_epi8(static_cast<char>(mask));
    const __m128i wantId = _mm_set1_epi8(static_cast<char>(id));
    for (; end - p >= 16; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        int hits = _mm_movemask_epi8(
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)), _mm_cmpeq_epi8(c, one)));
        if (!hits) continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
        hits &= _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(d, wantMask), wantId));
        if (hits) return p + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    for (; p < end; ++p)
        if (p[2] == 1 && p[1] == 0 && p[0] == 0 && (p[3] & mask) == id) return p;
    return nullptr;
}

}  // namespace

CBuffer::CBuffer(DWORD dwSize, HSIGNAL hAbort, _tagStreamType type, DWORD dwTimeout)
    : m_type(type),
      m_dwSize(dwSize),
      m_signalData(FALSE, FALSE),
      m_signalRoom(FALSE, FALSE),
      m_hAbort(hAbort),
      m_pAbortWatch(std::make_unique<CSignalWatch>(hAbort, nullptr)),
      m_signalInterrupt(FALSE, TRUE),
      m_dwTimeout(dwTimeout)
{
    if (m_dwSize < 2) m_dwSize = 2;  // one byte always stays free
    m_pRing = new (std::nothrow) BYTE[static_cast<size_t>(m_dwSize) + 3];
    if (!m_pRing) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CBuffer::CBuffer: no memory for %lu bytes...", m_dwSize);
        MarkInterrupted();
    } else {
        std::memset(m_pRing + m_dwSize, 0xFF, 3);
    }
    m_pRead = m_pWrite = m_pRing;
}

CBuffer::~CBuffer()
{
    MarkInterrupted();
    m_signalData.Set();
    BufferLock lock(m_lock);
    delete[] m_pRing;
    m_pRing = m_pRead = m_pWrite = nullptr;
}

BYTE* CBuffer::RingAddress(CBUFPOS pos) const
{
    const CBUFPOS readOffset = static_cast<CBUFPOS>(m_pRead - m_pRing);
    return m_pRing + static_cast<size_t>((readOffset + (pos - m_posRead)) % m_dwSize);
}

DWORD CBuffer::GetNextFillBuffer(BYTE** ppOut)
{
    if (!ppOut) return 0;
    BufferLock lock(m_lock);
    *ppOut = m_pWrite;
    if (!m_pRing) return 0;
    // a producer that fills the ring itself marks no units
    if (!m_bMarksLost && !m_marks.empty()) DropMarksLocked();
    if (m_pRead > m_pWrite) return static_cast<DWORD>(m_pRead - m_pWrite - 1);
    DWORD n = static_cast<DWORD>(m_pRing + m_dwSize - m_pWrite);
    if (m_pRead == m_pRing) --n;  // filling to the ring end would wrap onto the read pointer
    return n;
}

void CBuffer::CommitFillBuffer(DWORD n)
{
    {
        BufferLock lock(m_lock);
        if (!m_pRing || n == 0) return;
        m_posWrite += n;
        m_pWrite = RingAddress(m_posWrite);
        m_markTail = m_markStaged;
    }
    m_signalData.Set();
}

DWORD CBuffer::GetFreeSize() const
{
    BufferLock lock(m_lock);
    if (!m_pRing) return 0;
    return static_cast<DWORD>(m_dwSize - 1 - (m_posWrite - m_posRead));
}

void CBuffer::KeepMarks()
{
    BufferLock lock(m_lock);
    if (m_posWrite != 0 || m_bMarksLost) return;  // marks must cover the stream from its start
    m_marks.assign(kMarks, 0);
}

void CBuffer::MarkAhead(DWORD ahead)
{
    BufferLock lock(m_lock);
    if (m_marks.empty() || m_bMarksLost) return;
    if (m_markStaged - m_markHead >= kMarks) {
        // a consumer that does not keep up with the marks searches from here on
        DropMarksLocked();
        return;
    }
    m_marks[m_markStaged % kMarks] = m_posWrite + ahead;
    ++m_markStaged;
}

void CBuffer::DropMarks()
{
    BufferLock lock(m_lock);
    DropMarksLocked();
}

void CBuffer::DropMarksLocked()
{
    m_bMarksLost = true;
    // those published stay valid: each lies before the first one lost
    m_markStaged = m_markTail;
}

int CBuffer::NextMark(CBUFPOS from, CBUFPOS& pos)
{
    std::unique_lock<std::mutex> lock(m_lock);
    pos = 0;
    if (!m_pRing || from < m_posRead || from > m_posWrite) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CBuffer::NextMark: Buffer error !!!!");
        MarkInterrupted();
        return 0;
    }
    if (m_marks.empty()) return -1;
    for (;;) {
        if (m_bInterrupted || Aborted()) return 0;
        while (m_markHead < m_markTail && m_marks[m_markHead % kMarks] < from) ++m_markHead;
        if (m_markHead < m_markTail) {
            pos = m_marks[m_markHead % kMarks];
            return 1;
        }
        if (m_bMarksLost) return -1;
        if (m_bInputEnded) return 0;
        if (WaitConditionTime(m_signalData) != WAIT_OBJECT_0) {
            if (m_bInterrupted) return 0;
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CBuffer::NextMark: timeout wait for data, retry...");
        }
        if (!m_pRing || from < m_posRead) return 0;
    }
}

DWORD CBuffer::WaitConditionTime(HSIGNAL hWait) const
{
    m_lock.unlock();
    HSIGNAL handles[3] = {hWait, m_signalInterrupt, m_hAbort};
    const DWORD n = m_hAbort ? 3 : 2;
    const DWORD r = WaitForMultipleSignals(n, handles, FALSE, m_dwTimeout.load());
    if (r != WAIT_OBJECT_0) {
        // a stalled or stopped stream ends this buffer and tells its owner
        MarkInterrupted();
        if (m_hAbort) SetSignal(m_hAbort);
        if (r == WAIT_TIMEOUT)
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CBuffer::WaitConditionTime WAIT_TIMEOUT signaled, StreamType = %s...",
                   GetTypeString());
        else
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CBuffer::WaitConditionTime abort signaled, StreamType = %s...",
                   GetTypeString());
    }
    m_lock.lock();
    return r;
}

int CBuffer::CopyBuffer(CBUFPOS from, BYTE* pDest, DWORD len, int noWait)
{
    if (!pDest) return 0;
    if (len == 0) return 1;
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_pRing) return 0;
    if (from < m_posRead) {
        // those bytes may be overwritten already: never hand them out
        CTRACE(CTRACE_LEVEL_PROGRESS, u"CBuffer::CopyBuffer: Data not available in buffer...");
        return 0;
    }
    if (len > m_dwSize - 1) return 0;  // more than the ring can ever hold
    while (m_posWrite < from + len) {
        if (noWait == 1) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CBuffer::CopyBuffer: No more data avail, abort ...");
            return 0;
        }
        if (m_bInputEnded) return 0;  // those bytes never come
        if (WaitConditionTime(m_signalData) != WAIT_OBJECT_0) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CBuffer::CopyBuffer: timeout waiting for data failed...");
            if (m_bInterrupted) CTRACE(CTRACE_LEVEL_FAILURE, u"CBuffer::CopyBuffer: abort signaled...");
            return 0;
        }
        if (!m_pRing || from < m_posRead) return 0;
    }
    const BYTE* src = RingAddress(from);
    const DWORD first = static_cast<DWORD>(std::min<size_t>(len, static_cast<size_t>(m_pRing + m_dwSize - src)));
    // Held bytes are written by nobody until they are discarded, so a long copy runs without the
    // lock (the producer is not held up meanwhile); a discard past them in that time is refused
    // below, as it would have been before.
    const bool unlocked = len > kCopyUnlocked;
    if (unlocked) lock.unlock();
    std::memcpy(pDest, src, first);
    if (first < len) std::memcpy(pDest + first, m_pRing, len - first);
    if (!unlocked) return 1;
    lock.lock();
    return m_pRing && from >= m_posRead ? 1 : 0;
}

int CBuffer::SearchStreamId(CBUFPOS from, __int64 maxLen, BYTE id, BYTE mask, BYTE* pFoundId, CBUFPOS& foundPos,
                            BOOL& bFound, int noWait)
{
    std::unique_lock<std::mutex> lock(m_lock);
    foundPos = 0;
    bFound = FALSE;
    __int64 budget = maxLen != 0 ? maxLen : static_cast<__int64>(m_dwSize);
    if (!m_pRing || from < m_posRead || from > m_posWrite) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"CBuffer::SearchStreamId: Buffer error !!!!");
        CLOG(CLOG_LEVEL_ERROR, u"Streaming/cbuffer", 217, u"CBuffer::SearchStreamId: Buffer error !!!!");
        MarkInterrupted();
        return 0;
    }
    BYTE* const ringEnd = m_pRing + m_dwSize;
    CBUFPOS cur = from;
    BYTE* cursor = RingAddress(cur);
    for (;;) {
        if (budget <= 0) return 1;
        if (m_bInterrupted || Aborted()) return 0;
        BYTE* end;
        if (m_pWrite < cursor) {
            // the held data wraps: scan to the ring end, reading across it through the spare bytes
            if (m_pWrite - m_pRing >= 3) {
                std::memcpy(ringEnd, m_pRing, 3);
                end = ringEnd;
            } else {
                end = ringEnd - 3;
            }
        } else {
            end = m_pWrite - 3;
        }
        __int64 n = end > cursor ? static_cast<__int64>(end - cursor) : 0;
        if (n > budget) n = budget;
        budget -= n;
        const CBUFPOS written = m_posWrite;
        if (n > 0) {
            // Held bytes stay as they are until discarded: the scan runs without the lock, so the
            // producer goes on meanwhile. A discard past them in that time ends the search.
            lock.unlock();
            const BYTE* hit = ScanStartCode(cursor, cursor + n, id, mask);
            const BYTE hitId = hit ? hit[3] : 0;
            lock.lock();
            if (!m_pRing || cur < m_posRead) return 0;
            if (hit) {
                foundPos = cur + static_cast<CBUFPOS>(hit - cursor);
                bFound = TRUE;
                if (pFoundId) *pFoundId = hitId;
                return 1;
            }
            cursor += n;
            cur += static_cast<CBUFPOS>(n);
        }
        if (cursor >= ringEnd) {
            cursor = m_pRing;
            continue;
        }
        if (budget <= 0) return 1;
        // bytes that came while the lock was free are scanned before any wait
        if (m_posWrite != written) continue;
        if (noWait == 1 || m_bInputEnded) return 0;
        if (WaitConditionTime(m_signalData) != WAIT_OBJECT_0) {
            if (m_bInterrupted) return 0;
            CTRACE(CTRACE_LEVEL_PROGRESS, u"CBuffer::SearchStreamId: timeout wait for data, retry...");
        }
        if (!m_pRing || cur < m_posRead) return 0;
    }
}

int CBuffer::DiscardToPtr(CBUFPOS pos)
{
    bool bRoom = false;
    {
        BufferLock lock(m_lock);
        if (!m_pRing) return 0;
        if (pos < m_posRead || pos > m_posWrite) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CBuffer::DiscardToPtr: Underrun at DiscardToPtr...");
            if (pos < m_posRead) return 1;
            pos = m_posWrite;  // never past what was written
        }
        if (pos == m_posRead) return 1;
        m_pRead = RingAddress(pos);
        m_posRead = pos;
        bRoom = m_dwSize - 1 - (m_posWrite - m_posRead) >= m_dwRoomWanted.load(std::memory_order_relaxed);
    }
    if (bRoom) m_signalRoom.Set();
    return 1;
}

void CBuffer::SetInputEnded()
{
    {
        BufferLock lock(m_lock);
        m_bInputEnded = true;
    }
    m_signalData.Set();  // a consumer waiting for more sees the end
}

int CBuffer::RemovePadding(CBUFPOS pos, int len)
{
    BufferLock lock(m_lock);
    if (!m_pRing || pos < m_posRead || pos >= m_posWrite || len > static_cast<__int64>(m_posWrite - pos)) {
        CTRACE(CTRACE_LEVEL_FAILURE, u"RemovePadding: data not available in buffer");
        CLOG(CLOG_LEVEL_ERROR, u"Streaming/cbuffer", 424, u"RemovePadding: data not avaiable in buffer");
        return len;
    }
    if (len <= 0) return len;
    const BYTE* p = RingAddress(pos + static_cast<CBUFPOS>(len) - 1);
    int zeros = 0;
    while (zeros < len && *p == 0) {
        ++zeros;
        p = p == m_pRing ? m_pRing + m_dwSize - 1 : p - 1;
    }
    if (zeros > 4) {
        m_Padding += zeros - 4;
        return len - zeros + 4;
    }
    return len;
}

CBUFPOS CBuffer::GetActPtr() const
{
    BufferLock lock(m_lock);
    return m_posRead;
}

CBUFPOS CBuffer::GetWritePtr() const
{
    BufferLock lock(m_lock);
    return m_posWrite;
}

__int64 CBuffer::GetByteCount() const
{
    BufferLock lock(m_lock);
    return static_cast<__int64>(m_posWrite - m_posRead);
}

void CBuffer::MarkInterrupted() const
{
    // the flag first: a woken waiter checks it
    m_bInterrupted = true;
    SetSignal(m_signalInterrupt);
}

void CBuffer::Interrupt()
{
    MarkInterrupted();
    m_signalData.Set();
}

void CBuffer::ClearBuffer()
{
    Interrupt();
    BufferLock lock(m_lock);
    delete[] m_pRing;
    m_pRing = m_pRead = m_pWrite = nullptr;
}

LPCTSTR CBuffer::GetTypeString() const
{
    switch (m_type) {
    case STREAMTYPE_UNKNOWN: return u"undefined";
    case STREAMTYPE_VIDEO: return u"Video";
    case STREAMTYPE_AUDIO: return u"Audio";
    case STREAMTYPE_ERROR: return u"Error";
    default: return u"unknown";
    }
}
