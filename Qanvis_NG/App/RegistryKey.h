// CRegistry: direct access to registry keys and values, beside the settings archives. It works
// on one root and one current key path; every call opens the key it needs and closes it again.
// The machine-wide roots (HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE) are read-only for the program,
// as they are for a user without administrator rights: every access that would change them, or
// asks for full access, fails with ERROR_ACCESS_DENIED.
#pragma once

#include "CString.h"
#include "Registry.h"
#include "WinTypes.h"

class CFont;

class CRegistry {
public:
    static constexpr int MAX_STRING_LENGTH = 254;  // characters WriteString takes
    static constexpr int READ_BUFFER_CHARS = 256;  // ReadString's buffer, terminator included

    CRegistry();
    ~CRegistry();

    BOOL SetRootKey(HKEY hRoot);
    // Selects the current key: with bCreate it is created when missing; otherwise opened for
    // reading (bReadOnly) or full access. An empty path selects the root itself.
    BOOL SetKey(LPCTSTR lpszPath, BOOL bCreate, BOOL bReadOnly);
    BOOL CreateKey(LPCTSTR lpszPath);
    BOOL ResetKey();
    BOOL KeyExists(LPCTSTR lpszPath, HKEY hRoot = nullptr);
    // FALSE for a key with subkeys; TRUE when the key is absent.
    BOOL DeleteKey(LPCTSTR lpszPath);
    BOOL DeleteValue(LPCTSTR lpszName);
    // FALSE also where the user may only read.
    BOOL ValueExists(LPCTSTR lpszName);
    int GetValueCount();
    int GetSubKeyCount();
    // The registry type, 0 on failure (the cause in m_lLastError).
    DWORD GetDataType(LPCTSTR lpszName);
    // The size in bytes, -1 on failure.
    int GetDataSize(LPCTSTR lpszName);

    // REG_SZ with its terminator; FALSE for a text longer than MAX_STRING_LENGTH characters.
    BOOL WriteString(LPCTSTR lpszName, LPCTSTR lpszValue);
    // REG_SZ or REG_EXPAND_SZ (unexpanded) that fits READ_BUFFER_CHARS; the default otherwise.
    CString ReadString(LPCTSTR lpszName, LPCTSTR lpszDefault);
    // The font's LOGFONT, 92 bytes of REG_BINARY.
    BOOL WriteFont(LPCTSTR lpszName, CFont* pFont);
    // Replaces the object's font by one made from the stored LOGFONT; FALSE (font untouched) when
    // there is none.
    BOOL ReadFont(LPCTSTR lpszName, CFont* pFont);
    BOOL WriteDouble(LPCTSTR lpszName, double value);
    double ReadDouble(LPCTSTR lpszName, double dDefault);
    // 4 bytes of REG_BINARY; a 4-byte REG_DWORD reads the same way.
    BOOL WriteInt32(LPCTSTR lpszName, int value);
    int ReadInt32(LPCTSTR lpszName, int nDefault);

    struct Block8 {
        BYTE data[8];
    };
    struct Block12 {
        BYTE data[12];
    };
    struct Block16 {
        BYTE data[16];
    };
    BOOL WriteBlock8(LPCTSTR lpszName, const Block8* pBlock);
    BOOL ReadBlock8(LPCTSTR lpszName, Block8* pBlock);
    BOOL WriteBlock12(LPCTSTR lpszName, Block12 block);
    Block12 ReadBlock12(LPCTSTR lpszName, Block12 defaultBlock);
    BOOL WriteBlock16(LPCTSTR lpszName, const Block16* pBlock);
    BOOL ReadBlock16(LPCTSTR lpszName, Block16* pBlock);

    // The result of the last open or query of SetKey, ReadString and GetDataType.
    LONG m_lLastError;
    HKEY m_hRoot;
    // FALSE flushes every write, key creation and selection.
    BOOL m_bDeferFlush;
    CString m_strKeyPath;

private:
    LONG Open(REGSAM sam, HKEY& hKey, LPCTSTR lpszPath = nullptr, HKEY hRoot = nullptr) const;
    LONG Create(LPCTSTR lpszPath, HKEY& hKey) const;
    void Close(HKEY hKey, BOOL bFlush) const;
    BOOL WriteBinary(LPCTSTR lpszName, DWORD type, const void* data, DWORD size);
    // Reads exactly `size` bytes; a value of any other size is no value of this kind.
    BOOL ReadBinary(LPCTSTR lpszName, void* data, DWORD size);
};
