/*
 * Implements a blocking byte ring: writers add bytes at the write position and sleep while there
 * is no room, readers take them from the read position and sleep while nothing is available. The
 * public methods mostly check arguments and then work on one shared Impl, which holds the mutex,
 * the positions and the flags. State changes that can unblock a call are followed by NotifyAll,
 * and each woken call tests its own conditions again. Calls that are waiting give up when the ring
 * is emptied, woken, interrupted, aborted or destroyed.
 */
#include "CircularBuffer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

#include "SignalState.h"

// Positions are 64-bit stream offsets since the ring was last emptied; the byte at position q lives
// at q % size. A reader or writer reserves its span under the lock (reading/writing flags), copies
// without the lock and publishes the new position under the lock again. Clear, Initialize, growing
// and SetReadPosition wait until no copy is in flight, so memory and positions never move under a
// copy; while they wait, new copies hold back (nIdleWaiters) so they are not starved.
class CCircularBuffer::Impl final : public Kernwerk::SignalListener {
public:
    explicit Impl(bool bGrow) : grow(bGrow) {}

    // The abort handle was set or destroyed: wake every blocked call so it can see that.
    bool OnSignal(DWORD) override
    {
        // Taking m closes the gap between a waiter's test and its sleep: the notification cannot
        // come until the waiter has released the lock inside wait.
        std::lock_guard<std::mutex> lk(m);
        NotifyAll();
        return false;
    }

    // Needs m held, because it reads the waiter counts. The destructor sleeps on cvIdle without
    // counting itself in nIdleWaiters, hence the test of closing.
    void NotifyAll()
    {
        if (nReadWaiters) cvRead.notify_all();
        if (nWriteWaiters) cvWrite.notify_all();
        if (nIdleWaiters || closing) cvIdle.notify_all();
    }

    bool Aborted() const
    {
        if (abortInvalid) return true;
        return abortState && (abortState->IsSetNow() || abortState->IsClosedNow());
    }

    bool StoppedNow() const { return closing || interrupted || Aborted(); }
    // The caller passes the values it saw on entry, so Clear or WakeUp ends the calls already
    // inside and leaves later ones alone. A writer that entered at epoch 3 fails once Clear makes
    // it 4; the next writer starts with 4 and proceeds.
    bool Stopped(ULONGLONG e0, ULONGLONG w0) const { return StoppedNow() || epoch != e0 || wakeGen != w0; }

    // The start-up size is compared with the bytes written since the last emptying, not with the
    // bytes held. With startUp 1000, a ring with 999 bytes written reports 0; once 1000 have been
    // written, it delivers down to the last byte.
    ULONGLONG Available() const { return write >= startUp ? write - read : 0; }

    // The wait releases m, so positions, size and epoch may differ on return. Callers must read
    // them afterwards.
    void WaitIdle(std::unique_lock<std::mutex>& lk)
    {
        ++nIdleWaiters;
        while (reading || writing) cvIdle.wait(lk);
        --nIdleWaiters;
    }

    // Empties the ring; blocked calls see the new epoch and fail.
    void EmptyLocked()
    {
        // Needs m held and no copy in flight. Positions restart at 0, so the start-up size applies
        // again and positions saved before no longer name the same bytes.
        read = write = validFrom = 0;
        ++epoch;
    }

    // A full growing ring becomes larger. Returns false when it cannot grow.
    bool Grow(std::unique_lock<std::mutex>& lk, DWORD n)
    {
        if (size >= CIRCULAR_BUFFER_GROW_LIMIT) return false;
        WaitIdle(lk);
        const ULONGLONG held = write - read;
        // Doubling keeps reallocations rare, held + n makes room for a large write, and 4096 gives
        // a ring without storage its first block. With size 8192, held 8192 and n 20000 the
        // candidates are 16384, 28192 and 4096, so 28192 wins.
        const ULONGLONG want = std::max<ULONGLONG>({static_cast<ULONGLONG>(size) * 2, held + n, 4096});
        const DWORD newSize = static_cast<DWORD>(std::min<ULONGLONG>(want, CIRCULAR_BUFFER_GROW_LIMIT));
        if (newSize <= size) return false;
        // A failed allocation leaves the old block and positions as they are.
        std::unique_ptr<BYTE[]> nb(new (std::nothrow) BYTE[newSize]);
        if (!nb) return false;
        // Positions stay the same but their slots change with the modulus, so each run stops at
        // the end of either block. On a small scale, size 8, newSize 16, read 5 and write 13 move
        // 3 bytes from slot 5 to 5, then 5 bytes from slot 0 to 8. With size 0, read equals write
        // and the modulo is never evaluated.
        for (ULONGLONG q = read; q < write;) {
            const DWORD from = static_cast<DWORD>(q % size);
            const DWORD to = static_cast<DWORD>(q % newSize);
            const DWORD k = static_cast<DWORD>(std::min<ULONGLONG>({write - q, size - from, newSize - to}));
            std::memcpy(nb.get() + to, buf.get() + from, k);
            q += k;
        }
        buf = std::move(nb);
        size = newSize;
        validFrom = read;
        NotifyAll();
        return true;
    }

    // Needs sz above 0 and k no larger than sz. With sz 10, pos 27 and k 6, off is 7 and first is
    // 3: three bytes go to slots 7 to 9, the other three to slots 0 to 2.
    static void CopyIn(BYTE* b, DWORD sz, ULONGLONG pos, const BYTE* p, DWORD k)
    {
        const DWORD off = static_cast<DWORD>(pos % sz);
        const DWORD first = std::min(k, sz - off);
        std::memcpy(b + off, p, first);
        if (k > first) std::memcpy(b, p + first, k - first);
    }

    static void CopyOut(const BYTE* b, DWORD sz, ULONGLONG pos, BYTE* p, DWORD k)
    {
        const DWORD off = static_cast<DWORD>(pos % sz);
        const DWORD first = std::min(k, sz - off);
        std::memcpy(p, b + off, first);
        if (k > first) std::memcpy(p + first, b, k - first);
    }

    // Counts a thread inside a call, so that the destructor can wait for it to leave. Lives inside
    // the scope of the call's lock.
    struct Active {
        explicit Active(Impl& impl) : r(impl) { ++r.nActive; }
        ~Active()
        {
            // Runs with the lock still held, since the lock was declared earlier and is destroyed
            // later. Without this count the Impl could be deleted under a thread that is still
            // leaving.
            if (--r.nActive == 0 && r.closing) r.cvIdle.notify_all();
        }
        Impl& r;
    };

    // pCancel: a signal of the caller that also ends this call (watched, never consumed).
    BOOL Write(const BYTE* p, DWORD n, const Kernwerk::SignalState* pCancel = nullptr)
    {
        // A write larger than the free room goes in pieces: with 10 bytes free and n 25, the first
        // 10 are published and the loop waits for more room. A FALSE return can therefore leave
        // the leading part in the ring.
        std::unique_lock<std::mutex> lk(m);
        Active active(*this);
        const ULONGLONG e0 = epoch, w0 = wakeGen;
        while (n) {
            DWORD free = 0;
            for (;;) {
                if (Stopped(e0, w0)) return FALSE;
                if (pCancel && (pCancel->IsSetNow() || pCancel->IsClosedNow())) return FALSE;
                // One writer copies at a time, but the flag drops between pieces, so two writes
                // that each need several pieces can interleave.
                if (!writing && nIdleWaiters == 0) {
                    // The held bytes never exceed size, so the cast loses nothing and the
                    // subtraction cannot wrap.
                    free = size - static_cast<DWORD>(write - read);
                    if (free) break;
                    // Growing may have released the lock, so the stop tests run again before the
                    // new room is used.
                    if (grow && Grow(lk, n)) continue;
                    if (size == 0) return FALSE;
                }
                ++nWriteWaiters;
                cvWrite.wait(lk);
                --nWriteWaiters;
            }
            const DWORD k = std::min(n, free);
            const ULONGLONG start = write;
            // These copies stay valid without the lock, because whoever replaces buf or size first
            // waits for writing to drop.
            BYTE* b = buf.get();
            const DWORD sz = size;
            writing = true;
            lk.unlock();
            CopyIn(b, sz, start, p, k);
            lk.lock();
            writing = false;
            // The position moves after the bytes are in place, so a reader never sees a
            // half-copied span. A stop that arrives during the last piece is not tested again, and
            // the call returns TRUE.
            write += k;
            p += k;
            n -= k;
            NotifyAll();
        }
        return TRUE;
    }

    // Reads (pOut != null) or discards n bytes, waiting for them.
    BOOL Consume(BYTE* pOut, DWORD n)
    {
        // Takes whatever is available in each round, so n may exceed the ring's size. On FALSE,
        // some bytes may already have been consumed.
        std::unique_lock<std::mutex> lk(m);
        Active active(*this);
        const ULONGLONG e0 = epoch, w0 = wakeGen;
        while (n) {
            ULONGLONG avail = 0;
            for (;;) {
                if (Stopped(e0, w0)) return FALSE;
                // A growing ring without storage may wait here, because the first write allocates
                // its block.
                if (size == 0 && !grow) return FALSE;
                if (!reading && nIdleWaiters == 0) {
                    avail = Available();
                    if (avail) break;
                }
                ++nReadWaiters;
                cvRead.wait(lk);
                --nReadWaiters;
            }
            const DWORD k = static_cast<DWORD>(std::min<ULONGLONG>(n, avail));
            // Discarding touches no ring memory, so it needs neither the reading flag nor an
            // unlocked phase.
            if (pOut) {
                const ULONGLONG start = read;
                const BYTE* b = buf.get();
                const DWORD sz = size;
                reading = true;
                lk.unlock();
                CopyOut(b, sz, start, pOut, k);
                lk.lock();
                reading = false;
                pOut += k;
            }
            // Advancing read only after the copy keeps writers from overwriting bytes that are
            // still being copied out.
            read += k;
            n -= k;
            NotifyAll();
        }
        return TRUE;
    }

    BOOL Peek(BYTE* pOut, DWORD n, DWORD dwOffset)
    {
        // Does not wait for data: too few bytes give FALSE at once. The read position stays put,
        // so repeated peeks see the same bytes until they are consumed or the position is moved.
        std::unique_lock<std::mutex> lk(m);
        Active active(*this);
        for (;;) {
            if (StoppedNow()) return FALSE;
            if (!reading && nIdleWaiters == 0) break;
            ++nReadWaiters;  // only for another copy in flight, which ends soon
            cvRead.wait(lk);
            --nReadWaiters;
        }
        // The sum is formed in 64 bits: an offset of 4294967295 plus 1 gives 4294967296, where 32
        // bits would wrap to 0 and pass the test.
        if (Available() < static_cast<ULONGLONG>(dwOffset) + n) return FALSE;
        if (n == 0) return TRUE;
        const ULONGLONG start = read + dwOffset;
        const BYTE* b = buf.get();
        const DWORD sz = size;
        reading = true;
        lk.unlock();
        CopyOut(b, sz, start, pOut, n);
        lk.lock();
        reading = false;
        NotifyAll();
        return TRUE;
    }

    mutable std::mutex m;
    std::condition_variable cvRead, cvWrite, cvIdle;
    // Changed under m only; the waiter counts let NotifyAll skip conditions on which nobody
    // sleeps.
    unsigned nReadWaiters = 0, nWriteWaiters = 0, nIdleWaiters = 0, nActive = 0;

    std::unique_ptr<BYTE[]> buf;
    DWORD size = 0;
    ULONGLONG read = 0, write = 0;
    ULONGLONG validFrom = 0;  // bytes before this position were dropped by growing
    bool reading = false, writing = false;
    const bool grow;
    bool interrupted = false, closing = false;
    DWORD startUp = 0;
    ULONGLONG epoch = 0, wakeGen = 0;

    std::mutex abortMutex;  // serialises changes of the abort handle; never taken while m is held
    HSIGNAL hAbort = nullptr;
    Kernwerk::SignalStatePtr abortState;
    bool abortInvalid = false;
};

namespace {

// Wakes the calls blocked in a ring when the cancel signal of one of them is set or destroyed.
class CancelListener final : public Kernwerk::SignalListener {
public:
    CancelListener(std::mutex& m, std::function<void()> notify) : m_m(m), m_notify(std::move(notify)) {}
    bool OnSignal(DWORD) override
    {
        // The callback runs with the ring's lock held, as NotifyAll requires.
        std::lock_guard<std::mutex> lk(m_m);
        m_notify();
        return false;
    }

private:
    std::mutex& m_m;
    std::function<void()> m_notify;
};

}  // namespace

CCircularBuffer::CCircularBuffer(DWORD dwWaitDelay, BOOL bGrowWhenFull)
    : m_pImpl(new Impl(bGrowWhenFull != FALSE)), m_dwWaitDelay(dwWaitDelay)
{
}

CCircularBuffer::CCircularBuffer(DWORD dwBufferSize, DWORD dwSize2, DWORD dwSize3, DWORD dwWaitDelay, BOOL bGrowWhenFull)
    : CCircularBuffer(dwWaitDelay, bGrowWhenFull)
{
    // A constructor returns nothing, so a failed allocation shows only as a buffer size of 0.
    Initialize(dwBufferSize, dwSize2, dwSize3);
}

CCircularBuffer::~CCircularBuffer()
{
    // The signal holds a pointer to the Impl as its listener, so it is detached before the Impl is
    // deleted.
    SetSignalAbortHandle(nullptr);
    {
        std::unique_lock<std::mutex> lk(m_pImpl->m);
        m_pImpl->closing = true;
        m_pImpl->NotifyAll();
        while (m_pImpl->nActive) m_pImpl->cvIdle.wait(lk);
    }
    delete m_pImpl;
}

BOOL CCircularBuffer::Initialize(DWORD dwBufferSize, DWORD, DWORD)
{
    std::unique_ptr<BYTE[]> nb;
    if (dwBufferSize) {
        // Allocated before the lock is taken, so a failure leaves the current ring and its bytes
        // untouched.
        nb.reset(new (std::nothrow) BYTE[dwBufferSize]);
        if (!nb) return FALSE;
    }
    std::unique_lock<std::mutex> lk(m_pImpl->m);
    m_pImpl->WaitIdle(lk);
    m_pImpl->buf = std::move(nb);
    m_pImpl->size = dwBufferSize;
    m_pImpl->EmptyLocked();
    m_pImpl->NotifyAll();
    return TRUE;
}

void CCircularBuffer::Clear()
{
    std::unique_lock<std::mutex> lk(m_pImpl->m);
    m_pImpl->WaitIdle(lk);
    m_pImpl->EmptyLocked();
    m_pImpl->NotifyAll();
}

void CCircularBuffer::ResetAll()
{
    // Goes further than Clear: the interruption and the start-up size are lifted as well. The
    // abort handle stays in place.
    std::unique_lock<std::mutex> lk(m_pImpl->m);
    m_pImpl->WaitIdle(lk);
    m_pImpl->EmptyLocked();
    m_pImpl->startUp = 0;
    m_pImpl->interrupted = false;
    m_pImpl->NotifyAll();
}

DWORD CCircularBuffer::Remain() const
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    return static_cast<DWORD>(m_pImpl->Available());
}

DWORD CCircularBuffer::GetFree() const
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    // Counts held bytes even below the start-up size. With size 100, startUp 50 and 20 bytes
    // written, this gives 80 while Remain gives 0.
    return m_pImpl->size - static_cast<DWORD>(m_pImpl->write - m_pImpl->read);
}

DWORD CCircularBuffer::GetBufferSize() const
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    return m_pImpl->size;
}

BOOL CCircularBuffer::Write(LPCVOID pData, DWORD n)
{
    if (n == 0) return TRUE;
    if (!pData) return FALSE;
    return m_pImpl->Write(static_cast<const BYTE*>(pData), n);
}

BOOL CCircularBuffer::WriteCancellable(LPCVOID pData, DWORD n, HSIGNAL hCancel)
{
    if (!hCancel) return Write(pData, n);
    if (n == 0) return TRUE;
    if (!pData) return FALSE;
    const Kernwerk::SignalStatePtr cancel = Kernwerk::LookupSignal(hCancel);
    if (!cancel) return FALSE;  // a cancel signal that is gone counts as set
    Impl& r = *m_pImpl;
    CancelListener listener(r.m, [&r] { r.NotifyAll(); });
    cancel->AddListener(&listener, 0);  // before the first test, so no Set is missed
    const BOOL bOk = r.Write(static_cast<const BYTE*>(pData), n, cancel.get());
    // The listener lives on this stack frame, so the signal must drop its pointer before the
    // return.
    cancel->RemoveListener(&listener);
    return bOk;
}

BOOL CCircularBuffer::Read(LPVOID pData, DWORD n)
{
    if (n == 0) return TRUE;
    if (!pData) return FALSE;
    return m_pImpl->Consume(static_cast<BYTE*>(pData), n);
}

BOOL CCircularBuffer::PeekRead(LPVOID pData, DWORD n) { return PeekOffsetRead(pData, n, 0); }

BOOL CCircularBuffer::PeekOffsetRead(LPVOID pData, DWORD n, DWORD dwOffset)
{
    // A null pointer is accepted for n 0; the call then tells whether at least dwOffset bytes are
    // available.
    if (!pData && n) return FALSE;
    return m_pImpl->Peek(static_cast<BYTE*>(pData), n, dwOffset);
}

BOOL CCircularBuffer::CommitPeekRead(DWORD n)
{
    if (n == 0) return TRUE;
    // Waits like a read when fewer than n bytes are available, so commit no more than was peeked
    // to avoid blocking.
    return m_pImpl->Consume(nullptr, n);
}

ULONGLONG CCircularBuffer::GetReadPosition() const
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    return m_pImpl->read;
}

ULONGLONG CCircularBuffer::GetWritePosition() const
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    return m_pImpl->write;
}

BOOL CCircularBuffer::SetReadPosition(ULONGLONG ullPosition)
{
    std::unique_lock<std::mutex> lk(m_pImpl->m);
    Impl& r = *m_pImpl;
    r.WaitIdle(lk);
    // Consumed bytes can be read again until they are overwritten. With size 100 and write 250,
    // the oldest byte left is at 150; after growing, validFrom can set a higher limit.
    const ULONGLONG lowest = std::max(r.validFrom, r.write > r.size ? r.write - r.size : 0);
    const BOOL bOk = ullPosition <= r.write && ullPosition >= lowest;
    if (bOk) r.read = ullPosition;
    // Needed even when the position is refused, because calls may have gone to sleep while
    // WaitIdle held them back.
    r.NotifyAll();
    return bOk;
}

void CCircularBuffer::SetInterrupted(BOOL bInterrupted)
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    // A lasting state, unlike WakeUp: new reads and writes fail too until it is cleared here or by
    // ResetAll.
    m_pImpl->interrupted = bInterrupted != FALSE;
    m_pImpl->NotifyAll();
}

BOOL CCircularBuffer::IsInterrupted() const
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    return m_pImpl->interrupted ? TRUE : FALSE;
}

void CCircularBuffer::SetSignalAbortHandle(HSIGNAL hAbort)
{
    Impl& r = *m_pImpl;
    std::lock_guard<std::mutex> ak(r.abortMutex);
    Kernwerk::SignalStatePtr state = hAbort ? Kernwerk::LookupSignal(hAbort) : nullptr;
    // Registered before the state is published, so a signal set in between is found by the retest
    // that NotifyAll below causes.
    if (state) state->AddListener(&r, 0);
    Kernwerk::SignalStatePtr old;
    {
        std::lock_guard<std::mutex> lk(r.m);
        old = std::move(r.abortState);
        r.abortState = state;
        r.hAbort = hAbort;
        r.abortInvalid = hAbort && !state;  // a handle that is already gone counts as set
        r.NotifyAll();
    }
    // Done after m is released, since a callback of the old signal may itself be waiting for m.
    if (old) old->RemoveListener(&r);
}

HSIGNAL CCircularBuffer::GetSignalAbortHandle() const
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    return m_pImpl->hAbort;
}

void CCircularBuffer::SetStartUpWrittenSize(DWORD dwSize)
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    m_pImpl->startUp = dwSize;
    m_pImpl->NotifyAll();
}

void CCircularBuffer::WakeUp()
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    ++m_pImpl->wakeGen;
    m_pImpl->NotifyAll();
}

DWORD CCircularBuffer::GetWaitingCalls() const
{
    std::lock_guard<std::mutex> lk(m_pImpl->m);
    // Includes peeks that wait for another copy, but not calls that are copying or sleeping in
    // WaitIdle.
    return m_pImpl->nReadWaiters + m_pImpl->nWriteWaiters;
}
