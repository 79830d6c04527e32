// A private D-Bus daemon that stands in for the system bus, with a logind mock (python3-dbusmock's
// logind template) that the bus starts on the first call to org.freedesktop.login1. While the object
// lives, DBUS_SYSTEM_BUS_ADDRESS points at it. The mock's call log and its current inhibitors are
// readable; nothing touches the machine's own buses.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestEnv.h"

extern char** environ;

class DbusMockLogind {
public:
    // withLogind false: the bus alone, no logind on it.
    explicit DbusMockLogind(bool withLogind = true)
    {
        if (m_dir.path().empty()) return;
        const std::string dir = m_dir.path();
        m_address = "unix:path=" + dir + "/bus";
        std::filesystem::create_directories(dir + "/services");
        WriteFile(dir + "/bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig>\n  <type>session</type>\n  <listen>" +
                      m_address + "</listen>\n  <servicedir>" + dir +
                      "/services</servicedir>\n"
                      "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                      "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
        if (withLogind)
            WriteFile(dir + "/services/org.freedesktop.login1.service",
                      "[D-BUS Service]\nName=org.freedesktop.login1\n"
                      "Exec=/usr/bin/python3 -m dbusmock --system --template logind -l " +
                          LogPath() + "\n");
        // The mock that the bus starts inherits the daemon's environment: it finds "the system bus"
        // through the same variable.
        m_env.emplace("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str());
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string config = "--config-file=" + dir + "/bus.conf";
        const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--print-address=3", nullptr};
        const int rc = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            m_pid = -1;
            close(out[0]);
            return;
        }
        // The daemon prints its address once it listens.
        pollfd p{out[0], POLLIN, 0};
        char buf[512];
        const ssize_t n = poll(&p, 1, 10000) == 1 ? read(out[0], buf, sizeof buf - 1) : -1;
        close(out[0]);
        if (n <= 0) return;
        m_ok = true;
        // Start the mock now, so that the tests' own calls meet a running service.
        if (withLogind) m_ok = Send("org.freedesktop.DBus.Peer.Ping", "/org/freedesktop/login1", "", nullptr);
    }
    ~DbusMockLogind()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    DbusMockLogind(const DbusMockLogind&) = delete;
    DbusMockLogind& operator=(const DbusMockLogind&) = delete;

    bool ok() const { return m_ok; }
    const std::string& Address() const { return m_address; }
    std::string LogPath() const { return m_dir.path() + "/logind.log"; }

    // The mock's call log: one line per call, "<time> Method "arg" ...", without the time.
    std::vector<std::string> CallLog() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(LogPath()));
        for (std::string line; std::getline(in, line);) {
            const size_t blank = line.find(' ');
            lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
        }
        return lines;
    }
    // The calls of one method.
    std::vector<std::string> Calls(const std::string& method) const
    {
        std::vector<std::string> found;
        for (const std::string& line : CallLog())
            if (line.rfind(method, 0) == 0 && (line.size() == method.size() || line[method.size()] == ' '))
                found.push_back(line);
        return found;
    }
    // The inhibitors logind holds now, each as "what|who|why|mode"; nullopt when the mock does not
    // answer.
    std::optional<std::vector<std::string>> Inhibitors() const
    {
        std::string reply;
        if (!Send("org.freedesktop.login1.Manager.ListInhibitors", "/org/freedesktop/login1", "", &reply))
            return std::nullopt;
        std::vector<std::string> fields, list;
        std::istringstream in(reply);
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("string \"");
            if (at == std::string::npos) continue;
            const size_t begin = at + 8, end = line.rfind('"');
            fields.push_back(end > begin ? line.substr(begin, end - begin) : std::string());
            if (fields.size() == 4) {
                list.push_back(fields[0] + "|" + fields[1] + "|" + fields[2] + "|" + fields[3]);
                fields.clear();
            }
        }
        return list;
    }

private:
    // A call through dbus-send on the private bus; the reply text into *reply.
    bool Send(const std::string& method, const std::string& path, const std::string& args, std::string* reply) const
    {
        const std::string command = "dbus-send --bus='" + m_address +
                                    "' --print-reply --reply-timeout=20000 --dest=org.freedesktop.login1 " + path +
                                    " " + method + (args.empty() ? "" : " " + args) + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return false;
        std::string text;
        char buf[1024];
        for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
        const int status = pclose(pipe);
        if (reply) *reply = text;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    TempDir m_dir;
    std::string m_address;
    std::optional<ScopedEnv> m_env;
    pid_t m_pid = -1;
    bool m_ok = false;
};
