// The registry: the Win32 registry functions over one SQLite database shared by every process of
// the suite. The file is $QANVIS_REGISTRY, else "$XDG_CONFIG_HOME/QanvisNG HD/registry.sqlite3"
// (XDG_CONFIG_HOME defaulting to ~/.config). Every write is one transaction, so a value is always
// either the old or the new one, also when a process dies in the middle of writing it.
#pragma once

#include "WinTypes.h"

typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;
struct SECURITY_ATTRIBUTES;  // accepted for the signature; security is not modelled
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef FILETIME* PFILETIME;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000u))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000001u))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000002u))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000003u))))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_LITTLE_ENDIAN 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u
#define REG_QWORD_LITTLE_ENDIAN 11u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x20019u
#define KEY_EXECUTE 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0u
#define REG_OPTION_VOLATILE 1u
#define REG_OPTION_OPEN_LINK 8u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_REGISTRY_CORRUPT
#define ERROR_REGISTRY_CORRUPT 1015L
#endif
#ifndef ERROR_REGISTRY_IO_FAILED
#define ERROR_REGISTRY_IO_FAILED 1016L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

// Access rights are checked on the value operations (query/enumerate values: KEY_QUERY_VALUE,
// set/delete values: KEY_SET_VALUE, enumerate subkeys: KEY_ENUMERATE_SUB_KEYS), as Windows does.
AFX_EXT_CLASS LONG RegCreateKeyEx(HKEY hKey, LPCTSTR lpSubKey, DWORD Reserved, LPCTSTR lpClass, DWORD dwOptions,
                                  REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                  LPDWORD lpdwDisposition);
// With an empty or NULL subkey, RegCreateKey and RegOpenKey answer hKey itself.
AFX_EXT_CLASS LONG RegCreateKey(HKEY hKey, LPCTSTR lpSubKey, PHKEY phkResult);
AFX_EXT_CLASS LONG RegOpenKeyEx(HKEY hKey, LPCTSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
AFX_EXT_CLASS LONG RegOpenKey(HKEY hKey, LPCTSTR lpSubKey, PHKEY phkResult);
AFX_EXT_CLASS LONG RegCloseKey(HKEY hKey);
AFX_EXT_CLASS LONG RegSetValueEx(HKEY hKey, LPCTSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                 DWORD cbData);
AFX_EXT_CLASS LONG RegQueryValueEx(HKEY hKey, LPCTSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                   LPDWORD lpcbData);
AFX_EXT_CLASS LONG RegDeleteValue(HKEY hKey, LPCTSTR lpValueName);
// Refuses (ERROR_ACCESS_DENIED) a key that still has subkeys.
AFX_EXT_CLASS LONG RegDeleteKey(HKEY hKey, LPCTSTR lpSubKey);
// With a NULL or empty subkey, removes every subkey and value of hKey but keeps hKey itself.
AFX_EXT_CLASS LONG RegDeleteTree(HKEY hKey, LPCTSTR lpSubKey);
// Subkeys enumerate in case-insensitive name order, values in the order they were first set.
AFX_EXT_CLASS LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPTSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                LPTSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
AFX_EXT_CLASS LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPTSTR lpValueName, LPDWORD lpcchValueName,
                                LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
AFX_EXT_CLASS LONG RegQueryInfoKey(HKEY hKey, LPTSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                   LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                   LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                   LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
// Every write is already committed when it returns.
AFX_EXT_CLASS LONG RegFlushKey(HKEY hKey);

// Closes the store's connection; the next registry call opens the file named by the environment
// then. Open key handles stay valid only when that is the same file.
AFX_EXT_CLASS void RegistryStoreReset();
