#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Convert.h"
#include "Profile.h"
#include "HandleReuse.h"
#include "Registry.h"
#include "TestStoreLock.h"

extern char** environ;

namespace {

constexpr const char16_t* kAppKey = u"Software\\QanvisNG HD\\Test";

LONG setString(HKEY k, LPCTSTR name, std::u16string_view s, DWORD type = REG_SZ)
{
    return RegSetValueEx(k, name, 0, type, reinterpret_cast<const BYTE*>(s.data()),
                         static_cast<DWORD>((s.size() + 1) * sizeof(TCHAR)));
}

// Reads a value with the two-step size protocol.
LONG queryBytes(HKEY k, LPCTSTR name, std::vector<BYTE>& out, DWORD* type = nullptr)
{
    DWORD size = 0;
    LONG rc = RegQueryValueEx(k, name, nullptr, type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    out.assign(size, 0);
    return RegQueryValueEx(k, name, nullptr, type, out.data(), &size);
}

std::u16string queryString(HKEY k, LPCTSTR name)
{
    std::vector<BYTE> b;
    DWORD type = 0;
    if (queryBytes(k, name, b, &type) != ERROR_SUCCESS || type != REG_SZ || b.size() < 2) return u"<missing>";
    return std::u16string(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2 - 1);
}

HKEY openApp(REGSAM sam = KEY_ALL_ACCESS)
{
    HKEY k = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kAppKey, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &k, nullptr))
        return nullptr;
    return k;
}

// Sets one string of the application key on a store opened for it alone, and closes the store.
LONG storeAlone(LPCTSTR name, std::u16string_view s)
{
    RegistryStoreReset();
    HKEY k = openApp();
    LONG rc = k ? setString(k, name, s) : ERROR_INVALID_HANDLE;
    if (k) RegCloseKey(k);
    RegistryStoreReset();
    return rc;
}

// The writer loop of the kill test: value i holds i in its first 4 bytes, then a fill byte of its own,
// and has a length of its own.
DWORD loopSize(DWORD i) { return 2 * 1024 * 1024 + i * 4099; }
BYTE loopFill(DWORD i) { return static_cast<BYTE>(i % 250 + 1); }
std::vector<BYTE> loopValue(DWORD i)
{
    std::vector<BYTE> v(loopSize(i), loopFill(i));
    std::memcpy(v.data(), &i, sizeof i);
    return v;
}

// --- roles of this program when started as a child by the process tests --------------------------

int childWrite()
{
    HKEY k = openApp();
    if (!k) return 10;
    if (queryString(k, u"FromParent") != u"parent text") return 11;
    if (setString(k, u"FromChild", u"child text")) return 12;
    RegCloseKey(k);
    return 0;
}

// Deletes the key "Sub" of the application key with all it holds and makes it again, with a new
// value: the key gets a new id.
int childRemake()
{
    HKEY k = openApp();
    if (!k) return 40;
    if (RegDeleteTree(k, u"Sub")) return 41;
    const DWORD two = 2;
    if (RegSetKeyValue(k, u"Sub", u"Fresh", REG_DWORD, &two, sizeof two)) return 42;
    RegCloseKey(k);
    return 0;
}

int childLoop()
{
    int fd = std::atoi(std::getenv("QANVIS_REGISTRY_TEST_FD"));
    HKEY k = openApp();
    if (!k) return 20;
    for (DWORD i = 1; i < 100000; ++i) {
        std::vector<BYTE> v = loopValue(i);
        if (RegSetValueEx(k, u"Blob", 0, REG_BINARY, v.data(), static_cast<DWORD>(v.size()))) return 21;
        if (write(fd, &i, sizeof i) != sizeof i) return 22;
    }
    return 23;
}

// Dies by SIGXFSZ in the middle of a write: the file size limit lies 1 MB beyond the database as it
// is, well short of the 16 MB the new value needs.
int childFileLimit()
{
    signal(SIGXFSZ, SIG_DFL);
    std::error_code ec;
    auto size = std::filesystem::file_size(std::getenv("QANVIS_REGISTRY"), ec);
    if (ec) return 34;
    rlimit lim{size + 1024 * 1024, size + 1024 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &lim)) return 30;
    HKEY k = openApp();
    if (!k) return 31;
    std::vector<BYTE> v(16 * 1024 * 1024, 'N');
    LONG rc = RegSetValueEx(k, u"Blob", 0, REG_BINARY, v.data(), static_cast<DWORD>(v.size()));
    return rc == ERROR_SUCCESS ? 32 : 33;
}

const int g_childRole = [] {
    const char* role = std::getenv("QANVIS_REGISTRY_TEST_CHILD");
    if (!role) return 0;
    std::string r = role;
    int code = r == "write" ? childWrite() : r == "remake" ? childRemake() : r == "loop" ? childLoop() : r == "filelimit" ? childFileLimit() : 99;
    _exit(code);
}();

// Starts this test program again in a child role; it inherits the environment (QANVIS_REGISTRY).
pid_t spawnChild(const std::string& role, int fd = -1)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("QANVIS_REGISTRY_TEST_CHILD=" + role);
    if (fd >= 0) env.push_back("QANVIS_REGISTRY_TEST_FD=" + std::to_string(fd));
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execve(exe.c_str(), argv, envp.data());
        _exit(127);
    }
    return pid;
}

// Runs this program in a child role to its end: its exit code, or -1 when it did not end normally.
int runChild(const std::string& role)
{
    const pid_t pid = spawnChild(role);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Collects the store's log lines while it lives.
struct LogCapture {
    static inline std::mutex lock;
    static inline std::vector<std::string> lines;
    LogCapture()
    {
        std::lock_guard<std::mutex> g(lock);
        lines.clear();
        RegistrySetLogSink(&Add);
    }
    ~LogCapture() { RegistrySetLogSink(nullptr); }
    static void Add(const char* line)
    {
        std::lock_guard<std::mutex> g(lock);
        lines.emplace_back(line);
    }
    size_t Count(const std::string& word) const
    {
        std::lock_guard<std::mutex> g(lock);
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(word) != std::string::npos; });
    }
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "qanvis-registry-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_path = m_dir + "/registry.sqlite3";
        setenv("QANVIS_REGISTRY", m_path.c_str(), 1);
        RegistryStoreReset();
    }
    void TearDown() override
    {
        RegistryStoreReset();
        unsetenv("QANVIS_REGISTRY");
        std::filesystem::remove_all(m_dir);
    }
    std::string m_dir, m_path;
};

TEST_F(RegistryTest, CreateSetQueryEnumDelete)
{
    HKEY k = nullptr;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kAppKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kAppKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &again, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);

    // A string is stored as UTF-16LE with its terminator, exactly the bytes given.
    ASSERT_EQ(setString(k, u"Name", u"Größe"), ERROR_SUCCESS);
    const BYTE utf16le[] = {'G', 0, 'r', 0, 0xF6, 0, 0xDF, 0, 'e', 0, 0, 0};
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(k, u"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof utf16le);
    BYTE small[4] = {1, 2, 3, 4};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(k, u"Name", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof utf16le);
    EXPECT_EQ(small[0], 1);  // untouched
    BYTE buf[64];
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(k, u"Name", nullptr, &type, buf, &size), ERROR_SUCCESS);
    ASSERT_EQ(size, sizeof utf16le);
    EXPECT_EQ(std::memcmp(buf, utf16le, size), 0);
    EXPECT_EQ(RegQueryValueEx(k, u"Name", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(k, u"Name", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(k, u"Missing", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);

    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    const std::vector<Case> cases = {
        {u"Count", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {u"Big", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Blob", REG_BINARY, std::vector<BYTE>(70000, 0xAB)},
        {u"Empty", REG_BINARY, {}},
        {u"", REG_SZ, {'d', 0, 0, 0}},  // the key's default value
        {u"Path", REG_EXPAND_SZ, {'%', 0, 'X', 0, '%', 0, 0, 0}},
        {u"List", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {u"Nothing", REG_NONE, {9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        ASSERT_EQ(RegSetValueEx(k, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
        std::vector<BYTE> got;
        ASSERT_EQ(queryBytes(k, c.name, got, &type), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(got, c.data);
    }
    // NULL reads and writes the default value too.
    EXPECT_EQ(queryString(k, nullptr), u"d");

    // Overwriting changes type and data but keeps the place in the enumeration.
    ASSERT_EQ(setString(k, u"Count", u"many"), ERROR_SUCCESS);
    EXPECT_EQ(queryString(k, u"Count"), u"many");

    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        TCHAR name[32];
        DWORD cch = 32, t = 0, cb = 0;
        LONG rc = RegEnumValue(k, i, name, &cch, nullptr, &t, nullptr, &cb);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(std::char_traits<char16_t>::length(name), cch);
        names.emplace_back(name, cch);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Name", u"Count", u"Big", u"Blob", u"Empty", u"", u"Path",
                                                  u"List", u"Nothing"}));
    {
        TCHAR name[4];
        DWORD cch = 4, cb = 2;
        BYTE data[2];
        EXPECT_EQ(RegEnumValue(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);  // "Name"
        cch = 8;
        TCHAR name8[8];
        EXPECT_EQ(RegEnumValue(k, 0, name8, &cch, nullptr, nullptr, data, &cb), ERROR_MORE_DATA);
        EXPECT_EQ(cb, sizeof utf16le);
    }

    // Subkeys enumerate case-insensitively sorted, in their own spelling.
    for (auto sub : {u"beta", u"Alpha", u"GAMMA\\deep"}) {
        HKEY s = nullptr;
        ASSERT_EQ(RegCreateKey(k, sub, &s), ERROR_SUCCESS);
        RegCloseKey(s);
    }
    std::vector<std::u16string> keys;
    for (DWORD i = 0;; ++i) {
        TCHAR name[32];
        DWORD cch = 32;
        LONG rc = RegEnumKeyEx(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        keys.emplace_back(name, cch);
    }
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"Alpha", u"beta", u"GAMMA"}));
    {
        TCHAR name[5];
        DWORD cch = 5;
        EXPECT_EQ(RegEnumKeyEx(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    }

    DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, &maxData,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    EXPECT_EQ(maxSub, 5u);  // "Alpha", "GAMMA"
    EXPECT_EQ(values, 9u);
    EXPECT_EQ(maxName, 7u);  // "Nothing"
    EXPECT_EQ(maxData, 70000u);

    EXPECT_EQ(RegDeleteValue(k, u"Blob"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k, u"Blob"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, &maxData,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 8u);
    EXPECT_EQ(maxData, sizeof utf16le);  // "Name" is the largest left
    EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);

    // A key with subkeys is not deleted by RegDeleteKey; RegDeleteTree removes it whole.
    EXPECT_EQ(RegDeleteKey(k, u"gamma"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(k, u"gamma\\DEEP"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(k, u"gamma\\DEEP"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(k, u"Alpha"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"Software\\QanvisNG HD"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueEx(k, u"Name", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(k), ERROR_INVALID_HANDLE);

    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"Software\\QanvisNG HD"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kAppKey, 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\QanvisNG HD", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"Software\\QanvisNG HD"), ERROR_FILE_NOT_FOUND);

    // Nothing is left behind: a new key of the same name is empty.
    k = openApp();
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys + values, 0u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, PathsAndValueNamesIgnoreCase)
{
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, u"Software\\Qanvis\\Äußere Größe", &k), ERROR_SUCCESS);
    ASSERT_EQ(setString(k, u"Volume", u"loud"), ERROR_SUCCESS);
    RegCloseKey(k);

    // ASCII and accented letters fold; "ß" and "SS" stay different names, as on Windows.
    struct Case {
        const char16_t* path;
        LONG expected;
    };
    const Case cases[] = {
        {u"SOFTWARE\\qanvis\\äUßERE GRÖßE", ERROR_SUCCESS},
        {u"software\\QANVIS\\ÄUßERE größe\\", ERROR_SUCCESS},  // a trailing backslash is allowed
        {u"software\\QANVIS\\ÄUSSERE GRÖSSE", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        HKEY o = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, c.path, 0, KEY_READ, &o), c.expected);
        if (o) {
            EXPECT_EQ(queryString(o, u"VOLUME"), u"loud");
            RegCloseKey(o);
        }
    }
    HKEY o = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"\\Software", 0, KEY_READ, &o), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\\\Qanvis", 0, KEY_READ, &o), ERROR_BAD_PATHNAME);

    // Creating with another spelling opens the key and keeps the first spelling, for keys and values.
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\QANVIS\\äußere GRÖßE", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(setString(k, u"VOLUME", u"quiet"), ERROR_SUCCESS);
    TCHAR name[16];
    DWORD cch = 16;
    ASSERT_EQ(RegEnumValue(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), u"Volume");
    EXPECT_EQ(queryString(k, u"volume"), u"quiet");
    EXPECT_EQ(RegEnumValue(k, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(k);

    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, u"SOFTWARE\\QANVIS", &parent), ERROR_SUCCESS);
    cch = 16;
    ASSERT_EQ(RegEnumKeyEx(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), u"Äußere Größe");
    RegCloseKey(parent);

    // The predefined keys are separate trees.
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_USERS})
        EXPECT_EQ(RegOpenKeyEx(root, u"Software\\Qanvis", 0, KEY_READ, &o), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AccessRightsAndStaleHandles)
{
    HKEY app = openApp();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(setString(app, u"V", u"1"), ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKey(app, u"Sub", &sub), ERROR_SUCCESS);
    RegCloseKey(sub);

    struct Case {
        REGSAM sam;
        LONG set, query, enumKeys;
    };
    const Case cases[] = {
        {KEY_READ, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_SUCCESS},
        {KEY_WRITE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {KEY_READ | KEY_WRITE, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
        {KEY_QUERY_VALUE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sam);
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kAppKey, 0, c.sam, &k), ERROR_SUCCESS);
        EXPECT_EQ(setString(k, u"V", u"2"), c.set);
        EXPECT_EQ(RegDeleteValue(k, u"Other"), c.set == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : c.set);
        EXPECT_EQ(RegQueryValueEx(k, u"V", nullptr, nullptr, nullptr, nullptr), c.query);
        TCHAR name[8];
        DWORD cch = 8;
        EXPECT_EQ(RegEnumKeyEx(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), c.enumKeys);
        RegCloseKey(k);
    }

    // A handle whose key was deleted through another handle neither reads nor writes, and its
    // writes do not turn up in a new key of the same name.
    HKEY stale = nullptr;
    ASSERT_EQ(RegOpenKeyEx(app, u"Sub", 0, KEY_ALL_ACCESS, &stale), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(app, u"SUB"), ERROR_SUCCESS);
    EXPECT_EQ(setString(stale, u"Lost", u"x"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKey(stale, u"Child", &sub), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueEx(stale, u"Lost", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    ASSERT_EQ(RegCreateKey(app, u"Sub", &sub), ERROR_SUCCESS);
    DWORD values = 1, subKeys = 1;
    ASSERT_EQ(RegQueryInfoKey(sub, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values + subKeys, 0u);
    EXPECT_EQ(RegCloseKey(stale), ERROR_SUCCESS);
    RegCloseKey(sub);

    // RegOpenKey and RegCreateKey with no subkey answer the handle given.
    HKEY same = nullptr;
    EXPECT_EQ(RegOpenKey(app, nullptr, &same), ERROR_SUCCESS);
    EXPECT_EQ(same, app);
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, u"", &same), ERROR_SUCCESS);
    EXPECT_EQ(same, HKEY_CURRENT_USER);
    EXPECT_EQ(RegOpenKey(reinterpret_cast<HKEY>(&same), u"x", &same), ERROR_INVALID_HANDLE);

    // RegDeleteTree without a subkey empties the key but keeps it.
    ASSERT_EQ(RegDeleteTree(app, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryInfoKey(app, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values + subKeys, 0u);
    EXPECT_EQ(setString(app, u"V", u"3"), ERROR_SUCCESS);
    RegCloseKey(app);
}

TEST_F(RegistryTest, ValueWrittenByAnotherProcessSurvivesIt)
{
    HKEY k = openApp();
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(setString(k, u"FromParent", u"parent text"), ERROR_SUCCESS);

    // The child opens the file while this process keeps its connection open.
    ASSERT_EQ(runChild("write"), 0);

    EXPECT_EQ(queryString(k, u"FromChild"), u"child text");
    RegCloseKey(k);
    RegistryStoreReset();
    k = openApp(KEY_READ);
    EXPECT_EQ(queryString(k, u"FromChild"), u"child text");
    RegCloseKey(k);
}

// Reads through a path walked before must notice that another process deleted the key behind it,
// also when that process made a key of the same name again.
TEST_F(RegistryTest, PathReadAgainAfterAnotherProcessRemadeItsKey)
{
    const std::u16string sub = std::u16string(kAppKey) + u"\\Sub";
    const DWORD one = 1;
    ASSERT_EQ(RegSetKeyValue(HKEY_CURRENT_USER, sub.c_str(), u"Old", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
    HKEY open = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &open), ERROR_SUCCESS);
    DWORD v = 0, size = sizeof v;
    // Several reads, so that every path and connection of this process has been used.
    for (int i = 0; i < 3; ++i) {
        size = sizeof v;
        ASSERT_EQ(RegGetValue(HKEY_CURRENT_USER, sub.c_str(), u"Old", RRF_RT_ANY, nullptr, &v, &size), ERROR_SUCCESS);
        EXPECT_EQ(v, 1u);
    }

    ASSERT_EQ(runChild("remake"), 0);

    size = sizeof v;
    EXPECT_EQ(RegGetValue(HKEY_CURRENT_USER, sub.c_str(), u"Old", RRF_RT_ANY, nullptr, &v, &size), ERROR_FILE_NOT_FOUND);
    size = sizeof v;
    ASSERT_EQ(RegGetValue(HKEY_CURRENT_USER, sub.c_str(), u"Fresh", RRF_RT_ANY, nullptr, &v, &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
    // The handle opened before names the deleted key, not the new one.
    size = sizeof v;
    EXPECT_EQ(RegQueryValueEx(open, u"Fresh", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueEx(open, u"Old", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    RegCloseKey(open);
}

bool integrityOk(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* r, int, char** v, char**) {
                *static_cast<std::string*>(r) += v[0] ? v[0] : "";
                return 0;
            },
            &result, nullptr);
    }
    sqlite3_close(db);
    return result == "ok";
}

TEST_F(RegistryTest, WriterDyingInsideTheWriteLeavesTheOldValue)
{
    const std::vector<BYTE> old(4 * 1024 * 1024, 'O');
    HKEY k = openApp();
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(RegSetValueEx(k, u"Blob", 0, REG_BINARY, old.data(), static_cast<DWORD>(old.size())), ERROR_SUCCESS);
    RegCloseKey(k);
    RegistryStoreReset();  // the child's transaction then starts writing at the head of an empty log

    pid_t pid = spawnChild("filelimit");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGXFSZ);

    k = openApp();
    std::vector<BYTE> got;
    DWORD type = 0;
    ASSERT_EQ(queryBytes(k, u"Blob", got, &type), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_TRUE(got == old) << "size " << got.size();
    // The store still takes writes.
    ASSERT_EQ(setString(k, u"After", u"ok"), ERROR_SUCCESS);
    RegCloseKey(k);
    RegistryStoreReset();
    EXPECT_TRUE(integrityOk(m_path));
}

TEST_F(RegistryTest, KilledWriterLeavesAWholeValue)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = spawnChild("loop", fds[1]);
    close(fds[1]);
    ASSERT_GT(pid, 0);

    // Kill the writer in the middle of its loop, once three values are committed.
    DWORD done = 0, i = 0;
    while (done < 3 && read(fds[0], &i, sizeof i) == sizeof i) done = i;
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    while (read(fds[0], &i, sizeof i) == sizeof i) done = i;
    close(fds[0]);
    ASSERT_GE(done, 3u);

    HKEY k = openApp(KEY_READ);
    std::vector<BYTE> got;
    ASSERT_EQ(queryBytes(k, u"Blob", got), ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_GE(got.size(), sizeof(DWORD));
    DWORD n = 0;
    std::memcpy(&n, got.data(), sizeof n);
    // The last value reported committed, or the one being written when the kill came.
    EXPECT_TRUE(n == done || n == done + 1) << n << " after " << done;
    EXPECT_TRUE(got == loopValue(n)) << "value " << n << " is not whole";
    RegistryStoreReset();
    EXPECT_TRUE(integrityOk(m_path));
}

TEST_F(RegistryTest, ThreadsShareTheStore)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            std::u16string path = std::u16string(kAppKey) + u"\\T" + char16_t(u'0' + t);
            for (DWORD i = 0; i < 50; ++i) {
                HKEY k = nullptr;
                if (RegCreateKey(HKEY_CURRENT_USER, path.c_str(), &k)) {
                    ++failures[t];
                    continue;
                }
                DWORD v = i * 100 + t, back = 0, cb = sizeof back;
                if (RegSetValueEx(k, u"N", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof v) ||
                    RegQueryValueEx(k, u"N", nullptr, nullptr, reinterpret_cast<BYTE*>(&back), &cb) || back != v)
                    ++failures[t];
                RegCloseKey(k);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    HKEY k = openApp(KEY_READ);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 8u);
    RegCloseKey(k);
}

TEST_F(RegistryTest, DefaultLocationFollowsXdgConfigHome)
{
    const char* oldHome = std::getenv("HOME");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    std::string savedHome = oldHome ? oldHome : "", savedXdg = oldXdg ? oldXdg : "";
    unsetenv("QANVIS_REGISTRY");
    setenv("HOME", (m_dir + "/home").c_str(), 1);

    struct Case {
        const char* xdg;  // nullptr: unset
        std::string expected;
    };
    const Case cases[] = {
        {"XDG", m_dir + "/XDG/QanvisNG HD/registry.sqlite3"},
        {nullptr, m_dir + "/home/.config/QanvisNG HD/registry.sqlite3"},
        {"relative/ignored", m_dir + "/home/.config/QanvisNG HD/registry.sqlite3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        std::filesystem::remove_all(m_dir + "/home");
        if (!c.xdg)
            unsetenv("XDG_CONFIG_HOME");
        else if (c.xdg[0] == 'r')
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            setenv("XDG_CONFIG_HOME", (m_dir + "/" + c.xdg).c_str(), 1);
        EXPECT_EQ(storeAlone(u"Here", u"yes"), ERROR_SUCCESS);
        EXPECT_TRUE(std::filesystem::exists(c.expected));
    }

    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RegistryTest, UnusableFileFailsCleanly)
{
    LogCapture log;
    const std::string path = m_dir + "/no/such/folder/registry.sqlite3";
    setenv("QANVIS_REGISTRY", path.c_str(), 1);
    RegistryStoreReset();
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, kAppKey, &k), ERROR_REGISTRY_IO_FAILED);
    // Tried again only after a pause: the calls meanwhile answer the same failure at once.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kAppKey, 0, KEY_READ, &k), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, u"x", nullptr, nullptr, nullptr, nullptr), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(log.Count("cannot open"), 1u);
    // Once the folder is there, the store opens after the pause without a reset.
    std::filesystem::create_directories(m_dir + "/no/such/folder");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // longer than the first pause
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, kAppKey, &k), ERROR_SUCCESS);
    EXPECT_EQ(log.Count("cannot open"), 1u);
    RegCloseKey(k);
}

// A second process holds a write transaction: this one opens the store anew and reads, and all of
// that completes while the writer still holds its lock.
TEST_F(RegistryTest, ReadsDoNotWaitForAWriterOfAnotherProcess)
{
    HKEY k = openApp();
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(setString(k, u"Name", u"stored"), ERROR_SUCCESS);
    RegCloseKey(k);
    AppProfile::SetRegistryKey(u"QanvisNG HD\\Test");
    AppProfile::SetProfileName(u"P");
    ASSERT_TRUE(AfxWriteProfileInt(u"S", u"Level", 3));
    RegistryStoreReset();

    TestStoreLock writer(m_path, TestStoreLock::Write);
    ASSERT_TRUE(writer.Holding());
    HKEY r = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kAppKey, 0, KEY_ALL_ACCESS, &r), ERROR_SUCCESS);
    EXPECT_EQ(queryString(r, u"Name"), u"stored");
    // A writer of this process waits for the other one meanwhile; the reads do not queue behind it
    // (it gives up only after a second, far longer than they take).
    std::atomic<bool> writeDone{false};
    LONG writeResult = ERROR_SUCCESS;
    std::thread waitingWriter([&] {
        writeResult = AfxWriteProfileInt(u"S", u"Other", 1) ? ERROR_SUCCESS : AppProfile::GetLastError();
        writeDone = true;
    });
    EXPECT_EQ(AfxGetProfileInt(u"S", u"Level", 7), 3u);
    std::vector<std::thread> readers;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([t, &ok] { ok[t] = AfxGetProfileInt(u"S", u"Level", 7) == 3; });
    for (auto& th : readers) th.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
    // The writer's change is not seen before it commits.
    HKEY u = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Uncommitted", 0, KEY_READ, &u), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(writeDone) << "the reads waited for this process's writer";
    ASSERT_TRUE(TestStoreLock::WriteLocked(m_path)) << "the writer let go before the reads were done";
    waitingWriter.join();
    EXPECT_EQ(writeResult, ERROR_TIMEOUT);

    // A write waits a bounded time for the writer and then fails as locked, not as anything else.
    EXPECT_EQ(setString(r, u"Name", u"mine"), ERROR_TIMEOUT);
    EXPECT_EQ(writer.Release(), 0);
    EXPECT_EQ(setString(r, u"Name", u"mine"), ERROR_SUCCESS);
    EXPECT_EQ(queryString(r, u"Name"), u"mine");
    RegCloseKey(r);
}

std::vector<BYTE> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::u16string> g_damageNotices;
void onDamage(const char16_t* keptAs) { g_damageNotices.emplace_back(keptAs); }

TEST_F(RegistryTest, DamagedStoreIsPutAsideAndAFreshOneStarted)
{
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"not a database", [](const std::string& p) { std::ofstream(p) << std::string(4096, 'x'); }},
        {"a damaged page",
         [](const std::string& p) {
             setenv("QANVIS_REGISTRY", p.c_str(), 1);
             RegistryStoreReset();
             HKEY k = openApp();
             for (int i = 0; i < 300; ++i) {
                 HKEY s = nullptr;
                 RegCreateKey(k, (u"Key" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26)).c_str(), &s);
                 RegCloseKey(s);
             }
             RegCloseKey(k);
             RegistryStoreReset();  // the last connection folds the log into the file
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096);  // page 2: the table of keys
             f << std::string(4096, 'Z');
         }},
        {"a database of something else",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES(1); PRAGMA user_version = 1;", nullptr,
                          nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = m_dir + "/" + c.name;
        std::filesystem::create_directories(dir);
        std::string path = dir + "/registry.sqlite3";
        c.make(path);
        const std::vector<BYTE> damaged = fileBytes(path);
        setenv("QANVIS_REGISTRY", path.c_str(), 1);
        RegistryStoreReset();
        g_damageNotices.clear();
        RegistrySetDamageHandler(nullptr);
        LogCapture log;

        // The calls see a new, empty store; nothing of the damage reads as a deleted root key.
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kAppKey, 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
        k = openApp();
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(setString(k, u"After", u"new"), ERROR_SUCCESS);
        EXPECT_EQ(queryString(k, u"After"), u"new");
        RegCloseKey(k);

        // The damaged file is kept, byte for byte, beside the new one.
        std::vector<std::string> kept;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name.find(".damaged-") != std::string::npos && name.find("-wal") == std::string::npos &&
                name.find("-shm") == std::string::npos)
                kept.push_back(e.path().string());
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(fileBytes(kept[0]) == damaged);
        // Told once: one line in the log, and the handler the GUI installs later hears of it.
        EXPECT_EQ(log.lines.size(), 1u) << (log.lines.empty() ? "" : log.lines[0]);
        EXPECT_EQ(log.Count("damaged"), 1u);
        RegistrySetDamageHandler(&onDamage);
        RegistrySetDamageHandler(&onDamage);
        ASSERT_EQ(g_damageNotices.size(), 1u);
        EXPECT_EQ(TextConv::ToUtf8(g_damageNotices[0]), kept[0]);
        RegistrySetDamageHandler(nullptr);
        RegistryStoreReset();
    }
}

// A store written by an older build (without the index on values) opens, keeps its values and is
// brought up to date.
TEST_F(RegistryTest, OlderStoreIsUpgradedInPlace)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL;"
                           "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
                           " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
                           "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
                           " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
                           "INSERT INTO keys(id, parent, name, fold) VALUES (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),"
                           " (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'), (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),"
                           " (4, 0, 'HKEY_USERS', 'HKEY_USERS'), (5, 2, 'Old', 'OLD');"
                           "INSERT INTO vals VALUES (5, 'V', 'V', 4, x'2A000000');"
                           "PRAGMA user_version = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    RegistryStoreReset();
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"old", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD v = 0, cb = sizeof v;
    EXPECT_EQ(RegQueryValueEx(k, u"v", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &cb), ERROR_SUCCESS);
    EXPECT_EQ(v, 42u);
    RegCloseKey(k);
    RegistryStoreReset();
    ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// A store this process may only read: reads work, writes fail as access denied, and the file is
// left as it is (also in rollback-journal mode).
TEST_F(RegistryTest, ReadOnlyStoreIsReadAndRefusesWrites)
{
    for (bool rollbackJournal : {false, true}) {
        SCOPED_TRACE(rollbackJournal ? "rollback journal" : "WAL");
        std::string dir = m_dir + (rollbackJournal ? "/rollback" : "/wal");
        std::filesystem::create_directories(dir);
        std::string path = dir + "/registry.sqlite3";
        setenv("QANVIS_REGISTRY", path.c_str(), 1);
        ASSERT_EQ(storeAlone(u"Name", u"stored"), ERROR_SUCCESS);
        if (rollbackJournal) {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        const std::vector<BYTE> before = fileBytes(path);
        ASSERT_GT(before.size(), 100u);
        chmod(path.c_str(), 0444);
        chmod(dir.c_str(), 0555);
        chmod(m_dir.c_str(), 0755);

        // In a child that may not write the file, also when the tests run as root.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
            RegistryStoreReset();
            HKEY r = nullptr;
            if (RegOpenKeyEx(HKEY_CURRENT_USER, kAppKey, 0, KEY_ALL_ACCESS, &r) != ERROR_SUCCESS) _exit(1);
            if (queryString(r, u"Name") != u"stored") _exit(2);
            if (setString(r, u"Name", u"mine") != ERROR_ACCESS_DENIED) _exit(3);
            HKEY s = nullptr;
            if (RegCreateKey(r, u"Sub", &s) != ERROR_ACCESS_DENIED) _exit(4);
            if (RegDeleteValue(r, u"Name") != ERROR_ACCESS_DENIED) _exit(5);
            if (queryString(r, u"Name") != u"stored") _exit(6);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        chmod(dir.c_str(), 0700);
        chmod(path.c_str(), 0600);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(fileBytes(path) == before);
    }
}

}  // namespace

TEST_F(RegistryTest, AClosedHandleIsRefusedAndNeverReachesAKeyOpenedLater)
{
    HKEY a = nullptr, b = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, u"Software\\QanvisNG HD\\A", &a), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, u"Software\\QanvisNG HD\\B", &b), ERROR_SUCCESS);
    const DWORD one = 1;
    ASSERT_EQ(RegSetValueEx(b, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(b), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(a), ERROR_SUCCESS);
    const HKEY stale = a;
    // Key B opened read-only until one of its handles takes the slot of A's closed handle.
    const uint32_t live = HandleReuse::LiveInSlotOf(
        HandleReuse::Id(stale),
        [] {
            HKEY k = nullptr;
            return RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\QanvisNG HD\\B", 0, KEY_READ, &k) == ERROR_SUCCESS
                       ? HandleReuse::Id(k)
                       : 0u;
        },
        [](uint32_t id) { RegCloseKey(reinterpret_cast<HKEY>(static_cast<uintptr_t>(id))); });
    ASSERT_NE(live, 0u);
    const HKEY fresh = reinterpret_cast<HKEY>(static_cast<uintptr_t>(live));
    ASSERT_NE(fresh, stale);

    DWORD v = 0, size = sizeof v, type = 0;
    EXPECT_EQ(RegQueryValueEx(stale, u"v", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_INVALID_HANDLE);
    const DWORD two = 2;
    EXPECT_EQ(RegSetValueEx(stale, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(stale), ERROR_INVALID_HANDLE);
    // The new handle still works and still sees B unchanged, with its own (read-only) rights.
    size = sizeof v;
    EXPECT_EQ(RegQueryValueEx(fresh, u"v", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(RegSetValueEx(fresh, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(fresh), ERROR_SUCCESS);
}
