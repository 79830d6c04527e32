// The application's registry key and MFC's profile functions over the registry store.
// With a registry key set, sections live below HKEY_CURRENT_USER\Software\<key>\<application name>.
#pragma once

#include <vector>

#include "CString.h"
#include "Registry.h"

namespace AppProfile {
// SetRegistryKey of the application object; the key may hold a backslash ("QanvisNG HD\x").
AFX_EXT_CLASS void SetRegistryKey(LPCTSTR key);
AFX_EXT_CLASS void SetProfileName(LPCTSTR name);
AFX_EXT_CLASS CString GetRegistryKey();
AFX_EXT_CLASS CString GetProfileName();
// "Software\<key>\<name>", the application key below HKEY_CURRENT_USER.
AFX_EXT_CLASS CString GetAppKeyPath();
// Opens (creating when asked) the application key, or a section below it; NULL on failure.
// The caller closes the key.
AFX_EXT_CLASS HKEY OpenAppKey(LPCTSTR section, bool create);

// Values of a section below the application key, each read or written in one step.
// ReadValue answers ERROR_FILE_NOT_FOUND only when nothing is stored. When a read fails for any
// other cause, the stored value may hold the user's data: WriteValue (and every profile write)
// then refuses to write over it, answering that cause, until a read of it succeeds or finds
// nothing.
AFX_EXT_CLASS LONG ReadValue(LPCTSTR section, LPCTSTR entry, DWORD& type, std::vector<BYTE>& data);
AFX_EXT_CLASS LONG WriteValue(LPCTSTR section, LPCTSTR entry, DWORD type, const BYTE* data, DWORD size);
// For a value that was read but could not be used (a damaged archive): kept from being written
// over in the same way.
AFX_EXT_CLASS void MarkUnreadable(LPCTSTR section, LPCTSTR entry, LONG cause);
// Lifts every such block, for a switch to another store file.
AFX_EXT_CLASS void ForgetUnreadable();
// The cause that keeps a value from being written over, ERROR_SUCCESS when none.
AFX_EXT_CLASS LONG WriteBlocked(LPCTSTR section, LPCTSTR entry);
// The outcome of this thread's last profile call: ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when nothing
// is stored (the default was answered); ERROR_UNSUPPORTED_TYPE when the stored value is of
// another type (also answered with the default); else the store's error.
AFX_EXT_CLASS LONG GetLastError();
}  // namespace AppProfile

// The readers answer the default (FALSE for binary) when nothing usable is stored and also when the
// store failed: AppProfile::GetLastError tells which.
AFX_EXT_CLASS UINT AfxGetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
AFX_EXT_CLASS BOOL AfxWriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
AFX_EXT_CLASS CString AfxGetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr);
// A NULL entry removes the whole section, a NULL value removes the entry.
AFX_EXT_CLASS BOOL AfxWriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);
// *data receives a new[] buffer the caller deletes with delete[].
AFX_EXT_CLASS BOOL AfxGetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes);
AFX_EXT_CLASS BOOL AfxWriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes);
