// The program's single-instance exchange, shared by the program (which serves it) and the
// Installer (which reaches it as root): the names and places of its three pieces in the runtime
// folder of the user who runs the program, and the words its socket carries. docs/FORMATS.md
// ("Single-instance exchange") describes it for both sides.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace SingleInstanceExchange {
// The name both checkers are made with: the product name and the platform word. The program
// serves the exchange under it and the Installer looks for it there.
inline constexpr char16_t kInstanceName[] = u"QanvisNG HDx86";
// Joined to the checker's name to form the mapping name ("QanvisNGHDx86CSingleInstanceChecker").
inline constexpr char16_t kMappingSuffix[] = u"CSingleInstanceChecker";
// The three files named after the mapping name: lock, mapping (4 bytes: the window's handle id)
// and socket.
inline constexpr char kLockSuffix[] = ".lock";
inline constexpr char kMapSuffix[] = ".map";
inline constexpr char kSocketSuffix[] = ".sock";
// One request a connection: the word, then "\n". The answer: the handler's result as a decimal
// number, then "\n".
inline constexpr char kActivate[] = "activate";
inline constexpr char kInstallerShutdown[] = "QANVSNG_INSTALLER_SHUTDOWN";
// The most bytes an answer line may have, newline included.
inline constexpr size_t kMaxAnswer = 32;

// The user who started the Installer: pkexec and sudo name the caller, else the real user.
inline uid_t InvokingUser()
{
    if (::geteuid() == 0) {
        for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
            const char* v = std::getenv(name);
            if (!v || !*v) continue;
            char* end = nullptr;
            const unsigned long uid = std::strtoul(v, &end, 10);
            if (end && *end == '\0' && uid < 0xFFFFFFFFul) return static_cast<uid_t>(uid);
        }
    }
    return ::getuid();
}

// The runtime folder of that user: $XDG_RUNTIME_DIR when it is this process's own user's, else
// /run/user/<uid> when it exists, else /tmp/qanvisng-<uid> (a session without a runtime folder).
// No trailing slash.
inline std::string RuntimeFolder(uid_t uid)
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (uid == ::geteuid() && dir && dir[0] == '/') {
        std::string folder = dir;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    const std::string run = "/run/user/" + std::to_string(uid);
    struct stat st{};
    if (::stat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return run;
    return "/tmp/qanvisng-" + std::to_string(uid);
}
}  // namespace SingleInstanceExchange
