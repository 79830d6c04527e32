// A logind of the test's own: a private D-Bus daemon whose address becomes DBUS_SYSTEM_BUS_ADDRESS
// for the test's life, with python3-dbusmock's logind template on it. The mock's call log, its
// inhibitor list and its signals are at hand. Nothing touches the machine's buses.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SystemBus.h"
#include "TestEnv.h"

class DbusMockLogind {
public:
    // parameters: extra template parameters as JSON ("{\"CanHibernate\": \"no\"}"), or empty.
    explicit DbusMockLogind(const std::string& parameters = {})
    {
        m_address = "unix:path=" + m_dir.path() + "/system_bus";
        m_daemon = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + m_address});
        m_env = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str());
        std::vector<std::string> mock = {"/usr/bin/python3", "-m",     "dbusmock", "--system",
                                         "--template",       "logind", "-l",       LogPath()};
        if (!parameters.empty()) {
            mock.push_back("--parameters");
            mock.push_back(parameters);
        }
        // The mock needs the bus: wait for the daemon's socket first (bounded).
        WaitUntil([&] { return access((m_dir.path() + "/system_bus").c_str(), F_OK) == 0; });
        m_mock = Spawn(mock);
        m_ready = WaitUntil([&] {
            QDBusMessage ping = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                               "org.freedesktop.DBus.Peer", "Ping");
            return SystemBus::Connection().call(ping, QDBus::Block, 500).type() == QDBusMessage::ReplyMessage;
        });
    }
    ~DbusMockLogind()
    {
        Stop(m_mock);
        Stop(m_daemon);
    }
    DbusMockLogind(const DbusMockLogind&) = delete;
    DbusMockLogind& operator=(const DbusMockLogind&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Address() const { return m_address; }
    std::string LogPath() const { return m_dir.path() + "/logind.log"; }
    // Every method call the mock saw, one a line ("<time> Suspend False").
    std::string CallLog() const { return ReadFile(LogPath()); }

    // The inhibitors held now, as "what who why mode" each.
    std::vector<std::string> Inhibitors() const
    {
        std::vector<std::string> out;
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                           "org.freedesktop.login1.Manager", "ListInhibitors");
        QDBusMessage reply = SystemBus::Connection().call(call, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
        const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            arg.beginStructure();
            arg >> what >> who >> why >> mode >> uid >> pid;
            arg.endStructure();
            out.push_back((what + " " + who + " " + why + " " + mode).toStdString());
        }
        arg.endArray();
        return out;
    }
    // How many inhibitors of this kind and mode are held now.
    int Count(const std::string& what, const std::string& mode) const
    {
        int n = 0;
        for (const std::string& s : Inhibitors()) {
            if (s.rfind(what + " ", 0) == 0 && s.size() > mode.size() &&
                s.compare(s.size() - mode.size(), mode.size(), mode) == 0 && s[s.size() - mode.size() - 1] == ' ')
                ++n;
        }
        return n;
    }

    // logind's PrepareForSleep signal with the flag.
    bool EmitPrepareForSleep(bool bStart) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                           "org.freedesktop.DBus.Mock", "EmitSignal");
        call << QString("org.freedesktop.login1.Manager") << QString("PrepareForSleep") << QString("b")
             << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(bStart))});
        return SystemBus::Connection().call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
    }

private:
    template <class F> static bool WaitUntil(F done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static pid_t Spawn(const std::vector<std::string>& args)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    static void Stop(pid_t pid)
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }

    TempDir m_dir;
    std::string m_address;
    std::unique_ptr<ScopedEnv> m_env;
    pid_t m_daemon = -1;
    pid_t m_mock = -1;
    bool m_ready = false;
};
