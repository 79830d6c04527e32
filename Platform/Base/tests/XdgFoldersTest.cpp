/*
 * Checks how the Xdg functions turn environment variables and the user-dirs.dirs file into folder
 * paths. Each test sets its variables through EnvVar guards, whose destructors put the earlier
 * values back, so nothing leaks into the next test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "XdgFolders.h"

namespace {
struct EnvVar {
    const char* name;
    // Empty when the variable was not set at all, so the destructor can tell "unset it again" from
    // "restore an empty string".
    std::optional<std::string> saved;
    EnvVar(const char* n, const char* value) : name(n)
    {
        // Copied before setenv or unsetenv runs, because either may invalidate the pointer getenv
        // returned.
        if (const char* v = std::getenv(n)) saved = v;
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~EnvVar()
    {
        if (saved) setenv(name, saved->c_str(), 1);
        else unsetenv(name);
    }
};
}  // namespace

TEST(Xdg, HomesFollowTheVariablesAndIgnoreRelativeValues)
{
    EnvVar home("HOME", "/home/tester");
    {
        EnvVar config("XDG_CONFIG_HOME", "/cfg");
        EnvVar state("XDG_STATE_HOME", "/st");
        EXPECT_EQ(Xdg::ConfigHome(), "/cfg");
        EXPECT_EQ(Xdg::StateHome(), "/st");
        EXPECT_EQ(Xdg::SuiteFolder(Xdg::StateHome()), "/st/QanvisNG HD");
    }
    // Unset, empty and relative values must all give the defaults below HOME.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        EnvVar config("XDG_CONFIG_HOME", value);
        EnvVar state("XDG_STATE_HOME", value);
        EXPECT_EQ(Xdg::ConfigHome(), "/home/tester/.config");
        EXPECT_EQ(Xdg::StateHome(), "/home/tester/.local/state");
    }
}

TEST(Xdg, UserDirsComeFromTheConfigHomesFile)
{
    const std::string dir = ::testing::TempDir() + "xdg-user-dirs";
    std::filesystem::create_directories(dir);
    {
        // The inner scope closes the stream, so the text is on disk before UserDir reads it.
        std::ofstream f(dir + "/user-dirs.dirs");
        f << "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme/\"\nXDG_MUSIC_DIR=\"relative\"\n";
    }
    EnvVar home("HOME", "/home/tester");
    EnvVar config("XDG_CONFIG_HOME", dir.c_str());
    // $HOME is expanded and the trailing slash dropped.
    EXPECT_EQ(Xdg::UserDir("VIDEOS"), "/home/tester/Filme");
    EXPECT_EQ(Xdg::UserDir("MUSIC"), "");  // relative paths are not valid there
    EXPECT_EQ(Xdg::UserDir("PICTURES"), "");
    std::filesystem::remove_all(dir);
}
