// The blocking byte ring as its users see it: one side writes, the other reads, each waiting for
// the other when the ring is full or empty.
#pragma once

#include "Signal.h"

class AFX_EXT_CLASS ICircularBuffer {
public:
    virtual ~ICircularBuffer() = default;

    // (Re)allocates the ring and empties it; see CCircularBuffer for the sizes. FALSE when the
    // memory cannot be had.
    virtual BOOL Initialize(DWORD dwBufferSize, DWORD dwSize2, DWORD dwSize3) = 0;
    // Drops every held byte; stream positions start at 0 again. Interruption stays as it is.
    virtual void Clear() = 0;
    // Clear, and also the start-up size back to 0 and the interruption lifted.
    virtual void ResetAll() = 0;

    // Bytes that can be read now.
    virtual DWORD Remain() const = 0;
    // Bytes that can be written now without waiting.
    virtual DWORD GetFree() const = 0;
    virtual DWORD GetBufferSize() const = 0;

    // Copies all n bytes in, waiting for room as needed. FALSE when the ring is interrupted or
    // aborted, woken (WakeUp), cleared or re-initialised before all bytes went in.
    virtual BOOL Write(LPCVOID pData, DWORD n) = 0;
    // Write that also ends with FALSE while hCancel is set, or once it is destroyed (NULL: as Write).
    // Lets a writer with a stop signal of its own wait in a full ring.
    virtual BOOL WriteCancellable(LPCVOID pData, DWORD n, HSIGNAL hCancel) = 0;
    // Copies n bytes out and consumes them, waiting for data as needed; FALSE as for Write (the
    // bytes copied so far are consumed).
    virtual BOOL Read(LPVOID pData, DWORD n) = 0;
    // Copies n bytes from the read position without consuming them; never waits. FALSE when fewer
    // are held or the ring is interrupted or aborted.
    virtual BOOL PeekRead(LPVOID pData, DWORD n) = 0;
    // The same for the n bytes that begin dwOffset bytes after the read position.
    virtual BOOL PeekOffsetRead(LPVOID pData, DWORD n, DWORD dwOffset) = 0;
    // Consumes n bytes (normally those just peeked), waiting for them as Read does.
    virtual BOOL CommitPeekRead(DWORD n) = 0;

    // Stream positions: bytes consumed and bytes written since the ring was last emptied.
    virtual ULONGLONG GetReadPosition() const = 0;
    virtual ULONGLONG GetWritePosition() const = 0;
    // Moves the read position to any byte the ring still holds (consumed bytes stay until they are
    // overwritten). FALSE when that byte is gone or not yet written.
    virtual BOOL SetReadPosition(ULONGLONG ullPosition) = 0;

    // While interrupted every blocked and every new Write, Read, peek and commit fails at once.
    virtual void SetInterrupted(BOOL bInterrupted = TRUE) = 0;
    virtual BOOL IsInterrupted() const = 0;
    // While this signal is set (or once it is destroyed) the ring acts as interrupted. NULL: none.
    virtual void SetSignalAbortHandle(HSIGNAL hAbort) = 0;
    virtual HSIGNAL GetSignalAbortHandle() const = 0;
    // Reads wait until this many bytes have been written since the ring was last emptied.
    virtual void SetStartUpWrittenSize(DWORD dwSize) = 0;
    // Ends the calls blocked right now with FALSE; later calls are not affected.
    virtual void WakeUp() = 0;
};
