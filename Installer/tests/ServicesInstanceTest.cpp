/*
 * Tests how a second process finds a running program through files in a runtime folder and asks it
 * over a local socket to shut down. A held file lock decides whether the program counts as
 * running; the mapping file then gives its window id, and the socket carries one request line and
 * one answer line. The tests set up a FakeProgram in a temporary folder, point a CInstanceChecker
 * at that folder, call PreviousInstanceRunning and then RequestPreviousInstanceShutdown. The last
 * test runs the whole application start against the same files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "Convert.h"
#include "GuiTestEnv.h"
#include "InstallerApp.h"
#include "InstallerTestServers.h"
#include "InstanceChecker.h"
#include "SingleInstanceExchange.h"

namespace {
const char kMapping[] = "QanvisNGHDx86CSingleInstanceChecker";

// The program's side of the exchange, played by the test: the lock (held or not), the mapping
// file with a window handle id, and a socket that answers each request with a fixed text
// (nothing at all for an empty one) and records what it got.
class FakeProgram {
public:
    // An flock belongs to the open file, not to the process, so a lock taken here also blocks a
    // checker that opens the file again in this same process. O_CLOEXEC keeps programs started by
    // a test from inheriting the lock and holding it longer than the test means.
    FakeProgram(const std::string& folder, bool holdLock, const std::string& mapping) : m_folder(folder)
    {
        const std::string base = folder + "/" + kMapping;
        m_lock = ::open((base + SingleInstanceExchange::kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (holdLock) ::flock(m_lock, LOCK_EX);
        WriteFile(base + SingleInstanceExchange::kMapSuffix, mapping);
    }
    // The thread has to be joined first, because destroying a joinable std::thread ends the
    // process. Closing the descriptor then releases the lock.
    ~FakeProgram()
    {
        StopListening();
        ::close(m_lock);
    }
    // Binds and listens before the thread starts, so a checker can connect as soon as this
    // returns; an early connection waits in the queue until accept takes it.
    void Listen(std::string answer)
    {
        const std::string path = m_folder + "/" + kMapping + SingleInstanceExchange::kSocketSuffix;
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The structure starts zeroed and one byte is left out of the copy, so the path stays
        // terminated. A path too long for sun_path would be cut off without an error.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ::unlink(path.c_str());
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::chmod(path.c_str(), 0600);
        ::listen(m_listen, 4);
        // The answer is captured by value, since the parameter is gone once Listen returns while
        // the thread runs on.
        m_thread = std::thread([this, answer] {
            for (;;) {
                const int c = ::accept(m_listen, nullptr, nullptr);
                // This is the thread's way out: the shutdown in StopListening makes accept fail.
                if (c < 0) return;
                std::string got;
                char buf[256];
                // A stream may deliver the request in pieces, so reading goes on to the newline.
                // If the peer closes early, whatever came is recorded.
                while (got.find('\n') == std::string::npos) {
                    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    got.append(buf, static_cast<size_t>(n));
                }
                {
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_requests.push_back(got);
                }
                // MSG_NOSIGNAL turns a peer that has already hung up into a plain error; otherwise
                // SIGPIPE would end the test program.
                if (!answer.empty()) ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                else {
                    // Never answers: keeps the connection until the peer gives up.
                    while (::recv(c, buf, sizeof buf, 0) > 0) {
                    }
                }
                ::close(c);
            }
        });
    }
    void StopListening()
    {
        // Makes a second call harmless: the tests stop the listener themselves and the destructor
        // calls this again, also when Listen was never used.
        if (m_listen < 0) return;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
        // Reset only after the join, because the thread still reads m_listen for its accept calls.
        m_listen = -1;
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_requests;
    }

private:
    std::string m_folder;
    int m_lock = -1;
    int m_listen = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// A checker of the program's exchange in the folder, with the program found running.
std::unique_ptr<CInstanceChecker> FoundRunning(const std::string& folder)
{
    // A failed check is only noted here, as the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    auto checker = std::make_unique<CInstanceChecker>(u"QanvisNG HDx86");
    checker->SetFolder(folder);
    EXPECT_TRUE(checker->PreviousInstanceRunning());
    return checker;
}

// Gives the id as four bytes, lowest first, the form the mapping file holds: 0x00010203 becomes 03
// 02 01 00.
std::string Handle(uint32_t id)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((id >> (8 * i)) & 0xFF);
    return s;
}
}  // namespace

TEST(ServicesInstance, MappingNameHasNoBlanks)
{
    EXPECT_EQ(TextConv::ToUtf8(CInstanceChecker(u"QanvisNG HDx86").GetMappingName().str()), kMapping);
    // Blanks of the name go too, not only those of the suffix.
    EXPECT_EQ(CInstanceChecker(u" A B ").GetMappingName().str(), u"ABCSingleInstanceChecker");
}

TEST(ServicesInstance, LooksInTheInvokingUsersRuntimeFolder)
{
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/test-runtime");
    ScopedEnv pk("PKEXEC_UID", nullptr);
    ScopedEnv sudo("SUDO_UID", nullptr);
    EXPECT_EQ(SingleInstanceExchange::RuntimeFolder(::geteuid()), "/run/test-runtime");
    // Another user's: its /run/user folder where there is one, else the private /tmp one.
    const std::string other = SingleInstanceExchange::RuntimeFolder(4321);
    // Which folder is right depends on the machine, so the expectation looks for /run/user/4321
    // itself.
    EXPECT_EQ(other, std::filesystem::is_directory("/run/user/4321") ? "/run/user/4321" : "/tmp/qanvisng-4321");
    if (::geteuid() == 0) {
        ScopedEnv caller("PKEXEC_UID", "1000");
        EXPECT_EQ(SingleInstanceExchange::InvokingUser(), 1000u);
        CInstanceChecker checker(u"QanvisNG HDx86");
        EXPECT_EQ(checker.GetFolder(), SingleInstanceExchange::RuntimeFolder(1000));
        // A value that is not a number throughout is dropped as a whole: "10x" does not count as
        // user 10 but falls back to the real user.
        ScopedEnv bad("PKEXEC_UID", "10x");
        EXPECT_EQ(SingleInstanceExchange::InvokingUser(), ::getuid());
    }
}

TEST(ServicesInstance, RunningOnlyWhileTheLockIsHeld)
{
    struct Case {
        const char* what;
        bool files, held;
        BOOL running;
    } cases[] = {
        {"no program", false, false, FALSE},
        {"left behind by a killed program", true, false, FALSE},
        {"running", true, true, TRUE},
    };
    for (const auto& c : cases) {
        TempDir runtime;
        std::unique_ptr<FakeProgram> program;
        if (c.files) program = std::make_unique<FakeProgram>(runtime.path(), c.held, Handle(7));
        CInstanceChecker checker(u"QanvisNG HDx86");
        checker.SetFolder(runtime.path());
        EXPECT_EQ(checker.PreviousInstanceRunning(), c.running) << c.what;
        // The request returns TRUE in the running case although nothing listens there; the result
        // tells whether a program was there to ask, not whether it agreed.
        LRESULT answer = 5;
        EXPECT_EQ(checker.RequestPreviousInstanceShutdown(answer), c.running) << c.what;
    }
}

// Only the complete line "1" counts as consent. The hundred ones without a newline start like a
// yes and still must give 0.
TEST(ServicesInstance, HandshakeWithAPeerAnsweringOneZeroOrNever)
{
    struct Case {
        const char* what;
        std::string answer;
        LRESULT expected;
    } cases[] = {
        {"closes", "1\n", 1},
        {"refuses", "0\n", 0},
        {"never answers", "", 0},
        {"garbage", "yes\n", 0},
        {"endless line", std::string(100, '1'), 0},
    };
    for (const auto& c : cases) {
        TempDir runtime;
        FakeProgram program(runtime.path(), true, Handle(0x00010203));
        program.Listen(c.answer);
        CInstanceChecker checker(u"QanvisNG HDx86");
        checker.SetFolder(runtime.path());
        // Kept short because the silent peer uses up the whole wait.
        checker.SetAnswerTimeout(300);
        ASSERT_TRUE(checker.PreviousInstanceRunning()) << c.what;
        // Starts at a value no case expects, so a 0 afterwards proves that the call wrote it.
        LRESULT answer = 99;
        EXPECT_TRUE(checker.RequestPreviousInstanceShutdown(answer)) << c.what;
        EXPECT_EQ(answer, c.expected) << c.what;
        checker.CloseMapping();
        program.StopListening();
        // Exactly one request per case: a refusal, garbage or silence must not lead to a second
        // try. The listener is stopped before this, so the list can no longer grow.
        EXPECT_EQ(program.Requests(), std::vector<std::string>{"QANVSNG_INSTALLER_SHUTDOWN\n"}) << c.what;
    }
}

TEST(ServicesInstance, NoWindowOrNoSocketIsNoAnswer)
{
    TempDir runtime;
    {
        // The program has not stored its window yet: nobody is asked.
        FakeProgram program(runtime.path(), true, Handle(0));
        // The listener would say yes if asked, so an answer of 0 and an empty request list
        // together show that id 0 stops the checker before it connects.
        program.Listen("1\n");
        auto checker = FoundRunning(runtime.path());
        LRESULT answer = 99;
        EXPECT_TRUE(checker->RequestPreviousInstanceShutdown(answer));
        EXPECT_EQ(answer, 0);
        checker->CloseMapping();
        program.StopListening();
        EXPECT_TRUE(program.Requests().empty());
    }
    {
        // Socket gone (the program is ending): sent, no answer.
        FakeProgram program(runtime.path(), true, Handle(9));
        std::filesystem::remove(runtime.path() + "/" + kMapping + SingleInstanceExchange::kSocketSuffix);
        auto checker = FoundRunning(runtime.path());
        LRESULT answer = 99;
        EXPECT_TRUE(checker->RequestPreviousInstanceShutdown(answer));
        EXPECT_EQ(answer, 0);
    }
    {
        // A mapping of fewer than 4 bytes cannot be read: not sent.
        FakeProgram program(runtime.path(), true, "ab");
        auto checker = FoundRunning(runtime.path());
        LRESULT answer = 99;
        EXPECT_FALSE(checker->RequestPreviousInstanceShutdown(answer));
    }
}

TEST(ServicesInstance, OnlyTheProgramsUserOrRootIsHeard)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0777);
    FakeProgram program(runtime.path(), true, Handle(9));
    const std::string path = runtime.path() + "/" + kMapping + SingleInstanceExchange::kSocketSuffix;
    // A listener of user nobody that answers 1.
    int ready[2];
    // The child writes to the pipe once it listens, so the parent does not connect too early. If
    // the child exits before that, the read returns 0, as the parent has closed its own write end,
    // and the test fails instead of hanging.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: after the user is given up, the process has no right left to
        // change its group. _exit leaves without running the destructors and exit handlers copied
        // from the parent.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0) ::_exit(3);
        ::write(ready[1], "r", 1);
        // Two rounds, one for each shutdown request below; the first is served even though the
        // checker must not believe its answer.
        for (int i = 0; i < 2; ++i) {
            const int c = ::accept(s, nullptr, nullptr);
            char buf[64];
            ::recv(c, buf, sizeof buf, 0);
            ::send(c, "1\n", 2, MSG_NOSIGNAL);
            ::close(c);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);

    CInstanceChecker checker(u"QanvisNG HDx86");
    checker.SetFolder(runtime.path());
    checker.SetAnswerTimeout(2000);
    ASSERT_TRUE(checker.PreviousInstanceRunning());
    LRESULT answer = 99;
    // The program runs as user 4242: a peer of user nobody is not it.
    checker.SetExpectedUser(4242);
    // The request still returns TRUE, but the "1" of a peer with the wrong user id is not taken as
    // an answer.
    EXPECT_TRUE(checker.RequestPreviousInstanceShutdown(answer));
    EXPECT_EQ(answer, 0);
    // Run as nobody, it is.
    checker.SetExpectedUser(65534);
    EXPECT_TRUE(checker.RequestPreviousInstanceShutdown(answer));
    EXPECT_EQ(answer, 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

TEST(ServicesInstance, StartUpNotesTheRunningProgramAndRunsTheDialogInTheLoop)
{
    if (::geteuid() != 0) GTEST_SKIP() << "the Installer needs root";
    for (const bool running : {false, true}) {
        TempDir runtime;
        // With the runtime folder set and no calling user named, the application looks for the
        // exchange files in this temporary folder and not in that of a real session.
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
        ScopedEnv pk("PKEXEC_UID", nullptr);
        ScopedEnv sudo("SUDO_UID", nullptr);
        std::unique_ptr<FakeProgram> program;
        // No Listen here: the lock and the mapping are enough for the start to notice the program,
        // and nothing is asked of it.
        if (running) program = std::make_unique<FakeProgram>(runtime.path(), true, Handle(3));
        CInstallerApp app;
        // An option that asks nothing and touches no server.
        app.m_lpCmdLine = u" /title \"Test\"";
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(app.IsQanvisRunning(), running ? TRUE : FALSE);
        // The dialog exists, hidden, with the engine's start message posted to it; the run ends
        // with it.
        ASSERT_NE(app.m_pMainWnd, nullptr);
        EXPECT_FALSE(app.m_pMainWnd->IsWindowVisible());
        EXPECT_EQ(app.Run(), 0);
        EXPECT_EQ(app.m_pMainWnd, nullptr);
        app.GetInstanceChecker().CloseMapping();
    }
}
