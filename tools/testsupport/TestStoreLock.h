// Another process holding a lock on a registry store file, as a second program of the suite would:
// a forked child that opens the file with SQLite directly, takes the lock, reports that it holds
// it and keeps it until Release (or the destructor).
#pragma once

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class TestStoreLock {
public:
    enum Mode {
        Write,      // a write transaction with an uncommitted change: readers go on, writers wait
        Exclusive,  // exclusive locking mode: nobody else may even read
    };

    TestStoreLock(const std::string& path, Mode mode)
    {
        int ready[2], release[2];
        if (pipe(ready) || pipe(release)) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(release[1]);
            _exit(Hold(path, mode, ready[1], release[0]));
        }
        close(ready[1]);
        close(release[0]);
        m_release = release[1];
        char c = 0;
        m_holding = m_pid > 0 && read(ready[0], &c, 1) == 1 && c == 'L';
        close(ready[0]);
    }
    ~TestStoreLock() { Release(); }
    TestStoreLock(const TestStoreLock&) = delete;
    TestStoreLock& operator=(const TestStoreLock&) = delete;

    bool Holding() const { return m_holding; }

    // Ends the child's transaction (rolled back) and waits for it; its exit status, 0 when it held
    // the lock throughout.
    int Release()
    {
        if (m_release >= 0) close(m_release);
        m_release = -1;
        if (m_pid <= 0) return -1;
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
        m_holding = false;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }

    // Whether some process holds the write lock now: a connection of our own cannot start writing.
    static bool WriteLocked(const std::string& path)
    {
        sqlite3* db = nullptr;
        bool locked = false;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            locked = (rc & 0xff) == SQLITE_BUSY;
            if (rc == SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
        return locked;
    }

private:
    static int Hold(const std::string& path, Mode mode, int ready, int release)
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 1;
        const char* sql = mode == Write ? "BEGIN IMMEDIATE; UPDATE vals SET data = x'00' WHERE 0;"
                                          "INSERT INTO keys(parent, name, fold) VALUES(2, 'Uncommitted', 'UNCOMMITTED');"
                                        : "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                                          "INSERT INTO keys(parent, name, fold) VALUES(2, 'Uncommitted', 'UNCOMMITTED');";
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return 2;
        if (write(ready, "L", 1) != 1) return 3;
        char c;
        while (read(release, &c, 1) > 0) {
        }
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return 0;
    }

    pid_t m_pid = -1;
    int m_release = -1;
    bool m_holding = false;
};
