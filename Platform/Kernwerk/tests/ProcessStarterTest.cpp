/*
 * Checks starting programs, splitting command lines, the temporary and program folders, and
 * opening a file with the program registered for its type. Small shell scripts stand in for the
 * programs and write what they were given into a file, which the tests then read back. The path of
 * that file reaches the installer script through an environment variable, so it has to be set
 * before the start. Tests that do not wait for the program poll for the record up to a time limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Convert.h"
#include "CoreTools.h"
#include "ProcessStarter.h"
#include "TestEnv.h"

namespace {
CString C(const std::string& s) { return CString(TextConv::FromUtf8(s).c_str()); }
std::string U8(const CString& s) { return TextConv::ToUtf8(s.GetString()); }

// The program started is an installer stand-in: it records its program path, working folder and arguments, one a line.
class ProcessStarterTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_program = m_dir.path() + "/Installer";
        m_record = m_dir.path() + "/argv.txt";
        // printf repeats its format for every argument, which gives one line each for the program
        // path, the working folder and the arguments. Exit code 3 cannot be mistaken for success
        // or for the initial 0.
        WriteFile(m_program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$PWD\" \"$@\" > \"$QANVIS_TEST_RECORD\"\nexit 3\n");
        // Without the execute permission the script could not be started.
        chmod(m_program.c_str(), 0755);
    }
    std::vector<std::string> Recorded() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(m_record));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    TempDir m_dir;
    std::string m_program, m_record;
};
}  // namespace

TEST_F(ProcessStarterTest, CopyStartsFromANewPrivateFolderWithTheArguments)
{
    ScopedEnv record("QANVIS_TEST_RECORD", m_record.c_str());
    // The blanks at both ends and the double blank after /uninstall must not turn into empty
    // arguments, while the quoted file name has to arrive as one argument without its quotes.
    const CString commandLine =
        u" /download \"QanvisNG HD_x86_3.9.msi\" /createrestorepoint /uninstall  /increment "
        u"\"QanvisNG HD_x86_3.9.msi\" /commitrestorepoint /install ";
    DWORD exitCode = 0;
    CString copy;
    ASSERT_TRUE(CProcessStarter::StartProcessInTempDir(C(m_program), commandLine, exitCode, TRUE, &copy));
    EXPECT_EQ(exitCode, 3u);
    const std::vector<std::string> lines = Recorded();
    // The second line is the folder of the copy, so the program must run with that folder as its
    // working folder.
    const std::vector<std::string> expected{U8(copy),
                                            std::filesystem::path(U8(copy)).parent_path().string(),
                                            "/download",
                                            "QanvisNG HD_x86_3.9.msi",
                                            "/createrestorepoint",
                                            "/uninstall",
                                            "/increment",
                                            "QanvisNG HD_x86_3.9.msi",
                                            "/commitrestorepoint",
                                            "/install"};
    EXPECT_EQ(lines, expected);

    // the copy's folder is new, private, and not the program's own folder
    const std::filesystem::path folder = std::filesystem::path(U8(copy)).parent_path();
    EXPECT_NE(folder, std::filesystem::path(m_dir.path()));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits; 0700 leaves access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());

    // Starting the same program again has to use another folder.
    CString second;
    ASSERT_TRUE(CProcessStarter::StartProcessInTempDir(C(m_program), u"", exitCode, TRUE, &second));
    EXPECT_NE(std::filesystem::path(U8(second)).parent_path(), folder);
    // The copies are still there after the programs have ended, so the test removes both folders
    // itself.
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(std::filesystem::path(U8(second)).parent_path());
}

TEST_F(ProcessStarterTest, WithoutWaitingTheProgramRunsOn)
{
    ScopedEnv record("QANVIS_TEST_RECORD", m_record.c_str());
    // A value the script never returns, so any write to it would show.
    DWORD exitCode = 77;
    ASSERT_TRUE(CProcessStarter::StartProcess(C(m_program), u"one \"two three\"", exitCode, FALSE));
    EXPECT_EQ(exitCode, 77u);  // not waited for: untouched
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Four lines make a complete record: program path, working folder, "one" and "two three". The
    // program may still be starting or writing, so fewer lines mean try again, for at most 10
    // seconds.
    while (Recorded().size() < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> lines = Recorded();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "one");
    EXPECT_EQ(lines[3], "two three");
}

TEST_F(ProcessStarterTest, MissingProgramIsAFailure)
{
    DWORD exitCode = 0;
    EXPECT_FALSE(CProcessStarter::StartProcess(C(m_dir.path() + "/nothing"), u"", exitCode, TRUE));
    EXPECT_FALSE(CProcessStarter::StartProcessInTempDir(C(m_dir.path() + "/nothing"), u"", exitCode, TRUE));
    EXPECT_FALSE(CProcessStarter::StartProcess(u"", u"", exitCode, TRUE));
}

TEST_F(ProcessStarterTest, CommandLineSplitsAsTheCallerWroteIt)
{
    // Quotes group text without ending an argument, so x"y z"w gives the single argument xy zw,
    // and a pair of quotes alone gives one empty argument. A backslash before a quote makes the
    // quote literal; before other characters it stays, which keeps Windows paths whole.
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"", {}},
        {u"   ", {}},
        {u" /a  /b ", {u"/a", u"/b"}},
        {u"\"a b\" c", {u"a b", u"c"}},
        {u"x\"y z\"w", {u"xy zw"}},
        {u"\"\"", {u""}},
        {u"say \\\"hi\\\"", {u"say", u"\"hi\""}},
        {u"C:\\Programs\\x.msi", {u"C:\\Programs\\x.msi"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> got;
        for (const CString& a : CProcessStarter::SplitCommandLine(c.line)) got.emplace_back(a.GetString());
        EXPECT_EQ(got, c.args) << TextConv::ToUtf8(c.line);
    }
}

TEST_F(ProcessStarterTest, TempDirIsPrivateAndAppDirIsTheProgramsFolder)
{
    const CString temp = CProcessStarter::GetTempDir();
    ASSERT_FALSE(temp.IsEmpty());
    // The slash at the end lets a file name be appended directly.
    EXPECT_EQ(temp.Right(1), CString(u"/"));
    struct stat st {};
    ASSERT_EQ(stat(U8(temp).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A repeated call gives the same folder, unlike StartProcessInTempDir, which makes a new one
    // for each start.
    EXPECT_EQ(CProcessStarter::GetTempDir(), temp);
    EXPECT_EQ(CProcessStarter::GetAppDir(), CCoreTools::GetAppPath());
}

TEST_F(ProcessStarterTest, ShellOpenFileRefusesWhatCannotBeOpened)
{
    TempDir dir;
    // a desktop without any registered program
    ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
    // Both the user's and the system's data folders are redirected; with one of them left alone, a
    // viewer installed on the machine could be found.
    ScopedEnv dirs("XDG_DATA_DIRS", dir.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    // This file was never created, whereas the next one exists but has no program for its type.
    EXPECT_FALSE(CCoreTools::ShellOpenFile(C(dir.path() + "/QanvisNG HD Manual.pdf")));
    WriteFile(dir.path() + "/unknown.qzx", "\x01\x02\x03");
    EXPECT_FALSE(CCoreTools::ShellOpenFile(C(dir.path() + "/unknown.qzx")));
    EXPECT_FALSE(CCoreTools::ShellOpenFile(u""));
    EXPECT_FALSE(CCoreTools::ShellOpenFile(nullptr));
}

TEST_F(ProcessStarterTest, ShellOpenFileOpensWithTheProgramRegisteredForTheType)
{
    // The shell command succeeds if both tools are found; otherwise the test is skipped, since
    // opening depends on them.
    if (system("command -v xdg-open >/dev/null && command -v xdg-mime >/dev/null") != 0)
        GTEST_SKIP() << "xdg-utils are not installed";
    TempDir dir;
    // a desktop whose one program for PDF files records what it was asked to open
    std::filesystem::create_directories(dir.path() + "/applications");
    const std::string opened = dir.path() + "/opened.txt";
    // written aside and moved: the file appears whole, never empty while the script still writes
    WriteFile(dir.path() + "/open.sh", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + opened + ".part\" && mv \"" + opened +
                                           ".part\" \"" + opened + "\"\n");
    chmod((dir.path() + "/open.sh").c_str(), 0755);
    // The desktop entry offers the script for PDF files, with %f standing for the file to open.
    // The mimeapps.list below makes it the default for that type.
    WriteFile(dir.path() + "/applications/qanvis-test-viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + dir.path() +
                  "/open.sh %f\nMimeType=application/pdf;\n");
    WriteFile(dir.path() + "/mimeapps.list", "[Default Applications]\napplication/pdf=qanvis-test-viewer.desktop\n");
    const std::string manual = dir.path() + "/QanvisNG HD Manual.pdf";
    // The content begins like a PDF, so the type comes out the same whether it is judged by name
    // or by content.
    WriteFile(manual, "%PDF-1.4\n%%EOF\n");
    ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
    ScopedEnv dirs("XDG_DATA_DIRS", dir.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
    ScopedEnv display("DISPLAY", ":77");  // the opener only starts desktop programs with a display
    ASSERT_TRUE(CCoreTools::ShellOpenFile(C(manual)));
    // The viewer runs on its own after ShellOpenFile has returned, so its record is awaited for up
    // to 60 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(opened) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The script records its first argument alone. A path split at the blanks would leave a text
    // ending in "/QanvisNG", so equality proves that the name arrived whole.
    EXPECT_EQ(ReadFile(opened), manual);
}
