// The blocking byte ring (ICircularBuffer). Bytes are copied in and out as contiguous spans, outside
// the ring's lock; the lock only guards the positions, and waits sleep on condition variables.
#pragma once

#include "ICircularBuffer.h"

// The step of a ring user's own waits, in ms (blocked ring calls are woken by events, not by steps).
#ifndef WAIT_DELAY_CIRCULAR_BUFFER
#define WAIT_DELAY_CIRCULAR_BUFFER static_cast<DWORD>(50)
#endif
// The largest a growing ring becomes; beyond it writers wait as in a fixed ring.
#ifndef CIRCULAR_BUFFER_GROW_LIMIT
#define CIRCULAR_BUFFER_GROW_LIMIT static_cast<DWORD>(64u * 1024u * 1024u)
#endif

class AFX_EXT_CLASS CCircularBuffer : public ICircularBuffer {
public:
    // bGrowWhenFull: a full ring grows (up to CIRCULAR_BUFFER_GROW_LIMIT) instead of making the
    // writer wait. Meant for a ring that collects a whole reply before anyone reads it. The ring
    // holds nothing until Initialize.
    explicit CCircularBuffer(DWORD dwWaitDelay = WAIT_DELAY_CIRCULAR_BUFFER, BOOL bGrowWhenFull = FALSE);
    CCircularBuffer(DWORD dwBufferSize, DWORD dwSize2, DWORD dwSize3, DWORD dwWaitDelay, BOOL bGrowWhenFull);
    // Wakes blocked callers and waits until they have left.
    ~CCircularBuffer() override;
    CCircularBuffer(const CCircularBuffer&) = delete;
    CCircularBuffer& operator=(const CCircularBuffer&) = delete;

    // dwBufferSize is the ring's capacity. The second and third sizes are accepted for callers
    // that pass three and have no effect. A ring of size 0 fails every read and write.
    BOOL Initialize(DWORD dwBufferSize, DWORD dwSize2, DWORD dwSize3) override;
    void Clear() override;
    void ResetAll() override;
    DWORD Remain() const override;
    DWORD GetFree() const override;
    DWORD GetBufferSize() const override;
    BOOL Write(LPCVOID pData, DWORD n) override;
    BOOL WriteCancellable(LPCVOID pData, DWORD n, HSIGNAL hCancel) override;
    BOOL Read(LPVOID pData, DWORD n) override;
    BOOL PeekRead(LPVOID pData, DWORD n) override;
    BOOL PeekOffsetRead(LPVOID pData, DWORD n, DWORD dwOffset) override;
    BOOL CommitPeekRead(DWORD n) override;
    ULONGLONG GetReadPosition() const override;
    ULONGLONG GetWritePosition() const override;
    BOOL SetReadPosition(ULONGLONG ullPosition) override;
    void SetInterrupted(BOOL bInterrupted = TRUE) override;
    BOOL IsInterrupted() const override;
    void SetSignalAbortHandle(HSIGNAL hAbort) override;
    HSIGNAL GetSignalAbortHandle() const override;
    void SetStartUpWrittenSize(DWORD dwSize) override;
    void WakeUp() override;

    // Calls waiting in the ring right now for data or room.
    DWORD GetWaitingCalls() const;
    DWORD GetWaitDelay() const { return m_dwWaitDelay; }
    void SetWaitDelay(DWORD dwWaitDelay) { m_dwWaitDelay = dwWaitDelay; }

    class Impl;

private:
    Impl* m_pImpl;
    DWORD m_dwWaitDelay;
};
