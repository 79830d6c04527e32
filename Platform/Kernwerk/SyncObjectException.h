// The exception raised when a lock cannot be taken.
#pragma once

#include <exception>

#include "WinTypes.h"

class AFX_EXT_CLASS CSyncObjectException : public std::exception {
public:
    explicit CSyncObjectException(DWORD dwWaitResult) : m_dwWaitResult(dwWaitResult) {}
    // WAIT_TIMEOUT: the lock stayed taken; WAIT_ABANDONED: its signal is gone.
    DWORD GetWaitResult() const { return m_dwWaitResult; }
    const char* what() const noexcept override;

private:
    DWORD m_dwWaitResult;
};

[[noreturn]] AFX_EXT_CLASS void ThrowSyncObjectException(DWORD dwWaitResult = WAIT_TIMEOUT);
