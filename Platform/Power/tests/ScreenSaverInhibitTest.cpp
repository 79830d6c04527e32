// The screen-saver inhibit against a mock of the desktop's service on a private session bus that
// the test starts itself.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ScreenSaverInhibit.h"

namespace {

// org.freedesktop.ScreenSaver as a desktop offers it; it records every call.
class MockScreenSaver : public QDBusVirtualObject {
public:
    struct Call {
        std::string method;
        std::string app, reason;
        unsigned cookie = 0;
    };
    // Runs on the service thread. Returning false leaves the message unanswered by the mock, and
    // Qt then replies with an error, as for an Inhibit with one argument instead of two.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Sets the method only; the strings stay empty and the cookie 0 unless a branch below
        // fills them.
        Call call{message.member().toStdString()};
        const QList<QVariant> args = message.arguments();
        QDBusMessage reply;
        if (call.method == "Inhibit" && args.size() == 2) {
            call.app = args[0].toString().toStdString();
            call.reason = args[1].toString().toStdString();
            // An arbitrary fixed cookie, unsigned so that it travels as the D-Bus type the real
            // service uses.
            reply = message.createReply(QVariant::fromValue(77u));
        } else if (call.method == "UnInhibit" && args.size() == 1) {
            call.cookie = args[0].toUInt();
            reply = message.createReply();
        } else {
            return false;
        }
        {
            // The service thread appends while the test thread reads through Calls. The entry is
            // stored before the reply goes out, so a caller that has its answer can already find
            // it.
            std::lock_guard<std::mutex> g(lock);
            calls.push_back(call);
        }
        connection.send(reply);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
    std::vector<Call> Calls()
    {
        // Returns a copy, which stays valid when more calls arrive.
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }

private:
    std::mutex lock;
    std::vector<Call> calls;
};

// A session bus of the test's own.
class PrivateBus {
public:
    PrivateBus()
    {
        // The daemon prints its address and then its pid, one line each, in the order they are
        // read below. With --fork it goes to the background, so pclose does not wait for the
        // daemon's end.
        FILE* p = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!p) return;
        char line[512];
        if (fgets(line, sizeof line, p)) address = Trim(line);
        if (fgets(line, sizeof line, p)) pid = std::atoi(line);
        pclose(p);
    }
    ~PrivateBus()
    {
        // pid stays 0 when no daemon started, and kill with 0 would signal the test's own process
        // group.
        if (pid > 0) kill(pid, SIGTERM);
    }
    // fgets keeps the line end, which would otherwise become part of the bus address.
    static std::string Trim(std::string s)
    {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    std::string address;
    int pid = 0;
};

}  // namespace

TEST(ScreenSaverInhibit, InhibitAndReleaseThroughTheDesktop)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
    // Set before anything uses QDBusConnection::sessionBus, which connects once and keeps that
    // connection.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    static int argc = 1;
    static char name[] = "power-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

    // No screen saver on the bus: refused, nothing held, no wait beyond the bound.
    {
        CScreenSaverDisable guard;
        EXPECT_FALSE(guard.Inhibit(u"QanvisNG HD", u"Live TV"));
        EXPECT_FALSE(guard.IsInhibited());
        EXPECT_TRUE(guard.Release());
    }

    // The desktop's service, served on a thread of its own.
    MockScreenSaver* mock = nullptr;
    // The inhibit call blocks its thread until the answer comes, so a mock served by the test
    // thread could not reply.
    QThread service;
    std::mutex ready;
    ready.lock();
    // Without a context object the lambda runs on the thread that emits started, which is the
    // service thread; the mock therefore belongs to it and is served by its event loop.
    QObject::connect(&service, &QThread::started, [&] {
        QDBusConnection c = QDBusConnection::connectToBus(QString::fromStdString(bus.address), "mock");
        mock = new MockScreenSaver;
        // The object is registered before the name, so whoever finds the service also finds the
        // object.
        c.registerVirtualObject("/org/freedesktop/ScreenSaver", mock);
        c.registerService("org.freedesktop.ScreenSaver");
        ready.unlock();
    });
    service.start();
    ready.lock();
    ready.unlock();

    {
        CScreenSaverDisable guard;
        EXPECT_TRUE(guard.Inhibit(u"QanvisNG HD", u"Live TV"));
        EXPECT_TRUE(guard.Inhibit(u"QanvisNG HD", u"Live TV"));  // held once
        EXPECT_TRUE(guard.IsInhibited());
    }  // the guard gives it back
    const auto calls = mock->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "Inhibit");
    EXPECT_EQ(calls[0].app, "QanvisNG HD");
    EXPECT_EQ(calls[0].reason, "Live TV");
    EXPECT_EQ(calls[1].method, "UnInhibit");
    // The cookie has to be the one the mock gave out, carried from the Inhibit reply to the
    // UnInhibit call.
    EXPECT_EQ(calls[1].cookie, 77u);

    // The order matters: the thread ends first, then the connection goes, and only then is the
    // mock deleted, so no message can reach a dead object.
    service.quit();
    service.wait();
    QDBusConnection::disconnectFromBus("mock");
    delete mock;
}
