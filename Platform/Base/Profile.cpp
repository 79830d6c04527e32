/*
 * Keeps application settings under one key below HKEY_CURRENT_USER and refuses to overwrite a
 * value that could not be read. Readers pass their result through NoteRead, which enters a failure
 * in g_blocked or removes an earlier one; writers ask RefuseBlocked first and stop with the
 * recorded cause. Outcomes go to Done, which keeps them per thread for GetLastError. The key path
 * comes from g_key and g_name under g_lock, and readers use a per-thread copy that is rebuilt when
 * g_keyGeneration moves.
 */
#include "Profile.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Convert.h"

namespace {
std::mutex g_lock;
CString g_key;
CString g_name(u"QanvisNG");

// Changes with the registry key or the profile name, so that a thread's cached path of the
// application's key is built again.
std::atomic<unsigned> g_keyGeneration{1};

// Values whose read failed for a cause other than "not there", with that cause; the count of them
// is kept beside (changed under the lock), so that a read finds "none" without taking the lock.
std::mutex g_blockLock;
// Maps the upper-cased "SECTION\ENTRY" from BlockKey to the error that caused the block. Guarded
// by g_blockLock.
std::unordered_map<std::u16string, LONG> g_blocked;
std::atomic<size_t> g_blockedCount{0};

// Call with g_blockLock held after each change to g_blocked; otherwise NoteRead's shortcut could
// act on an old count.
void BlockedChanged() { g_blockedCount.store(g_blocked.size(), std::memory_order_release); }

thread_local LONG t_lastError = ERROR_SUCCESS;

CString SectionPath(LPCTSTR section)
{
    CString path = AppProfile::GetAppKeyPath();
    if (section && *section) {
        path += u"\\";
        path += section;
    }
    return path;
}

// The same in a buffer of the calling thread, valid until its next call: a read of a setting
// allocates nothing for its path.
LPCTSTR ScratchSectionPath(LPCTSTR section);

// Section "Main" with entry "Size" gives "MAIN\SIZE", and with a NULL entry "MAIN\", the prefix
// Blocked searches for. Upper-casing matches the registry, where names differing only in case are
// the same.
std::u16string BlockKey(LPCTSTR section, LPCTSTR entry)
{
    CString key(section ? section : u"");
    key += u"\\";
    if (entry) key += entry;
    key.MakeUpper();
    return std::u16string(static_cast<LPCTSTR>(key));
}

// Remembers the outcome of reading a value: a failure other than "not there" blocks writes over
// it, anything else lifts the block.
LONG NoteRead(LPCTSTR section, LPCTSTR entry, LONG rc)
{
    // A value of another type counts as read: its content is known not to be a passing failure, so
    // a write may replace it.
    const bool read = rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_UNSUPPORTED_TYPE;
    if (read && g_blockedCount.load(std::memory_order_acquire) == 0) return rc;
    std::lock_guard<std::mutex> lock(g_blockLock);
    if (read && g_blocked.empty()) return rc;
    std::u16string key = BlockKey(section, entry);
    if (read)
        g_blocked.erase(key);
    else
        g_blocked[key] = rc;
    BlockedChanged();
    return rc;
}

// The block over one value, or over any value of the section when entry is NULL.
LONG Blocked(LPCTSTR section, LPCTSTR entry)
{
    std::lock_guard<std::mutex> lock(g_blockLock);
    if (g_blocked.empty()) return ERROR_SUCCESS;
    std::u16string key = BlockKey(section, entry);
    if (entry) {
        auto it = g_blocked.find(key);
        return it == g_blocked.end() ? ERROR_SUCCESS : it->second;
    }
    // The key ends in a backslash here, so "MAIN\" matches "MAIN\SIZE" but not "MAIN2\SIZE".
    // Values in nested sections such as "MAIN\SUB\X" match too, as they would go with the section.
    for (const auto& [k, rc] : g_blocked)
        if (k.compare(0, key.size(), key) == 0) return rc;
    return ERROR_SUCCESS;
}

LONG RefuseBlocked(LPCTSTR section, LPCTSTR entry)
{
    LONG rc = Blocked(section, entry);
    if (rc != ERROR_SUCCESS) {
        std::string line = "Registry: \"" + TextConv::ToUtf8(section ? section : u"") + "\\" +
                           TextConv::ToUtf8(entry ? entry : u"") +
                           "\" is not written: its stored value could not be read (error " + std::to_string(rc) + ")";
        RegistryLog(line.c_str());
    }
    return rc;
}

// Hands rc back unchanged, so a caller can record and return it in one expression. A later call on
// the same thread replaces the earlier outcome.
LONG Done(LONG rc)
{
    t_lastError = rc;
    return rc;
}
}  // namespace

namespace AppProfile {
void SetRegistryKey(LPCTSTR key)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_key = key;
    // Raised while g_lock is still held: a thread that sees the new number and then takes the lock
    // finds the new key.
    g_keyGeneration.fetch_add(1, std::memory_order_release);
}

void SetProfileName(LPCTSTR name)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_name = name;
    g_keyGeneration.fetch_add(1, std::memory_order_release);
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

}  // namespace AppProfile

namespace {
LPCTSTR ScratchSectionPath(LPCTSTR section)
{
    struct Scratch {
        std::u16string app;  // the application's key, as of `generation`
        unsigned generation = 0;
        std::u16string path;
    };
    thread_local Scratch s;
    // The scratch generation starts at 0 and the global one at 1, so a thread's first call builds
    // the path. If the key changes between this load and the lock, the newer path is stored under
    // the older number and simply built again next time.
    if (const unsigned now = g_keyGeneration.load(std::memory_order_acquire); now != s.generation) {
        std::lock_guard<std::mutex> g(g_lock);
        s.app.assign(u"Software\\");
        if (g_key.IsEmpty()) s.app += u"QanvisNG HD";
        else s.app += g_key.str();
        s.app += u'\\';
        s.app += g_name.str();
        s.generation = now;
    }
    std::u16string& path = s.path;
    path.assign(s.app);
    if (section && *section) {
        path += u'\\';
        path += section;
    }
    return path.c_str();
}
}  // namespace

namespace AppProfile {
CString GetAppKeyPath()
{
    // Reads g_key and g_name directly, because GetRegistryKey and GetProfileName would lock the
    // same non-recursive mutex again.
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

LONG ReadValue(LPCTSTR section, LPCTSTR entry, DWORD& type, std::vector<BYTE>& data)
{
    const LPCTSTR path = ScratchSectionPath(section);
    // Mostly one step: a value larger than the buffer is read again at its size.
    data.resize(std::max<size_t>(data.capacity(), 256));
    LONG rc;
    for (int i = 0; i < 4; ++i) {
        DWORD size = static_cast<DWORD>(data.size());
        rc = RegGetValue(HKEY_CURRENT_USER, path, entry, RRF_RT_ANY, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            // On ERROR_MORE_DATA the call has put the needed size in size. The value may grow
            // again before the next pass, hence several tries.
            data.resize(size);
            continue;
        }
        // Cuts the buffer to the bytes actually read, or empties it on failure, so data.size() is
        // the value's length.
        data.resize(rc == ERROR_SUCCESS ? size : 0);
        break;
    }
    if (rc == ERROR_MORE_DATA) rc = ERROR_TIMEOUT;  // it kept growing under us
    return Done(NoteRead(section, entry, rc));
}

LONG WriteValue(LPCTSTR section, LPCTSTR entry, DWORD type, const BYTE* data, DWORD size)
{
    if (LONG rc = RefuseBlocked(section, entry)) return Done(rc);
    return Done(RegSetKeyValue(HKEY_CURRENT_USER, SectionPath(section), entry, type, data, size));
}

void MarkUnreadable(LPCTSTR section, LPCTSTR entry, LONG cause)
{
    // These causes mean "not blocked" elsewhere: ERROR_SUCCESS stored in the map would make
    // Blocked report no block at all.
    if (cause == ERROR_SUCCESS || cause == ERROR_FILE_NOT_FOUND || cause == ERROR_UNSUPPORTED_TYPE)
        cause = ERROR_INVALID_DATA;
    std::lock_guard<std::mutex> lock(g_blockLock);
    g_blocked[BlockKey(section, entry)] = cause;
    BlockedChanged();
}

void ForgetUnreadable()
{
    std::lock_guard<std::mutex> lock(g_blockLock);
    g_blocked.clear();
    BlockedChanged();
}

LONG WriteBlocked(LPCTSTR section, LPCTSTR entry) { return Blocked(section, entry); }

LONG GetLastError() { return t_lastError; }
}  // namespace AppProfile

UINT AfxGetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue)
{
    DWORD type = 0, value = 0, size = sizeof value;
    LONG rc = RegGetValue(HKEY_CURRENT_USER, ScratchSectionPath(section), entry, RRF_RT_ANY, &type, &value, &size);
    // A value that does not fit four bytes cannot be a DWORD. Fitting is not enough either: the
    // REG_SZ "1" with its terminator also takes four bytes, so the type is checked. Mapping to
    // ERROR_UNSUPPORTED_TYPE before NoteRead keeps a mismatch from blocking writes.
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof value)))
        rc = ERROR_UNSUPPORTED_TYPE;
    Done(NoteRead(section, entry, rc));
    return rc == ERROR_SUCCESS ? value : static_cast<UINT>(defaultValue);
}

BOOL AfxWriteProfileInt(LPCTSTR section, LPCTSTR entry, int value)
{
    DWORD v = static_cast<DWORD>(value);
    return AppProfile::WriteValue(section, entry, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) ==
           ERROR_SUCCESS;
}

CString AfxGetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR defaultValue)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    LONG rc = AppProfile::ReadValue(section, entry, type, data);
    // ReadValue has already recorded success, so the mismatch is recorded again for GetLastError.
    if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) Done(rc = ERROR_UNSUPPORTED_TYPE);
    if (rc != ERROR_SUCCESS) return CString(defaultValue);
    // Up to the first terminator; a value stored without one ends with its data.
    const auto* p = reinterpret_cast<const char16_t*>(data.data());
    // The division drops an odd last byte: 5 bytes give 2 characters.
    size_t n = 0, max = data.size() / sizeof(char16_t);
    while (n < max && p[n]) ++n;
    return CString(p, static_cast<int>(n));
}

BOOL AfxWriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value)
{
    // With a NULL entry this refuses to delete the section while any value in it is blocked.
    if (LONG rc = RefuseBlocked(section, entry)) {
        Done(rc);
        return FALSE;
    }
    if (!entry) {
        const CString path = SectionPath(section);
        LONG rc = RegDeleteTree(HKEY_CURRENT_USER, path);
        if (rc == ERROR_SUCCESS) rc = RegDeleteKey(HKEY_CURRENT_USER, path);
        // Removing what is not there counts as success.
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
        return Done(rc) == ERROR_SUCCESS;
    }
    if (!value) {
        HKEY key = nullptr;
        LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, SectionPath(section), 0, KEY_SET_VALUE, &key);
        if (rc == ERROR_SUCCESS) {
            rc = RegDeleteValue(key, entry);
            RegCloseKey(key);
        }
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
        return Done(rc) == ERROR_SUCCESS;
    }
    // The stored size includes the terminator: "abc" takes (3 + 1) * 2 = 8 bytes.
    DWORD bytes = static_cast<DWORD>((TextConv::StrLen(value) + 1) * sizeof(char16_t));
    return AppProfile::WriteValue(section, entry, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) ==
           ERROR_SUCCESS;
}

BOOL AfxGetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes)
{
    if (!data || !bytes) return FALSE;
    *data = nullptr;
    *bytes = 0;
    DWORD type = 0;
    std::vector<BYTE> value;
    LONG rc = AppProfile::ReadValue(section, entry, type, value);
    if (rc == ERROR_SUCCESS && type != REG_BINARY) Done(rc = ERROR_UNSUPPORTED_TYPE);
    if (rc != ERROR_SUCCESS) return FALSE;
    // An empty value still gets a one-byte buffer, while *bytes reports 0.
    LPBYTE buf = new BYTE[value.empty() ? 1 : value.size()];
    if (!value.empty()) std::copy(value.begin(), value.end(), buf);
    *data = buf;
    *bytes = static_cast<UINT>(value.size());
    return TRUE;
}

BOOL AfxWriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes)
{
    return AppProfile::WriteValue(section, entry, REG_BINARY, data, bytes) == ERROR_SUCCESS;
}
