// The exception raised when a lock cannot be taken.
#pragma once

#include "Exceptions.h"

// Thrown as a pointer like the framework's exceptions: catch (CException* e) { e->Delete(); }
class AFX_EXT_CLASS CSyncObjectException : public CException {
public:
    explicit CSyncObjectException(DWORD dwWaitResult) : m_dwWaitResult(dwWaitResult) {}
    // WAIT_TIMEOUT: the lock stayed taken; WAIT_ABANDONED: its signal is gone.
    DWORD GetWaitResult() const { return m_dwWaitResult; }
    CString GetMessage() const override;

private:
    DWORD m_dwWaitResult;
};

[[noreturn]] AFX_EXT_CLASS void ThrowSyncObjectException(DWORD dwWaitResult = WAIT_TIMEOUT);
