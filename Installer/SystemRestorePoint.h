// System restore points around an installation. This system has no restore-point service, so
// both operations report FALSE and do nothing, as on a system where the service is missing.
#pragma once

#include "CString.h"

class AFX_EXT_CLASS CSystemRestorePoint {
public:
    CSystemRestorePoint() = default;

    BOOL BeginRestorePoint(LPCTSTR lpszDescription);
    BOOL EndRestorePoint(BOOL bCancelled);
    BOOL InitializeComSecurity();
    // Whether a restore-point service was found (never here).
    BOOL IsAvailable() const { return FALSE; }
    // The sequence number of the restore point begun (0: none).
    LONGLONG GetSequenceNumber() const { return m_llSequenceNumber; }

private:
    LONGLONG m_llSequenceNumber = 0;
};
