// The version of the suite's modules: every module of one build carries the same product and file
// version, "major.minor.build.revision" (missing parts read as 0). The fixed forms pack the four
// parts into 16 bits each, major in the highest.
#pragma once

#include "CString.h"

class AFX_EXT_CLASS CFileVersionInfo {
public:
    CFileVersionInfo() = default;
    // Reads the version of the module (the suite's one); FALSE leaves everything 0 and empty.
    BOOL GetVersionInfo(HMODULE hModule = nullptr);
    BOOL IsValid() const { return m_bValid; }
    ULONGLONG GetFixedProductVersion() const { return m_nProductVersion; }
    ULONGLONG GetFixedFileVersion() const { return m_nFileVersion; }
    CString GetProductVersion() const { return FormatVersion(m_nProductVersion); }
    CString GetFileVersion() const { return FormatVersion(m_nFileVersion); }
    CString GetProductName() const { return m_strProductName; }

    // "1.2.3.4" (one to four decimal parts, each 0 to 65535) into the packed form; FALSE for any
    // other text.
    static BOOL ParseVersion(LPCTSTR lpszVersion, ULONGLONG& nVersion);
    static CString FormatVersion(ULONGLONG nVersion);

private:
    BOOL m_bValid = FALSE;
    ULONGLONG m_nProductVersion = 0;
    ULONGLONG m_nFileVersion = 0;
    CString m_strProductName;
};
