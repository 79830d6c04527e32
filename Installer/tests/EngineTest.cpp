#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <QKeyEvent>

#include <cstring>

#include "EngineFixture.h"
#include "SingleInstanceExchange.h"

using namespace engine_test;

namespace {
// The running version is the one the Installer was built with, as the package it came in.
const char kOwnEn[] = "QanvisNG HDx86_" QANVIS_PACKAGE_VERSION "_en-us" QANVIS_PACKAGE_EXTENSION;
const char kOwnEnEscaped[] = "QanvisNG%20HDx86_" QANVIS_PACKAGE_VERSION "_en-us" QANVIS_PACKAGE_EXTENSION;

std::string Pkg(const std::string& version) { return "QanvisNG HDx86_" + version + "_en-us" QANVIS_PACKAGE_EXTENSION; }
std::string Escaped(std::string name)
{
    for (size_t p; (p = name.find(' ')) != std::string::npos;) name.replace(p, 1, "%20");
    return name;
}
}  // namespace

TEST(EngineDefaults, TheDefaultLineFollowsTheLanguage)
{
    ScopedEnv language("LANGUAGE", nullptr), all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
    const std::string ext = QANVIS_PACKAGE_EXTENSION;
    struct Case {
        const char* lang;
        std::string line;
    } cases[] = {
        {"de_DE.UTF-8",
         "/NoAsk /title \" WEB Installer\" /checkupdates /download \"QanvisNG HDx86_" QANVIS_PACKAGE_VERSION "_de-de" +
             ext + "\" /createrestorepoint  /uninstall /increment \"QanvisNG HDx86_" QANVIS_PACKAGE_VERSION "_de-de" +
             ext + "\" /install /commitrestorepoint"},
        {"en_US.UTF-8",
         "/NoAsk /title \" WEB Installer\" /checkupdates /download \"QanvisNG HDx86_" QANVIS_PACKAGE_VERSION "_en-us" +
             ext + "\" /uninstall /increment \"QanvisNG HDx86_" QANVIS_PACKAGE_VERSION "_en-us" + ext + "\" /install "},
        {"fr_FR.UTF-8",
         "/NoAsk /title \" WEB Installer\" /checkupdates /download \"QanvisNG HDx86_" QANVIS_PACKAGE_VERSION "_en-us" +
             ext + "\" /uninstall /increment \"QanvisNG HDx86_" QANVIS_PACKAGE_VERSION "_en-us" + ext + "\" /install "},
    };
    for (const auto& c : cases) {
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(N(CInstallerDlg::DefaultCommandLine()), c.line) << c.lang;
    }
}

// An all-blank line runs the default line: the whole road with nothing newer on the server.
TEST_F(EngineTest, DefaultsABlankLineRunsTheDefaultRoad)
{
    InstallProduct();
    const std::string bytes = Publish(kOwnEn);
    Run("   ");
    // Nothing newer: string 113, then the own package is downloaded, checked and installed.
    EXPECT_EQ(Texts(), std::vector<std::string>{"Update check failed!"});
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, "QanvisNG HDx86 WEB Installer");
    EXPECT_EQ(m_boxes[0].style, MB_ICONHAND);
    const auto calls = m_stub.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // The package is checked against what it was offered as (as the user), then the root step
    // replaces the installed version with its own checked copy of the downloaded file.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"/c", "{qanvisng-hd}", DownloadFolder() + kOwnEnEscaped,
                                                  QANVIS_PACKAGE_VERSION}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"--update", DownloadFolder() + kOwnEnEscaped}));
    const std::string log = m_nginx.AccessLogWith("POST /classes/instincrement.php");
    EXPECT_NE(log.find(std::string("GET /download/") + kOwnEnEscaped + " HTTP/1.1 200"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("POST /classes/instincrement.php?file=") + kOwnEnEscaped), std::string::npos) << log;
    // The installed package is gone from the download folder.
    EXPECT_FALSE(std::filesystem::exists(DownloadFolder() + kOwnEnEscaped));
    EXPECT_TRUE(TraceLinesWith(m_trace, "could not be started").empty());
}

// The line the program starts the Installer with; the argument strings are exact, the log path
// quoted (the temporary folder has a blank), and a restart request counts as success.
TEST_F(EngineTest, UpdateLineRunsWithExactArgumentsAndRestartAsSuccess)
{
    InstallProduct();
    const std::string name = Pkg("2.10");
    Publish(name);
    StubPackageProgram stub(m_stubDir.path() + "/", {0, 3010 & 0xFF});
    Run(N(InstallerUpdateCommandLine(W(name))), {}, stub.Path());
    EXPECT_TRUE(m_boxes.empty()) << Texts()[0];
    const std::string check = " /c {qanvisng-hd} \"" + DownloadFolder() + Escaped(name) + "\" \"2.10\" ";
    const std::string replace = " --update \"" + DownloadFolder() + Escaped(name) + "\"";
    EXPECT_EQ(TraceLinesWith(m_trace, "RunPackageProgram: arguments"),
              (std::vector<std::string>{"CInstallerDlg::RunPackageProgram: arguments '" + check + "' give 0",
                                        "CInstallerDlg::RunPackageProgram: arguments '" + replace + "' give 3010"}));
    // "/uninstall" removed nothing by itself: the install replaced the installed version.
    EXPECT_EQ(
        TraceLinesWith(m_trace, "OnUninstall"),
        std::vector<std::string>{"CInstallerDlg::OnUninstall: {qanvisng-hd} is replaced by the install that follows"});
    // The restore point is ended before the install, so only the uninstall decides.
    EXPECT_EQ(TraceLinesWith(m_trace, "OnCommitRestorePoint"),
              std::vector<std::string>{"CInstallerDlg::OnCommitRestorePoint: cancelled=0"});
    EXPECT_NE(m_nginx.AccessLogWith("instincrement").find("POST /classes/instincrement.php?file=" + Escaped(name)),
              std::string::npos);
}

// A failing or missing package program cancels the restore point; it never counts as success.
TEST_F(EngineTest, FailureCancelsTheRestorePoint)
{
    InstallProduct();
    struct Case {
        const char* what;
        std::vector<int> exits;
        bool missing;
        const char* code;
        size_t runs;
    } cases[] = {
        {"uninstall fails", {1603 & 0xFF}, false, "1603", 1},
        {"uninstall dies", {1}, false, "1603", 1},
        {"no package program", {}, true, "1603", 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        StubPackageProgram stub(dir.path(), c.exits);
        Run("/createrestorepoint /uninstall /commitrestorepoint", {}, c.missing ? dir.path() + "/none" : stub.Path());
        const auto runs = TraceLinesWith(m_trace, "RunPackageProgram: arguments");
        ASSERT_EQ(runs.size(), c.runs) << c.what;
        EXPECT_NE(runs.back().find(std::string("give ") + c.code), std::string::npos) << c.what << ": " << runs.back();
        EXPECT_EQ(TraceLinesWith(m_trace, "OnCommitRestorePoint"),
                  std::vector<std::string>{"CInstallerDlg::OnCommitRestorePoint: cancelled=1"})
            << c.what;
        EXPECT_EQ(TraceLinesWith(m_trace, "could not be started").size(), c.missing ? 1u : 0u) << c.what;
    }
}

// A package that does not go in: what is left of it is removed and the kept version goes back in,
// and the user is told whether that worked. Without a kept version nothing was removed.
TEST_F(EngineTest, AFailedInstallPutsTheKeptVersionBack)
{
    InstallProduct();
    const std::string name = Pkg("2.10");
    const int failed = 1603 & 0xFF;
    const std::string file = DownloadFolder() + Escaped(name);
    const std::vector<std::string> check{"/c", "{qanvisng-hd}", file, "2.10"}, replace{"--update", file};
    struct Case {
        const char* what;
        std::vector<int> exits;
        std::vector<std::vector<std::string>> calls;
        std::string text;
    } cases[] = {
        {"put back",
         {0, 68},
         {check, replace},
         "The installation of \"" + name + "\" failed.\nThe previous version has been put back."},
        {"not put back",
         {0, failed},
         {check, replace},
         "The installation of \"" + name +
             "\" failed.\nThe previous version could not be put back: please install the program again."},
        // Refused at the download: nothing else runs.
        {"refused at the download",
         {69},
         {check},
         "The package \"" + name +
             "\" is not the version it was offered as, or not newer than the installed one; it was deleted."},
        {"refused by the install step",
         {0, 69},
         {check, replace},
         "The package \"" + name +
             "\" is not the version it was offered as, or not newer than the installed one; it was deleted."},
        // The root step's own refusals: nothing was changed.
        {"line refused by the install step",
         {0, 73},
         {check, replace},
         "The installation of \"" + name + "\" failed.\nThe previous version is still installed."},
        {"file refused by the install step",
         {0, 74},
         {check, replace},
         "The installation of \"" + name + "\" failed.\nThe previous version is still installed."},
        {"signature refused by the install step",
         {0, 75},
         {check, replace},
         "The package \"" + name + "\" is not validly signed and was deleted."},
    };
    for (const auto& c : cases) {
        Publish(name);
        TempDir dir;
        StubPackageProgram stub(dir.path(), c.exits);
        Run(N(InstallerUpdateCommandLine(W(name))), {}, stub.Path());
        EXPECT_EQ(stub.Calls(), c.calls) << c.what;
        ASSERT_EQ(Texts(), std::vector<std::string>{c.text}) << c.what;
        EXPECT_EQ(m_boxes[0].style, MB_ICONHAND) << c.what;
        EXPECT_FALSE(std::filesystem::exists(DownloadFolder() + Escaped(name))) << c.what;
    }
}

// Unknown words get one message each and are skipped to the next blank; "/install" is unknown
// before a download, "/shutdown" when QanvisNG does not run, an unquoted title word too.
TEST_F(EngineTest, UnknownWordsAreReportedOnceAndSkipped)
{
    Run("/install /bogus/x  /shutdown /title \"Quoted\" /title plain");
    EXPECT_EQ(Texts(), (std::vector<std::string>(4, "Unknown Installer Option!")));
    ASSERT_EQ(m_boxes.size(), 4u);
    EXPECT_EQ(m_boxes[0].caption, "QanvisNG HDx86 Mini Installer");
    EXPECT_EQ(m_boxes[3].caption, "QanvisNG HDx86Quoted");
    EXPECT_EQ(m_boxes[0].style, MB_ICONHAND);
    EXPECT_TRUE(m_stub.Calls().empty());
}

// "/uninstall" waits for the install only when one follows a download: without it, it removes at
// once, as it always did.
TEST_F(EngineTest, UninstallWithoutAFollowingInstallRemovesAtOnce)
{
    InstallProduct();
    const std::string name = Pkg("2.10");
    Publish(name);
    Run("/download \"" + name + "\" /uninstall /title \"no install here\"");
    EXPECT_TRUE(m_boxes.empty());
    const auto calls = m_stub.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0][0], "/c");
    EXPECT_EQ(calls[1], (std::vector<std::string>{"--remove"}));
}

// Arguments from a shell: a one-word title after "/title" is taken as the title (the Installer
// quotes it when it joins the arguments), not reported as an unknown word.
TEST_F(EngineTest, AOneWordTitleFromAShellIsTheTitle)
{
    Run(TextConv::ToUtf8(InstallerCommandLine::JoinOptions({u"/title", u"Hello", u"/bogus"})));
    ASSERT_EQ(Texts(), std::vector<std::string>{"Unknown Installer Option!"});
    EXPECT_EQ(m_boxes[0].caption, "QanvisNG HDx86Hello");
    // The window carries icon 128, the program's 32 x 32 picture.
    ASSERT_FALSE(m_icon.isNull());
    EXPECT_EQ(m_icon.pixmap(32, 32).toImage().pixel(16, 16),
              QImage(QString::fromStdString(INSTALLER_SOURCE_DIR "/res/icon_128.png")).pixel(16, 16));
}

// The update server a program hands over: http or https addresses only; the counter lies below
// the server's root.
TEST(EngineServer, OnlyAnAddressIsTakenAndTheCounterIsBelowItsRoot)
{
    struct Case {
        const char16_t* address;
        const char* server;  // nullptr: refused
        const char* counter;
    } cases[] = {
        {u"http://127.0.0.1:8/qanvis", "http://127.0.0.1:8/qanvis/", "http://127.0.0.1:8/classes/instincrement.php"},
        {u"https://update.example/", "https://update.example/", "https://update.example/classes/instincrement.php"},
        {u"ftp://update.example/", nullptr, nullptr},
        {u"update.example/", nullptr, nullptr},
        {u"http://", nullptr, nullptr},
        {u"http://user@evil/", nullptr, nullptr},
        {u"http://a b/", nullptr, nullptr},
        {u"http://a/\" /install", nullptr, nullptr},
        {u"http://a/?x#y", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        CInstallerDlg::Settings settings{u"old", u"old counter", u"", u"", u""};
        EXPECT_EQ(CInstallerDlg::TakeUpdateServer(settings, c.address), c.server ? TRUE : FALSE)
            << TextConv::ToUtf8(c.address);
        EXPECT_EQ(N(settings.server), c.server ? c.server : "old") << TextConv::ToUtf8(c.address);
        EXPECT_EQ(N(settings.counter), c.counter ? c.counter : "old counter") << TextConv::ToUtf8(c.address);
    }
}

// The longer word is tested first: "/uninstallonly" lets the package program ask (no /q); a
// product code in braces replaces the installed one; nothing installed, nothing run.
TEST_F(EngineTest, LongerWordsFirstAndTheProductCodeInBraces)
{
    InstallProduct();
    Run("/uninstall {other-package} /uninstallonly /title \"x\"");
    const auto calls = m_stub.Calls();
    // Without an install to follow, "/uninstall" removes at once; the package program removes the
    // program's own package alone, so another code in braces removes nothing.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--remove"}));
    EXPECT_EQ(TraceLinesWith(m_trace, "is not this program's package"),
              std::vector<std::string>{"CInstallerDlg::OnUninstall: {other-package} is not this program's package"});
    EXPECT_TRUE(m_boxes.empty());

    // Not installed: the uninstall does nothing at all.
    WriteFile(m_admin.path() + "/status", "");
    TempDir dir;
    StubPackageProgram stub(dir.path());
    Run("/uninstall {other-package}", {}, stub.Path());
    EXPECT_TRUE(stub.Calls().empty());
}

// With newer packages listed, "/NoAsk" takes the newest without asking; else the user is asked,
// and "No" keeps the argument. The counter counts what was taken.
TEST_F(EngineTest, NoAskTakesTheNewest)
{
    WriteFile(m_nginx.Root() + "/index.html",
              "<a>" + Pkg("2.9") + "</a> <a>" + Pkg("2.10") + "</a> <a>" + Pkg("0.9") + "</a>");
    Publish(Pkg("2.9"));
    Publish(Pkg("2.10"));
    Publish(kOwnEn);
    struct Case {
        const char* what;
        std::string line;
        std::deque<int> answers;
        std::string expected;
        size_t boxes;
    } cases[] = {
        {"first word",
         "/NoAsk /checkupdates /download \"" + std::string(kOwnEn) + "\" /increment x",
         {},
         Pkg("2.10"),
         0},
        {"in the loop",
         "/checkupdates /NoAsk /download \"" + std::string(kOwnEn) + "\" /increment x",
         {},
         Pkg("2.10"),
         0},
        {"asked, yes", "/checkupdates /download \"" + std::string(kOwnEn) + "\" /increment x", {IDYES}, Pkg("2.10"), 1},
        {"asked, no", "/checkupdates /download \"" + std::string(kOwnEn) + "\" /increment x", {IDNO}, kOwnEn, 1},
    };
    for (const auto& c : cases) {
        const size_t before = m_nginx.AccessLog().size();
        Run(c.line, c.answers);
        ASSERT_EQ(m_boxes.size(), c.boxes) << c.what;
        if (c.boxes) {
            EXPECT_EQ(m_boxes[0].text,
                      "There is a newer version:\n\"" + Pkg("2.10") + "\"\nWould you like to download it?");
            EXPECT_EQ(m_boxes[0].style, MB_YESNO | MB_ICONQUESTION);
        }
        // "/increment" takes the chosen newest over its own argument, or its argument.
        const std::string counted = c.expected == kOwnEn ? "x" : Escaped(c.expected);
        const std::string log = m_nginx.AccessLogWith("instincrement.php?file=" + counted + " ").substr(before);
        EXPECT_NE(log.find("GET /download/" + Escaped(c.expected) + " HTTP/1.1 200"), std::string::npos) << c.what;
        EXPECT_NE(log.find("instincrement.php?file=" + counted + " "), std::string::npos) << c.what << log;
    }
}

// A failed download shows string 107 and ends the run: nothing after it happens.
TEST_F(EngineTest, FailedDownloadEndsTheRun)
{
    InstallProduct();
    SetLanguage("de_DE.UTF-8");
    m_shotName = "installer-download-failed";
    Run("/download \"" + Pkg("7.0") + "\" /uninstall /title \"x\"");
    // Behind the message: the download's status text, without "_" and extension, over the bar.
    const QImage shot(QString::fromStdString(m_shot));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 300);
    EXPECT_GT(shot.height(), 50);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Download schlug fehl!"});
    EXPECT_EQ(m_boxes[0].style, MB_ICONHAND);
    EXPECT_TRUE(m_stub.Calls().empty());
    EXPECT_FALSE(std::filesystem::exists(DownloadFolder() + Escaped(Pkg("7.0"))));
}

// Every cause of a failed download gets the same message, and its own reason in the trace and the
// log.
TEST_F(EngineTest, AFailedDownloadSaysWhyInTheTraceAndTheLog)
{
    const std::string name = Pkg("7.1");
    struct Case {
        const char* what;
        std::function<void(CInstallerDlg*)> prepare;
        std::string reason;
    } cases[] = {
        {"not on the server", nullptr, "the server answered 404"},
        {"server down",
         [](CInstallerDlg* d) {
             const std::string base = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/";
             d->SetUpdateServer(W(base), W(base + "classes/instincrement.php"));
         },
         "Failed to connect"},
        // The download folder's place is a file: nothing can be written there.
        {"unusable folder",
         [this](CInstallerDlg*) {
             std::filesystem::remove_all(DownloadFolder());
             WriteFile(m_data.path() + "/QanvisNG HD", "a file");
         },
         "Not a directory"},
        // A download folder others may write to: a package could be swapped after its check.
        {"folder others may write",
         [this](CInstallerDlg*) {
             std::filesystem::create_directories(DownloadFolder());
             ::chmod(DownloadFolder().c_str(), 0777);
         },
         "the folder may be written by others"},
    };
    for (const auto& c : cases) {
        if (std::string(c.what) != "not on the server") Publish(name);
        Run("/download \"" + name + "\"", {}, "", c.prepare);
        EXPECT_EQ(Texts(), std::vector<std::string>{"Download failed!"}) << c.what;
        const auto lines = TraceLinesWith(m_trace, "CInstallerDlg::OnDownload: ");
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << c.what << ": " << lines[0];
        const std::string log = ReadFile(LogFile());
        EXPECT_NE(log.find("Installer: the download of "), std::string::npos) << c.what << ": " << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << ": " << log;
        std::filesystem::remove_all(m_data.path() + "/QanvisNG HD");
        std::filesystem::remove(LogFile());
    }
}

// A package without a valid signature is deleted, named in a message, and the run ends as after a
// failed download.
TEST_F(EngineTest, UnsignedOrTamperedPackagesAreDeleted)
{
    InstallProduct();
    TempDir other;
    const std::string otherKey = other.path() + "/other.pem";
    ASSERT_EQ(Shell("openssl genpkey -algorithm ed25519 -out '" + otherKey + "' 2>/dev/null"), 0);
    const std::string name = Pkg("3.0");
    const std::string file = m_nginx.Root() + "/download/" + name;
    struct Case {
        const char* what;
        std::function<void()> publish;
    } cases[] = {
        {"unsigned", [&] { Publish(name, "", false); }},
        {"tampered",
         [&] {
             Publish(name, "the real package");
             WriteFile(file, "the real packagf");
         }},
        {"signed by another key",
         [&] {
             Publish(name, "", false);
             SignFile(file, file + ".sig", otherKey);
         }},
        {"signature cut",
         [&] {
             Publish(name);
             WriteFile(file + ".sig", ReadFile(file + ".sig").substr(0, 63));
         }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file + ".sig");
        c.publish();
        Run("/download \"" + name + "\" /uninstall /install");
        EXPECT_EQ(Texts(),
                  std::vector<std::string>{"The package \"" + name + "\" is not validly signed and was deleted."})
            << c.what;
        EXPECT_TRUE(m_stub.Calls().empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(DownloadFolder() + Escaped(name))) << c.what;
        EXPECT_FALSE(std::filesystem::exists(DownloadFolder() + Escaped(name) + ".sig")) << c.what;
    }
    // A key that cannot be read refuses every package.
    Publish(name);
    Run("/download \"" + name + "\" /install", {}, "", [](CInstallerDlg* dlg) { dlg->SetPackageKey(u"/nonexistent"); });
    EXPECT_EQ(Texts().size(), 1u);
    EXPECT_TRUE(m_stub.Calls().empty());
}

namespace {
// QanvisNG's side of the handshake in a process of its own: it answers the request with 1 and
// ends `lingerMs` later (never, for -1).
pid_t StartPeer(const std::string& folder, int lingerMs, const std::string& endedFile = "")
{
    const std::string base = folder + "/QanvisNGHDx86CSingleInstanceChecker";
    const std::string path = base + SingleInstanceExchange::kSocketSuffix;
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0) ::_exit(3);
        ::write(ready[1], "r", 1);
        const int c = ::accept(s, nullptr, nullptr);
        char buf[64];
        ::recv(c, buf, sizeof buf, 0);
        ::send(c, "1\n", 2, MSG_NOSIGNAL);
        ::close(c);
        if (lingerMs < 0) ::pause();
        ::usleep(static_cast<useconds_t>(lingerMs) * 1000);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::string ns = std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        const int f = ::open(endedFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (f >= 0) {
            ::write(f, ns.data(), ns.size());
            ::close(f);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char r = 0;
    const bool ok = ::read(ready[0], &r, 1) == 1;
    ::close(ready[0]);
    return ok ? pid : -1;
}

bool Ended(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}
}  // namespace

// QanvisNG answers 1 and ends a while later: the options go on only once it has ended. One that
// never ends is waited for no longer than the limit.
TEST_F(EngineTest, HandshakeWaitsForThePeerToEnd)
{
    const std::string base = m_runtime.path() + "/QanvisNGHDx86CSingleInstanceChecker";
    const int lock = ::open((base + SingleInstanceExchange::kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    WriteFile(base + SingleInstanceExchange::kMapSuffix, std::string("\x05\0\0\0", 4));
    m_running = true;

    InstallProduct();
    // The first option's package program notes when it ran; the peer notes when it ends.
    const std::string ran = m_stubDir.path() + "/ran", ended = m_stubDir.path() + "/ended";
    const std::string stamp = m_stubDir.path() + "/stamp";
    WriteFile(stamp, "#!/bin/sh\ndate +%s%N > '" + ran + "'\n");
    ::chmod(stamp.c_str(), 0755);
    const pid_t peer = StartPeer(m_runtime.path(), 700, ended);
    ASSERT_GT(peer, 0);
    Run("/shutdown /uninstall", {}, stamp);
    ASSERT_TRUE(std::filesystem::exists(ran));
    ASSERT_TRUE(std::filesystem::exists(ended));
    EXPECT_GE(std::stoll(ReadFile(ran)), std::stoll(ReadFile(ended)));
    EXPECT_TRUE(TraceLinesWith(m_trace, "has not ended").empty());
    EXPECT_LT(m_took, std::chrono::seconds(20));
    EXPECT_TRUE(m_boxes.empty());
    ::waitpid(peer, nullptr, 0);

    ::unlink((base + SingleInstanceExchange::kSocketSuffix).c_str());
    const pid_t stuck = StartPeer(m_runtime.path(), -1);
    m_running = true;
    ASSERT_GT(stuck, 0);
    Run("/title \"x\"", {}, "", [](CInstallerDlg* dlg) { dlg->SetShutdownWaitLimit(300); });
    EXPECT_EQ(TraceLinesWith(m_trace, "has not ended").size(), 1u);
    EXPECT_FALSE(Ended(stuck));
    ::kill(stuck, SIGKILL);
    ::waitpid(stuck, nullptr, 0);
    ::close(lock);
}

// No key reaches the dialog or its controls, so Enter and Escape cannot end it; the controls
// stand where the dialog's units put them.
TEST(EngineDialog, KeysAreSwallowedAndTheLayoutFollowsTheDialogUnits)
{
    struct KeyCounter : QObject {
        int keys = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress) ++keys;
            return false;
        }
    };
    CWinApp app;
    auto* dlg = new CInstallerDlg(u"");
    ASSERT_TRUE(dlg->Create(CInstallerDlg::IDD));
    dlg->ShowWindow(SW_SHOW);
    QWidget* w = dlg->GetWidget();
    CWnd* status = dlg->GetDlgItem(CInstallerDlg::IDC_STATUS);
    CWnd* bar = dlg->GetDlgItem(CInstallerDlg::IDC_PROGRESS);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->IsWindowVisible());
    EXPECT_EQ(N(dlg->GetStatusText()), "");
    EXPECT_EQ(N(dlg->GetWindowText()), "QanvisNG HDx86 Mini Installer");
    // 239 x 42 units; the text at (7, 4), the bar at (7, 29), both 228 units wide.
    const QRect st = status->GetWidget()->geometry(), pb = bar->GetWidget()->geometry();
    EXPECT_EQ(st.left(), pb.left());
    EXPECT_EQ(st.width(), pb.width());
    EXPECT_NEAR(static_cast<double>(w->width()) / st.width(), 239.0 / 228.0, 0.02);
    EXPECT_GT(pb.top(), st.bottom());
    EXPECT_LT(pb.bottom(), w->height());

    KeyCounter counter;
    w->installEventFilter(&counter);
    status->GetWidget()->installEventFilter(&counter);
    for (QWidget* target : {w, status->GetWidget()}) {
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_A}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
        }
    }
    EXPECT_EQ(counter.keys, 0);
    EXPECT_TRUE(dlg->IsWindowVisible());
    dlg->DestroyWindow();
}

// While the Installer waits on a server that never answers, the dialog's close box ends the wait
// and the run: no message, no package step, nothing after it.
TEST_F(EngineTest, TheCloseBoxEndsAWaitOnTheNetwork)
{
    InstallProduct();
    // A server that takes the connection (the system's backlog) and never answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    // The user closes the dialog once the Installer is waiting on the server.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        pollfd p{silent, POLLIN, 0};
        CWnd* main = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
        if (::poll(&p, 1, 0) != 1 || !main || !main->GetWidget()) return;
        closer.stop();
        main->GetWidget()->close();
    });
    closer.start(20);
    for (const std::string line : {"/checkupdates /download \"" + Pkg("2.10") + "\" /uninstallonly",
                                   "/NoAsk /download \"" + Pkg("2.10") + "\" /uninstallonly"}) {
        closer.start(20);
        Run(line, {}, "",
            [&](CInstallerDlg* dlg) { dlg->SetUpdateServer(W(base), W(base + "classes/instincrement.php")); });
        EXPECT_TRUE(m_boxes.empty()) << line << ": " << (m_boxes.empty() ? "" : m_boxes[0].text);
        EXPECT_TRUE(m_stub.Calls().empty()) << line;
        EXPECT_EQ(TraceLinesWith(m_trace, "OnCancel").size(), 1u) << line;
        EXPECT_LT(m_took, std::chrono::seconds(50)) << line;
        // The connection that was waited on goes.
        const int c = ::accept(silent, nullptr, nullptr);
        if (c >= 0) ::close(c);
    }
    ::close(silent);
}
