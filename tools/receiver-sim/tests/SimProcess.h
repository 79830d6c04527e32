// Test helper: the simulator program started as a child whose standard output the test reads (it
// prints the ports it listens on, one line each).
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

// The simulator run with argv (argv[0] is the program); its output as a stream, nullptr when it
// could not be started.
inline FILE* SpawnSimulator(const char* const* argv, pid_t& pid)
{
    int out[2];
    if (::pipe(out) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) {
        ::close(out[0]);
        return nullptr;
    }
    return ::fdopen(out[0], "r");
}
