// What the Installer does when an administrator starts it through polkit by hand: it takes only the
// program's own update and uninstall lines; a restart from a copy keeps the handed-over server.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "EngineFixture.h"

using namespace engine_test;

namespace {
// Runs the command through the shell; its exit status, with its output in `out`.
int RightsShell(const std::string& command, std::string& out, const std::string& outFile)
{
    const int code = Shell(command + " > '" + outFile + "' 2>&1");
    out = ReadFile(outFile);
    return code;
}

// Waits (a minute at most) until the text is in the server's access log.
bool RightsWaitForLog(NginxServer& server, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.AccessLog().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
}  // namespace

TEST(RightsLine, OnlyTheProgramsOwnLinesPass)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string name = "QanvisNG HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION;
    const std::string german = "QanvisNG HDx86_2.10_de-de" QANVIS_PACKAGE_EXTENSION;
    struct Case {
        std::string line;
        bool passes;
    } cases[] = {
        {"", true},
        {N(InstallerUpdateCommandLine(W(name))), true},
        {N(InstallerUpdateCommandLine(W(german))), true},
        {N(CInstallerDlg::DefaultCommandLine()), true},
        {"/uninstallonly", true},
        {"/uninstallonly {qanvisng-hd}", true},
        {"/uninstall  {qanvisng-hd} /title \"a b\"", true},
        {"/runas \"" + self + "\" /NoAsk /checkupdates", true},
        {"/runas " + self, true},
        {"/shutdown /download " + std::string("QanvisNG%20HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION), false},
        {"/runas /bin/sh", false},
        {"/runas \"/bin/sh\" /NoAsk", false},
        {"/runasandshowreceiverSettings /bin/sh", false},
        {"/runas " + self + "-other", false},
        {"/runas " + std::filesystem::path(self).filename().string(), false},
        {"/shadow /checkupdates", false},
        {"/NoAsk /shadow", false},
        {"/uninstallonly {coreutils}", false},
        {"/uninstall {qanvisng-hd-other} /install", false},
        {"/uninstall /install {coreutils}", false},
        {"/download \"../../etc/passwd\"", false},
        {"/download \"" + name + ".sig\"", false},
        {"/download other" QANVIS_PACKAGE_EXTENSION, false},
        {"/download " + name.substr(0, 8) + " /title \"x\"", false},
        {"/increment \"x\"", false},
        {"/title unquoted", false},
        {"/frobnicate", false},
    };
    for (const auto& c : cases) {
        CString refused;
        EXPECT_EQ(CInstallerDlg::CheckLineForRights(W(c.line), refused), c.passes ? TRUE : FALSE) << c.line;
        EXPECT_EQ(refused.IsEmpty(), c.passes) << c.line << ": " << N(refused);
    }
}

class RightsRun : public EngineTest {
protected:
    // What the Installer program is started through: nothing as root, else a user namespace
    // whose root it is; false when neither is possible.
    static bool Runner(std::string& prefix)
    {
        prefix.clear();
        if (::geteuid() == 0) return true;
        if (Shell("unshare -r true >/dev/null 2>&1") != 0) return false;
        prefix = "unshare -r ";
        return true;
    }
    // The environment of the Installer program as the test starts it (the road's settings).
    std::string Environment(const std::string& packageProgram) const
    {
        return "QANVIS_ROAD_UPDATE_SERVER='" + m_nginx.Base() + "' QANVIS_ROAD_UPDATE_COUNTER='" + m_nginx.Base() +
               "classes/instincrement.php' QANVIS_ROAD_PACKAGE_KEY='" + TestKeys().publicKey +
               "' QANVIS_ROAD_PACKAGE_PROGRAM='" + packageProgram + "' QANVIS_ROAD_LOG_FOLDER='" + m_logDir.path() +
               "' XDG_DATA_HOME='" + m_data.path() + "' TMPDIR='" + m_tmp + "' XDG_RUNTIME_DIR='" + m_runtime.path() +
               "' DPKG_ADMINDIR='" + m_admin.path() + "' LANG=C.UTF-8 LANGUAGE= LC_ALL= QT_QPA_PLATFORM=offscreen ";
    }
};

// Started as polkit starts it (PKEXEC_UID set, the arguments as the launcher passes them on), the
// Installer refuses every line that asks for more than the program's own update or uninstall, with
// a trace and before anything runs: no program started, no package step, no download, no copy.
// The program's own lines run.
TEST_F(RightsRun, UnderPolkitOnlyTheProgramsLinesRun)
{
    std::string runner;
    if (!Runner(runner)) GTEST_SKIP() << "the Installer needs root or a user namespace of its own";
    InstallProduct();
    const std::string name = "QanvisNG HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION;
    Publish(name);
    const std::string marker = m_tmpRoot.path() + "/ran";
    const std::string program = m_tmpRoot.path() + "/program";
    WriteFile(program, "#!/bin/sh\ntouch '" + marker + "'\n");
    ::chmod(program.c_str(), 0755);
    const std::string server = "'--update-server=" + m_nginx.Base() + "' ";
    const std::string update = server + "/download '" + name + "' /createrestorepoint /uninstall /increment '" + name +
                               "' /commitrestorepoint /install";
    struct Case {
        const char* what;
        std::string arguments;
        std::vector<std::string> firstCall;  // of the package program; empty: none may run
    } cases[] = {
        {"another program with the rights", "/runas '" + program + "'", {}},
        {"another program before the update", server + "/runas '" + program + "' /NoAsk /checkupdates", {}},
        {"a restart from a copy", "/shadow /runas '" + program + "'", {}},
        {"another package removed", "/uninstallonly '{coreutils}'", {}},
        {"another package's file", server + "/download /etc/passwd /install", {}},
        {"an update server that is none", "'--update-server=file:///etc/' /download '" + name + "' /install", {}},
        {"an unknown word", "/frobnicate", {}},
        {"the program's update", update, {"/c", "{qanvisng-hd}"}},
        {"the program's uninstall", "/uninstallonly", {"--remove"}},
    };
    for (const auto& c : cases) {
        TempDir stubDir;
        StubPackageProgram stub(stubDir.path());
        const size_t before = m_nginx.AccessLog().size();
        std::string out;
        const int code = RightsShell(Environment(stub.Path()) + "PKEXEC_UID=" + std::to_string(::getuid()) + " " +
                                         runner + "'" ROAD_INSTALLER "' " + c.arguments,
                                     out, m_tmpRoot.path() + "/out");
        const auto calls = stub.Calls();
        if (c.firstCall.empty()) {
            EXPECT_EQ(code, 2) << c.what << ": " << out;
            EXPECT_NE(out.find("refused with the rights of polkit"), std::string::npos) << c.what << ": " << out;
            EXPECT_TRUE(calls.empty()) << c.what;
            EXPECT_EQ(m_nginx.AccessLog().substr(before), "") << c.what;
        } else {
            EXPECT_EQ(code, 0) << c.what << ": " << out;
            ASSERT_FALSE(calls.empty()) << c.what << ": " << out;
            ASSERT_GE(calls[0].size(), c.firstCall.size()) << c.what;
            EXPECT_EQ(std::vector<std::string>(calls[0].begin(), calls[0].begin() + c.firstCall.size()), c.firstCall)
                << c.what;
        }
        EXPECT_FALSE(std::filesystem::exists(marker)) << c.what;
        for (const auto& e : std::filesystem::directory_iterator(m_tmp))
            ADD_FAILURE() << c.what << ": left behind " << e.path();
    }
    // The update went to the handed-over server.
    EXPECT_NE(m_nginx.AccessLog().find("POST /classes/instincrement.php?file=QanvisNG%20HDx86_2.10_en-us"),
              std::string::npos);
}

// A restart from a copy ("/shadow", started by hand) fetches from the server the program handed
// over, as the first Installer would have.
TEST_F(RightsRun, ARestartFromACopyKeepsTheHandedOverServer)
{
    std::string runner;
    if (!Runner(runner)) GTEST_SKIP() << "the Installer needs root or a user namespace of its own";
    const std::string name = "QanvisNG HDx86_2.10_en-us" QANVIS_PACKAGE_EXTENSION;
    // The road's own server is one that is gone: only the handed-over one can be asked.
    const std::string gone = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/";
    std::string out;
    const int code = RightsShell("env -u PKEXEC_UID " + Environment("/bin/false") + "QANVIS_ROAD_UPDATE_SERVER='" +
                                     gone + "' QANVIS_ROAD_UPDATE_COUNTER='" + gone + "x' " + runner +
                                     "'" ROAD_INSTALLER "' '--update-server=" + m_nginx.Base() +
                                     "' /shadow /increment '" + name + "'",
                                 out, m_tmpRoot.path() + "/out");
    EXPECT_EQ(code, 0) << out;
    EXPECT_TRUE(RightsWaitForLog(m_nginx, "POST /classes/instincrement.php?file=QanvisNG%20HDx86_2.10_en-us"))
        << m_nginx.AccessLog();
    // The copy removes itself at its end.
    EXPECT_TRUE(GuiPumpUntil([&] { return std::filesystem::is_empty(m_tmp); }));
}
