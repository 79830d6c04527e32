/*
 * Reads and writes typed registry values below a current key, which is the pair of m_hRoot and
 * m_strKeyPath. A caller selects root and path first; the value methods then act on whatever was
 * selected last, starting with the root of HKEY_CURRENT_USER. Handles live only within a call:
 * Open or Create supplies one and Close takes it back, flushing after changes if asked to. Fonts,
 * numbers and blocks pass through WriteBinary and ReadBinary as raw bytes, while ReadString does
 * its own query because a text's length is not known beforehand.
 */
#include "RegistryKey.h"

#include <cstring>
#include <vector>

#include "CoreTools.h"
#include "Font.h"
#include "Trace.h"

namespace {
bool IsMachineRoot(HKEY h) { return h == HKEY_CLASSES_ROOT || h == HKEY_LOCAL_MACHINE; }
// Rights that change a key or its values.
constexpr REGSAM kChangingRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK;
}  // namespace

CRegistry::CRegistry() : m_lLastError(0), m_hRoot(HKEY_CURRENT_USER), m_bDeferFlush(TRUE) {}

CRegistry::~CRegistry() = default;

// A null path means the current key, whereas an empty string means the root itself; a null hRoot
// means m_hRoot. The handle is cleared first, so it is null after a refusal, and Close ignores
// null.
LONG CRegistry::Open(REGSAM sam, HKEY& hKey, LPCTSTR lpszPath, HKEY hRoot) const
{
    hKey = nullptr;
    const HKEY root = hRoot ? hRoot : m_hRoot;
    if (IsMachineRoot(root) && (sam & kChangingRights)) return ERROR_ACCESS_DENIED;
    return RegOpenKeyEx(root, lpszPath ? lpszPath : m_strKeyPath.GetString(), 0, sam, &hKey);
}

// Opens the key when it already exists, so success does not tell that it is new. The path counts
// from the root, not from the current key.
LONG CRegistry::Create(LPCTSTR lpszPath, HKEY& hKey) const
{
    hKey = nullptr;
    if (IsMachineRoot(m_hRoot)) return ERROR_ACCESS_DENIED;
    DWORD disposition = 0;
    return RegCreateKeyEx(m_hRoot, lpszPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &hKey,
                          &disposition);
}

void CRegistry::Close(HKEY hKey, BOOL bFlush) const
{
    if (!hKey) return;
    // The flush needs the handle still open, so it comes before closing.
    if (bFlush && !m_bDeferFlush) RegFlushKey(hKey);
    // Opening an empty path below a predefined root can give back the root handle itself, which is
    // not this call's to close.
    if (hKey != m_hRoot) RegCloseKey(hKey);
}

// The current path is kept, so the next call looks for the same path below the new root.
BOOL CRegistry::SetRootKey(HKEY hRoot)
{
    m_hRoot = hRoot;
    return TRUE;
}

BOOL CRegistry::SetKey(LPCTSTR lpszPath, BOOL bCreate, BOOL bReadOnly)
{
    // Selecting the root succeeds without touching the registry; bCreate and bReadOnly play no
    // part.
    if (!lpszPath || !*lpszPath) {
        m_strKeyPath.Empty();
        return TRUE;
    }
    HKEY hKey = nullptr;
    if (bCreate) {
        if (Create(lpszPath, hKey) != ERROR_SUCCESS) return FALSE;
    } else {
        // The access asked for is only a test at this moment. It is not remembered, and later
        // calls open the key with the rights they need themselves.
        m_lLastError = Open(bReadOnly ? KEY_READ : KEY_ALL_ACCESS, hKey, lpszPath);
        if (m_lLastError != ERROR_SUCCESS) {
            CTRACE(CTRACE_LEVEL_FAILURE, u"CRegistry::SetKey: %s",
                   CCoreTools::GetLastErrorText(static_cast<DWORD>(m_lLastError), TRUE, 1024).GetString());
            return FALSE;
        }
    }
    // The path is stored only after success, so a failed call leaves the earlier selection in
    // force.
    m_strKeyPath = lpszPath;
    Close(hKey, TRUE);
    return TRUE;
}

BOOL CRegistry::CreateKey(LPCTSTR lpszPath)
{
    HKEY hKey = nullptr;
    if (!lpszPath || Create(lpszPath, hKey) != ERROR_SUCCESS) return FALSE;
    Close(hKey, TRUE);
    m_strKeyPath = lpszPath;
    return TRUE;
}

// Restores the constructor's root, path and flush mode; m_lLastError keeps its value.
BOOL CRegistry::ResetKey()
{
    m_strKeyPath.Empty();
    m_hRoot = HKEY_CURRENT_USER;
    m_bDeferFlush = TRUE;
    return TRUE;
}

BOOL CRegistry::KeyExists(LPCTSTR lpszPath, HKEY hRoot)
{
    HKEY hKey = nullptr;
    // Null is turned into an empty string because Open would take null for the current path. A key
    // that may not be read counts as missing.
    if (Open(KEY_READ, hKey, lpszPath ? lpszPath : u"", hRoot) != ERROR_SUCCESS) return FALSE;
    Close(hKey, FALSE);
    return TRUE;
}

BOOL CRegistry::DeleteKey(LPCTSTR lpszPath)
{
    if (!lpszPath || !*lpszPath) return FALSE;  // never the root itself
    HKEY hKey = nullptr;
    if (Open(KEY_READ, hKey, lpszPath) != ERROR_SUCCESS) return TRUE;  // absent
    Close(hKey, FALSE);
    // The opening above asks only for KEY_READ, which machine roots allow, and RegDeleteKey does
    // not go through Open, so the root must be checked here.
    if (IsMachineRoot(m_hRoot)) return FALSE;
    return RegDeleteKey(m_hRoot, lpszPath) == ERROR_SUCCESS;
}

BOOL CRegistry::DeleteValue(LPCTSTR lpszName)
{
    HKEY hKey = nullptr;
    if (Open(KEY_SET_VALUE, hKey) != ERROR_SUCCESS) return FALSE;
    // Deleting a value that does not exist gives FALSE, unlike DeleteKey with an absent key.
    const LONG rc = RegDeleteValue(hKey, lpszName);
    Close(hKey, TRUE);
    return rc == ERROR_SUCCESS;
}

BOOL CRegistry::ValueExists(LPCTSTR lpszName)
{
    HKEY hKey = nullptr;
    if (Open(KEY_ALL_ACCESS, hKey) != ERROR_SUCCESS) return FALSE;
    const LONG rc = RegQueryValueEx(hKey, lpszName, nullptr, nullptr, nullptr, nullptr);
    Close(hKey, FALSE);
    return rc == ERROR_SUCCESS;
}

int CRegistry::GetValueCount()
{
    HKEY hKey = nullptr;
    // Full access is asked for even to count, so below a machine root the answer is -1. Callers
    // must tell that from 0, a key without values.
    if (Open(KEY_ALL_ACCESS, hKey) != ERROR_SUCCESS) return -1;
    DWORD values = 0;
    const LONG rc = RegQueryInfoKey(hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                    nullptr, nullptr, nullptr);
    Close(hKey, FALSE);
    return rc == ERROR_SUCCESS ? static_cast<int>(values) : -1;
}

int CRegistry::GetSubKeyCount()
{
    HKEY hKey = nullptr;
    if (Open(KEY_ALL_ACCESS, hKey) != ERROR_SUCCESS) return -1;
    DWORD subKeys = 0;
    const LONG rc = RegQueryInfoKey(hKey, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
    Close(hKey, FALSE);
    return rc == ERROR_SUCCESS ? static_cast<int>(subKeys) : -1;
}

// REG_NONE is 0 as well, so only m_lLastError separates such a value from a failure.
DWORD CRegistry::GetDataType(LPCTSTR lpszName)
{
    HKEY hKey = nullptr;
    m_lLastError = Open(KEY_QUERY_VALUE, hKey);
    if (m_lLastError != ERROR_SUCCESS) return 0;
    DWORD type = 0;
    m_lLastError = RegQueryValueEx(hKey, lpszName, nullptr, &type, nullptr, nullptr);
    Close(hKey, FALSE);
    return m_lLastError == ERROR_SUCCESS ? type : 0;
}

// For a text the size includes the terminator: "abc" stored by WriteString gives (3 + 1) * 2 = 8.
int CRegistry::GetDataSize(LPCTSTR lpszName)
{
    HKEY hKey = nullptr;
    if (Open(KEY_QUERY_VALUE, hKey) != ERROR_SUCCESS) return -1;
    DWORD size = 0;
    const LONG rc = RegQueryValueEx(hKey, lpszName, nullptr, nullptr, nullptr, &size);
    Close(hKey, FALSE);
    return rc == ERROR_SUCCESS ? static_cast<int>(size) : -1;
}

BOOL CRegistry::WriteBinary(LPCTSTR lpszName, DWORD type, const void* data, DWORD size)
{
    HKEY hKey = nullptr;
    if (Open(KEY_WRITE, hKey) != ERROR_SUCCESS) return FALSE;
    const LONG rc = RegSetValueEx(hKey, lpszName, 0, type, static_cast<const BYTE*>(data), size);
    Close(hKey, TRUE);
    return rc == ERROR_SUCCESS;
}

BOOL CRegistry::ReadBinary(LPCTSTR lpszName, void* data, DWORD size)
{
    HKEY hKey = nullptr;
    if (Open(KEY_READ, hKey) != ERROR_SUCCESS) return FALSE;
    // Reading goes through a buffer so that the caller's data stays unchanged on failure. A longer
    // value fails with ERROR_MORE_DATA, a shorter one by its size: 2 stored bytes read as an int
    // give got = 2 against size = 4. The type is not compared.
    std::vector<BYTE> buffer(size);
    DWORD got = size;
    const LONG rc = RegQueryValueEx(hKey, lpszName, nullptr, nullptr, buffer.data(), &got);
    Close(hKey, FALSE);
    // A shorter value would leave part of the target undefined.
    if (rc != ERROR_SUCCESS || got != size) return FALSE;
    std::memcpy(data, buffer.data(), size);
    return TRUE;
}

BOOL CRegistry::WriteString(LPCTSTR lpszName, LPCTSTR lpszValue)
{
    const CString value(lpszValue ? lpszValue : u"");
    // The longest text, 254 characters, takes 255 * 2 = 510 bytes with its terminator and so fits
    // the 512 bytes ReadString asks for.
    if (value.GetLength() > MAX_STRING_LENGTH) return FALSE;
    return WriteBinary(lpszName, REG_SZ, value.GetString(),
                       static_cast<DWORD>((value.GetLength() + 1) * sizeof(TCHAR)));
}

CString CRegistry::ReadString(LPCTSTR lpszName, LPCTSTR lpszDefault)
{
    const CString fallback(lpszDefault ? lpszDefault : u"");
    HKEY hKey = nullptr;
    m_lLastError = Open(KEY_QUERY_VALUE, hKey);
    if (m_lLastError != ERROR_SUCCESS) return fallback;
    DWORD type = 0;
    m_lLastError = RegQueryValueEx(hKey, lpszName, nullptr, &type, nullptr, nullptr);
    Close(hKey, FALSE);
    // With a value of another type the default is returned while m_lLastError stays ERROR_SUCCESS.
    if (m_lLastError != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return fallback;
    m_lLastError = Open(KEY_READ, hKey);
    if (m_lLastError != ERROR_SUCCESS) return fallback;
    // The array has one element more than the query may fill. A text of 256 characters without
    // terminator returns size = 512, and the terminator then goes to index 256, the last element.
    // Anything longer fails the query and gives the default.
    TCHAR buffer[READ_BUFFER_CHARS + 1] = {};
    DWORD size = READ_BUFFER_CHARS * sizeof(TCHAR);
    m_lLastError = RegQueryValueEx(hKey, lpszName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    Close(hKey, FALSE);
    if (m_lLastError != ERROR_SUCCESS) return fallback;
    // up to the terminator, also when the stored text has none
    buffer[size / sizeof(TCHAR)] = 0;
    return CString(buffer);
}

BOOL CRegistry::WriteFont(LPCTSTR lpszName, CFont* pFont)
{
    if (!pFont) return FALSE;
    LOGFONTW lf{};
    if (!pFont->GetLogFont(&lf)) return FALSE;
    return WriteBinary(lpszName, REG_BINARY, &lf, sizeof(lf));
}

BOOL CRegistry::ReadFont(LPCTSTR lpszName, CFont* pFont)
{
    if (!pFont) return FALSE;
    LOGFONTW lf{};
    if (!ReadBinary(lpszName, &lf, sizeof(lf))) return FALSE;
    // The bytes come from the registry and may lack a terminator; 31 is the last index of the face
    // name.
    lf.lfFaceName[31] = 0;
    // The object owns its font here, so the old one goes with it.
    pFont->DeleteObject();
    // The old font is already gone here, so a failure leaves the object without a font.
    return pFont->CreateFontIndirect(&lf);
}

BOOL CRegistry::WriteDouble(LPCTSTR lpszName, double value)
{
    return WriteBinary(lpszName, REG_BINARY, &value, sizeof value);
}

double CRegistry::ReadDouble(LPCTSTR lpszName, double dDefault)
{
    double value = 0;
    return ReadBinary(lpszName, &value, sizeof value) ? value : dDefault;
}

BOOL CRegistry::WriteInt32(LPCTSTR lpszName, int value)
{
    // Stored as REG_BINARY, so writing over an existing REG_DWORD changes its type as GetDataType
    // reports it.
    return WriteBinary(lpszName, REG_BINARY, &value, sizeof value);
}

int CRegistry::ReadInt32(LPCTSTR lpszName, int nDefault)
{
    int value = 0;
    return ReadBinary(lpszName, &value, sizeof value) ? value : nDefault;
}

BOOL CRegistry::WriteBlock8(LPCTSTR lpszName, const Block8* pBlock)
{
    // The null test comes first and short-circuits, so a null block gives FALSE without opening
    // the key.
    return pBlock && WriteBinary(lpszName, REG_BINARY, pBlock, sizeof(Block8));
}

BOOL CRegistry::ReadBlock8(LPCTSTR lpszName, Block8* pBlock)
{
    return pBlock && ReadBinary(lpszName, pBlock, sizeof(Block8));
}

BOOL CRegistry::WriteBlock12(LPCTSTR lpszName, Block12 block)
{
    return WriteBinary(lpszName, REG_BINARY, &block, sizeof block);
}

// Blocks of this size travel by value, so failure shows only as the caller's default; the 8 and 16
// byte readers report it by their result instead.
CRegistry::Block12 CRegistry::ReadBlock12(LPCTSTR lpszName, Block12 defaultBlock)
{
    Block12 block{};
    return ReadBinary(lpszName, &block, sizeof block) ? block : defaultBlock;
}

BOOL CRegistry::WriteBlock16(LPCTSTR lpszName, const Block16* pBlock)
{
    return pBlock && WriteBinary(lpszName, REG_BINARY, pBlock, sizeof(Block16));
}

BOOL CRegistry::ReadBlock16(LPCTSTR lpszName, Block16* pBlock)
{
    return pBlock && ReadBinary(lpszName, pBlock, sizeof(Block16));
}
