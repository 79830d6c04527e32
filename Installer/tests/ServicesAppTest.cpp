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
TEST(ServicesAdmin, EveryUserGetsTheDialog)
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
    // The Installer runs as the user: only its root steps ask for the rights.
    EXPECT_EQ(ok, TRUE);
    EXPECT_EQ(boxes, 0);
    EXPECT_NE(app.m_pMainWnd, nullptr);
    if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
}

// Run by the next test as user nobody: what InitInstance shows and whether the dialog exists.
TEST(ServicesAdminChild, InitInstanceAsAnOrdinaryUser)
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
    if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
}

// An ordinary user gets the dialog, in either language, without any message: the Installer never
// needs an administrator's rights for itself.
TEST(ServicesAdmin, AnOrdinaryUserGetsTheDialogAndNoMessage)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string program = ProgramForUser(65534, dir.path() + "/program");
    if (program.empty()) GTEST_SKIP() << "user 65534 cannot reach " << dir.path();
    for (const char* language : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        int code = -1;
        const std::string out = RunCommand(
            "cd / && env -u XDG_RUNTIME_DIR LANGUAGE= LC_ALL= LC_MESSAGES= LANG=" + std::string(language) +
                " INSTALLER_ADMIN_CHILD=1 HOME=/nonexistent setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                program + "' --gtest_filter=ServicesAdminChild.* 2>/dev/null",
            &code);
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find("init=1 boxes=0 main=1"), std::string::npos) << language << ": " << out;
    }
}

// The launcher starts the Installer beside it as the user who runs it, with the arguments as they
// are and the user's own environment, and never asks pkexec for anything.
TEST(ServicesAdmin, TheLauncherStartsTheInstallerAsTheUserWithoutPkexec)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    if (!FolderReachableBy(dir.path(), 65534)) GTEST_SKIP() << "user 65534 cannot reach " << dir.path();
    std::filesystem::create_directories(dir.path() + "/bin");
    ::chmod((dir.path() + "/bin").c_str(), 0755);
    const std::string launcher = dir.path() + "/bin/qanvisng-installer";
    std::filesystem::copy_file(INSTALLER_LAUNCHER, launcher);
    ::chmod(launcher.c_str(), 0755);
    const std::string out = dir.path() + "/out", asked = dir.path() + "/asked";
    // A pkexec that would record being asked, and an Installer beside the launcher that records
    // who runs it, with which display and arguments.
    WriteFile(dir.path() + "/pkexec", "#!/bin/sh\necho \"$@\" > '" + asked + "'\nexit 0\n");
    ::chmod((dir.path() + "/pkexec").c_str(), 0755);
    WriteFile(dir.path() + "/bin/Installer",
              "#!/bin/sh\n{ id -u; echo \"DISPLAY=$DISPLAY\"; for a in \"$@\"; do echo \"$a\"; "
              "done; } > '" +
                  out + "'\n");
    ::chmod((dir.path() + "/bin/Installer").c_str(), 0755);
    int code = -1;
    RunCommand("cd / && env DISPLAY=:7 PATH=" + dir.path() +
                   ":/usr/bin:/bin setpriv --reuid=65534 --regid=65534 --clear-groups sh '" + launcher +
                   "' -platformpluginpath /x /download \"a b.msi\"",
               &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(out), "65534\nDISPLAY=:7\n-platformpluginpath\n/x\n/download\na b.msi\n");
    EXPECT_FALSE(std::filesystem::exists(asked));
}
