/*
 * Starts other programs for the Installer, splits and joins command lines, manages private copies
 * of a program and finds the folders and the installed package. The start functions turn their
 * text into an argument list and end in Spawn, which runs it without a shell; the child is then
 * waited for or reaped by a background thread. A private copy is recorded in a fixed table from
 * its making until it is removed or its own process takes over the removal. Functions report a
 * failed start by their return value and the child's result by the exit code.
 */
#include "ProcessStarter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Convert.h"
#include "InstallerSettings.h"
#include "UiThread.h"
#include "XdgFolders.h"

extern char** environ;

namespace {
// The name of a private copy's folder below the temporary folder, before its six random letters.
const char kPrivateCopyPrefix[] = "QanvisNG-Installer.";

// The private copies this process made and has not removed yet, as fixed buffers that a signal
// handler may read.
struct CopySlot {
    // An empty file name marks the slot as free; the folder text may then be left over from an
    // earlier copy.
    char file[4096];
    char folder[4096];
};
CopySlot g_copySlots[4];

void RememberCopy(const std::string& file, const std::string& folder)
{
    // Takes the first free slot that the paths fit in with their closing zeros. The folder is
    // copied before the file, since the file name is what marks the slot as used.
    for (auto& slot : g_copySlots) {
        if (slot.file[0] || file.size() >= sizeof slot.file || folder.size() >= sizeof slot.folder) continue;
        std::memcpy(slot.folder, folder.c_str(), folder.size() + 1);
        std::memcpy(slot.file, file.c_str(), file.size() + 1);
        return;
    }
}

void ForgetCopy(const std::string& file)
{
    // Clears the record and leaves the file on the disk, so that the clean-up at a signal or exit
    // passes it over.
    for (auto& slot : g_copySlots)
        if (slot.file[0] && file == slot.file) slot.file[0] = '\0';
}

std::string Narrow(LPCTSTR s) { return s ? TextConv::ToUtf8(s) : std::string(); }
CString Wide(const std::string& s) { return CString(TextConv::FromUtf8(s).c_str()); }

CString WithSlash(CString s)
{
    // An empty text becomes "/", which is right for a file directly below the root: its folder
    // part is empty.
    if (s.IsEmpty() || s[s.GetLength() - 1] != u'/') s += u"/";
    return s;
}

bool IsDir(const std::string& p)
{
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The environment of the Installer with some variables replaced ("NAME=value").
std::vector<std::string> Environment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // The "=" is part of the comparison, so "PATH=/x" replaces PATH but leaves a variable
        // called PATHS alone.
        for (const auto& o : overrides) replaced = replaced || o.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// Starts argv[0] (searched in PATH when it has no slash) with the environment; stdout goes to
// outFd when given, and stderr then to /dev/null. The pid, or -1 with errno set.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& envOverrides, int outFd = -1)
{
    if (args.empty() || args[0].empty()) {
        errno = ENOENT;
        return -1;
    }
    // These pointers lead into the strings of args and env, so neither list may change or go away
    // before the spawn call has returned.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> env = Environment(envOverrides);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        // The duplicate does not inherit close-on-exec, so a pipe end that is marked that way
        // still reaches the child as its standard output, while the original descriptor closes.
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling, whatever the Installer changed.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A signal mask survives the start of a new program, so without an empty one the child would
    // keep the signals blocked that are blocked in this thread.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Both flags are needed: without them the two signal sets above are ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = args[0].find('/') == std::string::npos
                       ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data())
                       : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno. It is stored after the clean-up
    // calls, which could otherwise overwrite it.
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

DWORD ExitCodeOf(int status)
{
    // A normal end gives the program's own code. An end by a signal gives 128 plus its number, as
    // shells do: SIGKILL, 9, gives 137.
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
    return INSTALLER_EXIT_START_FAILED;
}

int WaitPid(pid_t pid)
{
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated. The result is the raw
    // status, to be read with ExitCodeOf; -1 means that there is none.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Waits for the child's end. On the UI thread a nested event loop serves the windows meanwhile
// (the child's pid file descriptor wakes it); elsewhere the thread simply blocks.
DWORD WaitForExit(pid_t pid)
{
    if (AfxIsUiThread()) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // Where the kernel gives no pid descriptor, the blocking wait below does the whole job and
        // the windows stand still meanwhile.
        if (pidfd >= 0) {
            QEventLoop loop;
            QSocketNotifier notifier(pidfd, QSocketNotifier::Read);
            QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
            pollfd p{pidfd, POLLIN, 0};
            // A child that has ended already needs no loop. One that ends after this look still
            // wakes it, because the descriptor stays readable.
            if (::poll(&p, 1, 0) == 0) loop.exec();
            ::close(pidfd);
        }
    }
    // The descriptor only tells that the child ended; this call fetches the status and removes the
    // zombie.
    const int status = WaitPid(pid);
    return status < 0 ? INSTALLER_EXIT_START_FAILED : ExitCodeOf(status);
}

// Makes the folder and its missing parents, each with mode 0700.
void MakeFolders(const std::string& path)
{
    // Works from the top down: "/home/u/.local" tries "/home", then "/home/u", then the whole
    // path. It stops at the first folder that cannot be made and reports nothing, so the caller
    // has to look whether the folder exists.
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (!part.empty() && !IsDir(part) && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        if (at == std::string::npos) return;
    }
}

// A child nobody waits for is reaped in the background, so none stays a zombie.
void ReapLater(pid_t pid)
{
    std::thread([pid] { WaitPid(pid); }).detach();
}

std::vector<std::string> Arguments(LPCTSTR lpszProgram, LPCTSTR lpszArguments)
{
    // The program's path goes in whole as the first argument; only the argument text is split, so
    // blanks in the path do no harm.
    std::vector<std::string> args{Narrow(lpszProgram)};
    for (const auto& a : InstallerCommandLine::Split(lpszArguments ? lpszArguments : u""))
        args.push_back(TextConv::ToUtf8(a));
    return args;
}

BOOL StartWithRights(const std::vector<std::string>& args, const std::vector<std::string>& env, DWORD& dwExitCode,
                     BOOL bWait)
{
    // Adds no rights by itself: they come from a "pkexec" at the head of the list. TRUE means that
    // the first program started, so a refusal by pkexec shows in the exit code of a waited start.
    // Without waiting the code stays 0.
    dwExitCode = 0;
    const pid_t pid = Spawn(args, env);
    if (pid < 0) return FALSE;
    if (bWait) dwExitCode = WaitForExit(pid);
    else ReapLater(pid);
    return TRUE;
}
}  // namespace

// ---- command lines ----

std::vector<std::u16string> InstallerCommandLine::Split(const std::u16string& line)
{
    // Follows the Windows rules for quotes and backslashes. Blanks part the arguments except
    // inside quotes, and a quote left open runs to the end of the line.
    std::vector<std::u16string> out;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i >= n) break;
        std::u16string arg;
        bool quoted = false;
        while (i < n) {
            const char16_t c = line[i];
            if (!quoted && (c == u' ' || c == u'\t')) break;
            if (c == u'\\') {
                size_t k = i;
                while (k < n && line[k] == u'\\') ++k;
                // Backslashes are special only in front of a quote. Two before a quote give one
                // backslash and the quote opens or closes; three give one backslash and a literal
                // quote.
                const size_t count = k - i;
                if (k < n && line[k] == u'"') {
                    arg.append(count / 2, u'\\');
                    if (count % 2) {
                        arg += u'"';
                        i = k + 1;
                    } else {
                        i = k;
                    }
                } else {
                    arg.append(count, u'\\');
                    i = k;
                }
                continue;
            }
            if (c == u'"') {
                // Inside quotes a doubled quote stands for one literal quote and the quoting goes
                // on: "a""b" gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        // Pushed even when empty, so that a bare pair of quotes comes out as one empty argument.
        out.push_back(arg);
    }
    return out;
}

std::u16string InstallerCommandLine::Join(const std::vector<std::u16string>& args)
{
    // The reverse of Split: splitting the result gives the same arguments again.
    std::u16string out;
    for (const auto& a : args) {
        if (!out.empty()) out += u' ';
        // A plain word goes out unchanged, backslashes included, since no quote follows them. An
        // empty argument needs its quotes or it would vanish from the line.
        if (!a.empty() && a.find_first_of(u" \t\"") == std::u16string::npos) {
            out += a;
            continue;
        }
        out += u'"';
        size_t backslashes = 0;
        for (char16_t c : a) {
            if (c == u'\\') {
                ++backslashes;
                continue;
            }
            // Backslashes are held back until the next character shows whether they need doubling.
            // One backslash before a quote becomes 1 * 2 + 1 = 3 and then the quote, which Split
            // reads back as one backslash and a literal quote.
            out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
            backslashes = 0;
            if (c == u'"') out += u'"';
            else out += c;
        }
        out.append(backslashes * 2, u'\\');
        out += u'"';
    }
    return out;
}

std::u16string InstallerCommandLine::JoinOptions(const std::vector<std::u16string>& args)
{
    // For example, the arguments /title and Setup give /title "Setup", where Join alone would
    // leave Setup bare. A title that holds a quote itself goes through Join and is escaped there.
    std::u16string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!out.empty()) out += u' ';
        const std::u16string& a = args[i];
        // "/title" takes only a quoted text: a one-word title from a shell gets its quotes here.
        if (i > 0 && args[i - 1] == u"/title" && a.find(u'"') == std::u16string::npos) out += u'"' + a + u'"';
        else out += Join({a});
    }
    return out;
}

// ---- starting programs ----

BOOL CInstallerProcessStarter::StartProcessElevated(LPCTSTR lpszProgram, LPCTSTR lpszArguments, DWORD& dwExitCode,
                                                    BOOL bWait, BOOL)
{
    dwExitCode = 0;
    if (!lpszProgram || !*lpszProgram) return FALSE;
    std::vector<std::string> args = Arguments(lpszProgram, lpszArguments);
    // pkexec becomes the program that is started, found through PATH, and the real program its
    // first argument.
    args.insert(args.begin(), "pkexec");
    return StartWithRights(args, {}, dwExitCode, bWait);
}

BOOL CInstallerProcessStarter::StartProcessAsUser(LPCTSTR lpszProgram, LPCTSTR lpszArguments, DWORD& dwExitCode,
                                                  BOOL bWait)
{
    dwExitCode = 0;
    if (!lpszProgram || !*lpszProgram) return FALSE;
    // The program is started as the path it is, never split again: a path ending in a backslash
    // must not swallow its closing quote and run some other file.
    return StartWithRights(Arguments(lpszProgram, lpszArguments), {}, dwExitCode, bWait);
}

BOOL CopyIntoPrivateTempDir(LPCTSTR lpszProgram, CString& strCopy)
{
    // Emptied first, so that a failed copy leaves no path behind that the caller could start or
    // remove.
    strCopy.Empty();
    const std::string source = Narrow(lpszProgram);
    if (source.empty()) return FALSE;
    // A folder of its own, so nobody else can place or swap the program that is started.
    std::string tmpl = Narrow(GetTempDir()) + kPrivateCopyPrefix + "XXXXXX";
    // mkdtemp replaces the six X in the buffer itself and makes the folder with mode 0700, so from
    // here on tmpl holds the real name.
    if (!::mkdtemp(tmpl.data())) return FALSE;
    const std::string target = tmpl + "/" + Narrow(GetFileName(Wide(source)));

    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        ::rmdir(tmpl.c_str());
        return FALSE;
    }
    // O_EXCL insists on a new file, and mode 0700 lets its owner run it.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    bool ok = out >= 0;
    char buf[65536];
    while (ok) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r == 0) break;
        if (r < 0) {
            // An interrupted read is tried again; another error ends the loop through ok.
            ok = errno == EINTR;
            continue;
        }
        // A write may take fewer bytes than offered, so the rest of the block follows from where
        // it stopped.
        for (ssize_t done = 0; ok && done < r;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(r - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
    }
    ::close(in);
    // Closing can still report a write that failed late, and such a copy must not be started.
    if (out >= 0 && ::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(target.c_str());
        ::rmdir(tmpl.c_str());
        return FALSE;
    }
    strCopy = Wide(target);
    // Recorded only when complete; the failure paths above remove their own leftovers.
    RememberCopy(target, tmpl);
    return TRUE;
}

void RemovePrivateCopiesNow()
{
    // Keeps to unlink, rmdir and the fixed buffers, because a signal handler calls it; strings or
    // memory allocation are not allowed there. Emptying the slot makes a second call, for instance
    // at exit, skip the copy.
    for (auto& slot : g_copySlots) {
        if (!slot.file[0]) continue;
        ::unlink(slot.file);
        ::rmdir(slot.folder);
        slot.file[0] = '\0';
    }
}

void RemovePrivateCopy(const CString& strCopy)
{
    if (strCopy.IsEmpty()) return;
    const std::string target = Narrow(strCopy);
    ForgetCopy(target);
    ::unlink(target.c_str());
    const size_t slash = target.rfind('/');
    // rmdir removes an empty folder only, so a folder that holds anything else stays.
    if (slash != std::string::npos) ::rmdir(target.substr(0, slash).c_str());
}

BOOL IsOwnPrivateCopy()
{
    // Only a copy that CopyIntoPrivateTempDir made: its folder lies right below the temporary
    // folder, carries the copy's prefix and is this user's alone.
    const CString dir = GetAppDir();
    // GetAppDir ends in a slash, which is cut off. With /tmp/ as the temporary folder,
    // "/tmp/QanvisNG-Installer.aB3xY9" passes: the prefix fits, six characters follow and no
    // further slash comes after "/tmp/".
    const std::string folder = Narrow(dir.Left(dir.GetLength() - 1));
    const std::string temp = Narrow(GetTempDir());
    const std::string prefix = temp + kPrivateCopyPrefix;
    if (folder.compare(0, prefix.size(), prefix) != 0 || folder.size() != prefix.size() + 6 ||
        folder.find('/', temp.size()) != std::string::npos)
        return FALSE;
    struct stat st {};
    // lstat does not follow a link, so a link in the folder's place is refused; the mask 077
    // demands that group and others have no access at all.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

void RemoveOwnPrivateCopy()
{
    // Without this test an Installer started from its installed place would delete itself. Linux
    // lets a running program's file be unlinked, so the copy can do this while it still runs.
    if (!IsOwnPrivateCopy()) return;
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return;
    RemovePrivateCopy(Wide(std::string(buf, static_cast<size_t>(n))));
}

BOOL StartProcessInTempDir(LPCTSTR lpszProgram, LPCTSTR lpszArguments, DWORD& dwExitCode)
{
    dwExitCode = 0;
    const std::string source = Narrow(lpszProgram);
    CString copy;
    if (!CopyIntoPrivateTempDir(lpszProgram, copy)) return FALSE;
    const std::string target = Narrow(copy);
    // The copy looks for its libraries beside the original.
    const size_t slash = source.rfind('/');
    std::string libs = slash == std::string::npos ? std::string(".") : source.substr(0, slash);
    // An empty old value is left out, because an empty entry in this list would mean the current
    // folder.
    if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old) libs += std::string(":") + old;

    std::vector<std::string> args{target};
    for (const auto& a : InstallerCommandLine::Split(lpszArguments ? lpszArguments : u""))
        args.push_back(TextConv::ToUtf8(a));
    // The started copy removes itself at its end.
    ForgetCopy(target);
    // Not waited for, so the exit code stays 0 and TRUE tells only that the copy was started.
    return StartWithRights(args, {"LD_LIBRARY_PATH=" + libs}, dwExitCode, FALSE);
}

BOOL StartProcessAndWait(LPCTSTR lpszProgram, LPCTSTR lpszArguments, DWORD& dwExitCode)
{
    return StartProcessAndWaitWith(lpszProgram, lpszArguments, {}, dwExitCode);
}

BOOL StartProcessAndWaitWith(LPCTSTR lpszProgram, LPCTSTR lpszArguments, const std::vector<std::string>& environment,
                             DWORD& dwExitCode)
{
    // Set before the first return, so that a caller who looks only at the code does not take a
    // failed start for success.
    dwExitCode = INSTALLER_EXIT_START_FAILED;
    if (!lpszProgram || !*lpszProgram) return FALSE;
    const pid_t pid = Spawn(Arguments(lpszProgram, lpszArguments), environment);
    if (pid < 0) return FALSE;
    dwExitCode = WaitForExit(pid);
    return TRUE;
}

// ---- folders ----

CString GetAppDir()
{
    char buf[4096];
    // The link names the running file itself, so the result does not depend on the working folder
    // or on how the program was called.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return CString(u"./");
    std::string path(buf, static_cast<size_t>(n));
    return WithSlash(Wide(path.substr(0, path.rfind('/'))));
}

CString GetTempDir()
{
    const char* t = std::getenv("TMPDIR");
    // A relative or missing TMPDIR is passed over in favour of /tmp/.
    if (t && t[0] == '/' && IsDir(t)) return WithSlash(Wide(t));
    return CString(u"/tmp/");
}

CString GetSystemDir() { return CString(u"/usr/bin/"); }

CString GetAppDataDir()
{
    std::string data;
    // A relative XDG_DATA_HOME is ignored, as the XDG rules demand, and the default below the home
    // folder is used.
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && d[0] == '/') data = d;
    else if (const std::string home = Xdg::Home(); !home.empty()) data = home + "/.local/share";
    // The data folder is made when it is missing (the user's alone, as the XDG rules ask), so that
    // downloads never land in a folder of their own at the top of the file system.
    if (!data.empty() && !IsDir(data)) MakeFolders(data);
    // Tested again because MakeFolders may have failed; the documents folder and then "/" are the
    // fallbacks.
    if (IsDir(data)) return WithSlash(Wide(data));
    const std::string documents = Xdg::UserDir("DOCUMENTS");
    if (IsDir(documents)) return WithSlash(Wide(documents));
    return CString(u"/");
}

CString GetFileName(const CString& path)
{
    const int slash = path.ReverseFind(u'/');
    // A path without a slash is returned whole; one that ends in a slash gives an empty name.
    return slash < 0 ? path : path.Mid(slash + 1);
}

// ---- the installed product ----

BOOL GetProductCode(CString& strProductCode)
{
    strProductCode.Empty();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return FALSE;
    const std::string package = QANVIS_PRODUCT_PACKAGE;
    // The doubled backslash passes the two characters \n on, which dpkg-query itself turns into a
    // line end.
    const pid_t pid = Spawn({"dpkg-query", "-W", "-f=${db:Status-Abbrev}|${Package}\\n", package}, {}, fds[1]);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return FALSE;
    }
    // dpkg-query answers at once; a hung one is ended after ten seconds.
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // Only a poll that ran out of time counts as a time-out; after an error the child is
            // not killed but still waited for.
            timedOut = r == 0;
            break;
        }
        char buf[1024];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // The end of the output is seen here because the parent's own copy of the write end was
        // closed right after the start.
        if (n <= 0) break;
        // Output past the limit is still read but dropped, so that the child does not block on a
        // full pipe.
        if (out.size() < 65536) out.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Must come before the wait, which has no time limit of its own.
    if (timedOut) ::kill(pid, SIGKILL);
    const int status = WaitPid(pid);
    if (timedOut || status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return FALSE;
    // "ii |name": wanted install, installed, no error.
    const std::string want = "ii |" + package + "\n";
    // The line must stand at the very start: "ii |qanvisng-hd" gives "{qanvisng-hd}", while a
    // removed package whose settings remain shows "rc" and gives FALSE.
    if (out.find(want) != 0) return FALSE;
    strProductCode = Wide("{" + package + "}");
    return TRUE;
}
