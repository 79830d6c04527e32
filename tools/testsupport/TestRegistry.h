// A registry store of its own for one test: a temporary file that the store uses while the
// object lives, with the application key "QanvisNG HD\Test".
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "Profile.h"
#include "Registry.h"

class TestRegistry {
public:
    TestRegistry()
    {
        static std::atomic<int> counter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("qanvis-registry-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".sqlite3");
        setenv("QANVIS_REGISTRY", m_path.c_str(), 1);
        RegistryStoreReset();
        AppProfile::ForgetUnreadable();  // blocks left by an earlier test's store
        AppProfile::SetRegistryKey(u"QanvisNG HD\\Test");
    }
    ~TestRegistry()
    {
        RegistryStoreReset();
        std::error_code ec;
        for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(m_path.string() + s, ec);
    }
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
