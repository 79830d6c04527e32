/*
 * Tests how the Installer starts other programs and finds its folders, from splitting a command
 * line up to the start options of CInstallerDlg. Most starts run a small shell script made by
 * MakeRecorder, which writes down its folder, library path and arguments; Lines then picks the
 * entries of one kind out of that text. Where a start does not wait for the program, the test
 * pumps events until the output file appears. Folder and package lookups are steered through
 * environment variables that point into temporary folders.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "Convert.h"
#include "GuiTestEnv.h"
#include "InstallerDlg.h"
#include "InstallerTestServers.h"
#include "ProcessStarter.h"

namespace {
CString W(const std::string& s) { return CString(TextConv::FromUtf8(s).c_str()); }
std::string N(const CString& s) { return TextConv::ToUtf8(s.str()); }

// A stand-in program that writes where it ran from, its arguments one a line and its library
// path into <out>.tmp, then renames it to <out> (so a reader never sees half of it).
std::string MakeRecorder(const std::string& folder, const std::string& out, int exitCode = 0)
{
    const std::string path = folder + "/recorder";
    // The braces send the output of all the echoes through one redirection, and "$@" in quotes
    // keeps an argument with blanks on one line. The output path stands in single quotes in the
    // script, so it must not contain one itself.
    WriteFile(path,
              "#!/bin/sh\n{ echo \"dir=$(dirname \"$0\")\"; echo \"lib=$LD_LIBRARY_PATH\"; for a in \"$@\"; do echo "
              "\"arg=$a\"; "
              "done; } > '" +
                  out + ".tmp'\nmv '" + out + ".tmp' '" + out + "'\nexit " + std::to_string(exitCode) + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Returns what follows the prefix on each line that begins with it, in the order of the text. With
// "arg=", the line "arg=/x" gives "/x" and a "dir=" line is skipped.
std::vector<std::string> Lines(const std::string& text, const char* prefix)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(std::strlen(prefix)));
    return out;
}
}  // namespace

// Backslashes are special only in front of a quote. In a\\b both stay; in e\\\"f the first two
// make one backslash and the third makes the quote literal, giving e\"f. Inside quotes, a doubled
// quote stands for one, and an empty pair is an argument of its own.
TEST(ServicesCommandLine, SplitsByTheWindowsRulesAndJoinsBack)
{
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> args;
    } cases[] = {
        {u"", {}},
        {u"   ", {}},
        {u" /x {CODE} /l* /tmp/log", {u"/x", u"{CODE}", u"/l*", u"/tmp/log"}},
        {u"/download \"QanvisNG HDx86_2.1_de-de.msi\" /install",
         {u"/download", u"QanvisNG HDx86_2.1_de-de.msi", u"/install"}},
        {u"/title \" WEB Installer\"", {u"/title", u" WEB Installer"}},
        {u"a\\\\b \"c\\\"d\" e\\\\\\\"f", {u"a\\\\b", u"c\"d", u"e\\\"f"}},
        {u"\"a\"\"b\" \"\"", {u"a\"b", u""}},
        {u"x\ty", {u"x", u"y"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstallerCommandLine::Split(c.line), c.args) << TextConv::ToUtf8(c.line);
        // Join may quote differently from the original line; what has to hold is that splitting
        // its result gives the same arguments again.
        EXPECT_EQ(InstallerCommandLine::Split(InstallerCommandLine::Join(c.args)), c.args) << TextConv::ToUtf8(c.line);
    }
}

TEST(ServicesProcess, StartAndWaitGivesTheExitCodeAndExactArguments)
{
    TempDir dir;
    const std::string out = dir.path() + "/out";
    const std::string recorder = MakeRecorder(dir.path(), out, 3);
    DWORD code = 0;
    // On the UI thread the wait serves the windows meanwhile.
    ASSERT_TRUE(AfxIsUiThread());
    // The blank in front makes no argument, and only double quotes group: 'q' arrives with its
    // single quotes.
    ASSERT_TRUE(StartProcessAndWait(W(recorder), u" /I \"/tmp/a b.msi\" $HOME;`id` 'q'", code));
    EXPECT_EQ(code, 3u);
    // No shell looked at them.
    EXPECT_EQ(Lines(ReadFile(out), "arg="), (std::vector<std::string>{"/I", "/tmp/a b.msi", "$HOME;`id`", "'q'"}));

    // Off the UI thread the thread simply blocks.
    std::thread([&] {
        DWORD c = 0;
        // The script text must arrive as one argument. Split in two, sh would run a bare "exit"
        // and return 0 instead of 7.
        EXPECT_TRUE(StartProcessAndWait(u"/bin/sh", u"-c \"exit 7\"", c));
        EXPECT_EQ(c, 7u);
    }).join();
}

TEST(ServicesProcess, AProgramThatDoesNotStartIsAFailure)
{
    DWORD code = 0;
    EXPECT_FALSE(StartProcessAndWait(u"/nonexistent/msiexec", u" /x", code));
    // The code is written on failure too, so a caller who looks only at the code does not mistake
    // the 0 it started with for success.
    EXPECT_EQ(code, INSTALLER_EXIT_START_FAILED);
    CInstallerProcessStarter starter;
    EXPECT_FALSE(starter.StartProcessAsUser(u"/nonexistent/program", u"", code, TRUE));
    EXPECT_FALSE(StartProcessInTempDir(u"/nonexistent/Installer", u"", code));
}

TEST(ServicesProcess, AsUserQuotesTheProgramAndWaitsWhenAsked)
{
    TempDir dir;
    const std::string out = dir.path() + "/out";
    const std::string recorder = MakeRecorder(dir.path(), out, 5);
    CInstallerProcessStarter starter;
    DWORD code = 99;
    // The last TRUE asks for the wait, which is why the exit code 5 and the output file can be
    // checked right away without pumping.
    ASSERT_TRUE(starter.StartProcessAsUser(W(recorder), u"/a \"b c\"", code, TRUE));
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(Lines(ReadFile(out), "arg="), (std::vector<std::string>{"/a", "b c"}));
}

TEST(ServicesProcess, ElevatedGoesThroughPkexec)
{
    TempDir dir;
    const std::string out = dir.path() + "/out";
    // A pkexec stand-in first in PATH records what it was asked to run.
    const std::string fake = MakeRecorder(dir.path(), out);
    std::filesystem::rename(fake, dir.path() + "/pkexec");
    // Only put in front, not replaced: the recorder script itself needs dirname and mv from the
    // rest of the path.
    ScopedEnv path("PATH", (dir.path() + ":" + std::string(getenv("PATH") ? getenv("PATH") : "")).c_str());
    CInstallerProcessStarter starter;
    DWORD code = 1;
    ASSERT_TRUE(starter.StartProcessElevated(u"/opt/qanvis/QanvisNG", u"-verbose \"x y\"", code, TRUE, TRUE));
    EXPECT_EQ(code, 0u);
    // The program to elevate becomes the first argument of pkexec and its own arguments follow,
    // still split as given: "x y" stays one.
    EXPECT_EQ(Lines(ReadFile(out), "arg="), (std::vector<std::string>{"/opt/qanvis/QanvisNG", "-verbose", "x y"}));
}

TEST(ServicesProcess, TempDirCopyRunsFromAPrivateFolder)
{
    TempDir tmp, dir;
    ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    const std::string out = dir.path() + "/out";
    const std::string recorder = MakeRecorder(dir.path(), out);
    DWORD code = 1;
    ASSERT_TRUE(StartProcessInTempDir(W(recorder), u"/checkupdates \"a b\"", code));
    // Here 0 says that the start worked. The program may still be running, so the test waits for
    // its output below.
    EXPECT_EQ(code, 0u);
    // The recorder renames its finished file into place, so once the file exists its text is
    // complete.
    ASSERT_TRUE(GuiPumpUntil([&] { return std::filesystem::exists(out); }));
    const std::string text = ReadFile(out);
    const std::vector<std::string> ran = Lines(text, "dir=");
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].rfind(tmp.path() + "/QanvisNG-Installer.", 0), 0u) << ran[0];
    struct stat st {};
    ASSERT_EQ(::stat(ran[0].c_str(), &st), 0);
    // Nobody but the user may enter the folder, so no other user can swap the program between the
    // copy and its start.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The library path begins with the folder the program was copied from, so the copy can still
    // find libraries that lie beside the original.
    EXPECT_EQ(Lines(text, "lib=").at(0).rfind(dir.path(), 0), 0u);
    EXPECT_EQ(Lines(text, "arg="), (std::vector<std::string>{"/checkupdates", "a b"}));

    // A second start gets a folder of its own: nothing of the first is reused.
    std::filesystem::remove(out);
    // The old output was removed first; otherwise the wait below would end at once on the first
    // run's file.
    ASSERT_TRUE(StartProcessInTempDir(W(recorder), u"", code));
    ASSERT_TRUE(GuiPumpUntil([&] { return std::filesystem::exists(out); }));
    EXPECT_NE(Lines(ReadFile(out), "dir=").at(0), ran[0]);
}

TEST(ServicesFolders, EachEndsWithASlash)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(N(GetAppDir()), self + "/");
    EXPECT_EQ(N(GetSystemDir()), "/usr/bin/");
    {
        TempDir t;
        ScopedEnv tmp("TMPDIR", t.path().c_str());
        EXPECT_EQ(N(GetTempDir()), t.path() + "/");
    }
    {
        // A relative TMPDIR would depend on the current folder, so it is passed over in favour of
        // /tmp.
        ScopedEnv tmp("TMPDIR", "relative/folder");
        EXPECT_EQ(N(GetTempDir()), "/tmp/");
    }
    struct Case {
        const char* what;
        const char* file;
        const char16_t* name;
    } names[] = {
        {"path", "/a/b/Installer", u"Installer"}, {"bare", "Installer", u"Installer"}, {"folder", "/a/b/", u""}};
    // The name is what follows the last slash: all of "Installer" where there is none, and nothing
    // for "/a/b/".
    for (const auto& c : names) EXPECT_EQ(GetFileName(W(c.file)).str(), c.name) << c.what;
}

TEST(ServicesFolders, AppDataIsMadeWhenMissingElseDocumentsThenRoot)
{
    TempDir home;
    ScopedEnv h("HOME", home.path().c_str());
    // Without this variable the settings folder is .config under HOME, where user-dirs.dirs is
    // written further down.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    {
        ScopedEnv data("XDG_DATA_HOME", home.path().c_str());
        EXPECT_EQ(N(GetAppDataDir()), home.path() + "/");
    }
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    // No ~/.local/share yet: it is made, the user's alone (downloads never land at the top of the
    // file system).
    EXPECT_EQ(N(GetAppDataDir()), home.path() + "/.local/share/");
    // Both levels are checked, since .local is made on the way and must be as closed as the folder
    // inside it.
    for (const char* folder : {"/.local", "/.local/share"}) {
        struct stat st {};
        ASSERT_EQ(::stat((home.path() + folder).c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // Where it cannot be made (a file stands in the way): the documents folder, else the root.
    std::filesystem::remove_all(home.path() + "/.local");
    WriteFile(home.path() + "/.local", "not a folder");
    // The file named .local blocks the data folder and no documents folder is set up yet, so only
    // the root is left.
    EXPECT_EQ(N(GetAppDataDir()), "/");
    std::filesystem::create_directories(home.path() + "/.config");
    std::filesystem::create_directories(home.path() + "/Dokumente");
    WriteFile(home.path() + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // The entry holds a literal $HOME, which has to be replaced by the home folder before the path
    // is of use.
    EXPECT_EQ(N(GetAppDataDir()), home.path() + "/Dokumente/");
    std::filesystem::remove(home.path() + "/.local");
    std::filesystem::create_directories(home.path() + "/.local/share");
    // The documents entry is still there, so this shows the order: a data folder that exists wins
    // over it.
    EXPECT_EQ(N(GetAppDataDir()), home.path() + "/.local/share/");
}

// The package must be both the right one and installed. One that was removed but kept its settings
// still has an entry with a version in the database, so finding the name alone is not enough.
TEST(ServicesProductCode, ComesFromAPrivateDpkgDatabase)
{
    struct Case {
        const char* what;
        const char* status;
        BOOL found;
    } cases[] = {
        {"installed",
         "Package: qanvisng-hd\nStatus: install ok installed\nArchitecture: amd64\nVersion: 2.10\n"
         "Maintainer: Test <test@example.invalid>\nDescription: test\n\n",
         TRUE},
        {"removed, settings kept",
         "Package: qanvisng-hd\nStatus: deinstall ok config-files\nArchitecture: amd64\n"
         "Version: 2.10\nMaintainer: Test <test@example.invalid>\nDescription: test\n\n",
         FALSE},
        {"another package",
         "Package: other\nStatus: install ok installed\nArchitecture: amd64\nVersion: 1\n"
         "Maintainer: Test <test@example.invalid>\nDescription: test\n\n",
         FALSE},
    };
    for (const auto& c : cases) {
        TempDir admin;
        std::filesystem::create_directories(admin.path() + "/updates");
        std::filesystem::create_directories(admin.path() + "/info");
        WriteFile(admin.path() + "/status", c.status);
        WriteFile(admin.path() + "/available", "");
        // dpkg's tools take their database folder from this variable, so the result does not
        // depend on the packages of the machine.
        ScopedEnv env("DPKG_ADMINDIR", admin.path().c_str());
        // Starts with old text to show that a failed lookup empties the string and does not just
        // leave it alone.
        CString code(u"stale");
        EXPECT_EQ(GetProductCode(code), c.found) << c.what;
        EXPECT_EQ(N(code), c.found ? "{qanvisng-hd}" : "") << c.what;
    }
}

// The option takes the word after it as the program, quoted or not. HandleStartOptions returns
// TRUE when nothing follows, so the Installer can end; otherwise it returns FALSE and the
// remaining text, here "/checkupdates /install", becomes the pending command line for the dialog.
TEST(ServicesStartOptions, RunAsStartsTheProgramAndLeavesTheRest)
{
    TempDir dir;
    const std::string out = dir.path() + "/out";
    const std::string recorder = MakeRecorder(dir.path(), out);
    struct Case {
        std::string line;
        BOOL ends;
        const char16_t* rest;
    } cases[] = {
        {"  /runas " + recorder, TRUE, u""},
        {"/runas \"" + recorder + "\" /checkupdates /install", FALSE, u"/checkupdates /install"},
        {"/runas " + recorder + " /NoAsk", FALSE, u"/NoAsk"},
        {"/runasandshowreceiverSettings " + recorder, TRUE, u""},
    };
    for (const auto& c : cases) {
        // Each case needs its own proof of a start, so the output of the case before must not be
        // lying there.
        std::filesystem::remove(out);
        CInstallerDlg* dlg = new CInstallerDlg(W(c.line));
        EXPECT_TRUE(dlg->IsRunAs());
        EXPECT_EQ(dlg->HandleStartOptions(), c.ends) << c.line;
        EXPECT_EQ(PendingCommandLine().str(), c.rest) << c.line;
        delete dlg;
        // Started without arguments.
        ASSERT_TRUE(GuiPumpUntil([&] { return std::filesystem::exists(out); })) << c.line;
        // The rest of the line belongs to the Installer; the started program must not receive it.
        EXPECT_TRUE(Lines(ReadFile(out), "arg=").empty());
    }
    // Anything else is left for the dialog.
    CInstallerDlg* dlg = new CInstallerDlg(u" /checkupdates /runas x");
    // The option counts only in first place. Here /runas comes second, so nothing is started and
    // the line is passed on whole, without its leading blank.
    EXPECT_FALSE(dlg->HandleStartOptions());
    EXPECT_EQ(PendingCommandLine().str(), u"/checkupdates /runas x");
    delete dlg;
}

TEST(ServicesStartOptions, ShadowRunsTheRestFromACopyAndEnds)
{
    TempDir tmp, runtime;
    ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    // The copy looks for a running program in a runtime folder of its own, not in one that
    // another program of this user may hold.
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
    // The part after /shadow is what the copy gets as its own command line. It only sets a title,
    // so the copy has nothing to ask and comes to its end alone.
    CInstallerDlg* dlg = new CInstallerDlg(u"/shadow /title \"a b\"");
    EXPECT_FALSE(dlg->IsRunAs());
    EXPECT_TRUE(dlg->HandleStartOptions());
    delete dlg;
    // The program beside the test ("Installer") was copied into a private folder and started
    // from there; the copy ends by itself and takes its folder with it.
    std::vector<std::filesystem::path> copies;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) copies.push_back(e.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].filename().string().rfind("QanvisNG-Installer.", 0), 0u);
    // The copy is a process of its own, so its folder goes at some later moment and has to be
    // waited for.
    EXPECT_TRUE(GuiPumpUntil([&] { return !std::filesystem::exists(copies[0]); })) << copies[0];
}

// Only a copy in such a private folder removes itself; the program where it was installed stays.
TEST(ServicesStartOptions, OnlyAPrivateCopyRemovesItself)
{
    TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    RemoveOwnPrivateCopy();
    // If the running file were deleted, Linux would add " (deleted)" to the link's target and this
    // path would not exist.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::read_symlink("/proc/self/exe")));
}
