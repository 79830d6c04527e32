#include "Registry.h"

#include <sqlite3.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

typedef sqlite3_int64 KeyId;

// Row ids of the predefined keys; they are created with the schema and never deleted.
constexpr KeyId kClassesRoot = 1, kCurrentUser = 2, kLocalMachine = 3, kUsers = 4;

struct OpenKey {
    KeyId id;
    REGSAM access;
};

// One connection for the process, guarded by one mutex: registry calls are short, and SQLite
// serialises writers across processes anyway.
std::mutex g_mutex;
sqlite3* g_db = nullptr;
pid_t g_dbPid = 0;
std::string g_failedPath;  // traced once, not on every call
std::unordered_set<OpenKey*> g_handles;

struct SqlFail {
    int rc;
};

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused: a stale handle cannot alias a new key
    " parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    " (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'), (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
    " (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'), (4, 0, 'HKEY_USERS', 'HKEY_USERS');"
    "PRAGMA user_version = 1;";

// Creates the tables in a new file; an existing one is only read, so opening writes nothing.
void ensureSchema(sqlite3* db);

class Stmt {
public:
    Stmt(sqlite3* db, const char* sql)
    {
        int rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        if (rc != SQLITE_OK) throw SqlFail{rc};
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, sqlite3_int64 v)
    {
        check(sqlite3_bind_int64(m_stmt, i, v));
        return *this;
    }
    Stmt& bind(int i, std::u16string_view s)
    {
        // A null pointer would bind SQL NULL; the columns want an empty text.
        check(sqlite3_bind_text16(m_stmt, i, s.empty() ? u"" : s.data(), static_cast<int>(s.size() * 2),
                                  SQLITE_STATIC));
        return *this;
    }
    Stmt& bindBlob(int i, const void* p, DWORD n)
    {
        check(sqlite3_bind_blob64(m_stmt, i, n ? p : "", n, SQLITE_STATIC));
        return *this;
    }
    // true while there is a row
    bool step()
    {
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SqlFail{rc};
    }
    sqlite3_int64 integer(int c) { return sqlite3_column_int64(m_stmt, c); }
    std::u16string_view text(int c)
    {
        auto p = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, c));
        size_t n = static_cast<size_t>(sqlite3_column_bytes16(m_stmt, c)) / 2;
        return p ? std::u16string_view(p, n) : std::u16string_view();
    }
    const void* blob(int c) { return sqlite3_column_blob(m_stmt, c); }
    DWORD bytes(int c) { return static_cast<DWORD>(sqlite3_column_bytes(m_stmt, c)); }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK) throw SqlFail{rc};
    }
    sqlite3_stmt* m_stmt = nullptr;
};

void exec(sqlite3* db, const char* sql)
{
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqlFail{rc};
}

LONG mapError(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_TIMEOUT;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    default: return ERROR_REGISTRY_IO_FAILED;
    }
}

std::string storePath()
{
    if (const char* p = std::getenv("QANVIS_REGISTRY"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw && pw->pw_dir ? pw->pw_dir : "";
        }
        base = std::string(home) + "/.config";
    }
    std::string dir = base + "/QanvisNG HD";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // a failure shows as the open failing
    return dir + "/registry.sqlite3";
}

// Opens the store on first use; called with g_mutex held.
LONG openStore()
{
    if (g_db && g_dbPid == getpid()) return ERROR_SUCCESS;
    // A connection inherited through fork belongs to the parent: leave it alone, open our own.
    g_db = nullptr;

    std::string path = storePath();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
        // The program, the plug-in host and the installer share the file: wait for each other.
        sqlite3_busy_timeout(db, 10000);
        try {
            exec(db, "PRAGMA journal_mode=WAL");
            // With WAL, NORMAL keeps every commit whole on a crash; a power cut may lose the
            // latest commits but never half of one.
            exec(db, "PRAGMA synchronous=NORMAL");
            ensureSchema(db);
        } catch (const SqlFail& f) {
            rc = f.rc;
        }
    }
    if (rc != SQLITE_OK) {
        if (g_failedPath != path) {
            std::fprintf(stderr, "Registry: cannot open \"%s\": %s\n", path.c_str(),
                         db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            g_failedPath = path;
        }
        sqlite3_close_v2(db);
        return mapError(rc);
    }
    g_failedPath.clear();
    g_db = db;
    g_dbPid = getpid();
    return ERROR_SUCCESS;
}

void ensureSchema(sqlite3* db)
{
    exec(db, "BEGIN IMMEDIATE");
    try {
        bool fresh;
        {
            Stmt v(db, "PRAGMA user_version");
            fresh = !v.step() || v.integer(0) == 0;
        }
        if (fresh) exec(db, kSchema);
        exec(db, "COMMIT");
    } catch (const SqlFail&) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

enum class Tx { Read, Write };

// Runs body(db) in one transaction under the store's lock. A body result other than
// ERROR_SUCCESS rolls the transaction back.
template <typename F> LONG run(Tx tx, F&& body)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (LONG err = openStore()) return err;
    sqlite3* db = g_db;
    try {
        exec(db, tx == Tx::Write ? "BEGIN IMMEDIATE" : "BEGIN");
        LONG r = body(db);
        exec(db, r == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
        return r;
    } catch (const SqlFail& f) {
        std::fprintf(stderr, "Registry: %s\n", sqlite3_errmsg(db));  // never the data: it may be a secret
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return mapError(f.rc);
    } catch (const std::bad_alloc&) {
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

KeyId predefinedId(HKEY h)
{
    if (h == HKEY_CLASSES_ROOT) return kClassesRoot;
    if (h == HKEY_CURRENT_USER) return kCurrentUser;
    if (h == HKEY_LOCAL_MACHINE) return kLocalMachine;
    if (h == HKEY_USERS) return kUsers;
    return 0;
}

// The key behind a handle, checking the rights the operation needs; called with g_mutex held.
LONG resolve(HKEY h, REGSAM need, KeyId& id)
{
    if (KeyId root = predefinedId(h)) {
        id = root;
        return ERROR_SUCCESS;
    }
    auto* k = reinterpret_cast<OpenKey*>(h);
    if (!h || !g_handles.count(k)) return ERROR_INVALID_HANDLE;
    if ((k->access & need) != need) return ERROR_ACCESS_DENIED;
    id = k->id;
    return ERROR_SUCCESS;
}

bool keyAlive(sqlite3* db, KeyId id)
{
    Stmt s(db, "SELECT 1 FROM keys WHERE id = ?");
    return s.bind(1, id).step();
}

// Resolves a handle and checks that its key was not deleted meanwhile (also by another process).
LONG resolveAlive(sqlite3* db, HKEY h, REGSAM need, KeyId& id)
{
    if (LONG err = resolve(h, need, id)) return err;
    return keyAlive(db, id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY newHandle(KeyId id, REGSAM access)
{
    auto* k = new OpenKey{id, access};
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handles.insert(k);
    return reinterpret_cast<HKEY>(k);
}

// Upper case as Windows compares names: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
char16_t foldChar(char16_t c)
{
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddLower) return (c % 2 == 0) ? char16_t(c - 1) : c;
        return (c % 2 == 1) ? char16_t(c - 1) : c;
    }
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return char16_t(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
    return c;
}

std::u16string fold(std::u16string_view s)
{
    std::u16string f(s);
    for (auto& c : f) c = foldChar(c);
    return f;
}

std::u16string_view view(LPCTSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// Splits a key path at backslashes. A trailing backslash is allowed; a leading one or an empty
// level is not.
LONG splitPath(LPCTSTR path, std::vector<std::u16string_view>& parts)
{
    std::u16string_view p = view(path);
    if (!p.empty() && p.back() == u'\\') p.remove_suffix(1);
    while (!p.empty()) {
        size_t at = p.find(u'\\');
        std::u16string_view part = p.substr(0, at);
        if (part.empty()) return ERROR_BAD_PATHNAME;
        parts.push_back(part);
        if (at == std::u16string_view::npos) break;
        p.remove_prefix(at + 1);
    }
    return ERROR_SUCCESS;
}

KeyId findChild(sqlite3* db, KeyId parent, std::u16string_view name)
{
    std::u16string f = fold(name);
    Stmt s(db, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
    s.bind(1, parent).bind(2, f);
    return s.step() ? s.integer(0) : 0;
}

LONG walk(sqlite3* db, KeyId from, LPCTSTR path, KeyId& id)
{
    std::vector<std::u16string_view> parts;
    if (LONG err = splitPath(path, parts)) return err;
    id = from;
    for (auto part : parts)
        if (!(id = findChild(db, id, part))) return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

// Copies a name with its terminator into a buffer of *cch characters; *cch becomes the length.
LONG copyName(std::u16string_view name, LPTSTR buf, LPDWORD cch)
{
    if (!buf || !cch) return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *cch) return ERROR_MORE_DATA;
    std::memcpy(buf, name.data(), name.size() * sizeof(TCHAR));
    buf[name.size()] = 0;
    *cch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// The size protocol of the value readers: NULL data asks for the size only; a buffer too small
// gets ERROR_MORE_DATA and the size needed.
LONG copyData(const void* data, DWORD size, LPBYTE buf, LPDWORD cb)
{
    if (buf && !cb) return ERROR_INVALID_PARAMETER;
    if (!cb) return ERROR_SUCCESS;
    DWORD room = *cb;
    *cb = size;
    if (!buf) return ERROR_SUCCESS;
    if (size > room) return ERROR_MORE_DATA;
    if (size) std::memcpy(buf, data, size);
    return ERROR_SUCCESS;
}

void deleteTree(sqlite3* db, KeyId top, bool keepTop)
{
    Stmt vals(db,
              "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "
              "DELETE FROM vals WHERE key IN (SELECT id FROM t)");
    vals.bind(1, top).step();
    Stmt keys(db,
              "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "
              "DELETE FROM keys WHERE id IN (SELECT id FROM t) AND id <> ?2");
    keys.bind(1, top).bind(2, keepTop ? top : 0).step();
}

}  // namespace

LONG RegCreateKeyEx(HKEY hKey, LPCTSTR lpSubKey, DWORD, LPCTSTR, DWORD, REGSAM samDesired, LPSECURITY_ATTRIBUTES,
                    PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    KeyId id = 0;
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    LONG r = run(Tx::Write, [&](sqlite3* db) -> LONG {
        if (LONG err = resolveAlive(db, hKey, 0, id)) return err;
        std::vector<std::u16string_view> parts;
        if (LONG err = splitPath(lpSubKey, parts)) return err;
        for (auto part : parts) {
            KeyId child = findChild(db, id, part);
            disposition = REG_OPENED_EXISTING_KEY;
            if (!child) {
                std::u16string f = fold(part);
                Stmt ins(db, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
                ins.bind(1, id).bind(2, part).bind(3, f).step();
                child = sqlite3_last_insert_rowid(db);
                disposition = REG_CREATED_NEW_KEY;
            }
            id = child;
        }
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) return r;
    *phkResult = newHandle(id, samDesired);
    if (lpdwDisposition) *lpdwDisposition = disposition;
    return ERROR_SUCCESS;
}

LONG RegCreateKey(HKEY hKey, LPCTSTR lpSubKey, PHKEY phkResult)
{
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if (view(lpSubKey).empty()) {
        KeyId id;
        std::lock_guard<std::mutex> lock(g_mutex);
        if (LONG err = resolve(hKey, 0, id)) return err;
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    return RegCreateKeyEx(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, phkResult,
                          nullptr);
}

LONG RegOpenKeyEx(HKEY hKey, LPCTSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult)
{
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    KeyId id = 0;
    LONG r = run(Tx::Read, [&](sqlite3* db) -> LONG {
        KeyId from;
        if (LONG err = resolveAlive(db, hKey, 0, from)) return err;
        return walk(db, from, lpSubKey, id);
    });
    if (r != ERROR_SUCCESS) return r;
    *phkResult = newHandle(id, samDesired);
    return ERROR_SUCCESS;
}

LONG RegOpenKey(HKEY hKey, LPCTSTR lpSubKey, PHKEY phkResult)
{
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if (view(lpSubKey).empty()) {
        KeyId id;
        std::lock_guard<std::mutex> lock(g_mutex);
        if (LONG err = resolve(hKey, 0, id)) return err;
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    return RegOpenKeyEx(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LONG RegCloseKey(HKEY hKey)
{
    if (predefinedId(hKey)) return ERROR_SUCCESS;
    auto* k = reinterpret_cast<OpenKey*>(hKey);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!hKey || !g_handles.erase(k)) return ERROR_INVALID_HANDLE;
    }
    delete k;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY hKey, LPCTSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    return run(Tx::Write, [&](sqlite3* db) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(db, hKey, KEY_SET_VALUE, id)) return err;
        std::u16string_view name = view(lpValueName);
        std::u16string f = fold(name);
        // An existing value keeps its spelling and its place in the enumeration.
        Stmt s(db,
               "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
               "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        s.bind(1, id).bind(2, name).bind(3, f).bind(4, dwType).bindBlob(5, lpData, cbData).step();
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueEx(HKEY hKey, LPCTSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    return run(Tx::Read, [&](sqlite3* db) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(db, hKey, KEY_QUERY_VALUE, id)) return err;
        std::u16string f = fold(view(lpValueName));
        // Only the size is read unless the data is wanted.
        Stmt s(db, lpData ? "SELECT type, length(data), data FROM vals WHERE key = ? AND fold = ?"
                          : "SELECT type, length(data) FROM vals WHERE key = ? AND fold = ?");
        if (!s.bind(1, id).bind(2, f).step()) return ERROR_FILE_NOT_FOUND;
        if (lpType) *lpType = static_cast<DWORD>(s.integer(0));
        DWORD size = static_cast<DWORD>(s.integer(1));
        const void* data = lpData && size <= *lpcbData ? s.blob(2) : nullptr;
        return copyData(data, size, lpData, lpcbData);
    });
}

LONG RegDeleteValue(HKEY hKey, LPCTSTR lpValueName)
{
    return run(Tx::Write, [&](sqlite3* db) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(db, hKey, KEY_SET_VALUE, id)) return err;
        std::u16string f = fold(view(lpValueName));
        Stmt s(db, "DELETE FROM vals WHERE key = ? AND fold = ?");
        s.bind(1, id).bind(2, f).step();
        return sqlite3_changes(db) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKey(HKEY hKey, LPCTSTR lpSubKey)
{
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return run(Tx::Write, [&](sqlite3* db) -> LONG {
        KeyId from, id;
        if (LONG err = resolveAlive(db, hKey, 0, from)) return err;
        if (LONG err = walk(db, from, lpSubKey, id)) return err;
        if (id <= kUsers) return ERROR_ACCESS_DENIED;  // a predefined key
        Stmt kids(db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
        if (kids.bind(1, id).step()) return ERROR_ACCESS_DENIED;
        deleteTree(db, id, false);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteTree(HKEY hKey, LPCTSTR lpSubKey)
{
    return run(Tx::Write, [&](sqlite3* db) -> LONG {
        KeyId from, id;
        if (LONG err = resolveAlive(db, hKey, 0, from)) return err;
        if (LONG err = walk(db, from, lpSubKey, id)) return err;
        deleteTree(db, id, id == from);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPTSTR lpName, LPDWORD lpcchName, LPDWORD, LPTSTR lpClass,
                  LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    return run(Tx::Read, [&](sqlite3* db) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(db, hKey, KEY_ENUMERATE_SUB_KEYS, id)) return err;
        Stmt s(db, "SELECT name FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
        if (!s.bind(1, id).bind(2, dwIndex).step()) return ERROR_NO_MORE_ITEMS;
        if (LONG err = copyName(s.text(0), lpName, lpcchName)) return err;
        if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
        if (lpcchClass) *lpcchClass = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPTSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                  LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    return run(Tx::Read, [&](sqlite3* db) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(db, hKey, KEY_QUERY_VALUE, id)) return err;
        Stmt s(db, lpData ? "SELECT name, type, length(data), data FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?"
                          : "SELECT name, type, length(data) FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?");
        if (!s.bind(1, id).bind(2, dwIndex).step()) return ERROR_NO_MORE_ITEMS;
        if (LONG err = copyName(s.text(0), lpValueName, lpcchValueName)) return err;
        if (lpType) *lpType = static_cast<DWORD>(s.integer(1));
        DWORD size = static_cast<DWORD>(s.integer(2));
        const void* data = lpData && size <= *lpcbData ? s.blob(3) : nullptr;
        return copyData(data, size, lpData, lpcbData);
    });
}

LONG RegQueryInfoKey(HKEY hKey, LPTSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                     LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                     PFILETIME lpftLastWriteTime)
{
    return run(Tx::Read, [&](sqlite3* db) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(db, hKey, KEY_QUERY_VALUE, id)) return err;
        // Name lengths are counted in UTF-16 units without the terminator, data sizes in bytes.
        DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
        Stmt keys(db, "SELECT name FROM keys WHERE parent = ?");
        keys.bind(1, id);
        for (; keys.step(); ++subKeys) maxSubKey = std::max(maxSubKey, static_cast<DWORD>(keys.text(0).size()));
        Stmt vals(db, "SELECT name, length(data) FROM vals WHERE key = ?");
        vals.bind(1, id);
        for (; vals.step(); ++values) {
            maxValueName = std::max(maxValueName, static_cast<DWORD>(vals.text(0).size()));
            maxValue = std::max(maxValue, static_cast<DWORD>(vals.integer(1)));
        }
        if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = 0;
        if (lpcchClass) *lpcchClass = 0;
        if (lpcSubKeys) *lpcSubKeys = subKeys;
        if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSubKey;
        if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
        if (lpcValues) *lpcValues = values;
        if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxValueName;
        if (lpcbMaxValueLen) *lpcbMaxValueLen = maxValue;
        if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
        return ERROR_SUCCESS;
    });
}

LONG RegFlushKey(HKEY hKey)
{
    KeyId id;
    std::lock_guard<std::mutex> lock(g_mutex);
    return resolve(hKey, 0, id);
}

void RegistryStoreReset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_db && g_dbPid == getpid()) sqlite3_close_v2(g_db);
    g_db = nullptr;
    g_failedPath.clear();
}
