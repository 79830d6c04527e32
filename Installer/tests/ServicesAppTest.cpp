#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Convert.h"
#include "GuiTestEnv.h"
#include "InstallerApp.h"
#include "InstallerServices.h"
#include "InstallerTestServers.h"
#include "KitMessageBox.h"
#include "OtherUser.h"
#include "WinApp.h"

namespace {
std::string N(const CString& s) { return TextConv::ToUtf8(s.str()); }

std::string RunCommand(const std::string& command, int* exitCode)
{
    FILE* f = ::popen(command.c_str(), "r");
    std::string out;
    if (!f) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    const int status = ::pclose(f);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace

TEST(ServicesWaitPumping, ReturnsAtOnceOnAnEmptyQueue)
{
    // Drain what the test harness left.
    WaitPumping(100);
    const auto start = std::chrono::steady_clock::now();
    WaitPumping(60000);
    // Blocking would take a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // Elsewhere than on the UI thread there is no queue: at once too.
    std::thread([] {
        const auto s = std::chrono::steady_clock::now();
        WaitPumping(60000);
        EXPECT_LT(std::chrono::steady_clock::now() - s, std::chrono::seconds(30));
    }).join();
}

TEST(ServicesWaitPumping, WithASteadyStreamItRunsItsTime)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Always due: something waits at every look.
    timer.start(0);
    const auto start = std::chrono::steady_clock::now();
    WaitPumping(300);
    const auto took = std::chrono::steady_clock::now() - start;
    timer.stop();
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_GT(ticks, 1);
}

TEST(ServicesWaitPumping, KickIdleCountsFromZeroInEachWait)
{
    struct App : CWinApp {
        std::vector<LONG> counts;
        BOOL OnIdle(LONG lCount) override
        {
            counts.push_back(lCount);
            return FALSE;
        }
    } app;
    WaitPumping(1);
    WaitPumpingKickIdle();
    WaitPumpingKickIdle();
    WaitPumping(1);
    WaitPumpingKickIdle();
    EXPECT_EQ(app.counts, (std::vector<LONG>{0, 1, 0}));
}

// What the Installer's start does with the rights it has: root goes on to the dialog without a
// word; anybody else gets string 116 and nothing more (the next tests run it as user nobody).
TEST(ServicesAdmin, OnlyRootGetsTheDialog)
{
    int boxes = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* box = dynamic_cast<CBCGPMessageBox*>(modal ? CWnd::FromWidget(modal) : nullptr);
        if (!box) return;
        ++boxes;
        box->EndDialog(IDOK);
    });
    timer.start(10);
    TempDir runtime;
    ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path().c_str());
    CInstallerApp app;
    app.m_lpCmdLine = u"/checkupdates";
    const BOOL ok = app.InitInstance();
    timer.stop();
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(ok, root ? TRUE : FALSE);
    EXPECT_EQ(boxes, root ? 0 : 1);
    EXPECT_EQ(app.m_pMainWnd != nullptr, root);
    if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
}

// Run by the next test as user nobody: InitInstance shows string 116 and ends, nothing else.
TEST(ServicesAdminChild, InitInstanceRefusesAnOrdinaryUser)
{
    if (!getenv("INSTALLER_ADMIN_CHILD")) GTEST_SKIP() << "runs only as the child of ServicesAdmin";
    std::string seen;
    int boxes = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        CWnd* wnd = modal ? CWnd::FromWidget(modal) : nullptr;
        auto* box = dynamic_cast<CBCGPMessageBox*>(wnd);
        if (!box) return;
        ++boxes;
        seen = "caption=" + TextConv::ToUtf8(box->GetParams().lpszCaption) +
               "\ntext=" + TextConv::ToUtf8(box->GetParams().lpszText) +
               "\nstyle=" + std::to_string(box->GetParams().dwStyle) + "\n";
        box->EndDialog(IDOK);
    });
    timer.start(10);
    CInstallerApp app;
    app.m_lpCmdLine = u"/checkupdates";
    const BOOL ok = app.InitInstance();
    timer.stop();
    std::printf("%sinit=%d boxes=%d main=%d\n", seen.c_str(), ok, boxes, app.m_pMainWnd ? 1 : 0);
    std::fflush(stdout);
}

TEST(ServicesAdmin, AnOrdinaryUserGetsString116AndNothingElse)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    struct Case {
        const char* language;
        const char* text;
    } cases[] = {
        {"en_US.UTF-8", "Please start program with administator rights !"},
        {"de_DE.UTF-8", "Bitte das Programm  mit Administrator Rechten starten !"},
    };
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string program = ProgramForUser(65534, dir.path() + "/program");
    if (program.empty()) GTEST_SKIP() << "user 65534 cannot reach " << dir.path();
    for (const auto& c : cases) {
        int code = -1;
        const std::string out = RunCommand(
            "cd / && env -u XDG_RUNTIME_DIR LANGUAGE= LC_ALL= LC_MESSAGES= LANG=" + std::string(c.language) +
                " INSTALLER_ADMIN_CHILD=1 HOME=/nonexistent setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                program + "' --gtest_filter=ServicesAdminChild.* 2>/dev/null",
            &code);
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find(std::string("caption=Mini Installer\ntext=") + c.text + "\nstyle=0\ninit=0 boxes=1 main=0"),
                  std::string::npos)
            << out;
    }
}

TEST(ServicesAdmin, LauncherAsksPkexecAndKeepsTheDisplay)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    if (!FolderReachableBy(dir.path(), 65534)) GTEST_SKIP() << "user 65534 cannot reach " << dir.path();
    // The built launcher, from a folder the user can read (the build's may be private to its owner).
    const std::string launcher = dir.path() + "/bin/qanvisng-installer";
    std::filesystem::create_directories(dir.path() + "/bin");
    ::chmod((dir.path() + "/bin").c_str(), 0755);
    std::filesystem::copy_file(INSTALLER_LAUNCHER, launcher);
    ::chmod(launcher.c_str(), 0755);
    const std::string out = dir.path() + "/out";
    // A pkexec stand-in that records its arguments and answers 0.
    WriteFile(dir.path() + "/pkexec", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + out + "'\nexit 0\n");
    ::chmod((dir.path() + "/pkexec").c_str(), 0755);
    // The Installer beside the launcher.
    const std::string exe = std::filesystem::canonical(dir.path()).string() + "/bin/" +
                            std::filesystem::path(INSTALLER_EXE).filename().string();
    const std::string actions = dir.path() + "/actions";
    std::filesystem::create_directories(actions);
    ::chmod(actions.c_str(), 0755);
    // Under the package's own action (the one that names this Installer) pkexec runs the Installer
    // itself and keeps the display by the action's word; elsewhere it runs it through env.
    struct Case {
        const char* what;
        std::string policyPath;  // empty: no policy
        std::string expected;
    } cases[] = {
        {"no policy", "", "env\nDISPLAY=:7\nXAUTHORITY=/x/auth\n"},
        {"the package's policy", exe, exe + "\n/download\na b.msi\n"},
        {"a policy for another Installer", "/usr/lib/other/Installer", "env\nDISPLAY=:7\nXAUTHORITY=/x/auth\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(actions + "/net.qanvisng.hd.update.policy");
        if (!c.policyPath.empty())
            WriteFile(actions + "/net.qanvisng.hd.update.policy",
                      "<annotate key=\"org.freedesktop.policykit.exec.path\">" + c.policyPath + "</annotate>\n");
        int code = -1;
        RunCommand("cd / && env DISPLAY=:7 XAUTHORITY=/x/auth QANVIS_POLKIT_ACTIONS='" + actions +
                       "' PATH=" + dir.path() +
                       ":/usr/bin:/bin setpriv --reuid=65534 --regid=65534 "
                       "--clear-groups sh '" +
                       launcher + "' /download \"a b.msi\"",
                   &code);
        EXPECT_EQ(code, 0) << c.what;
        const std::string args = ReadFile(out);
        EXPECT_EQ(args.rfind(c.expected, 0), 0u) << c.what << ": " << args;
        EXPECT_NE(args.find(exe + "\n/download\na b.msi\n"), std::string::npos) << c.what << ": " << args;
    }
}

// A session that keeps the display's cookie in the home folder without XAUTHORITY: the launcher
// names it for pkexec, which hands only the display and the cookie's place on, and the Installer,
// root with nothing else of the user's environment, reaches the display with it (it could not
// without).
TEST(ServicesAdmin, TheRootInstallerGetsTheDisplayWithTheCookieInTheHomeFolder)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    if (!FolderReachableBy(dir.path(), 65534)) GTEST_SKIP() << "user 65534 cannot reach " << dir.path();
    // A display that only a cookie opens.
    const std::string cookie = "0123456789abcdef0123456789abcdef";
    const std::string serverAuth = dir.path() + "/server-auth";
    int code = -1;
    RunCommand("xauth -f '" + serverAuth + "' add :0 MIT-MAGIC-COOKIE-1 " + cookie + " 2>&1", &code);
    ASSERT_EQ(code, 0);
    int numberPipe[2];
    ASSERT_EQ(::pipe2(numberPipe, O_CLOEXEC), 0);
    const pid_t xvfb = ::fork();
    if (xvfb == 0) {
        ::dup2(numberPipe[1], 3);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-auth", serverAuth.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(numberPipe[1]);
    std::string number;
    for (char ch; number.find('\n') == std::string::npos && ::read(numberPipe[0], &ch, 1) == 1;) number += ch;
    ::close(numberPipe[0]);
    struct XvfbEnd {
        pid_t pid;
        ~XvfbEnd()
        {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    } xvfbEnd{xvfb};
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
    const std::string display = ":" + number.substr(0, number.find('\n'));
    // The user's home with the cookie, and no XAUTHORITY.
    const std::string home = dir.path() + "/home";
    std::filesystem::create_directories(home);
    RunCommand("xauth -f '" + home + "/.Xauthority' add " + display + " MIT-MAGIC-COOKIE-1 " + cookie + " 2>&1", &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((home + "/.Xauthority").c_str(), 65534, 65534), 0);

    // The launcher beside the Installer that the package's action names, and a pkexec that
    // writes down what it hands on with allow_gui: the display and the cookie's place.
    std::filesystem::create_directories(dir.path() + "/bin");
    ::chmod((dir.path() + "/bin").c_str(), 0755);
    const std::string launcher = dir.path() + "/bin/qanvisng-installer";
    std::filesystem::copy_file(INSTALLER_LAUNCHER, launcher);
    ::chmod(launcher.c_str(), 0755);
    const std::string exe = std::filesystem::canonical(dir.path()).string() + "/bin/Installer";
    const std::string actions = dir.path() + "/actions";
    std::filesystem::create_directories(actions);
    ::chmod(actions.c_str(), 0755);
    WriteFile(actions + "/net.qanvisng.hd.update.policy",
              "<annotate key=\"org.freedesktop.policykit.exec.path\">" + exe + "</annotate>\n");
    const std::string handed = dir.path() + "/handed";
    WriteFile(dir.path() + "/pkexec", "#!/bin/sh\n{ echo \"DISPLAY=$DISPLAY\"; echo \"XAUTHORITY=$XAUTHORITY\"; } > '" +
                                          handed + "'\nexit 0\n");
    ::chmod((dir.path() + "/pkexec").c_str(), 0755);
    ::chmod(dir.path().c_str(), 0777);
    RunCommand("cd / && env -i DISPLAY=" + display + " HOME='" + home + "' QANVIS_POLKIT_ACTIONS='" + actions +
                   "' PATH=" + dir.path() + ":/usr/bin:/bin setpriv --reuid=65534 --regid=65534 --clear-groups sh '" +
                   launcher + "' /checkupdates",
               &code);
    EXPECT_EQ(code, 0);
    const std::string env = ReadFile(handed);
    EXPECT_EQ(env, "DISPLAY=" + display + "\nXAUTHORITY=" + home + "/.Xauthority\n");

    // The Installer as pkexec then starts it: root, the display and the cookie's place, nothing
    // else of the user's. It reaches the display (and then refuses the line, so nothing runs).
    struct Case {
        const char* what;
        std::string cookieVariable;
        bool reaches;
    } cases[] = {
        {"with the cookie", "XAUTHORITY=" + home + "/.Xauthority", true},
        {"without it", "", false},
    };
    for (const auto& c : cases) {
        const std::string out =
            RunCommand("cd / && env -i DISPLAY=" + display + " " + c.cookieVariable +
                           " PKEXEC_UID=65534 HOME=/root PATH=/usr/bin:/bin '" INSTALLER_EXE "' /shadow 2>&1",
                       &code);
        EXPECT_EQ(code == 2, c.reaches) << c.what << ": " << code << " " << out;
        EXPECT_EQ(out.find("refused with the rights of polkit") != std::string::npos, c.reaches)
            << c.what << ": " << out;
    }
}
