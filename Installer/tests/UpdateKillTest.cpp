// The update as the Installer program runs it, ended by a signal at each of its steps (a log-out,
// the display going away): afterwards a program is installed, the kept version or the new one,
// never none. The Installer is the program itself with the test's server, key and package root
// (RoadInstaller), started in a process group of its own that the signal goes to.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EngineFixture.h"

using namespace engine_test;

namespace {
// A tiny package of the product: a marker with its version and an install step that leaves a
// mark. With hold, its pre-install step says so through the FIFO "started" of $QANVIS_TEST_HOLD
// and waits (a minute at most) for a line on "go": "ok" goes on, anything else fails.
std::string UpdateKillPackage(const std::string& folder, const std::string& version, bool hold)
{
    const std::string tree = folder + "/tree-" + version;
    std::filesystem::create_directories(tree + "/DEBIAN");
    std::filesystem::create_directories(tree + "/usr/lib/qanvisng-hd");
    WriteFile(tree + "/DEBIAN/control", "Package: qanvisng-hd\nVersion: " + version +
                                            "\nArchitecture: all\nMaintainer: Test <test@localhost>\n"
                                            "Description: test package\n");
    WriteFile(tree + "/DEBIAN/postinst",
              "#!/bin/sh\nset -e\ntouch \"${DPKG_ROOT:-}/usr/lib/qanvisng-hd/configured\"\n");
    ::chmod((tree + "/DEBIAN/postinst").c_str(), 0755);
    if (hold) {
        WriteFile(tree + "/DEBIAN/preinst",
                  "#!/bin/sh\n[ -n \"$QANVIS_TEST_HOLD\" ] || exit 0\n"
                  "echo started > \"$QANVIS_TEST_HOLD/started\"\n"
                  "go=$(timeout 60 head -n1 \"$QANVIS_TEST_HOLD/go\")\n"
                  "[ \"$go\" = ok ]\n");
        ::chmod((tree + "/DEBIAN/preinst").c_str(), 0755);
    }
    WriteFile(tree + "/usr/lib/qanvisng-hd/marker", version + "\n");
    const std::string deb = folder + "/p-" + version + ".deb";
    EXPECT_EQ(Shell("dpkg-deb --build --root-owner-group '" + tree + "' '" + deb + "' >/dev/null"), 0);
    return deb;
}

// Reads the child's output until a line holds the text (a minute at most); what was read.
bool UpdateKillWaitForLine(int fd, const std::string& text, std::string& seen)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Waits (a minute at most) for the end of a child: its exit status, -1 when it did not end.
int UpdateKillWaitForEnd(pid_t pid)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return -1;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 60000);
    ::close(fd);
    if (r <= 0) return -1;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// What the Installer program is started through: nothing as root; for anybody else a user
// namespace whose root it is (its package steps work in the test's private package root). False
// when neither is possible.
bool UpdateKillRunner(std::vector<std::string>& prefix)
{
    prefix.clear();
    if (::geteuid() == 0) return true;
    if (Shell("unshare -r true >/dev/null 2>&1") != 0) return false;
    prefix = {"unshare", "-r"};
    return true;
}

// The package programs that were left to this process (the subreaper) when the Installer ended.
std::vector<pid_t> UpdateKillOrphans()
{
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* e = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(qanvisng-pkg)") == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid()) out.push_back(pid);
    }
    ::closedir(proc);
    return out;
}
}  // namespace

class UpdateKill : public EngineTest {};

TEST_F(UpdateKill, AnInstallerEndedAtAnyStepLeavesAProgramInstalled)
{
    std::vector<std::string> runner;
    if (!UpdateKillRunner(runner)) GTEST_SKIP() << "the Installer needs root or a user namespace of its own";
    enum Point { AfterUninstall, InCounter, InInstall, InFailingInstall, DisplayGoneInInstall };
    struct Case {
        const char* what;
        Point point;
        const char* version;  // the version installed afterwards
    } cases[] = {
        {"after the uninstall", AfterUninstall, "1.0.0Final"},
        {"in the counter request", InCounter, "1.0.0Final"},
        {"in the install step", InInstall, "2.10"},
        {"in an install step that fails", InFailingInstall, "1.0.0Final"},
        // The Installer on a display that goes away (a log-out): it ends by itself.
        {"when the display goes away in the install step", DisplayGoneInInstall, "2.10"},
    };
    const std::string name = "QanvisNG HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION;
    // Package programs whose caller ended come to this process, which can then wait for them.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (const auto& c : cases) {
        TempDir work;
        const std::string root = work.path() + "/root", admin = root + "/var/lib/dpkg", hold = work.path() + "/hold";
        for (const std::string& d : {admin + "/info", admin + "/updates", hold}) std::filesystem::create_directories(d);
        WriteFile(admin + "/status", "");
        WriteFile(admin + "/available", "");
        const std::string env = "DPKG_ROOT='" + root + "' DPKG_FORCE=not-root,script-chrootless";
        ASSERT_EQ(Shell(env + " '" INSTALLER_PACKAGE_PROGRAM "' /I '" +
                        UpdateKillPackage(work.path(), "1.0.0Final", false) + "' >/dev/null 2>&1"),
                  0);
        Publish(name, ReadFile(UpdateKillPackage(work.path(), "2.10", true)));
        for (const char* fifo : {"/started", "/go"}) ASSERT_EQ(::mkfifo((hold + fifo).c_str(), 0600), 0);
        // Both ends stay open here: the step's opens never wait, and its reads see only our lines.
        const int started = ::open((hold + "/started").c_str(), O_RDWR | O_CLOEXEC);
        const int go = ::open((hold + "/go").c_str(), O_RDWR | O_CLOEXEC);
        // A counter that takes the request and never answers.
        const int counter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(counter, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(counter, 4), 0);
        ::getsockname(counter, reinterpret_cast<sockaddr*>(&a), &len);
        const std::string counterAddress =
            c.point == InCounter
                ? "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/classes/instincrement.php"
                : m_nginx.Base() + "classes/instincrement.php";

        std::vector<std::string> args = runner;
        args.push_back(ROAD_INSTALLER);
        for (const auto& w : InstallerCommandLine::Split(InstallerUpdateCommandLine(W(name)).str()))
            args.push_back(TextConv::ToUtf8(w));
        const std::vector<std::string> vars{"QANVIS_ROAD_UPDATE_SERVER=" + m_nginx.Base(),
                                            "QANVIS_ROAD_UPDATE_COUNTER=" + counterAddress,
                                            "QANVIS_ROAD_PACKAGE_PROGRAM=" INSTALLER_PACKAGE_PROGRAM,
                                            "QANVIS_ROAD_PACKAGE_KEY=" + TestKeys().publicKey,
                                            "QANVIS_ROAD_LOG_FOLDER=" + m_logDir.path(),
                                            "QANVIS_TEST_HOLD=" + hold,
                                            "DPKG_ROOT=" + root,
                                            "DPKG_ADMINDIR=" + admin,
                                            "DPKG_FORCE=not-root,script-chrootless",
                                            "XDG_DATA_HOME=" + m_data.path(),
                                            "TMPDIR=" + m_tmp,
                                            "XDG_RUNTIME_DIR=" + m_runtime.path(),
                                            "LANG=C.UTF-8",
                                            "LANGUAGE=",
                                            "LC_ALL=",
                                            "QT_QPA_PLATFORM=offscreen"};
        std::vector<std::string> childEnv = vars;
        pid_t display = -1;
        if (c.point == DisplayGoneInInstall) {
            int number[2];
            ASSERT_EQ(::pipe2(number, O_CLOEXEC), 0);
            display = ::fork();
            if (display == 0) {
                ::dup2(number[1], 3);
                ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(number[1]);
            std::string seen;
            ASSERT_TRUE(UpdateKillWaitForLine(number[0], "\n", seen)) << "Xvfb did not start";
            ::close(number[0]);
            childEnv.push_back("DISPLAY=:" + seen.substr(0, seen.find('\n')));
            childEnv.push_back("QT_QPA_PLATFORM=xcb");
        }
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], STDERR_FILENO);
            for (const auto& v : childEnv) ::putenv(const_cast<char*>(v.c_str()));
            std::vector<char*> argv;
            for (auto& s : args) argv.push_back(s.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::setpgid(pid, pid);
        std::string seen;
        switch (c.point) {
        case AfterUninstall:
            EXPECT_TRUE(UpdateKillWaitForLine(out[0], "is replaced by the install that follows", seen)) << seen;
            break;
        case InCounter: {
            pollfd p{counter, POLLIN, 0};
            EXPECT_EQ(::poll(&p, 1, 60000), 1) << c.what;
            break;
        }
        case InInstall:
        case InFailingInstall:
        case DisplayGoneInInstall: {
            pollfd p{started, POLLIN, 0};
            EXPECT_EQ(::poll(&p, 1, 60000), 1) << c.what;
            break;
        }
        }
        int status = -1;
        if (display > 0) {
            // The display goes; the Installer ends by itself.
            ::kill(display, SIGTERM);
            EXPECT_NE(UpdateKillWaitForEnd(display), -1) << c.what;
            status = UpdateKillWaitForEnd(pid);
            EXPECT_NE(status, -1) << c.what;
        } else {
            // The whole group ends, as at a log-out.
            ::kill(-pid, SIGTERM);
            status = UpdateKillWaitForEnd(pid);
            EXPECT_TRUE(WIFSIGNALED(status)) << c.what << ": " << status;
        }
        if (status == -1) {
            ::kill(-pid, SIGKILL);
            UpdateKillWaitForEnd(pid);
        }
        // Only the install step of its own case goes through; one that the Installer reached before
        // the signal of an earlier point fails, so that the version left shows what happened.
        const std::string answer = c.point == InInstall || c.point == DisplayGoneInInstall ? "ok\n" : "no\n";
        EXPECT_EQ(::write(go, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
        // The package step goes on to its end without the dialog.
        for (pid_t orphan : UpdateKillOrphans()) EXPECT_NE(UpdateKillWaitForEnd(orphan), -1) << c.what;
        ::close(out[0]);
        for (int fd : {started, go, counter}) ::close(fd);

        Shell("dpkg-query --admindir='" + admin + "' -W -f='${db:Status-Abbrev}${Version}' qanvisng-hd > '" +
              work.path() + "/status' 2>/dev/null");
        EXPECT_EQ(ReadFile(work.path() + "/status"), std::string("ii ") + c.version) << c.what;
        EXPECT_EQ(ReadFile(root + "/usr/lib/qanvisng-hd/marker"), std::string(c.version) + "\n") << c.what;
        EXPECT_TRUE(std::filesystem::exists(root + "/usr/lib/qanvisng-hd/configured")) << c.what;
        // Nothing of the Installer's stays in the temporary folder.
        for (const auto& e : std::filesystem::directory_iterator(m_tmp))
            ADD_FAILURE() << c.what << ": left behind " << e.path();
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The program hands its update server over before the option words: the Installer fetches from
// that one, not from its own.
TEST_F(UpdateKill, TheServerHandedOverIsTheOneFetchedFrom)
{
    std::vector<std::string> runner;
    if (!UpdateKillRunner(runner)) GTEST_SKIP() << "the Installer needs root or a user namespace of its own";
    const std::string name = "QanvisNG HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION;
    Publish(name);
    const std::string gone = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/";
    const std::string command = "QANVIS_ROAD_UPDATE_SERVER='" + gone + "' QANVIS_ROAD_UPDATE_COUNTER='" + gone +
                                "classes/instincrement.php' QANVIS_ROAD_PACKAGE_KEY='" + TestKeys().publicKey +
                                "' QANVIS_ROAD_PACKAGE_PROGRAM=/bin/true QANVIS_ROAD_LOG_FOLDER='" + m_logDir.path() +
                                "' XDG_DATA_HOME='" + m_data.path() + "' TMPDIR='" + m_tmp + "' XDG_RUNTIME_DIR='" +
                                m_runtime.path() + "' LANG=C.UTF-8 LANGUAGE= LC_ALL= QT_QPA_PLATFORM=offscreen " +
                                (runner.empty() ? std::string() : "unshare -r ") + "'" +
                                ROAD_INSTALLER "' '--update-server=" + m_nginx.Base() + "' /download '" + name +
                                "' /increment '" + name + "' > '" + m_tmp + "/../out' 2>&1";
    EXPECT_EQ(Shell(command), 0);
    const std::string out = ReadFile(m_tmp + "/../out");
    EXPECT_EQ(out.find("Installer box: "), std::string::npos) << out;
    const std::string log = m_nginx.AccessLogWith("instincrement");
    EXPECT_NE(log.find("GET /download/QanvisNG%20HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION " HTTP/1.1 200"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("POST /classes/instincrement.php?file=QanvisNG%20HDx86_2.10_en-us"), std::string::npos) << log;
}
