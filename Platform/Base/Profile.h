// The application's registry key and MFC's profile functions over the registry store.
// With a registry key set, sections live below HKEY_CURRENT_USER\Software\<key>\<application name>.
#pragma once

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
}  // namespace AppProfile

AFX_EXT_CLASS UINT AfxGetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
AFX_EXT_CLASS BOOL AfxWriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
AFX_EXT_CLASS CString AfxGetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue = nullptr);
// A NULL entry removes the whole section, a NULL value removes the entry.
AFX_EXT_CLASS BOOL AfxWriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);
// *data receives a new[] buffer the caller deletes with delete[].
AFX_EXT_CLASS BOOL AfxGetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes);
AFX_EXT_CLASS BOOL AfxWriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes);
