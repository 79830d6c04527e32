// qanvisng-pkg: the package program the Installer runs to install and remove the suite's Debian
// package. It takes the Installer's option words as arguments:
//
//   qanvisng-pkg /I <package file>             install the package file (dpkg --install)
//   qanvisng-pkg [/q] /x {<package>} [/l* <log>]  remove the package (dpkg --remove); /q: no
//                                              questions; /l*: dpkg's output goes to the log
//
// Its exit status is the low byte of the result code: 0 for success, 67 (of 1603) for any
// failure. It links nothing of the suite, so it still runs after the suite was removed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {
// The result codes the Installer knows, as the exit status carries them (their low byte).
constexpr int kSuccess = 0;
constexpr int kFailed = 1603 & 0xFF;

int g_log = -1;

void Log(const std::string& line)
{
    const std::string text = "qanvisng-pkg: " + line + "\n";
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

// Opens the log for writing from its start: only a regular file, never through a link, so a
// name planted in a shared folder cannot turn the write elsewhere.
int OpenLog(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Runs dpkg with the arguments; its output goes to the log when there is one.
int RunDpkg(const std::vector<std::string>& args, bool quiet)
{
    std::vector<std::string> all{"dpkg"};
    // A root that dpkg hands to its maintainer scripts is honoured here as dpkg's own root.
    if (const char* root = std::getenv("DPKG_ROOT"); root && *root) all.push_back(std::string("--root=") + root);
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
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (g_log >= 0) {
        posix_spawn_file_actions_adddup2(&actions, g_log, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, g_log, STDERR_FILENO);
    }
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "dpkg", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        Log(std::string("dpkg cannot be started: ") + std::strerror(rc));
        return kFailed;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return kFailed;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return kSuccess;
    Log("dpkg failed (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
        ")");
    return kFailed;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string install, product, logPath;
    bool quiet = false, bad = false;
    for (int i = 1; i < argc && !bad; ++i) {
        const bool hasValue = i + 1 < argc;
        if (Is(argv[i], "/q")) quiet = true;
        else if (Is(argv[i], "/I") && hasValue) install = argv[++i];
        else if (Is(argv[i], "/x") && hasValue) product = argv[++i];
        else if (Is(argv[i], "/l*") && hasValue) logPath = argv[++i];
        else bad = true;
    }
    if (!logPath.empty()) {
        g_log = OpenLog(logPath);
        if (g_log < 0) Log("the log " + logPath + " cannot be written");
    }
    if (bad || install.empty() == product.empty()) {
        Log("usage: qanvisng-pkg /I <package file> | [/q] /x {<package>} [/l* <log>]");
        return kFailed;
    }
    int result = kFailed;
    if (!install.empty()) {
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
            Log("removing " + name);
            result = RunDpkg({"--remove", name}, quiet);
        }
    }
    Log(result == kSuccess ? "done" : "failed");
    if (g_log >= 0) ::close(g_log);
    return result;
}
