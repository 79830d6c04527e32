// CBuffer: the ring of one elementary stream between exactly one producer and one consumer. Bytes
// are addressed by absolute 64-bit stream positions (bytes since construction), so a consumer can
// remember where a packet starts, search on, copy it out and finally discard what lies before.
// Every wait for data is bounded by the time-out and ends on the interrupt and the owner's abort
// signal; a time-out ends the buffer and sets the owner's abort signal.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Afx.h"
#include "CaptureTypes.h"
#include "Signal.h"
#include "SignalWatch.h"

typedef ULONGLONG CBUFPOS;

class AFX_EXT_CLASS CBuffer : public CObject {
    DECLARE_DYNAMIC(CBuffer)

public:
    static const DWORD m_CBUFFER_TIMEOUT;
    // Zero bytes cut away by RemovePadding since the writer last set it to 0.
    static std::atomic<int> m_Padding;

    explicit CBuffer(DWORD dwSize = 10000, HSIGNAL hAbort = nullptr, _tagStreamType type = STREAMTYPE_UNKNOWN,
                     DWORD dwTimeout = m_CBUFFER_TIMEOUT);
    ~CBuffer() override;
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Producer: *ppOut = the write pointer; returns the contiguous free bytes there, never the
    // last free byte of the ring (so equal pointers always mean empty). 0 when full or for null.
    DWORD GetNextFillBuffer(BYTE** ppOut);
    // Producer: n bytes written at the write pointer are now held; wakes the consumer.
    void CommitFillBuffer(DWORD n);
    // Producer: the free bytes, contiguous or not (never the last one); they only grow until the
    // producer commits.
    DWORD GetFreeSize() const;
    // Producer: copies n bytes to `ahead` bytes past the write pointer, across the ring's end,
    // without the lock and without handing them over (CommitFillBuffer does). The caller keeps
    // ahead + n within GetFreeSize().
    void WriteAhead(DWORD ahead, const BYTE* p, DWORD n)
    {
        // only the producer moves the write pointer, so it reads it without the lock; ahead stays
        // below the ring size, so one step back across the end is enough
        if (!m_pRing || n == 0) return;
        size_t at = static_cast<size_t>(m_pWrite - m_pRing) + ahead;
        if (at >= m_dwSize) at -= m_dwSize;
        const size_t first = m_dwSize - at < n ? m_dwSize - at : n;
        std::memcpy(m_pRing + at, p, first);
        if (first < n) std::memcpy(m_pRing, p + first, n - first);
    }

    // Unit marks: a producer that knows where its units (PES packets) begin marks them, so that a
    // consumer looking for the next one need not search the bytes. KeepMarks (before any byte is
    // written) turns them on; MarkAhead marks the byte `ahead` past the write pointer, published
    // with the next commit (the producer writes with WriteAhead). When a mark cannot be kept (more
    // than kMarks unread, DropMarks, or a producer filling through GetNextFillBuffer) the marks end
    // for good and NextMark tells the consumer to search instead.
    static const size_t kMarks = 8192;
    void KeepMarks();
    void MarkAhead(DWORD ahead);
    void DropMarks();
    // Consumer: the first mark at or after from: 1 with pos set; -1 when there are no marks (to be
    // searched for instead, from `from`); 0 as SearchStreamId gives 0 (interrupt, abort, failed
    // wait, bad from, or the input ended without a further mark).
    int NextMark(CBUFPOS from, CBUFPOS& pos);

    // Consumer: the next 00 00 01 xx with (xx & mask) == id at or after from, scanning at most
    // maxLen start addresses (0: the ring size). Result 1 with bFound set and foundPos the match's
    // position; 1 with bFound clear when the budget ran out; 0 when interrupted, aborted, on a
    // failed wait, on a bad from, or (noWait) when no match is held yet.
    int SearchStreamId(CBUFPOS from, __int64 maxLen, BYTE id, BYTE mask, BYTE* pFoundId, CBUFPOS& foundPos,
                       BOOL& bFound, int noWait);
    // Consumer: copies len bytes from position from, waiting for them unless noWait. 0 when they
    // are no longer or (noWait, time-out, interrupt) not yet held.
    int CopyBuffer(CBUFPOS from, BYTE* pDest, DWORD len, int noWait);
    // Consumer: the read position becomes pos (kept within the held data).
    int DiscardToPtr(CBUFPOS pos);
    // len less the trailing zero bytes of [pos, pos + len) beyond four.
    int RemovePadding(CBUFPOS pos, int len);

    CBUFPOS GetActPtr() const;
    CBUFPOS GetWritePtr() const;
    __int64 GetByteCount() const;
    BYTE* GetBuffer() const { return m_pRing; }
    BYTE* GetBufferMax() const { return m_pRing ? m_pRing + m_dwSize : nullptr; }
    DWORD GetSize() const { return m_dwSize; }
    HSIGNAL GetReadWaitSignal() const { return m_signalData; }
    // Set by the consumer when DiscardToPtr leaves at least the room the producer wants free (any
    // room unless SetRoomWanted asked for more): a producer facing a full ring waits on it.
    HSIGNAL GetRoomSignal() const { return m_signalRoom; }
    // Producer: the free room its wait on the room signal is for; one wake-up per that much.
    void SetRoomWanted(DWORD n) { m_dwRoomWanted = n ? n : 1; }
    // Producer: no more bytes will come. Held bytes stay readable; a wait for more ends at once
    // (without ending the buffer), so a consumer can take what is held and then see the end.
    void SetInputEnded();
    BOOL IsInputEnded() const { return m_bInputEnded ? TRUE : FALSE; }
    void SetTimeOut(DWORD dwTimeout) { m_dwTimeout = dwTimeout; }
    DWORD GetTimeOut() const { return m_dwTimeout; }
    void Interrupt();
    BOOL IsInterrupted() const { return m_bInterrupted ? TRUE : FALSE; }
    // Frees the ring memory; the buffer is unusable afterwards.
    void ClearBuffer();
    LPCTSTR GetTypeString() const;

private:
    // Waits on hWait with the lock (held by the caller) released. 0 when hWait was set; for an
    // interrupt, abort or time-out the buffer is ended and the result returned.
    DWORD WaitConditionTime(HSIGNAL hWait) const;
    BYTE* RingAddress(CBUFPOS pos) const;
    // Copies longer than this run without the lock.
    static const DWORD kCopyUnlocked = 256;
    void MarkInterrupted() const;
    void DropMarksLocked();
    BOOL Aborted() const { return m_pAbortWatch->IsSet(); }
    void Lock() const;

    _tagStreamType m_type;
    BYTE* m_pRing = nullptr;
    BYTE* m_pWrite = nullptr;
    BYTE* m_pRead = nullptr;
    DWORD m_dwSize;
    CBUFPOS m_posWrite = 0;
    CBUFPOS m_posRead = 0;
    CSignal m_signalData;
    CSignal m_signalRoom;
    std::atomic<bool> m_bInputEnded{false};
    HSIGNAL m_hAbort;
    // m_hAbort, read without a handle look-up (the searches check it at every step)
    std::unique_ptr<CSignalWatch> m_pAbortWatch;
    CSignal m_signalInterrupt;
    mutable std::atomic<bool> m_bInterrupted{false};
    std::atomic<DWORD> m_dwTimeout;
    std::atomic<DWORD> m_dwRoomWanted{1};
    // The marks ring (under the lock): [m_markHead, m_markTail) published, up to m_markStaged
    // written by the producer for its next commit.
    std::vector<CBUFPOS> m_marks;
    size_t m_markHead = 0;
    size_t m_markTail = 0;
    size_t m_markStaged = 0;
    bool m_bMarksLost = false;
    // Held for a few instructions by the producer and the consumer: a plain mutex.
    mutable std::mutex m_lock;
};
