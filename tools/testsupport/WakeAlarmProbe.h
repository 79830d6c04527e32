// Looks at the wake timers of the test process from outside the code under test: the timerfds in
// /proc/self/fd with their clock and remaining time from /proc/self/fdinfo, the capability to set
// wake alarms, a child process without it, and `date -d` as the oracle of local time.
#pragma once

#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace wakeprobe {

struct Timerfd {
    int fd = -1;
    int clockid = -1;
    int settimeFlags = 0;  // 1: TFD_TIMER_ABSTIME
    long long remainingNs = 0;
    // The due instant in Unix seconds, from the remaining time and the clock now (realtime clocks).
    double DueUnix() const
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 + remainingNs / 1e9;
    }
};

inline std::vector<Timerfd> ListTimerfds()
{
    std::vector<Timerfd> out;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[256] = {};
        const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n <= 0 || std::string(target, static_cast<size_t>(n)) != "anon_inode:[timerfd]") continue;
        Timerfd t;
        t.fd = std::atoi(e->d_name);
        std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
        std::string line;
        while (std::getline(info, line)) {
            unsigned long long sec = 0, nsec = 0;
            if (std::sscanf(line.c_str(), "clockid: %d", &t.clockid) == 1) continue;
            if (std::sscanf(line.c_str(), "settime flags: %o", &t.settimeFlags) == 1) continue;
            if (std::sscanf(line.c_str(), "it_value: (%llu, %llu)", &sec, &nsec) == 2)
                t.remainingNs = static_cast<long long>(sec * 1000000000ull + nsec);
        }
        out.push_back(t);
    }
    closedir(dir);
    return out;
}

// The timerfds on one clock (CLOCK_REALTIME_ALARM is 8).
inline std::vector<Timerfd> TimerfdsOn(int clockid)
{
    std::vector<Timerfd> out;
    for (const Timerfd& t : ListTimerfds())
        if (t.clockid == clockid) out.push_back(t);
    return out;
}

// This process may set wake alarms (a timerfd on CLOCK_REALTIME_ALARM).
inline bool MaySetWakeAlarms()
{
    const int fd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Drops CAP_WAKE_ALARM from this process for good (meant for a child).
inline bool DropWakeAlarmCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned index = CAP_TO_INDEX(CAP_WAKE_ALARM), mask = CAP_TO_MASK(CAP_WAKE_ALARM);
    data[index].effective &= ~mask;
    data[index].permitted &= ~mask;
    data[index].inheritable &= ~mask;
    return syscall(SYS_capset, &header, data) == 0;
}

// Lowers or raises CAP_WAKE_ALARM in the calling thread's effective set only (capabilities are per
// thread): a thread that lowered it may raise it again while it stays permitted.
inline bool SetWakeAlarmEffective(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned index = CAP_TO_INDEX(CAP_WAKE_ALARM), mask = CAP_TO_MASK(CAP_WAKE_ALARM);
    if (on && !(data[index].permitted & mask)) return false;
    if (on) data[index].effective |= mask;
    else data[index].effective &= ~mask;
    return syscall(SYS_capset, &header, data) == 0;
}

// Runs `body` in a forked child and answers what it answered: empty for success, else the fault.
inline std::string RunInChild(const std::function<std::string()>& body)
{
    int pipefd[2];
    if (pipe(pipefd) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(pipefd[0]);
        const std::string fault = body();
        if (!fault.empty() && write(pipefd[1], fault.data(), fault.size()) < 0) _exit(2);
        _exit(fault.empty() ? 0 : 1);
    }
    close(pipefd[1]);
    std::string fault;
    char buf[256];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof(buf))) > 0) fault.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "the child did not exit";
    if (WEXITSTATUS(status) != 0 && fault.empty()) return "the child failed";
    return fault;
}

// `date -d TEXT +%s` in the zone: the Unix time of a local time, or -1.
inline long long DateOracle(const std::string& tz, const std::string& text)
{
    const std::string cmd = "TZ='" + tz + "' date -d '" + text + "' +%s 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[64] = {};
    const bool read = std::fgets(buf, sizeof(buf), p) != nullptr;
    const int rc = pclose(p);
    return read && rc == 0 ? std::atoll(buf) : -1;
}

// The process's time zone for one scope.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* tz)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTZ()
    {
        if (m_had) setenv("TZ", m_old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    ScopedTZ(const ScopedTZ&) = delete;
    ScopedTZ& operator=(const ScopedTZ&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};

}  // namespace wakeprobe
