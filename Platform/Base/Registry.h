// The registry: the Win32 registry functions over one SQLite database shared by every process of
// the suite. The file is $QANVIS_REGISTRY, else "$XDG_CONFIG_HOME/QanvisNG HD/registry.sqlite3"
// (XDG_CONFIG_HOME defaulting to ~/.config). Every write is one transaction, so a value is always
// either the old or the new one, also when a process dies in the middle of writing it.
//
// Reads never wait for a writer: the file is in WAL mode and every thread reads on a connection of
// its own. A write waits at most a second for another writer, then fails with ERROR_TIMEOUT.
// Failures keep their cause: ERROR_FILE_NOT_FOUND only ever means "not there"; a store that cannot
// be read answers ERROR_TIMEOUT (locked), ERROR_REGISTRY_IO_FAILED, ERROR_REGISTRY_CORRUPT or
// ERROR_ACCESS_DENIED. A store that fails to open is tried again only after a growing pause.
// A damaged file found at open is renamed aside (kept) and a new, empty store is started. A file
// this process may not write is opened read-only: reads work, writes fail with ERROR_ACCESS_DENIED.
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
#ifndef ERROR_UNSUPPORTED_TYPE
#define ERROR_UNSUPPORTED_TYPE 1630L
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
// Type filter of RegGetValue.
#define RRF_RT_REG_NONE 0x00000001u
#define RRF_RT_REG_SZ 0x00000002u
#define RRF_RT_REG_EXPAND_SZ 0x00000004u
#define RRF_RT_REG_BINARY 0x00000008u
#define RRF_RT_REG_DWORD 0x00000010u
#define RRF_RT_REG_MULTI_SZ 0x00000020u
#define RRF_RT_REG_QWORD 0x00000040u
#define RRF_RT_DWORD (RRF_RT_REG_BINARY | RRF_RT_REG_DWORD)
#define RRF_RT_QWORD (RRF_RT_REG_BINARY | RRF_RT_REG_QWORD)
#define RRF_RT_ANY 0x0000FFFFu

// Reads a value of a subkey (NULL or empty: of hKey itself) in one step; a type outside the flags
// gives ERROR_UNSUPPORTED_TYPE. The data comes back as stored (strings are not terminated anew).
AFX_EXT_CLASS LONG RegGetValue(HKEY hKey, LPCTSTR lpSubKey, LPCTSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                               PVOID pvData, LPDWORD pcbData);
// Sets a value of a subkey, creating the subkey when needed, in one transaction.
AFX_EXT_CLASS LONG RegSetKeyValue(HKEY hKey, LPCTSTR lpSubKey, LPCTSTR lpValueName, DWORD dwType, LPCVOID lpData,
                                  DWORD cbData);
// Every write is already committed when it returns.
AFX_EXT_CLASS LONG RegFlushKey(HKEY hKey);

// Closes the store's connections and forgets a failed open; the next registry call opens the file
// named by the environment then. Open key handles stay valid only when that is the same file.
AFX_EXT_CLASS void RegistryStoreReset();

// Where the store's errors go (one line of UTF-8 each, never a value's data). Kernwerk installs
// its log here; without a sink the lines go to stderr. NULL restores that.
typedef void (*RegistryLogSink)(const char* line);
AFX_EXT_CLASS void RegistrySetLogSink(RegistryLogSink sink);
// Writes one line through that sink.
AFX_EXT_CLASS void RegistryLog(const char* line);

// Told once when a damaged store was renamed aside and a new one started, with the name the
// damaged file is kept under, so that the user can be shown it. A handler installed after that
// happened is called at once.
typedef void (*RegistryDamageHandler)(const char16_t* keptAs);
AFX_EXT_CLASS void RegistrySetDamageHandler(RegistryDamageHandler handler);
