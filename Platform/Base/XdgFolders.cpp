/*
 * Builds the user's folder paths from environment variables, the account database and
 * user-dirs.dirs. ConfigHome and StateHome go through AbsoluteOr, UserDir reads its file below
 * ConfigHome, and Home supplies the base wherever a path hangs on the home folder.
 */
#include "XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {
std::string AbsoluteOr(const char* variable, const char* belowHome)
{
    const char* v = std::getenv(variable);
    if (v && v[0] == '/') return v;
    return Xdg::Home() + belowHome;
}
}  // namespace

namespace Xdg {
std::string Home()
{
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir ? pw->pw_dir : "";
    return "";
}

std::string ConfigHome() { return AbsoluteOr("XDG_CONFIG_HOME", "/.config"); }

std::string StateHome() { return AbsoluteOr("XDG_STATE_HOME", "/.local/state"); }

std::string UserDir(const char* key)
{
    const std::string home = Home();
    std::ifstream in(ConfigHome() + "/user-dirs.dirs");
    // The '=' is part of the compared prefix, so a longer key that merely begins the same way does
    // not match.
    const std::string want = std::string("XDG_") + key + "_DIR=";
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#' || line.compare(b, want.size(), want) != 0) continue;
        std::string v = line.substr(b + want.size());
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
        else if (v.empty() || v[0] != '/') continue;  // only absolute or $HOME-relative paths are valid
        // The loop runs on, so a later valid line replaces an earlier one, while a skipped line
        // leaves the earlier value standing.
        found = v;
    }
    while (found.size() > 1 && found.back() == '/') found.pop_back();
    return found;
}
}  // namespace Xdg
