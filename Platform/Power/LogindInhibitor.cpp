/*
 * Takes a logind inhibitor lock and keeps it as a file descriptor. Acquire opens a private bus
 * connection, sends Inhibit with the four constructor strings, duplicates the descriptor from the
 * reply and drops the connection; Release, which the destructor also runs, closes that duplicate,
 * and logind then ends the lock. m_fd is the state, with -1 meaning not held, and m_lock guards it
 * so that the calls may come from different threads.
 */
#include "LogindInhibitor.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>

#include "Trace.h"

namespace {
QString Q(const CString& s) { return QString::fromUtf16(static_cast<LPCTSTR>(s), s.GetLength()); }

// The "no bus" case is the same for every lock of the process: one trace is enough.
std::atomic<bool> g_noBusTraced{false};
// Makes each connection name unique, because connectToBus returns the existing connection when a
// name is in use; two locks acquiring at once get, say, suffixes 0 and 1.
std::atomic<unsigned> g_connection{0};
}  // namespace

CLogindInhibitor::CLogindInhibitor(LPCTSTR lpszWhat, LPCTSTR lpszWho, LPCTSTR lpszWhy, LPCTSTR lpszMode)
    : m_strWhat(lpszWhat), m_strWho(lpszWho), m_strWhy(lpszWhy), m_strMode(lpszMode)
{
}

CLogindInhibitor::~CLogindInhibitor() { Release(); }

CString CLogindInhibitor::GetSystemBusAddress()
{
    const char* env = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // An empty variable counts as unset.
    if (env && *env) return CString(env);
    return CString(u"unix:path=/run/dbus/system_bus_socket");
}

BOOL CLogindInhibitor::Acquire()
{
    // Held through the blocking call, so Release and IsHeld on another thread wait for its end.
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fd >= 0) return TRUE;
    // A connection of its own: the address may change between calls (tests) and the lock lives on
    // in the descriptor, not in the connection.
    const QString name = QStringLiteral("qanvis-logind-inhibit-%1").arg(g_connection.fetch_add(1));
    int fd = -1;
    QString error;
    {
        // The block drops this object and the reply before disconnectFromBus, since Qt keeps a
        // connection open while something still refers to it.
        QDBusConnection bus = QDBusConnection::connectToBus(Q(GetSystemBusAddress()), name);
        if (!bus.isConnected()) {
            const bool first = !g_noBusTraced.exchange(true);
            QDBusConnection::disconnectFromBus(name);
            if (first)
                CTRACE(CTRACE_LEVEL_FAILURE, u"CLogindInhibitor::Acquire: no system bus, inhibitor locks are off...");
            return FALSE;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << Q(m_strWhat) << Q(m_strWho) << Q(m_strWhy) << Q(m_strMode);
        const QDBusMessage reply = bus.call(call, QDBus::Block, CALL_TIMEOUT_MS);
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
            // Close-on-exec matters for the copy: a child process that inherited it would keep the
            // lock alive after Release.
            const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
            // The wrapper closes its own copy.
            if (descriptor.isValid()) fd = fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            if (fd < 0) error = QStringLiteral("no descriptor in the answer");
        } else {
            error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    if (fd < 0) {
        // Set per object and not cleared by a later success.
        if (!m_bFailureTraced) {
            m_bFailureTraced = TRUE;
            const std::u16string text = error.toStdU16String();
            CTRACE(CTRACE_LEVEL_FAILURE, u"CLogindInhibitor::Acquire: Inhibit(%s) failed: %s",
                   static_cast<LPCTSTR>(m_strWhat), text.c_str());
        }
        return FALSE;
    }
    m_fd = fd;
    return TRUE;
}

void CLogindInhibitor::Release()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

BOOL CLogindInhibitor::IsHeld() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_fd >= 0;
}
