#include "Profile.h"

#include <mutex>
#include <vector>

namespace {
std::mutex g_lock;
CString g_key;
CString g_name(u"QanvisNG");
}  // namespace

namespace AppProfile {
void SetRegistryKey(LPCTSTR key)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_key = key;
}

void SetProfileName(LPCTSTR name)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_name = name;
}

CString GetRegistryKey()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_key;
}

CString GetProfileName()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_name;
}

CString GetAppKeyPath()
{
    std::lock_guard<std::mutex> g(g_lock);
    CString path(u"Software\\");
    path += g_key.IsEmpty() ? CString(u"QanvisNG HD") : g_key;
    path += u"\\";
    path += g_name;
    return path;
}

HKEY OpenAppKey(LPCTSTR section, bool create)
{
    CString path = GetAppKeyPath();
    if (section && *section) {
        path += u"\\";
        path += section;
    }
    HKEY key = nullptr;
    LONG rc = create ? RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                     : RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, &key);
    return rc == ERROR_SUCCESS ? key : nullptr;
}
}  // namespace AppProfile

UINT AfxGetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue)
{
    HKEY key = AppProfile::OpenAppKey(section, false);
    if (!key) return static_cast<UINT>(defaultValue);
    DWORD type = 0, value = 0, size = sizeof value;
    LONG rc = RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return static_cast<UINT>(defaultValue);
    return value;
}

BOOL AfxWriteProfileInt(LPCTSTR section, LPCTSTR entry, int value)
{
    HKEY key = AppProfile::OpenAppKey(section, true);
    if (!key) return FALSE;
    DWORD v = static_cast<DWORD>(value);
    LONG rc = RegSetValueEx(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

CString AfxGetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue)
{
    CString fallback(defaultValue);
    HKEY key = AppProfile::OpenAppKey(section, false);
    if (!key) return fallback;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueEx(key, entry, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        RegCloseKey(key);
        return fallback;
    }
    std::vector<char16_t> buf(size / sizeof(char16_t) + 1, 0);
    rc = RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return fallback;
    return CString(buf.data());
}

BOOL AfxWriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value)
{
    if (!entry) {
        CString path = AppProfile::GetAppKeyPath();
        if (section && *section) {
            path += u"\\";
            path += section;
        }
        LONG rc = RegDeleteTree(HKEY_CURRENT_USER, path);
        if (rc == ERROR_SUCCESS) rc = RegDeleteKey(HKEY_CURRENT_USER, path);
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    HKEY key = AppProfile::OpenAppKey(section, true);
    if (!key) return FALSE;
    LONG rc;
    if (!value) {
        rc = RegDeleteValue(key, entry);
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    } else {
        DWORD bytes = static_cast<DWORD>((TextConv::StrLen(value) + 1) * sizeof(char16_t));
        rc = RegSetValueEx(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

BOOL AfxGetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes)
{
    if (!data || !bytes) return FALSE;
    *data = nullptr;
    *bytes = 0;
    HKEY key = AppProfile::OpenAppKey(section, false);
    if (!key) return FALSE;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueEx(key, entry, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS || type != REG_BINARY) {
        RegCloseKey(key);
        return FALSE;
    }
    LPBYTE buf = new BYTE[size ? size : 1];
    rc = RegQueryValueEx(key, entry, nullptr, &type, buf, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        delete[] buf;
        return FALSE;
    }
    *data = buf;
    *bytes = size;
    return TRUE;
}

BOOL AfxWriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes)
{
    HKEY key = AppProfile::OpenAppKey(section, true);
    if (!key) return FALSE;
    LONG rc = RegSetValueEx(key, entry, 0, REG_BINARY, data, bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}
