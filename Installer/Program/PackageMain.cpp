// qanvisng-pkg: the package program that installs and removes the suite's Debian package. It is
// the only part of the update that runs as root: the Installer runs as the desktop user and starts
// it through pkexec (the package's polkit actions, one per verb, name this program alone) with one
// of two verbs:
//
//   qanvisng-pkg --update <package file>      install the update: the file (a regular file of the
//                                              caller, reached without links) is copied into a
//                                              folder only root can write, and that copy is checked
//                                              (signature, package name, architecture, newer than
//                                              installed) and installed in one step that keeps the
//                                              installed version and puts it back when it fails
//   qanvisng-pkg --remove                      remove the suite's package
//
// Started through pkexec (PKEXEC_UID set) nothing else is taken: the line is checked before
// anything else, the environment is dropped, and nothing talks to a display. Run by root itself
// (an administrator, the system service of the install step) or as an ordinary user (the check)
// it also takes the Installer's older option words:
//
//   qanvisng-pkg /I <package file>             install the package file (dpkg --install)
//   qanvisng-pkg [/q] /x {<package>} [/l* <log>]  remove the package (dpkg --remove); /q: no
//                                              questions; /l*: dpkg's output goes to the log
//   qanvisng-pkg /b {<package>} <file>          write the installed package back into a package
//                                              file (its files, control data and scripts), so
//                                              that it can be put back when an update fails
//   qanvisng-pkg /c {<package>} <file> <version>  check that the package file is that package at
//                                              that version and newer than the installed one
//   qanvisng-pkg /U {<package>} <file> <version> <kept file> [/l* <log>] [/r <folder>]
//                                              replace the installed version by the package file
//                                              in one step: the check of /c, the installed
//                                              version kept in <kept file>, an in-place upgrade,
//                                              and the kept version put back when it fails. The
//                                              step runs in a session of its own and is not
//                                              ended by the signals that end its caller. /r: the
//                                              step notes in that folder that it started and how
//                                              it ended.
//
// Its exit status is the low byte of the result code: 0 for success, 67 (of 1603) for any
// failure, 68 for a failed replacement after which the kept version is back, 69 for a package
// that /c or /U refused, 70 for a failed replacement that left the installed version as it was
// (also one that did not start: the installed version could not be kept, or limits it cannot
// lift or a cgroup of the caller's it cannot leave could end it halfway), 71 when another package
// manager (or another run of this program) holds the package database (nothing was changed), 72
// when the installed version cannot be read,
// 73 for a command line it does not take, 74 for a package file it does not take (a link, not a
// regular file, not the caller's, too long), 75 for a package that is not validly signed (nothing
// changed for any of the three). It links nothing of the suite, so it still runs after the suite
// was removed.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PackageSignature.h"

extern char** environ;

#ifndef QANVIS_PRODUCT_PACKAGE
#define QANVIS_PRODUCT_PACKAGE "qanvisng-hd"
#endif
#ifndef QANVIS_PACKAGE_KEY
#define QANVIS_PACKAGE_KEY "/usr/share/qanvisng-hd/package-key.pem"
#endif
// Where the package installs this program: what the polkit actions name, and what the step's
// service runs.
#ifndef QANVIS_PACKAGE_PROGRAM_PATH
#define QANVIS_PACKAGE_PROGRAM_PATH "/usr/bin/qanvisng-pkg"
#endif

namespace {
// The result codes the Installer knows, as the exit status carries them (their low byte).
constexpr int kSuccess = 0;
constexpr int kFailed = 1603 & 0xFF;
constexpr int kRestored = 68;
constexpr int kRefused = 69;
constexpr int kUnchanged = 70;
constexpr int kBusy = 71;
constexpr int kUnreadable = 72;
constexpr int kBadLine = 73;
constexpr int kBadFile = 74;
constexpr int kBadSignature = 75;
// The largest package taken from the caller: some 20 MB now, up to 256 MiB, so that nothing larger
// is written into root's folder before its signature is known. A signature file is exactly the
// raw signature.
constexpr off_t kMaxPackage = off_t(256) << 20;
constexpr off_t kSignatureSize = PackageSignature::kSize;
// Root's log grows by appending; past this size it is moved aside to "<log>.1" (the older one goes).
constexpr off_t kMaxLog = off_t(1) << 20;
// The open files the program and its children may have.
constexpr rlim_t kOpenFiles = 1024;
// The stack of the program and its children.
constexpr rlim_t kStack = rlim_t(8) << 20;
// The longest a run that changes nothing of the system (the build of the kept version) may take
// before it is ended; a dpkg run that changes the system is never ended (that would leave the
// package half installed), and root's log notes each time it has run this long again.
constexpr int kRunLimitMs = 20 * 60 * 1000;
// The longest a query (dpkg-query, dpkg-deb) may take.
constexpr int kQueryLimitMs = 60 * 1000;

// Why a step does not start when the caller's limits, scheduling or cgroup cannot be left behind.
constexpr const char* kNotFree =
    "under limits that could end it halfway, scheduling that could starve it or in a "
    "cgroup its caller could end, freeze or limit it in";

int g_log = -1;
// Set while the program runs for a caller through its verbs: with no log open, what its children
// say goes nowhere, never to the caller.
bool g_forCaller = false;

// How often root's log notes a dpkg run (or a service's step) that still runs: kRunLimitMs; the
// tests' build takes a shorter time from QANVIS_PKG_TEST_RUN_LIMIT_MS, so that a slow step can be
// tried in seconds.
int RunLimitMs()
{
#ifdef QANVIS_PKG_TEST_ENVIRONMENT
    if (const char* ms = std::getenv("QANVIS_PKG_TEST_RUN_LIMIT_MS"); ms && std::atoi(ms) > 0) return std::atoi(ms);
#endif
    return kRunLimitMs;
}
// Set while this program holds dpkg's frontend lock: the dpkg it runs must not take it again.
bool g_frontendLocked = false;
// Set once this process runs in a session of its own that it made.
bool g_ownSession = false;

// The line as printable text: every byte that is not printable ASCII, and the backslash that
// introduces the escape, as \xNN (a path of the caller's may hold any byte but '/' and NUL).
std::string Printable(const std::string& line)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(line.size());
    for (unsigned char c : line) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    return text;
}

void Log(const std::string& line)
{
    const std::string text = "qanvisng-pkg: " + Printable(line) + "\n";
    const int fd = g_log >= 0 ? g_log : STDERR_FILENO;
    for (size_t done = 0; done < text.size();) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

bool Is(const char* arg, const char* word) { return ::strcasecmp(arg, word) == 0; }

// A Debian package name: lower-case letters, digits and "+-.", starting with a letter or digit.
bool IsPackageName(const std::string& name)
{
    if (name.size() < 2 || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= '0' && name[0] <= '9'))) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Opens the log for writing from its start (`empty`) or at its end: only a regular file in a folder
// that nobody but this user can write, never through a link and never a FIFO or device (the open
// does not wait), so nothing planted in a shared folder can turn the write elsewhere or hold the
// step. With a `bound`, a log that has grown past it is moved aside to "<log>.1" first.
int OpenLog(const std::string& path, bool empty = true, off_t bound = 0)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != ::geteuid() ||
        (dir.st_mode & 022) != 0)
        return -1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_APPEND | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
        (empty && ::ftruncate(fd, 0) != 0) || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        ::close(fd);
        return -1;
    }
    if (bound > 0 && st.st_size > bound) {
        ::close(fd);
        // The older half goes; where it cannot be moved aside, all of it.
        if (::rename(path.c_str(), (path + ".1").c_str()) != 0) return OpenLog(path, true);
        return OpenLog(path, false);
    }
    return fd;
}

// Sets the program's own resource limits, which its children inherit, so that none of its
// caller's decides where dpkg or the copy ends: no bound on file size, CPU time, address space
// and data, a fixed stack and number of open files, no core files. Without the right to raise a
// hard limit a limit goes as high as it may, and what could not be set goes into `notes`. False
// when one stays below what the step needs: it could be ended halfway, so it must not start.
bool SetOwnLimits(std::string& notes)
{
    static int done = -1;
    if (done >= 0) return done == 1;
    struct Limit {
        int resource;
        const char* name;
        rlim_t soft, hard;
    } limits[] = {
        {RLIMIT_FSIZE, "file size", RLIM_INFINITY, RLIM_INFINITY},
        {RLIMIT_CPU, "CPU time", RLIM_INFINITY, RLIM_INFINITY},
        {RLIMIT_AS, "address space", RLIM_INFINITY, RLIM_INFINITY},
        {RLIMIT_DATA, "data size", RLIM_INFINITY, RLIM_INFINITY},
        {RLIMIT_STACK, "stack size", kStack, kStack},
        {RLIMIT_NOFILE, "open files", kOpenFiles, kOpenFiles},
        {RLIMIT_CORE, "core file size", 0, 0},
    };
    bool free = true;
    for (const Limit& l : limits) {
        const rlimit wanted{l.soft, l.hard};
        if (::setrlimit(l.resource, &wanted) == 0) continue;
        const int error = errno;
        rlimit now{};
        bool set = false;
        if (::getrlimit(l.resource, &now) == 0) {
            const rlimit most{std::min(l.soft, now.rlim_max), std::min(l.hard, now.rlim_max)};
            set = ::setrlimit(l.resource, &most) == 0;
            now = most;
        }
        notes += std::string(notes.empty() ? "" : "; ") + "the limit of " + l.name + " cannot be set (" +
                 std::strerror(error) + "): " +
                 (!set                             ? std::string("it stays as it was")
                  : now.rlim_cur == RLIM_INFINITY ? std::string("it is none")
                                                   : "it is " + std::to_string(now.rlim_cur));
        if (!set || now.rlim_cur < l.soft) free = false;
    }
    done = free ? 1 : 0;
    return free;
}

// Sets the program's own scheduling, which its children inherit, back to the defaults: what a
// caller may set on his own process and the kernel keeps across the exec of a setuid program
// would else let him starve the step (nice value, policy, CPUs, I/O class) or have the
// out-of-memory killer take its dpkg first. What could not be set goes into `notes`; false then
// (lowering the out-of-memory score needs the right to lift resource limits, raising a priority
// the right to change it): the step must not start.
bool SetOwnScheduling(std::string& notes)
{
    static int done = -1;
    if (done >= 0) return done == 1;
    bool set = true;
    const auto failed = [&](const char* what) {
        notes += std::string(notes.empty() ? "" : "; ") + "the " + what + " cannot be set (" + std::strerror(errno) +
                 ")";
        set = false;
    };
    // SCHED_OTHER without reset-on-fork.
    const sched_param ordinary{};
    if (::sched_setscheduler(0, SCHED_OTHER, &ordinary) != 0) failed("scheduling policy");
    if (::setpriority(PRIO_PROCESS, 0, 0) != 0) failed("nice value");
    // Every CPU there is (the kernel keeps those that are online).
    cpu_set_t every;
    CPU_ZERO(&every);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &every);
    if (::sched_setaffinity(0, sizeof every, &every) != 0) failed("CPU affinity");
    // No I/O class: the default, which follows the nice value.
    constexpr int kIoprioWhoProcess = 1;
    if (::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, 0) != 0) failed("I/O priority");
    const int oom = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (oom < 0 || ::write(oom, "0", 1) != 1) failed("out-of-memory score");
    if (oom >= 0) ::close(oom);
    done = set ? 1 : 0;
    return set;
}

// The mount points of the whole cgroup hierarchies of the type ("cgroup2", or "cgroup" for v1) in
// this mount namespace.
std::vector<std::string> CgroupMounts(const std::string& type)
{
    std::vector<std::string> mounts;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, type.size() + 1, type + " ") != 0) continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, device, root, mount;
        if (!(fields >> id >> parent >> device >> root >> mount) || root != "/") continue;
        // Blanks, tabs, line breaks and backslashes of the path are written as \ooo.
        std::string path;
        for (size_t i = 0; i < mount.size(); ++i) {
            const bool octal =
                mount[i] == '\\' && i + 3 < mount.size() &&
                std::all_of(mount.begin() + i + 1, mount.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; });
            if (octal) {
                path += static_cast<char>(std::stoi(mount.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                path += mount[i];
            }
        }
        mounts.push_back(path);
    }
    return mounts;
}

// The mount point of the whole cgroup v2 hierarchy in this mount namespace; empty when none.
std::string CgroupMount()
{
    const std::vector<std::string> mounts = CgroupMounts("cgroup2");
    return mounts.empty() ? std::string() : mounts.front();
}

// The process's cgroup of the v2 hierarchy: what follows the "0::" that starts a line of
// /proc/self/cgroup, up to its end (that line comes last, and a cgroup's name may hold a line
// break). Empty when there is none.
std::string OwnCgroup()
{
    std::ifstream in("/proc/self/cgroup");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.rfind("0::", 0) == 0 ? 0 : text.find("\n0::");
    if (at == std::string::npos) return std::string();
    std::string path = text.substr(at == 0 ? 3 : at + 4);
    if (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

// Whether the file (of the open folder, or the folder itself for "") is root's or this user's and
// nobody else may write it.
bool OwnedHere(int dir, const char* name)
{
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH)) != 0) return false;
    return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & 022) == 0;
}

// Whether the cgroup `path` of the hierarchy mounted at `mount` is the program's own: that folder
// and every one above it, and their cgroup.procs, root's or this user's. Whoever owns one of them
// may move the program into a folder of his and end it there (cgroup.kill) or hold it
// (cgroup.freeze).
bool IsOwnCgroup(const std::string& mount, const std::string& path)
{
    int dir = ::open(mount.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t from = 1; dir >= 0;) {
        if (!OwnedHere(dir, "") || !OwnedHere(dir, "cgroup.procs")) break;
        if (from >= path.size()) {
            ::close(dir);
            return true;
        }
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        const int next =
            ::openat(dir, path.substr(from, slash - from).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = next;
        from = slash + 1;
    }
    if (dir >= 0) ::close(dir);
    return false;
}

// The folder of root's own cgroup the program moved into; empty while it is in the one it began in.
std::string& OwnCgroupFolder()
{
    static std::string folder;
    return folder;
}

// Root's cgroup for the step, a folder under the root of the v2 hierarchy. The tests' build takes
// another name from QANVIS_PKG_TEST_CGROUP, so that test runs side by side do not meet there.
std::string StepCgroupName()
{
#ifdef QANVIS_PKG_TEST_ENVIRONMENT
    if (const char* name = std::getenv("QANVIS_PKG_TEST_CGROUP"); name && *name && !std::strchr(name, '/')) return name;
#endif
    return "qanvisng-pkg";
}

// Moves the program into the cgroup of the folder `dir` (taken and closed here) when the folder
// and its cgroup.procs are root's own; `error` is the failed step's errno.
struct CgroupMove {
    bool own = false, moved = false;
    int error = 0;
};
CgroupMove MoveIntoCgroup(int dir)
{
    CgroupMove m;
    m.own = dir >= 0 && OwnedHere(dir, "") && OwnedHere(dir, "cgroup.procs");
    const int procs = m.own ? ::openat(dir, "cgroup.procs", O_WRONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    m.moved = procs >= 0 && ::write(procs, "0", 1) == 1;
    m.error = errno;
    if (procs >= 0) ::close(procs);
    if (dir >= 0) ::close(dir);
    return m;
}

// Moves the program into the root cgroup of every cgroup v1 hierarchy mounted here (the root holds
// no limit, nobody can freeze it, and it is root's): a setuid exec keeps the caller's cgroups there
// too, and whoever owns one (freezer.state, pids.max) or shares one with a limit he can fill, or a
// session he can have ended (name=systemd), could hold or end the step halfway. Judged by where the
// program is afterwards, so that a hierarchy it cannot reach counts as not left: empty when it is
// at the root of every v1 hierarchy, else why not.
std::string LeaveV1Cgroups()
{
    // Into every root, also where /proc/self/cgroup seems to say the program is there already: a
    // folder's name may hold a line break and so make up lines; at the roots, it tells each as it is.
    std::string failed;
    for (const std::string& mount : CgroupMounts("cgroup")) {
        const CgroupMove m = MoveIntoCgroup(::open(mount.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!m.moved)
            failed += std::string(failed.empty() ? "" : ", ") + mount +
                      (m.own ? std::string(": ") + std::strerror(m.error) : std::string(" is not root's own"));
    }
    // The v1 lines come before the v2 line ("0::"), which ends the file.
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line) && line.rfind("0::", 0) != 0;) {
        const size_t colon = line.find(':'), second = colon == std::string::npos ? colon : line.find(':', colon + 1);
        if (second != std::string::npos && line.compare(second + 1, std::string::npos, "/") == 0) continue;
        return "the cgroup " + line + " cannot be left: " +
               (failed.empty() ? std::string("its hierarchy is not mounted whole here")
                               : "the move into the root failed (" + failed + ")");
    }
    return std::string();
}

// Moves the program, and so everything it starts, out of the cgroups it was started in (a setuid
// exec keeps the caller's). In the v2 hierarchy it goes into a folder of root's under the root:
// one for the step, which holds processes only (no controller is enabled below it), made when
// missing and removed by the last run that leaves it; in every v1 hierarchy into the root. The
// caller can then neither end, freeze nor limit the step through a cgroup. `whoeverOwns` (root run
// for a caller): every cgroup is left, also one of root's that the caller shares (his session, his
// slice's task limit); else only a v2 cgroup another user owns. False, with the reason in `notes`,
// when the program stays in such a cgroup: the step must not start. Before the program has any
// child or lock.
bool LeaveCallersCgroup(std::string& notes, bool whoeverOwns = false)
{
    static int done = -1;
    if (done >= 0) return done == 1;
    const auto refuse = [&](const std::string& why) {
        notes += std::string(notes.empty() ? "" : "; ") + why;
        done = 0;
        return false;
    };
    if (whoeverOwns)
        if (const std::string why = LeaveV1Cgroups(); !why.empty()) return refuse(why);
    const std::string path = OwnCgroup(), mount = CgroupMount();
    const bool owned = !mount.empty() && IsOwnCgroup(mount, path);
    if (path.empty() || path == "/" || (owned && (!whoeverOwns || path == "/" + StepCgroupName()))) {
        done = 1;
        return true;
    }
    std::string why;
    if (mount.empty()) {
        why = "no cgroup v2 hierarchy is mounted";
    } else {
        const std::string folder = mount + "/" + StepCgroupName();
        // A run that ends removes the folder when it is empty: made again when it went meanwhile.
        for (int attempt = 0; attempt < 3 && OwnCgroupFolder().empty() && why.empty(); ++attempt) {
            if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
                why = std::string("no cgroup of root's can be made (") + std::strerror(errno) + ")";
                break;
            }
            const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dir < 0 && errno == ENOENT) continue;
            const CgroupMove m = MoveIntoCgroup(dir);
            if (m.moved) OwnCgroupFolder() = folder;
            else if (!m.own) why = folder + " is not root's own";
            // Removed between its making and the move.
            else if (m.error != ENOENT && m.error != ENODEV)
                why = std::string("the move failed (") + std::strerror(m.error) + ")";
        }
    }
    if (OwnCgroupFolder().empty())
        return refuse("the cgroup 0::" + path +
                      " cannot be left: " + (why.empty() ? std::string("the move failed") : why));
    done = 1;
    return true;
}

// The last process of the run in root's cgroup for the step goes to the root of the hierarchy and
// removes the folder, unless another run (or what a maintainer script left running) is in it.
void LeaveOwnCgroup()
{
    if (OwnCgroupFolder().empty()) return;
    const std::string folder = OwnCgroupFolder(), root = folder.substr(0, folder.rfind('/'));
    const int procs = ::open((root + "/cgroup.procs").c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (procs < 0) return;
    if (::write(procs, "0", 1) == 1) ::rmdir(folder.c_str());
    ::close(procs);
}

// The caller's signal dispositions are not the program's: what it ignored (a child's end, which
// no wait could then see) or blocked is back to the default, and what a terminal or a file size
// limit sends is ignored, from the first line the program writes on. A timer the caller armed
// (kept across exec) would end the program halfway: it is disarmed. Once, at the start, while the
// program has no child whose end could be missed.
void TakeOwnSignals()
{
    static bool taken = false;
    if (taken) return;
    taken = true;
    const itimerval off {};
    for (int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) ::setitimer(timer, &off, nullptr);
    // Ignoring a signal first discards what the caller left pending under its mask, which would
    // else end or stop the program once it is unblocked.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &action, nullptr);
    action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        const bool ignored = sig == SIGHUP || sig == SIGINT || sig == SIGTERM || sig == SIGQUIT || sig == SIGPIPE ||
                             sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU || sig == SIGXFSZ;
        if (!ignored) ::sigaction(sig, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Moves the process out of its caller's session and job control for sure: a child in a session of
// its own goes on, and this process only waits for it and ends with its exit status (a process
// that leads a shell's job cannot leave by itself). Neither the caller's terminal nor its end
// stops or ends the step. False when the step cannot go on (nothing was done).
bool LeaveCallersSession()
{
    TakeOwnSignals();
    if (g_ownSession) return true;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        Log(std::string("no process for the step: ") + std::strerror(errno));
        LeaveOwnCgroup();
        return false;
    }
    if (child == 0) {
        if (::setsid() < 0) {
            Log(std::string("no session of its own for the step: ") + std::strerror(errno));
            ::_exit(kFailed);
        }
        g_ownSession = true;
        return true;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) ::_exit(kFailed);
    }
    LeaveOwnCgroup();
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kFailed);
}

// Waits for the child's end. `bounded`: at most limitMs, and a child that takes longer is ended
// with its group. Else it is waited for however long it takes, and each limitMs that passes is
// noted in the log. Its status, or -1 when it had to be ended.
int WaitFor(pid_t pid, int limitMs, const char* program, bool bounded)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        for (long long waited = 0;;) {
            const int r = ::poll(&p, 1, limitMs);
            if (r < 0 && errno == EINTR) continue;
            if (r != 0) break;
            if (bounded) {
                Log(std::string(program) + " has not ended in time and is ended");
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                ended = true;
                break;
            }
            waited += limitMs;
            Log(std::string(program) + " still runs after " +
                (waited >= 60000  ? std::to_string(waited / 60000) + " min"
                 : waited >= 1000 ? std::to_string(waited / 1000) + " s"
                                  : std::to_string(waited) + " ms") +
                "; it is waited for");
        }
        ::close(pidfd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return ended ? -1 : status;
}

std::string Root()
{
    const char* root = std::getenv("DPKG_ROOT");
    return root && *root ? std::string(root) : std::string();
}

// dpkg's database folder.
std::string AdminDir()
{
    const char* admin = std::getenv("DPKG_ADMINDIR");
    return admin && *admin ? std::string(admin) : Root() + "/var/lib/dpkg";
}

// Whether another process holds one of dpkg's locks of the database.
bool LockHeldByOther(const std::string& lockFile)
{
    const int fd = ::open((AdminDir() + "/" + lockFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Takes dpkg's frontend lock for the whole step, as package managers do, so that no other one can
// come between its dpkg runs. False when another process holds it or the database itself; true
// also when the lock file cannot be opened (dpkg then locks by itself).
bool TakeFrontendLock()
{
    const int fd = ::open((AdminDir() + "/lock-frontend").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd >= 0) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLK, &lock) != 0) {
            ::close(fd);
            return false;
        }
        // Held until the program ends.
        g_frontendLocked = true;
    }
    return !LockHeldByOther("lock");
}

// Whether the dpkg run changes the system: one that installs or removes a package.
bool ChangesTheSystem(const char* program, const std::vector<std::string>& args)
{
    if (std::strcmp(program, "dpkg") != 0) return false;
    for (const auto& a : args)
        if (a == "--install" || a == "--remove" || a == "--purge" || a == "--configure" || a == "--unpack") return true;
    return false;
}

// Runs a dpkg program with the arguments; its output goes to the log when there is one, or into
// `out` when asked for. A run that changes the system is waited for however long it takes.
// `exitStatus` gets the program's exit status (-1 when it did not end by itself).
int RunDpkg(const std::vector<std::string>& args, bool quiet, const char* program = "dpkg", std::string* out = nullptr,
            int* exitStatus = nullptr)
{
    if (exitStatus) *exitStatus = -1;
    std::vector<std::string> all{program};
    // A root that dpkg hands to its maintainer scripts is honoured here as dpkg's own root.
    if (const std::string root = Root(); !root.empty() && std::strcmp(program, "dpkg-deb") != 0)
        all.push_back("--root=" + root);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (quiet && std::strncmp(*e, "DEBIAN_FRONTEND=", 16) == 0) continue;
        env.emplace_back(*e);
    }
    if (quiet) env.emplace_back("DEBIAN_FRONTEND=noninteractive");
    if (g_frontendLocked) env.emplace_back("DPKG_FRONTEND_LOCKED=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0) return kFailed;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (g_log >= 0) {
        posix_spawn_file_actions_adddup2(&actions, g_log, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, g_log, STDERR_FILENO);
    } else if (g_forCaller) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (out) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // Nobody may be there to answer: a question fails instead of waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A group of its own, so that a run that takes too long is ended with its children.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t every;
    sigfillset(&every);
    posix_spawnattr_setsigdefault(&attr, &every);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program, &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (out) ::close(pipeFds[1]);
    if (rc != 0) {
        if (out) ::close(pipeFds[0]);
        Log(std::string(program) + " cannot be started: " + std::strerror(rc));
        return kFailed;
    }
    // A run that changes the system has no bound: its limit only says how often the log notes it.
    const bool changes = ChangesTheSystem(program, args);
    const int limit = changes ? RunLimitMs() : out ? kQueryLimitMs : kRunLimitMs;
    if (out) {
        // A query answers at once and says little.
        char buf[4096];
        for (;;) {
            pollfd p{pipeFds[0], POLLIN, 0};
            const int r = ::poll(&p, 1, limit);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || out->size() > (1u << 20)) break;
            out->append(buf, static_cast<size_t>(n));
        }
        ::close(pipeFds[0]);
    }
    const int status = WaitFor(pid, limit, program, !changes);
    if (status < 0) return kFailed;
    if (exitStatus && WIFEXITED(status)) *exitStatus = WEXITSTATUS(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return kSuccess;
    Log(std::string(program) + " failed (status " +
        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")");
    return kFailed;
}

// The control data of the installed package as a package's control file: dpkg's record without
// the fields that only the database keeps.
std::string ControlOf(const std::string& record)
{
    std::istringstream in(record);
    std::string line, control;
    bool skipping = false;
    for (; std::getline(in, line);) {
        if (line.empty()) break;
        if (line[0] != ' ' && line[0] != '\t') {
            const std::string field = line.substr(0, line.find(':'));
            skipping = field == "Status" || field == "Conffiles" || field == "Config-Version";
        }
        if (!skipping) control += line + "\n";
    }
    return control;
}

bool CopyFile(const std::string& from, const std::string& to, mode_t mode)
{
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec && ::chmod(to.c_str(), mode) == 0;
}

// Writes the installed package back into a package file: every file, link and folder it lists, its
// control data and maintainer scripts.
int Backup(const std::string& name, const std::string& file)
{
    std::string status;
    if (RunDpkg({"-W", "-f=${db:Status-Abbrev}", name}, true, "dpkg-query", &status) != kSuccess ||
        status.rfind("ii", 0) != 0) {
        Log(name + " is not installed");
        return kFailed;
    }
    std::string record, files;
    if (RunDpkg({"-s", name}, true, "dpkg-query", &record) != kSuccess ||
        RunDpkg({"-L", name}, true, "dpkg-query", &files) != kSuccess)
        return kFailed;
    const std::string root = Root();
    const std::string admin = AdminDir();

    std::string tree = file + ".tree.XXXXXX";
    if (!::mkdtemp(tree.data())) {
        Log("no folder beside " + file);
        return kFailed;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    bool ok = true;
    std::istringstream list(files);
    for (std::string path; ok && std::getline(list, path);) {
        if (path.empty() || path[0] != '/' || path == "/.") continue;
        const std::string from = root + path, to = tree + path;
        struct stat st {};
        // A file the user removed (a configuration file) is simply left out.
        if (::lstat(from.c_str(), &st) != 0) continue;
        fs::create_directories(fs::path(to).parent_path(), ec);
        if (S_ISDIR(st.st_mode)) {
            ok = (::mkdir(to.c_str(), st.st_mode & 07777) == 0 || errno == EEXIST) &&
                 ::chmod(to.c_str(), st.st_mode & 07777) == 0;
        } else if (S_ISLNK(st.st_mode)) {
            const fs::path target = fs::read_symlink(from, ec);
            ok = !ec && ::symlink(target.c_str(), to.c_str()) == 0;
        } else if (S_ISREG(st.st_mode)) {
            ok = CopyFile(from, to, st.st_mode & 07777);
        }
        if (!ok) Log("cannot keep " + path);
    }
    if (ok) {
        fs::create_directories(tree + "/DEBIAN", ec);
        std::ofstream(tree + "/DEBIAN/control") << ControlOf(record);
        for (const char* part : {"preinst", "postinst", "prerm", "postrm", "conffiles", "triggers"}) {
            const std::string from = admin + "/info/" + name + "." + part;
            const bool script = std::strcmp(part, "conffiles") != 0 && std::strcmp(part, "triggers") != 0;
            if (fs::exists(from) && !CopyFile(from, tree + "/DEBIAN/" + part, script ? 0755 : 0644)) ok = false;
        }
        // Kept only until the update is in: speed before size.
        ok = ok && RunDpkg({"--root-owner-group", "-Znone", "--build", tree, file}, true, "dpkg-deb") == kSuccess;
    }
    fs::remove_all(tree, ec);
    if (!ok) ::unlink(file.c_str());
    return ok ? kSuccess : kFailed;
}
// The value of one control field of the package file; empty when it has none.
std::string ControlField(const std::string& file, const char* field)
{
    std::string value;
    if (RunDpkg({"--field", file, field}, true, "dpkg-deb", &value) != kSuccess) return std::string();
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return value;
}

// Whether dpkg orders version a relative to b as asked ("gt", "eq", ...).
bool CompareVersions(const std::string& a, const char* relation, const std::string& b)
{
    return RunDpkg({"--compare-versions", a, relation, b}, true) == kSuccess;
}

// What the package database says of the package.
enum class Record { Known, None, Unreadable };

// The package's status abbreviation ("ii " when fully installed) and version. None when the
// database does not know the package; Unreadable when the query failed (a damaged database, a
// query that hangs): that is never taken for "not installed".
Record QueryPackage(const std::string& name, std::string& abbrev, std::string& version)
{
    abbrev.clear();
    version.clear();
    std::string out;
    int status = -1;
    if (RunDpkg({"-W", "-f=${db:Status-Abbrev}|${Version}", name}, true, "dpkg-query", &out, &status) != kSuccess)
        return status == 1 ? Record::None : Record::Unreadable;
    if (out.size() < 4 || out[3] != '|' || out.find('\n') != std::string::npos) return Record::Unreadable;
    abbrev = out.substr(0, 3);
    version = out.substr(4);
    return Record::Known;
}

// Whether anything of the package is on the system (more than its configuration files).
bool IsPresent(const std::string& abbrev) { return abbrev.size() == 3 && abbrev[1] != 'n' && abbrev[1] != 'c'; }

// A signature covers only the bytes: the package must also be what it was offered as (the product
// at the listed version), and newer than what is installed, so that nobody can put back an older
// version under a newer name.
int Check(const std::string& name, const std::string& file, const std::string& version)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Log("no package file " + file);
        return kRefused;
    }
    const std::string package = ControlField(file, "Package"), own = ControlField(file, "Version");
    if (package != name) {
        Log("refused: " + file + " is the package '" + package + "', not " + name);
        return kRefused;
    }
    if (version.empty() || own != version) {
        Log("refused: " + file + " holds version '" + own + "', not the offered '" + version + "'");
        return kRefused;
    }
    // Also a version left half installed counts: nothing older may come in over it. A database
    // that cannot be read says nothing, so nothing goes in.
    std::string abbrev, installed;
    const Record record = QueryPackage(name, abbrev, installed);
    if (record == Record::Unreadable) {
        Log("refused: the installed version of " + name + " cannot be read");
        return kUnreadable;
    }
    if (record == Record::Known && IsPresent(abbrev) && !CompareVersions(own, "gt", installed)) {
        Log("refused: version " + own + " is not newer than the installed " + installed);
        return kRefused;
    }
    return kSuccess;
}

// Replaces the installed version by the package file in one step that no signal to its caller
// ends: the caller (a dialog) may go away at any moment, and the program must be there afterwards,
// the new version or the kept one.
int ReplaceStep(const std::string& name, const std::string& file, const std::string& version, const std::string& kept);

// Whether the folder is root's own place for the step's notes: a folder of this program's user
// that nobody else may write, not reached through a link at its end.
bool IsOwnFolder(const std::string& folder)
{
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Writes a note of the step into its folder (never through a link).
void WriteNote(const std::string& folder, const char* name, const std::string& text)
{
    const int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t w = ::write(fd, text.data(), text.size());
    ::fsync(fd);
    ::close(fd);
}

// The step's lock in its notes folder, held from before its "started" note to its end: whoever
// waits for the step (its caller, a later run) learns from it when the step has ended, whatever
// systemd-run says. Its descriptor (closed at the step's end), or -1.
int HoldStepLock(const std::string& folder)
{
    const int fd = ::open((folder + "/running").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a step holds its lock in the folder: it still runs.
bool StepRunsIn(const std::string& folder)
{
    const int fd = ::open((folder + "/running").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Waits for the end of the step that holds its lock in the folder, however long it runs.
void WaitForStepEnd(const std::string& folder)
{
    const int fd = ::open((folder + "/running").c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        Log("the step still runs; waiting for its end");
        while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
        }
    }
    ::close(fd);
}

// The step with its notes: "started" before anything is done, "result" with the result at its end.
// Whoever started the step (systemd-run's exit status says little) reads from them whether it ran.
int Replace(const std::string& name, const std::string& file, const std::string& version, const std::string& kept,
            const std::string& notes = std::string())
{
    std::string limits;
    const bool free = SetOwnLimits(limits) && SetOwnScheduling(limits) && LeaveCallersCgroup(limits);
    if (!limits.empty()) Log(limits);
    if (!free) {
        Log(std::string("the step does not start ") + kNotFree);
        return kUnchanged;
    }
    if (!LeaveCallersSession()) return kFailed;
    const bool noting = !notes.empty() && IsOwnFolder(notes);
    const int lock = noting ? HoldStepLock(notes) : -1;
    if (noting) WriteNote(notes, "started", "1\n");
    const int result = ReplaceStep(name, file, version, kept);
    if (noting) WriteNote(notes, "result", std::to_string(result) + "\n");
    if (lock >= 0) ::close(lock);
    return result;
}

int ReplaceStep(const std::string& name, const std::string& file, const std::string& version, const std::string& kept)
{
    // Another package manager at work: nothing is touched, the user tries again later.
    if (!TakeFrontendLock()) {
        Log("the package database is in use by another program");
        return kBusy;
    }
    if (const int checked = Check(name, file, version); checked != kSuccess) return checked;
    std::string abbrev, before;
    const bool wasInstalled = QueryPackage(name, abbrev, before) == Record::Known && abbrev == "ii ";
    bool haveKept = false;
    if (wasInstalled) {
        Log("keeping " + name + " " + before + " in " + kept);
        haveKept = Backup(name, kept) == kSuccess;
        // Nothing could be put back after a failed upgrade: the installed version stays.
        if (!haveKept) {
            Log("the installed version cannot be kept; it stays as it is");
            return kUnchanged;
        }
    }
    Log("installing " + file);
    int result = RunDpkg({"--install", file}, true);
    if (result != kSuccess) {
        // dpkg may have refused before it changed anything (a lock, another architecture) or
        // rolled its change back: the old version fully installed stays as it is.
        std::string now, nowAbbrev;
        const bool intact =
            wasInstalled && QueryPackage(name, nowAbbrev, now) == Record::Known && nowAbbrev == "ii " && now == before;
        if (intact) {
            Log("nothing was changed: " + name + " " + before + " is still installed");
            result = LockHeldByOther("lock") ? kBusy : kUnchanged;
        } else if (haveKept) {
            // The kept version goes in over what is left of the new one: a dpkg that ended without
            // finishing leaves the package to be reinstalled, which dpkg refuses to remove. It is
            // an older version (dpkg skips such a package unless told, and still ends with 0):
            // only the kept version fully installed counts as put back.
            Log("putting the kept version back");
            std::string back, backAbbrev;
            result = RunDpkg({"--force-downgrade", "--install", kept}, true) == kSuccess &&
                             QueryPackage(name, backAbbrev, back) == Record::Known && backAbbrev == "ii " &&
                             back == before
                         ? kRestored
                         : kFailed;
        }
    }
    if (haveKept) ::unlink(kept.c_str());
    return result;
}
// Removes the package, with the notes of Replace when asked.
int RemoveStep(const std::string& name, bool quiet, const std::string& notes = std::string())
{
    std::string limits;
    const bool free = SetOwnLimits(limits) && SetOwnScheduling(limits) && LeaveCallersCgroup(limits);
    if (!limits.empty()) Log(limits);
    if (!free) {
        Log(std::string("the step does not start ") + kNotFree);
        return kUnchanged;
    }
    if (!LeaveCallersSession()) return kFailed;
    const bool noting = !notes.empty() && IsOwnFolder(notes);
    const int lock = noting ? HoldStepLock(notes) : -1;
    if (noting) WriteNote(notes, "started", "1\n");
    int result = kBusy;
    // As for an update: no other package manager may come between, and a busy database is told.
    if (!TakeFrontendLock()) {
        Log("the package database is in use by another program");
    } else {
        Log("removing " + name);
        result = RunDpkg({"--remove", name}, quiet);
        if (result != kSuccess && LockHeldByOther("lock")) result = kBusy;
    }
    if (noting) WriteNote(notes, "result", std::to_string(result) + "\n");
    if (lock >= 0) ::close(lock);
    return result;
}

// ---- the verbs taken through pkexec ----

// The time now, for the log's header of a run.
std::string Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    char text[32] = "";
    if (::gmtime_r(&now, &utc)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

// The uid of the user who asked (pkexec's PKEXEC_UID); -1 when it is not a plain number of the uid
// range (a larger one would wrap onto another user) or is the one that means "no uid".
long long CallerUid(const char* text)
{
    if (!text || !*text || std::strlen(text) > 10) return -1;
    unsigned long long uid = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        uid = uid * 10 + static_cast<unsigned long long>(*c - '0');
    }
    if (uid >= static_cast<unsigned long long>(static_cast<uid_t>(-1))) return -1;
    return static_cast<long long>(uid);
}

// What a package path of the caller may look like: absolute, every part a plain name (no empty,
// "." or ".." part), no control character, quote or backslash, and not inside the kernel's own
// file systems (whose links lead into other mount namespaces and processes).
bool IsPlainPath(const std::string& path)
{
    if (path.size() < 2 || path.size() >= 4096 || path[0] != '/' || path.back() == '/') return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '"') return false;
    for (const char* kernel : {"/proc/", "/sys/", "/dev/"})
        if (path.compare(0, std::strlen(kernel), kernel) == 0) return false;
    for (size_t from = 1; from <= path.size();) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(from, slash - from);
        if (part.empty() || part == "." || part == "..") return false;
        from = slash + 1;
    }
    return true;
}

// Looks at the file `name` of the open folder without opening it for reading (opening a device
// may act by itself): a regular file of the caller with one name and at most `bound` bytes long
// (`what` names the bound). Its O_PATH descriptor, and in `seen` what it is; empty why when it is
// such a file, "missing" when there is none.
int LookAtFile(int dir, const std::string& name, uid_t caller, off_t bound, const char* what, struct stat& seen,
               std::string& why)
{
    const int look = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (look < 0) {
        why = errno == ENOENT ? std::string("missing")
                              : std::string("cannot be opened without following a link: ") + std::strerror(errno);
        return -1;
    }
    if (::fstat(look, &seen) != 0 || !S_ISREG(seen.st_mode)) why = "not a regular file";
    else if (seen.st_uid != caller) why = "not the caller's file";
    else if (seen.st_nlink != 1) why = "a file with more than one name";
    else if (seen.st_size > bound) why = std::string("larger than ") + what + " (" + std::to_string(bound) + " bytes)";
    if (why.empty()) return look;
    ::close(look);
    return -1;
}

// Opens for reading the very file that LookAtFile saw: through its descriptor, not the name, so
// whatever was put under the name meanwhile is not met.
int OpenLookedAt(int look, const struct stat& seen, std::string& why)
{
    const int fd = ::open(("/proc/self/fd/" + std::to_string(look)).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    struct stat now {};
    if (fd < 0) {
        why = std::string("cannot be opened for reading: ") + std::strerror(errno);
    } else if (::fstat(fd, &now) != 0 || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) {
        why = "changed while it was opened";
        ::close(fd);
        return -1;
    }
    return fd;
}

// Looks at a file of the caller (as LookAtFile), part by part from "/" without following any link:
// every folder on the way is root's or the caller's and open to the caller. The file's O_PATH
// descriptor, and its folder's in `folderFd`, stay open, so nothing renamed, replaced or linked
// there afterwards changes what is read. Empty why when it worked.
int LookAtCallersFile(const std::string& path, uid_t caller, off_t bound, const char* what, int& folderFd,
                      struct stat& seen, std::string& why)
{
    folderFd = -1;
    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        why = "no root folder";
        return -1;
    }
    size_t from = 1;
    for (;;) {
        const size_t slash = path.find('/', from);
        const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (slash == std::string::npos) {
            const int fd = LookAtFile(dir, part, caller, bound, what, seen, why);
            if (fd < 0) {
                ::close(dir);
                return -1;
            }
            folderFd = dir;
            return fd;
        }
        const int next = ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        if (next < 0) {
            why = "the folder '" + part + "' cannot be opened without following a link";
            return -1;
        }
        struct stat st {};
        const bool open = ::fstat(next, &st) == 0 && (caller == 0 || (st.st_uid == caller && (st.st_mode & S_IXUSR)) ||
                                                      (st.st_uid == 0 && (st.st_mode & S_IXOTH)));
        if (!open) {
            ::close(next);
            why = "the folder '" + part + "' is neither root's nor the caller's, or closed to the caller";
            return -1;
        }
        dir = next;
        from = slash + 1;
    }
}

// Copies the open file, `size` bytes as its check found, into a new file of root's folder and
// never more; false when it has become shorter, cannot be read or the copy cannot be written.
bool CopyBounded(int from, const std::string& to, off_t size)
{
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    off_t total = 0;
    bool ok = true;
    char buf[65536];
    while (ok && total < size) {
        const ssize_t n = ::read(from, buf, static_cast<size_t>(std::min<off_t>(sizeof buf, size - total)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        total += n;
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
    }
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// Makes the folder (mode 0700) when missing; true when it is this user's own folder that nobody
// else may write, not a link.
bool MakeOwnFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsOwnFolder(folder);
}

bool MakeOwnFolders(const std::string& path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return MakeOwnFolder(path);
}

// Root's places: the work folder where the caller's package is copied and checked, and the log.
std::string WorkFolder() { return Root() + "/var/lib/qanvisng-hd"; }
std::string LogFolder() { return Root() + "/var/log/qanvisng-hd"; }
std::string LogFile() { return LogFolder() + "/QanvisInstallerNG.log"; }

std::string KeyFile()
{
#ifdef QANVIS_PKG_TEST_ENVIRONMENT
    if (const char* key = std::getenv("QANVIS_PACKAGE_KEY_FILE"); key && *key) return key;
#else
    // An administrator who runs the program himself may name another key.
    if (::getenv("PKEXEC_UID") == nullptr)
        if (const char* key = std::getenv("QANVIS_PACKAGE_KEY_FILE"); key && *key) return key;
#endif
    return QANVIS_PACKAGE_KEY;
}

std::string& SystemdFolder()
{
    static std::string folder = "/run/systemd/system";
    return folder;
}

// The program's full path when PATH holds it as an executable file; empty else.
std::string FindInPath(const char* name)
{
    const char* path = std::getenv("PATH");
    const std::string all = path && *path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    for (size_t from = 0; from <= all.size();) {
        const size_t colon = all.find(':', from);
        const std::string dir = all.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return std::string();
}

std::string ReadNote(const std::string& folder, const char* name)
{
    const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buf[32] = {0};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs the step (this program with `args`) where systemd runs as a transient service of the
// system, outside the caller's session, so that a log-out does not end dpkg in the middle. The
// step's notes in `notes` tell whether it ran: a service that never started leaves none, and the
// step then runs here; one that started and ended without its result (crashed, killed, timed out)
// is never run a second time. The step is waited for however long it runs (its dpkg runs have no
// bound), also when systemd-run ends before it: its files must stay until it has ended. -1 when no
// service could be started.
int RunAsService(const std::vector<std::string>& args, const std::string& notes)
{
    if (::geteuid() != 0) return -1;
    struct stat st {};
    if (::stat(SystemdFolder().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    const std::string run = FindInPath("systemd-run");
    // The installed program by its own path (another run may have replaced the file this one
    // was started from).
    const std::string program = QANVIS_PACKAGE_PROGRAM_PATH;
    if (run.empty() || ::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        ::access(program.c_str(), X_OK) != 0)
        return -1;
    std::vector<std::string> all{
        run, "--quiet", "--wait", "--collect", "--service-type=exec", "--description=QanvisNG HD update"};
    // The service starts with a clean environment: only what says which package database is meant.
    for (const char* name : {"DPKG_ROOT", "DPKG_ADMINDIR", "DPKG_FORCE"})
        if (const char* v = std::getenv(name); v && *v) all.push_back(std::string("--setenv=") + name + "=" + v);
#ifdef QANVIS_PKG_TEST_ENVIRONMENT
    if (const char* v = std::getenv("QANVIS_PKG_TEST_RUN_LIMIT_MS"); v && *v)
        all.push_back(std::string("--setenv=QANVIS_PKG_TEST_RUN_LIMIT_MS=") + v);
#endif
    all.push_back("--");
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (g_log >= 0) {
        posix_spawn_file_actions_adddup2(&actions, g_log, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, g_log, STDERR_FILENO);
    } else if (g_forCaller) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        Log("systemd-run cannot be started (" + std::string(std::strerror(rc)) + "); the step runs here");
        return -1;
    }
    WaitFor(pid, RunLimitMs(), "systemd-run", false);
    if (ReadNote(notes, "started").empty()) {
        Log("no service could be started; the step runs here");
        return -1;
    }
    WaitForStepEnd(notes);
    const std::string result = ReadNote(notes, "result");
    if (result.empty() || result[0] < '0' || result[0] > '9') {
        Log("the step's service ended without a result");
        return kFailed;
    }
    return std::atoi(result.c_str());
}

// Takes root's work folder for this run alone (until the program ends) and removes what an earlier
// run that was ended halfway left there. kSuccess, kBusy while another run holds it, or kFailed.
int TakeWorkFolder()
{
    if (!MakeOwnFolders(WorkFolder())) {
        Log("the work folder " + WorkFolder() + " is not root's own");
        return kFailed;
    }
    const int fd = ::open(WorkFolder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return kFailed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        Log("another update or removal runs");
        return kBusy;
    }
    // Held until the program ends.
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(WorkFolder(), ec)) {
        const std::string left = entry.path().filename().string();
        if (left.rfind("update.", 0) != 0 && left.rfind("remove.", 0) != 0) continue;
        // A step whose caller ended before it still uses its folder.
        if (StepRunsIn(entry.path().string())) {
            Log("left as it is while its step runs: " + entry.path().string());
            continue;
        }
        Log("removing what an earlier run left: " + entry.path().string());
        fs::remove_all(entry.path(), ec);
    }
    return kSuccess;
}

// The update through pkexec: the caller's file copied into root's folder, that copy checked and
// installed. Nothing of what the caller named is read again after the copy.
int Update(const std::string& path, uid_t caller)
{
    const std::string name = QANVIS_PRODUCT_PACKAGE;
    if (const int taken = TakeWorkFolder(); taken != kSuccess) return taken;

    // Everything that needs no copy is checked before anything is written into root's folder:
    // the package and its signature, each a file of the caller within its bound.
    std::string why, sigWhy;
    int folder = -1;
    struct stat seen {}, sigSeen {};
    const int look = LookAtCallersFile(path, caller, kMaxPackage, "a package can be", folder, seen, why);
    if (look < 0) {
        Log("refused: " + path + ": " + why);
        return kBadFile;
    }
    const std::string sigName = path.substr(path.rfind('/') + 1) + ".sig";
    int sigLook = LookAtFile(folder, sigName, caller, kSignatureSize, "a signature can be", sigSeen, sigWhy);
    ::close(folder);
    if (sigLook >= 0 && sigSeen.st_size != kSignatureSize) {
        sigWhy = "shorter than a signature (" + std::to_string(kSignatureSize) + " bytes)";
        ::close(sigLook);
        sigLook = -1;
    }
    if (sigLook < 0) {
        ::close(look);
        Log("refused: " + path + ": " +
            (sigWhy == "missing" ? PackageSignature::Describe(PackageSignature::NoSignature)
                                 : "its signature file " + sigName + ": " + sigWhy));
        return kBadSignature;
    }
    // Nor is anything copied that no key could check.
    if (!PackageSignature::HasKey(KeyFile())) {
        ::close(look);
        ::close(sigLook);
        Log("refused: " + path + ": " + PackageSignature::Describe(PackageSignature::NoKey));
        return kBadSignature;
    }
    // Only now is either opened for reading.
    const int fd = OpenLookedAt(look, seen, why);
    const int sigFd = fd >= 0 ? OpenLookedAt(sigLook, sigSeen, sigWhy) : -1;
    ::close(look);
    ::close(sigLook);
    if (fd < 0 || sigFd < 0) {
        if (fd >= 0) ::close(fd);
        Log("refused: " + path + ": " + (fd < 0 ? why : "its signature file " + sigName + ": " + sigWhy));
        return fd < 0 ? kBadFile : kBadSignature;
    }
    std::string work = WorkFolder() + "/update.XXXXXX";
    if (!::mkdtemp(work.data())) {
        ::close(fd);
        ::close(sigFd);
        return kFailed;
    }
    const std::string copy = work + "/package.deb", signature = copy + ".sig", kept = work + "/installed-version.deb";
    const auto cleanUp = [&] {
        for (const char* f :
             {"package.deb", "package.deb.sig", "installed-version.deb", "started", "result", "running"})
            ::unlink((work + "/" + f).c_str());
        ::rmdir(work.c_str());
    };
    const off_t size = seen.st_size, sigSize = sigSeen.st_size;
    const bool copied = CopyBounded(fd, copy, size) && CopyBounded(sigFd, signature, sigSize);
    ::close(fd);
    ::close(sigFd);
    if (!copied) {
        Log("refused: " + path + " cannot be copied (unreadable, or changed while it was copied)");
        cleanUp();
        return kBadFile;
    }
    const PackageSignature::Result check = PackageSignature::Verify(copy, signature, KeyFile());
    if (check != PackageSignature::Valid) {
        Log("refused: " + path + ": " + PackageSignature::Describe(check));
        cleanUp();
        return kBadSignature;
    }
    // The signature covers the bytes; the package must also be the product, for this system.
    const std::string architecture = ControlField(copy, "Architecture"), version = ControlField(copy, "Version");
    std::string own;
    if (RunDpkg({"--print-architecture"}, true, "dpkg", &own) != kSuccess) own.clear();
    while (!own.empty() && (own.back() == '\n' || own.back() == ' ')) own.pop_back();
    if (architecture != "all" && architecture != own) {
        // dpkg would refuse it before changing anything: the installed version stays as it is.
        Log("refused: " + path + " is for the architecture '" + architecture + "', not " + own);
        cleanUp();
        return kUnchanged;
    }
    if (const int checked = Check(name, copy, version); checked != kSuccess) {
        cleanUp();
        return checked;
    }
    const std::vector<std::string> step{"/U", "{" + name + "}", copy, version, kept, "/l*", LogFile(), "/r", work};
    int result = RunAsService(step, work);
    if (result < 0) result = Replace(name, copy, version, kept, work);
    cleanUp();
    return result;
}

// Removes the suite's package through pkexec, as a service where systemd runs.
int RemoveOwn()
{
    const std::string name = QANVIS_PRODUCT_PACKAGE;
    if (const int taken = TakeWorkFolder(); taken != kSuccess) return taken;
    std::string work = WorkFolder() + "/remove.XXXXXX";
    if (!::mkdtemp(work.data())) return kFailed;
    int result = RunAsService({"/q", "/x", "{" + name + "}", "/l*", LogFile(), "/r", work}, work);
    if (result < 0) result = RemoveStep(name, true, work);
    for (const char* f : {"started", "result", "running"}) ::unlink((work + "/" + f).c_str());
    ::rmdir(work.c_str());
    return result;
}

// Keeps nothing of the caller's environment: only a fixed search path (and, in the tests' build,
// what points the program at a private package database, key and systemd).
void DropEnvironment()
{
#ifdef QANVIS_PKG_TEST_ENVIRONMENT
    std::vector<std::pair<std::string, std::string>> keep;
    for (const char* name :
         {"DPKG_ROOT", "DPKG_ADMINDIR", "DPKG_FORCE", "QANVIS_PACKAGE_KEY_FILE", "PATH", "QANVIS_PKG_SYSTEMD_FOLDER",
          "QANVIS_TEST_HOLD", "QANVIS_PKG_TEST_RUN_LIMIT_MS", "QANVIS_PKG_TEST_CGROUP"})
        if (const char* v = std::getenv(name)) keep.emplace_back(name, v);
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    for (const auto& [name, value] : keep) ::setenv(name.c_str(), value.c_str(), 1);
    if (const char* folder = std::getenv("QANVIS_PKG_SYSTEMD_FOLDER")) SystemdFolder() = folder;
#else
    ::clearenv();
    ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
#endif
}

// The whole program as pkexec starts it: the line first, then the environment, then the work.
int RunForCaller(int argc, char** argv, const char* pkexecUid, bool throughPkexec)
{
    // Before anything else: none of the caller's signal dispositions, limits and scheduling holds for
    // root's work.
    TakeOwnSignals();
    std::string limits;
    bool free = SetOwnLimits(limits) & SetOwnScheduling(limits);
    const long long uid = CallerUid(pkexecUid);
    const bool update = argc == 3 && std::strcmp(argv[1], "--update") == 0 && IsPlainPath(argv[2]);
    const bool remove = argc == 2 && std::strcmp(argv[1], "--remove") == 0;
    if (uid < 0 || (!update && !remove)) {
        Log("refused: the command line is not one this program takes (--update <package file> | --remove)");
        return kBadLine;
    }
    // Out of the cgroups it was started in before the step's first process is made.
    free = LeaveCallersCgroup(limits, ::geteuid() == 0) && free;
    // The step is the caller's no longer: neither its end, its session's end nor its terminal ends
    // or stops it halfway (the copy in root's folder is then removed, too).
    if (!LeaveCallersSession()) return kFailed;
    g_forCaller = true;
    if (throughPkexec) DropEnvironment();
    else if (const char* folder = std::getenv("QANVIS_PKG_SYSTEMD_FOLDER"); folder && *folder)
        // An administrator's (or a test's) own run may say where systemd keeps its runtime folder.
        SystemdFolder() = folder;
    ::umask(022);
    // Nobody answers questions: standard input is empty.
    if (const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    // Root's log keeps the earlier runs (a failed install is still there after the next run).
    if (MakeOwnFolders(LogFolder())) g_log = OpenLog(LogFile(), false, kMaxLog);
    Log("---- " + Now() + ": " + argv[1] + (update ? std::string(" ") + argv[2] : std::string()) + " for uid " +
        std::to_string(uid));
    if (!limits.empty()) Log(limits);
    // Without the right to lift them nothing is started that they could end halfway.
    int result = kUnchanged;
    if (!free) {
        // Nothing is started; root's folder is there all the same, and empty.
        MakeOwnFolders(WorkFolder());
        Log(std::string("refused: the step does not start ") + kNotFree);
    } else {
        result = update ? Update(argv[2], static_cast<uid_t>(uid)) : RemoveOwn();
    }
    Log(result == kSuccess ? "done" : "ended with status " + std::to_string(result));
    if (g_log >= 0) ::close(g_log);
    return result;
}
}  // namespace

int main(int argc, char** argv)
{
    // Started through pkexec: the verbs only, checked before anything else.
    if (const char* pkexecUid = std::getenv("PKEXEC_UID")) return RunForCaller(argc, argv, pkexecUid, true);
    if (argc > 1 && (std::strcmp(argv[1], "--update") == 0 || std::strcmp(argv[1], "--remove") == 0))
        return RunForCaller(argc, argv, std::to_string(::getuid()).c_str(), false);
    std::string install, product, logPath, backup, check, replace, version, notes;
    bool quiet = false, bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        const bool hasValue = i + 1 < argc;
        if (Is(argv[i], "/q")) quiet = true;
        else if (Is(argv[i], "/I") && hasValue) install = argv[++i];
        else if (Is(argv[i], "/x") && hasValue) product = argv[++i];
        else if (Is(argv[i], "/b") && i + 2 < argc) {
            product = argv[++i];
            backup = argv[++i];
        } else if (Is(argv[i], "/c") && i + 3 < argc) {
            product = argv[++i];
            check = argv[++i];
            version = argv[++i];
        } else if (std::strcmp(argv[i], "/U") == 0 && i + 4 < argc) {
            product = argv[++i];
            replace = argv[++i];
            version = argv[++i];
            backup = argv[++i];
        } else if (Is(argv[i], "/l*") && hasValue) logPath = argv[++i];
        else if (std::strcmp(argv[i], "/r") == 0 && hasValue) notes = argv[++i];
        else bad = true;
    }
    if (!logPath.empty()) {
        // The step of a root step goes on in the log its caller began.
        g_log = OpenLog(logPath, notes.empty());
        if (g_log < 0) Log("the log " + logPath + " cannot be written");
    }
    if (bad || install.empty() == product.empty()) {
        Log("usage: qanvisng-pkg /I <package file> | [/q] /x {<package>} [/l* <log>] | /b {<package>} <file> | "
            "/c {<package>} <file> <version> | /U {<package>} <file> <version> <kept file> [/l* <log>]");
        return kFailed;
    }
    int result = kFailed;
    if (!check.empty() || !replace.empty()) {
        const std::string name = product.size() > 2 && product.front() == '{' && product.back() == '}'
                                     ? product.substr(1, product.size() - 2)
                                     : std::string();
        if (!IsPackageName(name)) {
            Log("not a product code: " + product);
        } else if (!check.empty()) {
            result = Check(name, check, version);
        } else {
            result = Replace(name, replace, version, backup, notes);
        }
    } else if (!backup.empty()) {
        const std::string name = product.size() > 2 && product.front() == '{' && product.back() == '}'
                                     ? product.substr(1, product.size() - 2)
                                     : std::string();
        if (!IsPackageName(name)) {
            Log("not a product code: " + product);
        } else {
            Log("keeping " + name + " in " + backup);
            result = Backup(name, backup);
        }
    } else if (!install.empty()) {
        struct stat st {};
        if (::stat(install.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            Log("no package file " + install);
        } else {
            Log("installing " + install);
            result = RunDpkg({"--install", install}, quiet);
        }
    } else {
        // The product code is the package name in braces.
        const std::string name = product.size() > 2 && product.front() == '{' && product.back() == '}'
                                     ? product.substr(1, product.size() - 2)
                                     : std::string();
        if (!IsPackageName(name)) {
            Log("not a product code: " + product);
        } else {
            result = notes.empty() ? (Log("removing " + name), RunDpkg({"--remove", name}, quiet))
                                   : RemoveStep(name, quiet, notes);
        }
    }
    Log(result == kSuccess     ? "done"
        : result == kRestored  ? "failed; the previous version is back"
        : result == kRefused   ? "refused"
        : result == kUnchanged ? "failed; the installed version is unchanged"
        : result == kBusy      ? "not done: the package database is in use; try again later"
                               : "failed");
    if (g_log >= 0) ::close(g_log);
    return result;
}
