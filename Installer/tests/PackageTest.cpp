#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include "EngineFixture.h"
#include "PackageSignature.h"

using namespace engine_test;

namespace {
// Runs the package program with the arguments (through the shell: quote "/l*"); its exit status.
int RunPackageProgram(const std::string& args, const std::string& env = "")
{
    return Shell(env + " '" INSTALLER_PACKAGE_PROGRAM "' " + args + " >/dev/null 2>&1");
}
// An empty package database (dpkg's admin folder).
void MakePackageDatabase(const std::string& admin)
{
    std::filesystem::create_directories(admin + "/info");
    std::filesystem::create_directories(admin + "/updates");
    WriteFile(admin + "/status", "");
    WriteFile(admin + "/available", "");
}
}  // namespace

TEST(PackageSignature, OnlyTheKeysSignatureOverTheWholePackagePasses)
{
    TempDir dir;
    const std::string package = dir.path() + "/p.deb", sig = dir.path() + "/p.deb.sig";
    WriteFile(package, std::string(100000, 'x') + "end");
    ASSERT_TRUE(SignFile(package, sig));
    const std::string other = dir.path() + "/other.pem", otherPub = dir.path() + "/other.pub";
    ASSERT_EQ(Shell("openssl genpkey -algorithm ed25519 -out '" + other + "' 2>/dev/null"), 0);
    ASSERT_EQ(Shell("openssl pkey -in '" + other + "' -pubout -out '" + otherPub + "' 2>/dev/null"), 0);
    const std::string ec = dir.path() + "/ec.pem", ecPub = dir.path() + "/ec.pub";
    ASSERT_EQ(Shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + ec + "' 2>/dev/null"), 0);
    ASSERT_EQ(Shell("openssl pkey -in '" + ec + "' -pubout -out '" + ecPub + "' 2>/dev/null"), 0);
    WriteFile(dir.path() + "/garbage.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    const std::string good = ReadFile(sig);
    const std::string pub = TestKeys().publicKey;

    using PackageSignature::Result;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string key;
        Result expected;
    } cases[] = {
        {"valid", [] {}, pub, PackageSignature::Valid},
        {"one byte changed", [&] { WriteFile(package, std::string(100000, 'x') + "enD"); }, pub,
         PackageSignature::Invalid},
        {"cut package", [&] { WriteFile(package, std::string(100000, 'x')); }, pub, PackageSignature::Invalid},
        {"no package", [&] { std::filesystem::remove(package); }, pub, PackageSignature::NoPackage},
        {"no signature", [&] { std::filesystem::remove(sig); }, pub, PackageSignature::NoSignature},
        {"short signature", [&] { WriteFile(sig, good.substr(0, 63)); }, pub, PackageSignature::NoSignature},
        {"long signature", [&] { WriteFile(sig, good + "x"); }, pub, PackageSignature::NoSignature},
        {"flipped signature", [&] { WriteFile(sig, std::string(1, static_cast<char>(good[0] ^ 1)) + good.substr(1)); },
         pub, PackageSignature::Invalid},
        {"another key", [] {}, otherPub, PackageSignature::Invalid},
        {"not an Ed25519 key", [] {}, ecPub, PackageSignature::NoKey},
        {"broken key", [] {}, dir.path() + "/garbage.pem", PackageSignature::NoKey},
        {"no key", [] {}, dir.path() + "/none.pem", PackageSignature::NoKey},
        {"no key named", [] {}, "", PackageSignature::NoKey},
    };
    for (const auto& c : cases) {
        WriteFile(package, std::string(100000, 'x') + "end");
        WriteFile(sig, good);
        c.change();
        EXPECT_EQ(PackageSignature::Verify(package, sig, c.key), c.expected) << c.what;
    }
}

TEST(PackageProgram, RefusesWhatItDoesNotUnderstand)
{
    TempDir dir;
    const int failed = 1603 & 0xFF;
    EXPECT_EQ(RunPackageProgram(""), failed);
    EXPECT_EQ(RunPackageProgram("/frobnicate"), failed);
    EXPECT_EQ(RunPackageProgram("/I"), failed);
    EXPECT_EQ(RunPackageProgram("/I '" + dir.path() + "/none.deb'"), failed);
    EXPECT_EQ(RunPackageProgram("/I a.deb /x {qanvisng-hd}"), failed);
    for (const char* code : {"qanvisng-hd", "{}", "{Qanvis}", "{-x}", "{a;b}", "{../x}", "{a b}"})
        EXPECT_EQ(RunPackageProgram(std::string("/q /x '") + code + "'"), failed) << code;
    // dpkg itself missing: a failure too.
    EXPECT_EQ(RunPackageProgram("/q /x {qanvisng-hd}", "PATH=" + dir.path()), failed);
}

TEST(PackageProgram, TheLogIsNeverWrittenThroughALinkAndNeverWaitedFor)
{
    TempDir dir;
    const std::string target = dir.path() + "/target", log = dir.path() + "/QanvisInstallerNG.log";
    // What somebody may have planted under the log's name, or a folder anybody may write: the log
    // is not written (and the step never waits on it), the step itself still runs.
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link", [&] { std::filesystem::create_symlink(target, log); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); }},
        {"a shared folder", [&] { ::chmod(dir.path().c_str(), 01777); }},
    };
    for (const auto& c : cases) {
        WriteFile(target, "keep");
        c.plant();
        EXPECT_EQ(RunPackageProgram("/q /x {no-such-package-here} '/l*' '" + log + "'",
                                    "DPKG_ADMINDIR='" + dir.path() + "' DPKG_FORCE=not-root timeout 20"),
                  0)
            << c.what;
        EXPECT_EQ(ReadFile(target), "keep") << c.what;
        std::filesystem::remove(log);
        ::chmod(dir.path().c_str(), 0700);
    }
    // A plain log in the caller's own folder gets the package program's lines and dpkg's.
    RunPackageProgram("/q /x {no-such-package-here} '/l*' '" + log + "'",
                      "DPKG_ADMINDIR='" + dir.path() + "' DPKG_FORCE=not-root");
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("qanvisng-pkg: removing no-such-package-here"), std::string::npos) << text;
    EXPECT_NE(text.find("dpkg: warning: ignoring request to remove no-such-package-here"), std::string::npos) << text;
    EXPECT_NE(text.find("qanvisng-pkg: done"), std::string::npos) << text;
}

// The road of a real package: downloaded, checked, installed into a private dpkg root by the
// package program, found as the installed product, and removed again with a log.
class PackageRoad : public EngineTest {
protected:
    // A tiny package of the product: a marker file with its version and an install step that
    // leaves a mark; its path.
    static std::string TinyPackage(const std::string& folder, const std::string& version, const std::string& depends,
                                   const std::string& package = "qanvisng-hd", const std::string& architecture = "all")
    {
        const std::string tree = folder + "/tree-" + package + "-" + version;
        std::filesystem::create_directories(tree + "/DEBIAN");
        std::filesystem::create_directories(tree + "/usr/lib/qanvisng-hd");
        WriteFile(tree + "/DEBIAN/control",
                  "Package: " + package + "\nVersion: " + version + "\nArchitecture: " + architecture +
                      "\nMaintainer: Test <test@localhost>\n" + (depends.empty() ? "" : "Depends: " + depends + "\n") +
                      "Description: test package\n");
        WriteFile(tree + "/DEBIAN/postinst",
                  "#!/bin/sh\nset -e\ntouch \"${DPKG_ROOT:-}/usr/lib/qanvisng-hd/configured\"\n");
        ::chmod((tree + "/DEBIAN/postinst").c_str(), 0755);
        WriteFile(tree + "/usr/lib/qanvisng-hd/marker", version + "\n");
        const std::string deb = folder + "/" + package + "-" + version + "-" + architecture + ".deb";
        EXPECT_EQ(Shell("dpkg-deb --build --root-owner-group '" + tree + "' '" + deb + "' >/dev/null"), 0);
        return deb;
    }
};

// "/c" against what the package database holds: only a newer version goes in over one that is
// installed, also over one left half installed; nothing installed (or only its configuration
// left) takes any version.
TEST_F(PackageRoad, TheCheckComparesWithWhatTheDatabaseHolds)
{
    TempDir work;
    const std::string admin = work.path() + "/admin";
    MakePackageDatabase(admin);
    const std::string deb = TinyPackage(work.path(), "2.10", "");
    struct Case {
        const char* status;  // empty: no record
        const char* version;
        int expected;
    } cases[] = {
        {"", "", 0},
        {"install ok installed", "1.0.0Final", 0},
        {"install ok installed", "2.10", 69},
        {"install ok installed", "3.0", 69},
        {"install ok half-configured", "3.0", 69},
        {"install ok unpacked", "2.9", 0},
        {"deinstall ok config-files", "3.0", 0},
    };
    for (const auto& c : cases) {
        WriteFile(admin + "/status", *c.status ? std::string("Package: qanvisng-hd\nStatus: ") + c.status +
                                                     "\nArchitecture: all\nVersion: " + c.version +
                                                     "\nMaintainer: Test <test@localhost>\nDescription: test\n\n"
                                               : std::string());
        EXPECT_EQ(RunPackageProgram("/c {qanvisng-hd} '" + deb + "' 2.10", "DPKG_ADMINDIR='" + admin + "'"), c.expected)
            << c.status << " " << c.version;
    }
    // A database that cannot be read says nothing about the installed version: nothing passes,
    // and the replacing step changes nothing.
    for (const char* damaged : {"Package: qanvisng-hd\nStatus: install ok installed\nVersion 3.0\n\n", "\x01\xff\n"}) {
        WriteFile(admin + "/status", damaged);
        EXPECT_EQ(RunPackageProgram("/c {qanvisng-hd} '" + deb + "' 2.10", "DPKG_ADMINDIR='" + admin + "'"), 72);
        EXPECT_EQ(RunPackageProgram("/U {qanvisng-hd} '" + deb + "' 2.10 '" + work.path() + "/kept.deb'",
                                    "DPKG_ADMINDIR='" + admin + "' DPKG_FORCE=not-root"),
                  72);
        EXPECT_EQ(ReadFile(admin + "/status"), damaged);
    }
    // The version the name offers and the package's own must be the same.
    EXPECT_EQ(RunPackageProgram("/c {qanvisng-hd} '" + deb + "' 2.1", "DPKG_ADMINDIR='" + admin + "'"), 69);
    EXPECT_EQ(RunPackageProgram("/c {qanvisng-hd} '" + deb + "' ''", "DPKG_ADMINDIR='" + admin + "'"), 69);
}

// A validly signed package that is not what its name offers (an older version, another package,
// another version than the listed one, the installed version again) is refused before anything is
// removed or counted; the installed version stays as it was.
TEST_F(PackageRoad, OnlyTheOfferedVersionNewerThanTheInstalledGoesIn)
{
    struct Case {
        const char* what;
        const char* listed;
        const char* version;
        const char* package;
    } cases[] = {
        {"an older version under a newer name", "2.10", "0.9", "qanvisng-hd"},
        {"another package", "2.10", "2.10", "qanvisng-other"},
        {"another version than listed", "2.10", "2.11", "qanvisng-hd"},
        {"the installed version again", "1.0.0Final", "1.0.0Final", "qanvisng-hd"},
    };
    for (const auto& c : cases) {
        TempDir work;
        const std::string root = work.path() + "/root", admin = root + "/var/lib/dpkg";
        MakePackageDatabase(admin);
        const std::string env = "DPKG_ROOT='" + root + "' DPKG_FORCE=not-root,script-chrootless";
        ASSERT_EQ(RunPackageProgram("/I '" + TinyPackage(work.path(), "1.0.0Final", "") + "'", env), 0) << c.what;
        const std::string name = std::string("QanvisNG HDx86_") + c.listed + "_en-us" QANVIS_PACKAGE_EXTENSION;
        Publish(name, ReadFile(TinyPackage(work.path(), c.version, "", c.package)));

        ScopedEnv dpkgRoot("DPKG_ROOT", root.c_str());
        ScopedEnv force("DPKG_FORCE", "not-root,script-chrootless");
        m_adminDir = admin;
        const size_t before = m_nginx.AccessLog().size();
        Run(N(InstallerUpdateCommandLine(W(name))), {}, INSTALLER_PACKAGE_PROGRAM);
        EXPECT_EQ(Texts(), std::vector<std::string>{"The package \"" + name +
                                                    "\" is not the version it was offered as, or not newer than the "
                                                    "installed one; it was deleted."})
            << c.what;
        EXPECT_EQ(ReadFile(root + "/usr/lib/qanvisng-hd/marker"), "1.0.0Final\n") << c.what;
        Shell("dpkg-query --admindir='" + admin + "' -W -f='${db:Status-Abbrev}${Version}' qanvisng-hd > '" +
              work.path() + "/status'");
        EXPECT_EQ(ReadFile(work.path() + "/status"), "ii 1.0.0Final") << c.what;
        EXPECT_FALSE(std::filesystem::exists(DownloadFolder() + Escaped(name))) << c.what;
        EXPECT_EQ(m_nginx.AccessLog().substr(before).find("instincrement"), std::string::npos) << c.what;
    }
}

TEST_F(PackageRoad, InstalledAndRemovedInAPrivateRoot)
{
    TempDir work;
    const std::string root = work.path() + "/root", admin = root + "/var/lib/dpkg";
    MakePackageDatabase(admin);
    // A tiny package of the product: one file and an install step that leaves a mark.
    const std::string tree = work.path() + "/tree";
    std::filesystem::create_directories(tree + "/DEBIAN");
    std::filesystem::create_directories(tree + "/usr/lib/qanvisng-hd");
    WriteFile(tree + "/DEBIAN/control",
              "Package: qanvisng-hd\nVersion: 2.10\nArchitecture: all\nMaintainer: Test <test@localhost>\n"
              "Description: test package\n");
    WriteFile(tree + "/DEBIAN/postinst",
              "#!/bin/sh\nset -e\ntouch \"${DPKG_ROOT:-}/usr/lib/qanvisng-hd/configured\"\n");
    ::chmod((tree + "/DEBIAN/postinst").c_str(), 0755);
    WriteFile(tree + "/usr/lib/qanvisng-hd/marker", "installed\n");
    const std::string deb = work.path() + "/p.deb";
    ASSERT_EQ(Shell("dpkg-deb --build --root-owner-group '" + tree + "' '" + deb + "' >/dev/null"), 0);
    const std::string name = "QanvisNG HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION;
    Publish(name, ReadFile(deb));

    ScopedEnv dpkgRoot("DPKG_ROOT", root.c_str());
    ScopedEnv force("DPKG_FORCE", "not-root,script-chrootless");
    m_adminDir = admin;
    Run("/download \"" + name + "\" /uninstall /install", {}, INSTALLER_PACKAGE_PROGRAM);
    EXPECT_TRUE(m_boxes.empty()) << Texts()[0];
    EXPECT_EQ(ReadFile(root + "/usr/lib/qanvisng-hd/marker"), "installed\n");
    EXPECT_TRUE(std::filesystem::exists(root + "/usr/lib/qanvisng-hd/configured"));
    {
        ScopedEnv env("DPKG_ADMINDIR", admin.c_str());
        CString code;
        EXPECT_TRUE(GetProductCode(code));
        EXPECT_EQ(N(code), "{qanvisng-hd}");
    }
    EXPECT_EQ(TraceLinesWith(m_trace, "give 0").size(), 2u);
    // The package program ran from a private copy that is gone again.
    for (const auto& e : std::filesystem::directory_iterator(m_tmp)) EXPECT_NE(e.path().filename(), "qanvisng-pkg");

    Run("/uninstall", {}, INSTALLER_PACKAGE_PROGRAM);
    EXPECT_FALSE(std::filesystem::exists(root + "/usr/lib/qanvisng-hd/marker"));
    // The package program keeps its log in root's own folder.
    const std::string log = ReadFile(root + "/var/log/qanvisng-hd/QanvisInstallerNG.log");
    EXPECT_NE(log.find("Removing qanvisng-hd (2.10)"), std::string::npos) << log;
    {
        ScopedEnv env("DPKG_ADMINDIR", admin.c_str());
        CString code;
        EXPECT_FALSE(GetProductCode(code));
    }
}

// An update whose package does not go in (a dependency the system lacks) puts the installed version
// back and says so; one that goes in replaces it. One that dpkg refuses before it changes anything
// (another architecture, or another package manager holding the database) leaves the installed
// version alone: it is neither removed nor installed again, and the user reads why. Either way
// nothing of the update stays behind in the download folder.
TEST_F(PackageRoad, AFailedUpdatePutsThePreviousVersionBack)
{
    // An architecture that is not this system's.
    const std::string foreign = Shell("[ \"$(dpkg --print-architecture)\" = s390x ]") == 0 ? "mips64el" : "s390x";
    const std::string name = "QanvisNG HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION;
    struct Case {
        const char* what;
        const char* depends;
        std::string architecture;
        const char* heldLock;  // a lock of the database another program holds, or none
        std::string marker;
        bool reinstalled;  // the version left was installed afresh (its install step ran)
        std::vector<std::string> texts;
    } cases[] = {
        {"goes in", "", "all", nullptr, "2.10\n", true, {}},
        {"unmet dependency",
         "qanvisng-test-missing-dependency",
         "all",
         nullptr,
         "1.0.0Final\n",
         true,
         {"The installation of \"" + name + "\" failed.\nThe previous version has been put back."}},
        {"another architecture",
         "",
         foreign,
         nullptr,
         "1.0.0Final\n",
         false,
         {"The installation of \"" + name + "\" failed.\nThe previous version is still installed."}},
        {"the front-end lock held",
         "",
         "all",
         "lock-frontend",
         "1.0.0Final\n",
         false,
         {"Another program is installing or removing software right now: \"" + name +
          "\" was not installed.\nPlease try the update again later."}},
        {"the database lock held",
         "",
         "all",
         "lock",
         "1.0.0Final\n",
         false,
         {"Another program is installing or removing software right now: \"" + name +
          "\" was not installed.\nPlease try the update again later."}},
    };
    for (const auto& c : cases) {
        TempDir work;
        const std::string root = work.path() + "/root", admin = root + "/var/lib/dpkg";
        MakePackageDatabase(admin);
        const std::string env = "DPKG_ROOT='" + root + "' DPKG_FORCE=not-root,script-chrootless";
        ASSERT_EQ(RunPackageProgram("/I '" + TinyPackage(work.path(), "1.0.0Final", "") + "'", env), 0) << c.what;
        ASSERT_EQ(ReadFile(root + "/usr/lib/qanvisng-hd/marker"), "1.0.0Final\n");
        std::filesystem::remove(root + "/usr/lib/qanvisng-hd/configured");
        Publish(name, ReadFile(TinyPackage(work.path(), "2.10", c.depends, "qanvisng-hd", c.architecture)));
        // The lock as a package manager holds it (a write lock over the whole file).
        int lockFd = -1;
        if (c.heldLock) {
            lockFd = ::open((admin + "/" + c.heldLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(lockFd, F_SETLK, &lock), 0) << c.what;
        }

        ScopedEnv dpkgRoot("DPKG_ROOT", root.c_str());
        ScopedEnv force("DPKG_FORCE", "not-root,script-chrootless");
        m_adminDir = admin;
        Run(N(InstallerUpdateCommandLine(W(name))), {}, INSTALLER_PACKAGE_PROGRAM);
        if (lockFd >= 0) ::close(lockFd);
        EXPECT_EQ(Texts(), c.texts) << c.what;
        // The version the user is left with is complete: its files and its install step.
        EXPECT_EQ(ReadFile(root + "/usr/lib/qanvisng-hd/marker"), c.marker) << c.what;
        EXPECT_EQ(std::filesystem::exists(root + "/usr/lib/qanvisng-hd/configured"), c.reinstalled) << c.what;
        Shell("dpkg-query --admindir='" + admin + "' -W -f='${db:Status-Abbrev}${Version}' qanvisng-hd > '" +
              work.path() + "/status'");
        EXPECT_EQ(ReadFile(work.path() + "/status"), "ii " + c.marker.substr(0, c.marker.size() - 1)) << c.what;
        if (!c.reinstalled) {
            const std::string log = ReadFile(LogFile());
            EXPECT_EQ(log.find("Removing qanvisng-hd"), std::string::npos) << c.what << ": " << log;
        }
        for (const auto& e : std::filesystem::directory_iterator(DownloadFolder()))
            ADD_FAILURE() << c.what << ": left in the download folder: " << e.path();
    }
}

// The suite's package as the build writes it: cpack over the built binaries, signed with the
// test's key, into a folder of the test. Its contents as a user meets them (the program on the
// path, a desktop entry that starts it, its icon, the copyright file), its signature, and its road
// through the package program into a private root and out again.
TEST(PackageSuite, TheBuiltPackageHoldsTheSuiteAndInstallsAndRemoves)
{
    TempDir work;
    const std::string out = work.path() + "/out";
    const std::string cpackLog = work.path() + "/cpack.log";
    ASSERT_EQ(Shell("'" INSTALLER_CPACK "' --config '" INSTALLER_BUILD_DIR "/CPackConfig.cmake' -B '" + out +
                    "' -D CPACK_QANVIS_SIGNING_KEY='" + TestKeys().privateKey + "' >'" + cpackLog + "' 2>&1"),
              0)
        << ReadFile(cpackLog);
    const std::string name = "QanvisNG HDx86_" QANVIS_PACKAGE_VERSION "_" QANVIS_PACKAGE_LANGUAGE;
    const std::string deb = out + "/" + name + ".deb";
    const std::string published = out + "/" + name + QANVIS_PACKAGE_EXTENSION;
    ASSERT_TRUE(std::filesystem::exists(deb)) << ReadFile(cpackLog);

    // The signature beside the package under its published name covers the whole package.
    ASSERT_TRUE(std::filesystem::exists(published + ".sig"));
    EXPECT_EQ(PackageSignature::Verify(published, published + ".sig", TestKeys().publicKey), PackageSignature::Valid);

    // Control data: the product's package at the build's version, with the install step.
    const std::string control = work.path() + "/control";
    ASSERT_EQ(Shell("dpkg-deb -e '" + deb + "' '" + control + "'"), 0);
    const std::string fields = ReadFile(control + "/control");
    EXPECT_NE(fields.find("Package: " QANVIS_PRODUCT_PACKAGE "\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("Version: " QANVIS_PACKAGE_VERSION "\n"), std::string::npos) << fields;
    EXPECT_TRUE(std::filesystem::exists(control + "/postinst"));

    // The files, unpacked into a folder.
    const std::string tree = work.path() + "/tree";
    ASSERT_EQ(Shell("dpkg-deb -x '" + deb + "' '" + tree + "'"), 0);
    for (const char* file :
         {"/usr/lib/qanvisng-hd/QanvisNG", "/usr/lib/qanvisng-hd/Installer", "/usr/lib/qanvisng-hd/qanvisng-installer",
          "/usr/lib/qanvisng-hd/libPlatformBase.so", "/usr/lib/qanvisng-hd/Plugins/Taparo.so", "/usr/bin/qanvisng-pkg",
          "/usr/share/applications/qanvisng-hd.desktop", "/usr/share/icons/hicolor/32x32/apps/qanvisng-hd.png",
          "/usr/share/doc/qanvisng-hd/copyright", "/usr/share/polkit-1/actions/net.qanvisng.hd.update.policy"})
        EXPECT_TRUE(std::filesystem::exists(tree + file)) << file;
    // The update's polkit action: well-formed, the administrator's password always, the package
    // program alone (never the Installer) and without the display, and a prompt that names the
    // update.
    const std::string policyFile = tree + "/usr/share/polkit-1/actions/net.qanvisng.hd.update.policy";
    EXPECT_EQ(Shell("xmllint --noout '" + policyFile + "' 2>/dev/null"), 0);
    const std::string policy = ReadFile(policyFile);
    EXPECT_NE(policy.find("<action id=\"net.qanvisng.hd.update\">"), std::string::npos) << policy;
    EXPECT_NE(policy.find("<allow_any>auth_admin</allow_any>"), std::string::npos) << policy;
    EXPECT_NE(policy.find("<allow_inactive>auth_admin</allow_inactive>"), std::string::npos) << policy;
    EXPECT_NE(policy.find("<allow_active>auth_admin</allow_active>"), std::string::npos) << policy;
    EXPECT_NE(policy.find("\"org.freedesktop.policykit.exec.path\">/usr/bin/qanvisng-pkg<"), std::string::npos)
        << policy;
    EXPECT_EQ(policy.find("Installer<"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("allow_gui"), std::string::npos) << policy;
    EXPECT_NE(policy.find("<message>Authentication is required to install an update of QanvisNG HD</message>"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("<action id=\"net.qanvisng.hd.remove\">"), std::string::npos) << policy;
    // The package program, which runs as root, searches no library folder of the suite's.
    const std::string dynamic = work.path() + "/dynamic";
    ASSERT_EQ(Shell("readelf -d '" + tree + "/usr/bin/qanvisng-pkg' > '" + dynamic + "'"), 0);
    EXPECT_EQ(ReadFile(dynamic).find("PATH"), std::string::npos) << ReadFile(dynamic);
    // The commands on the path lead to the program and to the launcher beside the Installer.
    struct Link {
        const char* link;
        const char* target;
    } links[] = {{"/usr/bin/qanvisng", "/usr/lib/qanvisng-hd/QanvisNG"},
                 // what the autostart entry of the settings page starts
                 {"/usr/lib/qanvisng-hd/qanvisng", "/usr/lib/qanvisng-hd/QanvisNG"},
                 {"/usr/bin/qanvisng-installer", "/usr/lib/qanvisng-hd/qanvisng-installer"}};
    for (const auto& l : links) {
        ASSERT_TRUE(std::filesystem::is_symlink(tree + l.link)) << l.link;
        EXPECT_EQ(std::filesystem::canonical(tree + l.link), std::filesystem::canonical(tree + l.target)) << l.link;
        EXPECT_EQ(::access((tree + l.link).c_str(), X_OK), 0) << l.link;
    }
    // The desktop entry is valid and starts the program on the path with the packaged icon.
    const std::string desktop = tree + "/usr/share/applications/qanvisng-hd.desktop";
    EXPECT_EQ(Shell("desktop-file-validate '" + desktop + "'"), 0) << ReadFile(desktop);
    const std::string entry = ReadFile(desktop);
    EXPECT_NE(entry.find("\nExec=qanvisng\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=qanvisng-hd\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nName=QanvisNG HD\n"), std::string::npos) << entry;
    const QImage icon(QString::fromStdString(tree + "/usr/share/icons/hicolor/32x32/apps/qanvisng-hd.png"));
    EXPECT_EQ(icon.size(), QSize(32, 32));

    // Installed into a private root through the package program, and removed again.
    const std::string root = work.path() + "/root", admin = root + "/var/lib/dpkg";
    MakePackageDatabase(admin);
    // The private root holds none of the package's dependencies.
    const std::string env = "DPKG_ROOT='" + root + "' DPKG_FORCE=not-root,script-chrootless,depends";
    ASSERT_EQ(RunPackageProgram("/I '" + deb + "'", env), 0);
    for (const char* file : {"/usr/bin/qanvisng", "/usr/bin/qanvisng-pkg", "/usr/bin/qanvisng-installer",
                             "/usr/lib/qanvisng-hd/Installer", "/usr/share/applications/qanvisng-hd.desktop"})
        EXPECT_TRUE(std::filesystem::exists(root + file)) << file;
    const std::string log = work.path() + "/remove.log";
    ASSERT_EQ(RunPackageProgram("/q /x {qanvisng-hd} '/l*' '" + log + "'", env), 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/usr/lib/qanvisng-hd/Installer"));
    EXPECT_FALSE(std::filesystem::exists(root + "/usr/bin/qanvisng"));
    EXPECT_NE(ReadFile(log).find("Removing qanvisng-hd"), std::string::npos);
    // Purging removes the Installer's log folder too.
    std::filesystem::create_directories(root + "/var/log/qanvisng-hd");
    WriteFile(root + "/var/log/qanvisng-hd/QanvisInstallerNG.log", "log\n");
    EXPECT_EQ(
        Shell("DPKG_FORCE=not-root,script-chrootless dpkg --root='" + root + "' --purge qanvisng-hd >/dev/null 2>&1"),
        0);
    EXPECT_FALSE(std::filesystem::exists(root + "/var/log/qanvisng-hd"));
}
