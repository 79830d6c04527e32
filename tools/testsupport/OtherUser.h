// Running a test program as another user (setpriv --reuid=<uid> --regid=<uid> --clear-groups):
// the build may sit in a folder only its owner enters (a clone inside a private temporary
// folder), so the other user runs a copy from a folder it can reach.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

// Whether the user uid (with group uid and no other groups) may pass through every folder down
// to path.
inline bool FolderReachableBy(const std::filesystem::path& path, uid_t uid)
{
    for (std::filesystem::path p = path; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (stat(p.c_str(), &st) != 0) return false;
        const mode_t bit = st.st_uid == uid ? S_IXUSR : st.st_gid == uid ? S_IXGRP : S_IXOTH;
        if (!(st.st_mode & bit)) return false;
        if (p == p.root_path()) break;
    }
    return true;
}

// This test program as the user uid can start it: the program and every library or module it
// has loaded from its own folder (sub-folders kept) or the one above (where its libraries look)
// are linked or copied into folder, which is made readable. The copy's path, or empty when that
// fails or the user cannot reach folder either.
inline std::string ProgramForUser(uid_t uid, const std::string& folder)
{
    namespace fs = std::filesystem;
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    const fs::path self(std::string(buf, static_cast<size_t>(n)));
    const fs::path own = self.parent_path(), above = own.parent_path();
    std::vector<std::pair<fs::path, fs::path>> files{{self, self.filename()}};  // from, to (relative)
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const fs::path file = line.substr(slash);
        if (file.filename().string().find(".so") == std::string::npos) continue;
        fs::path to;
        if (file.parent_path() == above) to = file.filename();
        else if (const fs::path rel = file.lexically_relative(own); !rel.empty() && *rel.begin() != "..") to = rel;
        else continue;
        if (std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == file; }) == files.end())
            files.emplace_back(file, to);
    }
    std::error_code ec;
    for (const auto& [from, rel] : files) {
        const fs::path to = fs::path(folder) / rel;
        fs::create_directories(to.parent_path(), ec);
        if (ec) return {};
        for (fs::path d = to.parent_path(); d.string().size() >= folder.size(); d = d.parent_path())
            if (chmod(d.c_str(), 0755) != 0) return {};
        fs::create_hard_link(from, to, ec);
        if (ec && !fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) return {};
        if (chmod(to.c_str(), 0755) != 0) return {};
    }
    if (!FolderReachableBy(folder, uid)) return {};
    return (fs::path(folder) / self.filename()).string();
}
