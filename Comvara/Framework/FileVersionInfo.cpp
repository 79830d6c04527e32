/*
 * Converts dotted version text to and from one 64-bit number, and fills the version object from
 * the build's QANVIS_VERSION text, whatever module handle is passed.
 */
#include "FileVersionInfo.h"

#ifndef QANVIS_VERSION
#error "QANVIS_VERSION is the build's version text"
#endif

BOOL CFileVersionInfo::ParseVersion(LPCTSTR lpszVersion, ULONGLONG& nVersion)
{
    if (!lpszVersion) return FALSE;
    ULONGLONG packed = 0;
    int parts = 0;
    const char16_t* p = lpszVersion;
    for (;;) {
        // Runs at the start of each part, so empty text, a trailing dot as in "1.2." and a fifth
        // part are refused.
        if (*p < u'0' || *p > u'9' || parts == 4) return FALSE;
        unsigned long value = 0;
        while (*p >= u'0' && *p <= u'9') {
            value = value * 10 + static_cast<unsigned long>(*p - u'0');
            // Checked after each digit, so a long run of digits cannot overflow value.
            if (value > 0xFFFF) return FALSE;
            ++p;
        }
        // The first part lands in bits 48 to 63: "1.2" packs to 0x0001000200000000.
        packed |= static_cast<ULONGLONG>(value) << (48 - 16 * parts);
        ++parts;
        if (*p == 0) break;
        if (*p != u'.') return FALSE;
        ++p;
    }
    nVersion = packed;
    return TRUE;
}

CString CFileVersionInfo::FormatVersion(ULONGLONG nVersion)
{
    CString text;
    text.Format(u"%u.%u.%u.%u", static_cast<unsigned>(nVersion >> 48 & 0xFFFF), static_cast<unsigned>(nVersion >> 32 & 0xFFFF),
                static_cast<unsigned>(nVersion >> 16 & 0xFFFF), static_cast<unsigned>(nVersion & 0xFFFF));
    return text;
}

BOOL CFileVersionInfo::GetVersionInfo(HMODULE)
{
    ULONGLONG version = 0;
    if (!ParseVersion(CString(QANVIS_VERSION), version)) {
        *this = CFileVersionInfo();
        return FALSE;
    }
    m_nProductVersion = m_nFileVersion = version;
    m_strProductName = u"QanvisNG HD";
    m_bValid = TRUE;
    return TRUE;
}
