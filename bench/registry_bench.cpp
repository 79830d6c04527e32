// The registry store's hot paths: a profile read and write, and enumerating the subkeys of a key
// with many of them, beside the anchor of the reads (BareSelect: one prepared SQLite SELECT on the
// same store). Each run uses a store file of its own in the temporary folder.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Profile.h"
#include "Registry.h"

namespace {

// Measures each registry path on a store that starts empty. A benchmark first builds a TempStore,
// which points the registry at its own file and sets the application key, then writes the values
// it needs, and only the loop over state is timed. The framework may call a function several times
// with growing iteration counts, and each call begins again with a new TempStore. The store's path
// travels in an environment variable, which the whole process shares, so two TempStores must not
// live at once.
class TempStore {
public:
    TempStore()
    {
        // The process id keeps two runs at the same time off each other's file.
        m_path = std::filesystem::temp_directory_path() / ("qanvis-registry-bench-" + std::to_string(getpid()) + ".sqlite3");
        Remove();
        // The variable has to be set before the reset, and the application key comes last so that
        // it applies to the new store.
        setenv("QANVIS_REGISTRY", m_path.c_str(), 1);
        RegistryStoreReset();
        AppProfile::SetRegistryKey(u"QanvisNG HD\\Bench");
    }
    const std::filesystem::path& Path() const { return m_path; }
    ~TempStore()
    {
        RegistryStoreReset();
        Remove();
    }

private:
    void Remove()
    {
        std::error_code ec;
        // In WAL mode SQLite keeps two more files beside the database, and a leftover log must not
        // meet a new database. The error code keeps remove from throwing, which matters in the
        // destructor.
        for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(m_path.string() + s, ec);
    }
    std::filesystem::path m_path;
};

void BM_ProfileReadInt(benchmark::State& state)
{
    TempStore store;
    AfxWriteProfileInt(u"Settings", u"Level", 3);
    for (auto _ : state) benchmark::DoNotOptimize(AfxGetProfileInt(u"Settings", u"Level", 7));
}
BENCHMARK(BM_ProfileReadInt)->Unit(benchmark::kMicrosecond);

void BM_ProfileReadString(benchmark::State& state)
{
    TempStore store;
    AfxWriteProfileString(u"Settings", u"Folder", u"/home/user/Videos/Aufnahmen");
    for (auto _ : state) benchmark::DoNotOptimize(AfxGetProfileString(u"Settings", u"Folder"));
}
BENCHMARK(BM_ProfileReadString)->Unit(benchmark::kMicrosecond);

// The anchor of the reads: one prepared SELECT of the value's row on a connection of its own to the
// same store, as a program that kept its settings in SQLite itself would read them.
void BareSelect(benchmark::State& state, bool text)
{
    TempStore store;
    if (text) AfxWriteProfileString(u"Settings", u"Folder", u"/home/user/Videos/Aufnahmen");
    else AfxWriteProfileInt(u"Settings", u"Level", 3);
    // The handles start as null because the condition below stops at its first failure and leaves
    // the later ones untouched. The write above must come first, since a read-only open does not
    // create the file.
    sqlite3* db = nullptr;
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* read = nullptr;
    if (sqlite3_open_v2(store.Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT key, fold FROM vals WHERE name = ?", -1, &find, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db, "SELECT type, length(data), data FROM vals WHERE key = ? AND fold = ?", -1,
                           SQLITE_PREPARE_PERSISTENT, &read, nullptr) != SQLITE_OK) {
        state.SkipWithError("store not readable");
    } else {
        sqlite3_bind_text(find, 1, text ? "Folder" : "Level", -1, SQLITE_STATIC);
        if (sqlite3_step(find) != SQLITE_ROW) state.SkipWithError("value not found");
        const sqlite3_int64 key = sqlite3_column_int64(find, 0);
        // Copied into a string because SQLite's column pointer is valid only until the statement
        // is stepped, reset or finalized.
        const std::string fold = reinterpret_cast<const char*>(sqlite3_column_text(find, 1));
        sqlite3_reset(find);
        for (auto _ : state) {
            sqlite3_bind_int64(read, 1, key);
            // SQLITE_STATIC makes SQLite use the bytes in place, so fold has to outlive every step
            // of the loop.
            sqlite3_bind_text(read, 2, fold.c_str(), static_cast<int>(fold.size()), SQLITE_STATIC);
            if (sqlite3_step(read) != SQLITE_ROW) state.SkipWithError("value not read");
            const int size = sqlite3_column_int(read, 1);
            if (text) {
                // The length is in bytes, with two per character and a terminator at the end: the
                // 27 characters of the folder take 56 bytes, and 56 / 2 - 1 gives 27 again.
                CString value(static_cast<const TCHAR*>(sqlite3_column_blob(read, 2)), size / 2 - 1);
                benchmark::DoNotOptimize(value);
            } else {
                DWORD value = 0;
                std::memcpy(&value, sqlite3_column_blob(read, 2), sizeof value);
                benchmark::DoNotOptimize(value);
            }
            // Without the reset the next round could not bind its parameters, as SQLite refuses
            // that on a statement still in use.
            sqlite3_reset(read);
        }
    }
    // Statements go before the connection, or sqlite3_close would refuse with SQLITE_BUSY.
    // Finalizing or closing null does nothing, so the failure path can share these lines.
    sqlite3_finalize(find);
    sqlite3_finalize(read);
    sqlite3_close(db);
}
BENCHMARK_CAPTURE(BareSelect, Int, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareSelect, String, true)->Unit(benchmark::kMicrosecond);


void BM_ProfileWriteInt(benchmark::State& state)
{
    TempStore store;
    int i = 0;
    // Counting up makes each write change the stored value, so none repeats the one before.
    for (auto _ : state) AfxWriteProfileInt(u"Settings", u"Counter", ++i);
}
BENCHMARK(BM_ProfileWriteInt)->Unit(benchmark::kMicrosecond);

void BM_QueryValueOpenKey(benchmark::State& state)
{
    TempStore store;
    AfxWriteProfileInt(u"Settings", u"Level", 3);
    // Opened once outside the loop, so the timing holds the value query alone, without the opening
    // of the key.
    HKEY key = AppProfile::OpenAppKey(u"Settings", false);
    for (auto _ : state) {
        // cb is set anew each round because the call takes the buffer size in it and writes the
        // data size back.
        DWORD v = 0, cb = sizeof v;
        RegQueryValueEx(key, u"Level", nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &cb);
        benchmark::DoNotOptimize(v);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_QueryValueOpenKey)->Unit(benchmark::kMicrosecond);

// Every subkey of a key with n of them, one RegEnumKeyEx call each: should grow linearly.
void BM_EnumerateSubkeys(benchmark::State& state)
{
    TempStore store;
    const int n = static_cast<int>(state.range(0));
    HKEY parent = AppProfile::OpenAppKey(u"Many", true);
    for (int i = 0; i < n; ++i) {
        HKEY k = nullptr;
        std::u16string name = u"Key" + std::u16string(std::to_string(100000 + i).begin(), std::to_string(100000 + i).end());
        RegCreateKey(parent, name.c_str(), &k);
        RegCloseKey(k);
    }
    for (auto _ : state) {
        DWORD count = 0;
        for (DWORD i = 0;; ++i) {
            TCHAR name[64];
            // Also in and out: 64 goes in, the name's length without its terminator comes out.
            // Left at 9 after a nine-character name, it would be too small for the next such name
            // and its terminator.
            DWORD cch = 64;
            if (RegEnumKeyEx(parent, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            ++count;
        }
        // The loop above ends on any error, not just at the end of the list, so the count tells a
        // full pass from one cut short.
        if (count != static_cast<DWORD>(n)) state.SkipWithError("enumeration incomplete");
    }
    RegCloseKey(parent);
    state.SetComplexityN(n);
}
// Each size is four times the one before, so linear growth shows as four times the time.
// Complexity fits a curve to the three results, using the n given to SetComplexityN.
BENCHMARK(BM_EnumerateSubkeys)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
