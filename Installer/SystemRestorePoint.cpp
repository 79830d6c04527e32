#include "SystemRestorePoint.h"

BOOL CSystemRestorePoint::BeginRestorePoint(LPCTSTR lpszDescription)
{
    // No description, or no service: nothing is begun.
    if (!lpszDescription || !IsAvailable()) return FALSE;
    return FALSE;
}

BOOL CSystemRestorePoint::EndRestorePoint(BOOL)
{
    // Only a restore point that was begun can be ended.
    if (m_llSequenceNumber == 0 || !IsAvailable()) return FALSE;
    return FALSE;
}

BOOL CSystemRestorePoint::InitializeComSecurity() { return FALSE; }
