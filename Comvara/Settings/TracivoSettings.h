// The trace level mask (CTRACE_LEVEL_* bits) the program starts with, kept as the registry
// archive szRegistryLocation below the application key.
#pragma once

#include "WinTypes.h"

class AFX_EXT_CLASS CTracivoSettings {
public:
    static const TCHAR szRegistryLocation[];

    // As CReceiverSettings: TRUE when read or nothing is stored; a damaged archive gives the
    // defaults and FALSE, a store that failed FALSE with the values unchanged.
    BOOL LoadSettings(LPCTSTR lpszPath = szRegistryLocation);
    BOOL SaveSettings(LPCTSTR lpszPath = szRegistryLocation);

    DWORD GetTraceLevel() const { return m_data.traceLevel; }
    void SetTraceLevel(DWORD mask) { m_data.traceLevel = mask; }

private:
    struct Data {
        DWORD traceLevel = 0x09;  // failures and warnings
    };
    Data m_data;
};
