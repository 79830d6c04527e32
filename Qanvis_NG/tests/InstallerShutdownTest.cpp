#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "FrameRun.h"
#include "InstanceChecker.h"
#include "SingleInstanceExchange.h"

using testing::Contains;

namespace {
class InstallerShutdownTest : public FrameRunFixture {
protected:
    static CString CheckerName() { return CString(SingleInstanceExchange::kInstanceName); }
};
}  // namespace

// The installer's request over the single-instance socket stops the recording and ends the program
// with exit code 0; the installer hears 1.
TEST_F(InstallerShutdownTest, RequestStopsTheRecordingAndEndsWithZero)
{
    BOOL sent = FALSE, answered = FALSE;
    LRESULT answer = 0;
    std::thread installer;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        Watch(app);
        app.m_bRecording = TRUE;
        installer = std::thread([&] {
            CInstanceChecker checker(CheckerName());
            answered = checker.RequestPreviousInstanceShutdown(sent, answer);
        });
    });
    if (installer.joinable()) installer.join();
    ASSERT_TRUE(r.during);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(sent);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Said("OnStopRecord"), 1);
    EXPECT_THAT(r.steps, Contains("quitting"));
}

// A request from another user is refused and the program goes on.
TEST_F(InstallerShutdownTest, RequestOfAnotherUserIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    char outcome = 0;
    bool stillRunning = false;
    const AppRunResult r = RunStarted([&](CQanvisApp& app) {
        CInstanceChecker probe(CheckerName());
        const std::string path = TextConv::ToUtf8(static_cast<LPCTSTR>(CInstanceChecker::GetRuntimeFolder())) +
                                 TextConv::ToUtf8(static_cast<LPCTSTR>(probe.GetMappingName())) +
                                 SingleInstanceExchange::kSocketSuffix;
        // Let the other user reach the socket: only the program's own check stands in the way.
        chmod(m_dir.path().c_str(), 0711);
        chmod(path.c_str(), 0666);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        const char request[] = "QANVSNG_INSTALLER_SHUTDOWN\n";
        // The child tells its outcome through a pipe (the exit status may be reaped elsewhere).
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(report[0]);
            const auto done = [&](char code) {
                (void)!write(report[1], &code, 1);
                _exit(0);
            };
            if (setgid(65534) != 0 || setuid(65534) != 0) done('u');
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) done('c');
            // The program may have closed already: a refused send counts as closed.
            if (send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request - 1))
                done('r');
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) done('t');
            char c = 0;
            done(read(fd, &c, 1) == 1 ? 'a' : 'r');  // 'r': closed without an answer
        }
        close(report[1]);
        PumpUntil(
            [&] {
                pollfd p{report[0], POLLIN, 0};
                return poll(&p, 1, 0) > 0;
            },
            8000);
        if (read(report[0], &outcome, 1) != 1) outcome = '?';
        close(report[0]);
        waitpid(pid, nullptr, WNOHANG);
        // The program would have ended by now had it taken the request.
        PumpUntil([] { return false; }, 300);
        stillRunning = !app.m_bQuitting && app.m_pMainWnd;
        if (app.m_pMainWnd) app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    // Connected, sent the request, and the program closed the connection without an answer.
    EXPECT_EQ(outcome, 'r');
    EXPECT_TRUE(stillRunning);
}
