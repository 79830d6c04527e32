// The single instance with real processes: this test program starts copies of itself that run
// the checker as a program would (the child modes below run before the tests and end there).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Convert.h"
#include "InstanceChecker.h"
#include "OtherUser.h"
#include "TestEnv.h"

extern char** environ;

namespace {
const char kName[] = "QanvisNG HD x86";
const int kNobody = 65534;
constexpr DWORD kFakeHandle = 0x00012345;

// The program side: says what happens on its standard output, one word a line.
class ProbeChecker : public CInstanceChecker {
public:
    explicit ProbeChecker(int quitPipe) : CInstanceChecker(u"QanvisNG HD x86"), m_quit(quitPipe) {}

protected:
    BOOL OnActivateRequest() override
    {
        std::printf("activated\n");
        std::fflush(stdout);
        return TRUE;
    }
    LRESULT OnShutdownRequest() override
    {
        std::printf("shutdown\n");
        std::fflush(stdout);
        const char c = 'q';
        (void)!write(m_quit, &c, 1);
        return 1;
    }

private:
    int m_quit;
};

// A start of the program: the first one runs until its standard input closes or it is asked to
// end; a second one asks the first to come forward and ends with 3.
int RunInstance()
{
    int quit[2];
    if (pipe(quit) != 0) return 9;
    ProbeChecker checker(quit[1]);
    if (checker.PreviousInstanceRunning()) {
        const BOOL activated = checker.ActivatePreviousInstance();
        std::printf("second %d\n", activated ? 1 : 0);
        std::fflush(stdout);
        return 3;
    }
    if (!checker.SetAppIsInitializing() || !checker.TrackFirstInstanceRunning(HandleToHwnd(kFakeHandle))) {
        std::printf("failed\n");
        return 8;
    }
    std::printf("first\n");
    std::fflush(stdout);
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {quit[0], POLLIN, 0}};
    poll(p, 2, 60000);
    return 0;
}

// Another program's request: "activate" or the installer's shut-down request.
int RunClient(const char* what)
{
    CInstanceChecker checker(u"QanvisNG HD x86");
    if (std::strcmp(what, "activate") == 0) {
        std::printf("activate %d\n", checker.ActivatePreviousInstance() ? 1 : 0);
    } else {
        BOOL sent = FALSE;
        LRESULT answer = 0;
        checker.RequestPreviousInstanceShutdown(sent, answer);
        std::printf("shutdown %d %ld\n", sent ? 1 : 0, static_cast<long>(answer));
    }
    std::fflush(stdout);
    return 0;
}

const bool g_childMode = [] {
    const char* mode = std::getenv("QANVIS_INSTANCE_CHILD");
    if (!mode) return false;
    const int rc = std::strcmp(mode, "instance") == 0 ? RunInstance() : RunClient(mode);
    std::fflush(stdout);
    _exit(rc);
    return true;
}();

std::string SelfPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A started copy of this program with its standard input and output on pipes.
class Child {
public:
    // asUser: run through setpriv as that user id (and its group), or as ourselves when < 0;
    // program: the copy to start, this program when empty.
    Child(const std::string& mode, const std::string& runtimeDir, int asUser = -1, const std::string& program = {})
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return;
        std::vector<std::string> args;
        if (asUser >= 0) {
            const std::string id = std::to_string(asUser);
            args = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
        }
        args.push_back(program.empty() ? SelfPath() : program);
        std::vector<std::string> env{"QANVIS_INSTANCE_CHILD=" + mode, "XDG_RUNTIME_DIR=" + runtimeDir};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QANVIS_INSTANCE_CHILD=", 22) && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16))
                env.push_back(*e);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // Another user may not enter this process's working folder.
        if (asUser >= 0) posix_spawn_file_actions_addchdir_np(&actions, "/");
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Child()
    {
        if (m_in >= 0) close(m_in);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    // The next line it writes, or "" when none comes in time.
    std::string Line(int timeoutMs = 10000)
    {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            pollfd p{m_out, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char c = 0;
            if (read(m_out, &c, 1) != 1) return "";
            if (c == '\n') return line;
            line += c;
        }
    }
    // Exit code once it ended (bounded), -1 otherwise.
    int Wait(int timeoutMs = 10000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // the child closes its output when it ends
        pollfd p{m_out, POLLIN, 0};
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            poll(&p, 1, 50);
        }
        return -1;
    }
    void Kill9()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_reaped = true;
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = 0;
    int m_in = -1, m_out = -1;
    bool m_reaped = false;
};

class InstanceCheckerTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_runtime = m_dir.path() + "/runtime";
        ASSERT_EQ(mkdir(m_runtime.c_str(), 0700), 0);
    }
    std::string File(const char* suffix) const { return m_runtime + "/QanvisNGHDx86CSingleInstanceChecker" + suffix; }
    // This program for the other user, beside the runtime folder.
    std::string ProgramForOtherUser()
    {
        chmod(m_dir.path().c_str(), 0755);
        return ProgramForUser(kNobody, m_dir.path() + "/program");
    }
    DWORD MappedHandle() const
    {
        const std::string b = ReadFile(File(".map"));
        if (b.size() != 4) return 0;
        return static_cast<DWORD>(static_cast<unsigned char>(b[0])) |
               static_cast<DWORD>(static_cast<unsigned char>(b[1])) << 8 |
               static_cast<DWORD>(static_cast<unsigned char>(b[2])) << 16 |
               static_cast<DWORD>(static_cast<unsigned char>(b[3])) << 24;
    }
    TempDir m_dir;
    std::string m_runtime;
};
}  // namespace

TEST_F(InstanceCheckerTest, NameHasItsBlanksRemoved)
{
    CInstanceChecker checker(u"QanvisNG HD x86");
    EXPECT_EQ(checker.GetMappingName(), CString(u"QanvisNGHDx86CSingleInstanceChecker"));
}

TEST_F(InstanceCheckerTest, SecondStartActivatesTheFirstAndEnds)
{
    Child first("instance", m_runtime);
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(first.Line(), "first");
    EXPECT_EQ(MappedHandle(), kFakeHandle);
    struct stat st {};
    ASSERT_EQ(stat(File(".sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // only this user reaches it

    Child second("instance", m_runtime);
    EXPECT_EQ(second.Line(), "second 1");
    EXPECT_EQ(second.Wait(), 3);
    EXPECT_EQ(first.Line(), "activated");

    // the installer's request of the same user is heard and answered
    Child installer("shutdown", m_runtime);
    EXPECT_EQ(installer.Line(), "shutdown 1 1");
    EXPECT_EQ(first.Line(), "shutdown");
    EXPECT_EQ(first.Wait(), 0);
    // a clean end takes mapping and socket away
    EXPECT_FALSE(std::filesystem::exists(File(".map")));
    EXPECT_FALSE(std::filesystem::exists(File(".sock")));
}

TEST_F(InstanceCheckerTest, AKilledInstanceNeverBlocksTheNextStart)
{
    {
        Child first("instance", m_runtime);
        ASSERT_EQ(first.Line(), "first");
        first.Kill9();
    }
    // its files are left behind
    EXPECT_TRUE(std::filesystem::exists(File(".lock")));
    EXPECT_TRUE(std::filesystem::exists(File(".sock")));
    WriteFile(File(".map"), std::string("\x01\x02\x03\x04", 4));
    Child next("instance", m_runtime);
    EXPECT_EQ(next.Line(), "first");
    EXPECT_EQ(MappedHandle(), kFakeHandle);
    Child second("instance", m_runtime);
    EXPECT_EQ(second.Line(), "second 1");
    EXPECT_EQ(next.Line(), "activated");
}

TEST_F(InstanceCheckerTest, AnotherUserIsRefused)
{
    const std::string program = ProgramForOtherUser();
    if (program.empty()) GTEST_SKIP() << "user " << kNobody << " cannot reach " << m_dir.path();
    Child first("instance", m_runtime);
    ASSERT_EQ(first.Line(), "first");
    // let the other user reach the socket, so that the check of the peer is what refuses it
    chmod(m_dir.path().c_str(), 0755);
    chmod(m_runtime.c_str(), 0755);
    chmod(File(".sock").c_str(), 0666);
    Child stranger("activate", m_runtime, kNobody, program);
    ASSERT_TRUE(stranger.Started());
    EXPECT_EQ(stranger.Line(), "activate 0");
    Child shutdown("shutdown", m_runtime, kNobody, program);
    EXPECT_EQ(shutdown.Line(), "shutdown 0 0");
    // the first instance acted on neither: the next thing it reports is this user's request
    Child own("activate", m_runtime);
    EXPECT_EQ(own.Line(), "activate 1");
    EXPECT_EQ(first.Line(), "activated");
}

TEST_F(InstanceCheckerTest, RootIsHeard)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run an instance as another user";
    const std::string program = ProgramForOtherUser();
    if (program.empty()) GTEST_SKIP() << "user " << kNobody << " cannot reach " << m_dir.path();
    ASSERT_EQ(chown(m_runtime.c_str(), kNobody, kNobody), 0);
    Child first("instance", m_runtime, kNobody, program);
    ASSERT_EQ(first.Line(), "first");
    // root, as the installer runs
    Child installer("shutdown", m_runtime);
    EXPECT_EQ(installer.Line(), "shutdown 1 1");
    EXPECT_EQ(first.Line(), "shutdown");
    EXPECT_EQ(first.Wait(), 0);
}
