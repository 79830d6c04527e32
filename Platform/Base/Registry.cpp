#include "Registry.h"

#include <sqlite3.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Convert.h"
#include "HandleTable.h"
#include "XdgFolders.h"

namespace {

typedef sqlite3_int64 KeyId;
using Clock = std::chrono::steady_clock;

// Row ids of the predefined keys; they are created with the schema and never deleted.
constexpr KeyId kClassesRoot = 1, kCurrentUser = 2, kLocalMachine = 3, kUsers = 4;

// How long a call may wait for the store's lock. Reads only ever wait for a file being recovered or
// switched to WAL by another process; writes wait for the writer before them. Neither may stall
// the UI thread for long.
constexpr auto kReadWait = std::chrono::milliseconds(500);
constexpr auto kWriteWait = std::chrono::milliseconds(1000);
// A store that failed to open is tried again after this pause, doubling up to the maximum.
constexpr auto kFirstBackoff = std::chrono::milliseconds(500);
constexpr auto kMaxBackoff = std::chrono::seconds(30);
// Idle connections kept for reuse; more are closed when they come back.
constexpr size_t kMaxIdle = 8;

struct SqlFail {
    int rc;
};

// ---- log ----------------------------------------------------------------------------------------

std::atomic<RegistryLogSink> g_sink{nullptr};

void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (RegistryLogSink sink = g_sink.load())
        sink(buf);
    else
        std::fprintf(stderr, "%s\n", buf);
}

std::mutex g_damageLock;
RegistryDamageHandler g_damageHandler = nullptr;
std::u16string g_damagePending;  // kept-as name not yet told to a handler

void tellDamage(const std::string& keptAs)
{
    RegistryDamageHandler handler;
    std::u16string name = TextConv::FromUtf8(keptAs);
    {
        std::lock_guard<std::mutex> lock(g_damageLock);
        handler = g_damageHandler;
        if (!handler) {
            g_damagePending = name;
            return;
        }
    }
    handler(name.c_str());
}

// ---- statements ---------------------------------------------------------------------------------

enum Query {
    qBegin,
    qBeginWrite,
    qCommit,
    qRollback,
    qKeyAlive,
    qFindChild,
    qInsertKey,
    qSetValue,
    qValueSize,
    qValueData,
    qDeleteValue,
    qHasChild,
    qDeleteTreeVals,
    qDeleteTreeKeys,
    qEnumKeyAfter,
    qEnumKeyAt,
    qEnumValAfter,
    qEnumValAfterData,
    qEnumValAt,
    qEnumValAtData,
    qInfoKeys,
    qInfoVals,
    qCount
};

const char* const kSql[qCount] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT 1 FROM keys WHERE id = ?",
    "SELECT id FROM keys WHERE parent = ? AND fold = ?",
    "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)",
    // An existing value keeps its spelling and its place in the enumeration.
    "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "SELECT type, length(data) FROM vals WHERE key = ? AND fold = ?",
    "SELECT type, length(data), data FROM vals WHERE key = ? AND fold = ?",
    "DELETE FROM vals WHERE key = ? AND fold = ?",
    "SELECT 1 FROM keys WHERE parent = ? LIMIT 1",
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "
    "DELETE FROM vals WHERE key IN (SELECT id FROM t)",
    "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "
    "DELETE FROM keys WHERE id IN (SELECT id FROM t) AND id <> ?2",
    // Enumeration continues from the name it gave last, so walking all n subkeys stays linear;
    // a jump to another index counts from the start.
    "SELECT name, fold FROM keys WHERE parent = ? AND fold > ? ORDER BY fold LIMIT 1",
    "SELECT name, fold FROM keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?",
    "SELECT rowid, name, type, length(data) FROM vals WHERE key = ? AND rowid > ? ORDER BY rowid LIMIT 1",
    "SELECT rowid, name, type, length(data), data FROM vals WHERE key = ? AND rowid > ? ORDER BY rowid LIMIT 1",
    "SELECT rowid, name, type, length(data) FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?",
    "SELECT rowid, name, type, length(data), data FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?",
    "SELECT name FROM keys WHERE parent = ?",
    "SELECT name, length(data) FROM vals WHERE key = ?",
};

// One connection to the file, used by one thread at a time, with its statements prepared once.
struct Conn {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmts[qCount] = {};
    uint64_t generation = 0;
    bool readOnly = false;
    Clock::time_point deadline;  // of the call running on it
    uint64_t wakeSeen = 0;       // the commit count its busy wait has seen
    // Key paths walked before, by starting key and folded path. Keys never move and their ids
    // are never reused, so an entry holds as long as its key still exists.
    std::unordered_map<std::u16string, sqlite3_int64> paths;
};

void closeConn(Conn* c)
{
    for (auto* s : c->stmts) sqlite3_finalize(s);
    sqlite3_close_v2(c->db);
    delete c;
}

class Stmt {
public:
    Stmt(Conn& c, Query q)
    {
        sqlite3_stmt*& s = c.stmts[q];
        if (!s) {
            int rc = sqlite3_prepare_v3(c.db, kSql[q], -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
            if (rc != SQLITE_OK) throw SqlFail{rc};
        }
        m_stmt = s;
    }
    // Reset at once, so that a statement never holds the read snapshot past its use.
    ~Stmt() { sqlite3_reset(m_stmt); }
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
    // Text of ASCII characters alone, which reads the same in every encoding; kept by the caller
    // until the statement is reset.
    Stmt& bindAscii(int i, const char* p, size_t n)
    {
        check(sqlite3_bind_text(m_stmt, i, n ? p : "", static_cast<int>(n), SQLITE_STATIC));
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

// The first column of the first row of a one-off statement.
sqlite3_int64 queryInt(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) throw SqlFail{rc};
    rc = sqlite3_step(s);
    sqlite3_int64 v = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw SqlFail{rc};
    return v;
}

std::string queryText(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) throw SqlFail{rc};
    rc = sqlite3_step(s);
    std::string v;
    if (rc == SQLITE_ROW) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        v = p ? p : "";
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw SqlFail{rc};
    return v;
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

bool isDamage(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

// ---- waiting for the lock -----------------------------------------------------------------------

// Counts the ends of write transactions in this process, so that a writer waiting for another
// connection of this process wakes as soon as that one is done. A writer of another process
// cannot wake us: the wait then looks again after a short, growing pause.
struct {
    std::mutex m;
    std::condition_variable cv;
    uint64_t count = 0;
} g_writes;

void writeEnded()
{
    {
        std::lock_guard<std::mutex> lock(g_writes.m);
        ++g_writes.count;
    }
    g_writes.cv.notify_all();
}

int busyWait(void* p, int n)
{
    auto* c = static_cast<Conn*>(p);
    auto now = Clock::now();
    if (now >= c->deadline) return 0;
    auto until = std::min(c->deadline, now + std::chrono::milliseconds(std::min(1 << std::min(n, 5), 20)));
    std::unique_lock<std::mutex> lock(g_writes.m);
    if (n == 0) c->wakeSeen = g_writes.count;
    g_writes.cv.wait_until(lock, until, [c] { return g_writes.count != c->wakeSeen; });
    c->wakeSeen = g_writes.count;
    return 1;
}

// ---- the store ----------------------------------------------------------------------------------

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused: a stale handle cannot alias a new key
    " parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    " (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'), (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
    " (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'), (4, 0, 'HKEY_USERS', 'HKEY_USERS');";
// Version 2 adds the index that keeps enumerating values linear; version 1 files are upgraded.
const char kUpgrade[] = "CREATE INDEX IF NOT EXISTS vals_key ON vals(key); PRAGMA user_version = 2;";
constexpr int kSchemaVersion = 2;

std::string storePath()
{
    if (const char* p = std::getenv("QANVIS_REGISTRY"); p && *p) return p;
    std::string dir = Xdg::SuiteFolder(Xdg::ConfigHome());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // a failure shows as the open failing
    return dir + "/registry.sqlite3";
}

struct Store {
    std::mutex m;
    std::condition_variable settled;  // an open attempt ended
    pid_t pid = 0;
    enum { Closed, Opening, Open } state = Closed;
    uint64_t generation = 1;
    std::string path;
    bool readOnly = false;
    LONG failure = ERROR_SUCCESS;  // of the last open, answered until retryAt
    Clock::time_point retryAt;
    Clock::duration backoff = Clock::duration::zero();
    std::vector<Conn*> idle;
} g_store;

// This process's id, kept up to date over fork without a system call on every registry call.
std::atomic<pid_t> g_pid{0};

pid_t currentPid()
{
    static const bool hooked = [] {
        g_pid = getpid();
        pthread_atfork(nullptr, nullptr, [] { g_pid = getpid(); });
        return true;
    }();
    (void)hooked;
    return g_pid.load(std::memory_order_relaxed);
}

// A connection inherited through fork belongs to the parent: the child leaves it alone (closing it
// could end the parent's locks or remove its log) and opens its own. Called with g_store.m held.
void forgetParent()
{
    if (g_store.pid == currentPid()) return;
    g_store.pid = currentPid();
    g_store.idle.clear();
    g_store.state = Store::Closed;
    ++g_store.generation;
    g_store.failure = ERROR_SUCCESS;
    g_store.backoff = Clock::duration::zero();
}

// May this process write the file (and create the journal beside it)?
bool writable(const std::string& path)
{
    std::string dir = std::filesystem::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    if (access(dir.c_str(), W_OK) != 0) return false;
    return access(path.c_str(), F_OK) != 0 || access(path.c_str(), W_OK) == 0;
}

// A file name as an SQLite URI that opens it as a file nobody changes.
std::string immutableUri(const std::string& path)
{
    std::string uri = "file:";
    for (char ch : path) {
        if (ch == '%' || ch == '?' || ch == '#') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(ch));
            uri += buf;
        } else {
            uri += ch;
        }
    }
    return uri + "?immutable=1";
}

int openConn(const std::string& path, bool readOnly, Conn*& out, bool immutable = false)
{
    auto* c = new Conn;
    c->readOnly = readOnly;
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    int rc = immutable ? sqlite3_open_v2(immutableUri(path).c_str(), &c->db, flags | SQLITE_OPEN_URI, nullptr)
                       : sqlite3_open_v2(path.c_str(), &c->db, flags, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(c->db, 1);
        c->deadline = Clock::now() + kReadWait;
        sqlite3_busy_handler(c->db, busyWait, c);
        // With WAL, NORMAL keeps every commit whole on a crash; a power cut may lose the latest
        // commits but never half of one.
        rc = sqlite3_exec(c->db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        closeConn(c);
        // A WAL file we may not write cannot be read without its index file beside it. With no
        // log file beside it either, no writer has it open and the file holds every commit:
        // it is read as it stands.
        if (readOnly && !immutable && (rc & 0xff) == SQLITE_READONLY && access((path + "-wal").c_str(), F_OK) != 0)
            return openConn(path, readOnly, out, true);
        return rc;
    }
    out = c;
    return SQLITE_OK;
}

// Whether an opened file is a sound store: readable, passing SQLite's check, with our tables and
// the predefined keys. version receives user_version (0 for a new file).
enum class Health { Sound, Damaged, Failed };
Health examine(Conn& c, int& version, int& rc)
{
    try {
        version = static_cast<int>(queryInt(c.db, "PRAGMA user_version"));
        if (version == 0 && queryInt(c.db, "SELECT count(*) FROM sqlite_master") == 0) return Health::Sound;
        if (queryText(c.db, "PRAGMA quick_check(1)") != "ok") return Health::Damaged;
        if (version == 0) return Health::Sound;  // tables begun by an older writer: completed below
        if (queryInt(c.db, "SELECT count(*) FROM keys WHERE id BETWEEN 1 AND 4 AND parent = 0") != 4)
            return Health::Damaged;
        queryInt(c.db, "SELECT count(*) FROM vals WHERE key = 0");
        return Health::Sound;
    } catch (const SqlFail& f) {
        rc = f.rc;
        // A missing table is no passing state of our own writers: the file is not a store.
        if (isDamage(f.rc) || (f.rc & 0xff) == SQLITE_ERROR) return Health::Damaged;
        return Health::Failed;
    }
}

std::string timeStamp()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Renames the damaged file and its journal files aside, unless another process did so already
// (the name then holds another file than the one examined). "" when nothing was renamed.
std::string renameAside(const std::string& path, const struct stat& examined, bool& gone)
{
    gone = false;
    struct stat now {};
    if (stat(path.c_str(), &now) != 0 || now.st_ino != examined.st_ino || now.st_dev != examined.st_dev) {
        gone = true;
        return "";
    }
    std::string aside = path + ".damaged-" + timeStamp();
    for (int i = 2; access(aside.c_str(), F_OK) == 0; ++i) aside = path + ".damaged-" + timeStamp() + "-" + std::to_string(i);
    if (std::rename(path.c_str(), aside.c_str()) != 0) return "";
    for (const char* ext : {"-wal", "-shm"}) {
        std::string from = path + ext;
        if (access(from.c_str(), F_OK) == 0) std::rename(from.c_str(), (aside + ext).c_str());
    }
    return aside;
}

// Opens the store: examines the file, puts a damaged one aside, switches to WAL and creates or
// upgrades the tables. Runs without the store's lock.
LONG openStore(const std::string& path, Conn*& out, bool& readOnly)
{
    for (int attempt = 0;; ++attempt) {
        readOnly = !writable(path);
        struct stat examined {};
        bool existed = stat(path.c_str(), &examined) == 0;
        Conn* c = nullptr;
        int rc = openConn(path, readOnly, c);
        if (rc != SQLITE_OK && !isDamage(rc)) {
            logLine("Registry: cannot open \"%s\": %s", path.c_str(), sqlite3_errstr(rc));
            return mapError(rc);
        }
        int version = 0;
        Health health = Health::Damaged;
        if (c) {
            c->deadline = Clock::now() + kWriteWait;
            health = examine(*c, version, rc);
        }
        if (health == Health::Failed) {
            logLine("Registry: cannot read \"%s\": %s", path.c_str(), sqlite3_errmsg(c->db));
            closeConn(c);
            return mapError(rc);
        }
        if (health == Health::Damaged) {
            if (c) closeConn(c);
            bool gone = false;
            std::string aside = readOnly || !existed || attempt > 1 ? "" : renameAside(path, examined, gone);
            if (gone) continue;  // another process put it aside already
            if (aside.empty()) {
                logLine("Registry: the store \"%s\" is damaged and cannot be put aside", path.c_str());
                return ERROR_REGISTRY_CORRUPT;
            }
            logLine("Registry: the store \"%s\" was damaged; it is kept as \"%s\" and a new, empty store was started",
                    path.c_str(), aside.c_str());
            tellDamage(aside);
            continue;
        }
        if (readOnly) {
            if (version == 0) {
                logLine("Registry: the read-only file \"%s\" holds no store", path.c_str());
                closeConn(c);
                return ERROR_REGISTRY_CORRUPT;
            }
            out = c;
            return ERROR_SUCCESS;
        }
        // Switching to WAL and upgrading an older store need the write lock: when another
        // process holds it, the store is used as it is this time rather than waiting.
        c->deadline = Clock::now();
        try {
            if (queryText(c->db, "PRAGMA journal_mode") != "wal")
                sqlite3_exec(c->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        } catch (const SqlFail&) {
        }
        if (version > 0 && version < kSchemaVersion) {
            if (sqlite3_exec(c->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
                if (sqlite3_exec(c->db, kUpgrade, nullptr, nullptr, nullptr) == SQLITE_OK)
                    sqlite3_exec(c->db, "COMMIT", nullptr, nullptr, nullptr);
                else
                    sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        c->deadline = Clock::now() + kWriteWait;
        try {
            if (version == 0) {
                // Only a new file is written at open; an existing store is only read.
                exec(c->db, "BEGIN IMMEDIATE");
                try {
                    if (queryInt(c->db, "PRAGMA user_version") < kSchemaVersion) {
                        exec(c->db, kSchema);
                        exec(c->db, kUpgrade);
                    }
                    exec(c->db, "COMMIT");
                } catch (const SqlFail&) {
                    sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            }
        } catch (const SqlFail& f) {
            logLine("Registry: cannot prepare \"%s\": %s", path.c_str(), sqlite3_errmsg(c->db));
            closeConn(c);
            return mapError(f.rc);
        }
        out = c;
        return ERROR_SUCCESS;
    }
}

// A connection for one call, opening the store first when needed; waits for another thread's
// open at most until the deadline.
LONG acquire(Conn*& out, Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(g_store.m);
    forgetParent();
    for (;;) {
        if (g_store.state == Store::Open) break;
        if (g_store.state == Store::Opening) {
            if (!g_store.settled.wait_until(lock, deadline, [] { return g_store.state != Store::Opening; }))
                return ERROR_TIMEOUT;
            continue;
        }
        if (g_store.failure != ERROR_SUCCESS && Clock::now() < g_store.retryAt) return g_store.failure;
        g_store.state = Store::Opening;
        const uint64_t generation = g_store.generation;
        const std::string path = storePath();
        lock.unlock();
        Conn* c = nullptr;
        bool readOnly = false;
        LONG err = openStore(path, c, readOnly);
        lock.lock();
        if (g_store.generation != generation) {  // reset meanwhile: this open counts no more
            if (c) closeConn(c);
            continue;
        }
        if (err != ERROR_SUCCESS) {
            g_store.state = Store::Closed;
            g_store.failure = err;
            g_store.backoff = g_store.backoff == Clock::duration::zero()
                                  ? Clock::duration(kFirstBackoff)
                                  : std::min<Clock::duration>(g_store.backoff * 2, kMaxBackoff);
            g_store.retryAt = Clock::now() + g_store.backoff;
            g_store.settled.notify_all();
            return err;
        }
        c->generation = generation;
        g_store.state = Store::Open;
        g_store.path = path;
        g_store.readOnly = readOnly;
        g_store.failure = ERROR_SUCCESS;
        g_store.backoff = Clock::duration::zero();
        g_store.settled.notify_all();
        out = c;
        return ERROR_SUCCESS;
    }
    while (!g_store.idle.empty()) {
        Conn* c = g_store.idle.back();
        g_store.idle.pop_back();
        if (c->generation == g_store.generation) {
            out = c;
            return ERROR_SUCCESS;
        }
        closeConn(c);
    }
    const uint64_t generation = g_store.generation;
    const std::string path = g_store.path;
    const bool readOnly = g_store.readOnly;
    lock.unlock();
    Conn* c = nullptr;
    int rc = openConn(path, readOnly, c);
    if (rc != SQLITE_OK) {
        logLine("Registry: cannot open \"%s\": %s", path.c_str(), sqlite3_errstr(rc));
        return mapError(rc);
    }
    c->generation = generation;
    out = c;
    return ERROR_SUCCESS;
}

void release(Conn* c)
{
    {
        std::lock_guard<std::mutex> lock(g_store.m);
        if (g_store.pid != currentPid()) return;  // forked meanwhile: not ours to close
        if (c->generation == g_store.generation && g_store.state == Store::Open && g_store.idle.size() < kMaxIdle) {
            g_store.idle.push_back(c);
            return;
        }
    }
    closeConn(c);
}

// After damage turned up in use: the next call opens the store anew and examines it.
void suspectDamage(uint64_t generation)
{
    std::lock_guard<std::mutex> lock(g_store.m);
    if (g_store.generation != generation || g_store.state != Store::Open) return;
    g_store.state = Store::Closed;
    ++g_store.generation;
}

// Single: the body runs one statement, which reads one snapshot by itself; no transaction is opened.
enum class Tx { Read, Write, Single };

// A single-statement read that cannot answer alone asks for the full read with this result.
constexpr LONG kNeedTransaction = -1;

// Runs body(conn) in one transaction on a connection of this call. A body result other than
// ERROR_SUCCESS rolls the transaction back.
template <typename F> LONG run(Tx tx, const char* what, F&& body)
{
    const auto deadline = Clock::now() + (tx == Tx::Write ? kWriteWait : kReadWait);
    Conn* c = nullptr;
    if (LONG err = acquire(c, deadline)) return err;
    if (tx == Tx::Write && c->readOnly) {
        release(c);
        logLine("Registry: %s refused: the store is read-only", what);
        return ERROR_ACCESS_DENIED;
    }
    c->deadline = deadline;
    LONG result;
    try {
        if (tx == Tx::Single) {
            result = body(*c);
        } else {
            Stmt(*c, tx == Tx::Write ? qBeginWrite : qBegin).step();
            result = body(*c);
            Stmt(*c, result == ERROR_SUCCESS ? qCommit : qRollback).step();
        }
    } catch (const SqlFail& f) {
        // Never the data or a value name in the log: either may be a secret.
        logLine("Registry: %s failed: %s", what, sqlite3_errmsg(c->db));
        if (!sqlite3_get_autocommit(c->db)) sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (isDamage(f.rc)) suspectDamage(c->generation);
        result = mapError(f.rc);
    } catch (const std::bad_alloc&) {
        if (!sqlite3_get_autocommit(c->db)) sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
        result = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (tx == Tx::Write) writeEnded();
    release(c);
    return result;
}

// ---- handles ------------------------------------------------------------------------------------

struct OpenKey {
    KeyId id;
    REGSAM access;
    // Where the last enumeration call left off.
    DWORD keyIndex = ~0u;
    std::u16string keyFold;
    DWORD valueIndex = ~0u;
    sqlite3_int64 valueRowid = 0;
};

// Open keys are ids of the process-wide handle table, so a closed handle is refused by its
// generation and never reaches a key opened later. The lock guards the enumeration positions; it
// is held only for bookkeeping, never through a store call.
std::mutex g_handleLock;

std::shared_ptr<OpenKey> openKey(HKEY h)
{
    if (!h || !HandleTable::IsId(h)) return nullptr;
    return HandleTable::GetAs<OpenKey>(HandleTable::IdOf(h), HandleTable::Kind::RegistryKey);
}

KeyId predefinedId(HKEY h)
{
    if (h == HKEY_CLASSES_ROOT) return kClassesRoot;
    if (h == HKEY_CURRENT_USER) return kCurrentUser;
    if (h == HKEY_LOCAL_MACHINE) return kLocalMachine;
    if (h == HKEY_USERS) return kUsers;
    return 0;
}

// The key behind a handle, checking the rights the operation needs.
LONG resolve(HKEY h, REGSAM need, KeyId& id)
{
    if (KeyId root = predefinedId(h)) {
        id = root;
        return ERROR_SUCCESS;
    }
    std::shared_ptr<OpenKey> k = openKey(h);
    if (!k) return ERROR_INVALID_HANDLE;
    if ((k->access & need) != need) return ERROR_ACCESS_DENIED;
    id = k->id;
    return ERROR_SUCCESS;
}

// Resolves a handle and checks that its key was not deleted meanwhile (also by another process).
// The predefined keys were checked when the store was opened.
LONG resolveAlive(Conn& c, HKEY h, REGSAM need, KeyId& id)
{
    if (LONG err = resolve(h, need, id)) return err;
    if (id <= kUsers) return ERROR_SUCCESS;
    Stmt s(c, qKeyAlive);
    return s.bind(1, id).step() ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY newHandle(KeyId id, REGSAM access)
{
    auto k = std::make_shared<OpenKey>(OpenKey{id, access});
    return HandleTable::HandleOf<HKEY>(HandleTable::Insert(HandleTable::Kind::RegistryKey, std::move(k)));
}

// ---- names --------------------------------------------------------------------------------------

// Names compare by the platform's one case folding; the store keeps the folded names.
// ASCII (nearly every name) folded in line: a key path is folded on every read.
char16_t foldChar(char16_t c)
{
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
    return TextConv::FoldCase(c);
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

KeyId findChild(Conn& c, KeyId parent, std::u16string_view name)
{
    std::u16string f = fold(name);
    Stmt s(c, qFindChild);
    s.bind(1, parent).bind(2, f);
    return s.step() ? s.integer(0) : 0;
}

void pathCacheKey(KeyId from, LPCTSTR path, std::u16string& cacheKey)
{
    cacheKey.assign(reinterpret_cast<const char16_t*>(&from), sizeof from / sizeof(char16_t));
    for (char16_t ch : view(path)) cacheKey.push_back(foldChar(ch));
}

std::u16string pathCacheKey(KeyId from, LPCTSTR path)
{
    std::u16string cacheKey;
    pathCacheKey(from, path, cacheKey);
    return cacheKey;
}

// The key a path led to before, unchecked: it may have been deleted since. False when the path
// was not walked on this connection (or is malformed).
bool cachedPath(Conn& c, KeyId from, LPCTSTR path, KeyId& id)
{
    if (view(path).empty()) {
        id = from;
        return true;
    }
    // Built where the calling thread built the last one: a read of a setting allocates nothing.
    thread_local std::u16string cacheKey;
    pathCacheKey(from, path, cacheKey);
    auto it = c.paths.find(cacheKey);
    if (it == c.paths.end()) return false;
    id = it->second;
    return true;
}

LONG walk(Conn& c, KeyId from, LPCTSTR path, KeyId& id)
{
    std::vector<std::u16string_view> parts;
    if (LONG err = splitPath(path, parts)) return err;
    id = from;
    if (parts.empty()) return ERROR_SUCCESS;
    std::u16string cacheKey = pathCacheKey(from, path);
    if (auto it = c.paths.find(cacheKey); it != c.paths.end()) {
        if (Stmt(c, qKeyAlive).bind(1, it->second).step()) {
            id = it->second;
            return ERROR_SUCCESS;
        }
        c.paths.erase(it);
    }
    for (auto part : parts)
        if (!(id = findChild(c, id, part))) return ERROR_FILE_NOT_FOUND;
    if (c.paths.size() >= 512) c.paths.clear();
    c.paths.emplace(std::move(cacheKey), id);
    return ERROR_SUCCESS;
}

// Walks a path from a key, creating the levels that are missing.
LONG createPath(Conn& c, KeyId from, LPCTSTR path, KeyId& id, DWORD& disposition)
{
    std::vector<std::u16string_view> parts;
    if (LONG err = splitPath(path, parts)) return err;
    id = from;
    disposition = REG_OPENED_EXISTING_KEY;
    for (auto part : parts) {
        KeyId child = findChild(c, id, part);
        disposition = REG_OPENED_EXISTING_KEY;
        if (!child) {
            std::u16string f = fold(part);
            Stmt ins(c, qInsertKey);
            ins.bind(1, id).bind(2, part).bind(3, f).step();
            child = sqlite3_last_insert_rowid(c.db);
            disposition = REG_CREATED_NEW_KEY;
        }
        id = child;
    }
    return ERROR_SUCCESS;
}

void setValue(Conn& c, KeyId id, LPCTSTR name, DWORD type, const void* data, DWORD size)
{
    std::u16string_view n = view(name);
    std::u16string f = fold(n);
    Stmt s(c, qSetValue);
    s.bind(1, id).bind(2, n).bind(3, f).bind(4, type).bindBlob(5, data, size).step();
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

// Reads one value of a key into the caller's buffer; typeMask filters as RegGetValue does.
LONG queryValue(Conn& c, KeyId id, LPCTSTR name, DWORD typeMask, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    std::u16string f = fold(view(name));
    // An ASCII name (the most) is bound as the UTF-8 the store keeps, which spares SQLite its own
    // conversion of the UTF-16 text on every read.
    char ascii[64];
    const bool bindAscii = f.size() < sizeof ascii && std::all_of(f.begin(), f.end(), [](char16_t ch) { return ch < 0x80; });
    if (bindAscii) std::copy(f.begin(), f.end(), ascii);
    // Only the size is read unless the data is wanted.
    Stmt s(c, lpData ? qValueData : qValueSize);
    s.bind(1, id);
    if (bindAscii) s.bindAscii(2, ascii, f.size());
    else s.bind(2, f);
    if (!s.step()) return ERROR_FILE_NOT_FOUND;
    DWORD type = static_cast<DWORD>(s.integer(0));
    if (typeMask != RRF_RT_ANY && (type > 15 || !(typeMask & (1u << type)))) return ERROR_UNSUPPORTED_TYPE;
    if (lpType) *lpType = type;
    DWORD size = static_cast<DWORD>(s.integer(1));
    const void* data = lpData && size <= *lpcbData ? s.blob(2) : nullptr;
    return copyData(data, size, lpData, lpcbData);
}

void deleteTree(Conn& c, KeyId top, bool keepTop)
{
    Stmt(c, qDeleteTreeVals).bind(1, top).step();
    Stmt(c, qDeleteTreeKeys).bind(1, top).bind(2, keepTop ? top : 0).step();
}

}  // namespace

LONG RegCreateKeyEx(HKEY hKey, LPCTSTR lpSubKey, DWORD, LPCTSTR, DWORD, REGSAM samDesired, LPSECURITY_ATTRIBUTES,
                    PHKEY phkResult, LPDWORD lpdwDisposition)
{
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    KeyId id = 0;
    DWORD disposition = REG_OPENED_EXISTING_KEY;
    LONG r = run(Tx::Write, "creating a key", [&](Conn& c) -> LONG {
        if (LONG err = resolveAlive(c, hKey, 0, id)) return err;
        return createPath(c, id, lpSubKey, id, disposition);
    });
    if (r != ERROR_SUCCESS) return r;
    *phkResult = newHandle(id, samDesired);
    if (!*phkResult) return ERROR_NOT_ENOUGH_MEMORY;  // the handle table is full
    if (lpdwDisposition) *lpdwDisposition = disposition;
    return ERROR_SUCCESS;
}

LONG RegCreateKey(HKEY hKey, LPCTSTR lpSubKey, PHKEY phkResult)
{
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if (view(lpSubKey).empty()) {
        KeyId id;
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
    LONG r = run(Tx::Read, "opening a key", [&](Conn& c) -> LONG {
        KeyId from;
        if (LONG err = resolveAlive(c, hKey, 0, from)) return err;
        return walk(c, from, lpSubKey, id);
    });
    if (r != ERROR_SUCCESS) return r;
    *phkResult = newHandle(id, samDesired);
    return *phkResult ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;  // else the handle table is full
}

LONG RegOpenKey(HKEY hKey, LPCTSTR lpSubKey, PHKEY phkResult)
{
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    if (view(lpSubKey).empty()) {
        KeyId id;
        if (LONG err = resolve(hKey, 0, id)) return err;
        *phkResult = hKey;
        return ERROR_SUCCESS;
    }
    return RegOpenKeyEx(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LONG RegCloseKey(HKEY hKey)
{
    if (predefinedId(hKey)) return ERROR_SUCCESS;
    if (!hKey || !HandleTable::IsId(hKey)) return ERROR_INVALID_HANDLE;
    if (!HandleTable::Remove(HandleTable::IdOf(hKey), HandleTable::Kind::RegistryKey)) return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY hKey, LPCTSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    return run(Tx::Write, "setting a value", [&](Conn& c) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(c, hKey, KEY_SET_VALUE, id)) return err;
        setValue(c, id, lpValueName, dwType, lpData, cbData);
        return ERROR_SUCCESS;
    });
}

LONG RegSetKeyValue(HKEY hKey, LPCTSTR lpSubKey, LPCTSTR lpValueName, DWORD dwType, LPCVOID lpData, DWORD cbData)
{
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    return run(Tx::Write, "setting a value", [&](Conn& c) -> LONG {
        KeyId id;
        DWORD disposition;
        if (LONG err = resolveAlive(c, hKey, view(lpSubKey).empty() ? KEY_SET_VALUE : 0, id)) return err;
        if (LONG err = createPath(c, id, lpSubKey, id, disposition)) return err;
        setValue(c, id, lpValueName, dwType, lpData, cbData);
        return ERROR_SUCCESS;
    });
}

// The value reads first try the value's own row alone, under the key id the handle or the cached
// path gives. A key's values are deleted in the transaction that deletes it, so a row found proves
// the key alive in the very snapshot it was read from, and the read is answered by that one
// statement. Only a miss (the value or the key missing, or the path not walked yet) takes the full
// read, which checks the key and walks the path again.
static LONG quickQueryValue(HKEY hKey, LPCTSTR lpSubKey, LPCTSTR lpValue, REGSAM need, DWORD typeMask, LPDWORD lpType,
                     LPBYTE lpData, LPDWORD lpcbData)
{
    return run(Tx::Single, "reading a value", [&](Conn& c) -> LONG {
        KeyId id;
        if (LONG err = resolve(hKey, need, id)) return err;
        if (!cachedPath(c, id, lpSubKey, id)) return kNeedTransaction;
        const LONG rc = queryValue(c, id, lpValue, typeMask, lpType, lpData, lpcbData);
        return rc == ERROR_FILE_NOT_FOUND ? kNeedTransaction : rc;
    });
}

LONG RegQueryValueEx(HKEY hKey, LPCTSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    const LONG quick = quickQueryValue(hKey, nullptr, lpValueName, KEY_QUERY_VALUE, RRF_RT_ANY, lpType, lpData, lpcbData);
    if (quick != kNeedTransaction) return quick;
    return run(Tx::Read, "reading a value", [&](Conn& c) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(c, hKey, KEY_QUERY_VALUE, id)) return err;
        return queryValue(c, id, lpValueName, RRF_RT_ANY, lpType, lpData, lpcbData);
    });
}

LONG RegGetValue(HKEY hKey, LPCTSTR lpSubKey, LPCTSTR lpValue, DWORD dwFlags, LPDWORD pdwType, PVOID pvData,
                 LPDWORD pcbData)
{
    if (pvData && !pcbData) return ERROR_INVALID_PARAMETER;
    DWORD mask = dwFlags & RRF_RT_ANY;
    if (!mask) return ERROR_INVALID_PARAMETER;
    const REGSAM need = view(lpSubKey).empty() ? KEY_QUERY_VALUE : 0;
    const LONG quick = quickQueryValue(hKey, lpSubKey, lpValue, need, mask, pdwType, static_cast<LPBYTE>(pvData), pcbData);
    if (quick != kNeedTransaction) return quick;
    return run(Tx::Read, "reading a value", [&](Conn& c) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(c, hKey, view(lpSubKey).empty() ? KEY_QUERY_VALUE : 0, id)) return err;
        if (LONG err = walk(c, id, lpSubKey, id)) return err;
        return queryValue(c, id, lpValue, mask, pdwType, static_cast<LPBYTE>(pvData), pcbData);
    });
}

LONG RegDeleteValue(HKEY hKey, LPCTSTR lpValueName)
{
    return run(Tx::Write, "deleting a value", [&](Conn& c) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(c, hKey, KEY_SET_VALUE, id)) return err;
        std::u16string f = fold(view(lpValueName));
        Stmt(c, qDeleteValue).bind(1, id).bind(2, f).step();
        return sqlite3_changes(c.db) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKey(HKEY hKey, LPCTSTR lpSubKey)
{
    if (!lpSubKey) return ERROR_INVALID_PARAMETER;
    return run(Tx::Write, "deleting a key", [&](Conn& c) -> LONG {
        KeyId from, id;
        if (LONG err = resolveAlive(c, hKey, 0, from)) return err;
        if (LONG err = walk(c, from, lpSubKey, id)) return err;
        if (id <= kUsers) return ERROR_ACCESS_DENIED;  // a predefined key
        if (Stmt(c, qHasChild).bind(1, id).step()) return ERROR_ACCESS_DENIED;
        deleteTree(c, id, false);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteTree(HKEY hKey, LPCTSTR lpSubKey)
{
    return run(Tx::Write, "deleting a key", [&](Conn& c) -> LONG {
        KeyId from, id;
        if (LONG err = resolveAlive(c, hKey, 0, from)) return err;
        if (LONG err = walk(c, from, lpSubKey, id)) return err;
        deleteTree(c, id, id == from);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPTSTR lpName, LPDWORD lpcchName, LPDWORD, LPTSTR lpClass,
                  LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    return run(Tx::Read, "enumerating keys", [&](Conn& c) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(c, hKey, KEY_ENUMERATE_SUB_KEYS, id)) return err;
        std::shared_ptr<OpenKey> k = predefinedId(hKey) ? nullptr : openKey(hKey);
        std::u16string after;
        bool next = false;
        if (k) {
            std::lock_guard<std::mutex> lock(g_handleLock);
            if (dwIndex == 0 || (k->keyIndex != ~0u && dwIndex == k->keyIndex + 1)) {
                next = true;
                if (dwIndex) after = k->keyFold;
            }
        }
        Stmt s(c, next ? qEnumKeyAfter : qEnumKeyAt);
        s.bind(1, id);
        if (next)
            s.bind(2, after);
        else
            s.bind(2, dwIndex);
        if (!s.step()) return ERROR_NO_MORE_ITEMS;
        if (LONG err = copyName(s.text(0), lpName, lpcchName)) return err;
        if (k) {
            std::u16string_view f = s.text(1);
            std::lock_guard<std::mutex> lock(g_handleLock);
            k->keyIndex = dwIndex;
            k->keyFold.assign(f);
        }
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
    return run(Tx::Read, "enumerating values", [&](Conn& c) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(c, hKey, KEY_QUERY_VALUE, id)) return err;
        std::shared_ptr<OpenKey> k = predefinedId(hKey) ? nullptr : openKey(hKey);
        sqlite3_int64 after = 0;
        bool next = dwIndex == 0;
        if (k && dwIndex) {
            std::lock_guard<std::mutex> lock(g_handleLock);
            if (k->valueIndex != ~0u && dwIndex == k->valueIndex + 1) {
                next = true;
                after = k->valueRowid;
            }
        }
        Stmt s(c, next ? (lpData ? qEnumValAfterData : qEnumValAfter) : (lpData ? qEnumValAtData : qEnumValAt));
        s.bind(1, id).bind(2, next ? after : dwIndex);
        if (!s.step()) return ERROR_NO_MORE_ITEMS;
        if (k) {
            std::lock_guard<std::mutex> lock(g_handleLock);
            k->valueIndex = dwIndex;
            k->valueRowid = s.integer(0);
        }
        if (LONG err = copyName(s.text(1), lpValueName, lpcchValueName)) return err;
        if (lpType) *lpType = static_cast<DWORD>(s.integer(2));
        DWORD size = static_cast<DWORD>(s.integer(3));
        const void* data = lpData && size <= *lpcbData ? s.blob(4) : nullptr;
        return copyData(data, size, lpData, lpcbData);
    });
}

LONG RegQueryInfoKey(HKEY hKey, LPTSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                     LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                     PFILETIME lpftLastWriteTime)
{
    return run(Tx::Read, "reading key information", [&](Conn& c) -> LONG {
        KeyId id;
        if (LONG err = resolveAlive(c, hKey, KEY_QUERY_VALUE, id)) return err;
        // Name lengths are counted in UTF-16 units without the terminator, data sizes in bytes.
        DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
        {
            Stmt keys(c, qInfoKeys);
            keys.bind(1, id);
            for (; keys.step(); ++subKeys) maxSubKey = std::max(maxSubKey, static_cast<DWORD>(keys.text(0).size()));
        }
        Stmt vals(c, qInfoVals);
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
    return resolve(hKey, 0, id);
}

void RegistryStoreReset()
{
    std::vector<Conn*> closing;
    {
        std::lock_guard<std::mutex> lock(g_store.m);
        if (g_store.pid == currentPid()) closing.swap(g_store.idle);
        g_store.idle.clear();
        g_store.pid = currentPid();
        g_store.state = Store::Closed;
        ++g_store.generation;
        g_store.failure = ERROR_SUCCESS;
        g_store.backoff = Clock::duration::zero();
        g_store.settled.notify_all();
    }
    for (Conn* c : closing) closeConn(c);
}

void RegistrySetLogSink(RegistryLogSink sink) { g_sink.store(sink); }

void RegistryLog(const char* line) { logLine("%s", line); }

void RegistrySetDamageHandler(RegistryDamageHandler handler)
{
    std::u16string pending;
    {
        std::lock_guard<std::mutex> lock(g_damageLock);
        g_damageHandler = handler;
        if (!handler || g_damagePending.empty()) return;
        pending.swap(g_damagePending);
    }
    handler(pending.c_str());
}
