// The one part of the update that runs as root: the package program as pkexec starts it (PKEXEC_UID
// set, pkexec's small environment). It takes its two verbs and one package file of the caller, and
// nothing else; every line it refuses changes nothing in a private package root. The Installer
// itself runs as the user and asks for the step through a pkexec of the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <regex>
#include <thread>

#include "EngineFixture.h"
#include "OtherUser.h"

using namespace engine_test;

namespace {
// The mount point of the whole cgroup hierarchy of the type ("cgroup2", or "cgroup" for v1) whose
// super-options hold `option` (a v1 controller such as "freezer", or "name=systemd"); empty when none.
std::string CgroupMountOf(const std::string& type, const std::string& option = std::string())
{
    std::istringstream in(ReadFile("/proc/self/mountinfo"));
    for (std::string line; std::getline(in, line);) {
        const size_t dash = line.find(" - " + type + " ");
        if (dash == std::string::npos) continue;
        std::istringstream fields(line.substr(0, dash)), tail(line.substr(dash + 3));
        std::string id, parent, device, root, mount, kind, source, options;
        if (!(fields >> id >> parent >> device >> root >> mount) || root != "/" || !(tail >> kind >> source >> options))
            continue;
        if (option.empty() || ("," + options + ",").find("," + option + ",") != std::string::npos) return mount;
    }
    return std::string();
}
std::string CgroupV2Mount() { return CgroupMountOf("cgroup2"); }

// The name the tests' build of the package program takes for root's cgroup of the step, of this
// test process alone.
std::string StepCgroupName() { return "qanvis-root-step-test." + std::to_string(::getpid()) + "-step"; }

// A cgroup folder of the test under the root of the hierarchy (made unless `make` is false, as one
// the program makes); at the end, when it is there, ended with all it holds and removed.
class TestCgroup {
public:
    explicit TestCgroup(const std::string& mount, const std::string& name = std::string(), bool make = true)
        : m_path(mount + "/" + (name.empty() ? "qanvis-root-step-test." + std::to_string(::getpid()) : name))
    {
        m_made = make && ::mkdir(m_path.c_str(), 0755) == 0;
    }
    ~TestCgroup() { Remove(m_path); }
    bool Made() const { return m_made; }
    const std::string& Path() const { return m_path; }

    // Ends every process in the folder and below it, and removes them all.
    static void Remove(const std::string& folder)
    {
        std::error_code ec;
        if (!std::filesystem::exists(folder, ec)) return;
        EndAll(folder);
        std::vector<std::string> folders{folder};
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
            if (e.is_directory()) folders.push_back(e.path().string());
        std::sort(folders.rbegin(), folders.rend());
        for (const auto& f : folders) ::rmdir(f.c_str());
    }

    // Ends every process in the folder and below it and waits for their end: v2 through
    // cgroup.kill; v1 after a thaw (a frozen process does not die), one by one, in rounds until
    // none is left (one may have forked meanwhile).
    static void EndAll(const std::string& folder)
    {
        std::error_code ec;
        if (std::filesystem::exists(folder + "/cgroup.kill", ec)) {
            WriteFile(folder + "/cgroup.kill", "1");
            WaitForEmpty(folder, 30000);
            return;
        }
        std::vector<std::string> folders{folder};
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
            if (e.is_directory()) folders.push_back(e.path().string());
        for (const auto& f : folders)
            if (std::filesystem::exists(f + "/freezer.state", ec)) WriteFile(f + "/freezer.state", "THAWED");
        for (int round = 0; round < 20; ++round) {
            std::vector<int> ending;
            for (const auto& f : folders) {
                std::istringstream procs(ReadFile(f + "/cgroup.procs"));
                for (pid_t pid; procs >> pid;) {
                    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
                    if (fd < 0) continue;
                    ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
                    ending.push_back(fd);
                }
            }
            if (ending.empty()) return;
            for (const int fd : ending) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 30000);
                ::close(fd);
            }
        }
    }

    // Waits (at most ms) until nothing is left in the v2 folder; whether that happened.
    static bool WaitForEmpty(const std::string& folder, int ms)
    {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0) return false;
        ::inotify_add_watch(watch, (folder + "/cgroup.events").c_str(), IN_MODIFY);
        bool empty = false;
        while (!(empty = ReadFile(folder + "/cgroup.events").find("populated 0") != std::string::npos)) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0) break;
            char events[4096];
            if (::read(watch, events, sizeof events) <= 0) break;
        }
        ::close(watch);
        return empty;
    }

private:
    std::string m_path;
    bool m_made = false;
};
}  // namespace

namespace {
// An empty package database (dpkg's admin folder).
void MakeDatabase(const std::string& admin)
{
    std::filesystem::create_directories(admin + "/info");
    std::filesystem::create_directories(admin + "/updates");
    WriteFile(admin + "/status", "");
    WriteFile(admin + "/available", "");
}

// A tiny package: a marker file with its version (and `payload` random bytes beside it, and
// pre- and post-install scripts when they are given); its path.
std::string BuildPackage(const std::string& folder, const std::string& version,
                         const std::string& package = "qanvisng-hd", const std::string& architecture = "all",
                         size_t payload = 0, const std::string& preinst = std::string(),
                         const std::string& postinst = std::string())
{
    const std::string tree = folder + "/tree-" + package + "-" + version + "-" + architecture;
    std::filesystem::create_directories(tree + "/DEBIAN");
    for (const auto& [name, script] : {std::pair{"preinst", preinst}, std::pair{"postinst", postinst}}) {
        std::filesystem::remove(tree + "/DEBIAN/" + name);
        if (script.empty()) continue;
        WriteFile(tree + "/DEBIAN/" + name, script);
        ::chmod((tree + "/DEBIAN/" + name).c_str(), 0755);
    }
    std::filesystem::create_directories(tree + "/usr/lib/qanvisng-hd");
    WriteFile(tree + "/DEBIAN/control", "Package: " + package + "\nVersion: " + version + "\nArchitecture: " +
                                            architecture + "\nMaintainer: Test <test@localhost>\nDescription: test\n");
    WriteFile(tree + "/usr/lib/qanvisng-hd/marker", version + "\n");
    if (payload > 0) {
        const std::string data = tree + "/usr/lib/qanvisng-hd/data";
        EXPECT_EQ(Shell("head -c " + std::to_string(payload) + " /dev/urandom > '" + data + "'"), 0);
    }
    const std::string deb = folder + "/" + package + "-" + version + "-" + architecture + ".deb";
    EXPECT_EQ(Shell("dpkg-deb --build --root-owner-group '" + tree + "' '" + deb + "' >/dev/null"), 0);
    return deb;
}

std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What pkexec hands the program it runs: the caller's uid and a small environment (with the
// display, as a policy with allow_gui would keep it), plus what points the tests' build of the
// program at the private package root, key, (absent) systemd and root's cgroup of this test.
std::string PkexecEnvironment(const std::string& uid, const std::string& root, const std::string& key,
                              const std::string& path = "/usr/sbin:/usr/bin:/sbin:/bin",
                              const std::string& systemd = "/nonexistent",
                              const std::string& display = "DISPLAY=localhost:77 XAUTHORITY=/root/.Xauthority")
{
    return "env -i PKEXEC_UID=" + uid + " PATH=" + Quote(path) +
           " HOME=/root USER=root LOGNAME=root SHELL=/bin/sh LANG=C.UTF-8"
           " " +
           display + " QT_QPA_PLATFORM_PLUGIN_PATH=/nonexistent DPKG_ROOT=" + Quote(root) +
           " DPKG_FORCE=not-root,script-chrootless QANVIS_PACKAGE_KEY_FILE=" + Quote(key) +
           " QANVIS_PKG_SYSTEMD_FOLDER=" + Quote(systemd) + " QANVIS_PKG_TEST_CGROUP=" + StepCgroupName() + " ";
}

// Root's log from the header of its last run on.
std::string LastRun(const std::string& log)
{
    const size_t at = log.rfind("qanvisng-pkg: ---- ");
    return at == std::string::npos ? log : log.substr(at);
}

class RootStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_work.path() + "/root";
        m_admin = m_root + "/var/lib/dpkg";
        MakeDatabase(m_admin);
        m_files = m_work.path() + "/files";
        std::filesystem::create_directories(m_files);
        TestKeys();
        // Version 1.0 is installed.
        const std::string first = BuildPackage(m_work.path(), "1.0");
        ASSERT_EQ(Shell("DPKG_ROOT=" + Quote(m_root) + " DPKG_FORCE=not-root,script-chrootless dpkg --root=" +
                        Quote(m_root) + " --install " + Quote(first) + " >/dev/null 2>&1"),
                  0);
        ASSERT_EQ(Installed(), "1.0");
    }
    // Root's cgroup of the step, where a run that was ended left it.
    void TearDown() override
    {
        if (const std::string v2 = CgroupV2Mount(); !v2.empty() && ::geteuid() == 0)
            TestCgroup::Remove(v2 + "/" + StepCgroupName());
    }

    // The installed version of the product in the private root ("" when none).
    std::string Installed() const
    {
        const std::string out = m_work.path() + "/query";
        Shell("dpkg-query --admindir=" + Quote(m_admin) + " -W -f='${Version}' qanvisng-hd > " + Quote(out) +
              " 2>/dev/null");
        return ReadFile(out);
    }
    std::string Marker() const { return ReadFile(m_root + "/usr/lib/qanvisng-hd/marker"); }

    // Runs the tests' build of the package program as pkexec would, with the words (each quoted
    // for the shell); its exit status (124 when it hung).
    int RunAsPkexec(const std::vector<std::string>& words, const std::string& uid = std::to_string(::getuid()),
                    const std::string& key = TestKeys().publicKey, const std::string& before = std::string())
    {
        std::string line = "timeout 60 " + before + PkexecEnvironment(uid, m_root, key, m_path, m_systemd, m_display) +
                           m_env + Quote(m_program);
        for (const auto& w : words) line += " " + Quote(w);
        return Shell(line + " >>" + Quote(m_work.path() + "/out") + " 2>&1");
    }

    // A signed package of the caller in the files folder; its path.
    std::string Offer(const std::string& name, const std::string& version, const std::string& package = "qanvisng-hd",
                      const std::string& architecture = "all", bool sign = true, size_t payload = 0,
                      const std::string& preinst = std::string(), const std::string& postinst = std::string())
    {
        const std::string deb = BuildPackage(m_work.path(), version, package, architecture, payload, preinst, postinst);
        const std::string path = m_files + "/" + name;
        std::filesystem::copy_file(deb, path, std::filesystem::copy_options::overwrite_existing);
        if (sign) EXPECT_TRUE(SignFile(path, path + ".sig"));
        return path;
    }

    // What dpkg says is wrong in the private root (empty when nothing is).
    std::string Audit() const
    {
        const std::string out = m_work.path() + "/audit";
        const int code = Shell("DPKG_ROOT=" + Quote(m_root) + " dpkg --root=" + Quote(m_root) + " --audit > " +
                               Quote(out) + " 2>&1");
        return code == 0 ? ReadFile(out) : "dpkg --audit: " + std::to_string(code) + "\n" + ReadFile(out);
    }
    std::string WorkFolder() const { return m_root + "/var/lib/qanvisng-hd"; }
    // Puts version 1.0 (with the pre-install script, when one is given) in again, afresh.
    void Reinstall(const std::string& preinst = std::string())
    {
        const std::string dpkg =
            "DPKG_ROOT=" + Quote(m_root) + " DPKG_FORCE=not-root,script-chrootless dpkg --root=" + Quote(m_root);
        ASSERT_EQ(Shell(dpkg + " --purge qanvisng-hd >/dev/null 2>&1 && " + dpkg + " --install " +
                        Quote(BuildPackage(m_work.path(), "1.0", "qanvisng-hd", "all", 0, preinst)) + " >/dev/null 2>&1"),
                  0);
        ASSERT_EQ(Installed(), "1.0");
    }
    std::string Log() const { return ReadFile(m_root + "/var/log/qanvisng-hd/QanvisInstallerNG.log"); }

    TempDir m_work;
    std::string m_root, m_admin, m_files;
    // The search path pkexec hands on (the tests' build of the program keeps it).
    std::string m_path = "/usr/sbin:/usr/bin:/sbin:/bin";
    // The folder whose presence says that systemd runs.
    std::string m_systemd = "/nonexistent";
    // The display pkexec hands on (a policy with allow_gui would).
    std::string m_display = "DISPLAY=localhost:77 XAUTHORITY=/root/.Xauthority";
    // The program pkexec starts.
    std::string m_program = INSTALLER_PACKAGE_PROGRAM_TEST;
    // More of the environment the tests' build of the program keeps ("NAME=value ").
    std::string m_env;
};
}  // namespace

// Every line but "--update <package file of the caller>" and "--remove" is refused before anything
// is done, and so is every file that is not the caller's own regular file reached without a link:
// the installed version stays, nothing is left in root's work folder. The caller's own signed,
// newer package of this system then goes in.
TEST_F(RootStep, AsPkexecStartsItOnlyItsVerbsAndTheCallersOwnFileGoThrough)
{
    const std::string good = Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0");
    const std::string foreign = Shell("[ \"$(dpkg --print-architecture)\" = s390x ]") == 0 ? "mips64el" : "s390x";
    // A link to the package, a linked folder, a FIFO, a file with two names, another user's file.
    const std::string link = m_files + "/link.deb", fifo = m_files + "/fifo.deb", twice = m_files + "/twice.deb";
    std::filesystem::create_symlink(good, link);
    std::filesystem::create_symlink(good + ".sig", link + ".sig");
    std::filesystem::create_directory_symlink(m_files, m_work.path() + "/linked");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::copy_file(good + ".sig", fifo + ".sig");
    const std::string twin = Offer("twin.deb", "2.0");
    ASSERT_EQ(::link(twin.c_str(), twice.c_str()), 0);
    std::filesystem::copy_file(twin + ".sig", twice + ".sig");
    // Another user's file: the caller is root when the test is, and the file is nobody's.
    const std::string others = Offer("others.deb", "2.0");
    const bool root = ::geteuid() == 0;
    const std::string othersPath = root ? others : std::string("/etc/hostname");
    if (root) ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    // A name that ends in a backslash, next to the file its quote would reach.
    const std::string backslash = m_files + "/a\\";
    std::filesystem::copy_file(good, backslash);
    std::filesystem::copy_file(good + ".sig", backslash + ".sig");
    const std::string unsignedFile = Offer("unsigned.deb", "2.0", "qanvisng-hd", "all", false);
    const std::string tampered = Offer("tampered.deb", "2.0");
    WriteFile(tampered, ReadFile(tampered) + "x");

    // A remote display of the caller's (a listener of the test) and a cookie file only root may
    // read, or a FIFO: nothing may ever connect there, read the cookie or wait on it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int display = ntohs(address.sin_port) - 6000;
    ASSERT_GT(display, 0);
    const std::string cookie = m_work.path() + "/cookie", cookieFifo = m_work.path() + "/cookie.fifo";
    WriteFile(cookie, "secret");
    ::chmod(cookie.c_str(), 0600);
    ASSERT_EQ(::mkfifo(cookieFifo.c_str(), 0600), 0);

    const int badLine = 73, badFile = 74, badSignature = 75, refused = 69, unchanged = 70;
    struct Case {
        const char* what;
        std::vector<std::string> words;
        int expected;
        std::string uid = std::to_string(::getuid());
    } cases[] = {
        {"no words", {}, badLine},
        {"Qt's options first", {"-platformpluginpath", m_files, "-platform", "evil", "--update", good}, badLine},
        {"Qt's options after", {"--update", good, "-platformpluginpath", m_files}, badLine},
        {"Qt's option alone", {"-platform", "offscreen"}, badLine},
        {"the Installer's words", {"/uninstallonly"}, badLine},
        {"an old word", {"/I", good}, badLine},
        {"the old step", {"/U", "{qanvisng-hd}", good, "2.0", m_files + "/kept.deb"}, badLine},
        {"another package removed", {"/q", "/x", "{coreutils}"}, badLine},
        {"remove with a name", {"--remove", "coreutils"}, badLine},
        {"update without a file", {"--update"}, badLine},
        {"two files", {"--update", good, good}, badLine},
        {"a relative path", {"--update", "files/" + std::filesystem::path(good).filename().string()}, badLine},
        {"a dot-dot path",
         {"--update", m_files + "/../files/" + std::filesystem::path(good).filename().string()},
         badLine},
        {"a backslash", {"--update", backslash}, badLine},
        {"a quote", {"--update", m_files + "/a\"b"}, badLine},
        {"a line break", {"--update", good + "\n"}, badLine},
        {"through /proc/<pid>/root", {"--update", "/proc/" + std::to_string(::getpid()) + "/root" + good}, badLine},
        {"through /proc/self/cwd", {"--update", "/proc/self/cwd/files/x.deb"}, badLine},
        {"not a uid", {"--update", good}, badLine, "1000x"},
        {"an empty uid", {"--update", good}, badLine, ""},
        {"a uid that wraps onto the caller's", {"--update", good}, badLine, std::to_string(4294967296ull + ::getuid())},
        {"a uid that wraps onto root's", {"--update", good}, badLine, "4294967296"},
        {"the uid that is none", {"--update", good}, badLine, "4294967295"},
        {"a link", {"--update", link}, badFile},
        {"a linked folder",
         {"--update", m_work.path() + "/linked/" + std::filesystem::path(good).filename().string()},
         badFile},
        {"a FIFO", {"--update", fifo}, badFile},
        {"a folder", {"--update", m_files}, badFile},
        {"a device", {"--update", "/dev/zero"}, badLine},
        {"a file with two names", {"--update", twice}, badFile},
        {"another user's file", {"--update", othersPath}, badFile},
        {"a missing file", {"--update", m_files + "/none.deb"}, badFile},
        {"unsigned", {"--update", unsignedFile}, badSignature},
        {"tampered", {"--update", tampered}, badSignature},
        {"signed but older", {"--update", Offer("older.deb", "0.9")}, refused},
        {"signed but the same", {"--update", Offer("same.deb", "1.0")}, refused},
        {"signed but another package", {"--update", Offer("other.deb", "3.0", "coreutils")}, refused},
        {"signed but another architecture", {"--update", Offer("arch.deb", "3.0", "qanvisng-hd", foreign)}, unchanged},
    };
    for (const auto& c : cases) {
        for (const std::string& auth : {cookie, cookieFifo}) {
            m_display = "DISPLAY=127.0.0.1:" + std::to_string(display) + " XAUTHORITY=" + Quote(auth);
            EXPECT_EQ(RunAsPkexec(c.words, c.uid), c.expected) << c.what << "\n" << ReadFile(m_work.path() + "/out");
            EXPECT_EQ(Installed(), "1.0") << c.what;
            EXPECT_EQ(Marker(), "1.0\n") << c.what;
        }
    }
    // Nobody connected to the display.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EAGAIN);
    ::close(listener);
    // Nothing is left in root's work folder, which nobody else may enter.
    const std::string work = m_root + "/var/lib/qanvisng-hd";
    struct stat st {};
    ASSERT_EQ(::lstat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(work));

    EXPECT_EQ(RunAsPkexec({"--update", good}), 0) << ReadFile(m_work.path() + "/out");
    EXPECT_EQ(Installed(), "2.0");
    EXPECT_EQ(Marker(), "2.0\n");
    EXPECT_TRUE(std::filesystem::is_empty(work));
    const std::string log = ReadFile(m_root + "/var/log/qanvisng-hd/QanvisInstallerNG.log");
    EXPECT_NE(log.find("qanvisng-pkg: done"), std::string::npos) << log;
    // The caller's file is left as it was.
    EXPECT_TRUE(std::filesystem::exists(good));

    EXPECT_EQ(RunAsPkexec({"--remove"}), 0) << ReadFile(m_work.path() + "/out");
    EXPECT_EQ(Installed(), "");
    EXPECT_FALSE(std::filesystem::exists(m_root + "/usr/lib/qanvisng-hd/marker"));
}

// The file is read once, through what was opened at the start: a package swapped for another
// (signed, newer) one while the step runs does not go in; the copy taken at the start does.
TEST_F(RootStep, AFileSwappedAfterTheStartChangesNothing)
{
    const std::string path = Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0");
    const std::string later = Offer("later.deb", "3.0");
    // The first look into the package (after its copy was taken and its signature checked) waits
    // on a FIFO until the test has swapped the file.
    TempDir bin;
    const std::string go = bin.path() + "/go", hold = bin.path() + "/hold";
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    WriteFile(hold, "");
    WriteFile(bin.path() + "/dpkg-deb", "#!/bin/sh\nif [ -e " + Quote(hold) + " ]; then rm -f " + Quote(hold) +
                                            "; cat " + Quote(go) + " >/dev/null; fi\nexec /usr/bin/dpkg-deb \"$@\"\n");
    ::chmod((bin.path() + "/dpkg-deb").c_str(), 0755);
    m_path = bin.path() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    int code = -1;
    std::thread step([&] { code = RunAsPkexec({"--update", path}); });
    {
        // Opening for writing waits until the step's first look opens it for reading.
        const int fd = ::open(go.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::filesystem::rename(later, path);
        std::filesystem::rename(later + ".sig", path + ".sig");
        ::close(fd);
    }
    step.join();
    EXPECT_EQ(code, 0) << ReadFile(m_work.path() + "/out");
    EXPECT_EQ(Installed(), "2.0");
    EXPECT_EQ(Marker(), "2.0\n");
}

// The caller's resource limits are not the step's: under a file size far below the package, a CPU
// time, open files and core files of the caller's choosing, the update goes in whole and dpkg
// works under the program's own limits; so does a caller that ignores its children's end, leaves
// signals pending under its mask or armed a timer that fires while the step works. A hard limit
// that cannot be lifted (no right to raise it) lets nothing start that it could end halfway, and a
// line refused under it is told, not ended by the limit.
TEST_F(RootStep, TheCallersLimitsDoNotHoldForTheStep)
{
    // Whether a hard file size limit can be raised again here.
    const pid_t probe = ::fork();
    ASSERT_GE(probe, 0);
    if (probe == 0) {
        rlimit low{65536, 65536}, high{RLIM_INFINITY, RLIM_INFINITY};
        ::_exit(::setrlimit(RLIMIT_FSIZE, &low) == 0 && ::setrlimit(RLIMIT_FSIZE, &high) == 0 ? 0 : 1);
    }
    int probed = 0;
    ASSERT_EQ(::waitpid(probe, &probed, 0), probe);
    const bool canRaise = WIFEXITED(probed) && WEXITSTATUS(probed) == 0;
    // Far more than the file size limit the caller sets.
    const std::string path = Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0", "qanvisng-hd", "all", true, 1 << 20);
    TempDir bin;
    const std::string limits = bin.path() + "/limits";
    // The install takes a while when asked to (longer than the caller's timer).
    const std::string slow = bin.path() + "/slow";
    WriteFile(bin.path() + "/dpkg", "#!/bin/sh\ncat /proc/self/limits > " + Quote(limits) +
                                        "\ncase \"$*\" in *--install*) [ -e " + Quote(slow) +
                                        " ] && sleep 2;; esac\nexec /usr/bin/dpkg \"$@\"\n");
    ::chmod((bin.path() + "/dpkg").c_str(), 0755);
    m_path = bin.path() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    const int unchanged = 70;
    struct Case {
        const char* what;
        std::string before;  // what the caller runs the program under (prlimit's options: soft:hard)
        bool lifted;
        bool slowInstall = false;
    } cases[] = {
        {"soft limits", "prlimit --fsize=65536:unlimited --cpu=30:unlimited --nofile=4096:4096 --core=4096: ", true},
        {"hard limits", "prlimit --fsize=65536 --cpu=30 ", canRaise},
        {"an ignored SIGCHLD", "perl -e '$SIG{CHLD} = \"IGNORE\"; exec @ARGV' ", true},
        {"signals pending for the caller",
         "perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGUSR1, SIGTSTP)); kill USR1 => $$; "
         "kill TSTP => $$; exec @ARGV' ",
         true},
        {"the caller's timer", "perl -e 'alarm 1; exec @ARGV' ", true, true},
    };
    for (const auto& c : cases) {
        if (c.slowInstall) WriteFile(slow, "");
        else std::filesystem::remove(slow);
        std::filesystem::remove(limits);
        std::filesystem::remove(m_work.path() + "/out");
        const int code = RunAsPkexec({"--update", path}, std::to_string(::getuid()), TestKeys().publicKey, c.before);
        EXPECT_EQ(code, c.lifted ? 0 : unchanged) << c.what << "\n" << ReadFile(m_work.path() + "/out") << Log();
        EXPECT_EQ(Installed(), c.lifted ? "2.0" : "1.0") << c.what;
        EXPECT_EQ(Audit(), "") << c.what;
        EXPECT_TRUE(!std::filesystem::exists(WorkFolder()) || std::filesystem::is_empty(WorkFolder())) << c.what;
        if (!c.lifted) {
            EXPECT_NE(LastRun(Log()).find("the limit of file size cannot be set"), std::string::npos) << Log();
            continue;
        }
        EXPECT_EQ(Marker(), "2.0\n") << c.what;
        // What dpkg ran under (soft and hard limit).
        const std::string seen = ReadFile(limits);
        for (const char* line : {"Max file size\\s+unlimited\\s+unlimited",
                                 "Max cpu time\\s+unlimited\\s+unlimited", "Max core file size\\s+0\\s+0",
                                 "Max open files\\s+1024\\s+1024"})
            EXPECT_TRUE(std::regex_search(seen, std::regex(line))) << c.what << ": " << line << "\n" << seen;
        // Back to 1.0 for the next case.
        ASSERT_EQ(Shell("DPKG_ROOT=" + Quote(m_root) + " DPKG_FORCE=not-root,script-chrootless dpkg --root=" +
                        Quote(m_root) + " --purge qanvisng-hd >/dev/null 2>&1 && DPKG_ROOT=" + Quote(m_root) +
                        " DPKG_FORCE=not-root,script-chrootless dpkg --root=" + Quote(m_root) + " --install " +
                        Quote(BuildPackage(m_work.path(), "1.0")) + " >/dev/null 2>&1"),
                  0);
    }
    // The caller's output already past its file size limit.
    WriteFile(m_work.path() + "/out", std::string(8192, 'x'));
    const int badLine = 73;
    EXPECT_EQ(RunAsPkexec({"--update", path}, "4294967296", TestKeys().publicKey, "prlimit --fsize=4096 "), badLine);
    EXPECT_EQ(Installed(), "1.0");
}

// Started as the foreground job of a terminal (a job-control shell's job: a process group of its
// own), the step is neither stopped nor ended by Ctrl-Z typed while it works: the update goes in,
// dpkg's database is in order and root's work folder is empty.
TEST_F(RootStep, CtrlZOnTheCallersTerminalDoesNotStopTheStep)
{
    const std::string path = Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0");
    // The first look into the package (after its copy was taken and its signature checked) says
    // that it is there and waits until the test lets it go on.
    TempDir bin;
    const std::string ready = bin.path() + "/ready", go = bin.path() + "/go", hold = bin.path() + "/hold";
    ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    WriteFile(hold, "");
    WriteFile(bin.path() + "/dpkg-deb", "#!/bin/sh\nif [ -e " + Quote(hold) + " ]; then rm -f " + Quote(hold) +
                                            "; echo > " + Quote(ready) + "; read x < " + Quote(go) +
                                            "; fi\nexec /usr/bin/dpkg-deb \"$@\"\n");
    ::chmod((bin.path() + "/dpkg-deb").c_str(), 0755);
    m_path = bin.path() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    const int readyFd = ::open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int goFd = ::open(go.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(readyFd, 0);
    ASSERT_GE(goFd, 0);
    const std::string line = "exec " + PkexecEnvironment(std::to_string(::getuid()), m_root, TestKeys().publicKey,
                                                         m_path, m_systemd, m_display) +
                             Quote(INSTALLER_PACKAGE_PROGRAM_TEST) + " --update " + Quote(path) + " >>" +
                             Quote(m_work.path() + "/out") + " 2>&1";
    // The terminal's session leader plays the shell: it starts the job in a group of its own in
    // the foreground and tells how the job ended (200: it was stopped, and then let go on).
    int master = -1;
    const pid_t shell = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        ::signal(SIGTTOU, SIG_IGN);
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            ::tcsetpgrp(STDIN_FILENO, ::getpid());
            ::signal(SIGTTOU, SIG_DFL);
            ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(job, job);
        int status = 0;
        bool stopped = false;
        while (::waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
            stopped = true;
            ::kill(job, SIGCONT);
        }
        ::_exit(stopped ? 200 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    const auto readable = [](int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    };
    const bool held = readable(readyFd, 60000);
    EXPECT_TRUE(held) << ReadFile(m_work.path() + "/out");
    if (held) {
        // Ctrl-Z, and its echo: the terminal has sent SIGTSTP to its foreground group.
        ASSERT_EQ(::write(master, "\x1a", 1), 1);
        std::string echo;
        char buf[256];
        while (echo.find("^Z") == std::string::npos && readable(master, 10000)) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            echo.append(buf, static_cast<size_t>(n));
        }
        EXPECT_NE(echo.find("^Z"), std::string::npos) << echo;
    }
    ASSERT_EQ(::write(goFd, "go\n", 3), 3);
    // The step ends by itself: a minute at most, else it is ended.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, shell, 0));
    if (pidfd >= 0 && !readable(pidfd, 60000)) {
        ADD_FAILURE() << "the step has not ended";
        ::kill(-shell, SIGKILL);
        ::kill(shell, SIGKILL);
    }
    if (pidfd >= 0) ::close(pidfd);
    int status = 0;
    ASSERT_EQ(::waitpid(shell, &status, 0), shell);
    ::close(master);
    ::close(readyFd);
    ::close(goFd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "200: stopped\n" << ReadFile(m_work.path() + "/out") << Log();
    EXPECT_EQ(Installed(), "2.0");
    EXPECT_EQ(Marker(), "2.0\n");
    EXPECT_EQ(Audit(), "");
    EXPECT_TRUE(std::filesystem::is_empty(WorkFolder()));
}

// What is refused as a file is never opened for reading: not when it is no regular file (opening a
// FIFO waits, opening a device may act), nor when it is longer than a package can be (whatever its
// signature says), has no signature of a signature's length (64 bytes) or no key to check it
// against; nothing at all is written into root's work folder. What an earlier run that was ended
// halfway left there is removed.
TEST_F(RootStep, RefusedFilesAreNeverReadNorCopied)
{
    const std::string work = WorkFolder();
    std::filesystem::create_directories(work + "/update.Ab12Cd");
    std::filesystem::create_directories(work + "/remove.Ef34Gh");
    ::chmod(work.c_str(), 0700);
    WriteFile(work + "/update.Ab12Cd/package.deb", std::string(4096, 'x'));
    WriteFile(work + "/remove.Ef34Gh/started", "1\n");
    const std::string sig(64, 's');
    const std::string fifo = m_files + "/fifo.deb", device = m_files + "/device.deb",
                      unsignedFile = m_files + "/unsigned.deb", longFile = m_files + "/long.deb",
                      longSig = m_files + "/long-sig.deb", large = m_files + "/large.deb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(fifo + ".sig", sig);
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    if (haveDevice) WriteFile(device + ".sig", sig);
    // Sparse: no room is taken by the test.
    const auto sparse = [](const std::string& file, off_t size) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    };
    sparse(unsignedFile, off_t(100) << 20);
    sparse(longFile, (off_t(2) << 30) + 1);
    WriteFile(longFile + ".sig", sig);
    sparse(longSig, 1 << 20);
    WriteFile(longSig + ".sig", std::string(4097, 's'));
    // Far larger than the package (some 20 MB) can be, with a signature of the right length.
    sparse(large, off_t(300) << 20);
    WriteFile(large + ".sig", sig);
    // Within the bound, each with a signature file that cannot be one, or one of the right length.
    const std::string shortSig = m_files + "/short-sig.deb", longerSig = m_files + "/longer-sig.deb",
                      signedFile = m_files + "/signed.deb";
    for (const auto& [file, length] : {std::pair{shortSig, 1}, std::pair{longerSig, 65}, std::pair{signedFile, 64}}) {
        sparse(file, off_t(200) << 20);
        WriteFile(file + ".sig", std::string(static_cast<size_t>(length), 's'));
    }
    // No key, and a key file that holds no key.
    const std::string noKey = m_work.path() + "/none.pem", badKey = m_work.path() + "/bad.pem";
    WriteFile(badKey, "-----BEGIN PUBLIC KEY-----\nbm90IGEga2V5\n-----END PUBLIC KEY-----\n");
    const int badFile = 74, badSignature = 75;
    struct Case {
        const char* what;
        std::string file;
        int expected;
        std::string key = TestKeys().publicKey;
    } cases[] = {
        {"a FIFO", fifo, badFile},
        {"a device", device, badFile},
        {"no signature", unsignedFile, badSignature},
        {"longer than the bound", longFile, badFile},
        {"a signature longer than its bound", longSig, badSignature},
        {"300 MiB with a false signature", large, badFile},
        {"200 MiB with a 1-byte signature", shortSig, badSignature},
        {"200 MiB with a 65-byte signature", longerSig, badSignature},
        {"no key", signedFile, badSignature, noKey},
        {"a key file without a key", signedFile, badSignature, badKey},
    };
    for (const auto& c : cases) {
        if (c.file == device && !haveDevice) continue;
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Root's work folder: nothing is made in it.
        const int workWatch = ::inotify_add_watch(watch, work.c_str(), IN_CREATE | IN_MODIFY);
        ASSERT_GE(workWatch, 0);
        for (const std::string& f : {c.file, c.file + ".sig"}) {
            if (!std::filesystem::exists(f)) continue;
            ASSERT_GE(::inotify_add_watch(watch, f.c_str(), IN_OPEN | IN_ACCESS), 0) << f;
        }
        EXPECT_EQ(RunAsPkexec({"--update", c.file}, std::to_string(::getuid()), c.key), c.expected)
            << c.what << "\n"
            << ReadFile(m_work.path() + "/out");
        char events[4096];
        std::string seen;
        std::string made;
        for (ssize_t n = ::read(watch, events, sizeof events), at = 0; n > 0 && at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->wd == workWatch) made += std::string(" ") + (e->len ? e->name : "");
            else seen += std::string(e->mask & IN_OPEN ? " opened" : "") + (e->mask & IN_ACCESS ? " read" : "");
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
        ::close(watch);
        EXPECT_EQ(seen.find(" opened"), std::string::npos) << c.what << ":" << seen;
        EXPECT_EQ(made, "") << c.what << ": made in root's work folder";
        EXPECT_EQ(Installed(), "1.0") << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(work)) << c.what;
    }
    // The refusal names the bound.
    const std::string log = Log();
    EXPECT_NE(log.find("refused: " + large + ": larger than a package can be (268435456 bytes)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("refused: " + shortSig +
                       ": its signature file short-sig.deb.sig: shorter than a signature (64 bytes)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("refused: " + signedFile + ": no public key to check against"), std::string::npos) << log;
}

// A removal while another package manager holds dpkg's frontend lock changes nothing and says
// that the database is busy. Root's log keeps every run, each under its own header, and one that
// has grown too long is moved aside, not emptied.
TEST_F(RootStep, ARemovalWaitsForABusyDatabaseAndTheLogKeepsEveryRun)
{
    const std::string logFolder = m_root + "/var/log/qanvisng-hd", log = logFolder + "/QanvisInstallerNG.log";
    std::filesystem::create_directories(logFolder);
    ::chmod(logFolder.c_str(), 0700);
    const std::string old = "an old line\n";
    std::string older;
    while (older.size() < (2u << 20)) older += old;
    WriteFile(log, older);
    ::chmod(log.c_str(), 0600);

    const int badSignature = 75, busy = 71;
    const std::string unsignedFile = Offer("unsigned.deb", "2.0", "qanvisng-hd", "all", false);
    EXPECT_EQ(RunAsPkexec({"--update", unsignedFile}), badSignature) << ReadFile(m_work.path() + "/out");
    {
        const int fd = ::open((m_admin + "/lock-frontend").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        ASSERT_GE(fd, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
        EXPECT_EQ(RunAsPkexec({"--remove"}), busy) << ReadFile(m_work.path() + "/out") << Log();
        ::close(fd);
    }
    EXPECT_EQ(Installed(), "1.0");
    EXPECT_EQ(Audit(), "");
    EXPECT_EQ(RunAsPkexec({"--update", Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0")}), 0)
        << ReadFile(m_work.path() + "/out");
    EXPECT_EQ(Installed(), "2.0");

    const std::string text = Log();
    EXPECT_LT(text.size(), 1u << 20);
    EXPECT_EQ(text.find(old), std::string::npos);
    // Three runs, in order, each with what it did.
    const size_t first = text.find("qanvisng-pkg: ---- "), refusal = text.find("refused: " + unsignedFile),
                 second = text.find("qanvisng-pkg: ---- ", first + 1), busyLine = text.find("in use by another"),
                 third = text.find("qanvisng-pkg: ---- ", second + 1), done = text.find("qanvisng-pkg: done");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_TRUE(first < refusal && refusal < second && second < busyLine && busyLine < third && third < done &&
                done != std::string::npos)
        << text;
    EXPECT_NE(text.find("--remove for uid "), std::string::npos) << text;
    // The earlier log is kept whole beside it.
    EXPECT_EQ(ReadFile(log + ".1"), older);
}

// The package's root step as it is installed: one polkit action per verb, each with its own
// prompt, so that an administrator may allow one without the other; the program searches no
// library folder of its own; purging removes what a step ended halfway left behind.
TEST(RootStepFiles, OneActionPerVerbNoSearchPathAndPurgeLeavesNothing)
{
    const std::string policyFile = INSTALLER_BUILD_DIR "/package/net.qanvisng.hd.update.policy";
    EXPECT_EQ(Shell("xmllint --noout '" + policyFile + "' 2>/dev/null"), 0);
    const std::string policy = ReadFile(policyFile);
    struct Action {
        const char* id;
        const char* verb;
        const char* message;
    } actions[] = {
        {"net.qanvisng.hd.update", "--update", "Authentication is required to install an update of QanvisNG HD"},
        {"net.qanvisng.hd.remove", "--remove", "Authentication is required to remove QanvisNG HD"},
    };
    for (const auto& a : actions) {
        const size_t from = policy.find(std::string("<action id=\"") + a.id + "\">");
        ASSERT_NE(from, std::string::npos) << a.id << "\n" << policy;
        const std::string action = policy.substr(from, policy.find("</action>", from) - from);
        EXPECT_NE(action.find(std::string("<message>") + a.message + "</message>"), std::string::npos) << action;
        EXPECT_NE(action.find("\"org.freedesktop.policykit.exec.path\">/usr/bin/qanvisng-pkg<"), std::string::npos)
            << action;
        EXPECT_NE(action.find(std::string("\"org.freedesktop.policykit.exec.argv1\">") + a.verb + "<"),
                  std::string::npos)
            << action;
        EXPECT_NE(action.find("<allow_active>auth_admin</allow_active>"), std::string::npos) << action;
    }

    TempDir work;
    for (const std::string& program :
         {std::string(INSTALLER_PACKAGE_PROGRAM), std::string(INSTALLER_PACKAGE_PROGRAM_TEST)}) {
        const std::string out = work.path() + "/dynamic";
        ASSERT_EQ(Shell("readelf -d " + Quote(program) + " > " + Quote(out)), 0);
        const std::string dynamic = ReadFile(out);
        EXPECT_EQ(dynamic.find("RUNPATH"), std::string::npos) << program << "\n" << dynamic;
        EXPECT_EQ(dynamic.find("RPATH"), std::string::npos) << program << "\n" << dynamic;
    }

    const std::string root = work.path() + "/root", left = root + "/var/lib/qanvisng-hd/update.Ab12Cd";
    std::filesystem::create_directories(left);
    WriteFile(left + "/package.deb", "partial");
    std::filesystem::create_directories(root + "/var/log/qanvisng-hd");
    EXPECT_EQ(Shell("DPKG_ROOT=" + Quote(root) + " sh '" INSTALLER_BUILD_DIR "/package/postrm' remove"), 0);
    EXPECT_TRUE(std::filesystem::exists(left + "/package.deb"));
    EXPECT_EQ(Shell("DPKG_ROOT=" + Quote(root) + " sh '" INSTALLER_BUILD_DIR "/package/postrm' purge"), 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/var/lib/qanvisng-hd"));
    EXPECT_FALSE(std::filesystem::exists(root + "/var/log/qanvisng-hd"));
}

// An upgrade replaces the installed version only when that version was kept: without it nothing
// could be put back after a failed upgrade, so the installed version stays as it is.
TEST_F(RootStep, WithoutAKeptVersionNothingIsReplaced)
{
    TempDir bin;
    WriteFile(bin.path() + "/dpkg-deb",
              "#!/bin/sh\ncase \"$*\" in *--build*) exit 1;; esac\nexec /usr/bin/dpkg-deb \"$@\"\n");
    ::chmod((bin.path() + "/dpkg-deb").c_str(), 0755);
    m_path = bin.path() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    const int unchanged = 70;
    EXPECT_EQ(RunAsPkexec({"--update", Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0")}), unchanged)
        << ReadFile(m_work.path() + "/out") << Log();
    EXPECT_EQ(Installed(), "1.0");
    EXPECT_EQ(Marker(), "1.0\n");
    EXPECT_EQ(Audit(), "");
    EXPECT_TRUE(std::filesystem::is_empty(WorkFolder()));
}

// Where systemd runs, the dpkg step runs as a transient service of the system, outside the
// caller's session. Whether it ran is told by the step's own notes, not by systemd-run's exit
// status: a service that never started leaves the step to run here; one that ran and failed, or
// ran and was killed before its end, is never run a second time. The service runs the installed
// program, also when the file this run was started from is gone meanwhile.
TEST_F(RootStep, WhereSystemdRunsTheStepIsAServiceThatRunsOnce)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a service of the system is only asked for by root";
    TempDir bin, systemd;
    const std::string record = bin.path() + "/record";
    m_path = bin.path() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    m_systemd = systemd.path();
    const std::string runs = "while [ \"$1\" != -- ]; do shift; done\nshift\n";
    // The folder after "/r" on the service's line, where the step keeps its notes.
    const std::string notes = "notes=$(echo \"$*\" | sed -n 's|.* /r \\([^ ]*\\).*|\\1|p')\n";
    struct Case {
        const char* what;
        std::string body;  // of systemd-run, after it recorded its arguments
        int expected;
        const char* installed;
        bool service;  // the step was asked of systemd
        bool startedHere;
        bool fromCopy = false;  // started from a copy of the program, which systemd-run removes
    } cases[] = {
        {"no systemd", "", 0, "2.0", false, false},
        {"a service", runs + "exec \"$@\"\n", 0, "2.0", true, false},
        {"systemd-run cannot start one", "exit 1\n", 0, "2.0", true, true},
        {"the service ran, systemd-run says 1", runs + "\"$@\"\nexit 1\n", 0, "2.0", true, false},
        {"the service was killed after it started", notes + "echo 1 > \"$notes/started\"\nexit 1\n", 67, "1.0", true,
         false},
        {"the program's file is gone", "rm -f " + Quote(bin.path() + "/program") + "\n" + runs + "exec \"$@\"\n", 0,
         "2.0", true, false, true},
    };
    for (const auto& c : cases) {
        // Back to 1.0 for each case.
        if (Installed() != "1.0")
            ASSERT_EQ(Shell("DPKG_ROOT=" + Quote(m_root) + " DPKG_FORCE=not-root,script-chrootless dpkg --root=" +
                            Quote(m_root) + " --purge qanvisng-hd >/dev/null 2>&1 && DPKG_ROOT=" + Quote(m_root) +
                            " DPKG_FORCE=not-root,script-chrootless dpkg --root=" + Quote(m_root) + " --install " +
                            Quote(BuildPackage(m_work.path(), "1.0")) + " >/dev/null 2>&1"),
                      0);
        std::filesystem::remove(record);
        std::filesystem::remove(m_work.path() + "/out");
        WriteFile(bin.path() + "/systemd-run", "#!/bin/sh\necho \"$*\" > " + Quote(record) + "\n" + c.body);
        ::chmod((bin.path() + "/systemd-run").c_str(), 0755);
        m_systemd = c.service ? systemd.path() : systemd.path() + "/none";
        m_program = INSTALLER_PACKAGE_PROGRAM_TEST;
        if (c.fromCopy) {
            m_program = bin.path() + "/program";
            std::filesystem::copy_file(INSTALLER_PACKAGE_PROGRAM_TEST, m_program,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        const std::string path = Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0");
        EXPECT_EQ(RunAsPkexec({"--update", path}), c.expected) << c.what << "\n" << ReadFile(m_work.path() + "/out");
        EXPECT_EQ(Installed(), c.installed) << c.what;
        const std::string args = ReadFile(record);
        if (!c.service) {
            EXPECT_EQ(args, "") << c.what;
            continue;
        }
        EXPECT_EQ(args.rfind("--quiet --wait --collect --service-type=exec --description=QanvisNG HD update "
                             "--setenv=DPKG_ROOT=" +
                                 m_root + " --setenv=DPKG_FORCE=not-root,script-chrootless -- " +
                                 INSTALLER_PACKAGE_PROGRAM_TEST + " /U {qanvisng-hd} ",
                             0),
                  0u)
            << c.what << ": " << args;
        const std::string log = LastRun(ReadFile(m_root + "/var/log/qanvisng-hd/QanvisInstallerNG.log"));
        EXPECT_EQ(log.find("no service could be started; the step runs here") != std::string::npos, c.startedHere)
            << c.what << ": " << log;
        EXPECT_TRUE(std::filesystem::is_empty(m_root + "/var/lib/qanvisng-hd")) << c.what;
    }
}

// The scheduling a caller may set on his own process and that the kernel keeps across the exec
// of a setuid program is not the step's: whatever nice value, policy, CPUs, I/O class or
// out-of-memory score the caller left, dpkg's maintainer scripts run at the defaults. Where root
// may not set one back (here: without the right to raise a priority), nothing starts and the
// installed version stays.
TEST_F(RootStep, TheCallersSchedulingDoesNotHoldForTheStep)
{
    const std::string record = m_work.path() + "/scheduling";
    // What the pre-install script runs under: nice value, policy, CPUs, I/O class, out-of-memory score.
    const std::string preinst = "#!/bin/sh\n{ cut -d' ' -f19 /proc/$$/stat; chrt -p $$ | sed -n 's/.*policy: //p'; "
                                "sed -n 's/^Cpus_allowed_list:\\s*//p' /proc/$$/status; ionice -p $$; "
                                "cat /proc/$$/oom_score_adj; } > " +
                                Quote(record) + "\n";
    const std::string path = Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0", "qanvisng-hd", "all", true, 0, preinst);
    // Every CPU this test's processes may be given.
    std::string everyCpu;
    {
        const std::string out = m_work.path() + "/cpus";
        ASSERT_EQ(Shell("taskset -c 0-" + std::to_string(CPU_SETSIZE - 1) +
                        " sh -c 'sed -n \"s/^Cpus_allowed_list:\\s*//p\" /proc/$$/status' > " + Quote(out) +
                        " 2>/dev/null || sed -n 's/^Cpus_allowed_list:\\s*//p' /proc/self/status > " + Quote(out)),
                  0);
        everyCpu = ReadFile(out);
    }
    const std::string defaults = "0\nSCHED_OTHER\n" + everyCpu + "none: prio 0\n0\n";
    const std::string oom = "sh -c 'echo 1000 > /proc/self/oom_score_adj && exec \"$@\"' sh ";
    const int unchanged = 70;
    struct Case {
        const char* what;
        std::string before;  // what the caller runs the program under
        bool lifted;
        const char* why = "";  // in root's log when it is not
    } cases[] = {
        {"nice 19", "nice -n 19 ", true},
        {"SCHED_IDLE", "chrt --idle 0 ", true},
        {"SCHED_BATCH, reset on fork", "chrt --batch --reset-on-fork 0 ", true},
        {"one CPU", "taskset -c 0 ", true},
        {"the idle I/O class", "ionice -c 3 ", true},
        {"out-of-memory score 1000", oom, true},
        {"all of them", "nice -n 19 chrt --idle 0 taskset -c 0 ionice -c 3 " + oom, true},
        {"nice 19, no right to raise the priority", "setpriv --bounding-set=-sys_nice --inh-caps=-sys_nice nice -n 19 ",
         false, "the nice value cannot be set"},
    };
    for (const auto& c : cases) {
        if (Installed() != "1.0") Reinstall();
        std::filesystem::remove(record);
        std::filesystem::remove(m_work.path() + "/out");
        const int code = RunAsPkexec({"--update", path}, std::to_string(::getuid()), TestKeys().publicKey, c.before);
        EXPECT_EQ(code, c.lifted ? 0 : unchanged) << c.what << "\n" << ReadFile(m_work.path() + "/out") << Log();
        EXPECT_EQ(Installed(), c.lifted ? "2.0" : "1.0") << c.what;
        EXPECT_EQ(Audit(), "") << c.what;
        if (!c.lifted) {
            EXPECT_FALSE(std::filesystem::exists(record)) << c.what;
            EXPECT_NE(LastRun(Log()).find(c.why), std::string::npos) << c.what << "\n" << LastRun(Log());
            EXPECT_TRUE(std::filesystem::is_empty(WorkFolder())) << c.what;
            continue;
        }
        EXPECT_EQ(ReadFile(record), defaults) << c.what;
    }
}

// A setuid exec keeps the caller's cgroup: started from a cgroup v2 folder handed to an ordinary
// user (as a desktop session hands each user his own), the program leaves it for a cgroup of
// root's before the step's first process is made, so that the step, dpkg and its maintainer scripts
// run there, also when the step runs in the program itself because systemd-run cannot start a
// service or cannot be started at all (which root's log tells). The user ends everything in his
// folder (cgroup.kill) in the middle of the pre-install script: the update goes in whole all the
// same, and root's cgroup is gone afterwards. Where no cgroup of root's can be had (here: its
// folder is another user's), nothing starts.
TEST_F(RootStep, TheCallersCgroupDoesNotHoldTheStep)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root moves processes between cgroups";
    const std::string mount = CgroupV2Mount();
    if (mount.empty()) GTEST_SKIP() << "no cgroup v2 hierarchy is mounted";
    TestCgroup cgroup(mount);
    if (!cgroup.Made() || !std::filesystem::exists(cgroup.Path() + "/cgroup.kill"))
        GTEST_SKIP() << "no cgroup v2 folder with cgroup.kill can be made under " << mount;
    // The user's folder and the one his applications run in, as systemd delegates them.
    const std::string user = cgroup.Path() + "/user", app = user + "/app";
    const uid_t other = 65534;
    ASSERT_EQ(::mkdir(user.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(app.c_str(), 0755), 0);
    for (const std::string& folder : {user, app})
        for (const char* f : {"", "/cgroup.procs", "/cgroup.threads", "/cgroup.subtree_control"})
            ASSERT_EQ(::chown((folder + f).c_str(), other, other), 0) << folder << f;

    TempDir bin, systemd;
    m_path = bin.path() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    m_systemd = systemd.path();
    const std::string record = bin.path() + "/cgroup", ready = bin.path() + "/ready", go = bin.path() + "/go";
    ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    // Held open for writing too: a script that has written and gone leaves no end of file behind.
    const int readyFd = ::open(ready.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const int goFd = ::open(go.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(readyFd, 0);
    ASSERT_GE(goFd, 0);
    // The pre-install script notes its cgroup and waits until the test lets it go on.
    const std::string preinst = "#!/bin/sh\ngrep '^0::' /proc/$$/cgroup > " + Quote(record) + "\necho > " +
                                Quote(ready) + "\nread x < " + Quote(go) + "\n";
    // The caller is started in the user's folder.
    const std::string inUsersFolder = "sh -c 'echo $$ > " + app + "/cgroup.procs && exec \"$@\"' sh ";
    // Root's cgroup for the step, of this test alone.
    const std::string ownName = StepCgroupName(), ownCgroup = mount + "/" + ownName;
    const std::string cannotStart = "#!/bin/sh\nexit 1\n";
    struct Case {
        const char* what;
        std::string systemdRun;
        std::string logged;
        bool othersCgroup = false;  // root's cgroup for the step is another user's folder
    } cases[] = {
        {"systemd-run cannot start a service", cannotStart, "no service could be started; the step runs here"},
        {"systemd-run cannot be started", "#!/nonexistent/sh\n", "systemd-run cannot be started"},
        {"no cgroup of root's", cannotStart, "cannot be left: " + ownCgroup + " is not root's own", true},
    };
    for (const auto& c : cases) {
        if (Installed() != "1.0") Reinstall();
        std::filesystem::remove(record);
        std::filesystem::remove(m_work.path() + "/out");
        WriteFile(bin.path() + "/systemd-run", c.systemdRun);
        ::chmod((bin.path() + "/systemd-run").c_str(), 0755);
        if (c.othersCgroup) {
            ASSERT_EQ(::mkdir(ownCgroup.c_str(), 0755), 0);
            ASSERT_EQ(::chown(ownCgroup.c_str(), other, other), 0);
            const int unchanged = 70;
            const std::string path =
                Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0", "qanvisng-hd", "all", true, 0, preinst);
            const int code =
                RunAsPkexec({"--update", path}, std::to_string(::getuid()), TestKeys().publicKey, inUsersFolder);
            ::rmdir(ownCgroup.c_str());
            EXPECT_EQ(code, unchanged) << c.what << "\n" << LastRun(Log());
            EXPECT_EQ(Installed(), "1.0") << c.what;
            EXPECT_FALSE(std::filesystem::exists(record)) << c.what;
            EXPECT_TRUE(std::filesystem::is_empty(WorkFolder())) << c.what;
            EXPECT_NE(LastRun(Log()).find(c.logged), std::string::npos) << c.what << "\n" << LastRun(Log());
            continue;
        }
        // Another application of the user's in the same folder.
        const pid_t application = ::fork();
        ASSERT_GE(application, 0);
        if (application == 0) {
            const int procs = ::open((app + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
            if (procs < 0 || ::write(procs, "0", 1) != 1) ::_exit(1);
            ::execl("/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
            ::_exit(1);
        }
        const int applicationFd = static_cast<int>(::syscall(SYS_pidfd_open, application, 0));
        ASSERT_GE(applicationFd, 0);
        const std::string path = Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0", "qanvisng-hd", "all", true, 0, preinst);
        int code = -1;
        std::thread step([&] {
            code = RunAsPkexec({"--update", path}, std::to_string(::getuid()), TestKeys().publicKey, inUsersFolder);
        });
        pollfd p{readyFd, POLLIN, 0};
        const bool held = ::poll(&p, 1, 60000) > 0;
        EXPECT_TRUE(held) << c.what;
        char buf[16];
        while (::read(readyFd, buf, sizeof buf) > 0) {
        }
        // The script runs in root's cgroup, and nothing of the step is left in the user's folder.
        EXPECT_EQ(ReadFile(record), "0::/" + ownName + "\n") << c.what;
        EXPECT_EQ(ReadFile(app + "/cgroup.procs"), std::to_string(application) + "\n") << c.what;
        // The user ends everything in his folder.
        WriteFile(user + "/cgroup.kill", "1");
        pollfd ended{applicationFd, POLLIN, 0};
        EXPECT_GT(::poll(&ended, 1, 30000), 0) << c.what;
        int status = 0;
        EXPECT_EQ(::waitpid(application, &status, 0), application);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.what;
        ::close(applicationFd);
        EXPECT_EQ(::write(goFd, "go\n", 3), 3);
        step.join();
        EXPECT_EQ(code, 0) << c.what << "\n" << ReadFile(m_work.path() + "/out") << LastRun(Log());
        EXPECT_EQ(Installed(), "2.0") << c.what;
        EXPECT_EQ(Marker(), "2.0\n") << c.what;
        EXPECT_EQ(Audit(), "") << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(WorkFolder())) << c.what;
        EXPECT_NE(LastRun(Log()).find(c.logged), std::string::npos) << c.what << "\n" << LastRun(Log());
        EXPECT_FALSE(std::filesystem::exists(ownCgroup)) << c.what;
    }
    ::close(readyFd);
    ::close(goFd);
    ::rmdir(ownCgroup.c_str());
}

namespace {
// Writes the text into the file as a process of the user uid; whether that worked.
bool WriteAsUser(uid_t uid, const std::string& file, const std::string& text)
{
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, uid, uid, uid) != 0 ||
            ::syscall(SYS_setresuid, uid, uid, uid) != 0)
            ::_exit(1);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ::_exit(fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process of the user uid in the cgroup folder that waits; with `fill`, on a byte from it, it
// forks as many waiting processes as the cgroup's task limit lets it (256 at most) and then writes
// a byte to `full`.
pid_t StartUsersProcess(uid_t uid, const std::string& folder, int fill = -1, int full = -1)
{
    const std::string procs = folder + "/cgroup.procs";
    const pid_t child = ::fork();
    if (child != 0) return child;
    const int fd = ::open(procs.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "0", 1) != 1) ::_exit(1);
    ::close(fd);
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, uid, uid, uid) != 0 ||
        ::syscall(SYS_setresuid, uid, uid, uid) != 0)
        ::_exit(1);
    char byte = 0;
    if (fill >= 0 && ::read(fill, &byte, 1) == 1) {
        for (int forked = 0; forked < 256; ++forked) {
            const pid_t more = ::fork();
            if (more < 0) break;
            if (more == 0)
                for (;;) ::pause();
        }
        if (::write(full, "x", 1) != 1) ::_exit(1);
    }
    for (;;) ::pause();
}

// The lines of a /proc/<pid>/cgroup by hierarchy ("6:freezer", "0:"): the cgroup's path.
std::map<std::string, std::string> CgroupLines(const std::string& text)
{
    std::map<std::string, std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second != std::string::npos) lines[line.substr(0, second)] = line.substr(second + 1);
    }
    return lines;
}
}  // namespace

// A setuid exec keeps the caller's cgroups in every hierarchy, v1 as well as v2, whoever owns them:
// started from a v1 freezer or pids folder handed to an ordinary user, or from a cgroup of root's
// that a process of that user shares (his session, a task limit of his slice), the program leaves
// each for one of root's before the step's first process, and no maintainer script runs in a
// cgroup the run was started in. In the middle of the pre-install script the user freezes his
// folder or limits it to one process, fills the shared task limit with his own processes, or has
// the shared cgroup ended with his session (through cgroup.kill, or where sessions are tracked in
// name=systemd, process by process): the update goes in whole all the same. A cgroup whose
// hierarchy is not mounted where the program runs cannot be left: nothing starts, and root's log
// says why.
TEST_F(RootStep, NoCgroupTheRunStartsInHoldsTheStep)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root moves processes between cgroups";
    const uid_t other = 65534;
    TempDir bin;
    // Where the caller starts, and where the pre-install script runs (/proc/<pid>/cgroup).
    const std::string start = bin.path() + "/start", record = bin.path() + "/record";
    const std::string v2 = CgroupV2Mount();
    enum class Deed { Freeze, LimitToOne, FillLimit, KillAtOnce, KillEach, None };
    struct Case {
        const char* what;
        std::string hierarchy;   // a v1 controller or name; empty: the v2 hierarchy
        bool users;              // the folder is the user's; else root's, and a process of the user's shares it
        Deed deed;               // done while the pre-install script waits
        bool unmounted = false;  // the hierarchy is not mounted where the program runs
    } cases[] = {
        {"a freezer folder of the user's, frozen", "freezer", true, Deed::Freeze},
        {"a pids folder of the user's, limited to one process", "pids", true, Deed::LimitToOne},
        {"a pids cgroup of root's, its limit filled by the user", "pids", false, Deed::FillLimit},
        {"a session's cgroup v2 of root's, ended", "", false, Deed::KillAtOnce},
        {"a session's name=systemd cgroup of root's, ended", "name=systemd", false, Deed::KillEach},
        {"a freezer folder of the user's, its hierarchy not mounted for the program", "freezer", true, Deed::None,
         true},
    };
    const auto readable = [](int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    };
    std::string skipped;
    int tried = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string mount = c.hierarchy.empty() ? v2 : CgroupMountOf("cgroup", c.hierarchy);
        if (mount.empty()) {
            skipped += std::string("\n") + c.what + ": not mounted";
            continue;
        }
        TestCgroup cgroup(mount);
        const std::string session = cgroup.Path() + "/session";
        if (!cgroup.Made() || ::mkdir(session.c_str(), 0755) != 0 ||
            (c.hierarchy.empty() && !std::filesystem::exists(session + "/cgroup.kill"))) {
            skipped += std::string("\n") + c.what + ": no folder with what it needs can be made under " + mount;
            continue;
        }
        ++tried;
        // Handed to the user: the folder and its files.
        if (c.users) {
            ASSERT_EQ(::chown(session.c_str(), other, other), 0);
            for (const auto& e : std::filesystem::directory_iterator(session))
                ASSERT_EQ(::chown(e.path().c_str(), other, other), 0) << e.path();
        }
        // The slice's task limit.
        if (c.deed == Deed::FillLimit) WriteFile(session + "/pids.max", "64");
        if (Installed() != "1.0" || !Audit().empty()) Reinstall();
        for (const std::string& f : {start, record, m_work.path() + "/out"}) std::filesystem::remove(f);
        // The pre-install script notes its cgroups, waits until the test lets it go on and then
        // starts a process.
        const std::string ready = bin.path() + "/ready" + std::to_string(i),
                          go = bin.path() + "/go" + std::to_string(i);
        ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
        const int readyFd = ::open(ready.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        const int goFd = ::open(go.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(readyFd, 0);
        ASSERT_GE(goFd, 0);
        const std::string preinst = "#!/bin/sh\ncat /proc/$$/cgroup > " + Quote(record) + "\necho > " + Quote(ready) +
                                    "\nread x < " + Quote(go) + "\n/bin/true\n";
        const std::string path = Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0", "qanvisng-hd", "all", true, 0, preinst);
        // The caller starts in the folder.
        const std::string joins = "echo $$ > " + Quote(session + "/cgroup.procs") + " && cat /proc/$$/cgroup > " +
                                  Quote(start) + (c.unmounted ? " && umount " + Quote(mount) : std::string()) +
                                  " && exec \"$@\"";
        const std::string before = std::string(c.unmounted ? "unshare -m " : "") + "sh -c " + Quote(joins) + " sh ";
        int fill[2] = {-1, -1}, full[2] = {-1, -1};
        if (c.deed == Deed::FillLimit) {
            ASSERT_EQ(::pipe2(fill, O_CLOEXEC), 0);
            ASSERT_EQ(::pipe2(full, O_CLOEXEC), 0);
        }
        const pid_t users = c.users ? -1 : StartUsersProcess(other, session, fill[0], full[1]);
        ASSERT_NE(users, 0);

        const int ended = ::eventfd(0, EFD_CLOEXEC);
        ASSERT_GE(ended, 0);
        int code = -1;
        std::thread step([&] {
            code = RunAsPkexec({"--update", path}, std::to_string(::getuid()), TestKeys().publicKey, before);
            const uint64_t one = 1;
            EXPECT_EQ(::write(ended, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        });
        if (c.deed != Deed::None) {
            EXPECT_TRUE(readable(readyFd, 60000)) << c.what << ": the pre-install script did not start";
            switch (c.deed) {
            case Deed::Freeze: EXPECT_TRUE(WriteAsUser(other, session + "/freezer.state", "FROZEN")) << c.what; break;
            case Deed::LimitToOne: EXPECT_TRUE(WriteAsUser(other, session + "/pids.max", "1")) << c.what; break;
            case Deed::FillLimit:
                EXPECT_EQ(::write(fill[1], "x", 1), 1);
                EXPECT_TRUE(readable(full[0], 30000)) << c.what << ": the user's processes did not fill the limit";
                break;
            case Deed::KillAtOnce:
                // As the login manager ends a session at its user's request.
                WriteFile(session + "/cgroup.kill", "1");
                break;
            case Deed::KillEach:
                // As the system manager ends a session it tracks in name=systemd.
                TestCgroup::EndAll(session);
                break;
            case Deed::None: break;
            }
        }
        EXPECT_EQ(::write(goFd, "go\n", 3), 3);
        const bool done = readable(ended, 60000);
        EXPECT_TRUE(done) << c.what << ": the step has not ended";
        if (!done) TestCgroup::EndAll(session);
        step.join();
        for (const int fd : {readyFd, goFd, ended, fill[0], fill[1], full[0], full[1]})
            if (fd >= 0) ::close(fd);
        if (users > 0) {
            ::kill(users, SIGKILL);
            ::waitpid(users, nullptr, 0);
        }

        const int unchanged = 70;
        EXPECT_EQ(code, c.unmounted ? unchanged : 0) << c.what << "\n"
                                                     << ReadFile(m_work.path() + "/out") << LastRun(Log());
        const std::string installed = c.unmounted ? "1.0" : "2.0";
        EXPECT_EQ(Installed(), installed) << c.what;
        EXPECT_EQ(Marker(), installed + "\n") << c.what;
        EXPECT_EQ(Audit(), "") << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(WorkFolder())) << c.what;
        if (!v2.empty()) EXPECT_FALSE(std::filesystem::exists(v2 + "/" + StepCgroupName())) << c.what;
        if (c.unmounted) {
            EXPECT_FALSE(std::filesystem::exists(record)) << c.what;
            EXPECT_NE(LastRun(Log()).find(":" + session.substr(mount.size()) +
                                          " cannot be left: its hierarchy is not mounted whole here"),
                      std::string::npos)
                << c.what << "\n"
                << LastRun(Log());
            continue;
        }
        // No maintainer script ran in a cgroup the run was started in.
        const auto began = CgroupLines(ReadFile(start)), ran = CgroupLines(ReadFile(record));
        const std::string inSession = session.substr(mount.size());
        EXPECT_TRUE(std::any_of(began.begin(), began.end(), [&](const auto& l) { return l.second == inSession; }))
            << c.what << "\n"
            << ReadFile(start);
        for (const auto& [hierarchy, at] : began)
            if (at != "/")
                EXPECT_TRUE(ran.count(hierarchy) && ran.at(hierarchy) != at)
                    << c.what << ": " << hierarchy << ":" << at << "\n"
                    << ReadFile(record);
    }
    if (tried == 0) GTEST_SKIP() << "no case can be tried here:" << skipped;
    if (!skipped.empty()) std::cout << "not tried here:" << skipped << "\n";
}

// A dpkg run that changes the system is never ended on a timer: a slow one (a pre-install script
// that takes longer than the bound, here scaled down) is waited for and its progress noted in
// root's log, and the update goes in whole. A dpkg that ended without finishing (killed as the
// out-of-memory killer would) leaves the package to be reinstalled: the kept version goes straight
// back in, also when that takes longer than the bound.
TEST_F(RootStep, ADpkgRunThatChangesTheSystemIsWaitedFor)
{
    TempDir bin;
    const std::string flag = bin.path() + "/slow-put-back";
    // Version 1.0 as installed: its pre-install script is slow when it comes back over a newer one.
    Reinstall("#!/bin/sh\n[ \"$1\" = upgrade ] && [ -e " + Quote(flag) + " ] && sleep 3\nexit 0\n");
    const std::string killsDpkg = "#!/bin/sh\nkill -9 $PPID\nsleep 1\nexit 1\n";
    struct Case {
        const char* what;
        std::string preinst, postinst;  // of version 2.0
        int expected;
        const char* installed;
        bool slowPutBack = false;
    } cases[] = {
        {"a slow install", "#!/bin/sh\nsleep 3\n", "", 0, "2.0"},
        {"dpkg killed, then a slow put-back", killsDpkg, "", 68, "1.0", true},
        {"dpkg killed", killsDpkg, "", 68, "1.0"},
        // 2.0 is unpacked then: the kept version goes back over a newer one.
        {"dpkg killed while it configures", "", killsDpkg, 68, "1.0"},
    };
    for (const auto& c : cases) {
        if (c.slowPutBack) WriteFile(flag, "");
        else std::filesystem::remove(flag);
        std::filesystem::remove(m_work.path() + "/out");
        const std::string path =
            Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0", "qanvisng-hd", "all", true, 0, c.preinst, c.postinst);
        m_env = "QANVIS_PKG_TEST_RUN_LIMIT_MS=500 ";
        const int code = RunAsPkexec({"--update", path});
        const std::string log = LastRun(Log());
        EXPECT_EQ(code, c.expected) << c.what << "\n" << ReadFile(m_work.path() + "/out") << log;
        EXPECT_EQ(Installed(), c.installed) << c.what;
        EXPECT_EQ(Marker(), std::string(c.installed) + "\n") << c.what;
        EXPECT_EQ(Audit(), "") << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(WorkFolder())) << c.what;
        EXPECT_EQ(log.find("has not ended in time and is ended"), std::string::npos) << c.what << "\n" << log;
        if (c.expected == 0 || c.slowPutBack)
            EXPECT_NE(log.find("dpkg still runs after"), std::string::npos) << c.what << "\n" << log;
        if (c.expected == 68) EXPECT_EQ(log.find("--remove"), std::string::npos) << c.what << "\n" << log;
        if (Installed() != "1.0" || !Audit().empty())
            Reinstall("#!/bin/sh\n[ \"$1\" = upgrade ] && [ -e " + Quote(flag) + " ] && sleep 3\nexit 0\n");
    }
}

// Where the step runs as a service, its caller waits as long as the step runs, however long that
// is: also when systemd-run ends before the service does, and when the step takes longer than any
// bound of the caller's (scaled down). Only then does it clean up, and it tells the step's own
// result. What a step that may still run uses is never removed: a later run leaves a folder alone
// while a step holds it.
TEST_F(RootStep, TheServicesCallerWaitsForTheStepAndRemovesNothingItUses)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a service of the system is only asked for by root";
    TempDir bin, systemd;
    m_path = bin.path() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    m_systemd = systemd.path();
    const std::string runs = "while [ \"$1\" != -- ]; do shift; done\nshift\n";
    const std::string notes = "notes=$(echo \"$*\" | sed -n 's|.* /r \\([^ ]*\\).*|\\1|p')\n";
    struct Case {
        const char* what;
        std::string body;  // of systemd-run
    } cases[] = {
        {"systemd-run ends before the service",
         notes + runs +
             "setsid \"$@\" </dev/null >/dev/null 2>&1 &\n"
             "while [ ! -e \"$notes/started\" ]; do sleep 0.1; done\nexit 1\n"},
        {"the service takes longer than the caller's bound", runs + "exec \"$@\"\n"},
    };
    for (const auto& c : cases) {
        if (Installed() != "1.0") Reinstall();
        std::filesystem::remove(m_work.path() + "/out");
        WriteFile(bin.path() + "/systemd-run", "#!/bin/sh\n" + c.body);
        ::chmod((bin.path() + "/systemd-run").c_str(), 0755);
        const std::string path =
            Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0", "qanvisng-hd", "all", true, 0, "#!/bin/sh\nsleep 3\n");
        m_env = "QANVIS_PKG_TEST_RUN_LIMIT_MS=300 ";
        const int code = RunAsPkexec({"--update", path});
        // The step has ended when its caller has.
        EXPECT_EQ(code, 0) << c.what << "\n" << ReadFile(m_work.path() + "/out") << LastRun(Log());
        EXPECT_EQ(Installed(), "2.0") << c.what;
        EXPECT_EQ(Marker(), "2.0\n") << c.what;
        EXPECT_EQ(Audit(), "") << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(WorkFolder())) << c.what;
    }

    // A step's folder while the step holds it, and one a step that was ended left behind.
    const std::string running = WorkFolder() + "/update.Run123", left = WorkFolder() + "/update.Left45";
    for (const std::string& f : {running, left}) {
        std::filesystem::create_directories(f);
        WriteFile(f + "/installed-version.deb", "kept");
        WriteFile(f + "/running", "");
    }
    const int held = ::open((running + "/running").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const int badSignature = 75;
    const std::string unsignedFile = Offer("unsigned.deb", "3.0", "qanvisng-hd", "all", false);
    EXPECT_EQ(RunAsPkexec({"--update", unsignedFile}), badSignature) << ReadFile(m_work.path() + "/out");
    EXPECT_TRUE(std::filesystem::exists(running + "/installed-version.deb"));
    EXPECT_FALSE(std::filesystem::exists(left));
    ::close(held);
    EXPECT_EQ(RunAsPkexec({"--update", unsignedFile}), badSignature) << ReadFile(m_work.path() + "/out");
    EXPECT_TRUE(std::filesystem::is_empty(WorkFolder()));
}

// Root's log shows every byte of the caller's path that is not printable text escaped (control
// bytes of either range, and whatever else is not plain ASCII), so nothing the caller names acts on
// a terminal that shows the log. Where no log can be opened, dpkg's output goes nowhere: never to
// the caller.
TEST_F(RootStep, RootsLogEscapesTheCallersBytesAndDpkgNeverWritesToTheCaller)
{
    const std::string odd = m_files + "/a\x9b" "2J\x85\xff\xc3\xa4\x7e.deb";
    const std::string unsignedFile = Offer("unsigned.deb", "2.0", "qanvisng-hd", "all", false);
    std::filesystem::rename(unsignedFile, odd);
    const int badSignature = 75;
    EXPECT_EQ(RunAsPkexec({"--update", odd}), badSignature) << ReadFile(m_work.path() + "/out");
    const std::string log = LastRun(Log());
    for (unsigned char ch : log)
        EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << "byte " << int(ch) << " in\n" << log;
    EXPECT_NE(log.find("/a\\x9b2J\\x85\\xff\\xc3\\xa4~.deb"), std::string::npos) << log;

    // The log is a link: it is not opened.
    const std::string logFile = m_root + "/var/log/qanvisng-hd/QanvisInstallerNG.log";
    std::filesystem::remove(logFile);
    std::filesystem::create_symlink(m_work.path() + "/elsewhere", logFile);
    std::filesystem::remove(m_work.path() + "/out");
    EXPECT_EQ(RunAsPkexec({"--update", Offer("QanvisNG%20HDx86_2.0_en-us.deb", "2.0")}), 0)
        << ReadFile(m_work.path() + "/out");
    EXPECT_EQ(Installed(), "2.0");
    const std::string out = ReadFile(m_work.path() + "/out");
    for (const char* dpkgSays : {"Unpacking", "Setting up", "Preparing to unpack", "database"})
        EXPECT_EQ(out.find(dpkgSays), std::string::npos) << dpkgSays << " in\n" << out;
    EXPECT_FALSE(std::filesystem::exists(m_work.path() + "/elsewhere"));
}

// The Installer as the desktop user drives the program's whole update against a private package
// root: it downloads and checks as the user, and only the install step goes through pkexec (a
// stand-in that runs the program as pkexec would, after the policy's check of the program's
// path). An administrator who refuses leaves the installed version and the user reads why; one who
// agrees gets the new version in.
TEST(RootStepRoad, TheInstallerAsTheUserUpdatesThroughPkexecOnly)
{
    NginxServer nginx;
    ASSERT_TRUE(nginx.Running());
    const uid_t user = ::geteuid() == 0 ? 65534 : ::getuid();
    TempDir work;
    ::chmod(work.path().c_str(), 0755);
    const std::string pkg = INSTALLER_PACKAGE_PROGRAM_TEST;
    for (const std::string& p : {work.path(), std::filesystem::path(ROAD_INSTALLER).parent_path().string(),
                                 std::filesystem::path(pkg).parent_path().string()})
        if (!FolderReachableBy(p, user)) GTEST_SKIP() << "user " << user << " cannot reach " << p;
    const std::string root = work.path() + "/root", admin = root + "/var/lib/dpkg", data = work.path() + "/data";
    MakeDatabase(admin);
    for (const char* f : {"/data", "/tmp", "/run", "/packages"}) std::filesystem::create_directories(work.path() + f);
    ::chmod((work.path() + "/run").c_str(), 0700);
    const std::string first = BuildPackage(work.path() + "/packages", "1.0");
    const std::string dpkgEnv = "DPKG_ROOT=" + Quote(root) + " DPKG_FORCE=not-root,script-chrootless ";
    ASSERT_EQ(Shell(dpkgEnv + "dpkg --root=" + Quote(root) + " --install " + Quote(first) + " >/dev/null 2>&1"), 0);
    const std::string name = "QanvisNG HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION;
    const std::string file = nginx.Root() + "/download/" + name;
    std::filesystem::create_directories(nginx.Root() + "/download");
    std::filesystem::create_directories(nginx.Root() + "/classes");
    WriteFile(nginx.Root() + "/classes/instincrement.php", "ok");
    std::filesystem::copy_file(BuildPackage(work.path() + "/packages", "2.10"), file);
    ASSERT_TRUE(SignFile(file, file + ".sig"));
    const std::string key = work.path() + "/key.pem", calls = work.path() + "/pkexec-calls";
    std::filesystem::copy_file(TestKeys().publicKey, key);
    // pkexec as the package's action has it: the one program the action names, or 127; 126 when
    // the administrator refuses; else the program with the caller's uid and pkexec's environment.
    const std::string pkexec = work.path() + "/pkexec", refuse = work.path() + "/refuse";
    WriteFile(pkexec, "#!/bin/sh\necho \"$*\" >> " + Quote(calls) + "\n[ \"$1\" = " + Quote(pkg) +
                          " ] || exit 127\n[ -e " + Quote(refuse) + " ] && exit 126\nexec " +
                          PkexecEnvironment("$(id -u)", root, key) + "\"$@\"\n");
    ::chmod(pkexec.c_str(), 0755);
    Shell("chown -R " + std::to_string(user) + ":" + std::to_string(user) + " " + Quote(work.path()) + " 2>/dev/null");

    const std::string become = user == ::geteuid() ? std::string()
                                                   : "setpriv --reuid=" + std::to_string(user) +
                                                         " --regid=" + std::to_string(user) + " --clear-groups ";
    // A data folder reached through a link, as a home can be.
    const std::string linkedData = work.path() + "/linked-data";
    std::filesystem::create_directory_symlink(data, linkedData);
    const auto line = [&](const std::string& dataFolder) {
        return "cd / && env -i HOME=/nonexistent PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen"
            " QANVIS_ROAD_UPDATE_SERVER=" +
            Quote(nginx.Base()) + " QANVIS_ROAD_UPDATE_COUNTER=" + Quote(nginx.Base() + "classes/instincrement.php") +
            " QANVIS_ROAD_PACKAGE_PROGRAM=" + Quote(pkg) + " QANVIS_ROAD_PACKAGE_KEY=" + Quote(key) +
            " QANVIS_ROAD_ELEVATOR=" + Quote(pkexec) + " XDG_DATA_HOME=" + Quote(dataFolder) +
            " TMPDIR=" + Quote(work.path() + "/tmp") + " XDG_RUNTIME_DIR=" + Quote(work.path() + "/run") +
            " DPKG_ADMINDIR=" + Quote(admin) + " " + become + Quote(ROAD_INSTALLER) +
            " --update-server=" + Quote(nginx.Base()) + " /download " + Quote(name) +
            " /createrestorepoint /uninstall /increment " + Quote(name) + " /commitrestorepoint /install";
    };
    const std::string downloaded = data + "/QanvisNG HD/QanvisNG%20HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION;
    struct Case {
        const char* what;
        bool refused;
        const char* installed;
        const char* box;
        bool linked = false;
    } cases[] = {
        {"refused", true, "1.0", "Installer box: Please start program with administator rights !"},
        {"approved", false, "2.10", nullptr},
        // The root step walks no link: it is handed the path the link leads to.
        {"approved, the data folder reached through a link", false, "2.10", nullptr, true},
    };
    for (const auto& c : cases) {
        // Back to 1.0 for each case.
        const std::string reset = work.path() + "/reset";
        Shell("dpkg-query --admindir=" + Quote(admin) + " -W -f='${Version}' qanvisng-hd > " + Quote(reset));
        if (ReadFile(reset) != "1.0")
            ASSERT_EQ(Shell(dpkgEnv + "dpkg --root=" + Quote(root) + " --purge qanvisng-hd >/dev/null 2>&1 && " +
                            dpkgEnv + "dpkg --root=" + Quote(root) + " --install " + Quote(first) +
                            " >/dev/null 2>&1 && chown -R " + std::to_string(user) + ":" + std::to_string(user) +
                            " " + Quote(root)),
                      0);
        if (c.refused) WriteFile(refuse, "");
        else std::filesystem::remove(refuse);
        std::filesystem::remove(calls);
        const std::string out = work.path() + "/installer-out";
        const int code =
            Shell("timeout 120 sh -c " + Quote(line(c.linked ? linkedData : data)) + " > " + Quote(out) + " 2>&1");
        const std::string text = ReadFile(out);
        EXPECT_EQ(code, 0) << c.what << "\n" << text;
        if (c.box) EXPECT_NE(text.find(c.box), std::string::npos) << c.what << "\n" << text;
        else EXPECT_EQ(text.find("Installer box:"), std::string::npos) << c.what << "\n" << text;
        // One root step, for the downloaded file alone.
        EXPECT_EQ(ReadFile(calls), pkg + " --update " + downloaded + "\n") << c.what;
        const std::string query = work.path() + "/query";
        Shell("dpkg-query --admindir=" + Quote(admin) + " -W -f='${Version}' qanvisng-hd > " + Quote(query));
        EXPECT_EQ(ReadFile(query), c.installed)
            << c.what << "\n" << LastRun(ReadFile(root + "/var/log/qanvisng-hd/QanvisInstallerNG.log"));
        EXPECT_EQ(ReadFile(root + "/usr/lib/qanvisng-hd/marker"), std::string(c.installed) + "\n") << c.what;
        // Neither the package nor its signature stays in the download folder.
        EXPECT_FALSE(std::filesystem::exists(downloaded)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(downloaded + ".sig")) << c.what;
    }
}
