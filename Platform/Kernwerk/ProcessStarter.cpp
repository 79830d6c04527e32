/*
 * Launches programs with posix_spawnp and collects their exit status. StartProcess turns a path
 * and a command line into an argument list and passes it to Spawn; the child is then either waited
 * for or handed to a detached thread, because a child nobody waits for stays a zombie while this
 * process runs. StartProcessInTempDir makes a private copy first and then goes through
 * StartProcess. ShellOpenFile uses the same Spawn for xdg-open, after asking xdg-mime through
 * RunCapture whether a local file has a handler.
 */
#include "ProcessStarter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Convert.h"
#include "CoreTools.h"
#include "File.h"
#include "Trace.h"
#include "WebAccess.h"

extern char** environ;

namespace {
std::string TempBase()
{
    const char* t = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored. Trailing slashes are cut below, so "/var/tmp//" gives
    // "/var/tmp", while a lone "/" is kept.
    std::string base = t && *t == '/' ? t : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

std::string MakePrivateFolder(const char* prefix)
{
    std::string tmpl = TempBase() + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so tmpl holds the real folder name
    // afterwards. An empty result means failure, with errno left for the caller's trace.
    if (!mkdtemp(tmpl.data())) return std::string();
    return tmpl;  // mkdtemp makes it 0700
}

// Spawns argv; the child gets the working folder when given. 0 on failure.
pid_t Spawn(const std::vector<std::string>& args, const std::string& workDir, int stdoutFd = -1)
{
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn call
    // returns. The cast is only there because posix_spawnp takes char* entries.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    // The duplicate on standard output does not inherit close-on-exec, so the child keeps it while
    // the O_CLOEXEC pipe ends of RunCapture vanish at the exec.
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with the default signal mask and handlers, not the caller's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags the mask and the default set filled in above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawnp returns its error instead of setting errno. It is stored after the destroy
        // calls, so that they cannot overwrite what the callers print with strerror.
        errno = rc;
        return 0;
    }
    return pid;
}

// Folds a wait status into one number, as shells do: exit(3) gives 3, and death by SIGKILL (9)
// gives 128 + 9 = 137. A program that itself exits with 137 looks the same.
DWORD ExitCodeOf(int status)
{
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return static_cast<DWORD>(128 + WTERMSIG(status));
    return 255;
}

// The thread blocks until the child ends and drops its status. It captures the pid by value, as it
// outlives this call, and it repeats waitpid when a signal interrupts it.
void ReapInBackground(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Runs a helper and collects its standard output; bounded, the helper is killed when it hangs (the
// limit only catches a hang: xdg-mime is a shell script that takes seconds on a busy machine).
bool RunCapture(const std::vector<std::string>& args, std::string& out, int timeoutMs = 30000)
{
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) return false;
    const pid_t pid = Spawn(args, std::string(), pipeFd[1]);
    // The parent must give up its write end, or read would never report end of file after the
    // helper has finished.
    close(pipeFd[1]);
    if (!pid) {
        close(pipeFd[0]);
        return false;
    }
    out.clear();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        // The time left is worked out anew on each round, so output that trickles in, or an
        // interrupted poll, cannot stretch the limit: with 30000 ms allowed and 12000 used, poll
        // gets 18000.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFd[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        // A poll result of 0 is the time-out; a negative one is an error, which ends the reading
        // without killing the helper.
        if (r <= 0) {
            timedOut = r == 0;
            break;
        }
        char buf[512];
        const ssize_t n = read(pipeFd[0], buf, sizeof buf);
        if (n <= 0) break;
        // Past this size the output is still read but dropped, so the helper does not block on a
        // full pipe. The check precedes the append, so out can end up to 511 bytes above 65536.
        if (out.size() < 65536) out.append(buf, static_cast<size_t>(n));
    }
    close(pipeFd[0]);
    // The kill has to come before waitpid, which would otherwise wait for the hanging helper.
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    // Output counts only from a helper that ended by itself with exit code 0; out may hold partial
    // text when this is false.
    return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

CString CProcessStarter::GetAppDir() { return CCoreTools::GetAppPath(); }

CString CProcessStarter::GetTempDir()
{
    static std::mutex lock;
    static std::string folder;
    std::lock_guard<std::mutex> g(lock);
    struct stat st {};
    // The folder is shared by all callers and made again when it has disappeared, for example
    // after a clean-up of the temporary directory. The lock keeps two threads from each making
    // one.
    if (folder.empty() || stat(folder.c_str(), &st) != 0) folder = MakePrivateFolder("qanvisng");
    if (folder.empty()) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CProcessStarter::GetTempDir: no temporary folder (%s)...", std::strerror(errno));
        return CString();
    }
    return CString(TextConv::FromUtf8(folder + "/").c_str());
}

// Walks the text once, collecting characters in current until an unquoted blank or tab ends the
// argument. For example, the text a "b c" \"d gives three arguments: a, then b c, then "d. An
// unclosed quote runs to the end of the text.
std::vector<CString> CProcessStarter::SplitCommandLine(LPCTSTR commandLine)
{
    std::vector<CString> args;
    if (!commandLine) return args;
    std::u16string current;
    bool inArg = false, quoted = false;
    for (const TCHAR* p = commandLine; *p; ++p) {
        const TCHAR c = *p;
        // Only a backslash directly before a quote is special; others are kept, so C:\dir passes
        // through unchanged. Reading p[1] is fine at the last character, where it is the
        // terminator.
        if (c == u'\\' && p[1] == u'"') {
            current += u'"';
            inArg = true;
            ++p;
        } else if (c == u'"') {
            quoted = !quoted;
            // Set even if nothing follows, so that "" yields an empty argument instead of none.
            inArg = true;
        } else if ((c == u' ' || c == u'\t') && !quoted) {
            if (inArg) args.emplace_back(current.c_str());
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args.emplace_back(current.c_str());
    return args;
}

BOOL CProcessStarter::StartProcess(LPCTSTR path, LPCTSTR commandLine, DWORD& dwExitCode, BOOL bWait, LPCTSTR workingDir)
{
    if (!path || !*path) return FALSE;
    // The path becomes argv[0] as a whole and is not split, so blanks in it need no quotes.
    std::vector<std::string> args{AfxNativePath(path)};
    for (const CString& a : SplitCommandLine(commandLine)) args.push_back(TextConv::ToUtf8(a.GetString()));
    const std::string workDir = workingDir && *workingDir ? AfxNativePath(workingDir) : std::string();
    // posix_spawnp would search PATH for a bare name; a program is always named by its path here.
    if (args[0].find('/') == std::string::npos) args[0] = "./" + args[0];
    const pid_t pid = Spawn(args, workDir);
    if (!pid) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CProcessStarter::StartProcess: %s cannot be started (%s)...", args[0].c_str(),
               std::strerror(errno));
        return FALSE;
    }
    if (!bWait) {
        // dwExitCode is left untouched on this way out; it is written only after a completed wait.
        ReapInBackground(pid);
        return TRUE;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return FALSE;
    }
    dwExitCode = ExitCodeOf(status);
    return TRUE;
}

BOOL CProcessStarter::StartProcessInTempDir(LPCTSTR path, LPCTSTR commandLine, DWORD& dwExitCode, BOOL bWait,
                                            CString* pstrCopy)
{
    if (!path || !*path) return FALSE;
    const std::string source = AfxNativePath(path);
    const std::string folder = MakePrivateFolder("qanvisng-start");
    if (folder.empty()) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CProcessStarter::StartProcessInTempDir: no temporary folder (%s)...",
               std::strerror(errno));
        return FALSE;
    }
    const size_t slash = source.rfind('/');
    // The copy keeps the file name of its source: "/opt/app/tool" becomes "tool" in the new
    // folder.
    const std::string copy = folder + "/" + (slash == std::string::npos ? source : source.substr(slash + 1));
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    // The mode gives the owner the execute right that the start needs. O_EXCL refuses a name that
    // already exists.
    const int out = in < 0 ? -1 : open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    bool copied = in >= 0 && out >= 0;
    char buf[65536];
    while (copied) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) break;
        // A short write counts as failure. A 150000-byte program takes blocks of 65536, 65536 and
        // 18928 bytes, then a read of 0 ends the loop.
        if (n < 0 || write(out, buf, static_cast<size_t>(n)) != n) copied = false;
    }
    if (in >= 0) close(in);
    // Closing can report a delayed write error, so its result counts. It must also precede the
    // start, since Linux refuses to execute a file that is open for writing.
    if (out >= 0 && close(out) != 0) copied = false;
    if (!copied) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CProcessStarter::StartProcessInTempDir: %s cannot be copied (%s)...",
               source.c_str(), std::strerror(errno));
        unlink(copy.c_str());
        rmdir(folder.c_str());
        return FALSE;
    }
    const CString copyPath(TextConv::FromUtf8(copy).c_str());
    // Set before the start, so the caller has the path even when StartProcess then fails.
    if (pstrCopy) *pstrCopy = copyPath;
    return StartProcess(copyPath, commandLine, dwExitCode, bWait, CString(TextConv::FromUtf8(folder).c_str()));
}

BOOL CCoreTools::ShellOpenFile(LPCTSTR path)
{
    if (!path || !*path) return FALSE;
    std::string target;
    // Web addresses skip the existence and handler checks and go to xdg-open as they are.
    if (CWebAccess::IsWebAddress(path)) {
        target = TextConv::ToUtf8(path);
    } else {
        target = AfxNativePath(path);
        struct stat st {};
        if (stat(target.c_str(), &st) != 0) {
            CTRACE(CTRACE_LEVEL_FAILURE, "CCoreTools::ShellOpenFile: %s does not exist...", target.c_str());
            return FALSE;
        }
        // Only open what a program is registered for, so that the answer says whether it opens.
        std::string type, handler;
        // RunCapture has trimmed the line end, so the type from the first query can be passed on
        // as an argument. The handler's name is only tested for being there.
        if (!RunCapture({"xdg-mime", "query", "filetype", target}, type) || type.empty() ||
            !RunCapture({"xdg-mime", "query", "default", type}, handler) || handler.empty()) {
            CTRACE(CTRACE_LEVEL_FAILURE, "CCoreTools::ShellOpenFile: no program opens %s...", target.c_str());
            return FALSE;
        }
    }
    const pid_t pid = Spawn({"xdg-open", target}, std::string());
    if (!pid) {
        CTRACE(CTRACE_LEVEL_FAILURE, "CCoreTools::ShellOpenFile: xdg-open cannot be started (%s)...",
               std::strerror(errno));
        return FALSE;
    }
    // xdg-open is not waited for, so TRUE means that it was started, not how it ended.
    ReapInBackground(pid);
    return TRUE;
}
